// Callback lists and plug-in event listeners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"

namespace {

// Registers small recorder functions, runs a list or fires an event, and compares the log they
// leave with the expected order. The callback tests write to this log, which their fixture empties
// along with the global lists; the listener tests use a log of their own and clear it themselves.
// Callback lists run from the lowest priority up, while event listeners form a ring around a
// sentinel and fire from oldest to newest.
std::vector<std::string> calls;

// Never touches the machine, which is why the walks in these tests can be given a null one.
void record_machine(GenericMachine*, void* argument) { calls.push_back(static_cast<const char*>(argument)); }

// The lists are global, so they are reset on both sides of a test; otherwise a recorder would stay
// registered for the next one.
class CallbackLists : public ::testing::Test {
 protected:
  void SetUp() override {
    Callback_Init_All();
    calls.clear();
  }
  void TearDown() override { Callback_Init_All(); }
};

TEST_F(CallbackLists, EqualPrioritiesKeepRegistrationOrder) {
  Callback_Register_Fix(5, record_machine, const_cast<char*>("5a"));
  Callback_Register_Fix(1, record_machine, const_cast<char*>("1"));
  Callback_Register_Fix(5, record_machine, const_cast<char*>("5b"));
  Callback_Register_Fix(4, record_machine, const_cast<char*>("4"));
  Callback_Run_Machine(CALLBACK_LIST_FIX, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"1", "4", "5a", "5b"}));
}

// Read as signed, 0xFFFFFFFF would be -1 and "high" would run before "zero".
TEST_F(CallbackLists, PriorityComparisonIsUnsigned) {
  Callback_Register_Memory(0xFFFFFFFFu, record_machine, const_cast<char*>("high"));
  Callback_Register_Memory(0, record_machine, const_cast<char*>("zero"));
  Callback_Run_Machine(CALLBACK_LIST_MEMORY, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"zero", "high"}));
}

TEST_F(CallbackLists, EachListIsWalkedOnlyByItsOwnPhase) {
  Callback_Register_Shutdown(1, record_machine, const_cast<char*>("shutdown"));
  Callback_Register_Shutdown2(1, record_machine, const_cast<char*>("shutdown2"));
  // Runs the second list first on purpose: the order of the log must follow these two calls, not
  // the order of registration.
  Callback_Run_Machine(CALLBACK_LIST_SHUTDOWN2, nullptr);
  Callback_Run_Machine(CALLBACK_LIST_SHUTDOWN, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"shutdown2", "shutdown"}));
}

TEST_F(CallbackLists, FreeListEmptiesTheList) {
  Callback_Register_List2(1, record_machine, const_cast<char*>("x"));
  // Takes the address of the list's head so that the head itself can be set to null; a walk over
  // it then calls nothing.
  Callback_FreeList(&Callback_Lists[CALLBACK_LIST_2]);
  EXPECT_EQ(Callback_Lists[CALLBACK_LIST_2], nullptr);
  Callback_Run_Machine(CALLBACK_LIST_2, nullptr);
  EXPECT_TRUE(calls.empty());
}

void stats_recorder(GenericMachine*, int zero, int verbose, void*) {
  calls.push_back(std::to_string(zero) + "," + std::to_string(verbose));
}
void mode_recorder(GenericMachine*, int mode, void* argument) {
  calls.push_back(std::string(static_cast<const char*>(argument)) + std::to_string(mode));
}

TEST_F(CallbackLists, WalksPassTheirListsArguments) {
  Callback_Register_Stats(6, stats_recorder, nullptr);
  Callback_Register_SwitchMode(9, mode_recorder, const_cast<char*>("mode"));
  // The caller supplies only the second number of a statistics callback. The walk passes 0 for the
  // first, which gives "0,1".
  Callback_Run_Stats(nullptr, 1);
  Callback_Run_SwitchMode(nullptr, 12);
  EXPECT_EQ(calls, (std::vector<std::string>{"0,1", "mode12"}));
}

int claims_seen = 0;
int decline(ThreadState*, int) { return ++claims_seen, 0; }
int claim_153(ThreadState*, int code) { return ++claims_seen, code == 153; }

// A nonzero return claims the code. For 153 the first callback declines and the second claims, so
// the third is not reached and the count is 2. For 200 all three decline and the answer is 0.
TEST_F(CallbackLists, RunUntilClaimedStopsAtFirstClaim) {
  claims_seen = 0;
  Callback_Register_List10(1, decline, nullptr);
  Callback_Register_List10(2, claim_153, nullptr);
  Callback_Register_List10(3, decline, nullptr);
  EXPECT_EQ(Callback_Run_Until_Claimed(nullptr, 153), 1);
  EXPECT_EQ(claims_seen, 2);
  claims_seen = 0;
  EXPECT_EQ(Callback_Run_Until_Claimed(nullptr, 200), 0);
  EXPECT_EQ(claims_seen, 3);
}

int internal_error_calls = 0;
// Re-enters the walk it was called from. Without a guard in Callback_Run_InternalError this would
// recurse without end.
void nested_internal_error() {
  ++internal_error_calls;
  Callback_Run_InternalError();  // as an internal error inside a callback would
}

TEST_F(CallbackLists, InternalErrorCallbacksDoNotRunAgainFromInside) {
  internal_error_calls = 0;
  Callback_Register_InternalError(1, nested_internal_error);
  Callback_Register_InternalError(2, nested_internal_error);
  Callback_Run_InternalError();
  // Two callbacks run once each, and their nested runs add nothing. A second outer run brings the
  // total to 4, which a guard left set would prevent.
  EXPECT_EQ(internal_error_calls, 2);
  // The guard is cleared afterwards.
  Callback_Run_InternalError();
  EXPECT_EQ(internal_error_calls, 4);
}

int builder_calls = 0;
SimCmdTable* build_table(const char* word) {
  ++builder_calls;
  return Init_SimCmdTable(word);
}
int existing_handler(SimCmdSelection*, Tcl_Interp*, int, const char**) { return 0; }
// Notes whether "bus" is in the table at the moment it is called, which shows that list 13 runs
// after the words have been added.
void list13(SimCmdTable* table, void* argument) {
  calls.push_back(std::string(static_cast<const char*>(argument)) + ":" +
                  (SimCmdTableLookup(table, "bus") != nullptr ? "has-bus" : "no-bus"));
}

TEST_F(CallbackLists, TclTableWordsAlreadyPresentAreNotAddedAgain) {
  builder_calls = 0;
  SimCmdTable* table = Init_SimCmdTable("machine");
  Add_SimCmdTableCmd(table, "memory", existing_handler, "existing_handler", -1, 0, nullptr);
  char word[] = "bus";
  Callback_Register_TclTable(4, build_table, word);
  word[0] = 'x';  // the list keeps its own copy of the word
  Callback_Register_TclTable(5, build_table, "memory");
  Callback_Register_List13(1, list13, const_cast<char*>("13"));
  Tcl_Register_Callbacks(table);
  // Only "bus" is built. "memory" is already in the table, so its builder is not called and the
  // existing entry keeps its handler, with no sub-table.
  EXPECT_EQ(builder_calls, 1);
  SimCmdTableEntry* bus = SimCmdTableLookup(table, "bus");
  ASSERT_NE(bus, nullptr);
  EXPECT_NE(bus->sub_table, nullptr);
  EXPECT_EQ(SimCmdTableLookup(table, "memory")->sub_table, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"13:has-bus"}));
  SimCmdTable_Delete(table);
}

// ---------------------------------------------------------------------------
// Listeners.

std::vector<std::string> fired;
void pre_a(IOPDesc*) { fired.push_back("a"); }
void pre_b(IOPDesc*) { fired.push_back("b"); }
void two_values(uint64_t a, uint64_t b) { fired.push_back(std::to_string(a) + "/" + std::to_string(b)); }

TEST(EventListeners, FindByExactName) {
  const char* names[] = {"Event_Instruction_PreExecution", "Event_Instruction_Commit", "Event_Pipeline_Flush_Begin",
                         "Event_Instruction_Flush", "Event_PTE_Access", "Event_Attn_Inst", "Event_MFSPR",
                         "Event_MTSPR"};
  for (const char* name : names) {
    Listener* sentinel = Event_FindListeners(name);
    ASSERT_NE(sentinel, nullptr) << name;
    // The head of each ring is a listener without a function, and its argument holds the event's
    // name. Code that walks a ring must not call it.
    EXPECT_EQ(sentinel->function, nullptr);
    EXPECT_STREQ(static_cast<const char*>(sentinel->argument), name);
  }
  EXPECT_EQ(Event_FindListeners("event_mtspr"), nullptr);  // case matters
  EXPECT_EQ(Event_FindListeners("Event_MTSPR "), nullptr);
  EXPECT_EQ(Event_FindListeners(""), nullptr);
  EXPECT_EQ(Event_FindListeners(nullptr), nullptr);
}

TEST(EventListeners, FireInRegistrationOrder) {
  fired.clear();
  // Events differ in their callback signatures, so functions are stored as one general type and
  // must match the event they are linked to.
  Listener a{nullptr, nullptr, reinterpret_cast<Listener_AnyFn>(pre_a), nullptr};
  Listener b{nullptr, nullptr, reinterpret_cast<Listener_AnyFn>(pre_b), nullptr};
  Listener* sentinel = Event_FindListeners("Event_Instruction_PreExecution");
  Event_Instruction_PreExecution_Fire(nullptr);  // empty list: nothing
  EXPECT_TRUE(fired.empty());
  Event_Link_Listener(sentinel, &a);
  Event_Link_Listener(sentinel, &b);
  // Linking puts b in front of a, yet a fires first, so the walk goes from the back of the ring to
  // the front.
  EXPECT_EQ(sentinel->next, &b);  // the newest sits at the front
  Event_Instruction_PreExecution_Fire(nullptr);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b"}));
}

TEST(EventListeners, MtsprListenerIsAcceptedAndNeverCalled) {
  fired.clear();
  Listener l{nullptr, nullptr, reinterpret_cast<Listener_AnyFn>(two_values), nullptr};
  Event_Link_Listener(Event_FindListeners("Event_MTSPR"), &l);
  // The events that are fired reach only their own listeners.
  Event_Attn_Inst_Fire(1, 2);
  Event_PTE_Access_Fire(3, 4);
  EXPECT_TRUE(fired.empty());
  Listener attn{nullptr, nullptr, reinterpret_cast<Listener_AnyFn>(two_values), nullptr};
  Event_Link_Listener(Event_FindListeners("Event_Attn_Inst"), &attn);
  Event_Attn_Inst_Fire(7, 0x3FF);
  EXPECT_EQ(fired, (std::vector<std::string>{"7/1023"}));
}

void spr_first(uint64_t, uint64_t) { fired.push_back("first"); }
void spr_second(uint64_t, uint64_t) { fired.push_back("second"); }

TEST(EventListeners, RegisteringTakesKnownEventsOnlyAndKeepsTheArgument) {
  fired.clear();
  pell_test::MessageCapture messages;
  // An unknown name gives null and a message, so a caller has to test the result before using it.
  EXPECT_EQ(Event_Register_Listener("Event_Nope", reinterpret_cast<Listener_AnyFn>(spr_first), nullptr), nullptr);
  EXPECT_TRUE(messages.contains("Attempt to register listener to unknown event (Event_Nope)")) << messages.text();
  int token = 0;
  Listener* first = Event_Register_Listener("Event_MFSPR", reinterpret_cast<Listener_AnyFn>(spr_first), &token);
  Listener* second = Event_Register_Listener("Event_MFSPR", reinterpret_cast<Listener_AnyFn>(spr_second), nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Comparing addresses shows that the pointer itself is kept, not a copy of what it points to.
  EXPECT_EQ(first->argument, &token);
  Event_MFSPR_Fire(0, 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
  Listener* sentinel = Event_FindListeners("Event_MFSPR");
  // Unlinking takes a listener out of the ring but does not free it. Both must be out before the
  // frees below, or the ring would point at released memory.
  Event_Unlink_Listener(sentinel, first);
  Event_MFSPR_Fire(0, 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "second"}));
  Event_Unlink_Listener(sentinel, second);
  // An empty ring is a sentinel that points to itself, not to null.
  EXPECT_EQ(sentinel->next, sentinel);
  Tracked_Free(first, __FILE__, __LINE__);
  Tracked_Free(second, __FILE__, __LINE__);
}

}  // namespace
