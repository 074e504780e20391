/* A guest on a machine with the Ardun companion chip that sends one
 * Ethernet frame through EMAC 0, in hypervisor real mode as the loader
 * leaves it: it builds a 60-byte frame at FRAME, writes a ready descriptor
 * (rdy-mt and wrap, length 60, the frame's address) at TABLE, sets transmit
 * channel 0's table pointer (DCR 0x1A0) and its active bit (DCR 0x184)
 * through the chip's DCR window, and writes 0x80000007 to EMAC 0's
 * Transmit Mode 0. The memory-access layer hands the frame to the EMAC's
 * host interface and gives the descriptor back empty. A second request
 * finds the descriptor empty and sends nothing. Each value is printed on a
 * line of its own. */
typedef unsigned char u8;
typedef unsigned int u32;
typedef unsigned long u64;

#define CHIP 0x10000000000UL
#define EMAC0 (CHIP + 0x0000004540000800UL)
#define TXMODE0 (EMAC0 + 0x10)
#define DCR(n) (CHIP + 0x0000008000000000UL + ((u64)(n) << 4))
#define TABLE 0x200000UL
#define FRAME 0x201000UL
#define FRAME_LENGTH 60

#include "../../support/callthru_console.h"

static inline void st32(u64 a, u32 v) { __asm__ volatile("stw %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline void st64(u64 a, u64 v) { __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u64 ld64(u64 a) {
  u64 v;
  __asm__ volatile("ld %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}

void _start(void) {
  /* Broadcast to 02:00:00:00:00:01, type 0x88B5 (local experimental), then
   * bytes 14 onward counting 0x0E, 0x0F, ... */
  volatile u8* frame = (volatile u8*)FRAME;
  static const u8 header[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xB5};
  for (int i = 0; i < FRAME_LENGTH; ++i) frame[i] = i < 14 ? header[i] : (u8)i;
  st64(TABLE, (1UL << 63) | (1UL << 62) | ((u64)FRAME_LENGTH << 32) | FRAME);
  st32(DCR(0x1A0), (u32)TABLE);
  st32(DCR(0x184), 0x80000000u);
  st64(TXMODE0, 0x80000007u);
  out_hex_line("descriptor after the request ", ld64(TABLE), 16);
  out_hex_line("transmit mode 0 after the request ", ld64(TXMODE0), 8);
  st64(TXMODE0, 0x80000007u);
  out_hex_line("descriptor after the second request ", ld64(TABLE), 16);
  callthru(31, 0, 0);
  for (;;) {
  }
}
