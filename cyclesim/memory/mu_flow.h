// The road of a request through a memory controller: the classification of
// bus commands into request kinds, and the controller's side of the bus.
#pragma once

#include <cstdint>

struct BusTrans;
struct MuConfig;

// The bus command codes the controller tells apart.
enum MuBusCmd : uint16_t {
  MU_CMD_READ = 0,
  MU_CMD_READA = 1,
  MU_CMD_READP = 2,
  MU_CMD_RWITM = 3,
  MU_CMD_DCLAIM = 4,
  MU_CMD_DCLAIMZ = 5,
  MU_CMD_RWNITC = 6,
  MU_CMD_PREF_INJECT = 7,
  MU_CMD_WR_KILL = 9,
  MU_CMD_WR_CLEAN = 10,
  MU_CMD_CASTOUT = 11,
  MU_CMD_WR_FLUSH = 12,
  MU_CMD_AMO_OP = 14,
  MU_BUS_CMDS = 32,
};

// Request kinds beyond those of the command list: a command memory does not
// serve.
constexpr uint8_t MU_KIND_NONE = 4;

// Command code to request kind, one table for the program; the configuration
// and the controllers' construction change it for good.
extern uint8_t MU_Cmd_Kind[MU_BUS_CMDS];

// The kind of a bus command of `len` bytes: an RMW of at least one DRAM
// burst is a Write.
uint8_t MU_request_kind(const MuConfig* config, uint16_t cmd, uint32_t len);

// "Read", "Write", "RMW" (other kinds: the not-found text).
const char* MU_kind_name(int kind);
// "none", "Bus", "MCache", "NMP", "XU", "INJECT".
const char* MU_source_name(int source);

// The controller's functions on the bus; the owner is its MuModel.
void MU_process_snoop(void* owner, BusTrans* trans);
void MU_process_cresp(void* owner, BusTrans* trans);
void MU_recv_write_data(void* owner, BusTrans* trans);
void MU_process_done(void* owner, BusTrans* trans);
