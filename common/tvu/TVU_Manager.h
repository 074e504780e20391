// The registry of tracker handles: one per process, made on first use and
// never destroyed. Handles are never removed, so a handle stays valid for the
// life of the program.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/tvu/Map.h"
#include "common/tvu/TransDBase.h"

namespace TVU {

class Manager {
 public:
  struct Node {
    std::string name;
    uint32_t index = 0;
    uint8_t enabled = 0;
    TransDBase database;
    Map root{"ROOT", 0, nullptr};
  };

  static Manager& Instance();

  // The handle of that name, made (disabled) when there is none.
  Node* Add(const std::string& name);
  // The handle of that name, or null.
  Node* Lookup(const std::string& name) const;
  // The handle of that index, or null when there are not that many.
  Node* At(uint32_t index) const;
  bool Known(const void* p) const;
  void EnableAll(bool on);
  const std::vector<Node*>& Nodes() const { return m_nodes; }

 private:
  Manager() = default;
  std::vector<Node*> m_nodes;
  std::map<std::string, Node*> m_by_name;
  std::set<const void*> m_known;
};

std::ostream& operator<<(std::ostream& os, const Manager::Node& node);
std::ostream& operator<<(std::ostream& os, const Manager& manager);

}  // namespace TVU
