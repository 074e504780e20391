// The pviz words over the visualizer's state. Each word's handler is chosen
// when the table is built: without the graphical interface every word does
// nothing and answers an empty result.
#include "common/tcl/commands/pviz_cmds.h"

#include <tcl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/cmdline_options.h"
#include "zem/apu/apusim/pviz.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/chip/vorn_chip.h"

namespace {

// Range and usage messages are formatted into 256 bytes and appended.
__attribute__((format(printf, 2, 3))) int Fail(Tcl_Interp* interp, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Tcl_AppendResult(interp, text, nullptr);
  return TCL_ERROR;
}

// The MCMs of the machine and the SPUs of the selected chip, as far as the
// visualizer's tables reach.
int McmCount(GenericMachine* m) {
  const int count = m ? m->mcm_count : 0;
  return count < PVIZ_CHIPS ? count : PVIZ_CHIPS;
}
int SpuCount(GenericMachine* m, const PVIZ_View* v) {
  if (!m || v->selected_vorn < 0 || v->selected_vorn >= m->mcm_count || !m->mcms[v->selected_vorn] ||
      !m->mcms[v->selected_vorn]->chip)
    return 0;
  const int count = m->mcms[v->selected_vorn]->chip->number_of_spes;
  return count < PVIZ_SPUS ? count : PVIZ_SPUS;
}

// The number of argv[at], or the default when absent; TCL_ERROR with the
// interpreter's message for a malformed one.
int ReadInt(Tcl_Interp* interp, int argc, const char* argv[], int at, int fallback, int* out) {
  *out = fallback;
  if (at >= argc) return TCL_OK;
  return Tcl_GetInt(interp, argv[at], out);
}

int PVIZ_NOP_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char**) {
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int PVIZ_Run_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char**) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  v->run_requested = 1;
  PVIZ_RequestReset();
  PVIZ_Run(SimCmdSelection_GetMachine(sel));
  return TCL_OK;
}

int PVIZ_Stop_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char**) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  v->run_requested = 0;
  PVIZ_Stop(SimCmdSelection_GetMachine(sel));
  return TCL_OK;
}

int PVIZ_Set_VORN_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s' <vorn_num>", argv[0], argv[0]);
  int n;
  if (Tcl_GetInt(interp, argv[1], &n) != TCL_OK) return TCL_ERROR;
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  const int count = McmCount(m);
  if (static_cast<unsigned>(n) >= static_cast<unsigned>(count))
    return Fail(interp, "%s: VORN number '%d' out of range [0..%d]", argv[0], n, count - 1);
  if (n != v->selected_vorn) PVIZ_Select(m, n, v->selected_spu);
  return TCL_OK;
}

int PVIZ_Set_SPU_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s' <spu_num>", argv[0], argv[0]);
  int n;
  if (Tcl_GetInt(interp, argv[1], &n) != TCL_OK) return TCL_ERROR;
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  const int count = SpuCount(m, v);
  if (n < 0 || n >= count) return Fail(interp, "%s: SPU number '%d' out of range [0..%d]", argv[0], n, count - 1);
  if (n != v->selected_spu) PVIZ_Select(m, v->selected_vorn, n);
  return TCL_OK;
}

int PVIZ_Set_Scroll_Cmd(SimCmdSelection*, Tcl_Interp*, int, const char**) {
  if (PVIZ_GetView()) PVIZ_SetOverflow(false);
  return TCL_OK;
}

int PVIZ_Set_Compress_Cmd(SimCmdSelection*, Tcl_Interp*, int, const char**) {
  if (PVIZ_GetView()) PVIZ_SetOverflow(true);
  return TCL_OK;
}

int PVIZ_Set_Delta_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!PVIZ_GetView()) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s <update_delta>", argv[0], argv[0]);
  int n;
  if (Tcl_GetInt(interp, argv[1], &n) != TCL_OK) return TCL_ERROR;
  if (n == 0) return Fail(interp, "%s: update delta value cannot be 0'", argv[0]);
  PVIZ_SetDelta(static_cast<uint32_t>(n));
  return TCL_OK;
}

int PVIZ_Set_Callback_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!PVIZ_GetView()) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s' <callback_type> {proc_name}", argv[0], argv[0]);
  const int type = PVIZ_CallbackType(argv[1]);
  if (type < 0) return Fail(interp, "%s: Callback type '%s' is unknown", argv[0], argv[1]);
  if (argc < 3) {
    PVIZ_DisableCallback(type);
    return TCL_OK;
  }
  if (PVIZ_RegisterCallback(interp, type, argv[2]) != 0) {
    char text[256];
    std::snprintf(text, sizeof text, "PVIZ Register_Callback_Proc: '%s' is not defined", argv[2]);
    Tcl_AppendResult(interp, text, nullptr);
    return TCL_ERROR;
  }
  return TCL_OK;
}

int PVIZ_Set_Mode_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!PVIZ_GetView()) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s' <detail|summary>", argv[0], argv[0]);
  uint32_t mode;
  if (!std::strcmp(argv[1], "detail"))
    mode = 0;
  else if (!std::strcmp(argv[1], "summary"))
    mode = 1;
  else
    return Fail(interp, "%s: unknown PVIZ mode '%s'", argv[0], argv[1]);
  PVIZ_SetMode(SimCmdSelection_GetMachine(sel), mode);
  return TCL_OK;
}

Tcl_Obj* Hex(uint32_t addr, uint32_t word, uint32_t value) {
  if (addr == 0 && word == 0) return Tcl_NewStringObj("---", -1);
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return Tcl_NewStringObj(text, -1);
}

Tcl_Obj* Asm(uint32_t word) {
  char text[SPU_TEXT_BUFFER];
  SPU_Disassemble(text, word);
  return Tcl_NewStringObj(text, -1);
}

Tcl_Obj* SlotList(uint32_t addr, uint32_t word) {
  Tcl_Obj* items[6] = {Tcl_NewStringObj("addr", -1), Hex(addr, word, addr), Tcl_NewStringObj("inst", -1),
                       Hex(addr, word, word),        Tcl_NewStringObj("asm", -1), Asm(word)};
  return Tcl_NewListObj(6, items);
}

Tcl_Obj* StageList(const PVIZ_StageMark& m) {
  Tcl_Obj* items[4] = {Tcl_NewIntObj(0), SlotList(m.addr0, m.word0), Tcl_NewIntObj(1), SlotList(m.addr1, m.word1)};
  return Tcl_NewListObj(4, items);
}

Tcl_Obj* PerfList(const PVIZ_StateMark& s) {
  Tcl_Obj* items[12] = {Tcl_NewStringObj("addr", -1),
                        Hex(s.pc, s.word, s.pc),
                        Tcl_NewStringObj("inst", -1),
                        Hex(s.pc, s.word, s.word),
                        Tcl_NewStringObj("asm", -1),
                        Asm(s.word),
                        Tcl_NewStringObj("mode", -1),
                        Tcl_NewStringObj(s.pipe_model ? "pipe" : "inst", -1),
                        Tcl_NewStringObj("counting", -1),
                        Tcl_NewStringObj(s.counting ? "on" : "off", -1),
                        Tcl_NewStringObj("cpn", -1),
                        s.user_checkpoint ? Tcl_NewIntObj(static_cast<int>(s.user_checkpoint))
                                          : Tcl_NewStringObj("---", -1)};
  return Tcl_NewListObj(12, items);
}

int PVIZ_Get_Mark_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s <group|all> {bin_num} {spu_num}", argv[0], argv[0]);
  int bin, spu;
  if (ReadInt(interp, argc, argv, 2, v->current_bin, &bin) != TCL_OK) return TCL_ERROR;
  if (bin < 0 || bin > v->bin)
    return Fail(interp, "%s: Bin number '%d' out of range [0..%d]", argv[0], bin, v->bin);
  if (ReadInt(interp, argc, argv, 3, v->selected_spu, &spu) != TCL_OK) return TCL_ERROR;
  const int count = SpuCount(SimCmdSelection_GetMachine(sel), v);
  if (spu < 0 || spu >= count)
    return Fail(interp, "%s: SPU number '%d' out of range [0..%d]", argv[0], spu, count - 1);
  const PVIZ_Marks* m = PVIZ_MarksOf(v->selected_vorn, spu, bin);
  if (!m) return Fail(interp, "%s: Bin number '%d' out of range [0..%d]", argv[0], bin, v->bin);
  const char* group = argv[1];
  Tcl_Obj* result;
  if (!std::strcmp(group, "perf")) {
    result = PerfList(m->state);
  } else if (!std::strcmp(group, "fetch")) {
    result = StageList(m->fetch);
  } else if (!std::strcmp(group, "issue")) {
    result = StageList(m->issue);
  } else if (!std::strcmp(group, "exec")) {
    result = StageList(m->exec);
  } else if (!std::strcmp(group, "all")) {
    Tcl_Obj* items[8] = {Tcl_NewStringObj("perf", -1),  PerfList(m->state),       Tcl_NewStringObj("fetch", -1),
                         StageList(m->fetch),           Tcl_NewStringObj("issue", -1), StageList(m->issue),
                         Tcl_NewStringObj("exec", -1),  StageList(m->exec)};
    result = Tcl_NewListObj(8, items);
  } else {
    return Fail(interp, "%s: Group '%s' is not known", argv[0], group);
  }
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

int GetMax(Tcl_Interp* interp, int argc, const char* argv[], int value, int count) {
  if (argc < 2) {
    Tcl_SetObjResult(interp, Tcl_NewIntObj(value));
    return TCL_OK;
  }
  if (std::strcmp(argv[1], "max") != 0) return Fail(interp, "%s: Usage '%s' {max}", argv[0], argv[0]);
  Tcl_SetObjResult(interp, Tcl_NewIntObj(count - 1));
  return TCL_OK;
}

int PVIZ_Get_SPU_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  return GetMax(interp, argc, argv, v->selected_spu, SpuCount(SimCmdSelection_GetMachine(sel), v));
}

int PVIZ_Get_VORN_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  return GetMax(interp, argc, argv, v->selected_vorn, McmCount(SimCmdSelection_GetMachine(sel)));
}

int PVIZ_Get_Bin_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char**) {
  PVIZ_View* v = PVIZ_GetView();
  if (v) Tcl_SetObjResult(interp, Tcl_NewIntObj(v->current_bin));
  return TCL_OK;
}

int PVIZ_Get_Time_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  char text[64];
  if (argc < 2) {
    std::snprintf(text, sizeof text, "%lld",
                  static_cast<long long>(PVIZ_CurrentCycle(SimCmdSelection_GetMachine(sel))));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return TCL_OK;
  }
  if (!std::strcmp(argv[1], "start")) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v->start));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return TCL_OK;
  }
  if (!std::strcmp(argv[1], "delta")) {
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(v->delta));
    return TCL_OK;
  }
  if (std::strcmp(argv[1], "index") != 0) return Fail(interp, "%s: Usage '%s {start|delta|index}", argv[0], argv[0]);
  int n;
  if (ReadInt(interp, argc, argv, 2, v->current_bin, &n) != TCL_OK) return TCL_ERROR;
  if (n > v->current_bin || n < 0) {
    if (n < 0)
      std::snprintf(text, sizeof text, "pviz get time index '%d' < minimum of 0", n);
    else
      std::snprintf(text, sizeof text, "pviz get time index '%d' > maximum of %d", n, v->current_bin);
    Tcl_AppendResult(interp, text, nullptr);
    return TCL_ERROR;
  }
  const uint64_t t = v->start + static_cast<uint64_t>(v->delta) * static_cast<uint64_t>(n);
  double divisor = 1.0;
  const char* letter = " ";
  if (t > 999999999) {
    divisor = 1000000000.0, letter = "G";
  } else if (t > 999999) {
    divisor = 1000000.0, letter = "M";
  } else if (t > 999) {
    divisor = 1000.0, letter = "K";
  }
  Tcl_Obj* items[3] = {Tcl_NewDoubleObj(static_cast<double>(t) / divisor), Tcl_NewDoubleObj(divisor),
                       Tcl_NewStringObj(letter, -1)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(3, items));
  return TCL_OK;
}

int PVIZ_Get_Overflow_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char**) {
  PVIZ_View* v = PVIZ_GetView();
  if (v) Tcl_SetObjResult(interp, Tcl_NewStringObj(v->compress ? "compress" : "scroll", -1));
  return TCL_OK;
}

int PVIZ_Get_Callback_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (!PVIZ_GetView()) return TCL_OK;
  if (argc < 2) return Fail(interp, "%s: Usage '%s' <callback_type|list>", argv[0], argv[0]);
  if (!std::strcmp(argv[1], "list")) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int t = 0; t < PVIZ_CALLBACKS; ++t) {
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(PVIZ_CallbackTypeName(t), -1));
      Tcl_ListObjAppendElement(nullptr, list,
                               Tcl_NewStringObj(PVIZ_CallbackEnabled(t) ? PVIZ_CallbackName(t) : "none", -1));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
  }
  const int type = PVIZ_CallbackType(argv[1]);
  if (type < 0) return Fail(interp, "%s: Callback type '%s' is unknown", argv[0], argv[1]);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(PVIZ_CallbackName(type), -1));
  return TCL_OK;
}

int PVIZ_Get_State_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char**) {
  if (PVIZ_GetView()) Tcl_SetObjResult(interp, Tcl_NewStringObj(PVIZ_IsRunning() ? "running" : "stopped", -1));
  return TCL_OK;
}

int PVIZ_Get_Mode_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char**) {
  PVIZ_View* v = PVIZ_GetView();
  if (v) Tcl_SetObjResult(interp, Tcl_NewStringObj(v->mode ? "summary" : "detail", -1));
  return TCL_OK;
}

int PVIZ_Get_Enabled_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  PVIZ_View* v = PVIZ_GetView();
  if (!v) return TCL_OK;
  if (argc < 2) {
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(v->enabled_count));
    return TCL_OK;
  }
  int n;
  if (Tcl_GetInt(interp, argv[1], &n) != TCL_OK) return TCL_ERROR;
  const int count = SpuCount(SimCmdSelection_GetMachine(sel), v);
  if (n < 0 || n >= count) return Fail(interp, "%s: SPU number '%d' out of range [0..%d]", argv[0], n, count - 1);
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(PVIZ_Enabled(v->selected_vorn, n)));
  return TCL_OK;
}

SimCmdHandler Pick(SimCmdHandler handler) { return CL_Option_enable_gui ? handler : PVIZ_NOP_Cmd; }

#define PVIZ_ROW(word, handler, argc, usage)                                                              \
  SimCmdRow {                                                                                             \
    word, false, Pick(handler), "(CL_Option_enable_gui ? " #handler " : PVIZ_NOP_Cmd)", nullptr, argc, 0, \
        usage                                                                                             \
  }

SimCmdTable* Pviz_SetCmdTable(const char*) {
  const SimCmdRow rows[] = {
      PVIZ_ROW("vorn", PVIZ_Set_VORN_Cmd, -1, "vorn <vorn_num>"),
      PVIZ_ROW("spu", PVIZ_Set_SPU_Cmd, -1, "spu <spu_num>"),
      PVIZ_ROW("scroll", PVIZ_Set_Scroll_Cmd, -1, "scroll"),
      PVIZ_ROW("compress", PVIZ_Set_Compress_Cmd, -1, "compress"),
      PVIZ_ROW("delta", PVIZ_Set_Delta_Cmd, -1, "delta <update_delta>"),
      PVIZ_ROW("callback", PVIZ_Set_Callback_Cmd, -1, "callback <callback_type> {proc_name}"),
      PVIZ_ROW("mode", PVIZ_Set_Mode_Cmd, -1, "mode <detail|summary>"),
  };
  return SimCmd_BuildTable("set", rows);
}

SimCmdTable* Pviz_GetCmdTable(const char*) {
  const SimCmdRow rows[] = {
      PVIZ_ROW("mark", PVIZ_Get_Mark_Cmd, -1, "mark <group|all> {bin_num} {spu_num}"),
      PVIZ_ROW("spu", PVIZ_Get_SPU_Cmd, -1, "spu {max}"),
      PVIZ_ROW("vorn", PVIZ_Get_VORN_Cmd, -1, "vorn {max}"),
      PVIZ_ROW("bin", PVIZ_Get_Bin_Cmd, -1, "bin"),
      PVIZ_ROW("time", PVIZ_Get_Time_Cmd, -1, "time {start|delta|index {n}}"),
      PVIZ_ROW("overflow", PVIZ_Get_Overflow_Cmd, -1, "overflow"),
      PVIZ_ROW("callback", PVIZ_Get_Callback_Cmd, -1, "callback <callback_type|list>"),
      PVIZ_ROW("state", PVIZ_Get_State_Cmd, -1, "state"),
      PVIZ_ROW("mode", PVIZ_Get_Mode_Cmd, -1, "mode"),
      PVIZ_ROW("enabled", PVIZ_Get_Enabled_Cmd, -1, "enabled {spu_num}"),
  };
  return SimCmd_BuildTable("get", rows);
}

}  // namespace

SimCmdTable* Pviz_CmdTable(const char* name) {
  const SimCmdRow rows[] = {
      PVIZ_ROW("run", PVIZ_Run_Cmd, 0, "run"),
      PVIZ_ROW("stop", PVIZ_Stop_Cmd, 0, "stop"),
      SIMCMD_SUB("get", Pviz_GetCmdTable, 0),
      SIMCMD_SUB("set", Pviz_SetCmdTable, 0),
  };
  return SimCmd_BuildTable(name ? name : "pviz", rows);
}
