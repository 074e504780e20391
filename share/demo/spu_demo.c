/* The SPU demo of `make run-spu`: a freestanding PowerPC program on the
 * default Caldrin machine that runs a program on SPE 0 the way an
 * operating system does, through the SPE's memory-mapped areas:
 *   0. it opens the local-store window and lets run control start the SPU
 *      (MFC_SR1 in the SPE's privilege-1 area; relocation stays off, so the
 *      SPU's DMA addresses are real addresses);
 *   1. it copies the SPU program and a parameter block (where the result
 *      goes) into SPE 0's local store through the local-store window;
 *   2. it starts the SPU with the problem-state registers: SPU_NPC (the
 *      start address), then SPU_RunCntl (1 = run);
 *   3. it sends the SPU a number through the inbound mailbox (SPU_In_Mbox);
 *   4. the SPU computes four words from it, puts them into main memory with
 *      a DMA PUT, waits for the tag group, writes the completed tags to its
 *      outbound mailbox and stops;
 *   5. the PowerPC program waits for the outbound mailbox (SPU_Mbox_Stat),
 *      reads it (SPU_Out_Mbox), waits for the SPU to stop (SPU_Status) and
 *      checks the bytes the DMA wrote.
 * It prints through the simulator's console call-through (code 0) and
 * stops the run with call-through code 31, leaving 0 in GPR4 when every
 * check held and 1 otherwise. The machine starts it in hypervisor real
 * mode, so the SPE areas are reached at their real addresses. */

typedef unsigned int u32;
typedef unsigned long u64;

/* SPE 0's block in the chip's SPE area: its 256 KB local store, then its
 * problem-state registers. */
#define SPE0_LS 0x20000000000UL
#define SPE0_PROBLEM (SPE0_LS + 0x40000)
#define SPU_OUT_MBOX (SPE0_PROBLEM + 0x4004)
#define SPU_IN_MBOX (SPE0_PROBLEM + 0x400C)
#define SPU_MBOX_STAT (SPE0_PROBLEM + 0x4014)
#define SPU_RUN_CNTL (SPE0_PROBLEM + 0x401C)
#define SPU_STATUS (SPE0_PROBLEM + 0x4024)
#define SPU_NPC (SPE0_PROBLEM + 0x4034)

/* SPE 0's privilege-1 area, after the eight SPE blocks. */
#define SPE0_PRIV1 (SPE0_LS + 8 * 0x80000UL)
#define MFC_SR1 SPE0_PRIV1
#define MFC_SR1_LOCAL_STORE 0x01UL
#define MFC_SR1_RUN_CONTROL 0x20UL

#define SPU_STATUS_RUNNING 0x1u
#define SPU_STATUS_STOPPED 0x2u
#define MBOX_STAT_OUT_COUNT 0xFFu

/* Where the SPU program finds the result's effective address (high word,
 * low word), and where it builds the result, in its local store. */
#define LS_PARAMETERS 0x800
#define LS_RESULT 0x1000

/* The SPU program, assembled with the tests' SPU assembler
 * (tests/spuasm/spu_asm.py); each word's line is its source, which
 * tests/shell/spu_demo.sh assembles again and compares. */
static const u32 spu_program[] = {
    0x01A00E83, /* rdch $3,$SPU_RdInMbox       n, from the PowerPC side */
    0x7880C184, /* mpy $4,$3,$3                n * n */
    0x40800005, /* il $5,0                     the sum 1 + 2 + ... + n */
    0x04000186, /* ori $6,$3,0                 counts n down to 1 */
    0x18018285, /* a $5,$5,$6 */
    0x1CFFC306, /* ai $6,$6,-1 */
    0x217FFF06, /* brnz $6,.-8 */
    0x4129A807, /* ilhu $7,0x5350              "SP" */
    0x60AA9087, /* iohl $7,0x5521              "U!" */
    0x40800008, /* il $8,0                     the result quadword */
    0x40800009, /* il $9,0 */
    0x3EC0048A, /* cwd $10,0($9)               word 0: n */
    0xB102018A, /* shufb $8,$3,$8,$10 */
    0x3EC1048A, /* cwd $10,4($9)               word 1: n * n */
    0xB102020A, /* shufb $8,$4,$8,$10 */
    0x3EC2048A, /* cwd $10,8($9)               word 2: the sum */
    0xB102028A, /* shufb $8,$5,$8,$10 */
    0x3EC3048A, /* cwd $10,12($9)              word 3: "SPU!" */
    0xB102038A, /* shufb $8,$7,$8,$10 */
    0x24400488, /* stqd $8,4096($9)            to LS_RESULT */
    0x3420048B, /* lqd $11,2048($9)            LS_PARAMETERS: EA high, EA low */
    0x4088000C, /* il $12,0x1000 */
    0x21A0080C, /* wrch $MFC_LSA,$12 */
    0x21A0088B, /* wrch $MFC_EAH,$11 */
    0x3F81058B, /* rotqbyi $11,$11,4 */
    0x21A0090B, /* wrch $MFC_EAL,$11 */
    0x4080080C, /* il $12,16 */
    0x21A0098C, /* wrch $MFC_Size,$12 */
    0x4080028C, /* il $12,5                    tag group 5 */
    0x21A00A0C, /* wrch $MFC_TagID,$12 */
    0x4080100C, /* il $12,0x20                 PUT */
    0x21A00A8C, /* wrch $MFC_Cmd,$12 */
    0x4080100C, /* il $12,0x20                 the mask of tag group 5 */
    0x21A00B0C, /* wrch $MFC_WrTagMask,$12 */
    0x4080010C, /* il $12,2                    wait for all of the mask */
    0x21A00B8C, /* wrch $MFC_WrTagUpdate,$12 */
    0x01A00C0D, /* rdch $13,$MFC_RdTagStat     waits until the PUT is done */
    0x21A00E0D, /* wrch $SPU_WrOutMbox,$13     the completed tags, to the PowerPC side */
    0x00002000, /* stop 0x2000 */
};

#define N 10u
#define SPINS 1000000

static unsigned char result[16] __attribute__((aligned(128)));

static inline void st32(u64 address, u32 value) {
  __asm__ volatile("stw %0,0(%1)\n\tsync" : : "r"(value), "b"(address) : "memory");
}
static inline void st64(u64 address, u64 value) {
  __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(value), "b"(address) : "memory");
}
static inline u32 ld32(u64 address) {
  u32 v;
  __asm__ volatile("lwz %0,0(%1)\n\tsync" : "=r"(v) : "b"(address) : "memory");
  return v;
}

/* ---- Output through the console call-through. */
static long callthru(long code, long a, long b) {
  register long r3 __asm__("r3") = code;
  register long r4 __asm__("r4") = a;
  register long r5 __asm__("r5") = b;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5) : "memory");
  return r3;
}
static void out(const char* s) {
  long n = 0;
  while (s[n]) ++n;
  callthru(0, (long)s, n);
}
static void out_hex(u32 v) {
  char d[11] = "0x";
  for (int i = 0; i < 8; ++i) d[2 + i] = "0123456789ABCDEF"[(v >> (28 - 4 * i)) & 0xF];
  d[10] = 0;
  out(d);
}
static void out_dec(u32 v) {
  char d[12];
  int n = sizeof d - 1;
  d[n] = 0;
  do {
    d[--n] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  out(d + n);
}

static u32 word(int i) {
  return (u32)result[4 * i] << 24 | (u32)result[4 * i + 1] << 16 | (u32)result[4 * i + 2] << 8 | result[4 * i + 3];
}

static int run(void) {
  out("SPU demo: opening SPE 0's local store and run control (MFC_SR1)\n");
  st64(MFC_SR1, MFC_SR1_LOCAL_STORE | MFC_SR1_RUN_CONTROL);
  out("SPU demo: copying the SPU program into SPE 0's local store\n");
  for (u32 i = 0; i < sizeof spu_program / sizeof spu_program[0]; ++i) st32(SPE0_LS + 4 * i, spu_program[i]);
  const u64 ea = (u64)result;
  st32(SPE0_LS + LS_PARAMETERS, (u32)(ea >> 32));
  st32(SPE0_LS + LS_PARAMETERS + 4, (u32)ea);

  out("SPU demo: starting SPU 0 at 0 (SPU_NPC, then SPU_RunCntl)\n");
  st32(SPU_NPC, 0);
  st32(SPU_RUN_CNTL, 1);
  out("SPU demo: SPU_Status ");
  out_hex(ld32(SPU_STATUS));
  out("\nSPU demo: sending ");
  out_dec(N);
  out(" through the inbound mailbox\n");
  st32(SPU_IN_MBOX, N);

  int spins = 0;
  while ((ld32(SPU_MBOX_STAT) & MBOX_STAT_OUT_COUNT) == 0 && ++spins < SPINS) {
  }
  if (spins == SPINS) {
    out("SPU demo: the outbound mailbox stayed empty\n");
    return 1;
  }
  const u32 tags = ld32(SPU_OUT_MBOX);
  out("SPU demo: outbound mailbox ");
  out_hex(tags);
  out(" (tag group 5 complete)\n");
  spins = 0;
  while ((ld32(SPU_STATUS) & SPU_STATUS_RUNNING) && ++spins < SPINS) {
  }
  const u32 status = ld32(SPU_STATUS);
  out("SPU demo: SPU_Status ");
  out_hex(status);
  out(" (stopped by stop 0x2000)\n");

  out("SPU demo: the DMA wrote");
  for (int i = 0; i < 4; ++i) {
    out(" ");
    out_hex(word(i));
  }
  out("\n");
  const u32 want[4] = {N, N * N, N * (N + 1) / 2, 0x53505521}; /* "SPU!" */
  int bad = tags != 0x20 || (status & SPU_STATUS_RUNNING) || !(status & SPU_STATUS_STOPPED) ||
            status >> 16 != 0x2000;
  for (int i = 0; i < 4; ++i) bad |= word(i) != want[i];
  out(bad ? "SPU demo: FAILED, the SPU's answer is not the expected one\n"
          : "SPU demo: the SPU's answer is right: n, n*n, 1+...+n and \"SPU!\"\n");
  return bad;
}

void _start(void) {
  const long verdict = run();
  /* Stop the run; the stop leaves GPR4, the verdict, as it is. */
  callthru(31, verdict, 0);
  for (;;) {
  }
}
