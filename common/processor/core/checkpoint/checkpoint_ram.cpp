// The machine's RAM as one run of bytes, cut into pieces that each lie in
// one chunk of one region.
#include "common/processor/core/checkpoint/checkpoint_ram.h"

#include <algorithm>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/sim_memory.h"

// Skips empty slots just as Ram_Piece_At does, so the sum is also the first offset at which
// Ram_Piece_At finds no piece.
uint64_t Ram_Size(const GenericMachine* machine) {
  if (!machine || !machine->region_memory) return 0;
  uint64_t total = 0;
  for (int i = 0; i < machine->memory_regions; ++i)
    if (machine->region_memory[i]) total += machine->region_memory[i]->size;
  return total;
}

int Ram_Piece_At(const GenericMachine* machine, uint64_t ram_offset, uint64_t limit, RamPiece* piece) {
  if (!machine || !machine->region_memory || !piece || limit == 0) return 0;
  uint64_t base = 0;  // run offset of the region's first byte
  for (int i = 0; i < machine->memory_regions; ++i) {
    sim_memory* region = machine->region_memory[i];
    if (!region || region->size == 0) continue;
    // base grows only when the offset lies at or past a region's end, so the unsigned subtraction
    // cannot wrap. With regions of 0x1000 and 0x2000 bytes, offset 0x1800 skips the first and
    // lands at 0x800 in the second.
    if (ram_offset - base >= region->size) {
      base += region->size;
      continue;
    }
    uint64_t offset = ram_offset - base;
    uint64_t chunk_size = region->chunk_size ? region->chunk_size : region->size;
    uint64_t chunk = region->count > 1 ? offset / chunk_size : 0;
    uint64_t chunk_end = region->count > 1 ? (chunk + 1) * chunk_size : region->size;
    piece->region = region;
    piece->index = i;
    piece->offset = offset;
    piece->address = region->start + offset;
    piece->length = std::min({limit, region->size - offset, chunk_end - offset});
    char* block = region->chunks && chunk < region->count ? region->chunks[chunk] : nullptr;
    // chunks[chunk] points at the chunk's first byte, so the chunk's own start is taken off the
    // region offset; a region of one chunk starts at 0.
    piece->host = block ? block + (offset - chunk * (region->count > 1 ? chunk_size : 0)) : nullptr;
    return 1;
  }
  return 0;
}

RamWalkEnd Ram_Walk(const GenericMachine* machine, uint64_t ram_offset, uint64_t count, uint64_t limit,
                    const std::function<bool(RamPiece&)>& visit) {
  RamPiece piece{};
  // The step is the length the visit leaves in the piece, which it gets by reference, so a visit
  // must not change it. A count of 0 ends as kWhole without a visit.
  for (uint64_t done = 0; done < count; done += piece.length) {
    if (!Ram_Piece_At(machine, ram_offset + done, std::min(count - done, limit), &piece)) return RamWalkEnd::kRamEnds;
    if (!visit(piece)) return RamWalkEnd::kStopped;
  }
  return RamWalkEnd::kWhole;
}

char* Ram_Piece_Map(RamPiece* piece) {
  if (!piece || !piece->region) return nullptr;
  if (!piece->host) piece->host = MEMORY_HostAddress(nullptr, piece->region, piece->offset);
  return piece->host;
}
