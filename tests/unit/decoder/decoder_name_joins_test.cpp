// The tables that name instructions by mnemonic, joined to the table they
// name: every name of the timing table, the two crack tables, the operand
// routines, the fast interpreter's forms and the alignment rules is a
// record of the instruction table, and every name of the translator's
// forms a number of the crack table. A name that matches nothing is a
// typo the tables themselves pass over without a word; the names below
// that stand in a table without a record are listed as data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/fast_interp.h"
#include "common/turbo/translate_forms.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/issue/core_operands.h"

namespace {

using Names = std::vector<std::string>;

Names TimingTable() {
  int count = 0;
  const CoreITimeRow* rows = CycleCore_itime_rows(&count);
  Names names;
  for (int i = 0; i < count; ++i) names.push_back(rows[i].mnemonic);
  return names;
}

Names CycleCrackTable() {
  int count = 0;
  const IOPCrackRow* rows = IOP_crack_rows(&count);
  Names names;
  for (int i = 0; i < count; ++i) {
    names.push_back(rows[i].mnemonic);
    if (rows[i].first) names.push_back(rows[i].first);
    for (const char* next : rows[i].next)
      if (next) names.push_back(next);
  }
  return names;
}

Names OperandRoutines() {
  Names names;
  for (int row = 0; const char* text = CycleCore_operand_row_names(row); ++row) {
    std::istringstream words(text);
    for (std::string name; words >> name;) names.push_back(name);
  }
  return names;
}

Names TranslatorCrackTable() {
  crack_table_init_once();
  Names names;
  for (uint32_t n = 1; n < CRACK_COUNT; ++n)
    if (std::string(crack_name(n)) != "unknown") names.push_back(crack_name(n));
  return names;
}

Names FastInterpreterForms() {
  std::set<std::string> names;
  for (int is64 = 0; is64 < 2; ++is64)
    for (uint32_t index = 0; index < 0x20000; ++index) names.insert(fastinterp_form_name(is64, index));
  return Names(names.begin(), names.end());
}

Names AlignmentRules() {
  Names names;
  for (uint32_t n = 0; const char* name = LS_Alignment_Rule_Name(n); ++n) names.push_back(name);
  return names;
}

Names TranslatorForms() {
  Names names;
  for (const TranslateFormRow* rows : {translate_form_rows(), translate_branch_rows(), translate_loadstore_rows()})
    for (const TranslateFormRow* row = rows; row->name; ++row) names.push_back(row->name);
  size_t count = 0;
  const char* const* aware = translate_cache_aware_names(&count);
  for (size_t i = 0; i < count; ++i) names.push_back(aware[i]);
  return names;
}

bool IsRecord(const std::string& name) { return InstrInfo_FindExact(InstrInfo_Static.records, name.c_str()); }

bool IsCrackName(const std::string& name) {
  static const Names crack = TranslatorCrackTable();
  return std::find(crack.begin(), crack.end(), name) != crack.end();
}

// Names the timing table carries that no instruction record has ("INVALID"
// is record 0's, which no search by name reaches).
const std::set<std::string> kTimingAbsent = {
    "cmpli", "lmd", "stxwi", "stxwx", "tlbre", "tlbsx", "tlbwe", "mtsr", "mtsrd", "mtsrdin",
    "mtsrin", "mfsr", "mfsrin", "stmd", "dccci", "dcread", "icbt", "iccci", "INVALID",
};
// Names the translator's crack table carries that no instruction record
// has: it numbers and names its instructions on its own.
const std::set<std::string> kCrackAbsent = {
    "frim", "frim.", "frin", "frin.", "frip", "frip.", "friz", "friz.",
    "selii", "selii.", "selir", "selir.", "selri", "selri.", "selrr", "selrr.",
    "lmd", "stmd", "lsdx", "stsdx", "lxvd2ux", "stxvd2ux",
};
// The fast interpreter's handler of the words no form takes, and its
// handlers that run the FP and the vector records' own routines (one form,
// many records).
const std::set<std::string> kFastAbsent = {"exit", "fp routine", "vmx routine"};
const std::set<std::string> kNone;

// The architected names of the immediate compares, which the fast paths
// carry and the instruction table splits by the L bit into word and
// doubleword records.
const std::map<std::string, Names> kCompareAliases = {
    {"cmpi", {"cmpwi", "cmpdi"}},
    {"cmpli", {"cmplwi", "cmpldi"}},
};
const std::map<std::string, Names> kNoAliases;

TEST(DecoderNameJoins, EveryNameOfATableMatchesARecordOfTheTableItNames) {
  const struct {
    const char* table;
    Names names;
    bool (*lookup)(const std::string&);
    const std::set<std::string>& absent;
    const std::map<std::string, Names>& aliases;
  } joins[] = {
      {"timing table", TimingTable(), IsRecord, kTimingAbsent, kNoAliases},
      {"cycle-level crack table", CycleCrackTable(), IsRecord, kNone, kNoAliases},
      {"operand routines", OperandRoutines(), IsRecord, kNone, kNoAliases},
      {"alignment rules", AlignmentRules(), IsRecord, kNone, kNoAliases},
      {"translator crack table", TranslatorCrackTable(), IsRecord, kCrackAbsent, kCompareAliases},
      {"fast interpreter forms", FastInterpreterForms(), IsRecord, kFastAbsent, kCompareAliases},
      {"translator forms", TranslatorForms(), IsCrackName, kNone, kNoAliases},
  };
  for (const auto& join : joins) {
    SCOPED_TRACE(join.table);
    EXPECT_FALSE(join.names.empty());
    std::set<std::string> seen_absent;
    for (const std::string& name : join.names) {
      if (auto alias = join.aliases.find(name); alias != join.aliases.end()) {
        EXPECT_FALSE(join.lookup(name)) << name << " has a record of its own: drop its alias";
        for (const std::string& record : alias->second) EXPECT_TRUE(join.lookup(record)) << name << " as " << record;
      } else if (join.absent.count(name)) {
        EXPECT_FALSE(join.lookup(name)) << name << " has a record now: take it off the list of absent names";
        seen_absent.insert(name);
      } else {
        EXPECT_TRUE(join.lookup(name)) << name << " matches nothing";
      }
    }
    for (const std::string& name : join.absent)
      EXPECT_TRUE(seen_absent.count(name)) << name << " is listed as absent but the table does not name it";
  }
}

}  // namespace
