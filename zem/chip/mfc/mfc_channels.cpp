// The SPU side of the MFC: the channel instructions, the channel switches
// both sides use, the stalls, the decrementer and the run-state changes.
#include "zem/chip/mfc/mfc_channels.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_interrupts.h"
#include "zem/chip/mfc/mfc_spu.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_errata.h"
#include "zem/chip/zem_hooks.h"

namespace {

// Adding 6 to the stringised flag skips "DEBUG_", so DEBUG_FUNC_MFC is printed as FUNC_MFC. The
// flag must therefore be spelled out with that prefix at each use. The arguments are evaluated
// only while the flag is on.
#define CHAN_DEBUG(flag, ...)                                                          \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Channel numbers.
enum : int {
  // These values are the channel field of the instructions and also index spu->channel, so they
  // can't be renumbered.
  CH_RD_EVENT_STAT = 0,
  CH_WR_EVENT_MASK = 1,
  CH_WR_EVENT_ACK = 2,
  CH_RD_SIG1 = 3,
  CH_RD_SIG2 = 4,
  CH_WR_DEC = 7,
  CH_RD_DEC = 8,
  CH_WR_MS_SYNC = 9,
  CH_RD_EVENT_MASK = 11,
  CH_RD_TAG_MASK = 12,
  CH_RD_MACH_STAT = 13,
  CH_WR_SRR0 = 14,
  CH_RD_SRR0 = 15,
  CH_LSA = 16,
  CH_EAH = 17,
  CH_EAL = 18,
  CH_SIZE = 19,
  CH_TAG_ID = 20,
  CH_CMD = 21,
  CH_WR_TAG_MASK = 22,
  CH_WR_TAG_UPDATE = 23,
  CH_RD_TAG_STAT = 24,
  CH_RD_LIST_STALL = 25,
  CH_WR_LIST_ACK = 26,
  CH_RD_ATOMIC = 27,
  CH_WR_OUT_MBOX = 28,
  CH_RD_IN_MBOX = 29,
  CH_WR_OUT_INTR_MBOX = 30,
};

// The same bit is used in the event mask, the event status and the acknowledge word.
constexpr uint32_t kEventDecrementer = 0x20;
// The bit of regs.cntl that says whether decr_value is counting; in this code only
// MFC_DecrementerStart and MFC_DecrementerStop change it.
constexpr uint64_t kCntlDecrRunning = 0x10000000000ull;
// While this bit is set, a write of the decrementer stores the value but does not start the count.
constexpr uint64_t kCntlDecrHalt = 0x800000000ull;
// Chips above this version code warn where older ones stop the SPU.
constexpr uint32_t kLevel2Version = 0x1FFFF;
// Chips at or below this version code carry the first revision's
// decrementer notes.
constexpr uint32_t kDd1Version = 0x10100;

bool OneOf(int channel, std::initializer_list<int> set) {
  for (int c : set)
    if (c == channel) return true;
  return false;
}

const char* Name(const APU_t* spu) { return MFC_PrintName(spu->mfc); }
uint32_t Version(const APU_t* spu) { return MFC_ChipVersion(spu->mfc); }
// True up to 0x1FFFF: version 0x10100 is Level1, while 0x20000, the code of a machine that names
// none, is not.
bool Level1(const APU_t* spu) { return Version(spu) <= kLevel2Version; }
// Channel data is held in guest byte order, so the words are reached through these two helpers and
// not by a plain cast.
uint32_t Word(const SPU_ChannelRec& rec) { return guest::ld32(rec.data); }
void SetWord(SPU_ChannelRec& rec, uint32_t value) { guest::st32(rec.data, value); }
// Without an MFC the mask is 0, so no event counts as enabled.
uint32_t EventMask(const APU_t* spu) { return spu->mfc ? spu->mfc->regs.event_mask : 0; }

void SpuError(APU_t* spu, int channel, const char* text) {
  Zem_Hooks.spu.invalid_channel(spu, static_cast<uint32_t>(channel), text);
}

// At least 1, because the result is used as a divisor for the ring positions.
uint32_t InboxDepth(const APU_t* spu) { return spu->inbox_depth ? spu->inbox_depth : 1; }

// Takes the oldest inbound mailbox entry.
uint32_t InboxPop(APU_t* spu) {
  // The value is fetched before the head moves, since slot 0 is counted from the head. With a
  // depth of 4, a head of 3 moves on to 0.
  const uint32_t value = MFC_InMboxSlot(spu, 0);
  spu->inbox_head = (spu->inbox_head + 1) % InboxDepth(spu);
  SPU_ChannelRec& rec = spu->channel[CH_RD_IN_MBOX];
  if (rec.count > 0) rec.count -= 1;
  return value;
}

// The first of the two calls of a channel instruction: the operation is
// marked in progress and the pc moves on. True when this was the first call.
bool FirstCall(APU_t* spu, int channel, uint32_t word) {
  // While the operation is pending, each further call falls through to the real work. A stalled
  // instruction that is run again therefore retries its channel access and is not counted in
  // flight twice.
  if (spu->chan_pending) return false;
  spu->chan_number = static_cast<uint32_t>(channel);
  spu->chan_insn = word;
  spu->chan_pending = 1;
  spu->chan_in_flight += 1;
  spu->pc = (spu->pc + 4) & spu->lslr & ~3u;
  return true;
}

// Reached only when the operation has completed; a stalled one returns earlier and stays pending.
// The test keeps the unsigned in-flight count from wrapping below 0.
void Finish(APU_t* spu) {
  spu->chan_pending = 0;
  if (spu->chan_in_flight) spu->chan_in_flight -= 1;
  // The limit mask wraps the pc at the end of the local store and ~3 keeps it on a word: with a
  // limit of 0x3FFFF, 0x3FFFC is followed by 0.
  spu->pc = (spu->pc + 4) & spu->lslr & ~3u;
}

// The first word of the register takes w0 and the other three take `rest`.
void SetRegister(APU_t* spu, uint32_t rt, uint32_t w0, uint32_t rest) {
  guest::st32(&spu->reg[rt][0], w0);
  for (int k = 1; k < 4; ++k) guest::st32(&spu->reg[rt][4 * k], rest);
}

// Makes SPU_RdEventStat readable when an enabled event is pending.
void BumpEventCount(APU_t* spu, const char* text) {
  SPU_ChannelRec& rec = spu->channel[CH_RD_EVENT_STAT];
  // The count is a flag, not a tally: several pending events still give 1, and one read of the
  // status reports them together. `text` must be a format with a single %s for the name.
  if (rec.count == 0 && (spu->event_status & EventMask(spu)) != 0) {
    rec.count = 1;
    CHAN_DEBUG(DEBUG_SPU_EVENTS, text, Name(spu));
  }
}

// A stall is reported through chan_wait; the 0 returned with it is no value, so the caller must
// test chan_wait first. The cases differ in who takes the count: events, signals, list stalls and
// the mailbox do it here, while tag and atomic status leave it to spu_rdch.
uint32_t ReadSpu(APU_t* spu, int channel) {
  SPU_ChannelRec& rec = spu->channel[channel];
  switch (channel) {
    case CH_RD_EVENT_STAT:
      if (rec.count == 0) {
        SPU_ChannelStallStart(spu, channel);
        return 0;
      }
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: PC:0x%08X: Reading EVENT status resetting channel count to 0", Name(spu),
                 spu->pc);
      // Only the count is cleared. The status bits stay until they are acknowledged, so a second
      // read stalls until a new enabled event, a mask write or an acknowledge raises the count.
      // With status 0x30 and mask 0x10 the read gives 0x10.
      rec.count = 0;
      return spu->event_status & EventMask(spu);
    case CH_RD_SIG1:
    case CH_RD_SIG2: {
      if (rec.count == 0) {
        if (channel == CH_RD_SIG1)
          CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on CH_MFC_RD_SIGNAL_1 (chan %d)", Name(spu), channel);
        else
          CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on CH_MFC_RD_SIGNAL_2 (chan %d)", Name(spu), channel);
        SPU_ChannelStallStart(spu, channel);
        return 0;
      }
      const uint32_t value = Word(rec);
      rec.count = 0;
      // The stored value is dropped with the read, so bits of this signal can't show up again in
      // the next one.
      SetWord(rec, 0);
      if (channel == CH_RD_SIG1)
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU read CH_MFC_RD_SIGNAL_1 (chan %d) <-- 0x%X", Name(spu), channel, value);
      return value;
    }
    case CH_RD_DEC: return spu->mfc ? MFC_DecrementerValue(spu->mfc) : 0;
    case CH_RD_EVENT_MASK:
      if (Level1(spu)) {
        SpuError(spu, channel, "Read attempt from a reserved channel");
        return 0;
      }
      // The constant hides bit 0x4 and everything above 0x1000: a mask written as 0xFFFFFFFF reads
      // back as 0x1FFB, while the stored mask keeps all its bits.
      return EventMask(spu) & 0x1FFBu;
    case CH_RD_TAG_MASK:
      if (Level1(spu)) {
        SpuError(spu, channel, "Read attempt from a reserved channel");
        return 0;
      }
      return spu->mfc ? spu->mfc->dmaq.tag_mask : 0;
    case CH_RD_MACH_STAT: return spu->mfc ? spu->mfc->regs.machine_status : 0;
    // Gives a word-aligned address below 256 KB.
    case CH_RD_SRR0: return spu->srr0 & 0x3FFFCu;
    case CH_RD_TAG_STAT:
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on CH_MFC_RD_TAG_STATUS", Name(spu));
        SPU_ChannelStallStart(spu, channel);
        return 0;
      }
      return Word(rec);
    case CH_RD_LIST_STALL: {
      // Here the value decides, not the count: a zero word means that no list has stalled, and the
      // SPU waits. Value and count are cleared on both paths, so a retry finds only what was
      // reported since.
      const uint32_t value = Word(rec);
      rec.count = 0;
      SetWord(rec, 0);
      if (value == 0) {
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on CH_MFC_DMAL_STATUS", Name(spu));
        SPU_ChannelStallStart(spu, channel);
      }
      return value;
    }
    case CH_RD_ATOMIC: {
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on CH_MFC_RD_LLAR_STATUS", Name(spu));
        SPU_ChannelStallStart(spu, channel);
        return 0;
      }
      const uint32_t value = Word(rec);
      CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: PUT COND status returning %d", Name(spu), static_cast<int>(value));
      // Only the value is cleared here; the count is taken by spu_rdch once it sees that the read
      // did not stall.
      SetWord(rec, 0);
      return value;
    }
    case CH_RD_IN_MBOX: {
      if (MFC_InMboxCount(spu) == 0) {
        CHAN_DEBUG(DEBUG_MFC_MAILBOX, "%s: SPU stalled on CH_MFC_RD_MBOX", Name(spu));
        SPU_ChannelStallStart(spu, channel);
        return 0;
      }
      const uint32_t value = InboxPop(spu);
      CHAN_DEBUG(DEBUG_MFC_MAILBOX, "%s: Read pu->spu mailbox[%d] = 0x%08X", Name(spu), 0, value);
      // Tested after the pop, so the interrupt is scheduled only by the read that takes the last
      // entry.
      if (MFC_InMboxCount(spu) == 0 && spu->mfc) Func_MFC_ScheduleMailboxEmptyInterrupt(spu->mfc);
      return value;
    }
    default: break;
  }
  // This list only picks the wording; whether the read warns or is reported as an invalid channel
  // depends on the chip version.
  const bool write_channel = OneOf(channel, {1, 2, 7, 9, 14, 16, 17, 18, 19, 20, 22, 23, 28});
  if (Version(spu) > kLevel2Version) {
    if (write_channel)
      WARNING(2, "%s: rdch: read attempt from a write channel(%d). Returning channel value as 0.", Name(spu), channel);
    else
      WARNING(2, "%s: rdch: unknown channel id(%d). Returning channel value as 0.", Name(spu), channel);
  } else {
    SpuError(spu, channel, write_channel ? "Read attempt from a write channel" : "Read attempt from a reserved channel");
  }
  return 0;
}

// Access from outside the SPU: it does not stall and leaves the counts alone, apart from the
// inbound mailbox, where a mode other than 0 takes an entry out.
uint32_t ReadMfcSide(APU_t* spu, int channel, uint32_t position, int mode) {
  const SPU_ChannelRec& rec = spu->channel[channel];
  SPUComplexData* mfc = spu->mfc;
  switch (channel) {
    case CH_RD_EVENT_STAT: return spu->event_status & EventMask(spu);
    // The whole status, with the events the mask hides; channel 0 above gives only the enabled
    // ones.
    case CH_WR_EVENT_ACK: return spu->event_status;
    // The value last written, as opposed to the running value that CH_RD_DEC computes.
    case CH_WR_DEC: return mfc ? mfc->regs.channel_image[CH_WR_DEC] : 0;
    case CH_RD_DEC: return mfc ? MFC_DecrementerValue(mfc) : 0;
    case CH_RD_EVENT_MASK: return EventMask(spu) & 0x1FFBu;
    case CH_RD_TAG_MASK:
    case CH_WR_TAG_MASK: return mfc ? mfc->dmaq.tag_mask : 0;
    case CH_RD_MACH_STAT: return mfc ? mfc->regs.machine_status : 0;
    case CH_RD_SRR0: return spu->srr0 & 0x3FFFCu;
    case CH_WR_TAG_UPDATE: return mfc ? mfc->dmaq.tag_update_request : 0;
    case CH_RD_IN_MBOX: {
      if (mode == 0) return MFC_InMboxSlot(spu, position);
      if (position == 0) return InboxPop(spu);
      const uint32_t value = MFC_InMboxSlot(spu, position);
      InboxPop(spu);
      return value;
    }
    default: break;
  }
  if (OneOf(channel, {1, 3, 4, 9, 14, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 30})) return Word(rec);
  FATAL_ERROR(__FILE__, __LINE__, "[%s, line %d] %s: Unexpected channel %d (0x%X)", __FILE__, __LINE__, Name(spu),
              channel, static_cast<unsigned>(channel));
  return 0;
}

// Where a channel has no room, the write stalls before anything is stored, and the whole case runs
// again when the instruction is retried. The tag update is the exception: it passes its value on
// first and decides on the stall afterwards.
void WriteSpu(APU_t* spu, int channel, uint32_t value) {
  SPU_ChannelRec& rec = spu->channel[channel];
  SPUComplexData* mfc = spu->mfc;
  const char* name = Name(spu);
  switch (channel) {
    case CH_WR_EVENT_MASK: {
      const uint32_t old = EventMask(spu);
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Write EventMask:0x%08X (Old-Mask:0x%08X)   Event_Status_Buffer:0x%08X", name,
                 value, old, spu->event_status);
      if (mfc) mfc->regs.event_mask = value;
      std::memset(rec.data, 0, sizeof rec.data);
      SetWord(rec, value);
      // Comes after the new mask is stored, because an event that arrived while masked becomes
      // readable at this point: status 0x20 with the mask going from 0 to 0x20 sets the count to
      // 1.
      BumpEventCount(spu, "%s: WRITE EVENT MASK BUMPING EVENT STATUS CHANNEL COUNTER");
      return;
    }
    case CH_WR_EVENT_ACK: {
      // The MFC sees the acknowledge as well, because acknowledging the decrementer event while it
      // is masked stops the decrementer.
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      const uint32_t old = spu->event_status;
      spu->event_status &= ~value;
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: EVENT ACK : Ack:0x%08X OldStatus:0x%08X New:0x%08X", name, value, old,
                 spu->event_status);
      // Enabled events that were not acknowledged must be readable again: status 0x30 with mask
      // 0x30 and acknowledge 0x10 leaves 0x20 and raises the count.
      BumpEventCount(spu, "%s: EVENT ACK BUMPING EVENT STATUS CHANNEL COUNTER");
      return;
    }
    case CH_WR_DEC:
      if (!mfc) return;
      MFC_DecrementerWrite(mfc, value);
      if (Version(spu) <= kDd1Version) ZEM_Errata91(spu->total_instruction_count, &spu->errata_mark, 1);
      return;
    case CH_WR_MS_SYNC:
      if (Level1(spu)) {
        SpuError(spu, channel, "Write attempt to a reserved channel");
        return;
      }
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalling writing spc ms sync", name);
        SPU_ChannelStallStart(spu, channel);
        return;
      }
      SetWord(rec, value);
      // Cleared before the MFC gets the request, so that a count raised during that call is not
      // overwritten.
      rec.count = 0;
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      return;
    case CH_WR_SRR0:
      // Held with its pending mark until a sync with the C bit takes it
      // into SRR0.
      SetWord(rec, value);
      guest::st32(&rec.data[4], 1);
      rec.aux = 1;
      // A read of channel 15 is answered from spu->srr0, not from this record, so the SPU keeps
      // seeing the old address while the new one is held.
      SetWord(spu->channel[CH_RD_SRR0], value);
      return;
    case CH_LSA:
      SetWord(rec, value);
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Writing 0x%X to CH_MFC_LS_ADDR", name, value);
      return;
    case CH_EAH:
    case CH_EAL:
    case CH_SIZE:
    case CH_TAG_ID: {
      rec.count -= 1;
      SetWord(rec, value);
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      // Indexed by channel - CH_EAH, so the four texts must stay in the order of channels 17 to
      // 20.
      static const char* const kText[] = {"%s: Writing 0x%X to CH_MFC_EA_HI", "%s: Writing 0x%X to CH_MFC_EA_LOW",
                                          "%s: Writing 0x%X to CH_MFC_DMA_SIZE", "%s: Writing 0x%X to TAG_ID"};
      CHAN_DEBUG(DEBUG_SPU_EVENTS, kText[channel - CH_EAH], name, value);
      return;
    }
    case CH_CMD:
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on CH_MFC_CMD_QUEUE, count = 0", name);
        SPU_ChannelStallStart(spu, channel);
        return;
      }
      SetWord(rec, value);
      // The count stands for the free entries of the SPU's command queue; MFC_ChannelCount
      // compares it with the queue's own figures and warns when they differ.
      rec.count -= 1;
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU writing 0x%X to CH_MFC_CMD_QUEUE", name, value);
      return;
    case CH_WR_TAG_MASK:
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      SetWord(rec, value);
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Writing 0x%X to CH_MFC_WR_TAGMASK", name, value);
      return;
    case CH_WR_TAG_UPDATE:
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Writing to CH_MFC_WR_TAG_UPDATE 0x%X", name, value);
      // The count is spent before the request and tested after it. The write completes at once
      // only if the count is put back during the call; otherwise the SPU waits here.
      if (rec.count == 1) rec.count = 0;
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: SPU stalled on wrch -> CH_MFC_WR_TAG_UPDATE type %d", name,
                   static_cast<int>(value));
        SPU_ChannelStallStart(spu, channel);
      }
      return;
    case CH_WR_LIST_ACK:
      if (mfc) Func_MFC_Channel_Write(mfc, channel, value);
      SetWord(rec, value);
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Writing 0x%X to CH_MFC_WR_DMAL_ACK", name, value);
      return;
    case CH_WR_OUT_MBOX:
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_MFC_MAILBOX, "%s: SPU stalled writing spu->pu mbox", name);
        SPU_ChannelStallStart(spu, channel);
        return;
      }
      SetWord(rec, value);
      // The mailbox holds one value: a count of 1 means free, and a second write stalls until the
      // count has been raised again.
      rec.count = 0;
      CHAN_DEBUG(DEBUG_MFC_MAILBOX, "%s: SPU writing spu->pu mailbox=0x%X", name, value);
      return;
    case CH_WR_OUT_INTR_MBOX:
      if (rec.count == 0) {
        CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Stalling writing intr mbox", name);
        SPU_ChannelStallStart(spu, channel);
        return;
      }
      SetWord(rec, value);
      rec.count = 0;
      CHAN_DEBUG(DEBUG_SPU_EVENTS, "%s: Writing 0x%X to mailbox", name, value);
      // Scheduled after the value and the count are stored, so that whoever takes the interrupt
      // finds the mail in place.
      if (mfc) Func_MFC_ScheduleMailboxInterrupt(mfc);
      return;
    case CH_RD_EVENT_STAT:
      // Reported as an invalid channel on each chip version, unlike the channels that fall to the
      // version test at the end.
      SpuError(spu, channel, "Write attempt to a read channel");
      return;
    case CH_RD_EVENT_MASK:
    case CH_RD_TAG_MASK:
      SpuError(spu, channel, Level1(spu) ? "Write attempt to a reserved channel" : "Write attempt to a read channel");
      return;
    default: break;
  }
  const bool read_channel = OneOf(channel, {3, 4, 8, 13, 15, 24, 25, 27, 29});
  if (Version(spu) > kLevel2Version) {
    if (read_channel)
      WARNING(2, "%s: wrch: write attempt to a read channel(%d). Treating as a NOP.", name, channel);
    else
      WARNING(2, "%s: wrch: write attempt to a reserved channel(%d). Treating as a NOP.", name, channel);
  } else {
    SpuError(spu, channel, read_channel ? "Write attempt to a read channel" : "Write attempt to a reserved channel");
  }
}

// The mailbox push and the value store of the MFC side.
int WriteMfcSide(APU_t* spu, int channel, uint32_t position, uint32_t value, int mode) {
  if (channel == CH_RD_IN_MBOX) {
    const uint32_t depth = InboxDepth(spu);
    // Positions count from the oldest entry, and one past the end is turned into the last slot.
    // With depth 4 and head 3, position 1 is slot 0, and position 4 is slot (3 + 3) % 4 = 2, so a
    // push into a full mailbox overwrites the newest entry.
    const uint32_t slot = position < depth ? (spu->inbox_head + position) % depth : (spu->inbox_head + depth - 1) % depth;
    // Each entry takes four elements of the queue, with the value in the first.
    if (spu->inbox_queue) spu->inbox_queue[slot * 4] = value;
    SPU_ChannelRec& rec = spu->channel[CH_RD_IN_MBOX];
    // Mode 0 changes a slot without counting it. The other modes add an entry, but the count stops
    // at the depth when the mailbox is full.
    if (mode != 0 && MFC_InMboxCount(spu) < depth) rec.count = static_cast<int32_t>(MFC_InMboxCount(spu) + 1);
    CHAN_DEBUG(DEBUG_MFC_MAILBOX, "%s: Write pu->spu mailbox[%d] = 0x%08X", Name(spu), static_cast<int>(position),
               value);
    return 1;
  }
  if (mode == 0 && channel >= 0 && channel < 128) {
    SetWord(spu->channel[channel], value);
    return 1;
  }
  // Tells the caller that nothing was stored: outside mode 0, only the inbound mailbox is written
  // here.
  return 0;
}

uint64_t TimeBasePeriod(const SPUComplexData* mfc) {
  ProcessorState* p = mfc->chip ? IIC_ChipProcessor(mfc->chip) : nullptr;
  const time_domain* d = p ? p->timebase_domain : nullptr;
  // Falls back to 1 tick, which keeps the division in MFC_DecrementerValue defined.
  return d && d->scale ? d->scale : 1;
}

uint64_t Now(const SPUComplexData* mfc) {
  const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
  // Without a simulation the time stays at 0, so the decrementer shows no progress.
  return m && m->sim ? tsim_now(m->sim) : 0;
}

bool DecrementerRunning(const SPUComplexData* mfc) { return (mfc->regs.cntl & kCntlDecrRunning) != 0; }

void ThawDecrementer(SPUComplexData* mfc) {
  // The job may be missing. The value is still right then, since it is computed from the time, but
  // no expiry is raised when the count runs out.
  if (mfc->decr_job) job_set_frozen(mfc->decr_job, 0);
}

// Does nothing unless the tag is enabled and a record is available.
void WriteWaitRecord(const APU_t* spu) {
  constexpr int kTagApuWait = 88;
  if (!Emitter_Tag_Enabled(kTagApuWait)) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  emitter_fill_header_mcm(record, kTagApuWait, spu->mcm);
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  const GenericMachine* m = spu->mcm ? spu->mcm->machine : nullptr;
  const uint64_t ticks = m && m->sim ? tsim_now(m->sim) : 0;
  // The fields sit at fixed byte offsets that readers of the record depend on. The index ends at
  // 28, and the ticks start at 32, on an 8-byte boundary.
  std::memcpy(at + 24, &spu->index, 4);
  std::memcpy(at + 32, &ticks, 8);
  std::memcpy(at + 40, &spu->chan_number, 4);
  std::memcpy(at + 44, &spu->chan_wait, 4);
  // Published last, once each field has been filled in.
  Emitter_Publish(record);
}

}  // namespace

// ---- the channel instructions ------------------------------------------------------

void spu_rchcnt(APU_t* spu, uint32_t word) {
  // The channel is the 7 bits above the register number: low bits of 0xE83 give 0xE83 >> 7 = 29,
  // the inbound mailbox, and 0xE83 & 127 = register 3. spu_rdch and spu_wrch split the word the
  // same way.
  const int channel = static_cast<int>((word >> 7) & 127);
  if (FirstCall(spu, channel, word)) return;
  // Asking for a count can't stall, so the instruction finishes on its second call without a test
  // of chan_wait.
  const int32_t count = MFC_ChannelCount(spu, channel, 1);
  SetRegister(spu, word & 127, static_cast<uint32_t>(count), 0);
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: PC:0x%08X : SPU Read Channel Count %d and got 0x%08X", Name(spu), spu->pc, channel,
             static_cast<uint32_t>(count));
  Finish(spu);
}

void spu_rdch(APU_t* spu, uint32_t word) {
  const int channel = static_cast<int>((word >> 7) & 127);
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: PC:0x%08X:%08X : SPU Read Channel %d", Name(spu), spu->pc, word, channel);
  if (FirstCall(spu, channel, word)) return;
  const uint32_t value = MFC_ChannelRead(spu, channel, 0, 1);
  // On a stall the register and the trigger are left alone and the operation stays pending for the
  // next call.
  if (spu->chan_wait) return;
  // A mailbox value is copied into all four words of the register; other channels leave the last
  // three words 0.
  SetRegister(spu, word & 127, value, channel == CH_RD_IN_MBOX ? value : 0);
  // The inbound mailbox's read already took its entry from the count.
  SPU_ChannelRec& rec = spu->channel[channel];
  // Takes the count for channels such as tag and atomic status. Where the read has already set it
  // to 0, the test keeps it from going negative.
  if (channel != CH_RD_IN_MBOX && rec.count > 0) rec.count -= 1;
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: PC:0x%08X : SPU Read Channel %d and got 0x%08X", Name(spu), spu->pc, channel, value);
  Zem_Hooks.spu.check_channel_trigger(spu, static_cast<uint32_t>(channel), value);
  Finish(spu);
}

void spu_wrch(APU_t* spu, uint32_t word) {
  const int channel = static_cast<int>((word >> 7) & 127);
  if (FirstCall(spu, channel, word)) return;
  // Only the first word of the register is sent. It is fetched anew on each retry.
  const uint32_t value = guest::ld32(&spu->reg[word & 127][0]);
  MFC_ChannelWriteSPU(spu, channel, 0, value, 1);
  if (spu->chan_wait) return;
  if (channel != CH_WR_TAG_UPDATE)
    CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: PC:0x%08X : SPU Write Channel %d with value 0x%08X", Name(spu), spu->pc, channel,
               value);
  Zem_Hooks.spu.check_channel_trigger(spu, static_cast<uint32_t>(channel), value);
  Finish(spu);
}

void ZEM_SPU_InstallChannelRoutines() {
  Zem_Hooks.spu.init_decode_table();
  // All three routines have the same type, so the compiler would not notice if they were passed in
  // the wrong order.
  Zem_Hooks.spu.install_channel_routines(spu_rdch, spu_rchcnt, spu_wrch);
}

// ---- the channel switches -------------------------------------------------------------

int32_t MFC_ChannelCount(APU_t* spu, int channel, int mode) {
  if (mode == 1 && Level1(spu) && OneOf(channel, {CH_WR_MS_SYNC, CH_RD_EVENT_MASK, CH_RD_TAG_MASK})) {
    SpuError(spu, channel, "Read chcnt attempt from a reserved channel");
    return 0;
  }
  // Numbers past the last record share that record, which keeps the index inside the array.
  const SPU_ChannelRec& rec = spu->channel[channel < SPU_CHANNEL_RECORDS ? channel : SPU_CHANNEL_RECORDS - 1];
  if (OneOf(channel, {0, 3, 4, 9, 23, 24, 25, 27, 28, 30}) || (mode == 0 && channel > 30)) return rec.count;
  // Channels that can be used without waiting report 1 whatever their record holds.
  if (OneOf(channel, {1, 2, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 26})) return 1;
  if (channel == CH_RD_IN_MBOX) return static_cast<int32_t>(MFC_InMboxCount(spu));
  if (channel == CH_CMD) {
    const MFC_DMAQueue* q = spu->mfc ? &spu->mfc->dmaq.spu_queue : nullptr;
    // Used only as a check: with a capacity of 16 and 3 commands queued, the stored count should
    // be 13. On a mismatch the stored count is still what the SPU gets. Without an MFC the two are
    // equal by construction.
    const int32_t free = q ? q->capacity - q->count : rec.count;
    if (rec.count != free)
      WARNING(2, "%s: MFC_CMD_QUEUE channel count of %d is inconsistent with number of available DMA queue entries of %d",
              Name(spu), static_cast<int>(rec.count), static_cast<int>(free));
    return rec.count;
  }
  if (Version(spu) > kLevel2Version) {
    WARNING(2, "%s: chcnt: unknown channel id(%d). Returning channel count as 1.", Name(spu), channel);
    return 1;
  }
  FATAL_ERROR(__FILE__, __LINE__, "%s: chcnt: unknown channel id(%d)!", Name(spu), channel);
  return 0;
}

uint32_t MFC_ChannelRead(APU_t* spu, int channel, uint32_t position, int mode) {
  // A number out of range is redirected to the last record, whereas MFC_ChannelWriteSPU refuses it
  // and returns 0.
  if (channel < 0 || channel >= SPU_CHANNEL_RECORDS) channel = SPU_CHANNEL_RECORDS - 1;
  return mode == 1 ? ReadSpu(spu, channel) : ReadMfcSide(spu, channel, position, mode);
}

int MFC_ChannelWriteSPU(APU_t* spu, int channel, uint32_t position, uint32_t value, int mode) {
  if (channel < 0 || channel >= SPU_CHANNEL_RECORDS) return 0;
  if (mode == 1) {
    WriteSpu(spu, channel, value);
    // Also returned when the write has stalled, so an SPU-side caller has to look at chan_wait to
    // know whether it took effect.
    return 1;
  }
  return WriteMfcSide(spu, channel, position, value, mode);
}

// The MFC's half of an SPU write. The parameter channels only gather their values in
// dmaq.spu_params; the write of the command channel turns them into one command. The cases match
// the channels that WriteSpu passes on, and another one forwarded from there would end in the
// fatal error.
void Func_MFC_Channel_Write(SPUComplexData* mfc, int channel, uint32_t value) {
  MFC_CmdParams& p = mfc->dmaq.spu_params;
  switch (channel) {
    case CH_WR_EVENT_ACK: {
      // The other event bits need no work in the MFC; WriteSpu clears them in the SPU's status.
      if (!(value & kEventDecrementer)) return;
      const bool dd1 = MFC_ChipVersion(mfc) <= kDd1Version;
      // Acknowledging stops the decrementer only when its event is masked. With the event enabled
      // it runs on.
      if (!(mfc->regs.event_mask & kEventDecrementer)) {
        MFC_DecrementerStop(mfc);
        if (dd1 && mfc->spu) ZEM_Errata91(mfc->spu->total_instruction_count, &mfc->spu->errata_mark, 2);
      } else if (dd1) {
        ZEM_Errata92();
      }
      return;
    }
    case CH_WR_MS_SYNC: MFC_MSSyncRequest(mfc); return;
    case CH_LSA: p.lsa = value; return;
    case CH_EAH:
      // Each half is replaced on its own, so the two may be written in either order: 1 as the high
      // half and 0x2000 as the low half make 0x100002000.
      p.ea = (p.ea & 0xFFFFFFFFull) | (static_cast<uint64_t>(value) << 32);
      p.seq = 6;
      return;
    case CH_EAL: p.ea = (p.ea & ~0xFFFFFFFFull) | value; return;
    // Only the low 16 bits are kept, for the size as for the tag: 0x10004 becomes 4.
    case CH_SIZE: p.size = static_cast<uint16_t>(value); return;
    case CH_TAG_ID: p.tag = static_cast<uint16_t>(value); return;
    case CH_CMD:
      p.command = value;
      // The value 6 is left by a write of the high half. Without one the command gets a 32-bit
      // address, so an old upper half can't slip into it.
      if (p.seq != 6) p.ea &= 0xFFFFFFFFull;
      p.spu = mfc->spe_number;
      // The channel count starts at 16 whatever the queue's size: with a
      // smaller queue the SPU may write a command for which no entry is
      // free, and that command is dropped.
      if (!MFC_SPUCommandWrite(mfc, &p))
        WARNING(2, "%s: SPU DMA queue full: command 0x%X dropped", MFC_PrintName(mfc), value);
      // Done for a dropped command too, so that its parameters are not carried into the next one.
      MFC_ResetCmdParams(&p, false);
      return;
    case CH_WR_TAG_MASK:
      // The DMA side works with the copy in dmaq; the channel image keeps what was written.
      mfc->dmaq.tag_mask = value;
      mfc->regs.channel_image[CH_WR_TAG_MASK] = value;
      CHAN_DEBUG(DEBUG_FUNC_DMA, "%s: CH_MFC_WR_TAGMASK: setting tag mask to 0x%X", MFC_PrintName(mfc), value);
      return;
    case CH_WR_TAG_UPDATE:
      mfc->regs.channel_image[CH_WR_TAG_UPDATE] = value;
      MFC_TagUpdateRequest(mfc, value);
      return;
    case CH_WR_LIST_ACK: DMAQ_ResumeStalledList(mfc, value); return;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "%s: Func_MFC_Channel_Write: Unexpected channel %d (0x%X)", MFC_PrintName(mfc),
                  channel, static_cast<unsigned>(channel));
      return;
  }
}

// Sets chan_wait, which the channel instructions test to leave the operation pending. SPU_WAITING,
// the bit that SPU_ClearWaitBit looks at, is not set here. The trigger fires on each call, so a
// retry that stalls again reports again.
void SPU_ChannelStallStart(APU_t* spu, int channel) {
  spu->chan_wait = 1;
  spu->chan_number = static_cast<uint32_t>(channel);
  const GenericMachine* m = spu->mcm ? spu->mcm->machine : nullptr;
  const std::string mcm = std::to_string(spu->mcm ? spu->mcm->number : 0);
  const std::string index = std::to_string(spu->index);
  const std::string number = std::to_string(channel);
  ZEM_TriggerFire("SPE_CHANNEL_STALL_START",
                  {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", index, "channel", number});
}

void SPU_ClearWaitBit(APU_t* spu) {
  // Without effect unless the SPU is waiting, so callers may use it after an event without
  // checking the state first.
  if (!spu || !(spu->status & SPU_WAITING)) return;
  spu->status &= ~SPU_WAITING;
  WriteWaitRecord(spu);
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: %s W bit", Name(spu), "Clear");
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: Set SPU state = 0x%08X", Name(spu), spu->status);
  // Resumed last, so that the advance job finds the wait bit already clear.
  SPU_ResumeAdvanceJob(spu);
}

// ---- run-state changes -------------------------------------------------------------

void Func_MFC_SPU_HaltStateChange(SPUComplexData* mfc) {
  if (!mfc) return;
  mfc->halt_changes += 1;
  const uint32_t halt = mfc->spu ? mfc->spu->halt_status : 0;
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_SPU_HaltStateChange halt_status=%d", MFC_PrintName(mfc),
             static_cast<int>(halt));
  // The two halt bits are added to the class 2 status and nothing is cleared: halt status 1 sets
  // 4, 2 sets 2, and 3 sets both.
  uint64_t& status = mfc->regs.int_stat[2];
  if (halt & 1) status |= 4;
  if (halt & 2) status |= 2;
  // Posted after the status is updated, since the delivery looks for classes that have something
  // pending.
  MFC_PostInterrupt(mfc->chip);
}

// ---- the decrementer ------------------------------------------------------------------

uint32_t MFC_DecrementerValue(SPUComplexData* mfc) {
  if (!DecrementerRunning(mfc)) return mfc->decr_value;
  const uint64_t period = TimeBasePeriod(mfc);
  const uint64_t now = Now(mfc);
  // Only whole periods are taken, and the rest stays in decr_time. With period 10, value 100
  // stored at 1000 and the time now 1057, k is 5, the value becomes 95 and decr_time 1050, so the
  // 7 ticks left count towards the next step. The subtraction wraps from 0 to 0xFFFFFFFF.
  const uint64_t k = now > mfc->decr_time ? (now - mfc->decr_time) / period : 0;
  mfc->decr_value -= static_cast<uint32_t>(k);
  mfc->decr_time += k * period;
  return mfc->decr_value;
}

void MFC_DecrementerWrite(SPUComplexData* mfc, uint32_t value) {
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: Decrementer is written with 0x%08X", MFC_PrintName(mfc), value);
  mfc->regs.channel_image[CH_WR_DEC] = value;
  // Writing a value with the top bit set over one without it counts as an expiry, for instance
  // 0x80000000 over 5. This must be tested before decr_value is replaced, and only a running
  // decrementer raises it.
  if (DecrementerRunning(mfc) && static_cast<int32_t>(MFC_DecrementerValue(mfc)) >= 0 &&
      static_cast<int32_t>(value) < 0)
    MFC_DecrementerExpired(mfc);
  mfc->decr_value = value;
  mfc->decr_time = Now(mfc);
  // Called even when the decrementer already runs, because the start also thaws the job, which
  // then works out its wake time from the new value.
  if (!(mfc->regs.cntl & kCntlDecrHalt)) MFC_DecrementerStart(mfc);
}

// decr_time is not touched. Whoever starts a stopped decrementer must have set it, as
// MFC_DecrementerWrite does, or the time spent stopped is counted as elapsed.
void MFC_DecrementerStart(SPUComplexData* mfc) {
  if (!DecrementerRunning(mfc)) {
    CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: Decrementer Started", MFC_PrintName(mfc));
    mfc->regs.cntl |= kCntlDecrRunning;
  }
  ThawDecrementer(mfc);
}

void MFC_DecrementerStop(SPUComplexData* mfc) {
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: Decrementer Stopped", MFC_PrintName(mfc));
  // The value it shows now is the value it keeps.
  MFC_DecrementerValue(mfc);
  mfc->regs.cntl &= ~kCntlDecrRunning;
  // The job may be in its timed wait for an expiry that is no longer due. Thawing it after the
  // running bit is cleared lets it see the stop and park itself.
  ThawDecrementer(mfc);
}

void MFC_DecrementerExpired(SPUComplexData* mfc) {
  CHAN_DEBUG(DEBUG_FUNC_MFC, "%s: Decrementer Expired (decr=0x%08X)", MFC_PrintName(mfc), MFC_DecrementerValue(mfc));
  GenerateEvent(mfc, kEventDecrementer);
  // Follows the event, so that an SPU waiting on its event status finds the event there when it
  // resumes.
  if (mfc->spu) SPU_ClearWaitBit(mfc->spu);
}

// Runs for as long as the job exists: it sleeps while the decrementer is stopped, otherwise waits
// until the value would pass 0. Each start, stop or write thaws it, and it then begins again with
// the current state.
void MFC_DecrementerJob(void* argument) {
  auto* mfc = static_cast<SPUComplexData*>(argument);
  for (;;) {
    // The state is tested again after each thaw, because a stop thaws the job as well.
    while (!DecrementerRunning(mfc)) {
      job_set_frozen(mfc->decr_job, 1);
      job_wait_thawed(mfc->decr_job);
    }
    // Read first because the call also moves decr_time, on which the wake time is based. With
    // value 3, period 10 and decr_time 1000, the wake is 1000 + 4 * 10 = 1040. Held in 64 bits, so
    // that adding 1 to 0xFFFFFFFF does not give 0.
    const uint64_t value = MFC_DecrementerValue(mfc);
    // Whole periods from the value's own time, so that the expiry falls on
    // the period in which the value passes from 0 to all ones.
    const uint64_t wake = mfc->decr_time + (value + 1) * TimeBasePeriod(mfc);
    const uint64_t now = Now(mfc);
    job_set_frozen(mfc->decr_job, 1);
    // A result of 0 is taken as the time having run out. Any other result means the job was woken
    // early, and the loop computes a new wake time without raising the event. A wake time already
    // past waits 0 ticks.
    if (job_counter_timed_wait(mfc->decr_job, wake > now ? wake - now : 0) == 0) MFC_DecrementerExpired(mfc);
  }
}

void MFC_NewDecrementerJob(SPUComplexData* mfc) {
  // At most one job per MFC: a second call changes nothing. Without a link or a simulation no job
  // is made, and decr_job stays null.
  if (mfc->decr_job || !mfc->chip || !mfc->chip->mcm || !mfc->chip->mcm->link) return;
  tsim* sim = InstanceLink__GetTsim(mfc->chip->mcm->link);
  if (!sim) return;
  char name[32];
  std::snprintf(name, sizeof name, "spu %d decr", static_cast<int>(mfc->spe_number));
  mfc->decr_job = job_new(sim, name, nullptr, MFC_DecrementerJob, mfc);
}

void MFC_DeleteDecrementerJob(SPUComplexData* mfc) {
  if (mfc->decr_job) job_delete(mfc->decr_job);
  // Cleared so that ThawDecrementer skips the deleted job and MFC_NewDecrementerJob can make
  // another.
  mfc->decr_job = nullptr;
}
