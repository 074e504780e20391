// The register scoreboard of a cycle-level thread: reading an operation's
// sources at dispatch (with the bypass and write-to-use timing), renaming
// its destinations, delivering written values to waiting consumers, and the
// per-class commit and undo routines that retire or take back the records.
//
// Rename records are the MapReg records embedded in each CoreIOP; the map
// entries of the thread's RegMap hold the youngest record of each register.
#pragma once

#include <cstdint>

#include "cyclesim/core/issue/core_regmap.h"

struct CoreIOP;
struct IOPRenameDest;
struct IOPRenameDestVR;
struct ThreadState;

// Register classes of rename records.
enum RegClass : uint8_t {
  REGCLASS_GPR = 0, REGCLASS_FPR = 1, REGCLASS_VMXR = 2, REGCLASS_VSR = 3, REGCLASS_CTR = 4, REGCLASS_LR = 5,
  REGCLASS_CR = 6, REGCLASS_XER = 7, REGCLASS_FPSCR = 8, REGCLASS_SPR = 9, REGCLASS_IOP_BIT = 10,
  REGCLASS_11 = 11, REGCLASS_12 = 12, REGCLASS_COUNT = 13,
};
// The class's name in messages.
const char* RegClass_name(int reg_class);

// Source bits.
constexpr uint32_t REGSB_SRC_A = 1, REGSB_SRC_B = 2, REGSB_SRC_C = 4, REGSB_SRC_D = 8, REGSB_SRC_CTR = 32,
                   REGSB_SRC_LR = 64, REGSB_SRC_SPR = 0x80, REGSB_SRC_FPSCR = 0x2000, REGSB_SRC_IOP_BIT = 0x4000;
// SPR table entries: SPR numbers 0 to 1023, internal numbers 1024 to 1039.
constexpr int REGSB_SPR_ENTRIES = 1040;

// The timing rule of a value produced at `result` by unit `producer` for a
// consumer unit: t = result + the unit-to-unit delay; a ready time before t
// becomes t, one before t + the write-to-use delay becomes that, a later one
// stays.
uint64_t RegSB_operand_ready(uint64_t ready, uint64_t result, uint32_t unit_delay, uint32_t write2use);

// Clears what renaming fills (masks, destination list, records).
void RegSB_begin_rename(CoreIOP* op);

// Source reads (the slot gets the value or a waiter).
void RegSB_read_GPR(CoreIOP* op, uint64_t* slot, int reg, uint32_t mask);
void RegSB_read_FPR(CoreIOP* op, uint64_t* slot, int reg, uint32_t mask);
// A vector register into two words (slot[0] the most significant).
void RegSB_read_VR(CoreIOP* op, uint64_t* slot, int reg, uint32_t mask);
void RegSB_read_LR(CoreIOP* op, uint64_t* slot);
void RegSB_read_CTR(CoreIOP* op, uint64_t* slot);
void RegSB_read_CR(CoreIOP* op, uint64_t* slot, int field, uint32_t mask);
void RegSB_read_XER(CoreIOP* op, uint64_t* slot, int field);
void RegSB_read_IOP_BIT(CoreIOP* op, uint64_t* slot, int field, uint32_t mask);
void RegSB_read_FPSCR(CoreIOP* op, uint64_t* slot, uint32_t bit);
// 0 when the operation was flushed while it waited for a writer.
int RegSB_read_SPR(CoreIOP* op, uint64_t* slot, int spr);

// Reads the register of the operation's destination record as it was
// before the operation renamed it, into the record's value (a fused IOP's
// old value, kept when its branch nullifies it).
void RegSB_read_old_value(CoreIOP* op, MapReg* dest, uint32_t bit);

// Destination renames: 1, or 0 when the operation was recycled while it
// waited for a physical register or an SPR writer.
int RegSB_rename_GPR(CoreIOP* op, MapReg* rec, int reg);
int RegSB_rename_FPR(CoreIOP* op, MapReg* rec, int reg);
int RegSB_rename_VR(CoreIOP* op, MapReg* rec, int reg);
int RegSB_rename_LR(CoreIOP* op, MapReg* rec);
int RegSB_rename_CTR(CoreIOP* op, MapReg* rec);
int RegSB_rename_CR(CoreIOP* op, MapReg* rec, int field);
int RegSB_rename_XER(CoreIOP* op, MapReg* rec, int field);
int RegSB_rename_XER_SPR(CoreIOP* op, MapReg* rec);
int RegSB_rename_SPR(CoreIOP* op, MapReg* rec, int spr);
int RegSB_rename_FPSCR_mapped(CoreIOP* op, MapReg* rec);
int RegSB_rename_FPSCR(CoreIOP* op, MapReg* rec);
int RegSB_rename_IOP_BIT(CoreIOP* op, MapReg* rec);

// A waiter on the record for the slot (merge mask), flagging the consumer
// as waiting on a young producer.
RegWaiter* RegSB_add_waiter(CycleThreadState* thread, MapReg* rec, CoreIOP* op, uint64_t* slot, uint64_t mask,
                            uint64_t merge, uint32_t bit);
void RenameRec_free_waiters(MapReg* rec);

// The written routines behind the semantic routines' hand-off: the value
// goes into the record and, once complete, to every waiting consumer.
void RegSB_GPR_written(IOPRenameDest* dest, void* rec);
void RegSB_FPR_written(IOPRenameDest* dest, void* rec);
void RegSB_CR_written(IOPRenameDest* dest, void* rec);
void RegSB_SPR_written(IOPRenameDest* dest, void* rec);
void RegSB_VR_written(IOPRenameDestVR* dest, void* rec);
// The delivery itself, for a record whose value is complete.
void RegSB_deliver(MapReg* rec);
void RegSB_keep_old_values(CoreIOP* x);

// Per-class commit and undo tables.
typedef void (*RegSB_Class_Fn)(CoreIOP* op, MapReg* rec);
extern const RegSB_Class_Fn RegSB_commit_table[REGCLASS_COUNT];
extern const RegSB_Class_Fn RegSB_undo_table[REGCLASS_COUNT];

// 0, or the flush reason: 3 when XER[SO] is no longer what the operation
// used, 4 when the FPSCR is no longer what it read into its FPSCR slot
// (nothing is committed then); on 0 the operation's records are committed.
int CycleCore_commit_check(CoreIOP* op);
// The commit check of the rest of op's instruction before op commits, so
// that no part of an instruction commits before a later part is refused (the
// instruction would then run twice): each later operation of it (up to, not
// including, `stop`) that has finished after the ones before it is checked
// against the XER and FPSCR those will leave, and one whose routine has not
// run yet takes the summary overflow everything older left. The first reason
// found (the instruction comes back whole), or 0.
int CycleCore_instruction_check(CoreIOP* op, const CoreIOP* stop);
// The summary overflow a store conditional is sent to memory with: the
// architected XER[SO] with the results of the operations of its group before
// it laid over (its commit check compares the same), taken as its own. 0
// while one of those has not finished (the store must wait), else 1.
int CycleCore_store_conditional_so(CoreIOP* op);
// After op's routine ran through its rename slots: notes op as the thread's
// operation that set the architected XER[SO] ahead of commit when SO was
// clear before it (`was_set`) and is set now, or when it is older than the
// one noted and sets OV.
void RegSB_note_summary_overflow(CoreIOP* op, bool was_set);
// A flush of the thread's operations from sequence s on: when the one that
// set XER[SO] ahead of commit goes, SO goes back to clear.
void RegSB_flush_summary_overflow(CycleThreadState* c, uint64_t s);
// Undoes the operation's records (a flush).
void CycleCore_release_rename(CoreIOP* op);
// An operation that has no operand routine uses no rename slots.
void IOP_unmap(CoreIOP* op);

// The thread's CR rename base, added to the tag of a written CR record.
uint64_t CycleCore_CR_Rename_Base(ThreadState* thread);
// Installs the written routines into the processor's hooks.
void RegSB_install_hooks();
