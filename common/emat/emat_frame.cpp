// Frames and the inverted page table: one frame per real 4 KB page reached
// through a map, holding the page's translated code and the rule that
// decides when code of a page that is being written must check itself.
#include <sys/mman.h>

#include <algorithm>
#include <vector>

#include "common/emat/emat.h"
#include "common/emat/emat_hooks.h"
#include "common/emat/emat_internal.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Writes that drop a page's code before its next fetch makes it
// self-checking (32-bit mode; 64-bit code needs one more), and the fetches a
// self-checking page makes before it goes back to plain code.
constexpr uint16_t kWritesBeforeSelfCheck = 3;
constexpr uint16_t kSelfCheckFetches = 11;

uint64_t Bucket_Of(const void* host) { return (reinterpret_cast<uint64_t>(host) >> 12) & (EMAT_IPT_BUCKETS - 1); }

bool Translated_Mode(const ThreadState* thread) {
  const GenericMachine* machine = thread ? thread->machine : nullptr;
  if (!machine) return false;
  return SimulationMode_IsTurbo(machine->mode);
}

void Rebuild(frame_s* frame, const ThreadState* thread) {
  frame_drop_xframes(frame);
  frame_get_xframe(frame, (thread->MSR.value & MSR_SF) ? 1 : 0);
}

}  // namespace

IPT* ipt_new(MemoryMap* owner) {
  auto* table = static_cast<IPT*>(emat_map("ipt_new", sizeof(IPT), PROT_READ | PROT_WRITE, 1, nullptr));
  if (table) table->owner = owner;
  return table;
}

namespace {

// The buckets that hold frames, in bucket order, from the table's list of
// frames: a walk visits those alone and in the order a scan of every
// bucket would, without reading the whole table (most of its pages were
// never touched).
std::vector<uint64_t> Used_Buckets(const IPT* table) {
  std::vector<uint64_t> used;
  used.reserve(table->frames);
  for (const frame_s* frame = table->all; frame; frame = frame->all_next) used.push_back(Bucket_Of(frame->host_page));
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  return used;
}

}  // namespace

void ipt_clear(IPT* table) {
  if (!table || !table->frames) return;
  for (const uint64_t i : Used_Buckets(table)) {
    while (frame_s* frame = table->buckets[i]) {
      table->buckets[i] = frame->next;
      frame_drop_xframes(frame);
      Tracked_Free(frame, __FILE__, __LINE__);
      table->frames--;
    }
  }
  table->all = nullptr;
}

void ipt_free(IPT* table) {
  if (!table) return;
  ipt_clear(table);
  emat_unmap(table, sizeof(IPT));
}

frame_s* frame_new(IPT* table, uint64_t pa, char* host_page) {
  auto* frame = static_cast<frame_s*>(Tracked_Calloc(sizeof(frame_s), sizeof(frame_s), "frame_s", __FILE__, __LINE__));
  if (!frame) return nullptr;
  frame->ipt = table;
  frame->pa = pa & ~0xFFFull;
  frame->host_page = host_page;
  frame->host_page_link = emat_link(host_page);
  uint64_t b = Bucket_Of(host_page);
  frame->next = table->buckets[b];
  table->buckets[b] = frame;
  frame->all_next = table->all;
  table->all = frame;
  table->frames++;
  return frame;
}

frame_s* frame_lookup(IPT* table, const void* host_address, int create, const MemAccess* access) {
  if (!table || !host_address) return nullptr;
  char* page = reinterpret_cast<char*>(reinterpret_cast<uint64_t>(host_address) & ~0xFFFull);
  for (frame_s* frame = table->buckets[Bucket_Of(page)]; frame; frame = frame->next)
    if (frame->host_page == page) return frame;
  if (create != 1) return nullptr;
  frame_s* frame = frame_new(table, access ? access->ra : 0, page);
  if (frame && access) frame->attribute = access->large_page ? 1 : 0;
  return frame;
}

void* frame_get_xframe(frame_s* frame, int is64) {
  if (!frame) return nullptr;
  uint64_t& code = is64 ? frame->code64 : frame->code32;
  if (!code) code = emat_link(Emat_Hooks.turbo.frame_new(frame->ipt ? frame->ipt->owner : nullptr, frame, 1, is64));
  // Translated code that does not check itself must see every store to its
  // page: stores take the slow path while the link is 0.
  if (!frame->self_checking) frame->host_page_link = 0;
  return emat_target<void>(code);
}

void* frame_fetch_xframe(frame_s* frame, ThreadState* thread, int is64) {
  if (!frame) return nullptr;
  // A fetch that finds the page without code for the mode is a fetch event
  // of the self-modifying-code rule, as a fetch through the slow path is:
  // a page whose code was dropped by its writes gets to its self-checking
  // form here, and a self-checking page whose code was flushed counts one
  // more step back to plain code.
  if (!(is64 ? frame->code64 : frame->code32)) {
    MemAccess fetch{};
    fetch.kind = MEM_ACCESS_FETCH;
    frame_event(frame, &fetch, thread);
  }
  return frame_get_xframe(frame, is64);
}

void frame_drop_xframes(frame_s* frame) {
  if (!frame) return;
  Emat_Hooks.turbo.frame_free(emat_target<void>(frame->code32));
  Emat_Hooks.turbo.frame_free(emat_target<void>(frame->code64));
  frame->code32 = frame->code64 = 0;
  frame->host_page_link = emat_link(frame->host_page);
}

void frame_event(frame_s* frame, const MemAccess* access, ThreadState* thread) {
  if (!frame || !access || !Translated_Mode(thread)) return;
  if (access->kind == MEM_ACCESS_STORE) {
    if (frame->self_checking) return;
    frame->write_count++;
    frame_drop_xframes(frame);
    if (EMAT_ON(TURBO))
      DEBUG_MESSAGE("TURBO", nullptr, thread, "SM: Invalidating pa 0x%016llX due to a write to the frame",
                    static_cast<ull>(frame->pa));
    return;
  }
  if (access->kind != MEM_ACCESS_FETCH) return;
  if (frame->self_checking) {
    if (++frame->checking_fetch_count < kSelfCheckFetches) return;
    frame->checking_fetch_count = 0;
    frame->self_checking = 0;
    if (EMAT_ON(TURBO))
      DEBUG_MESSAGE("TURBO", nullptr, thread, "SM: disabling self-checking codegen for frame 0x%016llX",
                    static_cast<ull>(frame->pa));
    Rebuild(frame, thread);
    return;
  }
  const bool is64 = (thread->MSR.value & MSR_SF) != 0;
  if (frame->write_count < kWritesBeforeSelfCheck) return;
  if (frame->write_count == kWritesBeforeSelfCheck && is64) return;
  frame->write_count = 0;
  frame->self_checking = 1;
  if (EMAT_ON(TURBO))
    DEBUG_MESSAGE("TURBO", nullptr, thread, "SM: enabling self-checking codegen for frame 0x%016llX",
                  static_cast<ull>(frame->pa));
  Rebuild(frame, thread);
}

void emat_drop_frame(emat_s* map, const void* host_address) {
  frame_s* frame = frame_lookup(emat_owner_ipt(map), host_address, 0, nullptr);
  if (frame) frame_drop_xframes(frame);
}

void ipt_drop_frames_if(IPT* table, frame_predicate predicate) {
  if (!table || !predicate || !table->frames) return;
  for (const uint64_t i : Used_Buckets(table))
    for (frame_s* frame = table->buckets[i]; frame; frame = frame->next)
      if (predicate(frame)) frame_drop_xframes(frame);
}

int frame_pred_all(frame_s*) { return 1; }

int frame_is_translated(frame_s* frame) { return frame && frame->translated ? 1 : 0; }
