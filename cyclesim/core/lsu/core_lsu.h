// The load/store unit's own steps, shared by its source files and reached
// by its tests: address resolution, the reject check, splitting, the
// forwarding decision, the cache access, faults and ERAT misses, store data,
// and the flush requests it makes.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_units.h"

struct CycleThreadState;

// Flush reasons the unit asks for.
enum : int {
  LSU_FLUSH_ORDER = 6, LSU_FLUSH_LHL = 7, LSU_FLUSH_LHS = 8, LSU_FLUSH_SHL = 9, LSU_FLUSH_SRZ = 10,
  LSU_FLUSH_ALIGN = 11, LSU_FLUSH_RETRY = 12, LSU_FLUSH_XFAULT = 14, LSU_FLUSH_XMISS = 15, LSU_FLUSH_WAW = 17,
};
// Reject (reissue) reasons.
enum : int {
  LSU_REJECT_LHS = 0, LSU_REJECT_XMISS = 2, LSU_REJECT_ORDER = 3, LSU_REJECT_ATOMIC = 4, LSU_REJECT_BUSY = 10,
  LSU_REJECT_FRWRD = 12, LSU_REJECT_FLUSH = 13, LSU_REJECT_SETP = 15,
};

int MMU_LRQ_addr_resolved(MMU* mmu, CoreIOP* iop);
int MMU_SRQ_addr_resolved(MMU* mmu, CoreIOP* iop);
int MMU_LRQ_reject_check(MMU* mmu, MemOP* record);
int MMU_make_nonspeculative(MMU* mmu, MemOP* record);
int MMU_split(MMU* mmu, MemOP* record, uint32_t alignment);
int MMU_forward_check(MMU* mmu, CycleThreadState* thread, MemOP* store, MemOP* load);
int MMU_L1_access(MMU* mmu, MemOP* record);
void MMU_addr_fault(MMU* mmu, CoreIOP* iop, MemOP* record);
int MMU_erat_miss(MMU* mmu, CoreIOP* iop, MemOP* record);
int MMU_send_out_l1miss(MMU* mmu, MemOP* record, uint8_t* data, CycleCoreConfig* config);
int MMU_send_out_store(MemOP* record, uint8_t* data, CycleCoreConfig* config);
int MMU_send_out_special_iop(ThreadState* caches, MemOP* record, CycleCoreConfig* config);
void MMU_LRQ_add_store_forwarding(MMU* mmu, MemOP* load);
void MMU_flush_after(CoreIOP* iop, int reason, uint64_t extra);
void MMU_flush_next_instruction(MMU* mmu, CoreIOP* iop, int reason);

// Shared pieces of the unit's files.
namespace lsu {
uint64_t Now(const MMU* mmu);
uint64_t Cycle(const CycleCoreConfig* config);
inline uint32_t Gen(const MemOP* r) { return static_cast<uint32_t>(r->flags >> 32); }
inline void Bump(MemOP* r) { r->flags += 1ull << 32; }
inline uint64_t Seq(const MemOP* r) { return r->iop ? r->iop->sequence : 0; }
inline bool Older(const MemOP* a, const MemOP* b) { return Seq(a) < Seq(b); }
inline bool SameThread(const MemOP* a, const MemOP* b) { return a->thread_index == b->thread_index; }
inline bool IsStoreKind(uint16_t kind) { return kind == MEMOP_KIND_STORE || kind == MEMOP_KIND_DCBZ; }
bool Overlap(const MMU* mmu, const MemOP* a, const MemOP* b);
// The IOP's group is the oldest group of its thread in the completion table.
bool HeadGroup(const CoreIOP* iop);
void ReleaseSlot(MMU* mmu, MemOP* record);
void FinishLoad(MMU* mmu, MemOP* record);
void FinishStore(MMU* mmu, MemOP* record);
void WriteBackLoad(MMU* mmu, MemOP* record);
void ForwardNow(MMU* mmu, MemOP* store, MemOP* load);
void CaptureStoreData(MMU* mmu, MemOP* record);
// A split record's IOP access back to the first piece.
void MoveFirst(MemOP* record);
// The load-return step with extra ticks before the data count as arrived.
void DataReady(CycleThreadState* thread, MemOP* record, int flag, uint64_t extra);
// Takes a record out of whichever queue holds it and frees it.
void Release(MMU* mmu, MemOP* record, bool note_address);
}  // namespace lsu
