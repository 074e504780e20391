// The name of the function a guest kernel thread was created to run (code
// 123), read from the traceback table that follows the function's code, for
// the event stream. Guest memory is read through an address cursor that
// translates once per page and never raises an interrupt. While the
// machine profiles its guest processes, each read goes into the data
// reference history of the process current on the thread, as the storage
// accesses of the thread's own instructions do.
#include <cstdint>

#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/event_record.h"
#include "common/ppc-shared/inst_profile.h"
#include "common/ppc-shared/process_internal.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// The address cursor.
struct ADDRINFO {
  MemAccess access;
  uint64_t status;
  ThreadState* thread;
  uint64_t value;
  int32_t count;  // bytes read
};

void ADDRINFO_Init(ADDRINFO* a, ThreadState* thread, uint64_t ea, uint64_t ra, int length, uint64_t value) {
  a->access = MemAccess_Template;
  a->access.ea = ea;
  a->access.origin_ea = ea;
  a->access.length = static_cast<int16_t>(length);
  a->access.kind = MEM_ACCESS_LOAD;
  a->access.ra = ra;
  a->access.wimg = 0xdeadbeef;
  a->status = 0;
  a->thread = thread;
  a->value = value;
  a->count = 0;
}

void ADDRINFO_Skip(ADDRINFO* a, uint64_t n) {
  a->access.ea += n;
  a->access.ra = 0;
}

// The profile the cursor's reads go to: none unless the machine profiles
// by process outside the turbo mode.
IProfile_Table* History_Profile(ThreadState* t) {
  const GenericMachine* m = t->machine;
  if (!m || !m->inst_profile || m->mode == SIM_MODE_TURBO) return nullptr;
  return reinterpret_cast<IProfile_Table*>(Thread_Current_InstProfile(t));
}

int ADDRINFO_Read(ADDRINFO* a, IOPDesc* record) {
  ThreadState* t = a->thread;
  MemAccess* access = &a->access;
  IProfile_Table* profile = History_Profile(t);
  const int cpu = static_cast<int>(t->device_number);
  if (profile)
    INST_PROF_inst_ref(profile, cpu, record->fetch.ea, record->fetch.ra, access->ea, access->length, DRH_LOAD);
  if ((access->ra & 0xFFF) == 0) {
    access->origin_ea = access->ea;
    const int status = Address_Translate(t->mcm, ADDRESS_TRANSLATE_DATA_NOEXCEPTION, t, record, access);
    if (record->pending_exceptions) WARNING(2, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION");
    if (status != XLATE_OK && status != XLATE_CROSSES) {
      a->status = static_cast<uint64_t>(status);
      PTRACK_LOG(t, "ADDRINFO_Read xlate failed with rc %d, for ea 0x%016llX, length %d.", status,
                 static_cast<ull>(access->ea), static_cast<int>(access->length));
      return 0;
    }
  }
  if (profile) INST_PROF_inst_ref_addr_resolved(profile, cpu, access->ea, access->ra);
  uint64_t value = 0;
  const int status = PA_Read_Memory_Cached_Data(t, record, &value, access, 0);
  if (status != PA_STATUS_OK) {
    a->status = static_cast<uint64_t>(status);
    PTRACK_LOG(t, "ADDRINFO_Read PA_Read_Memory failed with rc %d, for ea 0x%016llX, length %d.", status,
               static_cast<ull>(access->ea), static_cast<int>(access->length));
    return 0;
  }
  a->value = value;
  access->ea += static_cast<uint64_t>(access->length);
  access->ra += static_cast<uint64_t>(access->length);
  a->count += access->length;
  return 1;
}

// A read of `length` bytes at the cursor; false after the warning.
bool ReadAt(ADDRINFO* a, IOPDesc* record, int length, const char* failure) {
  a->access.length = static_cast<int16_t>(length);
  if (ADDRINFO_Read(a, record)) return true;
  WARNING(2, "%s", failure);
  return false;
}

}  // namespace

void FindFunctionName(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int pid = static_cast<int>(GET_GPR(record, 4));
  const uint64_t descriptor = GET_GPR(record, 5);
  PTRACK_LOG(t, "SimKernelThreadCall() PC:0x%016llX pid=%5d function_addr=0x%016llX",
             static_cast<ull>(Instruction_Address(record)), pid, static_cast<ull>(descriptor));
  ADDRINFO cursor;
  ADDRINFO_Init(&cursor, t, descriptor, 0, 8, 0);
  if (!ReadAt(&cursor, record, 8, "FindFunctionName: reading function_ptr failed")) return;
  const uint64_t entry = cursor.value;

  // The traceback table starts after the first word 0 of the code.
  ADDRINFO_Init(&cursor, t, entry, 0, 4, 255);
  while (cursor.value != 0) {
    if (cursor.count > 32767) {
      WARNING(2, "FindFunctionName: never found 0 at start of traceback table");
      return;
    }
    if (!ReadAt(&cursor, record, 4, "FindFunctionName: failed while looking for 0 word at start of traceback table"))
      return;
  }
  if (!ReadAt(&cursor, record, 8, "FindFunctionName: failed when reading the traceback flags")) return;
  const uint64_t flags = cursor.value;
  if (!(flags >> 38 & 1)) return;  // no name in the table
  if (flags & 0xFFFF) ADDRINFO_Skip(&cursor, 4);  // the parameter types
  if (flags >> 45 & 1) ADDRINFO_Skip(&cursor, 4);  // the offset of the table
  if (!ReadAt(&cursor, record, 2, "FindFunctionName: failed when reading the name length")) return;
  const int length = static_cast<int>(cursor.value);
  char name[1024];
  int n = 0;
  for (; n < length && n < 1023; ++n) {
    cursor.access.length = 1;
    if (!ADDRINFO_Read(&cursor, record)) {
      WARNING(2, "FindFunctionName: failed when reading name at idx=%d", n);
      return;
    }
    name[n] = static_cast<char>(cursor.value);
  }
  name[n] = '\0';
  PTRACK_LOG(t, "KernelThread PID:%5d EA:0x%016llX found function name %s", pid, static_cast<ull>(entry), name);
  EmitRecord e = EmitRecord::ForThread(EMIT_TAG_KERNEL_THREAD_CALL, t);
  e.Put32(24, static_cast<uint32_t>(pid));
  e.PutText(28, name, 80);
}
