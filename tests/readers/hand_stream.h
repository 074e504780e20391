// A hand-made event stream: the two segments the simulator would make,
// under the key of this process, with the test as their writer. The
// segments go when the object does.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emit_data.h"

namespace readers_test {

class HandStream {
 public:
  // Segments of the given sizes (the simulator's by default).
  explicit HandStream(size_t control_size = EMIT_CONTROL_SIZE, size_t ring_size = EMIT_RING_SIZE) {
    pid = getpid();
    control_id = Create(EMIT_CONTROL_KEY(pid), control_size);
    ring_id = Create(EMIT_RING_KEY(pid), ring_size);
    if (control_id >= 0) control = static_cast<emit_reader_region*>(Attach(control_id));
    if (ring_id >= 0) ring = static_cast<emit_data*>(Attach(ring_id));
  }
  ~HandStream() {
    if (control) shmdt(control);
    if (ring) shmdt(ring);
    if (control_id >= 0) shmctl(control_id, IPC_RMID, nullptr);
    if (ring_id >= 0) shmctl(ring_id, IPC_RMID, nullptr);
  }
  HandStream(const HandStream&) = delete;
  HandStream& operator=(const HandStream&) = delete;

  bool ok() const { return control && ring; }

  // Writes the next record (its tag, sequence number and time stamp) and
  // publishes it.
  emit_data* write(int tag, uint64_t timestamp = 0) {
    const uint64_t seq = control->next_write;
    emit_data* r = &ring[EMIT_RING_INDEX(seq)];
    std::memset(r, 0, sizeof *r);
    r->tag = static_cast<uint8_t>(tag);
    r->cpu = 255;
    r->thread = 255;
    r->seqid = seq;
    r->timestamp = timestamp;
    __atomic_store_n(&control->next_write, seq + 1, __ATOMIC_RELEASE);
    return r;
  }
  // The stream as a reader finds it once the simulator has started it: the
  // Header written, `expected` readers awaited.
  void start(int expected) {
    control->readers_expected = expected;
    control->all_ready = 1;
    write(TAG_HEADER);
  }

  // Removes the segments a killed earlier process whose pid this one now
  // has may have left under this process's keys, when nobody is attached to
  // them; 1 when no segment is left under either key.
  static int RemoveStale() {
    const int pid = getpid();
    return RemoveStaleKey(EMIT_CONTROL_KEY(pid)) && RemoveStaleKey(EMIT_RING_KEY(pid));
  }

  // A segment of our own under the key; a stale one goes first.
  static int Create(key_t key, size_t size) {
    int id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
    if (id >= 0 || errno != EEXIST) return id;
    if (!RemoveStaleKey(key)) return -1;
    return shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
  }

  static int RemoveStaleKey(key_t key) {
    int stale = shmget(key, 0, 0);
    if (stale < 0) return 1;
    shmid_ds info;
    if (shmctl(stale, IPC_STAT, &info) != 0 || info.shm_nattch != 0) return 0;
    return shmctl(stale, IPC_RMID, nullptr) == 0;
  }

  static void* Attach(int id) {
    void* at = shmat(id, nullptr, 0);
    return at == reinterpret_cast<void*>(-1) ? nullptr : at;
  }

  int pid = 0;
  int control_id = -1;
  int ring_id = -1;
  emit_reader_region* control = nullptr;
  emit_data* ring = nullptr;
};

}  // namespace readers_test
