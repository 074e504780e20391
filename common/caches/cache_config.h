// The cache models' configuration keys.
#pragma once

struct ConfigObject;

// Defines the cache keys under the prefix, each with the processor-specific
// default of the object's processor type.
void Cache_define_config(ConfigObject* object, const char* prefix);

// Fills the hooks through which the layers below reach the cache models.
// Start-up calls it once.
void Caches_FillHooks();
