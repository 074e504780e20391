// The interval skip list against a plain list of intervals, its navigation,
// its checks and its printed forms, and the shared references it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tvu/ISL.h"
#include "common/tvu/ISL_PerfTest.h"

namespace {

using TVU::Interval;
using TVU::ISL;
using TVU::pInterval;

// Restores the process-wide level threshold a test changes.
class ThresholdGuard {
 public:
  // An ASSERT that returns early from a test still runs the destructor below, so the value saved
  // here comes back on that path too.
  ThresholdGuard() : saved_(ISL::s_level_threshold) {}
  ~ThresholdGuard() { ISL::s_level_threshold = saved_; }

 private:
  int64_t saved_;
};

// The intervals of a query result, by object, with how often each came.
std::map<const Interval*, int> Members(const ISL::MarkerSet& out) {
  // Counts instead of a plain set, because an interval inserted twice has to be found twice.
  std::map<const Interval*, int> members;
  uint32_t walked = 0;
  // A result set can hold spare marks from an earlier, larger query. The first mark with an empty
  // reference ends the result, so a walk that stopped only at null would also take in leftovers.
  for (const ISL::MarkerSet::Mark* m = out.First(); m != nullptr && !m->IVal().IsEmpty();
       m = m->Next()) {
    ++members[m->IVal().Get()];
    ++walked;
  }
  // Population is kept apart from the chain of marks, so the two are compared on each call.
  EXPECT_EQ(walked, out.Population());
  return members;
}

// Goes through the set's own stream operator, so the text also shows the spare marks that Members
// stops at.
std::string Text(const ISL::MarkerSet& set) {
  std::ostringstream os;
  os << set;
  return os.str();
}

// Shared by the whole process, so a test sets it to 0 before it creates a CountedStep.
int g_destroyed = 0;

// Counts its destructions and prints a fixed word, which tells the derived object from an Interval
// copy of it.
class CountedStep : public Interval {
 public:
  CountedStep(uint64_t b, uint64_t e) : Interval(b, e) {}
  ~CountedStep() override { ++g_destroyed; }
  void Print(std::ostream& os) const override { os << "step"; }
};

TEST(TvuInterval, ContainsAndPrintsBothEndsInclusive) {
  // Equal ends print as one number, as in [4]. The last case lies at the top of the key type,
  // where adding 1 to the end would wrap to 0; its null text skips the print check.
  struct Case {
    uint64_t beg, end;
    std::vector<uint64_t> in, out;
    const char* text;
  } cases[] = {
      {4, 4, {4}, {3, 5}, "[4]"},
      {0, 10, {0, 5, 10}, {11}, "[0..10]"},
      {UINT64_MAX - 1, UINT64_MAX, {UINT64_MAX}, {UINT64_MAX - 2}, nullptr},
  };
  for (const Case& c : cases) {
    Interval iv(c.beg, c.end);
    for (uint64_t x : c.in) EXPECT_TRUE(iv.Contains(x)) << x;
    for (uint64_t x : c.out) EXPECT_FALSE(iv.Contains(x)) << x;
    if (c.text != nullptr) {
      std::ostringstream os;
      os << iv;
      EXPECT_EQ(os.str(), c.text);
    }
  }
}

TEST(TvuRefPtr, LastOfThreeCopiesDestroysOnce) {
  g_destroyed = 0;
  {
    pInterval a(new CountedStep(1, 2));
    {
      // The reference count goes 1 for a, 2 for this copy and 3 for the assignment to c.
      pInterval b(a);
      pInterval c;
      c = b;
      EXPECT_EQ(a.Count(), 3u);
      // Assigning a reference to itself must neither gain nor lose a hold, so the count stays at
      // 3.
      c = c;
      EXPECT_EQ(a.Count(), 3u);
    }
    // b and c went with the inner scope and gave up two holds; a still keeps the object alive.
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(a.Count(), 1u);
    // A copy through operator* is a plain interval: only the two points.
    std::ostringstream os;
    os << *a << " " << *a.Get();
    EXPECT_EQ(os.str(), "[1..2] step");
  }
  EXPECT_EQ(g_destroyed, 1);
  pInterval empty;
  // Neither side has an object here, so the assignment has no count to change.
  empty = pInterval();
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(TvuChecksDeathTest, BrokenRulesAbortWithTheirText) {
  // Each statement runs in a child process, so the abort does not end the test run. The pattern
  // matches the source path and the failed condition in the message.
  EXPECT_DEATH(Interval(9, 3), "common/tvu/Interval.*beg_pt <= end_pt");
  EXPECT_DEATH((void)*pInterval(), "common/tvu/Ref_Ptr.*m_ptr != 0");
  EXPECT_DEATH((void)pInterval()->Begpt(), "m_ptr != 0");
  // An empty reference is refused at insertion, by the same null condition as the dereferences
  // above.
  EXPECT_DEATH(ISL().Insert(pInterval()), "m_ptr != 0");
}

// Random intervals over a small key range, so that end points are shared,
// spans are degenerate and references repeat, checked at every key against
// the plain list after each insert.
TEST(TvuIsl, AgreesWithAPlainListOfIntervals) {
  ThresholdGuard guard;
  // The perf test at the end scales a probability by 2147483648 to get a threshold. On that scale
  // these are just under 0.5, exactly 0.25 and about 0.85.
  const int64_t thresholds[] = {1073741823, 536870912, 1825361100};
  for (int64_t threshold : thresholds) {
    ISL::s_level_threshold = threshold;
    for (unsigned seed = 1; seed <= 6; ++seed) {
      // The mt19937 picks the intervals. The C library's generator is a separate sequence and gets
      // the same seed, so draws from random() repeat from run to run as well.
      std::mt19937 rng(seed);
      srandom(seed);
      // Seed 1 gives 50 possible starts and seed 6 gives 200, both fewer than the 300 inserts.
      const uint64_t range = 20 + seed * 30;
      ISL isl;
      // Lives across all the queries of a seed, so each Find starts from the marks the previous
      // one left behind.
      ISL::MarkerSet out;
      // Holds references, which keeps the intervals alive. The comparison goes by address, and no
      // address can be reused by a newer interval while the model lasts.
      std::vector<pInterval> model;
      for (int n = 0; n < 300; ++n) {
        pInterval ival;
        // Kind 0 inserts an object the list already has, once there is one to repeat; kind 1 makes
        // an interval of a single point. The others take a random length, which may also be 0.
        uint32_t kind = rng() % 8;
        if (kind == 0 && !model.empty()) {
          ival = model[rng() % model.size()];
        } else {
          uint64_t b = rng() % range;
          uint64_t e = kind == 1 ? b : b + rng() % (range / 2);
          ival = new Interval(b, e);
        }
        isl.Insert(ival);
        model.push_back(ival);
        std::ostringstream why;
        // The list's own structural check runs after each insert, and its report is shown when it
        // fails.
        ASSERT_TRUE(isl.IsSane(&why)) << why.str();
        // The key-by-key comparison runs at n = 24, 49 and so on up to 299, twelve times per seed.
        if (n % 25 != 24) continue;
        // Goes past the largest possible end point. For seed 1 that is 49 + 24 = 73, and the keys
        // run to 100, so misses beyond the last node are covered too.
        for (uint64_t key = 0; key <= range * 2; ++key) {
          std::map<const Interval*, int> expected;
          for (const pInterval& iv : model)
            if (iv->Contains(key)) ++expected[iv.Get()];
          isl.Find(key, out);
          ASSERT_EQ(Members(out), expected)
              << "threshold " << threshold << " seed " << seed << " insert " << n << " key "
              << key;
        }
      }
      // A node stands for a distinct end point, however many intervals share it, so the sorted set
      // of end points gives the expected keys in order.
      std::set<uint64_t> keys;
      for (const pInterval& iv : model) {
        keys.insert(iv->Begpt());
        keys.insert(iv->Endpt());
      }
      EXPECT_EQ(isl.NodeCount(), keys.size());
      EXPECT_EQ(isl.MinKey(), *keys.begin());
      EXPECT_EQ(isl.MaxKey(), *keys.rbegin());
      std::vector<uint64_t> walked;
      // Bound as a reference, so the calls below move the list's own cursor and not a copy.
      ISL::Node*& cursor = isl.Cursor();
      cursor = nullptr;
      // A null cursor makes the first call look for the first key at or above 0. The loop has to
      // test the cursor and not k, because 0 is both a possible key and the value returned at the
      // end.
      for (uint64_t k = isl.NextKey(cursor, 0); cursor != nullptr; k = isl.NextKey(cursor, k))
        walked.push_back(k);
      EXPECT_EQ(walked, std::vector<uint64_t>(keys.begin(), keys.end()));
    }
  }
}

TEST(TvuIsl, FindReusesTheResultSetsMarks) {
  ISL isl;
  pInterval wide(new Interval(0, 10));
  pInterval narrow(new Interval(4, 6));
  isl.Insert(wide);
  isl.Insert(narrow);
  isl.Insert(wide);
  ISL::MarkerSet out;
  // Read after the inserts, because the list holds references of its own. The later counts are
  // differences from this one and show only what the result set holds.
  const uint64_t held = wide.Count();
  isl.Find(5, out);
  EXPECT_EQ(out.Population(), 3u);
  // The list has wide twice, so two marks of the result refer to it and the third to narrow.
  EXPECT_EQ(wide.Count(), held + 2);
  const ISL::MarkerSet::Mark* first = out.First();
  // Key 9 is outside [4..6], which leaves two results in a chain of three marks. The third mark is
  // emptied and prints as <*>.
  isl.Find(9, out);
  EXPECT_EQ(out.Population(), 2u);
  EXPECT_EQ(out.First(), first);
  // The first spare mark ends the walk; the one after it keeps its old
  // reference and is still printed.
  EXPECT_EQ(Text(out), "{ pop:2, [0..10] [0..10] <*> }\n");
  // Nothing covers 11, so the first mark is emptied. The second still refers to wide, and the
  // third was emptied by the query before.
  isl.Find(11, out);
  EXPECT_EQ(out.Population(), 0u);
  EXPECT_TRUE(out.First()->IVal().IsEmpty());
  EXPECT_EQ(wide.Count(), held + 1) << "the spare mark after the empty one keeps its reference";
}

TEST(TvuIsl, SharedAndEdgeKeys) {
  ISL isl;
  ISL::MarkerSet out;
  isl.Find(0, out);
  EXPECT_EQ(out.Population(), 0u);
  pInterval low(new Interval(0, 5));
  pInterval high(new Interval(5, 9));
  pInterval point(new Interval(20, 20));
  {
    ISL single;
    single.Insert(pInterval(new Interval(7, 7)));
    // With a single node, the list is as high as that node, and the header's edge leads to it on
    // each of its levels.
    EXPECT_EQ(single.MaxLevel(), single.FirstNode()->Levels());
    for (uint32_t l = 0; l < single.MaxLevel(); ++l)
      EXPECT_EQ(single.Header()->Next(l), single.FirstNode());
    for (uint64_t key : {6, 7, 8}) {
      single.Find(key, out);
      EXPECT_EQ(out.Population(), key == 7 ? 1u : 0u) << key;
    }
  }
  isl.Insert(low);
  isl.Insert(high);
  isl.Insert(point);
  // Key 5 ends low and starts high, so both are found. Keys 10 and 19 fall in the gap between
  // nodes 9 and 20, and the last two lie past the last node.
  struct Case {
    uint64_t key;
    std::vector<const Interval*> found;
  } cases[] = {{0, {low.Get()}},  {5, {low.Get(), high.Get()}}, {9, {high.Get()}},
               {10, {}},          {19, {}},                     {20, {point.Get()}},
               {21, {}},          {UINT64_MAX, {}}};
  for (const Case& c : cases) {
    isl.Find(c.key, out);
    std::map<const Interval*, int> expected;
    for (const Interval* iv : c.found) ++expected[iv];
    EXPECT_EQ(Members(out), expected) << c.key;
  }
  // The six end points 0, 5, 5, 9, 20 and 20 make four distinct keys.
  EXPECT_EQ(isl.NodeCount(), 4u);
}

TEST(TvuIsl, LevelsStayWithinThirtyTwo) {
  ThresholdGuard guard;
  // At these extremes the drawn numbers no longer matter, so the heights are exact: a lower
  // threshold gives taller nodes, -1 the full 32 levels and INT64_MAX only one.
  struct Case {
    int64_t threshold;
    uint32_t levels;
  } cases[] = {{-1, 32}, {INT64_MAX, 1}};
  for (const Case& c : cases) {
    ISL::s_level_threshold = c.threshold;
    ISL isl;
    // The overlapping intervals [0..2] to [4..6] share end points and give the seven keys 0 to 6.
    for (uint64_t k = 0; k < 5; ++k) isl.Insert(pInterval(new Interval(k, k + 2)));
    // Level 0 links all the nodes, so this walk misses none.
    for (ISL::Node* n = isl.FirstNode(); n != nullptr; n = n->Next(0))
      EXPECT_EQ(n->Levels(), c.levels);
    EXPECT_EQ(isl.MaxLevel(), c.levels);
    // The report stream is optional: with null the check gives only its verdict.
    EXPECT_TRUE(isl.IsSane(nullptr));
  }
}

TEST(TvuIsl, NavigationOverTenTwentyThirty) {
  ISL isl;
  // Not null and not a node: on an empty list NextKey has to set the cursor to null without
  // reading through it.
  ISL::Node* cursor = reinterpret_cast<ISL::Node*>(1);
  EXPECT_EQ(isl.FirstNode(), nullptr);
  EXPECT_EQ(isl.LastNode(), nullptr);
  EXPECT_EQ(isl.NearestNode(5), nullptr);
  EXPECT_EQ(isl.NextKey(cursor, 5), 0u);
  EXPECT_EQ(cursor, nullptr);

  // Inserted out of order to show that the links follow the keys. Each point interval adds one
  // node.
  for (uint64_t k : {30, 10, 20}) isl.Insert(pInterval(new Interval(k, k)));
  EXPECT_EQ(isl.FirstNode()->Key(), 10u);
  EXPECT_EQ(isl.LastNode()->Key(), 30u);
  // A tie goes to the higher key: 15 is 5 away from both 10 and 20 and gives 20. Keys outside the
  // list give its first or last node.
  struct Nearest {
    uint64_t key, node;
  } nearest[] = {{14, 10}, {15, 20}, {16, 20}, {100, 30}, {0, 10}, {20, 20}};
  for (const Nearest& c : nearest) EXPECT_EQ(isl.NearestNode(c.key)->Key(), c.node) << c.key;

  // A null cursor finds the first key at or above the given one, so 20 gives 20. With the cursor
  // on 20, the same key moves on to 30. In the last step the cursor stands on 20 but the key is 5,
  // and the search starts over from the key and gives 10.
  struct Step {
    bool reset;
    uint64_t key, result;
    bool at_end;
  } steps[] = {{true, 15, 20, false}, {false, 20, 30, false}, {false, 30, 0, true},
               {true, 20, 20, false}, {false, 5, 10, false}};
  cursor = nullptr;
  for (const Step& s : steps) {
    if (s.reset) cursor = nullptr;
    EXPECT_EQ(isl.NextKey(cursor, s.key), s.result) << s.key;
    EXPECT_EQ(cursor == nullptr, s.at_end) << s.key;
  }
}

TEST(TvuIsl, MarkerSetsPrintAndRemove) {
  ISL::MarkerSet set;
  EXPECT_EQ(Text(set), "{ pop:0, EMPTY }\n");
  pInterval a(new Interval(1, 5));
  pInterval b(new Interval(3, 3));
  // Add puts a new mark in front, so the printed order is the reverse of the calls.
  set.Add(a);
  set.Add(b);
  EXPECT_EQ(Text(set), "{ pop:2, [3] [1..5] }\n");

  // I's mark is not the first and the first begins after I: the first
  // mark's interval moves into I's mark and the first mark goes.
  pInterval c(new Interval(8, 9));
  ISL::MarkerSet swap;
  swap.Add(a);
  swap.Add(b);
  swap.Add(c);
  // The chain is [8..9] [3] [1..5], so the third mark is a's. It is noted before the removal to
  // show afterwards that this mark survives and now carries c.
  const ISL::MarkerSet::Mark* a_mark = swap.First()->Next()->Next();
  swap.Remove(a);
  EXPECT_EQ(Text(swap), "{ pop:2, [3] [8..9] }\n");
  EXPECT_EQ(swap.First()->Next(), a_mark);
  swap.Remove(pInterval(new Interval(1, 5)));
  EXPECT_EQ(swap.Population(), 2u) << "another object with the same points is not a member";
  swap.Remove(b);
  EXPECT_EQ(Text(swap), "{ pop:1, [8..9] }\n");

  ISL::MarkerSet front;
  front.Add(c);
  // The marks of front go ahead of those of set, and front is left empty.
  front.SpliceInFront(set);
  EXPECT_EQ(Text(set), "{ pop:3, [8..9] [3] [1..5] }\n");
  EXPECT_EQ(Text(front), "{ pop:0, EMPTY }\n");
  // The copy comes out in reverse, the order that adding the marks one by one in front would give.
  set.CopyInto(front);
  EXPECT_EQ(Text(front), "{ pop:3, [1..5] [3] [8..9] }\n");
}

TEST(TvuIsl, FreshListPrintsItsHeader) {
  ISL isl;
  std::ostringstream os;
  os << isl;
  // The header has all 32 levels from the start, while the list's own level count is still 0.
  std::string expected = "ISL[max lvl: 0]\n<HEADER> Node[key:0, lvl: 32]\n\tEqMarks: { pop:0, EMPTY }\n";
  for (int i = 0; i < 32; ++i) expected += "\tEdge[" + std::to_string(i) + "] -> NIL\n";
  expected += "\n\n";
  EXPECT_EQ(os.str(), expected);

  isl.Insert(pInterval(new Interval(2, 2)));
  std::ostringstream one;
  one << *isl.FirstNode();
  // The node's height is drawn at random, so it is read back here. Only the start of the text is
  // compared, because the number of edge lines after it depends on that height.
  const std::string head = "Node[key:2, lvl: " + std::to_string(isl.FirstNode()->Levels()) +
                           "]\n\tEqMarks: { pop:1, [2] }\n\tEdge[0] -> NIL\n";
  EXPECT_EQ(one.str().substr(0, head.size()), head);
}

TEST(TvuIsl, NodeCheckReportsTooFewLevels) {
  struct Case {
    uint32_t successor_levels;
    const char* report;
  } cases[] = {
      {2, "INSANE-- Node[key:1, lvl: 3] Edge[2]->Node[key: 2, lvl: 2] (too few levels)\n"},
      {3, ""},
  };
  for (const Case& c : cases) {
    // Each constructor takes the list head by reference and puts its node there, which is why the
    // head ends up at second.
    ISL::Node* list = nullptr;
    ISL::Node first(list, nullptr, 1, 3);
    ISL::Node second(list, &first, 2, c.successor_levels);
    // Next returns a reference that can be assigned. An edge at index 2 needs a successor with at
    // least 3 levels, so one with 2 is reported and one with 3 passes.
    first.Next(2) = &second;
    std::ostringstream os;
    EXPECT_EQ(first.IsSane(&os), c.report[0] == '\0');
    EXPECT_EQ(os.str(), c.report);
    EXPECT_EQ(list, &second);
  }
}

TEST(TvuIslDeathTest, LevelsAboveTheNodeAreRefused) {
  ISL::Node* list = nullptr;
  // A node with 2 levels has the indices 0 and 1, which makes 2 the first one refused.
  ISL::Node node(list, nullptr, 1, 2);
  EXPECT_DEATH((void)node.Next(2), "common/tvu/ISL.*lvl < m_levels");
  EXPECT_DEATH((void)node.Marks(2), "lvl < m_levels");
}

TEST(TvuIslPerf, PrintsTheGridAndLeavesTheLastThreshold) {
  // The perf test changes the threshold and does not put it back, as the last check here shows.
  ThresholdGuard guard;
  testing::internal::CaptureStdout();
  TVU_ISL_Perf_Test();
  // The capture works on the file descriptor, so text still in the stdio buffer has to be pushed
  // out first.
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  std::istringstream lines(out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "D,P,Insert,Find,Delete");
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // Seven spans with fourteen probabilities each make 98 rows after the heading.
  ASSERT_EQ(got.size(), 98u);
  const int spans[] = {1, 5, 10, 50, 100, 500, 1000};
  size_t row = 0;
  float last = 0;
  for (int d : spans) {
    // Added up in float, step by step, so that rounding builds up as in the printed rows. The
    // steps are counted because a bound on p itself would depend on that rounding.
    float p = 0.2f;
    for (int step = 0; step < 14; ++step, p += 0.05f, ++row) {
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, "%d,%f,", d, static_cast<double>(p));
      EXPECT_EQ(got[row].rfind(prefix, 0), 0u) << got[row];
      EXPECT_EQ(got[row].substr(got[row].size() - 4), ",N/A") << got[row];
      // The delete column is N/A, so only two numbers are parsed. Starting from -1 makes the
      // checks below fail as well if the parse does.
      double insert_time = -1, find_time = -1;
      EXPECT_EQ(std::sscanf(got[row].c_str() + std::strlen(prefix), "%lf,%lf", &insert_time,
                            &find_time),
                2);
      EXPECT_GE(insert_time, 0.0);
      EXPECT_GE(find_time, 0.0);
      last = p;
    }
  }
  EXPECT_EQ(got.front().substr(0, 11), "1,0.200000,");
  EXPECT_EQ(got.back().substr(0, 14), "1000,0.850000,");
  // Multiplying a float by a power of two is exact, so the cast only drops the fraction.
  EXPECT_EQ(ISL::s_level_threshold, static_cast<int64_t>(last * 2147483648.0f));
}

}  // namespace
