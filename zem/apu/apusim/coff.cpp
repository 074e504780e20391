// The SPU's COFF loader: big-endian images with the SPU magic 0x0FFA.
#include <cstdlib>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_image_file.h"
#include "zem/apu/apusim/spu_loaders.h"

namespace {

constexpr const char* kWhere = "zem/apu/apusim/coff";
constexpr uint32_t kFileHeaderBytes = 20;
constexpr uint32_t kSectionBytes = 40;
constexpr uint32_t kNameBytes = 8;

// The magic is a signed int so that -1 can mark the end of the table; a 16-bit magic read from a
// file cannot equal it.
struct Version {
  int magic;
  const char* name;
};

// The walk in SPU_ReadCOFF stops at the -1 entry, so new versions go before it. The entry for the
// magic this loader accepts must stay, because the capture path copies its name without a null
// test.
const Version kVersions[] = {
    {0x0FFF, "2.0alpha"},        {0x0FFE, "3.0alpha"},      {0x0FFD, "Sep21_2001_v0.0"},
    {0x0FFC, "Sep21_2001_v0.1"}, {0x0FFB, "Arch_Book_1.0"}, {0x0FFA, "DD1_Baseline"},
    {-1, "End"},
};

// An 8-character section name, which may fill its field without a NUL.
bool NameIs(const uint8_t* field, const char* want) {
  const size_t length = std::strlen(want);
  // The length test comes first, so the compare stays inside the 8-byte field.
  if (length > kNameBytes || std::memcmp(field, want, length) != 0) return false;
  // The name must end where want ends: for ".text" field[5] has to be NUL, so ".text2" does not
  // match. An 8-character name has no room for a NUL and is complete as it is.
  return length == kNameBytes || field[length] == 0;
}

}  // namespace

// Returns nullptr for a magic that is not in the table.
const char* SPU_COFFVersionName(uint32_t magic) {
  for (const Version& v : kVersions)
    if (v.magic == static_cast<int>(magic)) return v.name;
  return nullptr;
}

// Returns 0 on success, 1 for a foreign magic and -1 for other failures. Mode 0 copies into the
// target's local store and needs a target; mode 1 copies into a buffer allocated here and needs an
// image. Sections are written as they are met, so a failure part way leaves the earlier ones in
// place, and in mode 1 leaves the buffers in image for SPU_FreeCOFFImage.
int SPU_ReadCOFF(const char* path, SPU_LoadTarget* target, SPU_LoadImage* image, int mode) {
  spu_image::File file;
  if (!file.Open(path)) return -1;
  if (!file.Has(0, kFileHeaderBytes)) {
    FATAL_ERROR(kWhere, __LINE__, "1: COFF : file error\n");
    return -1;
  }
  const uint16_t magic = guest::ld16(file.At(0));
  const uint16_t nscns = guest::ld16(file.At(2));
  const uint16_t opthdr = guest::ld16(file.At(16));
  if (magic != SPU_COFF_MAGIC) {
    FATAL_ERROR(kWhere, __LINE__, "COFF : bad magic number %x\n", magic);
    // A file with magic 0x0FFE is reported as 3.0alpha, and the entry for SPU_COFF_MAGIC then
    // names the simulator's own version.
    for (const Version& v : kVersions) {
      if (v.magic == -1) break;
      if (v.magic == magic) MESSAGE("This object file is for version %s\n", v.name);
      if (v.magic == static_cast<int>(SPU_COFF_MAGIC)) MESSAGE("This simulator is version %s\n", v.name);
    }
    return 1;
  }
  // The optional header must lie whole in the file before the entry address is read from it. One
  // shorter than 20 bytes cannot hold the field at offset 16, and the entry is then 0.
  if (!file.Has(kFileHeaderBytes, opthdr)) {
    FATAL_ERROR(kWhere, __LINE__, "2: COFF : file error\n");
    return -1;
  }
  // The entry address sits at offset 16 of the optional header.
  const uint32_t entry = opthdr >= 20 ? guest::ld32(file.At(kFileHeaderBytes + 16)) : 0;

  uint8_t* base = target ? target->ls : nullptr;
  uint32_t limit = target ? target->ls_size : 0;
  if (mode == 1) {
    image->image = static_cast<uint8_t*>(std::calloc(SPU_COFF_CAPTURE_BYTES, 1));
    // The magic check above let a single value through and the table holds it, so name is not null
    // here.
    const char* name = SPU_COFFVersionName(magic);
    image->version = static_cast<char*>(std::malloc(std::strlen(name) + 1));
    if (!image->image || !image->version) {
      FATAL_ERROR(kWhere, __LINE__, "Memory allocation failed in coff loader.\n");
      return -1;
    }
    std::strcpy(image->version, name);
    image->image_size = SPU_COFF_CAPTURE_BYTES;
    base = image->image;
    limit = SPU_COFF_CAPTURE_BYTES;
  }

  for (uint32_t i = 0; i < nscns; ++i) {
    // Section headers follow the file header and the optional header: with an opthdr of 28, header
    // 1 starts at 20 + 28 + 40 = 88.
    const uint64_t header = kFileHeaderBytes + static_cast<uint64_t>(opthdr) + kSectionBytes * i;
    if (!file.Has(header, kSectionBytes)) {
      FATAL_ERROR(kWhere, __LINE__, "3: COFF : file error\n");
      return -1;
    }
    const uint8_t* h = file.At(header);
    const uint32_t s_paddr = guest::ld32(h + 8);
    const uint32_t s_size = guest::ld32(h + 16);
    const uint32_t s_scnptr = guest::ld32(h + 20);
    const bool text = NameIs(h, ".text");
    if (text || NameIs(h, ".data")) {
      MESSAGE(text ? "Loading .text section : addr %x, size %x\n" : "Loading .data section : addr %x, size %x\n",
              s_paddr, s_size);
      // The tag only tells the two kinds of section apart in the error text.
      const int tag = text ? 5 : 7;
      // The sum is taken in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and
      // pass the limit.
      if (!file.Has(s_scnptr, s_size) || static_cast<uint64_t>(s_paddr) + s_size > limit) {
        FATAL_ERROR(kWhere, __LINE__, "%d: COFF : file error\n", tag);
        return -1;
      }
      std::memcpy(base + s_paddr, file.At(s_scnptr), s_size);
      // The captured range is recorded with kind 0 for text and 1 for data.
      if (mode == 1 && !spu_image::AddCaptured(image, s_paddr, s_size, text ? 0 : 1)) {
        FATAL_ERROR(kWhere, __LINE__, "Memory allocation failed in coff loader.\n");
        return -1;
      }
    } else if (NameIs(h, ".bss")) {
      // A .bss section is reported but writes nothing and records no range. In a capture its bytes
      // are zero from calloc unless another section covers them.
      MESSAGE("Loading .bss section : addr %x, size %x\n", s_paddr, s_size);
    } else {
      // The ninth byte ends a name that fills its whole field.
      char name[kNameBytes + 1];
      std::memcpy(name, h, kNameBytes);
      name[kNameBytes] = 0;
      FATAL_ERROR(kWhere, __LINE__, "COFF : unknown section - %s\n", name);
      return -1;
    }
  }
  // The entry is handed over after the last section, so a failed load leaves the caller's pc or
  // entry as it was.
  if (mode == 0) target->pc = entry;
  if (mode == 1) image->entry = entry;
  return 0;
}

// The pointers are cleared after the frees, so a second call frees null pointers and does no harm.
int SPU_FreeCOFFImage(SPU_LoadImage* image) {
  std::free(image->image);
  std::free(image->version);
  std::free(image->address);
  std::free(image->size);
  std::free(image->kind);
  image->image = nullptr;
  image->version = nullptr;
  image->address = image->size = image->kind = nullptr;
  image->count = 0;
  return 0;
}

int SPU_LoadCOFF(const char* path, APU_t* apu, SPU_LoadImage* image, int mode) {
  SPU_LoadTarget target = spu_image::TargetOf(apu);
  const int rc = SPU_ReadCOFF(path, &target, image, mode);
  // The SPU's own pc changes only after a complete mode 0 load. The entry is wrapped to the local
  // store and aligned to a 4-byte instruction: with an lslr of 0x3FFFF, 0x40083 becomes 0x80.
  if (rc == 0 && mode == 0) apu->pc = target.pc & apu->lslr & ~3u;
  return rc;
}
