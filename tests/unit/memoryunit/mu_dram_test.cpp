// DRAM timing of injected test requests, judged by a small model of the
// bank, rank and channel rules written here from the configured timing
// words: every request's "took %lld cycles (%lld, %lld)" line must be the
// model's. The queue rules are checked by the order of the printed starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "cyclesim/memory/mu_cmds.h"
#include "cyclesim/memory/mu_dram.h"
#include "cyclesim/memory/mu_model.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

// One injected request. The fixture gives it to DRAM_inject and the model gives it to Run, so both
// are judged on the same input. A bypass read skips the bank rules in the model and is charged
// wq2ob_cycles.
struct Request {
  int bank;
  uint64_t row;
  bool read;
  uint64_t delay;       // ticks
  bool writeq = false;  // a write in the write queue (else the read queue)
  bool bypass = false;  // a read answered from the queued write it overlaps
};

// The model: one rank of `banks` banks behind one port, requests served in
// order, the sequencer looking again every tick.
class TimingModel {
 public:
  explicit TimingModel(const MuConfig* c) : c_(c) {
    const uint64_t* w = c->dram.timing;
    tRC = w[DRAM_tRC], tRRD = w[DRAM_tRRD], tRCD = w[DRAM_tRCD], tCCD = w[DRAM_tCCD], tAL = w[DRAM_tAL];
    tWR = w[DRAM_tWR], tWTR = w[DRAM_tWTR], tRAS = w[DRAM_tRAS], tRP = w[DRAM_tRP], tRFC = w[DRAM_tRFC];
    tREFI = w[DRAM_tREFI], tFAW = w[DRAM_tFAW], tRL = w[DRAM_tRL], tWL = w[DRAM_tWL], gap = w[DRAM_RD_WR_GAP];
    tRTP_RP = w[DRAM_tRTP_RP];
    // The turnarounds with one block's transfer.
    const uint64_t block = c->burst_time * ((128 + c->burst_bytes - 1) / c->burst_bytes);
    // A block takes whole bursts: with burst_bytes of 64 it is (128 + 63) / 64 = 2 of them, so
    // block is twice burst_time. The three spans below are counted from a column command, not from
    // the end of its data.
    rd_to_pre = w[DRAM_tRTP] + tAL - 2 + block;
    rd_to_wr = 2 + block;
    wr_to_rd = tWTR + w[DRAM_tCL] - 1 + block;
    const uint64_t first = tRCD + w[DRAM_tCL] + tRC;
    // Banks start closed (open_until 0), but their last activate, column and busy times are set to
    // first, not 0. The first request therefore waits as if it followed an earlier access: on bank
    // 0 it cannot activate before first + tRC.
    banks_.assign(c->banks_per_rank, Bank{~0ull, 0, first, first, first, kRead});
    rank_last_act = rank_col = port_free = first;
    next_refresh = tREFI;
  }

  // The line each request prints, in order.
  std::vector<std::string> Run(const std::vector<Request>& requests) {
    std::vector<std::string> lines;
    uint64_t now = 0;
    // Each pass waits for Ready, fixes the command time S, lets Access move the bank state and
    // derives the finish F from the data time. now carries over, so a request's search does not
    // begin before the previous command went out.
    for (const Request& r : requests) {
      now = std::max(now, c_->reorderq_delay + r.delay);
      const int k = r.read ? 0 : 1;
      uint64_t C = 0;
      int state = 0;
      // Ready is asked about a time one frame ahead, when the command would go out. The spin limit
      // returns the lines made so far, so a request that cannot start shows as a shorter list and
      // not as a hang.
      for (int spins = 0; !Ready(r, k, now + frame(), &C, &state); ++spins) {
        if (spins > 1000000) return lines;
        ++now;
      }
      uint64_t T = now;
      // State 2 means another row must be closed first, and that precharge takes a frame of its
      // own. With now 100 and a frame of 4, a read hit goes out at 104 and a read conflict at 108.
      if (state == 2) T += frame();
      uint64_t cmd = T + frame();
      if (k == 1) {
        // A write holds the write-data bus (the read-data bus when the
        // channel has no write width) for its transfer: a read's in the
        // read queue, a write's in the write queue.
        uint64_t& wr = WriteBus();
        // The transfer starts at T or when the bus is free, whichever is later, and the command
        // waits for its end. With the bus free at 110, T 100 and 8 transfer cycles, the command
        // cannot leave before 118.
        wr = std::max(wr, T) + (r.writeq ? c_->pin_wr_cycles : c_->pin_rd_cycles);
        cmd = std::max(cmd, wr);
      }
      const uint64_t S = cmd;
      // A bypass or a fixed delay does not call Access, so the bank, rank and port clocks stay as
      // they were for the requests that follow.
      const uint64_t E = r.bypass ? S + c_->wq2ob_cycles : c_->fix_delay ? S + c_->fix_delay : Access(r, k, S);
      uint64_t A = E;
      if (k == 0) {
        A = std::max(E + c_->dram2chip_cycles, rd_free);
        rd_free = A + c_->pin_rd_cycles;
      }
      const uint64_t F = k == 0 ? A : E + c_->wb_release_delay;
      char line[160];
      std::snprintf(line, sizeof line, "PA=0x%016" PRIX64 "-%c(%" PRIu64 "), took %" PRIu64 " cycles (%" PRIu64
                    ", %" PRIu64 ")\n", Address(r), r.read ? 'R' : 'W', r.delay, F - S, S, F);
      lines.push_back(line);
      now = cmd;
      // Refresh comes after the request, so one that is due delays later requests and not this
      // one. The condition also keeps the unsigned subtraction in Refresh from wrapping.
      if (next_refresh < now) Refresh(now);
    }
    return lines;
  }

  uint64_t Address(const Request& r) const {
    return (r.row << c_->row_shift) | (uint64_t(r.bank) << c_->bank_shift);
  }

 private:
  static constexpr int kRead = 0, kWrite = 1, kRefresh = 4;
  struct Bank {
    uint64_t row, open_until, busy, last_act, last_col;
    int last;
  };
  uint64_t frame() const { return c_->min_wr_data_frame; }
  uint64_t& WriteBus() { return c_->channel_wr_width ? wr_free : rd_free; }

  // Tells whether r can start at t0 and leaves the model unchanged, so Run may ask again each
  // tick. On success *state names the path: 0 for a row hit or a bypass, 1 for a closed bank, 2
  // for a precharge first.
  bool Ready(const Request& r, int k, uint64_t t0, uint64_t* C, int* state) {
    if (r.bypass) {
      *state = 0;
      return true;
    }
    Bank& b = banks_[r.bank];
    if (port_col > t0) return false;
    // The earliest column command whose data does not meet data still moving in the bank or on the
    // port. A busy end of 50 and tRL of 5 give 45 for a read and 46 for a write. It is signed so
    // that a busy end below tRL goes negative instead of wrapping.
    const int64_t m = int64_t(std::max(b.busy, port_free)) - int64_t(tRL) + (k ? 1 : 0);
    const bool same_bank = rank_last_bank == r.bank;
    uint64_t a = 0;
    if (b.open_until > t0 && b.row == r.row) {
      if (b.last == k && b.last_col + tCCD > t0) return false;
      if (b.last == kWrite && k == kRead && b.busy + tWTR > t0) return false;
      if (b.last == kRead && k == kWrite && t0 + tWL < b.busy + gap) return false;
      if (!same_bank) {
        if (rank_last == k && rank_col + tCCD > t0) return false;
        if (rank_last == kWrite && k == kRead && rank_col + wr_to_rd > t0) return false;
        if (rank_last == kRead && k == kWrite && rank_col + rd_to_wr > t0) return false;
      }
      if (m > int64_t(t0)) return false;
      *C = t0;
      *state = 0;
    } else {
      // Another row is open: its precharge must respect tRAS, and tWR after write data or
      // rd_to_pre after a read's column. The new activate falls tRP later, so tRC and tRRD are
      // checked against a and not t0.
      if (b.open_until > t0) {
        if (b.last_act + tRAS > t0) return false;
        if (b.last != kRead ? b.busy + tWR > t0 : b.last_col + rd_to_pre > t0) return false;
        a = t0 + tRP;
        if (b.last == kRead && a < b.busy) return false;
        if (b.last_act + tRC > a) return false;
        if (same_bank ? b.last_act + tRC > a : rank_last_act + tRRD > a) return false;
        *state = 2;
      } else {
        a = t0;
        // The row is closed already, so no precharge is sent, but its time is still owed: after a
        // write, tWR and tRP from the end of the data; otherwise tAL and tRTP_RP from the last
        // column.
        if (b.last == kWrite ? b.busy + tWR + tRP > t0 : b.last_col + tAL + tRTP_RP > t0) return false;
        if (same_bank && b.last_act + tRC > t0) return false;
        if (!same_bank) {
          if (rank_last == kWrite && k == kRead && a + tRCD < rank_col + wr_to_rd) return false;
          if (rank_last == kRead && k == kWrite && a + tRCD < rank_col + rd_to_wr) return false;
          if (rank_last_act + tRRD > t0) return false;
        }
        *state = 1;
      }
      *C = a + tRCD;
      if (m > int64_t(*C)) return false;
      // faw_[faw_next] is the oldest of the last four activates, the slot the next one overwrites.
      // After activates at 10, 20, 30 and 40, a tFAW of 60 holds the fifth until 70.
      if (faw_[faw_next] + tFAW > a) return false;
    }
    if (k == kRead) return *C + tRL >= rd_free;
    return *C + tWL >= WriteBus();
  }

  // Carries out the access at S and moves the bank, rank and port clocks. The row is looked at
  // again because S can be later than the time Ready was asked about. A read returns the time of
  // its first data, a write the end of its transfer.
  uint64_t Access(const Request& r, int k, uint64_t S) {
    Bank& b = banks_[r.bank];
    uint64_t C = 0;
    bool hit = false;
    auto activate = [&](uint64_t a) {
      b.last_act = rank_last_act = a;
      faw_[faw_next] = a;
      faw_next = (faw_next + 1) % 4;
      C = a + tRCD;
    };
    if (S < b.open_until && b.row == r.row) {
      C = S;
      hit = true;
    } else if (S < b.open_until) {
      activate(S + tRP);
    } else {
      activate(S);
    }
    (void)hit;
    const uint64_t X = c_->burst_time * ((128 + c_->burst_bytes - 1) / c_->burst_bytes);
    b.busy = C + (k == kRead ? tRL : tWL) + X;
    const uint64_t result = k == kRead ? C + tRL : b.busy;
    const bool keep = c_->row_policy == MU_ROW_OPEN;
    b.row = keep ? r.row : b.row;
    // Under the open policy each transfer starts the row's life anew, so repeated hits keep it
    // open. Under other policies open_until is 0 and the next access to the bank has to activate.
    b.open_until = keep ? b.busy + c_->dram.row_lifetime : 0;
    rank_last_bank = r.bank;
    port_col = C;
    port_free = b.busy;
    b.last_col = rank_col = C;
    b.last = rank_last = k;
    return result;
  }

  // Whole intervals already missed close one bank each, then one refresh is done in full. With
  // next_refresh and tREFI 2080, now 9330 and refresh_index 0, n is 7250 / 2080 = 3: banks 0 to 2
  // are closed, bank 3 is refreshed and the next refresh is due at 10400, later than now.
  void Refresh(uint64_t now) {
    const uint64_t K = banks_.size();
    const uint64_t n = (now - next_refresh) / tREFI;
    for (uint64_t i = 0; i < std::min(n, K); ++i) banks_[(refresh_index + i) % K].open_until = 0;
    refresh_index = (refresh_index + n) % K;
    next_refresh += n * tREFI;
    uint64_t M = 0;
    for (Bank& b : banks_) {
      b.busy = std::max(b.busy, next_refresh);
      if (b.open_until > now) {
        b.last = kRefresh;
        b.open_until = 0;
        b.busy += tRP;
      }
      M = std::max(M, b.busy);
    }
    banks_[refresh_index].last = kRefresh;
    banks_[refresh_index].busy = std::max(banks_[refresh_index].busy, M + tRFC);
    // kRefresh equals neither kRead nor kWrite, so the rank's tCCD and turnaround tests do not
    // apply until the next access.
    rank_last = kRefresh;
    next_refresh += tREFI;
    refresh_index = (refresh_index + 1) % K;
  }

  const MuConfig* c_;
  uint64_t tRC, tRRD, tRCD, tCCD, tAL, tWR, tWTR, tRAS, tRP, tRFC, tREFI, tFAW, tRL, tWL, gap, tRTP_RP;
  uint64_t rd_to_pre, rd_to_wr, wr_to_rd;
  std::vector<Bank> banks_;
  uint64_t faw_[4] = {0, 0, 0, 0};
  int faw_next = 0;
  int rank_last_bank = 0;
  int rank_last = kRead;
  uint64_t rank_last_act = 0, rank_col = 0;
  uint64_t port_col = 0, port_free = 0;
  uint64_t rd_free = 0;
  uint64_t wr_free = 0;
  uint64_t next_refresh = 0, refresh_index = 0;
};

class MuDramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The inject switch is global and Inject and Put change it, so it is set back for the next
    // test. Tests that quit their machine set machine_ to null, which prevents a second quit here.
    DRAM_Inject_OneFifo = 1;
    if (machine_) Machine_Quit(machine_);
  }
  GenericMachine* Make(pell_test::Keys keys) {
    const pell_test::Keys base = {
        {"dram/type", "DDR2"},          {"mu/channels_per_mc", "1"},    {"mu/ports_per_array", "1"},
        {"mu/ranks_per_port", "1"},     {"mu/banks_per_rank", "4"},     {"mu/rank_width", "16"},
        {"mu/min_burst_length", "4"},   {"mu/data_bus_rate", "2"},      {"mu/channel_min_access", "128"},
        {"mu/channel_rd_width", "128"}, {"mu/pin_rd_cycles", "1"},     {"mu/rq_idle_pin_cycles", "1"},
        {"mu/reorder_policy", "fifo"},  {"mu/row_policy", "open"},      {"mu/reorderq_delay", "2"},
        {"mu/hub_rd_buffers", "0"},     {"mu/hub_wr_buffers", "0"},     {"mu/mc_readq_size", "16"},
        {"dram/tFAW", "0"},
        // One tick per cycle of every clock: the model counts in cycles.
        {"mu/frequency", "1/1"},        {"mu/pin_frequency", "1/1"},   {"bus/frequency", "1/1"},
        {"dram/frequency", "1/1"}};
    // The shared settings go first, so that a case's own value for the same key follows them. The
    // tFAW case relies on its 60 counting over the 0 above.
    keys.insert(keys.begin(), base.begin(), base.end());
    machine_ = sim_.machine("m", keys);
    return machine_;
  }
  // Injects the requests at time 0 and runs until every one is done.
  std::vector<std::string> Inject(const std::vector<Request>& requests, const std::vector<int>& order,
                                  const TimingModel& model) {
    MuModel* mu = &MU_Models.models[0];
    for (size_t i = 0; i < requests.size(); ++i) {
      // order gives the injection order, while requests stays in served order for the model. The
      // bypass case uses {1, 0}: the write goes in first, so the read finds it queued.
      const Request& r = requests[order.empty() ? i : order[i]];
      DRAM_Inject_OneFifo = r.read || !r.writeq;
      EXPECT_EQ(DRAM_inject(mu, model.Address(r), 128, r.read, r.delay), nullptr);
    }
    pell_test::MessageCapture capture;
    // A watchdog ends a run whose requests never finish.
    static volatile uint32_t stop;
    stop = 0;
    job_new(machine_->sim, "watchdog", nullptr, [](void*) {
      current_delay_ticks(1000000);
      stop = 1;
    }, nullptr);
    tsim_run(machine_->sim, &stop);
    std::vector<std::string> lines;
    const std::string text = capture.plain();
    text_ = text;
    for (size_t at = text.find("PA="); at != std::string::npos; at = text.find("PA=", at + 1))
      lines.push_back(text.substr(at, text.find('\n', at) - at + 1));
    return lines;
  }

  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
  std::string text_;  // everything the last run printed
};

TEST_F(MuDramTest, InjectedSequencesTakeTheBankRulesTimes) {
  struct Case {
    const char* what;
    pell_test::Keys keys;
    std::vector<Request> requests;  // in the order they are served
    std::vector<int> injected = {};  // their order of injection, when another
  };
  const std::vector<Case> cases = {
      {"closed row, then a row hit", {}, {{0, 1, true, 0}, {0, 1, true, 0}}},
      {"row conflict: tRAS, read-to-precharge, tRP, tRCD", {}, {{0, 1, true, 0}, {0, 2, true, 0}}},
      {"another bank: tRRD", {}, {{0, 1, true, 0}, {1, 1, true, 0}, {2, 1, true, 0}}},
      {"a fifth activate inside tFAW", {{"dram/tFAW", "60"}},
       {{0, 1, true, 0}, {1, 1, true, 0}, {2, 1, true, 0}, {3, 1, true, 0}, {0, 2, true, 0}}},
      {"a read after a write on the rank", {}, {{0, 1, false, 0}, {1, 1, true, 0}}},
      {"a read after a write to its row", {}, {{0, 1, false, 0}, {0, 1, true, 0}}},
      {"a row that expires one lifetime after its transfer", {{"dram/row_longevity", "50"}},
       {{0, 1, true, 0}, {0, 1, true, 40}, {0, 1, true, 200}}},
      {"close policy precharges every row", {{"mu/row_policy", "close"}}, {{0, 1, true, 0}, {0, 1, true, 0}}},
      {"a refresh overdue by three tREFI", {},
       {{0, 1, true, 0}, {1, 1, true, 0}, {3, 1, true, 0}, {0, 1, true, 4 * 2080 + 1000}, {0, 1, true, 0},
        {3, 1, true, 0}}},
      {"fix_delay exact", {{"dram/fix_delay", "40"}}, {{0, 1, true, 0}, {1, 2, true, 5}, {0, 1, false, 0}}},
      {"fix_delay with a write bus of its own", {{"dram/fix_delay", "40"}, {"mu/channel_wr_width", "64"}},
       {{0, 1, true, 0}, {0, 1, false, 0}}},
      {"raw_bypass answers wq2ob_cycles after the DRAM",
       {{"mu/raw_bypass", "on"}, {"mu/wq2ob_cycles", "3"}, {"mu/pin_wr_cycles", "32"}},
       {{0, 1, true, 0, false, true}, {0, 1, false, 0, true, false}},
       {1, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_NE(Make(t.keys), nullptr);
    TimingModel model(MU_Models.models[0].config);
    const std::vector<std::string> got = Inject(t.requests, t.injected, model);
    // This must come before Machine_Quit, because the model reads the configuration through a
    // pointer into the machine. Comparing whole vectors also catches a request that printed no
    // line.
    const std::vector<std::string> want = model.Run(t.requests);
    EXPECT_EQ(got, want);
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

}  // namespace

TEST_F(MuDramTest, TraceLinesFollowTheRoadToTheDram) {
  ASSERT_NE(Make({}), nullptr);
  TimingModel model(MU_Models.models[0].config);
  DebugFlag_Level[DEBUG_MU] = 1;
  EXPECT_EQ(Inject({{2, 3, true, 0}}, {}, model).size(), 1u);
  DebugFlag_Level[DEBUG_MU] = 0;
  const std::string& text = text_;
  size_t at = 0;
  for (const char* label : {" SEQUENCER  0x0000000000", " CMD-OUT    0x", " DIMM-IN    0x", " DIMM-OUT   0x", "PA="}) {
    // Each search starts where the previous label was found, so the labels must appear in this
    // order and not just somewhere in the text.
    const size_t next = text.find(label, at);
    ASSERT_NE(next, std::string::npos) << label << "\n" << text;
    at = next;
  }
  // Controller, channel, rank and bank, then the request's address, length
  // and kind.
  EXPECT_NE(text.find("MU:0-0-0-02: <0x"), std::string::npos) << text;
  EXPECT_NE(text.find("/128 Read\n"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// The queue rules, on requests injected into a set that is not running.

class MuQueueTest : public MuDramTest {
 protected:
  MuModel* mu() { return &MU_Models.models[0]; }
  MemQSet* set(int i = 0) { return &mu()->qsets[i]; }
  uint64_t Address(int bank, uint64_t row, int rank = 0) const {
    const MuConfig* c = MU_Models.models[0].config;
    return (row << c->row_shift) | (uint64_t(bank) << c->bank_shift) | (uint64_t(rank) << c->rank_shift);
  }
  void Put(int bank, uint64_t row, bool read, int rank = 0) {
    DRAM_Inject_OneFifo = read ? 1 : 0;
    ASSERT_EQ(DRAM_inject(mu(), Address(bank, row, rank), 128, read, 0), nullptr);
  }
  // Selects at `now` and takes the request out of its queue, as the
  // sequencer does; "R", "W" or "" for nothing.
  std::string Take(uint64_t now, int i = 0) {
    MemQ* from = nullptr;
    // MU_select leaves the request queued and reports its queue in from. The queue and the set's
    // count are updated here, or the next Take would meet the same request again.
    MuTrans* t = MU_select(mu(), set(i), now, &from);
    if (!t) return "";
    MemQ_remove(from, t);
    --set(i)->count;
    return t->kind == MU_KIND_READ ? "R" : "W";
  }
};

// The picks are all made at time 1000 and Take sends nothing to DRAM, so the order shows the burst
// counters and not bank timing.
TEST_F(MuQueueTest, ReadAndWriteBurstsAlternate) {
  ASSERT_NE(Make({{"mu/reads_bundled", "4"}, {"mu/writes_bundled", "4"}, {"mu/mc_writeq_size", "16"}}), nullptr);
  for (int i = 0; i < 8; ++i) Put(0, 1, true);
  for (int i = 0; i < 8; ++i) Put(0, 2, false);
  std::string order;
  for (int i = 0; i < 16; ++i) order += Take(1000);
  // One read counted at start, then bursts of four; the reads resume at
  // once when the writes run out.
  EXPECT_EQ(order, "RWWWWRRRRWWWWRRR");
  for (int i = 0; i < 3; ++i) Put(0, 2, false);
  order.clear();
  for (int i = 0; i < 3; ++i) order += Take(1000);
  EXPECT_EQ(order, "WWW") << "writes run on with no reads";
}

// Set 0 has one write of its burst left. Taking set 1's read ends that set's read burst, so three
// writes are due there, but no_write_overlap parks them in deferred_writes until set 0's last
// write is taken.
TEST_F(MuQueueTest, PartnerDefersItsWriteBurstWhileTheOtherWrites) {
  ASSERT_NE(Make({{"mu/per_port_reorderq", "on"}, {"mu/ports_per_array", "2"}, {"mu/no_write_overlap", "on"},
                  {"mu/writes_bundled", "3"}}),
            nullptr);
  ASSERT_EQ(set(0)->partner, set(1));
  Put(0, 1, false, 0);  // rank 0 sits on port 0: set 0
  Put(0, 1, true, 1);   // rank 1 on port 1: set 1
  set(0)->do_writes = 1;
  set(0)->do_reads = 0;
  EXPECT_EQ(Take(1000, 1), "R");
  EXPECT_EQ(set(1)->do_writes, 0) << "set 0 is writing";
  EXPECT_EQ(set(1)->deferred_writes, 3);
  EXPECT_EQ(Take(1000, 0), "W");
  EXPECT_EQ(set(1)->do_writes, 3) << "the deferred burst starts when set 0's ends";
  EXPECT_EQ(set(1)->do_reads, 0);
  EXPECT_EQ(set(1)->deferred_writes, 0);
}

TEST_F(MuQueueTest, FifoWaitsBehindABlockedHeadAndPriorityPassesIt) {
  for (const char* policy : {"fifo", "priority"}) {
    SCOPED_TRACE(policy);
    ASSERT_NE(Make({{"mu/reorder_policy", policy}}), nullptr);
    Put(0, 1, true);
    Put(1, 1, true);
    // Bank 0 is busy far ahead: its request cannot start.
    MemRank* rank = &mu()->channels[0].arrays[0].ranks[0];
    rank->banks[0].busy_until = 100000;
    const MuTrans* second = set()->readq->tail;
    MemQ* from = nullptr;
    const MuTrans* got = MU_select(mu(), set(), 1000, &from);
    if (std::string(policy) == "fifo") {
      EXPECT_EQ(got, nullptr);
    } else {
      EXPECT_EQ(got, second);
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(MuQueueTest, ReadQueueGoesBeforeSpeculativeQueueOnEqualPriority) {
  ASSERT_NE(Make({{"mu/reorder_policy", "priority"}}), nullptr);
  Put(0, 1, true);
  Put(1, 1, true);
  // The second request moves to the speculative-read queue.
  MuTrans* speculative = set()->readq->tail;
  MemQ_remove(set()->readq, speculative);
  MemQ_insert(set()->specq, speculative);
  MemQ* from = nullptr;
  EXPECT_EQ(MU_select(mu(), set(), 1000, &from), set()->readq->head);
  EXPECT_EQ(from, set()->readq);
  speculative->pri = 2;
  EXPECT_EQ(MU_select(mu(), set(), 1000, &from), speculative) << "a higher priority wins";
  EXPECT_EQ(from, set()->specq);
}

// MU_set_row_action returns whether the row stays open after first. The opportunistic policy also
// sets the priority bit of value 4 on a queued read of the same row; history and fancy end like
// close, but with a warning.
TEST_F(MuQueueTest, RowPolicies) {
  struct Case {
    const char* policy;
    int keep;
    bool boosted;
    bool warns;
  };
  for (const Case& t : {Case{"opportunistic", 1, true, false}, Case{"open", 1, false, false},
                        Case{"close", 0, false, false}, Case{"history", 0, false, true},
                        Case{"fancy", 0, false, true}}) {
    SCOPED_TRACE(t.policy);
    ASSERT_NE(Make({{"mu/row_policy", t.policy}, {"mu/reorder_policy", "priority"}}), nullptr);
    Put(0, 1, true);
    Put(1, 1, true);
    Put(0, 1, true);
    MuTrans* first = set()->readq->head;
    MuTrans* same_row = set()->readq->tail;
    MemQ_remove(set()->readq, first);
    pell_test::MessageCapture capture;
    EXPECT_EQ(MU_set_row_action(mu(), set(), first), t.keep);
    EXPECT_EQ((same_row->pri & 4) != 0, t.boosted);
    if (t.boosted) {
      EXPECT_EQ(set()->readq->head, same_row) << "moved ahead of the other bank's read";
    }
    EXPECT_EQ(capture.contains("MU_set_row_action: unsupported row policies."), t.warns);
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// A write is waiting, yet without hub write buffers no frame is filled with its data: the call
// returns 0 and books no unused bits.
TEST_F(MuQueueTest, NoDataFramesWithoutHubWriteBuffers) {
  ASSERT_NE(Make({{"mu/hub_wr_buffers", "0"}, {"mu/channel_frame_bits", "64"}}), nullptr);
  Put(0, 1, false);
  EXPECT_EQ(MU_fill_frame(mu(), &mu()->channels[0], 1000, 64), 0);
  EXPECT_EQ(mu()->stats.unused_frame_bits, 0u);
}
