// The host services of `mtspr`: host files, counts, timing, tag stacks and
// the ends of the simulation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/ppc-shared/tstack.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/unit/spuhost/spu_host_rig.h"
#include "zem/apu/apusim/spu_host_services.h"

using namespace spu_host_test;
using spu_test::SetWords;
using spu_test::Word;

namespace {

constexpr uint32_t kPath = 0x1000;
constexpr uint32_t kData = 0x2000;

std::string Slurp(const std::string& path) { return outside_tools::ReadFile(path); }

int32_t Rt0(const APU_t* apu) { return static_cast<int32_t>(Word(apu, 3, 0)); }

// Service with RT = 3 and SA = 4 holding the given words.
int32_t Call(HostRig& rig, uint32_t code, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0) {
  SetWords(rig.apu(), 4, w0, w1, w2, 0);
  rig.Run(code);
  return Rt0(rig.apu());
}

TEST(SpuHostFiles, OpenWriteSeekReadClose) {
  outside_tools::ScratchDir dir("spuhost");
  ASSERT_TRUE(dir.ok());
  HostRig rig;
  APU_t* apu = rig.apu();
  const std::string path = dir.file("out.bin");
  rig.PutString(kPath, path);
  const std::string payload = "SPU wrote these bytes\n";
  std::memcpy(&apu->ls[kData], payload.data(), payload.size());

  const int32_t fd = Call(rig, 1, kPath, O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(Call(rig, 4, fd, kData, static_cast<uint32_t>(payload.size())), static_cast<int32_t>(payload.size()));
  EXPECT_EQ(Call(rig, 52, fd, 4, SEEK_SET), 4);
  EXPECT_EQ(Call(rig, 3, fd, 0x3000, 5), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&apu->ls[0x3000]), 5), "wrote");
  EXPECT_EQ(Call(rig, 2, fd), 0);
  EXPECT_EQ(Slurp(path), payload);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077 & ~0044u, 0u);  // 0644 under the umask at most
  // The descriptor is gone: every service on it fails.
  EXPECT_EQ(Call(rig, 4, fd, kData, 1), -1);
  EXPECT_EQ(Call(rig, 2, fd), -1);
}

TEST(SpuHostFiles, RefusalsAndCuts) {
  outside_tools::ScratchDir dir("spuhost");
  ASSERT_TRUE(dir.ok());
  HostRig rig;
  APU_t* apu = rig.apu();
  // A missing file gives the host's -1.
  rig.PutString(kPath, dir.file("missing"));
  EXPECT_EQ(Call(rig, 1, kPath, O_RDONLY), -1);
  // A path without a NUL before the end of local store opens nothing.
  std::memset(&apu->ls[SPU_LS_BYTES - 8], 'p', 8);
  EXPECT_EQ(Call(rig, 1, SPU_LS_BYTES - 8, O_RDWR | O_CREAT), -1);
  // Flags beyond the access mode and creation bits are dropped: the file is
  // opened close-on-exec and not with O_DIRECTORY's refusal of a file.
  const std::string path = dir.file("f");
  rig.PutString(kPath, path);
  const int32_t fd = Call(rig, 1, kPath, O_RDWR | O_CREAT | O_DIRECTORY);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // A write that runs past the end of local store is cut there.
  std::memset(&apu->ls[SPU_LS_BYTES - 6], 'e', 6);
  EXPECT_EQ(Call(rig, 4, fd, SPU_LS_BYTES - 6, 100), 6);
  EXPECT_EQ(Call(rig, 52, fd, 0, SEEK_SET), 0);
  // So is a read, into the last bytes only.
  EXPECT_EQ(Call(rig, 3, fd, SPU_LS_BYTES - 2, 100), 2);
  EXPECT_EQ(Call(rig, 2, fd), 0);
  EXPECT_EQ(Slurp(path), "eeeeee");
  // A descriptor the service did not open is not closed, read or written.
  const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 3);
  EXPECT_EQ(Call(rig, 2, own), -1);
  EXPECT_EQ(Call(rig, 3, own, kData, 1), -1);
  EXPECT_EQ(::fcntl(own, F_GETFD) >= 0, true);
  ::close(own);
  EXPECT_EQ(Call(rig, 2, 2), -1);  // not the console either
}

TEST(SpuHostServices, CountsAndCheckpoints) {
  HostRig rig;
  APU_t* apu = rig.apu();
  apu->total_instruction_count = 0x100000007ull;
  apu->pipeline.performance_cycle_count = 0x200000009ull;
  struct Case {
    uint8_t model;
    uint32_t code;
    uint32_t expect;
  };
  const Case cases[] = {
      {SPU_MODEL_INSTRUCTION, 42, 7}, {SPU_MODEL_PIPELINE, 42, 7}, {SPU_MODEL_INSTRUCTION, 43, 7},
      {SPU_MODEL_FAST, 43, 7},        {SPU_MODEL_PIPELINE, 43, 9}, {6, 43, 0},
      {5, 43, 0xEEEEEEEEu},  // no count for another model: RT stays
  };
  const uint8_t model = apu->model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 100 + c.model);
    apu->model = c.model;
    SetWords(apu, 3, 0xEEEEEEEEu, 0, 0, 0);
    rig.Run(c.code);
    EXPECT_EQ(Word(apu, 3, 0), c.expect);
  }
  apu->model = model;
  const uint32_t checkpoints[][2] = {{96, 30}, {97, 31}, {98, 0}};
  for (const auto& c : checkpoints) {
    apu->pipeline.checkpoint = 77;
    rig.Run(c[0]);
    EXPECT_EQ(apu->pipeline.checkpoint, c[1]);
  }
}

TEST(SpuHostServices, ElapsedTimeFollowsTheHostClock) {
  HostRig rig;
  rig.Run(13);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  rig.Run(14);
  const std::string out = rig.Output();
  ASSERT_EQ(out.rfind("time = ", 0), 0u) << out;
  const double seconds = std::atof(out.c_str() + 7);
  EXPECT_NEAR(seconds, 1.0, 0.15);
}

// The codes from 80 on take $3, $4 and $5 in their last word.
void Fixed(APU_t* apu, uint32_t r3, uint32_t r4 = 0, uint32_t r5 = 0) {
  SetWords(apu, 3, 0, 0, 0, r3);
  SetWords(apu, 4, 0, 0, 0, r4);
  SetWords(apu, 5, 0, 0, 0, r5);
}
void ExpectR3(const APU_t* apu, uint32_t v) {
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Word(apu, 3, k), v) << "word " << k;
}

TEST(SpuHostServices, TagStacks) {
  TStack_PoolDelete();
  HostRig rig;
  APU_t* apu = rig.apu();
  rig.PutString(kPath, "phases");
  Fixed(apu, kPath);
  rig.Run(115);
  const uint32_t id = Word(apu, 3, 3);
  ExpectR3(apu, id);
  EXPECT_EQ(apu->host_value, id);
  EXPECT_STREQ(TStack_Name(id), "phases");

  rig.PutString(kData, "first");
  Fixed(apu, id, kData);
  rig.Run(116);
  ExpectR3(apu, 1);
  rig.PutString(kData, "sixlet");
  Fixed(apu, id, kData);
  rig.Run(116);
  Fixed(apu, id);
  rig.Run(123);
  ExpectR3(apu, 2);

  // The top, copied whole.
  Fixed(apu, id, 0x3000, 80);
  rig.Run(118);
  ExpectR3(apu, 1);
  EXPECT_EQ(rig.GetString(0x3000), "sixlet");
  // A pop with L = 4 stores three letters and a NUL, and no more.
  std::memset(&apu->ls[0x3100], 'x', 8);
  Fixed(apu, id, 0x3100, 4);
  apu->host_value = 0;
  rig.Run(117);
  ExpectR3(apu, 1);
  EXPECT_EQ(apu->host_value, id);
  EXPECT_EQ(rig.GetString(0x3100), "six");
  EXPECT_EQ(apu->ls[0x3104], 'x');
  EXPECT_EQ(TStack_Depth(id), 1u);
  // L = 0 copies nothing.
  std::memset(&apu->ls[0x3200], 'y', 8);
  Fixed(apu, id, 0x3200, 0);
  rig.Run(117);
  ExpectR3(apu, 1);
  EXPECT_EQ(apu->ls[0x3200], 'y');
  // Empty now.
  Fixed(apu, id, 0x3200, 8);
  rig.Run(117);
  ExpectR3(apu, 0);
  rig.Run(118);
  ExpectR3(apu, 0);
  Fixed(apu, 0xDEAD);
  rig.Run(122);
  ExpectR3(apu, id);
  Fixed(apu, id);
  rig.Run(119);
  ExpectR3(apu, 1);
  EXPECT_EQ(apu->host_value, 0xFFFFFFFFu);
  EXPECT_EQ(TStack_Name(id), nullptr);
  rig.Run(120);
  EXPECT_EQ(TStack_GetPool(), nullptr);
}

TEST(SpuHostServices, PipeUnitNamesAndRecords) {
  HostRig rig;
  APU_t* apu = rig.apu();
  struct Case {
    const char* unit;
    uint32_t expect;
  };
  const Case cases[] = {{"FX2", 1}, {"FPD", 1}, {"LNOP", 1}, {"fx2", 0}, {"FX", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    rig.PutString(kPath, c.unit);
    Fixed(apu, kPath);
    rig.Run(100);
    ExpectR3(apu, c.expect);
  }
  rig.PutString(kPath, "a note");
  Fixed(apu, kPath);
  rig.Run(114);
  ExpectR3(apu, 1);
}

TEST(SpuHostServices, TclEvaluationIsRefusedByDefault) {
  HostRig rig;
  APU_t* apu = rig.apu();
  pell_test::MessageCapture capture;
  rig.PutString(kPath, "set ::spu_touched 1");
  Fixed(apu, kPath);
  rig.Run(121);
  ExpectR3(apu, 0);
  bool named = false;
  for (const std::string& w : capture.warnings()) named = named || w.find("spu/host_tcl_eval") != std::string::npos;
  EXPECT_TRUE(named);
}

// The ends of the simulation, in a subprocess each.
TEST(SpuHostServicesDeathTest, EndsTheSimulator) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    uint32_t code;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {127, 1, "SYSCALL 127 \\.\\.\\. illegal system call\nhalted\n"},
      {124, 1, "SYSCALL 124 \\.\\.\\. illegal system call\nhalted\n"},
      {15, 1, "SYSCALL 15 \\.\\.\\. illegal system call\nhalted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EXIT(
        {
          HostRig rig;
          rig.apu()->out = stderr;
          rig.Run(c.code);
        },
        testing::ExitedWithCode(c.status), c.text);
  }
  // Code 0 comes only from a direct call: the instruction's RB is never 0
  // for a service.
  EXPECT_EXIT(
      {
        HostRig rig;
        rig.apu()->out = stderr;
        SPU_HostService(rig.apu(), 3, 4, 0);
      },
      testing::ExitedWithCode(0), "SYSCALL 0 \\.\\.\\.\n");
}

}  // namespace
