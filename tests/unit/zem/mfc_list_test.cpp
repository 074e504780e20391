// The MFC's list commands, its signal and cache commands: where list
// elements land in local store and in memory, the stall-and-notify
// handshake with the SPU, the element errors, and what SNDSIG and the SDCR
// commands write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/storage/reservation.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MessageCapture;
using zem_test::Command;
using zem_test::Contains;
using zem_test::MfcRig;
using zem_test::kBase;
using zem_test::kPriv1;
using zem_test::kProblem;

namespace {

// One list element as the tests write it down. Nothing here limits the values, so put_list can lay
// out elements with illegal sizes on purpose.
struct Element {
  uint32_t size;
  uint32_t ea;  // low word of the element's address
  // Becomes the top bit of the element's first word. Left out of an initializer it is false, so
  // {16, 0x40200} is an element that does not stall.
  bool stall = false;
};

class ListFixture : public MfcRig {
 public:
  ListFixture() { write(kPriv1, 8, 0x21); }
  APU_t* spu() const { return mfc()->spu; }
  // Packs each element into 8 bytes of local store, flag and size in the high word and address in
  // the low word. {16, 0x40300, true} is written as 0x8000001000040300. The size is ORed in
  // unmasked, so it must stay below bit 31 or it would set the stall flag.
  void put_list(uint32_t list_addr, const std::vector<Element>& elements) {
    for (size_t i = 0; i < elements.size(); ++i) {
      const Element& e = elements[i];
      const uint64_t word0 = (e.stall ? 0x80000000ull : 0) | e.size;
      write(kBase + list_addr + 8 * i, 8, (word0 << 32) | e.ea);
    }
  }
  // Looks straight into the SPU's local-store array, while mem() goes through the rig's read of a
  // real address, one byte at a time.
  uint8_t ls(uint32_t address) const { return spu()->ls[address]; }
  uint8_t mem(uint64_t address) { return static_cast<uint8_t>(read(address, 1)); }
};

// The multiplier is odd, so 256 consecutive addresses give 256 different bytes, and data moved by
// a few bytes shows up as a mismatch. The pattern repeats every 256 addresses.
uint8_t Pattern(uint64_t address) { return static_cast<uint8_t>(address * 7 + 3); }

// Where each element's first byte lands in local store: each element starts
// at the next 16-byte boundary after the previous one ends, moved on by its
// address's offset inside 16 bytes.
std::vector<uint32_t> ListPlacement(uint32_t lsa, const std::vector<Element>& elements) {
  // With kFourElements and lsa 0x3000 the result is 0x3000, 0x3024, 0x303A, 0x3040. The second
  // element ends at 0x3028, which rounds up to 0x3030, and the third adds its offset of 0xA.
  std::vector<uint32_t> at;
  uint32_t next = lsa;
  for (const Element& e : elements) {
    uint32_t start = next;
    while (start % 16) ++start;
    // The offset is added after the rounding, which keeps the local-store and memory addresses
    // equal in their low four bits.
    start += e.ea % 16;
    at.push_back(start);
    next = start + e.size;
  }
  return at;
}

// Sizes and offsets are mixed so that the rounding and the offset both matter: two elements start
// on a 16-byte boundary, one lies at offset 4 and one at offset 0xA. Four elements make a list of
// 32 bytes, the size the commands below give.
const std::vector<Element> kFourElements = {{0x20, 0x40200}, {4, 0x40244}, {2, 0x4027A}, {0x30, 0x40300}};

TEST(MfcList, GetListPlacesEveryElementByTheListRule) {
  struct Case {
    const char* what;
    uint32_t opcode;
    uint32_t lsa;
  } cases[] = {
      {"GETL", 0x44, 0x3000},
      {"GETLB", 0x45, 0x3100},
      {"GETLF", 0x46, 0x3000},
  };
  for (const Case& c : cases) {
    ListFixture f;
    for (uint64_t a = 0x40200; a < 0x40340; a += 8) {
      uint64_t v = 0;
      // Builds the doubleword with the lowest address in the most significant byte, so that in
      // big-endian guest memory the byte at a + i is Pattern(a + i).
      for (int i = 0; i < 8; ++i) v = (v << 8) | Pattern(a + i);
      f.write(a, 8, v);
    }
    // The filler marks bytes the command must leave alone. The gaps between elements, such as 0x20
    // to 0x23 past the start, have to keep 0xEE.
    for (uint32_t a = c.lsa; a < c.lsa + 0x100; ++a) f.spu()->ls[a] = 0xEE;
    f.put_list(0x2000, kFourElements);
    // In a list command the second value is the local-store address of the list, not a memory
    // address, and the size counts list bytes: 32 / 8 = 4 elements.
    ASSERT_EQ(f.submit({c.lsa, 0x2000, 32, 3, c.opcode}), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(f.mfc()->regs.int_stat[0], 0u) << c.what;
    std::vector<uint8_t> want(0x100, 0xEE);
    // The expected image is worked out by ListPlacement, apart from the MFC's own arithmetic. The
    // last element ends 0x70 past lsa, well inside the 0x100 bytes compared.
    const std::vector<uint32_t> at = ListPlacement(c.lsa, kFourElements);
    for (size_t i = 0; i < kFourElements.size(); ++i)
      for (uint32_t b = 0; b < kFourElements[i].size; ++b) want[at[i] - c.lsa + b] = Pattern(kFourElements[i].ea + b);
    for (uint32_t b = 0; b < 0x100; ++b)
      EXPECT_EQ(f.ls(c.lsa + b), want[b]) << c.what << " LS 0x" << std::hex << c.lsa + b;
    // Tag 3 is bit 3 of the status, value 8, and is set once no command of that tag is left.
    EXPECT_EQ(dma_get_proxy_tag_group_status(f.mfc()) & 8, 8u) << c.what;
  }
}

// The reverse direction uses the same placement rule, now for the source. The element at 0x4027A
// must receive the local-store bytes from 0x303A, and memory between the elements must keep its
// 0xEE filler.
TEST(MfcList, PutListWritesEachElementFromItsPlace) {
  ListFixture f;
  const uint32_t lsa = 0x3000;
  for (uint32_t a = lsa; a < lsa + 0x100; ++a) f.spu()->ls[a] = Pattern(a);
  for (uint64_t a = 0x40200; a < 0x40340; a += 8) f.write(a, 8, 0xEEEEEEEEEEEEEEEEull);
  f.put_list(0x2000, kFourElements);
  ASSERT_EQ(f.submit({lsa, 0x2000, 32, 3, 0x24}), 0u);
  f.drain();
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0);
  const std::vector<uint32_t> at = ListPlacement(lsa, kFourElements);
  std::vector<uint8_t> want(0x140, 0xEE);
  for (size_t i = 0; i < kFourElements.size(); ++i)
    for (uint32_t b = 0; b < kFourElements[i].size; ++b) want[kFourElements[i].ea - 0x40200 + b] = Pattern(at[i] + b);
  for (uint32_t b = 0; b < 0x140; ++b) EXPECT_EQ(f.mem(0x40200 + b), want[b]) << "EA 0x" << std::hex << 0x40200 + b;
}

// List addresses wrap at the 256 KB local store: 0xFFFFFFF0 & 0x3FFFF is 0x3FFF0, so a list
// address far beyond the store still finds its elements.
TEST(MfcList, ElementsAreReadInsideTheLocalStore) {
  struct Case {
    const char* what;
    uint32_t list_addr;  // as the command gives it
    uint32_t placed;     // where the elements lie
  } cases[] = {
      {"list near 4 GB", 0xFFFFFFF0u, 0x3FFF0},
      {"list wrapping the end", 0x3FFF8, 0x3FFF8},
  };
  for (const Case& c : cases) {
    ListFixture f;
    f.write(0x40200, 8, 0x0102030405060708ull);
    f.write(0x40300, 8, 0x1112131415161718ull);
    // Two elements; the second of a list at 0x3FFF8 lies at 0 after the wrap.
    const uint64_t first = (8ull << 32) | 0x40200;
    const uint64_t second = (8ull << 32) | 0x40300;
    f.write(kBase + c.placed, 8, first);
    // The same mask is applied to each element's address, so in the second case 0x3FFF8 + 8 =
    // 0x40000 becomes 0.
    f.write(kBase + ((c.placed + 8) & 0x3FFFF), 8, second);
    ASSERT_EQ(f.submit({0x1000, c.list_addr, 16, 1, 0x44}), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(f.read(kBase + 0x1000, 8), 0x0102030405060708ull) << c.what;
    // The first element ends at 0x1008, so the second starts at the next 16-byte boundary, 0x1010.
    EXPECT_EQ(f.read(kBase + 0x1010, 8), 0x1112131415161718ull) << c.what;
  }
}

TEST(MfcList, ElementErrorsAreFoundWhenTheElementIsFetched) {
  struct Case {
    const char* what;
    Element bad;
    const char* warning;
    uint64_t stat0;
  } cases[] = {
      {"size 3", {3, 0x40300}, "GETL command with illegal size (3) (< 16 and not 0, 1, 2, 4, or 8)", 1},
      {"size 16 at EA 8 mod 16", {16, 0x40308},
       "SPE0: GETL command with size 16 has misaligned address EA=0x0000000000040308", 1},
      {"size 0x4010", {0x4010, 0x40300}, "SPE0: GETL command with size > 16384", 1},
  };
  for (const Case& c : cases) {
    ListFixture f;
    // The bad element sits between two good ones, so the failure must come after one element has
    // gone through and before the list ends.
    f.put_list(0x2000, {{16, 0x40200}, c.bad, {16, 0x40400}});
    MessageCapture capture;
    ASSERT_EQ(f.submit({0x3000, 0x2000, 24, 2, 0x44}), 0u) << c.what;
    // Queuing the command must not complain, because the elements are not looked at until the job
    // runs. The capture starts before the submit so that an early warning would be seen here.
    EXPECT_TRUE(capture.warnings().empty()) << c.what;
    f.drain();
    EXPECT_TRUE(Contains(capture.warnings(), c.warning)) << c.what;
    EXPECT_EQ(f.mfc()->regs.int_stat[0], c.stat0) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.queue_suspended, 2u) << c.what;
    // The failed command stays at the head of the queue instead of being dropped. Its list_index
    // counts from 0, so 1 names the bad element.
    const auto* e = reinterpret_cast<const MFC_DMAQEntry*>(f.mfc()->dmaq.proxy_queue.head);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->list_index, 1) << c.what;
    EXPECT_EQ(e->error, 1u) << c.what;
  }
}

TEST(MfcList, EmptyListMovesNothingAndCompletes) {
  ListFixture f;
  // A valid element is placed at the list address even though the list size is 0. If the job
  // fetched it anyway, the 0x55 bytes would appear at 0x3000.
  f.put_list(0x2000, {{16, 0x40200}});
  f.write(0x40200, 8, 0x5555555555555555ull);
  ASSERT_EQ(f.submit({0x3000, 0x2000, 0, 2, 0x44}), 0u);
  f.drain();
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0);
  EXPECT_EQ(f.read(kBase + 0x3000, 8), 0u);
  EXPECT_EQ(dma_get_proxy_tag_group_status(f.mfc()) & 4, 4u);
}

// Elements 1 and 2 move, the SPU is told, and 3 and 4 wait for its
// acknowledgement of the tag.
TEST(MfcList, StallAndNotifyHoldsTheRestOfAnSpuListUntilAcknowledged) {
  ListFixture f;
  // Each doubleword carries its own address, so a value found in local store tells which element
  // it came from.
  for (uint64_t a = 0x40200; a < 0x40600; a += 8) f.write(a, 8, 0xA000000000000000ull | a);
  f.put_list(0x2000, {{16, 0x40200}, {16, 0x40300, true}, {16, 0x40400}, {16, 0x40500}});
  ASSERT_TRUE(f.submit_spu({0x3000, 0x2000, 32, 5, 0x44}));
  f.drain();
  APU_t* spu = f.spu();
  EXPECT_EQ(f.read(kBase + 0x3000, 8), 0xA000000000040200ull);
  // The flagged element's own data arrives before the stall takes hold; only the elements after it
  // are kept back.
  EXPECT_EQ(f.read(kBase + 0x3010, 8), 0xA000000000040300ull);
  EXPECT_EQ(f.read(kBase + 0x3020, 8), 0u);
  EXPECT_EQ(spu->channel[25].count, 1);
  // Channel 25 reports the stalled tag as a bit mask, here 1 << 5 for tag 5.
  EXPECT_EQ(guest::ld32(spu->channel[25].data), 1u << 5);
  EXPECT_EQ(spu->event_status & 2, 2u);
  // A stalled command is still queued and still counted under its tag, so its tag group is not
  // complete while the SPU has yet to answer.
  EXPECT_EQ(f.mfc()->dmaq.spu_queue.count, 1);
  EXPECT_EQ(f.mfc()->dmaq.spu_tag_count[5], 1u);
  // An acknowledgement of another tag changes nothing.
  DMAQ_ResumeStalledList(f.mfc(), 4);
  // Draining again gives a wrongly resumed list the chance to move, so the zero read next really
  // shows that it is still held.
  f.drain();
  EXPECT_EQ(f.read(kBase + 0x3020, 8), 0u);
  DMAQ_ResumeStalledList(f.mfc(), 5);
  f.drain();
  EXPECT_EQ(f.read(kBase + 0x3020, 8), 0xA000000000040400ull);
  EXPECT_EQ(f.read(kBase + 0x3030, 8), 0xA000000000040500ull);
  EXPECT_EQ(f.mfc()->dmaq.spu_queue.count, 0);
  EXPECT_EQ(f.mfc()->dmaq.spu_tag_count[5], 0u);
  EXPECT_EQ(spu->channel[21].count, 16);
}

// For a proxy command the stall flag neither holds the list nor notifies the SPU: the second
// element moves without an acknowledgement and channel 25 stays empty.
TEST(MfcList, ProxyListGoesOnPastAFlaggedElement) {
  ListFixture f;
  for (uint64_t a = 0x40200; a < 0x40600; a += 8) f.write(a, 8, 0xB000000000000000ull | a);
  f.put_list(0x2000, {{16, 0x40200, true}, {16, 0x40300}});
  ASSERT_EQ(f.submit({0x3000, 0x2000, 16, 5, 0x44}), 0u);
  f.drain();
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0);
  EXPECT_EQ(f.read(kBase + 0x3010, 8), 0xB000000000040300ull);
  EXPECT_EQ(f.spu()->channel[25].count, 0);
}

TEST(MfcList, ListStartAndStopTriggersCarryTheList) {
  ListFixture f;
  Tcl_Interp* interp = Sim_Globals.interp;
  // The probe appends the event name and the trigger's arguments from the seventh word on, so the
  // first six words are not compared.
  ASSERT_EQ(Tcl_Eval(interp, "set ::mfc_fired {}; proc mfc_probe {event args} { lappend ::mfc_fired $event "
                             "[lrange [lindex $args 0] 6 end] }"),
            TCL_OK);
  for (const char* event : {"SPE_LIST_DMA_START", "SPE_LIST_DMA_STOP", "SPE_DMA_START", "SPE_DMA_STOP"})
    ASSERT_EQ(Assoc_Trigger_Set(event, (std::string("mfc_probe ") + event).c_str()), 1);
  f.put_list(0x2000, {{16, 0x40200}, {16, 0x40300}});
  ASSERT_EQ(f.submit({0x3000, 0x2000, 16, 1, 0x44}), 0u);
  f.drain();
  // The plain SPE_DMA_START and SPE_DMA_STOP triggers are armed too, but must not appear: a list
  // command fires just its own pair, start before stop.
  EXPECT_EQ(std::string(Tcl_GetVar(interp, "::mfc_fired", TCL_GLOBAL_ONLY)),
            "SPE_LIST_DMA_START {action GETL list_entries 2 list_addr 0x00002000} "
            "SPE_LIST_DMA_STOP {action GETL list_entries 2 list_addr 0x00002000}");
  // The triggers are set outside the fixture, so they would outlive it and call the probe from
  // later tests.
  for (const char* event : {"SPE_LIST_DMA_START", "SPE_LIST_DMA_STOP", "SPE_DMA_START", "SPE_DMA_STOP"})
    Assoc_Trigger_Clear(event);
}

// ---- SDCR commands and SNDSIG -------------------------------------------------------

TEST(MfcCacheCommands, WhatEachCommandWrites) {
  struct Case {
    const char* what;
    Command command;
    // The end is exclusive, and an equal pair such as 0, 0 means that nothing is zeroed. SDCRZ
    // works on whole 128-byte blocks: 16 bytes at 0x41050 clear 0x41000 to 0x4107F, and 0x90 bytes
    // from 0x41000 reach into a second block.
    uint64_t zero_from, zero_to;  // the bytes that must read 0 afterwards
  } cases[] = {
      {"SDCRZ of 16 bytes at 0x1050", {0x123, 0x41050, 16, 1, 0x89}, 0x41000, 0x41080},
      {"SDCRZ of 0x90 bytes at 0x1000", {0, 0x41000, 0x90, 1, 0x89}, 0x41000, 0x41100},
      {"SDCRS copies nothing", {0x200, 0x41000, 0x80, 1, 0x8D}, 0, 0},
      {"SDCRF copies nothing", {0x200, 0x41000, 0x80, 1, 0x8F}, 0, 0},
      {"SDCRT completes at issue", {0x200, 0x41000, 0x80, 1, 0x80}, 0, 0},
  };
  for (const Case& c : cases) {
    ListFixture f;
    // The filled range extends past the zeroed blocks on both sides, so clearing too much is
    // caught as well as clearing too little.
    for (uint64_t a = 0x40F00; a < 0x41200; a += 8) f.write(a, 8, 0x7777777777777777ull);
    for (uint32_t a = 0; a < 0x400; ++a) f.spu()->ls[a] = 0x99;
    ASSERT_EQ(f.submit(c.command), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(f.mfc()->regs.int_stat[0], 0u) << c.what;
    for (uint64_t a = 0x40F00; a < 0x41200; ++a) {
      const bool zero = a >= c.zero_from && a < c.zero_to;
      EXPECT_EQ(f.mem(a), zero ? 0 : 0x77) << c.what << " 0x" << std::hex << a;
      // Stops at the first wrong byte, so one misplaced block gives one failure rather than
      // hundreds.
      if (f.mem(a) != (zero ? 0 : 0x77)) break;
    }
    for (uint32_t a = 0; a < 0x400; ++a) EXPECT_EQ(f.ls(a), 0x99) << c.what << " LS 0x" << std::hex << a;
  }
}

TEST(MfcSignal, SndsigWritesAnotherSpesSignalRegister) {
  struct Case {
    const char* what;
    uint32_t opcode;
    uint64_t offset;  // of the register in SPE 1's problem-state area
    int channel;
  } cases[] = {
      {"SNDSIG to signal 1", 0xA0, 0x1400C, 3},
      {"SNDSIGB to signal 2", 0xA1, 0x1C00C, 4},
      {"SNDSIGF to signal 1", 0xA2, 0x1400C, 3},
  };
  for (const Case& c : cases) {
    ListFixture f;
    APU_t* target = f.machine()->mcms[0]->chip->spes[1].spu;
    ASSERT_NE(target, nullptr);
    guest::st32(&f.spu()->ls[0x20C], 0x1234);
    // SPE 1's area starts 0x80000 after kBase, and its problem-state registers follow 0x40000
    // later, past the local store. With offset 0x1400C the address is kBase + 0xD400C, whose low
    // four bits match those of the source at 0x20C.
    const uint64_t ea = kBase + 0x80000 + 0x40000 + c.offset;
    ASSERT_EQ(f.submit({0x20C, ea, 4, 1, c.opcode}), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    // The value is checked in SPE 1's channel, not the sender's, and the count of 1 shows a signal
    // waiting to be read.
    EXPECT_EQ(guest::ld32(target->channel[c.channel].data), 0x1234u) << c.what;
    EXPECT_EQ(target->channel[c.channel].count, 1) << c.what;
  }
}

// A write into a line a PowerPC thread reserved cancels the reservation;
// reads and the cache store and flush leave it.
TEST(MfcReservations, WritingCommandsCancelAThreadsReservation) {
  struct Case {
    const char* what;
    Command command;
    bool cancels;
  } cases[] = {
      {"PUT", {0x100, 0x41040, 16, 1, 0x20}, true},
      {"PUTL element", {0x100, 0x2000, 8, 1, 0x24}, true},
      {"SDCRZ", {0, 0x41010, 16, 1, 0x89}, true},
      {"SNDSIG to memory", {0x104, 0x41044, 4, 1, 0xA0}, true},
      {"GET", {0x100, 0x41040, 16, 1, 0x40}, false},
      {"SDCRF", {0x100, 0x41000, 0x80, 1, 0x8F}, false},
      {"PUT to the next line", {0x100, 0x41080, 16, 1, 0x20}, false},
  };
  for (const Case& c : cases) {
    ListFixture f;
    // Only the PUTL case reads this list. Its command names 0x2000 as the list address, and the
    // element supplies the memory address 0x41040 inside the reserved line.
    f.put_list(0x2000, {{16, 0x41040}});
    MemoryClient* thread = f.thread_client();
    ASSERT_NE(thread, nullptr);
    // The reservation covers the 128-byte line from 0x41000 to 0x4107F. A write at 0x41040 falls
    // inside it, while one at 0x41080 is the first byte past it and must not cancel.
    Reservation_Set(thread, 0x41000);
    ASSERT_EQ(f.submit(c.command), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0) << c.what;
    EXPECT_EQ(thread->reservation_valid, c.cancels ? 0 : 1) << c.what;
    // Where the command leaves the reservation standing, it is dropped here so that it does not
    // outlast its case.
    Reservation_Clear(thread);
  }
}

}  // namespace
