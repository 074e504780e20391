// The machine's RAM seen as one run of bytes: its memory regions taken in
// their order, total_memory bytes long. Transfers between that run and a
// host file go in pieces that never cross a region or a chunk, so that
// each piece lies in one host block (chunks are mapped on first touch).
// Shared by the checkpoint memory file and the memory file commands.
#pragma once

#include <cstdint>

struct GenericMachine;
struct sim_memory;

struct RamPiece {
  sim_memory* region;  // the region's RAM record
  int32_t index;       // region number
  uint64_t address;    // physical address of the first byte
  uint64_t offset;     // offset of the first byte in its region
  uint64_t length;     // bytes in the piece
  char* host;          // host bytes of the piece when its chunk is mapped, else none
};

// The piece that begins at `ram_offset` of the run and holds at most
// `limit` bytes (it also ends at the end of its region and of its chunk).
// 0 when the offset lies at or beyond the end of the RAM, or the machine
// has no RAM there.
int Ram_Piece_At(const GenericMachine* machine, uint64_t ram_offset, uint64_t limit, RamPiece* piece);
// The piece's host bytes, mapping its chunk when needed; none when the
// chunk cannot be backed.
char* Ram_Piece_Map(RamPiece* piece);
// The machine's RAM size: the sum of its region sizes.
uint64_t Ram_Size(const GenericMachine* machine);
