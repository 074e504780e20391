/* A freestanding guest of the client interface and RTAS, as a booting
 * kernel uses them: argument arrays handed to call-through code 99 directly
 * and through the ROM's stub (its address in GPR5 at entry), RTAS entered
 * through the base that instantiate-rtas gives. It prints what it got
 * through the client interface's write and ends with its exit service (or,
 * built with END_WITH_POWER_OFF or END_WITH_REBOOT, with that RTAS call). */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long u64;

static u64 rom_entry;
static u32 out_handle;

/* Code 99 with the array in GPR4; GPR3 afterwards. */
static long of_direct(u32* array) {
  register long r3 __asm__("r3") = 99;
  register long r4 __asm__("r4") = (long)array;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4) : "memory");
  return r3;
}

/* The ROM stub with the array in GPR3, as the kernel calls it. */
static long of_rom(u32* array) {
  register long r3 __asm__("r3") = (long)array;
  __asm__ volatile("mtctr %1\n\tbctrl" : "+r"(r3) : "b"(rom_entry) : "r4", "lr", "ctr", "memory", "cr0");
  return r3;
}

static u32 args[24];

/* Service with n arguments and m results; the results follow the arguments. */
static u32* call(const char* service, int n, int m, const u32* in, int rom) {
  args[0] = (u32)(u64)service;
  args[1] = (u32)n;
  args[2] = (u32)m;
  for (int i = 0; i < n; ++i) args[3 + i] = in[i];
  for (int i = 0; i < m; ++i) args[3 + n + i] = 0xDEADBEEF;
  if (rom)
    of_rom(args);
  else
    of_direct(args);
  return &args[3 + n];
}
static u32 call1(const char* service, u32 a) { u32 in[1] = {a}; return call(service, 1, 1, in, 1)[0]; }

/* ---- Output through the client interface's write. */
static char line[256];
static int used;
static void put(const char* s) { while (*s && used < 255) line[used++] = *s++; }
static void put_hex(u64 v) {
  char d[17];
  int n = 0;
  do {
    d[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  put("0x");
  while (n) line[used++] = d[--n];
}
static void put_dec(long v) {
  char d[24];
  int n = 0;
  unsigned long u = v < 0 ? (unsigned long)-v : (unsigned long)v;
  if (v < 0) put("-");
  do {
    d[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  while (n) line[used++] = d[--n];
}
static void flush(void) {
  line[used++] = '\n';
  u32 in[3] = {out_handle, (u32)(u64)line, (u32)used};
  call("write", 3, 1, in, 1);
  used = 0;
}
static void show(const char* label, long value) {
  put(label);
  put(" ");
  put_dec(value);
  flush();
}


static u32 getprop(u32 node, const char* name, void* buffer, u32 length) {
  u32 in[4] = {node, (u32)(u64)name, (u32)(u64)buffer, length};
  return call("getprop", 4, 1, in, 1)[0];
}

/* ---- RTAS. */
static u32 rtas_base;
static s32 rtas_buffer[16];
static void rtas(s32 token, int nargs, int nret, const s32* in) {
  rtas_buffer[0] = token;
  rtas_buffer[1] = nargs;
  rtas_buffer[2] = nret;
  for (int i = 0; i < nargs; ++i) rtas_buffer[3 + i] = in[i];
  for (int i = 0; i < nret; ++i) rtas_buffer[3 + nargs + i] = (s32)0xDEADBEEF;
  register long r3 __asm__("r3") = (long)rtas_buffer;
  __asm__ volatile("mtctr %1\n\tbctrl" : "+r"(r3) : "b"((u64)rtas_base) : "lr", "ctr", "memory", "cr0");
}
static s32 rtas_ret(int nargs, int i) { return rtas_buffer[3 + nargs + i]; }

/* Where the second processor's thread reports its GPR3. */
#define STARTED ((volatile u64*)0x1000)
extern char secondary_code[];
__asm__(".text\n.globl secondary_code\nsecondary_code:\n\tli 4,0x1000\n\tstd 3,0(4)\n1:\tb 1b\n");

int guest_main(void) {
  u32 chosen = call1("finddevice", (u32)(u64)"/chosen");
  u32 value = 0;
  getprop(chosen, "stdout", &value, 4);
  out_handle = value;
  show("peer-of-0", (s32)call1("peer", 0));
  show("parent-of-root", (s32)call1("parent", 1));
  show("child-of-root-is-chosen", call1("child", 1) == chosen);
  u32 cpu0 = call1("finddevice", (u32)(u64)"/cpus/PowerPC@0");
  {
    u32 in[2] = {cpu0, (u32)(u64)"name"};
    show("getproplen-cpu-name", (s32)call("getproplen", 2, 1, in, 1)[0]);
  }
  u32 words[4] = {0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5};
  show("getprop-triple-8", (s32)getprop(1, "triple", words, 8));
  put("triple-words ");
  for (int i = 0; i < 3; ++i) {
    put_hex(words[i]);
    put(" ");
  }
  flush();
  show("getprop-64-bit", (s32)getprop(cpu0, "64-bit", words, 16));
  show("getprop-missing", (s32)getprop(cpu0, "missing", words, 16));
  char name[64];
  {
    u32 in[3] = {1, (u32)(u64)"", (u32)(u64)name};
    show("nextprop-first-flag", (s32)call("nextprop", 3, 1, in, 1)[0]);
    put("nextprop-first ");
    put(name);
    flush();
    u32 last[3] = {1, (u32)(u64)"triple", (u32)(u64)name};
    show("nextprop-after-last", (s32)call("nextprop", 3, 1, last, 1)[0]);
  }
  /* claim and release */
  {
    u32 a[3] = {0, 0x1000, 0};
    show("claim-start", (s32)call("claim", 3, 1, a, 1)[0]);
    u32 b[3] = {0x200000, 0x1000, 0};
    show("claim-middle", (s32)call("claim", 3, 1, b, 1)[0]);
    u32 c[3] = {0x20000000, 0x1000, 0};
    show("claim-nowhere", (s32)call("claim", 3, 1, c, 1)[0]);
    u32 mem = call1("finddevice", (u32)(u64)"/memory@0");
    u32 in[2] = {mem, (u32)(u64)"available"};
    show("available-records-claimed", (s32)call("getproplen", 2, 1, in, 1)[0] / 16);
    u32 r1[2] = {0x200000, 0x1000};
    call("release", 2, 0, r1, 1);
    u32 r2[2] = {0, 0x1000};
    call("release", 2, 0, r2, 1);
    show("available-records-released", (s32)call("getproplen", 2, 1, in, 1)[0] / 16);
  }
  /* instantiate-rtas at a base */
  {
    u32 rtas_node = call1("open", (u32)(u64)"/rtas");
    u32 in[3] = {(u32)(u64)"instantiate-rtas", rtas_node, 0x8000000};
    u32* r = call("call-method", 3, 2, in, 1);
    show("instantiate-catch", (s32)r[0]);
    show("instantiate-entry-is-base", r[1] == 0x8000000);
    volatile u32* base = (volatile u32*)0x8000000;
    put("rtas-words ");
    put_hex(base[0]);
    put(" ");
    put_hex(base[1]);
    flush();
    rtas_base = r[1];
  }
  /* an unknown service, directly: GPR3 and the word at offset 24 */
  {
    args[0] = (u32)(u64)"no-such-service";
    args[1] = 0;
    args[2] = 0;
    args[6] = 0;
    long gpr3 = of_direct(args);
    s32 result = (s32)args[6];
    show("unknown-gpr3", gpr3);
    show("unknown-offset-24", result);
  }
  {
    static const char five[5] = {'<', 'a', 0, 'b', '>'};
    u32 in[3] = {out_handle, (u32)(u64)five, 5};
    u32 n = call("write", 3, 1, in, 1)[0];
    show("\nwrite-with-nul", (s32)n);
  }
  /* RTAS through the instantiated base */
  rtas(1003, 0, 8, 0);
  put("time-of-day");
  for (int i = 0; i < 7; ++i) {
    put(" ");
    put_dec(rtas_ret(0, i));
  }
  flush();
  {
    s32 a[1] = {0x41};
    rtas(1013, 1, 1, a);
    show("\ndisplay-character-status", rtas_ret(1, 0));
  }
  rtas(2000, 0, 1, 0);
  show("token-2000", rtas_ret(0, 0));
  {
    s32 a[3] = {0, 4, 0};
    rtas(1009, 3, 2, a);
    show("read-pci-nargs-3-status", rtas_ret(3, 0));
    show("read-pci-nargs-3-value", rtas_ret(3, 1));
  }
  /* start-cpu of the second processor's node */
  {
    u32 node = call1("finddevice", (u32)(u64)"/cpus/PowerPC@2");
    u32 in[3] = {node, (u32)(u64)secondary_code, 0x5151};
    call("start-cpu", 3, 0, in, 1);
    long spins = 0;
    while (*STARTED == 0 && spins < 100000000) ++spins;
    show("secondary-gpr3", (long)*STARTED);
  }
  return 0;
}

/* The loader starts the program in 64-bit mode with the ROM's address in
 * GPR5. */
void _start(void) {
  u64 r5;
  __asm__ volatile("mr %0,5" : "=r"(r5));
  rom_entry = r5;
  guest_main();
#if defined(END_WITH_POWER_OFF)
  rtas(1020, 0, 1, 0);
#elif defined(END_WITH_REBOOT)
  rtas(1023, 0, 1, 0);
#endif
  call("exit", 0, 0, 0, 1);
  for (;;) {
  }
}
