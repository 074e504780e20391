// A freestanding PowerPC guest (tests/guest/southbridge/threnn_uart.c,
// built now with the cross compiler) on a machine with the Threnn bridge:
// its line comes out on the bridge UART's console, its status read sees an
// empty transmitter, and its copies of the boot flash in every access size
// equal the ROM file, judged with cmp.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/uart.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"

using pell_test::MachineRig;

namespace {

// Passed to the guest as ROM_BYTES and used here for the flash file and each copy, so both sides
// agree on the length. It must stay a multiple of 8, the widest access tested.
constexpr int kRomBytes = 2048;
// The guest's status word lies here and its four copies start 0x1000 above, inside the 64M of
// memory given to the machine.
constexpr uint64_t kResults = 0x00200000;

TEST(ThrennGuest, PrintsThroughTheBridgeUartAndReadsTheBootFlash) {
  outside_tools::ScratchDir scratch("threnn-guest");
  std::string why;
  const std::string image = outside_tools::BuildFreestandingGuest(
      scratch, std::string(PELL_SOURCE_DIR) + "/tests/guest/southbridge/threnn_uart.c",
      {"-DROM_BYTES=" + std::to_string(kRomBytes)}, &why);
  if (image.empty()) GTEST_SKIP() << why;
  const std::string rom = scratch.file("flash.img");
  {
    std::vector<char> bytes(kRomBytes);
    // A fixed seed gives the same image on each run. The top byte of x is taken because the low
    // byte of such a generator repeats every 256 steps, which could hide a copy made from the
    // wrong offset.
    uint32_t x = 0x9E3779B9;
    for (char& b : bytes) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<char>(x >> 24);
    }
    // The temporary stream closes at the end of this statement, so the whole image is on disk
    // before the machine is given its name.
    std::ofstream(rom, std::ios::binary).write(bytes.data(), kRomBytes);
  }
  MachineRig rig("m", {{"quorrel/bridge_type", "2"}, {"ROM/file_name", rom}, {"memory_size", "64M"}});
  ASSERT_NE(rig.machine(), nullptr);
  MCM* mcm = rig.machine()->mcms[0];
  ASSERT_NE(mcm->uart, nullptr);
  const std::string console = scratch.file("console");
  ASSERT_NE(Console_CreateFile(mcm->uart->console, "out", console.c_str(), FDR_SCOPE_OUTPUT), nullptr);

  ThreadState* thread = &rig.cpu()->threads[0];
  ASSERT_EQ(Load_Elf(thread, image.c_str(), 0, 1, 0), 1);
  pell_test::MessageCapture capture;
  Machine_Start_And_Run(rig.machine());
  EXPECT_NE(Sim_StopWord, 0u);
  EXPECT_TRUE(capture.fatals().empty()) << capture.text();

  MemoryClient* client = MemoryClientCreate(nullptr, mcm, "test", 0);
  uint64_t status = 0;
  ASSERT_EQ(Read_Memory_Reg(client, kResults, 4, &status, MEMMAP_KIND_PROCESSOR, 0), 1);
  EXPECT_EQ(status, 0x100u);  // transmitter holding register empty, no data
  // k is the base-2 logarithm of the access size: k = 3 is the 8-byte copy, at 0x201000 + 3 * 2048
  // = 0x202800.
  for (int k = 0; k < 4; ++k) {
    std::vector<char> copy(kRomBytes);
    PA_copy_buffer_directly_from(client, kResults + 0x1000 + static_cast<uint64_t>(k) * kRomBytes, copy.data(),
                                 kRomBytes, 0);
    const std::string path = scratch.file("copy" + std::to_string(k));
    std::ofstream(path, std::ios::binary).write(copy.data(), kRomBytes);
    const std::string tag = std::to_string(k);
    EXPECT_EQ(outside_tools::Run({outside_tools::FindTool("cmp"), rom, path}, scratch.file("cmp.out" + tag),
                                 scratch.file("cmp.err" + tag)),
              0)
        << "size " << (1 << k) << ": " << outside_tools::ReadFile(scratch.file("cmp.out" + tag));
  }
  MemoryClientDelete(mcm, client);

  // The console is quit before its file is read below. The UART lives until the rig is destroyed,
  // so it is left disabled and with no pointer to that console.
  Console_Quit(mcm->uart->console);
  mcm->uart->console = nullptr;
  mcm->uart->enabled = 0;
  EXPECT_NE(outside_tools::ReadFile(console).find("hello through the south bridge"), std::string::npos)
      << outside_tools::ReadFile(console);
}

}  // namespace
