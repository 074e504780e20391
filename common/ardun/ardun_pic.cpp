// The companion chip's interrupt controller: requests, selection,
// signalling, and the register decoding by OpenPIC offset.
#include "common/ardun/ardun_pic.h"

#include <cstdio>

#include "common/ardun/ardun_buses.h"
#include "common/ardun/message_units.h"
#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/ioc/ioc.h"

// Turns raised interrupt sources into queued requests per processor and lets the guest drive them
// through registers. A raise puts one request on a priority list of each destination processor;
// ARDUN_PIC_CheckDelivery moves the best one to the selected slot and sends a packet through the
// port table. The guest then reads the acknowledge register, which returns the vector and raises
// the current priority, and later writes end-of-interrupt, which lowers it again. Register
// accesses enter at the MMIO functions and are decoded by ARDUN_PIC_RegAccess. Processors exist
// only after ARDUN_PIC_InitState, so set-up must come before register accesses.
uint32_t ARDUN_PIC_LittleEndian = 0;

namespace {

using ull = unsigned long long;

#define PIC_DEBUG(...)                                                                         \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_ARDUN_PIC)) DEBUG_MESSAGE("ARDUN_PIC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

uint32_t Swap32(uint32_t value) {
  uint8_t bytes[4];
  guest::st32le(bytes, value);
  return guest::ld32(bytes);
}

// Serves the debug lines: a missing link in the chain gives an empty string, never null, so the
// result can go straight to %s.
const char* RequesterName(const void* request) {
  const auto* access = static_cast<const MemMapAccess*>(request);
  if (access && access->client && access->client->name) return access->client->name;
  return "";
}

// The zeros leave the source disabled and without destination, so raises are dropped until the
// guest configures it.
void InitSource(ARDUN_PIC_Source* source, const char* name, uint32_t number) {
  *source = ARDUN_PIC_Source{name, number, 0, 0, 0, 0, 0};
}

// Keeps name and number. It also zeroes the pending count, so requests that still point at the
// source must be freed too; otherwise a later acknowledge would count below zero.
void ClearSource(ARDUN_PIC_Source* source) {
  source->vector = source->priority = source->pending = source->destination = source->enabled = 0;
}

// Frees the selected request and all the priority lists. The sources' pending counts are not
// lowered here; the reset and set-up paths clear them separately.
void ReleaseRequests(ARDUN_PPS_s* processor) {
  Tracked_Free(processor->selected, __FILE__, __LINE__);
  processor->selected = nullptr;
  for (ARDUN_PIS_s*& head : processor->requests) {
    while (head) {
      ARDUN_PIS_s* next = head->next;
      Tracked_Free(head, __FILE__, __LINE__);
      head = next;
    }
  }
  processor->queued = 0;
}

void SendPacket(ARDUN_PPS_s* processor) {
  PIC_DEBUG("interrupting # %d", processor->index);
  MPIC_s* pic = processor->owner;
  // Without a port no packet goes out, but the request stays selected and the guest can still
  // fetch it by reading the acknowledge register.
  if (pic == nullptr || pic->port_table == nullptr || pic->port_table->command == nullptr) return;
  IoifCommandPacket packet{};
  // The current priority sits from bit 24 upwards, so priority 3 adds 0x03000000 to the packet
  // word.
  packet.address = ARDUN_PIC_PACKET_WORD | static_cast<uint64_t>(processor->current_priority) << 24;
  packet.type = IOIF_CMD_INTERRUPT;
  pic->port_table->command(pic->port_context, &packet, nullptr);
}

// Controller reset: a Global Configuration write with bit 31 set.
void ResetController(ARDUN_PIC_s* state) {
  for (ARDUN_PPS_s* processor : state->processors) {
    if (processor == nullptr) continue;
    // At 15 no request can outrank the processor, so nothing is delivered until the guest lowers
    // the task priority.
    processor->task_priority = processor->current_priority = 15;
    ReleaseRequests(processor);
  }
  for (ARDUN_PIC_Source& s : state->source) ClearSource(&s);
  for (ARDUN_PIC_Source& s : state->ipi) ClearSource(&s);
  for (ARDUN_PIC_Source& s : state->timer) ClearSource(&s);
  state->spurious = 0xFF;
  state->gcr_mode = 0x02000000;
  // With pass_through at 1 the configuration register reads 0x0200000F after a reset, whereas
  // after set-up it reads 0x2000000F.
  state->pass_through = 1;
  state->gcr_low = 0xF;
}

// Reading this register has side effects: it consumes the selected request. Vector and priority
// come from the source as configured now, not as it was when raised.
uint32_t Acknowledge(ARDUN_PPS_s* processor) {
  PIC_DEBUG("ACK for %d", processor->index);
  uint32_t result;
  if (ARDUN_PIS_s* request = processor->selected) {
    result = request->source->vector;
    // From here on only requests above this priority can be selected, until an end-of-interrupt or
    // a task priority write changes the level.
    processor->current_priority = request->source->priority;
    request->source->pending -= 1;
    Tracked_Free(request, __FILE__, __LINE__);
    processor->selected = nullptr;
    // Selects a waiting request of higher priority without a packet. Example: 5 is selected when 9
    // is raised; that raise already sent a packet, so after 5 is acknowledged 9 just moves into
    // the slot.
    ARDUN_PIC_CheckDelivery(processor, 0);
  } else {
    // With nothing selected the guest gets the spurious vector, and the access ends like an
    // end-of-interrupt: the current priority returns to the task priority and the lists are
    // checked again.
    result = processor->owner && processor->owner->state ? processor->owner->state->spurious : 0xFF;
    ARDUN_PIC_EOI(processor);
  }
  PIC_DEBUG("ACK for %d returning %d", processor->index, result);
  return result;
}

// Here yy counts registers 16 bytes apart. Misuse is warned about on the spot, so the result is
// null on each path; where a read stores nothing, the caller's initial value stands.
const char* GlobalRegAccess(ARDUN_PIC_s* state, ARDUN_PPS_s* current, uint32_t yy, uint32_t* value, int write) {
  switch (yy) {
    case 0:
      if (write) {
        WARNING(2, "feature reporting is read-only");
        return nullptr;
      }
      PIC_DEBUG("Accessing global FRR ...");
      *value = 0x007F0301;
      return nullptr;
    case 2:
      if (!write) {
        *value = state->gcr_mode | state->gcr_low | (state->pass_through == 0 ? 0x20000000u : 0u);
      } else if (*value & 0x80000000u) {
        ResetController(state);
      } else {
        state->gcr_mode = *value & 0x02000000u;
        state->gcr_low = *value & 0xFu;
      }
      return nullptr;
    case 8:
      if (write) {
        WARNING(2, "vendor identification is read-only");
        return nullptr;
      }
      *value = 0x5014;
      return nullptr;
    case 9:
      WARNING(2, "processor initialize called");
      if (!write) *value = 0;
      return nullptr;
    case 10: case 11: case 12: case 13: {
      // Registers 10 to 13 map to the four inter-processor sources, so yy 12 is ipi[2].
      ARDUN_PIC_Source* ipi = &state->ipi[yy - 10];
      if (write) {
        PIC_DEBUG("configuring inter-processor interrupt, val = 0x%08X", *value);
        ARDUN_PIC_SetSourceConfig(ipi, *value);
      } else {
        *value = ARDUN_PIC_GetSourceConfig(ipi);
      }
      return nullptr;
    }
    case 14:
      if (write)
        state->spurious = *value;
      else
        *value = state->spurious;
      return nullptr;
    case 15:
      if (write)
        WARNING(2, "can't write to timer frequency");
      else
        *value = current->timer_frequency;
      return nullptr;
    case 18: case 22: case 26: case 30: {
      // Each timer takes four register numbers, of which the configuration is one and the
      // destination the next: yy 26 gives timer[2], and yy 27 its destination.
      ARDUN_PIC_Source* timer = &state->timer[(yy - 18) / 4];
      if (write) {
        PIC_DEBUG("configuring gti interrupt, val = 0x%08X", *value);
        ARDUN_PIC_SetSourceConfig(timer, *value);
      } else {
        *value = ARDUN_PIC_GetSourceConfig(timer);
      }
      return nullptr;
    }
    case 19: case 23: case 27: case 31: {
      ARDUN_PIC_Source* timer = &state->timer[(yy - 19) / 4];
      if (write)
        timer->destination = *value;
      else
        *value = timer->destination;
      return nullptr;
    }
    default: WARNING(2, "invalid address"); return nullptr;
  }
}

int IncomingCallback(void* state, int event_type, int16_t source) {
  return ARDUN_PIC_IncomingCallback(state, event_type, source);
}

// The hook slots, on the chip's untyped controller word.
void* HookNew() { return ARDUN_PIC_New(); }
void HookSetup(void* pic, ARDUN* chip, const char* name, void* port_table, void* port_context) {
  if (pic)
    ARDUN_PIC_Setup(static_cast<MPIC_s*>(pic), chip, name, static_cast<const IoifPortProcs*>(port_table),
                    port_context);
}
IntHandler* HookIncoming(void* pic) {
  return pic ? ARDUN_PIC_GetIncomingHandler(static_cast<MPIC_s*>(pic)->state) : nullptr;
}
void HookRegister(void* pic, DCR_Bus* bus, uint32_t base) {
  if (pic) MPIC_Register_DCRs(static_cast<MPIC_s*>(pic), bus, base);
}
void HookDelete(void* pic) { ARDUN_PIC_Delete(static_cast<MPIC_s*>(pic)); }

}  // namespace

// Gives just the init and quit functions; register accesses go through ARDUN_PIC_MMIO_Read and
// ARDUN_PIC_MMIO_Write instead.
MMAPIentry_s ARDUN_PIC_MMAPI = {7, ARDUN_PIC_Init, ARDUN_PIC_Quit, nullptr, nullptr, nullptr, nullptr, nullptr};

// The zeroed state matters: set-up frees the old processors and incoming handler first, and relies
// on null pointers in a new controller. ARDUN_PIC_Delete releases both allocations.
MPIC_s* ARDUN_PIC_New() {
  auto* pic = static_cast<MPIC_s*>(Tracked_Calloc(sizeof(MPIC_s), sizeof(MPIC_s), "MPIC_s", __FILE__, __LINE__));
  pic->state = static_cast<ARDUN_PIC_s*>(
      Tracked_Calloc(sizeof(ARDUN_PIC_s), sizeof(ARDUN_PIC_s), "ARDUN_PIC_s", __FILE__, __LINE__));
  MPIC_ResetRegs(pic);
  return pic;
}

// May be called again, since old strings and processors are released. The name must not be the
// controller's own name string, which is freed before the copy is made. The port table and context
// are kept as pointers and must outlive the controller's use of them.
void ARDUN_PIC_Setup(MPIC_s* pic, ARDUN* parent, const char* name, const IoifPortProcs* port_table,
                     void* port_context) {
  Tracked_Free(pic->name, __FILE__, __LINE__);
  Tracked_Free(pic->path, __FILE__, __LINE__);
  pic->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  pic->path = parent && parent->device_path
                  ? Tracked_StrJoin(parent->device_path, pic->name, '/', __FILE__, __LINE__)
                  : Tracked_Strdup(pic->name, __FILE__, __LINE__);
  pic->parent = parent;
  PIC_DEBUG("Initializing ARDUN_PIC");
  // One chip with two threads, big-endian: processors 0 and 1, with destination masks 1 and 2.
  ARDUN_PIC_InitState(pic->state, pic, 1, 2, ARDUN_PIC_TIMER_FREQUENCY, 0);
  pic->port_table = port_table;
  pic->port_context = port_context;
}

void ARDUN_PIC_InitState(ARDUN_PIC_s* state, MPIC_s* pic, uint32_t chips, uint32_t threads_per_chip,
                         uint32_t timer_frequency, uint32_t little_endian) {
  // A second set-up starts afresh.
  ARDUN_PIC_FreeState(state);
  IntHandler__Free(state->incoming);
  // The incoming handler is replaced, so one fetched before a second set-up must be fetched again.
  state->incoming = IntHandler__New("ARDUN_PIC-Incoming");
  for (ARDUN_PPS_s*& processor : state->processors) processor = nullptr;
  for (uint32_t i = 0; i < ARDUN_PIC_N_IPI; ++i) InitSource(&state->ipi[i], "ipi", i);
  for (uint32_t i = 0; i < ARDUN_PIC_N_TIMERS; ++i) InitSource(&state->timer[i], "gti", i);
  for (uint32_t i = 0; i < ARDUN_PIC_N_SOURCES; ++i) InitSource(&state->source[i], "xis", i);
  // The product is taken in 64 bits so that large counts cannot wrap round and pass the check.
  if (static_cast<uint64_t>(chips) * threads_per_chip > ARDUN_PIC_MAX_PROCESSORS) {
    FATAL_ERROR(__FILE__, __LINE__, "more than 32 CPUs");
    return;
  }
  for (uint32_t c = 0; c < chips; ++c) {
    for (uint32_t t = 0; t < threads_per_chip; ++t) {
      // Indexes run without gaps from 0, which the lookup in ARDUN_PIC_RegAccess needs, as it
      // stops at the first empty slot. With two threads per chip, chip 1 thread 0 would be
      // processor 2.
      const uint32_t i = c * threads_per_chip + t;
      auto* processor = static_cast<ARDUN_PPS_s*>(
          Tracked_Calloc(sizeof(ARDUN_PPS_s), sizeof(ARDUN_PPS_s), "ARDUN_PPS_s", __FILE__, __LINE__));
      processor->index = i;
      processor->mask = 1u << i;
      processor->chip = c;
      processor->thread = t;
      processor->timer_frequency = timer_frequency;
      processor->current_priority = processor->task_priority = 15;
      processor->owner = pic;
      char name[32];
      std::snprintf(name, sizeof name, "Outgoing-PPS%d", static_cast<int>(i));
      processor->outgoing = IntHandler__New(name);
      state->processors[i] = processor;
    }
  }
  state->spurious = 255;
  state->gcr_low = 15;
  state->pass_through = 0;
  state->gcr_mode = 0;
  // This setting is global: the last state initialised decides the byte order for all controllers.
  ARDUN_PIC_LittleEndian = little_endian;
  if (little_endian)
    PIC_DEBUG("OpenARDUN_PIC is LE");
  else
    PIC_DEBUG("OpenARDUN_PIC is BE");
}

// Frees the processors with their requests and outgoing handlers, but leaves the state itself and
// its incoming handler to the caller. Slots are nulled so that a second call finds nothing to
// free.
void ARDUN_PIC_FreeState(ARDUN_PIC_s* state) {
  if (state == nullptr) return;
  for (ARDUN_PPS_s*& processor : state->processors) {
    if (processor == nullptr) continue;
    ReleaseRequests(processor);
    IntHandler__Free(processor->outgoing);
    Tracked_Free(processor, __FILE__, __LINE__);
    processor = nullptr;
  }
}

void ARDUN_PIC_Delete(MPIC_s* pic) {
  if (pic == nullptr) return;
  if (pic->state) {
    ARDUN_PIC_FreeState(pic->state);
    IntHandler__Free(pic->state->incoming);
    Tracked_Free(pic->state, __FILE__, __LINE__);
  }
  Tracked_Free(pic->name, __FILE__, __LINE__);
  Tracked_Free(pic->path, __FILE__, __LINE__);
  Tracked_Free(pic, __FILE__, __LINE__);
}

// Binds the callback to this state on each call. The handler refers to the state by plain pointer,
// so it must not be raised after the state is freed.
IntHandler* ARDUN_PIC_GetIncomingHandler(ARDUN_PIC_s* state) {
  if (state == nullptr || state->incoming == nullptr) return nullptr;
  IntHandler__Init(state->incoming, IncomingCallback, state);
  return state->incoming;
}

// Returns 0 for an operation other than a raise, and 1 for a raise even if it had no effect. There
// is no action for lowering a source.
int ARDUN_PIC_IncomingCallback(void* state, int operation, int16_t source) {
  if (operation != IntHandler__Raise_Event) return 0;
  // Only the 128 external sources have records; a raise of any other
  // number is taken and changes nothing.
  if (source >= 0 && source < ARDUN_PIC_N_SOURCES) {
    auto* pic = static_cast<ARDUN_PIC_s*>(state);
    ARDUN_PIC_RaiseSource(&pic->source[source], pic);
  } else {
    WARNING(2, "ARDUN_PIC: no external interrupt source %d, raise ignored", static_cast<int>(source));
  }
  return 1;
}

// Queues one request per destination bit: destination 0x3 gives processors 0 and 1 a request each
// and adds 2 to pending, and each acknowledge takes one off.
void ARDUN_PIC_RaiseSource(ARDUN_PIC_Source* source, ARDUN_PIC_s* state) {
  PIC_DEBUG("Raising %s # %d, dest = 0x%08X, vector = 0x%08X, priority = %d\n", source->name, source->number,
            source->destination, source->vector, source->priority);
  // A raise of a disabled source is lost, not remembered; enabling the source later does not bring
  // it back.
  if (!source->enabled) {
    PIC_DEBUG("Raising Disabled Interrupt 0x%08X", source->vector);
    return;
  }
  for (uint32_t i = 0; i < ARDUN_PIC_MAX_PROCESSORS; ++i) {
    const uint32_t mask = 1u << i;
    PIC_DEBUG("dest is 0x%08X, mask is 0x%08X, dest&mask is 0x%08X", source->destination, mask,
              source->destination & mask);
    if (!(source->destination & mask)) continue;
    ARDUN_PPS_s* processor = state->processors[i];
    if (processor == nullptr) {
      WARNING(2, "interrupt to non existing processor");
      continue;
    }
    PIC_DEBUG("target is %d, %d", processor->chip, processor->thread);
    // The limit is tested before anything is counted, so a dropped request leaves both queued and
    // pending unchanged. The selected request is not part of queued.
    if (processor->queued >= ARDUN_PIC_MAX_QUEUED) {
      WARNING(2, "ARDUN_PIC: %u requests already queued for processor %u, %s # %u dropped", ARDUN_PIC_MAX_QUEUED,
              processor->index, source->name, source->number);
      continue;
    }
    ++processor->queued;
    source->pending += 1;
    auto* request = static_cast<ARDUN_PIS_s*>(
        Tracked_Calloc(sizeof(ARDUN_PIS_s), sizeof(ARDUN_PIS_s), "ARDUN_PIS_s", __FILE__, __LINE__));
    request->source = source;
    request->processor = processor;
    // New requests go to the head of the list, so among equal priorities the latest raised is
    // selected first. The list is fixed here; changing the source's priority later does not move
    // the request.
    request->next = processor->requests[source->priority & 0xF];
    processor->requests[source->priority & 0xF] = request;
    PIC_DEBUG("Enqueing interrupt for %d %d", processor->chip, processor->thread);
    ARDUN_PIC_CheckDelivery(processor, 1);
  }
}

// A request already selected keeps its slot even if a higher one arrives; a signalling call then
// just sends another packet. With signal 0 the slot is filled silently.
void ARDUN_PIC_CheckDelivery(ARDUN_PPS_s* processor, int signal) {
  if (processor->selected == nullptr) {
    // Nothing outranks 15. The test also protects the signed cast below: the guest can write any
    // 32-bit task priority, and 0xFFFFFFFF would become -1 there.
    if (processor->current_priority > 14) return;
    // Searches from the highest priority down to one above the current level. A request of
    // priority 0 is therefore never selected, even at level 0.
    for (int p = ARDUN_PIC_N_PRIORITIES - 1; p > static_cast<int>(processor->current_priority); --p) {
      if (ARDUN_PIS_s* head = processor->requests[p]) {
        processor->requests[p] = head->next;
        head->next = nullptr;
        --processor->queued;
        processor->selected = head;
        break;
      }
    }
    if (processor->selected == nullptr) return;
  }
  if (!signal) return;
  SendPacket(processor);
}

void ARDUN_PIC_EOI(ARDUN_PPS_s* processor) {
  PIC_DEBUG("EOI for %d", processor->index);
  // Falls straight back to the task priority; earlier levels of nested interrupts are not kept.
  processor->current_priority = processor->task_priority;
  ARDUN_PIC_CheckDelivery(processor, 1);
}

// Example: 0x00050021 sets vector 0x21 and priority 5 and enables the source, as bit 31 is the
// mask bit. Destination, pending count and requests already queued are untouched.
void ARDUN_PIC_SetSourceConfig(ARDUN_PIC_Source* source, uint32_t value) {
  source->vector = value & 0xFF;
  source->priority = (value >> 16) & 0xF;
  source->enabled = (value & 0x80000000u) ? 0 : 1;
  PIC_DEBUG("configuring interrupt source #%d, vector = %d, priority = %d, enabled = %d", source->number,
            source->vector, source->priority, source->enabled);
}

uint32_t ARDUN_PIC_GetSourceConfig(const ARDUN_PIC_Source* source) {
  PIC_DEBUG("Reading ISS Config: m_vec (0x%08X)", source->vector);
  uint32_t value = source->priority << 16 | source->vector;
  if (!source->enabled) value |= 0x80000000u;
  // Bit 30 shows requests not yet acknowledged. A source set with 0x00050021 and raised once reads
  // 0x40050021 until the acknowledge.
  if (source->pending != 0) value |= 0x40000000u;
  PIC_DEBUG("Reading ISS Config reg (0x%08X)", value);
  return value;
}

// Unlike bit 30 of the configuration word, this gives 0 for a disabled source even while its
// requests wait.
int ARDUN_PIC_SourcePending(const ARDUN_PIC_Source* source) {
  return source->enabled && source->pending != 0 ? 1 : 0;
}

// The access length is ignored: the low 32 bits of the value are taken as one register word. The
// result is 1 even if the write was refused.
int ARDUN_PIC_MMIO_Write(void* request, ARDUN_PIC_s* state, uint64_t offset, uint64_t value, int) {
  uint32_t word = static_cast<uint32_t>(value);
  if (ARDUN_PIC_LittleEndian == 1) word = Swap32(word);
  PIC_DEBUG(" [%s]: WRITE 0x%016llX , value = 0x%08X", RequesterName(request), static_cast<ull>(offset), word);
  ARDUN_PIC_RegAccess(request, state, offset, &word, 1);
  return 1;
}

int ARDUN_PIC_MMIO_Read(void* request, ARDUN_PIC_s* state, uint64_t offset, uint64_t* value, int) {
  PIC_DEBUG("[%s]: READ 0x%016llX", RequesterName(request), static_cast<ull>(offset));
  // Registers that refuse a read leave the word alone, so the guest sees 0 there.
  uint32_t word = 0;
  ARDUN_PIC_RegAccess(request, state, offset, &word, 0);
  PIC_DEBUG("[%s]: READ RESULT 0x%08X", RequesterName(request), word);
  if (ARDUN_PIC_LittleEndian == 1) word = Swap32(word);
  *value = word;
  return 1;
}

// A guest's misuse of the registers (writes to read-only ones, offsets of
// no register) is reported as a level-2 warning and the run goes on.
const char* ARDUN_PIC_RegAccess(void* request, ARDUN_PIC_s* state, uint64_t offset, uint32_t* value, int write) {
  // The requester plays no part in the choice of processor; its numbers
  // are not known to the memory access, so the line shows 0 and 0.
  (void)request;
  PIC_DEBUG("getPPS: Thread %d, Proc %d", 0, 0);
  ARDUN_PPS_s* current = nullptr;
  for (ARDUN_PPS_s* processor : state->processors) {
    if (processor == nullptr) break;
    if (processor->chip == 0 && processor->thread == 0) {
      current = processor;
      break;
    }
  }
  // The lookup comes before decoding, so any access to a state without processors ends here, even
  // one to a global or source register.
  if (current == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "we have more processors than the ARDUN_PIC could handle");
    return nullptr;
  }
  // Bits 12 to 19 choose the page and bits 4 to 11 the register; other bits are ignored. Offset
  // 0x1020 gives xx 1 and yy 2, the global configuration; offset 0xA0 is the acknowledge register
  // of the processor found above.
  const uint32_t xx = static_cast<uint32_t>(offset >> 12) & 0xFF;
  const uint32_t yy = static_cast<uint32_t>(offset >> 4) & 0xFF;
  PIC_DEBUG("xx = 0x%08X, yy = 0x%08X", xx, yy);
  const char* error = nullptr;
  if (xx == 0) {
    error = ARDUN_PIC_CpuRegAccess(state, current, yy, value, write);
  } else if (xx == 1) {
    PIC_DEBUG("Accessing global register...");
    if (yy > 31) {
      WARNING(2, "invalid address");
      return nullptr;
    }
    return GlobalRegAccess(state, current, yy, value, write);
  } else if (xx >= 0x10 && xx <= 0x1F) {
    // Two registers per source, configuration then destination. Offset 0x10050 gives xx 0x10 and
    // yy 5, hence n = 2 and r = 1: the destination of source 2. Page 0x10 covers sources 0 to 127.
    const uint32_t n = ((xx & 0xF) << 8 | yy) >> 1;
    const uint32_t r = yy & 1;
    PIC_DEBUG("Accessing external interrupt source regs, %d, %d", r, n);
    // Source pages past the 128 sources have no records: reads give 0 and
    // writes change nothing.
    if (n >= ARDUN_PIC_N_SOURCES) {
      WARNING(2, "ARDUN_PIC: no external interrupt source %u, %s ignored", n, write ? "write" : "read");
      if (!write) *value = 0;
      return nullptr;
    }
    ARDUN_PIC_Source* source = &state->source[n];
    if (r == 0) {
      if (write) {
        PIC_DEBUG("configuring external interrupt, val = 0x%08X", *value);
        ARDUN_PIC_SetSourceConfig(source, *value);
      } else {
        *value = ARDUN_PIC_GetSourceConfig(source);
      }
    } else if (write) {
      source->destination = *value;
    } else {
      *value = source->destination;
    }
    return nullptr;
  } else if (xx >= 0x20 && xx <= 0x3F) {
    // One page per processor with the same registers as page 0: offset 0x21080 is the task
    // priority of processor 1.
    const uint32_t index = xx - 0x20;
    ARDUN_PPS_s* processor = index < ARDUN_PIC_MAX_PROCESSORS ? state->processors[index] : nullptr;
    if (processor == nullptr) {
      WARNING(2, "accessing area for non existent proc");
      return nullptr;
    }
    error = ARDUN_PIC_CpuRegAccess(state, processor, yy, value, write);
  } else {
    WARNING(2, "invalid offset (1)");
    return nullptr;
  }
  // Texts arrive here only from the per-processor registers; the other branches warn for
  // themselves and return null.
  if (error && error[0]) WARNING(2, "%s", error);
  return error;
}

const char* ARDUN_PIC_CpuRegAccess(ARDUN_PIC_s* state, ARDUN_PPS_s* processor, uint32_t reg, uint32_t* value,
                                   int write) {
  switch (reg) {
    case 4: case 5: case 6: case 7: {
      if (!write) return "dispatch command registers are write only";
      ARDUN_PIC_Source* ipi = &state->ipi[reg - 4];
      // The written word is the destination mask for this one dispatch. It must be set before the
      // raise, which reads it, and is cleared afterwards. Register 5 raises ipi[1]; while that
      // source is disabled, the dispatch is lost.
      ipi->destination = *value;
      ARDUN_PIC_RaiseSource(ipi, state);
      ipi->destination = 0;
      return nullptr;
    }
    case 8:
      if (!write) {
        *value = processor->task_priority;
        return nullptr;
      }
      {
        const uint32_t old = processor->task_priority;
        processor->task_priority = *value;
        // While a request is selected, the current priority stays until an acknowledge or
        // end-of-interrupt. Otherwise it follows at once, and only a lower value can let a waiting
        // request through: with one of priority 5 waiting, writing 4 delivers it, writing 5 does
        // not.
        if (processor->selected == nullptr) {
          processor->current_priority = *value;
          if (*value < old) ARDUN_PIC_CheckDelivery(processor, 1);
        }
      }
      return nullptr;
    case 9:
      if (write) return "who am i is read only";
      *value = processor->index;
      return nullptr;
    case 10:
      if (write) return "interrupt acknowledge is read-only";
      *value = Acknowledge(processor);
      return nullptr;
    case 11:
      if (!write) {
        *value = processor->eoi;
        return nullptr;
      }
      // The value is kept just for reading back; any write ends the interrupt.
      processor->eoi = *value;
      ARDUN_PIC_EOI(processor);
      return nullptr;
    default:
      if (write) {
        WARNING(2, "OpenARDUN_PIC: Unknown write to xx: 0 yy: 0x%X", reg);
      } else {
        WARNING(2, "OpenARDUN_PIC: Unknown read from xx: 0 yy: 0x%X", reg);
        *value = 0;
      }
      return nullptr;
  }
}

// Copies the handler into processors that exist now. Set-up creates new outgoing handlers, so
// registration must follow it and be repeated after another set-up.
void ARDUN_PIC__Register_Outgoing_IntHandler(ARDUN_PIC_s* state, const IntHandler* handler) {
  if (state == nullptr) {
    WARNING(2, "ARDUN_PIC__Register_Outgoing_IntHandler: pic is null.   Not registering");
    return;
  }
  for (ARDUN_PPS_s* processor : state->processors)
    if (processor && processor->outgoing) IntHandler__Copy(processor->outgoing, handler);
}

// The priority indexes the table, so its range is checked first. Neither set-up nor a controller
// reset clears the table.
void ARDUN_PIC__Associate_Type_Priority(MPIC_s* pic, uint32_t priority, uint32_t intr_type) {
  if (!(intr_type <= 3)) INTERNAL_ERROR(__FILE__, __LINE__, "intr_type <= 3");
  if (!(priority <= 15)) INTERNAL_ERROR(__FILE__, __LINE__, "priority <= 15");
  if (pic && pic->state) pic->state->type_of_priority[priority] = intr_type;
}

// Makes a bare state with no processors or incoming handler; ARDUN_PIC_InitState must run on it
// before its registers can be used. ARDUN_PIC_Quit frees it.
void* ARDUN_PIC_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* state = static_cast<ARDUN_PIC_s*>(
      Tracked_Calloc(sizeof(ARDUN_PIC_s), sizeof(ARDUN_PIC_s), "ARDUN_PIC_s", __FILE__, __LINE__));
  PIC_DEBUG("ARDUN_PIC_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  return state;
}

void ARDUN_PIC_Quit(void* private_data) {
  auto* state = static_cast<ARDUN_PIC_s*>(private_data);
  if (state == nullptr) return;
  ARDUN_PIC_FreeState(state);
  IntHandler__Free(state->incoming);
  Tracked_Free(state, __FILE__, __LINE__);
}

// One call installs the hooks of the interrupt controller, the buses and the message units.
void Ardun_FillHooks() {
  Devices_Hooks.ardun.pic_new = HookNew;
  Devices_Hooks.ardun.pic_setup = HookSetup;
  Devices_Hooks.ardun.pic_incoming_handler = HookIncoming;
  Devices_Hooks.ardun.pic_register_dcrs = HookRegister;
  Devices_Hooks.ardun.pic_delete = HookDelete;
  ArdunBuses_FillHooks();
  MessageUnits_FillHooks();
}
