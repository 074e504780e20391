// Builds the decode tree from the instruction encodings at compile time.
//
// Each record reached by an instruction word has one pattern: a word decodes
// to it when (word & mask) == value and no more specific pattern matches as
// well (nop inside ori, mflr inside mfspr, bdnz inside bc). Patterns may only
// overlap by inclusion; anything else fails the build.
//
// Node format (words of the flat tree; a node is named by its first word):
//   header: bits 24-31 type (1 field node, 0 match node), bits 0-15 count.
//   field node: count descriptors {bits 16-21 shift, bits 0-15 mask}, then
//     one signed child entry for every index 0 .. OR of the masks; the index
//     is the OR of ((word >> shift) & mask) over the descriptors.
//   match node: mask word, default record, then count pairs {value, child};
//     the pairs are compared from the last to the first against word & mask.
//   A child entry >= 0 is a record index, -n continues at word n.
//
// The builder starts at the primary opcode and at every node decodes the
// bits that all remaining patterns share: a field node on them (at most six
// bits at a time, the upper ones first), or a match node when a few values
// cover them, or when one general pattern stands under a few specific ones.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace decoder_tree {

struct Pattern {
  uint32_t mask;
  uint32_t value;
  int32_t index;  // record index
};

constexpr uint32_t kFieldNode = 1;
constexpr uint32_t kMatchNode = 0;
constexpr uint32_t kMaxFieldBits = 6;
constexpr int kMaxMatchPairs = 8;

class Builder {
 public:
  constexpr explicit Builder(const std::vector<Pattern>& patterns) : patterns_(patterns) {}

  constexpr std::vector<uint32_t> Build() {
    std::vector<int32_t> all;
    for (size_t i = 0; i < patterns_.size(); ++i) all.push_back(static_cast<int32_t>(i));
    // The root is always a node: a field node on the primary opcode.
    Field_Node(0, 0, all, 0xFC000000u);
    return std::move(words_);
  }

 private:
  const std::vector<Pattern>& patterns_;
  std::vector<uint32_t> words_;

  static constexpr bool Consistent(const Pattern& p, uint32_t known_mask, uint32_t known_value) {
    return ((p.value ^ known_value) & p.mask & known_mask) == 0;
  }

  // The most specific of the patterns that every word of the subtree matches;
  // the others must contain it.
  constexpr int32_t Best(const std::vector<int32_t>& determined) const {
    int32_t best = determined[0];
    for (int32_t c : determined)
      if (std::popcount(patterns_[c].mask) > std::popcount(patterns_[best].mask)) best = c;
    for (int32_t c : determined)
      if ((patterns_[c].mask & patterns_[best].mask) != patterns_[c].mask)
        throw "two instruction patterns overlap without one containing the other";
    return patterns_[best].index;
  }

  // Returns the child entry for the words that agree with known_value on
  // known_mask, among the candidates.
  constexpr int32_t Child(uint32_t known_mask, uint32_t known_value, const std::vector<int32_t>& candidates) {
    std::vector<int32_t> live, determined, open;
    for (int32_t c : candidates) {
      if (!Consistent(patterns_[c], known_mask, known_value)) continue;
      live.push_back(c);
      if ((patterns_[c].mask & ~known_mask) == 0)
        determined.push_back(c);
      else
        open.push_back(c);
    }
    if (live.empty()) return 0;  // INVALID
    if (open.empty()) return Best(determined);

    uint32_t common = ~0u;
    for (int32_t c : open) common &= patterns_[c].mask & ~known_mask;

    if (!determined.empty()) {
      // One general pattern under specific ones that all test the same
      // further bits: a match node whose default is the general pattern.
      bool same = true;
      const uint32_t extra = patterns_[open[0]].mask & ~known_mask;
      for (int32_t c : open) same = same && (patterns_[c].mask & ~known_mask) == extra;
      if (same) return -Match_Node(known_mask, known_value, live, extra, Best(determined));
      if (common == 0) throw "instruction patterns cannot be told apart";
      return -Field_Node(known_mask, known_value, live, Top_Bits(common));
    }

    if (common == 0) throw "instruction patterns cannot be told apart";
    std::vector<uint32_t> values;
    for (int32_t c : open) {
      const uint32_t v = patterns_[c].value & common;
      bool seen = false;
      for (uint32_t x : values) seen = seen || x == v;
      if (!seen) values.push_back(v);
    }
    // A few values over many bits: a match node (three words and a pair per
    // value) when it is smaller than the field node's table.
    const uint32_t bits = static_cast<uint32_t>(std::popcount(common));
    const bool few = values.size() <= static_cast<size_t>(kMaxMatchPairs);
    if (few && (bits > kMaxFieldBits || 3 + 2 * values.size() < 2 + (size_t{1} << bits)))
      return -Match_Node(known_mask, known_value, live, common, 0);
    return -Field_Node(known_mask, known_value, live, Top_Bits(common));
  }

  static constexpr uint32_t Top_Bits(uint32_t bits) {
    while (static_cast<uint32_t>(std::popcount(bits)) > kMaxFieldBits) bits &= bits - 1;  // drop the lowest
    return bits;
  }

  // A field node on the given instruction bits; returns its position.
  constexpr int32_t Field_Node(uint32_t known_mask, uint32_t known_value, const std::vector<int32_t>& candidates,
                               uint32_t bits) {
    // Contiguous runs of the bits, lowest first, packed onto the index.
    struct Run {
      uint32_t shift, width;
    };
    std::vector<Run> runs;
    for (uint32_t b = 0; b < 32;) {
      if (!(bits >> b & 1)) {
        ++b;
        continue;
      }
      uint32_t w = 0;
      while (b + w < 32 && (bits >> (b + w) & 1)) ++w;
      runs.push_back({b, w});
      b += w;
    }
    const auto position = static_cast<int32_t>(words_.size());
    words_.push_back((kFieldNode << 24) | static_cast<uint32_t>(runs.size()));
    uint32_t offset = 0;
    for (const Run& r : runs) {
      const uint32_t mask = ((1u << r.width) - 1) << offset;
      words_.push_back(((r.shift - offset) << 16) | mask);
      offset += r.width;
    }
    const uint32_t entries = 1u << offset;
    const size_t table = words_.size();
    for (uint32_t i = 0; i < entries; ++i) words_.push_back(0);
    for (uint32_t i = 0; i < entries; ++i) {
      uint32_t value = 0, used = 0;
      for (const Run& r : runs) {
        value |= ((i >> used) & ((1u << r.width) - 1)) << r.shift;
        used += r.width;
      }
      words_[table + i] = static_cast<uint32_t>(Child(known_mask | bits, known_value | value, candidates));
    }
    return position;
  }

  // A match node on the mask; returns its position.
  constexpr int32_t Match_Node(uint32_t known_mask, uint32_t known_value, const std::vector<int32_t>& candidates,
                               uint32_t mask, int32_t fallback) {
    std::vector<uint32_t> values;
    for (int32_t c : candidates) {
      const Pattern& p = patterns_[c];
      if ((p.mask & mask) != mask) continue;  // the general pattern is the default
      const uint32_t v = p.value & mask;
      bool seen = false;
      for (uint32_t x : values) seen = seen || x == v;
      if (!seen) values.push_back(v);
    }
    const auto position = static_cast<int32_t>(words_.size());
    words_.push_back((kMatchNode << 24) | static_cast<uint32_t>(values.size()));
    words_.push_back(mask);
    words_.push_back(static_cast<uint32_t>(fallback));
    const size_t pairs = words_.size();
    for (size_t i = 0; i < values.size(); ++i) {
      words_.push_back(values[i]);
      words_.push_back(0);
    }
    for (size_t i = 0; i < values.size(); ++i)
      words_[pairs + 2 * i + 1] =
          static_cast<uint32_t>(Child(known_mask | mask, known_value | values[i], candidates));
    return position;
  }
};

// The tree of a pattern list, as a vector (constant evaluation only).
constexpr std::vector<uint32_t> Build_Tree(const std::vector<Pattern>& patterns) {
  Builder b(patterns);
  return b.Build();
}

}  // namespace decoder_tree
