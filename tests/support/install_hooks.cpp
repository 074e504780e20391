// Every test program starts with the layers' hooks filled, as the program
// does at its first step, so that a test of any layer sees the modules above
// it that the program would have.
#include "common/zorva/sim_init.h"

namespace {

const bool kHooksInstalled = (Sim_InstallHooks(), true);

}  // namespace
