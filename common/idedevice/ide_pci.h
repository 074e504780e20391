// The IDE controller as a PCI function: its configuration space, the five
// BAR windows (both channels' command and control blocks, the bus-master
// registers), the MCM's pair of channels opened at the first access, and
// their closing when the MCM quits.
#pragma once

#include <cstdint>

struct IdeController;
struct IdeMemoryAccess;
struct IdePair;
struct IntHandler;
struct MCM;
struct MemMapAccess;
struct PCIBus;
struct PCIDeviceLocal_s;
struct ConfigObject;
struct GLOBAL_CONFIG;
struct MMAPIentry_s;

// The board maker's PCI vendor ID, shared by every IDE function of the board.
constexpr uint16_t IDE_PCI_VENDOR_ID = 0x1F3C;
constexpr uint16_t IDE_PCI_DEVICE_ID = 0x7111;

extern MMAPIentry_s IDE_MMAPI;

void IDE_PCI_ConfigSpace_Init(PCIBus* bus);
void* IDE_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void IDE_SetupProc(PCIDeviceLocal_s* local, MCM* mcm);
void IDE_Quit(void* local);
int IDE_Read(MemMapAccess* access, void* local, uint64_t offset, uint64_t* value, int length, int timed);
int IDE_Write(MemMapAccess* access, void* local, uint64_t offset, uint64_t value, int length, int timed);

IdePair* IdePair_Get(MCM* mcm);
void IdePair_InitDrives(IdePair* pair);
void IdePair_Free(MCM* mcm);
void IDE_Controller_Close(IdePair* pair);

void IdeController_setMemoryAccess(IdeController* channel, const IdeMemoryAccess& access);
void IdeController_initInterrupt(IdeController* channel, int (*callback)(void*, int, int16_t), void* context);
void IdeController_copyInterrupt(IdeController* channel, const IntHandler* handler);
// The default DMA memory access: the machine's first hardware thread's.
int IdeController_memRead(void* context, uint64_t address, int size, uint8_t* destination);
int IdeController_memWrite(void* context, uint64_t address, int size, const uint8_t* value);

// Fills the MCM's IDE hooks.
void Ide_FillHooks();
