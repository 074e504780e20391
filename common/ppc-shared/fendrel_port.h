// The console port multiplexer: one TCP connection, per process, to the
// companion program that multiplexes the guest's console, network and
// debugger traffic. The simulator listens on 127.0.0.1 at the port, accepts
// one client at the first transfer the guest asks for, and then moves raw
// bytes; a failed attempt disables it for the rest of the run.
#pragma once

#include <cstdint>

constexpr int FENDREL_MAX_TRANSFER = 4096;

// Sets the multiplexer's listening port to its default, 2101.
void Fendrel_InitPort();
// The listening port, and setting it (1 to 65535; the caller checks).
int Fendrel_Port();
void Fendrel_SetPort(int port);
// Connects first when still pending. -1 when disabled; else the bytes
// moved (at most 4096), 0 on a timeout or an I/O error.
int Fendrel_Write(int length, const char* buffer);
int Fendrel_Read(int length, char* buffer);
// select for reading on one descriptor with a timeout of whole seconds,
// again after EINTR; select's result.
int Fendrel_WaitReadable(int descriptor, int seconds);
// An integer option set to 1.
void Fendrel_SetSockOpt(int descriptor, int level, int option);
// Back to the state of program load: the connection closed and pending.
void Fendrel_Reset();
