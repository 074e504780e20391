// The UIC interrupt controller.
#include "common/intcontrol/uic.h"

#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

const char* const UIC_DCR_Names[UIC_DCR_COUNT] = {
    "UIC_SR", "UIC_SRS", "UIC_ER", "UIC_CR", "UIC_PR", "UIC_TR", "UIC_MSR", "UIC_VR", "UIC_VCR",
};

namespace {

constexpr const char* kCheckCause = "Crit:CheckIfNeedToGenerateAnInterrupt";

inline uint32_t InputBit(unsigned input) { return 0x80000000u >> input; }

// The output follows SR AND ER; it is only driven when its state differs.
void CheckIfNeedToGenerateAnInterrupt(UIC* uic) {
  uic->sr |= uic->incoming;
  int state = IntHandler__Query(uic->output_handler, 0);
  if ((uic->sr & uic->er) != 0) {
    if (state == 0) IntHandler__Raise(uic->output_handler, 0, kCheckCause);
  } else if (state == 1) {
    IntHandler__Lower(uic->output_handler, 0, kCheckCause);
  }
}

uint32_t* Register(UIC* uic, uint32_t index) {
  switch (index) {
    case UIC_SR:
    case UIC_SRS:
    case UIC_MSR: return &uic->sr;
    case UIC_ER: return &uic->er;
    case UIC_CR: return &uic->cr;
    case UIC_PR: return &uic->pr;
    case UIC_TR: return &uic->tr;
    case UIC_VCR: return &uic->vcr;
    default: return nullptr;
  }
}

uint32_t ReadRegister(const UIC* uic, uint32_t index) {
  switch (index) {
    case UIC_SR:
    case UIC_SRS: return uic->sr;
    case UIC_ER: return uic->er;
    case UIC_CR: return uic->cr;
    case UIC_PR: return uic->pr;
    case UIC_TR: return uic->tr;
    case UIC_MSR: return uic->sr & uic->er;
    case UIC_VR: return UIC__Vector(uic);
    default: return uic->vcr;
  }
}

// The DCR bus calls with (client, context, number, value, argument, name).
int DcrGet(void* client, void* context, uint32_t number, uint64_t* value, uint32_t, const char*) {
  return UIC__DCR_Get(client, static_cast<UIC*>(context), number, value);
}

int DcrPut(void* client, void* context, uint32_t number, uint64_t value, uint32_t, const char*) {
  return UIC__DCR_Put(client, static_cast<UIC*>(context), number, value);
}

void* MmapiInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  UIC* uic = UIC__New();
  if (uic == nullptr) return nullptr;
  uic->start = start;
  uic->end = end;
  if (DebugFlag_IsOn(DEBUG_UIC))
    DEBUG_MESSAGE("UIC", nullptr, nullptr, "UIC_INIT from 0x%016llX to 0x%016llX",
                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  return uic;
}

void MmapiQuit(void* private_data) {
  if (DebugFlag_IsOn(DEBUG_UIC)) DEBUG_MESSAGE("UIC", nullptr, nullptr, "UIC_QUIT");
  UIC__Delete(static_cast<UIC*>(private_data));
}

int MmapiRead(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int, int timed) {
  if (timed) ROM_TimedDelay(access, ROM_READ_DELAY_CYCLES);
  UIC__DCR_Get(access ? access->client : nullptr, static_cast<UIC*>(private_data),
               UIC__Offset_to_DCR_Enum(offset), value);
  return 1;
}

int MmapiWrite(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int, int timed) {
  if (timed) ROM_TimedDelay(access, ROM_WRITE_DELAY_CYCLES);
  UIC__DCR_Put(access ? access->client : nullptr, static_cast<UIC*>(private_data),
               UIC__Offset_to_DCR_Enum(offset), value);
  return 1;
}

}  // namespace

MMAPIentry_s UIC__MMAPI = {0, MmapiInit, MmapiQuit, MmapiRead, MmapiWrite, nullptr, nullptr, nullptr};

UIC* UIC__New() {
  auto* uic = static_cast<UIC*>(Tracked_Calloc(sizeof(UIC), sizeof(UIC), "UIC", __FILE__, __LINE__));
  if (uic == nullptr) return nullptr;
  uic->incoming_handler = IntHandler__New("Incoming UIC");
  uic->output_handler = IntHandler__New("UIC Int");
  return uic;
}

void UIC__Delete(UIC* uic) {
  if (uic == nullptr) return;
  if (uic->incoming_handler) IntHandler__Free(uic->incoming_handler);
  if (uic->output_handler) IntHandler__Free(uic->output_handler);
  Tracked_Free(uic, __FILE__, __LINE__);
}

IntHandler* UIC__Get_Incoming_IntHandler(UIC* uic) {
  IntHandler__Init(uic->incoming_handler, UIC__Interrupt, uic);
  return uic->incoming_handler;
}

IntHandler* UIC__Register_Outgoing_IntHandler(UIC* uic, IntHandler* handler) {
  if (uic == nullptr) {
    WARNING(2, "UIC__Register_Outgoing_IntHandler: uic is null.   Not registering");
    return nullptr;
  }
  IntHandler__Copy(uic->output_handler, handler);
  return uic->output_handler;
}

void UIC__Register_DCRs(UIC* uic, DCR_Bus* bus, uint32_t base) {
  uic->dcr_base = base;
  for (uint32_t i = 0; i < UIC_DCR_COUNT; ++i)
    DCR_Bus__Register(bus, base + i, 3, UIC_DCR_Names[i], DcrGet, DcrPut, uic);
}

uint32_t UIC__Vector(const UIC* uic) {
  uint32_t pending = uic->sr & uic->er & uic->cr;
  if (pending == 0) return 0;
  // Input 0 is the most significant bit.
  unsigned input = (uic->vcr & 1) ? static_cast<unsigned>(__builtin_clz(pending))
                                   : 31u - static_cast<unsigned>(__builtin_ctz(pending));
  return (uic->vcr & ~3u) + 512u * input;
}

int UIC__DCR_Get(void*, UIC* uic, uint32_t dcr, uint64_t* value) {
  uint32_t index = dcr - uic->dcr_base;
  if (index >= UIC_DCR_COUNT) {
    FATAL_ERROR(__FILE__, __LINE__, "UIC__DCR_Get: Unsupported DCR index %d (%d)", index, dcr);
    return 0;
  }
  *value = ReadRegister(uic, index);
  if (DebugFlag_IsOn(DEBUG_UIC))
    DEBUG_MESSAGE("UIC", nullptr, nullptr, "UIC__DCR_Get: %s got 0x%016llX", UIC_DCR_Names[index],
                  static_cast<unsigned long long>(*value));
  return 1;
}

int UIC__DCR_Put(void*, UIC* uic, uint32_t dcr, uint64_t value64) {
  uint32_t value = static_cast<uint32_t>(value64);
  uint32_t index = dcr - uic->dcr_base;
  if (index >= UIC_DCR_COUNT) {
    FATAL_ERROR(__FILE__, __LINE__, "UIC__DCR_Put: Unsupported DCR index %d (%d)", index, dcr);
    return 0;
  }
  if (index == UIC_MSR || index == UIC_VR) {
    WARNING(2, "UIC__DCR_Put: Ignoring write to read-only DCR index %d (%d)", index, dcr);
    return 1;
  }
  uint32_t* reg = Register(uic, index);
  uint32_t old = *reg;
  switch (index) {
    case UIC_SR:
      // Writing 1 clears a status bit, unless its input is still high.
      uic->sr &= uic->incoming | ~value;
      CheckIfNeedToGenerateAnInterrupt(uic);
      break;
    case UIC_SRS:
      uic->sr |= value;
      CheckIfNeedToGenerateAnInterrupt(uic);
      break;
    case UIC_ER:
    case UIC_CR:
      *reg = value;
      CheckIfNeedToGenerateAnInterrupt(uic);
      break;
    default:
      *reg = value;
      break;
  }
  if (DebugFlag_IsOn(DEBUG_UIC))
    DEBUG_MESSAGE("UIC", nullptr, nullptr, "UIC__DCR_Put: %s changed from 0x%016llX to 0x%016llX",
                  UIC_DCR_Names[index], static_cast<unsigned long long>(old),
                  static_cast<unsigned long long>(*reg));
  return 1;
}

uint32_t UIC__Offset_to_DCR_Enum(uint64_t offset) {
  if ((offset & 3) != 0 || offset > 4u * (UIC_DCR_COUNT - 1)) {
    FATAL_ERROR(__FILE__, __LINE__, "UIC__Offset_to_DCR_Enum: Invalid memory offset = 0x%016llX",
                static_cast<unsigned long long>(offset));
    return 0;
  }
  return static_cast<uint32_t>(offset / 4);
}

int UIC__Interrupt(void* context, int event_type, int16_t source) {
  UIC* uic = static_cast<UIC*>(context);
  unsigned input = static_cast<uint16_t>(source);
  if (input >= 32) {
    FATAL_ERROR(__FILE__, __LINE__, "UIC__Interrupt: Invalid int_num = %d", input);
    return 2;
  }
  uint32_t bit = InputBit(input);
  switch (event_type) {
    case IntHandler__Raise_Event:
      if (DebugFlag_IsOn(DEBUG_UIC)) DEBUG_MESSAGE("UIC", nullptr, nullptr, "UIC__Interrupt Raise for #%d", input);
      uic->incoming |= bit;
      uic->sr |= uic->incoming;
      return 1;
    case IntHandler__Lower_Event:
      if (DebugFlag_IsOn(DEBUG_UIC)) DEBUG_MESSAGE("UIC", nullptr, nullptr, "UIC__Interrupt Lower for #%d", input);
      uic->incoming &= ~bit;
      return 0;
    case IntHandler__Query_Event:
      if (DebugFlag_IsOn(DEBUG_UIC)) {
        int crit = IntHandler__Query(uic->output_handler, 0);
        int noncrit = IntHandler__Query(uic->output_handler, 0);
        DEBUG_MESSAGE("UIC", nullptr, nullptr,
                      "UIC__Interrupt State Incoming#%d = %s (crit-out=%s non-crit-out=%s) (er=0x%08X sr=0x%08X)",
                      input, (uic->incoming & bit) ? "RAISED" : "LOWERED", crit == 1 ? "RAISED" : "LOWERED",
                      noncrit == 1 ? "RAISED" : "LOWERED", uic->er, uic->sr);
      }
      CheckIfNeedToGenerateAnInterrupt(uic);
      return (uic->incoming & bit) ? 1 : 0;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "Unhandled IntHandler__EventType type %d", event_type);
      return (uic->incoming & bit) ? 1 : 0;
  }
}
