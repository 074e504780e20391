// TEMPORARY least stand-in of the MIC register access routine, which the
// chip-support routines of the board devices will own: every write is
// accepted and dropped, every read gives zeros.
#include "common/mmdevice/field_table.h"
#include "zem/zem_areas.h"

int MIC_RegisterMap_Access(MemMapAccess*, void*, FieldAccessFrame* frame) {
  if (frame->permission == FIELD_READ) MMIO_SetValue(frame, 0);
  return 1;
}
