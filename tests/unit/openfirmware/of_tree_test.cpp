// The device tree store: handles, the insertion rule with its path order,
// replacement, lookups, values, printing and clearing; and the default tree
// a machine builds, entry by entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/ppc-shared/of_client.h"
#include "common/ppc-shared/of_tree.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// A tree of its own (no machine), freed afterwards.
class Tree {
 public:
  // The root has to come first, because an entry whose parent is missing is refused. It takes
  // handle 1, so the entries that the tests add start at 2.
  Tree() { OF_AddEntry(&tree_, "/", OF_NONE, 0, nullptr); }
  ~Tree() {
    for (OF_DeviceTreeNode* e = tree_.head; e;) {
      // Read before the entry is freed, as the link is part of it. Walking the creation list
      // reaches nodes and properties alike, at every depth.
      OF_DeviceTreeNode* next = e->next_in_list;
      OF_FreeNode(e);
      e = next;
    }
  }
  OF_DeviceTree* operator->() { return &tree_; }
  OF_DeviceTree* get() { return &tree_; }
  OF_DeviceTreeNode* add(const char* path, uint32_t type = OF_NONE, uint64_t scalar = 0, const char* text = nullptr) {
    return OF_AddEntry(&tree_, path, type, scalar, text);
  }
  // The paths of the direct children in sibling order, properties included. An unknown path gives
  // an empty list, the same as a node without children.
  std::vector<std::string> children(const char* path) {
    std::vector<std::string> out;
    OF_DeviceTreeNode* node = strcmp(path, "/") == 0 ? tree_.root : find_device(&tree_, path);
    for (OF_DeviceTreeNode* c = node ? node->first_child : nullptr; c; c = c->next_sibling) out.push_back(c->path);
    return out;
  }
  // Counts by walking the list instead of reading the tree's own counter, so an entry that was
  // refused but still linked would show.
  size_t listed() const {
    size_t n = 0;
    for (OF_DeviceTreeNode* e = tree_.head; e; e = e->next_in_list) ++n;
    return n;
  }

 private:
  // Value-initialised, so the list, the root and the counters are empty when the constructor adds
  // the first entry.
  OF_DeviceTree tree_{};
};

TEST(OfTreeStore, HandlesFollowCreationOrderAndChildrenFollowPathOrder) {
  Tree t;
  EXPECT_EQ(t->root->handle, 1u);
  OF_DeviceTreeNode* model = t.add("/model", OF_STR, 0, "x");
  EXPECT_EQ(model->handle, 2u);
  // A property becomes the root's first child: nodes and properties share one sibling list.
  EXPECT_EQ(t->root->first_child, model);
  t.add("/y");
  t.add("/x");
  t.add("/cpus");
  // Added before PowerPC@2 but listed after it, since unit addresses compare as hexadecimal
  // numbers (0x10 > 0x2) and not as text, where "10" would come first.
  t.add("/cpus/PowerPC@10");
  t.add("/cpus/PowerPC@2");
  t.add("/cpus/device_type", OF_STR, 0, "cpu");
  t.add("/pci@f0000000");
  t.add("/pci@f0000000/isa");
  t.add("/pci@f0000000/ide@1");
  EXPECT_EQ(t.children("/"), (std::vector<std::string>{"/cpus", "/model", "/pci@f0000000", "/x", "/y"}));
  EXPECT_EQ(t.children("/cpus"),
            (std::vector<std::string>{"/cpus/PowerPC@2", "/cpus/PowerPC@10", "/cpus/device_type"}));
  // The name decides before the unit address does: "ide" sorts before "isa", with or without an
  // "@1".
  EXPECT_EQ(t.children("/pci@f0000000"), (std::vector<std::string>{"/pci@f0000000/ide@1", "/pci@f0000000/isa"}));
}

TEST(OfTreeStore, ComparePathsReadsUnitAddressesAsHexadecimal) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"/cpus/PowerPC@2", "/cpus/PowerPC@10", -1},
      {"/cpus/PowerPC@a", "/cpus/PowerPC@9", 1},
      {"/pci@f0000000/ide@1", "/pci@f0000000/isa", -1},
      {"/n/device_type", "/n/model", -1},
      {"/n/model", "/n/name", -1},
      {"/pci@b,6", "/pci@b,6", 0},
      {"/pci@b,6", "/pci@b,7", -1},
      {"/p@1/a", "/p@1/b", -1},
      {"/p@1/b", "/p@2/a", -1},
      {"/abc", "/ab", 1},
  };
  // The first component that differs decides, so /p@1/b comes before /p@2/a although b follows a.
  // Unit addresses are hexadecimal: @a is 10 and follows @9.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(OF_ComparePaths(c.a, c.b), c.order);
    // The swapped pair must give the opposite sign. An ordering that failed this would make a
    // node's place depend on the order of insertion.
    EXPECT_EQ(OF_ComparePaths(c.b, c.a), -c.order);
  }
}

TEST(OfTreeStore, AnEqualPathReplacesTheEntryWithANewHandle) {
  Tree t;
  t.add("/n");
  t.add("/n/a", OF_INT, 1);
  OF_DeviceTreeNode* old = t.add("/n/b", OF_INT, 2);
  // Copied now, because the old entry leaves the tree when its path is added again and must not be
  // read through the pointer after that.
  const uint32_t old_handle = old->handle;
  t.add("/n/c", OF_INT, 3);
  // /n/b lies between /n/a and /n/c, so the replacement has to be linked into the middle of the
  // siblings. The kind changes too, from integer to string.
  OF_DeviceTreeNode* fresh = t.add("/n/b", OF_STR, 0, "new");
  EXPECT_GT(fresh->handle, old_handle);
  // A handle that the guest kept from before the replacement no longer finds anything; it does not
  // lead to the new entry.
  EXPECT_EQ(OF_FindNodeByPhandle(t.get(), old_handle), nullptr);
  OF_DeviceTreeNode* n = find_device(t.get(), "/n");
  EXPECT_EQ(OF_FindProperty(n, "b"), fresh);
  EXPECT_STREQ(fresh->string_value, "new");
  EXPECT_EQ(t.children("/n"), (std::vector<std::string>{"/n/a", "/n/b", "/n/c"}));
  // A node replaced keeps its children.
  t.add("/n/sub");
  t.add("/n/sub/leaf", OF_INT, 9);
  OF_DeviceTreeNode* sub = t.add("/n/sub");
  ASSERT_NE(OF_FindProperty(sub, "leaf"), nullptr);
  // The child's parent pointer has to move to the new node as well; otherwise it would still point
  // to the replaced one.
  EXPECT_EQ(OF_FindProperty(sub, "leaf")->parent, sub);
}

TEST(OfTreeStore, AnEntryWithoutParentIsReportedAndLeavesTheTree) {
  Tree t;
  const size_t before = t.listed();
  MessageCapture out;
  EXPECT_EQ(t.add("/missing/child", OF_INT, 1), nullptr);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "OF_AddNode: Didn't find parent for /missing/child")) << out.text();
  EXPECT_EQ(t.listed(), before);
  // Its handle stays used: the next entry gets the one after it.
  EXPECT_EQ(t.add("/z")->handle, 3u);
}

TEST(OfTreeStore, OverlongPathsAreCutAndStillFoundByName) {
  Tree t;
  const std::string name(120, 'q');
  MessageCapture out;
  OF_DeviceTreeNode* p = t.add(("/" + name).c_str(), OF_INT, 5);
  ASSERT_NE(p, nullptr);
  // The slash and 120 letters make 121 characters; the slash and 98 letters are left.
  EXPECT_EQ(strlen(p->path), 99u);
  EXPECT_EQ(out.count(MSG_KIND_WARNING), 1u) << out.text();
  // The name searched for is longer than what was stored, so the lookup has to cut the path it
  // builds in the same way as the insertion did.
  EXPECT_EQ(OF_FindProperty(t->root, name.substr(0, 100).c_str()), p);
  // The property-adding family refuses a path beyond the field instead.
  EXPECT_EQ(OF_AddPropInt(t->root, name.c_str(), 1), nullptr);
  // A long string is cut to 255 characters.
  OF_DeviceTreeNode* s = OF_AddPropString(t->root, "s", std::string(300, 'a').c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(strlen(s->string_value), 255u);
}

TEST(OfTreeStore, ChildPathsAndPropertyPathsAfterTheRoot) {
  Tree t;
  OF_DeviceTreeNode* cpus = OF_AddChild(t->root, "cpus", "");
  ASSERT_NE(cpus, nullptr);
  EXPECT_STREQ(cpus->path, "/cpus");
  // The unit address is joined with "@", which makes /cpus@1 a separate node beside /cpus.
  EXPECT_STREQ(OF_AddChild(t->root, "cpus", "1")->path, "/cpus@1");
  EXPECT_EQ(OF_NodeExists(t->root, "cpus", "1"), 1);
  EXPECT_EQ(OF_NodeExists(t->root, "cpus", "2"), 0);
  // The root's path already ends in a slash, so the property is /x and not //x, while below /cpus
  // a slash has to be added.
  EXPECT_STREQ(OF_AddPropInt(t->root, "x", 1)->path, "/x");
  EXPECT_STREQ(OF_AddPropInt(cpus, "x", 1)->path, "/cpus/x");
  // find_device finds nodes only; handles find either kind.
  EXPECT_EQ(find_device(t.get(), "/x"), nullptr);
  OF_DeviceTreeNode* x = OF_FindProperty(t->root, "x");
  EXPECT_EQ(OF_FindNodeByPhandle(t.get(), x->handle), x);
}

TEST(OfTreeStore, IntegerViewOfEveryKind) {
  Tree t;
  OF_DeviceTreeNode* arr = OF_AddPropArray(t->root, "arr", 3);
  OF_SetArrayElement(arr, 0, 7);
  // The array has the indices 0 to 2. The later check of its first value and the message for a
  // three-entry array rely on this call changing nothing.
  OF_SetArrayElement(arr, 3, 99);  // out of range: ignored
  OF_DeviceTreeNode* one = OF_AddPropArray(t->root, "one", 1);
  OF_SetArrayElement(one, 0, 0xFFFFFFFE);
  struct Case {
    OF_DeviceTreeNode* entry;
    int32_t value;
    const char* message;  // warning or fatal error, "" for none
  } cases[] = {
      {OF_AddPropInt(t->root, "i", 0xFFFFFFFF), -1, ""},
      {OF_AddPropAddr(t->root, "a", 0x1234567800000005ull), 5, ""},
      {arr, 7, "OF_GetIntValue: from multiple entry array.  Returning first entry"},
      {one, -2, ""},
      {OF_AddPropString(t->root, "s", "x"), -1, "OF_GetIntValue: from string type node"},
      {OF_AddPropByteArray(t->root, "b", 2), -1, "OF_GetIntValue: from byte array node"},
      {OF_AddPropEmpty(t->root, "e"), -1, "OF_GetIntValue: from EMPTY node"},
      {OF_AddPropArray(t->root, "none", 0), -1, "OF_GetIntValue: from empty array"},
      {OF_AddPropArray64(t->root, "none64", 0), -1, "OF_GetIntValue: from empty array"},
      {nullptr, 0, "OF_GetIntValue: node is NULL"},
  };
  // -1 is both a valid value (0xFFFFFFFF) and the answer for kinds without an integer, so only the
  // message tells them apart. An address gives its low 32 bits: 0x1234567800000005 reads as 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry->path : "null");
    MessageCapture out;
    EXPECT_EQ(OF_GetIntValue(c.entry), c.value);
    // Rows without a text must print nothing at all, which also catches needless warnings.
    if (*c.message)
      EXPECT_TRUE(out.contains(c.message)) << out.text();
    else
      EXPECT_EQ(out.lines().size(), 0u) << out.text();
  }
}

TEST(OfTreeStore, PrintClearAndTheEnumNames) {
  Tree t;
  t->built = 1;
  t.add("/n");
  t.add("/n/i", OF_INT, 42);
  t.add("/n/s", OF_STR, 0, "text");
  OF_AddEntry(t.get(), "/n/a", OF_ADDR, 0xAB, nullptr);
  {
    MessageCapture out;
    OF_PrintTree(t.get());
    // The count takes in properties as well as nodes. Entries print in the order of creation: /n/a
    // comes last although it is first among its siblings in path order.
    EXPECT_EQ(out.plain(),
              "5 nodes\n  name: /\n    prop_name: \n    type: NONE\n  name: /n\n    prop_name: \n    type: NONE\n"
              "  name: /n/i\n    prop_name: i\n    type: INT\n    value: 42\n  name: /n/s\n    prop_name: s\n"
              "    type: STR\n    value: text\n  name: /n/a\n    prop_name: a\n    type: ADDR\n"
              "    value: 0x00000000000000AB\n");
  }
  OF_ClearTree(t.get());
  MessageCapture out;
  OF_PrintTree(t.get());
  // Clearing leaves a tree that can be used, with a root that has handle 1 again, rather than an
  // empty one.
  EXPECT_EQ(out.plain(), "1 nodes\n  name: /\n    prop_name: \n    type: NONE\n");
  EXPECT_EQ(t->root->handle, 1u);
  // The start of a name is enough for the lookup, and a name that matches nothing gives -1.
  EXPECT_EQ(OF_NameToEnum("pci_r"), OF_ENUM_PCI_REG);
  EXPECT_EQ(OF_NameToEnum("nothing"), -1);
  EXPECT_STREQ(OF_EnumToName(9), "Name for 9 not found");
  EXPECT_STREQ(OF_EnumToName(7), "PCI_RANGES");
}

// ---------------------------------------------------------------------------
// The default tree.

class Built : public pell_test::MachineRig {
 public:
  // The tree is taken in the constructor, so its contents follow the given keys. Changes to the
  // machine after this point do not reach it.
  explicit Built(const pell_test::Keys& keys) : MachineRig("m", keys) { tree_ = OF_BuiltTree(machine()); }
  OF_DeviceTree* tree() const { return tree_; }
  OF_DeviceTreeNode* node(const char* path) const { return find_device(tree_, path); }
  OF_DeviceTreeNode* prop(const char* node_path, const char* name) const {
    return OF_FindProperty(node(node_path), name);
  }
  // Empty if the property is missing or is not an array of 32-bit words, so a wrong kind fails the
  // comparison instead of being read as words.
  std::vector<uint32_t> words(const char* node_path, const char* name) const {
    OF_DeviceTreeNode* p = prop(node_path, name);
    std::vector<uint32_t> out;
    for (int32_t i = 0; p && p->type == OF_ARRAY && i < p->length; ++i)
      out.push_back(static_cast<uint32_t*>(p->data)[i]);
    return out;
  }
  // Goes through OF_FirstChild and OF_NextPeer, which step over properties, unlike the plain
  // sibling links.
  std::vector<std::string> cpu_nodes() const {
    std::vector<std::string> out;
    for (OF_DeviceTreeNode* c = OF_FirstChild(node("/cpus")); c; c = OF_NextPeer(c)) out.push_back(c->path);
    return out;
  }

 private:
  OF_DeviceTree* tree_ = nullptr;
};

TEST(OfTreeBuild, EntriesInTableOrderOnOneProcessorOfTwoThreads) {
  Built b({{"processor/number_of_threads", "2"}, {"enable_rtas_support", "false"}});
  OF_DeviceTree* t = b.tree();
  ASSERT_TRUE(t && t->built);
  EXPECT_EQ(t->root->handle, 1u);
  EXPECT_EQ(b.prop("/", "model")->handle, 2u);
  EXPECT_STREQ(b.prop("/", "model")->string_value, "Zorva,Simulated-System");
  // The first entries, in order.
  std::vector<std::string> first;
  // Eight entries are collected but only seven are compared in full. The eighth is the PCI bridge,
  // of whose path only the start is checked.
  for (OF_DeviceTreeNode* e = t->head; e && first.size() < 8; e = e->next_in_list) first.push_back(e->path);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 7),
            (std::vector<std::string>{"/", "/model", "/name", "/device_type", "/compatible", "/#address-cells",
                                      "/#size-cells"}));
  EXPECT_EQ(first[7].rfind("/pci@", 0), 0u);
  EXPECT_EQ(b.cpu_nodes(), (std::vector<std::string>{"/cpus/PowerPC@0"}));
  EXPECT_EQ(b.words("/cpus/PowerPC@0", "talvane,ppc-interrupt-server#s"), (std::vector<uint32_t>{0, 1}));
  // Pairs of thread number and 255, one pair for each of the two threads.
  EXPECT_EQ(b.words("/cpus/PowerPC@0", "talvane,ppc-interrupt-gserver#s"), (std::vector<uint32_t>{0, 255, 1, 255}));
  EXPECT_NE(b.prop("/cpus", "smp-enabled"), nullptr);
  EXPECT_EQ(b.node("/rtas"), nullptr);
  EXPECT_EQ(OF_ValueLength(b.prop("/cpus/PowerPC@0", "name"), nullptr), 15);
  // /chosen/stdout: the bridge, not its display child; /chosen/cpu: slot 0.
  const std::string pci = t->root ? std::string(OF_FindNodeByPhandle(t, 8)->path) : "";
  EXPECT_EQ(static_cast<uint32_t>(b.prop("/chosen", "stdout")->scalar), b.node((pci + "/pci@b,6").c_str())->handle);
  EXPECT_EQ(static_cast<uint32_t>(b.prop("/chosen", "cpu")->scalar), b.node("/cpus/PowerPC@0")->handle);
  EXPECT_EQ(t->cpu_nodes[0], b.node("/cpus/PowerPC@0")->handle);
}

TEST(OfTreeBuild, CpuNodeNamesFollowTheNumberOfThreads) {
  struct Case {
    const char* cpus;
    const char* threads;
    std::vector<std::string> first_nodes;
    bool smp;
  } cases[] = {
      {"1", "1", {"/cpus/PowerPC@0"}, false},
      {"2", "2", {"/cpus/PowerPC@0", "/cpus/PowerPC@2"}, true},
      {"10", "2", {"/cpus/PowerPC@00", "/cpus/PowerPC@02", "/cpus/PowerPC@04"}, true},
  };
  // Ten processors of two threads make 20 threads, numbered up to 0x13, so the names get two
  // digits and PowerPC@00 takes the place of PowerPC@0. With one thread in all, smp-enabled is
  // absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cpus) + " x " + c.threads);
    Built b({{"cpus", c.cpus}, {"processor/number_of_threads", c.threads}});
    std::vector<std::string> nodes = b.cpu_nodes();
    // Checked before the resize, which would otherwise pad a list that is too short with empty
    // strings.
    ASSERT_GE(nodes.size(), c.first_nodes.size());
    nodes.resize(c.first_nodes.size());
    EXPECT_EQ(nodes, c.first_nodes);
    EXPECT_EQ(b.prop("/cpus", "smp-enabled") != nullptr, c.smp);
    if (c.first_nodes.size() > 1) {
      // The second node's reg is 2, the number of its first thread, and not the processor's index
      // 1.
      EXPECT_EQ(OF_GetIntValue(b.prop(c.first_nodes[1].c_str(), "reg")), 2);
      EXPECT_EQ(b.tree()->cpu_nodes[1], b.node(c.first_nodes[1].c_str())->handle);
    }
  }
}

TEST(OfTreeBuild, CpuNodeNameDigitsByTheNumberOfThreads) {
  struct Case {
    int threads;
    uint32_t first;
    const char* path;
  } cases[] = {
      {2, 0, "/cpus/PowerPC@0"},     {16, 14, "/cpus/PowerPC@e"},   {17, 2, "/cpus/PowerPC@02"},
      {20, 18, "/cpus/PowerPC@12"},  {256, 254, "/cpus/PowerPC@fe"}, {257, 2, "/cpus/PowerPC@002"},
      {300, 298, "/cpus/PowerPC@12a"},
  };
  // The width is that of the highest thread number in hexadecimal: 16 threads end at f and need
  // one digit, 17 end at 0x10 and need two, 257 end at 0x100 and need three. Lower numbers are
  // padded with zeros, so 2 becomes 002.
  for (const Case& c : cases) EXPECT_EQ(OF_CpuNodePath(c.threads, c.first), c.path) << c.threads;
}

TEST(OfTreeBuild, ClockFrequenciesAboveFourGigahertzAreStoredInMegahertz) {
  struct Case {
    const char* frequency;
    uint32_t stored;
  } cases[] = {{"3200M", 3200000000u}, {"5G", 5000u}, {"4G", 4000000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    Built b(pell_test::Keys{{"processor/cpu_frequency", c.frequency}});
    // The property is read as 32 bits, which end at 4294967295. 4000000000 still fits and stays in
    // hertz, while 5 GHz does not and is stored as 5000.
    EXPECT_EQ(static_cast<uint32_t>(b.prop("/cpus/PowerPC@0", "clock-frequency")->scalar), c.stored);
  }
}

TEST(OfTreeBuild, RtasNodeAndTokensOnlyWithRtasSupport) {
  Built b(pell_test::Keys{{"enable_rtas_support", "true"}});
  ASSERT_NE(b.node("/rtas"), nullptr);
  EXPECT_EQ(b.prop("/rtas", "rtas-size")->scalar, 32768u);
  std::vector<std::string> order;
  // Relies on the entries of /rtas being created right after the node, so the walk ends at the
  // first entry with another parent.
  for (OF_DeviceTreeNode* e = b.node("/rtas")->next_in_list; e && e->parent == b.node("/rtas"); e = e->next_in_list)
    order.push_back(std::string(e->name) + "=" + std::to_string(e->scalar));
  // Two properties, then 19 tokens at the indices 2 to 20, then two more properties at 21 and 22.
  ASSERT_EQ(order.size(), 2u + 19u + 2u);
  EXPECT_EQ(order[2], "restart-rtas=1000");
  EXPECT_EQ(order[8], "freeze-time-base=1029");
  EXPECT_EQ(order[20], "talvane,nmi-register=1037");
  EXPECT_EQ(order[22], "talvane,display-line-length=80");
}

TEST(OfTreeBuild, TouchingMemoryRegionsGiveOneAvailableRecord) {
  // Configured regions lie a region stride apart; these two are moved to
  // touch before the tree is built.
  pell_test::MachineRig rig("m", {{"memory_regions", "2"}, {"memory_size", "256M"}, {"memory_start", "0"}});
  GenericMachine* m = rig.machine();
  ASSERT_EQ(m->memory_regions, 2);
  m->regions[0].start = 0;
  m->regions[0].size = 256ull << 20;
  m->regions[1].start = 256ull << 20;
  m->regions[1].size = 256ull << 20;
  // The tree is built by this call, so the regions had to be changed before it; the available list
  // is made from them at that moment.
  OF_DeviceTree* t = OF_BuiltTree(m);
  ASSERT_NE(t->available, nullptr);
  // Region 0 ends at 256 MB, exactly where region 1 starts, so the two become one record of 512
  // MB.
  EXPECT_EQ(t->available->next, nullptr);
  EXPECT_EQ(t->available->start, 0u);
  EXPECT_EQ(t->available->size, 512ull << 20);
  // An overlapping range is refused; one that touches merges.
  EXPECT_EQ(of_add_available_region_tree(t, 100, 200), -1);
  EXPECT_EQ(of_add_available_region_tree(t, 512ull << 20, 4096), 0);
  EXPECT_EQ(t->available->size, (512ull << 20) + 4096);
}

TEST(OfTreeBuild, ASecondBuildWarnsOnceAndChangesNothing) {
  Built b(pell_test::Keys{});
  const int32_t count = b.tree()->count;
  MessageCapture out;
  // Calls the builder directly on a finished tree, which OF_BuiltTree avoids. The unchanged count
  // shows that no entry was added again.
  OF_BuildDeviceTree(b.tree(), b.machine());
  EXPECT_EQ(out.count("OF_BuildDeviceTree: Tree already built"), 1);
  EXPECT_EQ(b.tree()->count, count);
  // The tree built on demand is not built again.
  EXPECT_EQ(OF_BuiltTree(b.machine()), b.tree());
  // Still 1, so the call to OF_BuiltTree returned the existing tree without trying to build it.
  EXPECT_EQ(out.count("OF_BuildDeviceTree: Tree already built"), 1);
}

}  // namespace
