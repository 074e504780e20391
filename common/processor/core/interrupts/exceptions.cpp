// The table of interrupt kinds, the pool of exception records, the lists in
// which records wait for delivery, and the external interrupt line.
#include "common/processor/core/interrupts/exceptions.h"

#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/except_internal.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/run/smt.h"
#include "common/utils/tracked_alloc.h"

using namespace except_detail;

namespace {

// The interrupt kinds 0 to 20; entry 21 stays illegal.
const Interrupt_Table_Entry kInterruptKinds[] = {
    {"SYSTEM_RESET", 0x100, 0x100},
    {"MACHINE_CHECK", 0x200, 0x200},
    {"DATA_STORAGE", 0x300, 0x300},
    {"DATA_SEG_FAULT", 0x300, 0x380},
    {"INSTRUCTION_STORAGE", 0x300, 0x400},
    {"INST_SEG_FAULT", 0x300, 0x480},
    {"EXTERNAL", 0x500, 0x500},
    {"ALIGNMENT", 0x300, 0x600},
    {"PROGRAM", 0x300, 0x700},
    {"FP_UNAVAILABLE", 0x300, 0x800},
    {"DECREMENTER", 0x700, 0x900},
    {"HV_DECREMENTER", 0x400, 0x980},
    {"HV_SYSTEM_CALL", 0x300, 0xC00},
    {"SYSTEM_CALL", 0x300, 0xC00},
    {"TRACE", 0x300, 0xD00},
    {"PERF_MONITOR", 0x600, 0xF00},
    {"VMX_UNAVAILABLE", 0x300, 0xF20},
    {"VMX_ASSIST", 0x300, 0x1700},
    {"SYSTEM_ERROR", 0x500, 0x1200},
    {"IABR", 0x300, 0x1300},
    {"THERMAL", 0x400, 0x1800},
};
static_assert(sizeof(kInterruptKinds) / sizeof(kInterruptKinds[0]) == INTERRUPT_TABLE_ENTRIES - 1);

Interrupt_Table_Entry g_interrupt_table[INTERRUPT_TABLE_ENTRIES];

// The process-wide free list. Records are reused, never returned to the
// allocator while the program runs.
PowerPCException* g_pool = nullptr;

const char* Kind_Name(uint32_t kind) {
  const char* name = Interrupt_Table_Name(kind);
  return name ? name : "(null)";
}

// Class order: ahead of the first record of a greater class, behind every
// record of the same class.
void Insert_Class_Ordered(PowerPCException** head, PowerPCException* record) {
  if (!*head || (*head)->priority_class > record->priority_class) {
    record->next = *head;
    *head = record;
    return;
  }
  PowerPCException* at = *head;
  while (at->next && at->next->priority_class <= record->priority_class) at = at->next;
  record->next = at->next;
  at->next = record;
}

// The thread wakes from any stall; used by the scheduler, the external line
// and the system reset.
void Wake_Thread(ThreadState* thread, const char* reason) { Thread_Switch_To_Running(thread, reason); }

}  // namespace

namespace except_detail {

// Takes the record out of the thread's pending list; false when it is not there.
bool Pending_Unlink(ThreadState* thread, PowerPCException* record) {
  for (PowerPCException** at = &thread->pending; *at; at = &(*at)->next) {
    if (*at == record) {
      *at = record->next;
      record->next = nullptr;
      return true;
    }
  }
  return false;
}

int Machine_Class_Major(GenericMachine* machine, int32_t* cache, const char* class_name) {
  if (!machine || !machine->devices) return -1;
  DeviceMgr* devices = machine->devices;
  int major = *cache;
  if (major >= 0 && major < devices->major_count && devices->major_names[major] &&
      std::strcmp(devices->major_names[major], class_name) == 0)
    return major;
  major = DeviceMgr__GetDeviceMajorNum(devices, class_name);
  *cache = major;
  return major;
}

}  // namespace except_detail

// ---------------------------------------------------------------------------
// The table.

void Interrupt_Table_Init() {
  for (Interrupt_Table_Entry& entry : g_interrupt_table) entry = {"Illegal Interrupt Table Entry", 0, 0};
  for (uint32_t kind = 0; kind < INTERRUPT_TABLE_ENTRIES - 1; kind++) g_interrupt_table[kind] = kInterruptKinds[kind];
}

const char* Interrupt_Table_Name(uint32_t kind) {
  return kind < INTERRUPT_TABLE_ENTRIES ? g_interrupt_table[kind].name : nullptr;
}

uint64_t Interrupt_Table_Vector(uint32_t kind) { return g_interrupt_table[kind].vector; }

uint32_t Interrupt_Table_Class(uint32_t kind) {
  return kind < INTERRUPT_TABLE_ENTRIES ? g_interrupt_table[kind].priority_class : 0;
}

// ---------------------------------------------------------------------------
// The pool.

void Exception_Pool_Forget() { g_pool = nullptr; }

void Exception_Pool_Free_All() {
  while (g_pool) {
    PowerPCException* record = g_pool;
    g_pool = record->next;
    Tracked_Free(record, __FILE__, __LINE__);
  }
}

PowerPCException* Exception_Pool_Alloc(ThreadState* thread, IOPDesc* instruction) {
  PowerPCException* record = g_pool;
  if (record) {
    g_pool = record->next;
  } else {
    record = static_cast<PowerPCException*>(
        Tracked_Malloc(sizeof(PowerPCException), sizeof(PowerPCException), "PowerPCException", __FILE__, __LINE__));
    if (!record) {
      FATAL_ERROR(__FILE__, __LINE__, "Could not allocate exception structures.");
      return nullptr;
    }
    record->srr1_set = 0;
    record->kind = 0;
    record->priority_class = 0;
    record->vector = 0;
  }
  if (!thread && instruction) thread = instruction->thread;
  record->srr0 = instruction && thread ? Instruction_PC(thread, instruction) : EXCEPTION_SRR0_AT_DELIVERY;
  record->use_srr = 1;
  record->reserved = 0;
  record->dar_valid = 0;
  record->dar = 0;
  record->dsisr_valid = 0;
  record->dsisr = 0;
  record->persistent = 0;
  record->srr1_clear = 0;
  record->cause = nullptr;
  record->next = nullptr;
  return record;
}

PowerPCException* Exception_New(ThreadState* thread, IOPDesc* instruction, uint32_t kind) {
  PowerPCException* record = Exception_Pool_Alloc(thread, instruction);
  if (!record) return nullptr;
  record->kind = kind;
  record->priority_class = static_cast<int32_t>(Interrupt_Table_Class(kind));
  record->vector = kind < INTERRUPT_TABLE_ENTRIES ? g_interrupt_table[kind].vector : 0;
  return record;
}

void Exception_Free(PowerPCException* record) {
  if (!record) return;
  record->cause = nullptr;
  record->next = g_pool;
  g_pool = record;
}

void Exception_Discard_Thread(ThreadState* thread) {
  if (!thread) return;
  PowerPCException* external = thread->external_slot;
  thread->external_slot = nullptr;
  while (PowerPCException* record = thread->pending) {
    thread->pending = record->next;
    if (record == external) external = nullptr;  // the raised line's record is on the list
    Exception_Free(record);
  }
  Exception_Free(external);
  if (thread->iop) Exception_DiscardPending(thread->iop, 0);
}

void Exception_Advance_SRR0(PowerPCException* record, IOPDesc* instruction) {
  if (record->srr0 == EXCEPTION_SRR0_AT_DELIVERY) return;
  record->srr0 += instruction ? instruction->length : 4;
}

// ---------------------------------------------------------------------------
// Queuing.

void ScheduleException(ThreadState* thread, PowerPCException* record, const char* cause) {
  if (!thread || !record) return;
  EXC_TRACE(EXCEPTIONS, thread, "Scheduling Exception (Cause=%s), PC=0x%016llX", cause ? cause : "(null)",
            static_cast<ull>(record->srr0));
  Insert_Class_Ordered(&thread->pending, record);
  // On a multithreaded processor the caller decides whether the exception
  // wakes a stalled thread (through the SMT enabling logic).
  if (Thread_Count(thread) == 1) Wake_Thread(thread, "ScheduleException");
}

void ScheduleException_WithCause(ThreadState* thread, PowerPCException* record, const char* cause) {
  if (!record) return;
  record->cause = cause;
  ScheduleException(thread, record, cause);
}

void Exception_Post(ThreadState* thread, IOPDesc* instruction, PowerPCException* record, const char* cause) {
  if (!record) return;
  record->cause = cause;
  if (instruction)
    Insert_Class_Ordered(&instruction->exceptions, record);
  else
    ScheduleException(thread, record, cause);
}

void FlushException(IOPDesc* instruction) {
  PowerPCException* first = instruction->exceptions;
  if (!first) return;
  instruction->exceptions = first->next;
  first->next = nullptr;
  ScheduleException(instruction->thread, first, first->cause);
  if (instruction->exceptions) {
    WARNING(2, "FlushException");
    Exception_DiscardPending(instruction, 1);
  }
}

void Exception_DiscardPending(IOPDesc* instruction, int warn) {
  while (PowerPCException* record = instruction->exceptions) {
    instruction->exceptions = record->next;
    if (warn)
      WARNING(2, "instruction discarded exception of type %s (%s)", Kind_Name(record->kind),
              record->cause ? record->cause : "(null)");
    Exception_Free(record);
  }
}

// ---------------------------------------------------------------------------
// The external interrupt line.

void raise_persistent_exception(ThreadState* thread, int line) {
  (void)line;  // one line, 0
  if (thread->external_slot) {
    EXC_TRACE(EXCEPTIONS, thread, "Persistent exceptions line is not NULL");
    Wake_Thread(thread, "raise_persistent_exception");
    return;
  }
  PowerPCException* record = Exception_New(thread, nullptr, INTERRUPT_EXTERNAL);
  if (!record) return;
  record->persistent = 1;
  record->srr1_set = 0;
  ScheduleException_WithCause(thread, record, "External Interrupt");
  thread->external_slot = record;
  if (Thread_Count(thread) > 1 && (TSCR_Value(thread) & 0x100000))
    smt_ThreadEnableExternal(thread, SMT_REASON_EXTERNAL, 0x100);
}

int Processor_Interrupt_Handler(void* context, int event, int16_t thread_device) {
  MCM* mcm = static_cast<MCM*>(context);
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  int major = machine ? Machine_Class_Major(machine, &machine->major_thread, "Thread") : -1;
  ThreadState* thread =
      major >= 0 ? static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, major, thread_device)) : nullptr;
  EXC_TRACE(INTERRUPTS, thread, "Called Processor_Interrupt_Handler with event %d, param %d", event,
            static_cast<int>(thread_device));
  if (!thread) {
    WARNING(2, "Processor_Interrupt_Handler: no thread with device number %d", static_cast<int>(thread_device));
    return 0;
  }
  switch (event) {
    case 1:
      raise_persistent_exception(thread, 0);
      break;
    case 0:
      if (PowerPCException* record = thread->external_slot) {
        EXC_TRACE(EXCEPTIONS, thread, "UnScheduling Exception (Cause=%s)", "External Interrupt");
        Pending_Unlink(thread, record);
        Exception_Free(record);
        thread->external_slot = nullptr;
      }
      return 0;
    case 2:
      break;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "1: Processor_Interrupt_Handler: Unhandled event_type %d", event);
      break;
  }
  return thread->external_slot ? 1 : 0;
}
