// TEMPORARY least stand-ins for what the call-through, the guest halt and the
// system-call emulation call in modules that are not in the tree yet
// (callthru_neighbours.h, callthrough_services.h). Each is an ordinary
// definition, so its owner's real definition clashes with it at link time
// until the stand-in is removed; the lead removes this file at integration.
//
// A call-through service that is not built answers the guest with GPR3 =
// -1 after a level-2 warning.
#include <cstdint>

#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/callthru_neighbours.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/utils/sim_error.h"


namespace {

void NotAvailable(IOPDesc* record, const char* service) {
  WARNING(2, "call-through service %s is not available in this build", service);
  if (record) SET_GPR(record, 3, ~uint64_t{0});
}

}  // namespace

// ---- Cycle-level core, cache models, machine echo flag.
void CycleThread_halt_for(ThreadState*, int64_t) {}
void Cache_print_all_stats(MCM*) {}
void Cache_reset_all_stats(MCM*) {}
void Machine_SetEcho(GenericMachine*) {}
void Machine_ClearEcho(GenericMachine*) {}

// ---- Transaction tracker: no objects.
TVU_Handle TVU_Lookup_Handle(const char*) { return nullptr; }
int32_t TVU_Handle_To_Index(TVU_Handle) { return 0; }
TVU_Handle TVU_Index_To_Handle(int32_t) { return nullptr; }
int TVU_Handle_Is_Valid(TVU_Handle handle) { return handle != nullptr; }
void TVU_Enable(TVU_Handle, int) {}
void TVU_Enable_All(int) {}

// ---- SPU simulator connections: none opens, nothing moves.
int openConnection(const char*, int) { return -1; }
int closeConnection(const char*, int) { return -1; }
int selectConnection(const char*, int) { return -1; }
int sendData(const uint8_t*, int) { return -1; }
int receiveData(uint8_t*, int) { return -1; }
void Connection_SetCurrent(uint64_t, uint64_t) {}
void Connection_GetCurrent(uint64_t*, uint64_t*) {}

// ---- Call-through services of other modules.
void SimFileOpen(IOPDesc* r) { NotAvailable(r, "SimFileOpen"); }
void SimFileCloseSimple(IOPDesc* r) { NotAvailable(r, "SimFileClose"); }
void SimFileReadSimple(IOPDesc* r) { NotAvailable(r, "SimFileRead"); }
void SimFileWriteSimple(IOPDesc* r) { NotAvailable(r, "SimFileWrite"); }
void SimTimeSnapshot(IOPDesc* r) { NotAvailable(r, "time snapshot"); }
void SimPhysMemCopy(IOPDesc* r) { NotAvailable(r, "SimPhysMemCopy"); }
void SimFileOpenExtended(IOPDesc* r) { NotAvailable(r, "SimFileOpenExtended"); }
void SimFileCloseExtended(IOPDesc* r) { NotAvailable(r, "SimFileCloseExtended"); }
void SimFileRead(IOPDesc* r) { NotAvailable(r, "SimFileRead"); }
void SimFileWrite(IOPDesc* r) { NotAvailable(r, "SimFileWrite"); }
void SimFileSeek(IOPDesc* r) { NotAvailable(r, "SimFileSeek"); }
void SimFileEOF(IOPDesc* r) { NotAvailable(r, "SimFileEOF"); }
void FendrelIPRead(IOPDesc* r) { NotAvailable(r, "FendrelIPRead"); }
void FendrelIPWrite(IOPDesc* r) { NotAvailable(r, "FendrelIPWrite"); }
void SimStartCPU(IOPDesc* r) { NotAvailable(r, "SimStartCPU"); }
void SimPthreadCreate(MCM*, uint64_t, uint64_t, uint64_t, ThreadState*) {
  NotAvailable(nullptr, "SimPthreadCreate");
}
void FindFunctionName(IOPDesc* r) { NotAvailable(r, "FindFunctionName"); }
int BogusDiskRead(IOPDesc* r) {
  NotAvailable(r, "BogusDiskRead");
  return 1;
}
int BogusDiskWrite(IOPDesc* r) {
  NotAvailable(r, "BogusDiskWrite");
  return 1;
}
void BogusDisk_Info(IOPDesc* r) { NotAvailable(r, "BogusDisk_Info"); }
void BogusNetProbe(IOPDesc* r) { NotAvailable(r, "BogusNetProbe"); }
void BogusNetSend(IOPDesc* r) { NotAvailable(r, "BogusNetSend"); }
void BogusNetRecv(IOPDesc* r) { NotAvailable(r, "BogusNetRecv"); }
void BogusNetDMASend(IOPDesc* r) { NotAvailable(r, "BogusNetDMASend"); }
void BogusNetDMARecv(IOPDesc* r) { NotAvailable(r, "BogusNetDMARecv"); }
void SimOFCall(IOPDesc* r) { NotAvailable(r, "SimOFCall"); }
void SimSync_Call(IOPDesc* r, int) { NotAvailable(r, "synchronisation"); }
void SimSync_ClearTimers() {}
