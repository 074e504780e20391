// Fuzz target: the ELF program loader. Each input is written to a file and
// loaded by Load_Elf into a one-processor machine of 1 MB, twice: as it is
// (sections, or the segments of a 32-bit file without sections, to their
// own addresses) and relocated to 256 KB (vmlinux form). The simulator is up
// through the tests' start-up fixture; nothing is run.
//
// Besides the sanitizers it checks what a successful load promises: the
// thread's PC lies at most at the memory size, on a word boundary.
#include <cstdint>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr uint64_t kRelocateTo = 256ull << 10;

GenericMachine* g_machine = nullptr;
ThreadState* g_thread = nullptr;

void Check(bool ok, const char* what) { pell_fuzz::Check("fuzz_elf_loader", ok, what); }

void LoadOnce(const std::string& file, int relocate, uint64_t address) {
  if (Load_Elf(g_thread, file.c_str(), relocate, 0, address) == 1) {
    Check(g_thread->PC.value <= g_machine->memory_size, "a PC beyond the memory");
    Check((g_thread->PC.value & 3) == 0, "a PC off a word boundary");
  }
  Sim_StopWord = 0;  // a refused file asks for a stop
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const pell_fuzz::LoaderMachine m = pell_fuzz::StartLoaderMachine("fuzz_elf_loader");
  g_machine = m.machine;
  g_thread = m.thread;
  DebugFlag_Set(DEBUG_ELF_LOADER, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = pell_fuzz::ScratchDir::Get().Write("image", data, size);
  if (file.empty()) return 0;
  LoadOnce(file, 0, 0);
  LoadOnce(file, 1, kRelocateTo);
  return 0;
}
