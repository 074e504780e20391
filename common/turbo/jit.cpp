// The trampoline page, the frame call, fault recovery and the host code
// regions of generated code.
#include "common/turbo/jit.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "common/emat/emat.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/processor/core/decode/decoder.h"
#include "common/turbo/code_sink.h"
#include "common/turbo/translate_emit.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/x86_encoder.h"
#include "common/turbo/xframe.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kTrampolineSize = 4096;

uint64_t g_table[JIT_TRAMPOLINE_ENTRIES];
char* g_page;

// Start -> end of each region of generated code. Changed only on the
// simulation thread outside a frame call; the fault hook only reads it.
std::map<uint64_t, uint64_t>& Regions() {
  static std::map<uint64_t, uint64_t> regions;
  return regions;
}

// The thread of the frame call that runs, and the hook it displaced.
ThreadState* g_running;
tsim_segv_hook_fn g_previous_hook;
uint64_t g_faults;
// The GPR cache's registers at the last exit of translated code.
uint64_t g_spills[jitx::GPR_CACHE_COUNT];

// The offset of a field of the thread record, measured on a blank record
// (ThreadState is not standard-layout), checked against the limit of a
// 32-bit displacement.
template <typename F>
int32_t Field(F field, const char* member) {
  alignas(ThreadState) static unsigned char storage[sizeof(ThreadState)];
  auto* t = reinterpret_cast<ThreadState*>(storage);
  const uint64_t offset = reinterpret_cast<uint64_t>(field(t)) - reinterpret_cast<uint64_t>(t);
  constexpr uint64_t kMax = 0x7FFFFFFF;
  if (offset > kMax)
    FATAL_ERROR(__FILE__, __LINE__,
                "TURBO FATAL ERROR: file:%s line %d structure:%s member:%s is %d which is greater than max of %d\n",
                "common/turbo/jit", __LINE__, "ThreadState", member, static_cast<int>(offset), static_cast<int>(kMax));
  return static_cast<int32_t>(offset);
}

// ---------------------------------------------------------------------------
// Emission.

void Bytes(CodeSink* s, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) sink_emit1(s, b);
}

// op reg, [rbx + disp32] (or the store direction), 64 bits unless narrow.
void Thread_Field(CodeSink* s, uint8_t opcode, int reg, int32_t disp, bool wide = true) {
  sink_emit1(s, static_cast<uint8_t>(0x40 | (wide ? 8 : 0) | (reg >= 8 ? 4 : 0)));
  sink_emit1(s, opcode);
  sink_emit1(s, static_cast<uint8_t>(0x80 | (reg & 7) << 3 | 3));
  sink_emit4(s, static_cast<uint32_t>(disp));
}

// add reg, [rbx + jit.bias]: a link of the maps made a host address.
void Add_Bias(CodeSink* s, int reg) {
  static const int32_t bias = Field([](ThreadState* t) { return &t->jit.bias; }, "jit.bias");
  Thread_Field(s, 0x03, reg, bias);
}

// test rcx, rcx; jz to the routine that leaves (a link of the walk is 0:
// the map lacks the page).
void Leave_If_No_Link(CodeSink* s, uint64_t leave) {
  Bytes(s, {0x48, 0x85, 0xC9});                // test rcx, rcx
  x86_jcc_to(s, 0x4, leave);                   // jz leave
}

// The walk to the page entry of the effective address in rsi into rcx,
// from the thread's jit.data_walk (the first level for 64-bit mode, the
// second-level table of the low 2^46 bytes for 32-bit mode). A missing link
// leaves at once through `leave` (the immediate exit of the access's kind),
// so that an access the maps cannot serve costs no host fault.
void Emit_Page_Entry(CodeSink* s, bool mode64, uint64_t leave) {
  static const int32_t walk = Field([](ThreadState* t) { return &t->jit.data_walk; }, "jit.data_walk");
  Thread_Field(s, 0x8B, X86_RDX, walk);        // mov rdx, [rbx + data walk]
  if (mode64) {
    Bytes(s, {0x48, 0x89, 0xF1});              // mov rcx, rsi
    Bytes(s, {0x48, 0xC1, 0xE9, 46});          // shr rcx, 46
    Bytes(s, {0x48, 0x8B, 0x0C, 0xCA});        // mov rcx, [rdx + rcx*8]
    Leave_If_No_Link(s, leave);
    Bytes(s, {0x48, 0x89, 0xF2});              // mov rdx, rsi
    Bytes(s, {0x48, 0xC1, 0xEA, 28});          // shr rdx, 28
    Bytes(s, {0x81, 0xE2});                    // and edx, 0x3FFFF
    sink_emit4(s, 0x3FFFF);
    Add_Bias(s, X86_RCX);                      // add rcx, bias
    Bytes(s, {0x48, 0x8B, 0x0C, 0xD1});        // mov rcx, [rcx + rdx*8]
  } else {
    Bytes(s, {0x89, 0xF1});                    // mov ecx, esi
    Bytes(s, {0xC1, 0xE9, 28});                // shr ecx, 28
    Bytes(s, {0x48, 0x8B, 0x0C, 0xCA});        // mov rcx, [rdx + rcx*8]
  }
  Leave_If_No_Link(s, leave);
  Bytes(s, {0x89, 0xF2});                      // mov edx, esi
  Bytes(s, {0xC1, 0xEA, 12});                  // shr edx, 12
  Bytes(s, {0x81, 0xE2});                      // and edx, 0xFFFF
  sink_emit4(s, 0xFFFF);
  Bytes(s, {0x48, 0xC1, 0xE2, 5});             // shl rdx, 5
  Add_Bias(s, X86_RCX);                        // add rcx, bias
  Bytes(s, {0x48, 0x01, 0xD1});                // add rcx, rdx
}

// rsi := bias + (EA AND 0xFFF) + rcx.
void Emit_Host_Address(CodeSink* s) {
  Bytes(s, {0x81, 0xE6});                      // and esi, 0xFFF
  sink_emit4(s, 0xFFF);
  Add_Bias(s, X86_RSI);                        // add rsi, bias
  Bytes(s, {0x48, 0x01, 0xCE});                // add rsi, rcx
  sink_emit1(s, 0xC3);                         // ret
}

// With rcx the page's link: while the thread's run names this very routine
// (and not a check that passes accesses on to it), the page goes into the
// run's lookup cache that generated code reads inline (see translate_insn.h).
void Emit_Cache_Fill(CodeSink* s, uint64_t start, bool store, bool mode64) {
  const int32_t routine = store ? jit_field_store_routine() : jit_field_load_routine();
  const int32_t cache = jit_field_lookup_cache(store ? 1 : 0);
  Bytes(s, {0x48, 0x8D, 0x15});                // lea rdx, [rip + start]
  sink_emit4(s, static_cast<uint32_t>(static_cast<int32_t>(start - (sink_pos(s) + 4))));
  Thread_Field(s, 0x3B, X86_RDX, routine);     // cmp rdx, [rbx + routine]
  Bytes(s, {0x75});                            // jne plain
  const uint64_t plain = sink_pos(s);
  sink_emit1(s, 0);
  Bytes(s, {0x89, 0xF2});                      // mov edx, esi
  Bytes(s, {0xC1, 0xEA, 8});                   // shr edx, 8
  Bytes(s, {0x81, 0xE2});                      // and edx, 0xF0: the entry's offset
  sink_emit4(s, 0xF0);
  // What the entry held goes to the second way.
  Bytes(s, {0x50});                            // push rax
  for (const int32_t half : {0, 8}) {
    Bytes(s, {0x48, 0x8B, 0x84, 0x13});        // mov rax, [rbx + rdx + first way]
    sink_emit4(s, static_cast<uint32_t>(cache + half));
    Bytes(s, {0x48, 0x89, 0x84, 0x13});        // mov [rbx + rdx + second way], rax
    sink_emit4(s, static_cast<uint32_t>(cache + JIT_LOOKUP_SECOND + half));
  }
  Bytes(s, {0x58});                            // pop rax
  Add_Bias(s, X86_RCX);                        // add rcx, bias: the host page
  Bytes(s, {0x48, 0x89, 0x8C, 0x13});          // mov [rbx + rdx + host], rcx
  sink_emit4(s, static_cast<uint32_t>(cache + 8));
  if (mode64) {
    Bytes(s, {0x48, 0x89, 0xF1});              // mov rcx, rsi
    Bytes(s, {0x48, 0x81, 0xE1});              // and rcx, -4096
  } else {
    Bytes(s, {0x89, 0xF1});                    // mov ecx, esi
    Bytes(s, {0x81, 0xE1});                    // and ecx, 0xFFFFF000
  }
  sink_emit4(s, 0xFFFFF000u);
  Bytes(s, {0x48, 0x89, 0x8C, 0x13});          // mov [rbx + rdx + key], rcx
  sink_emit4(s, static_cast<uint32_t>(cache));
  if (mode64) {
    // The 64-bit entry: the host page less the key, which the address as
    // it is then goes on.
    Bytes(s, {0x48, 0x29, 0x8C, 0x13});        // sub [rbx + rdx + host], rcx
    sink_emit4(s, static_cast<uint32_t>(cache + 8));
  } else {
    Bytes(s, {0x81, 0xE6});                    // and esi, 0xFFF
    sink_emit4(s, 0xFFF);
  }
  Bytes(s, {0x48, 0x03, 0xB4, 0x13});          // add rsi, [rbx + rdx + host]
  sink_emit4(s, static_cast<uint32_t>(cache + 8));
  sink_emit1(s, 0xC3);                         // ret
  *reinterpret_cast<uint8_t*>(plain) = static_cast<uint8_t>(sink_pos(s) - (plain + 1));
}

// A keyed lookup's start: the address as it is kept in the thread, rsi
// := its key, (EA AND the fetch mask) OR the fetch offset. The mask and
// offset change only the bits above the page offset.
void Emit_Key(CodeSink* s) {
  static const int32_t kept = Field([](ThreadState* t) { return &t->jit.lookup_ea; }, "jit.lookup_ea");
  static const int32_t mask = Field([](ThreadState* t) { return &t->jit.fetch_mask; }, "jit.fetch_mask");
  static const int32_t offset = Field([](ThreadState* t) { return &t->jit.fetch_offset; }, "jit.fetch_offset");
  Thread_Field(s, 0x89, X86_RSI, kept);        // mov [rbx + kept], rsi
  Thread_Field(s, 0x23, X86_RSI, mask);        // and rsi, [rbx + fetch mask]
  Thread_Field(s, 0x0B, X86_RSI, offset);      // or rsi, [rbx + fetch offset]
}

// The address as it is back in rsi after a keyed walk (the lookup cache
// and the host address take it).
void Emit_Unkey(CodeSink* s) {
  static const int32_t kept = Field([](ThreadState* t) { return &t->jit.lookup_ea; }, "jit.lookup_ea");
  Thread_Field(s, 0x8B, X86_RSI, kept);        // mov rsi, [rbx + kept]
}

uint64_t Emit_Load_Lookup(CodeSink* s, bool mode64, bool keyed) {
  const uint64_t start = sink_pos(s);
  const uint64_t leave = g_table[JIT_IMMEDIATE_EXIT2];
  if (keyed) Emit_Key(s);
  Emit_Page_Entry(s, mode64, leave);
  Bytes(s, {0x48, 0x8B, 0x49, static_cast<uint8_t>(emat_load_offset())});  // mov rcx, [rcx + load]
  Leave_If_No_Link(s, leave);
  if (keyed) Emit_Unkey(s);
  Emit_Cache_Fill(s, start, false, mode64);
  Emit_Host_Address(s);
  return start;
}

// The store field links the page's frame; the frame's store entry is the
// host page's link, 0 while stores into the page must leave: such a store
// (a page that holds translated code) leaves with exit write as a store
// into an unmapped page does, through the immediate exit rather than a
// host fault. A page whose translated code checks itself takes the store,
// but stays out of the run's lookup cache of stores: the stores that run
// in place on the cache's pages (the plain roads) may reach only pages
// without translated code, as the routines' own stores do without leaving.
uint64_t Emit_Store_Lookup(CodeSink* s, bool mode64, bool keyed) {
  static_assert(offsetof(frame_s, code32) < 128 && offsetof(frame_s, code64) < 128 &&
                offsetof(frame_s, host_page_link) < 128);
  const uint64_t start = sink_pos(s);
  const uint64_t leave = g_table[JIT_IMMEDIATE_EXIT];
  if (keyed) Emit_Key(s);
  Emit_Page_Entry(s, mode64, leave);
  Bytes(s, {0x48, 0x8B, 0x49, static_cast<uint8_t>(emat_store_offset())});  // mov rcx, [rcx + store]
  Leave_If_No_Link(s, leave);
  Add_Bias(s, X86_RCX);                        // add rcx, bias: the frame
  Bytes(s, {0x48, 0x8B, 0x51, static_cast<uint8_t>(offsetof(frame_s, code32))});  // mov rdx, [rcx + code32]
  Bytes(s, {0x48, 0x0B, 0x51, static_cast<uint8_t>(offsetof(frame_s, code64))});  // or rdx, [rcx + code64]
  Bytes(s, {0x48, 0x8B, 0x49, static_cast<uint8_t>(offsetof(frame_s, host_page_link))});  // mov rcx, [rcx + link]
  Leave_If_No_Link(s, leave);
  if (keyed) Emit_Unkey(s);
  Bytes(s, {0x48, 0x85, 0xD2});                // test rdx, rdx
  Bytes(s, {0x75});                            // jnz over the cache fill
  const uint64_t coded = sink_pos(s);
  sink_emit1(s, 0);
  Emit_Cache_Fill(s, start, true, mode64);
  *reinterpret_cast<uint8_t*>(coded) = static_cast<uint8_t>(sink_pos(s) - (coded + 1));
  Emit_Host_Address(s);
  return start;
}

// The chain: the slot of the address in r12 through the fetch map, entered
// with r13 on its page (see jit.h). eax holds exit fetch throughout.
uint64_t Emit_Chain(CodeSink* s, bool mode64) {
  static const int32_t mask = Field([](ThreadState* t) { return &t->jit.fetch_mask; }, "jit.fetch_mask");
  static const int32_t offset = Field([](ThreadState* t) { return &t->jit.fetch_offset; }, "jit.fetch_offset");
  static const int32_t table = Field([](ThreadState* t) { return &t->jit.fetch_table; }, "jit.fetch_table");
  const uint64_t start = sink_pos(s);
  // rsi := the map's key of the address; the page entry as the data
  // lookups walk it, from the first level of the fetch map.
  Bytes(s, {0x4C, 0x89, 0xE6});                // mov rsi, r12
  Thread_Field(s, 0x23, X86_RSI, mask);        // and rsi, [rbx + fetch mask]
  Thread_Field(s, 0x0B, X86_RSI, offset);      // or rsi, [rbx + fetch offset]
  Thread_Field(s, 0x8B, X86_RDI, table);       // mov rdi, [rbx + fetch table]
  // A missing link anywhere (a page the map lacks, or one without code
  // for the mode) leaves with exit fetch: the rel32 fields of those jumps.
  std::vector<uint64_t> missing;
  const auto leave_if_zero = [&](uint8_t rex, uint8_t modrm) {
    Bytes(s, {rex, 0x85, modrm});              // test reg, reg
    Bytes(s, {0x0F, 0x84});                    // jz leave
    missing.push_back(sink_pos(s));
    sink_emit4(s, 0);
  };
  Bytes(s, {0x48, 0x89, 0xF1});                // mov rcx, rsi
  Bytes(s, {0x48, 0xC1, 0xE9, 46});            // shr rcx, 46
  Bytes(s, {0x48, 0x8B, 0x0C, 0xCF});          // mov rcx, [rdi + rcx*8]
  leave_if_zero(0x48, 0xC9);
  Bytes(s, {0x48, 0x89, 0xF2});                // mov rdx, rsi
  Bytes(s, {0x48, 0xC1, 0xEA, 28});            // shr rdx, 28
  Bytes(s, {0x81, 0xE2});                      // and edx, 0x3FFFF
  sink_emit4(s, 0x3FFFF);
  Add_Bias(s, X86_RCX);                        // add rcx, bias
  Bytes(s, {0x48, 0x8B, 0x0C, 0xD1});          // mov rcx, [rcx + rdx*8]
  leave_if_zero(0x48, 0xC9);
  Bytes(s, {0x89, 0xF2});                      // mov edx, esi
  Bytes(s, {0xC1, 0xEA, 12});                  // shr edx, 12
  Bytes(s, {0x81, 0xE2});                      // and edx, 0xFFFF
  sink_emit4(s, 0xFFFF);
  Bytes(s, {0x48, 0xC1, 0xE2, 5});             // shl rdx, 5
  Add_Bias(s, X86_RCX);                        // add rcx, bias
  Bytes(s, {0x48, 0x01, 0xD1});                // add rcx, rdx: the page entry
  // The frame (its link in the fetch field), its mark and its code.
  Bytes(s, {0x48, 0x8B, 0x49, static_cast<uint8_t>(emat_fetch_offset())});  // mov rcx, [rcx + fetch]
  leave_if_zero(0x48, 0xC9);
  Add_Bias(s, X86_RCX);                        // add rcx, bias
  Bytes(s, {0x83, 0xB9});                      // cmp dword [rcx + attribute], 0
  sink_emit4(s, static_cast<uint32_t>(offsetof(frame_s, attribute)));
  sink_emit1(s, 0);
  Bytes(s, {0x75});                            // jne leave
  const uint64_t marked = sink_pos(s);
  sink_emit1(s, 0);
  Bytes(s, {0x48, 0x8B, 0x91});                // mov rdx, [rcx + code of the mode]
  sink_emit4(s, static_cast<uint32_t>(mode64 ? offsetof(frame_s, code64) : offsetof(frame_s, code32)));
  leave_if_zero(0x48, 0xD2);
  Add_Bias(s, X86_RDX);                        // add rdx, bias: the xframe
  Bytes(s, {0x48, 0x8B, 0xBA});                // mov rdi, [rdx + timing epoch]
  sink_emit4(s, static_cast<uint32_t>(offsetof(xframe, timing_epoch)));
  Bytes(s, {0x49, 0xB8});                      // mov r8, &InstrInfo_Timing_Epoch
  const uint64_t epoch = reinterpret_cast<uint64_t>(&InstrInfo_Timing_Epoch);
  sink_emit4(s, static_cast<uint32_t>(epoch));
  sink_emit4(s, static_cast<uint32_t>(epoch >> 32));
  Bytes(s, {0x49, 0x3B, 0x38});                // cmp rdi, [r8]
  Bytes(s, {0x75});                            // jne leave
  const uint64_t stale = sink_pos(s);
  sink_emit1(s, 0);
  Bytes(s, {0x4C, 0x8B, 0xA9});                // mov r13, [rcx + host page]
  sink_emit4(s, static_cast<uint32_t>(offsetof(frame_s, host_page)));
  Bytes(s, {0x44, 0x89, 0xE7});                // mov edi, r12d
  Bytes(s, {0xC1, 0xEF, 2});                   // shr edi, 2
  Bytes(s, {0x81, 0xE7});                      // and edi, 0x3FF
  sink_emit4(s, 0x3FF);
  Bytes(s, {0xFF, 0x24, 0xFA});                // jmp [rdx + rdi*8]: the slot
  const uint64_t leave = sink_pos(s);
  for (uint64_t at : {marked, stale}) *reinterpret_cast<uint8_t*>(at) = static_cast<uint8_t>(leave - (at + 1));
  for (uint64_t field : missing) {
    const auto displacement = static_cast<int32_t>(leave - (field + 4));
    std::memcpy(reinterpret_cast<void*>(field), &displacement, 4);
  }
  sink_emit1(s, 0xC3);                         // ret: to the exit path, eax = fetch
  return start;
}

// Entry: saves the callee-saved registers, loads the register roles,
// records the data lookups' table, the stack pointer and exit path, and
// calls the slot in rsi. The exit path follows the call.
uint64_t Emit_Entry(CodeSink* s, bool mode64, uint64_t* exit_path) {
  static const int32_t walk = Field([](ThreadState* t) { return &t->jit.data_walk; }, "jit.data_walk");
  static const int32_t bias = Field([](ThreadState* t) { return &t->jit.bias; }, "jit.bias");
  const uint64_t start = sink_pos(s);
  Bytes(s, {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});  // push rbx rbp r12 r13 r14 r15
  Bytes(s, {0x48, 0x83, 0xEC, 0x08});          // sub rsp, 8 (the slot's stack is aligned as a function's)
  Bytes(s, {0x48, 0x89, 0xFB});                // mov rbx, rdi
  Thread_Field(s, 0x89, X86_R8, bias);         // mov [rbx + bias], r8
  if (!mode64) {
    // The second-level table of the low 2^46 bytes.
    Bytes(s, {0x48, 0x8B, 0x09});              // mov rcx, [rcx]
    Bytes(s, {0x4C, 0x01, 0xC1});              // add rcx, r8
  }
  Thread_Field(s, 0x89, X86_RCX, walk);        // mov [rbx + data walk], rcx
  Bytes(s, {0x48, 0x8D, 0x6A, 0x01});          // lea rbp, [rdx + 1]: the budget
  Thread_Field(s, 0x8B, X86_R12, jit_field_pc());
  Thread_Field(s, 0x8B, X86_R13, jit_field_page());
  Thread_Field(s, 0x89, X86_RSP, jit_field_stack());
  Bytes(s, {0x48, 0x8D, 0x05});                // lea rax, [rip + exit]
  const uint64_t rel = sink_pos(s);
  sink_emit4(s, 0);
  Thread_Field(s, 0x89, X86_RAX, jit_field_recovery());
  Bytes(s, {0xFF, 0xD6});                      // call rsi
  *exit_path = sink_pos(s);
  const auto displacement = static_cast<int32_t>(*exit_path - (rel + 4));
  std::memcpy(reinterpret_cast<void*>(rel), &displacement, 4);
  Thread_Field(s, 0x89, X86_RAX, jit_field_reason(), false);
  // The GPR cache's registers as the code left them: a fault or a lookup
  // that left at once may leave GPRs there that their fields lack
  // (jit_exit_spills).
  Bytes(s, {0x48, 0xB8});                      // mov rax, &g_spills
  const uint64_t spills = reinterpret_cast<uint64_t>(g_spills);
  for (int k = 0; k < 8; ++k) sink_emit1(s, static_cast<uint8_t>(spills >> (8 * k)));
  for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i) {
    const x86_insn keep = x86_insn_mem(0x89, jitx::GPR_CACHE_REGS[i], X86_RAX, 8 * i, true);  // mov [rax + 8i], reg
    x86_emit(&keep, s);
  }
  Thread_Field(s, 0x89, X86_R13, jit_field_page());
  Thread_Field(s, 0x89, X86_R12, jit_field_pc());
  Bytes(s, {0x89, 0xE8});                      // mov eax, ebp: the budget left
  Bytes(s, {0x48, 0x83, 0xC4, 0x08});          // add rsp, 8
  Bytes(s, {0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});  // pop ... ret
  return start;
}

// The store routine of a run that may not store inline (the access leaves
// with exit write from wherever it was called), and the load routine of a
// run that may not load inline (exit read).
uint64_t Emit_Immediate_Exit(CodeSink* s, uint8_t reason) {
  const uint64_t start = sink_pos(s);
  Bytes(s, {0xB8, reason, 0, 0, 0});           // mov eax, reason
  Bytes(s, {0x48, 0x8B, 0x0C, 0x24});          // mov rcx, [rsp]: where the slot called from
  Thread_Field(s, 0x89, X86_RCX, jit_field_exit_site());
  Thread_Field(s, 0x8B, X86_RSP, jit_field_stack());
  Bytes(s, {0xFF, 0xA3});                      // jmp [rbx + recovery]
  sink_emit4(s, static_cast<uint32_t>(jit_field_recovery()));
  return start;
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t jit_field_pc() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.pc; }, "jit.pc");
  return d;
}
int32_t jit_field_extra_cycles() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.extra_cycles; }, "jit.extra_cycles");
  return d;
}
int32_t jit_field_last_extra() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.last_extra; }, "jit.last_extra");
  return d;
}
int32_t jit_field_page() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.page; }, "jit.page");
  return d;
}
int32_t jit_field_recovery() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.recovery; }, "jit.recovery");
  return d;
}
int32_t jit_field_stack() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.stack; }, "jit.stack");
  return d;
}
int32_t jit_field_exit_site() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.exit_site[0]; }, "jit.exit_site");
  return d;
}
int32_t jit_field_epoch() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.epoch; }, "jit.epoch");
  return d;
}
int32_t jit_field_careful_wanted() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.careful_wanted; }, "jit.careful_wanted");
  return d;
}
int32_t jit_field_run_host() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.run_host; }, "jit.run_host");
  return d;
}
int32_t jit_field_reason() {
  static const int32_t d = Field([](ThreadState* t) { return &t->translator_exit_reason; }, "translator_exit_reason");
  return d;
}
int32_t jit_field_load_routine() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.load_routine; }, "jit.load_routine");
  return d;
}
int32_t jit_field_chain_routine() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.chain_routine; }, "jit.chain_routine");
  return d;
}
int32_t jit_field_store_routine() {
  static const int32_t d = Field([](ThreadState* t) { return &t->jit.store_routine; }, "jit.store_routine");
  return d;
}

int32_t jit_field_lookup_cache(int side) {
  static const int32_t d[3] = {
      Field([](ThreadState* t) { return &t->jit.lookup_cache[0][0].key; }, "jit.lookup_cache[0]"),
      Field([](ThreadState* t) { return &t->jit.lookup_cache[1][0].key; }, "jit.lookup_cache[1]"),
      Field([](ThreadState* t) { return &t->jit.lookup_cache[2][0].key; }, "jit.lookup_cache[2]"),
  };
  return d[side >= 0 && side <= JIT_LOOKUP_BOTH ? side : 0];
}

void jit_lookup_cache_clear(ThreadState* thread) {
  // Never 0, the stamp of a block not yet checked.
  static uint64_t epochs = 0;
  thread->jit.epoch = ++epochs;
  // A key no probe makes (its page offset all ones) empties an entry; the
  // cache of pages both others hold has one way.
  auto& caches = thread->jit.lookup_cache;
  for (int side = 0; side < JIT_LOOKUP_BOTH; ++side)
    for (auto& entry : caches[side]) entry.key = ~0ull;
  for (int i = 0; i < JIT_LOOKUP_SECOND / 16; ++i) caches[JIT_LOOKUP_BOTH][i].key = ~0ull;
}

int jit_trampoline_new(int flag) {
  if (g_page) return g_table[JIT_ENTRY64] != 0;
  g_page = static_cast<char*>(emat_map("JIT trampoline", kTrampolineSize, PROT_READ | PROT_WRITE | PROT_EXEC, 1, nullptr));
  if (!g_page) return 0;
  // Writable while it is emitted, then read and execute only.
  mprotect(g_page, kTrampolineSize, PROT_READ | PROT_WRITE);
  CodeSink sink;
  sink_init(&sink, g_page, kTrampolineSize);
  uint64_t exit32 = 0, exit64 = 0;
  g_table[JIT_ENTRY32] = Emit_Entry(&sink, false, &exit32);
  g_table[JIT_EXIT32] = exit32;
  g_table[JIT_ENTRY64] = flag ? Emit_Entry(&sink, true, &exit64) : g_table[JIT_ENTRY32];
  g_table[JIT_EXIT64] = flag ? exit64 : exit32;
  // The immediate exits first: the lookups leave through them.
  g_table[JIT_IMMEDIATE_EXIT] = Emit_Immediate_Exit(&sink, 23);   // write
  g_table[JIT_IMMEDIATE_EXIT2] = Emit_Immediate_Exit(&sink, 17);  // read
  g_table[JIT_LOAD32] = Emit_Load_Lookup(&sink, false, false);
  g_table[JIT_LOAD64] = flag ? Emit_Load_Lookup(&sink, true, false) : g_table[JIT_LOAD32];
  g_table[JIT_STORE32] = Emit_Store_Lookup(&sink, false, false);
  g_table[JIT_STORE64] = flag ? Emit_Store_Lookup(&sink, true, false) : g_table[JIT_STORE32];
  g_table[JIT_LOAD32_KEYED] = Emit_Load_Lookup(&sink, false, true);
  g_table[JIT_LOAD64_KEYED] = flag ? Emit_Load_Lookup(&sink, true, true) : g_table[JIT_LOAD32_KEYED];
  g_table[JIT_STORE32_KEYED] = Emit_Store_Lookup(&sink, false, true);
  g_table[JIT_STORE64_KEYED] = flag ? Emit_Store_Lookup(&sink, true, true) : g_table[JIT_STORE32_KEYED];
  g_table[JIT_CHAIN32] = Emit_Chain(&sink, false);
  g_table[JIT_CHAIN64] = flag ? Emit_Chain(&sink, true) : g_table[JIT_CHAIN32];
  if (mprotect(g_page, kTrampolineSize, PROT_READ | PROT_EXEC) != 0) {
    WARNING(1, "JIT trampoline: the page cannot be made executable; turbo mode runs the slow way");
    for (uint64_t& entry : g_table) entry = 0;
    return 0;
  }
  jit_code_region_add(reinterpret_cast<uint64_t>(g_page), kTrampolineSize);
  return 1;
}

uint64_t jit_trampoline(int entry) {
  return entry >= 0 && entry < JIT_TRAMPOLINE_ENTRIES ? g_table[entry] : 0;
}

uint32_t turbo_frame_call(ThreadState* thread, uint64_t entry, uint64_t slot_code, uint32_t count,
                          uint64_t data_table, const char* bias) {
  using Entry = uint32_t (*)(ThreadState*, uint64_t, uint64_t, uint64_t, const char*);
  g_running = thread;
  g_previous_hook = tsim_set_segv_hook(jit_handler);
  const uint32_t remaining = reinterpret_cast<Entry>(entry)(thread, slot_code, count, data_table, bias);
  tsim_set_segv_hook(g_previous_hook);
  g_running = nullptr;
  turbo_stats_fold(thread);
  return remaining;
}

int jit_handler(int signal, siginfo_t* info, void* context) {
  if (signal != SIGSEGV || !g_running || !info || !context) return 0;
  auto* uc = static_cast<ucontext_t*>(context);
  greg_t* regs = uc->uc_mcontext.gregs;
  const uint64_t rip = static_cast<uint64_t>(regs[REG_RIP]);
  const uint64_t data = reinterpret_cast<uint64_t>(info->si_addr);
  const uint64_t bias = reinterpret_cast<uint64_t>(emat_get_bias());
  // Only faults of generated code on the bias region are ours; anything
  // else (a callout's C code, a simulator fault) goes on to the kernel.
  if (!jit_in_code(rip) || data < bias || data - bias >= EMAT_BIAS_SIZE) return 0;
  if (static_cast<uint64_t>(regs[REG_RBX]) != reinterpret_cast<uint64_t>(g_running)) return 0;
  ThreadState* t = g_running;
  if (DebugFlag_Level[DEBUG_TURBO] > 0)
    DEBUG_MESSAGE("TURBO", nullptr, t, "jit_handler(%d): T = 0x%llx, why = %d, epc = 0x%016llX, mpc = 0x%llx", signal,
                  static_cast<ull>(regs[REG_RBX]), static_cast<int>(regs[REG_RAX]), static_cast<ull>(rip),
                  static_cast<ull>(regs[REG_R13]));
  tsim_set_segv_hook(g_previous_hook);
  ++g_faults;
  // The slot that faulted: the faulting instruction, or the return address
  // of the lookup routine it called.
  t->jit.exit_site[0] = rip;
  t->jit.exit_site[1] = *reinterpret_cast<const uint64_t*>(regs[REG_RSP]);
  // The access's reason, where the page's table has it (its code does not
  // load it into eax then).
  for (uint64_t site : t->jit.exit_site)
    if (const uint32_t reason = xframe_site_fault_reason(site)) {
      regs[REG_RAX] = static_cast<greg_t>(reason);
      break;
    }
  regs[REG_RIP] = static_cast<greg_t>(t->jit.recovery);
  regs[REG_RSP] = static_cast<greg_t>(t->jit.stack);
  return 1;
}

uint64_t jit_faults_taken() { return g_faults; }
const uint64_t* jit_exit_spills() { return g_spills; }

void jit_code_region_add(uint64_t start, uint64_t size) { Regions()[start] = start + size; }
void jit_code_region_remove(uint64_t start) { Regions().erase(start); }

bool jit_in_code(uint64_t address) {
  const auto& regions = Regions();
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return false;
  --it;
  return address < it->second;
}
