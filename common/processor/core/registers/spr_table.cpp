// The SPR table of a processor and the core operations of mfspr and mtspr.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/psv_defaults.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/registers/spr_accessors.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/tracked_alloc.h"

namespace {

ull U(uint64_t v) { return static_cast<ull>(v); }

// A row's number: an SPR number, or the processor-specific PID or PIR number.
constexpr int NUMBER_PID = -1;
constexpr int NUMBER_PIR = -2;

// Tested once, while the rows are being defined, so a later change of an option does not alter the
// table. The conditions act in two ways: some drop the whole row, while COND_PVR and COND_PIR keep
// the row and only take away its write function.
enum SprCondition : uint32_t {
  COND_NONE = 0,
  COND_USPRG3_RO,    // only with the processor option USPRG3_RO
  COND_PVR,          // write removed unless WRITE_ONLY_SPR_IGNORE
  COND_PIR,          // write removed unless PIR_IS_WRITABLE or WRITE_ONLY_SPR_IGNORE
  COND_SMT,          // only with more than one thread
  COND_IAR,          // only with the processor option IAR
};

// The level, not the accessor set, decides whether a direction exists: a row with NONE gets a null
// function whatever its accessors hold.
constexpr uint32_t NONE = REG_LEVEL_NONE;

// One row defines one number. Two rows may carry the same name, as TBU does for 269 and 285; they
// then share one register description but keep separate table entries.
struct SprRow {
  int number;
  const char* name;
  // Matters only when Define_SPR has to add a description itself; a description already known
  // under the name keeps its own size.
  uint32_t size;
  // Independent of the SPR number and handed out by SPR_Get_Id. The two TBU rows have different
  // ids, 289 and 288.
  uint32_t id;
  uint32_t read_level;   // NONE: no read function
  uint32_t write_level;  // NONE: no write function
  // The raw get and set are installed even where a level or condition removes the mfspr or mtspr
  // function, so direct access does not depend on those.
  const SPR_Accessors* accessors;
  SprCondition condition;
};

// Definition order.
const SprRow kSprTable[] = {
    {1, "XER", 8, 349, 3, 3, &SPR_Acc_XER, COND_NONE},
    {8, "LR", 8, 203, 3, 3, &SPR_Acc_LR, COND_NONE},
    {9, "CTR", 8, 27, 3, 3, &SPR_Acc_CTR, COND_NONE},
    {256, "VRSAVE", 4, 345, 3, 3, &SPR_Acc_VRSAVE, COND_NONE},
    {259, "SPRG3_ro", 8, 246, 3, NONE, &SPR_Acc_SPRG3_ro, COND_USPRG3_RO},
    {287, "PVR", 4, 231, 2, 2, &SPR_Acc_PVR, COND_PVR},
    {NUMBER_PID, "PID", 4, 218, 2, 2, &SPR_Acc_PID, COND_NONE},
    {NUMBER_PIR, "PIR", 4, 219, 2, 2, &SPR_Acc_PIR, COND_PIR},
    {26, "SRR0", 8, 280, 2, 2, &SPR_Acc_SRR0, COND_NONE},
    {27, "SRR1", 8, 281, 2, 2, &SPR_Acc_SRR1, COND_NONE},
    {272, "SPRG0", 8, 242, 2, 2, &SPR_Acc_SPRG0, COND_NONE},
    {273, "SPRG1", 8, 243, 2, 2, &SPR_Acc_SPRG1, COND_NONE},
    {274, "SPRG2", 8, 244, 2, 2, &SPR_Acc_SPRG2, COND_NONE},
    {275, "SPRG3", 8, 245, 2, 2, &SPR_Acc_SPRG3, COND_NONE},
    {18, "DSISR", 4, 82, 2, 2, &SPR_Acc_DSISR, COND_NONE},
    {19, "DAR", 8, 36, 2, 2, &SPR_Acc_DAR, COND_NONE},
    {25, "SDR1", 8, 238, 2, 1, &SPR_Acc_SDR1, COND_NONE},
    {280, "ASR", 8, 14, 2, 2, &SPR_Acc_ASR, COND_NONE},
    {1008, "HID0", 8, 107, 2, 1, &SPR_Acc_HID0, COND_NONE},
    {1009, "HID1", 8, 108, 2, 1, &SPR_Acc_HID1, COND_NONE},
    {1012, "HID4", 8, 110, 2, 1, &SPR_Acc_HID4, COND_NONE},
    {1014, "HID5", 8, 111, 2, 1, &SPR_Acc_HID5, COND_NONE},
    {1017, "HID6", 8, 112, 2, 1, &SPR_Acc_HID6, COND_NONE},
    {1018, "HID7", 8, 113, 2, 1, &SPR_Acc_HID7, COND_NONE},
    {268, "TB", 8, 285, 3, NONE, &SPR_Acc_TB, COND_NONE},
    {269, "TBU", 4, 289, 3, NONE, &SPR_Acc_TBU_ro, COND_NONE},
    {284, "TBL", 4, 287, NONE, 1, &SPR_Acc_TBL, COND_NONE},
    {285, "TBU", 4, 288, NONE, 1, &SPR_Acc_TBU, COND_NONE},
    {22, "DEC", 4, 69, 2, 2, &SPR_Acc_DEC, COND_NONE},
    {304, "HSPRG0", 8, 122, 2, 1, &SPR_Acc_HSPRG0, COND_NONE},
    {305, "HSPRG1", 8, 123, 2, 1, &SPR_Acc_HSPRG1, COND_NONE},
    {310, "HDEC", 4, 104, 2, 1, &SPR_Acc_HDEC, COND_NONE},
    {314, "HSRR0", 8, 124, 2, 1, &SPR_Acc_HSRR0, COND_NONE},
    {315, "HSRR1", 8, 125, 2, 1, &SPR_Acc_HSRR1, COND_NONE},
    {311, "HIOR", 8, 114, 2, 1, &SPR_Acc_HIOR, COND_NONE},
    {312, "RMOR", 8, 232, 2, 1, &SPR_Acc_RMOR, COND_NONE},
    {313, "HRMOR", 8, 121, 2, 1, &SPR_Acc_HRMOR, COND_NONE},
    {318, "LPCR", 8, 200, 2, 1, &SPR_Acc_LPCR, COND_NONE},
    {319, "LPIDR", 4, 202, 2, 1, &SPR_Acc_LPIDR, COND_NONE},
    {946, "TLB_index_hint", 8, 301, 2, 1, &SPR_Acc_TLB_index_hint, COND_NONE},
    {947, "TLB_index", 8, 300, 2, 1, &SPR_Acc_TLB_index, COND_NONE},
    {948, "TLB_vpn", 8, 304, 2, 1, &SPR_Acc_TLB_vpn, COND_NONE},
    {949, "TLB_rpn", 8, 303, 2, 1, &SPR_Acc_TLB_rpn, COND_NONE},
    {951, "TLB_RMT", 8, 302, 2, 1, &SPR_Acc_TLB_RMT, COND_NONE},
    {1010, "IABR", 8, 126, 2, 2, &SPR_Acc_IABR, COND_NONE},
    {1013, "DABR", 8, 30, 2, 1, &SPR_Acc_DABR, COND_NONE},
    {1015, "DABRX", 8, 31, 2, 1, &SPR_Acc_DABRX, COND_NONE},
    {1016, "TDABRX", 8, 292, 2, 2, &SPR_Acc_TDABRX, COND_NONE},
    {1019, "TIABR", 8, 299, 2, 2, &SPR_Acc_TIABR, COND_NONE},
    {1021, "TDABR", 8, 291, 2, 2, &SPR_Acc_TDABR, COND_NONE},
    {29, "ACCR", 8, 10, 2, 2, &SPR_Acc_ACCR, COND_NONE},
    {136, "CTRL_ro", 4, 29, 3, NONE, &SPR_Acc_CTRL_ro, COND_NONE},
    {152, "CTRL", 4, 28, NONE, 2, &SPR_Acc_CTRL, COND_NONE},
    {896, "TSRL", 8, 322, 3, 3, &SPR_Acc_TSRL, COND_SMT},
    {897, "TSRR_ro", 8, 323, 3, NONE, &SPR_Acc_TSRR_ro, COND_SMT},
    {921, "TSCR", 4, 319, 1, 1, &SPR_Acc_TSCR, COND_SMT},
    {922, "TST", 8, 324, 1, 1, &SPR_Acc_TST, COND_SMT},
    {952, "DRSR0", 8, 79, 2, 1, &SPR_Acc_DRSR0, COND_NONE},
    {953, "DRMR0", 8, 77, 2, 1, &SPR_Acc_DRMR0, COND_NONE},
    {954, "DCIDR0", 8, 63, 2, 1, &SPR_Acc_DCIDR0, COND_NONE},
    {955, "DRSR1", 8, 80, 2, 1, &SPR_Acc_DRSR1, COND_NONE},
    {956, "DRMR1", 8, 78, 2, 1, &SPR_Acc_DRMR1, COND_NONE},
    {957, "DCIDR1", 8, 64, 2, 1, &SPR_Acc_DCIDR1, COND_NONE},
    {978, "ICIDR0", 8, 152, 2, 1, &SPR_Acc_ICIDR0, COND_NONE},
    {976, "IRSR0", 8, 164, 2, 1, &SPR_Acc_IRSR0, COND_NONE},
    {977, "IRMR0", 8, 162, 2, 1, &SPR_Acc_IRMR0, COND_NONE},
    {979, "IRSR1", 8, 165, 2, 1, &SPR_Acc_IRSR1, COND_NONE},
    {980, "IRMR1", 8, 163, 2, 1, &SPR_Acc_IRMR1, COND_NONE},
    {981, "ICIDR1", 8, 153, 2, 1, &SPR_Acc_ICIDR1, COND_NONE},
    {309, "PURR", 8, 230, 2, 1, &SPR_Acc_PURR, COND_NONE},
    {1006, "TRACE", 8, 305, 3, 3, &SPR_Acc_TRACE, COND_NONE},
    {1022, "BPVR", 8, 17, 2, NONE, &SPR_Acc_BPVR, COND_NONE},
    {882, "IAR", 8, 131, 2, 2, &SPR_Acc_IAR, COND_IAR},
};

// A processor-specific SPR number ("processor/pid_spr_number" ...).
int Processor_Specific_Number(const ProcessorState* p, const char* key, int fallback) {
  // A missing processor, type name or configured value all lead to the fallback.
  const char* text = p && p->type_name ? Search_PSV_Value(p->type_name, key) : nullptr;
  if (!text) return fallback;
  int ok = 0;
  uint64_t v = Parse_Int_Quiet(text, &ok);
  // A value that does not parse, or that lies beyond the table, is ignored in favour of the
  // fallback, so a configured number can be used as an index.
  return ok && v < SPR_TABLE_SIZE ? static_cast<int>(v) : fallback;
}

}  // namespace

// Gives the number the PID row is placed at. The configuration is asked on each call, whereas the
// row stays where it was when the table was defined.
int SPR_PID_Number(const ProcessorState* processor) {
  return Processor_Specific_Number(processor, "processor/pid_spr_number", SPR_PID_DEFAULT);
}

int SPR_PIR_Number(const ProcessorState* processor) {
  return Processor_Specific_Number(processor, "processor/pir_spr_number", SPR_PIR_DEFAULT);
}

// ---------------------------------------------------------------------------
// Table and lookups.

SPR_Entry* SPR_Lookup(ProcessorState* processor, int number) {
  // The range is tested before the processor, so a bad number warns even when there is no
  // processor. Queries that must stay silent go through Entry_Quiet instead.
  if (number < 0 || number >= SPR_TABLE_SIZE) {
    WARNING(2, "SPR number out of range for %d", number);
    return nullptr;
  }
  if (!processor || !processor->spr_table) return nullptr;
  // The entry may still be undefined; callers have to test its defined flag. It points into the
  // processor's own table and must not be freed.
  return &processor->spr_table[number];
}

// Fills the entry of a number and ties it to the register description of that name, whose levels
// micro_mtspr and micro_mfspr check later. Returns null for a number out of range, a missing
// table, a missing name or a number already taken.
SPR_Entry* Define_SPR(ProcessorState* processor, int number, uint32_t id, const char* name, uint32_t size,
                      SPR_Read_Fn read, uint32_t read_level, SPR_Write_Fn write, uint32_t write_level,
                      SPR_Get_Fn get, SPR_Set_Fn set) {
  SPR_Entry* e = SPR_Lookup(processor, number);
  if (!e || !name) return nullptr;
  // The first definition wins and the later one is dropped. If the PID number were configured as
  // 26, PID would take that entry because its row comes before SRR0, and SRR0 would be refused;
  // configured as 8, PID itself would be refused because LR is already there.
  if (e->defined) {
    WARNING(2, "Two SPRs for %d: %s and %s", number,
            e->description && e->description->name ? e->description->name : "", name);
    return nullptr;
  }
  e->id = id;
  e->defined = 1;
  e->read = read;
  e->write = write;
  e->get = get;
  e->set = set;
  REGS_TRACE(SPR, nullptr, "Define_SPR(%s,%d,0x%03X)", name, number, number);
  reg_desc_table_entry* d = Reg_Desc_Table_Find(&processor->reg_desc_table, name);
  if (!d) {
    REGS_TRACE(SPR, nullptr, "No register called %s (spr %d).  Faking it.", name, number);
    d = Reg_Desc_Table_Add(&processor->reg_desc_table, name, size == 8 ? 1 : 0, size, number, REG_OWNER_OTHER, 0);
    // Without a description the entry stays defined and keeps its functions, but it has no name or
    // size, and the direct accessors skip it.
    if (!d) return e;
  }
  // A description already bound to another SPR number (TBU is both 269 and
  // 285) keeps the level of the direction this definition has no function
  // for: otherwise the write-only 285 would leave the problem-state read of
  // 269 needing hypervisor state.
  bool shared = d->index != 0 && d->index != static_cast<uint32_t>(number) &&
                SPR_Lookup(processor, static_cast<int>(d->index)) &&
                processor->spr_table[d->index].defined && processor->spr_table[d->index].description == d;
  if (d->index != 0 && d->index != static_cast<uint32_t>(number))
    REGS_TRACE(SPR, nullptr, "register %s seems to be both spr %d and spr %d", name, d->index, number);
  // Must come after shared has been worked out, since that test needs the previous number. The
  // index ends up as the number defined last, while every entry sharing the description still
  // points to it.
  d->index = static_cast<uint32_t>(number);
  e->description = d;
  // Traced for TBU, with 269 defined first: it sets read level 3 and write level NONE. Then 285
  // finds the description shared and has no read function, so read level 3 survives, and only the
  // write level changes, to 1.
  if (read)
    d->read_level = read_level;
  else if (!shared)
    d->read_level = REG_LEVEL_NONE;
  // A row whose write function was removed by its condition lands in the last branch: the level in
  // the row is then ignored and the description says NONE.
  if (write)
    d->write_level = write_level;
  else if (!shared)
    d->write_level = REG_LEVEL_NONE;
  return e;
}

SPR_Entry* Define_SPR64(ProcessorState* processor, int number, uint32_t id, const char* name, SPR_Read_Fn read,
                        uint32_t read_level, SPR_Write_Fn write, uint32_t write_level, SPR_Get_Fn get,
                        SPR_Set_Fn set) {
  return Define_SPR(processor, number, id, name, 8, read, read_level, write, write_level, get, set);
}

SPR_Entry* Define_SPR32(ProcessorState* processor, int number, uint32_t id, const char* name, SPR_Read_Fn read,
                        uint32_t read_level, SPR_Write_Fn write, uint32_t write_level, SPR_Get_Fn get,
                        SPR_Set_Fn set) {
  return Define_SPR(processor, number, id, name, 4, read, read_level, write, write_level, get, set);
}

// Creates the table if needed and defines the rows that apply to this processor. The options, the
// thread count and the type name must be set beforehand, because they decide which rows exist,
// which can be written and where PID and PIR go. On a table that already has these rows, each
// repeated row only warns and changes nothing.
void Processor_Define_SPRs(ProcessorState* processor, ConfigObject*) {
  if (!processor) return;
  const bool fresh = !processor->spr_table;
  if (fresh) {
    // The pages of numbers never defined nor used stay untouched.
    processor->spr_table = static_cast<SPR_Entry*>(Tracked_Calloc_Pages(
        sizeof(SPR_Entry) * SPR_TABLE_SIZE, sizeof(SPR_Entry), "SPR_Entry", __FILE__, __LINE__));
    if (!processor->spr_table) return;
  }
  const uint32_t* o = processor->options;
  for (const SprRow& row : kSprTable) {
    SPR_Write_Fn write = row.write_level == NONE ? nullptr : row.accessors->write;
    SPR_Read_Fn read = row.read_level == NONE ? nullptr : row.accessors->read;
    // In this switch, continue skips the row and moves to the next one, while break goes on to
    // define it.
    switch (row.condition) {
      case COND_USPRG3_RO:
        if (!o[PROC_OPT_USPRG3_RO]) continue;
        break;
      case COND_PVR:
        // The row stays readable. An mtspr to it then finds no write function and is handled by
        // Unknown_Spr.
        if (!o[PROC_OPT_WRITE_ONLY_SPR_IGNORE]) write = nullptr;
        break;
      case COND_PIR:
        if (!o[PROC_OPT_PIR_IS_WRITABLE] && !o[PROC_OPT_WRITE_ONLY_SPR_IGNORE]) write = nullptr;
        break;
      case COND_SMT:
        // With a single thread the numbers 896, 897, 921 and 922 stay undefined and are treated as
        // unknown SPRs.
        if (processor->thread_count <= 1) continue;
        break;
      case COND_IAR:
        if (!o[PROC_OPT_IAR]) continue;
        break;
      case COND_NONE:
        break;
    }
    int number = row.number == NUMBER_PID ? SPR_PID_Number(processor)
                 : row.number == NUMBER_PIR ? SPR_PIR_Number(processor) : row.number;
    // A page of the fresh table that is first read is mapped to the zero
    // page and faults again at the first write; so each row's entry is
    // first written (its warning flag, 0 in a fresh table) and only then
    // read by Define_SPR.
    if (fresh && number >= 0 && number < SPR_TABLE_SIZE) processor->spr_table[number].unknown_warned = 0;
    // The result is not needed: a refused row has already warned, and the remaining rows are still
    // defined.
    Define_SPR(processor, number, row.id, row.name, row.size, read, row.read_level, write, row.write_level,
               row.accessors->get, row.accessors->set);
  }
}

// Scans upwards and ignores case, so the lowest number wins when a name is shared: "TBU" gives
// 269, even though the description's index says 285.
int SPR_Number_By_Name(ProcessorState* processor, const char* name) {
  if (!processor || !processor->spr_table || !name) return SPR_NONE;
  for (int n = 0; n < SPR_TABLE_SIZE; n++) {
    const SPR_Entry& e = processor->spr_table[n];
    if (e.defined && e.description && e.description->name && strcasecmp(e.description->name, name) == 0) return n;
  }
  return SPR_NONE;
}

namespace {
// The entry of a number without the out-of-range warning.
SPR_Entry* Entry_Quiet(ProcessorState* processor, int number) {
  if (!processor || !processor->spr_table || number < 0 || number >= SPR_TABLE_SIZE) return nullptr;
  return &processor->spr_table[number];
}
}  // namespace

// The string belongs to the register description, so callers must not free or change it. Null
// means that the number is out of range, undefined or has no description.
const char* SPR_Get_Name(ProcessorState* processor, int number) {
  SPR_Entry* e = Entry_Quiet(processor, number);
  return e && e->defined && e->description ? e->description->name : nullptr;
}

// The size comes from the description, not from the row. 0 means there is no such register.
uint32_t SPR_Get_Size(ProcessorState* processor, int number) {
  SPR_Entry* e = Entry_Quiet(processor, number);
  return e && e->defined && e->description ? e->description->size : 0;
}

// Does not test the defined flag: an untouched entry of the zeroed table gives 0, the same as a
// number out of range.
uint32_t SPR_Get_Id(ProcessorState* processor, int number) {
  SPR_Entry* e = Entry_Quiet(processor, number);
  return e ? e->id : 0;
}

int SPR_Is_Defined(ProcessorState* processor, int number) {
  SPR_Entry* e = Entry_Quiet(processor, number);
  return e && e->defined ? 1 : 0;
}

// Goes straight to the raw get, without privilege checks, hooks, alternative functions or the
// renamed operand of a record. A result of 0 can mean a register holding 0 or one that cannot be
// read this way.
uint64_t SPR_Read_Direct(ThreadState* thread, int number, int flag) {
  SPR_Entry* e = Entry_Quiet(Thread_Processor(thread), number);
  if (!e || !e->defined || !e->get || !e->description) return 0;
  return e->get(thread, flag);
}

void SPR_Write_Direct(ThreadState* thread, int number, uint64_t value, int flag) {
  SPR_Entry* e = Entry_Quiet(Thread_Processor(thread), number);
  if (!e || !e->defined || !e->set || !e->description) return;
  // Cuts the value for a 32-bit register before the accessor sees it: 0x123456789 becomes
  // 0x23456789.
  if (e->description->reg_type == 0) value &= 0xFFFFFFFFull;
  e->set(thread, value, flag);
}

// A null hook removes the present one. The hook may be set on an undefined number and will still
// run, but the special mark goes onto the description, so the number has to be defined first to be
// marked. The mark is not taken back when the hook is removed.
void SPR_Set_Mfspr_Hook(ProcessorState* processor, int number, SPR_Mfspr_Hook_Fn hook) {
  SPR_Entry* e = SPR_Lookup(processor, number);
  if (!e) return;
  e->mfspr_hook = hook;
  e->mfspr_hook_set = hook ? 1 : 0;
  if (e->description) e->description->special = 1;
}

// The counterpart for writes; this hook is also given the value about to be moved.
void SPR_Set_Mtspr_Hook(ProcessorState* processor, int number, SPR_Mtspr_Hook_Fn hook) {
  SPR_Entry* e = SPR_Lookup(processor, number);
  if (!e) return;
  e->mtspr_hook = hook;
  e->mtspr_hook_set = hook ? 1 : 0;
  if (e->description) e->description->special = 1;
}

// Accepts any argument list, looks at none of it and reports 0.
int SPR_Trigger_Unsupported(...) { return 0; }

// ---------------------------------------------------------------------------
// Reads and writes handed to the accessors.

uint64_t SPR_Read(IOPDesc* record, int number) {
  ThreadState* t = Rec_Thread(record);
  SPR_Entry* e = Entry_Quiet(Thread_Processor(t), number);
  if (!e || !e->defined) return 0;
  // A renamed record carries its own copy of the source operand, so neither the accessor nor the
  // alternative function is called. The ready bit must be set before the value may be used.
  if (record->renamed) {
    if (!(record->src_ready & IOP_SRC_SPR)) CycleCore_internal_error(record, "reading to un-read %s-%d\n", "SPR", number);
    return record->src_SPR;
  }
  reg_desc_table_entry* d = e->description;
  // The alternative function takes precedence over the row's own. It hangs on the description, so
  // numbers sharing one share it too; the number argument lets it tell them apart.
  if (d && d->alternative_read_spr) return d->alternative_read_spr(d->alternative_read_argument, t, number, 1);
  if (e->read) return e->read(record);
  const char* name = d && d->name ? d->name : "";
  // micro_mfspr does not get here, since it calls SPR_Read only when a read or alternative
  // function exists; the warnings serve other callers. An undefined number has already returned 0
  // silently.
  if (!e->write)
    WARNING(2, "Reading from an unsupported SPR: name=%s, number=%d", name, number);
  else
    WARNING(2, "Reading from a write only SPR: name=%s, number=%d", name, number);
  return 0;
}

void SPR_Write(IOPDesc* record, int number, uint64_t value) {
  ThreadState* t = Rec_Thread(record);
  SPR_Entry* e = Entry_Quiet(Thread_Processor(t), number);
  if (!e) return;
  // A renamed write only fills the record's destination and tells the cycle core; the accessor is
  // not called here. The value has to be stored before spr_written is given the destination. The
  // test on the pending count keeps it from being lowered past zero.
  if (record->renamed) {
    if (!record->spr_dest.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "SPR", number);
    record->spr_dest.value = value;
    if (record->spr_pending_writes) record->spr_pending_writes--;
    Processor_Hooks.cycle_core.spr_written(&record->spr_dest, record->spr_dest.scoreboard);
    return;
  }
  // A replayed record leaves the register untouched, without a warning.
  if (record->replay || !e->defined) return;
  reg_desc_table_entry* d = e->description;
  if (d && d->alternative_write_spr) {
    d->alternative_write_spr(d->alternative_write_argument, t, number, value, 1);
    return;
  }
  if (e->write) {
    if (d && d->reg_type == 0) value &= 0xFFFFFFFFull;
    e->write(record, value);
    return;
  }
  const char* name = d && d->name ? d->name : "";
  if (!e->read)
    WARNING(2, "Writing to an unsupported SPR: name=%s, number=%d", name, number);
  else
    WARNING(2, "Writing to a read only SPR: name=%s, number=%d", name, number);
}

// Passes only with HV set and PR clear; HV together with PR is still problem state and fails. On
// failure the interrupt has already been raised, so the caller must just stop and not raise
// another.
int Thread_Check_Hypervisor_Level(IOPDesc* record) {
  ThreadState* t = record->thread;
  if ((Read_MSR(t, record) & MSR_HV) && !(Read_MSR(t, record) & MSR_PR)) return 1;
  interrupt_PrivilegedInstruction(t, record);
  return 0;
}

void SPR_Instruction_Name(IOPDesc* record, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // Without a record the number is -1 and the text becomes "spr-1"; a number without a name, such
  // as 5, gives "spr5". A text too long for the buffer is cut and still terminated.
  int number = record ? SPR_Number_Of_Word(record->word) : -1;
  const char* name = record ? SPR_Get_Name(Thread_Processor(record->thread), number) : nullptr;
  if (name)
    snprintf(buffer, static_cast<size_t>(size), "%s", name);
  else
    snprintf(buffer, static_cast<size_t>(size), "spr%d", number);
}

// ---------------------------------------------------------------------------
// mtspr and mfspr.

namespace {

const char* Name_Or_Unknown(ProcessorState* p, int n) {
  const char* name = SPR_Get_Name(p, n);
  return name ? name : "unknown spr register";
}

bool Problem_State(IOPDesc* record) { return (Read_MSR(record->thread, record) & MSR_PR) != 0; }

// The first use of an undefined number warns once per processor.
void Warn_Unknown(IOPDesc* record, SPR_Entry* e, int n, const char* which) {
  // A defined register that merely lacks the requested direction does not warn. The flag is shared
  // by both instructions, so an mtspr that has warned also silences a later mfspr of that number.
  if (!e || e->defined || e->unknown_warned) return;
  WARNING(2, "Unknown SPR requested in %s: %d", which, n);
  Trace_Instruction_Line(record->thread, record);
  e->unknown_warned = 1;
}

// What an mtspr or mfspr of a number without a defined row does, under the
// processor's unknown-SPR options: a fault (the interrupt is raised), the
// target left as it is, or the move goes on as a no-op write or a read of 0.
enum class UnknownSprMove { kFault, kLeave, kGoOn };

// Also reached for defined numbers that have no function in the wanted direction, such as an mtspr
// to TB. The options are tried in a fixed order and the first that applies decides; when it
// returns kFault the interrupt has been raised.
UnknownSprMove Unknown_Spr(IOPDesc* record, SPR_Entry* e, int n, bool writing) {
  ThreadState* t = record->thread;
  ProcessorState* p = t->processor;
  Warn_Unknown(record, e, n, writing ? "mtspr" : "mfspr");
  // Needs both the option and a strict machine; otherwise the options below are still tried.
  if (p->options[PROC_OPT_UNKNOWN_SPR_ERROR] && t->machine && t->machine->strict) {
    interrupt_IllegalInstruction(t, record);
    return UnknownSprMove::kFault;
  }
  // Under this option every such move faults; the state and bit 0x10 only choose which interrupt
  // is raised.
  if (p->options[PROC_OPT_UNKNOWN_SPR_BOOKE]) {
    if (Problem_State(record) && (n & 0x10))
      interrupt_PrivilegedInstruction(t, record);
    else
      interrupt_IllegalInstruction(t, record);
    return UnknownSprMove::kFault;
  }
  if (!p->options[PROC_OPT_UNKNOWN_SPR_BIT10]) return UnknownSprMove::kGoOn;
  // Bit 0x10 of the number marks the privileged half: a problem-state move
  // there is privileged. Below it, a write is ignored where bit 0x08 is
  // set and illegal elsewhere; a read is ignored, except in problem state
  // where it is illegal.
  if (n & 0x10) {
    if (Problem_State(record)) {
      interrupt_PrivilegedInstruction(t, record);
      return UnknownSprMove::kFault;
    }
    // Example: 284 is 0x11C, so bit 0x10 is set, and an mfspr of it outside problem state goes on
    // and puts 0 in RT. For a write, kLeave and kGoOn have the same effect, as micro_mtspr tests
    // only for kFault.
    return writing ? UnknownSprMove::kLeave : UnknownSprMove::kGoOn;
  }
  // Example for writes: 268 is 0x10C with bit 0x08 set, so the move is ignored; 259 is 0x103 with
  // that bit clear, so it is illegal.
  const bool illegal = writing ? !(n & 0x08) : Problem_State(record);
  if (illegal) {
    interrupt_IllegalInstruction(t, record);
    return UnknownSprMove::kFault;
  }
  return UnknownSprMove::kLeave;
}

void Write_RT(IOPDesc* record, int rt, uint64_t value) {
  ThreadState* t = record->thread;
  if (record->renamed) {
    if (!record->gpr_dest.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "GPR", rt);
    record->gpr_dest.value = value;
    Processor_Hooks.cycle_core.gpr_written(&record->gpr_dest, record->gpr_dest.scoreboard);
    // On the renamed path no old value is passed to the trigger.
    Regs_Fire_Write(record, t->GPR[rt].trigger, nullptr, value);
  } else {
    // The trigger fires before the register changes, so the old value has to be captured and
    // passed on first.
    if (t->GPR[rt].trigger) {
      uint64_t old = t->GPR[rt].value;
      Regs_Fire_Write(record, t->GPR[rt].trigger, &old, value);
    }
    t->GPR[rt].value = value;
  }
  REGS_TRACE(GPR, t, "gpr[%d] <- 0x%016llX", rt, U(value));
  if (REGS_ON(ISIG)) {
    // rt comes from a 5-bit field, so the shift stays within 32 bits; rt 3 sets bit 0x8.
    record->isig_dst_mask |= 1u << rt;
    record->isig_logged = 1;
    record->isig_dst_values[rt] = value;
  }
}

}  // namespace

// Returns 1 when the instruction is finished, including when it was ignored, and 0 when an
// interrupt was raised instead. The source register is read, logged and reported to its trigger
// before any privilege check, so this happens even for a move that then faults.
int micro_mtspr(IOPDesc* record) {
  ThreadState* t = record->thread;
  ProcessorState* p = t->processor;
  if (!p || !p->spr_table) return 1;
  int n = SPR_Number_Of_Word(record->word);
  // The register field is five bits wide: the word 0x7C6803A6 shifted right by 21 is 0x3E3, and
  // its low five bits give register 3.
  int rs = static_cast<int>((record->word >> 21) & 31);
  uint64_t value;
  if (record->renamed) {
    if (!(record->src_ready & IOP_SRC_RS)) CycleCore_internal_error(record, "reading to un-read %s-%d\n", "GRS", rs);
    value = record->src_RS;
  } else {
    value = t->GPR[rs].value;
  }
  REGS_TRACE(GPR, t, "gpr[%d] -> 0x%016llX", rs, U(value));
  if (REGS_ON(ISIG)) {
    record->isig_src_mask |= 1u << rs;
    record->isig_logged = 1;
    record->isig_src_values[rs] = value;
  }
  Regs_Fire_Read(record, t->GPR[rs].trigger, value);

  // n is not range-checked here, so SPR_Number_Of_Word has to yield a number below SPR_TABLE_SIZE.
  SPR_Entry* e = &p->spr_table[n];
  // Runs before the privilege checks and for undefined numbers too, so a hook must not assume that
  // the write will take place.
  if (e->mtspr_hook_set && e->mtspr_hook) e->mtspr_hook(t, n, value);
  REGS_TRACE(GPR, t, "mtspr(%d [%s])", n, Name_Or_Unknown(p, n));

  reg_desc_table_entry* d = e->description;
  if (e->defined && (e->write || (d && d->alternative_write_spr))) {
    uint32_t level = d ? d->write_level : REG_LEVEL_NONE;
    // Levels are ordered: one below REG_LEVEL_PRIVILEGED needs hypervisor state, one below
    // REG_LEVEL_PROBLEM only needs to be outside problem state, and one at REG_LEVEL_PROBLEM or
    // above passes both tests. The first check raises its own interrupt; the second has to raise
    // it here.
    if (level < REG_LEVEL_PRIVILEGED && !Thread_Check_Hypervisor_Level(record)) return 0;
    if (level < REG_LEVEL_PROBLEM && Problem_State(record)) {
      interrupt_PrivilegedInstruction(t, record);
      return 0;
    }
    SPR_Write(record, n, value);
    return 1;
  }

  // SPR_Write is not reached on this path, so the renamed destination is completed here, before
  // Unknown_Spr decides whether the move faults.
  if (record->renamed) {
    if (!record->spr_dest.has) CycleCore_internal_error(record, "writing to un-renamed %s-%d\n", "SPR", n);
    record->spr_dest.value = value;
    if (record->spr_pending_writes) record->spr_pending_writes--;
    Processor_Hooks.cycle_core.spr_written(&record->spr_dest, record->spr_dest.scoreboard);
  }
  return Unknown_Spr(record, e, n, true) == UnknownSprMove::kFault ? 0 : 1;
}

// Same return values as micro_mtspr. RT is written only at the end, so a faulting read leaves it
// unchanged.
int micro_mfspr(IOPDesc* record) {
  ThreadState* t = record->thread;
  ProcessorState* p = t->processor;
  if (!p || !p->spr_table) return 1;
  int n = SPR_Number_Of_Word(record->word);
  int rt = static_cast<int>((record->word >> 21) & 31);
  SPR_Entry* e = &p->spr_table[n];
  // Called before the value is read and before the privilege checks, so the hook can act ahead of
  // the read but cannot see its result.
  if (e->mfspr_hook_set && e->mfspr_hook) e->mfspr_hook(t, n);
  REGS_TRACE(GPR, t, "mfspr(%d [%s])", n, Name_Or_Unknown(p, n));

  uint64_t value = 0;
  reg_desc_table_entry* d = e->description;
  if (e->defined && (e->read || (d && d->alternative_read_spr))) {
    uint32_t level = d ? d->read_level : REG_LEVEL_NONE;
    if (level < REG_LEVEL_PRIVILEGED && !Thread_Check_Hypervisor_Level(record)) return 0;
    if (level < REG_LEVEL_PROBLEM && Problem_State(record)) {
      interrupt_PrivilegedInstruction(t, record);
      return 0;
    }
    value = SPR_Read(record, n);
  } else {
    const UnknownSprMove move = Unknown_Spr(record, e, n, false);
    if (move == UnknownSprMove::kFault) return 0;
    // Returning here bypasses Write_RT, so no write trigger fires and no destination is logged.
    if (move == UnknownSprMove::kLeave) return 1;  // RT unchanged
    value = 0;
  }
  Write_RT(record, rt, value);
  return 1;
}
