// The I/O controller's side of the bus: its combined-response, data and
// send-done functions thaw the job that sent the transaction.
#include "cyclesim/bus/bus_ioc.h"

#include <algorithm>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

#define IOC_TRACE(...)                                                                  \
  do {                                                                                  \
    if (DebugFlag_IsOn(DEBUG_IOC)) DEBUG_MESSAGE("IOC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

#define IOC_ASSERT(cond) \
  if (!(cond)) INTERNAL_ERROR(__FILE__, __LINE__, "Assert : %s at line %d, file %s", #cond, __LINE__, __FILE__)

// The test is a range over the command numbering, so it holds only while every command from
// BUS_CMD_WR_KILL to BUS_CMD_AMO_OP is one whose data leave the controller.
bool IsWrite(uint32_t cmd) { return cmd >= BUS_CMD_WR_KILL && cmd <= BUS_CMD_AMO_OP; }

// Null stands for no model table, a bus number past the end, or a slot that has no model; callers
// test this one result.
BusModel* ModelOf(uint32_t bus) {
  const BusGlobals& g = Bus_Globals;
  return g.models && bus < g.buses ? g.models[bus] : nullptr;
}

// Agent ids are indexes that start again at 0 on each bus, so the source id alone could match an
// agent of another bus; the bus id has to agree too.
bool Own(const vorn_io_controller* ioc, const BusTrans* t) {
  return t->bus && t->bus->id == ioc->bus_id && t->src == ioc->bus_agent;
}

// Serves the traces only; 0 also stands for a transaction with no data or fewer than 4 bytes.
uint32_t FirstWord(const BusTrans* t) { return t->data && t->length >= 4 ? guest::ld32(t->data) : 0; }

// Takes back the one count that ioc_start_bus_trans puts on the requesting job, so each send must
// reach this exactly once: on a retry, on a read's data, or on a write's send-done.
void Thaw(BusTrans* t) {
  if (t->requester) job_counter_decrement(t->requester);
}

// Every combined response passes every snooping agent: the controller acts
// on its own only.
void Cresp(void* owner, BusTrans* t) {
  auto* ioc = static_cast<vorn_io_controller*>(owner);
  if (!Own(ioc, t)) return;
  IOC_TRACE("CRESP received for %s, srcid is %d, winner is %d, PA=0x%016llX, length=%d", Bus_cmd_name(t->cmd), t->src,
            t->parts[t->bus->id].winner, static_cast<ull>(t->pa), t->length);
  // A retried transaction gets no data phase here, so the job is woken at once; it then finds the
  // retry mark and sends again.
  if (t->retry) {
    Thaw(t);
    return;
  }
  // A write still has to move its data: the transaction goes to this agent's data-request port and
  // the job sleeps until SendDone. A read does nothing here, as DataReceived wakes its job.
  if (IsWrite(t->cmd)) {
    BusAgent& agent = t->bus->agents[ioc->bus_agent];
    port_send_value(agent.data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
  }
}

void DataReceived(void* owner, BusTrans* t) {
  auto* ioc = static_cast<vorn_io_controller*>(owner);
  IOC_ASSERT(Own(ioc, t));
  IOC_ASSERT(t->cmd <= BUS_CMD_RWNITC);
  IOC_TRACE("Data received for %s from %d, PA=0x%016llX, length=%d, data=0x%08X ...", Bus_cmd_name(t->cmd),
            t->data_src, static_cast<ull>(t->pa), t->length, FirstWord(t));
  Thaw(t);
}

void SendDone(void* owner, BusTrans* t) {
  auto* ioc = static_cast<vorn_io_controller*>(owner);
  IOC_ASSERT(Own(ioc, t));
  IOC_ASSERT(IsWrite(t->cmd));
  IOC_TRACE("Send done for %s to %d, PA=0x%016llX, length=%d, data=0x%08X ...", Bus_cmd_name(t->cmd), t->data_dst,
            static_cast<ull>(t->pa), t->length, FirstWord(t));
  Thaw(t);
}

}  // namespace

int Bus_ioc_register(vorn_io_controller* ioc, uint32_t bus) {
  BusModel* model = ioc ? ModelOf(bus) : nullptr;
  // A bus configured without a free I/O slot leaves the controller off it.
  if (!model || model->reg_ious >= model->config->ious) return 0;
  tsim_port** cmd_port = nullptr;
  // The null snoop function becomes one that does nothing. The I/O agent still counts as snooping,
  // because it has a combined-response function.
  ioc->bus_agent = Bus_register_ious(model, ioc, "IOC", 1, nullptr, 0, Cresp, 0, DataReceived, 0, SendDone, &cmd_port);
  ioc->bus_id = bus;
  // This is the address of the agent's port slot, not the port itself, so it is dereferenced at
  // each send.
  ioc->bus_cmd_port = cmd_port;
  ioc->on_bus = 1;
  return 1;
}

int ioc_start_bus_trans(vorn_io_controller* ioc, BusTrans* t) {
  GenericMachine* machine = ioc->chip ? ioc->chip->machine : nullptr;
  if (!machine || !machine->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 1;
  }
  tsim_job* job = tsim_current_job();
  // The callbacks find the job to wake through this field, so it is set before the transaction
  // leaves.
  t->requester = job;
  IOC_TRACE("Issue btrans cmd %s, PA=0x%016llX, length=%d", Bus_cmd_name(t->cmd), static_cast<ull>(t->pa),
            t->length);
  Bus_trans_send(ioc->bus_cmd_port ? *ioc->bus_cmd_port : nullptr, t);
  // The counter should be 0 before the freeze, so that the single thaw of this send is what
  // releases the job.
  if (job_counter_value(job) != 0) WARNING(2, "ioc_start_bus_trans: job_get != 0");
  job_set_frozen(job, 1);
  job_wait_thawed(job);
  // The retry mark is read after the wake-up, once the combined response has decided it.
  return t->retry ? 0 : 1;
}

int Bus_ioc_transfer(vorn_io_controller* ioc, int write, uint64_t pa, uint8_t* data, uint32_t length) {
  BusModel* bus = ioc && ioc->on_bus ? ModelOf(ioc->bus_id) : nullptr;
  // The wait needs a job: outside the scheduler the access goes to memory
  // directly.
  if (!bus || !tsim_current_job() || !ioc->bus_cmd_port || !*ioc->bus_cmd_port) return 0;
  // The block size is a power of two: a log2 of 7 gives 128 bytes. One call carries at most one
  // block, so a length of 200 moves 128 bytes.
  const uint32_t block = 1u << (bus->config ? bus->config->log2_block_size : 7);
  const uint16_t size = static_cast<uint16_t>(std::min(length, block));
  BusTrans* t = Bus_trans_new(bus, write ? BUS_CMD_WR_FLUSH : BUS_CMD_RWNITC, pa, size, 0,
                              static_cast<uint16_t>(ioc->bus_agent), 0, tsim_current_job(), ioc);
  if (write) std::memcpy(t->data, data, size);
  // The same transaction is sent until it is accepted, with no limit on the number of tries.
  while (!ioc_start_bus_trans(ioc, t)) {
  }
  // The bytes are taken out before the release, since the buffer is reached through the
  // transaction.
  if (!write) std::memcpy(data, t->data, size);
  Bus_trans_release(t);
  return 1;
}
