// The companion chip's Ethernet in a whole machine: the EMAC and RGMII
// windows and the memory-access layer's DCRs as the guest reaches them, a
// descriptor ring in guest memory whose ready buffers leave through EMAC 0's
// host interface, and the MCM's "ardun" words.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/emac/emac.h"
#include "common/emac/mcmal.h"
#include "common/emac/net_iface.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/udp_peer.h"
#include "tests/unit/machines/machine_test_support.h"

extern char** environ;

namespace {

using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

constexpr uint64_t kStart = 0x10000000000ull;
constexpr uint64_t kOpb = 0x4000004500000000ull;
constexpr uint64_t kEmac0 = kOpb + 0x40000800;
constexpr uint64_t kEmac1 = kOpb + 0x40000900;
constexpr uint64_t kRgmii = kOpb + 0x40000780;
constexpr uint64_t kRing = 0x100000;    // descriptor table in guest memory
constexpr uint64_t kFrames = 0x200000;  // the frames' buffers

uint64_t Guest(uint64_t chip) { return kStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }
uint64_t Dcr(uint32_t n) { return 0x8000008000000000ull + (static_cast<uint64_t>(n) << 4); }

Keys ChipKeys(bool serial_ports, const Keys& more = {}) {
  Keys keys = {{"ardun/start", "0x10000000000"}, {"ardun/end", "0x1FFFFFFFFFF"}};
  // The serial ports' settings are found outward from the chip's OPB,
  // /MCM/0/IOIF1/ARDUN/OPB.
  if (serial_ports) {
    keys.insert(keys.end(), {{"/MCM/0/IOIF1/ARDUN/UART/0/start", "0x40000200"},
                             {"/MCM/0/IOIF1/ARDUN/UART/0/end", "0x40000207"},
                             {"/MCM/0/IOIF1/ARDUN/UART/1/start", "0x40000300"},
                             {"/MCM/0/IOIF1/ARDUN/UART/1/end", "0x40000307"}});
  }
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// A machine with the companion chip, a memory client of its MCM and the
// simulator's interpreter for the chip's words.
class Chip : public MachineRig {
 public:
  explicit Chip(const Keys& keys) : MachineRig("m", keys) {
    if (machine()) client_ = MemoryClientCreate(nullptr, mcm(), "test", 0);
  }
  ~Chip() {
    if (client_) MemoryClientDelete(mcm(), client_);
  }
  MCM* mcm() const { return machine()->mcms[0]; }
  ARDUN* chip() const { return static_cast<ARDUN*>(mcm()->ardun); }
  PLB4* plb4() const { return static_cast<PLB5*>(chip()->plb5)->plb4; }
  EMAC_Array* emacs() const { return plb4()->opb->emac_array; }
  MCMAL* mcmal() const { return plb4()->mcmal; }

  // Chip addresses, 8 bytes unless told.
  int Read(uint64_t chip_address, uint64_t* v, int length = 8) {
    *v = 0;
    return Read_Memory_Reg(client_, Guest(chip_address), length, v, MEMMAP_KIND_PROCESSOR, 0);
  }
  uint64_t Read(uint64_t chip_address) {
    uint64_t v = 0;
    EXPECT_EQ(Read(chip_address, &v), 1) << std::hex << chip_address;
    return v;
  }
  int Write(uint64_t chip_address, uint64_t v, int length = 8) {
    return Write_Mapped_Memory_Reg(client_, Guest(chip_address), length, v, MEMMAP_KIND_PROCESSOR, 0);
  }
  uint64_t ReadDcr(uint32_t n) {
    uint64_t v = 0;
    EXPECT_EQ(Read(Dcr(n), &v, 4), 1) << std::hex << n;
    return v;
  }
  void WriteDcr(uint32_t n, uint32_t v) { EXPECT_EQ(Write(Dcr(n), v, 4), 1) << std::hex << n; }

  // Guest physical memory, as the guest's stores leave it.
  void Poke64(uint64_t address, uint64_t v) {
    ASSERT_EQ(Write_Mapped_Memory_Reg(client_, address, 8, v, MEMMAP_KIND_PROCESSOR, 0), 1);
  }
  uint64_t Peek64(uint64_t address) {
    uint64_t v = 0;
    EXPECT_EQ(Read_Memory_Reg(client_, address, 8, &v, MEMMAP_KIND_PROCESSOR, 0), 1);
    return v;
  }
  void PokeBytes(uint64_t address, const std::string& bytes) {
    PA_copy_buffer_directly_to(client_, address, bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  }

  // A line of the MCM's words (split at blanks), dispatched as the
  // machine's Tcl command would; the status, the result in *result.
  int Run(const std::string& words, std::string* result) {
    std::vector<std::string> split = {"m", "mcm", "0"};
    std::istringstream in(words);
    for (std::string w; in >> w;) split.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& w : split) argv.push_back(w.c_str());
    Tcl_ResetResult(sim_.interp());
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(argv.size()), argv.data());
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    sel.machine = machine();
    sel.config = machine()->config;
    const int status = SimCmdDispatch(SimCmd_SimtopTable, &args, &sel, sim_.interp(), static_cast<int>(argv.size()),
                                      argv.data());
    *result = sim_.result();
    return status;
  }
  std::string Run(const std::string& words) {
    std::string result;
    EXPECT_EQ(Run(words, &result), 0) << words << ": " << result;
    return result;
  }

 private:
  MemoryClient* client_ = nullptr;
};

// A descriptor word: ready, wrap, length and the buffer's address.
uint64_t Desc(bool ready, bool wrap, uint32_t length, uint64_t buffer) {
  return (static_cast<uint64_t>(ready) << 63) | (static_cast<uint64_t>(wrap) << 62) |
         (static_cast<uint64_t>(length & 0xFFF) << 32) | ((buffer >> 32 & 0xF) << 44) | (buffer & 0xFFFFFFFFu);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of the test's own for the file back end, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/ardun-ethernet-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    for (const char* name : {"/in.bin", "/in.bin.out"}) unlink((path_ + name).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ArdunEthernet, RegisterWindowsAnswerAtTheChipsDefaults) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  struct Case {
    const char* what;
    uint64_t address;
    uint64_t expect;
  };
  const Case resets[] = {
      {"EMAC 0 Mode 0", kEmac0 + 0x00, 0xC0000000},
      {"EMAC 0 Transmit Mode 0", kEmac0 + 0x10, 0x00000007},
      {"EMAC 0 Transmit Mode 1", kEmac0 + 0x18, 0x7807C000},
      {"EMAC 0 Receive Mode", kEmac0 + 0x20, 0x00000007},
      {"EMAC 0 VLAN TPID", kEmac0 + 0x48, 0x00008808},
      {"EMAC 0 Pause Timer", kEmac0 + 0x58, 0x0000FFFF},
      {"EMAC 0 Inter-Frame Gap", kEmac0 + 0xB0, 0x00000004},
      {"EMAC 0 STA Control", kEmac0 + 0xB8, 0x00001000},
      {"EMAC 0 Receive Watermark", kEmac0 + 0xC8, 0x04000800},
      {"EMAC 0 Revision ID", kEmac0 + 0xE8, 0x00000140},
      {"EMAC 1 Mode 0", kEmac1 + 0x00, 0xC0000000},
      {"EMAC 1 Revision ID", kEmac1 + 0xE8, 0x00000140},
      {"RGMII configuration", kRgmii + 0x00, 0},
      {"RGMII speed", kRgmii + 0x08, 0x00000101},
  };
  for (const Case& c : resets) EXPECT_EQ(m.Read(c.address), c.expect) << c.what;

  // Plain storage keeps every written bit, the undefined R12 to R19 all 64
  // of them; Interrupt Status clears nothing on a write.
  const Case stores[] = {
      {"R12", kEmac0 + 0x60, 0x0123456789ABCDEFull},
      {"R19", kEmac0 + 0x98, 0xFEDCBA9876543210ull},
      {"Interrupt Status", kEmac0 + 0x28, 0xFFFFFFFF},
      {"EMAC 1 Individual Address High", kEmac1 + 0x38, 0x0000A1B2},
      {"RGMII configuration", kRgmii + 0x00, 0x000F0077},
  };
  for (const Case& c : stores) {
    ASSERT_EQ(m.Write(c.address, c.expect), 1) << c.what;
    EXPECT_EQ(m.Read(c.address), c.expect) << c.what;
  }
  // The two EMACs have registers of their own.
  EXPECT_EQ(m.Read(kEmac1 + 0x60), 0u);
}

TEST(ArdunEthernet, AnAccessThatIsNotOneWholeRegisterIsRefused) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  struct Case {
    bool write;
    uint64_t offset;
    int length;
    const char* text;
  };
  const Case cases[] = {
      {false, 0x00, 4, "MM_Reg_Block::MMAPI_Callback_Read -- length 4 != size of register (8 bytes)"},
      {true, 0x0C, 8, "MM_Reg_Block::MMAPI_Callback_Write -- offset 0x000000000000000C not on 8 byte boundary"},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    uint64_t v = 0;
    if (c.write)
      m.Write(kEmac0 + c.offset, 0x11, c.length);
    else
      m.Read(kEmac0 + c.offset, &v, c.length);
    EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, c.text)) << capture.text();
  }
  // Nothing was stored by the refused write.
  EXPECT_EQ(m.Read(kEmac0 + 0x08), 0u);
}

TEST(ArdunEthernet, ModeWritesChooseHowManyBuffersARequestSends) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  EMAC* emac = &m.emacs()->emacs[0];
  EXPECT_EQ(emac->single_packet, 1u);
  ASSERT_EQ(m.Write(kEmac0 + 0x08, 0x00008000), 1);
  EXPECT_EQ(emac->single_packet, 0u);
  ASSERT_EQ(m.Write(kEmac0 + 0x08, 0), 1);
  EXPECT_EQ(emac->single_packet, 1u);
  // The request bit clears itself and leaves the rest as written; the
  // command's set only stores.
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000007), 1);
  EXPECT_EQ(m.Read(kEmac0 + 0x10), 0x7u);
  m.Run("ardun ovuemac 0 regs set 2 0x80000003");
  EXPECT_EQ(m.Read(kEmac0 + 0x10), 0x80000003u);
}

TEST(ArdunEthernet, LayerDcrsSitAtTheirNumbersAndActOnTheChannels) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  MCMAL* layer = m.mcmal();
  // Every register answers on the chip's DCR bus at its default number.
  const uint32_t numbers[] = {0x184, 0x185, 0x186, 0x187, 0x188, 0x189, 0x190, 0x191, 0x192,
                              0x193, 0x194, 0x195, 0x1A0, 0x1A1, 0x1C0, 0x1C1, 0x1E0, 0x1E1};
  for (uint32_t n : numbers) {
    MessageCapture capture;
    m.WriteDcr(n, 0);
    m.ReadDcr(n);
    EXPECT_FALSE(capture.contains("failed to find dcr number")) << std::hex << n;
  }
  // Channel active set and reset, for both groups.
  struct Case {
    uint32_t base;
    MCMAL_Group* group;
  };
  for (const Case& c : {Case{0x184, &layer->tx}, Case{0x190, &layer->rx}}) {
    m.WriteDcr(c.base, 0xC0000000);
    EXPECT_EQ(m.ReadDcr(c.base + 1), 0xC0000000u);
    m.WriteDcr(c.base + 1, 0x40000000);
    EXPECT_EQ(m.ReadDcr(c.base), 0x80000000u);
    EXPECT_EQ(c.group->chans[0]->enable, 1u);
    EXPECT_EQ(c.group->chans[1]->enable, 0u);
    // Bits of channels that do not exist are ignored.
    m.WriteDcr(c.base, 0x3FFFFFFF);
    EXPECT_EQ(m.ReadDcr(c.base), 0x80000000u);
    // The interrupt status lines are never raised.
    EXPECT_EQ(m.ReadDcr(c.base + 2), 0u);
    EXPECT_EQ(m.ReadDcr(c.base + 3), 0u);
  }
  // The base address keeps its low five bits and gives every channel its
  // high word.
  m.WriteDcr(0x1A0, 0x1000);
  {
    MessageCapture capture;
    m.WriteDcr(0x189, 0x25);
    EXPECT_TRUE(
        capture.has(MSG_KIND_WARNING, "DBA_Put -- Reserved bits (0x00000020) for value 0x00000025 are non-zero"))
        << capture.text();
  }
  EXPECT_EQ(m.ReadDcr(0x189), 5u);
  EXPECT_EQ(layer->tx.chans[0]->ctp, 0x0000000500001000ull);
  EXPECT_EQ(layer->tx.chans[1]->ctp, 0x0000000500000000ull);
  EXPECT_EQ(layer->rx.chans[0]->ctp, 0u);
  m.WriteDcr(0x1E1, 0x600);
  EXPECT_EQ(m.ReadDcr(0x1E1), 0x600u);
}

TEST(ArdunEthernet, SettingsMoveAndResizeTheLayer) {
  {
    Chip m(ChipKeys(true, {{"ovumal/rx/n_chan", "3"}, {"ovumal/dcr_base", "0x200"}}));
    ASSERT_NE(m.machine(), nullptr);
    EXPECT_EQ(m.mcmal()->rx.count, 3u);
    EXPECT_EQ(m.mcmal()->tx.count, 2u);
    EXPECT_EQ(m.mcmal()->tx.casr.number, 0x204u);
    EXPECT_EQ(static_cast<MCMAL_Chan_RX*>(m.mcmal()->rx.chans[0])->cbs.number, 0x260u);
    m.WriteDcr(0x210, 0xE0000000);
    EXPECT_EQ(m.ReadDcr(0x211), 0xE0000000u);
  }
  {
    // One number for both groups' casr: the second registration is refused.
    MessageCapture capture;
    Chip m(ChipKeys(true, {{"ovumal/casr_dcr_addr", "0x300"}}));
    ASSERT_NE(m.machine(), nullptr);
    EXPECT_TRUE(capture.contains("DCR_Bus__AddEntry: Duplicate dcr entry found for 768")) << capture.text();
  }
  {
    // More channels than the group registers have bits for.
    MessageCapture capture;
    Chip m(ChipKeys(true, {{"ovumal/tx/n_chan", "40"}}));
    ASSERT_NE(m.machine(), nullptr);
    EXPECT_EQ(m.mcmal()->tx.count, MCMAL_MAX_CHANNELS);
    EXPECT_FALSE(capture.warnings().empty());
  }
  {
    // Four EMACs on two channel pairs: the last two get none, and only the
    // two default windows exist.
    MessageCapture capture;
    Chip m(ChipKeys(true, {{"ovuemac/n_emac", "4"}}));
    ASSERT_NE(m.machine(), nullptr);
    ASSERT_EQ(m.emacs()->count, 4u);
    EXPECT_NE(m.emacs()->emacs[1].tx, nullptr);
    EXPECT_EQ(m.emacs()->emacs[2].tx, nullptr);
    EXPECT_EQ(m.emacs()->emacs[3].rx, nullptr);
    EXPECT_EQ(capture.warnings().size(), 2u) << capture.text();
  }
  {
    // A register preset under ovuemac/regs applies to both EMACs.
    Chip m(ChipKeys(true, {{"ovuemac/regs/gap", "0x9"}, {"regs/start_addr", "0x40000A00"}}));
    ASSERT_NE(m.machine(), nullptr);
    EXPECT_EQ(m.Read(kEmac0 + 0xB0), 0x9u);
    EXPECT_EQ(m.Read(kEmac1 + 0xB0), 0x9u);
    // "start_addr" under regs moves the bridge; the EMACs' block path is
    // ovuemac/regs, which finds it outward as well.
    EXPECT_EQ(m.Read(kOpb + 0x40000A08), 0x101u);
  }
}

TEST(ArdunEthernet, WithoutSerialPortsTheEmacsAreNotLinked) {
  Chip m(ChipKeys(false));
  ASSERT_NE(m.machine(), nullptr);
  EXPECT_EQ(m.emacs()->mcmal, nullptr);
  EXPECT_EQ(m.emacs()->emacs[0].tx, nullptr);
  // The registers still answer, and a transmit request sends nothing.
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  EXPECT_EQ(m.Read(kEmac0 + 0x10), 0u);
}

TEST(ArdunEthernet, ReadyBuffersOfTheRingLeaveThroughTheHostInterface) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string in = dir.path() + "/in.bin";
  std::ofstream(in).close();
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  m.Run("ardun ovuemac 0 net start file");
  m.Run("ardun ovuemac 0 net connect " + in);

  const std::string frames[] = {std::string("\xff\xff\xff\xff\xff\xff\x02\x00\x00\x00\x00\x01\x08\x06", 14) + "first",
                                "second frame", "third", "fourth and last"};
  for (int i = 0; i < 4; ++i) {
    m.PokeBytes(kFrames + 0x1000 * i, frames[i]);
    m.Poke64(kRing + 8 * i, Desc(true, i == 3, static_cast<uint32_t>(frames[i].size()), kFrames + 0x1000 * i));
  }
  m.WriteDcr(0x1A0, static_cast<uint32_t>(kRing));
  m.WriteDcr(0x184, 0x80000000);

  // One buffer per request while Mode 1 asks for single packets.
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  EXPECT_EQ(Slurp(in + ".out"), frames[0]);
  EXPECT_EQ(m.Peek64(kRing) >> 63, 0u);  // given back empty
  EXPECT_EQ(m.Peek64(kRing) & ~(1ull << 63), Desc(false, false, frames[0].size(), kFrames));
  EXPECT_EQ(m.Peek64(kRing + 8) >> 63, 1u);

  // Every ready buffer per request: the rest of the ring up to the wrap.
  ASSERT_EQ(m.Write(kEmac0 + 0x08, 0x00008000), 1);
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  EXPECT_EQ(Slurp(in + ".out"), frames[0] + frames[1] + frames[2] + frames[3]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.Peek64(kRing + 8 * i) >> 63, 0u) << i;

  // After the wrap the walk is back at descriptor 0, which is empty now.
  MCMAL_Chan* tx = m.mcmal()->tx.chans[0];
  EXPECT_EQ(tx->next_bdi, 0u);
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  EXPECT_EQ(Slurp(in + ".out").size(), (frames[0] + frames[1] + frames[2] + frames[3]).size());
  // A new ready buffer there goes out with the next request.
  m.Poke64(kRing, Desc(true, false, 5, kFrames + 0x1000));
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  EXPECT_EQ(Slurp(in + ".out"), frames[0] + frames[1] + frames[2] + frames[3] + "secon");

  // A disabled channel gives nothing.
  m.Poke64(kRing + 8, Desc(true, false, 3, kFrames));
  m.WriteDcr(0x185, 0x80000000);
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  EXPECT_EQ(m.Peek64(kRing + 8) >> 63, 1u);
}

using Peer = pell_test::UdpPeer;

TEST(ArdunEthernet, AGuestFrameReachesAUdpPeerAndItsReplyComesBack) {
  Peer peer;
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  m.Run("ardun ovuemac 0 net start sock");
  m.Run("ardun ovuemac 0 net connect 127.0.0.1:" + std::to_string(peer.port));
  const std::string frame("\x02\x00\x00\x00\x00\x02\x02\x00\x00\x00\x00\x01\x88\xB5 payload \x00\xFF", 25);
  m.PokeBytes(kFrames, frame);
  m.Poke64(kRing, Desc(true, true, static_cast<uint32_t>(frame.size()), kFrames));
  m.WriteDcr(0x1A0, static_cast<uint32_t>(kRing));
  m.WriteDcr(0x184, 0x80000000);
  ASSERT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
  sockaddr_in from{};
  EXPECT_EQ(peer.Receive(&from), frame);
  EXPECT_EQ(m.Peek64(kRing) >> 63, 0u);
  peer.SendTo(from, "reply");
  usleep(20000);
  EXPECT_EQ(m.Run("ardun ovuemac 0 net receive"), "5 bytes");
  EXPECT_EQ(m.Run("ardun ovuemac 0 net rx_fifo display"),
            Net_FIFO_Dump(reinterpret_cast<const uint8_t*>("reply"), 5));
  m.Run("ardun ovuemac 0 net stop");
}

// A program run with an argv; its exit status, or -1.
int RunProgram(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The guest asks for the TAP device's address; the kernel of a private
// network namespace answers, and the answer comes back through receive.
TEST(ArdunEthernet, AGuestArpRequestIsAnsweredThroughTheTapDevice) {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun on this host";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string link = dir.path() + "/tap0";
  ASSERT_EQ(symlink("/dev/net/tun", link.c_str()), 0);
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    MessageCapture quiet;
    std::string result;
    if (m.Run("ardun ovuemac 0 net start tun", &result) != 0) _exit(1);
    if (m.Run("ardun ovuemac 0 net connect " + link, &result) != 0) _exit(2);
    if (RunProgram({"ip", "addr", "add", "10.0.0.1/24", "dev", "tap0"}) != 0) _exit(78);
    if (RunProgram({"ip", "link", "set", "tap0", "up"}) != 0) _exit(78);
    const std::string mac("\x02\x00\x00\x00\x00\x01", 6);
    const std::string request = std::string(6, '\xFF') + mac +
                                std::string("\x08\x06\x00\x01\x08\x00\x06\x04\x00\x01", 10) + mac +
                                std::string("\x0A\x00\x00\x02", 4) + std::string(6, '\0') +
                                std::string("\x0A\x00\x00\x01", 4);
    m.PokeBytes(kFrames, request);
    m.Poke64(kRing, Desc(true, true, static_cast<uint32_t>(request.size()), kFrames));
    m.WriteDcr(0x1A0, static_cast<uint32_t>(kRing));
    m.WriteDcr(0x184, 0x80000000);
    if (m.Write(kEmac0 + 0x10, 0x80000000) != 1) _exit(3);
    // The reply: to the guest's address, an ARP reply from 10.0.0.1.
    const std::string reply_head = mac;
    const std::string arp_reply("\x08\x06\x00\x01\x08\x00\x06\x04\x00\x02", 10);
    Net_IFace* net = m.emacs()->emacs[0].net;
    for (int tries = 0; tries < 200; ++tries) {
      m.Run("ardun ovuemac 0 net receive", &result);
      const std::string held(reinterpret_cast<const char*>(net->rx_fifo.Buffer()), net->rx_fifo.Used());
      for (size_t at = held.find(arp_reply); at != std::string::npos; at = held.find(arp_reply, at + 1)) {
        if (at < 12 || held.compare(at - 12, 6, reply_head) != 0 || held.size() < at + 20) continue;
        if (held.compare(at + 16, 4, std::string("\x0A\x00\x00\x01", 4)) == 0) _exit(0);
      }
      usleep(10000);
    }
    _exit(4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespaces on this host";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "the ip program cannot configure the namespace's device";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  unlink(link.c_str());
}

TEST(ArdunEthernet, ChannelWordsShowAndRefuseAsTheyShould) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  EXPECT_EQ(m.Run("ardun ovumal tx chan/0 display"),
            "{n 0 enable off ctp 0x0000000000000000 bdi 0 next_bdi 0 DE lowered EOB lowered}");
  EXPECT_EQ(m.Run("ardun ovumal rx chan/1 display"),
            "{n 1 enable off ctp 0x0000000000000000 cbs 0x00000000 bdi 0 DE lowered EOB lowered}");
  {
    MessageCapture capture;
    m.Run("ardun ovumal tx chan/0 interrupt eob 1");
    EXPECT_EQ(capture.warnings().size(), 1u) << capture.text();
    EXPECT_TRUE(capture.contains("tx/chan/0 EOB Int Handler")) << capture.text();
  }
  EXPECT_NE(m.Run("ardun ovumal tx chan/0 display").find("EOB lowered"), std::string::npos);
  m.Run("ardun ovumal tx chan/1 enable on");
  m.Run("ardun ovumal tx chan/1 ctpr set 0x2000");
  EXPECT_EQ(m.Run("ardun ovumal tx casr display"), "0x40000000");
  EXPECT_EQ(m.Run("ardun ovumal tx chan/1 ctpr display"), "0x00002000 (0x0000000000002000)");
  EXPECT_EQ(m.Run("ardun ovumal tx eobisr display"), "{addr 0x00000186 val 0x00000000}");
  m.Run("ardun ovumal rx chan/0 cbs set 0x800");
  EXPECT_EQ(m.Run("ardun ovumal rx chan/0 cbs display"), "0x00000800");
  EXPECT_EQ(m.Run("ardun rgmii regs spd display"), "{id \"spd\" addr 0x0000000040000788 val 0x0000000000000101}");

  struct Case {
    const char* words;
    int status;
    const char* result;
  };
  const Case cases[] = {
      {"ardun ovumal tx chan/0 ctpr set", 0, "usage: m mcm 0 ardun ovumal tx chan/0 ctpr set <value>"},
      {"ardun ovumal tx chan/0 ctpr set zz", 1, "chan/0 m mcm 0 ardun ovumal tx chan/0 ctpr set: bad value 'zz'"},
      {"ardun ovumal tx chan/0 enable", 1, "usage: m mcm 0 ardun ovumal tx chan/0 enable <boolean>"},
      {"ardun ovumal tx chan/0 enable maybe", 1,
       "chan/0 m mcm 0 ardun ovumal tx chan/0 enable: bad value 'maybe' (expecting boolean)"},
      {"ardun ovumal tx chan/0 interrupt eob", 1,
       "usage: m mcm 0 ardun ovumal tx chan/0 interrupt <type> <boolean>"},
      {"ardun ovumal tx chan/0 interrupt de what", 1,
       "chan/0 m mcm 0 ardun ovumal tx chan/0 interrupt DE: bad value 'what' (expecting boolean)"},
      {"ardun ovumal tx chan/0 interrupt pe 1", 1,
       "chan/0 m mcm 0 ardun ovumal tx chan/0 interrupt: unknown interrupt type 'pe'"},
      {"ardun ovumal tx casr set", 1, "usage: m mcm 0 ardun ovumal tx casr set <value>"},
      {"ardun ovumal tx casr set x", 1, "tx m mcm 0 ardun ovumal tx casr set: bad value 'x' (expecting int)"},
      {"ardun ovuemac 0 regs display 30", 1,
       "m mcm 0 ardun ovuemac 0 regs display: register number '30' out of range [0..29]"},
      {"ardun ovuemac 0 net connect x", 1, "m mcm 0 ardun ovuemac 0 net connect: net not started"},
  };
  for (const Case& c : cases) {
    std::string result;
    EXPECT_EQ(m.Run(c.words, &result), c.status) << c.words;
    EXPECT_EQ(result, c.result) << c.words;
  }
  m.Run("ardun ovuemac 0 regs set 3 0x10");
  EXPECT_EQ(m.Read(kEmac0 + 0x18), 0x10u);
}

TEST(ArdunEthernet, DescriptorWordsReadAndEditGuestMemory) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  const std::string base = "0x100000";
  m.PokeBytes(kRing, std::string("\xC0\x00\x01\x40\x00\x10\x00\x00", 8));
  EXPECT_EQ(m.Run("ardun ovumal bdesc display " + base),
            "{control {rdy-mt on wrap on cmode off last off first off int off com 0x0000} bp-msb 0x0 len 320 "
            "bp-lsb 0x00100000}");
  m.Poke64(kRing + 8 * 3, ~0ull);
  m.Poke64(kRing + 8 * 2, 0x0123456789ABCDEFull);

  struct Edit {
    const char* words;
    uint32_t index;
    uint64_t expect;
  };
  const Edit edits[] = {
      {" 3 0", 3, 0},
      {" wrap off len 64", 0, 0x8000004000100000ull},
      {" len 5000", 0, 0x8000038800100000ull},  // 5000 mod 4096 = 904
      {" 1 first on com 0x3FF bp-msb 0x1F bp-lsb 0xDEADBEEF", 1, 0x0BFFF000DEADBEEFull},
      {" 1 RDY 1 Mt 0 INT yes", 1, 0x0FFFF000DEADBEEFull},
      {" 4 0x8000000100000000", 4, 0x8000000100000000ull},
  };
  for (const Edit& e : edits) {
    m.Run("ardun ovumal bdesc set " + base + e.words);
    EXPECT_EQ(m.Peek64(kRing + 8 * e.index), e.expect) << e.words;
  }
  EXPECT_EQ(m.Run("ardun ovumal bdesc display " + base + " 4"),
            "{control {rdy-mt on wrap off cmode off last off first off int off com 0x0000} bp-msb 0x0 len 1 "
            "bp-lsb 0x00000000}");

  // Refusals leave guest memory as it was, also after good pairs.
  struct Refusal {
    const char* words;
    const char* result;
  };
  const std::string cmd = "m mcm 0 ardun ovumal bdesc set";
  const std::string show = "m mcm 0 ardun ovumal bdesc display";
  const Refusal refusals[] = {
      {"set 0x100000 2 wrap", "Error reading bdesc value 0x0000000000000000 from 'wrap'\n"},
      {"set 0x100000 2 len 7 wrap", "missing value for field 'wrap'"},
      {"set 0x100000 2 len 7 wrap maybe", "bad wrap value 'maybe' (expecting boolean)"},
      {"set 0x100000 2 len 7 com x", "bad com value 'x' (expecting int)"},
      {"set 0x100000 2 len 7 color red", "unknown field 'color'"},
      {"set 0x100000 256 len 7", "index '256' out of range [0..255]"},
      {"set 0x100000 -1 len 7", "index '-1' out of range [0..255]"},
      {"set 0x10zz 2 len 7", "Error reading address got 0x0000000000000010 from '0x10zz'\n"},
      {"set 0x100000 len", "usage: %s <base_address> {index = 0} <field> <value> ..."},
      {"display", "usage: %s <base_address> {index = 0}"},
      {"display 0x100000 300", "index '300' out of range [0..255]"},
  };
  for (const Refusal& r : refusals) {
    const std::string words = r.words;
    const bool is_set = words.rfind("set", 0) == 0;
    const std::string& path = is_set ? cmd : show;
    std::string expect = r.result;
    if (expect.find("%s") != std::string::npos)
      expect.replace(expect.find("%s"), 2, path);
    else
      expect = path + ": " + expect;
    std::string result;
    EXPECT_EQ(m.Run("ardun ovumal bdesc " + words, &result), 1) << words;
    EXPECT_EQ(result, expect) << words;
    EXPECT_EQ(m.Peek64(kRing + 16), 0x0123456789ABCDEFull) << words;
  }
  // An index word that is no integer is a field name.
  m.Run("ardun ovumal bdesc set " + base + " first on");
  EXPECT_EQ((m.Peek64(kRing) >> 59) & 1, 1u);
}

TEST(ArdunEthernet, TheWordIsAnsweredOnlyWhereTheChipIs) {
  Chip m({});
  ASSERT_NE(m.machine(), nullptr);
  std::string result;
  EXPECT_EQ(m.Run("ardun ovuemac 0 net display", &result), 1);
  EXPECT_EQ(result, "m mcm 0 ardun: this MCM has no companion chip");
}

TEST(ArdunEthernet, SelfTestWordsRunTheMessageUnitsCases) {
  Chip m(ChipKeys(true));
  ASSERT_NE(m.machine(), nullptr);
  MessageCapture quiet;
  std::string result;
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.Run("ardun selftest msic", &result), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, "0");  // two of the built-in cases fail
  EXPECT_NE(out.find("| MSIC Testing Done!"), std::string::npos);

  // The mailbox's case file is the word's argument.
  TempDir dir;
  const std::string cases = dir.path() + "/in.bin";
  std::ofstream(cases) << "test:\n5\n0:108;65536;1;x\n0:107;68;1;x\n0:104;-1;1;22:1,31:1\n0:7;-1;1;0:77\n"
                          "1:68;65536;1;0:77\nend;\n";
  struct Case {
    std::string words;
    int status;
    std::string result;
    std::string shows;
  };
  const Case runs[] = {
      {"ardun selftest mbox " + cases, 0, "1", "\tPASSED"},
      {"ardun selftest mbox " + dir.path() + "/none", 0, "0", "\tError reading test file"},
      {"ardun selftest mbox", 1, "usage: m mcm 0 ardun selftest mbox <case_file>", ""},
  };
  for (const Case& c : runs) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.Run(c.words, &result), c.status) << c.words;
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.words;
    EXPECT_NE(out.find(c.shows), std::string::npos) << c.words << ": " << out;
  }
}

// Quitting a machine whose chip has been used (an interface started and
// connected, a frame sent, the message units' rings made by their first
// messages, a DMA transfer) leaves no tracked record behind.
TEST(ArdunEthernet, MachineQuitFreesEveryRecordOfTheChip) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string in = dir.path() + "/in.bin";
  std::ofstream(in) << "input";
  auto use = [&](Chip& m) {
    m.Run("ardun ovuemac 0 net start file");
    m.Run("ardun ovuemac 0 net connect " + in);
    m.PokeBytes(kFrames, "frame");
    m.Poke64(kRing, Desc(true, true, 5, kFrames));
    m.WriteDcr(0x1A0, static_cast<uint32_t>(kRing));
    m.WriteDcr(0x184, 0x80000000);
    EXPECT_EQ(m.Write(kEmac0 + 0x10, 0x80000000), 1);
    EXPECT_EQ(m.Run("ardun ovuemac 0 net receive"), "5 bytes");
    // A message to the MSI controller and one to the mailbox make their
    // rings.
    for (uint64_t unit : {0x4000004400003000ull, 0x4000004400002000ull}) EXPECT_EQ(m.Write(unit + 0x10, 0x1000A, 4), 1);
  };
  {
    // A first machine of the same shape fills the pools that keep freed
    // blocks for the next one.
    Chip warm(ChipKeys(true));
    ASSERT_NE(warm.machine(), nullptr);
    use(warm);
  }
  machine_test::Census census;
  {
    Chip m(ChipKeys(true));
    ASSERT_NE(m.machine(), nullptr);
    use(m);
    EXPECT_EQ(census.live()["struct ARDUN"], 1) << ::testing::PrintToString(census.sites());
  }
  // The processor core's own records are its own business (as in the
  // machine tests); the chip's, its units' and the interfaces' must be gone.
  EXPECT_EQ(census.live({"common/emat/", "common/processor/core/processor.cpp", "common/utils/base_object.cpp"}),
            (std::map<std::string, int>{}))
      << "records left after the quit: " << ::testing::PrintToString(census.sites());
}

}  // namespace
