// What the processor core asks of the modules above it. Each record is
// filled at start-up by the module named in it; until then its slots are the
// least stand-ins (processor_hooks.cpp): a machine with no caches, no
// effective-address map, no translator, no chip, no cycle-level core, no
// debugger, no profile, no address triggers and no guest services behaves as
// the functional core alone.
#pragma once

#include <cstdarg>
#include <cstdint>

struct ConfigObject;
struct GenericMachine;
struct IOPDesc;
struct IOPRenameDest;
struct IOPRenameDestVR;
struct MCM;
struct MemAccess;
struct MemoryClient;
struct MemoryMap;
struct ProcessorState;
struct ThreadState;
struct ZEM_VORN;
struct cache_s;
struct emat_s;

// The cache models (modes 7 and above reach memory through them).
struct ProcessorCacheHooks {
  int (*read_cached)(MemoryClient* client, MemAccess* access, uint64_t* value, int zero, int raise, int one);
  int (*write_cached)(MemoryClient* client, MemAccess* access, uint64_t value, int raise);
  // The 4-byte instruction fetch of the cache-level modes at the fetch's
  // addresses; 0 on success.
  int (*fetch_cached)(MemoryClient* client, MemAccess* fetch, uint64_t* value);
  // Block operations: 0 when done.
  int (*icbi)(MemoryClient* client, MemAccess* access, uint64_t mask);
  int (*dcbf)(MemoryClient* client, MemAccess* access, uint64_t mask);
  int (*dcbz)(MemoryClient* client, MemAccess* access, uint64_t mask);
  int (*dcbst)(MemoryClient* client, MemAccess* access, uint64_t mask);
  int (*dcbt)(MemoryClient* client, MemAccess* access, uint64_t mask);
  int (*dcbtst)(MemoryClient* client, MemAccess* access, uint64_t mask);
  // Barriers through the thread's cache interface.
  void (*sync)(cache_s* cache, IOPDesc* record);
  void (*eieio)(cache_s* cache, IOPDesc* record);
  void (*isync)(cache_s* cache, IOPDesc* record);
  int (*tlbsync)(MemoryClient* client, IOPDesc* record);
  // Makes memory hold the newest copy of a real-address range and drops the
  // caches' copies: before a device reads memory through the chip, and
  // before the chip's I/O translation reads its tables.
  void (*flush_range)(GenericMachine* machine, uint64_t real_address, uint64_t length);
  // The newest copy of 1 to 8 bytes wherever a cache holds them, else
  // memory, untimed and leaving every line's state; 0 when read. For the
  // services that read guest memory on the guest's or the user's behalf.
  int (*read_newest)(MemoryClient* client, MemAccess* access, uint64_t* value);
  // Memory gets the data of every modified line; the lines keep their
  // states (before a service copies memory out wholesale).
  void (*write_back)(GenericMachine* machine);
  // Memory was replaced wholesale (a restored checkpoint): every cached
  // copy takes memory's bytes again.
  void (*reload_from_memory)(GenericMachine* machine);
  // The MCM's hierarchy: its keys, its one-time build, its teardown.
  void (*read_config)(MCM* mcm, ConfigObject* config);
  void (*hierarchy_init_once)(MCM* mcm);
  void (*quit)(MCM* mcm);
};

// The effective-address map: per-thread maps of translated pages.
struct ProcessorEaMapHooks {
  emat_s* (*create)(int32_t context, MCM* owner);   // none: the thread has no map
  void (*alloc_l1)(emat_s* map);
  void (*free)(emat_s* map);
  void (*dump)(emat_s* map, int indent);
  // 1 when accesses of the kind are translated under the MSR.
  int (*translation_enabled)(ThreadState* thread, uint64_t msr, int access_kind);
  void (*add)(emat_s* map, ThreadState* thread, MemAccess* access);
  void (*invalidate_ea_all)(ThreadState* thread, uint64_t ea, const char* reason);
  void (*invalidate_all)(ThreadState* thread, int leave_zero, const char* reason);
  void (*tlbia)(ThreadState* thread, const char* reason);
  // A tlbie reaches the segment table of the MCM's memory map.
  void (*tlbie)(MemoryMap* map, uint64_t rb, int vsid_bits, int page_size_bits, int is);
  // Drops every map of every thread (cause, source position).
  void (*zap)(const char* cause, const char* file, int line);
  // " [%lld Zaps]" of the status line.
  void (*print_zaps)();
};

// One entry of the translator's instruction profile.
struct Prof_Entry {
  uint64_t count;
  uint64_t address;  // the effective address last counted
};

// Fast execution: the threaded interpreter, the translator and their
// watchers (instruction mix, profile, memory trace). Each watcher tells the
// watch words (common/utils/watch.h) when it starts and stops, so the fast
// paths need not ask it: the instruction mix and profile while they count
// (WATCH_INSTRUCTION_COUNTS), the trace channel while consumers are
// attached (WATCH_MEMREF_TRACE). The translator's own interest
// (WATCH_TRANSLATOR, for the stores that overwrite translated code) is the
// machine's while it is in a translated mode (Machine_CompleteModeSwitch).
struct ProcessorTurboHooks {
  int32_t (*fastinterp_run)(ThreadState* thread, int32_t n);
  int32_t (*turbo_run)(ThreadState* thread, int32_t n);
  void (*report)(ThreadState* thread);
  void (*thread_quit)(ThreadState* thread);
  const char* (*exit_reason_name)(uint32_t code);
  void (*drop_flagged_frames)(MCM* mcm);
  uint32_t (*crack_lookup)(uint32_t word);
  int (*imix_is_on)();
  int (*prof_is_on)();
  // The profile entry of the word in its slot and real page; never none.
  Prof_Entry* (*prof_record)(uint32_t word, uint32_t slot, uint64_t real_page);
  int (*memtrc_is_active)();
  void (*memtrc_switch_thread)(ThreadState* thread);
  void (*memtrc_trace_mem)(uint64_t data_address);
  void (*memtrc_trace_ins)(uint32_t word, uint64_t address);
};

// The Caldrin chip: its records per MCM, performance monitor, internal
// interrupt controller, MFC TLBs, power management and DMA-queue jobs.
struct IIC_Controller;
struct ProcessorChipHooks {
  // The MCM's chip record (tracking tag "ZEM_VORN"), registered in the
  // machine's device manager as a "VORN" device and initialised; none
  // without a chip.
  ZEM_VORN* (*create)(MCM* mcm, ConfigObject* config);
  void (*fix)(ZEM_VORN* chip, ConfigObject* config);
  void (*populate)(ZEM_VORN* chip);
  void (*perfmon_new)(ZEM_VORN* chip);
  // Counts one completed instruction on the signal entry (2 for thread 0,
  // 3 for the others) when the entry's two enable words are set. While an
  // entry counts, the monitor watches the MCM's threads
  // (WATCH_PERFORMANCE_MONITOR), so the quiet runs need not call it.
  void (*perfmon_count_instruction)(MCM* mcm, IOPDesc* record, int signal_entry);
  void (*perfmon_alter_signal)(MCM* mcm, IOPDesc* record, int signal, int amount);
  void (*perfctrs_hid_changed)(ThreadState* thread);
  void (*perfctrs_hid6_changed)(ThreadState* thread);
  // Mode-switch rendezvous: thaws every DMA-queue job of the MCM's SPEs and
  // returns how many there are.
  int (*thaw_dmaq_jobs)(MCM* mcm);
  // Bit 0x10000: the last thread disabling itself in hypervisor state pauses
  // the processor.
  uint32_t (*power_management_word)(MCM* mcm);
  // The note on first-revision chips' thread status of a disabled thread:
  // ORs `bits` into the status image.
  void (*errata190)(uint64_t* status, uint64_t bits);
  // None without a chip. A controller watches the threads it may interrupt
  // (WATCH_INTERRUPT_CONTROLLER), so the quiet runs need not ask it.
  IIC_Controller* (*iic_thread_controller)(ThreadState* thread);
  // Pending and current priority of the thread's entry; 1 when its queue
  // has a top entry.
  int (*iic_thread_entry_state)(IIC_Controller* controller, ThreadState* thread, int32_t* pending,
                                int32_t* current);
  void (*iic_deliver_external)(IIC_Controller* controller, IOPDesc* record);
  void (*iic_reassert_pending)(MCM* mcm, int thread_number);
  void (*mfc_broadcast_tlbie)(ProcessorState* processor, uint64_t rb, int page_shift, uint32_t lpid, int lp,
                              const char* reason);
  // A cache model revokes the reservations on a real address: the SPEs'
  // lock-line reservations of the MCM's chip go too.
  void (*mfc_revoke_reservations)(MCM* mcm, uint64_t real_address);
};

// The device-control-register bus of the thread's MCM: 1 when a device answered.
struct ProcessorDcrBusHooks {
  int (*get_for_thread)(ThreadState* thread, uint32_t dcrn, uint64_t* value);
  int (*put_for_thread)(ThreadState* thread, uint32_t dcrn, uint64_t value);
};

// The IDE controller the MCM's PCI bus carries.
struct IdePair;
struct PCIBus;
struct ProcessorIdeHooks {
  void (*controller_close)(IdePair* pair);
  void (*pci_config_space_init)(PCIBus* bus);
};

// The cycle-level core: renamed records, its thread states and the register
// scoreboard.
struct ProcessorCycleCoreHooks {
  uint64_t (*cr_rename_base)(ThreadState* thread);
  // Pending-operation codes: 1 load, 2 store, or a cache operation code.
  void (*set_pending)(IOPDesc* record, int operation, int translation_status);
  void (*set_short_last)(IOPDesc* record);
  void (*set_xlate_status)(void* cycle_record, int status);
  void (*set_xlate_flags)(void* cycle_record, uint64_t bits);
  int (*miss_service)(void* cycle_record);
  // Sets every cycle-level thread's check-in counter to 0 and returns how many.
  int (*wake_threads)(ProcessorState* processor);
  // Must not return (CycleCore_internal_error ends the process if it does).
  void (*internal_error)(IOPDesc* record, const char* format, va_list args);
  void (*msr_changed)(ThreadState* thread);
  void (*refresh_thread_states)(ProcessorState* processor);
  void (*thread_changing_state)(ThreadState* thread);
  void (*thread_disable_flush)(ThreadState* thread, IOPDesc* record);
  void (*thread_set_priority)(ThreadState* thread, int priority);
  // Parks a cycle-level thread for that many cycles.
  void (*thread_halt_for)(ThreadState* thread, int64_t cycles);
  // A guest barrier of that many participants, reached by the arrival of
  // that number (the call-through's barrier in the cycle mode).
  void (*barrier)(ThreadState* thread, int participants, uint32_t arrivals);
  void (*flush_thread)(ThreadState* thread);
  void (*branch_pred_update)(ThreadState* thread, uint64_t pc, int taken);
  void (*gpr_written)(IOPRenameDest* destination, void* scoreboard);
  void (*spr_written)(IOPRenameDest* destination, void* scoreboard);
  void (*cr_written)(IOPRenameDest* destination, void* scoreboard);
  void (*fpr_written)(IOPRenameDest* destination, void* scoreboard);
  // Delivers both halves of a renamed vector result to its waiting consumers.
  void (*vr_written)(IOPRenameDestVR* destination, void* scoreboard);
  // Whether a run of the machine may start (0: refused, the reason printed).
  int (*can_run)(GenericMachine* machine);
};

// The remote debugger agent.
typedef int (*Debugger_Reg_Fn_Read)(ThreadState* thread, int regno, char* text);
typedef int (*Debugger_Reg_Fn_Write)(ThreadState* thread, int regno, const char* text);
struct ProcessorDebuggerHooks {
  // Waits until a debugger attaches (0: no limit); 1 when one is attached.
  int (*wait_for_attach)(GenericMachine* machine, int thread_index, int timeout_seconds);
  // Non-zero when the agent has an open connection with input waiting.
  int (*poll)(GenericMachine* machine);
  void (*command_loop)(GenericMachine* machine, int reason, int thread_device);
  // Non-zero on a breakpoint, or at the end of a single step.
  int (*virtual_breakpoint_hit)(void* agent, uint64_t effective_address);
  void (*set_architecture)(const char* name);
  Debugger_Reg_Fn_Read (*register_reader)();
  Debugger_Reg_Fn_Write (*register_writer)();
};

// The instruction profile of the guest process a thread runs.
struct InstProfile;
struct ProcessorProfileHooks {
  InstProfile* (*current)(ThreadState* thread);   // none when no profile is kept
  void (*inst_fetch_start)(InstProfile* table, int cpu, uint64_t effective_address);
  void (*inst_fetch_addr_resolved)(InstProfile* table, int cpu, uint64_t effective_address, uint64_t real_address);
  void (*inst)(InstProfile* table, int cpu, uint64_t real_address, uint64_t effective_address, int is_64bit,
               uint32_t encoding, uint64_t time);
  // Reference kinds: 0 read, 1 store, 4 block read, 5 block write, 6 cache operation.
  void (*inst_ref)(InstProfile* table, int cpu, uint64_t inst_ea, uint64_t inst_ra, uint64_t data_ea, int length,
                   int kind);
  void (*inst_ref_addr_resolved)(InstProfile* table, int cpu, uint64_t data_ea, uint64_t data_ra);
  void (*tlb_miss)(InstProfile* table, int cpu, uint64_t ea, int fetch);
  void (*page_table_ref_faulting_ea)(InstProfile* table, int cpu, uint64_t ra, int length, int read,
                                     uint64_t faulting_ea);
};

// The command layer's address and memory triggers.
struct ProcessorTriggerHooks {
  int (*find_pcs)(GenericMachine* machine, uint64_t effective_address, ThreadState* thread, int flag);
  int (*find_real_pc_and_doit)(GenericMachine* machine, uint64_t real_address, ThreadState* thread);
  // Runs the machine's memory triggers whose range holds the access (kinds
  // 0 read and 1 write only); an action may request a stop of the run.
  void (*memory_check_addr)(GenericMachine* machine, ThreadState* thread, uint64_t address, int length,
                            int translated, int kind, uint64_t value1, uint64_t value2);
};

// The guest platform services: the call-through, the guest halt, RTAS and
// the simulated disks' settings.
struct BDSConfig;
struct ProcessorGuestHooks {
  int (*call_through)(IOPDesc* record);
  void (*bogus_halt_attempt)(ThreadState* thread);
  // The guest-halt switch: whether guest halts are taken, and setting it.
  int (*bogus_halt_enabled)();
  void (*bogus_halt_set_enabled)(int flag);
  // The rtascall instruction's service; 1 when the instruction completed.
  int (*rtas_call)(IOPDesc* record);
  void (*disk_read_config)(ConfigObject* config, const char* disk_name, BDSConfig* settings);
};

// The SPEs of the MCM's chip record, for the checkpoint's SPU blocks: how
// many (none without a chip), the SPU's name, and one of its 128 registers
// (two doublewords, the one at the lower address first), one of its 32
// special-purpose registers or its program counter, read (write 0) or
// written (write 1).
struct ProcessorSpuHooks {
  int (*spe_count)(MCM* mcm);
  const char* (*spu_name)(MCM* mcm, int spe);
  void (*spu_register)(MCM* mcm, int spe, int index, uint64_t value[2], int write);
  void (*spu_spr)(MCM* mcm, int spe, int index, uint32_t* value, int write);
  void (*spu_pc)(MCM* mcm, int spe, uint32_t* value, int write);
};

struct ProcessorHooks {
  ProcessorCacheHooks caches;
  ProcessorEaMapHooks ea_map;
  ProcessorTurboHooks turbo;
  ProcessorChipHooks chip;
  ProcessorDcrBusHooks dcr_bus;
  ProcessorIdeHooks ide;
  ProcessorCycleCoreHooks cycle_core;
  ProcessorDebuggerHooks debugger;
  ProcessorProfileHooks profile;
  ProcessorTriggerHooks triggers;
  ProcessorGuestHooks guest;
  ProcessorSpuHooks spu;
};

extern ProcessorHooks Processor_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const ProcessorHooks Processor_Hooks_Standins;

// The cycle-level core's report of an inconsistent renamed record.
[[noreturn]] void CycleCore_internal_error(IOPDesc* record, const char* format, ...);
