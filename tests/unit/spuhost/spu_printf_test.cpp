// The SPU's printf (service 21) and the letter prints of services 5, 6 and
// 12: the SPU calling convention's argument slots, and each conversion
// against the host's own printf of the same values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/spuhost/spu_host_rig.h"

using namespace spu_host_test;
using spu_test::SetWords;
using spu_test::Word;

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

constexpr uint32_t kFormat = 0x1000;
constexpr uint32_t kStrings = 0x2000;
constexpr uint32_t kStack = 0x30000;

// Gives what the host's snprintf makes of the same values, or an empty string on an error. The
// length is the one snprintf returns, so the text has to fit in buf together with its terminator.
template <class... A>
std::string Host(const char* f, A... a) {
  char buf[8192];
  const int n = std::snprintf(buf, sizeof buf, f, a...);
  return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n));
}

// One argument slot's 16 bytes.
using Arg = std::function<void(uint8_t*)>;
// Fills only the first word of the slot; Printf has zeroed the rest. Signed values are passed as
// their bits, so -42 is I(0xFFFFFFD6u).
Arg I(uint32_t v) {
  return [v](uint8_t* s) { guest::st32(s, v); };
}
Arg L(uint64_t v) {
  return [v](uint8_t* s) { guest::st64(s, v); };
}
Arg D(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return L(bits);
}
Arg V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return [=](uint8_t* s) {
    guest::st32(s, a);
    guest::st32(s + 4, b);
    guest::st32(s + 8, c);
    guest::st32(s + 12, d);
  };
}

// Sets the format and the arguments, runs printf; gives what it printed.
std::string Printf(HostRig& rig, const std::string& format, const std::vector<Arg>& args) {
  APU_t* apu = rig.apu();
  rig.PutString(kFormat, format);
  SetWords(apu, 3, kFormat, 0, 0, 0);
  SetWords(apu, 1, kStack, 0, 0, 0);
  for (size_t i = 0; i < args.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    // Arguments 1 to 7 go to registers 4 to 10, the rest to the stack area. The eighth has n = 8
    // and lands at kStack + 16 * 10, which is $1 + 160.
    uint8_t* slot = n <= 7 ? apu->reg[n + 3] : &apu->ls[kStack + 16 * (n + 2)];
    std::memset(slot, 0, 16);
    args[i](slot);
  }
  rig.Run(21);
  return rig.Output();
}

TEST(SpuPrintf, MatchesTheHostPrintf) {
  HostRig rig;
  rig.PutString(kStrings, "hello");
  struct Case {
    const char* format;
    std::vector<Arg> args;
    std::string expect;
  };
  // For %ld, %hd, %zd and %hhx the expected text comes from plain %d and %x: the printf under test
  // takes the full word, so %hd of 0x10001 gives 65537 and %hhx of 0x1FF gives 1ff. %Lf takes the
  // same double as %f, and %5% prints one percent sign without padding.
  const Case cases[] = {
      {"[%d|%i]", {I(0xFFFFFFFFu), I(7)}, Host("[%d|%i]", -1, 7)},
      {"[%5d|%-5d|%05d]", {I(42), I(42), I(0xFFFFFFD6u)}, Host("[%5d|%-5d|%05d]", 42, 42, -42)},
      {"[%+d|% d|%+d]", {I(3), I(3), I(0x80000000u)}, Host("[%+d|% d|%+d]", 3, 3, INT32_MIN)},
      {"[%u|%o|%#o]", {I(0xFFFFFFFFu), I(8), I(8)}, Host("[%u|%o|%#o]", 0xFFFFFFFFu, 8u, 8u)},
      {"[%x|%X|%#x|%08x]", {I(0xBEEF), I(0xBEEF), I(0xBEEF), I(0xBEEF)},
       Host("[%x|%X|%#x|%08x]", 0xBEEFu, 0xBEEFu, 0xBEEFu, 0xBEEFu)},
      {"[%.3d|%8.3d]", {I(5), I(5)}, Host("[%.3d|%8.3d]", 5, 5)},
      {"[%*d|%-*d]", {I(6), I(1), I(6), I(2)}, Host("[%*d|%-*d]", 6, 1, 6, 2)},
      {"[%.*f]", {I(2), D(3.14159)}, Host("[%.*f]", 2, 3.14159)},
      {"[%*.*e]", {I(12), I(3), D(-1234.5)}, Host("[%*.*e]", 12, 3, -1234.5)},
      {"[%f|%e|%g|%G]", {D(0.1), D(1e300), D(1e-5), D(1e20)}, Host("[%f|%e|%g|%G]", 0.1, 1e300, 1e-5, 1e20)},
      {"[%a|%A]", {D(1.0), D(-0.5)}, Host("[%a|%A]", 1.0, -0.5)},
      {"[%lld|%llx|%llu]", {L(0x8000000000000000ull), L(0x123456789ABCull), L(~0ull)},
       Host("[%lld|%llx|%llu]", INT64_MIN, 0x123456789ABCull, ~0ull)},
      {"[%ld|%hd|%zd|%hhx]", {I(0xFFFFFFFFu), I(0x10001), I(9), I(0x1FF)}, Host("[%d|%d|%d|%x]", -1, 0x10001, 9, 0x1FF)},
      {"[%c%c]", {I('o'), I('k')}, Host("[%c%c]", 'o', 'k')},
      {"[%s|%10s|%-7s|%.2s]", {I(kStrings), I(kStrings), I(kStrings), I(kStrings)},
       Host("[%s|%10s|%-7s|%.2s]", "hello", "hello", "hello", "hello")},
      {"100%% [%5%]", {}, "100% [%]"},
      {"[%Lf]", {D(2.5)}, Host("[%f]", 2.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Printf(rig, c.format, c.args), c.expect);
    // Register 3 carries the format address in and the count of printed characters out, as C's
    // printf returns it.
    EXPECT_EQ(Word(rig.apu(), 3, 0), c.expect.size());
  }
}

TEST(SpuPrintf, ConventionAndEdges) {
  HostRig rig;
  struct Case {
    const char* name;
    std::string format;
    std::vector<Arg> args;
    std::string expect;
  };
  // Nine values in spite of the name: seven fill the registers, so the last two test the stack
  // slots.
  const std::vector<Arg> eight = {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9)};
  // With q one slot prints as four elements, and width and precision apply to each: %3qd turns
  // 0xFFFFFFFF into " -1". In [%*1$d] the star takes 4 as the width and the 1$ picks nothing, so
  // the next argument, 7, is printed. %C and %S are echoed and leave the argument for the %d
  // behind them.
  const Case cases[] = {
      {"a=%d", "a=%d\n", {I(0xFFFFFFFFu)}, "a=-1\n"},
      {"vector", "%qx", {V(1, 2, 3, 4)}, "{1,2,3,4}"},
      {"vector with width", "%3qd", {V(1, 0xFFFFFFFFu, 30, 400)}, "{  1, -1, 30,400}"},
      {"vector of singles", "%.1qf", {V(0x3F800000u, 0x40000000u, 0xBF000000u, 0)}, "{1.0,2.0,-0.5,0.0}"},
      // Arguments 8 and 9 come from the stack slots at $1 + 160 and $1 + 176.
      {"stack slots", "%d %d %d %d %d %d %d %d %d", eight, "1 2 3 4 5 6 7 8 9"},
      {"trailing %", "abc%", {}, "abc"},
      {"ends inside a conversion", "x%5.2", {}, "x"},
      {"unknown letter", "%k|%-3k", {}, "k|k"},
      {"C and S untaken", "%C%S%d", {I(4)}, "%C%S4"},
      {"empty", "", {}, ""},
      {"star then positions", "[%*1$d]", {I(4), I(7)}, "[   7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printf(rig, c.format, c.args), c.expect);
    EXPECT_EQ(Word(rig.apu(), 3, 0), c.expect.size());
  }
}

TEST(SpuPrintf, StoresTheCountWithN) {
  HostRig rig;
  APU_t* apu = rig.apu();
  guest::st32(&apu->ls[0x3000], 0xAAAAAAAAu);
  // The count is that of the characters before %n, 4, and not the 6 printed in all. %n uses up the
  // address, so %d gets the 5. The 0xAAAAAAAA stored before shows that the whole word is replaced.
  EXPECT_EQ(Printf(rig, "abcd%n|%d", {I(0x3000), I(5)}), "abcd|5");
  EXPECT_EQ(guest::ld32(&apu->ls[0x3000]), 4u);
  // The address is reduced with the local-store limit.
  guest::st32(&apu->ls[0x10], 0);
  // Local store has 0x40000 bytes, so 0x40010 becomes 0x10.
  Printf(rig, "xy%n", {I(0x40010)});
  EXPECT_EQ(guest::ld32(&apu->ls[0x10]), 2u);
}

TEST(SpuPrintf, HugeWidthsAreCut) {
  HostRig rig;
  // The width stops at 4096 whether it is written in the format or comes through a star; the digit
  // is part of that size.
  EXPECT_EQ(Printf(rig, "%99999d", {I(1)}).size(), 4096u);
  EXPECT_EQ(Printf(rig, "%*d", {I(0x7FFFFFFFu), I(1)}).size(), 4096u);
}

TEST(SpuPrintf, StringsEndAtTheLocalStoreEnd) {
  HostRig rig;
  APU_t* apu = rig.apu();
  // No terminator follows the four letters: they are the last bytes of local store, so the reader
  // has to stop by address.
  std::memset(&apu->ls[SPU_LS_BYTES - 4], 'z', 4);
  EXPECT_EQ(Printf(rig, "[%s]", {I(SPU_LS_BYTES - 4)}), "[zzzz]");
  // A format without an end prints up to the end of local store.
  std::memcpy(&apu->ls[SPU_LS_BYTES - 3], "a%d", 3);
  SetWords(apu, 3, SPU_LS_BYTES - 3, 0, 0, 0);
  SetWords(apu, 4, 9, 0, 0, 0);
  rig.Run(21);
  EXPECT_EQ(rig.Output(), "a9");
}

// Services 5 (four words), 6 (eight halfwords) and 12 (two doublewords):
// the format at RT.w0, the arguments in SA.
TEST(SpuLetterPrint, Variants) {
  HostRig rig;
  APU_t* apu = rig.apu();
  rig.PutString(kStrings, "str");
  struct Case {
    const char* name;
    uint32_t code;
    std::string format;
    uint32_t w[4];
    std::string expect;
  };
  // A halfword is widened by its letter: 0xFFFF is -1 with %d and 65535 with %u, while the word
  // service prints 0xFFFFFFFF as -1 even with %u. The doubleword rows use the low word, so
  // {0xFFFFFFFF, 0xFFFFFFFE} gives -2, and %c takes the low byte, 0x141 being A. A conversion with
  // no value left prints nothing, but the text around it stays.
  const Case cases[] = {
      {"halfwords %d %u", 6, "%d %u", {0xFFFFFFFFu, 0, 0, 0}, "-1 65535"},
      {"halfwords %x %c %s", 6, "%x %c %s", {0x00AB0041u, kStrings << 16, 0, 0}, "ab A str"},
      {"words %d %u %x %p", 5, "%d %u %x %p", {0xFFFFFFFFu, 0xFFFFFFFFu, 255, 16}, "-1 -1 ff 0x10"},
      {"words %f %e", 5, "%f %e", {0x3FC00000u, 0xC0000000u, 0, 0}, Host("%f %e", 1.5, -2.0)},
      {"words %c%s", 5, "%c%s", {'x', kStrings, 0, 0}, "xstr"},
      {"words past the arguments vanish", 5, "%d%d%d%d|%d", {1, 2, 3, 4}, "1234|"},
      {"doublewords: two values of three", 12, "%d,%x,%d", {0xFFFFFFFFu, 0xFFFFFFFEu, 0, 0x1F}, "-2,1f,"},
      {"doublewords %u %c", 12, "%u %c", {0, 7, 0, 0x141}, "7 A"},
      {"doubleword %f", 12, "%f", {0x3FF80000u, 0, 0, 0}, Host("%f", 1.5)},
      {"unknown letters are skipped", 5, "a%qb%zc", {0, 0, 0, 0}, "abc"},
      {"a trailing %", 5, "50%", {0, 0, 0, 0}, "50%"},
      {"%%", 6, "%%%d", {0x00050000u, 0, 0, 0}, "%5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.PutString(kFormat, c.format);
    SetWords(apu, 3, kFormat, 0, 0, 0);
    SetWords(apu, 4, c.w[0], c.w[1], c.w[2], c.w[3]);
    rig.Run(c.code);
    EXPECT_EQ(rig.Output(), c.expect);
    EXPECT_EQ(apu->pc, 0x104u);
    // A run moves pc on by four; putting it back lets the 0x104 check hold for the next case.
    apu->pc = 0x100;
  }
}

TEST(SpuLetterPrint, LongFormatWarns) {
  HostRig rig;
  APU_t* apu = rig.apu();
  pell_test::MessageCapture capture;
  rig.PutString(kFormat, "%ld");
  SetWords(apu, 3, kFormat, 0, 0, 0);
  SetWords(apu, 4, 5, 0, 0, 0);
  rig.Run(5);
  // The l is dropped with its percent sign and the d is then plain text, so the 5 in register 4 is
  // not printed.
  EXPECT_EQ(rig.Output(), "d");
  const std::vector<std::string> warnings = capture.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("This simulator does not support the %l format"), std::string::npos);
}

}  // namespace
