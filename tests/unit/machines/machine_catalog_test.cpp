// The component framework: service order and messages, property pages and
// paths, part instances, plugs and connections, the machine-table commands
// and the Tcl commands of the Tcl service.
#include <gtest/gtest.h>

#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/components/services.h"
#include "common/components/services_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_commands.h"
#include "common/utils/tracked_alloc.h"
#include "tests/unit/machines/machine_test_support.h"

using pell_test::MessageCapture;
using machine_test::Census;
using machine_test::Simulator;

namespace {

// A machine-less part with four "ioif" plugs (even numbers export, odd
// numbers import): the header, the interface it exports, its import slots
// (each starts with the part's own interface) and its plugs.
constexpr uint32_t kPlainPlugs = 4;
// The header has to stay the first member. The framework is handed the part as a plain void* (see
// part_init in PlainPart_Create and get_plug in the tests) and reaches the header through that
// same address.
struct PlainPart {
  part_instance_header header;
  int own_interface;
  // An import plug points at its slot, not at an interface. That lets a connection overwrite the
  // slot with the exporter's interface and lets a break put the part's own one back, which
  // BreakingRestoresTheImportersInterface checks.
  void* import_slot[kPlainPlugs];
  plug plugs[kPlainPlugs];
};

// Builds the part in one tracked block and hands it over as the instance. The tag "PlainPart"
// makes a part that is never freed show up by name in the census of CatalogTeardown. The owner and
// the number given at creation are ignored, so a create with "0" and one with "5" give the same
// part.
void* PlainPart_Create(void*, part_entry* entry, const char* instance_name, uint32_t) {
  auto* part = static_cast<PlainPart*>(
      Tracked_Calloc(sizeof(PlainPart), sizeof(PlainPart), "PlainPart", __FILE__, __LINE__));
  if (!part) return nullptr;
  part_init(part, entry, instance_name);
  // Plugs 0 and 2 become exports that point at own_interface; plugs 1 and 3 become imports that
  // point at import_slot[1] and import_slot[3]. Slots 0 and 2 are filled as well, but no plug
  // refers to them. The plugs hold addresses inside the part itself, so a part must not be copied
  // or moved once this loop has run.
  for (uint32_t i = 0; i < kPlainPlugs; ++i) {
    const bool exports = i % 2 == 0;
    part->import_slot[i] = &part->own_interface;
    part->plugs[i] = plug{exports ? "export" : "import", "ioif",
                          exports ? static_cast<void*>(&part->own_interface) : static_cast<void*>(&part->import_slot[i])};
  }
  return part;
}

// Accepts numbers 0 to 3. For 4 and above it returns null, which get_plug turns into the "plug not
// found" warning that CatalogCallsReportThroughFatalErrors looks for.
plug* PlainPart_GetPlug(void* instance, uint32_t number) {
  return number < kPlainPlugs ? &static_cast<PlainPart*>(instance)->plugs[number] : nullptr;
}

// Sets just the one operation that plain parts have and leaves the other members of the table as
// they were.
void PlainPart_Register(part_ops* ops) { ops->get_plug = PlainPart_GetPlug; }

// One operations table per descriptor, so that registering one part cannot change another. Static
// storage starts them zeroed, which means an operation that nobody registers is null.
part_ops g_plain_ops[3];
// The three descriptors share their functions and differ in name and operations table. The names
// equal those that ComponentTable expects in the table, so "create pci_phb" finds a plain part
// while the replacement is in force.
part_descriptor plain_phb_part = {{"pci_phb", "part"}, PlainPart_Create, PlainPart_Register, &g_plain_ops[0]};
part_descriptor plain_threnn_part = {{"threnn_part", "part"}, PlainPart_Create, PlainPart_Register, &g_plain_ops[1]};
part_descriptor plain_quillet_part = {{"quillet", "part"}, PlainPart_Create, PlainPart_Register, &g_plain_ops[2]};

// The catalog's own tests make machine-less parts with four plugs: plain
// parts sit in the south bridges' slots while one lives, in place of the
// bridges, which need an MCM.
class PlainBridgeParts {
 public:
  // The initializer list reads the old table entries before the body overwrites them. Saving them
  // after the first Component_SetPart would lose the original pci_phb entry.
  PlainBridgeParts()
      : phb_(Component_Table[COMPONENT_PART_PCI_PHB]),
        threnn_(Component_Table[COMPONENT_PART_THRENN]),
        quillet_(Component_Table[COMPONENT_PART_QUILLET]) {
    Component_SetPart(COMPONENT_PART_PCI_PHB, &plain_phb_part);
    Component_SetPart(COMPONENT_PART_THRENN, &plain_threnn_part);
    Component_SetPart(COMPONENT_PART_QUILLET, &plain_quillet_part);
  }
  // Puts the saved pointers straight back into the table. The table is global, so without this the
  // later tests of the same program would still find plain parts in these three slots.
  ~PlainBridgeParts() {
    Component_Table[COMPONENT_PART_PCI_PHB] = phb_;
    Component_Table[COMPONENT_PART_THRENN] = threnn_;
    Component_Table[COMPONENT_PART_QUILLET] = quillet_;
  }
  // A copy would restore the bridges when it was destroyed, while the first object still counted
  // on the plain parts being in place.
  PlainBridgeParts(const PlainBridgeParts&) = delete;
  PlainBridgeParts& operator=(const PlainBridgeParts&) = delete;

 private:
  // Borrowed pointers to the entries that were in the table; they are kept for the destructor and
  // not freed here.
  const component_header* phb_;
  const component_header* threnn_;
  const component_header* quillet_;
};

// The services of one (machine-less) owner, told about the interpreter.
class CatalogTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so services_init already sees the hooks of
  // sim_ and the plain parts of parts_. The interpreter is passed on second, once the services
  // exist. The null owner is the machine-less one that the tests name again in their own calls.
  void SetUp() override {
    services_init(nullptr);
    services_tcl_init(nullptr, sim_.interp());
  }
  // Runs before the members are destroyed, so the services quit while the interpreter and the
  // plain parts are still there. The stop word is global; clearing it keeps a stop raised by one
  // test's errors out of the next test.
  void TearDown() override {
    services_quit(nullptr, nullptr);
    Sim_StopWord = 0;
  }

  // Runs a machine-table command through simtop; the status and the result.
  std::string Cmd(std::vector<const char*> words, int* status = nullptr) {
    // The dispatcher gets the words as a Tcl command would, with the command name in front:
    // {"catalog", "list"} becomes "m catalog list" with a count of 3. The vector is passed by
    // value, so the caller's words, such as a row of a case table, stay unchanged.
    words.insert(words.begin(), "m");
    // Without the reset, a command that sets no result would appear to return the text of the
    // command before it, and the checks for "" would mean nothing.
    Tcl_ResetResult(sim_.interp());
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(words.size()), words.data());
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    int s = SimCmdDispatch(SimCmd_SimtopTable, &args, &sel, sim_.interp(), static_cast<int>(words.size()),
                           words.data());
    if (status) *status = s;
    return Tcl_GetStringResult(sim_.interp());
  }

  Simulator sim_;  // fills the hooks, so the parts come after it
  PlainBridgeParts parts_;
};

// The component table has catalog_services ahead of the other two (see KindsInTableOrder), yet the
// registry puts it last, so the position in the table does not decide alone.
TEST(ServiceOrder, PriorityThenTableOrder) {
  Simulator sim;
  services_init(nullptr);
  std::vector<std::string> names;
  for (service_entry* e = Service_Registry.first; e; e = e->next) names.push_back(e->descriptor->header.name);
  EXPECT_EQ(names, (std::vector<std::string>{"property_services", "tcl_services", "catalog_services"}));
  std::vector<std::string> back;
  // The backward walk checks the previous links separately; a list with sound next links could
  // still be broken in this direction.
  for (service_entry* e = Service_Registry.last; e; e = e->previous) back.push_back(e->descriptor->header.name);
  EXPECT_EQ(back, (std::vector<std::string>{"catalog_services", "tcl_services", "property_services"}));
  services_quit(nullptr, nullptr);
  EXPECT_EQ(Service_Registry.first, nullptr);
  EXPECT_EQ(Service_Registry.last, nullptr);
}

// A service that counts the messages it receives.
int g_calls = 0;
// The return value 1 is also what the test expects services_broadcast to give back.
int Count_Handler(void*, int, void*, void*) {
  ++g_calls;
  return 1;
}

// The entry has null links on both sides, so it is the first and the last of its list at once. A
// walk that treated the two ends separately would call the handler twice.
TEST(ServiceOrder, BroadcastFromAListOfOneReachesItOnce) {
  service_descriptor d = {{"counter", "service"}, 0, nullptr, Count_Handler};
  service_entry only = {nullptr, &d, nullptr, nullptr, nullptr};
  // The counter is global and keeps its value between runs, for instance under --gtest_repeat, so
  // it is zeroed just before the broadcast.
  g_calls = 0;
  EXPECT_EQ(services_broadcast(&only, 2, nullptr, nullptr), 1);
  EXPECT_EQ(g_calls, 1);
  // An empty list counts as success: there is no handler to call and the result is still 1.
  EXPECT_EQ(services_broadcast(nullptr, 2, nullptr, nullptr), 1);
}

// A null kind visits the components of every kind, while "part" filters by the kind in the header.
// The callbacks capture nothing, so that they convert to plain function pointers; the vector
// reaches them through the void* context instead.
TEST(ComponentTable, KindsInTableOrder) {
  std::vector<std::string> all, parts;
  for_each_component(nullptr, [](const component_header* d, void* c) {
    static_cast<std::vector<std::string>*>(c)->push_back(d->name);
    return 1;
  }, &all);
  EXPECT_EQ(all, (std::vector<std::string>{"ioc_wrapper", "ioif_tester", "pci_phb", "threnn_part", "quillet",
                                           "import_export", "catalog_services", "property_services", "tcl_services"}));
  for_each_component("part", [](const component_header* d, void* c) {
    auto* v = static_cast<std::vector<std::string>*>(c);
    v->push_back(d->name);
    // After "ioc_wrapper" the size is 1 and the walk goes on; after "ioif_tester" it is 2, the
    // callback returns 0 and pci_phb is not visited although it is a part too.
    return v->size() < 2 ? 1 : 0;  // stops at the first 0
  }, &parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"ioc_wrapper", "ioif_tester"}));
}

// The catalog lists the parts in the reverse of their table order and puts a space after each
// name, the last one included. The expected strings need that trailing space. Services and the
// import_export connection type do not appear.
TEST_F(CatalogTest, ListingAfterStartUp) {
  int status = -1;
  EXPECT_EQ(Cmd({"catalog", "list"}, &status), "quillet threnn_part pci_phb ioif_tester ioc_wrapper ");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cmd({"catalog", "parts", "list"}), "");
  EXPECT_EQ(Cmd({"catalog", "connections", "list"}), "");
}

// The rows run in order against one catalog. The first row creates "a", and the third fails
// because of it: the part name and the number 0x10 are fine there, only the instance name is
// taken.
TEST_F(CatalogTest, CreatePartErrors) {
  struct Case {
    std::vector<const char*> words;
    const char* result;
    int status;
  } cases[] = {
      {{"catalog", "parts", "create", "pci_phb", "a", "0"}, "a", 0},
      {{"catalog", "parts", "create", "nosuch", "b", "0"}, "part not found, part= nosuch", 1},
      {{"catalog", "parts", "create", "quillet", "a", "0x10"}, "instance name in use, instance= a", 1},
      {{"catalog", "parts", "delete", "zz"}, "instance name not found, instance= zz", 1},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(Cmd(c.words, &status), c.result);
    EXPECT_EQ(status, c.status) << c.result;
  }
  // Just "a" is left, so a refused create leaves no half-made instance in the list.
  EXPECT_EQ(Cmd({"catalog", "parts", "list"}), "a ");
}

// A successful make returns the new connection's id, counted from 0. The listing gives five words
// per connection: id, left instance, left plug, right instance, right plug. So "1 a 0 b 1" stands
// before the older "0 c 2 d 3".
TEST_F(CatalogTest, ConnectionsListNewestFirst) {
  for (const char* name : {"a", "b", "c", "d"}) Cmd({"catalog", "parts", "create", "pci_phb", name, "0"});
  int status = -1;
  EXPECT_EQ(Cmd({"catalog", "connections", "make", "c", "2", "d", "3"}, &status), "0");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cmd({"catalog", "connections", "make", "a", "0", "b", "1"}, &status), "1");
  EXPECT_EQ(Cmd({"catalog", "connections", "list"}), "1 a 0 b 1 0 c 2 d 3 ");
}

// The checks go from left to right: first both instances, then the left plug, then the right one,
// then the pair. Plain parts have plugs 0 to 3, so 9 and 7 do not exist, and the odd numbers 1 and
// 3 are both imports, for which there is no connection type.
TEST_F(CatalogTest, ConnectionErrors) {
  for (const char* name : {"a", "b"}) Cmd({"catalog", "parts", "create", "pci_phb", name, "0"});
  struct Case {
    std::vector<const char*> words;
    const char* result;
  } cases[] = {
      {{"catalog", "connections", "make", "x", "0", "b", "1"}, "part not found, instance= x"},
      {{"catalog", "connections", "make", "a", "0", "y", "1"}, "part not found, instance= y"},
      {{"catalog", "connections", "make", "a", "9", "b", "1"}, "left plug number not found, plug= 9"},
      {{"catalog", "connections", "make", "a", "0", "b", "7"}, ""},  // missing right plug: status 1 only
      {{"catalog", "connections", "make", "a", "1", "b", "3"}, "connection not found"},  // import to import
      {{"catalog", "connections", "break", "5"}, "connection not found, ide= 5"},
  };
  MessageCapture capture;
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(Cmd(c.words, &status), c.result);
    EXPECT_EQ(status, 1) << c.result;
  }
  // None of the failed attempts may leave an entry behind, not even the ones that got as far as
  // finding both parts.
  EXPECT_EQ(Cmd({"catalog", "connections", "list"}), "");
}

// A part that takes part in a connection cannot be deleted, since the other side may hold its
// interface. The order is therefore break first, then delete; the same delete that failed before
// the break succeeds after it.
TEST_F(CatalogTest, DeleteWaitsForTheConnectionToBreak) {
  for (const char* name : {"a", "b"}) Cmd({"catalog", "parts", "create", "pci_phb", name, "0"});
  Cmd({"catalog", "connections", "make", "a", "0", "b", "1"});
  int status = -1;
  EXPECT_EQ(Cmd({"catalog", "parts", "delete", "a"}, &status), "cannot delete, part has connections, part= a");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Cmd({"catalog", "connections", "break", "0"}, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cmd({"catalog", "parts", "delete", "a"}, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cmd({"catalog", "parts", "list"}), "b ");
  // Ids are never reused.
  Cmd({"catalog", "parts", "create", "pci_phb", "c", "0"});
  EXPECT_EQ(Cmd({"catalog", "connections", "make", "c", "0", "b", "1"}), "1");
}

// Follows the importer's slot through a connection's whole life. Plug 1 is an import and plug 0 an
// export by the even and odd rule of the plain parts, and the two parts are of different types to
// show that the type does not matter.
TEST_F(CatalogTest, BreakingRestoresTheImportersInterface) {
  void* a = create_part_instance(nullptr, "pci_phb", "a", 0);
  void* b = create_part_instance(nullptr, "quillet", "b", 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  plug* importer = get_plug(a, 1);
  plug* exporter = get_plug(b, 0);
  ASSERT_STREQ(importer->kind, "import");
  ASSERT_STREQ(exporter->kind, "export");
  void** slot = static_cast<void**>(importer->pointer);
  // The slot's value has to be read before create_connection, which overwrites it; it is what the
  // break must bring back.
  void* own = *slot;
  // The plugs in either order find the type (its reversed entry).
  auto* c = static_cast<import_export_connection*>(create_connection(nullptr, exporter, importer));
  ASSERT_NE(c, nullptr);
  // Connecting copies the exporter's pointer into the slot. Although the exporter was passed
  // first, the connection still records the import plug as its import side.
  EXPECT_EQ(*slot, exporter->pointer);
  EXPECT_EQ(c->import_plug, importer);
  c->ops->destroy(c);
  EXPECT_EQ(*slot, own);
}

// Two ways to get no connection: plugs of matching kinds whose interfaces differ ("ioif" and
// "pcie"), and two imports, for which no connection type is found. The second case also raises
// exactly one fatal message that names both kinds.
TEST_F(CatalogTest, MismatchedInterfacesMakeNoConnection) {
  plug imp = {"import", "ioif", nullptr};
  plug exp = {"export", "pcie", nullptr};
  // The slot starts with a known non-null address, so the check after the call can tell an
  // untouched slot from one that was overwritten with the exporter's null pointer.
  void* slot = &imp;
  imp.pointer = &slot;
  EXPECT_EQ(create_connection(nullptr, &imp, &exp), nullptr);
  EXPECT_EQ(slot, &imp);
  plug other = {"import", "ioif", nullptr};
  MessageCapture capture;
  EXPECT_EQ(create_connection(nullptr, &imp, &other), nullptr);
  ASSERT_EQ(capture.fatals().size(), 1u);
  EXPECT_NE(capture.fatals()[0].find("catalog services: connection not found, lplug type= import, rplug_type= import"),
            std::string::npos);
}

// The direct calls return null and report through messages, where the catalog commands put their
// text into the Tcl result. The successful create in the middle adds no message, hence two fatals
// for three calls.
TEST_F(CatalogTest, CatalogCallsReportThroughFatalErrors) {
  MessageCapture capture;
  EXPECT_EQ(create_part_instance(nullptr, "nosuch", "x", 0), nullptr);
  ASSERT_NE(create_part_instance(nullptr, "pci_phb", "x", 0), nullptr);
  EXPECT_EQ(create_part_instance(nullptr, "pci_phb", "x", 0), nullptr);
  std::vector<std::string> f = capture.fatals();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_NE(f[0].find("part not found, part= nosuch"), std::string::npos);
  EXPECT_NE(f[1].find("part instance name already in use: part instance= x"), std::string::npos);
  void* x = catalog_find_instance(catalog_of(nullptr), "x")->instance;
  // Number 4 is one past the last plug, so the part's own lookup returns null and the framework
  // adds the warning with part, instance and number.
  EXPECT_EQ(get_plug(x, 4), nullptr);
  EXPECT_TRUE(capture.warnings().back().find("get_plug: plug not found, part= pci_phb, instance=x, plug#= 4") !=
              std::string::npos);
  // The instance's page lives under the root until the instance goes.
  EXPECT_NE(find_property_page(nullptr, "x"), nullptr);
  part_instance_delete(x);
  EXPECT_EQ(find_property_page(nullptr, "x"), nullptr);
  part_instance_delete(x);  // a second delete of the same instance does nothing
}

// A null path and "/" both mean the root. One leading slash is ignored, but a second one or a
// trailing one makes an empty step that matches no page.
TEST_F(CatalogTest, PropertyPaths) {
  struct Case {
    const char* path;
    bool found;
  } pages[] = {{nullptr, true},         {"/", true},           {"services", true},
               {"/services", true},     {"services/", false},  {"//services", false},
               {"services/catalog_manager/catalog/parts", true}, {"nosuch", false}};
  for (const Case& c : pages) EXPECT_EQ(find_property_page(nullptr, c.path) != nullptr, c.found) << (c.path ? c.path : "(none)");
  EXPECT_EQ(find_property_page(nullptr, "/"), property_root(nullptr));
  struct Case2 {
    const char* path;
    // In a property path the last word is the property and the words before it are the page.
    // "num_services" alone is therefore looked up on the root, which has no such property, and "/"
    // or null names no property at all.
    bool found;
  } props[] = {{"services/num_services", true}, {"/services/num_services", true}, {"num_services", false},
               {"/", false},                    {nullptr, false},                {"services/nosuch", false}};
  for (const Case2& c : props)
    EXPECT_EQ(find_property_by_path(nullptr, c.path) != nullptr, c.found) << (c.path ? c.path : "(none)");
}

// Names are unique among the children of one page. Deleting a page does not delete its children:
// it cuts their link to the parent, and whoever made them still has to delete them.
TEST_F(CatalogTest, PagesRefuseDuplicatesAndOrphanTheirChildren) {
  property_page* root = property_root(nullptr);
  property_page* parent = create_property_page(root, "p");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(create_property_page(root, "p"), nullptr);
  property_page* child = create_property_page(parent, "c");
  uint64_t v = 0;
  property_entry* e1 = add_property(parent, "a", &v);
  property_entry* e2 = add_property(parent, "b", &v);
  // Ids count up from 0 in the order of adding, while the list is linked the other way round, so
  // the head is the entry with the highest id.
  EXPECT_EQ(e1->id, 0u);
  EXPECT_EQ(e2->id, 1u);
  EXPECT_EQ(parent->properties, e2);  // newest first
  EXPECT_EQ(add_property(nullptr, "x", &v), nullptr);
  delete_property_page(parent);
  // The null parent is what allows the later delete of the child: otherwise it would try to unlink
  // itself from a page that is already gone.
  EXPECT_EQ(child->parent, nullptr);
  EXPECT_EQ(find_property_page(nullptr, "p"), nullptr);
  delete_property_page(child);  // reaches no freed page
}

// The rows build on each other: the 7 that one row sets is read by the next. Text that is not a
// number is accepted with TCL_OK and changes nothing, so the last row reads 7 again. The counts in
// the messages leave out the command word, so "get_prop a b" has received 2.
TEST_F(CatalogTest, GetPropAndSetPropCommands) {
  struct Case {
    const char* script;
    const char* result;
    int status;
  } cases[] = {
      {"get_prop services/num_services", "0", TCL_OK},
      {"get_prop num_services", "property not found, prop= num_services", TCL_ERROR},
      {"get_prop a b", "wrong # of arguments, expected 1, received 2", TCL_ERROR},
      {"get_prop", "wrong # of arguments, expected 1, received 0", TCL_ERROR},
      {"set_prop services/num_services", "wrong # of arguments, expected 2, received 1", TCL_ERROR},
      {"set_prop services/num_services 7", "", TCL_OK},
      {"get_prop services/num_services", "7", TCL_OK},
      {"set_prop services/num_services notanumber", "", TCL_OK},
      {"get_prop services/num_services", "7", TCL_OK},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(sim_.result_of(c.script, &status), c.result) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
  }
}

TEST_F(CatalogTest, PropertiesTableWords) {
  int status = -1;
  EXPECT_EQ(Cmd({"properties", "set", "services", "num_services", "0x10"}, &status), "");
  EXPECT_EQ(status, 0);
  // Reading the registry field directly shows that the property is bound to the variable itself
  // and holds no copy: "0x10" arrives as 16.
  EXPECT_EQ(Service_Registry.num_services, 16u);
  EXPECT_EQ(Cmd({"properties", "get", "any", "words"}, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cmd({"properties", "set", "nosuch", "num_services", "1"}, &status), "property page not found, page= nosuch");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Cmd({"properties", "set", "services", "nosuch", "1"}, &status), "property not found, property= nosuch");
  EXPECT_EQ(Cmd({"properties", "set", "services", "num_services", "010"}), "");
  EXPECT_EQ(Service_Registry.num_services, 8u);  // C base rules: octal
  // The registry is global and outlives the test, so the number written through the property is
  // taken out again.
  Service_Registry.num_services = 0;
}

// Reading a command_handler property yields the name of a Tcl command. The second read has to give
// the same name and the same procedure, otherwise each read would leave another command in the
// interpreter.
TEST_F(CatalogTest, HandlerCommandIsMadeOnceAndDispatches) {
  const char* path = "services/catalog_manager/catalog/command_handler";
  int status = -1;
  std::string name = sim_.result_of(std::string("get_prop ") + path, &status);
  ASSERT_EQ(status, TCL_OK);
  ASSERT_EQ(name.substr(0, 2), "__");
  Tcl_CmdInfo info;
  ASSERT_TRUE(Tcl_GetCommandInfo(sim_.interp(), name.c_str(), &info));
  Tcl_ObjCmdProc* proc = info.objProc;
  EXPECT_EQ(sim_.result_of(std::string("get_prop ") + path), name);
  ASSERT_TRUE(Tcl_GetCommandInfo(sim_.interp(), name.c_str(), &info));
  EXPECT_EQ(info.objProc, proc);
  // The rows share one catalog, so w1 and w2 exist by the time they are connected. This connect
  // takes both instances first and then both plugs, "w1 w2 0 1", whereas the table command pairs
  // them as "w1 0 w2 1". The number after the instance name may be left out, as for w1. The bare
  // command lists its subcommands.
  struct Case {
    std::string script;
    const char* result;
    int status;
  } cases[] = {
      {name, "create connect", TCL_OK},
      {name + " nosuch", "command not found, command= nosuch", TCL_ERROR},
      {name + " create pci_phb w1", "w1", TCL_OK},
      {name + " create pci_phb w2 5", "w2", TCL_OK},
      {name + " create pci_phb w1", "instance name in use, instance_name= w1", TCL_ERROR},
      {name + " create nosuch w3", "part not found, part= nosuch", TCL_ERROR},
      {name + " create", "insufficient # of arguments", TCL_ERROR},
      {name + " connect w1 w2 0 1", "0", TCL_OK},
      {name + " connect w1 w2 0", "wrong # of arguments, expected 4, received 3", TCL_ERROR},
      {name + " connect w1 w9 0 1", "part not found, instance= w9", TCL_ERROR},
      {name + " connect w1 w2 8 1", "left plug number not found, plug= 8", TCL_ERROR},
  };
  MessageCapture capture;
  for (const Case& c : cases) {
    EXPECT_EQ(sim_.result_of(c.script, &status), c.result) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
  }
  // The connection made through the handler appears in the table command's listing, so both ways
  // work on the same catalog.
  EXPECT_EQ(Cmd({"catalog", "connections", "list"}), "0 w1 0 w2 1 ");
  // The property manager's handler describes pages.
  std::string pm = sim_.result_of("get_prop services/property_manager/command_handler");
  EXPECT_NE(pm, name);
  // The description holds the page name, its child pages in braces and then its properties.
  EXPECT_EQ(sim_.result_of(pm + " describe services"), "services {catalog_manager property_manager} num_services");
  EXPECT_EQ(sim_.result_of(pm + " check services num_services"), "num_services");
  EXPECT_EQ(sim_.result_of(pm + " check services x", &status), "property not found, prop= x");
  EXPECT_EQ(status, TCL_ERROR);
}

// A handler with three null members still gets a command name when its property is read. Running
// that command has to end in a Tcl error and not in a call through a null pointer.
TEST_F(CatalogTest, AnUnboundHandlerFailsCleanly) {
  command_handler unbound = {nullptr, nullptr, nullptr};
  // The caller provides the storage of the record, here on the stack, so the page is deleted
  // before the function returns and the record goes away.
  handler_property record;
  property_page* page = create_property_page(property_root(nullptr), "h");
  add_command_handler(&record, page, "command_handler", &unbound);
  std::string name = sim_.result_of("get_prop h/command_handler");
  int status = -1;
  sim_.result_of(name + " anything", &status);
  EXPECT_EQ(status, TCL_ERROR);
  delete_property_page(page);
}

// The first round of init and quit makes the allocations that happen once per program, such as the
// command tables. The census starts after it, so whatever is live at the end was left by the
// second round.
TEST(CatalogTeardown, ServicesLeaveNothingAndTheirCommandsGo) {
  Simulator sim;
  PlainBridgeParts parts;
  services_init(nullptr);  // loads the command tables once
  services_tcl_init(nullptr, sim.interp());
  services_quit(nullptr, nullptr);
  Census census;
  services_init(nullptr);
  services_tcl_init(nullptr, sim.interp());
  // The handler command comes into being when its property is read. Without this read there would
  // be no such command whose removal the last check could prove.
  std::string handler = sim.result_of("get_prop services/catalog_manager/catalog/command_handler");
  ASSERT_NE(create_part_instance(nullptr, "pci_phb", "a", 0), nullptr);
  ASSERT_NE(create_part_instance(nullptr, "threnn_part", "b", 0), nullptr);
  std::vector<const char*> words = {"m", "catalog", "connections", "make", "a", "0", "b", "1"};
  SimCmdArgs args;
  SimCmdArgs_Set(&args, static_cast<int>(words.size()), words.data());
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  ASSERT_EQ(SimCmdDispatch(SimCmd_SimtopTable, &args, &sel, sim.interp(), static_cast<int>(words.size()), words.data()), 0);
  // The two parts are still connected here. The "parts delete" command would refuse that, but this
  // call at the owner's end has to clear connected parts as well, before the services quit.
  catalog_delete_instances(nullptr);
  services_quit(nullptr, nullptr);
  EXPECT_EQ(census.live(), (std::map<std::string, int>{}));
  Tcl_CmdInfo info;
  // The interpreter outlives the services, so their commands must be removed from it one by one; a
  // command left behind could still be called after its service is gone.
  EXPECT_FALSE(Tcl_GetCommandInfo(sim.interp(), "get_prop", &info));
  EXPECT_FALSE(Tcl_GetCommandInfo(sim.interp(), handler.c_str(), &info));
}

}  // namespace
