// System-call emulation for stand-alone applications: on a machine made
// with "standalone-app" the `sc` instruction does not take the system-call
// interrupt; its semantic routine calls System_Call_Emulate, which serves
// the handful of Linux calls a statically linked 32- or 64-bit PowerPC
// program needs to print and exit. Guest output goes to the machine's
// console.
//
// The Linux PowerPC convention: the call number in GPR0, the arguments in
// GPR3 to GPR8, the result in GPR3; a failure sets CR0[SO] and puts the
// positive error number in GPR3, a success clears CR0[SO]. A guest buffer
// that is not the process's memory (the first page, the kernel's half of a
// 64-bit address space, or bytes that do not translate to memory) answers
// EFAULT, and nothing of it is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

struct IOPDesc;
struct MCM;
struct ConsoleDevice;

// System-call names, row i holding number i in Linux PowerPC numbering.
struct syscall_info {
  int32_t number;
  const char* name;
};
constexpr int SYSCALL_INFO_ROWS = 207;
extern const syscall_info Syscall_Info[SYSCALL_INFO_ROWS];

// Guest error numbers (Linux PowerPC).
enum : uint32_t {
  SYSCALL_EBADF = 9,
  SYSCALL_ENOENT = 2,
  SYSCALL_ENOMEM = 12,
  SYSCALL_EFAULT = 14,
  SYSCALL_ENODEV = 19,
  SYSCALL_ENOSYS = 38,
};

// Emulates one call for the record's thread.
void System_Call_Emulate(IOPDesc* record);
// Checks once that every row's number equals its index; 1 when they do.
int Syscall_Table_Check();
// Reads a string from physical memory (no translation) one byte at a time
// until a zero byte, size - 1 bytes or a failed read; always terminated.
// 0 when a read failed, else 1.
int Syscall_Read_String(IOPDesc* record, uint64_t physical_address, char* buffer, size_t size);

// Host file status in the three guest layouts (big-endian, each field
// translated and stored on its own; bytes not listed are left as they
// were). 1 when every field was stored.
struct stat;
int Syscall_Write_Stat64(IOPDesc* record, uint64_t address, const struct stat* status);
int Syscall_Write_Stat32(IOPDesc* record, uint64_t address, const struct stat* status);
int Syscall_Write_Stat64File(IOPDesc* record, uint64_t address, const struct stat* status);

// The console for guest output: of the MCM itself in cluster mode, else of
// the machine's first MCM, the console of its enabled UART, else its
// default console; none when it has neither.
ConsoleDevice* MCM0_Console_Device(MCM* mcm);
