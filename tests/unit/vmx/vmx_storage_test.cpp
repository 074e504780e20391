// Vector loads and stores beyond what qemu shows: the byte moves of the left
// and right forms with the doublewords they read and write (a DABR on one
// doubleword tells whether an access reached it), the processor options
// that refuse the left and right forms or cache-inhibited access, the
// cache-inhibited element load, faults part way through, and the movers the
// cycle-level core completes its own accesses with.
#include <string>
#include <vector>

#include "tests/unit/vmx/vmx_test_support.h"

namespace {

using namespace vmx_test;

const V kSource{0x0001020304050607ull, 0x08090A0B0C0D0E0Full};

// A quadword of memory A .. A+15 holding 0x10 + i, with vS the bytes 0..15.
class Storage : public Rig {
 public:
  Storage() {
    for (int i = 0; i < 48; ++i) poke(kArea + i, {static_cast<uint8_t>(0x10 + i)});
    set_vr(4, kSource);
    set_vr(1, Splat(0x5A5A5A5A));
    gpr(5) = kArea;
  }
  // A data breakpoint on the doubleword at address, for loads (1) or stores (2).
  void dabr(uint64_t address, uint64_t kinds) const {
    thread()->DABR.value = (address & ~7ull) | kinds;
    thread()->DABRX.value = 0x8 | 0x4;  // whatever the translation; in hypervisor state
  }
};

Bytes Seq(int from, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(from + i));
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct LeftRightCase {
  const char* name;
  uint32_t xo;
  unsigned sh;
  V vt;            // loads: vT afterwards
  Bytes quadword;  // stores: memory A .. A+15 afterwards
  // The doublewords (0 = A, 1 = A+8) the instruction's accesses reach: the
  // reads and writes, and the translation of the first byte at EA that
  // every left and right form with sh != 0 (stvlx always) makes.
  bool touched[2];
  // Stores: the doublewords they read for the merge (load accesses).
  bool reads[2] = {false, false};
};

TEST(VmxLeftRight, BytesMovedAndTheDoublewordsReadAndWritten) {
  const LeftRightCase cases[] = {
      {"lvlx sh 0", XO_LVLX, 0, V{0x1011121314151617ull, 0x18191A1B1C1D1E1Full}, {}, {true, true}},
      {"lvlx sh 3", XO_LVLX, 3, V{0x131415161718191Aull, 0x1B1C1D1E1F000000ull}, {}, {true, true}},
      {"lvlx sh 9", XO_LVLX, 9, V{0x191A1B1C1D1E1F00ull, 0}, {}, {false, true}},
      {"lvrx sh 0", XO_LVRX, 0, V{0, 0}, {}, {false, false}},
      {"lvrx sh 8", XO_LVRX, 8, V{0, 0x1011121314151617ull}, {}, {true, true}},
      {"lvrx sh 12", XO_LVRX, 12, V{0x0000000010111213ull, 0x1415161718191A1Bull}, {}, {true, true}},
      {"stvlx sh 0", XO_STVLX, 0, {}, Seq(0, 16), {true, true}},
      {"stvlx sh 3", XO_STVLX, 3, {}, Cat(Seq(0x10, 3), Seq(0, 13)), {true, true}, {true, false}},
      {"stvlx sh 8", XO_STVLX, 8, {}, Cat(Seq(0x10, 8), Seq(0, 8)), {false, true}},
      {"stvlx sh 9", XO_STVLX, 9, {}, Cat(Seq(0x10, 9), Seq(0, 7)), {false, true}, {false, true}},
      {"stvrx sh 0", XO_STVRX, 0, {}, Seq(0x10, 16), {false, false}},
      {"stvrx sh 8", XO_STVRX, 8, {}, Cat(Seq(8, 8), Seq(0x18, 8)), {true, true}},
      // vS bytes 4..11 to the doubleword at A; bytes 12..15 merged into the
      // first four bytes of the doubleword at A+8.
      {"stvrx sh 12", XO_STVRX, 12, {}, Cat(Seq(4, 12), Seq(0x1C, 4)), {true, true}, {false, true}},
  };
  for (const LeftRightCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool store = c.xo == XO_STVLX || c.xo == XO_STVRX;
    {
      Storage rig;
      rig.gpr(6) = 0x10 + c.sh;  // the quadword at kArea + 0x10
      for (int i = 0; i < 48; ++i) rig.poke(kArea + i, {static_cast<uint8_t>(i < 16 || i >= 32 ? 0xEE : i)});
      rig.poke(kArea + 0x10, Seq(0x10, 16));
      ASSERT_EQ(rig.exec(VLS(c.xo, store ? 4 : 1, 5, 6)), 1);
      EXPECT_TRUE(rig.nothing_pending());
      if (store) {
        EXPECT_EQ(rig.peek(kArea + 0x10, 16), c.quadword);
        EXPECT_EQ(rig.peek(kArea, 16), Bytes(16, 0xEE));
        EXPECT_EQ(rig.peek(kArea + 0x20, 16), Bytes(16, 0xEE));
      } else {
        EXPECT_EQ(rig.vr(1), c.vt);
      }
    }
    // A breakpoint on each doubleword, for loads and for stores: the
    // instruction takes it exactly where one of its accesses reaches.
    for (int half = 0; half < 2; ++half)
      for (uint64_t kind : {uint64_t{1}, uint64_t{2}}) {
        SCOPED_TRACE(testing::Message() << "half " << half << (kind == 1 ? " read" : " write"));
        Storage rig;
        rig.gpr(6) = 0x10 + c.sh;
        rig.dabr(kArea + 0x10 + 8 * half, kind);
        const int status = rig.exec(VLS(c.xo, store ? 4 : 1, 5, 6));
        const bool hit = kind == 1 ? (store ? c.reads[half] : c.touched[half]) : store && c.touched[half];
        if (hit) {
          EXPECT_EQ(status, 0);
          EXPECT_TRUE(rig.pending_kind(INTERRUPT_DATA_STORAGE));
        } else {
          EXPECT_EQ(status, 1);
          EXPECT_TRUE(rig.nothing_pending());
        }
      }
  }
}

TEST(VmxLeftRight, TheGamesOnlyOptionRefusesTheEightForms) {
  const uint32_t forms[] = {XO_LVLX, XO_LVLXL, XO_LVRX, XO_LVRXL, XO_STVLX, XO_STVLXL, XO_STVRX, XO_STVRXL};
  Storage rig;
  rig.option(PROC_OPT_VRLX_LOAD_STORE_IN_GAMES_ONLY, true);
  rig.gpr(6) = 3;
  for (uint32_t xo : forms) {
    SCOPED_TRACE(xo);
    EXPECT_EQ(rig.exec(VLS(xo, 1, 5, 6)), 0);
    EXPECT_TRUE(rig.pending_kind(INTERRUPT_PROGRAM));
    EXPECT_EQ(rig.vr(1), Splat(0x5A5A5A5A));
    EXPECT_EQ(rig.peek(kArea, 16), Seq(0x10, 16));
  }
  EXPECT_EQ(rig.exec(VLS(XO_LVX, 1, 5, 6)), 1);  // the other forms run
}

// Every data access cache-inhibited (HID forcing), without the rule that
// refuses a cache-inhibited access that is not naturally aligned.
void CacheInhibited(const Rig& rig) {
  rig.option(PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED, false);
  rig.option(PROC_OPT_HID_CACHE_INHIBIT, true);
  rig.cpu()->HID4.value = 1ull << 44;
}

TEST(VmxLeftRight, CacheInhibitedStorageTakesTheAlignmentInterruptUnderSarnel7) {
  struct Case {
    const char* name;
    uint32_t xo;
    unsigned sh;
    const char* cause;  // nullptr: completes
  } cases[] = {
      {"lvlx", XO_LVLX, 3, "load vector in cache-inhibited"},
      {"lvrxl", XO_LVRXL, 3, "load vector in cache-inhibited"},
      {"stvlx", XO_STVLX, 3, "stvXxX store vector in cache-inhibited"},
      {"stvrxl", XO_STVRXL, 3, "stvXxX store vector in cache-inhibited"},
      {"lvlx aligned", XO_LVLX, 0, "load vector in cache-inhibited"},
      // An aligned EA reaches no storage: nothing for the rule to judge.
      {"lvrx aligned", XO_LVRX, 0, nullptr},
      {"stvrx aligned", XO_STVRX, 0, nullptr},
      // The quadword and element forms are not refused.
      {"lvx", XO_LVX, 3, nullptr},
      {"stvewx", XO_STVEWX, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool option : {false, true}) {
      Storage rig;
      CacheInhibited(rig);
      rig.option(PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS, option);
      rig.gpr(6) = c.sh;
      const bool store = c.xo == XO_STVLX || c.xo == XO_STVRXL || c.xo == XO_STVRX || c.xo == XO_STVEWX;
      MessageCapture messages(MessageCapture::Form::Console);
      Flags exceptions({DEBUG_EXCEPTIONS});
      const int status = rig.exec(VLS(c.xo, store ? 4 : 1, 5, 6));
      if (option && c.cause) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(rig.pending_kind(INTERRUPT_ALIGNMENT));
        EXPECT_TRUE(messages.contains(std::string("Scheduling ALIGNMENT Interrupt: ") + c.cause)) << messages.text();
        EXPECT_EQ(rig.vr(1), Splat(0x5A5A5A5A));
        EXPECT_EQ(rig.peek(kArea, 16), Seq(0x10, 16));  // a store refused before any write
        EXPECT_EQ(rig.pc(), kPC);
      } else {
        EXPECT_EQ(status, 1) << messages.text();
        EXPECT_TRUE(rig.nothing_pending());
      }
    }
  }
}

TEST(VmxElementLoads, CacheableFillsFromTheQuadwordInhibitedFromTheDoubleword) {
  for (bool inhibited : {false, true}) {
    SCOPED_TRACE(inhibited ? "cache-inhibited" : "cacheable");
    Storage rig;
    if (inhibited) CacheInhibited(rig);
    rig.gpr(6) = 6;  // lvewx at A+6: the word at A+4
    ASSERT_EQ(rig.exec(VLS(XO_LVEWX, 1, 5, 6)), 1);
    const V word = inhibited ? V{0x1011121314151617ull, 0x1011121314151617ull}
                             : V{0x1011121314151617ull, 0x18191A1B1C1D1E1Full};
    EXPECT_EQ(rig.vr(1), word);
    rig.gpr(6) = 0xB;  // lvebx at A+11: its doubleword is the second
    ASSERT_EQ(rig.exec(VLS(XO_LVEBX, 1, 5, 6)), 1);
    const V byte = inhibited ? V{0x18191A1B1C1D1E1Full, 0x18191A1B1C1D1E1Full}
                             : V{0x1011121314151617ull, 0x18191A1B1C1D1E1Full};
    EXPECT_EQ(rig.vr(1), byte);
  }
}

TEST(VmxFaults, AStoreKeepsWhatItStoredBeforeTheFaultAndALoadWritesNothing) {
  {
    // stvlx sh 3 writes A, then A+8, where the breakpoint is.
    Storage rig;
    rig.gpr(6) = 3;
    rig.dabr(kArea + 8, 2);
    rig.thread()->DABR.value = (kArea + 8) | 2;
    EXPECT_EQ(rig.exec(VLS(XO_STVLX, 4, 5, 6)), 0);
    EXPECT_TRUE(rig.pending_kind(INTERRUPT_DATA_STORAGE));
    Bytes first = Seq(0x10, 3);
    for (int i = 0; i < 5; ++i) first.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(rig.peek(kArea, 8), first);
    EXPECT_EQ(rig.peek(kArea + 8, 8), Seq(0x18, 8));
    EXPECT_EQ(rig.pc(), kPC);
  }
  for (uint32_t xo : {uint32_t{XO_LVLX}, uint32_t{XO_LVRX}}) {
    // The second doubleword's read faults: vT keeps its value.
    Storage rig;
    rig.gpr(6) = 12;
    rig.dabr(kArea + 8, 1);
    EXPECT_EQ(rig.exec(VLS(xo, 1, 5, 6)), 0);
    EXPECT_TRUE(rig.pending_kind(INTERRUPT_DATA_STORAGE));
    EXPECT_EQ(rig.vr(1), Splat(0x5A5A5A5A));
  }
  {
    Storage rig;
    rig.dabr(kArea, 1);
    rig.gpr(6) = 0;
    EXPECT_EQ(rig.exec(VLS(XO_LVX, 1, 5, 6)), 0);
    EXPECT_EQ(rig.vr(1), Splat(0x5A5A5A5A));
    EXPECT_EQ(rig.stat(PPCSTAT_VMX32_LOADS), 0u);
  }
}

TEST(VmxFaults, AQuadwordAtTheEndOfMemoryStoresItsFirstDoublewordOnly) {
  // RAM ends 8 bytes into a quadword: its second doubleword is no memory.
  Rig rig(pell_test::Keys{{"memory_size", "4194312"}});
  const uint64_t end = rig.machine()->memory_size;
  ASSERT_EQ(end, 0x400008u);
  rig.thread()->MSR.value |= MSR_ME;  // a machine check, not a check stop
  rig.fill(end - 8, 8, 0xEE);
  rig.set_vr(4, kSource);
  rig.set_vr(1, Splat(0x5A5A5A5A));
  rig.gpr(5) = end - 8;
  MessageCapture messages(MessageCapture::Form::Console);
  EXPECT_EQ(rig.exec(VLS(XO_STVX, 4, 0, 5)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_MACHINE_CHECK));
  EXPECT_EQ(rig.peek(end - 8, 8), Seq(0, 8));
  EXPECT_EQ(rig.pc(), kPC);
  EXPECT_EQ(rig.exec(VLS(XO_LVX, 1, 0, 5)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_MACHINE_CHECK));
  EXPECT_EQ(rig.vr(1), Splat(0x5A5A5A5A));
  EXPECT_EQ(rig.stat(PPCSTAT_VMX32_LOADS) + rig.stat(PPCSTAT_VMX32_STORES), 0u);
  EXPECT_TRUE(messages.contains("Attempt to store non-existent address 0x0000000000400008")) << messages.text();
  Sim_StopWord = 0;
}

// ---------------------------------------------------------------------------
// The cycle-level core's movers.

TEST(VmxMovers, LoadDataToRegPlacesTheBytesAndZerosTheRest) {
  struct Case {
    const char* name;
    uint32_t xo;
    uint64_t ea;
    int n;
    V vt;
  } cases[] = {
      {"lvewx N 4 at k 6", XO_LVEWX, kArea + 6, 4, V{0x00000000A0A1A2A3ull, 0}},
      {"lvebx N 1 at k 15", 7, kArea + 15, 1, V{0, 0xA0}},
      {"lvehx N 2 at k 9", 39, kArea + 9, 2, V{0, 0xA0A1000000000000ull}},
      {"lvx N 16", XO_LVX, kArea, 16, V{0xA0A1A2A3A4A5A6A7ull, 0xA8A9AAABACADAEAFull}},
      {"lvlx N 13", XO_LVLX, kArea + 3, 13, V{0xA0A1A2A3A4A5A6A7ull, 0xA8A9AAABAC000000ull}},
      {"lvrx N 3", XO_LVRX, kArea + 3, 3, V{0, 0x0000000000A0A1A2ull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.set_vr(1, Splat(0x5A5A5A5A));
    IOPDesc* r = rig.prepare(VLS(c.xo, 1, 5, 6), kPC, rig.thread());
    r->data.ea = c.ea;
    const Bytes bytes = Seq(0xA0, 16);
    VMX_Load_Data_To_Reg(r, bytes.data(), c.n);
    EXPECT_EQ(rig.vr(1), c.vt);
  }
}

TEST(VmxMovers, PrepareStoreDataTakesTheBytesOfVs) {
  struct Case {
    const char* name;
    uint32_t xo;
    uint64_t ea;
    int n;
    Bytes out;
  } cases[] = {
      {"stvewx N 4 at k 6", XO_STVEWX, kArea + 6, 4, Seq(4, 4)},
      {"stvebx N 1 at k 13", XO_STVEBX, kArea + 13, 1, Seq(13, 1)},
      {"stvx N 16", XO_STVX, kArea, 16, Seq(0, 16)},
      {"stvlx N 5", XO_STVLX, kArea + 11, 5, Seq(0, 5)},
      {"stvrx N 5", XO_STVRX, kArea + 5, 5, Seq(11, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.set_vr(4, kSource);
    IOPDesc* r = rig.prepare(VLS(c.xo, 4, 5, 6), kPC, rig.thread());
    r->data.ea = c.ea;
    Bytes buffer(16, 0xEE);
    VMX_Prepare_Store_Data(r, buffer.data(), c.n);
    Bytes expected = c.out;
    expected.resize(16, 0xEE);
    EXPECT_EQ(buffer, expected);
  }
}

TEST(VmxMovers, BadSizesAreErrors) {
  Rig rig;
  {
    IOPDesc* r = rig.prepare(VLS(XO_LVX, 1, 5, 6), kPC, rig.thread());
    const Bytes bytes(16, 1);
    EXPECT_DEATH(
        {
          Sim_OutputStream = stderr;
          VMX_Load_Data_To_Reg(r, bytes.data(), 3);
        },
        "VMX_Load_Data_To_Reg: wrong size 3");
  }
  for (int n : {0, 3, 12, 17}) {
    SCOPED_TRACE(n);
    IOPDesc* r = rig.prepare(VLS(XO_STVX, 4, 5, 6), kPC, rig.thread());
    Bytes buffer(32, 0xEE);
    MessageCapture messages;
    VMX_Prepare_Store_Data(r, buffer.data(), n);
    EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR),
              std::vector<std::string>{"VMX_Prepare_Store_Data: bad N = " + std::to_string(n)});
    EXPECT_EQ(buffer, Bytes(32, 0xEE));
    Sim_StopWord = 0;
  }
}

}  // namespace
