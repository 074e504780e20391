// Cost of one delivered floating-point operation, both ways: through the
// FP160 library (conversion in, the operation, and the delivery with its
// FPSCR updates through the instruction record) and through the short road
// of fp_fast.h (the host's arithmetic and the same FPSCR updates on a value),
// which the instructions take for operands like these.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/fplib/fp160.h"
#include "common/fplib/fp_fast.h"
#include "common/fplib/fp_instr.h"
#include "common/fplib/fpscr.h"

namespace {

// AddSingle is the same sum as Add, delivered in single precision instead of double.
enum class Kind { Add, Mul, Div, Sqrt, Fma, AddSingle };

// A is both the first operand and the accumulator: each operation leaves its result there, and the
// delivery at the end turns it into the 64-bit value returned. All three operands are converted
// whatever the kind, so a square root's time includes two conversions it does not use.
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
    // Computes a * c + b, the operand order RunFast passes to FPFast_MultiplyAdd.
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

// Returns 0 and leaves *fpscr alone when the short road declines the operands; the caller counts
// nonzero results to learn how often it was taken.
uint64_t RunFast(Kind kind, uint32_t* fpscr, uint64_t a, uint64_t b, uint64_t c) {
  FPFastResult r{};
  const bool single = kind == Kind::AddSingle;
  bool taken = false;
  switch (kind) {
    case Kind::Add:
    case Kind::AddSingle: taken = FPFast_Add(a, b, 0, single, &r); break;
    case Kind::Mul: taken = FPFast_Multiply(a, b, 0, false, &r); break;
    case Kind::Div: taken = FPFast_Divide(a, b, 0, false, &r); break;
    case Kind::Sqrt: taken = FPFast_Sqrt(a, 0, false, &r); break;
    case Kind::Fma: taken = FPFast_MultiplyAdd(a, c, b, 0, false, &r); break;
  }
  if (!taken) return 0;
  static const FPFastFPSCR env{0x9B97F000, 0xFFFFFFFF, false};
  uint32_t modified = 0;
  // The FPSCR update gets a single result in its word form, while the function still returns
  // r.value.
  const uint64_t container = single ? FPFast_Single_Word(r.value) : r.value;
  *fpscr = FPFast_Delivered_FPSCR(*fpscr, env, r.flags, container, single ? 0 : 2, &modified);
  return r.value;
}

}  // namespace

// An optional argument sets the operations per row (for a run under a
// profiler that counts instructions).
int main(int argc, char** argv) {
  uint32_t options[FPOPT_COUNT] = {};
  FPThread thread{};
  thread.fpscr_writable_mask = 0xFFFFFFFF;
  thread.options = options;
  FPInstr record{};
  record.thread = &thread;
  record.fpscr_bits = 0x9B97F000;

  std::mt19937_64 rng(7);
  std::vector<uint64_t> v(4096);
  // Keeps the random sign and 52 fraction bits and sets the biased exponent to 900..1139, that is
  // 2^-123 to 2^116. No operand is therefore a zero, denormal, infinity or NaN.
  for (uint64_t& x : v) x = (rng() & 0x800FFFFFFFFFFFFFULL) | ((900 + rng() % 240) << 52);

  struct Row {
    const char* name;
    Kind kind;
  };
  const Row rows[] = {{"fadd", Kind::Add},   {"fmul", Kind::Mul}, {"fdiv", Kind::Div},
                      {"fsqrt", Kind::Sqrt}, {"fmadd", Kind::Fma}, {"fadds", Kind::AddSingle}};
  // Text that is not a number gives 0 from atoi and is raised to 1, so the divisions by kOps stay
  // defined.
  const int kOps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000000;
  // Folding every result into a printed value keeps the compiler from dropping the timed work.
  uint64_t sink = 0;
  std::printf("%-6s %12s %12s %10s\n", "op", "library ns", "short ns", "short/op");
  for (const Row& r : rows) {
    double ns[2];
    int taken = 0;
    for (int way = 0; way < 2; way++) {
      uint32_t fpscr = 0;
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kOps; i++) {
        // The mask wraps at the 4096 elements of v: for i = 4095, b is v[0] and c is v[1].
        size_t k = static_cast<size_t>(i) & 4095;
        // Square roots get the sign bit cleared, so they never see a negative operand.
        const uint64_t a = v[k] & (r.kind == Kind::Sqrt ? ~0x8000000000000000ULL : ~0ULL);
        const uint64_t b = v[(k + 1) & 4095], c = v[(k + 2) & 4095];
        if (way == 0) {
          sink ^= RunOne(r.kind, &record, a, b, c);
        } else {
          const uint64_t out = RunFast(r.kind, &fpscr, a, b, c);
          taken += out != 0;
          sink ^= out;
        }
      }
      auto t1 = std::chrono::steady_clock::now();
      // An average that includes the loop and operand selection, the same for both ways; declined
      // operations count in the short figure with no library fallback added.
      ns[way] = std::chrono::duration<double, std::nano>(t1 - t0).count() / kOps;
      sink ^= fpscr;
    }
    std::printf("%-6s %12.1f %12.1f %9.0f%%\n", r.name, ns[0], ns[1], 100.0 * taken / kOps);
  }
  std::printf("(checksum %016llx)\n", static_cast<unsigned long long>(sink));
  return 0;
}
