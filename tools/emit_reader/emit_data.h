/* The event stream's shared memory: the record ring and the control
 * segment that the simulator (the writer) and up to ten reader processes
 * share, the event record, its tags and the payload fields readers use.
 *
 * Both sides use these declarations; the layouts are the host's natural
 * ones in host byte order, so the simulator and its readers must be built
 * for the same kind of host. On a 64-bit host the offsets are those the
 * static assertions below check. */
#ifndef PELLHARNE_EMIT_DATA_H
#define PELLHARNE_EMIT_DATA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define EMIT_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define EMIT_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Keys: the simulator's process id times 4; the control segment has the
 * key ORed with 1, the ring the key ORed with 2. */
#define EMIT_KEY(pid) ((int32_t)((uint32_t)(pid) * 4u))
#define EMIT_CONTROL_KEY(pid) (EMIT_KEY(pid) | 1)
#define EMIT_RING_KEY(pid) (EMIT_KEY(pid) | 2)

#define EMIT_DATA_ENTRIES 65536 /* records in the ring */
#define EMIT_RECORD_SIZE 288
#define EMIT_RING_SIZE (EMIT_DATA_ENTRIES * EMIT_RECORD_SIZE) /* 18,874,368 bytes */
#define EMIT_CONTROL_SIZE 280
#define EMIT_MAX_READERS 10
#define EMIT_MAX_HISTORY 65535
/* The ring entry of a sequence number. */
#define EMIT_RING_INDEX(seq) ((uint32_t)((seq) & (EMIT_DATA_ENTRIES - 1)))

/* One reader's slot: written by that reader only. */
typedef struct emit_reader_slot {
  volatile uint64_t first;   /* the oldest sequence number it still keeps */
  volatile uint64_t current; /* the record it is on */
  volatile int32_t history;  /* how many records behind current it keeps */
  volatile int32_t ready;    /* 1 while attached and reading */
} emit_reader_slot;

/* The control segment. Every field is read afresh at every look. */
typedef struct emit_reader_region {
  volatile int32_t all_ready;        /* writer: every expected reader is attached and ready */
  volatile int32_t readers_attached; /* readers */
  volatile int32_t readers_expected; /* the simulator's expect command, or a reader tool */
  int32_t reserved;
  volatile uint64_t writer_wait_count; /* writer: passes of its full-ring wait */
  volatile uint64_t next_write;        /* writer: the sequence number of the next record */
  volatile uint64_t min_first;         /* readers: the smallest first of the ready slots */
  emit_reader_slot reader[EMIT_MAX_READERS];
} emit_reader_region;

/* Tags: one per kind of record. */
enum emit_tag {
  TAG_HEADER = 0x01,
  TAG_FOOTER = 0x02,
  TAG_MEMORY_WRITE = 0x03,
  TAG_MEMORY_READ = 0x04,
  TAG_INSTRUCTIONS = 0x05,
  TAG_MSR = 0x0A,
  TAG_OLVEX_LOAD = 0x0C,
  TAG_OLVEX_UNLOAD = 0x0D,
  TAG_PID_KILLED = 0x0E,
  TAG_PID_CREATED = 0x0F,
  TAG_PID_EXITED = 0x10,
  TAG_PID_EXECED = 0x11,
  TAG_PID_RESUMED = 0x12,
  TAG_I_PAGE_MISS = 0x13,
  TAG_D_PAGE_MISS = 0x14,
  TAG_CONFIG = 0x15,
  TAG_MEMORY_DATA_FAULT = 0x16,
  TAG_NMP_L3PREFETCH = 0x1B,
  TAG_MU_READ = 0x1C,
  TAG_MU_WRITE = 0x1D,
  TAG_DRAM_WRITE = 0x1E,
  TAG_DRAM_READ = 0x1F,
  TAG_TID_CREATE = 0x20,
  TAG_TID_KILL = 0x21,
  TAG_ERAT_INIT = 0x24,
  TAG_ERAT_INVALIDATE = 0x25,
  TAG_ERAT_FIND_MAPPING = 0x26,
  TAG_ERAT_ADD_MAPPING = 0x27,
  TAG_SEGTAB_LOOKUP = 0x28,
  TAG_PAGETAB_LOOKUP = 0x29,
  TAG_ITLB_MISS = 0x2A,
  TAG_DTLB_MISS = 0x2B,
  TAG_TLB_INST_MISS = 0x2C,
  TAG_TLB_DATA_MISS = 0x2D,
  TAG_SLB_INST_MISS = 0x2E,
  TAG_SLB_DATA_MISS = 0x2F,
  TAG_ENTER_IDLE = 0x32,
  TAG_EXIT_IDLE = 0x33,
  TAG_SUPER_MODE = 0x34,
  TAG_PROBLEM_MODE = 0x35,
  TAG_KTHREAD_CREATE = 0x36,
  TAG_FIT_INTERRUPT = 0x37,
  TAG_PIT_INTERRUPT = 0x38,
  TAG_ALIGN_EXCEPTION = 0x39,
  TAG_EXTERNAL_INT = 0x3A,
  TAG_DTLB_HIT = 0x3E,
  TAG_ITLB_HIT = 0x3F,
  TAG_TLB_INST_HIT = 0x40,
  TAG_TLB_DATA_HIT = 0x41,
  TAG_SLB_HIT = 0x42,
  TAG_KERNEL_LOAD_DONE = 0x43,
  TAG_KERNEL_THREAD_CALL = 0x44,
  TAG_KERNEL_MMAP_CALL = 0x45,
  TAG_SAMPLE_REGION = 0x5A, /* a sample reader's region record */
  TAG_SAMPLE_CYCLES = 0x5E, /* a sample reader's cycle record */
  TAG_CHANGE_FLOW = 0x60,
  TAG_DATA_PREFIX = 0x61,
  TAG_INTERRUPT = 0x62,
  TAG_L1_ICACHE_HIT = 0x70,
  TAG_L1_ICACHE_MISS = 0x71,
  TAG_L1_DCACHE_HIT = 0x72,
  TAG_L1_DCACHE_MISS = 0x73,
  TAG_L2_CACHE_HIT = 0x74,
  TAG_L2_CACHE_MISS = 0x75,
  TAG_L3_CACHE_MISS = 0x77,
  TAG_DATA_CACHE_FLUSH = 0x78,
  TAG_INST_CACHE_FLUSH = 0x79,
  TAG_CACHE_ADDRESSED = 0x7A,
  TAG_START_STATS = 0xEE,
  TAG_STOP_STATS = 0xEF,
  TAG_DUMP_STATS = 0xF0,
  TAG_REAL_MEM_WRITE = 0xF1,
  TAG_REAL_MEM_READ = 0xF2,
  TAG_BUS_WAIT = 0xF3,
  TAG_LPIDR = 0xF4,
  TAG_ANNOTATIONS = 0xF5,
  TAG_TRANSACTION = 0xF6,
  TAG_TIME_PRINT = 0xF7,
  TAG_MTRACE = 0xF8
};

/* Instruction class bits of an Instructions record (several may be set). */
enum emit_instruction_class {
  EMIT_CLASS_ARITHMETIC = 0x1,
  EMIT_CLASS_BRANCH = 0x2,
  EMIT_CLASS_CACHE = 0x4,
  EMIT_CLASS_COMPARE = 0x8,
  EMIT_CLASS_CONDITION_REGISTER = 0x10,
  EMIT_CLASS_FLOATING_POINT = 0x40,
  EMIT_CLASS_LOAD = 0x100,
  EMIT_CLASS_LOGICAL = 0x200,
  EMIT_CLASS_STORE = 0x1000,
  EMIT_CLASS_TRANSLATION = 0x4000,
  EMIT_CLASS_VECTOR = 0x8000
};

/* Payloads, by tag (the fields readers use). Strings end in a NUL within
 * their field; the writer cuts them to it. */
typedef struct emit_instruction { /* Instructions */
  uint64_t ea;         /* the fetch address */
  uint64_t erat_word;  /* the fetch translation's second word (0 in real mode) */
  uint64_t ra;         /* the real address */
  uint32_t word;       /* the instruction word */
  uint32_t class_bits; /* EMIT_CLASS_* */
} emit_instruction;

typedef struct emit_config { /* Config, one per MCM */
  int32_t cpus;
  int32_t reserved0;
  int64_t memory_size;
  int64_t clock_mhz;
  int32_t disk_latency;
  float cycles_per_instruction;
  int32_t l1d_block_size;
  int32_t l1i_block_size;
  int32_t cache[5]; /* L2 line size, L1I and L1D sets x ways, L2 sets x ways, L1s per L2 */
  int32_t threads;
} emit_config;

typedef struct emit_value { /* MSR, LPIDR, Bus_Wait, Interrupt, Super_Mode, Problem_Mode */
  uint64_t value;
} emit_value;

typedef struct emit_olvex { /* Olvex_Load, Olvex_Unload */
  int32_t pid;
  char name[84];
  uint64_t text_space;
  uint64_t text_address;
  int32_t text_length;
  int32_t reserved0;
  uint64_t data_space;
  uint64_t data_address;
  int32_t data_length;
} emit_olvex;

typedef struct emit_process { /* Pid_*, Tid_*, KThread_Create */
  char path[80];
  int32_t parent_pid;
  int32_t pid;
  int32_t tid;
  uint32_t flags;
} emit_process;

typedef struct emit_exception { /* FIT_Interrupt .. External_Int */
  uint64_t address;
  uint32_t frame;
  uint32_t instruction;
  uint32_t length;
} emit_exception;

typedef struct emit_mmap { /* Kernel_MMap_Call */
  char path[80];
  uint64_t address;
  int32_t length;
  int32_t protection;
  int32_t flags;
  int32_t offset;
} emit_mmap;

typedef struct emit_transaction { /* Transaction */
  unsigned char trid[80]; /* a TRID (trans_id.h) byte for byte */
  uint16_t source;
  uint64_t address;
  int32_t length;
  char name[32];
  char where[32];
  char note[64];
} emit_transaction;

typedef struct emit_sample_region { /* TAG_SAMPLE_REGION */
  unsigned char reserved[36];
  char name[228]; /* to the record's end */
} emit_sample_region;

typedef struct emit_sample_cycles { /* TAG_SAMPLE_CYCLES */
  unsigned char reserved[16];
  uint64_t cycles;
} emit_sample_cycles;

typedef struct emit_cache_miss { /* L1_ICache_Miss, L1_DCache_Miss, L2_Cache_Miss */
  uint64_t ea;
  uint64_t origin_ea; /* the access's effective address as it was formed */
  uint64_t ra;
  uint32_t length;
  uint32_t word_a;
  uint32_t word_b;
  uint32_t zero;      /* 0 */
  uint8_t read;       /* L1D and L2: 1 for a read miss, 0 for a write miss */
  uint8_t pad;        /* 0 */
} emit_cache_miss;

/* One record of the ring (288 bytes). */
typedef struct emit_data {
  uint8_t tag;
  uint8_t cpu;    /* the processor's number; 255: not about a processor */
  uint8_t thread; /* the hardware thread's number in it; 255: none */
  uint8_t mcm;
  uint8_t reserved[4];
  uint64_t seqid;     /* the record's sequence number */
  uint64_t timestamp; /* simulated time in cycles of the emitter's time domain */
  union {
    unsigned char bytes[264];
    emit_instruction inst;
    emit_config config;
    emit_value value;
    emit_olvex olvex;
    emit_process process;
    emit_exception exception;
    emit_mmap mmap;
    emit_transaction transaction;
    emit_sample_region region;
    emit_sample_cycles sample;
    emit_cache_miss miss;
  } payload;
} emit_data;

#define EMIT_OFFSET_OK(member, at) EMIT_STATIC_ASSERT(offsetof(emit_data, member) == (at), #member " offset")
EMIT_STATIC_ASSERT(sizeof(emit_data) == EMIT_RECORD_SIZE, "an event record is 288 bytes");
EMIT_STATIC_ASSERT(sizeof(emit_reader_slot) == 24, "a reader slot is 24 bytes");
EMIT_STATIC_ASSERT(sizeof(emit_reader_region) == EMIT_CONTROL_SIZE, "the control segment is 280 bytes");
EMIT_STATIC_ASSERT(offsetof(emit_reader_region, writer_wait_count) == 16 &&
                       offsetof(emit_reader_region, next_write) == 24 &&
                       offsetof(emit_reader_region, min_first) == 32 && offsetof(emit_reader_region, reader) == 40,
                   "the control segment's layout");
EMIT_OFFSET_OK(seqid, 8);
EMIT_OFFSET_OK(timestamp, 16);
EMIT_OFFSET_OK(payload.inst.ea, 24);
EMIT_OFFSET_OK(payload.inst.erat_word, 32);
EMIT_OFFSET_OK(payload.inst.ra, 40);
EMIT_OFFSET_OK(payload.inst.word, 48);
EMIT_OFFSET_OK(payload.inst.class_bits, 52);
EMIT_OFFSET_OK(payload.config.memory_size, 32);
EMIT_OFFSET_OK(payload.config.clock_mhz, 40);
EMIT_OFFSET_OK(payload.config.cycles_per_instruction, 52);
EMIT_OFFSET_OK(payload.config.l1d_block_size, 56);
EMIT_OFFSET_OK(payload.config.threads, 84);
EMIT_OFFSET_OK(payload.olvex.name, 28);
EMIT_OFFSET_OK(payload.olvex.text_space, 112);
EMIT_OFFSET_OK(payload.olvex.text_length, 128);
EMIT_OFFSET_OK(payload.olvex.data_space, 136);
EMIT_OFFSET_OK(payload.olvex.data_length, 152);
EMIT_OFFSET_OK(payload.process.parent_pid, 104);
EMIT_OFFSET_OK(payload.process.flags, 116);
EMIT_OFFSET_OK(payload.exception.frame, 32);
EMIT_OFFSET_OK(payload.exception.length, 40);
EMIT_OFFSET_OK(payload.mmap.address, 104);
EMIT_OFFSET_OK(payload.mmap.offset, 124);
EMIT_OFFSET_OK(payload.transaction.source, 104);
EMIT_OFFSET_OK(payload.transaction.address, 112);
EMIT_OFFSET_OK(payload.transaction.length, 120);
EMIT_OFFSET_OK(payload.transaction.name, 124);
EMIT_OFFSET_OK(payload.transaction.where, 156);
EMIT_OFFSET_OK(payload.transaction.note, 188);
EMIT_OFFSET_OK(payload.region.name, 60);
EMIT_OFFSET_OK(payload.sample.cycles, 40);
EMIT_OFFSET_OK(payload.miss.ea, 24);
EMIT_OFFSET_OK(payload.miss.ra, 40);
EMIT_OFFSET_OK(payload.miss.length, 48);
EMIT_OFFSET_OK(payload.miss.word_a, 52);
EMIT_OFFSET_OK(payload.miss.read, 64);
#undef EMIT_OFFSET_OK

#ifdef __cplusplus
}
#endif

#endif
