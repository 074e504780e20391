// The transaction-trace steps of the DMA queues: each step of a command
// (enqueue, issue, translation, the chunks it is unrolled into, list
// element fetches, completion) becomes a Transaction record of the event
// stream under the command's transaction identifier, when the stream is on
// and Transaction records are selected.
#pragma once

#include <cstdint>

struct MFC_DMAQEntry;

// The entry's fresh identifier, described "NAME[0xOP]" by its opcode.
void DMAQ_NewTransaction(MFC_DMAQEntry* entry);
// One step: the formatted note (at most 63 characters), the address and
// the length, from the entry's SPE, at the location "DMA".
void DMAQ_TraceStep(MFC_DMAQEntry* entry, uint64_t address, int64_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The address a step of the whole command shows: its effective address
// once it is known, else all ones (a list before its first element).
uint64_t DMAQ_TraceAddress(const MFC_DMAQEntry* entry);
