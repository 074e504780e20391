// The chip's hook record and its stand-ins.
#include "zem/chip/zem_hooks.h"

#include "common/mmdevice/maps/field_table.h"

namespace {
int apusim_standin_present() { return 0; }
void apusim_standin_apu(APU_t*) {}
void apusim_standin_none() {}
void apusim_standin_install(ZemSpuChannelFn, ZemSpuChannelFn, ZemSpuChannelFn) {}
void apusim_standin_invalid_channel(APU_t*, uint32_t, const char*) {}
void apusim_standin_channel_trigger(APU_t*, uint32_t, uint32_t) {}
int32_t apusim_standin_step(APU_t* apu, uint32_t) { return static_cast<int32_t>(apu->pc); }
void apusim_standin_report(APU_t*) {}
void apusim_standin_flush(APU_t*, const char*) {}
void apusim_standin_pipeline_config(GenericMachine*, ConfigObject*) {}
void apusim_standin_stop(APU_t*, uint32_t, uint32_t) {}
void apusim_standin_set_ls_limit(APU_t* apu, uint32_t value) { apu->lslr = value; }
int apusim_standin_load(const char*, APU_t*) { return 1; }
void apusim_standin_format(char* out, const uint8_t*, char) { out[0] = '\0'; }
int apusim_standin_ls_stats(Tcl_Interp*, APU_t*, uint32_t) { return 1; }
// Until the SPU's pipeline model fills it, its reports print nothing.
int apusim_standin_pipeline_report(Tcl_Interp*, APU_t*, ZemSpuPipelineReport) { return 0; }
void apusim_standin_set_status(APU_t* apu, uint32_t value) { apu->status = value; }
void apusim_standin_ls_dma(APU_t*, uint32_t, uint32_t, int) {}
void apusim_standin_dma_ls_breakpoint(APU_t*, uint32_t, uint32_t, int) {}
void apusim_standin_debug_request(int) {}
void apusim_standin_sbi_request(APU_t*, int) {}
// Without the SPU translator nothing runs translated: the interpreter steps.
uint32_t spu_turbo_standin_run(APU_t*, uint32_t budget) { return budget; }
void spu_turbo_standin_release(APU_t*) {}
// Until the south-bridge unit fills them: the MIC registers read as zeros
// and drop writes; no channel count is set; the back-off is always 0.
int southbridge_standin_mic_access(MemMapAccess*, void*, FieldAccessFrame* frame) {
  if (frame->permission == FIELD_READ) MMIO_SetValue(frame, 0);
  return 1;
}
int southbridge_standin_set_channel_count(APU_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t southbridge_standin_next_random(uint32_t*) { return 0; }
// Without the cycle-level bus the controller stays off every bus and its
// device accesses go to memory directly.
int bus_standin_ioc_register(vorn_io_controller*, uint32_t) { return 0; }
int bus_standin_ioc_transfer(vorn_io_controller*, int, uint64_t, uint8_t*, uint32_t) { return 0; }
// Without it the SPEs' bus interface units stay off the bus too, and DMA
// chunks are moved by the MFC itself.
int bus_standin_sbi_register(SPUBiu*, uint32_t) { return 0; }
void cache_standin_spe(SPE_t*) {}
void cache_standin_dma_access(GenericMachine*, uint64_t, uint64_t, int) {}
void cache_standin_simple_print_stats(const simple_cache_t*) {}
// Without the cache models nothing is reached through a cache.
int cache_standin_read_line(MemoryClient*, MemAccess*, uint8_t*, int) { return 1; }
int cache_standin_write_line(MemoryClient*, MemAccess*, const uint8_t*, int, uint32_t) { return 1; }
int cache_standin_block(MemoryClient*, MemAccess*) { return 0; }
int bus_standin_sbi_enqueue(SPUBiu*, MFC_DMAQEntry*, uint64_t, uint32_t, uint32_t, int) { return 0; }
void bus_standin_sbi_send(SPUBiu*, BusTrans*) {}
uint32_t cache_standin_snoop_response(CacheImp_s*, BusTrans*) { return 0; }
void cache_standin_notice(CacheImp_s*, BusTrans*) {}
}  // namespace

constexpr ZemHooks Zem_Hooks_Standins = {
    .spu = {.present = apusim_standin_present,
            .init = apusim_standin_apu,
            .remove = apusim_standin_apu,
            .init_decode_table = apusim_standin_none,
            .install_channel_routines = apusim_standin_install,
            .invalid_channel = apusim_standin_invalid_channel,
            .check_channel_trigger = apusim_standin_channel_trigger,
            .after_step = apusim_standin_apu,
            .instruction_step = apusim_standin_step,
            .pipeline_step = apusim_standin_step,
            .fast_step = apusim_standin_step,
            .count_report = apusim_standin_report,
            .pipeline_report = apusim_standin_report,
            .pipeline_flush = apusim_standin_flush,
            .pipeline_config = apusim_standin_pipeline_config,
            .stop_with_status = apusim_standin_stop,
            .enter_run_mode = apusim_standin_apu,
            .leave_run_mode = apusim_standin_apu,
            .set_ls_limit = apusim_standin_set_ls_limit,
            .load = apusim_standin_load,
            .oldload = apusim_standin_load,
            .format_register = apusim_standin_format,
            .ls_stats_print = apusim_standin_ls_stats,
            .print_mix = apusim_standin_apu,
            .pipeline_report_of = apusim_standin_pipeline_report,
            .do_command = nullptr,  // filled by the SPU command interpreter
            .set_status = apusim_standin_set_status,
            .update_state = apusim_standin_apu,
            .ls_dma = apusim_standin_ls_dma,
            .dma_ls_breakpoint = apusim_standin_dma_ls_breakpoint,
            .debug_request = apusim_standin_debug_request,
            .sbi_request = apusim_standin_sbi_request},
    .spu_turbo = {.run = spu_turbo_standin_run, .release = spu_turbo_standin_release},
    .southbridge = {.mic_access = southbridge_standin_mic_access,
                    .set_channel_count = southbridge_standin_set_channel_count,
                    .next_random = southbridge_standin_next_random},
    .bus = {.ioc_register = bus_standin_ioc_register,
            .ioc_transfer = bus_standin_ioc_transfer,
            .sbi_register = bus_standin_sbi_register,
            .sbi_enqueue = bus_standin_sbi_enqueue,
            .sbi_send_command = bus_standin_sbi_send,
            .sbi_send_response = bus_standin_sbi_send},
    .cache = {.enable = cache_standin_spe, .release = cache_standin_spe, .dma_access = cache_standin_dma_access,
              .simple_print_stats = cache_standin_simple_print_stats,
              .read_line = cache_standin_read_line,
              .write_line = cache_standin_write_line,
              .dcbst = cache_standin_block,
              .dcbf = cache_standin_block,
              .snoop_response = cache_standin_snoop_response,
              .process_cresp = cache_standin_notice,
              .recv_notice = cache_standin_notice,
              .done_notice = cache_standin_notice},
};
constinit ZemHooks Zem_Hooks = Zem_Hooks_Standins;
