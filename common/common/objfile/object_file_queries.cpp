// The queries on loaded object files: their functions, the function that
// holds an address, the address of a function, the instruction words of a
// range, which loaded files hold an address, and the object directories.
// Everything goes to the interpreter's result.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/common/objfile/object_file.h"
#include "common/common/objfile/object_file_helpers.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/guest_endian.h"

namespace {

using ull = unsigned long long;

// One function symbol of a file's table, read from its big-endian bytes
// (24-byte entries in a 64-bit file, 16-byte entries in a 32-bit one).
struct Function {
  const char* name;
  uint64_t start;
  uint64_t size;
  // Last byte it covers: the start itself for a function of size 0.
  bool Holds(uint64_t address) const {
    return address >= start && address - start <= (size ? size - 1 : 0);
  }
  uint64_t last() const { return size ? start + size - 1 : start; }
};

template <typename Visit>
bool ForEachFunction(ELF_Info* file, Visit visit) {
  if (!file || !file->symbol_table) return false;
  const bool is32 = file->elf_class == 0;
  const uint64_t entry = is32 ? ELF32_SYM_SIZE : ELF64_SYM_SIZE;
  const uint64_t count = file->symbol_table_size / entry;
  for (uint64_t i = 0; i < count; i++) {
    const char* p = file->symbol_table + i * entry;
    Function f;
    uint8_t info;
    uint32_t name;
    if (is32) {
      name = guest::ld32(p + ELF32_SYM_NAME);
      info = guest::ld8(p + ELF32_SYM_INFO);
      f.start = guest::ld32(p + ELF32_SYM_VALUE);
      f.size = guest::ld32(p + ELF32_SYM_SIZE_FIELD);
    } else {
      name = guest::ld32(p + ELF64_SYM_NAME);
      info = guest::ld8(p + ELF64_SYM_INFO);
      f.start = guest::ld64(p + ELF64_SYM_VALUE);
      f.size = guest::ld64(p + ELF64_SYM_SIZE_FIELD);
    }
    if ((info & 15) != ELF_SYMBOL_TYPE_FUNC) continue;
    f.name = SymTab_String(file, name);
    if (visit(f)) return true;
  }
  return false;
}

// The first section in table order that holds the address, or none.
const ELF_Section* SectionHolding(const ELF_Info* file, uint64_t address) {
  for (int32_t i = 0; i < file->section_count; i++) {
    const ELF_Section& s = file->sections[i];
    if (s.first <= address && address <= s.last) return &s;
  }
  return nullptr;
}

}  // namespace

bool ObjectFile_ReadAddress(Tcl_Interp* interp, const char* text, uint64_t* address) {
  char* end = nullptr;
  errno = 0;
  *address = std::strtoull(text, &end, 0);
  if (*end == '\0' && errno != ERANGE) return true;
  SimCmd_AppendResult(interp, "Error reading address (%s) ", text);
  return false;
}

void ObjectFile_PrintLabel(ELF_Info* file, uint64_t address, Tcl_Interp* interp) {
  ForEachFunction(file, [&](const Function& f) {
    if (!f.Holds(address)) return false;
    SimCmd_AppendResult(interp, "FUNC %40s FUNC_START 0x%016llX FUNC_END 0x%016llX LABEL %s+%d", f.name,
                        static_cast<ull>(f.start), static_cast<ull>(f.last()), f.name,
                        static_cast<int32_t>(address - f.start));
    return true;
  });
}

void ObjectFile_PrintAddress(ELF_Info* file, const char* name, Tcl_Interp* interp) {
  if (!name) return;
  ForEachFunction(file, [&](const Function& f) {
    if (std::strcmp(f.name, name) != 0) return false;
    SimCmd_AppendResult(interp, "FUNC %40s FUNC_START 0x%016llX FUNC_END 0x%016llX", f.name,
                        static_cast<ull>(f.start), static_cast<ull>(f.last()));
    return true;
  });
}

void ObjectFile_PrintFunctions(ELF_Info* file, Tcl_Interp* interp) {
  ForEachFunction(file, [&](const Function& f) {
    SimCmd_AppendResult(interp, "{FUNC %40s FUNC_START 0x%016llX FUNC_END 0x%016llX} ", f.name,
                        static_cast<ull>(f.start), static_cast<ull>(f.start + f.size));
    return false;
  });
}

void ObjectFile_PrintInstData(ELF_Info* file, uint64_t first, uint64_t last, Tcl_Interp* interp) {
  if (!file || first > last) return;
  uint64_t a = first;
  for (;;) {
    if (const ELF_Section* s = SectionHolding(file, a)) {
      // A word that would run past the section's bytes is not read.
      if (s->last - a >= 3)
        SimCmd_AppendResult(interp, "0x%016llX 0x%08X ", static_cast<ull>(a), guest::ld32(s->data + (a - s->first)));
    } else {
      // Nothing holds a: go on at the first address of the walk that a
      // later section holds (the walk keeps its steps of 4).
      uint64_t next = ~0ull;
      bool any = false;
      for (int32_t i = 0; i < file->section_count; i++) {
        const ELF_Section& t = file->sections[i];
        if (t.last < a) continue;
        const uint64_t gap = t.first - a;
        const uint64_t steps = gap / 4 + (gap % 4 != 0);
        if (steps > (last - a) / 4) continue;
        const uint64_t at = a + steps * 4;
        if (at > t.last) continue;
        if (!any || at < next) next = at;
        any = true;
      }
      if (!any) return;
      a = next;
      continue;
    }
    if (last - a < 4) return;
    a += 4;
  }
}

void ObjectFile_PrintNames(Tcl_Interp* interp) {
  for (ELF_Info* r = ObjectFile_SearchRecord.images; r; r = r->next) SimCmd_AppendResult(interp, "%s ", r->name);
}

void ObjectDir_PrintPaths(Tcl_Interp* interp) {
  for (ElfDirEntry* d = ObjectFile_SearchRecord.dirs; d; d = d->next) SimCmd_AppendResult(interp, "%s ", d->path);
}

void ObjectFile_PrintFilesHolding(uint64_t address, Tcl_Interp* interp) {
  for (ELF_Info* r = ObjectFile_SearchRecord.images; r; r = r->next)
    if (SectionHolding(r, address)) SimCmd_AppendResult(interp, "%s ", r->name);
}

int ObjectDirPath_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  ObjectDir_PrintPaths(interp);
  return TCL_OK;
}

int ObjectFiles_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  ObjectFile_PrintNames(interp);
  return TCL_OK;
}

int ObjectFindEAFiles_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  uint64_t address = 0;
  if (!ObjectFile_ReadAddress(interp, argv[1], &address)) return TCL_ERROR;
  ObjectFile_PrintFilesHolding(address, interp);
  return TCL_OK;
}
