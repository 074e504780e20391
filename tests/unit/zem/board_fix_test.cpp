// The board fix: the south bridge of each chip by "quorrel/bridge_type",
// its two connections with the chip's I/O wrapper, and the link of two
// clustered chips' wrappers.
#include <gtest/gtest.h>

#include <string>

#include "common/components/services.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/machine_rig.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_board_fix.h"

using pell_test::MachineRig;

namespace {

// The part type of an instance, or "".
std::string PartType(void* instance) {
  if (!instance) return "";
  const auto* header = static_cast<const part_instance_header*>(instance);
  return header->entry && header->entry->descriptor ? header->entry->descriptor->header.name : "";
}

// The connections command's listing: "id left plug right plug " each, newest first.
std::string Connections() {
  Tcl_Interp* interp = Tcl_CreateInterp();
  list_connections_cmd(nullptr, interp, 0, nullptr);
  std::string text = Tcl_GetStringResult(interp);
  Tcl_DeleteInterp(interp);
  return text;
}

void* Instance(GenericMachine* m, const char* name) {
  part_instance* p = catalog_find_instance(catalog_of(m), name);
  return p ? p->instance : nullptr;
}

// Gives the machine the bridge setting the fix reads, as creation would.
void SetBridge(GenericMachine* m, const char* type) {
  Tracked_Free(m->quorrel_bridge_type, __FILE__, __LINE__);
  m->quorrel_present = 1;
  m->quorrel_bridge_type = Tracked_Strdup(type, __FILE__, __LINE__);
}

TEST(ZemBoardFix, BridgeTypeNamesTheSouthBridgePart) {
  struct Case {
    const char* type;
    const char* part;  // "" = none
  };
  const Case cases[] = {{"1", "quillet"}, {"2", "threnn_part"}, {"0", ""}, {"3", ""}, {"x", ""}};
  for (const Case& c : cases) {
    MachineRig rig("m", {{"quorrel/bridge_type", c.type}});
    ASSERT_NE(rig.machine(), nullptr) << c.type;
    ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
    EXPECT_EQ(PartType(chip->southbridge), c.part) << c.type;
    EXPECT_EQ(Instance(rig.machine(), "southbridge"), chip->southbridge) << c.type;
  }
}

TEST(ZemBoardFix, OnlyClusterModeGivesTheSecondChipABridge) {
  for (const char* cluster : {"0", "1"}) {
    MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"},
                         {"quorrel/bridge_type", "1"}, {"cluster_mode", cluster}});
    ASSERT_NE(rig.machine(), nullptr);
    const bool clustered = cluster[0] == '1';
    EXPECT_NE(rig.machine()->mcms[0]->chip->southbridge, nullptr);
    EXPECT_EQ(rig.machine()->mcms[1]->chip->southbridge != nullptr, clustered) << cluster;
    EXPECT_EQ(Instance(rig.machine(), "southbridge_1") != nullptr, clustered) << cluster;
  }
}

TEST(ZemBoardFix, BridgeSitsOnIoif1BothWays) {
  // Threnn, then Quillet.
  for (const char* type : {"2", "1"}) {
    MachineRig rig("m", {});
    GenericMachine* m = rig.machine();
    ASSERT_NE(m, nullptr);
    ZEM_VORN* chip = m->mcms[0]->chip;
    ASSERT_NE(chip->ioc_wrapper, nullptr);  // the chip's own, from its populate
    SetBridge(m, type);
    zem_quorrel_fix(m);
    ASSERT_NE(chip->southbridge, nullptr);
    // IOIF1's output (wrapper plug 3) takes the bridge's export (plug 1), and
    // the bridge's import (plug 0) takes IOIF1's input (wrapper plug 1).
    ASSERT_NE(chip->southbridge_links[0], nullptr);
    ASSERT_NE(chip->southbridge_links[1], nullptr);
    EXPECT_EQ(Connections(), "1 southbridge 0 ioc_wrapper_0 1 0 ioc_wrapper_0 3 southbridge 1 ");
    EXPECT_EQ(chip->ioc->ioif[1].output, get_plug(chip->southbridge, 1)->pointer);
    EXPECT_EQ(*static_cast<IoifPort**>(get_plug(chip->southbridge, 0)->pointer), &chip->ioc->ioif[1].input);
    // IOIF0 keeps its own output.
    EXPECT_EQ(chip->ioc->ioif[0].output, &chip->ioc->ioif[0].own_output);
  }
}

TEST(ZemBoardFix, ClusteredChipsLinkTheirWrappersWithoutABridge) {
  MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"},
                       {"cluster_mode", "1"}});
  GenericMachine* m = rig.machine();
  ASSERT_NE(m, nullptr);
  ZEM_VORN* c0 = m->mcms[0]->chip;
  ZEM_VORN* c1 = m->mcms[1]->chip;
  ASSERT_NE(c0->ioc_wrapper, nullptr);
  ASSERT_NE(c1->ioc_wrapper, nullptr);
  EXPECT_EQ(c0->southbridge, nullptr);
  EXPECT_EQ(c1->southbridge, nullptr);
  ASSERT_NE(c0->cluster_links[0], nullptr);
  ASSERT_NE(c0->cluster_links[1], nullptr);
  // Each chip's IOIF0 output (plug 2) drives the other's IOIF1 input (plug 1).
  EXPECT_EQ(Connections(), "1 ioc_wrapper_1 2 ioc_wrapper_0 1 0 ioc_wrapper_0 2 ioc_wrapper_1 1 ");
}

}  // namespace
