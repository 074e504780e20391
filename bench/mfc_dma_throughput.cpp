// Proxy DMA throughput of SPE 0's MFC: GETs and PUTs of 128 bytes to
// 16 KB and GETLs of several element sizes, each command submitted through
// the problem-state registers as a guest would, with the queue kept full.
// For each row: guest bytes per simulated cycle and host MB per second, in
// the SIMPLE mode (functional copies) and the FULL mode (chunks over the bus
// interface unit).
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/run/run_control.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kLs = 0x20000000000ull;  // SPE 0's local store
constexpr uint64_t kProblem = kLs + 0x40000;
constexpr uint64_t kPriv1 = 0x20000400000ull;
constexpr uint64_t kQStatus = kProblem + 0x3104;
constexpr uint64_t kBuffer = 0x100000;     // the far end of the commands: 2 MB from 1 MB on
constexpr uint64_t kRing = 0x200000;
constexpr uint64_t kBytesPerRow = 8 << 20;  // guest bytes moved per row
// A row whose queue stops moving for this many cycles is reported stalled.
constexpr uint64_t kStallCycles = 1000000;
constexpr uint32_t kProxyEntries = 8;
constexpr uint32_t kListAt = 0x38000;       // the list elements in local store

class Spe0 {
 public:
  explicit Spe0(MCM* mcm) : mcm_(mcm), client_(MemoryClientCreate(nullptr, mcm, "bench", 0)) {}
  ~Spe0() { MemoryClientDelete(mcm_, client_); }
  Spe0(const Spe0&) = delete;
  Spe0& operator=(const Spe0&) = delete;
  uint64_t read(uint64_t address, int length) {
    uint64_t v = 0;
    Read_Memory_Reg(client_, address, length, &v, MEMMAP_KIND_PROCESSOR, 0);
    return v;
  }
  void write(uint64_t address, int length, uint64_t value) {
    Write_Mapped_Memory_Reg(client_, address, length, value, MEMMAP_KIND_PROCESSOR, 0);
  }
  // The five argument writes and the status read: 0 when queued.
  uint64_t submit(uint32_t lsa, uint64_t ea, uint32_t size, uint32_t tag, uint32_t opcode) {
    write(kProblem + 0x3004, 4, lsa);
    write(kProblem + 0x3008, 8, ea);
    write(kProblem + 0x3010, 4, (static_cast<uint64_t>(size) << 16) | tag);
    write(kProblem + 0x3014, 4, opcode);
    return read(kProblem + 0x3014, 4);
  }
  uint32_t free_slots() { return static_cast<uint32_t>(read(kQStatus, 4) & 0xFFFF); }
  // The queues stopped by an error or a fault (MFC_CNTL).
  bool suspended() { return (read(kLs + 0x60000 + 0x3000, 8) & 0x300) != 0; }
  bool empty() { return (read(kQStatus, 4) & 0x80000000u) != 0; }

 private:
  MCM* mcm_;
  MemoryClient* client_;
};

struct Row {
  const char* name;
  uint32_t opcode;
  uint32_t size;      // bytes of one command (of one element for a list)
  uint32_t elements;  // list elements per command, 0 for a plain command
};

const Row kRows[] = {
    {"GET", 0x40, 128, 0},      {"GET", 0x40, 512, 0},      {"GET", 0x40, 2048, 0},   {"GET", 0x40, 4096, 0},
    {"GET", 0x40, 16384, 0},    {"PUT", 0x20, 128, 0},      {"PUT", 0x20, 512, 0},    {"PUT", 0x20, 2048, 0},
    {"PUT", 0x20, 4096, 0},     {"PUT", 0x20, 16384, 0},    {"GETL", 0x44, 128, 128}, {"GETL", 0x44, 1024, 16},
    {"GETL", 0x44, 16384, 1},   {"PUTL", 0x24, 128, 128},
};

struct Figures {
  double bytes_per_cycle;
  double host_mb_per_s;
};

Figures Measure(int32_t mode, const Row& row) {
  pell_test::MachineRig rig("m", {});
  GenericMachine* m = rig.machine();
  // The mode's and each run's lines would drown the figures.
  pell_test::MessageCapture quiet;
  Machine_RequestModeSwitch(m, mode);
  Spe0 spe(m->mcms[0]);
  spe.write(kPriv1, 8, 0x21);
  const uint32_t per_command = row.elements ? row.size * row.elements : row.size;
  // Element k of a list moves row.size bytes at kBuffer + k * row.size.
  for (uint32_t k = 0; k < row.elements; ++k)
    spe.write(kLs + kListAt + 8u * k, 8, (static_cast<uint64_t>(row.size) << 32) | (kBuffer + k * row.size));
  const uint64_t commands = kBytesPerRow / per_command;
  const uint64_t cycles_before = Machine_Current_Cycles(m);
  const auto start = Clock::now();
  uint64_t issued = 0;
  uint64_t step = 64;
  uint64_t last_issue = cycles_before;
  while (issued < commands) {
    if (Machine_Current_Cycles(m) - last_issue > kStallCycles) {
      std::fprintf(stderr, "%s of %u bytes: the queue stalled after %llu commands\n", row.name, row.size,
                   static_cast<unsigned long long>(issued));
      return {0, 0};
    }
    if (spe.suspended()) {
      std::fprintf(stderr, "%s of %u bytes: the queue stopped: %s\n", row.name, row.size, quiet.text().c_str());
      return {0, 0};
    }
    // Runs between refills are as long as the queue lasts: shorter when it
    // ran dry, longer when nothing could be added.
    const uint32_t free = spe.free_slots();
    if (free == kProxyEntries && step > 4) step /= 2;
    if (free == 0 && step < 4096) step *= 2;
    if (free > 0) last_issue = Machine_Current_Cycles(m);
    for (uint32_t slots = free; slots > 0 && issued < commands; --slots, ++issued) {
      const uint32_t lsa = static_cast<uint32_t>((issued * per_command) % 0x20000);
      if (row.elements)
        spe.submit(lsa, kListAt, row.elements * 8, 1, row.opcode);
      else
        spe.submit(lsa, kBuffer + (issued * per_command) % kRing, row.size, 1, row.opcode);
    }
    Run_For_Cycles(m, step);
  }
  while (!spe.empty() && !spe.suspended()) {
    if (Machine_Current_Cycles(m) - last_issue > kStallCycles) {
      std::fprintf(stderr, "%s of %u bytes: the queue stalled at its end\n", row.name, row.size);
      return {0, 0};
    }
    Run_For_Cycles(m, 64);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const uint64_t cycles = Machine_Current_Cycles(m) - cycles_before;
  const double bytes = static_cast<double>(commands * per_command);
  return {cycles ? bytes / static_cast<double>(cycles) : 0, seconds > 0 ? bytes / seconds / 1e6 : 0};
}

}  // namespace

int main() {
  const int32_t modes[] = {SIM_MODE_SIMPLE, SIM_MODE_FULL};
  std::printf("Proxy DMA through SPE 0, %llu MB per row, the proxy queue kept full\n",
              static_cast<unsigned long long>(kBytesPerRow >> 20));
  std::printf("%-6s %-16s %16s %12s %16s %12s\n", "", "", "SIMPLE", "", "FULL", "");
  std::printf("%-6s %-16s %16s %12s %16s %12s\n", "cmd", "size", "bytes/cycle", "host MB/s", "bytes/cycle",
              "host MB/s");
  for (const Row& row : kRows) {
    char size[32];
    if (row.elements)
      std::snprintf(size, sizeof size, "%u x %u B", row.elements, row.size);
    else
      std::snprintf(size, sizeof size, "%u B", row.size);
    Figures f[2];
    for (int i = 0; i < 2; ++i) f[i] = Measure(modes[i], row);
    std::printf("%-6s %-16s %16.2f %12.1f %16.2f %12.1f\n", row.name, size, f[0].bytes_per_cycle, f[0].host_mb_per_s,
                f[1].bytes_per_cycle, f[1].host_mb_per_s);
    std::fflush(stdout);
  }
  return 0;
}
