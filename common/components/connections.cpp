// The import_export connection type: joins an "import" plug to an "export"
// plug of the same interface by storing the exported interface into the
// importer's slot; breaking it puts the slot's previous content back.
#include <cstring>

#include "common/components/services_internal.h"
#include "common/utils/tracked_alloc.h"

namespace {

void* ImportExport_Create(connection_descriptor* descriptor, plug* import_plug, plug* export_plug) {
  if (!import_plug || !export_plug || !import_plug->interface_name || !export_plug->interface_name ||
      std::strcmp(import_plug->interface_name, export_plug->interface_name) != 0)
    return nullptr;
  auto* c = static_cast<import_export_connection*>(Tracked_Calloc(
      sizeof(import_export_connection), sizeof(import_export_connection), "import_export_connection", __FILE__, __LINE__));
  if (!c) return nullptr;
  c->import_plug = import_plug;
  c->export_plug = export_plug;
  c->ops = descriptor->ops;
  auto** slot = static_cast<void**>(import_plug->pointer);
  c->saved = slot ? *slot : nullptr;
  if (slot) *slot = export_plug->pointer;
  return c;
}

void ImportExport_Destroy(void* connection) {
  auto* c = static_cast<import_export_connection*>(connection);
  if (!c) return;
  if (auto** slot = static_cast<void**>(c->import_plug->pointer)) *slot = c->saved;
  Tracked_Free(c, __FILE__, __LINE__);
}

connection_ops g_import_export_ops = {ImportExport_Destroy};

}  // namespace

connection_descriptor import_export_descriptor = {
    {"import_export", "connection"}, "import", "export", ImportExport_Create, &g_import_export_ops};
