// The UIC: a universal interrupt controller that gathers 32 input lines into
// one output line, with nine 32-bit registers reachable as DCRs on a DCR bus
// or as a memory-mapped device. Input n is the bit 0x80000000 >> n.
#pragma once

#include <cstdint>

#include "common/intcontrol/inthandler.h"

struct MMAPIentry_s;
struct DCR_Bus;

// Register indexes (DCR number minus the base; memory offset = 4 x index).
enum UIC_DCR_Index : uint32_t {
  UIC_SR = 0,
  UIC_SRS = 1,
  UIC_ER = 2,
  UIC_CR = 3,
  UIC_PR = 4,
  UIC_TR = 5,
  UIC_MSR = 6,
  UIC_VR = 7,
  UIC_VCR = 8,
  UIC_DCR_COUNT = 9,
};

struct UIC {
  uint32_t sr;        // status
  uint32_t er;        // enable
  uint32_t cr;        // critical
  uint32_t pr;        // polarity (stored only)
  uint32_t tr;        // trigger (stored only)
  uint32_t vcr;       // vector configuration
  uint32_t incoming;  // current level of each input
  IntHandler* incoming_handler;  // "Incoming UIC"
  IntHandler* output_handler;    // "UIC Int"
  uint32_t dcr_base;  // 0 until the DCRs are registered
  uint64_t start;
  uint64_t end;
};

// Register names, by index.
extern const char* const UIC_DCR_Names[UIC_DCR_COUNT];

UIC* UIC__New();
void UIC__Delete(UIC* uic);
IntHandler* UIC__Get_Incoming_IntHandler(UIC* uic);
IntHandler* UIC__Register_Outgoing_IntHandler(UIC* uic, IntHandler* handler);
void UIC__Register_DCRs(UIC* uic, DCR_Bus* bus, uint32_t base);
// 1 when done, 0 for an index beyond 8.
int UIC__DCR_Get(void* client, UIC* uic, uint32_t dcr, uint64_t* value);
int UIC__DCR_Put(void* client, UIC* uic, uint32_t dcr, uint64_t value);
uint32_t UIC__Offset_to_DCR_Enum(uint64_t offset);
// The incoming handler's callback.
int UIC__Interrupt(void* uic, int event_type, int16_t input);
// The vector that a UIC_VR read gives.
uint32_t UIC__Vector(const UIC* uic);

// The memory-mapped device interface.
extern MMAPIentry_s UIC__MMAPI;
