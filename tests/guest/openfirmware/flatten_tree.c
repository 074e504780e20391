/* A freestanding guest that flattens the device tree the way a booting
 * kernel's early code does before it leaves Open Firmware: it walks the
 * nodes with child and peer, names each node by the last component of
 * package-to-path, copies every property but "name" with nextprop,
 * getproplen and getprop, gives each node a "phandle" of its handle, and
 * lays the result out as a flattened tree (version 17) at FDT_ADDRESS. It
 * ends with the client interface's exit service; the script that runs it
 * writes the tree to a file by the header's total size. */
typedef unsigned int u32;
typedef unsigned long u64;

#define FDT_ADDRESS 0x2000000UL
#define STRINGS_ROOM 0x4000UL

static u64 rom_entry;
static u32 args[16];

/* The ROM stub with the argument array in GPR3. */
static void of_call(u32* array) {
  register long r3 __asm__("r3") = (long)array;
  __asm__ volatile("mtctr %1\n\tbctrl" : "+r"(r3) : "b"(rom_entry) : "r4", "lr", "ctr", "memory", "cr0");
}

/* Service with n arguments and one result, which follows them. */
static u32 call(const char* service, int n, u32 a0, u32 a1, u32 a2, u32 a3) {
  const u32 in[4] = {a0, a1, a2, a3};
  args[0] = (u32)(u64)service;
  args[1] = (u32)n;
  args[2] = 1;
  for (int i = 0; i < n; ++i) args[3 + i] = in[i];
  args[3 + n] = 0xDEADBEEF;
  of_call(args);
  return args[3 + n];
}

static u32 length_of(const char* s) {
  u32 n = 0;
  while (s[n]) ++n;
  return n;
}
static int same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

static void st32(unsigned char* p, u32 v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

static unsigned char* const header = (unsigned char*)FDT_ADDRESS;
/* Header (40 bytes), then the empty reservation map at 48. */
static unsigned char* const structure = (unsigned char*)(FDT_ADDRESS + 64);
static unsigned char strings[STRINGS_ROOM];
static u32 struct_used, strings_used;

static void token(u32 v) {
  st32(structure + struct_used, v);
  struct_used += 4;
}
static void align4(void) {
  while (struct_used & 3) structure[struct_used++] = 0;
}

/* Offset of the name in the strings block, added when new. */
static u32 string_offset(const char* name) {
  for (u32 at = 0; at < strings_used; at += length_of((char*)strings + at) + 1)
    if (same((char*)strings + at, name)) return at;
  const u32 at = strings_used;
  const u32 n = length_of(name) + 1;
  for (u32 i = 0; i < n; ++i) strings[at + i] = (unsigned char)name[i];
  strings_used += n;
  return at;
}

static void node(u32 handle) {
  token(1); /* FDT_BEGIN_NODE */
  char* name = (char*)structure + struct_used;
  u32 l = call("package-to-path", 3, handle, (u32)(u64)name, 255, 0);
  if ((int)l < 0) l = 0;
  /* Keep what follows the last '/'. */
  u32 out = 0;
  for (u32 i = 0; i < l && name[i]; ++i) {
    if (name[i] == '/')
      out = 0;
    else
      name[out++] = name[i];
  }
  name[out] = 0;
  struct_used += out + 1;
  align4();

  char previous[256], property[256];
  previous[0] = 0;
  int has_phandle = 0;
  while (call("nextprop", 3, handle, (u32)(u64)previous, (u32)(u64)property, 0) == 1) {
    for (u32 i = 0; i <= length_of(property); ++i) previous[i] = property[i];
    if (same(property, "name")) continue;
    const u32 size = call("getproplen", 2, handle, (u32)(u64)property, 0, 0);
    if ((int)size < 0) continue;
    token(3); /* FDT_PROP */
    token(size);
    token(string_offset(property));
    if (size) call("getprop", 4, handle, (u32)(u64)property, (u32)(u64)(structure + struct_used), size);
    struct_used += size;
    align4();
    if (same(property, "phandle")) has_phandle = 1;
  }
  if (!has_phandle) {
    token(3);
    token(4);
    token(string_offset("phandle"));
    token(handle);
  }
  for (u32 child = call("child", 1, handle, 0, 0, 0); child != 0 && child != 0xFFFFFFFF;
       child = call("peer", 1, child, 0, 0, 0))
    node(child);
  token(2); /* FDT_END_NODE */
}

static void flatten(void) {
  for (u32 i = 0; i < 64; ++i) header[i] = 0;
  node(call("peer", 1, 0, 0, 0, 0));
  token(9); /* FDT_END */
  const u32 strings_at = 64 + struct_used;
  for (u32 i = 0; i < strings_used; ++i) header[strings_at + i] = strings[i];
  st32(header + 0, 0xD00DFEED);
  st32(header + 4, strings_at + strings_used);
  st32(header + 8, 64);
  st32(header + 12, strings_at);
  st32(header + 16, 48);
  st32(header + 20, 17);
  st32(header + 24, 16);
  st32(header + 28, 0);
  st32(header + 32, strings_used);
  st32(header + 36, struct_used);
}

/* The loader starts the program in 64-bit mode with the ROM's address in
 * GPR5. */
void _start(void) {
  u64 r5;
  __asm__ volatile("mr %0,5" : "=r"(r5));
  rom_entry = r5;
  flatten();
  args[0] = (u32)(u64)"exit";
  args[1] = 0;
  args[2] = 0;
  of_call(args);
  for (;;) {
  }
}
