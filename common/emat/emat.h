// The effective-address map (emat): a cache that lets the fast interpreter
// and the page translator turn a guest effective address into a host
// pointer, or into a block of translated code, with three dependent table
// reads and no call into address translation.
//
// One map per hardware thread and translation context. Full translation
// fills it (emat_add) whenever it translated an access on behalf of a
// fast-path miss; segment tables are shared through a pool per memory map,
// frames (one per real 4 KB page reached through a map) through the memory
// map's inverted page table. SLB/TLB instructions, writes of the
// translation registers, mode switches and commands invalidate it; any
// table may be dropped at any time, a missing link only sends an access
// back to the slow path.
//
// Every pointer kept in the tables is a link: the 64-bit difference between
// the target and the base of the bias region, 0 for none. Generated code
// keeps the bias in a register and adds links to it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ThreadState;
struct MCM;
struct MemoryMap;
struct MemAccess;
struct GenericMachine;

// ---------------------------------------------------------------------------
// Translation contexts (a map's index; the thread picks one from its MSR).
enum : int32_t {
  EMAT_USER_XLATE = 0,
  EMAT_USER_REAL = 1,
  EMAT_SUPER_XLATE = 2,
  EMAT_SUPER_REAL = 3,
  EMAT_HYPER_XLATE = 4,
  EMAT_HYPER_REAL = 5,
};
constexpr int EMAT_CONTEXTS = 6;
// The thread's array of map slots (contexts use the first six).
constexpr int EMAT_THREAD_SLOTS = 7;

// The name of a context ("user_xlate" ...), "unknown" outside 0..5.
const char* emat_context_name(int32_t context);

// ---------------------------------------------------------------------------
// Geometry.
constexpr int EMAT_L1_SHIFT = 46;             // EA bits 63-46 index the first level
constexpr int EMAT_SEGMENT_SHIFT = 28;        // EA bits 45-28 index the second level
constexpr uint64_t EMAT_LEVEL_ENTRIES = 1ull << 18;
constexpr uint64_t EMAT_LEVEL_MASK = EMAT_LEVEL_ENTRIES - 1;
constexpr uint64_t EMAT_SEGMENT_PAGES = 1ull << 16;  // EA bits 27-12
constexpr uint64_t EMAT_BIAS_SIZE = 4ull << 20;
constexpr uint64_t EMAT_POOL_BUCKETS = 1ull << 20;   // VSID & 0xFFFFF
constexpr uint64_t EMAT_IPT_BUCKETS = 1ull << 20;    // (host page >> 12) & 0xFFFFF
constexpr uint64_t EMAT_VSID_MASK = (1ull << 52) - 1;

// Segment-table header flags, above the 52-bit VSID of KNVB_vsid.
constexpr uint64_t EMAT_SEG_K = 1ull << 55;  // storage key in force
constexpr uint64_t EMAT_SEG_N = 1ull << 54;  // no-execute
constexpr uint64_t EMAT_SEG_V = 1ull << 53;  // reached through translation
constexpr uint64_t EMAT_SEG_B = 1ull << 52;  // 1 TB segment

// ---------------------------------------------------------------------------
// Records.

// One page of a segment table: four links, in the order the code
// generators address them.
struct emat_page {
  uint64_t store;  // the page's frame (its host page link is the store target)
  uint64_t load;   // the host page
  uint64_t fetch;  // the page's frame (its translated code)
  uint64_t frame;  // the page's frame
};
static_assert(sizeof(emat_page) == 32, "four links a page");

// A segment table (region "segment"): the pages of one 256 MB segment, then
// the 40-byte header. Shared by every map that sees the same segment.
struct emat_segment {
  emat_page pages[EMAT_SEGMENT_PAGES];
  uint64_t KNVB_vsid;     // EMAT_SEG_* flags and the VSID
  uint64_t lpidr;
  uint64_t sdr1;
  emat_segment* next;     // next table of the same pool bucket
  int64_t references;     // map slots that link to it
};

// One pool bucket: the head of its chain, the next bucket in use.
struct emat_bucket {
  emat_segment* head;
  emat_bucket* next_in_use;
};

// The segment-table pool of a memory map (region "segment table").
struct segtab {
  emat_bucket buckets[EMAT_POOL_BUCKETS];
  segtab* next;           // the program's list of pools
  emat_bucket* in_use;    // buckets that hold tables
};

struct IPT;

// One real 4 KB page of guest memory reached through a map, with the
// translated code built from it and the self-modifying-code state.
struct frame_s {
  IPT* ipt;
  frame_s* next;              // same IPT bucket
  uint64_t pa;                // low 12 bits clear
  uint32_t attribute;         // page-size code of the creating access was nonzero
  char* host_page;
  uint64_t host_page_link;    // 0 while stores must come back to the slow path
  uint64_t code32;            // link of the 32-bit translated-code block, or 0
  uint64_t code64;            // link of the 64-bit block, or 0
  uint32_t self_checking;
  uint32_t translated;        // set and read by the translator
  uint16_t write_count;
  uint16_t checking_fetch_count;
  frame_s* all_next;          // the IPT's list of every frame it holds
};

// The inverted page table of a memory map (region "ipt_new").
struct IPT {
  frame_s* buckets[EMAT_IPT_BUCKETS];
  MemoryMap* owner;
  uint64_t frames;            // frames held (lets walks skip an empty table)
  frame_s* all;               // every frame held, newest first: the walks
                              // visit only the buckets these fall in
};

struct emat_entry_s {
  emat_entry_s* next;
  uint64_t ea;                // the installed segment (low 28 bits clear)
};

struct emat_entry2_s {
  emat_entry2_s* next;
  uint64_t* table;            // a second-level table
};

// One map (tag "emat_s").
struct emat_s {
  MCM* owner;                 // its memory map holds the pool and the IPT
  emat_s* next;               // the program's list of maps
  int32_t context;
  uint64_t* first_level;      // region "emat", links to second levels
  emat_entry_s* free_entries;
  emat_entry_s* active_entries;  // newest first, one per installed segment
  emat_entry2_s* second_levels;
};

// ---------------------------------------------------------------------------
// Links and the bias region.

// The bias base (made on first use; none when it cannot be mapped). The
// links are resolved on hot paths: a base made already is read inline.
char* emat_make_bias();
extern char* emat_bias_base;
inline char* emat_get_bias() { return emat_bias_base ? emat_bias_base : emat_make_bias(); }
inline uint64_t emat_link(const void* target) {
  return target ? reinterpret_cast<uint64_t>(target) - reinterpret_cast<uint64_t>(emat_get_bias()) : 0;
}
template <typename T = void>
inline T* emat_target(uint64_t link) {
  return link ? reinterpret_cast<T*>(emat_get_bias() + link) : nullptr;
}

// Byte offsets of the links inside a page entry, for the code generators.
int emat_store_offset();
int emat_load_offset();
int emat_fetch_offset();

// ---------------------------------------------------------------------------
// Maps.

emat_s* emat_new(int32_t context, MCM* owner);
void emat_alloc_l1(emat_s* map);
// Unlinks the map from the program's list and frees it with its tables.
void emat_free(emat_s* map);
// The second-level table for EA >> 46; made when missing and create is 1.
uint64_t* emat_lookup_segs(emat_s* map, uint64_t ea, int create);
// Points the slot of EA's 256 MB segment at the table (none clears it).
void emat_set_segment(emat_s* map, uint64_t ea, emat_segment* table);
// The segment table that EA's slot links to, or none.
emat_segment* emat_lookup_segment(emat_s* map, uint64_t ea);
// Installs a translated access's segment and page.
void emat_add(emat_s* map, ThreadState* thread, MemAccess* access);
// The translator's miss entry: adds the thread's fetch access, then returns
// the translated-code block of EA's page (none when any level is missing).
void* emat_add_fetch(emat_s* map, ThreadState* thread, uint64_t ea, int is64);
void* emat_lookup_xframe(emat_s* map, uint64_t ea, int is64);

// 1 when the MSR relocates the access kind (IR for fetches, DR otherwise).
int emat_translation_enabled(ThreadState* thread, uint64_t msr, int access_kind);
// The translation-source kind of the thread's state: 5 translation on;
// real mode 1/2 (hypervisor, HRMOR nonzero/zero), 3/4 (RMOR nonzero/zero).
int emat_real_address(ThreadState* thread, int is_fetch);
// The address mask and offset of a translation-source kind.
void emat_xsrc_mask_offset(ThreadState* thread, int kind, uint64_t* mask, uint64_t* offset);

// ---------------------------------------------------------------------------
// Invalidation.

void emat_invalidate_one(emat_s* map, emat_entry_s** link);
// Every installed segment of EA's 1 TB region.
void emat_invalidate_ea(emat_s* map, uint64_t ea, const char* reason);
void emat_invalidate_ea_all(emat_s** maps, uint64_t ea, const char* reason);
void emat_invalidate_ea_all(ThreadState* thread, uint64_t ea, const char* reason);
// Every installed segment of every map of the thread (leave_zero is always 0).
void EMAT_INVALIDATE_ALL(emat_s** maps, int leave_zero, const char* reason);
void EMAT_INVALIDATE_ALL(ThreadState* thread, int leave_zero, const char* reason);
// tlbia: every thread of the machine, then every pool of its memory maps.
void EMAT_TLBIA(ThreadState* thread, const char* reason);
// tlbie: the pages of the virtual page address in the pool's tables.
void segtab_tlbie(segtab* pool, uint64_t rb, int vsid_bits, int page_size_bits, int is);
void segtab_invalidate_vpn(segtab* pool, uint64_t vsid, int vsid_bits, uint64_t offset_28, int page_size_bits);
// Drops everything; maps refill lazily.
void ZAP(const char* reason, const char* file, int line);
// Zaps when the live regions grew by more than the limit since the last zap.
void utils_check(int64_t limit);

// ---------------------------------------------------------------------------
// Segment-table pools.

segtab* segtab_new();
emat_segment* segtab_lookup(segtab* pool, ThreadState* thread, uint64_t vsid, int k, int n, int v, int b,
                            int create);
// Unmaps every table of the pool.
void segtab_free(segtab* pool);
void segtab_free_all();
// Page p of the table points at the frame for the access kind.
void segment_set_frame(emat_segment* table, frame_s* frame, uint64_t ea, MemAccess* access, int is64);

// ---------------------------------------------------------------------------
// Frames and the inverted page table.

IPT* ipt_new(MemoryMap* owner);
// Frees every frame and unmaps the table.
void ipt_free(IPT* table);
// Drops every frame (and its translated code) and empties the buckets.
void ipt_clear(IPT* table);
frame_s* frame_lookup(IPT* table, const void* host_address, int create, const MemAccess* access);
frame_s* frame_new(IPT* table, uint64_t pa, char* host_page);
void* frame_get_xframe(frame_s* frame, int is64);
// frame_get_xframe for a fetch of the thread: a page without code for the
// mode counts as a fetch event of the self-modifying-code rule first.
void* frame_fetch_xframe(frame_s* frame, ThreadState* thread, int is64);
void frame_drop_xframes(frame_s* frame);
// The self-modifying-code rule (translated modes only).
void frame_event(frame_s* frame, const MemAccess* access, ThreadState* thread);
void emat_drop_frame(emat_s* map, const void* host_address);
typedef int (*frame_predicate)(frame_s* frame);
void ipt_drop_frames_if(IPT* table, frame_predicate predicate);
int frame_pred_all(frame_s* frame);
int frame_is_translated(frame_s* frame);

// ---------------------------------------------------------------------------
// Regions: anonymous private mappings, counted.

// Without swap reservation unless reserve is 1; on failure the fatal error
// "can't allocate %s (%d bytes)\n" and the fallback.
void* emat_map(const char* name, size_t length, int protection, int reserve, void* fallback);
void emat_unmap(void* address, size_t length);
// A region its owner keeps mapped to use again: counted (and traced) as
// unmapped while it is kept, and as mapped again when it is taken back.
void emat_region_keep(void* address, size_t length);
void emat_region_reuse(const char* name, void* address, size_t length);

struct emat_region_stats {
  uint64_t bytes;       // total mapped
  int32_t live;         // live regions
  int32_t live_at_zap;  // live regions just after the last zap
  int32_t reported;     // live-at-zap count last reported
  int64_t zaps;         // zaps since the last report
};
const emat_region_stats* emat_regions();

// ---------------------------------------------------------------------------
// Reports.

void emat_dump(emat_s* map, int indent);
// " [%lld Zaps]" and " [%d leaks]" as they changed since the last report.
void emat_print_zaps();

// The program's list of maps and of pools (for tests and reports).
emat_s* emat_all_maps();
segtab* emat_all_pools();

// The map's answer for the page of an address: 0 when a level is missing;
// otherwise the page's real base plus the page offset is stored through `ra`
// and its host page plus the offset is returned.
uint64_t EMAT_LookupPage(emat_s* map, uint64_t ea, uint64_t ignored, uint64_t* ra);
