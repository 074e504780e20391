// Which accesses of a block share one page lookup: the plan's walk over the
// block's words, block by block.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/turbo/code_sink.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/translate_runs.h"
#include "common/turbo/xframe.h"
#include "common/utils/guest_endian.h"

namespace {

constexpr uint32_t D_Form(uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
  return op << 26 | rt << 21 | ra << 16 | (static_cast<uint32_t>(d) & 0xFFFF);
}
constexpr uint32_t X_Form(uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1;
}
constexpr uint32_t Addi(uint32_t rt, uint32_t ra, int32_t si) { return D_Form(14, rt, ra, si); }
constexpr uint32_t Lbz(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(34, rt, ra, d); }
constexpr uint32_t Lwz(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(32, rt, ra, d); }
constexpr uint32_t Lwzu(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(33, rt, ra, d); }
constexpr uint32_t Stw(uint32_t rs, uint32_t ra, int32_t d) { return D_Form(36, rs, ra, d); }
constexpr uint32_t Ld(uint32_t rt, uint32_t ra, int32_t d) { return D_Form(58, rt, ra, d & ~3); }
constexpr uint32_t Lwbrx(uint32_t rt, uint32_t ra, uint32_t rb) { return X_Form(rt, ra, rb, 534); }
constexpr uint32_t Lwzx(uint32_t rt, uint32_t ra, uint32_t rb) { return X_Form(rt, ra, rb, 23); }
constexpr uint32_t Add(uint32_t rt, uint32_t ra, uint32_t rb) { return X_Form(rt, ra, rb, 266); }
constexpr uint32_t Mr(uint32_t ra, uint32_t rs) { return X_Form(rs, ra, rs, 444); }
constexpr uint32_t Cntlzw(uint32_t ra, uint32_t rs) { return X_Form(rs, ra, 0, 26); }
constexpr uint32_t Rldic(uint32_t ra, uint32_t rs, uint32_t sh, uint32_t mb) {
  return 30u << 26 | rs << 21 | ra << 16 | (sh & 31) << 11 | (mb & 31) << 6 | (mb >> 5) << 5 | 2u << 2 | (sh >> 5) << 1;
}

// What a slot of the block should take: its role, and a member's offset
// from the run's first access or the first's probe (lowest and last
// aligned place, alignment, whether the run loads and stores).
struct Want {
  uint32_t slot;
  RunRole role;
  int32_t rel = 0;  // member
  int32_t low = 0, cover = 0;
  uint8_t align = 0;  // first
  bool both = false;
};

}  // namespace

TEST(TurboRuns, ThePlanGathersAccessesOffOneBaseAndStopsWhereTheBaseIsLost) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint32_t> inner;  // slots a branch reaches
    std::vector<Want> want;       // every other slot takes no part
  };
  const Case cases[] = {
      {"a record read as the byte-reversed loop reads it, the base moved by an addi between",
       {Lbz(9, 10, 0), Addi(8, 10, 8), Addi(7, 10, 12), Addi(6, 10, 4), Addi(10, 10, 16), Lwbrx(7, 0, 7),
        Lwbrx(8, 0, 8), Lwbrx(5, 0, 6), Lwz(3, 10, -8)},
       {},
       {{0, RUN_FIRST, 0, 0, 12, 4}, {5, RUN_MEMBER, 12}, {6, RUN_MEMBER, 8}, {7, RUN_MEMBER, 4}, {8, RUN_MEMBER, 8}}},
      {"loads and then stores off one base: one run of both",
       {Rldic(9, 9, 2, 56), Add(9, 4, 9), Lwz(6, 9, 784), Lwz(7, 9, 528), Add(6, 6, 5), Addi(7, 7, 1),
        Stw(6, 9, 784), Stw(7, 9, 528)},
       {},
       {{2, RUN_FIRST, 0, -256, 0, 4, true}, {3, RUN_MEMBER, -256}, {6, RUN_MEMBER, 0}, {7, RUN_MEMBER, -256}}},
      {"stores alone", {Stw(5, 3, 4), Stw(6, 3, 0)}, {}, {{0, RUN_FIRST, 0, -4, 0, 4}, {1, RUN_MEMBER, -4}}},
      {"a doubleword and a word: the probe aligned to the doubleword",
       {Ld(5, 3, 8), Lwz(6, 3, 20), Mr(4, 3), Lwzx(7, 0, 4)},
       {},
       {{0, RUN_FIRST, 0, -8, 8, 8}, {1, RUN_MEMBER, 12}, {3, RUN_MEMBER, -8}}},
      {"a word not aligned where the first is", {Lwz(5, 3, 0), Lwz(6, 3, 2)}, {}, {}},
      {"a word too far from the first", {Lwz(5, 3, 0), Lwz(6, 3, 2000)}, {}, {}},
      {"the base replaced by the first load", {Lwz(3, 3, 0), Lwz(5, 3, 4)}, {}, {}},
      {"the base replaced by an add", {Lwz(5, 3, 0), Add(3, 3, 4), Lwz(6, 3, 4)}, {}, {}},
      {"a form the walk does not follow", {Lwz(5, 3, 0), Cntlzw(8, 9), Lwz(6, 3, 4)}, {}, {}},
      {"an update form", {Lwz(5, 3, 0), Lwzu(6, 4, 4), Lwz(7, 3, 4)}, {}, {}},
      {"an indexed access off two registers", {Lwz(5, 3, 0), Lwzx(6, 3, 4), Lwz(7, 3, 4)}, {}, {{0, RUN_FIRST, 0, 0, 4, 4}, {2, RUN_MEMBER, 4}}},
      {"a slot a branch reaches", {Lwz(5, 3, 0), Lwz(6, 3, 4), Lwz(7, 3, 8)}, {2}, {{0, RUN_FIRST, 0, 0, 4, 4}, {1, RUN_MEMBER, 4}}},
      {"loads and stores off one base in turn",
       {Lwz(5, 3, 0), Stw(5, 3, 8), Lwz(6, 3, 4), Stw(6, 3, 12)},
       {},
       {{0, RUN_FIRST, 0, 0, 12, 4, true}, {1, RUN_MEMBER, 8}, {2, RUN_MEMBER, 4}, {3, RUN_MEMBER, 12}}},
      {"a run of one and a run of two off other bases",
       {Lwz(5, 3, 0), Lwz(6, 4, 0), Lwz(7, 4, 8)},
       {},
       {{1, RUN_FIRST, 0, 0, 8, 4}, {2, RUN_MEMBER, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> page(4 * XFRAME_SLOTS, 0);
    std::vector<uint32_t> cracks(XFRAME_SLOTS, 0);
    std::vector<uint8_t> inner(XFRAME_SLOTS, 0);
    for (size_t i = 0; i < c.words.size(); ++i) {
      guest::st32(page.data() + 4 * i, c.words[i]);
      cracks[i] = crack_lookup(c.words[i]);
      ASSERT_NE(cracks[i], 0u) << "word " << i;
    }
    for (const uint32_t slot : c.inner) inner[slot] = 1;
    translate_runs_plan(page.data(), 0, static_cast<uint32_t>(c.words.size() - 1), cracks.data(), inner.data());
    for (uint32_t slot = 0; slot < c.words.size(); ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      Want want{slot, RUN_NONE};
      for (const Want& w : c.want)
        if (w.slot == slot) want = w;
      const RunSlot got = translate_run_planned(slot);
      EXPECT_EQ(got.role, want.role);
      if (want.role == RUN_MEMBER) {
        EXPECT_EQ(got.rel, want.rel);
      }
      if (want.role == RUN_FIRST) {
        EXPECT_EQ(got.low_rel, want.low);
        EXPECT_EQ(got.cover_rel, want.cover);
        EXPECT_EQ(got.align, want.align);
        EXPECT_EQ(got.both, want.both);
      }
    }
    translate_runs_clear();
  }
}

// A page of host code built around a probe: entered as
// probe(thread, ea), with rbx on the thread and the address in rsi, it
// runs what `body` emits and returns rax.
class ProbeCode {
 public:
  ProbeCode() : code_(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~ProbeCode() {
    if (code_ != MAP_FAILED) munmap(code_, 4096);
  }
  using Probe = uint64_t (*)(uint8_t*, uint64_t);
  template <typename Body>
  Probe build(Body body) {
    if (code_ == MAP_FAILED || mprotect(code_, 4096, PROT_READ | PROT_WRITE) != 0) return nullptr;
    CodeSink s;
    sink_init(&s, code_, 4096);
    x86_push(&s, X86_RBX);
    const x86_insn mov = x86_insn_rr(0x8B, X86_RBX, X86_RDI, true);
    x86_emit(&mov, &s);
    body(&s);
    x86_pop(&s, X86_RBX);
    x86_ret(&s);
    if (mprotect(code_, 4096, PROT_READ | PROT_EXEC) != 0) return nullptr;
    return reinterpret_cast<Probe>(code_);
  }

 private:
  void* code_;
};

// The shared probe hits only where the whole run lies on the page of the
// entry its lowest address picks, aligned: run here on a loads' lookup
// cache of two neighbouring pages (a page of the same entry as the second
// one is not there), and a stores' one of the first page and that other
// one; a run of loads and stores, on the cache of pages both hold, which
// holds the first page.
TEST(TurboRuns, TheSharedProbeHitsOnlyWhereTheRunLiesOnOnePageAligned) {
  const int32_t loads = jit_field_lookup_cache(0), stores = jit_field_lookup_cache(1);
  const int32_t pairs = jit_field_lookup_cache(JIT_LOOKUP_BOTH);
  std::vector<uint8_t> thread(static_cast<size_t>(std::max({loads, stores, pairs})) + 0x100, 0);
  const auto put = [&](int32_t cache, uint64_t page) {
    const uint64_t entry = static_cast<uint64_t>(cache) + ((page >> 8) & 0xF0);
    std::memcpy(thread.data() + entry, &page, 8);
  };
  put(loads, 0x20000);
  put(loads, 0x21000);
  put(stores, 0x20000);
  put(stores, 0x31000);
  put(pairs, 0x20000);
  struct Case {
    uint64_t ea;
    int32_t low, cover;
    uint32_t align;
    bool hit;
    bool both = false;
  };
  const Case cases[] = {
      {0x20FF0, 0, 8, 4, true},     // ends on the page's last word
      {0x20FF8, 0, 8, 4, false},    // its last word on the next page
      {0x20FF8, -8, 0, 4, true},    // the lowest address below the first access
      {0x21004, -8, 0, 4, false},   // the lowest address on the page before
      {0x21010, -8, 0, 4, true},
      {0x20FF2, 0, 8, 4, false},    // not aligned
      {0x20FF4, 0, 8, 8, false},    // not aligned to the largest access
      {0x20FF0, -16, 0, 8, true},
      {0x31000, 0, 8, 4, false},    // a page of the same entry
      {0x21000, 0, 0, 1, true},
      {0x20FF0, 0, 8, 4, true, true},     // on a page both hold
      {0x20FF8, 0, 8, 4, false, true},
      {0x21010, -8, 0, 4, false, true},   // one the loads' cache alone holds
      {0x31000, 0, 8, 4, false, true},    // one the stores' cache alone holds
  };
  ProbeCode code;
  for (const Case& c : cases) {
    char trace[96];
    std::snprintf(trace, sizeof trace, "ea 0x%llx, low %d, cover %d, align %u%s",
                  static_cast<unsigned long long>(c.ea), c.low, c.cover, c.align, c.both ? ", both" : "");
    SCOPED_TRACE(trace);
    // The probe on rsi; sete al; movzx eax, al.
    const ProbeCode::Probe probe = code.build([&](CodeSink* s) {
      jitx::Run_Cache_Probe(s, X86_RSI, false, c.both, c.low, c.cover, c.align);
      jitx::Setcc_Zx(s, jitx::CC_E, X86_RAX);
    });
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(thread.data(), c.ea) != 0, c.hit);
  }
}

// Where the probe misses, the entry's second way: a run finds its page in
// either way of its cache (a run of loads and stores, in the loads' and
// the stores' caches, each in either way), and rdi comes back as the host
// address of the base's value, from the way that holds the page (the
// stores' one for a run of both). A run of both that finds its page puts
// it into the cache of pages both hold, where its next probe hits.
TEST(TurboRuns, AMissedProbeFindsThePageInTheEntrysSecondWay) {
  const int32_t loads = jit_field_lookup_cache(0), stores = jit_field_lookup_cache(1);
  const int32_t pairs = jit_field_lookup_cache(JIT_LOOKUP_BOTH);
  constexpr uint64_t kPage = 0x28000, kOther = 0x38000;  // one entry
  struct Case {
    const char* what;
    uint64_t load_ways[2], store_ways[2];  // the keys of the entry's two ways
    bool store, both;
    bool hit;
    uint64_t host;  // the page's host in the way that should give it
  };
  constexpr uint64_t kFirstHost = 0x100000, kSecondHost = 0x200000;
  const Case cases[] = {
      {"loads, the page in the second way", {kOther, kPage}, {0, 0}, false, false, true, kSecondHost},
      {"loads, in neither way", {kOther, 0}, {kPage, kPage}, false, false, false, 0},
      {"stores, the page in the second way", {kPage, kPage}, {kOther, kPage}, true, false, true, kSecondHost},
      {"stores, in the loads' ways alone", {kPage, kPage}, {kOther, 0}, true, false, false, 0},
      {"both, the loads' in the second way, the stores' in the first", {kOther, kPage}, {kPage, kOther}, false,
       true, true, kFirstHost},
      {"both, the loads' in the first, the stores' in the second", {kPage, kOther}, {kOther, kPage}, false, true,
       true, kSecondHost},
      {"both, each in its second way", {kOther, kPage}, {kOther, kPage}, false, true, true, kSecondHost},
      {"both, the loads' in neither", {kOther, 0}, {kPage, kPage}, false, true, false, 0},
      {"both, the stores' in neither", {kPage, kPage}, {kOther, 0}, false, true, false, 0},
  };
  ProbeCode code, again;
  std::vector<uint8_t> thread(static_cast<size_t>(std::max({loads, stores, pairs})) + 2 * JIT_LOOKUP_SECOND, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(thread.begin(), thread.end(), 0);
    const uint64_t entry = (kPage >> 8) & 0xF0;
    const auto put = [&](int32_t cache, int way, uint64_t key) {
      const uint64_t at = static_cast<uint64_t>(cache) + entry + static_cast<uint64_t>(way * JIT_LOOKUP_SECOND);
      const uint64_t host = (way ? kSecondHost : kFirstHost) - key;  // the 64-bit entry: host page less key
      std::memcpy(thread.data() + at, &key, 8);
      std::memcpy(thread.data() + at + 8, &host, 8);
    };
    for (int way = 0; way < 2; ++way) {
      put(loads, way, c.load_ways[way]);
      put(stores, way, c.store_ways[way]);
    }
    // The probe on rsi; on a miss, the second way where `second`; rax :=
    // rdi where either hits, else 0.
    const auto build = [&](ProbeCode& code_page, bool second) {
      return code_page.build([&](CodeSink* s) {
        jitx::Run_Cache_Probe(s, X86_RSI, c.store, c.both, 0, 8, 4);
        const uint64_t missed = jitx::Jcc32(s, jitx::CC_NE);
        jitx::Run_Cache_Host(s, X86_RSI, c.store, c.both);
        std::vector<uint64_t> found = {jitx::Jmp32(s)}, none = {missed};
        if (second) {
          jitx::Patch32(missed, sink_pos(s));
          none = jitx::Run_Cache_Second(s, X86_RSI, c.store, c.both);
          found.push_back(jitx::Jmp32(s));
        }
        for (const uint64_t field : none) jitx::Patch32(field, sink_pos(s));
        x86_mov_imm32(s, X86_RDI, 0, true);
        for (const uint64_t field : found) jitx::Patch32(field, sink_pos(s));
        const x86_insn result = x86_insn_rr(0x8B, X86_RAX, X86_RDI, true);
        x86_emit(&result, s);
      });
    };
    const ProbeCode::Probe probe = build(code, true);
    ASSERT_NE(probe, nullptr);
    const uint64_t ea = kPage + 0x10;
    const uint64_t want = c.hit ? c.host + 0x10 : 0;
    EXPECT_EQ(probe(thread.data(), ea), want);
    // The probe alone, once more.
    const ProbeCode::Probe first = build(again, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first(thread.data(), ea), c.both ? want : 0) << "the probe again";
  }
}
