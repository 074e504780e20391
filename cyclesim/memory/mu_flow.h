// The road of a request through a memory controller: the classification of
// bus commands into request kinds, the controller's side of the bus
// (snoop, combined response, write data, delivery of read data), the
// command list, scoreboard and directory, the FIFOs into the reorder
// queues, the return from the DRAM through the out buffers, read-modify-
// write and AMO requests, the translation unit and the fixed-delay model.
#pragma once

#include <cstdint>

struct BusTrans;
struct MuConfig;
struct MuModel;
struct MuTrans;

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
  MU_CMD_NMP_NC = 30,
  MU_BUS_CMDS = 32,
};

// Request kinds beyond those of the command list: a command memory does not
// serve.
constexpr uint8_t MU_KIND_NONE = 4;

// The flag-word bits of a bus transaction the controller reads or writes.
constexpr uint32_t MU_BT_MARKED = 0x1;          // the bus marks it for an early start
constexpr uint32_t MU_BT_ASK_DIRECTORY = 0x2;   // consult the directory at the snoop
constexpr uint32_t MU_BT_DIR_MARKED = 0x4;      // the directory has the block marked
constexpr uint32_t MU_BT_WAIT_DATA = 0x1000;    // the controller waits for the write data
constexpr uint32_t MU_BT_DATA_IN = 0x2000;      // the write data has arrived
constexpr uint32_t MU_BT_DATA_SENT = 0x400000;  // the read data has gone to the bus
constexpr uint32_t MU_BT_NO_DATA = 0x40000000;  // a PREF_INJECT completed without data

// Command code to request kind as the program defines it. Each
// configuration takes its own copy (MuConfig::cmd_kind), which it and the
// controllers' construction change, so that one machine's settings never
// reach a later machine's controllers.
extern const uint8_t MU_Cmd_Kind[MU_BUS_CMDS];

// The kind of a bus command of `len` bytes: an RMW of at least one DRAM
// burst is a Write.
uint8_t MU_request_kind(const MuConfig* config, uint16_t cmd, uint32_t len);

// "Read", "Write", "RMW" (other kinds: the not-found text).
const char* MU_kind_name(int kind);
// "none", "Bus", "MCache", "NMP", "XU", "INJECT".
const char* MU_source_name(int source);

// The controller's functions on the bus; the owner is its MuModel.
// Gives a transaction's conflict records back to the controller's pool.
void MU_free_conflicts(MuModel* mu, MuTrans* t);
void MU_process_snoop(void* owner, BusTrans* trans);
uint32_t MU_direct_request(void* owner, BusTrans* trans);
void MU_process_cresp(void* owner, BusTrans* trans);
void MU_recv_write_data(void* owner, BusTrans* trans);
void MU_process_done(void* owner, BusTrans* trans);

// Is the bus transaction one this controller serves?
bool MU_is_mine(const MuModel* mu, const BusTrans* trans);

// The command list: admission of a request of kind `kind` at `addr` (false:
// refused), and the undoing of one.
bool MU_cmdlist_reserve(MuModel* mu, int kind, uint64_t addr);
void MU_cmdlist_cancel(MuModel* mu, int kind, uint64_t addr);

// The scoreboard, keyed by the block of a local address.
bool MU_hash_reserve(MuModel* mu, uint64_t key, int mode, uint64_t now);
uint32_t MU_hash_count(MuModel* mu, uint64_t key);
uint64_t MU_hash_time(MuModel* mu, uint64_t key);
uint64_t MU_hash_delete(MuModel* mu, uint64_t key);

// The directory's mark of the block of `pa`.
uint32_t MU_dir_test(MuModel* mu, uint64_t pa);
void MU_dir_set(MuModel* mu, uint64_t pa, uint32_t mark);
void MU_dir_clear(MuModel* mu, uint64_t pa);
void MU_dir_free(MuModel* mu);

// The steps the DRAM side calls.
void MU_chip_in(MuModel* mu, MuTrans* t);
void MU_trans_done(MuModel* mu, MuTrans* t);
void MU_trans_track(MuModel* mu, MuTrans* t, const char* note);
void MU_trace(const MuModel* mu, const MuTrans* t, const char* label, uint64_t time);
// Copies between a transaction's bytes and simulated memory: at most one
// coherence block, nothing for an address outside every memory region.
void MU_write_memory(MuModel* mu, uint64_t addr, uint32_t len, const uint8_t* source);
void MU_read_memory(MuModel* mu, uint64_t addr, uint32_t len, uint8_t* dest);
// The AMO of an RMW's write part on its bytes (the parameter block in the
// bus transaction's data).
void MU_do_amo(MuModel* mu, MuTrans* t);
// The release of one write's command-list slot of kind `kind`.
void MU_release_kind(MuModel* mu, int kind);

// The job bodies; the argument is the controller (the channel for
// "dram-done", the unit for "xlate-%d-waitq").
void MU_reflect_job(void* mu);
void MU_cresp_job(void* mu);
void MU_outb_job(void* mu);
void MU_dram_done_job(void* channel);
void MU_wr_release_job(void* mu);
void MU_xlate_job(void* unit);
void MU_dummy_read_job(void* mu);
void MU_dummy_write_job(void* mu);
