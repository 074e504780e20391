// The Q7RN unit: DCR slots and window registers.
#include "common/ardun/q7rn.h"

#include <string>
#include <vector>

#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// The flag is tested before the arguments are evaluated, so a trace that is switched off costs one
// check. The do/while wrapper makes the macro a single statement that can stand as the body of an
// unbraced if.
#define Q7RN_DEBUG(...)                                                                        \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_Q7RN)) DEBUG_MESSAGE("Q7RN", nullptr, nullptr, __VA_ARGS__);      \
  } while (0)

constexpr uint32_t R = Q7RN_READ;
constexpr uint32_t W = Q7RN_WRITE;
constexpr uint32_t RW = Q7RN_READ | Q7RN_WRITE;

struct DcrRow {
  uint32_t index;
  const char* name;
  uint32_t access;
};
// Slot indices have gaps (3 to 5, 10 to 13, and 21), so a row's position is not its index and
// lookups must compare the index field. A slot missing here is not registered on the bus, and the
// DCR callbacks treat its number as a fatal error.
constexpr DcrRow kDcrs[] = {
    {0, "Q7RN_MSIC_BA_High_Reg", RW},
    {1, "Q7RN_MSIC_BA_Low_Reg", RW},
    {2, "Q7RN_MSIC_MV_Reg", RW},
    {6, "Q7RN_Out_Mem_Base_High_Reg", RW},
    {7, "Q7RN_Out_Mem_Base_Low_Reg", RW},
    {8, "Q7RN_Out_Mem_Mask_High_Reg", RW},
    {9, "Q7RN_Out_Mem_Mask_Low_Reg", RW},
    {14, "Q7RN_Mailbox_0_Base_High_Reg", RW},
    {15, "Q7RN_Mailbox_0_Base_Low_Reg", RW},
    {16, "Q7RN_Mailbox_0_Mask_High_Reg", RW},
    {17, "Q7RN_Mailbox_0_Mask_Low_Reg", RW},
    {18, "Q7RN_Regspace_Base_High_Reg", RW},
    {19, "Q7RN_Regspace_Base_Low_Reg", RW},
    {20, "Q7RN_Regspace_Mask_Reg", RW},
    {22, "Q7RN_GPL5_Cfg_Reg", RW},
    {23, "Q7RN_Error_Status_Reg", RW},
    {24, "Q7RN_Slave_Error_Addr_High_Reg", R},
    {25, "Q7RN_Slave_Error_Addr_Low_Reg", R},
    {26, "Q7RN_Slave_Error_Attrib_Reg", R},
    {27, "Q7RN_DCR_Debug_Reg", R},
    {28, "Q7RN_TDC_Master_ID_Reg", RW},
    {29, "Q7RN_Master_Error_Addr_High_Reg", R},
    {30, "Q7RN_Master_Error_Addr_Low_Reg", R},
    {31, "Q7RN_Master_Error_Attrib_Reg", R},
};

// Runs of consecutive 4-byte registers from a first offset.
struct Run {
  uint64_t first;
  uint32_t access;
  std::vector<std::string> names;
};

std::vector<std::string> Numbered(const std::string& stem, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// The order of the runs fixes each register's id, which is also its place in Q7RN::regs. The total
// must equal Q7RN_MMIO_REGS, because Lookup walks that many entries without asking for the list's
// size: 53 names before fir_b_run, 50 in it and 3 after it make 106.
std::vector<Q7RN_MMIO_Entry> BuildList() {
  // This run starts at 0x820 and its 50 names take 0xC8 bytes, so it ends exactly at 0x8E8, where
  // the next run begins. Adding or dropping a name shifts the offsets of those after it in the
  // run.
  std::vector<std::string> fir_b_run = {"INTRPT_EN_B", "MCHK_EN_B", "INT0_INFO", "INT1_INFO", "INT2_INFO",
                                        "INT3_INFO"};
  auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(fir_b_run, Numbered("IOID_", 8));
  append(fir_b_run, {"CIF_CONFIG", "SGB_CFG", "DCR_reg"});
  for (const char* trace : {"TRC0_", "TRC1_"}) {
    const std::string t = trace;
    fir_b_run.push_back(t + "CONFIG");
    append(fir_b_run, Numbered(t + "DMASK_", 5));
    append(fir_b_run, Numbered(t + "CMASK_", 5));
    append(fir_b_run, Numbered(t + "COMP_", 5));
  }
  fir_b_run.push_back("TRC_CMD");
  const std::vector<Run> runs = {
      {0x000, RW, {"TX_TRAIN_CTL", "RX_TRAIN_CTL", "RRAC_REG_CTL", "RRAC_REG_DATA", "BED_TRACE", "BED_CTL"}},
      {0x040, RW, {"IF0_CTL0", "IF0_PDAT", "IF0_ERR", "IF0_TRC0"}},
      {0x080, R, {"DCR_CAP0", "DCR_CAP1", "CMD_CAP0", "CMD_CAP1", "INT_CAP", "CIF_STATE0", "CIF_STATE1"}},
      {0x09C, RW, {"CMD_CRED"}},
      {0x0C0,
       RW,
       {"FLOW_CTL", "RD_ERR_ST0", "RD_ERR_ST1", "WR_ERR_ST0", "WR_ERR_ST1", "DBG_CTR", "DBG_HALT", "DBG_CTL",
        "RD_ADDR"}},
      {0x0E4, R, {"RD_DATA_H", "RD_DATA_L"}},
      {0x0EC, RW, {"TRC_CTL", "GBIF_ERR_ST"}},
      {0x100, RW, {"SGB_FAIL0"}},
      {0x104, R, {"SGB_FAIL1", "SGB_FAIL2", "SGB_STATUS"}},
      {0x110, RW, {"SGB_TRC_CTL", "SGB_SPARE", "SGB_ARY_CTL"}},
      {0x11C, R, {"SGB_ARY_DATA"}},
      {0x400, RW, {"IF0_CTL1", "IF0_THRA", "IF0_THRB", "IF0_RCNT", "IF0_CCNT", "IF0_TRC1"}},
      {0x800, R, {"FIR_A"}},
      {0x804, W, {"FIR_A_RESET", "FIR_A_SET"}},
      {0x80C, RW, {"INTRPT_EN_A", "MCHK_EN_A"}},
      {0x814, R, {"FIR_B"}},
      {0x818, W, {"FIR_B_RESET", "FIR_B_SET"}},
      {0x820, RW, fir_b_run},
      {0x8E8, R, {"TRC_DATA", "TRC0_PTRS", "TRC1_PTRS"}},
  };
  // The names live as long as the program: the list is built once.
  static std::vector<std::string> names;
  // All names are stored before the first c_str() is taken. Growing the vector moves its strings,
  // and a short string may keep its characters inside the object, so a pointer taken earlier could
  // dangle.
  for (const Run& run : runs) append(names, run.names);
  std::vector<Q7RN_MMIO_Entry> list;
  size_t n = 0;
  for (const Run& run : runs)
    for (size_t i = 0; i < run.names.size(); ++i)
      list.push_back({run.first + 4 * i, run.access, names[n++].c_str()});
  return list;
}

// The offset must be a register's first byte: 0x800 finds FIR_A, while 0x802 finds nothing. A
// register that lacks the wanted right is passed over like a missing one, so a read at the
// write-only 0x804 gives null.
const Q7RN_MMIO_Entry* Lookup(const Q7RN* q7rn, uint64_t offset, uint32_t right) {
  for (int id = 0; id < Q7RN_MMIO_REGS; ++id) {
    const Q7RN_MMIO_Entry& e = q7rn->list[id];
    if (e.offset == offset && (e.access & right)) return &e;
  }
  return nullptr;
}

// The slot index of a DCR number, when it names a registered slot.
const char* SlotName(const Q7RN* q7rn, uint32_t number, uint32_t* index) {
  *index = number - q7rn->dcr_base;
  // The subtraction is unsigned, so a number below the base wraps to a large value and fails the
  // same test as one past the last slot. With base 0x40, number 0x56 gives slot 22 and 0x3F gives
  // 0xFFFFFFFF. The index is stored even on failure because the callers print it.
  return *index < Q7RN_DCR_SLOTS ? Q7RN_DcrName(*index) : nullptr;
}

}  // namespace

MMAPIentry_s ARDUN_q7rn_MMAPI = {7, Q7RN__Init, Q7RN__Quit, Q7RN__Read, Q7RN__Write, nullptr, nullptr, nullptr};

// Units share this list, which is built on the first call. Callers must not free it.
const Q7RN_MMIO_Entry* Q7RN_RegisterList() {
  static const std::vector<Q7RN_MMIO_Entry> list = BuildList();
  return list.data();
}

const char* Q7RN_DcrName(uint32_t index) {
  for (const DcrRow& row : kDcrs)
    if (row.index == index) return row.name;
  return nullptr;
}

// The new unit can decode DCR numbers at the default base, but its list is still null. Q7RN__Init
// sets it, and that must happen before a window access reaches Lookup.
Q7RN* Q7RN_New() {
  auto* q7rn = static_cast<Q7RN*>(Tracked_Calloc(sizeof(Q7RN), sizeof(Q7RN), "Q7RN", __FILE__, __LINE__));
  if (q7rn == nullptr) return nullptr;
  for (uint32_t i = 0; i < Q7RN_DCR_SLOTS; ++i) q7rn->dcr[i].index = i;
  // These two slots start out nonzero; the zeroed allocation covers the other slot values and the
  // window registers.
  q7rn->dcr[22].value = 0x20580000;
  q7rn->dcr[28].value = 0x01000000;
  q7rn->interrupt = IntHandler__New("Q7RN Int");
  q7rn->machine_check = IntHandler__New("Q7RN Machine Check Int");
  q7rn->critical = IntHandler__New("Q7RN Critical Int");
  q7rn->mailbox = IntHandler__New("Q7RN Mailbox Int");
  q7rn->non_critical = IntHandler__New("Q7RN Non-Critical Int");
  q7rn->dcr_base = Q7RN_DCR_BASE;
  return q7rn;
}

void Q7RN_Free(Q7RN* q7rn) {
  if (q7rn == nullptr) return;
  // The interrupt lines go before the record because their pointers are read out of it.
  for (IntHandler* line : {q7rn->interrupt, q7rn->machine_check, q7rn->critical, q7rn->mailbox, q7rn->non_critical})
    IntHandler__Free(line);
  Tracked_Free(q7rn, __FILE__, __LINE__);
}

void* Q7RN__Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "q7rn_INIT_MMAPI_FUNCTION: Initialization routine called");
  Q7RN* q7rn = Q7RN_New();
  if (q7rn == nullptr) return nullptr;
  q7rn->start = start;
  q7rn->end = end;
  // The end address is inclusive, so a 3 KiB window has a difference of 3071. Another size draws a
  // warning, but the unit is still created with the bounds it was given.
  if (end - start != 3071) WARNING(2, "Q7RN__Init: MMIO Address Space does not conform to Ardun Specs (3K)");
  q7rn->list = Q7RN_RegisterList();
  Q7RN_DEBUG("Q7RN_INIT from 0x%016llX to 0x%016llX", static_cast<ull>(start), static_cast<ull>(end));
  return q7rn;
}

void Q7RN__Quit(void* private_data) {
  Q7RN_DEBUG("Q7RN_QUIT");
  Q7RN_Free(static_cast<Q7RN*>(private_data));
}

int Q7RN__Read(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value, int, int timed) {
  auto* q7rn = static_cast<Q7RN*>(private_data);
  if (q7rn == nullptr) return 0;
  const uint64_t offset = address - q7rn->start;
  // An address below the start wraps to a huge offset, so one comparison covers both ends of the
  // window. In a 3 KiB window 0xBFF is the last offset let through.
  if (offset > q7rn->end - q7rn->start)
    FATAL_ERROR(__FILE__, __LINE__, "Q7RN__Read: Invalid memory offset = 0x%016llX", static_cast<ull>(offset));
  if (timed) ROM_TimedDelay(access, Q7RN_READ_DELAY_CYCLES);
  return Q7RN_Read_MMIO_Reg(access, q7rn, offset, value);
}

int Q7RN__Write(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value, int, int timed) {
  auto* q7rn = static_cast<Q7RN*>(private_data);
  if (q7rn == nullptr) return 0;
  const uint64_t offset = address - q7rn->start;
  // This is the limit of Q7RN__Read, written with an exclusive end.
  if (!(offset < q7rn->end + 1 - q7rn->start))
    FATAL_ERROR(__FILE__, __LINE__, "Q7RN__Write: Invalid memory offset = 0x%016llX", static_cast<ull>(offset));
  if (timed) ROM_TimedDelay(access, Q7RN_WRITE_DELAY_CYCLES);
  uint64_t old = 0;
  if (!Q7RN_Write_MMIO_Reg(access, q7rn, offset, value, &old)) return 0;
  Q7RN_DEBUG("Q7RN__Write: MMIO Reg at offset 0x%016llX changed from 0x%016llX to 0x%016llX",
             static_cast<ull>(offset), static_cast<ull>(old), static_cast<ull>(value));
  return 1;
}

int Q7RN_Read_MMIO_Reg(MemMapAccess* access, Q7RN* q7rn, uint64_t offset, uint64_t* value) {
  // The entry's distance from the start of the list is the register's id. Offset 0x044, the second
  // name of the second run, is entry 7 and reads regs[7]. When the lookup fails, the caller's
  // value is left untouched.
  const Q7RN_MMIO_Entry* e = Lookup(q7rn, offset, Q7RN_READ);
  if (e == nullptr) {
    WARNING(2, "Q7RN_Read_MMIO_Reg: bad access at offset=0x%016llX", static_cast<ull>(offset));
    if (access) access->status = 1;
    return 0;
  }
  *value = q7rn->regs[e - q7rn->list];
  return 1;
}

int Q7RN_Write_MMIO_Reg(MemMapAccess* access, Q7RN* q7rn, uint64_t offset, uint64_t value, uint64_t* old) {
  const Q7RN_MMIO_Entry* e = Lookup(q7rn, offset, Q7RN_WRITE);
  if (e == nullptr) {
    WARNING(2, "Q7RN_Write_MMIO_Reg: bad access at offset=0x%016llX", static_cast<ull>(offset));
    if (access) access->status = 1;
    return 0;
  }
  // Window registers are 32 bits wide, so the upper half of the value is dropped: writing
  // 0x100000005 stores 5, and a later read returns it zero-extended.
  uint32_t& reg = q7rn->regs[e - q7rn->list];
  *old = reg;
  reg = static_cast<uint32_t>(value);
  return 1;
}

void Q7RN_Register_DCRs(Q7RN* q7rn, DCR_Bus* bus, uint32_t base) {
  if (q7rn == nullptr) return;
  // The base is stored before the slots are registered, because the callbacks subtract it from the
  // number they receive. The bus gets the unit itself as context, so the unit must outlive its
  // registrations.
  q7rn->dcr_base = base;
  for (const DcrRow& row : kDcrs)
    DCR_Bus__Register(bus, base + row.index, row.access, row.name, Q7RN__DCR_Get, Q7RN__DCR_Put, q7rn);
}

int Q7RN__DCR_Put(void*, void* context, uint32_t number, uint64_t value, uint32_t rights, const char* name) {
  auto* q7rn = static_cast<Q7RN*>(context);
  uint32_t index = 0;
  if (q7rn == nullptr || SlotName(q7rn, number, &index) == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "Q7RN__DCR_Put: Unsupported DCR index %d (%d)", static_cast<int>(index),
                static_cast<int>(number));
    return 0;
  }
  // A write without the right is dropped yet still answered with 1; the 0 result is kept for
  // numbers that name no slot. The rights tested are those passed in, not the ones in kDcrs.
  if (!(rights & Q7RN_WRITE)) {
    Q7RN_DEBUG("Q7RN__DCR_Put: No write permission for %s", name);
    return 1;
  }
  const uint64_t old = q7rn->dcr[index].value;
  q7rn->dcr[index].value = value;
  Q7RN_DEBUG("Q7RN__DCR_Put: %s changed from 0x%016llX to 0x%016llX", name, static_cast<ull>(old),
             static_cast<ull>(value));
  return 1;
}

int Q7RN__DCR_Get(void*, void* context, uint32_t number, uint64_t* value, uint32_t rights, const char* name) {
  auto* q7rn = static_cast<Q7RN*>(context);
  uint32_t index = 0;
  if (q7rn == nullptr || SlotName(q7rn, number, &index) == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "Q7RN__DCR_Get: Unsupported DCR index %d (%d)", static_cast<int>(index),
                static_cast<int>(number));
    return 0;
  }
  // A read without the right also counts as handled: it yields 0 and leaves the slot's value
  // hidden.
  if (!(rights & Q7RN_READ)) {
    *value = 0;
    Q7RN_DEBUG("Q7RN__DCR_Get: No read permission for %s, returning 0x%016llX", name, 0ull);
    return 1;
  }
  *value = q7rn->dcr[index].value;
  Q7RN_DEBUG("Q7RN__DCR_Get: %s got 0x%016llX", name, static_cast<ull>(*value));
  return 1;
}

void Q7RN_ConnectProcessor(Q7RN* q7rn, void* processor) {
  if (q7rn == nullptr) return;
  q7rn->processor = processor;
  // Of the unit's five lines, this connects the first one alone to the processor.
  IntHandler__Init(q7rn->interrupt, Q7RN_IntToProcessor, processor);
}

int Q7RN_IntToProcessor(void* processor, int operation, int16_t source) {
  return Processor_Interrupt_Handler(processor, operation, source);
}
