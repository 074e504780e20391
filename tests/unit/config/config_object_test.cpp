// Configuration objects and their entries: order, case, marks, immutability
// and the printing forms.
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/processor/config/config_object.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;
using pell_test::Simulator;

namespace {

// Returns the keys in list order as copies, so the result stays valid after entries are deleted or
// the object is freed. Reading through ConfigObject__Entries also brings waiting keys into the
// list, and some tests below call this helper for that effect alone.
std::vector<std::string> Keys(ConfigObject* o) {
  std::vector<std::string> out;
  for (ConfigEntry* e = ConfigObject__Entries(o); e; e = e->next) out.push_back(e->key);
  return out;
}

// Walks the global list from its head and copies the names, so the order checked is the order of
// the links themselves.
std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (ConfigObject* o = ConfigObject_List; o; o = o->next) out.push_back(o->name);
  return out;
}

// Copies the text, because the interpreter's own result changes with the next reset or command.
std::string Result(Tcl_Interp* interp) { return Tcl_GetStringResult(interp); }

// The objects start-up makes (the defaults of each chip) are removed: each
// test starts from an empty list of its own objects.
class ConfigObjectTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the simulator's start-up has already made
  // its objects by the time they are removed.
  ConfigObjectTest() { ConfigObject__FreeAll(); }
  Simulator tcl_;
};

TEST_F(ConfigObjectTest, GlobalListIsSortedIgnoringCase) {
  // The names mix upper and lower case on purpose: in plain character order "ALPHA2" would come
  // before "Alpha", and "Delta" before "beta".
  for (const char* n : {"beta", "Alpha", "gamma", "ALPHA2", "Delta"}) ConfigObject__Create(n);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "Delta", "gamma"}));
  EXPECT_EQ(ConfigObject__Find("DELTA"), ConfigObject__Find("delta"));
  // Two failed searches would also compare equal above, so this makes sure that an object was
  // found.
  ASSERT_NE(ConfigObject__Find("delta"), nullptr);
  EXPECT_EQ(ConfigObject__Exists("nothing"), 0);
  EXPECT_EQ(ConfigObject__Exists("GAMMA"), 1);
  EXPECT_EQ(ConfigObject__Find(nullptr), nullptr);
}

TEST_F(ConfigObjectTest, EntriesSortedAndFoundIgnoringCase) {
  ConfigObject* o = ConfigObject__Create("o");
  for (const char* k : {"processor/cpu_frequency", "memory_size", "Cache/L1D/size_in_bytes", "cpus", "cache/CPUsPerL1"})
    ConfigObject__SetValue(o, k, "v", nullptr, 1);
  // Ignoring case, "cache/CPUsPerL1" comes before "Cache/L1D/size_in_bytes" because c sorts before
  // l. Each key keeps the spelling it was set with.
  EXPECT_EQ(Keys(o), (std::vector<std::string>{"cache/CPUsPerL1", "Cache/L1D/size_in_bytes", "cpus",
                                               "memory_size", "processor/cpu_frequency"}));
  ConfigObject__SetValue(o, "processor/cpu_frequency", "3200M", nullptr, 1);
  EXPECT_STREQ(ConfigObject__Query(o, "Processor/CPU_Frequency"), "3200M");
  EXPECT_EQ(Keys(o).size(), 5u) << "a key differing only in case is the same key";
  EXPECT_EQ(ConfigObject__Query(o, "absent"), nullptr);
  // A null object is treated as having no keys.
  EXPECT_EQ(ConfigObject__Query(nullptr, "cpus"), nullptr);
  ConfigEntry* e = ConfigObject__FindEntry(o, "CPUS");
  ASSERT_NE(e, nullptr);
  // Finding an entry does not mark it as queried, so tests can look at entries this way without
  // changing the mark. ConfigObject__Query below does set it.
  EXPECT_EQ(e->queried, 0u);
  ConfigObject__Query(o, "cpus");
  EXPECT_EQ(e->queried, 1u);
}

// A key can be defined first as a default and later by a user. The value follows the last
// definition, the description stays with the first, and the plain define turns on the listed mark
// that the default left off.
TEST_F(ConfigObjectTest, UpdateKeepsFirstDescriptionAndListsTheEntry) {
  ConfigObject* o = ConfigObject__Create("o");
  ConfigObject__DefineDefault(o, nullptr, "memory_size", "256M", "first help");
  ConfigEntry* e = ConfigObject__FindEntry(o, "memory_size");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->listed, 0u);
  ConfigObject__Define(o, nullptr, "memory_size", "512M", "second help");
  EXPECT_STREQ(e->description, "first help");
  EXPECT_STREQ(e->value, "512M");
  EXPECT_EQ(e->listed, 1u);
}

TEST_F(ConfigObjectTest, DefineForms) {
  ConfigObject* o = ConfigObject__Create("o");
  // The call returns null and adds no entry, as the empty list below confirms.
  EXPECT_EQ(ConfigObject__Define(o, "pre", "key", nullptr, nullptr), nullptr) << "a null value defines nothing";
  EXPECT_EQ(ConfigObject__Entries(o), nullptr);
  ConfigObject__Define(o, "pre", "key", "1", nullptr);
  // An empty prefix is treated like a null one: the key is "plain", with no slash in front.
  ConfigObject__Define(o, "", "plain", "2", nullptr);
  EXPECT_STREQ(ConfigObject__Query(o, "pre/key"), "1");
  EXPECT_STREQ(ConfigObject__Query(o, "plain"), "2");
  ConfigObject__DefineListed(o, nullptr, "shown", "3", nullptr);
  EXPECT_EQ(ConfigObject__FindEntry(o, "shown")->listed, 1u);

  MessageCapture cap;
  // The hex and boolean forms update keys that exist. For an unknown key they warn, return null
  // and create nothing, so a misspelled key does not slip into the object.
  EXPECT_EQ(ConfigObject__DefineHex(o, "pre", "missing", 0x1F), nullptr);
  ASSERT_EQ(cap.warnings().size(), 1u);
  EXPECT_EQ(cap.warnings()[0], "Attempt to update an unknown value pre/missing in object o");
  EXPECT_EQ(ConfigObject__FindEntry(o, "pre/missing"), nullptr);

  // Cleared by hand so that the check below shows the hex update turning it on again.
  ConfigObject__FindEntry(o, "pre/key")->listed = 0;
  ASSERT_NE(ConfigObject__DefineHex(o, "pre", "key", 0x1F), nullptr);
  // The number is stored as text with 16 hex digits, so 0x1F is padded with zeros.
  EXPECT_STREQ(ConfigObject__Query(o, "pre/key"), "0x000000000000001F");
  EXPECT_EQ(ConfigObject__FindEntry(o, "pre/key")->listed, 1u);
  ASSERT_NE(ConfigObject__DefineBool(o, nullptr, "plain", 1), nullptr);
  EXPECT_STREQ(ConfigObject__Query(o, "plain"), "true");
  ConfigObject__DefineBool(o, nullptr, "plain", 0);
  EXPECT_STREQ(ConfigObject__Query(o, "plain"), "false");
}

// A key counts as being under a path when it is the path, one slash and a last part without
// further slashes, so it has to stand exactly one level below.
TEST_F(ConfigObjectTest, FindUnder) {
  ConfigObject* o = ConfigObject__Create("o");
  ConfigObject__SetValue(o, "cache/L1D/size_in_bytes", "32K", nullptr, 1);
  EXPECT_STREQ(ConfigObject__FindUnder(o, "cache/L1D")->key, "cache/L1D/size_in_bytes");
  // "cache/L1D/size_in_bytes" is two levels below "cache" and does not count. Once
  // "cache/CPUsPerL1" is set, the same search finds that one.
  EXPECT_EQ(ConfigObject__FindUnder(o, "cache"), nullptr);
  ConfigObject__SetValue(o, "cache/CPUsPerL1", "1", nullptr, 1);
  EXPECT_STREQ(ConfigObject__FindUnder(o, "cache")->key, "cache/CPUsPerL1");
  EXPECT_STREQ(ConfigObject__FindUnder(o, "CACHE/l1d")->key, "cache/L1D/size_in_bytes");
  ConfigObject__SetValue(o, "cachefoo", "1", nullptr, 1);
  EXPECT_EQ(ConfigObject__FindUnder(o, "cachef"), nullptr) << "a key without / is under no path";
  EXPECT_EQ(ConfigObject__FindUnder(o, "bus"), nullptr);
  EXPECT_EQ(ConfigObject__FindUnder(nullptr, "cache"), nullptr);
}

// An immutable object refuses new values, deletions and its own removal. Each refusal warns and
// leaves the object as it was; the numbers 1 and 2 in the messages tell setting from deleting.
TEST_F(ConfigObjectTest, ImmutableObjectRefusesChanges) {
  ConfigObject* o = ConfigObject__Create("base");
  ConfigObject__SetValue(o, "memory_size", "256M", nullptr, 1);
  ConfigObject__MakeImmutable(o);
  // A null object is accepted and ignored.
  ConfigObject__MakeImmutable(nullptr);
  MessageCapture cap;
  EXPECT_EQ(ConfigObject__SetValue(o, "memory_size", "512M", nullptr, 1), nullptr);
  ConfigObject__Delete(o, "memory_size");
  ConfigObject__Remove(o);
  EXPECT_EQ(cap.warnings(), (std::vector<std::string>{"1: Attempt to modify immutable config object base",
                                                      "2: Attempt to modify immutable config object base",
                                                      "Attempt to remove immutable config object base"}));
  EXPECT_STREQ(ConfigObject__Query(o, "memory_size"), "256M");
  // The refused removal left the object in the global list, still at the same address.
  EXPECT_EQ(ConfigObject__Find("base"), o);
}

TEST_F(ConfigObjectTest, DeleteCases) {
  ConfigObject* o = ConfigObject__Create("o");
  MessageCapture cap;
  // The object has no entries yet, which gives a message of its own instead of the one for a key
  // that is not found.
  ConfigObject__Delete(o, "x");
  ConfigObject__SetValue(o, "a/b", "1", nullptr, 1);
  ConfigObject__SetValue(o, "c", "2", nullptr, 1);
  ConfigObject__Delete(o, "nope");
  const char* words[] = {"delete", "A", "B"};
  // The first word is the command name and is skipped. The others are joined to "A/B", which
  // deletes "a/b" because case is ignored.
  ConfigObject__DeleteArgs(o, 3, words);
  // The list holds two messages and no third, so the deletion through words went through silently.
  EXPECT_EQ(cap.warnings(), (std::vector<std::string>{"Attempt to delete from empty config object o",
                                                      "can not find nope to delete from o"}));
  EXPECT_EQ(Keys(o), (std::vector<std::string>{"c"}));
  // A null object must be tolerated; there is no result to check beyond the call returning.
  ConfigObject__Delete(nullptr, "c");
}

TEST_F(ConfigObjectTest, JoinArgsAndSetFromArgs) {
  const char* none[] = {"query"};
  // The first word is skipped, so a command without further words joins to an empty text.
  EXPECT_STREQ(Join_Args(1, none), "");
  const char* words[] = {"config", "processor", "cpu_frequency", "3.2G"};
  // The count is 3 of the 4 words, which leaves out the last one and gives the key without its
  // value.
  EXPECT_STREQ(Join_Args(3, words), "processor/cpu_frequency");
  ConfigObject* o = ConfigObject__Create("o");
  // Given all four words, this takes the last as the value and joins those between it and the
  // command name into the key.
  ConfigObject__SetFromArgs(o, 4, words);
  EXPECT_STREQ(ConfigObject__Query(o, "processor/cpu_frequency"), "3.2G");
  // A joined key longer than 255 characters is cut at 255.
  std::string longword(300, 'k');
  const char* big[] = {"config", longword.c_str()};
  EXPECT_EQ(std::string(Join_Args(2, big)), std::string(255, 'k'));
}

// A copy carries over the listed marks and descriptions along with the values. Defaults therefore
// stay hidden in the copy, and the source being immutable does not carry over.
TEST_F(ConfigObjectTest, CopyValuesKeepsListedMarksAndDescriptions) {
  ConfigObject* src = ConfigObject__Create("src");
  ConfigObject__DefineDefault(src, nullptr, "hidden", "1", "h");
  ConfigObject__Define(src, nullptr, "shown", "2", "s");
  ConfigObject__MakeImmutable(src);
  ConfigObject* dst = ConfigObject__Create("dst");
  ConfigObject__CopyValues(dst, src);
  EXPECT_EQ(dst->is_mutable, 1u);
  EXPECT_EQ(ConfigObject__FindEntry(dst, "hidden")->listed, 0u);
  EXPECT_EQ(ConfigObject__FindEntry(dst, "shown")->listed, 1u);
  EXPECT_STREQ(ConfigObject__FindEntry(dst, "shown")->description, "s");
  // Into an immutable object nothing is copied (and nothing breaks).
  ConfigObject* frozen = ConfigObject__Create("frozen");
  ConfigObject__MakeImmutable(frozen);
  MessageCapture cap;
  ConfigObject__CopyValues(frozen, src);
  // The refused copy must leave the object empty, not partly filled.
  EXPECT_EQ(ConfigObject__Entries(frozen), nullptr);
}

// A copy into an empty object appends without searching: the copy must
// still hold the source's order and answer every key, and keys added later
// must land in their places.
TEST_F(ConfigObjectTest, CopyIntoAnEmptyObjectKeepsOrderAndLookups) {
  // Each value repeats its key exactly as spelled, so the lookups below show that a value stayed
  // with its own key. The keys are defined out of order and in mixed case.
  ConfigObject* src = ConfigObject__Create("src");
  for (const char* k : {"mu/timing", "MU/dummy", "bus/type", "a", "Zeta", "mux"})
    ConfigObject__Define(src, nullptr, k, k, nullptr);
  ConfigObject* dst = ConfigObject__Create("dst");
  ConfigObject__CopyValues(dst, src);
  EXPECT_EQ(Keys(dst), Keys(src));
  for (const std::string& k : Keys(src)) {
    ASSERT_NE(ConfigObject__FindEntry(dst, k.c_str()), nullptr) << k;
    EXPECT_STREQ(ConfigObject__Query(dst, k.c_str()), k.c_str());
  }
  // These four go to different places in the copied order: "0" to the front, "b" and "mu/a" in
  // between, "zz" to the end.
  for (const char* k : {"b", "mu/a", "zz", "0"}) ConfigObject__Define(dst, nullptr, k, "new", nullptr);
  // "ZETA" differs from an existing key in case alone, so it replaces that value. The list below
  // still shows the first spelling.
  ConfigObject__Define(dst, nullptr, "ZETA", "changed", nullptr);
  EXPECT_EQ(Keys(dst), (std::vector<std::string>{"0", "a", "b", "bus/type", "mu/a", "MU/dummy", "mu/timing", "mux",
                                                 "Zeta", "zz"}));
  EXPECT_STREQ(ConfigObject__Query(dst, "zeta"), "changed");
  // Changing the copy must not reach back into the source.
  EXPECT_STREQ(ConfigObject__Query(src, "zeta"), "Zeta");
  // Into an object that already holds keys the copy merges by key.
  ConfigObject* some = ConfigObject__Create("some");
  ConfigObject__Define(some, nullptr, "mm", "1", nullptr);
  ConfigObject__Define(some, nullptr, "a", "old", nullptr);
  ConfigObject__CopyValues(some, src);
  // "mm" exists in the target alone and stays, in its sorted place. "a" exists in both and is not
  // listed twice; its value comes from the source.
  EXPECT_EQ(Keys(some), (std::vector<std::string>{"a", "bus/type", "mm", "MU/dummy", "mu/timing", "mux", "Zeta"}));
  EXPECT_STREQ(ConfigObject__Query(some, "a"), "a");
}

// A copy points at the texts of the object it copies where they outlive it:
// whichever of the chain is freed first, the last copy keeps every key,
// value and description, answers every lookup (the first ones search its
// records, the later ones its table) and lists in order.
TEST_F(ConfigObjectTest, CopiesKeepTheirTextsWhicheverObjectIsFreedFirst) {
  struct Case {
    bool freeze_middle;  // the middle copy is made immutable before it is copied
    std::vector<int> freed;  // 0: the base, 1: the middle copy, before the last copy is read
  };
  // Five orders of freeing, each run with a mutable and with an immutable middle copy. Both
  // sequences of freeing base and middle are there because the last copy may depend on either one.
  const Case cases[] = {
      {false, {}}, {false, {0}}, {false, {1}}, {false, {0, 1}}, {false, {1, 0}},
      {true, {}},  {true, {0}},  {true, {1}},  {true, {0, 1}},  {true, {1, 0}},
  };
  for (const Case& c : cases) {
    // The objects of the case before use the same names and have to be gone first.
    ConfigObject__FreeAll();
    ConfigObject* base = ConfigObject__Create("base");
    for (int i = 0; i < 40; ++i) {
      const std::string k = "k/" + std::to_string(i);
      ConfigObject__Define(base, nullptr, k.c_str(), ("v" + std::to_string(i)).c_str(), "help");
    }
    // After this the value of "k/7" is no longer the one it was defined with, so a copy must
    // follow the current one.
    ConfigObject__SetValue(base, "k/7", "seven", nullptr, 1);  // a value set after the key
    ConfigObject__MakeImmutable(base);
    ConfigObject* middle = ConfigObject__Create("middle");
    ConfigObject__CopyValues(middle, base);
    // The middle copy gets one changed value, one new key and one deletion, which makes it differ
    // from the base in all three ways. The last copy must show the middle's state: 40 - 1 + 1 = 40
    // keys.
    ConfigObject__SetValue(middle, "K/3", "three", nullptr, 1);
    ConfigObject__Define(middle, nullptr, "added", "new", "added help");
    ConfigObject__Delete(middle, "k/5");
    if (c.freeze_middle) ConfigObject__MakeImmutable(middle);
    ConfigObject* last = ConfigObject__Create("last");
    ConfigObject__CopyValues(last, middle);
    ConfigObject* objects[] = {base, middle};
    // Freed after the last copy was made and before it is read, so a text it still shared with a
    // freed object without owning it would fail below.
    for (int f : c.freed) ConfigObject__Free(objects[f]);

    // Keys compare character by character and not as numbers, so "k/10" comes before "k/2". The 5
    // is missing because the middle copy deleted it.
    std::string order = "added";
    for (int i : {0, 1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 3,
                  30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 4, 6, 7, 8, 9})
      order += " k/" + std::to_string(i);
    std::string listed;
    for (const std::string& k : Keys(last)) listed += (listed.empty() ? "" : " ") + k;
    EXPECT_EQ(listed, order) << c.freeze_middle << " " << c.freed.size();
    for (int round = 0; round < 2; ++round) {  // more lookups than the records are searched for
      for (int i = 0; i < 40; ++i) {
        // Odd numbers are asked for in upper case, so both rounds also test that case is ignored.
        const std::string k = (i % 2 ? "K/" : "k/") + std::to_string(i);
        // 3 was changed in the middle copy and 7 in the base; the others still have their first
        // value.
        const char* want = i == 3 ? "three" : i == 7 ? "seven" : nullptr;
        const std::string plain = "v" + std::to_string(i);
        const char* got = ConfigObject__Query(last, k.c_str());
        if (i == 5) {
          EXPECT_EQ(got, nullptr) << k;
          continue;
        }
        ASSERT_NE(got, nullptr) << k;
        EXPECT_STREQ(got, want ? want : plain.c_str()) << k;
        // The description is expected for 3 and 7 as well, since setting a value with a null
        // description keeps the old one.
        EXPECT_STREQ(ConfigObject__FindEntry(last, k.c_str())->description, "help") << k;
      }
      EXPECT_STREQ(ConfigObject__Query(last, "ADDED"), "new");
      EXPECT_EQ(ConfigObject__Query(last, "k/40"), nullptr);
    }
    // The copy changes apart from the objects it points into.
    ConfigObject__SetValue(last, "k/8", "eight", nullptr, 1);
    ConfigObject__Delete(last, "k/9");
    EXPECT_STREQ(ConfigObject__Query(last, "k/8"), "eight");
    EXPECT_EQ(ConfigObject__Query(last, "k/9"), nullptr);
    // Looked up by name, because in some cases the object has been freed and its pointer must not
    // be used.
    if (ConfigObject__Find("base")) {
      // The new value went into the last copy alone; the base still has its first one.
      EXPECT_STREQ(ConfigObject__Query(base, "k/8"), "v8");
    }
    if (ConfigObject__Find("middle")) {
      // The deletion of "k/9" did not reach the middle copy.
      EXPECT_STREQ(ConfigObject__Query(middle, "k/9"), "v9");
    }
  }
}

TEST_F(ConfigObjectTest, ClearListedUnderAndClearUserSet) {
  ConfigObject* o = ConfigObject__Create("o");
  for (const char* k : {"mu/timing", "mu/frequency", "mux", "bus/type", "MU/dummy"})
    ConfigObject__Define(o, nullptr, k, "1", nullptr);
  // The third argument narrows the effect to keys whose part after "mu/" starts with it:
  // "mu/frequency" is cleared and "mu/timing" is not.
  ConfigObject__ClearListedUnder(o, "mu", "freq");
  EXPECT_EQ(ConfigObject__FindEntry(o, "mu/frequency")->listed, 0u);
  EXPECT_EQ(ConfigObject__FindEntry(o, "mu/timing")->listed, 1u);
  // A null start takes all keys under the path, "MU/dummy" included, since case is ignored.
  ConfigObject__ClearListedUnder(o, "mu", nullptr);
  EXPECT_EQ(ConfigObject__FindEntry(o, "mu/timing")->listed, 0u);
  EXPECT_EQ(ConfigObject__FindEntry(o, "MU/dummy")->listed, 0u);
  EXPECT_EQ(ConfigObject__FindEntry(o, "mux")->listed, 1u) << "only keys followed directly by /";
  // An empty path matches nothing here; it does not stand for the whole object, and "bus/type"
  // keeps its mark.
  ConfigObject__ClearListedUnder(o, "", nullptr);
  EXPECT_EQ(ConfigObject__FindEntry(o, "bus/type")->listed, 1u);
  ConfigObject__ClearUserSet(o, "bus", "type");
  EXPECT_EQ(ConfigObject__FindEntry(o, "bus/type")->listed, 0u);
}

// Three forms are checked: the object names, the display for reading with its descriptions, and
// the flat list of keys and values. The result is reset in between so that each text is compared
// by itself.
TEST_F(ConfigObjectTest, PrintingForms) {
  Tcl_Interp* interp = tcl_.interp();
  ConfigObject__ListNames(interp);
  EXPECT_EQ(Result(interp), "") << "nothing when there are no objects";
  ConfigObject* o = ConfigObject__Create("myconf");
  ConfigObject__Create("Another");
  ConfigObject__Define(o, nullptr, "memory_size", "256M", "number of bytes of memory");
  ConfigObject__Define(o, nullptr, "cpus", "1", nullptr);
  ConfigObject__DefineDefault(o, nullptr, "hidden", "x", nullptr);
  ConfigObject__ListNames(interp);
  // Names come in sorted order ignoring case, which puts "Another" first although it was created
  // second.
  EXPECT_EQ(Result(interp), "Another myconf\n");
  Tcl_ResetResult(interp);
  ConfigObject__Display(interp, o, nullptr);
  // The default "hidden" is left out because it is not listed, and the brackets appear only for an
  // entry that has a description.
  EXPECT_EQ(Result(interp), "myconf:\n    cpus = 1\n    memory_size = 256M  (number of bytes of memory)\n");
  Tcl_ResetResult(interp);
  // The filter ignores case, so "MEM" selects "memory_size".
  ConfigObject__Display(interp, o, "MEM");
  EXPECT_EQ(Result(interp), "myconf:\n    memory_size = 256M  (number of bytes of memory)\n");
  Tcl_ResetResult(interp);
  ConfigObject__PrintValues(interp, o, nullptr);
  // Keys and values alternate, each followed by a space, so the text ends with one.
  EXPECT_EQ(Result(interp), "cpus 1 memory_size 256M ");
  Tcl_ResetResult(interp);
  ConfigObject__PrintValues(interp, o, "cpu");
  EXPECT_EQ(Result(interp), "cpus 1 ");
}

TEST_F(ConfigObjectTest, FreeUnlinksTheObject) {
  ConfigObject* a = ConfigObject__Create("a");
  ConfigObject__Create("b");
  ConfigObject__SetValue(a, "k", "v", nullptr, 1);
  ConfigObject__Free(a);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
  // Unlike ConfigObject__Create, this makes an object without putting it into the global list.
  ConfigObject* loose = ConfigObject__New("loose");
  ConfigObject__Free(loose);  // never linked: nothing to unlink
  EXPECT_EQ(Names().size(), 1u);
}

}  // namespace

namespace {

// Many keys set and deleted in a scrambled order: the list stays sorted
// ignoring case, every present key is found in any case, and every deleted
// one is gone, wherever it stood in the list.
TEST_F(ConfigObjectTest, LookupsAgreeWithTheListAfterScrambledSetsAndDeletes) {
  ConfigObject* o = ConfigObject__Create("many");
  std::vector<std::string> keys;
  // 7919 is prime and shares no factor with 600, so the product modulo 600 gives each number from
  // 0 to 599 exactly once, in scattered order. For i = 1 it is 119, so the second key is
  // "core/119/lat".
  for (int i = 0; i < 600; ++i)
    keys.push_back("core/" + std::to_string((i * 7919) % 600) + (i % 3 ? "/lat" : "/Size"));
  for (const std::string& k : keys) ConfigObject__SetValue(o, k.c_str(), k.c_str(), nullptr, 1);
  // Every third key goes: the first, the last and keys in between.
  std::vector<std::string> kept;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The condition is the one that chose the ending, so the deleted keys are the 200 that end in
    // "/Size" and 400 remain.
    if (i % 3 == 0)
      ConfigObject__Delete(o, keys[i].c_str());
    else
      kept.push_back(keys[i]);
  }
  ConfigObject__SetValue(o, "CORE/5/LAT", "replaced", nullptr, 1);  // an existing key in another case
  const std::vector<std::string> listed = Keys(o);
  // Also shows that "CORE/5/LAT" replaced a value and did not add a key. That key was kept,
  // because 5 is not a multiple of 3.
  ASSERT_EQ(listed.size(), kept.size());
  // The comparison is strict, so it rules out two keys that differ in case alone as well as a
  // wrong order.
  for (size_t i = 1; i < listed.size(); ++i)
    EXPECT_LT(strcasecmp(listed[i - 1].c_str(), listed[i].c_str()), 0) << listed[i - 1] << " " << listed[i];
  for (const std::string& k : kept) {
    std::string upper = k;
    // The cast is needed because toupper has no defined result for a negative char.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ConfigEntry* e = ConfigObject__FindEntry(o, upper.c_str());
    ASSERT_NE(e, nullptr) << k;
    EXPECT_STREQ(e->value, k == "core/5/lat" ? "replaced" : k.c_str());
  }
  for (size_t i = 0; i < keys.size(); i += 3) EXPECT_EQ(ConfigObject__FindEntry(o, keys[i].c_str()), nullptr);
}

// New keys join the ordered list only when something walks it. Each walk
// below comes first after keys were added out of order to an object whose
// list already holds keys (and, in the second round, keys deleted and
// redefined): it must see every key in order, as if each had been placed
// when it was defined.
TEST_F(ConfigObjectTest, EachWalkOfTheListSeesTheKeysAddedBeforeIt) {
  // Each walk turns what it saw into one text, so that two objects can be compared with a single
  // check. The functions capture nothing and therefore fit a plain function pointer.
  struct Walk {
    const char* name;
    std::string (*run)(Tcl_Interp*, ConfigObject*);
  };
  const Walk walks[] = {
      {"display", [](Tcl_Interp* interp, ConfigObject* o) {
         Tcl_ResetResult(interp);
         ConfigObject__Display(interp, o, nullptr);
         return Result(interp);
       }},
      {"print", [](Tcl_Interp* interp, ConfigObject* o) {
         Tcl_ResetResult(interp);
         ConfigObject__PrintValues(interp, o, "/");
         return Result(interp);
       }},
      {"find under", [](Tcl_Interp*, ConfigObject* o) {
         ConfigEntry* e = ConfigObject__FindUnder(o, "b");
         return std::string(e ? e->key : "none");
       }},
      {"copy", [](Tcl_Interp*, ConfigObject* o) {
         ConfigObject* copy = ConfigObject__Create("copy");
         ConfigObject__CopyValues(copy, o);
         std::string keys;
         for (const std::string& k : Keys(copy)) keys += k + " ";
         // Freed before returning, so the second run of this walk can create "copy" again.
         ConfigObject__Free(copy);
         return keys;
       }},
      {"clear listed", [](Tcl_Interp* interp, ConfigObject* o) {
         // The marks are cleared first and the listed keys printed after, so a waiting key under
         // "b" that was missed would still show up in the text.
         ConfigObject__ClearListedUnder(o, "b", nullptr);
         Tcl_ResetResult(interp);
         ConfigObject__PrintValues(interp, o, nullptr);
         return Result(interp);
       }},
      {"delete", [](Tcl_Interp*, ConfigObject* o) {
         // "B/2" is among the keys added late, so the deletion may meet it before it has joined
         // the list.
         ConfigObject__Delete(o, "B/2");
         std::string keys;
         for (const std::string& k : Keys(o)) keys += k + " ";
         return keys;
       }},
  };
  // The same steps on an object whose every key is listed before the walk
  // give the expected answer.
  auto fill = [](ConfigObject* o, bool settle_between) {
    for (const char* k : {"m", "b/5", "z/1"}) ConfigObject__Define(o, nullptr, k, k, nullptr);
    // Called for its effect and not for its result: it makes the waiting keys join the list at
    // this point.
    if (settle_between) ConfigObject__Entries(o);
    for (const char* k : {"y", "B/2", "a", "b/9", "c/1/x", "0"}) ConfigObject__Define(o, nullptr, k, k, nullptr);
    if (settle_between) ConfigObject__Entries(o);
    // "m" is deleted here and then defined again as "M", so it is a new entry with the new
    // spelling. "Z/1" below meets a key that still exists, so that one keeps its spelling "z/1"
    // and gets the value "again".
    ConfigObject__Delete(o, "m");
    if (settle_between) ConfigObject__Entries(o);
    for (const char* k : {"M", "b/10", "Z/1"}) ConfigObject__Define(o, nullptr, k, "again", nullptr);
  };
  Tcl_Interp* interp = tcl_.interp();
  for (const Walk& w : walks) {
    // Both objects are called "walked" because the display prints the name. The first is freed
    // before the second is created.
    ConfigObject* eager = ConfigObject__Create("walked");
    fill(eager, true);
    ConfigObject__Entries(eager);
    const std::string expected = w.run(interp, eager);
    ConfigObject__Free(eager);
    ConfigObject* lazy = ConfigObject__Create("walked");
    fill(lazy, false);
    EXPECT_EQ(w.run(interp, lazy), expected) << w.name;
    ConfigObject__Free(lazy);
  }
  // And the answers themselves, for one walk.
  ConfigObject* o = ConfigObject__Create("o");
  fill(o, false);
  // Ten keys: three from the first batch and six from the second, less "m", plus "M" and "b/10".
  // The last batch's "Z/1" adds none.
  EXPECT_EQ(Keys(o), (std::vector<std::string>{"0", "a", "b/10", "B/2", "b/5", "b/9", "c/1/x", "M", "y", "z/1"}));
  EXPECT_STREQ(ConfigObject__Query(o, "z/1"), "again");
}

// The prefix test answers as a lookup would: whether any key begins with
// the text ignoring case, with the keys in the sorted list, waiting to join
// it, or in the records of a copy.
TEST_F(ConfigObjectTest, NoKeyStartingAgreesWithTheKeys) {
  struct Case {
    std::vector<const char*> keys;
    const char* start;
    // 1 when no key starts with the text, 0 when at least one does.
    int none;
  };
  // The slash at the end of the text keeps "core/1/" apart from "core/10/". Some keys sit right
  // next to the place searched for: '.' sorts just before '/', and '0' and '_' after it, so
  // "core/0.x" and "core/00/x" surround "core/0/" without matching it.
  const Case cases[] = {
      {{"core/1/x"}, "core/1/", 0},
      {{"core/1/x"}, "core/10/", 1},
      {{"core/10/x"}, "core/1/", 1},
      {{"core/10/x", "core/1/y"}, "core/1/", 0},
      {{"Core/0/X"}, "core/0/", 0},
      {{"core/0/x"}, "CORE/0/", 0},
      {{"core/0/"}, "core/0/", 0},  // a key equal to the text begins with it
      {{"core/0"}, "core/0/", 1},
      {{"core/0.x", "core/0_x", "core/00/x"}, "core/0/", 1},
      {{"core/0.x", "core/0/y", "core/0_x"}, "core/0/", 0},
      {{"a", "cache/l1/x", "core/2/x", "zeta"}, "core/1/", 1},
      {{"a", "core/2/x", "zeta"}, "z", 0},
      {{"b", "c"}, "a", 1},
      {{"b", "c"}, "d", 1},
      {{"processor/initial/msr", "processor/mask"}, "processor/mask/", 1},
      {{"processor/mask/MSR", "processor/initial"}, "processor/mask/", 0},
      {{}, "core/0/", 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.start) + " in " + std::to_string(c.keys.size()) + " keys";
    // Every key in the sorted list.
    ConfigObject* settled = ConfigObject__Create("settled");
    for (const char* k : c.keys) ConfigObject__SetValue(settled, k, "1", nullptr, 1);
    // The returned keys are not used; the call makes sure that all entries are in the sorted list.
    Keys(settled);
    EXPECT_EQ(ConfigObject__NoKeyStarting(settled, c.start), c.none) << what;
    // The same with the last key defined after a walk of the list: it waits.
    ConfigObject* waiting = ConfigObject__Create("waiting");
    for (const char* k : c.keys) {
      // Walking before each set leaves just the key set last outside the list when the loop ends.
      Keys(waiting);
      ConfigObject__SetValue(waiting, k, "1", nullptr, 1);
    }
    EXPECT_EQ(ConfigObject__NoKeyStarting(waiting, c.start), c.none) << what << " (waiting)";
    // The records of a copy.
    ConfigObject* copy = ConfigObject__Create("copy");
    // The copy is made from the settled object, which stays alive until the copy has been checked.
    ConfigObject__CopyValues(copy, settled);
    EXPECT_EQ(ConfigObject__NoKeyStarting(copy, c.start), c.none) << what << " (copy)";
    // All three are freed for each case, so the next one can use the same names.
    ConfigObject__Free(copy);
    ConfigObject__Free(waiting);
    ConfigObject__Free(settled);
  }
}

// Every change of a key or value gives the object a new stamp, the same
// value set again included.
TEST_F(ConfigObjectTest, EveryChangeGivesANewStamp) {
  // The source needs a key of its own, or the copies below would have nothing to bring over.
  ConfigObject* source = ConfigObject__Create("source");
  ConfigObject__SetValue(source, "k", "1", nullptr, 1);
  ConfigObject* o = ConfigObject__Create("o");
  struct Change {
    const char* name;
    void (*apply)(ConfigObject* o, ConfigObject* source);
  };
  // The changes run in this order on one object and build on each other: "the same value" repeats
  // the 2 set just before it, the deletion needs the "n" made earlier, and the last copy meets a
  // "k" that is already there.
  const Change changes[] = {
      {"a copy into it", [](ConfigObject* o, ConfigObject* s) { ConfigObject__CopyValues(o, s); }},
      {"a new key", [](ConfigObject* o, ConfigObject*) { ConfigObject__SetValue(o, "n", "1", nullptr, 1); }},
      {"a new value", [](ConfigObject* o, ConfigObject*) { ConfigObject__SetValue(o, "n", "2", nullptr, 1); }},
      {"the same value", [](ConfigObject* o, ConfigObject*) { ConfigObject__SetValue(o, "n", "2", nullptr, 1); }},
      {"a define", [](ConfigObject* o, ConfigObject*) { ConfigObject__Define(o, "p", "k", "v", ""); }},
      {"a deletion", [](ConfigObject* o, ConfigObject*) { ConfigObject__Delete(o, "n"); }},
      {"a copy of values", [](ConfigObject* o, ConfigObject* s) { ConfigObject__CopyValues(o, s); }},
  };
  for (const Change& c : changes) {
    // Read again before each change, so the comparison is with the stamp directly before it.
    const uint32_t before = o->stamp;
    c.apply(o, source);
    EXPECT_NE(o->stamp, before) << c.name;
  }
  // Stamps also differ between objects, so a new object cannot be taken for an unchanged old one
  // by its stamp.
  EXPECT_NE(ConfigObject__Create("other")->stamp, o->stamp);
}

}  // namespace
