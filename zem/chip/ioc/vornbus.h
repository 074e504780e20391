// The chip-bus unit: its three register areas ("BIC", "VORNB", "BIF") as
// field tables, the VORN_Bus registers behind "VORNB" and the unit's
// interrupt.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/field_table.h"

struct ZEM_VORN;

// Tracking tag "VORN_Bus": the registers of ids 100 to 110.
struct VORN_Bus {
  uint64_t VORNB_AC0_CTL;
  uint64_t VORNB_AC0Perf;
  uint64_t VORNB_Int;
  uint64_t VORNB_LBAR0;
  uint64_t VORNB_LBAMR0;
  uint64_t VORNB_LBAR1;
  uint64_t VORNB_LBAMR1;
  uint64_t VORNB_DbgL;
  uint64_t VORNB_DbgR;
  uint64_t VORNB_Cfg;
  uint64_t VORNB_FIR;
};

// Tracking tag "VORNBUS", the chip's `vornbus`.
struct VORNBUS {
  field_table* bic;
  field_table* vornb;
  field_table* bif;
  VORN_Bus* regs;
};

extern FieldListEntry BIC_RegisterMap[];
extern FieldListEntry BIF_RegisterMap[];
extern FieldListEntry VORNB_RegisterMap[];

// Creates the record, its field tables and their regions; the chip's
// populate calls it last.
void zem_vornbus_area_init(ZEM_VORN* chip);
// The regions' quit: deletes the tables and frees the record once.
void vornbus_quit_proc(void* chip);
int VORNB_Access(MemMapAccess* context, void* regs, FieldAccessFrame* frame);
// The unit's interrupt under the VORNB_AC0_CTL rule.
void VORNB_RaiseInterrupt(ZEM_VORN* chip);
