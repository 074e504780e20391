// The ROM: a boot image mapped read-only at ROM/start. Without a ROM file it
// holds four PowerPC instructions that hand the guest's call (client
// interface arguments in GPR3) to call-through service 99.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GLOBAL_CONFIG;
struct GenericMachine;
struct MMAPIentry_s;
struct MemMapAccess;


// The default image, big-endian instruction words.
constexpr uint32_t ROM_DefaultImage[4] = {
    0x7C641B78,  // mr r4,r3
    0x38600063,  // li r3,99
    0x000EAEB0,  // the call-through instruction
    0x4E800020,  // blr
};

// Tracking tag "ROM".
struct ROM {
  uint64_t start;
  uint64_t end;            // inclusive
  uint64_t size;           // end - start + 1
  uint64_t mapped_length;  // from the page of start to the page after end
  char* mapping;
  uint32_t invalid;        // 1 until an image is loaded
  char* data;              // mapping + (start & 0xFFF)
};

extern MMAPIentry_s ROM_MMAPI;

void ROM_DefineConfig(ConfigObject* config, const char* prefix);
uint32_t ROM_DetectSize(uint32_t alignment, const char* file);
void* ROM_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
// 1 when the image (the file, or the default image without one) is loaded.
int ROM_Load(ROM* rom, const char* file);
void ROM_Quit(void* rom);
int ROM_Read(MemMapAccess* access, void* rom, uint64_t offset, uint64_t* value, int length, int timed);
int ROM_Write(MemMapAccess* access, void* rom, uint64_t offset, uint64_t value, int length, int timed);
int ROM_Block_Read(void* context, void* rom, uint64_t offset, uint64_t length, void* buffer);
int ROM_Block_Write(void* context, void* rom, uint64_t offset, uint64_t length, const void* buffer);
char* ROM_Resolve(void* rom, uint64_t offset);

