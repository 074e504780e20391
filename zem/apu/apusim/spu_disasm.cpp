// The SPU disassembler and the register formatters.
#include "zem/apu/apusim/spu_disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "zem/apu/apusim/spu_decode.h"

namespace {

// Operand layouts of the descriptors' operand forms.
enum : uint32_t {
  // The numbers must equal the operand_form values in the descriptor table. A form without a case
  // in SPU_Disassemble prints no operands of its own.
  FORM_RT_RA_RB = 0,
  FORM_RT_RA_I7 = 1,
  // The same value 2 makes SPU_TargetField take the target from bits 21-27.
  FORM_RT_RA_RB_RC = 2,
  FORM_RA_RB = 7,
  FORM_RA = 8,
  FORM_RT_RA = 11,
  FORM_ORX = 12,
  FORM_NONE = 16,
  FORM_MFSPR = 17,
  FORM_MTSPR = 18,
  FORM_RDCH = 19,
  FORM_WRCH = 20,
  FORM_HINT_I16 = 22,
  FORM_HBR = 24,
  FORM_RT_RA_I10 = 27,
  FORM_RA_I10 = 28,
  FORM_RT_I16 = 29,
  FORM_RT_RA_I8 = 30,
  FORM_RT = 31,
  FORM_RT_I7_RA = 33,
  FORM_RT_I10_RA = 34,
  FORM_RT_TARGET = 35,
  FORM_TARGET = 36,
  FORM_RT_I18 = 37,
  FORM_STOP_CODE = 38,
  FORM_IRET = 39,
  FORM_BI = 40,
  FORM_BISL = 41,
};

uint32_t RT(uint32_t w) { return w & 0x7F; }
uint32_t RA(uint32_t w) { return (w >> 7) & 0x7F; }
uint32_t RB(uint32_t w) { return (w >> 14) & 0x7F; }
// Flips the sign bit, then subtracts it, which carries the sign upward: for 7 bits, 0x7F becomes
// 0x3F, and 0x3F - 0x40 is -1. The value must have no bits set above the field, so callers mask
// first.
int32_t Signed(uint32_t value, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}
int32_t I7(uint32_t w) { return Signed((w >> 14) & 0x7F, 7); }
int32_t I10(uint32_t w) { return Signed((w >> 14) & 0x3FF, 10); }
int32_t I16(uint32_t w) { return Signed((w >> 7) & 0xFFFF, 16); }
int32_t I18(uint32_t w) { return Signed((w >> 7) & 0x3FFFF, 18); }

// Matches whole names, since in other layouts bits 18 and 19 belong to operands such as RB and
// must not become a suffix.
bool IsIndirectBranch(const char* m) {
  static const char* const kNames[] = {"bi", "bisl", "bisled", "biz", "binz", "bihz", "bihnz", "iret"};
  for (const char* n : kNames)
    if (std::strcmp(m, n) == 0) return true;
  return false;
}

// Appends to the line, never past the buffer.
struct Line {
  char* buffer;
  size_t used = 0;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (used >= static_cast<size_t>(SPU_TEXT_BUFFER)) return;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer + used, SPU_TEXT_BUFFER - used, fmt, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored, so a cut-off add can push used
    // past the end.
    if (n > 0) used += static_cast<size_t>(n);
    // Parks used on the terminator's index: 120 + 20 gives 140, which becomes 127. Later adds then
    // have room for the NUL only.
    if (used >= static_cast<size_t>(SPU_TEXT_BUFFER)) used = SPU_TEXT_BUFFER - 1;
  }
};

// The SPU reading of a single: exponent field 0 is a zero of the word's
// sign, every other exponent (255 included) an ordinary one.
double SingleValue(uint32_t w) {
  const uint64_t sign = static_cast<uint64_t>(w >> 31) << 63;
  const uint32_t e = (w >> 23) & 0xFF;
  uint64_t bits = sign;
  // Rebiases the exponent by 1023 - 127 = 896 and widens the fraction from 23 to 52 bits.
  // 0x3F800000 has exponent 127, giving 1023, so 1.0. Exponent 255 gives 1151, so 0x7F800000 is 2
  // to the 128th, not infinity. With exponent 0 the fraction is dropped.
  if (e != 0) bits |= (static_cast<uint64_t>(e + 896) << 52) | (static_cast<uint64_t>(w & 0x7FFFFF) << 29);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

}  // namespace

// The buffer must hold SPU_TEXT_BUFFER bytes, because Line bounds its writes by that constant. A
// word no row matches still prints, through the illegal descriptor.
void SPU_Disassemble(char* buffer, uint32_t w) {
  const SPU_InsnDesc* desc = SPU_Decode(w);
  Line line{buffer};
  buffer[0] = 0;
  uint32_t form = desc->operand_form;
  // A stop with a nonzero code switches to a form that prints it; with code 0 only the mnemonic
  // appears.
  if (form == FORM_NONE && std::strcmp(desc->mnemonic, "stop") == 0 && (w & 0x3FFF)) form = FORM_STOP_CODE;
  line.add("%s", desc->mnemonic);
  if (IsIndirectBranch(desc->mnemonic)) {
    static const char* const kSuffix[] = {"", ".ei", ".di", ".illegal"};
    // Bit 18 selects .ei, bit 19 .di, and both together .illegal.
    line.add("%s", kSuffix[(w >> 18) & 3]);
  } else if (std::strcmp(desc->mnemonic, "sync") == 0 && (w & (1u << 20))) {
    line.add(".ch");
  } else if (std::strcmp(desc->mnemonic, "hbr") == 0 && (w & (1u << 20))) {
    line.add(".p");
  }
  // Added even when no operand follows, so such a line ends in a blank.
  line.add(" ");
  bool first = true;
  // Puts commas between operands only. Cases that call line.add directly must call sep first, or
  // the comma is lost and the next operand is taken for the first.
  auto sep = [&]() {
    if (!first) line.add(",");
    first = false;
  };
  auto reg = [&](uint32_t r) {
    sep();
    line.add("$%u", r);
  };
  // The value is passed as long long, so fmt has to use %lld.
  auto num = [&](const char* fmt, int64_t v) {
    sep();
    line.add(fmt, static_cast<long long>(v));
  };
  // A row without a result normally hides its target field; a nonzero one is shown ahead of the
  // form's own operands.
  if (desc->no_result && RT(w)) reg(RT(w));
  switch (form) {
    case FORM_RT_RA_RB: reg(RT(w)); reg(RA(w)); reg(RB(w)); break;
    case FORM_RT_RA_I7: reg(RT(w)); reg(RA(w)); num("%lld", I7(w)); break;
    // Here the target sits in bits 21-27, and the low seven bits, elsewhere RT, hold the third
    // source.
    case FORM_RT_RA_RB_RC: reg((w >> 21) & 0x7F); reg(RA(w)); reg(RB(w)); reg(w & 0x7F); break;
    case FORM_RA_RB: reg(RA(w)); reg(RB(w)); break;
    case FORM_RA: reg(RA(w)); break;
    case FORM_RT_RA: reg(RT(w)); reg(RA(w)); break;
    case FORM_MFSPR: reg(RT(w)); sep(); line.add("$sp%u", RA(w)); break;
    case FORM_MTSPR: sep(); line.add("$sp%u", RA(w)); reg(RT(w)); break;
    case FORM_RDCH: reg(RT(w)); sep(); line.add("%s", SPU_ChannelName(RA(w))); break;
    case FORM_WRCH: sep(); line.add("%s", SPU_ChannelName(RA(w))); reg(RT(w)); break;
    case FORM_HINT_I16: {
      // The 9-bit word offset is split: bits 23-24 are its top two, the low seven bits the rest.
      // All ones is -1, printed as -4 bytes.
      const int32_t hint = Signed((((w >> 23) & 3) << 7) | (w & 0x7F), 9) * 4;
      num("%lld", hint);
      num("%lld", static_cast<int64_t>(I16(w)) * 4);
      break;
    }
    case FORM_HBR:
      num("%lld", static_cast<int64_t>((((w >> 14) & 3) << 7) | (w & 0x7F)) * 4);
      reg(RA(w));
      break;
    case FORM_RT_RA_I10: reg(RT(w)); reg(RA(w)); num("%lld", I10(w)); break;
    case FORM_RA_I10: reg(RA(w)); num("%lld", I10(w)); break;
    case FORM_RT_I16: reg(RT(w)); num("%lld", I16(w)); break;
    case FORM_RT_RA_I8: reg(RT(w)); reg(RA(w)); sep(); line.add("0x%02x", (w >> 14) & 0xFF); break;
    case FORM_RT: reg(RT(w)); break;
    case FORM_RT_I7_RA: reg(RT(w)); sep(); line.add("0x%01x($%u)", (w >> 14) & 0xF, RA(w)); break;
    // The immediate counts quadwords, so -1 prints as -16.
    case FORM_RT_I10_RA: reg(RT(w)); sep(); line.add("%d($%u)", I10(w) * 16, RA(w)); break;
    case FORM_RT_TARGET:
    case FORM_TARGET: {
      if (form == FORM_RT_TARGET) reg(RT(w));
      const int32_t target = I16(w) * 4;
      sep();
      // Branches other than the bra group print relative to the instruction, so an immediate of 2
      // gives ".+8"; the bra group and non-branches print a plain 8.
      if (desc->is_branch && std::strncmp(desc->mnemonic, "bra", 3) != 0)
        line.add(".%+d", target);
      else
        line.add("%d", target);
      break;
    }
    case FORM_RT_I18: reg(RT(w)); num("%lld", I18(w)); break;
    case FORM_STOP_CODE: sep(); line.add("0x%x", w & 0x3FFF); break;
    // The register fields of these forms print only when one is set.
    case FORM_ORX:
    case FORM_BISL:
      // One set field prints both, so RT 0 with RA 5 reads "$0,$5" and the position still tells
      // which is which.
      if (RT(w) || RA(w)) {
        reg(RT(w));
        reg(RA(w));
      }
      break;
    case FORM_IRET:
    case FORM_BI:
      if (RA(w)) reg(RA(w));
      break;
    default: break;
  }
}

// Writes 34 characters and a NUL with no bound, so the buffer needs at least 35 bytes.
void SPU_FormatQuadword(char* buffer, const uint8_t bytes[16]) {
  char* at = buffer;
  at += std::sprintf(at, "0x");
  for (int i = 0; i < 16; ++i) at += std::sprintf(at, "%02X", bytes[i]);
}

void SPU_FormatDoubles(char* buffer, const uint8_t bytes[16]) {
  double d[2];
  for (int i = 0; i < 2; ++i) {
    // Bytes 0-7 make the first number and 8-15 the second; the bits are copied, not converted.
    const uint64_t bits = guest::ld64(bytes + 8 * i);
    std::memcpy(&d[i], &bits, 8);
  }
  std::snprintf(buffer, SPU_TEXT_BUFFER, "%g %g", d[0], d[1]);
}

void SPU_FormatSingles(char* buffer, const uint8_t bytes[16]) {
  // SingleValue is used instead of a host float, which would show exponent 255 as inf or nan;
  // 0x7F800000 prints 3.40282e+38.
  std::snprintf(buffer, SPU_TEXT_BUFFER, "%g %g %g %g", SingleValue(guest::ld32(bytes)),
                SingleValue(guest::ld32(bytes + 4)), SingleValue(guest::ld32(bytes + 8)),
                SingleValue(guest::ld32(bytes + 12)));
}
