// Registry of named simulator objects, one per process: configuration
// objects, machines, processors, threads and SPUs register themselves when
// created; commands and triggers look them up by row index.
#pragma once

#include <cstdint>

// Object kinds.
enum : int {
  OBJECT_KIND_CONFIG = 1,
  OBJECT_KIND_MACHINE = 2,
  OBJECT_KIND_PROCESSOR = 3,
  OBJECT_KIND_THREAD = 4,
  OBJECT_KIND_SPU = 5,
};

// Bit of BaseObject_t::flags set when the row is deleted (the row keeps its
// place and index).
constexpr uint32_t BASE_OBJECT_DELETED = 1;

struct BaseObject_t {
  uint32_t flags;  // 0 when registered
  uint32_t index;  // the row's own index
  char* name;      // tracked copy
  int kind;
  void* object;
};

// The rows, grown 256 at a time.
struct ObjectList_Registry_t {
  BaseObject_t* rows;
  uint32_t used;
  uint32_t allocated;
};
extern ObjectList_Registry_t ObjectList_Registry;

constexpr uint32_t OBJECT_LIST_GROWTH = 256;

// Registers an object and returns its row index.
int ObjectList_Register(const char* name, int kind, void* object);
// Rows in use.
int ObjectList_Count();
// The row at index, or none outside the rows in use.
BaseObject_t* ObjectList_Row(int index);
// Fields of a row (none, 0 or none for an index outside the rows in use).
const char* ObjectList_Name(int index);
void* ObjectList_Pointer(int index);
int ObjectList_Kind(int index);
// 1 when the row's kind is a thread.
int ObjectList_IsThread(int index);
// "Configuration Object", "Machine", "Processor", "Thread", "SPU", else
// "Unknown object type".
const char* ObjectKind_Name(int kind);
