// The debugger stub's pieces that need no debugger: the hex conversion, and
// a request that finds no debugger to connect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/message_capture.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_gdb_stub.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/apu/apusim/spu_regs.h"

using pell_test::MessageCapture;
using spu_test::PutWords;
using spu_test::SpuRig;
using spu_test::Word;

namespace {

TEST(SpuGdbStub, HexToBytesRules) {
  struct Case {
    const char* text;
    size_t digits;
    std::string bytes;
  };
  const Case cases[] = {
      {"00ff7A", 6, std::string("\x00\xff\x7a", 3)},
      {"Fe", 2, "\xfe"},
      // A high character that is no digit counts as 15.
      {"g3", 2, "\xf3"},
      // A low one that is none makes the byte 0xFF.
      {"3g", 2, "\xff"},
      {"zz", 2, "\xff"},
      // An odd count rounds up; the missing low digit is no digit.
      {"123", 3, "\x12\xff"},
      {"12345678", 4, "\x12\x34"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    uint8_t out[8];
    std::memset(out, 0xA5, sizeof out);
    SPU_HexToBytes(out, c.text, c.digits);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.text;
    // Nothing past the converted bytes is written.
    EXPECT_EQ(out[c.bytes.size()], 0xA5) << c.text;
  }
}

// With no debugger to be had the step takes the request, reports the error
// path and runs on.
TEST(SpuGdbStub, RequestWithoutDebuggerRunsOn) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  PutWords(apu, 0x100, {spu_test::RI10("ai", 3, 3, 1), spu_test::RI10("ai", 3, 3, 1)});
  apu->pc = 0x100;
  apu->status = SPU_RUN;
  struct Case {
    const char* port;
    const char* text;
  };
  const Case cases[] = {
      {"nonsense", "spuPort nonsense is no port number\n"},
      {":70000", "spuPort :70000 is no port number\n"},
      {"", "spuPort  is no port number\n"},
  };
  for (const Case& c : cases) {
    setenv("spuPort", c.port, 1);
    apu->pc = 0x100;
    spu_test::SetWords(apu, 3, 0, 0, 0, 0);
    MessageCapture capture;
    SPU_SetDebugRequest(1);
    SPU_InstructionStep(apu, 2);
    EXPECT_EQ(SPU_DebugRequest, 0) << c.port;
    EXPECT_TRUE(capture.contains(c.text)) << capture.text();
    EXPECT_TRUE(capture.contains("Leaving gdb_init via ERROR path returning to simulation\n")) << c.port;
    EXPECT_EQ(Word(apu, 3, 0), 2u) << c.port;
    EXPECT_EQ(apu->pc, 0x108u) << c.port;
  }
  unsetenv("spuPort");
}

}  // namespace

namespace {

TEST(SpuAddressList, PrintsEveryNodesAddressInOrder) {
  SPU_AddressList third{0x3FFFC, 0, nullptr};
  SPU_AddressList second{0x200, 0, &third};
  SPU_AddressList first{16, 0x40000000, &second};
  pell_test::MessageCapture out;
  SPU_PrintAddressList(&first);
  SPU_PrintAddressList(nullptr);  // an empty list prints nothing
  EXPECT_EQ(out.plain(), "addr = 16\naddr = 512\naddr = 262140\n");
}

}  // namespace
