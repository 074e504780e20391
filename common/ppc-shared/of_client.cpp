// The Open Firmware client interface (call-through code 99): the argument
// array, the service table and its handlers, claim and release over the
// machine's unclaimed memory, console write, RTAS instantiation and
// start-cpu. Guest texts (service, device, property and method names) are
// read with fixed limits, always terminated, and printed only as "%s"
// arguments.
#include "common/ppc-shared/of_client.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/of_tree.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/run/syscalls.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

bool Traced() { return DebugFlag_IsOn(DEBUG_OPEN_FIRMWARE) != 0; }
// The macro uses a variable named call from the place where it stands, so it works only in
// functions that have one. Its arguments are evaluated only while the debug flag is on, so they
// must not carry side effects the code relies on.
#define OF_TRACE(...) \
  do { \
    if (Traced()) DEBUG_MESSAGE("OPEN_FIRMWARE", nullptr, call->thread, __VA_ARGS__); \
  } while (0)

// The limit counts the terminating NUL, so 99 characters of a name survive. A longer name is cut,
// not refused, and the cut text is what gets compared.
constexpr int kNameLimit = 100;      // service, device and property names
constexpr int kWriteLimit = 256;     // texts written back to the guest
constexpr int kMethodLimit = 256;    // call-method names
// Sizes the stack buffer in SetProp and is also the bound its length cell is checked against; the
// two must stay the same constant.
constexpr uint32_t kSetpropMax = 4096;
constexpr uint32_t kReadMax = 512;
// The write service's transfer buffer never grows beyond this; a longer
// write is refused as an allocation that cannot be had.
constexpr uint32_t kWriteMax = 1u << 20;

// One call (on the caller's stack).
struct OF_ClientCall {
  // Real address of the argument array, made of 4-byte cells: service name pointer at 0, the two
  // counts at 4 and 8, arguments from 12, results after the last argument. With one argument the
  // result is at 16; getprop has four (12 to 24), so its result is at 28.
  uint64_t array;
  char service[kNameLimit];
  int32_t nargs;
  int32_t nret;
  // One buffer shared by the handlers; a second OF_ReadString into it replaces the first name.
  char name[kNameLimit];  // a property, method or device name
  IOPDesc* record;
  ThreadState* thread;
  GenericMachine* machine;
  OF_DeviceTree* tree;
};

// ---------------------------------------------------------------------------
// Guest memory at real addresses.

bool Held(const OF_ClientCall* call, uint64_t address, int length) {
  // Tests the first and last byte of the access against the memory map, so that an access outside
  // it is refused before the storage functions are called. The map entry's end is inclusive: 4
  // bytes at 0x1000 need an end of at least 0x1003. If the first entry ends sooner, the last byte
  // may lie in another entry.
  MemoryMap* map = call->thread && call->thread->mcm ? call->thread->mcm->memory_map : nullptr;
  if (!map) return false;
  const uint64_t last = address + static_cast<uint64_t>(length) - 1;
  // An access that runs past the top of the 64-bit address space wraps to a small last address and
  // is refused here.
  if (last < address) return false;
  const MapListElement* first = MemMap_SearchByAddr(map, address);
  if (!first) return false;
  return first->end >= last || MemMap_SearchByAddr(map, last) != nullptr;
}

// Does one load as the calling thread. The address is already real, so the same number goes into
// the effective and real address fields. False covers both an address outside the map and a load
// that did not end with PA_STATUS_OK.
bool RealRead(OF_ClientCall* call, uint64_t address, int length, uint64_t* value) {
  if (!Held(call, address, length)) return false;
  MemAccess access{};
  access.ea = access.origin_ea = access.ra = address;
  access.length = static_cast<int16_t>(length);
  access.kind = MEM_ACCESS_LOAD;
  access.wimg = MEM_WIMG_M;
  return PA_Read_Memory_Cached_Data(call->thread, call->record, value, &access, 0) == PA_STATUS_OK;
}

// The store counterpart of RealRead, with the same map check in front. Multi-byte values go
// through the processor's store path as a number, so callers pass host integers and do no byte
// swapping.
bool RealWrite(OF_ClientCall* call, uint64_t address, int length, uint64_t value) {
  if (!Held(call, address, length)) return false;
  MemAccess access{};
  access.ea = access.origin_ea = access.ra = address;
  access.length = static_cast<int16_t>(length);
  access.kind = MEM_ACCESS_STORE;
  access.wimg = MEM_WIMG_M;
  return PA_Write_Memory_Reg(call->thread, call->record, value, &access, 0) == PA_STATUS_OK;
}

// The offset is in bytes from the start of the argument array, not a cell index. On failure the
// word is set to 0 and a warning printed, and callers must still test the result because 0 is also
// a valid cell.
bool OF_ReadWord(OF_ClientCall* call, int offset, uint32_t* word) {
  uint64_t value = 0;
  if (!RealRead(call, call->array + static_cast<uint64_t>(offset), 4, &value)) {
    WARNING(2, "OpenFirmware: cannot read offset %d", offset);
    *word = 0;
    return false;
  }
  *word = static_cast<uint32_t>(value);
  return true;
}

bool OF_WriteWord(OF_ClientCall* call, int offset, uint32_t word) {
  if (!RealWrite(call, call->array + static_cast<uint64_t>(offset), 4, word)) {
    WARNING(2, "OpenFirmware: cannot write offset %d", offset);
    return false;
  }
  return true;
}

// Until a NUL has been copied or `limit` bytes were read; always terminated
// within limit bytes.
bool OF_ReadString(OF_ClientCall* call, uint64_t address, char* buffer, int limit) {
  // Terminating before the first read keeps the buffer a valid empty text even if nothing can be
  // read.
  buffer[0] = '\0';
  for (int i = 0; i < limit; ++i) {
    uint64_t byte = 0;
    if (!RealRead(call, address + static_cast<uint64_t>(i), 1, &byte)) {
      WARNING(2, "OpenFirmware: Failure to read string from address 0x%016llX", static_cast<ull>(address));
      // Drops the characters already copied, so a failed read never leaves half a name behind.
      buffer[0] = '\0';
      return false;
    }
    buffer[i] = static_cast<char>(byte);
    if (byte == 0) return true;
  }
  // No NUL came within the limit: the last byte read is overwritten and the shortened text still
  // counts as success. With a limit of 100 the first 99 characters remain.
  buffer[limit - 1] = '\0';
  return true;
}

// Reads byte by byte, so the guest address needs no alignment. A count of 0 succeeds without
// touching memory; on failure the bytes already read stay in the buffer, so callers must discard
// it.
bool OF_ReadBytes(OF_ClientCall* call, uint64_t address, uint8_t* buffer, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t byte = 0;
    if (!RealRead(call, address + i, 1, &byte)) {
      WARNING(2, "1: read error at address 0x%016llX", static_cast<ull>(address));
      return false;
    }
    buffer[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

// The text and its NUL, at most `limit` bytes: the bytes written (1 for a
// limit of 0 or less, nothing written), or -1 when a byte could not be
// written.
int OF_WriteString(OF_ClientCall* call, uint64_t address, const char* text, int limit) {
  if (limit <= 0) return 1;
  // The NUL is written only if it fits. "memory" needs 7 bytes: with a limit of 256 all 7 are
  // written, with a limit of 4 the guest gets "memo" and no NUL, and the result is 4.
  const int n = std::min(static_cast<int>(strlen(text)) + 1, limit);
  for (int i = 0; i < n; ++i)
    if (!RealWrite(call, address + static_cast<uint64_t>(i), 1, static_cast<uint8_t>(text[i]))) {
      WARNING(2, "OpenFirmware: Failure to write string to address 0x%016llX", static_cast<ull>(address));
      return -1;
    }
  return n;
}

// Bytes at a guest buffer; false (with the site's warning) when one fails.
bool WriteBytes(OF_ClientCall* call, uint64_t address, const uint8_t* bytes, size_t n, int site) {
  // Stops at the first byte that fails; those before it are already in guest memory. The site
  // number only tells the warnings of different callers apart, and n of 0 succeeds without using
  // the address.
  for (size_t i = 0; i < n; ++i)
    if (!RealWrite(call, address + i, 1, bytes[i])) {
      WARNING(2, "%d: OpenFirmware: Failure to write to address 0x%016llX", site, static_cast<ull>(address + i));
      return false;
    }
  return true;
}

int32_t Signed(uint32_t word) { return static_cast<int32_t>(word); }

OF_DeviceTreeNode* ByHandle(OF_ClientCall* call, uint32_t handle) { return OF_FindNodeByPhandle(call->tree, handle); }

// ---------------------------------------------------------------------------
// Services.

using Handler = void (*)(int id, OF_ClientCall* call);

// Accepts a service without acting on it: the dispatcher has already put 0 in r3, and no result
// cell is written.
void LogOnly(int, OF_ClientCall* call) { OF_TRACE("Service '%s'", call->service); }

void Exit(int, OF_ClientCall*) {
  WARNING(2, "Stopping Simulation based on Open Firmware Exit Call");
  Sim_Stop(SIM_STOP_OPEN_FIRMWARE_EXIT);
}

void Read(int, OF_ClientCall* call) {
  uint32_t ihandle = 0, address = 0, length = 0;
  if (!OF_ReadWord(call, 12, &ihandle) || !OF_ReadWord(call, 16, &address) || !OF_ReadWord(call, 20, &length))
    return;
  if (length > kReadMax) {
    WARNING(2, "Assert : %s at line %d, file %s", "args->len <= 512", __LINE__, __FILE__);
    return;
  }
  WARNING(2, "OF_Read called with ihandle=%lx virt=%lx len=%d (not really supported but seems to be OK)",
          static_cast<unsigned long>(ihandle), static_cast<unsigned long>(address), static_cast<int>(length));
}

// finddevice (id 4) and open (24).
void FindDevice(int id, OF_ClientCall* call) {
  // The two services report failure differently: open gives 0, finddevice gives -1. On success
  // both return the node's own handle, so in this code an instance handle and a package handle are
  // the same number.
  const int32_t missing = id == 24 ? 0 : -1;
  uint32_t address = 0;
  if (!OF_ReadWord(call, 12, &address)) return;
  int32_t result = missing;
  if (OF_ReadString(call, address, call->name, kNameLimit)) {
    OF_TRACE("%s: DevSpec:%s", call->service, call->name);
    // The match is on the exact full path and the first entry in the list wins. Aliases,
    // abbreviated paths and device arguments are not resolved.
    for (OF_DeviceTreeNode* e = call->tree->head; e; e = e->next_in_list)
      if (strcmp(e->path, call->name) == 0) {
        result = static_cast<int32_t>(e->handle);
        OF_TRACE("%s: Found '%s' PHandle=%d", call->service, call->name, result);
        break;
      }
  }
  // Also reached when the name could not be read, so the guest then sees the failure value rather
  // than an old cell.
  OF_WriteWord(call, 16, static_cast<uint32_t>(result));
}

// Because open hands out node handles, the conversion is a check: a known handle comes back
// unchanged, an unknown one as 0xFFFFFFFF.
void InstanceToPackage(int, OF_ClientCall* call) {
  uint32_t handle = 0;
  if (!OF_ReadWord(call, 12, &handle)) return;
  OF_DeviceTreeNode* e = ByHandle(call, handle);
  if (e)
    OF_TRACE("%s: found %s with handle %d", call->service, e->path, static_cast<int>(handle));
  else
    OF_TRACE("%s: did't find path for handle handle %d", call->service, static_cast<int>(handle));
  OF_WriteWord(call, 16, e ? handle : 0xFFFFFFFFu);
}

// instance-to-path (13) and package-to-path (20).
void ToPath(int, OF_ClientCall* call) {
  uint32_t handle = 0;
  if (!OF_ReadWord(call, 12, &handle)) return;
  OF_DeviceTreeNode* e = ByHandle(call, handle);
  if (!e) {
    OF_TRACE("%s: did't find path for handle handle %d", call->service, static_cast<int>(handle));
    return;
  }
  uint32_t buffer = 0, length = 0;
  if (!OF_ReadWord(call, 16, &buffer) || !OF_ReadWord(call, 20, &length)) return;
  // The comparison is done unsigned, before narrowing to int. A length of 0x80000000 becomes 256
  // here; cast first, it would be negative and OF_WriteString would write nothing.
  const int limit = length > static_cast<uint32_t>(kWriteLimit) ? kWriteLimit : static_cast<int>(length);
  const int written = OF_WriteString(call, buffer, e->path, limit);
  if (written < 0) return;
  OF_TRACE("%s: found %s len_written %d with handle %d", call->service, e->path, written, static_cast<int>(handle));
  // The count includes the NUL when it fitted: "/cpus" in a large enough buffer gives 6. It is
  // stored last, so a failed text write leaves no count behind.
  OF_WriteWord(call, 24, static_cast<uint32_t>(written));
}

// parent (15), peer (16), child (17).
void Relation(int id, OF_ClientCall* call) {
  static const char* const kNames[] = {"parent", "peer", "child"};
  // The id also indexes kNames as id - 15 (17 gives entry 2, "child"), so an id outside 15 to 17
  // has to be caught before any trace uses it.
  if (id < 15 || id > 17) INTERNAL_ERROR(__FILE__, __LINE__, "OF_Relation: received unknown type %d", id);
  uint32_t handle = 0;
  if (!OF_ReadWord(call, 12, &handle)) return;
  // Handle 0 names no node; for peer it is the way to get a starting point for a walk. The answer
  // is the head of the tree's list, or 0 for an empty tree.
  if (id == 16 && handle == 0) {
    OF_WriteWord(call, 16, call->tree->head ? call->tree->head->handle : 0);
    return;
  }
  OF_DeviceTreeNode* e = ByHandle(call, handle);
  if (!e) {
    OF_TRACE("RELATION %s: did't find node for handle %d", kNames[id - 15], static_cast<int>(handle));
    return;
  }
  OF_DeviceTreeNode* relative = id == 15 ? e->parent : id == 16 ? OF_NextPeer(e) : OF_FirstChild(e);
  if (!relative)
    OF_TRACE("RELATION %s: found handle %s:%d but no matching relation", kNames[id - 15], e->path,
             static_cast<int>(handle));
  // 0 means there is no such relative, which is how a guest walking siblings or children knows it
  // has reached the end.
  OF_WriteWord(call, 16, relative ? relative->handle : 0);
}

void Canon(int, OF_ClientCall* call) {
  uint32_t address = 0, buffer = 0, length = 0;
  if (!OF_ReadWord(call, 12, &address) || !OF_ReadString(call, address, call->name, kNameLimit) ||
      !OF_ReadWord(call, 16, &buffer) || !OF_ReadWord(call, 20, &length))
    return;
  OF_TRACE("OF_CANON: device %s, addr %x len = %d", call->name, buffer, static_cast<int>(length));
  OF_TRACE("Open Firmware: braindead implementation of of_canon, doublecheck if used!");
  const int limit = length > static_cast<uint32_t>(kWriteLimit) ? kWriteLimit : static_cast<int>(length);
  // The name goes back exactly as it was read, without being looked up in the tree. The count in
  // the result cell includes the NUL if there was room for it.
  const int written = OF_WriteString(call, buffer, call->name, limit);
  if (written >= 0) OF_WriteWord(call, 24, static_cast<uint32_t>(written));
}

void Test(int, OF_ClientCall* call) {
  uint32_t address = 0;
  if (!OF_ReadWord(call, 12, &address)) return;
  // Starts as "not available", so a name that cannot be read gives the same -1 as a service that
  // is not in the table.
  int32_t result = -1;
  if (OF_ReadString(call, address, call->name, kNameLimit)) {
    OF_TRACE("%s: Test: %s", call->service, call->name);
    result = OF_TestService(call->name);
  }
  OF_WriteWord(call, 16, static_cast<uint32_t>(result));
}

void TestMethod(int, OF_ClientCall* call) {
  uint32_t handle = 0, address = 0;
  if (!OF_ReadWord(call, 12, &handle) || !OF_ReadWord(call, 16, &address) ||
      !OF_ReadString(call, address, call->name, kNameLimit))
    return;
  // 0 says the method exists and -1 that it does not. The answer depends on the method name alone;
  // the handle takes no part in it.
  int32_t result = 0;
  if (strcmp(call->name, "size") != 0 && strcmp(call->name, "instantiate-rtas") != 0) {
    WARNING(2, "test-method: We didn't find method %s", call->name);
    result = -1;
  }
  OF_WriteWord(call, 20, static_cast<uint32_t>(result));
}

// The bytes the guest reads of an entry (ENUM: false for an unknown kind).
bool ValueBytes(const OF_DeviceTreeNode* e, ThreadState* caller, std::vector<uint8_t>* out) {
  // Emptying the output first lets the kinds without a value return true with zero bytes, which
  // getprop reports as a property of length 0.
  out->clear();
  uint8_t b[8];
  switch (e->type) {
    case OF_INT:
      // Scalars are laid out in guest byte order here because WriteBytes later copies single bytes
      // and cannot swap them.
      guest::st32(b, static_cast<uint32_t>(e->scalar));
      out->assign(b, b + 4);
      return true;
    case OF_ADDR:
      guest::st64(b, e->scalar);
      out->assign(b, b + 8);
      return true;
    case OF_STR:
      // The search for the end is bounded by OF_STRING_MAX, and the + 1 takes in the NUL, which is
      // part of a text property's length: "cpu" gives 4 bytes.
      out->assign(e->string_value, e->string_value + strnlen(e->string_value, OF_STRING_MAX) + 1);
      return true;
    case OF_ARRAY:
      // The entry's length counts elements, not bytes: 3 elements give 12 bytes here and 24 in the
      // 64-bit case. A null data pointer yields an empty value whatever the length says.
      for (int32_t i = 0; i < e->length && e->data; ++i) {
        guest::st32(b, static_cast<const uint32_t*>(e->data)[i]);
        out->insert(out->end(), b, b + 4);
      }
      return true;
    case OF_ARRAY_UINT64:
      for (int32_t i = 0; i < e->length && e->data; ++i) {
        guest::st64(b, static_cast<const uint64_t*>(e->data)[i]);
        out->insert(out->end(), b, b + 8);
      }
      return true;
    case OF_BYTE_ARRAY:
      if (e->data && e->length > 0)
        out->assign(static_cast<const uint8_t*>(e->data), static_cast<const uint8_t*>(e->data) + e->length);
      return true;
    case OF_ENUM:
      // Dynamic values are worked out at the time of the call, with the calling thread passed
      // along, so two reads of the same property may differ.
      return OF_EnumBytes(e, caller, out);
    default:
      return true;  // EMPTY and nodes: nothing
  }
}

// getprop (6) and getproplen (7).
void GetProp(int id, OF_ClientCall* call) {
  const bool len_only = id == 7;
  // The result follows the last argument: getproplen has two arguments (12 and 16), so 20; getprop
  // has four (12 to 24), so 28.
  const int result_offset = len_only ? 20 : 28;
  uint32_t handle = 0, name_address = 0, buffer_length = 0;
  if (!OF_ReadWord(call, 12, &handle) || !OF_ReadWord(call, 16, &name_address) ||
      !OF_ReadString(call, name_address, call->name, kNameLimit) || !OF_ReadWord(call, 24, &buffer_length))
    return;
  OF_TRACE("OF_GetProp looking for property '%s' of node with id %d. Output length=%d", call->name,
           static_cast<int>(handle), static_cast<int>(buffer_length));
  OF_DeviceTreeNode* parent = ByHandle(call, handle);
  if (!parent) {
    OF_TRACE("GetProp: We didn't find the parent with phandle of %d", static_cast<int>(handle));
    OF_WriteWord(call, result_offset, 0xFFFFFFFFu);
    return;
  }
  OF_DeviceTreeNode* found = nullptr;
  // Properties are kept as children of their node, with the property name as the last part of the
  // path. A child "/cpus/reg" of node "/cpus" therefore answers to "reg".
  for (OF_DeviceTreeNode* c = parent->first_child; c; c = c->next_sibling) {
    // The name comparison below depends on a last path component, so a path without a slash means
    // the tree itself is malformed.
    if (!strchr(c->path, '/'))
      INTERNAL_ERROR(__FILE__, __LINE__, "OF_GetProp: child has an invalid name(%s) with no / in it", c->path);
    if (strcmp(OF_LastComponent(c), call->name) == 0) {
      found = c;
      break;
    }
  }
  if (!found) {
    OF_TRACE("GetProp: We didn't find the property %s in parent %s:%d", call->name, parent->path,
             static_cast<int>(handle));
    OF_WriteWord(call, result_offset, 0xFFFFFFFFu);
    return;
  }
  std::vector<uint8_t> bytes;
  if (!ValueBytes(found, call->thread, &bytes)) {
    FATAL_ERROR(__FILE__, __LINE__, "OpenFirmware: Unknown VALUE_ENUM %lld", static_cast<long long>(found->scalar));
    OF_WriteWord(call, result_offset, 0xFFFFFFFFu);
    return;
  }
  // Starts as the full size of the value, which is what getproplen reports. For getprop the cases
  // below may lower it to what was written.
  uint32_t length = static_cast<uint32_t>(bytes.size());
  if (!len_only) {
    uint32_t buffer = 0;
    if (!OF_ReadWord(call, 20, &buffer)) return;
    // n is the number of bytes copied and length the number reported. They differ only for an
    // OF_ADDR that does not fit.
    size_t n = bytes.size();
    int site = 1;
    switch (found->type) {
      case OF_ADDR:
        site = 2;
        // An address is copied whole or not at all. With a buffer of 4 nothing is written, yet the
        // result is still 8, which tells the guest the size it needs.
        if (8 > buffer_length) {
          WARNING(2, "Entire addr of %d uint32 does not fit in caller's buffer of length %d", 8,
                  static_cast<int>(buffer_length));
          n = 0;
        }
        break;
      case OF_ARRAY:
      case OF_ARRAY_UINT64:
      case OF_BYTE_ARRAY: {
        site = found->type == OF_ARRAY ? 3 : found->type == OF_ARRAY_UINT64 ? 4 : 5;
        OF_TRACE("**********************   **********************       User buffer length = %d",
                 static_cast<int>(buffer_length));
        const size_t width = found->type == OF_ARRAY ? 4 : found->type == OF_ARRAY_UINT64 ? 8 : 1;
        // Rounds down to whole elements so the guest never receives part of one. Three 4-byte
        // entries (12 bytes) and a buffer of 10 give fit 2, so 8 bytes are written and 8 is
        // reported.
        const size_t fit = buffer_length / width;
        const size_t count = bytes.size() / width;
        if (fit < count) {
          static const char* const kFormats[] = {
              "Entire array of %d uint32 does not fit in caller's buffer.  Only wrote %d entries into buffer of "
              "length %d",
              "Entire array of %d uint64 does not fit in caller's buffer.  Only wrote %d entries into buffer of "
              "length %d",
              "Entire byte array of %d chars does not fit in caller's buffer.  Only wrote %d entries into buffer of "
              "length %d"};
          // Sites 3, 4 and 5 select formats 0, 1 and 2; the site numbers chosen above and the
          // order of the formats must change together.
          WARNING(2, kFormats[site - 3], static_cast<int>(count), static_cast<int>(fit),
                  static_cast<int>(buffer_length));
          n = fit * width;
        }
        length = static_cast<uint32_t>(n);
        break;
      }
      default:
        // INT, STR and dynamic values: never beyond the caller's buffer (a
        // cut text gets no NUL); the length is what was written.
        site = found->type == OF_STR ? 6 : found->type == OF_INT ? 7 : 8;
        if (found->type == OF_STR) n = std::min<size_t>(n, kWriteLimit);
        n = std::min<size_t>(n, buffer_length);
        length = static_cast<uint32_t>(n);
        break;
    }
    // On a failed copy the result cell stays untouched, so a length is only reported after all of
    // its bytes have been stored.
    if (!WriteBytes(call, buffer, bytes.data(), n, site)) return;
  }
  OF_TRACE("%s: Parent:%s(%d) Found:%s Size:%d", call->service, parent->path, static_cast<int>(handle), found->path,
           static_cast<int>(length));
  OF_WriteWord(call, result_offset, length);
}

// The result cell at 24 has three outcomes: 1 when a name was written to the buffer, 0 when there
// is no further property, and 0xFFFFFFFF for an unknown node or previous name. A guest starts with
// an empty name and passes each answer back until it gets 0.
void NextProp(int, OF_ClientCall* call) {
  uint32_t handle = 0, previous_address = 0;
  if (!OF_ReadWord(call, 12, &handle) || !OF_ReadWord(call, 16, &previous_address) ||
      !OF_ReadString(call, previous_address, call->name, kNameLimit))
    return;
  OF_DeviceTreeNode* parent = ByHandle(call, handle);
  if (!parent) {
    OF_TRACE("NextProp: We didn't find the parent with phandle of %d", static_cast<int>(handle));
    OF_WriteWord(call, 24, 0xFFFFFFFFu);
    return;
  }
  // Tested before the previous name is looked up, so a node without children answers 0 even for a
  // name it never had.
  if (!parent->first_child) {
    OF_TRACE("%s: Parent:%s(%d) Found:%s No properties in parent", call->service, parent->path,
             static_cast<int>(handle), call->name);
    OF_WriteWord(call, 24, 0);
    return;
  }
  OF_DeviceTreeNode* answer = nullptr;
  // An empty name asks for the first property. OF_FirstProperty is used rather than first_child
  // because the child list also carries nodes.
  if (call->name[0] == '\0') {
    answer = OF_FirstProperty(parent);
  } else {
    OF_DeviceTreeNode* previous = nullptr;
    for (OF_DeviceTreeNode* c = parent->first_child; c; c = c->next_sibling) {
      if (!strchr(c->path, '/'))
        INTERNAL_ERROR(__FILE__, __LINE__, "OF_NextProp: child has an invalid name(%s) with no / in it", c->path);
      if (strcmp(OF_LastComponent(c), call->name) == 0) {
        previous = c;
        break;
      }
    }
    if (!previous) {
      OF_TRACE("NextProp: We didn't find the property %s in parent %s:%d", call->name, parent->path,
               static_cast<int>(handle));
      OF_WriteWord(call, 24, 0xFFFFFFFFu);
      return;
    }
    OF_TRACE("%s: Parent:%s(%d) Found Previous:'%s' or '%s'", call->service, parent->path, static_cast<int>(handle),
             call->name, previous->path);
    answer = OF_NextProperty(previous);
  }
  uint32_t buffer = 0;
  if (!OF_ReadWord(call, 20, &buffer)) return;
  if (!answer) {
    OF_TRACE("%s: Parent:%s(%d) Found:%s No property following it", call->service, parent->path,
             static_cast<int>(handle), call->name);
    OF_WriteWord(call, 24, 0);
    return;
  }
  // The call carries no buffer size, so kWriteLimit is the only bound on the text; the guest has
  // to provide room for the name and its NUL. Only the last path component is returned, the form
  // that getprop and the next nextprop call expect.
  if (OF_WriteString(call, buffer, OF_LastComponent(answer), kWriteLimit) < 0) return;
  OF_TRACE("%s: Parent:%s(%d) Previous:'%s' NextProp is %s", call->service, parent->path, static_cast<int>(handle),
           call->name, answer->path);
  OF_WriteWord(call, 24, 1);
}

void SetProp(int, OF_ClientCall* call) {
  uint32_t handle = 0, name_address = 0, buffer = 0, length = 0;
  if (!OF_ReadWord(call, 12, &handle)) {
    WARNING(2, "setprop: cell read of package handle failed");
    return;
  }
  if (!OF_ReadWord(call, 16, &name_address)) {
    WARNING(2, "setprop: cell read of name pointer failed");
    return;
  }
  if (!OF_ReadString(call, name_address, call->name, kNameLimit)) {
    WARNING(2, "setprop: pointer read of name failed");
    return;
  }
  if (!OF_ReadWord(call, 20, &buffer)) {
    WARNING(2, "setprop: cell read of buffer pointer failed");
    return;
  }
  if (!OF_ReadWord(call, 24, &length)) {
    WARNING(2, "setprop: cell read of buffer length failed");
    return;
  }
  // Must come before the read, which fills a stack array of exactly this size. A length of 4096 is
  // still accepted, 4097 is not.
  if (length > kSetpropMax) {
    WARNING(2, "setprop: requested read would overflow buffer");
    return;
  }
  uint8_t bytes[kSetpropMax];
  // The whole value is fetched before the tree is touched, so an unreadable buffer leaves the tree
  // as it was.
  if (!OF_ReadBytes(call, buffer, bytes, length)) {
    WARNING(2, "setprop: pointer read of buffer failed");
    return;
  }
  OF_DeviceTreeNode* e = ByHandle(call, handle);
  if (!e) {
    WARNING(2, "setprop: could not find phandle %x", handle);
    return;
  }
  char path[200];
  // The root's path already ends in a slash: "/" and "name" make "/name", while "/cpus" and "name"
  // make "/cpus/name". A longer result is cut to 199 characters.
  snprintf(path, sizeof path, "%s%s%s", e->path, strcmp(e->path, "/") == 0 ? "" : "/", call->name);
  // The value is stored as plain bytes, already in guest order. ValueBytes hands byte arrays out
  // without swapping, so getprop returns them as they came.
  OF_AddNode(call->tree, path, OF_BYTE_ARRAY, 0, nullptr, bytes, static_cast<int32_t>(length));
}

// ---- claim and release.

void PrintAvailable(OF_ClientCall* call) {
  if (!Traced()) return;
  for (of_unclaimed_region* r = call->tree->available; r; r = r->next)
    OF_TRACE("available reg: 0x%016llX, 0x%016llX", static_cast<ull>(r->start), static_cast<ull>(r->start + r->size));
}

// 1 when the range fits the record (and the record has been changed).
int of_region_fit(OF_DeviceTree* tree, of_unclaimed_region* r, uint64_t virt, uint64_t size) {
  // A record covers start up to but not including start + size. Both ends are computed before the
  // record is changed, since the split below still needs the old end. Claim passes 32-bit values,
  // so virt + size cannot wrap in 64 bits.
  const uint64_t r_end = r->start + r->size;
  const uint64_t end = virt + size;
  // The claim starts at the front: from 0x1000 size 0x3000, claiming 0x1000 size 0x1000 leaves
  // 0x2000 size 0x2000. Claiming all of it leaves a record of size 0 in the list.
  if (virt == r->start && size <= r->size) {
    r->start += size;
    r->size -= size;
    return 1;
  }
  // The claim ends at the back, so only the size shrinks: claiming 0x3000 size 0x1000 from 0x1000
  // size 0x3000 leaves 0x1000 size 0x2000.
  if (end == r_end && virt >= r->start) {
    r->size -= size;
    return 1;
  }
  // The claim lies inside, so the record keeps the part below and a new one takes the part above.
  // Claiming 0x2000 size 0x1000 from 0x1000 size 0x3000 leaves 0x1000 size 0x1000 and adds 0x3000
  // size 0x1000.
  if (r->start < virt && virt < r_end && end <= r_end) {
    r->size = virt - r->start;
    of_add_available_region_tree(tree, end, r_end - end);
    return 1;
  }
  return 0;
}

int of_claim_region(OF_ClientCall* call, uint64_t virt, uint64_t size) {
  int fit = 0;
  // The claim must fit in a single record; one that spans two touching records fails, which is why
  // Release merges neighbours. The walk ends at the first fit, so a record added by a split is not
  // examined.
  for (of_unclaimed_region* r = call->tree->available; r && !fit; r = r->next) {
    OF_TRACE("subs: rega 0x%016llX regl 0x%016llX a 0x%016llX 0x%016llX", static_cast<ull>(r->start),
             static_cast<ull>(r->size), static_cast<ull>(virt), static_cast<ull>(size));
    fit = of_region_fit(call->tree, r, virt, size);
  }
  PrintAvailable(call);
  return fit;
}

void Claim(int, OF_ClientCall* call) {
  uint32_t virt = 0, size = 0, align = 0;
  if (!OF_ReadWord(call, 12, &virt) || !OF_ReadWord(call, 16, &size) || !OF_ReadWord(call, 20, &align)) return;
  OF_TRACE("Service:'%s' Virt:0x%0X Size:%d (End:0x%08X) Align:%d", call->service, virt, static_cast<int>(size),
           static_cast<uint32_t>(virt + size), static_cast<int>(align));
  // With an alignment of 0 the guest wants exactly the address in virt. With any other alignment
  // virt is ignored and the search below picks the address.
  uint64_t base = virt;
  if (align != 0) {
    // The first free range, in address order, with an aligned start that fits.
    std::vector<const of_unclaimed_region*> ranges;
    // Sorts a list of pointers, so the order of the tree's own list is not changed by a claim.
    for (const of_unclaimed_region* r = call->tree->available; r; r = r->next) ranges.push_back(r);
    std::sort(ranges.begin(), ranges.end(), [](auto* a, auto* b) { return a->start < b->start; });
    bool found = false;
    for (const of_unclaimed_region* r : ranges) {
      // Rounds the start up to a multiple of align. The division works for any non-zero value, not
      // just powers of two: 0x1234 with 0x1000 gives 0x2000, and 10 with 3 gives 12.
      const uint64_t aligned = (r->start + align - 1) / align * align;
      // The first test rejects a rounding that wrapped. The last keeps the range below 4 GB, since
      // the base is returned in a 32-bit cell; a range ending exactly at 0x100000000 is still
      // allowed.
      if (aligned >= r->start && aligned + size <= r->start + r->size && aligned + size <= 0xFFFFFFFFull + 1) {
        base = aligned;
        found = true;
        break;
      }
    }
    if (!found) {
      OF_WriteWord(call, 24, 0xFFFFFFFFu);
      return;
    }
  }
  // The search only picks an address; the range leaves the free list here, for both kinds of
  // claim. With align 0 this is also the only check that the requested range is free.
  const bool claimed = of_claim_region(call, base, size) != 0;
  OF_WriteWord(call, 24, claimed ? static_cast<uint32_t>(base) : 0xFFFFFFFFu);
}

void Release(int, OF_ClientCall* call) {
  uint32_t virt = 0, size = 0;
  if (!OF_ReadWord(call, 12, &virt) || !OF_ReadWord(call, 16, &size)) return;
  OF_TRACE("Service:'%s' Virt:0x%0X Size:%d (End:0x%08X)", call->service, virt, static_cast<int>(size),
           static_cast<uint32_t>(virt + size));
  OF_DeviceTree* tree = call->tree;
  // The range is added as a record of its own first. Merging compares direct neighbours in the
  // list, so the sort has to come between the two steps.
  of_add_available_region_tree(tree, virt, size);
  // Sort by start (of_sort_available_regions), then merge touching neighbours
  // (of_merge_available_regions).
  std::vector<of_unclaimed_region*> list;
  for (of_unclaimed_region* r = tree->available; r; r = r->next) list.push_back(r);
  std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->start < b->start; });
  // Relinks the records in sorted order. The last one gets a null next, without which an old link
  // could turn the list into a loop.
  for (size_t i = 0; i < list.size(); ++i) list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
  tree->available = list.empty() ? nullptr : list[0];
  // After a merge r stays where it is, so a run of touching records collapses into one: 0x1000,
  // 0x2000 and 0x3000 of size 0x1000 each become 0x1000 size 0x2000 and then size 0x3000.
  for (of_unclaimed_region* r = tree->available; r && r->next;) {
    of_unclaimed_region* next = r->next;
    if (r->start + r->size == next->start) {
      r->size += next->size;
      r->next = next->next;
      // The record is unlinked and its size taken over before it is freed. The vector above still
      // holds the freed pointer, so it must not be used after this loop.
      Tracked_Free(next, __FILE__, __LINE__);
    } else {
      r = next;
    }
  }
  PrintAvailable(call);
}

// ---- write, call-method and start-cpu.

void Write(int, OF_ClientCall* call) {
  static std::vector<uint8_t> transfer;  // kept between calls; only grows
  uint32_t ihandle = 0, length = 0, address = 0;
  if (!OF_ReadWord(call, 12, &ihandle) || !OF_ReadWord(call, 20, &length)) return;
  OF_TRACE("Service '%s' of %d bytes", call->service, static_cast<int>(length));
  if (length >= transfer.size()) {
    // Rounds up to a multiple of 8 that is always larger than the length: 5 gives 8, and 8 gives
    // 16. A first write of length 0 therefore still gets a buffer.
    const uint64_t want = (static_cast<uint64_t>(length) + 8) & ~7ull;
    if (length > kWriteMax) {
      WARNING(2, "OpenFirmware: Failed to allocate buffer of size %d in write routine", static_cast<int>(want));
      return;
    }
    transfer.resize(want);
  }
  // The whole text is read before any of it is printed, so an unreadable address produces no
  // partial output.
  if (!OF_ReadWord(call, 16, &address) || !OF_ReadBytes(call, address, transfer.data(), length)) return;
  ConsoleDevice* console = MCM0_Console_Device(call->thread->mcm);
  if (console)
    for (uint32_t i = 0; i < length; ++i) Console_Write(console, transfer[i]);
  // The full length is reported even on a machine without a console, where the text is dropped, so
  // the guest does not retry.
  OF_WriteWord(call, 24, length);
}

void CallMethod(int, OF_ClientCall* call) {
  uint32_t address = 0;
  char method[kMethodLimit];
  if (!OF_ReadWord(call, 12, &address) || !OF_ReadString(call, address, method, kMethodLimit)) return;
  OF_TRACE("%s: method=%s", call->service, method);
  if (strcmp(method, "instantiate-rtas") != 0) return;
  uint32_t ihandle = 0, base = 0;
  if (!OF_ReadWord(call, 16, &ihandle) || !OF_ReadWord(call, 20, &base)) return;
  // The results are the status 0 at 24 and the guest's own base address at 28. They are stored
  // before the two instruction words; if either cell cannot be written, nothing is placed at base.
  if (!OF_WriteWord(call, 24, 0) || !OF_WriteWord(call, 28, base)) return;
  if (!RealWrite(call, base, 4, 0x7C0007CA)) {
    WARNING(2, "1: OpenFirmware: cannot write to 0x%016llX", static_cast<ull>(base));
    return;
  }
  // The address is widened before adding 4, so a base of 0xFFFFFFFC gives 0x100000000 and does not
  // wrap to 0.
  if (!RealWrite(call, static_cast<uint64_t>(base) + 4, 4, 0x4E800020)) {
    WARNING(2, "2: OpenFirmware: cannot write to 0x%016llX", static_cast<ull>(base) + 4);
    return;
  }
  OF_TRACE("%s: %s: ihandle:%d rtas_addr:0x%016llX", call->service, method, static_cast<int>(ihandle),
           static_cast<ull>(base));
}

void StartCPU(int, OF_ClientCall* call) {
  uint32_t handle = 0, start = 0, argument = 0;
  if (!OF_ReadWord(call, 12, &handle) || !OF_ReadWord(call, 16, &start) || !OF_ReadWord(call, 20, &argument))
    return;
  OF_DeviceTreeNode* node = ByHandle(call, handle);
  if (!node) {
    FATAL_ERROR(__FILE__, __LINE__, "start-cpu: We didn't find the parent with phandle of %d", static_cast<int>(handle));
    return;
  }
  OF_DeviceTreeNode* reg = nullptr;
  // The handle names a cpu node; the thread to start is found through its "reg" property, which is
  // a child entry like any other property.
  for (OF_DeviceTreeNode* c = node->first_child; c && !reg; c = c->next_sibling)
    if (strcmp(OF_LastComponent(c), "reg") == 0) reg = c;
  if (!reg) {
    FATAL_ERROR(__FILE__, __LINE__, "OpenFirmware: StartCPU: Could not find reg field in parent %s", node->path);
    return;
  }
  const int32_t cpu = OF_GetIntValue(reg);
  // Null for a negative number or one beyond the last thread, so a bad "reg" value is caught
  // before anything is started.
  ThreadState* target = OF_ThreadByNumber(call->machine, cpu);
  if (!target) {
    FATAL_ERROR(__FILE__, __LINE__, "OpenFirmware: StartCPU: CPU %d exceeds max of %d", static_cast<int>(cpu),
                OF_ThreadCount(call->machine));
    return;
  }
  if (Traced())
    DEBUG_MESSAGE("OPEN_FIRMWARE", nullptr, call->thread, "Starting cpu (%d:%s) PC:0x%016llX R3=0x%016llX",
                  static_cast<int>(cpu), target->name ? target->name : "", static_cast<ull>(start),
                  static_cast<ull>(argument));
  // The new thread begins at start with argument in its r3.
  OF_StartThread(call->thread, call->record, target, start, argument, "OpenFirmware:start-cpu");
}

// Services are found by name. The id is passed to the handler so that one function can serve
// several names.
struct Service {
  int id;
  const char* name;
  Handler handler;
};

// The ids are not free to change: FindDevice tests for 24, GetProp for 7 and Relation for 15 to
// 17. The loops stop at the row with the null name, so new services go before it.
const Service OF_ServiceTable[] = {
    {0, "claim", Claim},
    {1, "release", Release},
    {2, "enter", LogOnly},
    {3, "exit", Exit},
    {4, "finddevice", FindDevice},
    {5, "setprop", SetProp},
    {6, "getprop", GetProp},
    {7, "getproplen", GetProp},
    {8, "nextprop", NextProp},
    {9, "seek", LogOnly},
    {10, "read", Read},
    {11, "write", Write},
    {12, "close", LogOnly},
    {13, "instance-to-path", ToPath},
    {14, "instance-to-package", InstanceToPackage},
    {15, "parent", Relation},
    {16, "peer", Relation},
    {17, "child", Relation},
    {18, "call-method", CallMethod},
    {19, "start-cpu", StartCPU},
    {20, "package-to-path", ToPath},
    {21, "canon", Canon},
    {22, "test", Test},
    {23, "test-method", TestMethod},
    {24, "open", FindDevice},
    {25, nullptr, nullptr},
};

void OF_UnsupportedService(OF_ClientCall* call) {
  // The result cell is written first; if that fails, r3 is left as it was.
  if (!OF_WriteWord(call, 24, 0xFFFFFFFFu)) return;
  SET_GPR(call->record, 3, ~0ull);
  WARNING(2, "Open Firmware: Unsupported service '%s'", call->service);
}

void OF_ClientInterface(OF_ClientCall* call) {
  for (const Service* row = OF_ServiceTable; row->name; ++row)
    if (strcmp(row->name, call->service) == 0) {
      // r3 tells whether the service was known, not whether it succeeded: 0 for any name in the
      // table, all ones for an unsupported one. Errors inside a service are reported in its result
      // cells.
      SET_GPR(call->record, 3, 0);
      row->handler(row->id, call);
      return;
    }
  OF_UnsupportedService(call);
}

}  // namespace

// Tells whether a name is in the service table, which includes the services that are only logged.
// A null name counts as unknown.
int OF_TestService(const char* name) {
  if (!name) return -1;
  for (const Service* row = OF_ServiceTable; row->name; ++row)
    if (strcmp(row->name, name) == 0) return 0;
  return -1;
}

// Builds the value and counts its bytes, so the length always agrees with getprop for a large
// enough buffer: 4 for OF_INT, 8 for OF_ADDR. -1 means no entry or an unknown dynamic value.
int32_t OF_ValueLength(const OF_DeviceTreeNode* entry, ThreadState* caller) {
  if (!entry) return -1;
  std::vector<uint8_t> bytes;
  if (!ValueBytes(entry, caller, &bytes)) return -1;
  return static_cast<int32_t>(bytes.size());
}

// Entry point of a client call: it takes the argument array's address from r4, reads the three
// header cells and passes the call to the table lookup. Without a device tree, or when a header
// cell or the service name cannot be read, it returns without setting r3.
void SimOFCall(IOPDesc* record) {
  if (!record || !record->thread) return;
  OF_ClientCall call{};
  call.record = record;
  call.thread = record->thread;
  call.machine = record->thread->machine;
  call.tree = OF_BuiltTree(call.machine);
  if (!call.tree) return;
  call.array = GET_GPR(record, 4);
  uint32_t name_address = 0, nargs = 0, nret = 0;
  if (!OF_ReadWord(&call, 0, &name_address) || !OF_ReadString(&call, name_address, call.service, kNameLimit) ||
      !OF_ReadWord(&call, 4, &nargs) || !OF_ReadWord(&call, 8, &nret))
    return;
  call.nargs = Signed(nargs);
  call.nret = Signed(nret);
  OF_ClientInterface(&call);
}

// ---------------------------------------------------------------------------
// Starting a thread (the client interface's start-cpu; RTAS start-cpu for
// the first thread of a processor).

int OF_ThreadCount(GenericMachine* machine) {
  // A null machine or one without a "Thread" device type counts as having no threads.
  const int major = machine ? DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread") : -1;
  return major >= 0 ? DeviceMgr__GetDeviceCount(machine->devices, major) : 0;
}

ThreadState* OF_ThreadByNumber(GenericMachine* machine, int32_t number) {
  // A null machine has a count of 0, so every number is refused here and the machine is not
  // dereferenced below.
  if (number < 0 || number >= OF_ThreadCount(machine)) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, major, number));
}

void OF_StartThread(ThreadState* caller, IOPDesc* record, ThreadState* target, uint64_t start, uint64_t argument,
                    const char* reason) {
  GenericMachine* machine = caller->machine;
  const bool sticky = caller->processor && caller->processor->options[PROC_OPT_PC_STICKY] != 0;
  // A caller not in 64-bit mode can only name a 32-bit address, so the upper half is dropped
  // unless the processor has the PC_STICKY option. The mode is taken from the caller's MSR, not
  // the target's: 0x100001003 becomes 0x1003 and, after the alignment below, 0x1000.
  if (!sticky && !(Read_MSR(caller, record) & MSR_SF)) start &= 0xFFFFFFFFull;
  // Instructions are 4 bytes long and aligned, so the two low bits are cleared.
  start &= ~3ull;
  // PC and next_pc are set to the same address, before the thread is switched to running, so that
  // it does not continue from an old next_pc.
  target->PC.value = start & Reg64_Mask(&target->PC);
  target->next_pc = start & Reg64_Mask(&target->PC);
  target->GPR[3].value = argument;
  target->GPR[3].valid = 1;
  // The run state, the THREAD_RUN event (machine name as a list element),
  // the enabled mark, the job's counter and a stalled processor's restart.
  Thread_Switch_To_Running(target, reason);
  ProcessorState* p = target->processor;
  // Another thread of a processor that is already running needs no more than the thread switch;
  // the steps below are for a processor that was not running.
  if (!p || p->run_state == RUN_STATE_RUNNING) return;
  // A check-stopped processor is not brought back by starting one of its threads: its run state
  // stays as it is and no wakeup is sent.
  if (p->run_state == RUN_STATE_CHECKSTOP) {
    if (DebugFlag_IsOn(DEBUG_CPUSTATE))
      DEBUG_MESSAGE("CPUSTATE", nullptr, caller, "CPU %s is in check stop state and can not transition to run state",
                    p->name ? p->name : "");
    return;
  }
  Machine_ProcessorGoingActive(machine);
  if (DebugFlag_IsOn(DEBUG_CPUSTATE))
    DEBUG_MESSAGE("CPUSTATE", nullptr, caller, "CPU %s: put in run state by %s", p->name ? p->name : "", reason);
  // Remembered before run_state is overwritten, because the hooks below are for a processor
  // leaving its initial state and run after the change.
  const bool was_off = p->run_state == RUN_STATE_INIT;
  p->run_state = RUN_STATE_RUNNING;
  // All threads of the processor are reported, not just the one being started, since the whole
  // processor has left its initial state.
  if (was_off)
    for (int i = 0; i < p->thread_count; ++i) Processor_Hooks.cycle_core.thread_changing_state(&p->threads[i]);
  // Comes last, when the program counter, r3 and both run states are already in place.
  Processor_Wakeup(p);
}
