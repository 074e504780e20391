// The per-process dump: the process's profiled instructions charged to the
// functions of the object files mapped into it, as a listing for people
// (".debug") and a table of function records for numeric tools (".m").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/common/objfile/object_file.h"
#include "common/common/objfile/object_file_helpers.h"
#include "common/loaders/image/elf_image.h"
#include "common/ppc-shared/process_internal.h"
#include "common/ppc-shared/process_tree.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

using namespace process_detail;

namespace {

// The `support` word guests use for the call-through; never charged.
constexpr uint32_t kCallThroughWord = 0x000EAEB0;
// The name "file:symbol" is cut at its end, so a long file name leaves fewer characters for the
// symbol.
constexpr size_t kNodeNameMax = 49;

// These are indexes into the ISTAT_COUNT counters of a profile entry and into Node::sums, so each
// number has to match the position the profiler counts at. The numbers left out are still summed
// and listed in ".debug", but have no field in ".m".
enum Counter : int {
  C_L1I = 0,
  C_L1D = 1,
  C_L1D_XLATE = 2,
  C_L2_INST = 4,
  C_L2_DATA = 5,
  C_ITLB = 11,
  C_DTLB = 12,
  C_ICOUNT = 13,
};

// A function of a mapped file, as the dump charges instructions to it.
struct Node {
  // end is kept equal to start + size, and FindNode accepts it as part of the node.
  uint64_t start = 0, end = 0, size = 0;
  // Set once an instruction is charged here; nodes without it get no record in ".m".
  bool used = false;
  std::string name;
  uint64_t sums[ISTAT_COUNT] = {};
  // Executions, not instructions: one data-referencing instruction that ran 1000 times adds 1000.
  uint64_t memory_refs = 0;
};

// The functions of every mapped file, keyed by start address: a start met
// again keeps one node with the shorter name and the larger size.
using SymbolTree = std::map<uint64_t, Node>;

// Returns true only for a new start, which is what the callers count as added. For example,
// "a:func_alias" at 0x1000 with size 0x20, followed by "a:func" at 0x1000 with size 0x40, leaves
// one node named "a:func" that ends at 0x1040.
bool AddNode(SymbolTree& tree, uint64_t start, uint64_t size, const std::string& file, const char* symbol) {
  std::string name = file + ":" + symbol;
  if (name.size() > kNodeNameMax) name.resize(kNodeNameMax);
  auto it = tree.find(start);
  if (it != tree.end()) {
    Node& n = it->second;
    // The lengths are compared after the cut, and on a tie the name met first stays.
    if (name.size() < n.name.size()) n.name = name;
    if (size > n.size) n.size = size;
    // The size may just have grown, so end has to be derived again or FindNode would still stop at
    // the old one.
    n.end = n.start + n.size;
    return false;
  }
  Node n;
  n.start = start;
  n.size = size;
  n.end = start + size;
  n.name = name;
  tree.emplace(start, std::move(n));
  return true;
}

const char* BindingName(unsigned binding) {
  static const char* const names[] = {"LOCAL", "GLOBAL", "WEAK"};
  return binding < 3 ? names[binding] : "OTHER";
}
const char* TypeName(unsigned type) {
  static const char* const names[] = {"NOTYPE", "OBJECT", "FUNC", "SECTION", "FILE"};
  return type < 5 ? names[type] : "OTHER";
}

// The lowest guest address of the object file's allocated sections.
uint64_t BaseAddress(const ELF_Info* object) {
  // Starting from the largest value lets the first section replace it; an object without sections
  // gives 0 instead of that start value.
  uint64_t base = ~0ull;
  for (int i = 0; i < object->section_count; i++) base = std::min(base, object->sections[i].first);
  return object->section_count ? base : 0;
}

int Copy64SymbolTableEntries(ELF_Info* object, const LoadedFile* file, FILE* debug, SymbolTree& tree) {
  std::fprintf(debug, "Copy64SymbolTableEntries: Copying to tree %s, 64 bit elf \n", object->path);
  // The division drops an incomplete entry at the end of the table, and an object without a symbol
  // table gives a count of 0, so the loop does not run.
  const uint64_t count = object->symbol_table ? object->symbol_table_size / ELF64_SYM_SIZE : 0;
  const uint64_t base = BaseAddress(object);
  int added = 0;
  for (uint64_t i = 0; i < count; i++) {
    const char* s = object->symbol_table + i * ELF64_SYM_SIZE;
    const char* name = SymTab_String(object, guest::ld32(s + ELF64_SYM_NAME));
    const uint8_t info = guest::ld8(s + ELF64_SYM_INFO);
    const uint64_t value = guest::ld64(s + ELF64_SYM_VALUE);
    const uint64_t size = guest::ld64(s + ELF64_SYM_SIZE_FIELD);
    std::fprintf(debug, "Symbol #%d %s  64-bit \n", static_cast<int>(i), name);
    std::fprintf(debug, "st_value = 0x%016llX \n", static_cast<ull>(value));
    std::fprintf(debug, "st_size  = %llu [0x%llX]\n", static_cast<ull>(size), static_cast<ull>(size));
    // st_info packs two values: 0x12 has binding 1 in its high four bits and type 2 in its low
    // four, and prints "GLOBAL FUNC".
    std::fprintf(debug, "st_info  = %s %s\n", BindingName(info >> 4), TypeName(info & 15));
    const unsigned type = info & 15;
    // Skipped only after the listing lines above, so ".debug" shows symbols that never become
    // nodes.
    if (value == 0) continue;
    // Moves the symbol from its link address to where the file is mapped. With base 0x10000, a
    // mapping at 0x40000000 and a value of 0x10500, start is 0x40000500. The arithmetic is
    // unsigned, so a value below the base wraps instead of failing.
    const uint64_t start = value + file->address - base;
    // Symbols without a type count only when they land in the first page, the same bound under
    // which FindNode lets a node of size 0 cover the gap after it.
    if (type == ELF_SYMBOL_TYPE_FUNC || (type == 0 && start < 4096))
      added += AddNode(tree, start, size, file->name ? file->name : "", name) ? 1 : 0;
  }
  PROCESS_LOG("Copy64SymbolTableEntries: processed %d symbols into Tree from %s ", added, object->path);
  return added;
}

// Differs from the 64-bit copy in two ways: only function symbols are taken, and the lowest
// section address is not subtracted. The header is parsed again just for the listing; if that
// fails, the symbols are copied all the same.
int Copy32SymbolTableEntries(ELF_Info* object, const LoadedFile* file, FILE* debug, SymbolTree& tree) {
  std::fprintf(debug, "Copy32SymbolTableEntries: copying to tree %s is a 32 bit elf \n", object->path);
  ElfImage image(object->image, object->image_size);
  if (image.ReadHeader() == ELF_HEADER_OK) {
    static const char* const types[] = {"ET_NONE", "ET_REL", "ET_EXEC", "ET_DYN", "ET_CORE"};
    const ElfHeader& h = image.header();
    std::fprintf(debug, "ELF header: \n");
    std::fprintf(debug, "e_type    = %d (%s)\n", h.e_type, h.e_type < 5 ? types[h.e_type] : "OTHER");
    std::fprintf(debug, "e_machine = %d (%s)\n", h.e_machine, h.is64 ? "EM_PPC64" : "EM_PPC");
    std::fprintf(debug, "e_version = %d (%s)\n", static_cast<int>(h.e_version),
                 h.e_version == 1 ? "EV_CURRENT" : "OTHER");
    std::fprintf(debug, "e_entry   = 0x%08llX\n", static_cast<ull>(h.e_entry));
    std::fprintf(debug, "e_flags   = 0x%X\n", h.e_flags);
  }
  const uint64_t count = object->symbol_table ? object->symbol_table_size / ELF32_SYM_SIZE : 0;
  // Type 3 is ET_DYN: its symbol values are offsets to which the mapping address is added. In the
  // other types the value is taken as the final address.
  const bool shared = object->elf_type == 3;
  int added = 0;
  for (uint64_t i = 0; i < count; i++) {
    const char* s = object->symbol_table + i * ELF32_SYM_SIZE;
    const uint64_t value = guest::ld32(s + ELF32_SYM_VALUE);
    const uint64_t size = guest::ld32(s + ELF32_SYM_SIZE_FIELD);
    const uint8_t info = guest::ld8(s + ELF32_SYM_INFO);
    if ((info & 15) != ELF_SYMBOL_TYPE_FUNC || value == 0) continue;
    const uint64_t start = value + (shared ? file->address : 0);
    added +=
        AddNode(tree, start, size, file->name ? file->name : "", SymTab_String(object, guest::ld32(s + ELF32_SYM_NAME)))
            ? 1
            : 0;
  }
  PROCESS_LOG("Copy32SymbolTableEntries: processed %d symbols into Tree from %s ", added, object->path);
  return added;
}

// The node holding the address (start to end inclusive); a node of size 0
// also covers the gap up to the next node for addresses in the first page or
// in the top quarter of the address space. Bisection over nodes sorted by start.
Node* FindNode(std::vector<Node>& nodes, uint64_t address) {
  // Needs the nodes in ascending order of start. Only the nearest start at or below the address is
  // tried. With nodes at 0x100 (size 0x20) and 0x200, address 0x120 ends the search with lo = 1
  // and matches the first node, while 0x121 matches none.
  size_t lo = 0, hi = nodes.size();
  while (lo < hi) {  // first node whose start is above the address
    const size_t mid = lo + (hi - lo) / 2;
    if (nodes[mid].start <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The address lies below every node, or there are no nodes; nodes[lo - 1] would be out of range.
  if (lo == 0) return nullptr;
  Node& n = nodes[lo - 1];
  if (address <= n.end) return &n;
  // A node of size 0 has end equal to start, so without this case only its very first address
  // would match.
  if (n.size == 0 && (address < 4096 || address > 0xBFFFFFFFFFFFFFFFull)) {
    if (lo == nodes.size() || address < nodes[lo].start) return &n;
  }
  return nullptr;
}

// This run's directory of dump files: made owner-only (0700) on the first
// dump, with a name no other run has, and made again when it is gone. Only
// this program writes in it, so a dump never meets a file it did not make.
std::string dump_directory;

// The returned pointer belongs to dump_directory and is good only until that string changes. lstat
// is used so that a link put in place of the directory is not accepted as one.
const char* DumpDirectory() {
  struct stat st;
  if (!dump_directory.empty() && lstat(dump_directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == geteuid())
    return dump_directory.c_str();
  char name[64];
  // mkdtemp replaces the six X characters in place, so the template must be a writable array and
  // must end with them.
  std::snprintf(name, sizeof name, "/tmp/pellharne-%d-XXXXXX", static_cast<int>(getpid()));
  if (!mkdtemp(name)) {
    WARNING(2, "DumpSingleProcessInfo: unable to make a directory for the dump files (%s): %s", name,
            std::strerror(errno));
    // With the name cleared, the next dump goes straight to making a new directory.
    dump_directory.clear();
    return nullptr;
  }
  dump_directory = name;
  return dump_directory.c_str();
}

// Opens a dump file of this run's directory for writing, owner-only; an
// earlier dump of the same process in this run is replaced, and a link is
// never followed.
FILE* OpenDumpFile(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  // After a successful fdopen the stream owns the descriptor and fclose closes it; only on failure
  // is it still ours to close.
  if (!f) close(fd);
  return f;
}

// Writes one record on one line as pairs of field name and value. The counters are passed in the
// order of the names in the format, so a field has to be added in both places.
void PrintStruct(FILE* m, int number, const char* name, uint64_t start, uint64_t end, const uint64_t* sums,
                 uint64_t memory_refs) {
  std::fprintf(m, "func(%d) = struct ('func_name', '%s', 'start_addr', %llu, 'end_addr', %llu, ", number, name,
               static_cast<ull>(start), static_cast<ull>(end));
  std::fprintf(m,
               "'L1I_CACHE_MISS', %lld, 'L1D_CACHE_MISS', %lld, 'L1D_TRANSLATION_CACHE_MISS', %lld, "
               "'L2_INST_CACHE_MISS', %lld, 'L2_DATA_CACHE_MISS', %lld, 'ITLB_MISS', %lld, 'DTLB_MISS', %lld, "
               "'MEMORY_REFS', %lld, 'ICOUNT', %lld); \n",
               static_cast<long long>(sums[C_L1I]), static_cast<long long>(sums[C_L1D]),
               static_cast<long long>(sums[C_L1D_XLATE]), static_cast<long long>(sums[C_L2_INST]),
               static_cast<long long>(sums[C_L2_DATA]), static_cast<long long>(sums[C_ITLB]),
               static_cast<long long>(sums[C_DTLB]), static_cast<long long>(memory_refs),
               static_cast<long long>(sums[C_ICOUNT]));
}

}  // namespace

// Collects the symbols of the mapped files, sorts them into nodes, charges each profile entry to a
// node or to the unmapped totals, then writes the records. The process keeps its files and counts;
// the one thing changed in it is the mark on the entries.
void DumpSingleProcessInfo(Process* process) {
  if (!process) return;
  PROCESS_LOG("DumpSingleProcessInfo: Dumping exec=%s, pid=%d -----------------------",
              process->exec_name ? process->exec_name : "(null)", process->pid);
  const char* directory = DumpDirectory();
  if (!directory) return;
  char m_path[128], debug_path[128];
  std::snprintf(m_path, sizeof m_path, "%s/pid%djob.m", directory, process->pid);
  std::snprintf(debug_path, sizeof debug_path, "%s/pid%djob.debug", directory, process->pid);
  FILE* m = OpenDumpFile(m_path);
  if (!m) {
    WARNING(2, "DumpSingleProcessInfo: unable to open file %s ", m_path);
    return;
  }
  FILE* debug = OpenDumpFile(debug_path);
  if (!debug) {
    WARNING(2, "DumpSingleProcessInfo: unable to open debug file %s ", debug_path);
    // The first stream is already open and has to be closed on this way out; its empty file stays
    // in the directory.
    std::fclose(m);
    return;
  }

  SymbolTree tree;
  for (LoadedFile* f = process->files; f; f = f->next) {
    const char* name = f->name ? f->name : "";
    ELF_Info* object = ObjectFile_FindById(name);
    // A file without an object adds no functions, so its instructions end up under UNKNOWN unless
    // another file's node covers their address.
    if (!object) {
      std::fprintf(debug, "DumpSingleProcessInfo: Object_File(%s) failed, skipping it... \n", name);
      continue;
    }
    std::fprintf(debug, "%s: EA is 0x%016llX, length = 0x%016llX \n", name, static_cast<ull>(f->address),
                 static_cast<ull>(f->length));
    // Here 0 means 32-bit and 1 means 64-bit, unlike the class byte of an ELF header, where they
    // are 1 and 2.
    if (object->elf_class == 0) {
      Copy32SymbolTableEntries(object, f, debug, tree);
    } else if (object->elf_class == 1) {
      Copy64SymbolTableEntries(object, f, debug, tree);
    } else {
      std::fprintf(debug, " %s: ERROR, unknown type of elf file, skipping it... \n", name);
    }
  }

  std::vector<Node> nodes;
  nodes.reserve(tree.size());
  // The map iterates in ascending start order, which is the order FindNode relies on. The nodes
  // are moved out, so the tree must not be read for names afterwards.
  for (auto& [start, node] : tree) nodes.push_back(std::move(node));
  for (size_t i = 0; i < nodes.size(); i++)
    std::fprintf(debug, "[%d] %llu %llu %llu %s \n", static_cast<int>(i), static_cast<ull>(nodes[i].start),
                 static_cast<ull>(nodes[i].end), static_cast<ull>(nodes[i].size), nodes[i].name.c_str());

  uint64_t unmapped[ISTAT_COUNT] = {};
  uint64_t unmapped_refs = 0;
  int profiled = 0;
  if (process->profile) {
    for (HASH2_Entry* link = process->profile->table.first; link; link = link->order_next) {
      // The cast holds only while the hash link is the first member of IProfile_Entry.
      auto* e = reinterpret_cast<IProfile_Entry*>(link);
      // Counted before the call-through test, so the total printed at the end includes the ignored
      // entries.
      profiled++;
      if (e->encoding == kCallThroughWord) {
        std::fprintf(debug, "[0x%016llX]: inst=%08X ignored, callthru \n", static_cast<ull>(link->key1), e->encoding);
        continue;
      }
      const bool memory_access = (e->mark & IPROFILE_MARK_DATA_REF) != 0;
      if (Node* n = FindNode(nodes, link->key1)) {
        n->used = true;
        std::fprintf(debug, "[0x%016llX]: %s inst=%08X ", static_cast<ull>(link->key1), n->name.c_str(), e->encoding);
        for (int c = 0; c < ISTAT_COUNT; c++) {
          std::fprintf(debug, "%llu ", static_cast<ull>(e->counts[c]));
          n->sums[c] += e->counts[c];
        }
        std::fprintf(debug, "\n");
        if (memory_access) n->memory_refs += e->counts[C_ICOUNT];
      } else {
        std::fprintf(debug, "NO MAPPING for 0x%016llX, ", static_cast<ull>(link->key1));
        std::fprintf(debug, "ICOUNT = %lld \n", static_cast<long long>(e->counts[C_ICOUNT]));
        for (int c = 0; c < ISTAT_COUNT; c++) unmapped[c] += e->counts[c];
        if (memory_access) unmapped_refs += e->counts[C_ICOUNT];
      }
      // Set for charged and unmapped entries alike; the call-through entries skipped above do not
      // get it.
      e->mark |= IPROFILE_MARK_COUNTED;
    }
  }
  std::fprintf(debug, "DumpSingleProcessInfo: number of instructions profiled was %i \n", profiled);

  // Numbers are given only to used nodes, so they have no gaps: with three nodes of which the
  // first and third are used, the records are func(1), func(2) and UNKNOWN as func(3).
  int number = 1;
  for (const Node& n : nodes)
    if (n.used) PrintStruct(m, number++, n.name.c_str(), n.start, n.end, n.sums, n.memory_refs);
  // Written even when all its totals are zero, so the table has at least this record.
  PrintStruct(m, number, "UNKNOWN", 0, 0, unmapped, unmapped_refs);

  std::fclose(m);
  std::fclose(debug);
  MESSAGE("Process %d dumped to %s and %s\n", process->pid, m_path, debug_path);
  PROCESS_LOG("DumpSingleProcessInfo: done.---------------------------- ");
}
