// Machine facts, time-domain listings and processor options, on a small
// hand-built machine record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/config/sim_options.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/settings_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/str_utils.h"

namespace {

// Builds a bare machine record and a selection that points to it, then calls the handlers
// directly, without the dispatcher. Tests fill in just the parts they need; a kernel or device
// manager stored in the record is released by TearDown.
class MachineFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<GenericMachine>();
    GenericMachine& m = *machine_;
    m.name = const_cast<char*>("m1");
    m.number_of_MCMs = 1;
    m.major_processor = m.major_thread = m.major_vorn = -1;
    // The domain list has to be set up before declare() can add to it.
    Machine_Tick_Base_Init(&m.domains);
    SimCmdSelection_Init(&sel_);
    sel_.machine = &m;
  }
  void TearDown() override {
    // The next pointer is read first because d may be gone once it is undeclared. This loop must
    // run here and not later: the clocks the domains point to belong to clocks_, which is
    // destroyed with the fixture after TearDown.
    for (time_domain* d = machine_->domains.head; d;) {
      time_domain* next = d->next;
      TimeDomain_Undeclare(d);
      d = next;
    }
    if (machine_->sim) tsim_delete(machine_->sim);
    if (machine_->devices) DeviceMgr__Quit(machine_->devices);
    Sim_Start();  // the fatal error of a kernel-less machine requested a stop
  }

  // A domain of its own clock: Hz for a base clock, or num/den of `base`.
  time_domain* declare(const char* name, uint64_t hz, Clock_Spec* base = nullptr, int num = 1, int den = 1) {
    // Each clock has its own allocation, so its address stays the same when the vector grows. That
    // matters because a domain's clock pointer is handed back in as the base of another clock.
    clocks_.push_back(std::make_unique<Clock_Spec>());
    Clock_Spec* c = clocks_.back().get();
    Clock_Init_Base(c);
    // With a base the hz argument is ignored: a ratio of 1/2 on a 1 GHz base gives 500 MHz.
    if (base)
      Clock_SetRatio(c, Ratio_Pair{num, den}, base);
    else
      Clock_SetFrequency(c, hz);
    return TimeDomain_Declare(name, &machine_->domains, c);
  }

  std::string call(SimCmdHandler h, std::vector<const char*> argv, int* status = nullptr) {
    in_.reset_result();
    // The list gets a closing null that is not counted: one word makes a vector of two and an
    // argument count of 1. The vector is a copy, so the caller's list is not changed.
    argv.push_back(nullptr);
    int rc = h(&sel_, in_.interp(), static_cast<int>(argv.size()) - 1, argv.data());
    if (status) *status = rc;
    return in_.result();
  }

  Simulator in_;
  std::unique_ptr<GenericMachine> machine_;
  std::vector<std::unique_ptr<Clock_Spec>> clocks_;
  SimCmdSelection sel_;
};

TEST_F(MachineFactsTest, PlainFacts) {
  GenericMachine& m = *machine_;
  m.number_of_MCMs = 2;
  m.instruction_count = 123456789012ull;
  m.total_memory = 0x80000000ull;
  GLOBAL_CONFIG board{};
  board.nvram_file = const_cast<char*>("nvram.bin");
  // The board lives on this test's stack, so the pointer must not outlast the test body; it is set
  // to null further down.
  m.global_config = &board;
  struct Case {
    SimCmdHandler h;
    const char* want;
  };
  const Case cases[] = {
      {Display_features, "FLOATING_POINT VMX "},
      {display_MCMsConfigCmd, "2"},
      {Display_ins_count, "123456789012"},
      {display_memsizeCmd, "0x0000000080000000"},
      {display_set_NVRAM_file_Cmd, "SPI data will be loaded from file nvram.bin"},
      {display_attach_mode_Cmd, "cluster"},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(call(c.h, {"m1 display x"}, &status), c.want);
    EXPECT_EQ(status, 0);
  }
  // The table above saw cluster with the field as built. The value 1 gives shared, and a number
  // without a name, such as 7, gives an empty result instead of an error.
  m.mcm_attachment = 1;
  EXPECT_EQ(call(display_attach_mode_Cmd, {"m1 display mcm_attachment"}), "shared");
  m.mcm_attachment = 7;
  EXPECT_EQ(call(display_attach_mode_Cmd, {"m1 display mcm_attachment"}), "");
  m.global_config = nullptr;  // no board record: no file name, no crash
  EXPECT_EQ(call(display_set_NVRAM_file_Cmd, {"m1 display NVRAM_file"}), "SPI data will be loaded from file ");
}

// Without a machine the handlers return 1, and the message starts with the command path taken from
// the first argument.
TEST_F(MachineFactsTest, WithoutAMachineTheHandlersFail) {
  sel_.machine = nullptr;
  int status = -1;
  EXPECT_EQ(call(Display_ticks, {"x display ticks"}, &status), "x display ticks: no machine selected");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(call(PO_list_optionCmd, {"x processor_options list"}, &status),
            "x processor_options list: no machine selected");
  EXPECT_EQ(status, 1);
}

TEST_F(MachineFactsTest, CyclesAndTicks) {
  GenericMachine& m = *machine_;
  // Neither a selected nor a base domain: "0".
  m.sim = tsim_new_default("settings-test");
  // A kernel is present here, so the 0 comes from the missing domains and not from a missing
  // kernel.
  EXPECT_EQ(call(Display_machine_cycles, {"m1 display cycles"}), "0");
  EXPECT_EQ(call(Display_cycles, {"m1 mcm 0 display cycles"}), "0");

  time_domain* base = declare("base", 1000000000ull);
  time_domain* slow = declare("slow", 0, base->clock, 1, 2);  // 500 MHz: two ticks a cycle
  m.base_domain = base;
  // The rounding figures below hold only for a scale of 2, so the test stops here if the ratio was
  // taken differently.
  ASSERT_EQ(slow->scale, 2u);
  // The time is set by hand; no job has to run to move the clock.
  m.sim->now = 7;
  EXPECT_EQ(call(Display_ticks, {"m1 display ticks"}), "7t");
  EXPECT_EQ(call(Display_machine_cycles, {"m1 display cycles"}), "7");
  // With 7 ticks and a scale of 2 the result is 3.5 rounded up to 4, and 8 ticks below give
  // exactly 4, so both sides of the rounding are covered.
  m.selected_domain = slow;  // ticks / scale, rounded up
  EXPECT_EQ(call(Display_machine_cycles, {"m1 display cycles"}), "4");
  EXPECT_EQ(call(Display_cycles, {"m1 cpu 0 display cycles"}), "7");  // always the base domain
  m.sim->now = 8;
  EXPECT_EQ(call(Display_machine_cycles, {"m1 display cycles"}), "4");
}

// A machine without a kernel reads as time zero. Each of the two calls also reports the missing
// kernel once, which is why the message is counted twice.
TEST_F(MachineFactsTest, MachineWithoutKernel) {
  GenericMachine& m = *machine_;
  m.base_domain = declare("base", 1000000000ull);
  // The capture has to exist before the handlers run, or their messages would be missed.
  OutputCapture out;
  EXPECT_EQ(call(Display_ticks, {"m1 display ticks"}), "0t");
  EXPECT_EQ(call(Display_machine_cycles, {"m1 display cycles"}), "0");
  EXPECT_EQ(OutputCapture::count(out.text(), "tsim in machine is NULL!!!!"), 2u) << out.text();
}

// Inside a running job the running scheduler's time counts, not the kernel
// the machine record names.
TEST_F(MachineFactsTest, InsideAJobTheRunningSchedulerCounts) {
  GenericMachine& m = *machine_;
  m.base_domain = declare("base", 1000000000ull);
  m.sim = tsim_new_default("machine-kernel");
  // Set far from the 25 ticks the job will reach, so a handler that read the wrong kernel would
  // answer 1000.
  m.sim->now = 1000;
  tsim* running = tsim_new_default("running-kernel");
  // The job body is a plain function with one untyped argument and cannot capture, so everything
  // it needs and everything it returns travels through this struct.
  struct Ctx {
    SimCmdSelection* sel;
    Tcl_Interp* interp;
    std::string ticks, cycles;
  } ctx{&sel_, in_.interp(), {}, {}};
  // This only queues the job; its body runs inside tsim_run below. The context is a local
  // variable, which is fine because the run finishes before the test returns.
  job_new(running, "probe", nullptr,
          [](void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            // Moves the running kernel from 0 to 25 ticks, so its time differs both from the start
            // and from the machine's kernel.
            current_delay_ticks(25);
            const char* argv[] = {"m1 display ticks", nullptr};
            Tcl_ResetResult(c->interp);
            Display_ticks(c->sel, c->interp, 1, argv);
            // Copied into a string at once, because the next reset discards the interpreter's
            // result.
            c->ticks = Tcl_GetStringResult(c->interp);
            Tcl_ResetResult(c->interp);
            // The base domain has a scale of 1, so the cycles equal the 25 ticks. The argument
            // list is reused, as the handler is called directly and not found by its path.
            Display_machine_cycles(c->sel, c->interp, 1, argv);
            c->cycles = Tcl_GetStringResult(c->interp);
          },
          &ctx);
  // Nothing here raises this flag, so the run ends by itself once the job is done.
  volatile uint32_t stop = 0;
  tsim_run(running, &stop);
  EXPECT_EQ(ctx.ticks, "25t");
  EXPECT_EQ(ctx.cycles, "25");
  // TearDown releases just the kernel named in the machine record, so this one is deleted here.
  tsim_delete(running);
  // Outside a job the machine's own kernel counts again, and its time was not moved by the other
  // run.
  EXPECT_EQ(call(Display_ticks, {"m1 display ticks"}), "1000t");
}

TEST_F(MachineFactsTest, DeviceCounts) {
  GenericMachine& m = *machine_;
  m.devices = DeviceMgr__New("m1");
  int thread = DeviceMgr__GetDeviceMajorNum(m.devices, "Thread");
  int proc = DeviceMgr__GetDeviceMajorNum(m.devices, "Processor");
  // The array only lends distinct addresses to register as devices. Being static, it is still
  // there when TearDown shuts the device manager down.
  static int things[5];
  for (int i = 0; i < 4; ++i) DeviceMgr__AddDevice(m.devices, &things[i], thread, -1, nullptr);
  DeviceMgr__AddDevice(m.devices, &things[4], proc, -1, nullptr);
  EXPECT_EQ(call(display_Machine_threadsCmd, {"m1 display number_of_threads"}), "4");
  // The MCM form gives the same total as the machine form: all four threads.
  EXPECT_EQ(call(display_MCM_threadsCmd, {"m1 mcm 0 display number_of_threads"}), "4");
  EXPECT_EQ(call(display_machine_cpusCmd, {"m1 display cpus"}), "1");
  EXPECT_EQ(call(display_MCM_cpusCmd, {"m1 display number_of_cpus"}), "1");
  // The manager is set aside and put back afterwards; without that TearDown would find a null
  // pointer and never release it.
  DeviceMgr* kept = m.devices;
  m.devices = nullptr;  // no manager: nothing counted
  EXPECT_EQ(call(display_Machine_threadsCmd, {"m1 display number_of_threads"}), "0");
  m.devices = kept;
}

// The listing is ordered by name, not by time of setting: cpus comes first although it was set
// second. A value without a description gets no parentheses, and the filter word matches part of a
// name in any case.
TEST_F(MachineFactsTest, ConfigDisplaysUseTheMachinesObject) {
  ConfigObject* cfg = ConfigObject__New("settings_m1_cfg");
  machine_->config = cfg;
  ConfigObject__SetValue(cfg, "memory_size", "0x1000", "size of RAM", 1);
  ConfigObject__SetValue(cfg, "cpus", "2", nullptr, 1);
  // This value exists only as a default, and the listings below must leave it out.
  ConfigObject__DefineDefault(cfg, nullptr, "hidden_default", "1", nullptr);
  EXPECT_EQ(call(display_config, {"m1 display config"}),
            "settings_m1_cfg:\n    cpus = 2\n    memory_size = 0x1000  (size of RAM)\n");
  EXPECT_EQ(call(display_config, {"m1 display config", "MEMORY"}),
            "settings_m1_cfg:\n    memory_size = 0x1000  (size of RAM)\n");
  EXPECT_EQ(call(display_config_tcl, {"m1 display config_tcl"}), "cpus 2 memory_size 0x1000 ");
  EXPECT_EQ(call(display_config_tcl, {"m1 display config_tcl", "cpu"}), "cpus 2 ");
  ConfigObject__Free(cfg);
}

// An unknown name does not end the scan: with nope and base the second domain is still printed,
// but the status becomes 1. The hint follows only the first unknown name.
TEST_F(MachineFactsTest, DomainList) {
  time_domain* base = declare("base", 1000000000ull);
  declare("slow", 0, base->clock, 1, 2);
  const std::string e_base = " \"base\" {freq 1GHz, scale 1}";
  const std::string e_slow = " \"slow\" {freq 1/2, scale 2}";
  const std::string hint = "use 'list' for declared time domains";
  struct Case {
    std::vector<const char*> words;
    int status;
    std::string want;
  };
  const Case cases[] = {
      {{}, 0, e_slow + e_base},  // newest first, nothing between
      {{"base"}, 0, e_base},
      {{"base", "slow"}, 0, e_base + "\n" + e_slow},
      {{"base", "nope"}, 1, e_base + "\nUnknown time domain: nope\n" + hint},
      {{"nope", "base"}, 1, "Unknown time domain: nope\n" + hint + "\n" + e_base},
      {{"x", "y"}, 1, "Unknown time domain: x\n" + hint + "\nUnknown time domain: y\n"},  // hint once
  };
  for (const Case& c : cases) {
    // The first argument is the command path, so the row without words passes just that and asks
    // for all domains.
    std::vector<const char*> argv{"m1 tdomains list"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    int status = -1;
    EXPECT_EQ(call(TDomainList_Cmd, argv, &status), c.want) << c.words.size();
    EXPECT_EQ(status, c.status);
  }
}

// The unit is the largest that divides the frequency evenly: 3000 shows as 3KHz, while 1234567
// stays in Hz. The parentheses show how the clock was defined, so the ratio clock prints 500MHz
// with 1/2 behind it.
TEST_F(MachineFactsTest, DomainDisplaySortsByName) {
  time_domain* base = declare("zeta", 1000000000ull);
  declare("Alpha", 0, base->clock, 1, 2);
  declare("beta", 3000);
  declare("alpha", 1234567);
  // List order: alpha, beta, Alpha, zeta. Of the equal names the later
  // listed (Alpha) goes first.
  EXPECT_EQ(call(TDomainDisplay_Cmd, {"m1 tdomains display"}),
            "\tAlpha          500MHz  (1/2)\n"
            "\talpha        1234567Hz  (1234567Hz)\n"
            "\tbeta             3KHz  (3KHz)\n"
            "\tzeta             1GHz  (1GHz)");
  // No domains: empty.
  for (time_domain* d = machine_->domains.head; d;) {
    time_domain* next = d->next;
    TimeDomain_Undeclare(d);
    d = next;
  }
  // The list is empty by now, so the loop in TearDown finds nothing to undeclare a second time.
  EXPECT_EQ(call(TDomainDisplay_Cmd, {"m1 tdomains display"}), "");
}

// Adds a processor to the machine fixture. Exactly one option is switched on, so that listings
// contain both TRUE and FALSE lines.
class ProcessorOptionsTest : public MachineFactsTest {
 protected:
  void SetUp() override {
    // Must come first: it initializes the selection, and the processor pointer stored below would
    // otherwise be lost.
    MachineFactsTest::SetUp();
    processor_ = std::make_unique<ProcessorState>();
    processor_->options[PROC_OPT_MMU_DISABLED] = 1;
    sel_.cpu = processor_.get();  // resolved already
  }
  // Builds the expected line independently of the handlers. The name and value are padded to 40
  // characters, then come two spaces and the description; a longer text gets just the two spaces.
  static std::string line(const char* name, bool on, const char* description) {
    std::string s = std::string(name) + ": " + (on ? "TRUE" : "FALSE");
    if (s.size() < 40) s.append(40 - s.size(), ' ');
    return s + "  (" + description + ")\n";
  }
  std::unique_ptr<ProcessorState> processor_;
};

TEST_F(ProcessorOptionsTest, LineLayout) {
  // Padded to column 40, or not padded when the name is long.
  const ProcessorOption shortopt{0, "AB", "short one"};
  const ProcessorOption longopt{1, "PAGE_ALLOW_PARTIAL_STORES_ON_PAGE_CROSSINGS", "long one"};
  in_.reset_result();
  // The value is passed in separately, so hand-made rows work without a processor. AB: TRUE has 8
  // characters and gets 32 spaces, while the long name with its value already has 50 and gets
  // none.
  PO_AppendOptionLine(in_.interp(), &shortopt, 1);
  PO_AppendOptionLine(in_.interp(), &longopt, 0);
  EXPECT_EQ(in_.result(), std::string("AB: TRUE") + std::string(32, ' ') + "  (short one)\n" +
                              "PAGE_ALLOW_PARTIAL_STORES_ON_PAGE_CROSSINGS: FALSE  (long one)\n");
}

TEST_F(ProcessorOptionsTest, ListShowsEveryOptionInTableOrder) {
  std::string want;
  size_t rows = 0;
  // The table ends at a row with a null name, which is not counted; the row constant must match
  // the number of real options.
  for (const ProcessorOption* o = Processor_OptionTable; o->name; ++o, ++rows)
    want += line(o->name, o->index == PROC_OPT_MMU_DISABLED, o->description);
  EXPECT_EQ(rows, PROCESSOR_OPTION_ROWS);
  EXPECT_EQ(call(PO_list_optionCmd, {"m1 processor_options list"}), want);
}

TEST_F(ProcessorOptionsTest, DisplayExactOrContained) {
  // The row is looked up for its description, so the test does not repeat the table's wording.
  const ProcessorOption* v2 = PO_FindOption("POWERPC_V2");
  ASSERT_NE(v2, nullptr);
  // An exact name (any case) shows only that option, though others contain it.
  EXPECT_EQ(call(PO_display_optionCmd, {"m1 processor_options display", "powerpc_v2"}),
            line("POWERPC_V2", false, v2->description));
  // Otherwise every option that contains the word, in table order.
  std::string want;
  for (const ProcessorOption* o = Processor_OptionTable; o->name; ++o)
    if (Str_CaseContains(o->name, "powerpc_v20")) want += line(o->name, false, o->description);
  // These two checks make sure the expected text is not empty; otherwise a handler that matched
  // nothing would pass the comparison below.
  EXPECT_NE(want.find("POWERPC_V202"), std::string::npos);
  EXPECT_NE(want.find("POWERPC_V207"), std::string::npos);
  EXPECT_EQ(call(PO_display_optionCmd, {"m1 processor_options display", "powerpc_v20"}), want);
  int status = -1;
  // A word that matches no option is not an error: the result is empty and the status is 0.
  EXPECT_EQ(call(PO_display_optionCmd, {"m1 processor_options display", "no_such_thing"}, &status), "");
  EXPECT_EQ(status, 0);
}

TEST_F(ProcessorOptionsTest, Set) {
  const ProcessorOption* mmu = PO_FindOption("MMU_DISABLED");
  ASSERT_NE(mmu, nullptr);
  struct Case {
    const char* name;
    const char* word;
    int status;
    bool value_after;
    bool warns;
  };
  const Case cases[] = {
      {"mmu_disabled", "off", 0, false, false},
      {"MMU_DISABLED", "yes", 0, true, false},
      {"MMU_DISABLED", "0", 0, false, false},
      {"MMU_DISABLED", "TRUE", 0, true, false},
      {"MMU_DISABLED", "maybe", 0, true, true},  // warns, keeps the value, still shows the line
      {"MMU_DISAB", "off", 1, true, false},      // no prefix match: refused, empty result
  };
  // The rows share one processor and start from the TRUE set in SetUp. The word maybe follows
  // TRUE, so a bad word that cleared the option would be noticed.
  for (const Case& c : cases) {
    // A new capture for each row keeps an earlier warning from counting for a later one.
    OutputCapture out;
    int status = -1;
    std::string got = call(PO_set_optionCmd, {"m1 processor_options set", c.name, c.word}, &status);
    EXPECT_EQ(status, c.status) << c.name << " " << c.word;
    // The name is typed in either case, but the line always shows the table's spelling.
    EXPECT_EQ(got, c.status ? "" : line("MMU_DISABLED", c.value_after, mmu->description)) << c.word;
    EXPECT_EQ(processor_->options[PROC_OPT_MMU_DISABLED] != 0, c.value_after) << c.word;
    EXPECT_EQ(out.text().find("config object MMU_DISABLED has bad boolean value maybe") != std::string::npos,
              c.warns)
        << out.text();
  }
}

// Here the machine is present but has no processor to fall back on, so the handler returns 1 with
// a message of its own, different from the one for a missing machine.
TEST_F(ProcessorOptionsTest, NoProcessor) {
  sel_.cpu = nullptr;  // a machine without processors resolves none
  int status = -1;
  EXPECT_EQ(call(PO_display_optionCmd, {"m1 processor_options display", "x"}, &status),
            "m1 processor_options display: the machine has no processor");
  EXPECT_EQ(status, 1);
}

}  // namespace
