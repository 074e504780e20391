// The SPU queue's listing of the "mfc #" table: list commands show their
// list address, other commands their effective address, oldest first, under
// the two header lines.
#include <tcl.h>

#include <string>
#include <vector>

#include "common/tcl/core/sim_cmd_table.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/zem_commands.h"

namespace zem_test {
namespace {

// The fields are filled by position from 13-value rows in the test, so reordering them silently
// changes what each row means. Both ea and list_addr are set in every row, which lets the listing
// show which of the two it picked.
struct QueuedCommand {
  uint16_t opcode;
  uint32_t lsa;
  uint64_t ea;
  uint32_t list_addr;
  uint16_t size, tag, list_count, list_index;
  uint8_t rclass;
  uint32_t ls_offset;
  uint32_t error, stall, done;
};

// Takes an entry from the SPU queue, fills it and only then pushes it, so the queue order is the
// order of the calls. The function returns void because ASSERT_NE needs that; a failed assertion
// leaves this function but not the calling test.
void Queue(SPUComplexData* mfc, const QueuedCommand& c) {
  auto* e = reinterpret_cast<MFC_DMAQEntry*>(MFCQueue_GetEntry(&mfc->dmaq.spu_queue));
  ASSERT_NE(e, nullptr);
  e->opcode = c.opcode;
  e->lsa = c.lsa;
  e->ea = c.ea;
  e->list_addr = c.list_addr;
  e->size = c.size;
  e->tag = c.tag;
  e->list_count = c.list_count;
  e->list_index = c.list_index;
  e->rclass_id = c.rclass;
  e->ls_offset = c.ls_offset;
  e->error = c.error;
  e->stall = c.stall;
  e->done = c.done;
  MFCQueue_Push(&mfc->dmaq.spu_queue, &e->header);
}

// Runs one "mfc 0 ..." command on a table and interpreter of its own and returns "status:result",
// so a successful command's text starts with "0:". The SPE is put into the selection directly.
std::string Dispatch(SPE_t* spe, std::initializer_list<const char*> words) {
  SimCmdTable* table = Init_SimCmdTable("mfc #");
  ZEM_MfcNumber_AddCommands(table);
  Tcl_Interp* interp = Tcl_CreateInterp();
  ZemSpeSelection sel{};
  SimCmdSelection_Init(&sel.sel);
  sel.spe = spe;
  std::vector<const char*> argv = {"mfc", "0"};
  argv.insert(argv.end(), words.begin(), words.end());
  SimCmdArgs args;
  SimCmdArgs_Set(&args, static_cast<int>(argv.size()), argv.data());
  // The args record holds the whole command, while the dispatcher starts after "mfc": for "mfc 0
  // display spuq" it gets three words beginning with "0".
  const int status = SimCmdDispatch(table, &args, &sel.sel, interp, static_cast<int>(argv.size()) - 1, argv.data() + 1);
  // The result is copied into a string here because Tcl's pointer belongs to the interpreter,
  // which is deleted next.
  std::string out = std::to_string(status) + ":" + Tcl_GetStringResult(interp);
  Tcl_DeleteInterp(interp);
  SimCmdTable_Delete(table);
  return out;
}

TEST(MfcCommands, SpuQueueListsListAddressesAndEffectiveAddresses) {
  MfcRig rig;
  SPUComplexData* mfc = rig.mfc();
  // GETL (0x44) and PUTLF (0x26) are list commands; GET (0x40) and the list
  // flag outside the put and get classes (0xA4) are not.
  Queue(mfc, {0x44, 0x2000, 0x1234567800000300ull, 0x300, 16, 3, 2, 1, 5, 0x10, 0, 1, 0});
  // Shows its effective address and not 0x500; error and done are set here and stall in the row
  // before, so swapped flag columns would show.
  Queue(mfc, {0x40, 0x3000, 0x00000001000000F0ull, 0x500, 128, 0x1F, 0, 0, 0, 0x80, 1, 0, 1});
  Queue(mfc, {0x26, 0x4000, 0xFFFFFFFFFFFFFFFFull, 0xFFF8, 8, 0, 1, 0, 9, 0, 0, 0, 0});
  // Expected as INVALID with the effective address 0x10, although its opcode shares bit 0x04 with
  // the two list commands.
  Queue(mfc, {0xA4, 0x0, 0x10ull, 0x20, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Dispatch(&rig.mfc()->chip->spes[0], {"display", "spuq"}),
            "0:                                        DMA         RMT-Class  List  DMA-List     DMA-LSA\n"
            "       LSA        EA/List Addr   Size   Cmd    Tag      ID      Len   Index        Offset  Err  Stall  Done\n"
            "0x00002000          0x00000300     16 GETL     0x03      5        2         1  0x00000010    F      T     F\n"
            "0x00003000  0x00000001000000F0    128 GET      0x1F      0        0         0  0x00000080    T      F     T\n"
            "0x00004000          0x0000FFF8      8 PUTLF    0x00      9        1         0  0x00000000    F      F     F\n"
            "0x00000000  0x0000000000000010      0 INVALID  0x02      0        0         0  0x00000000    F      F     F\n");
  // The proxy queue stays empty: its listing is the two header lines.
  EXPECT_EQ(Dispatch(&rig.mfc()->chip->spes[0], {"display", "puq"}),
            "0:                                        DMA         RMT-Class  List  DMA-List     DMA-LSA\n"
            "       LSA                  EA   Size   Cmd    Tag      ID      Len   Index        Offset  Err  Stall  Done\n");
}

}  // namespace
}  // namespace zem_test
