// The property service: a tree of named pages holding typed properties,
// path lookups, command handlers reachable as properties, and the argument
// taking and dispatch of handler commands.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/components/services_internal.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Handler command names come from one counter for the whole process.
int g_handler_counter = 1;

// Shared by the add_* functions below. The name is copied, but only the address of the value is
// kept, so the value must outlive the entry and its type must match the kind. Names are not
// checked for duplicates: since new entries go to the head of the list, find_property meets the
// latest one first.
property_entry* Add(property_page* page, const char* name, uint32_t kind, void* value) {
  if (!page) return nullptr;
  auto* e = static_cast<property_entry*>(
      Tracked_Calloc(sizeof(property_entry), sizeof(property_entry), "property_entry", __FILE__, __LINE__));
  if (!e) return nullptr;
  e->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  e->kind = kind;
  e->value = value;
  e->page = page;
  // Ids count up per page from 0 and are not reused after an entry is freed.
  e->id = page->next_id++;
  e->next = page->properties;
  page->properties = e;
  return e;
}

// Gives null until the property service is linked into the registry, which happens only after
// Property_New returns.
property_service* Service(void* owner) {
  return static_cast<property_service*>(find_service(owner, "property_services"));
}

// ---------------------------------------------------------------------------
// The property manager's handler operations.

int Describe_Page(command_handler* handler, const command_row*, command_context* context) {
  Tcl_Obj* path = command_next_arg(context);
  // command_next_arg has already set the error text and status, so returning 1 is enough.
  if (!path) return 1;
  property_service* service = static_cast<property_service*>(handler->owner);
  property_page* page = find_property_page(service ? service->owner : nullptr, Tcl_GetString(path));
  if (!page) {
    command_error(context, "property page not found, page= %s", Tcl_GetString(path));
    return 1;
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(page->name, -1));
  Tcl_Obj* children = Tcl_NewListObj(0, nullptr);
  for (property_page* c = page->children; c; c = c->next_sibling)
    Tcl_ListObjAppendElement(nullptr, children, Tcl_NewStringObj(c->name, -1));
  Tcl_ListObjAppendElement(nullptr, list, children);
  Tcl_Obj* properties = Tcl_NewListObj(0, nullptr);
  for (property_entry* e = page->properties; e; e = e->next)
    Tcl_ListObjAppendElement(nullptr, properties, Tcl_NewStringObj(e->name, -1));
  Tcl_ListObjAppendElement(nullptr, list, properties);
  // A zero count makes command_put replace the interpreter's result with this list instead of
  // appending to it.
  int written = 0;
  command_put(context, &written, list);
  return 0;
}

// Tests that a property exists. Success answers a one-element list with its name; the value itself
// is not read.
int Check_Property(command_handler* handler, const command_row*, command_context* context) {
  Tcl_Obj* path = command_next_arg(context);
  if (!path) return 1;
  Tcl_Obj* name = command_next_arg(context);
  if (!name) return 1;
  property_service* service = static_cast<property_service*>(handler->owner);
  property_page* page = find_property_page(service ? service->owner : nullptr, Tcl_GetString(path));
  if (!page) {
    command_error(context, "property page not found, page= %s", Tcl_GetString(path));
    return 1;
  }
  property_entry* e = find_property(page, Tcl_GetString(name));
  if (!e) {
    command_error(context, "property not found, prop= %s", Tcl_GetString(name));
    return 1;
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(e->name, -1));
  int written = 0;
  command_put(context, &written, list);
  return 0;
}

const command_row kPropertyManagerRows[] = {
    {"describe", Describe_Page},
    {"check", Check_Property},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// The service.

void* Property_New(void* owner, service_descriptor*) {
  auto* s = static_cast<property_service*>(
      Tracked_Calloc(sizeof(property_service), sizeof(property_service), "property_services", __FILE__, __LINE__));
  if (!s) return nullptr;
  s->owner = owner;
  s->root = create_property_page(nullptr, "/");
  if (s->root) s->root->owner = s;
  return s;
}

SimCmdTable* Prop_CmdTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("prop");
  Add_SimCmdTableCmd(table, "get", get_prop_cmd, "get_prop_cmd", 2, SIMCMD_REVEALED, "{page-name} {prop-name}");
  Add_SimCmdTableCmd(table, "set", set_prop_cmd, "set_prop_cmd", 3, SIMCMD_REVEALED,
                     "{page-name} {prop-name} {value}");
  return table;
}

// The result is 1 for each code, known or not; services_broadcast does not look at it.
int Property_Handler(void* instance, int code, void*, void*) {
  auto* s = static_cast<property_service*>(instance);
  if (!s) return 1;
  switch (code) {
    case SERVICE_MSG_INIT:
      // services_init makes the "/services" page before it broadcasts this message, so the lookup
      // can succeed here.
      s->manager_page = create_property_page(find_property_page(s->owner, "/services"), "property_manager");
      s->handler.dispatch = command_handler_dispatch;
      s->handler.owner = s;
      s->handler.table = kPropertyManagerRows;
      // The record and the handler are both members of the service, so the property entry points
      // into the service's own memory.
      add_command_handler(&s->handler_property_record, s->manager_page, "command_handler", &s->handler);
      break;
    case SERVICE_MSG_FREE:
      // Deleting a page does not delete its children, so each page the service made is deleted by
      // name. The service goes last because the manager page's entry points into it.
      delete_property_page(s->manager_page);
      delete_property_page(s->root);
      Tracked_Free(s, __FILE__, __LINE__);
      break;
    case SERVICE_MSG_INTERP:
      // The machine tables are shared by every machine: the word is added once.
      if (SimCmd_SimtopTable && !SimCmdTableLookup(SimCmd_SimtopTable, "properties"))
        Add_SimCmdTableSubTable(SimCmd_SimtopTable, "properties", nullptr, "NULL", Prop_CmdTable, SIMCMD_REVEALED,
                                nullptr);
      break;
    default:
      break;
  }
  return 1;
}

// Reading a handler property yields the name of its command, such as "__1__". If a Tcl entry is
// running, the record is handed to it for binding first; the text is put in either case.
int Handler_Get(handler_property* record, property_access_context* access) {
  if (tcl_interpreter_entry* entry = tcl_services_running()) tcl_services_bind_handler(entry, record);
  access->ops->put_text(access, record->command_name);
  return 0;
}

// A write to a handler property changes nothing and reports the same 0 as a read.
int Handler_Set(handler_property*, property_access_context*) { return 0; }

}  // namespace

const handler_property_ops Handler_Property_Ops = {Handler_Get, Handler_Set};

// Priority 0 is the lowest possible, so only another service of priority 0 that stands earlier in
// the component table can come before this one.
service_descriptor property_services_descriptor = {
    {"property_services", "service"}, 0, Property_New, Property_Handler};

// ---------------------------------------------------------------------------
// Pages and properties.

property_page* property_root(void* owner) {
  property_service* s = Service(owner);
  return s ? s->root : nullptr;
}

// A name already used under the parent gives null, not the existing page. Without a parent there
// is no duplicate check and no owner, and the caller has to keep the pointer, since no list holds
// the page.
property_page* create_property_page(property_page* parent, const char* name) {
  if (parent && find_child_page(parent, name)) return nullptr;
  auto* page = static_cast<property_page*>(
      Tracked_Calloc(sizeof(property_page), sizeof(property_page), "property_page", __FILE__, __LINE__));
  if (!page) return nullptr;
  page->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  if (parent) {
    page->owner = parent->owner;
    page->parent = parent;
    // New pages go to the head, so children list newest first.
    page->next_sibling = parent->children;
    parent->children = page;
  }
  return page;
}

// The pointer must refer to a 64-bit value; a 32-bit one belongs in add_property_u32, because the
// kind stored here tells readers the width.
property_entry* add_property(property_page* page, const char* name, uint64_t* value) {
  return Add(page, name, PROPERTY_U64, value);
}

property_entry* add_property_u32(property_page* page, const char* name, uint32_t* value) {
  return Add(page, name, PROPERTY_U32, value);
}

property_entry* add_property_handler(property_page* page, const char* name, handler_property* record) {
  return Add(page, name, PROPERTY_HANDLER, record);
}

// Fills the caller's record and publishes it as a property. The record stays with the caller and
// must live as long as the entry.
property_entry* add_command_handler(handler_property* record, property_page* page, const char* name,
                                    command_handler* handler) {
  if (!record) return nullptr;
  record->ops = &Handler_Property_Ops;
  record->handler = handler;
  // The counter is never reset in this code, so names stay distinct across pages and machines: the
  // first record gets "__1__", the next "__2__". A number is used up even if the page is null and
  // no entry is made.
  snprintf(record->command_name, sizeof record->command_name, "__%d__", g_handler_counter++);
  return add_property_handler(page, name, record);
}

// A null page is accepted, so the result of a page lookup can be passed in unchecked.
property_entry* find_property(property_page* page, const char* name) {
  if (!page || !name) return nullptr;
  for (property_entry* e = page->properties; e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

property_page* find_child_page(property_page* page, const char* name) {
  if (!page || !name) return nullptr;
  for (property_page* c = page->children; c; c = c->next_sibling)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// Walks down from the root one name at a time. A null path or "/" means the root, and the leading
// slash is optional: "/services/property_manager" and "services/property_manager" both look up
// "services" in the root, then "property_manager" in that page.
property_page* find_property_page(void* owner, const char* path) {
  property_page* root = property_root(owner);
  if (!path || std::strcmp(path, "/") == 0) return root;
  if (*path == '/') ++path;
  char buffer[1024];
  // The walk writes zero bytes over the slashes, so it works on a copy and leaves the caller's
  // text alone.
  snprintf(buffer, sizeof buffer, "%s", path);
  property_page* page = root;
  // Every part names a child; an empty part (from "//" or a trailing "/")
  // names none.
  char* part = buffer;
  for (;;) {
    char* slash = std::strchr(part, '/');
    if (slash) *slash = '\0';
    page = *part ? find_child_page(page, part) : nullptr;
    // Stops at the first name that is not found, or after the last part, when no slash is left.
    if (!page || !slash) return page;
    part = slash + 1;
  }
}

// Splits at the last slash. For "/services/num_services" n is 9, so the page path is "/services"
// and the property name "num_services". A path without a slash names no property.
property_entry* find_property_by_path(void* owner, const char* path) {
  if (!path || std::strcmp(path, "/") == 0) return nullptr;
  const char* slash = std::strrchr(path, '/');
  if (!slash) return nullptr;
  char page_path[1024];
  size_t n = static_cast<size_t>(slash - path);
  if (n >= sizeof page_path) return nullptr;
  std::memcpy(page_path, path, n);
  page_path[n] = '\0';
  // For "/name" n is 0 and the page path is empty. find_property_page finds nothing for an empty
  // path, so the root is taken directly.
  property_page* page = n == 0 ? property_root(owner) : find_property_page(owner, page_path);
  return find_property(page, slash + 1);
}

// Frees the entry and its name, not the value it points to. It does not unlink the entry from its
// page.
void property_entry_free(property_entry* entry) {
  if (!entry) return;
  Tracked_Free(entry->name, __FILE__, __LINE__);
  Tracked_Free(entry, __FILE__, __LINE__);
}

void delete_property_page(property_page* page) {
  if (!page) return;
  if (property_page* parent = page->parent) {
    // Walks the links rather than the pages, so removing the first child needs no special case.
    for (property_page** p = &parent->children; *p; p = &(*p)->next_sibling) {
      if (*p == page) {
        *p = page->next_sibling;
        break;
      }
    }
  }
  // Children outlive the page: they forget it, so their own deletion later
  // never reaches freed memory.
  for (property_page* c = page->children; c;) {
    property_page* next = c->next_sibling;
    c->parent = nullptr;
    c->next_sibling = nullptr;
    c = next;
  }
  for (property_entry* e = page->properties; e;) {
    property_entry* next = e->next;
    property_entry_free(e);
    e = next;
  }
  Tracked_Free(page->name, __FILE__, __LINE__);
  Tracked_Free(page, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Command contexts and the generic dispatcher.

Tcl_Obj* command_next_arg(command_context* context) {
  if (context->next >= context->argc) {
    command_error(context, "insufficient # of arguments");
    return nullptr;
  }
  return context->argv[context->next++];
}

// Returns 1 on success and 0 on failure, the reverse of the row functions, where 0 is success. On
// failure the value is left untouched and the error is already set.
int command_next_int(command_context* context, int64_t* value) {
  Tcl_Obj* arg = command_next_arg(context);
  if (!arg) return 0;
  Tcl_WideInt v = 0;
  // With a null interpreter Tcl leaves no message of its own; the text comes from command_error.
  if (Tcl_GetWideIntFromObj(nullptr, arg, &v) != TCL_OK) {
    command_error(context, "expected integer but got \"%s\"", Tcl_GetString(arg));
    return 0;
  }
  *value = static_cast<int64_t>(v);
  return 1;
}

void command_error(command_context* context, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The text is complete before the old result is replaced, so the arguments may point into that
  // result.
  Tcl_SetObjResult(context->interp, Tcl_NewStringObj(text, -1));
  context->result = Tcl_GetObjResult(context->interp);
  context->status = 1;
}

// With a count of 0, putting 5 sets the result to "5"; putting 7 next makes it "5 7". The caller
// starts the count at 0 and passes the same counter each time.
void command_put(command_context* context, int* written, Tcl_Obj* value) {
  if (*written == 0) {
    Tcl_SetObjResult(context->interp, value);
  } else {
    Tcl_Obj* result = Tcl_GetObjResult(context->interp);
    // Tcl does not allow a shared object to be changed in place, so a shared result is replaced by
    // a private copy before the append.
    if (Tcl_IsShared(result)) {
      result = Tcl_DuplicateObj(result);
      Tcl_SetObjResult(context->interp, result);
    }
    Tcl_ListObjAppendElement(nullptr, result, value);
  }
  context->result = Tcl_GetObjResult(context->interp);
  ++*written;
}

int command_handler_dispatch(command_handler* handler, command_context* context) {
  if (!handler->table) {
    command_error(context, "command handler has no commands");
    return 1;
  }
  if (context->next >= context->argc) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const command_row* row = handler->table; row->name; ++row)
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(row->name, -1));
    Tcl_SetObjResult(context->interp, list);
    return 0;
  }
  // Taking the word moves the index past it, so for "describe /services" the row function's first
  // command_next_arg returns "/services".
  const char* word = Tcl_GetString(context->argv[context->next++]);
  for (const command_row* row = handler->table; row->name; ++row)
    if (std::strcmp(row->name, word) == 0) return row->function(handler, row, context);
  command_error(context, "command not found, command= %s", word);
  return 1;
}
