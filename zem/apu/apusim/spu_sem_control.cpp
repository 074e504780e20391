// The SPU's branch, hint, load/store, immediate-load, special-register,
// stop, halt and synchronisation routines.
#include <cstdint>

#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_host_services.h"
#include "zem/apu/apusim/spu_regs.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/zem_errata.h"

using spu::Advance;

namespace {

// Executes the SPU's control and memory instructions, one routine per opcode, each given the SPU
// record and the instruction word. The small helpers cut register numbers and immediates out of
// the word, and shared ones such as RelativeIf, IndirectIf and Halt carry the common flow. A
// routine leaves pc at a branch target or moves it on with Advance; quadword loads and stores hand
// over to SPU_LoadQuad and SPU_StoreQuad without touching pc here. Addresses are masked with lslr,
// so they wrap within local store.
inline uint32_t RT(uint32_t w) { return w & 0x7F; }
inline uint32_t RA(uint32_t w) { return (w >> 7) & 0x7F; }
inline uint32_t RB(uint32_t w) { return (w >> 14) & 0x7F; }
// The left shift puts the field's top bit at bit 31 and the arithmetic right shift spreads it, so
// 0x3FF becomes 0xFFFFFFFF, or -1.
inline uint32_t I10(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 22); }
inline uint32_t I16(uint32_t w) { return (w >> 7) & 0xFFFF; }
inline uint32_t I18(uint32_t w) { return (w >> 7) & 0x3FFFF; }
// I16 shifted left 2 and sign-extended from 18 bits.
inline uint32_t Offset(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(I16(w) << 16) >> 14); }

// Only counts, and not while counting is paused. The caller sets pc, whereas NotTaken also
// advances it.
inline void Taken(APU_t* a) {
  if (!a->pipeline.perf_paused) a->branch_taken += 1;
}
inline void NotTaken(APU_t* a) {
  if (!a->pipeline.perf_paused) a->branch_not_taken += 1;
  Advance(a);
}

void Link(APU_t* a, uint32_t rt, uint32_t value) {
  spu::SetW(a, rt, 0, value);
  spu::SetW(a, rt, 1, 0);
  spu::SetW(a, rt, 2, 0);
  spu::SetW(a, rt, 3, 0);
}

// Value 1 enables interrupts, 2 and 3 disable them, and 0 leaves them as they are. With both bits
// set, disabling wins.
void IntEnableUpdate(APU_t* a, uint32_t w) {
  switch ((w >> 18) & 3) {
    case 1: SPU_EnableInterrupts(a); break;
    case 2:
    case 3: SPU_DisableInterrupts(a); break;
    default: break;
  }
}

void RelativeIf(APU_t* a, uint32_t w, bool condition) {
  if (condition) {
    Taken(a);
    // A negative offset works through unsigned wrap-around: at pc 0x100 an immediate of 0xFFFF is
    // -4 and leads to 0xFC.
    a->pc = (a->pc + Offset(w)) & a->lslr;
  } else {
    NotTaken(a);
  }
}

void IndirectIf(APU_t* a, uint32_t w, bool condition) {
  if (!condition) {
    NotTaken(a);
    return;
  }
  // The target is fixed before the interrupt state changes, and pc is written last. A branch not
  // taken leaves the interrupt state alone.
  const uint32_t target = spu::W(a, RA(w), 0) & a->lslr & ~3u;
  Taken(a);
  IntEnableUpdate(a, w);
  a->pc = target;
}

// The stop is reported while pc still points at the halt instruction. pc then advances whether or
// not the condition held.
void Halt(APU_t* a, uint32_t w, bool condition) {
  if (condition) SPU_StopWithStatus(a, SPU_HALT_HALT, w);
  Advance(a);
}

uint32_t Ra0(const APU_t* a, uint32_t w) { return spu::W(a, RA(w), 0); }
uint32_t Rb0(const APU_t* a, uint32_t w) { return spu::W(a, RB(w), 0); }

void Splat(APU_t* a, uint32_t rt, uint32_t v) {
  for (int i = 0; i < 4; ++i) spu::SetW(a, rt, i, v);
}

}  // namespace

// Relative and absolute branches.
void spu_br(APU_t* a, uint32_t w) {
  Taken(a);
  a->pc = (a->pc + Offset(w)) & a->lslr & ~3u;
}
void spu_bra(APU_t* a, uint32_t w) {
  Taken(a);
  a->pc = Offset(w) & a->lslr;
}
void spu_brsl(APU_t* a, uint32_t w) {
  // The return address has to be taken before pc is overwritten below.
  Link(a, RT(w), (a->pc + 4) & a->lslr);
  Taken(a);
  a->pc = (a->pc + Offset(w)) & a->lslr & ~3u;
}
void spu_brasl(APU_t* a, uint32_t w) {
  Link(a, RT(w), (a->pc + 4) & a->lslr);
  Taken(a);
  a->pc = Offset(w) & a->lslr;
}
void spu_brz(APU_t* a, uint32_t w) { RelativeIf(a, w, spu::W(a, RT(w), 0) == 0); }
void spu_brnz(APU_t* a, uint32_t w) { RelativeIf(a, w, spu::W(a, RT(w), 0) != 0); }
// Halfword 1 is the low half of word 0, so the upper 16 bits of that word do not affect the test.
void spu_brhz(APU_t* a, uint32_t w) { RelativeIf(a, w, spu::H(a, RT(w), 1) == 0); }
void spu_brhnz(APU_t* a, uint32_t w) { RelativeIf(a, w, spu::H(a, RT(w), 1) != 0); }

// Indirect branches.
void spu_bi(APU_t* a, uint32_t w) { IndirectIf(a, w, true); }
void spu_bisl(APU_t* a, uint32_t w) {
  // Read before Link, because RT and RA may be the same register and the link would overwrite the
  // target.
  const uint32_t target = Ra0(a, w) & a->lslr & ~3u;
  Link(a, RT(w), (a->pc + 4) & a->lslr);
  Taken(a);
  IntEnableUpdate(a, w);
  a->pc = target;
}
void spu_bisled(APU_t* a, uint32_t w) {
  const uint32_t target = Ra0(a, w) & a->lslr & ~3u;
  const uint32_t link = (a->pc + 4) & a->lslr;
  // Branches only if channel 0 has a non-zero count. The link register is written in both cases,
  // and last, so that RA is read intact.
  if (a->channel[0].count != 0) {
    a->last_bisled = a->current_pc;
    Taken(a);
    IntEnableUpdate(a, w);
    a->pc = target;
  } else {
    Advance(a);
  }
  Link(a, RT(w), link);
}
// Returns to the address in srr0. This is not counted as a taken branch.
void spu_iret(APU_t* a, uint32_t w) {
  IntEnableUpdate(a, w);
  a->pc = a->srr0 & a->lslr & ~3u;
}
void spu_biz(APU_t* a, uint32_t w) { IndirectIf(a, w, spu::W(a, RT(w), 0) == 0); }
void spu_binz(APU_t* a, uint32_t w) { IndirectIf(a, w, spu::W(a, RT(w), 0) != 0); }
void spu_bihz(APU_t* a, uint32_t w) { IndirectIf(a, w, spu::H(a, RT(w), 1) == 0); }
void spu_bihnz(APU_t* a, uint32_t w) { IndirectIf(a, w, spu::H(a, RT(w), 1) != 0); }

// Branch hints.
void spu_hbr(APU_t* a, uint32_t w) {
  // With bit 20 set the stored hint stays as it was and only pc moves.
  if (!(w & (1u << 20))) {
    const uint32_t ro = (((w >> 14) & 3) << 7) | (w & 0x7F);
    a->hint_target = Ra0(a, w) & a->lslr & ~3u;
    a->hint_branch = (a->pc + 4 * ro) & a->lslr;
  }
  Advance(a);
}
namespace {
uint32_t SignedRO(uint32_t w) {
  // Joins two high and seven low bits into a signed 9-bit word offset: 0x1FF is -1, which the
  // callers turn into pc - 4.
  const uint32_t ro = (((w >> 23) & 3) << 7) | (w & 0x7F);
  return static_cast<uint32_t>(static_cast<int32_t>(ro << 23) >> 23);
}
}  // namespace
void spu_hbra(APU_t* a, uint32_t w) {
  a->hint_target = Offset(w) & a->lslr;
  a->hint_branch = (a->pc + 4 * SignedRO(w)) & a->lslr;
  Advance(a);
}
void spu_hbrr(APU_t* a, uint32_t w) {
  a->hint_target = (a->pc + Offset(w)) & a->lslr;
  a->hint_branch = (a->pc + 4 * SignedRO(w)) & a->lslr;
  Advance(a);
}
// These five hints do not change the stored hint target or branch address.
void spu_hbcz(APU_t* a, uint32_t) { Advance(a); }
void spu_hbcnz(APU_t* a, uint32_t) { Advance(a); }
void spu_hbchz(APU_t* a, uint32_t) { Advance(a); }
void spu_hbchnz(APU_t* a, uint32_t) { Advance(a); }
void spu_hbii(APU_t* a, uint32_t) { Advance(a); }

// Quadword loads and stores.
void spu_lqd(APU_t* a, uint32_t w) { SPU_LoadQuad(a, RT(w), (Ra0(a, w) + (I10(w) << 4)) & a->lslr & ~15u); }
void spu_lqx(APU_t* a, uint32_t w) { SPU_LoadQuad(a, RT(w), (Ra0(a, w) + Rb0(a, w)) & a->lslr & ~15u); }
// The field is not sign-extended here. That changes only bits 18 and up, which the mask of a 256
// KB local store removes.
void spu_lqa(APU_t* a, uint32_t w) { SPU_LoadQuad(a, RT(w), (I16(w) * 4) & a->lslr & ~15u); }
void spu_lqr(APU_t* a, uint32_t w) { SPU_LoadQuad(a, RT(w), (a->current_pc + I16(w) * 4) & a->lslr & ~15u); }
void spu_stqd(APU_t* a, uint32_t w) { SPU_StoreQuad(a, RT(w), (Ra0(a, w) + (I10(w) << 4)) & a->lslr & ~15u); }
void spu_stqx(APU_t* a, uint32_t w) { SPU_StoreQuad(a, RT(w), (Ra0(a, w) + Rb0(a, w)) & a->lslr & ~15u); }
void spu_stqa(APU_t* a, uint32_t w) { SPU_StoreQuad(a, RT(w), (I16(w) * 4) & a->lslr & ~15u); }
void spu_stqr(APU_t* a, uint32_t w) { SPU_StoreQuad(a, RT(w), (a->current_pc + I16(w) * 4) & a->lslr & ~15u); }

// Immediate loads.
void spu_il(APU_t* a, uint32_t w) {
  // The immediate is sign-extended, so 0xFFFF fills each word with ones.
  Splat(a, RT(w), static_cast<uint32_t>(static_cast<int16_t>(I16(w))));
  Advance(a);
}
void spu_ilh(APU_t* a, uint32_t w) {
  // Both halves of each word get the immediate: 0x1234 gives 0x12341234.
  Splat(a, RT(w), I16(w) | (I16(w) << 16));
  Advance(a);
}
void spu_ilhu(APU_t* a, uint32_t w) {
  Splat(a, RT(w), I16(w) << 16);
  Advance(a);
}
void spu_ila(APU_t* a, uint32_t w) {
  Splat(a, RT(w), I18(w));
  Advance(a);
}
void spu_iohl(APU_t* a, uint32_t w) {
  // Keeps the bits already in RT, so ilhu 0x1234 followed by iohl 0x5678 builds 0x12345678.
  for (int i = 0; i < 4; ++i) spu::SetW(a, RT(w), i, spu::W(a, RT(w), i) | I16(w));
  Advance(a);
}

// Special-purpose registers.
void spu_mfspr(APU_t* a, uint32_t w) {
  Splat(a, RT(w), 0);
  Advance(a);
}
void spu_mtspr(APU_t* a, uint32_t w) {
  if (DebugFlag_IsOn(DEBUG_SPU_SYSCALLS))
    DEBUG_MESSAGE("SPU_SYSCALLS", nullptr, nullptr, "SPU:%d -- mtspr, inst=0x%x, rb=%d", static_cast<int>(a->index), w,
                  static_cast<int>(RB(w)));
  // A non-zero RB field asks the host for a service.
  if (RB(w) == 0)
    a->spr[RA(w) & 31] = spu::W(a, RT(w), 0);
  else
    SPU_HostService(a, RT(w), RA(w), RB(w));
  Advance(a);
}

// Stop, halt, synchronisation and no-ops.
void spu_stop(APU_t* a, uint32_t w) {
  // The whole instruction word goes along with the status, and pc moves past the stop only
  // afterwards.
  SPU_StopWithStatus(a, SPU_HALT_STOP_SIGNAL, w);
  Advance(a);
}
void spu_stopd(APU_t* a, uint32_t w) {
  SPU_StopWithStatus(a, SPU_HALT_STOP_SIGNAL, w);
  Advance(a);
}
void spu_heq(APU_t* a, uint32_t w) { Halt(a, w, Ra0(a, w) == Rb0(a, w)); }
void spu_heqi(APU_t* a, uint32_t w) { Halt(a, w, Ra0(a, w) == I10(w)); }
void spu_hgt(APU_t* a, uint32_t w) {
  Halt(a, w, static_cast<int32_t>(Ra0(a, w)) > static_cast<int32_t>(Rb0(a, w)));
}
void spu_hgti(APU_t* a, uint32_t w) {
  Halt(a, w, static_cast<int32_t>(Ra0(a, w)) > static_cast<int32_t>(I10(w)));
}
void spu_hlgt(APU_t* a, uint32_t w) { Halt(a, w, Ra0(a, w) > Rb0(a, w)); }
// The immediate is sign-extended but compared unsigned: -1 becomes 0xFFFFFFFF, which no value
// exceeds, so that form never halts.
void spu_hlgti(APU_t* a, uint32_t w) { Halt(a, w, Ra0(a, w) > I10(w)); }
void spu_sync(APU_t* a, uint32_t w) {
  // With the C bit a value written to the SRR0 channel (14) and marked
  // pending in its auxiliary word is taken.
  if (w & (1u << 20)) {
    SPU_ChannelRec& c = a->channel[14];
    if (c.aux) {
      a->srr0 = guest::ld32(c.data);
      // Clearing the mark makes each written value count once, and a later sync leaves srr0 alone
      // until the mark is set again.
      c.aux = 0;
    }
    // First-revision chips start the decrementer check afresh (mode 0
    // only clears the mark; the count is not read).
    if (SPU_ChipVersion(a) < 0x10101) ZEM_Errata91(a->total_instruction_count, &a->errata_mark, 0);
  }
  Advance(a);
}
void spu_dsync(APU_t* a, uint32_t) { Advance(a); }
void spu_nop(APU_t* a, uint32_t) { Advance(a); }
void spu_lnop(APU_t* a, uint32_t) { Advance(a); }

// Reserved opcodes only advance pc.
#define SPU_RESERVED(name) \
  void spu_##name(APU_t* a, uint32_t) { Advance(a); }
// Each line defines a routine with the same signature as the real ones, so r00 becomes spu_r00. No
// stop is raised, and execution carries on behind the word.
SPU_RESERVED(r00)
SPU_RESERVED(r01)
SPU_RESERVED(r02)
SPU_RESERVED(r03)
SPU_RESERVED(r04)
SPU_RESERVED(r05)
SPU_RESERVED(r06)
SPU_RESERVED(r07)
SPU_RESERVED(r11)
SPU_RESERVED(r12)
SPU_RESERVED(r13)
SPU_RESERVED(r14)
SPU_RESERVED(r15)
SPU_RESERVED(r16)
SPU_RESERVED(r17)
SPU_RESERVED(r20)
SPU_RESERVED(r31)
SPU_RESERVED(r32)
SPU_RESERVED(r33)
SPU_RESERVED(r41)
SPU_RESERVED(r42)
SPU_RESERVED(r43)
SPU_RESERVED(r50)
SPU_RESERVED(r60)
SPU_RESERVED(r70)
SPU_RESERVED(r72)
SPU_RESERVED(r73)
SPU_RESERVED(r80)
#undef SPU_RESERVED
