// Instruction decoding: the instruction-information record (InstrInfo), the
// static table of 625 records, the per-processor copies of it, the decode
// tree walk and the two decoder slots every caller goes through.
//
// The records live in instr_table.cpp (one row per record, in table order),
// the tree in decoder_tree.cpp (built at compile time from the encodings of
// those rows), the table copies and by-name edits in decoder_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/utils/str_utils.h"

struct IOPDesc;

// A semantic routine: 1 when the instruction completed, 0 when it did not
// (an interrupt was scheduled, or the instruction must not execute).
typedef int (*Semantic_Fn)(IOPDesc* record);
// The cycle-level core's operand routine: names the record's source and
// destination registers for renaming; 0 when the operation was recycled
// while it waited. The static table carries none: the core attaches its
// routines to the records it renames when it starts.
typedef int (*CycleOperands_Fn)(IOPDesc* record);

// Instruction format codes (`form`).
enum : uint32_t {
  INSTR_FORM_INVALID = 0,
  INSTR_FORM_A = 1,
  INSTR_FORM_ATTN = 2,
  INSTR_FORM_B = 3,
  INSTR_FORM_D = 4,
  INSTR_FORM_DS = 5,
  INSTR_FORM_DQ = 6,
  INSTR_FORM_I = 8,
  INSTR_FORM_M = 9,
  INSTR_FORM_MD = 10,
  INSTR_FORM_MDS = 11,
  INSTR_FORM_SC = 12,
  INSTR_FORM_X = 13,
  INSTR_FORM_VSTREAM = 14,  // vector storage and data-stream instructions
  INSTR_FORM_VA = 15,
  INSTR_FORM_VX = 16,
  INSTR_FORM_VC = 17,
  INSTR_FORM_XFL = 18,
  INSTR_FORM_XFX = 19,
  INSTR_FORM_XL = 20,
  INSTR_FORM_XO = 21,
  INSTR_FORM_XS = 22,
};

// Instruction class bits (`class_bits`; a record may carry several).
enum : uint32_t {
  INSTR_CLASS_NONE = 0x0,
  INSTR_CLASS_FX_ARITH = 0x1,
  INSTR_CLASS_BRANCH = 0x2,
  INSTR_CLASS_CACHE = 0x4,
  INSTR_CLASS_COMPARE = 0x8,
  INSTR_CLASS_CR = 0x10,
  INSTR_CLASS_EXTERNAL = 0x20,
  INSTR_CLASS_FP = 0x40,
  INSTR_CLASS_TRAP_SC_RFI = 0x80,
  INSTR_CLASS_LOAD = 0x100,
  INSTR_CLASS_FX_LOGICAL = 0x200,
  INSTR_CLASS_SIM_SYNC = 0x400,
  INSTR_CLASS_SPR_MOVE = 0x800,
  INSTR_CLASS_STORE = 0x1000,
  INSTR_CLASS_BARRIER = 0x2000,
  INSTR_CLASS_TRANSLATION = 0x4000,
  INSTR_CLASS_VECTOR = 0x8000,
  INSTR_CLASS_POWER = 0x10000,
  INSTR_CLASS_RESERVE = 0x20000,
  INSTR_CLASS_ALGEBRAIC = 0x80000,
  INSTR_CLASS_MULTIPLE = 0x100000,
  INSTR_CLASS_STRING = 0x200000,
  INSTR_CLASS_MADD = 0x400000,
  INSTR_CLASS_DCBZ = 0x800000,
  INSTR_CLASS_VSTORE_DATA = 0x8000000,
  INSTR_CLASS_FP_MOVE = 0x10000000,
  INSTR_CLASS_STORE_DATA = 0x40000000,
};

// Attribute bits (`attr_bits`). Their meaning is the cycle-level core's;
// the decoder only stores them. The bits the core leaves unnamed are named
// here after the records that carry them.
enum : uint32_t {
  INSTR_ATTR_NONE = 0x0,
  INSTR_ATTR_SI = 0x1,
  INSTR_ATTR_SD = 0x2,
  INSTR_ATTR_SE = 0x4,
  INSTR_ATTR_FIRST = 0x10,
  INSTR_ATTR_LAST = 0x20,
  INSTR_ATTR_0x40 = 0x40,
  INSTR_ATTR_TIMED_SERIAL = INSTR_ATTR_0x40,    // serialising for the instruction's time (multiplies, divides, ...)
  INSTR_ATTR_FUSABLE = 0x80,
  INSTR_ATTR_0x100 = 0x100,
  INSTR_ATTR_VECTOR_SERIAL = INSTR_ATTR_0x100,  // serialises the vector issue queue (mffs, mtvscr)
  INSTR_ATTR_0x200 = 0x200,
  INSTR_ATTR_IMMEDIATE_STRING = INSTR_ATTR_0x200,  // lswi, stswi
  INSTR_ATTR_SINGLE = 0x400,
  INSTR_ATTR_0x800 = 0x800,
  INSTR_ATTR_FP_DIVIDE_SQRT = INSTR_ATTR_0x800,  // fdiv, fdivs, fsqrt, fsqrts
  INSTR_ATTR_NO_TRACE_INTERRUPT = 0x1000,  // rfi, rfid, hrfid: no single-step trace after them
  INSTR_ATTR_FX_IN_LSU = 0x10000,
};

// What the instruction loop needs to know of a record (`loop_bits`), so
// that it never looks at the raw word. A record with neither of the first
// two may reach anything: what it touched is known only after it.
enum : uint32_t {
  INSTR_LOOP_NONE = 0x0,
  // Reaches only the thread's fixed-point, condition, link and count
  // registers and the PC (integer arithmetic, logical, rotate and compare
  // instructions, branches).
  INSTR_LOOP_REGISTERS_ONLY = 0x1,
  // Those and one plain storage access: the integer loads and stores with
  // no reservation, multiple or string form.
  INSTR_LOOP_PLAIN_ACCESS = 0x2,
  // May stop the run or hand control outside the loop (system calls, traps,
  // attention, the support calls, breakpt, power saving).
  INSTR_LOOP_MAY_STOP = 0x4,
  // May write the PC with another address than the next instruction's.
  INSTR_LOOP_CHANGES_FLOW = 0x8,
  // May stop the run for what its fields hold (the tests are in
  // decoder_fields.h): a branch to its own address asks for the guest halt;
  // or with one register in all three fields is a hint whose routine may
  // stop the run; xori with every field zero asks for the guest halt.
  INSTR_LOOP_STOPS_AT_ITSELF = 0x10,
  INSTR_LOOP_HINT_IN_ONE_REGISTER = 0x20,
  INSTR_LOOP_HALT_WITH_ZERO_FIELDS = 0x40,
  // With one of the first two: reaches the thread's floating-point
  // registers and FPSCR as well (the scalar FP arithmetic, compares,
  // conversions, moves and FPSCR moves with the first, the FP loads and
  // stores with the second). Its routine may raise an FP interrupt, which
  // its completion takes, and may print a warning (whose prefix reads the
  // time and whose trigger may run a procedure).
  INSTR_LOOP_FLOATING = 0x80,
  // With one of the first two: reaches the thread's vector registers, VSCR
  // and CR6 as well (the vector arithmetic, logical, permute, splat,
  // compare and VSCR moves and the permute-control loads with the first,
  // the quadword loads and stores with the second). Its routine checks
  // MSR[VEC] first: with it clear it only schedules the VMX-unavailable
  // interrupt, which the loop takes the full way. Like the FP routines it
  // may raise an assist interrupt and print (the VMX trace).
  INSTR_LOOP_VECTOR = 0x100,
};
constexpr uint32_t INSTR_LOOP_BY_FIELDS =
    INSTR_LOOP_STOPS_AT_ITSELF | INSTR_LOOP_HINT_IN_ONE_REGISTER | INSTR_LOOP_HALT_WITH_ZERO_FIELDS;

// Operation types (`optype`), canonical values.
enum : uint32_t {
  OPTYPE_FX = 0,
  OPTYPE_MULT = 1,
  OPTYPE_DIV = 2,
  OPTYPE_LOAD = 3,
  OPTYPE_STORE = 4,
  OPTYPE_FP = 5,
  OPTYPE_FMUL = 6,
  OPTYPE_FMADD = 7,
  OPTYPE_FDIV = 8,
  OPTYPE_FSQRT = 9,
  OPTYPE_BR = 10,
  OPTYPE_CR = 11,
  OPTYPE_STORE_SP = 12,
  OPTYPE_INT_SPR = 13,
  OPTYPE_BR_SPR = 14,
  OPTYPE_VMS = 15,
  OPTYPE_VMC = 16,
  OPTYPE_VMF = 17,
  OPTYPE_VPM = 18,
  OPTYPE_VSP = 19,
  OPTYPE_SDI = 20,
  OPTYPE_SDF = 21,
  OPTYPE_SDV = 22,
  OPTYPE_LDF = 23,
  OPTYPE_LDV = 24,
};

// The instruction-information record (tracking tag "InstrInfo").
//
// A few fields also answer to the names the execution loop was first written
// against (mnemonic, operands, attributes, class_number, cycles); they are
// the same storage. New code uses the first name of each pair.
struct InstrInfo {
  union {
    char name[16];  // mnemonic; "." ends a record form, "o" an overflow-enable form
    char mnemonic[16];
  };
  union {
    const char* operand_format;  // disassembly template
    const char* operands;
  };
  uint32_t form;
  uint32_t class_bits;
  union {
    uint32_t attr_bits;
    uint32_t attributes;
  };
  union {
    uint32_t optype;        // index into the operation-type names
    uint32_t class_number;  // the same number under its older name
  };
  uint16_t index;      // the record's own position in the table
  uint16_t data_size;  // access length of loads and stores; 4/8 for divides and FP arithmetic
  uint32_t mem_use;    // 0 storage access, 1 touch hint, 2 none
  uint8_t internal_op; // 1: reached by no instruction word
  uint8_t iops;        // internal operations of the cycle-level core
  uint16_t cycle_word;
  union {
    uint32_t throughput;  // issue time in cycles
    uint32_t cycles;
  };
  uint32_t fpscr_bits;  // FPSCR bits a floating-point instruction may change
  Semantic_Fn semantic;  // none only in record 0
  CycleOperands_Fn cycle_operands;
  uint32_t loop_bits;  // INSTR_LOOP_*
  uint32_t reserved;   // keeps the record at its 88 bytes
};
static_assert(sizeof(InstrInfo) == 88, "InstrInfo is an 88-byte record");

// Number of records of the static table (and of every copy).
constexpr uint32_t INSTR_TABLE_COUNT = 625;
// Records that no instruction word decodes to.
constexpr uint32_t INSTR_TABLE_INTERNAL_OPS = 41;

// The static table: its record count, then the records (record 0 "INVALID").
struct InstrInfo_StaticTable {
  uint32_t count;
  InstrInfo records[INSTR_TABLE_COUNT];
};
extern InstrInfo_StaticTable InstrInfo_Static;

// ---- Decoder.

// Walks the decode tree for the word and returns the record at the index the
// walk yields in `table` (the first record of a 625-record table). The second
// argument is ignored; callers pass 0.
const InstrInfo* Decoder_Lookup(const InstrInfo* table, int zero, uint32_t word);
// Returns its argument unchanged.
const InstrInfo* Decoder_MapTable(const InstrInfo* table);

// The two decoder slots; both are filled at program start.
typedef const InstrInfo* (*Decoder_Lookup_Fn)(const InstrInfo* table, int zero, uint32_t word);
typedef const InstrInfo* (*Decoder_MapTable_Fn)(const InstrInfo* table);
extern Decoder_Lookup_Fn Decoder_Slot;        // the lookup slot
extern Decoder_MapTable_Fn Decoder_Map_Slot;  // the mapper slot
// Puts a lookup in the slot. One other than Decoder_Lookup is a watcher of
// every fetch (WATCH_DECODER): the quiet runs decode through the memo.
void Decoder_Set_Slot(Decoder_Lookup_Fn lookup);

// "ZEM" (optionally after "PROC_") fills both slots and returns 1; any other
// name reports the error on stderr and returns 0, the slots keeping the one
// decoder there is (emptied slots would make every later decode crash).
int SelectDecoder(const char* name);

// The index the decode tree gives for a word (no table involved).
uint32_t Decoder_Index(uint32_t word);
// The same answer through a memo of recent words (the decoder's lookup).
// The tree walk is a pure function of the word, so its answers are kept in a
// direct-mapped table: a program's working set of distinct words is small.
// An entry holds the word and its index + 1 (0: empty).
struct Decoder_Memo_Entry {
  uint32_t word;
  uint32_t index_plus_one;
};
constexpr uint32_t DECODER_MEMO_BITS = 14;
extern Decoder_Memo_Entry Decoder_Memo[1u << DECODER_MEMO_BITS];
inline uint32_t Decoder_Memo_Slot(uint32_t word) { return (word * 0x9E3779B1u) >> (32 - DECODER_MEMO_BITS); }
// Walks the tree for a word the memo does not hold and keeps the answer.
uint32_t Decoder_Index_Fill(uint32_t word);
inline uint32_t Decoder_Index_Cached(uint32_t word) {
  const Decoder_Memo_Entry& m = Decoder_Memo[Decoder_Memo_Slot(word)];
  if (m.word == word && m.index_plus_one != 0) return m.index_plus_one - 1;
  return Decoder_Index_Fill(word);
}
// The same answer for code that reads a page's words once (the translator):
// the tree walks it, keeping only the last word's answer (a page's padding
// is one word), and the memo is left to the interpreter's working set (a
// page read through it would fill, and so bring in, most of its pages).
uint32_t Decoder_Index_Once(uint32_t word);
// The decode tree itself (a flat array of words whose root is word 0).
const uint32_t* Decoder_Tree(size_t* words);
// The encoding of every record an instruction word reaches: the word decodes
// to the record when (word & mask) == value and no more specific pattern
// matches it too. In table order.
struct Decoder_Pattern {
  uint32_t mask;
  uint32_t value;
  uint32_t index;
};
const Decoder_Pattern* Decoder_Patterns(size_t* count);

// ---- Tables.

// The table of an instruction-table id: 0 the static table, any other id
// that id's copy (made from the static table on its first request, then
// shared by every processor configured with the id).
InstrInfo* InstrInfo_GetTable(int id);
// Frees every copy (the static table stays); machine quit calls it.
void InstrInfo_Table_FreeAll();
// The static table's record count.
uint32_t InstrInfo_Count();
// The invalid record (record 0) of a table; the static one when none is given.
const InstrInfo* InstrInfo_Invalid(const InstrInfo* table);
uint32_t InstrInfo_Form(const InstrInfo* info);
uint32_t InstrInfo_Class_Bits(const InstrInfo* info);

// The first record 1..count-1 whose exact name is `name`; none when none is.
InstrInfo* InstrInfo_FindExact(InstrInfo* table, const char* name);

// ORs bits into the attributes of the first record (1..count-1) whose own
// name equals the first characters of `name`, case-insensitively; 1 when
// found, else the level-2 warning "Instruction %s not found" and 0.
int InstrInfo_SetAttrByName(InstrInfo* table, const char* name, uint32_t bits);
// Sets the throughput (and iops when 1 or more) of the first record whose
// name begins with the first word of `text`, case-insensitively; 1 when
// found, else the same warning with the whole text and 0.
int InstrInfo_SetTimingByName(InstrInfo* table, const char* text, uint32_t throughput, int iops);
// Moves on whenever a record's throughput changes (fast execution keeps
// the cycles of its forms per table and reads them afresh then).
extern uint64_t InstrInfo_Timing_Epoch;

// ---- Operation-type names.

// {value, name} rows in the order of the shipped table (39 rows), closed by
// a row without a name; looked up with Name_To_Value / Value_To_Name (the
// first row whose name begins with the text, ignoring case; -1 when none).
extern const ValueName OpType_Names[];
