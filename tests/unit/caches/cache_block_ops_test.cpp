// The processor's block instructions and sync through its caches: nothing
// below the cache modes, a number of the operation sequence and the begin
// and end traces in them, and an instruction of the cycle-level core left
// to the core. The byte reads and writes of up to one line, with and
// without the reservation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_block_ops.h"
#include "common/caches/cache_hierarchy.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/caches/cache_test_rig.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;

// A multiple of 128 (0x900 lines of 0x80 bytes), so kBase starts a line and the offsets 120, 126
// and 128 in the tests fall just before, across and just after its end.
constexpr uint64_t kBase = 0x48000;

// The constructor body runs once the members are built, so mcm() can already reach through machine
// there.
struct Rig {
  Rig() { Cache_hierarchy_init_once(mcm()); }
  MCM* mcm() const { return machine.machine()->mcms[0]; }
  MemoryClient* client() const { return machine.cpu()->threads[0].memory_client; }
  // The name pointer may be null, and a std::string must not be built from a null pointer.
  std::string name() const { return client()->name ? client()->name : ""; }
  MachineRig machine{"cacheblock", {}};
  cache_test::JobRunner jobs;
};

// All three addresses are the same, so a test can compare real memory and traces with the address
// it asked for.
MemAccess Line(uint64_t address) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.ra = address;
  a.length = 128;
  a.wimg = MEM_WIMG_M;
  return a;
}

using BlockFn = int (*)(MemoryClient*, MemAccess*, uint64_t);
// The operations share one signature, so the tests can walk them through a function pointer;
// Cache_sync takes other arguments and is tested apart.
struct BlockCase {
  const char* name;
  BlockFn fn;
  const char* end;  // the word of the last trace
};
const BlockCase kBlockOps[] = {
    {"Cache_dcbst", Cache_dcbst, "Returning"}, {"Cache_dcbz", Cache_dcbz, "Returning"},
    {"Cache_dcbf", Cache_dcbf, "Finish"},      {"Cache_icbi", Cache_icbi, "Returning"},
    {"Cache_dcbt", Cache_dcbt, "Returning"},   {"Cache_dcbtst", Cache_dcbtst, "Returning"},
};

TEST(CacheBlockOps, BelowTheCacheModesNothingRunsAndNoSequenceNumberIsTaken) {
  Rig r;
  // Mode 6 is below the cache modes, while the other tests of this group run the same calls in
  // mode 10.
  r.machine.machine()->mode = 6;
  cache_test::PlainWrite(r.mcm(), kBase, 8, 0x1122334455667788ull);
  DebugFlagsOn on({DEBUG_CACHES});
  MessageCapture capture;
  r.jobs.Run(r.machine.machine()->sim, [&] {
    for (const BlockCase& c : kBlockOps) {
      SCOPED_TRACE(c.name);
      MemAccess a = Line(kBase);
      const int64_t before = Cache_next_sequence();
      EXPECT_EQ(c.fn(r.client(), &a, ~uint64_t{127}), 0);
      // Reading the counter takes a number itself. Two reads with nothing between them differ by
      // 1, so an operation that took a number would make this before + 2.
      EXPECT_EQ(Cache_next_sequence(), before + 1);
    }
    const int64_t before = Cache_next_sequence();
    EXPECT_EQ(Cache_sync(r.client()), 0);
    EXPECT_EQ(Cache_next_sequence(), before + 1);
  });
  // The CACHES flag is on, so an empty capture means that the operations returned before their
  // traces, not that tracing was off.
  EXPECT_TRUE(capture.debug_texts("CACHES").empty()) << capture.text();
  // The dcbz did not reach memory either.
  EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase, 8), 0x1122334455667788ull);
}

TEST(CacheBlockOps, InACacheModeEachTakesANumberAndTracesItsBeginAndEnd) {
  Rig r;
  r.machine.machine()->mode = 10;
  const std::string client = r.name();
  for (const BlockCase& c : kBlockOps) {
    SCOPED_TRACE(c.name);
    // The flag and the capture are new for each operation, so a trace left by an earlier one
    // cannot satisfy the checks below.
    DebugFlagsOn on({DEBUG_CACHES});
    MessageCapture capture;
    int64_t number = 0;
    r.jobs.Run(r.machine.machine()->sim, [&] {
      MemAccess a = Line(kBase);
      // This read uses up one number and the operation takes the next: if the read gives 41, the
      // traces must carry CRC#42.
      number = Cache_next_sequence() + 1;
      EXPECT_EQ(c.fn(r.client(), &a, ~uint64_t{127}), 0);
    });
    const std::string n = std::to_string(number);
    const std::string tail = std::string(c.name) + " for address: 0x0000000000048000. Client " + client + ".";
    EXPECT_TRUE(capture.contains("CRC#" + n + ": Begin " + tail)) << capture.text();
    EXPECT_TRUE(capture.contains("CRC#" + n + ": " + c.end + " " + tail)) << capture.text();
  }
}

TEST(CacheBlockOps, TheSyncOfTheSemanticsTracesThroughTheThreadsHandle) {
  Rig r;
  r.machine.machine()->mode = 10;
  DebugFlagsOn on({DEBUG_CACHES});
  MessageCapture capture;
  int64_t number = 0;
  r.jobs.Run(r.machine.machine()->sim, [&] {
    number = Cache_next_sequence() + 1;
    // The hook gets the thread's cache handle and not the client, yet the traces must still name
    // the client. No instruction record is passed, so the sync runs in full.
    Processor_Hooks.caches.sync(r.client()->caches, nullptr);
  });
  const std::string prefix = "CRC#" + std::to_string(number) + ": Cache_sync ";
  const std::vector<std::string> lines = capture.debug_texts("CACHES");
  // Exactly a begin and an end; the assertion also keeps the two index accesses below within the
  // vector.
  ASSERT_EQ(lines.size(), 2u) << capture.text();
  EXPECT_EQ(lines[0], prefix + "Begin Client " + r.name() + ".");
  EXPECT_EQ(lines[1], prefix + "Returning Client " + r.name() + ".");
}

TEST(CacheBlockOps, ASyncOfTheCycleLevelCoreGivesSixAtOnce) {
  Rig r;
  r.machine.machine()->mode = 10;
  IOPDesc record{};
  // A record marked probe_only and tied to a thread turns the sync away: it gives 6 before its
  // first trace, though the mode and the debug flag are those under which the sync above traces
  // twice.
  record.probe_only = 1;
  record.thread = &r.machine.cpu()->threads[0];
  DebugFlagsOn on({DEBUG_CACHES});
  MessageCapture capture;
  int status = -1;
  r.jobs.Run(r.machine.machine()->sim, [&] { status = Cache_sync(r.client(), &record); });
  EXPECT_EQ(status, 6);
  EXPECT_TRUE(capture.debug_texts("CACHES").empty()) << capture.text();
}

// Looks for the text anywhere in a message, so a prefix or suffix around it does not matter.
bool HasText(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

MemAccess Bytes(uint64_t address, int length, uint32_t wimg = MEM_WIMG_M) {
  MemAccess a = Line(address);
  a.length = static_cast<int16_t>(length);
  a.wimg = wimg;
  return a;
}

TEST(CacheByteAccess, RefusedWritesAndReadsLeaveMemoryAndTheCachesAlone) {
  // The first case is refused for its place and not its length: bytes 126 to 129 would cross the
  // line end at 128. The second is one byte longer than a line, even though it starts on one.
  struct Case {
    const char* what;
    uint64_t address;
    int length;
    uint32_t wimg;
    const char* fatal;  // or none
  } cases[] = {
      {"4 bytes at 126 of a 128-byte line", kBase + 126, 4, MEM_WIMG_M, nullptr},
      {"more than a line", kBase, 129, MEM_WIMG_M, nullptr},
      {"no bytes", kBase, 0, MEM_WIMG_M, nullptr},
      {"cache-inhibited", kBase, 8, MEM_WIMG_I | MEM_WIMG_G, "Cache called to write conditional to a non-cacheable address."},
  };
  for (const Case& c : cases) {
    for (bool write : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (write ? " write" : " read"));
      // A machine for each case and direction, so that no line or memory content is left over from
      // the one before.
      Rig r;
      r.machine.machine()->mode = 10;
      // The two words lie on either side of the line end, at 120 to 127 and 128 to 135, so a write
      // that crossed it would show in one or both.
      cache_test::PlainWrite(r.mcm(), kBase + 120, 8, 0x0102030405060708ull);
      cache_test::PlainWrite(r.mcm(), kBase + 128, 8, 0x1112131415161718ull);
      uint8_t bytes[256];
      // The fill serves both directions: it is the data that a refused write must not store, and
      // the mark that a refused read must not overwrite.
      std::memset(bytes, 0xEE, sizeof bytes);
      MessageCapture messages;
      int status = 0;
      r.jobs.Run(r.machine.machine()->sim, [&] {
        MemAccess a = Bytes(c.address, c.length, c.wimg);
        status = write ? PA_Write_Memory_Cached(r.client(), &a, bytes, 0, 0) : PA_Read_Memory_Bytes(r.client(), &a, bytes, 0);
      });
      EXPECT_EQ(status, 1);
      // Only the cache-inhibited case must report a fatal error, and reads and writes word it
      // differently.
      if (c.fatal) {
        EXPECT_TRUE(HasText(messages.fatals(), write ? c.fatal : "Cache called to reserve non-cacheable address."));
      }
      EXPECT_EQ(bytes[0], 0xEE);
      EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase + 120, 8), 0x0102030405060708ull);
      EXPECT_EQ(cache_test::PlainRead(r.mcm(), kBase + 128, 8), 0x1112131415161718ull);
      // The refusal comes before the L2 takes in the line, so there is no entry for it afterwards.
      EXPECT_EQ(cache_test::LineState(r.client()->caches->l2, kBase), static_cast<uint32_t>(cs_State_Invalid));
    }
  }
}

TEST(CacheByteAccess, ALineWrittenAndReadBackThroughTheCachesWithItsReservation) {
  Rig r;
  r.machine.machine()->mode = 10;
  uint8_t line[128], back[128] = {};
  // Byte i holds 0x80 + i, so the last byte, 127, is 0xFF and each offset can be told from its
  // value.
  for (int i = 0; i < 128; i++) line[i] = static_cast<uint8_t>(0x80 + i);
  int wrote = -1, reserved = -1, kept = -1, lost = -1;
  r.jobs.Run(r.machine.machine()->sim, [&] {
    MemAccess a = Bytes(kBase, 128);
    wrote = PA_Write_Memory_Cached(r.client(), &a, line, 0, 0);
    // The last argument asks for the reservation that the conditional write below depends on.
    reserved = PA_Read_Memory_Bytes(r.client(), &a, back, 1);
    line[0] = 0x11;
    kept = PA_Write_Memory_Cached(r.client(), &a, line, 1, 0);
    // The reservation went with the conditional write that used it.
    line[0] = 0x22;
    // Conditional again, but without a new reserving read, so it must give 4 and store nothing.
    lost = PA_Write_Memory_Cached(r.client(), &a, line, 1, 0);
  });
  EXPECT_EQ(wrote, 0);
  EXPECT_EQ(reserved, 0);
  EXPECT_EQ(back[0], 0x80);
  EXPECT_EQ(back[127], 0xFF);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(lost, 4);
  // The line lives in the L2, modified, with the kept write's bytes.
  EXPECT_EQ(cache_test::LineState(r.client()->caches->l2, kBase), static_cast<uint32_t>(cs_State_M));
  uint8_t newest[8] = {};
  r.jobs.Run(r.machine.machine()->sim, [&] {
    MemAccess a = Bytes(kBase, 8);
    EXPECT_EQ(PA_Read_Memory_Bytes(r.client(), &a, newest, 0), 0);
  });
  // 0x11 is from the write that kept the reservation, where 0x22 would show that the lost one was
  // stored after all. Byte 1 still has its first value, 0x80 + 1.
  EXPECT_EQ(newest[0], 0x11);
  EXPECT_EQ(newest[1], 0x81);
  // Outside a job the bytes come from the newest copy; a reserving read is refused.
  MemAccess a = Bytes(kBase + 120, 8);
  uint8_t untimed[8] = {};
  EXPECT_EQ(PA_Read_Memory_Bytes(r.client(), &a, untimed, 0), 0);
  // Offset 120 + 7 is the last byte of the line, 0x80 + 127.
  EXPECT_EQ(untimed[7], 0xFF);
  EXPECT_EQ(PA_Read_Memory_Bytes(r.client(), &a, untimed, 1), 1);
}

}  // namespace
