// The guest process tree: creation rules, inheritance, exec, kill, the
// call-through process events read from the calling thread's registers,
// the process-tree commands and the per-process dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ppc-shared/process_tree.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/process_tree_cmds.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"
#include "tests/unit/loader/loader_test_support.h"

using loader_test::Machine;

namespace {

// Drives the process tree of one machine from three sides: the PT_ functions directly, the
// call-through services by way of registers, and the command words. The three meet in the same
// tree, so a test can create a process one way and check it another. Googletest builds a new
// fixture for each test, so pids used in one test do not show up in the next.
class ProcessTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use tree without
    // checking it again.
    ASSERT_NE(machine.get(), nullptr);
    tree = machine.get()->process_tree;
    ASSERT_NE(tree, nullptr);
  }
  // Runs a call-through service on the first thread with GPR4 on set.
  int Call(int (*service)(IOPDesc*), std::initializer_list<uint64_t> args) {
    ThreadState* t = machine.thread();
    int reg = 4;
    // Arguments fill consecutive registers: {2, 0x9000, 7} puts 2 in GPR4, 0x9000 in GPR5 and 7 in
    // GPR6. GPR3 is not touched here, so a test can preset it and see what the service leaves
    // there. Registers past the last argument keep their old values.
    for (uint64_t a : args) t->GPR[reg++].value = a;
    IOPDesc record;
    IOPDesc_Init(&record, t);
    return service(&record);
  }
  // Puts a NUL-terminated string in physical memory.
  void Poke(uint64_t address, const std::string& text) {
    // The extra byte copies the terminator that c_str() supplies, so "/bin/sh" takes 8 bytes.
    PA_copy_buffer_directly_to(machine.thread()->memory_client, address, text.c_str(),
                               static_cast<int64_t>(text.size() + 1), 0);
  }
  std::string Command(const std::string& words, int* status = nullptr) { return machine.Command(words, status); }

  Machine machine;
  // Borrowed from the machine, which must outlive its use; the fixture never frees it.
  ProcessTree* tree = nullptr;
};

TEST_F(ProcessTreeTest, FirstCreateMakesTheRootAndAdoptsOrphans) {
  // The service takes the parent first: parent 1, pid 5, flags 0x11. PT_NewProcess has the pid
  // before the parent.
  Call(SimPIDCreate, {1, 5, 0x11});
  Process* root = PT_Lookup(tree, 0);
  Process* p = PT_Lookup(tree, 5);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tree->root, root);
  EXPECT_EQ(p->parent, root);  // pid 1 does not exist
  EXPECT_EQ(root->child, p);
  EXPECT_EQ(p->ppid, 1);
  EXPECT_EQ(p->flags, 0x11u);
  EXPECT_EQ(p->state, PROCESS_CREATED);
  // The root (pid 0) and pid 5. The missing parent 1 gets no placeholder; it survives only as the
  // number in ppid.
  EXPECT_EQ(tree->count, 2u);
}

TEST_F(ProcessTreeTest, LivePidIsNotCreatedTwiceAKilledOneIs) {
  PT_NewProcess(tree, 7, 0, 1);
  Process* first = PT_Lookup(tree, 7);
  PT_NewProcess(tree, 7, 0, 2);
  EXPECT_EQ(PT_Lookup(tree, 7), first);
  EXPECT_EQ(first->flags, 1u);
  // A kill changes the state but leaves the record in place, so first can still be read
  // afterwards.
  Call(SimPIDKill, {7});
  EXPECT_EQ(first->state, PROCESS_KILLED);
  PT_NewProcess(tree, 7, 0, 3);
  Process* second = PT_Lookup(tree, 7);
  ASSERT_NE(second, first);
  // The new record is found first and its chain leads to the killed one, so a lookup by pid gives
  // the latest process of that number.
  EXPECT_EQ(second->chain, first);
  EXPECT_EQ(second->flags, 3u);
  const std::string shown = Command("processtree display process 7");
  EXPECT_NE(shown.find("state CREATED"), std::string::npos) << shown;
}

TEST_F(ProcessTreeTest, ChildrenInheritFilesAndNameExecKeepsOnlyVmlinux) {
  PT_NewProcess(tree, 1, 0, 0);
  Process* parent = PT_Lookup(tree, 1);
  PT_AddLoadedFile(parent, "vmlinux", 0xC000, 0x100, 5, 0, 0, 0);
  PT_AddLoadedFile(parent, "libc.so", 0x8000, 0x200, 5, 0, 0x40, 0);
  EXPECT_STREQ(parent->exec_name, "vmlinux");  // the first named file
  PT_NewProcess(tree, 2, 1, 0);
  Process* child = PT_Lookup(tree, 2);
  EXPECT_STREQ(child->exec_name, "vmlinux");
  ASSERT_NE(child->files, nullptr);
  EXPECT_STREQ(child->files->name, "vmlinux");
  ASSERT_NE(child->files->next, nullptr);
  EXPECT_STREQ(child->files->next->name, "libc.so");
  // The inherited list keeps both order and numbering: vmlinux is file 0 and libc.so file 1.
  EXPECT_EQ(child->files->next->index, 1u);

  Poke(0x9000, "/bin/sh");
  // The arguments are the pid, the address of the name and its length without the terminator:
  // "/bin/sh" has 7 characters.
  Call(SimPIDExec, {2, 0x9000, 7});
  EXPECT_STREQ(child->exec_name, "/bin/sh");
  EXPECT_EQ(child->state, PROCESS_EXECD);
  ASSERT_NE(child->files, nullptr);
  EXPECT_STREQ(child->files->name, "vmlinux");
  EXPECT_EQ(child->files->next, nullptr);
}

TEST_F(ProcessTreeTest, ExecNameIsCutToTheGivenLength) {
  PT_NewProcess(tree, 3, 0, 0);
  Poke(0x9000, "/usr/bin/longname");
  // The length wins over the terminator in memory: 4 of the 17 characters are taken, giving
  // "/usr".
  Call(SimPIDExec, {3, 0x9000, 4});
  EXPECT_STREQ(PT_Lookup(tree, 3)->exec_name, "/usr");
}

TEST_F(ProcessTreeTest, MmapFileGoesToTheThreadsCurrentProcess) {
  PT_NewProcess(tree, 9, 0, 0);
  // The map service below is given no pid, so this switch must come first to make 9 the current
  // process of thread 0.
  Call(SimProcessSwitch, {0, 9});
  Poke(0x9100, "ld.so");
  // After the name's address and its length of 5 come address, length, protection, flags and file
  // offset, in GPR6 to GPR10.
  Call(SimKernelMmapFile, {0x9100, 5, 0x40000, 0x2000, 5, 2, 0x1000});
  Process* p = PT_Lookup(tree, 9);
  ASSERT_NE(p->files, nullptr);
  EXPECT_STREQ(p->files->name, "ld.so");
  EXPECT_EQ(p->files->address, 0x40000u);
  EXPECT_EQ(p->files->length, 0x2000u);
  EXPECT_EQ(p->files->protection, 5);
  EXPECT_EQ(p->files->flags, 2);
  EXPECT_EQ(p->files->file_offset, 0x1000u);
}

TEST_F(ProcessTreeTest, BadNameAddressSetsGpr3ToZero) {
  ThreadState* t = machine.thread();
  PT_NewProcess(tree, 4, 0, 0);
  // Any nonzero value would do: it shows that the zero read afterwards was written by the service.
  t->GPR[3].value = 103;
  t->MSR.value |= 0x10;  // DR: the address would need translation
  // The service returns 1 even though the name cannot be read; the failure shows in GPR3 and in
  // the state, which stays CREATED.
  EXPECT_EQ(Call(SimPIDExec, {4, 0x9000, 7}), 1);
  EXPECT_EQ(t->GPR[3].value, 0u);
  EXPECT_EQ(PT_Lookup(tree, 4)->state, PROCESS_CREATED);
}

TEST_F(ProcessTreeTest, SwitchAboveTheLimitKeepsTheArray) {
  ThreadState* t = machine.thread();
  Call(SimProcessSwitch, {0, 12});
  EXPECT_EQ(t->guest_pid, 12);
  EXPECT_EQ(tree->current_pid[0], 12);
  Call(SimProcessSwitch, {0, 40000});
  // The thread takes the large pid, while the tree's array, checked next, still holds 12 from the
  // switch before.
  EXPECT_EQ(t->guest_pid, 40000);
  EXPECT_EQ(tree->current_pid[0], 12);
  // The cast is needed because a negative constant may not narrow to uint64_t inside braces.
  Call(SimProcessSwitch, {0, static_cast<uint64_t>(-3)});
  // Must be read before ProcessTree_CurrentPid, which replaces the negative entry with 0.
  EXPECT_EQ(tree->current_pid[0], -3);
  EXPECT_EQ(ProcessTree_CurrentPid(tree, 0), 0);  // reads back as pid 0, and is reset
  EXPECT_EQ(tree->current_pid[0], 0);
}

TEST_F(ProcessTreeTest, KernelThreadIsAProcessOfTheTree) {
  Call(SimKernelThreadCreate, {0, 33, 0x800});
  Process* p = PT_Lookup(tree, 33);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags, 0x800u);
}

TEST_F(ProcessTreeTest, PidsOutsideTheRangeAreIgnored) {
  PT_NewProcess(tree, 32768, 0, 0);
  PT_NewProcess(tree, -1, 0, 0);
  // Pid 10 is acceptable in itself; the parent 40000 is what stops the create.
  PT_NewProcess(tree, 10, 40000, 0);
  EXPECT_EQ(PT_Lookup(tree, 10), nullptr);
  int status = 0;
  const std::string r = Command("processtree display process 40000", &status);
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_EQ(r, "pid=40000 is larger than MAX_PID=32768");
}

TEST_F(ProcessTreeTest, CommandsShowTheTree) {
  int status = 0;
  Command("processtree newproc 6 0 0x4", &status);
  ASSERT_EQ(status, TCL_OK);
  Command("processtree execproc 6 prog", &status);
  ASSERT_EQ(status, TCL_OK);
  Command("processtree addfile 6 prog 0x10000 0x2000 5 1 0", &status);
  ASSERT_EQ(status, TCL_OK);
  EXPECT_EQ(Command("processtree addfile 8 prog 0 0 0 0 0", &status), "AddFile Error PID 8 not found");
  EXPECT_EQ(status, TCL_ERROR);
  // Each pid is printed five wide with a space between. The root is listed too, because the first
  // newproc made it.
  EXPECT_EQ(Command("processtree display tcl_stats process_indices 0"), "    0     6");
  // The root has no name: "(null)" alone is dropped by the result formatter.
  EXPECT_EQ(Command("processtree display tcl_stats process_indices 1"), " prog");
  EXPECT_EQ(Command("processtree display tcl_stats process_indices 17", &status),
            "Error: process stat_index 17 > max stat_index");
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_EQ(Command("processtree display process 6"),
            "execname prog pid     6 ppid     0 files {{filename prog clock 0t ea 0x0000000000010000 length 8192 "
            "protection 0x5 flags 0x1 file_offset 0 file_index 0} } stats { L1I_CACHE_MISS 0 L1D_CACHE_MISS 0 "
            "L1D_TRANSLATION_CACHE_MISS 0 L1D_SIMSUPPORT_CACHE_MISS 0 L2_INST_CACHE_MISS 0 L2_DATA_CACHE_MISS 0 "
            "L3_INST_CACHE_MISS 0 L3_DATA_CACHE_MISS 0 BIT32_INST 0 BIT64_INST 0 TLB_MISS 0 ITLB_MISS 0 DTLB_MISS 0 "
            "INST_COUNT 0 } state EXECD");
  const std::string all = Command("processtree display all");
  // rfind with position 0 tests for a prefix. The current pid is -1 as no switch has been made,
  // and the two processes are the root and pid 6.
  EXPECT_EQ(all.rfind("current_pid    -1 processes 2 process_tree {{execname", 0), 0u) << all;
  Command("processtree killproc 6");
  EXPECT_EQ(PT_Lookup(tree, 6)->state, PROCESS_KILLED);
  // Digits followed by other characters are refused as a whole, not read as 0x10. The killed
  // process 6 can still be named in a query.
  EXPECT_EQ(Command("processtree display tcl_stats proc_range_info 6 0x10zz", &status),
            "Error reading memory start; got 0x10zz");
  EXPECT_EQ(status, TCL_ERROR);
  // One file was added, so index 0 is the last valid one.
  EXPECT_EQ(Command("processtree display tcl_stats proc_file_info 6 1", &status), "Invalid file index specified");
  EXPECT_EQ(status, TCL_ERROR);
  Command("processtree newproc x 0 0", &status);
  EXPECT_EQ(status, TCL_ERROR);
}

TEST_F(ProcessTreeTest, ThreadProcessWords) {
  int status = 0;
  Command("cpu 0 process switch 21", &status);
  ASSERT_EQ(status, TCL_OK);
  EXPECT_EQ(Command("cpu 0 process current"), "21");
  // A pid above the limit does not replace the reported one, which stays 21.
  Command("cpu 0 process switch 40000");
  EXPECT_EQ(Command("cpu 0 process current"), "21");
}

// A profile entry made as the instruction profiler makes them.
IProfile_Entry* AddEntry(Process* p, uint64_t address, uint32_t encoding, uint64_t count, bool memory) {
  IProfile_Table* table = Process_Profile(p);
  auto* e = static_cast<IProfile_Entry*>(
      Tracked_Calloc(sizeof(IProfile_Entry), sizeof(IProfile_Entry), "IProfile_Entry", __FILE__, __LINE__));
  // The address is the hash key, so it has to be set before the insert.
  e->link.key1 = address;
  e->encoding = encoding;
  // Slot 13 is the last of the fourteen statistics the display prints, INST_COUNT.
  e->counts[13] = count;
  // The mark makes the dump charge the entry's count to MEMORY_REFS as well as ICOUNT.
  if (memory) e->mark |= IPROFILE_MARK_DATA_REF;
  HASH2_Insert(&table->table, &e->link);
  table->unique++;
  return e;
}

// A file that cannot be opened gives an empty string, so a missing dump shows up as a failed
// search in the caller.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ProcessTreeTest, RangeAndFileInfoSumTheProfile) {
  PT_NewProcess(tree, 6, 0, 0);
  Process* p = PT_Lookup(tree, 6);
  PT_AddLoadedFile(p, "prog", 0x10000, 0x100, 5, 0, 0, 0);
  AddEntry(p, 0x10008, 0x7C0802A6, 3, false);
  // Added after the higher address on purpose of order: the file display below must list 0x4
  // before 0x8.
  AddEntry(p, 0x10004, 0x38600000, 2, true);
  AddEntry(p, 0x20000, 0x60000000, 9, false);
  // The end address is included: 3 at 0x10008 and 2 at 0x10004 make 5, while the 9 at 0x20000
  // stays out.
  const std::string range = Command("processtree display tcl_stats proc_range_info 6 0x10000 0x10008");
  EXPECT_NE(range.find("INST_COUNT 5"), std::string::npos) << range;
  const std::string info = Command("processtree display tcl_stats proc_file_info 6 0");
  // Addresses are offsets from the file's start: 0x10004 - 0x10000 = 0x4.
  EXPECT_NE(info.find("ADDR {0x4 0x8} INST {0x38600000 0x7C0802A6}"), std::string::npos) << info;
  EXPECT_NE(info.find("INST_COUNT {0x2 0x3}"), std::string::npos) << info;
  // Clearing counts entries, not executions: three entries, though their counts add up to 14.
  EXPECT_EQ(Command("processtree clear"),
            "Cleared 0 instructions for (null), pid=0 Cleared 3 instructions for prog, pid=6 ");
}

// The paths a dump printed ("Process %d dumped to M and DEBUG").
struct DumpPaths {
  // Both stay empty when no matching message was printed, which the tests check before using them.
  std::string m, debug;
};

DumpPaths DumpAndRead(Process* p) {
  // Has to exist before the dump runs, or the message naming the paths is missed.
  pell_test::MessageCapture capture;
  DumpSingleProcessInfo(p);
  DumpPaths paths;
  const std::string prefix = "Process " + std::to_string(p->pid) + " dumped to ";
  for (const std::string& text : capture.texts(MSG_KIND_MESSAGE)) {
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = text.substr(prefix.size());
    const size_t and_at = rest.find(" and ");
    if (and_at == std::string::npos || rest.empty() || rest.back() != '\n') continue;
    paths.m = rest.substr(0, and_at);
    // Skips the five characters of " and " and drops the newline. For "a and b\n", and_at is 1 and
    // the size 8, so one character is taken from position 6: "b".
    paths.debug = rest.substr(and_at + 5, rest.size() - and_at - 6);
  }
  return paths;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST_F(ProcessTreeTest, DumpIgnoresTheCallThroughWordAndChargesTheRest) {
  PT_NewProcess(tree, 23456, 0, 0);
  Process* p = PT_Lookup(tree, 23456);
  AddEntry(p, 0x1000, 0x000EAEB0, 4, false);
  // The process has no loaded files, so this address maps to nothing and its count goes to
  // UNKNOWN.
  AddEntry(p, 0x2000, 0x60000000, 6, true);
  const DumpPaths paths = DumpAndRead(p);
  ASSERT_FALSE(paths.m.empty()) << "no line says where the dump went";
  const std::string debug = Slurp(paths.debug);
  const std::string m = Slurp(paths.m);
  EXPECT_NE(debug.find("[0x0000000000001000]: inst=000EAEB0 ignored, callthru"), std::string::npos) << debug;
  EXPECT_NE(debug.find("NO MAPPING for 0x0000000000002000, ICOUNT = 6"), std::string::npos) << debug;
  // The ignored call-through entry is still part of this number, though its count of 4 is missing
  // from the ICOUNT of 6.
  EXPECT_NE(debug.find("number of instructions profiled was 2"), std::string::npos);
  // Only the unmapped entry is charged; the call-through word is never counted.
  EXPECT_NE(m.find("func(1) = struct ('func_name', 'UNKNOWN', 'start_addr', 0, 'end_addr', 0, "), std::string::npos);
  EXPECT_NE(m.find("'MEMORY_REFS', 6, 'ICOUNT', 6); "), std::string::npos) << m;
  std::remove(paths.m.c_str());
  std::remove(paths.debug.c_str());
  // rmdir removes only an empty directory, so both files go first.
  rmdir(DirectoryOf(paths.m).c_str());
}

TEST_F(ProcessTreeTest, DumpGoesToAnOwnerOnlyDirectoryAndLeavesOtherFilesAlone) {
  // Files and a link under the fixed names an older program used are not
  // its own: they stay as they are, and the link's target is not made.
  const std::string target = "/tmp/pell-loader-planted-target";
  // The names carry pid 23457, the process dumped below, so a dump writing to these fixed names
  // would hit them.
  const std::string planted_m = "/tmp/pid23457job.m", planted_debug = "/tmp/pid23457job.debug";
  std::remove(target.c_str());
  std::remove(planted_m.c_str());
  std::remove(planted_debug.c_str());
  // The link dangles because its target was just removed. Writing through it would create the
  // target, which the access check after the dumps would notice.
  ASSERT_EQ(symlink(target.c_str(), planted_m.c_str()), 0);
  { std::ofstream(planted_debug) << "someone else's file\n"; }

  PT_NewProcess(tree, 23457, 0, 0);
  PT_NewProcess(tree, 23458, 0, 0);
  const DumpPaths first = DumpAndRead(PT_Lookup(tree, 23457));
  const DumpPaths other = DumpAndRead(PT_Lookup(tree, 23458));
  ASSERT_FALSE(first.m.empty());
  ASSERT_FALSE(other.m.empty());

  EXPECT_NE(access(target.c_str(), F_OK), 0);
  struct stat st;
  // lstat looks at the link itself; stat would follow it to the missing target and fail.
  ASSERT_EQ(lstat(planted_m.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(planted_debug), "someone else's file\n");

  // One directory for the run, owner-only, holding owner-only files.
  const std::string directory = DirectoryOf(first.m);
  EXPECT_NE(directory, "/tmp");
  EXPECT_EQ(DirectoryOf(first.debug), directory);
  EXPECT_EQ(DirectoryOf(other.m), directory);
  ASSERT_EQ(lstat(directory.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask strips the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const std::string& file : {first.m, first.debug, other.m, other.debug}) {
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  EXPECT_NE(first.m, other.m);

  // A directory removed under the program is made again.
  for (const std::string& file : {first.m, first.debug, other.m, other.debug}) std::remove(file.c_str());
  // Succeeds only if the directory is empty, so it also shows that the two dumps left nothing
  // besides their four files.
  ASSERT_EQ(rmdir(directory.c_str()), 0);
  const DumpPaths again = DumpAndRead(PT_Lookup(tree, 23457));
  ASSERT_FALSE(again.m.empty());
  EXPECT_EQ(access(again.m.c_str(), F_OK), 0);
  EXPECT_EQ(access(again.debug.c_str(), F_OK), 0);
  std::remove(again.m.c_str());
  std::remove(again.debug.c_str());
  rmdir(DirectoryOf(again.m).c_str());

  std::remove(planted_m.c_str());
  std::remove(planted_debug.c_str());
}

}  // namespace
