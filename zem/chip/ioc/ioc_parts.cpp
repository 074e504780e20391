// The "ioc_wrapper" and "ioif_tester" parts of the component catalog.
#include "zem/chip/ioc/ioc_parts.h"

#include <algorithm>
#include <cstdio>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

#define IOC_TRACE(...)                                                                   \
  do {                                                                                   \
    if (DebugFlag_IsOn(DEBUG_IOC)) DEBUG_MESSAGE("IOC", nullptr, nullptr, __VA_ARGS__); \
  } while (0)
#define TESTER_TRACE(tester, ...)                                                                          \
  do {                                                                                                     \
    if ((tester)->debug_flag >= 0 && DebugFlag_IsOn((tester)->debug_flag))                                 \
      DEBUG_MESSAGE("IOIF_TESTER", nullptr, nullptr, __VA_ARGS__);                                         \
  } while (0)

constexpr uint64_t kBlock = 128;
constexpr uint64_t kRegionSize = 64;

MCM* McmOfMachine(void* owner, uint32_t number) {
  auto* m = static_cast<GenericMachine*>(owner);
  if (!m || !m->mcms || static_cast<int64_t>(number) >= m->number_of_MCMs) return nullptr;
  return m->mcms[number];
}

// ---------------------------------------------------------------------------
// ioc_wrapper

void* Wrapper_Create(void* owner, part_entry* entry, const char* instance_name, uint32_t reference) {
  MCM* mcm = McmOfMachine(owner, reference);
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  if (!chip || !chip->ioc) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", static_cast<int>(reference));
    return nullptr;
  }
  auto* w = static_cast<IocWrapper*>(Tracked_Calloc(sizeof(IocWrapper), sizeof(IocWrapper), "IocWrapper", __FILE__, __LINE__));
  if (!w) return nullptr;
  part_init(w, entry, instance_name);
  w->chip = chip;
  vorn_io_controller* ioc = chip->ioc;
  w->plugs[0] = plug{"export", "ioif", &ioc->ioif[0].input};
  w->plugs[1] = plug{"export", "ioif", &ioc->ioif[1].input};
  w->plugs[2] = plug{"import", "ioif", &ioc->ioif[0].output};
  w->plugs[3] = plug{"import", "ioif", &ioc->ioif[1].output};
  return w;
}

plug* Wrapper_GetPlug(void* instance, uint32_t number) {
  return number < IOC_WRAPPER_PLUGS ? &static_cast<IocWrapper*>(instance)->plugs[number] : nullptr;
}

void Wrapper_Register(part_ops* ops) { ops->get_plug = Wrapper_GetPlug; }

part_ops g_wrapper_ops;

// ---------------------------------------------------------------------------
// ioif_tester: port procedures

int TesterDefaultCommandData(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("ioif tester output port default_command_data_proc called");
  return 1;
}
int TesterDefaultData(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_default_data_proc called");
  return 1;
}
int TesterDefaultCommand(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("output_port_default_command_proc called");
  return 1;
}
const IoifPortProcs kTesterOutput = {TesterDefaultCommand, TesterDefaultData, TesterDefaultCommandData};

int TesterInput(void*, IoifCommandPacket*, IoifDataPacket*) {
  IOC_TRACE("ioif tester input command_proc called");
  return 1;
}
const IoifPortProcs kTesterInput = {TesterInput, TesterInput, TesterInput};

// ---------------------------------------------------------------------------
// ioif_tester: regions

void* Tester_AreaInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* area = static_cast<IoifTesterArea*>(
      Tracked_Calloc(sizeof(IoifTesterArea), sizeof(IoifTesterArea), "IOIF_TESTER_AREA", __FILE__, __LINE__));
  if (!area) return nullptr;
  area->header.start = start;
  area->header.end = end;
  area->header.size = end - start + 1;
  return area;
}

void Tester_AreaQuit(void* area) {
  if (area) Tracked_Free(area, __FILE__, __LINE__);
}

void RemoveRegion(ioif_tester* t, const char* name) {
  if (!t->mcm || !t->mcm->memory_map) return;
  const char* qualified = MCM_QualifyName(t->mcm, name);
  if (MemMap_SearchByName(t->mcm->memory_map, qualified)) MemMap_Delete(t->mcm->memory_map, qualified);
}

void DefineArea(ioif_tester* t, const char* name, uint64_t start, uint64_t end, int kind) {
  auto* area = static_cast<IoifTesterArea*>(
      MemMap_Define(t->mcm, MCM_QualifyName(t->mcm, name), &t->mmapi, start, end, nullptr));
  if (area) {
    area->tester = t;
    area->kind = kind;
  }
}

// ---------------------------------------------------------------------------
// ioif_tester: commands

// Commands 1 and 2: whole 128-byte blocks between the interface and the
// local store; only the blocks that fit in the local store move.
int MoveBlocks(ioif_tester* t, bool to_store) {
  if (t->data_length < kBlock || t->local_address > 0x3FFF) return 0;
  const uint64_t blocks = t->data_length >> 7;
  uint64_t address = t->ioif_address, local = t->local_address;
  for (uint64_t i = 0; i < blocks && local + kBlock <= t->ls_size; ++i, address += kBlock, local += kBlock) {
    IoifCommandPacket command = {address, 0, static_cast<uint32_t>(kBlock), to_store ? IOIF_CMD_READ : IOIF_CMD_WRITE,
                                 0, 0};
    IoifDataPacket data;
    IoifDataPacket_Init(&data, static_cast<uint32_t>(kBlock));
    if (!to_store) std::copy_n(t->local_store + local, kBlock, data.data);
    if (!IoifPort_CommandData(t->output, &command, &data)) continue;
    if (to_store) std::copy_n(data.data, std::min<uint64_t>(kBlock, data.capacity), t->local_store + local);
  }
  return 1;
}

void Transform(ioif_tester* t) {
  const uint64_t words = t->data_length >> 2;
  uint32_t next = 1;
  for (uint64_t i = 0, at = t->local_address; i < words && at + 4 <= t->ls_size; ++i, at += 4) {
    uint8_t* p = t->local_store + at;
    const uint32_t old = guest::ld32(p);
    switch (t->data_transform) {
      case 0: guest::st32(p, 0); break;
      case 1: guest::st32(p, ~old); break;
      case 2: guest::st32(p, 0u - old); break;
      case 3:
        guest::st32(p, next);
        next <<= 1;
        break;
      default: break;
    }
  }
}

int RunCommand(ioif_tester* t, uint64_t value) {
  if (t->status & IOIF_TESTER_BUSY) {
    if (value != 0) return 0;
    t->status &= ~IOIF_TESTER_BUSY;
    return 1;
  }
  t->command = value;
  t->status |= IOIF_TESTER_BUSY;
  int done = 0;
  switch (value) {
    case 1: done = MoveBlocks(t, true); break;
    case 2: done = MoveBlocks(t, false); break;
    case 3:
      Transform(t);
      done = 1;
      break;
    default: return 0;  // busy stays set
  }
  t->status &= ~IOIF_TESTER_BUSY;
  return done;
}

int WriteRegister(ioif_tester* t, uint32_t id, uint64_t value) {
  if (id == 0) return RunCommand(t, value);
  if (t->status & IOIF_TESTER_BUSY) return 0;
  switch (id) {
    case 2: t->ioif_address = value & ~0x7Full; return 1;
    case 3: t->local_address = value & 0x3F80; return 1;
    case 4: t->data_length = value & 0x3F80; return 1;
    case 5: t->data_transform = value; return 1;
    case 6:
      if (value > ~0ull - (t->ls_size - 1)) return 0;  // the store would wrap past the top
      t->ls_base = value;
      RemoveRegion(t, t->ls_region);
      if (t->mcm) DefineArea(t, t->ls_region, value, value + t->ls_size - 1, 1);
      return 1;
    default: return 0;  // status and local store size
  }
}

uint64_t ReadRegister(const ioif_tester* t, uint32_t id) {
  switch (id) {
    case 0: return t->command;
    case 1: return t->status;
    case 2: return t->ioif_address;
    case 3: return t->local_address;
    case 4: return t->data_length;
    case 5: return t->data_transform;
    case 6: return t->ls_base;
    default: return t->ls_size;
  }
}

bool LsLength(int length) { return length == 1 || length == 2 || length == 4 || length == 8; }

// ---------------------------------------------------------------------------
// ioif_tester: the part

void* Tester_Create(void* owner, part_entry* entry, const char* instance_name, uint32_t reference) {
  MCM* mcm = McmOfMachine(owner, reference);
  if (!mcm) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", static_cast<int>(reference));
    return nullptr;
  }
  auto* t = static_cast<ioif_tester*>(
      Tracked_Calloc(sizeof(ioif_tester), sizeof(ioif_tester), "ioif_tester", __FILE__, __LINE__));
  if (!t) return nullptr;
  property_page* page = part_init(t, entry, instance_name);
  t->mmapi = MMAPIentry_s{7u << 16, Tester_AreaInit, Tester_AreaQuit, IOIF_TESTER_READ, IOIF_TESTER_WRITE,
                          nullptr, nullptr, nullptr};
  t->base_address = IOIF_TESTER_BASE;
  t->ls_size = IOIF_TESTER_LS_SIZE;
  t->mcm = mcm;
  t->map = IOIF_TesterMap;
  t->debug_flag = DebugFlag_Find("IOIF_TESTER");
  t->input = IoifPort{t, &kTesterInput};
  t->own_output = IoifPort{t, &kTesterOutput};
  t->output = &t->own_output;
  t->plugs[0] = plug{"export", "ioif", &t->input};
  t->plugs[1] = plug{"import", "ioif", &t->output};
  char name[96];
  std::snprintf(name, sizeof name, "%s_LS", t->header.name);
  t->ls_region = Tracked_Strdup(name, __FILE__, __LINE__);
  t->local_store = static_cast<uint8_t*>(Tracked_Calloc(t->ls_size, 1, "uint8", __FILE__, __LINE__));
  IOIF_TESTER_DefineRegion(t);
  if (page) add_property(page, "base_address", &t->base_address);
  return t;
}

void Tester_DeleteInstance(void* instance) { IOIF_TESTER_Delete(static_cast<ioif_tester*>(instance)); }

plug* Tester_GetPlug(void* instance, uint32_t number) {
  return number < 2 ? &static_cast<ioif_tester*>(instance)->plugs[number] : nullptr;
}

void Tester_PropertyChanged(void* instance, uint64_t, uint64_t) {
  IOIF_TESTER_BaseChanged(static_cast<ioif_tester*>(instance));
}

void Tester_Register(part_ops* ops) {
  ops->delete_instance = Tester_DeleteInstance;
  ops->get_plug = Tester_GetPlug;
  ops->property_changed = Tester_PropertyChanged;
}

part_ops g_tester_ops;

}  // namespace

part_descriptor ioc_wrapper_part = {{"ioc_wrapper", "part"}, Wrapper_Create, Wrapper_Register, &g_wrapper_ops};
part_descriptor ioif_tester_part = {{"ioif_tester", "part"}, Tester_Create, Tester_Register, &g_tester_ops};

void IOIF_TESTER_DefineRegion(ioif_tester* t) {
  if (!t->mcm) {
    FATAL_ERROR(__FILE__, __LINE__, "2: PPU_AREA_Init mcm must be set before init is called");
    return;
  }
  RemoveRegion(t, t->header.name);
  DefineArea(t, t->header.name, t->base_address, t->base_address + kRegionSize - 1, 0);
}

void IOIF_TESTER_BaseChanged(ioif_tester* t) {
  TESTER_TRACE(t, "changing base address");
  t->base_address &= ~255ull;
  IOIF_TESTER_DefineRegion(t);
}

void IOIF_TESTER_Delete(ioif_tester* t) {
  if (!t) return;
  RemoveRegion(t, t->header.name);
  RemoveRegion(t, t->ls_region);
  Tracked_Free(t->local_store, __FILE__, __LINE__);
  Tracked_Free(t->ls_region, __FILE__, __LINE__);
  t->local_store = nullptr;
  t->ls_region = nullptr;
}

int IOIF_TESTER_READ(MemMapAccess*, void* area, uint64_t offset, uint64_t* value, int length, int) {
  if (value) *value = 0;
  auto* a = static_cast<IoifTesterArea*>(area);
  ioif_tester* t = a ? a->tester : nullptr;
  if (!t) return 0;
  if (a->kind == 1) {
    TESTER_TRACE(t, "Read ls: offset:0x%016llX length:%d", static_cast<ull>(offset), length);
    if (!LsLength(length)) {
      FATAL_ERROR(__FILE__, __LINE__, "IOIF_TESTER_READ: local store access length must be 1,2,4, or 8 bytes");
      return 0;
    }
    const uint64_t at = offset & 0x3FFF;
    if (at + static_cast<uint64_t>(length) > t->ls_size) {
      FATAL_ERROR(__FILE__, __LINE__, "IOIF_TESTER_READ: bad access at offset=0x%016llX", static_cast<ull>(offset));
      return 0;
    }
    if (value) *value = guest::ld(t->local_store + at, static_cast<unsigned>(length));
    return 1;
  }
  TESTER_TRACE(t, "Read: offset:0x%016llX length:%d", static_cast<ull>(offset), length);
  const RegisterMapEntry* reg =
      length == 8 && offset + 8 <= kRegionSize ? RegisterMap_Find(t->map, offset, ZEM_ACCESS_READ) : nullptr;
  if (!reg || reg->offset != offset) {
    FATAL_ERROR(__FILE__, __LINE__, "IOIF_TESTER_READ: bad access at offset=0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  if (value) *value = ReadRegister(t, reg->id);
  return 1;
}

int IOIF_TESTER_WRITE(MemMapAccess*, void* area, uint64_t offset, uint64_t value, int length, int) {
  auto* a = static_cast<IoifTesterArea*>(area);
  ioif_tester* t = a ? a->tester : nullptr;
  if (!t) return 0;
  if (a->kind == 1) {
    TESTER_TRACE(t, "Write ls: offset:0x%016llX length:%d", static_cast<ull>(offset), length);
    if (!LsLength(length)) {
      FATAL_ERROR(__FILE__, __LINE__, "IOIF_TESTER_WRITE: local store access length must be 1,2,4, or 8 bytes");
      return 0;
    }
    const uint64_t at = offset & 0x3FFF;
    if (at + static_cast<uint64_t>(length) > t->ls_size) {
      FATAL_ERROR(__FILE__, __LINE__, "IOIF_TESTER_WRITE: bad access at offset=0x%016llX", static_cast<ull>(offset));
      return 0;
    }
    guest::st(t->local_store + at, static_cast<unsigned>(length), value);
    return 1;
  }
  TESTER_TRACE(t, "Write: ADDR:0x%016llX length:%d", static_cast<ull>(offset), length);
  const RegisterMapEntry* reg =
      length == 8 && offset + 8 <= kRegionSize ? RegisterMap_Find(t->map, offset, ZEM_ACCESS_WRITE) : nullptr;
  if (!reg || reg->offset != offset || !WriteRegister(t, reg->id, value)) {
    FATAL_ERROR(__FILE__, __LINE__, "IOIF_TESTER_WRITE: bad access at offset=0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  return 1;
}

void ZEM_CreateIocWrapper(ZEM_VORN* chip) {
  if (!chip || !chip->ioc || !chip->machine) return;
  char name[64];
  std::snprintf(name, sizeof name, "ioc_wrapper_%d", static_cast<int>(chip->number));
  chip->ioc_wrapper = create_part_instance(chip->machine, "ioc_wrapper", name, chip->number);
}

void ZEM_RegisterParts() {
  Component_SetPart(COMPONENT_PART_IOC_WRAPPER, &ioc_wrapper_part);
  Component_SetPart(COMPONENT_PART_IOIF_TESTER, &ioif_tester_part);
}
