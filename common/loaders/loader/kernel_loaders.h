// The raw kernel loaders: a boot-block image (load linux) and a Plan 9
// kernel (load plan9), each behind a 32-byte header of eight big-endian
// words. Both reset every processor first and start the machine's first
// hardware thread; neither touches the MSR or the HID registers.
#pragma once

#include <cstdint>

struct MCM;
struct ThreadState;

// Resets the processors, reads the boot-block image into memory for the
// machine's first thread, puts its processor and first thread in run state
// and starts it at the header's entry point. 1 or 0.
int linux_load(MCM* mcm, const char* file_name);
// Reads the boot-block header and copies the image behind it to bb.dest in
// reads of 4096 bytes until bb.num_512blocks x 512 bytes are covered or the
// file ends; an image that would reach where the memory map has nothing is
// refused before anything is written. Sets GPR1; *start = bb.entry_point.
// 1 or 0.
int LinuxBootBlock_Load(ThreadState* thread, const char* file_name, uint64_t* start);
// Resets the processors and writes the Plan 9 kernel's text, data and zeroed
// bss, rounded up to whole pages, at the entry point's low 28 bits; starts
// the machine's first thread there with GPR1 = 0x2FA0. 1 or 0.
int plan9_load(MCM* mcm, const char* file_name);
