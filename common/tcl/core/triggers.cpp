// Trigger events: the global association table and the firing path.
//
// A trigger call is never evaluated as pasted script text. The associated
// procedure text is split as a Tcl list (a command prefix) and the call goes
// through Tcl_EvalObjv with the argument words as separate objects, so text
// from outside (messages, file names, guest output) cannot run Tcl. The
// command text is still composed in the one 4096-byte call buffer, which
// keeps the length limit and serves the error warning; a call that does not
// fit is reported and not made, since its cut text would not be the call.
#include "common/tcl/core/triggers.h"

#include "common/utils/utils_hooks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/hash2.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

TriggerTable* Assoc_Trigger_Global = nullptr;

const char* const Trigger_EventNames[29] = {
    "CALLTHRU",
    "NEW_MACHINE",
    "QUIT_MACHINE",
    "OBJECT_LOAD",
    "FATAL_ERROR",
    "SIM_STOP",
    "SIM_START",
    "INTERNAL_ERROR",
    "WARNING",
    "QUIT",
    "ATTN",
    "BRANCH_SELF",
    "PTE_LOAD",
    "THREAD_STALL",
    "THREAD_RUN",
    "NOOP",
    "SPU_START",
    "SPU_STOP",
    "SPU_PROF",
    "SPE_DMAQ_SUSPEND_XLATE_START",
    "SPE_DMAQ_SUSPEND_XLATE_STOP",
    "SPE_XLATE_FAULT",
    "SPE_CHANNEL_STALL_START",
    "SPE_CHANNEL_STALL_STOP",
    "SPE_DMA_ENQUEUE",
    "SPE_LIST_DMA_START",
    "SPE_LIST_DMA_STOP",
    "SPE_DMA_START",
    "SPE_DMA_STOP",
};

namespace {

// Set while the warning about a failed trigger call is printed: the warning
// fires the WARNING event itself, and a failing WARNING procedure would
// otherwise call itself without end.
bool g_reporting_failure = false;

void copy_bounded(char* dst, const char* src, size_t size) {
  snprintf(dst, size, "%s", src ? src : "");
}

// Evaluation on the dispatcher's stack: a1 = status out, a2 = interpreter,
// a3 = script text (do_Tcl_Eval) or the object vector record (evalobjv).
tsim_word do_Tcl_Eval(tsim_job* /*job*/, tsim_word status_out, tsim_word interp_p, tsim_word text_p,
                      tsim_word /*unused*/) {
  auto* interp = reinterpret_cast<Tcl_Interp*>(interp_p);
  auto* text = reinterpret_cast<const char*>(text_p);
  int rc = Tcl_EvalEx(interp, text, -1, 0);
  *reinterpret_cast<int*>(status_out) = rc;
  if (SimCmd_DebugOn(DEBUG_TRIGGER)) {
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "do_Tcl_Eval: (rc=%d) %s", rc, text);
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "do_Tcl_Eval: result = '%s'", Tcl_GetStringResult(interp));
  }
  return rc;
}

struct ObjvCall {
  int objc;
  Tcl_Obj** objv;
  const char* text;  // the composed command text, for traces
};

tsim_word do_Tcl_EvalObjv(tsim_job* /*job*/, tsim_word status_out, tsim_word interp_p, tsim_word call_p,
                          tsim_word /*unused*/) {
  auto* interp = reinterpret_cast<Tcl_Interp*>(interp_p);
  auto* call = reinterpret_cast<ObjvCall*>(call_p);
  int rc = Tcl_EvalObjv(interp, call->objc, call->objv, 0);
  *reinterpret_cast<int*>(status_out) = rc;
  if (SimCmd_DebugOn(DEBUG_TRIGGER)) {
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "do_Tcl_Eval: (rc=%d) %s", rc, call->text);
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "do_Tcl_Eval: result = '%s'", Tcl_GetStringResult(interp));
  }
  return rc;
}

void report_failure(const char* text) {
  bool was = g_reporting_failure;
  g_reporting_failure = true;
  WARNING(2, "Tcl Error processing command : %s", text);
  g_reporting_failure = was;
}

// Runs fn on the dispatcher with the interpreter's result saved and put back,
// so a trigger inside a command leaves that command's result alone.
int eval_keeping_result(Tcl_Interp* interp, tsim_dispatcher_fn fn, const void* arg, const char* text) {
  char* saved = Tracked_Strdup(Tcl_GetStringResult(interp), __FILE__, __LINE__);
  int status = TCL_OK;
  tsim_call_on_dispatcher(fn, reinterpret_cast<tsim_word>(&status), reinterpret_cast<tsim_word>(interp),
                          reinterpret_cast<tsim_word>(arg), 0);
  if (status == TCL_ERROR) report_failure(text);
  Tcl_SetResult(interp, saved, TCL_VOLATILE);
  Tracked_Free(saved, __FILE__, __LINE__);
  return status;
}

// Composes "procedure args" into the call buffer; 0 when it does not fit.
bool compose(TriggerTable* table, const char* procedure, const char* args_text, size_t args_len) {
  char* buf = table->cmd_buffer;
  size_t proc_len = strlen(procedure);
  size_t need = proc_len + 1 + args_len + 1;
  if (need > static_cast<size_t>(TRIGGER_CMD_BUFFER_LEN)) {
    FATAL_ERROR(__FILE__, __LINE__, "Internal Error: Triggers_TCL_Call BUFFER_LEN exceeded by %d bytes",
                static_cast<int>(need - TRIGGER_CMD_BUFFER_LEN));
    return false;
  }
  memcpy(buf, procedure, proc_len);
  buf[proc_len] = ' ';
  memcpy(buf + proc_len + 1, args_text, args_len);
  buf[proc_len + 1 + args_len] = '\0';
  return true;
}

// Calls the procedure prefix with the given argument objects (each already
// counted by the caller). Takes ownership of nothing; releases the prefix.
int call_prefix(const char* procedure, int argc, Tcl_Obj* const* args, const char* text) {
  Tcl_Interp* interp = Sim_Globals.interp;
  if (!interp) return TCL_OK;
  Tcl_Obj* prefix = Tcl_NewStringObj(procedure, -1);
  Tcl_IncrRefCount(prefix);
  Tcl_Obj* text_copy = Tcl_NewStringObj(text, -1);  // the shared buffer may be reused while this runs
  Tcl_IncrRefCount(text_copy);
  int pc = 0;
  Tcl_Obj** pv = nullptr;
  int status;
  if (Tcl_ListObjGetElements(nullptr, prefix, &pc, &pv) != TCL_OK || pc == 0) {
    report_failure(Tcl_GetString(text_copy));
    status = TCL_ERROR;
  } else {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(pc + argc);
    for (int i = 0; i < pc; ++i) objv.push_back(pv[i]);
    for (int i = 0; i < argc; ++i) objv.push_back(args[i]);
    for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
    ObjvCall call{static_cast<int>(objv.size()), objv.data(), Tcl_GetString(text_copy)};
    status = eval_keeping_result(interp, do_Tcl_EvalObjv, &call, Tcl_GetString(text_copy));
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  }
  Tcl_DecrRefCount(text_copy);
  Tcl_DecrRefCount(prefix);
  return status;
}

Tcl_HashTable* assoc_hash() { return Assoc_Trigger_Global ? Assoc_Trigger_Global->assoc_table : nullptr; }

Assoc_TriggerEntry* find_entry(const char* event) {
  Tcl_HashTable* h = assoc_hash();
  if (!h || !event) return nullptr;
  Tcl_HashEntry* he = Tcl_FindHashEntry(h, event);
  return he ? static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(he)) : nullptr;
}

// The words become one argument, their list (as_list), or one argument each.
int words_call(const char* procedure, std::initializer_list<std::string_view> words, bool as_list = true) {
  if (!Assoc_Trigger_Global) return 0;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  for (std::string_view w : words)
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
  int len = 0;
  const char* text = Tcl_GetStringFromObj(list, &len);
  int status = TCL_ERROR;
  if (compose(Assoc_Trigger_Global, procedure, text, static_cast<size_t>(len))) {
    if (as_list) {
      status = call_prefix(procedure, 1, &list, Assoc_Trigger_Global->cmd_buffer);
    } else {
      int count = 0;
      Tcl_Obj** elements = nullptr;
      Tcl_ListObjGetElements(nullptr, list, &count, &elements);
      status = call_prefix(procedure, count, elements, Assoc_Trigger_Global->cmd_buffer);
    }
  }
  Tcl_DecrRefCount(list);
  return status;
}

void free_assoc_table(TriggerTable* t) {
  if (!t->assoc_table) return;
  Tcl_HashSearch search;
  for (Tcl_HashEntry* he = Tcl_FirstHashEntry(t->assoc_table, &search); he; he = Tcl_NextHashEntry(&search))
    Tracked_Free(Tcl_GetHashValue(he), __FILE__, __LINE__);
  Tcl_DeleteHashTable(t->assoc_table);
  Tracked_Free(t->assoc_table, __FILE__, __LINE__);
  t->assoc_table = nullptr;
}

}  // namespace

TriggerTable* Triggers_Init() {
  if (SimCmd_DebugOn(DEBUG_TRIGGER)) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Triggers_Init");
  return static_cast<TriggerTable*>(
      Tracked_Calloc(sizeof(TriggerTable), sizeof(TriggerTable), "TriggerTable", __FILE__, __LINE__));
}

void TriggerTable_Free(TriggerTable* t) {
  if (!t) return;
  free_assoc_table(t);  // never filled for a machine, but owned all the same
  for (Memory_Trigger* m = t->mem_head; m;) {
    Memory_Trigger* next = m->next;
    if (m->fired.stamps) Tracked_Free(m->fired.stamps, __FILE__, __LINE__);
    Tracked_Free(m, __FILE__, __LINE__);
    m = next;
  }
  t->mem_head = t->mem_tail = nullptr;
  t->mem_enabled_count = 0;
  // The PID-track entries are tracked records that begin with their hash
  // links; they and their table go with the machine.
  if (t->pid_table) {
    for (HASH2_Entry* e = t->pid_table->first; e;) {
      HASH2_Entry* next = e->order_next;
      Tracked_Free(e, __FILE__, __LINE__);
      e = next;
    }
    Tracked_Free(t->pid_table, __FILE__, __LINE__);
    t->pid_table = nullptr;
    t->pid_count = 0;
  }
  Tracked_Free(t, __FILE__, __LINE__);
}

void Assoc_Triggers_Init() {
  if (SimCmd_DebugOn(DEBUG_TRIGGER)) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Assoc_Triggers_Init");
  if (Assoc_Trigger_Global) Assoc_Triggers_Quit();
  Assoc_Trigger_Global = static_cast<TriggerTable*>(
      Tracked_Calloc(sizeof(TriggerTable), sizeof(TriggerTable), "TriggerTable", __FILE__, __LINE__));
  Sim_Globals.trigger_context = Assoc_Trigger_Global;
  for (const char* name : Trigger_EventNames) Assoc_Trigger_Declare(name);
}

void Assoc_Triggers_Quit() {
  TriggerTable* t = Assoc_Trigger_Global;
  if (!t) return;
  free_assoc_table(t);
  Tracked_Free(t, __FILE__, __LINE__);
  Assoc_Trigger_Global = nullptr;
  if (Sim_Globals.trigger_context == t) Sim_Globals.trigger_context = nullptr;
}

void Assoc_Trigger_Declare(const char* event) { Assoc_Trigger_Define(event, ""); }

void Assoc_Trigger_Define(const char* event, const char* procedure) {
  if (!Assoc_Trigger_Global || !event) return;
  if (!procedure) procedure = "";
  if (SimCmd_DebugOn(DEBUG_TRIGGER))
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Assoc_Trigger_Define %s <=> %s", event, procedure);
  Trigger_Hooks.ea_map.zap("assoc_trigger_define", __FILE__, __LINE__);
  TriggerTable* t = Assoc_Trigger_Global;
  if (!t->assoc_table) {
    t->assoc_table = static_cast<Tcl_HashTable*>(
        Tracked_Malloc(sizeof(Tcl_HashTable), sizeof(Tcl_HashTable), "HASH_TABLE", __FILE__, __LINE__));
    Tcl_InitHashTable(t->assoc_table, TCL_STRING_KEYS);
  }
  int is_new = 0;
  Tcl_HashEntry* he = Tcl_CreateHashEntry(t->assoc_table, event, &is_new);
  Assoc_TriggerEntry* e;
  if (is_new) {
    e = static_cast<Assoc_TriggerEntry*>(Tracked_Calloc(sizeof(Assoc_TriggerEntry), sizeof(Assoc_TriggerEntry),
                                                        "Assoc_TriggerEntry", __FILE__, __LINE__));
    if (!e) {
      Tcl_DeleteHashEntry(he);
      FATAL_ERROR(__FILE__, __LINE__, "Internal Error: failed to allocate trigger hash entry");
      return;
    }
    copy_bounded(e->event, event, sizeof(e->event));
    Tcl_SetHashValue(he, e);
  } else {
    e = static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(he));
  }
  copy_bounded(e->procedure, procedure, sizeof(e->procedure));
  e->enabled = e->procedure[0] != '\0' ? 1 : 0;
}

int Assoc_Trigger_Set(const char* event, const char* procedure) {
  if (!find_entry(event)) return 0;
  Assoc_Trigger_Define(event, procedure);
  Assoc_Trigger_Global->assoc_count++;
  return 1;
}

const char* Assoc_Trigger_Clear(const char* event) {
  Assoc_TriggerEntry* e = find_entry(event);
  if (!e || !e->enabled) return nullptr;
  e->enabled = 0;
  if (Assoc_Trigger_Global->assoc_count) Assoc_Trigger_Global->assoc_count--;
  return e->procedure;
}

Assoc_TriggerEntry* Assoc_Trigger_Lookup(const char* event) {
  if (!Assoc_Trigger_Global || !Assoc_Trigger_Global->assoc_table || Assoc_Trigger_Global->assoc_count == 0)
    return nullptr;
  Assoc_TriggerEntry* e = find_entry(event);
  return (e && e->enabled) ? e : nullptr;
}

void Assoc_Trigger_List(Tcl_Interp* interp, int show_inactive) {
  Tcl_HashTable* h = assoc_hash();
  if (!h) return;
  // Chain the entries through their work link, sorted by name: each goes
  // before the first entry whose name is not smaller.
  Assoc_TriggerEntry* head = nullptr;
  Tcl_HashSearch search;
  for (Tcl_HashEntry* he = Tcl_FirstHashEntry(h, &search); he; he = Tcl_NextHashEntry(&search)) {
    auto* e = static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(he));
    Assoc_TriggerEntry** at = &head;
    while (*at && std::strncmp((*at)->event, e->event, sizeof e->event) < 0) at = &(*at)->link;
    e->link = *at;
    *at = e;
  }
  for (Assoc_TriggerEntry* e = head; e;) {
    if (e->enabled)
      SimCmd_AppendResult(interp, "%s -> %s\n", e->event, e->procedure);
    else if (show_inactive)
      SimCmd_AppendResult(interp, "%s -> inactive\n", e->event);
    Assoc_TriggerEntry* next = e->link;
    e->link = nullptr;
    e = next;
  }
}

int Raise_Assoc_Trigger_Common(const char* event, const char* fmt, va_list args) {
  if (g_reporting_failure) return 0;
  if (!Assoc_Trigger_Global || Assoc_Trigger_Global->assoc_count == 0) return 0;
  Assoc_TriggerEntry* e = Assoc_Trigger_Lookup(event);
  if (!e) return 0;
  return Triggers_TCL_Call(Assoc_Trigger_Global, e->procedure, fmt, args);
}

int Assoc_Trigger_Fire(const char* event, const char* fmt, ...) {
  if (!Assoc_Trigger_Global || Assoc_Trigger_Global->assoc_count == 0) return 0;
  va_list ap;
  va_start(ap, fmt);
  int rc = Raise_Assoc_Trigger_Common(event, fmt, ap);
  va_end(ap);
  return rc;
}

int Raise_Assoc_Trigger(const char* event, const char* fmt, ...) {
  if (!Assoc_Trigger_Global || Assoc_Trigger_Global->assoc_count == 0) return 0;
  va_list ap;
  va_start(ap, fmt);
  int rc = Raise_Assoc_Trigger_Common(event, fmt, ap);
  va_end(ap);
  return rc;
}

int Raise_Assoc_Trigger_Words(const char* event, std::initializer_list<std::string_view> words) {
  if (g_reporting_failure) return 0;
  if (!Assoc_Trigger_Global || Assoc_Trigger_Global->assoc_count == 0) return 0;
  Assoc_TriggerEntry* e = Assoc_Trigger_Lookup(event);
  if (!e) return 0;
  return words_call(e->procedure, words);
}

int Trigger_Call(GenericMachine* /*machine*/, const char* procedure, const char* fmt, ...) {
  if (!Assoc_Trigger_Global) return 0;
  va_list ap;
  va_start(ap, fmt);
  int rc = Triggers_TCL_Call(Assoc_Trigger_Global, procedure, fmt, ap);
  va_end(ap);
  return rc;
}

int Trigger_Call_Words(GenericMachine* /*machine*/, const char* procedure,
                       std::initializer_list<std::string_view> words) {
  return words_call(procedure, words);
}

int Trigger_Call_Args(GenericMachine* /*machine*/, const char* procedure,
                      std::initializer_list<std::string_view> words) {
  return words_call(procedure, words, false);
}

int Triggers_TCL_Call(TriggerTable* /*table*/, const char* procedure, const char* fmt, va_list args) {
  // Every trigger kind formats into the global table's buffer.
  TriggerTable* t = Assoc_Trigger_Global;
  if (!t || !procedure) return 0;
  char text[TRIGGER_CMD_BUFFER_LEN];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(text, sizeof(text), fmt ? fmt : "", copy);
  va_end(copy);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof(text)) {
    // The argument text alone overflows: report the whole excess.
    size_t need = strlen(procedure) + 1 + static_cast<size_t>(n) + 1;
    FATAL_ERROR(__FILE__, __LINE__, "Internal Error: Triggers_TCL_Call BUFFER_LEN exceeded by %d bytes",
                static_cast<int>(need - TRIGGER_CMD_BUFFER_LEN));
    return TCL_ERROR;
  }
  if (!compose(t, procedure, text, static_cast<size_t>(n))) return TCL_ERROR;
  // The argument text carries simulator-owned words only; its list elements
  // become the procedure's arguments ("{ sim m1 }" is one argument).
  Tcl_Obj* arglist = Tcl_NewStringObj(text, n);
  Tcl_IncrRefCount(arglist);
  int ac = 0;
  Tcl_Obj** av = nullptr;
  int status;
  if (Tcl_ListObjGetElements(nullptr, arglist, &ac, &av) != TCL_OK) {
    report_failure(t->cmd_buffer);
    status = TCL_ERROR;
  } else {
    std::vector<Tcl_Obj*> held(av, av + ac);  // keep the elements alive across the call
    for (Tcl_Obj* o : held) Tcl_IncrRefCount(o);
    status = call_prefix(procedure, ac, held.data(), t->cmd_buffer);
    for (Tcl_Obj* o : held) Tcl_DecrRefCount(o);
  }
  Tcl_DecrRefCount(arglist);
  return status;
}

int Trigger_Tcl_Eval(Tcl_Interp* interp, const char* command) {
  if (!interp || !command) return TCL_ERROR;
  // The text may be the shared call buffer; evaluate a private copy.
  char* text = Tracked_Strdup(command, __FILE__, __LINE__);
  int status = eval_keeping_result(interp, do_Tcl_Eval, text, text);
  Tracked_Free(text, __FILE__, __LINE__);
  return status;
}

namespace {

void emat_standin_zap(const char*, const char*, int) {}

}  // namespace

constexpr TriggerHooks Trigger_Hooks_Standins = {
    .ea_map = {.zap = emat_standin_zap},
};
constinit TriggerHooks Trigger_Hooks = Trigger_Hooks_Standins;

void Triggers_FillHooks() {
  Utils_Hooks.command.raise_event_words = Raise_Assoc_Trigger_Words;
  Utils_Hooks.command.tcl_eval = Trigger_Tcl_Eval;
}
