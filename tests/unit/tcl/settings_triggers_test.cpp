// The association listing and the per-machine trigger table's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/machines/machine/generic_machine.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/utils/hash2.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Each test works on one process-wide trigger table, reached through the Assoc_Trigger functions,
// and compares the text that the listing leaves as the interpreter's result.
class AssocListTest : public ::testing::Test {
 protected:
  // The reset comes first so that a listing which writes nothing reads as "" and not as the text
  // of an earlier call.
  std::string list(int show_inactive) {
    in_.reset_result();
    Assoc_Trigger_List(in_.interp(), show_inactive);
    return in_.result();
  }
  Simulator in_;
};

TEST_F(AssocListTest, SortedByEventName) {
  EXPECT_EQ(list(0), "");  // nothing enabled
  ASSERT_EQ(Assoc_Trigger_Set("WARNING", "on_warning"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("CALLTHRU", "serve {a b}"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("SPE_DMA_START", "dma"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("SPE_DMAQ_SUSPEND_XLATE_START", "q"), 1);
  ASSERT_EQ(Assoc_Trigger_Set("QUIT", ""), 1);  // set empty: counted, not enabled
  // A cleared event must drop out of the active listing, just as QUIT with its empty procedure
  // does.
  ASSERT_NE(Assoc_Trigger_Clear("WARNING"), nullptr);
  ASSERT_EQ(Assoc_Trigger_Set("ATTN", "on_attn"), 1);
  // Byte order: "SPE_DMAQ_..." sorts before "SPE_DMA_..." ('Q' < '_').
  EXPECT_EQ(list(0),
            "ATTN -> on_attn\n"
            "CALLTHRU -> serve {a b}\n"
            "SPE_DMAQ_SUSPEND_XLATE_START -> q\n"
            "SPE_DMA_START -> dma\n");

  // With the inactive ones: every declared event once, in byte order.
  std::vector<std::string> names(std::begin(Trigger_EventNames), std::end(Trigger_EventNames));
  // std::string compares by unsigned byte, whatever the locale, which is the order the listing has
  // to match.
  std::sort(names.begin(), names.end());
  std::string want;
  for (const std::string& n : names) {
    Assoc_TriggerEntry* e = Assoc_Trigger_Lookup(n.c_str());
    want += n + " -> " + (e ? e->procedure : "inactive") + "\n";
  }
  EXPECT_EQ(list(1), want);
  // The work links are left clear, and a second listing is the same.
  Tcl_HashSearch search;
  for (Tcl_HashEntry* he = Tcl_FirstHashEntry(Assoc_Trigger_Global->assoc_table, &search); he;
       he = Tcl_NextHashEntry(&search))
    EXPECT_EQ(static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(he))->link, nullptr);
  EXPECT_EQ(list(1), want);
}

TEST_F(AssocListTest, NoGlobalTable) {
  // Without the table even show_inactive gives no text, although the event names are still
  // declared.
  Assoc_Triggers_Quit();
  EXPECT_EQ(list(1), "");
  Assoc_Triggers_Init();  // the table back, as start-up made it
}

// Live tracked blocks, so a test can see that a teardown frees everything.
std::set<void*>* g_live = nullptr;
// The first argument is the whole size in bytes. A zero size asks for one byte, because malloc(0)
// may return null and the set needs a distinct address per block.
void* count_malloc(size_t total, size_t, const char*, const char*, int) {
  void* p = std::malloc(total ? total : 1);
  g_live->insert(p);
  return p;
}
void* count_calloc(size_t total, size_t, const char*, const char*, int) {
  void* p = std::calloc(1, total ? total : 1);
  g_live->insert(p);
  return p;
}
// The set changes only on success, since a failed realloc leaves the old block allocated. A null
// old pointer erases nothing and counts as a new block.
void* count_realloc(void* old, size_t total, size_t, const char*, const char*, int) {
  void* p = std::realloc(old, total ? total : 1);
  if (p) {
    g_live->erase(old);
    g_live->insert(p);
  }
  return p;
}
// erase returns how many entries it removed, so a second free, or a block that did not come
// through these hooks, gives 0 and fails the test.
void count_free(void* p, const char*, int) {
  if (!p) return;
  EXPECT_EQ(g_live->erase(p), 1u) << "freed a block that was not live";
  std::free(p);
}

class MachineTriggersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_live = &live_;
    // g_live has to be set before this call because the hooks dereference it.
    Set_MemMgmt_Hooks(count_free, count_malloc, count_calloc, count_realloc);
    // make_unique uses operator new and not the tracked allocator, so the machine itself is not
    // counted in live_.
    machine_ = std::make_unique<GenericMachine>();
  }
  void TearDown() override {
    // The hooks go before g_live is cleared, so none can run with a null set.
    Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
    g_live = nullptr;
  }
  // Appends a trigger for the eight bytes from start, end included: 0x1000 gives 0x1000 to 0x1007.
  // It adds one live block, or two when stamps is not zero.
  Memory_Trigger* add_memory_trigger(TriggerTable* t, uint64_t start, int stamps) {
    auto* m = static_cast<Memory_Trigger*>(
        Tracked_Calloc(sizeof(Memory_Trigger), sizeof(Memory_Trigger), "Memory_Trigger", __FILE__, __LINE__));
    m->start = start;
    m->end = start + 7;
    m->enabled = 1;
    if (stamps) {
      m->fired.stamps = static_cast<uint64_t*>(
          Tracked_Calloc(stamps * sizeof(uint64_t), sizeof(uint64_t), "uint64", __FILE__, __LINE__));
      m->fired.count = stamps;
    }
    if (t->mem_tail)
      t->mem_tail->next = m;
    else
      t->mem_head = m;
    t->mem_tail = m;
    t->mem_enabled_count++;
    return m;
  }
  std::set<void*> live_;
  std::unique_ptr<GenericMachine> machine_;
};

TEST_F(MachineTriggersTest, InitGivesAnEmptyTable) {
  TriggerTable* t = Triggers_Init();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->assoc_count, 0u);
  EXPECT_EQ(t->assoc_table, nullptr);
  EXPECT_EQ(t->pc_table, nullptr);
  EXPECT_EQ(t->real_pc_table, nullptr);
  EXPECT_EQ(t->mem_head, nullptr);
  EXPECT_EQ(t->pid_table, nullptr);
  EXPECT_EQ(t->cmd_buffer[0], '\0');
  // The table is a single block; its inner tables are still null.
  EXPECT_EQ(live_.size(), 1u);
  machine_->triggers = t;
  // Triggers_Quit finds the table through the machine, so the table must be attached first.
  Triggers_Quit(machine_.get());
  EXPECT_EQ(machine_->triggers, nullptr);
  EXPECT_TRUE(live_.empty());
}

TEST_F(MachineTriggersTest, QuitFreesEveryTriggerItHolds) {
  TriggerTable* t = Triggers_Init();
  machine_->triggers = t;
  add_memory_trigger(t, 0x1000, 4);
  add_memory_trigger(t, 0x2000, 0);
  add_memory_trigger(t, 0x3000, 1);
  t->pid_table = static_cast<HASH2_Table*>(
      Tracked_Calloc(sizeof(HASH2_Table), sizeof(HASH2_Table), "HASH2_Table", __FILE__, __LINE__));
  HASH2_Init(t->pid_table);
  for (uint64_t pid : {7u, 9u, 11u}) {
    // A PID-track entry: the hash links, then the procedure text.
    auto* e = static_cast<HASH2_Entry*>(
        Tracked_Calloc(sizeof(HASH2_Entry) + 256, 1, "PID_TrackEntry", __FILE__, __LINE__));
    // The key goes in before the insert, which is handed only the table and the entry.
    e->key1 = pid;
    HASH2_Insert(t->pid_table, e);
    t->pid_count++;
  }
  // The table, three triggers, two stamp arrays (the second trigger has none), the PID table and
  // its three entries: 10 blocks.
  EXPECT_EQ(live_.size(), 1u + 3 + 2 + 1 + 3);
  Triggers_Quit(machine_.get());
  EXPECT_EQ(machine_->triggers, nullptr);
  EXPECT_TRUE(live_.empty()) << live_.size() << " blocks left";
  // A machine without a table, and no machine, are no-ops.
  Triggers_Quit(machine_.get());
  Triggers_Quit(nullptr);
}

}  // namespace
