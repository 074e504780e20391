// Kernel reports, listings, object printers and the statistics-line layout,
// byte for byte.
#include <cstdio>
#include <string>

#include "common/utils/fast_malloc.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace {

std::string sp(size_t n) { return std::string(n, ' '); }

// Formats the address with %p, so the expected strings follow the platform's own pointer form. The
// 32 bytes leave room for "0x", 16 hex digits and the terminator.
std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

struct LayoutCase {
  const char* text;
  std::string expected;
};

// The name is padded to 26 columns, then come one blank and the value: "hits" takes 4 columns and
// 22 blanks. Blanks and tabs inside the name become underscores, leading blanks stay, and blanks
// next to the colon are dropped. The first colon splits, so "a: b: c" keeps "b: c" as its value. A
// longer name is not cut.
TEST(TsimStatsLine, StatsPrintfLayout) {
  const LayoutCase cases[] = {
      {"hits: 12", "hits" + sp(22) + " 12\n"},
      {"cache line size: 128", "cache_line_size" + sp(11) + " 128\n"},
      {"name   : 5", "name" + sp(22) + " 5\n"},
      {"name   :    5", "name" + sp(22) + " 5\n"},
      {"no colon here", "no colon here\n"},
      {"\n: a new line then a colon is plain", "\n: a new line then a colon is plain\n"},
      {": 7", sp(26) + " 7\n"},
      {"  indented: 3", "  indented" + sp(16) + " 3\n"},
      {"a name longer than the column: 1", "a_name_longer_than_the_column 1\n"},
      {"tab\tinside: 4", "tab_inside" + sp(16) + " 4\n"},
      {"ends with a colon:", "ends_with_a_colon" + sp(9) + " \n"},
      {"a: b: c", "a" + sp(25) + " b: c\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.text);
    MessageCapture messages;
    // The case text is passed as an argument and not as the format, so a percent sign in a new
    // case would be printed literally.
    Stats_Printf("%s", c.text);
    EXPECT_EQ(messages.text(), c.expected);
  }
}

TEST(TsimStatsLine, StatsPrintfLevelFields) {
  struct LevelCase {
    // Width of the name field in front of the first colon: with 10, "hits" gets 6 blanks. Zero
    // turns that field off and leaves just the name=value pairs to be rewritten.
    int column;
    const char* text;
    std::string expected;
  };
  // In the first case the blank after "a=1" widens to nine, while the semicolon after "b=22" turns
  // into a single blank.
  const LevelCase cases[] = {
      {0, "a=1 b=22;c=3", "a: 1" + sp(9) + "b: 22 c: 3\n"},
      {0, "plain text, no fields", "plain text, no fields\n"},
      {0, "name: 3", "name: 3\n"},  // column 0 is plain: the colon stays
      {10, "hits: 12 per second", "hits" + sp(6) + " 12" + sp(10) + "per second\n"},
      {10, "x: n=5 m=6", "x" + sp(9) + " n: 5" + sp(9) + "m: 6\n"},
      {4, "wide: 1234567890123 next", "wide 1234567890123 next\n"},  // already wide enough
      {6, "a b: v=1", "a_b" + sp(3) + " v: 1\n"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.text);
    MessageCapture messages;
    Stats_Printf_Level(c.column, "%s", c.text);
    EXPECT_EQ(messages.text(), c.expected);
  }
}

// A section header sets a prefix for the lines printed after it, including a line that starts
// after a newline inside one call. The blank and the tab of the title become hyphens. A missing
// final newline is added, and one already there does not start another prefixed line.
TEST(TsimStatsLine, SectionPrefixUntilABanner) {
  MessageCapture messages;
  Stats_Section_Header("L2 cache%s", "\tread");
  EXPECT_EQ(messages.text(), "\n::::::L2-cache-read stats:::::::\n");
  messages.clear();
  Stats_Printf_Level(0, "a=1\nb=2\n");
  Stats_Printf_Level(0, "tail\nlast");
  EXPECT_EQ(messages.text(),
            "L2-cache-read:: a: 1\nL2-cache-read:: b: 2\nL2-cache-read:: tail\nL2-cache-read:: last\n");
  // The end banner drops the prefix. Its own text is cleared unchecked, and "q=1" then comes out
  // bare.
  Stats_End_Banner("x");
  messages.clear();
  Stats_Printf_Level(0, "q=1");
  EXPECT_EQ(messages.text(), "q: 1\n");
  // The prefix holds at most 63 characters.
  Stats_Section_Header("%s", std::string(100, 'p').c_str());
  messages.clear();
  Stats_Printf_Level(0, "z");
  EXPECT_EQ(messages.text(), std::string(63, 'p') + ":: z\n");
  // The prefix is not tied to an object of this test, so if left set it would reach statistics
  // lines printed by later tests in the same process.
  Stats_Section_Clear();
}

TEST(TsimReports, ErrorsAreThreeKernelMessages) {
  MessageCapture messages;
  // The lead-in, the formatted text and the closing newline each get their own "jobs : " in front.
  // Only the last one carries a newline, so the three run together on one line.
  tsim_error("can't allocate %s", "gate");
  EXPECT_EQ(messages.text(), "jobs : ERROR : jobs : can't allocate gatejobs : \n");
  messages.clear();
  tsim_message("plain %d\n", 5);
  EXPECT_EQ(messages.text(), "jobs : plain 5\n");
  messages.clear();
  EXPECT_EQ(tsim_assert(1, "f.c", 3, "never"), 1);
  EXPECT_EQ(messages.text(), "");
}

TEST(TsimPrinters, JobsCountersAndGates) {
  Kernel k;
  tsim_counter* c = counter_new(k.sim, "c");
  tsim_gate* g = gate_new(k.sim, 1);
  tsim_job* w1 = k.spawn("w1", [&] { counter_wait(c); });
  tsim_job* w2 = k.spawn("w2", [&] { counter_wait(c); });
  // h ends without leaving the gate, so q stays blocked and the count is still 1 when the printers
  // run.
  tsim_job* h = k.spawn("h", [&] { gate_enter(g); });
  tsim_job* q = k.spawn("q", [&] { gate_enter(g); });
  {
    MessageCapture messages;
    Print_Counter_Stats(0, c);  // no waiter yet
    Print_Gate_Stats(0, g, "g");  // nothing in use
    EXPECT_EQ(messages.text(), "");
  }
  // A counter at 0 would let its waiters through at once. Set to 1 before the run, it keeps w1 and
  // w2 queued so that there is something to list.
  counter_set(c, 1);
  k.run();
  MessageCapture messages;
  Print_Counter_Stats(1, c);
  EXPECT_EQ(messages.text(), "  counter(c): count=1, waiting=YES\n"
                             "    job:w1(<" + ptr(w1) + ">): id=0, state=Blocked, at=0t\n"
                             "    job:w2(<" + ptr(w2) + ">): id=1, state=Blocked, at=0t\n");
  messages.clear();
  Print_Gate_Stats(0, g, "g");
  EXPECT_EQ(messages.text(), "gate(g): max=1, count=1\n");
  messages.clear();
  Print_Job_Stats(2, h);
  EXPECT_EQ(messages.text(), "    job:h(<" + ptr(h) + ">): id=2, state=Terminated, at=0t\n");
  messages.clear();
  Print_Job_Stats(0, q);
  EXPECT_EQ(messages.text(), "job:q(<" + ptr(q) + ">): id=3, state=Blocked, at=0t\n");
  messages.clear();
  jobq_entry_dump(&q->entry);
  char expected[256];
  // The stack base is printed as bare hex through %jx, so the pointer is converted to uintmax_t
  // here and does not go through ptr().
  std::snprintf(expected, sizeof expected,
                "jobs :    #3 [q][blocked], que = [gate queue], at = 0, stack = %jx, stack_size = 0x%X\n",
                static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(q->stack_base)), q->stack_size);
  EXPECT_EQ(messages.text(), expected);
  messages.clear();
  jobq_entry proxy;
  // A proxy entry has no job behind it, so its line shows no id, name or stack. It is on no queue
  // either, which gives the empty brackets.
  jobq_proxy_init(&proxy, k.sim, nullptr, 1);
  proxy.time = 9;
  jobq_entry_dump(&proxy);
  EXPECT_EQ(messages.text(), "jobs :   JobProxy [ready], que = [], at = 9\n");
  messages.clear();
  tsim_pgate pg;
  pgate_init(&pg, k.sim, 2);
  Print_Pgate_Stats(0, &pg, "pg");  // printed even when idle
  EXPECT_EQ(messages.text(), "gate(pg): max=2, count=0\n");
  // w1 and w2 are still queued on c at this point, hence the forced form of the delete.
  counter_delete_force(c);
  gate_delete(g);
}

void print_item(int level, void* item, void*) { Print_Indented(level, "item %d\n", *static_cast<int*>(item)); }

TEST(TsimPrinters, PortsArbitersAndPools) {
  Kernel k;
  // The handler keeps message 1 for 100 ticks and the limit is 1, so message 2 is still stalled
  // when the run stops at tick 10.
  tsim_port* port = port_new_limit(k.sim, [](tsim_port*, void*) -> void* {
    current_delay_ticks(100);
    return nullptr;
  }, sizeof(int), 1);
  tsim_arbiter* arb = arbiter_new(k.sim, [](tsim_arbiter*, void*) { current_delay_ticks(50); }, sizeof(int), 4,
                                  nullptr);
  k.spawn("s", [&] {
    *static_cast<int*>(port_send_msg(port, nullptr)) = 1;
    *static_cast<int*>(port_send_msg(port, nullptr)) = 2;
    *static_cast<int*>(arbiter_send(arb, 3)) = 33;
  });
  k.stop = 0;
  // Ends the run at tick 10, in the middle of both handlers' delays. The printers below then see a
  // stalled message and an arbiter job due at tick 50.
  k.spawn("stopper", [&k] {
    current_delay_ticks(10);
    k.stop = 1;
    current_yield();
  });
  k.run();
  MessageCapture messages;
  Print_Port_Stats(0, port, "p", print_item, nullptr);
  EXPECT_EQ(messages.text(), "port(p): max=1, n=1, stalled messages\n  item 2\n");
  messages.clear();
  Print_Arbiter_Stats(0, arb, "arb", print_item, nullptr);
  EXPECT_EQ(messages.text(), "arbiter(arb): max=4, count=1, job->at=50\n  entry-3:item 33\n");

  // A pool of two chunks of five elements with three on its free list.
  messages.clear();
  FastMalloc pool{};
  // The first word of a slot links to the next free one. The zeroed last slot ends the list, so
  // the walk counts 3 unused out of 2 * 5 = 10.
  void* slots[3][1] = {};
  pool.chunk_count = 2;
  pool.elems_per_chunk = 5;
  slots[0][0] = &slots[1];
  slots[1][0] = &slots[2];
  pool.free_head = &slots[0];
  pool.free_tail = &slots[2];
  Print_Pool_Summary(1, &pool, "pool");
  EXPECT_EQ(messages.text(), "  pool: totals=10, unused=3\n");
  arbiter_free(arb);
  port_delete(port);
}

TEST(TsimListings, TraceNamesEveryJobAndSkipsTheActiveOnesStack) {
  Kernel k;
  tsim_loop* loop = loop_new(k.sim, 0, [](tsim_loop*, void*) {}, nullptr);
  // The delay leaves this job pending until tick 5, so it is unfinished when "me" takes the
  // listing at tick 0. The listing runs from the newest id, 2, down to the loop's job, 0.
  k.spawn("other", [] { current_delay_ticks(5); });
  std::string text;
  k.spawn("me", [&] {
    MessageCapture messages;
    tsim_trace_all();
    text = messages.text();
    messages.clear();
    tsim_trace_job(1);
    text += "|" + messages.text();
  });
  {
    MessageCapture outside;
    tsim_trace_all();  // no current job: nothing
    EXPECT_EQ(outside.text(), "");
  }
  k.run();
  EXPECT_EQ(text,
            "jobs : Trace for dynamic job (2) 'me' cannot be shown for the active job.\n"
            "jobs : Trace for dynamic job (1) 'other'\n"
            "jobs : Trace for static job (0) 'loop job'\n"
            "|jobs : Trace for dynamic job (1) 'other'\n");
  loop_delete(loop);
}

// The end address is exclusive: &words[2] is named as the bottom, but its value 0x33 is not
// printed.
TEST(TsimListings, DumpRangeWalksFourBytesAtATime) {
  MessageCapture messages;
  alignas(8) uint32_t words[3] = {0x11, 0x22, 0x33};
  tsim_dump_range("w", &words[0], &words[2]);
  // The words are zero-padded to 20 characters, "0x" included.
  const std::string expected = "jobs : w top: " + ptr(&words[0]) + ", bottom: " + ptr(&words[2]) + "\n" +
                               "jobs :    " + ptr(&words[0]) + ":  0x000000000000000011\n" +
                               "jobs :    " + ptr(&words[1]) + ":  0x000000000000000022\n";
  EXPECT_EQ(messages.text(), expected);
}

}  // namespace
