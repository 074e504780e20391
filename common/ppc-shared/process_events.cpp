// The guest's process events through the call-through: each updates the
// process tree and writes its event record.
#include "common/machines/machine/generic_machine.h"
#include "common/ppc-shared/process_internal.h"
#include "common/ppc-shared/process_tree.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/turbo/memtrc.h"

using namespace process_detail;

namespace {

// Longest guest file name read (terminating NUL included).
constexpr int kNameCap = 4096;

// Gives null when the thread has no machine; the PT_ functions called with the result return at
// once on a null tree.
ProcessTree* TreeOf(ThreadState* thread) { return thread && thread->machine ? thread->machine->process_tree : nullptr; }

int ThreadIndex(ThreadState* thread) { return static_cast<int>(thread->device_number); }

// Reads the guest string of a call (address, length): at most
// min(length + 1, 4096) bytes; false when the address did not translate.
bool ReadGuestName(IOPDesc* record, uint64_t address, uint64_t length, char (&name)[kNameCap]) {
  // Makes the buffer a valid empty string before the read is tried.
  name[0] = '\0';
  // The comparison is made in 64 bits before narrowing, so a huge guest length can neither
  // overflow the + 1 nor turn negative. A length of 5 reads up to 6 bytes, 4094 up to 4095, and
  // anything from 4095 up reads 4096.
  const int size = length >= static_cast<uint64_t>(kNameCap - 1) ? kNameCap : static_cast<int>(length) + 1;
  return EA_Read_String(record, address, name, size) != 0;
}

// Shared by the process and kernel thread creations, which differ only in the tag. Offset 112 is
// not written here.
void CreateEvent(IOPDesc* record, int tag, int ppid, int pid, uint32_t flags) {
  EmitRecord e = EmitRecord::ForMcm(tag, record->thread->mcm);
  e.Put32(104, static_cast<uint32_t>(ppid));
  e.Put32(108, static_cast<uint32_t>(pid));
  e.Put32(116, flags);
}

}  // namespace

// The guest passes its arguments from GPR 4 upward. The pids are the low 32 bits read as signed,
// so 0xFFFFFFFF becomes -1, which the tree rejects as a pid.
int SimPIDCreate(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int ppid = static_cast<int32_t>(GET_GPR(record, 4));
  const int pid = static_cast<int32_t>(GET_GPR(record, 5));
  const uint32_t flags = static_cast<uint32_t>(GET_GPR(record, 6));
  PTRACK_LOG(t, "SimPIDCreate() PC:0x%016llX  PPID=%5d PID=%5d clone_flags=0x%X LR:0x%016llX",
             static_cast<ull>(Instruction_Address(record)), ppid, pid, flags, static_cast<ull>(t->LR.value));
  // The tree takes pid before ppid, while CreateEvent below takes ppid before pid; both are plain
  // ints, so the compiler would not notice a swap.
  PT_NewProcess(TreeOf(t), pid, ppid, flags);
  CreateEvent(record, EMIT_TAG_PID_CREATED, ppid, pid, flags);
  return 1;
}

// Writes the event only. The tree does not change here; a process is marked dead by SimPIDKill.
int SimExecExit(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int pid = static_cast<int32_t>(GET_GPR(record, 4));
  PTRACK_LOG(t, "SimExecExit() PC:0x%016llX PID=%5d", static_cast<ull>(Instruction_Address(record)), pid);
  EmitRecord e = EmitRecord::ForMcm(EMIT_TAG_PID_EXITED, t->mcm);
  e.Put32(108, static_cast<uint32_t>(pid));
  return 1;
}

int SimPIDExec(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int pid = static_cast<int32_t>(GET_GPR(record, 4));
  const uint64_t address = GET_GPR(record, 5);
  const uint64_t length = GET_GPR(record, 6);
  char name[kNameCap];
  if (!ReadGuestName(record, address, length, name)) {
    PTRACK_LOG(t, "PIDExec PC:0x%016llX address translation failed", static_cast<ull>(Instruction_Address(record)));
    // An unreadable name leaves the tree alone and writes no event. The guest sees 0 in GPR 3, and
    // the call still counts as handled.
    SET_GPR(record, 3, 0);
    return 1;
  }
  PTRACK_LOG(t, "SimPIDExec() PC:0x%016llX PID=%5d, filename='%s'", static_cast<ull>(Instruction_Address(record)), pid,
             name);
  PT_ExecProcess(TreeOf(t), pid, name);
  EmitRecord e = EmitRecord::ForMcm(EMIT_TAG_PID_EXECED, t->mcm);
  // The text field runs from offset 24 for 80 bytes and so ends at 104, where the numeric fields
  // of these records begin.
  e.PutText(24, name, 80);
  e.Put32(108, static_cast<uint32_t>(pid));
  return 1;
}

// The pid comes from GPR 5 here, not from GPR 4 as in the exec, exit and kill events.
int SimProcessSwitch(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int pid = static_cast<int32_t>(GET_GPR(record, 5));
  {
    // The inner block ends the record's lifetime before any of the switching below starts.
    EmitRecord e = EmitRecord::ForThread(EMIT_TAG_PID_RESUMED, t);
    e.Put32(108, static_cast<uint32_t>(pid));
    e.Put32(112, 0);
  }
  ST_SwitchProcess(t, pid);
  t->guest_pid = pid;
  // The pid is widened as a signed value first, so -1 is passed on as all ones and not as
  // 0xFFFFFFFF.
  memtrc_pid(static_cast<uint64_t>(static_cast<int64_t>(pid)));
  ProcessTree* tree = TreeOf(t);
  // A negative pid is stored as it is and reads back as pid 0.
  if (tree && tree->machine && pid < PT_MAX_PID && tree->current_pid) {
    const int index = ThreadIndex(t);
    // These are the same conditions as in ProcessTree_SetCurrent, so a change to one belongs in
    // the other. The stored pid is what later file mappings of this thread are charged to.
    if (index >= 0 && index < tree->slots) tree->current_pid[index] = pid;
  }
  return 1;
}

int SimPIDKill(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int pid = static_cast<int32_t>(GET_GPR(record, 4));
  PTRACK_LOG(t, "SimPIDKill() PC:0x%016llX kill PID=%5d", static_cast<ull>(Instruction_Address(record)), pid);
  // Gives no result back, so the event below is written even for a pid that is unknown or already
  // dead.
  PT_KillProcess(TreeOf(t), pid);
  EmitRecord e = EmitRecord::ForMcm(EMIT_TAG_PID_KILLED, t->mcm);
  e.Put32(108, static_cast<uint32_t>(pid));
  return 1;
}

int SimKernelThreadCreate(IOPDesc* record) {
  ThreadState* t = record->thread;
  const int ppid = static_cast<int32_t>(GET_GPR(record, 4));
  const int pid = static_cast<int32_t>(GET_GPR(record, 5));
  const uint32_t flags = static_cast<uint32_t>(GET_GPR(record, 6));
  PTRACK_LOG(t, "SimKernelThreadCreate() PC:0x%016llX PPID=%5d PID=%5d flags=0x%X",
             static_cast<ull>(Instruction_Address(record)), ppid, pid, flags);
  // Kernel threads become ordinary records in the tree, inheriting the parent's name and files
  // like any other child.
  PT_NewProcess(TreeOf(t), pid, ppid, flags);
  CreateEvent(record, EMIT_TAG_KTHREAD_CREATE, ppid, pid, flags);
  return 1;
}

// Takes seven arguments, GPR 4 to 10, none of which is a pid: the mapping goes to the process that
// the last SimProcessSwitch on this thread made current.
int SimKernelMmapFile(IOPDesc* record) {
  ThreadState* t = record->thread;
  const uint64_t name_address = GET_GPR(record, 4);
  const uint64_t name_length = GET_GPR(record, 5);
  const uint64_t start = GET_GPR(record, 6);
  const uint64_t length = GET_GPR(record, 7);
  const int protection = static_cast<int32_t>(GET_GPR(record, 8));
  const int flags = static_cast<int32_t>(GET_GPR(record, 9));
  const uint64_t file_offset = GET_GPR(record, 10);
  char name[kNameCap];
  if (!ReadGuestName(record, name_address, name_length, name)) {
    PTRACK_LOG(t, "SimKernelMmapFile PC:0x%016llX address translation failed",
               static_cast<ull>(Instruction_Address(record)));
    SET_GPR(record, 3, 0);
    return 1;
  }
  PTRACK_LOG(t,
             "SimKernelMmapFile PC:0x%016llX (filename:%s, ADDR:0x%016llX - 0x%016llX PROT:0x%X FLAGS:0x%X "
             "FILE_OFFSET:%lld)",
             static_cast<ull>(Instruction_Address(record)), name, static_cast<ull>(start),
             static_cast<ull>(start + length), protection, flags, static_cast<long long>(file_offset));
  PT_LoadedFile(TreeOf(t), ThreadIndex(t), name, start, length, protection, flags, file_offset);
  EmitRecord e = EmitRecord::ForThread(EMIT_TAG_KERNEL_MMAP_CALL, t);
  e.PutText(24, name, 80);
  e.Put64(104, start);
  // The record holds only the low 32 bits of the length and the file offset, while the tree gets
  // them whole: a length of 0x100001000 is recorded as 0x1000.
  e.Put32(112, static_cast<uint32_t>(length));
  e.Put32(116, static_cast<uint32_t>(protection));
  e.Put32(120, static_cast<uint32_t>(flags));
  e.Put32(124, static_cast<uint32_t>(file_offset));
  return 1;
}
