// The I/O bridge: its snoop answer, its combined-response and data steps,
// and the device accesses it makes through the memory map.
#include "cyclesim/ious/io_bridge.h"

#include <cstring>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/common_hooks.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"

namespace {

using ull = unsigned long long;

// Serves bus transactions aimed at devices by turning them into memory-map accesses. Snoop
// acknowledges a command whose address is neither main memory nor a local window; if the bridge
// then wins, Cresp reads the device and passes the transaction to the data port, while Data writes
// the device and releases the transaction. Both go through IOU_load and IOU_store, which use the
// device's block routine or else a register access by thread device 0. The_Bridges holds the
// bridges between the memory callback, which makes them, and the shutdown callback, which frees
// them.
constexpr uint32_t kPriority = 11;

// One bridge per bus, made once.
struct Bridges {
  IOBridge** bridges = nullptr;
  uint32_t count = 0;
  // The device manager's number of the class "Thread", looked up once per
  // machine.
  const GenericMachine* thread_machine = nullptr;
  // Stays -1 when the machine has no device manager.
  int thread_major = -1;
};
Bridges The_Bridges;

// The slot is kept per bus and per agent: Snoop writes it and Cresp later reads it back from the
// same transaction.
uint32_t& RespOf(IOBridge* b, BusTrans* t) { return t->parts[b->bus->id].resp[b->agent_id]; }

bool InMainMemory(const GenericMachine* m, uint64_t pa) {
  // Shifting a 64-bit value by 64 or more is undefined, so such a machine counts as having no main
  // memory.
  if (m->region_shift >= 64) return false;
  const uint64_t region = pa >> m->region_shift;
  // A negative region count is taken as 0; the cast alone would make it a huge limit.
  if (region >= static_cast<uint64_t>(m->memory_regions < 0 ? 0 : m->memory_regions)) return false;
  const MachineRamRegion& r = m->regions[region];
  // The end is inclusive. With a region_shift of 30, address 0x40000010 is looked up in region 1
  // and must also lie within that region's start and end.
  return r.size && pa >= r.start && pa <= r.end;
}

bool InAnyLocalWindow(uint64_t pa) {
  const BusGlobals& g = Bus_Globals;
  // Looks at the windows of every bus, not only the bridge's own.
  for (uint16_t b = 0; g.models && b < g.buses; ++b)
    if (g.models[b] && Bus_ac_pa_is_local(g.models[b], pa)) return true;
  return false;
}

// The commands the bridge claims: READ to AMO_OP but for the two claims and
// the injected prefetch.
bool Claims(uint16_t cmd) {
  // Relies on the numeric order of the commands.
  if (cmd > BUS_CMD_AMO_OP) return false;
  return cmd != BUS_CMD_DCLAIM && cmd != BUS_CMD_DCLAIMZ && cmd != BUS_CMD_PREF_INJECT;
}

// Rounds down to a multiple of the length: 0x1007 with length 8 gives 0x1000. Length 0 returns the
// address as it is, which avoids a division by zero.
uint64_t Aligned(uint64_t pa, uint32_t length) { return length ? pa - pa % length : pa; }

void Snoop(void* owner, BusTrans* t) {
  auto* b = static_cast<IOBridge*>(owner);
  uint32_t r = BUS_RESP_NULL;
  if (!InMainMemory(b->machine, t->pa) && !InAnyLocalWindow(t->pa) && Claims(t->cmd)) r = BUS_RESP_ACK;
  // Written for a null answer too, so that Cresp sees this snoop's result.
  RespOf(b, t) = r;
}

void Cresp(void* owner, BusTrans* t) {
  auto* b = static_cast<IOBridge*>(owner);
  const BusTransPart& part = t->parts[b->bus->id];
  // An ACK alone is not enough: the transaction must have been won on this bus and by this agent,
  // and the command must not be above BUS_CMD_RWNITC.
  if (RespOf(b, t) != BUS_RESP_ACK || t->win_bus != static_cast<int16_t>(b->bus->id) ||
      part.winner != static_cast<int16_t>(b->agent_id) || t->cmd > BUS_CMD_RWNITC)
    return;
  // The device is read before the send, because the message carries a pointer to the transaction
  // and not a copy of its data.
  IOU_load(b->machine, Aligned(t->pa, t->length), t->length, t->data);
  port_send_value(b->bus->agents[b->agent_id].data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
}

void Data(void* owner, BusTrans* t) {
  auto* b = static_cast<IOBridge*>(owner);
  IOU_store(b->machine, Aligned(t->pa, t->length), t->length, t->data);
  // Released last, as the store still reads t->data.
  Bus_trans_release(t);
}

void Done(void*, BusTrans* t) { Bus_trans_release(t); }

IOBridge* IOBridge_new(GenericMachine* machine, uint32_t bus_id) {
  const BusGlobals& g = Bus_Globals;
  BusModel* bus = g.models && bus_id < g.buses ? g.models[bus_id] : nullptr;
  if (!bus) return nullptr;
  // Tested before the allocation, so this exit has nothing to free.
  if (bus->reg_ious >= bus->config->ious) {
    WARNING(2, "IOBridge: bus %u has no free I/O agent slot; device accesses on it go unanswered.", bus_id);
    return nullptr;
  }
  auto* b = static_cast<IOBridge*>(Tracked_Calloc(sizeof(IOBridge), sizeof(IOBridge), "IOBridge", __FILE__, __LINE__));
  b->machine = machine;
  b->bus = bus;
  // The number returned here selects the bridge's response slot and its entry in the bus's agent
  // table.
  b->agent_id = Bus_register_ious(bus, b, "IOBridge", 1, Snoop, 1, Cresp, 0, Data, 1, Done, &b->cmd_port);
  return b;
}

void MemoryCallback(GenericMachine* machine, void*) { IOBridge_create_all(machine); }
void ShutdownCallback(GenericMachine* machine, void*) { IOBridge_delete_all(machine); }

// The memory client of the machine's thread device 0, or none.
MemoryClient* ThreadClient(GenericMachine* machine) {
  Bridges& s = The_Bridges;
  // The class number is looked up again only when the machine changes; a failed lookup is
  // remembered as well.
  if (s.thread_machine != machine) {
    s.thread_machine = machine;
    s.thread_major = machine->devices ? DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread") : -1;
  }
  if (s.thread_major < 0) return nullptr;
  // Only the class number is cached; the device itself is fetched at each call.
  auto* thread = static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, s.thread_major, 0));
  return thread ? Thread_MemoryClient(thread) : nullptr;
}

// The element holding the access, with the size cut at its end; none warns.
MapListElement* Element(GenericMachine* machine, const char* who, uint64_t address, uint32_t* size, bool load) {
  // Only the first MCM's memory map is searched.
  MCM* mcm = machine && machine->mcms && machine->mcm_count > 0 ? machine->mcms[0] : nullptr;
  MapListElement* e = mcm && mcm->memory_map ? MemMap_SearchByAddr(mcm->memory_map, address) : nullptr;
  if (!e) {
    WARNING(2, "%s: bad addr=0x%016llX, size=%d", who, static_cast<ull>(address), static_cast<int>(*size));
    return nullptr;
  }
  // The end is inclusive: 8 bytes at 0xFFC in an element ending at 0xFFF would reach 0x1003, so
  // the size is cut to 4. Size 0 is left out, as it has no last byte.
  if (*size && address + *size - 1 > e->end) {
    if (load)
      WARNING(2, "%s: outbound=0x%016llX, size=%d map_Start=0x%016llX map_End=0x%016llX", who,
              static_cast<ull>(address), static_cast<int>(*size), static_cast<ull>(e->start),
              static_cast<ull>(e->end));
    else
      WARNING(2, "%s: outbound=0x%016llX, size=%d", who, static_cast<ull>(address), static_cast<int>(*size));
    *size = static_cast<uint32_t>(e->end - address + 1);
  }
  return e;
}

bool RegisterWidth(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

void PutNatural(uint8_t* buffer, uint32_t size, uint64_t value) {
  switch (size) {
    case 1: guest::st8(buffer, static_cast<uint8_t>(value)); break;
    case 2: guest::st16(buffer, static_cast<uint16_t>(value)); break;
    case 4: guest::st32(buffer, static_cast<uint32_t>(value)); break;
    // Stands for 8, the one width left once RegisterWidth has passed the size.
    default: guest::st64(buffer, value); break;
  }
}

uint64_t GetNatural(const uint8_t* buffer, uint32_t size) {
  switch (size) {
    case 1: return guest::ld8(buffer);
    case 2: return guest::ld16(buffer);
    case 4: return guest::ld32(buffer);
    default: return guest::ld64(buffer);
  }
}

}  // namespace

void IOBridge_create_all(GenericMachine* machine) {
  Bridges& s = The_Bridges;
  // Does nothing while a set of bridges exists, so a repeated call neither leaks nor registers
  // twice.
  if (s.bridges || !machine) return;
  const uint32_t n = machine->mcm_count > 0 ? static_cast<uint32_t>(machine->mcm_count) : 0;
  if (!n) return;
  s.bridges = static_cast<IOBridge**>(
      Tracked_Calloc(sizeof(IOBridge*) * n, sizeof(IOBridge*), "IOBridge *", __FILE__, __LINE__));
  s.count = n;
  // A bus that gets no bridge leaves a null entry, which the lookup returns and the deletion
  // skips.
  for (uint32_t k = 0; k < n; ++k) s.bridges[k] = IOBridge_new(machine, k);
}

void IOBridge_delete_all(GenericMachine*) {
  Bridges& s = The_Bridges;
  for (uint32_t k = 0; s.bridges && k < s.count; ++k)
    if (s.bridges[k]) Tracked_Free(s.bridges[k], __FILE__, __LINE__);
  if (s.bridges) Tracked_Free(s.bridges, __FILE__, __LINE__);
  // Clearing the whole record lets bridges be created again and drops the cached machine, so a
  // later one at the same address is looked up afresh.
  s = Bridges{};
}

IOBridge* IOBridge_of_bus(uint32_t bus) {
  const Bridges& s = The_Bridges;
  return s.bridges && bus < s.count ? s.bridges[bus] : nullptr;
}

void IOU_load(GenericMachine* machine, uint64_t address, uint32_t size, uint8_t* buffer) {
  MapListElement* e = Element(machine, "IOU_load", address, &size, true);
  // Element may have cut the size, and the tests below use the cut value: 8 bytes cut to 4 can
  // still be a register access, 8 cut to 3 cannot.
  if (!e || !size) return;
  // Element found something, so the first MCM is known to exist.
  MCM* mcm = machine->mcms[0];
  if (e->mmapi && e->mmapi->block_read) {
    // Block routines take the offset in the element, the register path the full address: 0x1010 in
    // an element starting at 0x1000 is passed as 0x10.
    e->mmapi->block_read(mcm, e->private_data, address - e->start, size, buffer);
    return;
  }
  if (!RegisterWidth(size)) {
    WARNING(2, "IOU_load: not block access device(0x%016llX/%d) Name='%s'", static_cast<ull>(address),
            static_cast<int>(size), e->name ? e->name : "");
    return;
  }
  uint64_t value = 0;
  MemoryClient* client = ThreadClient(machine);
  // The buffer is written only after a successful read; otherwise it keeps its old bytes.
  if (client && Read_Memory_Reg(client, address, static_cast<int>(size), &value, MEMMAP_KIND_PROCESSOR, 0))
    PutNatural(buffer, size, value);
}

void IOU_store(GenericMachine* machine, uint64_t address, uint32_t size, const uint8_t* buffer) {
  MapListElement* e = Element(machine, "IOU_store", address, &size, false);
  if (!e || !size) return;
  MCM* mcm = machine->mcms[0];
  // Tested apart from block_read, so a device may take blocks one way and registers the other.
  if (e->mmapi && e->mmapi->block_write) {
    e->mmapi->block_write(mcm, e->private_data, address - e->start, size, buffer);
    return;
  }
  if (!RegisterWidth(size)) {
    WARNING(2, "IOU_store: not block access device(0x%016llX/%d) Name='%s'", static_cast<ull>(address),
            static_cast<int>(size), e->name ? e->name : "");
    return;
  }
  MemoryClient* client = ThreadClient(machine);
  // Without a thread client the store has no effect and gives no message.
  if (client)
    Write_Mapped_Memory_Reg(client, address, static_cast<int>(size), GetNatural(buffer, size), MEMMAP_KIND_PROCESSOR, 0);
}

void IOBridge_register_callbacks() {
  Callback_Register_Memory(kPriority, MemoryCallback, nullptr);
  Callback_Register_Shutdown(kPriority, ShutdownCallback, nullptr);
}

// Only sets the hook; the callbacks are registered when the hook is called.
void IOBridge_FillHooks() { Common_Hooks.io_bridge.register_callbacks = IOBridge_register_callbacks; }
