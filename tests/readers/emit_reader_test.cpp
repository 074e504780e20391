// The reader library against a hand-made stream (this process is the
// writer): attaching and its refusals, the ready handshake and its
// give-ups (with the library's waits made short), the cursor, the history
// window, min_first, and leaving.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emit_reader.h"
#include "hand_stream.h"

namespace {

using readers_test::HandStream;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The cursor `current` is a running record number that goes on past the ring size, so it has to go
// through EMIT_RING_INDEX before it indexes eData. The control must still be attached, because
// leaving sets rData and eData to null.
const emit_data* Current(const eControl& c, int index) {
  return &c.eData[EMIT_RING_INDEX(c.rData->reader[index].current)];
}

TEST(EmitReader, AttachTakesASlot) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  eControl c;
  // googletest allows one stderr capture at a time, so each capture is read back before the next
  // one starts.
  CaptureStderr();
  // The arguments ask for a history of 7 records and, with the last 1, for progress messages on
  // stderr. The other tests pass 0 when they compare an error text exactly.
  const int index = EMIT_AttachReader(s.pid, &c, 7, 1);
  const std::string err = GetCapturedStderr();
  ASSERT_EQ(index, 0);
  EXPECT_EQ(c.pid, s.pid);
  EXPECT_EQ(c.key, s.pid * 4);
  EXPECT_EQ(c.eShmid, s.ring_id);
  EXPECT_EQ(c.rShmid, s.control_id);
  EXPECT_THAT(err, HasSubstr("READER: Shared Memory Key is " + std::to_string(s.pid * 4) + "\n"));
  EXPECT_THAT(err, HasSubstr("READER: Writer Data found at 0x"));
  EXPECT_THAT(err, HasSubstr("READER: Reader Data found at 0x"));
  EXPECT_THAT(err, HasSubstr("READER: Reader #0 attached\n"));
  const emit_reader_slot& slot = s.control->reader[0];
  // A history of 7 doesn't move the window at attach: both ends start at record 0, and the
  // distance grows as the cursor steps.
  EXPECT_EQ(slot.first, 0u);
  EXPECT_EQ(slot.current, 0u);
  EXPECT_EQ(slot.history, 7);
  EXPECT_EQ(slot.ready, 1);
  EXPECT_EQ(s.control->readers_attached, 1);
  // The ring is the simulator's to write: a reader maps it read-only.
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer takes the fault and reports it before it ends the child.
  EXPECT_DEATH(const_cast<emit_data*>(c.eData)->tag = 9, "SEGV");
#else
  // The store runs in a forked child, so the fault ends that child and not the test. If the ring
  // were mapped writable, the child would carry on and the expectation would fail.
  EXPECT_EXIT(const_cast<emit_data*>(c.eData)->tag = 9, testing::KilledBySignal(SIGSEGV), "");
#endif
  EXPECT_EQ(EMIT_Quit(&c, index, 0), 0);
}

// The window runs from `first` to `current` with both ends included, so a history of 65535 plus
// the current record fills all 65536 places. A history of 65536 would need one more place than the
// ring has.
TEST(EmitReader, TheHistoryIsAtMostTheRingLessOne) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  eControl c;
  CaptureStderr();
  EXPECT_EQ(EMIT_AttachReader(s.pid, &c, 65536, 0), -1);
  EXPECT_EQ(GetCapturedStderr(),
            "ERROR: requested history size of 65536 is greater than the EMITTER data size of 65536\n");
  // A refused attach must leave the count as it was, or the simulator's side would see a reader
  // that doesn't exist.
  EXPECT_EQ(s.control->readers_attached, 0);
  const int index = EMIT_AttachReader(s.pid, &c, 65535, 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(s.control->reader[0].history, 65535);
  EMIT_Quit(&c, index, 0);
}

// Segments a reader must not take: missing, of the wrong size, or not this
// user's (a segment under a predictable key may be anybody's).
TEST(EmitReader, AttachRefusesSegmentsThatAreNotTheSimulators) {
  eControl c;
  CaptureStderr();
  // No segments exist for this process yet, but the message is about the null eControl, so that
  // check comes before the segment lookup.
  EXPECT_EQ(EMIT_AttachReader(getpid(), nullptr, 0, 0), -1);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: eControl is NULL\n");
  {
    CaptureStderr();
    EXPECT_EQ(EMIT_AttachReader(getpid(), &c, 0, 0), -1);
    EXPECT_EQ(GetCapturedStderr(), "ERROR: shmget returned -1\n");
  }
  // Each row spoils one property and keeps the others right, so a refusal can be put down to that
  // property.
  struct Case {
    const char* what;
    size_t control_size, ring_size;
    bool other_owner;
  } cases[] = {
      {"a small ring", EMIT_CONTROL_SIZE, 4096, false},
      {"a large control segment", 4096, EMIT_RING_SIZE, false},
      {"a ring of another user", EMIT_CONTROL_SIZE, EMIT_RING_SIZE, true},
  };
  for (const Case& k : cases) {
    HandStream s(k.control_size, k.ring_size);
    ASSERT_GE(s.control_id, 0) << k.what;
    ASSERT_GE(s.ring_id, 0) << k.what;
    if (k.other_owner) {
      // Giving the ring to another uid leaves its creator uid unchanged, and the kernel grants the
      // creator the owner's permissions too. A refusal here therefore has to come from the
      // library's own look at the owner.
      shmid_ds info{};
      ASSERT_EQ(shmctl(s.ring_id, IPC_STAT, &info), 0);
      // Root takes 65534 and any other user the next uid, so the new owner differs from this
      // process: uid 1000 gives 1001.
      info.shm_perm.uid = getuid() == 0 ? 65534 : getuid() + 1;
      if (shmctl(s.ring_id, IPC_SET, &info) != 0) continue;  // only the owner or root may
    }
    CaptureStderr();
    EXPECT_EQ(EMIT_AttachReader(s.pid, &c, 0, 0), -1) << k.what;
    EXPECT_EQ(GetCapturedStderr(), "ERROR: shmat returned -1\n") << k.what;
    // The count is read where the control segment is mapped and has its full size; the 4096-byte
    // segment of the second row is left out.
    if (s.control && k.control_size == EMIT_CONTROL_SIZE) {
      EXPECT_EQ(s.control->readers_attached, 0) << k.what;
    }
  }
}

TEST(EmitReader, TheEleventhReaderIsRefusedAndNotCounted) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  // A slot belongs to an eControl and not to a process, so one process can fill all ten slots by
  // itself, in the order 0 to 9.
  std::vector<eControl> readers(11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(EMIT_AttachReader(s.pid, &readers[i], 0, 0), i);
  CaptureStderr();
  EXPECT_EQ(EMIT_AttachReader(s.pid, &readers[10], 0, 0), -1);
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("ERROR: MAXIMUM readers of 10 exceeded\n"));
  EXPECT_EQ(s.control->readers_attached, 10);
  // The refused eleventh control holds no slot and must not be passed to EMIT_Quit; ten leaves
  // bring the count back to 0.
  for (int i = 0; i < 10; ++i) EMIT_Quit(&readers[i], i, 0);
  EXPECT_EQ(s.control->readers_attached, 0);
}

// Readers started together, as separate processes: each has its own slot.
TEST(EmitReader, ReadersAttachingTogetherTakeSlotsOfTheirOwn) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  // `go` is the starting gate, on which no byte is ever sent, and `answers` carries one byte from
  // each child back to the parent.
  int go[2], answers[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(answers), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 10; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child must close its own copy of the write end. While any copy is open, the read below
      // can't see the end of the pipe, and the child would wait on itself.
      close(go[1]);
      char byte;
      // Every child waits here until the pipe closes, then all attach at once.
      while (read(go[0], &byte, 1) > 0) {
      }
      eControl c;
      const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
      // The answer is signed so that a refusal, -1, arrives as -1. Single-byte writes to a pipe
      // don't mix, so the children can share it.
      const signed char answer = static_cast<signed char>(index);
      if (write(answers[1], &answer, 1) != 1) _exit(2);
      // _exit skips the destructors and exit handlers that the child copied from the test process,
      // so its copy of `s` isn't torn down.
      _exit(0);
    }
    children.push_back(child);
  }
  close(go[0]);
  // Closing the last write end of `go` releases the waiting children together.
  close(go[1]);
  // Without this close the parent would hold a write end itself, and the loop that reads the
  // answers would not end.
  close(answers[1]);
  std::set<int> indices;
  signed char answer;
  while (read(answers[0], &answer, 1) == 1) indices.insert(answer);
  close(answers[0]);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  // A set drops duplicates, so two readers with the same slot would leave fewer than ten entries
  // here.
  EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The children ended without EMIT_Quit. Their slots and the count live in the shared segment, so
  // ending a process doesn't undo them.
  EXPECT_EQ(s.control->readers_attached, 10);
}

TEST(EmitReader, SetReadersExpected) {
  CaptureStderr();
  // This call returns 1 for success and 0 for failure, unlike EMIT_AttachReader, which returns -1
  // for failure.
  EXPECT_EQ(EMIT_SetReadersExpected(getpid(), 2, 0), 0);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: shmget returned -1\n");
  HandStream s;
  ASSERT_TRUE(s.ok());
  CaptureStderr();
  EXPECT_EQ(EMIT_SetReadersExpected(s.pid, 10, 1), 1);
  EXPECT_EQ(GetCapturedStderr(), "READER: Shared Memory Key is " + std::to_string(s.pid * 4) + "\n");
  EXPECT_EQ(s.control->readers_expected, 10);
  CaptureStderr();
  EXPECT_EQ(EMIT_SetReadersExpected(s.pid, 11, 0), 0);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: readers_expected 11 exceeded MAXIMUM readers 10\n");
  // The refused 11 must leave the earlier value in place.
  EXPECT_EQ(s.control->readers_expected, 10);
}

TEST(EmitReader, ReadyWaitWhenTheStreamHasStarted) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(1);
  eControl c;
  const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
  CaptureStderr();
  // Success is any non-zero result. The header is already in the ring and the one expected reader
  // is attached, so no countdown appears in the messages.
  EXPECT_NE(EMIT_ReadyWait(&c, index, 1), 0);
  EXPECT_EQ(GetCapturedStderr(), "READER(0): Reader Waiting for Header 1 in Emitter Data\n"
                                 "READER(0): Reader Found the Header in Emitter Data\n");
  // The wait leaves the cursor on the header, which is record 0; the first EMIT_AdvanceCurrent
  // then goes to record 1.
  EXPECT_EQ(Current(c, index)->tag, TAG_HEADER);
  EMIT_Quit(&c, index, 0);
}

// Each way the wait gives up: the reader has left (its slot not ready, the
// counts down, the segments detached) before it answers.
TEST(EmitReader, ReadyWaitGivesUpAndLeaves) {
  struct Case {
    const char* what;
    int first_tag;  // 0: nothing written
    // The count is set by hand, without start(), so that rows can leave out the header or the
    // count. One reader attaches in each row, so 2 stays one short, and 0 is treated as not set
    // and not as already reached.
    int expected;
    const char* message;
  } cases[] = {
      {"no emitter data", 0, 1, "READER(0): waited 1 seconds; no emitter data ... Exiting\n"},
      {"no header", TAG_INSTRUCTIONS, 1, "READER(0): Did not find TAG_HEADER (1) found 5 ... Exiting\n"},
      {"a reader missing", TAG_HEADER, 2,
       "READER(0): ReadyWait failed waiting 20 seconds for all readers to attach. Exiting...\n"},
      {"no count set", TAG_HEADER, 0,
       "READER(0): ReadyWait failed waiting 20 seconds for all readers to attach. Exiting...\n"},
  };
  for (const Case& k : cases) {
    HandStream s;
    ASSERT_TRUE(s.ok());
    s.control->readers_expected = k.expected;
    if (k.first_tag) s.write(k.first_tag);
    eControl c;
    const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
    ASSERT_EQ(index, 0);
    // The capture starts after the attach, so the comparison covers what the wait itself prints.
    // With the last argument 0 that is the one line saying why it gave up.
    CaptureStderr();
    EXPECT_EQ(EMIT_ReadyWait(&c, index, 0), 0) << k.what;
    EXPECT_EQ(GetCapturedStderr(), k.message) << k.what;
    EXPECT_EQ(s.control->reader[0].ready, 0) << k.what;
    EXPECT_EQ(s.control->readers_attached, 0) << k.what;
    // Leaving lowers the expected count as well, with no stop at zero: the row that starts at 0
    // ends at -1.
    EXPECT_EQ(s.control->readers_expected, k.expected - 1) << k.what;
    EXPECT_EQ(c.rData, nullptr) << k.what;
    EXPECT_EQ(c.eData, nullptr) << k.what;
  }
}

TEST(EmitReader, ReadyWaitCountsDownWhileReadersAreMissing) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  // Two readers are expected and one attaches, so the wait runs through its whole countdown.
  s.start(2);
  eControl c;
  const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
  CaptureStderr();
  EXPECT_EQ(EMIT_ReadyWait(&c, index, 1), 0);
  const std::string err = GetCapturedStderr();
  // Twenty steps, from 19 down to 0, each print a line when messages are on. The exit line checked
  // afterwards is the one EMIT_Quit prints, so the wait has left the stream.
  for (int countdown = 19; countdown >= 0; --countdown)
    EXPECT_THAT(err, HasSubstr("READER(0): ReadyWait still waiting for all readers to attach (countdown=" +
                               std::to_string(countdown) + ")\n"));
  EXPECT_THAT(err, HasSubstr("READER: Emitter #0 exiting\n"));
}

TEST(EmitReader, TheCursorFollowsTheWriterAndWrapsTheRing) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(1);
  eControl c;
  const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
  ASSERT_NE(EMIT_ReadyWait(&c, index, 0), 0);
  s.write(TAG_CONFIG, 11);
  s.write(TAG_MSR, 12);
  // The result is the new min_first, not the cursor. With a history of 0 and a single reader the
  // two are equal, which is why 1 and then 2 come back.
  EXPECT_EQ(EMIT_AdvanceCurrent(&c, index), 1u);
  EXPECT_EQ(Current(c, index)->tag, TAG_CONFIG);
  EXPECT_EQ(EMIT_AdvanceCurrent(&c, index), 2u);
  EXPECT_EQ(Current(c, index)->tag, TAG_MSR);
  EXPECT_EQ(Current(c, index)->timestamp, 12u);
  // Near the end of the ring: after the record at index 65535 comes the one
  // at index 0.
  emit_reader_slot& slot = s.control->reader[index];
  // Moving the cursor, the window start and the writer together stands in for writing some 65000
  // records. `first` has to move too, since a history of 0 keeps it level with `current`.
  slot.current = 65534;
  slot.first = 65534;
  s.control->next_write = 65535;
  s.write(TAG_MEMORY_READ);   // 65535
  s.write(TAG_MEMORY_WRITE);  // 65536, at index 0
  EXPECT_EQ(EMIT_AdvanceCurrent(&c, index), 65535u);
  EXPECT_EQ(Current(c, index), &c.eData[65535]);
  EXPECT_EQ(EMIT_AdvanceCurrent(&c, index), 65536u);
  EXPECT_EQ(Current(c, index), &c.eData[0]);
  // The sequence number doesn't wrap with the index, so it tells this record from the header that
  // held index 0 before.
  EXPECT_EQ(Current(c, index)->seqid, 65536u);
  EMIT_Quit(&c, index, 0);
}

TEST(EmitReader, TheHistoryWindowAndMinFirst) {
  struct Case {
    int history;
  } cases[] = {{0}, {1}, {5}, {300}};
  for (const Case& k : cases) {
    HandStream s;
    ASSERT_TRUE(s.ok());
    s.start(1);
    eControl c;
    const int index = EMIT_AttachReader(s.pid, &c, k.history, 0);
    ASSERT_NE(EMIT_ReadyWait(&c, index, 0), 0);
    // A thousand records fit in the ring without overwriting any, and they are all written
    // beforehand, so no step below has to wait.
    for (int i = 0; i < 1000; ++i) s.write(TAG_INSTRUCTIONS);
    const emit_reader_slot& slot = s.control->reader[index];
    for (uint64_t step = 1; step <= 1000; ++step) {
      const uint64_t min_first = EMIT_AdvanceCurrent(&c, index);
      ASSERT_EQ(slot.current, step);
      // Until the cursor has passed `history` records the window still starts at 0. With a history
      // of 5, step 3 gives first 0 and a distance of 3, while step 8 gives first 3 and a distance
      // of 5.
      const uint64_t trail = step > static_cast<uint64_t>(k.history) ? static_cast<uint64_t>(k.history) : step;
      ASSERT_EQ(slot.current - slot.first, trail) << "history " << k.history << " step " << step;
      // With one ready slot, the smallest `first` is that slot's own, both as returned and as
      // stored in the control segment.
      ASSERT_EQ(min_first, slot.first);
      ASSERT_EQ(s.control->min_first, slot.first);
    }
    EMIT_Quit(&c, index, 0);
  }
}

// min_first is the smallest first of the slots that are ready.
TEST(EmitReader, MinFirstLooksAtReadySlotsOnly) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(3);
  eControl a, b;
  const int ia = EMIT_AttachReader(s.pid, &a, 0, 0);
  const int ib = EMIT_AttachReader(s.pid, &b, 0, 0);
  for (int i = 0; i < 10; ++i) s.write(TAG_INSTRUCTIONS);
  // This takes a to record 6. With a history of 0 each slot's `first` equals its cursor, so b's
  // first step gives min(6, 1) = 1, and a's step to 7 still gives 1.
  for (int i = 0; i < 6; ++i) EMIT_AdvanceCurrent(&a, ia);
  EXPECT_EQ(EMIT_AdvanceCurrent(&b, ib), 1u);  // b is behind
  EXPECT_EQ(EMIT_AdvanceCurrent(&a, ia), 1u);
  // A slot that is not ready holds nobody back, whatever it holds.
  s.control->reader[5].first = 0;
  // Counting this slot would pull the minimum down to 0. Once b has left as well, a's step to
  // record 8 is decided by a alone.
  s.control->reader[5].ready = 0;
  EMIT_Quit(&b, ib, 0);
  EXPECT_EQ(EMIT_AdvanceCurrent(&a, ia), 8u);
  EMIT_Quit(&a, ia, 0);
}

TEST(EmitReaderDeathTest, AStepWithNoReadySlotEndsTheReader) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(1);
  eControl c;
  const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
  // A record must be waiting, or the step would wait for one and not get as far as the search for
  // the smallest `first`.
  s.write(TAG_CONFIG);
  s.control->reader[index].ready = 0;
  s.control->reader[index].first = 3;
  // The step ends the whole process, so it runs in a child. Status 255 is what exit(-1) leaves in
  // the low eight bits.
  EXPECT_EXIT(EMIT_AdvanceCurrent(&c, index), testing::ExitedWithCode(255),
              "ERROR: tmp_min_first == -1, readers:1, first=3, ready=0");
}

// A reader waiting for records whose simulator is gone ends with its
// message instead of waiting for ever; while the simulator exists (even
// stopped), it waits.
TEST(EmitReaderDeathTest, AReaderOfASimulatorThatIsGoneEnds) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(1);
  eControl c;
  const int index = EMIT_AttachReader(s.pid, &c, 0, 0);
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  // The child must be reaped, since a zombie keeps its pid and would still look like an existing
  // process.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // The wait looks at the pid in the control block, so changing it is enough to make the simulator
  // seem gone while this process, the real writer, lives on. No record follows the header, so the
  // step has to wait.
  c.pid = gone;
  EXPECT_EXIT(EMIT_AdvanceCurrent(&c, index), testing::ExitedWithCode(1),
              "READER\\(0\\): the simulator \\(process [0-9]+\\) no longer exists ... Exiting");
  // (The reader that ended left its slot, in the segment this process shares.)
  EXPECT_EQ(s.control->reader[index].ready, 0);
  // The child's leave changed the shared slot and count, but its detach touched its own mappings
  // alone. Putting both values back lets `c` be used again here.
  s.control->reader[index].ready = 1;
  s.control->readers_attached = 1;
  // A stopped simulator still exists: the reader goes on waiting and takes
  // the record once it comes.
  const pid_t stopped = fork();
  ASSERT_GE(stopped, 0);
  if (stopped == 0) {
    pause();
    _exit(0);
  }
  kill(stopped, SIGSTOP);
  c.pid = stopped;
  // The next step blocks this process, so the record has to come from another one; it arrives
  // through the shared segments.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The delay of 2.5 seconds lets the reader settle into its wait, and meet the stopped process
    // there, before the record comes.
    usleep(2500000);
    s.write(TAG_MSR);
    _exit(0);
  }
  EMIT_AdvanceCurrent(&c, index);
  EXPECT_EQ(Current(c, index)->tag, TAG_MSR);
  waitpid(writer, nullptr, 0);
  // SIGKILL ends a stopped process without a SIGCONT first, so the waitpid that follows can't
  // hang.
  kill(stopped, SIGKILL);
  waitpid(stopped, nullptr, 0);
  EMIT_Quit(&c, index, 0);
}

TEST(EmitReader, QuitLeavesTheSlotAndTheCounts) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.control->readers_expected = 2;
  eControl a, b;
  const int ia = EMIT_AttachReader(s.pid, &a, 0, 0);
  const int ib = EMIT_AttachReader(s.pid, &b, 0, 0);
  CaptureStderr();
  EXPECT_EQ(EMIT_Quit(&a, ia, 1), 0);
  EXPECT_EQ(GetCapturedStderr(), "READER: Emitter #0 exiting\n");
  EXPECT_EQ(s.control->reader[ia].ready, 0);
  // Leaving touches the slot of the given index and the two shared counts; the other reader stays
  // ready.
  EXPECT_EQ(s.control->reader[ib].ready, 1);
  EXPECT_EQ(s.control->readers_attached, 1);
  EXPECT_EQ(s.control->readers_expected, 1);
  EXPECT_EQ(EMIT_Quit(&b, ib, 0), 0);
  EXPECT_EQ(s.control->readers_attached, 0);
  EXPECT_EQ(s.control->readers_expected, 0);
}

// The readers' catalogue of tag names, in its lookup order.
TEST(EmitReader, TheTagCatalogue) {
  const char* const order[] = {
      "Header_Record", "Footer_Record", "Memory_Write", "Memory_Read", "Instructions", "L1_ICache_Miss",
      "L1_DCache_Miss", "L2_Cache_Miss", "L3_Cache_Miss", "NMP_L3prefetch", "MU_READ", "MU_WRITE", "Dram_Write",
      "Dram_Read", "MSR", "Olvex_Load", "Olvex_Unload", "Pid_Killed", "Pid_Creatd", "Pid_Exited", "Pid_Execed",
      "Pid_Resumed", "I-Page_Miss", "D-Page_Miss", "Config", "Memory_Data_Fault", "Cache_Addressed",
      "Data_Cache_Flush", "Inst_Cache_Flush", "Tid_Create", "Tid_Kill", "ERAT_Init", "ERAT_Invalidate",
      "ERAT_Find_Mapping", "ERAT_Add_Mapping", "SEGTAB_Lookup", "PAGETAB_Lookup", "ITLB_Miss", "DTLB_Miss",
      "TLB_Inst_Miss", "TLB_Data_Miss", "SLB_Inst_Miss", "SLB_Data_Miss", "Change_Flow", "Data_Prefix",
      "Enter_Idle", "Exit_Idle", "Super_Mode", "Problem_Mode", "KThread_Create", "FIT_Interrupt", "PIT_Interrupt",
      "Align_Exception", "External_Int", "Interrupt", "L1_DCache_Hit", "L1_ICache_Hit", "L2_Cache_Hit", "DTLB_Hit",
      "ITLB_Hit", "TLB_Inst_Hit", "TLB_Data_Hit", "SLB_Hit", "Kernel_Load_Done", "Kernel_Thread_Call",
      "Kernel_MMap_Call", "Start_Stats", "Stop_Stats", "Time_Print", "Dump_Stats", "Real_Mem_Write",
      "Real_Mem_Read", "Bus_Wait", "LPIDR", "Annotations", "Transaction", "Mtrace"};
  // This must stop the test on a mismatch, because the loop below indexes `order` up to
  // EMIT_TAG_NAME_COUNT.
  ASSERT_EQ(sizeof order / sizeof order[0], static_cast<size_t>(EMIT_TAG_NAME_COUNT));
  std::set<int> tags;
  for (int i = 0; i < EMIT_TAG_NAME_COUNT; ++i) {
    EXPECT_STREQ(EMIT_TagNames[i].name, order[i]) << i;
    // insert reports false for a value already in the set, so two names for one tag fail here.
    EXPECT_TRUE(tags.insert(EMIT_TagNames[i].tag).second) << EMIT_TagNames[i].name;
  }
  // These numbers are written out, not taken from the TAG_ constants, so a renumbered tag is
  // noticed.
  struct Spot {
    const char* name;
    int tag;
  } spots[] = {{"Pid_Exited", 0x10}, {"Pid_Execed", 0x11}, {"Config", 0x15}, {"Memory_Data_Fault", 0x16},
               {"L3_Cache_Miss", 0x77}, {"Cache_Addressed", 0x7A}, {"Start_Stats", 0xEE}, {"Transaction", 0xF6},
               {"Mtrace", 0xF8}, {"Interrupt", 0x62}};
  for (const Spot& spot : spots) {
    // -1 stays if no row has the name, and then fails the comparison, since the expected tags are
    // all positive.
    int found = -1;
    for (const EMIT_TagName& row : EMIT_TagNames)
      if (std::string(row.name) == spot.name) found = row.tag;
    EXPECT_EQ(found, spot.tag) << spot.name;
  }
  // These two tags have no name in the catalogue, so code that looks up a name by tag must cope
  // with finding none.
  EXPECT_EQ(tags.count(TAG_SAMPLE_REGION), 0u);
  EXPECT_EQ(tags.count(TAG_SAMPLE_CYCLES), 0u);
}

}  // namespace
