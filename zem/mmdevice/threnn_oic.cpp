// The Threnn outbound interface controller: the bus-id table and master
// transaction base address, the panic registers, the window to the chip and
// the chip's commands carried out on the internal bus.
#include <cstring>

#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/mmdevice/threnn.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t kRw = FIELD_READ | FIELD_WRITE;

// The bus id table spans 0x40 bytes, which makes 16 entries of 4 bytes, one for each value of the
// requester bits that WindowCommand extracts.
FieldListEntry g_oic_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x200, 0x23F, 0, kRw | FIELD_SIZES, "IOIFC Bus Id Table"},
    {0x240, 0x243, 1, kRw | FIELD_SIZE_4, "Master Transaction Base Address"},
    {0x244, 0x2FF, 0, FIELD_UNIMPLEMENTED, "OIC Unimplemented Registers"},
    {0, 0, 0, FIELD_END, nullptr},
};

// Ids start at 2 because threnn_panic_access subtracts 2 to index the panic array. A new register
// needs the array and the range check there extended as well.
FieldListEntry g_panic_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x38, 0x3F, 2, kRw | FIELD_SIZE_8, "Panic0"},
    {0x40, 0x47, 3, kRw | FIELD_SIZE_8, "Panic1"},
    {0x48, 0x4F, 4, kRw | FIELD_SIZE_8, "Panic2"},
    {0x50, 0x57, 5, kRw | FIELD_SIZE_8, "Panic3"},
    {0, 0, 0, FIELD_END, nullptr},
};

// Id 1 matches the Master Transaction Base Address in g_oic_map, so threnn_oic_access keeps this
// register in mtba too.
FieldListEntry g_fpga_base_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x0, 0x3, 1, kRw | FIELD_SIZE_4, "FPGA IOIF Base Address Mode Register"},
    {0, 0, 0, FIELD_END, nullptr},
};

threnn_oic* OicOf(sb_region* window) { return static_cast<threnn_oic*>(window->context); }

// The separate command and data steps accept everything without looking at it; the transfer itself
// is done by the third procedure, threnn_ioifc_command_data.
int AcceptCommand(void*, IoifCommandPacket*, IoifDataPacket*) { return 1; }
int AcceptData(void*, IoifCommandPacket*, IoifDataPacket*) { return 1; }
const IoifPortProcs kExportedProcs = {AcceptCommand, AcceptData, threnn_ioifc_command_data};

bool IsValueSize(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The command packet of a window transfer.
IoifCommandPacket WindowCommand(const threnn_oic* oic, uint64_t offset, uint32_t size, uint32_t type,
                                uint32_t requester) {
  // Bits 4 to 7 of the requester choose the table entry, so requesters 0x10 to 0x1F share entry 1.
  // With that entry at 0x048A0002 and mtba at 0, offset 0x100 gives address 0x20000100 (id byte 2
  // shifted to bit 28), attribute 0 and ioid 0x48A. The low four bits of mtba are dropped, and the
  // rest begins at address bit 40.
  const uint32_t u = oic->bus_id[(requester >> 4) & 15];
  IoifCommandPacket command{};
  command.address = (offset & 0x7FFFFFFFull) | (static_cast<uint64_t>(u & 0xFF) << 28) |
                    (static_cast<uint64_t>(oic->mtba >> 4) << 40);
  command.attribute = (u >> 14) & 3;
  command.length = size;
  command.type = type;
  command.reserved = 0;
  command.ioid = (u >> 16) & 0x7FF;
  return command;
}

// The value form of threnn_window_read: the bytes are fetched into a buffer and then assembled in
// guest byte order. The output is cleared first, so a refused size or a failed transfer leaves 0
// in it.
int WindowReadValue(sb_region* window, uint64_t offset, uint64_t* value, uint32_t size, uint32_t requester) {
  if (value) *value = 0;
  if (!IsValueSize(size)) return 0;
  uint8_t buffer[8] = {};
  const int result = threnn_window_read(window, offset, buffer, size, requester);
  if (result && value) *value = guest::ld(buffer, size);
  return result;
}

int WindowWriteValue(sb_region* window, uint64_t offset, const uint64_t* value, uint32_t size,
                     uint32_t requester) {
  if (!value || !IsValueSize(size)) return 0;
  uint8_t buffer[8];
  guest::st(buffer, size, *value);
  return threnn_window_write(window, offset, buffer, size, requester);
}

sb_region FieldRegion(field_table* table) {
  sb_region r{};
  sb_field_region_init(&r, table);
  return r;
}

}  // namespace

// Sets up both directions of the chip link and places the register windows on the internal bus.
// The ports, plugs and window region store pointers to oic or its members, so the object must stay
// at the same address afterwards.
void threnn_oic_init(threnn_oic* oic, threnn_bridge* bridge) {
  oic->bridge = bridge;
  oic->exported = IoifPort{oic, &kExportedProcs};
  // Gives the window a port to call before a chip is connected. Transfers read import_slot each
  // time they run, so a port stored there later takes effect at once.
  oic->import_slot = &SB_NullIoif;
  oic->export_plug = plug{"export", "ioif", &oic->exported};
  oic->import_plug = plug{"import", "ioif", &oic->import_slot};
  oic->window_region = sb_region{threnn_window_read, threnn_window_write, WindowReadValue, WindowWriteValue, oic, 1};
  oic->mtba = 0;
  std::memset(oic->bus_id, 0, sizeof oic->bus_id);
  std::memset(oic->panic, 0, sizeof oic->panic);
  sb_bus_holder* bus = bridge->bus;
  if (bridge->major == 1) {
    oic->map = FieldTable_New(bridge->mcm, "Quillet IOIF Base Address RegValue", g_fpga_base_map, oic,
                              threnn_oic_access);
    oic->panic_map = nullptr;
    oic->map_region = FieldRegion(oic->map);
    sb_internal_bus_place(bus, "VORN Memory Window", &oic->window_region, 0x20000000, 0x10000000);
    sb_internal_bus_place(bus, "Quillet IOIF Base Address RegValue", &oic->map_region, 0xF8000040, 4);
    // The register table of this variant has no bus id field, so software cannot fill the entry
    // and it is preset here.
    oic->bus_id[1] = 0x048A0002;
    return;
  }
  oic->map = FieldTable_New(bridge->mcm, "Threnn OIC Register", g_oic_map, oic, threnn_oic_access);
  oic->panic_map = FieldTable_New(bridge->mcm, "Threnn Panic Registers", g_panic_map, oic, threnn_panic_access);
  oic->map_region = FieldRegion(oic->map);
  oic->panic_region = FieldRegion(oic->panic_map);
  sb_internal_bus_place(bus, "VORN Memory Window", &oic->window_region, 0x80000000, 0x80000000);
  sb_internal_bus_place(bus, "OIC Register", &oic->map_region, 0x00080000, 0x300);
  sb_internal_bus_place(bus, "Panic Registers", &oic->panic_region, 0x0008C000, 0x101);
}

void threnn_oic_quit(threnn_oic* oic) {
  FieldTable_Delete(oic->map);
  FieldTable_Delete(oic->panic_map);
  oic->map = oic->panic_map = nullptr;
}

// Serves the bus id table and the base address register for both bridge variants. An unknown id is
// logged and the access fails.
int threnn_oic_access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* oic = static_cast<threnn_oic*>(context);
  const bool write = frame->permission == FIELD_WRITE;
  switch (frame->field->id) {
    case 0: {
      // The mask keeps the word index within 0 to 15. Offset 0x20C gives 0x0C / 4 = 3, and the
      // 0x200 part has no bits under the mask.
      uint32_t& entry = oic->bus_id[(frame->offset & 0x3C) / 4];
      if (write)
        entry = MMIO_GetValue32(frame);
      else
        MMIO_SetValue32(frame, entry);
      return 1;
    }
    case 1:
      if (write)
        oic->mtba = MMIO_GetValue32(frame);
      else
        MMIO_SetValue32(frame, oic->mtba);
      return 1;
    default:
      WARNING(2, "Threnn oic %s error: invalid/unsupported address, address= 0x%016llX", write ? "write" : "read",
              static_cast<ull>(frame->address));
      return 0;
  }
}

// Backs the four 64-bit panic registers, which just store what is written. In contrast to
// threnn_oic_access, an unknown id is logged but still counts as handled.
int threnn_panic_access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* oic = static_cast<threnn_oic*>(context);
  const bool write = frame->permission == FIELD_WRITE;
  const uint32_t id = frame->field->id;
  if (id < 2 || id > 5) {
    WARNING(2, "Threnn IOIFC area %s of unknown address:0x%016llX", write ? "write" : "read",
            static_cast<ull>(frame->address));
    return 1;
  }
  uint64_t& reg = oic->panic[id - 2];
  const uint32_t n = frame->length;
  // A write replaces the whole register, and a size other than 1, 2, 4 or 8 clears it. A narrower
  // read returns the low bytes: 4 bytes of 0x1122334455667788 give 0x55667788. The 8 byte case
  // avoids an undefined shift by 64.
  if (write)
    reg = IsValueSize(n) ? MMIO_GetValue(frame) : 0;
  else
    MMIO_SetValue(frame, n == 8 ? reg : reg & ((1ull << (8 * n)) - 1));
  return 1;
}

// Sends a read from the internal bus to the chip as one command with one data packet. The size
// must fit a single packet, as nothing is split here. The buffer is written only on success.
int threnn_window_read(sb_region* window, uint64_t offset, uint8_t* buffer, uint32_t size, uint32_t requester) {
  threnn_oic* oic = OicOf(window);
  if (!buffer || size == 0 || size > IOIF_PACKET_CAPACITY) return 0;
  IoifCommandPacket command = WindowCommand(oic, offset, size, IOIF_CMD_READ, requester);
  IoifDataPacket data;
  IoifDataPacket_Init(&data, size);
  const int result = IoifPort_CommandData(oic->import_slot, &command, &data);
  if (result) std::memcpy(buffer, data.data, size);
  return result;
}

// The counterpart of threnn_window_read. The payload is copied into the packet before sending,
// because the port may act on it within the call.
int threnn_window_write(sb_region* window, uint64_t offset, const uint8_t* buffer, uint32_t size,
                        uint32_t requester) {
  threnn_oic* oic = OicOf(window);
  if (!buffer || size == 0 || size > IOIF_PACKET_CAPACITY) return 0;
  IoifCommandPacket command = WindowCommand(oic, offset, size, IOIF_CMD_WRITE, requester);
  IoifDataPacket data;
  IoifDataPacket_Init(&data, size);
  std::memcpy(data.data, buffer, size);
  return IoifPort_CommandData(oic->import_slot, &command, &data);
}

// Carries out a command arriving from the chip, the opposite direction to the window functions.
// Only the low 32 bits of the address select the target on the internal bus, while the warning
// prints the full address. A missing command returns 0 silently. A missing or oversized payload,
// or a type other than read or write, reaches the bus not at all and ends in the warning with
// result 0.
int threnn_ioifc_command_data(void* context, IoifCommandPacket* command, IoifDataPacket* data) {
  auto* oic = static_cast<threnn_oic*>(context);
  if (!oic || !command) return 0;
  const uint64_t address = command->address & 0xFFFFFFFFull;
  // The payload is what the packet carries: a size beyond its buffer is refused.
  const bool carried = data && data->size <= data->capacity && data->size <= IOIF_PACKET_CAPACITY;
  int result = 0;
  if (carried && command->type == IOIF_CMD_WRITE)
    result = sb_bus_write(oic->bridge->bus->list, address, data->data, data->size, SB_REQUESTER_IOIF);
  else if (carried && command->type == IOIF_CMD_READ)
    result = sb_bus_read(oic->bridge->bus->list, address, data->data, data->size, SB_REQUESTER_IOIF);
  if (!result)
    WARNING(2, "threnn_ioifc: read/write error, address= 0x%016llX", static_cast<ull>(command->address));
  return result;
}
