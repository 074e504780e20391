// The Open Firmware device tree of a machine: a tree of named entries, each a
// node or a typed property, with one small handle per entry (handles follow
// creation order, the root "/" of a fresh tree is 1, and no handle is ever
// reused). The builder fills it from the machine's configuration
// (OF_BuildDeviceTree), the guest reads and changes it through the client
// interface (SimOFCall, call-through code 99), and the command table "of"
// inspects and edits it. Children are kept in path order (OF_ComparePaths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GenericMachine;
struct MCM;
struct ThreadState;

// Value kinds (the type field of an entry).
enum OF_ValueType : uint32_t {
  OF_INT = 0,           // scalar, read as one 32-bit word
  OF_ADDR = 1,          // scalar, 64-bit
  OF_STR = 2,           // string value
  OF_ENUM = 3,          // dynamic kind in the scalar; computed whenever it is read
  OF_ARRAY = 4,         // length x u32
  OF_ARRAY_UINT64 = 5,  // length x u64
  OF_BYTE_ARRAY = 6,    // length bytes
  OF_EMPTY = 7,         // nothing
  OF_NONE = 8,          // the entry is a node
};

// Dynamic kinds of OF_ENUM properties.
enum OF_EnumKind : int {
  OF_ENUM_CHOSEN_CPU = 0,
  OF_ENUM_PCI_REG = 1,
  OF_ENUM_PCI_BUS_RANGE = 2,
  OF_ENUM_SERIAL_REG = 3,
  OF_ENUM_RTC_REG = 4,
  OF_ENUM_MEMORY_MAP = 5,
  OF_ENUM_MEMORY_AVAILABLE_MAP = 6,
  OF_ENUM_PCI_RANGES = 7,
  OF_ENUM_KINDS = 8,
};

constexpr int OF_PATH_MAX = 100;    // path field, 99 characters and the NUL
constexpr int OF_NAME_MAX = 101;    // property name field
constexpr int OF_STRING_MAX = 256;  // string value field, 255 characters and the NUL
constexpr int OF_CPU_SLOTS = 512;   // CPU node handle slots

struct OF_DeviceTree;

// One node or property (tracking tag "OF_DeviceTreeNode").
struct OF_DeviceTreeNode {
  char path[OF_PATH_MAX];
  char name[OF_NAME_MAX];  // a property's last path component; empty for a node
  uint32_t handle;
  uint32_t type;           // OF_ValueType
  char string_value[OF_STRING_MAX];
  uint64_t scalar;         // OF_INT, OF_ADDR; the dynamic kind of OF_ENUM
  void* data;              // OF_ARRAY, OF_ARRAY_UINT64, OF_BYTE_ARRAY (owned); OF_ENUM: static table
  int32_t length;          // elements (arrays), bytes (byte arrays, enum data)
  OF_DeviceTree* tree;
  OF_DeviceTreeNode* next_in_list;  // creation order
  OF_DeviceTreeNode* first_child;   // properties and child nodes in one list, path order
  OF_DeviceTreeNode* next_sibling;
  OF_DeviceTreeNode* parent;
};

// A free range of guest memory (tracking tag "struct of_unclaimed_region").
struct of_unclaimed_region {
  uint64_t start;
  uint64_t size;
  of_unclaimed_region* next;
};

// The machine's tree (its device_tree slot; made on first use).
struct OF_DeviceTree {
  int32_t built;            // set by the builder; a cleared tree stays built
  int32_t count;            // entries created since the tree was (re)started: the last handle
  OF_DeviceTreeNode* root;
  MCM* first_mcm;           // the machine's MCM 0, for the dynamic values
  uint32_t cpu_nodes[OF_CPU_SLOTS];  // handle of the CPU node of processor i
  OF_DeviceTreeNode* head;  // every entry in creation order
  OF_DeviceTreeNode* tail;
  GenericMachine* machine;
  of_unclaimed_region* available;  // the machine's unclaimed memory
};

// How property values reach a caller's representation (the command table's
// visitors, the client interface's byte buffer). `value` points at a text,
// bytes, a uint32_t or a uint64_t (or, as a source, the destination of that
// size); `size` is the length of texts and byte arrays.
struct OF_ValueStream;
typedef int (*OF_ValueStreamOp)(OF_ValueStream* stream, void* value, size_t size);
struct OF_ValueStream {
  OF_ValueStreamOp string;
  OF_ValueStreamOp bytes;
  OF_ValueStreamOp word;
  OF_ValueStreamOp doubleword;
  void* context;
};

// The machine's tree record, made (empty, unbuilt) when it has none; null
// for no machine.
OF_DeviceTree* OF_TreeOf(GenericMachine* machine);

// ---- Creating and adding entries.
OF_DeviceTreeNode* OF_NewNode(const char* path, uint32_t handle, uint32_t type, uint64_t scalar, const char* string,
                              const void* data, int32_t length);
// Creates an entry with the next handle and links it into the tree under the
// entry of its parent path, in path order; an entry of an equal path is
// replaced. Null when the entry could not be made or its parent is missing
// (the entry is then freed; its handle stays used).
OF_DeviceTreeNode* OF_AddNode(OF_DeviceTree* tree, const char* path, uint32_t type, uint64_t scalar,
                              const char* string, const void* data, int32_t length);
OF_DeviceTreeNode* OF_AddEntry(OF_DeviceTree* tree, const char* path, uint32_t type, uint64_t scalar,
                               const char* string);
OF_DeviceTreeNode* OF_AddEntryData(OF_DeviceTree* tree, const char* path, uint32_t type, uint64_t scalar,
                                   const void* data, int32_t length);
// node's path, '/', name and, with a unit, '@' and the unit; null when too long.
OF_DeviceTreeNode* OF_AddChild(OF_DeviceTreeNode* node, const char* name, const char* unit);
int OF_NodeExists(OF_DeviceTreeNode* node, const char* name, const char* unit);
// The child path into out (OF_PATH_MAX bytes); 0 when it would be too long.
int OF_MakeChildPath(const OF_DeviceTreeNode* node, const char* name, const char* unit, char* out);

OF_DeviceTreeNode* OF_AddPropInt(OF_DeviceTreeNode* node, const char* name, uint32_t value);
OF_DeviceTreeNode* OF_AddPropAddr(OF_DeviceTreeNode* node, const char* name, uint64_t value);
OF_DeviceTreeNode* OF_AddPropString(OF_DeviceTreeNode* node, const char* name, const char* value);
OF_DeviceTreeNode* OF_AddPropEnum(OF_DeviceTreeNode* node, const char* name, int kind);
OF_DeviceTreeNode* OF_AddPropEmpty(OF_DeviceTreeNode* node, const char* name);
OF_DeviceTreeNode* OF_AddPropArray(OF_DeviceTreeNode* node, const char* name, int32_t count);
OF_DeviceTreeNode* OF_AddPropArray64(OF_DeviceTreeNode* node, const char* name, int32_t count);
OF_DeviceTreeNode* OF_AddPropByteArray(OF_DeviceTreeNode* node, const char* name, int32_t count);

// ---- Values.
void OF_SetArrayElement(OF_DeviceTreeNode* property, int32_t index, uint32_t value);
void OF_SetArray64Element(OF_DeviceTreeNode* property, int32_t index, uint64_t value);
int OF_SetPropValue(OF_DeviceTreeNode* property, OF_ValueStream* source);
// Dynamic values are handed over as the guest reads them, one word per four
// bytes (OF_EnumBytes).
int OF_GetPropValue(OF_DeviceTreeNode* property, OF_ValueStream* sink);
int32_t OF_GetIntValue(const OF_DeviceTreeNode* entry);
// The bytes the guest reads for a dynamic property (big-endian words);
// false for a kind above 7. `caller` chooses the CPU slot and the memory map
// (null: slot 0 and the tree's first MCM).
bool OF_EnumBytes(const OF_DeviceTreeNode* property, ThreadState* caller, std::vector<uint8_t>* out);

// ---- Finding and walking.
OF_DeviceTreeNode* find_device(OF_DeviceTree* tree, const char* path);
OF_DeviceTreeNode* OF_FindNodeByPhandle(OF_DeviceTree* tree, uint32_t handle);
OF_DeviceTreeNode* OF_FindProperty(OF_DeviceTreeNode* node, const char* name);
OF_DeviceTreeNode* OF_FirstChild(OF_DeviceTreeNode* node);
OF_DeviceTreeNode* OF_NextPeer(OF_DeviceTreeNode* entry);
OF_DeviceTreeNode* OF_FirstProperty(OF_DeviceTreeNode* node);
OF_DeviceTreeNode* OF_NextProperty(OF_DeviceTreeNode* entry);
// The text after the last '/' of the entry's path (the whole path without one).
const char* OF_LastComponent(const OF_DeviceTreeNode* entry);
int OF_ComparePaths(const char* a, const char* b);

// ---- Whole tree.
void OF_PrintTree(OF_DeviceTree* tree);
void OF_ClearTree(OF_DeviceTree* tree);
void OF_FreeNode(OF_DeviceTreeNode* entry);
// At machine quit: frees the entries, the available list and the record.
void OF_Quit(GenericMachine* machine);
const char* OF_EnumToName(int kind);
int OF_NameToEnum(const char* name);
const char* OF_TypeName(uint32_t type);

// ---- Construction (of_build.cpp).
// Fills the machine's empty tree once; a second call warns and changes nothing.
void OF_BuildDeviceTree(OF_DeviceTree* tree, GenericMachine* machine);
// The path of the CPU node of a processor whose first thread has that
// global number, on a machine with that many hardware threads.
std::string OF_CpuNodePath(int total_threads, uint32_t first_thread);
// The machine's tree, built when it was not yet.
OF_DeviceTree* OF_BuiltTree(GenericMachine* machine);
// Adds a free range to the available list of the MCM's machine, merged with a
// range it touches; -1 when it overlaps a listed one.
int of_add_available_region(MCM* mcm, uint64_t start, uint64_t size);
int of_add_available_region_tree(OF_DeviceTree* tree, uint64_t start, uint64_t size);
void of_free_available_regions(OF_DeviceTree* tree);
