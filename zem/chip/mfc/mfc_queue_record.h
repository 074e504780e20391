// The records of the MFC's command queues: the generic queue with its pool
// of entries, the DMA queue entry and the command parameter block. Plain
// data; zem/chip/mfc/mfc_dmaq.h has the operations on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/trans_id/trans_id.h"

struct MFC_DMAQueue;
struct MemoryClient;
struct SPUComplexData;
struct tsim_job;

// Every pool entry begins with this header.
struct MFC_QEntry {
  MFC_DMAQueue* owner;
  int32_t index;  // position in the pool
  int32_t free;   // 1 while on the free list
  MFC_QEntry* next;
  MFC_QEntry* prev;
};

struct MFC_DMAQueue {
  const char* name;
  int32_t capacity;
  int32_t count;
  uint8_t* entries;  // capacity entries of entry_size bytes (tracking tag "char")
  size_t entry_size;
  MFC_QEntry* head;
  MFC_QEntry* tail;
  MFC_QEntry* free_list;
  uint64_t push_interval;
  uint64_t full_time;
  uint64_t last_push;
  uint64_t full_since;
};

// One DMA command of the proxy or SPU queue.
struct MFC_DMAQEntry {
  MFC_QEntry header;
  int32_t entry_id;  // pool index; bit 31 set on the SPU queue
  SPUComplexData* mfc;
  uint32_t lsa;
  uint32_t ls_offset;
  uint32_t list_addr;
  uint64_t ea;
  uint16_t bytes_done;
  uint16_t size;
  uint64_t page_ra;
  uint16_t tag;
  uint16_t opcode;
  uint8_t rclass_id;
  uint8_t tclass_id;
  uint16_t list_count;
  uint16_t list_index;
  uint32_t EA_valid;
  uint32_t PA_valid;
  uint32_t SMM_translation;
  uint32_t xlate_miss;
  uint32_t ea_compare;  // the translated page asks for address compares
  uint32_t list_entry_fetch;
  uint32_t stall;
  uint32_t stall_wait;
  uint32_t writeback_pending;
  uint32_t error;
  uint32_t started;
  uint32_t done;
  uint32_t finished;
  int32_t sbi_inflight;
  uint64_t issue_time;
  uint32_t sync_mark;
  int32_t save_position;
  uint32_t save_active;
  TRID trid;  // the command's transaction identifier
};

// The arguments of one command as the registers or channels collect them.
struct MFC_CmdParams {
  uint32_t lsa;
  uint64_t ea;
  uint16_t size;
  uint16_t tag;
  uint32_t command;  // transfer class, replacement class, opcode
  uint32_t reserved;
  int32_t spu;       // the SPE the arguments were written for; -1 when cleared
  int32_t seq;       // progress of the argument sequence; -1 when cleared
};

// The MFC's queue state.
struct MFC_QueueState {
  uint32_t queue_suspended;  // bit value 1 translation fault, 2 error, 4 command
  MFC_DMAQueue spu_queue;
  uint32_t spu_tag_count[32];
  MFC_DMAQueue proxy_queue;
  uint32_t proxy_tag_count[32];
  uint32_t dmaq_state;  // 0 empty, 1 running, 2 suspended
  uint32_t dmaq_turn;
  int32_t inflight;
  MFC_CmdParams proxy_params;
  MFC_CmdParams spu_params;
  uint32_t error_entry;    // entry_id behind the recorded class-0 interrupt
  uint32_t error_pending;  // 1 while error_entry holds one
  uint32_t proxy_query_type;
  uint32_t proxy_query_mask;
  uint32_t tag_mask;             // the SPU's tag mask (MFC_WrTagMask)
  uint32_t tag_update_request;   // last MFC_WrTagUpdate value
  uint32_t tag_update_pending;   // 1 while an "any" or "all" request waits
  uint32_t ms_sync_pending;      // 1 while a multisource sync request waits
  uint32_t table_walk;           // 1 while an entry's translation searches the page table
  tsim_job* job;  // "<MFC> Advance DMA"
  // The MFC's own memory client: its transfers go through it, and it holds
  // the lock-line reservation.
  MemoryClient* client;
};
