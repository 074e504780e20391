// Interrupt line objects.
#include "common/intcontrol/inthandler.h"

#include <cstring>

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

IntHandler* IntHandler__New(const char* name) {
  auto* handler = static_cast<IntHandler*>(
      Tracked_Calloc(sizeof(IntHandler), sizeof(IntHandler), "IntHandler", __FILE__, __LINE__));
  if (handler == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "IntHandler__New: allocation failed");
    return nullptr;
  }
  if (name != nullptr) std::strncpy(handler->name, name, INTHANDLER_NAME_LEN);
  handler->name[INTHANDLER_NAME_LEN] = '\0';
  return handler;
}

void IntHandler__Init(IntHandler* handler, IntHandler_Callback callback, void* context) {
  handler->callback = callback;
  handler->context = context;
  handler->initialized = 1;
}

void IntHandler__Copy(IntHandler* handler, const IntHandler* other) {
  handler->callback = other->callback;
  handler->context = other->context;
  handler->initialized = 1;
}

uint32_t IntHandler__IsInitialized(const IntHandler* handler) { return handler->initialized; }

uint32_t IntHandler__State(const IntHandler* handler) { return handler->state; }

namespace {

// Raise and lower share everything but the event, the state and the words.
int Drive(IntHandler* handler, int32_t source, const char* cause, int event) {
  const char* what = event == IntHandler__Raise_Event ? "Raise" : "Lower";
  if (DebugFlag_IsOn(DEBUG_INTERRUPTS))
    DEBUG_MESSAGE("INTERRUPTS", nullptr, nullptr,
                  "IntHandler__%s called for hdlr %s (param1 = %d (0x%X)) [CAUSE:%s]", what, handler->name,
                  source, static_cast<unsigned>(source), cause ? cause : "");
  if (handler->callback == nullptr) {
    WARNING(2, "Attempt to %s interrupt with handler %s but handler is not initialized",
            event == IntHandler__Raise_Event ? "raise" : "lower", handler->name);
    return 0;
  }
  handler->state = event == IntHandler__Raise_Event ? 1 : 0;
  return handler->callback(handler->context, event, static_cast<int16_t>(source));
}

}  // namespace

int IntHandler__Raise(IntHandler* handler, int32_t source, const char* cause) {
  return Drive(handler, source, cause, IntHandler__Raise_Event);
}

int IntHandler__Lower(IntHandler* handler, int32_t source, const char* cause) {
  return Drive(handler, source, cause, IntHandler__Lower_Event);
}

int IntHandler__Query(IntHandler* handler, int32_t source) {
  if (handler->callback == nullptr) {
    WARNING(2, "Attempt to query interrupt state with handler %s but handler is not initialized", handler->name);
    return 2;
  }
  return handler->callback(handler->context, IntHandler__Query_Event, static_cast<int16_t>(source));
}

void IntHandler__Free(IntHandler* handler) { Tracked_Free(handler, __FILE__, __LINE__); }
