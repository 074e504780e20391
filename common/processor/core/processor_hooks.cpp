// The least stand-ins of the processor's hooks, each named for the module
// that fills its slot at start-up. Without caches an access goes straight to
// the memory map; without the other modules there is nothing to tell.
#include "common/processor/core/processor_hooks.h"

#include <cstdio>
#include <cstdlib>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/utils/sim_error.h"

namespace {

// ---- Cache models: none, so accesses reach memory directly and block
// operations have no effect but dcbz's zeroing.
int caches_standin_read_cached(MemoryClient* client, MemAccess* access, uint64_t* value, int, int raise, int) {
  // The block-level result convention applies here: 0 for done, 1 for failed. A null client or
  // access counts as a failed access and is turned away before either is dereferenced.
  if (!client || !access) return 1;
  // The memory map answers non-zero for success, the opposite of the hook, so the result is turned
  // round: a successful read gives 0, a refused one 1. Address and length come from the access
  // record, so its real address must already be resolved. The hook's two unnamed int arguments
  // have no effect here.
  return Read_Memory_Reg(client, access->ra, access->length, value, 0, raise) ? 0 : 1;
}
int caches_standin_write_cached(MemoryClient* client, MemAccess* access, uint64_t value, int raise) {
  if (!client || !access) return 1;
  return Write_Mapped_Memory_Reg(client, access->ra, access->length, value, 0, raise) ? 0 : 1;
}
// An instruction fetch is 4 bytes whatever the length in the access record says; only the record's
// real address is used.
int caches_standin_fetch_cached(MemoryClient* client, MemAccess* fetch, uint64_t* value) {
  if (!client || !fetch) return 1;
  // MEM_ACCESS_FETCH marks the access as a fetch, and the raise argument is fixed at 0, so the
  // outcome reaches the caller through the return value: 0 with the word in *value, or 1.
  return Read_Memory_Reg(client, fetch->ra, 4, value, MEM_ACCESS_FETCH, 0) ? 0 : 1;
}
// Fills the icbi, dcbf, dcbst, dcbt and dcbtst slots. Since reads, writes and fetches go to memory
// directly, there is no copy to invalidate, write back or prefetch, and 0 reports the operation as
// done.
int caches_standin_block(MemoryClient*, MemAccess*, uint64_t) { return 0; }
// Needs its own function because zeroing is an effect the guest can see, while the other block
// operations only move copies about. The mask is ignored and nothing is aligned here: the access
// must already carry the block's start and size. With ra 0x1000 and length 128, the range 0x1000
// to 0x107F is the one cleared.
int caches_standin_dcbz(MemoryClient* client, MemAccess* access, uint64_t) {
  // Without a cache the block is zeroed in memory, as in the functional modes.
  if (client && access) MemMap_ClearMemory(client, access->ra, static_cast<uint32_t>(access->length), 0);
  // The answer is 0 on every path, including the one where a null client or access meant that
  // nothing was cleared.
  return 0;
}
// Serves sync, eieio and isync alike, since no cache holds an access back that a barrier would
// have to wait for.
void caches_standin_barrier(cache_s*, IOPDesc*) {}
int caches_standin_tlbsync(MemoryClient*, IOPDesc*) { return 0; }
// The hook promises that memory holds the newest bytes of the range afterwards; with uncached
// writes that is true before the call.
void caches_standin_flush_range(GenericMachine*, uint64_t, uint64_t) {}
// With no caches the newest copy is the one in memory, so this is the plain read with raise 0. The
// null checks and the 0-for-read result come from there.
int caches_standin_read_newest(MemoryClient* client, MemAccess* access, uint64_t* value) {
  return caches_standin_read_cached(client, access, value, 0, 0, 1);
}
void caches_standin_write_back(GenericMachine*) {}
void caches_standin_reload_from_memory(GenericMachine*) {}

// ---- Effective-address map: no thread has one.
emat_s* emat_standin_create(int32_t, MCM*) { return nullptr; }
void emat_standin_map(emat_s*) {}
void emat_standin_dump(emat_s*, int) {}
// Answers 0 for each MSR value and access kind, so the MSR's own translation bits make no
// difference to this hook.
int emat_standin_translation_enabled(ThreadState*, uint64_t, int) { return 0; }
void emat_standin_add(emat_s*, ThreadState*, MemAccess*) {}
void emat_standin_invalidate_ea_all(ThreadState*, uint64_t, const char*) {}
void emat_standin_invalidate_all(ThreadState*, int, const char*) {}
void emat_standin_tlbia(ThreadState*, const char*) {}
void emat_standin_tlbie(MemoryMap*, uint64_t, int, int, int) {}
void emat_standin_zap(const char*, const char*, int) {}
void emat_standin_print_zaps() {}

// ---- Fast execution: nothing is translated (no instruction completes, so
// the loop runs each one the slow way); mix, profile and trace are off.
int32_t turbo_standin_run(ThreadState*, int32_t) { return 0; }
// Fills both report and thread_quit: with no translator there are no figures to print and no
// per-thread state to release.
void turbo_standin_thread(ThreadState*) {}
const char* turbo_standin_exit_reason_name(uint32_t) { return ""; }
void turbo_standin_drop_flagged_frames(MCM*) {}
uint32_t turbo_standin_crack_lookup(uint32_t) { return 0; }
// One answer for imix_is_on, prof_is_on and memtrc_is_active. The null prof_record and memtrc
// slots in the table rely on this 0, so a module that replaces one of the switches must fill the
// slots behind it as well.
int turbo_standin_off() { return 0; }

// ---- The chip: no chip record, performance monitor, interrupt controller,
// MFC TLBs, power management or DMA-queue jobs.
ZEM_VORN* chip_standin_create(MCM*, ConfigObject*) { return nullptr; }
void chip_standin_record(ZEM_VORN*, ConfigObject*) {}
void chip_standin_record_step(ZEM_VORN*) {}
void chip_standin_count_instruction(MCM*, IOPDesc*, int) {}
void chip_standin_alter_signal(MCM*, IOPDesc*, int, int) {}
// Fills the slots for both HID change notices; there are no performance counters to set up again.
void chip_standin_hid_changed(ThreadState*) {}
int chip_standin_thaw_dmaq_jobs(MCM*) { return 0; }
// With 0 the 0x10000 bit is clear, so the last thread disabling itself does not pause the
// processor.
uint32_t chip_standin_power_management_word(MCM*) { return 0; }
// ORs nothing in, so the caller's status image stays as it was.
void chip_standin_errata190(uint64_t*, uint64_t) {}
IIC_Controller* chip_standin_iic_thread_controller(ThreadState*) { return nullptr; }
int chip_standin_iic_thread_entry_state(IIC_Controller*, ThreadState*, int32_t* pending, int32_t* current) {
  *pending = 256;
  *current = 0;
  // 0 says that the thread's queue has no top entry.
  return 0;
}
void chip_standin_iic_deliver_external(IIC_Controller*, IOPDesc*) {}
void chip_standin_iic_reassert_pending(MCM*, int) {}
void chip_standin_mfc_broadcast_tlbie(ProcessorState*, uint64_t, int, uint32_t, int, const char*) {}
// Only reservations held by SPEs are meant by this hook, and without a chip there are none to
// revoke.
void chip_standin_mfc_revoke_reservations(MCM*, uint64_t) {}
// No chip record, no SPE.
int chip_standin_spe_count(MCM*) { return 0; }
// There is no name to give. A loop bounded by the count of 0 above never asks; other callers must
// be ready for null.
const char* chip_standin_spu_name(MCM*, int) { return nullptr; }
// A read sets both doublewords to 0, so the caller does not go on with uninitialised storage; a
// write is dropped and leaves the caller's array unchanged. The array parameter is really a
// pointer, so the caller must supply room for two elements.
void chip_standin_spu_register(MCM*, int, int, uint64_t value[2], int write) {
  if (!write) value[0] = value[1] = 0;
}
// Same rule as the register access, for a single 32-bit word: reads give 0, writes are discarded.
void chip_standin_spu_spr(MCM*, int, int, uint32_t* value, int write) {
  if (!write) *value = 0;
}
void chip_standin_spu_pc(MCM*, int, uint32_t* value, int write) {
  if (!write) *value = 0;
}

// ---- DCR bus: no device answers.
int dcr_bus_standin_get(ThreadState*, uint32_t, uint64_t*) { return 0; }
int dcr_bus_standin_put(ThreadState*, uint32_t, uint64_t) { return 0; }

// ---- IDE controller: none on the bus.
void ide_standin_controller_close(IdePair*) {}
void ide_standin_pci_config_space_init(PCIBus*) {}

// ---- Cycle-level core: no record is ever renamed or cycle-owned, no
// thread has cycle-level state and no predictor is trained.
void cycle_core_standin_record(IOPDesc*) {}
uint64_t cycle_core_standin_cr_rename_base(ThreadState*) { return 0; }
void cycle_core_standin_set_pending(IOPDesc*, int, int) {}
void cycle_core_standin_set_xlate_status(void*, int) {}
void cycle_core_standin_set_xlate_flags(void*, uint64_t) {}
int cycle_core_standin_miss_service(void*) { return 0; }
// The hook returns how many threads had their check-in counter reset; with no cycle-level threads
// that is 0.
int cycle_core_standin_wake_threads(ProcessorState*) { return 0; }
// Formats the message and ends the run through INTERNAL_ERROR. The argument list belongs to the
// caller, which opened it; after vsnprintf it is used up and cannot be read a second time.
[[noreturn]] void cycle_core_standin_internal_error(IOPDesc*, const char* format, va_list args) {
  char text[256];
  // The size bounds the text: a message of 300 characters is cut to 255 plus the terminating null.
  vsnprintf(text, sizeof text, format, args);
  // The finished text goes in as an argument to "%s", so a percent sign inside it is not taken for
  // a conversion. The file and line reported are those of this function, not of the code that
  // found the inconsistency.
  INTERNAL_ERROR(__FILE__, __LINE__, "%s", text);
}
// Fills msr_changed, thread_changing_state and flush_thread.
void cycle_core_standin_thread(ThreadState*) {}
void cycle_core_standin_processor(ProcessorState*) {}
void cycle_core_standin_thread_disable_flush(ThreadState*, IOPDesc*) {}
void cycle_core_standin_thread_set_priority(ThreadState*, int) {}
void cycle_core_standin_thread_halt_for(ThreadState*, int64_t) {}
void cycle_core_standin_barrier(ThreadState*, int, uint32_t) {}
void cycle_core_standin_branch_pred_update(ThreadState*, uint64_t, int) {}
// Fills the gpr, spr, cr and fpr slots, which share a destination type. Vector results have a type
// of their own and so need the separate function below.
void cycle_core_standin_written(IOPRenameDest*, void*) {}
void cycle_core_standin_vr_written(IOPRenameDestVR*, void*) {}
int cycle_core_standin_can_run(GenericMachine*) { return 1; }

// ---- Remote debugger: no agent.
int debugger_standin_wait_for_attach(GenericMachine*, int, int) {
  // Returns at once whatever the timeout, including 0, which asks for a wait without limit. The
  // warning tells the user why the run goes on, and the 0 that follows says that no debugger is
  // attached.
  WARNING(2, "No remote debugger agent in this build; not waiting for GDB");
  return 0;
}
int debugger_standin_poll(GenericMachine*) { return 0; }
void debugger_standin_command_loop(GenericMachine*, int, int) {}
// 0 covers both events the hook reports: no breakpoint was hit and no single step has ended.
int debugger_standin_virtual_breakpoint_hit(void*, uint64_t) { return 0; }
void debugger_standin_set_architecture(const char*) {}
// Returns a null function pointer, not a reader that does nothing, so the caller must test it
// before calling through it. The writer below behaves the same way.
Debugger_Reg_Fn_Read debugger_standin_register_reader() { return nullptr; }
Debugger_Reg_Fn_Write debugger_standin_register_writer() { return nullptr; }

// ---- Instruction profile: nothing collects profiles.
InstProfile* profile_standin_current(ThreadState*) { return nullptr; }
void profile_standin_inst_fetch_start(InstProfile*, int, uint64_t) {}
void profile_standin_inst_fetch_addr_resolved(InstProfile*, int, uint64_t, uint64_t) {}
void profile_standin_inst(InstProfile*, int, uint64_t, uint64_t, int, uint32_t, uint64_t) {}
void profile_standin_inst_ref(InstProfile*, int, uint64_t, uint64_t, uint64_t, int, int) {}
void profile_standin_inst_ref_addr_resolved(InstProfile*, int, uint64_t, uint64_t) {}
void profile_standin_tlb_miss(InstProfile*, int, uint64_t, int) {}
void profile_standin_page_table_ref_faulting_ea(InstProfile*, int, uint64_t, int, int, uint64_t) {}

// ---- Address and memory triggers: none set.
int triggers_standin_find_pcs(GenericMachine*, uint64_t, ThreadState*, int) { return 0; }
int triggers_standin_find_real_pc_and_doit(GenericMachine*, uint64_t, ThreadState*) { return 0; }
void triggers_standin_memory_check_addr(GenericMachine*, ThreadState*, uint64_t, int, int, int, uint64_t,
                                        uint64_t) {}

// ---- Guest services: no call-through dispatcher, no guest halt, no disks
// (RTAS has no stand-in: the guest platform services fill it at start-up).
int guest_standin_call_through(IOPDesc* record) {
  // Without a dispatcher the call-through is an instruction the processor does not know, so the
  // guest gets the illegal-instruction interrupt on the record's own thread. The record and its
  // thread must therefore be valid.
  interrupt_IllegalInstruction(record->thread, record);
  return 0;
}
void guest_standin_bogus_halt_attempt(ThreadState*) {}
int guest_standin_bogus_halt_enabled() { return 0; }
// The setting is not kept: after a call with 1, the enabled query above still answers 0.
void guest_standin_bogus_halt_set_enabled(int) {}
// Leaves the settings as the caller prepared them, so defaults must be in place before the call.
void guest_standin_disk_read_config(ConfigObject*, const char*, BDSConfig*) {}

}  // namespace

// Designated initialisers must follow the order in which the header declares the slots, and a slot
// left out becomes null without an error, so a new hook needs an entry here too. Eight slots are
// null on purpose: three cache hierarchy ones, four for profile and trace, and rtas_call. They
// must be filled or tested before a call. The header's extern declaration gives this constant
// external linkage, which constexpr alone would not.
constexpr ProcessorHooks Processor_Hooks_Standins = {
    .caches = {.read_cached = caches_standin_read_cached,
               .write_cached = caches_standin_write_cached,
               .fetch_cached = caches_standin_fetch_cached,
               .icbi = caches_standin_block,
               .dcbf = caches_standin_block,
               .dcbz = caches_standin_dcbz,
               .dcbst = caches_standin_block,
               .dcbt = caches_standin_block,
               .dcbtst = caches_standin_block,
               .sync = caches_standin_barrier,
               .eieio = caches_standin_barrier,
               .isync = caches_standin_barrier,
               .tlbsync = caches_standin_tlbsync,
               .flush_range = caches_standin_flush_range,
               .read_newest = caches_standin_read_newest,
               .write_back = caches_standin_write_back,
               .reload_from_memory = caches_standin_reload_from_memory,
               .read_config = nullptr,
               .hierarchy_init_once = nullptr,
               .quit = nullptr},
    .ea_map = {.create = emat_standin_create,
               .alloc_l1 = emat_standin_map,
               .free = emat_standin_map,
               .dump = emat_standin_dump,
               .translation_enabled = emat_standin_translation_enabled,
               .add = emat_standin_add,
               .invalidate_ea_all = emat_standin_invalidate_ea_all,
               .invalidate_all = emat_standin_invalidate_all,
               .tlbia = emat_standin_tlbia,
               .tlbie = emat_standin_tlbie,
               .zap = emat_standin_zap,
               .print_zaps = emat_standin_print_zaps},
    .turbo = {.fastinterp_run = turbo_standin_run,
              .turbo_run = turbo_standin_run,
              .report = turbo_standin_thread,
              .thread_quit = turbo_standin_thread,
              .exit_reason_name = turbo_standin_exit_reason_name,
              .drop_flagged_frames = turbo_standin_drop_flagged_frames,
              .crack_lookup = turbo_standin_crack_lookup,
              .imix_is_on = turbo_standin_off,
              .prof_is_on = turbo_standin_off,
              // Reached only while the profile or the trace channel is on.
              .prof_record = nullptr,
              .memtrc_is_active = turbo_standin_off,
              .memtrc_switch_thread = nullptr,
              .memtrc_trace_mem = nullptr,
              .memtrc_trace_ins = nullptr},
    .chip = {.create = chip_standin_create,
             .fix = chip_standin_record,
             .populate = chip_standin_record_step,
             .perfmon_new = chip_standin_record_step,
             .perfmon_count_instruction = chip_standin_count_instruction,
             .perfmon_alter_signal = chip_standin_alter_signal,
             .perfctrs_hid_changed = chip_standin_hid_changed,
             .perfctrs_hid6_changed = chip_standin_hid_changed,
             .thaw_dmaq_jobs = chip_standin_thaw_dmaq_jobs,
             .power_management_word = chip_standin_power_management_word,
             .errata190 = chip_standin_errata190,
             .iic_thread_controller = chip_standin_iic_thread_controller,
             .iic_thread_entry_state = chip_standin_iic_thread_entry_state,
             .iic_deliver_external = chip_standin_iic_deliver_external,
             .iic_reassert_pending = chip_standin_iic_reassert_pending,
             .mfc_broadcast_tlbie = chip_standin_mfc_broadcast_tlbie,
             .mfc_revoke_reservations = chip_standin_mfc_revoke_reservations},
    .dcr_bus = {.get_for_thread = dcr_bus_standin_get, .put_for_thread = dcr_bus_standin_put},
    .ide = {.controller_close = ide_standin_controller_close,
            .pci_config_space_init = ide_standin_pci_config_space_init},
    .cycle_core = {.cr_rename_base = cycle_core_standin_cr_rename_base,
                   .set_pending = cycle_core_standin_set_pending,
                   .set_short_last = cycle_core_standin_record,
                   .set_xlate_status = cycle_core_standin_set_xlate_status,
                   .set_xlate_flags = cycle_core_standin_set_xlate_flags,
                   .miss_service = cycle_core_standin_miss_service,
                   .wake_threads = cycle_core_standin_wake_threads,
                   .internal_error = cycle_core_standin_internal_error,
                   .msr_changed = cycle_core_standin_thread,
                   .refresh_thread_states = cycle_core_standin_processor,
                   .thread_changing_state = cycle_core_standin_thread,
                   .thread_disable_flush = cycle_core_standin_thread_disable_flush,
                   .thread_set_priority = cycle_core_standin_thread_set_priority,
                   .thread_halt_for = cycle_core_standin_thread_halt_for,
                   .barrier = cycle_core_standin_barrier,
                   .flush_thread = cycle_core_standin_thread,
                   .branch_pred_update = cycle_core_standin_branch_pred_update,
                   .gpr_written = cycle_core_standin_written,
                   .spr_written = cycle_core_standin_written,
                   .cr_written = cycle_core_standin_written,
                   .fpr_written = cycle_core_standin_written,
                   .vr_written = cycle_core_standin_vr_written,
                   .can_run = cycle_core_standin_can_run},
    .debugger = {.wait_for_attach = debugger_standin_wait_for_attach,
                 .poll = debugger_standin_poll,
                 .command_loop = debugger_standin_command_loop,
                 .virtual_breakpoint_hit = debugger_standin_virtual_breakpoint_hit,
                 .set_architecture = debugger_standin_set_architecture,
                 .register_reader = debugger_standin_register_reader,
                 .register_writer = debugger_standin_register_writer},
    .profile = {.current = profile_standin_current,
                .inst_fetch_start = profile_standin_inst_fetch_start,
                .inst_fetch_addr_resolved = profile_standin_inst_fetch_addr_resolved,
                .inst = profile_standin_inst,
                .inst_ref = profile_standin_inst_ref,
                .inst_ref_addr_resolved = profile_standin_inst_ref_addr_resolved,
                .tlb_miss = profile_standin_tlb_miss,
                .page_table_ref_faulting_ea = profile_standin_page_table_ref_faulting_ea},
    .triggers = {.find_pcs = triggers_standin_find_pcs,
                 .find_real_pc_and_doit = triggers_standin_find_real_pc_and_doit,
                 .memory_check_addr = triggers_standin_memory_check_addr},
    .guest = {.call_through = guest_standin_call_through,
              .bogus_halt_attempt = guest_standin_bogus_halt_attempt,
              .bogus_halt_enabled = guest_standin_bogus_halt_enabled,
              .bogus_halt_set_enabled = guest_standin_bogus_halt_set_enabled,
              .rtas_call = nullptr,  // filled by the guest platform services
              .disk_read_config = guest_standin_disk_read_config},
    .spu = {.spe_count = chip_standin_spe_count,
            .spu_name = chip_standin_spu_name,
            .spu_register = chip_standin_spu_register,
            .spu_spr = chip_standin_spu_spr,
            .spu_pc = chip_standin_spu_pc},
};
constinit ProcessorHooks Processor_Hooks = Processor_Hooks_Standins;

// Packs the variable arguments into a va_list, because a hook slot is a plain function pointer
// that takes the list. The slot is read at the time of the call, so the report goes to whichever
// module fills it then.
void CycleCore_internal_error(IOPDesc* record, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Processor_Hooks.cycle_core.internal_error(record, format, args);
  va_end(args);
  // Reached only if the hook returns, which its pointer type cannot rule out. Returning from a
  // function marked noreturn is undefined behaviour, so the process ends here instead.
  std::abort();
}
