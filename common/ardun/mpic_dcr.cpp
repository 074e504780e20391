// The interrupt controller's DCR block: which offsets the chip's DCR bus
// carries, under which names and rights, the shadows kept beside them, and
// the routines that hand an access on to the controller's decoding.
#include <string>
#include <vector>

#include "common/ardun/ardun_pic.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// The arguments are evaluated only while the MPIC debug flag is on, so nothing with a side effect
// may be passed here.
#define MPIC_DEBUG(...)                                                                   \
  do {                                                                                    \
    if (DebugFlag_IsOn(DEBUG_MPIC)) DEBUG_MESSAGE("MPIC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

constexpr uint32_t kBoth = MPIC_DCR_READ | MPIC_DCR_WRITE;

// The rows after the external sources, in registration order.
struct Row {
  uint32_t offset;
  uint32_t count;
  uint32_t step;
  const char* name;  // "%d" is the index when count > 1
  uint32_t rights;
  // ShadowOf picks between these two pointers by count alone: a row with count 1 must set
  // `single`, any other must set `many`, because the chosen pointer is used without a null test.
  uint32_t MPIC_Shadows::*single;  // count 1
  uint32_t (MPIC_Shadows::*many)[4];  // count 4
};

// Rows with a step can interleave. The four timer rows start 0x10 apart and step by 0x40, so timer
// 0 takes 0x1100 to 0x1130 and timer 1 starts at 0x1140. Two rows must not produce the same
// offset: ShadowOf would stop at the earlier one.
const Row kRows[] = {
    {0x20040, 4, 0x10, "MPIC Inter processor Interrupt Dispatch %d", MPIC_DCR_WRITE, nullptr, &MPIC_Shadows::ipi_dispatch},
    {0x20080, 1, 0, "Current Task Priority Register 0", kBoth, &MPIC_Shadows::task_priority, nullptr},
    {0x20090, 1, 0, "Who Am I Register 0", MPIC_DCR_READ, &MPIC_Shadows::who_am_i, nullptr},
    {0x200A0, 1, 0, "Non Critical Interrupt Ack Register 0", MPIC_DCR_READ, &MPIC_Shadows::noncrit_ack, nullptr},
    {0x200B0, 1, 0, "Non Critical End of Interrupt Register 0", kBoth, &MPIC_Shadows::noncrit_eoi, nullptr},
    {0x200C0, 1, 0, "Critical Interrupt Ack Register 0", MPIC_DCR_READ, &MPIC_Shadows::crit_ack, nullptr},
    {0x200D0, 1, 0, "Critical End of Interrupt Register 0", kBoth, &MPIC_Shadows::crit_eoi, nullptr},
    {0x200E0, 1, 0, "Machine Check Interrupt Ack Register 0", MPIC_DCR_READ, &MPIC_Shadows::mcheck_ack, nullptr},
    {0x200F0, 1, 0, "Machine Check End of Interrupt Register 0", kBoth, &MPIC_Shadows::mcheck_eoi, nullptr},
    {0x1000, 1, 0, "Feature Reporting Register 0", MPIC_DCR_READ, &MPIC_Shadows::feature, nullptr},
    {0x1020, 1, 0, "Global Configuration Register 0", kBoth, &MPIC_Shadows::global_config, nullptr},
    {0x1040, 1, 0, "Vendor Interrupt Type Configuration Register", kBoth, &MPIC_Shadows::vendor_type_config, nullptr},
    {0x1050, 1, 0, "Vendor Raw Interrupt Debug Register", kBoth, &MPIC_Shadows::vendor_raw_debug, nullptr},
    {0x1070, 1, 0, "Vendor Soft Core Revision ID Register", MPIC_DCR_READ, &MPIC_Shadows::vendor_revision, nullptr},
    {0x1080, 1, 0, "Vendor Identification Register 0", MPIC_DCR_READ, &MPIC_Shadows::vendor_id, nullptr},
    {0x10A0, 4, 0x10, "IPI Vector/Priority Register %d", kBoth, nullptr, &MPIC_Shadows::ipi_vector_priority},
    {0x10E0, 1, 0, "Spurious Vector Register", kBoth, &MPIC_Shadows::spurious, nullptr},
    {0x10F0, 1, 0, "Timer Frequency Reporting Register", kBoth, &MPIC_Shadows::timer_frequency, nullptr},
    {0x1100, 4, 0x40, "Timer Current Count Register %d", MPIC_DCR_READ, nullptr, &MPIC_Shadows::timer_current_count},
    {0x1110, 4, 0x40, "Timer Base Count Register %d", kBoth, nullptr, &MPIC_Shadows::timer_base_count},
    {0x1120, 4, 0x40, "Timer Vector/Priority Register %d", kBoth, nullptr, &MPIC_Shadows::timer_vector_priority},
    {0x1130, 4, 0x40, "Timer Destination Register %d", kBoth, nullptr, &MPIC_Shadows::timer_destination},
};

constexpr uint32_t kSourceVectorPriority = 0x10000;
constexpr uint32_t kSourceDestination = 0x10010;
// A source takes 0x20 numbers, with its vector/priority register at the start and its destination
// register 0x10 further on.
constexpr uint32_t kSourceStep = 0x20;

// The shadow of an index (DCR number less the base); none when the block
// has no register there.
uint32_t* ShadowOf(MPIC_s* pic, uint32_t index) {
  // The subtraction is unsigned, so an index below 0x10000 wraps to a huge value, fails the range
  // test and goes on to the rows. The limit 0xFF0 is the destination register of source 127 (127 *
  // 0x20 + 0x10).
  const uint32_t source_offset = index - kSourceVectorPriority;
  if (source_offset <= 0xFF0) {
    const uint32_t n = source_offset >> 5;
    // Bit 4 tells the two registers of a source apart. Index 0x10030 gives offset 0x30, so n is 1
    // and the bit is set: destination[1].
    return (index & 0x10) ? &pic->shadow.destination[n] : &pic->shadow.vector_priority[n];
  }
  for (const Row& row : kRows) {
    if (row.count == 1) {
      if (index == row.offset) return &(pic->shadow.*row.single);
      continue;
    }
    // Index 0x1150 misses the current count row (0x1100, 0x1140 and so on) and matches the base
    // count row at i = 1 (0x1110 + 0x40), giving timer_base_count[1].
    for (uint32_t i = 0; i < row.count; ++i)
      if (index == row.offset + i * row.step) return &(pic->shadow.*row.many)[i];
  }
  // Both access routines treat null as a fatal error, so a register added to the bus needs a
  // shadow here as well.
  return nullptr;
}

// The same two handlers serve all the registers. They get the controller back from the context
// pointer and the register from its number, so `pic` must outlive the registrations.
void Register(DCR_Bus* bus, uint32_t number, uint32_t rights, const char* name, MPIC_s* pic) {
  DCR_Bus__Register(bus, number, rights, name, MPIC__DCR_Get, MPIC__DCR_Put, pic);
}

}  // namespace

// Shadows not named below become zero. The base also returns to the default, so with a different
// base this must run before MPIC_Register_DCRs; run afterwards, it would make the handlers compute
// wrong indexes. The state behind pic->state is not touched.
void MPIC_ResetRegs(MPIC_s* pic) {
  pic->shadow = MPIC_Shadows{};
  pic->shadow.feature = 0x007F0302;
  pic->shadow.global_config = 0x2000000F;
  pic->shadow.vendor_type_config = 0x00001010;
  pic->shadow.vendor_id = 0x00005014;
  pic->shadow.spurious = 0x000000FF;
  pic->dcr_base = MPIC_DCR_BASE;
}

void MPIC_Register_DCRs(MPIC_s* pic, DCR_Bus* bus, uint32_t base) {
  // MPIC__DCR_Put and MPIC__DCR_Get subtract this base from the number they are given, so it has
  // to be the one used for the registrations below.
  pic->dcr_base = base;
  // The bus keeps the name it is given: the numbered names are made once
  // and live as long as the program.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    // Names are laid out in the order the registration loops take them: a vector/priority and
    // destination pair for a source, then the rows.
    for (uint32_t n = 0; n < ARDUN_PIC_N_SOURCES; ++n) {
      out.push_back("MPIC Vector/Priority Register " + std::to_string(n));
      out.push_back("MPIC Destination Register " + std::to_string(n));
    }
    for (const Row& row : kRows) {
      if (row.count == 1) {
        out.emplace_back(row.name);
        continue;
      }
      const std::string text(row.name);
      // The result of the search is not checked, so a row with a count above 1 must have "%d" in
      // its name. "Timer Destination Register %d" at i = 2 becomes "Timer Destination Register 2".
      const size_t at = text.find("%d");
      for (uint32_t i = 0; i < row.count; ++i) out.push_back(text.substr(0, at) + std::to_string(i) + text.substr(at + 2));
    }
    return out;
  }();
  // k runs through the names in step with the registrations. A change to the order or number of
  // entries in one place must be made in the other, or registers get their neighbours' names.
  size_t k = 0;
  for (uint32_t n = 0; n < ARDUN_PIC_N_SOURCES; ++n) {
    Register(bus, base + kSourceVectorPriority + n * kSourceStep, kBoth, names[k++].c_str(), pic);
    Register(bus, base + kSourceDestination + n * kSourceStep, kBoth, names[k++].c_str(), pic);
  }
  for (const Row& row : kRows)
    for (uint32_t i = 0; i < row.count; ++i)
      Register(bus, base + row.offset + i * row.step, row.rights, names[k++].c_str(), pic);
}

// A write updates the shadow first and then goes to the controller. The shadow keeps the low 32
// bits, while the debug line and the controller get the full 64-bit value.
int MPIC__DCR_Put(void* request, void* context, uint32_t number, uint64_t value, uint32_t rights, const char* name) {
  auto* pic = static_cast<MPIC_s*>(context);
  const uint32_t index = number - pic->dcr_base;
  if (name == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "MPIC__DCR_Put: Unsupported DCR index %d (%d)", index, number);
    return 0;
  }
  // A refused write still returns 1, so the access counts as handled. Neither the shadow nor the
  // controller sees the value.
  if (!(rights & MPIC_DCR_WRITE)) {
    MPIC_DEBUG("MPIC__DCR_Put: No write permission for %s, ignoring write command", name);
    return 1;
  }
  uint32_t* shadow = ShadowOf(pic, index);
  if (shadow == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "MPIC__DCR_Put: Unsupported DCR index %d (%d)", index, number);
    return 0;
  }
  const uint32_t old = *shadow;
  *shadow = static_cast<uint32_t>(value);
  MPIC_DEBUG("MPIC__DCR_Put: %s changed from 0x%016llX to 0x%016llX", name, static_cast<ull>(old),
             static_cast<ull>(value));
  // The controller is given the full DCR number, not the index used for the shadow.
  ARDUN_PIC_MMIO_Write(request, pic->state, number, value, 1);
  return 1;
}

int MPIC__DCR_Get(void* request, void* context, uint32_t number, uint64_t* value, uint32_t rights, const char* name) {
  auto* pic = static_cast<MPIC_s*>(context);
  const uint32_t index = number - pic->dcr_base;
  if (name == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "MPIC__DCR_Get: Unsupported DCR index %d (%d)", index, number);
    return 0;
  }
  // A write-only register, such as the interprocessor dispatch ones, reads as zero and the access
  // still succeeds.
  if (!(rights & MPIC_DCR_READ)) {
    *value = 0;
    MPIC_DEBUG("MPIC__DCR_Get: No read permission for %s, returning 0x%016llX", name, 0ull);
    return 1;
  }
  uint32_t* shadow = ShadowOf(pic, index);
  if (shadow == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "MPIC__DCR_Get: Unsupported DCR index %d (%d)", index, number);
    return 0;
  }
  *value = *shadow;
  // The debug line shows the shadow. The controller is then handed the same value pointer, so what
  // it stores there replaces the shadow's value for the reader; the shadow itself is not updated
  // from it.
  MPIC_DEBUG("MPIC__DCR_Get: %s got 0x%016llX", name, static_cast<ull>(*shadow));
  ARDUN_PIC_MMIO_Read(request, pic->state, number, value, 1);
  return 1;
}
