// vorbel_writer PID FILE: a reader of the event stream that writes a vorbel
// trace of the run, for the trace-driven runs' tests; built while the test
// runs with the readers' libraries and the vorbel library alone. One record
// per Instructions record up to the first system call (left out): the
// word, the data address of the instruction's first Memory_Read or
// Memory_Write record, and for an instruction the next one does not follow
// (a taken branch) a node record with node 0 and the next address given.
// At the Footer it prints "records N bytes M" from the library's counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_reader.h"
#include "vorbel/src/vorbel.h"

namespace {

constexpr uint32_t kSystemCall = 0x44000002;

uint64_t Payload64(const emit_data* record, size_t offset) {
  uint64_t v;
  std::memcpy(&v, record->payload.bytes + offset, sizeof v);
  return v;
}

class VorbelWriter : public GenericReader {
 public:
  VorbelWriter(int pid, int descriptor) : GenericReader(pid), descriptor_(descriptor) {}
  bool attached() const { return attached_; }
  bool done = false, failed = false;

  void onInst(const emit_data* record) override {
    if (ended_) return;
    const emit_instruction& inst = record->payload.inst;
    if (!started_) {
      VorbelHeader h{};
      h.flags = VORBEL_HDR_MAGIC | VORBEL_HDR_VERSION | VORBEL_HDR_START_ADDRESS;
      h.magic_number = 0x56424C31;
      h.start_instruction_address = inst.ea;
      failed |= VORBEL_FwriteHeader(descriptor_, &h) != 0;
      started_ = true;
    } else if (have_) {
      Flush(inst.ea);
    }
    if (inst.word == kSystemCall) {
      ended_ = true;
      return;
    }
    std::memset(&pending_, 0, sizeof pending_);
    pending_.instruction = inst.word;
    pending_ea_ = inst.ea;
    have_ = true;
    // A memory record the stream gave before its instruction's.
    if (early_valid_ && early_pc_ == inst.ea) SetData(early_ea_);
    early_valid_ = false;
  }
  void onMemRead(const emit_data* record) override { Memory(record); }
  void onMemWrite(const emit_data* record) override { Memory(record); }
  void onFooter(const emit_data*) override {
    if (have_ && !ended_) Flush(pending_ea_ + 4);
    done = true;
  }

 private:
  // The owner's address, then the effective address of the access.
  void Memory(const emit_data* record) {
    if (ended_) return;
    const uint64_t pc = Payload64(record, 0), ea = Payload64(record, 32);
    if (have_ && pc == pending_ea_) {
      if (!(pending_.control & VORBEL_CTL_DATA_ADDRESS)) SetData(ea);
    } else {
      early_valid_ = true;
      early_pc_ = pc;
      early_ea_ = ea;
    }
  }
  void SetData(uint64_t ea) {
    pending_.control |= VORBEL_CTL_DATA_ADDRESS;
    pending_.data_address = ea;
  }
  void Flush(uint64_t next) {
    if (next != pending_ea_ + 4) {
      pending_.control |= VORBEL_CTL_NODE | VORBEL_CTL_INSTRUCTION_ADDRESS;
      pending_.node = 0;
      pending_.given_instruction_address = next;
    }
    failed |= VORBEL_FwriteRecord(descriptor_, &pending_) != 0;
    have_ = false;
  }

  int descriptor_;
  bool started_ = false, ended_ = false, have_ = false, early_valid_ = false;
  VorbelRecord pending_{};
  uint64_t pending_ea_ = 0, early_pc_ = 0, early_ea_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const int d = VORBEL_OpenNext(argv[2], 2);
  if (d < 0) return 1;
  try {
    VorbelWriter writer(std::atoi(argv[1]), d);
    if (!writer.attached()) return 1;
    while (!writer.done) writer.next();
    uint32_t counts[2];
    VORBEL_Fcounts(d, counts);
    if (VORBEL_Fclose(d) != 0 || writer.failed) return 1;
    std::printf("records %u bytes %u\n", counts[0], counts[1]);
  } catch (const char* text) {
    std::fprintf(stderr, "vorbel_writer: %s\n", text);
    return 1;
  }
  return 0;
}
