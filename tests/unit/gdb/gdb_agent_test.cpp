// The remote debugger agent at the packet level: a client of the tests on
// 127.0.0.1 (its own thread) speaks to the agent, which serves it on the
// test's thread from gdbAgent_WaitForAttach as it would from the run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/gdb/gdb_agent.h"
#include "common/gdb/gdb_registers.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/gdb/gdb_client.h"

namespace {

using gdb_test::Client;
using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint64_t kData = 0x10000;  // plain RAM, real mode

class AgentTest : public ::testing::Test {
 protected:
  void Start(const pell_test::Keys& keys = {}) {
    rig_ = std::make_unique<MachineRig>("gdbm", keys);
    m_ = rig_->machine();
    ASSERT_NE(m_, nullptr);
    m_->gdb_port = gdb_test::FreePort();
    gdbAgent_OpenListener(m_);
    ASSERT_NE(m_->gdb_agent, nullptr);
    port_ = m_->gdb_port;
    Debugger_SetArchitecture("powerpc:common64");
  }
  void SetUp() override { Start(); }
  void TearDown() override {
    Debugger_SetArchitecture("powerpc:common64");
    rig_.reset();
  }

  ThreadState* thread(int i = 0) const {
    const int major = DeviceMgr__GetDeviceMajorNum(m_->devices, "Thread");
    return static_cast<ThreadState*>(DeviceMgr__GetDevice(m_->devices, major, i));
  }

  // One debugger session: the script runs as the client while the agent
  // serves it here; the session ends when the script resumes, detaches or
  // closes.
  template <class Script>
  void Session(Script script) {
    std::thread client([&] {
      Client c(port_);
      script(c);
    });
    gdbAgent_WaitForAttach(m_, 0, 10);
    client.join();
  }

  // Asks each packet in turn and detaches; the replies in order.
  std::vector<std::string> Replies(const std::vector<std::string>& packets) {
    std::vector<std::string> replies;
    Session([&](Client& c) {
      for (const auto& p : packets) replies.push_back(c.Ask(p));
      c.Ask("D");
    });
    return replies;
  }

  std::unique_ptr<MachineRig> rig_;
  GenericMachine* m_ = nullptr;
  int port_ = 0;
};

// A packet, the reply it must get.
struct Exchange {
  const char* packet;
  const char* reply;
};

void ExpectReplies(AgentTest* test, const std::vector<Exchange>& table,
                   const std::vector<std::string>& replies) {
  ASSERT_EQ(replies.size(), table.size());
  for (size_t i = 0; i < table.size(); i++) EXPECT_EQ(replies[i], table[i].reply) << "packet " << table[i].packet;
  (void)test;
}

std::vector<std::string> Packets(const std::vector<Exchange>& table) {
  std::vector<std::string> out;
  for (const auto& e : table) out.push_back(e.packet);
  return out;
}

// The debugger's opening (gdb 13: qSupported, vMustReplyEmpty, Hg0, Hc-1)
// must get answers it can go on from, and the rest of the simple packets
// answer as the packet table says.
TEST_F(AgentTest, PacketTableAnswers) {
  const std::vector<Exchange> table = {
      {"qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+;fork-events+", ""},
      {"vMustReplyEmpty", ""},
      {"Hg0", "E05"},
      {"Hc-1", "E05"},
      {"Hc0", "OK"},
      {"Hc1", "OK"},
      {"Hc2", "OK"},
      {"Hc3", "E05"},
      {"Hg1", "OK"},
      {"Hg2", "OK"},
      {"Hg3", "E05"},
      {"Hx1", ""},
      {"T1", "OK"},
      {"T2", "OK"},
      {"T3", "E05"},
      {"qC", "QC1"},
      {"qAttached", ""},
      {"?", "T05thread:01;"},
      {"Z1,1000,4", ""},
      {"Z4,1000,4", ""},
      {"z2,1000,4", ""},
      {"Z5,1000,4", "E05"},
      {"z9,1000,4", "E05"},
      {"A", ""},
      {"b", ""},
      {"v", ""},
      {"!", ""},
      {"5", "E05"},
      {"%", "E05"},
      {"{", "E05"},
      {"~", "E05"},
      {"m10000", "E05"},
      {"M10000,1", "E05"},
      {"p69", "E05"},
      {"P69=0", "E05"},
      {"P40", "E05"},
      {"qThreadExtraInfo,3", "E05"},
  };
  ExpectReplies(this, table, Replies(Packets(table)));
}

// Two processors of two threads each: four thread ids.
TEST_F(AgentTest, ThreadListCountsEveryThread) {
  rig_.reset();
  Start({{"cpus", "2"}});
  const std::vector<Exchange> table = {
      {"qfThreadInfo", "m1"}, {"qsThreadInfo", "m2"}, {"qsThreadInfo", "m3"}, {"qsThreadInfo", "m4"},
      {"qsThreadInfo", "l"},  {"Hg4", "OK"},          {"Hg5", "E05"},         {"T4", "OK"},
  };
  ExpectReplies(this, table, Replies(Packets(table)));
}

TEST_F(AgentTest, ThreadExtraInfoIsHexText) {
  const std::vector<std::string> r = Replies({"qThreadExtraInfo,1"});
  ASSERT_EQ(r.size(), 1u);
  std::string text;
  for (size_t i = 0; i + 1 < r[0].size(); i += 2) text += static_cast<char>(std::stoi(r[0].substr(i, 2), nullptr, 16));
  EXPECT_EQ(text.rfind("CPU[", 0), 0u) << text;
  EXPECT_NE(text.find("]: "), std::string::npos) << text;
}

TEST_F(AgentTest, WrongChecksumIsRefusedAndTheResentPacketServed) {
  std::vector<std::string> got;
  Session([&](Client& c) {
    c.Raw("$qC#00");
    got.push_back(std::string(1, static_cast<char>(c.Byte())));
    got.push_back(c.Ask("qC"));
    c.Ask("D");
  });
  EXPECT_EQ(got, (std::vector<std::string>{"-", "QC1"}));
}

TEST_F(AgentTest, SequenceIdIsEchoedAfterTheAck) {
  std::vector<int> bytes;
  Session([&](Client& c) {
    c.Raw(Client::Frame("01:qC"));
    for (int i = 0; i < 3; i++) bytes.push_back(c.Byte());
    c.Packet();
    c.Ask("D");
  });
  EXPECT_EQ(bytes, (std::vector<int>{'+', '0', '1'}));
}

TEST_F(AgentTest, InterruptByteIsAStopQuestion) {
  std::string reply;
  Session([&](Client& c) {
    c.Raw("\x03");
    reply = c.Packet();
    c.Ask("D");
  });
  EXPECT_EQ(reply, "T05thread:01;");
}

// Escaped bytes ('}' then the byte XOR 0x20) reach memory as the bytes
// they stand for and count in the checksum as sent.
TEST_F(AgentTest, EscapedBinaryWriteAndHexRead) {
  std::vector<std::string> got;
  Session([&](Client& c) {
    // '#', '$', '}', '*' and 0x41, escaped where the protocol says so.
    const std::string data = std::string("}\x03}\x04}\x5d}\x0a") + "A";
    got.push_back(c.Ask("X10000,5:" + data));
    got.push_back(c.Ask("m10000,5"));
    got.push_back(c.Ask("X10000,0:"));
    got.push_back(c.Ask("X10000,6:" + data));  // one byte short
    got.push_back(c.Ask("m10005,1"));
    got.push_back(c.Ask("M10008,2:a1B2"));
    got.push_back(c.Ask("M1000a,2:c3"));  // data for one byte only
    got.push_back(c.Ask("m10008,4"));
    c.Ask("D");
  });
  EXPECT_EQ(got, (std::vector<std::string>{"OK", "23247d2a41", "OK", "E05", "00", "OK", "E05", "a1b20000"}));
}

// Text that is not hex digits where a value belongs answers E05 and writes
// nothing: no register or byte takes a value the debugger never sent.
TEST_F(AgentTest, NonHexValuesAnswerE05AndWriteNothing) {
  ThreadState* t = thread();
  t->GPR[1].value = 0x55;
  t->GPR[5].value = 0x66;
  t->PC.value = 0x100;
  t->CTR.value = 0x77;
  t->GPR[14].value = 0x99;
  ASSERT_EQ(gdbAgent::write_raw(m_, reinterpret_cast<const uint8_t*>("\x12\x34"), kData, 2, 0), 1);
  std::string all;
  std::vector<std::string> got;
  const std::vector<std::string> packets = {
      "P1=zzzz",
      "P1=00000000000000zz",
      "P40=000000000000010x",
      "P44=f e",
      "Pe=",  // no value at all
      "M10000,2:zzzz",
      "M10000,2:abzz",  // the good first byte is not written either
      "M10000,2:z1ab",
      "M10000,1:1g",
  };
  Session([&](Client& c) {
    for (const auto& p : packets) got.push_back(c.Ask(p));
    all = c.Ask("g");
    // r1 changed, and a 'z' in r5's field: nothing of it is written.
    std::string changed = all;
    changed.replace(16, 16, "00000000000000aa");
    changed[5 * 16 + 3] = 'z';
    got.push_back(c.Ask("G" + changed));
    got.push_back(c.Ask("m10000,2"));
    got.push_back(c.Ask("p1"));
    c.Ask("D");
  });
  EXPECT_EQ(got, (std::vector<std::string>{"E05", "E05", "E05", "E05", "E05", "E05", "E05", "E05", "E05", "E05",
                                           "1234", "0000000000000055"}));
  EXPECT_EQ(t->GPR[14].value, 0x99u);
  EXPECT_EQ(t->GPR[1].value, 0x55u);
  EXPECT_EQ(t->GPR[5].value, 0x66u);
  EXPECT_EQ(t->PC.value, 0x100u);
  EXPECT_EQ(t->CTR.value, 0x77u);
}

// A write to an address that no memory holds answers E05; the machine check
// the store raised is dropped with the access (the sanitizer build's leak
// check sees any record left behind).
TEST_F(AgentTest, WriteWhereNoMemoryIsAnswersE05AndKeepsNoException) {
  // Such an access is a machine check (not a check stop: MSR[ME] is on).
  m_->strict = 1;
  thread()->MSR.value |= MSR_ME;
  std::vector<std::string> got;
  Session([&](Client& c) {
    for (int i = 0; i < 4; i++) {
      got.push_back(c.Ask("M7f000000,4:01020304"));
      got.push_back(c.Ask("X7f000000,2:ab"));
      got.push_back(c.Ask("m7f000000,4"));
    }
    c.Ask("D");
  });
  ASSERT_EQ(got.size(), 12u);
  for (const auto& r : got) EXPECT_EQ(r, "E05");
  EXPECT_EQ(thread()->pending, nullptr);
}

TEST_F(AgentTest, MemoryReadLimit) {
  std::vector<std::string> got;
  Session([&](Client& c) {
    got.push_back(c.Ask("m10000,800"));
    got.push_back(c.Ask("m10000,801"));
    c.Ask("D");
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 4096u);
  EXPECT_EQ(got[1], "E05");
}

// A packet of 4,095 characters is served; one that reaches 4,096 is
// dropped without an answer, and the next packet is served.
TEST_F(AgentTest, PacketLengthLimit) {
  std::vector<std::string> got;
  Session([&](Client& c) {
    got.push_back(c.Ask("q" + std::string(4094, 'x')));
    c.Raw(Client::Frame("q" + std::string(4095, 'x')));
    c.Raw(Client::Frame("qC"));
    got.push_back(std::string(1, static_cast<char>(c.Byte())));
    got.push_back(c.Packet());
    c.Ask("D");
  });
  EXPECT_EQ(got, (std::vector<std::string>{"", "+", "QC1"}));
}

TEST_F(AgentTest, RegisterTexts) {
  ThreadState* t = thread();
  t->PC.value = 0x100;
  t->VMX[0].value[0] = 0x0102030405060708ull;
  t->VMX[0].value[1] = 0x1112131415161718ull;
  std::vector<std::string> got;
  Session([&](Client& c) {
    got.push_back(c.Ask("p40"));
    got.push_back(c.Ask("p47"));
    got.push_back(c.Ask("P40=0000000000001003"));
    got.push_back(c.Ask("p40"));
    got.push_back(c.Ask("Pe=00000000000000ab"));
    got.push_back(c.Ask("pe"));
    got.push_back(c.Ask("P44=fe"));  // CTR; a short field: the digits present
    got.push_back(c.Ask("g"));
    c.Ask("D");
  });
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], "0000000000000100");
  EXPECT_EQ(got[1], "01020304050607081112131415161718");
  EXPECT_EQ(got[2], "OK");
  EXPECT_EQ(got[3], "0000000000001000");
  EXPECT_EQ(t->PC.value, 0x1000u);
  EXPECT_EQ(got[5], "00000000000000ab");
  EXPECT_EQ(t->GPR[14].value, 0xABu);
  EXPECT_EQ(got[6], "OK");
  EXPECT_EQ(t->CTR.value, 0xFEu);
  // 105 registers: 32 + 32 of 16, PC, MSR, LR, CTR of 16, CR, XER, FPSCR of
  // 8, 32 VRs of 32, VSCR, VRSAVE of 8; VR0 follows the FPSCR directly.
  ASSERT_EQ(got[7].size(), 2152u);
  EXPECT_EQ(got[7].substr(64 * 16 + 16 + 16 + 8 + 16 + 16 + 8 + 8, 32), "01020304050607081112131415161718");
}

TEST_F(AgentTest, ThirtyTwoBitArchitectureWidth) {
  thread()->PC.value = 0x100;
  ASSERT_STREQ(Debugger_SetArchitecture("powerpc:common"), "powerpc:common");
  const std::vector<std::string> got = Replies({"p40", "g"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "00000100");
  EXPECT_EQ(got[1].size(), 1864u);
}

TEST_F(AgentTest, ShortRegisterTextChangesNothing) {
  ThreadState* t = thread();
  t->GPR[1].value = 0x55;
  std::vector<std::string> got;
  Session([&](Client& c) {
    const std::string all = c.Ask("g");
    std::string changed = all;
    changed.replace(16, 16, "00000000000000aa");  // r1
    got.push_back(c.Ask("G" + changed.substr(0, changed.size() - 1)));
    got.push_back(c.Ask("p1"));
    got.push_back(c.Ask("G" + changed));
    got.push_back(c.Ask("p1"));
    c.Ask("D");
  });
  EXPECT_EQ(got, (std::vector<std::string>{"E05", "0000000000000055", "OK", "00000000000000aa"}));
}

// A full table answers E05 to the next Z0 (gdb then says it cannot insert
// the breakpoint) and warns; z0 frees a slot again.
TEST_F(AgentTest, BreakpointTableHolds256) {
  std::vector<std::string> got;
  MessageCapture capture;
  Session([&](Client& c) {
    for (int i = 0; i < 256; i++) {
      char packet[32];
      std::snprintf(packet, sizeof packet, "Z0,%x,4", 0x2000 + 4 * i);
      if (c.Ask(packet) != "OK") got.push_back(packet);
    }
    got.push_back(c.Ask("Z0,9000,4"));
    got.push_back(c.Ask("z0,2000,4"));
    got.push_back(c.Ask("Z0,9000,4"));
    c.Ask("c");
  });
  EXPECT_EQ(got, (std::vector<std::string>{"E05", "OK", "OK"}));
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "AddVirtualBreakpoint: Request failed.  Breakpoint table full."));
  EXPECT_EQ(gdbAgent_BreakpointCount(m_->gdb_agent), 256);
  EXPECT_EQ(VirtualBreakpointHit(m_->gdb_agent, 0x9000), 1);
  EXPECT_EQ(VirtualBreakpointHit(m_->gdb_agent, 0x2000), 0);
}

TEST_F(AgentTest, BreakOnZero) {
  void* a = m_->gdb_agent;
  AddVirtualBreakpoint(a, 0, "gdb");
  m_->gdb_break_on_zero = 0;
  gdbAgent_OpenListener(m_);
  EXPECT_EQ(VirtualBreakpointHit(a, 0), 0);
  m_->gdb_break_on_zero = 1;
  gdbAgent_OpenListener(m_);
  EXPECT_EQ(VirtualBreakpointHit(a, 0), 1);
}

// Deleting: a real address without an owner removes the first match only;
// with an owner (or address -1) every match.
TEST_F(AgentTest, DeleteBreakpoints) {
  void* a = m_->gdb_agent;
  AddVirtualBreakpoint(a, 0x100, "gdb");
  AddVirtualBreakpoint(a, 0x100, "gdb");
  AddVirtualBreakpoint(a, 0x100, "single_step");
  AddVirtualBreakpoint(a, 0x200, "single_step");
  // The scan runs from the last entry: the step's 0x100 goes.
  DeleteVirtualBreakpoint(a, 0x100, nullptr);
  EXPECT_EQ(gdbAgent_BreakpointCount(a), 3);
  EXPECT_EQ(VirtualBreakpointHit(a, 0x200), 1);
  DeleteVirtualBreakpoint(a, ~0ull, "single_step");
  EXPECT_EQ(gdbAgent_BreakpointCount(a), 2);
  EXPECT_EQ(VirtualBreakpointHit(a, 0x200), 0);
  DeleteVirtualBreakpoint(a, 0x100, "gdb");
  EXPECT_EQ(gdbAgent_BreakpointCount(a), 0);
}

// The step breakpoints of the instruction at the PC.
TEST_F(AgentTest, StepBreakpointsFollowTheBranch) {
  struct Case {
    uint32_t word;
    std::vector<uint64_t> planted;
  };
  const uint64_t pc = 0x1000;
  ThreadState* t = thread();
  t->LR.value = 0x3003;
  t->CTR.value = 0x4006;
  const std::vector<Case> cases = {
      {0x7C221A14, {pc + 4}},          // add r1,r2,r3
      {0x4BFFFFF8, {pc - 8}},          // b .-8
      {0x48000012, {0x10}},            // ba 0x10
      {0x4182FFF8, {pc + 4, pc - 8}},  // beq .-8
      {0x4E800020, {pc + 4, 0x3000}},  // blr
      {0x4E800420, {pc + 4, 0x4004}},  // bctr
  };
  void* a = m_->gdb_agent;
  for (const Case& c : cases) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(c.word >> 24), static_cast<uint8_t>(c.word >> 16),
                              static_cast<uint8_t>(c.word >> 8), static_cast<uint8_t>(c.word)};
    ASSERT_EQ(gdbAgent::write_raw(m_, bytes, pc, 4, 0), 1);
    t->PC.value = pc;
    DeleteVirtualBreakpoint(a, ~0ull, nullptr);
    gdbAgent_PlantStepBreakpoints(a);
    std::vector<uint64_t> planted;
    for (int i = 0; i < gdbAgent_BreakpointCount(a); i++) planted.push_back(gdbAgent_BreakpointAddress(a, i));
    EXPECT_EQ(planted, c.planted) << std::hex << c.word;
  }
}

// Bit replacement, not subtraction: the window's bases share a bit with
// the address.
TEST_F(AgentTest, KDebugWindowConversion) {
  void* a = m_->gdb_agent;
  EXPECT_EQ(KDebug_Xlate_Address(a, 0x02800000, 1), 0x02800000u);  // disabled: unchanged
  gdbAgent_SetKDebugWindow(m_, 0x02000000, 0x01000000, 0x02000000);
  EXPECT_EQ(KDebug_Xlate_Address(a, 0x02800000, 1), 0x02800000u);  // (A & ~real) | virtual
  EXPECT_EQ(KDebug_Xlate_Address(a, 0x01400000, 1), 0x02400000u);
  EXPECT_EQ(KDebug_Xlate_Address(a, 0x02400000, 0), 0x01400000u);  // (A & ~virtual) | real
  EXPECT_EQ(KDebug_Xlate_Address(a, 0x04000000, 0), 0x04000000u);  // outside the window
  EXPECT_EQ(KDebug_Xlate_Address(a, 0x00800000, 1), 0x00800000u);
  // A breakpoint at a virtual address matches its real one too.
  AddVirtualBreakpoint(a, 0x02400000, "gdb");
  EXPECT_EQ(VirtualBreakpointHit(a, 0x01400000), 1);
}

// Through the window the debugger sees the PC and LR at their virtual
// addresses, and a read the translation refuses is retried at the real one.
TEST_F(AgentTest, KDebugWindowInPackets) {
  ThreadState* t = thread();
  t->PC.value = 0x10100;
  t->LR.value = 0x10200;
  const uint8_t bytes[2] = {0xCA, 0xFE};
  ASSERT_EQ(gdbAgent::write_raw(m_, bytes, kData, 2, 0), 1);
  // Above the 256 MB of RAM: the read there fails.
  const uint64_t virt = 0x40000000ull;
  gdbAgent_SetKDebugWindow(m_, virt, 0x10000, 0x1000);
  const std::vector<std::string> got = Replies({"p40", "p43", "m40000000,2"});
  EXPECT_EQ(got, (std::vector<std::string>{"0000000040000100", "0000000040000200", "cafe"}));
}

TEST_F(AgentTest, MonitorCommandRunsInTheSimulatorsTcl) {
  auto hex = [](const std::string& s) {
    std::string out;
    char b[3];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
    return out;
  };
  const std::vector<std::string> got = Replies({"qRcmd," + hex("set ::gdb_monitor_x 41"), "qRcmd," + hex("error no")});
  EXPECT_EQ(got, (std::vector<std::string>{"OK", "E05"}));
  EXPECT_STREQ(Tcl_GetVar(Sim_Globals.interp, "gdb_monitor_x", TCL_GLOBAL_ONLY), "41");
}

TEST_F(AgentTest, DetachAndLostConnectionStopTheRunAndAllowANewSession) {
  MessageCapture capture;
  Sim_StopWord = 0;
  Session([&](Client& c) {
    c.Ask("Z0,3000,4");
    c.Close();
  });
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Remote debugger connection lost!!!"));
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Removing all breakpoints..."));
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Returning to simulator prompt..."));
  EXPECT_NE(Sim_StopWord & SIM_STOP_GDB, 0u);
  EXPECT_EQ(gdbAgent_BreakpointCount(m_->gdb_agent), 0);
  EXPECT_EQ(gdbAgent_IsConnected(m_), 0);
  // The same machine takes the next debugger.
  std::string reply;
  Session([&](Client& c) {
    reply = c.Ask("qC");
    reply += "|" + c.Ask("D");
  });
  EXPECT_EQ(reply, "QC1|OK");
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Debugger connection closed."));
}

TEST_F(AgentTest, TakenPortMovesToTheNextFreeOne) {
  const int taken = gdb_test::FreePort();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(taken));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  MessageCapture capture;
  m_->gdb_port = taken;
  gdbAgent_OpenListener(m_);
  close(fd);
  EXPECT_GT(m_->gdb_port, taken);
  char expected[96];
  std::snprintf(expected, sizeof expected, "Unable to open gdb listener on %d, using port %d instead", taken,
                m_->gdb_port);
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, expected)) << capture.text();
  // And it listens there.
  port_ = m_->gdb_port;
  EXPECT_EQ(Replies({"qC"}), (std::vector<std::string>{"QC1"}));
}

TEST_F(AgentTest, WaitWithoutDebuggerTimesOut) {
  MessageCapture capture;
  EXPECT_EQ(gdbAgent_WaitForAttach(m_, 0, -1), 0);
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "Wait for GDB Cancelled by User or Timed Out"));
}

}  // namespace
