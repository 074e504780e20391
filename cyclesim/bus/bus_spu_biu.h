// Each SPE's bus interface unit as a core agent of its MCM's bus: its
// registration, the transactions that carry its MFC's DMA chunks (enqueue,
// issue through the unit's issue later, command and data sends, retries
// with back-off, the finish of an element), and its four bus functions,
// which also serve other agents' reads and writes of the SPE's local store
// and registers.
#pragma once

#include <cstdint>

struct BusTrans;
struct MFC_DMAQEntry;
struct SPUBiu;

// Transaction flag bits of the unit: its combined response and its data
// have been seen.
constexpr uint32_t SBI_TRANS_CRESP_SEEN = 0x1000;
constexpr uint32_t SBI_TRANS_DATA_SEEN = 0x2000;

// Registers the unit as "SPU_BIU-<n>" on bus `bus`: 1 with the agent id,
// the model and the command-port slot kept in the unit, 0 when the bus has
// no model or no free core slot.
int Bus_sbi_register(SPUBiu* unit, uint32_t bus);
// One DMA chunk as a READ, WR_KILL or WR_FLUSH transaction of the unit's
// outstanding queue; 0 when the unit cannot take it.
int Bus_sbi_enqueue(SPUBiu* unit, MFC_DMAQEntry* entry, uint64_t ra, uint32_t length, uint32_t lsa, int get);

// The unit's bus functions.
// The atomic cache's transactions: the command through the unit's enqueue
// wait onto the bus, and the data onto the unit's data road.
void SPU_BIU_send_command(SPUBiu* unit, BusTrans* trans);
void SPU_BIU_send_response(SPUBiu* unit, BusTrans* trans);
void SPU_BIU_snoop(void* owner, BusTrans* trans);
void SPU_BIU_process_cresp(void* owner, BusTrans* trans);
void SPU_BIU_process_recv_notice(void* owner, BusTrans* trans);
void SPU_BIU_process_done_notice(void* owner, BusTrans* trans);
