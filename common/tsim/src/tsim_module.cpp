// Modules: kernel facilities that keep extension data per job and per
// instance. A process-wide table maps each registered module's index to its
// descriptor; jobs and instances keep their data pointers by that index.
#include <cstring>

#include "common/tsim/src/tsim.h"

namespace {

tsim_module** module_table() { return reinterpret_cast<tsim_module**>(tsim_globals.module_table.data); }

// The owner's data slot of the index, its buffer grown to cover it.
void** data_slot(tsim_buffer* buffer, uint32_t* count, int32_t index) {
  auto** slot = static_cast<void**>(buffer_element(buffer, sizeof(void*), static_cast<size_t>(index)));
  if (slot && *count < static_cast<uint32_t>(index) + 1) *count = static_cast<uint32_t>(index) + 1;
  return slot;
}

void* make_data(tsim_module* module, tsim* sim, void* owner, size_t size, tsim_module_init_fn init) {
  void* data = nullptr;
  if (size) {
    data = tsim_alloc(sim, size, __FILE__, __LINE__);
    if (!data) return nullptr;
  }
  if (init) return init(module, owner, data);
  if (data) std::memset(data, 0, size);
  return data;
}

// Finalises and frees every module data of an owner (a job or an instance).
void teardown(tsim_buffer* buffer, uint32_t* count, void* owner, tsim* sim, bool per_job) {
  if (*count == 0) return;
  auto** slots = reinterpret_cast<void**>(buffer->data);
  if (!slots) {
    tsim_error("data missing");
    *count = 0;
    return;
  }
  if (*count > static_cast<uint32_t>(tsim_globals.module_count)) tsim_error("missing module info");
  for (uint32_t i = 0; i < *count; ++i) {
    void* data = slots[i];
    if (!data) continue;
    tsim_module* module = i < static_cast<uint32_t>(tsim_globals.module_count) ? module_table()[i] : nullptr;
    if (!module) {
      tsim_error("mod is NULL at index %d", static_cast<int>(i));
      slots[i] = nullptr;
      continue;
    }
    tsim_module_fini_fn fini = per_job ? module->job_fini : module->tsim_fini;
    if (fini) fini(module, owner, data);
    if (per_job ? module->job_size : module->tsim_size) {
      if (sim) tsim_free(sim, data);
      else tsim_error("no tsim for job");
    }
    slots[i] = nullptr;
  }
}

}  // namespace

int32_t module_index(tsim_module* module) {
  if (module->index >= 0) return module->index;
  tsim_buffer& table = tsim_globals.module_table;
  if (!table.heap) buffer_init(&table, tsim_default_heap(), 0);
  const int32_t index = tsim_globals.module_count;
  auto** slot = static_cast<tsim_module**>(buffer_element(&table, sizeof(tsim_module*), static_cast<size_t>(index)));
  if (!slot) {
    tsim_error("can't allocate module data");
    return -1;
  }
  *slot = module;
  tsim_globals.module_count = index + 1;
  module->index = index;
  return index;
}

void* module_job_data(tsim_module* module, tsim_job* job) {
  const int32_t index = module_index(module);
  if (index < 0) {
    tsim_error("can't get module index");
    return nullptr;
  }
  void** slot = data_slot(&job->modules, &job->module_count, index);
  if (!slot) {
    tsim_error("can't get module info");
    return nullptr;
  }
  if (*slot) return *slot;
  // The initialiser may take data of other modules and move the buffer.
  void* data = make_data(module, job->sim, job, module->job_size, module->job_init);
  if ((slot = data_slot(&job->modules, &job->module_count, index))) *slot = data;
  return data;
}

void* module_tsim_data(tsim_module* module, tsim* sim) {
  const int32_t index = module_index(module);
  if (index < 0) {
    tsim_error("can't allocate module index");
    return nullptr;
  }
  void** slot = data_slot(&sim->modules, &sim->module_count, index);
  if (!slot) {
    tsim_error("can't get module data");
    return nullptr;
  }
  if (*slot) return *slot;
  void* data = make_data(module, sim, sim, module->tsim_size, module->tsim_init);
  if ((slot = data_slot(&sim->modules, &sim->module_count, index))) *slot = data;
  return data;
}

void module_job_teardown(tsim_job* job) { teardown(&job->modules, &job->module_count, job, job->sim, true); }

void module_tsim_teardown(tsim* sim) { teardown(&sim->modules, &sim->module_count, sim, sim, false); }
