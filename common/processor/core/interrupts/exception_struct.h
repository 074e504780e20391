// The exception record and the table of interrupt kinds. A scheduler fills a
// record with what the interrupt saves; the record waits on the instruction
// that raised it or on the thread until delivery takes it.
#pragma once

#include <cstdint>

// Interrupt kinds: indices into the interrupt table.
enum InterruptKind : uint32_t {
  INTERRUPT_SYSTEM_RESET = 0,
  INTERRUPT_MACHINE_CHECK = 1,
  INTERRUPT_DATA_STORAGE = 2,
  INTERRUPT_DATA_SEG_FAULT = 3,
  INTERRUPT_INSTRUCTION_STORAGE = 4,
  INTERRUPT_INST_SEG_FAULT = 5,
  INTERRUPT_EXTERNAL = 6,
  INTERRUPT_ALIGNMENT = 7,
  INTERRUPT_PROGRAM = 8,
  INTERRUPT_FP_UNAVAILABLE = 9,
  INTERRUPT_DECREMENTER = 10,
  INTERRUPT_HV_DECREMENTER = 11,
  INTERRUPT_HV_SYSTEM_CALL = 12,
  INTERRUPT_SYSTEM_CALL = 13,
  INTERRUPT_TRACE = 14,
  INTERRUPT_PERF_MONITOR = 15,
  INTERRUPT_VMX_UNAVAILABLE = 16,
  INTERRUPT_VMX_ASSIST = 17,
  INTERRUPT_SYSTEM_ERROR = 18,
  INTERRUPT_IABR = 19,
  INTERRUPT_THERMAL = 20,
};

// 21 kinds and one illegal entry behind them.
constexpr uint32_t INTERRUPT_TABLE_ENTRIES = 22;

// A return address of all ones is taken at delivery from the instruction
// record or the thread's PC.
constexpr uint64_t EXCEPTION_SRR0_AT_DELIVERY = ~0ull;

struct Interrupt_Table_Entry {
  const char* name;
  uint32_t priority_class;  // smaller classes are taken first
  uint64_t vector;          // vector offset
};

// Tracking tag "PowerPCException". A record lives in exactly one list at a
// time: the pool, an instruction's list or the thread's pending list (a
// persistent one also in the thread's external slot).
struct PowerPCException {
  PowerPCException* next;
  uint32_t kind;           // InterruptKind
  const char* cause;       // short text for traces and warnings
  int32_t priority_class;  // copied from the table
  uint64_t srr0;           // EXCEPTION_SRR0_AT_DELIVERY: taken at delivery
  uint64_t vector;         // copied from the table
  uint64_t srr1_set;       // reason bits ORed into the saved SRR1
  uint64_t srr1_clear;     // bits cleared from it afterwards
  uint32_t use_srr;        // 1: SRR0/SRR1; 0: HSRR0/HSRR1
  uint32_t reserved;       // always 0
  uint32_t dar_valid;
  uint64_t dar;
  uint32_t dsisr_valid;
  uint32_t dsisr;
  uint32_t persistent;  // level-triggered line: kept pending after delivery
};
