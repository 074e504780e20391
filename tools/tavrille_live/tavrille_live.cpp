// tavrille_live SIMULATOR-PID SCRIPT.TCL: live strip charts of a running
// simulation. The program forks: the parent (the collector, here) follows
// the simulator's event stream and counts events into samples of a fixed
// number of cycles in a display block of shared memory; the child runs Tk
// with BLT and the user's script, which reads the block through five Tcl
// commands (tk_child.cpp). At most 2,048 samples are kept: when the run
// outgrows them, neighbouring samples merge and the sample size doubles. At
// the stream's Footer (or a finishing signal) the collector writes
// "tavrilledata.out" and "tavrilledata_spu.out" and removes the block.
//
// Exit status 0 after a whole stream or a finishing signal, 255 on bad
// arguments or a failed set-up, 1 when the stream cannot be attached. The
// display block is removed on every exit path. The signal handlers only
// note the signal; the record loop and its wait for the next record act on
// it outside the handler.
#include <errno.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/utils/hash2.h"
#include "display.h"
#include "emit_reader.h"
#include "tk_child.h"

namespace tavrille {

// Position in this table is the column number: the main table is indexed by the MainColumn values,
// while Write_Files prints these names in table order. A new column therefore needs the same place
// in the enum and here, plus a larger kColumns. The last field picks the rule Merge uses when two
// samples become one; 0 adds them, which suits event counts.
const Column kMainColumns[kColumns] = {
    {0, "L1I_CACHE_MISS", 0},        {1, "L1I_CACHE_MISS_SUPER", 0},  {2, "L1I_CACHE_MISS_USER", 0},
    {3, "L1D_CACHE_MISS", 0},        {4, "L1D_CACHE_MISS_SUPER", 0},  {5, "L1D_CACHE_MISS_USER", 0},
    {6, "L2_CACHE_MISS", 0},         {7, "L2_CACHE_MISS_SUPER", 0},   {8, "L2_CACHE_MISS_USER", 0},
    {9, "L3_CACHE_MISS", 0},         {10, "NMP_L3PREFETCH", 0},       {11, "MU_READ", 0},
    {12, "MU_WRITE", 0},             {13, "MEM_WRITE", 0},            {14, "MEM_READ", 0},
    {15, "DISK_READ", 0},            {16, "DISK_WRITE", 0},           {17, "DISK_SYSTEM", 0},
    {18, "KERNEL_INSTS", 0},         {19, "USER_INSTS", 0},           {20, "IDLE_INSTS", 0},
    {21, "BIT_32_INSTS", 0},         {22, "BIT_64_INSTS", 0},         {23, "UNIQUE_INSTS", 0},
    {24, "IPAGE_MISS", 0},           {25, "DPAGE_MISS", 0},           {26, "MEM_DFAULT", 0},
    {27, "ITLB_MISS", 0},            {28, "DTLB_MISS", 0},            {29, "UTLB_MISS_DATA", 0},
    {30, "UTLB_MISS_INST", 0},       {31, "UTLB_MISS_ALL", 0},        {32, "SLB_MISS_DATA", 0},
    {33, "SLB_MISS_INST", 0},        {34, "SLB_MISS_ALL", 0},         {35, "BUS_WAIT", 0},
    {36, "INST_TYPE_ARITH", 0},      {37, "INST_TYPE_BRANCH", 0},     {38, "INST_TYPE_CACHE", 0},
    {39, "INST_TYPE_COMPARE", 0},    {40, "INST_TYPE_CR", 0},         {41, "INST_TYPE_FLOAT_NOTVMX", 0},
    {42, "INST_TYPE_LOAD", 0},       {43, "INST_TYPE_LOGICAL", 0},    {44, "INST_TYPE_STORE", 0},
    {45, "INST_TYPE_TRANS", 0},      {46, "INST_TYPE_VMX", 0},        {47, "INST_TYPE_VMX_FLOAT", 0},
    {48, "INST_TYPE_OTHER", 0},      {49, "CYCLES", 0},
};

// Same layout rule as kMainColumns, for the per-SPU tables. Every SPU shares these six columns,
// and the output file prefixes each name with the SPU number.
const Column kSpuColumnTable[kSpuColumns] = {
    {0, "SPU_INST", 0},     {1, "SPU_LS_LOAD", 0},      {2, "SPU_LS_STORE", 0},
    {3, "SPU_LS_FETCH", 0}, {4, "SPU_DMA_BYTES_IN", 0}, {5, "SPU_DMA_BYTES_OUT", 0},
};

}  // namespace tavrille

namespace {

using namespace tavrille;

// Above this cycle count each instruction record prints two extra lines; counting goes on
// unchanged.
constexpr uint64_t kWowCycles = 1000000000000ull;
// The machine state register's problem-state bit: set means user code, so supervisor mode is this
// bit being clear.
constexpr uint64_t kMsrProblemState = 0x4000;
constexpr uint64_t kMsrRelocation = 0x20;

// The last known state of one simulated CPU, updated by the MSR and LPIDR records and read when
// later records of that CPU are counted. The array comes from calloc, so until its first MSR
// record a CPU counts as user mode and 32-bit.
struct CpuMode {
  int32_t supervisor, bit64, relocation, hypervisor;
  uint64_t lpidr;
};

// The unique-instruction set's entries, taken from chunks.
struct UniqueEntry {
  // Entries are handed to the hash table by address, so they must not move. They live in fixed
  // chunks, and growth of g_unique_chunks moves only the chunk pointers.
  HASH2_Entry entry;
};

// Null while the block is not attached; Remove_Display relies on this, and Finish needs it
// non-null because it writes the files from it.
Display* g_display = nullptr;
int g_shmid = -1;
CpuMode* g_cpu_mode = nullptr;
int g_cpu_count = 0;
eControl g_control;
// -1 means no place in the stream is held. Whoever leaves the stream, or learns that a failed wait
// has left it, must reset this so that Finish does not call EMIT_Quit again.
int g_index = -1;
HASH2_Table* g_unique = nullptr;
std::vector<UniqueEntry*> g_unique_chunks;
// Entries taken from the last chunk only; the earlier chunks are full.
size_t g_unique_used = 0;
constexpr size_t kUniqueChunk = 65536;
uint64_t g_idle_low = 0, g_idle_high = 0;  // the idle address range: never set

// The handler and the main flow share only these two variables, of the type the C standard lets a
// handler write. Hangups are counted because each gets its own line; for the other signals the
// latest one is enough, as any of them ends the run.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_hangups = 0;
void Note_Signal(int signal) {
  if (signal == SIGHUP)
    g_hangups = g_hangups + 1;
  else
    g_signal = signal;
}

// Can be called at any stage of the set-up and more than once, since each step is skipped when its
// variable is already reset. Under Linux a removed segment lasts until its last detach, so a child
// still attached keeps a valid mapping.
void Remove_Display() {
  if (g_display) shmdt(g_display);
  g_display = nullptr;
  if (g_shmid >= 0) shmctl(g_shmid, IPC_RMID, nullptr);
  g_shmid = -1;
}

// The exit for set-up failures: it removes the block but writes no output files and does not leave
// the stream. A caller that already holds a reader must call EMIT_Quit first.
[[noreturn]] void Fail(int status = 255) {
  Remove_Display();
  std::fflush(nullptr);
  std::exit(status);
}

void Print_Display_Line() {
  std::printf("DISPLAY DATA (display:0x%lX) ********** last_cycle=%lld, cycles_per_sample=%lld\n",
              reinterpret_cast<unsigned long>(g_display), static_cast<long long>(g_display->last_cycle),
              static_cast<long long>(g_display->cycles_per_sample));
}

// Never returns null. As the result may be stdout, callers must compare before closing it, or all
// later output of the program would be lost.
FILE* Open_Output(const char* name) {
  FILE* f = std::fopen(name, "w");
  if (f) return f;
  std::fprintf(stderr, "Failed to open output file '%s'\n", name);
  std::fprintf(stderr, "Using stdout...\n");
  return stdout;
}

void Write_Preamble(FILE* f) {
  const Display* d = g_display;
  char when[64];
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(when, sizeof when, "(%m/%d/%Y @ %X)", &local);
  std::fprintf(f,
               "Tavrille Creation Time: %s\n      Simulator Configuration:\n------------------------------\n"
               "          Num CPUS: %d\n          Mem Size: %lld\n   Clock Frequency: %lld\n"
               "      Disk Latency: %d\n               CPI: %f\n    L1D Block Size: %d\n    L1I Block Size: %d\n",
               when, d->cpus, static_cast<long long>(d->memory_size), static_cast<long long>(d->clock_frequency),
               d->disk_latency, static_cast<double>(d->cpi), d->l1d_block_size, d->l1i_block_size);
  std::fprintf(f, "\nSIMULATION PROFILE (TOTAL CYCLES=%lld SAMPLE SIZE=%lld):\n", static_cast<long long>(d->last_cycle),
               static_cast<long long>(d->cycles_per_sample));
}

// Writes complete samples only. With start_cycle 1000, last_cycle 1300 and a sample size of 128, n
// is 300 / 128 = 2, and the last 44 cycles' partial sample is left out.
void Write_Files() {
  const Display* d = g_display;
  const int n = Complete_Samples(d);
  FILE* f = Open_Output("tavrilledata.out");
  Write_Preamble(f);
  std::fprintf(f, "CYCLE ");
  for (const Column& c : kMainColumns) std::fprintf(f, " %s", c.name);
  std::fprintf(f, "\n");
  for (int r = 0; r < n; ++r) {
    // A row is labelled with the cycle at which its sample ends: with start 1000 and size 128, row
    // 0 is 1128 and row 1 is 1256.
    std::fprintf(f, "%lld ", static_cast<long long>(d->start_cycle + (r + 1) * d->cycles_per_sample));
    for (int c = 0; c < kColumns; ++c) std::fprintf(f, "%f ", d->main[r][c]);
    std::fprintf(f, "\n");
  }
  if (f != stdout) std::fclose(f);

  f = Open_Output("tavrilledata_spu.out");
  Write_Preamble(f);
  std::fprintf(f, "CYCLE ");
  // The nesting, SPU outside and column inside, must match the row loop below, or the headings
  // would stand over the wrong values.
  for (int s = 0; s < kSpus; ++s)
    for (const Column& c : kSpuColumnTable) std::fprintf(f, " SPU%d_%s", s, c.name);
  std::fprintf(f, "\n");
  for (int r = 0; r < n; ++r) {
    std::fprintf(f, "%lld ", static_cast<long long>(d->start_cycle + (r + 1) * d->cycles_per_sample));
    for (int s = 0; s < kSpus; ++s)
      for (int c = 0; c < kSpuColumns; ++c) std::fprintf(f, "%f ", d->spu[s][r][c]);
    std::fprintf(f, "\n");
  }
  if (f != stdout) std::fclose(f);
}

// The exit once the collector is running, for failures (status 1) as well as for success. It needs
// an attached display. If the stream never got as far as its Config record, start and last cycle
// are both 0, so the files hold their headings and no rows.
[[noreturn]] void Finish(int status) {
  std::printf("Done\n");
  // Leaves the stream before the slower file writing; a g_index of -1 means there is nothing to
  // leave.
  if (g_index >= 0) EMIT_Quit(&g_control, g_index, 1);
  g_index = -1;
  // Has to come before the detach, as it reads everything from the block.
  Write_Files();
  shmdt(g_display);
  g_display = nullptr;
  std::free(g_cpu_mode);
  g_cpu_mode = nullptr;
  if (shmctl(g_shmid, IPC_RMID, nullptr) != 0) {
    std::perror("2: emitter_exit: shmctl failed to remove shared memory:");
    struct shmid_ds info;
    // Zeroed first so that the message below prints 0 rather than garbage if IPC_STAT fails too.
    std::memset(&info, 0, sizeof info);
    shmctl(g_shmid, IPC_STAT, &info);
    std::fprintf(stderr, "2: emitter_exit: shmid = %d, nattch =%d\n", g_shmid, static_cast<int>(info.shm_nattch));
  }
  g_shmid = -1;
  std::fflush(nullptr);
  std::exit(status);
}

// Acts on a noted signal: SIGHUP is ignored with its line, the others
// finish.
void Check_Signals() {
  // Kept between calls and compared with the handler's count, so hangups that arrived since the
  // last call each print one line.
  static sig_atomic_t hangups_seen = 0;
  while (hangups_seen != g_hangups) {
    ++hangups_seen;
    std::printf("attempting to ignore this signal\n");
    std::fflush(stdout);
  }
  if (!g_signal) return;
  // Stands for SIGINT, the one caught finishing signal without a case below.
  const char* name = "INT";
  switch (g_signal) {
    case SIGTRAP: name = "TRAP"; break;
    case SIGILL: name = "ILLEGAL"; break;
    case SIGQUIT: name = "QUIT"; break;
    case SIGABRT: name = "ABORT"; break;
    default: break;
  }
  std::printf("Caught %s... calling finish_signal()\n", name);
  // Does not return, so g_signal never has to be cleared.
  Finish(0);
}

// Moves to the next record, waiting until there is one. It takes the place of a bare
// EMIT_AdvanceCurrent so that signals are acted on while the stream is idle; a finishing signal
// therefore ends the program from inside this call.
void Advance() {
  const emit_reader_region* r = g_control.rData;
  const uint64_t next = r->reader[g_index].current + 1;
  // The next slot being the one the writer will fill next means that no record is there yet. Both
  // counters are reduced to ring positions before the comparison, and the acquire load keeps reads
  // of the record from moving ahead of the check.
  for (long polls = 1;
       EMIT_RING_INDEX(next) == EMIT_RING_INDEX(__atomic_load_n(&r->next_write, __ATOMIC_ACQUIRE)); ++polls) {
    Check_Signals();
    const struct timespec pause = {0, 50000};
    nanosleep(&pause, nullptr);
    // Every 20,000 polls, at least one second of 50-microsecond sleeps, asks whether the simulator
    // still exists. Signal 0 sends nothing, and only ESRCH counts as gone: EPERM would mean the
    // process is there but belongs to another user.
    if (polls % 20000 == 0 && kill(g_control.pid, 0) != 0 && errno == ESRCH) break;
  }
  EMIT_AdvanceCurrent(&g_control, g_index);
}

// The pointer leads into the shared ring, so take it anew after each Advance.
const emit_data* Current() { return &g_control.eData[EMIT_RING_INDEX(g_control.rData->reader[g_index].current)]; }

// The offset counts from the start of the record, not of its payload. Copying with memcpy avoids
// any alignment or aliasing demand on the record's bytes.
uint64_t Payload_U64(const emit_data* record, size_t offset) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

// The first time the pair is executed; false after.
bool Enter_Unique(uint64_t ea, uint64_t ra) {
  // Looks up the pair of both addresses, so the same effective address at a new real address
  // counts as a new instruction.
  if (HASH2_Find(g_unique, ea, ra)) return false;
  // A new chunk is needed at the first entry and whenever the last one is full; testing for empty
  // first also guards the back() call below.
  if (g_unique_chunks.empty() || g_unique_used == kUniqueChunk) {
    UniqueEntry* chunk = static_cast<UniqueEntry*>(std::calloc(kUniqueChunk, sizeof(UniqueEntry)));
    if (!chunk) return true;  // counted, not kept
    g_unique_chunks.push_back(chunk);
    g_unique_used = 0;
  }
  UniqueEntry* e = &g_unique_chunks.back()[g_unique_used++];
  e->entry.key1 = ea;
  e->entry.key2 = ra;
  HASH2_Insert(g_unique, &e->entry);
  return true;
}

// Halves the table in place: rows 0 and 1 become row 0, rows 2 and 3 row 1, and 2046 and 2047 row
// 1023. Going upwards is essential, since row k is written only after rows 2k and 2k+1 have been
// read, and any row it overwrites has already been merged.
void Merge() {
  Display* d = g_display;
  for (int k = 0; k < kMaxSamples / 2; ++k) {
    for (int c = 0; c < kColumns; ++c) {
      const double a = d->main[2 * k][c], b = d->main[2 * k + 1][c];
      d->main[k][c] = kMainColumns[c].merge == 0 ? a + b : kMainColumns[c].merge == 1 ? (a + b) / 2 : a;
    }
    for (int s = 0; s < kSpus; ++s)
      for (int c = 0; c < kSpuColumns; ++c) {
        const double a = d->spu[s][2 * k][c], b = d->spu[s][2 * k + 1][c];
        d->spu[s][k][c] = kSpuColumnTable[c].merge == 0 ? a + b : kSpuColumnTable[c].merge == 1 ? (a + b) / 2 : a;
      }
  }
  // The freed upper half must be zero, because later records add to whatever is in their row.
  for (int k = kMaxSamples / 2; k < kMaxSamples; ++k) {
    for (int c = 0; c < kColumns; ++c) d->main[k][c] = 0.0;
    for (int s = 0; s < kSpus; ++s)
      for (int c = 0; c < kSpuColumns; ++c) d->spu[s][k][c] = 0.0;
  }
  // Keeps row numbers and cycles in step. At 262,144 cycles after the start and size 128 the index
  // is 2048, one past the table; with size 256 it is 1024, the first cleared row.
  d->cycles_per_sample *= 2;
}

// The sample a record counts into; a time before the start counts into 0.
int64_t Group_Index() {
  const Display* d = g_display;
  // Without this the unsigned subtraction would wrap to a huge index, and the main loop would go
  // on merging samples.
  if (d->last_cycle < d->start_cycle) return 0;
  return static_cast<int64_t>((d->last_cycle - d->start_cycle) / static_cast<uint64_t>(d->cycles_per_sample));
}

void Print_Process(const char* what, const emit_data* record) {
  const emit_process& p = record->payload.process;
  std::printf("%s : (PID:%5d)\n", what, p.pid);
}

void Print_Olvex(const char* what, const emit_data* record) {
  const emit_olvex& o = record->payload.olvex;
  std::printf(
      "%s '%.*s' : (PID:%5d) :  TEXT VSID:0x%016llX EA:0x%016llX LEN:%d DATA VSID:0x%016llX EA:0x%016llX LEN:%d\n",
      what, static_cast<int>(strnlen(o.name, sizeof o.name)), o.name, o.pid,
      static_cast<unsigned long long>(o.text_space), static_cast<unsigned long long>(o.text_address), o.text_length,
      static_cast<unsigned long long>(o.data_space), static_cast<unsigned long long>(o.data_address), o.data_length);
}

// Counts one instruction and is the one place after set-up that moves last_cycle. Other events
// thus fall into the sample of the latest instruction, whatever their own timestamps. A null mode
// counts as user mode and 32-bit.
void Instructions(const emit_data* record, double* row, CpuMode* mode) {
  Display* d = g_display;
  const emit_instruction& inst = record->payload.inst;
  // A record older than last_cycle adds no cycles instead of wrapping round.
  const uint64_t delta = record->timestamp > d->last_cycle ? record->timestamp - d->last_cycle : 0;
  const double limit = static_cast<double>(d->cycles_per_sample);
  row[CYCLES] += static_cast<double>(delta);
  // A sample never shows more cycles than it spans: with size 128, a row at 120 that gets a delta
  // of 30 stays at 128.
  if (row[CYCLES] > limit) row[CYCLES] = limit;
  d->last_cycle = record->timestamp;
  if (d->last_cycle > kWowCycles) {
    std::printf("WOW2: new cycle count is %lld\n", static_cast<long long>(d->last_cycle));
    std::printf("WOW2: CPU:%d SEQID:%lld EA:%llX PA:%llX %x\n", record->cpu, static_cast<long long>(record->seqid),
                static_cast<unsigned long long>(inst.ea), static_cast<unsigned long long>(inst.ra), inst.word);
  }
  const uint32_t c = inst.class_bits;
  static const struct {
    uint32_t bit;
    int column;
  } kClasses[] = {{EMIT_CLASS_ARITHMETIC, INST_TYPE_ARITH},
                  {EMIT_CLASS_BRANCH, INST_TYPE_BRANCH},
                  {EMIT_CLASS_CACHE, INST_TYPE_CACHE},
                  {EMIT_CLASS_COMPARE, INST_TYPE_COMPARE},
                  {EMIT_CLASS_CONDITION_REGISTER, INST_TYPE_CR},
                  {EMIT_CLASS_LOAD, INST_TYPE_LOAD},
                  {EMIT_CLASS_LOGICAL, INST_TYPE_LOGICAL},
                  {EMIT_CLASS_STORE, INST_TYPE_STORE},
                  {EMIT_CLASS_TRANSLATION, INST_TYPE_TRANS}};
  // One instruction can count in several type columns, so they need not sum to the instruction
  // count. A vector floating-point load adds to INST_TYPE_VMX, INST_TYPE_VMX_FLOAT and
  // INST_TYPE_LOAD; INST_TYPE_OTHER gets only those that matched nothing.
  bool matched = false;
  if (c & EMIT_CLASS_VECTOR) {
    row[INST_TYPE_VMX] += 1;
    if (c & EMIT_CLASS_FLOATING_POINT) row[INST_TYPE_VMX_FLOAT] += 1;
    matched = true;
  } else if (c & EMIT_CLASS_FLOATING_POINT) {
    row[INST_TYPE_FLOAT_NOTVMX] += 1;
    matched = true;
  }
  for (const auto& k : kClasses)
    if (c & k.bit) {
      row[k.column] += 1;
      matched = true;
    }
  if (!matched) row[INST_TYPE_OTHER] += 1;
  const bool supervisor = mode && mode->supervisor;
  if (!supervisor) {
    row[USER_INSTS] += 1;
  } else {
    row[KERNEL_INSTS] += 1;
    if (inst.ra >= g_idle_low && inst.ra <= g_idle_high) row[IDLE_INSTS] += 1;
  }
  // Unique over the whole run, not per sample: a pair counts only in the sample where it first
  // ran.
  if (Enter_Unique(inst.ea, inst.ra)) row[UNIQUE_INSTS] += 1;
  row[mode && mode->bit64 ? BIT_64_INSTS : BIT_32_INSTS] += 1;
}

// Adds one record to the row of its sample; the caller must have brought group below kMaxSamples.
void Apply(const emit_data* record, int64_t group) {
  double* row = g_display->main[group];
  // Null for a CPU number beyond those the Config record announced. Such records are still
  // counted, as user mode, but their MSR and LPIDR values are dropped.
  CpuMode* mode = record->cpu < g_cpu_count ? &g_cpu_mode[record->cpu] : nullptr;
  // Counts a miss in the total and in exactly one of the two mode columns, so the total equals
  // their sum.
  auto by_mode = [&](int all, int super, int user) {
    row[all] += 1;
    row[mode && mode->supervisor ? super : user] += 1;
  };
  switch (record->tag) {
    case TAG_FOOTER: Finish(0);
    case TAG_MEMORY_WRITE: row[MEM_WRITE] += 1; break;
    case TAG_MEMORY_READ: row[MEM_READ] += 1; break;
    case TAG_INSTRUCTIONS: Instructions(record, row, mode); break;
    case TAG_MSR:
      if (mode) {
        const uint64_t v = Payload_U64(record, 24);
        // For example, 0x9000000000000020 has bits 63, 60 and 5 set and the problem-state bit
        // clear, giving supervisor, 64-bit, relocation and hypervisor all 1. Adding 0x4000 to it
        // turns both supervisor and hypervisor to 0.
        mode->supervisor = (v & kMsrProblemState) == 0;
        mode->bit64 = static_cast<int32_t>(v >> 63);
        mode->relocation = (v & kMsrRelocation) != 0;
        mode->hypervisor = ((v >> 60) & 1) && (v & kMsrProblemState) == 0;
      }
      break;
    case TAG_OLVEX_LOAD: Print_Olvex("Loading", record); break;
    case TAG_OLVEX_UNLOAD: Print_Olvex("Unloading", record); break;
    case TAG_PID_KILLED: Print_Process("PID KILL", record); break;
    case TAG_PID_CREATED: Print_Process("PID CREATE", record); break;
    case TAG_PID_EXITED: Print_Process("PID EXECEXIT", record); break;
    case TAG_PID_EXECED: {
      const emit_process& p = record->payload.process;
      std::printf("PID EXEC : (PID:%5d) PATHNAME='%.*s'\n", p.pid, static_cast<int>(strnlen(p.path, sizeof p.path)),
                  p.path);
      break;
    }
    case TAG_PID_RESUMED: {
      const emit_process& p = record->payload.process;
      std::printf("PID RESUME : (PID:%5d TID=%d)\n", p.pid, p.tid);
      break;
    }
    case TAG_I_PAGE_MISS: row[IPAGE_MISS] += 1; break;
    case TAG_D_PAGE_MISS: row[DPAGE_MISS] += 1; break;
    case TAG_MEMORY_DATA_FAULT: row[MEM_DFAULT] += 1; break;
    case TAG_NMP_L3PREFETCH: row[NMP_L3PREFETCH] += 1; break;
    case TAG_MU_READ: row[MU_READ] += 1; break;
    case TAG_MU_WRITE: row[MU_WRITE] += 1; break;
    case TAG_ITLB_MISS: row[ITLB_MISS] += 1; break;
    case TAG_DTLB_MISS: row[DTLB_MISS] += 1; break;
    case TAG_TLB_INST_MISS: row[UTLB_MISS_INST] += 1; row[UTLB_MISS_ALL] += 1; break;
    case TAG_TLB_DATA_MISS: row[UTLB_MISS_DATA] += 1; row[UTLB_MISS_ALL] += 1; break;
    case TAG_SLB_INST_MISS: row[SLB_MISS_INST] += 1; row[SLB_MISS_ALL] += 1; break;
    case TAG_SLB_DATA_MISS: row[SLB_MISS_DATA] += 1; row[SLB_MISS_ALL] += 1; break;
    case TAG_L1_ICACHE_MISS: by_mode(L1I_CACHE_MISS, L1I_CACHE_MISS_SUPER, L1I_CACHE_MISS_USER); break;
    case TAG_L1_DCACHE_MISS: by_mode(L1D_CACHE_MISS, L1D_CACHE_MISS_SUPER, L1D_CACHE_MISS_USER); break;
    case TAG_L2_CACHE_MISS: by_mode(L2_CACHE_MISS, L2_CACHE_MISS_SUPER, L2_CACHE_MISS_USER); break;
    case TAG_L3_CACHE_MISS: row[L3_CACHE_MISS] += 1; break;
    // Adds the amount carried by the record, where the other events add 1.
    case TAG_BUS_WAIT: row[BUS_WAIT] += static_cast<double>(Payload_U64(record, 24)); break;
    case TAG_LPIDR:
      if (mode) mode->lpidr = Payload_U64(record, 24);
      break;
    default: break;
  }
}

// Checks that each entry's index equals its place in its table, which catches an entry inserted or
// moved without renumbering. It does not compare the names with the enum.
bool Columns_Match() {
  const char* const source = __FILE__;
  for (int i = 0; i < kColumns; ++i)
    if (kMainColumns[i].index != i) {
      std::printf("ERROR: Mismatch in two data column descriptions fix in %s and recompile\n", source);
      std::printf(" name is %s, index is %d, num is %d\n", kMainColumns[i].name, kMainColumns[i].index, i);
      return false;
    }
  for (int i = 0; i < kSpuColumns; ++i)
    if (kSpuColumnTable[i].index != i) {
      std::printf("ERROR: Mismatch in two data column descriptions fix in %s and recompile\n", source);
      std::printf(" name is %s, index is %d, num is %d\n", kSpuColumnTable[i].name, kSpuColumnTable[i].index, i);
      return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int me = getpid();
  std::printf("Parent PID=%d\n", me);
  // The key follows from the process id: process 1234 gets 19744.
  std::printf("Parent Shared Memory Key is %d\n", Display_Key(me));
  // Both processes are this user's: the block is for them alone.
  g_shmid = shmget(Display_Key(me), sizeof(Display), IPC_CREAT | IPC_EXCL | 0600);
  // With IPC_EXCL an existing segment under this key is an error rather than shared. Nothing has
  // been created at this point, so a plain return is enough; later failures go through Fail to
  // remove the block.
  if (g_shmid < 0) {
    std::perror("parent: shmget 1");
    std::fprintf(stderr, "parent : shmget 1 failed, shmid=%d size=%ld bytes\n", g_shmid,
                 static_cast<long>(sizeof(Display)));
    return 255;
  }
  void* at = shmat(g_shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "parent: shmat 1 failed\n");
    Fail();
  }
  g_display = static_cast<Display*>(at);
  std::memset(g_display, 0, sizeof(Display));
  std::printf("size of display is %ld bytes\n", static_cast<long>(sizeof(Display)));
  Print_Display_Line();
  if (argc < 3) {
    std::printf("ERROR: Usage: %s simulator-process-id tcl-startup-script\n", argv[0]);
    Fail();
  }
  int pid = 0;
  if (!EMIT_ParsePid(argv[1], &pid)) {
    std::fprintf(stderr, "ERROR: '%s' is not a simulator process id\n", argv[1]);
    Fail();
  }
  if (!Columns_Match()) Fail();
  // Set before the child can read it: a script that asks early sees no
  // samples rather than a size of 0.
  g_display->cycles_per_sample = kFirstSampleSize;

  std::printf("Forking\n");
  // Empties the buffers before the fork, as otherwise both processes would hold the same pending
  // text and print it twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::printf("Error: fork failed\n");
    Fail();
  }
  if (child == 0) {
    // The child inherits the attached block at the same address, so the pointer can be passed on
    // as it is. The exit that follows keeps the child out of the collector code below.
    Run_Child(g_display, argv[2], argv[0]);
    std::exit(0);
  }

  std::printf("Child PID=%d\n", child);
  Print_Display_Line();
  std::printf("Reader Started\n");
  std::fflush(stdout);
  g_index = EMIT_AttachReader(pid, &g_control, 0, 0);
  if (g_index == -1) {
    std::printf("ERROR: Failed to attach reader\n");
    Finish(1);
  }
  static const EMIT_Signal kSignals[] = {{SIGHUP, "signal(SIGHUP)"},   {SIGINT, "signal(SIGINT)"},
                                         {SIGTRAP, "signal(SIGTRAP)"}, {SIGILL, "signal(SIGILL)"},
                                         {SIGQUIT, "signal(SIGQUIT)"}, {SIGABRT, "signal(SIGABRT)"}};
  // Installed after the fork, so the child does not inherit these handlers.
  EMIT_CatchSignals(kSignals, static_cast<int>(std::size(kSignals)), Note_Signal);
  if (!EMIT_ReadyWait(&g_control, g_index, 0)) {
    g_index = -1;  // the wait has left the stream already
    Finish(1);
  }
  std::printf("************* ENTERING ReadyWait\n");
  if (!EMIT_ReadyWait(&g_control, g_index, 1)) {
    g_index = -1;
    Finish(1);
  }
  std::printf("************* AFTER ReadyWait\n");
  std::fflush(stdout);
  // Skips any number of header records; the Config record must come straight after them.
  while (Current()->tag == TAG_HEADER) {
    std::printf("************* CALLING AdvanceCurrent\n");
    Advance();
    std::printf("************* BACK FROM AdvanceCurrent\n");
  }
  const emit_data* first = Current();
  if (first->tag != TAG_CONFIG) {
    std::printf("The first records should be the header and config but got tag=%d (0x%X)\n", first->tag, first->tag);
    // Needed here because Fail does not leave the stream.
    EMIT_Quit(&g_control, g_index, 0);
    Fail();
  }
  const emit_config& c = first->payload.config;
  g_display->cpus = c.cpus;
  g_display->memory_size = c.memory_size;
  g_display->clock_frequency = c.clock_mhz;
  g_display->disk_latency = c.disk_latency;
  g_display->cpi = c.cycles_per_instruction;
  g_display->l1d_block_size = c.l1d_block_size;
  g_display->l1i_block_size = c.l1i_block_size;
  for (int i = 0; i < 3; ++i) g_display->further[i] = c.cache[1 + i];
  // With both cycles equal, counting starts in sample 0 and no sample is complete yet.
  g_display->start_cycle = g_display->last_cycle = first->timestamp;
  std::printf("########### start_cycle is %lld\n", static_cast<long long>(g_display->start_cycle));
  g_cpu_count = c.cpus > 0 ? c.cpus : 0;
  // Asks for at least one element, since calloc may return null for zero elements and that would
  // look like a failed allocation.
  g_cpu_mode = static_cast<CpuMode*>(std::calloc(g_cpu_count > 0 ? g_cpu_count : 1, sizeof(CpuMode)));
  g_unique = static_cast<HASH2_Table*>(std::malloc(sizeof(HASH2_Table)));
  if (!g_cpu_mode || !g_unique) {
    std::printf("ERROR: failed to allocate the cpu_mode array, cpus=%d\n", c.cpus);
    EMIT_Quit(&g_control, g_index, 0);
    Fail();
  }
  HASH2_Init(g_unique);
  std::fflush(stdout);

  int64_t group = 0;
  for (;;) {
    __sync_synchronize();
    // Advance looks at signals only while it waits, so under a steady flow of records this call is
    // what notices them.
    Check_Signals();
    Advance();
    const emit_data* record = Current();
    if (group >= kMaxSamples)
      std::printf("COLLAPSING DATA BEFORE ********** group_index=%d >= MAX_SAMPLES=%d last_cycle=%lld, "
                  "cycles_per_sample=%lld\n",
                  static_cast<int>(group), kMaxSamples, static_cast<long long>(g_display->last_cycle),
                  static_cast<long long>(g_display->cycles_per_sample));
    // Uses last_cycle as the previous instruction left it, so an instruction that crosses a sample
    // boundary counts in the sample where the one before it ended.
    group = Group_Index();
    // One merge may not be enough after a long jump in time. At 1,000,000 cycles after the start,
    // size 128 gives index 7812, size 256 gives 3906 and size 512 gives 1953, which fits after two
    // merges.
    while (group >= kMaxSamples) {
      std::printf("COLLAPSING DATA ********** group_index=%d >= MAX_SAMPLES=%d last_cycle=%lld, "
                  "cycles_per_sample=%lld\n",
                  static_cast<int>(group), kMaxSamples, static_cast<long long>(g_display->last_cycle),
                  static_cast<long long>(g_display->cycles_per_sample));
      std::printf("INFO: CPU:%d SEQID:%lld\n", record->cpu, static_cast<long long>(record->seqid));
      Merge();
      group = Group_Index();
    }
    Apply(record, group);
  }
}
