// The chip's two catalog parts: "ioc_wrapper", whose plugs expose the I/O
// controller's two interfaces, and "ioif_tester", a small device with a
// 16 KB local store that moves data over an interface under register
// control.
#pragma once

#include <cstdint>

#include "common/components/services.h"
#include "common/mmdevice/maps/memory_map.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/zem_areas.h"

struct ZEM_VORN;

constexpr uint32_t IOC_WRAPPER_PLUGS = 4;

struct IocWrapper {
  part_instance_header header;
  ZEM_VORN* chip;
  plug plugs[IOC_WRAPPER_PLUGS];
};

constexpr uint64_t IOIF_TESTER_BASE = 0xE0600000ull;
constexpr uint64_t IOIF_TESTER_LS_SIZE = 16384;
constexpr uint64_t IOIF_TESTER_BUSY = 1;

// Tracking tag "ioif_tester".
struct ioif_tester {
  part_instance_header header;
  uint64_t command;
  uint64_t status;
  uint64_t ioif_address;
  uint64_t local_address;
  uint64_t data_length;
  uint64_t data_transform;
  uint64_t ls_base;
  uint64_t ls_size;
  uint64_t base_address;
  MCM* mcm;
  MMAPIentry_s mmapi;
  const RegisterMapEntry* map;
  int debug_flag;  // "IOIF_TESTER", -1 when there is none
  IoifPort input;
  IoifPort own_output;
  IoifPort* output;  // the import slot of plug 1
  plug plugs[2];
  uint8_t* local_store;  // tracking tag "uint8"
  char* ls_region;       // "%s_LS"
};

// Tracking tag "IOIF_TESTER_AREA": a region of the tester (kind 0 its
// registers, kind 1 its local store).
struct IoifTesterArea {
  ZemAreaHeader header;
  ioif_tester* tester;
  int kind;
};

extern part_descriptor ioc_wrapper_part;
extern part_descriptor ioif_tester_part;

void IOIF_TESTER_DefineRegion(ioif_tester* tester);
void IOIF_TESTER_BaseChanged(ioif_tester* tester);
void IOIF_TESTER_Delete(ioif_tester* tester);
int IOIF_TESTER_READ(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int IOIF_TESTER_WRITE(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);

// Creates the chip's "ioc_wrapper_%d" part; populate calls it.
void ZEM_CreateIocWrapper(ZEM_VORN* chip);
// Puts the chip's part types into the component table.
void ZEM_RegisterParts();
