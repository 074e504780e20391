// The Threnn external interrupt controller: line requests, level groups and
// the interrupt packet of the selected level, and its register map (or, in
// the FPGA layout, the interrupt enable, status and destination registers).
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/mmdevice/threnn.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t kR4 = FIELD_READ | FIELD_SIZE_4;
constexpr uint32_t kRw4 = FIELD_READ | FIELD_WRITE | FIELD_SIZE_4;
constexpr uint32_t kEmptyLine = 47;  // the line an empty group names
constexpr uint32_t kFpgaLine = 51;   // the line the FPGA enable and status registers show

// The ids are unique across the registers of all four tables here, because one access routine
// serves them and switches on the id alone. The setting registers fill 0x200 to 0x3FF: 64 lines of
// 8 bytes, A first, then B.
FieldListEntry g_eic_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x004, 0x007, 0, kRw4, "Interrupt Detection Enable Register"},
    {0x084, 0x087, 1, kRw4, "Interrupt Mask Level Register"},
    {0x0C0, 0x0C3, 0, FIELD_UNIMPLEMENTED, "Interrupt Edge Detection Clear Register"},
    {0x100, 0x103, 5, kR4, "Interrupt Pending Register A"},
    {0x104, 0x107, 6, kR4, "Interrupt Pending Register B"},
    {0x144, 0x147, 11, kR4, "Interrupt Current Status Register"},
    {0x150, 0x153, 12, kR4, "Interrupt Current Level Status Register A"},
    {0x154, 0x157, 13, kR4, "Interrupt Current Level Status Register B"},
    {0x158, 0x15B, 14, kR4, "Interrupt Current Level Status Register C"},
    {0x15C, 0x15F, 15, kR4, "Interrupt Current Level Status Register D"},
    {0x200, 0x3FF, 7, kRw4, "Interrupt Setting Register A/B"},
    {0x400, 0x403, 3, kR4, "Interrupt Packet Pending Register A"},
    {0x404, 0x407, 4, kR4, "Interrupt Packet Pending Register B"},
    {0x408, 0x40F, 0, FIELD_UNIMPLEMENTED, "Interrupt Packet Output Error Register A/B"},
    {0x444, 0x447, 8, kRw4, "Interrupt Packet Output Enable Register"},
    {0x454, 0x457, 0, FIELD_UNIMPLEMENTED, "Interrupt Packet Output Pending Register"},
    {0x484, 0x487, 0, FIELD_UNIMPLEMENTED, "Threnn Device ID Register"},
    {0x500, 0x503, 0, FIELD_UNIMPLEMENTED, "Interrupt Reissue Cmd Timeout Time Register"},
    {0x504, 0x507, 0, FIELD_UNIMPLEMENTED, "Interrupt Reissue Cmd Timeout Register"},
    {0x508, 0x50C, 0, FIELD_UNIMPLEMENTED, "Interrupt Reissue Wait Control Register"},
    {0, 0, 0, FIELD_END, nullptr},
};

// The layout for minor version 1, with registers at 0x00 and 0x10 that take several access sizes;
// the other FPGA table has two adjacent 4-byte words. Both use ids 9 and 10, so the same cases
// serve them.
FieldListEntry g_fpga_interrupt_map_1[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00, 0x00, 9, FIELD_READ | FIELD_WRITE | FIELD_SIZES, "Interrupt Enable Reg"},
    {0x10, 0x10, 10, FIELD_READ | FIELD_SIZES, "Interrupt Status Reg"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_fpga_interrupt_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00, 0x03, 9, kRw4, "Interrupt Enable Reg"},
    {0x04, 0x07, 10, kR4, "Interrupt Status Reg"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_fpga_dest_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00, 0x03, 16, kRw4, "FPGA Dest ID Register"},
    {0, 0, 0, FIELD_END, nullptr},
};

// The arguments are evaluated only while the debug flag is on, so they must have no side effects.
// The bridge pointer must be set before the first use.
#define EIC_DEBUG(eic, ...)                                                                           \
  do {                                                                                                \
    if (DebugFlag_IsOn((eic)->bridge->debug_flag)) DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// The 64-bit constant is needed because n goes up to 63; n must stay below 64.
uint64_t Bit(uint32_t n) { return 1ull << n; }
uint32_t LevelOf(const threnn_eic* eic, uint32_t n) { return (eic->lines[n].a >> 16) & 7; }

// Level 0 matters as well as the empty bit, since SetRequest compares a group's level with the
// selected one.
void EmptyGroup(threnn_eic_group* g) { *g = threnn_eic_group{1, kEmptyLine, 0, 31}; }

void ReevaluateGroup(threnn_eic* eic, uint32_t level) {
  threnn_eic_group* g = &eic->groups[level];
  EmptyGroup(g);
  for (uint32_t n = 0; n < THRENN_EIC_LINES; ++n) {
    if (!(eic->requests & Bit(n)) || LevelOf(eic, n) != level) continue;
    *g = threnn_eic_group{0, n, level, 0};
    EIC_DEBUG(eic, "threnn_eic: reevaluate interrupt group, interrupt selected= %d", static_cast<int>(n));
    return;
  }
}

// The highest non-empty level above the mask level; 0 when there is none.
void ReevaluateLevels(threnn_eic* eic) {
  eic->selected = 0;
  // The guard keeps mask_level + 1 between 1 and 7, so the unsigned loop counter stops before it
  // could wrap below 0. A mask level of 4 examines levels 7, 6 and 5; one of 7 or more leaves
  // nothing to select.
  if (eic->mask_level <= 6) {
    for (uint32_t level = 7; level >= eic->mask_level + 1; --level) {
      if (!(eic->groups[level].empty & 1)) {
        eic->selected = level;
        break;
      }
    }
  }
  EIC_DEBUG(eic, "threnn_eic: reevaluate levels, selected level= %d", static_cast<int>(eic->selected));
}

void SetRequest(threnn_eic* eic, uint32_t n) {
  // A line that already requests is left alone, so a further source on it queues no second packet.
  if (eic->requests & Bit(n)) return;
  EIC_DEBUG(eic, "threnn_eic: set interrupt req, int_num= %d", static_cast<int>(n));
  eic->requests |= Bit(n);
  // This is the only place that queues a packet, and it looks at the output enable at the moment
  // of the request. A request made while output is off is recorded but gets no packet when output
  // is enabled later.
  if (eic->output_enable & 1) eic->pending |= Bit(n);
  const uint32_t level = LevelOf(eic, n);
  // A group that already names a line keeps it, even if the new line has a lower number; the
  // number decides only when the group is reevaluated.
  if (eic->groups[level].empty & 1) ReevaluateGroup(eic, level);
  if (eic->selected >= eic->groups[level].level) {
    eic->events = 1;
    return;
  }
  ReevaluateLevels(eic);
  eic->events = 1;
}

void ClearRequest(threnn_eic* eic, uint32_t n) {
  if (!(eic->requests & Bit(n))) return;
  EIC_DEBUG(eic, "threnn_eic: clear interrupt req, int_num= %d", static_cast<int>(n));
  eic->requests &= ~Bit(n);
  const uint32_t level = LevelOf(eic, n);
  const threnn_eic_group& g = eic->groups[level];
  // Only losing the line that the group names calls for a new choice. With 51 and 53 requesting at
  // level 7 and 51 named, clearing 51 makes the group name 53, and the event set below lets its
  // packet go out.
  if (!(g.empty & 1) && g.line == n) ReevaluateGroup(eic, level);
  eic->events = 1;
}

// Sends at most one packet per call, for the line named by the selected level's group. The
// register writes and the edge routines call it last, after the request state has settled.
void ProcessEvents(threnn_eic* eic) {
  if (!eic->events) return;
  EIC_DEBUG(eic, "threnn_eic: processing interrupt events");
  EIC_DEBUG(eic, "threnn_eic: checking for valid interrupt status -- level %d", static_cast<int>(eic->selected));
  const threnn_eic_group& g = eic->groups[eic->selected & 7];
  if (!(g.empty & 1)) {
    const uint32_t n = g.line;
    EIC_DEBUG(eic, "threnn_eic: prepare to send interrupt packet");
    // The request outlives the packet: once the chip has taken it, the pending bit is clear and
    // later passes skip the line although its source is still active.
    if (n < THRENN_EIC_LINES && (eic->pending & Bit(n))) {
      const threnn_eic_line& l = eic->lines[n];
      // The preset A 0x0007000E and B 0x00020000 give destination 14, channel 0, class 2 and
      // priority 0.
      const uint32_t dest = l.a & 0xFF, vc = (l.a >> 8) & 7, klass = (l.b >> 16) & 3, priority = l.b & 0xFF;
      EIC_DEBUG(eic, "threnn_eic: building interrupt packet: idest=%d, iclass=%d, priority=%d, vcid=%d",
                static_cast<int>(dest), static_cast<int>(klass), static_cast<int>(priority), static_cast<int>(vc));
      // A packet the chip refuses stays pending for the next pass.
      if (threnn_send_interrupt_packet(eic->bridge->oic, dest, vc, klass, priority)) eic->pending &= ~Bit(n);
    } else {
      EIC_DEBUG(eic, "packet is already pending -- skip this one");
    }
  }
  // Cleared even after a refusal, so a refused packet is tried again only once another request,
  // clear or mask level write sets the event.
  eic->events = 0;
}

void SetA(threnn_eic* eic, uint32_t n, uint32_t value) {
  threnn_eic_line& l = eic->lines[n];
  const uint32_t old = l.a;
  const uint32_t old_level = (old >> 16) & 7;
  // Stored before the request is updated, because SetRequest takes the line's level from this
  // word.
  l.a = value;
  EIC_DEBUG(eic, "threnn set reg_a = 0x%08X, new_level=%d", value, static_cast<int>((value >> 16) & 7));
  if (eic->detection & 1) {
    // The active sources that were enabled before and those enabled now. With source 1 active
    // (state 2), changing the enables from 0 to 0x20000000 gives o = 0 and w = 2, which raises the
    // request; going back to 0 clears it.
    const uint32_t o = l.state & (old >> 28), w = l.state & (value >> 28);
    if (o != w) {
      if (o == 0 && w != 0)
        SetRequest(eic, n);
      else
        ClearRequest(eic, n);
    }
  }
  const uint32_t level = (value >> 16) & 7;
  const threnn_eic_group& g = eic->groups[level];
  if (!(g.empty & 1) && g.line == n && old_level != level) ReevaluateGroup(eic, level);
}

// The 16-bit status of a level's group; the line is masked with 0x2F.
uint32_t GroupStatus(const threnn_eic* eic, uint32_t level) {
  const threnn_eic_group& g = eic->groups[level & 7];
  if (g.empty & 1) return 0x0001;
  const bool pending = g.line < THRENN_EIC_LINES && (eic->pending & Bit(g.line));
  return ((g.line & 0x2F) << 8) | (pending ? 2 : 0);
}

// Where the single FPGA interrupt appears in the enable and status registers: bit 7 for minor
// version 1, bit 0 otherwise.
uint32_t FpgaBit(const threnn_eic* eic) { return eic->bridge->minor == 1 ? 0x80 : 1; }

int Write(threnn_eic* eic, FieldAccessFrame* frame) {
  const uint32_t value = MMIO_GetValue32(frame);
  switch (frame->field->id) {
    case 0:
      // Turning detection on raises no request for sources that are already active; later edges
      // and enable changes do.
      eic->detection = value;
      break;
    case 1:
      eic->mask_level = value;
      // A mask level above 6 leaves nothing selected and sets no event, so such a write sends no
      // packet.
      eic->selected = 0;
      if (value <= 6) {
        ReevaluateLevels(eic);
        eic->events = 1;
      } else {
        EIC_DEBUG(eic, "threnn_eic: reevaluate levels, selected level= %d", 0);
      }
      break;
    case 7: {
      const uint32_t n = (frame->offset >> 3) & 63;
      if (frame->offset & 4) {
        eic->lines[n].b = value;
      } else {
        EIC_DEBUG(eic, "threnn: writing int setting a, int# %d, data= 0x%X", static_cast<int>(n), value);
        SetA(eic, n, value);
      }
      break;
    }
    case 8:
      eic->output_enable = value;
      break;
    case 9: {
      EIC_DEBUG(eic, "quillet write interrupt enable, data= 0x%X", value);
      const uint32_t a = eic->lines[kFpgaLine].a;
      // Only the enable of source 1 changes, so the line keeps its level and destination. Going
      // through SetA means that enabling a source that is already active raises the request at
      // once.
      SetA(eic, kFpgaLine, (value & FpgaBit(eic)) ? a | 0x20000000u : a & ~0x20000000u);
      break;
    }
    case 16:
      eic->dest_id = value;
      eic->lines[7].a = (eic->lines[7].a & 0xFFFFFF00u) | (value & 0x7F) | (0x10u << ((value >> 8) & 3));
      break;
    default:
      WARNING(2, "Threnn write error: invalid/unsupported address, address= 0x%016llX",
              static_cast<ull>(frame->address));
      return 0;
  }
  // The cases above only record that something changed; the packet goes out here, after the
  // register has its new value. An unsupported id returns before this point.
  ProcessEvents(eic);
  return 1;
}

int Read(threnn_eic* eic, FieldAccessFrame* frame) {
  uint32_t v = 0;
  switch (frame->field->id) {
    case 0: v = eic->detection; break;
    case 1: v = eic->mask_level; break;
    case 3: v = static_cast<uint32_t>(eic->pending >> 32); break;
    case 4: v = static_cast<uint32_t>(eic->pending); break;
    case 5: v = static_cast<uint32_t>(eic->requests >> 32); break;
    case 6: v = static_cast<uint32_t>(eic->requests); break;
    case 7: {
      const threnn_eic_line& l = eic->lines[(frame->offset >> 3) & 63];
      v = (frame->offset & 4) ? l.b : l.a;
      break;
    }
    case 8: v = eic->output_enable; break;
    case 9: v = (eic->lines[kFpgaLine].a & 0x20000000u) ? FpgaBit(eic) : 0; break;
    // Shows source 1 itself, whether or not it is enabled.
    case 10: v = (eic->lines[kFpgaLine].state & 2) ? FpgaBit(eic) : 0; break;
    case 11: v = (GroupStatus(eic, eic->selected) << 16) | ((eic->selected & 0xFF) << 8) | 0x13; break;
    case 12: v = (GroupStatus(eic, 7) << 16) | GroupStatus(eic, 6); break;
    case 13: v = (GroupStatus(eic, 5) << 16) | GroupStatus(eic, 4); break;
    case 14: v = (GroupStatus(eic, 3) << 16) | GroupStatus(eic, 2); break;
    // Level 0 has no status field, so the low half stays 0.
    case 15: v = GroupStatus(eic, 1) << 16; break;
    case 16: v = eic->dest_id; break;
    default:
      WARNING(2, "Threnn eic read error: invalid/unsupported address, address= 0x%016llX",
              static_cast<ull>(frame->address));
      return 0;
  }
  MMIO_SetValue32(frame, v);
  return 1;
}

sb_region FieldRegion(field_table* table) {
  sb_region r{};
  sb_field_region_init(&r, table);
  return r;
}

}  // namespace

// Overwrites the whole controller, including any table pointers it held. The bus elements then
// point at the regions inside it, so it must not move while the bus is in use.
void threnn_eic_init(threnn_eic* eic, threnn_bridge* bridge) {
  *eic = threnn_eic{};
  eic->bridge = bridge;
  for (uint32_t n = 0; n < THRENN_EIC_LINES; ++n) eic->lines[n].number = n;
  for (threnn_eic_group& g : eic->groups) EmptyGroup(&g);
  const bool fpga = bridge->major == 1;
  if (fpga || bridge->minor == 0) {
    for (uint32_t n = 51; n <= 54; ++n) {
      // Level 7, destination 14 and class 2, with the four source enables still 0: these lines
      // raise no request until an enable bit is set.
      eic->lines[n].a = 0x0007000E;
      eic->lines[n].b = 0x00020000;
    }
    eic->output_enable = 1;
    eic->detection = 1;
  }
  if (fpga) {
    eic->map = FieldTable_New(bridge->mcm, "Quillet Interrupt Regs",
                              bridge->minor == 1 ? g_fpga_interrupt_map_1 : g_fpga_interrupt_map, eic,
                              threnn_eic_access);
    eic->dest_map = FieldTable_New(bridge->mcm, "Quillet Dest ID", g_fpga_dest_map, eic, threnn_eic_access);
    eic->map_region = FieldRegion(eic->map);
    eic->dest_region = FieldRegion(eic->dest_map);
    // The length 0x11 takes in offset 0x10, the status register of the minor version 1 layout.
    sb_internal_bus_place(bridge->bus, "Quillet Interrupt Regs", &eic->map_region, 0xF8040000, 0x11);
    sb_internal_bus_place(bridge->bus, "Quillet DEST ID", &eic->dest_region, 0xF8000020, 4);
    return;
  }
  eic->map = FieldTable_New(bridge->mcm, "Threnn EIC Registers", g_eic_map, eic, threnn_eic_access);
  eic->map_region = FieldRegion(eic->map);
  sb_internal_bus_place(bridge->bus, "EIC", &eic->map_region, 0x8000, 0x1000);
}

// The regions keep the deleted tables as their context, so no access may reach them through the
// bus afterwards.
void threnn_eic_quit(threnn_eic* eic) {
  FieldTable_Delete(eic->map);
  FieldTable_Delete(eic->dest_map);
  eic->map = eic->dest_map = nullptr;
}

void threnn_eic_rising_edge(threnn_eic* eic, uint32_t n, uint32_t sources) {
  if (!eic || n >= THRENN_EIC_LINES) return;
  threnn_eic_line& l = eic->lines[n];
  const uint32_t old = l.state;
  // Recorded even when the source is disabled or detection is off, so that a later write to
  // setting A can find the source active.
  l.state = old | sources;
  EIC_DEBUG(eic, "threnn_eic: rising edge, int_num= %d, int_src=%d", static_cast<int>(n), static_cast<int>(sources));
  // Only sources that were inactive and are enabled count. With enable 0b0010 and old state 0,
  // raising 0b11 leaves 0b0010 and requests the line; raising it again leaves 0 and does nothing.
  if (((l.a >> 28) & ~old & sources) != 0 && (eic->detection & 1)) {
    SetRequest(eic, n);
  } else {
    EIC_DEBUG(eic, "no state change for int_src: %d or no int_detection_enable: 0x%08X & 0x1",
              static_cast<int>(sources), eic->detection);
  }
  ProcessEvents(eic);
}

void threnn_eic_falling_edge(threnn_eic* eic, uint32_t n, uint32_t sources) {
  if (!eic || n >= THRENN_EIC_LINES) return;
  threnn_eic_line& l = eic->lines[n];
  const uint32_t old = l.state;
  l.state = old & ~sources;
  EIC_DEBUG(eic, "threnn_eic: falling edge, int_num= %d, int_src=%d", static_cast<int>(n),
            static_cast<int>(sources));
  // A source that was not active or is not enabled leaves the request as it is.
  if (((l.a >> 28) & old & sources) != 0 && (eic->detection & 1)) ClearRequest(eic, n);
  ProcessEvents(eic);
}

// Tests the recorded state alone, without the enables or the detection bit.
int threnn_eic_source_active(const threnn_eic* eic, uint32_t n, uint32_t sources) {
  return eic && n < THRENN_EIC_LINES && (eic->lines[n].state & sources) != 0 ? 1 : 0;
}

int threnn_eic_access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* eic = static_cast<threnn_eic*>(context);
  return frame->permission == FIELD_WRITE ? Write(eic, frame) : Read(eic, frame);
}

// The virtual channel is not put into the command.
int threnn_send_interrupt_packet(threnn_oic* oic, uint32_t destination, uint32_t, uint32_t klass,
                                 uint32_t priority) {
  // Answers 0 as a refusal does, so the caller keeps the packet pending.
  if (!oic || !oic->import_slot || !oic->import_slot->procs || !oic->import_slot->procs->command) return 0;
  IoifCommandPacket command{};
  // Priority goes to bits 24-31, destination to bits 32-39 and class to bits 40-41: destination
  // 14, class 2 and priority 0 give 0x20E00000000.
  command.address = (static_cast<uint64_t>(destination & 0xFF) << 32) | (static_cast<uint64_t>(klass & 3) << 40) |
                    (static_cast<uint64_t>(priority & 0xFF) << 24);
  command.type = IOIF_CMD_INTERRUPT;
  // The address carries all the information, so no data packet goes with the command.
  return oic->import_slot->procs->command(oic->import_slot->context, &command, nullptr);
}
