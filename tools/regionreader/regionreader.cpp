// regionreader SIMULATOR-PID: follows the region records (the name of the
// code region now running) and the cycle-sample records of the simulator's
// event stream, and at its Footer prints the cycles of each region, in
// byte-wise order of the names. Samples before the first region record
// count for "Unspecified". Exit status 0 after a whole stream; anything
// else is a failure (255: bad arguments; 1: the stream could not be read).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "emit_reader.h"

int main(int argc, char** argv) {
  std::printf("Reader Started\n");
  if (argc < 2) {
    std::printf("ERROR: Usage: %s simulator-process-id\n", argv[0]);
    return 255;
  }
  int pid = 0;
  if (!EMIT_ParsePid(argv[1], &pid)) {
    std::fprintf(stderr, "ERROR: '%s' is not a simulator process id\n", argv[1]);
    return 255;
  }
  eControl control;
  const int index = EMIT_AttachReader(pid, &control, 0, 1);
  if (index == -1) {
    std::fprintf(stderr, "ERROR: Failed to attach reader\n");
    return 1;
  }
  // A failed wait has left the stream already.
  if (!EMIT_ReadyWait(&control, index, 1)) return 1;

  std::string region = "Unspecified";
  std::map<std::string, uint64_t> cycles;  // std::string orders byte by byte
  for (;;) {
    EMIT_AdvanceCurrent(&control, index);
    const emit_data* record = &control.eData[EMIT_RING_INDEX(control.rData->reader[index].current)];
    if (record->tag == TAG_FOOTER) break;
    if (record->tag == TAG_SAMPLE_REGION) {
      const char* name = record->payload.region.name;
      region.assign(name, strnlen(name, sizeof record->payload.region.name));
    } else if (record->tag == TAG_SAMPLE_CYCLES) {
      cycles[region] += record->payload.sample.cycles;
    }
  }
  EMIT_Quit(&control, index, 1);
  for (const auto& [name, total] : cycles) {
    std::printf("Region: '%s', Cycles: %llu\n", name.c_str(), static_cast<unsigned long long>(total));
    std::fflush(stdout);
  }
  std::printf("Reader Terminating\n");
  return 0;
}
