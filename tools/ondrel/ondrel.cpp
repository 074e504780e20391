// ondrel SIMULATOR-PID DUMP-FILE: writes one line for every Transaction
// record of the simulator's event stream into the dump file, until the
// stream's Footer. Exit status 0 after a whole stream; anything else is a
// failure (255: bad arguments or a file that cannot be opened; 1: the
// stream could not be read).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emit_reader.h"
#include "trans_id.h"

namespace {

// A text field of the record, printed up to its NUL or the field's end.
int Length(const char* field, size_t size) { return static_cast<int>(strnlen(field, size)); }

void Write_Line(FILE* out, const emit_data* record) {
  const emit_transaction& t = record->payload.transaction;
  TRID id;
  std::memcpy(&id, t.trid, sizeof id);
  char text[32];
  TRID_ToString(&id, text, sizeof text);
  std::fprintf(out, "[%lld]:%s> '%.*s' at '%.*s' (mcm=%d, sid=%d, addr=%llx, len=%d) '%.*s'\n",
               static_cast<long long>(record->timestamp), text, Length(t.name, sizeof t.name), t.name,
               Length(t.where, sizeof t.where), t.where, record->mcm, t.source,
               static_cast<unsigned long long>(t.address), t.length, Length(t.note, sizeof t.note), t.note);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("Reader Started\n");
  if (argc < 3) {
    std::printf("ERROR: Usage: %s simulator-process-id csv-dump-file\n", argv[0]);
    return 255;
  }
  int pid = 0;
  if (!EMIT_ParsePid(argv[1], &pid)) {
    std::fprintf(stderr, "ERROR: '%s' is not a simulator process id\n", argv[1]);
    return 255;
  }
  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "Cannot open file '%s'\n", argv[2]);
    return 255;
  }
  eControl control;
  const int index = EMIT_AttachReader(pid, &control, 0, 1);
  if (index == -1) {
    std::fprintf(stderr, "ERROR: Failed to attach reader\n");
    std::fclose(out);
    return 1;
  }
  // A failed wait has left the stream already.
  if (!EMIT_ReadyWait(&control, index, 1)) {
    std::fclose(out);
    return 1;
  }
  for (;;) {
    EMIT_AdvanceCurrent(&control, index);
    const emit_data* record = &control.eData[EMIT_RING_INDEX(control.rData->reader[index].current)];
    if (record->tag == TAG_FOOTER) break;
    if (record->tag == TAG_TRANSACTION) Write_Line(out, record);
  }
  EMIT_Quit(&control, index, 1);
  std::printf("Reader Terminating\n");
  const bool written = std::fclose(out) == 0;
  return written ? 0 : 1;
}
