// The plan of a page's shared page lookups (translate_runs.h): a walk over
// the page's words that follows each GPR's value as a base and an offset
// (a value an addi made from another GPR's is that GPR's base, offset by
// the immediate), and gathers the accesses off one base into runs.
#include "common/turbo/translate_runs.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/turbo/crack_table.h"
#include "common/turbo/xframe.h"
#include "common/utils/guest_endian.h"

namespace {

// The accesses a run may hold: D and DS forms off rA (not 0), X forms and
// the byte-reversed ones off rB alone (rA 0). Update forms are not here:
// their code keeps the updated address in rdi.
enum class Addr : uint8_t { D, DS, X };
struct AccessRow {
  const char* name;
  uint8_t size;
  Addr addr;
  bool store;
};
constexpr AccessRow kAccesses[] = {
  {"lbz", 1, Addr::D, false},   {"lhz", 2, Addr::D, false},    {"lha", 2, Addr::D, false},
  {"lwz", 4, Addr::D, false},   {"lwa", 4, Addr::DS, false},   {"ld", 8, Addr::DS, false},
  {"stb", 1, Addr::D, true},    {"sth", 2, Addr::D, true},     {"stw", 4, Addr::D, true},
  {"std", 8, Addr::DS, true},
  {"lbzx", 1, Addr::X, false},  {"lhzx", 2, Addr::X, false},   {"lhax", 2, Addr::X, false},
  {"lwzx", 4, Addr::X, false},  {"lwax", 4, Addr::X, false},   {"ldx", 8, Addr::X, false},
  {"stbx", 1, Addr::X, true},   {"sthx", 2, Addr::X, true},    {"stwx", 4, Addr::X, true},
  {"stdx", 8, Addr::X, true},
  {"lhbrx", 2, Addr::X, false}, {"lwbrx", 4, Addr::X, false},  {"ldbrx", 8, Addr::X, false},
  {"sthbrx", 2, Addr::X, true}, {"stwbrx", 4, Addr::X, true},  {"stdbrx", 8, Addr::X, true},
};

// The forms a run goes on across, by the register they write: rT (bits
// 21..25) or rA (bits 16..20). addi, mr and the accesses are handled apart;
// the compares write no GPR.
constexpr const char* kWritesRt[] = {
  "add", "add.", "subf", "subf.", "neg", "neg.", "addis", "mulli", "mullw", "mullw.", "mulld",
  "mulhw", "mulhw.", "mulhwu", "mulhwu.", "mulhd", "mulhd.", "mulhdu", "mulhdu.",
  "divw", "divwu", "divdu", "divdu.",
};
constexpr const char* kWritesRa[] = {
  "and", "and.", "andc", "andc.", "or", "or.", "orc", "xor", "xor.", "nor", "nor.",
  "ori", "oris", "xori", "xoris", "andi.", "andis.", "extsb", "extsb.", "extsw", "extsw.",
  "rlwinm", "rlwinm.", "rldicl", "rldicl.", "rldicr", "rldicr.", "rldic", "rldic.",
};
constexpr const char* kWritesNone[] = {"cmp", "cmpi", "cmpl", "cmpli"};

// The widest span a run may reach: the wider it is, the likelier it lies
// across two pages, and then none of it is shared.
constexpr int64_t kSpan = 1024;

// What the walk makes of each crack number, from the tables above, filled
// on first use.
enum class Kind : uint8_t { Lost, Access, Addi, Or, WritesRt, WritesRa, WritesNone };
struct CrackKind {
  Kind kind = Kind::Lost;
  const AccessRow* access = nullptr;
};
const CrackKind* Crack_Kinds() {
  static const auto kinds = [] {
    std::vector<CrackKind> table(CRACK_COUNT);
    const auto each = [&](std::string_view name, const auto& set) {
      for (const uint32_t n : crack_numbers_of(name)) set(table[n]);
    };
    for (const char* name : kWritesNone) each(name, [](CrackKind& k) { k.kind = Kind::WritesNone; });
    for (const char* name : kWritesRa) each(name, [](CrackKind& k) { k.kind = Kind::WritesRa; });
    for (const char* name : kWritesRt) each(name, [](CrackKind& k) { k.kind = Kind::WritesRt; });
    for (const char* name : {"or", "or."}) each(name, [](CrackKind& k) { k.kind = Kind::Or; });
    each("addi", [](CrackKind& k) { k.kind = Kind::Addi; });
    for (const AccessRow& row : kAccesses)
      each(row.name, [&](CrackKind& k) {
        k.kind = Kind::Access;
        k.access = &row;
      });
    return table;
  }();
  return kinds.data();
}

RunSlot g_plan[XFRAME_SLOTS];
bool g_planned = false;
// The slots the plan has given a part.
std::vector<uint32_t>& Planned_Slots() {
  static std::vector<uint32_t> slots;
  return slots;
}
int32_t g_open = -1;
int32_t g_open_disp = 0;
// By addi slot: the member whose address alone it computes (0: none).
uint16_t g_address_only[XFRAME_SLOTS];
std::vector<uint32_t>& Address_Only_Slots() {
  static std::vector<uint32_t> slots;
  return slots;
}

struct Member {
  uint32_t slot;
  int64_t off;
  uint32_t size;
};

// The run being gathered: its base and members (a run holds at most
// kMembers; an access beyond them is left alone), and whether they load
// and store.
constexpr size_t kMembers = 64;
struct Gathering {
  bool on = false;
  uint32_t base = 0;
  bool loads = false, stores = false;
  size_t count = 0;
  Member members[kMembers];

  // Whether an access of `size` at `off` joins: the span stays within
  // kSpan, and every member, this one too, is aligned to its size where
  // the run's lowest address is aligned to its largest access.
  bool Fits(int64_t off, uint32_t size) const {
    if (count == kMembers) return false;
    int64_t low = off, high = off + size;
    for (size_t i = 0; i < count; ++i) {
      low = std::min(low, members[i].off);
      high = std::max(high, members[i].off + static_cast<int64_t>(members[i].size));
    }
    if (high - low > kSpan) return false;
    if ((off - low) % size) return false;
    for (size_t i = 0; i < count; ++i)
      if ((members[i].off - low) % members[i].size) return false;
    return true;
  }

  void Add(uint32_t slot, int64_t off, uint32_t size, bool store) {
    members[count++] = {slot, off, size};
    (store ? stores : loads) = true;
  }

  void Close() {
    if (on && count >= 2) {
      int64_t low = members[0].off, high = low;
      uint32_t align = 1;
      for (size_t i = 0; i < count; ++i) {
        const Member& m = members[i];
        low = std::min(low, m.off);
        high = std::max(high, m.off + static_cast<int64_t>(m.size));
        align = std::max(align, m.size);
      }
      const Member& first = members[0];
      RunSlot& head = g_plan[first.slot];
      for (size_t i = 0; i < count; ++i) Planned_Slots().push_back(members[i].slot);
      head.role = RUN_FIRST;
      head.run = static_cast<uint16_t>(first.slot);
      head.align = static_cast<uint8_t>(align);
      head.both = loads && stores;
      head.low_rel = static_cast<int32_t>(low - first.off);
      head.cover_rel = static_cast<int32_t>(low - first.off + (high - low - 1) / align * align);
      for (size_t i = 1; i < count; ++i) {
        RunSlot& member = g_plan[members[i].slot];
        member.role = RUN_MEMBER;
        member.run = static_cast<uint16_t>(first.slot);
        member.rel = static_cast<int32_t>(members[i].off - first.off);
      }
    }
    on = false;
    loads = stores = false;
    count = 0;
  }
};

// An addi whose result only gives a later member of its run its address
// and is then replaced by that member's load: `addi r7,r10,12` before
// `lwbrx r7,0,r7` in a run off r10. The member reaches its bytes off the
// run's host address, so nothing reads the addi's value: between the two
// only the run's loads and addis that name neither register come, and the
// run was opened before the addi (its probe's miss goes on in the careful
// copy from an earlier slot).
void Plan_Address_Only(const uint8_t* page, const uint32_t* cracks) {
  const CrackKind* kinds = Crack_Kinds();
  const auto kind_of = [&](uint32_t k) -> const CrackKind& {
    return kinds[cracks[k] < static_cast<uint32_t>(CRACK_COUNT) ? cracks[k] : 0];
  };
  const auto names = [&](uint32_t k, uint32_t g) {
    const uint32_t w = guest::ld32(page + 4 * k);
    return ((w >> 21) & 31) == g || ((w >> 16) & 31) == g || ((w >> 11) & 31) == g;
  };
  for (const uint32_t m : Planned_Slots()) {
    const RunSlot& member = g_plan[m];
    const AccessRow* row = kind_of(m).access;
    if (member.role != RUN_MEMBER || !row || row->store) continue;
    const uint32_t w = guest::ld32(page + 4 * m);
    const uint32_t rt = (w >> 21) & 31, ra = (w >> 16) & 31, rb = (w >> 11) & 31;
    if ((row->addr == Addr::X ? rb : ra) != rt) continue;
    for (uint32_t k = m - 1; k > member.run; --k) {
      const CrackKind& kind = kind_of(k);
      const uint32_t wk = guest::ld32(page + 4 * k);
      const uint32_t kt = (wk >> 21) & 31, ka = (wk >> 16) & 31;
      if (kind.kind == Kind::Addi && kt == rt) {
        if (ka != 0 && ka != rt) {
          g_address_only[k] = static_cast<uint16_t>(m);
          Address_Only_Slots().push_back(k);
        }
        break;
      }
      if (names(k, rt)) break;
      const bool run_load = g_plan[k].role == RUN_MEMBER && g_plan[k].run == member.run && kind.access &&
                            !kind.access->store;
      if (!run_load && kind.kind != Kind::Addi) break;
    }
  }
}

}  // namespace

void translate_runs_plan(const uint8_t* page, uint32_t first, uint32_t end, const uint32_t* cracks,
                         const uint8_t* breaks) {
  g_planned = true;
  g_open = -1;
  end = std::min(end, XFRAME_SLOTS - 1);
  // Only the slots the last plan gave a part lose it.
  for (const uint32_t slot : Planned_Slots()) g_plan[slot] = RunSlot{};
  Planned_Slots().clear();
  for (const uint32_t slot : Address_Only_Slots()) g_address_only[slot] = 0;
  Address_Only_Slots().clear();
  // First the walk: each access off one base, with its base, offset, size
  // and side, and whether what is known of the bases was lost since the
  // access before it (nothing is shared across that). Each GPR's value is
  // a base (a number) and an offset.
  struct Access {
    uint32_t slot;
    uint32_t base;
    int64_t off;
    uint32_t size;
    bool store;
    bool lost;  // the bases were lost since the access before
  };
  static Access accesses[XFRAME_SLOTS];
  size_t count = 0;
  const CrackKind* kinds = Crack_Kinds();
  // A GPR whose era is not the walk's holds a value of its own, known
  // from nothing before: the walk loses every base at once by starting a
  // new era.
  uint32_t base[32], era_of[32] = {};
  int64_t off[32];
  uint32_t next_base = 32, era = 1;
  const auto fresh = [&](uint32_t g) {
    base[g] = next_base++;
    off[g] = 0;
    era_of[g] = era;
  };
  // GPR g as a base (taken fresh where its era has gone by).
  const auto known = [&](uint32_t g) {
    if (era_of[g] != era) fresh(g);
  };
  bool lost = false;
  const auto lose = [&] {
    lost = true;
    ++era;
  };
  for (uint32_t k = first; k <= end; ++k) {
    if (k > first && (breaks[k] & RUN_BREAK)) lose();
    if (breaks[k] & RUN_NONE_HERE) {
      // Nothing of it is shared, nor of anything before the next break.
      lose();
      continue;
    }
    const CrackKind& kind = kinds[cracks[k] < static_cast<uint32_t>(CRACK_COUNT) ? cracks[k] : 0];
    if (kind.kind == Kind::Lost) {
      // It may write GPRs the walk does not follow, or leave the
      // straight line.
      lose();
      continue;
    }
    const uint32_t w = guest::ld32(page + 4 * k);
    const uint32_t rt = (w >> 21) & 31, ra = (w >> 16) & 31, rb = (w >> 11) & 31;
    if (const AccessRow* row = kind.access) {
      // Its base and offset, where the address is one register plus a
      // constant.
      if (!(breaks[k] & RUN_NONE_HERE) && (row->addr == Addr::X ? ra == 0 : ra != 0)) {
        const uint32_t reg = row->addr == Addr::X ? rb : ra;
        int64_t d = row->addr == Addr::X ? 0 : static_cast<int16_t>(w & 0xFFFF);
        if (row->addr == Addr::DS) d &= ~int64_t{3};
        known(reg);
        accesses[count++] = {k, base[reg], off[reg] + d, row->size, row->store, lost};
        lost = false;
      }
      if (!row->store) fresh(rt);
      continue;
    }
    switch (kind.kind) {
      case Kind::Addi:
        if (ra == 0) {
          fresh(rt);
        } else {
          known(ra);
          era_of[rt] = era;
          base[rt] = base[ra];
          off[rt] = off[ra] + static_cast<int16_t>(w & 0xFFFF);
        }
        break;
      case Kind::Or:
        if (rt == rb) {
          // mr rA, rS
          known(rt);
          era_of[ra] = era;
          base[ra] = base[rt];
          off[ra] = off[rt];
        } else {
          fresh(ra);
        }
        break;
      case Kind::WritesRt:
        fresh(rt);
        break;
      case Kind::WritesRa:
        fresh(ra);
        break;
      default:
        break;
    }
  }
  // Then the runs, one open at a time (rdi holds one). An access that does
  // not join the open run starts a run of its own only where no later
  // access (within kAhead of them) would still join the open one.
  if (count < 2) return;
  constexpr size_t kAhead = 64;
  const auto joins_later = [&](const Gathering& run, size_t from) {
    for (size_t j = from; j < count && j < from + kAhead && !accesses[j].lost; ++j)
      if (accesses[j].base == run.base && run.Fits(accesses[j].off, accesses[j].size))
        return true;
    return false;
  };
  static Gathering run;
  run.on = false;
  run.loads = run.stores = false;
  run.count = 0;
  for (size_t i = 0; i < count; ++i) {
    const Access& a = accesses[i];
    if (a.lost) run.Close();
    if (run.on && run.base == a.base && run.Fits(a.off, a.size)) {
      run.Add(a.slot, a.off, a.size, a.store);
      continue;
    }
    if (run.on && joins_later(run, i + 1)) continue;
    run.Close();
    run.on = true;
    run.base = a.base;
    run.Add(a.slot, a.off, a.size, a.store);
  }
  run.Close();
  Plan_Address_Only(page, cracks);
}

void translate_runs_clear() {
  g_planned = false;
  g_open = -1;
}

const RunSlot* translate_run_first(uint32_t slot) {
  if (!g_planned || slot >= XFRAME_SLOTS || g_plan[slot].role != RUN_FIRST) return nullptr;
  return &g_plan[slot];
}

const RunSlot* translate_run_member(uint32_t slot) {
  if (!g_planned || slot >= XFRAME_SLOTS || g_plan[slot].role != RUN_MEMBER || g_open != g_plan[slot].run)
    return nullptr;
  return &g_plan[slot];
}

void translate_run_open(uint32_t run, int32_t disp) {
  g_open = static_cast<int32_t>(run);
  g_open_disp = disp;
}
int32_t translate_run_disp() { return g_open_disp; }

void translate_runs_end() { g_open = -1; }

uint32_t translate_run_address_only(uint32_t slot) {
  if (!g_planned || slot >= XFRAME_SLOTS || !g_address_only[slot]) return 0;
  const uint32_t m = g_address_only[slot];
  return g_open == g_plan[m].run ? m : 0;
}

RunSlot translate_run_planned(uint32_t slot) { return g_planned && slot < XFRAME_SLOTS ? g_plan[slot] : RunSlot{}; }
