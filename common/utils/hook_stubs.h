// Empty hook points and the stub procedures of the command server's select
// channel.
#pragma once

#include <tcl.h>

// Guest process events (creation, exec, kill) with the process details;
// outside code may hook here, the simulator's own versions do nothing.
void SimPID_CreateHook(...);
void SimPID_ExecHook(...);
void SimPID_KillHook(...);

// Channel procedures of the select channel: close and output answer EINVAL
// (22) and do nothing; watch does nothing.
int Stub_Return22(ClientData instance, Tcl_Interp* interp);
int Stub_Return22_Copy(ClientData instance, const char* buffer, int to_write, int* error_code);
void Stub_Empty(ClientData instance, int mask);
