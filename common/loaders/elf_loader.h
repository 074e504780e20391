// The ELF program loader: copies a 32-bit or 64-bit big-endian PowerPC ELF
// image (or a Linux kernel in vmlinux form, moved to a given physical
// address) into the machine's physical memory and prepares a thread to start
// it. Everything is written to physical addresses; nothing is translated.
#pragma once

#include <cstdint>

struct ThreadState;
struct MemoryClient;
struct GenericMachine;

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
