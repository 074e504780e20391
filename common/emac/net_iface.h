// The host side of an Ethernet unit: a receive and a transmit byte FIFO and
// a back end that opens a pair of host descriptors: a pair of files, a UDP
// peer or a TAP device. Bytes move only when asked, by the unit's transmit
// path or by the interface's commands; readiness tests never wait.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "common/emac/net_fifo.h"

struct ConfigObject;
struct SimCmdTable;
struct Net_IFace;

using NetOpenFn = int (*)(void* back_end, const char* path, int descriptors[2]);
using NetReadFn = int (*)(void* back_end, int descriptor, uint8_t* buffer, uint32_t count);
using NetWriteFn = int (*)(void* back_end, int descriptor, const uint8_t* buffer, uint32_t count);
using NetCloseFn = void (*)(void* back_end, int descriptors[2]);
using NetDeleteFn = void (*)(void* back_end);

// How long Send and echo wait for a host side that takes no bytes before
// they drop the rest.
constexpr int NET_IFACE_WRITE_PATIENCE_MS = 1000;

// Tracking tag "Net_IFace".
struct Net_IFace {
  char name[256];
  char* path;         // parent path joined with the name, or the name
  const char* type;   // "file", "socket" or "tun"; kept after a stop
  int descriptors[2]; // receive, transmit; -1 when closed
  char* connection;   // path of the last connect, none when disconnected
  Net_FIFO rx_fifo;
  Net_FIFO tx_fifo;
  void* back_end;
  NetOpenFn open;
  NetReadFn read;
  NetWriteFn write;
  NetCloseFn close;
  NetDeleteFn remove;  // releases the back-end record

  static Net_IFace* New(const char* parent_path, const char* name, ConfigObject* config);
  void SetBackEnd(const char* type_text, void* record, NetOpenFn open_fn, NetReadFn read_fn, NetWriteFn write_fn,
                  NetCloseFn close_fn, NetDeleteFn delete_fn);
  bool IsStarted() const { return type != nullptr && back_end != nullptr; }
  bool IsConnected() const { return descriptors[0] >= 0 && descriptors[1] >= 0; }
  bool Is_Readable() const;
  bool Is_Writable() const;
  bool Connect(const char* connect_path);
  void Disconnect();
  void Shutdown();
  uint32_t Receive();
  uint32_t Transmit();
  // Queues and writes every byte; 0 and a warning when not connected.
  uint32_t Send(const uint8_t* bytes, uint32_t count);
  SimCmdTable* CmdTable(SimCmdTable* parent);
  static void Delete(Net_IFace* iface);
};

// The back ends; each installs itself in the interface when created.
struct File_IFace {
  Net_IFace* iface;
  static File_IFace* New(Net_IFace* iface);
};
struct Sock_IFace {
  Net_IFace* iface;
  sockaddr_in peer;
  static Sock_IFace* New(Net_IFace* iface);
};
struct TUN_IFace {
  Net_IFace* iface;
  static TUN_IFace* New(Net_IFace* iface);
};
