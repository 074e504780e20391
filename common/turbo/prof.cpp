// The instruction profile table (common/turbo/prof.h).
#include "common/turbo/prof.h"

#include <cstdio>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

namespace {

constexpr int kSlots = 1024;
constexpr int kBuckets = 1024;

struct prof_slot_s {
  Prof_Entry counts;
  uint32_t word;
  uint32_t used;  // a word of 0 is an instruction word like any other
};

struct prof_entry_s {
  uint64_t page;
  prof_slot_s slots[kSlots];
  prof_entry_s* next;
};

struct prof_table_s {
  prof_entry_s* buckets[kBuckets];
};

int Flag = 0;
prof_table_s* Table = nullptr;

prof_entry_s* new_entry(uint64_t page) {
  auto* e = static_cast<prof_entry_s*>(
      Tracked_Calloc(sizeof(prof_entry_s), sizeof(prof_entry_s), "prof_entry_s", __FILE__, __LINE__));
  e->page = page;
  return e;
}

void text_of(uint32_t word, uint64_t address, char* text, size_t size) {
  const InstrInfo* table = InstrInfo_GetTable(0);
  IOPDesc record;
  IOPDesc_Init(&record, nullptr);
  record.fetch.ea = address;
  record.word = word;
  record.info = Decoder_Slot ? Decoder_Slot(table, 0, word) : Decoder_Lookup(table, 0, word);
  char line[DISASSEMBLY_MAX];
  line[0] = '\0';
  Disassemble_Instruction(line, &record, 0);
  std::snprintf(text, size, "%s", line);
}

}  // namespace

int prof_is_on() { return Flag; }

void prof_enable() {
  if (Flag) return;
  Flag = 1;
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_INSTRUCTION_COUNTS, 1);
}

Prof_Entry* prof_record(uint32_t word, uint32_t slot, uint64_t page) {
  if (!Table)
    Table = static_cast<prof_table_s*>(
        Tracked_Calloc(sizeof(prof_table_s), sizeof(prof_table_s), "prof_table_s", __FILE__, __LINE__));
  slot &= kSlots - 1;
  page &= ~0xFFFull;
  prof_entry_s*& head = Table->buckets[(page >> 12) % kBuckets];
  for (prof_entry_s* e = head; e; e = e->next)
    if (e->page == page && e->slots[slot].used && e->slots[slot].word == word) return &e->slots[slot].counts;
  for (prof_entry_s* e = head; e; e = e->next)
    if (e->page == page && !e->slots[slot].used) {
      e->slots[slot].used = 1;
      e->slots[slot].word = word;
      return &e->slots[slot].counts;
    }
  prof_entry_s* e = new_entry(page);
  e->next = head;
  head = e;
  e->slots[slot].used = 1;
  e->slots[slot].word = word;
  return &e->slots[slot].counts;
}

void prof_dump() {
  if (Flag) Watch_Interest(WATCH_EVERY_THREAD, WATCH_INSTRUCTION_COUNTS, -1);
  Flag = 0;
  if (!Table) return;
  MESSAGE("<PROF>\n");
  for (prof_entry_s*& head : Table->buckets) {
    while (head) {
      prof_entry_s* e = head;
      for (int i = 0; i < kSlots; ++i) {
        const prof_slot_s& s = e->slots[i];
        if (s.counts.count == 0) continue;
        char text[500];
        text_of(s.word, s.counts.address, text, sizeof text);
        MESSAGE("prof 0x%llx 0x%llx %lld { %s }\n", static_cast<unsigned long long>(s.counts.address),
                static_cast<unsigned long long>(e->page + 4ull * static_cast<uint64_t>(i)),
                static_cast<long long>(s.counts.count), text);
      }
      head = e->next;
      Tracked_Free(e, __FILE__, __LINE__);
    }
  }
  Tracked_Free(Table, __FILE__, __LINE__);
  Table = nullptr;
  MESSAGE("</PROF>\n");
}
