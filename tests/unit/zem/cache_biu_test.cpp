// The atomic cache's bottoms over the SPE's bus interface unit: what each
// one sends and what the send moves in the functional modes, the lines in
// E that send nothing, and the sends that cannot go.
#include "zem/cache/cache_biu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/caches/cache_events.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_store.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/chip/vorn_chip.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MessageCapture;

// A multiple of 128, so it is the first byte of a line.
constexpr uint64_t kLine = 0x48000;

class BiuRig {
 public:
  // Gives each doubleword of the line its own offset in the low bits, so the last one reads
  // 0xA000000000000078 and misplaced data would show. rig_ is declared before io_ because io_ is
  // built from its machine.
  BiuRig() : rig_("biu", {}), io_(rig_.machine()->mcms[0]) {
    for (uint32_t off = 0; off < 128; off += 8) Poke(kLine + off, 0xA000000000000000ull | off);
  }
  GenericMachine* machine() const { return rig_.machine(); }
  CacheImp_s* cache() const { return rig_.machine()->mcms[0]->chip->spes[0].mfc->atomic_cache; }
  uint64_t Peek(uint64_t address) {
    uint64_t v = 0;
    EXPECT_EQ(io_.read(address, 8, &v), 1);
    return v;
  }
  void Poke(uint64_t address, uint64_t value) { EXPECT_EQ(io_.write(address, 8, value), 1); }

 private:
  pell_test::MachineRig rig_;
  zem_test::ChipAccess io_;
};

std::vector<uint8_t> LineOf(uint8_t byte) { return std::vector<uint8_t>(128, byte); }

// Each line-out bottom in a functional mode: what reaches memory.
TEST(CacheBiu, LineOutBottomsMoveDataOnlyForTheirWriteCommands) {
  // Each row pairs a bottom and a line state with its visible effects: whether the buffer reaches
  // memory and whether the bus stall event starts. An E line with neither effect shows that
  // nothing was sent.
  struct Case {
    const char* what;
    int slot;
    uint32_t state;
    bool keep;
    bool written;  // memory gets the buffer
    bool stalls;   // the bottom counts a BUS_STALL
  } cases[] = {
      {"push of a dirty line (WR_KILL)", SLOT_CO_Push_Line_bottom, cs_State_M, false, true, true},
      {"push of a dirty line kept (WR_CLEAN)", SLOT_CO_Push_Line_bottom, cs_State_T, true, true, true},
      {"push of a clean line (CLEAN)", SLOT_CO_Push_Line_bottom, cs_State_S, false, false, true},
      {"castout (CASTOUT)", SLOT_CO_Castout_Line_bottom, cs_State_M, false, true, true},
      {"store of a dirty line (WR_CLEAN)", SLOT_CO_Store_Line_bottom, cs_State_Mu, false, true, true},
      {"store of a shared line (CLEAN)", SLOT_CO_Store_Line_bottom, cs_State_S, false, false, true},
      {"store of a line in E: nothing", SLOT_CO_Store_Line_bottom, cs_State_E, false, false, false},
      {"flush of a dirty line (WR_KILL)", SLOT_CO_Flush_Line_bottom, cs_State_M, false, true, true},
      {"flush of a shared line (FLUSH)", SLOT_CO_Flush_Line_bottom, cs_State_S, false, false, true},
      {"flush of a line in E: nothing", SLOT_CO_Flush_Line_bottom, cs_State_E, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiuRig r;
    ASSERT_NE(r.cache(), nullptr);
    // The table holds for the modes in which the send itself moves the data; the last test sets
    // mode 10 and is refused.
    ASSERT_LT(r.machine()->mode, 7);
    std::vector<uint8_t> buffer = LineOf(0x5C);
    CacheOpArgs args{};
    args.line_address = kLine + 0x10;  // any address of the line
    args.buffer = buffer.data();
    args.value = c.state;
    // On entry this holds the state the line will keep. For a dirty push it makes the difference
    // between WR_CLEAN, when the line stays, and WR_KILL, when it becomes invalid.
    uint32_t kept = c.keep ? c.state : cs_State_Invalid;
    args.state_out = &kept;
    std::string trace;
    {
      // The statistics flag makes event starts appear in the captured text. The block ends both
      // the flag and the capture before the checks, so the text is copied out first.
      DebugFlagsOn on({DEBUG_STATISTICS});
      MessageCapture capture;
      EXPECT_EQ(Cache_dispatch(r.cache(), c.slot, &args), 0);
      trace = capture.text();
    }
    // The trailing space ends the number, so event 12 would not match a start of event 123.
    const std::string stall =
        "start event " + std::to_string(r.cache()->service_events[CACHE_EV_BUS_STALL]) + " ";
    EXPECT_EQ(trace.find(stall) != std::string::npos, c.stalls) << trace;
    // The first and last doublewords stand for the line. They also show that the address, given
    // 0x10 into the line, was taken back to its start. Equal bytes make the value independent of
    // byte order.
    EXPECT_EQ(r.Peek(kLine), c.written ? 0x5C5C5C5C5C5C5C5Cull : 0xA000000000000000ull);
    EXPECT_EQ(r.Peek(kLine + 120), c.written ? 0x5C5C5C5C5C5C5C5Cull : 0xA000000000000078ull);
  }
}

TEST(CacheBiu, ReadAndClaimFillTheBufferFromMemory) {
  struct Case {
    const char* what;
    int slot;
    uint32_t reserve;
  } cases[] = {
      {"READ", SLOT_CO_Get_Line_Read_bottom, 0},
      {"READA", SLOT_CO_Get_Line_Read_bottom, 1},
      {"RWITM", SLOT_CO_Get_Line_Write_bottom, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiuRig r;
    ASSERT_NE(r.cache(), nullptr);
    std::vector<uint8_t> buffer = LineOf(0);
    uint32_t state = 0;
    CacheOpArgs args{};
    // Asks from the middle of the line, yet the buffer must begin with the line's first
    // doubleword, since the whole line is transferred.
    args.line_address = kLine + 0x40;
    args.buffer = buffer.data();
    args.state_out = &state;
    args.reserve = c.reserve;
    EXPECT_EQ(Cache_dispatch(r.cache(), c.slot, &args), 0);
    EXPECT_EQ(guest::ld64(buffer.data()), 0xA000000000000000ull);
    EXPECT_EQ(guest::ld64(buffer.data() + 0x78), 0xA000000000000078ull);
    // A claim for writing must end in M. A read may end in E or S, so either is accepted.
    if (c.slot == SLOT_CO_Get_Line_Write_bottom)
      EXPECT_EQ(state, static_cast<uint32_t>(cs_State_M));
    else
      EXPECT_TRUE(state == cs_State_E || state == cs_State_S) << state;
  }
}

TEST(CacheBiu, ALineOutsideMemoryMovesNothing) {
  BiuRig r;
  ASSERT_NE(r.cache(), nullptr);
  // 0x1000 bytes beyond the first address after region 0. The expected message names the line's
  // start, hence the mask that clears the low seven bits.
  const uint64_t outside = r.machine()->regions[0].end + 1 + 0x1000;
  std::vector<uint8_t> buffer = LineOf(0x77);
  uint32_t state = 0;
  CacheOpArgs args{};
  args.line_address = outside;
  args.buffer = buffer.data();
  args.state_out = &state;
  MessageCapture capture;
  Cache_dispatch(r.cache(), SLOT_CO_Get_Line_Read_bottom, &args);
  char text[80];
  std::snprintf(text, sizeof text, "MEM_PA_TO_SIM_MEMORY: unresolved addr 0x%016llX",
                static_cast<unsigned long long>(outside & ~uint64_t{127}));
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, text)) << capture.text();
  // The fill value must survive: a failed read leaves the caller's buffer alone.
  EXPECT_EQ(buffer, LineOf(0x77));
}

TEST(CacheBiu, SyncAndTheSendsThatCannotGo) {
  BiuRig r;
  ASSERT_NE(r.cache(), nullptr);
  CacheOpArgs args{};
  EXPECT_EQ(Cache_dispatch(r.cache(), SLOT_CO_Sync_bottom, &args), 0);
  // In a cache mode a send outside a job is refused, and the bottom fails.
  const int32_t mode = r.machine()->mode;
  // The mode is changed only around the dispatch and put back before Peek, so memory is read in
  // the rig's own mode.
  r.machine()->mode = 10;
  std::vector<uint8_t> buffer = LineOf(0x33);
  CacheOpArgs out{};
  out.line_address = kLine;
  out.buffer = buffer.data();
  // A dirty line, which the same flush writes to memory in a functional mode. The old pattern
  // found afterwards therefore shows that the refusal came before any data moved.
  out.value = cs_State_M;
  MessageCapture capture;
  EXPECT_NE(Cache_dispatch(r.cache(), SLOT_CO_Flush_Line_bottom, &out), 0);
  r.machine()->mode = mode;
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "CO_send_trans_biu: not inside a job.")) << capture.text();
  EXPECT_EQ(r.Peek(kLine), 0xA000000000000000ull);
}

}  // namespace
