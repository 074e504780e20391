/* count_reader PID [-h HISTORY] [-o FILE] [-s STOP] [-u USEC] [-e EXPECT]:
 * a reader of the event stream for the stream tests, built while the test
 * runs with the reader library's header and libemit_reader.a alone (what a
 * reader outside the project has).
 *
 * It follows the stream to its Footer and prints on standard output one
 * summary line:
 *   records N footer SEQ seq-errors E history-errors H first-tag T
 * (E: records whose seqid is not their sequence number; H: steps after
 * which the slot's first did not trail current by min(current, HISTORY)).
 * -o FILE: one line per record, "SEQ TAG" and for Instructions records
 * " EA CLASS" (hexadecimal), for Kernel_Thread_Call records " PID NAME", for MU_READ and
 * MU_WRITE records " SOURCE ADDRESS LENGTH" (the address hexadecimal). -s STOP: after STOP records it stops reading
 * and sleeps until it is killed (a reader that died without leaving).
 * -u USEC: sleeps USEC after every 1,000 records (a slow reader).
 * -e EXPECT: sets readers_expected before attaching. Exit status 0 after
 * a whole stream, 1 on a failure. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "emit_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PID [-h HISTORY] [-o FILE] [-s STOP] [-u USEC] [-e EXPECT]\n", argv[0]);
    return 1;
  }
  const int pid = atoi(argv[1]);
  int history = 0, expect = -1;
  long stop = -1, usec = 0;
  const char* dump = NULL;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-h") == 0) history = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "-o") == 0) dump = argv[i + 1];
    else if (strcmp(argv[i], "-s") == 0) stop = atol(argv[i + 1]);
    else if (strcmp(argv[i], "-u") == 0) usec = atol(argv[i + 1]);
    else if (strcmp(argv[i], "-e") == 0) expect = atoi(argv[i + 1]);
  }
  if (expect >= 0 && !EMIT_SetReadersExpected(pid, expect, 0)) return 1;
  eControl control;
  const int index = EMIT_AttachReader(pid, &control, history, 0);
  if (index < 0) return 1;
  if (!EMIT_ReadyWait(&control, index, 0)) return 1;
  FILE* out = dump ? fopen(dump, "w") : NULL;
  if (dump && !out) return 1;
  const emit_reader_slot* slot = &control.rData->reader[index];
  /* The cursor is on the Header (sequence 0) now. */
  unsigned long long records = 0, seq_errors = 0, history_errors = 0, footer = 0;
  const int first_tag = control.eData[EMIT_RING_INDEX(slot->current)].tag;
  for (uint64_t seq = slot->current;; seq = slot->current) {
    const emit_data* e = &control.eData[EMIT_RING_INDEX(seq)];
    ++records;
    if (e->seqid != seq) ++seq_errors;
    const uint64_t keep = seq < (uint64_t)history ? seq : (uint64_t)history;
    if (slot->current - slot->first != keep) ++history_errors;
    if (out) {
      fprintf(out, "%llu %d", (unsigned long long)seq, e->tag);
      if (e->tag == TAG_INSTRUCTIONS)
        fprintf(out, " %llx %x", (unsigned long long)e->payload.inst.ea, e->payload.inst.class_bits);
      if (e->tag == TAG_MU_READ || e->tag == TAG_MU_WRITE) {
        /* The source at byte 104 of the record, the address at 112, the length at 120. */
        uint16_t source;
        uint64_t address;
        int32_t length;
        memcpy(&source, e->payload.bytes + 80, sizeof source);
        memcpy(&address, e->payload.bytes + 88, sizeof address);
        memcpy(&length, e->payload.bytes + 96, sizeof length);
        fprintf(out, " %u %llx %d", (unsigned)source, (unsigned long long)address, (int)length);
      }
      if (e->tag == TAG_KERNEL_THREAD_CALL) {
        /* The process id at byte 24 of the record, the name's 80 bytes at 28. */
        int32_t pid;
        memcpy(&pid, e->payload.bytes, sizeof pid);
        fprintf(out, " %d %.80s", (int)pid, (const char*)e->payload.bytes + 4);
      }
      fputc('\n', out);
    }
    if (e->tag == TAG_FOOTER) {
      footer = seq;
      break;
    }
    if (stop >= 0 && (long)records >= stop) {
      if (out) fclose(out);
      for (;;) pause();
    }
    if (usec > 0 && records % 1000 == 0) usleep((useconds_t)usec);
    EMIT_AdvanceCurrent(&control, index);
  }
  if (out && fclose(out) != 0) return 1;
  EMIT_Quit(&control, index, 0);
  printf("records %llu footer %llu seq-errors %llu history-errors %llu first-tag %d\n", records, footer, seq_errors,
         history_errors, first_tag);
  return 0;
}
