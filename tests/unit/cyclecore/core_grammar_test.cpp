// The operation-list, unit-list and slot-list grammars.
#include <cstring>
#include <string>

#include "core_config_fixture.h"

namespace core_test {
namespace {

// Each value is a bit position, so it must stay below 32. Bits({0, 3}) gives 0x9, a repeated value
// changes nothing and an empty list gives 0.
uint32_t Bits(std::initializer_list<int> types) {
  uint32_t m = 0;
  for (int t : types) m |= 1u << t;
  return m;
}

// Terms are applied from left to right. INT|SDI sets types 0, 1, 2, 13 and 20, and !INT_DIV then
// clears 2. ALL covers types 0 to 23 and leaves out 24, which LD and an empty term do reach.
// Putting ! before ALL does not clear the set.
TEST(CoreOpsSpec, TermsActInOrder) {
  const struct {
    const char* text;
    uint32_t mask;
  } cases[] = {
      {"ALL", 0xFFFFFFu},
      {"all", 0xFFFFFFu},
      {"ALL|!BR", 0xFFFFFFu & ~Bits({10, 14})},
      {"INT|SDI|!INT_DIV", Bits({0, 1, 13, 20})},
      {"LD|ST", Bits({3, 4, 12, 23, 24})},
      {"FP", Bits({5, 6, 7, 8, 9})},
      {"VM", Bits({15, 16, 17, 18, 19})},
      {"ST", Bits({4, 12})},
      {"FX|", (1u << 25) - 1},         // an empty term adds every type, LDV too
      {"FX||", (1u << 25) - 1},
      {"ALL|!", 0},                    // "!" alone empties the set
      {"!ALL", 0xFFFFFFu},
      {"NOTHING", 0},                  // a term that names nothing changes nothing
      {"CR|NOTHING", Bits({11})},
      {"INT|SDI", Bits({0, 1, 2, 13, 20})},
      {"INT|SDI|!INT_SRU", Bits({0, 1, 2, 20})},
      {"BR|CR", Bits({10, 11, 14})},
      {"FP|SDF|VM|SDV", Bits({5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 21, 22})},
      {"fpmul", Bits({6})},
      {"FMULX", 0},                    // longer than every name it starts like
  };
  for (const auto& c : cases) {
    // The starting value is junk on purpose: NOTHING must yield 0, which fails if the parser
    // merges its terms into what the caller passed in.
    uint32_t mask = 0xDEAD;
    EXPECT_TRUE(CycleCore_parse_ops_spec(c.text, &mask)) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
}

// Null, empty and 129-character texts are refused with exactly one fatal message each. A text of
// 128 characters is the longest shown to pass.
TEST(CoreOpsSpec, BadStringsAreRefused) {
  const std::string long_text(129, 'F');
  const std::string edge(128, 'F');
  // The cast gives the list a single element type. A bare nullptr beside the const char* values
  // would leave the loop's list type undeducible.
  for (const char* text : {static_cast<const char*>(nullptr), "", long_text.c_str()}) {
    pell_test::MessageCapture capture;
    uint32_t mask = 7;
    EXPECT_FALSE(CycleCore_parse_ops_spec(text, &mask));
    EXPECT_EQ(capture.fatals().size(), 1u);
    EXPECT_NE(capture.fatals()[0].find("CycleCore_parse_ops_spec: bad string "), std::string::npos);
  }
  uint32_t mask = 0;
  // Only the length matters here. A run of F names no type, and an unknown term is not an error.
  EXPECT_TRUE(CycleCore_parse_ops_spec(edge.c_str(), &mask));
}

TEST(CoreOpsSpec, PrintedNames) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{0, "FX"}, {13, "INT_SPR"}, {19, "VSP"}, {20, "SDI"}, {21, "SDF"}, {22, "SDV"}, {23, "LDF"}, {24, "LDV"}};
  for (const auto& c : cases) EXPECT_STREQ(CycleCore_op_type_name(c.type), c.name);
  char text[128];
  // Names come out in rising type order joined by bars, here for types 3, 4 and 23.
  EXPECT_STREQ(CycleCore_ops_mask_text(Bits({3, 4, 23}), text, sizeof text), "LOAD|STORE|LDF");
}

// A record with the defaults' units: FPU0 0, FXU0 1, LSU0 2, BRU0 3, VMU0 4.
CycleCoreConfig DefaultUnits() {
  CycleCoreConfig c{};
  // Type 4 has a count of 0 but still a first index, 3, the same as type 3. That is why CRU0
  // resolves to unit 3 in the test below.
  const uint16_t first[CORE_UNIT_TYPES] = {0, 1, 2, 3, 3, 4};
  const uint16_t count[CORE_UNIT_TYPES] = {1, 1, 1, 1, 0, 1};
  for (int t = 0; t < CORE_UNIT_TYPES; ++t) {
    c.unit_first[t] = first[t];
    c.unit_count[t] = count[t];
  }
  // The sum of the counts above, 1+1+1+1+0+1. Valid unit indexes are therefore 0 to 4.
  c.num_units = 5;
  return c;
}

// A unit's index is its type's first index plus the number in the text, so FXU1 is 1+1 = 2. That
// is also LSU0's index, yet lsu_has_agen stays false, so the flag follows the name and not the
// index.
TEST(CoreFuSpec, UnitListsName) {
  const struct {
    const char* text;
    std::vector<int> units;
    bool agen;
  } cases[] = {
      {"FPU0|VMU0", {0, 4}, false},
      {"fxu0", {1}, false},
      {"FXU1", {2}, false},  // past the FXUs: unit numbers are not compared with the counts
      {"LSU0|BRU0", {2, 3}, true},
      {"CRU0", {3}, false},  // no CRU: the BRUs' first index
  };
  for (const auto& c : cases) {
    // A new record for each case, since parsing can set lsu_has_agen and the LSU0 case would
    // otherwise leak into the CRU0 case after it.
    CycleCoreConfig config = DefaultUnits();
    ConfigIQPort port;
    ASSERT_TRUE(CycleCore_parse_fu_spec(&config, c.text, &port, 0, 0)) << c.text;
    // Stops on a wrong count, because the loop below indexes port.units by the expected length.
    // The order must match the text too.
    ASSERT_EQ(port.num_units, c.units.size()) << c.text;
    for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(port.units[i], c.units[i]) << c.text;
    EXPECT_EQ(config.lsu_has_agen, c.agen) << c.text;
  }
  CycleCoreConfig config = DefaultUnits();
  ConfigIQPort port;
  // A leftover count shows that a null list resets the port to no units. Null is accepted, while
  // an empty string is refused in the next test.
  port.num_units = 3;
  EXPECT_TRUE(CycleCore_parse_fu_spec(&config, nullptr, &port, 0, 0));
  EXPECT_EQ(port.num_units, 0);
}

TEST(CoreFuSpec, BadListsAreRefused) {
  // 126 + 3 = 129 characters, one more than the longest operation list accepted above.
  const std::string long_text = std::string(126, 'F') + "U0|";
  // FPU5 works out to 0+5 = 5, just past the last unit, 4. The row of eight FPU0 terms shows that
  // repeats are counted and not merged.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "CycleCore_parse_fu_spec: bad string ."},
      {"XYZ0", "CycleCore_parse_fu_spec: bad string XYZ0."},
      {"FXUx", "CycleCore_parse_fu_spec: bad string FXUx."},
      {"FPU5", "CycleCore_parse_fu_spec: bad string FPU5."},     // beyond the unit table
      {"VMU9999", "CycleCore_parse_fu_spec: bad string VMU9999."},
      {"FPU0|FPU0|FPU0|FPU0|FPU0|FPU0|FPU0|FPU0", "Too many FUs-8 of IQ-2-1"},
  };
  for (const auto& c : cases) {
    CycleCoreConfig config = DefaultUnits();
    ConfigIQPort port;
    pell_test::MessageCapture capture;
    // The last two arguments, 2 and 1, only identify the queue and port in the message, as in
    // IQ-2-1.
    EXPECT_FALSE(CycleCore_parse_fu_spec(&config, c.text, &port, 2, 1)) << c.text;
    ASSERT_FALSE(capture.fatals().empty()) << c.text;
    EXPECT_EQ(capture.fatals().back(), c.message);
  }
  CycleCoreConfig config = DefaultUnits();
  ConfigIQPort port;
  EXPECT_FALSE(CycleCore_parse_fu_spec(&config, long_text.c_str(), &port, 0, 0));
}

TEST(CoreSlotIqs, QueueListsEncodeOneOrTwoQueues) {
  // Type 0 is taken by all three queues, type 5 only by queue 0, type 3 only by queue 1 and type
  // 10 by none, so one call produces each kind of entry.
  ConfigIQInfo iqs[3] = {};
  iqs[0].op_mask = Bits({0, 5});
  iqs[1].op_mask = Bits({0, 3});
  iqs[2].op_mask = Bits({0});
  uint32_t entries[CORE_OP_TYPES] = {};
  ASSERT_TRUE(CycleCore_parse_slot_iqs(entries, iqs, 3, "0|1"));
  // An entry holds a tag, the first queue in the bits from 16 up and the second queue in the low
  // bits. A type that no listed queue takes gets 0.
  EXPECT_EQ(entries[0], IQMAP_TWO | (0u << 16) | 1u);
  EXPECT_EQ(entries[5], IQMAP_ONE | (0u << 16));
  EXPECT_EQ(entries[3], IQMAP_ONE | (1u << 16));
  EXPECT_EQ(entries[10], 0u);
  ASSERT_TRUE(CycleCore_parse_slot_iqs(entries, iqs, 3, "1|0"));
  EXPECT_EQ(entries[0], IQMAP_TWO | (0u << 16) | 1u);  // the lower queue first

  // An entry has room for two queues, so adding queue 2 overflows FX, the only type it takes.
  // Queue 3 is out of range for a count of 3. A trailing bar is an error here, unlike in the
  // operation lists.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"0|1|2", "CycleCore_parse_slot_iqs: FX has too many queues."},
      {"3", "CycleCore_parse_slot_iqs: bad string 3."},
      {"", "CycleCore_parse_slot_iqs: bad string ."},
      {"0|", "CycleCore_parse_slot_iqs: bad string 0|."},
  };
  for (const auto& c : bad) {
    pell_test::MessageCapture capture;
    EXPECT_FALSE(CycleCore_parse_slot_iqs(entries, iqs, 3, c.text)) << c.text;
    ASSERT_FALSE(capture.fatals().empty()) << c.text;
    EXPECT_EQ(capture.fatals().back(), c.message);
  }
}

// With one or two queues the entry uses the tagged form. With more it is a plain bit mask of
// queues, so FX in queues 0 to 3 gives 0xF and LOAD in queues 0 to 2 gives 0x7.
TEST(CoreIssueQMap, DefaultMapsEncodeTheQueueSets) {
  CycleCoreConfig config{};
  ConfigIQInfo iqs[4] = {};
  iqs[0].op_mask = 0x1FFFFFFu;
  iqs[1].op_mask = 0x1FFFFFFu & ~Bits({OPT_BR});
  iqs[2].op_mask = Bits({OPT_FX, OPT_LOAD});
  iqs[3].op_mask = Bits({OPT_FX});
  uint32_t entries[CORE_OP_TYPES];
  ASSERT_TRUE(IssueQMap_build_default(entries, iqs, 0, 4, &config));
  EXPECT_EQ(entries[OPT_FX], 0xFu);                        // four queues: a mask
  EXPECT_EQ(entries[OPT_LOAD], 0x7u);                      // three
  EXPECT_EQ(entries[OPT_STORE], IQMAP_TWO | 1u);           // queues 0 and 1
  EXPECT_EQ(entries[OPT_BR], IQMAP_ONE);                   // queue 0 only
  // A dispatch queue's share of the queues, numbered from its first.
  ConfigIQInfo share[2] = {};
  share[0].op_mask = 0x1FFFFFFu;
  share[1].op_mask = 0x1FFFFFFu & ~Bits({OPT_LOAD});
  // The arguments 2, 2 mean that share[0] is queue 2 and share[1] is queue 3. Entries hold these
  // overall numbers, not the positions within the share.
  ASSERT_TRUE(IssueQMap_build_default(entries, share, 2, 2, &config));
  EXPECT_EQ(entries[OPT_LOAD], IQMAP_ONE | (2u << 16));
  EXPECT_EQ(entries[OPT_FX], IQMAP_TWO | (2u << 16) | 3u);
}

TEST(CoreIssueQMap, TypeWithoutAQueue) {
  ConfigIQInfo iqs[1] = {};
  // Both SDI and CR start without a queue. CR gets its queue back before the first build, which
  // leaves SDI as the only type in question.
  iqs[0].op_mask = 0x1FFFFFFu & ~Bits({OPT_SDI, OPT_CR});
  uint32_t entries[CORE_OP_TYPES];
  CycleCoreConfig config{};
  {
    // The store-data types take no slot unless stores are dual issued.
    iqs[0].op_mask |= Bits({OPT_CR});
    EXPECT_TRUE(IssueQMap_build_default(entries, iqs, 0, 1, &config));
    EXPECT_EQ(entries[OPT_SDI], 0u);
  }
  // With these two settings on, SDI needs a queue, so the same queue table that built before must
  // now fail and name the type.
  config.stores_dual_issued = true;
  config.fx_st_take_iq_slot = true;
  pell_test::MessageCapture capture;
  EXPECT_FALSE(IssueQMap_build_default(entries, iqs, 0, 1, &config));
  ASSERT_FALSE(capture.fatals().empty());
  EXPECT_EQ(capture.fatals().back(), "SDI has no place to go");
}

}  // namespace
}  // namespace core_test
