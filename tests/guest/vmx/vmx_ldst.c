/* Vector loads and stores at every offset 0-15 of a quadword, through rA +
 * rB and through rB alone (rA field 0); the stores show the three
 * quadwords around the target, so that a byte written outside the
 * addressed element or quadword shows. The element loads also show the
 * aligned quadword they address (rule 2 of vmx_fixup.awk). lvsl and lvsr at
 * every offset, with rA + rB carrying out of 64 bits too. mtvscr of every
 * bit and of NJ and SAT alone, each read back with mfvscr (rule 3). */
#include "vmx_rt.h"

/* The 16-byte alignment makes an offset from a quadword start equal the low four bits of the
   effective address. */
static uint8_t area[80] __attribute__((aligned(16)));

/* v3 is first loaded from *t, so a byte the instruction leaves alone keeps the caller's value, and
   stvx then writes the result back over *t. Both ignore the low four address bits, so t must be
   16-byte aligned. The "b" constraint keeps base out of r0, which in the rA field would mean the
   number zero; the ld0_ form relies on that meaning and passes the whole sum in rB. The asm
   declares no outputs, hence the "memory" clobber. */
#define LOAD(name)                                                                          \
  static void ld_##name(v128* t, const uint8_t* base, long off) {                           \
    __asm__ volatile("lvx 3,0,%[t]\n\t" #name " 3,%[ra],%[rb]\n\tstvx 3,0,%[t]"             \
                     :                                                                      \
                     : [t] "r"(t), [ra] "b"(base), [rb] "r"(off)                            \
                     : "memory", "v3");                                                     \
  }                                                                                         \
  static void ld0_##name(v128* t, const uint8_t* base, long off) {                          \
    __asm__ volatile("lvx 3,0,%[t]\n\t" #name " 3,0,%[rb]\n\tstvx 3,0,%[t]"                 \
                     :                                                                      \
                     : [t] "r"(t), [rb] "r"(base + off)                                     \
                     : "memory", "v3");                                                     \
  }
#define STORE(name)                                                                         \
  static void st_##name(v128* s, uint8_t* base, long off) {                                 \
    __asm__ volatile("lvx 3,0,%[s]\n\t" #name " 3,%[ra],%[rb]"                              \
                     :                                                                      \
                     : [s] "r"(s), [ra] "b"(base), [rb] "r"(off)                            \
                     : "memory", "v3");                                                     \
  }                                                                                         \
  static void st0_##name(v128* s, uint8_t* base, long off) {                                \
    __asm__ volatile("lvx 3,0,%[s]\n\t" #name " 3,0,%[rb]" : : [s] "r"(s), [rb] "r"(base + off) \
                     : "memory", "v3");                                                     \
  }

/* lvsl and lvsr fit LOAD because they take the same operands, though they only compute a permute
   vector from the address and read no memory. */
LOAD(lvx) LOAD(lvxl) LOAD(lvebx) LOAD(lvehx) LOAD(lvewx) LOAD(lvsl) LOAD(lvsr)
STORE(stvx) STORE(stvxl) STORE(stvebx) STORE(stvehx) STORE(stvewx)

typedef void (*load_fn)(v128*, const uint8_t*, long);
typedef void (*store_fn)(v128*, uint8_t*, long);

static const struct {
  const char* name;
  /* fn adds base and off in the instruction, fn0 gets the sum in rB; both take the same arguments,
     so their results should agree. */
  load_fn fn, fn0;
  int element;  /* element loads show the aligned quadword */
} loads[] = {
    {"lvx", ld_lvx, ld0_lvx, 0},       {"lvxl", ld_lvxl, ld0_lvxl, 0},    {"lvebx", ld_lvebx, ld0_lvebx, 1},
    {"lvehx", ld_lvehx, ld0_lvehx, 1}, {"lvewx", ld_lvewx, ld0_lvewx, 1}, {"lvsl", ld_lvsl, ld0_lvsl, 0},
    {"lvsr", ld_lvsr, ld0_lvsr, 0},
};
static const struct {
  const char* name;
  store_fn fn, fn0;
} stores[] = {
    {"stvx", st_stvx, st0_stvx},       {"stvxl", st_stvxl, st0_stvxl},    {"stvebx", st_stvebx, st0_stvebx},
    {"stvehx", st_stvehx, st0_stvehx}, {"stvewx", st_stvewx, st0_stvewx},
};

/* The values run from 0x40 to 0x8f, so a byte tells its own index and never equals a byte of the
   store source, 0xa0 to 0xaf. */
static void fill_area(void) {
  for (int i = 0; i < 80; ++i) area[i] = (uint8_t)(0x40 + i);
}

static void out_bytes(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (i && i % 4 == 0) out_char('_');
    out_hex(p[i], 2);
  }
}

static void head(const char* name, int form, int off) {
  out_str(name);
  out_str(form ? " rb" : " ra+rb");
  out_str(" off=");
  out_dec(off);
}

/* VSCR sits in word 3 of a vector register, so the value goes in and comes out there. The old VSCR
   is held in v9 and put back within the same asm statement, so the test value is gone before
   anything is printed. */
static void vscr_line(uint32_t value) {
  v128 in, out;
  vec_set(&in, 0, 0, 0, value);
  __asm__ volatile("mfvscr 9\n\tlvx 7,0,%[i]\n\tmtvscr 7\n\tmfvscr 7\n\tstvx 7,0,%[o]\n\tmtvscr 9"
                   :
                   : [i] "r"(&in), [o] "r"(&out)
                   : "memory", "v7", "v9");
  out_str("mtvscr ");
  out_hex(value, 8);
  out_str(" : ");
  out_vec(&out);
  out_str(" vscr=");
  out_hex(out.w[3], 8);
  out_char('\n');
}

int guest_main(void) {
  v128 t, s;
  uint8_t* base = area + 16;
  for (size_t l = 0; l < sizeof loads / sizeof loads[0]; ++l)
    for (int form = 0; form < 2; ++form)
      for (int off = 0; off < 16; ++off) {
        fill_area();
        /* Needed on each pass, since the load before has overwritten t. */
        vec_set(&t, SENTINEL_WORD, SENTINEL_WORD, SENTINEL_WORD, SENTINEL_WORD);
        (form ? loads[l].fn0 : loads[l].fn)(&t, base, off);
        head(loads[l].name, form, off);
        if (loads[l].element) {
          out_str(" mem=");
          out_bytes(base, 16);
        }
        out_str(" : ");
        out_vec(&t);
        out_char('\n');
      }
  /* lvsl and lvsr with rA + rB beyond 64 bits: only the low four bits count. */
  for (int off = 0; off < 16; ++off) {
    /* The pointer is never dereferenced. For off 3, adding 0x13 gives 2^64 + 3, which wraps to 3;
       the 0x23 used for lvsr wraps to 0x13, whose low four bits are again 3. */
    static const uint8_t* const high = (const uint8_t*)0xfffffffffffffff0ull;
    ld_lvsl(&t, high, 0x10 + off);
    head("lvsl wrap", 0, off);
    out_str(" : ");
    out_vec(&t);
    out_char('\n');
    ld_lvsr(&t, high, 0x20 + off);
    head("lvsr wrap", 0, off);
    out_str(" : ");
    out_vec(&t);
    out_char('\n');
  }
  for (int i = 0; i < 16; ++i) vec_set8(&s, i, 0xa0 + (uint32_t)i);
  for (size_t st = 0; st < sizeof stores / sizeof stores[0]; ++st)
    for (int form = 0; form < 2; ++form)
      for (int off = 0; off < 16; ++off) {
        /* Undoes the previous store, so each line shows the effect of one instruction only. */
        fill_area();
        (form ? stores[st].fn0 : stores[st].fn)(&s, base, off);
        head(stores[st].name, form, off);
        out_str(" : ");
        /* base is area + 16, so the target is the middle quadword. For stvehx at off 5 the address
           rounds down to 4, and a4 a5 replace 54 55 at area[20] and area[21]. */
        out_bytes(area, 48);
        out_char('\n');
      }
  /* 0xfffefffe sets every bit except NJ and SAT, the complement of 0x00010001. */
  static const uint32_t vscrs[] = {0xffffffff, 0x00010000, 0x00000001, 0x00010001, 0x00000000, 0xfffefffe};
  for (size_t i = 0; i < sizeof vscrs / sizeof vscrs[0]; ++i) vscr_line(vscrs[i]);
  return 0;
}
