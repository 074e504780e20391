// The component framework: a static table of component descriptors of three
// kinds. Services are created with a machine, receive numbered life-cycle
// messages in priority order and are torn down with it; part types make named
// part instances that offer numbered plugs; connection types join two plugs
// of matching kinds. Three services exist: properties (a tree of named pages
// of typed properties), the catalog (part types, instances, connection types
// and connections) and Tcl (properties reachable from interpreters).
//
// All of it runs on the simulator's one host thread.
#pragma once

#include <cstdint>

#include <tcl.h>

struct GenericMachine;
struct SimCmdSelection;

// ---------------------------------------------------------------------------
// Descriptors. Every descriptor begins with its name and its kind ("part",
// "connection" or "service").
struct component_header {
  const char* name;
  const char* kind;
};

// A plug: kind "import" or "export", interface name, pointer. An export plug
// points to the interface the part hands out; an import plug to the slot in
// the part that receives the peer's interface.
struct plug {
  const char* kind;
  const char* interface_name;
  void* pointer;
};

struct part_entry;
struct property_page;

// The three operations of a part type, in this order; a slot the register
// function leaves alone keeps its default (nothing, no plug, nothing).
struct part_ops {
  void (*delete_instance)(void* instance);
  plug* (*get_plug)(void* instance, uint32_t number);
  void (*property_changed)(void* instance, uint64_t a, uint64_t b);
};

struct part_descriptor {
  component_header header;  // kind "part"
  // (owner, part entry, instance name, reference data) -> the new instance.
  void* (*create)(void* owner, part_entry* entry, const char* instance_name, uint32_t reference);
  // Called once when the catalog registers the type, with its operations table.
  void (*register_ops)(part_ops* ops);
  part_ops* ops;
};

struct connection_descriptor;
struct connection_ops {
  void (*destroy)(void* connection);
};

struct connection_descriptor {
  component_header header;  // kind "connection"
  const char* left_kind;
  const char* right_kind;
  // (descriptor, left-kind plug, right-kind plug) -> connection object or none.
  void* (*create)(connection_descriptor* descriptor, plug* left, plug* right);
  connection_ops* ops;
};

struct service_descriptor {
  component_header header;  // kind "service"
  uint32_t priority;        // lower first
  void* (*new_instance)(void* owner, service_descriptor* descriptor);
  int (*handler)(void* instance, int code, void* a1, void* a2);  // returns 1
};

// Every part instance record begins with this header (filled by part_init).
struct part_instance_header {
  char* name;            // own copy
  part_entry* entry;     // the instance's type
  property_page* page;   // the instance's page under the root, or none
};

// The part types the component table lists first, in its order. Their owners
// (the chip and the board devices) put their descriptors in at start-up;
// until then a slot is empty and lists nothing.
enum ComponentPartSlot : int {
  COMPONENT_PART_IOC_WRAPPER,
  COMPONENT_PART_IOIF_TESTER,
  COMPONENT_PART_PCI_PHB,
  COMPONENT_PART_THRENN,
  COMPONENT_PART_QUILLET,
  COMPONENT_PART_SLOTS,
};
void Component_SetPart(ComponentPartSlot slot, part_descriptor* descriptor);

// The component table: the part slots, then the four services.
constexpr int COMPONENT_TABLE_SIZE = COMPONENT_PART_SLOTS + 4;
extern const component_header* Component_Table[COMPONENT_TABLE_SIZE];

// Life-cycle message codes.
enum : int {
  SERVICE_MSG_INIT = 0,
  SERVICE_MSG_START = 1,
  SERVICE_MSG_STOP = 2,
  SERVICE_MSG_FREE = 3,
  SERVICE_MSG_INTERP = 4,  // a1: the interpreter
};

// ---------------------------------------------------------------------------
// Registry (one per process, owned by the machine that last ran services_init).
struct service_registry;
struct service_entry {
  service_registry* registry;
  service_descriptor* descriptor;
  void* instance;
  service_entry* next;
  service_entry* previous;
};
struct service_registry {
  void* owner;
  service_entry* first;
  service_entry* last;
  property_page* services_page;
  uint32_t num_services;  // bound to the property "num_services"; stays 0
};
extern service_registry Service_Registry;

void services_init(GenericMachine* machine);
void services_quit(GenericMachine* machine, void* ignored);
// Broadcasts message 4 with the interpreter.
void services_tcl_init(GenericMachine* machine, Tcl_Interp* interp);
void services_send_interp(Tcl_Interp* interp);
// From the entry forward; from an entry without a next entry, backward.
int services_broadcast(service_entry* first, int code, void* a1, void* a2);
// The instance of the registered service of that name; the owner is not read.
void* find_service(void* owner, const char* name);
// Calls callback (descriptor, context) for each descriptor of the kind (all
// kinds for none), in table order, until one returns 0.
void for_each_component(const char* kind, int (*callback)(const component_header* descriptor, void* context),
                        void* context);

// ---------------------------------------------------------------------------
// Properties.
enum : uint32_t {
  PROPERTY_U32 = 0,
  PROPERTY_U64 = 1,
  PROPERTY_TEXT = 2,
  PROPERTY_HANDLER = 3,
};

struct property_service;

struct property_entry {
  char* name;             // own copy
  uint32_t kind;
  void* value;            // points to the value (a handler_property for kind 3)
  property_page* page;
  uint64_t id;
  property_entry* next;
};

struct property_page {
  property_service* owner;
  char* name;             // own copy
  uint64_t next_id;       // from 0
  property_entry* properties;  // newest first
  property_page* parent;  // none for the root, and for a page whose parent was deleted
  property_page* next_sibling;
  property_page* children;     // newest first
};

// Command handlers reachable as Tcl commands named "__%d__".
struct command_context {
  int argc;
  int status;             // 0 ok, 1 error
  Tcl_Interp* interp;
  Tcl_Obj* result;
  Tcl_Obj* const* argv;
  int next;               // index of the next argument
};

struct command_handler;
struct command_row {
  const char* name;       // none ends the table
  int (*function)(command_handler* handler, const command_row* row, command_context* context);
};

struct command_handler {
  int (*dispatch)(command_handler* handler, command_context* context);
  void* owner;            // the service instance
  const command_row* table;
};

struct property_access_context;
struct handler_property;
struct handler_property_ops {
  int (*get)(handler_property* record, property_access_context* access);
  int (*set)(handler_property* record, property_access_context* access);
};

constexpr int HANDLER_NAME_LEN = 64;  // 63 characters and the zero byte
struct handler_property {
  const handler_property_ops* ops;
  char command_name[HANDLER_NAME_LEN];
  command_handler* handler;
};

// Values written while reading a property, and read while writing one.
struct property_access_ops {
  void (*put_int)(property_access_context* access, int64_t value);
  void (*put_u64)(property_access_context* access, uint64_t value);
  void (*put_text)(property_access_context* access, const char* text);
  int (*get_int)(property_access_context* access, int64_t* value);
  int (*get_u64)(property_access_context* access, uint64_t* value);
  const char* (*get_text)(property_access_context* access);
};

struct property_access_context {
  const property_access_ops* ops;
  void* owner;
  int written;            // values written so far
  command_context* context;
};

property_page* create_property_page(property_page* parent, const char* name);
property_entry* add_property(property_page* page, const char* name, uint64_t* value);
property_entry* add_property_u32(property_page* page, const char* name, uint32_t* value);
property_entry* add_property_handler(property_page* page, const char* name, handler_property* record);
property_entry* add_command_handler(handler_property* record, property_page* page, const char* name,
                                    command_handler* handler);
property_entry* find_property(property_page* page, const char* name);
property_page* find_child_page(property_page* page, const char* name);
property_page* find_property_page(void* owner, const char* path);
property_entry* find_property_by_path(void* owner, const char* path);
// Unlinks the page from its parent, frees its properties, its name and the
// record. Child pages stay; they lose their parent link.
void delete_property_page(property_page* page);
// The root page "/" of the property service, or none.
property_page* property_root(void* owner);

// The generic handler dispatcher: no word left lists the table's words;
// otherwise the word selects a row ("command not found, command= %s").
int command_handler_dispatch(command_handler* handler, command_context* context);
// Argument taking of a command context; none left: "insufficient # of
// arguments" and status 1.
Tcl_Obj* command_next_arg(command_context* context);
int command_next_int(command_context* context, int64_t* value);
// Formats (at most 1023 characters) into the result and sets status 1.
void command_error(command_context* context, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends a value to the result: the first sets it, later ones become list elements.
void command_put(command_context* context, int* written, Tcl_Obj* value);

// ---------------------------------------------------------------------------
// Catalog.
struct parts_catalog;

struct part_entry {
  parts_catalog* catalog;
  property_page* page;     // named after the type, under "parts" of "catalog"
  part_descriptor* descriptor;
  part_entry* next;
};

struct connection_entry {
  connection_descriptor* descriptor;
  int32_t reversed;        // 1: matches (right kind, left kind)
  connection_entry* next;
};

struct part_instance {
  void* instance;
  part_instance* next;
  uint32_t connections;
};

struct connection_instance {
  void* connection;
  connection_instance* next;
  part_instance* left;
  uint32_t left_plug;
  part_instance* right;
  uint32_t right_plug;
  uint32_t id;
  connection_descriptor* descriptor;  // whose destroy breaks it
};

struct import_export_connection {
  plug* import_plug;
  plug* export_plug;
  connection_ops* ops;
  void* saved;             // the import slot's previous content
};

void* create_part_instance(void* owner, const char* part_name, const char* instance_name, uint32_t reference);
property_page* part_init(void* instance, part_entry* entry, const char* instance_name);
void part_instance_delete(void* instance);
plug* get_plug(void* instance, uint32_t number);
void* create_connection(void* owner, plug* p, plug* q);
// Connects plug a_plug of part instance a to plug b_plug of instance b and
// records the connection in the owner's catalog, as the connections command
// does (listed, broken at teardown); the connection, or none (also when no
// connection type joins the two plugs' kinds).
void* connect_part_instances(void* owner, void* a, uint32_t a_plug, void* b, uint32_t b_plug);
// Machine teardown: breaks every recorded connection and deletes every part
// instance the catalog holds.
void catalog_delete_instances(GenericMachine* machine);

// Lookups used by the commands.
part_entry* catalog_find_part(parts_catalog* catalog, const char* name);
part_instance* catalog_find_instance(parts_catalog* catalog, const char* name);
// The connection type for plug kinds (a, b), or none.
connection_entry* catalog_find_connection(parts_catalog* catalog, const char* a, const char* b);
parts_catalog* catalog_of(void* owner);

// ---------------------------------------------------------------------------
// Commands of the machine tables (added to simtop on message 4).
int list_catalog_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int list_parts_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int create_part_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int delete_part_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int list_connections_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int make_connection_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int break_connection_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int get_prop_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int set_prop_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// Tcl commands made in every interpreter the Tcl service knows.
int get_prop_TclCmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int set_prop_TclCmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
