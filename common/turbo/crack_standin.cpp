// TEMPORARY least stand-ins for the crack table's branch flag and the
// instruction mix's switch (common/turbo/turbo.h).
#include "common/turbo/turbo.h"

namespace {
int Imix_Flag = 0;
}  // namespace

bool crack_is_branch(uint32_t word) {
  const uint32_t primary = word >> 26;
  if (primary == 16 || primary == 18) return true;  // bc and b, every AA/LK form
  if (primary != 19) return false;
  const uint32_t extended = (word >> 1) & 0x3FF;
  return extended == 16 || extended == 528;  // bclr, bcctr and their LK forms
}

void imix_on() { Imix_Flag = 1; }
void imix_off() { Imix_Flag = 0; }
int imix_is_on() { return Imix_Flag; }
