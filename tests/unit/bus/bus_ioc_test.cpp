// The chip's I/O controller on a bus model: a device's write or read
// entering the controller's input port goes out as one transaction through
// the address concentrator, answered by a scripted memory controller, and
// the device's job waits for it. The expected commands, bytes and
// addresses come from the access itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_hooks.h"

namespace {

using pell_test::MessageCapture;

struct Seen {
  uint16_t cmd;
  uint64_t pa;
  uint16_t length;
  uint16_t src;
  std::vector<uint8_t> bytes;  // what a write carried
};

// The memory controller: its snoop answers (the last repeats), the
// transactions whose combined response it won, and the write data it got.
struct Controller {
  uint16_t id = 0;
  tsim_port* data_req = nullptr;
  std::deque<uint32_t> answers{BUS_RESP_ACK};
  std::vector<Seen> won, written;
  uint8_t fill = 0xA0;  // a read's bytes: fill, fill + 1, ...
};

void Snoop(void* owner, BusTrans* t) {
  auto* c = static_cast<Controller*>(owner);
  uint32_t r = c->answers.front();
  if (c->answers.size() > 1) c->answers.pop_front();
  t->parts[t->bus->id].resp[c->id] = r;
}

void Cresp(void* owner, BusTrans* t) {
  auto* c = static_cast<Controller*>(owner);
  if (t->parts[t->bus->id].winner != c->id || Bus_resp_is_retry(t->cresp)) return;
  c->won.push_back({t->cmd, t->pa, t->length, t->src, {}});
  if (t->cmd <= BUS_CMD_RWNITC) {
    for (uint16_t k = 0; k < t->length; ++k) t->data[k] = static_cast<uint8_t>(c->fill + k);
    port_send_value(c->data_req, nullptr, reinterpret_cast<uintptr_t>(t));
  }
}

void Data(void* owner, BusTrans* t) {
  auto* c = static_cast<Controller*>(owner);
  c->written.push_back({t->cmd, t->pa, t->length, t->src, std::vector<uint8_t>(t->data, t->data + t->length)});
  Bus_trans_release(t);
}

// Each side of a data transfer gives back the hold the transfer took.
void Sent(void*, BusTrans* t) { Bus_trans_release(t); }

struct Rig {
  explicit Rig(int32_t mode) {
    object = ConfigObject__Create("bus_ioc_config");
    const std::pair<const char*, const char*> keys[] = {
        {"bus/cores", "0"}, {"bus/mcs", "1"},  {"bus/sports", "0"}, {"bus/ious", "1"},
        {"bus/l3cs", "0"},  {"bus/l4cs", "0"}, {"bus/ac", "on"},    {"bus/mem_bypass", "off"},
        {"bus/mc_isr_in_middle", "off"}};
    for (const auto& [key, value] : keys) ConfigObject__SetValue(object, key, value, nullptr, 1);
    machine.number_of_chips = 1;
    machine.coherence_block_size = 128;
    machine.total_memory = 0x100000;
    machine.mode = mode;
    machine.sim = tsim_new_default("bus_ioc_test");
    Bus_config_init(&machine, object);
    Bus_create_all(&machine);
    bus = Bus_Globals.models[0];
    tsim_port** cmd = nullptr;
    mc.id = Bus_register_mcs(bus, &mc, "mc0", 1, Snoop, 0, Cresp, 0, Data, 0, Sent, &cmd);
    mc.data_req = bus->agents[mc.id].data_req_port;
    chip = std::make_unique<ZEM_VORN>();
    chip->machine = &machine;
    chip->bp_base = ZEM_REFERENCE_BASE;
    ioc = std::make_unique<vorn_io_controller>();
    ioc->chip = chip.get();
    ioc->ioif[0].ioc = ioc.get();
    registered = Zem_Hooks.bus.ioc_register(ioc.get(), 0);
  }
  ~Rig() {
    Bus_config_free_all();
    tsim_delete(machine.sim);
    ConfigObject__Remove(object);
  }

  // The device's access through IOIF0's input port, from inside a job.
  int Access(uint32_t type, uint64_t address, IoifDataPacket* packet) {
    command = IoifCommandPacket{address, 0, packet->size, type, 0, 0};
    packet_ = packet;
    job_new(machine.sim, "device", nullptr, &Rig::Device, this);
    tsim_run(machine.sim, &stop);
    return result;
  }

  ConfigObject* object = nullptr;
  GenericMachine machine{};
  BusModel* bus = nullptr;
  Controller mc;
  std::unique_ptr<ZEM_VORN> chip;
  std::unique_ptr<vorn_io_controller> ioc;
  int registered = 0;
  volatile uint32_t stop = 0;

 private:
  static void Device(void* argument) {
    auto* r = static_cast<Rig*>(argument);
    r->result = IOC_InputCommandData(&r->ioc->ioif[0], &r->command, r->packet_);
  }
  IoifCommandPacket command{};
  IoifDataPacket* packet_ = nullptr;
  int result = -1;
};

class BusIocTest : public ::testing::Test {
 protected:
  pell_test::Simulator sim_;
};

TEST_F(BusIocTest, ControllerRegistersAsTheBussIoUnit) {
  Rig rig(12);
  ASSERT_EQ(rig.registered, 1);
  EXPECT_EQ(rig.ioc->on_bus, 1);
  EXPECT_EQ(rig.ioc->bus_id, 0u);
  EXPECT_EQ(rig.bus->reg_ious, 1);
  const BusAgent& agent = rig.bus->agents[rig.ioc->bus_agent];
  EXPECT_EQ(&agent, &rig.bus->ious[0]);
  EXPECT_STREQ(agent.name, "IOC");
  EXPECT_EQ(rig.ioc->bus_cmd_port, &rig.bus->ious[0].cmd_port);
  EXPECT_NE(rig.bus->agents[rig.ioc->bus_agent].id, rig.mc.id);
}

// A Caldrin machine's chip populate puts its controller on its MCM's bus.
TEST(BusIocMachine, ChipsControllerIsAnIoUnitOfItsBus) {
  pell_test::Simulator sim;
  GenericMachine* m = sim.machine("ioc_bus");
  ASSERT_NE(m, nullptr);
  ZEM_VORN* chip = m->mcms[0]->chip;
  ASSERT_NE(chip, nullptr);
  ASSERT_NE(chip->ioc, nullptr);
  ASSERT_EQ(chip->ioc->on_bus, 1);
  EXPECT_EQ(chip->ioc->bus_id, 0u);
  BusModel* bus = Bus_Globals.models[0];
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(&bus->agents[chip->ioc->bus_agent], &bus->ious[0]);
  EXPECT_STREQ(bus->ious[0].name, "IOC");
}

// A Caldrin machine switched to the cycle mode on its default ring bus: a
// device's write and then its read through IOIF0's input port, made inside
// a job of the machine's own scheduler, go out on its MCM's bus as one
// WR_FLUSH and one RWNITC through the address concentrator. The machine's
// memory controller wins both: the write reaches memory and the read gets
// memory's bytes. Afterwards every transaction is back in the pool.
struct MachineDevice {
  vorn_io_controller* ioc = nullptr;
  IoifCommandPacket write{};
  IoifDataPacket written{};
  IoifCommandPacket read{};
  IoifDataPacket packet{};
  int write_result = -1;  // still -1 while the access waits
  int result = -1;
  volatile uint32_t* stop = nullptr;
  static void Run(void* argument) {
    auto* d = static_cast<MachineDevice*>(argument);
    d->write_result = IOC_InputCommandData(&d->ioc->ioif[0], &d->write, &d->written);
    d->result = IOC_InputCommandData(&d->ioc->ioif[0], &d->read, &d->packet);
    // Let the bus and the controller finish their side, then end the run.
    current_delay_ticks(20000);
    *d->stop = 1;
  }
};

// Ends the run after a long simulated while, should an access still wait.
struct Watchdog {
  volatile uint32_t* stop = nullptr;
  static void Run(void* argument) {
    current_delay_ticks(400000);
    *static_cast<Watchdog*>(argument)->stop = 1;
  }
};

TEST(BusIocMachine, DeviceAccessesInTheCycleModeGoOutOnTheMachinesBus) {
  pell_test::Simulator sim;
  GenericMachine* m = sim.machine("ioc_cycle");
  ASSERT_NE(m, nullptr);
  Machine_RequestModeSwitch(m, SIM_MODE_CYCLE);
  ASSERT_EQ(m->mode, SIM_MODE_CYCLE);
  vorn_io_controller* ioc = m->mcms[0]->chip->ioc;
  ASSERT_EQ(ioc->on_bus, 1);
  BusModel* bus = Bus_Globals.models[0];
  ASSERT_EQ(bus->reg_mcs, 1);
  const int memory = bus->mcs[0].id;
  constexpr uint64_t kPa = 0x4000;
  MemoryClient plain{};
  plain.mcm = m->mcms[0];
  ASSERT_EQ(Write_Mapped_Memory_Reg(&plain, kPa, 8, 0x0123456789ABCDEFull, 0, 0), 1);

  volatile uint32_t stop = 0;
  MachineDevice device;
  device.ioc = ioc;
  device.stop = &stop;
  const uint8_t put[8] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
  IoifDataPacket_Init(&device.written, 8);
  std::memcpy(device.written.data, put, 8);
  device.write = IoifCommandPacket{kPa + 0x80, 0, 8, IOIF_CMD_WRITE, 0, 0};
  IoifDataPacket_Init(&device.packet, 8);
  device.read = IoifCommandPacket{kPa, 0, 8, IOIF_CMD_READ, 0, 0};
  Watchdog dog{&stop};
  DebugFlag_Set(DEBUG_IOC, 1);
  MessageCapture capture;
  job_new(m->sim, "device", nullptr, &MachineDevice::Run, &device);
  job_new(m->sim, "watchdog", nullptr, &Watchdog::Run, &dog);
  tsim_run(m->sim, &stop);
  DebugFlag_Set(DEBUG_IOC, 0);

  const auto lines = capture.texts(MSG_KIND_DEBUG_MESSAGE);
  auto find = [&](const std::string& text) -> std::string {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return l;
    return "";
  };
  EXPECT_NE(find("Issue btrans cmd WR_FLUSH, PA=0x0000000000004080, length=8"), "") << capture.text();
  EXPECT_NE(find("Issue btrans cmd RWNITC, PA=0x0000000000004000, length=8"), "") << capture.text();
  const std::string cresp =
      find("CRESP received for RWNITC, srcid is " + std::to_string(ioc->bus_agent) + ", winner is ");
  ASSERT_NE(cresp, "") << capture.text();
  int winner = -2;
  ASSERT_EQ(std::sscanf(cresp.c_str() + cresp.find("winner is ") + 10, "%d", &winner), 1);
  EXPECT_EQ(winner, memory);
  EXPECT_EQ(device.write_result, 1);
  EXPECT_EQ(device.result, 1);
  const uint8_t want[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(std::memcmp(device.packet.data, want, 8), 0);
  uint64_t stored = 0;
  ASSERT_EQ(Read_Memory_Reg(&plain, kPa + 0x80, 8, &stored, 0, 0), 1);
  EXPECT_EQ(stored, 0xF0E1D2C3B4A59687ull);
  EXPECT_EQ(Bus_outstanding_count(bus), 0u);
  EXPECT_EQ(stop, 1u);
}

TEST_F(BusIocTest, BusWithoutAFreeIoSlotLeavesTheControllerOff) {
  Rig rig(12);
  vorn_io_controller second{};
  second.chip = rig.chip.get();
  EXPECT_EQ(Zem_Hooks.bus.ioc_register(&second, 0), 0);
  EXPECT_EQ(second.on_bus, 0);
  EXPECT_EQ(Zem_Hooks.bus.ioc_register(&second, 5), 0);  // no such bus
}

TEST_F(BusIocTest, DeviceAccessesBecomeOneTransactionEach) {
  struct Case {
    uint32_t type;
    uint32_t size;
    uint16_t cmd;
  };
  const Case cases[] = {
      {IOIF_CMD_WRITE, 8, BUS_CMD_WR_FLUSH},
      {IOIF_CMD_WRITE, 128, BUS_CMD_WR_FLUSH},
      {IOIF_CMD_READ, 4, BUS_CMD_RWNITC},
      {IOIF_CMD_READ, 128, BUS_CMD_RWNITC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
    Rig rig(12);
    ASSERT_EQ(rig.registered, 1);
    IoifDataPacket packet;
    IoifDataPacket_Init(&packet, c.size);
    for (uint32_t k = 0; k < c.size; ++k) packet.data[k] = static_cast<uint8_t>(0x11 * (k + 1));
    const std::vector<uint8_t> sent(packet.data, packet.data + c.size);
    const uint64_t pa = 0x4000;
    MessageCapture capture;
    EXPECT_EQ(rig.Access(c.type, pa, &packet), 1);
    ASSERT_EQ(rig.mc.won.size(), 1u);
    EXPECT_EQ(rig.mc.won[0].cmd, c.cmd);
    EXPECT_EQ(rig.mc.won[0].pa, pa);
    EXPECT_EQ(rig.mc.won[0].length, c.size);
    EXPECT_EQ(rig.mc.won[0].src, rig.ioc->bus_agent);
    if (c.type == IOIF_CMD_WRITE) {
      ASSERT_EQ(rig.mc.written.size(), 1u);
      EXPECT_EQ(rig.mc.written[0].bytes, sent);
    } else {
      for (uint32_t k = 0; k < c.size; ++k) EXPECT_EQ(packet.data[k], static_cast<uint8_t>(0xA0 + k)) << k;
    }
    const BusCmdStats& s = rig.bus->stats.cmd[c.cmd];
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.bytes, c.size);
    EXPECT_GT(s.total, 0u);
    EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);  // back in the pool
    EXPECT_TRUE(capture.warnings().empty());
  }
}

TEST_F(BusIocTest, RetriedTransactionIsSentAgain) {
  Rig rig(12);
  rig.mc.answers = {BUS_RESP_RETRY, BUS_RESP_ACK};
  IoifDataPacket packet;
  IoifDataPacket_Init(&packet, 8);
  EXPECT_EQ(rig.Access(IOIF_CMD_READ, 0x2000, &packet), 1);
  EXPECT_EQ(rig.bus->stats.cmd[BUS_CMD_RWNITC].count, 2u);
  EXPECT_EQ(rig.mc.won.size(), 1u);
  EXPECT_EQ(packet.data[0], 0xA0);
  EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);
}

// The functional modes and the chip's own processor registers stay off the
// bus: no transaction goes out (and with no processor to reach memory the
// access is refused).
TEST_F(BusIocTest, FunctionalModesAndProcessorRegistersStayOffTheBus) {
  struct Case {
    int32_t mode;
    uint64_t address;
  };
  const Case cases[] = {{6, 0x4000}, {1, 0x4000}, {12, ZEM_PPE_MMIO_START}, {12, ZEM_PPE_MMIO_END - 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.address));
    Rig rig(c.mode);
    IoifDataPacket packet;
    IoifDataPacket_Init(&packet, 8);
    EXPECT_EQ(rig.Access(IOIF_CMD_WRITE, c.address, &packet), 0);
    EXPECT_TRUE(rig.mc.won.empty());
    EXPECT_EQ(rig.bus->stats.cmd[BUS_CMD_WR_FLUSH].count, 0u);
  }
}

TEST_F(BusIocTest, TracesTheTransactionsSteps) {
  struct Case {
    uint32_t type;
    const char* cmd;
    const char* last;  // the step that thaws the device's job
  };
  const Case cases[] = {
      {IOIF_CMD_WRITE, "WR_FLUSH",
       "Send done for WR_FLUSH to %d, PA=0x0000000000003000, length=8, data=0x12345678 ..."},
      {IOIF_CMD_READ, "RWNITC",
       "Data received for RWNITC from %d, PA=0x0000000000003000, length=8, data=0xA0A1A2A3 ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    Rig rig(12);
    DebugFlag_Set(DEBUG_IOC, 1);
    MessageCapture capture;
    IoifDataPacket packet;
    IoifDataPacket_Init(&packet, 8);
    packet.data[0] = 0x12, packet.data[1] = 0x34, packet.data[2] = 0x56, packet.data[3] = 0x78;
    rig.Access(c.type, 0x3000, &packet);
    DebugFlag_Set(DEBUG_IOC, 0);
    const auto lines = capture.texts(MSG_KIND_DEBUG_MESSAGE);
    auto has = [&](const std::string& text) {
      for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
      return false;
    };
    const std::string mc = std::to_string(rig.mc.id);
    EXPECT_TRUE(has(std::string("Issue btrans cmd ") + c.cmd + ", PA=0x0000000000003000, length=8"));
    EXPECT_TRUE(has(std::string("CRESP received for ") + c.cmd + ", srcid is " + std::to_string(rig.ioc->bus_agent) +
                    ", winner is " + mc + ", PA=0x0000000000003000, length=8"));
    char last[160];
    std::snprintf(last, sizeof last, c.last, rig.mc.id);
    EXPECT_TRUE(has(last));
  }
}

}  // namespace
