// TEMPORARY stand-ins (ordinary definitions, so a real one clashes with its
// stand-in at link time) for calls the generic devices make into modules that
// are not built yet: the DCR bus (cycle-level bus layer), the address-map
// region allocator (effective-address map), and the companion chip's own units
// (board devices). Each is the least that lets the devices work; the real
// modules replace this header and devices_standins.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct MMAPIentry_s;
struct MapList;
struct GenericMachine;

// ---------------------------------------------------------------------------
// DCR bus: DCRs entered by number, 1,024 buckets by the low ten bits.
struct DCR_Bus;
// (client, context, number, value out, argument, name) -> 1 when done.
typedef int (*DCR_GetRoutine)(void* client, void* context, uint32_t number, uint64_t* value, uint32_t argument,
                              const char* name);
typedef int (*DCR_PutRoutine)(void* client, void* context, uint32_t number, uint64_t value, uint32_t argument,
                              const char* name);

DCR_Bus* DCR_Bus__Create();
void DCR_Bus__Delete(DCR_Bus* bus);
void DCR_Bus__Register(DCR_Bus* bus, uint32_t number, uint32_t argument, const char* name, DCR_GetRoutine get,
                       DCR_PutRoutine put, void* context);
int DCR_Bus__GetDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t* value);
int DCR_Bus__PutDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t value);

// ---------------------------------------------------------------------------
// Address-map region allocator: an anonymous host region of that length.
void* emat_map(const char* name, size_t length, int protection, int flags, void* base);
void emat_unmap(void* region, size_t length);

// ---------------------------------------------------------------------------
// Companion-chip units.
extern MMAPIentry_s ARDUN_dcr_MMAPI;         // private data: the chip's DCR bus
extern MMAPIentry_s ARDUN_q7rn_MMAPI;        // accesses not handled
extern MMAPIentry_s ARDUN_scratchpad_MMAPI;  // not implemented: accesses not handled
extern MMAPIentry_s ARDUN_plb5_MMAPI;        // accesses not handled
constexpr uint32_t Q7RN_DEFAULT_DCR_BASE = 0x40;
void Q7RN_Register_DCRs(void* q7rn, DCR_Bus* bus, uint32_t base);
void* ARDUN_PIC_New();
void ARDUN_PIC_Setup(void* pic, void* chip, GenericMachine* machine, const char* name, void* a, void* b);
constexpr uint32_t MPIC_DEFAULT_DCR_BASE = 0xFFC00000;
void MPIC_Register_DCRs(void* pic, DCR_Bus* bus, uint32_t base);
void ARDUN_PLB4_Setup(void* plb5, void* chip, GenericMachine* machine, const char* name, void* a, void* b);
// The companion chip's on-chip peripheral bus map, which the UARTs of the
// chip enter their windows into; none until that bus exists.
extern MapList* OPB_Mappings;
