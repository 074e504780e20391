// The TST loader. A compressed file is read through zlib, never through a
// command line built from its path.
#include "zem/apu/apusim/spu_tst.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

constexpr size_t kLongest = 1024;
constexpr int kEof = -1;

// The values up to kR are indexes into kWords, so the two lists must keep the same order. kBad is
// negative to stay apart from them.
enum Keyword {
  kTest = 0,
  kInitializations,
  kResults,
  kInstructions,
  kPhase,
  kEpilogue,
  kTrace,
  kProcess,
  kEndOfProcess,
  kCluster,
  kEndOfCluster,
  kEndOfTest,
  kH,
  kD,
  kI,
  kR,
  kComment = 16,
  kNothing = 17,
  kEnd = 18,
  kBad = -2,  // the line was malformed; its message is out
};

const char* const kWords[16] = {"TEST",           "INITIALIZATIONS", "RESULTS",    "INSTRUCTIONS",
                                "PHASE",          "EPILOGUE",        "TRACE",      "PROCESS",
                                "END_OF_PROCESS", "CLUSTER",         "END_OF_CLUSTER", "END_OF_TEST",
                                "H",              "D",               "I",          "R"};

uint32_t g_lines = 0;

// zlib reads plain files through the same calls, so both kinds come this way. gzread gives 0 at
// the end and a negative number on an error, so a broken file returns false with the part read so
// far in text.
bool ReadAll(const char* path, std::string* text) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  int n;
  text->clear();
  while ((n = gzread(f, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}

bool Readable(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The position lives in the stream, which Reader does not own and which must outlive it.
class Reader {
 public:
  explicit Reader(TST_Stream* s) : s_(s) {}
  // The next character, kEof at the end (a 0xFF byte ends it too).
  int Peek() const {
    if (s_->at >= s_->text.size()) return kEof;
    // Through unsigned char, bytes from 0x80 up stay positive and cannot be taken for kEof.
    const unsigned char c = static_cast<unsigned char>(s_->text[s_->at]);
    return c == 0xFF ? kEof : c;
  }
  int Get() {
    const int c = Peek();
    if (c != kEof) ++s_->at;
    return c;
  }
  void SkipLine() {
    int c;
    while ((c = Get()) != kEof && c != '\n') {
    }
    ++g_lines;
  }
  int SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t') Get();
    return Peek();
  }
  // A word up to a blank (consumed), a newline (left) or the end; false
  // when it is too long. `ended` tells whether a newline or the end ended it.
  bool Word(std::string* w, bool* ended) {
    w->clear();
    for (;;) {
      const int c = Peek();
      if (c == kEof || c == '\n') {
        *ended = true;
        return true;
      }
      Get();
      if (c == ' ' || c == '\t') {
        *ended = false;
        return true;
      }
      w->push_back(static_cast<char>(c));
      if (w->size() >= kLongest) return false;
    }
  }
  // The rest of the line after blanks; its newline is consumed unless the
  // rest is empty. False when it is too long.
  bool RestOfLine(std::string* rest) {
    rest->clear();
    SkipBlanks();
    if (Peek() == '\n') return true;
    for (;;) {
      const int c = Get();
      if (c == kEof || c == '\n') return true;
      rest->push_back(static_cast<char>(c));
      if (rest->size() >= kLongest) return false;
    }
  }

 private:
  TST_Stream* s_;
};

// Unknown words give kNothing, so the caller skips their lines. A leading * or newline is left
// unread for SkipLine, and words must match in full and in upper case.
int ReadKeyword(Reader& r) {
  const int c = r.SkipBlanks();
  if (c == kEof) return kEnd;
  if (c == '*') return kComment;
  if (c == '\n') return kNothing;
  std::string w;
  bool ended;
  if (!r.Word(&w, &ended)) {
    FATAL_ERROR(__FILE__, __LINE__, "eTST file line %d is too long.\n", static_cast<int>(g_lines));
    return kBad;
  }
  for (int i = 0; i < 16; ++i)
    if (w == kWords[i]) return i;
  return kNothing;
}

int HexVal(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool Alnum(int c) { return c != kEof && std::isalnum(c); }

// D and I: the address word, then pairs of hexadecimal digits.
bool MemoryRecord(Reader& r, APU_t* apu) {
  r.SkipBlanks();
  std::string w;
  bool ended;
  if (!r.Word(&w, &ended)) {
    FATAL_ERROR(__FILE__, __LINE__, "gTST file line %d is too long.\n", static_cast<int>(g_lines));
    return false;
  }
  if (ended) {
    FATAL_ERROR(__FILE__, __LINE__, "aTST file line %d is something wrong.\n", static_cast<int>(g_lines));
    return false;
  }
  // The mask wraps the address into the local store, so 40010 is loaded at 0x10.
  uint32_t address = static_cast<uint32_t>(std::strtoul(w.c_str(), nullptr, 16)) & (SPU_LS_BYTES - 1);
  r.SkipBlanks();
  bool first = true;
  while (first || Alnum(r.Peek())) {
    first = false;
    const int hi = r.Get();
    if (hi == kEof || hi == '\n') break;
    // A last digit without a partner is the high half: 1000 3FA stores 0x3F at 0x1000 and 0xA0 at
    // 0x1001.
    const int lo = Alnum(r.Peek()) ? r.Get() : '0';
    apu->ls[address] = static_cast<uint8_t>(HexVal(hi) << 4 | HexVal(lo));
    address = (address + 1) & (SPU_LS_BYTES - 1);  // wraps as the addresses do
  }
  return true;
}

// A name that fits nothing costs just its own record: RegisterRecord still returns true and the
// load continues.
void Mismatch(const std::string& name) {
  FATAL_ERROR(__FILE__, __LINE__, "RegValue name mismatch[%s] in TST file line %d ignored.\n", name.c_str(),
              static_cast<int>(g_lines));
}

// The decimal number after a prefix, or -1 (none, or above 127).
int Number(const std::string& name, size_t from) {
  // One to three characters may follow the prefix: V007 gives 7, while V128 and V1x give -1.
  if (name.size() <= from || name.size() > from + 3) return -1;
  int n = 0;
  for (size_t i = from; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n <= 127 ? n : -1;
}

bool RegisterRecord(Reader& r, APU_t* apu) {
  r.SkipBlanks();
  std::string name;
  bool ended;
  if (!r.Word(&name, &ended)) {
    FATAL_ERROR(__FILE__, __LINE__, "bTST file line %d is too long.\n", static_cast<int>(g_lines));
    return false;
  }
  if (ended) {
    FATAL_ERROR(__FILE__, __LINE__, "cTST file line %d is something wrong.\n'%s'\n", static_cast<int>(g_lines),
                name.c_str());
    return false;
  }
  uint32_t v[4] = {0, 0, 0, 0};
  int count = 0;
  // Up to four values are taken, cut after eight characters rather than at a blank, so each must
  // be written with all eight digits: 0000000100000002 gives 1 and 2.
  while (count < 4 && Alnum(r.SkipBlanks())) {
    std::string digits;
    while (digits.size() < 8 && r.Peek() != '\n' && r.Peek() != kEof) digits.push_back(static_cast<char>(r.Get()));
    v[count++] = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  }
  auto set_words = [&](uint8_t* q, int most) {
    // Writes just the words that were given, so a shorter record leaves the rest of the register
    // as it was.
    for (int k = 0; k < count && k < most; ++k) guest::st32(q + 4 * k, v[k]);
  };
  if (name[0] == 'V') {
    const int n = Number(name, 1);
    if (n < 0) Mismatch(name);
    else set_words(apu->reg[n], 4);
  } else if (name == "PC") {
    apu->pc = v[0] & (SPU_LS_BYTES - 1);
    MESSAGE("PC: 0x%05x\n", v[0]);
  } else if (name == "AMR") {
    // The limit never reaches past the local store.
    apu->lslr = v[0] & (SPU_LS_BYTES - 1);
    if (apu->lslr != v[0]) WARNING(1, "AMR 0x%x is limited to 0x%05x", v[0], apu->lslr);
    MESSAGE("AMR = 0x%05x\n", v[0]);
  } else if (name == "FPSCR") {
    for (int k = 0; k < count; ++k) apu->fpscr[k] = v[k];
    MESSAGE("FPSCR: 0x%08x%08x%08x%08x\n", apu->fpscr[0], apu->fpscr[1], apu->fpscr[2], apu->fpscr[3]);
  } else if (name == "SRR0") {
    apu->srr0 = v[0];
  } else if (name == "SPU_ENABLE") {
    apu->spr[0] = v[0];
  } else if (name == "SPU_STATUS") {
    apu->spr[2] = v[0];
  } else if (name == "CHAN_STALL_RD") {
    apu->spr[27] = v[0];
  } else if (name == "CHAN_STALL_WR") {
    apu->spr[28] = v[0];
  } else if (name.compare(0, 2, "CH") == 0 && Number(name, 2) >= 0) {
    // A channel takes at most two words; a name such as CH128 fails Number and ends in Mismatch.
    set_words(apu->channel[Number(name, 2)].data, 2);
  } else if (name == "SPU_SIM_CTRL") {
    MESSAGE("%s is ignored\n", name.c_str());
  } else {
    Mismatch(name);
  }
  return true;
}

}  // namespace

uint32_t TST_LineCount() { return g_lines; }

// The path as given is tried first, then the path with .gz added.
bool TST_Open(const char* path, const char* mode, TST_Stream* stream) {
  if (std::strcmp(mode, "r") != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "gzopen only does r-mode %s\n", path);
    return false;
  }
  stream->at = 0;
  stream->is_pipe = 0;
  if (Readable(path)) {
    if (EndsWith(path, ".gz")) FATAL_ERROR(__FILE__, __LINE__, "%s is a compressed file\n", path);
    return ReadAll(path, &stream->text);
  }
  const std::string gz = std::string(path) + ".gz";
  if (Readable(gz.c_str())) {
    FATAL_ERROR(__FILE__, __LINE__, "%s didnt exist but %s did\n", path, gz.c_str());
    return ReadAll(gz.c_str(), &stream->text);
  }
  return false;
}

int SPU_LoadTST(const char* path, APU_t* apu, uint32_t* records) {
  *records = 0;
  TST_Stream stream;
  std::string wanted;
  bool named = false;
  if (!TST_Open(path, "r", &stream)) {
    const std::string p = path;
    const size_t under = p.rfind('_');
    // The dot is sought after the last underscore. For dir/suite_add.tst the file opened is
    // dir/suite.tst and the wanted test is add; a path that opens as it stands takes its first
    // test instead.
    const size_t dot = under == std::string::npos ? std::string::npos : p.find('.', under);
    if (dot == std::string::npos || !TST_Open((p.substr(0, under) + p.substr(dot)).c_str(), "r", &stream)) {
      FATAL_ERROR(__FILE__, __LINE__, "could not open %s\n", path);
      return -1;
    }
    wanted = p.substr(under + 1, dot - under - 1);
    named = true;
  }
  Reader r(&stream);
  // 0 searches for the test, 1 takes initial values, 2 takes instructions and 3 is finished.
  // Nothing leads back from 3, so later tests in the file are read but not loaded.
  int state = 0;
  for (;;) {
    const int k = ReadKeyword(r);
    if (k == kBad) return -1;
    if (k == kEnd) break;
    switch (k) {
      case kTest: {
        std::string name;
        if (!r.RestOfLine(&name)) {
          FATAL_ERROR(__FILE__, __LINE__, "fTST file line %d is too long.\n", static_cast<int>(g_lines));
          return -1;
        }
        if (state == 0) {
          if (!named) {
            MESSAGE("FIRST TEST:%s\n", name.c_str());
            state = 1;
          } else if (name == wanted) {
            MESSAGE("TEST:%s\n", name.c_str());
            state = 1;
          }
        }
        break;
      }
      case kInitializations:
      case kInstructions:
      case kPhase:
        if (state == 1) state = 2;
        break;
      case kResults:
      case kEpilogue:
        // The results end the loading of this test; the state change also keeps the message to
        // one.
        if (state == 1 || state == 2) {
          FATAL_ERROR(__FILE__, __LINE__, "end of test located %s\n", path);
          state = 3;
        }
        break;
      case kH: {
        std::string text;
        if (!r.RestOfLine(&text)) {
          FATAL_ERROR(__FILE__, __LINE__, "fTST file line %d is too long.\n", static_cast<int>(g_lines));
          return -1;
        }
        if (state == 1 || state == 2) MESSAGE("H:%s\n", text.c_str());
        break;
      }
      case kD:
        if (state == 1) {
          ++*records;
          if (!MemoryRecord(r, apu)) return -1;
        }
        break;
      case kI:
        if (state == 1) state = 2;
        if (state == 2) {
          ++*records;
          if (!MemoryRecord(r, apu)) return -1;
        }
        break;
      case kR:
        if (state == 1 && !RegisterRecord(r, apu)) return -1;
        break;
      default: break;
    }
    r.SkipLine();
  }
  // State 0 at the end means that no TEST line was found or, with a name wanted, none that
  // matched.
  if (state == 0) {
    FATAL_ERROR(__FILE__, __LINE__, "no test found %s\n", path);
    return -1;
  }
  return 0;
}
