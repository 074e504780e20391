// Tag stacks: named stacks of short text tags that a guest program pushes
// and pops through the call-through statistics-tag services to mark the
// phases of its work in the event stream. One pool per process, made by the
// first creation; a stack's identifier is its slot in the pool and is
// reused after deletion. Identifiers come from the guest, so every
// operation checks them.
#pragma once

#include <cstdint>

// Names and tags hold at most 79 characters and a NUL.
constexpr int TSTACK_TEXT = 80;
constexpr uint32_t TSTACK_EMPTY = 0xFFFFFFFFu;

struct TStack {
  char name[TSTACK_TEXT];
  uint32_t top;       // index of the top tag, TSTACK_EMPTY when empty
  uint32_t capacity;  // allocated tag entries
  char (*tags)[TSTACK_TEXT];
};

struct TStack_Pool {
  uint32_t used;      // slots in use or once used
  uint32_t capacity;  // allocated slots; grows by 10
  TStack** slots;     // a null slot is free
};

// The pool, or none before the first creation.
const TStack_Pool* TStack_GetPool();
// The stack of an identifier, or none when it names no stack.
const TStack* TStack_Get(int64_t id);

// A new stack named after `name` (79 characters), or "<%d>" with its
// identifier when none is given; the identifier.
int32_t TStack_New(const char* name);
// 1 pushed; 0 when the identifier names no stack.
int TStack_Push(int64_t id, const char* tag);
// Removes the top; `out` (TSTACK_TEXT bytes) receives the new top tag, or an
// empty string. 1 when a tag was removed, 0 when the stack was empty or
// does not exist.
int TStack_Pop(int64_t id, char* out);
// Copies the top tag into `out` (empty when none); 1 when the stack is not
// empty.
int TStack_Top(int64_t id, char* out);
// The stack's name, or none.
const char* TStack_Name(int64_t id);
// top + 1, or 0 when empty or missing.
uint32_t TStack_Depth(int64_t id);
// Frees the stack and its tags; the slot becomes free.
void TStack_Delete(int64_t id);
// Deletes every stack, the slot array and the pool.
void TStack_PoolDelete();

// Gives the SPU host services the tag stacks. Start-up calls it once.
void TStack_FillHooks();
