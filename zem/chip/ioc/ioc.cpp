// The I/O controller: the "IOC" and "IOCX" areas, the two IOIF windows
// with their output ports (default and Tcl procedures), the input port
// through which devices reach memory and post interrupts, and the I/O
// translation of device addresses.
#include "zem/chip/ioc/ioc.h"

#include <tcl.h>

#include <algorithm>
#include <cstdio>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

#define FLAG_TRACE(flag, name, ...)                                                 \
  do {                                                                              \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(name, nullptr, nullptr, __VA_ARGS__); \
  } while (0)
#define IOC_TRACE(...) FLAG_TRACE(DEBUG_IOC, "IOC", __VA_ARGS__)
#define IOCX_TRACE(...) FLAG_TRACE(DEBUG_IOCX, "IOCX", __VA_ARGS__)
#define XLATE_TRACE(...) FLAG_TRACE(DEBUG_IOC_XLATE, "IOC_XLATE", __VA_ARGS__)

constexpr uint64_t kIocSize = 1024;
constexpr uint64_t kIocxSize = 4096;
constexpr uint64_t kReadDelay = 142;
constexpr uint64_t kWriteDelay = 150;
constexpr uint64_t kBaseMask = 0x3FF80000000ull;
constexpr uint64_t kWindowMask = 0x800003FF80000000ull;
constexpr uint64_t kWindowEnable = 1ull << 63;

constexpr uint64_t kIocStart = 0x20000511C00ull, kIocEnd = 0x20000511FFFull;
constexpr uint64_t kIocxStart = 0x20000510000ull, kIocxEnd = 0x20000510FFFull;

GenericMachine* MachineOf(const vorn_io_controller* ioc) { return ioc && ioc->chip ? ioc->chip->machine : nullptr; }

uint32_t VersionCode(const vorn_io_controller* ioc) {
  const GenericMachine* m = MachineOf(ioc);
  return m && m->chip_version ? m->chip_version->value : 0x20000u;
}

void Delay(MemMapAccess* access, int timed, uint64_t cycles) {
  if (timed) ROM_TimedDelay(access, cycles);
}

// ---------------------------------------------------------------------------
// Area records.

template <typename Area>
Area* NewArea(const char* tag, uint64_t start, uint64_t end) {
  auto* area = static_cast<Area*>(Tracked_Malloc(sizeof(Area), sizeof(Area), tag, __FILE__, __LINE__));
  if (!area) return nullptr;
  *area = Area{};
  area->header.start = start;
  area->header.end = end;
  area->header.size = end - start + 1;
  return area;
}

void CheckSize(const char* routine, uint64_t size, uint64_t want) {
  if (size != want)
    WARNING(2, "%s: size of 0x%016llX does not match configured size of 0x%016llX", routine, static_cast<ull>(size),
            static_cast<ull>(want));
}

void* IOC_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<IocArea>("IOC", start, end);
  IOC_TRACE("IOC_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  if (area) CheckSize("IOC_Init", area->header.size, kIocSize);
  return area;
}

void IOC_Quit(void* area) {
  IOC_TRACE("IOC_Quit called");
  if (area) Tracked_Free(area, __FILE__, __LINE__);
}

void* IOCX_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<IocArea>("IOCX", start, end);
  IOCX_TRACE("IOCX_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
             static_cast<ull>(end));
  if (area) CheckSize("IOCX_Init", area->header.size, kIocxSize);
  return area;
}

void IOCX_Quit(void* area) {
  IOCX_TRACE("IOCX_Quit called");
  if (area) Tracked_Free(area, __FILE__, __LINE__);
}

void* IOIF_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = NewArea<IoifArea>("IOIF", start, end);
  IOC_TRACE("IOIF_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  return area;
}

void IOIF_Quit(void* area) {
  IOC_TRACE("IOIF_Quit called");
  if (area) Tracked_Free(area, __FILE__, __LINE__);
}

int IOIF_BlockWrite(void*, void*, uint64_t, uint64_t, const void*) {
  FATAL_ERROR(__FILE__, __LINE__, "IOIF_BLOCK_WRITE: unsupported operation");
  return 0;
}

int IOIF_BlockRead(void*, void* area, uint64_t offset, uint64_t length, void* buffer) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int result = 1;
  for (uint64_t i = 0; i < length; ++i) {
    uint64_t value = 0;
    MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
    result = IOIF_Read(&access, area, offset + i, &value, 1, 1);
    if (!result) break;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return result;
}

// The common checks of the IOC and IOCX areas; 1 when the access may go on.
int CheckRegisterAccess(const ZemAreaHeader& header, const char* routine, uint64_t offset, int length) {
  if (length < 0 || offset + static_cast<uint64_t>(length) > header.size) {
    FATAL_ERROR(__FILE__, __LINE__,
                "%s: reference exceeds size of memory 0x%016llX + length %d = 0x%016llX > 0x%016llX", routine,
                static_cast<ull>(offset), length, static_cast<ull>(offset + static_cast<uint64_t>(length)),
                static_cast<ull>(header.size));
    return 0;
  }
  if (length != 8 || (offset & 7) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Accesses must be 8 bytes and aligned. offset=0x%016llX, length=%d", routine,
                static_cast<ull>(offset), length);
    return 0;
  }
  return 1;
}

void Unused(MemMapAccess* access, const char* routine, const char* space, uint64_t offset, int length) {
  WARNING(2, "%s: Access to unused portion of %s space offset=0x%016llX, length=%d", routine, space,
          static_cast<ull>(offset), length);
  if (access) access->status = 1;
}

// ---------------------------------------------------------------------------
// Output procedures of a window.

int DefaultCommand(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_default_command_proc called");
  return 1;
}
int DefaultData(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_default_data_proc called");
  return 1;
}
int DefaultCommandData(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_default_command_data_proc called");
  return 1;
}
const IoifPortProcs kDefaultOutput = {DefaultCommand, DefaultData, DefaultCommandData};

// One transfer handed to `ioif::tcl_callback`, its words as list elements.
int TclTransfer(IoifCommandPacket* command, IoifDataPacket* data) {
  Tcl_Interp* interp = Sim_Globals.interp;
  if (!interp || !command || !data) return 0;
  const bool write = command->type == IOIF_CMD_WRITE;
  if (!write && command->type != IOIF_CMD_READ) {
    MESSAGE("   warning: unimplemented xfer type.\n");
    return 1;
  }
  char address[32], value[32];
  std::snprintf(address, sizeof address, "0x%016llX", static_cast<ull>(command->address));
  Tcl_Obj* words[6];
  int count = 0;
  words[count++] = Tcl_NewStringObj("ioif::tcl_callback", -1);
  words[count++] = Tcl_NewIntObj(static_cast<int>(command->ioid));
  words[count++] = Tcl_NewStringObj(write ? "write" : "read", -1);
  words[count++] = Tcl_NewStringObj(address, -1);
  words[count++] = Tcl_NewIntObj(static_cast<int>(data->size));
  if (write) {
    std::snprintf(value, sizeof value, "0x%016llX", static_cast<ull>(ioif_get_packet_data(data)));
    words[count++] = Tcl_NewStringObj(value, -1);
  }
  for (int i = 0; i < count; ++i) Tcl_IncrRefCount(words[i]);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  const int status = Tcl_EvalObjv(interp, count, words, TCL_EVAL_GLOBAL);
  if (status != TCL_OK) {
    WARNING(2, "ioif::tcl_callback failed: %s", Tcl_GetStringResult(interp));
    if (!write) ioif_put_packet_data(data, 0);
  } else if (!write) {
    Tcl_WideInt result = 0;
    if (Tcl_GetWideIntFromObj(nullptr, Tcl_GetObjResult(interp), &result) != TCL_OK) {
      WARNING(2, "ioif::tcl_callback returned a non-number: %s", Tcl_GetStringResult(interp));
      result = 0;
    }
    ioif_put_packet_data(data, static_cast<uint64_t>(result));
  }
  Tcl_RestoreInterpState(interp, saved);
  for (int i = 0; i < count; ++i) Tcl_DecrRefCount(words[i]);
  return 1;
}

int TclCommand(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_tcl_command_proc called");
  return 1;
}
int TclData(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_tcl_data_proc called");
  return 1;
}
int TclCommandData(void*, IoifCommandPacket* command, IoifDataPacket* data) {
  IOC_TRACE("output_port_tcl_command_data_proc called");
  return TclTransfer(command, data);
}
const IoifPortProcs kTclOutput = {TclCommand, TclData, TclCommandData};

// ---------------------------------------------------------------------------
// Windows.

MCM* McmOf(const vorn_io_controller* ioc);

void DefineCompanion(IoifWindow* window) {
  vorn_io_controller* ioc = window->ioc;
  GenericMachine* m = MachineOf(ioc);
  if (!m || !m->ardun_present) return;
  window->companion = MapList_Init("ioif");
  IOC_TRACE("Defining mapped region for Ardun - 0x%016llX to 0x%016llX ", static_cast<ull>(m->ardun_start),
            static_cast<ull>(m->ardun_end));
  auto* record = static_cast<ARDUN*>(
      MapList_Define(window->companion, m->config, m->global_config, "ARDUN", &ARDUN_MMAPI, m->ardun_start,
                     m->ardun_end, nullptr));
  if (!record) return;
  // The MCM's devices (the IDE channels' interrupt wiring, the chip's serial
  // ports during its set-up) find the chip here.
  if (MCM* mcm = McmOf(ioc)) mcm->ardun = record;
  IOC_TRACE("Setting up Ardun for VORN");
  ARDUN_Setup(record, window->device_path, m, "ARDUN", const_cast<IoifPortProcs*>(window->input.procs),
              window->input.context);
  window->attached = 1;
  IOC_TRACE("Defined mapped region for Ardun");
}

MCM* McmOf(const vorn_io_controller* ioc) { return ioc && ioc->chip ? ioc->chip->mcm : nullptr; }

// The DCR bus of the thread's MCM: the companion chip's, when the chip's
// IOIF1 carries one.
DCR_Bus* ThreadDcrBus(ThreadState* thread) {
  MCM* mcm = thread ? thread->mcm : nullptr;
  auto* record = mcm ? static_cast<ARDUN*>(mcm->ardun) : nullptr;
  return record ? record->dcr_bus : nullptr;
}
// The instructions' path hands the bus no requester.
int DcrGetForThread(ThreadState* thread, uint32_t dcrn, uint64_t* value) {
  DCR_Bus* bus = ThreadDcrBus(thread);
  return bus ? DCR_Bus__GetDCR(nullptr, bus, dcrn, value) : 0;
}
int DcrPutForThread(ThreadState* thread, uint32_t dcrn, uint64_t value) {
  DCR_Bus* bus = ThreadDcrBus(thread);
  return bus ? DCR_Bus__PutDCR(nullptr, bus, dcrn, value) : 0;
}

// The IOIF address of a window address: the window's bits taken from the base.
uint64_t IoifAddress(const IoifWindow* window, uint64_t address) {
  const uint64_t m = window->mask >> 31, b = window->base >> 31;
  return ((((address >> 31) & ~m) | (b & m)) & 0x7FFFFFFFull) << 31 | (address & 0x7FFFFFFFull);
}

IoifWindow* WindowOfArea(void* area) {
  auto* a = static_cast<IoifArea*>(area);
  return a ? a->window : nullptr;
}

int CheckWindowAccess(const IoifArea* area, const char* routine, uint64_t offset, int length) {
  if (length <= 0 || length > 8 || offset + static_cast<uint64_t>(length) > area->header.size) {
    FATAL_ERROR(__FILE__, __LINE__,
                "1: %s: reference exceeds size of IOIF memory 0x%016llX + length %d = 0x%016llX > 0x%016llX", routine,
                static_cast<ull>(offset), length, static_cast<ull>(offset + static_cast<uint64_t>(length)),
                static_cast<ull>(area->header.size));
    return 0;
  }
  return 1;
}

// The processor's memory client through which device transfers reach memory.
MemoryClient* TransferClient(vorn_io_controller* ioc) {
  ProcessorState* p = ioc ? IIC_ChipProcessor(ioc->chip) : nullptr;
  return p && p->thread_count > 0 ? Thread_MemoryClient(&p->threads[0]) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Packets and ports.

void IoifDataPacket_Init(IoifDataPacket* packet, uint32_t size) {
  *packet = IoifDataPacket{};
  packet->capacity = IOIF_PACKET_CAPACITY;
  packet->size = std::min(size, packet->capacity);
}

uint64_t ioif_get_packet_data(const IoifDataPacket* packet) {
  const uint32_t size = packet ? packet->size : 0;
  if ((size != 1 && size != 2 && size != 4 && size != 8) || size > packet->capacity) {
    FATAL_ERROR(__FILE__, __LINE__, "ioif_get_packet_data, unsupported packet size, size= %d", static_cast<int>(size));
    return 0;
  }
  const uint64_t value = guest::ld(packet->data, size);
  FLAG_TRACE(DEBUG_PMD, "PMD", "ioif_get_packet_data: size %d, value=0x%016llX", static_cast<int>(size),
             static_cast<ull>(value));
  return value;
}

void ioif_put_packet_data(IoifDataPacket* packet, uint64_t value) {
  const uint32_t size = packet ? packet->size : 0;
  if ((size != 1 && size != 2 && size != 4 && size != 8) || size > packet->capacity) {
    FATAL_ERROR(__FILE__, __LINE__, "ioif_put_packet_data, unsupported packet size, size= %d", static_cast<int>(size));
    return;
  }
  FLAG_TRACE(DEBUG_PMD, "PMD", "ioif_put_packet_data: size %d, value=0x%016llX", static_cast<int>(size),
             static_cast<ull>(value));
  guest::st(packet->data, size, value);
}

int IoifPort_Command(const IoifPort* port, IoifCommandPacket* command, IoifDataPacket* data) {
  if (!port || !port->procs || !port->procs->command) return 0;
  return port->procs->command(port->context, command, data);
}

int IoifPort_CommandData(const IoifPort* port, IoifCommandPacket* command, IoifDataPacket* data) {
  if (!port || !port->procs || !port->procs->command_data) return 0;
  return port->procs->command_data(port->context, command, data);
}

MMAPIentry_s IOC_MMAPI = {7u << 16, IOC_Init, IOC_Quit, IOC_Read, IOC_Write, nullptr, nullptr, nullptr};
MMAPIentry_s IOCX_MMAPI = {7u << 16, IOCX_Init, IOCX_Quit, IOCX_AreaRead, IOCX_AreaWrite, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------
// Creation and teardown.

void IOC_Define(ZEM_VORN* chip) {
  if (!chip || !chip->mcm) return;
  auto* ioc = static_cast<vorn_io_controller*>(Tracked_Calloc(sizeof(vorn_io_controller), sizeof(vorn_io_controller),
                                                              "vorn_io_controller", __FILE__, __LINE__));
  if (!ioc) return;
  ioc->chip = chip;
  chip->ioc = ioc;
  MCM* mcm = chip->mcm;
  ioc->ioc_area = static_cast<IocArea*>(MemMap_Define(mcm, MCM_QualifyName(mcm, "IOC"), &IOC_MMAPI,
                                                      ZEM_VORN_ChipAddress(chip, kIocStart),
                                                      ZEM_VORN_ChipAddress(chip, kIocEnd), nullptr));
  if (ioc->ioc_area) ioc->ioc_area->ioc = ioc;
  ioc->ioif_mmapi = MMAPIentry_s{7u << 16, IOIF_Init, IOIF_Quit, IOIF_Read, IOIF_Write, IOIF_BlockRead,
                                 IOIF_BlockWrite, nullptr};
  IOIF_Setup(&ioc->ioif[0], ioc, "IOIF0", 0, &IOC_InputProcs);
  IOIF_Setup(&ioc->ioif[1], ioc, "IOIF1", 1, &IOC_InputProcs);
  ioc->iocx_area = static_cast<IocArea*>(MemMap_Define(mcm, MCM_QualifyName(mcm, "IOCX"), &IOCX_MMAPI,
                                                       ZEM_VORN_ChipAddress(chip, kIocxStart),
                                                       ZEM_VORN_ChipAddress(chip, kIocxEnd), nullptr));
  if (ioc->iocx_area) ioc->iocx_area->ioc = ioc;
  Zem_Hooks.bus.ioc_register(ioc, static_cast<uint32_t>(mcm->number));
}

void IOC_Free(ZEM_VORN* chip) {
  vorn_io_controller* ioc = chip ? chip->ioc : nullptr;
  if (!ioc) return;
  for (IoifWindow& w : ioc->ioif) {
    if (w.companion) {
      if (chip->mcm) chip->mcm->ardun = nullptr;  // the chip goes with the map
      IOC_TRACE("Delete All entries in IOIF memory map %s", w.companion->name);
      MapList_Quit_All(w.companion);
      MapList_Delete(w.companion);
      w.companion = nullptr;
    }
    Tracked_Free(w.device_path, __FILE__, __LINE__);
    Tracked_Free(w.device_name, __FILE__, __LINE__);
  }
  Tracked_Free(ioc, __FILE__, __LINE__);
  chip->ioc = nullptr;
}

void IOIF_Setup(IoifWindow* window, vorn_io_controller* ioc, const char* name, int index,
                const IoifPortProcs* input_procs) {
  ZEM_VORN* chip = ioc->chip;
  MCM* mcm = chip->mcm;
  *window = IoifWindow{};
  window->ioc = ioc;
  window->name = name;
  window->index = index;
  window->device_name = Tracked_Strdup(name, __FILE__, __LINE__);
  window->device_path = mcm && mcm->device_path ? Tracked_StrJoin(mcm->device_path, name, '/', __FILE__, __LINE__)
                                                : Tracked_Strdup(name, __FILE__, __LINE__);
  window->unit = index == 1 && VersionCode(ioc) > 0x10100u ? 11u : 0u;
  window->base = index == 0 ? chip->ioif0_base : chip->ioif1_base;
  window->input = IoifPort{window, input_procs};
  window->own_output = IoifPort{window, &kDefaultOutput};
  window->output = &window->own_output;
  const uint64_t mask = index == 0 ? chip->ioif0_mask : chip->ioif1_mask;
  IOC_TRACE("Setting IOIF %d mask -> 0x%016llX ", index, static_cast<ull>(mask));
  if (index == 1) DefineCompanion(window);
  IOIF_SetWindow(ioc, index, mask);
}

uint64_t IOC_NormalizeMask(uint64_t mask) {
  const uint64_t field = mask >> 31;
  if (field & ~0x7FFull & 0xFFFFFFFFull)
    WARNING(2, "IOC_Mask of too many bits: 0x%08X", static_cast<unsigned>(field & 0xFFFFFFFFull));
  const uint64_t ones = field & 0x7FF;
  // A run of ones that reaches the field's top bit: its complement within
  // the field is a run of low bits (2^k - 1).
  const uint64_t rest = ~ones & 0x7FF;
  if ((rest & (rest + 1)) != 0)
    WARNING(2, "IOC_Mask missing 1 bits: 0x%08X", static_cast<unsigned>(ones));
  return mask;
}

void IOIF_WindowBounds(uint64_t base, uint64_t mask, uint64_t* start, uint64_t* size) {
  *start = ((base >> 31) & (mask >> 31) & 0x7FFFFFFFull) << 31;
  *size = ((~(mask >> 31) & 0x7FFull) + 1) << 31;
}

void IOIF_SetWindow(vorn_io_controller* ioc, int index, uint64_t value) {
  if (!ioc || index < 0 || index > 1) return;
  IoifWindow* window = &ioc->ioif[index];
  MCM* mcm = McmOf(ioc);
  const char* qualified = MCM_QualifyName(mcm, window->name);
  if ((window->mask & kWindowEnable) && mcm && MemMap_SearchByName(mcm->memory_map, qualified))
    MemMap_Delete(mcm->memory_map, qualified);
  window->mask = IOC_NormalizeMask(value & kWindowMask);
  if (!(window->mask & kWindowEnable) || !mcm) return;
  uint64_t start = 0, size = 0;
  IOIF_WindowBounds(window->base, window->mask, &start, &size);
  const GenericMachine* m = MachineOf(ioc);
  if (m && m->ardun_present && m->ardun_end >= m->ardun_start) size = m->ardun_end - m->ardun_start + 1;
  const uint64_t end = start + size - 1;
  IOC_TRACE("Define mapped region for %s from 0x%016llX to 0x%016llX", window->name, static_cast<ull>(start),
            static_cast<ull>(end));
  auto* area = static_cast<IoifArea*>(
      MemMap_Define(mcm, MCM_QualifyName(mcm, window->name), &ioc->ioif_mmapi, start, end, nullptr));
  if (area) area->window = window;
}

// ---------------------------------------------------------------------------
// Window accesses.

int IOIF_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed) {
  if (value) *value = 0;
  auto* a = static_cast<IoifArea*>(area);
  IoifWindow* window = WindowOfArea(area);
  if (!window || !CheckWindowAccess(a, "IOIF_Read", offset, length)) return 0;
  Delay(access, timed, kReadDelay);
  const uint64_t address = a->header.start + offset;
  if (window->attached && window->companion) {
    IOC_TRACE("Ardun PRESENT");
    MapListElement* e = MapList_Search(window->companion, address);
    if (!e || !e->mmapi || !e->mmapi->read) {
      IOC_TRACE("Address 0x%016llX not mapped", static_cast<ull>(address));
      return 0;
    }
    return e->mmapi->read(access, e->private_data, address, value, length, timed);
  }
  IOC_TRACE("Ardun NOT PRESENT");
  IoifCommandPacket command = {IoifAddress(window, address), 0, static_cast<uint32_t>(length), IOIF_CMD_READ, 0,
                               window->ioid};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, static_cast<uint32_t>(length));
  if (!IoifPort_CommandData(window->output, &command, &data)) return 0;
  const uint64_t result = ioif_get_packet_data(&data);
  if (value) *value = result;
  IOC_TRACE("Reading from IO space, offset=0x%016llX, data=0x%016llX", static_cast<ull>(offset),
            static_cast<ull>(result));
  return 1;
}

int IOIF_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed) {
  auto* a = static_cast<IoifArea*>(area);
  IoifWindow* window = WindowOfArea(area);
  if (!window || !CheckWindowAccess(a, "IOIF_Write", offset, length)) return 0;
  Delay(access, timed, kWriteDelay);
  const uint64_t address = a->header.start + offset;
  if (window->attached && window->companion) {
    IOC_TRACE("Ardun PRESENT");
    MapListElement* e = MapList_Search(window->companion, address);
    if (!e || !e->mmapi || !e->mmapi->write) {
      IOC_TRACE("Address 0x%016llX not mapped", static_cast<ull>(address));
      return 0;
    }
    return e->mmapi->write(access, e->private_data, address, value, length, timed);
  }
  IOC_TRACE("Ardun NOT PRESENT");
  IoifCommandPacket command = {IoifAddress(window, address), 0, static_cast<uint32_t>(length), IOIF_CMD_WRITE, 0,
                               window->ioid};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, static_cast<uint32_t>(length));
  ioif_put_packet_data(&data, value);
  IOC_TRACE("Writing to IO space, address=0x%016llX, data=0x%016llX", static_cast<ull>(command.address),
            static_cast<ull>(value));
  return IoifPort_CommandData(window->output, &command, &data) ? 1 : 0;
}

void IOIF_UseTclCallbacks(ZEM_VORN* chip, int index, int on) {
  if (!chip || !chip->ioc || index < 0 || index > 1) return;
  chip->ioc->ioif[index].own_output.procs = on ? &kTclOutput : &kDefaultOutput;
}

int IOIF_UsesTclCallbacks(const ZEM_VORN* chip, int index) {
  if (!chip || !chip->ioc || index < 0 || index > 1) return 0;
  return chip->ioc->ioif[index].own_output.procs == &kTclOutput ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The IOC area.

int IOC_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed) {
  if (value) *value = 0;
  auto* a = static_cast<IocArea*>(area);
  if (!a || !a->ioc || !CheckRegisterAccess(a->header, "IOC_Read", offset, length)) return 0;
  Delay(access, timed, kReadDelay);
  vorn_io_controller* ioc = a->ioc;
  const uint64_t index = offset >> 3;
  uint64_t result = 0;
  switch (offset) {
    case 0x10: result = ioc->ioif[0].base; break;
    case 0x18: result = ioc->ioif[0].mask; break;
    case 0x20: result = ioc->ioif[1].base; break;
    case 0x28: result = ioc->ioif[1].mask; break;
    case 0x60: result = ioc->ioif[0].window2; break;
    case 0x68: result = ioc->ioif[1].window2; break;
    default:
      if (index >= IOC_REGISTERS) {
        Unused(access, "IOC_Read", "IOC", offset, length);
        return 1;
      }
      result = ioc->regs[index];
      break;
  }
  if (value) *value = result;
  IOC_TRACE("IOC_Read called offset=0x%016llX, length=%d, result=0x%016llX", static_cast<ull>(offset), length,
            static_cast<ull>(result));
  return 1;
}

int IOC_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed) {
  auto* a = static_cast<IocArea*>(area);
  if (!a || !a->ioc || !CheckRegisterAccess(a->header, "IOC_Write", offset, length)) return 0;
  Delay(access, timed, kWriteDelay);
  vorn_io_controller* ioc = a->ioc;
  switch (offset) {
    case 0x00:
      ioc->regs[0] = value;
      ioc->ioif[0].ioid = static_cast<uint32_t>((value >> 32) & 0x7FF);
      ioc->ioif[1].ioid = static_cast<uint32_t>((value >> 15) & 0x7FF);
      break;
    case 0x08: ioc->regs[1] = value & 0x3FFFFFFFull; break;
    case 0x10: ioc->ioif[0].base = value & kBaseMask; break;
    case 0x18: IOIF_SetWindow(ioc, 0, value); break;
    case 0x20: ioc->ioif[1].base = value & kBaseMask; break;
    case 0x28: IOIF_SetWindow(ioc, 1, value); break;
    case 0x30: ioc->regs[6] = value & 0x7FFFFFull; break;
    case 0x38: ioc->regs[7] = value; break;
    case 0x60: ioc->ioif[0].window2 = value; break;
    case 0x68: ioc->ioif[1].window2 = value; break;
    case 0x70: ioc->regs[14] = value; break;
    default: Unused(access, "IOC_Write", "IOC", offset, length); return 1;
  }
  IOC_TRACE("IOC_Write called offset=0x%016llX, length=%d, value=0x%016llX", static_cast<ull>(offset), length,
            static_cast<ull>(value));
  return 1;
}

// ---------------------------------------------------------------------------
// The IOCX area: the IOPT cache below 0x800, six registers from 0x900.

int IOCX_AreaRead(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed) {
  if (value) *value = 0;
  auto* a = static_cast<IocArea*>(area);
  if (!a || !a->ioc || !CheckRegisterAccess(a->header, "IOCX_Read", offset, length)) return 0;
  Delay(access, timed, kReadDelay);
  vorn_io_controller* ioc = a->ioc;
  uint64_t result = 0;
  if (offset < 0x800) {
    const unsigned cls = static_cast<unsigned>((offset >> 3) & 0x3F), slot = static_cast<unsigned>((offset >> 9) & 3);
    result = ioc->iopt_cache[cls * IOPT_CACHE_SLOTS + slot];
    IOCX_TRACE("IOCX_Read 0x%016llX from IOPT Cache congruence class %d, slot %d", static_cast<ull>(result),
               static_cast<int>(cls), static_cast<int>(slot));
  } else if (offset >= 0x900 && offset <= 0x928) {
    result = ioc->iocx[(offset - 0x900) >> 3];
  } else {
    Unused(access, "IOCX_Read", "IOCX", offset, length);
    return 1;
  }
  if (value) *value = result;
  IOCX_TRACE("IOCX_Read called offset=0x%016llX, length=%d, result=0x%016llX", static_cast<ull>(offset), length,
             static_cast<ull>(result));
  return 1;
}

int IOCX_AreaWrite(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed) {
  auto* a = static_cast<IocArea*>(area);
  if (!a || !a->ioc || !CheckRegisterAccess(a->header, "IOCX_Write", offset, length)) return 0;
  Delay(access, timed, kWriteDelay);
  vorn_io_controller* ioc = a->ioc;
  if (offset < 0x800) {
    const unsigned cls = static_cast<unsigned>((offset >> 3) & 0x3F), slot = static_cast<unsigned>((offset >> 9) & 3);
    ioc->iopt_cache[cls * IOPT_CACHE_SLOTS + slot] = value;
    IOCX_TRACE("IOCX_Write 0x%016llX into IOPT Cache congruence class %d, slot %d", static_cast<ull>(value),
               static_cast<int>(cls), static_cast<int>(slot));
  } else if (offset >= 0x900 && offset <= 0x928) {
    ioc->iocx[(offset - 0x900) >> 3] = offset == 0x908 ? value & ~1ull : value;
  } else {
    Unused(access, "IOCX_Write", "IOCX", offset, length);
    return 1;
  }
  IOCX_TRACE("IOCX_Write called offset=0x%016llX, length=%d, value=0x%016llX", static_cast<ull>(offset), length,
             static_cast<ull>(value));
  return 1;
}

// ---------------------------------------------------------------------------
// The input port.

const IoifPortProcs IOC_InputProcs = {IOC_InputCommand, nullptr, IOC_InputCommandData};

int IOC_InputCommand(void* context, IoifCommandPacket* command, IoifDataPacket*) {
  auto* window = static_cast<IoifWindow*>(context);
  if (!window || !command || command->type != IOIF_CMD_INTERRUPT) return 1;
  IOC_TRACE("ioc input_port_command_proc called");
  const uint64_t word = command->address;
  const uint32_t destination = static_cast<uint32_t>((word >> 32) & 0xFF);
  const uint32_t iclass = static_cast<uint32_t>((word >> 40) & 3);
  const uint32_t priority = static_cast<uint32_t>((word >> 24) & 0xFF);
  const uint32_t data = static_cast<uint32_t>(word & 0xFFFFFF);
  IIC_PostInt(window->ioc->chip, destination, window->unit, iclass, data, priority, 1);
  return 1;
}

int IOC_InputCommandData(void* context, IoifCommandPacket* command, IoifDataPacket* data) {
  auto* window = static_cast<IoifWindow*>(context);
  if (!window || !command || !data) return 1;
  IOC_TRACE("ioc input_port_command_data_proc called, length= %d", static_cast<int>(data->size));
  if (command->type != IOIF_CMD_WRITE && command->type != IOIF_CMD_READ) return 1;
  IoifTranslateRequest request = {command->address, command->type, command->ioid};
  uint64_t real = 0;
  ioif_translate_address(window, &request, &real);
  const uint32_t size = std::min(data->size, data->capacity);
  vorn_io_controller* ioc = window->ioc;
  const GenericMachine* machine = MachineOf(ioc);
  // The cycle-level modes carry the access on the bus, except into the
  // chip's own processor registers.
  if (machine && machine->mode > 6 && ioc->on_bus &&
      (real < ZEM_VORN_ChipAddress(ioc->chip, ZEM_PPE_MMIO_START) ||
       real > ZEM_VORN_ChipAddress(ioc->chip, ZEM_PPE_MMIO_END)) &&
      Zem_Hooks.bus.ioc_transfer(ioc, command->type == IOIF_CMD_WRITE, real, data->data, size))
    return 1;
  MemoryClient* client = TransferClient(ioc);
  if (!client) return 0;
  if (command->type == IOIF_CMD_WRITE) {
    PA_copy_buffer_directly_to(client, real, data->data, size, 0);
  } else {
    // A processor's cache may hold newer bytes than memory.
    Processor_Hooks.caches.flush_range(MachineOf(ioc), real, size);
    PA_copy_buffer_directly_from(client, real, data->data, size, 0);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// I/O translation and exceptions.

int IOIF_RaiseException(IoifWindow* window, int kind, const char* reason) {
  if (!window || (kind != IOIF_SEGMENT_FAULT && kind != IOIF_PAGE_FAULT)) return 0;
  vorn_io_controller* ioc = window->ioc;
  WARNING(2, "IOIF: I/O exception: %s", reason);
  WARNING(2, kind == IOIF_SEGMENT_FAULT ? "     Segment Fault!, reason= %s" : "     Page Fault!, reason= %s", reason);
  bool raise = true;
  if (VersionCode(ioc) > 0x10100u) {
    const uint64_t mask = ioc->iocx[(IOCX_EXCEPTION_MASK - 0x900) >> 3];
    raise = kind == IOIF_SEGMENT_FAULT ? (mask >> 62) & 1 : (mask >> 61) & 1;
  }
  if (raise) IIC_RaiseUnitInterrupt(ioc->chip, IIC_ISR_IO_EXCEPTION, window->unit);
  return 1;
}

int ioif_translate_address(IoifWindow* window, const IoifTranslateRequest* request, uint64_t* real) {
  *real = request->address;
  vorn_io_controller* ioc = window->ioc;
  const uint64_t reg = ioc->iocx[(IOCX_XLATE - 0x900) >> 3];
  if (!(reg >> 63)) return 1;
  *real = 0;
  const uint64_t address = request->address;
  if (!((reg >> 11) & 1)) {
    IOIF_RaiseException(window, IOIF_SEGMENT_FAULT, "hw miss handling disabled");
    return 0;
  }
  MemoryClient* client = TransferClient(ioc);
  const uint64_t iost = (reg & 0x7FFFFFFF000ull) | (((address >> 28) & 0x3FFFFFFFFull) * 8);
  uint64_t entry = 0;
  if (client) Processor_Hooks.caches.flush_range(MachineOf(ioc), iost, 8);
  if (!client || !Read_Memory_Reg(client, iost, 8, &entry, MEMMAP_KIND_PROCESSOR, 0)) {
    IOIF_RaiseException(window, IOIF_SEGMENT_FAULT, "failure reading sgment table entry");
    return 0;
  }
  XLATE_TRACE("ioif_translate_address: reading IOST, address= 0x%016llX, entry= 0x%016llX", static_cast<ull>(iost),
              static_cast<ull>(entry));
  if (!(entry >> 63)) {
    IOIF_RaiseException(window, IOIF_SEGMENT_FAULT, "segment table entry not valid");
    return 0;
  }
  const unsigned shift = 2 * ((static_cast<unsigned>(entry) & 31) + 5);
  const uint64_t page_mask = shift >= 64 ? ~0ull : (1ull << shift) - 1;
  const uint64_t iopt =
      (entry & 0x3FFFFFFFFFFFF000ull) + ((((address & ~page_mask) & 0xFFFFFFFFull) >> 9) & 0x7FFFFull);
  uint64_t pte = 0;
  Processor_Hooks.caches.flush_range(MachineOf(ioc), iopt, 8);
  if (!Read_Memory_Reg(client, iopt, 8, &pte, MEMMAP_KIND_PROCESSOR, 0)) {
    IOIF_RaiseException(window, IOIF_PAGE_FAULT, "failure reading page table entry");
    return 0;
  }
  XLATE_TRACE("ioif_translate_address: reading IOPT, address= 0x%016llX, entry= 0x%016llX", static_cast<ull>(iopt),
              static_cast<ull>(pte));
  const bool read_ok = (pte >> 62) & 1, write_ok = (pte >> 63) & 1;
  if (!read_ok && !write_ok) {
    IOIF_RaiseException(window, IOIF_PAGE_FAULT, "invalid page table entry");
    return 0;
  }
  if (request->kind == IOIF_CMD_READ && !read_ok) {
    IOIF_RaiseException(window, IOIF_PAGE_FAULT, "attempt to read from a read protected page");
    return 0;
  }
  if (request->kind == IOIF_CMD_WRITE && !write_ok) {
    IOIF_RaiseException(window, IOIF_PAGE_FAULT, "attempt to write to a write protected page");
    return 0;
  }
  const uint32_t pte_ioid = static_cast<uint32_t>(pte & 0x7FF);
  if (pte_ioid != request->ioid) {
    WARNING(2, "ioif_translate_address: IOID miscompare, expected= 0x%08X, actual= 0x%08X", pte_ioid, request->ioid);
    IOIF_RaiseException(window, IOIF_PAGE_FAULT, "IOID miscompare");
    return 0;
  }
  *real = (pte & 0x07FFFFFFFFFFF000ull & ~page_mask) | (address & page_mask);
  XLATE_TRACE("ioif_translate_address complete: IOIF address= 0x%016llX, PA= 0x%016llX", static_cast<ull>(address),
              static_cast<ull>(*real));
  return 1;
}

// ---------------------------------------------------------------------------
// Device accesses for the board's devices: they enter through IOIF1's
// input port, as the south bridge's do.

int IOIF_DeviceRead(ZEM_VORN* chip, uint64_t address, uint64_t* value, int size, uint32_t routing) {
  if (value) *value = 0;
  if (!chip || !chip->ioc || (size != 1 && size != 2 && size != 4 && size != 8)) return 0;
  IoifCommandPacket command = {address, 0, static_cast<uint32_t>(size), IOIF_CMD_READ, 0, routing & 0x7FF};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, static_cast<uint32_t>(size));
  if (!IoifPort_CommandData(&chip->ioc->ioif[1].input, &command, &data)) return 0;
  if (value) *value = ioif_get_packet_data(&data);
  return 1;
}

int IOIF_DeviceWrite(ZEM_VORN* chip, uint64_t address, uint64_t value, int size, uint32_t routing) {
  if (!chip || !chip->ioc || (size != 1 && size != 2 && size != 4 && size != 8)) return 0;
  IoifCommandPacket command = {address, 0, static_cast<uint32_t>(size), IOIF_CMD_WRITE, 0, routing & 0x7FF};
  IoifDataPacket data;
  IoifDataPacket_Init(&data, static_cast<uint32_t>(size));
  ioif_put_packet_data(&data, value);
  return IoifPort_CommandData(&chip->ioc->ioif[1].input, &command, &data);
}

void Device_PrintRegionList(Tcl_Interp* interp, const char* format, const char*, uint64_t base, uint64_t,
                            void* device) {
  auto* listing = static_cast<DeviceRegionList*>(device);
  if (!listing || !listing->regions) return;
  for (MapListElement* e = listing->regions->head; e; e = e->next)
    MLE_DefaultPrint(interp, format, e->name, base + e->start, base + e->end,
                     const_cast<char*>(listing->name ? listing->name : ""));
}

void IOC_FillHooks() {
  Processor_Hooks.dcr_bus.get_for_thread = DcrGetForThread;
  Processor_Hooks.dcr_bus.put_for_thread = DcrPutForThread;
}
