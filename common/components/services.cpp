// The component table and the service registry: services are made when a
// machine is created, ordered by priority, sent the life-cycle messages and
// freed with the machine.
#include "common/components/services.h"

#include <cstring>

#include "common/components/services_internal.h"
#include "common/utils/tracked_alloc.h"

// The index of a part slot is its ComponentPartSlot value. Table order also decides the order of
// services with equal priority.
const component_header* Component_Table[COMPONENT_TABLE_SIZE] = {
    nullptr,  // the part slots, filled by their owners
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &import_export_descriptor.header,
    &catalog_services_descriptor.header,
    &property_services_descriptor.header,
    &tcl_services_descriptor.header,
};
// The empty entries are written out by hand. With a sixth slot and only five of them, the first
// service would sit at index 5, where Component_SetPart could overwrite it.
static_assert(COMPONENT_PART_SLOTS == 5, "one empty entry above for each part slot");

service_registry Service_Registry = {};

// Bad slots and null descriptors are ignored, so a filled slot can be replaced but not emptied.
// Only the address is stored, so the descriptor must stay alive.
void Component_SetPart(ComponentPartSlot slot, part_descriptor* descriptor) {
  if (slot >= 0 && slot < COMPONENT_PART_SLOTS && descriptor) Component_Table[slot] = &descriptor->header;
}

void for_each_component(const char* kind, int (*callback)(const component_header* descriptor, void* context),
                        void* context) {
  for (const component_header* d : Component_Table) {
    if (!d || (kind && std::strcmp(d->kind, kind) != 0)) continue;
    if (!callback(d, context)) return;
  }
}

// For services A, B, C, starting at A visits A, B, C and starting at C visits C, B, A. Handler
// results are ignored, so one service cannot stop the message.
int services_broadcast(service_entry* first, int code, void* a1, void* a2) {
  if (!first) return 1;
  // A walk from the last entry runs backward, so teardown sees the services
  // in the reverse order of their start.
  bool backward = first->next == nullptr;
  // The link is read after the handler returns, so a handler may free its instance but not its
  // registry entry.
  for (service_entry* e = first; e; e = backward ? e->previous : e->next)
    e->descriptor->handler(e->instance, code, a1, a2);
  return 1;
}

void* find_service(void*, const char* name) {
  if (!name) return nullptr;
  for (service_entry* e = Service_Registry.first; e; e = e->next)
    if (std::strcmp(e->descriptor->header.name, name) == 0) return e->instance;
  return nullptr;
}

namespace {

// Returning 1 even when allocation fails keeps the walk going to the remaining services.
// Priorities 10, 0, 10 in table order end up as 0, first 10, second 10.
int Make_Service(const component_header* header, void* context) {
  auto* registry = static_cast<service_registry*>(context);
  // Valid because the header is the first member of service_descriptor and the walk passes only
  // descriptors of kind "service".
  auto* descriptor = reinterpret_cast<service_descriptor*>(const_cast<component_header*>(header));
  auto* entry = static_cast<service_entry*>(
      Tracked_Calloc(sizeof(service_entry), sizeof(service_entry), "service_entry", __FILE__, __LINE__));
  if (!entry) return 1;
  entry->registry = registry;
  entry->descriptor = descriptor;
  entry->instance = descriptor->new_instance(registry->owner, descriptor);
  // Before the first entry of greater priority: equal priorities keep their
  // table order.
  service_entry** link = &registry->first;
  while (*link && (*link)->descriptor->priority <= descriptor->priority) link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  return 1;
}

}  // namespace

void services_init(GenericMachine* machine) {
  service_registry* r = &Service_Registry;
  r->owner = machine;
  r->first = r->last = nullptr;
  r->services_page = nullptr;
  for_each_component("service", Make_Service, r);
  service_entry* previous = nullptr;
  // Insertion maintains only the next links; the backward ones, which teardown needs, are set once
  // the order is final.
  for (service_entry* e = r->first; e; e = e->next) {
    e->previous = previous;
    previous = e;
  }
  r->last = previous;
  // Needs the property service to exist already, and must precede the INIT message, whose property
  // handler looks up "/services".
  r->services_page = create_property_page(property_root(machine), "services");
  add_property_u32(r->services_page, "num_services", &r->num_services);
  services_broadcast(r->first, SERVICE_MSG_INIT, nullptr, nullptr);
  // A separate pass, so every service has handled INIT before any gets START.
  services_broadcast(r->first, SERVICE_MSG_START, nullptr, nullptr);
}

void services_quit(GenericMachine*, void*) {
  service_registry* r = &Service_Registry;
  services_broadcast(r->last, SERVICE_MSG_STOP, nullptr, nullptr);
  // Must come before the FREE message: unlinking this page writes to its parent, the root page,
  // which the property service frees then.
  delete_property_page(r->services_page);
  r->services_page = nullptr;
  services_broadcast(r->last, SERVICE_MSG_FREE, nullptr, nullptr);
  // The entries carry the FREE broadcast, so they are released only after it ends.
  for (service_entry* e = r->last; e;) {
    service_entry* previous = e->previous;
    Tracked_Free(e, __FILE__, __LINE__);
    e = previous;
  }
  r->first = r->last = nullptr;
  r->owner = nullptr;
}

void services_send_interp(Tcl_Interp* interp) {
  services_broadcast(Service_Registry.first, SERVICE_MSG_INTERP, interp, nullptr);
}

void services_tcl_init(GenericMachine*, Tcl_Interp* interp) { services_send_interp(interp); }
