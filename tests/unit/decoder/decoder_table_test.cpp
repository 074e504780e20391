// The instruction-information table: its shape, the rows the table is
// checked against, the counts of its classes and attributes, the table
// copies per id and the by-name edits.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"

namespace {

// Pins down the static instruction table and the functions that copy, edit and search it. Rec and
// Find read the static rows; the tests compare chosen rows field by field and hold the class,
// attribute and form totals to exact numbers, so adding or changing a row usually means updating
// them. Tests that edit rows work on a copy from InstrInfo_GetTable and end with
// InstrInfo_Table_FreeAll, which leaves the static table as the others expect it. The last test
// covers choosing a decoder by processor name.
const InstrInfo& Rec(uint32_t i) { return InstrInfo_Static.records[i]; }

// Unlike the library's exact search, this one starts at row 0 and so can return INVALID, which the
// row checks need. When a name occurs twice, as sc does, the first row is returned. An unknown
// name gives nullptr, and many callers below dereference the result directly.
const InstrInfo* Find(const char* name) {
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i)
    if (std::strcmp(Rec(i).name, name) == 0) return &Rec(i);
  return nullptr;
}

// Counts rows, not bits: a row adds one if it has any bit of the mask. Rows with several classes
// enter several totals, as fmadd does with 0x400040, which counts under 0x40 as well.
int Count_Class(uint32_t bit) {
  int n = 0;
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i) n += (Rec(i).class_bits & bit) ? 1 : 0;
  return n;
}
int Count_Attr(uint32_t bit) {
  int n = 0;
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i) n += (Rec(i).attr_bits & bit) ? 1 : 0;
  return n;
}

TEST(DecoderTable, Shape) {
  // The record size is fixed here, so adding or widening a field shows up at once.
  EXPECT_EQ(sizeof(InstrInfo), 88u);
  ASSERT_EQ(InstrInfo_Count(), 625u);
  EXPECT_STREQ(Rec(0).name, "INVALID");
  EXPECT_EQ(Rec(0).semantic, nullptr);
  int internal = 0, no_semantic = 0, no_operands = 0;
  std::set<std::string> templates;
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i) {
    // A row's index equals its position. Later tests depend on this when they take an index from
    // the static table and use it in a copy.
    EXPECT_EQ(Rec(i).index, i);
    EXPECT_EQ(Rec(i).iops, 1);
    EXPECT_EQ(Rec(i).cycle_word, 0);
    internal += Rec(i).internal_op;
    no_semantic += Rec(i).semantic ? 0 : 1;
    no_operands += Rec(i).cycle_operands ? 0 : 1;
    // A hard stop, because the next line builds a std::string from the pointer, which must not be
    // null.
    ASSERT_NE(Rec(i).operand_format, nullptr);
    // The set holds the text, so rows with equal templates count once even if their pointers
    // differ.
    templates.insert(Rec(i).operand_format);
    // After INVALID the records are sorted by name in byte order.
    if (i > 1) {
      // Equal neighbours are allowed because a name may repeat: rows 349 and 350 are both sc.
      EXPECT_LE(std::strcmp(Rec(i - 1).name, Rec(i).name), 0) << Rec(i).name;
    }
  }
  EXPECT_EQ(internal, 41);
  // The single row without a routine is INVALID, whose null pointer was checked above.
  EXPECT_EQ(no_semantic, 1);
  EXPECT_EQ(no_operands, 214);
  EXPECT_EQ(templates.size(), 74u);
  EXPECT_STREQ(Rec(349).name, "sc");
  EXPECT_STREQ(Rec(350).name, "sc");
}

// The expected values of one row, in the order the initialisers below use. Fields left out of it,
// such as the semantic routine, are not compared here.
struct Row {
  const char* name;
  uint32_t form, class_bits, attr_bits, optype;
  uint16_t size;
  uint32_t mem;
  uint8_t internal;
  uint32_t throughput, fpscr;
  const char* format;
};

// The rows the table is checked against.
TEST(DecoderTable, TellingRows) {
  const Row rows[] = {
      {"INVALID", 0, 0, 0x30, OPTYPE_FX, 0, 2, 0, 1, 0, "M"},
      {"add", 21, 0x1, 0, OPTYPE_FX, 0, 2, 0, 1, 0, "M\trT,rA,rB"},
      {"add_caoc", 21, 0x1, 0, OPTYPE_FX, 0, 2, 1, 1, 0, "M\trT,rA,rB"},
      {"divw", 21, 0x1, 0x50, OPTYPE_DIV, 4, 2, 0, 35, 0, "M\trT,rA,rB"},
      {"mullw", 21, 0x1, 0x40, OPTYPE_MULT, 0, 2, 0, 4, 0, "M\trT,rA,rB"},
      {"lwz", 4, 0x100, 0, OPTYPE_LOAD, 4, 0, 0, 1, 0, "M\trT,D(rA)"},
      {"lhau", 4, 0x80100, 0, OPTYPE_LOAD, 2, 0, 0, 1, 0, "M\trT,D(rA)"},
      {"lmw", 4, 0x100100, 0x30, OPTYPE_LOAD, 4, 0, 0, 1, 0, "M\trT,D(rA)"},
      {"stwcx.", 13, 0x21000, 0x10, OPTYPE_STORE, 4, 0, 0, 2, 0, "M\trS,rA,rB"},
      {"fadds", 1, 0x40, 0x400, OPTYPE_FP, 4, 2, 0, 1, 0x9B87F000, "M\tfT,fA,fB"},
      {"fmadd", 1, 0x400040, 0, OPTYPE_FMADD, 8, 2, 0, 1, 0x9B97F000, "M\tfT,fA,fC,fB"},
      {"bc", 3, 0x2, 0x20, OPTYPE_BR, 0, 2, 0, 1, 0, "PRINT_B_FORM"},
      {"mtspr", 19, 0x800, 0x34, OPTYPE_INT_SPR, 0, 2, 0, 1, 0, "M\tSPR,rS"},
      {"nop", 4, 0x200, 0, OPTYPE_FX, 0, 2, 0, 1, 0, "M"},
      {"sync", 13, 0x2000, 0x32, OPTYPE_STORE_SP, 0, 2, 0, 1, 0, "M"},
      {"support", 13, 0x400, 0, OPTYPE_FX, 0, 2, 0, 1, 0, "M"},
      {"attn", 2, 0x10000, 0x30, OPTYPE_CR, 0, 2, 0, 1, 0, "M\tI"},
      {"rfid", 20, 0x80, 0x1030, OPTYPE_FX, 0, 2, 0, 1, 0, "M"},
      {"mtmsr", 13, 0x800, 0x31, OPTYPE_INT_SPR, 0, 2, 0, 1, 0, "M\trS,L15"},
  };
  for (const Row& r : rows) {
    const InstrInfo* info = Find(r.name);
    // Stops the test on a missing name, since the lines below read through the pointer.
    ASSERT_NE(info, nullptr) << r.name;
    EXPECT_EQ(info->form, r.form) << r.name;
    EXPECT_EQ(info->class_bits, r.class_bits) << r.name;
    EXPECT_EQ(info->attr_bits, r.attr_bits) << r.name;
    EXPECT_EQ(info->optype, r.optype) << r.name;
    EXPECT_EQ(info->data_size, r.size) << r.name;
    EXPECT_EQ(info->mem_use, r.mem) << r.name;
    EXPECT_EQ(info->internal_op, r.internal) << r.name;
    EXPECT_EQ(info->iops, 1) << r.name;
    EXPECT_EQ(info->throughput, r.throughput) << r.name;
    EXPECT_EQ(info->fpscr_bits, r.fpscr) << r.name;
    // Compared as text, so the tab between the mnemonic marker and the operands matters.
    EXPECT_STREQ(info->operand_format, r.format) << r.name;
  }
}

TEST(DecoderTable, ClassAndAttributeCounts) {
  EXPECT_EQ(Count_Class(0x40), 104);        // floating point
  EXPECT_EQ(Count_Class(0x100), 50);        // loads
  EXPECT_EQ(Count_Class(0x200), 68);        // logical, rotate, shift, count, extend
  EXPECT_EQ(Count_Class(0x1000), 44);       // stores
  EXPECT_EQ(Count_Class(0x8000), 183);      // vector
  EXPECT_EQ(Count_Class(0x20000), 6);       // reserve / conditional
  EXPECT_EQ(Count_Class(0x800000), 1);      // dcbz
  EXPECT_EQ(Count_Class(0x40000000), 4);    // store-data internal operations
  EXPECT_EQ(Count_Attr(0x10), 122);         // first in group
  EXPECT_EQ(Count_Attr(0x20), 107);         // last in group
  EXPECT_EQ(Count_Attr(0x80), 0);           // fusable: set only by command
  EXPECT_EQ(Count_Attr(0x10000), 0);        // FX_IN_LSU: set only by command
  EXPECT_EQ(Count_Attr(0x1000), 3);         // rfi, rfid, hrfid
  // Indexed directly by the form number, so every row's form must stay below 23. A new form beyond
  // that needs a larger array.
  int forms[23] = {};
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i) ++forms[Rec(i).form];
  EXPECT_EQ(forms[INSTR_FORM_A], 48);
  EXPECT_EQ(forms[INSTR_FORM_D], 64);
  EXPECT_EQ(forms[INSTR_FORM_XO], 92);
  EXPECT_EQ(forms[7], 0);
  // Divides take 35 cycles, mullw 4.
  for (const char* d : {"divw", "divwu", "divd", "divdu", "divwo.", "divduo"}) EXPECT_EQ(Find(d)->throughput, 35u) << d;
  for (const char* m : {"mullw", "mullw.", "mullwo", "mullwo."}) EXPECT_EQ(Find(m)->throughput, 4u) << m;
  for (const char* m : {"mulhw", "mulhwu.", "mulli", "stwcx"}) EXPECT_EQ(Find(m)->throughput, 2u) << m;
  // Shared routines.
  EXPECT_EQ(Find("nop")->semantic, Find("ori")->semantic);
  // Rows may share a routine, so a change to one routine can affect several mnemonics. The pairs
  // below show it: cmpwi runs the cmpdi routine and bdnz the bc routine, while add. has its own.
  EXPECT_EQ(Find("nop")->semantic, &semantic_inoop);
  EXPECT_EQ(Find("cmpwi")->semantic, &semantic_cmpdi);
  EXPECT_EQ(Find("mfcrf")->semantic, &semantic_mfcr_mfcrf);
  EXPECT_EQ(Find("bdnz")->semantic, &semantic_bc);
  EXPECT_EQ(Find("bclrl")->semantic, &semantic_bclr);
  EXPECT_EQ(Find("add.")->semantic, &semantic_add_rc);
}

TEST(DecoderTable, OperationTypeNames) {
  // Case is ignored and a shortened name is enough: "int_s" finds INT_SPR, 13. Text longer than a
  // name does not match it, so "FMADDX" gives -1 and "LDV" reaches 24 and not the 3 of "ld".
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"f", 0}, {"FX", 0}, {"ld", 3}, {"st", 4}, {"ST_SP", 12}, {"int_s", 13}, {"vmperm", 18},
               {"LDV", 24}, {"bogus", -1}, {"FMADDX", -1}};
  for (const Case& c : cases) EXPECT_EQ(Name_To_Value(OpType_Names, c.text), c.value) << c.text;
  int rows = 0;
  // The table ends at a row with a null name, which is not counted.
  for (const ValueName* r = OpType_Names; r->name; ++r) ++rows;
  EXPECT_EQ(rows, 39);
  EXPECT_STREQ(Value_To_Name(OpType_Names, 13), "INT_SPR");
  // A value with no row gives a readable text in place of a null pointer.
  EXPECT_STREQ(Value_To_Name(OpType_Names, 99), "Name for 99 not found");
}

TEST(DecoderTable, CopiesAreSharedPerIdAndIndependentOfTheStaticTable) {
  // Id 0 is the static table itself, not a copy, so an edit through it would reach every test that
  // reads the static rows.
  EXPECT_EQ(InstrInfo_GetTable(0), InstrInfo_Static.records);
  InstrInfo* a = InstrInfo_GetTable(7);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, InstrInfo_Static.records);
  EXPECT_EQ(InstrInfo_GetTable(7), a);  // allocated once
  EXPECT_EQ(std::memcmp(a, InstrInfo_Static.records, sizeof(InstrInfo) * InstrInfo_Count()), 0);
  InstrInfo* b = InstrInfo_GetTable(8);
  EXPECT_NE(b, a);

  const uint32_t add = Find("add")->index;
  // Set the bit in copy 7 only. The checks below look for it there, and for its absence in copy 8
  // and in the static table.
  a[add].attr_bits |= INSTR_ATTR_FUSABLE;
  EXPECT_EQ(InstrInfo_GetTable(7)[add].attr_bits & INSTR_ATTR_FUSABLE, INSTR_ATTR_FUSABLE);
  EXPECT_EQ(b[add].attr_bits & INSTR_ATTR_FUSABLE, 0u);
  EXPECT_EQ(Rec(add).attr_bits & INSTR_ATTR_FUSABLE, 0u);
  // A decode through a copy lands in the copy.
  EXPECT_EQ(Decoder_Slot(a, 0, 0x7C000214), &a[add]);

  // The pointers a and b are not used after this. The index in add is a plain number and stays
  // valid for the new copy.
  InstrInfo_Table_FreeAll();
  // A new copy after the free is made again from the static table.
  InstrInfo* c = InstrInfo_GetTable(7);
  EXPECT_EQ(c[add].attr_bits & INSTR_ATTR_FUSABLE, 0u);
  InstrInfo_Table_FreeAll();
}

TEST(DecoderTable, SettersByName) {
  InstrInfo* t = InstrInfo_GetTable(11);
  // The indices come from the static table, as Find searches only that, and they hold in the copy
  // because the rows keep their positions.
  const uint32_t add = Find("add")->index, add_rc = Find("add.")->index, addc = Find("addc")->index;
  // The first record whose own name begins the given text, ignoring case:
  // "ADD." finds "add", not "add.".
  EXPECT_EQ(InstrInfo_SetAttrByName(t, "ADD.", 0x80), 1);
  EXPECT_EQ(t[add].attr_bits & 0x80, 0x80u);
  // The row for "add." must stay untouched: "add" sorts before it and already matches the start of
  // "ADD.".
  EXPECT_EQ(t[add_rc].attr_bits & 0x80, 0u);
  // The timing setter takes the first word and finds the first record that
  // begins with it.
  EXPECT_EQ(InstrInfo_SetTimingByName(t, "ADDC 9 cycles", 9, 3), 1);
  // The numbers stored are the arguments; the words after the mnemonic are not needed, as the next
  // call shows.
  EXPECT_EQ(t[addc].throughput, 9u);
  EXPECT_EQ(t[addc].iops, 3);
  EXPECT_EQ(InstrInfo_SetTimingByName(t, "addc", 5, 0), 1);
  EXPECT_EQ(t[addc].throughput, 5u);
  // The throughput changes to 5 while the 3 from the previous call remains.
  EXPECT_EQ(t[addc].iops, 3);  // iops below 1 leaves the count
  {
    pell_test::MessageCapture w;
    // A failed search returns 0 and warns. Both setters put the full text they were given in the
    // warning, so the second one shows "qqq more" although it searches by the first word.
    EXPECT_EQ(InstrInfo_SetAttrByName(t, "zzz", 0x80), 0);
    EXPECT_EQ(InstrInfo_SetTimingByName(t, "qqq more", 1, 1), 0);
    Message_FlushRepeats();
    EXPECT_NE(w.text().find("Instruction zzz not found"), std::string::npos) << w.text();
    EXPECT_NE(w.text().find("Instruction qqq more not found"), std::string::npos) << w.text();
  }
  // INVALID is never matched by name.
  EXPECT_EQ(InstrInfo_FindExact(t, "INVALID"), nullptr);
  // The exact search tells "add." from "add", which the attribute setter above does not.
  EXPECT_EQ(InstrInfo_FindExact(t, "add."), &t[add_rc]);
  InstrInfo_Table_FreeAll();
}

TEST(DecoderSlots, SelectDecoder) {
  // The name is accepted with or without the PROC_ prefix, and 1 means it was recognised.
  EXPECT_EQ(SelectDecoder("ZEM"), 1);
  EXPECT_EQ(SelectDecoder("PROC_ZEM"), 1);
  // The error goes to stderr, so it is captured there and not with MessageCapture. The capture has
  // to be closed by GetCapturedStderr before the text can be checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SelectDecoder("PROC_OTHER"), 0);
  // The prefix with nothing behind it counts as unrecognised too.
  EXPECT_EQ(SelectDecoder("PROC_"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("*** ERROR: SelectDecoder() called with unrecognized processor name: PROC_OTHER\n"),
            std::string::npos);
  // The slots still decode: an unknown name does not leave them empty.
  ASSERT_NE(Decoder_Slot, nullptr);
  // 0x60000000 is ori with all fields zero, and the decoder gives it the nop row, not the ori one.
  EXPECT_STREQ(Decoder_Slot(InstrInfo_Static.records, 0, 0x60000000)->name, "nop");
  EXPECT_EQ(Decoder_Map_Slot(InstrInfo_Static.records), InstrInfo_Static.records);
}

}  // namespace
