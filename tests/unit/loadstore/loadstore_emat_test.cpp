// The effective-address map: installation of real-mode and translated
// accesses, shared segment tables and frames, the invalidations that SLB and
// TLB instructions make (no page may lead to a stale host page afterwards),
// the self-modifying-code rule, ZAP and the region accounting, the dump.
#include <sys/mman.h>

#include <cstdio>

#include "common/emat/emat.h"
#include "common/processor/core/registers/registers.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::MessageCapture;
using ls_test::Rig;

// Neighbouring 4 KB pages of RAM. Both lie in the 256 MB segment 0 (0x100000 >> 28 is 0), so they
// share a segment table and differ only in the page index, 0x100 and 0x101.
constexpr uint64_t kPageA = 0x100000;
constexpr uint64_t kPageB = 0x101000;

// An access that translation would have left behind.
MemAccess Translated(uint64_t ea, uint64_t ra, uint64_t vsid, int kind, uint8_t prot = 0) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.xlate_ea = ea;
  a.ra = ra;
  // The access holds the VSID shifted up by 12 bits, so 0x1234 goes in as 0x1234000; the segment
  // table's KNVB_vsid shows it as 0x1234 again.
  a.vsid = vsid << 12;
  a.xlate_source = 2;
  a.kind = static_cast<uint16_t>(kind);
  a.prot = prot;
  a.length = 4;
  return a;
}

// An access made with relocation off: the EA is the RA, source 1 marks it as real, and the VSID
// stays 0 because emat_add keys the segment table by the real segment number instead.
MemAccess Real(uint64_t ea, int kind) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.xlate_ea = ea;
  a.ra = ea;
  a.vsid = 0;
  a.xlate_source = 1;
  a.kind = static_cast<uint16_t>(kind);
  a.length = 4;
  return a;
}

// Finds the map's entry for an EA, or null if its segment has no table. A 256 MB segment holds
// 0x10000 pages of 4 KB, hence the mask: 0x10005000 gives entry 5. An entry that exists may still
// be all zero, which means nothing is installed.
const emat_page* Page(emat_s* map, uint64_t ea) {
  emat_segment* table = emat_lookup_segment(map, ea);
  return table ? &table->pages[(ea >> 12) & 0xFFFF] : nullptr;
}

class EmatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = rig_.thread();
    rig_.mode(64);
  }
  // The extra MSR bits go into the lookup only; the thread's own MSR is unchanged. Map(MSR_DR)
  // therefore picks the translated context while the thread itself stays in real mode.
  emat_s* Map(uint64_t extra_msr = 0, int kind = MEM_ACCESS_LOAD) {
    return Thread_Get_EMAT(t_, t_->MSR.value | extra_msr, kind);
  }
  // Null where no host memory backs the real address, which the device page test relies on.
  char* Host(uint64_t pa) const { return MemMap_Resolve(t_->memory_client, pa); }

  Rig rig_;
  ThreadState* t_ = nullptr;
};

TEST_F(EmatTest, LinksAreOffsetsFromTheBiasAndZeroIsNone) {
  int object = 0;
  EXPECT_EQ(emat_link(nullptr), 0u);
  EXPECT_EQ(emat_target<int>(0), nullptr);
  const uint64_t link = emat_link(&object);
  EXPECT_NE(link, 0u);
  EXPECT_EQ(emat_target<int>(link), &object);
  // Measuring from the bias leaves 0 free to mean "no link", so a zeroed entry has no targets at
  // all.
  EXPECT_EQ(link, reinterpret_cast<uint64_t>(&object) - reinterpret_cast<uint64_t>(emat_get_bias()));
  // These offsets pin the order of the three 8-byte links within a page entry: store, load, fetch.
  EXPECT_EQ(emat_store_offset(), 0);
  EXPECT_EQ(emat_load_offset(), 8);
  EXPECT_EQ(emat_fetch_offset(), 16);
}

TEST_F(EmatTest, RealAndTranslatedViewsOfOnePageUseTheirOwnSegmentTablesAndShareTheFrame) {
  ASSERT_NE(Host(kPageA), nullptr);
  emat_s* real_map = Map();
  ASSERT_NE(real_map, nullptr);
  EXPECT_EQ(real_map->context, EMAT_HYPER_REAL);
  MemAccess real = Real(kPageA + 0x234, MEM_ACCESS_LOAD);
  emat_add(real_map, t_, &real);
  emat_segment* real_table = emat_lookup_segment(real_map, kPageA);
  ASSERT_NE(real_table, nullptr);
  // The real 256 MB segment number, no flags.
  EXPECT_EQ(real_table->KNVB_vsid, kPageA >> 28);
  const emat_page* p = Page(real_map, kPageA);
  // The access was at offset 0x234, but the link leads to the start of the host page, since one
  // entry serves the whole page.
  EXPECT_EQ(emat_target<char>(p->load), Host(kPageA));
  // A load installs the load link alone; stores and fetches must still come through emat_add
  // before they get one.
  EXPECT_EQ(p->store, 0u);
  EXPECT_EQ(p->fetch, 0u);
  auto* frame = emat_target<frame_s>(p->frame);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->pa, kPageA);
  EXPECT_EQ(frame->host_page, Host(kPageA));

  emat_s* xlate_map = Map(MSR_DR);
  ASSERT_NE(xlate_map, nullptr);
  EXPECT_EQ(xlate_map->context, EMAT_HYPER_XLATE);
  MemAccess xlate = Translated(kPageA + 0x234, kPageA + 0x234, 0x1234, MEM_ACCESS_STORE, 8);
  emat_add(xlate_map, t_, &xlate);
  emat_segment* xlate_table = emat_lookup_segment(xlate_map, kPageA);
  ASSERT_NE(xlate_table, nullptr);
  EXPECT_NE(xlate_table, real_table);
  // V (reached through translation) and K (Ks of a supervisor access).
  EXPECT_EQ(xlate_table->KNVB_vsid, EMAT_SEG_V | EMAT_SEG_K | 0x1234);
  const emat_page* q = Page(xlate_map, kPageA);
  EXPECT_EQ(emat_target<frame_s>(q->frame), frame);
  // The store link leads to the frame, not to host memory. The frame's host_page_link then decides
  // whether stores may go straight to the page, so one change there reaches every entry that
  // shares the frame.
  EXPECT_EQ(emat_target<frame_s>(q->store), frame);
  // Installing a store fills in the load link as well, unlike the load above, which left the store
  // link empty.
  EXPECT_EQ(emat_target<char>(q->load), Host(kPageA));
}

TEST(EmatThreads, ThreadsShareSegmentTablesOfTheSameSegment) {
  Rig two(ls_test::Keys{{"cpus", "2"}});
  ThreadState* a = two.thread(0);
  ThreadState* b = two.thread(1);
  two.mode(64, a);
  two.mode(64, b);
  emat_s* ma = Thread_Get_EMAT(a, a->MSR.value | MSR_DR, MEM_ACCESS_LOAD);
  emat_s* mb = Thread_Get_EMAT(b, b->MSR.value | MSR_DR, MEM_ACCESS_LOAD);
  MemAccess x = Translated(0x10000000, kPageA, 0x77, MEM_ACCESS_LOAD);
  emat_add(ma, a, &x);
  emat_add(mb, b, &x);
  emat_segment* ta = emat_lookup_segment(ma, 0x10000000);
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(emat_lookup_segment(mb, 0x10000000), ta);
  // Each map that points to the shared table holds one reference, so two installations of the same
  // VSID give 2 rather than a second table.
  EXPECT_EQ(ta->references, 2);
}

TEST_F(EmatTest, InvalidatingAnEaDropsEverySegmentOfItsTerabyte) {
  emat_s* map = Map(MSR_DR);
  // A terabyte is EA >> 40: the first two addresses give 0, the last gives 1. Each one gets its
  // own VSID, so no table is shared between them.
  const uint64_t eas[] = {0x10000000, 0x20000000, 0x10000000000ull};
  for (size_t i = 0; i < 3; i++) {
    MemAccess x = Translated(eas[i], kPageA, 0x100 + i, MEM_ACCESS_LOAD);
    emat_add(map, t_, &x);
    ASSERT_NE(emat_lookup_segment(map, eas[i]), nullptr) << i;
  }
  // This EA lies in segment 3, where nothing was installed, yet segments 1 and 2 must go too
  // because all three are in terabyte 0.
  emat_invalidate_ea(map, 0x3ABCDEF0, "slbie");
  EXPECT_EQ(emat_lookup_segment(map, eas[0]), nullptr);
  EXPECT_EQ(emat_lookup_segment(map, eas[1]), nullptr);
  EXPECT_NE(emat_lookup_segment(map, eas[2]), nullptr);
  // All seven slots of the thread, as slbia's per-entry calls make it.
  emat_invalidate_ea_all(t_, eas[2], "slbia");
  EXPECT_EQ(emat_lookup_segment(map, eas[2]), nullptr);
  EXPECT_EQ(map->active_entries, nullptr);
}

TEST_F(EmatTest, TlbieClearsThePagesInEveryTableOfTheVsidBucket) {
  emat_s* map = Map(MSR_DR);
  // Two VSIDs that differ only above the 20 bits tlbie passes, and a third
  // in another bucket.
  MemAccess a5 = Translated(0x10005000, kPageA, 0x00345, MEM_ACCESS_LOAD);
  MemAccess a6 = Translated(0x10006000, kPageB, 0x00345, MEM_ACCESS_LOAD);
  MemAccess b5 = Translated(0x20005000, kPageA, 0x100345, MEM_ACCESS_LOAD);
  MemAccess c5 = Translated(0x30005000, kPageA, 0x00346, MEM_ACCESS_LOAD);
  for (MemAccess* x : {&a5, &a6, &b5, &c5}) emat_add(map, t_, x);
  ASSERT_NE(Page(map, 0x10005000)->load, 0u);
  // The operand is the VSID above a 28-bit segment offset, here page 5 of VSID 0x345. Since
  // 0x100345 & 0xFFFFF is also 0x345, the table of b5 falls under the same invalidation.
  segtab_tlbie(t_->mcm->memory_map->segment_table, (0x345ull << 28) | 0x5000, 20, 12, 0);
  const emat_page zero{};
  // The tables themselves stay in the map; only the entry for page 5 is wiped, frame link
  // included. A frame link left behind would make the next installation see a conflict with the
  // old frame.
  for (uint64_t ea : {0x10005000ull, 0x20005000ull}) {
    const emat_page* p = Page(map, ea);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, &zero, sizeof zero), 0) << std::hex << ea;
  }
  // The survivors show both limits: a6 has the same VSID but page 6, and c5 has page 5 but VSID
  // 0x346.
  EXPECT_NE(Page(map, 0x10006000)->load, 0u);
  EXPECT_NE(Page(map, 0x30005000)->load, 0u);
}

TEST_F(EmatTest, APageRemappedAfterTlbieLeadsToTheNewHostPage) {
  emat_s* map = Map(MSR_DR);
  MemAccess old_mapping = Translated(0x10005000, kPageA, 0x345, MEM_ACCESS_LOAD);
  emat_add(map, t_, &old_mapping);
  segtab_tlbie(t_->mcm->memory_map->segment_table, (0x345ull << 28) | 0x5000, 20, 12, 0);
  // Captured from here on, so that the check below sees just what the second installation says.
  MessageCapture messages(MessageCapture::Form::Console);
  MemAccess new_mapping = Translated(0x10005000, kPageB, 0x345, MEM_ACCESS_LOAD);
  emat_add(map, t_, &new_mapping);
  EXPECT_EQ(emat_target<char>(Page(map, 0x10005000)->load), Host(kPageB));
  EXPECT_FALSE(messages.contains("old frame"));
}

TEST_F(EmatTest, ASecondFrameForAMappedPageClearsItsLinksWithFourWarnings) {
  emat_s* map = Map(MSR_DR);
  MemAccess first = Translated(0x10005000, kPageA, 0x345, MEM_ACCESS_LOAD);
  emat_add(map, t_, &first);
  MessageCapture messages(MessageCapture::Form::Console);
  MemAccess stale = Translated(0x10005000, kPageB, 0x345, MEM_ACCESS_LOAD);
  // With no tlbie in between, the entry still names the frame of kPageA while the access resolves
  // to kPageB.
  emat_add(map, t_, &stale);
  EXPECT_EQ(messages.count("WARNING: "), 4) << messages.text();
  EXPECT_TRUE(messages.contains("old frame = <")) << messages.text();
  EXPECT_TRUE(messages.contains("    old->pa = 0x0000000000100000")) << messages.text();
  EXPECT_TRUE(messages.contains("    new->pa = 0x0000000000101000")) << messages.text();
  const emat_page zero{};
  // The conflicting entry ends up empty, not switched to the new page, so no link leads to either
  // host page.
  EXPECT_EQ(std::memcmp(Page(map, 0x10005000), &zero, sizeof zero), 0);
}

TEST(EmatThreads, TlbiaEmptiesTheMapsOfEveryThreadAndTheMachinesPools) {
  Rig two(ls_test::Keys{{"cpus", "2"}});
  ThreadState* a = two.thread(0);
  ThreadState* b = two.thread(1);
  two.mode(64, a);
  two.mode(64, b);
  emat_s* ma = Thread_Get_EMAT(a, a->MSR.value, MEM_ACCESS_LOAD);
  emat_s* mb = Thread_Get_EMAT(b, b->MSR.value | MSR_DR, MEM_ACCESS_LOAD);
  MemAccess r = Real(kPageA, MEM_ACCESS_LOAD);
  MemAccess x = Translated(0x10000000, kPageB, 0x55, MEM_ACCESS_LOAD);
  emat_add(ma, a, &r);
  emat_add(mb, b, &x);
  // Issued on thread a alone, yet it must also empty b's map. The two maps cover both contexts,
  // real in a and translated in b.
  EMAT_TLBIA(a, "tlbia");
  EXPECT_EQ(ma->active_entries, nullptr);
  EXPECT_EQ(mb->active_entries, nullptr);
  EXPECT_EQ(emat_lookup_segment(ma, kPageA), nullptr);
  EXPECT_EQ(emat_lookup_segment(mb, 0x10000000), nullptr);
  EXPECT_EQ(a->mcm->memory_map->segment_table->in_use, nullptr);
}

TEST_F(EmatTest, WritesThatOutnumberTheModeMakeTheNextFetchSelfChecking) {
  struct Case {
    int width;
    int writes_before_check;  // writes after which a fetch turns self-checking on
  };
  // In 32-bit mode writes 1 and 2 leave the code plain and the fetch after write 3 turns checking
  // on; in 64-bit mode it takes write 4.
  const Case cases[] = {{32, 3}, {64, 4}};
  // The rule needs a translated mode, so the machine's mode is switched for this test and put back
  // at the end.
  const int32_t saved_mode = rig_.machine()->mode;
  rig_.machine()->mode = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    rig_.mode(c.width);
    emat_s* map = Map();
    // Drops the frame left by the previous width, so that its write count and checking state do
    // not carry over into this case.
    ZAP("test", __FILE__, __LINE__);
    MemAccess fetch = Real(kPageA, MEM_ACCESS_FETCH);
    // Eight bytes further on but in the same page, so the store and the fetch meet in one frame.
    MemAccess store = Real(kPageA + 8, MEM_ACCESS_STORE);
    emat_add(map, t_, &fetch);
    auto* frame = emat_target<frame_s>(Page(map, kPageA)->frame);
    ASSERT_NE(frame, nullptr);
    // Translated code that does not check itself sends stores to the slow path.
    EXPECT_EQ(frame->host_page_link, 0u);
    for (int w = 1; w < c.writes_before_check; w++) {
      emat_add(map, t_, &store);
      EXPECT_EQ(frame->write_count, w);
      EXPECT_EQ(frame->host_page_link, emat_link(frame->host_page));  // the code was dropped
      // Fetching again puts code back on the page, so each store in this loop hits a page that has
      // code to drop.
      emat_add(map, t_, &fetch);
      EXPECT_EQ(frame->self_checking, 0u);
    }
    emat_add(map, t_, &store);
    emat_add(map, t_, &fetch);
    EXPECT_EQ(frame->self_checking, 1u);
    // Turning self-checking on starts the write count afresh.
    EXPECT_EQ(frame->write_count, 0);
    // Stores no longer drop a self-checking page's code.
    const uint64_t link = frame->host_page_link;
    EXPECT_NE(link, 0u);
    emat_add(map, t_, &store);
    EXPECT_EQ(frame->write_count, 0);
    EXPECT_EQ(frame->host_page_link, link);
    // Eleven fetch events take it back to plain code.
    for (int f = 1; f < 11; f++) emat_add(map, t_, &fetch);
    EXPECT_EQ(frame->self_checking, 1u);
    // Ten fetches have left the flag set; this is the eleventh. Afterwards the link is 0 again, so
    // stores once more take the slow path as they did after the first fetch.
    emat_add(map, t_, &fetch);
    EXPECT_EQ(frame->self_checking, 0u);
    EXPECT_EQ(frame->checking_fetch_count, 0);
    EXPECT_EQ(frame->host_page_link, 0u);
  }
  rig_.machine()->mode = saved_mode;
}

TEST_F(EmatTest, TheSelfModifyingCodeRuleIsOffOutsideTheTranslatedModes) {
  // The test rests on this default mode, so it is checked before the stores run.
  ASSERT_EQ(rig_.machine()->mode, 6);
  emat_s* map = Map();
  MemAccess store = Real(kPageA, MEM_ACCESS_STORE);
  for (int i = 0; i < 5; i++) emat_add(map, t_, &store);
  auto* frame = emat_target<frame_s>(Page(map, kPageA)->frame);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->write_count, 0);
}

TEST_F(EmatTest, ADevicePageIsNeverInstalled) {
  emat_s* map = Map();
  MessageCapture messages(MessageCapture::Form::Console);
  // Past the end of RAM nothing resolves to host memory.
  MemAccess io = Real(0x7FF000000000ull, MEM_ACCESS_LOAD);
  // A precondition: if this address resolved to RAM, the checks below would prove nothing.
  ASSERT_EQ(Host(io.ra), nullptr);
  emat_add(map, t_, &io);
  EXPECT_EQ(emat_lookup_segment(map, io.ea), nullptr);
  // A device access is ordinary, so it is passed over without a message, unlike the unknown source
  // in the next test.
  EXPECT_EQ(messages.text(), "");
}

TEST_F(EmatTest, AnUnknownTranslationSourceIsAWarningAndInstallsNothing) {
  emat_s* map = Map();
  MessageCapture messages(MessageCapture::Form::Console);
  MemAccess a = Real(kPageA, MEM_ACCESS_LOAD);
  // The helpers use source 1 for real and 2 for translated accesses; 7 is neither.
  a.xlate_source = 7;
  emat_add(map, t_, &a);
  EXPECT_TRUE(messages.contains("WARNING: unknown xsrc(7)")) << messages.text();
  EXPECT_EQ(map->active_entries, nullptr);
}

TEST_F(EmatTest, ZapDropsEveryTableAndFrameAndTheReportCountsIt) {
  MessageCapture messages(MessageCapture::Form::Console);
  // The zap counters outlast a single test. Printing once uses up what earlier tests left, so the
  // report below counts just the two zaps made here.
  emat_print_zaps();
  messages.clear();
  emat_s* map = Map();
  MemAccess a = Real(kPageA, MEM_ACCESS_LOAD);
  MemAccess b = Real(kPageB, MEM_ACCESS_LOAD);
  emat_add(map, t_, &a);
  emat_add(map, t_, &b);
  IPT* ipt = t_->mcm->memory_map->ipt;
  // At least two, because each page has a frame of its own; the lookups then confirm that both can
  // be found by host address before the zap.
  ASSERT_GE(ipt->frames, 2u);
  ASSERT_NE(frame_lookup(ipt, Host(kPageA), 0, nullptr), nullptr);
  ASSERT_NE(frame_lookup(ipt, Host(kPageB), 0, nullptr), nullptr);
  ZAP("test", __FILE__, __LINE__);
  EXPECT_EQ(map->first_level, nullptr);
  EXPECT_EQ(map->active_entries, nullptr);
  EXPECT_EQ(ipt->frames, 0u);
  // Every page's frame is gone from its bucket, not only the first one's.
  EXPECT_EQ(frame_lookup(ipt, Host(kPageA), 0, nullptr), nullptr);
  EXPECT_EQ(frame_lookup(ipt, Host(kPageB), 0, nullptr), nullptr);
  EXPECT_EQ(t_->mcm->memory_map->segment_table->in_use, nullptr);
  // The map refills lazily.
  emat_add(map, t_, &a);
  EXPECT_NE(emat_lookup_segment(map, kPageA), nullptr);
  EXPECT_NE(frame_lookup(ipt, Host(kPageA), 0, nullptr), nullptr);

  ZAP("test", __FILE__, __LINE__);
  // Read before the report is printed, since the leak figure appears only when it differs from the
  // one reported last.
  const int32_t reported = emat_regions()->reported;
  emat_print_zaps();
  char expected[64];
  if (emat_regions()->live_at_zap != reported)
    snprintf(expected, sizeof expected, " [2 Zaps] [%d leaks]", emat_regions()->live_at_zap);
  else
    snprintf(expected, sizeof expected, " [2 Zaps]");
  EXPECT_EQ(messages.text(), expected);
  messages.clear();
  // Nothing was zapped since the last report, so a second one stays silent.
  emat_print_zaps();
  EXPECT_EQ(messages.text(), "");
}

TEST_F(EmatTest, GrowingPastTheRegionLimitZapsEverything) {
  // Takes the present number of live regions as the baseline that utils_check measures growth
  // against, whatever earlier tests have mapped.
  ZAP("baseline", __FILE__, __LINE__);
  const int64_t zaps = emat_regions()->zaps;
  utils_check(0);
  EXPECT_EQ(emat_regions()->zaps, zaps);
  void* region = emat_map("test region", 4096, PROT_READ | PROT_WRITE, 0, nullptr);
  ASSERT_NE(region, nullptr);
  // Growth is now 1. A limit of 1 tolerates it, as only growth beyond the limit zaps; the limit of
  // 0 below does not.
  utils_check(1);
  EXPECT_EQ(emat_regions()->zaps, zaps);
  utils_check(0);
  EXPECT_EQ(emat_regions()->zaps, zaps + 1);
  // The zap moves the baseline up to include the test region, which is still mapped and must be
  // unmapped here.
  EXPECT_EQ(emat_regions()->live_at_zap, emat_regions()->live);
  emat_unmap(region, 4096);
}

TEST_F(EmatTest, AMappingThatCannotBeMadeIsAFatalErrorWithTheFallback) {
  MessageCapture messages(MessageCapture::Form::Console);
  int fallback = 0;
  const int32_t live = emat_regions()->live;
  // No 64-bit host can map 2^62 bytes, so this reliably takes the failure path, where the caller's
  // fallback comes back in place of a region.
  void* region = emat_map("impossible", size_t{1} << 62, PROT_READ | PROT_WRITE, 1, &fallback);
  EXPECT_EQ(region, &fallback);
  EXPECT_TRUE(messages.contains("FATAL ERROR: can't allocate impossible (0 bytes)\n")) << messages.text();
  // A failed mapping must not count as live, or it would later pass for growth or a leak.
  EXPECT_EQ(emat_regions()->live, live);
  // Clears the global stop word so that the fatal error provoked here does not affect later tests.
  Sim_StopWord = 0;
}

TEST_F(EmatTest, TheDumpListsSegmentsAndPagesIndented) {
  emat_s* map = Map();
  ZAP("test", __FILE__, __LINE__);
  MemAccess a = Real(kPageA + 0x10, MEM_ACCESS_LOAD);
  emat_add(map, t_, &a);
  MessageCapture messages(MessageCapture::Form::Console);
  // The indent of 4 applies to the context line; segments and pages each go 4 deeper, at 8 and 12.
  emat_dump(map, 4);
  char page[160];
  // The page is listed by its offset in the segment, 0x100000, without the 0x10 of the access.
  // Only the load link is shown because only a load was installed.
  snprintf(page, sizeof page, "off = 0x0000000000100000 load_ma = <%p> frame_pa = 0x0000000000100000",
           static_cast<void*>(Host(kPageA)));
  // Each line begins with its newline and the last one has none after it, so the text must match
  // exactly from the first character.
  const std::string expected = std::string("\n|    hyper_real#0:") + "\n|        ea = 0x0000000000000000" +
                               "\n|            KNVB_vsid = 0x0000000000000000" + "\n|            " + page;
  EXPECT_EQ(messages.text(), expected);
}

TEST_F(EmatTest, TranslationSourceKindsAndTheirMasksAndOffsets) {
  struct Case {
    uint64_t msr;
    uint64_t hrmor, rmor;
    // Selects which relocation bit counts: MSR[IR] for a fetch, MSR[DR] for data. With DR set and
    // IR clear, data gives kind 5 and a fetch gives kind 4.
    int is_fetch;
    int kind;
    uint64_t mask, offset;
  };
  // Clears the top four address bits: 0xF000000000001000 becomes 0x1000. Relocated accesses keep
  // all 64 bits.
  const uint64_t real60 = (1ull << 60) - 1;
  const Case cases[] = {
      {MSR_SF | MSR_DR, 0, 0, 0, 5, ~0ull, 0},
      {MSR_SF | MSR_IR, 0, 0, 1, 5, ~0ull, 0},
      {MSR_SF | MSR_DR, 0, 0, 1, 4, real60, 0},  // the fetch side is not relocated
      {MSR_SF | MSR_HV, 0x4000000, 0, 0, 1, real60, 0x4000000},
      {MSR_SF | MSR_HV, 0, 0, 0, 2, real60, 0},
      {MSR_SF, 0, 0x8000000, 0, 3, real60, 0x8000000},
      {MSR_SF, 0x4000000, 0, 0, 4, real60, 0},
  };
  ProcessorState* p = rig_.cpu();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.msr << " fetch " << c.is_fetch);
    t_->MSR.value = c.msr;
    p->HRMOR.value = c.hrmor;
    p->RMOR.value = c.rmor;
    // With relocation off, MSR[HV] chooses the register: HRMOR gives kind 1, or 2 when it is zero;
    // RMOR gives kind 3, or 4 when it is zero. The last case sets HRMOR without HV and still gets
    // offset 0.
    const int kind = emat_real_address(t_, c.is_fetch);
    EXPECT_EQ(kind, c.kind);
    uint64_t mask = 0, offset = 0;
    emat_xsrc_mask_offset(t_, kind, &mask, &offset);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(offset, c.offset);
  }
  // The offset starts at 1 so that the 0 expected below must have been written by the call. Kind 0
  // takes its mask from the processor rather than the fixed 60 bits.
  uint64_t mask = 0, offset = 1;
  emat_xsrc_mask_offset(t_, 0, &mask, &offset);
  EXPECT_EQ(mask, p->real_mode_address_mask);
  EXPECT_EQ(offset, 0u);
  MessageCapture messages(MessageCapture::Form::Console);
  // One past the highest valid kind, 5, and therefore a fatal error.
  emat_xsrc_mask_offset(t_, 6, &mask, &offset);
  EXPECT_TRUE(messages.contains("FATAL ERROR: unknown xmode, emat_xsrc_mask_offset(6)")) << messages.text();
  Sim_StopWord = 0;
  p->HRMOR.value = p->RMOR.value = 0;
}

}  // namespace
