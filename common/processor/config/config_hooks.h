// What the configuration objects ask of the modules above them: the default
// keys each module defines in a new configuration object, a few answers of
// the machine framework, and the command layer's check of a new object's
// name. Each record is filled at start-up by the module named in it; until
// then its slots define nothing and answer as with no machine.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GenericMachine;
struct TimeDomainSet;

// The machine framework.
struct ConfigMachineHooks {
  void (*define_options)(ConfigObject* object, const char* prefix);
  void (*define_sim_defaults)(ConfigObject* object, const char* prefix);
  // The machine's domain set (none without a machine).
  TimeDomainSet* (*time_domain_set)(GenericMachine* machine);
  // One more device with I/O mapped into the machine.
  void (*count_io)(GenericMachine* machine);
};

// The Caldrin chip's defaults.
struct ConfigChipHooks {
  // Adds the chip's processor-specific values of the processor type.
  void (*processor_defaults)(const char* type_name);
  void (*vorn_defaults)(ConfigObject* object, const char* prefix);
  void (*edp_defaults)(ConfigObject* object, const char* prefix);
  // The processor version of a chip version code (0 when none is known).
  uint32_t (*version_pvr)(uint32_t chip_version_code);
};

// The cache models' keys under the prefix.
struct ConfigCacheHooks {
  void (*define_config)(ConfigObject* object, const char* prefix);
};

// The generic devices' keys under the prefix (the ROM's).
struct ConfigDeviceHooks {
  void (*rom_define_config)(ConfigObject* object, const char* prefix);
};

// The board devices' keys under the prefix (the Ethernet units'; they
// define none so far).
struct ConfigBoardHooks {
  void (*emac_defaults)(ConfigObject* object, const char* prefix);
  void (*mcmal_defaults)(ConfigObject* object, const char* prefix);
  void (*rgmii_defaults)(ConfigObject* object, const char* prefix);
};

// The command layer: 1 when the name is free for a new object command.
struct ConfigCommandHooks {
  int (*check_new_object_name)(const char* name);
};

struct ConfigHooks {
  ConfigMachineHooks machine;
  ConfigChipHooks chip;
  ConfigCacheHooks caches;
  ConfigDeviceHooks devices;
  ConfigBoardHooks board;
  ConfigCommandHooks commands;
};

extern ConfigHooks Config_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const ConfigHooks Config_Hooks_Standins;
