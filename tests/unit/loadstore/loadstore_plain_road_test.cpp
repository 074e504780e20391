// The plain road of the fixed-point loads and stores (their short cut while
// the short road translates and the map's RAM page cache serves the access)
// stands for the full road step by step. Each case runs once with the page
// cache emptied, so that the full road runs, and once with the page cached;
// everything the instruction leaves must be the same both times.
#include <cstdio>
#include <string>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::Bytes;
using ls_test::D;
using ls_test::DS;
using ls_test::Flags;
using ls_test::MessageCapture;
using ls_test::Rig;
using ls_test::X;

constexpr uint64_t kArea = 0x200000;  // page aligned RAM for the data

// Another requester on the map (the reservation case), while it exists.
MemoryClient* g_other = nullptr;

struct Case {
  const char* name;
  uint32_t word;            // RT/RS 6, RA 3, RB 4
  uint64_t ra, rb;          // r3 and r4
  int width = 64;           // 32: MSR[SF] clear
  bool zero_upper = false;  // M64IN32_ZERO_UPPERBIT
  bool dword_reverse = false;  // DOUBLE_BYTE_REVERSE_INSTS (ldbrx, stdbrx)
};

// Everything the instruction leaves that a later step could see.
std::string Outcome(const Rig& rig, int status) {
  ThreadState* t = rig.thread();
  const IOPDesc* r = t->iop;
  const MemAccess& a = r->data;
  char text[640];
  std::snprintf(text, sizeof text,
                "status %d pc %llx r3 %llx r4 %llx r6 %llx | u%d a%d b%d | ea %llx oea %llx len %d kind %u ra %llx "
                "vsid %llx src %u xea %llx wimg %x ac %x prot %u lp %u eb %u shift %u | pending %d | ",
                status, static_cast<unsigned long long>(t->PC.value), static_cast<unsigned long long>(rig.gpr(3)),
                static_cast<unsigned long long>(rig.gpr(4)), static_cast<unsigned long long>(rig.gpr(6)), r->update_ea,
                r->algebraic, r->byte_reverse, static_cast<unsigned long long>(a.ea),
                static_cast<unsigned long long>(a.origin_ea), a.length, a.kind, static_cast<unsigned long long>(a.ra),
                static_cast<unsigned long long>(a.vsid), a.xlate_source, static_cast<unsigned long long>(a.xlate_ea),
                a.wimg, a.ac_attrs, a.prot, a.large_page, a.entry_byte, a.page_shift,
                r->pending_exceptions ? static_cast<int>(r->pending_exceptions->kind) : -1);
  std::string out = text;
  out += "resv " + std::to_string(rig.client()->reservation_valid) + "/" +
         std::to_string(g_other ? g_other->reservation_valid : -1) + "/" + std::to_string(rig.map()->reservations) +
         " ";
  if (t->stats)
    for (int slot : {PPCSTAT_DATA_LOADS, PPCSTAT_DATA_STORES, PPCSTAT_MISALIGNED_LOADS, PPCSTAT_MISALIGNED_STORES,
                     PPCSTAT_BYTES_READ, PPCSTAT_BYTES_WRITTEN})
      out += std::to_string(t->stats->slot[slot]) + " ";
  out += "| mem";
  char byte[4];
  for (uint8_t b : rig.peek(kArea, 0x40)) {
    std::snprintf(byte, sizeof byte, " %02x", b);
    out += byte;
  }
  return out;
}

// The same start for both runs: registers, memory, counters, record flags.
void Start(Rig& rig, const Case& c) {
  rig.mode(c.width);
  rig.option(PROC_OPT_M64IN32_ZERO_UPPERBIT, c.zero_upper);
  rig.option(PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS, c.dword_reverse);
  Bytes pattern(0x40);
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(0x81 + 7 * i);
  rig.poke(kArea, pattern);
  rig.gpr(3) = c.ra;
  rig.gpr(4) = c.rb;
  rig.gpr(6) = 0xFEDCBA9876543210ull;
  ThreadState* t = rig.thread();
  if (t->stats) PPCStats_Reset(t);
  // What the execution loop leaves before each instruction.
  t->iop->data.size = 0xFFFF;
  t->iop->data.size2 = 0xFFFF;
  t->iop->update_ea = t->iop->algebraic = t->iop->byte_reverse = 1;
}

TEST(LoadStorePlainRoad, LeavesWhatTheFullRoadLeaves) {
  const Case cases[] = {
      {"lbz", D(34, 6, 3, 0x11), kArea, 0},
      {"lhz", D(40, 6, 3, 0x12), kArea, 0},
      {"lha", D(42, 6, 3, 0x10), kArea, 0},
      {"lwz", D(32, 6, 3, 0x14), kArea, 0},
      {"lwz misaligned", D(32, 6, 3, 0x13), kArea, 0},
      {"lwz with a negative displacement", D(32, 6, 3, -0x10), kArea + 0x30, 0},
      {"lwzu", D(33, 6, 3, 0x18), kArea, 0},
      {"lbzu", D(35, 6, 3, 0x1), kArea, 0},
      {"lhau", D(43, 6, 3, 0x8), kArea, 0},
      {"lwa", DS(58, 6, 3, 0x10, 2), kArea, 0},
      {"ld", DS(58, 6, 3, 0x18, 0), kArea, 0},
      {"ld misaligned", DS(58, 6, 3, 0x8, 0), kArea + 4, 0},
      {"ldu", DS(58, 6, 3, 0x20, 1), kArea, 0},
      {"lbzx", X(87, 6, 3, 4), kArea, 0x21},
      {"lwzx", X(23, 6, 3, 4), kArea, 0x24},
      {"lwax", X(341, 6, 3, 4), kArea, 0x28},
      {"ldx", X(21, 6, 3, 4), kArea, 0x30},
      {"lhbrx", X(790, 6, 3, 4), kArea, 0x2},
      {"lwbrx", X(534, 6, 3, 4), kArea, 0x4},
      {"lwbrx misaligned", X(534, 6, 3, 4), kArea, 0x7},
      {"ldbrx", X(532, 6, 3, 4), kArea, 0x8, 64, false, true},
      {"ldbrx without the doubleword reversal", X(532, 6, 3, 4), kArea, 0x8},
      {"lwbrx in 32-bit mode", X(534, 6, 3, 4), 0xFFFFFFFF00000000ull | kArea, 0x4, 32},
      {"lwzux", X(55, 6, 3, 4), kArea, 0x8},
      {"lhaux", X(375, 6, 3, 4), kArea, 0xA},
      {"lwzx with RA 0", X(23, 6, 0, 4), 0, kArea + 0x24},
      {"lwz in 32-bit mode", D(32, 6, 3, 0x14), 0xFFFFFFFF00000000ull | kArea, 0, 32},
      {"lwzu in 32-bit mode, upper bits cleared", D(33, 6, 3, 0x14), 0xFFFFFFFF00000000ull | kArea, 0, 32, true},
      {"stb", D(38, 6, 3, 0x11), kArea, 0},
      {"sth", D(44, 6, 3, 0x12), kArea, 0},
      {"stw", D(36, 6, 3, 0x14), kArea, 0},
      {"stw misaligned", D(36, 6, 3, 0x15), kArea, 0},
      {"stwu", D(37, 6, 3, 0x18), kArea, 0},
      {"stbu", D(39, 6, 3, 0x3), kArea, 0},
      {"std", DS(62, 6, 3, 0x18, 0), kArea, 0},
      {"stdu", DS(62, 6, 3, -0x8, 1), kArea + 0x20, 0},
      {"stbx", X(215, 6, 3, 4), kArea, 0x21},
      {"stwx", X(151, 6, 3, 4), kArea, 0x24},
      {"stdx", X(149, 6, 3, 4), kArea, 0x30},
      {"sthbrx", X(918, 6, 3, 4), kArea, 0x2},
      {"stwbrx", X(662, 6, 3, 4), kArea, 0x4},
      {"stwbrx misaligned", X(662, 6, 3, 4), kArea, 0x6},
      {"stdbrx", X(660, 6, 3, 4), kArea, 0x8, 64, false, true},
      {"stdbrx without the doubleword reversal", X(660, 6, 3, 4), kArea, 0x8},
      {"stwux", X(183, 6, 3, 4), kArea, 0x8},
      {"stdux with RA = RS", X(181, 3, 3, 4), kArea, 0x10},
      {"stw in 32-bit mode", D(36, 6, 3, 0x14), 0xFFFFFFFF00000000ull | kArea, 0, 32},
  };
  Rig rig;
  rig.option(PROC_OPT_POWERPC_V2, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The full road: a new layout epoch empties the page cache.
    Start(rig, c);
    ++MemMap_Layout_Epoch;
    const std::string full = Outcome(rig, rig.run(c.word));

    // The plain road: the page is cached (the set-up's writes filled it).
    Start(rig, c);
    ASSERT_NE(MemMap_Cached_Ram(rig.map(), kArea, 8), nullptr);
    const std::string plain = Outcome(rig, rig.run(c.word));
    EXPECT_EQ(plain, full);
  }
}

// Where the full road has more to do than move the bytes, the plain road
// gives way: with the page cached the outcome (and every message) is still
// the full road's.
TEST(LoadStorePlainRoad, GivesWayWhereTheFullRoadHasMoreToDo) {
  struct Condition {
    const char* name;
    Case access;
    void (*on)(Rig&);
    void (*off)(Rig&);
  };
  const auto force_alignment = [](Rig& rig) { rig.cpu()->HID4.value |= HID4_FORCE_ALIGNMENT; };
  const auto no_forced_alignment = [](Rig& rig) { rig.cpu()->HID4.value &= ~HID4_FORCE_ALIGNMENT; };
  // Another requester holds a reservation on the granule the store writes.
  const auto reserve = [](Rig& rig) {
    g_other = MemoryClientCreate(nullptr, rig.thread()->mcm, "other", 0);
    Reservation_Set(g_other, kArea + 0x10);
  };
  const auto unreserve = [](Rig& rig) {
    Reservation_Clear(g_other);
    MemoryClientDelete(rig.thread()->mcm, g_other);
    g_other = nullptr;
  };
  const auto relocate = [](Rig& rig) { rig.thread()->MSR.value |= MSR_DR; };
  const auto nothing = [](Rig&) {};
  const Condition conditions[] = {
      {"a load across 32 bytes under forced alignment", {"lwz", D(32, 6, 3, 0x1E), kArea, 0}, force_alignment,
       no_forced_alignment},
      {"a store across 32 bytes under forced alignment", {"std", DS(62, 6, 3, 0x1C, 0), kArea, 0}, force_alignment,
       no_forced_alignment},
      {"a store to a granule another requester holds", {"stw", D(36, 6, 3, 0x14), kArea, 0}, reserve, unreserve},
      {"a relocated load without a segment", {"lwz", D(32, 6, 3, 0x10), kArea, 0}, relocate, nothing},
      {"a relocated store without a segment", {"stb", D(38, 6, 3, 0x10), kArea, 0}, relocate, nothing},
      {"a byte-reversed store to a granule another requester holds", {"stwbrx", X(662, 6, 3, 4), kArea, 0x14},
       reserve, unreserve},
      {"a doubleword byte-reversed store to a granule another requester holds",
       {"stdbrx", X(660, 6, 3, 4), kArea, 0x10, 64, false, true}, reserve, unreserve},
      {"a relocated byte-reversed load without a segment", {"ldbrx", X(532, 6, 3, 4), kArea, 0x10, 64, false, true},
       relocate, nothing},
      {"a byte-reversed load across 32 bytes under forced alignment", {"lhbrx", X(790, 6, 3, 4), kArea, 0x1F},
       force_alignment, no_forced_alignment},
  };
  Rig rig;
  rig.option(PROC_OPT_POWERPC_V2, true);
  for (const Condition& c : conditions) {
    SCOPED_TRACE(c.name);
    MessageCapture messages(MessageCapture::Form::Console);
    Start(rig, c.access);
    c.on(rig);
    ++MemMap_Layout_Epoch;
    const std::string full = Outcome(rig, rig.run(c.access.word)) + " | " + messages.text();
    c.off(rig);
    messages.clear();

    Start(rig, c.access);
    c.on(rig);
    ASSERT_NE(MemMap_Cached_Ram(rig.map(), kArea, 8), nullptr);
    const std::string plain = Outcome(rig, rig.run(c.access.word)) + " | " + messages.text();
    c.off(rig);
    EXPECT_EQ(plain, full);
  }

  // The memory-reference trace prints each access the full road makes.
  MessageCapture messages(MessageCapture::Form::Console);
  const Case lbz = {"lbz", D(34, 6, 3, 0x11), kArea, 0};
  Start(rig, lbz);
  std::string full, plain;
  {
    Flags trace({DEBUG_MEM_REFS});
    ++MemMap_Layout_Epoch;
    full = Outcome(rig, rig.run(lbz.word)) + " | " + messages.text();
  }
  messages.clear();
  Start(rig, lbz);
  {
    Flags trace({DEBUG_MEM_REFS});
    ASSERT_NE(MemMap_Cached_Ram(rig.map(), kArea, 8), nullptr);
    plain = Outcome(rig, rig.run(lbz.word)) + " | " + messages.text();
  }
  EXPECT_NE(full.find("R/0x"), std::string::npos) << full;
  EXPECT_EQ(plain, full);
}

// The byte-reversed forms on the plain road move the bytes in little-endian
// order: rT, or the memory the store wrote, against the bytes of the area
// (0x81 + 7 * i at offset i) assembled by hand, with the road shown taken.
TEST(LoadStorePlainRoad, ByteReversedFormsReverseTheBytes) {
  struct Reversed_Case {
    Case access;
    uint64_t rt;  // loads: r6 afterwards
    Bytes bytes;  // stores: the bytes at the access afterwards
  };
  // r6 = 0xFEDCBA9876543210 (Start): its low bytes, least significant first.
  const Reversed_Case cases[] = {
      {{"lhbrx", X(790, 6, 3, 4), kArea, 0x2}, 0x968full, {}},
      {{"lwbrx", X(534, 6, 3, 4), kArea, 0x4}, 0xb2aba49dull, {}},
      {{"ldbrx", X(532, 6, 3, 4), kArea, 0x8, 64, false, true}, 0xeae3dcd5cec7c0b9ull, {}},
      {{"sthbrx", X(918, 6, 3, 4), kArea, 0x2}, 0, {0x10, 0x32}},
      {{"stwbrx", X(662, 6, 3, 4), kArea, 0x4}, 0, {0x10, 0x32, 0x54, 0x76}},
      {{"stdbrx", X(660, 6, 3, 4), kArea, 0x8, 64, false, true}, 0, {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe}},
  };
  Rig rig;
  rig.option(PROC_OPT_POWERPC_V2, true);
  for (const Reversed_Case& c : cases) {
    SCOPED_TRACE(c.access.name);
    Start(rig, c.access);
    ASSERT_NE(MemMap_Cached_Ram(rig.map(), kArea, 8), nullptr);
    rig.thread()->iop->plain_ram = 0;
    EXPECT_EQ(rig.run(c.access.word), 1);
    EXPECT_EQ(rig.thread()->iop->plain_ram, 1);
    if (c.bytes.empty())
      EXPECT_EQ(rig.gpr(6), c.rt);
    else
      EXPECT_EQ(rig.peek(kArea + c.access.rb, c.bytes.size()), c.bytes);
  }
}

// The quadword vector loads and stores (lvx, lvxl, stvx, stvxl) have a
// plain road of their own for their two doubleword pieces: with the page
// cached everything they leave, vT and the access record among it, is what
// the pieces' full road leaves; where the full road has more to do (a
// reservation another requester holds, relocation, a trace) it runs.
TEST(LoadStorePlainRoad, VectorQuadwordsLeaveWhatTheFullRoadLeaves) {
  struct Vector_Case {
    Case access;
    void (*on)(Rig&);
    void (*off)(Rig&);
    int flag;  // a debug flag on during both runs, or -1
  };
  const auto nothing = [](Rig&) {};
  const auto reserve = [](Rig& rig) {
    g_other = MemoryClientCreate(nullptr, rig.thread()->mcm, "other", 0);
    Reservation_Set(g_other, kArea + 0x10);
  };
  const auto unreserve = [](Rig& rig) {
    Reservation_Clear(g_other);
    MemoryClientDelete(rig.thread()->mcm, g_other);
    g_other = nullptr;
  };
  const auto relocate = [](Rig& rig) { rig.thread()->MSR.value |= MSR_DR; };
  const auto vec_off = [](Rig& rig) { rig.thread()->MSR.value &= ~uint64_t{MSR_VMX}; };
  const Vector_Case cases[] = {
      {{"lvx", X(103, 6, 3, 4), kArea, 0x10}, nothing, nothing, -1},
      {{"lvx misaligned, aligned down", X(103, 6, 3, 4), kArea, 0x1B}, nothing, nothing, -1},
      {{"lvxl", X(359, 6, 3, 4), kArea, 0x20}, nothing, nothing, -1},
      {{"lvx with RA 0", X(103, 6, 0, 4), 0, kArea + 0x30}, nothing, nothing, -1},
      {{"lvx in 32-bit mode", X(103, 6, 3, 4), 0xFFFFFFFF00000000ull | kArea, 0x10, 32}, nothing, nothing, -1},
      {{"stvx", X(231, 6, 3, 4), kArea, 0x10}, nothing, nothing, -1},
      {{"stvx misaligned, aligned down", X(231, 6, 3, 4), kArea, 0x2F}, nothing, nothing, -1},
      {{"stvxl", X(487, 6, 3, 4), kArea, 0x20}, nothing, nothing, -1},
      {{"stvx in 32-bit mode", X(231, 6, 3, 4), 0xFFFFFFFF00000000ull | kArea, 0x30, 32}, nothing, nothing, -1},
      {{"lvx with MSR[VEC] clear", X(103, 6, 3, 4), kArea, 0x10}, vec_off, nothing, -1},
      {{"stvx to a granule another requester holds", X(231, 6, 3, 4), kArea, 0x10}, reserve, unreserve, -1},
      {{"lvx relocated without a segment", X(103, 6, 3, 4), kArea, 0x10}, relocate, nothing, -1},
      {{"stvx relocated without a segment", X(231, 6, 3, 4), kArea, 0x10}, relocate, nothing, -1},
      {{"lvx under the memory-reference trace", X(103, 6, 3, 4), kArea, 0x10}, nothing, nothing, DEBUG_MEM_REFS},
      {{"stvx under the vector trace", X(231, 6, 3, 4), kArea, 0x10}, nothing, nothing, DEBUG_VMX},
  };
  Rig rig;
  rig.option(PROC_OPT_POWERPC_V2, true);
  const auto outcome = [&rig](int status) {
    const Reg128& v = rig.thread()->VMX[6];
    char text[64];
    std::snprintf(text, sizeof text, " | v6 %016llx %016llx", static_cast<unsigned long long>(v.value[0]),
                  static_cast<unsigned long long>(v.value[1]));
    return Outcome(rig, status) + text;
  };
  const auto start = [&rig](const Vector_Case& c) {
    Start(rig, c.access);
    rig.thread()->MSR.value |= MSR_VMX;
    rig.thread()->VMX[6].value[0] = 0x0123456789ABCDEFull;
    rig.thread()->VMX[6].value[1] = 0x1122334455667788ull;
    c.on(rig);
  };
  for (const Vector_Case& c : cases) {
    SCOPED_TRACE(c.access.name);
    MessageCapture messages(MessageCapture::Form::Console);
    std::string full, plain;
    start(c);
    ++MemMap_Layout_Epoch;
    {
      Flags trace(c.flag < 0 ? std::initializer_list<int>{} : std::initializer_list<int>{c.flag});
      full = outcome(rig.run(c.access.word)) + " | " + messages.text();
    }
    c.off(rig);
    messages.clear();

    start(c);
    ASSERT_NE(MemMap_Cached_Ram(rig.map(), kArea, 8), nullptr);
    {
      Flags trace(c.flag < 0 ? std::initializer_list<int>{} : std::initializer_list<int>{c.flag});
      plain = outcome(rig.run(c.access.word)) + " | " + messages.text();
    }
    c.off(rig);
    EXPECT_EQ(plain, full);
  }
}

}  // namespace
