// A flat byte FIFO of a host network interface: bytes are appended at the
// write position and taken from the front, and taking bytes moves the rest
// to the front, so the held bytes always start at the buffer.
#pragma once

#include <cstdint>
#include <string>

struct ConfigObject;
struct SimCmdTable;

constexpr uint32_t NET_FIFO_DEFAULT_SIZE = 4096;
// Larger "size" settings, and 0, are refused for the default.
constexpr uint64_t NET_FIFO_MAX_SIZE = 1u << 20;

struct Net_FIFO {
  char name[256];     // "rx_fifo" or "tx_fifo"
  char* path;         // the parent's path joined with the name
  uint8_t* buffer;    // size bytes, tag "char"
  uint8_t* write;     // buffer + used
  uint32_t size;
  uint32_t used;
  uint32_t free;

  // Name, path and size ("size" under the path, outward), then Reset.
  void Init(const char* parent_path, const char* direction, ConfigObject* config);
  void Reset();
  // The counts moved; either may be 0.
  uint32_t Put(const uint8_t* bytes, uint32_t count);
  void Advance(uint32_t n);
  uint32_t Get(uint8_t* destination, uint32_t count);
  void Consume(uint32_t n);
  static uint32_t Transfer(Net_FIFO* source, Net_FIFO* target);
  bool IsEmpty() const { return used == 0; }
  bool IsFull() const { return free == 0; }
  uint8_t* Buffer() const { return buffer; }
  uint32_t Size() const { return size; }
  uint8_t* WritePosition() const { return write; }
  uint32_t Used() const { return used; }
  uint32_t Free() const { return free; }
  // A table named by the FIFO's name in the parent, with `display`.
  SimCmdTable* CmdTable(SimCmdTable* parent);
  void Destroy();
};

// The dump of count bytes in the `display` format.
std::string Net_FIFO_Dump(const uint8_t* bytes, uint32_t count);
