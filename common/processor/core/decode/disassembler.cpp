// The instruction disassembler. A template is copied character by character;
// the upper-case codes (and a, s, t) stand for instruction fields and are
// replaced by their values. The branch printers name the extended mnemonics
// from BO and BI themselves.
#include "common/processor/core/decode/disassembler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/bit_utils.h"

namespace {

// The text being built, never longer than DISASSEMBLY_MAX - 1 characters.
struct Text {
  // s[n] is the terminating NUL after each operation, and the bytes beyond it are never set or
  // read, so clearing s[0] is enough to start an empty text.
  char s[DISASSEMBLY_MAX];
  // Characters written so far, the NUL not counted. It is also the current column, which tab()
  // relies on.
  int n = 0;

  Text() { s[0] = '\0'; }
  // A character that no longer fits is dropped silently, so a long text is cut rather than
  // reported.
  void put(char c) {
    if (n < DISASSEMBLY_MAX - 1) {
      s[n++] = c;
      s[n] = '\0';
    }
  }
  void add(const char* text) {
    while (*text) put(*text++);
  }
  // The attribute counts the hidden object argument as 1, which makes the format string argument 2
  // and the first value argument 3.
  void addf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    // The room includes the NUL and is at least 1, since n stops at DISASSEMBLY_MAX - 1.
    int room = DISASSEMBLY_MAX - n;
    int w = vsnprintf(s + n, static_cast<size_t>(room), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a cut text must not move n by
    // that much. With n = 250 the room is 6; a result of 10 moves n by 5 to 255, where the NUL
    // stands.
    if (w > 0) n += w < room ? w : room - 1;
  }
  // Blanks up to column 8, or one blank when the text is that long already.
  void tab() {
    if (n >= 8)
      put(' ');
    else
      while (n < 8) put(' ');
  }
};

// The shift counts from the least significant bit, and the mask applies after the shift: Field(w,
// 21, 31) takes the five bits 21 to 25.
inline int Field(uint32_t w, int shift, uint32_t mask) { return static_cast<int>((w >> shift) & mask); }
// Going through int16_t extends the sign: 0xFFF8 becomes -8.
inline int32_t Signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Counts as off when the record, its thread or the thread's processor is null.
bool Option(const IOPDesc* record, ProcessorOptionIndex option) {
  return record && record->thread && record->thread->processor && record->thread->processor->options[option];
}

// The condition name of BI under BO's "true" bit.
const char* Condition_Name(int bo, int bi) {
  // The two tables are paired by index, each kFalse entry being the negation of the kTrue entry.
  // The low two bits of BI pick the entry and the callers print BI >> 2 as the CR field: BI = 6
  // with BO = 12 gives "eq" and cr1, with BO = 4 "ne".
  static const char* const kTrue[4] = {"lt", "gt", "eq", "so"};
  static const char* const kFalse[4] = {"ge", "le", "ne", "ns"};
  return (bo & 8) ? kTrue[bi & 3] : kFalse[bi & 3];
}

// The name of the CR bit BI itself: the decrement forms spell the sense in
// their 't' or 'f' letter ("bdnzf lt" branches while LT is clear), so the
// bit is named as it is, not by the negated condition.
const char* Bit_Name(int bi) { return Condition_Name(8, bi); }


// ---- The trap condition of TO: "[never]", "[always]" or its letters.
void Trap_Condition(Text& out, int to) {
  // 0 and 31 must be caught first, as the letter tests below would print nothing for 0 and all
  // five signs for 31.
  if (to == 0) {
    out.add("[never]");
    return;
  }
  if (to == 31) {
    out.add("[always]");
    return;
  }
  // The signs are joined in a fixed order, so TO = 20 (16 + 4) gives "<=" and TO = 5 gives "=u>".
  if (to & 16) out.add("<");
  if (to & 8) out.add(">");
  if (to & 4) out.add("=");
  if (to & 2) out.add("u<");
  if (to & 1) out.add("u>");
}

// ---- Hand-written printers.

// Target of a conditional or unconditional branch: absolute or relative.
void Branch_Target(Text& out, int64_t displacement, bool absolute, int is_64bit) {
  // The displacement arrives sign-extended, so a negative absolute target shows as a high address:
  // -4 prints as 0xFFFFFFFC, or with sixteen digits in the 64-bit form.
  if (absolute) {
    if (is_64bit)
      out.addf("0x%016llX", static_cast<unsigned long long>(displacement));
    else
      out.addf("0x%08X", static_cast<uint32_t>(displacement));
  } else {
    char b[24];
    out.add(Branch_Offset_Format(b, displacement));
  }
}

// BO decides the shape: bit 4 set leaves CTR alone, bit 16 set ignores the condition, bit 8 is the
// wanted condition sense and bit 2 picks "z" over "nz". The four branches below cover the
// combinations of the first two.
void Print_B_Form(Text& out, uint32_t w, int is_64bit) {
  const int bo = Field(w, 21, 31), bi = Field(w, 16, 31);
  const char* lk = (w & 1) ? "l" : "";
  const char* aa = (w & 2) ? "a" : "";
  // The low two bits are the AA and LK flags, not part of the displacement, and must be masked off
  // before the sign is extended.
  const int64_t bd = Signed16(w & 0xFFFC);
  // The target is built in a text of its own because it is printed last, after a mnemonic padded
  // to seven columns.
  Text target;
  Branch_Target(target, bd, (w & 2) != 0, is_64bit);
  char mnemonic[32];
  // Decrement and condition together: BO = 0, BI = 0 and a displacement of 16 print "bdnzf   lt,
  // cr0,$+0x10".
  if (!(bo & 4) && !(bo & 16)) {
    snprintf(mnemonic, sizeof mnemonic, "bd%s%c%s%s", (bo & 2) ? "z" : "nz", (bo & 8) ? 't' : 'f', lk, aa);
    out.addf("%-7s %s, %s,%s", mnemonic, Bit_Name(bi), CR_Field_Name(bi >> 2), target.s);
  } else if (!(bo & 4)) {
    // Decrement only: "bdz" keeps its suffixes next to it ("bdzl", not "bdz l").
    snprintf(mnemonic, sizeof mnemonic, "bd%s%s%s", (bo & 2) ? "z" : "nz", lk, aa);
    out.addf("%-7s %s", mnemonic, target.s);
  } else if (bo & 16) {
    snprintf(mnemonic, sizeof mnemonic, "b%s%s", lk, aa);
    out.addf("%-7s %s", mnemonic, target.s);
  } else {
    snprintf(mnemonic, sizeof mnemonic, "b%s%s%s", Condition_Name(bo, bi), lk, aa);
    out.addf("%-7s %s,%s", mnemonic, CR_Field_Name(bi >> 2), target.s);
  }
}

void Print_I_Form(Text& out, uint32_t w, int is_64bit) {
  // The shift by 6 moves bit 25, the sign of the field, to bit 31, and the arithmetic shift back
  // copies it down. For 0x4BFFFFFC the field is 0x03FFFFFC, then 0xFFFFFF00, then -4.
  int64_t li = static_cast<int32_t>((w & 0x03FFFFFC) << 6) >> 6;
  if (w & 2) {
    // Each mnemonic is filled to three characters, so the five blanks put the target in column 8.
    out.add((w & 1) ? "bla" : "ba ");
    out.add("     ");
    Branch_Target(out, li, true, is_64bit);
  } else {
    out.add((w & 1) ? "bl " : "b  ");
    out.add("     ");
    Branch_Target(out, li, false, is_64bit);
  }
}

void Print_BCLR(Text& out, uint32_t w) {
  const int bo = Field(w, 21, 31), bi = Field(w, 16, 31);
  const bool lk = (w & 1) != 0;
  // Bit 4 of BO set means that CTR is not decremented, which leaves the plain conditional forms
  // and "blr".
  if (bo & 4) {
    if (!(bo & 16))
      out.addf("b%slr%c  %s", Condition_Name(bo, bi), lk ? 'l' : ' ', CR_Field_Name(bi >> 2));
    else
      out.add(lk ? "blrl" : "blr");
    return;
  }
  char mnemonic[32];
  if (!(bo & 16)) {
    snprintf(mnemonic, sizeof mnemonic, "bd%s%clr%s", (bo & 2) ? "z" : "nz", (bo & 8) ? 't' : 'f', lk ? "l" : "");
    // A blank between the mnemonic and its operands even when the mnemonic
    // fills its seven columns ("bdnztlr lt, cr0", not "bdnztlrlt, cr0").
    out.addf("%-7.15s %s, %s", mnemonic, Bit_Name(bi), CR_Field_Name(bi >> 2));
  } else {
    // The seven blanks make even "bdzlr" longer than eight characters, so the cut below leaves
    // exactly eight columns: "bdnzlr" gets two blanks, "bdnzlrl" one.
    snprintf(mnemonic, sizeof mnemonic, "bd%slr%s       ", (bo & 2) ? "z" : "nz", lk ? "l" : "");
    mnemonic[8] = '\0';
    out.add(mnemonic);
  }
}

void Print_BCCTR(Text& out, const IOPDesc* record, uint32_t w) {
  const int bo = Field(w, 21, 31), bi = Field(w, 16, 31);
  const bool lk = (w & 1) != 0;
  if (bo & 4) {
    if (!(bo & 16))
      out.addf("b%sctr%c %s", Condition_Name(bo, bi), lk ? 'l' : ' ', CR_Field_Name(bi >> 2));
    else
      out.add(lk ? "bctrl   " : "bctr    ");
    return;
  }
  // Only the decrementing forms get this far. Without the option, or without a processor to ask,
  // they are reported as invalid together with the raw word.
  if (!Option(record, PROC_OPT_BCCTR_CAN_DECREMENT_CTR)) {
    out.addf("INVALID bcctr (cannot decrement ctr) (0x%08X)", w);
    return;
  }
  if (!(bo & 16))
    out.addf("bd%sctr%c %s", Condition_Name(bo, bi), lk ? 'l' : ' ', CR_Field_Name(bi >> 2));
  else
    out.add(lk ? "bdctrl   " : "bdctr    ");
}

void Print_Multiple(Text& out, uint32_t w, bool load) {
  const int op = Field(w, 26, 63), rt = Field(w, 21, 31), ra = Field(w, 16, 31);
  // The doubleword forms use the low two bits of the word as part of the opcode, so their
  // displacement is taken with those bits cleared.
  const int32_t d = Signed16(w), ds = Signed16(w & 0xFFFC);
  // Opcodes 58 and 62 are shared with other instructions; only the low bits 3 select the multiple
  // form here.
  if (op == (load ? 58 : 62) && (w & 3) == 3)
    out.addf(load ? "lmd     r%d,%d(r%d)" : "stmd    r%d,%d(r%d)", rt, ds, ra);
  else if (op == (load ? 46 : 47))
    out.addf(load ? "lmw     r%d,%d(r%d)" : "stmw    r%d,%d(r%d)", rt, d, ra);
  else if (op == (load ? 50 : 54))
    out.addf(load ? "lfd     f%d,%d(r%d)" : "stfd    f%d,%d(r%d)", rt, d, ra);
  else
    out.addf("*unrecognized* 0x%.8X", w);
}

// The template is then the name of a printer, not text to interpret. A new printer needs its name
// here, starting with 'P', or its instruction prints "INVALID".
void Print_Named(Text& out, IOPDesc* record, const char* name, uint32_t w, int is_64bit) {
  if (std::strcmp(name, "PRINT_B_FORM") == 0)
    Print_B_Form(out, w, is_64bit);
  else if (std::strcmp(name, "PRINT_I_FORM") == 0)
    Print_I_Form(out, w, is_64bit);
  else if (std::strcmp(name, "PRINT_BCLR") == 0)
    Print_BCLR(out, w);
  else if (std::strcmp(name, "PRINT_BCCTR") == 0)
    Print_BCCTR(out, record, w);
  else if (std::strcmp(name, "PRINT_LM") == 0)
    Print_Multiple(out, w, true);
  else if (std::strcmp(name, "PRINT_STM") == 0)
    Print_Multiple(out, w, false);
  else if (std::strcmp(name, "PRINT_EMASK") == 0)
    out.addf("emask   %d,0x%x,cr%d", Field(w, 22, 15), Field(w, 6, 0xFFFF), Field(w, 2, 7));
  else
    out.add("INVALID");
}

// ---- The template interpreter.

inline bool At(const char* t, const char* code) { return std::strncmp(t, code, std::strlen(code)) == 0; }

// Walks the template once; each case must move t past the code it handled. A longer code has to be
// tested before its own prefix (SIM before SI, BFA before BF), or the rest of its letters would be
// read as further codes.
void Interpret(Text& out, IOPDesc* record, const char* mnemonic, const char* t, uint32_t w) {
  char b[40];
  while (*t) {
    const char c = *t;
    switch (c) {
      case '\t':
        out.tab();
        t += 1;
        break;
      case 'M':
        if (At(t, "MBME")) {
          const int mb = Field(w, 6, 31), me = Field(w, 1, 31);
          // Prints the two mask bounds and, in parentheses, the mask they produce.
          out.addf("%d,%d (0x%08X)", mb, me, Mask32(static_cast<unsigned>(mb), static_cast<unsigned>(me)));
          t += 4;
        } else if (At(t, "MB64")) {
          // Bit 0x20 of the word already has weight 32, the top bit of the six-bit bound, so it is
          // ORed in unshifted: low bits 3 with that bit set give 35.
          const int mb = Field(w, 6, 31) | static_cast<int>(w & 0x20);
          out.addf("%d,%d (0x%016llX)", mb, 63,
                   static_cast<unsigned long long>(Mask64(static_cast<unsigned>(mb), 63)));
          t += 4;
        } else if (t[1] == 'B' || t[1] == 'E') {
          const int me = Field(w, 6, 31) | static_cast<int>(w & 0x20);
          out.addf("%d,%d (0x%016llX)", 0, me,
                   static_cast<unsigned long long>(Mask64(0, static_cast<unsigned>(me))));
          // "64" after the two letters belongs to the code. t[3] is read only when t[2] is '6', so
          // the test does not run past the end of the template.
          t += (t[2] == '6' && t[3] == '4') ? 4 : 2;
        } else {
          // The mnemonic is copied as it stands; spelled out in the template, its letters a, s and
          // t would be taken for codes.
          out.add(mnemonic);
          t += 1;
        }
        break;
      case 'T':
        if (At(t, "TO")) {
          Trap_Condition(out, Field(w, 21, 31));
          t += 2;
        } else if (At(t, "TBR")) {
          out.add(SPR_Name_Format(record, b));
          t += 3;
        } else {
          out.addf("%d", Field(w, 21, 31));
          t += 1;
        }
        break;
      case 'S':
        if (At(t, "SPR")) {
          out.add(SPR_Name_Format(record, b));
          t += 3;
        } else if (At(t, "SIM")) {
          // A five-bit signed field: the shifts by 27 move its top bit to the sign and back, so 15
          // stays 15, 16 becomes -16 and 31 becomes -1.
          out.addf("%d", static_cast<int>(static_cast<int32_t>(Field(w, 16, 31) << 27) >> 27));
          t += 3;
        } else if (At(t, "SI")) {
          out.add(Number_Format(b, Signed16(w)));
          t += 2;
        } else if (At(t, "SH64")) {
          // The sixth bit of the shift count is bit 1 of the word; shifting it by 4 gives it
          // weight 32. Low bits 3 with that bit set print 35.
          out.addf("%d", Field(w, 11, 31) | static_cast<int>((w & 0x2) << 4));
          t += 4;
        } else if (At(t, "SH")) {
          out.addf("%d", Field(w, 11, 31));
          t += 2;
        } else if (At(t, "SR")) {
          out.addf("%d", Field(w, 16, 15));
          t += 2;
        } else {
          out.addf("%d", Field(w, 21, 31));
          t += 1;
        }
        break;
      case 'A':
        out.addf("%d", Field(w, 16, 31));
        t += 1;
        break;
      case 'B':
        if (At(t, "BFA")) {
          out.addf("%d", Field(w, 18, 7));
          t += 3;
        } else if (At(t, "BF")) {
          out.addf("%d", Field(w, 23, 7));
          t += 2;
        } else {
          out.addf("%d", Field(w, 11, 31));
          t += 1;
        }
        break;
      case 'C':
        out.addf("%d", Field(w, 6, 31));
        t += 1;
        break;
      case 'D':
        if (At(t, "DCRN")) {
          // The ten-bit number is stored with its two five-bit halves swapped. A field of 0x20
          // stands for 1, a field of 1 for 32.
          const int f = Field(w, 11, 0x3FF);
          out.add(Number_Format(b, ((f & 0x1F) << 5) | (f >> 5)));
          t += 4;
        } else if (At(t, "DS")) {
          out.add(Number_Format(b, Signed16(w & 0xFFFC)));
          t += 2;
        } else {
          out.add(Number_Format(b, Signed16(w)));
          t += 1;
        }
        break;
      case 'U':
        if (At(t, "UIM")) {
          out.add(Number_Format(b, Field(w, 16, 31)));
          t += 3;
        } else if (At(t, "UI")) {
          out.add(Number_Format(b, Field(w, 0, 0xFFFF)));
          t += 2;
        } else {
          out.add(Number_Format(b, Field(w, 12, 15)));
          t += 1;
        }
        break;
      case 'I':
        out.addf("%d", Field(w, 11, 0x7FFF));
        t += 1;
        break;
      case 'E':
        out.addf("%d", Field(w, 15, 1));
        // The character after 'E' is swallowed with it; at the end of the template only one step
        // is taken, so t stops on the NUL.
        t += t[1] ? 2 : 1;
        break;
      case 'F':
        if (At(t, "FLM")) {
          out.addf("0x%02X", Field(w, 17, 0xFF));
          t += 3;
        } else {
          out.addf("0x%02X", Field(w, 12, 0xFF));
          // Takes up to three characters as the code, but never steps over the NUL of a shorter
          // rest.
          t += (t[1] && t[2]) ? 3 : (t[1] ? 2 : 1);
        }
        break;
      case 'L':
        if (At(t, "L15")) {
          out.addf("%d", Field(w, 16, 1));
          t += 3;
        } else {
          out.add((w & 0x00200000) ? "d" : "w");
          t += 1;
        }
        break;
      case 'W':
        if (At(t, "WS")) {
          out.addf("%d", Field(w, 11, 31));
          t += 2;
        } else {
          // A lone 'W' prints nothing and is only skipped, as is a lone 's' below.
          t += 1;
        }
        break;
      case 'a':
        // The same bit, 0x02000000, also drives the lone 't' code: it adds a suffix when set and
        // nothing when clear.
        if (w & 0x02000000) out.add("all");
        t += 1;
        break;
      case 't':
        if (At(t, "tag")) {
          out.addf("%d", Field(w, 21, 3));
          t += 3;
        } else {
          if (w & 0x02000000) out.add("t");
          t += 1;
        }
        break;
      case 's':
        if (At(t, "sh")) {
          out.addf("%d", Field(w, 6, 15));
          t += 2;
        } else {
          t += 1;
        }
        break;
      default:
        out.put(c);
        t += 1;
        break;
    }
  }
}

// The information record of the word, decoded afresh with the table of the
// thread's processor (the static table without one): the record's own
// `info` may be left over from another word, and a decode costs a few
// table steps.
const InstrInfo* Information_Of(const IOPDesc* record) {
  const ThreadState* thread = record->thread;
  const InstrInfo* table = thread && thread->processor ? thread->processor->instruction_table : nullptr;
  if (!table) table = InstrInfo_GetTable(0);
  // The decoder slot is a pointer that may still be unset; the record's own information is then
  // the only one available.
  if (!Decoder_Slot) return record->info;
  return Decoder_Slot(table, 0, record->word);
}

}  // namespace

char* Number_Format(char* buffer, int32_t value) {
  // 30 prints as 30, 31 as 0x1F, 40 as 40 and -100 as -100. The longest result, -2147483648, takes
  // 12 of the 16 characters with its NUL.
  if ((value >= -30 && value <= 30) || value < 0 || value % 10 == 0)
    snprintf(buffer, 16, "%d", value);
  else
    snprintf(buffer, 16, "0x%X", static_cast<uint32_t>(value));
  return buffer;
}

char* Branch_Offset_Format(char* buffer, int64_t offset) {
  // The negation is done on the unsigned value, since negating the lowest int64_t would overflow.
  // -16 prints as "$-0x10".
  const uint64_t magnitude = offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
  snprintf(buffer, 24, "$%c0x%llX", offset < 0 ? '-' : '+', static_cast<unsigned long long>(magnitude));
  return buffer;
}

const char* CR_Field_Name(int n) {
  // The buffer is shared by all calls, so one formatting call may use only one result; two would
  // print the same name twice.
  static char name[16];
  snprintf(name, sizeof name, "cr%d", n);
  return name;
}

char* SPR_Name_Format(IOPDesc* record, char* buffer) {
  // A null record counts as number 0 and prints "spr0", as it has no processor to give a name.
  const int number = record ? SPR_Number_Of_Word(record->word) : 0;
  const char* name = nullptr;
  if (record && record->thread && record->thread->processor)
    name = SPR_Get_Name(record->thread->processor, number);
  if (name)
    snprintf(buffer, 32, "%s", name);
  else
    snprintf(buffer, 32, "spr%d", number);
  return buffer;
}

void Disassemble_Instruction(char* buffer, IOPDesc* record, int is_64bit) {
  if (!buffer) return;
  if (!record) {
    std::strcpy(buffer, "INVALID");
    return;
  }
  const uint32_t w = record->word;
  const InstrInfo* info = Information_Of(record);
  const char* t = info ? info->operand_format : nullptr;
  Text out;
  if (!t) {
    out.add("INVALID");
  } else if (w == 0x60000000) {
    out.add("nop");
  } else if (t[0] == 'P') {
    Print_Named(out, record, t, w, is_64bit);
  } else {
    // With RA = 0, addi adds to the value zero and not to r0, which makes it a load of the
    // immediate.
    if (std::strcmp(info->name, "addi") == 0 && (w & 0x1F0000) == 0)
      t = "li\trT,SI";
    else if (std::strcmp(info->name, "or") == 0 && Field(w, 21, 31) == Field(w, 11, 31))
      t = "mr\trA,rB";
    Interpret(out, record, info->name, t, w);
  }
  // Copies the NUL along with the text, at most DISASSEMBLY_MAX bytes in all.
  std::memcpy(buffer, out.s, static_cast<size_t>(out.n) + 1);
}
