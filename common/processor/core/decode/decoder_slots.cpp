// The two decoder slots and the decoder selection.
#include <cstdio>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/utils/watch.h"

Decoder_Lookup_Fn Decoder_Slot = Decoder_Lookup;
Decoder_MapTable_Fn Decoder_Map_Slot = Decoder_MapTable;

void Decoder_Set_Slot(Decoder_Lookup_Fn lookup) {
  const bool was_own = Decoder_Slot == Decoder_Lookup;
  Decoder_Slot = lookup;
  if (was_own != (lookup == Decoder_Lookup)) Watch_Interest(WATCH_EVERY_THREAD, WATCH_DECODER, was_own ? 1 : -1);
}

const InstrInfo* Decoder_MapTable(const InstrInfo* table) { return table; }

int SelectDecoder(const char* name) {
  const char* rest = name ? name : "";
  if (std::strlen(rest) > 5 && std::strncmp(rest, "PROC_", 5) == 0) rest += 5;
  if (std::strcmp(rest, "ZEM") == 0) {
    Decoder_Set_Slot(Decoder_Lookup);
    Decoder_Map_Slot = Decoder_MapTable;
    return 1;
  }
  std::fprintf(stderr, "*** ERROR: SelectDecoder() called with unrecognized processor name: %s\n", name ? name : "");
  // An emptied lookup slot would make every later decode call through a null
  // pointer; the slots keep the one decoder there is instead.
  return 0;
}
