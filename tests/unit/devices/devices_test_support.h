// Shared fixture of the device tests: a bare machine record with a base
// clock, its time-domain set, a tsim kernel and one MCM with its memory map
// and instance link (no processors), and a message hook that keeps every
// line the code under test prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/mcm.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"

using pell_test::MessageCapture;

// Base clock 1 GHz beside a 3 GHz domain, so one base cycle is 3 ticks; a
// machine-wide configuration object "devtest".
class DeviceMachine {
 public:
  static constexpr uint64_t kBaseHz = 1000000000;

  DeviceMachine() {
    CL_Option_xterms = 0;  // never a terminal window in a test
    machine_ = new GenericMachine{};
    machine_->mode = 6;
    machine_->name = const_cast<char*>("m");
    machine_->sim = tsim_new_default("devices-test");
    machine_->rtc_seconds_base = 1024007219;
    machine_->rtc_divisor = 1000;
    config_ = ConfigObject__New("devtest");
    machine_->config = config_;
    global_ = GLOBAL_CONFIG{};
    global_.pci_io_base = GLOBAL_CONFIG_PCI_IO_BASE;
    global_.pci_memory_base = GLOBAL_CONFIG_PCI_MEMORY_BASE;
    machine_->global_config = &global_;
    Machine_Tick_Base_Init(&machine_->domains);
    Clock_Init_Base(&machine_->base_clock);
    Clock_SetFrequency(&machine_->base_clock, kBaseHz);
    machine_->base_domain = TimeDomain_Declare("base", &machine_->domains, &machine_->base_clock);
    Clock_Init_Base(&fast_clock_);
    Clock_SetFrequency(&fast_clock_, 3 * kBaseHz);
    TimeDomain_Declare("fast", &machine_->domains, &fast_clock_);
    mcm_ = new MCM{};
    mcm_->machine = machine_;
    mcm_->number = 0;
    mcm_->name = const_cast<char*>("m");
    mcms_[0] = mcm_;
    machine_->mcms = mcms_;
    machine_->number_of_MCMs = machine_->mcm_count = 1;
    mcm_->link = InstanceLink__New(machine_, machine_->sim, mcm_, MemMap_Define);
    mcm_->memory_map = MemMap_Attach(mcm_);
    client_ = MemoryClientCreate(nullptr, mcm_, "test client", 0);
  }

  ~DeviceMachine() {
    MemoryClientDelete(mcm_, client_);
    for (MemoryMap* map = machine_->memory_maps; map;) {
      MemoryMap* next = map->next;
      MemMap_DeleteAll(map);
      MemMap_Free(map);
      map = next;
    }
    Tracked_Free(mcm_->link, __FILE__, __LINE__);
    delete mcm_;
    tsim_delete(machine_->sim);
    while (machine_->domains.head) TimeDomain_Undeclare(machine_->domains.head);
    ConfigObject__Free(config_);
    delete machine_;
  }
  DeviceMachine(const DeviceMachine&) = delete;
  DeviceMachine& operator=(const DeviceMachine&) = delete;

  GenericMachine* machine() { return machine_; }
  MCM* mcm() { return mcm_; }
  MemoryMap* map() { return mcm_->memory_map; }
  InstanceLink* link() { return mcm_->link; }
  ConfigObject* config() { return config_; }
  GLOBAL_CONFIG* global() { return &global_; }
  MemoryClient* client() { return client_; }
  tsim* sim() { return machine_->sim; }
  uint64_t BaseScale() const { return machine_->base_domain->scale; }

  void Set(const char* key, const char* value) { ConfigObject__SetValue(config_, key, value, nullptr, 1); }

  // Runs the function as a job of the machine's kernel; the run ends when
  // the function returns (other jobs may still be queued). The kernel time
  // at which it returned.
  template <typename F>
  uint64_t RunAsJob(F function) {
    struct Box {
      F* f;
      tsim* sim;
      volatile uint32_t stop;
      uint64_t end;
    } box{&function, machine_->sim, 0, 0};
    job_new(
        machine_->sim, "test job", nullptr,
        [](void* a) {
          auto* b = static_cast<Box*>(a);
          (*b->f)();
          b->end = tsim_now(b->sim);
          b->stop = 1;
        },
        &box);
    tsim_run(machine_->sim, &box.stop);
    return box.end;
  }

 private:
  GenericMachine* machine_;
  MCM* mcm_;
  MCM* mcms_[1];
  ConfigObject* config_;
  GLOBAL_CONFIG global_;
  MemoryClient* client_;
  Clock_Spec fast_clock_;
};
