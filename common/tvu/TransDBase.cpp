/*
 * Turns reports into tracks and answers questions about them. A report goes through Track to the
 * transaction's Add_Track, which extends the open track or closes it into the interval list and
 * starts another. Invoke, Query, MatchList, MatchInvoke and the print by time read that list
 * alone, so an open track stays invisible to them until it closes. A transaction sits in m_live
 * until a done report or Retire moves it to m_retired; the database owns it in both places.
 */
#include "common/tvu/TransDBase.h"

#include "common/tvu/tvu_check.h"

#define DB_CHECK(cond) TVU_CHECK("common/tvu/TransDBase", cond)

namespace TVU {

namespace {

std::string TridText(const TRID& id) {
  char text[256];
  TRID_ToString(&id, text, sizeof text);
  return text;
}

// Calls visit(track) for every interval of the list holding key.
template <typename Visit>
int ForEachTrack(const ISL& isl, uint64_t key, Visit visit) {
  // Collects the matches before visiting them; the population bounds the walk. A non-zero answer
  // from visit stops it and becomes the result, which is how Tcl codes and the row limit travel
  // outward.
  ISL::MarkerSet found;
  isl.Find(key, found);
  uint32_t left = found.Population();
  for (const ISL::MarkerSet::Mark* m = found.First(); m != nullptr && left != 0; m = m->Next(), --left) {
    // The list stores plain intervals, but this database inserts nothing except tracks, and the
    // check holds it to that.
    const Transaction::Track* trk = dynamic_cast<const Transaction::Track*>(m->IVal().Get());
    DB_CHECK(trk != 0);
    if (int rc = visit(*trk)) return rc;
  }
  return 0;
}

// The hop path of a track's location, or "N/A" when its node has no record.
std::string WherePath(const Map* where) {
  if (where == nullptr || where->GetLocation() == nullptr) return "N/A";
  const std::vector<std::string>& hops = where->GetLocation()->Desc().Hops();
  std::string path;
  // Joins with dots and puts none in front: hops "a" and "b" give "a.b".
  for (size_t i = 0; i < hops.size(); ++i) path += (i != 0 ? "." : "") + hops[i];
  return path;
}

Tcl_Obj* StringObj(const std::string& s) { return Tcl_NewStringObj(s.data(), static_cast<int>(s.size())); }

bool Matches(Tcl_Interp* interp, Tcl_RegExp re, const std::string& text) {
  // Tcl answers 1 for a match, 0 for none and -1 for an error, so an error counts as no match. The
  // pattern may match anywhere in the text unless it is anchored.
  return Tcl_RegExpExec(interp, re, text.c_str(), text.c_str()) == 1;
}

}  // namespace

// ---- tracks and transactions ----

Transaction::Track::Track(Transaction* owner, uint64_t when, const Map* where, const char* text)
    : Interval(when, when), m_owner(owner), m_where(where), m_text(text != nullptr ? text : "") {}

void Transaction::Track::Print(std::ostream& os) const {
  os << "[" << Begpt();
  // A track of one cycle prints as [3], a longer one as [3..7].
  if (Endpt() != Begpt()) os << ".." << Endpt();
  os << "]";
  os << " Where:";
  if (m_where != nullptr && m_where->GetLocation() != nullptr) os << "'" << *m_where->GetLocation() << "'";
  else os << "N/A";
  os << ", Text:'" << m_text << "'";
}

Transaction::Transaction(const TRID& id, const char* info)
    : m_id(id), m_id_text(TridText(id)), m_info(info != nullptr ? info : "") {}

// Deletes the open track only. Closed tracks belong to the counted references that Close_Track
// made, and m_tracks merely points at both kinds.
Transaction::~Transaction() { delete m_open; }

void Transaction::StartTrack(uint64_t when, const Map* where, const char* text) {
  // Overwrites m_open, so the previous track must have been closed before.
  m_open = new Track(this, when, where, text);
  m_tracks.push_back(m_open);
}

void Transaction::Close_Track(ISL& isl, uint64_t end) {
  // Happens for a transaction known only through Info that is retired before it reported a
  // location.
  if (m_open == nullptr) return;
  // Producers report non-decreasing times; an earlier close keeps the
  // track one cycle long instead of turning it inside out.
  m_open->SetEndpt(end < m_open->Begpt() ? m_open->Begpt() : end);
  // Ownership passes here from the transaction to the counted reference, and m_open is cleared so
  // that the destructor does not delete the track again. The end is set before the insertion
  // because the list files an interval by its endpoints.
  pInterval shared(m_open);
  m_open = nullptr;
  isl.Insert(shared);
}

void Transaction::Add_Track(ISL& isl, uint64_t when, const Map* where, const char* text) {
  Track* cur = m_open;
  if (cur == nullptr) {
    StartTrack(when, where, text);
    return;
  }
  // The old track ends one cycle before the new one starts: opened at 10 and changed at 15, it
  // closes at 14. For a report at 10 both tracks hold cycle 10. The subtraction cannot wrap, as a
  // time of 0 always takes the first branch.
  const uint64_t close_at = when <= cur->Begpt() ? when : when - 1;
  // Locations are compared by node address, so the same place must always come as the same Map
  // node.
  if (cur->m_where != where) {
    Close_Track(isl, close_at);
    StartTrack(when, where, text);
    return;
  }
  // Same place and nothing new to say: the track stays open, and a later report or close settles
  // its end.
  if (text == nullptr) return;
  // The stretch before the first text keeps its empty text; the text starts a track of its own.
  if (cur->m_text.empty()) {
    Close_Track(isl, close_at);
    StartTrack(when, where, text);
  } else if (when > cur->Endpt()) {
    if (cur->m_text != text) {
      Close_Track(isl, close_at);
      StartTrack(when, where, text);
    } else {
      cur->SetEndpt(when);
    }
  } else {
    // A report no later than the current end replaces the text instead of splitting the track: "a"
    // then "b", both at 10, leave one track with "b". The end follows the report but never drops
    // below the beginning.
    cur->m_text = text;
    cur->SetEndpt(when < cur->Begpt() ? cur->Begpt() : when);
  }
}

std::ostream& operator<<(std::ostream& os, const Transaction& trans) {
  os << "[" << trans.IdText() << "] '" << trans.Info() << "':" << std::endl;
  for (const Transaction::Track* trk : trans.Tracks()) os << "\t" << *trk << std::endl;
  return os;
}

// ---- the database ----

TransDBase::~TransDBase() {
  // A transaction is in m_live or in m_retired, never in both, so each is deleted once.
  for (auto& live : m_live) delete live.second;
  for (Transaction* trans : m_retired) delete trans;
}

void TransDBase::Track(const TRID& id, uint64_t when, const Map& where, const char* text) {
  if (!TRID_IsValid(&id)) return;
  auto found = m_live.find(id);
  if (found != m_live.end()) {
    Transaction* trans = found->second;
    DB_CHECK(trans != 0);
    DB_CHECK(TRID_Match(const_cast<TRID*>(&(trans->ID())), const_cast<TRID*>(&id), 0));
    trans->Add_Track(m_isl, when, &where, text);
    // The done mark takes effect after the report is added, so the last track includes this cycle.
    if (TRID_IsDone(&id)) {
      m_retired.push_back(trans);
      trans->Close_Track(m_isl, when);
      m_live.erase(found);
    }
    return;
  }
  Transaction* trans = new Transaction(id, nullptr);
  trans->Add_Track(m_isl, when, &where, text);
  // A first report that is already done goes straight to the retired list. The id never enters the
  // map, so a later report with it would start a new transaction.
  if (TRID_IsDone(&id)) {
    m_retired.push_back(trans);
    trans->Close_Track(m_isl, when);
  } else {
    m_live.emplace(id, trans);
  }
}

void TransDBase::Info(const TRID& id, const char* info) {
  if (!TRID_IsValid(&id)) return;
  DB_CHECK(info != 0);
  auto found = m_live.find(id);
  if (found != m_live.end()) found->second->SetInfo(info);
  else m_live.emplace(id, new Transaction(id, info));
}

void TransDBase::Retire(const TRID& id, uint64_t when) {
  if (!TRID_IsValid(&id)) return;
  auto found = m_live.find(id);
  // An id that is not live, for instance one already retired by a done report, is ignored.
  if (found == m_live.end()) return;
  Transaction* trans = found->second;
  DB_CHECK(trans != 0);
  DB_CHECK(TRID_Match(const_cast<TRID*>(&(trans->ID())), const_cast<TRID*>(&id), 0));
  m_retired.push_back(trans);
  trans->Close_Track(m_isl, when);
  m_live.erase(found);
}

int TransDBase::Invoke(uint64_t when) const {
  return ForEachTrack(m_isl, when, [when](const Transaction::Track& trk) {
    for (const Map* node = trk.Where(); node != nullptr; node = node->Parent()) {
      const Map::Location* loc = node->GetLocation();
      // Skips to the parent, so a location without an action does not hide the actions above it.
      if (loc == nullptr || loc->GetAction() == nullptr) continue;
      const Transaction* owner = trk.Owner();
      if (int rc = loc->GetAction()->Call(when, owner->IdText(), owner->Info(), trk.Text())) return rc;
    }
    return 0;
  });
}

template <typename Visit>
int TransDBase::WalkTimes(uint64_t beg, uint64_t end, Visit visit) const {
  // A cursor of its own, so a walk does not disturb the one that the cursor functions move.
  ISL::Node* cursor = nullptr;
  uint64_t t = m_isl.NextKey(cursor, beg);
  while (cursor != nullptr && t <= end) {
    // A track is visited at each recorded time it holds, so one long track can turn up several
    // times in a single walk.
    int rc = ForEachTrack(m_isl, t, [&](const Transaction::Track& trk) { return visit(t, trk); });
    if (rc != 0) return rc;
    t = m_isl.NextKey(cursor, t);
  }
  return 0;
}

Tcl_Obj* TransDBase::MatchList(Tcl_Interp* interp, uint64_t beg, uint64_t end,
                               const std::string& pattern, uint32_t limit) const {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_RegExp re = Tcl_RegExpCompile(interp, pattern.c_str());
  // A pattern that does not compile gives an empty list, like one that matches nothing; Tcl leaves
  // the error message in the interpreter.
  if (re == nullptr) return list;
  uint32_t count = 0;
  WalkTimes(beg, end, [&](uint64_t t, const Transaction::Track& trk) {
    const Transaction* owner = trk.Owner();
    if (!Matches(interp, re, owner->Info()) && !Matches(interp, re, trk.Text())) return 0;
    Tcl_Obj* item[4] = {Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(t)), StringObj(TridText(owner->ID())),
                        StringObj(owner->Info()), StringObj(trk.Text())};
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(4, item));
    ++count;
    // Non-zero here only means the list is full: with limit 2 the walk stops after the second row,
    // while 0 never stops it.
    return limit != 0 && count >= limit ? 1 : 0;
  });
  return list;
}

int TransDBase::MatchInvoke(Tcl_Interp* interp, uint64_t beg, uint64_t end, const std::string& pattern,
                            const Action* act) const {
  DB_CHECK(act != 0);
  Tcl_RegExp re = Tcl_RegExpCompile(interp, pattern.c_str());
  // Equals TCL_ERROR, so callers can treat a bad pattern like a failing action.
  if (re == nullptr) return 1;
  return WalkTimes(beg, end, [&](uint64_t t, const Transaction::Track& trk) {
    const Transaction* owner = trk.Owner();
    if (!Matches(interp, re, owner->Info()) && !Matches(interp, re, trk.Text())) return 0;
    // Runs the caller's action rather than those of the locations; its first non-zero code ends
    // the walk and is returned.
    return act->Call(t, owner->IdText(), owner->Info(), trk.Text());
  });
}

Tcl_Obj* TransDBase::Query(uint64_t when) const {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  ISL::MarkerSet found;
  m_isl.Find(when, found);
  uint32_t left = found.Population();
  // Tracks that overlap at this time each give a row; none gives an empty list.
  for (const ISL::MarkerSet::Mark* m = found.First(); m != nullptr && left != 0; m = m->Next(), --left) {
    const Transaction::Track* t = dynamic_cast<const Transaction::Track*>(m->IVal().Get());
    DB_CHECK(t != 0);
    Tcl_Obj* item[3] = {StringObj(t->Owner()->Info()), StringObj(WherePath(t->Where())), StringObj(t->Text())};
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(3, item));
  }
  return list;
}

void TransDBase::Print(std::ostream& os, uint64_t when) const {
  os << "At time=" << when << ": ";
  ISL::MarkerSet found;
  m_isl.Find(when, found);
  if (found.Population() == 0) {
    os << "N/A" << std::endl;
    return;
  }
  os << std::endl;
  uint32_t left = found.Population();
  for (const ISL::MarkerSet::Mark* m = found.First(); m != nullptr && left != 0; m = m->Next(), --left) {
    DB_CHECK(m->IVal()->Contains(when));
    os << "\t";
    // The qualified call bypasses the Track override, so location and text are left out.
    m->IVal()->Interval::Print(os);
    os << std::endl;
  }
}

void TransDBase::Print(std::ostream& os, const TRID& id) const {
  auto found = m_live.find(id);
  if (found != m_live.end()) {
    os << *found->second;
    return;
  }
  // Reached only when no live transaction has the id. Several retired ones may match, since an id
  // can be reported again after it retires, and all are printed.
  for (const Transaction* trans : m_retired)
    if (TRID_Match(&trans->ID(), &id, 0)) os << *trans;
}

std::ostream& operator<<(std::ostream& os, const TransDBase& db) {
  os << "TRANSACTION LIST:" << std::endl;
  for (const Transaction* trans : db.m_retired) os << *trans << std::endl;
  os << "TRANSACTION MAP:" << std::endl;
  for (const auto& live : db.m_live) os << *live.second << std::endl;
  os << std::endl << "ISL:" << std::endl << db.m_isl << std::endl;
  return os;
}

std::ostream& operator<<(std::ostream& os, const std::list<pInterval>& ivals) {
  for (const pInterval& ival : ivals) {
    ival->Print(os);
    os << std::endl;
  }
  return os;
}

}  // namespace TVU
