/* The PowerPC side and SPE 0's DMA share data through the caches: in
 * hypervisor real mode the guest makes its device window cache-inhibited
 * (LPCR[RMI], with HID6's real-mode limit set to 256 MB so that RAM stays
 * cacheable and the window above it is not), writes a
 * buffer with plain stores, GETs it into local store, then dirties a second
 * buffer in its caches and PUTs new bytes from local store over it. It
 * prints what local store and the second buffer hold through the
 * call-through console (code 0) and stops the run (code 31). */
#include "../chip/spe_mfc_proxy.h"

#include "../../support/callthru_console.h"

#define FIRST 0x10080UL
#define SECOND 0x20000UL

static inline void inhibit_device_window(void) {
  u64 hid6, lpcr;
  __asm__ volatile("mfspr %0,1017" : "=r"(hid6));
  hid6 = (hid6 & ~(0xFUL << 34)) | (1UL << 34);
  __asm__ volatile("mtspr 1017,%0\n\tisync" : : "r"(hid6) : "memory");
  __asm__ volatile("mfspr %0,318" : "=r"(lpcr));
  lpcr |= 2;
  __asm__ volatile("mtspr 318,%0\n\tisync" : : "r"(lpcr) : "memory");
}

void _start(void) {
  inhibit_device_window();
  st64(MFC_SR1, 0x21);

  volatile u64* first = (volatile u64*)FIRST;
  for (u64 i = 0; i < 0x100 / 8; i++) first[i] = 0xF0E0D0C0B0A09000UL + 8 * i;
  out_hex_line("get status ", proxy(0x100, FIRST, 0x100, 1, 0x40), 8);
  out_hex_line("qstatus after get ", drained(), 8);
  out_hex_line("get moved ", ld64(SPE0_LS + 0x100), 16);
  out_hex_line("get moved last ", ld64(SPE0_LS + 0x1F8), 16);

  volatile u64* second = (volatile u64*)SECOND;
  second[0] = 0x5555555555555555UL;
  second[1] = 0x6666666666666666UL;
  out_hex_line("held ", second[0] ^ second[1], 16);
  st64(SPE0_LS + 0x300, 0x0011223344556677UL);
  st64(SPE0_LS + 0x308, 0x8899AABBCCDDEEFFUL);
  out_hex_line("put status ", proxy(0x300, SECOND, 0x10, 2, 0x20), 8);
  out_hex_line("qstatus after put ", drained(), 8);
  out_hex_line("put moved ", second[0], 16);
  out_hex_line("put moved second ", second[1], 16);
  callthru(31, 0, 0);
  for (;;) {
  }
}
