/* SPE 0's translated DMA from a guest in hypervisor real mode. The guest
 * builds a hashed page table, gives one segment to its own SLB (slbmte) and
 * to the MFC's (SLB_Index, SLB_ESID, SLB_VSID, MFC_SDR, relocation in
 * MFC_SR1), and compares what a GET of a mapped address moves with what the
 * thread itself reads at that address with data relocation on. A PUT comes
 * back the same way. A segment without an SLB entry and a page without a
 * PTE fault with their class-1 status, MFC_DAR and MFC_DSISR, and the
 * transfer completes once the guest has mapped it and restarted the queue.
 * A tlbie of the thread reaches the MFC TLB: after the PTE moves to another
 * real page, the next GET reads the new page. */
#include "spe_mfc_proxy.h"

#define PRIV2 (SPE0_LS + 0x60000)
#define MFC_CNTL (PRIV2 + 0x3000)
#define SLB_INDEX (PRIV2 + 0x1108)
#define SLB_ESID (PRIV2 + 0x1110)
#define SLB_VSID (PRIV2 + 0x1118)
#define MFC_SDR (PRIV1 + 0x400)
#define INT_MASK_CLASS1 (PRIV1 + 0x108)
#define INT_STAT_CLASS1 (PRIV1 + 0x148)
#define MFC_DSISR (PRIV1 + 0x610)
#define MFC_DAR (PRIV1 + 0x620)

#define HTAB 0x200000UL /* HTABSIZE 0: 2048 groups of 128 bytes */
#define SEGMENT 0x30000000UL
#define VSID 0x1234UL
#define OTHER_SEGMENT 0x50000000UL
#define OTHER_VSID 0x99UL

#include "../../support/callthru_console.h"

/* The PTE group of a 4 KB page by the primary hash. */
static u64 group(u64 vsid, u64 ea) {
  const u64 hash = vsid ^ ((ea >> 12) & 0xFFFF);
  return HTAB | ((hash << 7) & 0x3FF80);
}

static void map(u64 vsid, u64 ea, u64 ra) {
  const u64 at = group(vsid, ea);
  st64(at + 8, ra | 0x192); /* R, C, M, PP 2 */
  st64(at, (vsid << 12) | (((ea >> 23) & 31) << 7) | 1);
}

static void segment(u64 index, u64 esid, u64 vsid) {
  const u64 rs = vsid << 12;
  const u64 rb = esid | 0x8000000UL | index;
  /* slbmte rs,rb */
  __asm__ volatile("mr 4,%0\n\tmr 5,%1\n\t.long 0x7C802B24\n\tisync" : : "r"(rs), "r"(rb) : "r4", "r5", "memory");
  st64(SLB_INDEX, index);
  st64(SLB_ESID, esid | 0x8000000UL);
  st64(SLB_VSID, vsid << 12);
}

/* A doubleword the thread reads through its own MMU. */
static u64 mapped_load(u64 ea) {
  u64 v, msr;
  __asm__ volatile(
      "mfmsr %1\n\t"
      "ori 6,%1,0x10\n\t"
      "mtmsrd 6\n\t"
      "isync\n\t"
      "ld %0,0(%2)\n\t"
      "mtmsrd %1\n\t"
      "isync"
      : "=&r"(v), "=&r"(msr)
      : "b"(ea)
      : "r6", "memory");
  return v;
}

static void tlbie(u64 rb) {
  __asm__ volatile("li 0,0\n\tmr 3,%0\n\t.long 0x7C001A64\n\tsync" : : "r"(rb) : "r0", "r3", "memory");
}

static u32 differences(u64 ls, u64 ea, u32 bytes) {
  u32 bad = 0;
  for (u32 i = 0; i < bytes; i += 8)
    if (ld64(SPE0_LS + ls + i) != mapped_load(ea + i)) ++bad;
  return bad;
}

void _start(void) {
  for (u64 a = HTAB; a < HTAB + 0x40000; a += 8) st64(a, 0);
  __asm__ volatile("mtspr 25,%0\n\tisync" : : "r"(HTAB) : "memory");
  st64(MFC_SDR, HTAB);
  st64(MFC_SR1, 0x33); /* local store, tlbie, relocation, run control */
  st64(INT_MASK_CLASS1, 0);
  segment(0, SEGMENT, VSID);
  map(VSID, SEGMENT + 0x5000, 0x300000);
  for (u64 i = 0; i < 0x1000; i += 8) st64(0x300000 + i, 0x5A00000000000000UL | (0x300000 + i));

  out_hex_line("get status ", proxy(0x400, SEGMENT + 0x5080, 0x100, 1, 0x40), 8);
  out_hex_line("get drained ", drained(), 8);
  out_hex_line("get differences ", differences(0x400, SEGMENT + 0x5080, 0x100), 8);
  out_hex_line("mapped first ", mapped_load(SEGMENT + 0x5080), 16);

  for (u64 i = 0; i < 0x80; i += 8) st64(SPE0_LS + 0x800 + i, 0xC300000000000000UL | i);
  out_hex_line("put status ", proxy(0x800, SEGMENT + 0x5800, 0x80, 2, 0x20), 8);
  out_hex_line("put drained ", drained(), 8);
  out_hex_line("put differences ", differences(0x800, SEGMENT + 0x5800, 0x80), 8);
  out_hex_line("put real ", ld64(0x300808), 16);

  /* No SLB entry for the segment. */
  for (u64 i = 0; i < 0x80; i += 8) st64(0x310000 + i, 0x6B00000000000000UL | i);
  out_hex_line("segment fault status ", proxy(0xC00, OTHER_SEGMENT + 0x40, 0x40, 3, 0x40), 8);
  for (int i = 0; i < 1000 && !ld64(INT_STAT_CLASS1); ++i) {
  }
  out_hex_line("segment class1 ", ld64(INT_STAT_CLASS1), 16);
  out_hex_line("segment dar ", ld64(MFC_DAR), 16);
  out_hex_line("segment cntl ", ld64(MFC_CNTL) & 0x300, 4);
  segment(1, OTHER_SEGMENT, OTHER_VSID);
  map(OTHER_VSID, OTHER_SEGMENT, 0x310000);
  st64(INT_STAT_CLASS1, 0xF);
  st64(MFC_CNTL, 0x100000000UL);
  out_hex_line("segment restarted ", drained(), 8);
  out_hex_line("segment moved ", ld64(SPE0_LS + 0xC38), 16);

  /* No PTE for the page. */
  out_hex_line("page fault status ", proxy(0xD00, SEGMENT + 0x9000, 0x10, 4, 0x40), 8);
  for (int i = 0; i < 1000 && !ld64(INT_STAT_CLASS1); ++i) {
  }
  out_hex_line("page class1 ", ld64(INT_STAT_CLASS1), 16);
  out_hex_line("page dsisr ", ld64(MFC_DSISR), 16);
  out_hex_line("page dar ", ld64(MFC_DAR), 16);
  map(VSID, SEGMENT + 0x9000, 0x309000);
  st64(MFC_DSISR, 0);
  st64(INT_STAT_CLASS1, 0xF);
  st64(MFC_CNTL, 0x100000000UL);
  out_hex_line("page restarted ", drained(), 8);

  /* The PTE moves to another real page: the MFC TLB keeps the old one until
   * the tlbie. */
  for (u64 i = 0; i < 0x1000; i += 8) st64(0x320000 + i, 0x7E00000000000000UL | i);
  map(VSID, SEGMENT + 0x5000, 0x320000);
  proxy(0xE00, SEGMENT + 0x5000, 0x10, 5, 0x40);
  drained();
  out_hex_line("before tlbie ", ld64(SPE0_LS + 0xE00), 16);
  tlbie((VSID << 28) | 0x5000);
  proxy(0xE00, SEGMENT + 0x5000, 0x10, 5, 0x40);
  drained();
  out_hex_line("after tlbie ", ld64(SPE0_LS + 0xE00), 16);
  callthru(31, 0, 0);
  for (;;) {
  }
}
