// The 64-bit arithmetic commands, checked against Tcl's own arbitrary-width
// integer arithmetic masked to 64 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/tcl/commands/arith64_cmds.h"

namespace {

class Arith64Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Arith64_InitCommands(in_.interp());
    // Reference forms: the operand as Tcl reads it (C notation, negative
    // words wrap), then the operation in Tcl's unbounded integers.
    ASSERT_EQ(in_.eval(R"TCL(
      set ::M 0xFFFFFFFFFFFFFFFF
      proc u {w} { expr {$w & $::M} }
      proc h {v} { format 0x%016llX $v }
      proc ref {op a b} {
        set a [u $a]; set b [u $b]
        switch $op {
          add64 { h [expr {($a + $b) & $::M}] }
          sub64 { h [expr {($a - $b) & $::M}] }
          mul64 { h [expr {($a * $b) & $::M}] }
          div64 { h [expr {$a / $b}] }
          and64 { h [expr {$a & $b}] }
          or64 { h [expr {$a | $b}] }
          lshift64 { set n [expr {$b % 128}]; h [expr {$n >= 64 ? 0 : ($a << $n) & $::M}] }
          rshift64 { set n [expr {$b % 128}]; h [expr {$n >= 64 ? 0 : $a >> $n}] }
          compare64 { expr {$a == $b ? 0 : ($a < $b ? -1 : 1)} }
          lessthan_u64 { expr {$a < $b ? 1 : 0} }
          percent64 { format %2.2f%% [expr {double($a) / double($b) * 100}] }
        }
      }
      proc ref1 {op a} {
        set a [u $a]
        switch $op {
          invert64 { format 0x%llX [expr {~$a & $::M}] }
          uint32_to_float {
            binary scan [binary format I [expr {$a & 0xFFFFFFFF}]] R f
            format %f $f
          }
        }
      }
    )TCL"),
              TCL_OK)
        << in_.result();
  }

  // Runs a command line; returns "ok:<result>" or "err:<result>".
  std::string run(const std::string& script) {
    int rc = in_.eval(script.c_str());
    return (rc == TCL_OK ? "ok:" : "err:") + in_.result();
  }

  Simulator in_;
};

TEST_F(Arith64Test, TwoOperandCommandsAgreeWithTcl) {
  const char* const ops[] = {"add64", "sub64",  "mul64", "div64",     "and64",
                             "or64",  "lshift64", "rshift64", "compare64", "lessthan_u64"};
  struct Pair {
    const char* a;
    const char* b;
  };
  const Pair pairs[] = {
      {"0xFFFFFFFFFFFFFFFF", "1"},  // carry out of bit 63
      {"0", "1"},                   // borrow
      {"-1", "1"},                  // -1 is all ones, not below 1
      {"0x8000000000000000", "2"},  // product wraps to 0
      {"12345678901234567890", "987654321"},
      {"0xDEADBEEFCAFEF00D", "0x0123456789ABCDEF"},
      {"010", "3"},                 // leading 0: octal
      {"0X7fffffffffffffff", "0x7FFFFFFFFFFFFFFF"},
      {"1", "63"},
      {"0x8000000000000000", "63"},
      {"1", "64"},                  // shifted out
      {"5", "128"},                 // counts wrap at 128: no shift
      {"5", "129"},
      {"5", "200"},                 // 200 mod 128 = 72: shifted out
      {"7", "7"},
  };
  for (const char* op : ops) {
    for (const Pair& p : pairs) {
      std::string cmd = std::string(op) + " " + p.a + " " + p.b;
      std::string want = run("ref " + std::string(op) + " " + p.a + " " + p.b);
      ASSERT_EQ(want.substr(0, 3), "ok:") << "reference failed: " << cmd << " " << want;
      EXPECT_EQ(run(cmd), want) << cmd;
    }
  }
}

TEST_F(Arith64Test, PercentAndOneOperandCommandsAgreeWithTcl) {
  const char* const pairs[][2] = {{"1", "3"}, {"2", "3"}, {"0", "7"}, {"-1", "0x8000000000000000"},
                                  {"100", "100"}, {"12345678901234567890", "3"}};
  for (const auto& p : pairs) {
    std::string tail = std::string(p[0]) + " " + p[1];
    EXPECT_EQ(run("percent64 " + tail), run("ref percent64 " + tail)) << tail;
  }
  // Tcl refuses to format a NaN, so the NaN patterns are fixed cases below.
  const char* const ones[] = {"0", "0x3F800000", "0x123F800000", "0xC0490FDB", "0x7F800000",
                              "0xFF800000", "1", "0x00800000", "0x80000000"};
  for (const char* op : {"invert64", "uint32_to_float"}) {
    for (const char* a : ones) {
      std::string tail = std::string(op) + " " + a;
      EXPECT_EQ(run(tail), run("ref1 " + tail)) << tail;
    }
  }
  for (const char* a : {"-1", "0xFFFFFFFFFFFFFFFF", "0x8000000000000000"}) {
    std::string tail = std::string("invert64 ") + a;
    EXPECT_EQ(run(tail), run("ref1 " + tail)) << tail;
  }
}

TEST_F(Arith64Test, FixedResults) {
  const char* const cases[][2] = {
      {"add64 0xFFFFFFFFFFFFFFFF 1", "ok:0x0000000000000000"},
      {"sub64 0 1", "ok:0xFFFFFFFFFFFFFFFF"},
      {"compare64 -1 1", "ok:1"},
      {"invert64 0", "ok:0xFFFFFFFFFFFFFFFF"},
      {"invert64 0xFFFFFFFFFFFFFFFF", "ok:0x0"},
      {"uint32_to_float 0x3F800000", "ok:1.000000"},
      {"uint32_to_float 0x123F800000", "ok:1.000000"},
      {"uint32_to_float -1", "ok:-nan"},  // the low word 0xFFFFFFFF is a NaN with its sign set
      {"uint32_to_float 0x7FC00000", "ok:nan"},
      {"percent64 1 3", "ok:33.33%"},
      {"percent64 5 0", "ok:inf%"},
      {"rshift64 0x8000000000000000 63", "ok:0x0000000000000001"},
      {"lshift64 1 128", "ok:0x0000000000000001"},
      {"lshift64 1 200", "ok:0x0000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c[0]), c[1]) << c[0];
}

TEST_F(Arith64Test, ErrorsLeaveAClearMessage) {
  const char* const cases[][2] = {
      // Operands must use the whole word; the value read so far is shown.
      {"add64 12z 1", "err:Error reading value got 0x000000000000000C from 12z\n"},
      {"add64 1 0x", "err:Error reading value got 0x0000000000000000 from 0x\n"},
      {"mul64 1.5 2", "err:Error reading value got 0x0000000000000001 from 1.5\n"},
      {"or64 abc 1", "err:Error reading value got 0x0000000000000000 from abc\n"},
      {"and64 08 1", "err:Error reading value got 0x0000000000000000 from 08\n"},  // not octal
      // Too wide for 64 bits: refused, not taken as all ones.
      {"add64 0x1FFFFFFFFFFFFFFFF 0",
       "err:Error reading value got 0xFFFFFFFFFFFFFFFF from 0x1FFFFFFFFFFFFFFFF\n"},
      {"sub64 99999999999999999999 1",
       "err:Error reading value got 0xFFFFFFFFFFFFFFFF from 99999999999999999999\n"},
      // The first operand is tested before the second.
      {"sub64 1x 2y", "err:Error reading value got 0x0000000000000001 from 1x\n"},
      {"invert64 0xG", "err:Error reading value got 0x0000000000000000 from 0xG\n"},
      // Division by zero fails cleanly.
      {"div64 5 0", "err:div64: division by zero"},
      {"div64 0 0", "err:div64: division by zero"},
      // Argument counts count the command name.
      {"add64 1", "err:Usage : add64 <arg1> <arg2> (Num Args Passed: 2)"},
      {"compare64 1 2 3", "err:Usage : compare64 <arg1> <arg2> (Num Args Passed: 4)"},
      {"percent64", "err:Usage : percent64 <arg1> <arg2> (Num Args Passed: 1)"},
      {"invert64", "err:Usage : invert64 <arg1> (Num Args Passed: 1)"},
      {"uint32_to_float 1 2", "err:Usage : uint32_to_float <arg1> (Num Args Passed: 3)"},
      {"incr64", "err:Usage : incr64 <variable> <arg2> (Num Args Passed: 1)"},
      {"incr64 a b c", "err:Usage : incr64 <variable> <arg2> (Num Args Passed: 4)"},
      {"format64 %d", "err:Usage : format64 <format-string> <value> (Num Args Passed: 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c[0]), c[1]) << c[0];
}

TEST_F(Arith64Test, Incr64) {
  struct Step {
    const char* script;
    const char* want;
    const char* var_after;  // value of ::v afterwards, or null when unset
  };
  const Step steps[] = {
      {"incr64 v", "err:Cannot find a TCL variable named 'v'", nullptr},
      {"set v 0xFFFFFFFFFFFFFFFE; incr64 v", "ok:0xFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
      {"incr64 v", "ok:0x0000000000000000", "0x0000000000000000"},  // wraps
      {"incr64 v 0x10", "ok:0x0000000000000010", "0x0000000000000010"},
      {"incr64 v -1", "ok:0x000000000000000F", "0x000000000000000F"},
      {"incr64 v 2q", "err:Error reading value got 0x0000000000000002 from 2q\n", "0x000000000000000F"},
      {"set v 12abc; incr64 v", "err:Error reading value got 0x000000000000000C from 12abc (TCL variable v)\n",
       "12abc"},
      {"set v 010; incr64 v", "ok:0x0000000000000009", "0x0000000000000009"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(run(s.script), s.want) << s.script;
    if (s.var_after)
      EXPECT_EQ(run("set ::v"), std::string("ok:") + s.var_after) << s.script;
    else
      EXPECT_EQ(run("info exists ::v"), "ok:0") << s.script;
  }
  // The increment is read before the variable is looked up.
  EXPECT_EQ(run("incr64 nosuch zz"), "err:Error reading value got 0x0000000000000000 from zz\n");
  // A variable that refuses the write reports it and is not changed.
  ASSERT_EQ(in_.eval("set ro 5; trace add variable ro write {apply {{a b c} {error locked}}}"), TCL_OK);
  EXPECT_EQ(run("incr64 ro"), "err:can't set \"ro\": locked");
}

TEST_F(Arith64Test, Format64) {
  const char* const good[][3] = {
      {"%d", "0xFFFFFFFFFFFFFFFF", "-1"},  // no ll: the low 32 bits
      {"%lld", "0xFFFFFFFFFFFFFFFF", "-1"},
      {"%llu", "-1", "18446744073709551615"},
      {"%x", "0x123456789", "23456789"},
      {"%llx", "0x123456789", "123456789"},
      {"0x%016llX", "0xabc", "0x0000000000000ABC"},
      {"%#llo", "8", "010"},
      {"%hhx", "0x1FF", "ff"},
      {"%hd", "0x18000", "-32768"},
      {"%lu", "0x8000000000000000", "9223372036854775808"},
      {"[%-6.3llu]", "7", "[007   ]"},
      {"%+i", "5", "+5"},
      {"100%% of %llu%%", "3", "100% of 3%"},
      {"%ju %%", "42", "42 %"},
  };
  for (const auto& g : good) {
    std::string line = std::string("format64 {") + g[0] + "} " + g[1];
    EXPECT_EQ(run(line), std::string("ok:") + g[2]) << line;
  }
  // Formats that could read more than the one value, or something other
  // than an integer, are refused before anything is formatted.
  const char* const bad[] = {"%s", "%n", "%d %d", "%*d", "%.*d", "%1$d", "plain text", "%",
                             "%lld%", "%f", "%p", "%lc", "%Ld", "%%"};
  for (const char* f : bad) {
    std::string line = std::string("format64 {") + f + "} 1";
    std::string got = run(line);
    EXPECT_EQ(got.substr(0, 4), "err:") << line;
    EXPECT_NE(got.find("bad format string"), std::string::npos) << line << " -> " << got;
  }
  // The value is checked first, with the operand message.
  EXPECT_EQ(run("format64 %s 1z"), "err:Error reading value got 0x0000000000000001 from 1z\n");
  // A wide field is produced in full, not cut.
  EXPECT_EQ(run("string length [format64 %5000llu 1]"), "ok:5000");
}

TEST(HexBytesTest, ReadsPairsSkippingOtherCharacters) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"0a 1b-2", {0x0A, 0x1B, 0x20}},  // a lone last digit is the high digit
      {"", {}},
      {"zz--", {}},
      {"DeadBeef", {0xDE, 0xAD, 0xBE, 0xEF}},
      {"0 a", {0x0A}},  // digits of one byte may be apart
      {"f", {0xF0}},
      {"x1y2z3", {0x12, 0x30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexBytes_Parse(c.text, nullptr, 0), c.bytes.size()) << c.text;
    uint8_t buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    size_t n = HexBytes_Parse(c.text, buf, sizeof buf);
    ASSERT_EQ(n, c.bytes.size()) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.text;
    EXPECT_EQ(buf[n], 0xEE) << c.text;
  }
}

TEST(HexBytesTest, StopsAtTheCapacity) {
  uint8_t buf[4];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(HexBytes_Parse("01 02 03 04 05", buf, 2), 2u);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_EQ(buf[2], 0xEE);
  EXPECT_EQ(HexBytes_Parse("01 02", buf, 0), 0u);  // no room: nothing stored
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(HexBytes_Parse(nullptr, buf, 4), 0u);
}

}  // namespace
