// A machine in the CYCLE mode whose first thread's operations and groups a
// test makes by hand and places in the completion table, as dispatch would;
// the kernel then runs the core's own commit and translation jobs. A
// watchdog job ends a run that commits nothing for 100,000 core cycles
// while a thread runs, after printing the core's state (what `m core dump`
// prints).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_dump.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"

namespace core_test {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Watches a cycle-mode run: every 100,000 core cycles, when no instruction
// was committed meanwhile while a thread of the machine runs, prints the
// core's state and stops the run, and `fired` tells the test.
struct CycleWatchdog {
  static constexpr uint64_t kCycles = 100000;
  GenericMachine* machine = nullptr;
  volatile uint32_t* stop = nullptr;
  bool fired = false;
  tsim_job* job = nullptr;

  bool AnyRunning() const {
    const CycleCoreModels& models = ModelsOf(machine);
    for (uint32_t i = 0; i < models.num_threads; ++i)
      if (models.threads[i]->state != CYCLE_STATE_STOPPED) return true;
    return false;
  }
  static void Body(void* argument) {
    auto* w = static_cast<CycleWatchdog*>(argument);
    const CycleCoreModels& models = ModelsOf(w->machine);
    const CycleThreadState* c = models.num_threads ? models.threads[0] : nullptr;
    const uint64_t cycle = c && c->config ? CycleCore_ticks_per_cycle(c->config) : 1;
    for (;;) {
      const uint64_t before = w->machine->instruction_count;
      current_delay_ticks(kCycles * cycle);
      if (w->machine->instruction_count == before && w->AnyRunning()) {
        CycleCore_dump_machine(w->machine);
        w->fired = true;
        *w->stop = 1;
        return;
      }
    }
  }
  void Start(GenericMachine* m, volatile uint32_t* s) {
    machine = m;
    stop = s;
    job = job_new(m->sim, "watchdog", nullptr, Body, this);
    job_set_priority(job, 100);
  }
};

class CommitFixture : public CoreConfigTest {
 protected:
  // A machine of one thread in the CYCLE mode with the keys.
  bool Build(const Keys& keys) {
    pell_test::Keys all = {{"core/configured", "yes"}, {"processor/number_of_threads", "1"}};
    for (const auto& k : keys) all.push_back(k);
    machine_ = sim_.machine("core_commit", all);
    if (!machine_) return false;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    if (machine_->mode != SIM_MODE_CYCLE || !ModelsOf(machine_).cores) return false;
    core_ = ModelsOf(machine_).cores[0];
    c_ = &core_->threads[0];
    t_ = c_->thread;
    c_->state = CYCLE_STATE_RUNNING;
    Exception_Discard_Thread(t_);  // the reset a thread starts with
    // The test stands in for the front end: fetch and decode stay still.
    for (uint32_t i = 0; i < core_->config->num_ifus; ++i) {
      for (tsim_job* j : {core_->ifus[i].ifu, core_->ifus[i].idu}) {
        if (!j) continue;
        job_set_frozen(j, 1);
        job_apply_counter(j);
      }
    }
    info_.iops = 1;
    std::snprintf(info_.name, sizeof info_.name, "%s", "add");
    return true;
  }
  // The operation records are the fixture's: the core's pool gives back any
  // it took, and the machine goes before the records do.
  void TearDown() override {
    if (machine_ && ModelsOf(machine_).cores && ModelsOf(machine_).cores[0]) {
      for (CoreIOP** link = &ModelsOf(machine_).cores[0]->free_iops; *link;) {
        bool ours = false;
        for (const auto& o : ops_) ours = ours || *link == &o->op;
        if (ours) *link = (*link)->next;
        else link = &(*link)->next;
      }
    }
    if (machine_) Machine_Quit(machine_);
    machine_ = nullptr;
    for (auto& o : ops_) IOPDesc_Free(o->iop);
    ops_.clear();
    CoreConfigTest::TearDown();
  }

  struct Op {
    IOPDesc* iop = nullptr;
    CoreIOP op{};
  };
  // An operation at pc of the thread (position code 0: the last of its
  // instruction), not returned to the pool when freed.
  CoreIOP* MakeOp(uint64_t pc, int16_t position = 0) {
    ops_.push_back(std::make_unique<Op>());
    Op* o = ops_.back().get();
    o->iop = IOPDesc_AllocClear(t_);
    o->iop->info = &info_;
    o->iop->pc = pc;
    o->iop->next_pc = pc + 4;
    o->iop->fetch.ea = pc;
    o->iop->crack_position = position;
    o->iop->replay = 1;  // run ahead by the core: its own address is its PC
    o->iop->cycle_record = &o->op;
    o->op.iop = o->iop;
    o->op.thread = c_;
    o->op.info = &info_;
    o->op.sequence = ++sequence_;
    o->op.flags = CORE_IOP_ALLOCATED | CORE_IOP_NOT_POOLED;
    return &o->op;
  }
  // A group of the operations placed at the tail of the thread's GCT.
  InstGroup* MakeGroup(const std::vector<CoreIOP*>& ops) {
    InstGroup* g = core_->free_groups;
    core_->free_groups = g->next;
    *g = InstGroup{};
    g->thread = c_;
    g->gct = c_->gct;
    g->first = ops.front();
    g->last = ops.back();
    for (size_t k = 0; k + 1 < ops.size(); ++k) ops[k]->group_next = ops[k + 1];
    for (CoreIOP* x : ops) x->group = g;
    g->count = static_cast<uint16_t>(ops.size());
    g->remaining = static_cast<uint8_t>(ops.size());
    GCT* gct = c_->gct;
    g->previous = gct->tail;
    if (gct->tail) gct->tail->next = g;
    else gct->head = g;
    gct->tail = g;
    ++gct->groups_in_use;
    ++c_->groups_in_flight;
    ++c_->groups_in_gct;
    return g;
  }
  // One-instruction groups at consecutive addresses from pc.
  std::vector<InstGroup*> Groups(int n, uint64_t pc = 0x1000) {
    std::vector<InstGroup*> out;
    for (int k = 0; k < n; ++k) out.push_back(MakeGroup({MakeOp(pc + 4u * static_cast<uint64_t>(k))}));
    return out;
  }

  uint64_t Cycle() const { return CycleCore_ticks_per_cycle(c_->config); }
  uint64_t Now() const { return tsim_now(machine_->sim); }

  // Runs the kernel, under the watchdog, until the thread has committed
  // `instructions` more instructions (0: any number) or `cycles` core
  // cycles have passed; the tick of every instruction committed, in order.
  std::vector<uint64_t> Run(uint64_t instructions, uint64_t cycles = 1000) {
    struct Watch {
      CommitFixture* f;
      uint64_t target, until;
      std::vector<uint64_t> ticks;
      volatile uint32_t* stop;
    } w{this, instructions ? t_->instruction_count + instructions : ~0ull, Now() + cycles * Cycle(), {}, &stop_};
    tsim_job* watcher = job_new(
        machine_->sim, "commit-watch", nullptr,
        [](void* a) {
          auto* w = static_cast<Watch*>(a);
          uint64_t seen = w->f->t_->instruction_count;
          for (;;) {
            // The commit pass's own time.
            while (seen < w->f->t_->instruction_count) {
              w->ticks.push_back(w->f->c_->last_commit_time);
              ++seen;
            }
            if (seen >= w->target || tsim_now(w->f->machine_->sim) >= w->until) break;
            current_delay_ticks(1);
          }
          *w->stop = 1;
        },
        &w);
    job_set_priority(watcher, 50);  // after the commit job within a tick
    watchdog_ = CycleWatchdog{};
    watchdog_.Start(machine_, &stop_);
    stop_ = 0;
    tsim_run(machine_->sim, &stop_);
    stop_ = 0;
    job_delete(watcher);
    job_delete(watchdog_.job);
    return w.ticks;
  }
  // Runs plain code inside a kernel job (times and delays are the job's).
  void InJob(void (*body)(void*), void* argument) {
    tsim_job* j = job_new(machine_->sim, "test-step", nullptr, body, argument);
    (void)j;
    stop_ = 0;
    tsim_run(machine_->sim, &stop_);
    stop_ = 0;
  }

  GenericMachine* machine_ = nullptr;
  CycleCoreState* core_ = nullptr;
  CycleThreadState* c_ = nullptr;
  ThreadState* t_ = nullptr;
  InstrInfo info_{};
  std::vector<std::unique_ptr<Op>> ops_;
  uint64_t sequence_ = 1000;
  volatile uint32_t stop_ = 0;
  CycleWatchdog watchdog_;
};

}  // namespace core_test
