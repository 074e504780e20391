#include "common/tvu/ISL.h"

#include <cstdlib>

#define ISL_CHECK(cond) TVU_CHECK("common/tvu/ISL", cond)

namespace TVU {

namespace {

// ival spans [a, b]: it begins at or before a and ends at or after b.
bool Spans(const pInterval& ival, uint64_t a, uint64_t b) {
  return ival->Begpt() <= a && b <= ival->Endpt();
}

}  // namespace

int64_t ISL::s_level_threshold = 1073741823;

// ---- marker sets ----

ISL::MarkerSet::~MarkerSet() {
  Mark* m = m_first;
  while (m != nullptr) {
    Mark* next = m->m_next;
    delete m;
    m = next;
  }
}

void ISL::MarkerSet::Add(const pInterval& ival) {
  Mark* m = new Mark(ival);
  m->m_next = m_first;
  if (m_first != nullptr) m_first->m_prev = m;
  else m_last = m;
  m_first = m;
  ++m_pop;
}

void ISL::MarkerSet::Append(const pInterval& ival) {
  Mark* m = new Mark(ival);
  m->m_prev = m_last;
  if (m_last != nullptr) m_last->m_next = m;
  else m_first = m;
  m_last = m;
}

void ISL::MarkerSet::CopyInto(MarkerSet& target) const {
  for (Mark* m = m_first; m != nullptr; m = m->m_next) target.Add(m->m_ival);
}

void ISL::MarkerSet::SpliceInFront(MarkerSet& target) {
  if (m_first == nullptr) return;
  m_last->m_next = target.m_first;
  if (target.m_first != nullptr) target.m_first->m_prev = m_last;
  else target.m_last = m_last;
  target.m_first = m_first;
  target.m_pop += m_pop;
  m_first = m_last = nullptr;
  m_pop = 0;
}

void ISL::MarkerSet::Remove(Mark* m) {
  ISL_CHECK(m != 0);
  ISL_CHECK(m_pop > 0);
  if (m->m_prev != nullptr) m->m_prev->m_next = m->m_next;
  else m_first = m->m_next;
  if (m->m_next != nullptr) m->m_next->m_prev = m->m_prev;
  else m_last = m->m_prev;
  delete m;
  --m_pop;
}

void ISL::MarkerSet::Remove(const pInterval& ival) {
  Mark* found = m_first;
  while (found != nullptr && found->m_ival.Get() != ival.Get()) found = found->m_next;
  if (found == nullptr) return;
  if (found != m_first && ival->Begpt() < m_first->m_ival->Begpt()) {
    found->m_ival = m_first->m_ival;
    Remove(m_first);
  } else {
    Remove(found);
  }
}

// ---- nodes ----

uint32_t ISL::Node::RandomLevels() {
  uint32_t levels = 1;
  for (;;) {
    if (static_cast<int64_t>(random()) <= s_level_threshold) break;
    if (levels > kMaxLevels - 1) break;
    ++levels;
  }
  return levels;
}

ISL::Node::Node(Node*& nlist_head, Node* prev, uint64_t key, uint32_t levels)
    : m_key(key), m_levels(levels != 0 ? levels : RandomLevels()), m_prev(prev) {
  m_next = new Node*[m_levels];
  for (uint32_t i = 0; i < m_levels; ++i) m_next[i] = nullptr;
  for (uint32_t i = 0; i < m_levels; ++i) ISL_CHECK(m_next[i] == 0);
  m_marks = new MarkerSet[m_levels];
  m_nlist_next = nlist_head;
  if (nlist_head != nullptr) nlist_head->m_nlist_prev = this;
  nlist_head = this;
}

ISL::Node::~Node() {
  delete[] m_next;
  delete[] m_marks;
}

ISL::Node*& ISL::Node::Next(uint32_t lvl) {
  ISL_CHECK(lvl < m_levels);
  return m_next[lvl];
}

ISL::Node* ISL::Node::Next(uint32_t lvl) const {
  ISL_CHECK(lvl < m_levels);
  return m_next[lvl];
}

ISL::MarkerSet& ISL::Node::Marks(uint32_t lvl) {
  ISL_CHECK(lvl < m_levels);
  return m_marks[lvl];
}

const ISL::MarkerSet& ISL::Node::Marks(uint32_t lvl) const {
  ISL_CHECK(lvl < m_levels);
  return m_marks[lvl];
}

// ---- the list ----

ISL::ISL() { m_head = new Node(m_nlist_head, nullptr, 0, kMaxLevels); }

ISL::~ISL() {
  Node* n = m_nlist_head;
  while (n != nullptr) {
    Node* next = n->m_nlist_next;
    delete n;
    n = next;
  }
  m_nlist_head = nullptr;
}

ISL::Node* ISL::p_InsertKey(uint64_t key) {
  Node* update[kMaxLevels];
  Node* pred = nullptr;
  if (m_max_level != 0) {
    Node* x = m_head;
    for (int32_t lvl = static_cast<int32_t>(m_max_level) - 1; lvl >= 0; --lvl) {
      while (x->Next(lvl) != nullptr && x->Next(lvl)->Key() < key) x = x->Next(lvl);
      update[lvl] = x;
    }
    Node* succ = x->Next(0);
    if (succ != nullptr && succ->Key() == key) return succ;
    if (x != m_head) pred = x;
  }
  Node* n = new Node(m_nlist_head, pred, key, 0);
  ++m_nnodes;
  uint32_t levels = n->Levels();
  for (uint32_t lvl = 0; lvl < levels && lvl < m_max_level; ++lvl) {
    n->Next(lvl) = update[lvl]->Next(lvl);
    update[lvl]->Next(lvl) = n;
  }
  if (levels > m_max_level) {
    for (uint32_t lvl = m_max_level; lvl < levels; ++lvl) {
      update[lvl] = m_head;
      n->Next(lvl) = m_head->Next(lvl);
      m_head->Next(lvl) = n;
    }
    m_max_level = levels;
  }
  if (n->Next(0) != nullptr) n->Next(0)->m_prev = n;
  else m_max_key = key;
  if (pred == nullptr) m_min_key = key;
  p_ReviseMarks(n, update);
  return n;
}

void ISL::Insert(const pInterval& ival) {
  const Interval* m_ptr = ival.Get();
  TVU_CHECK(TVU_REF_SOURCE, m_ptr != 0);
  Node* n_beg = p_InsertKey(ival->Begpt());
  ISL_CHECK(n_beg != 0);
  ISL_CHECK(n_beg->Key() == ival->Begpt());
  Node* n_end = p_InsertKey(ival->Endpt());
  ISL_CHECK(n_end != 0);
  ISL_CHECK(n_end->Key() == ival->Endpt());
  p_Mark(ival, n_beg, n_end);
  p_Clip();
}

void ISL::p_Mark(const pInterval& ival, Node* n_beg, Node* n_end) {
  ISL_CHECK(ival.Get() != 0);
  ISL_CHECK(n_beg != 0);
  ISL_CHECK(n_end != 0);
  const uint64_t end = ival->Endpt();
  if (ival->Contains(n_beg->Key())) n_beg->EqMarks().Add(ival);
  Node* x = n_beg;
  uint32_t lvl = 0;
  while (x->Next(lvl) != nullptr && x->Key() >= ival->Begpt() && x->Next(lvl)->Key() <= end) {
    while (lvl + 1 < x->Levels() && x->Next(lvl + 1) != nullptr &&
           x->Next(lvl + 1)->Key() <= end)
      ++lvl;
    x->Marks(lvl).Add(ival);
    x = x->Next(lvl);
    if (ival->Contains(x->Key())) x->EqMarks().Add(ival);
  }
  while (x->Key() != n_end->Key()) {
    uint32_t l = lvl;
    while (l >= 1 && !(x->Next(l) != nullptr && x->Next(l)->Key() <= end)) --l;
    x->Marks(l).Add(ival);
    Node* n = x->Next(l);
    ISL_CHECK(n != 0);
    x = n;
    if (ival->Contains(x->Key())) x->EqMarks().Add(ival);
    lvl = l;
  }
}

void ISL::p_RemoveMarkAtLevelAlongPath(pInterval ival, uint32_t lvl, Node* beg_node,
                                       Node* end_node) {
  ISL_CHECK(ival.Get() != 0);
  ISL_CHECK(beg_node != 0);
  ISL_CHECK(end_node != 0);
  Node* x = beg_node;
  while (x != end_node) {
    x->Marks(lvl).Remove(ival);
    x->EqMarks().Remove(ival);
    Node* n = x->Next(lvl);
    ISL_CHECK(n != 0);
    x = n;
  }
  end_node->EqMarks().Remove(ival);
}

void ISL::p_ReviseMarks(Node* x, Node** update) {
  Node* n = x;
  ISL_CHECK(n != 0);
  if (x->Levels() == 1) {
    update[0]->Marks(0).CopyInto(x->Marks(0));
    x->Marks(0).CopyInto(x->EqMarks());
    return;
  }
  MarkerSet promoted;
  MarkerSet newly_promoted;

  // Outgoing edges of x.
  uint32_t i = 0;
  while (i + 2 <= x->Levels() && x->Next(i + 1) != nullptr) {
    Node* far = x->Next(i + 1);
    for (MarkerSet::Mark* m = update[i]->Marks(i).First(); m != nullptr;) {
      MarkerSet::Mark* next = m->Next();
      const pInterval& ival = m->IVal();
      if (Spans(ival, x->Key(), far->Key())) {
        newly_promoted.Add(ival);
        p_RemoveMarkAtLevelAlongPath(ival, i, x->Next(i), far);
      } else {
        x->Marks(i).Add(ival);
      }
      m = next;
    }
    for (MarkerSet::Mark* m = promoted.First(); m != nullptr;) {
      MarkerSet::Mark* next = m->Next();
      pInterval ival = m->IVal();
      if (Spans(ival, x->Key(), far->Key())) {
        p_RemoveMarkAtLevelAlongPath(ival, i, x->Next(i), far);
      } else {
        x->Marks(i).Add(ival);
        Node* succ = x->Next(i);
        if (succ != nullptr && ival->Contains(succ->Key())) succ->EqMarks().Add(ival);
        promoted.Remove(m);
      }
      m = next;
    }
    newly_promoted.SpliceInFront(promoted);
    ++i;
  }
  {
    Node* succ = x->Next(i);
    for (MarkerSet::Mark* m = promoted.First(); m != nullptr; m = m->Next())
      if (succ != nullptr && m->IVal()->Contains(succ->Key())) succ->EqMarks().Add(m->IVal());
    promoted.SpliceInFront(x->Marks(i));
    update[i]->Marks(i).CopyInto(x->Marks(i));
  }

  // Incoming edges of x.
  i = 0;
  while (i + 2 <= x->Levels() && update[i + 1] != m_head) {
    Node* near = update[i + 1];
    for (MarkerSet::Mark* m = update[i]->Marks(i).First(); m != nullptr;) {
      MarkerSet::Mark* next = m->Next();
      pInterval ival = m->IVal();
      if (Spans(ival, near->Key(), x->Key())) {
        newly_promoted.Add(ival);
        p_RemoveMarkAtLevelAlongPath(ival, i, near, x);
      }
      m = next;
    }
    for (MarkerSet::Mark* m = promoted.First(); m != nullptr;) {
      MarkerSet::Mark* next = m->Next();
      pInterval ival = m->IVal();
      if (update[i] != m_head && Spans(ival, update[i]->Key(), x->Key()) &&
          !Spans(ival, near->Key(), x->Key())) {
        update[i]->Marks(i).Add(ival);
        if (ival->Contains(update[i]->Key())) update[i]->EqMarks().Add(ival);
        promoted.Remove(m);
      } else {
        p_RemoveMarkAtLevelAlongPath(ival, i, near, x);
      }
      m = next;
    }
    newly_promoted.SpliceInFront(promoted);
    ++i;
  }
  for (MarkerSet::Mark* m = promoted.First(); m != nullptr; m = m->Next())
    if (m->IVal()->Contains(update[i]->Key())) update[i]->EqMarks().Add(m->IVal());
  promoted.SpliceInFront(update[i]->Marks(i));

  for (uint32_t lvl = 0; lvl < x->Levels(); ++lvl) x->Marks(lvl).CopyInto(x->EqMarks());
}

void ISL::Find(uint64_t key, MarkerSet& out) const {
  MarkerSet::Mark* spare = out.m_first;
  uint32_t pop = 0;
  auto collect = [&](const MarkerSet& set) {
    for (MarkerSet::Mark* m = set.m_first; m != nullptr; m = m->m_next) {
      if (spare != nullptr) {
        spare->m_ival = m->m_ival;
        spare = spare->m_next;
      } else {
        out.Append(m->m_ival);
      }
      ++pop;
    }
  };
  if (m_max_level != 0) {
    const Node* x = m_head;
    for (int32_t lvl = static_cast<int32_t>(m_max_level) - 1; lvl >= 0; --lvl) {
      while (x->Next(lvl) != nullptr && x->Next(lvl)->Key() <= key) x = x->Next(lvl);
      if (x == m_head) continue;
      if (x->Key() == key) {
        collect(x->EqMarks());
        break;
      }
      collect(x->Marks(lvl));
    }
  }
  if (spare != nullptr) spare->m_ival = pInterval();
  out.m_pop = pop;
}

void ISL::p_Clip() {
  if (m_max_nodes == 0 || m_nnodes == 0) return;
  while (m_nnodes > m_max_nodes) {
    Node* curr = m_head->Next(0);
    if (curr == nullptr) break;
    for (uint32_t i = 0; i < curr->Levels(); ++i) {
      ISL_CHECK(m_head->Next(i) == curr);
      m_head->Next(i) = curr->Next(i);
    }
    if (curr->m_nlist_prev != nullptr) {
      curr->m_nlist_prev->m_nlist_next = curr->m_nlist_next;
    } else {
      ISL_CHECK(curr == m_nlist_head);
      m_nlist_head = curr->m_nlist_next;
    }
    if (curr->m_nlist_next != nullptr) curr->m_nlist_next->m_nlist_prev = curr->m_nlist_prev;
    delete curr;
    --m_nnodes;
  }
}

// ---- navigation ----

ISL::Node* ISL::FirstNode() const { return m_head != nullptr ? m_head->Next(0) : nullptr; }

ISL::Node* ISL::LastNode() const {
  if (m_max_level == 0) return nullptr;
  Node* x = m_head;
  int32_t lvl = static_cast<int32_t>(m_max_level) - 1;
  while (lvl >= 0) {
    if (x->Next(lvl) != nullptr) x = x->Next(lvl);
    else --lvl;
  }
  return x;
}

ISL::Node* ISL::NearestNode(uint64_t key) const {
  if (m_max_level == 0) return nullptr;
  Node* x = m_head;
  for (int32_t lvl = static_cast<int32_t>(m_max_level) - 1; lvl >= 0; --lvl)
    while (x->Next(lvl) != nullptr && x->Next(lvl)->Key() < key) x = x->Next(lvl);
  Node* c = x->Next(0) != nullptr ? x->Next(0) : x;
  if (c->m_prev == nullptr || c->Key() == key) return c;
  uint64_t c_dist = c->Key() > key ? c->Key() - key : key - c->Key();
  uint64_t p_dist = key - c->m_prev->Key();
  return c_dist > p_dist ? c->m_prev : c;
}

uint64_t ISL::NextKey(Node*& cursor, uint64_t key) const {
  if (m_max_level == 0) {
    cursor = nullptr;
    return 0;
  }
  Node* x;
  if (cursor != nullptr && cursor->Key() <= key) {
    x = cursor;
  } else {
    x = m_head;
    cursor = m_head;
  }
  if (key > x->Key()) {
    for (int32_t lvl = static_cast<int32_t>(x->Levels()) - 1; lvl >= 0; --lvl)
      while (x->Next(lvl) != nullptr && x->Next(lvl)->Key() < key) x = x->Next(lvl);
  }
  cursor = x->Next(0);
  return cursor != nullptr ? cursor->Key() : 0;
}

// ---- checks ----

bool ISL::Node::IsSane(std::ostream* os) const {
  for (uint32_t i = 0; i < m_levels; ++i) {
    const Node* succ = m_next[i];
    if (succ != nullptr && succ->m_levels <= i) {
      if (os != nullptr)
        *os << "INSANE-- Node[key:" << m_key << ", lvl: " << m_levels << "] "
            << "Edge[" << i << "]->Node[key: " << succ->m_key << ", lvl: " << succ->m_levels
            << "] (too few levels)" << std::endl;
      return false;
    }
  }
  return true;
}

bool ISL::IsSane(std::ostream* os) const {
  if (m_head == nullptr) {
    if (os != nullptr) *os << "INSANE-- Header is NULL" << std::endl;
    return false;
  }
  for (uint32_t lvl = 0; lvl < m_max_level; ++lvl) {
    const Node* n = m_head->Next(lvl);
    if (n != nullptr && !n->IsSane(os)) return false;
  }
  for (uint32_t lvl = m_max_level; lvl < m_head->Levels(); ++lvl) {
    if (m_head->Next(lvl) != nullptr) {
      if (os != nullptr)
        *os << "INSANE-- Header node at level " << lvl << "(at or above current max of "
            << m_max_level << ") " << "is non-NULL" << std::endl;
      return false;
    }
  }
  return true;
}

// ---- printing ----

std::ostream& operator<<(std::ostream& os, const ISL::MarkerSet::Mark& mark) {
  if (mark.IVal().IsEmpty()) os << "<*>";
  else os << *mark.IVal();
  return os;
}

std::ostream& operator<<(std::ostream& os, const ISL::MarkerSet& set) {
  os << "{ pop:" << set.Population() << ", ";
  if (set.First() == nullptr) os << "EMPTY ";
  for (const ISL::MarkerSet::Mark* m = set.First(); m != nullptr; m = m->Next()) os << *m << " ";
  os << "}" << std::endl;
  return os;
}

std::ostream& operator<<(std::ostream& os, const ISL::Node& node) {
  os << "Node[key:" << node.Key() << ", lvl: " << node.Levels() << "]" << std::endl;
  os << "\tEqMarks: " << node.EqMarks();
  for (uint32_t i = 0; i < node.Levels(); ++i) {
    os << "\tEdge[" << i << "] -> ";
    const ISL::Node* succ = node.Next(i);
    if (succ != nullptr) os << "Node[" << succ->Key() << "], Marks: " << node.Marks(i);
    else os << "NIL" << std::endl;
  }
  os << std::endl;
  return os;
}

std::ostream& operator<<(std::ostream& os, const ISL& isl) {
  os << "ISL[max lvl: " << isl.m_max_level << "]" << std::endl;
  for (const ISL::Node* n = isl.m_nlist_head; n != nullptr; n = n->m_nlist_next) {
    if (n == isl.m_head) os << "<HEADER> ";
    os << *n;
  }
  os << std::endl;
  return os;
}

}  // namespace TVU
