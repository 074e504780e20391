// The service instances and descriptors shared by the files of this folder.
#pragma once

#include "common/components/services.h"

extern connection_descriptor import_export_descriptor;
extern service_descriptor catalog_services_descriptor;
extern service_descriptor property_services_descriptor;
extern service_descriptor tcl_services_descriptor;

struct property_service {
  void* owner;
  property_page* root;          // "/"
  property_page* manager_page;  // "property_manager" under "/services"
  command_handler handler;
  handler_property handler_property_record;
};

struct parts_catalog {
  void* owner;
  property_page* manager_page;      // "catalog_manager" under "/services"
  property_page* catalog_page;      // "catalog" under "catalog_manager"
  property_page* parts_page;        // "parts" under "catalog"
  property_page* connections_page;  // "connections" under "catalog"
  property_page* manager_parts_page;  // "parts" under "catalog_manager"
  command_handler handler;
  handler_property handler_property_record;
  part_entry* parts;                // newest first
  connection_entry* connection_types;
  part_instance* instances;
  connection_instance* connections;
  uint32_t next_connection_id;
};

// A handler command made in an interpreter, removed with the Tcl service.
struct tcl_handler_command {
  char* name;
  tcl_handler_command* next;
};

struct tcl_service;
struct tcl_interpreter_entry {
  Tcl_Interp* interp;
  tcl_service* service;
  int interactive;  // standard input was a terminal when the entry was made
  tcl_interpreter_entry* next;
  tcl_handler_command* commands;
};

struct tcl_service {
  void* owner;
  tcl_interpreter_entry* interpreters;  // newest first
  tcl_interpreter_entry* running;       // while get_prop or set_prop runs
};

// The handler-property operations of every command handler record.
extern const handler_property_ops Handler_Property_Ops;

// Frees a property entry (its name and the record).
void property_entry_free(property_entry* entry);

// The interpreter entry of the running get_prop/set_prop, or none.
tcl_interpreter_entry* tcl_services_running();
// Creates, once per interpreter, the Tcl command of a handler record.
void tcl_services_bind_handler(tcl_interpreter_entry* entry, handler_property* record);

// Records a connection made by a command and counts it on both parts.
connection_instance* catalog_record_connection(parts_catalog* catalog, void* connection,
                                               connection_descriptor* descriptor, part_instance* left,
                                               uint32_t left_plug, part_instance* right, uint32_t right_plug);
// Finds the type for the two plugs and creates the connection with the plugs
// in the type's order; the descriptor used is returned through `used`.
void* catalog_connect(parts_catalog* catalog, plug* p, plug* q, connection_descriptor** used);
