// What the generic devices ask of the layers above them: the effective-
// address map's accounted host regions (the ROM's image). The map fills the
// record at start-up; until then a region is a plain anonymous mapping.
#pragma once

#include <cstddef>

struct DevicesEaMapHooks {
  // An anonymous host region of that length (fallback when it cannot be made).
  void* (*map)(const char* name, size_t length, int protection, int reserve, void* fallback);
  void (*unmap)(void* region, size_t length);
};

struct DevicesHooks {
  DevicesEaMapHooks ea_map;
};

extern DevicesHooks Devices_Hooks;
