// inst_reader PID: a reader of the event stream for the stream tests,
// derived from GenericReader and built while the test runs with the
// readers' headers and libraries alone. It counts the Instructions records
// and stops after the Footer, then prints "instructions N footer SEQ".
#include <cstdio>
#include <cstdlib>

#include "generic_reader.h"

namespace {

class InstReader : public GenericReader {
 public:
  explicit InstReader(int pid) : GenericReader(pid) {}
  bool attached() const { return attached_; }
  void onInst(const emit_data*) override { ++instructions; }
  void onFooter(const emit_data* record) override {
    footer = record->seqid;
    done = true;
  }
  unsigned long long instructions = 0, footer = 0;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  try {
    InstReader reader(std::atoi(argv[1]));
    if (!reader.attached()) return 1;
    while (!reader.done) reader.next();
    std::printf("instructions %llu footer %llu\n", reader.instructions, reader.footer);
  } catch (const char* text) {
    std::fprintf(stderr, "inst_reader: %s\n", text);
    return 1;
  }
  return 0;
}
