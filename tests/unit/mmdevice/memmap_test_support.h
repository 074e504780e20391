// Shared fixture of the memory-map tests: a bare machine record with one or
// two MCMs and their maps (no processors, no devices), and a message hook
// that keeps every warning and error the code under test prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/mcm.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"

using pell_test::MessageCapture;

// A machine record with what the memory maps read: mode, tsim, map list,
// attachment, phantom flag, RAM region geometry; MCMs with names and maps.
class MachineFixture {
 public:
  explicit MachineFixture(int mcms = 1, int shared = 0) {
    machine_ = new GenericMachine{};
    machine_->mode = 6;
    machine_->mcm_attachment = shared;
    machine_->sim = tsim_new_default("memmap-test");
    machine_->memory_regions = 1;
    machine_->region_shift = 32;
    names_.reserve(static_cast<size_t>(mcms));  // the MCMs point into these
    for (int i = 0; i < mcms; i++) {
      auto* mcm = new MCM{};
      mcm->machine = machine_;
      mcm->number = i;
      names_.push_back(mcms == 1 ? std::string("m") : "m:" + std::to_string(i));
      mcm->name = names_.back().data();
      mcms_.push_back(mcm);
    }
    machine_->number_of_MCMs = mcms;
    machine_->mcm_count = mcms;
    machine_->mcms = mcms_.data();
    for (MCM* mcm : mcms_) mcm->memory_map = MemMap_Attach(mcm);
  }

  ~MachineFixture() {
    // Shared maps appear once on the machine's list.
    for (MemoryMap* map = machine_->memory_maps; map;) {
      MemoryMap* next = map->next;
      MemMap_DeleteAll(map);
      MemMap_Free(map);
      map = next;
    }
    for (MCM* mcm : mcms_) delete mcm;
    tsim_delete(machine_->sim);
    delete machine_;
  }
  MachineFixture(const MachineFixture&) = delete;
  MachineFixture& operator=(const MachineFixture&) = delete;

  GenericMachine* machine() { return machine_; }
  MCM* mcm(int i = 0) { return mcms_[static_cast<size_t>(i)]; }
  MemoryMap* map(int i = 0) { return mcm(i)->memory_map; }

 private:
  GenericMachine* machine_;
  std::vector<MCM*> mcms_;
  std::vector<std::string> names_;
};
