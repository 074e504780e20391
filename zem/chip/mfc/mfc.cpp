// The MFC's set-up, its name, the MFC side of the SPU channels, run control
// and the local-store window.
#include "zem/chip/mfc/mfc.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/translation/tlb.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/mfc/mfc_translate.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_config_defaults.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

// The +6 skips the "DEBUG_" prefix of the stringized flag, so DEBUG_FUNC_MFC prints as "FUNC_MFC".
// The flag must therefore be passed by its full DEBUG_ name. The other arguments are evaluated
// only while the flag is on, so they must have no side effects the code relies on.
#define MFC_DEBUG(flag, ...)                                                         \
  do {                                                                               \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// The interrupt unit number of each SPE.
constexpr uint32_t kUnitNumber[8] = {4, 7, 3, 8, 2, 9, 1, 10};

// One 16-bit field per interrupt class, class 0 at the top, as MFC_PostInterrupt unpacks it. Each
// of the first three fields is 0x000E: low byte 0x0E, high byte 0.
constexpr uint64_t kInitialRoute = 0x000E000E000E0000ull;

// A depth of 0 counts as 1, which keeps the modulo in InboxPush and MFC_InMboxSlot from dividing
// by zero.
uint32_t InboxDepth(const APU_t* spu) { return spu->inbox_depth ? spu->inbox_depth : 1; }

// Appends to the inbound mailbox ring, whose entry count lives in the channel's count. When the
// ring is full the newest entry is overwritten and the count stays. With depth 4 and head 3, a
// push at count 2 goes to slot (3 + 2) % 4 = 1; a push at count 4 uses position 3 and so slot 2.
void InboxPush(APU_t* spu, uint32_t value) {
  const uint32_t depth = InboxDepth(spu);
  uint32_t count = MFC_InMboxCount(spu);
  const uint32_t position = count < depth ? count : depth - 1;
  const uint32_t slot = (spu->inbox_head + position) % depth;
  if (spu->inbox_queue) spu->inbox_queue[slot * 4] = value;
  if (count < depth) ++count;
  spu->channel[MFC_CH_RD_IN_MBOX].count = static_cast<int32_t>(count);
  MFC_DEBUG(DEBUG_MFC_MAILBOX, "%s: Write pu->spu mailbox[%d] = 0x%08X", MFC_PrintName(spu->mfc),
            static_cast<int>(position), value);
}

}  // namespace

// Falls back to 0x20000 when there is no machine or it has no chip version setting.
uint32_t MFC_ChipVersion(const SPUComplexData* mfc) {
  const GenericMachine* m = mfc && mfc->chip ? mfc->chip->machine : nullptr;
  return m && m->chip_version ? m->chip_version->value : 0x20000;
}

// The result points to one static buffer that the next call overwrites, so two names can't appear
// in one message and a caller must not hold the pointer across another call. The MCM name is put
// in front only on machines with more than one MCM. Both names are cut to 16 characters, so the
// longest result fits the 40 bytes.
const char* MFC_PrintName(const SPUComplexData* mfc) {
  static char buffer[40];
  if (!mfc) return "";
  const ZEM_VORN* chip = mfc->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  if (m && m->mcm_count > 1) {
    const char* mcm = chip->mcm && chip->mcm->name ? chip->mcm->name : "<null>";
    std::snprintf(buffer, sizeof buffer, "%.16s %.16s", mcm, mfc->name);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.16s", mfc->name);
  }
  return buffer;
}

namespace {

// The MFC's TLB with the geometry of "mfc/TLB_entries" and its neighbours;
// none when the configuration names no power-of-two geometry.
TLB_Struct* NewTlb(SPUComplexData* mfc, ConfigObject* config) {
  const int mcm = mfc->chip && mfc->chip->mcm ? mfc->chip->mcm->number : 0;
  TLB_Settings settings{};
  if (!config || !MCM_Config_ReadInt(mcm, config, "mfc/TLB_entries", &settings.entries) ||
      !MCM_Config_ReadInt(mcm, config, "mfc/TLB_associativity", &settings.associativity))
    return nullptr;
  // Clearing the lowest set bit leaves zero only for a power of two: 256 & 255 is 0, while 96 & 95
  // is 64 and is rejected. Zero needs its own test, as it would pass otherwise.
  const auto power_of_two = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!power_of_two(settings.entries) || !power_of_two(settings.associativity)) return nullptr;
  settings.replacement_policy = TLB_LRU;
  // Only "RANDOM", in upper or lower case, changes the policy; a missing or different value leaves
  // LRU.
  if (const char* policy = MCM_Config_Query(mcm, config, "mfc/TLB_repl_policy"))
    if (!strcasecmp(policy, "RANDOM")) settings.replacement_policy = TLB_RANDOM;
  int32_t clears = 0;
  if (MCM_Config_ReadBool(mcm, config, "mfc/TLB_tlbie_clears_class", &clears)) settings.tlbie_clears_class = clears;
  const char letter = static_cast<char>('0' + (mfc->spe_number & 7));
  return TLB_Init(&settings, mfc, letter, TLB_KIND_MFC);
}

}  // namespace

// Returns the block size if it is a power of two from 16 to 4096, and 0 as the sign of a bad one,
// which Func_MFC_Init turns into a fatal error. Without a machine it is 128. A configured 96 or
// 8192 gives 0.
uint64_t MFC_CoherenceBlock(const SPUComplexData* mfc) {
  const GenericMachine* m = mfc && mfc->chip ? mfc->chip->machine : nullptr;
  const uint64_t block = m ? static_cast<uint64_t>(m->coherence_block_size) : 128;
  return block >= 16 && block <= 4096 && (block & (block - 1)) == 0 ? block : 0;
}

void Func_MFC_Init(SPUComplexData* mfc, ConfigObject* config) {
  MFC_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_Init called", MFC_PrintName(mfc));
  MFC_Registers& r = mfc->regs;
  // Clears every register first, so the non-zero starting values have to be set after this line.
  r = MFC_Registers{};
  r.key_protection = 2;
  r.int_route = kInitialRoute;
  const int n = mfc->spe_number;
  r.int_source = n >= 0 && n < 8 ? kUnitNumber[n] : 0;
  r.mfc_vr = ZEM_ChipVersionMFCValue1(mfc->chip);
  r.spu_vr = ZEM_ChipVersionMFCValue2(mfc->chip);
  MFC_ResetCmdParams(&mfc->dmaq.proxy_params, true);
  MFC_ResetCmdParams(&mfc->dmaq.spu_params, true);
  Func_DMA_Init(mfc, config);
  // The block size belongs to the machine, not to one SPE, so only SPE 0 reports a bad one and the
  // message isn't repeated for each SPE.
  if (mfc->spe_number == 0 && MFC_CoherenceBlock(mfc) == 0) {
    const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
    FATAL_ERROR(__FILE__, __LINE__, "%s: coherence_block_size %llu is not a power of two from 16 to 4096",
                MFC_PrintName(mfc), static_cast<unsigned long long>(m ? m->coherence_block_size : 0));
  }
  DMAQ_NewJob(mfc);
  MFC_StatsInit(mfc);
  mfc->sbi_queue_entries = SPU_BIU_QueueEntries(mfc, config);
  // An existing TLB is kept, so a repeated call doesn't leak it. Func_MFC_Quit clears the pointer,
  // after which a new one can be made here.
  if (!mfc->tlb) mfc->tlb = NewTlb(mfc, config);
}

namespace {

void ClientLostReservation(MemoryClient*, void* argument) {
  MFC_ReservationLost(static_cast<SPUComplexData*>(argument));
}

}  // namespace

// Gives the MFC its memory client, through which it learns that a reservation was lost. The test
// of dmaq.client makes a second call do nothing. If the chip has no processor or no threads, the
// client is created with a null thread.
void Func_MFC_Fix(SPUComplexData* mfc) {
  MFC_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_Fix called", MFC_PrintName(mfc));
  MCM* mcm = mfc->chip ? mfc->chip->mcm : nullptr;
  if (!mcm || mfc->dmaq.client) return;
  ProcessorState* p = IIC_ChipProcessor(mfc->chip);
  void* thread = p && p->thread_count > 0 ? static_cast<void*>(&p->threads[0]) : nullptr;
  MemoryClient* client = MemoryClientCreate(thread, mcm, MFC_PrintName(mfc), 0);
  if (!client) return;
  client->revoke = ClientLostReservation;
  client->revoke_argument = mfc;
  mfc->dmaq.client = client;
}

// Counts the loss, raises the event and wakes the SPU. The wait bit is cleared even if the event
// is masked; the mask only decides whether the event status channel gets a count.
void MFC_ReservationLost(SPUComplexData* mfc) {
  MFC_DEBUG(DEBUG_FUNC_DMA_ATOMIC, "%s: Lock-line reservation lost", MFC_PrintName(mfc));
  if (mfc) mfc->revocations += 1;
  GenerateEvent(mfc, SPU_EVENT_RESERVATION_LOST);
  if (mfc && mfc->spu) SPU_ClearWaitBit(mfc->spu);
}

// Passes the address to the client of each MFC on this MCM's chip, skipping SPEs that have none.
// MFC_FillHooks installs it as the processor's way to reach these reservations.
void MFC_RevokeReservations(MCM* mcm, uint64_t real_address) {
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  if (!chip || !chip->spes) return;
  for (int n = 0; n < ZEM_VORN_SPE_Count(chip); ++n)
    if (SPUComplexData* mfc = chip->spes[n].mfc) Reservation_Revoke(mfc->dmaq.client, real_address);
}

// Takes down what Func_MFC_Init and Func_MFC_Fix set up. The pointers are cleared because both of
// those functions test them before creating the TLB and the client again.
void Func_MFC_Quit(SPUComplexData* mfc) {
  DMAQ_DeleteJob(mfc);
  MFC_DeleteDecrementerJob(mfc);
  Func_DMA_Quit(mfc);
  SPU_BIU_delete(mfc->biu);
  mfc->biu = nullptr;
  if (mfc->tlb) TLB_Free(mfc->tlb);
  mfc->tlb = nullptr;
  if (mfc->dmaq.client) MemoryClientDelete(mfc->chip ? mfc->chip->mcm : nullptr, mfc->dmaq.client);
  mfc->dmaq.client = nullptr;
}

// Pending events pile up in event_status whatever the mask. The channel count rises only from 0 to
// 1, when any pending event, old or new, is unmasked. With status 0x10, event 0x01 and mask 0x10
// the status becomes 0x11 and the count 1, although the new event itself is masked. Waking the SPU
// is left to the caller.
void APU_OrEvent(APU_t* spu, uint32_t event, uint32_t mask) {
  const uint32_t old = spu->event_status;
  spu->event_status |= event;
  MFC_DEBUG(DEBUG_SPU_EVENTS, "%s: OR in new event : Event:0x%08X OldStatus:0x%08X New:0x%08X Mask:0x%08X",
            MFC_PrintName(spu->mfc), event, old, spu->event_status, mask);
  if ((spu->event_status & mask) != 0 && spu->channel[MFC_CH_RD_EVENT_STAT].count == 0) {
    spu->channel[MFC_CH_RD_EVENT_STAT].count = 1;
    const char* name = MFC_PrintName(spu->mfc);
    MFC_DEBUG(DEBUG_SPU_EVENTS, "%s: _________________________________________________", name);
    MFC_DEBUG(DEBUG_SPU_EVENTS, "%s: APU_OrEvent BUMPING EVENT STATUS CHANNEL COUNTER", name);
    MFC_DEBUG(DEBUG_SPU_EVENTS, "%s:   MASK   : 0x%08X", name, mask);
    MFC_DEBUG(DEBUG_SPU_EVENTS, "%s:   BUFFER : 0x%08X", name, spu->event_status);
    MFC_DEBUG(DEBUG_SPU_EVENTS, "%s:   EVENT  : 0x%08X", name, event);
    MFC_DEBUG(DEBUG_SPU_EVENTS, "%s: _________________________________________________", name);
  }
}

void GenerateEvent(SPUComplexData* mfc, uint32_t event) {
  if (!mfc || !mfc->spu) return;
  const uint32_t mask = mfc->regs.event_mask;
  MFC_DEBUG(DEBUG_SPU_EVENTS, "%s: GenerateEvent Mask=0x%08X Event=0x%08X (%s)", MFC_PrintName(mfc), mask, event,
            (mask & event) ? "Unmasked" : "Masked!!");
  APU_OrEvent(mfc->spu, event, mask);
}

uint32_t MFC_InMboxCount(const APU_t* spu) {
  const int32_t count = spu->channel[MFC_CH_RD_IN_MBOX].count;
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Position 0 is the entry at the head. The position wraps at the depth but isn't compared with the
// count, so the caller must stay below MFC_InMboxCount to get a live entry.
uint32_t MFC_InMboxSlot(const APU_t* spu, uint32_t position) {
  const uint32_t depth = InboxDepth(spu);
  return spu->inbox_queue ? spu->inbox_queue[((spu->inbox_head + position) % depth) * 4] : 0;
}

// Packs the mailboxes into one word. For the two outbound ones a channel count of 0 means an
// unread value, which sets bit 0 or bit 16. Bits 8 and up give the free inbound entries out of 4.
// One inbound entry, an unread outbound value and an empty interrupt mailbox give 0x301.
uint32_t MFC_MailboxStatus(const APU_t* spu) {
  uint32_t status = 0;
  if (spu->channel[MFC_CH_WR_OUT_MBOX].count == 0) status |= 1;
  status |= ((4 - MFC_InMboxCount(spu) % 5) & 0xFF) << 8;
  if (spu->channel[MFC_CH_WR_OUT_INTR_MBOX].count == 0) status |= 1u << 16;
  MFC_DEBUG(DEBUG_MFC_MAILBOX, "%s: mailbox status 0x%08X", MFC_PrintName(spu->mfc), status);
  return status;
}

// The MFC's side of a channel: it stores the data the SPU will read, or adds to the count of what
// the SPU may do, then raises the matching event and clears the wait bit. A null MFC or SPU, or a
// channel out of range, is ignored without a message.
void MFC_WriteChannel(SPUComplexData* mfc, int channel, uint32_t value) {
  APU_t* spu = mfc ? mfc->spu : nullptr;
  if (!spu || channel < 0 || channel >= SPU_CHANNEL_RECORDS) return;
  SPU_ChannelRec& rec = spu->channel[channel];
  MFC_DEBUG(DEBUG_FUNC_MFC, "%s: MFC_WriteChannel: Write to channel %d count %d value 0x%X", MFC_PrintName(mfc),
            channel, rec.count, value);
  // In the cycle-level modes the channel update takes the chip's delay.
  const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
  // The delay needs a running simulation job and is scaled by the MFC's time domain, or by 1 if it
  // has none. The switch below reads the count and data after it, while the message above shows
  // the count from before.
  if (m && m->mode > 9 && tsim_current_job()) {
    const time_domain* d = mfc->chip->mfc_domain;
    current_delay_ticks(mfc->chip->delays[ZEM_DELAY_CHANNEL_UPDATE] * (d && d->scale ? d->scale : 1));
  }
  switch (channel) {
    case MFC_CH_RD_EVENT_STAT:
      APU_OrEvent(spu, value, mfc->regs.event_mask);
      break;
    case MFC_CH_MFC_LSA:
      // Keeps an 18-bit local store address: 0x40010 is stored as 0x00010.
      guest::st32(rec.data, value & 0x3FFFFu);
      rec.count += 1;
      break;
    case MFC_CH_RD_SIG_NOTIFY1:
    case MFC_CH_RD_SIG_NOTIFY2: {
      const uint32_t or_mode = channel == MFC_CH_RD_SIG_NOTIFY1 ? 1u : 2u;
      uint32_t stored = value;
      // In OR mode a new signal joins the stored bits, otherwise it replaces them: 0x4 written
      // over 0x1 gives 0x5 or 0x4.
      if (mfc->regs.spu_cfg & or_mode) stored |= guest::ld32(rec.data);
      guest::st32(rec.data, stored);
      // A signal arriving while one is still unread changes only the data; the count stays 1 and
      // no second event is raised.
      if (rec.count == 0) {
        rec.count = 1;
        GenerateEvent(mfc, channel == MFC_CH_RD_SIG_NOTIFY1 ? SPU_EVENT_SIG_NOTIFY1 : SPU_EVENT_SIG_NOTIFY2);
        SPU_ClearWaitBit(spu);
      }
      break;
    }
    case MFC_CH_MFC_CMD: {
      // The count here is the number of free entries in the SPU command queue, so it must never
      // pass the capacity.
      const int32_t capacity = mfc->dmaq.spu_queue.capacity;
      rec.count += 1;
      if (rec.count > capacity) {
        FATAL_ERROR(__FILE__, __LINE__, "%s: MFC_CMD_QUEUE channel count of %d out of range.  Reset to %d",
                    MFC_PrintName(mfc), rec.count, capacity);
        rec.count = capacity;
      }
      // Raised only when the queue goes from full to one free entry; further entries coming free
      // stay silent.
      if (rec.count == 1) {
        GenerateEvent(mfc, SPU_EVENT_QUEUE_VACANCY);
        SPU_ClearWaitBit(spu);
      }
      break;
    }
    case MFC_CH_WR_MS_SYNC_REQ:
      rec.count += 1;
      GenerateEvent(mfc, SPU_EVENT_MS_SYNC);
      SPU_ClearWaitBit(spu);
      break;
    case MFC_CH_WR_TAG_UPDATE:
      rec.count += 1;
      SPU_ClearWaitBit(spu);
      break;
    case MFC_CH_RD_TAG_STAT:
      MFC_DEBUG(DEBUG_FUNC_MFC, "%s: MFC_WriteChannel (TAG_STATUS) value = 0x%08X", MFC_PrintName(mfc), value);
      guest::st32(rec.data, value);
      // The count is held at one, so a newer status replaces an unread one instead of queueing
      // behind it.
      if (rec.count == 0) rec.count = 1;
      GenerateEvent(mfc, SPU_EVENT_TAG_GROUP);
      SPU_ClearWaitBit(spu);
      break;
    case MFC_CH_RD_LIST_STALL_STAT:
      rec.count += 1;
      guest::st32(rec.data, value);
      GenerateEvent(mfc, SPU_EVENT_LIST_STALL);
      SPU_ClearWaitBit(spu);
      break;
    case MFC_CH_RD_ATOMIC_STAT:
      guest::st32(rec.data, value);
      // Sets the count outright and raises no event, unlike the tag and list stall cases above.
      rec.count = 1;
      SPU_ClearWaitBit(spu);
      break;
    case MFC_CH_RD_IN_MBOX:
      InboxPush(spu, value);
      // The count is read after the push, so entries added behind a waiting one raise no event,
      // though the SPU is still woken.
      if (MFC_InMboxCount(spu) == 1) GenerateEvent(mfc, SPU_EVENT_IN_MBOX);
      SPU_ClearWaitBit(spu);
      break;
    default:
      guest::st32(rec.data, value);
      rec.count += 1;
      break;
  }
}

// The processor's side of reading a channel. For both outbound mailboxes a count of 0 means the
// SPU's value is unread: reading it restores the count to 1, which gives the SPU room to write,
// and raises the event. Reading again returns the old value with no further event. Signal reads
// change nothing. Other channels are a fatal error and give 0xFFFFFFFF, which also comes back,
// silently, for a missing SPU or a channel out of range.
uint32_t MFC_ReadChannel(SPUComplexData* mfc, int channel) {
  APU_t* spu = mfc ? mfc->spu : nullptr;
  if (!spu || channel < 0 || channel >= SPU_CHANNEL_RECORDS) return 0xFFFFFFFFu;
  SPU_ChannelRec& rec = spu->channel[channel];
  const uint32_t value = guest::ld32(rec.data);
  MFC_DEBUG(DEBUG_FUNC_MFC, "%s: MFC_ReadChannel: Read from channel %d count %d value 0x%X", MFC_PrintName(mfc),
            channel, rec.count, value);
  switch (channel) {
    case MFC_CH_WR_OUT_MBOX:
      MFC_DEBUG(DEBUG_MFC_MAILBOX, "%s: Reading spu->pu mailbox=0x%X", MFC_PrintName(mfc), value);
      if (rec.count == 0) {
        rec.count = 1;
        GenerateEvent(mfc, SPU_EVENT_OUT_MBOX_READ);
        SPU_ClearWaitBit(spu);
      }
      return value;
    case MFC_CH_WR_OUT_INTR_MBOX:
      MFC_DEBUG(DEBUG_MFC_MAILBOX, "%s: Reading spu->pu(intr) mailbox=0x%X", MFC_PrintName(mfc), value);
      if (rec.count == 0) {
        rec.count = 1;
        GenerateEvent(mfc, SPU_EVENT_OUT_INTR_MBOX_READ);
        SPU_ClearWaitBit(spu);
      }
      return value;
    case MFC_CH_RD_SIG_NOTIFY1:
    case MFC_CH_RD_SIG_NOTIFY2:
      return value;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "%s: MFC_ReadChannel from disallowed channel id %d", MFC_PrintName(mfc),
                  channel);
      return 0xFFFFFFFFu;
  }
}

// Only the low two bits count, so 5 acts as 1. The request is recorded in run_control even when
// nothing follows from it. Zero stops an SPU that is running. Starting needs the value 1, the run
// control bit in SR1 and an SPU that isn't running yet; 2 and 3 are only recorded.
void MFC_WriteRunControl(SPUComplexData* mfc, uint64_t value) {
  APU_t* spu = mfc ? mfc->spu : nullptr;
  if (!spu) return;
  const uint32_t run = static_cast<uint32_t>(value & 3);
  spu->run_control = run;
  MFC_DEBUG(DEBUG_FUNC_MFC, "%s: MFC_WriteRunControl value=%lld", MFC_PrintName(mfc), static_cast<long long>(value));
  if (run == 0) {
    if (spu->status & SPU_RUN) Zem_Hooks.spu.leave_run_mode(spu);
    return;
  }
  if ((mfc->regs.sr1 & MFC_SR1_RUN_CONTROL) && !(spu->status & SPU_RUN)) {
    MFC_DEBUG(DEBUG_FUNC_MFC, "%s: writing spu_run_control, value= 0x%08X", MFC_PrintName(mfc), run);
    if (run == 1) Zem_Hooks.spu.enter_run_mode(spu);
  }
}

namespace {

// Finds the SPE behind a local store window. With a null area the chip is null too, and only the
// range check stands before chip->spes, so the count has to be 0 for a null chip.
SPE_t* WindowSpe(SpeArea* area, int spe, const char* routine) {
  ZEM_VORN* chip = area ? area->chip : nullptr;
  const int count = ZEM_VORN_SPE_Count(chip);
  if (spe < 0 || spe >= count) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Unexpected spuid %d (NUM_SPUS=%d)", routine, spe, count);
    return nullptr;
  }
  return &chip->spes[spe];
}

}  // namespace

// Reads local store bytes as one big-endian value. It returns 0 if the SPE is missing or SR1
// disables local store access, with the result already set to zero.
int LS_MAP_Read(SpeArea* area, int spe, uint64_t address, uint64_t* result, int length) {
  *result = 0;
  SPE_t* s = WindowSpe(area, spe, "LS_Map_Read");
  if (!s || !s->mfc || !s->spu) return 0;
  if (!(s->mfc->regs.sr1 & MFC_SR1_LS_ACCESS)) {
    WARNING(2, "%s: LS_MAP_Read: MMIO Read for SPU Local Store failed.  Local Store access is disabled (MFC_SR1=0x%llx)",
            MFC_PrintName(s->mfc), static_cast<ull>(s->mfc->regs.sr1));
    return 0;
  }
  APU_t* spu = s->spu;
  // The limit register can shrink the window but not widen it beyond the local store. The mask is
  // applied to each byte, so an access wraps: with mask 0x3FFFF, four bytes from 0x3FFFE come from
  // 0x3FFFE, 0x3FFFF, 0 and 1.
  const uint32_t mask = spu->lslr & (SPU_LS_BYTES - 1);
  const uint32_t first = static_cast<uint32_t>(address) & mask;
  uint64_t value = 0;
  // Other lengths skip the loop, giving the value 0 with a return of 1; LS_MAP_Write refuses them
  // with 0.
  if (length == 1 || length == 2 || length == 4 || length == 8)
    for (int i = 0; i < length; ++i) value = (value << 8) | spu->ls[(first + static_cast<uint32_t>(i)) & mask];
  MFC_DEBUG(DEBUG_LS_MAP, "%s: LS_MAP_Read called addr=0x%08X (0x%08X), length=%d, result=0x%016llX",
            MFC_PrintName(s->mfc), static_cast<uint32_t>(address), first, length, static_cast<ull>(value));
  *result = value;
  return 1;
}

int LS_MAP_Write(SpeArea* area, int spe, uint64_t address, uint64_t value, int length) {
  SPE_t* s = WindowSpe(area, spe, "LS_MAP_Write");
  if (!s || !s->mfc || !s->spu) return 0;
  if (!(s->mfc->regs.sr1 & MFC_SR1_LS_ACCESS)) {
    WARNING(2, "%s: LS_MAP_Write: MMIO Write to SPU Local Store failed.  Local Store access is disabled (MFC_SR1=0x%llx)",
            MFC_PrintName(s->mfc), static_cast<ull>(s->mfc->regs.sr1));
    return 0;
  }
  if (length != 1 && length != 2 && length != 4 && length != 8) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: LS_MAP_Write: Unexpected length %d", MFC_PrintName(s->mfc), length);
    return 0;
  }
  APU_t* spu = s->spu;
  const uint32_t mask = spu->lslr & (SPU_LS_BYTES - 1);
  const uint32_t first = static_cast<uint32_t>(address) & mask;
  MFC_DEBUG(DEBUG_LS_MAP, "%s: LS_MAP_Write called addr=0x%08X (0x%08X), length=%d, value=0x%016llX",
            MFC_PrintName(s->mfc), static_cast<uint32_t>(address), first, length, static_cast<ull>(value));
  // Stores the most significant byte first, the mirror of LS_MAP_Read: 0x1234 with length 2 puts
  // 0x12 at the first address and 0x34 at the next, with the same wrap.
  for (int i = 0; i < length; ++i)
    spu->ls[(first + static_cast<uint32_t>(i)) & mask] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
  return 1;
}

// Offers pending interrupts of all MFCs on all MCMs to the interrupt controllers. One that is
// refused stays pending and is offered again on the next call, which the IIC makes through its
// reoffer_interrupts hook.
void MFC_PostInterrupt(ZEM_VORN* chip) {
  GenericMachine* m = chip ? chip->machine : nullptr;
  if (!m || !m->mcms) return;
  for (int k = 0; k < m->mcm_count; ++k) {
    ZEM_VORN* c = m->mcms[k] ? m->mcms[k]->chip : nullptr;
    const int spes = ZEM_VORN_SPE_Count(c);
    if (spes <= 0) continue;
    // Starts after the SPE whose interrupt was accepted last, so that low-numbered SPEs don't
    // always go first. With 8 SPEs and the cursor at 7 the scan starts at 0.
    const uint32_t first = (c->mfc_int_cursor + 1) % static_cast<uint32_t>(spes);
    for (int step = 0; step < spes; ++step) {
      const uint32_t n = (first + static_cast<uint32_t>(step)) % static_cast<uint32_t>(spes);
      SPUComplexData* mfc = c->spes[n].mfc;
      if (!mfc) continue;
      MFC_Registers& r = mfc->regs;
      for (int cls = 0; cls < MFC_INT_CLASSES; ++cls) {
        // Skips a class that has been delivered already or has no status bit enabled by its mask.
        if (r.int_delivered[cls] || (r.int_stat[cls] & r.int_mask[cls]) == 0) continue;
        r.int_attempts[cls] += 1;
        // The shift is 48, 32 and 16 for classes 0, 1 and 2. The low byte and the high byte of the
        // field go to IIC_PostInt as separate arguments.
        const uint32_t field = static_cast<uint32_t>(r.int_route >> (48 - 16 * cls)) & 0xFFFF;
        uint32_t source = static_cast<uint32_t>(r.int_source);
        // With this attachment the MCM number goes above the 4-bit unit number, so equal units on
        // different MCMs stay distinct: unit 7 on MCM 1 becomes 0x17.
        if (m->mcm_attachment == 1) source = (source & 0xF) | (static_cast<uint32_t>(k) << 4);
        if (IIC_PostInt(c, field & 0xFF, source, static_cast<uint32_t>(cls), 0, field >> 8,
                        static_cast<int>(r.int_attempts[cls]))) {
          // Once accepted, the class isn't offered again while this flag stays set; nothing in
          // this loop clears it. The attempt count restarts at zero for the next interrupt.
          r.int_delivered[cls] = 1;
          c->mfc_int_cursor = n;
          r.int_attempts[cls] = 0;
        }
      }
    }
  }
}

// Connects the MFC to the interrupt controller and the processor, which call it through these
// pointers; it has to run before they need them.
void MFC_FillHooks() {
  IIC_MfcHooks.reoffer_interrupts = MFC_PostInterrupt;
  Processor_Hooks.chip.mfc_revoke_reservations = MFC_RevokeReservations;
  Processor_Hooks.chip.thaw_dmaq_jobs = ZEM_Thaw_DMAQ_Jobs;
  MFC_Translate_FillHooks();
}
