/* The left and right loads and stores lvlx, lvlxl, lvrx, lvrxl, stvlx,
 * stvlxl, stvrx and stvrxl at every offset 0-15 of a quadword.
 *
 * qemu has none of them (rule 4 of vmx_fixup.awk), so the program is built
 * twice: with VMX_REFERENCE each instruction is replaced by the byte moves
 * the architecture defines, done in C, and that image runs under qemu; the
 * simulator runs the image with the instructions. A load shows vT (started
 * as a sentinel), a store the three quadwords around its target. */
#include "vmx_rt.h"

static uint8_t area[64] __attribute__((aligned(16)));

#ifndef VMX_REFERENCE
#define LOAD(name)                                                                                   \
  static void ld_##name(v128* t, const uint8_t* base, long off) {                                    \
    __asm__ volatile(".machine push\n\t.machine cell\n\tlvx 3,0,%[t]\n\t" #name " 3,%[ra],%[rb]\n\t" \
                     "stvx 3,0,%[t]\n\t.machine pop"                                                 \
                     :                                                                               \
                     : [t] "r"(t), [ra] "b"(base), [rb] "r"(off)                                     \
                     : "memory", "v3");                                                              \
  }
#define STORE(name)                                                                                  \
  static void st_##name(const v128* s, uint8_t* base, long off) {                                    \
    __asm__ volatile(".machine push\n\t.machine cell\n\tlvx 3,0,%[s]\n\t" #name " 3,%[ra],%[rb]\n\t" \
                     ".machine pop"                                                                  \
                     :                                                                               \
                     : [s] "r"(s), [ra] "b"(base), [rb] "r"(off)                                     \
                     : "memory", "v3");                                                              \
  }
#else
/* The architected byte moves. sh = EA AND 15, A = EA AND NOT 15. */
static void ref_load(v128* t, const uint8_t* ea, int left) {
  const unsigned sh = (unsigned)((unsigned long)ea & 15);
  const uint8_t* a = ea - sh;
  vec_set(t, 0, 0, 0, 0);
  for (unsigned i = 0; i < 16; ++i) {
    if (left && i < 16 - sh) vec_set8(t, (int)i, ea[i]);            /* EA .. A+15 to bytes 0.. */
    if (!left && i >= 16 - sh) vec_set8(t, (int)i, a[i - (16 - sh)]); /* A .. EA-1 to the right */
  }
}
static void ref_store(const v128* s, uint8_t* ea, int left) {
  const unsigned sh = (unsigned)((unsigned long)ea & 15);
  uint8_t* a = ea - sh;
  for (unsigned i = 0; i < 16; ++i) {
    if (left && i < 16 - sh) ea[i] = (uint8_t)vec_get8(s, (int)i);
    if (!left && i >= 16 - sh) a[i - (16 - sh)] = (uint8_t)vec_get8(s, (int)i);
  }
}
#define LOAD(name) \
  static void ld_##name(v128* t, const uint8_t* base, long off) { ref_load(t, base + off, #name[2] == 'l'); }
#define STORE(name) \
  static void st_##name(const v128* s, uint8_t* base, long off) { ref_store(s, base + off, #name[3] == 'l'); }
#endif

LOAD(lvlx) LOAD(lvlxl) LOAD(lvrx) LOAD(lvrxl) STORE(stvlx) STORE(stvlxl) STORE(stvrx) STORE(stvrxl)

typedef void (*load_fn)(v128*, const uint8_t*, long);
typedef void (*store_fn)(const v128*, uint8_t*, long);

static const struct {
  const char* name;
  load_fn fn;
} loads[] = {{"lvlx", ld_lvlx}, {"lvlxl", ld_lvlxl}, {"lvrx", ld_lvrx}, {"lvrxl", ld_lvrxl}};
static const struct {
  const char* name;
  store_fn fn;
} stores[] = {{"stvlx", st_stvlx}, {"stvlxl", st_stvlxl}, {"stvrx", st_stvrx}, {"stvrxl", st_stvrxl}};

static void fill_area(void) {
  for (int i = 0; i < 64; ++i) area[i] = (uint8_t)(0x40 + i);
}

static void out_bytes(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (i && i % 4 == 0) out_char('_');
    out_hex(p[i], 2);
  }
}

int guest_main(void) {
  v128 t, s;
  uint8_t* base = area + 16;
  for (size_t l = 0; l < sizeof loads / sizeof loads[0]; ++l)
    for (int off = 0; off < 16; ++off) {
      fill_area();
      vec_set(&t, SENTINEL_WORD, SENTINEL_WORD, SENTINEL_WORD, SENTINEL_WORD);
      loads[l].fn(&t, base, off);
      out_str(loads[l].name);
      out_str(" off=");
      out_dec(off);
      out_str(" : ");
      out_vec(&t);
      out_char('\n');
    }
  for (int i = 0; i < 16; ++i) vec_set8(&s, i, 0xa0 + (uint32_t)i);
  for (size_t st = 0; st < sizeof stores / sizeof stores[0]; ++st)
    for (int off = 0; off < 16; ++off) {
      fill_area();
      stores[st].fn(&s, base, off);
      out_str(stores[st].name);
      out_str(" off=");
      out_dec(off);
      out_str(" : ");
      out_bytes(area, 48);
      out_char('\n');
    }
  return 0;
}
