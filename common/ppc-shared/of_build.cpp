// The machine's default device tree, and its list of unclaimed memory.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/of_tree.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

bool Traced() { return DebugFlag_IsOn(DEBUG_OPEN_FIRMWARE) != 0; }

// "ranges" of the PCI host bridge: three ranges of 7 words (PCI address,
// parent address, size).
struct PciRanges {
  uint8_t bytes[84];
  PciRanges() {
    static const uint32_t words[21] = {
        0x1000000, 0, 0,          0, 0xF8000000, 0, 0xC00000,    // I/O space
        0x2000000, 0, 0xC0000000, 0, 0xC0000000, 0, 0x37000000,  // 32-bit memory, one to one
        0x2000000, 0, 0,          0, 0xF7000000, 0, 0x1000000,   // memory from PCI address 0
    };
    for (int i = 0; i < 21; ++i) guest::st32(bytes + 4 * i, words[i]);
  }
};
const PciRanges kPciRanges;

struct Rtas {
  const char* name;
  uint32_t token;
};
const Rtas kRtasTokens[] = {
    {"restart-rtas", 1000},
    {"nvram-fetch", 1001},
    {"nvram-store", 1002},
    {"get-time-of-day", 1003},
    {"set-time-of-day", 1004},
    {"set-time-for-power-on", 1005},
    {"freeze-time-base", 1029},
    {"thaw-time-base", 1030},
    {"start-cpu", 1032},
    {"event-scan", 1006},
    {"check-exception", 1007},
    {"read-pci-config", 1009},
    {"write-pci-config", 1010},
    {"talvane,read-pci-config", 1011},
    {"talvane,write-pci-config", 1012},
    {"set-indicator", 1014},
    {"display-character", 1013},
    {"system-reboot", 1023},
    {"talvane,nmi-register", 1037},
};

// A frequency in Hz, or in MHz above 4 GHz (the property is one word).
uint32_t FrequencyWord(uint64_t hz) { return static_cast<uint32_t>(hz > 4000000000ull ? hz / 1000000 : hz); }

class Builder {
 public:
  Builder(OF_DeviceTree* tree, GenericMachine* machine) : tree_(tree), machine_(machine) {}

  OF_DeviceTreeNode* Node(const std::string& path) { return OF_AddEntry(tree_, path.c_str(), OF_NONE, 0, nullptr); }
  void Str(const std::string& path, const char* value) { OF_AddEntry(tree_, path.c_str(), OF_STR, 0, value); }
  void Int(const std::string& path, uint64_t value) {
    OF_AddEntry(tree_, path.c_str(), OF_INT, static_cast<uint32_t>(value), nullptr);
  }
  void Enum(const std::string& path, int kind, const void* data = nullptr, int32_t length = 0) {
    OF_AddEntryData(tree_, path.c_str(), OF_ENUM, static_cast<uint64_t>(kind), data, length);
  }
  void Empty(const std::string& path) { OF_AddEntry(tree_, path.c_str(), OF_EMPTY, 0, nullptr); }
  void Array(const std::string& path, const std::vector<uint32_t>& words) {
    OF_AddEntryData(tree_, path.c_str(), OF_ARRAY, 0, words.data(), static_cast<int32_t>(words.size()));
  }
  uint32_t NextHandle() const { return static_cast<uint32_t>(tree_->count + 1); }
  // A cache setting of MCM 0, looked up as the MCM's caches read it
  // (MCM/0/KEY, else KEY), a size with its K, M or G.
  uint64_t Cache(const char* key) { return MCM_Config_GetScaled(0, machine_->config, key, 1024); }

  void Cpus() {
    Node("/cpus");
    Str("/cpus/name", "cpus");
    const int thread_major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Thread");
    const int total_threads = thread_major >= 0 ? DeviceMgr__GetDeviceCount(machine_->devices, thread_major) : 0;
    if (machine_->total_threads > 1) Str("/cpus/smp-enabled", "");
    const int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Processor");
    const int processors = major >= 0 ? DeviceMgr__GetDeviceCount(machine_->devices, major) : 0;
    uint32_t first_thread = 0;
    for (int i = 0; i < processors; ++i) {
      auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine_->devices, major, i));
      if (!p) continue;
      const uint32_t n = static_cast<uint32_t>(p->thread_count > 0 ? p->thread_count : 0);
      const uint32_t u = first_thread;
      first_thread += n;
      if (i >= OF_CPU_SLOTS) {
        // The tree holds the CPU nodes of its first 512 processors only.
        WARNING(2, "OF_BuildDeviceTree: no CPU node slot for processor %d (the tree holds %d)", i, OF_CPU_SLOTS);
        continue;
      }
      const std::string cpu = OF_CpuNodePath(total_threads, u);
      tree_->cpu_nodes[i] = NextHandle();
      Node(cpu);
      std::vector<uint32_t> servers, gservers;
      for (uint32_t k = 0; k < n; ++k) {
        servers.push_back(u + k);
        gservers.push_back(u + k);
        gservers.push_back(255);
      }
      Array(cpu + "/talvane,ppc-interrupt-server#s", servers);
      Array(cpu + "/talvane,ppc-interrupt-gserver#s", gservers);
      Int(cpu + "/reg", u);
      Str(cpu + "/status", "okay");
      Str(cpu + "/name", "PowerPC,Zorva-");
      Str(cpu + "/device_type", "cpu");
      if (Traced()) DEBUG_MESSAGE("OPEN_FIRMWARE", nullptr, nullptr, "PVR -> 0x%08X", p->PVR.value);
      Int(cpu + "/cpu-version", p->PVR.value);
      Int(cpu + "/clock-frequency", FrequencyWord(Clock_FrequencyHz(p->clock)));
      Int(cpu + "/timebase-frequency", FrequencyWord(Clock_FrequencyHz(&p->timebase_clock)));
      Int(cpu + "/talvane,slb-size", p->threads && n ? static_cast<uint32_t>(p->threads[0].slb_count) : 0);
      Int(cpu + "/i-cache-size", Cache("cache/L1I/size_in_bytes"));
      Int(cpu + "/i-cache-sets", Cache("cache/L1I/associativity"));
      Int(cpu + "/i-cache-block-size", Cache("cache/L1I/block_size"));
      Int(cpu + "/i-cache-line-size", Cache("cache/L1I/line_size"));
      Int(cpu + "/d-cache-size", Cache("cache/L1D/size_in_bytes"));
      Int(cpu + "/d-cache-sets", Cache("cache/L1D/associativity"));
      Int(cpu + "/d-cache-block-size", Cache("cache/L1D/block_size"));
      Int(cpu + "/d-cache-line-size", Cache("cache/L1D/line_size"));
      Int(cpu + "/l2-cache-size", Cache("cache/L2/size_in_bytes"));
      Empty(cpu + "/64-bit");
      Empty(cpu + "/talvane,vmx");
    }
  }

  void Build(MCM* mcm) {
    char pci_text[OF_PATH_MAX];
    snprintf(pci_text, sizeof pci_text, "/pci@%llx",
             static_cast<ull>(mcm->memory_map ? MemMap_StartByName(mcm->memory_map, "PCI") : 0));
    const std::string pci = pci_text;
    Node("/");
    Str("/model", "Zorva,Simulated-System");
    Str("/name", "device-tree");
    Str("/device_type", "Simulated-Machine");
    Str("/compatible", "PowerPC-System");
    Int("/#address-cells", 2);
    Int("/#size-cells", 2);
    Node(pci);
    Str(pci + "/name", "pci");
    Str(pci + "/device_type", "pci");
    Str(pci + "/model", "TALVANE, Morvane, Rev-id 1.0");
    Int(pci + "/#address-cells", 3);
    Int(pci + "/#size-cells", 2);
    Enum(pci + "/ranges", OF_ENUM_PCI_RANGES, kPciRanges.bytes, sizeof kPciRanges.bytes);
    Enum(pci + "/reg", OF_ENUM_PCI_REG);
    Enum(pci + "/bus-range", OF_ENUM_PCI_BUS_RANGE);
    const std::string ide = pci + "/ide@1";
    Node(ide);
    Str(ide + "/device_type", "ide");
    Str(ide + "/name", "ide");
    Str(ide + "/compatible", "ide");
    Int(ide + "/class-code", 0x10100);
    const std::string isa = pci + "/isa";
    Node(isa);
    Str(isa + "/name", "isa");
    Node(isa + "/serial");
    Str(isa + "/serial/name", "serial");
    Str(isa + "/serial/device_type", "serial");
    Enum(isa + "/serial/reg", OF_ENUM_SERIAL_REG);
    Node(isa + "/rtc");
    Str(isa + "/rtc/name", "rtc");
    Str(isa + "/rtc/device_type", "rtc");
    Str(isa + "/rtc/compatible", "pnpPNP,b00");
    Enum(isa + "/rtc/reg", OF_ENUM_RTC_REG);
    const std::string bridge = pci + "/pci@b,6";
    const uint32_t console = NextHandle();
    Node(bridge);
    Str(bridge + "/device_type", "pci");
    Str(bridge + "/name", "pci");
    Node(bridge + "/display@1");
    Str(bridge + "/display@1/device_type", "display");
    Str(bridge + "/display@1/name", "display");
    Str(bridge + "/display@1/compatible", "display");
    Cpus();
    Node("/chosen");
    Str("/chosen/name", "chosen");
    Int("/chosen/stdin", 0);
    Int("/chosen/stdout", console);
    Int("/chosen/cpu", tree_->cpu_nodes[0]);
    Str("/chosen/bootargs", "rw ppcdbg=phb_init");
    Str("/chosen/bootpath", "/pci@fff7f09000/ide@1/hd0,1:yaboot.chrp");
    Int("/chosen/mmu", 0xdeadbeef);
    Node("/openprom");
    Str("/openprom/name", "openprom");
    Str("/openprom/device_type", "BootROM");
    Str("/openprom/model", "OpenFirmware 3 Emulation by Zorva");
    Str("/openprom/relative-addressing", "");
    Node("/memory@0");
    Str("/memory@0/name", "memory");
    Str("/memory@0/device_type", "memory");
    Enum("/memory@0/reg", OF_ENUM_MEMORY_MAP);
    Enum("/memory@0/available", OF_ENUM_MEMORY_AVAILABLE_MAP);
    of_free_available_regions(tree_);
    for (int i = 0; i < machine_->memory_regions && i < MACHINE_MAX_RAM_REGIONS; ++i)
      of_add_available_region_tree(tree_, machine_->regions[i].start, machine_->regions[i].size);
    Node("/options");
    Str("/options/name", "options");
    Str("/options/talvane,fw-clientipaddr", "127.0.0.1");
    Str("/options/talvane,fw-gatewayipaddr", "255.255.255.255");
    Str("/options/talvane,fw-netmask", "127.0.0.1");
    if (machine_->enable_rtas_support) {
      Node("/rtas");
      Str("/rtas/name", "rtas");
      Int("/rtas/rtas-size", 32768);
      for (const Rtas& r : kRtasTokens) Int(std::string("/rtas/") + r.name, r.token);
      Int("/rtas/rtas-version", 1);
      Int("/rtas/talvane,display-line-length", 80);
    }
    Node("/interrupt-controller");
    Str("/interrupt-controller/name", "interrupt-controller");
    Str("/interrupt-controller/device_type", "zemdc-iic");
    Str("/interrupt-controller/compatible", "zem,zemdc-iic");
    Node("/pellharne");
    Str("/pellharne/name", "pellharne");
    Int("/pellharne/#address-cells", 1);
    Int("/pellharne/version", 532226);
    Node("/zorva");
    Str("/zorva/name", "zorva");
    Int("/zorva/#address-cells", 1);
    Int("/zorva/version", 532226);
    AddressCells(isa);
  }

  // The cell counts under which the CPU nodes' one-word reg (the first
  // thread's number) and the ISA devices' reg (I/O space, port, length)
  // read as they are written. They come after every other entry, so the
  // others keep their handles.
  void AddressCells(const std::string& isa) {
    Int("/cpus/#address-cells", 1);
    Int("/cpus/#size-cells", 0);
    Int(isa + "/#address-cells", 2);
    Int(isa + "/#size-cells", 1);
  }

 private:
  OF_DeviceTree* tree_;
  GenericMachine* machine_;
};

}  // namespace

std::string OF_CpuNodePath(int total_threads, uint32_t first_thread) {
  char path[OF_PATH_MAX];
  if (total_threads <= 16)
    snprintf(path, sizeof path, "/cpus/PowerPC@%x", first_thread);
  else if (total_threads <= 256)
    snprintf(path, sizeof path, "/cpus/PowerPC@%02x", first_thread);
  else
    snprintf(path, sizeof path, "/cpus/PowerPC@%03x", first_thread);
  return path;
}

void OF_BuildDeviceTree(OF_DeviceTree* tree, GenericMachine* machine) {
  if (!tree || !machine) return;
  if (machine->number_of_MCMs < 1 || !machine->mcms || !machine->mcms[0]) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", 0);
    return;
  }
  if (tree->built) {
    WARNING(2, "OF_BuildDeviceTree: Tree already built");
    return;
  }
  tree->first_mcm = machine->mcms[0];
  tree->machine = machine;
  tree->built = 1;
  tree->count = 0;
  tree->root = nullptr;
  tree->head = tree->tail = nullptr;
  Builder(tree, machine).Build(machine->mcms[0]);
  if (Traced()) OF_PrintTree(tree);
}

OF_DeviceTree* OF_BuiltTree(GenericMachine* machine) {
  OF_DeviceTree* tree = OF_TreeOf(machine);
  if (tree && !tree->built) OF_BuildDeviceTree(tree, machine);
  return tree;
}

int of_add_available_region_tree(OF_DeviceTree* tree, uint64_t start, uint64_t size) {
  if (!tree) return -1;
  const uint64_t end = start + size;
  if (Traced())
    DEBUG_MESSAGE("OPEN_FIRMWARE", nullptr, nullptr, "adding region: 0x%016llX, 0x%016llX", static_cast<ull>(start),
                  static_cast<ull>(end));
  for (of_unclaimed_region* r = tree->available; r; r = r->next) {
    const uint64_t r_end = r->start + r->size;
    if (end == r->start) {
      r->start = start;
      r->size += size;
      return 0;
    }
    if (r_end == start) {
      r->size += size;
      return 0;
    }
    // Any common byte is an overlap, also a range that lies inside a record
    // or covers it exactly.
    if (size != 0 && r->size != 0 && start < r_end && r->start < end) {
      if (Traced()) DEBUG_MESSAGE("OPEN_FIRMWARE", nullptr, nullptr, "PROBLEM");
      return -1;
    }
  }
  auto* r = static_cast<of_unclaimed_region*>(Tracked_Malloc(sizeof(of_unclaimed_region), sizeof(of_unclaimed_region),
                                                             "struct of_unclaimed_region", __FILE__, __LINE__));
  if (!r) INTERNAL_ERROR(__FILE__, __LINE__, "of_add_available_region: unable to allocate memory");
  r->start = start;
  r->size = size;
  r->next = tree->available;
  tree->available = r;
  return 0;
}

int of_add_available_region(MCM* mcm, uint64_t start, uint64_t size) {
  return mcm ? of_add_available_region_tree(OF_TreeOf(mcm->machine), start, size) : -1;
}

void of_free_available_regions(OF_DeviceTree* tree) {
  if (!tree) return;
  for (of_unclaimed_region* r = tree->available; r;) {
    of_unclaimed_region* next = r->next;
    Tracked_Free(r, __FILE__, __LINE__);
    r = next;
  }
  tree->available = nullptr;
}
