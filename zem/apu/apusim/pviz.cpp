// The pipeline visualizer's state, its sampling job, the axis and the
// vectors the graphical interface plots.
#include "zem/apu/apusim/pviz.h"

#include <dlfcn.h>
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <initializer_list>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/vorn_chip.h"

namespace {

// BLT's vector calls, found in the process when the graphical interface
// loaded BLT; without them no vector is made.
struct BltVector;
using CreateVectorFn = int (*)(Tcl_Interp*, char*, int, BltVector**);
using ResetVectorFn = int (*)(BltVector*, double*, int, int, Tcl_FreeProc*);
// Both pointers are set or both are null, so a test of one is enough.
CreateVectorFn g_create = nullptr;
ResetVectorFn g_reset = nullptr;

const char* const kGroups[5] = {"perf", "dma", "fetch", "issue", "exec"};
// The sizes cut kSeries into consecutive runs and add up to its 33 names: perf is 0 to 3, dma 4 to
// 9, fetch 10 to 14, issue 15 to 20 and exec 21 to 32.
const int kGroupSize[5] = {4, 6, 5, 6, 12};
// A name's place here is the series number that Source, the bins and kSpuSeries use. Moving a name
// means changing kGroupSize, kSpuSeries and the cases of Source with it.
const char* const kSeries[PVIZ_SERIES] = {
    "sp_flop",  "dp_flop",       "inst",       "cycle",      "get",           "put",          "slb_miss",
    "tlb_miss", "ato_get",       "ato_put",    "branch_stall", "channel_stall", "core_flush", "hint_stall",
    "prefetch_miss", "dp_block", "sp_block",   "op_dep",     "iss_stall",     "sbi_conflict", "issue",
    "FX2",      "SHUF",          "FX3",        "LS",         "BR",            "SPR",          "LNOP",
    "NOP",      "FXB",           "FP6",        "FP7",        "FPD"};
// The summary's per-SPU vectors and the series they show.
const char* const kSpuNames[7] = {"get", "put", "chan", "inst", "cycle", "sflop", "dflop"};
// Indexes into kSeries, in the order of kSpuNames: "chan" shows series 11, channel_stall.
const int kSpuSeries[7] = {4, 5, 11, 2, 3, 0, 1};
const char* const kCallbackTypes[PVIZ_CALLBACKS] = {"rescale", "update", "mode", "element", "enable"};
// These number both kCallbackTypes and g.callbacks, so the two lists must keep the same order.
enum { kRescale, kUpdate, kMode, kElement, kEnable };

// The baseline is the running total at the start of the current bin; a bin holds what was added
// during its own interval.
struct Series {
  double baseline;
  double bin[PVIZ_BINS];
};
struct SpuBins {
  Series series[PVIZ_SERIES];
  PVIZ_Marks marks[PVIZ_BINS];
};
struct Callback {
  char proc_name[PVIZ_PROC_NAME];
  uint32_t enabled;
};

// The one visualizer's whole state. The job in Update fills the bins, and the public calls change
// the view or set the counters the job waits on. The bins and the axis live here because the
// plotted vectors are given these arrays directly.
struct State {
  bool live;
  GenericMachine* machine;
  uint32_t reset_request;
  Callback callbacks[PVIZ_CALLBACKS];
  SpuBins spu[PVIZ_CHIPS][PVIZ_SPUS];
  PVIZ_View v;
  uint64_t divisor;
  const char* unit;
  double x[PVIZ_BINS];
  uint32_t enabled[PVIZ_CHIPS][PVIZ_SPUS];
  uint32_t idle;
  tsim_counter* enable_counter;
  tsim_counter* delay_counter;
  tsim_job* job;
  BltVector* x_axis;
  BltVector* group[PVIZ_SERIES];
  BltVector* per_spu[PVIZ_SPUS][7];
};

State g;
// The delta asked for by the user. It reaches g.v.delta only through Restart, so a reset also
// undoes the doubling done by PVIZ_Compress.
uint32_t g_update_delta = 1000000;

bool Debug() { return DebugFlag_IsOn(DEBUG_SPU_PIPE_VIZ); }
#define VIZ_DEBUG(...)                                                            \
  do {                                                                            \
    if (Debug()) DEBUG_MESSAGE("SPU_PIPE_VIZ", nullptr, nullptr, __VA_ARGS__);    \
  } while (0)

bool On() { return CL_Option_enable_gui && g.live; }

// The record may hold more chips than the state has room for; this bound and the one in Spus keep
// each index inside the arrays.
int Chips(const GenericMachine* m) { return m->mcm_count < PVIZ_CHIPS ? m->mcm_count : PVIZ_CHIPS; }
ZEM_VORN* Chip(const GenericMachine* m, int i) { return m->mcms[i] ? m->mcms[i]->chip : nullptr; }
int Spus(const ZEM_VORN* chip) {
  if (!chip) return 0;
  return chip->number_of_spes < PVIZ_SPUS ? chip->number_of_spes : PVIZ_SPUS;
}
APU_t* Spu(const GenericMachine* m, int i, int j) {
  ZEM_VORN* chip = Chip(m, i);
  return chip && j < Spus(chip) ? chip->spes[j].spu : nullptr;
}

// An SPU counts as active only while it both runs and is in pipeline mode.
bool Active(const APU_t* apu) { return SPU_InPipelineMode(apu) && (apu->status & SPU_RUN); }

// Gives the running total behind series k, not a rate; Update takes the difference over a bin. An
// SPU without a pipeline model or an MFC reads as 0 for the series that come from them.
double Source(APU_t* apu, int k) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  const SPU_PipeCounters* c = p ? &p->c : nullptr;
  const uint64_t* dma = apu->mfc ? apu->mfc->stats : nullptr;
  auto d = [](uint64_t x) { return static_cast<double>(x); };
  // Series 21 to 32 are the instruction classes, so 21 (FX2) reads inst_count[0] and 32 (FPD)
  // reads inst_count[11].
  if (k >= 21) return c ? d(c->inst_count[k - 21]) : 0.0;
  switch (k) {
    case 4: return dma ? d(dma[MFC_STAT_DMA_GET]) : 0.0;
    case 5: return dma ? d(dma[MFC_STAT_DMA_PUT]) : 0.0;
    case 6: return dma ? d(dma[MFC_STAT_SLB_MISS]) : 0.0;
    case 7: return dma ? d(dma[MFC_STAT_TLB_MISS]) : 0.0;
    case 8: return dma ? d(dma[MFC_STAT_DMA_GETLLAR]) : 0.0;
    case 9: return dma ? d(dma[MFC_STAT_DMA_PUTLLC] + dma[MFC_STAT_DMA_PUTLLUC]) : 0.0;
    case 0: return c ? d(c->sp_flop) : 0.0;
    case 1: return c ? d(c->dp_flop) : 0.0;
    case 2: return d(apu->performance_inst_count);
    // A wait is accounted when the SPU resumes (stall_cycles[1] and [2]);
    // until then its elapsed cycles stand in for it, so that the figures
    // go on growing across the end of the wait.
    case 3: return d(apu->pipeline.performance_cycle_count + apu->stall_cycles[1] + SPU_ElapsedCycles(apu));
    case 10: return c ? d(c->branch_stall_cycles) : 0.0;
    case 11:
      // Adds the model's own channel stalls, the waits already accounted and, while the SPU is
      // waiting, the part of the present wait that has passed.
      return d((c ? c->channel_stall_cycles : 0) + apu->stall_cycles[2] +
               ((apu->status & SPU_WAITING) ? SPU_ElapsedCycles(apu) : 0));
    case 12: return c ? d(c->flushes) : 0.0;
    case 13: return c ? d(c->hint_stall_bubbles) : 0.0;
    case 14: return c ? d(c->prefetch_miss_events) : 0.0;
    case 15: return c ? d(c->dp_issue_block) : 0.0;
    case 16: return c ? d(c->sp_issue_block) : 0.0;
    case 17: return c ? d(c->dep_issue_cycles) : 0.0;
    case 18: return c ? d(c->issue_stall_cycles) : 0.0;
    case 19: return c ? d(c->sbi_contention) : 0.0;
    case 20: return c ? d(c->issued_count) : 0.0;
    default: return 0.0;
  }
}

// Clears the mark first, so an empty or invalid slot shows as address 0 and word 0 and not as what
// the bin held before.
void Stage(PVIZ_StageMark* m, const SPU_PipeSlot* a, const SPU_PipeSlot* b) {
  *m = PVIZ_StageMark{};
  if (a && a->valid) m->addr0 = a->addr, m->word0 = a->insn;
  if (b && b->valid) m->addr1 = b->addr, m->word1 = b->insn;
}

// Takes a snapshot of the SPU at the end of a bin. Without a pipeline model the three stage marks
// stay zero and only the general state is filled.
void Mark(APU_t* apu, PVIZ_Marks* m) {
  *m = PVIZ_Marks{};
  m->state.pc = apu->pc;
  m->state.word = SPU_ReadInsnWord(apu, apu->pc);
  m->state.pipe_model = SPU_InPipelineMode(apu) ? 1 : 0;
  m->state.counting = apu->pipeline.perf_paused ? 0 : 1;
  m->state.status = apu->status;
  m->state.user_checkpoint = apu->pipeline.user_checkpoint;
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  const int at = static_cast<int>(p->expand) + 5;
  Stage(&m->fetch, p->issue_slot0[0], p->issue_slot1[0]);
  Stage(&m->issue, p->issue_slot0[SPU_ISSUE_STAGES - 1], p->issue_slot1[SPU_ISSUE_STAGES - 1]);
  Stage(&m->exec, p->exec_even[at], p->exec_odd[at]);
}

time_domain* Domain(const GenericMachine* m) { return m->base_domain; }

// Gives cycles of the machine's base time domain, or raw ticks when there is no domain.
uint64_t Now(GenericMachine* m) {
  time_domain* d = Domain(m);
  return d ? TimeDomain_TicksToCycles(tsim_now(m->sim), d) : tsim_now(m->sim);
}

// BLT's vector calls in the library the interpreter loaded for BLT (named
// by `info loaded`): the library is already in the process, so it is only
// looked up, never loaded here.
void FindBlt(Tcl_Interp* interp) {
  if (!interp) return;
  Tcl_Obj* words[2] = {Tcl_NewStringObj("info", -1), Tcl_NewStringObj("loaded", -1)};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  // The query overwrites the interpreter's result, so the state is saved here and put back at the
  // end; the script that led here sees no change.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  if (Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL) == TCL_OK) {
    Tcl_Obj* loaded = Tcl_GetObjResult(interp);
    int count = 0;
    Tcl_ListObjLength(nullptr, loaded, &count);
    for (int i = 0; i < count && !g_create; ++i) {
      Tcl_Obj* entry = nullptr;
      Tcl_Obj *file = nullptr, *package = nullptr;
      if (Tcl_ListObjIndex(nullptr, loaded, i, &entry) != TCL_OK || !entry) continue;
      if (Tcl_ListObjIndex(nullptr, entry, 0, &file) != TCL_OK || !file) continue;
      if (Tcl_ListObjIndex(nullptr, entry, 1, &package) != TCL_OK || !package) continue;
      // Each entry is a list with the file first and the package second. An entry with an empty
      // file name has no library to look in.
      if (strcasecmp(Tcl_GetString(package), "blt") != 0 || !*Tcl_GetString(file)) continue;
      void* library = dlopen(Tcl_GetString(file), RTLD_LAZY | RTLD_NOLOAD);
      if (!library) continue;
      g_create = reinterpret_cast<CreateVectorFn>(dlsym(library, "Blt_CreateVector"));
      g_reset = reinterpret_cast<ResetVectorFn>(dlsym(library, "Blt_ResetVector"));
      // One function without the other is of no use, so a half-found pair is dropped and the
      // search goes on.
      if (!g_create || !g_reset) g_create = nullptr, g_reset = nullptr;
    }
  }
  Tcl_RestoreInterpState(interp, saved);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
}

void Show(BltVector* vector, double* values) {
  // TCL_STATIC says that the array is not to be freed or taken over. The arrays passed in are
  // members of g, which lasts as long as the process.
  if (vector && g_reset) g_reset(vector, values, PVIZ_BINS, PVIZ_BINS, TCL_STATIC);
}

BltVector* MakeVector(Tcl_Interp* interp, const char* name) {
  if (!g_create || !interp) return nullptr;
  char text[128];
  // The create call takes a char* that is not const, so it gets a local copy of the name.
  std::snprintf(text, sizeof text, "%s", name);
  BltVector* vector = nullptr;
  if (g_create(interp, text, PVIZ_BINS, &vector) != TCL_OK) {
    // A failed vector is not an error for the caller: the message is cleared, and Show ignores the
    // null that is returned.
    Tcl_ResetResult(interp);
    return nullptr;
  }
  return vector;
}

// A callback is called by its name at the time of the call, so that a
// renamed or deleted procedure is only a Tcl error, which is ignored.
void Invoke(int type, std::initializer_list<Tcl_Obj*> args) {
  Tcl_Interp* interp = Sim_Globals.interp;
  Tcl_Obj* objv[16];
  int objc = 0;
  objv[objc++] = Tcl_NewStringObj(g.callbacks[type].proc_name, -1);
  for (Tcl_Obj* a : args)
    if (objc < 16) objv[objc++] = a;
  // The objects arrive with no owner. Taking a reference to each before the call and dropping it
  // afterwards frees them, also when there is no interpreter to run the callback.
  for (int i = 0; i < objc; ++i) Tcl_IncrRefCount(objv[i]);
  if (interp) {
    // A callback can fire in the middle of another command, so that command's result is kept out
    // of its reach.
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
    Tcl_RestoreInterpState(interp, saved);
  }
  for (int i = 0; i < objc; ++i) Tcl_DecrRefCount(objv[i]);
}

Tcl_Obj* Name(GenericMachine* m) { return Tcl_NewStringObj(m && m->name ? m->name : "", -1); }

// Passes the machine's name, the chip, the SPU, whether that SPU is enabled and whether sampling
// runs. The selection is not checked where it is set, so a pair outside the arrays is reported as
// not enabled.
void EnableCallback(GenericMachine* m, int vorn, int spu) {
  if (!g.callbacks[kEnable].enabled) return;
  const bool enabled = vorn >= 0 && vorn < PVIZ_CHIPS && spu >= 0 && spu < PVIZ_SPUS && g.enabled[vorn][spu];
  Invoke(kEnable, {Name(m), Tcl_NewIntObj(vorn), Tcl_NewIntObj(spu), Tcl_NewBooleanObj(enabled),
                   Tcl_NewBooleanObj(PVIZ_IsRunning())});
}

// Carries out a reset asked for by PVIZ_RequestReset. Update calls it between bins, so the bins
// are not cleared while one is being measured.
void Restart(GenericMachine* m) {
  if (!g.reset_request) return;
  VIZ_DEBUG("PVIZ::Update -- Reset(M)");
  if (g.reset_request & 1) {
    const uint64_t now = Now(m);
    g.v.bin = 0;
    g.v.current_bin = 0;
    g.v.delta = g_update_delta;
    // A bin is labelled with the time at which it ends, so the first lies one delta from now.
    g.v.start = now + g.v.delta;
    for (auto& chip : g.spu)
      for (SpuBins& b : chip) b = SpuBins{};
  }
  g.reset_request = 0;
}

// The sampling job. Each round waits until sampling is enabled, notes the baselines, sleeps for
// one delta, stores the differences in the current bin and moves on to the next. It does not
// return; PVIZ_Quit destroys it.
void Update(void* argument) {
  auto* m = static_cast<GenericMachine*>(argument);
  VIZ_DEBUG("PVIZ::Update -- STARTING LOOP...");
  for (;;) {
    // Blocks while the counter holds the 1 set by PVIZ_Stop. A stop during a bin therefore takes
    // effect after that bin is finished.
    counter_wait(g.enable_counter);
    Restart(m);
    // Baselines are taken for disabled SPUs too, so one that is enabled during the bin has a fresh
    // starting point.
    for (int i = 0; i < Chips(m); ++i)
      for (int j = 0; j < Spus(Chip(m, i)); ++j)
        for (int k = 0; k < PVIZ_SERIES; ++k) g.spu[i][j].series[k].baseline = Source(Spu(m, i, j), k);
    // The counter is set to 1 so that the wait below normally runs its full time; PVIZ_SetDelta
    // sets it to 0 to cut the wait short.
    counter_set(g.delay_counter, 1);
    time_domain* d = Domain(m);
    // The delta is in cycles and the wait in ticks: a delta of 1000 with a scale of 4 waits 4000
    // ticks. A missing or zero scale counts as 1.
    const uint64_t ticks = static_cast<uint64_t>(g.v.delta) * (d && d->scale ? d->scale : 1);
    if (counter_timed_wait(g.delay_counter, ticks)) continue;  // a new delta: the bin is dropped
    if (!g.idle) {
      current_yield();
      const int bin = g.v.bin;
      for (int i = 0; i < Chips(m); ++i)
        for (int j = 0; j < Spus(Chip(m, i)); ++j) {
          APU_t* apu = Spu(m, i, j);
          // Marks are taken for each SPU shown, but the series are stored only for enabled ones.
          Mark(apu, &g.spu[i][j].marks[bin]);
          if (!g.enabled[i][j]) continue;
          for (int k = 0; k < PVIZ_SERIES; ++k) {
            Series& s = g.spu[i][j].series[k];
            const double value = Source(apu, k);
            // A total below its baseline was reset during the bin, and what it has gathered since
            // is then used: 500 to 620 gives 120, while 500 to 30 gives 30.
            s.bin[bin] = value >= s.baseline ? value - s.baseline : value;
          }
        }
      g.v.current_bin = bin;
      PVIZ_PublishVectors(m);
    }
    // The axis is set up once, at the first bin after a start or reset; later it changes only when
    // the bins scroll or are compressed.
    if (g.v.bin == 0) PVIZ_Rescale(m);
    // The bin advances even when no SPU is active, because time has passed and the axis must keep
    // step with it.
    g.v.bin += 1;
    // With the last bin filled, either call must bring g.v.bin back below PVIZ_BINS, or the next
    // round would write past the arrays.
    if (g.v.bin >= PVIZ_BINS) (g.v.compress ? PVIZ_Compress : PVIZ_Scroll)(m);
  }
}

}  // namespace

void PVIZ_Initialize(GenericMachine* machine) {
  // One visualizer serves the process: the first machine keeps it.
  if (!CL_Option_enable_gui || !machine || g.live) return;
  VIZ_DEBUG("PVIZ::PVIZ_Initialize");
  bool larger = machine->mcm_count > PVIZ_CHIPS;
  for (int i = 0; i < Chips(machine); ++i)
    if (Chip(machine, i) && Chip(machine, i)->number_of_spes > PVIZ_SPUS) larger = true;
  if (larger)
    WARNING(1, "PVIZ: the visualizer shows %d chips of %d SPUs; the others are not visualised", PVIZ_CHIPS,
            PVIZ_SPUS);
  // These settings can be made before the visualizer is live, as PVIZ_SetOverflow does, so they
  // are carried across the clearing of the view.
  const uint32_t mode = g.v.mode, requested = g.v.run_requested, count = g.v.enabled_count, idle = g.idle;
  const bool compress = g.v.compress;
  // Callbacks registered before this point are dropped.
  for (Callback& c : g.callbacks) c = Callback{};
  for (auto& chip : g.spu)
    for (SpuBins& b : chip) b = SpuBins{};
  std::memset(g.enabled, 0, sizeof g.enabled);
  g.v = PVIZ_View{};
  g.v.mode = mode;
  g.v.run_requested = requested;
  g.v.enabled_count = count;
  g.v.compress = compress;
  g.idle = idle;
  g.divisor = 1;
  g.unit = "Cycles";
  g.v.delta = 1000000;
  g.v.start = 1000000;
  std::memset(g.x, 0, sizeof g.x);
  g.machine = machine;
  // SPUs that are already running in pipeline mode start out enabled; later changes come through
  // PVIZ_Update_SPU_State.
  for (int i = 0; i < Chips(machine); ++i)
    for (int j = 0; j < Spus(Chip(machine, i)); ++j) {
      APU_t* apu = Spu(machine, i, j);
      if (!apu || !Active(apu)) continue;
      VIZ_DEBUG("PVIZ::PVIZ_Initialize -- Enable VORN %d SPU %d", i, j);
      g.v.enabled_count += 1;
      g.enabled[i][j] = 1;
    }
  Tcl_Interp* interp = Sim_Globals.interp;
  // The functions are looked up once and then kept for a later machine.
  if (!g_create) FindBlt(interp);
  g.x_axis = MakeVector(interp, "x_axis");
  // k runs on across the groups while i starts again in each, so k is the series number and the
  // names come out as perf_sp_flop or fetch_branch_stall.
  int k = 0;
  for (int group = 0; group < 5; ++group)
    for (int i = 0; i < kGroupSize[group]; ++i, ++k) {
      char name[128];
      std::snprintf(name, sizeof name, "%s_%s", kGroups[group], kSeries[k]);
      g.group[k] = MakeVector(interp, name);
    }
  for (int n = 0; n < PVIZ_SPUS; ++n)
    for (int i = 0; i < 7; ++i) {
      char name[128];
      std::snprintf(name, sizeof name, "spu_%d_%s", n, kSpuNames[i]);
      g.per_spu[n][i] = MakeVector(interp, name);
    }
  // The order matters from here on. PVIZ_Stop does nothing unless live is set, and it needs the
  // enable counter. The job comes last because it uses both counters, and it then blocks at its
  // first wait until PVIZ_Run.
  g.live = true;
  g.enable_counter = counter_new(machine->sim, "PVIZ UPDATE ENABLE");
  PVIZ_Stop(machine);
  g.delay_counter = counter_new(machine->sim, "PVIZ UPDATE DELAY");
  g.job = job_new(machine->sim, "PVIZ UPDATE JOB", nullptr, Update, machine);
}

// Ignores a machine other than the one being shown. Clearing live allows a later PVIZ_Initialize
// to take a new machine.
void PVIZ_Quit(GenericMachine* machine) {
  if (!On() || machine != g.machine) return;
  // The job goes first, since it may be waiting on one of the counters deleted next.
  job_destroy(g.job);
  counter_delete_force(g.enable_counter);
  counter_delete_force(g.delay_counter);
  g.job = nullptr;
  g.enable_counter = g.delay_counter = nullptr;
  g.live = false;
  g.machine = nullptr;
}

// Compares the SPU's present state with the one last recorded, so it may be called at any change
// and repeated calls do not count twice.
void PVIZ_Update_SPU_State(APU_t* apu) {
  if (!On() || !apu) return;
  const int v = SPU_McmNumber(apu), s = static_cast<int>(apu->index);
  if (v < 0 || v >= PVIZ_CHIPS || s < 0 || s >= PVIZ_SPUS) return;
  const bool active = Active(apu);
  if (static_cast<bool>(g.enabled[v][s]) == active) return;
  if (!active) {
    VIZ_DEBUG("PVIZ::PVIZ_Update_SPU_State -- Disable VORN %d SPU %d", v, s);
    g.v.enabled_count -= 1;
    g.enabled[v][s] = 0;
    // With no enabled SPU left the job stops storing samples; the first one enabled again clears
    // the flag. That test therefore has to come before the count is raised.
    if (g.v.enabled_count == 0) g.idle = 1;
  } else {
    VIZ_DEBUG("PVIZ::PVIZ_Update_SPU_State -- Enable VORN %d SPU %d", v, s);
    g.enabled[v][s] = 1;
    if (g.v.enabled_count == 0) g.idle = 0;
    g.v.enabled_count += 1;
  }
  if (PVIZ_IsRunning()) EnableCallback(SPU_Machine(apu), v, s);
}

// Only leaves a request; the job clears the bins at the start of its next round.
void PVIZ_RequestReset() { g.reset_request = 1; }

// Running means that the enable counter no longer holds the 1 set by PVIZ_Stop.
bool PVIZ_IsRunning() { return On() && g.enable_counter && counter_value(g.enable_counter) <= 0; }

void PVIZ_Run(GenericMachine* machine) {
  if (!On() || !g.v.run_requested) return;
  VIZ_DEBUG("PVIZ::PVIZ_Run");
  // The counter changes before the callback, because the callback reports what PVIZ_IsRunning
  // gives at that moment. PVIZ_Stop keeps the same order.
  counter_set(g.enable_counter, 0);
  EnableCallback(machine, g.v.selected_vorn, g.v.selected_spu);
}

void PVIZ_Stop(GenericMachine* machine) {
  if (!On()) return;
  VIZ_DEBUG("PVIZ::PVIZ_Stop");
  counter_set(g.enable_counter, 1);
  EnableCallback(machine, g.v.selected_vorn, g.v.selected_spu);
}

void PVIZ_SetDelta(uint32_t n) {
  if (!On()) return;
  // A delta of 0 becomes 1, since the job would otherwise wait for no time at all.
  g_update_delta = n ? n : 1;
  PVIZ_RequestReset();
  // Ends the job's present wait. The unfinished bin is dropped, and Restart then finds both the
  // new delta and the reset request in place.
  counter_set(g.delay_counter, 0);
}

// The numbers are stored unchecked; PVIZ_PublishVectors and EnableCallback test the range
// themselves.
void PVIZ_Select(GenericMachine* machine, int vorn, int spu) {
  if (!On()) return;
  g.v.selected_vorn = vorn;
  g.v.selected_spu = spu;
  if (g.callbacks[kElement].enabled) Invoke(kElement, {Name(machine), Tcl_NewIntObj(vorn), Tcl_NewIntObj(spu)});
  PVIZ_PublishVectors(machine);
}

// In detail mode it shows the 33 series of the selected SPU; in summary mode, seven series for
// each SPU of the selected chip. A chip out of range ends the call before the callback, whereas an
// SPU out of range in detail mode skips only the vectors.
void PVIZ_PublishVectors(GenericMachine* machine) {
  if (!On()) return;
  const int v = g.v.selected_vorn, s = g.v.selected_spu;
  if (v < 0 || v >= PVIZ_CHIPS) return;
  if (g.v.mode == 0) {
    if (s >= 0 && s < PVIZ_SPUS)
      for (int k = 0; k < PVIZ_SERIES; ++k) Show(g.group[k], g.spu[v][s].series[k].bin);
  } else {
    for (int n = 0; n < PVIZ_SPUS; ++n)
      for (int i = 0; i < 7; ++i) Show(g.per_spu[n][i], g.spu[v][n].series[kSpuSeries[i]].bin);
  }
  if (g.callbacks[kUpdate].enabled)
    Invoke(kUpdate, {Name(machine), Tcl_NewDoubleObj(static_cast<double>(Now(machine)))});
}

void PVIZ_Rescale(GenericMachine* machine) {
  if (!On()) return;
  // The product is widened first, because bins times delta can exceed 32 bits.
  const uint64_t end = g.v.start + static_cast<uint64_t>(PVIZ_BINS) * g.v.delta;
  if (end > 999999999) {
    g.unit = "G-Cycles", g.divisor = 1000000000;
  } else if (end > 999999) {
    g.unit = "M-Cycles", g.divisor = 1000000;
  } else if (end > 999) {
    g.unit = "K-Cycles", g.divisor = 1000;
  } else {
    g.unit = "Cycles", g.divisor = 1;
  }
  // Both start and step are scaled by the divisor: with M-Cycles a delta of 2500000 gives a step
  // of 2.5.
  const double step = static_cast<double>(g.v.delta) / static_cast<double>(g.divisor);
  double x = static_cast<double>(g.v.start) / static_cast<double>(g.divisor);
  for (double& value : g.x) {
    value = x;
    x += step;
  }
  Show(g.x_axis, g.x);
  if (g.callbacks[kRescale].enabled)
    Invoke(kRescale, {Name(machine), Tcl_NewDoubleObj(g.x[0]), Tcl_NewDoubleObj(g.x[PVIZ_BINS - 1]),
                      Tcl_NewDoubleObj(step), Tcl_NewWideIntObj(g.v.delta), Tcl_NewStringObj(g.unit, -1)});
}

// Drops the oldest bin and frees the last one. After the first scroll the job scrolls once per
// bin, unless the mode is changed or a reset comes.
void PVIZ_Scroll(GenericMachine* machine) {
  if (!On()) return;
  for (auto& chip : g.spu)
    for (SpuBins& b : chip) {
      for (Series& s : b.series) {
        std::memmove(s.bin, s.bin + 1, sizeof(double) * (PVIZ_BINS - 1));
        s.bin[PVIZ_BINS - 1] = 0.0;
      }
      std::memmove(b.marks, b.marks + 1, sizeof(PVIZ_Marks) * (PVIZ_BINS - 1));
      b.marks[PVIZ_BINS - 1] = PVIZ_Marks{};
    }
  // The start moves with the data, so each remaining bin keeps its place in time, and current_bin
  // follows the newest sample one place down.
  g.v.start += g.v.delta;
  g.v.current_bin -= 1;
  g.v.bin = PVIZ_BINS - 1;
  PVIZ_Rescale(machine);
}

// Folds the bins into the first half and doubles the delta, so the whole run stays in view at a
// coarser step.
void PVIZ_Compress(GenericMachine* machine) {
  if (!On()) return;
  constexpr int half = PVIZ_BINS / 2;
  for (auto& chip : g.spu)
    for (SpuBins& b : chip) {
      for (Series& s : b.series) {
        // Amounts add up, so bins of 3 and 5 become one of 8. Working upwards in place is sound
        // because bin j is written after its sources 2j and 2j+1 have been read, and later pairs
        // lie above it.
        for (int j = 0; j < half; ++j) s.bin[j] = s.bin[2 * j] + s.bin[2 * j + 1];
        for (int j = half; j < PVIZ_BINS; ++j) s.bin[j] = 0.0;
      }
      // A mark is a snapshot and cannot be added; the later of each pair stands for the end of the
      // doubled bin.
      for (int j = 0; j < half; ++j) b.marks[j] = b.marks[2 * j + 1];
      for (int j = half; j < PVIZ_BINS; ++j) b.marks[j] = PVIZ_Marks{};
    }
  g.v.bin = half;
  // Doubled, but not past 0x80000000 (nor made smaller, when a delta set
  // above it cannot double), so that a bin keeps advancing time.
  constexpr uint32_t kMostDelta = 0x80000000u;
  // Comparing with half the limit avoids overflow: 0x40000000 doubles to 0x80000000, 0x60000000 is
  // raised to 0x80000000, and 0x90000000 stays.
  if (g.v.delta <= kMostDelta / 2)
    g.v.delta *= 2;
  else if (g.v.delta < kMostDelta)
    g.v.delta = kMostDelta;
  g.v.current_bin = half - 1;
  PVIZ_Rescale(machine);
}

// The pointer leads to the live view, not to a copy, and is null while the visualizer is off.
PVIZ_View* PVIZ_GetView() { return On() ? &g.v : nullptr; }

void PVIZ_SetOverflow(bool compress) { g.v.compress = compress; }

// Publishes at once, so the vectors of the new mode are filled without waiting for the next bin.
void PVIZ_SetMode(GenericMachine* machine, uint32_t mode) {
  if (!On() || g.v.mode == mode) return;
  g.v.mode = mode;
  if (g.callbacks[kMode].enabled) Invoke(kMode, {Name(machine), Tcl_NewStringObj(mode ? "summary" : "detail", -1)});
  PVIZ_PublishVectors(machine);
}

uint64_t PVIZ_CurrentCycle(GenericMachine* machine) { return machine ? Now(machine) : 0; }

bool PVIZ_Enabled(int vorn, int spu) {
  return vorn >= 0 && vorn < PVIZ_CHIPS && spu >= 0 && spu < PVIZ_SPUS && g.enabled[vorn][spu];
}

// The pointer leads into the live bins, whose marks move when they scroll or are compressed, so it
// is for immediate use. Indexes out of range give null.
const PVIZ_Marks* PVIZ_MarksOf(int vorn, int spu, int bin) {
  if (vorn < 0 || vorn >= PVIZ_CHIPS || spu < 0 || spu >= PVIZ_SPUS || bin < 0 || bin >= PVIZ_BINS) return nullptr;
  return &g.spu[vorn][spu].marks[bin];
}

// Gives -1 for an unknown name. The caller must test for it, because the register, disable and
// query calls below use the type as an index unchecked.
int PVIZ_CallbackType(const char* name) {
  for (int t = 0; t < PVIZ_CALLBACKS; ++t)
    if (!std::strcmp(name, kCallbackTypes[t])) return t;
  return -1;
}

const char* PVIZ_CallbackTypeName(int type) { return type >= 0 && type < PVIZ_CALLBACKS ? kCallbackTypes[type] : ""; }

// Returns 1 and leaves the earlier callback in place when no such command exists. The name is
// copied, so proc need not outlive the call.
int PVIZ_RegisterCallback(Tcl_Interp* interp, int type, const char* proc) {
  Tcl_CmdInfo info;
  if (!Tcl_GetCommandInfo(interp, proc, &info)) return 1;
  Callback& c = g.callbacks[type];
  std::snprintf(c.proc_name, sizeof c.proc_name, "%s", proc);
  c.enabled = 1;
  return 0;
}

// Keeps the procedure's name, so PVIZ_CallbackName still gives it after the callback is disabled.
void PVIZ_DisableCallback(int type) { g.callbacks[type].enabled = 0; }
const char* PVIZ_CallbackName(int type) { return g.callbacks[type].proc_name; }
bool PVIZ_CallbackEnabled(int type) { return g.callbacks[type].enabled != 0; }
