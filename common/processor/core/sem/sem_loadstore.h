// The shared roads of the load and store semantic routines (the routines
// themselves are declared in semantics.h): address generation, the load and
// store bodies, the floating-point storage helpers that the floating-point
// semantics call, load-reserve and store-conditional, the cache-block
// operations, load/store multiple and string, and the cracked steps the
// cycle-level core runs directly.
//
// Contract (semantic routines and the *_Execute bodies): 1 when the
// instruction completed and the program counter was advanced; 0 when an
// interrupt was scheduled or the work was handed to the cycle-level core.
#pragma once

#include <cstdint>

struct IOPDesc;
struct MemAccess;
struct ThreadState;
struct MemoryClient;

// Address generators: the data access's EA, origin EA and length
// (`data_size`) are set; 2.
int d_agen_fx(IOPDesc* record);
int x_agen_fx(IOPDesc* record);
int ds_agen_fx(IOPDesc* record);
int d_agen_fp(IOPDesc* record);
int x_agen_fp(IOPDesc* record);

// Load road.
int Load_Execute(IOPDesc* record, int advance);
// 1 read (*value holds it), 0 interrupt or deferred.
int Load_Memory_Value_Part2(IOPDesc* record, uint64_t* value);
// Reverses and sign-extends by the record's flags, writes RT and accounts
// the load.
void Load_Value_Writeback(IOPDesc* record, uint64_t value);

// Store road.
int Store_Execute(IOPDesc* record, uint64_t value, int ra, int advance);
// 0 stored; 1 interrupt, fault or deferred; 2 store conditional failed.
int Store_Memory_Value(IOPDesc* record, uint64_t value, int ignored, int reverse);
enum : int {
  STORE_DONE = 0,
  STORE_NOT_DONE = 1,
  STORE_CONDITIONAL_FAILED = 2,
};

// HID4 read by the load/store roads (trace and read triggers).
uint64_t HID4_Read(IOPDesc* record);
// HID4's forced-alignment bit (value 2^52).
constexpr uint64_t HID4_FORCE_ALIGNMENT = 1ull << 52;

// The instruction names the alignment rule tables match, one after the
// other in table order (rules that match any instruction add none); none
// past the last.
const char* LS_Alignment_Rule_Name(uint32_t n);

// Floating-point storage helpers (floating-point semantics).
int FP_Load_Memory_Value(IOPDesc* record, int fpr, int ra);
// The translation status or the write status.
int FP_Store_Memory_Value(IOPDesc* record, uint64_t value);
// 1 no rule applies, 0 an alignment interrupt was scheduled.
int FP_Load_Alignment_Check(IOPDesc* record, MemAccess* access);
int FP_Load_Crossing_Check(IOPDesc* record, MemAccess* access);
// The plain road of the floating-point loads and stores, their storage
// part, for a record whose FP steps nothing watches: the access of `length`
// bytes (4 or 8) of the D form (XForm false) or the X form, made when the
// full road would only move the bytes of a RAM page; true with the access
// fields left as the full road leaves them and the bytes counted (a load's
// value in *value), false with nothing done when the full road must run.
template <bool XForm, int Length>
bool FP_Plain_Load(IOPDesc* record, uint64_t* value);
template <bool XForm, int Length>
bool FP_Plain_Store(IOPDesc* record, uint64_t value);

// ---------------------------------------------------------------------------
// Load-reserve, store-conditional and cache-block instructions.

int Larx_Execute(IOPDesc* record, int rt);
// 1 completed whether the store succeeded or not; 0 interrupt.
int Stcx_Execute(IOPDesc* record, int rs);
void Store_Conditional_Complete(IOPDesc* record, int failed);

// Cache operation codes (the pending operation of the cycle-level core's
// record; the loads and stores use 1 and 2).
enum Cache_Op : int {
  CACHE_OP_INVALID = 0,
  CACHE_OP_LOAD = 1,
  CACHE_OP_STORE = 2,
  CACHE_OP_DCBT = 3,
  CACHE_OP_DCBTP = 4,
  CACHE_OP_DCBTST = 5,
  CACHE_OP_DCBST = 6,
  CACHE_OP_DCBF = 7,
  CACHE_OP_DCBI = 8,
  CACHE_OP_DCBZ = 9,
  CACHE_OP_UC_LD = 10,
  CACHE_OP_UC_STR = 11,
  CACHE_OP_NMP = 12,
  CACHE_OP_AMO = 13,
  CACHE_OP_ICBI = 14,
  CACHE_OP_TLBIE = 15,
  CACHE_OP_TLBIA = 16,
  CACHE_OP_SYNC = 17,
  CACHE_OP_PTESYN = 18,
  CACHE_OP_LWSYNC = 19,
  CACHE_OP_EIEIO = 20,
};
struct Cache_Op_Name {
  int32_t value;
  const char* name;  // none ends the table
};
// {value, name} rows in their stored order (0 to 11, 14 to 20, then 12 and 13).
extern const Cache_Op_Name Cache_Op_Names[];
// The name of the first row with the value, else "Name for %d not found".
const char* Cache_Op_Name_Of(int32_t value);

typedef int (*Cache_Block_Fn)(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_Block_Op(IOPDesc* record, int code, int kind, Cache_Block_Fn routine);

// Event tags of the cache-block instructions.
enum : int {
  EMIT_TAG_DATA_PREFIX = 97,
  EMIT_TAG_DATA_CACHE_FLUSH = 120,
  EMIT_TAG_INST_CACHE_FLUSH = 121,
  EMIT_TAG_CACHE_ADDRESSED = 122,
};

// ---------------------------------------------------------------------------
// Load and store multiple and string.

int Load_Multiple(IOPDesc* record, int rt);
int Store_Multiple(IOPDesc* record, int rs);
// 1 done (the caller advances the program counter), 0 interrupt.
int Load_String(IOPDesc* record, int rt, int count, int ra, int rb);
int Store_String(IOPDesc* record, int rs, int count, int ra, int rb, int bytes_per_register);
// The byte count a string load may load under LSWX_SHORTENED.
int String_Shorten(ThreadState* thread, int count, int ra, int rb, int rt, int bytes_per_register);

// Cracked steps of the cycle-level core (reached through their addresses).
int micro_lmw_word(IOPDesc* record);
int micro_lm_dword(IOPDesc* record);
int micro_lswi_word(IOPDesc* record);
int micro_lswi_dword(IOPDesc* record);
int micro_lswx_word(IOPDesc* record);
int micro_lswx_dword(IOPDesc* record);
int micro_stmw_word(IOPDesc* record);
int micro_stm_dword(IOPDesc* record);
int micro_stswi_word(IOPDesc* record);
int micro_stswi_dword(IOPDesc* record);
int micro_stswx_word(IOPDesc* record);
int micro_stswx_dword(IOPDesc* record);
