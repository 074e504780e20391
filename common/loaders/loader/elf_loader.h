// The ELF program loader: copies a 32-bit or 64-bit big-endian PowerPC ELF
// image (or a Linux kernel in vmlinux form, moved to a given physical
// address) into the machine's physical memory and prepares a thread to start
// it. Everything is written to physical addresses; nothing is translated.
#pragma once

#include <cstdint>

struct ThreadState;
struct MemoryClient;
struct GenericMachine;
struct ProcessorState;

// Loads the file and starts it on the thread: reset (when asked), process 0
// of the process tree, the copy, run state, PC, MSR, GPR1, GPR2, GPR5,
// GPR22 and the HID registers. 1 on success, 0 on failure (the reason
// reported as a fatal error or a warning).
int Load_Elf(ThreadState* thread, const char* file_name, int relocate, int reset, uint64_t address);

// Reads the file and copies its image through the client; sets the
// machine's text start and program break (and, when relocating, its
// kernel-debug window). `start` and `toc` receive what the image gives; the
// caller sets both to all ones first. 1 or 0.
int ElfLoadImage(MemoryClient* client, const char* file_name, uint64_t* start, uint64_t* toc, int relocate,
                 uint64_t address);

// Copies `length` bytes of the image, from file offset `file_offset`, to the
// physical address; the region must end below the machine's memory size.
// 1 or 0.
int ElfLoad_CopyRegion(MemoryClient* client, const char* image, const char* file_name, uint64_t file_offset,
                       uint64_t address, uint64_t length);

// Clears the HID registers of every processor of the machine (HID1 and HID4
// take their start values).
void Machine_InitHIDs(GenericMachine* machine);

// Steps the image loaders share.
// The machine's first hardware thread (the "Thread" device of minor 0).
ThreadState* Loader_FirstThread(GenericMachine* machine);
// Puts the processor in run state (nothing when it runs already or is
// check-stopped), the reason printed under CPUSTATE.
void Loader_ProcessorToRunState(ProcessorState* processor, const char* reason);
// Puts the processor's first thread in run state (THREAD_RUN trigger),
// enables it and lets its job run; the reason printed under CPUSTATE.
void Loader_FirstThreadToRunState(ProcessorState* processor, const char* reason);
// The start address as the program counter and next-instruction address:
// cut to 32 bits when the thread's MSR has SF clear, the two low bits
// cleared, under the PC's implemented-bit mask (the GPR debug lines).
void Loader_SetStartPC(ThreadState* thread, uint64_t start);
// Every byte of [address, address + length) lies in a RAM region of the
// client's memory map: no hole (which only the overflow agent answers) and
// no device in between. A range that wraps does not. True for length 0.
bool Loader_RangeMapped(MemoryClient* client, uint64_t address, uint64_t length);
