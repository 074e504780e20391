// The transaction database behind a tracker handle: the track rules, the
// recorded times and the cursor, queries, matches and the location actions
// they run in a real Tcl interpreter, and the printed forms.
#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "common/tvu/Map.h"
#include "common/tvu/TVU_Manager.h"
#include "common/tvu/TransDBase.h"
#include "common/tvu/tvu.h"

namespace {

using TVU::Action;
using TVU::Map;
using TVU::TransDBase;
using TVU::Transaction;

// Expected outputs are built from this text, so the tests do not depend on how an id is written.
std::string IdText(const TRID& id) {
  char text[256];
  TRID_ToString(&id, text, sizeof text);
  return text;
}

// Tcl's objects need its subsystems, which an interpreter or this sets up.
const bool g_tcl_ready = (Tcl_FindExecutable(nullptr), true);

// A fresh enabled handle of a name of its own.
TVU_Handle NewHandle(const char* tag) {
  // The counter is shared by all tags, so two tests that pass the same tag still get different
  // names.
  static int serial = 0;
  TVU_Handle h = TVU_New_Handle("DB_%s_%d", tag, serial++);
  TVU_Enable(h, 1);
  return h;
}

// The text of a fresh Tcl object, which goes with the call.
std::string Str(Tcl_Obj* obj) {
  // A new Tcl object has a reference count of zero. Taking and dropping one reference frees it,
  // and the string must be copied before the drop because Tcl_GetString points into the object.
  Tcl_IncrRefCount(obj);
  std::string s = Tcl_GetString(obj);
  Tcl_DecrRefCount(obj);
  return s;
}

// One Tcl interpreter for the actions of a test.
class TclTest : public ::testing::Test {
 protected:
  void SetUp() override { interp_ = Tcl_CreateInterp(); }
  void TearDown() override { Tcl_DeleteInterp(interp_); }
  // The "<unset>" answer keeps a variable that was never set apart from one that holds an empty
  // string.
  std::string Var(const char* name) {
    const char* v = Tcl_GetVar(interp_, name, TCL_GLOBAL_ONLY);
    return v != nullptr ? v : "<unset>";
  }
  Tcl_Interp* interp_ = nullptr;
};

// ---- the track rules ----

struct Step {
  char kind;  // 't' a report, 'r' a retirement
  uint64_t when;
  // Null in a report means that it names a place but brings no text. Retirements leave both this
  // and the location null.
  const char* text;
  const char* where;
};

struct TrackCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<std::string> tracks;  // "[b..e] where text"
};

// Writes both ends even for a single cycle, as in "[7..7]", where the database's own printing
// gives "[7]". The "?" stands for a map node that has no location record.
std::string TrackLine(const Transaction::Track* t) {
  std::ostringstream os;
  os << "[" << t->Begpt() << ".." << t->Endpt() << "] "
     << (t->Where()->GetLocation() != nullptr ? t->Where()->Name() : "?") << " " << t->Text();
  return os.str();
}

TEST(TvuTracks, ReportsBecomeGaplessTracks) {
  // In the first case the report at 15 moves to B, so A's track ends one cycle earlier, at 14, and
  // the retirement ends B's at 20. In the last case the report at 3 would end A's track at 2,
  // before its beginning, so it stays [10..10]; B opens at 3, and the retirement at 1 is likewise
  // raised to 3.
  const TrackCase cases[] = {
      {"retext, extend, move, retire",
       {{'t', 10, "x", "A"}, {'t', 10, "y", "A"}, {'t', 12, "y", "A"}, {'t', 15, "z", "B"}, {'r', 20, nullptr, nullptr}},
       {"[10..14] A y", "[15..20] B z"}},
      {"a null text at the open location changes nothing",
       {{'t', 5, "a", "A"}, {'t', 7, nullptr, "A"}, {'r', 9, nullptr, nullptr}},
       {"[5..9] A a"}},
      {"a null text elsewhere opens an empty track the next text closes",
       {{'t', 5, "a", "A"}, {'t', 7, nullptr, "B"}, {'t', 9, "b", "B"}, {'r', 9, nullptr, nullptr}},
       {"[5..6] A a", "[7..8] B ", "[9..9] B b"}},
      {"two texts in one cycle: the second wins",
       {{'t', 5, "a", "A"}, {'t', 5, "b", "A"}, {'r', 6, nullptr, nullptr}},
       {"[5..6] A b"}},
      {"a move at the open track's beginning shares that cycle",
       {{'t', 5, "a", "A"}, {'t', 5, "b", "B"}, {'r', 7, nullptr, nullptr}},
       {"[5..5] A a", "[5..7] B b"}},
      {"an equal text later extends the track",
       {{'t', 3, "a", "A"}, {'t', 8, "a", "A"}, {'t', 9, "c", "A"}, {'r', 9, nullptr, nullptr}},
       {"[3..8] A a", "[9..9] A c"}},
      {"times before the beginning are clamped to it",
       {{'t', 10, "a", "A"}, {'t', 4, "a", "A"}, {'t', 3, "b", "B"}, {'r', 1, nullptr, nullptr}},
       {"[10..10] A a", "[3..3] B b"}},
  };
  for (const TrackCase& c : cases) {
    // Each case gets its own database and map, so the same id text can be used again without
    // finding earlier tracks.
    TransDBase db;
    Map root("ROOT", 0, nullptr);
    TRID id;
    TRID_Initialize(&id, "case");
    for (const Step& s : c.steps) {
      // A retirement row has no location, so it must be handled before the descriptor is built
      // from one.
      if (s.kind == 'r') {
        db.Retire(id, s.when);
        continue;
      }
      Map::Descriptor desc;
      desc.Add_Hop(s.where);
      db.Track(id, s.when, *root.LookupAdd(desc, 0, nullptr), s.text);
    }
    // An ASSERT leaves the test on failure, which keeps front() below from being called on an
    // empty list.
    ASSERT_EQ(db.Retired().size(), 1u) << c.what;
    std::vector<std::string> got;
    for (const Transaction::Track* t : db.Retired().front()->Tracks()) got.push_back(TrackLine(t));
    EXPECT_EQ(got, c.tracks) << c.what;
    EXPECT_TRUE(db.Isl().IsSane(nullptr)) << c.what;
  }
}

TEST(TvuTracks, DoneOnTheFirstReportRetiresAtOnce) {
  TransDBase db;
  Map root("ROOT", 0, nullptr);
  TRID id;
  TRID_Initialize(&id, "done");
  // The flag is set before the first report, so one call opens the track at 7, closes it at 7 and
  // moves the transaction to the retired list. The root node has no location record, hence the "?"
  // below.
  TRID_SetDone(&id, 1);
  db.Track(id, 7, root, "t");
  ASSERT_EQ(db.Retired().size(), 1u);
  EXPECT_EQ(TrackLine(db.Retired().front()->Tracks().front()), "[7..7] ? t");
  std::ostringstream os;
  db.Print(os, 7);
  EXPECT_EQ(os.str(), "At time=7: \n\t[7]\n");
}

TEST(TvuTracks, InvalidIdsAndUnknownRetirementsAreIgnored) {
  TransDBase db;
  Map root("ROOT", 0, nullptr);
  TRID bad;
  TRID_Initialize(&bad, "bad");
  TRID_Invalidate(&bad);
  db.Track(bad, 1, root, "t");
  db.Info(bad, "i");
  TRID never;
  TRID_Initialize(&never, "never");
  // No report ever came for this id, so the retirement finds nothing to close and must not create
  // a transaction either.
  db.Retire(never, 3);
  std::ostringstream os;
  os << db;
  // rfind with position 0 tests for a prefix: both sections must be empty, while the skip list's
  // own printout after the heading is left open. The node count covers that part.
  EXPECT_EQ(os.str().rfind("TRANSACTION LIST:\nTRANSACTION MAP:\n\nISL:\n", 0), 0u) << os.str();
  EXPECT_EQ(db.Isl().NodeCount(), 0u);
}

TEST(TvuTracks, AListOfIntervalsPrintsEachByItsOwnForm) {
  Map root("ROOT", 0, nullptr);
  Map::Descriptor desc;
  desc.Add_Hop("L");
  Map* l = root.LookupAdd(desc, 0, nullptr);
  TRID id;
  TRID_Initialize(&id, "list");
  // Declared before the list, the transaction and the map outlive the track that is given their
  // addresses.
  Transaction trans(id, "i");
  std::list<TVU::pInterval> ivals;
  ivals.push_back(TVU::pInterval(new TVU::Interval(2, 5)));
  // The list holds this track as a plain interval, yet it must print with its location and text.
  // With a single cycle given, it begins and ends at 7.
  ivals.push_back(TVU::pInterval(new Transaction::Track(&trans, 7, l, "t")));
  std::ostringstream os;
  os << ivals;
  EXPECT_EQ(os.str(), "[2..5]\n[7] Where:'Desc={L}', Text:'t'\n");
}

TEST(TvuTracks, InfoAloneMakesALiveTransactionWithoutTracks) {
  TransDBase db;
  TRID id;
  TRID_Initialize(&id, "info");
  // No track is ever reported, so the printed form stops after the header line.
  db.Info(id, "hello");
  std::ostringstream os;
  db.Print(os, id);
  EXPECT_EQ(os.str(), "[" + IdText(id) + "] 'hello':\n");
}

TEST(TvuTracks, TransactionAndTrackPrintTheirLocations) {
  TransDBase db;
  Map root("ROOT", 0, nullptr);
  const char* hops[] = {"U", "V"};
  // Adding "U.V" also creates the node "U" on the way, but gives a location record to "V" alone.
  // The last report below relies on this.
  Map* uv = root.LookupAdd(Map::Descriptor(2, hops), 0, nullptr);
  Map::Descriptor bare;
  bare.Add_Hop("W");
  Map* w = root.LookupAdd(bare, 0, nullptr);
  TRID id;
  TRID_Initialize(&id, "print");
  db.Info(id, "I");
  db.Track(id, 1, *uv, "one");
  db.Track(id, 3, *root.Lookup(bare, 0), "two");
  // The parent of "W" is the root, and the lookup from there finds the bare node "U", so the track
  // prints "Where:N/A". The null text prints as an empty one.
  db.Track(id, 4, *w->Parent()->Lookup(Map::Descriptor(1, hops), 0), nullptr);  // "U" has no record
  std::ostringstream os;
  db.Print(os, id);
  EXPECT_EQ(os.str(), "[" + IdText(id) + "] 'I':\n"
                      "\t[1..2] Where:'Desc={U.V}', Text:'one'\n"
                      "\t[3] Where:'Desc={W}', Text:'two'\n"
                      "\t[4] Where:N/A, Text:''\n");
}

TEST(TvuTracks, ShowListsRetiredThenLiveThenTheSkipList) {
  TVU_Handle h = NewHandle("show_db");
  TRID done, live;
  TRID_Initialize(&done, "d");
  TRID_Initialize(&live, "l");
  // The location is a variable list of hops that ends with a null const char*. "B", "C" below
  // therefore names the location B.C.
  TVU_Track(h, &done, 1, "one", "A", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, &done, 2);
  TVU_Track_Info(h, &live, "still %s", "here");
  TVU_Track(h, &live, 3, "two", "B", "C", static_cast<const char*>(nullptr));
  std::ostringstream isl;
  // The skip list's text is taken from the database itself, so the test checks where it appears in
  // the output and not its layout.
  isl << static_cast<TVU::Manager::Node*>(h)->database.Isl();
  testing::internal::CaptureStdout();
  TVU_TransDBase_Show(h);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "TRANSACTION LIST:\n"
            "[" + IdText(done) + "] '':\n\t[1..2] Where:'Desc={A}', Text:'one'\n\n"
            "TRANSACTION MAP:\n"
            "[" + IdText(live) + "] 'still here':\n\t[3] Where:'Desc={B.C}', Text:'two'\n\n"
            "\nISL:\n" + isl.str() + "\n");
}

// ---- times, the cursor and queries through the facade ----

// Records the times 10, 12, 13 and 20: [10..12] at A and [13..20] at B.
TVU_Handle TimedHandle(TRID* id) {
  // Recorded times are the beginnings and ends of tracks. The 12 was never reported: it comes from
  // closing A's track one cycle before B's begins at 13.
  TVU_Handle h = NewHandle("times");
  TRID_Initialize(id, "timed");
  TVU_Track(h, id, 10, "a", "A", static_cast<const char*>(nullptr));
  TVU_Track(h, id, 13, "b", "B", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, id, 20);
  return h;
}

// Zero is the answer for "no time", and setting the cursor finds nothing to land on.
TEST(TvuTimes, EmptyDatabaseAnswersZero) {
  TVU_Handle h = NewHandle("empty");
  EXPECT_EQ(TVU_TransDBase_FirstTime(h), 0u);
  EXPECT_EQ(TVU_TransDBase_LastTime(h), 0u);
  EXPECT_EQ(TVU_TransDBase_NearestTime(h, 5), 0u);
  EXPECT_EQ(TVU_TransDBase_CursorTime(h), 0u);
  EXPECT_EQ(TVU_TransDBase_NextCursorTime(h), 0u);
  EXPECT_EQ(TVU_TransDBase_PrevCursorTime(h), 0u);
  EXPECT_EQ(TVU_TransDBase_SetCursorTime(h, 5), 0u);
  EXPECT_EQ(Str(TVU_TransDBase_Query(h, 5)), "");
}

TEST(TvuTimes, NearestTimePrefersTheLaterOnATie) {
  TRID id;
  TVU_Handle h = TimedHandle(&id);
  EXPECT_EQ(TVU_TransDBase_FirstTime(h), 10u);
  EXPECT_EQ(TVU_TransDBase_LastTime(h), 20u);
  // 11 lies one cycle from both 10 and 12 and goes to 12. 16 is 3 from 13 and 4 from 20, so it
  // goes down; 17 goes up. Times outside the recorded range get its nearer end.
  const struct {
    uint64_t t, nearest;
  } cases[] = {{0, 10}, {10, 10}, {11, 12}, {14, 13}, {16, 13}, {17, 20}, {20, 20}, {100, 20}};
  for (const auto& c : cases) EXPECT_EQ(TVU_TransDBase_NearestTime(h, c.t), c.nearest) << c.t;
}

TEST(TvuTimes, CursorStepsThroughTheRecordedTimes) {
  TRID id;
  TVU_Handle h = TimedHandle(&id);
  // Each row: the operation and the time it answers; the cursor carries on.
  const struct {
    char op;  // 's' set, 'n' next, 'p' prev, 'c' current
    uint64_t t, expected;
  } steps[] = {
      {'c', 0, 0},  {'n', 0, 0},   {'s', 13, 13}, {'s', 13, 20}, {'s', 20, 0},  {'n', 0, 0},
      {'s', 5, 10}, {'p', 0, 10},  {'n', 0, 12},  {'c', 0, 12},  {'s', 25, 20}, {'n', 0, 20},
      {'p', 0, 13}, {'s', 11, 12}, {'s', 0, 10},
  };
  int row = 0;
  for (const auto& s : steps) {
    uint64_t got = 0;
    switch (s.op) {
      case 's': got = TVU_TransDBase_SetCursorTime(h, s.t); break;
      case 'n': got = TVU_TransDBase_NextCursorTime(h); break;
      case 'p': got = TVU_TransDBase_PrevCursorTime(h); break;
      default: got = TVU_TransDBase_CursorTime(h); break;
    }
    // The cursor carries over between rows, so a failure can have its cause in an earlier row; the
    // row number helps to trace it.
    EXPECT_EQ(got, s.expected) << "row " << row << " op " << s.op << " " << s.t;
    ++row;
  }
}

TEST_F(TclTest, QueryListsInfoLocationAndText) {
  TRID id;
  TVU_Handle h = TimedHandle(&id);
  const struct {
    uint64_t t;
    const char* list;
  } cases[] = {{9, ""}, {10, "{{} A a}"}, {12, "{{} A a}"}, {13, "{{} B b}"}, {20, "{{} B b}"}, {21, ""}};
  // Both ends of a track belong to it: 12 still gives A and 13 already B. The leading {} is the
  // empty info, as none was reported for this id.
  for (const auto& c : cases) EXPECT_EQ(Str(TVU_TransDBase_Query(h, c.t)), c.list) << c.t;
}

TEST_F(TclTest, SelfTestPrintsItsTracksOnlyWhenEnabled) {
  // Entry k holds the line for time 5 - k, so line[0] is time 5 and line[5] is time 0. The two
  // orders in the expected text are built from that.
  const std::string n_a[] = {"At time=5: N/A\n", "At time=4: N/A\n", "At time=3: N/A\n",
                             "At time=2: N/A\n", "At time=1: N/A\n", "At time=0: N/A\n"};
  const std::string on[] = {"At time=5: N/A\n",           "At time=4: \n\t[4]\n", "At time=3: \n\t[3]\n",
                            "At time=2: \n\t[1..2]\n", "At time=1: \n\t[1..2]\n", "At time=0: N/A\n"};
  for (int enabled : {1, 0}) {
    TVU_Handle h = NewHandle("unit");
    // NewHandle enables the handle, so this call turns it off again for the second round. The self
    // test then still prints its times, but every one is N/A because no track was recorded.
    TVU_Enable(h, enabled);
    const std::string* line = enabled ? on : n_a;
    // Times 5..0, then 5, 0, 4, 1, 3, 2.
    std::string want = line[0] + line[1] + line[2] + line[3] + line[4] + line[5] + "\n" + line[0] + line[5] +
                       line[1] + line[4] + line[2] + line[3];
    testing::internal::CaptureStdout();
    TVU_TransDBase_UnitTest(h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want) << enabled;
    EXPECT_EQ(Str(TVU_TransDBase_Query(h, 2)), enabled ? "{T0 W:T0 T:T0}" : "");
  }
}

// ---- matches ----

// id1: [10..15] at A "hit", then [16] at B; id2: [12] at C "zz". Recorded
// times 10, 12, 15, 16.
TVU_Handle MatchHandle() {
  TVU_Handle h = NewHandle("match");
  TRID id1, id2;
  TRID_Initialize(&id1, "m1");
  TRID_Initialize(&id2, "m2");
  TVU_Track(h, &id1, 10, "hit", "A", static_cast<const char*>(nullptr));
  TVU_Track(h, &id2, 12, "zz", "C", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, &id2, 12);
  // The move to B at 16 ends the "hit" track at 15, which makes 15 a recorded time.
  TVU_Track(h, &id1, 16, "other", "B", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, &id1, 16);
  return h;
}

TEST_F(TclTest, MatchListsATrackOncePerRecordedTime) {
  TVU_Handle h = MatchHandle();
  // The search visits recorded times, not every cycle, so "hit" on [10..15] matches at 10, 12 and
  // 15. Between 11 and 14 only 12 is recorded. A limit of 0 means no limit.
  const struct {
    uint64_t beg, end;
    const char* pattern;
    uint32_t limit;
    const char* times;  // the first element of every match
  } cases[] = {
      {0, 20, "hit", 0, "10 12 15"}, {0, 20, "hit", 1, "10"},     {11, 14, "hit", 0, "12"},
      {0, 20, "^z+$", 0, "12"},      {0, 20, "o.h", 0, "16"},     {17, 90, "", 0, ""},
      {0, 9, "hit", 0, ""},          {0, 20, "(", 0, ""},
  };
  for (const auto& c : cases) {
    Tcl_Obj* list = TVU_TransDBase_MatchList(h, interp_, c.beg, c.end, c.pattern, c.limit);
    Tcl_IncrRefCount(list);
    int n = 0;
    Tcl_Obj** items = nullptr;
    // The item pointers belong to the list, so its reference is dropped only after they have been
    // read. These calls get a null interpreter and cannot write over the message that the last
    // row, "(", leaves for the check after the loop.
    Tcl_ListObjGetElements(nullptr, list, &n, &items);
    std::string times;
    for (int i = 0; i < n; ++i) {
      Tcl_Obj* first = nullptr;
      Tcl_ListObjIndex(nullptr, items[i], 0, &first);
      times += (i != 0 ? " " : "") + std::string(Tcl_GetString(first));
    }
    Tcl_DecrRefCount(list);
    EXPECT_EQ(times, c.times) << c.pattern << " " << c.beg << ".." << c.end;
  }
  // The refused pattern left Tcl's message.
  EXPECT_NE(std::string(Tcl_GetStringResult(interp_)).find("parentheses"), std::string::npos);
}

TEST_F(TclTest, SplatStopsAtTheFirstFailingAction) {
  TVU_Handle h = MatchHandle();
  Tcl_SetVar(interp_, "seen", "", TCL_GLOBAL_ONLY);
  EXPECT_EQ(TVU_TransDBase_MatchInvoke(h, interp_, 0, 20, "hit", "lappend ::seen %C%"), 0);
  EXPECT_EQ(Var("seen"), "10 12 15");
  Tcl_SetVar(interp_, "seen", "", TCL_GLOBAL_ONLY);
  // The pattern "." matches any text that is not empty. At 12 both "hit" and "zz" are live, so
  // going on after the error would append a second 12.
  EXPECT_EQ(TVU_TransDBase_MatchInvoke(h, interp_, 0, 20, ".",
                                       "lappend ::seen %C%; if {[llength $::seen] == 2} {error stop}"),
            TCL_ERROR);
  EXPECT_EQ(Var("seen"), "10 12");
  EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "stop");
  // A pattern that does not compile answers 1 without running any action, so the variable keeps
  // its two elements.
  EXPECT_EQ(TVU_TransDBase_MatchInvoke(h, interp_, 0, 20, "(", "lappend ::seen %C%"), 1);
  EXPECT_EQ(Var("seen"), "10 12");
}

// ---- location actions ----

TEST(TvuAction, TemplatesSplitOnPercentSigns) {
  // A doubled percent sign gives a literal one, and a lone one at the end is dropped. "%X" needs
  // no closing sign at the end of the template. The first word is never replaced: with cycle 5,
  // "%C%-%C%" becomes "C-5".
  const struct {
    const char* text;
    std::vector<std::string> words;
    uint64_t cycle;
    const char* after;  // the text after a call with that cycle
  } cases[] = {
      {"puts %C% %%T%%", {"puts ", "C", " ", "%T"}, 42, "puts 42 %T"},
      {"%C%-%C%", {"C", "-", "C"}, 5, "C-5"},
      {"echo 100%", {"echo 100"}, 1, "echo 100"},
      {"%%%C", {"%C"}, 3, "%C"},
      {"%%C%", {"%C"}, 3, "%C"},
      {"a%%%%b%X", {"a", "%%b", "X"}, 3, "a%%btext"},
      {"", {}, 9, ""},
  };
  Tcl_Interp* interp = Tcl_CreateInterp();
  for (const auto& c : cases) {
    Action act(interp, c.text);
    EXPECT_EQ(act.Words(), c.words) << c.text;
    // The result is not checked, because some of these texts, such as "C-5", are not Tcl commands.
    // What counts is the text after substitution.
    act.Call(c.cycle, "id", "info", "text");
    EXPECT_EQ(act.Text(), c.after) << c.text;
  }
  Tcl_DeleteInterp(interp);
}

TEST_F(TclTest, ProducerTextsReachTheActionAsOneWord) {
  TVU_Handle h = NewHandle("quote");
  const char* hops[] = {"a"};
  TVU_Map_Define(h, interp_, 1, hops, "set ::got [list %C% %T% %I% %X%]");
  // Pasted in as they are, these texts would change the script: "[exit 3]" would run a command,
  // "$3" would read a variable, the open brace would break the parse, and the empty text would
  // vanish from the list.
  const std::vector<std::string> texts = {"plain", "ai $3,$4,5", "[exit 3]", "{unbalanced", "", "two words"};
  for (const std::string& t : texts) {
    ASSERT_EQ(TVU_Map_Call_Action(h, 1, hops, "7.1", t.c_str(), t.c_str()), TCL_OK) << t;
    Tcl_Obj* want = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(want);
    // Tcl's own list quoting builds the expected value, so it agrees with what the list command
    // stores. The leading 0 is the cycle, which a direct call through the map does not take from
    // the caller.
    for (const char* w : {"0", "7.1", t.c_str(), t.c_str()}) Tcl_ListObjAppendElement(nullptr, want, Tcl_NewStringObj(w, -1));
    EXPECT_EQ(Var("got"), Tcl_GetString(want)) << t;
    Tcl_DecrRefCount(want);
  }
}

TEST_F(TclTest, LookupShowsLettersUntilTheFirstCall) {
  TVU_Handle h = NewHandle("lookup");
  const char* hops[] = {"x", "y"};
  EXPECT_EQ(TVU_Map_Lookup_Action(h, 2, hops), nullptr);
  TVU_Map_Define(h, interp_, 2, hops, "set ::v %C%");
  // Before a call the words are simply joined, so the placeholder shows as its bare letter. The
  // call writes the substituted text in its place, and that text stays until the next call.
  EXPECT_STREQ(TVU_Map_Lookup_Action(h, 2, hops), "set ::v C");
  EXPECT_EQ(TVU_Map_Call_Action(h, 2, hops, "i", "n", "t"), TCL_OK);
  EXPECT_STREQ(TVU_Map_Lookup_Action(h, 2, hops), "set ::v 0");
  EXPECT_EQ(Var("v"), "0");
  // Only the node itself runs: the parent has no record, a deeper name no node.
  EXPECT_EQ(TVU_Map_Lookup_Action(h, 1, hops), nullptr);
  const char* deeper[] = {"x", "y", "z"};
  EXPECT_EQ(TVU_Map_Call_Action(h, 3, deeper, "i", "n", "t"), 0);
  // Removing an action from a name without a node must do nothing, and in particular leave the
  // action at x.y for the next line to remove.
  TVU_Map_Remove_Action(h, 3, deeper);
  TVU_Map_Remove_Action(h, 2, hops);
  EXPECT_EQ(TVU_Map_Lookup_Action(h, 2, hops), nullptr);
  EXPECT_EQ(TVU_Map_Call_Action(h, 2, hops, "i", "n", "t"), 0);
}

TEST_F(TclTest, InvokeRunsTheLocationThenEveryEnclosingOne) {
  TVU_Handle h = NewHandle("invoke");
  TRID id;
  TRID_Initialize(&id, "inv");
  TVU_Track_Info(h, &id, "in%d", 5);
  TVU_Track(h, &id, 3, "tx", "P", "Q", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, &id, 6);
  const char* pq[] = {"P", "Q"};
  const char* p[] = {"P"};
  // The actions are defined after the track was retired; they are found through the map node when
  // the database is invoked. Zero hops name the root.
  TVU_Map_Define(h, interp_, 2, pq, "lappend ::order Q:%C%:%X%");
  TVU_Map_Define(h, interp_, 1, p, "lappend ::order P:%I%");
  TVU_Map_Define(h, interp_, 0, nullptr, "lappend ::order R:%T%");
  Tcl_SetVar(interp_, "order", "", TCL_GLOBAL_ONLY);
  // 4 is not a recorded time, but it lies inside [3..6], which is enough here, unlike for matches.
  EXPECT_EQ(TVU_TransDBase_Invoke(h, 4), 0);
  EXPECT_EQ(Var("order"), "Q:4:tx P:in5 R:" + IdText(id));
  EXPECT_STREQ(TVU_Map_Lookup_Action(h, 2, pq), "lappend ::order Q:4:tx");
  EXPECT_EQ(TVU_TransDBase_Invoke(h, 7), 0);  // no track holds 7
  EXPECT_EQ(Var("order"), "Q:4:tx P:in5 R:" + IdText(id));
  // A failing action stops the walk before the enclosing ones.
  TVU_Map_Define(h, interp_, 1, p, "error no");
  Tcl_SetVar(interp_, "order", "", TCL_GLOBAL_ONLY);
  EXPECT_EQ(TVU_TransDBase_Invoke(h, 4), TCL_ERROR);
  EXPECT_EQ(Var("order"), "Q:4:tx");
}

TEST_F(TclTest, MapPrintsTheTreeAndOnlyTheLastDefinition) {
  TVU_Handle h = NewHandle("show");
  testing::internal::CaptureStdout();
  // A new map consists of the root alone, with no location record until an action is defined
  // there.
  TVU_Map_Show(h);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Map Node -- 'ROOT' (0) -> NULL:\n\tLocation: NULL\n");
  const char* ab[] = {"a", "b"};
  TVU_Map_Define(h, interp_, 2, ab, "first %C%");
  // The second definition replaces the first, and the printed form names each placeholder: T is
  // the id and X the text. Node 'a' exists just as the way to 'b', so its location prints as NULL.
  // The number in brackets is the depth below the root.
  TVU_Map_Define(h, interp_, 2, ab, "puts %C% %T% %I% %X% 100%%");
  TVU_Map_Define(h, interp_, 0, nullptr, "r");
  testing::internal::CaptureStdout();
  TVU_Map_Show(h);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Map Node -- 'ROOT' (0) -> NULL:\n"
            "\tLocation: Desc={}, Action={r}\n"
            "\t[a]: a (1)\n"
            "Map Node -- 'a' (1) -> ROOT:\n"
            "\tLocation: NULL\n"
            "\t[b]: b (2)\n"
            "Map Node -- 'b' (2) -> a:\n"
            "\tLocation: Desc={a.b}, Action={puts <CYCLE> <ID> <INFO> <TEXT> 100}\n");
}

TEST_F(TclTest, ADefinitionBeforeAnyReportKeepsItsActionForLaterReports) {
  TVU_Handle h = NewHandle("early");
  const char* loc[] = {"E"};
  // The definition creates the location before any track exists. The report that follows must find
  // this same node and leave its action in place; otherwise the invocation would have nothing to
  // run.
  TVU_Map_Define(h, interp_, 1, loc, "set ::early %X%");
  TRID id;
  TRID_Initialize(&id, "early");
  TVU_Track(h, &id, 2, "seen", "E", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, &id, 2);
  EXPECT_STREQ(TVU_Map_Lookup_Action(h, 1, loc), "set ::early X");
  EXPECT_EQ(TVU_TransDBase_Invoke(h, 2), 0);
  EXPECT_EQ(Var("early"), "seen");
}

TEST_F(TclTest, DisabledHandleIgnoresReportsButAnswersQueries) {
  TRID id;
  TVU_Handle h = TimedHandle(&id);
  // The tracks recorded so far stay. The report at 30 and the retirement at 40 leave no trace, so
  // the last time is still 20.
  TVU_Enable(h, 0);
  TRID other;
  TRID_Initialize(&other, "late");
  TVU_Track(h, &other, 30, "late", "Z", static_cast<const char*>(nullptr));
  TVU_Track_Retire(h, &other, 40);
  EXPECT_EQ(TVU_TransDBase_LastTime(h), 20u);
  EXPECT_EQ(Str(TVU_TransDBase_Query(h, 12)), "{{} A a}");
}

TEST(TvuFacade, NodeListNamesEveryHandleInCreationOrder) {
  TVU_Handle h = TVU_New_Handle("LIST_%s", "last");
  Tcl_Obj* list = TVU_Manager_Node_List();
  Tcl_IncrRefCount(list);
  int n = 0;
  Tcl_ListObjLength(nullptr, list, &n);
  // The manager is shared by the whole process, so the list also holds handles from other tests.
  // The count is therefore compared with the manager's own, and only the newest entry is checked
  // by name.
  ASSERT_EQ(static_cast<size_t>(n), TVU::Manager::Instance().Nodes().size());
  Tcl_Obj* last = nullptr;
  Tcl_ListObjIndex(nullptr, list, n - 1, &last);
  EXPECT_STREQ(Tcl_GetString(last), "LIST_last");
  EXPECT_EQ(TVU_Handle_To_Index(h), static_cast<uint32_t>(n - 1));
  Tcl_DecrRefCount(list);
}

TEST(TvuFacadeDeath, BrokenContractsEndTheProgram) {
  TVU_Handle h = TVU_New_Handle("DEATH");
  // A disabled handle ignores reports, so it is enabled for the checks on a null id.
  TVU_Enable(h, 1);
  EXPECT_DEATH(TVU_TransDBase_FirstTime(nullptr), "n != 0");
  EXPECT_DEATH(TVU_TransDBase_Query(nullptr, 1), "n != 0");
  EXPECT_DEATH(TVU_Map_Show(nullptr), "n != 0");
  EXPECT_DEATH(TVU_TransDBase_UnitTest(nullptr), "hand != 0");
  // Handle and id are both null here, and the message must name the handle: it is checked first.
  // The next line passes a real handle to reach the id check.
  EXPECT_DEATH(TVU_Track(nullptr, nullptr, 0, "", static_cast<const char*>(nullptr)), "node != 0");
  EXPECT_DEATH(TVU_Track(h, nullptr, 0, "", static_cast<const char*>(nullptr)), "id != 0");
  EXPECT_DEATH(TVU_Track_Retire(h, nullptr, 0), "id != 0");
}

}  // namespace
