// Whole-value and named-field access to the described registers of the
// device models (a register's value and fields live in a FieldSet).
#pragma once

#include <cstdint>

struct FieldSet;

// The register's 64-bit value word.
uint64_t Register_GetWord2(const FieldSet* reg);
// Stores the whole value.
void Register_SetWord2(FieldSet* reg, uint64_t value);
// The named field's bits, right-aligned. An unknown field is reported and
// reads as 0.
uint64_t Register_GetField(const FieldSet* reg, const char* field);
// Replaces the named field's bits with the low bits of value, keeping the
// others. An unknown field is reported and nothing changes.
void Register_SetField(FieldSet* reg, const char* field, uint64_t value);
