// The Tcl service: properties reachable from every interpreter it is told
// about, through the Tcl commands get_prop and set_prop, and the handler
// commands that get_prop makes for command-handler properties. The machine
// table's "properties" words live here too.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/components/services_internal.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Tcl_New sets this and the free message clears it. It lets tcl_services_running answer callers
// that hold no service pointer; a second service would take the place of the first here.
tcl_service* g_service = nullptr;  // the running Tcl service instance

// Access operations of get_prop (values written into the result) and of
// set_prop (values read from the remaining arguments).
void Put_Int(property_access_context* a, int64_t v) {
  command_put(a->context, &a->written, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v)));
}
// Tcl's wide integer is signed, so a value of 2^63 or more comes out negative: 0xFFFFFFFFFFFFFFFF
// is written as -1.
void Put_U64(property_access_context* a, uint64_t v) {
  command_put(a->context, &a->written, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v)));
}
void Put_Text(property_access_context* a, const char* text) {
  command_put(a->context, &a->written, Tcl_NewStringObj(text ? text : "", -1));
}
int Get_Int(property_access_context* a, int64_t* v) { return command_next_int(a->context, v); }
// Takes the same signed word as Get_Int and reinterprets it, so -1 becomes 2^64 - 1. When no
// integer can be taken, *v keeps its old value and the result is 0.
int Get_U64(property_access_context* a, uint64_t* v) {
  int64_t s = 0;
  if (!command_next_int(a->context, &s)) return 0;
  *v = static_cast<uint64_t>(s);
  return 1;
}
// The returned text belongs to the argument object, so it must be copied if it is to outlive the
// command. Null means that no argument was left.
const char* Get_Text(property_access_context* a) {
  Tcl_Obj* arg = command_next_arg(a->context);
  return arg ? Tcl_GetString(arg) : nullptr;
}

// Filled by position, so the order must follow the members of property_access_ops.
const property_access_ops kAccessOps = {Put_Int, Put_U64, Put_Text, Get_Int, Get_U64, Get_Text};

void Init_Context(command_context* c, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  c->argc = objc;
  c->status = 0;
  c->interp = interp;
  c->result = nullptr;
  c->argv = objv;
  c->next = 1;  // the command's own name is skipped
  // Clears what an earlier command left, so that the interpreter's result holds just what this
  // command adds.
  Tcl_ResetResult(interp);
}

// Matches by interpreter pointer. A null service or an interpreter that was never announced gives
// null, and callers must allow for that.
tcl_interpreter_entry* Entry_For(tcl_service* s, Tcl_Interp* interp) {
  for (tcl_interpreter_entry* e = s ? s->interpreters : nullptr; e; e = e->next)
    if (e->interp == interp) return e;
  return nullptr;
}

// A handler's Tcl command.
int Handler_TclCmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* handler = static_cast<command_handler*>(data);
  command_context c;
  Init_Context(&c, interp, objc, objv);
  if (!handler || !handler->dispatch) {
    command_error(&c, "command handler %s is not bound", Tcl_GetString(objv[0]));
    return TCL_ERROR;
  }
  // A dispatch can fail through its return value or through c.status. Either one ends as
  // TCL_ERROR, and a status that the handler set itself is kept.
  if (handler->dispatch(handler, &c) != 0 && c.status == 0) c.status = 1;
  return c.status ? TCL_ERROR : TCL_OK;
}

// Runs a property command with the service's running entry set.
template <typename Body>
int Run(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], int expected, Body body) {
  // The client data is the service given at command creation. The body runs only after the
  // argument count and the path have been checked, so it can rely on a non-null entry.
  auto* s = static_cast<tcl_service*>(data);
  command_context c;
  Init_Context(&c, interp, objc, objv);
  int given = objc - 1;
  // An expected count of 1 is exact, any other is a minimum. get_prop with a path and one more
  // word (given = 2) is refused, while set_prop with a path and three values (given = 4) passes.
  if (expected == 1 ? given != 1 : given < expected) {
    command_error(&c, "wrong # of arguments, expected %d, received %d", expected, given);
    return TCL_ERROR;
  }
  const char* path = Tcl_GetString(objv[1]);
  property_entry* e = find_property_by_path(s ? s->owner : nullptr, path);
  if (!e) {
    command_error(&c, "property not found, prop= %s", path);
    return TCL_ERROR;
  }
  // Words 0 and 1 are the command name and the path, so the body's first command_next_arg yields
  // the word after the path.
  c.next = 2;
  property_access_context a = {&kAccessOps, s ? s->owner : nullptr, 0, &c};
  // Lets a handler property's get operation find, through tcl_services_running, the interpreter in
  // which to bind its command. It is reset after the body because the entry is meaningful only
  // during the call.
  if (s) s->running = Entry_For(s, interp);
  body(e, &a);
  if (s) s->running = nullptr;
  return c.status ? TCL_ERROR : TCL_OK;
}

void* Tcl_New(void* owner, service_descriptor*) {
  auto* s = static_cast<tcl_service*>(
      Tracked_Calloc(sizeof(tcl_service), sizeof(tcl_service), "tcl_services", __FILE__, __LINE__));
  // The rest of the record is zeroed, so the interpreter list starts empty. The owner is where Run
  // looks up property paths.
  if (s) s->owner = owner;
  g_service = s;
  return s;
}

void Free_Entry(tcl_interpreter_entry* e) {
  // An interpreter that is being deleted drops its own commands, so in that case only the records
  // are freed here.
  bool live = e->interp && !Tcl_InterpDeleted(e->interp);
  // The commands would reach the freed service: they go with it.
  if (live) {
    Tcl_DeleteCommand(e->interp, "get_prop");
    Tcl_DeleteCommand(e->interp, "set_prop");
  }
  for (tcl_handler_command* h = e->commands; h;) {
    tcl_handler_command* next = h->next;
    // The deletion needs the name, so it comes before the name is freed; the next pointer was
    // saved for the same reason.
    if (live) Tcl_DeleteCommand(e->interp, h->name);
    Tracked_Free(h->name, __FILE__, __LINE__);
    Tracked_Free(h, __FILE__, __LINE__);
    h = next;
  }
  Tracked_Free(e, __FILE__, __LINE__);
}

int Tcl_Handler(void* instance, int code, void* a1, void*) {
  auto* s = static_cast<tcl_service*>(instance);
  if (!s) return 1;
  switch (code) {
    case SERVICE_MSG_FREE:
      for (tcl_interpreter_entry* e = s->interpreters; e;) {
        tcl_interpreter_entry* next = e->next;
        Free_Entry(e);
        e = next;
      }
      // Another service may have become the current one since, and its pointer must survive the
      // freeing of this one.
      if (g_service == s) g_service = nullptr;
      Tracked_Free(s, __FILE__, __LINE__);
      break;
    case SERVICE_MSG_INTERP: {
      auto* interp = static_cast<Tcl_Interp*>(a1);
      // An interpreter announced twice keeps its first entry, so its commands are created once and
      // freed once.
      if (!interp || Entry_For(s, interp)) break;
      auto* e = static_cast<tcl_interpreter_entry*>(Tracked_Calloc(
          sizeof(tcl_interpreter_entry), sizeof(tcl_interpreter_entry), "tcl_interpreter_entry", __FILE__, __LINE__));
      if (!e) break;
      e->interp = interp;
      e->service = s;
      e->interactive = isatty(0) ? 1 : 0;
      e->next = s->interpreters;
      s->interpreters = e;
      // Both commands carry the raw service pointer and have no delete procedure, which is why
      // Free_Entry must remove them before the service goes away.
      Tcl_CreateObjCommand(interp, "get_prop", get_prop_TclCmd, s, nullptr);
      Tcl_CreateObjCommand(interp, "set_prop", set_prop_TclCmd, s, nullptr);
      break;
    }
    default:
      break;
  }
  return 1;
}

}  // namespace

service_descriptor tcl_services_descriptor = {{"tcl_services", "service"}, 1, Tcl_New, Tcl_Handler};

tcl_interpreter_entry* tcl_services_running() { return g_service ? g_service->running : nullptr; }

void tcl_services_bind_handler(tcl_interpreter_entry* entry, handler_property* record) {
  if (!entry || !record) return;
  Tcl_CmdInfo info;
  // Any command that already has this name is left alone, whoever made it. Repeated reads of the
  // same handler property therefore neither recreate the command nor add a second record.
  if (Tcl_GetCommandInfo(entry->interp, record->command_name, &info)) return;
  // The command holds record->handler itself, not the record, so the handler must live as long as
  // the command does.
  Tcl_CreateObjCommand(entry->interp, record->command_name, Handler_TclCmd, record->handler, nullptr);
  auto* h = static_cast<tcl_handler_command*>(
      Tracked_Calloc(sizeof(tcl_handler_command), sizeof(tcl_handler_command), "tcl_handler_command", __FILE__, __LINE__));
  if (!h) return;
  h->name = Tracked_Strdup(record->command_name, __FILE__, __LINE__);
  // Linked into the entry so that Free_Entry can delete the command by name later.
  h->next = entry->commands;
  entry->commands = h;
}

int get_prop_TclCmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return Run(data, interp, objc, objv, 1, [](property_entry* e, property_access_context* a) {
    switch (e->kind) {
      case PROPERTY_U32:
        // The 32-bit value widens without sign, so 4294967295 is printed as such and not as -1.
        a->ops->put_int(a, *static_cast<uint32_t*>(e->value));
        break;
      case PROPERTY_TEXT:
        a->ops->put_text(a, static_cast<const char*>(e->value));
        break;
      case PROPERTY_HANDLER: {
        auto* record = static_cast<handler_property*>(e->value);
        // The record decides what reading means. Run has already set the running entry, so the
        // operation can bind the handler's command in this interpreter.
        if (record && record->ops && record->ops->get) record->ops->get(record, a);
        break;
      }
      default:  // 64-bit values are not shown
        break;
    }
  });
}

int set_prop_TclCmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return Run(data, interp, objc, objv, 2, [](property_entry* e, property_access_context* a) {
    if (e->kind != PROPERTY_U32) return;
    Tcl_Obj* arg = command_next_arg(a->context);
    Tcl_WideInt v = 0;
    if (arg && Tcl_GetWideIntFromObj(nullptr, arg, &v) == TCL_OK)
      *static_cast<uint32_t*>(e->value) = static_cast<uint32_t>(v);
  });
}

// ---------------------------------------------------------------------------
// The machine table's words.

int get_prop_cmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }

// Takes the page and the property name as separate words, unlike set_prop, which takes one path.
// It also writes 64-bit values. A return of 1 means failure and 0 success.
int set_prop_cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) return 1;
  property_page* page = find_property_page(nullptr, argv[1]);
  if (!page) {
    SimCmd_AppendResult(interp, "property page not found, page= %s", argv[1]);
    return 1;
  }
  property_entry* e = find_property(page, argv[2]);
  if (!e) {
    SimCmd_AppendResult(interp, "property not found, property= %s", argv[2]);
    return 1;
  }
  int ok = 0;
  switch (e->kind) {
    case PROPERTY_U32: {
      // Success is reported through ok because 0 is itself a valid value. The property is written
      // only after the check, so a bad word leaves it unchanged.
      uint64_t v = Parse_Int_Quiet(argv[3], &ok);
      if (!ok) {
        SimCmd_AppendResult(interp, "bad value %s", argv[3]);
        return 1;
      }
      *static_cast<uint32_t*>(e->value) = static_cast<uint32_t>(v);
      return 0;
    }
    case PROPERTY_U64: {
      uint64_t v = Parse_Int_Quiet(argv[3], &ok);
      if (!ok) {
        SimCmd_AppendResult(interp, "bad value %s", argv[3]);
        return 1;
      }
      *static_cast<uint64_t*>(e->value) = v;
      return 0;
    }
    case PROPERTY_TEXT:
      return 0;
    default:
      return 1;
  }
}
