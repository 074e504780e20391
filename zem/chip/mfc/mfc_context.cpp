// The MFC's context words: the DMA queue save and restore of MFC_CQ_SR and
// the SPU command-channel words of the PRIV2 area.
#include "zem/chip/mfc/mfc_context.h"

#include <algorithm>
#include <vector>

#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

namespace {

// Converts DMA queue entries to and from 64-bit save words, four words or 32 bytes per pool entry,
// and packs SPU channel state into words of the same width. A read goes through Locate, which
// turns an offset into queue, entry and word, to SaveWord; a write goes through Locate to
// RestoreWord. Reading a queue's first word also stamps the queue order into its entries, and
// writing its last word relinks the queue from those stamps. So reads must start at the first word
// and writes must end with the last.
#define CONTEXT_DEBUG(flag, ...)                                                       \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// 16384 bytes are 2048 list elements of 8 bytes. The saved fields can hold more than either limit
// (a 12-bit count reaches 4095, an 11-bit size in quadwords 32752 bytes), so RestoreWord cuts both
// down.
constexpr uint32_t kMaxTransfer = 16384;
constexpr uint32_t kMaxListElements = kMaxTransfer / 8;

// Bits are numbered from the most significant (bit 0) of the 64-bit word;
// a field runs from `first` to `last` inclusive.
constexpr uint64_t FieldMask(int first, int last) {
  const int width = last - first + 1;
  return width >= 64 ? ~0ull : (1ull << width) - 1;
}

// ORs the value in, so the field's bits must still be zero; SaveWord starts from 0 for that
// reason. For bits 35 to 39 the shift is 24, which turns a tag of 5 into 0x05000000.
void Put(uint64_t& word, int first, int last, uint64_t value) {
  word |= (value & FieldMask(first, last)) << (63 - last);
}

uint64_t Get(uint64_t word, int first, int last) { return (word >> (63 - last)) & FieldMask(first, last); }

MFC_DMAQEntry* PoolEntry(MFC_DMAQueue* queue, int index) {
  return reinterpret_cast<MFC_DMAQEntry*>(queue->entries + queue->entry_size * static_cast<size_t>(index));
}

// The queue, entry and word a save-region offset names; false when the
// queue has no entries.
struct Slot {
  MFC_DMAQueue* queue;
  bool spu;
  int entry;
  int word;
};

bool Locate(SPUComplexData* mfc, uint64_t offset, Slot* slot) {
  MFC_QueueState& q = mfc->dmaq;
  // Offsets count from the start of the PRIV2 area, so the region's start at 0x2000 is 256 entries
  // of 32 bytes in. With an SPU capacity of 16 the boundary is 272 * 32 = 0x2200, and offsets from
  // there on name proxy entries.
  const uint64_t spu_end = (static_cast<uint64_t>(std::max(q.spu_queue.capacity, 0)) + 256) * 32;
  slot->spu = offset < spu_end;
  slot->queue = slot->spu ? &q.spu_queue : &q.proxy_queue;
  if (slot->queue->capacity <= 0 || !slot->queue->entries) return false;
  // Masking with capacity - 1 drops the 256-entry base and depends on a power-of-two capacity.
  // With 16 entries, offset 0x2048 gives 258 & 15 = entry 2, and its word is 0x409 & 3 = 1.
  slot->entry = static_cast<int>((offset >> 5) & static_cast<uint64_t>(slot->queue->capacity - 1));
  slot->word = static_cast<int>((offset >> 3) & 3);
  return true;
}

uint32_t SizeLeft(const MFC_DMAQEntry* e) {
  return e->bytes_done < e->size ? static_cast<uint32_t>(e->size - e->bytes_done) : 0;
}

uint64_t SaveWord(SPUComplexData* mfc, const Slot& s) {
  const MFC_DMAQEntry* e = PoolEntry(s.queue, s.entry);
  const bool list = MFC_IsListCommand(e->opcode);
  // Progress is folded into the saved values: the address has moved on by bytes_done and the size
  // shrinks to match. RestoreWord can then zero bytes_done, ls_offset and list_index, and the
  // command goes on from the same byte.
  const uint64_t ea = e->ea + e->bytes_done;
  uint64_t w = 0;
  switch (s.word) {
    case 0:
      // The element address in doublewords: 15 bits span the local store.
      Put(w, 0, 14, (e->list_addr + static_cast<uint32_t>(e->list_index) * 8u) >> 3);
      // The count matches the advanced element address. With 10 elements and list_index 3 it saves
      // 7, and the address field points 24 bytes past list_addr.
      Put(w, 15, 26, e->list_count > e->list_index ? e->list_count - e->list_index : 0);
      Put(w, 27, 34, e->opcode);
      Put(w, 35, 39, e->tag);
      Put(w, 40, 40, list && e->list_count >= 2 ? 1 : 0);
      Put(w, 41, 43, e->rclass_id);
      Put(w, 44, 46, e->tclass_id);
      break;
    case 1: Put(w, 0, 51, ea >> 12); break;
    case 2: {
      // What is left of the command, or of the list's current element.
      const bool units = e->size >= 16;
      // Sizes of 16 or more are saved in quadwords with bit 38 set, since 16384 does not fit 11
      // bits as a byte count but 1024 does. A smaller command keeps its count in bytes.
      const uint32_t left = SizeLeft(e);
      // The local-store address in quadwords: 14 bits span the local
      // store; its low four bits are those of the effective address.
      Put(w, 0, 13, (e->lsa + e->ls_offset) >> 4);
      Put(w, 14, 24, units ? left / 16 : left);
      Put(w, 25, 36, ea & 0xFFF);
      Put(w, 38, 38, units ? 1 : 0);
      Put(w, 40, 40, e->error ? 1 : 0);
      break;
    }
    default: {
      Put(w, 0, 0, e->EA_valid ? 1 : 0);
      Put(w, 1, 1, e->stall ? 1 : 0);
      Put(w, 2, 2, e->started ? 1 : 0);
      Put(w, 3, 3, e->done ? 1 : 0);
      Put(w, 16, 16, e->save_active ? 1 : 0);
      Put(w, 19, 23, static_cast<uint64_t>(e->save_position));
      Put(w, 26, 26, e->sync_mark ? 1 : 0);
      Put(w, 28, 28, e->stall_wait ? 1 : 0);
      if (s.spu) {
        const MFC_QueueState& q = mfc->dmaq;
        // Tag counts travel two per SPU entry: entry 3 carries tags 6 and 7, so 16 entries cover
        // 32 tags. The bound keeps the index inside the count arrays for larger queues.
        // RestoreWord does not read these counts back.
        const int even = 2 * s.entry;
        if (even + 1 < 32) {
          Put(w, 32, 36, q.spu_tag_count[even]);
          Put(w, 37, 41, q.spu_tag_count[even + 1]);
          Put(w, 42, 45, q.proxy_tag_count[even]);
          Put(w, 46, 49, q.proxy_tag_count[even + 1]);
        }
        Put(w, 50, 50, e->stall_wait ? 1 : 0);
        Put(w, 51, 51, list && e->list_count > 1 ? 1 : 0);
      }
      break;
    }
  }
  return w;
}

void RestoreWord(SPUComplexData* mfc, const Slot& s, uint64_t v) {
  MFC_DMAQEntry* e = PoolEntry(s.queue, s.entry);
  switch (s.word) {
    case 0: {
      e->list_addr = static_cast<uint32_t>(Get(v, 0, 14) << 3);
      uint32_t count = static_cast<uint32_t>(Get(v, 15, 26));
      if (count > kMaxListElements) {
        WARNING(2, "%s: Restored dma queue entry %d has %u list elements, more than %u; %u kept", MFC_PrintName(mfc),
                s.entry, count, kMaxListElements, kMaxListElements);
        count = kMaxListElements;
      }
      e->list_count = static_cast<uint16_t>(count);
      e->list_index = 0;
      e->opcode = static_cast<uint16_t>(Get(v, 27, 34));
      e->tag = static_cast<uint16_t>(Get(v, 35, 39));
      e->rclass_id = static_cast<uint8_t>(Get(v, 41, 43));
      e->tclass_id = static_cast<uint8_t>(Get(v, 44, 46));
      break;
    }
    // Keeps the low 12 bits, as word 2 keeps the upper 52, so the two words can arrive in either
    // order.
    case 1: e->ea = (Get(v, 0, 51) << 12) | (e->ea & 0xFFF); break;
    case 2: {
      e->lsa = static_cast<uint32_t>((Get(v, 0, 13) << 4) | (Get(v, 25, 36) & 0xF));
      e->ls_offset = 0;
      uint32_t size = static_cast<uint32_t>(Get(v, 14, 24));
      if (Get(v, 38, 38)) size *= 16;
      if (size > kMaxTransfer) {
        WARNING(2, "%s: Restored dma queue entry %d has size %u, more than %u; %u kept", MFC_PrintName(mfc), s.entry,
                size, kMaxTransfer, kMaxTransfer);
        size = kMaxTransfer;
      }
      e->size = static_cast<uint16_t>(size);
      e->ea = (e->ea & ~0xFFFull) | Get(v, 25, 36);
      e->bytes_done = 0;
      e->error = static_cast<uint32_t>(Get(v, 40, 40));
      break;
    }
    default:
      e->EA_valid = static_cast<uint32_t>(Get(v, 0, 0));
      e->stall = static_cast<uint32_t>(Get(v, 1, 1));
      e->started = static_cast<uint32_t>(Get(v, 2, 2));
      e->done = static_cast<uint32_t>(Get(v, 3, 3));
      e->save_active = static_cast<uint32_t>(Get(v, 16, 16));
      e->save_position = static_cast<int32_t>(Get(v, 19, 23));
      e->sync_mark = static_cast<uint32_t>(Get(v, 26, 26));
      e->stall_wait = static_cast<uint32_t>(Get(v, 28, 28));
      // State tied to the old run is dropped: no transfer is outstanding, and with PA_valid clear
      // the address is translated again. The miss, translation and fetch flags would otherwise
      // keep the entry from being selected.
      e->finished = 0;
      e->sbi_inflight = 0;
      e->writeback_pending = 0;
      e->PA_valid = 0;
      e->SMM_translation = 0;
      e->xlate_miss = 0;
      e->list_entry_fetch = 0;
      break;
  }
}

uint32_t ChannelWord(const SPUComplexData* mfc, int channel) {
  return mfc->spu ? guest::ld32(mfc->spu->channel[channel].data) : 0;
}

// A restored SPU command channel: its data word and the MFC's copy of the
// command parameter.
void RestoreChannel(SPUComplexData* mfc, int channel, uint32_t value) {
  if (mfc->spu) guest::st32(mfc->spu->channel[channel].data, value);
  Func_MFC_Channel_Write(mfc, channel, value);
}

}  // namespace

void MFC_QueueSaveMark(SPUComplexData* mfc, MFC_DMAQueue* queue) {
  // Marks are cleared over the whole pool, as entries that left the queue since an earlier save
  // would otherwise still count as active.
  for (int i = 0; i < queue->capacity; ++i) {
    MFC_DMAQEntry* e = PoolEntry(queue, i);
    e->save_position = 0;
    e->save_active = 0;
  }
  int position = 0;
  for (MFC_QEntry* h = queue->head; h; h = h->next, ++position) {
    auto* e = reinterpret_cast<MFC_DMAQEntry*>(h);
    e->save_position = position;
    e->save_active = 1;
    CONTEXT_DEBUG(DEBUG_FUNC_DMA, "%s: saving dma queue active entry #%d, index=%d", MFC_PrintName(mfc), position,
                  h->index);
  }
}

uint64_t MFC_QueueSaveRead(SPUComplexData* mfc, uint64_t offset) {
  Slot s{};
  if (!Locate(mfc, offset, &s)) return 0;
  if (s.entry == 0 && s.word == 0) MFC_QueueSaveMark(mfc, s.queue);
  if (s.word == 3) {
    const MFC_DMAQEntry* e = PoolEntry(s.queue, s.entry);
    CONTEXT_DEBUG(DEBUG_SPUAREA,
                  "saving dma queue active index=%d, EA_valid=%d, PA_valid=%d, SMM_translation=%d,list_entry_fetch=%d, "
                  "stall=%d, writeback_pending=%d,   started=%d, sbi_inflight=%d, done=%d, finished=%d  ",
                  s.entry, e->EA_valid, e->PA_valid, e->SMM_translation, e->list_entry_fetch, e->stall,
                  e->writeback_pending, e->started, e->sbi_inflight, e->done, e->finished);
  }
  return SaveWord(mfc, s);
}

void MFC_QueueRestoreWrite(SPUComplexData* mfc, uint64_t offset, uint64_t value) {
  Slot s{};
  if (!Locate(mfc, offset, &s)) return;
  RestoreWord(mfc, s, value);
  // The pool must be fully written by now, since the rebuild reads save_active and save_position
  // from all of its entries.
  if (s.word != 3 || s.entry != s.queue->capacity - 1) return;
  CONTEXT_DEBUG(DEBUG_SPUAREA, "%s: Restoring %s dma queue", MFC_PrintName(mfc), s.spu ? "SPU" : "Proxy");
  uint32_t* counts = s.spu ? mfc->dmaq.spu_tag_count : mfc->dmaq.proxy_tag_count;
  // This queue's tag counts restart from zero before its entries are enqueued again below, so
  // commands counted before the restore do not linger.
  std::fill(counts, counts + 32, 0u);
  if (s.queue->count > 0 || s.queue->head)
    WARNING(2, "%s: Restoring dma queue that was not purged.", MFC_PrintName(mfc));
  MFC_QueueRestoreRebuild(mfc, s.queue, s.spu);
}

void MFC_QueueRestoreRebuild(SPUComplexData* mfc, MFC_DMAQueue* queue, bool is_spu) {
  // Every entry leaves the queue and the free list first, so that an entry
  // still queued is not linked in twice.
  queue->head = queue->tail = queue->free_list = nullptr;
  queue->count = 0;
  std::vector<MFC_DMAQEntry*> active;
  for (int i = 0; i < queue->capacity; ++i) {
    MFC_DMAQEntry* e = PoolEntry(queue, i);
    e->header.next = e->header.prev = nullptr;
    if (e->save_active) {
      e->header.free = 1;
      active.push_back(e);
    } else {
      e->header.free = 0;
      MFCQueue_FreeEntry(queue, &e->header);
    }
  }
  // Pool entries 0, 1 and 2 with positions 2, 0 and 1 are enqueued as 1, 2, 0, which is the order
  // the queue had when it was marked.
  std::stable_sort(active.begin(), active.end(), [](const MFC_DMAQEntry* a, const MFC_DMAQEntry* b) {
    return a->save_position < b->save_position;
  });
  for (MFC_DMAQEntry* e : active) {
    CONTEXT_DEBUG(DEBUG_FUNC_DMA, "%s: restoring dma queue active entry #%d, index=%d", MFC_PrintName(mfc),
                  e->save_position, e->header.index);
    if (is_spu)
      DMAQ_EnqueueSPU(mfc, e);
    else
      DMAQ_EnqueueProxy(mfc, e);
  }
}

uint64_t MFC_SPUChannelAddrRead(const SPUComplexData* mfc) {
  return (static_cast<uint64_t>(ChannelWord(mfc, MFC_CH_MFC_LSA)) << 32) + ChannelWord(mfc, MFC_CH_MFC_LSA + 1);
}

uint64_t MFC_SPUChannelCmdRead(const SPUComplexData* mfc) {
  // The fourth and fifth parameter words share the low half, 16 bits each. They are joined by
  // addition, so the last must stay below 0x10000 or it carries into its neighbour.
  return (static_cast<uint64_t>(ChannelWord(mfc, MFC_CH_MFC_LSA + 2)) << 32) +
         (static_cast<uint64_t>(ChannelWord(mfc, MFC_CH_MFC_LSA + 3)) << 16) + ChannelWord(mfc, MFC_CH_MFC_LSA + 4);
}

uint64_t MFC_SPUTagUpdateRead(const SPUComplexData* mfc) {
  if (MFC_ChipVersion(mfc) < 0x20000) return 0;
  return (mfc->regs.channel_image[MFC_CH_WR_TAG_UPDATE] & 3) + (mfc->dmaq.tag_update_pending ? 4 : 0);
}

void MFC_SPUChannelAddrRestore(SPUComplexData* mfc, uint64_t value) {
  RestoreChannel(mfc, MFC_CH_MFC_LSA, static_cast<uint32_t>(value >> 32));
  RestoreChannel(mfc, MFC_CH_MFC_LSA + 1, static_cast<uint32_t>(value));
}

void MFC_SPUChannelCmdRestore(SPUComplexData* mfc, uint64_t value) {
  RestoreChannel(mfc, MFC_CH_MFC_LSA + 2, static_cast<uint32_t>(value >> 32));
  RestoreChannel(mfc, MFC_CH_MFC_LSA + 3, static_cast<uint32_t>((value >> 16) & 0xFFFF));
  RestoreChannel(mfc, MFC_CH_MFC_LSA + 4, static_cast<uint32_t>(value & 0xFFFF));
}

void MFC_SPUTagUpdateRestore(SPUComplexData* mfc, uint64_t value) {
  // A value of 7 leaves request 3 with nothing pending; 5 leaves request 1 waiting. The request
  // goes both to the channel image, which MFC_SPUTagUpdateRead uses, and to the queue state.
  const uint32_t request = static_cast<uint32_t>(value & 3);
  mfc->regs.channel_image[MFC_CH_WR_TAG_UPDATE] = request;
  mfc->dmaq.tag_update_request = request;
  // Only a conditional request ("any" or "all") can be left waiting.
  mfc->dmaq.tag_update_pending = (value & 4) && (request == 1 || request == 2) ? 1 : 0;
}
