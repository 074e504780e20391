// The SPU bus interface unit's record and the rules it answers the bus by.
#include "zem/chip/mfc/mfc_biu.h"

#include <cstdio>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

// The arguments are evaluated only while DEBUG_SBI is on, so they must have no side effects that
// the simulation relies on.
#define SBI_DEBUG(...)                                                             \
  do {                                                                             \
    if (DebugFlag_IsOn(DEBUG_SBI)) DEBUG_MESSAGE("SBI", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

constexpr uint64_t kSpeBlock = 0x80000;
constexpr uint64_t kPriv1Block = 0x2000;
// The part of an SPE block, counted from its start, that is sorted as local store; the rest of the
// block counts as registers.
constexpr uint64_t kLocalStorePart = 0x40000;
// Each unit copies this into its own random_state, so the back-off draws of one SPE don't depend
// on how often another SPE has drawn.
constexpr uint32_t kInitialRandom = 314159626u;
// In the order of SbiSlaveQueue: 7 local-store accesses, 1 register access and 8 other commands
// may be held at once.
constexpr int32_t kSlaveCapacity[SBI_SLAVE_QUEUES] = {7, 1, 8};

}  // namespace

uint32_t SPU_BIU_QueueEntries(SPUComplexData* mfc, ConfigObject* config) {
  const int mcm = mfc->chip && mfc->chip->mcm ? mfc->chip->mcm->number : 0;
  // Set before the read, so 16 is the size returned if the read leaves count alone.
  uint32_t count = 16;
  MCM_Config_ReadInt(mcm, config, "mfc/sbi_outstanding_command_queue_entries", &count);
  return count;
}

// Returns null when the allocation fails. The unit relies on zeroed memory: slave_count, on_bus
// and the gate pointers are not set unless a simulation is found below.
SPUBiu* SPU_BIU_new(SPUComplexData* mfc, uint32_t queue_entries) {
  auto* unit = static_cast<SPUBiu*>(Tracked_Calloc(sizeof(SPUBiu), sizeof(SPUBiu), "SPUBiu", __FILE__, __LINE__));
  if (!unit) return nullptr;
  unit->mfc = mfc;
  std::snprintf(unit->name, sizeof unit->name, "SPU_BIU-%d", static_cast<int>(mfc->spe_number));
  SBI_DEBUG("%s: SPU_BIU_new called", unit->name);
  // The windows follow the chip's own decode of its SPE area: the SPE blocks
  // first, then one PRIV1 area per SPE.
  const ZEM_VORN* chip = mfc->chip;
  // For example, with 8 SPEs, SPE 2 has its block 2 * 0x80000 = 0x100000 above the reference base
  // and its PRIV1 area 8 * 0x80000 + 2 * 0x2000 = 0x404000 above it.
  const uint64_t n = static_cast<uint64_t>(mfc->spe_number);
  const uint64_t spes = chip && chip->number_of_spes > 0 ? static_cast<uint64_t>(chip->number_of_spes) : 0;
  const uint64_t block = ZEM_REFERENCE_BASE + n * kSpeBlock;
  const uint64_t priv1 = ZEM_REFERENCE_BASE + spes * kSpeBlock + n * kPriv1Block;
  unit->spe_first = chip ? ZEM_VORN_ChipAddress(chip, block) : block;
  // The last address is inclusive, hence the -1; SPU_BIU_OwnsAddress compares with <=.
  unit->spe_last = unit->spe_first + kSpeBlock - 1;
  unit->priv1_first = chip ? ZEM_VORN_ChipAddress(chip, priv1) : priv1;
  unit->priv1_last = unit->priv1_first + kPriv1Block - 1;
  SBI_DEBUG("%s: Outstanding command queue entries = %d", unit->name, static_cast<int>(queue_entries));
  MFCQueue_Init(&unit->outstanding, static_cast<int>(queue_entries), sizeof(SPUBiuOutstanding), "SPU BIU");
  for (int q = 0; q < SBI_SLAVE_QUEUES; ++q) unit->slave_capacity[q] = kSlaveCapacity[q];
  unit->random_state = kInitialRandom;
  MCM* mcm = chip ? chip->mcm : nullptr;
  // Without an MCM link or a simulation the unit stays a plain record: no issue job, no gates and
  // no registration with the bus.
  if (tsim* sim = mcm && mcm->link ? InstanceLink__GetTsim(mcm->link) : nullptr) {
    char later[40];
    std::snprintf(later, sizeof later, "%s ISSUE", unit->name);
    unit->issue_later = later_new(sim, later);
    unit->order_gate = gate_new(sim, 1);
    unit->ls_read_gate = gate_new(sim, 2);
    // Registered last, so that the bus is handed a unit whose windows, queue and gates are all in
    // place.
    Zem_Hooks.bus.sbi_register(unit, static_cast<uint32_t>(mcm->number));
  }
  return unit;
}

// Accepts null, and also a unit built without a simulation, whose issue job and gates are null.
// The queue is freed before the record because it is embedded in it.
void SPU_BIU_delete(SPUBiu* unit) {
  if (!unit) return;
  if (unit->issue_later) later_delete(unit->issue_later);
  if (unit->order_gate) gate_delete(unit->order_gate);
  if (unit->ls_read_gate) gate_delete(unit->ls_read_gate);
  MFCQueue_Free(&unit->outstanding);
  Tracked_Free(unit, __FILE__, __LINE__);
}

bool SPU_BIU_IsWrite(uint32_t code) { return code >= SBI_BUS_WR_KILL && code <= SBI_BUS_AMO_OP; }

uint32_t SPU_BIU_CommandCode(bool get, uint64_t size, uint64_t block_size) {
  if (get) return SBI_BUS_READ;
  return size == block_size ? SBI_BUS_WR_KILL : SBI_BUS_WR_FLUSH;
}

bool SPU_BIU_OwnsAddress(const SPUBiu* unit, uint64_t address) {
  return (address >= unit->spe_first && address <= unit->spe_last) ||
         (address >= unit->priv1_first && address <= unit->priv1_last);
}

// Codes from 7 up go to the third queue whatever the address. Lower codes are sorted by address:
// the first 0x40000 bytes of the SPE block are local store, and anything else, PRIV1 included, is
// MMIO. The lower bound is tested first because the unsigned subtraction would wrap for an address
// below the block.
int SPU_BIU_SlaveQueue(const SPUBiu* unit, uint32_t code, uint64_t address) {
  if (code >= 7) return SBI_SLAVE_OTHER;
  const bool local_store = address >= unit->spe_first && address - unit->spe_first < kLocalStorePart;
  return local_store ? SBI_SLAVE_LS : SBI_SLAVE_MMIO;
}

// Each ACK must be matched by one SPU_BIU_SlaveDone for the same queue. With the MMIO capacity of
// 1, a second register access gets RESRETRY until the first is given back. Ownership of the
// address is not tested here.
uint32_t SPU_BIU_SnoopAnswer(SPUBiu* unit, uint32_t code, uint64_t address) {
  const int q = SPU_BIU_SlaveQueue(unit, code, address);
  if (unit->slave_count[q] >= unit->slave_capacity[q]) return SBI_RESRETRY;
  unit->slave_count[q] += 1;
  return SBI_ACK;
}

void SPU_BIU_SlaveDone(SPUBiu* unit, int queue) {
  if (queue < 0 || queue >= SBI_SLAVE_QUEUES) return;
  if (unit->slave_count[queue] <= 0) INTERNAL_ERROR(__FILE__, __LINE__, "SBI Slave queue %d underflow", queue);
  unit->slave_count[queue] -= 1;
}

uint64_t SPU_BIU_Backoff(SPUBiu* unit, uint32_t retries, int mode) {
  if (mode <= 9) return 0;
  const ZEM_VORN* chip = unit->mfc ? unit->mfc->chip : nullptr;
  uint32_t range = chip ? static_cast<uint32_t>(chip->delays[ZEM_DELAY_SBI_BUS_RETRY_MAX]) : 32;
  // Retries 2 and 3 double the range, 4 and 5 take it four times, 6 and more eight times. From a
  // maximum of 32, a fifth retry draws from 0 to 127. The masks drop the bits that the
  // multiplication would push out of 32 bits.
  if (retries >= 6)
    range = (range & 0x1FFFFFFFu) * 8;
  else if (retries >= 4)
    range = (range & 0x3FFFFFFFu) * 4;
  else if (retries >= 2)
    range = (range & 0x7FFFFFFFu) * 2;
  // A retry maximum of 0 gives no back-off.
  if (range == 0) return 0;
  // The state advances only when a draw is really made, so modes 9 and below leave the sequence
  // untouched.
  const uint32_t draw = Zem_Hooks.southbridge.next_random(&unit->random_state);
  return (draw >> 12) % range;
}

int SPU_BIU_MachineMode(const SPUBiu* unit) {
  const ZEM_VORN* chip = unit && unit->mfc ? unit->mfc->chip : nullptr;
  return chip && chip->machine ? chip->machine->mode : 0;
}

// The result is at least 1, which lets SPU_BIU_QueueStats divide by it without a test.
uint64_t SPU_BIU_CycleTicks(const SPUBiu* unit) {
  const ZEM_VORN* chip = unit && unit->mfc ? unit->mfc->chip : nullptr;
  return chip && chip->mfc_domain && chip->mfc_domain->scale ? chip->mfc_domain->scale : 1;
}

// The settings count MFC cycles: a setting of 5 with a scale of 8 gives 40 ticks. An unknown
// setting or a missing chip gives no delay.
uint64_t SPU_BIU_DelayTicks(const SPUBiu* unit, int setting) {
  const ZEM_VORN* chip = unit && unit->mfc ? unit->mfc->chip : nullptr;
  if (!chip || setting < 0 || setting >= ZEM_DELAY_COUNT) return 0;
  return chip->delays[setting] * SPU_BIU_CycleTicks(unit);
}

int SPU_BIU_enqueue(SPUBiu* unit, MFC_DMAQEntry* entry, uint64_t ra, uint32_t length, uint32_t lsa, bool get) {
  // A missing machine reads as mode 0 and so falls under the same refusal as the lower modes.
  if (!unit || !unit->on_bus || SPU_BIU_MachineMode(unit) <= 6) return 0;
  return Zem_Hooks.bus.sbi_enqueue(unit, entry, ra, length, lsa, get ? 1 : 0);
}

void SPU_BIU_QueueStats(SPUBiu* unit) {
  SPUComplexData* mfc = unit->mfc;
  const uint64_t period = SPU_BIU_CycleTicks(unit);
  if (!mfc) return;
  MFC_SetStat(mfc, MFC_STAT_BIUQ_NOT_EMPTY, unit->outstanding.push_interval / period);
  MFC_SetStat(mfc, MFC_STAT_BIUQ_FULL, unit->outstanding.full_time / period);
}

// The entry is taken out of the queue and handed to be freed, so the caller must not use
// `outstanding` afterwards. The statistics follow the removal so that they take it in.
void SPU_BIU_dequeue(SPUBiu* unit, SPUBiuOutstanding* outstanding) {
  MFCQueue_FreeEntry(&unit->outstanding, MFCQueue_DeleteEntry(&unit->outstanding, &outstanding->header));
  SPU_BIU_QueueStats(unit);
}

namespace {

uint32_t LsMaskOf(const SPUBiu* unit) {
  const APU_t* spu = unit->mfc ? unit->mfc->spu : nullptr;
  // Masking lslr with SPU_LS_BYTES - 1 keeps each index inside the ls array whatever the limit
  // register holds.
  return spu ? (spu->lslr & (SPU_LS_BYTES - 1)) : SPU_LS_BYTES - 1;
}

}  // namespace

// The wrap is per byte: with a mask of 0x3FFFF, 4 bytes from 0x3FFFE come from 0x3FFFE, 0x3FFFF, 0
// and 1. Without an SPU the buffer is filled with zeros, so the caller gets defined data.
void SPU_BIU_ReadLS(const SPUBiu* unit, uint32_t lsa, uint8_t* out, uint32_t length) {
  const APU_t* spu = unit->mfc ? unit->mfc->spu : nullptr;
  const uint32_t mask = LsMaskOf(unit);
  for (uint32_t k = 0; k < length; ++k) out[k] = spu ? spu->ls[(lsa + k) & mask] : 0;
}

void SPU_BIU_WriteLS(SPUBiu* unit, uint32_t lsa, const uint8_t* in, uint32_t length) {
  APU_t* spu = unit->mfc ? unit->mfc->spu : nullptr;
  if (!spu) return;
  const uint32_t mask = LsMaskOf(unit);
  for (uint32_t k = 0; k < length; ++k) spu->ls[(lsa + k) & mask] = in[k];
}

void SPU_BIU_PostLsRequest(SPUBiu* unit, SbiLsRequest request) {
  if (APU_t* spu = unit->mfc ? unit->mfc->spu : nullptr) Zem_Hooks.spu.sbi_request(spu, request);
}
