// The register model: every architected register lives in a plain slot of
// its owner (thread, processor or another simulated object); descriptions,
// per-owner register files and the extra-register list put one uniform view
// over those slots for commands, checkpoints, triggers and embedders.
#pragma once

#include <cstdint>

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct Register_File_Entry;
struct Reg_Trigger_Desc;   // register triggers: one record per register, on demand
struct ConfigObject;

// ---------------------------------------------------------------------------
// Register slots, by layout class.

struct Reg32 {                       // class 0
  uint32_t value;
  uint32_t valid;                    // 1 once given a value by an accessor or the reset
  uint32_t undefined;                // bits the last generic write tried to set outside the mask
  Register_File_Entry* entry;
  Reg_Trigger_Desc* trigger;
};

struct Reg64 {                       // class 1
  uint64_t value;
  uint32_t valid;
  uint64_t undefined;
  uint64_t word;                     // spare word of the record
  Register_File_Entry* entry;
  Reg_Trigger_Desc* trigger;
};

struct Reg128 {                      // class 2
  uint64_t value[2];                 // [0] the most significant doubleword
  uint64_t undefined[2];
  Register_File_Entry* entry;
};

struct Reg256 {                      // class 3
  uint64_t value[4];
  uint64_t undefined[4];
  Register_File_Entry* entry;
};

// Kinds named in a definition; the same names print a description's class.
enum RegisterKind : uint32_t {
  REGKIND_Reg32 = 0,
  REGKIND_Reg64 = 1,
  REGKIND_Reg128 = 2,
  REGKIND_Reg256 = 3,
  REGKIND_TLB_RESERVE = 4,
  REGKIND_TLBE = 5,
  REGKIND_Reg = 6,
  REGKIND_FPReg = 7,
  REGKIND_FPSCR_Reg = 8,
  REGKIND_PerfCounter_t = 9,
  REGKIND_IERAT = 10,
  REGKIND_DERAT = 11,
  REGKIND_LRAT = 12,
};
// "unknown" for any other number.
const char* Register_Kind_Name(uint32_t kind);
// Layout class of a kind (the kind itself for the unhandled kinds).
uint32_t Register_Kind_Class(uint32_t kind);

enum RegisterOwnerKind : uint32_t {
  REG_OWNER_OTHER = 0,   // "Other": SPR descriptions without a register of their own
  REG_OWNER_M = 1,       // "M": owned by another simulated object
  REG_OWNER_PS = 2,      // "PS": processor register
  REG_OWNER_T = 3,       // "T": thread register
};
const char* Register_Owner_Kind_Name(uint32_t owner_kind);

// Privilege levels of mfspr/mtspr in a description.
enum : uint32_t {
  REG_LEVEL_NONE = 0,         // no function given; acts as hypervisor
  REG_LEVEL_HYPERVISOR = 1,
  REG_LEVEL_PRIVILEGED = 2,
  REG_LEVEL_PROBLEM = 3,
};

typedef int (*Reg_Read_Fn)(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined);
typedef int (*Reg_Write_Fn)(Register_File_Entry* entry, uint64_t value, uint64_t undefined);
typedef uint64_t (*Reg_Get_Fn)(Register_File_Entry* entry);
typedef void (*Reg_Set_Fn)(Register_File_Entry* entry, uint64_t value);
// Overrides installed by embedders: (argument, thread, SPR number, 1).
typedef uint64_t (*Alternative_Read_SPR_Fn)(void* argument, ThreadState* thread, int spr, int flag);
typedef void (*Alternative_Write_SPR_Fn)(void* argument, ThreadState* thread, int spr, uint64_t value,
                                         int flag);

struct reg_desc_table_entry {
  reg_desc_table_entry* next;
  char* name;                 // copy, in the description's block
  uint32_t size;              // bytes: 4, 8 or 16
  uint32_t reg_type;          // layout class
  uint32_t index;             // index within the family; the SPR number for SPRs
  uint32_t special;           // 1: not a plain stored word
  uint32_t owner_kind;        // RegisterOwnerKind
  uint32_t offset;            // slot offset from the start of its owner
  uint32_t read_level;        // REG_LEVEL_*
  uint32_t write_level;
  uint64_t mask;              // implemented bits
  uint64_t initial;           // reset value
  Reg_Read_Fn read;
  Reg_Write_Fn write;
  Reg_Get_Fn get;
  Reg_Set_Fn set;
  Alternative_Read_SPR_Fn alternative_read_spr;
  void* alternative_read_argument;
  Alternative_Write_SPR_Fn alternative_write_spr;
  void* alternative_write_argument;
};

// A processor's (or another object's) descriptions: newest first, and an
// index by name that the first lookup builds (owned by the table, freed by
// Reg_Desc_Table_Free).
struct Reg_Desc_Index;
struct Reg_Desc_Table {
  reg_desc_table_entry* head;
  Reg_Desc_Index* index;
};

struct Register_File_Entry {
  uint32_t position;               // place in its file
  reg_desc_table_entry* desc;
  void* slot;                      // Reg32/Reg64/Reg128/Reg256
  ThreadState* owner;              // processor registers: the processor's first thread
};

constexpr int REGISTER_FILE_CAPACITY = 2047;

struct Register_File {
  int32_t count;
  Register_File_Entry entries[REGISTER_FILE_CAPACITY];
};

// ---------------------------------------------------------------------------
// The extra-register list: registers reached by name and position for the
// display and set commands that are not SPRs (PC, MSR, CR, FPSCR, VSCR).

// Plain registers: read (thread, 1, flag); write (thread, value, 1, flag).
typedef uint64_t (*ExReg_Read_Fn)(ThreadState* thread, int one, int flag);
typedef void (*ExReg_Write_Fn)(ThreadState* thread, uint64_t value, int one, int flag);
// Indexed registers: read (thread, index, 1); write (thread, index, value, 1).
typedef uint64_t (*ExReg_Read_Indexed_Fn)(ThreadState* thread, int index, int one);
typedef void (*ExReg_Write_Indexed_Fn)(ThreadState* thread, int index, uint64_t value, int one);

struct ex_spr_reg {
  uint32_t valid;
  char* name;                 // owned; the name, or the name and the index (cut to 31 characters)
  int32_t index;              // -1: none
  uint32_t size;              // 4 or 8
  ExReg_Read_Fn read;         // plain registers
  ExReg_Write_Fn write;
  ExReg_Read_Indexed_Fn read_indexed;   // indexed registers
  ExReg_Write_Indexed_Fn write_indexed;
};

struct ex_spr_list {
  ex_spr_reg* regs;
  int32_t count;
  int32_t capacity;
};

// Position returned when a name is not found (also "no SPR").
constexpr int REGISTER_NOT_FOUND = 16000;

// ---------------------------------------------------------------------------
// Definition and lookup.

Register_File* Register_File_New();
void Register_File_Free(Register_File* file);
// Clears each entry's description name (a copy in the description's block,
// which goes with the description).
void Register_File_Free_Entries(Register_File* file);

// Another simulated object that owns registers: its own description table
// and file, and the thread through which its get and set functions run.
struct Register_Owner {
  void* base;                 // start of the object: slot offsets are taken from here
  Reg_Desc_Table table;
  Register_File* file;
  ThreadState* thread;        // the first thread linked to the object
};

// `other` (when given) owns the slot; otherwise the processor (when given),
// else the thread. Returns the new entry (none when the file is full).
Register_File_Entry* Register_Define(Register_Owner* other, ProcessorState* processor, ThreadState* thread,
                                     const char* name, uint32_t kind, uint32_t index, uint32_t size,
                                     void* slot, Reg_Read_Fn read, Reg_Write_Fn write, Reg_Get_Fn get,
                                     Reg_Set_Fn set);

void Thread_Define_Registers(ThreadState* thread);
void Processor_Define_Registers(ProcessorState* processor);

reg_desc_table_entry* Reg_Desc_Table_Find(Reg_Desc_Table* table, const char* name);
reg_desc_table_entry* Reg_Desc_Table_Add(Reg_Desc_Table* table, const char* name, uint32_t reg_type,
                                         uint32_t size, uint32_t index, uint32_t owner_kind,
                                         uint32_t offset);
void Reg_Desc_Make_Special(Reg_Desc_Table* table, const char* name);
void Reg_Desc_Table_Dump(Reg_Desc_Table* table);
void Reg_Desc_Table_Free(Reg_Desc_Table* table);

Register_File_Entry* Register_File_Find(Register_File* file, const char* name);
Register_File_Entry* Register_Find_In_Owners(ThreadState* thread, const char* name);
void Register_Read_Value(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined);

// The generic description functions: read/write return 2; get/set are
// silent (no trace, no triggers), set stores value AND mask with valid = 1.
int Register_Generic_Read(Register_File_Entry* entry, uint64_t* value, uint64_t* undefined);
int Register_Generic_Write(Register_File_Entry* entry, uint64_t value, uint64_t undefined);
uint64_t Register_Generic_Get(Register_File_Entry* entry);
void Register_Generic_Set(Register_File_Entry* entry, uint64_t value);

// ---------------------------------------------------------------------------
// Extra registers.

void Register_ex_SPR(ProcessorState* processor, const char* name, int index, uint32_t size,
                     ExReg_Read_Fn read, ExReg_Write_Fn write, ExReg_Read_Indexed_Fn read_indexed,
                     ExReg_Write_Indexed_Fn write_indexed);
void Register_ex_SPR64(ProcessorState* processor, const char* name, ExReg_Read_Fn read, ExReg_Write_Fn write);
void Register_ex_SPR32(ProcessorState* processor, const char* name, ExReg_Read_Fn read, ExReg_Write_Fn write);
void Register_ex_SPR_Indexed64(ProcessorState* processor, const char* name, int index,
                               ExReg_Read_Indexed_Fn read, ExReg_Write_Indexed_Fn write);
void Register_ex_SPR_Indexed32(ProcessorState* processor, const char* name, int index,
                               ExReg_Read_Indexed_Fn read, ExReg_Write_Indexed_Fn write);
void ex_SPR_Init(ProcessorState* processor, ConfigObject* config);
void ex_SPR_Free(ProcessorState* processor);

int Register_Find_By_Name(ProcessorState* processor, const char* name);   // REGISTER_NOT_FOUND when none
const char* Register_Table_Name(ProcessorState* processor, int position);
uint32_t Register_Table_Valid(ProcessorState* processor, int position);
uint32_t Register_Table_Size(ProcessorState* processor, int position);
uint64_t Register_Read_By_Index(ThreadState* thread, int position, int flag);
void Register_Write_By_Index(ThreadState* thread, int position, uint64_t value, int flag);
// One shared static buffer: each call overwrites the last result; null
// for a position that is not valid.
const char* Register_Value_String(ThreadState* thread, int position);
// The place of the trigger-record pointer of "msr", "cr" or "fpscr"; none otherwise.
Reg_Trigger_Desc** Register_Lookup_For_Trigger(ThreadState* thread, int position);

// ---------------------------------------------------------------------------
// Device control registers and effective-address map selection.

int DCR_Read(ThreadState* thread, uint32_t dcrn, uint64_t* value);
int DCR_Write(ThreadState* thread, uint32_t dcrn, uint64_t value);
// 0..5: problem state translated/untranslated, privileged, hypervisor.
int EMAT_Index_For_MSR(ThreadState* thread, uint64_t msr, int access_kind);
struct emat_s;
emat_s* Thread_Get_EMAT(ThreadState* thread, uint64_t msr, int access_kind);

// ---------------------------------------------------------------------------
// Register trigger firing, defined with the register triggers. `old` is none
// when the old value is not known.
void Reg_Trigger_Check_Read(IOPDesc* record, Reg_Trigger_Desc* trigger, uint64_t value);
void Reg_Trigger_Check_Write(IOPDesc* record, Reg_Trigger_Desc* trigger, const uint64_t* old,
                             uint64_t value);
