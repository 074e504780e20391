// The event-stream writer: the segments, the ring's write position and the
// full-ring wait, the ready handshake with the readers, and the Header,
// Config and Footer records.
#include "common/processor/core/emitter/emitter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <tcl.h>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/emitter/emitter_state.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/watch.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/trans_id/trans_id.h"

EmitterState Emitter = {};
int Emitter_Records_On = 0;
uint32_t Emitter_Tag_Enables[EMITTER_TAGS] = {};
static_assert(EMITTER_TAGS == 255, "the enable values of emitter.h");

namespace {

using ll = long long;

// A full ring that stays full this many passes (50 us each, with the Tcl
// events served) makes the writer give up: about half a second.
constexpr int kWriterWaits = 10001;
// The stop request of a writer that gave up (the stop-reason text has no
// name for it).
constexpr uint32_t kStopEmitterTimeout = 0x4000;
// Run control's wait for the readers: 1 ms sleeps.
constexpr int kReadySleeps = 9999;

bool Flag_On() { return DebugFlag_IsOn(DEBUG_EMIT); }

// The tags the instruction loop, the register accesses and the storage
// accesses (with their translation) write: while one of them is selected
// and the stream is on, the fast paths that leave those sites out are
// closed to every thread.
constexpr uint8_t kWatchedTags[] = {
    TAG_MEMORY_WRITE,   TAG_MEMORY_READ,     TAG_INSTRUCTIONS,     TAG_MSR,           TAG_PID_RESUMED,
    TAG_I_PAGE_MISS,    TAG_D_PAGE_MISS,     TAG_MEMORY_DATA_FAULT, TAG_ERAT_INIT,     TAG_ERAT_INVALIDATE,
    TAG_ERAT_FIND_MAPPING, TAG_ERAT_ADD_MAPPING, TAG_SEGTAB_LOOKUP, TAG_PAGETAB_LOOKUP, TAG_ITLB_MISS,
    TAG_DTLB_MISS,      TAG_TLB_INST_MISS,   TAG_TLB_DATA_MISS,    TAG_SLB_INST_MISS, TAG_SLB_DATA_MISS,
    TAG_ENTER_IDLE,     TAG_EXIT_IDLE,       TAG_SUPER_MODE,       TAG_PROBLEM_MODE,  TAG_DTLB_HIT,
    TAG_ITLB_HIT,       TAG_TLB_INST_HIT,    TAG_TLB_DATA_HIT,     TAG_SLB_HIT,       TAG_CHANGE_FLOW,
    TAG_DATA_PREFIX,    TAG_INTERRUPT,       TAG_DATA_CACHE_FLUSH, TAG_INST_CACHE_FLUSH, TAG_CACHE_ADDRESSED,
    TAG_REAL_MEM_WRITE, TAG_REAL_MEM_READ,   TAG_LPIDR,
};

bool Any_Reader_Ready(const emit_reader_region* c) {
  for (const emit_reader_slot& slot : c->reader)
    if (slot.ready) return true;
  return false;
}

// The writer's stream is off: no reader is left, or none reads any more.
void Switch_Off(emit_reader_region* c) {
  c->all_ready = 0;
  Emitter_Records_On = 0;
  Emitter.gave_up = 1;
  if (Flag_On()) {
    DEBUG_MESSAGE("EMIT", nullptr, nullptr, "all_ready = FALSE");
    DEBUG_MESSAGE("EMIT", nullptr, nullptr, "emitters_enabled = FALSE");
  }
  Emitter_Update_Watch();
  Sim_Stop(kStopEmitterTimeout);
}

// Whether the record at the write position may be written: the readers
// still need every record from min_first on, 65,536 of them at most. The
// value last read stands until the writer reaches it (min_first only moves
// up), so the readers' word is read about once per ring.
inline bool Has_Room(emit_reader_region* c) {
  if (Emitter.next < Emitter.room_until) return true;
  const uint64_t min_first = __atomic_load_n(&c->min_first, __ATOMIC_ACQUIRE);
  // A min_first ahead of the writer is no reader's: it gives no room.
  if (min_first > Emitter.next) return false;
  Emitter.room_until = min_first + EMIT_DATA_ENTRIES;
  return Emitter.next < Emitter.room_until;
}

uint64_t Timestamp(GenericMachine* m) {
  if (!m) return 0;
  if (!m->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  const uint64_t now = tsim_now(m->sim);
  const time_domain* domain = Emitter_Domain();
  if (!domain) domain = m->base_domain;
  return domain ? TimeDomain_TicksToCycles(now, domain) : now;
}

void Fill_Sequence(emit_data* record, int tag, GenericMachine* machine) {
  record->seqid = Emitter.next;
  record->timestamp = Timestamp(machine);
  if (Flag_On())
    DEBUG_MESSAGE("EMIT", nullptr, nullptr, "Emit header for sequence %lld: tag %d", static_cast<ll>(record->seqid),
                  tag);
}

// A text of `size` bytes: cut, and ended within the field.
void Put_Text(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::memcpy(field, text, strnlen(text, size - 1));
}

// The number of devices of a class in the machine.
int Device_Count(GenericMachine* m, const char* class_name) {
  if (!m->devices) return 0;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, class_name);
  return major < 0 ? 0 : DeviceMgr__GetDeviceCount(m->devices, major);
}

uint64_t Processor0_MHz(GenericMachine* m) {
  if (!m->devices) return 0;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
  const int minor = major < 0 ? -1 : DeviceMgr__GetDeviceIndex(m->devices, major, 0);
  auto* p = minor < 0 ? nullptr : static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, minor));
  return p && p->clock ? Clock_FrequencyHz(p->clock) / 1000000 : 0;
}

// A cache value of the MCM's configuration: MCM/N/KEY, else KEY, as the
// MCM's caches read their settings (a size with its K, M or G).
int64_t Cache_Key(GenericMachine* m, MCM* mcm, const char* key) {
  return static_cast<int64_t>(MCM_Config_GetScaled(mcm->number, m->config, key, 1024));
}

int32_t Sets_Times_Ways(GenericMachine* m, MCM* mcm, const char* cache) {
  char key[64];
  std::snprintf(key, sizeof key, "cache/%s/size_in_bytes", cache);
  const int64_t size = Cache_Key(m, mcm, key);
  std::snprintf(key, sizeof key, "cache/%s/line_size", cache);
  const int64_t line = Cache_Key(m, mcm, key);
  std::snprintf(key, sizeof key, "cache/%s/associativity", cache);
  const int64_t ways = Cache_Key(m, mcm, key);
  return line == 0 ? 0 : static_cast<int32_t>(size / line * ways);
}

void Write_Config(emit_data* record, GenericMachine* m, MCM* mcm) {
  emitter_fill_header_mcm(record, TAG_CONFIG, mcm);
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  emit_config& c = record->payload.config;
  c.cpus = Device_Count(m, "Processor");
  c.memory_size = static_cast<int64_t>(m->total_memory);
  c.clock_mhz = static_cast<int64_t>(Processor0_MHz(m));
  c.disk_latency = 0;
  c.cycles_per_instruction = 0;
  c.l1d_block_size = static_cast<int32_t>(Cache_Key(m, mcm, "cache/L1D/block_size"));
  c.l1i_block_size = static_cast<int32_t>(Cache_Key(m, mcm, "cache/L1I/block_size"));
  c.cache[0] = static_cast<int32_t>(Cache_Key(m, mcm, "cache/L2/line_size"));
  c.cache[1] = Sets_Times_Ways(m, mcm, "L1I");
  c.cache[2] = Sets_Times_Ways(m, mcm, "L1D");
  c.cache[3] = Sets_Times_Ways(m, mcm, "L2");
  c.cache[4] = static_cast<int32_t>(Cache_Key(m, mcm, "cache/L1sPerL2"));
  c.threads = Device_Count(m, "Thread");
}

// The segments go with the program when it ends by an internal error,
// which runs no exit handler.
void Remove_On_Internal_Error() { emitter_exit(); }

void Keep_Removal_On_Internal_Error() {
  const Callback_AnyFn fn = reinterpret_cast<Callback_AnyFn>(Remove_On_Internal_Error);
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_INTERNALERROR]; at; at = at->next)
    if (at->function == fn) return;
  Callback_Register_InternalError(0, Remove_On_Internal_Error);
}

void Remove_Segment(int id, const char* number) {
  if (shmctl(id, IPC_RMID, nullptr) == 0) return;
  shmid_ds info{};
  const int attached = shmctl(id, IPC_STAT, &info) == 0 ? static_cast<int>(info.shm_nattch) : -1;
  WARNING(2, "%s: emitter_exit: shmctl failed to remove shared memory:", number);
  WARNING(2, "%s: emitter_exit: shmid = %d, nattch =%d", number, id, attached);
}

}  // namespace

void Emitter_Update_Watch() {
  // Instructions records alone are written by the loop from the
  // instruction's record: the accesses of the instruction keep their short
  // roads, only the quiet runs close.
  uint32_t want = 0;
  if (Emitter_Records_On) {
    for (uint8_t tag : kWatchedTags)
      if (tag != TAG_INSTRUCTIONS && Emitter_Tag_Enables[tag]) want = WATCH_EVENT_STREAM;
    if (!want && Emitter_Tag_Enables[TAG_INSTRUCTIONS]) want = WATCH_EVENT_INSTRUCTIONS;
  }
  if (want == Emitter.watching) return;
  if (Emitter.watching) Watch_Interest(WATCH_EVERY_THREAD, Emitter.watching, -1);
  Emitter.watching = want;
  if (want) Watch_Interest(WATCH_EVERY_THREAD, want, 1);
}

emit_data* emitter_next_record() {
  emit_reader_region* c = Emitter.control;
  if (!c || !Emitter.ring) return nullptr;
  if (Has_Room(c)) return &Emitter.ring[EMIT_RING_INDEX(Emitter.next)];
  // A writer that gave up does not wait again for the same full ring (the
  // Footer of a machine that quits afterwards): the reader that held it is
  // gone or stuck.
  if (Emitter.gave_up || !emitter_writer(c)) return nullptr;
  return &Emitter.ring[EMIT_RING_INDEX(Emitter.next)];
}

void emitter_fill_header(emit_data* record, int tag, ThreadState* thread) {
  if (!record) return;
  record->tag = static_cast<uint8_t>(tag);
  record->cpu = thread && thread->processor ? static_cast<uint8_t>(thread->processor->cpu_number) : 255;
  record->thread = thread ? static_cast<uint8_t>(thread->index) : 255;
  record->mcm = thread && thread->mcm ? static_cast<uint8_t>(thread->mcm->number) : 0;
  Fill_Sequence(record, tag, thread ? thread->machine : nullptr);
}

void emitter_fill_header_mcm(emit_data* record, int tag, MCM* mcm) {
  if (!record) return;
  record->tag = static_cast<uint8_t>(tag);
  record->cpu = 255;
  record->thread = 255;
  record->mcm = mcm ? static_cast<uint8_t>(mcm->number) : 0;
  Fill_Sequence(record, tag, mcm ? mcm->machine : nullptr);
}

void Emitter_Publish(emit_data* record) {
  emit_reader_region* c = Emitter.control;
  if (!record || !c) return;
  // The whole record is seen before the position that releases it.
  __atomic_store_n(&c->next_write, ++Emitter.next, __ATOMIC_RELEASE);
}

void emitter_init() {
  Emitter.key = 0;
  Emitter.control_id = 0;
  Emitter.ring_id = 0;
  Emitter.control = nullptr;
  Emitter.ring = nullptr;
  Emitter.next = 0;
  Emitter.room_until = 0;
  Emitter.config_written = 0;
  Emitter.announced = 0;
}

void emitter_shm_init() {
  if (Emitter.ring) return;
  const int32_t key = EMIT_KEY(getpid());
  Emitter.key = key;
  if (!CL_Option_quiet) {
    MESSAGE("Emitter Started: PID=%d\n", static_cast<int>(getpid()));
    MESSAGE("Shared Memory Key is %d\n", key);
  }
  // Only this user reads the stream and writes the control words.
  const int control_id = shmget(key | 1, EMIT_CONTROL_SIZE, IPC_CREAT | IPC_EXCL | 0600);
  void* control = control_id < 0 ? reinterpret_cast<void*>(-1) : shmat(control_id, nullptr, 0);
  int ring_id = -1;
  void* ring = reinterpret_cast<void*>(-1);
  if (control_id < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "emitter_shm_init: shmget 1 failed");
  } else if (control == reinterpret_cast<void*>(-1)) {
    shmctl(control_id, IPC_RMID, nullptr);
    FATAL_ERROR(__FILE__, __LINE__, "emitter_shm_init: shmat 1 failed");
  } else if ((ring_id = shmget(key | 2, EMIT_RING_SIZE, IPC_CREAT | IPC_EXCL | 0600)) < 0) {
    // Typically a segment of an earlier run whose process had this id.
    std::perror("emitter_shm_init: shmget 2 failed");
    MESSAGE("EMIT_DATA_ENTRIES=%d, KEY=0x%X\n", EMIT_DATA_ENTRIES, static_cast<unsigned>(key | 2));
    MESSAGE("Removing previously allocated segment with ID %d (key 0x%lX)\n", control_id,
            static_cast<unsigned long>(key | 1));
    shmdt(control);
    shmctl(control_id, IPC_RMID, nullptr);
    FATAL_ERROR(__FILE__, __LINE__, "emitter_shm_init: shmget 2 failed");
  } else if ((ring = shmat(ring_id, nullptr, 0)) == reinterpret_cast<void*>(-1)) {
    shmdt(control);
    shmctl(control_id, IPC_RMID, nullptr);
    shmctl(ring_id, IPC_RMID, nullptr);
    FATAL_ERROR(__FILE__, __LINE__, "emitter_shm_init: shmat 2 failed");
  }
  if (ring == reinterpret_cast<void*>(-1)) {
    emitter_init();
    Emitter.set_up = 0;
    emitter_emit_config();
    return;
  }
  Emitter.control_id = control_id;
  Emitter.ring_id = ring_id;
  Emitter.control = static_cast<emit_reader_region*>(control);
  Emitter.ring = static_cast<emit_data*>(ring);
  emit_reader_region* c = Emitter.control;
  c->writer_wait_count = 0;
  c->next_write = 0;
  c->min_first = 0;
  c->all_ready = 0;
  Emitter.next = 0;
  Emitter.room_until = EMIT_DATA_ENTRIES;
  Emitter.config_written = 0;
  Emitter.set_up = 1;
  Keep_Removal_On_Internal_Error();
  emitter_emit_config();
  MESSAGE("Emitter Setup Completed\n");
}

int emitter_ready() {
  emit_reader_region* c = Emitter.control;
  if (!c) return 1;
  const int expected = c->readers_expected;
  if (expected < 1) return 1;
  if (c->readers_attached != expected) {
    Emitter.announced = 0;
    return 0;
  }
  if (!Emitter.announced) {
    MESSAGE("All readers are attached.  Checking if they are all ready...");
    Emitter.announced = 1;
  }
  // Not waited for here: a reader that died between attaching and setting
  // its slot, or a count no slots can reach, would hold the program for
  // ever. The callers poll within their own budget.
  int ready = 0;
  for (const emit_reader_slot& slot : c->reader)
    if (slot.ready) ++ready;
  if (ready < c->readers_expected) return 0;
  MESSAGE("All Ready\n");
  Emitter.announced = 0;
  if (!c->all_ready) {
    c->all_ready = 1;
    emitter_emit_config();
  }
  return 1;
}

int Emitter_Wait_Ready() {
  for (int sleeps = 0; !emitter_ready(); ++sleeps) {
    if (sleeps >= kReadySleeps) {
      WARNING(2, "Emitter is not ready. Simulation Disabled.");
      Sim_Stop(SIM_STOP_ZORVA_ERROR);
      return 0;
    }
    usleep(1000);
    Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
  }
  return 1;
}

void emitter_emit_config() {
  Emitter_Records_On = 0;
  emit_reader_region* c = Emitter.control;
  if (!c || !Emitter.ring || !c->all_ready || !Emitter.control_switch || Emitter.gave_up) {
    Emitter_Update_Watch();
    return;
  }
  Emitter_Records_On = 1;
  if (Flag_On()) DEBUG_MESSAGE("EMIT", nullptr, nullptr, "emitters_enabled = TRUE");
  Emitter_Update_Watch();
  if (Emitter.config_written) return;
  // Machines in the order they were made (the list is newest first).
  int count = 0;
  for (GenericMachine* m = Machine_List; m; m = m->next) ++count;
  for (int i = count - 1; i >= 0; --i) {
    GenericMachine* m = Machine_List;
    for (int k = 0; k < i; ++k) m = m->next;
    for (int n = 0; n < m->number_of_MCMs && m->mcms; ++n) {
      MCM* mcm = m->mcms[n];
      if (!mcm) continue;
      emit_data* header = emitter_next_record();
      if (!header) continue;
      emitter_fill_header_mcm(header, TAG_HEADER, mcm);
      Emitter_Publish(header);
      emit_data* config = emitter_next_record();
      if (!config) continue;
      Write_Config(config, m, mcm);
      Emitter_Publish(config);
    }
  }
  Emitter.config_written = 1;
}

int emitter_writer(emit_reader_region* c) {
  if (!c) return 0;
  if (!Any_Reader_Ready(c)) {
    Switch_Off(c);
    return 0;
  }
  for (int wait = 0; wait < kWriterWaits; ++wait) {
    c->writer_wait_count = c->writer_wait_count + 1;
    if (Flag_On())
      DEBUG_MESSAGE("EMIT", nullptr, nullptr, "emitter_writer is waiting... next_write is %lld, min_first is %lld",
                    static_cast<ll>(Emitter.next), static_cast<ll>(c->min_first));
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
    }
    usleep(50);
    if (Has_Room(c)) return 1;
  }
  c->writer_wait_count = c->writer_wait_count + 1;
  if (Flag_On()) DEBUG_MESSAGE("EMIT", nullptr, nullptr, "waited too long");
  if (Any_Reader_Ready(c)) WARNING(2, "Emitter write timeout... A reader must have died.");
  Switch_Off(c);
  return 0;
}

void emitter_machine_exit(MCM* mcm) {
  if (Flag_On()) DEBUG_MESSAGE("EMIT", nullptr, nullptr, "emitter_machine_exit");
  // The time stamps of later records do not come from a machine that is gone.
  if (mcm && mcm->machine && Emitter.domain && Emitter.domain->set == &mcm->machine->domains)
    Emitter.domain = nullptr;
  if (!Emitter.ring) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  emitter_fill_header_mcm(record, TAG_FOOTER, mcm);
  Emitter_Publish(record);
}

void emitter_exit() {
  if (!Emitter.ring) return;
  if (Flag_On()) DEBUG_MESSAGE("EMIT", nullptr, nullptr, "deallocate shared memory buffer");
  shmdt(Emitter.control);
  shmdt(Emitter.ring);
  Remove_Segment(Emitter.ring_id, "3");
  Remove_Segment(Emitter.control_id, "4");
  emitter_init();
  Emitter.set_up = 0;
  Emitter_Records_On = 0;
  Emitter_Update_Watch();
}

int Emitter_Expect_Readers(int count) {
  emitter_shm_init();
  if (!Emitter.control) return 0;
  __atomic_store_n(&Emitter.control->readers_expected, count, __ATOMIC_SEQ_CST);
  return 1;
}

time_domain* Emitter_Domain() { return Emitter.domain ? Emitter.domain : Machine_DefaultTimeDomain; }

void Emitter_Set_Domain(time_domain* domain) { Emitter.domain = domain; }

void emitter_emit_transaction(MCM* mcm, TRID* id, int source, uint64_t address, int length, const char* description,
                              const char* where, const char* note) {
  if (!Emitter_Tag_Enabled(TAG_TRANSACTION)) return;
  char path[128];
  if (!description && id) {
    TRID_DescToString(id, path, sizeof path, '.');
    description = path;
  }
  char cycles[24], from[16], at[24], bytes[16];
  std::snprintf(cycles, sizeof cycles, "%llu",
                static_cast<unsigned long long>(Timestamp(mcm ? mcm->machine : nullptr)));
  std::snprintf(from, sizeof from, "%d", source);
  std::snprintf(at, sizeof at, "%llX", static_cast<unsigned long long>(address));
  std::snprintf(bytes, sizeof bytes, "%d", length);
  const char* pairs[] = {"cyc",  cycles,
                         "src",  from,
                         "addr", at,
                         "len",  bytes,
                         "desc", description ? description : "",
                         "where", where ? where : "",
                         "note", note ? note : ""};
  if (!Emitter_Transaction_Wanted(description, pairs, static_cast<int>(sizeof pairs / sizeof pairs[0]))) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  emitter_fill_header_mcm(record, TAG_TRANSACTION, mcm);
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  emit_transaction& t = record->payload.transaction;
  if (id) {
    std::memcpy(t.trid, id, sizeof t.trid);
  } else {
    TRID none{};
    TRID_Invalidate(&none);
    std::memcpy(t.trid, &none, sizeof t.trid);
  }
  t.source = static_cast<uint16_t>(source);
  t.address = address;
  t.length = length;
  Put_Text(t.name, sizeof t.name, description);
  Put_Text(t.where, sizeof t.where, where);
  Put_Text(t.note, sizeof t.note, note);
  Emitter_Publish(record);
  if (id && TRID_IsDone(id)) TRID_Invalidate(id);
}

void Emitter_FillHooks() { Machine_Hooks.processor.emitter_machine_exit = emitter_machine_exit; }
