// The SPU's debugger stub: a remote debugger speaking the gdb remote serial
// protocol over TCP on the loopback address takes control of an SPU when
// the process-wide debugger request is raised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zem/apu/apu_record.h"

// The process-wide debugger request; the next SPU step takes it and enters
// the stub. Starts clear.
extern volatile int SPU_DebugRequest;
void SPU_SetDebugRequest(int on);

// The stub: serves the debugger until it continues, steps or detaches;
// returns at once when no debugger could be connected. Kept out of line:
// the step only tests the request.
[[gnu::cold, gnu::noinline]] void SPU_GdbStub(APU_t* apu);
// Connects the debugger once per process: 1 when connected, -1 on failure.
int gdb_init();
// One character (0 to 255) from the debugger; -1 without a connection, on
// a read failure or when the debugger closed it.
int getDebugChar();
// One character to the debugger; -1 on a failure.
int putDebugChar(int c);
// Sends "$text#cs" and waits for its '+'; -1 when the connection is lost.
int SPU_PutPacket(const char* text);
// Pairs of hex digits into bytes, (n + 1) / 2 of them: a high character that
// is no digit counts as 15, a low one that is none (or lies past n) makes
// the byte 0xFF. Writes only those bytes.
void SPU_HexToBytes(uint8_t* out, const char* text, size_t n);

// A node of the debugger's breakpoint list (allocation tag "slist"): the
// local-store address and the word the breakpoint replaced.
struct SPU_AddressList {
  uint32_t address;
  uint32_t saved;
  SPU_AddressList* next;
};
// Prints "addr = %d" for the address of every node of the list, in order.
void SPU_PrintAddressList(const SPU_AddressList* list);

// The packet buffer's size, and the word a debugger breakpoint plants
// (`stop` with the signal code 0x3FFE).
constexpr size_t SPU_GDB_BUFFER = 8192;
constexpr uint32_t SPU_GDB_BREAK_WORD = 0x00003FFE;
// The first port tried without spuPort, and the number of ports tried.
constexpr int SPU_GDB_FIRST_PORT = 3101;
constexpr int SPU_GDB_PORTS = 8;
