// The Threnn serial I/O unit: its registers over the generic UART, which
// becomes the MCM's console, and the boot flash holding the ROM file.
#include <cstring>

#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/devices/rom.h"
#include "common/mmdevice/devices/uart.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/mmdevice/threnn.h"

namespace {

// Presents a generic UART and a boot flash on the bridge's internal bus, behind register layouts
// that depend on the bridge's major and minor numbers. An access arrives through a field table,
// whose entry id selects a case in Read or Write; that case translates bits and calls the UART
// through its memory-mapped interface. Flash reads take a separate path that checks the length of
// the ROM file first. Initialisation must find the bridge's MCM and bus already set, and the quit
// routine needs the bridge pointer to withdraw the console from the MCM.
constexpr uint32_t kR4 = FIELD_READ | FIELD_SIZE_4;
constexpr uint32_t kW4 = FIELD_WRITE | FIELD_SIZE_4;
constexpr uint32_t kRw4 = FIELD_READ | FIELD_WRITE | FIELD_SIZE_4;
constexpr uint32_t kRwAll = FIELD_READ | FIELD_WRITE | FIELD_SIZES;

// UART registers and line status bits the unit reads.
constexpr uint64_t kData = 0, kFifo = 2, kLineStatus = 5;
constexpr uint64_t kDataReady = 0x01, kHoldingEmpty = 0x20, kTransmitterEmpty = 0x40;

// The last valid offset, not the size: the flash holds kRomEnd + 1 = 0x400000 bytes.
constexpr uint64_t kRomEnd = 0x3FFFFF;

// The first two columns are inclusive byte offsets and the third is the id that Read and Write
// switch on, so an id changed here must change there as well. The unimplemented rows carry id 0,
// which has no case.
FieldListEntry g_serial_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00, 0x03, 0, FIELD_UNIMPLEMENTED, "Line Control Register"},
    {0x04, 0x07, 1, kRw4, "Interrupt Control Register"},
    {0x08, 0x0B, 2, kR4, "Interrupt Status Register"},
    {0x0C, 0x0F, 3, kR4, "Status Change Interrupt Status Register"},
    {0x10, 0x13, 4, kRw4, "FIFO Control Register"},
    {0x14, 0x17, 0, FIELD_UNIMPLEMENTED, "Flow Control Register"},
    {0x18, 0x1B, 0, FIELD_UNIMPLEMENTED, "Baud Rate Control Register"},
    {0x1C, 0x1F, 7, kW4, "Xmit FIFO Register"},
    {0x20, 0x23, 8, kR4, "Receive FIFO Control Register"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_fpga_serial_map_1[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00, 0x00, 9, kRwAll, "Uart regs"},
    {0x10, 0x10, 10, kRwAll, "UART FIFO Clear/Status"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_fpga_serial_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00, 0x07, 9, kRwAll, "Uart regs"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_boot_rom_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x000000, 0x3FFFFF, 0, FIELD_READ | FIELD_SIZES, "Threnn Boot ROM"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_fpga_boot_rom_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x000000, 0x7FFFFF, 0, FIELD_READ | FIELD_SIZES, "Quillet Boot ROM"},
    {0, 0, 0, FIELD_END, nullptr},
};

// Returns the UART interface's own result, which the FIFO control write below takes as failure
// when it is zero. The value is cleared first, so a failed read does not leave the caller's old
// bits behind.
int UartRead(threnn_sio* sio, uint64_t reg, uint64_t* value, int length) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  *value = 0;
  return sio->uart_mmapi->read(&access, sio->uart, reg, value, length, 0);
}

int UartWrite(threnn_sio* sio, uint64_t reg, uint64_t value, int length) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return sio->uart_mmapi->write(&access, sio->uart, reg, value, length, 0);
}

int Write(threnn_sio* sio, FieldAccessFrame* frame) {
  const uint64_t value = MMIO_GetValue(frame);
  const int n = static_cast<int>(frame->length);
  switch (frame->field->id) {
    case 7:
      return UartWrite(sio, kData, value, n);
    // Only a write with bit 0 set gets through. Bits 1 and 2 are then merged over what the UART
    // returns for that register: a write of 7 with 1 read back sends 6 | 1 = 7, while a write of 6
    // returns 0 and sends nothing.
    case 4: {
      uint64_t v = 0;
      if (!UartRead(sio, kFifo, &v, n) || !(value & 1)) return 0;
      return UartWrite(sio, kFifo, (value & 0x6) | v, n);
    }
    case 9:
      return UartWrite(sio, frame->offset, value, n);
    // Bit 0 moves to bit 2 and bit 1 stays in place, so a write of 3 sends 4 | 2 = 6. The access
    // reports 1 whatever the UART answers.
    case 10:
      UartWrite(sio, kFifo, ((value & 1) << 2) | (value & 2), n);
      return 1;
    default:
      return 0;
  }
}

int Read(threnn_sio* sio, FieldAccessFrame* frame) {
  const int n = static_cast<int>(frame->length);
  uint64_t s = 0, value = 0;
  int result = 0;
  switch (frame->field->id) {
    // Ids 2, 3 and 10 are views of the one line status register. With status 0x61, id 2 gives
    // 0x180, id 3 gives 6 and id 10 gives 3.
    case 2:
      result = UartRead(sio, kLineStatus, &s, n);
      value = ((s & kHoldingEmpty) ? 0x100 : 0) | ((s & kDataReady) ? 0x80 : 0);
      break;
    case 3:
      result = UartRead(sio, kLineStatus, &s, n);
      value = ((s & kTransmitterEmpty) ? 2 : 0) | ((s & kHoldingEmpty) ? 4 : 0);
      break;
    case 8:
      result = UartRead(sio, kData, &value, n);
      break;
    case 9:
      result = UartRead(sio, frame->offset, &value, n);
      break;
    case 10:
      result = UartRead(sio, kLineStatus, &s, n);
      value = ((s & kHoldingEmpty) ? 1 : 0) | ((s & kDataReady) ? 2 : 0);
      break;
    default:  // the FIFO control register reads nothing, and id 1 is pinned to answer 0
      return 0;
  }
  MMIO_SetValue(frame, value);
  return result;
}

sb_region FieldRegion(field_table* table) {
  sb_region r{};
  sb_field_region_init(&r, table);
  return r;
}

}  // namespace

void threnn_sio_init(threnn_sio* sio, threnn_bridge* bridge) {
  *sio = threnn_sio{};
  sio->bridge = bridge;
  MCM* mcm = bridge->mcm;
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  ConfigObject* config = ConfigObject__New("threnn-uart");
  UART_DefineConfig(config, "UART");
  ConfigObject__DefineHex(config, "UART", "intr", 3);
  ConfigObject__DefineBool(config, "UART", "enabled", 1);

  // Major 1 selects the FPGA layout and addresses throughout; the minor number matters only within
  // it, for the serial map.
  const bool fpga = bridge->major == 1;
  FieldListEntry* serial = !fpga ? g_serial_map : bridge->minor == 1 ? g_fpga_serial_map_1 : g_fpga_serial_map;
  sio->rom_map = FieldTable_New(mcm, "Threnn Boot ROM Map", fpga ? g_fpga_boot_rom_map : g_boot_rom_map, sio,
                                threnn_boot_rom_access);
  sio->map = FieldTable_New(mcm, "Threnn Serial I/O Registers", serial, sio, threnn_sio_access);
  sio->map_region = FieldRegion(sio->map);
  sio->rom_region = FieldRegion(sio->rom_map);

  sio->uart_mmapi = UART_GetMMAPI();
  sio->uart = UART_Init("threnn-uart", mcm ? mcm->link : nullptr, config, nullptr, "UART");
  sio->handler = IntHandler__New("Threnn-SIO-UART-Incoming");
  IntHandler__Init(sio->handler, threnn_sio_uart_interrupt, sio);
  if (sio->uart) UART_SetIntHandler(sio->uart, sio->handler);

  // The lengths cover the last offset in the maps: 0x24 bytes reach offset 0x23 of the standard
  // map, and 0x11 bytes reach the FIFO field at 0x10.
  sb_internal_bus_place(bridge->bus, "UART", &sio->map_region, fpga ? 0xF8080000 : 0x00FFF300, fpga ? 0x11 : 0x24);
  if (mcm && sio->uart) mcm->uart = sio->uart;

  GLOBAL_CONFIG* global = machine ? machine->global_config : nullptr;
  const char* file = global ? global->rom_file : nullptr;
  // The name "rom.bin" counts as no file. In that case, or when the detected size is 0, no ROM
  // region is added and sio->rom stays null, so threnn_boot_rom_access answers 0.
  if (file && std::strcmp(file, "rom.bin") != 0) {
    const uint64_t size = ROM_DetectSize(1, file);
    if (size != 0) {
      MapListElement* e = sb_internal_bus_add(bridge->bus, "ROM", &sio->rom_region);
      sio->rom_mmapi = &ROM_MMAPI;
      sio->rom = sio->rom_mmapi->init("FLASH", nullptr, global, 0, kRomEnd);
      // Reads past the file's end find nothing.
      sio->rom_length = size < kRomEnd + 1 ? size : kRomEnd + 1;
      if (e) {
        // The FPGA window is 0x800000 bytes wide, but rom_length is capped at 0x400000, so reads
        // in its upper half return 0.
        MLE_set_range(e, fpga ? 0xFF000000 : 0x1FC00000, fpga ? 0x800000 : 0x400000);
        MLE_Activate(e);
      }
    }
  }
  // The configuration serves only to start the UART and is released once setup is over.
  ConfigObject__Free(config);
}

void threnn_sio_quit(threnn_sio* sio) {
  MCM* mcm = sio->bridge ? sio->bridge->mcm : nullptr;
  if (mcm && mcm->uart == sio->uart) {
    UART_Quit(mcm->uart);
    mcm->uart = nullptr;
  }
  if (sio->uart && sio->uart_mmapi && sio->uart_mmapi->quit) sio->uart_mmapi->quit(sio->uart);
  sio->uart = nullptr;
  FieldTable_Delete(sio->map);
  sio->map = nullptr;
  if (sio->rom && sio->rom_mmapi && sio->rom_mmapi->quit) sio->rom_mmapi->quit(sio->rom);
  sio->rom = nullptr;
  FieldTable_Delete(sio->rom_map);
  sio->rom_map = nullptr;
  // The UART was given this handler, so it is freed after the UART has been shut down.
  if (sio->handler) IntHandler__Free(sio->handler);
  sio->handler = nullptr;
}

int threnn_sio_access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* sio = static_cast<threnn_sio*>(context);
  if (!sio || !sio->uart) return 0;
  return frame->permission == FIELD_WRITE ? Write(sio, frame) : Read(sio, frame);
}

int threnn_boot_rom_access(MemMapAccess* access, void* context, FieldAccessFrame* frame) {
  auto* sio = static_cast<threnn_sio*>(context);
  if (!sio || !sio->rom || frame->permission != FIELD_READ) return 0;
  const uint64_t offset = frame->address;
  // The whole access must fit in the file. With a length of 0x10000, four bytes at 0xFFFC are
  // served, but four at 0xFFFE return 0 and leave the frame's value alone.
  if (offset + frame->length > sio->rom_length) return 0;
  uint64_t value = 0;
  const int result = sio->rom_mmapi->read(access, sio->rom, offset, &value, static_cast<int>(frame->length), 0);
  MMIO_SetValue(frame, value);
  return result;
}

// Only traces the interrupt when the bridge's debug flag is on; nothing is raised in the EIC from
// here.
int threnn_sio_uart_interrupt(void* context, int, int16_t) {
  auto* sio = static_cast<threnn_sio*>(context);
  if (sio && sio->bridge && DebugFlag_IsOn(sio->bridge->debug_flag))
    DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet uart interrupt");
  return 0;
}
