// The companion chip's bridge to the Caldrin chip's I/O interface: 32 DCR
// slots on the chip's DCR bus (24 of them registered) and a 3 KiB window of
// 106 memory-mapped registers. Both are storage with access rights; the
// unit's five interrupt lines are never raised.
#pragma once

#include <cstdint>

struct ConfigObject;
struct DCR_Bus;
struct GLOBAL_CONFIG;
struct IntHandler;
struct MemMapAccess;
struct MMAPIentry_s;

constexpr int Q7RN_DCR_SLOTS = 32;
constexpr int Q7RN_MMIO_REGS = 106;
constexpr uint32_t Q7RN_DCR_BASE = 0x40;
constexpr uint64_t Q7RN_READ_DELAY_CYCLES = 142;
constexpr uint64_t Q7RN_WRITE_DELAY_CYCLES = 150;

// Register access rights: window entries and DCRs alike.
constexpr uint32_t Q7RN_READ = 1;
constexpr uint32_t Q7RN_WRITE = 2;

struct Q7RN_DCR_Slot {
  uint32_t index;
  uint64_t value;
};

// One register of the window.
struct Q7RN_MMIO_Entry {
  uint64_t offset;
  uint32_t access;  // Q7RN_READ and/or Q7RN_WRITE
  const char* name;
};

// Tracking tag "Q7RN", zeroed.
struct Q7RN {
  void* processor;  // given to Q7RN_ConnectProcessor
  Q7RN_DCR_Slot dcr[Q7RN_DCR_SLOTS];
  IntHandler* interrupt;          // "Q7RN Int"
  IntHandler* machine_check;      // "Q7RN Machine Check Int"
  IntHandler* critical;           // "Q7RN Critical Int"
  IntHandler* mailbox;            // "Q7RN Mailbox Int"
  IntHandler* non_critical;       // "Q7RN Non-Critical Int"
  uint32_t dcr_base;
  uint64_t start;
  uint64_t end;
  const Q7RN_MMIO_Entry* list;    // Q7RN_MMIO_REGS entries, by id
  uint32_t regs[Q7RN_MMIO_REGS];
};

// The window's registers, by id.
const Q7RN_MMIO_Entry* Q7RN_RegisterList();
// The DCR names by slot index; none for a slot that is not registered.
const char* Q7RN_DcrName(uint32_t index);

Q7RN* Q7RN_New();
void Q7RN_Free(Q7RN* q7rn);
void* Q7RN__Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void Q7RN__Quit(void* q7rn);
int Q7RN__Read(MemMapAccess* access, void* q7rn, uint64_t address, uint64_t* value, int length, int timed);
int Q7RN__Write(MemMapAccess* access, void* q7rn, uint64_t address, uint64_t value, int length, int timed);
// By offset in the window; 0 (the access marked bad) when no register of
// the list has that offset with that right.
int Q7RN_Read_MMIO_Reg(MemMapAccess* access, Q7RN* q7rn, uint64_t offset, uint64_t* value);
int Q7RN_Write_MMIO_Reg(MemMapAccess* access, Q7RN* q7rn, uint64_t offset, uint64_t value, uint64_t* old);
void Q7RN_Register_DCRs(Q7RN* q7rn, DCR_Bus* bus, uint32_t base);
int Q7RN__DCR_Put(void* requester, void* q7rn, uint32_t number, uint64_t value, uint32_t rights, const char* name);
int Q7RN__DCR_Get(void* requester, void* q7rn, uint32_t number, uint64_t* value, uint32_t rights, const char* name);
void Q7RN_ConnectProcessor(Q7RN* q7rn, void* processor);
int Q7RN_IntToProcessor(void* processor, int operation, int16_t source);

extern MMAPIentry_s ARDUN_q7rn_MMAPI;
