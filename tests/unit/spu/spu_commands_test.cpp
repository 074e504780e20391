// The `spu N` words that hand work to the SPU simulator: `command` gives its
// words to the SPU's own interpreter unchanged, and `sync` with the C bit
// restarts the first-revision decrementer check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/storage/reservation.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

using namespace spu_test;
using pell_test::MessageCapture;

namespace {

struct Handed {
  const APU_t* apu = nullptr;
  std::vector<std::string> words;
  int calls = 0;
};
// The hook is a plain function without a context argument, so its record has to live at namespace
// scope.
Handed gHanded;

// Matches the signature of the interpreter hook. The words are copied into strings, so the record
// does not depend on how long the caller keeps its argument array.
void RecordCommand(APU_t* apu, int argc, const char** argv) {
  gHanded.apu = apu;
  gHanded.words.assign(argv, argv + argc);
  gHanded.calls += 1;
}

}  // namespace

TEST(SpuCommandWord, TheWordsAfterItGoToTheInterpreter) {
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin c; define machine c m"), TCL_OK) << sim.result();
  // The hook table is global to the process. The interpreter's own entry is kept so that it can be
  // put back once the cases are done.
  const auto saved = Zem_Hooks.spu.do_command;
  Zem_Hooks.spu.do_command = RecordCommand;
  // Braces make "b 0x100" one Tcl word, and it must arrive as one word with its space. When
  // nothing follows `command`, the interpreter is handed the word "command" itself and not an
  // empty list.
  struct Case {
    const char* script;
    std::vector<std::string> words;
    int spe;
  } cases[] = {
      {"m spu 1 command step 5", {"step", "5"}, 1},
      {"m spu 0 command {b 0x100} x", {"b 0x100", "x"}, 0},
      {"m spu 0 command", {"command"}, 0},
  };
  GenericMachine* machine = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Cleared for each case, so that a count of exactly 1 proves this script made the call and the
    // words are not left from the previous one.
    gHanded = Handed{};
    int status = -1;
    // The Tcl result stays empty because the recording hook sets none.
    EXPECT_EQ(sim.result_of(c.script, &status), "");
    EXPECT_EQ(status, TCL_OK);
    EXPECT_EQ(gHanded.calls, 1);
    EXPECT_EQ(gHanded.words, c.words);
    if (!machine) machine = Machine_FindByName("m");
    ASSERT_NE(machine, nullptr);
    // The number after `spu` must select that entry of the chip's SPU array: case one expects
    // entry 1, the others entry 0.
    EXPECT_EQ(gHanded.apu, machine->mcms[0]->chip->spes[c.spe].spu);
  }
  Zem_Hooks.spu.do_command = saved;
  // The instruction mix is the SPU simulator's, whatever the case of its word.
  MessageCapture capture;
  int status = -1;
  // This runs after the hook is restored. The report goes to the message stream and not to the Tcl
  // result, hence the empty result and the capture.
  EXPECT_EQ(sim.result_of("m spu 0 display statistics HIST", &status), "");
  EXPECT_EQ(status, TCL_OK);
  EXPECT_TRUE(capture.contains(" mnemonic")) << capture.text();
  EXPECT_TRUE(capture.contains("     shufb        0 ")) << capture.text();
  // The machine is ended before the configuration it was defined from.
  if (machine) Machine_Quit(machine);
  sim.eval("c quit");
}

TEST(SpuSync, TheChannelFormRestartsTheEarlyChipsDecrementerCheck) {
  struct Case {
    const char* chip_version;
    bool c_bit;
    uint64_t mark_after;
  } cases[] = {
      {"DD1.0", true, 0}, {"DD1.1", true, 0}, {"DD2.0", true, 77}, {"DD1.0", false, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chip_version << (c.c_bit ? " sync.ch" : " sync"));
    // The chip version is a configuration key, so each case needs a machine of its own made with
    // it.
    SpuRig rig(pell_test::Keys{{"vorn/number_of_spes", "1"}, {"processor/chip_version", c.chip_version}});
    APU_t* apu = rig.apu();
    ASSERT_NE(apu, nullptr);
    // The C bit is bit 20 of the word; setting it turns sync into its channel form.
    const uint32_t word = Opcode("sync") | (c.c_bit ? 1u << 20 : 0);
    // 77 is just a non-zero marker. Reading 0 afterwards means the check was restarted, and
    // reading 77 means the routine left it alone, as expected for DD2.0 and for the form without
    // the C bit.
    apu->errata_mark = 77;
    apu->pc = 0x40;
    // The routine is called straight through the decoder, without running the SPU. It moves the
    // program counter itself, from 0x40 to 0x44, in both forms.
    SPU_Decode(word)->routine(apu, word);
    EXPECT_EQ(apu->errata_mark, c.mark_after);
    EXPECT_EQ(apu->pc, 0x44u);
  }
}

TEST(SpuDisplayVersion, TheArchitectureLevelFollowsTheChip) {
  struct Case {
    const char* chip_version;
    const char* level;
  } cases[] = {{"DD1.0", "1"}, {"DD1.1", "1"}, {"DD2.0", "2"}, {"DD3.0", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip_version);
    pell_test::Simulator sim;
    // The version must be configured between making the configuration and defining the machine.
    // Both DD1 chips answer level 1, and DD2.0 and DD3.0 answer level 2.
    ASSERT_EQ(sim.eval(std::string("define dup caldrin c; c config processor/chip_version ") + c.chip_version +
                       "; define machine c m"),
              TCL_OK)
        << sim.result();
    int status = -1;
    EXPECT_EQ(sim.result_of("m spu 0 display version", &status), c.level);
    EXPECT_EQ(status, TCL_OK);
    if (GenericMachine* machine = Machine_FindByName("m")) Machine_Quit(machine);
    sim.eval("c quit");
  }
}

// The MFC's lost lock-line reservations: each one another writer takes
// away counts, and the word shows the count it clears.
TEST(SpuDisplayRevocations, ShowsTheCountBeforeClearingIt) {
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin c; define machine c m"), TCL_OK) << sim.result();
  GenericMachine* machine = Machine_FindByName("m");
  ASSERT_NE(machine, nullptr);
  MCM* mcm = machine->mcms[0];
  // The client that holds the reservations of SPU 0's MFC. Reservations are set and killed on it
  // directly, so no SPU program has to run.
  MemoryClient* own = mcm->chip->spes[0].mfc->dmaq.client;
  ASSERT_NE(own, nullptr);
  // GETLLAR's reservation, then a store from elsewhere into the line; the
  // second round is a store into another line, which takes nothing.
  const struct {
    // Lines are 128 bytes. 0x41040 lies in the line starting at 0x41000, so the first two rounds
    // each lose the reservation. 0x42080 is the first byte after the line at 0x42000, so the third
    // round loses nothing and the count ends at 2.
    uint64_t reserved, stored;
  } rounds[] = {{0x41000, 0x41040}, {0x41000, 0x41040}, {0x42000, 0x42080}};
  for (const auto& r : rounds) {
    Reservation_Set(own, r.reserved);
    // No writer is named, so this client is not exempt as the one doing the store.
    Reservation_Kill_Others(mcm, nullptr, r.stored);
  }
  // The third round's reservation is still held here. Giving it up this way must not count as a
  // loss, or the first display would show 3.
  Reservation_Clear(own);
  // The same word is sent twice: the first answer is 2 and clears the count, the second is 0. SPU
  // 1 has a count of its own, which was never raised, and its case shows that an argument which is
  // not a number is accepted too.
  const struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"m spu 0 display revocations 1", "2"},
      {"m spu 0 display revocations 1", "0"},
      {"m spu 1 display revocations x", "0"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(sim.result_of(c.script, &status), c.result) << c.script;
    EXPECT_EQ(status, TCL_OK) << c.script;
  }
  Machine_Quit(machine);
  sim.eval("c quit");
}

namespace {

// A big-endian ELF32 executable for machine 23 with one loadable segment of
// `words` at `address`, which is also its entry.
std::vector<uint8_t> SpuImage(uint32_t address, const std::vector<uint32_t>& words) {
  // File offset of the segment's data. The two headers take 52 + 32 = 84 bytes, so they end well
  // before it.
  constexpr uint32_t kData = 0x100;
  // Zero-filled, so the header fields not written below read as 0, among them the section table's
  // offset and count. Two words give a file of 256 + 8 = 264 bytes.
  std::vector<uint8_t> image(kData + 4 * words.size(), 0);
  uint8_t* at = image.data();
  // After the magic number come the class (32-bit), the byte order (big-endian) and the format
  // version. The halfwords and words that follow must be stored in that byte order, hence the
  // guest store helpers.
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
  std::copy(std::begin(ident), std::end(ident), at);
  guest::st16(at + 16, 2);   // executable
  guest::st16(at + 18, 23);  // the SPU
  guest::st32(at + 20, 1);
  guest::st32(at + 24, address);
  guest::st32(at + 28, 52);  // program headers
  // Sizes a loader uses to walk the tables: this header, one program header entry, the number of
  // entries, and a section header entry.
  guest::st16(at + 40, 52);
  guest::st16(at + 42, 32);
  guest::st16(at + 44, 1);
  guest::st16(at + 46, 40);
  uint8_t* ph = at + 52;
  guest::st32(ph + 0, 1);  // loadable
  guest::st32(ph + 4, kData);
  guest::st32(ph + 8, address);
  guest::st32(ph + 12, address);
  // Size in the file and size in memory are equal, so the loader has no tail to fill with zeros.
  guest::st32(ph + 16, static_cast<uint32_t>(4 * words.size()));
  guest::st32(ph + 20, static_cast<uint32_t>(4 * words.size()));
  guest::st32(ph + 24, 7);
  guest::st32(ph + 28, 4);
  for (size_t i = 0; i < words.size(); ++i) guest::st32(at + kData + 4 * i, words[i]);
  return image;
}

// The file is closed even when the write came up short, because fclose stands first in the
// condition. A failure to flush at closing also makes the result false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// A halted SPU loaded from an SPU image runs again with its halt status
// cleared and the trace off; a file that is no image changes nothing.
TEST(SpuLoadWords, AnSpuImageStartsTheSpuAndAnythingElseIsRefused) {
  outside_tools::ScratchDir dir("spu-load");
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.file("prog.elf"), text = dir.file("notes.txt");
  const std::vector<uint32_t> words = {0x40800383, 0x00002000};
  ASSERT_TRUE(WriteFile(image, SpuImage(0x200, words)));
  ASSERT_TRUE(WriteFile(text, {'h', 'e', 'l', 'l', 'o', '\n'}));
  // An independent check of the hand-built header, made just where readelf is installed. The
  // expected strings include that tool's column spacing.
  if (!outside_tools::FindTool("readelf").empty()) {
    ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("readelf"), "-h", image}, dir.file("h.out"),
                                 dir.file("h.err")),
              0);
    const std::string header = outside_tools::ReadFile(dir.file("h.out"));
    EXPECT_NE(header.find("Machine:                           SPU"), std::string::npos) << header;
    EXPECT_NE(header.find("Entry point address:               0x200"), std::string::npos) << header;
  }

  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin c; define machine c m"), TCL_OK) << sim.result();
  GenericMachine* machine = Machine_FindByName("m");
  ASSERT_NE(machine, nullptr);
  APU_t* apu = machine->mcms[0]->chip->spes[0].spu;
  SPUComplexData* mfc = machine->mcms[0]->chip->spes[0].mfc;
  // The refused loads come first and the good one last. `load` and `oldload` differ in the wording
  // of their errors, and a missing file gets the same answer as a file of the wrong kind.
  struct Case {
    const char* word;
    std::string path;
    std::string answer;
    int status;
  } cases[] = {
      {"load", text, "SPU Marrick Load Error: Could not load file (" + text + ") as an ELF or COFF file", TCL_ERROR},
      {"oldload", text, "SPU Load Error: Could not load file (" + text + ") as an ELF or COFF file", TCL_ERROR},
      {"load", dir.file("missing.elf"),
       "SPU Marrick Load Error: Could not load file (" + dir.file("missing.elf") + ") as an ELF or COFF file",
       TCL_ERROR},
      {"load", image, "Marrick Load: " + image, TCL_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + std::string(" ") + c.path);
    // Each case starts from the same halted SPU with the trace on, so whatever is found changed
    // afterwards was done by this load.
    apu->status = SPU_HALTED;
    apu->halt_status = SPU_HALT_HALT;
    apu->verbose = 1;
    apu->pc = 0x40;
    // The counter is compared with its value just before the load, so only the difference matters:
    // 0 for a refusal and exactly 1 for a start.
    const uint32_t changes = mfc->halt_changes;
    int status = -1;
    // The braces keep the path one Tcl word whatever characters the scratch directory's name
    // contains.
    EXPECT_EQ(sim.result_of("m spu 0 " + std::string(c.word) + " {" + c.path + "}", &status), c.answer);
    EXPECT_EQ(status, c.status);
    if (c.status != TCL_OK) {
      EXPECT_EQ(apu->status, SPU_HALTED);
      EXPECT_EQ(apu->halt_status, uint32_t{SPU_HALT_HALT});
      EXPECT_EQ(apu->verbose, 1u);
      EXPECT_EQ(mfc->halt_changes, changes);
      continue;
    }
    EXPECT_EQ(apu->status, SPU_RUN);
    EXPECT_EQ(apu->halt_status, uint32_t{SPU_HALT_STARTED});
    EXPECT_EQ(apu->verbose, 0u);
    EXPECT_EQ(mfc->halt_changes, changes + 1);
    // The program counter must move from 0x40 to the image's entry, which is also where the
    // segment was placed in local store.
    EXPECT_EQ(apu->pc, 0x200u);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(guest::ld32(&apu->ls[0x200 + 4 * i]), words[i]) << i;
  }
  // The successful load left the SPU in the run state, so it is switched off before the machine is
  // ended. The answer is not of interest here.
  sim.result_of("m spu 0 run off");
  Machine_Quit(machine);
  sim.eval("c quit");
}
