// The unit names of the memory words: the sizes "char", "byte", "int8", "1"
// (1 byte), "short", "half", "int16", "2" (2), "int", "word", "int32", "4"
// (4) and "long", "longlong", "int64", "8" (8), each known in all lower and
// in all upper case. The machine's `memory` words and the SPU's local-store
// words share them.
#pragma once

// The unit size of a unit name, or -1 (a name in mixed case is none). The
// name table is built on first use.
int MEMTCL_LookupName(const char* name);
// Builds the name table (a second call does nothing).
void MEMTCL_Init();
