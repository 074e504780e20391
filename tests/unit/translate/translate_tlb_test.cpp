// The TLB model: classes, lookup and fill, replacement and its hint, the
// software index format, invalidation and the listing.
#include <gtest/gtest.h>

#include <memory>

#include "common/processor/core/interrupts/interrupts.h"
#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::Machine;
using xlate_test::MessageCapture;

// A stand-alone processor TLB of the default geometry.
struct Tlb {
  explicit Tlb(uint32_t entries = 1024, uint32_t ways = 4, int policy = TLB_LRU, int clears = 0) {
    owner.name = const_cast<char*>("0:0");
    // The defaults give 1024 / 4 = 256 classes of four ways. The tests below rely on this when
    // they turn a class into an entry number with a shift by 2.
    TLB_Settings s{entries, ways, policy, clears};
    tlb = TLB_Init(&s, &owner, 'u', TLB_KIND_PROCESSOR);
  }
  ~Tlb() { TLB_Free(tlb); }
  ProcessorState owner{};
  TLB_Struct* tlb = nullptr;
};

// Builds the two words of a valid 4 KB page entry. The upper word takes the VSID from bit 12 up
// and EA bits 23-27 in bits 7-11: EA 0x7005000 gives 14 << 7 = 0x700. EA bits 12-22 appear in
// neither word, so whoever stores the entry must supply them by other means.
PTE Pte_For(uint64_t vsid, uint64_t ea, uint64_t ra) {
  return PTE{(vsid << 12) | (((ea >> 23) & 31) << 7) | PTE_UPPER_V, (ra & ~0xFFFull) | 0x192};
}

TEST(TranslateTlb, ClassesOfTheDefaultGeometry) {
  Tlb t;
  EXPECT_STREQ(t.tlb->name, "0:0_uTLB");
  // EA bits 12-19 XOR (EA bits 24-27 << 4).
  EXPECT_EQ(TLB_Class(t.tlb, 0, 0x1000, 12, 28), 1);
  // EA bits 12-19 hold 1 and bits 24-27 hold 1, so the class is 1 XOR (1 << 4) = 17.
  EXPECT_EQ(TLB_Class(t.tlb, 0, 0x1001000, 12, 28), 17);
  // The highest class of this geometry, 255.
  EXPECT_EQ(TLB_Class(t.tlb, 0, 0xFF000, 12, 28), 0xFF);
  // 16 MB pages: VA bits 24-31, EA bits 24-27 and VSID bits 0-3.
  EXPECT_EQ(TLB_Class(t.tlb, 0xA << 12, 0x5000000, 24, 28), 0xA5);
}

TEST(TranslateTlb, FillThenFindByVirtualPageAndPartition) {
  Tlb t;
  const uint64_t vsid = 0x123, ea = 0x7005000;
  const PTE pte = Pte_For(vsid, ea, 0x42000);
  TLB_ENTRY_t* e = TLB_AddMapping(t.tlb, vsid << 12, ea, 12, 12, 5, 28, 0, &pte);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->valid, 1u);
  EXPECT_EQ(e->pte_lower, pte.lower);
  // The offset 0x123 inside the page plays no part in the match. The three lookups after it change
  // one part of the key at a time, and each must miss.
  EXPECT_EQ(TLB_FindMapping(t.tlb, vsid << 12, ea + 0x123, 12, 5, 28, 0, nullptr), e);
  EXPECT_EQ(TLB_FindMapping(t.tlb, vsid << 12, ea, 12, 6, 28, 0, nullptr), nullptr);           // other LPID
  EXPECT_EQ(TLB_FindMapping(t.tlb, (vsid + 1) << 12, ea, 12, 5, 28, 0, nullptr), nullptr);     // other VSID
  EXPECT_EQ(TLB_FindMapping(t.tlb, vsid << 12, ea + 0x1000, 12, 5, 28, 0, nullptr), nullptr);  // other page
  // A refill of the same page and LPID reuses its way.
  TLB_ENTRY_t* again = TLB_AddMapping(t.tlb, vsid << 12, ea, 12, 12, 5, 28, 0, &pte);
  // Filling a second way instead would leave two entries for one page in the class.
  EXPECT_EQ(again, e);
  // H is not kept.
  PTE h = pte;
  h.upper |= PTE_UPPER_H;
  EXPECT_EQ(TLB_AddMapping(t.tlb, vsid << 12, ea, 12, 12, 5, 28, 0, &h)->pte_upper & PTE_UPPER_H, 0u);
}

TEST(TranslateTlb, LruStampsAndHintOfAFullClass) {
  Tlb t;
  const uint64_t vsid = 0x40;
  // Four pages of one class: EA bits 12-19 equal, bits 20-23 differ (not hashed).
  uint64_t eas[4] = {0x0100000 + 0x3000, 0x0200000 + 0x3000, 0x0300000 + 0x3000, 0x0400000 + 0x3000};
  for (uint64_t ea : eas) {
    const PTE pte = Pte_For(vsid, ea, ea);
    TLB_AddMapping(t.tlb, vsid << 12, ea, 12, 12, 0, 28, 0, &pte);
  }
  // The class is 3, from EA bits 12-19, so its four ways are entries 12 to 15.
  const int first = TLB_Class(t.tlb, vsid << 12, eas[0], 12, 28) << 2;
  for (int w = 0; w < 4; ++w) EXPECT_TRUE(t.tlb->entry[first + w].valid) << w;
  // Hits stamp the entry with the counter, then count on.
  const uint32_t counter = t.tlb->stamp_counter;
  TLB_ENTRY_t* hit = TLB_FindMapping(t.tlb, vsid << 12, eas[0], 12, 0, 28, 0, nullptr);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->stamp, counter);
  EXPECT_EQ(t.tlb->stamp_counter, counter + 1);
  TLB_FindMapping(t.tlb, vsid << 12, eas[1], 12, 0, 28, 0, nullptr);
  TLB_FindMapping(t.tlb, vsid << 12, eas[3], 12, 0, 28, 0, nullptr);
  // The hits went to ways 0, 1, 3 and again 0. Way 2 has had no hit since it was filled, so its
  // stamp is the oldest.
  TLB_FindMapping(t.tlb, vsid << 12, eas[0], 12, 0, 28, 0, nullptr);
  // Way 2 has the smallest stamp now: the hint names it.
  uint64_t hint = 0;
  // This fifth page falls in the same class but is not in it. The miss fills in the hint and
  // evicts nothing.
  EXPECT_EQ(TLB_FindMapping(t.tlb, vsid << 12, 0x0500000 + 0x3000, 12, 0, 28, 0, &hint), nullptr);
  const int c = first >> 2;
  // Way bits run from the left: way 0 is 0x8 and way 3 is 0x1. Way 2 is therefore 1 << 1 = 0x2,
  // and with class 3 in the bits above, the hint is 0x32.
  EXPECT_EQ(hint, (1ull << (4 - 1 - 2)) + (static_cast<uint64_t>(c) << 4));
}

TEST(TranslateTlb, HintOfAClassWithFreeWays) {
  Tlb t;
  uint64_t hint = 0;
  EXPECT_EQ(TLB_FindMapping(t.tlb, 0, 0x1000, 12, 0, 28, 0, &hint), nullptr);
  EXPECT_EQ(hint, 0x8u + (1u << 4));  // way 0 of class 1
  const PTE pte = Pte_For(0, 0x1000, 0x1000);
  TLB_AddMapping(t.tlb, 0, 0x1000, 12, 12, 0, 28, 0, &pte);
  // EA 0x101000 differs from 0x1000 only in bit 20, which is not hashed, so this is another page
  // of class 1. Way 0 is now taken and the hint moves to way 1.
  EXPECT_EQ(TLB_FindMapping(t.tlb, 0, 0x101000, 12, 0, 28, 0, &hint), nullptr);
  EXPECT_EQ(hint, 0x4u + (1u << 4));  // the first free way after way 0
}

TEST(TranslateTlb, RandomHintFollowsTheRotatingPointer) {
  Tlb t(1024, 4, TLB_RANDOM);
  const PTE pte = Pte_For(0, 0x1000, 0x1000);
  TLB_AddMapping(t.tlb, 0, 0x1000, 12, 12, 0, 28, 0, &pte);
  for (int i = 0; i < 3; ++i) ASSERT_NE(TLB_FindMapping(t.tlb, 0, 0x1000, 12, 0, 28, 0, nullptr), nullptr);
  uint64_t hint = 0;
  EXPECT_EQ(TLB_FindMapping(t.tlb, 0, 0x101000, 12, 0, 28, 0, &hint), nullptr);
  // Only one page of the class was filled, so free ways remain, and under LRU the same contents
  // gave way 1 in the previous test. With the random policy the pointer decides, whether or not a
  // way is free.
  EXPECT_EQ(hint & 0xF, 0x1u);  // way 3
}

TEST(TranslateTlb, RotatingPointerOutsideTheClassIsWrapped) {
  Tlb t(1024, 4, TLB_RANDOM);
  // Way numbers of a four-way class end at 3. The value 6 is cut down to 6 - 4 = 2 before it is
  // used, so the fill stays within its class.
  t.tlb->rotating_pointer = 6;  // what "set tlbinfo" may leave
  MessageCapture msgs;
  const PTE pte = Pte_For(0, 0x1000, 0x1000);
  TLB_ENTRY_t* e = TLB_AddMapping(t.tlb, 0, 0x1000, 12, 12, 0, 28, 0, &pte);
  ASSERT_NE(e, nullptr);
  // Way 2 of class 1 is entry 4 + 2 = 6. That this equals the pointer value set above is a
  // coincidence of the class chosen.
  EXPECT_EQ(e - t.tlb->entry, (1 << 2) + 2);
  EXPECT_TRUE(msgs.contains("TLB_Define_Replacement_Hint: internal TLB set > tlb associativity: 0x006")) << msgs.text();
}

TEST(TranslateTlb, IndexFormat) {
  Tlb t;
  struct Case {
    const char* name;
    uint64_t index;
    int entry;
    const char* warning;
  };
  // An index holds the class from bit 4 up and one bit per way below it, with way 0 at 0x8. Class
  // 5, way 3 is entry 5 * 4 + 3 = 23. Without a way bit the way counts as 4, one past the class:
  // class 7 gives 7 * 4 + 4 = 32, and class 255 gives 1024, which is outside the array and becomes
  // -1.
  const Case cases[] = {
      {"way 0 of class 0", 0x8, 0, nullptr},
      {"way 3 of class 5", (5 << 4) | 0x1, 23, nullptr},
      {"several ways: the lowest set bit", 0x6, 2,
       "TLB_Get_Entry_Index: Multiple sets specified in tlb_index=0x00000006; using left most (0x2)"},
      {"no way: the first entry of the next class", 7 << 4, 32,
       "TLB_Get_Entry_Index: No set specified in tlb_index=0x00000070"},
      {"no way in the last class: no entry", 0xFFull << 4, -1,
       "TLB_Get_Entry_Index: No set specified in tlb_index=0x00000FF0"},
      {"bits above the class ignored", (1ull << 40) | 0x8, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps a warning of an earlier row from satisfying a later one.
    MessageCapture msgs;
    EXPECT_EQ(TLB_Get_Entry_Index(t.tlb, c.index), c.entry) << c.name;
    if (c.warning) {
      EXPECT_TRUE(msgs.contains(c.warning)) << c.name << ": " << msgs.text();
    }
  }
}

// The last class without a way bit must neither read nor write past the array.
TEST(TranslateTlb, SoftwareAccessOfAnIndexWithoutEntryIsIgnored) {
  Tlb t;
  // Both start at 1, so the zeros below show that the read did store into them.
  uint64_t rpn = 1, vpn = 1;
  TLB_Read_Entry_Words(t.tlb, 0xFF0, 0, &rpn, &vpn);
  EXPECT_EQ(rpn, 0u);
  EXPECT_EQ(vpn, 0u);
  EXPECT_EQ(TLB_Write_Entry_From_SPRs(t.tlb, 0xFF0, 0, 0x5000, 0x1, 28), nullptr);
  // The whole array is checked, not just the last class, so that a write that went astray to
  // another entry would show up.
  for (int n = 0; n < t.tlb->entries; ++n) EXPECT_EQ(t.tlb->entry[n].valid, 0u) << n;
}

TEST(TranslateTlb, SoftwareWriteAndRead) {
  Tlb t;
  const uint64_t vsid = 0x321, ea = 0x12345000;
  const PTE pte = Pte_For(vsid, ea, 0x99000);
  // EA bits 12-19 are 0x45 and bits 24-27 are 2, so the class is 0x45 XOR 0x20 = 0x65, or 101. Way
  // 1 of it is entry 101 * 4 + 1 = 405.
  const int c = TLB_Class(t.tlb, vsid << 12, ea, 12, 28);
  // The index carries the class, way 1, and EA bits 12-22 in bits 37-47.
  const uint64_t index = (static_cast<uint64_t>(c) << 4) | 0x4 | (((ea >> 12) & 0x7FF) << 37);
  TLB_ENTRY_t* e = TLB_Write_Entry_From_SPRs(t.tlb, index, 3, pte.lower, pte.upper, 28);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e - t.tlb->entry, (c << 2) + 1);
  // A lookup by the full EA succeeds only if the write joined EA bits 12-22 from the index with
  // the higher bits from the upper word.
  EXPECT_EQ(TLB_FindMapping(t.tlb, vsid << 12, ea, 12, 3, 28, 0, nullptr), e);
  uint64_t rpn = 0, vpn = 0;
  TLB_Read_Entry_Words(t.tlb, index, 3, &rpn, &vpn);
  EXPECT_EQ(rpn, pte.lower);
  EXPECT_EQ(vpn, pte.upper);
  // A V word without V makes the entry invalid.
  TLB_Write_Entry_From_SPRs(t.tlb, index, 3, pte.lower, pte.upper & ~PTE_UPPER_V, 28);
  // The same index reaches the same slot, so the pointer from the first write shows the result of
  // the second.
  EXPECT_EQ(e->valid, 0u);
}

TEST(TranslateTlb, Invalidation) {
  struct Case {
    const char* name;
    int is;
    uint32_t lpid;
    int clears_class;
    int left;  // valid entries of the class afterwards (of three)
  };
  const Case cases[] = {
      {"IS 0 compares the tag", 0, 7, 0, 2},
      {"IS 0 ignores the LPID", 0, 99, 0, 2},
      {"IS 2 the entries of the LPID", 2, 1, 0, 1},
      {"IS 3 the whole class", 3, 0, 0, 0},
      {"IS 1 nothing", 1, 0, 0, 3},
      {"tlbie clears the class when configured", 0, 7, 1, 0},
  };
  for (const Case& c : cases) {
    Tlb t(1024, 4, TLB_LRU, c.clears_class);
    const uint64_t vsid = 0x55;
    // All three pages have 0x03 in EA bits 12-19 and nothing in bits 24-27, so they share class 3
    // and one tlbie can reach them all.
    const uint64_t eas[3] = {0x0103000, 0x0203000, 0x0303000};
    const int32_t lpids[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
      const PTE pte = Pte_For(vsid, eas[i], eas[i]);
      TLB_AddMapping(t.tlb, vsid << 12, eas[i], 12, 12, lpids[i], 28, 0, &pte);
    }
    const uint64_t epoch = Translation_Epoch;
    // RB is a virtual address, with the VSID above the 28-bit segment offset. It names the third
    // page, whose LPID is 2. The IS 0 rows pass LPID 7 or 99 and still remove it, while IS 2 with
    // LPID 1 removes the other two and leaves this one.
    const uint64_t rb = (vsid << 28) | eas[2];
    TLB_tlbie(t.tlb, rb, 12, c.is, c.lpid, 0, "tlbie");
    // The epoch must rise in every row, including IS 1, which removes no entry.
    EXPECT_GT(Translation_Epoch, epoch) << c.name;
    int left = 0;
    for (int n = 0; n < t.tlb->entries; ++n) left += t.tlb->entry[n].valid ? 1 : 0;
    EXPECT_EQ(left, c.left) << c.name;
  }
}

TEST(TranslateTlb, InvalidateAll) {
  Tlb t;
  const PTE pte = Pte_For(1, 0x1000, 0x1000);
  TLB_AddMapping(t.tlb, 1 << 12, 0x1000, 12, 12, 0, 28, 0, &pte);
  // The hit counts the stamp counter up, so the check for zero after the invalidation is a real
  // one.
  TLB_FindMapping(t.tlb, 1 << 12, 0x1000, 12, 0, 28, 0, nullptr);
  const uint64_t epoch = Translation_Epoch;
  TLB_Invalidate_All(nullptr, t.tlb);
  EXPECT_EQ(t.tlb->stamp_counter, 0u);
  EXPECT_GT(Translation_Epoch, epoch);
  EXPECT_EQ(TLB_FindMapping(t.tlb, 1 << 12, 0x1000, 12, 0, 28, 0, nullptr), nullptr);
}

TEST(TranslateTlb, ReplacementPolicyFromTheConfiguration) {
  {
    Machine m;
    // With no key given, the policy is LRU. Each machine has its own block, so the first is gone
    // before the second is built.
    EXPECT_EQ(m.cpu()->tlb->replacement_policy, TLB_LRU);
  }
  {
    Machine m(xlate_test::Keys{{"processor/TLB_repl_policy", "random"}});
    EXPECT_EQ(m.cpu()->tlb->replacement_policy, TLB_RANDOM);
  }
}

TEST(TranslateTlb, DisplayOfOneEntryAllAndOutOfRange) {
  Machine m;
  TLB_Struct* tlb = m.cpu()->tlb;
  ASSERT_NE(tlb, nullptr);
  const PTE pte{0x1234000000000081ull, 0x5000};
  // The entry is placed by number, past the class computation, so the listing can be compared with
  // fixed text.
  TLB_Add_Entry(tlb, 5, &pte, 0x1000, 3, 12, 28, 0);
  Tcl_Interp* interp = m.rig().interp();
  EXPECT_EQ(TLB_Display(tlb, interp, "5"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp),
               "   #       PTE_upper          PTE_lower       lpid   \n"
               "   5 V 0x1234000000000081 0x0000000000005000 0x00000003\n");
  Tcl_ResetResult(interp);
  // An entry asked for by number is listed even when it is invalid, with a blank in place of the
  // V. The "valid" form further down leaves it out.
  EXPECT_EQ(TLB_Display(tlb, interp, "6"), TCL_OK);
  EXPECT_NE(std::string(Tcl_GetStringResult(interp)).find("   6   0x0000000000000000"), std::string::npos);
  Tcl_ResetResult(interp);
  EXPECT_EQ(TLB_Display(tlb, interp, "valid"), TCL_OK);
  EXPECT_EQ(std::string(Tcl_GetStringResult(interp)).find("   6 "), std::string::npos);
  for (const char* bad : {"4096", "-1", "five"}) {
    Tcl_ResetResult(interp);
    EXPECT_EQ(TLB_Display(tlb, interp, bad), TCL_ERROR);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), std::string("Error: Invalid TLB number found:") + bad);
  }
}

TEST(TranslateTlb, GeometryErrorsAtCreation) {
  struct Case {
    uint32_t entries, ways;
    const char* message;
  };
  // Each row breaks one rule and keeps the others. In the last, 32 and 4 are both powers of two,
  // but 16 * 4 = 64 is more than 32.
  const Case cases[] = {
      {1000, 4, "entries=1000 is not a power of two"},
      {1024, 3, "associativity=3 is not a power of two"},
      {32, 4, "entries=32 is not at least 16 times associativity=4"},
  };
  // A bad geometry ends the process, so each construction runs in the child process of a death
  // test. That test matches the text on stderr, which is why the simulator's output is sent there
  // inside the statement.
  for (const Case& c : cases)
    EXPECT_DEATH(
        {
          Sim_OutputStream = stderr;
          Tlb(c.entries, c.ways);
        },
        c.message);
}

// ---------------------------------------------------------------------------
// The invalidation instructions.

constexpr uint32_t Word_X(uint32_t xo, uint32_t rs, uint32_t rb) { return (31u << 26) | (rs << 21) | (rb << 11) | (xo << 1); }
// Extended opcodes, which Word_X places from bit 1 up, next to the primary opcode 31.
constexpr uint32_t kTlbie = 306, kTlbiel = 274, kTlbia = 370, kTlbsync = 566;

TEST(TranslateTlb, TlbieReachesEveryOtherProcessorOncePerThread) {
  Machine m(xlate_test::Keys{{"cpus", "2"}, {"processor/number_of_threads", "2"}});
  ProcessorState* p0 = m.rig().cpu(0);
  ProcessorState* p1 = m.rig().cpu(1);
  ASSERT_NE(p1, nullptr);
  ASSERT_EQ(p0->thread_count, 2);
  m.msr(MSR_SF | MSR_HV);
  IOPDesc* r = m.record();
  m.thread()->GPR[3].value = 0x5000;
  r->word = Word_X(kTlbie, 0, 3);
  // The test counts debug messages, which depend on these flags. The TLB name at the start of a
  // message tells which processor did the work.
  xlate_test::Flags flags({DEBUG_TLBIE, DEBUG_ERATS});
  MessageCapture msgs;
  EXPECT_EQ(semantic_tlbie(r), 1);
  const std::string own = std::string(p0->tlb->name) + " tlbie, rb=";
  const std::string other = std::string(p1->tlb->name) + " tlbie, rb=";
  EXPECT_EQ(msgs.count(own), 1) << msgs.text();
  // The other processor has two threads and handles the broadcast once for each, while the issuing
  // one handles it once. The ERAT counts below follow the same split.
  EXPECT_EQ(msgs.count(other), 2) << msgs.text();
  EXPECT_EQ(msgs.count("Calling ERAT_Invalidate from micro tlbie -all"), 1);
  EXPECT_EQ(msgs.count("Calling ERAT_Invalidate from tlbie -all"), 2);
  // tlbiel stays on its own processor.
  msgs.clear();
  r->word = Word_X(kTlbiel, 0, 3);
  EXPECT_EQ(semantic_tlbiel(r), 1);
  // The text " tlbie, rb=" is 11 characters long. Cutting it off leaves the TLB name, to which the
  // tlbiel wording is added.
  EXPECT_EQ(msgs.count(own.substr(0, own.size() - 11) + " tlbiel, rb="), 1) << msgs.text();
  EXPECT_EQ(msgs.count(other), 0);
}

TEST(TranslateTlb, TlbielInvalidationSelector) {
  struct Case {
    const char* name;
    bool supports_is;
    uint64_t is_bits;
    int left;
  };
  const Case cases[] = {
      {"IS 3: the whole class", true, 3, 0},
      {"IS 2: the entries of the LPID", true, 2, 1},
      {"IS bits ignored without the option", false, 3, 2},
  };
  for (const Case& c : cases) {
    Machine m;
    m.option(PROC_OPT_SUPPORTS_TLBIE_IS, c.supports_is);
    m.msr(MSR_SF | MSR_HV);
    // IS 2 compares against this register, since the instruction carries no LPID here. The first
    // two entries belong to LPID 1 and go; the third stays.
    m.cpu()->LPIDR.value = 1;
    TLB_Struct* tlb = m.cpu()->tlb;
    const uint64_t vsid = 0x66;
    const uint64_t eas[3] = {0x0104000, 0x0204000, 0x0304000};
    const int32_t lpids[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
      const PTE pte = Pte_For(vsid, eas[i], eas[i]);
      TLB_AddMapping(tlb, vsid << 12, eas[i], 12, 12, lpids[i], 28, 0, &pte);
    }
    // The selector sits in RB bits 10-11, which are zero in the page address. With the option off
    // it is ignored, and just the page named by the address is removed, leaving two.
    m.thread()->GPR[3].value = (vsid << 28) | eas[0] | (c.is_bits << 10);
    m.record()->word = Word_X(kTlbiel, 0, 3);
    EXPECT_EQ(semantic_tlbiel(m.record()), 1) << c.name;
    int left = 0;
    for (int n = 0; n < tlb->entries; ++n) left += tlb->entry[n].valid ? 1 : 0;
    EXPECT_EQ(left, c.left) << c.name;
  }
}

TEST(TranslateTlb, TlbieOfALargePageUsesTheSizeOfItsSelector) {
  Machine m;
  // These options settle how the page size is encoded, so the test sets them itself and does not
  // depend on the configured defaults.
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_HID_LB, false);
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED, true);
  m.option(PROC_OPT_RFC2141_TLBIE_FORM, false);
  m.msr(MSR_SF | MSR_HV);
  m.thread()->GPR[3].value = 0x7770000 | 0x1000;  // RB bit 12: LP 1
  m.record()->word = Word_X(kTlbie, 1, 3);          // L = 1
  xlate_test::Flags flags({DEBUG_TLBIE});
  MessageCapture msgs;
  EXPECT_EQ(semantic_tlbie(m.record()), 1);
  // The size comes out as 16 offset bits, a 64 KB page. The RB value is reported with its selector
  // bit still in it: 0x7770000 + 0x1000 = 0x7771000.
  EXPECT_TRUE(msgs.contains("rb=0x0000000007771000,  page_offset_bits=16, s=28, is=0")) << msgs.text();
  EXPECT_TRUE(msgs.contains("LP=1")) << msgs.text();
}

TEST(TranslateTlb, TlbieFormWithTheLpidInRs) {
  Machine m;
  m.option(PROC_OPT_RFC2141_TLBIE_FORM, true);
  m.msr(MSR_SF | MSR_HV);
  m.thread()->GPR[3].value = 0x5001;  // RB bit 0: L
  m.thread()->GPR[4].value = 0xFFFFFFFF00000042ull;
  // In this form the field at bit 21 is a register number, here r4, whereas in the previous test
  // it carried L. The upper half of r4 is set to ones to show that the LPID is taken from the low
  // 32 bits alone.
  m.record()->word = Word_X(kTlbie, 4, 3);
  xlate_test::Flags flags({DEBUG_TLBIE});
  MessageCapture msgs;
  EXPECT_EQ(semantic_tlbie(m.record()), 1);
  EXPECT_TRUE(msgs.contains("rb=0x0000000000005001,  page_offset_bits=12, s=28, is=0, lpid=0x00000042, LP=0"))
      << msgs.text();
}

TEST(TranslateTlb, PrivilegeOfTheInstructions) {
  struct Case {
    const char* name;
    int (*routine)(IOPDesc*);
    uint32_t xo;
    uint64_t msr;
    bool allow_tlbia;
    uint64_t reason;  // SRR1 reason of the program interrupt, 0: completes
  };
  // Problem state is refused even with MSR_HV set. The tlbia row with the option off runs in
  // hypervisor state, so the option and not the privilege refuses it, and the reason is 0x80000
  // instead of 0x40000.
  const Case cases[] = {
      {"tlbie needs hypervisor state", semantic_tlbie, kTlbie, MSR_SF, true, 0x40000},
      {"tlbie from problem state", semantic_tlbie, kTlbie, MSR_SF | MSR_HV | MSR_PR, true, 0x40000},
      {"tlbiel needs hypervisor state", semantic_tlbiel, kTlbiel, MSR_SF, true, 0x40000},
      {"tlbsync needs hypervisor state", semantic_tlbsync, kTlbsync, MSR_SF, true, 0x40000},
      {"tlbsync in hypervisor state", semantic_tlbsync, kTlbsync, MSR_SF | MSR_HV, true, 0},
      {"tlbia without ALLOW_TLBIA", semantic_tlbia, kTlbia, MSR_SF | MSR_HV, false, 0x80000},
      {"tlbia from problem state", semantic_tlbia, kTlbia, MSR_SF | MSR_PR, true, 0x40000},
      {"tlbia in supervisor state", semantic_tlbia, kTlbia, MSR_SF, true, 0},
  };
  for (const Case& c : cases) {
    // A new machine for each row, so that neither a pending interrupt nor a removed entry carries
    // over to the next.
    Machine m;
    m.option(PROC_OPT_ALLOW_TLBIA, c.allow_tlbia);
    m.msr(c.msr);
    TLB_Struct* tlb = m.cpu()->tlb;
    const PTE pte = Pte_For(1, 0x1000, 0x1000);
    TLB_AddMapping(tlb, 1 << 12, 0x1000, 12, 12, 0, 28, 0, &pte);
    // RB names the page filled above, so a tlbie or tlbiel that got past the privilege check would
    // remove it.
    m.thread()->GPR[3].value = (1ull << 28) | 0x1000;
    m.record()->word = Word_X(c.xo, 0, 3);
    MessageCapture msgs;
    const uint64_t pc = m.thread()->PC.value;
    const int result = c.routine(m.record());
    if (c.reason == 0) {
      EXPECT_EQ(result, 1) << c.name;
      EXPECT_EQ(m.thread()->PC.value, pc + 4) << c.name;
      EXPECT_EQ(m.pending(), nullptr) << c.name;
    } else {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_EQ(m.thread()->PC.value, pc) << c.name;
      ASSERT_NE(m.pending(), nullptr) << c.name;
      EXPECT_EQ(m.pending()->srr1_set, c.reason) << c.name;
      // A refused instruction must leave the entry in the TLB, just as it leaves the PC where it
      // was.
      EXPECT_NE(TLB_FindMapping(tlb, 1 << 12, 0x1000, 12, 0, 28, 0, nullptr), nullptr) << c.name;
    }
    if (!c.allow_tlbia) {
      EXPECT_TRUE(msgs.contains("attempt to use tlbia causes interrupt")) << c.name;
    }
    // Of the two instructions that complete, tlbia alone is expected to empty the TLB, so the
    // tlbsync row is left out.
    if (c.xo == kTlbia && c.reason == 0) {
      EXPECT_EQ(TLB_FindMapping(tlb, 1 << 12, 0x1000, 12, 0, 28, 0, nullptr), nullptr) << c.name;
    }
  }
}

}  // namespace
