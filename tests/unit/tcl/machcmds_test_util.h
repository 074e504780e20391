// A machine record built by hand for the command-layer tests: MCMs,
// processors (registered as "Processor" devices) and their threads, with no
// machine creation behind it, and a dispatch of words as the machine's Tcl
// command would do it.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <memory>
#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/utils/sim_error.h"

class FakeMachine {
 public:
  FakeMachine(int mcms, int cpus_per_mcm, int threads_per_cpu, const char* name = "m")
      : name_(name), mcms_(mcms), cpus_(mcms * cpus_per_mcm) {
    machine_.name = name_.data();
    machine_.number_of_MCMs = mcms;
    machine_.mcm_count = mcms;
    machine_.devices = DeviceMgr__New(name);
    machine_.major_processor = -1;
    machine_.major_thread = -1;
    machine_.total_cores = cpus_;
    cores_.resize(cpus_);
    for (auto& core : cores_) core.threads = threads_per_cpu;
    machine_.cores = cores_.data();
    for (int i = 0; i < mcms; ++i) {
      auto mcm = std::make_unique<MCM>();
      mcm->machine = &machine_;
      mcm->number = i;
      mcm->cpus = static_cast<uint64_t>(cpus_per_mcm);
      mcm_ptrs_.push_back(mcm.get());
      mcm_records_.push_back(std::move(mcm));
    }
    machine_.mcms = mcm_ptrs_.data();
    int major = DeviceMgr__GetDeviceMajorNum(machine_.devices, "Processor");
    for (int c = 0; c < cpus_; ++c) {
      auto cpu = std::make_unique<ProcessorState>();
      auto threads = std::make_unique<ThreadState[]>(static_cast<size_t>(threads_per_cpu));
      cpu->machine = &machine_;
      cpu->cpu_number = c;
      cpu->thread_count = threads_per_cpu;
      cpu->threads = threads.get();
      for (int t = 0; t < threads_per_cpu; ++t) {
        threads[t].index = static_cast<uint32_t>(t);
        threads[t].processor = cpu.get();
        threads[t].machine = &machine_;
      }
      DeviceMgr__AddDevice(machine_.devices, cpu.get(), major, c, nullptr);
      cpu_records_.push_back(std::move(cpu));
      thread_records_.push_back(std::move(threads));
    }
  }
  ~FakeMachine() { DeviceMgr__Quit(machine_.devices); }
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  GenericMachine* get() { return &machine_; }

  // Dispatches the words after the machine's name into the simtop table
  // with a fresh selection; the status (0, 1 or 2) and the result.
  int run(Tcl_Interp* interp, const std::vector<const char*>& words, std::string* result) {
    std::vector<const char*> argv;
    argv.push_back(name_.c_str());
    argv.insert(argv.end(), words.begin(), words.end());
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(argv.size()), argv.data());
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    SimCmdSelection_SetMachine(&sel, &machine_);
    Tcl_ResetResult(interp);
    Message_FlushRepeats();  // as the machine's Tcl command does
    int status = SimCmdDispatch(SimCmd_SimtopTable, &args, &sel, interp, static_cast<int>(argv.size()), argv.data());
    *result = Tcl_GetStringResult(interp);
    return status;
  }

 private:
  std::string name_;
  GenericMachine machine_{};
  int mcms_;
  int cpus_;
  std::vector<CoreTopConfig> cores_;
  std::vector<std::unique_ptr<MCM>> mcm_records_;
  std::vector<MCM*> mcm_ptrs_;
  std::vector<std::unique_ptr<ProcessorState>> cpu_records_;
  std::vector<std::unique_ptr<ThreadState[]>> thread_records_;
};

// The simulator started for each test, with its whole command tree, and
// taken down after it (the mcm, ppc and thread tables are built once for the
// process and stay).
class CommandTreeTest : public ::testing::Test {
 protected:
  Tcl_Interp* interp() const { return in_.interp(); }
  Simulator in_;
};
