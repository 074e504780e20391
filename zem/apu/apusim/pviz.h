// The pipeline visualizer: a job of the machine's scheduler samples the
// pipeline counters of every SPU once per bin of `delta` cycles into series
// of 100 bins, which BLT vectors of the interpreter show, and tells
// registered Tcl procedures of rescales, updates, modes, selections and
// enables. It exists only with the graphical interface; without it every
// operation returns at once.
#pragma once

#include <cstdint>

struct APU_t;
struct GenericMachine;
struct Tcl_Interp;

constexpr int PVIZ_CHIPS = 4;
constexpr int PVIZ_SPUS = 8;
constexpr int PVIZ_BINS = 100;
constexpr int PVIZ_SERIES = 33;
constexpr int PVIZ_CALLBACKS = 5;
constexpr int PVIZ_PROC_NAME = 64;

struct PVIZ_StateMark {
  uint32_t pc, word, pipe_model, counting, status, user_checkpoint;
};
struct PVIZ_StageMark {
  uint32_t addr0, word0, addr1, word1;
};
struct PVIZ_Marks {
  PVIZ_StateMark state;
  PVIZ_StageMark fetch, issue, exec;
};

void PVIZ_Initialize(GenericMachine* machine);
void PVIZ_Quit(GenericMachine* machine);
// PVIZ_Update_SPU_State is declared with the SPU's state (spu_state.h).
void PVIZ_Run(GenericMachine* machine);
void PVIZ_Stop(GenericMachine* machine);
void PVIZ_RequestReset();
// A zero delta is taken as 1, so that a bin always advances time.
void PVIZ_SetDelta(uint32_t n);
bool PVIZ_IsRunning();
void PVIZ_Select(GenericMachine* machine, int vorn, int spu);
void PVIZ_PublishVectors(GenericMachine* machine);
void PVIZ_Rescale(GenericMachine* machine);
void PVIZ_Scroll(GenericMachine* machine);
void PVIZ_Compress(GenericMachine* machine);

// What the pviz words read and change.
struct PVIZ_View {
  int32_t bin, current_bin, selected_vorn, selected_spu;
  uint64_t start;
  uint32_t delta;
  uint32_t mode;  // 0 detail, 1 summary
  uint32_t run_requested;
  uint32_t enabled_count;
  bool compress;  // the overflow routine
};
// Null without the graphical interface or before initialisation.
PVIZ_View* PVIZ_GetView();
void PVIZ_SetOverflow(bool compress);
void PVIZ_SetMode(GenericMachine* machine, uint32_t mode);
uint64_t PVIZ_CurrentCycle(GenericMachine* machine);
bool PVIZ_Enabled(int vorn, int spu);
// The marks of one SPU's bin (null when out of the tables).
const PVIZ_Marks* PVIZ_MarksOf(int vorn, int spu, int bin);
// Callback types: "rescale", "update", "mode", "element", "enable"; -1 for
// another name.
int PVIZ_CallbackType(const char* name);
const char* PVIZ_CallbackTypeName(int type);
// Registration: a defined command name (at most 63 bytes kept) enables the
// callback; 1 when the interpreter knows no such command (nothing changes).
int PVIZ_RegisterCallback(Tcl_Interp* interp, int type, const char* proc);
void PVIZ_DisableCallback(int type);
const char* PVIZ_CallbackName(int type);
bool PVIZ_CallbackEnabled(int type);
