// The translator's decoder: the 17-bit key of an instruction word (primary
// opcode and the low 11 bits) indexes a table of crack numbers 1..505, each
// with a printable name and a flag word. 0 means not recognised.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Number of crack numbers, 0 (unknown) included.
constexpr int CRACK_COUNT = 506;
// Entries of the table: one per 17-bit key.
constexpr uint32_t CRACK_TABLE_SIZE = 0x20000;
// Flag of the branch instructions (b ... bla, numbers 31 to 42).
constexpr uint64_t CRACK_FLAG_BRANCH = 0x1000;

// The table index of an instruction word: the primary opcode in bits 16..11,
// the word's low 11 bits below it.
inline uint32_t crack_key(uint32_t word) { return ((word >> 15) & 0x1F800u) | (word & 0x7FFu); }

// The table is built by the compiler; these stay for callers that make sure
// of it first, and do nothing.
void crack_table_init();
// The same, behind a guard of its own (the translator's start-up calls both).
void crack_table_init_once();

// The crack number of an instruction word (0 when not recognised).
uint32_t crack_lookup(uint32_t word);
// The name of a crack number 0..505 ("unknown" for 0, unassigned numbers and
// anything out of range).
const char* crack_name(uint32_t number);
// The crack numbers that carry `name` (several may share one), in
// increasing order, as a view of the table's own index; none for a name no
// number carries.
std::span<const uint32_t> crack_numbers_of(std::string_view name);
// 1 when the crack number is a branch, else 0.
int crack_is_branch(uint32_t number);
// crack_is_branch of the word's crack number.
int insn_is_branch(uint32_t word);
