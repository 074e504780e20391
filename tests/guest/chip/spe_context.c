/* An SPE context switch as an operating system does it, from a guest in
 * hypervisor real mode: the proxy queue is suspended with three commands in
 * it (a GET and a PUT above 16 KB of local store, a GETL whose list sits at
 * the top of it), the queue's save words are read from MFC_CQ_SR and
 * compared with the guest's own packing of the layout, the queue is purged
 * and the words written back; the queue then holds the same commands, and
 * once resumed they move their bytes where they belong. Restoring over a
 * queue that was not purged keeps it intact. The SPU command channels come
 * back through MFC_CSR_CMD1/MFC_CSR_CMD2 and read out through SPU_ChnlIndex
 * and SPU_ChnlData. It prints what it found through the call-through console
 * write (code 0) and stops the run (code 31). */
#include "spe_mfc_proxy.h"

#define PRIV2 (SPE0_LS + 0x60000)
#define MFC_CNTL (PRIV2 + 0x3000)
#define PROXY_SAVE (PRIV2 + 0x2200)
#define PROXY_ENTRIES 8
#define SPU_CHNL_INDEX (PRIV2 + 0x4060)
#define SPU_CHNL_DATA (PRIV2 + 0x4070)
#define MFC_CSR_CMD1 (PRIV2 + 0x5010)
#define MFC_CSR_CMD2 (PRIV2 + 0x5018)
#define PRXY_QUERY_MASK (PROBLEM + 0x321C)
#define PRXY_TAG_STATUS (PROBLEM + 0x322C)

#define SOURCE 0x50000UL
#define TARGET 0x60000UL

#include "../../support/callthru_console.h"

struct command {
  u32 lsa;
  u64 ea;
  u32 size;
  u32 tag;
  u32 opcode;
  int list;
};

static const struct command commands[3] = {
    {0x31000, SOURCE, 0x80, 3, 0x40, 0},        /* GET */
    {0x24200, TARGET + 0x10, 0x10, 7, 0x20, 0}, /* PUT */
    {0x12340, 0x3FF00, 0x10, 3, 0x44, 1},       /* GETL, two elements */
};
static const u32 element_size[2] = {0x20, 0x8};
static const u32 element_ea[2] = {SOURCE + 0x100, SOURCE + 0x208};

static unsigned char pattern(u64 address) { return (unsigned char)(address * 7 + 3); }

/* Bit 0 is the word's most significant bit; the field runs to `last`. */
static u64 field(int last, u64 value) { return value << (63 - last); }

/* The four save words of a queued command that has not started, at its
 * position in the queue. */
static void pack(const struct command* c, int position, u64 word[4]) {
  const u32 units = c->size >= 16;
  const u64 list_addr = c->list ? (c->ea & 0x3FFFF) : 0;
  const u64 elements = c->list ? c->size / 8 : 0;
  word[0] = field(14, list_addr >> 3) | field(26, elements) | field(34, c->opcode) | field(39, c->tag) |
            field(40, elements >= 2);
  word[1] = field(51, c->ea >> 12);
  word[2] = field(13, c->lsa >> 4) | field(24, units ? c->size / 16 : c->size) | field(36, c->ea & 0xFFF) |
            field(38, units);
  word[3] = field(0, !c->list) | field(16, 1) | field(23, (u64)position);
}

static u64 saved[PROXY_ENTRIES * 4];

/* Reads every save word, entry 0's word 0 first. */
static void save_queue(u64* words) {
  for (int i = 0; i < PROXY_ENTRIES * 4; ++i) words[i] = ld64(PROXY_SAVE + 8UL * (u64)i);
}

static void restore_queue(const u64* words) {
  for (int i = 0; i < PROXY_ENTRIES * 4; ++i) st64(PROXY_SAVE + 8UL * (u64)i, words[i]);
}

/* How many commands have no entry of the save area equal to their own
 * packing at their position. */
static u32 unmatched(const u64* words) {
  u32 missing = 0;
  for (int position = 0; position < 3; ++position) {
    u64 want[4];
    pack(&commands[position], position, want);
    int found = 0;
    for (int e = 0; e < PROXY_ENTRIES; ++e) {
      const u64* got = &words[4 * e];
      if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == want[3]) ++found;
    }
    if (found != 1) ++missing;
  }
  return missing;
}

static u32 differing(const u64* a, const u64* b) {
  u32 n = 0;
  for (int i = 0; i < PROXY_ENTRIES * 4; ++i)
    if (a[i] != b[i]) ++n;
  return n;
}

static u32 active_entries(const u64* words) {
  u32 n = 0;
  for (int e = 0; e < PROXY_ENTRIES; ++e)
    if (words[4 * e + 3] & field(16, 1)) ++n;
  return n;
}

static void queue_three(void) {
  for (u64 a = SOURCE; a < SOURCE + 0x300; ++a) st8(a, pattern(a));
  for (u64 a = 0; a < 0x40; a += 8) st64(TARGET + a, 0);
  for (u64 a = 0; a < 0x100; a += 8) {
    st64(SPE0_LS + 0x31000 + a, 0xEEEEEEEEEEEEEEEEUL);
    st64(SPE0_LS + 0x12300 + a, 0xEEEEEEEEEEEEEEEEUL);
  }
  st64(SPE0_LS + 0x24200, 0x0011223344556677UL);
  st64(SPE0_LS + 0x24208, 0x8899AABBCCDDEEFFUL);
  for (int i = 0; i < 2; ++i) st64(SPE0_LS + 0x3FF00 + 8UL * (u64)i, ((u64)element_size[i] << 32) | element_ea[i]);
  st64(MFC_CNTL, 1);
  u32 refused = 0;
  for (int i = 0; i < 3; ++i) {
    const struct command* c = &commands[i];
    if (proxy(c->lsa, c->ea, c->size, c->tag, c->opcode) != 0) ++refused;
  }
  out_hex_line("refused ", refused, 1);
  out_hex_line("qstatus suspended ", ld32(MFC_QSTATUS), 8);
}

/* The bytes the three commands were to move, compared byte by byte; the
 * list elements land at the 16-byte boundary after the previous one ends,
 * moved on by their address's offset inside 16 bytes. */
static u32 wrong_bytes(void) {
  u32 bad = 0;
  for (u64 b = 0; b < 0x100; ++b) {
    const unsigned char want = b < 0x80 ? pattern(SOURCE + b) : 0xEE;
    if (ld8(SPE0_LS + 0x31000 + b) != want) ++bad;
  }
  unsigned char list_want[0x100];
  for (int b = 0; b < 0x100; ++b) list_want[b] = 0xEE;
  u32 next = commands[2].lsa;
  for (int i = 0; i < 2; ++i) {
    u32 start = ((next + 15) & ~15u) + (element_ea[i] & 15);
    for (u32 b = 0; b < element_size[i]; ++b) list_want[start - 0x12300 + b] = pattern(element_ea[i] + b);
    next = start + element_size[i];
  }
  for (u64 b = 0; b < 0x100; ++b)
    if (ld8(SPE0_LS + 0x12300 + b) != list_want[b]) ++bad;
  if (ld64(TARGET + 0x10) != 0x0011223344556677UL || ld64(TARGET + 0x18) != 0x8899AABBCCDDEEFFUL) ++bad;
  if (ld64(TARGET) != 0 || ld64(TARGET + 8) != 0 || ld64(TARGET + 0x20) != 0) ++bad;
  return bad;
}

static void channels(void) {
  /* MFC_LSA 0x1230, MFC_EAH 1; MFC_EAL 0x10000, MFC_Size 0x80, MFC_TagID 6 */
  st64(MFC_CSR_CMD1, (0x1230UL << 32) | 1);
  st64(MFC_CSR_CMD2, (0x10000UL << 32) | (0x80UL << 16) | 6);
  out_hex_line("csr cmd1 ", ld64(MFC_CSR_CMD1), 16);
  out_hex_line("csr cmd2 ", ld64(MFC_CSR_CMD2), 16);
  static const u32 want[5] = {0x1230, 1, 0x10000, 0x80, 6};
  u32 bad = 0;
  for (u64 channel = 16; channel <= 20; ++channel) {
    st64(SPU_CHNL_INDEX, channel);
    if (ld64(SPU_CHNL_DATA) != want[channel - 16]) ++bad;
  }
  out_hex_line("channel data mismatches ", bad, 8);
}

void _start(void) {
  st64(MFC_SR1, 0x21);
  queue_three();

  save_queue(saved);
  out_hex_line("saved active ", active_entries(saved), 8);
  out_hex_line("saved unmatched ", unmatched(saved), 8);

  /* Written back over the same queue, not purged: it stays as it was. */
  restore_queue(saved);
  out_hex_line("qstatus unpurged restore ", ld32(MFC_QSTATUS), 8);
  {
    static u64 again[PROXY_ENTRIES * 4];
    save_queue(again);
    out_hex_line("unpurged differing ", differing(saved, again), 8);
  }

  st64(MFC_CNTL, 0x8001); /* purge, stay suspended */
  out_hex_line("qstatus purged ", ld32(MFC_QSTATUS), 8);
  restore_queue(saved);
  out_hex_line("qstatus restored ", ld32(MFC_QSTATUS), 8);
  {
    static u64 again[PROXY_ENTRIES * 4];
    save_queue(again);
    out_hex_line("restored differing ", differing(saved, again), 8);
  }
  out_hex_line("moved while suspended ", wrong_bytes() == 0, 1);

  st32(PRXY_QUERY_MASK, (1u << 3) | (1u << 7));
  st64(MFC_CNTL, 0);
  out_hex_line("qstatus resumed ", drained(), 8);
  out_hex_line("wrong bytes ", wrong_bytes(), 8);
  out_hex_line("tag status ", ld32(PRXY_TAG_STATUS), 8);

  channels();
  callthru(31, 0, 0);
  for (;;) {
  }
}
