// The memory unit's place in the machine's phases.
#include "common/common/callback.h"
#include "common/common/common_hooks.h"
#include "cyclesim/memory/mu_config.h"

namespace {

constexpr uint32_t kPriority = 5;

void DefaultsCallback(ConfigObject* object, void*) { MU_define_defaults(object); }
void ReadConfigCallback(GenericMachine* machine, ConfigObject* object, void*) { MU_config_read_all(machine, object); }
void ShutdownCallback(GenericMachine*, void*) { MU_config_free_all(); }

}  // namespace

void MU_register_callbacks() {
  Callback_Register_Defaults(kPriority, DefaultsCallback, nullptr);
  Callback_Register_SimConfig(kPriority, ReadConfigCallback, nullptr);
  Callback_Register_Shutdown(kPriority, ShutdownCallback, nullptr);
}

void MemoryUnit_FillHooks() { Common_Hooks.memory_unit.register_callbacks = MU_register_callbacks; }
