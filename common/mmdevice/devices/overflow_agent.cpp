// The overflow agent.
#include "common/mmdevice/devices/overflow_agent.h"

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Serves reads and writes from pages that are allocated when first touched, so memory use follows
// the addresses used and not the size of the range. Read, Write and Resolve go through Byte, which
// finds or creates the page in the agent's linked list. Values are put together big-endian, one
// byte at a time, so an access may cross a page boundary. Timed accesses then charge the machine's
// memory latency, once Overflow_SetMachine has linked a machine.
#define OVERFLOW_DEBUG(...)                                                                    \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_OVERFLOW_AGENT)) DEBUG_MESSAGE("OVERFLOW_AGENT", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Clears the low 12 bits: address 0x12345 belongs to page 0x12000, at offset 0x345 in its data.
constexpr uint64_t kPageMask = ~(OVERFLOW_PAGE_SIZE - 1);

// The byte's page, made (zeroed, at the head of the list) on first touch.
uint8_t* Byte(Overflow_memory* agent, uint64_t address) {
  const uint64_t page_address = address & kPageMask;
  overflow_memory_page* page = agent->pages;
  while (page && page->address != page_address) page = page->next;
  // A read of an untouched address also creates its page. The zeroed allocation is what makes
  // unwritten memory read as 0.
  if (page == nullptr) {
    page = static_cast<overflow_memory_page*>(Tracked_Calloc(sizeof(overflow_memory_page), sizeof(overflow_memory_page),
                                                              "struct overflow_memory_page", __FILE__, __LINE__));
    if (page == nullptr) return nullptr;
    page->address = page_address;
    page->next = agent->pages;
    agent->pages = page;
  }
  return page->data + (address - page_address);
}

void TimedDelay(Overflow_memory* agent, int timed, int is_write) {
  GenericMachine* machine = agent->machine;
  // Untimed accesses, an agent with no machine yet, and machine modes up to 9 charge no delay.
  if (!timed || machine == nullptr || machine->mode <= 9) return;
  int64_t latency = Machine_MemoryLatency(machine, is_write);
  // A negative latency must become 0 first, as the unsigned cast would turn it into an enormous
  // delay.
  Device_DelayBaseCycles(machine, latency > 0 ? static_cast<uint64_t>(latency) : 0);
}

void* Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  return Tracked_Calloc(sizeof(Overflow_memory), sizeof(Overflow_memory), "Overflow_memory", __FILE__, __LINE__);
}

void Quit(void* private_data) {
  auto* agent = static_cast<Overflow_memory*>(private_data);
  if (agent == nullptr) return;
  // The head moves on before the page is freed, so the list never points at released memory.
  while (overflow_memory_page* page = agent->pages) {
    agent->pages = page->next;
    Tracked_Free(page, __FILE__, __LINE__);
  }
  // The machine's pointer is cleared only if it still names this agent, so another agent set in
  // its place is kept.
  if (agent->machine && agent->machine->overflow_agent == agent) agent->machine->overflow_agent = nullptr;
  Tracked_Free(agent, __FILE__, __LINE__);
}

int Write(MemMapAccess*, void* private_data, uint64_t address, uint64_t value, int length, int timed) {
  auto* agent = static_cast<Overflow_memory*>(private_data);
  OVERFLOW_DEBUG("Write_Memory [offset=0x%016llX, length=%d] is 0x%016llX", static_cast<ull>(address), length,
                 static_cast<ull>(value));
  // Most significant byte first, each byte in its own page.
  for (int i = 0; i < length && i < 8; ++i) {
    uint8_t* byte = Byte(agent, address + static_cast<uint64_t>(i));
    // For length 4 and value 0x11223344, the first byte is shifted by 24 and stores 0x11, and the
    // last is shifted by 0 and stores 0x44.
    if (byte) *byte = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
  }
  TimedDelay(agent, timed, 1);
  return 1;
}

int Read(MemMapAccess*, void* private_data, uint64_t address, uint64_t* value, int length, int timed) {
  auto* agent = static_cast<Overflow_memory*>(private_data);
  uint64_t v = 0;
  for (int i = 0; i < length && i < 8; ++i) {
    uint8_t* byte = Byte(agent, address + static_cast<uint64_t>(i));
    v = (v << 8) | (byte ? *byte : 0);
  }
  *value = v;
  OVERFLOW_DEBUG("Read_Memory [offset=0x%016llX, length=%d] is 0x%016llX", static_cast<ull>(address), length,
                 static_cast<ull>(v));
  TimedDelay(agent, timed, 0);
  return 1;
}

char* Resolve(void* private_data, uint64_t address) {
  auto* byte = reinterpret_cast<char*>(Byte(static_cast<Overflow_memory*>(private_data), address));
  OVERFLOW_DEBUG("Resolve_Memory [offset=0x%016llX] Maps to Zorva Address (<%p>) ", static_cast<ull>(address),
                 static_cast<void*>(byte));
  // The pointer is good only to the end of its 4 KB page, because neighbouring guest pages are
  // separate allocations. It stays valid until Quit, since pages are not freed earlier.
  return byte;
}

}  // namespace

MMAPIentry_s Overflow_MMAPI = {7, Init, Quit, Read, Write, nullptr, nullptr, Resolve};

void Overflow_SetMachine(void* agent, GenericMachine* machine) {
  if (agent) static_cast<Overflow_memory*>(agent)->machine = machine;
}
