// Field values: a 64-bit value seen as named bit fields (a device register),
// with initial field values from the configuration and the Tcl sub-table
// "field" (display, set).
#pragma once

#include <cstdint>

#include <tcl.h>

struct ConfigObject;
struct SimCmdSelection;
struct SimCmdTable;

// Bit positions inside the set's width (bit 0 the most significant), and
// the same positions in 64-bit big-endian numbering.
struct Range {
  uint32_t start;
  uint32_t end;
  uint32_t start64;
  uint32_t end64;
  uint32_t length;
};

struct FieldSet;
// Replacement for the display or set word: (set, interpreter, words).
using FieldSet_Handler = int (*)(FieldSet* set, Tcl_Interp* interp, int argc, const char* argv[]);

struct FieldSet {
  char* name;
  char* path;
  uint64_t value;
  uint32_t width;
  Tcl_HashTable fields;  // field name -> Range*
  FieldSet_Handler display_handler;
  FieldSet_Handler set_handler;
};

void Field_New(FieldSet* set);
// The variable part: (const char* field name, int start, int end) triples,
// ended by a null name.
void Field_Set_Init(FieldSet* set, const char* base_path, const char* name, uint64_t default_value,
                    uint32_t width, ConfigObject* object, FieldSet_Handler display_handler,
                    FieldSet_Handler set_handler, ...);
void Range_Init(FieldSet* set, const char* field_name, uint32_t start, uint32_t end, ConfigObject* object);
void Field_Define(FieldSet* set, const char* field_name, uint32_t bit, ConfigObject* object);
SimCmdTable* Field_CmdTable(FieldSet* set, SimCmdTable* parent);

// The field's bits; 0 for a field that lies past the width.
uint64_t Field_Get(const FieldSet* set, const Range* range);
// The low `length` bits of v into the field's bits.
void Field_Put(FieldSet* set, const Range* range, uint64_t v);

int TCL_Display(SimCmdSelection* sel, void* field_set, Tcl_Interp* interp, int argc, const char* argv[]);
int TCL_Set(SimCmdSelection* sel, void* field_set, Tcl_Interp* interp, int argc, const char* argv[]);
