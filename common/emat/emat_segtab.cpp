// Segment-table pools: one per memory map, keyed by VSID, protection flags,
// LPID and SDR1, so that every map (thread and context) that sees the same
// segment shares one table; and the page links inside a table.
#include <sys/mman.h>

#include "common/emat/emat.h"
#include "common/emat/emat_internal.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/sim_error.h"

namespace {

// Keeps a list of segment-table pools and, inside each pool, hash buckets of segment tables that
// hold page links. g_pools heads the list and segtab_new pushes onto it. segtab_lookup finds or
// creates the table of a segment, and segment_set_frame fills or clears the page of one address in
// such a table. segtab_tlbie splits its operand and hands over to segtab_invalidate_vpn, which
// empties pages but leaves the tables in their chains. segtab_free unmaps the tables of a pool and
// keeps the pool itself on the list, ready for new lookups.
segtab* g_pools = nullptr;

constexpr size_t kSegmentBytes = sizeof(emat_segment);

// Resets the whole page at once, so no load, store or fetch link stays behind when the frame link
// goes.
void Clear_Page(emat_page& page) { page = emat_page{}; }

}  // namespace

segtab* emat_all_pools() { return g_pools; }

// A failed mapping returns null before the list is touched. New pools go to the front, so a walk
// from emat_all_pools meets the newest first.
segtab* segtab_new() {
  auto* pool = static_cast<segtab*>(emat_map("segment table", sizeof(segtab), PROT_READ | PROT_WRITE, 1, nullptr));
  if (!pool) return nullptr;
  pool->next = g_pools;
  g_pools = pool;
  return pool;
}

// Returns the table whose key, LPIDR and SDR1 all match. A miss creates one when create is exactly
// 1; any other value makes this a pure lookup that returns null.
emat_segment* segtab_lookup(segtab* pool, ThreadState* thread, uint64_t vsid, int k, int n, int v, int b,
                            int create) {
  if (!pool || !thread) return nullptr;
  // The flags sit above the VSID in the key: K and V set give 8 + 2 = 0xA, shifted up by 52 bits.
  const uint64_t flags = (k ? 8u : 0u) | (n ? 4u : 0u) | (v ? 2u : 0u) | (b ? 1u : 0u);
  const uint64_t key = (flags << 52) | (vsid & EMAT_VSID_MASK);
  ProcessorState* processor = thread->processor;
  const uint64_t lpidr = Read_LPIDR(thread->iop);
  const uint64_t sdr1 = Reg64_Read(thread->iop, &processor->SDR1, "SDR1");
  // The low VSID bits choose the bucket, which needs a power-of-two bucket count. Flags, LPIDR and
  // SDR1 take no part, so variants of one VSID share a chain and need the full comparison below.
  const uint64_t index = vsid & (EMAT_POOL_BUCKETS - 1);
  emat_bucket& bucket = pool->buckets[index];
  emat_segment* found = nullptr;
  for (emat_segment* table = bucket.head; table; table = table->next) {
    if (table->KNVB_vsid == key && table->lpidr == lpidr && table->sdr1 == sdr1) {
      found = table;
      break;
    }
  }
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, thread, "segtab_lookup (<%p>): looking for 0x%016llX (%c%c%c%c), found 0x%016llX",
                  static_cast<void*>(pool), static_cast<ull>(key), k ? 'K' : ' ', n ? 'N' : ' ', v ? 'V' : ' ',
                  b ? 'B' : ' ', static_cast<ull>(found ? found->KNVB_vsid : 0));
  if (found || create != 1) return found;

  auto* table = static_cast<emat_segment*>(emat_map("segment", kSegmentBytes, PROT_READ | PROT_WRITE, 1, nullptr));
  if (!table) return nullptr;
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, thread, "segtab_lookup (<%p>): create 0x%016llX, index = 0x%016llX",
                  static_cast<void*>(pool), static_cast<ull>(key), static_cast<ull>(index));
  table->KNVB_vsid = key;
  table->lpidr = lpidr;
  table->sdr1 = sdr1;
  table->references = 0;
  // A bucket joins the in_use list when it gets its first table. Pushing it again later would
  // overwrite next_in_use and break the list.
  if (!bucket.head) {
    bucket.next_in_use = pool->in_use;
    pool->in_use = &bucket;
  }
  table->next = bucket.head;
  bucket.head = table;
  return table;
}

// Visits the buckets on the in_use list instead of scanning the whole array. Table pointers handed
// out earlier by segtab_lookup are dead afterwards.
void segtab_free(segtab* pool) {
  if (!pool) return;
  emat_bucket* bucket = pool->in_use;
  while (bucket) {
    emat_segment* table = bucket->head;
    while (table) {
      // The link lives in the memory about to be unmapped, so it is read first.
      emat_segment* next = table->next;
      if (EMAT_ON(EMAT))
        DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_free: vsid = 0x%016llX", static_cast<ull>(table->KNVB_vsid));
      emat_unmap(table, kSegmentBytes);
      table = next;
    }
    // The empty head is what makes segtab_lookup put this bucket on the in_use list again.
    bucket->head = nullptr;
    emat_bucket* next_bucket = bucket->next_in_use;
    bucket->next_in_use = nullptr;
    bucket = next_bucket;
  }
  pool->in_use = nullptr;
}

void segtab_free_all() {
  for (segtab* pool = g_pools; pool; pool = pool->next) segtab_free(pool);
}

// Expects page_size_bits between 12 and 28, since it shifts by page_size_bits - 12; segtab_tlbie
// clamps the value before calling.
void segtab_invalidate_vpn(segtab* pool, uint64_t vsid, int vsid_bits, uint64_t offset_28, int page_size_bits) {
  if (!pool) return;
  // A shift by 64 is undefined, so widths of 64 and up take the all-ones mask.
  const uint64_t vsid_mask = (vsid_bits >= 64 ? ~0ull : ((1ull << vsid_bits) - 1)) & EMAT_VSID_MASK;
  const uint64_t masked = vsid & vsid_mask;
  // Rounds the offset down to the page size, then counts in 4 KB pages. With offset 0x12345 and 16
  // bits, the mask leaves 0x10000, so pages 0x10 to 0x1F are cleared.
  const uint64_t first_page = (offset_28 & ((1ull << 28) - (1ull << page_size_bits))) >> 12;
  const uint64_t page_count = 1ull << (page_size_bits - 12);
  if (EMAT_ON(EMAT)) {
    DEBUG_MESSAGE("EMAT", nullptr, nullptr,
                  "segtab_invalidate_vpn (<%p>): vsid = 0x%016llX offset_28 = 0x%07X, vsid_bits = %d, "
                  "page_size_bits = %d",
                  static_cast<void*>(pool), static_cast<ull>(vsid), static_cast<unsigned>(offset_28), vsid_bits,
                  page_size_bits);
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_invalidate_vpn:     masked_vsid = 0x%016llX",
                  static_cast<ull>(masked));
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_invalidate_vpn:     index_base = 0x%016llX, index_count = %lld",
                  static_cast<ull>(masked & (EMAT_POOL_BUCKETS - 1)), 1LL);
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_invalidate_vpn:     page_index = 0x%016llX, page_count = %lld",
                  static_cast<ull>(first_page), static_cast<long long>(page_count));
  }
  emat_bucket& bucket = pool->buckets[masked & (EMAT_POOL_BUCKETS - 1)];
  for (emat_segment* table = bucket.head; table; table = table->next) {
    // The flag bits are masked off, and LPIDR and SDR1 are not compared, so a matching table loses
    // these pages whatever its protection flags or partition. The walk goes on after a match for
    // that reason.
    if (((table->KNVB_vsid & EMAT_VSID_MASK) & vsid_mask) != masked) {
      if (EMAT_ON(EMAT))
        DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_invalidate_vpn:         SKIPPING ... KNVB_vsid = 0x%016llX",
                      static_cast<ull>(table->KNVB_vsid));
      continue;
    }
    if (EMAT_ON(EMAT))
      DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_invalidate_vpn:         KNVB_vsid = 0x%016llX",
                    static_cast<ull>(table->KNVB_vsid));
    for (uint64_t p = first_page; p < first_page + page_count && p < EMAT_SEGMENT_PAGES; p++) Clear_Page(table->pages[p]);
  }
}

void segtab_tlbie(segtab* pool, uint64_t rb, int vsid_bits, int page_size_bits, int is) {
  if (is && EMAT_ON(EMAT)) DEBUG_MESSAGE("EMAT", nullptr, nullptr, "is = %d", is);
  // Clamping keeps the shifts in segtab_invalidate_vpn valid: under 12 the page count would shift
  // by a negative amount, and over 28 the offset mask would wrap.
  if (page_size_bits < 12 || page_size_bits > 28) {
    WARNING(2, "offset_bits = %d", page_size_bits);
    page_size_bits = page_size_bits < 12 ? 12 : 28;
  }
  if (EMAT_ON(EMAT))
    DEBUG_MESSAGE("EMAT", nullptr, nullptr, "segtab_tlbie (<%p>): rb = 0x%016llX, vsid_bits = %d, offset_bits = %d",
                  static_cast<void*>(pool), static_cast<ull>(rb), vsid_bits, page_size_bits);
  // The bits above the 28-bit segment offset serve as the VSID: rb 0x1234567000 splits into VSID
  // 0x123 and offset 0x4567000.
  segtab_invalidate_vpn(pool, rb >> 28, vsid_bits, rb & ((1ull << 28) - 1), page_size_bits);
}

// Links the page of ea to a frame after an access. Links of other access kinds survive while the
// frame stays the same, so a load following a store keeps the store link.
void segment_set_frame(emat_segment* table, frame_s* frame, uint64_t ea, MemAccess* access, int is64) {
  if (!table) return;
  emat_page& page = table->pages[(ea >> 12) & (EMAT_SEGMENT_PAGES - 1)];
  // A null frame or access is the way to unmap a single page.
  if (!frame || !access) {
    Clear_Page(page);
    return;
  }
  auto* old = emat_target<frame_s>(page.frame);
  if (old && old != frame) {
    // The page already leads to another real page: a stale mapping that
    // nothing invalidated. Install nothing; the next access translates.
    WARNING(2, "old frame = <%p>, new frame = <%p>, KNVB_vsid = 0x%016llX", static_cast<void*>(old),
            static_cast<void*>(frame), static_cast<ull>(table->KNVB_vsid));
    WARNING(2, "    ea = 0x%016llX, axd->ea = 0x%016llX, axd->pa = 0x%016llX, axd->vsid = 0x%016llX",
            static_cast<ull>(ea), static_cast<ull>(access->ea), static_cast<ull>(access->ra),
            static_cast<ull>(access->vsid));
    WARNING(2, "    old->pa = 0x%016llX, old->ma = <%p>", static_cast<ull>(old->pa), static_cast<void*>(old->host_page));
    WARNING(2, "    new->pa = 0x%016llX, new->ma = <%p>", static_cast<ull>(frame->pa),
            static_cast<void*>(frame->host_page));
    Clear_Page(page);
    return;
  }
  page.frame = emat_link(frame);
  // An unknown kind keeps the frame link just set but adds no load, store or fetch link.
  if (access->kind > 5) {
    WARNING(2, "segment_set_frame : function = %d\n", access->kind);
    return;
  }
  // The load link leads straight to the host page, while the store and fetch links lead to the
  // frame record.
  const uint64_t load = emat_link(frame->host_page);
  switch (access->kind) {
    case MEM_ACCESS_STORE:
      page.store = emat_link(frame);
      page.load = load;
      break;
    case MEM_ACCESS_FETCH:
      page.load = load;
      page.fetch = emat_link(frame);
      frame_get_xframe(frame, is64);
      break;
    default:  // loads and the cache kinds
      page.load = load;
      break;
  }
}
