// The device tree store: entries, the insertion rule with its path order,
// lookups, values, printing, clearing and freeing.
#include "common/ppc-shared/of_tree.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;
using ll = long long;

bool Traced() { return DebugFlag_IsOn(DEBUG_OPEN_FIRMWARE) != 0; }
// The arguments are evaluated only while the flag is on, so a trace call must not carry a side
// effect the code depends on. The do/while form makes it one statement, usable under an if without
// braces.
#define OF_TRACE(...) \
  do { \
    if (Traced()) DEBUG_MESSAGE("OPEN_FIRMWARE", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Read in both directions, by OF_EnumToName and OF_NameToEnum. A new kind needs a row here for its
// name and a case in OF_EnumBytes for its bytes.
const ValueName kEnumTable[] = {
    {OF_ENUM_CHOSEN_CPU, "CHOSEN_CPU"},
    {OF_ENUM_PCI_REG, "PCI_REG"},
    {OF_ENUM_PCI_BUS_RANGE, "PCI_BUS_RANGE"},
    {OF_ENUM_SERIAL_REG, "SERIAL_REG"},
    {OF_ENUM_RTC_REG, "RTC_REG"},
    {OF_ENUM_MEMORY_MAP, "MEMORY_MAP"},
    {OF_ENUM_MEMORY_AVAILABLE_MAP, "MEMORY_AVAILABLE_MAP"},
    {OF_ENUM_PCI_RANGES, "PCI_RANGES"},
    {0, nullptr},
};

// OF_TypeName indexes this with the value type, so the order has to follow the OF_ type constants,
// with OF_NONE last.
const char* const kTypeNames[] = {"INT", "ADDR", "STR", "ENUM", "ARRAY", "ARRAY_UINT64", "BYTE_ARRAY", "EMPTY", "NONE"};

// `field` is the whole size of `out`, terminator included: a field of 4 turns "abcd" into "abc". A
// null text gives an empty string.
void CopyCut(char* out, size_t field, const char* text) {
  size_t n = text ? strnlen(text, field - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
}

// Takes the entry out of the tree-wide list only. Parent and sibling links stay as they are, and
// the entry is not freed; both are left to the caller.
void Unlink(OF_DeviceTree* tree, OF_DeviceTreeNode* entry) {
  OF_DeviceTreeNode* previous = nullptr;
  for (OF_DeviceTreeNode* e = tree->head; e; previous = e, e = e->next_in_list) {
    if (e != entry) continue;
    if (previous)
      previous->next_in_list = e->next_in_list;
    else
      tree->head = e->next_in_list;
    // Removing the last entry moves the tail back, to null if the list is now empty. Otherwise the
    // next OF_AddNode would append behind an entry that has left the list.
    if (tree->tail == e) tree->tail = previous;
    e->next_in_list = nullptr;
    return;
  }
}

void FreeAll(OF_DeviceTree* tree) {
  for (OF_DeviceTreeNode* e = tree->head; e;) {
    // Read before the free, since the link lies inside the entry being released.
    OF_DeviceTreeNode* next = e->next_in_list;
    OF_FreeNode(e);
    e = next;
  }
  tree->head = tree->tail = nullptr;
  tree->root = nullptr;
  // The count is also the source of handles, so the next entry added gets handle 1 again.
  tree->count = 0;
}

// Appends a property or child path to the node's path ("/" takes no second '/').
bool JoinPath(const OF_DeviceTreeNode* node, const char* name, char* out) {
  const char* base = node->path;
  const size_t base_len = strlen(base);
  const size_t name_len = strlen(name);
  // The 2 covers the separator and the terminator: "/cpus" and "reg" need 5 + 3 + 2 = 10 bytes,
  // exactly "/cpus/reg" with its end.
  if (base_len + name_len + 2 > OF_PATH_MAX) return false;
  std::string path = base;
  if (path != "/") path += '/';
  path += name;
  CopyCut(out, OF_PATH_MAX, path.c_str());
  return true;
}

// Places the property by its path through OF_AddNode, then looks it up among the node's children,
// so a non-null result is a property found under this very node. `length` counts array elements;
// the other types pass 0. No array data is handed over here.
OF_DeviceTreeNode* AddProp(OF_DeviceTreeNode* node, const char* name, uint32_t type, uint64_t scalar,
                           const char* string, int32_t length) {
  if (!node || !node->tree || !name) return nullptr;
  char path[OF_PATH_MAX];
  if (!JoinPath(node, name, path)) return nullptr;
  if (!OF_AddNode(node->tree, path, type, scalar, string, nullptr, length)) return nullptr;
  return OF_FindProperty(node, name);
}

// Gives 0 when there is no MCM or it has no memory map, so the values built from it keep their
// layout with a start of 0.
uint64_t RangeStart(MCM* mcm, const char* name) {
  return mcm && mcm->memory_map ? MemMap_StartByName(mcm->memory_map, name) : 0;
}

void PutBE32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  guest::st32(b, v);
  out->insert(out->end(), b, b + 4);
}
void PutBE64(std::vector<uint8_t>* out, uint64_t v) {
  uint8_t b[8];
  guest::st64(b, v);
  out->insert(out->end(), b, b + 8);
}

}  // namespace

// Makes the tree on first use and hangs it on the machine, which holds it until OF_Quit. A fresh
// tree has no entries, not even the root; those have to be added through OF_AddNode.
OF_DeviceTree* OF_TreeOf(GenericMachine* machine) {
  if (!machine) return nullptr;
  if (!machine->device_tree) {
    auto* tree = static_cast<OF_DeviceTree*>(
        Tracked_Calloc(sizeof(OF_DeviceTree), sizeof(OF_DeviceTree), "OF_DeviceTree", __FILE__, __LINE__));
    if (!tree) return nullptr;
    tree->machine = machine;
    machine->device_tree = tree;
  }
  return static_cast<OF_DeviceTree*>(machine->device_tree);
}

// ---------------------------------------------------------------------------
// Entries.

OF_DeviceTreeNode* OF_NewNode(const char* path, uint32_t handle, uint32_t type, uint64_t scalar, const char* string,
                              const void* data, int32_t length) {
  if (type > OF_NONE) INTERNAL_ERROR(__FILE__, __LINE__, "OF_NewNode: Unknown value type %d", static_cast<int>(type));
  // The code counts on zeroed memory: the list, parent, child and sibling links are not set here,
  // and OF_AddNode tests or follows them.
  auto* e = static_cast<OF_DeviceTreeNode*>(
      Tracked_Calloc(sizeof(OF_DeviceTreeNode), sizeof(OF_DeviceTreeNode), "OF_DeviceTreeNode", __FILE__, __LINE__));
  if (!e) {
    FATAL_ERROR(__FILE__, __LINE__, "OF_NewNode: Failed to malloc new node");
    return nullptr;
  }
  if (!path) path = "";
  if (strlen(path) > OF_PATH_MAX)
    WARNING(2, "OF_NewNode: Name %s exceeds maximum node name length of %d", path, OF_PATH_MAX);
  CopyCut(e->path, OF_PATH_MAX, path);
  e->type = type;
  // Counts elements, not bytes; a negative length is taken as 0.
  e->length = length < 0 ? 0 : length;
  // Only properties get a name, the part after the last '/': "/cpus/reg" gives "reg".
  // OF_FindProperty compares this field, while device nodes are found by their full path.
  if (type != OF_NONE) {
    const char* slash = strrchr(path, '/');
    CopyCut(e->name, OF_NAME_MAX, slash ? slash + 1 : path);
  }
  const size_t count = static_cast<size_t>(e->length);
  switch (type) {
    case OF_INT:
    case OF_ADDR:
    case OF_ENUM:
      e->scalar = scalar;
      // The pointer is kept, not copied, and OF_FreeNode leaves it alone for these types, so the
      // data must outlive the entry.
      e->data = const_cast<void*>(data);  // the enum's static table, when it has one
      break;
    case OF_STR:
      if (string && strlen(string) > OF_STRING_MAX)
        WARNING(2, "OF_NewNode: String Value %s exceeds maximum string length of %d", string, OF_STRING_MAX);
      CopyCut(e->string_value, OF_STRING_MAX, string);
      break;
    case OF_ARRAY:
    case OF_ARRAY_UINT64:
    case OF_BYTE_ARRAY: {
      // Bytes per element: 3 elements of OF_ARRAY_UINT64 take 3 * 8 = 24 bytes.
      const size_t width = type == OF_ARRAY ? 4 : type == OF_ARRAY_UINT64 ? 8 : 1;
      const char* tag = type == OF_ARRAY ? "uint32" : type == OF_ARRAY_UINT64 ? "uint64" : "uint8";
      // An array without elements has null data, which is why the readers and setters test the
      // pointer before using it.
      e->data = count ? Tracked_Calloc(count * width, width, tag, __FILE__, __LINE__) : nullptr;
      if (count && !e->data) {
        Tracked_Free(e, __FILE__, __LINE__);
        FATAL_ERROR(__FILE__, __LINE__, "OF_NewNode: Failed to malloc new node");
        return nullptr;
      }
      // Without source data the elements keep their initial contents until OF_SetArrayElement,
      // OF_SetArray64Element or OF_SetPropValue fills them in.
      if (data && count) memcpy(e->data, data, count * width);
      break;
    }
    case OF_EMPTY:
      e->length = 0;
      break;
    default:
      break;
  }
  e->handle = handle;
  return e;
}

OF_DeviceTreeNode* OF_AddNode(OF_DeviceTree* tree, const char* path, uint32_t type, uint64_t scalar,
                              const char* string, const void* data, int32_t length) {
  if (!tree || !path) return nullptr;
  // Counted up before use, so the first handle is 1. Nodes and properties draw from the same
  // sequence, and an entry that is later rejected or replaced does not give its number back.
  const uint32_t handle = static_cast<uint32_t>(++tree->count);
  OF_DeviceTreeNode* e = OF_NewNode(path, handle, type, scalar, string, data, length);
  if (!e) return nullptr;
  e->tree = tree;

  char parent_path[OF_STRING_MAX];
  if (strlen(path) > OF_STRING_MAX)
    WARNING(2, "OF_AddNode: Name %s exceeds maximum string length of %d", path, OF_STRING_MAX);
  CopyCut(parent_path, OF_STRING_MAX, path);
  char* slash = strrchr(parent_path, '/');
  if (!slash) {
    OF_FreeNode(e);
    INTERNAL_ERROR(__FILE__, __LINE__, "Invalid name in AddNode %s (No separators)", path);
  }
  // The last '/' is cut off to get the parent: "/cpus/reg" gives "/cpus". For "/cpus" that slash
  // is the first character, so it is kept and the parent is "/".
  if (slash == parent_path)
    parent_path[1] = '\0';
  else
    *slash = '\0';

  // The entry joins the list before its parent is known, so each later way out that drops an entry
  // has to unlink it first. The list keeps insertion order, the order in which lookups and
  // OF_PrintTree walk it.
  if (tree->tail)
    tree->tail->next_in_list = e;
  else
    tree->head = e;
  tree->tail = e;

  // Until there is a root, entries go into the list only, with no parent or siblings. "/"
  // therefore has to be added first for the others to be linked below it.
  if (!tree->root) {
    if (strcmp(e->path, "/") == 0) tree->root = e;
    return e;
  }

  OF_TRACE("AddNode(%s): Searching for parent %s...", e->path, parent_path);
  OF_DeviceTreeNode* parent = nullptr;
  // The new entry is already in the list, and "/" computes to its own parent path; the p != e test
  // keeps an entry from becoming its own parent.
  for (OF_DeviceTreeNode* p = tree->head; p; p = p->next_in_list)
    if (p != e && strcmp(p->path, parent_path) == 0) {
      parent = p;
      break;
    }
  if (!parent) {
    // The entry cannot be placed: it leaves the tree again.
    WARNING(2, "OF_AddNode: Didn't find parent for %s", e->path);
    // Must come before the free, or the list's tail would still point at the released entry.
    Unlink(tree, e);
    OF_FreeNode(e);
    return nullptr;
  }
  // Only a warning: the entry is still linked below a parent that carries a value.
  if (parent->type != OF_NONE)
    WARNING(2, "OpenFirmware AddNode : Parent %s for %s should have no value associated with it.", parent->path,
            e->path);
  OF_TRACE("Found Parent %s", parent->path);
  e->parent = parent;

  if (!parent->first_child) {
    OF_TRACE("Adding child (%s) as first child of parent:%s", e->path, parent->path);
    parent->first_child = e;
    return e;
  }
  OF_DeviceTreeNode* previous = nullptr;
  // Siblings are kept in ascending OF_ComparePaths order, with properties and device nodes mixed
  // in one chain. "/cpus/cpu@2" goes before "/cpus/cpu@10", because the units compare as 2 and 16.
  for (OF_DeviceTreeNode* c = parent->first_child; c; previous = c, c = c->next_sibling) {
    const int order = OF_ComparePaths(e->path, c->path);
    if (order < 0) {
      OF_TRACE("Adding child (%s) before sibling (%s) under parent:%s", e->path, c->path, parent->path);
      e->next_sibling = c;
      if (previous)
        previous->next_sibling = e;
      else
        parent->first_child = e;
      return e;
    }
    // An equal path replaces the old entry: the new one takes over its place among the siblings
    // and its children, but has a new handle. Pointers to the old entry and its old handle are no
    // longer valid afterwards.
    if (order == 0) {
      OF_TRACE("Replacing %s", c->path);
      e->next_sibling = c->next_sibling;
      if (previous)
        previous->next_sibling = e;
      else
        parent->first_child = e;
      e->first_child = c->first_child;
      // The children still name the old entry as their parent; they are moved over before it is
      // freed.
      for (OF_DeviceTreeNode* g = e->first_child; g; g = g->next_sibling) g->parent = e;
      c->first_child = nullptr;
      if (tree->root == c) tree->root = e;
      Unlink(tree, c);
      OF_FreeNode(c);
      return e;
    }
  }
  OF_TRACE("Adding child (%s) after sibling (%s) under parent:%s", e->path, previous->path, parent->path);
  // Reached only when the new path sorts after all siblings. `previous` is set, because a parent
  // without children has returned above.
  previous->next_sibling = e;
  return e;
}

OF_DeviceTreeNode* OF_AddEntry(OF_DeviceTree* tree, const char* path, uint32_t type, uint64_t scalar,
                               const char* string) {
  return OF_AddNode(tree, path, type, scalar, string, nullptr, 0);
}

// Array contents are copied into the entry, so the caller keeps its buffer. For OF_INT, OF_ADDR
// and OF_ENUM the pointer itself is stored.
OF_DeviceTreeNode* OF_AddEntryData(OF_DeviceTree* tree, const char* path, uint32_t type, uint64_t scalar,
                                   const void* data, int32_t length) {
  return OF_AddNode(tree, path, type, scalar, nullptr, data, length);
}

// `out` must hold OF_PATH_MAX bytes. A node "/" with name "cpu" and unit "0" gives "/cpu@0"; a
// null or empty unit leaves out the '@'. Returns 0, with `out` untouched, when the path would not
// fit.
int OF_MakeChildPath(const OF_DeviceTreeNode* node, const char* name, const char* unit, char* out) {
  if (!node || !name) return 0;
  if (!unit) unit = "";
  // The 3 covers '/', '@' and the terminator, and is counted even when there is no unit.
  if (strlen(node->path) + strlen(name) + strlen(unit) + 3 > OF_PATH_MAX) return 0;
  std::string path = node->path;
  if (path != "/") path += '/';
  path += name;
  if (*unit) path += std::string("@") + unit;
  CopyCut(out, OF_PATH_MAX, path.c_str());
  return 1;
}

// Adding a child whose path already exists replaces that node through OF_AddNode: its children are
// kept, its handle changes. Use OF_NodeExists first where the old handle must survive.
OF_DeviceTreeNode* OF_AddChild(OF_DeviceTreeNode* node, const char* name, const char* unit) {
  char path[OF_PATH_MAX];
  if (!node || !node->tree || !OF_MakeChildPath(node, name, unit, path)) return nullptr;
  if (!OF_AddEntry(node->tree, path, OF_NONE, 0, nullptr)) return nullptr;
  return find_device(node->tree, path);
}

// Sees device nodes only, as find_device skips properties; a property of that name does not count.
int OF_NodeExists(OF_DeviceTreeNode* node, const char* name, const char* unit) {
  char path[OF_PATH_MAX];
  if (!node || !node->tree || !OF_MakeChildPath(node, name, unit, path)) return 0;
  return find_device(node->tree, path) ? 1 : 0;
}

OF_DeviceTreeNode* OF_AddPropInt(OF_DeviceTreeNode* node, const char* name, uint32_t value) {
  return AddProp(node, name, OF_INT, value, nullptr, 0);
}
OF_DeviceTreeNode* OF_AddPropAddr(OF_DeviceTreeNode* node, const char* name, uint64_t value) {
  return AddProp(node, name, OF_ADDR, value, nullptr, 0);
}
OF_DeviceTreeNode* OF_AddPropString(OF_DeviceTreeNode* node, const char* name, const char* value) {
  return AddProp(node, name, OF_STR, 0, value, 0);
}
// Only the kind is stored. The bytes are worked out by OF_EnumBytes at each read, so they follow
// the current state of the machine and the tree.
OF_DeviceTreeNode* OF_AddPropEnum(OF_DeviceTreeNode* node, const char* name, int kind) {
  return AddProp(node, name, OF_ENUM, static_cast<uint64_t>(kind), nullptr, 0);
}
OF_DeviceTreeNode* OF_AddPropEmpty(OF_DeviceTreeNode* node, const char* name) {
  return AddProp(node, name, OF_EMPTY, 0, nullptr, 0);
}
// Makes the array with `count` elements, to be filled through OF_SetArrayElement. The path is
// tried first so that a name that is too long gets its own message instead of the general one
// below.
OF_DeviceTreeNode* OF_AddPropArray(OF_DeviceTreeNode* node, const char* name, int32_t count) {
  char path[OF_PATH_MAX];
  if (!node || !name) return nullptr;
  if (!JoinPath(node, name, path)) {
    FATAL_ERROR(__FILE__, __LINE__, "device name (%s) plus prop name(%s) exceeds max str length", node->path, name);
    return nullptr;
  }
  OF_DeviceTreeNode* p = AddProp(node, name, OF_ARRAY, 0, nullptr, count);
  if (!p)
    FATAL_ERROR(__FILE__, __LINE__, "Unable to find device we just added device name (%s) plus prop name(%s)",
                node->path, name);
  return p;
}
OF_DeviceTreeNode* OF_AddPropArray64(OF_DeviceTreeNode* node, const char* name, int32_t count) {
  return AddProp(node, name, OF_ARRAY_UINT64, 0, nullptr, count);
}
// Here `count` is in bytes. The contents can be supplied later through OF_SetPropValue.
OF_DeviceTreeNode* OF_AddPropByteArray(OF_DeviceTreeNode* node, const char* name, int32_t count) {
  return AddProp(node, name, OF_BYTE_ARRAY, 0, nullptr, count);
}

// ---------------------------------------------------------------------------
// Values.

void OF_SetArrayElement(OF_DeviceTreeNode* p, int32_t index, uint32_t value) {
  // The type test guards the cast, since the element width depends on it. A wrong type or an index
  // out of range is ignored without a message.
  if (p && p->type == OF_ARRAY && index >= 0 && index < p->length && p->data)
    static_cast<uint32_t*>(p->data)[index] = value;
}

void OF_SetArray64Element(OF_DeviceTreeNode* p, int32_t index, uint64_t value) {
  if (p && p->type == OF_ARRAY_UINT64 && index >= 0 && index < p->length && p->data)
    static_cast<uint64_t*>(p->data)[index] = value;
}

// Overwrites a value in place from the stream, keeping the entry, its handle and its length. Types
// other than string, byte array and integer are left unchanged, and the result is 0 in either
// case.
int OF_SetPropValue(OF_DeviceTreeNode* p, OF_ValueStream* source) {
  if (!p || !source) return 0;
  switch (p->type) {
    case OF_STR:
      source->string(source, p->string_value, OF_STRING_MAX);
      // The source is offered the whole buffer, so the end is set here whatever it wrote.
      p->string_value[OF_STRING_MAX - 1] = '\0';
      break;
    case OF_BYTE_ARRAY:
      if (p->data && p->length > 0) source->bytes(source, p->data, static_cast<size_t>(p->length));
      break;
    case OF_INT: {
      // Starts from the present value, so a source that writes nothing leaves the property as it
      // was.
      uint32_t word = static_cast<uint32_t>(p->scalar);
      source->word(source, &word, sizeof word);
      p->scalar = word;
      break;
    }
    default:
      break;
  }
  return 0;
}

// Builds the value in `out`, clearing it first. False means the entry is no enum, has no tree or
// has an unknown kind; true with an empty `out` is a valid, empty value.
bool OF_EnumBytes(const OF_DeviceTreeNode* p, ThreadState* caller, std::vector<uint8_t>* out) {
  out->clear();
  if (!p || p->type != OF_ENUM || !p->tree) return false;
  OF_DeviceTree* tree = p->tree;
  // The caller's own MCM comes first; without one, the addresses are taken from the tree's first
  // MCM.
  MCM* mcm = caller && caller->mcm ? caller->mcm : tree->first_mcm;
  GenericMachine* machine = tree->machine;
  switch (static_cast<int>(p->scalar)) {
    case OF_ENUM_CHOSEN_CPU: {
      // The slot of the calling processor (two threads share their processor's node).
      int slot = caller && caller->processor ? caller->processor->cpu_number : 0;
      // A processor number outside the table falls back to slot 0 and keeps the index in range.
      if (slot < 0 || slot >= OF_CPU_SLOTS) slot = 0;
      PutBE32(out, tree->cpu_nodes[slot]);
      return true;
    }
    case OF_ENUM_PCI_REG:
      PutBE64(out, RangeStart(mcm, "PCI"));
      PutBE64(out, 0x400);
      return true;
    case OF_ENUM_PCI_BUS_RANGE:
      PutBE32(out, 0);
      PutBE32(out, 12);
      return true;
    case OF_ENUM_SERIAL_REG:
      PutBE32(out, 1);
      PutBE32(out, static_cast<uint32_t>(RangeStart(mcm, "UART")));
      PutBE32(out, 8);
      return true;
    case OF_ENUM_RTC_REG:
      // An ISA I/O address and the clock's 8 ports, as the serial port's
      // reg and as the Tcl view of this value give them.
      PutBE32(out, 1);
      PutBE32(out, static_cast<uint32_t>(RangeStart(mcm, "RTC")));
      PutBE32(out, 8);
      return true;
    case OF_ENUM_MEMORY_MAP:
      // Each region gives 16 bytes, a 64-bit start and a 64-bit size, so two regions make 32
      // bytes. Without a machine the value is empty but still succeeds.
      if (machine)
        for (int i = 0; i < machine->memory_regions && i < MACHINE_MAX_RAM_REGIONS; ++i) {
          PutBE64(out, machine->regions[i].start);
          PutBE64(out, machine->regions[i].size);
        }
      return true;
    case OF_ENUM_MEMORY_AVAILABLE_MAP: {
      std::vector<std::pair<uint64_t, uint64_t>> ranges;
      for (of_unclaimed_region* r = tree->available; r; r = r->next) ranges.emplace_back(r->start, r->size);
      // The pairs sort by start address, then size, so the result does not depend on the order of
      // the available list.
      std::sort(ranges.begin(), ranges.end());
      for (const auto& [start, size] : ranges) {
        PutBE64(out, start);
        PutBE64(out, size);
      }
      return true;
    }
    case OF_ENUM_PCI_RANGES:
      if (p->data && p->length > 0) {
        const auto* bytes = static_cast<const uint8_t*>(p->data);
        // For this kind the length is in bytes, and only whole 32-bit words are passed on: a
        // length of 30 gives 28 bytes.
        out->insert(out->end(), bytes, bytes + (p->length / 4) * 4);
      }
      return true;
    default:
      return false;
  }
}

int OF_GetPropValue(OF_DeviceTreeNode* p, OF_ValueStream* sink) {
  if (!p || !sink) return 0;
  switch (p->type) {
    case OF_INT:
    case OF_ADDR: {
      // The stream takes a 32-bit word, so only the low half of an OF_ADDR scalar is delivered:
      // 0x100002000 goes out as 0x2000.
      uint32_t word = static_cast<uint32_t>(p->scalar);
      sink->word(sink, &word, sizeof word);
      break;
    }
    case OF_STR:
      sink->string(sink, p->string_value, strnlen(p->string_value, OF_STRING_MAX));
      break;
    case OF_ARRAY:
      for (int32_t i = 0; i < p->length && p->data; ++i) sink->word(sink, &static_cast<uint32_t*>(p->data)[i], 4);
      break;
    case OF_ARRAY_UINT64:
      for (int32_t i = 0; i < p->length && p->data; ++i)
        sink->doubleword(sink, &static_cast<uint64_t*>(p->data)[i], 8);
      break;
    case OF_BYTE_ARRAY:
      sink->bytes(sink, p->data, p->data ? static_cast<size_t>(p->length) : 0);
      break;
    case OF_EMPTY:
      sink->bytes(sink, nullptr, 0);
      break;
    case OF_ENUM: {
      std::vector<uint8_t> bytes;
      // No calling thread is known here, so CHOSEN_CPU answers from slot 0 and the address ranges
      // come from the tree's first MCM.
      if (!OF_EnumBytes(p, nullptr, &bytes)) break;
      // Turns the guest-order bytes back into host words for the sink. A 64-bit item arrives as
      // two words, high half first: a size of 0x400 comes as 0, then 0x400.
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t word = guest::ld32(bytes.data() + i);
        sink->word(sink, &word, sizeof word);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

// An enum yields its kind, not the bytes it stands for. Since -1 is also what a stored 0xFFFFFFFF
// reads as, the result alone does not tell an error from a value.
int32_t OF_GetIntValue(const OF_DeviceTreeNode* e) {
  if (!e) {
    FATAL_ERROR(__FILE__, __LINE__, "OF_GetIntValue: node is NULL");
    return 0;
  }
  switch (e->type) {
    case OF_INT:
    case OF_ADDR:
    case OF_ENUM:
      return static_cast<int32_t>(static_cast<uint32_t>(e->scalar));
    case OF_ARRAY:
    case OF_ARRAY_UINT64:
      if (e->length <= 0 || !e->data) {
        FATAL_ERROR(__FILE__, __LINE__, "OF_GetIntValue: from empty array");
        return -1;
      }
      if (e->length > 1)
        WARNING(2, e->type == OF_ARRAY ? "OF_GetIntValue: from multiple entry array.  Returning first entry"
                                       : "OF_GetIntValue: from multiple entry array64.  Returning first entry");
      if (e->type == OF_ARRAY) return static_cast<int32_t>(static_cast<const uint32_t*>(e->data)[0]);
      // Only the low 32 bits of the first element are returned.
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<const uint64_t*>(e->data)[0]));
    case OF_STR:
      FATAL_ERROR(__FILE__, __LINE__, "OF_GetIntValue: from string type node");
      return -1;
    case OF_BYTE_ARRAY:
      FATAL_ERROR(__FILE__, __LINE__, "OF_GetIntValue: from byte array node");
      return -1;
    case OF_EMPTY:
    case OF_NONE:
      FATAL_ERROR(__FILE__, __LINE__, "OF_GetIntValue: from EMPTY node");
      return -1;
    default:
      INTERNAL_ERROR(__FILE__, __LINE__, "OF_GetIntValue: Unknown value type %d", static_cast<int>(e->type));
  }
}

// ---------------------------------------------------------------------------
// Finding and walking.

OF_DeviceTreeNode* find_device(OF_DeviceTree* tree, const char* path) {
  // Matches device nodes by the exact text of the path, unit address included: "/cpus/cpu" does
  // not find "/cpus/cpu@0".
  if (!tree || !path) return nullptr;
  OF_TRACE("find_device: DevSpec:%s", path);
  for (OF_DeviceTreeNode* e = tree->head; e; e = e->next_in_list)
    if (e->type == OF_NONE && strcmp(e->path, path) == 0) return e;
  return nullptr;
}

OF_DeviceTreeNode* OF_FindNodeByPhandle(OF_DeviceTree* tree, uint32_t handle) {
  if (!tree) return nullptr;
  // Properties have handles too, so the result may be a property; a caller that needs a device
  // node has to check the type. Handle 0 is not given to the first entry or those after it, as
  // numbering starts at 1.
  for (OF_DeviceTreeNode* e = tree->head; e; e = e->next_in_list)
    if (e->handle == handle) return e;
  return nullptr;
}

// Looks at direct children only. Device nodes share the chain and are skipped, so a child node
// with the same text is not mistaken for a property.
OF_DeviceTreeNode* OF_FindProperty(OF_DeviceTreeNode* node, const char* name) {
  if (!node || !name) return nullptr;
  for (OF_DeviceTreeNode* c = node->first_child; c; c = c->next_sibling)
    if (c->type != OF_NONE && strcmp(c->name, name) == 0) return c;
  return nullptr;
}

OF_DeviceTreeNode* OF_FirstChild(OF_DeviceTreeNode* node) {
  if (!node) return nullptr;
  for (OF_DeviceTreeNode* c = node->first_child; c; c = c->next_sibling)
    if (c->type == OF_NONE) return c;
  return nullptr;
}

// Walks on from the entry itself, passing over properties mixed in between. Start with
// OF_FirstChild and repeat until null to visit the child nodes in sibling order.
OF_DeviceTreeNode* OF_NextPeer(OF_DeviceTreeNode* entry) {
  if (!entry) return nullptr;
  for (OF_DeviceTreeNode* c = entry->next_sibling; c; c = c->next_sibling)
    if (c->type == OF_NONE) return c;
  return nullptr;
}

OF_DeviceTreeNode* OF_FirstProperty(OF_DeviceTreeNode* node) {
  if (!node) return nullptr;
  for (OF_DeviceTreeNode* c = node->first_child; c; c = c->next_sibling)
    if (c->type != OF_NONE) return c;
  return nullptr;
}

// The counterpart of OF_NextPeer for properties, started from OF_FirstProperty; device nodes in
// between are skipped.
OF_DeviceTreeNode* OF_NextProperty(OF_DeviceTreeNode* entry) {
  if (!entry) return nullptr;
  for (OF_DeviceTreeNode* c = entry->next_sibling; c; c = c->next_sibling)
    if (c->type != OF_NONE) return c;
  return nullptr;
}

// Keeps the unit address: "/cpus/cpu@0" gives "cpu@0", and "/" gives an empty string. The result
// points into the entry's path and lives only as long as the entry.
const char* OF_LastComponent(const OF_DeviceTreeNode* entry) {
  const char* slash = strrchr(entry->path, '/');
  return slash ? slash + 1 : entry->path;
}

int OF_ComparePaths(const char* a, const char* b) {
  size_t i = 0;
  while (a[i] && a[i] != '@' && b[i] && a[i] == b[i]) ++i;
  const auto ca = static_cast<unsigned char>(a[i]);
  const auto cb = static_cast<unsigned char>(b[i]);
  // The end of a string counts as 0, so a path sorts before its own extensions: "/pci" comes
  // before "/pci@1" and "/pci/reg".
  if (ca != cb) return ca < cb ? -1 : 1;
  if (ca == 0) return 0;
  // Both at '@': the unit addresses, read as hexadecimal numbers.
  char* rest_a = nullptr;
  char* rest_b = nullptr;
  // Compared as numbers, different spellings of one unit are equal: "@0a" and "@a" both give 10.
  // OF_AddNode then treats the two paths as the same entry, though find_device, which compares
  // text, does not.
  const unsigned long long ua = strtoull(a + i + 1, &rest_a, 16);
  const unsigned long long ub = strtoull(b + i + 1, &rest_b, 16);
  if (ua != ub) return ua < ub ? -1 : 1;
  // Deeper components may have units of their own, so the comparison starts again from the next
  // '/'.
  if (*rest_a == '/' && *rest_b == '/') return OF_ComparePaths(rest_a, rest_b);
  // What follows the number decides as plain text: for "@1,1" and "@1,2" the rests ",1" and ",2"
  // are compared.
  const int order = strcmp(rest_a, rest_b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Whole tree.

const char* OF_TypeName(uint32_t type) { return type <= OF_NONE ? kTypeNames[type] : "ERROR"; }

// Lists entries in insertion order, not in sibling order. An enum shows the number of its kind,
// and arrays show only their type.
void OF_PrintTree(OF_DeviceTree* tree) {
  if (!tree || !tree->built) {
    MESSAGE("empty tree\n");
    return;
  }
  MESSAGE("%d nodes\n", tree->count);
  for (OF_DeviceTreeNode* e = tree->head; e; e = e->next_in_list) {
    MESSAGE("  name: %s\n", e->path);
    MESSAGE("    prop_name: %s\n", e->name);
    MESSAGE("    type: %s\n", OF_TypeName(e->type));
    if (e->type == OF_INT || e->type == OF_ENUM)
      MESSAGE("    value: %lld\n", static_cast<ll>(e->scalar));
    else if (e->type == OF_ADDR)
      MESSAGE("    value: 0x%016llX\n", static_cast<ull>(e->scalar));
    else if (e->type == OF_STR)
      MESSAGE("    value: %s\n", e->string_value);
  }
}

// Leaves a tree with just the root, whose handle is 1 again. Entry pointers and handles held from
// before are no longer valid. The list of available regions is not touched.
void OF_ClearTree(OF_DeviceTree* tree) {
  if (!tree || !tree->built) return;
  FreeAll(tree);
  OF_AddEntry(tree, "/", OF_NONE, 0, nullptr);
}

// Frees a single entry with the array it owns, not its children, and unhooks nothing: an entry
// that is in a tree has to be unlinked first.
void OF_FreeNode(OF_DeviceTreeNode* e) {
  if (!e) return;
  if ((e->type == OF_ARRAY || e->type == OF_ARRAY_UINT64 || e->type == OF_BYTE_ARRAY) && e->data)
    Tracked_Free(e->data, __FILE__, __LINE__);
  Tracked_Free(e, __FILE__, __LINE__);
}

void OF_Quit(GenericMachine* machine) {
  if (!machine || !machine->device_tree) return;
  auto* tree = static_cast<OF_DeviceTree*>(machine->device_tree);
  if (tree->built) FreeAll(tree);
  tree->built = 0;
  // The regions hang from the tree, so they go before the tree itself is freed.
  of_free_available_regions(tree);
  Tracked_Free(tree, __FILE__, __LINE__);
  // With the pointer cleared a second OF_Quit does nothing, and OF_TreeOf would make a new tree.
  machine->device_tree = nullptr;
}

const char* OF_EnumToName(int kind) { return Value_To_Name(kEnumTable, kind); }
int OF_NameToEnum(const char* name) { return Name_To_Value(kEnumTable, name); }
