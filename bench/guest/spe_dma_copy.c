/* The guest of the guest-driven DMA benchmark (bench/spe_dma_guest.cpp), in
 * hypervisor real mode as the loader leaves it. It stops the run (call
 * through code 31) between its phases so that the benchmark can time each
 * one and change the mode:
 *   1. fills the 64 MB source buffer with a pattern of its offsets;
 *   2. moves it to the DMA buffer through SPE 0's local store, a GET of
 *      16 KB into one of four local-store slots and a PUTF of the same tag
 *      back out, waiting for a slot's tag in Prxy_TagStatus before reusing
 *      the slot;
 *   3. copies it to the copy buffer with its own 8-byte load/store loop;
 *   4. checks both buffers against the pattern.
 * What it found stands in the report words at REPORT: the magic, the phase
 * that failed (0 for none), the DMA buffer's and the copy buffer's wrong
 * double words, the commands that MFC_CMDStatus refused, and a second magic
 * once the check has run. */
#include "../../tests/guest/chip/spe_mfc_proxy.h"
#include "../../tests/support/callthru_console.h"

#define PRXY_QUERY_MASK (PROBLEM + 0x321C)
#define PRXY_TAG_STATUS (PROBLEM + 0x322C)

#define TOTAL (64UL << 20)
#define SOURCE 0x1000000UL
#define DMA_COPY 0x5000000UL
#define LOOP_COPY 0x9000000UL
#define CHUNK 0x4000U
#define SLOTS 4U
#define GET 0x40U
#define PUTF 0x22U

#define REPORT 0x80000UL
#define REPORT_MAGIC 0x5350454443505931UL
#define REPORT_DONE 0x444F4E4544415441UL

/* A bound on every wait: a queue that stopped ends the run, not the host. */
#define WAIT_LIMIT 10000000UL

static inline u64 pattern(u64 offset) { return (offset * 0x9E3779B97F4A7C15UL) ^ 0x0123456789ABCDEFUL; }

static void report(u64 word, u64 value) { *(volatile u64*)(REPORT + 8 * word) = value; }

/* Submits one command until MFC_CMDStatus takes it; 0 when it never does. */
static int submit(u32 lsa, u64 ea, u32 tag, u32 command, u64* refused) {
  for (u64 tries = 0; tries < WAIT_LIMIT; ++tries) {
    if (proxy(lsa, ea, CHUNK, tag, command) == 0) return 1;
    ++*refused;
  }
  return 0;
}

static int wait_tags(u32 mask) {
  for (u64 tries = 0; tries < WAIT_LIMIT; ++tries)
    if ((ld32(PRXY_TAG_STATUS) & mask) == mask) return 1;
  return 0;
}

/* HID4 with its real-mode data accesses cache inhibited (bits 44-45 of
 * the register read as 01): in real mode nothing else keeps the SPE's
 * registers out of the caches. */
#define HID4 1012
#define HID4_REAL_MODE_CI (3UL << 44)
#define HID4_REAL_MODE_CI_ON (1UL << 44)

static inline u64 hid4(void) {
  u64 v;
  __asm__ volatile("mfspr %0,%1" : "=r"(v) : "i"(HID4));
  return v;
}
static inline void set_hid4(u64 v) { __asm__ volatile("sync\n\tmtspr %1,%0\n\tisync" : : "r"(v), "i"(HID4) : "memory"); }

static int dma_move(u64* refused) {
  st64(MFC_SR1, 0x21);
  st32(PRXY_QUERY_MASK, (1U << SLOTS) - 1);
  for (u64 offset = 0, k = 0; offset < TOTAL; offset += CHUNK, ++k) {
    const u32 slot = (u32)(k % SLOTS);
    if (k >= SLOTS && !wait_tags(1U << slot)) return 0;
    if (!submit(slot * CHUNK, SOURCE + offset, slot, GET, refused)) return 0;
    if (!submit(slot * CHUNK, DMA_COPY + offset, slot, PUTF, refused)) return 0;
  }
  return wait_tags((1U << SLOTS) - 1);
}

/* Eight bytes a turn: ldx, stdx, addi, bdnz. */
static void loop_copy(u64 to, u64 from, u64 bytes) {
  u64 offset = 0;
  __asm__ volatile(
      "mtctr %3\n"
      "1: ldx 9,%1,%0\n"
      "stdx 9,%2,%0\n"
      "addi %0,%0,8\n"
      "bdnz 1b\n"
      : "+b"(offset)
      : "r"(from), "r"(to), "r"(bytes / 8)
      : "r9", "ctr", "memory");
}

static u64 wrong_words(u64 base) {
  u64 wrong = 0;
  for (u64 offset = 0; offset < TOTAL; offset += 8)
    if (*(volatile u64*)(base + offset) != pattern(offset)) ++wrong;
  return wrong;
}

void _start(void) {
  u64 refused = 0;
  for (u64 word = 0; word < 6; ++word) report(word, 0);
  for (u64 offset = 0; offset < TOTAL; offset += 8) *(volatile u64*)(SOURCE + offset) = pattern(offset);
  for (u64 offset = 0; offset < TOTAL; offset += 8) {
    *(volatile u64*)(DMA_COPY + offset) = 0;
    *(volatile u64*)(LOOP_COPY + offset) = 0;
  }
  report(0, REPORT_MAGIC);
  callthru(31, 0, 0);
  /* The DMA phase touches little but the SPE's registers: all of its data
   * accesses go cache inhibited, the copy loop's stay cacheable. */
  const u64 saved_hid4 = hid4();
  set_hid4((saved_hid4 & ~HID4_REAL_MODE_CI) | HID4_REAL_MODE_CI_ON);
  if (!dma_move(&refused)) report(1, 2);
  set_hid4(saved_hid4);
  callthru(31, 0, 0);
  loop_copy(LOOP_COPY, SOURCE, TOTAL);
  callthru(31, 0, 0);
  report(2, wrong_words(DMA_COPY));
  report(3, wrong_words(LOOP_COPY));
  report(4, refused);
  report(5, REPORT_DONE);
  out("spe dma copy done\n");
  callthru(31, 0, 0);
  for (;;) {
  }
}
