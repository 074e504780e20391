// One SPU's life and run states.
#include "zem/apu/apusim/spu_state.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tsim/src/tsim.h"
#include "common/common/runtime/version.h"
#include "common/utils/base_object.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "tools/emit_reader/emit_data.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/mfc/mfc_spu.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"

namespace {

constexpr uint32_t kInboxDepth = 4;

const char* MfcName(const APU_t* apu) { return apu->mfc ? apu->mfc->name : "<no MFC>"; }

// The arguments are evaluated only while the debug flag is on, so they must have no side effects.
// The do-while makes the macro a single statement, usable in an unbraced if.
#define MFC_TRACE(...)                                                                       \
  do {                                                                                       \
    if (DebugFlag_IsOn(DEBUG_FUNC_MFC)) DEBUG_MESSAGE("FUNC_MFC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Does nothing when the tag is disabled or no record can be had. The channel number and wait value
// are taken from the SPU as they stand, so they must be up to date before the W bit is changed.
void WriteWaitRecord(const APU_t* apu) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_WAIT)) return;
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeader(record, SPU_TAG_APU_WAIT, apu);
  // The fields go in at fixed byte offsets, by memcpy so that no alignment is assumed. A reader of
  // this tag relies on the same offsets.
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  const uint32_t index = apu->index;
  const uint64_t ticks = SPU_MachineTicks(SPU_Machine(apu));
  std::memcpy(at + 24, &index, 4);
  std::memcpy(at + 32, &ticks, 8);
  std::memcpy(at + 40, &apu->chan_number, 4);
  std::memcpy(at + 44, &apu->chan_wait, 4);
  Emitter_Publish(record);
}

// A running SPU stops being active: the machine and the chip are told; the
// caller's status write removes R.
void GoInactive(APU_t* apu) {
  // Without this test an SPU that is already stopped would be reported to the machine and the chip
  // a second time.
  if (!(apu->status & SPU_RUN)) return;
  Machine_ProcessorGoingInactive(SPU_Machine(apu));
  SPU_NotifyStop(apu);
  SPU_SetStatus(apu, apu->status & ~SPU_RUN);
}

}  // namespace

// Gives null for a null SPU or one without an MCM; callers have to allow for that.
GenericMachine* SPU_Machine(const APU_t* apu) { return apu && apu->mcm ? apu->mcm->machine : nullptr; }

int SPU_McmNumber(const APU_t* apu) { return apu && apu->mcm ? apu->mcm->number : 0; }

uint32_t SPU_ChipVersion(const APU_t* apu) {
  const GenericMachine* machine = SPU_Machine(apu);
  // 0x20000 is the answer when there is no machine or it has no version record.
  return machine && machine->chip_version ? machine->chip_version->value : 0x20000;
}

// The route by which status changes are traced and reported. Writing the present value again does
// nothing, so a wait record marks a real change of W and PVIZ_Update_SPU_State a real change of R.
void SPU_SetStatus(APU_t* apu, uint32_t value) {
  if (value == apu->status) return;
  const uint32_t old = apu->status;
  if ((old ^ value) & SPU_WAITING) {
    WriteWaitRecord(apu);
    MFC_TRACE("%s: %s W bit", MfcName(apu), (value & SPU_WAITING) ? "Set" : "Clear");
  }
  apu->status = value;
  if ((old ^ value) & SPU_RUN) PVIZ_Update_SPU_State(apu);
  MFC_TRACE("%s: Set SPU state = 0x%08X", MfcName(apu), value);
}

void SPU_EnterRunMode(APU_t* apu) {
  if (apu->status & SPU_RUN) return;
  MFC_TRACE("%s: SPU_EnterRunMode", MfcName(apu));
  // The low two bits of npc are not part of the address, since bit 0 carries the interrupt state:
  // 0x101 starts at 0x100.
  apu->pc = apu->npc & ~3u;
  // R is known to be clear here, so this first write strips all but the isolation state, W and old
  // stop flags included. R is then set by a separate write.
  SPU_SetStatus(apu, apu->status & (SPU_ISOLATION_STATE | SPU_RUN));
  SPU_SetStatus(apu, (apu->status & (SPU_ISOLATION_STATE | SPU_WAITING)) | SPU_RUN);
  Machine_ProcessorGoingActive(SPU_Machine(apu));
  SPU_NotifyStart(apu);
  apu->halt_status = SPU_HALT_STARTED;
  Func_MFC_SPU_HaltStateChange(apu->mfc);
}

// Stops the SPU from outside, so npc keeps the address of the instruction not yet run. With pc
// 0x100 and interrupts enabled, npc reads 0x101. npc and the halt state are rewritten even if the
// SPU was not running.
void SPU_LeaveRunMode(APU_t* apu) {
  MFC_TRACE("%s: SPU_LeaveRunMode", MfcName(apu));
  GoInactive(apu);
  apu->npc = apu->pc | (apu->interrupts_enabled & 1u);
  apu->halt_status = SPU_HALT_RUN_CONTROL;
  Func_MFC_SPU_HaltStateChange(apu->mfc);
}

void SPU_StopWithStatus(APU_t* apu, uint32_t kind, uint32_t code) {
  apu->halt_status = kind;
  Func_MFC_SPU_HaltStateChange(apu->mfc);
  GoInactive(apu);
  // The SPU stops at an instruction it has already reached, so a restart resumes at the one after
  // it, unlike in SPU_LeaveRunMode.
  apu->npc = (apu->pc + 4) | (apu->interrupts_enabled & 1u);
  apu->run_control = 0;
  apu->status &= ~SPU_RUN;
  switch (kind) {
    case SPU_HALT_STOP_SIGNAL:
      // The stop code fills the upper half of the status. The 0xFFFF mask first removes the
      // previous code, which would otherwise be ORed into the new one.
      apu->status = ((apu->status | SPU_STOPPED) & 0xFFFFu) | ((code & 0x3FFFu) << 16);
      apu->spr[1] = 0x80000000u | (apu->spr[1] & 0x7FFE0000u) | (apu->pc & 0x1FFFFu);
      break;
    case SPU_HALT_SINGLE_STEP:
      apu->status |= SPU_SINGLE_STEP;
      break;
    case SPU_HALT_HALT:
      apu->status |= SPU_HALTED;
      break;
    default:
      break;
  }
}

// The result lies in one static buffer shared by all SPUs, and the next call overwrites it, so
// copy it to keep it. Two names of at most 16 characters, a space and the terminator need 34 of
// its 40 bytes.
const char* SPU_PrintName(const APU_t* apu) {
  static char buffer[40];
  const GenericMachine* machine = SPU_Machine(apu);
  if (machine && machine->mcm_count > 1 && apu->mcm->name)
    std::snprintf(buffer, sizeof buffer, "%.16s %.16s", apu->mcm->name, apu->name);
  else
    std::snprintf(buffer, sizeof buffer, "%.16s", apu->name);
  return buffer;
}

// lslr is an address mask, one less than the size.
uint32_t SPU_GetLSSize(const APU_t* apu) { return apu->lslr + 1; }

// Rounds up to a power of two, at least 32 KB and at most SPU_LS_BYTES, so that lslr is a solid
// run of ones: 0x9000 gives a size of 0x10000 and a mask of 0xFFFF.
void SPU_SetLSSize(APU_t* apu, uint32_t size) {
  uint32_t power = 0x8000;
  while (power < size && power < SPU_LS_BYTES) power <<= 1;
  apu->lslr = power - 1;
}

void SPU_SetLSLimit(APU_t* apu, uint32_t value) {
  if (value >= SPU_LS_BYTES) {
    apu->lslr = SPU_LS_BYTES - 1;
    return;
  }
  // Filling in the bits below the top one makes a solid mask, never under 0x7FFF: 0x10000 becomes
  // 0x1FFFF.
  apu->lslr = (value | (value >> 1) | (value >> 2) | 0x7FFFu) & (SPU_LS_BYTES - 1);
}

uint32_t SPU_GetLSLimit(const APU_t* apu) { return apu->lslr; }

// The mask makes the address wrap: with lslr 0x7FFF, the instruction before 0 is at 0x7FFC.
uint32_t SPU_PreviousPC(const APU_t* apu) { return (apu->pc - 4) & apu->lslr; }

emit_data* SPU_EmitNextRecord() { return emitter_next_record(); }

void SPU_EmitHeader(emit_data* record, int tag, const APU_t* apu) { emitter_fill_header_mcm(record, tag, apu->mcm); }

// For records not tied to an SPU. The header is filled without an MCM, then the three identifiers
// are set by hand, each cut to eight bits.
void SPU_EmitHeaderFor(emit_data* record, int tag, int cpu, int thread, int mcm) {
  if (!record) return;
  emitter_fill_header_mcm(record, tag, nullptr);
  record->cpu = static_cast<uint8_t>(cpu);
  record->thread = static_cast<uint8_t>(thread);
  record->mcm = static_cast<uint8_t>(mcm);
}

// Unlike SPU_MachineCycles, which raises a fatal error, this quietly gives 0 when there is no
// machine or simulator.
uint64_t SPU_MachineTicks(GenericMachine* machine) {
  if (!machine || !machine->sim) return 0;
  return tsim_now(machine->sim);
}

uint64_t SPU_MachineCycles(GenericMachine* machine) {
  if (!machine || !machine->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  // The selected domain takes precedence over the base one; with neither, raw ticks are returned
  // unconverted.
  const time_domain* domain = machine->selected_domain ? machine->selected_domain : machine->base_domain;
  return domain ? TimeDomain_TicksToCycles(tsim_now(machine->sim), domain) : tsim_now(machine->sim);
}

// What APU_Init writes in a fresh record, up to the 31 channel counts it
// sets, fits in the record's first page (the allocator's 16-byte header
// before it).
static_assert(offsetof(APU_t, channel) + 31 * sizeof(SPU_ChannelRec) + 16 <= 4096,
              "the fields set at an SPU's creation outgrow one page");

void APU_Init(APU_t* apu, void*) {
  // A record never initialised comes zeroed from the chip: its local store
  // and instruction mix are left as they are, so that their pages cost
  // nothing until the SPU uses them. A used record is cleared.
  const bool used = apu->initialised != 0;
  // 1-2. The local store and the instruction model.
  SPU_SetLSSize(apu, SPU_LS_BYTES);
  LS_STATS(&apu->ls_stats, SPU_GetLSSize(apu));
  if (used) std::memset(apu->ls, 0, sizeof apu->ls);
  apu->step = SPU_InstructionStep;
  apu->report = SPU_PrintInstructionCount;
  apu->model = SPU_MODEL_INSTRUCTION;
  apu->lslr = SPU_LS_BYTES - 1;
  // 3. Floating-point state.
  apu->dp_mode = 0;
  for (uint32_t& w : apu->fpscr) w = 0;
  const ZEM_VORN* chip = apu->mcm ? apu->mcm->chip : nullptr;
  if (chip && chip->edp) apu->dp_mode = 3;
  // 4-5.
  apu->init_step = apu->step;
  apu->init_report = apu->report;
  // A used record still owns its earlier block, so that is freed before being replaced. Slot 0 of
  // the new block points back to the SPU, and a failed allocation leaves iso_control null.
  if (apu->iso_control) Tracked_Free(apu->iso_control, __FILE__, __LINE__);
  auto** iso = static_cast<void**>(Tracked_Calloc(4 * sizeof(void*), sizeof(void*), "spu_iso_control", __FILE__, __LINE__));
  if (iso) iso[0] = apu;
  apu->iso_control = iso;
  // 6. A running SPU is stopped first.
  GoInactive(apu);
  // 7. Channel counts and the inbound mailbox.
  static const int kNoCount[] = {1, 2, 7, 8, 16, 17, 18, 19, 20, 22, 26};
  static const int kZero[] = {0, 3, 4, 24, 25, 27};
  static const int kOne[] = {9, 23, 28, 30};
  // The highest index set in these lists is 30, which the 31 entries in the assertion above cover.
  // Initialising a higher channel means raising that number too.
  for (int c : kZero) apu->channel[c].count = 0;
  for (int c : kNoCount) apu->channel[c].count = -1;
  for (int c : kOne) apu->channel[c].count = 1;
  apu->channel[21].count = 16;
  apu->channel[29].aux = 0;
  apu->inbox_depth = kInboxDepth;
  apu->inbox_head = apu->inbox_tail = 0;
  if (apu->inbox_queue) Tracked_Free(apu->inbox_queue, __FILE__, __LINE__);
  apu->inbox_queue = static_cast<uint32_t*>(
      Tracked_Calloc(kInboxDepth * 4 * sizeof(uint32_t), sizeof(uint32_t), "char", __FILE__, __LINE__));
  // 8. Registers, channel data and the break state (a fresh record's are
  // zero already, and their pages stay untouched until used).
  if (used) {
    std::memset(apu->reg, 0, sizeof apu->reg);
    for (SPU_ChannelRec& c : apu->channel) std::memset(c.data, 0, sizeof c.data);
    std::memset(apu->spr, 0, sizeof apu->spr);
  }
  apu->pc = apu->srr0 = 0;
  apu->total_instruction_count = apu->nop_inst_count = 0;
  apu->interrupts_enabled = 0;
  apu->break_count = 0;
  apu->last_bisled = 0xFFFFFFFFu;
  for (uint32_t& b : apu->break_addr) b = 0xFFFFFFFFu;
  SPU_FreeMemBreakpoints(apu);
  // 9.
  SPU_InitDecodeOnce(apu);
  SPU_PipelineInit(apu);
  // 10.
  if (used) std::memset(apu->insn_mix, 0, sizeof apu->insn_mix);
  apu->xfer_done = 0;
  SPU_FireChannelStallStop(apu);
  // 11.
  apu->branch_taken = apu->branch_not_taken = 0;
  apu->out = stderr;
  apu->run_budget = ~0ull;
  apu->host_value = 0xFFFFFFFFu;
  apu->npc_altered = 0;
  apu->conn_state[0] = apu->conn_state[1] = 0;
  // 12.
  apu->object_id = static_cast<uint32_t>(ObjectList_Register(SPU_PrintName(apu), SPU_OBJECT_KIND, apu));
  // Set last, since the next APU_Init reads it to decide whether the large arrays need clearing.
  apu->initialised = 1;
}

// Frees what the SPU owns but not the record itself. initialised stays set, so a later APU_Init
// treats the record as used and clears it, and the nulled pointers keep it from freeing the same
// blocks twice.
void SPU_Delete(APU_t* apu) {
  SPU_PipelineDelete(apu);
  if (apu->iso_control) Tracked_Free(apu->iso_control, __FILE__, __LINE__);
  apu->iso_control = nullptr;
  if (apu->inbox_queue) Tracked_Free(apu->inbox_queue, __FILE__, __LINE__);
  apu->inbox_queue = nullptr;
  LS_STATS_Free(&apu->ls_stats);
  SPU_FreeMemBreakpoints(apu);
  ObjectList_Delete(static_cast<int>(apu->object_id));
}
