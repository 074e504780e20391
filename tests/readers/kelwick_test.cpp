// kelwick, the profiler trace writer, on hand-made streams of exact records:
// this test process is the stream's writer (hand_stream.h), kelwick a real
// reader process. Its pqx2 file is read by the independent parser of
// pqx2_judge.py.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_stream.h"
#include "reader_process.h"
#include "tests/support/outside_tools.h"

namespace {

using readers_test::HandStream;
using readers_test::Slurp;

// The lowest time that needs more than 32 bits. Trace records carry the low word of a time, so
// kHigh + 5 is checked as a time-base record with high word 1 followed by hooks at time 5.
constexpr uint64_t kHigh = 1ull << 32;

// The format must hold exactly one conversion, and that for a long long, since value is its sole
// argument. Text beyond 127 characters is cut by snprintf.
std::string Line(const char* format, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Common ground of the tests: a scratch directory that holds kelwick's input and output, and a
// stream under this process's id. A test writes its ini file, starts the stream, writes its
// records, runs kelwick to its end and then examines the files it left. Because the segment keys
// come from the process id, just one stream can exist at a time.
class Kelwick : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the bodies may use stream.control
  // and stream.ring without a check.
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(stream.ok());
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  // The temporary ofstream closes at the end of the statement, so the text is on disk before a
  // later Start. A second call replaces the earlier text.
  void Ini(const std::string& text) { std::ofstream(file("k.ini")) << text; }
  // Returns at once with the child's process id, which the caller has to wait for. The ini and
  // trace files are named relative to the scratch directory, where the tests then look for them.
  // kelwick's standard output and error go to "out" and "err" there.
  pid_t Start(const std::vector<std::string>& extra = {"k.ini"}) {
    std::vector<std::string> argv = {KELWICK, std::to_string(stream.pid)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return readers_test::Spawn_In(dir.file(""), argv, file("out"), file("err"));
  }
  // kelwick on the whole stream, as written so far; its exit status.
  int Run(const std::vector<std::string>& extra = {"k.ini"}) { return readers_test::Wait_For(Start(extra)); }
  std::string Out() const { return Slurp(file("out")); }
  // The judge's text of a plain file.
  std::string Parse(const std::string& name) {
    const std::string text = file(name + ".parsed");
    // Results of an earlier parse must go first: if the judge then fails to start, the caller sees
    // empty text instead of the old records.
    std::remove(text.c_str());
    std::remove(file("judge.err").c_str());
    outside_tools::Run({outside_tools::FindTool("python3"), PQX2_JUDGE, "parse", file(name)}, text, file("judge.err"));
    // The judge's errors are appended to its text, so a file it can't parse shows its reason in
    // the failure message of the comparing test.
    return Slurp(text) + Slurp(file("judge.err"));
  }
  // Keeps the judge's record lines, in file order, without their first word: "record 44 16 0 7 a
  // 2" becomes "44 16 0 7 a 2".
  std::vector<std::string> Records(const std::string& parsed) {
    std::vector<std::string> lines;
    std::istringstream in(parsed);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("record ", 0) == 0) lines.push_back(line.substr(7));
    return lines;
  }

  // The record is already published when this returns, and the caller fills in the payload
  // afterwards. That works because the tests start kelwick after their last record is written; a
  // test that wrote to a running kelwick could have it read a half-filled record.
  emit_data* Write(int tag, uint64_t time, int cpu = 0) {
    emit_data* r = stream.write(tag, time);
    r->cpu = static_cast<uint8_t>(cpu);
    return r;
  }
  // Yields the two type 17 records at the head of a trace. The memory size 512 << 20 is
  // 0x20000000, which appears there as 2000 (hex, units of 0x10000), and the clock of 2000 MHz as
  // 7d0.
  void Config(uint64_t time = 100) {
    emit_data* r = Write(TAG_CONFIG, time);
    r->payload.config.cpus = 2;
    r->payload.config.memory_size = 512 << 20;
    r->payload.config.clock_mhz = 2000;
    r->payload.config.cycles_per_instruction = 1.0f;
  }
  // The real address is the low 28 bits of the effective one, so 0xC000000000001000 gets 0x1000.
  // Without class bits the instruction is no branch and ends no block.
  void Instruction(uint64_t time, uint64_t ea, uint32_t class_bits = 0, uint32_t word = 0x60000000, int cpu = 0) {
    emit_data* r = Write(TAG_INSTRUCTIONS, time, cpu);
    r->payload.inst.ea = ea;
    r->payload.inst.ra = ea & 0xFFFFFFF;
    r->payload.inst.word = word;
    r->payload.inst.class_bits = class_bits;
  }
  // strncpy fills the rest of the field with zeros, but a path as long as the field would be left
  // without a NUL.
  void Mmap(uint64_t time, const char* path, uint64_t address, int32_t length, int cpu = 0) {
    emit_data* r = Write(TAG_KERNEL_MMAP_CALL, time, cpu);
    std::strncpy(r->payload.mmap.path, path, sizeof r->payload.mmap.path);
    r->payload.mmap.address = address;
    r->payload.mmap.length = length;
  }
  // Serves the created, execed and resumed tags alike, as all three use the same payload.
  void Process(int tag, uint64_t time, int pid, int parent, uint32_t flags, const char* path = "", int cpu = 0) {
    emit_data* r = Write(tag, time, cpu);
    std::strncpy(r->payload.process.path, path, sizeof r->payload.process.path);
    r->payload.process.pid = pid;
    r->payload.process.parent_pid = parent;
    r->payload.process.flags = flags;
  }

  outside_tools::ScratchDir dir{"kelwick-test"};
  // Declared after dir and so destroyed before it. HandStream can't be assigned, so tests that
  // need another stream destroy this one in place and construct a new one at the same address; the
  // fixture's destructor then still finds a live object.
  HandStream stream;
};

// The start lines print the settings after the ini file, its events and
// their identifiers with conditions; bad values and bad lines leave the
// defaults.
TEST_F(Kelwick, TheIniFileSetsTheConfigurationThatIsPrinted) {
  // Threshold 0 gives the default 1024, names match in either case, and 0x133 selects tag 0x33.
  // The lines for pid_ and for tag 0 add no event, while the offset 300 is reported. The values
  // maybe, yes and loud leave their settings at the defaults, and both prefixes are completed with
  // the slashes they lack.
  Ini("; a comment\n"
      "   // only a comment\n"
      "VANTICK Instructions 0   // the default threshold\n"
      "zedtrail vantick INSTRUCTIONS 16, 0:5, 0x34:2:0x2\n"
      "vantick pid_ 3\n"
      "vantick 0x45 7\n"
      "vantick 0 7\n"
      "vantick l1_icache_m 9, 300:1:1\n"
      "zedtrail 0x133\n"
      "outfile Trace.PQX2\n"
      "prefix guest\n"
      "kprefix /kern\n"
      "tracing maybe\n"
      "compress yes\n"
      "branches off\n"
      "debug loud\n");
  stream.start(1);
  // The Footer ends kelwick's reading. Without it kelwick would go on waiting for records and Run
  // would not return.
  Write(TAG_FOOTER, 0);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  const std::string out = Out();
  // An event takes two identifier entries plus one for each condition: the second event starts at
  // 3, has conditions at 4 and 5, and the third starts at 7. PrevIdent links an event to the
  // previous one of the same tag, here 3 to 1. A condition without a mask gets 0xFF.
  const std::string expect =
      "========================================\n"
      "KELWICK Started\n"
      "Reading config info from k.ini\n"
      "Event line ignored: condition offset 300 lies outside the 288-byte record: vantick l1_icache_m 9, 300:1:1\n"
      "Opening trace.pqx2 for output\n"
      "Path Prefix = /guest\n"
      "Krnl Prefix = /kern/\n"
      "Tracing Enabled\n"
      "Branches Off\n"
      "Compress Off\n"
      "Debug: MMAP\n"
      "Events:\n"
      "   0: Ident =    1, Tag = 0x05, VANTICK Threshold = 1024\n"
      "   1: Ident =    3, Tag = 0x05, VANTICK Threshold = 16\n"
      "   1: Ident =    3, Tag = 0x05,   ZEDTRAIL Metric = 0\n"
      "   2: Ident =    7, Tag = 0x45, VANTICK Threshold = 7\n"
      "   3: Ident =    9, Tag = 0x33,   ZEDTRAIL Metric = 1\n"
      "Identifiers:\n"
      "   1: Event =    0, PrevIdent =      0, Tag = 0x05, Threshold = 1024\n"
      "   3: Event =    1, PrevIdent =      1, Tag = 0x05, Threshold = 16\n"
      "   4:                  Offset = 0x0000, Value = 0x05, Mask = 0xFF\n"
      "   5:                  Offset = 0x0034, Value = 0x02, Mask = 0x02\n"
      "   7: Event =    2, PrevIdent =      0, Tag = 0x45, Threshold = 7\n"
      "   9: Event =    3, PrevIdent =      0, Tag = 0x33, Threshold = 1024\n"
      "========================================\n"
      "KELWICK: Beginning to read records:\n";
  // Just the start of the output is compared, since the summary of the run follows it.
  EXPECT_EQ(out.substr(0, expect.size()), expect);
  EXPECT_NE(Slurp(file("trace.pqx2")).size(), 0u) << "the outfile's name is lower-cased";
}

struct TableBound {
  // Becomes part of the test's name, so it may hold letters, digits and underscores but no spaces.
  const char* name;
  int lines, conditions;               // event lines of that many conditions each
  // Texts that the start lines must and must not contain.
  std::vector<const char*> present, absent;
};

// GoogleTest finds this by the argument's type; without it a failing case would be shown as raw
// bytes.
void PrintTo(const TableBound& t, std::ostream* os) { *os << t.lines << " lines of " << t.conditions << " conditions"; }

class KelwickTables : public Kelwick, public ::testing::WithParamInterface<TableBound> {};

// At most 256 events; at most 1,022 identifier entries, the last event's
// condition list cut where the table fills and later lines ignored.
TEST_P(KelwickTables, EventLinesPastTheTablesAreIgnored) {
  std::string ini;
  for (int i = 0; i < GetParam().lines; ++i) {
    ini += "vantick 5";
    // The condition compares the tag byte at offset 0 with 5. It serves here as filler that uses
    // up one entry.
    for (int c = 0; c < GetParam().conditions; ++c) ini += ", 0:5";
    ini += "\n";
  }
  Ini(ini);
  stream.start(1);
  Write(TAG_FOOTER, 0);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  const std::string out = Out();
  for (const char* text : GetParam().present) EXPECT_NE(out.find(text), std::string::npos) << text;
  for (const char* text : GetParam().absent) EXPECT_EQ(out.find(text), std::string::npos) << text;
}

// Each case reaches one limit well before the other. Without conditions event n has identifier 2n
// + 1, so event 255 gets 511 and the 256 events use about half of the entries. With 48 conditions
// the 21st line starts at 20 * 50 + 1 = 1001, and its conditions fill 1002 to 1020, which are the
// 19 that fit.
INSTANTIATE_TEST_SUITE_P(
    Bounds, KelwickTables,
    ::testing::Values(TableBound{"events", 300, 0, {" 255: Ident =  511, Tag = 0x05"}, {" 256: Ident", " 513: Event"}},
                      // 50 entries a line: the 21st line gets 19 of its 48.
                      TableBound{"identifiers",
                                 30,
                                 48,
                                 {"  20: Ident = 1001, Tag = 0x05", "1020:                  Offset = 0x0000"},
                                 {"  21: Ident", "1021:"}}),
    [](const ::testing::TestParamInfo<TableBound>& info) { return std::string(info.param.name); });

TEST_F(Kelwick, AnIniFileThatCannotBeOpenedLeavesTheDefaults) {
  stream.start(1);
  Write(TAG_FOOTER, 0);
  ASSERT_EQ(Run({"no-such.ini"}), 0);
  const std::string out = Out();
  // One string spans the whole block of start lines, so an extra, missing or reordered line fails
  // the test as well as a wrong default.
  EXPECT_NE(out.find("KELWICK Started\n\nOpen failure on no-such.ini"
                     "Opening brellow.pqx2 for output\nPath Prefix = /simtree\nKrnl Prefix = /simkrnl/\n"
                     "Tracing Enabled\nBranches On\nCompress Off\nDebug: MMAP\n========"),
            std::string::npos)
      << out;
  // With no ini file there are no events, and the table's heading is left out too.
  EXPECT_EQ(out.find("Events:"), std::string::npos);
}

TEST_F(Kelwick, TooFewArgumentsAndAFailedAttachAreFailures) {
  ASSERT_EQ(readers_test::Wait_For(readers_test::Spawn_In(dir.file(""), {KELWICK}, file("out"), file("err"))), 255);
  // KELWICK has to be a string literal for this concatenation; the usage text names the program by
  // the path it was started with.
  EXPECT_NE(Out().find("ERROR: Usage:\n" KELWICK " simulator-pid [inifile]\n"), std::string::npos) << Out();
  // No stream under this process id (the hand stream's segments are gone).
  // The trace file of an earlier run is left as it was.
  Ini("outfile earlier.pqx2\n");
  std::ofstream(file("earlier.pqx2")) << "an earlier trace";
  const int none = stream.pid;
  // The segments must be gone before kelwick starts, or its attach would succeed.
  stream.~HandStream();
  // shmget refuses to make a segment of size 0, so this object owns nothing and its destructor has
  // nothing to remove. It stands in for the destroyed member until the fixture ends.
  new (&stream) HandStream(0, 0);
  const pid_t p = readers_test::Spawn_In(dir.file(""), {KELWICK, std::to_string(none), "k.ini"}, file("out"),
                                         file("err"));
  // A failed attach exits with 1, unlike the 255 of a usage error.
  EXPECT_EQ(readers_test::Wait_For(p), 1);
  EXPECT_NE(Slurp(file("err")).find("ERROR: Failed to attach reader"), std::string::npos);
  EXPECT_NE(Out().find("Reader Terminating"), std::string::npos);
  EXPECT_EQ(Slurp(file("earlier.pqx2")), "an earlier trace");
}

// Process, memory-map, time-base and block records from exact records, in
// the order and with the fields the record steps give them.
TEST_F(Kelwick, ProcessMemoryMapAndBlockRecordsFollowTheStream) {
  // Both kinds of hook hang on the same event. Of the five instructions the second, third and
  // fifth are matched, so the threshold of 2 is reached once, at the third.
  Ini("vantick instructions 2\nzedtrail instructions\noutfile trace.pqx2\n");
  stream.start(1);
  Config(100);
  Mmap(110, "vmlinux", 0xC000000000000000ull, 0x1000000, 33);
  Process(TAG_PID_CREATED, 120, 7, 1, 0x1FF, "", 33);  // CPU byte 33 is CPU 1
  Process(TAG_PID_EXECED, 130, 7, 1, 0, "/bin/ls", 33);
  Instruction(140, 0x10000000, 0, 0x60000000, 1);                     // never matched: the first
  Instruction(150, 0x10000004, EMIT_CLASS_BRANCH, 0x48000009, 1);     // a branch ends the block
  // The high word of the time changes from 0 to 1 here, which puts the type 168 record before the
  // next hook. Later records again hold low words, such as a for kHigh + 10.
  Instruction(kHigh + 5, 0xC000000000001000ull, 0, 0x60000000, 1);    // into the kernel, time above 2^32
  Process(TAG_PID_RESUMED, kHigh + 10, 7, 1, 0, "", 1);
  // The mapping that switches tracing off is itself still recorded, as is the one that switches it
  // on again. The instruction between them counts in the total but not among the matched ones.
  Mmap(kHigh + 20, "/x/stoptrace", 0x2000, 16, 1);
  Instruction(kHigh + 30, 0x10000008, 0, 0x60000000, 1);  // not traced
  Mmap(kHigh + 35, "lib/starttrace", 0x3000, 32, 1);
  Instruction(kHigh + 40, 0x1000000C, 0, 0x60000000, 1);  // back in user state
  Write(TAG_FOOTER, kHigh + 50);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  const std::string out = Out();
  const std::string parsed = Parse("trace.pqx2");
  // After the first three numbers the values are hexadecimal, and 64-bit addresses come as low
  // word, then high word. Names show the prefix rule: absolute paths get /simtree, relative ones
  // /simkrnl/.
  const std::vector<std::string> expect = {
      "17 16 0 b4 64 2000",
      "17 16 0 b5 64 7d0",
      "25 60 2 1 6e 6 0 1000000 0 0 0 c0000000 10 name=/simkrnl/vmlinux fits=1",
      "25 24 0 63 78 7 1 100",
      "25 40 2 34 82 1 7 f name=/simtree/bin/ls fits=1",
      "46 12 0 7 8c",
      "168 16 0 1 5 1",
      "16 24 0 10 5 7 1000 c0000000",
      "33 28 0 10000004 5 0 1000 c0000000 2",
      "44 16 0 7 a 2",
      "25 64 2 1 14 6 7 10 0 0 2000 0 14 name=/simtree/x/stoptrace fits=1",
      "25 68 2 1 23 6 7 20 0 0 3000 0 17 name=/simkrnl/lib/starttrace fits=1",
      "32 28 0 1000 28 c0000000 1000000c 0 1",
  };
  EXPECT_EQ(Records(parsed), expect) << parsed;
  for (const char* line : {"magic PQX2\n", "bom 67305985\n", "header 512\n", "h56 255\n", "metrics 1\n", "h112 1\n",
                           "h128 100\n", "zero_elsewhere 1\n"})
    EXPECT_NE(parsed.find(line), std::string::npos) << line;
  // The length in the header leaves out the 512 header bytes, while the size in the summary
  // includes them.
  const long long size = static_cast<long long>(Slurp(file("trace.pqx2")).size());
  EXPECT_NE(parsed.find("length " + std::to_string(size - 512) + "\n"), std::string::npos) << parsed;
  for (const std::string& line :
       {std::string("KELWICK: Tracing Disabled\n"), std::string("KELWICK: Tracing Enabled\n"),
        std::string("adr:len=C000000000000000:01000000, mmap=vmlinux\n"), Line("Total instructions:%20lld\n", 5),
        Line("Tag 0x05 records:  %20lld\n", 3), Line("VANTICK   0 hooks:   %20lld\n", 1),
        std::string("ZEDTRAIL metric   0\n"), Line("Total ZedTrail hooks:%20lld\n", 2),
        Line("Total PQX2 records:%20lld\n", 13), Line("Size of PQX2 data: %20lld\n", size),
        std::string("Kelwick terminating\nReader Terminating\n")})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // find returns npos for a missing text, which is the largest value, so these also fail when the
  // first text is absent.
  EXPECT_LT(out.find("Total tags:"), out.find("Total instructions:"));
  EXPECT_LT(out.find("KELWICK: Footer tag encountered"), out.find("Summary of all tags encountered:"));
}

// Guest process ids are the guest's values: those outside the per-process
// table's bound are not tracked, and nothing breaks.
TEST_F(Kelwick, ProcessIdsOutsideTheBoundAreNotTracked) {
  Ini("zedtrail instructions\noutfile trace.pqx2\n");
  stream.start(1);
  Config();
  // The first two lie below and above the bound; 4194303 (2^22 - 1) and 1024 lie within it. Each
  // process gets a CPU of its own, so its instructions are credited to it alone.
  const int pids[] = {-5, 5000000, 4194303, 1024};
  for (int i = 0; i < 4; ++i) {
    Process(TAG_PID_CREATED, 200 + i, pids[i], 1, 0, "", i);
    // Every instruction is a branch and so ends its block, which gives one block record for each
    // matched instruction.
    for (int k = 0; k < 3; ++k) Instruction(210 + 10 * i + k, 0x1000 + 4 * k, EMIT_CLASS_BRANCH, 0x48000000, i);
  }
  Write(TAG_FOOTER, 400);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  std::vector<std::string> blocks;
  for (const std::string& r : Records(Parse("trace.pqx2")))
    if (r.rfind("33 ", 0) == 0) blocks.push_back(r);
  // Two blocks (instructions 2 and 3 of three) for each tracked process.
  EXPECT_EQ(blocks.size(), 4u) << Out();
}

// A hook that an event before the instruction buffered is written at the
// next instruction even when that event switched tracing off.
TEST_F(Kelwick, AHookBufferedBeforeStoptraceIsStillWritten) {
  // With threshold 1 the mapping itself completes a hook, but a hook needs an instruction's
  // address. It therefore waits for the next one and carries that instruction's time 40 and
  // address 2000, not the mapping's 30.
  Ini("vantick kernel_mmap 1\nzedtrail instructions\noutfile trace.pqx2\n");
  stream.start(1);
  Config(0x10);
  Instruction(0x20, 0x1000);
  Mmap(0x30, "/x/stoptrace", 0x5000, 8);
  Instruction(0x40, 0x2000);
  Write(TAG_FOOTER, 0x50);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  const std::vector<std::string> expect = {
      "17 16 0 b4 10 2000",
      "17 16 0 b5 10 7d0",
      "46 12 0 0 20",
      "25 64 2 1 30 6 0 8 0 0 5000 0 14 name=/simtree/x/stoptrace fits=1",
      "16 24 0 11 40 0 2000 0",
  };
  EXPECT_EQ(Records(Parse("trace.pqx2")), expect) << Out();
}

// The per-process table grows for a larger id; the processes already in it
// keep their counters.
TEST_F(Kelwick, GrowingTheProcessTableKeepsTheCounters) {
  // Process 5 has four instructions, of which three are matched, before id 1024 enlarges the
  // table. Its resume at 0x60 must still report 3; a table that lost its contents would give less.
  Ini("zedtrail instructions\noutfile trace.pqx2\n");
  stream.start(1);
  Config(0x10);
  Process(TAG_PID_CREATED, 0x20, 5, 1, 0);
  for (int k = 0; k < 4; ++k) Instruction(0x30 + k, 0x1000);  // the first is not matched
  Process(TAG_PID_CREATED, 0x40, 1024, 1, 0);
  for (int k = 0; k < 2; ++k) Instruction(0x50 + k, 0x1000);
  Process(TAG_PID_RESUMED, 0x60, 5, 1, 0);
  Process(TAG_PID_RESUMED, 0x70, 1024, 1, 0);
  Write(TAG_FOOTER, 0x80);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  std::vector<std::string> counters;
  for (const std::string& r : Records(Parse("trace.pqx2")))
    if (r.rfind("44 ", 0) == 0) counters.push_back(r);
  EXPECT_EQ(counters, (std::vector<std::string>{"44 16 0 5 60 3", "44 16 0 400 70 2"})) << Out();
}

// Compressed with debug on: the uncompressed copy in test.pqx2 is what the
// compressed file decodes to, and the summary counts the cache hits.
TEST_F(Kelwick, TheDebugCopyOfACompressedTraceIsItsPlainForm) {
  Ini("vantick instructions 1\ncompress on\ndebug on\noutfile trace.pqx2\n");
  stream.start(1);
  Config();
  // The first instruction isn't matched, so 49 hooks are written, and all but one of them are
  // cache hits.
  for (int k = 0; k < 50; ++k) Instruction(200 + k, 0x1000 + 16 * (k % 10));
  Write(TAG_FOOTER, 300);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  EXPECT_NE(Out().find("VANTICK cache hits 48\n"), std::string::npos) << Out();
  ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("python3"), PQX2_JUDGE, "unpack", file("trace.pqx2"),
                                file("unpacked")},
                               file("unpack.out"), file("unpack.err")),
            0)
      << Slurp(file("unpack.err"));
  const std::string copy = Slurp(file("test.pqx2")), unpacked = Slurp(file("unpacked"));
  // The header, two configuration hooks of 16 bytes and 49 instruction hooks of 24 bytes make 512
  // + 32 + 1176 = 1720 bytes.
  ASSERT_EQ(copy.size(), 512u + 2 * 16 + 49 * 24);
  ASSERT_EQ(unpacked.size(), copy.size());
  EXPECT_TRUE(unpacked.substr(512) == copy.substr(512));
  // The copy's header is the file's, its lengths those of the plain records.
  EXPECT_EQ(copy.substr(0, 16), unpacked.substr(0, 16));
  // The length is big-endian: 0x4b8 is 1208, the 1720 bytes less the header. The explicit size 4
  // is needed because the string begins with NUL bytes.
  EXPECT_EQ(copy.substr(16, 4), std::string("\0\0\x04\xb8", 4));
}

// The line is what follows "vantick" in the ini file. Its conditions have the form
// offset:value:mask, and a record counts when every condition holds: 52:0:0x2 asks for bit 0x2 of
// byte 52 to be clear.
struct Condition {
  const char* line;
  long long occurrences;  // of the event over the stream's instructions
};

void PrintTo(const Condition& c, std::ostream* os) { *os << c.line; }

class KelwickConditions : public Kelwick, public ::testing::WithParamInterface<Condition> {};

// The class bits lie at record offset 52 (little-endian on this host).
TEST_P(KelwickConditions, ConditionsFilterByRecordBytes) {
  Ini(std::string("vantick ") + GetParam().line + "\noutfile trace.pqx2\n");
  stream.start(1);
  Config();
  // Branches fall on k = 0, 3 and 6. The one at k = 0 is the unmatched first instruction, which
  // leaves two branches and six loads.
  for (int k = 0; k < 9; ++k) Instruction(200 + k, 0x1000 + 4 * k, k % 3 == 0 ? EMIT_CLASS_BRANCH : EMIT_CLASS_LOAD);
  Write(TAG_FOOTER, 300);
  ASSERT_EQ(Run(), 0) << Slurp(file("err"));
  const std::string line = Line("Tag 0x05 records:  %20lld\n", GetParam().occurrences);
  EXPECT_NE(Out().find(line), std::string::npos) << line << Out();
}

// Instructions 2..9 are matched (the first is never): loads at 2, 3, 5, 6,
// 8, 9 and branches at 4, 7.
INSTANTIATE_TEST_SUITE_P(Lines, KelwickConditions,
                         ::testing::Values(Condition{"instructions", 8}, Condition{"instructions 1, 52:2", 2},
                                           Condition{"instructions 1, 53:1", 6},
                                           Condition{"instructions 1, 52:0:0x2, 53:1:1", 6},
                                           Condition{"5 1, 0:5", 8}, Condition{"instructions 1, 0:4", 0}),
                         [](const ::testing::TestParamInfo<Condition>& info) {
                           // Test names can't hold the spaces and colons of the lines, so the
                           // cases are named by their position.
                           return "line" + std::to_string(info.index);
                         });

TEST_F(Kelwick, ASignalEndsTheRunWithoutTheSummaryOrTheLengths) {
  for (const char* compress : {"off", "on"}) {
    SCOPED_TRACE(compress);
    Ini(std::string("vantick instructions 1\noutfile trace.pqx2\ncompress ") + compress + "\n");
    stream.start(1);
    Config();
    // No Footer follows, so kelwick uses up these records and then waits until the signal comes.
    for (int k = 0; k < 400; ++k) Instruction(200 + k, 0x1000 + 4 * (k % 50));
    const pid_t p = Start();
    ASSERT_NE(readers_test::Await_Text(file("out"), "KELWICK: Beginning to read records:").find("Beginning"),
              std::string::npos);
    // The start text appears before the records are read; the pause gives kelwick time to work
    // through them, so that the trace holds more than its header.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(p, SIGINT);
    ASSERT_EQ(readers_test::Wait_For(p), 0);
    const std::string out = Out(), trace = Slurp(file("trace.pqx2"));
    EXPECT_EQ(out.find("Summary of all tags"), std::string::npos);
    EXPECT_NE(out.find("Reader Terminating"), std::string::npos);
    ASSERT_GT(trace.size(), 512u);
    // A normal end stores the data length in these bytes. After a signal they keep the value they
    // had at the start.
    EXPECT_EQ(trace.substr(16, 4), std::string("\x0a\0\0\0", 4));
    if (std::string(compress) == "on") {
      EXPECT_EQ(trace.substr(0, 4), "PQXP");
      // The compressed data was cut off without its end code, and the judge is expected to say so
      // on standard error.
      outside_tools::Run({outside_tools::FindTool("python3"), PQX2_JUDGE, "unpack", file("trace.pqx2"), file("unpacked")}, file("j.out"),
                         file("j.err"));
      EXPECT_NE(Slurp(file("j.err")).find("no end code"), std::string::npos) << Slurp(file("j.err"));
    }
    // The next run starts on a stream of its own.
    stream.~HandStream();
    // The old stream has to be destroyed first: both use the same keys, and Create gives up on a
    // segment that is still attached.
    new (&stream) HandStream();
    ASSERT_TRUE(stream.ok());
  }
}

TEST_F(Kelwick, AFailedWriteStopsAtTheNextRecord) {
  // On Linux every write to /dev/full fails with "no space left", though opening it succeeds.
  Ini("outfile /dev/full\ndebug on\n");
  stream.start(1);
  Config();
  for (int k = 0; k < 5; ++k) Instruction(200 + k, 0x1000);
  Write(TAG_FOOTER, 300);
  ASSERT_EQ(Run(), 0);
  const std::string out = Out();
  EXPECT_NE(out.find("Kelwick write error\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Kelwick terminating\nReader Terminating\n"), std::string::npos) << out;
  // The Footer is in the stream, but kelwick stops before it gets there. The exit status is 0 all
  // the same, so the output is what tells a failed write from a full run.
  EXPECT_EQ(out.find("KELWICK: Footer tag encountered"), std::string::npos) << out;
}

}  // namespace
