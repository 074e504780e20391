// The data network of a bus: after its combined response a transaction's
// data go from the agent that holds them to the other side, arbitrated at
// the destination's input, routed over a sub-bus by the bus type and the
// ring positions, delivered to the destination's data port, and the sender
// told.
#pragma once

#include <cstdint>

struct BusModel;
struct BusAgent;
struct BusInport;
struct BusTrans;

// The data-request port's job of a sending agent.
void Bus_data_request(BusAgent* sender, BusTrans* trans);
// The arbiter job of one input record.
void Bus_data_inport(BusInport* input);
BusTrans* Bus_arbitrate_dest(BusModel* bus, BusInport* input);
// Ring hops from the sender to the destination (1 where the type has none).
uint32_t Bus_distance(const BusModel* bus, const BusAgent* sender, const BusAgent* dest);
// The time the data are usable at the destination.
uint64_t Bus_data_route(BusModel* bus, BusAgent* sender, BusAgent* dest, BusInport* input, BusTrans* trans);
// The earliest start of sub-bus k on the walk from position `from` to `to`,
// and its reservation (the end of the walk's last hop).
uint64_t Bus_sub_earliest(const BusModel* bus, uint32_t k, uint32_t from, uint32_t to, int direction, bool wrap);
uint64_t Bus_sub_reserve(BusModel* bus, uint32_t k, uint32_t from, uint32_t to, int direction, bool wrap,
                         uint64_t start, uint64_t duration);
