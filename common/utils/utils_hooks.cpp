// The defaults of the utilities' hooks: no machine, no thread, no job, no
// run to stop and no Tcl. Start-up replaces each slot with its owner's call.
#include "common/utils/utils_hooks.h"

#include <cstdlib>

namespace {

GenericMachine* machine_standin_current() { return nullptr; }
uint64_t machine_standin_cycles(GenericMachine*) { return 0; }
uint64_t machine_standin_instructions(const GenericMachine*) { return 0; }
int machine_standin_processor_count(GenericMachine*) { return 0; }

const char* processor_standin_thread_name(const ThreadState*) { return ""; }
GenericMachine* processor_standin_thread_machine(const ThreadState*) { return nullptr; }
int processor_standin_thread_count(const ThreadState*) { return 1; }

JobDebugStyle kernel_standin_job_style() { return {false, nullptr, 'k'}; }
uint64_t kernel_standin_now() { return ~0ull; }

void runtime_standin_stop_for_error() {}
void runtime_standin_exit(int status) { std::exit(status); }
void runtime_standin_internal_error_callbacks() {}

int command_standin_raise_event_words(const char*, std::initializer_list<std::string_view>) { return 0; }
int command_standin_tcl_eval(Tcl_Interp* interp, const char* command) { return Tcl_Eval(interp, command); }

}  // namespace

constexpr UtilsHooks Utils_Hooks_Standins = {
    .machine = {.current = machine_standin_current,
                .cycles = machine_standin_cycles,
                .instructions = machine_standin_instructions,
                .processor_count = machine_standin_processor_count},
    .thread = {.name = processor_standin_thread_name,
               .machine = processor_standin_thread_machine,
               .processor_thread_count = processor_standin_thread_count},
    .kernel = {.current_job_style = kernel_standin_job_style, .now = kernel_standin_now},
    .run = {.stop_for_error = runtime_standin_stop_for_error,
            .exit = runtime_standin_exit,
            .internal_error_callbacks = runtime_standin_internal_error_callbacks},
    .command = {.raise_event_words = command_standin_raise_event_words,
                .tcl_eval = command_standin_tcl_eval},
};
constinit UtilsHooks Utils_Hooks = Utils_Hooks_Standins;
