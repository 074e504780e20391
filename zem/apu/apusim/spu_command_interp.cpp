// The SPU's own line commands.
#include "zem/apu/apusim/spu_command_interp.h"

#include <cstdint>
#include <cstdio>

#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_loaders.h"
#include "zem/apu/apusim/spu_tst.h"

int SPU_LoadByKind(const char* path, APU_t* apu) {
  uint8_t head[4] = {0, 0, 0, 0};
  size_t got = 0;
  bool opened = false;
  if (FILE* f = std::fopen(path, "rb")) {
    opened = true;
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  if (opened && got < sizeof head) {
    FATAL_ERROR(__FILE__, __LINE__, "this file is not very long\n");
    return 0;
  }
  if (opened && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    MESSAGE("loading %s as elf\n", path);
    if (readspuelf(path, apu) != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "elf load error\n");
      return 0;
    }
    return 1;
  }
  if (opened && head[0] == 0x0F && head[1] == 0xFA) {
    MESSAGE("loading %s as coff\n", path);
    if (SPU_LoadCOFF(path, apu, nullptr, 0) != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "coff load error\n");
      return 0;
    }
    return 1;
  }
  MESSAGE("loading %s as tst\n", path);
  uint32_t records = 0;
  if (SPU_LoadTST(path, apu, &records) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "tst load error\n");
    return 0;
  }
  return 1;
}
