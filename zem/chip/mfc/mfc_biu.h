// The SPU bus interface unit: each SPE's agent on the coherent bus of the
// cache-level and cycle-level modes. Its record with the outstanding-command
// queue, the address windows it answers for, the slave queues that bound
// incoming accesses, the bus command a DMA element is issued as and the
// back-off of a retried transaction.
#pragma once

#include <cstdint>

#include "zem/chip/mfc/mfc_queue_record.h"

struct ConfigObject;
struct SPUComplexData;
struct tsim_gate;
struct tsim_later;
struct tsim_port;

// Bus command codes (the bus's numbering) and snoop answers.
enum SbiBusCode : uint32_t {
  SBI_BUS_READ = 0,
  SBI_BUS_RWNITC = 6,
  SBI_BUS_WR_KILL = 9,
  SBI_BUS_WR_CLEAN = 10,
  SBI_BUS_CASTOUT = 11,
  SBI_BUS_WR_FLUSH = 12,
  SBI_BUS_NMP_OP = 13,
  SBI_BUS_AMO_OP = 14,
};
enum SbiAnswer : uint32_t { SBI_ACK = 1, SBI_RESRETRY = 7 };

// Slave queues: local store, memory-mapped registers, other commands.
enum SbiSlaveQueue : int { SBI_SLAVE_LS, SBI_SLAVE_MMIO, SBI_SLAVE_OTHER, SBI_SLAVE_QUEUES };

// One outstanding bus transfer of a DMA element.
struct SPUBiuOutstanding {
  MFC_QEntry header;
  struct SPUBiu* unit;
  void* transaction;      // the bus transaction
  MFC_DMAQEntry* entry;   // the DMA command it serves
  uint32_t lsa;
  uint32_t offset;        // of the data within the transaction
  uint32_t length;
  uint32_t retries;
  uint32_t holds_order;   // 1 while the transaction holds the ordering gate
};

// Tracking tag "SPUBiu", one per SPE.
struct SPUBiu {
  char name[24];  // "SPU_BIU-%d"
  SPUComplexData* mfc;
  uint64_t spe_first, spe_last;      // the SPE's 512 KB block
  uint64_t priv1_first, priv1_last;  // its 8 KB PRIV1 area
  MFC_DMAQueue outstanding;          // "SPU BIU"
  int32_t slave_count[SBI_SLAVE_QUEUES];
  int32_t slave_capacity[SBI_SLAVE_QUEUES];
  uint32_t random_state;
  uint16_t agent_id;
  // On the bus: its model, the agent's command-port slot and the number of
  // its MCM's bus.
  int on_bus;
  void* bus;
  tsim_port** cmd_port;
  uint32_t bus_number;
  tsim_later* issue_later;  // "%s ISSUE"
  tsim_gate* order_gate;    // one ordered write in flight
  tsim_gate* ls_read_gate;  // two local-store reads served at once
};

// Local-store request kinds posted to the SPU's pipeline model.
enum SbiLsRequest : int { SBI_LS_READ_BEGIN, SBI_LS_WRITE_BEGIN, SBI_LS_READ_END, SBI_LS_WRITE_END };

// The outstanding queue's size, "mfc/sbi_outstanding_command_queue_entries",
// read at the MFC's set-up.
uint32_t SPU_BIU_QueueEntries(SPUComplexData* mfc, ConfigObject* config);
SPUBiu* SPU_BIU_new(SPUComplexData* mfc, uint32_t queue_entries);
void SPU_BIU_delete(SPUBiu* unit);

// Read-type commands carry data to the requester; 9 to 14 are write-type.
bool SPU_BIU_IsWrite(uint32_t code);
// The command a DMA element goes out as: READ for a GET, WR_KILL for a PUT
// of one coherence block, WR_FLUSH for any other PUT.
uint32_t SPU_BIU_CommandCode(bool get, uint64_t size, uint64_t block_size);
bool SPU_BIU_OwnsAddress(const SPUBiu* unit, uint64_t address);
int SPU_BIU_SlaveQueue(const SPUBiu* unit, uint32_t code, uint64_t address);
// The unit's snoop answer for a transaction of its own windows: RESRETRY
// when the slave queue is full, else ACK with the slot taken.
uint32_t SPU_BIU_SnoopAnswer(SPUBiu* unit, uint32_t code, uint64_t address);
// Gives back a slave-queue slot; an underflow is an internal error.
void SPU_BIU_SlaveDone(SPUBiu* unit, int queue);
// The wait in ticks before a retried transaction is issued again: none in
// modes 9 and below, else a draw from a range that doubles with the retries.
uint64_t SPU_BIU_Backoff(SPUBiu* unit, uint32_t retries, int mode);

// Hands one DMA chunk to the unit in the modes above 6: 1 when the unit
// carries it as a bus transaction and finishes the element later, 0 when
// the MFC moves it itself (a lower mode, or the unit is on no bus).
int SPU_BIU_enqueue(SPUBiu* unit, MFC_DMAQEntry* entry, uint64_t ra, uint32_t length, uint32_t lsa, bool get);
// Takes a finished outstanding entry out of the queue, with the queue's
// occupancy in the MFC's statistics.
void SPU_BIU_dequeue(SPUBiu* unit, SPUBiuOutstanding* outstanding);
// The queue's push interval and full time, in MFC cycles, into the MFC's
// biuq_not_empty and biuq_full counters.
void SPU_BIU_QueueStats(SPUBiu* unit);
// The unit's local-store side: `length` bytes at `lsa`, each byte address
// wrapped by the SPU's limit mask.
void SPU_BIU_ReadLS(const SPUBiu* unit, uint32_t lsa, uint8_t* out, uint32_t length);
void SPU_BIU_WriteLS(SPUBiu* unit, uint32_t lsa, const uint8_t* in, uint32_t length);
// A local-store access of the unit for the SPU pipeline's contention model.
void SPU_BIU_PostLsRequest(SPUBiu* unit, SbiLsRequest request);
// One MFC cycle in ticks, and a delay setting of the chip (ZEM_DELAY_SBI_*)
// in ticks.
uint64_t SPU_BIU_CycleTicks(const SPUBiu* unit);
uint64_t SPU_BIU_DelayTicks(const SPUBiu* unit, int setting);
int SPU_BIU_MachineMode(const SPUBiu* unit);
