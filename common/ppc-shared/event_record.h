// Event-stream records of the guest platform services (process events and
// the loaders' records), written through one small helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ThreadState;
struct MCM;
struct emit_data;

enum : int {
  EMIT_TAG_PID_KILLED = 0x0E,
  EMIT_TAG_PID_CREATED = 0x0F,
  EMIT_TAG_PID_EXITED = 0x10,
  EMIT_TAG_PID_EXECED = 0x11,
  EMIT_TAG_PID_RESUMED = 0x12,
  EMIT_TAG_KTHREAD_CREATE = 0x36,
  EMIT_TAG_KERNEL_THREAD_CALL = 0x44,
  EMIT_TAG_KERNEL_MMAP_CALL = 0x45,
};

// One record being written; published when it goes out of scope. Nothing is
// written unless the stream is on, records of the tag are selected and a
// ring slot is free. The payload is in host byte order, like every record
// of the stream.
class EmitRecord {
 public:
  // A machine record (CPU and thread bytes 255) of the MCM, or a thread record.
  static EmitRecord ForMcm(int tag, MCM* mcm);
  static EmitRecord ForThread(int tag, ThreadState* thread);
  EmitRecord(EmitRecord&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  EmitRecord(const EmitRecord&) = delete;
  EmitRecord& operator=(const EmitRecord&) = delete;
  ~EmitRecord();
  explicit operator bool() const { return record_ != nullptr; }

  void Put32(int offset, uint32_t value) { Put(offset, &value, sizeof value); }
  void Put64(int offset, uint64_t value) { Put(offset, &value, sizeof value); }
  // A text of `width` bytes at `offset`, cut and always ending in a NUL.
  void PutText(int offset, const char* text, int width);

 private:
  explicit EmitRecord(emit_data* record) : record_(record) {}
  void Put(int offset, const void* bytes, size_t n) {
    if (record_) std::memcpy(reinterpret_cast<unsigned char*>(record_) + offset, bytes, n);
  }
  emit_data* record_;
};
