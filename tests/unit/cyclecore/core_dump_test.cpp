// The core's unit and state dumps on records placed by hand: completion
// tables with their groups and operations, rename entries, memory
// operations with their flag lists, issue, dispatch and reorder queues,
// execute queues, load/store pipelines, fetch units, the issue-queue
// releaser and the ERAT miss manager.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_dump.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/lsu/core_tlb.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace core_test {
namespace {

// Host addresses printed as "<0x...>" become "<p>" (a null one prints as
// "<(nil)>" and stays).
std::string Masked(std::string text) {
  // The search resumes at the character after the last hit. The replacement holds no "<0x", so the
  // loop cannot match its own output and ends after the last address.
  for (size_t at = text.find("<0x"); at != std::string::npos; at = text.find("<0x", at + 1)) {
    const size_t end = text.find('>', at);
    // An address with no closing bracket leaves the rest of the text as it stands; without this
    // stop, the npos end would go into the length computed below.
    if (end == std::string::npos) break;
    // The length takes in the closing bracket, so "iop(seq=42)=<0x7f10>status" becomes
    // "iop(seq=42)=<p>status".
    text.replace(at, end - at + 1, "<p>");
  }
  return text;
}

// A thread of a core with one functional record for its operations.
class DumpFixture : public ::testing::Test {
 protected:
  // Links the records the way the dumps walk them: from op_ through iop to record_ for name, pc
  // and address, and through cycle_ to thread_ for the number printed as T=1. Tests hang pointers
  // to their own locals on these members; gtest builds a new fixture for each test, so none
  // carries over.
  void SetUp() override {
    thread_.index = 1;
    cycle_.thread = &thread_;
    cycle_.core = &core_;
    core_.config = &config_;
    record_.thread = &thread_;
    record_.info = InstrTable_find(InstrInfo_GetTable(0), "lwz");
    // A fatal failure in SetUp keeps gtest from running the test body, so no dump is asked to
    // print an operation whose info is null.
    ASSERT_NE(record_.info, nullptr);
    record_.pc = 0x100;
    record_.sequence = 42;
    // The memory operations below set no effective address of their own; the ea=0x0000000000002000
    // in their expected text comes from here.
    record_.data.ea = 0x2000;
    op_.iop = &record_;
    op_.thread = &cycle_;
    op_.sequence = 42;
  }
  // Takes the dump as a callable so that the capture is in place before the first line is printed.
  // The text is read while the capture still exists, then masked so that it compares equal from
  // run to run.
  std::string Captured(const std::function<void()>& dump) {
    pell_test::MessageCapture capture;
    dump();
    return Masked(capture.plain());
  }

  pell_test::Simulator sim_;
  // The records are value-initialised, so the tests set just what they want to see; the rest shows
  // up in the expected text as 0 or <(nil)>.
  CycleCoreConfig config_{};
  CycleCoreState core_{};
  ThreadState thread_{};
  CycleThreadState cycle_{};
  IOPDesc record_{};
  CoreIOP op_{};
};

// The flag items of a memory operation are bits 29 down to 9 of its flag
// word; the upper half of the word is its sequence number.
TEST_F(DumpFixture, MemoryOperationFlagsFiveALine) {
  // An item line that reaches five items ends without a trailing space, while a shorter last line
  // keeps one before its newline. Seven flags thus give a full line and then "slb_miss=1 split=1
  // ". In the first case 5ull << 32 lands in the upper half of the word and prints as seq=5.
  const struct {
    const char* what;
    uint64_t flags;
    int kind;
    const char* want;
  } cases[] = {
      {"five items end their line once", (5ull << 32) | (1u << 29) | (1u << 28) | (1u << 27) | (1u << 26) | (1u << 25),
       16,
       "LOAD  (seq=5)=<p> iop(seq=42)=<p>status=Success\n"
       "  atomic=1 serializing=1 uncached=1 issued=1 erat_miss=1\n"},
      {"seven items go on to a second line", (1u << 29) | (1u << 28) | (1u << 27) | (1u << 26) | (1u << 25) |
                                                 (1u << 24) | (1u << 9),
       32,
       "STORE (seq=0)=<p> iop(seq=42)=<p>status=Success\n"
       "  atomic=1 serializing=1 uncached=1 issued=1 erat_miss=1\n"
       "  slb_miss=1 split=1 \n"},
      {"an address-resolved operation shows its addresses", 1u << 23, 16,
       "LOAD  (seq=0)=<p> iop(seq=42)=<p>status=Success\n"
       "  ea=0x0000000000002000 pa=0x0000000000012000 len=4 LHS=<(nil)>\n"
       "  addr_resolved=1 \n"},
      {"a ready-list entry is one line", (1u << 29) | (1u << 23), 17,
       "LOAD  (seq=0)=<p> iop(seq=42)=<p>status=Success\n"},
      {"no flags, no flag line", 0, 32, "STORE (seq=0)=<p> iop(seq=42)=<p>status=Success\n"},
  };
  for (const auto& k : cases) {
    // A fresh zeroed record for each case keeps the flags and addresses of one case out of the
    // next.
    MemOP m{};
    m.iop = &op_;
    m.flags = k.flags;
    m.ra = 0x12000;
    m.length = 4;
    // m.kind stays zero here, so the name follows the last argument: 16 and 17 print LOAD, 32
    // prints STORE. 17 also stops after the first line, even with the address-resolved bit set.
    EXPECT_EQ(Captured([&] { MemOP_dump(0, &m, k.kind); }), k.want) << k.what;
  }
}

TEST_F(DumpFixture, GroupsOfACompletionTableWithTheirOperations) {
  GCT empty{};
  EXPECT_EQ(Captured([&] { GCT_dump(0, &empty); }), "") << "a table without groups prints nothing";

  // One entry used out of eight, printed as used/max=1/8.
  ResPool pool{1, 8, nullptr};
  InstGroup group{};
  group.thread = &cycle_;
  group.first = group.last = &op_;
  group.count = 1;
  MemOP memop{};
  // With a memory operation attached the line shows mop=<p>; the two-operation group below leaves
  // it null and shows mop=<(nil)>.
  op_.memop = &memop;
  // The two status words and the source mask get different values, so a dump that swapped them
  // would not match status=0x3/0x10 srcmask=0x5.
  op_.reg_status1 = 0x3;
  op_.reg_status2 = 0x10;
  op_.src_mask = 0x5;
  GCT gct{};
  gct.index = 2;
  gct.head = gct.tail = &group;
  gct.pool = &pool;
  // An indent of 1 stands for two spaces, and each level of nesting adds two more: table at 2,
  // group at 4, operation at 6, its details at 8.
  EXPECT_EQ(Captured([&] { GCT_dump(1, &gct); }),
            "  GCT-2 (used/max=1/8):::\n"
            "    T=1 iops=1 uc=0 serial_bits=0 end_cycle=0 ready=0t committable=0\n"
            "      lwz(<p>):T=1 seq=42 id=0 uid=0 pc=0x0000000000000100\n"
            "        iq0=<(nil)> mop=<p> cycle_mode=0 async=0\n"
            "        reg:map=0 status=0x3/0x10 srcmask=0x5 tlbw_out=0 so=0 done=0 fcr=0x0 in_iq=0\n");
  // Other kinds than 17 and 144 give the summary line alone.
  EXPECT_EQ(Captured([&] { IOP_dump(0, &record_, 16, &op_); }),
            "lwz(<p>):T=1 seq=42 id=0 uid=0 pc=0x0000000000000100\n");
}

// A group's operations are linked through their group links (not the
// completion-list link); each shows its state words and register writes.
TEST_F(DumpFixture, GroupOfTwoOperationsWithTheirStateAndWrites) {
  // Nearly every field that the first operation leaves at zero is set on this one, so its lines
  // differ from the first's and show which record each value was read from. crack_step, for one,
  // appears as uid=1.
  IOPDesc second_record{};
  second_record.thread = &thread_;
  second_record.info = record_.info;
  second_record.pc = 0x104;
  second_record.sequence = 43;
  second_record.crack_step = 1;
  second_record.replay = 1;
  second_record.rename_slots = 1;
  second_record.so_bit = 1;
  CoreIOP second{};
  second.iop = &second_record;
  second.thread = &cycle_;
  second.sequence = 43;
  // The four flags surface as async=1, tlbw_out=1, done=1 and in_iq=2 in the second operation's
  // lines.
  second.flags = CORE_IOP_ASYNC | CORE_IOP_ERAT_SERVICE | CORE_IOP_COMPLETED | CORE_IOP_IN_OTHER_IQ;
  second.fpscr_mask = 0x80;
  // Register class 0 prints as GPR, pending as writes_needed and avail_time as available=12t.
  second.rec_rt.reg_class = 0;
  second.rec_rt.reg = 7;
  second.rec_rt.pending = 1;
  second.rec_rt.avail_time = 12;
  second.rec_rt.owner = &second;
  // The register write is found through dests, which here points at the record embedded in the
  // operation itself. The first operation has no dests and so gets no type= line.
  second.dests = &second.rec_rt;
  CoreIOP unrelated{};
  op_.next = &unrelated;  // its completion-list neighbour is no part of the group
  op_.group_next = &second;
  InstGroup group{};
  group.thread = &cycle_;
  group.first = &op_;
  group.last = &second;
  group.count = 2;
  // The printed labels differ from the field names: flags appears as serial_bits=2, last_of_cycle
  // as end_cycle=1, commit_time as ready=88t, and ready as committable=1.
  group.flags = 2;
  group.last_of_cycle = 1;
  group.commit_time = 88;
  group.ready = 1;
  // The excepting operation is named by its sequence number alone, on a closing line that a group
  // without one does not get.
  group.exception = &second;
  EXPECT_EQ(Captured([&] { InstGroup_dump(0, &group, 1); }),
            "T=1 iops=2 uc=0 serial_bits=2 end_cycle=1 ready=88t committable=1\n"
            "  lwz(<p>):T=1 seq=42 id=0 uid=0 pc=0x0000000000000100\n"
            "    iq0=<(nil)> mop=<(nil)> cycle_mode=0 async=0\n"
            "    reg:map=0 status=0x0/0x0 srcmask=0x0 tlbw_out=0 so=0 done=0 fcr=0x0 in_iq=0\n"
            "  lwz(<p>):T=1 seq=43 id=0 uid=1 pc=0x0000000000000104\n"
            "    iq0=<(nil)> mop=<(nil)> cycle_mode=1 async=1\n"
            "    reg:map=1 status=0x0/0x0 srcmask=0x0 tlbw_out=1 so=1 done=1 fcr=0x80 in_iq=2\n"
            "      type=GPR writes_needed=1 reg_id=7 available=12t\n"
            "  exception_iop=43\n");
}

// The kind and result of a memory operation by its own fields, its bytes
// once resolved, and its counts of cache accesses out and of loads waiting
// on it after the flags.
TEST_F(DumpFixture, MemoryOperationKindResultAndData) {
  // These two bits print as addr_resolved=1 and data_resolved=1. The first brings the ea/pa line;
  // the bytes need more, since a load must also be done.
  const uint32_t resolved = MEMOP_RESOLVED | MEMOP_DATA_READY;
  // In the last case the flag word is 2, which is no flag item but a count in its low bits,
  // printed as cops=2. The loads_waiting figure comes from linked_loads, and with no resolved
  // address the ea/pa line is left out.
  const struct {
    const char* what;
    uint16_t kind, status;
    uint64_t flags;
    uint16_t linked;
    const char* want;
  } cases[] = {
      {"a resolved store shows its bytes", MEMOP_KIND_STORE, 0, resolved, 0,
       "STORE (seq=0)=<p> iop(seq=42)=<p>status=Success\n"
       "  ea=0x0000000000002000 pa=0x0000000000012000 len=4 LHS=<(nil)>\n"
       "  Data: 0xdeadbeef\n"
       "  addr_resolved=1 data_resolved=1 \n"},
      {"a load not done yet shows none", MEMOP_KIND_LOAD, 6, resolved, 0,
       "LOAD  (seq=0)=<p> iop(seq=42)=<p>status=L1Cache-miss\n"
       "  ea=0x0000000000002000 pa=0x0000000000012000 len=4 LHS=<(nil)>\n"
       "  addr_resolved=1 data_resolved=1 \n"},
      {"a done load does", MEMOP_KIND_LOAD, 0, resolved | MEMOP_DONE, 0,
       "LOAD  (seq=0)=<p> iop(seq=42)=<p>status=Success\n"
       "  ea=0x0000000000002000 pa=0x0000000000012000 len=4 LHS=<(nil)>\n"
       "  Data: 0xdeadbeef\n"
       "  addr_resolved=1 data_resolved=1 done=1 \n"},
      {"a cache operation before its address", MEMOP_KIND_DCBZ, 5, 2, 3,
       "DCBZ  (seq=0)=<p> iop(seq=42)=<p>status=Xlate-miss\n"
       "  cops=2 loads_waiting=3 \n"},
  };
  for (const auto& k : cases) {
    MemOP m{};
    m.iop = &op_;
    m.kind = k.kind;
    m.status = k.status;
    m.flags = k.flags;
    m.linked_loads = k.linked;
    m.ra = 0x12000;
    m.length = 4;
    // Copied byte by byte, so the expected 0xdeadbeef is the storage order and does not hang on
    // the host's byte order. The length of 4 bounds how many bytes are shown.
    const uint8_t bytes[] = {0xde, 0xad, 0xbe, 0xef};
    std::memcpy(m.data, bytes, sizeof bytes);
    // The last argument is 16 for each case, yet STORE and DCBZ are printed: a kind set in the
    // record takes precedence over the argument.
    EXPECT_EQ(Captured([&] { MemOP_dump(0, &m, 16); }), k.want) << k.what;
  }
}

// A thread's excepting operation is dumped with its core record's lines.
TEST_F(DumpFixture, ExceptingOperationOfAThread) {
  PowerPCException x{};
  x.kind = INTERRUPT_PROGRAM;
  record_.exceptions = &x;
  // The dump starts from the functional record in stalled_iop and needs this link back to reach
  // op_, whose status 0x4 appears in the third line expected below.
  record_.cycle_record = &op_;
  op_.reg_status1 = 0x4;
  cycle_.stalled_iop = &record_;
  const std::string text = Captured([&] { CycleThread_dump_extra(0, &cycle_); });
  // x lives on this test's stack while record_ belongs to the fixture, so the link is cut before x
  // goes out of scope.
  record_.exceptions = nullptr;
  // Matched by substring, so the description that follows the exception number is left open.
  EXPECT_THAT(text, ::testing::HasSubstr("  exception=<p> Exception type 8 ("));
  EXPECT_THAT(text, ::testing::HasSubstr("  lwz(<p>):T=1 seq=42 id=0 uid=0 pc=0x0000000000000100\n"
                                         "    iq0=<(nil)> mop=<(nil)> cycle_mode=0 async=0\n"
                                         "    reg:map=0 status=0x4/0x0 srcmask=0x0"));
}

TEST_F(DumpFixture, RenameEntryWithItsWaiters) {
  // Declared before the first waiter, whose initialiser takes its address. The dump starts at head
  // and follows that link, giving seq 8 and then seq 9.
  RegWaiter second{nullptr, nullptr, 9, nullptr, 0xF0, 0, 0x20000, nullptr};
  RegWaiter first{&second, nullptr, 8, nullptr, ~0ull, 0, 2, nullptr};
  MapReg entry{};
  entry.reg_class = 6;
  entry.pending = 2;
  // For this CR entry reg_id=5 comes from group_index, whereas the GPR write in the group test
  // shows its reg field there.
  entry.group_index = 5;
  entry.avail_time = 300;
  entry.head = &first;
  EXPECT_EQ(Captured([&] { RegMapEntry_dump(1, &entry); }),
            "  type=CR writes_needed=2 reg_id=5 available=300t\n"
            "    seq=8 mask=0xFFFFFFFFFFFFFFFF flag=RB\n"
            "    seq=9 mask=0x00000000000000F0 flag=CR1\n");
}

TEST_F(DumpFixture, IssueQueueHeaderAndElements) {
  ConfigIQInfo info[2]{};
  // The queue's index of 1 selects this entry, and the set bits of its mask become the names in
  // the header, (LOAD|STORE).
  info[1].op_mask = (1u << OPT_LOAD) | (1u << OPT_STORE);
  config_.iqs = info;
  config_.num_iqs = 2;
  IssueQElm elements[2]{};
  InstIssueQ q{};
  q.config = &config_;
  q.index = 1;
  q.elements = elements;
  q.num_elements = 2;
  // Capacity, used and reserved are pairs, and the header prints one reserved/used/max triple per
  // half. With used[0] = 1 and reserved[1] = 2 below, that reads 0/1/12, 2/0/12.
  q.capacity[0] = q.capacity[1] = 12;
  EXPECT_EQ(Captured([&] { IssueQueue_dump(0, &q, 1); }), "") << "an empty queue prints nothing";

  // Only this element is filled; elements[0] is still zeroed and adds no line.
  elements[1].iop = &op_;
  elements[1].in_iq = 1;
  elements[1].ready = 1;
  elements[1].ready_time = 77;
  q.used[0] = 1;
  q.reserved[1] = 2;
  q.ready_head = &elements[1];
  EXPECT_EQ(Captured([&] { IssueQueue_dump(0, &q, 1); }),
            "Issue-Q-1 (LOAD|STORE) (reserved/used/max=0/1/12, 2/0/12):::\n"
            "  <p>:seq=42 ready=1 in: iq=1 readyq=0 eq=0 ready_c=77t\n"
            "  Ready queue ops:\n"
            "    <p>:seq=42 ready=1 in: iq=1 readyq=0 eq=0 ready_c=77t\n");

  // The wake and ready lists go by their own link, not by the occupancy
  // list that holds every element of the queue.
  elements[0].iop = &op_;
  elements[0].in_iq = 1;
  elements[0].ready = 1;
  elements[0].ready_time = 5;
  elements[0].next = &elements[1];
  // ready_time keeps its 77, but an element that is not ready prints no ready_c, so its line ends
  // after eq=0.
  elements[1].ready = 0;
  q.used[0] = 2;
  q.ready_head = &elements[0];
  q.wake_head = &elements[1];
  EXPECT_EQ(Captured([&] { IssueQueue_dump(0, &q, 1); }),
            "Issue-Q-1 (LOAD|STORE) (reserved/used/max=0/2/12, 2/0/12):::\n"
            "  <p>:seq=42 ready=1 in: iq=1 readyq=0 eq=0 ready_c=5t\n"
            "  <p>:seq=42 ready=0 in: iq=1 readyq=0 eq=0\n"
            "  Wakeup queue ops:\n"
            "    <p>:seq=42 ready=0 in: iq=1 readyq=0 eq=0\n"
            "  Ready queue ops:\n"
            "    <p>:seq=42 ready=1 in: iq=1 readyq=0 eq=0 ready_c=5t\n");
}

TEST_F(DumpFixture, ReorderQueuesPrintWhenInUse) {
  // One ready queue per thread, so the array must hold as many entries as m.threads says. Queue 0
  // is empty and gets no heading.
  RRQ ready[2]{};
  MMU m{};
  m.ready = ready;
  m.threads = 2;
  m.lrq_vsize = 64;
  m.lrq_rsize = 32;
  m.srq_vsize = 16;
  m.srq_rsize = 16;
  // A reservation alone is enough to print the store queue's header, with no store in it and
  // used=0/0.
  m.srq_reserved = 1;
  MemOP load{};
  load.iop = &op_;
  // The same load hangs on the main list and on ready queue 1, so it is printed twice, the second
  // time one level deeper.
  m.lrq_head = &load;
  m.lrq_vused = 1;
  ready[1].head = &load;
  EXPECT_EQ(Captured([&] { MMU_dump(0, &m, 0); }),
            "LRQ of MMU 0::: reserved=0 used=1/0 max=64/32 larxs=0\n"
            "  LOAD  (seq=0)=<p> iop(seq=42)=<p>status=Success\n"
            "  Ready queue 1:\n"
            "    LOAD  (seq=0)=<p> iop(seq=42)=<p>status=Success\n"
            "SRQ of MMU 0::: reserved=1 used=0/0 max=16/16\n");
}

TEST_F(DumpFixture, FetchUnitWithBranchQueueAndBuffer) {
  BIQEntry branch{};
  branch.address = 0x104;
  branch.target = 0x200;
  // Queue 0 stays unused and is missing from the expected text, which starts at biq-1.
  BIQInfo biqs[2]{};
  biqs[1].index = 1;
  biqs[1].used = 1;
  biqs[1].active = 1;
  biqs[1].head = &branch;
  DecodedInst insts[2] = {{record_.info, 0x100, 10, 0, 0, nullptr}, {record_.info, 0x104, 11, 0, 0, nullptr}};
  IFBEntry ring[4]{};
  // Printed as ready=50t, pc=0x100, idx=0 and max=2; the two decoded instructions follow with
  // their own sequence numbers, 10 and 11.
  ring[3] = {50, 0x100, 0, 2, insts, nullptr, 0, 0};
  IFetchBuffer buffers[1]{};
  buffers[0].used = 1;
  buffers[0].head = 3;
  // The mask is the ring size less one, so the size must be a power of two. The head sits in the
  // last of four slots, and with one entry used just slot 3 is shown.
  buffers[0].ring_mask = 3;
  buffers[0].ring = ring;
  buffers[0].uc_pa = ~0ull;
  // The thread is reached through cycle_, which gives tid=1; the rest of the line is the two
  // addresses, the length of 128 and the uncached mark.
  ICMissQElm miss{nullptr, &cycle_, 0x100, 0x8100, 0, 128, 1};
  IFU_ICInfo icache{};
  icache.head = &miss;
  IFetchUnit unit{};
  unit.icache = &icache;
  unit.biqs = biqs;
  unit.num_biqs = 2;
  unit.buffers = buffers;
  unit.num_buffers = 1;
  EXPECT_EQ(Captured([&] { Dump_ifu(0, &unit, 0); }),
            "IFU-0:::\n"
            "  IFU_icache:\n"
            "    tid=1,ea=0x0000000000000100,pa=0x0000000000008100,len=128,uc=1\n"
            "  biq-1: (used 1; actives:1)\n"
            "    pc=0x0000000000000104, npc=0x0000000000000200\n"
            "  IFB-0 (used=1 uc_pa=0xFFFFFFFFFFFFFFFF)\n"
            "    3: idx=0, max=2, pc=0x0000000000000100, ready=50t\n"
            "       seq=10, lwz\n"
            "       seq=11, lwz\n");
}

TEST_F(DumpFixture, ExecuteQueuesAndPipelinesPrintOnlyWhatTheyHold) {
  IssueQElm element{};
  element.iop = &op_;
  IssueQElm* slots[4] = {};
  InstExecuteQ q{};
  q.ring = slots;
  q.ring_mask = 3;
  q.is_stages = 1;
  q.rf_stages = 2;
  q.ex_stages = 3;
  q.wb_stages = 6;
  q.busy_until = 9;
  LSExecuteQ ls{};
  ls.busy_until = 4;
  // Both dumps run in one capture. busy_until is set in each, but without an operation to show not
  // even the header appears.
  EXPECT_EQ(Captured([&] {
              Dump_execute_queue(0, &q, 0);
              Dump_ls_pipeline(0, &ls, 0);
            }),
            "");
  slots[2] = &element;
  // The head must name the slot that was filled, since the other three are null.
  q.ring_head = 2;
  q.ring_count = 1;
  ls.list_head = &element;
  EXPECT_EQ(Captured([&] {
              // The number in each heading is the last argument of the call, here 3 and 1; neither
              // structure was given an index.
              Dump_execute_queue(0, &q, 3);
              Dump_ls_pipeline(0, &ls, 1);
            }),
            "Execute-Q-3 (busy_until=9t stages=4/1/2/3):::\n"
            "  ToRF-Q-1:\n"
            "  <p>:seq=42 ready=0 in: iq=0 readyq=0 eq=0\n"
            "LS-pipeline-1 (busy_until=4t):::\n"
            "  LS-pipeline:\n"
            "  <p>:seq=42 ready=0 in: iq=0 readyq=0 eq=0\n");
}

TEST_F(DumpFixture, ReleaserAndEratMissManager) {
  IQRelease r{};
  TlbManager m{};
  // The releaser prints nothing when empty, while the miss manager still prints its title.
  EXPECT_EQ(Captured([&] {
              Dump_iq_releaser(0, &r);
              Dump_erat_miss_manager(0, &m);
            }),
            ":::ERAT miss manager:::\n")
      << "no IERAT or DERAT lines without slots in use";

  IQReleaseEntry chained{nullptr, nullptr, nullptr, 20, 0, &op_, 0, nullptr};
  IQReleaseEntry first{nullptr, nullptr, &chained, 20, 0, &op_, 0, nullptr};
  // Head and tail are both the first entry, so the second seq=42 line can come only from the entry
  // chained to it.
  r.head = r.tail = &first;
  TlbQElm slots[2]{};
  slots[1].iop = &op_;
  slots[1].in_use = 1;
  m.derat_slots = slots;
  m.num_derat_slots = 2;
  m.ierat_slots = slots;
  // Both tables share the same two slots, but this count stops at slot 0, which is not in use, so
  // no IERAT heading appears. The DERAT count of 2 reaches slot 1 and prints its miss.
  m.num_ierat_slots = 1;
  EXPECT_EQ(Captured([&] {
              Dump_iq_releaser(0, &r);
              Dump_erat_miss_manager(0, &m);
            }),
            "::: IssueQueue releaser :::\n"
            "  seq=42 <p> dead=0 cycle=20t\n"
            "  seq=42 <p> dead=0 cycle=20t\n"
            ":::ERAT miss manager:::\n"
            "  DERAT misses:\n"
            "  EA=0x0000000000002000 PC=0x0000000000000100 lwz(<p>):T=1,seq=42,id=0\n");
}

}  // namespace
}  // namespace core_test
