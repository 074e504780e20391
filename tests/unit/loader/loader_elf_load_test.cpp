// The ELF program loader against files laid out by the tests: placement of
// sections and segments, start registers, the vmlinux move, the machine's
// text start and program break, the HID set-up, and the refusal of files
// that are not PowerPC ELF or do not hold what their headers claim.
#include <gtest/gtest.h>

#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/ppc-shared/process_tree.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/registers/spr.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/loader/loader_test_support.h"

using loader_test::Bytes;
using loader_test::Descriptor;
using loader_test::ElfBuilder;
using loader_test::Get;
using loader_test::Machine;
using loader_test::Pattern;
using loader_test::Put;
using loader_test::SectionSpec;
using loader_test::SegmentSpec;
using loader_test::TempDir;
using pell_test::MessageCapture;

namespace {

// The expected stack top, entry limits and messages assume a machine of this size: 0x10000000
// bytes, which the warnings print as 268435456. A machine with another size would need all of them
// worked out again.
constexpr uint64_t kMemory = 256ull << 20;

// Matches on a part of a line, so an expected text may leave out whatever the simulator prints
// before or after it.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// A 64-bit image: code at 0x1000, the entry's descriptor in .opd.
ElfBuilder Image64(uint64_t code = 0x1000, uint64_t toc = 0x8000) {
  // The ELF entry 0x2000 is the address of the descriptor in .opd, not of code; the loader has to
  // go through it to find the start address and the TOC. Keep the order of the sections: later
  // tests patch header 1 as .text (64 bytes).
  ElfBuilder b(true, 0x2000);
  b.Section({".text", 1, 0x6, 0x1000, Pattern(0x40)});
  b.Section({".opd", 1, 0x3, 0x2000, Descriptor(code, toc)});
  return b;
}

// A 32-bit image with section headers: code at 0x3000.
ElfBuilder Image32(uint64_t entry = 0x3010) {
  // The default entry 0x3010 lies 0x10 bytes into .text, so a loader that started at the section's
  // first byte would be noticed.
  ElfBuilder b(false, entry);
  b.Section({".text", 1, 0x6, 0x3000, Pattern(0x40)});
  return b;
}

// googletest makes a new fixture object for each test, so every test has its own machine and
// directory and no registers or memory carry over. The members are destroyed in reverse order: the
// machine goes before the directory its image came from.
class ElfLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so the tests can use
    // machine.thread() without checking again.
    ASSERT_NE(machine.get(), nullptr);
    // The stop word lives outside the fixture, so a value left by an earlier test would otherwise
    // still be there.
    Sim_StopWord = 0;
  }
  // Writes the bytes to a file and loads that. Mind the argument order: here the address comes
  // before reset, while Load_Elf takes reset first. The file is named "image" on every call, which
  // the process name test relies on. By default a load resets the thread.
  int Load(const Bytes& image, int relocate = 0, uint64_t address = 0, int reset = 1) {
    const std::string file = dir.Write("image", image);
    return Load_Elf(machine.thread(), file.c_str(), relocate, reset, address);
  }
  TempDir dir;
  Machine machine;
};

TEST_F(ElfLoad, SixtyFourBitStartsThroughTheDescriptor) {
  ThreadState* t = machine.thread();
  MessageCapture capture;
  // The low bits are set on purpose: 0x1007 with its two low bits cleared is 0x1004.
  ASSERT_EQ(Load(Image64(0x1007, 0x8000).Build()), 1);
  // The descriptor's code address with the two low bits cleared; SF is set
  // after the reset, so all 64 bits are kept.
  EXPECT_EQ(t->PC.value, 0x1004u);
  EXPECT_EQ(t->next_pc, 0x1004u);
  EXPECT_EQ(t->GPR[2].value, 0x8000u);
  // The mask drops the MSR bits this thread does not implement. The value differs from the one for
  // a 32-bit image only in its top bit, SF.
  EXPECT_EQ(t->MSR.value, 0x9000000000001000ull & Thread_MSR_Mask(t));
  // 0x10000000 - 112 is 0x0FFFFF90, the value the startup message shows for gpr[1] and the one
  // kept as elf_stack_top.
  EXPECT_EQ(t->GPR[1].value, kMemory - 112);
  EXPECT_EQ(t->GPR[5].value, 0xF0000000u);  // the ROM's start
  EXPECT_EQ(t->GPR[22].value, 0xF0000000u);
  EXPECT_EQ(machine.Read(0x1000, 0x40), Pattern(0x40));
  // The text start is the address of .text, neither the start address 0x1004 nor the entry 0x2000.
  EXPECT_EQ(machine.get()->text_start, 0x1000u);
  EXPECT_EQ(machine.get()->elf_stack_top, static_cast<int64_t>(kMemory - 112));
  const auto messages = capture.texts(MSG_KIND_MESSAGE);
  EXPECT_TRUE(Has(messages, "LOAD : ELF startup: PC=0x0000000000001004, msr=0x9000000000001000"));
  EXPECT_TRUE(Has(messages, "gpr[1]=0x000000000FFFFF90, gpr[2]=0x0000000000008000"));
  EXPECT_TRUE(Has(messages, "Elf text start address saved is 0x0000000000001000"));
}

TEST_F(ElfLoad, ThirtyTwoBitImageStartsAtItsEntry) {
  ThreadState* t = machine.thread();
  t->GPR[2].value = 0xABCD;  // no reset: the register keeps what it held
  // There is no descriptor to follow in a 32-bit file: the entry 0x3013 itself, with its two low
  // bits cleared, becomes the PC.
  ASSERT_EQ(Load(Image32(0x3013).Build(), 0, 0, 0), 1);
  EXPECT_EQ(t->PC.value, 0x3010u);
  EXPECT_EQ(t->GPR[2].value, 0xABCDu);  // no TOC
  EXPECT_EQ(t->MSR.value, 0x1000000000000000ull & Thread_MSR_Mask(t));
  EXPECT_EQ(machine.Read(0x3000, 0x40), Pattern(0x40));
}

TEST_F(ElfLoad, ProcessorAndFirstThreadRunAndHidsAreSet) {
  ThreadState* t = machine.thread();
  ProcessorState* p = t->processor;
  // Both run states and two HIDs start at values the load must change. Since the load is made with
  // reset 0, the changes seen afterwards come from the load and not from a thread reset.
  p->run_state = RUN_STATE_INIT;
  t->run_state = RUN_STATE_STALLED;
  p->HID0.value = 0x55;
  p->HID6.value = 0x66;
  ASSERT_EQ(Load(Image64().Build(), 0, 0, 0), 1);
  EXPECT_EQ(p->run_state, RUN_STATE_RUNNING);
  EXPECT_EQ(t->run_state, RUN_STATE_RUNNING);
  EXPECT_EQ(t->enabled, 1u);
  EXPECT_EQ(p->HID0.value, 0u);
  // As with the MSR, only implemented bits can be compared, so the expected value passes through
  // the register's own mask.
  EXPECT_EQ(p->HID1.value, 0x0030000000000000ull & Reg64_Mask(&p->HID1));
  EXPECT_EQ(p->HID4.value, 0x0000300000000000ull & Reg64_Mask(&p->HID4));
  EXPECT_EQ(p->HID6.value, 0u);
  EXPECT_EQ(p->HID1.valid, 1u);
}

TEST_F(ElfLoad, CheckStoppedProcessorStaysStopped) {
  ProcessorState* p = machine.thread()->processor;
  p->run_state = RUN_STATE_CHECKSTOP;
  // The load still reports success. Only the change to the running state is withheld, because a
  // load must not bring a check-stopped processor back.
  ASSERT_EQ(Load(Image64().Build(), 0, 0, 0), 1);
  EXPECT_EQ(p->run_state, RUN_STATE_CHECKSTOP);
}

TEST_F(ElfLoad, VmlinuxMovesTheLowestSectionToTheAddress) {
  ThreadState* t = machine.thread();
  struct Case {
    uint64_t address;
  } cases[] = {{0}, {0x40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The entry 0xC000000000002000 lies in neither section and is not used: with relocate set, the
    // thread starts at the address given to the load.
    ElfBuilder b(true, 0xC000000000002000ull);
    b.Section({".text", 1, 0x6, 0xC000000000001000ull, Pattern(0x20, 7)});
    b.Section({".data", 1, 0x3, 0xC000000000003000ull, Pattern(0x10, 0x90)});
    // No TOC is taken from the file in this mode, so the value put in r2 must still be there after
    // the load.
    t->GPR[2].value = 0x77;
    // The line about the offset is a debug message, so the flag has to be on during the load; it
    // is cleared again because it is not part of the fixture.
    DebugFlag_Set(DEBUG_ELF_LOADER, 1);
    MessageCapture capture;
    ASSERT_EQ(Load(b.Build(), 1, c.address, 0), 1);
    DebugFlag_Set(DEBUG_ELF_LOADER, 0);
    EXPECT_EQ(t->PC.value, c.address);
    EXPECT_EQ(t->GPR[2].value, 0x77u);
    EXPECT_EQ(t->MSR.value, 0x1000000000000000ull & Thread_MSR_Mask(t));
    EXPECT_EQ(machine.Read(c.address, 0x20), Pattern(0x20, 7));
    // Every section moves by the same offset, so .data stays 0x2000 above .text.
    EXPECT_EQ(machine.Read(c.address + 0x2000, 0x10), Pattern(0x10, 0x90));
    EXPECT_EQ(machine.get()->text_start, c.address);
    char line[160];
    // The offset is an unsigned difference that may wrap. For address 0x40000 it is
    // 0x400000000003F000, and adding that to 0xC000000000001000 gives 0x40000 again modulo 2^64.
    std::snprintf(line, sizeof line, "offset lowest address 0x%016llX to 0x%016llX by adding 0x%016llX",
                  0xC000000000001000ull, static_cast<unsigned long long>(c.address),
                  static_cast<unsigned long long>(c.address - 0xC000000000001000ull));
    EXPECT_TRUE(Has(capture.texts(MSG_KIND_DEBUG_MESSAGE), line));
  }
}

TEST_F(ElfLoad, NobitsSectionsAreNeverWritten) {
  // A filler other than zero shows both kinds of write: copying file bytes over the range and
  // clearing it. The test expects neither, so a .bss keeps what memory held before.
  machine.Fill(0x5000, 0x100, 0xEE);
  ElfBuilder b = Image64();
  SectionSpec bss{".bss", 8, 0x3, 0x5000, {}};
  // The section has no bytes in the file, so its size cannot come from its contents and is set by
  // hand.
  bss.size = 0x100;
  b.Section(bss);
  ASSERT_EQ(Load(b.Build()), 1);
  EXPECT_EQ(machine.Read(0x5000, 0x100), Bytes(0x100, 0xEE));
}

TEST_F(ElfLoad, SegmentTailBeyondFileSizeIsZeroed) {
  // Two segments back to back in the file: the first one's tail must not
  // take the second one's bytes.
  machine.Fill(0x6000, 0x40, 0xEE);
  // There are no sections here, so placement, start address and text start all have to come from
  // the program headers.
  ElfBuilder b(false, 0x6000);
  // 0x10 bytes in the file but 0x40 in memory: 0x6010 to 0x603F must become zero. The second
  // segment's pattern starts at 0xA0, so any of its bytes copied into that tail would stand out.
  b.Segment({1, 0x6000, Pattern(0x10, 0x40), 0x40});
  b.Segment({1, 0x7000, Pattern(0x40, 0xA0), 0x40});
  ASSERT_EQ(Load(b.Build()), 1);
  Bytes want = Pattern(0x10, 0x40);
  want.resize(0x40, 0);
  EXPECT_EQ(machine.Read(0x6000, 0x40), want);
  EXPECT_EQ(machine.Read(0x7000, 0x40), Pattern(0x40, 0xA0));
  EXPECT_EQ(machine.thread()->PC.value, 0x6000u);
  EXPECT_EQ(machine.get()->text_start, 0x6000u);
}

TEST_F(ElfLoad, SectionEndingAtTheLastByteLoadsOneMoreFails) {
  // The section starts at 0x0FFFFF00. With 0x100 bytes its last byte is 0x0FFFFFFF, the last one
  // in memory; with 0x101 it is 0x10000000, one too far. The "Section End" in the warning is this
  // last byte's address, not the address after it.
  struct Case {
    uint64_t size;
    int result;
  } cases[] = {{0x100, 1}, {0x101, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ElfBuilder b(false, kMemory - 0x100);
    b.Section({".text", 1, 0x6, kMemory - 0x100, Pattern(c.size)});
    MessageCapture capture;
    EXPECT_EQ(Load(b.Build()), c.result);
    EXPECT_EQ(Has(capture.warnings(), "Load Failure: Section End 0x0000000010000000 > Memory Size 268435456"),
              c.result == 0);
  }
}

TEST_F(ElfLoad, ProgramBreakIsThePageAfterTheEnd) {
  // The break is the end address, taken as one past the last byte, rounded down to 0x1000 plus one
  // more page. Size 0x10 ends at 0x3010 and gives 0x4000; 0xFFF ends at 0x3FFF and also gives
  // 0x4000; 0x1000 ends exactly at 0x4000, so the break is 0x5000.
  struct Case {
    uint64_t size;
    uint64_t brk;
  } cases[] = {{0x10, 0x4000}, {0x1000, 0x5000}, {0xFFF, 0x4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ElfBuilder b(false, 0x3000);
    b.Section({".text", 1, 0x6, 0x3000, Pattern(c.size)});
    ASSERT_EQ(Load(b.Build()), 1);
    EXPECT_EQ(machine.get()->program_break, c.brk);
  }
}

TEST_F(ElfLoad, ProgramBreakOfAnImageAbove4GKeepsItsHighBits) {
  // The image end counts every section, loadable or not.
  ElfBuilder b = Image64();
  // This section lies far beyond the 256 MB of memory, yet the load succeeds because it is not
  // loadable. Its end 0x100000010 still sets the break, and a calculation in 32 bits would give
  // 0x1000.
  b.Section({".note", 7, 0, 0x100000000ull, Pattern(0x10)});
  ASSERT_EQ(Load(b.Build()), 1);
  EXPECT_EQ(machine.get()->program_break, 0x100001000ull);
}

TEST_F(ElfLoad, ProcessZeroIsNamedAfterTheFileWithItsRegions) {
  ASSERT_EQ(Load(Image64().Build()), 1);
  Process* p = PT_Lookup(machine.get()->process_tree, 0);
  ASSERT_NE(p, nullptr);
  const std::string file = dir.path() + "/image";
  EXPECT_STREQ(p->exec_name, file.c_str());
  EXPECT_EQ(p->state, PROCESS_EXECD);
  // The regions form a linked list in the order of the sections: .text first, then .opd.
  ASSERT_NE(p->files, nullptr);
  EXPECT_EQ(p->files->address, 0x1000u);
  EXPECT_EQ(p->files->length, 0x40u);
  ASSERT_NE(p->files->next, nullptr);
  EXPECT_EQ(p->files->next->address, 0x2000u);
  EXPECT_EQ(p->files->next->next, nullptr);
  // A second load replaces the regions.
  ASSERT_EQ(Load(Image32().Build()), 1);
  ASSERT_NE(p->files, nullptr);
  EXPECT_EQ(p->files->address, 0x3000u);
  EXPECT_EQ(p->files->next, nullptr);
}

TEST_F(ElfLoad, TriggersReceiveTheFileNameAsOneWord) {
  // A file name with blanks, brackets and a dollar sign reaches the
  // procedures as data, never as script text.
  ASSERT_EQ(Tcl_Eval(machine.interp(),
                     "set ::calls {}\n"
                     "proc rec {args} { lappend ::calls $args }\n"),
            TCL_OK);
  ASSERT_EQ(Assoc_Trigger_Set("OBJECT_LOAD", "rec"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("THREAD_RUN", "rec"), 1);
  // The thread must not be running already, so that the load has a state change to report to
  // THREAD_RUN.
  machine.thread()->run_state = RUN_STATE_STALLED;
  const Bytes image = Image64().Build();
  // If the name were evaluated as script, [set x 1] would create a global x and $y would raise an
  // error. The check at the end that x does not exist covers the first case.
  const std::string file = dir.Write("a b [set x 1] $y", image);
  ASSERT_EQ(Load_Elf(machine.thread(), file.c_str(), 0, 0, 0), 1);
  Tcl_Eval(machine.interp(), "set ::calls");
  const std::string calls = Tcl_GetStringResult(machine.interp());
  // The image is read and copied before the thread is put in run state.
  EXPECT_EQ(calls, "{{filename {" + file + "} address 0x0000000000000000 size " + std::to_string(image.size()) +
                       "}} {{sim m mcm 0 cpu 0 thread 0}}");
  EXPECT_EQ(Tcl_GetVar(machine.interp(), "x", TCL_GLOBAL_ONLY), nullptr);
}

TEST_F(ElfLoad, SetargsNeedsALoadedImage) {
  ThreadState* t = machine.thread();
  t->GPR[3].value = 0x33;
  int status = 0;
  // The command must fail before it touches any register, hence the value put in r3 beforehand.
  EXPECT_EQ(machine.Command("setargs a bc", &status),
            "\nERROR: config setargs needs to have an elf object loaded first!");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(t->GPR[3].value, 0x33u);
}

TEST_F(ElfLoad, SetargsBuildsTheVectorBelowTheStackTop) {
  ThreadState* t = machine.thread();
  ASSERT_EQ(Load(Image64().Build()), 1);
  const uint64_t top = kMemory - 112;
  // MSR[SF] alone selects the width of a pointer, P, so one loaded image serves both modes. The
  // command is run again in each mode and builds its vector afresh from the same stack top.
  struct Case {
    bool sf;
    uint64_t P;
  } cases[] = {{false, 4}, {true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.P);
    if (c.sf)
      t->MSR.value |= MSR_SF;
    else
      t->MSR.value &= ~MSR_SF;
    int status = 1;
    machine.Command("setargs a bc", &status);
    ASSERT_EQ(status, 0);
    // Argument 0 is the command path "m setargs"; n = 3.
    const std::vector<std::string> words = {"m setargs", "a", "bc"};
    // Five pointer slots, then length + 8 bytes for each word. The words take 17 + 9 + 10 = 36
    // bytes, so P = 4 needs 56 and P = 8 needs 76. Below 0x0FFFFF90, rounded down to 8, the bases
    // are 0x0FFFFF58 and 0x0FFFFF40.
    uint64_t space = 5 * c.P;
    for (const std::string& w : words) space += w.size() + 8;
    const uint64_t base = (top - space) & ~7ull;
    EXPECT_EQ(t->GPR[3].value, 3u);
    EXPECT_EQ(t->GPR[4].value, base);
    // The strings begin right after the five slots and are packed with one zero byte each,
    // although the space reserved per word is larger. For P = 4 the first is at 0x0FFFFF58 + 20 =
    // 0x0FFFFF6C.
    uint64_t string = base + 5 * c.P;
    for (size_t i = 0; i < words.size(); i++) {
      const Bytes slot = machine.Read(base + i * c.P, c.P);
      EXPECT_EQ(Get(slot, 0, static_cast<unsigned>(c.P)), string) << i;
      const Bytes text = machine.Read(string, words[i].size() + 1);
      EXPECT_EQ(std::string(text.begin(), text.end() - 1), words[i]);
      EXPECT_EQ(text.back(), 0);
      string += words[i].size() + 1;
    }
  }
}

TEST_F(ElfLoad, NoResetKeepsTheRegisters) {
  ThreadState* t = machine.thread();
  t->GPR[7].value = 0x1234;
  ASSERT_EQ(Load(Image64().Build(), 0, 0, 0), 1);
  EXPECT_EQ(t->GPR[7].value, 0x1234u);
  // The same image with reset 1 clears the register, which shows that the flag, not the file,
  // decides.
  ASSERT_EQ(Load(Image64().Build(), 0, 0, 1), 1);
  EXPECT_EQ(t->GPR[7].value, 0u);
}

TEST_F(ElfLoad, EntryOutsideEveryLoadableSectionFails) {
  // 0x9000 is in no section, so no descriptor can be found. The warning then shows all ones as the
  // entry, not 0x9000, and the failure is reported as an entry above memory.
  ElfBuilder b(true, 0x9000);
  b.Section({".text", 1, 0x6, 0x1000, Pattern(0x40)});
  MessageCapture capture;
  EXPECT_EQ(Load(b.Build()), 0);
  const auto w = capture.warnings();
  EXPECT_TRUE(Has(w, "Elf64 Entry point is greater than memory size."));
  EXPECT_TRUE(Has(w, "2: \tEntry=0xFFFFFFFFFFFFFFFF Memory-Size=268435456"));
}

TEST_F(ElfLoad, ThirtyTwoBitEntryAboveMemoryFails) {
  MessageCapture capture;
  // 0x20000000 is 512 MB, twice the memory. The .text section at 0x3000 would fit, so the entry
  // alone causes the refusal, and here the warning does print the entry from the file.
  EXPECT_EQ(Load(Image32(0x20000000).Build()), 0);
  EXPECT_TRUE(Has(capture.warnings(), "Elf32 Entry point is greater than memory size."));
  EXPECT_TRUE(Has(capture.warnings(), "1: \tEntry=0x0000000020000000 Memory-Size=268435456"));
}

TEST(ElfLoadLargeMemory, ThirtyTwoBitModeCutsTheStartTo32Bits) {
  // A start above 4 GB lies inside an 8 GB memory; with MSR[SF] clear only
  // its low word is kept.
  TempDir dir;
  // Not a test of the fixture, because the fixture's machine has only the default memory, and a
  // start above 4 GB would be refused there.
  Machine machine(std::vector<std::pair<std::string, std::string>>{{"memory_size", "8G"}});
  ASSERT_NE(machine.get(), nullptr);
  ThreadState* t = machine.thread();
  // SF stays clear only because the load below passes reset 0; a load with reset sets SF and keeps
  // all 64 bits. 0x100001003 becomes 0x100001000 without its two low bits, and its low word is
  // 0x1000.
  t->MSR.value &= ~MSR_SF;
  const std::string file = dir.Write("image", Image64(0x100001003ull).Build());
  ASSERT_EQ(Load_Elf(t, file.c_str(), 0, 0, 0), 1);
  EXPECT_EQ(t->PC.value, 0x1000u);
}

// ---------------------------------------------------------------------------
// Files that are refused.

struct RefusedCase {
  // Also becomes the test's name once other characters are replaced, so it must stay unique among
  // the cases.
  const char* what;
  // A function rather than the bytes themselves, so an image is built only when its test runs.
  std::function<Bytes()> make;
  const char* message;
};

class ElfRefused : public ElfLoad, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ElfRefused, FailsWithTheReasonAndNeverReadsOutside) {
  const RefusedCase& c = GetParam();
  MessageCapture capture;
  EXPECT_EQ(Load(c.make()), 0);
  // The failure text quotes the first fatal message, with a guard because indexing an empty vector
  // is undefined.
  EXPECT_TRUE(Has(capture.fatals(), c.message)) << (capture.fatals().empty() ? "" : capture.fatals()[0]);
}

Bytes Damaged(std::function<void(ElfBuilder&, Bytes&)> damage, bool is64 = true) {
  ElfBuilder b = is64 ? Image64() : Image32();
  Bytes bytes = b.Build();
  // The damage comes after Build, when the file is laid out, so the builder's offsets for the
  // section table and headers can be used to patch or cut the bytes.
  damage(b, bytes);
  return bytes;
}

// The numbers in Put are ELF field offsets: 18 is e_machine, 58 the 64-bit e_shentsize, and 24 and
// 32 within a 64-bit section header are its file offset and size. 0x1500 is PowerPC64's machine
// number 21 (0x15) with its bytes swapped, printed as 5376. The huge size makes offset + size
// wrap, so a bounds check on the sum alone would accept it.
INSTANTIATE_TEST_SUITE_P(
    Files, ElfRefused,
    ::testing::Values(
        RefusedCase{"not elf", [] { return Bytes{'#', '!', '/', 'b', 'i', 'n'}; }, "is not an elf file"},
        RefusedCase{"shorter than the magic",
                    [] {
                      return Bytes{0x7F, 'E'};
                    },
                    "is not an elf file"},
        RefusedCase{"little-endian machine field",
                    [] { return Damaged([](ElfBuilder&, Bytes& b) { Put(b, 18, 0x1500, 2); }); },
                    "is not 32 or 64 bit PowerPC Elf, Unknown mcm type 5376 (0x00001500)"},
        RefusedCase{"x86-64", [] { return Damaged([](ElfBuilder&, Bytes& b) { Put(b, 18, 62, 2); }); },
                    "Unknown mcm type 62 (0x0000003E)"},
        RefusedCase{"truncated header", [] { return Damaged([](ElfBuilder&, Bytes& b) { b.resize(40); }); },
                    "is truncated"},
        RefusedCase{"section table past the end",
                    [] { return Damaged([](ElfBuilder& e, Bytes& b) { b.resize(e.shoff() + 10); }); },
                    "its section header table"},
        RefusedCase{"section header entries too small",
                    [] { return Damaged([](ElfBuilder&, Bytes& b) { Put(b, 58, 16, 2); }); },
                    "its section header table"},
        RefusedCase{
            "section offset past the end",
            [] { return Damaged([](ElfBuilder& e, Bytes& b) { Put(b, e.section_header(1) + 24, 1ull << 40, 8); }); },
            "section 1 (offset 1099511627776, size 64) lies beyond the end of the file"},
        RefusedCase{
            "section size wraps past the end",
            [] { return Damaged([](ElfBuilder& e, Bytes& b) { Put(b, e.section_header(1) + 32, ~0ull - 8, 8); }); },
            "lies beyond the end of the file"},
        RefusedCase{"32-bit program table past the end",
                    [] {
                      ElfBuilder e(false, 0x6000);
                      e.Segment({1, 0x6000, Pattern(0x10), 0x10});
                      Bytes b = e.Build();
                      // Offset 28 is e_phoff in a 32-bit header. 0x7FFFFFF0 is 2147483632, and
                      // adding the entry's 32 bytes gives 0x80000010, which no longer fits a
                      // signed 32-bit integer.
                      Put(b, 28, 0x7FFFFFF0, 4);
                      return b;
                    },
                    "its program header table (offset 2147483632, 1 entries of 32 bytes)"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
      std::string name = info.param.what;
      // googletest allows only letters, digits and underscores in a parameter name, so "x86-64"
      // becomes "x86_64". The cast matters because isalnum is undefined for a negative char.
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(ElfLoad, FirstByteNeedNotBe7F) {
  Bytes b = Image64().Build();
  // Only this byte of the magic is changed, and the load must still succeed.
  b[0] = 0;
  EXPECT_EQ(Load(b), 1);
}

TEST_F(ElfLoad, MissingFileFails) {
  MessageCapture capture;
  EXPECT_EQ(Load_Elf(machine.thread(), "/nonexistent/pell-image", 0, 1, 0), 0);
  EXPECT_TRUE(Has(capture.fatals(), "Unable to stat image file : /nonexistent/pell-image"));
}

TEST_F(ElfLoad, EveryTruncationOfAnImageIsRefusedOrLoaded) {
  // Cut a valid file at every length: each cut either loads what is left
  // or is refused; none reads beyond the bytes it has.
  const Bytes whole = Image64().Build();
  // Starts with an empty file and stops one byte short of the whole one, so each header and table
  // gets cut at every position.
  for (size_t n = 0; n < whole.size(); n++) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
    MessageCapture capture;
    const int r = Load(cut, 0, 0, 0);
    EXPECT_TRUE(r == 0 || r == 1);
    if (r == 0) {
      // A refusal must give a reason, as a fatal message or as a warning, depending on which check
      // stops the load.
      EXPECT_FALSE(capture.fatals().empty() && capture.warnings().empty()) << n;
    }
  }
}

TEST_F(ElfLoad, DescriptorRunningPastTheFileIsNotRead) {
  // The entry sits in the last 8 bytes of .opd at the very end of the file:
  // the descriptor's second word would lie outside it.
  ElfBuilder b(true, 0x2010);
  b.Section({".text", 1, 0x6, 0x1000, Pattern(0x40)});
  b.Section({".opd", 1, 0x3, 0x2000, Descriptor(0x1000, 0x8000)});
  Bytes bytes = b.Build();
  // Move .opd's bytes to the end of the file and point its header there.
  const uint64_t end = bytes.size();
  bytes.resize(end + 0x18);
  // The two index schemes differ: section_offset counts from the first section added, so .opd is
  // 1, while section_header also counts the null header in front, so .opd is 2.
  for (int i = 0; i < 0x18; i++) bytes[end + i] = bytes[b.section_offset(1) + i];
  Put(bytes, b.section_header(2) + 24, end, 8);
  MessageCapture capture;
  EXPECT_EQ(Load(bytes), 0);
  EXPECT_TRUE(Has(capture.warnings(), "Elf64 Entry point is greater than memory size."));
}

}  // namespace
