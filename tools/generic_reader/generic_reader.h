// A base class for event-stream readers: the constructor attaches to a
// running simulator and waits until its stream starts, next() steps one
// record and calls the handler of the record's tag, the destructor leaves
// the stream. Derive from it, override the handlers of the records wanted,
// and call next() until onFooter has run (reading past the Footer blocks:
// the simulator writes nothing more).
//
// Failures are thrown as C strings (const char*): "Failed to attach reader"
// from the constructor, "Can't get entry" from next(). When the wait for
// the stream fails, the reader has already left it and the object stays not
// attached.
#pragma once

#include "emit_reader.h"

class GenericReader {
 public:
  explicit GenericReader(int pid);
  virtual ~GenericReader();
  GenericReader(const GenericReader&) = delete;
  GenericReader& operator=(const GenericReader&) = delete;

  // One record: its handler is called; 0.
  virtual int next();

  // The handlers; the record is the one in the ring, valid until the next
  // call of next(). Each does nothing here.
  virtual void onConfig(const emit_data* record);
  virtual void onMsr(const emit_data* record);
  virtual void onStartStats(const emit_data* record);
  virtual void onStopStats(const emit_data* record);
  virtual void onPidResume(const emit_data* record);
  virtual void onPidExecExit(const emit_data* record);
  virtual void onMemWrite(const emit_data* record);
  virtual void onMemRead(const emit_data* record);
  virtual void onInst(const emit_data* record);
  virtual void onFooter(const emit_data* record);
  virtual void onUnknown(const emit_data* record);

 protected:
  eControl control_;
  int index_ = -1;
  bool attached_ = false;
};
