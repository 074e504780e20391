// Checkpoint directories and files: the file handling under the checkpoint
// save and restore commands. A checkpoint is a host directory holding one
// file per saved part of the machine ("registers", "memory"); this module
// picks and creates the directory, checks one given for a restore, and
// opens, reads, writes and closes its files. The memory file is the
// machine's RAM, every region in order and in full, byte for byte as the
// guest sees it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct GenericMachine;

// Paths are built in buffers of this size; longer ones are refused.
constexpr size_t CHECKPOINT_PATH_MAX = 4096;

// A checkpoint directory: its path (own copy, or none).
struct Checkpoint_Directory {
  char* path;
};

// An open checkpoint file: the directory and file names (own copies) and
// the host stream.
struct Checkpoint_File {
  char* directory;
  char* name;
  FILE* stream;
};

// Picks the first name that does not exist among `base` itself, then
// "%s.%i" with 0, 1, 2 ... and creates it as a directory for the owner only
// (0700). 1 when it was created, 0 otherwise; the handle holds the path in
// both cases.
int Checkpoint_New_Directory(Checkpoint_Directory* directory, const char* base);
// 0 with the warning "access to %s is denied (%d)" when the host denies read
// access to the path (handle unchanged); else the handle takes a copy and 1.
int Checkpoint_Readable_Path(Checkpoint_Directory* directory, const char* path);
// Frees the handle's path.
void Checkpoint_Directory_Free(Checkpoint_Directory* directory);

// Opens "%s/%s" (directory, name) with the stream mode ("r" or "w"). 0 with
// the fatal error "Cannot open checkpoint file: %s" on failure, else 1.
int Checkpoint_Open(Checkpoint_File* file, const Checkpoint_Directory* directory, const char* name,
                    const char* mode);
// Closes the stream and frees both names; 1 when the close succeeded.
int Checkpoint_Close(Checkpoint_File* file);

// One block of exactly `size` bytes read from, or written to, the file; 1
// only when the whole block went through (a short transfer warns "memory
// read returns errno = %d" or "memory write returns errno = %d").
int Checkpoint_Read_Block(const Checkpoint_Directory* directory, const char* name, void* buffer, uint64_t size);
int Checkpoint_Write_Block(const Checkpoint_Directory* directory, const char* name, const void* buffer,
                           uint64_t size);

// The name of the memory file in a checkpoint directory.
constexpr const char* CHECKPOINT_MEMORY_FILE = "memory";

// Writes the machine's whole RAM into the memory file: every region in
// order, each in full (chunks never touched are written as zeros without
// being mapped). For a machine of one region in one chunk the file is that
// chunk's block of the machine's memory size, as before. 1 on success.
int Checkpoint_Write_Memory(const Checkpoint_Directory* directory, GenericMachine* machine);
// Reads the machine's memory size from the memory file back into its RAM
// (a shorter file fails). Zero pieces of chunks never touched are not
// mapped. 1 on success.
int Checkpoint_Read_Memory(const Checkpoint_Directory* directory, GenericMachine* machine);
// 1 when the directory's memory file is a regular file of exactly the
// machine's memory size, the check a restore makes before it changes
// anything; else 0 with what does not fit in `why` (a short file also
// warns "memory read returns errno = %d", a file that cannot be opened
// gives the open's fatal error).
int Checkpoint_Memory_File_Fits(const Checkpoint_Directory* directory, GenericMachine* machine,
                                std::string* why = nullptr);
