// The functional step of one SPU.
#include "zem/apu/apusim/spu_step.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_gdb_stub.h"
#include "zem/apu/apusim/spu_regs.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/chip/spe/spe_run.h"

namespace {

// Runs SPU instructions one at a time: the step loop settles pc, fetches and decodes a word,
// executes it through SPU_ExecuteCounted, then deals with stalls and interrupts. The methods share
// their state through the APU record. There chan_pending marks a stalled channel instruction that
// the next pass retries, and last_store hands a store's data to the verbose line printed after it.
// Quadword loads and stores check breakpoints and write their records before they touch the local
// store.
bool EventsTraceOn() { return DebugFlag_IsOn(DEBUG_SPU_EVENTS) || DebugFlag_IsOn(DEBUG_SPU_INTERRUPTS); }

// Address and size go at offsets 24 and 28, and the record is published last, when its bytes are
// complete.
void WriteAccessRecord(APU_t* apu, int tag, uint32_t address, uint32_t size) {
  if (!Emitter_Tag_Enabled(tag)) return;
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeader(record, tag, apu);
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  std::memcpy(at + 24, &address, 4);
  std::memcpy(at + 28, &size, 4);
  Emitter_Publish(record);
}

// Ends the line that the step loop began before execution, so each path must print a newline. The
// loop also sets last_store.kind to 0 beforehand, so a kind of 1 belongs to this very instruction.
void FinishVerboseLine(APU_t* apu, uint32_t word, const SPU_InsnDesc* desc) {
  if (desc->use & SPU_USE_RT_WRITE) {
    const uint32_t r = SPU_TargetField(desc, word);
    MESSAGE("r%d<=%08x_%08x_%08x_%08x\n", static_cast<int>(r), spu::W(apu, r, 0), spu::W(apu, r, 1),
            spu::W(apu, r, 2), spu::W(apu, r, 3));
    return;
  }
  if (apu->last_store.kind != 1) {
    MESSAGE("\n");
    return;
  }
  // Short stores are right-aligned in data: 8 bytes are words 2 and 3, and 4, 2 or 1 bytes are the
  // low part of word 3.
  const SPU_LastStore& s = apu->last_store;
  MESSAGE("MEM(0x%05x)<=", s.address);
  switch (s.size) {
    case 16: MESSAGE("%08x_%08x_%08x_%08x\n", s.data[0], s.data[1], s.data[2], s.data[3]); break;
    case 8: MESSAGE("%08x_%08x\n", s.data[2], s.data[3]); break;
    case 4: MESSAGE("%08x\n", s.data[3]); break;
    case 2: MESSAGE("%04x\n", s.data[3]); break;
    case 1: MESSAGE("%02x\n", s.data[3]); break;
    default: MESSAGE("Something is wrong with memory information\n"); break;
  }
}

void AppendRegister(std::string& text, const APU_t* apu, uint32_t r) {
  char part[64];
  std::snprintf(part, sizeof part, " %d:[0x%llx,0x%llx]", static_cast<int>(r),
                static_cast<unsigned long long>(spu::D(apu, r, 0)), static_cast<unsigned long long>(spu::D(apu, r, 1)));
  if (text.size() + std::strlen(part) < 1024) text += part;
}

}  // namespace

// The low two address bits are dropped, so 0x102 reads the word at 0x100. The range test comes
// first because ls is indexed with the address unwrapped.
uint32_t SPU_FetchInsn(APU_t* apu, uint32_t address) {
  if (address > SPU_LS_BYTES - 1) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Attempt to read instruction from 0x%08x, pc=0x%08x", SPU_PrintName(apu),
                address, apu->pc);
    return 0;
  }
  return guest::ld32(&apu->ls[address & ~3u]);
}

uint32_t SPU_ReadInsnWord(APU_t* apu, uint32_t address) { return SPU_FetchInsn(apu, address); }

void SPU_EnableInterrupts(APU_t* apu) {
  apu->interrupts_enabled |= 1;
  if (EventsTraceOn())
    DEBUG_MESSAGE("SPU_EVENTS", nullptr, nullptr, "%s: PC=%x : %x; SPU interrupts enabled", SPU_PrintName(apu), apu->pc,
                  SPU_ReadInsnWord(apu, apu->pc));
}

void SPU_DisableInterrupts(APU_t* apu) {
  apu->interrupts_enabled &= ~1u;
  if (EventsTraceOn())
    DEBUG_MESSAGE("SPU_EVENTS", nullptr, nullptr, "%s: PC=%x : %x; spu interrupts disabled", SPU_PrintName(apu), apu->pc,
                  SPU_ReadInsnWord(apu, apu->pc));
}

// The step loop calls this once pc has settled, so SRR0 holds the place to go on from. Clearing
// chan_pending drops the retry of a stalled instruction; pc was already moved back to it, so a
// return to SRR0 runs it afresh.
bool SPU_TakeChannelInterrupt(APU_t* apu) {
  if (!(apu->interrupts_enabled & 1) || apu->channel[0].count == 0) return false;
  apu->srr0 = apu->pc;
  guest::st32(apu->channel[15].data, apu->pc);
  apu->chan_pending = 0;
  // Called before pc becomes 0, so its trace shows the interrupted address.
  SPU_DisableInterrupts(apu);
  apu->pc = 0;
  return true;
}

void SPU_EmitInstruction(APU_t* apu, uint64_t cycles, uint32_t address, uint32_t word) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_INST)) return;
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeader(record, SPU_TAG_APU_INST, apu);
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  const uint64_t pc64 = address;
  std::memcpy(at + 24, &apu->index, 4);
  std::memcpy(at + 32, &cycles, 8);
  std::memcpy(at + 40, &pc64, 8);
  std::memcpy(at + 48, &word, 4);
  Emitter_Publish(record);
}

// Traces first and executes afterwards, so the register values shown are the inputs. A retry, with
// chan_pending still set, is not traced again.
void SPU_ExecuteInsn(APU_t* apu, uint32_t word, const SPU_InsnDesc* desc) {
  if (!apu->chan_pending) {
    const bool insn = DebugFlag_IsOn(DEBUG_SPU_INSTRUCTION);
    const bool tracex = DebugFlag_IsOn(DEBUG_TRACEX_SPU);
    const bool trace = tracex || DebugFlag_IsOn(DEBUG_TRACE_SPU);
    if (insn || trace) {
      char text[SPU_TEXT_BUFFER];
      SPU_Disassemble(text, word);
      if (insn)
        DEBUG_MESSAGE("SPU_INSTRUCTION", nullptr, nullptr, "%s: PC:0x%08X :: 0x%08X : %s", SPU_PrintName(apu), apu->pc,
                      word, text);
      if (trace) {
        std::string regs;
        if (tracex) {
          if (desc->reads_ra) AppendRegister(regs, apu, SPU_RA(word));
          if (desc->reads_rb) AppendRegister(regs, apu, SPU_RB(word));
          // The third operand sits in different bits by form: form 2 keeps it in the RT field,
          // other forms in the one SPU_RRR_RT extracts.
          if (desc->reads_rc) AppendRegister(regs, apu, desc->operand_form == 2 ? SPU_RT(word) : SPU_RRR_RT(word));
          if (desc->reads_rt) AppendRegister(regs, apu, SPU_TargetField(desc, word));
        }
        MESSAGE("%s: PC:0x%08X :: 0x%08X : %s %s\n", SPU_PrintName(apu), apu->pc, word, text, regs.c_str());
      }
    }
  }
  desc->routine(apu, word);
  if (!apu->pipeline.perf_paused) apu->insn_mix[desc->index] += 1;
}

void SPU_ExecuteCounted(APU_t* apu, uint32_t word) {
  SPU_ExecuteInsn(apu, word, SPU_Decode(word));
  GenericMachine* machine = SPU_Machine(apu);
  if (machine) machine->instruction_count += 1;
  // A budget of 1 asks for a stop after this instruction. One that starts at 0 steps past zero and
  // does not stop here.
  if (--apu->run_budget == 0) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    if (DebugFlag_IsOn(DEBUG_EVENTS))
      DEBUG_MESSAGE("EVENTS", nullptr, nullptr, "** finished running %lld instructions **",
                    static_cast<long long>(machine ? machine->instruction_count : 0));
  }
}

int32_t SPU_InstructionStep(APU_t* apu, uint32_t count) {
  if (count == 0) return static_cast<int32_t>(apu->pc);
  const bool unlimited = count == 0xFFFFFFFFu;
  bool first = true;
  uint32_t since_poll = 0;
  for (;;) {
    // A debugger request is taken by the step that sees it.
    if (SPU_DebugRequest) [[unlikely]] {
      // Cleared before the stub runs, so a request raised meanwhile stays for the next pass.
      SPU_DebugRequest = 0;
      SPU_GdbStub(apu);
    }
    // chan_insn is the stalled word, run again without a fetch and without using up count. If
    // chan_wait is still set, the SPU is marked waiting and the step ends; otherwise the same pass
    // goes on to the next instruction.
    if (apu->chan_pending) {
      SPU_FireChannelStallStop(apu);
      SPU_ExecuteCounted(apu, apu->chan_insn);
      if (apu->chan_wait) {
        SPU_SetStatus(apu, apu->status | SPU_WAITING);
        break;
      }
    }
    if (apu->npc_altered) {
      apu->npc_altered = 0;
      apu->pc = apu->npc & ~3u;
    }
    // Wraps pc at the limit before the fetch: with a limit of 0x3FFFF, pc 0x40000 becomes 0.
    apu->pc &= apu->lslr;
    const uint32_t word = SPU_FetchInsn(apu, apu->pc);
    // The first instruction skips the test, or a step begun on a breakpoint could never leave it.
    if (!first && apu->break_count && SPU_AtBreakpoint(apu)) break;
    first = false;
    if (!(apu->status & SPU_RUN)) break;
    const SPU_InsnDesc* desc = SPU_Decode(word);
    if (apu->verbose) {
      char text[SPU_TEXT_BUFFER];
      SPU_Disassemble(text, word);
      MESSAGE("%lld: %08x:%08x(%s)", static_cast<long long>(apu->total_instruction_count), apu->pc, word, text);
      apu->last_store.kind = 0;
    }
    apu->current_pc = apu->pc;
    if (Emitter_Tag_Enabled(SPU_TAG_APU_INST)) SPU_EmitInstruction(apu, SPU_MachineCycles(SPU_Machine(apu)), apu->pc, word);
    LS_STATS_Count(&apu->ls_stats, apu->pc, LS_STAT_FETCH, 4);
    SPU_ExecuteCounted(apu, word);
    apu->total_instruction_count += 1;
    if (apu->verbose) FinishVerboseLine(apu, word, desc);
    // A stalled instruction has advanced pc all the same, so pc goes back to it. This must come
    // before the interrupt test, which saves pc in SRR0.
    if (apu->chan_pending) apu->pc = SPU_PreviousPC(apu);
    if (!unlimited) --count;
    SPU_TakeChannelInterrupt(apu);
    if (count == 0) break;
    // A step without limit returns when the simulator is asked to stop.
    if (unlimited && ++since_poll >= SPU_STOP_POLL_INTERVAL) {
      since_poll = 0;
      if (Sim_StopWord) break;
    }
  }
  return static_cast<int32_t>(apu->pc);
}

int32_t SPU_FastStep(APU_t* apu, uint32_t count) { return SPU_InstructionStep(apu, count); }

void SPU_LoadQuad(APU_t* apu, uint32_t rt, uint32_t address) {
  if (apu->mem_breaks) APU_check_load_store(apu, address, 16, 1);
  WriteAccessRecord(apu, SPU_TAG_SPU_LOAD, address, 16);
  LS_STATS_Count(&apu->ls_stats, address, LS_STAT_LOAD, 16);
  // The mask aligns and wraps: 0x40014 gives 0x10. The bytes are copied as they stand, so reg
  // keeps the local store's byte order.
  std::memcpy(apu->reg[rt], &apu->ls[address & (SPU_LS_BYTES - 16)], 16);
  spu::Advance(apu);
}

void SPU_StoreQuad(APU_t* apu, uint32_t rt, uint32_t address) {
  if (apu->mem_breaks) APU_check_load_store(apu, address, 16, 0);
  WriteAccessRecord(apu, SPU_TAG_SPU_STORE, address, 16);
  LS_STATS_Count(&apu->ls_stats, address, LS_STAT_STORE, 16);
  apu->last_store.kind = 1;
  apu->last_store.address = address;
  apu->last_store.size = 16;
  for (int k = 0; k < 4; ++k) apu->last_store.data[k] = spu::W(apu, rt, k);
  std::memcpy(&apu->ls[address & (SPU_LS_BYTES - 16)], apu->reg[rt], 16);
  spu::Advance(apu);
}

// Must be asked before the store runs, since it uses the present values of RA and RB.
uint32_t SPU_StoreAddressAtPC(APU_t* apu) {
  const uint32_t w = SPU_ReadInsnWord(apu, apu->pc);
  const SPU_InsnDesc* d = SPU_Decode(w);
  const uint32_t ra = spu::W(apu, SPU_RA(w), 0);
  if (!std::strcmp(d->mnemonic, "stqd")) {
    // The shifts drop the opcode and sign-extend the 10-bit field, which counts quadwords: 0x3FF
    // is -1, or -16 bytes, so RA 0x100 gives 0xF0.
    const int32_t i10 = static_cast<int32_t>(w << 8) >> 22;
    return ((static_cast<uint32_t>(i10) << 4) + ra) & apu->lslr & ~15u;
  }
  if (!std::strcmp(d->mnemonic, "stqx")) return (spu::W(apu, SPU_RB(w), 0) + ra) & apu->lslr & ~15u;
  // The 16-bit field counts words: 0x0405 is byte 0x1014, aligned down to 0x1010.
  if (!std::strcmp(d->mnemonic, "stqa")) return (((w >> 7) & 0xFFFF) << 2) & apu->lslr & 0x3FFF0u;
  return 0;
}

uint32_t SPU_TargetRegAtPC(APU_t* apu) {
  const uint32_t w = SPU_ReadInsnWord(apu, apu->pc);
  const SPU_InsnDesc* d = SPU_Decode(w);
  return (d->use & SPU_USE_RT_WRITE) ? SPU_TargetField(d, w) : 0;
}

void SPU_PrintInstructionCount(APU_t* apu) {
  MESSAGE("instruction count %lld\n", static_cast<long long>(apu->total_instruction_count));
}

void SPU_PrintInstructionMix(APU_t* apu) {
  const std::string dashes(69, '-');
  MESSAGE("%s\n", dashes.c_str());
  MESSAGE(" mnemonic\n");
  MESSAGE("----------+---------------\n");
  const SPU_InsnDesc* table = SPU_DescTable();
  // An empty mnemonic ends the table. Counts are read by table position, so each descriptor's
  // index must equal its place.
  for (int i = 0; table[i].mnemonic[0]; ++i)
    MESSAGE("%10s %8lld \n", table[i].mnemonic, static_cast<long long>(apu->insn_mix[i]));
  MESSAGE("%s\n", dashes.c_str());
}
