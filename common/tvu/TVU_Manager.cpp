/*
 * Keeps every handle in three containers that share the same Node objects: by index, by name and
 * by address. Add is the one place that fills them, so they agree as long as it updates all three.
 */
#include "common/tvu/TVU_Manager.h"

namespace TVU {

Manager& Manager::Instance() {
  static Manager* manager = new Manager;
  return *manager;
}

Manager::Node* Manager::Add(const std::string& name) {
  if (Node* found = Lookup(name)) return found;
  Node* node = new Node;
  node->name = name;
  // Taken before the push, so the index equals the node's position in m_nodes, as At relies on.
  node->index = static_cast<uint32_t>(m_nodes.size());
  m_nodes.push_back(node);
  m_by_name.emplace(name, node);
  m_known.insert(node);
  return node;
}

Manager::Node* Manager::Lookup(const std::string& name) const {
  auto it = m_by_name.find(name);
  return it == m_by_name.end() ? nullptr : it->second;
}

Manager::Node* Manager::At(uint32_t index) const {
  return index < m_nodes.size() ? m_nodes[index] : nullptr;
}

// Compares addresses only and never reads through p.
bool Manager::Known(const void* p) const { return m_known.count(p) != 0; }

void Manager::EnableAll(bool on) {
  for (Node* node : m_nodes) node->enabled = on ? 1 : 0;
}

std::ostream& operator<<(std::ostream& os, const Manager::Node& node) {
  return os << "<key='" << node.name << "', idx=" << node.index << ">" << std::endl;
}

std::ostream& operator<<(std::ostream& os, const Manager& manager) {
  for (const Manager::Node* node : manager.Nodes()) os << *node << std::endl;
  return os;
}

}  // namespace TVU
