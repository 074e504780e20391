// Cost of one delivered floating-point operation of the FP160 library:
// conversion in, the operation, and the delivery with its FPSCR updates.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/fplib/fp160.h"
#include "common/fplib/fp_instr.h"
#include "common/fplib/fpscr.h"

namespace {

enum class Kind { Add, Mul, Div, Sqrt, Fma, AddSingle };

uint64_t RunOne(Kind kind, FPInstr* record, uint64_t a, uint64_t b, uint64_t c) {
  FP160 A, B, C;
  FP160_From_DP(&A, &a, "a");
  FP160_From_DP(&B, &b, "b");
  FP160_From_DP(&C, &c, "c");
  switch (kind) {
    case Kind::Add:
    case Kind::AddSingle: FP160_Add(&A, &B, 0); break;
    case Kind::Mul: FP160_Multiply(&A, &B); break;
    case Kind::Div: FP160_Quotient(&A, &B); break;
    case Kind::Sqrt: FP160_Sqrt(&A); break;
    case Kind::Fma:
      FP160_Multiply(&A, &C);
      FP160_Add(&A, &B, 0);
      break;
  }
  uint64_t out = 0;
  bool single = kind == Kind::AddSingle;
  FP_Convert_ExceptionHandler(record, &A, &out, 0, single ? 0 : 2, 0, single ? 1 : 0);
  return out;
}

}  // namespace

int main() {
  uint32_t options[FPOPT_COUNT] = {};
  FPThread thread{};
  thread.fpscr_writable_mask = 0xFFFFFFFF;
  thread.options = options;
  FPInstr record{};
  record.thread = &thread;
  record.fpscr_bits = 0x9B97F000;

  std::mt19937_64 rng(7);
  std::vector<uint64_t> v(4096);
  for (uint64_t& x : v) x = (rng() & 0x800FFFFFFFFFFFFFULL) | ((900 + rng() % 240) << 52);

  struct Row {
    const char* name;
    Kind kind;
  };
  const Row rows[] = {{"fadd", Kind::Add},   {"fmul", Kind::Mul}, {"fdiv", Kind::Div},
                      {"fsqrt", Kind::Sqrt}, {"fmadd", Kind::Fma}, {"fadds", Kind::AddSingle}};
  const int kOps = 2000000;
  uint64_t sink = 0;
  for (const Row& r : rows) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kOps; i++) {
      size_t k = static_cast<size_t>(i) & 4095;
      sink ^= RunOne(r.kind, &record, v[k] & (r.kind == Kind::Sqrt ? ~0x8000000000000000ULL : ~0ULL),
                     v[(k + 1) & 4095], v[(k + 2) & 4095]);
    }
    auto t1 = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kOps;
    std::printf("%-6s %7.1f ns/op %8.2f Mops/s\n", r.name, ns, 1000.0 / ns);
  }
  std::printf("(checksum %016llx)\n", static_cast<unsigned long long>(sink));
  return 0;
}
