// The plug-in loader, its commands and the plug-in devices.
#include "common/tcl/commands/plugin_cmds.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/common/runtime/callback.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/mmdevice_hooks.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/tcl/commands/cmd_helpers.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t kShown = SIMCMD_REVEALED;

// The longest name plugin_init may return.
constexpr size_t kNameMax = 100;
// A name with "_init" or "_quit" after it.
constexpr size_t kSymbolSize = kNameMax + sizeof("_init");

// The events in the order of the event table.
const char* const kEventNames[] = {
    "Event_Instruction_PreExecution", "Event_Instruction_Commit", "Event_Pipeline_Flush_Begin",
    "Event_Instruction_Flush",        "Event_PTE_Access",         "Event_Attn_Inst",
    "Event_MFSPR",                    "Event_MTSPR",
};
constexpr int kEventCount = static_cast<int>(sizeof kEventNames / sizeof kEventNames[0]);

Plugin_Info* g_plugins = nullptr;
Device_Class_Info* g_classes = nullptr;

typedef char** (*PluginInitFn)(int argc, char** argv, SimCmdSelection* selection);
typedef void (*PluginQuitFn)();
typedef void (*PluginSignalFn)(int argc, char** argv);
typedef void (*SelectionFn)(SimCmdSelection* selection);
typedef MMAPIentry_s* (*ClassInitFn)(SimCmdSelection* selection);

// A function the library exports, or null.
template <typename Fn>
Fn Symbol(void* handle, const char* name) {
  dlerror();
  void* address = dlsym(handle, name);
  return reinterpret_cast<Fn>(address);
}

// NAME followed by the suffix; false when it does not fit (names are
// checked to 100 characters before any is built).
bool SymbolName(char (&out)[kSymbolSize], const char* name, const char* suffix) {
  int n = std::snprintf(out, sizeof out, "%s%s", name, suffix);
  return n >= 0 && static_cast<size_t>(n) < sizeof out;
}

// Calls NAME + suffix with no arguments when the library exports it.
void CallQuit(void* handle, const char* name) {
  char symbol[kSymbolSize];
  if (!SymbolName(symbol, name, "_quit")) return;
  if (auto quit = Symbol<PluginQuitFn>(handle, symbol)) quit();
}

void CallPluginQuit(void* handle) {
  if (auto quit = Symbol<PluginQuitFn>(handle, "plugin_quit")) quit();
}

// The event a listener belongs to: the argument of its list's sentinel.
const char* ListenerEventName(const Listener* listener) {
  const Listener* at = listener;
  while (at && at->function) at = at->next;
  return at ? static_cast<const char*>(at->argument) : "";
}

Listener* ListenerSentinel(Listener* listener) {
  Listener* at = listener;
  while (at && at->function) at = at->next;
  return at;
}

bool IsPlugin(const void* argument) {
  for (Plugin_Info* p = g_plugins; p; p = p->next)
    if (p == argument) return true;
  return false;
}

// ---------------------------------------------------------------------------
// The two sorted lists. A new record goes after every record whose key
// compares equal or lower.

void LinkPlugin(Plugin_Info* info) {
  Plugin_Info* before = nullptr;
  for (Plugin_Info* at = g_plugins; at && std::strcmp(at->file_name, info->file_name) <= 0; at = at->next)
    before = at;
  info->previous = before;
  info->next = before ? before->next : g_plugins;
  if (info->next) info->next->previous = info;
  if (before)
    before->next = info;
  else
    g_plugins = info;
}

void UnlinkPlugin(Plugin_Info* info) {
  if (info->previous)
    info->previous->next = info->next;
  else if (g_plugins == info)
    g_plugins = info->next;
  if (info->next) info->next->previous = info->previous;
  info->next = info->previous = nullptr;
}

void LinkClass(Device_Class_Info* c) {
  Device_Class_Info* before = nullptr;
  for (Device_Class_Info* at = g_classes; at && std::strcmp(at->name, c->name) <= 0; at = at->next) before = at;
  c->previous = before;
  c->next = before ? before->next : g_classes;
  if (c->next) c->next->previous = c;
  if (before)
    before->next = c;
  else
    g_classes = c;

  Plugin_Info* owner = c->owner;
  Device_Class_Info* mine = nullptr;
  for (Device_Class_Info* at = owner->classes; at && std::strcmp(at->name, c->name) <= 0; at = at->next_in_owner)
    mine = at;
  c->previous_in_owner = mine;
  c->next_in_owner = mine ? mine->next_in_owner : owner->classes;
  if (c->next_in_owner) c->next_in_owner->previous_in_owner = c;
  if (mine)
    mine->next_in_owner = c;
  else
    owner->classes = c;
}

void UnlinkClass(Device_Class_Info* c) {
  if (c->previous)
    c->previous->next = c->next;
  else if (g_classes == c)
    g_classes = c->next;
  if (c->next) c->next->previous = c->previous;
  c->next = c->previous = nullptr;
  Plugin_Info* owner = c->owner;
  if (c->previous_in_owner)
    c->previous_in_owner->next_in_owner = c->next_in_owner;
  else if (owner->classes == c)
    owner->classes = c->next_in_owner;
  if (c->next_in_owner) c->next_in_owner->previous_in_owner = c->previous_in_owner;
  c->next_in_owner = c->previous_in_owner = nullptr;
}

Device_Class_Info* FindClass(const char* name) {
  for (Device_Class_Info* c = g_classes; c; c = c->next)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

void FreeClass(Device_Class_Info* c) {
  Tracked_Free(c->name, __FILE__, __LINE__);
  Tracked_Free(c->load_name, __FILE__, __LINE__);
  Tracked_Free(c, __FILE__, __LINE__);
}

// Unlinks and frees every listener and class of the record, then the record.
void DiscardPlugin(Plugin_Info* info) {
  for (int i = 0; i < info->listener_count; ++i) {
    Listener* listener = info->listeners[i];
    Event_Unlink_Listener(ListenerSentinel(listener), listener);
    Tracked_Free(listener, __FILE__, __LINE__);
  }
  if (info->listeners) Tracked_Free(info->listeners, __FILE__, __LINE__);
  while (Device_Class_Info* c = info->classes) {
    UnlinkClass(c);
    FreeClass(c);
  }
  Tracked_Free(info->file_name, __FILE__, __LINE__);
  Tracked_Free(info, __FILE__, __LINE__);
}

// Links a listener of the event and keeps it in the plug-in's array; false
// when memory runs out (nothing is linked then).
bool AddListener(Plugin_Info* info, Listener* sentinel, Listener_AnyFn function) {
  if (info->listener_count == info->listener_capacity) {
    int capacity = info->listener_capacity ? info->listener_capacity * 2 : 16;
    auto* grown = static_cast<Listener**>(Tracked_Realloc(info->listeners, sizeof(Listener*) * capacity,
                                                          sizeof(Listener*), "Listener*", __FILE__, __LINE__));
    if (!grown) return false;
    info->listeners = grown;
    info->listener_capacity = capacity;
  }
  auto* listener =
      static_cast<Listener*>(Tracked_Calloc(sizeof(Listener), sizeof(Listener), "Listener", __FILE__, __LINE__));
  if (!listener) return false;
  listener->function = function;
  listener->argument = info;
  Event_Link_Listener(sentinel, listener);
  info->listeners[info->listener_count++] = listener;
  return true;
}

// Registration of a normal plug-in: one listener per name, then each
// NAME_init the library exports.
bool RegisterNormal(Plugin_Info* info, char** names, SimCmdSelection* sel, Tcl_Interp* interp) {
  for (char** name = names; *name; ++name) {
    auto function = Symbol<Listener_AnyFn>(info->handle, *name);
    if (!function) {
      const char* why = dlerror();
      SimCmd_AppendResult(interp, "Error: %s\n", why ? why : "");
      return false;
    }
    Listener* sentinel = Event_FindListeners(*name);
    if (!sentinel) {
      SimCmd_AppendResult(interp, "Error: event %s in plugin %s is not provided by zorva\n", *name,
                          info->file_name);
      return false;
    }
    if (!AddListener(info, sentinel, function)) {
      SimCmd_AppendResult(interp, "Error: cannot alloc memory for plugin %s\n", info->file_name);
      return false;
    }
    SimCmd_AppendResult(interp, "\tFind event: %s\n", *name);
  }
  for (char** name = names; *name; ++name) {
    char symbol[kSymbolSize];
    if (!SymbolName(symbol, *name, "_init")) continue;
    if (auto init = Symbol<SelectionFn>(info->handle, symbol)) init(sel);
  }
  return true;
}

// Registration of a device plug-in: its event listeners, then its classes.
// Only running out of memory fails it.
bool RegisterDevice(Plugin_Info* info, char** names, SimCmdSelection* sel, Tcl_Interp* interp) {
  for (const char* event : kEventNames) {
    auto function = Symbol<Listener_AnyFn>(info->handle, event);
    if (!function) continue;
    if (!AddListener(info, Event_FindListeners(event), function)) {
      SimCmd_AppendResult(interp, "Error: cannot alloc memory for plugin %s\n", info->file_name);
      return false;
    }
    SimCmd_AppendResult(interp, "\tFind event: %s\n", event);
  }
  int registered = 0;
  for (char** name = names; *name; ++name) {
    if (Device_Class_Info* other = FindClass(*name)) {
      SimCmd_AppendResult(interp, "Warning: another plugin %s has the same device class name %s\n",
                          other->owner->file_name, *name);
      continue;
    }
    char symbol[kSymbolSize];
    SymbolName(symbol, *name, "_init");
    auto init = Symbol<ClassInitFn>(info->handle, symbol);
    if (!init) {
      SimCmd_AppendResult(interp, "Warning: cannot find function %s in plugin %s\n", symbol, info->file_name);
      continue;
    }
    MMAPIentry_s* mmapi = init(sel);
    if (!mmapi) {
      SimCmd_AppendResult(interp, "Warning: cannot get MMAPI for device class %s in plugin %s\n", *name,
                          info->file_name);
      CallQuit(info->handle, *name);
      continue;
    }
    auto* c = static_cast<Device_Class_Info*>(Tracked_Calloc(sizeof(Device_Class_Info), sizeof(Device_Class_Info),
                                                             "Device_Class_Info", __FILE__, __LINE__));
    char* copy = c ? Tracked_Strdup(*name, __FILE__, __LINE__) : nullptr;
    char* load_copy = copy ? Tracked_Strdup(*name, __FILE__, __LINE__) : nullptr;
    if (!load_copy) {
      if (copy) Tracked_Free(copy, __FILE__, __LINE__);
      if (c) Tracked_Free(c, __FILE__, __LINE__);
      SimCmd_AppendResult(interp, "Error: cannot alloc memory for plugin %s\n", info->file_name);
      CallQuit(info->handle, *name);
      break;
    }
    c->owner = info;
    c->name = copy;
    c->load_name = load_copy;
    c->mmapi = mmapi;
    LinkClass(c);
    ++registered;
    SimCmd_AppendResult(interp, "\tFind device class: %s\n", *name);
  }
  info->class_count = registered;
  if (registered == 0) SimCmd_AppendResult(interp, "Warning: no device class found in plugin %s\n", info->file_name);
  return true;
}

// The check of the names plugin_init returned: printable, at most 100
// characters each, no name twice.
bool NamesAcceptable(char** names, const char* path, Tcl_Interp* interp) {
  int number = 1;
  for (char** name = names; *name; ++name, ++number) {
    size_t length = 0;
    for (const char* c = *name; *c; ++c) {
      if (!std::isprint(static_cast<unsigned char>(*c)) || ++length > kNameMax) {
        SimCmd_AppendResult(interp, "Error: the %dth name string is too long or non-printable in plugin %s\n",
                            number, path);
        return false;
      }
    }
  }
  for (char** name = names; *name; ++name) {
    for (char** earlier = names; earlier != name; ++earlier) {
      if (std::strcmp(*earlier, *name) == 0) {
        SimCmd_AppendResult(interp, "Error: plugin %s has duplicate name string %s\n", path, *name);
        return false;
      }
    }
  }
  return true;
}

// The host's own kind of ELF file, which the dynamic loader maps.
#if __SIZEOF_POINTER__ == 8
using HostEhdr = Elf64_Ehdr;
using HostPhdr = Elf64_Phdr;
using HostShdr = Elf64_Shdr;
constexpr unsigned char kHostClass = ELFCLASS64;
#else
using HostEhdr = Elf32_Ehdr;
using HostPhdr = Elf32_Phdr;
using HostShdr = Elf32_Shdr;
constexpr unsigned char kHostClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kHostData = ELFDATA2LSB;
#else
constexpr unsigned char kHostData = ELFDATA2MSB;
#endif

// `count` entries of `entry` bytes from `offset` lie inside a file of
// `size` bytes.
bool TableInFile(uint64_t offset, uint64_t count, uint64_t entry, uint64_t size) {
  if (count == 0) return true;
  if (offset > size || entry == 0) return false;
  return count <= (size - offset) / entry;
}

bool ReadAt(int fd, void* out, size_t length, uint64_t offset) {
  return pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// The dynamic loader maps a library's segments as its headers give them
// and touches them: a file cut short ends the process with a bus error
// inside the loader. So a file named by a path is first checked to hold
// its header, both header tables and every loaded segment. Empty when it
// does, else what is missing. Files that are no ELF file of this host's
// kind are left to the loader, which refuses them with its own text.
std::string MissingPart(const char* path) {
  if (!std::strchr(path, '/')) return {};  // searched for by the loader
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string why;
  struct stat st;
  unsigned char ident[EI_NIDENT] = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadAt(fd, ident, sizeof ident, 0) ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != kHostClass || ident[EI_DATA] != kHostData) {
    close(fd);
    return {};
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  HostEhdr h;
  char text[160];
  if (!ReadAt(fd, &h, sizeof h, 0)) {
    why = "it ends inside its ELF header";
  } else if (h.e_phnum && h.e_phentsize < sizeof(HostPhdr)) {
    std::snprintf(text, sizeof text, "its program headers of %u bytes are too short", unsigned{h.e_phentsize});
    why = text;
  } else if (!TableInFile(h.e_phoff, h.e_phnum, h.e_phentsize, size)) {
    why = "its program header table lies beyond the end of the file";
  } else if ((h.e_shnum || h.e_shoff) && (h.e_shentsize < sizeof(HostShdr) ||
                                          !TableInFile(h.e_shoff, h.e_shnum ? h.e_shnum : 1, h.e_shentsize, size))) {
    why = "its section header table lies beyond the end of the file";
  } else {
    for (unsigned i = 0; why.empty() && i < h.e_phnum; ++i) {
      HostPhdr ph;
      if (!ReadAt(fd, &ph, sizeof ph, h.e_phoff + uint64_t{i} * h.e_phentsize)) {
        why = "its program header table cannot be read";
      } else if (ph.p_type == PT_LOAD && !TableInFile(ph.p_offset, ph.p_filesz, 1, size)) {
        std::snprintf(text, sizeof text, "its segment %u (offset %llu, %llu bytes) lies beyond the end of the file", i,
                      static_cast<ull>(ph.p_offset), static_cast<ull>(ph.p_filesz));
        why = text;
      }
    }
  }
  close(fd);
  if (!why.empty()) why += " (" + std::to_string(size) + " bytes)";
  return why;
}

int Fail(Tcl_Interp* interp, const char* path) {
  SimCmd_AppendResult(interp, "Load plugin %s fail", path);
  return 1;
}

void AppendEvents(Tcl_Interp* interp, const Plugin_Info* info) {
  for (int i = 0; i < info->listener_count; ++i) SimCmd_AppendResult(interp, "\t%s\n", ListenerEventName(info->listeners[i]));
}

int AppendClasses(Tcl_Interp* interp, const Plugin_Info* info) {
  int n = 0;
  for (const Device_Class_Info* c = info->classes; c; c = c->next_in_owner, ++n) SimCmd_AppendResult(interp, "\t%s\n", c->name);
  return n;
}

int CountPlugins() {
  int n = 0;
  for (Plugin_Info* p = g_plugins; p; p = p->next) ++n;
  return n;
}

// Puts a command's usage in the result; returns the failure code.
int Usage(Tcl_Interp* interp, const char* form) {
  SimCmd_AppendResult(interp, "Usage:\n");
  SimCmd_AppendResult(interp, "%s", form);
  return 1;
}

// How a command names a file no plug-in was loaded from.
enum class Missing { kNotFound, kNotLoaded };

// The plug-in loaded from `file_name`; null, with the error in the result,
// when there is none.
Plugin_Info* NamedPlugin(Tcl_Interp* interp, const char* file_name, Missing missing) {
  Plugin_Info* info = Plugin_FindByFileName(file_name);
  if (info) return info;
  if (missing == Missing::kNotFound)
    SimCmd_AppendResult(interp, "Error: cannot find plugin %s", file_name);
  else
    SimCmd_AppendResult(interp, "Error: plugin %s is not loaded", file_name);
  return nullptr;
}

// A plug-in's events and their count, each line ending in `end`; a plug-in
// without events says so only when `say_none`.
void ListEvents(Tcl_Interp* interp, const Plugin_Info* info, const char* end, bool say_none) {
  AppendEvents(interp, info);
  if (info->listener_count)
    SimCmd_AppendResult(interp, "Totally %d events%s", info->listener_count, end);
  else if (say_none)
    SimCmd_AppendResult(interp, "No event%s", end);
}

// A device plug-in's classes and their count, spoken of as `noun`.
void ListClasses(Tcl_Interp* interp, const Plugin_Info* info, const char* noun, const char* end) {
  int n = AppendClasses(interp, info);
  if (n)
    SimCmd_AppendResult(interp, "Totally %d %s%s", n, noun, end);
  else
    SimCmd_AppendResult(interp, "No device class%s", end);
}

void Plugin_ElementQuit(MMAPIentry_s* mmapi) {
  Device_Class_Info* c = PluginDeviceClass_FindByInterface(mmapi);
  if (c && c->device_count > 0) --c->device_count;
}

}  // namespace

Device_Class_Info* PluginDeviceClass_FindByInterface(const MMAPIentry_s* mmapi) {
  if (!mmapi) return nullptr;
  for (Device_Class_Info* c = g_classes; c; c = c->next)
    if (c->mmapi == mmapi) return c;
  return nullptr;
}

Plugin_Info* Plugin_FindByFileName(const char* file_name) {
  if (!file_name) return nullptr;
  for (Plugin_Info* p = g_plugins; p; p = p->next)
    if (std::strcmp(p->file_name, file_name) == 0) return p;
  return nullptr;
}

Plugin_Info* Plugin_List() { return g_plugins; }
Device_Class_Info* PluginDeviceClass_List() { return g_classes; }

void Plugin_FillHooks() { MemMap_Hooks.plugin.element_quit = Plugin_ElementQuit; }

// ---------------------------------------------------------------------------
// load, unload, rename, signal.

int PluginLoad_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 3) return Usage(interp, "plugin load {plugin-type} {plugin-fullpath-name} {optional-args}");
  const char* type_word = argv[1];
  const char* path = argv[2];
  int32_t type;
  if (std::strcmp(type_word, "normal") == 0) {
    type = PLUGIN_TYPE_NORMAL;
  } else if (std::strcmp(type_word, "device") == 0) {
    type = PLUGIN_TYPE_DEVICE;
  } else {
    SimCmd_AppendResult(interp, "Error: unknown plugin type %s for plugin %s\n", type_word, path);
    return Fail(interp, path);
  }
  if (Plugin_FindByFileName(path)) {
    SimCmd_AppendResult(interp, "Error: plugin %s is already loaded\n", path);
    return Fail(interp, path);
  }
  const std::string missing = MissingPart(path);
  if (!missing.empty()) {
    SimCmd_AppendResult(interp, "Error: %s is not a complete shared object: %s\n", path, missing.c_str());
    return Fail(interp, path);
  }
  // The path exactly as typed: the dynamic loader, no shell.
  dlerror();
  void* handle = dlopen(path, RTLD_LAZY);
  if (!handle) {
    const char* why = dlerror();
    SimCmd_AppendResult(interp, "Error: %s\n", why ? why : "");
    return Fail(interp, path);
  }
  char** block = ArgVector_Copy(argc - 3, argv + 3, path);
  if (!block) {
    SimCmd_AppendResult(interp, "Error: cannot alloc memory for plugin %s\n", path);
    dlclose(handle);
    return Fail(interp, path);
  }
  auto init = Symbol<PluginInitFn>(handle, "plugin_init");
  if (!init) {
    SimCmd_AppendResult(interp, "Error: cannot find function plugin_init in plugin %s\n", path);
    Tracked_Free(block, __FILE__, __LINE__);
    dlclose(handle);
    return Fail(interp, path);
  }
  char** names = init(argc - 2, block, sel);
  Tracked_Free(block, __FILE__, __LINE__);

  Plugin_Info* info = nullptr;
  bool ok = false;
  if (!names || !names[0]) {
    SimCmd_AppendResult(interp, "Error: function plugin_init in plugin %s returns empty strings\n", path);
  } else if (NamesAcceptable(names, path, interp)) {
    info = static_cast<Plugin_Info*>(
        Tracked_Calloc(sizeof(Plugin_Info), sizeof(Plugin_Info), "Plugin_Info", __FILE__, __LINE__));
    if (info) info->file_name = Tracked_Strdup(path, __FILE__, __LINE__);
    if (!info || !info->file_name) {
      if (info) Tracked_Free(info, __FILE__, __LINE__);
      info = nullptr;
      SimCmd_AppendResult(interp, "Error: cannot alloc memory for plugin %s\n", path);
    } else {
      info->handle = handle;
      info->type = type;
      ok = type == PLUGIN_TYPE_NORMAL ? RegisterNormal(info, names, sel, interp)
                                      : RegisterDevice(info, names, sel, interp);
    }
  }
  if (!ok) {
    CallPluginQuit(handle);
    if (info) DiscardPlugin(info);
    dlclose(handle);
    return Fail(interp, path);
  }
  LinkPlugin(info);
  SimCmd_AppendResult(interp, "Plugin %s loaded", path);
  return 0;
}

int PluginUnload_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  Plugin_Info* info = NamedPlugin(interp, argv[1], Missing::kNotLoaded);
  if (!info) return 1;
  if (info->type == PLUGIN_TYPE_DEVICE) {
    for (Device_Class_Info* c = info->classes; c; c = c->next_in_owner) {
      if (c->device_count > 0) {
        SimCmd_AppendResult(interp, "Error: plugin %s has devices\n", info->file_name);
        SimCmd_AppendResult(interp, "Delete these devices first");
        return 1;
      }
    }
    for (Device_Class_Info* c = info->classes; c; c = c->next_in_owner) CallQuit(info->handle, c->load_name);
  } else {
    for (int i = 0; i < info->listener_count; ++i) CallQuit(info->handle, ListenerEventName(info->listeners[i]));
  }
  CallPluginQuit(info->handle);
  void* handle = info->handle;
  UnlinkPlugin(info);
  SimCmd_AppendResult(interp, "plugin %s unloaded", info->file_name);
  DiscardPlugin(info);
  dlclose(handle);
  return 0;
}

int PluginRename_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  const char* old_name = argv[1];
  const char* new_name = argv[2];
  if (Device_Class_Info* taken = FindClass(new_name)) {
    SimCmd_AppendResult(interp, "Error: new device class name %s already exists in plugin %s\n", new_name,
                        taken->owner->file_name);
    return 1;
  }
  Device_Class_Info* c = FindClass(old_name);
  if (!c) {
    SimCmd_AppendResult(interp, "Error: device class name %s is not found", old_name);
    return 1;
  }
  char* copy = Tracked_Strdup(new_name, __FILE__, __LINE__);
  if (!copy) return 1;
  UnlinkClass(c);
  char* old_copy = c->name;
  c->name = copy;
  LinkClass(c);
  SimCmd_AppendResult(interp, "Device class name %s is changed to %s", old_copy, new_name);
  Tracked_Free(old_copy, __FILE__, __LINE__);
  return 0;
}

int PluginSignal_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) return Usage(interp, "signal {plugin-fullpath-name} {arguments(optional)}");
  Plugin_Info* info = NamedPlugin(interp, argv[1], Missing::kNotLoaded);
  if (!info) return 1;
  char** block = ArgVector_Copy(argc - 2, argv + 2, info->file_name);
  if (!block) {
    SimCmd_AppendResult(interp, "Error: cannot alloc memory for plugin %s", info->file_name);
    return 1;
  }
  auto signal = Symbol<PluginSignalFn>(info->handle, "plugin_signal");
  if (!signal) {
    Tracked_Free(block, __FILE__, __LINE__);
    SimCmd_AppendResult(interp, "Error: cannot find function plugin_signal in plugin %s", info->file_name);
    return 1;
  }
  signal(argc - 1, block);
  Tracked_Free(block, __FILE__, __LINE__);
  return 0;
}

// ---------------------------------------------------------------------------
// Listings.

int PluginListPluginType_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "\tnormal\n");
  SimCmd_AppendResult(interp, "\tdevice\n");
  SimCmd_AppendResult(interp, "Totally 2 types");
  return 0;
}

int PluginListFilename_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  if (!g_plugins) {
    SimCmd_AppendResult(interp, "No plugin loaded");
    return 0;
  }
  for (Plugin_Info* p = g_plugins; p; p = p->next) SimCmd_AppendResult(interp, "\t%s\n", p->file_name);
  SimCmd_AppendResult(interp, "Totally %d files", CountPlugins());
  return 0;
}

int PluginListEvent_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc > 2) return Usage(interp, "event {filename(optional)}");
  if (argc == 2) {
    Plugin_Info* info = NamedPlugin(interp, argv[1], Missing::kNotFound);
    if (!info) return 1;
    SimCmd_AppendResult(interp, "%s\n", info->file_name);
    ListEvents(interp, info, "", true);
    return 0;
  }
  for (const char* event : kEventNames) {
    SimCmd_AppendResult(interp, "%s\n", event);
    Listener* sentinel = Event_FindListeners(event);
    // In calling order; listeners of no plug-in carry no file name.
    for (Listener* at = sentinel->previous; at != sentinel; at = at->previous)
      if (IsPlugin(at->argument))
        SimCmd_AppendResult(interp, "\t%s\n", static_cast<Plugin_Info*>(at->argument)->file_name);
  }
  SimCmd_AppendResult(interp, "Totally %d events", kEventCount);
  return 0;
}

int PluginListDeviceClass_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc > 2) return Usage(interp, "device-class {filename(optional)}");
  if (argc == 2) {
    // A failure, as for the other listings of one file.
    Plugin_Info* info = NamedPlugin(interp, argv[1], Missing::kNotFound);
    if (!info) return 1;
    SimCmd_AppendResult(interp, "%s\n", info->file_name);
    ListClasses(interp, info, "device classes", "");
    return 0;
  }
  if (!g_classes) {
    SimCmd_AppendResult(interp, "No device class");
    return 0;
  }
  int n = 0;
  for (Device_Class_Info* c = g_classes; c; c = c->next, ++n)
    SimCmd_AppendResult(interp, "\t%s(%s)\n", c->name, c->owner->file_name);
  SimCmd_AppendResult(interp, "Totally %d device classes", n);
  return 0;
}

int PluginListAll_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc > 2) return Usage(interp, "all {filename(optional)}");
  if (argc == 2) {
    Plugin_Info* info = NamedPlugin(interp, argv[1], Missing::kNotFound);
    if (!info) return 1;
    SimCmd_AppendResult(interp, "%s\n", info->file_name);
    if (info->type == PLUGIN_TYPE_DEVICE) ListClasses(interp, info, "device classes", "\n");
    ListEvents(interp, info, "\n", false);
    return 0;
  }
  if (!g_plugins) {
    SimCmd_AppendResult(interp, "No plugin loaded");
    return 1;
  }
  for (Plugin_Info* p = g_plugins; p; p = p->next) {
    if (p->type != PLUGIN_TYPE_NORMAL) continue;
    SimCmd_AppendResult(interp, "%s\n", p->file_name);
    ListEvents(interp, p, "\n", true);
    SimCmd_AppendResult(interp, "\n");
  }
  for (Plugin_Info* p = g_plugins; p; p = p->next) {
    if (p->type != PLUGIN_TYPE_DEVICE) continue;
    SimCmd_AppendResult(interp, "%s\n", p->file_name);
    ListClasses(interp, p, "device class", "\n");
    ListEvents(interp, p, "\n", false);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Devices.

int PluginNewDevice_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const char* class_name = argv[1];
  const char* device = argv[2];
  Device_Class_Info* c = FindClass(class_name);
  if (!c) {
    SimCmd_AppendResult(interp, "Error: unknown device classes %s", class_name);
    return 1;
  }
  int ok = 0;
  uint64_t start = Parse_Int(argv[3], &ok);
  if (!ok) {
    SimCmd_AppendResult(interp, "Error: device %s has invalid start-addr(hex) %s", device, argv[3]);
    return 1;
  }
  uint64_t end = Parse_Int(argv[4], &ok);
  if (!ok) {
    SimCmd_AppendResult(interp, "Error: device %s has invalid end-addr(hex) %s", device, argv[4]);
    return 1;
  }
  if (start > end) {
    SimCmd_AppendResult(interp, "Error: device %s has start address 0x%016llX > end address 0x%016llX", device,
                        static_cast<ull>(start), static_cast<ull>(end));
    return 1;
  }
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  MemoryMap* map = mcm ? mcm->memory_map : nullptr;
  if (!map) {
    SimCmd_AppendResult(interp, "Error: cannot find device %s", device);
    return 1;
  }
  if (MemMap_SearchByName(map, device)) {
    SimCmd_AppendResult(interp, "Error: device %s exists", device);
    return 1;
  }
  MemMap_Define(mcm, device, c->mmapi, start, end, nullptr);
  if (MemMap_SearchByName(map, device)) ++c->device_count;
  return 0;
}

int PluginDeleteDevice_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  const char* device = argv[1];
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  MemoryMap* map = mcm ? mcm->memory_map : nullptr;
  MapListElement* element = map ? MemMap_SearchByName(map, device) : nullptr;
  if (!element) {
    SimCmd_AppendResult(interp, "Error: cannot find device %s", device);
    return 1;
  }
  if (!PluginDeviceClass_FindByInterface(element->mmapi)) {
    SimCmd_AppendResult(interp, "Error: cannot find device class for device %s", device);
    return 1;
  }
  // The memory map runs the device's quit; the class's count follows it
  // through the plug-in hook.
  MemMap_Delete(map, device);
  return 0;
}

// ---------------------------------------------------------------------------
// Tables.

SimCmdTable* Plugin_CmdTable(const char*) {
  static const SimCmdRow new_rows[] = {
      SIMCMD_CMD("device", PluginNewDevice_Cmd, 4, kShown,
                 "{deice-class} {device-name} {start-addr(hex)} {end-addr(hex)}"),
  };
  static const SimCmdRow delete_rows[] = {
      SIMCMD_CMD("device", PluginDeleteDevice_Cmd, 1, kShown, "{device-name}"),
  };
  static const SimCmdRow list_rows[] = {
      SIMCMD_CMD("all", PluginListAll_Cmd, -1, kShown, nullptr),
      SIMCMD_CMD("device-class", PluginListDeviceClass_Cmd, -1, kShown, nullptr),
      SIMCMD_CMD("event", PluginListEvent_Cmd, -1, kShown, nullptr),
      SIMCMD_CMD("filename", PluginListFilename_Cmd, 0, kShown, nullptr),
      SIMCMD_CMD("plugin-type", PluginListPluginType_Cmd, 0, kShown, nullptr),
  };
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("load", PluginLoad_Cmd, -1, kShown, nullptr),
      SIMCMD_CMD("rename", PluginRename_Cmd, 2, kShown, "{old-device-class-name} {new-device-class-name}"),
      SIMCMD_CMD("signal", PluginSignal_Cmd, -1, kShown, nullptr),
      SIMCMD_CMD("unload", PluginUnload_Cmd, 1, kShown, "{plugin-fullpath-filename}"),
      SIMCMD_SUB("delete", [](const char*) { return SimCmd_BuildTable("delete", delete_rows); }, kShown),
      SIMCMD_SUB("list", [](const char*) { return SimCmd_BuildTable("list", list_rows); }, kShown),
      SIMCMD_SUB("new", [](const char*) { return SimCmd_BuildTable("new", new_rows); }, kShown),
  };
  return SimCmd_BuildTable("plugin", rows);
}
