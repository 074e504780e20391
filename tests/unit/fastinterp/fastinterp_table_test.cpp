// The fast interpreter's dispatch tables and small tables: which handler
// each of the 131,072 entries holds, checked against the form list kept
// here as data and against the decoder's reading of the same words; the
// CR-field mask tables and the bit-field extract.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "common/processor/core/decode/decoder.h"
#include "common/turbo/fast_interp.h"

namespace {

// The forms by encoding: primary opcode, how the low 11 bits select, the
// extended opcode and the record bit (-1: either).
// kVX: the low 11 bits are xo; kVA: the low 6 bits are (any vC).
enum Kind { kAll, kX, kM, kMD, kDS, kLow2, kBc, kA, kVX, kVA };
struct Form {
  const char* name;
  uint32_t op;
  Kind kind;
  uint32_t xo;
  int rc;
};
constexpr Form kForms[] = {
    {"addi", 14, kAll, 0, 0}, {"addis", 15, kAll, 0, 0}, {"add", 31, kX, 266, 0}, {"add.", 31, kX, 266, 1},
    {"subf", 31, kX, 40, 0}, {"subf.", 31, kX, 40, 1}, {"neg", 31, kX, 104, 0}, {"neg.", 31, kX, 104, 1},
    {"addic", 12, kAll, 0, 0}, {"addic.", 13, kAll, 0, 0}, {"addc", 31, kX, 10, 0}, {"adde", 31, kX, 138, 0},
    {"adde.", 31, kX, 138, 1}, {"addze", 31, kX, 202, 0}, {"addme", 31, kX, 234, 0}, {"subfic", 8, kAll, 0, 0},
    {"subfc", 31, kX, 8, 0}, {"subfe", 31, kX, 136, 0}, {"subfe.", 31, kX, 136, 1}, {"mulli", 7, kAll, 0, 0},
    {"mullw", 31, kX, 235, 0}, {"mulld", 31, kX, 233, 0}, {"mulhw", 31, kX, 75, 0}, {"mulhw", 31, kX, 587, 0},
    {"mulhwu", 31, kX, 11, 0}, {"mulhwu", 31, kX, 523, 0}, {"mulhd", 31, kX, 73, 0}, {"mulhd", 31, kX, 585, 0},
    {"mulhdu", 31, kX, 9, 0}, {"mulhdu", 31, kX, 521, 0}, {"divw", 31, kX, 491, 0}, {"divwu", 31, kX, 459, 0},
    {"divd", 31, kX, 489, 0}, {"divdu", 31, kX, 457, 0}, {"andi.", 28, kAll, 0, 0}, {"andis.", 29, kAll, 0, 0},
    {"ori", 24, kAll, 0, 0}, {"oris", 25, kAll, 0, 0}, {"xori", 26, kAll, 0, 0}, {"xoris", 27, kAll, 0, 0},
    {"and", 31, kX, 28, 0}, {"and.", 31, kX, 28, 1}, {"andc", 31, kX, 60, 0}, {"andc.", 31, kX, 60, 1},
    {"or", 31, kX, 444, 0}, {"or.", 31, kX, 444, 1}, {"orc", 31, kX, 412, 0}, {"nor", 31, kX, 124, 0},
    {"nor.", 31, kX, 124, 1}, {"nand", 31, kX, 476, 0}, {"xor", 31, kX, 316, 0}, {"xor.", 31, kX, 316, 1},
    {"eqv", 31, kX, 284, 0}, {"extsb", 31, kX, 954, 0}, {"extsb.", 31, kX, 954, 1}, {"extsh", 31, kX, 922, 0},
    {"extsw", 31, kX, 986, 0}, {"cntlzw", 31, kX, 26, 0}, {"cntlzd", 31, kX, 58, 0}, {"rlwinm", 21, kM, 0, 0},
    {"rlwinm.", 21, kM, 0, 1}, {"rlwimi", 20, kM, 0, 0}, {"rlwimi.", 20, kM, 0, 1}, {"rlwnm", 23, kM, 0, 0},
    {"rldicl", 30, kMD, 0, 0}, {"rldicl.", 30, kMD, 0, 1}, {"rldicr", 30, kMD, 1, 0}, {"rldicr.", 30, kMD, 1, 1},
    {"rldic", 30, kMD, 2, 0}, {"rldimi", 30, kMD, 3, 0}, {"slw", 31, kX, 24, 0}, {"srw", 31, kX, 536, 0},
    {"sld", 31, kX, 27, 0}, {"srd", 31, kX, 539, 0}, {"sraw", 31, kX, 792, 0}, {"srawi", 31, kX, 824, 0},
    {"srawi.", 31, kX, 824, 1}, {"srad", 31, kX, 794, 0}, {"sradi", 31, kX, 826, 0}, {"sradi", 31, kX, 827, 0},
    {"cmp", 31, kX, 0, -1}, {"cmpl", 31, kX, 32, -1}, {"cmpi", 11, kAll, 0, 0}, {"cmpli", 10, kAll, 0, 0},
    {"tw", 31, kX, 4, -1}, {"twi", 3, kAll, 0, 0}, {"tdi", 2, kAll, 0, 0}, {"mcrf", 19, kX, 0, 0},
    {"crxor", 19, kX, 193, 0}, {"cror", 19, kX, 449, 0}, {"mfcr", 31, kX, 19, -1}, {"mtcrf", 31, kX, 144, -1},
    {"b", 18, kLow2, 0, 0}, {"ba", 18, kLow2, 2, 0}, {"bl", 18, kLow2, 1, 0}, {"bc", 16, kBc, 0, 0},
    {"bcl", 16, kBc, 0, 1}, {"bclr", 19, kX, 16, 0}, {"bclrl", 19, kX, 16, 1}, {"bcctr", 19, kX, 528, 0},
    {"bcctrl", 19, kX, 528, 1}, {"mfspr", 31, kX, 339, -1}, {"mtspr", 31, kX, 467, -1},
    {"lbz", 34, kAll, 0, 0}, {"lbzu", 35, kAll, 0, 0}, {"lbzx", 31, kX, 87, -1}, {"lbzux", 31, kX, 119, -1},
    {"lhz", 40, kAll, 0, 0}, {"lhzu", 41, kAll, 0, 0}, {"lhzx", 31, kX, 279, -1}, {"lha", 42, kAll, 0, 0},
    {"lhax", 31, kX, 343, -1}, {"lwz", 32, kAll, 0, 0}, {"lwzu", 33, kAll, 0, 0}, {"lwzx", 31, kX, 23, -1},
    {"lwa", 58, kDS, 2, 0}, {"lwax", 31, kX, 341, -1}, {"lwbrx", 31, kX, 534, -1}, {"ld", 58, kDS, 0, 0},
    {"ldu", 58, kDS, 1, 0}, {"ldx", 31, kX, 21, -1}, {"stb", 38, kAll, 0, 0}, {"stbu", 39, kAll, 0, 0},
    {"stbx", 31, kX, 215, -1}, {"sth", 44, kAll, 0, 0}, {"sthu", 45, kAll, 0, 0}, {"sthx", 31, kX, 407, -1},
    {"stw", 36, kAll, 0, 0}, {"stwu", 37, kAll, 0, 0}, {"stwx", 31, kX, 151, -1}, {"stwux", 31, kX, 183, -1},
    {"stwbrx", 31, kX, 662, -1}, {"std", 62, kDS, 0, 0}, {"stdu", 62, kDS, 1, 0}, {"stdx", 31, kX, 149, -1},
    {"stdux", 31, kX, 181, -1},  {"fmr", 63, kX, 72, 0},       {"lfd", 50, kAll, 0, 0},     {"lfdu", 51, kAll, 0, 0},
    {"stfd", 54, kAll, 0, 0},    {"stfdu", 55, kAll, 0, 0},    {"sync", 31, kX, 598, 0},    {"eieio", 31, kX, 854, 0},
    {"isync", 19, kX, 150, 0},   {"dcbz", 31, kX, 1014, 0},    {"dcbst", 31, kX, 54, -1},   {"dcbf", 31, kX, 86, -1},
    {"dcbt", 31, kX, 278, -1},   {"dcbtst", 31, kX, 246, -1},  {"icbi", 31, kX, 982, -1},   {"lmw", 46, kAll, 0, 0},
    {"stmw", 47, kAll, 0, 0},    {"lswi", 31, kX, 597, -1},    {"stswi", 31, kX, 725, -1},
    {"lwarx", 31, kX, 20, -1},   {"ldarx", 31, kX, 84, -1},    {"stwcx.", 31, kX, 150, 1},
    {"stdcx.", 31, kX, 214, 1},  {"mfmsr", 31, kX, 83, -1},
    {"lfdx", 31, kX, 599, -1},   {"lfdux", 31, kX, 631, -1},   {"stfdx", 31, kX, 727, -1},  {"stfdux", 31, kX, 759, -1},
    {"lfs", 48, kAll, 0, 0},     {"lfsu", 49, kAll, 0, 0},     {"lfsx", 31, kX, 535, -1},   {"lfsux", 31, kX, 567, -1},
    {"stfs", 52, kAll, 0, 0},    {"stfsu", 53, kAll, 0, 0},    {"stfsx", 31, kX, 663, -1},  {"stfsux", 31, kX, 695, -1},
    {"stfiwx", 31, kX, 983, -1},
    {"lvx", 31, kX, 103, -1},    {"lvxl", 31, kX, 359, -1},    {"stvx", 31, kX, 231, -1},   {"stvxl", 31, kX, 487, -1},
    {"vadduwm", 4, kVX, 128, 0}, {"vand", 4, kVX, 1028, 0},    {"vor", 4, kVX, 1156, 0},    {"vxor", 4, kVX, 1220, 0},
    {"vslw", 4, kVX, 388, 0},    {"vsrw", 4, kVX, 644, 0},     {"vsraw", 4, kVX, 900, 0},   {"vrlw", 4, kVX, 132, 0},
    {"vminsw", 4, kVX, 898, 0},  {"vmaxsw", 4, kVX, 386, 0},   {"vmulouh", 4, kVX, 72, 0},
    {"vmsumuhm", 4, kVA, 38, 0}, {"vperm", 4, kVA, 43, 0},
};

// The FP instructions whose own routines the interpreter runs, all under
// one form ("fp routine"): the A-forms by their 5-bit extended opcode
// (any FRC, either record bit), the X-forms by theirs.
constexpr Form kRoutines[] = {
    {"fdiv", 63, kA, 18, -1},   {"fsub", 63, kA, 20, -1},   {"fadd", 63, kA, 21, -1},   {"fmul", 63, kA, 25, -1},
    {"fmsub", 63, kA, 28, -1},  {"fmadd", 63, kA, 29, -1},  {"fnmsub", 63, kA, 30, -1}, {"fnmadd", 63, kA, 31, -1},
    {"fdivs", 59, kA, 18, -1},  {"fsubs", 59, kA, 20, -1},  {"fadds", 59, kA, 21, -1},  {"fmuls", 59, kA, 25, -1},
    {"fmsubs", 59, kA, 28, -1}, {"fmadds", 59, kA, 29, -1}, {"fnmsubs", 59, kA, 30, -1}, {"fnmadds", 59, kA, 31, -1},
    {"fcmpu", 63, kX, 0, 0},    {"frsp", 63, kX, 12, -1},   {"fneg", 63, kX, 40, -1},   {"fnabs", 63, kX, 136, -1},
    {"fabs", 63, kX, 264, -1},  {"fcfid", 63, kX, 846, -1},
};

// The vector instructions whose own routines the interpreter runs, all
// under one form ("vmx routine"): every word of opcode 4 and the
// permute-control loads. (The handler runs only the words whose own record
// is a register-only vector record.)
constexpr Form kVectorRoutines[] = {
    {"opcode 4", 4, kAll, 0, 0}, {"lvsl", 31, kX, 6, -1}, {"lvsr", 31, kX, 38, -1},
};

bool Selects(const Form& f, uint32_t index) {
  if ((index >> 11) != f.op) return false;
  const uint32_t low = index & 0x7FF;
  const bool rc = f.rc < 0 || static_cast<int>(low & 1) == f.rc;
  switch (f.kind) {
    case kAll: return true;
    case kX: return (low >> 1) == f.xo && rc;
    case kM: return rc;
    case kMD: return ((low >> 2) & 7) == f.xo && rc;
    case kDS:
    case kLow2: return (low & 3) == f.xo;
    case kBc: return (low & 2) == 0 && rc;
    case kA: return ((low >> 1) & 31) == f.xo;
    case kVX: return low == f.xo;
    case kVA: return (low & 0x3F) == f.xo;
  }
  return false;
}

// The FP instruction of an index the routine form takes, or none.
const char* Routine_Of(uint32_t index) {
  for (const Form& f : kRoutines)
    if (Selects(f, index)) return f.name;
  return nullptr;
}

std::string Expected(uint32_t index) {
  for (const Form& f : kForms)
    if (Selects(f, index)) return f.name;
  if (Routine_Of(index)) return "fp routine";
  for (const Form& f : kVectorRoutines)
    if (Selects(f, index)) return "vmx routine";
  return "exit";
}

TEST(FastInterpTable, EveryEntryHoldsItsFormsHandlerAndEveryOtherTheExit) {
  for (int is64 = 0; is64 < 2; ++is64) {
    int mismatches = 0;
    for (uint32_t index = 0; index < 0x20000 && mismatches < 10; ++index) {
      const std::string want = Expected(index);
      const std::string got = fastinterp_form_name(is64, index);
      if (want != got) {
        ++mismatches;
        ADD_FAILURE() << "instance " << (is64 ? 64 : 32) << " index 0x" << std::hex << index << ": " << got
                      << ", expected " << want;
      }
    }
  }
}

// The decoder reads the same words as the same instructions: a word sent to
// a handler decodes to that instruction's record (or a special record of
// the same instruction), so no word reaches a handler that the functional
// mode would execute as something else.
TEST(FastInterpTable, TheDecoderReadsEveryHandledWordAsTheSameInstruction) {
  // Records of their own for some operands of a form.
  const std::map<std::string, std::string> same = {
      {"nop", "ori"},      {"mflr", "mfspr"},    {"mfctr", "mfspr"},  {"mfxer", "mfspr"}, {"mtlr", "mtspr"},
      {"mtctr", "mtspr"},  {"mtxer", "mtspr"},   {"bc_uncond", "bc"}, {"bdnz", "bc"},     {"bdz", "bc"},
      {"bf", "bc"},        {"bt", "bc"},         {"bcl_uncond", "bcl"}, {"cmpwi", "cmpi"}, {"cmpdi", "cmpi"},
      {"cmplwi", "cmpli"}, {"cmpldi", "cmpli"},  {"mfcrf", "mfcr"},   {"mtocrf", "mtcrf"}, {"sradi.", "sradi"},
  };
  uint64_t state = 0x9E3779B97F4A7C15ull;
  int mismatches = 0;
  for (uint32_t index = 0; index < 0x20000 && mismatches < 10; ++index) {
    const std::string form = fastinterp_form_name(1, index);
    if (form == "exit") continue;
    for (int sample = 0; sample < 4; ++sample) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const uint32_t word = ((index & 0x1F800) << 15) | (static_cast<uint32_t>(state) & 0x03FFF800) | (index & 0x7FF);
      ASSERT_EQ(fastinterp_index(word), index);
      std::string name = Decoder_Lookup(InstrInfo_Static.records, 0, word)->name;
      if (auto it = same.find(name); it != same.end()) name = it->second;
      // The routine form runs the record's own routine: the word must be
      // the instruction the row names (or its record form).
      if (form == "fp routine") {
        const std::string want = Routine_Of(index);
        if (name != want && name != want + ".") {
          ++mismatches;
          ADD_FAILURE() << "word 0x" << std::hex << word << " goes to the routine of " << want << " but decodes as "
                        << name;
          break;
        }
        continue;
      }
      // The vector routine form runs a word only when its own record is a
      // register-only vector one; every such word must reach it.
      if (form == "vmx routine") continue;
      // The record forms of the instructions that take either value of the
      // record bit are their own records.
      if (name != form && name.back() == '.' && name.substr(0, name.size() - 1) == form) continue;
      if (name != form) {
        ++mismatches;
        ADD_FAILURE() << "word 0x" << std::hex << word << " goes to " << form << " but decodes as " << name;
        break;
      }
    }
  }
}

// Every register-only vector record reaches the vector routine form or a
// handler of its own, and every quadword load and store its own handler,
// so none of them ends a run while MSR[VEC] is set.
TEST(FastInterpTable, EveryVectorRecordOfTheLoopReachesAHandler) {
  size_t count = 0;
  const Decoder_Pattern* patterns = Decoder_Patterns(&count);
  int vector = 0;
  for (size_t i = 0; i < count; ++i) {
    const InstrInfo& r = InstrInfo_Static.records[patterns[i].index];
    if (!(r.loop_bits & INSTR_LOOP_VECTOR)) continue;
    ++vector;
    const std::string form = fastinterp_form_name(1, fastinterp_index(patterns[i].value));
    bool own = (r.loop_bits & INSTR_LOOP_PLAIN_ACCESS) != 0;
    for (const Form& f : kForms) own = own || (f.op == 4 && r.name == std::string(f.name));
    const std::string want = own ? std::string(r.name) : "vmx routine";
    EXPECT_EQ(form, want) << r.name;
  }
  EXPECT_GT(vector, 0);
}

TEST(FastInterpTable, CrFieldMasks) {
  struct Case {
    uint32_t v, field_set, single;
  } cases[] = {
      {0x00, 0x00000000, 0x00000000}, {0x80, 0xF0000000, 0xF0000000}, {0xFF, 0xFFFFFFFF, 0xF0000000},
      {0x81, 0xF000000F, 0xF0000000}, {0x01, 0x0000000F, 0x0000000F}, {0x24, 0x00F00F00, 0x00F00000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fastinterp_field_set_mask(c.v), c.field_set) << "v 0x" << std::hex << c.v;
    EXPECT_EQ(fastinterp_single_field_mask(c.v), c.single) << "v 0x" << std::hex << c.v;
  }
}

TEST(FastInterpTable, BitFieldExtract) {
  // cmpw cr5,r3,r4: BF in bits 6..8.
  EXPECT_EQ(fastinterp_bits(0x7E832000, 6, 8), 5u);
  EXPECT_EQ(fastinterp_bits(0xDEADBEEF, 0, 31), 0xDEADBEEFu);
  EXPECT_EQ(fastinterp_bits(0x80000001, 0, 0), 1u);
  EXPECT_EQ(fastinterp_bits(0x80000001, 31, 31), 1u);
  EXPECT_EQ(fastinterp_bits(0x12345678, 16, 23), 0x56u);
}

}  // namespace
