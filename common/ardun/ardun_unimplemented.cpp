// Interfaces of the companion chip's units that exist only as names.
#include "common/ardun/ardun_unimplemented.h"

#include "common/ardun/ardun_pic.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

// Supplies device interfaces for chip units that have no behaviour behind them. A macro stamps out
// one set of init, read and write stubs per unit, plus the table that exports them, and each stub
// logs through one helper that prints only while the ARDUN debug flag is on. The interrupt
// controller gets a hand-written set instead, since its accesses count as handled and its quit has
// real state to release. No stub keeps anything between calls.
void Say(const char* text) {
  if (DebugFlag_IsOn(DEBUG_ARDUN)) DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "%s", text);
}

void QuitNothing(void*) {}

}  // namespace

// Opens and closes its own unnamed namespace around the functions and leaves the table outside it,
// because the header declares the table extern and a table inside would get internal linkage.
// Given ddr2, it makes ddr2_READ_MMAPI_FUNCTION and ARDUN_ddr2_MMAPI. Expand it at file scope, not
// inside another namespace.
#define ARDUN_UNIMPLEMENTED_UNIT(unit)                                                                         \
  namespace {                                                                                                  \
  void* unit##_INIT_MMAPI_FUNCTION(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {           \
    Say(#unit "_INIT_MMAPI_FUNCTION not implemented yet!");                                                    \
    return nullptr;                                                                                            \
  }                                                                                                            \
  int unit##_READ_MMAPI_FUNCTION(MemMapAccess*, void*, uint64_t, uint64_t*, int, int) {                        \
    Say(#unit "_READ_MMAPI_FUNCTION not implemented yet!");                                                    \
    return 0;                                                                                                  \
  }                                                                                                            \
  int unit##_WRITE_MMAPI_FUNCTION(MemMapAccess*, void*, uint64_t, uint64_t, int, int) {                        \
    Say(#unit "_WRITE_MMAPI_FUNCTION not implemented yet!");                                                   \
    return 0;                                                                                                  \
  }                                                                                                            \
  }                                                                                                            \
  MMAPIentry_s ARDUN_##unit##_MMAPI = {7,       unit##_INIT_MMAPI_FUNCTION, QuitNothing, unit##_READ_MMAPI_FUNCTION, \
                                       unit##_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};

ARDUN_UNIMPLEMENTED_UNIT(ddr2)
ARDUN_UNIMPLEMENTED_UNIT(ethernet)
ARDUN_UNIMPLEMENTED_UNIT(gpio)
ARDUN_UNIMPLEMENTED_UNIT(i2c)
ARDUN_UNIMPLEMENTED_UNIT(mal)
ARDUN_UNIMPLEMENTED_UNIT(nvram)
ARDUN_UNIMPLEMENTED_UNIT(opb_arbiter)
ARDUN_UNIMPLEMENTED_UNIT(pcie)
ARDUN_UNIMPLEMENTED_UNIT(rgmii)
ARDUN_UNIMPLEMENTED_UNIT(scratchpad)
ARDUN_UNIMPLEMENTED_UNIT(serial)
ARDUN_UNIMPLEMENTED_UNIT(spi)

#undef ARDUN_UNIMPLEMENTED_UNIT

namespace {

void* mpic_INIT_MMAPI_FUNCTION(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  Say("mpic_INIT_MMAPI_FUNCTION not implemented yet!");
  return nullptr;
}
// Gives 1 where the macro's stubs give 0, so the access counts as handled; the caller's value
// keeps whatever it held before the call.
int mpic_READ_MMAPI_FUNCTION(MemMapAccess*, void*, uint64_t, uint64_t*, int, int) {
  Say("mpic_READ_MMAPI_FUNCTION: Ardun MPIC does not have memory mapped regs");
  return 1;
}
int mpic_WRITE_MMAPI_FUNCTION(MemMapAccess*, void*, uint64_t, uint64_t, int, int) {
  Say("mpic_WRITE_MMAPI_FUNCTION: Ardun MPIC does not have memory mapped regs");
  return 1;
}
// Expects the controller object as its private data. The init above gives null, and a quit handed
// that null does nothing. Only what hangs off the state is released; the object itself stays.
void mpic_QUIT_MMAPI_FUNCTION(void* pic) {
  auto* object = static_cast<MPIC_s*>(pic);
  if (object && object->state) ARDUN_PIC_FreeState(object->state);
}

}  // namespace

MMAPIentry_s ARDUN_mpic_MMAPI = {7,       mpic_INIT_MMAPI_FUNCTION, mpic_QUIT_MMAPI_FUNCTION, mpic_READ_MMAPI_FUNCTION,
                                 mpic_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};
