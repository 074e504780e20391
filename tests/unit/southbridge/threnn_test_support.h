// What the south-bridge tests share: a fake chip side that records the
// packets a bridge sends, and a Threnn bridge made through the catalog.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/components/services.h"
#include "tests/support/machine_rig.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/mmdevice/threnn.h"

namespace sb_test {

// The chip's side of a bridge's import slot: every packet kept, reads
// answered from `memory` (a value at the packet's address), `accept` given.
struct FakeChip {
  struct Sent {
    IoifCommandPacket command;
    std::vector<uint8_t> payload;
  };
  std::vector<Sent> sent;
  int accept = 1;
  uint8_t read_bytes[IOIF_PACKET_CAPACITY] = {};

  static int Command(void* self, IoifCommandPacket* c, IoifDataPacket* d) {
    return static_cast<FakeChip*>(self)->Take(c, d);
  }
  int Take(IoifCommandPacket* c, IoifDataPacket* d) {
    Sent s{*c, {}};
    if (d) s.payload.assign(d->data, d->data + std::min(d->size, d->capacity));
    sent.push_back(s);
    if (accept && d && c->type == IOIF_CMD_READ) std::memcpy(d->data, read_bytes, std::min(d->size, d->capacity));
    return accept;
  }
  IoifPortProcs procs = {Command, Command, Command};
  IoifPort port = {this, &procs};
};

// A machine with one Threnn bridge of the given version made by name.
class ThrennRig {
 public:
  explicit ThrennRig(uint32_t major = 0, uint32_t minor = 0) : rig_("m", {}) {
    if (!rig_.machine()) return;
    part_ = static_cast<threnn_part*>(
        create_part_instance(rig_.machine(), "threnn_part", "sb_test", (major << 16) | (minor << 8)));
  }
  ~ThrennRig() {
    if (part_) part_instance_delete(part_);
  }
  ThrennRig(const ThrennRig&) = delete;
  ThrennRig& operator=(const ThrennRig&) = delete;

  threnn_part* part() const { return part_; }
  GenericMachine* machine() const { return rig_.machine(); }
  MapList* bus() const { return part_->bus.list; }
  // Puts the fake chip into the import slot, as a connection would.
  void Attach(FakeChip* chip) { *static_cast<IoifPort**>(get_plug(part_, 0)->pointer) = &chip->port; }

  int Write(uint64_t address, uint32_t size, uint64_t value) {
    return sb_bus_write_value(bus(), address, &value, size, SB_REQUESTER_IOIF);
  }
  int Read(uint64_t address, uint32_t size, uint64_t* value) {
    return sb_bus_read_value(bus(), address, value, size, SB_REQUESTER_IOIF);
  }

 private:
  pell_test::MachineRig rig_;
  threnn_part* part_ = nullptr;
};

}  // namespace sb_test
