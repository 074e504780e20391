// The slice of a hardware thread and of an instruction record that the
// floating-point library reads and writes. The processor core owns the real
// thread and instruction records; it embeds one FPThread per thread and one
// FPInstr per instruction record and hands the library a pointer to the
// latter, so that FPSCR traffic follows one set of rules in every setting
// (functional, renamed by the cycle-level core, or cached in the record).
#pragma once

#include <cstdint>

struct FPInstr;

// Positions of the processor options the library tests in the processor's
// option flags (one 32-bit flag per option index).
enum FPOptionIndex : uint32_t {
  FPOPT_MARLWEN_FLOAT = 21,
  FPOPT_VXCVI_SETS_FR_FI_ZERO = 34,
  FPOPT_FP_OVERFLOW_OE_OFF_SETS_FR = 37,
  FPOPT_FP_OVERFLOW_LEAVES_FI_FR_ALONE = 38,
  FPOPT_FP_OVF_OE0_CLEAR_FR_COND = 39,
  FPOPT_FP_FI_BIT_DETERMINED_AFTER_ROUNDING = 40,
  FPOPT_SUPPORT_NON_IEEE_MODE = 89,
  FPOPT_NI_SQUASH_UNDERFLOW = 92,
  FPOPT_FP_EXCEPTIONS_FORCE_FX = 166,
  FPOPT_FP_RE_SARNEL6_LIKE = 192,
  FPOPT_COUNT = 212,
};

// What the library needs of the thread that executes an instruction.
struct FPThread {
  uint32_t fpscr;                // the architected FPSCR
  uint32_t fpscr_writable_mask;  // from the FPSCR's register definition
  uint32_t fpscr_read_triggers;  // number of read triggers on the FPSCR
  uint32_t fpscr_write_triggers; // number of write triggers on the FPSCR
  uint64_t pc;                   // the thread's program counter
  const uint32_t* options;       // the processor's option flags by index, or none
  int32_t estimate_precision;    // "processor/floating_point_estimate_precision"

  // Filled by the processor core. None means "nothing to do" for the
  // triggers; a missing internal-error hook ends the program with the text.
  void (*fire_fpscr_read_triggers)(FPInstr* record, uint32_t value);
  void (*fire_fpscr_write_triggers)(FPInstr* record, uint32_t old_value, uint32_t new_value);
  void (*cycle_internal_error)(FPInstr* record, const char* text);
};

// Delivered-operand mask bit of the FPSCR operand.
constexpr uint32_t FPINSTR_OPERAND_FPSCR = 0x2000;
// Deferred-trigger bits the cycle-level core fires after a replay.
constexpr uint32_t FPINSTR_DEFER_READ_TRIGGER = 2;
constexpr uint32_t FPINSTR_DEFER_WRITE_TRIGGER = 4;
// Attribute bit of single-precision instructions.
constexpr uint32_t FPINSTR_ATTR_SINGLE = 0x400;

// What the library needs of one instruction record.
struct FPInstr {
  FPThread* thread;
  uint32_t fpscr_bits;        // the FPSCR bits this instruction may change
  uint32_t attributes;        // instruction attribute word
  uint64_t pc;                // the instruction's own PC (used while replayed)
  uint32_t replay;            // non-zero while the cycle-level core replays it
  uint32_t rename;            // non-zero while it runs through rename slots
  uint32_t operands_delivered;
  uint64_t fpscr_operand;     // FPSCR operand slot (renamed)
  uint64_t fpscr_result;      // renamed-FPSCR result slot
  uint32_t fpscr_modified;    // FPSCR bits this instruction has written
  uint32_t deferred_triggers;
  struct {
    uint32_t valid;
    uint32_t value;
    uint32_t entry_value;
  } fpscr_cache;
};

// A processor option of the record's thread; off without a thread or table.
inline bool FP_Option(const FPInstr* record, FPOptionIndex index) {
  return record && record->thread && record->thread->options &&
         record->thread->options[index] != 0;
}
