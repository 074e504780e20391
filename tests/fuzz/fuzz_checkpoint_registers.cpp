// Fuzz target: the checkpoint register reader. Each input is a register
// file, read and checked against a one-processor machine of 1 MB as
// `ram registers` reads it.
//
// Besides the sanitizers it checks what the reader promises: a refused
// file always says why; an accepted one is applied, and the file the
// writer then makes of the machine is accepted again, and applying that
// one and writing again gives the same file (each value is masked once,
// so a second round changes nothing).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/processor/core/checkpoint/checkpoint.h"
#include "common/processor/core/checkpoint/checkpoint_registers.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr const char* kTarget = "fuzz_checkpoint_registers";

pell_fuzz::LoaderMachine g_m;
std::string g_in, g_out;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the directory's file; applies it when it is accepted. Whether it
// was, with the refusal's text checked.
bool ReadAndApply(const std::string& path) {
  Checkpoint_Directory directory{const_cast<char*>(path.c_str())};
  std::string why;
  Checkpoint_Registers* registers = Checkpoint_Read_Registers(&directory, g_m.machine, &why);
  pell_fuzz::Check(kTarget, (registers == nullptr) == !why.empty(), "a refusal without its reason, or the reverse");
  if (!registers) return false;
  Checkpoint_Apply_Registers(registers);
  Checkpoint_Registers_Free(registers);
  return true;
}

std::string Written() {
  Checkpoint_Directory directory{const_cast<char*>(g_out.c_str())};
  pell_fuzz::Check(kTarget, Checkpoint_Write_Registers(&directory, g_m.machine) == 1, "the writer failed");
  return Slurp(g_out + "/" + CHECKPOINT_REGISTERS_FILE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_m = pell_fuzz::StartLoaderMachine(kTarget);
  const pell_fuzz::ScratchDir& dir = pell_fuzz::ScratchDir::Get();
  g_in = dir.path() + "/in";
  g_out = dir.path() + "/out";
  pell_fuzz::Check(kTarget, !dir.path().empty() && mkdir(g_in.c_str(), 0700) == 0 && mkdir(g_out.c_str(), 0700) == 0,
                   "no scratch directories");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = g_in + "/" + CHECKPOINT_REGISTERS_FILE;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (!ReadAndApply(g_in)) return 0;
  const std::string first = Written();
  pell_fuzz::Check(kTarget, ReadAndApply(g_out), "the writer's file of an accepted one is refused");
  pell_fuzz::Check(kTarget, Written() == first, "a second restore of the same values changed a register");
  return 0;
}
