/*
 * Turns the C reader library into callbacks: construction attaches and waits for the stream, each
 * step moves the shared cursor by one record and picks a handler by the record's tag, and
 * destruction leaves the stream. The handlers here are empty, so a derived class overrides only
 * those it needs.
 */
#include "generic_reader.h"

GenericReader::GenericReader(int pid) {
  attached_ = false;
  index_ = EMIT_AttachReader(pid, &control_, 0, 1);
  if (index_ == -1) throw "Failed to attach reader";
  if (EMIT_ReadyWait(&control_, index_, 0)) attached_ = true;
}

GenericReader::~GenericReader() {
  // After a failed wait attached_ is still false, because EMIT_ReadyWait has quit already.
  if (attached_) {
    EMIT_Quit(&control_, index_, 1);
    attached_ = false;
  }
}

int GenericReader::next() {
  // The cursor moves before the record is read, so the Header it stood on after construction
  // reaches no handler. On an object that is not attached this returns at once, and the null check
  // below throws.
  EMIT_AdvanceCurrent(&control_, index_);
  const emit_data* record =
      control_.eData && control_.rData ? &control_.eData[EMIT_RING_INDEX(control_.rData->reader[index_].current)]
                                       : nullptr;
  if (!record) throw "Can't get entry";
  switch (record->tag) {
    case TAG_FOOTER: onFooter(record); break;
    case TAG_MEMORY_WRITE: onMemWrite(record); break;
    case TAG_MEMORY_READ: onMemRead(record); break;
    case TAG_INSTRUCTIONS: onInst(record); break;
    case TAG_MSR: onMsr(record); break;
    case TAG_PID_EXITED: onPidExecExit(record); break;
    case TAG_PID_RESUMED: onPidResume(record); break;
    case TAG_CONFIG: onConfig(record); break;
    case TAG_START_STATS: onStartStats(record); break;
    case TAG_STOP_STATS: onStopStats(record); break;
    default: onUnknown(record); break;
  }
  return 0;
}

void GenericReader::onConfig(const emit_data*) {}
void GenericReader::onMsr(const emit_data*) {}
void GenericReader::onStartStats(const emit_data*) {}
void GenericReader::onStopStats(const emit_data*) {}
void GenericReader::onPidResume(const emit_data*) {}
void GenericReader::onPidExecExit(const emit_data*) {}
void GenericReader::onMemWrite(const emit_data*) {}
void GenericReader::onMemRead(const emit_data*) {}
void GenericReader::onInst(const emit_data*) {}
void GenericReader::onFooter(const emit_data*) {}
void GenericReader::onUnknown(const emit_data*) {}
