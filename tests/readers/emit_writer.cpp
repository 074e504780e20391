// emit_writer SCRIPT: a writer of the event stream for the readers' tests,
// made of the simulator's own emitter. It starts the simulator as a test
// does, evaluates SCRIPT (a Tcl script) in its interpreter, and takes the
// simulator down at the end: the machines quit (their Footer) and the
// segments are removed. The script sets the stream up with the simulator's
// commands (define, simemit, ereader expect, simemit ready) and writes
// records with these:
//   writer_time CYCLES                 the machine's time (the records' time stamps)
//   writer_record TAG ?COUNT?          COUNT records of the tag without payload
//   writer_transaction ID DESCS SOURCE ADDRESS LENGTH NAME WHERE NOTE
//       a Transaction record through the simulator's own writer: ID is the
//       identifier's text form (major.fragment...), DESCS the descriptions
//       of it and of its fragments, NAME "-" for none
//   writer_raw_transaction ID NAME WHERE NOTE
//       a Transaction record whose texts fill their fields to the last byte
//       (no NUL)
//   writer_region NAME ?FILL?          a region record (FILL: the name field
//                                      to the record's end, no NUL)
//   writer_cycles COUNT                a cycle-sample record
// The exit status is 0 when the script succeeded; its error goes to
// standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tcl.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "tests/support/sim_startup.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/trans_id/trans_id.h"

namespace {

MCM* First_Mcm() {
  GenericMachine* m = Machine_List;
  while (m && m->next) m = m->next;
  return m && m->number_of_MCMs > 0 && m->mcms ? m->mcms[0] : nullptr;
}

int Fail(Tcl_Interp* interp, const char* text) {
  Tcl_SetResult(interp, const_cast<char*>(text), TCL_VOLATILE);
  return TCL_ERROR;
}

int Time_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  MCM* mcm = First_Mcm();
  if (argc != 2 || !mcm || !mcm->machine->sim) return Fail(interp, "usage: writer_time CYCLES (with a machine)");
  const time_domain* domain = Emitter_Domain();
  const uint64_t scale = domain && domain->scale ? domain->scale : 1;
  mcm->machine->sim->now = std::strtoull(argv[1], nullptr, 0) * scale;
  return TCL_OK;
}

int Record_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2 || argc > 3) return Fail(interp, "usage: writer_record TAG ?COUNT?");
  const int tag = std::atoi(argv[1]);
  const long count = argc == 3 ? std::atol(argv[2]) : 1;
  for (long i = 0; i < count; ++i) {
    if (!Emitter_Tag_Enabled(tag)) return TCL_OK;
    emit_data* record = emitter_next_record();
    if (!record) return Fail(interp, "the writer gave up");
    emitter_fill_header_mcm(record, tag, First_Mcm());
    std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
    Emitter_Publish(record);
  }
  return TCL_OK;
}

// An identifier of the text form with the descriptions of a list.
bool Make_Id(Tcl_Interp* interp, const char* text, const char* descriptions, TRID* id) {
  int count = 0;
  const char** words = nullptr;
  if (Tcl_SplitList(interp, descriptions, &count, &words) != TCL_OK) return false;
  TRID parsed;
  std::memset(&parsed, 0, sizeof parsed);
  TRID_FromString(&parsed, text);
  TRID_Initialize(id, count > 0 ? words[0] : nullptr);
  id->major = parsed.major;
  for (uint32_t level = 0; level < parsed.level; ++level) {
    id->frag[level].id = parsed.frag[level].id;
    id->level = level + 1;
    TRID_SetFragDesc(id, static_cast<int>(level) + 1 < count ? words[level + 1] : nullptr);
  }
  Tcl_Free(reinterpret_cast<char*>(words));
  return true;
}

int Transaction_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 9) return Fail(interp, "usage: writer_transaction ID DESCS SOURCE ADDRESS LENGTH NAME WHERE NOTE");
  TRID id;
  if (!Make_Id(interp, argv[1], argv[2], &id)) return TCL_ERROR;
  const char* name = std::strcmp(argv[6], "-") == 0 ? nullptr : argv[6];
  emitter_emit_transaction(First_Mcm(), &id, std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 0),
                           std::atoi(argv[5]), name, argv[7], argv[8]);
  return TCL_OK;
}

void Fill(char* field, size_t size, const char* text) {
  for (size_t i = 0; i < size; ++i) field[i] = text[i % std::strlen(text)];
}

int Raw_Transaction_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 5 || !*argv[2] || !*argv[3] || !*argv[4])
    return Fail(interp, "usage: writer_raw_transaction ID NAME WHERE NOTE (texts not empty)");
  TRID id;
  if (!Make_Id(interp, argv[1], "", &id)) return TCL_ERROR;
  if (!Emitter_Tag_Enabled(TAG_TRANSACTION)) return TCL_OK;
  emit_data* record = emitter_next_record();
  if (!record) return Fail(interp, "the writer gave up");
  emitter_fill_header_mcm(record, TAG_TRANSACTION, First_Mcm());
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  emit_transaction& t = record->payload.transaction;
  std::memcpy(t.trid, &id, sizeof t.trid);
  Fill(t.name, sizeof t.name, argv[2]);
  Fill(t.where, sizeof t.where, argv[3]);
  Fill(t.note, sizeof t.note, argv[4]);
  Emitter_Publish(record);
  return TCL_OK;
}

int Region_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2 || argc > 3 || !*argv[1]) return Fail(interp, "usage: writer_region NAME ?FILL?");
  if (!Emitter_Tag_Enabled(TAG_SAMPLE_REGION)) return TCL_OK;
  emit_data* record = emitter_next_record();
  if (!record) return Fail(interp, "the writer gave up");
  emitter_fill_header_mcm(record, TAG_SAMPLE_REGION, First_Mcm());
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  char* name = record->payload.region.name;
  if (argc == 3)
    Fill(name, sizeof record->payload.region.name, argv[1]);
  else
    std::snprintf(name, sizeof record->payload.region.name, "%s", argv[1]);
  Emitter_Publish(record);
  return TCL_OK;
}

int Cycles_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2) return Fail(interp, "usage: writer_cycles COUNT");
  if (!Emitter_Tag_Enabled(TAG_SAMPLE_CYCLES)) return TCL_OK;
  emit_data* record = emitter_next_record();
  if (!record) return Fail(interp, "the writer gave up");
  emitter_fill_header_mcm(record, TAG_SAMPLE_CYCLES, First_Mcm());
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  record->payload.sample.cycles = std::strtoull(argv[1], nullptr, 0);
  Emitter_Publish(record);
  return TCL_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
    return 2;
  }
  int status = 0;
  {
    pell_test::Simulator sim;
    Tcl_Interp* interp = sim.interp();
    Tcl_CreateCommand(interp, "writer_time", Time_Cmd, nullptr, nullptr);
    Tcl_CreateCommand(interp, "writer_record", Record_Cmd, nullptr, nullptr);
    Tcl_CreateCommand(interp, "writer_transaction", Transaction_Cmd, nullptr, nullptr);
    Tcl_CreateCommand(interp, "writer_raw_transaction", Raw_Transaction_Cmd, nullptr, nullptr);
    Tcl_CreateCommand(interp, "writer_region", Region_Cmd, nullptr, nullptr);
    Tcl_CreateCommand(interp, "writer_cycles", Cycles_Cmd, nullptr, nullptr);
    if (Tcl_EvalFile(interp, argv[1]) != TCL_OK) {
      std::fprintf(stderr, "emit_writer: %s\n", Tcl_GetStringResult(interp));
      status = 1;
    }
  }
  std::fflush(nullptr);
  return status;
}
