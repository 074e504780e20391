// Request kinds and the controller's side of the bus.
#include "cyclesim/memory/mu_flow.h"

#include "common/utils/str_utils.h"
#include "cyclesim/memory/mu_config.h"

uint8_t MU_Cmd_Kind[MU_BUS_CMDS] = {
    0, 0, 0, 0, 3, 3, 0, 0,  // READ .. PREF_INJECT
    4, 1, 1, 1, 2, 4, 2, 4,  // KILL_INJECT .. CLEAN
    4, 4, 4, 4, 4, 4, 4, 4,  // FLUSH .. TLBIE
    4, 4, 4, 4, 4, 4, 4, 4,  // LAR .. Invl
};

namespace {

const ValueName kKindNames[] = {{0, "Read"}, {1, "Write"}, {2, "RMW"}, {0, nullptr}};
const ValueName kSourceNames[] = {{0, "none"}, {1, "Bus"}, {2, "MCache"}, {3, "NMP"},
                                  {4, "XU"},   {5, "INJECT"}, {0, nullptr}};

}  // namespace

uint8_t MU_request_kind(const MuConfig* c, uint16_t cmd, uint32_t len) {
  const uint8_t kind = cmd < MU_BUS_CMDS ? MU_Cmd_Kind[cmd] : MU_KIND_NONE;
  if (kind == 2 && len >= c->burst_bytes) return 1;
  return kind;
}

const char* MU_kind_name(int kind) { return Value_To_Name(kKindNames, kind); }
const char* MU_source_name(int source) { return Value_To_Name(kSourceNames, source); }

// The bus brings the controller no transactions yet: each function takes
// its message and leaves the transaction as it is.
void MU_process_snoop(void*, BusTrans*) {}
void MU_process_cresp(void*, BusTrans*) {}
void MU_recv_write_data(void*, BusTrans*) {}
void MU_process_done(void*, BusTrans*) {}
