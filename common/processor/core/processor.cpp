// Processor and hardware-thread records: creation from the machine's
// configuration, the set-up each thread needs before its job can run, and
// teardown.
#include "common/processor/core/processor.h"

#include <cstdio>
#include <cstring>

#include "common/common/runtime/common_hooks.h"
#include "common/fplib/fpscr.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/psv_defaults.h"
#include "common/processor/config/sim_options.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/translation/tlb.h"
#include "common/processor/core/translation/translate.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_loop.h"
#include "common/utils/base_object.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/utils_hooks.h"

namespace {

// The trigger records of a register file's 32- and 64-bit slots (quit).
void Free_Slot_Triggers(Register_File* file) {
  if (!file) return;
  for (int i = 0; i < file->count && i < REGISTER_FILE_CAPACITY; i++) {
    Register_File_Entry& e = file->entries[i];
    if (!e.desc || !e.slot) continue;
    Reg_Trigger_Desc** place = nullptr;
    if (e.desc->reg_type == 0) place = &static_cast<Reg32*>(e.slot)->trigger;
    if (e.desc->reg_type == 1) place = &static_cast<Reg64*>(e.slot)->trigger;
    if (!place || !*place) continue;
    Reg_Trigger_Desc_Free(*place);
    *place = nullptr;
  }
}

ull U(uint64_t v) { return static_cast<ull>(v); }

// Host floating-point control words: the current one, then SSE and x87 by
// PowerPC rounding mode (nearest, toward zero, toward +inf, toward -inf).
constexpr uint32_t kHostFPControl[9] = {0, 0x1F80, 0x7F80, 0x5F80, 0x3F80, 0x37F, 0xF7F, 0xB7F, 0x77F};

void Registry_Rename(int index, const char* name) {
  BaseObject_t* row = ObjectList_Row(index);
  if (!row) return;
  if (row->name) Tracked_Free(row->name, __FILE__, __LINE__);
  row->name = Tracked_Strdup(name, __FILE__, __LINE__);
}

void Registry_Delete(int index) {
  if (BaseObject_t* row = ObjectList_Row(index)) row->flags |= BASE_OBJECT_DELETED;
}

// Per-CPU keys: processor/<cpu>/<key>, then processor/<key>.
const char* Cpu_Query(ConfigObject* config, int cpu, const char* key) {
  return ConfigObject__QueryIndexed(config, "processor", cpu, key);
}

uint64_t Cpu_Int(ConfigObject* config, int cpu, const char* key, uint64_t fallback) {
  return ConfigObject__GetIndexedIntDefault(config, "processor", cpu, key, fallback);
}

// Values of the processor type, parsed as integers (0 when absent).
uint64_t Type_Int(const char* type_name, const char* key) {
  const char* text = Search_PSV_Value(type_name, key);
  if (!text) return 0;
  int ok = 0;
  uint64_t v = Parse_Int_Quiet(text, &ok);
  return ok ? v : 0;
}

bool Power_Of_Two(uint32_t n) { return n && !(n & (n - 1)); }

ERAT_Struct* ERAT_At(ERAT_Struct* array, uint32_t i) {
  return reinterpret_cast<ERAT_Struct*>(reinterpret_cast<char*>(array) + static_cast<size_t>(i) * ERAT_Struct_Size());
}

}  // namespace

uint32_t Processor_PIR_Base(int cpu_number, int64_t pir_bits_for_thread) {
  int64_t bits = pir_bits_for_thread < 1 ? 1 : pir_bits_for_thread % 64;
  if (bits >= 32) return 0;
  return static_cast<uint32_t>(cpu_number) << bits;
}

uint64_t Processor_Real_Mode_Mask(uint32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// ---------------------------------------------------------------------------
// Records.

ProcessorState* ProcessorState_Alloc(const char* name) {
  auto* p = static_cast<ProcessorState*>(
      Tracked_Calloc(sizeof(ProcessorState), sizeof(ProcessorState), "ProcessorState", __FILE__, __LINE__));
  if (!p) return nullptr;
  p->registry_number = static_cast<uint32_t>(ObjectList_Register(name ? name : "", OBJECT_KIND_PROCESSOR, p));
  return p;
}

ProcessorState* ProcessorState_Create(void*, const char* name) { return ProcessorState_Alloc(name); }

void ProcessorState_Free(ProcessorState* p) {
  if (!p) return;
  // The slots' trigger records first, while the slots are still there.
  Free_Slot_Triggers(p->register_file);
  if (p->name) Tracked_Free(p->name, __FILE__, __LINE__);
  if (p->type_name) Tracked_Free(p->type_name, __FILE__, __LINE__);
  if (p->run_counter) counter_delete_force(p->run_counter);
  if (p->spr_table) Tracked_Free_Pages(p->spr_table, __FILE__, __LINE__);
  ex_SPR_Free(p);
  Register_File_Free(p->register_file);
  Reg_Desc_Table_Free(&p->reg_desc_table);
  Registry_Delete(static_cast<int>(p->registry_number));
  Tracked_Free(p, __FILE__, __LINE__);
}

const char* Thread_Name(const ThreadState* thread) { return thread ? thread->name : nullptr; }
GenericMachine* Thread_Machine(const ThreadState* thread) { return thread ? thread->machine : nullptr; }
int Thread_Processor_Thread_Count(const ThreadState* thread) {
  return thread && thread->processor ? thread->processor->thread_count : 0;
}

MemoryClient* Thread_MemoryClient(ThreadState* thread) { return thread ? thread->memory_client : nullptr; }

void Processor_HID6_Changed_Hook(ThreadState* thread) { Processor_Hooks.chip.perfctrs_hid6_changed(thread); }
void Processor_HID_Changed_Hook(ThreadState* thread) { Processor_Hooks.chip.perfctrs_hid_changed(thread); }

void Processor_Wakeup(ProcessorState* processor) {
  if (!processor) return;
  Processor_Hooks.cycle_core.refresh_thread_states(processor);
  if (processor->run_counter) counter_set(processor->run_counter, 0);
}

void ThreadState_register_decoder(ThreadState* thread, External_Decoder_Fn decoder, void* argument) {
  if (!thread) return;
  REGS_TRACE(SIMICS, thread, "ThreadState_register_decoder called");
  auto* d = static_cast<ExternalDecoder_t*>(
      Tracked_Calloc(sizeof(ExternalDecoder_t), sizeof(ExternalDecoder_t), "ExternalDecoder_t", __FILE__, __LINE__));
  if (!d) return;
  d->decoder = decoder;
  d->argument = argument;
  d->next = thread->external_decoders;
  thread->external_decoders = d;
}

// ---------------------------------------------------------------------------
// Threads.

void Thread_Start_Dec_Job(ThreadState* thread) {
  if (!thread || thread->dec_job || !thread->machine || !thread->machine->sim) return;
  char name[128];
  snprintf(name, sizeof name, "dec %s", thread->name ? thread->name : "");
  thread->dec_job = job_new(thread->machine->sim, name, nullptr, DEC_Job, thread);
  if (!thread->dec_job) return;
  job_set_priority(thread->dec_job, 0x7ffffffd);
  job_set_frozen(thread->dec_job, 0);
}

void Processor_Set_PIR_Initial(ThreadState* thread, ConfigObject* config) {
  ProcessorState* p = thread->processor;
  int64_t bits = static_cast<int64_t>(Cpu_Int(config, p->cpu_number, "PIR_bits_for_thread", 1));
  if (thread->PIR.entry && thread->PIR.entry->desc)
    thread->PIR.entry->desc->initial = Processor_PIR_Base(p->cpu_number, bits);
  if (p->HID0.entry && p->HID0.entry->desc) p->HID0.entry->desc->initial = 0x100000000ull;
  Translation_Epoch++;
}

void Thread_Reset_MSR(ThreadState* thread) {
  if (thread->GPR[5].entry && thread->GPR[5].entry->desc) thread->GPR[5].entry->desc->initial = 0;
  uint64_t msr = thread->MSR.value | MSR_FP | MSR_VMX;
  if (thread->MSR.entry && thread->MSR.entry->desc) thread->MSR.entry->desc->initial = msr;
  Write_MSR(thread, nullptr, msr & Thread_MSR_Mask(thread), MSR_HERE);
  if (REGS_ON(GPR)) {
    REGS_TRACE(GPR, thread, "MSR <- %s", MSR_To_String(nullptr, thread->MSR.value));
    REGS_TRACE(GPR, thread, "FPSCR (guessed) -> %s", FPSCR_ToString(thread->FPSCR.value));
  }
  // A Linux program starts with rounding to nearest (the rounding-mode
  // field 0); starting it rounding toward zero gave C programs results that
  // differ from those on Linux in the last bit.
  if (thread->FPSCR.entry && thread->FPSCR.entry->desc)
    thread->FPSCR.entry->desc->initial = thread->FPSCR.value & ~3u;
  // A Linux program starts with VSCR[NJ] set: vector floating-point
  // denormals flush to zero. Starting it with NJ clear gave C programs whose
  // vector results go denormal other values than on Linux.
  if (thread->VSCR.entry && thread->VSCR.entry->desc) thread->VSCR.entry->desc->initial = VSCR_STANDALONE_INITIAL;
  thread->VSCR.value = static_cast<uint32_t>(VSCR_STANDALONE_INITIAL & Reg32_Mask(&thread->VSCR));
  thread->VSCR.valid = 1;
  if (thread->LPCR.entry && thread->LPCR.entry->desc) {
    thread->LPCR.entry->desc->initial = thread->LPCR.value | 2;
    REGS_TRACE(GPR, thread, "LPCR -> 0x%016llX", U(thread->LPCR.entry->desc->initial));
  }
}

void Thread_Init(ProcessorState* p, int index, ThreadState* t, ConfigObject* config) {
  GenericMachine* m = p->machine;
  t->processor = p;
  t->mcm = p->mcm;
  t->machine = m;
  t->index = static_cast<uint32_t>(index);
  // The interest of every watcher already there, and of the machine's own.
  Watch_Keep(&t->watch, m);

  if (m && m->devices) {
    if (m->major_thread < 0) m->major_thread = DeviceMgr__GetDeviceMajorNum(m->devices, "Thread");
    int minor = DeviceMgr__AddDevice(m->devices, t, m->major_thread, -1, nullptr);
    t->device_number = minor < 0 ? 0 : static_cast<uint32_t>(minor);
  }

  t->instruction_limit = ~0ull;
  t->tag_stack = -1;
  t->external_decoders = nullptr;

  char name[128];
  if (p->thread_count > 1)
    snprintf(name, sizeof name, "%s:%d", p->name ? p->name : "", index);
  else
    snprintf(name, sizeof name, "%s", p->name ? p->name : "");
  t->name = Tracked_Strdup(name, __FILE__, __LINE__);
  REGS_TRACE(UP, t, "Thread_Init for MCM %s, thread %s", t->mcm && t->mcm->name ? t->mcm->name : "<null>", t->name);
  t->registry_number = ObjectList_Register(t->name, OBJECT_KIND_THREAD, t);

  tsim* sim = m ? m->sim : nullptr;
  if (sim) {
    t->run_counter = counter_new(sim, t->name);
    t->delaying = 0;
    t->job = job_new(sim, t->name, nullptr, Advance_PPC, t);
    if (t->run_counter) counter_set(t->run_counter, 1);
  }

  t->smt_extra = 0;
  memset(t->after_fpr, 0, sizeof t->after_fpr);
  SLB_Init(t, config);
  t->register_file = Register_File_New();
  Thread_Define_Registers(t);

  if (t->mcm) {
    t->memory_client = MemoryClientCreate(t, t->mcm, t->name, t->device_number);
    if (t->memory_client && p->cache_config) {
      auto* cache = static_cast<uint64_t*>(Tracked_Calloc(5 * sizeof(uint64_t), sizeof(uint64_t), "cache_s",
                                                          __FILE__, __LINE__));
      if (!cache) {
        FATAL_ERROR(__FILE__, __LINE__, "3: Can not allocate main cache data structure");
        return;
      }
      memcpy(cache, p->cache_config, 5 * sizeof(uint64_t));
      // The copy's owner is the thread's memory client, which reaches its
      // caches through it.
      cache[0] = reinterpret_cast<uintptr_t>(t->memory_client);
      t->cache_record = cache;
      t->memory_client->caches = reinterpret_cast<cache_s*>(cache);
    }
  }

  int64_t bits = static_cast<int64_t>(Cpu_Int(config, p->cpu_number, "PIR_bits_for_thread", 1));
  if (t->PIR.entry && t->PIR.entry->desc)
    t->PIR.entry->desc->initial = Processor_PIR_Base(p->cpu_number, bits) | t->index;

  DEC_Alloc(t);
  Thread_Start_Dec_Job(t);
  t->status_wall_time = 0;
  PPCStats_New(t);
  t->iop = IOPDesc_Alloc(t);

  if (!Sim_StandaloneApp) KIPS_Job_Start(t);
  Heartbeat_Job_Start(t);

  // The three instruction-mix tables share one block of pages: counted only
  // while the mix is on, they stay untouched in other runs.
  auto* mix = static_cast<uint64_t*>(Tracked_Calloc_Pages(3 * IMIX_TABLE_ENTRIES * sizeof(uint64_t), sizeof(uint64_t),
                                                          "uint64", __FILE__, __LINE__));
  for (int s = 0; s < 3; s++) t->imix[s] = mix ? mix + s * IMIX_TABLE_ENTRIES : nullptr;
  memcpy(t->host_fp_control, kHostFPControl, sizeof kHostFPControl);
  t->time_scale = 1.0;
  t->srr1_mask = p->SRR1_mask;
  for (auto& map : t->emat) map = nullptr;
  t->trigger_pc = ~0ull;
  t->last_counted_pc = ~0ull;
  t->translator_exit_reason = 0;
  t->trace_cursor = 0;
  t->trace_pending_address = 1;
  t->trace_pending_word = 0;

  Thread_TSCR_Bind(t);
  if (Sim_StandaloneApp) Thread_Reset_MSR(t);
}

void Thread_Quit(ThreadState* t) {
  if (!t) return;
  REGS_TRACE(UP, t, "Thread_Quit for MCM %s, thread %s", t->mcm && t->mcm->name ? t->mcm->name : "<null>",
             t->name ? t->name : "");
  Watch_Drop(&t->watch);
  // The registers' trigger records first, while every slot is still there.
  Free_Slot_Triggers(t->register_file);
  for (Reg64& gpr : t->GPR) {
    Reg_Trigger_Desc_Free(gpr.trigger);
    gpr.trigger = nullptr;
  }
  if (t->unknown_instruction_free && t->unknown_instruction_record)
    t->unknown_instruction_free(t->unknown_instruction_record);
  t->unknown_instruction_record = nullptr;
  t->unknown_instruction = nullptr;
  Processor_Hooks.turbo.thread_quit(t);
  if (t->heartbeat_loop) loop_delete(t->heartbeat_loop);
  t->heartbeat_loop = nullptr;
  if (t->kips_loop) loop_delete(t->kips_loop);
  t->kips_loop = nullptr;
  PPCStats_Free(t);
  Exception_Discard_Thread(t);
  if (t->iop) IOPDesc_Free(t->iop);
  t->iop = nullptr;
  DEC_Free(t);
  SLB_Free(t);
  for (auto& map : t->emat) {
    if (map) Processor_Hooks.ea_map.free(map);
    map = nullptr;
  }
  if (t->cache_record) Tracked_Free(t->cache_record, __FILE__, __LINE__);
  t->cache_record = nullptr;
  if (t->memory_client && t->mcm) MemoryClientDelete(t->mcm, t->memory_client);
  t->memory_client = nullptr;
  Registry_Delete(t->registry_number);
  if (t->job) job_delete(t->job);
  t->job = nullptr;
  if (t->run_counter) counter_delete_force(t->run_counter);
  t->run_counter = nullptr;
  Tracked_Free_Pages(t->imix[0], __FILE__, __LINE__);
  for (auto& table : t->imix) table = nullptr;
  for (ExternalDecoder_t* d = t->external_decoders; d;) {
    ExternalDecoder_t* next = d->next;
    Tracked_Free(d, __FILE__, __LINE__);
    d = next;
  }
  t->external_decoders = nullptr;
  Register_File_Free(t->register_file);
  t->register_file = nullptr;
  if (t->name) Tracked_Free(t->name, __FILE__, __LINE__);
  t->name = nullptr;
}

// ---------------------------------------------------------------------------
// Processors.

void Processor_Init(ProcessorState* p, ConfigObject* config) {
  GenericMachine* m = p->machine;
  int cpu = p->cpu_number;

  // 1-2. Index within the MCM, and the name.
  int mcm_number = p->mcm ? p->mcm->number : 0;
  int index = cpu;
  if (!m || !m->mcms || m->mcm_count <= 0) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", 0);
  } else {
    for (int i = 0; i < m->mcm_count && m->mcms[i]; i++) {
      int count = static_cast<int>(m->mcms[i]->cpus);
      if (index < count || i == m->mcm_count - 1) break;
      index -= count;
    }
  }
  char name[64];
  snprintf(name, sizeof name, "%d:%d", mcm_number, index);
  Registry_Rename(static_cast<int>(p->registry_number), name);
  if (p->name) Tracked_Free(p->name, __FILE__, __LINE__);
  p->name = Tracked_Strdup(name, __FILE__, __LINE__);

  // 3. Type.
  const char* type = ConfigObject__Query(config, "processor/type");
  if (p->type_name) Tracked_Free(p->type_name, __FILE__, __LINE__);
  p->type_name = Tracked_Strdup(type ? type : "", __FILE__, __LINE__);
  p->type_id = static_cast<uint32_t>(Processor_TypeId(p->type_name));
  if (p->type_id == 0) WARNING(2, "creating processor without a processor_type");
  REGS_TRACE(UP, nullptr, "Processor_Init for cpu %d (%s)", cpu, p->type_name);

  // 4. Options and instruction table.
  Processor_Options_FromConfig(p->options, cpu, config);
  p->instruction_table = InstrInfo_GetTable(
      static_cast<int>(ConfigObject__GetIndexedIntDefault(config, "core", cpu, "ii_table", 0)));
  p->chip_version = m && m->chip_version ? m->chip_version->value : 0;

  // 5. Clocks.
  if (m && m->cores && cpu >= 0 && cpu < m->total_cores) {
    p->clock = &m->cores[cpu].clock;
    p->domain = m->cores[cpu].domain;
  }
  Clock_Init_Base(&p->timebase_clock);
  if (m) {
    char key[96];
    snprintf(key, sizeof key, "processor/%d/timebase_frequency", cpu);
    ConfigValue_ToFrequency(m->base_domain, key, Cpu_Query(config, cpu, "timebase_frequency"), &p->timebase_clock);
    char domain[32];
    if (m->total_cores <= 1)
      snprintf(domain, sizeof domain, "timebase");
    else
      snprintf(domain, sizeof domain, "timebase-%d", cpu);
    p->timebase_domain = TimeDomain_Declare(domain, &m->domains, &p->timebase_clock);
  }

  // 6. ERATs.
  p->iERAT_count = static_cast<uint32_t>(Cpu_Int(config, cpu, "number_of_iERATs", 1));
  p->dERAT_count = static_cast<uint32_t>(Cpu_Int(config, cpu, "number_of_dERATs", 1));
  if (p->iERAT_count == 0 || p->dERAT_count == 0)
    INTERNAL_ERROR(__FILE__, __LINE__, "Num_of_dERATs or Num_of_iERATs is 0");
  if (!Power_Of_Two(p->iERAT_count))
    INTERNAL_ERROR(__FILE__, __LINE__, "Num_of_iERATs (%d) isn't a power of 2.", p->iERAT_count);
  if (!Power_Of_Two(p->dERAT_count))
    INTERNAL_ERROR(__FILE__, __LINE__, "Num_of_dERATs (%d) isn't a power of 2.", p->dERAT_count);
  p->iERAT_entries = static_cast<uint32_t>(Cpu_Int(config, cpu, "number_of_iERAT_entries", 0));
  p->dERAT_entries = static_cast<uint32_t>(Cpu_Int(config, cpu, "number_of_dERAT_entries", 0));
  p->iERAT_depth = static_cast<uint32_t>(Cpu_Int(config, cpu, "iERAT_depth", 0));
  p->dERAT_depth = static_cast<uint32_t>(Cpu_Int(config, cpu, "dERAT_depth", 0));
  p->IERAT_mapped_large_page = Cpu_Int(config, cpu, "IERAT_mapped_large_page", 0);
  p->DERAT_mapped_large_page = Cpu_Int(config, cpu, "DERAT_mapped_large_page", 0);
  p->IERAT_mapped_base_page = Cpu_Int(config, cpu, "IERAT_mapped_base_page", 0);
  p->DERAT_mapped_base_page = Cpu_Int(config, cpu, "DERAT_mapped_base_page", 0);
  p->ierat_msr_mask = Cpu_Int(config, cpu, "ierat_msr_mask", 0);
  p->derat_msr_mask = Cpu_Int(config, cpu, "derat_msr_mask", 0);
  size_t erat_size = ERAT_Struct_Size();
  p->iERAT = static_cast<ERAT_Struct*>(
      Tracked_Calloc(erat_size * p->iERAT_count, erat_size, "ERAT_Struct", __FILE__, __LINE__));
  p->dERAT = static_cast<ERAT_Struct*>(
      Tracked_Calloc(erat_size * p->dERAT_count, erat_size, "ERAT_Struct", __FILE__, __LINE__));
  for (uint32_t i = 0; p->iERAT && i < p->iERAT_count; i++)
    ERAT_Init(p, static_cast<int>(i), ERAT_At(p->iERAT, i), p->iERAT_entries, p->iERAT_depth, 1);
  for (uint32_t i = 0; p->dERAT && i < p->dERAT_count; i++)
    ERAT_Init(p, static_cast<int>(i), ERAT_At(p->dERAT, i), p->dERAT_entries, p->dERAT_depth, 0);

  // 7. TLB.
  TLB_Settings tlb{};
  tlb.entries = static_cast<uint32_t>(Cpu_Int(config, cpu, "number_of_TLB_entries", 0));
  tlb.associativity = static_cast<uint32_t>(Cpu_Int(config, cpu, "TLB_associativity", 0));
  // The TLB's own policies (RANDOM or LRU), not the caches' replacement modes.
  tlb.replacement_policy = TLB_LRU;
  if (const char* policy = Cpu_Query(config, cpu, "TLB_repl_policy")) {
    if (Str_CaseEqual(policy, "RANDOM"))
      tlb.replacement_policy = TLB_RANDOM;
    else if (!Str_CaseEqual(policy, "LRU"))
      WARNING(2, "config object processor/%d/TLB_repl_policy has bad TLB replacement policy value %s", cpu, policy);
  }
  tlb.tlbie_clears_class = ConfigObject__GetIndexedBoolDefault(config, "processor", cpu, "TLB_tlbie_clears_class", 0);
  p->tlb = TLB_Init(&tlb, p, 'u', 0);

  // 8. Implemented MSR bits.
  p->zorva_msr_bit = ConfigObject__GetInt(config, "processor/zorva_msr_bit");
  p->msr_mask = Processor_MSR_Mask_Init(p->type_name, static_cast<int>(p->options[PROC_OPT_MSR_US_BIT]));

  // 9. Register masks.
  p->XER_mask = Type_Int(p->type_name, "processor/XER_mask");
  p->SRR1_mask = Type_Int(p->type_name, "processor/SRR1_mask") | 0x2200000ull;
  p->RSR_mask = Type_Int(p->type_name, "processor/RSR_mask");
  p->RMR_mask = Type_Int(p->type_name, "processor/RMR_mask");
  p->CIDR_mask = Type_Int(p->type_name, "processor/CIDR_mask");
  p->SLBE_esid_mask = Type_Int(p->type_name, "processor/SLBE_esid_mask");
  p->SLBE_vsid_mask = Type_Int(p->type_name, "processor/SLBE_vsid_mask");
  p->PCR_mask = Type_Int(p->type_name, "processor/PCR_mask");
  p->HSRR1_mask = ConfigObject__GetInt(config, "processor/HSRR1_mask");
  uint32_t bits = static_cast<uint32_t>(ConfigObject__GetInt(config, "processor/real_mode_address_bits"));
  p->real_mode_address_mask = Sim_StandaloneApp ? ~0ull : Processor_Real_Mode_Mask(bits);

  // 10. Run counter, init state.
  if (m && m->sim) p->run_counter = counter_new(m->sim, "ppu counter");
  p->run_state = RUN_STATE_INIT;
  Processor_Wakeup(p);
  REGS_TRACE(CPUSTATE, nullptr, "CPU %s: put in init state", p->name);

  // 11. Threads.
  int threads = m && m->cores && cpu >= 0 && cpu < m->total_cores ? m->cores[cpu].threads : 1;
  if (threads < 1) threads = 1;
  p->thread_count = threads;
  p->threads = static_cast<ThreadState*>(Tracked_Calloc(sizeof(ThreadState) * static_cast<size_t>(threads),
                                                        sizeof(ThreadState), "ThreadState", __FILE__, __LINE__));
  if (!p->threads) {
    p->thread_count = 0;
    FATAL_ERROR(__FILE__, __LINE__, "Processor_Init: cannot allocate the threads of cpu %d", cpu);
    return;
  }
  for (int i = 0; i < threads; i++) Thread_Init(p, i, &p->threads[i], config);

  // 12. Processor registers, SPRs, extra registers.
  p->fp_estimate_precision = static_cast<uint32_t>(Cpu_Int(config, cpu, "floating_point_estimate_precision", 0));
  p->register_file = Register_File_New();
  Processor_Define_Registers(p);
  Processor_Define_SPRs(p, config);
  ex_SPR_Init(p, config);

  // 13. Every thread stalled.
  for (int i = 0; i < threads; i++) Thread_Switch_To_Stalled(&p->threads[i], STALL_CAUSE_SETUP, "Thread_Init");

  // 14-16.
  Processor_Set_Cycles_Per_Instruction(p, m ? static_cast<float>(m->cpi) : 0.0f);
  p->new_chip_revision = p->chip_version >= CHIP_DD2_0 ? 1 : 0;
  Processor_Hooks.debugger.set_architecture("powerpc:common64");
  p->debugger_read = Processor_Hooks.debugger.register_reader();
  p->debugger_write = Processor_Hooks.debugger.register_writer();
  if (p->PVR.entry && p->PVR.entry->desc)
    p->PVR.entry->desc->initial =
        Processor_PVR_FromConfig(static_cast<int32_t>(p->type_id), p->chip_version, config);

  // 17. Initial MSR, PC and PIR.
  for (int i = 0; i < threads; i++) {
    ThreadState* t = &p->threads[i];
    MSR_Set_Initial(t);
    if (t->PC.entry && t->PC.entry->desc)
      t->PC.entry->desc->initial = (t->MSR.value & MSR_IP) ? RESET_VECTOR_IP : RESET_VECTOR;
    Processor_Set_PIR_Initial(t, config);
  }

  // 18. Register reset.
  Reset_Thread_Registers(p);
}

void Processor_Set_Cycles_Per_Instruction(ProcessorState* p, float cpi) {
  const bool was_set = p->cycles_per_instruction != 0.0f;
  p->cycles_per_instruction = cpi;
  if (was_set == (cpi != 0.0f)) return;
  for (int i = 0; i < p->thread_count; i++) Watch_Interest(&p->threads[i].watch, WATCH_CYCLE_RATE, was_set ? -1 : 1);
}

void Processor_Quit(ProcessorState* p) {
  if (!p) return;
  REGS_TRACE(UP, nullptr, "Processor_Quit for processor %s", p->name ? p->name : "");
  for (int i = 0; i < p->thread_count; i++) Thread_Quit(&p->threads[i]);
  if (p->threads) Tracked_Free(p->threads, __FILE__, __LINE__);
  p->threads = nullptr;
  p->thread_count = 0;
  if (p->tlb) TLB_Free(p->tlb);
  p->tlb = nullptr;
  for (uint32_t i = 0; p->dERAT && i < p->dERAT_count; i++) ERAT_Free(ERAT_At(p->dERAT, i));
  for (uint32_t i = 0; p->iERAT && i < p->iERAT_count; i++) ERAT_Free(ERAT_At(p->iERAT, i));
  if (p->dERAT) Tracked_Free(p->dERAT, __FILE__, __LINE__);
  if (p->iERAT) Tracked_Free(p->iERAT, __FILE__, __LINE__);
  p->dERAT = p->iERAT = nullptr;
  ProcessorState_Free(p);
}

// ---------------------------------------------------------------------------
// SLB requests.

void SLB_Request_Init(SLB_Entry* record, ThreadState* thread) {
  if (!record) return;
  memset(record, 0, sizeof *record);
  record->thread = thread;
}

namespace {

void Place_And_Init(ProcessorState* p, GenericMachine* machine, MCM* mcm, int cpu_number, ConfigObject* config) {
  p->machine = machine;
  p->mcm = mcm;
  p->cpu_number = cpu_number;
  Processor_Init(p, config);
}

}  // namespace

void Processor_FillHooks() {
  Common_Hooks.processor.register_stats_events = [] {
    ST_Register_Cpu_Events();
    Register_TLB_Miss_Event();
  };
  Machine_Hooks.processor.alloc = ProcessorState_Alloc;
  Machine_Hooks.processor.init = Place_And_Init;
  Machine_Hooks.processor.quit = Processor_Quit;
  Machine_Hooks.processor.mcm_new = MCM_New;
  Machine_Hooks.processor.mcm_fix = MCM_Fix;
  Machine_Hooks.processor.mcm_populate = MCM_Memory_Map_Populate;
  Machine_Hooks.processor.mcm_quit = MCM__Quit;
  Machine_Hooks.processor.instr_tables_free_all = InstrInfo_Table_FreeAll;
  MemMap_Hooks.processor.reservation_kill_others = Reservation_Kill_Others;
  Utils_Hooks.thread.name = Thread_Name;
  Utils_Hooks.thread.machine = Thread_Machine;
  Utils_Hooks.thread.processor_thread_count = Thread_Processor_Thread_Count;
}
