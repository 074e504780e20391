/* The DMA-complete interrupt of SPE 0 taken by a guest in hypervisor real
 * mode: with INT_CPL_PU0 0xF8 and INT_Mask_class2 8, a tag query "any" on
 * the tag of a GET that has completed raises class 2, which waits while
 * MSR[EE] is clear and reaches the 0x500 handler once EE is set, exactly
 * once. The guest then reads the interrupt controller's pending word, the
 * class-2 status and the query type. It prints what it saw through the
 * call-through console write (code 0) and stops the run (code 31). */
#include "spe_mfc_proxy.h"

#define IIC 0x20000508000UL
#define PENDING_DESTRUCT_PU0 (IIC + 0x408)
#define CPL_PU0 (IIC + 0x418)
#define INT_MASK_CLASS2 (PRIV1 + 0x110)
#define INT_STAT_CLASS2 (PRIV1 + 0x150)
#define PRXY_QUERY_TYPE (PROBLEM + 0x3204)
#define PRXY_QUERY_MASK (PROBLEM + 0x321C)

#include "external_interrupt.h"

#include "../../support/callthru_console.h"

void _start(void) {
  volatile u64* mailbox = (volatile u64*)MAILBOX;
  install_external_handler();
  st64(MFC_SR1, 0x21);
  st64(CPL_PU0, 0xF8);
  st64(INT_MASK_CLASS2, 8);

  for (u64 i = 0; i < 0x80; i += 8) st64(0x10000 + i, 0x1111111111111111UL * (i / 8));
  out_hex_line("get status ", proxy(0x100, 0x10000, 0x80, 2, 0x40), 8);
  out_hex_line("drained ", drained(), 8);
  st32(PRXY_QUERY_MASK, 1u << 2);
  st32(PRXY_QUERY_TYPE, 1); /* any */
  for (volatile int i = 0; i < 100; ++i) {
  }
  out_hex_line("count with EE clear ", mailbox[1], 16);
  enable_external_interrupts();
  for (volatile int i = 0; i < 1000; ++i) {
  }
  out_hex_line("count with EE set ", mailbox[1], 16);
  out_hex_line("pending ", ld64(PENDING_DESTRUCT_PU0), 16);
  out_hex_line("class2 ", ld64(INT_STAT_CLASS2), 16);
  out_hex_line("query type ", ld32(PRXY_QUERY_TYPE), 8);
  out_hex_line("moved ", ld64(SPE0_LS + 0x178), 16);
  callthru(31, 0, 0);
  for (;;) {
  }
}
