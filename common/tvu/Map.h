// The tree of named locations of one tracker handle, the location records
// that remember a node's full hop list, and the Tcl actions attached to
// them. A location is a list of hop names from "ROOT"; nodes are made as
// reports and definitions name them and stay for the life of the handle.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <tcl.h>

namespace TVU {

// A Tcl command template. "%" separates its words; the last words "C",
// "T", "I" and "X" stand for the cycle, the transaction id, its info and
// the track's text, and keep the value of the last call.
class Action {
 public:
  Action(Tcl_Interp* interp, const std::string& text);
  Action(const Action& other);
  Action& operator=(const Action&) = delete;
  ~Action() = default;

  // Runs the command with the placeholders replaced, in the global frame of
  // the action's interpreter, and gives its Tcl code. A value that is not
  // a plain word goes in as one list-quoted word.
  int Call(uint64_t cycle, const std::string& id, const std::string& info,
           const std::string& text) const;
  // The words joined as they are now.
  std::string Text() const;
  void Print(std::ostream& os) const;
  const std::vector<std::string>& Words() const { return m_words; }

 private:
  void FindPlaceholders();

  Tcl_Interp* m_interp;
  mutable std::vector<std::string> m_words;
  size_t m_cycle_word;
  size_t m_id_word;
  size_t m_info_word;
  size_t m_text_word;
};

class Map {
 public:
  // The hop names from the root; empty names the root.
  class Descriptor {
   public:
    Descriptor() = default;
    Descriptor(uint32_t count, const char** words);
    void Add_Hop(const char* hop);
    // Every name of a list ended by a null pointer.
    void Add_HopList(const char** arg_list);
    const std::vector<std::string>& Hops() const { return m_hops; }
    size_t Size() const { return m_hops.size(); }
    bool operator==(const Descriptor& other) const { return m_hops == other.m_hops; }

   private:
    std::vector<std::string> m_hops;
  };

  class Location {
   public:
    Location(const Descriptor& desc, Action* action);
    // Frees the hop list only; whoever drops a record deletes its action.
    ~Location() = default;
    Location(const Location&) = delete;
    // Takes a copy of other's action in place of its own; the hop lists
    // must be equal.
    Location& operator=(const Location& other);

    const Descriptor& Desc() const { return m_desc; }
    Action* GetAction() const { return m_action; }
    void SetAction(Action* action) { m_action = action; }

   private:
    Descriptor m_desc;
    Action* m_action;
  };

  Map(const std::string& name, uint32_t depth, Map* parent);
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
  // A node goes with its subtree, records and actions.
  ~Map();

  // The node reached by the hops from first on, or null; creates nothing.
  const Map* Lookup(const Descriptor& desc, size_t first) const;
  Map* Lookup(const Descriptor& desc, size_t first);
  // The node reached by the hops from first on, made where missing. The
  // last node adopts loc when it has no record (a fresh copy of desc when
  // loc is null), or takes loc's action when it has one.
  Map* LookupAdd(const Descriptor& desc, size_t first, Location* loc);
  Map* LookupAdd(Location* loc);

  const std::string& Name() const { return m_name; }
  uint32_t Depth() const { return m_depth; }
  Location* GetLocation() const { return m_location; }
  void SetLocation(Location* loc) { m_location = loc; }
  const Map* Parent() const { return m_parent; }
  const std::map<std::string, Map*>& Children() const { return m_children; }

 private:
  std::string m_name;
  uint32_t m_depth;
  Location* m_location = nullptr;
  std::map<std::string, Map*> m_children;
  Map* m_parent;
};

std::ostream& operator<<(std::ostream& os, const Action& action);
std::ostream& operator<<(std::ostream& os, const Map::Descriptor& desc);
std::ostream& operator<<(std::ostream& os, const Map::Location& loc);
std::ostream& operator<<(std::ostream& os, const Map& node);
// A list of names ended by a null pointer, joined by ".".
void PrintHopList(std::ostream& os, const char** hops);

}  // namespace TVU
