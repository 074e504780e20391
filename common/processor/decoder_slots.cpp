// TEMPORARY decoder: one table with the invalid record only (see the
// header). Replaced by the decode tree and the instruction table.
#include "common/processor/decoder_slots.h"

namespace {

// Slot 0 is the invalid record; the real table adds its 625 records behind it.
const InstrInfo kStandardTable[1] = {
    {"INVALID", "", 0, 0, 0, 0, 1, nullptr},
};

}  // namespace

uint64_t Decoder_MapTable(uint64_t value) { return value; }

const InstrInfo* Decoder_Lookup(const InstrInfo* table, int /*zero*/, uint32_t /*word*/) {
  return InstrInfo_Invalid(table);
}

Decoder_Lookup_Fn Decoder_Slot = Decoder_Lookup;

const InstrInfo* InstrInfo_GetTable(int /*id*/) { return kStandardTable; }

const InstrInfo* InstrInfo_Invalid(const InstrInfo* table) { return table ? &table[0] : &kStandardTable[0]; }

uint32_t InstrInfo_Form(const InstrInfo* info) { return info ? info->form : 0; }
uint32_t InstrInfo_Class_Bits(const InstrInfo* info) { return info ? info->class_bits : 0; }
