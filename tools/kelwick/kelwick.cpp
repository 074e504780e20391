// kelwick SIMULATOR-PID [INIFILE]: follows a running simulator's event
// stream and writes a pqx2 profiler trace (pqx2.h): sampling hooks (every
// n-th occurrence of an event, at the instruction address that follows),
// instruction-trace blocks per guest process with per-block counters, the
// guest's process and memory-map events, and time-base records. The ini
// file (default "kelwick.ini") sets what is counted and sampled. It prints
// its configuration at start and a summary at the stream's Footer.
//
// Exit status 0 after a whole stream or a finishing signal (SIGINT, SIGQUIT,
// SIGILL, SIGTRAP, SIGABRT), 255 on bad arguments, 1 when the trace file
// cannot be opened or the stream cannot be attached.
//
// The signal handlers only note the signal; the record loop and its wait
// for the next record see the note and finish there, outside the handler.
#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "emit_reader.h"
#include "pqx2.h"

namespace {

// Event numbers are kept in single bytes, in Identifier::b2 and in CpuState::hooks, so 256 is the
// most that can be told apart.
constexpr int kMaxEvents = 256;
constexpr int kMaxIdentifiers = 1022;
// Handle masks the record's cpu with 0x1F, which gives 0 to 31; the two must change together.
constexpr int kCpus = 32;
constexpr int kMaxKernelRanges = 8;
constexpr uint64_t kDefaultThreshold = 1024;
// Both the lists of pending hooks and the process table grow in steps of this many entries, so
// that not every new entry costs a reallocation.
constexpr int kHookStep = 1024;
// Guest process ids above this (Linux's largest pid_max, less one) are not
// tracked per process: a record's id is the guest's value.
constexpr int64_t kMaxTrackedPid = 4194303;
constexpr unsigned kInstructionReturn = 0x4E800020;

// The order counts: Memory_Map compares with >= and >, and Print_Configuration uses the value as
// an index into its names.
enum Debug { kDebugOff, kDebugMmap, kDebugOn };
// One ini line may set both bits: the event is then sampled and also counted as a metric.
enum EventFlags : uint8_t { kVantick = 1, kZedtrail = 2 };
// The bits say how the last branch of a process left its block; 0 means no branch is noted.
// kAnyBranch is 1 + 2 + 4 and so contains the call and return bits that make Instructions write a
// block, which kOtherBranch alone does not.
enum BlockFlags : uint8_t { kCall = 1, kReturn = 2, kOtherBranch = 4, kAnyBranch = 7 };

// These values hold for whatever the ini file does not set, and for everything when it cannot be
// opened.
struct Settings {
  std::string outfile = "brellow.pqx2";
  std::string prefix = "/simtree";
  std::string kprefix = "/simkrnl";
  bool tracing = true;
  bool branches = true;
  bool compress = false;
  int debug = kDebugMmap;
};

// ident is the index of the event's header entry in idents_. metric means something only with
// kZedtrail set, and is then the event's place in the counter vectors of each process.
struct Event {
  uint64_t occurrences = 0;
  uint64_t hooks = 0;
  uint64_t threshold = kDefaultThreshold;
  uint32_t ident = 0;
  uint8_t metric = 0;
  uint8_t flags = 0;
  uint8_t tag = 0;
};

// A header entry {next, tag, event} or a condition {offset, value, mask};
// a zero entry ends an event's conditions.
struct Identifier {
  uint16_t word = 0;
  uint8_t b1 = 0, b2 = 0;
};

// pid is the guest process last created or resumed on this processor, 0 until then. Of hooks only
// the first fill entries are pending; the rest is spare room kept for reuse.
struct CpuState {
  uint32_t pid = 0;
  std::vector<uint8_t> hooks;  // pending event numbers; its size is the capacity
  size_t fill = 0;
};

// address, privilege and flags describe the last instruction seen in the process. block is zeroed
// whenever a trace block is written, process whenever the process counters are, so the two run
// over different spans.
struct ProcessState {
  uint64_t address = 0;
  bool has_address = false;
  uint8_t privilege = 1;
  uint8_t flags = 0;
  std::vector<uint32_t> block, process;  // per zedtrail metric
};

struct KernelRange {
  uint64_t start, end;  // end: start + length, 64 bits wide
};

// volatile sig_atomic_t is the kind of object a signal handler may portably store to; the loops
// that poll it must load it anew each time.
volatile sig_atomic_t g_signal = 0;
// Declared early because Kelwick::Process ends the program through it, while its body needs the
// globals defined after the class.
[[noreturn]] void Finish(int status);
void Note_Signal(int signal) { g_signal = signal; }

const char* const kRule = "========================================";

// The trace file, plain or compressed, with the uncompressed copy of the
// debug mode.
class TraceWriter {
 public:
  // Only opens the files and sets up the encoder; nothing is written before Start. When the second
  // file fails, the first stays open until Close. metrics must be final here, since the encoder is
  // built with it.
  bool Open(const Settings& s, unsigned metrics) {
    compress_ = s.compress;
    // Full debug flushes after each write, so the file on disk keeps up with the records.
    flush_ = s.debug == kDebugOn;
    file_ = std::fopen(s.outfile.c_str(), "wb");
    if (!file_) {
      std::fprintf(stderr, "ERROR: cannot open trace file '%s' for writing: %s\n", s.outfile.c_str(),
                   std::strerror(errno));
      return false;
    }
    if (compress_ && s.debug == kDebugOn) {
      test_ = std::fopen("test.pqx2", "wb");
      if (!test_) {
        std::fprintf(stderr, "ERROR: cannot open trace file 'test.pqx2' for writing: %s\n", std::strerror(errno));
        return false;
      }
    }
    if (compress_) encoder_ = std::make_unique<pqx2::StreamEncoder>(metrics);
    metrics_ = metrics;
    return true;
  }

  // The header, once the stream is there.
  void Start() {
    pqx2::BuildHeader(header_, compress_, metrics_);
    Put(file_, header_, sizeof header_, "Kelwick write error");
    if (test_) Put(test_, header_, sizeof header_, "Kelwick test write error");
  }

  void Write(const pqx2::Record& built) {
    // Finish is called on a copy, since the caller's record is const. The size is added before
    // compression, so plain_bytes_ counts record bytes without the file header in both modes.
    pqx2::Record record = built;
    const std::vector<uint8_t>& bytes = record.Finish();
    ++records_;
    plain_bytes_ += bytes.size();
    if (!compress_) {
      Put(file_, bytes.data(), bytes.size(), "Kelwick write error");
      return;
    }
    if (test_) Put(test_, bytes.data(), bytes.size(), "Kelwick test write error");
    // The scratch buffer carries one record at a time from the encoder to the coder, and is kept
    // as a member so that its memory is reused.
    stream_.clear();
    encoder_->Encode(bytes.data(), bytes.size(), stream_);
    coder_.Put(stream_.data(), stream_.size());
    Drain();
  }

  // The Footer: the coder's last bits, then the header's lengths.
  void FinishStream() {
    // Has to come before PatchHeader: the bytes drained here lengthen the file, and the header's
    // length is taken from the file position.
    if (compress_) {
      coder_.Finish();
      Drain();
    }
  }
  void PatchHeader() {
    // The position equals the file's length because writing goes on at the end, and Patch returns
    // there after its work at the start.
    const long length = file_ ? std::ftell(file_) : 0;
    pqx2::PatchHeader(header_, compress_, static_cast<uint32_t>(length - static_cast<long>(pqx2::kHeaderSize)),
                      static_cast<uint32_t>(plain_bytes_));
    Patch(file_, "Kelwick write error");
    if (test_) {
      // The uncompressed file needs other lengths, so a copy of the header is patched and header_
      // keeps the values of the main file. Both lengths passed for it are the plain size.
      uint8_t plain[pqx2::kHeaderSize];
      std::memcpy(plain, header_, sizeof plain);
      pqx2::PatchHeader(plain, compress_, static_cast<uint32_t>(plain_bytes_), static_cast<uint32_t>(plain_bytes_));
      Patch(test_, "Kelwick test write error", plain);
    }
  }
  void Close() {
    if (file_) std::fclose(file_);
    if (test_) std::fclose(test_);
    // Clearing both pointers lets FileLength return 0 and makes a second Close do nothing.
    file_ = test_ = nullptr;
  }

  long FileLength() const { return file_ ? std::ftell(file_) : 0; }
  uint64_t records() const { return records_; }
  uint64_t plain_bytes() const { return plain_bytes_; }
  uint64_t cache_hits() const { return encoder_ ? encoder_->cache_hits() : 0; }
  bool failed() const { return failed_; }

 private:
  void Drain() {
    // This is a reference to the coder's own buffer. Emptying it after the write keeps the same
    // bytes from being written again at the next drain.
    std::vector<uint8_t>& out = coder_.output();
    if (!out.empty()) Put(file_, out.data(), out.size(), "Kelwick write error");
    out.clear();
  }
  void Put(FILE* f, const void* bytes, size_t size, const char* error) {
    // Only the first failure prints its message, but failed_ stays set. Kelwick::stop reads it, so
    // the record loop ends before it waits for another record.
    if (std::fwrite(bytes, 1, size, f) != size || (flush_ && std::fflush(f) != 0)) {
      if (!failed_) std::printf("%s\n", error);
      failed_ = true;
    }
  }
  void Patch(FILE* f, const char* error, const uint8_t* header = nullptr) {
    // The header is overwritten in place and the position goes back to the end, so FileLength is
    // still right afterwards.
    if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
        std::fwrite(header ? header : header_, 1, pqx2::kHeaderSize, f) != pqx2::kHeaderSize ||
        std::fseek(f, 0, SEEK_END) != 0) {
      std::printf("%s\n", error);
      failed_ = true;
    }
  }

  FILE* file_ = nullptr;
  FILE* test_ = nullptr;
  bool compress_ = false, flush_ = false, failed_ = false;
  unsigned metrics_ = 0;
  uint8_t header_[pqx2::kHeaderSize];
  std::unique_ptr<pqx2::StreamEncoder> encoder_;
  pqx2::Lz77Coder coder_;
  std::vector<uint8_t> stream_;
  uint64_t records_ = 0, plain_bytes_ = 0;
};

// Ties the parts together in the order main uses: the ini file fixes events and metrics,
// Open_Trace passes the number of metrics to the writer, Start_Trace writes the header, and Handle
// then takes the records one by one. No event may be added after Open_Trace, because the counter
// vectors and the encoder are sized by metrics_.
class Kelwick {
 public:
  bool Read_Ini(const char* path);
  void Normalise_Prefixes();
  void Print_Configuration() const;
  bool Open_Trace() { return writer_.Open(settings_, metrics_); }
  void Start_Trace() { writer_.Start(); }
  // Handles one record; stop() tells when the loop must end.
  void Handle(const emit_data* record);
  bool stop() const { return stop_ || writer_.failed(); }
  void Close() { writer_.Close(); }

 private:
  void Event_Line(const std::string& line, const std::string& original);
  void Setting_Line(const std::string& line);
  void Match(const emit_data* record, const uint8_t* bytes, unsigned cpu);
  void Instructions(const emit_data* record, unsigned cpu);
  void Memory_Map(const emit_data* record, unsigned cpu);
  void Footer();
  void Process_Debug(const emit_data* record, unsigned cpu) const;
  void Time_Base(uint64_t timestamp);
  ProcessState* Process(uint32_t pid);
  void Path(pqx2::Record& record, const char* field, size_t size) const;

  Settings settings_;
  Event events_[kMaxEvents];
  int event_count_ = 0;
  Identifier idents_[kMaxIdentifiers];
  int ident_count_ = 1;  // entry 0 is not used
  // For each tag, the idents_ index of the header entry to try first; 0 means no event wants the
  // tag, which is why entry 0 stays unused.
  uint32_t tag_first_[256] = {};
  uint64_t tag_records_[256] = {};
  unsigned metrics_ = 0;
  CpuState cpus_[kCpus];
  // Indexed by guest process id and filled on demand. The states are held by pointer, so a
  // ProcessState keeps its address when the table grows.
  std::vector<std::unique_ptr<ProcessState>> processes_;
  KernelRange kernel_[kMaxKernelRanges];
  int kernel_count_ = 0;
  bool instructions_seen_ = false;
  bool trace_started_ = false;
  bool stop_ = false;
  bool missed_any_ = false;
  // Starts at 0, so no time-base record is written while the upper half of the timestamps is still
  // 0.
  uint32_t time_high_ = 0;
  uint64_t total_records_ = 0, vantick_hooks_ = 0, mmap_events_ = 0, pid_events_ = 0, instructions_ = 0,
           branches_ = 0, calls_ = 0, returns_ = 0, zedtrail_hooks_ = 0, zedtrail_tags_ = 0, missed_hooks_ = 0;
  TraceWriter writer_;
};

// A number in C's forms (decimal, 0x-hex, 0-octal); false when the word is
// not one.
bool Parse_Number(const std::string& word, uint64_t* value) {
  // An empty word returns before *value is written, so the caller's default stays. On other
  // failures *value holds what was read so far, for instance 12 for "12x", and a caller that
  // ignores the result works with that.
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(word.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps the number around, so a leading one is refused here.
  return errno == 0 && end && *end == '\0' && word[0] != '-';
}

// The catalogue's tag of a name: exact first, else a unique prefix; -1
// when there is none or several.
int Tag_Of_Name(const std::string& name) {
  // The whole table is searched for an exact match first. Otherwise a name that is also the
  // beginning of longer names would count as ambiguous.
  for (const EMIT_TagName& t : EMIT_TagNames)
    if (strcasecmp(t.name, name.c_str()) == 0) return t.tag;
  int found = -1, matches = 0;
  for (const EMIT_TagName& t : EMIT_TagNames)
    if (strncasecmp(t.name, name.c_str(), name.size()) == 0) {
      found = t.tag;
      ++matches;
    }
  return matches == 1 ? found : -1;
}

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

bool Kelwick::Read_Ini(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    std::printf("\nOpen failure on %s", path);
    return false;
  }
  std::printf("Reading config info from %s\n", path);
  char buffer[256];
  // fgets takes at most 255 characters. A last line without a newline also enters the branch that
  // drops the rest, and meets the end of the file there.
  while (std::fgets(buffer, sizeof buffer, f)) {
    std::string line = buffer;
    // The rest of a line longer than the buffer is dropped.
    if (!line.empty() && line.back() != '\n') {
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    // The comment mark cuts the line wherever it stands, even inside a value.
    const size_t comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (!line.empty() && line[0] == ';') continue;
    line = Trim(line);
    if (line.empty()) continue;
    // Keywords and names are matched in lower case; the line as typed is kept for the message
    // about a refused event.
    const std::string original = line;
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The blank is part of the match, so a bare "vantick" goes to Setting_Line, where it is no
    // known key and changes nothing.
    if (line.rfind("vantick ", 0) == 0 || line.rfind("zedtrail ", 0) == 0)
      Event_Line(line, original);
    else
      Setting_Line(line);
  }
  std::fclose(f);
  return true;
}

void Kelwick::Setting_Line(const std::string& line) {
  const size_t blank = line.find(' ');
  // Without a blank, find gives npos and the whole line becomes the key with an empty value.
  // Unknown keys, and words other than those listed for a switch, leave the settings as they are.
  const std::string key = line.substr(0, blank);
  const std::string value = blank == std::string::npos ? "" : Trim(line.substr(blank));
  auto on_off = [&value](bool* field) {
    if (value == "on") *field = true;
    if (value == "off") *field = false;
  };
  if (key == "outfile") {
    settings_.outfile = value;
  } else if (key == "prefix") {
    settings_.prefix = value;
  } else if (key == "kprefix") {
    settings_.kprefix = value;
  } else if (key == "tracing") {
    on_off(&settings_.tracing);
  } else if (key == "branches") {
    on_off(&settings_.branches);
  } else if (key == "compress") {
    on_off(&settings_.compress);
  } else if (key == "debug") {
    if (value == "on") settings_.debug = kDebugOn;
    if (value == "mmap") settings_.debug = kDebugMmap;
    if (value == "off") settings_.debug = kDebugOff;
  }
}

// Reads one event line in three stages: keywords, then tag and threshold, then conditions. The
// tables are changed only after all of them have been read, so a line refused on the way leaves
// nothing behind.
void Kelwick::Event_Line(const std::string& text, const std::string& original) {
  std::string line = text;
  uint8_t flags = 0;
  // Both keywords may stand before the tag, in either order; "vantick zedtrail" gives flags 1 + 2
  // = 3.
  for (;;) {
    if (line.rfind("vantick ", 0) == 0) {
      flags |= kVantick;
      line.erase(0, 8);
    } else if (line.rfind("zedtrail ", 0) == 0) {
      flags |= kZedtrail;
      line.erase(0, 9);
    } else {
      break;
    }
  }
  // An event needs at least two entries, its header and the zero entry that ends it. With 1020 in
  // use they take 1020 and 1021, the last two of the table.
  if (event_count_ >= kMaxEvents || ident_count_ + 2 > kMaxIdentifiers) return;
  const size_t comma = line.find(',');
  const std::string head = line.substr(0, comma);
  std::vector<std::string> words;
  for (size_t at = 0; at < head.size();) {
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
    const size_t end = head.find_first_of(" \t", at);
    if (at < head.size()) words.push_back(head.substr(at, end - at));
    at = end == std::string::npos ? head.size() : end;
  }
  if (words.empty()) return;
  int tag = Tag_Of_Name(words[0]);
  if (tag < 0) {
    uint64_t number = 0;
    // A number is reduced to one byte: 0x1A gives 26, while 256 gives 0 and is refused below, like
    // a word that is neither name nor number.
    tag = Parse_Number(words[0], &number) ? static_cast<int>(number % 256) : 0;
  }
  if (tag == 0) return;
  uint64_t threshold = 0;
  if (words.size() > 1) Parse_Number(words[1], &threshold);
  // A missing, zero or unreadable threshold becomes 1024. It must not stay 0, because Match
  // divides by it.
  if (threshold == 0) threshold = kDefaultThreshold;

  // The conditions, each ",offset:value:mask"; an offset outside the record
  // refuses the line.
  std::vector<Identifier> conditions;
  // at moves from comma to comma; a line without one starts at npos and has no conditions.
  for (size_t at = comma; at != std::string::npos;) {
    const size_t next = line.find(',', at + 1);
    const std::string part = Trim(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
    uint64_t fields[3] = {0, 0, 0};
    size_t from = 0;
    // For ",4:0x10:0xF0" the three passes give offset 4, value 16 and mask 240. A field left out
    // stays 0.
    for (int i = 0; i < 3 && from <= part.size(); ++i) {
      const size_t colon = part.find(':', from);
      Parse_Number(Trim(part.substr(from, colon == std::string::npos ? std::string::npos : colon - from)),
                   &fields[i]);
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    // Match uses the offset as an index into the record's bytes without a further check, so it has
    // to be refused here.
    if (fields[0] >= EMIT_RECORD_SIZE) {
      std::printf("Event line ignored: condition offset %llu lies outside the %d-byte record: %s\n",
                  static_cast<unsigned long long>(fields[0]), EMIT_RECORD_SIZE, original.c_str());
      return;
    }
    Identifier c;
    c.word = static_cast<uint16_t>(fields[0]);
    c.b1 = static_cast<uint8_t>(fields[1]);
    // A missing or zero mask means the whole byte. It also keeps a condition such as offset 0,
    // value 0 from looking like the zero entry that ends the list: it is stored as 0, 0, 255.
    c.b2 = static_cast<uint8_t>(fields[2] ? fields[2] : 0xFF);
    conditions.push_back(c);
  }

  const int number = event_count_++;
  Event& e = events_[number];
  e.flags = flags;
  e.threshold = threshold;
  e.tag = static_cast<uint8_t>(tag);
  e.ident = static_cast<uint32_t>(ident_count_);
  // Metrics are numbered from 0 in the order of the zedtrail lines, so the order of the ini file
  // decides where a counter stands in the trace records.
  if (flags & kZedtrail) e.metric = static_cast<uint8_t>(metrics_++);
  Identifier& header = idents_[ident_count_++];
  // The new header goes to the front of its tag's chain. If a first event with one condition takes
  // entries 1 to 3, a second one for the same tag gets header 4, which links to 1, and tag_first_
  // becomes 4.
  header.word = static_cast<uint16_t>(tag_first_[tag]);
  header.b1 = static_cast<uint8_t>(tag);
  header.b2 = static_cast<uint8_t>(number);
  tag_first_[tag] = e.ident;
  // The list is cut where the table fills; the zero entry always fits.
  for (const Identifier& c : conditions) {
    if (ident_count_ + 1 >= kMaxIdentifiers) break;
    idents_[ident_count_++] = c;
  }
  idents_[ident_count_++] = Identifier();
}

void Kelwick::Normalise_Prefixes() {
  if (settings_.prefix.empty() || settings_.prefix[0] != '/') settings_.prefix.insert(0, "/");
  if (settings_.kprefix.empty() || settings_.kprefix[0] != '/') settings_.kprefix.insert(0, "/");
  // Path puts kprefix before names without a leading slash, so it needs one at its end: "vmlinux"
  // becomes "/simkrnl/vmlinux", while "/bin/ls" brings its own and becomes "/simtree/bin/ls". Each
  // call appends another slash, so this runs once.
  settings_.kprefix += "/";
}

void Kelwick::Print_Configuration() const {
  const Settings& s = settings_;
  std::printf("Opening %s for output\n", s.outfile.c_str());
  std::printf("Path Prefix = %s\n", s.prefix.c_str());
  std::printf("Krnl Prefix = %s\n", s.kprefix.c_str());
  std::printf("Tracing %sabled\n", s.tracing ? "En" : "Dis");
  std::printf("Branches %s\n", s.branches ? "On" : "Off");
  std::printf("Compress %s\n", s.compress ? "On" : "Off");
  static const char* const kDebugNames[] = {"OFF", "MMAP", "ON"};
  std::printf("Debug: %s\n", kDebugNames[s.debug]);
  if (event_count_ > 0) {
    std::printf("Events:\n");
    for (int i = 0; i < event_count_; ++i) {
      const Event& e = events_[i];
      if (e.flags & kVantick)
        std::printf("%4d: Ident = %4d, Tag = 0x%02X, VANTICK Threshold = %lld\n", i, e.ident, e.tag,
                    static_cast<long long>(e.threshold));
      if (e.flags & kZedtrail) {
        std::printf("%4d: Ident = %4d, Tag = 0x%02X,   ZEDTRAIL Metric = %d\n", i, e.ident, e.tag, e.metric);
        // This is only a message; the run goes on with the events as given.
        if (e.metric == 0 && e.tag != TAG_INSTRUCTIONS) std::printf("ERROR: First ZEDTRAIL event MUST be instructions\n");
      }
    }
  }
  if (ident_count_ > 1) {
    std::printf("Identifiers:\n");
    bool in_header = true;
    for (int i = 1; i < ident_count_; ++i) {
      const Identifier& id = idents_[i];
      // The zero entry closes an event's list, so whatever follows it is the next header.
      // in_header tells the two uses of an entry apart, as the entry itself does not.
      if (id.word == 0 && id.b1 == 0 && id.b2 == 0 && !in_header) {
        in_header = true;
        continue;
      }
      if (in_header) {
        std::printf("%4d: Event = %4d, PrevIdent =   %4d, Tag = 0x%02X, Threshold = %lld\n", i, id.b2, id.word,
                    id.b1, static_cast<long long>(events_[id.b2].threshold));
        in_header = false;
      } else {
        std::printf("%4d:                  Offset = 0x%04X, Value = 0x%02X, Mask = 0x%02X\n", i, id.word, id.b1,
                    id.b2);
      }
    }
  }
  std::printf("%s\n", kRule);
}

// Returns the state of a guest process and makes it at first use. It is null when no metric is
// configured or the id is beyond the tracked range, so callers test it before use.
ProcessState* Kelwick::Process(uint32_t pid) {
  if (metrics_ == 0 || pid > kMaxTrackedPid) return nullptr;
  try {
    // The size is rounded up to a full step: id 1500 gives (1500 / 1024 + 1) * 1024 = 2048
    // entries, most of them null pointers.
    if (pid >= processes_.size()) processes_.resize((pid / kHookStep + 1) * kHookStep);
  } catch (const std::bad_alloc&) {
    std::printf("KELWICK:  Allocation error for pprpi\n");
    Finish(0);
  }
  std::unique_ptr<ProcessState>& p = processes_[pid];
  if (!p) {
    try {
      p = std::make_unique<ProcessState>();
      p->block.assign(metrics_, 0);
      p->process.assign(metrics_, 0);
    } catch (const std::bad_alloc&) {
      std::printf("KELWICK:  Allocation error for prpi\n");
      Finish(0);
    }
  }
  return p.get();
}

void Kelwick::Time_Base(uint64_t timestamp) {
  const uint32_t high = static_cast<uint32_t>(timestamp >> 32);
  // The records written here carry just the low 32 bits of a timestamp, so the upper half gets a
  // record of its own when it changes. The timestamp 0x100000005 writes the words 1, 5 and 1.
  if (high == time_high_) return;
  time_high_ = high;
  pqx2::Record r(pqx2::kTimeBase);
  r.Word(1);
  r.Word(static_cast<uint32_t>(timestamp));
  r.Word(high);
  writer_.Write(r);
}

void Kelwick::Path(pqx2::Record& record, const char* field, size_t size) const {
  // The field may be filled to its last byte without a terminator, so the length is bounded by its
  // size.
  const size_t length = strnlen(field, size);
  if (length == 0) {
    record.Name("", 0);
    return;
  }
  const std::string name = (field[0] == '/' ? settings_.prefix : settings_.kprefix) + std::string(field, length);
  record.Name(name.data(), name.size());
}

// Tries the events set for the record's tag, newest first. An event with a vantick flag queues a
// hook at every threshold-th match; one with a zedtrail flag raises the counters of the process on
// this processor.
void Kelwick::Match(const emit_data* record, const uint8_t* bytes, unsigned cpu) {
  for (uint32_t id = tag_first_[record->tag]; id != 0; id = idents_[id].word) {
    bool holds = true;
    // The conditions lie directly behind their header, and all must hold. An event without any
    // meets the zero entry at once and matches each record of its tag.
    for (uint32_t c = id + 1; c < static_cast<uint32_t>(ident_count_); ++c) {
      const Identifier& cond = idents_[c];
      if (cond.word == 0 && cond.b1 == 0 && cond.b2 == 0) break;
      // Only the bits in the mask are compared: the byte 0x3C with mask 0xF0 gives 0x30 and meets
      // the value 0x30. A value with bits outside its mask can never match.
      if ((bytes[cond.word] & cond.b2) != cond.b1) holds = false;
    }
    if (!holds) continue;
    const int number = idents_[id].b2;
    Event& e = events_[number];
    ++e.occurrences;
    // With a threshold of 3 the 3rd, 6th and 9th occurrence each queue a hook. It carries no
    // address yet; Instructions writes it with the next instruction address on the same processor.
    if ((e.flags & kVantick) && e.occurrences % e.threshold == 0) {
      CpuState& c = cpus_[cpu];
      if (c.fill == c.hooks.size() && !missed_any_) c.hooks.resize(c.hooks.size() + kHookStep);
      if (c.fill < c.hooks.size()) {
        c.hooks[c.fill++] = static_cast<uint8_t>(number);
        ++e.hooks;
        ++vantick_hooks_;
      } else {
        ++missed_hooks_;
        missed_any_ = true;
      }
    }
    if (e.flags & kZedtrail) {
      ++zedtrail_tags_;
      if (ProcessState* p = Process(cpus_[cpu].pid)) {
        ++p->block[e.metric];
        ++p->process[e.metric];
      }
    }
  }
}

void Kelwick::Handle(const emit_data* record) {
  // Keeps the index inside cpus_ whatever the record holds; processor 33 would share the state of
  // processor 1.
  const unsigned cpu = record->cpu & 0x1F;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
  ++tag_records_[record->tag];
  ++total_records_;
  // Matching comes before the switch. An instruction record can thus queue a hook that is written
  // with its own address, and a record that changes the current process is still charged to the
  // one before. The first instruction record itself is not matched, since the flag is set later.
  if (settings_.tracing && instructions_seen_) Match(record, bytes, cpu);
  const emit_process& proc = record->payload.process;
  switch (record->tag) {
    case TAG_FOOTER:
      Footer();
      break;
    case TAG_INSTRUCTIONS:
      Instructions(record, cpu);
      break;
    case TAG_PID_KILLED:
    case TAG_PID_EXITED:
    case TAG_TID_CREATE:
    case TAG_TID_KILL:
    case TAG_KTHREAD_CREATE:
      ++pid_events_;
      // These tags are counted and, with full debug, printed; they write no trace record.
      Process_Debug(record, cpu);
      break;
    case TAG_PID_CREATED: {
      Process_Debug(record, cpu);
      cpus_[cpu].pid = static_cast<uint32_t>(proc.pid);
      pqx2::Record r(pqx2::kProcess);
      r.Word(pqx2::kCreate);
      r.Word(static_cast<uint32_t>(record->timestamp));
      r.Word(static_cast<uint32_t>(proc.pid));
      r.Word(static_cast<uint32_t>(proc.parent_pid));
      r.Word(proc.flags & 0x100);
      writer_.Write(r);
      if (ProcessState* p = Process(static_cast<uint32_t>(proc.pid))) {
        // The guest may use a process id again, so a new process starts with its counters at zero.
        p->block.assign(metrics_, 0);
        p->process.assign(metrics_, 0);
      }
      break;
    }
    case TAG_PID_EXECED: {
      Process_Debug(record, cpu);
      pqx2::Record r(pqx2::kProcess);
      r.Word(pqx2::kExec);
      r.Word(static_cast<uint32_t>(record->timestamp));
      r.Word(1);
      r.Word(static_cast<uint32_t>(proc.pid));
      Path(r, proc.path, sizeof proc.path);
      writer_.Write(r);
      break;
    }
    case TAG_PID_RESUMED: {
      Process_Debug(record, cpu);
      Time_Base(record->timestamp);
      // Process id 0 leaves the processor's current process as it was, and the counters below are
      // then written for that one.
      if (proc.pid != 0) cpus_[cpu].pid = static_cast<uint32_t>(proc.pid);
      if (settings_.tracing && metrics_ > 0 && instructions_seen_) {
        if (ProcessState* p = Process(cpus_[cpu].pid)) {
          pqx2::Record r(pqx2::kProcessCounters);
          r.Word(cpus_[cpu].pid);
          r.Word(static_cast<uint32_t>(record->timestamp));
          // These are the counts the process gathered since its last such record. Reading and
          // zeroing them in one pass makes each record a difference and not a running total.
          for (uint32_t& v : p->process) {
            r.Word(v);
            v = 0;
          }
          writer_.Write(r);
        }
      }
      break;
    }
    case TAG_CONFIG: {
      const emit_config& c = record->payload.config;
      char when[64];
      const time_t now = time(nullptr);
      struct tm local;
      localtime_r(&now, &local);
      strftime(when, sizeof when, "(%m/%d/%Y @ %X)", &local);
      std::printf(
          "Creation Time: %s\nSimulator Configuration:\n------------------------------\n          Num CPUS: %d\n"
          "          Mem Size: %lld\n   Clock Frequency: %lld\n      Disk Latency: %d\n               CPI: %f\n"
          "    L1D Block Size: %d\n    L1I Block Size: %d\n",
          when, c.cpus, static_cast<long long>(c.memory_size), static_cast<long long>(c.clock_mhz), c.disk_latency,
          static_cast<double>(c.cycles_per_instruction), c.l1d_block_size, c.l1i_block_size);
      for (int i = 0; i < 2; ++i) {
        pqx2::Record r(pqx2::kTimeParameters);
        r.Word(i == 0 ? 180 : 181);
        r.Word(static_cast<uint32_t>(record->timestamp));
        r.Word(i == 0 ? 0x2000 : static_cast<uint32_t>(c.clock_mhz));
        writer_.Write(r);
      }
      break;
    }
    case TAG_FIT_INTERRUPT:
    case TAG_PIT_INTERRUPT:
    case TAG_ALIGN_EXCEPTION:
    case TAG_EXTERNAL_INT:
      if (settings_.debug == kDebugOn) {
        const emit_exception& x = record->payload.exception;
        std::printf("tag/cpu = %02X/%02X, adr/frm/ins/len = %016llX/%08X/%08X/%08X\n", record->tag, cpu,
                    static_cast<unsigned long long>(x.address), x.frame, x.instruction, x.length);
      }
      break;
    case TAG_KERNEL_LOAD_DONE:
      std::printf("Kelwick: Kernel Finished Loading\n");
      break;
    case TAG_KERNEL_MMAP_CALL:
      ++mmap_events_;
      Memory_Map(record, cpu);
      break;
    default:
      break;
  }
  if (settings_.debug == kDebugOn) std::fflush(stdout);
}

void Kelwick::Process_Debug(const emit_data* record, unsigned cpu) const {
  const emit_process& p = record->payload.process;
  if (settings_.debug == kDebugOn && p.pid != 0)
    std::printf("tag/cpu = %02X/%02X, ppd/pid/tid/flg = %5d/%5d/%08X/%08X\n", record->tag, cpu, p.parent_pid, p.pid,
                static_cast<unsigned>(p.tid), p.flags);
}

// Writes the pending samples first, then closes the process's previous block if its last
// instruction ended it, and finally notes this instruction as the possible end of the next block.
void Kelwick::Instructions(const emit_data* record, unsigned cpu) {
  const emit_instruction& inst = record->payload.inst;
  ++instructions_;
  const uint32_t pid = cpus_[cpu].pid;
  Time_Base(record->timestamp);
  // 1 stands for addresses outside the kernel, 0 for those in a range learned from a vmlinux
  // mapping. Until such a record has come, everything counts as 1.
  uint8_t privilege = 1;
  for (int i = 0; i < kernel_count_; ++i)
    if (inst.ea >= kernel_[i].start && inst.ea < kernel_[i].end) privilege = 0;

  CpuState& c = cpus_[cpu];
  for (size_t i = 0; i < c.fill; ++i) {
    pqx2::Record r(pqx2::kSample);
    // The word packs the event number above the low byte: event 3 outside the kernel gives 0x300 +
    // 0x10 + 1 = 0x311.
    r.Word(static_cast<uint32_t>(c.hooks[i]) << 8 | 0x10 | privilege);
    r.Word(static_cast<uint32_t>(record->timestamp));
    r.Word(pid);
    r.Address(inst.ea);
    writer_.Write(r);
  }
  // Only the fill level is reset; the vector keeps its size for the next hooks.
  c.fill = 0;

  const bool first = !instructions_seen_;
  // Set before the return below, because Match waits for this flag even in a run that has no
  // metrics and samples only.
  instructions_seen_ = true;
  if (!settings_.tracing || metrics_ == 0) return;
  if (first && !trace_started_) {
    trace_started_ = true;
    pqx2::Record r(pqx2::kTraceStart);
    r.Word(pid);
    r.Word(static_cast<uint32_t>(record->timestamp));
    writer_.Write(r);
  }
  ProcessState* p = Process(pid);
  if (!p) return;
  // The first instruction of a process has none before it, so there is no block to close.
  if (p->has_address) {
    // Crossing the kernel's border without a noted branch, as an interrupt may do, also ends a
    // block: entering counts as a call, leaving as a return.
    if (p->flags == 0 && privilege != p->privilege) p->flags = privilege == 0 ? kCall : kReturn;
    if (p->flags & (kCall | kReturn)) {
      // The record describes the block that has just ended, so it uses the saved privilege and
      // address; inst.ea is where execution went on. The type is kBlockKernel + 0 or + 1.
      pqx2::Record r(static_cast<uint16_t>(pqx2::kBlockKernel + p->privilege));
      r.Word(static_cast<uint32_t>(p->address));
      r.Word(static_cast<uint32_t>(record->timestamp));
      r.Word(static_cast<uint32_t>(p->address >> 32));
      r.Address(inst.ea);
      for (uint32_t& v : p->block) {
        r.Word(v);
        v = 0;
      }
      writer_.Write(r);
      ++zedtrail_hooks_;
      p->flags = 0;
    }
  }
  if (inst.class_bits & EMIT_CLASS_BRANCH) {
    ++branches_;
    // With branches on, every branch ends its block and is not sorted further, so calls_ and
    // returns_ stay 0 and Footer leaves those totals out.
    if (settings_.branches) {
      p->flags = kAnyBranch;
    } else if (inst.word == kInstructionReturn) {
      p->flags = kReturn;
      ++returns_;
    } else if (inst.word & 1) {
      p->flags = kCall;
      ++calls_;
    } else {
      p->flags = kOtherBranch;
    }
  }
  // Saved last, since the code above still needs the values of the instruction before.
  p->address = inst.ea;
  p->has_address = true;
  p->privilege = privilege;
}

// A mapping has up to three effects: its path may switch tracing, it may add a kernel range, and
// with a path that is not empty it is written to the trace.
void Kelwick::Memory_Map(const emit_data* record, unsigned cpu) {
  const emit_mmap& m = record->payload.mmap;
  const size_t length = strnlen(m.path, sizeof m.path);
  const std::string path(m.path, length);
  if (settings_.debug > kDebugMmap) {
    std::printf("Kelwick: Kernel MMap Event encountered\n");
    std::printf("tag/cpu/thrd = %02X/%02X/%02X, seqid = %016llX, timestamp = %016llX\n", record->tag, cpu,
                record->thread, static_cast<unsigned long long>(record->seqid),
                static_cast<unsigned long long>(record->timestamp));
    std::printf("pathname  = %s\n", path.c_str());
    std::printf("eaddr     = %016llX\n", static_cast<unsigned long long>(m.address));
    std::printf("len       = %08X, prot      = %08X\n", static_cast<unsigned>(m.length),
                static_cast<unsigned>(m.protection));
    std::printf("flags     = %08X, file_off  = %08X\n", static_cast<unsigned>(m.flags),
                static_cast<unsigned>(m.offset));
  }
  if (path.empty()) {
    if (settings_.debug >= kDebugMmap)
      std::printf("adr:len=%016llX:%08X, mmap=\n", static_cast<unsigned long long>(m.address),
                  static_cast<unsigned>(m.length));
    return;
  }
  auto ends_with = [&path](const char* tail) {
    const size_t n = std::strlen(tail);
    // The size is compared first, because path.size() - n would wrap around for a path shorter
    // than the tail.
    return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
  };
  // The guest can switch tracing during a run by mapping a file whose path ends this way; this
  // overrides the ini file. It takes effect with the next record, as Match has already run for
  // this one.
  if (ends_with("/starttrace")) {
    if (!settings_.tracing) std::printf("KELWICK: Tracing Enabled\n");
    settings_.tracing = true;
  } else if (ends_with("/stoptrace")) {
    if (settings_.tracing) std::printf("KELWICK: Tracing Disabled\n");
    settings_.tracing = false;
  }
  if (settings_.debug >= kDebugMmap)
    std::printf("adr:len=%016llX:%08X, mmap=%s\n", static_cast<unsigned long long>(m.address),
                static_cast<unsigned>(m.length), path.c_str());
  // The name must be exactly "vmlinux", without a directory. Once eight ranges are known, later
  // ones are not added.
  if (path == "vmlinux" && kernel_count_ < kMaxKernelRanges)
    kernel_[kernel_count_++] = {m.address, m.address + static_cast<uint32_t>(m.length)};
  Time_Base(record->timestamp);
  pqx2::Record r(pqx2::kProcess);
  r.Word(pqx2::kMemoryMap);
  r.Word(static_cast<uint32_t>(record->timestamp));
  r.Word(6);
  r.Word(cpus_[cpu].pid);
  r.Word(static_cast<uint32_t>(m.length));
  r.Word(0);
  r.Word(0);
  r.Address(m.address);
  Path(r, m.path, sizeof m.path);
  writer_.Write(r);
}

void Kelwick::Footer() {
  // Comes before the totals, so that the file size printed below includes the coder's last bytes.
  writer_.FinishStream();
  std::printf("KELWICK: Footer tag encountered\n%s\n", kRule);
  std::printf("Summary of all tags encountered:\n");
  for (int t = 0; t < 256; ++t)
    if (tag_records_[t]) std::printf("    0x%02X: %20lld\n", t, static_cast<long long>(tag_records_[t]));
  std::printf("Total tags:        %20lld\n", static_cast<long long>(total_records_));
  std::printf("Total VANTICK tags:  %20lld\n", static_cast<long long>(vantick_hooks_));
  std::printf("\nTotal mmap events: %20lld\n", static_cast<long long>(mmap_events_));
  std::printf("Total pid events:  %20lld\n", static_cast<long long>(pid_events_));
  std::printf("Total instructions:%20lld\n", static_cast<long long>(instructions_));
  for (int i = 0; i < event_count_; ++i) {
    const Event& e = events_[i];
    std::printf("\nTag 0x%02X records:  %20lld\n", e.tag, static_cast<long long>(e.occurrences));
    if (e.flags & kVantick) std::printf("VANTICK %3d hooks:   %20lld\n", i, static_cast<long long>(e.hooks));
    if (e.flags & kZedtrail) std::printf("ZEDTRAIL metric %3d\n", e.metric);
  }
  if (missed_hooks_) std::printf("\nTotal Missed Hooks:%20lld\n", static_cast<long long>(missed_hooks_));
  if (settings_.compress && settings_.debug == kDebugOn)
    std::printf("VANTICK cache hits %d\n", static_cast<int>(writer_.cache_hits()));
  if (metrics_ > 0) {
    std::printf("\nTotal branches:    %20lld\n", static_cast<long long>(branches_));
    if (!settings_.branches) {
      std::printf("Total calls:       %20lld\n", static_cast<long long>(calls_));
      std::printf("Total returns:     %20lld\n", static_cast<long long>(returns_));
    }
    std::printf("\nTotal ZedTrail hooks:%20lld\n", static_cast<long long>(zedtrail_hooks_));
    std::printf("Total ZedTrail tags: %20lld\n", static_cast<long long>(zedtrail_tags_));
  }
  std::printf("\nTotal PQX2 records:%20lld\n", static_cast<long long>(writer_.records()));
  std::printf("Size of PQX2 data: %20lld\n", static_cast<long long>(writer_.FileLength()));
  if (settings_.compress) std::printf("Uncompressed size: %20lld\n", static_cast<long long>(writer_.plain_bytes()));
  std::printf("%s\n", kRule);
  // Overwrites the header without changing the file's length, so the size printed above still
  // holds. After it, stop_ ends the loop before it could wait for a record past the Footer.
  writer_.PatchHeader();
  stop_ = true;
}

Kelwick g_kelwick;
eControl g_control;
// -1 means not attached; Finish then leaves out EMIT_Quit.
int g_index = -1;

[[noreturn]] void Finish(int status) {
  // The trace file is closed before the stream is left. Finish runs from the ordinary program flow
  // and not from the signal handler, so stdio and exit may be used here.
  g_kelwick.Close();
  if (g_index >= 0) EMIT_Quit(&g_control, g_index, 1);
  std::printf("Reader Terminating\n");
  std::fflush(nullptr);
  std::exit(status);
}

// Waits for the record after the cursor, watching for a finishing signal;
// the reader library's own wait takes over only to end a reader whose
// simulator has gone.
void Next_Record() {
  const emit_reader_region* r = g_control.rData;
  // The same position test as in EMIT_AdvanceCurrent. Once it is passed, the library's call at the
  // end finds the record there and returns without waiting.
  const uint64_t next = r->reader[g_index].current + 1;
  for (long polls = 1;
       EMIT_RING_INDEX(next) == EMIT_RING_INDEX(__atomic_load_n(&r->next_write, __ATOMIC_ACQUIRE)); ++polls) {
    if (g_signal) Finish(0);
    const struct timespec pause = {0, 50000};
    // The pause is not resumed after a signal, so the loop comes round at once and sees g_signal.
    nanosleep(&pause, nullptr);
    // 20000 pauses of 50 microseconds make this a check about once a second. If the simulator is
    // gone, the library's wait finds that out in turn, leaves the stream and exits with status 1.
    if (polls % 20000 == 0 && kill(g_control.pid, 0) != 0 && errno == ESRCH) break;
  }
  EMIT_AdvanceCurrent(&g_control, g_index);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%s\nKELWICK Started\n", kRule);
  if (argc < 2) {
    std::printf("ERROR: Usage:\n%s simulator-pid [inifile]\n", argv[0]);
    return 255;
  }
  int pid = 0;
  if (!EMIT_ParsePid(argv[1], &pid)) {
    std::fprintf(stderr, "ERROR: '%s' is not a simulator process id\n", argv[1]);
    return 255;
  }
  // The result is not used: without an ini file the run goes on with the default settings and no
  // events.
  g_kelwick.Read_Ini(argc > 2 ? argv[2] : "kelwick.ini");
  g_kelwick.Normalise_Prefixes();
  g_kelwick.Print_Configuration();
  std::fflush(stdout);

  // The stream first: opening the trace file empties it, and a reader that
  // cannot attach must leave the file of an earlier run as it was.
  g_index = EMIT_AttachReader(pid, &g_control, 0, 1);
  if (g_index == -1) {
    std::fprintf(stderr, "ERROR: Failed to attach reader\n");
    Finish(1);
  }
  if (!g_kelwick.Open_Trace()) Finish(1);
  static const EMIT_Signal kSignals[] = {{SIGINT, "signal(SIGINT)"},
                                         {SIGQUIT, "signal(SIGQUIT)"},
                                         {SIGILL, "signal(SIGILL)"},
                                         {SIGTRAP, "signal(SIGTRAP)"},
                                         {SIGABRT, "signal(SIGABRT)"}};
  EMIT_CatchSignals(kSignals, static_cast<int>(std::size(kSignals)), Note_Signal);
  if (!EMIT_ReadyWait(&g_control, g_index, 1)) {
    g_index = -1;  // the wait has left the stream already
    Finish(1);
  }
  std::printf("KELWICK: Beginning to read records:\n");
  std::printf("pid = %d, key = %d, eShmid = %d, rShmid = %d\n", g_control.pid, g_control.key, g_control.eShmid,
              g_control.rShmid);
  std::printf("readers_attached = %d, all_ready = %d, readers_expected = %d\n", g_control.rData->readers_attached,
              g_control.rData->all_ready, g_control.rData->readers_expected);
  // The header is written only now that the wait has succeeded, although the file has been open,
  // and emptied, since Open_Trace.
  g_kelwick.Start_Trace();
  std::fflush(stdout);
  for (;;) {
    // Asked before the next wait, because nothing follows the Footer and a failed write should not
    // be followed by more.
    if (g_kelwick.stop()) {
      std::printf("Kelwick terminating\n");
      Finish(0);
    }
    if (g_signal) Finish(0);
    // The cursor still stands on the Header at the first pass, so the Header is not handled or
    // counted; the first record handled is the one after it.
    Next_Record();
    // Points straight into the ring, so the record is used up before the next call moves the
    // cursor on.
    const emit_data* record = &g_control.eData[EMIT_RING_INDEX(g_control.rData->reader[g_index].current)];
    g_kelwick.Handle(record);
  }
}
