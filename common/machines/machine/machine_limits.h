// The check a configuration object passes before a machine is built from
// it: every count and size in its range (config_limits.h), the processors
// and hardware threads the topology gives within the device manager's 128,
// and every RAM region inside the 64-bit address space (a region that meets
// the ROM or another element is defined, after the memory map's overlap
// warning). Nothing is allocated and nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigObject;

// 1 when a machine can be built from the object; otherwise 0 with one
// sentence saying what is wrong (and, where it helps, what to change) in
// `why`.
int Machine_CheckConfig(ConfigObject* config, char* why, size_t size);

// The processors a machine built from the object has (the sum over its
// chips of "cores_per_chip", by default cpus x MCMs / chips).
uint64_t Machine_ConfigCores(ConfigObject* config);
