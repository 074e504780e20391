// TEMPORARY: the companion chip's own units that the generic devices place,
// until the board devices are built (ardun_units_standin.cpp): its DCR
// window, its PLB and Q7RN units and scratchpad,
// and the on-chip peripheral bus map the UARTs of the chip enter their
// windows into.
#pragma once

#include <cstdint>

#include "common/mmdevice/dcr_bus.h"

struct MMAPIentry_s;
struct MapList;
struct GenericMachine;
struct IntHandler;

extern MMAPIentry_s ARDUN_dcr_MMAPI;         // private data: the chip's DCR bus
extern MMAPIentry_s ARDUN_q7rn_MMAPI;        // accesses not handled
extern MMAPIentry_s ARDUN_scratchpad_MMAPI;  // not implemented: accesses not handled
extern MMAPIentry_s ARDUN_plb5_MMAPI;        // accesses not handled
constexpr uint32_t Q7RN_DEFAULT_DCR_BASE = 0x40;
void Q7RN_Register_DCRs(void* q7rn, DCR_Bus* bus, uint32_t base);
constexpr uint32_t MPIC_DEFAULT_DCR_BASE = 0xFFC00000;
void ARDUN_PLB4_Setup(void* plb5, void* chip, GenericMachine* machine, const char* name, void* a, void* b);
// The companion chip's on-chip peripheral bus map, which the UARTs of the
// chip enter their windows into; none until that bus exists.
extern MapList* OPB_Mappings;
