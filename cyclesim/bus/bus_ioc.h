// The chip's I/O controller as an I/O agent of its MCM's bus: its
// registration, and the transactions that carry its devices' reads and
// writes in the cycle-level modes, each waited for by the job that asked.
#pragma once

#include <cstdint>

struct BusTrans;
struct vorn_io_controller;

// Registers the controller as "IOC" on bus `bus`: 1 with its agent number
// and command port kept in the controller, 0 when that bus has no model.
int Bus_ioc_register(vorn_io_controller* ioc, uint32_t bus);
// One device access as a write (WR_FLUSH) or read (RWNITC) transaction,
// sent until it is not retried; a read's bytes come back in `data`. 0 when
// the controller is on no bus or no job can wait for it.
int Bus_ioc_transfer(vorn_io_controller* ioc, int write, uint64_t pa, uint8_t* data, uint32_t length);
// Sends the transaction on the controller's command port and freezes the
// current job until a bus callback thaws it: 1 when it was not retried, 0
// when it must be sent again.
int ioc_start_bus_trans(vorn_io_controller* ioc, BusTrans* trans);
