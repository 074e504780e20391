#include "common/turbo/translate_emit.h"

#include <cpuid.h>

#include <array>
#include <utility>
#include <cstddef>
#include <cstring>

#include "common/processor/core/processor.h"
#include "common/turbo/jit.h"
#include "common/turbo/translate_insn.h"
#include "common/turbo/x86_encoder.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

int32_t jit_thread_disp(uint64_t offset, const char* member) {
  constexpr uint64_t kMax = 0x7FFFFFFF;
  if (offset > kMax) {
    FATAL_ERROR(__FILE__, __LINE__,
                "TURBO FATAL ERROR: file:%s line %d structure:%s member:%s is %d which is greater than max of %d\n",
                "common/turbo/translate_emit", __LINE__, "ThreadState", member, static_cast<int>(offset),
                static_cast<int>(kMax));
  }
  return static_cast<int32_t>(offset);
}

namespace jitx {

namespace {

void Emit(CodeSink* s, const x86_insn& insn) { x86_emit(&insn, s); }

}  // namespace

namespace {

bool Host_Has_Movbe() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_MOVBE) != 0;
}
bool g_movbe = Host_Has_Movbe();

// movbe reg, [base + disp] (F0) or movbe [base + disp], reg (F1).
void Movbe(CodeSink* s, uint8_t opcode, int reg, int base, int32_t disp, bool wide) {
  x86_insn insn = x86_insn_mem(opcode, reg, base, disp, wide);
  insn.opcode[0] = 0x0F;
  insn.opcode[1] = 0x38;
  insn.opcode[2] = opcode;
  insn.last = 2;
  x86_emit(&insn, s);
}

void Bswap_Reg(CodeSink* s, int reg, bool wide) {
  if (wide || reg >= 8) sink_emit1(s, static_cast<uint8_t>(0x40 | (wide ? 8 : 0) | (reg >= 8 ? 1 : 0)));
  sink_emit1(s, 0x0F);
  sink_emit1(s, static_cast<uint8_t>(0xC8 + (reg & 7)));
}

}  // namespace

bool Movbe_On() { return g_movbe; }
void Movbe_Set(bool on) { g_movbe = on && Host_Has_Movbe(); }

void Load_Reversed(CodeSink* s, int reg, int base, int32_t disp, bool wide) {
  if (g_movbe) {
    Movbe(s, 0xF0, reg, base, disp, wide);
    return;
  }
  Emit(s, x86_insn_mem(0x8B, reg, base, disp, wide));
  Bswap_Reg(s, reg, wide);
}

void Store_Reversed(CodeSink* s, int base, int32_t disp, int reg, uint32_t size) {
  if (g_movbe) {
    if (size == 2) sink_emit1(s, 0x66);
    Movbe(s, 0xF1, reg, base, disp, size == 8);
    return;
  }
  if (size == 2) {
    sink_emit1(s, 0x66);
    Shift_Imm(s, SH_ROL, reg, 8, false);  // rol cx, 8
    sink_emit1(s, 0x66);
  } else {
    Bswap_Reg(s, reg, size == 8);
  }
  Emit(s, x86_insn_mem(0x89, reg, base, disp, size == 8));
}

int32_t Gpr_Read_Disp(uint32_t n) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->GPR[0].value; });
  static const uint64_t step = sizeof(Reg64);
  return jit_thread_disp(base + step * (n & 31), "GPR[gpr].value");
}
namespace {

constexpr const int* kCacheRegs = GPR_CACHE_REGS;
constexpr int kCacheSize = GPR_CACHE_COUNT;
// `dirty`: the register holds a value of the GPR that its thread field
// does not have yet (the write-back below).
// `narrow`: the register's value is known to have its high word clear (a
// zero-extending load put it there, or a logic op of such values).
struct CacheEntry {
  int gpr = -1;
  uint64_t used = 0;
  bool dirty = false;
  bool narrow = false;
};
CacheEntry g_cache[kCacheSize];
// Every entry free, as a whole to copy over the cache.
constexpr CacheEntry kNoEntries[kCacheSize] = {};
void Clear_Entries() { std::memcpy(g_cache, kNoEntries, sizeof g_cache); }
bool g_cache_on = false;
uint64_t g_cache_tick = 0;
// The distance in slots to the next word of the block that names each GPR
// (kFar: none), and the tick where the plan was set (entries used since
// belong to the instruction being emitted and stay).
constexpr uint32_t kFar = GPR_PLAN_NONE;
// An entry Gpr_Target has given out, waiting for its store.
constexpr int kReserved = 32;
uint32_t g_next_use[32];
uint64_t g_plan_tick = 0;

int Cache_Index(uint32_t n) {
  if (!g_cache_on) return -1;
  for (int i = 0; i < kCacheSize; ++i)
    if (g_cache[i].gpr == static_cast<int>(n & 31)) return i;
  return -1;
}

// field := the entry's register, where it holds a GPR's newer value.
void Write_Back_Entry(CodeSink* s, const CacheEntry& e, int reg) {
  if (e.dirty && e.gpr >= 0 && e.gpr < 32) Store64(s, Gpr_Read_Disp(static_cast<uint32_t>(e.gpr)), reg);
}

// Dropping what the cache holds is the translator's own fault while a
// register still holds a value its field lacks: the code emitted after
// would read the old one.
void Check_Clean(const char* where) {
  for (const CacheEntry& e : g_cache)
    if (e.dirty && e.gpr >= 0 && e.gpr < 32)
      FATAL_ERROR(__FILE__, __LINE__, "%s: GPR %d dropped from the GPR cache before its write-back", where, e.gpr);
}

// The entry that takes GPR n, or -1 when n is not worth keeping: a free
// one, else the one named furthest ahead among those the instruction being
// emitted has not used (an operand it has in hand stays). A GPR that gives
// way is written back first.
int Cache_Take(CodeSink* s, uint32_t n) {
  if (g_next_use[n & 31] == kFar) return -1;
  int pick = -1;
  for (int i = 0; i < kCacheSize; ++i) {
    if (g_cache[i].gpr < 0) {
      pick = i;
      break;
    }
    if (g_cache[i].used > g_plan_tick || g_cache[i].gpr == kReserved) continue;
    if (pick < 0 || g_next_use[g_cache[i].gpr] > g_next_use[g_cache[pick].gpr]) pick = i;
  }
  if (pick < 0) return -1;
  if (g_cache[pick].gpr >= 0 && g_next_use[g_cache[pick].gpr] <= g_next_use[n & 31]) return -1;
  Write_Back_Entry(s, g_cache[pick], kCacheRegs[pick]);
  g_cache[pick].gpr = static_cast<int>(n & 31);
  g_cache[pick].used = ++g_cache_tick;
  g_cache[pick].dirty = false;
  g_cache[pick].narrow = false;
  return pick;
}

}  // namespace

void Gpr_Cache_Enable(bool on) {
  // A new start: whatever a build abandoned half-way held goes.
  Clear_Entries();
  g_cache_on = on;
  // Without a plan every GPR is worth keeping, the least lately used
  // giving way first.
  std::memset(g_next_use, 0, sizeof g_next_use);
  g_plan_tick = g_cache_tick;
}

void Gpr_Cache_Plan(const uint8_t* words, uint32_t count) {
  for (uint32_t& d : g_next_use) d = kFar;
  for (uint32_t k = count; k-- > 0;) {
    const uint32_t w = guest::ld32(words + 4 * k);
    for (uint32_t shift : {21u, 16u, 11u}) g_next_use[(w >> shift) & 31] = k;
  }
  g_plan_tick = g_cache_tick;
}
void Gpr_Cache_Plan_Set(const uint32_t* distances) {
  for (uint32_t n = 0; n < 32; ++n) g_next_use[n] = distances[n];
  g_plan_tick = g_cache_tick;
}
bool Gpr_Cache_Enabled() { return g_cache_on; }
void Gpr_Cache_Forget() {
  Check_Clean("Gpr_Cache_Forget");
  Clear_Entries();
}
namespace {
// Whether an entry holds a value its field lacks (most exits find none).
bool Any_Dirty() {
  bool any = false;
  for (const CacheEntry& e : g_cache) any |= e.dirty;
  return any;
}
}  // namespace
bool Gpr_Cache_Pending() { return Any_Dirty(); }
void Gpr_Cache_Write_Back(CodeSink* s) {
  if (!Any_Dirty()) return;
  for (int i = 0; i < kCacheSize; ++i) Write_Back_Entry(s, g_cache[i], kCacheRegs[i]);
}
void Gpr_Cache_Flush(CodeSink* s) {
  if (!Any_Dirty()) return;
  Gpr_Cache_Write_Back(s);
  for (CacheEntry& e : g_cache) e.dirty = false;
}
void Gpr_Cache_Spills(uint8_t* gprs) {
  for (int i = 0; i < kCacheSize; ++i) {
    const CacheEntry& e = g_cache[i];
    gprs[i] = e.dirty && e.gpr >= 0 && e.gpr < 32 ? static_cast<uint8_t>(e.gpr) : GPR_SPILL_NONE;
  }
}
void Gpr_Cache_Write_Spills(CodeSink* s, const uint8_t* spills) {
  for (int i = 0; i < kCacheSize; ++i)
    if (spills[i] != GPR_SPILL_NONE) Store64(s, Gpr_Read_Disp(spills[i]), kCacheRegs[i]);
}
void Gpr_Cache_Held(uint8_t* gprs) {
  for (int i = 0; i < kCacheSize; ++i) {
    const CacheEntry& e = g_cache[i];
    gprs[i] = g_cache_on && e.gpr >= 0 && e.gpr < 32 ? static_cast<uint8_t>(e.gpr) : GPR_SPILL_NONE;
  }
}
void Gpr_Cache_Load(CodeSink* s, const uint8_t* gprs) {
  for (int i = 0; i < kCacheSize; ++i)
    if (gprs[i] != GPR_SPILL_NONE) Load64(s, kCacheRegs[i], Gpr_Read_Disp(gprs[i]));
}
namespace {
// The GPR of each cache register at the loop head (-1: none).
constexpr std::array<int, kCacheSize> No_Head() {
  std::array<int, kCacheSize> head{};
  for (int& g : head) g = -1;
  return head;
}
std::array<int, kCacheSize> g_head = No_Head();
}  // namespace

void Gpr_Cache_Head(CodeSink* s, const uint8_t* gprs) {
  for (int i = 0; i < kCacheSize; ++i) {
    g_head[i] = gprs[i] < 32 ? gprs[i] : -1;
    if (g_head[i] < 0 || !g_cache_on) continue;
    if (const int old = Cache_Index(static_cast<uint32_t>(g_head[i])); old >= 0 && old != i) {
      Write_Back_Entry(s, g_cache[old], kCacheRegs[old]);
      g_cache[old] = CacheEntry{};
    }
    Write_Back_Entry(s, g_cache[i], kCacheRegs[i]);
    Load64(s, kCacheRegs[i], Gpr_Read_Disp(static_cast<uint32_t>(g_head[i])));
    g_cache[i] = CacheEntry{g_head[i], ++g_cache_tick, true};
  }
}

void Gpr_Cache_Head_Clear() {
  for (int& g : g_head) g = -1;
}

namespace {

// Brings the cache as it stands to the state `gpr` (by cache register, -1:
// none) with `dirty` the ones the state holds pending, without changing
// what the build knows it holds: every pending GPR the state does not hold
// pending goes to its field, the state's GPRs go into their registers
// (moved where the cache holds them in another, else loaded: a GPR the
// cache does not hold has its field up to date).
void Join_To(CodeSink* s, const int* gpr, const bool* dirty) {
  // Where each of the state's GPRs is now: the index of its cache
  // register, or -1 (in its field).
  int from[kCacheSize];
  for (int i = 0; i < kCacheSize; ++i) from[i] = gpr[i] >= 0 ? Cache_Index(static_cast<uint32_t>(gpr[i])) : -1;
  // A pending GPR the state does not keep pending goes to its field first:
  // its register may be overwritten below.
  for (int j = 0; j < kCacheSize; ++j) {
    const CacheEntry& e = g_cache[j];
    if (!g_cache_on || e.gpr < 0 || e.gpr >= 32) continue;
    bool kept = false;
    for (int i = 0; i < kCacheSize; ++i) kept = kept || (gpr[i] == e.gpr && from[i] == j && dirty[i]);
    if (!kept) Write_Back_Entry(s, e, kCacheRegs[j]);
  }
  // The moves between registers, in an order that reads each source
  // before it is overwritten; a cycle goes through rcx (scratch here).
  bool pending[kCacheSize];
  for (int i = 0; i < kCacheSize; ++i) pending[i] = gpr[i] >= 0 && from[i] >= 0 && from[i] != i;
  for (bool progress = true; progress;) {
    progress = false;
    for (int i = 0; i < kCacheSize; ++i) {
      if (!pending[i]) continue;
      bool read_later = false;
      for (int k = 0; k < kCacheSize; ++k) read_later = read_later || (pending[k] && k != i && from[k] == i);
      if (read_later) continue;
      Alu(s, ALU_MOV, kCacheRegs[i], from[i] == kReserved ? X86_RCX : kCacheRegs[from[i]], true);
      pending[i] = false;
      progress = true;
    }
    if (progress) continue;
    // Only cycles are left: one destination's value goes to rcx first.
    for (int i = 0; i < kCacheSize && !progress; ++i) {
      if (!pending[i]) continue;
      Alu(s, ALU_MOV, X86_RCX, kCacheRegs[i], true);
      for (int k = 0; k < kCacheSize; ++k)
        if (pending[k] && from[k] == i) from[k] = kReserved;
      progress = true;
    }
  }
  // The state's GPRs the cache does not hold, from their fields.
  for (int i = 0; i < kCacheSize; ++i)
    if (gpr[i] >= 0 && (from[i] < 0 || !g_cache_on)) Load64(s, kCacheRegs[i], Gpr_Read_Disp(static_cast<uint32_t>(gpr[i])));
}

// The state of the cache at each inner slot of the page being built, fixed
// once a path has given it in this build (`build` is the build's number:
// a new build drops every join without touching the table).
struct Join {
  uint32_t build;
  int gpr[kCacheSize];
  bool dirty[kCacheSize];
};
constexpr uint32_t kJoinSlots = 1024;
std::array<Join, kJoinSlots> g_joins;
uint32_t g_join_build = 1;

bool Fixed(const Join& j) { return j.build == g_join_build; }

// The join takes the cache as it stands.
void Join_Take(Join* j) {
  j->build = g_join_build;
  for (int i = 0; i < kCacheSize; ++i) {
    const CacheEntry& e = g_cache[i];
    const bool held = g_cache_on && e.gpr >= 0 && e.gpr < 32;
    j->gpr[i] = held ? e.gpr : -1;
    j->dirty[i] = held && e.dirty;
  }
}

}  // namespace

void Gpr_Cache_Head_Join(CodeSink* s) {
  // The head holds all of its GPRs pending.
  bool dirty[kCacheSize];
  for (bool& d : dirty) d = true;
  Join_To(s, g_head.data(), dirty);
}

void Gpr_Cache_Joins_Clear() {
  if (++g_join_build == 0) {
    for (Join& j : g_joins) j.build = 0;
    g_join_build = 1;
  }
}

void Gpr_Cache_Join_Branch(CodeSink* s, uint32_t slot) {
  Join& j = g_joins[slot % kJoinSlots];
  if (!Fixed(j)) {
    Join_Take(&j);
    return;
  }
  Join_To(s, j.gpr, j.dirty);
}

void Gpr_Cache_Join_Arrive(CodeSink* s, uint32_t slot, bool falls_through) {
  Join& j = g_joins[slot % kJoinSlots];
  if (!Fixed(j)) {
    // No branch of the block has come here: the path that falls through
    // gives the join as it is (or nothing, where none does).
    if (!falls_through)
      for (CacheEntry& e : g_cache) e = CacheEntry{};
    Join_Take(&j);
    return;
  }
  if (falls_through) Join_To(s, j.gpr, j.dirty);
  // From here the cache holds what the join does; what the path that
  // falls through held has been brought to it (or cannot run).
  for (int i = 0; i < kCacheSize; ++i)
    g_cache[i] = j.gpr[i] >= 0 && g_cache_on ? CacheEntry{j.gpr[i], ++g_cache_tick, j.dirty[i]} : CacheEntry{};
}

void Gpr_Cache_Join_Gprs(uint32_t slot, uint8_t* gprs) {
  const Join& j = g_joins[slot % kJoinSlots];
  for (int i = 0; i < kCacheSize; ++i)
    gprs[i] = Fixed(j) && j.gpr[i] >= 0 ? static_cast<uint8_t>(j.gpr[i]) : GPR_SPILL_NONE;
}

int32_t Gpr_Disp(uint32_t n) {
  const int i = Cache_Index(n);
  if (i >= 0) {
    if (g_cache[i].dirty)
      FATAL_ERROR(__FILE__, __LINE__, "Gpr_Disp: GPR %u is named by its field while the GPR cache holds it newer", n & 31);
    g_cache[i] = CacheEntry{};
  }
  return Gpr_Read_Disp(n);
}

int Gpr_Cached(uint32_t n) {
  const int i = Cache_Index(n);
  return i < 0 ? -1 : kCacheRegs[i];
}

int Gpr_Held(uint32_t n) {
  const int i = Cache_Index(n);
  if (i < 0) return -1;
  g_cache[i].used = ++g_cache_tick;
  return kCacheRegs[i];
}

void Gpr_Load(CodeSink* s, int reg, uint32_t n) {
  const int i = Cache_Index(n);
  if (i >= 0) {
    g_cache[i].used = ++g_cache_tick;
    if (kCacheRegs[i] != reg) Alu(s, ALU_MOV, reg, kCacheRegs[i], true);
    return;
  }
  Load64(s, reg, Gpr_Read_Disp(n));
  if (!g_cache_on) return;
  if (const int taken = Cache_Take(s, n); taken >= 0) Alu(s, ALU_MOV, kCacheRegs[taken], reg, true);
}

void Gpr_Load_Held(CodeSink* s, int reg, uint32_t n) {
  const int i = Cache_Index(n);
  if (i < 0) {
    Load64(s, reg, Gpr_Read_Disp(n));
    return;
  }
  g_cache[i].used = ++g_cache_tick;
  if (kCacheRegs[i] != reg) Alu(s, ALU_MOV, reg, kCacheRegs[i], true);
}

int Gpr_Source(CodeSink* s, uint32_t n, int scratch) {
  const int i = Cache_Index(n);
  if (i >= 0) {
    g_cache[i].used = ++g_cache_tick;
    return kCacheRegs[i];
  }
  const int taken = g_cache_on ? Cache_Take(s, n) : -1;
  const int reg = taken >= 0 ? kCacheRegs[taken] : scratch;
  Load64(s, reg, Gpr_Read_Disp(n));
  return reg;
}

int Gpr_Target(CodeSink* s, uint32_t n, int scratch) {
  if (!g_cache_on || g_next_use[n & 31] == kFar) return scratch;
  // Its old value is about to be replaced: the entry (if any) is given
  // out for the new one. Until the store, that register still holds the
  // old value (the access that writes it is the last thing that may
  // leave), so an old value not yet written back stays as it is, kept
  // for the store's write to replace.
  int i = Cache_Index(n);
  if (i < 0) i = Cache_Take(s, n);
  if (i < 0) return scratch;
  g_cache[i].gpr = kReserved;
  g_cache[i].used = ++g_cache_tick;
  g_cache[i].dirty = false;
  g_cache[i].narrow = false;
  return kCacheRegs[i];
}

void Gpr_Store(CodeSink* s, uint32_t n, int reg) {
  if (!g_cache_on) {
    Store64(s, Gpr_Read_Disp(n), reg);
    return;
  }
  for (int k = 0; k < kCacheSize; ++k)
    if (g_cache[k].gpr == kReserved && kCacheRegs[k] == reg) {
      const int old = Cache_Index(n);
      if (old >= 0) g_cache[old] = CacheEntry{};
      g_cache[k].gpr = static_cast<int>(n & 31);
      g_cache[k].dirty = true;
      g_cache[k].narrow = false;
      return;
    }
  int i = Cache_Index(n);
  if (g_next_use[n & 31] == kFar) {
    // Not named again in the block: into the field, and out of the cache.
    Store64(s, Gpr_Read_Disp(n), reg);
    if (i >= 0) g_cache[i] = CacheEntry{};
    return;
  }
  if (i < 0) i = Cache_Take(s, n);
  if (i < 0) {
    Store64(s, Gpr_Read_Disp(n), reg);
    return;
  }
  g_cache[i].used = ++g_cache_tick;
  g_cache[i].dirty = true;
  g_cache[i].narrow = false;
  if (kCacheRegs[i] != reg) Alu(s, ALU_MOV, kCacheRegs[i], reg, true);
}

void Gpr_Note_Narrow(uint32_t n) {
  if (const int i = Cache_Index(n); i >= 0) g_cache[i].narrow = true;
}
bool Gpr_Narrow(uint32_t n) {
  const int i = Cache_Index(n);
  return i >= 0 && g_cache[i].narrow;
}
int32_t Cr_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->CR.value; });
  return jit_thread_disp(d, "CR.value");
}
int32_t Xer_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->XER.value; });
  return jit_thread_disp(d, "XER.value");
}
int32_t Lr_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->LR.value; });
  return jit_thread_disp(d, "LR.value");
}
int32_t Ctr_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->CTR.value; });
  return jit_thread_disp(d, "CTR.value");
}

int32_t Fpr_Disp(uint32_t n) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->FPR[0].value; });
  static const uint64_t step = sizeof(Reg64);
  return jit_thread_disp(base + step * (n & 31), "FPR[fpr].value");
}

int32_t Msr_Trigger_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->MSR.trigger; });
  return jit_thread_disp(d, "MSR.trigger");
}

int32_t Fpr_Rep_Disp(uint32_t n) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->after_fpr[0]; });
  return jit_thread_disp(base + sizeof(uint32_t) * (n & 31), "after_fpr[fpr]");
}

int32_t Watch_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->watch; });
  return jit_thread_disp(d, "watch");
}

int32_t Gpr_Trigger_Disp(uint32_t n) {
  static const uint64_t base = Field_Offset([](ThreadState* t) { return &t->GPR[0].trigger; });
  return jit_thread_disp(base + sizeof(Reg64) * (n & 31), "GPR[gpr].trigger");
}

int32_t Stats_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->stats; });
  return jit_thread_disp(d, "stats");
}

int32_t Msr_Disp() {
  static const uint64_t d = Field_Offset([](ThreadState* t) { return &t->MSR.value; });
  return jit_thread_disp(d, "MSR.value");
}

int32_t Spr_Disp(uint32_t spr, bool* wide) {
  *wide = true;
  switch (spr) {
    case 26: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->SRR0.value; }), "SRR0.value");
    case 27: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->SRR1.value; }), "SRR1.value");
    case 19: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->DAR.value; }), "DAR.value");
    case 272: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->SPRG0.value; }), "SPRG0.value");
    case 273: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->SPRG1.value; }), "SPRG1.value");
    case 274: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->SPRG2.value; }), "SPRG2.value");
    case 259:
    case 275: return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->SPRG3.value; }), "SPRG3.value");
    case 18:
      *wide = false;
      return jit_thread_disp(Field_Offset([](ThreadState* t) { return &t->DSISR.value; }), "DSISR.value");
    default: return -1;
  }
}

void Load64(CodeSink* s, int reg, int32_t disp) { Emit(s, x86_insn_mem(0x8B, reg, JIT_THREAD, disp, true)); }
void Load32(CodeSink* s, int reg, int32_t disp) { Emit(s, x86_insn_mem(0x8B, reg, JIT_THREAD, disp, false)); }
void Load32_Sx(CodeSink* s, int reg, int32_t disp) { Emit(s, x86_insn_mem(0x63, reg, JIT_THREAD, disp, true)); }
void Store64(CodeSink* s, int32_t disp, int reg) { Emit(s, x86_insn_mem(0x89, reg, JIT_THREAD, disp, true)); }
void Store32(CodeSink* s, int32_t disp, int reg) { Emit(s, x86_insn_mem(0x89, reg, JIT_THREAD, disp, false)); }

void Mov_Imm(CodeSink* s, int reg, uint64_t value) {
  if (value <= 0xFFFFFFFFull)
    x86_mov_imm32(s, reg, static_cast<uint32_t>(value), false);
  else if (static_cast<int64_t>(value) == static_cast<int32_t>(value))
    x86_mov_imm32(s, reg, static_cast<uint32_t>(value), true);
  else
    x86_mov_imm64(s, reg, value);
}

void Alu(CodeSink* s, AluOp op, int dst, int src, bool wide) {
  // test is "r/m, reg"; the others "reg, r/m".
  if (op == ALU_TEST)
    Emit(s, x86_insn_rr(op, src, dst, wide));
  else
    Emit(s, x86_insn_rr(op, dst, src, wide));
}

void Alu_Imm(CodeSink* s, AluImm op, int reg, int32_t imm, bool wide) {
  // The sign-extended byte form where the immediate fits in one.
  const bool small = imm == static_cast<int8_t>(imm);
  Emit(s, x86_insn_rr(small ? 0x83 : 0x81, op, reg, wide));
  if (small)
    sink_emit1(s, static_cast<uint8_t>(imm));
  else
    x86_imm32(s, static_cast<uint32_t>(imm));
}

void Shift_Imm(CodeSink* s, Shift op, int reg, uint8_t count, bool wide) {
  Emit(s, x86_insn_rr(0xC1, op, reg, wide));
  sink_emit1(s, count);
}

void Shift_Cl(CodeSink* s, Shift op, int reg, bool wide) { Emit(s, x86_insn_rr(0xD3, op, reg, wide)); }

void Unary_Op(CodeSink* s, Unary op, int reg, bool wide) { Emit(s, x86_insn_rr(0xF7, op, reg, wide)); }

void Imul(CodeSink* s, int dst, int src, bool wide) { Emit(s, x86_insn_rr(0xAF, dst, src, wide, true)); }

void Imul_Imm(CodeSink* s, int dst, int src, int32_t imm, bool wide) {
  Emit(s, x86_insn_rr(0x69, dst, src, wide));
  x86_imm32(s, static_cast<uint32_t>(imm));
}

void Movsxd(CodeSink* s, int dst, int src) { Emit(s, x86_insn_rr(0x63, dst, src, true)); }

void Lea_Sum(CodeSink* s, int dst, int a, int b) {
  // [base + index] through a SIB byte: rsp cannot be the index, and a base
  // of rbp or r13 takes a zero displacement byte.
  int base = a, index = b;
  if (index == X86_RSP) std::swap(base, index);
  x86_insn insn{};
  insn.opcode[0] = 0x8D;
  insn.rex = static_cast<uint8_t>(X86_REX_W | (dst >= 8 ? X86_REX_R : 0) | (index >= 8 ? X86_REX_X : 0) |
                                  (base >= 8 ? X86_REX_B : 0));
  insn.has_modrm = 1;
  const bool zero_disp = (base & 7) == X86_RBP;
  insn.modrm = static_cast<uint8_t>((zero_disp ? 0x40 : 0x00) | (dst & 7) << 3 | 4);
  insn.has_sib = 1;
  insn.sib = static_cast<uint8_t>((index & 7) << 3 | (base & 7));
  if (zero_disp) insn.disp_size = 1;
  Emit(s, insn);
}

void Setcc_Zx(CodeSink* s, Cond cc, int reg) {
  // A bare REX byte where the register is 4..7, so that it names spl..dil
  // rather than ah..bh.
  const bool plain_rex = reg >= 4 && reg < 8;
  if (plain_rex) sink_emit1(s, 0x40);
  Emit(s, x86_insn_rr(static_cast<uint8_t>(0x90 | cc), 0, reg, false, true));
  if (plain_rex) sink_emit1(s, 0x40);
  Emit(s, x86_insn_rr(0xB6, reg, reg, false, true));
}

void Cmov(CodeSink* s, Cond cc, int dst, int src, bool wide) {
  Emit(s, x86_insn_rr(static_cast<uint8_t>(0x40 | cc), dst, src, wide, true));
}

void Bsr(CodeSink* s, int dst, int src, bool wide) { Emit(s, x86_insn_rr(0xBD, dst, src, wide, true)); }

void Bt_Field(CodeSink* s, int32_t disp, uint8_t bit) {
  Emit(s, x86_insn_mem(0xBA, 4, JIT_THREAD, disp, true, true));
  sink_emit1(s, bit);
}

void Sign_Extend_Ax(CodeSink* s, bool wide) {
  if (wide) sink_emit1(s, 0x48);
  sink_emit1(s, 0x99);
}

uint64_t Jcc8(CodeSink* s, Cond cc) {
  sink_emit1(s, static_cast<uint8_t>(0x70 | cc));
  const uint64_t at = sink_pos(s);
  sink_emit1(s, 0);
  return at;
}

uint64_t Jmp8(CodeSink* s) {
  sink_emit1(s, 0xEB);
  const uint64_t at = sink_pos(s);
  sink_emit1(s, 0);
  return at;
}

void Land(CodeSink* s, uint64_t placeholder) {
  const int64_t distance = static_cast<int64_t>(sink_pos(s) - (placeholder + 1));
  if (distance < -128 || distance > 127) {
    FATAL_ERROR(__FILE__, __LINE__, "offset (0x%llx) is out of range", static_cast<unsigned long long>(distance));
    return;
  }
  const auto byte = static_cast<uint8_t>(static_cast<int8_t>(distance));
  std::memcpy(reinterpret_cast<void*>(placeholder), &byte, 1);
}

uint64_t Jmp32(CodeSink* s) {
  sink_emit1(s, 0xE9);
  const uint64_t at = sink_pos(s);
  x86_imm32(s, 0);
  return at;
}

uint64_t Jcc32(CodeSink* s, Cond cc) {
  sink_emit1(s, 0x0F);
  sink_emit1(s, static_cast<uint8_t>(0x80 | cc));
  const uint64_t at = sink_pos(s);
  x86_imm32(s, 0);
  return at;
}

void Rip_Operand(CodeSink* s, uint8_t rex, uint8_t opcode, uint8_t reg, const void* target) {
  if (rex) sink_emit1(s, rex);
  sink_emit1(s, opcode);
  sink_emit1(s, static_cast<uint8_t>((reg & 7) << 3 | 5));
  const int64_t distance = static_cast<int64_t>(reinterpret_cast<uint64_t>(target) - (sink_pos(s) + 4));
  if (distance != static_cast<int32_t>(distance))
    FATAL_ERROR(__FILE__, __LINE__, "offset (0x%llx) is out of range", static_cast<unsigned long long>(distance));
  sink_emit4(s, static_cast<uint32_t>(static_cast<int32_t>(distance)));
}

void Thread_Indexed(CodeSink* s, uint8_t opcode, int reg, int32_t disp) {
  x86_insn insn = x86_insn_mem(opcode, reg, JIT_THREAD, disp, true);
  insn.modrm = static_cast<uint8_t>((insn.modrm & 0xF8) | 4);
  insn.has_sib = 1;
  insn.sib = static_cast<uint8_t>((X86_RDX & 7) << 3 | (JIT_THREAD & 7));
  Emit(s, insn);
}

void Lookup_Cache_Probe(CodeSink* s, int ea, bool store, bool m64, uint32_t size) {
  Alu(s, ALU_MOV, X86_RCX, ea, m64);
  const uint32_t low = size > 1 && size <= 8 ? size - 1 : 0;
  Alu_Imm(s, IMM_AND, X86_RCX, static_cast<int32_t>(0xFFFFF000u | low), m64);
  sink_emit1(s, 0x0F);  // movzx edx, ch (no REX prefix, so r/m 5 is ch)
  sink_emit1(s, 0xB6);
  sink_emit1(s, 0xD5);
  Thread_Indexed(s, ALU_CMP, X86_RCX, jit_field_lookup_cache(store ? 1 : 0));
}

void Lookup_Cache_Host(CodeSink* s, int ea, bool store, bool m64) {
  if (!m64) Alu_Imm(s, IMM_AND, ea, 0xFFF, false);
  Thread_Indexed(s, ALU_ADD, ea, jit_field_lookup_cache(store ? 1 : 0) + 8);
}

namespace {
int Run_Side(bool store, bool both) { return both ? JIT_LOOKUP_BOTH : store ? 1 : 0; }
}  // namespace

void Run_Cache_Host(CodeSink* s, int ea, bool store, bool both) {
  // mov rdi, [rbx + rdx + the entry's host]; add rdi, ea
  Thread_Indexed(s, 0x8B, X86_RDI, jit_field_lookup_cache(Run_Side(store, both)) + 8);
  Alu(s, ALU_ADD, X86_RDI, ea, true);
}

void Run_Cache_Probe(CodeSink* s, int ea, bool store, bool both, int32_t low_rel, int32_t cover_rel, uint32_t align) {
  const auto mask = static_cast<int32_t>(0xFFFFF000u | (align > 1 ? align - 1 : 0));
  const auto key = [&](int32_t rel) {
    if (rel)
      Emit(s, x86_insn_mem(0x8D, X86_RCX, ea, rel, true));  // lea rcx, [ea + rel]
    else
      Alu(s, ALU_MOV, X86_RCX, ea, true);
    Alu_Imm(s, IMM_AND, X86_RCX, mask, true);
  };
  key(low_rel);
  sink_emit1(s, 0x0F);  // movzx edx, ch
  sink_emit1(s, 0xB6);
  sink_emit1(s, 0xD5);
  if (cover_rel != low_rel) key(cover_rel);
  Thread_Indexed(s, ALU_CMP, X86_RCX, jit_field_lookup_cache(Run_Side(store, both)));
}

std::vector<uint64_t> Run_Cache_Second(CodeSink* s, int ea, bool store, bool both) {
  const int32_t loads = jit_field_lookup_cache(0), stores = jit_field_lookup_cache(1);
  std::vector<uint64_t> missed;
  if (both) {
    Thread_Indexed(s, ALU_CMP, X86_RCX, loads);
    const uint64_t first_way = Jcc8(s, CC_E);
    Thread_Indexed(s, ALU_CMP, X86_RCX, loads + JIT_LOOKUP_SECOND);
    missed.push_back(Jcc32(s, CC_NE));
    Land(s, first_way);
  }
  const int32_t side = store || both ? stores : loads;
  if (both) {
    // The stores' entry in either way gives the host; the page goes into
    // the cache of pages both hold.
    Thread_Indexed(s, ALU_CMP, X86_RCX, side);
    const uint64_t second_way = Jcc8(s, CC_NE);
    Thread_Indexed(s, 0x8B, X86_RDI, side + 8);
    const uint64_t found = Jmp8(s);
    Land(s, second_way);
    Thread_Indexed(s, ALU_CMP, X86_RCX, side + JIT_LOOKUP_SECOND);
    missed.push_back(Jcc32(s, CC_NE));
    Thread_Indexed(s, 0x8B, X86_RDI, side + JIT_LOOKUP_SECOND + 8);
    Land(s, found);
    const int32_t pair = jit_field_lookup_cache(JIT_LOOKUP_BOTH);
    Thread_Indexed(s, 0x89, X86_RCX, pair);      // mov [rbx + rdx + key], rcx
    Thread_Indexed(s, 0x89, X86_RDI, pair + 8);  // mov [rbx + rdx + host], rdi
  } else {
    Thread_Indexed(s, ALU_CMP, X86_RCX, side + JIT_LOOKUP_SECOND);
    missed.push_back(Jcc32(s, CC_NE));
    Thread_Indexed(s, 0x8B, X86_RDI, side + JIT_LOOKUP_SECOND + 8);
  }
  Alu(s, ALU_ADD, X86_RDI, ea, true);
  return missed;
}

bool Patch32(uint64_t field, uint64_t target) {
  const int64_t distance = static_cast<int64_t>(target - (field + 4));
  const auto rel = static_cast<int32_t>(distance);
  std::memcpy(reinterpret_cast<void*>(field), &rel, 4);
  return rel == distance;
}

void Exit_If(CodeSink* s, Cond cc, uint32_t reason) {
  const uint64_t skip = Jcc8(s, static_cast<Cond>(cc ^ 1));
  emit_exit(s, reason);
  Land(s, skip);
}

}  // namespace jitx
