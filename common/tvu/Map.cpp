/*
 * Turns command templates into Tcl scripts and keeps the tree of named locations that those
 * commands hang on. An action is split into words once, and each call overwrites its placeholder
 * words before joining and running them. Lookups walk the tree one hop name at a time, and
 * LookupAdd also makes the missing nodes and settles the last node's location record. A node owns
 * its children, its record and that record's action.
 */
#include "common/tvu/Map.h"

#include <cinttypes>
#include <cstdio>

#include "common/tvu/tvu_check.h"

#define MAP_CHECK(cond) TVU_CHECK("common/tvu/Map", cond)

namespace TVU {

namespace {

// value as one Tcl word: unchanged when it needs no quoting, else braced or
// backslashed the way a list element is, so that it never substitutes.
std::string QuotedWord(const std::string& value) {
  // The string form of a one-element list is that element, quoted: "a b" becomes {a b} and an
  // empty value becomes {}. The reference taken here keeps the list alive until its string has
  // been copied out.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(value.data(), static_cast<int>(value.size())));
  int len = 0;
  const char* text = Tcl_GetStringFromObj(list, &len);
  std::string word(text, static_cast<size_t>(len));
  Tcl_DecrRefCount(list);
  return word;
}

}  // namespace

// ---- actions ----

Action::Action(Tcl_Interp* interp, const std::string& text) : m_interp(interp) {
  size_t pos = 0;
  for (;;) {
    size_t start = text.find_first_not_of('%', pos);
    if (start == std::string::npos) break;
    // The run of percent signs before a word decides how many it keeps: a single one only
    // separates, a longer run leaves half, rounded down. "puts %C" gives "puts " and "C", while
    // "a%%b" gives "a" and "%b". Signs with no word after them are dropped.
    size_t skipped = start - pos;
    size_t end = text.find('%', start);
    if (end == std::string::npos) end = text.size();
    size_t from = skipped >= 2 ? start - skipped / 2 : start;
    m_words.push_back(text.substr(from, end - from));
    pos = end;
  }
  FindPlaceholders();
}

Action::Action(const Action& other) : m_interp(other.m_interp), m_words(other.m_words) {
  FindPlaceholders();
}

void Action::FindPlaceholders() {
  // The word count is no valid index, so it marks a placeholder as absent. The scan runs to the
  // end, so of two equal placeholders the later one wins and the earlier stays literal text.
  m_cycle_word = m_id_word = m_info_word = m_text_word = m_words.size();
  for (size_t i = 0; i < m_words.size(); ++i) {
    const std::string& w = m_words[i];
    if (w == "C") m_cycle_word = i;
    else if (w == "T") m_id_word = i;
    else if (w == "I") m_info_word = i;
    else if (w == "X") m_text_word = i;
  }
}

int Action::Call(uint64_t cycle, const std::string& id, const std::string& info,
                 const std::string& text) const {
  // Values replace whole words and the word count stays the same, so the stored indices still hold
  // on the next call. The cycle is only digits and needs no quoting.
  const size_t unset = m_words.size();
  if (m_cycle_word != unset) m_words[m_cycle_word] = std::to_string(cycle);
  if (m_id_word != unset) m_words[m_id_word] = QuotedWord(id);
  if (m_info_word != unset) m_words[m_info_word] = QuotedWord(info);
  if (m_text_word != unset) m_words[m_text_word] = QuotedWord(text);
  // The script is joined into a local string, so a nested call of this action that rewrites the
  // words cannot change the text being run.
  std::string command = Text();
  return Tcl_EvalEx(m_interp, command.c_str(), static_cast<int>(command.size()), TCL_EVAL_GLOBAL);
}

std::string Action::Text() const {
  std::string text;
  for (const std::string& w : m_words) text += w;
  return text;
}

void Action::Print(std::ostream& os) const {
  // Goes by index rather than content, so the placeholders show as such even after a call has
  // filled them with values.
  for (size_t i = 0; i < m_words.size(); ++i) {
    if (i == m_cycle_word) os << "<CYCLE>";
    else if (i == m_id_word) os << "<ID>";
    else if (i == m_info_word) os << "<INFO>";
    else if (i == m_text_word) os << "<TEXT>";
    else os << m_words[i];
  }
}

std::ostream& operator<<(std::ostream& os, const Action& action) {
  action.Print(os);
  return os;
}

// ---- descriptors and location records ----

Map::Descriptor::Descriptor(uint32_t count, const char** words) {
  for (uint32_t i = 0; i < count; ++i) {
    MAP_CHECK(words[i] != 0);
    m_hops.emplace_back(words[i]);
  }
}

void Map::Descriptor::Add_Hop(const char* hop) {
  MAP_CHECK(hop != 0);
  m_hops.emplace_back(hop);
}

void Map::Descriptor::Add_HopList(const char** arg_list) {
  MAP_CHECK(arg_list != 0);
  for (const char** hop = arg_list; *hop != nullptr; ++hop) m_hops.emplace_back(*hop);
}

Map::Location::Location(const Descriptor& desc, Action* action) : m_desc(desc), m_action(action) {}

Map::Location& Map::Location::operator=(const Location& loc) {
  // Assigning a record to itself would otherwise delete the action and then copy from it.
  if (this == &loc) return *this;
  MAP_CHECK(m_desc == loc.m_desc);
  delete m_action;
  // Each record needs its own copy, since actions are deleted record by record and a shared one
  // would be freed twice. A source without an action leaves this record without one too.
  m_action = loc.m_action != nullptr ? new Action(*loc.m_action) : nullptr;
  return *this;
}

std::ostream& operator<<(std::ostream& os, const Map::Descriptor& desc) {
  const std::vector<std::string>& hops = desc.Hops();
  for (size_t i = 0; i < hops.size(); ++i) os << (i != 0 ? "." : "") << hops[i];
  return os;
}

void PrintHopList(std::ostream& os, const char** hops) {
  for (const char** hop = hops; hop != nullptr && *hop != nullptr; ++hop)
    os << (hop != hops ? "." : "") << *hop;
}

std::ostream& operator<<(std::ostream& os, const Map::Location& loc) {
  os << "Desc={" << loc.Desc() << "}";
  if (loc.GetAction() != nullptr) os << ", Action={" << *loc.GetAction() << "}";
  return os;
}

// ---- nodes ----

Map::Map(const std::string& name, uint32_t depth, Map* parent)
    : m_name(name), m_depth(depth), m_parent(parent) {}

Map::~Map() {
  for (auto& child : m_children) delete child.second;
  // The record does not free its action, so the action has to go first, while the record can still
  // be asked for it.
  if (m_location != nullptr) delete m_location->GetAction();
  delete m_location;
}

const Map* Map::Lookup(const Descriptor& desc, size_t first) const {
  const Map* node = this;
  // This node's own name is never compared; hop number first is looked up among its children. When
  // first is at or past the end of the hops, the answer is this node itself.
  for (size_t i = first; i < desc.Size(); ++i) {
    auto nmci = node->m_children.find(desc.Hops()[i]);
    if (nmci == node->m_children.end()) return nullptr;
    MAP_CHECK(nmci->second != 0);
    node = nmci->second;
  }
  return node;
}

Map* Map::Lookup(const Descriptor& desc, size_t first) {
  return const_cast<Map*>(static_cast<const Map*>(this)->Lookup(desc, first));
}

Map* Map::LookupAdd(const Descriptor& desc, size_t first, Location* loc) {
  Map* node = this;
  for (size_t i = first; i < desc.Size(); ++i) {
    const std::string& hop = desc.Hops()[i];
    auto found = node->m_children.find(hop);
    Map* child;
    if (found == node->m_children.end()) {
      // From a node at depth 0, the hops "a", "b" make "a" at depth 1 and "b" at depth 2. Nodes
      // made on the way get no record; only the last one does, below.
      child = new Map(hop, node->m_depth + 1, node);
      node->m_children.emplace(hop, child);
    } else {
      child = found->second;
    }
    MAP_CHECK(child != 0);
    node = child;
  }
  if (node->m_location == nullptr) {
    // An adopted loc belongs to the node from here on and is deleted with it. In the other branch
    // only its action is copied, so loc stays with the caller, and its hop list must equal that of
    // the existing record.
    node->m_location = loc != nullptr ? loc : new Location(desc, nullptr);
  } else if (loc != nullptr && loc != node->m_location) {
    *node->m_location = *loc;
  }
  return node;
}

Map* Map::LookupAdd(Location* loc) {
  MAP_CHECK(loc != 0);
  return LookupAdd(loc->Desc(), 0, loc);
}

std::ostream& operator<<(std::ostream& os, const Map& node) {
  os << "Map Node -- '" << node.Name() << "' (" << node.Depth() << ")"
     << " -> " << (node.Parent() != nullptr ? node.Parent()->Name() : std::string("NULL")) << ":"
     << std::endl;
  os << "\tLocation: ";
  if (node.GetLocation() != nullptr) os << *node.GetLocation() << std::endl;
  else os << "NULL" << std::endl;
  for (const auto& child : node.Children())
    os << "\t[" << child.first << "]: " << child.second->Name() << " (" << child.second->Depth() << ")"
       << std::endl;
  // Each child prints its own subtree in full before the next begins, after the short list of
  // direct children above.
  for (const auto& child : node.Children()) os << *child.second;
  return os;
}

}  // namespace TVU
