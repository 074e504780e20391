/*
 * Turns one PowerPC instruction word into a line of assembler text. The word is looked up in the
 * crack table, the resulting number picks a print form, and a switch on that form takes the
 * operand fields out of the word and writes them with snprintf. Small field readers, a branch
 * classifier and a trap-condition writer serve that switch. A debug helper reads a word from host
 * memory and logs its text, and a second one hands a range of host code to the x86 disassembler.
 */
#include "common/turbo/insn_format.h"

#include <cstdio>

#include "common/turbo/crack_table.h"
#include "common/turbo/dis_x86_64.h"
#include "common/turbo/insn_fields.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// How a crack number prints.
enum Form : uint8_t {
  // The fallback form: it shows the raw word, so an instruction without operand formatting can
  // still be decoded by hand.
  NONE,      // no case of its own: "**** name (word)"
  RT_RA_RB,  // arithmetic, indexed loads and stores
  RT_RA,     // addme, neg ...
  RA_RS_RB,  // logical and shifts
  RA_RS,     // cntlz, exts
  RT_RA_SI,  // addi ... (hex immediate)
  RA_RS_UI,  // ori, andi. ...
  RA_RS_SH,  // srawi
  RA_RS_SHD, // sradi
  RT_RA_NB,  // lswi, stswi
  D_GPR,     // lwz r,d(r)
  DS_GPR,    // ld r,ds(r)
  D_FPR,     // lfd f,d(r)
  X_FPR,     // lfdx f,r,r
  X_VR,      // lvx v,r,r
  RA_RB,     // cache operations
  BARE,      // isync
  FP_TAB,    // fadd f,f,f
  FP_TAC,    // fmul f,f,f
  FP_TACB,   // fmadd f,f,f,f
  FP_TB,     // fabs f,f
  FP_CMP,    // fcmpu bf,f,f
  ROT_W,     // rlwinm r,r,sh,mask
  ROT_WN,    // rlwnm r,r,rb,mask
  ROT_DL,    // rldicl r,r,sh,mb(mask)
  ROT_DR,    // rldicr r,r,sh,me(mask)
  ROT_DC,    // rldic, rldimi r,r,sh,mb(mask)
  CMP,       // cmp, cmpl
  CMPI,      // cmpi
  CMPLI,     // cmpli
  BRANCH_I,  // b, ba, bl
  BRANCH_C,  // bc forms
  BRANCH_LR, // bclr
  BRANCH_CTR,// bcctr
  CR_LOGIC,  // crand bt,ba,bb
  MFSPR, MTSPR, MFCR, MTCRF, MFTB, MCRF, MCRFS, MFFS, MTFSF, MTFSB, MTFSFI, SC, SYNC,
  TRAP, TRAPI,
  V_VVVV,    // vperm, vsel
  V_SIMM,    // vspltisb
};

// Groups crack numbers by operand layout, not by meaning: stores share a form with loads because
// their source register sits in the same bits as a load's target. The case labels are the crack
// table's own numbers, so renumbering that table means changing this switch with it. A number not
// listed prints through NONE.
Form Form_Of(uint32_t n) {
  switch (n) {
    case 1: case 2: case 5: case 9: case 65: case 69: case 73: case 74: case 77: case 78: case 79: case 80:
    case 226: case 227: case 228: case 229: case 230: case 231: case 232: case 233: case 234: case 235:
    case 239: case 240: case 241: case 242: case 338: case 339: case 342: case 343: case 350: case 351:
      return RT_RA_RB;
    case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 245: case 246: case 247: case 248:
    case 353: case 354: case 355: case 356: case 357: case 358: case 359: case 360:
      return RT_RA;
    case 25: case 26: case 27: case 28: case 82: case 83: case 243: case 244: case 249: case 250: case 251: case 252:
    case 253: case 254: case 291: case 292: case 293: case 294: case 295: case 296: case 299: case 300: case 303:
    case 304: case 305: case 306: case 370: case 371:
      return RA_RS_RB;
    case 47: case 48: case 49: case 50: case 84: case 85: case 86: case 87: case 88: case 89:
      return RA_RS;
    case 13: case 14: case 15: case 16: case 238: case 352: return RT_RA_SI;
    case 29: case 30: case 255: case 256: case 372: case 373: return RA_RS_UI;
    case 301: case 302: return RA_RS_SH;
    case 297: case 298: return RA_RS_SHD;
    case 196: case 330: return RT_RA_NB;
    case 164: case 165: case 181: case 182: case 185: case 186: case 190: case 201: case 202: case 307: case 308:
    case 325: case 326: case 333: case 334: case 347:
      return D_GPR;
    case 168: case 170: case 189: case 191: case 311: case 313: case 332: return DS_GPR;
    case 173: case 174: case 177: case 178: case 317: case 319: case 321: case 322: return D_FPR;
    case 175: case 176: case 179: case 316: case 318: case 320: case 323: case 324: return X_FPR;
    case 166: case 167: case 169: case 171: case 184: case 188: case 193: case 195: case 197: case 198: case 204:
    case 309: case 310: case 312: case 314: case 315: case 328: case 329: case 331: case 346: case 348: case 349:
      return RT_RA_RB;
    case 376: case 378: case 381: case 382: return X_VR;
    case 60: case 61: case 62: case 63: case 64: case 162: return RA_RB;
    case 163: return BARE;
    case 113: case 115: case 129: case 131: case 158: case 160: return FP_TAB;
    case 151: case 153: return FP_TAC;
    case 133: case 134: case 135: case 136: case 137: case 138: case 139: case 140: case 143: case 144: case 145:
    case 146: case 147: case 148: case 149: case 150: case 157:
      return FP_TACB;
    case 90: case 91: case 92: case 93: case 94: case 95: case 117: case 141: case 142: case 155: return FP_TB;
    case 119: case 120: return FP_CMP;
    case 270: case 271: case 272: case 273: return ROT_W;
    case 274: case 275: return ROT_WN;
    case 264: case 265: return ROT_DL;
    case 266: case 267: return ROT_DR;
    case 262: case 268: return ROT_DC;
    case 43: case 45: return CMP;
    case 44: return CMPI;
    case 46: return CMPLI;
    case 31: case 32: case 41: return BRANCH_I;
    case 33: case 34: case 35: case 36: return BRANCH_C;
    case 39: case 40: return BRANCH_LR;
    case 37: case 38: return BRANCH_CTR;
    case 51: case 52: case 53: case 54: case 55: case 57: case 58: case 59: return CR_LOGIC;
    case 223: return MFSPR;
    case 225: return MTSPR;
    case 209: return MFCR;
    case 224: return MTCRF;
    case 208: return MFTB;
    case 206: return MCRF;
    case 207: return MCRFS;
    case 210: case 211: return MFFS;
    case 217: case 218: return MTFSF;
    case 213: case 214: case 215: case 216: return MTFSB;
    case 219: case 220: return MTFSFI;
    case 276: return SC;
    case 361: return SYNC;
    case 368: return TRAP;
    case 369: return TRAPI;
    case 383: case 384: return V_VVVV;
    case 467: return V_SIMM;
    default: return NONE;
  }
}

// Fields.
uint32_t F(uint32_t word, int first, int last) { return field_extract(word, static_cast<uint32_t>(first), static_cast<uint32_t>(last)); }
// Bits 6..10 hold more than a target register: the callers also read the source register, FPR and
// vector numbers, the CR field (after a shift by 2) and CR or FPSCR bit numbers through this.
int RT(uint32_t w) { return static_cast<int>(F(w, 6, 10)); }
int RA(uint32_t w) { return static_cast<int>(F(w, 11, 15)); }
int RB(uint32_t w) { return static_cast<int>(F(w, 16, 20)); }
int RC(uint32_t w) { return static_cast<int>(F(w, 21, 25)); }
// The cast to int16_t sign-extends the immediate: 0xFFFC comes back as -4.
int SI(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

// Condition names by the CR bit within its field: true and false forms.
constexpr const char* kTrue[4] = {"lt", "gt", "eq", "so"};
// Indexed like kTrue by the bit within the CR field, so entry i must stay the negation of
// kTrue[i]: "ge" for not "lt", "ns" for not "so".
constexpr const char* kFalse[4] = {"ge", "le", "ne", "ns"};

// 1: branch always; 2: a recognised condition (cond set); 0: other BO.
int Branch_Kind(uint32_t bo, uint32_t bi, const char** cond) {
  // These two BO bits mean "ignore the condition" and "leave CTR alone". With both set, as in BO
  // 20, nothing is tested and BI has no effect.
  if ((bo & 0x14) == 0x14) return 1;
  // BO 12 to 15: branch if the CR bit is set, without touching CTR. The mask drops the two low
  // bits, so differing branch hints give the same name.
  if ((bo & 0x1C) == 0x0C) {
    *cond = kTrue[bi & 3];
    return 2;
  }
  // BO 4 to 7: the same test with the CR bit clear, hence the negated names.
  if ((bo & 0x1C) == 0x04) {
    *cond = kFalse[bi & 3];
    return 2;
  }
  // What remains decrements CTR, for example BO 16 (bdnz). cond is not written here, so the caller
  // must give it a value first.
  return 0;
}

// Walks the TO field from its least significant bit up and appends one sign per set bit: TO 5
// gives ">u=", TO 0 an empty string.
void Trap_Conditions(uint32_t to, char* out, size_t size) {
  static constexpr const char* kBits[5] = {">u", "<u", "=", ">", "<"};
  size_t n = 0;
  out[0] = '\0';
  for (int i = 0; i < 5; ++i) {
    if (!(to & (1u << i))) continue;
    const int w = std::snprintf(out + n, size - n, "%s", kBits[i]);
    // n moves on only when the piece fitted whole, which keeps n below size, so size - n cannot
    // wrap round to a huge length on the next pass.
    if (w > 0 && n + static_cast<size_t>(w) < size) n += static_cast<size_t>(w);
  }
}

}  // namespace

// Writes the text for word w into buf, cut to size by snprintf. The address matters only to
// relative branches, whose targets are printed as absolute values.
void insn_format(uint32_t w, char* buf, size_t size, uint64_t address) {
  // Must come before the lookup, which relies on the crack table being set up.
  crack_table_init_once();
  const uint32_t n = crack_lookup(w);
  const char* name = crack_name(n);
  // Number 0 means the table has no entry for the word. The primary opcode (top six bits) and the
  // ten-bit extended opcode are printed so the encoding can be identified.
  if (n == 0) {
    std::snprintf(buf, size, "**** unknown %x, op = %d, xop = %d", w, static_cast<int>(w >> 26),
                  static_cast<int>((w >> 1) & 0x3FF));
    return;
  }
  // 467 is the highest number Form_Of lists; anything above it prints in the fallback form.
  const Form form = n > 467 ? NONE : Form_Of(n);
  // The 5-bit fields of the 32-bit rotates. sh is also the count of srawi and occupies the same
  // bits as RB.
  const uint32_t sh = F(w, 16, 20), mb = F(w, 21, 25), me = F(w, 26, 30);
  const char* lk = (w & 1) ? "l" : "";
  const char* aa = (w & 2) ? "a" : "";
  switch (form) {
    case NONE: std::snprintf(buf, size, "**** %s (%08x)", name, w); return;
    case RT_RA_RB: std::snprintf(buf, size, "%s r%d,r%d,r%d", name, RT(w), RA(w), RB(w)); return;
    case RT_RA: std::snprintf(buf, size, "%s r%d,r%d", name, RT(w), RA(w)); return;
    // Logical and shift instructions write RA and read the register in bits 6..10, so the
    // destination is printed first by swapping the two fields.
    case RA_RS_RB: std::snprintf(buf, size, "%s r%d,r%d,r%d", name, RA(w), RT(w), RB(w)); return;
    case RA_RS: std::snprintf(buf, size, "%s r%d,r%d", name, RA(w), RT(w)); return;
    // The immediate is sign-extended before it prints as hex, so addi with -1 shows 0xFFFFFFFF.
    case RT_RA_SI: std::snprintf(buf, size, "%s r%d,r%d,0x%X", name, RT(w), RA(w), static_cast<unsigned>(SI(w))); return;
    // Logical immediates are zero-extended by the architecture, so only the 16 bits are shown.
    case RA_RS_UI: std::snprintf(buf, size, "%s r%d,r%d,0x%X", name, RA(w), RT(w), w & 0xFFFF); return;
    case RA_RS_SH: std::snprintf(buf, size, "%s r%d,r%d,%d", name, RA(w), RT(w), static_cast<int>(sh)); return;
    case RA_RS_SHD: std::snprintf(buf, size, "%s r%d,r%d,%d", name, RA(w), RT(w), static_cast<int>(md_sh(w))); return;
    // The raw field is printed: a 32-byte lswi, which is encoded as 0, shows 0.
    case RT_RA_NB: std::snprintf(buf, size, "%s r%d,r%d,%d", name, RT(w), RA(w), RB(w)); return;
    case D_GPR: std::snprintf(buf, size, "%s r%d,%ld(r%d)", name, RT(w), static_cast<long>(SI(w)), RA(w)); return;
    case DS_GPR:
      // The two low bits of a DS form belong to the opcode and must be cleared first: low bits
      // 0x0009 are displacement 8, not 9.
      std::snprintf(buf, size, "%s r%d,%ld(r%d)", name, RT(w), static_cast<long>(SI(w & ~3u)), RA(w));
      return;
    case D_FPR: std::snprintf(buf, size, "%s f%d,%ld(r%d)", name, RT(w), static_cast<long>(SI(w)), RA(w)); return;
    case X_FPR: std::snprintf(buf, size, "%s f%d,r%d,r%d", name, RT(w), RA(w), RB(w)); return;
    case X_VR: std::snprintf(buf, size, "%s v%d,r%d,r%d", name, RT(w), RA(w), RB(w)); return;
    case RA_RB: std::snprintf(buf, size, "%s r%d,r%d", name, RA(w), RB(w)); return;
    case BARE: std::snprintf(buf, size, "%s", name); return;
    case FP_TAB: std::snprintf(buf, size, "%s f%d,f%d,f%d", name, RT(w), RA(w), RB(w)); return;
    case FP_TAC: std::snprintf(buf, size, "%s f%d,f%d,f%d", name, RT(w), RA(w), RC(w)); return;
    // Assembler order is A, C, B, although B comes before C in the word.
    case FP_TACB: std::snprintf(buf, size, "%s f%d,f%d,f%d,f%d", name, RT(w), RA(w), RC(w), RB(w)); return;
    case FP_TB: std::snprintf(buf, size, "%s f%d,f%d", name, RT(w), RB(w)); return;
    case FP_CMP: std::snprintf(buf, size, "%s %d,f%d,f%d", name, RT(w) >> 2, RA(w), RB(w)); return;
    case ROT_W:
      // Shows the computed mask in place of mb and me: mb 24, me 31 prints 0x000000FF.
      std::snprintf(buf, size, "%s r%d,r%d,%d,0x%08X", name, RA(w), RT(w), static_cast<int>(sh), mask32(mb, me));
      return;
    case ROT_WN:
      std::snprintf(buf, size, "%s r%d,r%d,r%d,0x%08X", name, RA(w), RT(w), RB(w), mask32(mb, me));
      return;
    case ROT_DL: {
      const uint32_t b = md_mb(w);
      // This form keeps bits b to 63, so b = 32 prints the mask 00000000ffffffff.
      std::snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", name, RA(w), RT(w), static_cast<int>(md_sh(w)),
                    static_cast<int>(b), static_cast<ull>(mask64(b, 63)));
      return;
    }
    case ROT_DR: {
      // The right-clearing form stores its mask end in the bits where the others keep the mask
      // begin, so the same reader serves. The mask runs from bit 0: e = 31 gives ffffffff00000000.
      const uint32_t e = md_mb(w);
      std::snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", name, RA(w), RT(w), static_cast<int>(md_sh(w)),
                    static_cast<int>(e), static_cast<ull>(mask64(0, e)));
      return;
    }
    case ROT_DC: {
      const uint32_t b = md_mb(w), s = md_sh(w);
      // The mask end follows from the shift, because rotated-in low bits are not part of the
      // field: s = 8, b = 48 covers bits 48..55, or 0xff00. If b exceeds 63 - s, the mask wraps.
      std::snprintf(buf, size, "%s r%d,r%d,%d,%d(0x%016llx)", name, RA(w), RT(w), static_cast<int>(s),
                    static_cast<int>(b), static_cast<ull>(mask64(b, 63 - s)));
      return;
    }
    case CMP:
      // The mnemonic is put together here because the L bit (0x200000) chooses between the word
      // and doubleword compare. The CR field is the top three bits of the RT position, hence the
      // shift by 2.
      std::snprintf(buf, size, "%s%s cr%d,r%d,r%d", n == 43 ? "cmp" : "cmpl", (w & 0x200000) ? "d" : "w", RT(w) >> 2,
                    RA(w), RB(w));
      return;
    case CMPI:
      // Sign-extended through long, so a negative immediate shows at the full width of long,
      // unlike the cmpli case, which keeps just 16 bits.
      std::snprintf(buf, size, "cmp%si cr%d,r%d,0x%lx", (w & 0x200000) ? "d" : "w", RT(w) >> 2, RA(w),
                    static_cast<unsigned long>(static_cast<long>(SI(w))));
      return;
    case CMPLI:
      std::snprintf(buf, size, "cmpl%si cr%d,r%d,0x%lx", (w & 0x200000) ? "d" : "w", RT(w) >> 2, RA(w),
                    static_cast<unsigned long>(w & 0xFFFF));
      return;
    case BRANCH_I: {
      // Shifting left by 6 brings the sign of the 26-bit displacement to bit 31, and the
      // arithmetic shift back spreads it: 0x03FFFFFC becomes 0xFFFFFF00, then -4. The mask leaves
      // out the AA and LK bits.
      const int64_t disp = static_cast<int32_t>((w & 0x03FFFFFCu) << 6) >> 6;
      // With AA set the sign-extended displacement is itself the target; otherwise it is added to
      // the address, where unsigned wraparound makes negative offsets work.
      const uint64_t target = (w & 2) ? static_cast<uint64_t>(disp) : address + static_cast<uint64_t>(disp);
      std::snprintf(buf, size, "b%s%s 0x%llx", lk, aa, static_cast<ull>(target));
      return;
    }
    case BRANCH_C: case BRANCH_LR: case BRANCH_CTR: {
      const uint32_t bo = F(w, 6, 10), bi = F(w, 11, 15);
      // Branch_Kind leaves this alone unless it recognises a condition.
      const char* cond = "";
      const int kind = Branch_Kind(bo, bi, &cond);
      if (form == BRANCH_C) {
        const int64_t disp = static_cast<int16_t>(w & 0xFFFC);
        const uint64_t target = (w & 2) ? static_cast<uint64_t>(disp) : address + static_cast<uint64_t>(disp);
        // BO 4, BI 2 and displacement 12 at address 0x1000 print "bne cr0,0x100c". BI splits into
        // the CR field (bi >> 2) and the bit within it, and a BO of no simple kind prints BO and
        // BI as numbers.
        if (kind == 1)
          std::snprintf(buf, size, "b%s%s 0x%llx", lk, aa, static_cast<ull>(target));
        else if (kind == 2)
          std::snprintf(buf, size, "b%s%s%s cr%d,0x%llx", cond, lk, aa, static_cast<int>(bi >> 2), static_cast<ull>(target));
        else
          std::snprintf(buf, size, "bc%s%s %d,%d,0x%llx", lk, aa, static_cast<int>(bo), static_cast<int>(bi),
                        static_cast<ull>(target));
        return;
      }
      const char* reg = form == BRANCH_LR ? "lr" : "ctr";
      // The register name goes after the condition: BO 12, BI 30 gives "beqlr cr7", and BO 20
      // plain "blr".
      if (kind == 1)
        std::snprintf(buf, size, "b%s%s", reg, lk);
      else if (kind == 2)
        std::snprintf(buf, size, "b%s%s%s cr%d", cond, reg, lk, static_cast<int>(bi >> 2));
      else
        std::snprintf(buf, size, "bc%s%s %d,%d", reg, lk, static_cast<int>(bo), static_cast<int>(bi));
      return;
    }
    // The operands are CR bit numbers 0..31, not registers or fields, though they sit in the
    // register positions.
    case CR_LOGIC: std::snprintf(buf, size, "%s %d,%d,%d", name, RT(w), RA(w), RB(w)); return;
    case MFSPR: case MTSPR: {
      // The architecture stores the two 5-bit halves of the SPR number swapped, low half first, so
      // they are put back in order before comparing.
      const uint32_t spr = F(w, 11, 15) | (F(w, 16, 20) << 5);
      const bool from = form == MFSPR;
      if (spr == 8) std::snprintf(buf, size, from ? "mflr r%d" : "mtlr r%d", RT(w));
      else if (spr == 9) std::snprintf(buf, size, from ? "mfctr r%d" : "mtctr r%d", RT(w));
      else if (spr == 1) std::snprintf(buf, size, from ? "mfxer,r%d" : "mtxer r%d", RT(w));
      else std::snprintf(buf, size, from ? "mfspr %d,r%d" : "mtspr %d,r%d", static_cast<int>(spr), RT(w));
      return;
    }
    case MFCR: std::snprintf(buf, size, "mfcr r%d", RT(w)); return;
    // The 8-bit field mask has CR0 at its top bit: 0x80 selects CR0 alone.
    case MTCRF: std::snprintf(buf, size, "mtcrf 0x%X,r%d", (w >> 12) & 0xFF, RT(w)); return;
    case MFTB: {
      // The halves are swapped as for SPRs: fields 12 and 8 make 12 | 256 = 268, the time base.
      const uint32_t tbr = F(w, 11, 15) | (F(w, 16, 20) << 5);
      if (tbr == 268) std::snprintf(buf, size, "mftb r%d", RT(w));
      else if (tbr == 269) std::snprintf(buf, size, "mftbu r%d", RT(w));
      else std::snprintf(buf, size, "mftb,r%d,%d", RT(w), static_cast<int>(tbr));
      return;
    }
    case MCRF: std::snprintf(buf, size, "mcrf %d,%d", RT(w) >> 2, RA(w) >> 2); return;
    case MCRFS: std::snprintf(buf, size, "%s %d,%d", name, RT(w) >> 2, RA(w) >> 2); return;
    case MFFS: std::snprintf(buf, size, n == 210 ? "mffs f%d" : "mffs. f%d", RT(w)); return;
    case MTFSF: std::snprintf(buf, size, "%s 0x%X,f%d", name, (w >> 17) & 0xFF, RB(w)); return;
    case MTFSB: std::snprintf(buf, size, "%s %d", name, RT(w)); return;
    case MTFSFI: std::snprintf(buf, size, "%s %d,%d", name, RT(w) >> 2, static_cast<int>((w >> 12) & 0xF)); return;
    case SC: std::snprintf(buf, size, "sc %d", static_cast<int>((w >> 5) & 0x7F)); return;
    case SYNC: {
      // The L field picks the barrier: 0 is the heavy sync, 1 lwsync, and other values print as a
      // number.
      const int l = static_cast<int>((w >> 21) & 3);
      if (l == 0) std::snprintf(buf, size, "sync");
      else if (l == 1) std::snprintf(buf, size, "lwsync");
      else std::snprintf(buf, size, "sync %d", l);
      return;
    }
    case TRAP: case TRAPI: {
      // All five conditions together make ">u<u=><", seven characters and the terminator, so 16
      // bytes are enough.
      char to[16];
      Trap_Conditions(F(w, 6, 10), to, sizeof to);
      if (form == TRAP)
        std::snprintf(buf, size, "%s %s,r%d,r%d", name, to, RA(w), RB(w));
      else
        std::snprintf(buf, size, "%s %s,r%d,0x%X", name, to, RA(w), static_cast<unsigned>(SI(w)));
      return;
    }
    // Here the third source comes last, in contrast to the floating multiply-add order.
    case V_VVVV: std::snprintf(buf, size, "%s v%d,v%d,v%d,v%d", name, RT(w), RA(w), RB(w), RC(w)); return;
    case V_SIMM: {
      // Sign-extends the 5-bit immediate: 31 becomes 15 - 16 = -1, while 15 becomes 31 - 16 = 15.
      const int simm = static_cast<int>((RA(w) ^ 16) - 16);
      std::snprintf(buf, size, "%s v%d,%d", name, RT(w), simm);
      return;
    }
  }
}

// Logs the instruction word stored at a host address. The flag is tested before the load, so with
// the flag off the address is not read; with it on, it must be readable. Branch targets come out
// relative to the host address, not a guest one.
void insn_dump_line(uint64_t host_address, const char* prefix, const char* suffix) {
  if (!DebugFlag_IsOn(DEBUG_TURBOX)) return;
  const uint32_t word = guest::ld32(reinterpret_cast<const void*>(host_address));
  char text[128];
  insn_format(word, text, sizeof text, host_address);
  DEBUG_MESSAGE("TURBOX", nullptr, nullptr, "%s%llx : %s%s", prefix, static_cast<ull>(host_address), text, suffix);
}

// Works on generated or other x86 code rather than PowerPC words, and tests no debug flag of its
// own, so callers decide when to dump.
void host_code_dump(uint64_t start, uint64_t end) { x86dis_range(start, end); }
