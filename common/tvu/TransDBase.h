// The transactions of one tracker handle and their tracks: closed spans of
// cycles a transaction spent at one location with one text. Closed tracks
// live in the interval skip list, which answers the time queries; the open
// track of a transaction grows outside it until a report moves it on.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <string>

#include <tcl.h>

#include "common/tvu/ISL.h"
#include "common/tvu/Interval.h"
#include "common/tvu/Map.h"
#include "tools/trans_id/trans_id.h"

namespace TVU {

class Transaction {
 public:
  class Track : public Interval {
   public:
    Track(Transaction* owner, uint64_t when, const Map* where, const char* text);
    void Print(std::ostream& os) const override;

    Transaction* Owner() const { return m_owner; }
    const Map* Where() const { return m_where; }
    const std::string& Text() const { return m_text; }

   private:
    friend class Transaction;
    Transaction* m_owner;
    const Map* m_where;
    std::string m_text;
  };

  Transaction(const TRID& id, const char* info);
  virtual ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const TRID& ID() const { return m_id; }
  const std::string& IdText() const { return m_id_text; }
  const std::string& Info() const { return m_info; }
  void SetInfo(const char* info) { m_info = info; }
  Track* Open() const { return m_open; }
  const std::list<Track*>& Tracks() const { return m_tracks; }

  // One report of the transaction at where, at when.
  void Add_Track(ISL& isl, uint64_t when, const Map* where, const char* text);
  // Ends the open track at end (never before its beginning) into the list.
  void Close_Track(ISL& isl, uint64_t end);

 private:
  void StartTrack(uint64_t when, const Map* where, const char* text);

  TRID m_id;
  std::string m_id_text;
  std::string m_info;
  Track* m_open = nullptr;
  std::list<Track*> m_tracks;
};

std::ostream& operator<<(std::ostream& os, const Transaction& trans);

class TransDBase {
 public:
  TransDBase() = default;
  TransDBase(const TransDBase&) = delete;
  TransDBase& operator=(const TransDBase&) = delete;
  ~TransDBase();

  void Track(const TRID& id, uint64_t when, const Map& where, const char* text);
  void Info(const TRID& id, const char* info);
  void Retire(const TRID& id, uint64_t when);
  // Runs the actions of every track holding when, each from its own
  // location up to the root; the first non-zero Tcl code ends it.
  int Invoke(uint64_t when) const;
  int MatchInvoke(Tcl_Interp* interp, uint64_t beg, uint64_t end, const std::string& pattern,
                  const Action* act) const;
  // {time id info text} for every track matching at every recorded time in
  // [beg, end]; limit 0 lists all.
  Tcl_Obj* MatchList(Tcl_Interp* interp, uint64_t beg, uint64_t end, const std::string& pattern,
                     uint32_t limit) const;
  // {info location text} for every track holding when.
  Tcl_Obj* Query(uint64_t when) const;
  void Print(std::ostream& os, uint64_t when) const;
  void Print(std::ostream& os, const TRID& id) const;

  ISL& Isl() { return m_isl; }
  const ISL& Isl() const { return m_isl; }
  const std::list<Transaction*>& Retired() const { return m_retired; }

 private:
  struct IdLess {
    bool operator()(const TRID& a, const TRID& b) const { return TRID_LessThan(&a, &b) != 0; }
  };
  // Calls visit(t, track) for every track holding a recorded time t of
  // [beg, end], once per such time; a non-zero answer ends the walk.
  template <typename Visit>
  int WalkTimes(uint64_t beg, uint64_t end, Visit visit) const;

  friend std::ostream& operator<<(std::ostream& os, const TransDBase& db);
  std::map<TRID, Transaction*, IdLess> m_live;
  std::list<Transaction*> m_retired;
  ISL m_isl;
};

std::ostream& operator<<(std::ostream& os, const TransDBase& db);
// Each interval of the list, by its own Print, on a line of its own.
std::ostream& operator<<(std::ostream& os, const std::list<pInterval>& ivals);

}  // namespace TVU
