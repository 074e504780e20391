// Operation-type names of the instruction-table edits.
#pragma once

#include <cstdint>

struct InstrOptypeName {
  uint32_t value;
  const char* name;  // null ends the table
};

// The 39 names in search order, ended by a row with no name.
const InstrOptypeName* InstrOptype_Names();
// The value of the first name that begins with text (ignoring case); -1
// when none.
int InstrOptype_FromName(const char* text);
