// The bytes of an image file, read once; every field read is checked
// against them; and the load target of an SPU. Used by the SPU loaders only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_loaders.h"
#include "zem/apu/apusim/spu_state.h"

namespace spu_image {

class File {
 public:
  // False when the file cannot be opened or read; errno tells why.
  bool Open(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes_.insert(bytes_.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
  }
  uint64_t size() const { return bytes_.size(); }
  // True when [offset, offset + length) lies inside the file.
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  const uint8_t* At(uint64_t offset) const { return bytes_.data() + offset; }
  // Bytes available from offset, at most `length`.
  uint64_t Available(uint64_t offset, uint64_t length) const {
    if (offset >= bytes_.size()) return 0;
    const uint64_t rest = bytes_.size() - offset;
    return rest < length ? rest : length;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// What a load of an SPU reads and writes: its whole local store.
inline SPU_LoadTarget TargetOf(APU_t* apu) {
  const uint32_t size = SPU_GetLSSize(apu) < sizeof apu->ls ? SPU_GetLSSize(apu) : sizeof apu->ls;
  return SPU_LoadTarget{apu->ls, size, apu->load_base, apu->pc,
                        apu->text_addr, apu->data_addr, apu->bss_addr};
}

// Notes one captured section (mode 1) in the image's lists; false when they
// cannot grow.
inline bool AddCaptured(SPU_LoadImage* image, uint32_t addr, uint32_t size, uint32_t kind) {
  const uint32_t n = image->count + 1;
  uint32_t* a = static_cast<uint32_t*>(std::realloc(image->address, n * sizeof(uint32_t)));
  if (a) image->address = a;
  uint32_t* s = static_cast<uint32_t*>(std::realloc(image->size, n * sizeof(uint32_t)));
  if (s) image->size = s;
  uint32_t* k = static_cast<uint32_t*>(std::realloc(image->kind, n * sizeof(uint32_t)));
  if (k) image->kind = k;
  if (!a || !s || !k) return false;
  image->address[image->count] = addr;
  image->size[image->count] = size;
  image->kind[image->count] = kind;
  image->count = n;
  return true;
}

}  // namespace spu_image
