// The simulator network device: a guest driver hands whole Ethernet frames
// to the simulator and takes received ones back through the call-through
// (codes 119 probe, 120 send, 121 receive, 180 gathered send with the
// transport checksum, 181 receive with the payload sum), and the simulator
// moves them to and from a host back end: a Unix-domain datagram socket, a
// UDP socket ("udp:host:port") or a TAP interface. Each device is known by
// its unit number, listed in the guest device tree as
// "/pellharne/bogus-net@<unit>", and, given an IRQ, raises it while a frame
// waits; the machine's "Bogus Net" job polls the descriptors every 1000
// base cycles. The commands `bogus net init` and `bogus net cleanup` make
// and remove the devices of a machine.
#pragma once

#include <cstdint>

#include <tcl.h>

#include "common/intcontrol/inthandler.h"

struct GenericMachine;
struct SimCmdSelection;
struct SimCmdTable;
struct sockaddr;
struct sockaddr_un;

// Back ends.
constexpr int32_t BOGUSNET_SOCKET = 0;  // Unix-domain or UDP datagrams
constexpr int32_t BOGUSNET_TAP = 2;

constexpr int BOGUSNET_PATH_LEN = 256;
constexpr int BOGUSNET_MAC_TEXT_LEN = 32;

// One device (allocation tag "BogusNet"); the machine keeps them in a list,
// newest first.
struct BogusNet {
  BogusNet* next;
  GenericMachine* machine;
  int32_t unit;
  uint32_t enabled;       // set and cleared by the guest's probe; only enabled devices are polled
  int32_t back_end;       // BOGUSNET_SOCKET or BOGUSNET_TAP
  int32_t fd;             // host descriptor, -1 when none
  char path[BOGUSNET_PATH_LEN];
  char mac_text[BOGUSNET_MAC_TEXT_LEN];
  sockaddr_un* own_address;  // bound Unix-domain address (Unix back end only)
  uint8_t mac[6];
  sockaddr* peer_address;    // destination of sends (socket back ends)
  int32_t address_length;
  int16_t irq;               // 25 at creation
  int32_t irq_offset;        // 16 at creation; the interrupt source is irq - irq_offset
  IntHandler* handler;       // "b_net"; uninitialised until an IRQ is attached
};

// Machine creation: no devices, no polling job.
void BogusNet_MachineInit(GenericMachine* machine);
// A new device with the defaults, pushed on the machine's list.
BogusNet* BogusNet_New(GenericMachine* machine, int32_t unit);
// The first device of the machine with that unit, or null.
BogusNet* BogusNet_Find(GenericMachine* machine, int32_t unit);
// Finds the unit's device or makes it.
BogusNet* BogusNet_Get(GenericMachine* machine, int32_t unit);
// Opens the back end named by `path` for the unit (a second init of a unit
// replaces its back end), sends the socket back ends' handshake, lists the
// device in the device tree and, with an IRQ, attaches the interrupt and
// starts the polling job. 1 on success, 0 on failure (the device stays).
int BogusNet_Init(GenericMachine* machine, int32_t unit, const char* mac_text, const char* path, int32_t irq,
                  int32_t irq_offset);
// The device's interrupt goes to the callback (the south bridge's models).
void BogusNet_SetInterrupt(BogusNet* device, IntHandler_Callback callback, void* context);
// The device's interrupt goes where `handler` goes.
void BogusNet_CopyInterrupt(BogusNet* device, const IntHandler* handler);
// Raises the interrupt of every enabled device whose interrupt is not
// raised and whose descriptor has a frame waiting; never blocks.
void BogusNet_InterruptCheck(GenericMachine* machine);
// Closes and frees every device of the machine and deletes the polling job.
void BogusNet_Quit(GenericMachine* machine);

// Fills the machine framework's hooks of the network devices.
void BogusNet_FillHooks();

// The "bogusNet" table (the `net` word of the machine's `bogus` table):
// init and cleanup.
SimCmdTable* BogusNet_CmdTable(const char* word);
int init_bogusnet_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int cleanup_bogusnet_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
