/* A guest on a machine with the Ardun companion chip that reaches the
 * chip's PCI configuration spaces as a booting kernel does: it asks the
 * client interface (call-through code 99) to instantiate RTAS, then calls
 * the talvane read-pci-config and write-pci-config tokens through the
 * instantiated base. It reads the IDE function's vendor and device words,
 * writes its command register and reads it back, reads an Ethernet
 * function and an absent function, and makes calls with wrong counts, a
 * bus without a host and a size the window does not take. Each call prints
 * one line: its label, the status and the value (or the command register
 * read back after a write). */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long u64;

#include "../../support/callthru_console.h"

/* Code 99 with the array in GPR4. */
static void of_direct(u32* array) {
  register long r3 __asm__("r3") = 99;
  register long r4 __asm__("r4") = (long)array;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4) : "memory");
}

static u32 args[16];
static u32* of_call(const char* service, int n, int m, const u32* in) {
  args[0] = (u32)(u64)service;
  args[1] = (u32)n;
  args[2] = (u32)m;
  for (int i = 0; i < n; ++i) args[3 + i] = in[i];
  for (int i = 0; i < m; ++i) args[3 + n + i] = 0xDEADBEEF;
  of_direct(args);
  return &args[3 + n];
}

#define RTAS_BASE 0x8000000u
#define READ_TOKEN 1011
#define WRITE_TOKEN 1012
#define PHB_HIGH 0x00000800
#define PHB_LOW 0x00000000

static s32 buffer[16];
/* The RTAS call; the first return word's index is 3 + nargs. */
static void rtas(s32 token, int nargs, int nret, const s32* in) {
  buffer[0] = token;
  buffer[1] = nargs;
  buffer[2] = nret;
  for (int i = 0; i < nargs; ++i) buffer[3 + i] = in[i];
  for (int i = 0; i < nret; ++i) buffer[3 + nargs + i] = (s32)0xDEADBEEF;
  register long r3 __asm__("r3") = (long)buffer;
  __asm__ volatile("mtctr %1\n\tbctrl" : "+r"(r3) : "b"((u64)RTAS_BASE) : "lr", "ctr", "memory", "cr0");
}

static s32 config_address(int bus, int device, int function, int reg) {
  return (s32)((bus << 16) | (device << 11) | (function << 8) | reg);
}

/* "LABEL: status 0xS value 0xV" */
static void show(const char* label, s32 status, u32 value) {
  char line[96];
  int n = 0;
  while (*label && n < 48) line[n++] = *label++;
  const char* words[2] = {": status 0x", " value 0x"};
  const u32 values[2] = {(u32)status, value};
  for (int w = 0; w < 2; ++w) {
    for (const char* p = words[w]; *p; ++p) line[n++] = *p;
    for (int shift = 28; shift >= 0; shift -= 4) line[n++] = "0123456789ABCDEF"[(values[w] >> shift) & 0xF];
  }
  line[n++] = '\n';
  line[n] = 0;
  out(line);
}

static void read_config(const char* label, s32 address, s32 size, int nargs) {
  s32 in[4] = {address, PHB_HIGH, PHB_LOW, size};
  rtas(READ_TOKEN, nargs, 2, in);
  show(label, buffer[3 + nargs], (u32)buffer[4 + nargs]);
}

/* The write, then the IDE function's command register read back. */
static void write_config(const char* label, s32 address, s32 size, s32 value, int nargs) {
  s32 in[5] = {address, PHB_HIGH, PHB_LOW, size, value};
  rtas(WRITE_TOKEN, nargs, 1, in);
  const s32 status = buffer[3 + nargs];
  s32 back[4] = {config_address(0, 7, 0, 4), PHB_HIGH, PHB_LOW, 2};
  rtas(READ_TOKEN, 4, 2, back);
  show(label, status, (u32)buffer[8]);
}

void _start(void) {
  u32 node = of_call("open", 1, 1, (u32[]){(u32)(u64)"/rtas"})[0];
  u32 in[3] = {(u32)(u64)"instantiate-rtas", node, RTAS_BASE};
  u32* r = of_call("call-method", 3, 2, in);
  out_hex_line("instantiate ", r[0], 8);

  const s32 ide = config_address(0, 7, 0, 0);
  read_config("ide vendor", ide, 2, 4);
  read_config("ide device", ide + 2, 2, 4);
  read_config("ide id word", ide, 4, 4);
  read_config("ide class", ide + 0x0B, 1, 4);
  read_config("ethernet 1 id word", config_address(0, 1, 1, 0), 4, 4);
  read_config("absent function", config_address(0, 7, 1, 0), 4, 4);
  read_config("read nargs 3", ide, 2, 3);
  read_config("read bus 1", config_address(1, 7, 0, 0), 2, 4);
  read_config("read size 3", ide, 3, 4);

  write_config("write command 0x0005", ide + 4, 2, 0x0005, 5);
  write_config("write command 0xFFFF", ide + 4, 2, 0xFFFF, 5);
  write_config("write nargs 4", ide + 4, 2, 0x0002, 4);
  write_config("write bus 1", config_address(1, 7, 0, 4), 2, 0x0002, 5);
  write_config("write size 3", ide + 4, 3, 0x0002, 5);
  callthru(31, 0, 0);
  for (;;) {
  }
}
