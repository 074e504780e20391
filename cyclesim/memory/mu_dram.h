// Between a reorder queue and the DRAM: the queues' order, the sequencer
// that picks the next request, the command issue on the channel, the row
// policy and the bank, rank and refresh timing.
#pragma once

#include <cstdint>

#include "cyclesim/memory/mu_model.h"

// The reorder queues stay sorted by descending `pri` from the head.
void MemQ_insert(MemQ* q, MuTrans* t);
void MemQ_insert_write(MemQ* q, MuTrans* t);
void MemQ_remove(MemQ* q, MuTrans* t);
void MemQ_reposition(MemQ* q, MuTrans* t);
void MemQ_reposition_write(MemQ* q, MuTrans* t);
MuTrans* MemQ_find_row(const MemQ* q, const DramBank* bank, uint64_t row);
void MemQ_move_before(MemQ* q, MuTrans* t, MuTrans* u);

// The sequencer job of a queue set (argument: the first port of the set
// that owns it), and its wake-up no later than `time`.
void MU_sequencer_job(void* port);
void MU_sequencer_wake(MemQSet* set, uint64_t time);
MuTrans* MU_select(MuModel* mu, MemQSet* set, uint64_t now, MemQ** from);
MuTrans* MU_select_from_queue(MuModel* mu, MemQSet* set, MemQ* q, uint64_t now);
void MU_boost(MuModel* mu, MemQSet* set, MuConflict* record);
void MU_cmd_out(MuModel* mu, MemQSet* set, MuTrans* t);
int MU_set_row_action(MuModel* mu, MemQSet* set, MuTrans* t);
bool DRAM_bank_ready(const MuModel* mu, MuTrans* t, uint64_t time);
bool DRAM_read_return_ok(const MuModel* mu, const MemChannel* channel, uint64_t arrival);
uint64_t DRAM_access(const MuConfig* c, MemRank* rank, DramBank* bank, uint32_t len, uint64_t row, int k, int keep,
                     uint64_t start);
void DRAM_refresh(const MuConfig* c, MemRank* rank, uint64_t now);
int MU_fill_frame(MuModel* mu, MemChannel* channel, uint64_t time, int64_t bits);
void MU_write_release(MuModel* mu, MuTrans* w, uint64_t time);
void MU_dram_done_push(MuTrans* t);
void MU_inject_done(MuModel* mu, MuTrans* t, uint64_t start, uint64_t finish);

// The wire delay from the controller to array `array` of a channel.
uint64_t MU_chip2dram(const MuConfig* c, uint32_t array);
// A conflict record is live while its older request is neither released
// nor issued.
inline bool MuConflict_Live(const MuConflict* k) { return k->older->sc == k->sc && k->older->issued == 0; }
