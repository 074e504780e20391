/* The event-stream reader library (see emit_reader.h). */
#define _DEFAULT_SOURCE
#include "emit_reader.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

/* The waits. A test build of the library shortens them; every other
 * build has these. */
#ifndef EMIT_READER_FIND_TRIES
#define EMIT_READER_FIND_TRIES 5 /* looks for the ring, one second apart */
#endif
#ifndef EMIT_READER_HEADER_WAIT_SECONDS
#define EMIT_READER_HEADER_WAIT_SECONDS 90 /* for the stream's first record */
#endif
#ifndef EMIT_READER_ATTACH_CHECK_US
#define EMIT_READER_ATTACH_CHECK_US 1000000 /* between checks that every reader attached */
#endif
/* With the default interval of one second, these 20 checks add up to the 20 seconds named in the
   message EMIT_ReadyWait prints when it gives up. That text is fixed, so count, interval and
   message belong together. */
#define EMIT_READER_ATTACH_CHECKS 20
/* At 50 microseconds a poll, EMIT_READER_ALIVE_POLLS is 1000000 / 50 = 20000, so a waiting reader
   looks for its simulator about once a second at most. */
#define EMIT_READER_POLL_US 50
/* How often a waiting reader asks whether its simulator still exists. */
#define EMIT_READER_ALIVE_POLLS (1000000 / EMIT_READER_POLL_US)

int EMIT_ParsePid(const char* text, int* pid) {
  /* strtol leaves errno alone when it succeeds, so a value left by an earlier call would be taken
     for an overflow. */
  errno = 0;
  char* end = NULL;
  const long value = strtol(text, &end, 10);
  /* Each test refuses another input: errno an overflow of long, end == text a word without digits,
     *end trailing characters as in "12x". INT_MAX / 4 is 536870911, the largest id whose fourfold
     still fits an int. *pid is not touched on refusal. */
  if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > INT_MAX / 4) return 0;
  *pid = (int)value;
  return 1;
}

void EMIT_CatchSignals(const EMIT_Signal* signals, int count, void (*handler)(int)) {
  for (int i = 0; i < count; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (sigaction(signals[i].number, &action, NULL) != 0) perror(signals[i].name);
  }
}

static void Sleep_Us(long microseconds) {
  struct timespec t;
  t.tv_sec = microseconds / 1000000;
  t.tv_nsec = (microseconds % 1000000) * 1000;
  /* nanosleep writes the time still to go back into t, so a signal only interrupts the sleep and
     the rest of it follows. The full time passes however many signals arrive. */
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

static double Seconds_Now(void) {
  struct timespec t;
  /* The monotonic clock does not jump when the date is set, so a deadline built on it neither
     comes early nor moves away. */
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A segment found by its key is used only when this user made it and it
 * has the size the simulator gives it: a segment under a predictable key
 * may be anybody's. */
static int Is_Simulators(int id, size_t size) {
  struct shmid_ds info;
  if (shmctl(id, IPC_STAT, &info) != 0) return 0;
  const uid_t me = geteuid();
  /* cuid is the creator and uid the present owner; both must be this user, since ownership can be
     changed after creation. The size must be exact, because the callers then use the memory as the
     ring or the control structure. */
  return info.shm_perm.cuid == me && info.shm_perm.uid == me && info.shm_segsz == size;
}

static int Slot_Ok(const eControl* control, int index) {
  /* Detach and EMIT_Quit set both pointers to NULL, so this test also turns away calls made after
     the reader has left the stream. */
  return control && control->rData && control->eData && index >= 0 && index < EMIT_MAX_READERS;
}

static void Detach(eControl* control) {
  if (control->rData) shmdt((const void*)control->rData);
  if (control->eData) shmdt((const void*)control->eData);
  control->rData = NULL;
  control->eData = NULL;
}

int EMIT_AttachReader(int pid, eControl* control, int history, int verbose) {
  if (!control) {
    fprintf(stderr, "ERROR: eControl is NULL\n");
    return -1;
  }
  if (history > EMIT_MAX_HISTORY) {
    fprintf(stderr, "ERROR: requested history size of %d is greater than the EMITTER data size of %d\n", history,
            EMIT_DATA_ENTRIES);
    return -1;
  }
  control->pid = pid;
  control->key = EMIT_KEY(pid);
  /* The ids and pointers get their "nothing there" values before the first step that can fail.
     Detach and Slot_Ok rely on NULL to tell what is attached. */
  control->eShmid = -1;
  control->rShmid = -1;
  control->rData = NULL;
  control->eData = NULL;
  if (verbose) fprintf(stderr, "READER: Shared Memory Key is %d\n", control->key);

  int ring = -1;
  /* The first look comes at once and a second passes before each later one, so five looks take
     about four seconds. */
  for (int tries = 0; tries < EMIT_READER_FIND_TRIES; ++tries) {
    if (tries > 0) sleep(1);
    /* The key is a multiple of four, which leaves its low bits free to tell the segments apart:
       process 1000 has key 4000, control segment 4001 and ring 4002. Without IPC_CREAT, shmget
       only finds a segment and never makes one. */
    ring = shmget(control->key | 2, 0, 0);
    if (ring >= 0) break;
  }
  if (ring < 0) {
    fprintf(stderr, "ERROR: shmget returned -1\n");
    return -1;
  }
  control->eShmid = ring;
  /* A segment that fails the check gets the same (void*)-1 as a failed shmat, so one error path
     serves both. */
  void* data = Is_Simulators(ring, EMIT_RING_SIZE) ? shmat(ring, NULL, SHM_RDONLY) : (void*)-1;
  if (data == (void*)-1) {
    fprintf(stderr, "ERROR: shmat returned -1\n");
    return -1;
  }
  control->eData = (const emit_data*)data;
  if (verbose) fprintf(stderr, "READER: Writer Data found at 0x%08lX\n", (unsigned long)data);

  int region = shmget(control->key | 1, 0, 0);
  if (region < 0) {
    fprintf(stderr, "ERROR: shmget returned -1\n");
    Detach(control);
    return -1;
  }
  control->rShmid = region;
  void* shared = Is_Simulators(region, EMIT_CONTROL_SIZE) ? shmat(region, NULL, 0) : (void*)-1;
  if (shared == (void*)-1) {
    fprintf(stderr, "ERROR: shmat returned -1\n");
    Detach(control);
    return -1;
  }
  control->rData = (emit_reader_region*)shared;
  if (verbose) fprintf(stderr, "READER: Reader Data found at 0x%08lX\n", (unsigned long)shared);

  /* Readers started together each take their own index. */
  emit_reader_region* r = control->rData;
  /* The atomic add returns the new count, so the third reader to attach gets 3 - 1 = index 2. A
     separate read and write could hand two readers the same index. */
  const int index = __atomic_add_fetch(&r->readers_attached, 1, __ATOMIC_SEQ_CST) - 1;
  if (index < 0 || index >= EMIT_MAX_READERS) {
    fprintf(stderr, "ERROR: MAXIMUM readers of %d exceeded\n", EMIT_MAX_READERS);
    /* The count goes back, or every later run would wait for a reader that
     * is not there. */
    __atomic_sub_fetch(&r->readers_attached, 1, __ATOMIC_SEQ_CST);
    Detach(control);
    return -1;
  }
  emit_reader_slot* slot = &r->reader[index];
  /* The slot is filled before ready is set. The release store keeps that order for any process
     that loads ready with acquire ordering. */
  slot->first = 0;
  slot->current = 0;
  slot->history = history;
  __atomic_store_n(&slot->ready, 1, __ATOMIC_RELEASE);
  fprintf(stderr, "READER: Reader #%d attached\n", index);
  return index;
}

/* Two waits follow each other: first for anything to be written at all, then for the number of
   attached readers to equal the number expected. Each failure after the slot check calls EMIT_Quit
   before it returns 0, so the control's pointers are NULL by then. */
int EMIT_ReadyWait(eControl* control, int index, int verbose) {
  if (!Slot_Ok(control, index)) return 0;
  emit_reader_region* r = control->rData;
  if (verbose) fprintf(stderr, "READER(%d): Reader Waiting for Header %d in Emitter Data\n", index, TAG_HEADER);
  const double give_up = Seconds_Now() + EMIT_READER_HEADER_WAIT_SECONDS;
  while (__atomic_load_n(&r->next_write, __ATOMIC_ACQUIRE) == 0) {
    if (Seconds_Now() >= give_up) {
      fprintf(stderr, "READER(%d): waited %d seconds; no emitter data ... Exiting\n", index,
              EMIT_READER_HEADER_WAIT_SECONDS);
      EMIT_Quit(control, index, verbose);
      return 0;
    }
    Sleep_Us(EMIT_READER_POLL_US);
  }
  /* The cursor is still 0 from EMIT_AttachReader, so this is the first record of the stream. The
     acquire load in the loop above keeps this read from moving ahead of it. */
  const int tag = control->eData[EMIT_RING_INDEX(r->reader[index].current)].tag;
  if (tag != TAG_HEADER) {
    fprintf(stderr, "READER(%d): Did not find TAG_HEADER (%d) found %d ... Exiting\n", index, TAG_HEADER, tag);
    EMIT_Quit(control, index, verbose);
    return 0;
  }
  if (verbose) fprintf(stderr, "READER(%d): Reader Found the Header in Emitter Data\n", index);
  for (int check = 0; check < EMIT_READER_ATTACH_CHECKS; ++check) {
    const int expected = __atomic_load_n(&r->readers_expected, __ATOMIC_ACQUIRE);
    /* Both counts are loaded afresh in each round, since either may change meanwhile. An expected
       count of 0 is taken as not set yet. */
    if (expected != 0 && expected == __atomic_load_n(&r->readers_attached, __ATOMIC_ACQUIRE)) return 1;
    Sleep_Us(EMIT_READER_ATTACH_CHECK_US);
    if (verbose)
      fprintf(stderr, "READER(%d): ReadyWait still waiting for all readers to attach (countdown=%d)\n", index,
              EMIT_READER_ATTACH_CHECKS - 1 - check);
  }
  fprintf(stderr, "READER(%d): ReadyWait failed waiting 20 seconds for all readers to attach. Exiting...\n", index);
  EMIT_Quit(control, index, verbose);
  return 0;
}

uint64_t EMIT_AdvanceCurrent(eControl* control, int index) {
  if (!Slot_Ok(control, index)) return 0;
  emit_reader_region* r = control->rData;
  emit_reader_slot* slot = &r->reader[index];
  const uint64_t next = slot->current + 1;
  /* next_write is the position to be written next, so a reader whose next position equals it has
     nothing to read. With current at 4 and next_write at 5 it waits; once next_write is 6, record
     5 can be read. */
  for (long polls = 0; EMIT_RING_INDEX(next) == EMIT_RING_INDEX(__atomic_load_n(&r->next_write, __ATOMIC_ACQUIRE));) {
    Sleep_Us(EMIT_READER_POLL_US);
    /* A simulator that is paused still exists and is waited for; one that
     * is gone writes nothing more. */
    if (++polls % EMIT_READER_ALIVE_POLLS == 0 && kill(control->pid, 0) != 0 && errno == ESRCH) {
      fprintf(stderr, "READER(%d): the simulator (process %d) no longer exists ... Exiting\n", index, control->pid);
      /* Quitting before the exit clears this reader's slot and lowers the shared counts, so the
         remaining readers do not count it. */
      EMIT_Quit(control, index, 0);
      exit(1);
    }
  }
  slot->current = next;
  /* first trails the cursor by at most history records. With history 2, moving to record 3 gives 3
     - 0 > 2 and first becomes 1; with history 0 it follows the cursor. One step is enough because
     the cursor also moves by one per call. */
  if ((int64_t)(next - slot->first) > slot->history) slot->first = slot->first + 1;

  /* The scan finds the oldest record that a ready reader still holds; -1 means none found yet.
     Slots that are not ready are passed over, so a reader that has quit does not hold the minimum
     back. */
  int64_t tmp_min_first = -1;
  for (int i = 0; i < EMIT_MAX_READERS; ++i) {
    if (!r->reader[i].ready) continue;
    const int64_t first = (int64_t)r->reader[i].first;
    if (first != -1 && (tmp_min_first == -1 || first < tmp_min_first)) tmp_min_first = first;
  }
  if (tmp_min_first == -1) {
    fprintf(stderr, "ERROR: tmp_min_first == -1, readers:%d, first=%lld, ready=%d\n", r->readers_expected,
            (long long)r->reader[0].first, r->reader[0].ready);
    exit(-1);
  }
  __atomic_store_n(&r->min_first, (uint64_t)tmp_min_first, __ATOMIC_RELEASE);
  return (uint64_t)tmp_min_first;
}

int EMIT_SetReadersExpected(int pid, int count, int verbose) {
  const int key = EMIT_KEY(pid);
  if (verbose) fprintf(stderr, "READER: Shared Memory Key is %d\n", key);
  const int region = shmget(key | 1, 0, 0);
  if (region < 0) {
    fprintf(stderr, "ERROR: shmget returned -1\n");
    return 0;
  }
  /* The attachment lasts only for the one store below, and the paths after it succeeds detach
     again. No reader slot is taken, so the caller does not count as attached. */
  void* shared = Is_Simulators(region, EMIT_CONTROL_SIZE) ? shmat(region, NULL, 0) : (void*)-1;
  if (shared == (void*)-1) {
    fprintf(stderr, "ERROR: shmat returned -1\n");
    return 0;
  }
  if (count > EMIT_MAX_READERS) {
    fprintf(stderr, "ERROR: readers_expected %d exceeded MAXIMUM readers %d\n", count, EMIT_MAX_READERS);
    shmdt(shared);
    return 0;
  }
  __atomic_store_n(&((emit_reader_region*)shared)->readers_expected, count, __ATOMIC_SEQ_CST);
  shmdt(shared);
  return 1;
}

int EMIT_Quit(eControl* control, int index, int verbose) {
  if (verbose) fprintf(stderr, "READER: Emitter #%d exiting\n", index);
  if (!Slot_Ok(control, index)) return -1;
  emit_reader_region* r = control->rData;
  /* The slot stops being ready before the counts fall, so the scan in EMIT_AdvanceCurrent no
     longer lets it hold back min_first. A second call ends at the check above with -1 and does not
     lower the counts twice. */
  __atomic_store_n(&r->reader[index].ready, 0, __ATOMIC_RELEASE);
  /* Both counts go down together: the simulator's test that as many
   * readers are attached as expected still holds for those that remain. */
  __atomic_sub_fetch(&r->readers_expected, 1, __ATOMIC_SEQ_CST);
  __atomic_sub_fetch(&r->readers_attached, 1, __ATOMIC_SEQ_CST);
  shmdt((const void*)control->rData);
  control->rData = NULL;
  const int result = shmdt((const void*)control->eData);
  control->eData = NULL;
  return result;
}
