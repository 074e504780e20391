// A corpus of instructions assembled at test time by the cross assembler:
// every word must decode to the record its source line names. The corpus
// (tests/guest/decoder/decoder_corpus.S) covers every record an architected
// mnemonic reaches and a set of extended mnemonics.
#include <gtest/gtest.h>

#include "tests/support/asm_corpus.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/utils/guest_endian.h"

extern char** environ;

namespace {

// A private directory (mode 0700) for the tools' outputs, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/decoder_corpus.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TempDir() {
    for (const std::string& f : files_) unlink(f.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Runs a program found on PATH with its own argument vector; its output goes
// to the given file. The exit status, or -1 when it could not be started.
int Run_Tool(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


TEST(DecoderCorpus, AssembledWordsDecodeToTheirRecords) {
  const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/decoder/decoder_corpus.S";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string object = dir.file("corpus.o"), binary = dir.file("corpus.bin");
  const int as = Run_Tool({"powerpc64-linux-gnu-as", "-many", "-o", object, source}, dir.file("as.log"));
  if (as == -1) GTEST_SKIP() << "powerpc64-linux-gnu-as is not installed";
  ASSERT_EQ(as, 0) << Slurp(dir.file("as.log"));
  ASSERT_EQ(Run_Tool({"powerpc64-linux-gnu-objcopy", "-O", "binary", "-j", ".text", object, binary}, dir.file("objcopy.log")),
            0);

  const std::vector<std::string> names = pell_test::AsmCorpusNames(Slurp(source));
  const std::string bytes = Slurp(binary);
  ASSERT_EQ(bytes.size(), 4 * names.size());
  ASSERT_GT(names.size(), 600u);
  int mismatches = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const uint32_t word = guest::ld32(bytes.data() + 4 * i);
    const InstrInfo* info = Decoder_Slot(InstrInfo_Static.records, 0, word);
    if (names[i] != info->name) {
      ++mismatches;
      ADD_FAILURE() << "line " << i << ": 0x" << std::hex << word << " decodes to " << info->name << ", expected "
                    << names[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
