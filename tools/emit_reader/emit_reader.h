/* The reader's side of the event stream: attach to a running simulator by
 * its process id, wait until the stream has started and every expected
 * reader is there, step a cursor from record to record, leave.
 *
 * A reader program uses this header and libemit_reader.a and nothing else.
 * Plain C functions over a record the caller keeps; every message goes to
 * standard error. The calling order: EMIT_AttachReader, EMIT_ReadyWait (the
 * record at the cursor is then the Header), EMIT_AdvanceCurrent once per
 * record until the one the reader ends on (normally the Footer), EMIT_Quit.
 * EMIT_SetReadersExpected may be called by any process before the readers
 * attach. */
#ifndef PELLHARNE_EMIT_READER_H
#define PELLHARNE_EMIT_READER_H

#include <stdint.h>

#include "emit_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One attachment, in the reader's own memory. */
typedef struct eControl {
  int32_t pid;                /* the simulator's process id */
  int32_t key;                /* pid x 4 */
  int32_t eShmid;             /* the ring */
  int32_t rShmid;             /* the control segment */
  emit_reader_region* rData;  /* the attached control segment */
  const emit_data* eData;     /* the attached ring, read-only */
} eControl;

/* The reader index 0..9, or -1 (with its message) when the segments are
 * not there, are not the simulator's (another user's, another size), or
 * ten readers are attached already. history: at most 65,535. */
int EMIT_AttachReader(int pid, eControl* control, int history, int verbose);
/* 1 with the process id in *pid when text is a whole positive decimal
 * number whose key (pid x 4) fits, else 0. */
int EMIT_ParsePid(const char* text, int* pid);
/* Nonzero once the stream has started and all expected readers are
 * attached; 0 when it gave up, the reader having quit already (do not call
 * EMIT_Quit again). */
int EMIT_ReadyWait(eControl* control, int index, int verbose);
/* Waits for the record after the current one, moves the cursor onto it and
 * returns the new min_first. The record is then eData[EMIT_RING_INDEX(
 * rData->reader[index].current)]. A simulator that no longer exists ends
 * the reader while it waits. */
uint64_t EMIT_AdvanceCurrent(eControl* control, int index);
/* 1 when readers_expected was set, else 0 (at most 10 readers). */
int EMIT_SetReadersExpected(int pid, int count, int verbose);
/* Leaves the stream; the result of the last detach (0 on success). */
int EMIT_Quit(eControl* control, int index, int verbose);

/* A signal a reader catches, and the name a failure to catch it is
 * reported under. */
typedef struct EMIT_Signal {
  int number;
  const char* name;
} EMIT_Signal;
/* Has handler catch each of the count signals, with no flags and nothing
 * blocked; a signal that cannot be caught is reported with perror under
 * its name. */
void EMIT_CatchSignals(const EMIT_Signal* signals, int count, void (*handler)(int));

/* The readers' names of the tags, in the order names are looked up. */
typedef struct EMIT_TagName {
  const char* name;
  int tag;
} EMIT_TagName;
#define EMIT_TAG_NAME_COUNT 77
extern const EMIT_TagName EMIT_TagNames[EMIT_TAG_NAME_COUNT];

#ifdef __cplusplus
}
#endif

#endif
