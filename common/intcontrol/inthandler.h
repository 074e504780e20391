// Interrupt line objects. The driver of an interrupt (a UART, a PCI
// function, a south bridge, the programming interface) owns an IntHandler and
// raises, lowers or queries it; the receiver (a processor's external entry,
// an interrupt controller) supplies the callback and context behind it.
#pragma once

#include <cstdint>

// The callback's second argument.
enum IntHandler__EventType : int {
  IntHandler__Lower_Event = 0,
  IntHandler__Raise_Event = 1,
  IntHandler__Query_Event = 2,
};

// (context, event type, source) -> the receiver's answer. Raise and lower
// change the receiver's state for the source; query reports 1 (up) or 0.
typedef int (*IntHandler_Callback)(void* context, int event_type, int16_t source);

constexpr int INTHANDLER_NAME_LEN = 60;

struct IntHandler {
  IntHandler_Callback callback;  // none until initialised
  void* context;
  uint32_t initialized;
  // Up to 60 characters; one more byte keeps a full name terminated.
  char name[INTHANDLER_NAME_LEN + 1];
  uint32_t state;  // 1 after the last raise, 0 after the last lower
};

IntHandler* IntHandler__New(const char* name);
void IntHandler__Init(IntHandler* handler, IntHandler_Callback callback, void* context);
void IntHandler__Copy(IntHandler* handler, const IntHandler* other);
uint32_t IntHandler__IsInitialized(const IntHandler* handler);
uint32_t IntHandler__State(const IntHandler* handler);
int IntHandler__Raise(IntHandler* handler, int32_t source, const char* cause);
int IntHandler__Lower(IntHandler* handler, int32_t source, const char* cause);
// 2 when the handler has no callback.
int IntHandler__Query(IntHandler* handler, int32_t source);
void IntHandler__Free(IntHandler* handler);
