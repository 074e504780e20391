// The interval skip list: closed intervals of cycle times, answering which
// of them contain a key. Every interval is marked on the edges of one path
// from its begin node to its end node and in the equality sets of the nodes
// on that path, so one descent to a key collects every interval holding it.
// The list only grows; everything goes with the list.
#pragma once

#include <cstdint>
#include <ostream>

#include "common/tvu/Interval.h"

namespace TVU {

class ISL {
 public:
  static constexpr uint32_t kMaxLevels = 32;

  class MarkerSet {
   public:
    class Mark {
     public:
      explicit Mark(const pInterval& ival) : m_ival(ival) {}
      const pInterval& IVal() const { return m_ival; }
      Mark* Next() const { return m_next; }

     private:
      friend class MarkerSet;
      friend class ISL;
      pInterval m_ival;
      Mark* m_prev = nullptr;
      Mark* m_next = nullptr;
    };

    MarkerSet() = default;
    MarkerSet(const MarkerSet&) = delete;
    MarkerSet& operator=(const MarkerSet&) = delete;
    ~MarkerSet();

    uint32_t Population() const { return m_pop; }
    Mark* First() const { return m_first; }
    // A new mark for ival in front of the first.
    void Add(const pInterval& ival);
    // Adds every interval of this set, first to last, to target.
    void CopyInto(MarkerSet& target) const;
    // Moves this set's marks, in order, in front of target's; this set
    // becomes empty.
    void SpliceInFront(MarkerSet& target);
    void Remove(Mark* m);
    // Removes the first mark naming ival (the same object), if any.
    void Remove(const pInterval& ival);

   private:
    friend class ISL;
    void Append(const pInterval& ival);

    Mark* m_first = nullptr;
    Mark* m_last = nullptr;
    uint32_t m_pop = 0;
  };

  class Node {
   public:
    // Links itself in front of the node list; levels 0 draws a random count.
    Node(Node*& nlist_head, Node* prev, uint64_t key, uint32_t levels);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    uint64_t Key() const { return m_key; }
    uint32_t Levels() const { return m_levels; }
    Node* Prev() const { return m_prev; }
    Node*& Next(uint32_t lvl);
    Node* Next(uint32_t lvl) const;
    MarkerSet& Marks(uint32_t lvl);
    const MarkerSet& Marks(uint32_t lvl) const;
    MarkerSet& EqMarks() { return m_eq_marks; }
    const MarkerSet& EqMarks() const { return m_eq_marks; }
    bool IsSane(std::ostream* os) const;

   private:
    friend class ISL;
    friend std::ostream& operator<<(std::ostream& os, const ISL& isl);
    static uint32_t RandomLevels();

    uint64_t m_key;
    uint32_t m_levels;
    Node** m_next;
    Node* m_prev;
    MarkerSet* m_marks;
    MarkerSet m_eq_marks;
    Node* m_nlist_next = nullptr;
    Node* m_nlist_prev = nullptr;
  };

  // A draw of random() at or below this stops a node's level count growing.
  static int64_t s_level_threshold;

  ISL();
  ISL(const ISL&) = delete;
  ISL& operator=(const ISL&) = delete;
  ~ISL();

  void Insert(const pInterval& ival);
  // The intervals containing key, once per insertion. The marks already in
  // out are reused; the first spare one gets an empty reference.
  void Find(uint64_t key, MarkerSet& out) const;

  Node* FirstNode() const;
  Node* LastNode() const;
  Node* NearestNode(uint64_t key) const;
  // Moves cursor to the node after key and gives its key, or a null cursor
  // and 0.
  uint64_t NextKey(Node*& cursor, uint64_t key) const;
  bool IsSane(std::ostream* os) const;

  uint32_t MaxLevel() const { return m_max_level; }
  uint32_t NodeCount() const { return m_nnodes; }
  uint64_t MinKey() const { return m_min_key; }
  uint64_t MaxKey() const { return m_max_key; }
  Node* Header() const { return m_head; }
  Node*& Cursor() { return m_cursor; }

 private:
  friend std::ostream& operator<<(std::ostream& os, const ISL& isl);
  Node* p_InsertKey(uint64_t key);
  void p_Mark(const pInterval& ival, Node* n_beg, Node* n_end);
  void p_ReviseMarks(Node* x, Node** update);
  void p_RemoveMarkAtLevelAlongPath(pInterval ival, uint32_t lvl, Node* beg_node,
                                    Node* end_node);
  void p_Clip();

  Node* m_head;
  uint32_t m_max_level = 0;
  Node* m_nlist_head = nullptr;
  uint32_t m_nnodes = 0;
  uint32_t m_max_nodes = 0;
  Node* m_cursor = nullptr;
  uint64_t m_min_key = 0;
  uint64_t m_max_key = 0;
};

std::ostream& operator<<(std::ostream& os, const ISL& isl);
std::ostream& operator<<(std::ostream& os, const ISL::Node& node);
std::ostream& operator<<(std::ostream& os, const ISL::MarkerSet& set);
std::ostream& operator<<(std::ostream& os, const ISL::MarkerSet::Mark& mark);

}  // namespace TVU
