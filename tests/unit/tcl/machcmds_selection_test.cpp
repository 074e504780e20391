// The selection record's resolvers and the selector words mcm, cpu, ppu and
// thread: which processor and thread a line reaches, the level whose table
// answers, the path the handler sees and the warnings on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "machcmds_test_util.h"

namespace {

// Reports what the selection resolves to: the path, the level, the
// machine-wide processor number and the thread number.
int ProbeCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  int level = SimCmdSelection_Level(sel);
  ProcessorState* cpu = SimCmdSelection_GetCpu(sel);
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  SimCmd_AppendResult(interp, "%s|level %d|cpu %d|thread %d", argv[0], level, cpu ? cpu->cpu_number : -1,
                      thread ? static_cast<int>(thread->index) : -1);
  return 0;
}

class SelectionTest : public CommandTreeTest {
 protected:
  void SetUp() override {
    CommandTreeTest::SetUp();
    // Hidden (PRIVATE), so that listings elsewhere do not show it.
    Add_SimCmdTableCmd(SimCmd_SimtopTable, "probe", ProbeCmd, "ProbeCmd", 0, SIMCMD_PRIVATE, nullptr);
    // The other level tables live for the whole program: one probe each.
    static bool added = false;
    if (!added) {
      for (SimCmdTable* t : {SimCmd_McmTable, SimCmd_PpcTable, SimCmd_ThreadTable})
        Add_SimCmdTableCmd(t, "probe", ProbeCmd, "ProbeCmd", 0, SIMCMD_PRIVATE, nullptr);
      added = true;
    }
  }
};

struct Case {
  std::vector<const char*> words;
  int status;
  const char* result;
  const char* warning;  // "" = none expected; else a text the console must hold
};

void run_cases(Tcl_Interp* interp, FakeMachine& machine, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string line;
    for (const char* w : c.words) line += std::string(" ") + w;
    OutputCapture out;
    std::string result;
    int status = machine.run(interp, c.words, &result);
    std::string console = out.text();
    EXPECT_EQ(status, c.status) << line;
    EXPECT_EQ(result, c.result) << line;
    if (c.warning[0])
      EXPECT_NE(console.find(c.warning), std::string::npos) << line << "\n" << console;
    else
      EXPECT_EQ(console.find("WARNING"), std::string::npos) << line << "\n" << console;
  }
}

TEST_F(SelectionTest, TwoMcmsOfTwoDualThreadedProcessors) {
  FakeMachine machine(2, 2, 2);
  run_cases(interp(), machine,
            {
                // Machine-wide numbers without an MCM; the MCM is resolved
                // (and warned about) on the way.
                {{"cpu", "0:1", "probe"}, 0, "m cpu 0:1 probe|level 3|cpu 0|thread 1",
                 "No MCM number specified, assuming MCM 0"},
                {{"cpu", "1:0:1", "probe"}, 0, "m cpu 1:0:1 probe|level 3|cpu 2|thread 1", ""},
                // Within an MCM the number counts from that MCM's first processor.
                {{"mcm", "1", "cpu", "0", "probe"}, 0, "m mcm 1 cpu 0 probe|level 2|cpu 2|thread 0", ""},
                {{"mcm", "1", "probe"}, 0, "m mcm 1 probe|level 1|cpu 2|thread 0", "Need to define a CPU"},
                {{"mcm", "1", "cpu", "5", "probe"}, 0, "m mcm 1 cpu 5 probe|level 2|cpu 2|thread 0",
                 "CPU number is out of bounds: 0 <= 5 < 2"},
                {{"cpu", "9", "probe"}, 0, "m cpu 9 probe|level 2|cpu 0|thread 0",
                 "CPU number is out of bounds: 0 <= 9 < 4"},
                {{"cpu", "3:", "probe"}, 0, "m cpu 3: probe|level 2|cpu 3|thread 0",
                 "No MCM number specified, assuming MCM 0"},
                {{"cpu", "0", "cpu", "1", "probe"}, 0, "m cpu 0 cpu 1 probe|level 2|cpu 1|thread 0",
                 "Two CPU numbers: 0 and 1"},
                {{"mcm", "0", "mcm", "0", "probe"}, 0, "m mcm 0 mcm 0 probe|level 1|cpu 0|thread 0",
                 "Need to define a CPU"},
                {{"cpu", "2", "thread", "1", "probe"}, 0, "m cpu 2 thread 1 probe|level 3|cpu 2|thread 1",
                 "No MCM number specified, assuming MCM 0"},
                // Processor-level tables answer only below a processor.
                {{"cpu", "0", "erat"}, 1, "m cpu 0 erat: Available Commands\n\tdisplay {pattern}",
                 "No MCM number specified, assuming MCM 0"},
                {{"mcm", "7", "probe"}, 1, "Error: (m mcm) : Invalid mcm number : 7", ""},
                {{"mcm"}, 1, "Usage: m mcm [0 .. 1] ...", ""},
                {{"cpu"}, 1, "Usage: m cpu [0 .. N] ...", ""},
                {{"thread"}, 1, "Usage: m thread [0 .. 1] ...", "Need to define a CPU"},
                {{"cpu", "0", "thread", "2", "probe"}, 1, "Error: (m cpu 0 thread) : Invalid thread number : 2",
                 "No MCM number specified, assuming MCM 0"},
                {{"cpu", "0:0:5", "probe"}, 1, "PPC_CpuCmd: Bad Thread Specifier : 0:0:5", ""},
                {{"cpu", "2:0:0", "probe"}, 1, "PPC_CpuCmd: Bad Thread Specifier : 2:0:0", ""},
                {{"cpu", "x", "probe"}, 1, "PPC_CpuCmd: Bad Thread Specifier : x", ""},
                {{"cpu", "0;1", "probe"}, 1, "PPC_CpuCmd: Bad Thread Specifier : 0;1", ""},
                {{"cpu", "0:x", "probe"}, 1, "PPC_CpuCmd: Bad Thread Specifier : 0:x", ""},
            });
}

TEST_F(SelectionTest, OneMcmOfSingleThreadedProcessors) {
  FakeMachine machine(1, 3, 1);
  run_cases(interp(), machine,
            {
                // With one thread per processor a pair is read as MCM 0 and
                // whichever number is not 0.
                {{"cpu", "0:1", "probe"}, 0, "m cpu 0:1 probe|level 3|cpu 1|thread 0", ""},
                {{"cpu", "1:0", "probe"}, 0, "m cpu 1:0 probe|level 3|cpu 1|thread 0", ""},
                {{"cpu", "1:1", "probe"}, 1, "PPC_CpuCmd: Bad Thread Specifier : 1:1", ""},
                {{"ppu", "2", "probe"}, 0, "m ppu 2 probe|level 2|cpu 2|thread 0", ""},
                {{"thread", "0", "probe"}, 0, "m thread 0 probe|level 3|cpu 0|thread 0", "Need to define a CPU"},
            });
}

TEST_F(SelectionTest, TheOnlyProcessorIsTakenWithoutAWarning) {
  FakeMachine machine(1, 1, 1);
  run_cases(interp(), machine, {{{"probe"}, 0, "m probe|level 0|cpu 0|thread 0", ""}});
}

TEST_F(SelectionTest, ResolvedRecordsAreCachedAndTheSettersKeepThem) {
  FakeMachine machine(2, 2, 2);
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetMachine(&sel, machine.get());
  SimCmdSelection_SetMcmNum(&sel, 1);
  MCM* mcm = SimCmdSelection_GetMcm(&sel);
  ASSERT_NE(mcm, nullptr);
  EXPECT_EQ(mcm->number, 1);
  SimCmdSelection_SetMcmNum(&sel, 1);  // same number: no warning, same record
  EXPECT_EQ(SimCmdSelection_GetMcm(&sel), mcm);
  SimCmdSelection_SetCpuNum(&sel, 1);
  ProcessorState* cpu = SimCmdSelection_GetCpu(&sel);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->cpu_number, 3);
  OutputCapture out;
  SimCmdSelection_SetCpuNum(&sel, 0);  // the index changes, the resolved record stays
  EXPECT_EQ(SimCmdSelection_GetCpu(&sel), cpu);
  EXPECT_NE(out.text().find("Two CPU numbers: 1 and 0"), std::string::npos);
  // A second machine on one line warns with both names.
  FakeMachine other(1, 1, 1, "other");
  SimCmdSelection_SetMachine(&sel, other.get());
  EXPECT_NE(out.text().find("Two machines: m and other"), std::string::npos) << out.text();
  EXPECT_EQ(SimCmdSelection_GetMachine(&sel), other.get());
}

TEST_F(SelectionTest, NoMachineResolvesNothing) {
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  EXPECT_EQ(SimCmdSelection_GetMcm(&sel), nullptr);
  EXPECT_EQ(SimCmdSelection_GetCpu(&sel), nullptr);
  EXPECT_EQ(SimCmdSelection_GetThread(&sel), nullptr);
  EXPECT_EQ(SimCmdSelection_GetCpu(nullptr), nullptr);
}

}  // namespace
