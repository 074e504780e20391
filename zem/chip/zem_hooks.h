// The calls through which the chip reaches the SPU simulator above it. The
// stand-ins make an SPE an MFC side without SPU state.
#pragma once

#include "zem/apu/apu_record.h"

struct Tcl_Interp;
struct GenericMachine;
struct ConfigObject;

// The pipeline model's reports that `display statistics` names.
enum ZemSpuPipelineReport {
  ZEM_SPU_BRANCH_HISTORY,
  ZEM_SPU_HINT_HISTORY,
  ZEM_SPU_FUNCTIONAL_UNITS,
  ZEM_SPU_PIPE_UNIT_STATS,  // sets the interpreter's result
  ZEM_SPU_REGISTER_USE,
  ZEM_SPU_RESET_STATS,  // SPU_ResetPipelineStats
  ZEM_SPU_RAW_STATS,    // every pipeline counter into the result
};

// The semantic-routine form of the SPU's channel instructions.
typedef void (*ZemSpuChannelFn)(APU_t* apu, uint32_t word);

struct ZemSpuHooks {
  // 1 when the SPU simulator is present: the chip then makes the SPU state.
  int (*present)();
  void (*init)(APU_t* apu);             // APU_Init
  void (*remove)(APU_t* apu);           // SPU_Delete
  void (*init_decode_table)();          // once all SPUs exist
  // Puts the MFC's rdch, rchcnt and wrch routines in place of the SPU's
  // channel placeholders (after init_decode_table).
  void (*install_channel_routines)(ZemSpuChannelFn rdch, ZemSpuChannelFn rchcnt, ZemSpuChannelFn wrch);
  // An access to an invalid channel: the warning with the text, and the SPU
  // stops with its invalid-channel bit (SPU_InvalidChannel).
  void (*invalid_channel)(APU_t* apu, uint32_t channel, const char* text);
  // The channel trigger test of a channel read or write.
  void (*check_channel_trigger)(APU_t* apu, uint32_t channel, uint32_t value);
  void (*after_step)(APU_t* apu);       // the breakpoint at pc and the pending load/store hit
  SPU_StepFn instruction_step, pipeline_step, fast_step;
  SPU_ReportFn count_report, pipeline_report;
  void (*pipeline_flush)(APU_t* apu, const char* reason);
  // The pipeline's configuration of a chip (SPU_Pipe_ReadConfig, HazMat_Init),
  // read before its SPUs are made.
  void (*pipeline_config)(GenericMachine* machine, ConfigObject* config);
  void (*stop_with_status)(APU_t* apu, uint32_t kind, uint32_t code);  // SPU_StopWithStatus
  void (*enter_run_mode)(APU_t* apu);                    // SPU_EnterRunMode
  void (*leave_run_mode)(APU_t* apu);                    // SPU_LeaveRunMode
  void (*set_ls_limit)(APU_t* apu, uint32_t value);      // SPU_SetLSLimit
  // The loaders: by segments (0 on success), and by sections, then as COFF
  // (0 on success).
  int (*load)(const char* path, APU_t* apu);
  int (*oldload)(const char* path, APU_t* apu);
  // A register's 16 bytes as singles ('f') or doubles ('d').
  void (*format_register)(char* out, const uint8_t bytes[16], char format);
  // The local_store_indices words (a Tcl status).
  int (*ls_stats_print)(Tcl_Interp* interp, APU_t* apu, uint32_t index);
  void (*print_mix)(APU_t* apu);  // SPU_PrintInstructionMix
  // One of the pipeline model's reports (a Tcl status).
  int (*pipeline_report_of)(Tcl_Interp* interp, APU_t* apu, ZemSpuPipelineReport report);
  // The SPU's own command interpreter: one command as its words.
  void (*do_command)(APU_t* apu, int argc, const char** argv);
  // The status-write sequence (SPU_SetStatus) and the visualizer's view of
  // the SPU's state (PVIZ_Update_SPU_State).
  void (*set_status)(APU_t* apu, uint32_t value);
  void (*update_state)(APU_t* apu);
  // A DMA's bytes in the local-store statistics: in 1 for a get, 0 for a put.
  void (*ls_dma)(APU_t* apu, uint32_t address, uint32_t size, int in);
  // A DMA's local-store range against the SPU's load (type 1) or store
  // (type 0) breakpoints: a hit calls its procedure or stops the run.
  void (*dma_ls_breakpoint)(APU_t* apu, uint32_t address, uint32_t size, int type);
  // Raises (1) or clears (0) the process-wide debugger request: the next
  // SPU step enters the debugger stub.
  void (*debug_request)(int on);
  // One of the bus interface unit's local-store requests for the pipeline
  // model's contention (0 a read begins, 1 a write begins, 2 a read ends,
  // 3 a write ends); counted only while the SPU runs the pipeline model
  // with local-store contention on.
  void (*sbi_request)(APU_t* apu, int request);
};

// SPU TURBO mode: the translated frames of an SPU's local-store pages.
struct ZemSpuTurboHooks {
  // Runs translated code from the SPU's pc for at most budget instructions
  // and returns the budget left (the whole budget when nothing ran).
  uint32_t (*run)(APU_t* apu, uint32_t budget);
  // Frees every frame of the SPU.
  void (*release)(APU_t* apu);
};

// What the south-bridge unit above serves the chip: the RESAM area's
// "MIC RegisterMap" access routine, the channel-count setter of the SPU's
// channel words and the generator of the bus-interface unit's back-off.
struct MemMapAccess;
struct FieldAccessFrame;
struct ZemSouthBridgeHooks {
  // MIC_RegisterMap_Access (context: the RESAM record).
  int (*mic_access)(MemMapAccess* context, void* resam, FieldAccessFrame* frame);
  // SPU_SetChannelCount (spu, channel, ignored, count, selector): 1 set, 0 refused.
  int (*set_channel_count)(APU_t* apu, uint32_t channel, uint32_t ignored, uint32_t count, uint32_t selector);
  // SBI_NextRandom: the next value of the sequence, stored as the new state.
  uint32_t (*next_random)(uint32_t* state);
};

// The cycle-level bus above the chip: the I/O controller as an I/O agent of
// its MCM's bus, and a device's access carried as one bus transaction; each
// SPE's bus interface unit as a core agent, carrying its DMA chunks.
struct vorn_io_controller;
struct SPUBiu;
struct MFC_DMAQEntry;
struct BusTrans;
struct CacheImp_s;
struct ZemBusHooks {
  // Registers the controller as "IOC" on bus `bus` and keeps its agent
  // number and command port in the controller: 1 registered, 0 when that
  // bus has no model.
  int (*ioc_register)(vorn_io_controller* ioc, uint32_t bus);
  // Carries a device write (write 1) or read of `length` bytes at real
  // address `pa` as one bus transaction, waiting for it inside the current
  // job; a read's bytes come back in `data`. 1 carried, 0 when the
  // controller has no bus to carry it.
  int (*ioc_transfer)(vorn_io_controller* ioc, int write, uint64_t pa, uint8_t* data, uint32_t length);
  // Registers the unit as its SPE's core agent on bus `bus`: 1 registered,
  // 0 when that bus has no model or no free core slot.
  int (*sbi_register)(SPUBiu* unit, uint32_t bus);
  // Hands one DMA chunk (`length` bytes at real address `ra`, local store
  // `lsa`) to the unit as a bus transaction: 1 taken, and the unit finishes
  // the element later; 0 when it cannot carry it and the caller moves it.
  int (*sbi_enqueue)(SPUBiu* unit, MFC_DMAQEntry* entry, uint64_t ra, uint32_t length, uint32_t lsa, int get);
  // The unit's command and data roads for its atomic cache's transactions
  // (SPU_BIU_send_command, SPU_BIU_send_response).
  void (*sbi_send_command)(SPUBiu* unit, BusTrans* trans);
  void (*sbi_send_response)(SPUBiu* unit, BusTrans* trans);
};

// The SPEs' atomic caches above the chip.
struct SPE_t;
struct simple_cache_t;
struct MemoryClient;
struct MemAccess;
struct ZemCacheHooks {
  // Gives the SPE its atomic cache (zem_cache_enable), when the chip is
  // populated; and frees it, before the SPE goes.
  void (*enable)(SPE_t* spe);
  void (*release)(SPE_t* spe);
  // Before the MFC reads (kind 0) or writes (kind 1) `length` bytes of
  // memory at real address `pa` itself: the PowerPC side's L2 pushes or
  // drops its copies of the lines (cacheHook).
  void (*dma_access)(GenericMachine* machine, uint64_t pa, uint64_t length, int kind);
  // A simple cache's statistics report (SimpleCache_print_stats).
  void (*simple_print_stats)(const simple_cache_t* cache);
  // The lock-line commands' line through the MFC's memory client, whose
  // L1D is the SPE's atomic cache: a read of up to one line that may take
  // the reservation (PA_Read_Memory_Bytes), and a write, conditional on the
  // reservation or not (PA_Write_Memory_Cached). 0 done; the conditional
  // write gives 4 when the reservation is gone; other values are failures.
  int (*read_line)(MemoryClient* client, MemAccess* access, uint8_t* bytes, int reserve);
  int (*write_line)(MemoryClient* client, MemAccess* access, const uint8_t* bytes, int conditional,
                    uint32_t further);
  // SDCRS and SDCRF through the MFC's memory client in the cache modes:
  // the newest copy of the access's line reaches memory wherever a cache
  // holds it modified, and dcbf drops every copy too (Cache_dcbst and
  // Cache_dcbf of the SPE's side).
  int (*dcbst)(MemoryClient* client, MemAccess* access);
  int (*dcbf)(MemoryClient* client, MemAccess* access);
  // The bus interface unit's calls into its SPE's atomic cache, for the
  // cache's own transactions and for those outside the SPE's windows:
  // the snoop answer (a bus response), the combined response, the data
  // received and the data sent.
  uint32_t (*snoop_response)(CacheImp_s* cache, BusTrans* trans);
  void (*process_cresp)(CacheImp_s* cache, BusTrans* trans);
  void (*recv_notice)(CacheImp_s* cache, BusTrans* trans);
  void (*done_notice)(CacheImp_s* cache, BusTrans* trans);
};

struct ZemHooks {
  ZemSpuHooks spu;
  ZemSpuTurboHooks spu_turbo;
  ZemSouthBridgeHooks southbridge;
  ZemBusHooks bus;
  ZemCacheHooks cache;
};
extern ZemHooks Zem_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const ZemHooks Zem_Hooks_Standins;
