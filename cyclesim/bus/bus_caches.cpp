// The caches' side of the bus: the registration of a bus-bottom cache as a
// core agent and the transaction calls of the caches' bus table.
#include "cyclesim/bus/bus_caches.h"

#include "common/caches/cache_bus_hooks.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_store.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"

namespace {

BusModel* ModelOf(uint32_t bus) {
  const BusGlobals& g = Bus_Globals;
  return g.models && bus < g.buses ? g.models[bus] : nullptr;
}

BusTrans* TransNew(CacheImp_s* cache, uint16_t command, uint64_t address, uint16_t length, tsim_job* requester) {
  auto* bus = static_cast<BusModel*>(cache->bus);
  if (!bus || !bus->pool) return nullptr;
  return Bus_trans_new(bus, command, address, length, BUS_ATTR_GLOBAL, static_cast<uint16_t>(cache->bus_agent), 0,
                       requester, nullptr);
}

void SendCommand(CacheImp_s* cache, BusTrans* t) {
  Bus_trans_send(cache->bus_cmd_port ? *cache->bus_cmd_port : nullptr, t);
}

void SendData(CacheImp_s* cache, BusTrans* t) {
  auto* bus = static_cast<BusModel*>(cache->bus);
  if (!bus || cache->bus_agent >= bus->n_agents) return;
  BusAgent& agent = bus->agents[cache->bus_agent];
  if (agent.data_req_port) port_send_value(agent.data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
}

uint32_t Outstanding(const void* bus) { return Bus_outstanding_count(static_cast<const BusModel*>(bus)); }

uint64_t SnoopTicks(const void* bus) {
  const auto* b = static_cast<const BusModel*>(bus);
  return b && b->config ? b->config->latency[BUS_SNOOP] : 0;
}

}  // namespace

int Bus_cache_register(CacheImp_s* cache, uint32_t bus) {
  BusModel* model = cache && cache->store ? ModelOf(bus) : nullptr;
  // A bus without a free core slot, or whose transactions carry a block of
  // another size than the cache's line, leaves the cache off it: its
  // bottoms then move the lines directly.
  if (!model || !model->agents || !model->config || !model->pool || model->reg_cores >= model->config->cores)
    return 0;
  if (cache->line_size != (1u << model->config->log2_block_size)) return 0;
  tsim_port** cmd_port = nullptr;
  const uint16_t id = Bus_register_core(model, cache, cache->store->name, 1, CO_snoop_port_func, 0, CO_process_cresp,
                                        0, CO_data_port_func, 0, CO_bus_trans_done, &cmd_port);
  cache->bus = model;
  cache->bus_agent = id;
  cache->bus_id = model->id;
  cache->bus_cmd_port = cmd_port;
  cache->bus_agent_record = &model->agents[id];
  cache->snoop_slots = model->config->max_coh_agents_per_ag;
  return 1;
}

void Bus_caches_fill_hooks() {
  Cache_Bus_Hooks.register_cache = Bus_cache_register;
  Cache_Bus_Hooks.trans_new = TransNew;
  Cache_Bus_Hooks.send_command = SendCommand;
  Cache_Bus_Hooks.send_data = SendData;
  Cache_Bus_Hooks.release = Bus_trans_release;
  Cache_Bus_Hooks.outstanding = Outstanding;
  Cache_Bus_Hooks.snoop_ticks = SnoopTicks;
}
