// The segment lookaside buffer of a hardware thread: a software-loaded table
// mapping the 256 MB segment of an EA (its ESID) to a VSID with the
// segment's keys, no-execute bit, large-page flag and class; and the segment
// instructions that fill, read and invalidate it. Translation searches it on
// every ERAT miss; a miss is a segment fault. The entries' two words are
// also the registers SLBE<n> and SLBV<n>.
#pragma once

#include <cstdint>

#include "common/processor/core/registers/registers.h"

struct ThreadState;
struct IOPDesc;
struct ConfigObject;

struct SLB_Entry {
  ThreadState* thread;  // owner
  Reg64 esid_word;      // as slbmfee returns it: ESID | 0x8000000 when valid (register SLBE<n>)
  Reg64 vsid_word;      // as slbmfev returns it (register SLBV<n>)
  uint64_t esid;        // the EA with its low 28 bits cleared
  uint8_t valid;
  uint64_t vsid_field;  // VSID << 12: source AND 0x0001FFFFFFFFF000
  uint8_t Ks, Kp, N, L, C, LP;
};

// Source formats.
constexpr uint64_t SLB_ESID_MASK = ~0xFFFFFFFull;
constexpr uint64_t SLB_E_VALID = 0x8000000;
constexpr uint64_t SLB_VSID_MASK = 0x0001FFFFFFFFF000ull;
constexpr uint64_t SLB_V_KS = 0x800;
constexpr uint64_t SLB_V_KP = 0x400;
constexpr uint64_t SLB_V_N = 0x200;
constexpr uint64_t SLB_V_L = 0x100;
constexpr uint64_t SLB_V_C = 0x80;
constexpr uint64_t SLB_V_LP = 0x10;

// Reads "processor/number_of_SLB_Entries" and makes the thread's array.
SLB_Entry* SLB_Init(ThreadState* thread, ConfigObject* config);
void SLB_Reset(ThreadState* thread);
void SLB_Free(ThreadState* thread);

// The write routines of the SLBE<n> and SLBV<n> registers: entry `index` of
// the thread takes the value; the value is also stored in *result when one
// is given.
void SetSLB_E(ThreadState* thread, int index, const uint64_t* value, uint64_t* result);
void SetSLB_V(ThreadState* thread, int index, const uint64_t* value, uint64_t* result);
// The register model's set functions of SLBE<n> and SLBV<n> (the slot is
// the entry's word).
void SLB_Register_Set_E(Register_File_Entry* entry, uint64_t value);
void SLB_Register_Set_V(Register_File_Entry* entry, uint64_t value);
// Rebuilds the two words from the decoded fields.
void SLB_Build_Words(SLB_Entry* entry);

void micro_slbmte(ThreadState* thread, uint64_t rs, uint64_t rb);
uint64_t micro_slbmfee(ThreadState* thread, uint64_t rb, SLB_Entry** entry);
uint64_t micro_slbmfev(ThreadState* thread, uint64_t rb, SLB_Entry** entry);
void micro_slbie(ThreadState* thread, uint64_t rb);
void micro_slbia(ThreadState* thread);

int semantic_slbmte(IOPDesc* record);
int semantic_slbmfee(IOPDesc* record);
int semantic_slbmfev(IOPDesc* record);
int semantic_slbie(IOPDesc* record);
int semantic_slbia(IOPDesc* record);
