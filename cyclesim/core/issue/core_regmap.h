// Each hardware thread's register rename map: the physical-register pools
// (shared by the threads of one register split), the rename entries of the
// architected registers and register fields with their waiters, the
// register scoreboard, and the source routines of the XER fields, the CR
// fields and the emask value.
#pragma once

#include <cstdint>

#include "common/tsim/src/tsim.h"

struct CoreIOP;
struct CycleThreadState;
struct FastMalloc;

// A physical-register pool.
struct AssetManager {
  uint32_t used;
  uint32_t capacity;
  tsim_counter counter;  // "assetmanager"
};

AssetManager* AssetManager_new(uint32_t capacity, tsim* sim);
void AssetManager_init(AssetManager* pool, uint32_t capacity, tsim* sim);
void AssetManager_cleanup(AssetManager* pool);
void AssetManager_delete(AssetManager* pool);

struct MapReg;

// An operation waiting for a rename entry's value.
struct RegWaiter {
  RegWaiter* next;
  CoreIOP* op;
  uint64_t sequence;  // the operation's at subscription
  uint64_t* slot;     // where the value is merged
  uint64_t mask;
  uint64_t argument;
  uint32_t src_bit;
  MapReg* forward;  // a record that takes the delivered value as its own
};

// A rename entry.
struct MapReg {
  uint64_t value;
  uint8_t reg_class;
  uint8_t producer_kind;  // 0 FPU ... 5 VMU
  uint16_t pending;       // writers still to come
  uint16_t group_index;
  uint64_t producer_tag;  // all ones at construction
  uint64_t avail_time;    // ticks; 0 = not known yet
  RegWaiter* head;        // FIFO of waiters
  RegWaiter* tail;
  RegWaiter* stack;       // waiter stack
  // As a rename record of an operation (the records embedded in CoreIOP):
  MapReg* next;                // the operation's destination list, newest first
  uint64_t value_hi;           // the second word of a vector result
  MapReg* previous;            // the map's record before this one
  uint64_t previous_sequence;  // that record's producer sequence at rename
  CoreIOP* owner;              // the operation whose record it is
  int16_t reg;                 // register number; the field mask of CR and XER records
  uint8_t renamed;             // 1 while live
};

// Pool references of a map.
enum : int {
  REGPOOL_GPR = 0, REGPOOL_SPR = 1, REGPOOL_VMX = 2, REGPOOL_VMX2 = 3, REGPOOL_FPR = 4,
  REGPOOL_CR = 5, REGPOOL_XER = 6, REGPOOL_FPSCR = 7, REGPOOL_FPR2 = 8, REGPOOL_COUNT = 9,
};
constexpr int REGMAP_GPRS = 34, REGMAP_CRS = 8, REGMAP_XERS = 4, REGMAP_SINGLES = 5, REGMAP_FPR_VRS = 64;
constexpr int REGMAP_ENTRIES = 115;
// The single maps.
enum : int { REGMAP_FPSCR = 0, REGMAP_CTR = 1, REGMAP_LR = 2, REGMAP_IOP_BIT = 3, REGMAP_CLASS12 = 4 };
constexpr int REGSB_WORDS = 2080;

struct RegMap {
  AssetManager* pools[REGPOOL_COUNT];
  MapReg* gpr[REGMAP_GPRS];
  MapReg* cr[REGMAP_CRS];
  MapReg* xer[REGMAP_XERS];
  MapReg* single[REGMAP_SINGLES];
  MapReg* fpr_vr[REGMAP_FPR_VRS];  // 32 FPRs, then 32 vector registers
  MapReg** vr;                     // the vector half
  MapReg** fpr;                    // the FPR half, twice
  MapReg** fpr2;
  uint64_t* scoreboard;  // REGSB_WORDS ("RegScoreboard")
  MapReg* entries;       // REGMAP_ENTRIES ("MapReg"), with do_reg_dependence
  bool owns_pools;       // the first thread of its split
};

// With do_reg_dependence every map entry rests on a permanent record of its
// register instead of null. Such a record is no renamer: reads take the
// architected value through it. The renamer an entry holds (null for none
// or a permanent record), and the entry's resting value (its permanent
// record, or null).
MapReg* RegMap_renamer(const RegMap* map, MapReg* entry_value);
MapReg* RegMap_resting(RegMap* map, MapReg* const* entry);

// The model-wide waiter pool, made with the first map.
extern FastMalloc* RegMap_WaiterPool;

// Builds the map of a thread of its core (index within the core); the
// thread's config, core and core's kernel must be set.
void RegMap_init(CycleThreadState* thread, RegMap* map);
void RegMap_destroy(CycleThreadState* thread, RegMap* map);

// XER-field masks and source bits, fields 0 to 4.
extern const uint64_t RegSB_XerFieldMask[5];
inline uint32_t RegSB_xer_bit(int field) { return 0x100u << field; }
inline uint64_t RegSB_cr_mask(int field) { return 0xFull << (4 * (7 - field)); }
inline uint32_t RegSB_cr_bit(int field) { return 0x10000u << field; }

void RegSB_read_xer_field(CoreIOP* op, uint64_t* slot, int field, MapReg* entry);
void RegSB_read_field(CoreIOP* op, uint64_t* slot, int field);
void RegSB_read_field0(CoreIOP* op, uint64_t* slot);
void RegSB_read_field1(CoreIOP* op, uint64_t* slot);
void RegSB_read_field2(CoreIOP* op, uint64_t* slot);
void RegSB_read_field3(CoreIOP* op, uint64_t* slot);
void RegSB_read_field4(CoreIOP* op, uint64_t* slot);
void RegSB_read_cr_source(CoreIOP* op, uint64_t* slot, int field, uint32_t src_bit);
// The field from bits 2-4 (bi) or 8-10 (bf) of the operand word, into the
// operation's CR source slot.
void RegSB_read_cr_bi(CoreIOP* op, uint32_t operand);
void RegSB_read_cr_bf(CoreIOP* op, uint32_t operand);
// 1 when the operation may go on.
int RegSB_test_emask(CoreIOP* op, uint32_t src_bit, MapReg* entry);

RegWaiter* RegSB_append_waiter(MapReg* entry, CoreIOP* op, uint64_t* slot, uint64_t mask, uint64_t argument,
                               uint32_t src_bit);
RegWaiter* RegSB_push_waiter(MapReg* entry, CoreIOP* op, uint64_t* slot, uint64_t mask, uint64_t argument,
                             uint32_t src_bit);
