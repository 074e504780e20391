// The plan of a block's shared page lookups (translate_runs.h): a walk over
// the block's words that follows each GPR's value as a base and an offset
// (a value an addi made from another GPR's is that GPR's base, offset by
// the immediate), and gathers the accesses off one base, of one side, into
// runs.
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
    // The crack numbers by name, searched for each name of the tables (a
    // name may have several numbers).
    std::vector<std::pair<std::string_view, uint32_t>> by_name;
    for (uint32_t n = 1; n < static_cast<uint32_t>(CRACK_COUNT); ++n)
      if (const char* name = crack_name(n)) by_name.emplace_back(name, n);
    std::sort(by_name.begin(), by_name.end());
    const auto each = [&](std::string_view name, const auto& set) {
      auto it = std::lower_bound(by_name.begin(), by_name.end(), std::pair<std::string_view, uint32_t>(name, 0));
      for (; it != by_name.end() && it->first == name; ++it) set(table[it->second]);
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
int32_t g_open = -1;

struct Member {
  uint32_t slot;
  int64_t off;
  uint32_t size;
};

// The run being gathered: its base, side and members.
struct Gathering {
  bool on = false;
  uint32_t base = 0;
  bool store = false;
  std::vector<Member> members;

  // Whether an access of `size` at `off` joins: the span stays within
  // kSpan, and every member, this one too, is aligned to its size where
  // the run's lowest address is aligned to its largest access.
  bool Fits(int64_t off, uint32_t size) const {
    int64_t low = off, high = off + size;
    for (const Member& m : members) {
      low = std::min(low, m.off);
      high = std::max(high, m.off + static_cast<int64_t>(m.size));
    }
    if (high - low > kSpan) return false;
    if ((off - low) % size) return false;
    return std::all_of(members.begin(), members.end(), [&](const Member& m) { return (m.off - low) % m.size == 0; });
  }

  void Close() {
    if (on && members.size() >= 2) {
      int64_t low = members[0].off, high = low;
      uint32_t align = 1;
      for (const Member& m : members) {
        low = std::min(low, m.off);
        high = std::max(high, m.off + static_cast<int64_t>(m.size));
        align = std::max(align, m.size);
      }
      const Member& first = members[0];
      RunSlot& head = g_plan[first.slot];
      head.role = RUN_FIRST;
      head.store = store;
      head.run = static_cast<uint16_t>(first.slot);
      head.align = static_cast<uint8_t>(align);
      head.low_rel = static_cast<int32_t>(low - first.off);
      head.cover_rel = static_cast<int32_t>(low - first.off + (high - low - 1) / align * align);
      for (size_t i = 1; i < members.size(); ++i) {
        RunSlot& member = g_plan[members[i].slot];
        member.role = RUN_MEMBER;
        member.store = store;
        member.run = static_cast<uint16_t>(first.slot);
        member.rel = static_cast<int32_t>(members[i].off - first.off);
      }
    }
    on = false;
    members.clear();
  }
};

}  // namespace

void translate_runs_plan(const uint8_t* page, uint32_t first, uint32_t end, const uint32_t* cracks,
                         const uint8_t* inner) {
  g_planned = true;
  g_open = -1;
  end = std::min(end, XFRAME_SLOTS - 1);
  for (uint32_t k = first; k <= end; ++k) g_plan[k] = RunSlot{};
  // First the walk: each access's base, offset, size and side, and the
  // slots where what is known of the bases is lost (nothing is shared
  // across them). Each GPR's value is a base (a number) and an offset.
  struct Slot {
    bool access = false;  // an access off one base
    bool lost = false;    // the bases are lost before this slot
    bool store = false;
    uint32_t base = 0, size = 0;
    int64_t off = 0;
  };
  static Slot slots_of_page[XFRAME_SLOTS];
  Slot* slots = slots_of_page;
  for (uint32_t k = first; k <= end; ++k) slots[k - first] = Slot{};
  const CrackKind* kinds = Crack_Kinds();
  uint32_t base[32];
  int64_t off[32];
  uint32_t next_base = 0;
  const auto fresh = [&](uint32_t g) {
    base[g] = next_base++;
    off[g] = 0;
  };
  const auto all_fresh = [&] {
    for (uint32_t g = 0; g < 32; ++g) fresh(g);
  };
  all_fresh();
  bool lost = false;
  for (uint32_t k = first; k <= end; ++k) {
    Slot& slot = slots[k - first];
    if (k > first && inner[k]) {
      lost = true;
      all_fresh();
    }
    slot.lost = lost;
    lost = false;
    const uint32_t w = guest::ld32(page + 4 * k);
    const uint32_t rt = (w >> 21) & 31, ra = (w >> 16) & 31, rb = (w >> 11) & 31;
    const CrackKind& kind = kinds[cracks[k] < static_cast<uint32_t>(CRACK_COUNT) ? cracks[k] : 0];
    if (const AccessRow* row = kind.access) {
      // Its base and offset, where the address is one register plus a
      // constant.
      if (row->addr == Addr::X ? ra == 0 : ra != 0) {
        const uint32_t reg = row->addr == Addr::X ? rb : ra;
        int64_t d = row->addr == Addr::X ? 0 : static_cast<int16_t>(w & 0xFFFF);
        if (row->addr == Addr::DS) d &= ~int64_t{3};
        slot.access = true;
        slot.store = row->store;
        slot.base = base[reg];
        slot.off = off[reg] + d;
        slot.size = row->size;
      }
      if (!row->store) fresh(rt);
      continue;
    }
    if (kind.kind == Kind::Addi) {
      if (ra == 0) {
        fresh(rt);
      } else {
        base[rt] = base[ra];
        off[rt] = off[ra] + static_cast<int16_t>(w & 0xFFFF);
      }
    } else if (kind.kind == Kind::Or && rt == rb) {
      // mr rA, rS
      base[ra] = base[rt];
      off[ra] = off[rt];
    } else if (kind.kind == Kind::WritesRt) {
      fresh(rt);
    } else if (kind.kind == Kind::WritesRa || kind.kind == Kind::Or) {
      fresh(ra);
    } else if (kind.kind != Kind::WritesNone) {
      // Anything else: it may write GPRs the walk does not follow, or
      // leave the straight line.
      lost = true;
      all_fresh();
    }
  }
  // Then the runs, one open at a time (rdi holds one). An access that does
  // not join the open run starts a run of its own only where no later
  // access would still join the open one.
  const size_t count = end + 1 - first;
  const auto joins_later = [&](const Gathering& run, size_t from) {
    for (size_t j = from; j < count && !slots[j].lost; ++j)
      if (slots[j].access && slots[j].base == run.base && slots[j].store == run.store &&
          run.Fits(slots[j].off, slots[j].size))
        return true;
    return false;
  };
  Gathering run;
  for (size_t i = 0; i < count; ++i) {
    const Slot& slot = slots[i];
    if (slot.lost) run.Close();
    if (!slot.access) continue;
    if (run.on && run.base == slot.base && run.store == slot.store && run.Fits(slot.off, slot.size)) {
      run.members.push_back({first + static_cast<uint32_t>(i), slot.off, slot.size});
      continue;
    }
    if (run.on && joins_later(run, i + 1)) continue;
    run.Close();
    run.on = true;
    run.base = slot.base;
    run.store = slot.store;
    run.members.push_back({first + static_cast<uint32_t>(i), slot.off, slot.size});
  }
  run.Close();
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

void translate_run_open(uint32_t run) { g_open = static_cast<int32_t>(run); }

void translate_runs_end() { g_open = -1; }

RunSlot translate_run_planned(uint32_t slot) { return g_planned && slot < XFRAME_SLOTS ? g_plan[slot] : RunSlot{}; }
