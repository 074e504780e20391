// The machine's RAM seen as one run of bytes: its memory regions taken in
// their order, total_memory bytes long. Transfers between that run and a
// host file go in pieces that never cross a region or a chunk, so that
// each piece lies in one host block (chunks are mapped on first touch).
// Shared by the checkpoint memory file and the memory file commands.
#pragma once

#include <cstdint>
#include <functional>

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
// How a walk over the RAM ended.
enum class RamWalkEnd {
  kWhole,    // every byte of the range was visited
  kRamEnds,  // the range reaches beyond the RAM: the pieces up to its end were visited
  kStopped,  // the visit refused a piece
};
// Visits the pieces of [ram_offset, ram_offset + count) in order, each at
// most `limit` bytes, until the range or the RAM ends or the visit returns
// false.
RamWalkEnd Ram_Walk(const GenericMachine* machine, uint64_t ram_offset, uint64_t count, uint64_t limit,
                    const std::function<bool(RamPiece&)>& visit);
// The piece's host bytes, mapping its chunk when needed; none when the
// chunk cannot be backed.
char* Ram_Piece_Map(RamPiece* piece);
// The machine's RAM size: the sum of its region sizes.
uint64_t Ram_Size(const GenericMachine* machine);
