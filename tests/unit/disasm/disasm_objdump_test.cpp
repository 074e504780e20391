// The disassembler against binutils: the corpus in tests/guest/branchsys is
// assembled at test time, objdump reads it twice (with its extended
// mnemonics, and with -M raw for the base forms), and every word's text from
// Disassemble_Instruction must agree with one of the two wherever the two
// formats coincide. Where the simulator's text differs on purpose, the rule
// below names the difference and compares the fields objdump still shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/spr.h"
#include "tests/unit/processor/loop_test_support.h"
#include "tests/unit/semantics/branch_oracle_tools.h"

namespace {

using branchsys_oracle::RunTool;
using branchsys_oracle::ScratchDir;

struct Line {
  uint64_t address = 0;
  uint32_t word = 0;
  std::string text;
};

// "   4c:\t7c 00 00 24 \ttlbilxlpid" lines of `objdump -d`.
std::vector<Line> Parse_Objdump(const std::string& out) {
  std::vector<Line> lines;
  static const std::regex kLine(R"(^\s*([0-9a-f]+):\t([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) \t?(.*)$)");
  std::stringstream in(out);
  std::string s;
  while (std::getline(in, s)) {
    std::smatch m;
    if (!std::regex_match(s, m, kLine)) continue;
    Line l;
    l.address = std::stoull(m[1].str(), nullptr, 16);
    for (int i = 2; i <= 5; ++i) l.word = (l.word << 8) | static_cast<uint32_t>(std::stoul(m[i].str(), nullptr, 16));
    l.text = m[6].str();
    lines.push_back(l);
  }
  return lines;
}

// A text split into its mnemonic and its operands, blanks dropped, objdump's
// symbol (<...>) and comment (# ...) removed.
struct Parts {
  std::string mnemonic;
  std::vector<std::string> operands;
};

Parts Split(std::string text, bool objdump) {
  if (objdump) {
    if (size_t at = text.find(" <"); at != std::string::npos) text.erase(at);
    if (size_t at = text.find('#'); at != std::string::npos) text.erase(at);
  }
  Parts p;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) p.mnemonic += text[i++];
  std::string rest;
  for (; i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) rest += text[i];
  std::string token;
  for (char c : rest) {
    if (c == ',' || c == '(' || c == ')') {
      if (!token.empty()) p.operands.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) p.operands.push_back(token);
  return p;
}

// A number in any of the spellings ("48", "0x30", "-0x8"), as a 64-bit
// two's-complement value; false for other text.
bool Parse_Number(const std::string& s, long long* value) {
  static const std::regex kNumber(R"(^-?(0x[0-9a-fA-F]+|[0-9]+)$)");
  if (!std::regex_match(s, kNumber)) return false;
  const bool negative = s[0] == '-';
  const uint64_t magnitude = std::stoull(negative ? s.substr(1) : s, nullptr, 0);
  *value = static_cast<long long>(negative ? 0 - magnitude : magnitude);
  return true;
}

// Operand lists equal up to the spelling of numbers; register 0 may be "r0"
// on our side where objdump writes the RA = 0 operand as "0".
bool Same_Operands(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  if (ours.size() != theirs.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    long long a = 0, b = 0;
    if (ours[i] == theirs[i]) continue;
    if (Parse_Number(ours[i], &a) && Parse_Number(theirs[i], &b) && a == b) continue;
    if (ours[i] == "r0" && theirs[i] == "0") continue;
    return false;
  }
  return true;
}

bool Same(const Parts& ours, const Parts& theirs) {
  return ours.mnemonic == theirs.mnemonic && Same_Operands(ours.operands, theirs.operands);
}

// The mask our rotate texts carry after their fields ("5,6,7 (0x03000000)"):
// removed from the text, its value returned.
bool Take_Mask(std::string* text, uint64_t* mask) {
  static const std::regex kMask(R"( \(0x([0-9A-F]+)\)$)");
  std::smatch m;
  if (!std::regex_search(*text, m, kMask)) return false;
  *mask = std::stoull(m[1].str(), nullptr, 16);
  text->erase(static_cast<size_t>(m.position(0)));
  return true;
}

// Ones from bit mb to bit me of an n-bit value (bit 0 the most significant),
// wrapping past the last bit; one bit at a time.
uint64_t Ones(int n, int mb, int me) {
  uint64_t mask = 0;
  for (int i = mb;; i = (i + 1) % n) {
    mask |= 1ull << (n - 1 - i);
    if (i == me) break;
  }
  return mask;
}

bool Is_Rotate64(const std::string& m) { return m.compare(0, 3, "rld") == 0; }
bool Is_Rotate32(const std::string& m) { return m.compare(0, 3, "rlw") == 0; }
// The 64-bit rotates whose mask ends at a given bit (the others begin at one).
bool Mask_Ends_Given(const std::string& m) { return m.compare(0, 6, "rldicr") == 0 || m.compare(0, 5, "rldcr") == 0; }

// objdump's CR bit operand ("gt", "4*cr1+eq", "so", "un") as a bit number.
bool CR_Bit_Number(const std::string& s, int* bit) {
  static const std::map<std::string, int> kBits = {{"lt", 0}, {"gt", 1}, {"eq", 2}, {"so", 3}, {"un", 3}};
  static const std::regex kField(R"(^4\*cr([0-7])\+(lt|gt|eq|so|un)$)");
  std::smatch m;
  if (auto it = kBits.find(s); it != kBits.end()) {
    *bit = it->second;
    return true;
  }
  if (std::regex_match(s, m, kField)) {
    *bit = 4 * std::stoi(m[1].str()) + kBits.at(m[2].str());
    return true;
  }
  long long v = 0;
  if (Parse_Number(s, &v)) {
    *bit = static_cast<int>(v);
    return true;
  }
  return false;
}

// Our trap condition letters back to TO.
int TO_Of(const std::string& s) {
  if (s == "[never]") return 0;
  if (s == "[always]") return 31;
  int to = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "u<") == 0) {
      to |= 2;
      ++i;
    } else if (s.compare(i, 2, "u>") == 0) {
      to |= 1;
      ++i;
    } else if (s[i] == '<') {
      to |= 16;
    } else if (s[i] == '>') {
      to |= 8;
    } else if (s[i] == '=') {
      to |= 4;
    } else {
      return -1;
    }
  }
  return to;
}

// The branch target objdump prints (the last operand, an address) and ours
// ("$+0x8" relative to the instruction, or an absolute "0x...").
bool Our_Target(const std::string& s, uint64_t address, uint64_t* target) {
  if (s.size() > 3 && s[0] == '$') {
    const uint64_t magnitude = std::stoull(s.substr(2), nullptr, 16);
    *target = s[1] == '-' ? address - magnitude : address + magnitude;
    return true;
  }
  long long v = 0;
  if (!Parse_Number(s, &v)) return false;
  *target = static_cast<uint64_t>(v);
  return true;
}

bool Base_Branch_Mnemonic(const std::string& m) {
  static const char* const kBase[] = {"bc", "bcl", "bca", "bcla", "bclr", "bclrl", "bcctr", "bcctrl", ".long"};
  for (const char* b : kBase)
    if (m == b) return true;
  return false;
}

std::string Strip_Hint(std::string m) {
  if (!m.empty() && (m.back() == '+' || m.back() == '-')) m.pop_back();
  return m;
}

class DisasmObjdump : public ::testing::Test {
 protected:
  void SetUp() override {
    // bcctr forms that decrement CTR print as invalid on this processor.
    rig_.cpu()->options[PROC_OPT_BCCTR_CAN_DECREMENT_CTR] = 0;
    ASSERT_TRUE(dir_.ok());
    const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/branchsys/disasm_corpus.S";
    const std::string object = dir_.file("corpus.o");
    auto as = RunTool(dir_, "as", "powerpc64-linux-gnu-as", {"-a64", "-mbig", "-many", "-o", object, source});
    ASSERT_EQ(as.status, 0) << as.err;
    auto plain = RunTool(dir_, "objdump", "powerpc64-linux-gnu-objdump", {"-d", "-z", object});
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto raw = RunTool(dir_, "objdump-raw", "powerpc64-linux-gnu-objdump", {"-d", "-z", "-M", "raw", object});
    ASSERT_EQ(raw.status, 0) << raw.err;
    plain_ = Parse_Objdump(plain.out);
    raw_ = Parse_Objdump(raw.out);
    ASSERT_EQ(plain_.size(), raw_.size());
    ASSERT_GT(plain_.size(), 2000u);
  }

  std::string Ours(uint32_t word) {
    IOPDesc record;
    IOPDesc_Init(&record, rig_.thread());
    record.word = word;
    char text[DISASSEMBLY_MAX];
    Disassemble_Instruction(text, &record, 0);
    return text;
  }

  loop_test::Rig rig_;
  ScratchDir dir_;
  std::vector<Line> plain_, raw_;
};

// Forms whose text differs from objdump's on purpose, and what is compared
// instead. Each rule gets the word, our parts and objdump's two readings;
// it returns "" when the fields agree, else what disagrees.
// One word: our text and parts, objdump's two readings, the thread.
struct Case {
  std::string text;
  Parts ours, plain, raw;
  Line line;
  ThreadState* thread;
};

struct Deliberate {
  const char* why;
  bool (*applies)(const Parts& ours, uint32_t word);
  std::string (*check)(const Case& c);
};

bool Is_Mnemonic(const Parts& p, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (p.mnemonic == n) return true;
  return false;
}

const Deliberate kDeliberate[] = {
    {"conditional branches: the mnemonic is named from BO and BI alone (objdump gives none for BO values with "
     "reserved bits, adds +/- hints and BH); CR fields and targets are printed as cr%d and $+0x.. offsets",
     [](const Parts&, uint32_t w) {
       const uint32_t op = w >> 26, xo = (w >> 1) & 0x3FF;
       return op == 16 || op == 18 || (op == 19 && (xo == 16 || xo == 528));
     },
     [](const Case& c) -> std::string {
       const Parts &ours = c.ours, &plain = c.plain, &raw = c.raw;
       const Line& line = c.line;
       const uint32_t w = line.word;
       // bcctr that would decrement CTR: an invalid form on this processor.
       if ((w >> 26) == 19 && ((w >> 1) & 0x3FF) == 528 && !((w >> 21) & 4))
         return ours.mnemonic == "INVALID" ? "" : "expected the invalid bcctr text";
       const std::string theirs = Strip_Hint(plain.mnemonic);
       if (!Base_Branch_Mnemonic(theirs) && theirs != ours.mnemonic) return "mnemonic";
       if ((w >> 26) == 16 || (w >> 26) == 18) {
         // The target: ours relative or absolute, objdump's an address.
         const Parts& with_target = Base_Branch_Mnemonic(theirs) ? raw : plain;
         // objdump reads no instruction at all in some reserved BO values.
         if (with_target.mnemonic == ".long") return "";
         if (with_target.operands.empty() || ours.operands.empty()) return "";
         long long theirs_target = 0;
         uint64_t ours_target = 0;
         if (!Parse_Number(with_target.operands.back(), &theirs_target)) return "";
         const uint64_t base = (w & 2) ? 0 : line.address;
         if (!Our_Target(ours.operands.back(), base, &ours_target)) return "target text";
         const uint64_t mask = (w & 2) ? 0xFFFFFFFFull : ~0ull;
         if ((ours_target & mask) != (static_cast<uint64_t>(theirs_target) & mask)) return "target";
       }
       return "";
     }},
    {"rotates print their mask after the fields; the 64-bit ones name both ends of it (mb,63 or 0,me) where "
     "objdump names the one end the instruction holds",
     [](const Parts& ours, uint32_t) { return Is_Rotate32(ours.mnemonic) || Is_Rotate64(ours.mnemonic); },
     [](const Case& c) -> std::string {
       std::string text = c.text;
       uint64_t mask = 0;
       if (!Take_Mask(&text, &mask)) return "no mask";
       Parts o = Split(text, false);
       const std::vector<std::string>& r = c.raw.operands;
       if (o.operands.size() != r.size() + (Is_Rotate64(o.mnemonic) ? 1 : 0)) return "shape";
       long long mb = 0, me = 0;
       if (Is_Rotate32(o.mnemonic)) {
         if (!Parse_Number(r[r.size() - 2], &mb) || !Parse_Number(r.back(), &me)) return "objdump fields";
         if (mask != Ones(32, static_cast<int>(mb), static_cast<int>(me))) return "mask";
       } else if (Mask_Ends_Given(o.mnemonic)) {
         if (o.operands[o.operands.size() - 2] != "0") return "mask start";
         o.operands.erase(o.operands.end() - 2);
         if (!Parse_Number(r.back(), &me) || mask != Ones(64, 0, static_cast<int>(me))) return "mask";
       } else {
         if (o.operands.back() != "63") return "mask end";
         o.operands.pop_back();
         if (!Parse_Number(r.back(), &mb) || mask != Ones(64, static_cast<int>(mb), 63)) return "mask";
       }
       return Same(o, c.raw) ? "" : "fields";
     }},
    {"CR logical instructions print their bit operands as cr<bit number> where objdump names the bits",
     [](const Parts& ours, uint32_t) {
       return Is_Mnemonic(ours, {"crand", "crandc", "creqv", "crnand", "crnor", "cror", "crorc", "crxor"});
     },
     [](const Case& c) -> std::string {
       const Parts &ours = c.ours, &raw = c.raw;
       if (ours.mnemonic != raw.mnemonic || ours.operands.size() != 3 || raw.operands.size() != 3) return "shape";
       for (int i = 0; i < 3; ++i) {
         int bit = -1;
         if (!CR_Bit_Number(raw.operands[i], &bit) || ours.operands[i] != "cr" + std::to_string(bit))
           return "bit " + std::to_string(i);
       }
       return "";
     }},
    {"compares print crBF and no L operand (objdump's raw form has L, its extended form drops cr0)",
     [](const Parts& ours, uint32_t) {
       return Is_Mnemonic(ours, {"cmp", "cmpl", "cmpwi", "cmpdi", "cmplwi", "cmpldi"});
     },
     [](const Case& c) -> std::string {
       const Parts &ours = c.ours, &plain = c.plain, &raw = c.raw;
       if (ours.mnemonic == "cmp" || ours.mnemonic == "cmpl") {
         Parts r = raw;
         if (r.operands.size() == 4) r.operands.erase(r.operands.begin() + 1);
         return Same(ours, r) ? "" : "fields";
       }
       Parts o = ours;
       if (!o.operands.empty() && o.operands[0] == "cr0" && plain.operands.size() + 1 == o.operands.size())
         o.operands.erase(o.operands.begin());
       return Same(o, plain) ? "" : "fields";
     }},
    {"traps print TO as its condition letters ([never], <, >, =, u<, u>, [always])",
     [](const Parts& ours, uint32_t) { return Is_Mnemonic(ours, {"tw", "td", "twi", "tdi"}); },
     [](const Case& c) -> std::string {
       const Parts &ours = c.ours, &raw = c.raw;
       Parts o = ours;
       if (o.operands.empty()) return "shape";
       int to = TO_Of(o.operands[0]);
       if (to < 0) return "TO text";
       o.operands[0] = std::to_string(to);
       return Same(o, raw) ? "" : "fields";
     }},
    {"SPR moves name the SPR from the processor's SPR table (spr%d when it has none)",
     [](const Parts& ours, uint32_t) { return Is_Mnemonic(ours, {"mfspr", "mtspr", "mftb", "mfxer", "mflr",
                                                                 "mfctr", "mtxer", "mtlr", "mtctr"}); },
     [](const Case& c) -> std::string {
       const Parts &ours = c.ours, &raw = c.raw;
       const Line& line = c.line;
       ThreadState* thread = c.thread;
       const int number = SPR_Number_Of_Word(line.word);
       const char* name = SPR_Get_Name(thread->processor, number);
       const std::string expected = name ? name : "spr" + std::to_string(number);
       // The moves of XER, LR and CTR have records of their own and print
       // their register operand alone.
       if (Is_Mnemonic(ours, {"mfxer", "mflr", "mfctr", "mtxer", "mtlr", "mtctr"})) {
         const bool from = ours.mnemonic[1] == 'f';
         if (ours.operands.size() != 1 || raw.operands.size() != 2) return "shape";
         return ours.operands[0] == raw.operands[from ? 0 : 1] ? "" : "register";
       }
       Parts o = ours, r = raw;
       const size_t spr_at = ours.mnemonic == "mtspr" ? 0 : 1;
       if (o.operands.size() != 2 || r.operands.size() != 2) return "shape";
       if (o.operands[spr_at] != expected) return "SPR name " + o.operands[spr_at] + " for " + expected;
       o.operands.erase(o.operands.begin() + static_cast<long>(spr_at));
       r.operands.erase(r.operands.begin() + static_cast<long>(spr_at));
       r.mnemonic = o.mnemonic;
       return Same(o, r) ? "" : "register";
     }},
    {"sync prints no L field (objdump reads no instruction in sync 3); winkle is objdump's rvwinkle; isel prints its CR bit operand as the literal crb; attn shows its I field; "
     "icread, rtascall, breakpt, support and the sc with low bits clear are the simulator's own readings",
     [](const Parts& ours, uint32_t) {
       return Is_Mnemonic(ours, {"sync", "isel", "attn", "icread", "rtascall", "breakpt", "support", "support_halt",
                                 "sc", "winkle"});
     },
     [](const Case& c) -> std::string {
       const Parts &ours = c.ours, &raw = c.raw;
       const Line& line = c.line;
       if (ours.mnemonic == "sync")
         return (raw.mnemonic == "sync" || raw.mnemonic == ".long") && ours.operands.empty() ? "" : "sync";
       if (ours.mnemonic == "winkle") return raw.mnemonic == "rvwinkle" ? "" : "winkle";
       if (ours.mnemonic == "isel") {
         Parts r = raw;
         if (r.operands.size() == 4) r.operands[3] = "crb";
         return Same(ours, r) ? "" : "isel";
       }
       if (ours.mnemonic == "attn")
         return ours.operands.size() == 1 && ours.operands[0] == std::to_string((line.word >> 11) & 0x7FFF) ? ""
                                                                                                              : "I";
       return "";
     }},
    {"a word that decodes to no instruction prints INVALID where objdump writes .long",
     [](const Parts& ours, uint32_t) { return ours.mnemonic == "INVALID"; },
     [](const Case& c) -> std::string { return c.raw.mnemonic == ".long" ? "" : "objdump reads an instruction"; }},
};

TEST_F(DisasmObjdump, EveryCorpusWordAgreesWithBinutils) {
  ASSERT_EQ(Ours(0x7C642A14), "add     r3,r4,r5");  // the fixture reaches the real table
  int compared = 0, by_rule = 0;
  std::vector<int> rule_uses(std::size(kDeliberate), 0);
  for (size_t i = 0; i < plain_.size(); ++i) {
    const Line& line = plain_[i];
    ASSERT_EQ(line.word, raw_[i].word);
    const std::string ours_text = Ours(line.word);
    const Case c{ours_text, Split(ours_text, false), Split(line.text, true), Split(raw_[i].text, true), line,
                 rig_.thread()};
    const Parts &ours = c.ours, &plain = c.plain, &raw = c.raw;
    ++compared;
    const Deliberate* rule = nullptr;
    for (size_t k = 0; k < std::size(kDeliberate); ++k)
      if (kDeliberate[k].applies(ours, line.word)) {
        rule = &kDeliberate[k];
        ++rule_uses[k];
        break;
      }
    if (rule) {
      ++by_rule;
      const std::string diff = rule->check(c);
      EXPECT_EQ(diff, "") << std::hex << "0x" << line.word << ": ours \"" << ours_text << "\", objdump \""
                          << line.text << "\" / raw \"" << raw_[i].text << "\" (" << rule->why << ")";
      continue;
    }
    EXPECT_TRUE(Same(ours, plain) || Same(ours, raw))
        << std::hex << "0x" << line.word << ": ours \"" << ours_text << "\", objdump \"" << line.text
        << "\" / raw \"" << raw_[i].text << "\"";
  }
  // Every rule must have met its forms in the corpus, and the plain
  // comparison must have had words of its own (arithmetic, logical, loads
  // and stores, the nop/li/mr rewrites).
  for (size_t k = 0; k < std::size(kDeliberate); ++k) EXPECT_GT(rule_uses[k], 0) << kDeliberate[k].why;
  EXPECT_GT(compared - by_rule, 100);
}

}  // namespace
