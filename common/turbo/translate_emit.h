// The x86-64 forms the instruction translator builds its slots from: thread
// field access, constants, register-register and immediate ALU forms,
// shifts, flag tests and short forward jumps. Internal to common/turbo.
#pragma once

#include <cstdint>
#include <vector>

#include "common/turbo/code_sink.h"
#include "common/turbo/x86_encoder.h"

struct ThreadState;

namespace jitx {

// The offset of a field of the thread record, measured on a blank record
// (ThreadState is not standard-layout, so offsetof does not apply).
template <typename Record = ::ThreadState, typename F>
uint64_t Field_Offset(F field) {
  alignas(Record) static unsigned char storage[sizeof(Record)];
  auto* t = reinterpret_cast<Record*>(storage);
  return static_cast<uint64_t>(reinterpret_cast<const unsigned char*>(field(t)) - storage);
}

// x86 condition codes (the low nibble of Jcc, SETcc and CMOVcc).
enum Cond : uint8_t {
  CC_O = 0, CC_NO = 1, CC_B = 2, CC_AE = 3, CC_E = 4, CC_NE = 5, CC_BE = 6, CC_A = 7,
  CC_S = 8, CC_NS = 9, CC_L = 0xC, CC_GE = 0xD, CC_LE = 0xE, CC_G = 0xF,
};

// The one-byte opcodes of "reg op= r/m".
enum AluOp : uint8_t {
  ALU_ADD = 0x03, ALU_OR = 0x0B, ALU_ADC = 0x13, ALU_SBB = 0x1B, ALU_AND = 0x23,
  ALU_SUB = 0x2B, ALU_XOR = 0x33, ALU_CMP = 0x3B, ALU_MOV = 0x8B, ALU_TEST = 0x85,
};
// The /digit of the 81 group.
enum AluImm : uint8_t { IMM_ADD = 0, IMM_OR = 1, IMM_AND = 4, IMM_SUB = 5, IMM_XOR = 6, IMM_CMP = 7 };
// The /digit of the C1 and D3 groups.
enum Shift : uint8_t { SH_ROL = 0, SH_ROR = 1, SH_SHL = 4, SH_SHR = 5, SH_SAR = 7 };
// The /digit of the F7 group.
enum Unary : uint8_t { UN_NOT = 2, UN_NEG = 3, UN_MUL = 4, UN_IMUL = 5, UN_DIV = 6, UN_IDIV = 7 };

// Thread-state displacements. A GPR's field named by Gpr_Disp may be
// written by the code that uses it: the register cache below forgets that
// GPR. Gpr_Read_Disp is for code that only reads the field.
int32_t Gpr_Disp(uint32_t n);
int32_t Gpr_Read_Disp(uint32_t n);
int32_t Cr_Disp();
int32_t Xer_Disp();
int32_t Lr_Disp();
int32_t Ctr_Disp();
int32_t Msr_Disp();
// FPR n's doubleword.
int32_t Fpr_Disp(uint32_t n);
// The MSR's register-trigger pointer.
int32_t Msr_Trigger_Disp();
// The representation tag of FPR n (a 32-bit word).
int32_t Fpr_Rep_Disp(uint32_t n);
// The thread's watch word, GPR n's trigger pointer and the statistics
// record pointer.
int32_t Watch_Disp();
int32_t Gpr_Trigger_Disp(uint32_t n);
int32_t Stats_Disp();
// The supervisor SPRs generated code moves: SRR0 26, SRR1 27, DSISR 18,
// DAR 19, SPRG0..3 272..275 (259 reads SPRG3); -1 for any other. `wide` is
// false for the 32-bit DSISR.
int32_t Spr_Disp(uint32_t spr, bool* wide);

// reg := field (64 bits), reg := low word (zero-extended), reg := low word
// sign-extended; field := reg (64 bits).
void Load64(CodeSink* s, int reg, int32_t disp);
void Load32(CodeSink* s, int reg, int32_t disp);
void Load32_Sx(CodeSink* s, int reg, int32_t disp);
void Store64(CodeSink* s, int32_t disp, int reg);
void Store32(CodeSink* s, int32_t disp, int reg);

// reg := value in the shortest form.
void Mov_Imm(CodeSink* s, int reg, uint64_t value);
// dst op= src.
void Alu(CodeSink* s, AluOp op, int dst, int src, bool wide);
// reg op= sign-extended imm32.
void Alu_Imm(CodeSink* s, AluImm op, int reg, int32_t imm, bool wide);
void Shift_Imm(CodeSink* s, Shift op, int reg, uint8_t count, bool wide);
void Shift_Cl(CodeSink* s, Shift op, int reg, bool wide);
void Unary_Op(CodeSink* s, Unary op, int reg, bool wide);
// dst := dst * src (signed, low half).
void Imul(CodeSink* s, int dst, int src, bool wide);
// dst := src * imm32.
void Imul_Imm(CodeSink* s, int dst, int src, int32_t imm, bool wide);
// dst := sign-extended low word of src.
void Movsxd(CodeSink* s, int dst, int src);
// lea dst, [a + b] (64 bits): a sum into a third register, flags as they were.
void Lea_Sum(CodeSink* s, int dst, int a, int b);
// The low byte of reg := condition, then reg := that byte zero-extended.
void Setcc_Zx(CodeSink* s, Cond cc, int reg);
void Cmov(CodeSink* s, Cond cc, int dst, int src, bool wide);
void Bsr(CodeSink* s, int dst, int src, bool wide);
// CF := bit `bit` of the 64-bit field.
void Bt_Field(CodeSink* s, int32_t disp, uint8_t bit);
// edx-sign from eax (cdq) or rdx from rax (cqo).
void Sign_Extend_Ax(CodeSink* s, bool wide);

// A short forward jump whose 8-bit displacement is patched by Land.
uint64_t Jcc8(CodeSink* s, Cond cc);
uint64_t Jmp8(CodeSink* s);
void Land(CodeSink* s, uint64_t placeholder);
// A rel32 jump (or Jcc) with its field at the returned address.
uint64_t Jmp32(CodeSink* s);
// Writes the rel32 field at `field` to reach `target`; false when it does
// not fit.
bool Patch32(uint64_t field, uint64_t target);
// A rel32 Jcc with its field at the returned address, for Patch32.
uint64_t Jcc32(CodeSink* s, Cond cc);

// The big-endian moves: movbe where the host has it (it loads or stores
// with the bytes reversed in one instruction), else a move and a bswap.
// Movbe_Set turns movbe off, or back on where the host has it, for the code
// built after (the tests run both forms); Movbe_On says which is in use.
bool Movbe_On();
void Movbe_Set(bool on);
// reg := the 4 (zero-extended) or 8 bytes at [base + disp], reversed.
void Load_Reversed(CodeSink* s, int reg, int base, int32_t disp, bool wide);
// [base + disp] := the low 2, 4 or 8 bytes of reg, reversed. Without movbe
// reg itself is reversed first (its value is then no longer kept there).
void Store_Reversed(CodeSink* s, int base, int32_t disp, int reg, uint32_t size);

// op reg, [rbx + rdx + disp32] (64 bits): a thread field indexed by rdx.
void Thread_Indexed(CodeSink* s, uint8_t opcode, int reg, int32_t disp);
// `opcode` (after the REX byte `rex`, 0: none) with ModRM reg field `reg`
// and the rip-relative operand at `target`, which must lie within 2 GB.
void Rip_Operand(CodeSink* s, uint8_t rex, uint8_t opcode, uint8_t reg, const void* target);
// The run's lookup cache of the side (loads, or stores) for the effective
// address in register `ea`, in the frame's width: Lookup_Cache_Probe sets
// rcx to the page's key and rdx to its entry's offset, (key >> 8) AND 0xF0
// (ch once the low 12 bits are clear), and compares the key with the
// entry's, so that ZF is set on a hit; Lookup_Cache_Host then turns `ea`
// into the host address the entry gives (a 64-bit-mode entry holds the
// host page less its key, so the address as it is goes on it; a 32-bit-
// mode one the host page). With `size` (2, 4 or 8) the key keeps the
// address's low bits below the size, so that an access not aligned to its
// size misses: its miss checks whether it crosses a 32-byte block first
// (emit_lookup_miss_jump), and an aligned one never does.
void Lookup_Cache_Probe(CodeSink* s, int ea, bool store, bool m64, uint32_t size = 1);
void Lookup_Cache_Host(CodeSink* s, int ea, bool store, bool m64);
// The shared probe of a run (translate_runs.h), at its first access with
// the address in `ea`, in a 64-bit-mode frame: rdx := the entry's offset
// for the run's lowest address (ea + low_rel, its bits below `align`
// kept), rcx := the key of the run's last aligned place (ea + cover_rel,
// the same bits kept), compared with that entry's key, so that ZF is set
// where the whole run lies on the entry's page, aligned. With `both` (a run
// of loads and stores) the key is compared with the entry of the cache of
// pages both hold (JIT_LOOKUP_BOTH).
void Run_Cache_Probe(CodeSink* s, int ea, bool store, bool both, int32_t low_rel, int32_t cover_rel,
                     uint32_t align);
// After a hit of that probe: rdi := the host address of `ea`.
void Run_Cache_Host(CodeSink* s, int ea, bool store, bool both);

// Where that probe missed, with rcx and rdx as it left them: the entry's
// second way; for a run of both, the loads' and the stores' caches, each
// in either way, and where both hold the page, it goes into the cache of
// pages both hold. A hit falls through with rdi as Run_Cache_Host gives
// it; the rel32 jumps returned go on where it misses.
std::vector<uint64_t> Run_Cache_Second(CodeSink* s, int ea, bool store, bool both);

// Leaves with `reason` when the flags say `cc` (a jump over the exit on
// the opposite condition).
void Exit_If(CodeSink* s, Cond cc, uint32_t reason);

// The GPR cache's host registers, in the order every per-register map of
// it (the spills, a loop's head, jit_exit_spills) follows.
constexpr int GPR_CACHE_COUNT = 6;
constexpr int GPR_CACHE_REGS[GPR_CACHE_COUNT] = {X86_R8, X86_R9, X86_R10, X86_R11, X86_R14, X86_R15};

// The GPR cache: within a straight-line block, guest GPRs stay in the
// host registers GPR_CACHE_REGS once read or written, so that later
// instructions of the block read them there. The cache is write-back: a
// GPR's new value stays in its register alone until one of the ways out
// writes it to the thread's field. Every exit emitted (emit_exit and the
// chain) writes back what is pending at its place without changing what
// the code after it holds; a callout, a branch, a form not written for
// the cache and a block start flush it first (Gpr_Cache_Flush); an inner
// target joins it (Gpr_Cache_Join_Arrive). A faulting access and a lookup that leaves at once
// cannot do that: the exit path keeps the cache's registers
// (jit_exit_spills) and the run's exit writes them to the GPRs the slot's
// map names (Gpr_Cache_Spills, taken where the slot's access is looked
// up). It holds only while the code between two uses runs straight through
// in the host registers' sight: it is forgotten where a block may be
// entered (every block start), around any form that is not written for it
// (those may use r8..r10 as scratch, never r11, r14 or r15, call out or write
// GPR fields themselves), and for a GPR whose field Gpr_Disp names. Off
// (the default, the careful copy, single slots) every access goes to the
// field.
// Starts afresh, on or off: it holds nothing (what it held pending must
// have been flushed where the code needs it).
void Gpr_Cache_Enable(bool on);
// Which GPRs are worth keeping: the instruction words of the block's slots
// after the one being emitted (`count` big-endian words at `words`). A GPR
// that none of them names in a register field is not kept; the one named
// furthest ahead (or not at all) gives way first. Only a choice of what to
// keep: any plan leaves the same results.
void Gpr_Cache_Plan(const uint8_t* words, uint32_t count);
// The same plan from what the caller worked out, for a builder that plans
// a whole block at once: for GPR n, the number of the first slot after the
// one being emitted that names it (any numbers in the order of those
// distances), GPR_PLAN_NONE when none does.
constexpr uint32_t GPR_PLAN_NONE = ~0u;
void Gpr_Cache_Plan_Set(const uint32_t* distances);
bool Gpr_Cache_Enabled();
// Forgets what the cache holds; nothing may be pending (a pending value
// dropped is a fatal translator error).
void Gpr_Cache_Forget();
// Stores every pending value into its field: Write_Back leaves them
// pending for the code after it (an exit on a branch of its own), Flush
// marks them written.
void Gpr_Cache_Write_Back(CodeSink* s);
void Gpr_Cache_Flush(CodeSink* s);
// Whether a register holds a value its field lacks (Write_Back and Flush
// would emit a store).
bool Gpr_Cache_Pending();
// Which GPR each cache register holds pending here (GPR_CACHE_COUNT of
// them; GPR_SPILL_NONE: none).
constexpr uint8_t GPR_SPILL_NONE = 0xFF;
void Gpr_Cache_Spills(uint8_t* gprs);
// Stores the GPRs `spills` names (as Gpr_Cache_Spills gave them, earlier in
// the same straight code) from their cache registers into their fields: an
// out-of-line road's write-back of what was pending where it branched off.
void Gpr_Cache_Write_Spills(CodeSink* s, const uint8_t* spills);
// Which GPR each cache register holds here, pending or not (GPR_SPILL_NONE:
// none), and the loads of those GPRs from their fields into their
// registers: an out-of-line road's way back to where `gprs` was taken.
void Gpr_Cache_Held(uint8_t* gprs);
void Gpr_Cache_Load(CodeSink* s, const uint8_t* gprs);
// A loop: a block that branches back to its own first slot keeps the
// cache across that branch. Where the block is entered, after its entry
// checks, Gpr_Cache_Head loads the GPRs `gprs` names (GPR_CACHE_COUNT, by
// cache register; GPR_SPILL_NONE: none) into their registers and holds them
// pending, since the branch back may bring values their fields lack (an
// exit then writes back what their fields already hold, the same value).
// The branch back calls Gpr_Cache_Head_Join on its taken path instead of
// writing the cache back: every pending GPR the head does not hold where it
// is now goes to its field, the head's GPRs go into their registers (moved
// where the cache holds them in another, else loaded), and the code after
// it keeps the cache as it stands. The head stays until Gpr_Cache_Head
// names another or Gpr_Cache_Head_Clear; enabling and forgetting the
// cache leave it.
void Gpr_Cache_Head(CodeSink* s, const uint8_t* gprs);
void Gpr_Cache_Head_Join(CodeSink* s);
void Gpr_Cache_Head_Clear();
// An inner slot (a slot further on in its block that a branch of the
// block jumps to) keeps the cache too. The first branch emitted to it
// fixes the slot's join, the cache as that branch has it: it jumps with
// no code of its own. A later branch to it calls Gpr_Cache_Join_Branch on
// its taken path and the slot's code begins with Gpr_Cache_Join_Arrive:
// both bring the cache to the join as Gpr_Cache_Head_Join brings it to the
// head (every pending GPR the join does not hold pending to its field, the
// join's GPRs moved or loaded into their registers); the branch's taken
// path leaves the cache of the code after it as it stands, the slot's code
// holds the join. Where no branch of the block has fixed the join, the
// path that falls through into the slot fixes it (`falls_through` false:
// nothing runs into the slot, which holds nothing then, or the join).
// Gpr_Cache_Join_Gprs gives the join's GPRs, which an entry from
// elsewhere (everything written back) loads from their fields.
// Gpr_Cache_Joins_Clear drops every slot's join, for a page's build.
void Gpr_Cache_Joins_Clear();
void Gpr_Cache_Join_Branch(CodeSink* s, uint32_t slot);
void Gpr_Cache_Join_Arrive(CodeSink* s, uint32_t slot, bool falls_through);
void Gpr_Cache_Join_Gprs(uint32_t slot, uint8_t* gprs);
// The host register holding GPR n, or -1.
int Gpr_Cached(uint32_t n);
// The same, kept for the instruction being emitted: a Gpr_Target after it
// does not give that register away, so it still holds GPR n where the code
// reads it (as long as GPR n is not the target itself). -1: GPR n is read
// from its field, which is up to date.
int Gpr_Held(uint32_t n);
// reg := GPR n (64 bits).
void Gpr_Load(CodeSink* s, int reg, uint32_t n);
// reg := GPR n from its cache register, else from its field, without
// taking a cache register: no register changes what it holds, and an
// instruction that replaces GPR n does not keep its old value.
void Gpr_Load_Held(CodeSink* s, int reg, uint32_t n);
// A host register that holds GPR n: its cache register, else `scratch`
// loaded with it (and cached).
int Gpr_Source(CodeSink* s, uint32_t n, int scratch);
// GPR n := reg (64 bits): in its cache register, pending, or in the field
// where the cache does not keep it.
void Gpr_Store(CodeSink* s, uint32_t n, int reg);
// What the build knows of GPR n's value in its cache register: Note says,
// right after its Gpr_Store, that its high word is clear (a zero-extending
// load's, or a logic op's of such values); any other value the register
// takes forgets it. Narrow: whether the cache holds GPR n so known.
void Gpr_Note_Narrow(uint32_t n);
bool Gpr_Narrow(uint32_t n);
// The register to compute GPR n's new value in, right before its
// Gpr_Store: the cache register it will be kept in (reserved until that
// store, so nothing reads it as another GPR's), else `scratch`.
int Gpr_Target(CodeSink* s, uint32_t n, int scratch);

}  // namespace jitx
