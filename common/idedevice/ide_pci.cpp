#include "common/idedevice/ide_pci.h"

#include <cstring>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_drive.h"
#include "common/idedevice/ide_trace.h"
#include "common/idedevice/sector_buffer.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kReadCycles = 142;
constexpr uint64_t kWriteCycles = 150;

void Delay(MCM* mcm, uint64_t cycles) { current_delay_ticks(cycles * Ide_Time.ticks_per_cycle(mcm)); }

IdePair* PairOf(void* local) {
  auto* l = static_cast<PCIDeviceLocal_s*>(local);
  auto* pair = static_cast<IdePair*>(l->device);
  if (pair && !pair->drives_initialised) IdePair_InitDrives(pair);
  return pair;
}

// The first hardware thread's memory client, its device class looked up once.
MemoryClient* FirstThreadClient(MCM* mcm) {
  GenericMachine* m = mcm ? mcm->machine : nullptr;
  if (!m || !m->devices) return nullptr;
  static GenericMachine* looked_up_for = nullptr;
  static int major = -1;
  if (looked_up_for != m) {
    major = DeviceMgr__GetDeviceMajorNum(m->devices, "Thread");
    looked_up_for = m;
  }
  if (major < 0) return nullptr;
  auto* thread = static_cast<ThreadState*>(DeviceMgr__GetDevice(m->devices, major, 0));
  return thread ? thread->memory_client : nullptr;
}

// A DMA engine's own memory access that lands in the controller's windows
// (a PRD table or region pointing at them) is refused: the access fails, and
// the engine reports it as its error.
bool RefuseOwnDma(IdePair* pair, int bar, uint64_t offset) {
  if (!pair->dma_access) return false;
  WARNING(2, "IDE: DMA access to the controller's own registers refused (BAR %d, offset 0x%016llX)", bar,
          static_cast<ull>(offset));
  return true;
}

void HookClose(IdePair* pair) {
  if (!pair) return;
  MCM* mcm = pair->mcm;
  IDE_Controller_Close(pair);
  IdePair_Free(mcm);
}

}  // namespace

MMAPIentry_s IDE_MMAPI = {7, IDE_Init, IDE_Quit, IDE_Read, IDE_Write, nullptr, nullptr, nullptr};

void IDE_PCI_ConfigSpace_Init(PCIBus* bus) {
  PCIDeviceEntry_s* f = PCI_RegisterDevice(bus, "ide", &IDE_MMAPI, 1, 0);
  if (!f) return;
  PCIWrite_Cfg(f, 0x00, 2, IDE_PCI_VENDOR_ID);
  PCIWrite_Cfg(f, 0x02, 2, IDE_PCI_DEVICE_ID);
  PCIWrite_Cfg(f, 0x04, 2, 0x0000);
  PCIWrite_CfgMask(f, 0x04, 2, 0xFF00);
  PCIWrite_CfgFixed(f, 0x04, 2, 0x0003);
  PCIWrite_Cfg(f, 0x06, 2, 0xFFFF);
  PCIWrite_Cfg(f, 0x08, 1, 0x01);
  PCIWrite_Cfg(f, 0x09, 1, 0x85);
  PCIWrite_Cfg(f, 0x0A, 1, 0x01);
  PCIWrite_Cfg(f, 0x0B, 1, 0x01);
  PCIWrite_Cfg(f, 0x0E, 1, 0x00);
  // Five I/O BARs of 16 bytes; bit 0 stays set whatever the guest writes.
  const uint32_t bars[5] = {0x1F1, 0x2F7, 0x3F7, 0x4F7, 0x5F7};
  for (int i = 0; i < 5; ++i) {
    PCIWrite_Cfg(f, 0x10 + 4 * i, 4, bars[i]);
    PCIWrite_CfgMask(f, 0x10 + 4 * i, 4, 0xF);
    PCIWrite_CfgFixed(f, 0x10 + 4 * i, 4, 0x1);
  }
  for (int reg : {0x24, 0x28, 0x30}) {
    PCIWrite_Cfg(f, reg, 4, 0);
    PCIWrite_CfgMask(f, reg, 4, 0xFFFFFFFF);
  }
  PCIWrite_Cfg(f, 0x2C, 2, 0);
  PCIWrite_Cfg(f, 0x2E, 2, 0);
  PCIWrite_Cfg(f, 0x3C, 1, 0x01);
  PCIWrite_Cfg(f, 0x3D, 1, 0x01);
}

void* IDE_Init(const char* /*name*/, ConfigObject* /*config*/, GLOBAL_CONFIG* /*global*/, uint64_t start,
               uint64_t end) {
  IDE_TRACE("IDE_Init: start=0x%016llX end=0x%016llX", static_cast<ull>(start), static_cast<ull>(end));
  auto* local = static_cast<PCIDeviceLocal_s*>(
      Tracked_Calloc(sizeof(PCIDeviceLocal_s), sizeof(PCIDeviceLocal_s), "PCIDeviceLocal_s", __FILE__, __LINE__));
  local->start = start;
  local->end = end;
  local->setup = IDE_SetupProc;
  return local;
}

void IDE_SetupProc(PCIDeviceLocal_s* local, MCM* mcm) {
  IdePair* pair = IdePair_Get(mcm);
  local->mcm = mcm;
  local->device = pair;
  IDE_TRACE("Setup Proc called for IDE, pair is <%p>", static_cast<void*>(pair));
}

void IDE_Quit(void* local) {
  Tracked_Free(local, __FILE__, __LINE__);
  IDE_TRACE("called IDE_Quit");
}

int IDE_Read(MemMapAccess* /*access*/, void* local, uint64_t offset, uint64_t* value, int length, int timed) {
  auto* l = static_cast<PCIDeviceLocal_s*>(local);
  if (timed) Delay(l->mcm, kReadCycles);
  *value = 0;
  const uint64_t off = offset % 16;
  IDE_TRACE("IDE_Read (%d):  from offset 0x%016llX, +%d -> ?", l->bar, static_cast<ull>(off), length);
  if (static_cast<uint32_t>(l->bar) > 4) INTERNAL_ERROR(__FILE__, __LINE__, "IDE_Read: unexpected m_bar value of %d", l->bar);
  IdePair* pair = PairOf(local);
  if (!pair) return 1;
  if (RefuseOwnDma(pair, l->bar, off)) return 0;
  IdeController* c = &pair->channels[l->bar < 2 ? 0 : 1];
  if (l->bar == 4) {
    *value = pair->channels[(off >> 3) & 1].dmac ? ide_dmac_read_register(pair, off, length)
                                                 : IdeDMA_readRegister(pair, off, length);
  } else if (!c->present) {
    IDE_TRACE("\tdoes not exist -- return 0");
  } else if (l->bar % 2 == 0) {
    *value = IdeController_readCommandBlock(c, off);
  } else {
    *value = IdeController_readControlBlock(c, off);
  }
  IDE_TRACE("IDE_Read (%d):  from offset 0x%016llX, +%d -> 0x%016llX", l->bar, static_cast<ull>(off), length,
            static_cast<ull>(*value));
  return 1;
}

int IDE_Write(MemMapAccess* /*access*/, void* local, uint64_t offset, uint64_t value, int length, int timed) {
  auto* l = static_cast<PCIDeviceLocal_s*>(local);
  if (timed) Delay(l->mcm, kWriteCycles);
  const uint64_t off = offset % 16;
  IDE_TRACE("IDE_Write (%d): 0x%016llX to offset 0x%016llX, +%d", l->bar, static_cast<ull>(value),
            static_cast<ull>(off), length);
  if (static_cast<uint32_t>(l->bar) > 4) return 1;
  IdePair* pair = PairOf(local);
  if (!pair) return 1;
  if (RefuseOwnDma(pair, l->bar, off)) return 0;
  IdeController* c = &pair->channels[l->bar < 2 ? 0 : 1];
  if (l->bar == 4) {
    if (pair->channels[(off >> 3) & 1].dmac)
      ide_dmac_write_register(pair, off, value, length);
    else
      IdeDMA_writeRegister(pair, off, value, length);
    return 1;
  }
  if (!c->present) {
    if (l->bar % 2 == 0)
      IDE_TRACE("\tdoes not exist -- ignored");
    else
      IDE_TRACE("\tide %d does not exist", l->bar / 2);
    return 1;
  }
  if (l->bar % 2 == 0)
    IdeController_writeCommandBlock(c, off, value);
  else
    IdeController_writeControlBlock(c, off, value);
  return 1;
}

IdePair* IdePair_Get(MCM* mcm) {
  if (mcm->ide) return mcm->ide;
  auto* pair = static_cast<IdePair*>(Tracked_Calloc(sizeof(IdePair), sizeof(IdePair), "IdePair", __FILE__, __LINE__));
  pair->mcm = mcm;
  pair->drives_initialised = 0;
  for (int i = 0; i < 2; ++i) IdeController_init(mcm, pair, i);
  mcm->ide = pair;
  return pair;
}

void IdePair_InitDrives(IdePair* pair) {
  for (IdeController& c : pair->channels) {
    // The channel keeps the engine it was opened with: a later change of
    // dma_support never reaches a controller that was not created.
    c.dmac = ide_dmac_create(&c);
    for (DriveSpecific& d : c.drives) {
      BDSConfig* config = &pair->mcm->disks[d.number];
      if (config->path[0] != '\0') {
        d.present = 1;
        DriveSpecific_init(pair->mcm, &d, config);
      } else {
        d.present = 0;
      }
    }
    if (c.drives[0].present || c.drives[1].present) {
      c.present = 1;
      IdeController_reset(&c);
      // With the companion chip, INTRQ raises its interrupt controller's
      // external source; otherwise the handler stays unwired.
      const GenericMachine* m = pair->mcm->machine;
      auto* chip = static_cast<ARDUN*>(pair->mcm->ardun);
      if (m && m->ardun_present && chip && chip->pic) {
        IDE_TRACE("Registering Ardun MPIC as interrupt controller for IDE");
        if (const IntHandler* incoming = Devices_Hooks.ardun.pic_incoming_handler(chip->pic)) IdeController_copyInterrupt(&c, incoming);
      }
    } else {
      c.present = 0;
    }
  }
  pair->drives_initialised = 1;
}

void IDE_Controller_Close(IdePair* pair) {
  for (IdeController& c : pair->channels) {
    ide_dmac_delete(c.dmac);
    c.dmac = nullptr;
    if (c.dma_job) {
      job_delete(c.dma_job);
      c.dma_job = nullptr;
    }
    for (DriveSpecific& d : c.drives) {
      if (d.drive) {
        Drive_close(d.drive);
        Tracked_Free(d.drive, __FILE__, __LINE__);
        d.drive = nullptr;
      }
      SectorBuffer_free(d.buffer);
      d.buffer = nullptr;
      d.present = 0;
    }
    c.present = 0;
  }
}

void IdePair_Free(MCM* mcm) {
  if (!mcm || !mcm->ide) return;
  for (IdeController& c : mcm->ide->channels) IntHandler__Free(c.handler);
  Tracked_Free(mcm->ide, __FILE__, __LINE__);
  mcm->ide = nullptr;
}

void IdeController_setMemoryAccess(IdeController* channel, const IdeMemoryAccess& access) { channel->memory = access; }

void IdeController_initInterrupt(IdeController* channel, int (*callback)(void*, int, int16_t), void* context) {
  IntHandler__Init(channel->handler, callback, context);
}

void IdeController_copyInterrupt(IdeController* channel, const IntHandler* handler) {
  IntHandler__Copy(channel->handler, handler);
}

int IdeController_memRead(void* context, uint64_t address, int size, uint8_t* destination) {
  auto* c = static_cast<IdeController*>(context);
  MemoryClient* client = FirstThreadClient(c->mcm);
  if (!client || size < 1 || size > 8) return 1;
  uint64_t value = 0;
  if (Read_Memory_Reg(client, address, size, &value, 0, 1) == 0) return 1;
  for (int i = 0; i < size; ++i) destination[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
  return 0;
}

int IdeController_memWrite(void* context, uint64_t address, int size, const uint8_t* bytes) {
  auto* c = static_cast<IdeController*>(context);
  MemoryClient* client = FirstThreadClient(c->mcm);
  if (!client || size < 1 || size > 8) return 1;
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return Write_Mapped_Memory_Reg(client, address, size, value, 0, 1) == 0 ? 1 : 0;
}

void Ide_FillHooks() {
  Processor_Hooks.ide.controller_close = HookClose;
  Processor_Hooks.ide.pci_config_space_init = IDE_PCI_ConfigSpace_Init;
}
