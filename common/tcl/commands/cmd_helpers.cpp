// Handlers and helpers shared by several command families.
#include "common/tcl/commands/cmd_helpers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/tcl/commands/arith64_cmds.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/utils/hash2.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// ---------------------------------------------------------------------------
// Property value visitors.

namespace {

void out_value(OfPropVisitor* v, const std::string& text) {
  if (v->count == 0) {
    Tcl_SetStringObj(v->result, text.c_str(), static_cast<int>(text.size()));
  } else {
    Tcl_ListObjAppendElement(v->interp, v->result, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
  }
  ++v->count;
}

int out_string(OfPropVisitor* v, void* value, size_t size) {
  const char* text = static_cast<const char*>(value);
  out_value(v, std::string(text ? text : "", text ? strnlen(text, size) : 0));
  return 0;
}

int out_bytes(OfPropVisitor* v, void* value, size_t size) {
  if (size == 0) {
    Tcl_SetStringObj(v->result, "@empty", -1);
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::string text;
  char hex[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += hex;
  }
  out_value(v, text);
  return 0;
}

int out_u32(OfPropVisitor* v, void* value, size_t) {
  char text[16];
  snprintf(text, sizeof text, "%08x", *static_cast<const uint32_t*>(value));
  out_value(v, text);
  return 0;
}

int out_u64(OfPropVisitor* v, void* value, size_t) {
  char text[24];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*static_cast<const uint64_t*>(value)));
  out_value(v, text);
  return 0;
}

const OfPropVisitorOps kOutOps = {out_string, out_bytes, out_u32, out_u64};

int in_string(OfPropVisitor* v, void* value, size_t size) {
  if (size == 0) return 0;
  snprintf(static_cast<char*>(value), size, "%s", v->value_text ? v->value_text : "");
  ++v->count;
  return 0;
}

int in_bytes(OfPropVisitor* v, void* value, size_t size) {
  HexBytes_Parse(v->value_text ? v->value_text : "", static_cast<uint8_t*>(value), size);
  ++v->count;
  return 0;
}

int in_u32(OfPropVisitor* v, void* value, size_t) {
  int ok = 0;
  uint64_t n = Parse_Int(v->value_text ? v->value_text : "", &ok);
  if (ok) *static_cast<uint32_t*>(value) = static_cast<uint32_t>(n);
  ++v->count;
  return 0;
}

int in_u64(OfPropVisitor* v, void* value, size_t) {
  int ok = 0;
  uint64_t n = Parse_Int(v->value_text ? v->value_text : "", &ok);
  if (ok) *static_cast<uint64_t*>(value) = n;
  ++v->count;
  return 0;
}

const OfPropVisitorOps kInOps = {in_string, in_bytes, in_u32, in_u64};

}  // namespace

void OfPropOut_Init(OfPropVisitor* visitor, Tcl_Interp* interp, Tcl_Obj* result) {
  *visitor = OfPropVisitor{};
  visitor->ops = &kOutOps;
  visitor->interp = interp;
  visitor->result = result;
}

void OfPropIn_Init(OfPropVisitor* visitor, const char* first_word, const char* second_word,
                   const char* value_text) {
  *visitor = OfPropVisitor{};
  visitor->ops = &kInOps;
  visitor->first_word = first_word;
  visitor->second_word = second_word;
  visitor->value_text = value_text;
}

// ---------------------------------------------------------------------------

char** ArgVector_Copy(int count, const char* const* words, const char* first) {
  if (count < 0) {
    count = 0;
    while (words && words[count]) ++count;
  }
  size_t pointers = static_cast<size_t>(count) + (first ? 1 : 0) + 1;
  size_t bytes = pointers * sizeof(char*);
  if (first) bytes += strlen(first) + 1;
  for (int i = 0; i < count; ++i) bytes += strlen(words[i]) + 1;
  auto* vector = static_cast<char**>(Tracked_Malloc(bytes, 1, "char", __FILE__, __LINE__));
  if (!vector) return nullptr;
  char* text = reinterpret_cast<char*>(vector + pointers);
  size_t slot = 0;
  auto put = [&](const char* word) {
    size_t n = strlen(word) + 1;
    memcpy(text, word, n);
    vector[slot++] = text;
    text += n;
  };
  if (first) put(first);
  for (int i = 0; i < count; ++i) put(words[i]);
  vector[slot] = nullptr;
  return vector;
}

// ---------------------------------------------------------------------------
// Trigger lists.

namespace {
TriggerTable* machine_triggers(ProcessorState* processor) {
  return processor && processor->machine ? processor->machine->triggers : nullptr;
}
HASH2_Entry* first_of(HASH2_Table* table) { return table ? table->first : nullptr; }
}  // namespace

HASH2_Entry* PcTrigger_First(ProcessorState* processor) {
  TriggerTable* t = machine_triggers(processor);
  return t ? first_of(t->pc_table) : nullptr;
}

HASH2_Entry* RealPcTrigger_First(ProcessorState* processor) {
  TriggerTable* t = machine_triggers(processor);
  return t ? first_of(t->real_pc_table) : nullptr;
}

HASH2_Entry* PidTrigger_First(ProcessorState* processor) {
  TriggerTable* t = machine_triggers(processor);
  return t ? first_of(t->pid_table) : nullptr;
}

HASH2_Entry* Trigger_Next(void*, HASH2_Entry* entry) { return entry ? entry->order_next : nullptr; }

int PC_Trigger_PageOffsetMatch(ProcessorState* processor, uint64_t address) {
  for (HASH2_Entry* e = PcTrigger_First(processor); e; e = e->order_next)
    if ((e->key1 & 0xFFF) == (address & 0xFFF)) return 1;
  return 0;
}

uint64_t Thread_GetMSR(ThreadState* thread, int) {
  uint64_t msr = thread->MSR.value;
  if (SimCmd_DebugOn(DEBUG_GPR)) {
    char text[512];
    DEBUG_MESSAGE("GPR", nullptr, thread, "MSR -> %s", MSR_To_String(text, msr));
  }
  return msr;
}

const char* MemTrigger_KindText(int read_flag) { return read_flag ? "R" : "W"; }

// ---------------------------------------------------------------------------
// Commands that run module callback lists with the selection's machine; they
// append nothing themselves.

int StatsResetAllCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  Callback_Run_Machine(CALLBACK_LIST_5, SimCmdSelection_GetMachine(sel));
  return 0;
}

int StatsPrintAllCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  Callback_Run_Stats(SimCmdSelection_GetMachine(sel), 0);
  return 0;
}

int StatsVerbosePrintAllCmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  Callback_Run_Stats(SimCmdSelection_GetMachine(sel), 1);
  return 0;
}

int Display_all_setting(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  Callback_Run_Machine(CALLBACK_LIST_2, SimCmdSelection_GetMachine(sel));
  return 0;
}

// memory use_swap: the machine's RAM regions take their chunks from swap
// (anonymous mappings) instead of backing files.
int MEMTCL_MemoryUseSwap(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine || !machine->region_memory) return 0;
  for (int i = 0; i < machine->memory_regions; ++i)
    if (machine->region_memory[i]) machine->region_memory[i]->anonymous = 1;
  return 0;
}

// set instruction_count {instruction number}
int Set_ins_count(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  if (!machine) return 1;
  int ok = 0;
  uint64_t count = Parse_Int(argv[1], &ok);
  // A word that is no number changes nothing (the parser has warned).
  if (!ok) return 1;
  machine->instruction_count = count;
  return 0;
}

// Words kept for old scripts: they do nothing.
int PPC_Set_ins_seqCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }
int MapFU_Cmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }
int mallocs(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }
