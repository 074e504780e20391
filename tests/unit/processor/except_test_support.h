// Fixture of the exception, interrupt, timer and SMT tests: a machine record
// with its own kernel, time domains and device manager, one processor with
// its threads, each thread with its instruction record, run counter and
// decrementer. Register slots have no descriptions, so every mask is all
// ones; a test sets the options and registers it needs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/smt.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

void IOPDesc_Init(IOPDesc* record, ThreadState* thread);

// Debug flags switched on for the life of the object.
class ExceptFlags {
 public:
  explicit ExceptFlags(std::initializer_list<int> flags) : flags_(flags) {
    for (int f : flags_) DebugFlag_Set(f, 1);
  }
  ~ExceptFlags() {
    for (int f : flags_) DebugFlag_Set(f, 0);
  }

 private:
  std::vector<int> flags_;
};

class ExceptRig {
 public:
  // Core clock and time-base clock in Hz; the tick rate is their least
  // common multiple, so with the defaults a time-base cycle is 10 ticks.
  explicit ExceptRig(int thread_count = 1, uint64_t core_hz = 1000, uint64_t tb_hz = 100)
      : threads(thread_count), iops(thread_count) {
    saved_stop_ = Sim_StopWord;
    Sim_StopWord = 0;

    machine.name = const_cast<char*>("m1");
    machine.sim = tsim_new_default("except");
    machine.devices = DeviceMgr__New("m1");
    machine.major_processor = -1;
    machine.major_thread = -1;
    machine.major_vorn = -1;
    machine.strict = 1;
    machine.mode = 6;
    Machine_Tick_Base_Init(&machine.domains);

    mcm.machine = &machine;
    mcm.number = 0;

    Clock_Init_Base(&core_clock);
    Clock_SetFrequency(&core_clock, core_hz);
    processor.domain = TimeDomain_Declare("core-0-0", &machine.domains, &core_clock);
    processor.clock = &core_clock;
    Clock_Init_Base(&processor.timebase_clock);
    Clock_SetFrequency(&processor.timebase_clock, tb_hz);
    processor.timebase_domain = TimeDomain_Declare("timebase", &machine.domains, &processor.timebase_clock);

    processor.machine = &machine;
    processor.mcm = &mcm;
    processor.name = const_cast<char*>("0:0");
    processor.cpu_number = 0;
    processor.thread_count = thread_count;
    processor.threads = threads.data();
    processor.msr_mask = ~0ull;
    processor.run_state = RUN_STATE_RUNNING;
    processor.chip_version = 0x30000;
    processor.new_chip_revision = 1;
    processor.run_counter = counter_new(machine.sim, "ppu counter");

    int pmajor = DeviceMgr__GetDeviceMajorNum(machine.devices, "Processor");
    DeviceMgr__AddDevice(machine.devices, &processor, pmajor, 0, nullptr);
    int tmajor = DeviceMgr__GetDeviceMajorNum(machine.devices, "Thread");
    names_.reserve(thread_count);
    for (int i = 0; i < thread_count; i++) {
      ThreadState* t = &threads[i];
      names_.push_back(thread_count > 1 ? "0:0:" + std::to_string(i) : "0:0");
      t->name = const_cast<char*>(names_.back().c_str());
      t->processor = &processor;
      t->mcm = &mcm;
      t->machine = &machine;
      t->index = static_cast<uint32_t>(i);
      t->device_number = static_cast<uint32_t>(DeviceMgr__AddDevice(machine.devices, t, tmajor, -1, nullptr));
      t->run_counter = counter_new(machine.sim, t->name);
      t->tscr = &t->TSCR.value;
      t->instruction_limit = ~0ull;
      t->MSR.value = 0x9000000000000000ull;
      t->PC.value = 0x100;
      t->run_state = RUN_STATE_RUNNING;
      t->enabled = 1;
      t->set_priority = t->current_priority = 3;
      IOPDesc_Init(&iops[i], t);
      iops[i].pc_step = 4;  // the thread's own record, as IOPDesc_Alloc makes it
      t->iop = &iops[i];
      DEC_Alloc(t);
    }
    TB_Init(&processor);
    for (ThreadState& t : threads) {
      t.decrementer->value = 0x7fffffff;
      t.decrementer->last = TB_Now(&processor);
    }
    processor.hdec = 0x7fffffff;
    processor.hdec_last = TB_Now(&processor);
  }

  ~ExceptRig() {
    for (ThreadState& t : threads) {
      while (PowerPCException* e = t.pending) {
        t.pending = e->next;
        Exception_Free(e);
      }
      DEC_Free(&t);
      counter_delete_force(t.run_counter);
    }
    counter_delete_force(processor.run_counter);
    for (IOPDesc& r : iops) Exception_DiscardPending(&r, 0);
    tsim_delete(machine.sim);
    DeviceMgr__Quit(machine.devices);
    TimeDomain_Undeclare(processor.timebase_domain);
    TimeDomain_Undeclare(processor.domain);
    Exception_Pool_Free_All();
    Sim_StopWord = saved_stop_;
  }
  ExceptRig(const ExceptRig&) = delete;
  ExceptRig& operator=(const ExceptRig&) = delete;

  ThreadState* t(int i = 0) { return &threads[i]; }
  IOPDesc* rec(int i = 0) { return &iops[i]; }

  // Lazy timer values follow the kernel's clock; tests may move it.
  void set_now(uint64_t ticks) { machine.sim->now = ticks; }
  uint64_t now() const { return machine.sim->now; }

  // The decrementer jobs the thread set-up would create, and the "hdec" job.
  void start_dec_jobs() {
    for (ThreadState& t : threads) {
      t.dec_job = job_new(machine.sim, ("dec " + std::string(t.name)).c_str(), nullptr, DEC_Job, &t);
      job_set_priority(t.dec_job, DEC_JOB_PRIORITY);
    }
  }

  tsim_job* spawn(const char* name, std::function<void()> body) {
    bodies_.push_back(std::make_unique<std::function<void()>>(std::move(body)));
    return job_new(machine.sim, name, nullptr, &Trampoline, bodies_.back().get());
  }

  int run() { return tsim_run(machine.sim, &stop); }

  // Kinds of the thread's pending list, in order.
  std::string pending_kinds(int i = 0) {
    std::string s;
    for (PowerPCException* e = threads[i].pending; e; e = e->next)
      s += (s.empty() ? "" : " ") + std::string(Interrupt_Table_Name(e->kind));
    return s;
  }

  pell_test::Simulator sim;  // first: started before the machine is built
  GenericMachine machine{};
  MCM mcm{};
  ProcessorState processor{};
  Clock_Spec core_clock{};
  std::vector<ThreadState> threads;
  std::vector<IOPDesc> iops;
  volatile uint32_t stop = 0;

 private:
  static void Trampoline(void* argument) { (*static_cast<std::function<void()>*>(argument))(); }
  std::vector<std::unique_ptr<std::function<void()>>> bodies_;
  std::vector<std::string> names_;
  uint32_t saved_stop_ = 0;
};
