// The instruction profile: recording every executed instruction of the
// current guest process, and charging the misses reported later to the
// instruction whose fetch or data reference they belong to.
#include "common/ppc-shared/inst_profile.h"

#include <cstdlib>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

bool Debug() { return DebugFlag_IsOn(DEBUG_PROCESS_TREE); }

// The first call of any operation readies the table: histories made, hash
// table and counts cleared.
[[gnu::noinline]] bool MakeReady(IProfile_Table* t) {
  const size_t bytes = sizeof(DataRefHistory_t) * IPROFILE_MAX_PROCESSORS;
  // The rings (5 MB for all processors) come zeroed from the allocator:
  // a ring's pages are touched only when its processor records there.
  auto* h = static_cast<DataRefHistory_t*>(
      Tracked_Calloc_Pages(bytes, sizeof(DataRefHistory_t), "DataRefHistory_t", __FILE__, __LINE__));
  if (!h) return false;
  // Each ring's indices are set where its processor first uses it (Ring).
  t->histories_begun = 0;
  if (t->history) Tracked_Free_Pages(t->history, __FILE__, __LINE__);
  t->history = h;
  // Entries made before (none, as the tree makes the table empty) stay the
  // tree's to free; the table starts from nothing.
  // A table no entry was ever added to is clean already.
  if (!t->table.first && t->table.count != 0) HASH2_Init(&t->table);
  for (uint64_t& c : t->counts) c = 0;
  t->unique = 0;
  t->ready = 1;
  return true;
}

// A processor's ring, its indices set on its first use: empty (oldest -1),
// the next record at 0.
static_assert(IPROFILE_MAX_PROCESSORS <= 64, "one bit a processor in histories_begun");
DataRefHistory_t* Ring(IProfile_Table* t, int cpu) {
  DataRefHistory_t* h = static_cast<DataRefHistory_t*>(t->history) + cpu;
  const uint64_t bit = uint64_t{1} << cpu;
  if (!(t->histories_begun & bit)) {
    h->oldest = -1;
    h->next = 0;
    t->histories_begun |= bit;
  }
  return h;
}

// Every reference asks, so the answer for a ready table is inline.
inline bool Ready(IProfile_Table* t) { return t && (t->ready || MakeReady(t)); }

bool Cpu_Ok(int cpu) {
  if (cpu >= 0 && cpu < IPROFILE_MAX_PROCESSORS) return true;
  FATAL_ERROR(__FILE__, __LINE__, "ISTAT_processor_id_check: procid=%d is greater than the maximum of %d\n", cpu,
              IPROFILE_MAX_PROCESSORS);
  return false;
}

IProfile_Entry* Find(IProfile_Table* t, uint64_t ea) {
  return reinterpret_cast<IProfile_Entry*>(HASH2_Find(&t->table, ea, 0));
}

IProfile_Entry* Create(IProfile_Table* t, uint64_t ea, uint64_t ra, int site) {
  ++t->unique;
  auto* e = static_cast<IProfile_Entry*>(
      Tracked_Calloc(sizeof(IProfile_Entry), sizeof(IProfile_Entry), "IProfile_Entry", __FILE__, __LINE__));
  if (!e) {
    const ull unique = t->unique, total = t->counts[IPROF_TOTAL];
    FATAL_ERROR(__FILE__, __LINE__, "%d: IProfile: MALLOC failed unique=%lld non_unique=%lld\n", site,
                static_cast<long long>(unique), static_cast<long long>(total - unique));
    std::exit(1);
  }
  e->link.key1 = ea;
  e->link.key2 = 0;
  e->real_address = ra;
  e->encoding = 0xFFFFFFFFu;
  tsim* sim = t->machine ? t->machine->sim : nullptr;
  if (!sim) FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  e->created = sim ? tsim_now(sim) : 0;
  HASH2_Insert(&t->table, &e->link);
  return e;
}

// The ring positions stay in 0 .. DRH_RING - 1: the ones after and before `i`.
inline int32_t After(int32_t i) { return i == DRH_RING - 1 ? 0 : i + 1; }
inline int32_t Before(int32_t i) { return i == 0 ? DRH_RING - 1 : i - 1; }

// The position of the next record, taken: the oldest is dropped when the
// ring is full.
int32_t Claim(DataRefHistory_t* h) {
  const int32_t at = h->next;
  if (h->oldest < 0) h->oldest = at;
  h->next = After(at);
  if (h->next == h->oldest) h->oldest = After(h->oldest);
  return at;
}

int Add(DataRefHistory_t* h, const DataRef_t& record) {
  const int at = Claim(h);
  h->records[at] = record;
  return at;
}

}  // namespace

DataRefHistory_t* IProfile_History(IProfile_Table* table, int cpu) {
  if (!Ready(table) || cpu < 0 || cpu >= IPROFILE_MAX_PROCESSORS) return nullptr;
  return Ring(table, cpu);
}

DataRef_t* DRH_FindEA(DataRefHistory_t* h, uint64_t address, uint64_t line_size, const char* caller) {
  if (!h) return nullptr;
  if (h->oldest < 0) {
    if (Debug())
      DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr,
                    "1: DRH_FindEA(%s): Failed to find data reference of 0x%016llX (History Empty)", caller,
                    static_cast<ull>(address));
    return nullptr;
  }
  const uint64_t mask = line_size ? ~(line_size - 1) : ~0ull;
  int i = Before(h->next);
  for (;;) {
    DataRef_t& r = h->records[i];
    const uint64_t low = r.effective_address & mask;
    const uint64_t high = (r.effective_address + r.size) & mask;
    const uint64_t a = address & mask;
    if (Debug()) {
      if (line_size)
        DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr,
                      "DRH_FindEA(%s): comparing %d, Masked-EA:0x%016llX to Masked-History-EA:0x%016llX", caller, i,
                      static_cast<ull>(a), static_cast<ull>(low));
      else
        DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "DRH_FindEA(%s): comparing %d, EA:0x%016llX to history-EA:0x%016llX",
                      caller, i, static_cast<ull>(a), static_cast<ull>(low));
    }
    if (low <= a && a <= high) return &r;
    if (i == h->oldest) break;
    i = Before(i);
  }
  if (Debug())
    DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr,
                  "2: DRH_FindEA(%s): Failed to find data reference of 0x%016llX (Not found in history)", caller,
                  static_cast<ull>(address));
  return nullptr;
}

void INST_PROF_inst(IProfile_Table* t, int cpu, uint64_t ra, uint64_t ea, int is_64bit, uint32_t encoding,
                    uint64_t time) {
  if (!Ready(t) || !Cpu_Ok(cpu)) return;
  if (Debug())
    DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "INST_PROF_inst: EA=0x%016llX PA=0x%016llX", static_cast<ull>(ea),
                  static_cast<ull>(ra));
  const int mode = is_64bit ? IPROF_BIT64 : IPROF_BIT32;
  ++t->counts[IPROF_TOTAL];
  ++t->counts[mode];
  IProfile_Entry* e = Find(t, ea);
  if (!e) {
    e = Create(t, ea, ra, 2);
    e->encoding = encoding;
    e->created = time;
    e->counts[IPROF_TOTAL] = 1;
    e->counts[mode] = 1;
    return;
  }
  ++e->counts[IPROF_TOTAL];
  if (e->real_address == ~0ull) e->real_address = ra;
  if (e->encoding == 0xFFFFFFFFu) {
    e->encoding = encoding;
    e->created = time;
  } else if (e->encoding != encoding) {
    if (Debug()) {
      ProcessTree* tree = t->machine ? t->machine->process_tree : nullptr;
      const int pid = tree ? ProcessTree_CurrentPid(tree, cpu) : 0;
      Process* process = tree ? ProcessTree_Current(tree, cpu) : nullptr;
      DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr,
                    "%5d:(%s) encodings differ for paddr:0x%016llX eaddr:0x%016llX old-inst:0x%08X new-inst:0x%08X "
                    "(Created at tick %lld)",
                    pid, process && process->exec_name ? process->exec_name : "", static_cast<ull>(ra),
                    static_cast<ull>(ea), e->encoding, encoding, static_cast<long long>(e->created));
    }
    e->encoding = encoding;
  }
  ++e->counts[mode];
}

void INST_PROF_inst_fetch_start(IProfile_Table* t, int cpu, uint64_t ea) {
  DataRefHistory_t* h = IProfile_History(t, cpu);
  if (!h) return;
  IProfile_Entry* e = Find(t, ea);
  if (!e) e = Create(t, ea, ~0ull, 1);
  DataRef_t r{};
  r.effective_address = ea;
  r.size = 4;
  r.kind = DRH_FETCH;
  r.instruction = e;
  const int at = Add(h, r);
  if (Debug())
    DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "INST_PROF_inst_fetch_start: EA=0x%016llX put in position %d (CPU#%d history at 0x%lX)",
                  static_cast<ull>(ea), at, cpu, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
}

void INST_PROF_inst_fetch_addr_resolved(IProfile_Table* t, int cpu, uint64_t ea, uint64_t ra) {
  DataRefHistory_t* h = IProfile_History(t, cpu);
  if (!h) return;
  DataRef_t* r = DRH_FindEA(h, ea, 0, "INST_PROF_inst_fetch_addr_resolved");
  if (!r) {
    WARNING(2, "INST_PROF_inst_fetch_addr_resolved: Failed to find ref at EA:0x%016llX", static_cast<ull>(ea));
    return;
  }
  r->real_address = ra;
  r->resolved = 1;
  IProfile_Entry* e = Find(t, ea);
  if (!e) e = Create(t, ea, ra, 3);
  if (e->real_address == ~0ull) e->real_address = ra;
  r->instruction = e;
}

void INST_PROF_inst_ref(IProfile_Table* t, int cpu, uint64_t inst_ea, uint64_t inst_ra, uint64_t data_ea, int size,
                        int kind) {
  // Checked like the other operations before the history is indexed.
  if (!Ready(t) || !Cpu_Ok(cpu)) return;
  // Every load and store comes here: the record is written in its place in
  // the ring, the table being ready and the processor's number checked.
  DataRefHistory_t* h = Ring(t, cpu);
  IProfile_Entry* e = Find(t, inst_ea);
  if (e) e->mark |= IPROFILE_MARK_DATA_REF;
  const int32_t at = Claim(h);
  DataRef_t& r = h->records[at];
  r.effective_address = data_ea;
  r.real_address = 0;
  r.resolved = 0;
  r.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  r.kind = static_cast<uint32_t>(kind);
  r.instruction = e;
  if (Debug())
    DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "INST_PROF_inst_ref: EA=0x%016llX PA=0x%016llX DATA_EA=0x%016llX put in position %d",
                  static_cast<ull>(inst_ea), static_cast<ull>(inst_ra), static_cast<ull>(data_ea), at);
}

void INST_PROF_inst_ref_addr_resolved(IProfile_Table* t, int cpu, uint64_t data_ea, uint64_t ra) {
  DataRefHistory_t* h = IProfile_History(t, cpu);
  if (!h) return;
  // Nearly always the reference just recorded: the newest record, which
  // DRH_FindEA would compare first (quietly without its trace).
  if (h->oldest >= 0 && !Debug()) {
    DataRef_t& newest = h->records[Before(h->next)];
    if (newest.effective_address <= data_ea && data_ea <= newest.effective_address + newest.size) {
      newest.real_address = ra;
      newest.resolved = 1;
      return;
    }
  }
  DataRef_t* r = DRH_FindEA(h, data_ea, 0, "INST_PROF_inst_ref_addr_resolved");
  if (!r) {
    WARNING(2, "INST_PROF_inst_ref_addr_resolved: Failed to find ref at EA:0x%016llX", static_cast<ull>(data_ea));
    return;
  }
  r->real_address = ra;
  r->resolved = 1;
}

void INST_PROF_page_table_ref_faulting_ea(IProfile_Table* t, int cpu, uint64_t pte_ra, int size, int flag,
                                          uint64_t faulting_ea) {
  DataRefHistory_t* h = IProfile_History(t, cpu);
  if (!h) return;
  DataRef_t r{};
  r.effective_address = pte_ra;
  r.real_address = pte_ra;
  r.resolved = 1;
  r.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  r.kind = flag ? DRH_PAGE_TABLE_FLAGGED : DRH_PAGE_TABLE;
  const int at = Add(h, r);
  DataRef_t* found = DRH_FindEA(h, faulting_ea, 0, "INST_PROF_page_table_ref_faulting_ea");
  h->records[at].instruction = found ? found->instruction : nullptr;
  if (Debug())
    DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "INST_PROF_page_table_ref: PA=0x%016llX put in position %d",
                  static_cast<ull>(pte_ra), at);
}

void INST_PROF_l1i_miss(IProfile_Table* t, int cpu, uint64_t ra, uint64_t inst_ea) {
  if (!Ready(t) || !Cpu_Ok(cpu)) return;
  ++t->counts[IPROF_L1I];
  if (IProfile_Entry* e = Find(t, inst_ea))
    ++e->counts[IPROF_L1I];
  else
    Create(t, inst_ea, ra, 4);
  if (Debug()) DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "L1I Miss: Inst-EA=0x%016llX", static_cast<ull>(inst_ea));
}

void INST_PROF_l1d_miss(IProfile_Table* t, int cpu, uint64_t, uint64_t data_ea, uint64_t line_size) {
  if (!Ready(t) || !Cpu_Ok(cpu)) return;
  ++t->counts[IPROF_L1D];
  DataRef_t* r = DRH_FindEA(IProfile_History(t, cpu), data_ea, line_size, "INST_PROF_l1d_miss");
  if (!r) {
    WARNING(2, "INST_PROF_l1d_miss: No Instruction Found in Hash Table (EA:0x%016llX)", static_cast<ull>(data_ea));
    return;
  }
  IProfile_Entry* e = r->instruction;
  if (!e) {
    WARNING(2, "INST_PROF_l1d_miss: Found EA:0x%016llX but the instruction pointer is NULL", static_cast<ull>(data_ea));
    return;
  }
  ++e->counts[IPROF_L1D];
  e->mark |= IPROFILE_MARK_DATA_REF;
  if (r->kind == DRH_TOUCH || r->kind == DRH_FLUSH) {
    ++e->counts[IPROF_L1D_TOUCH_FLUSH];
    ++t->counts[IPROF_L1D_TOUCH_FLUSH];
  } else if (r->kind == DRH_PAGE_TABLE_FLAGGED || r->kind == DRH_PAGE_TABLE) {
    ++e->counts[IPROF_L1D_PAGE_TABLE];
    ++t->counts[IPROF_L1D_PAGE_TABLE];
  }
  if (Debug())
    DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "L1D Miss: Inst-EA=0x%016llX", static_cast<ull>(e->link.key1));
}

void INST_PROF_l2_miss(IProfile_Table* t, int cpu, uint64_t ra, uint64_t ea, int instruction_side, uint64_t line_size) {
  if (!Ready(t) || !Cpu_Ok(cpu)) return;
  IProfile_Entry* e = nullptr;
  if (instruction_side) {
    ++t->counts[IPROF_L2_INST];
    e = Find(t, ea);
    if (!e) e = Create(t, ea, ra, 5);
    ++e->counts[IPROF_L2_INST];
  } else {
    ++t->counts[IPROF_L2_DATA];
    DataRef_t* r = DRH_FindEA(IProfile_History(t, cpu), ea, line_size, "INST_PROF_l2_miss");
    if (!r) {
      WARNING(2, "L2 miss cannot be associated back to an instruction since the EA is not found in the reference "
                 "history table");
      return;
    }
    e = r->instruction ? r->instruction : Create(t, ea, ra, 5);
    ++e->counts[IPROF_L2_DATA];
    e->mark |= IPROFILE_MARK_DATA_REF;
  }
  if (Debug()) DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "L2 Miss: Inst-EA=0x%016llX", static_cast<ull>(e->link.key1));
}

void INST_PROF_tlb_miss(IProfile_Table* t, int cpu, uint64_t ea, int instruction_side) {
  if (!Ready(t) || !Cpu_Ok(cpu)) return;
  ++t->counts[IPROF_TLB];
  ++t->counts[instruction_side ? IPROF_ITLB : IPROF_DTLB];
  IProfile_Entry* e = nullptr;
  if (instruction_side) {
    e = Find(t, ea);
  } else {
    DataRef_t* r = DRH_FindEA(IProfile_History(t, cpu), ea, 0, "INST_PROF_tlb_miss");
    if (!r) {
      if (Debug())
        DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr,
                      "TLB miss cannot be associated back to an instruction since the EA is not found in the "
                      "reference history table");
      return;
    }
    e = r->instruction;
  }
  if (!e) {
    if (Debug()) DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "Instruction Pointer is NULL on TLB MISS ???");
    return;
  }
  ++e->counts[IPROF_TLB];
  ++e->counts[instruction_side ? IPROF_ITLB : IPROF_DTLB];
  if (Debug()) DEBUG_MESSAGE("PROCESS_TREE", nullptr, nullptr, "TLB Miss: Inst-EA=0x%016llX", static_cast<ull>(e->link.key1));
}

InstProfile* Thread_Current_InstProfile(ThreadState* thread) {
  GenericMachine* m = thread ? thread->machine : nullptr;
  ProcessTree* tree = m ? m->process_tree : nullptr;
  if (!tree) return nullptr;
  Process* p = ProcessTree_Current(tree, static_cast<int>(thread->device_number));
  return reinterpret_cast<InstProfile*>(Process_Profile(p));
}

namespace {

IProfile_Table* Table(InstProfile* p) { return reinterpret_cast<IProfile_Table*>(p); }

void Hook_Fetch_Start(InstProfile* p, int cpu, uint64_t ea) { INST_PROF_inst_fetch_start(Table(p), cpu, ea); }
void Hook_Fetch_Resolved(InstProfile* p, int cpu, uint64_t ea, uint64_t ra) {
  INST_PROF_inst_fetch_addr_resolved(Table(p), cpu, ea, ra);
}
void Hook_Inst(InstProfile* p, int cpu, uint64_t ra, uint64_t ea, int is_64bit, uint32_t encoding, uint64_t time) {
  INST_PROF_inst(Table(p), cpu, ra, ea, is_64bit, encoding, time);
}
void Hook_Ref(InstProfile* p, int cpu, uint64_t inst_ea, uint64_t inst_ra, uint64_t data_ea, int length, int kind) {
  INST_PROF_inst_ref(Table(p), cpu, inst_ea, inst_ra, data_ea, length, kind);
}
void Hook_Ref_Resolved(InstProfile* p, int cpu, uint64_t data_ea, uint64_t ra) {
  INST_PROF_inst_ref_addr_resolved(Table(p), cpu, data_ea, ra);
}
void Hook_Tlb_Miss(InstProfile* p, int cpu, uint64_t ea, int fetch) { INST_PROF_tlb_miss(Table(p), cpu, ea, fetch); }
void Hook_Page_Table(InstProfile* p, int cpu, uint64_t ra, int length, int read, uint64_t faulting_ea) {
  INST_PROF_page_table_ref_faulting_ea(Table(p), cpu, ra, length, read, faulting_ea);
}

}  // namespace

void InstProfile_FillHooks() {
  ProcessorProfileHooks& h = Processor_Hooks.profile;
  h.current = Thread_Current_InstProfile;
  h.inst_fetch_start = Hook_Fetch_Start;
  h.inst_fetch_addr_resolved = Hook_Fetch_Resolved;
  h.inst = Hook_Inst;
  h.inst_ref = Hook_Ref;
  h.inst_ref_addr_resolved = Hook_Ref_Resolved;
  h.tlb_miss = Hook_Tlb_Miss;
  h.page_table_ref_faulting_ea = Hook_Page_Table;
}
