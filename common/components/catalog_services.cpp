// The catalog service: part types, part instances, connection types and
// connections, with the commands that list and change them.
#include <cstdio>
#include <cstring>

#include "common/components/services_internal.h"
#include "common/processor/config/config_parse.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

part_instance_header* Header(void* instance) { return static_cast<part_instance_header*>(instance); }

const char* InstanceName(const part_instance* p) { return Header(p->instance)->name; }

// ---------------------------------------------------------------------------
// Registration (message 1).

int Register_Part(const component_header* header, void* context) {
  auto* catalog = static_cast<parts_catalog*>(context);
  auto* descriptor = reinterpret_cast<part_descriptor*>(const_cast<component_header*>(header));
  if (catalog_find_part(catalog, header->name)) return 1;
  auto* entry = static_cast<part_entry*>(
      Tracked_Calloc(sizeof(part_entry), sizeof(part_entry), "part_entry", __FILE__, __LINE__));
  if (!entry) return 1;
  entry->catalog = catalog;
  entry->page = create_property_page(catalog->parts_page, header->name);
  entry->descriptor = descriptor;
  entry->next = catalog->parts;
  catalog->parts = entry;
  if (descriptor->ops) {
    descriptor->ops->delete_instance = nullptr;
    descriptor->ops->get_plug = nullptr;
    descriptor->ops->property_changed = nullptr;
    if (descriptor->register_ops) descriptor->register_ops(descriptor->ops);
  }
  return 1;
}

int Register_Connection(const component_header* header, void* context) {
  auto* catalog = static_cast<parts_catalog*>(context);
  auto* descriptor = reinterpret_cast<connection_descriptor*>(const_cast<component_header*>(header));
  for (connection_entry* e = catalog->connection_types; e; e = e->next)
    if (!e->reversed && std::strcmp(e->descriptor->left_kind, descriptor->left_kind) == 0 &&
        std::strcmp(e->descriptor->right_kind, descriptor->right_kind) == 0)
      return 1;
  for (int reversed = 0; reversed < 2; ++reversed) {
    auto* e = static_cast<connection_entry*>(
        Tracked_Calloc(sizeof(connection_entry), sizeof(connection_entry), "connection_entry", __FILE__, __LINE__));
    if (!e) return 1;
    e->descriptor = descriptor;
    e->reversed = reversed;
    e->next = catalog->connection_types;
    catalog->connection_types = e;
  }
  return 1;
}

void Free_Instance_Record(void* instance) {
  part_instance_header* h = Header(instance);
  part_ops* ops = h->entry && h->entry->descriptor ? h->entry->descriptor->ops : nullptr;
  if (ops && ops->delete_instance) ops->delete_instance(instance);
  delete_property_page(h->page);
  Tracked_Free(h->name, __FILE__, __LINE__);
  Tracked_Free(instance, __FILE__, __LINE__);
}

void Break(parts_catalog* catalog, connection_instance* c) {
  for (connection_instance** p = &catalog->connections; *p; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      break;
    }
  }
  if (c->descriptor && c->descriptor->ops && c->descriptor->ops->destroy) c->descriptor->ops->destroy(c->connection);
  if (c->left && c->left->connections) c->left->connections--;
  if (c->right && c->right->connections) c->right->connections--;
  Tracked_Free(c, __FILE__, __LINE__);
}

void Delete_All(parts_catalog* catalog) {
  while (connection_instance* c = catalog->connections) Break(catalog, c);
  while (part_instance* p = catalog->instances) part_instance_delete(p->instance);
}

// ---------------------------------------------------------------------------
// The catalog's handler operations.

int Create_Part_Op(command_handler* handler, const command_row*, command_context* context) {
  auto* catalog = static_cast<parts_catalog*>(handler->owner);
  Tcl_Obj* part = command_next_arg(context);
  if (!part) return 1;
  Tcl_Obj* instance = command_next_arg(context);
  if (!instance) return 1;
  int64_t reference = 0;
  if (context->next < context->argc && !command_next_int(context, &reference)) return 1;
  const char* part_name = Tcl_GetString(part);
  const char* instance_name = Tcl_GetString(instance);
  if (!catalog_find_part(catalog, part_name)) {
    command_error(context, "part not found, part= %s", part_name);
    return 1;
  }
  if (catalog_find_instance(catalog, instance_name)) {
    command_error(context, "instance name in use, instance_name= %s", instance_name);
    return 1;
  }
  if (!create_part_instance(catalog->owner, part_name, instance_name, static_cast<uint32_t>(reference))) {
    command_error(context, "create part failed, part= %s", part_name);
    return 1;
  }
  int written = 0;
  command_put(context, &written, Tcl_NewStringObj(instance_name, -1));
  return 0;
}

int Connect_Op(command_handler* handler, const command_row*, command_context* context) {
  auto* catalog = static_cast<parts_catalog*>(handler->owner);
  int given = context->argc - context->next;
  if (given != 4) {
    command_error(context, "wrong # of arguments, expected %d, received %d", 4, given);
    return 1;
  }
  const char* left_name = Tcl_GetString(command_next_arg(context));
  const char* right_name = Tcl_GetString(command_next_arg(context));
  int64_t left_number = 0, right_number = 0;
  if (!command_next_int(context, &left_number) || !command_next_int(context, &right_number)) return 1;
  part_instance* left = catalog_find_instance(catalog, left_name);
  if (!left) {
    command_error(context, "part not found, instance= %s", left_name);
    return 1;
  }
  part_instance* right = catalog_find_instance(catalog, right_name);
  if (!right) {
    command_error(context, "part not found, instance= %s", right_name);
    return 1;
  }
  plug* lp = get_plug(left->instance, static_cast<uint32_t>(left_number));
  if (!lp) {
    command_error(context, "left plug number not found, plug= %d", static_cast<int>(left_number));
    return 1;
  }
  plug* rp = get_plug(right->instance, static_cast<uint32_t>(right_number));
  if (!rp) {
    context->status = 1;
    return 1;
  }
  if (!catalog_find_connection(catalog, lp->kind, rp->kind)) {
    command_error(context, "connection not found");
    return 1;
  }
  connection_descriptor* used = nullptr;
  void* connection = catalog_connect(catalog, lp, rp, &used);
  if (!connection) {
    command_error(context, "create_connection failed");
    return 1;
  }
  connection_instance* c =
      catalog_record_connection(catalog, connection, used, left, static_cast<uint32_t>(left_number), right,
                                static_cast<uint32_t>(right_number));
  int written = 0;
  command_put(context, &written, Tcl_NewWideIntObj(c ? c->id : 0));
  return 0;
}

const command_row kCatalogRows[] = {
    {"create", Create_Part_Op},
    {"connect", Connect_Op},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Machine command tables.

SimCmdTable* Parts_CmdTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("parts");
  Add_SimCmdTableCmd(table, "list", list_parts_cmd, "list_parts_cmd", 0, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(table, "create", create_part_cmd, "create_part_cmd", 3, SIMCMD_REVEALED,
                     "{part-name} {instance-name} {refdata}");
  Add_SimCmdTableCmd(table, "delete", delete_part_cmd, "delete_part_cmd", 1, SIMCMD_REVEALED, "{instance-name}");
  return table;
}

SimCmdTable* Connections_CmdTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("connections");
  Add_SimCmdTableCmd(table, "list", list_connections_cmd, "list_connections_cmd", 0, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(table, "make", make_connection_cmd, "make_connection_cmd", 4, SIMCMD_REVEALED,
                     "{part}{plug}{part}{plug}");
  Add_SimCmdTableCmd(table, "break", break_connection_cmd, "break_connection_cmd", 1, SIMCMD_REVEALED, "{id}");
  return table;
}

SimCmdTable* Cat_CmdTable(const char*) {
  SimCmdTable* table = Init_SimCmdTable("cat");
  Add_SimCmdTableCmd(table, "list", list_catalog_cmd, "list_catalog_cmd", 0, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableSubTable(table, "parts", nullptr, "NULL", Parts_CmdTable, SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableSubTable(table, "connections", nullptr, "NULL", Connections_CmdTable, SIMCMD_REVEALED, nullptr);
  return table;
}

// ---------------------------------------------------------------------------
// The service.

void* Catalog_New(void* owner, service_descriptor*) {
  auto* c = static_cast<parts_catalog*>(
      Tracked_Calloc(sizeof(parts_catalog), sizeof(parts_catalog), "parts_catalog", __FILE__, __LINE__));
  if (c) c->owner = owner;
  return c;
}

int Catalog_Handler(void* instance, int code, void*, void*) {
  auto* c = static_cast<parts_catalog*>(instance);
  if (!c) return 1;
  switch (code) {
    case SERVICE_MSG_START:
      c->manager_page = create_property_page(find_property_page(c->owner, "/services"), "catalog_manager");
      c->catalog_page = create_property_page(c->manager_page, "catalog");
      c->parts_page = create_property_page(c->catalog_page, "parts");
      c->connections_page = create_property_page(c->catalog_page, "connections");
      c->manager_parts_page = create_property_page(c->manager_page, "parts");
      c->handler.dispatch = command_handler_dispatch;
      c->handler.owner = c;
      c->handler.table = kCatalogRows;
      add_command_handler(&c->handler_property_record, c->catalog_page, "command_handler", &c->handler);
      for_each_component("part", Register_Part, c);
      for_each_component("connection", Register_Connection, c);
      break;
    case SERVICE_MSG_FREE: {
      Delete_All(c);
      for (part_entry* e = c->parts; e;) {
        part_entry* next = e->next;
        delete_property_page(e->page);
        Tracked_Free(e, __FILE__, __LINE__);
        e = next;
      }
      c->parts = nullptr;
      for (connection_entry* e = c->connection_types; e;) {
        connection_entry* next = e->next;
        Tracked_Free(e, __FILE__, __LINE__);
        e = next;
      }
      c->connection_types = nullptr;
      delete_property_page(c->manager_parts_page);
      delete_property_page(c->connections_page);
      delete_property_page(c->parts_page);
      delete_property_page(c->catalog_page);
      delete_property_page(c->manager_page);
      Tracked_Free(c, __FILE__, __LINE__);
      break;
    }
    case SERVICE_MSG_INTERP:
      if (SimCmd_SimtopTable && !SimCmdTableLookup(SimCmd_SimtopTable, "catalog"))
        Add_SimCmdTableSubTable(SimCmd_SimtopTable, "catalog", nullptr, "NULL", Cat_CmdTable, SIMCMD_REVEALED,
                                nullptr);
      break;
    default:
      break;
  }
  return 1;
}

// An integer argument of a command, in C notation.
bool ArgInt(const char* text, int64_t* value) {
  int ok = 0;
  *value = static_cast<int64_t>(Parse_Int_Quiet(text, &ok));
  return ok != 0;
}

}  // namespace

service_descriptor catalog_services_descriptor = {
    {"catalog_services", "service"}, 0xFFFFFFFFu, Catalog_New, Catalog_Handler};

// ---------------------------------------------------------------------------
// Lookups.

parts_catalog* catalog_of(void* owner) { return static_cast<parts_catalog*>(find_service(owner, "catalog_services")); }

part_entry* catalog_find_part(parts_catalog* catalog, const char* name) {
  if (!catalog || !name) return nullptr;
  for (part_entry* e = catalog->parts; e; e = e->next)
    if (std::strcmp(e->descriptor->header.name, name) == 0) return e;
  return nullptr;
}

part_instance* catalog_find_instance(parts_catalog* catalog, const char* name) {
  if (!catalog || !name) return nullptr;
  for (part_instance* p = catalog->instances; p; p = p->next)
    if (std::strcmp(InstanceName(p), name) == 0) return p;
  return nullptr;
}

connection_entry* catalog_find_connection(parts_catalog* catalog, const char* a, const char* b) {
  if (!catalog || !a || !b) return nullptr;
  for (connection_entry* e = catalog->connection_types; e; e = e->next) {
    const char* left = e->descriptor->left_kind;
    const char* right = e->descriptor->right_kind;
    if (!e->reversed ? (std::strcmp(a, left) == 0 && std::strcmp(b, right) == 0)
                     : (std::strcmp(a, right) == 0 && std::strcmp(b, left) == 0))
      return e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Instances and connections.

property_page* part_init(void* instance, part_entry* entry, const char* instance_name) {
  part_instance_header* h = Header(instance);
  h->name = Tracked_Strdup(instance_name ? instance_name : "", __FILE__, __LINE__);
  h->entry = entry;
  h->page = create_property_page(property_root(entry && entry->catalog ? entry->catalog->owner : nullptr), h->name);
  return h->page;
}

void* create_part_instance(void* owner, const char* part_name, const char* instance_name, uint32_t reference) {
  parts_catalog* catalog = catalog_of(owner);
  part_entry* entry = catalog_find_part(catalog, part_name);
  if (!entry) {
    FATAL_ERROR(__FILE__, __LINE__, "part not found, part= %s", part_name ? part_name : "");
    return nullptr;
  }
  if (catalog_find_instance(catalog, instance_name)) {
    FATAL_ERROR(__FILE__, __LINE__, "part instance name already in use: part instance= %s",
                instance_name ? instance_name : "");
    return nullptr;
  }
  void* instance = entry->descriptor->create ? entry->descriptor->create(owner, entry, instance_name, reference) : nullptr;
  if (!instance || Header(instance)->entry != entry) {
    FATAL_ERROR(__FILE__, __LINE__, "part_init not called, part= %s, instance= %s", part_name,
                instance_name ? instance_name : "");
    return nullptr;
  }
  auto* p = static_cast<part_instance*>(
      Tracked_Calloc(sizeof(part_instance), sizeof(part_instance), "part_instance", __FILE__, __LINE__));
  if (!p) return nullptr;
  p->instance = instance;
  p->next = catalog->instances;
  catalog->instances = p;
  return instance;
}

void part_instance_delete(void* instance) {
  parts_catalog* catalog = catalog_of(nullptr);
  if (!instance || !catalog) return;
  // Only an instance the catalog holds is deleted: a second delete of the
  // same instance (the machine's teardown, then its owner's) does nothing.
  for (part_instance** p = &catalog->instances; *p; p = &(*p)->next) {
    if ((*p)->instance == instance) {
      part_instance* record = *p;
      *p = record->next;
      Tracked_Free(record, __FILE__, __LINE__);
      Free_Instance_Record(instance);
      return;
    }
  }
}

plug* get_plug(void* instance, uint32_t number) {
  if (!instance) return nullptr;
  part_instance_header* h = Header(instance);
  part_ops* ops = h->entry && h->entry->descriptor ? h->entry->descriptor->ops : nullptr;
  plug* found = ops && ops->get_plug ? ops->get_plug(instance, number) : nullptr;
  if (!found)
    WARNING(1, "get_plug: plug not found, part= %s, instance=%s, plug#= %d",
            h->entry && h->entry->descriptor ? h->entry->descriptor->header.name : "", h->name ? h->name : "",
            static_cast<int>(number));
  return found;
}

void* catalog_connect(parts_catalog* catalog, plug* p, plug* q, connection_descriptor** used) {
  if (used) *used = nullptr;
  if (!p || !q) return nullptr;
  connection_entry* e = catalog_find_connection(catalog, p->kind, q->kind);
  if (!e) {
    FATAL_ERROR(__FILE__, __LINE__, "catalog services: connection not found, lplug type= %s, rplug_type= %s",
                p->kind ? p->kind : "", q->kind ? q->kind : "");
    return nullptr;
  }
  if (used) *used = e->descriptor;
  if (!e->descriptor->create) return nullptr;
  return e->reversed ? e->descriptor->create(e->descriptor, q, p) : e->descriptor->create(e->descriptor, p, q);
}

void* create_connection(void* owner, plug* p, plug* q) { return catalog_connect(catalog_of(owner), p, q, nullptr); }

void* connect_part_instances(void* owner, void* a, uint32_t a_plug, void* b, uint32_t b_plug) {
  parts_catalog* catalog = catalog_of(owner);
  if (!catalog || !a || !b) return nullptr;
  part_instance* left = nullptr;
  part_instance* right = nullptr;
  for (part_instance* p = catalog->instances; p; p = p->next) {
    if (p->instance == a) left = p;
    if (p->instance == b) right = p;
  }
  plug* lp = left ? get_plug(a, a_plug) : nullptr;
  plug* rp = right ? get_plug(b, b_plug) : nullptr;
  if (!lp || !rp || !catalog_find_connection(catalog, lp->kind, rp->kind)) return nullptr;
  connection_descriptor* used = nullptr;
  void* connection = catalog_connect(catalog, lp, rp, &used);
  if (!connection) return nullptr;
  catalog_record_connection(catalog, connection, used, left, a_plug, right, b_plug);
  return connection;
}

connection_instance* catalog_record_connection(parts_catalog* catalog, void* connection,
                                               connection_descriptor* descriptor, part_instance* left,
                                               uint32_t left_plug, part_instance* right, uint32_t right_plug) {
  auto* c = static_cast<connection_instance*>(Tracked_Calloc(sizeof(connection_instance), sizeof(connection_instance),
                                                             "connection_instance", __FILE__, __LINE__));
  if (!c) return nullptr;
  c->connection = connection;
  c->descriptor = descriptor;
  c->left = left;
  c->left_plug = left_plug;
  c->right = right;
  c->right_plug = right_plug;
  c->id = catalog->next_connection_id++;
  c->next = catalog->connections;
  catalog->connections = c;
  left->connections++;
  right->connections++;
  return c;
}

void catalog_delete_instances(GenericMachine*) {
  if (parts_catalog* catalog = catalog_of(nullptr)) Delete_All(catalog);
}

// ---------------------------------------------------------------------------
// Commands.

int list_catalog_cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  for (part_entry* e = catalog ? catalog->parts : nullptr; e; e = e->next)
    SimCmd_AppendResult(interp, "%s ", e->descriptor->header.name);
  return 0;
}

int list_parts_cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  for (part_instance* p = catalog ? catalog->instances : nullptr; p; p = p->next)
    SimCmd_AppendResult(interp, "%s ", InstanceName(p));
  return 0;
}

int create_part_cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  if (argc < 4) return 1;
  const char* part_name = argv[1];
  const char* instance_name = argv[2];
  int64_t reference = 0;
  if (!ArgInt(argv[3], &reference)) {
    SimCmd_AppendResult(interp, "bad reference data %s", argv[3]);
    return 1;
  }
  if (!catalog_find_part(catalog, part_name)) {
    SimCmd_AppendResult(interp, "part not found, part= %s", part_name);
    return 1;
  }
  if (catalog_find_instance(catalog, instance_name)) {
    SimCmd_AppendResult(interp, "instance name in use, instance= %s", instance_name);
    return 1;
  }
  if (!create_part_instance(catalog->owner, part_name, instance_name, static_cast<uint32_t>(reference))) {
    SimCmd_AppendResult(interp, "create part failed, part= %s, instance= %s", part_name, instance_name);
    return 1;
  }
  SimCmd_AppendResult(interp, "%s", instance_name);
  return 0;
}

int delete_part_cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  if (argc < 2) return 1;
  part_instance* p = catalog_find_instance(catalog, argv[1]);
  if (!p) {
    SimCmd_AppendResult(interp, "instance name not found, instance= %s", argv[1]);
    return 1;
  }
  if (p->connections > 0) {
    SimCmd_AppendResult(interp, "cannot delete, part has connections, part= %s", argv[1]);
    return 1;
  }
  part_instance_delete(p->instance);
  return 0;
}

int list_connections_cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  for (connection_instance* c = catalog ? catalog->connections : nullptr; c; c = c->next)
    SimCmd_AppendResult(interp, "%d %s %d %s %d ", static_cast<int>(c->id), InstanceName(c->left),
                        static_cast<int>(c->left_plug), InstanceName(c->right), static_cast<int>(c->right_plug));
  return 0;
}

int make_connection_cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  if (argc < 5) return 1;
  part_instance* left = catalog_find_instance(catalog, argv[1]);
  if (!left) {
    SimCmd_AppendResult(interp, "part not found, instance= %s", argv[1]);
    return 1;
  }
  part_instance* right = catalog_find_instance(catalog, argv[3]);
  if (!right) {
    SimCmd_AppendResult(interp, "part not found, instance= %s", argv[3]);
    return 1;
  }
  int64_t left_number = 0, right_number = 0;
  plug* lp = ArgInt(argv[2], &left_number) ? get_plug(left->instance, static_cast<uint32_t>(left_number)) : nullptr;
  if (!lp) {
    SimCmd_AppendResult(interp, "left plug number not found, plug= %s", argv[2]);
    return 1;
  }
  plug* rp = ArgInt(argv[4], &right_number) ? get_plug(right->instance, static_cast<uint32_t>(right_number)) : nullptr;
  if (!rp) return 1;
  if (!catalog_find_connection(catalog, lp->kind, rp->kind)) {
    SimCmd_AppendResult(interp, "connection not found");
    return 1;
  }
  connection_descriptor* used = nullptr;
  void* connection = catalog_connect(catalog, lp, rp, &used);
  if (!connection) {
    SimCmd_AppendResult(interp, "create_connection failed");
    return 1;
  }
  connection_instance* c = catalog_record_connection(catalog, connection, used, left, static_cast<uint32_t>(left_number),
                                                     right, static_cast<uint32_t>(right_number));
  SimCmd_AppendResult(interp, "%d", c ? static_cast<int>(c->id) : 0);
  return 0;
}

int break_connection_cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  parts_catalog* catalog = catalog_of(nullptr);
  if (argc < 2) return 1;
  int64_t id = 0;
  connection_instance* found = nullptr;
  if (catalog && ArgInt(argv[1], &id))
    for (connection_instance* c = catalog->connections; c; c = c->next)
      if (c->id == static_cast<uint32_t>(id)) found = c;
  if (!found) {
    SimCmd_AppendResult(interp, "connection not found, ide= %s", argv[1]);
    return 1;
  }
  Break(catalog, found);
  return 0;
}
