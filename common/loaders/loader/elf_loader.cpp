// The ELF program loader.
#include "common/loaders/loader/elf_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/caches/cache_access.h"
#include "common/loaders/image/elf_image.h"
#include "common/loaders/loader/loader_file.h"
#include "common/loaders/loader/loader_hooks.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/ppc-shared/event_record.h"
#include "common/ppc-shared/process_tree.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kNone = ~0ull;
constexpr uint32_t kSectionRela = 4;     // SHT_RELA
constexpr uint32_t kSectionDynamic = 6;  // SHT_DYNAMIC
constexpr uint32_t kSectionDynSym = 11;  // SHT_DYNSYM
constexpr uint64_t kStartMSR = 0x1000000000000000ull;         // HV
constexpr uint64_t kStartMSRWithToc = 0x9000000000001000ull;  // SF, HV, ME
constexpr uint64_t kStackFrame = 112;                         // below the end of memory: GPR1
constexpr uint64_t kHID1Start = 0x0030000000000000ull;
constexpr uint64_t kHID4Start = 0x0000300000000000ull;
constexpr int kEnableReasonExternal = 4;
constexpr uint64_t kEnableStartAddress = 0x100;

#define LOADER_ON(flag) DebugFlag_IsOn(DEBUG_##flag)
#define LOADER_TRACE(flag, thread, ...)                                        \
  do {                                                                         \
    if (LOADER_ON(flag)) DEBUG_MESSAGE(#flag, nullptr, (thread), __VA_ARGS__); \
  } while (0)

// A tracked byte buffer, freed on every return.
struct CharBuffer {
  char* bytes = nullptr;
  CharBuffer() = default;
  CharBuffer(const CharBuffer&) = delete;
  CharBuffer& operator=(const CharBuffer&) = delete;
  ~CharBuffer() { Tracked_Free(bytes, __FILE__, __LINE__); }
};

GenericMachine* MachineOf(MemoryClient* client) { return client && client->mcm ? client->mcm->machine : nullptr; }

// The region [address, address + length) ends below the memory size; the
// check is written so that a huge address or length cannot wrap past it.
bool RegionFits(uint64_t address, uint64_t length, uint64_t memory_size) {
  return length == 0 || (length <= memory_size && address <= memory_size - length);
}

// Writes `length` bytes to physical memory as one loaded region of the file.
int CopyBytes(MemoryClient* client, const char* bytes, const char* file_name, uint64_t file_offset, uint64_t address,
              uint64_t length) {
  GenericMachine* machine = MachineOf(client);
  const uint64_t memory_size = machine ? machine->memory_size : 0;
  if (!RegionFits(address, length, memory_size)) {
    WARNING(2, "Load Failure: Section End 0x%016llX > Memory Size %lld", static_cast<ull>(address + length - 1),
            static_cast<long long>(memory_size));
    return 0;
  }
  LOADER_TRACE(ELF_LOADER, nullptr, "Copy %lld bytes from file offset %lld to memory 0x%016llX",
               static_cast<long long>(length), static_cast<long long>(file_offset), static_cast<ull>(address));
  if (machine) {
    PT_LoadedFile(machine->process_tree, 0, file_name, address, length, 0, 0, file_offset);
    Cache_dcbf_range(machine, address, length);
  }
  {
    EmitRecord e = EmitRecord::ForThread(EMIT_TAG_KERNEL_MMAP_CALL, Loader_FirstThread(machine));
    e.PutText(24, file_name, 80);
    e.Put64(104, address);
    e.Put32(112, static_cast<uint32_t>(length));
    e.Put32(116, 0);
    e.Put32(120, 0);
    e.Put32(124, static_cast<uint32_t>(file_offset));
  }
  PA_copy_buffer_directly_to(client, address, bytes, static_cast<int64_t>(length), 0);
  return 1;
}

// The fatal errors of a file that does not hold what its headers claim.
void ReportDamagedSection(const char* file_name, unsigned index, const ElfSection& s, uint64_t size) {
  FATAL_ERROR(__FILE__, __LINE__,
              "2: ElfLoadImage: %s is damaged: section %d (offset %lld, size %lld) lies beyond the end of the file "
              "(%lld bytes)",
              file_name, static_cast<int>(index), static_cast<long long>(s.offset), static_cast<long long>(s.size),
              static_cast<long long>(size));
}
void ReportDamagedTable(const char* file_name, const char* table, uint64_t offset, unsigned count, unsigned entry_size,
                        uint64_t size) {
  FATAL_ERROR(__FILE__, __LINE__,
              "2: ElfLoadImage: %s is damaged: its %s header table (offset %lld, %d entries of %d bytes) does not fit "
              "in the file (%lld bytes)",
              file_name, table, static_cast<long long>(offset), static_cast<int>(count), static_cast<int>(entry_size),
              static_cast<long long>(size));
}

// A kernel moved to another address relocates itself at start: it also needs
// its dynamic section, relocations and dynamic symbols in memory, as a
// loader of its program segments gives them.
bool Loadable(const ElfSection& s, bool relocate) {
  if (!(s.flags & ELF_SHF_ALLOC) || s.size == 0) return false;
  if (s.type == ELF_SHT_PROGBITS) return true;
  return relocate && (s.type == kSectionRela || s.type == kSectionDynamic || s.type == kSectionDynSym);
}

void Set_GPR_Direct(ThreadState* t, int n, uint64_t value) {
  t->GPR[n].value = value;
  t->GPR[n].valid = 1;
}

void Set_HID(ThreadState* t, Reg64& hid, const char* name, uint64_t value) {
  LOADER_TRACE(GPR, t, "%s <- 0x%016llX", name, static_cast<ull>(value));
  hid.value = value & Reg64_Mask(&hid);
  hid.valid = 1;
}

}  // namespace

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Steps the image loaders share.

ThreadState* Loader_FirstThread(GenericMachine* machine) {
  if (!machine || !machine->devices) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
  return major < 0 ? nullptr : static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, major, 0));
}

void Loader_ProcessorToRunState(ProcessorState* p, const char* reason) {
  if (p->run_state == RUN_STATE_RUNNING) return;
  if (p->run_state == RUN_STATE_CHECKSTOP) {
    LOADER_TRACE(CPUSTATE, nullptr, "CPU %s is in check stop state and can not transition to run state", p->name);
    return;
  }
  Machine_ProcessorGoingActive(p->machine);
  LOADER_TRACE(CPUSTATE, nullptr, "CPU %s: put in run state by %s", p->name, reason);
  if (p->run_state == RUN_STATE_INIT)
    for (int i = 0; i < p->thread_count; i++) Processor_Hooks.cycle_core.thread_changing_state(&p->threads[i]);
  p->run_state = RUN_STATE_RUNNING;
  Processor_Wakeup(p);
}

void Loader_FirstThreadToRunState(ProcessorState* p, const char* reason) {
  if (!p->threads || p->thread_count < 1) return;
  ThreadState* t = &p->threads[0];
  if (t->run_state != RUN_STATE_RUNNING) {
    Sync_PURR(t);
    t->run_state = RUN_STATE_RUNNING;
    LOADER_TRACE(CPUSTATE, t, "Thread %s: put in run state (%s)", t->name, reason);
    const std::string mcm = std::to_string(t->mcm ? t->mcm->number : 0);
    const std::string cpu = std::to_string(p->cpu_number);
    const std::string index = std::to_string(t->index);
    Raise_Assoc_Trigger_Words("THREAD_RUN", {"sim", t->machine && t->machine->name ? t->machine->name : "", "mcm", mcm,
                                             "cpu", cpu, "thread", index});
  }
  t->enabled = 1;
  if (t->run_counter) counter_set(t->run_counter, 0);
  if (p->run_state == RUN_STATE_STALLED) Loader_ProcessorToRunState(p, "first thread restart");
  if (p->run_state != RUN_STATE_INIT) Processor_Hooks.cycle_core.thread_changing_state(t);
  smt_ThreadEnableExternal(t, kEnableReasonExternal, kEnableStartAddress);
}

bool Loader_RangeMapped(MemoryClient* client, uint64_t address, uint64_t length) {
  if (length == 0) return true;
  MemoryMap* map = client && client->mcm ? client->mcm->memory_map : nullptr;
  if (!map) return false;
  const uint64_t last = address + length - 1;
  if (last < address) return false;
  // Region by region from the first byte: every byte must lie in RAM, so a
  // range that crosses a hole or a device (or the overflow agent, which
  // answers the holes) is refused before anything is written.
  for (uint64_t a = address;;) {
    MapListElement* e = MemMap_SearchByAddr(map, a);
    const bool ram = e && !(map->list && e == map->list->overflow) && e->mmapi && e->mmapi->write == Write_Memory;
    if (!ram || e->end < a) return false;
    if (e->end >= last) return true;
    a = e->end + 1;
  }
}

void Loader_SetStartPC(ThreadState* thread, uint64_t start) {
  uint64_t pc = start;
  if (!(thread->MSR.value & MSR_SF)) pc &= 0xFFFFFFFFull;
  pc &= ~3ull;
  thread->PC.value = pc & Reg64_Mask(&thread->PC);
  thread->PC.valid = 1;
  thread->next_pc = thread->PC.value;
  thread->last_written_pc = thread->PC.value;
  if (LOADER_ON(GPR)) {
    LOADER_TRACE(GPR, thread, "MSR -> %s", MSR_To_String(nullptr, thread->MSR.value));
    LOADER_TRACE(GPR, thread, "          0x%016llX -> %s", static_cast<ull>(pc), "PC");
  }
}

int ElfLoad_CopyRegion(MemoryClient* client, const char* image, const char* file_name, uint64_t file_offset,
                       uint64_t address, uint64_t length) {
  return CopyBytes(client, image + file_offset, file_name, file_offset, address, length);
}

int ElfLoadImage(MemoryClient* client, const char* file_name, uint64_t* start, uint64_t* toc, int relocate,
                 uint64_t address) {
  GenericMachine* machine = MachineOf(client);
  if (!machine || !file_name) return 0;
  MESSAGE("LOAD : Opening ELF image file: %s\n", file_name);

  struct stat st;
  if (stat(file_name, &st) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to stat image file : %s", file_name);
    return 0;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  CharBuffer buffer;
  buffer.bytes = static_cast<char*>(Tracked_Malloc(size ? size : 1, 1, "char", __FILE__, __LINE__));
  if (!buffer.bytes) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to malloc %d bytes to load file : %s", static_cast<int>(size), file_name);
    return 0;
  }
  FileDescriptor file;
  file.fd = open(file_name, O_RDONLY);
  if (file.fd < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Unable to open image file : %s", file_name);
    return 0;
  }
  for (uint64_t got = 0; got < size;) {
    const ssize_t n = read(file.fd, buffer.bytes + got, size - got);
    if (n <= 0) {
      FATAL_ERROR(__FILE__, __LINE__, "Unable to read entire file: %s", file_name);
      return 0;
    }
    got += static_cast<uint64_t>(n);
  }

  ElfImage image(buffer.bytes, size);
  switch (image.ReadHeader()) {
    case ELF_HEADER_OK:
      break;
    case ELF_HEADER_NOT_ELF:
      FATAL_ERROR(__FILE__, __LINE__, "2: ElfLoadImage: %s is not an elf file", file_name);
      return 0;
    case ELF_HEADER_BAD_MACHINE:
      FATAL_ERROR(__FILE__, __LINE__,
                  "2: ElfLoadImage: %s is not 32 or 64 bit PowerPC Elf, Unknown mcm type %d (0x%08X)", file_name,
                  image.machine(), image.machine());
      return 0;
    case ELF_HEADER_TRUNCATED:
      FATAL_ERROR(__FILE__, __LINE__, "2: ElfLoadImage: %s is truncated: it ends inside its ELF header (%lld bytes)",
                  file_name, static_cast<long long>(size));
      return 0;
  }
  const ElfHeader& h = image.header();
  const bool is64 = h.is64 != 0;
  const uint64_t width_mask = is64 ? ~0ull : 0xFFFFFFFFull;
  ElfListing_Header(DEBUG_ELF_LOADER, "ELF_LOADER", image);
  if (!image.SectionTableValid()) {
    ReportDamagedTable(file_name, "section", h.e_shoff, h.e_shnum, h.e_shentsize, size);
    return 0;
  }

  machine->text_start = kNone;
  uint64_t entry = h.e_entry;
  uint64_t offset = 0;
  uint64_t image_end = 0;

  if (relocate && h.e_shnum) {
    uint64_t low = kNone, high = 0;
    bool any = false;
    for (unsigned i = 0; i < h.e_shnum; i++) {
      const ElfSection s = image.Section(i);
      if (!Loadable(s, relocate)) continue;
      any = true;
      if (s.addr < low) low = s.addr;
      if (s.addr + s.size > high) high = s.addr + s.size;
    }
    if (any) {
      offset = address - low;
      LOADER_TRACE(ELF_LOADER, nullptr, "offset lowest address 0x%016llX to 0x%016llX by adding 0x%016llX",
                   static_cast<ull>(low), static_cast<ull>(address), static_cast<ull>(offset));
      Loader_Hooks.debugger.kdebug_set_window(machine, low, address, high - low);
      entry = (h.e_entry + offset) & width_mask;
    }
  }

  const bool segment_road = !is64 && h.e_shnum == 0 && h.e_phnum != 0;
  if (!segment_road) {
    for (unsigned i = 0; i < h.e_shnum; i++) {
      const ElfSection s = image.Section(i);
      ElfListing_Section(DEBUG_ELF_LOADER, "ELF_LOADER", "", image, i, s);
      if (Loadable(s, relocate)) {
        if (!image.SectionInFile(s)) {
          ReportDamagedSection(file_name, i, s, size);
          return 0;
        }
        const uint64_t dest = s.addr + offset;
        if (!ElfLoad_CopyRegion(client, buffer.bytes, file_name, s.offset, dest, s.size)) return 0;
        if (dest < machine->text_start) {
          MESSAGE("Elf text start address saved is 0x%016llX\n", static_cast<ull>(dest));
          machine->text_start = dest;
        }
        if (!relocate && entry >= dest && entry - dest < s.size) {
          const uint64_t at = entry - dest;
          LOADER_TRACE(ELF_LOADER, nullptr, "look for starting address at offset 0x%016llX in file",
                       static_cast<ull>(at));
          // The entry's function descriptor: code address and TOC, when both
          // words lie inside the file.
          if (is64 && image.InFile(s.offset + at, 16)) {
            *start = guest::ld64(buffer.bytes + s.offset + at);
            *toc = guest::ld64(buffer.bytes + s.offset + at + 8);
          }
          LOADER_TRACE(ELF_LOADER, nullptr, "starting address = 0x%016llX", static_cast<ull>(*start));
        }
      }
      const uint64_t end = (s.addr + s.size) & width_mask;
      if (end > image_end) image_end = end;
    }
  } else {
    if (!image.ProgramTableValid()) {
      ReportDamagedTable(file_name, "program", h.e_phoff, h.e_phnum, h.e_phentsize, size);
      return 0;
    }
    for (unsigned i = 0; i < h.e_phnum; i++) {
      const ElfSegment s = image.Segment(i);
      ElfListing_Segment(DEBUG_ELF_LOADER, "ELF_LOADER", i, s);
      if (s.type == ELF_PT_LOAD) {
        // The segment's file bytes, then zeros up to its memory size; bytes
        // that the file does not hold read as zeros too.
        const uint64_t from_file = s.filesz < s.memsz ? s.filesz : s.memsz;
        int copied = 0;
        if (from_file == s.memsz && image.InFile(s.offset, s.memsz)) {
          copied = ElfLoad_CopyRegion(client, buffer.bytes, file_name, s.offset, s.vaddr, s.memsz);
        } else if (!RegionFits(s.vaddr, s.memsz, machine->memory_size)) {
          // Refused before a buffer of the segment's size is made for it.
          copied = CopyBytes(client, nullptr, file_name, s.offset, s.vaddr, s.memsz);
        } else {
          CharBuffer staging;
          staging.bytes = static_cast<char*>(Tracked_Calloc(s.memsz ? s.memsz : 1, 1, "char", __FILE__, __LINE__));
          if (!staging.bytes) {
            FATAL_ERROR(__FILE__, __LINE__, "Unable to malloc %d bytes to realloc elf file %s\n",
                        static_cast<int>(size), file_name);
            return 0;
          }
          const uint64_t available = s.offset < size ? size - s.offset : 0;
          std::memcpy(staging.bytes, buffer.bytes + (s.offset < size ? s.offset : 0),
                      from_file < available ? from_file : available);
          copied = CopyBytes(client, staging.bytes, file_name, s.offset, s.vaddr, s.memsz);
        }
        if (!copied) return 0;
        if (s.vaddr < machine->text_start) {
          LOADER_TRACE(ELF_LOADER, nullptr, "Elf text start address saved is 0x%016llX", static_cast<ull>(s.vaddr));
          machine->text_start = s.vaddr;
        }
      }
      const uint64_t end = (s.vaddr + s.memsz) & 0xFFFFFFFFull;
      if (end > image_end) image_end = end;
    }
  }

  if (!is64) {
    *start = entry;
  } else if (relocate) {
    *start = address;
  }
  if (*start > machine->memory_size) {
    WARNING(2,
            is64 ? "Elf64 Entry point is greater than memory size." : "Elf32 Entry point is greater than memory size.");
    WARNING(2, is64 ? "2: \tEntry=0x%016llX Memory-Size=%lld" : "1: \tEntry=0x%016llX Memory-Size=%lld",
            static_cast<ull>(*start), static_cast<long long>(machine->memory_size));
    return 0;
  }

  // The break sits at least one page above the image's end, on a page
  // boundary, kept to the image's address width.
  machine->program_break = ((image_end + 0x1000) & ~0xFFFull) & width_mask;

  char address_text[32], size_text[32];
  std::snprintf(address_text, sizeof address_text, "0x%016llX", static_cast<ull>(address));
  std::snprintf(size_text, sizeof size_text, "%ld", static_cast<long>(size));
  Raise_Assoc_Trigger_Words("OBJECT_LOAD", {"filename", file_name, "address", address_text, "size", size_text});
  return 1;
}

void Machine_InitHIDs(GenericMachine* machine) {
  if (!machine || !machine->devices) return;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
  if (major < 0) return;
  const int count = DeviceMgr__GetDeviceCount(machine->devices, major);
  for (int i = 0; i < count; i++) {
    auto* t = static_cast<ThreadState*>(
        DeviceMgr__GetDevice(machine->devices, major, DeviceMgr__GetDeviceIndex(machine->devices, major, i)));
    if (!t || !t->processor) continue;
    ProcessorState* p = t->processor;
    Set_HID(t, p->HID0, "HID0", 0);
    Set_HID(t, p->HID1, "HID1", kHID1Start);
    Set_HID(t, p->HID4, "HID4", kHID4Start);
    Set_HID(t, p->HID5, "HID5", 0);
    Set_HID(t, p->HID6, "HID6", 0);
    Set_HID(t, p->HID7, "HID7", 0);
  }
}

int Load_Elf(ThreadState* thread, const char* file_name, int relocate, int reset, uint64_t address) {
  if (!thread || !thread->machine || !thread->processor) return 0;
  GenericMachine* machine = thread->machine;
  ProcessorState* processor = thread->processor;

  if (reset == 1) Reset_All_Processors(machine);

  ProcessTree* tree = machine->process_tree;
  PT_NewProcess(tree, 0, 0, 0);
  PT_ExecProcess(tree, 0, file_name);
  {
    EmitRecord e = EmitRecord::ForMcm(EMIT_TAG_PID_CREATED, thread->mcm);
    e.Put32(104, 0);
    e.Put32(108, 0);
    e.Put32(116, 0);
  }
  if (tree && tree->machine) ProcessTree_SetCurrent(tree, 0, 0);
  {
    EmitRecord e = EmitRecord::ForThread(EMIT_TAG_PID_RESUMED, Loader_FirstThread(machine));
    e.Put32(108, 0);
    e.Put32(112, 0);
  }

  uint64_t start = kNone, toc = kNone;
  if (!ElfLoadImage(thread->memory_client, file_name, &start, &toc, relocate, address)) return 0;

  Loader_ProcessorToRunState(processor, "Elf Loader");
  Loader_FirstThreadToRunState(processor, "Elf Loader");

  if (start == kNone) {
    FATAL_ERROR(__FILE__, __LINE__, "Load_Elf: Could not find start address for file:%s", file_name);
    return 0;
  }

  Loader_SetStartPC(thread, start);

  uint64_t msr = kStartMSR;
  if (toc != kNone) {
    Set_GPR_Direct(thread, 2, toc);
    msr = kStartMSRWithToc;
  }
  Write_MSR(thread, nullptr, msr & Thread_MSR_Mask(thread), MSR_HERE);

  const uint64_t stack = machine->memory_size - kStackFrame;
  Set_GPR_Direct(thread, 1, stack);
  // The argument block of setargs is built below the loaded program's stack.
  machine->elf_stack_top = static_cast<int64_t>(stack);

  MESSAGE("LOAD : ELF startup: PC=0x%016llX, msr=0x%016llX\n", static_cast<ull>(thread->next_pc),
          static_cast<ull>(thread->MSR.value));
  MESSAGE("LOAD :              gpr[1]=0x%016llX, gpr[2]=0x%016llX\n", static_cast<ull>(thread->GPR[1].value),
          static_cast<ull>(thread->GPR[2].value));

  Machine_InitHIDs(machine);

  const uint64_t rom = thread->mcm && thread->mcm->memory_map ? MemMap_StartByName(thread->mcm->memory_map, "ROM") : 0;
  Set_GPR_Direct(thread, 5, rom);
  Set_GPR_Direct(thread, 22, rom);

  if (Sim_StandaloneApp) {
    Apply_HID6(processor);
    Thread_Reset_MSR(thread);
  }
  return 1;
}
