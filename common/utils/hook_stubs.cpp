#include "common/utils/hook_stubs.h"

#include <cerrno>
#include <type_traits>

static_assert(EINVAL == 22, "the select channel answers 22");
static_assert(std::is_same_v<decltype(&Stub_Return22), Tcl_DriverCloseProc*>);
static_assert(std::is_same_v<decltype(&Stub_Return22_Copy), Tcl_DriverOutputProc*>);
static_assert(std::is_same_v<decltype(&Stub_Empty), Tcl_DriverWatchProc*>);

void SimPID_CreateHook(...) {}
void SimPID_ExecHook(...) {}
void SimPID_KillHook(...) {}

int Stub_Return22(ClientData, Tcl_Interp*) { return EINVAL; }
int Stub_Return22_Copy(ClientData, const char*, int, int*) { return EINVAL; }
void Stub_Empty(ClientData, int) {}
