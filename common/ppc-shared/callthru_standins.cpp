// TEMPORARY least stand-ins for what the call-through, the guest halt and
// the system-call emulation call in modules that are not in the tree yet
// (callthru_neighbours.h, callthrough_services.h).
// Each is weak, so its owner's real definition replaces it at link time;
// the lead removes this file at integration.
//
// A call-through service that is not built answers the guest with GPR3 =
// -1 after a level-2 warning.
#include <cstdint>

#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/callthru_neighbours.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/utils/sim_error.h"

#define WEAK __attribute__((weak))

namespace {

void NotAvailable(IOPDesc* record, const char* service) {
  WARNING(2, "call-through service %s is not available in this build", service);
  if (record) SET_GPR(record, 3, ~uint64_t{0});
}

}  // namespace

// ---- Cycle-level core, cache models, machine echo flag.
WEAK void CycleThread_halt_for(ThreadState*, int64_t) {}
WEAK void Cache_print_all_stats(MCM*) {}
WEAK void Cache_reset_all_stats(MCM*) {}
WEAK void Machine_SetEcho(GenericMachine*) {}
WEAK void Machine_ClearEcho(GenericMachine*) {}

// ---- Transaction tracker: no objects.
WEAK TVU_Handle TVU_Lookup_Handle(const char*) { return nullptr; }
WEAK int32_t TVU_Handle_To_Index(TVU_Handle) { return 0; }
WEAK TVU_Handle TVU_Index_To_Handle(int32_t) { return nullptr; }
WEAK int TVU_Handle_Is_Valid(TVU_Handle handle) { return handle != nullptr; }
WEAK void TVU_Enable(TVU_Handle, int) {}
WEAK void TVU_Enable_All(int) {}

// ---- SPU simulator connections: none opens, nothing moves.
WEAK int openConnection(const char*, int) { return -1; }
WEAK int closeConnection(const char*, int) { return -1; }
WEAK int selectConnection(const char*, int) { return -1; }
WEAK int sendData(const uint8_t*, int) { return -1; }
WEAK int receiveData(uint8_t*, int) { return -1; }
WEAK void Connection_SetCurrent(uint64_t, uint64_t) {}
WEAK void Connection_GetCurrent(uint64_t*, uint64_t*) {}

// ---- Call-through services of other modules.
WEAK void SimFileOpen(IOPDesc* r) { NotAvailable(r, "SimFileOpen"); }
WEAK void SimFileCloseSimple(IOPDesc* r) { NotAvailable(r, "SimFileClose"); }
WEAK void SimFileReadSimple(IOPDesc* r) { NotAvailable(r, "SimFileRead"); }
WEAK void SimFileWriteSimple(IOPDesc* r) { NotAvailable(r, "SimFileWrite"); }
WEAK void SimTimeSnapshot(IOPDesc* r) { NotAvailable(r, "time snapshot"); }
WEAK void SimPhysMemCopy(IOPDesc* r) { NotAvailable(r, "SimPhysMemCopy"); }
WEAK void SimFileOpenExtended(IOPDesc* r) { NotAvailable(r, "SimFileOpenExtended"); }
WEAK void SimFileCloseExtended(IOPDesc* r) { NotAvailable(r, "SimFileCloseExtended"); }
WEAK void SimFileRead(IOPDesc* r) { NotAvailable(r, "SimFileRead"); }
WEAK void SimFileWrite(IOPDesc* r) { NotAvailable(r, "SimFileWrite"); }
WEAK void SimFileSeek(IOPDesc* r) { NotAvailable(r, "SimFileSeek"); }
WEAK void SimFileEOF(IOPDesc* r) { NotAvailable(r, "SimFileEOF"); }
WEAK void FendrelIPRead(IOPDesc* r) { NotAvailable(r, "FendrelIPRead"); }
WEAK void FendrelIPWrite(IOPDesc* r) { NotAvailable(r, "FendrelIPWrite"); }
WEAK void SimStartCPU(IOPDesc* r) { NotAvailable(r, "SimStartCPU"); }
WEAK void SimPthreadCreate(MCM*, uint64_t, uint64_t, uint64_t, ThreadState*) {
  NotAvailable(nullptr, "SimPthreadCreate");
}
WEAK void FindFunctionName(IOPDesc* r) { NotAvailable(r, "FindFunctionName"); }
WEAK int BogusDiskRead(IOPDesc* r) {
  NotAvailable(r, "BogusDiskRead");
  return 1;
}
WEAK int BogusDiskWrite(IOPDesc* r) {
  NotAvailable(r, "BogusDiskWrite");
  return 1;
}
WEAK void BogusDisk_Info(IOPDesc* r) { NotAvailable(r, "BogusDisk_Info"); }
WEAK void BogusNetProbe(IOPDesc* r) { NotAvailable(r, "BogusNetProbe"); }
WEAK void BogusNetSend(IOPDesc* r) { NotAvailable(r, "BogusNetSend"); }
WEAK void BogusNetRecv(IOPDesc* r) { NotAvailable(r, "BogusNetRecv"); }
WEAK void BogusNetDMASend(IOPDesc* r) { NotAvailable(r, "BogusNetDMASend"); }
WEAK void BogusNetDMARecv(IOPDesc* r) { NotAvailable(r, "BogusNetDMARecv"); }
WEAK void SimOFCall(IOPDesc* r) { NotAvailable(r, "SimOFCall"); }
WEAK void SimSync_Call(IOPDesc* r, int) { NotAvailable(r, "synchronisation"); }
WEAK void SimSync_ClearTimers() {}
