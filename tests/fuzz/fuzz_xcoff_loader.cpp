// Fuzz target: the XCOFF loader. Each input is written to a file and loaded
// by xcoff_load into a one-processor machine of 1 MB, twice: packed from the
// default address and raw at 64 KB (for a 64-bit file, the second keeps the
// sections at their s_vaddr). The simulator is up through the tests'
// start-up fixture; nothing is run.
//
// Besides the sanitizers it checks what a successful load promises: the
// sections it placed lie in the machine's memory.
#include <cstdint>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/xcoff_loader.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

GenericMachine* g_machine = nullptr;
ThreadState* g_thread = nullptr;

void Check(bool ok, const char* what) { pell_fuzz::Check("fuzz_xcoff_loader", ok, what); }

void LoadOnce(const std::string& file, int raw, int relocate, uint64_t address) {
  const uint64_t addresses[XCOFF_KINDS] = {address, ~0ull, ~0ull};
  const char* argv[] = {"a", "b"};
  if (xcoff_load(g_thread, raw, file.c_str(), nullptr, addresses, relocate, 0, 2, argv) == 1) {
    const XcoffImage* image = Xcoff_ThreadImage(g_thread);
    Check(image != nullptr, "a load without its record");
    for (const XcoffSection& s : image->sections)
      Check(s.size == 0 || (s.address < g_machine->memory_size && s.size <= g_machine->memory_size - s.address),
            "a section beyond the memory");
  }
  Sim_StopWord = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const pell_fuzz::LoaderMachine m = pell_fuzz::StartLoaderMachine("fuzz_xcoff_loader");
  g_machine = m.machine;
  g_thread = m.thread;
  DebugFlag_Set(DEBUG_XCOFF_LOADER, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = pell_fuzz::ScratchDir::Get().Write("image", data, size);
  if (file.empty()) return 0;
  LoadOnce(file, 0, 1, ~0ull);
  LoadOnce(file, 1, 0, 0x10000);
  return 0;
}
