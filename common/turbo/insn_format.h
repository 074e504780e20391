// The translator's instruction formatter: one guest instruction word as
// text by its crack number, for the frame dumps and the profile dump.
#pragma once

#include <cstddef>
#include <cstdint>

// Formats the word (at guest address `address`, which branch targets are
// relative to) into the buffer, cut to its size.
void insn_format(uint32_t word, char* buffer, size_t size, uint64_t address);

// Under TURBOX: "%s%llx : %s%s" for the big-endian guest word at the host
// address (prefix, address, text, suffix).
void insn_dump_line(uint64_t host_address, const char* prefix, const char* suffix);
// Under TURBOX: the lines of the generated host code of [start, end).
void host_code_dump(uint64_t start, uint64_t end);
