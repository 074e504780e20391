// Real-address reads and writes, byte reversal and the memory events.
#include "common/processor/core/storage/real_access.h"

#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/sim_error.h"

namespace {

void Add_Bytes(ThreadState* thread, int slot, int length) {
  if (thread && thread->stats && length > 0) thread->stats->slot[slot] += static_cast<uint64_t>(length);
}

// Runs the memory triggers over the access; true when they stopped the run.
bool Triggers_Stopped(ThreadState* thread, const MemAccess* access) {
  GenericMachine* machine = thread->machine;
  if (!Loadstore_Memory_Triggers_Active(machine)) return false;
  const uint32_t before = Sim_StopWord;
  // The thread and its instruction count: a trigger the translated check
  // of the same access fired does not fire again here.
  Processor_Hooks.triggers.memory_check_addr(machine, thread, access->ra, access->length, 0, access->kind,
                                             static_cast<uint64_t>(thread->registry_number),
                                             thread->instruction_count);
  return before == 0 && Sim_StopWord != 0;
}

void Put64(emit_data* record, int offset, uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

void Put8(emit_data* record, int offset, uint8_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

}  // namespace

int PA_Read_Memory_Cached_Data(ThreadState* thread, IOPDesc* record, uint64_t* value, MemAccess* access,
                               int raise) {
  if (!thread || !access) return PA_STATUS_NO_REGION;
  uint64_t scratch = 0;
  if (!value) value = &scratch;
  if (__builtin_expect(LS_Ram_Read(thread, access, value, raise), 1)) return PA_STATUS_OK;
  if (Triggers_Stopped(thread, access)) return PA_STATUS_STOPPED;
  const int length = access->length;
  GenericMachine* machine = thread->machine;
  if (Loadstore_Cache_Mode(machine)) {
    const int status = Processor_Hooks.caches.read_cached(thread->memory_client, access, value, 0, raise, 1);
    if (LS_ON(MEMREF_CALLS))
      DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread, "PA_Read_Memory_Cached_Data [addr=0x%016llX, length=%d] is 0x%016llX",
                    static_cast<ull>(access->ra), length, static_cast<ull>(*value));
    if (status == PA_STATUS_L1_MISS) {
      if (LS_ON(MEMREF_CALLS))
        DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread, "PA_Read_Memory_Cached_Data [addr=0x%016llX, length=%d] l1 cache miss",
                      static_cast<ull>(access->ra), length);
      return status;
    }
    if (status != PA_STATUS_OK && status != PA_STATUS_RESV_LOST && status != PA_STATUS_STOPPED) {
      Machine_Check_NonExistent_Address(thread, record, access->ra, 0);
      if (LS_ON(MEMREF_CALLS))
        DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread, "PA_Read_Memory_Cached_Data [addr=0x%016llX, length=%d] failed",
                      static_cast<ull>(access->ra), length);
      return status;
    }
    if (LS_ON(MEMREF_CALLS))
      DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread,
                    "PA_Read_Memory_Cached_Data [addr=0x%016llX, length=%d] is 0x%016llX WIMG_I=%d",
                    static_cast<ull>(access->ra), length, static_cast<ull>(*value), (access->wimg & MEM_WIMG_I) ? 1 : 0);
    Add_Bytes(thread, PPCSTAT_BYTES_READ, length);
    if (status != PA_STATUS_OK) return status;
  } else {
    if (!Read_Memory_Reg(thread->memory_client, access->ra, length, value, 0, raise)) {
      if (LS_ON(MEMREF_CALLS))
        DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread, "PA_Read_Memory_Reg [addr=0x%016llX, length=%d] failed",
                      static_cast<ull>(access->ra), length);
      if (raise) Machine_Check_NonExistent_Address(thread, record, access->ra, 0);
      return PA_STATUS_NO_REGION;
    }
    if (LS_ON(MEMREF_CALLS))
      DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread, "PA_Read_Memory_Reg [addr=0x%016llX, length=%d] is 0x%016llX",
                    static_cast<ull>(access->ra), length, static_cast<ull>(*value));
    Add_Bytes(thread, PPCSTAT_BYTES_READ, length);
  }
  if (LS_ON(MEM_REFS))
    DEBUG_MESSAGE("MEM_REFS", nullptr, thread, "thread %d: R/0x%016llX/0x%016llX w=0x%X s=%d v=0x%016llX e=%d",
                  static_cast<int>(thread->device_number), static_cast<ull>(access->ea), static_cast<ull>(access->ra),
                  access->wimg, length, static_cast<ull>(*value), raise);
  return PA_STATUS_OK;
}

int PA_Read_Memory_Newest(MemoryClient* client, uint64_t real_address, int length, uint64_t* value) {
  if (!client || !value) return 0;
  const GenericMachine* machine = client->mcm ? client->mcm->machine : nullptr;
  if (!Loadstore_Cache_Mode(machine) || !client->caches)
    return Read_Memory_Reg(client, real_address, length, value, 0, 0);
  MemAccess access = MemAccess_Template;
  access.ea = access.origin_ea = access.ra = real_address;
  access.length = static_cast<int16_t>(length);
  access.wimg = MEM_WIMG_M;
  return Processor_Hooks.caches.read_newest(client, &access, value) == 0;
}

int PA_Write_Memory_Reg(ThreadState* thread, IOPDesc* record, uint64_t value, MemAccess* access, int raise) {
  if (!thread || !access) return PA_STATUS_NO_REGION;
  if (char* host = LS_Plain_Ram_Host(thread, access, raise, true); __builtin_expect(host != nullptr, 1)) {
    LS_Ram_Write(thread, access, host, value);
    return PA_STATUS_OK;
  }
  if (Triggers_Stopped(thread, access)) return PA_STATUS_STOPPED;
  const int length = access->length;
  int status = PA_STATUS_OK;
  if (Loadstore_Cache_Mode(thread->machine)) {
    if (LS_ON(MEMREF_CALLS))
      DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread,
                    "PA_Write_Memory_Reg_Cached Begin [addr=0x%016llX, length=%d] is 0x%016llX WIMG_I=%d",
                    static_cast<ull>(access->ra), length, static_cast<ull>(value), (access->wimg & MEM_WIMG_I) ? 1 : 0);
    status = Processor_Hooks.caches.write_cached(thread->memory_client, access, value, raise);
    if (status != PA_STATUS_OK && status != PA_STATUS_RESV_LOST && status != PA_STATUS_STOPPED) {
      Machine_Check_NonExistent_Address(thread, record, access->ra, 1);
      return status;
    }
    if (LS_ON(MEMREF_CALLS))
      DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread,
                    "PA_Write_Memory_Reg_Cached Finished [addr=0x%016llX, length=%d] is 0x%016llX",
                    static_cast<ull>(access->ra), length, static_cast<ull>(value));
  } else {
    if (LS_ON(MEMREF_CALLS))
      DEBUG_MESSAGE("MEMREF_CALLS", nullptr, thread, "PA_Write_Memory_Reg [addr=0x%016llX, length=%d] is 0x%016llX",
                    static_cast<ull>(access->ra), length, static_cast<ull>(value));
    if (!Write_Mapped_Memory_Reg(thread->memory_client, access->ra, length, value, 0, raise)) {
      Machine_Check_NonExistent_Address(thread, record, access->ra, 1);
      return PA_STATUS_NO_REGION;
    }
  }
  if (status == PA_STATUS_OK && LS_ON(MEM_REFS))
    DEBUG_MESSAGE("MEM_REFS", nullptr, thread, "thread %d: W/0x%016llX/0x%016llX w=0x%X s=%d v=0x%016llX e=%d",
                  static_cast<int>(thread->device_number), static_cast<ull>(access->ea), static_cast<ull>(access->ra),
                  access->wimg, length, static_cast<ull>(value), raise);
  Add_Bytes(thread, PPCSTAT_BYTES_WRITTEN, length);
  return status;
}

uint64_t Reverse_RegValue(uint64_t value, int length) {
  switch (length) {
    case 1:
      return value;
    case 2:
      return __builtin_bswap16(static_cast<uint16_t>(value));
    case 4:
      return __builtin_bswap32(static_cast<uint32_t>(value));
    case 8:
      return __builtin_bswap64(value);
    default:
      FATAL_ERROR("common/processor/memory_ops.h", 335, "Reverse_RegValue: Unknown length: %d\n", length);
      return value;
  }
}

// ---------------------------------------------------------------------------
// Memory events.

uint64_t MemAccess_Owner_PC(const MemAccess* access) {
  return access && access->owner ? access->owner->fetch.ea : 0;
}

bool Emit_Memory_Access_Record(int tag, ThreadState* thread, const MemAccess* access, uint64_t value) {
  emit_data* record = Emit_Next_Record();
  if (!record) return false;
  Emit_Record_Header(record, tag, thread);
  Put64(record, 24, MemAccess_Owner_PC(access));
  Put64(record, 32, access->vsid);
  Put64(record, 40, value);
  Put64(record, 48, access->ra);
  Put64(record, 56, access->ea);
  Put8(record, 64, static_cast<uint8_t>(access->length & 0xFF));
  Emitter_Publish(record);
  return true;
}

void Emit_Memory_Data_Fault(ThreadState* thread, uint64_t ea, int length) {
  if (!Emitter_Tag_Enabled(EMIT_TAG_MEMORY_DATA_FAULT_EVENT)) return;
  emit_data* record = Emit_Next_Record();
  if (!record) return;
  Emit_Record_Header(record, EMIT_TAG_MEMORY_DATA_FAULT_EVENT, thread);
  Put64(record, 56, ea);
  Put8(record, 64, static_cast<uint8_t>(length & 0xFF));
  Emitter_Publish(record);
}

// ---------------------------------------------------------------------------
// Instruction-profiler reports of the storage layer.

void LS_Profile_Ref(IOPDesc* record, uint64_t data_ea, int length, int kind) {
  ThreadState* thread = record ? record->thread : nullptr;
  if (!thread) return;
  InstProfile* profile = Processor_Hooks.profile.current(thread);
  if (!profile) return;
  Processor_Hooks.profile.inst_ref(profile, thread->processor ? thread->processor->cpu_number : 0, record->fetch.ea,
                     record->fetch.ra, data_ea, length, kind);
}

void LS_Profile_Resolved(IOPDesc* record, uint64_t data_ea, uint64_t data_ra) {
  ThreadState* thread = record ? record->thread : nullptr;
  if (!thread) return;
  InstProfile* profile = Processor_Hooks.profile.current(thread);
  if (!profile) return;
  Processor_Hooks.profile.inst_ref_addr_resolved(profile, thread->processor ? thread->processor->cpu_number : 0, data_ea, data_ra);
}

void PA_clear_memory(ThreadState* thread, uint64_t address, uint32_t length, int timed) {
  MemoryClient* client = thread ? Thread_MemoryClient(thread) : nullptr;
  if (!client) {
    WARNING(1, "PA_clear_memory: no memory client for the thread");
    return;
  }
  MemMap_ClearMemory(client, address, length, timed);
}

void PA_set_memory_to(ThreadState* thread, uint64_t address, uint32_t length, uint8_t byte, int timed) {
  MemoryClient* client = thread ? Thread_MemoryClient(thread) : nullptr;
  if (!client) {
    WARNING(1, "PA_set_memory_to: no memory client for the thread");
    return;
  }
  MemMap_SetMemory(client, address, length, byte, timed);
}
