// The companion chip's interrupt controller (OpenPIC register model): 128
// external sources, 4 inter-processor interrupts and 4 global timers, per
// processor a task priority, acknowledge and end of interrupt. Devices
// raise external sources through its incoming handler; a selected request
// leaves as an interrupt packet through the chip's upstream I/O port. The
// guest reaches the registers as DCRs on the chip's DCR bus, base plus the
// register's offset, through the DCR block at the end of this header.
#pragma once

#include <cstdint>

struct ARDUN;
struct DCR_Bus;
struct IntHandler;
struct ConfigObject;
struct GLOBAL_CONFIG;
struct MMAPIentry_s;
struct IoifPortProcs;

constexpr int ARDUN_PIC_MAX_PROCESSORS = 4;
constexpr int ARDUN_PIC_N_IPI = 4;
constexpr int ARDUN_PIC_N_TIMERS = 4;
constexpr int ARDUN_PIC_N_SOURCES = 128;
constexpr int ARDUN_PIC_N_PRIORITIES = 16;
constexpr uint32_t ARDUN_PIC_TIMER_FREQUENCY = 333000000;
// Requests one processor holds queued at most; a guest that never
// acknowledges cannot grow them past this.
constexpr uint32_t ARDUN_PIC_MAX_QUEUED = 65536;
// Interrupt packet address word: class 2, destination 0x0E; the current
// priority goes into bits 24 to 31.
constexpr uint64_t ARDUN_PIC_PACKET_WORD = 0x0000020E00000000ull;

struct ARDUN_PIC_Source {
  const char* name;  // "ipi", "gti" or "xis"
  uint32_t number;   // within its kind
  uint32_t vector;   // 8 bits used
  uint32_t priority; // 0 to 15
  uint32_t pending;  // outstanding requests
  uint32_t destination;  // bit i = processor i
  uint32_t enabled;
};

struct ARDUN_PPS_s;
struct MPIC_s;

// Tracking tag "ARDUN_PIS_s": one pending request.
struct ARDUN_PIS_s {
  ARDUN_PIC_Source* source;
  ARDUN_PPS_s* processor;
  ARDUN_PIS_s* next;
};

// Tracking tag "ARDUN_PPS_s": one processor's state.
struct ARDUN_PPS_s {
  uint32_t index;
  uint32_t mask;  // 1 << index
  uint32_t chip;
  uint32_t thread;
  uint32_t timer_frequency;  // hertz
  uint32_t current_priority;
  uint32_t task_priority;
  IntHandler* outgoing;  // "Outgoing-PPS%d"
  ARDUN_PIS_s* requests[ARDUN_PIC_N_PRIORITIES];  // newest first
  uint32_t queued;  // requests in the lists, the selected one not counted
  ARDUN_PIS_s* selected;
  uint32_t eoi;  // the value last written
  MPIC_s* owner;
};

// Tracking tag "ARDUN_PIC_s".
struct ARDUN_PIC_s {
  ARDUN_PPS_s* processors[ARDUN_PIC_MAX_PROCESSORS];
  ARDUN_PIC_Source ipi[ARDUN_PIC_N_IPI];
  ARDUN_PIC_Source timer[ARDUN_PIC_N_TIMERS];
  ARDUN_PIC_Source source[ARDUN_PIC_N_SOURCES];
  uint32_t gcr_low;      // 4 bits
  uint32_t pass_through;
  uint32_t gcr_mode;     // only 0x02000000 is ever stored
  uint32_t spurious;
  IntHandler* incoming;  // "ARDUN_PIC-Incoming"
  uint32_t type_of_priority[ARDUN_PIC_N_PRIORITIES];  // recorded, never read
};

// The shadows of the DCR block: the last value put through it.
struct MPIC_Shadows {
  uint32_t vector_priority[ARDUN_PIC_N_SOURCES];
  uint32_t destination[ARDUN_PIC_N_SOURCES];
  uint32_t ipi_dispatch[4];
  uint32_t task_priority;
  uint32_t who_am_i;
  uint32_t noncrit_ack;
  uint32_t noncrit_eoi;
  uint32_t crit_ack;
  uint32_t crit_eoi;
  uint32_t mcheck_ack;
  uint32_t mcheck_eoi;
  uint32_t feature;
  uint32_t global_config;
  uint32_t vendor_type_config;
  uint32_t vendor_raw_debug;
  uint32_t vendor_revision;
  uint32_t vendor_id;
  uint32_t ipi_vector_priority[4];
  uint32_t spurious;
  uint32_t timer_frequency;
  uint32_t timer_current_count[4];
  uint32_t timer_base_count[4];
  uint32_t timer_vector_priority[4];
  uint32_t timer_destination[4];
};

// Tracking tag "MPIC_s", zeroed: the controller object the chip holds.
struct MPIC_s {
  char* path;
  char* name;
  ARDUN_PIC_s* state;
  uint32_t dcr_base;
  MPIC_Shadows shadow;
  ARDUN* parent;
  const IoifPortProcs* port_table;  // the first entry takes interrupt packets
  void* port_context;
};

// Whether register values travel byte-swapped (1) or as they are (0).
extern uint32_t ARDUN_PIC_LittleEndian;

MPIC_s* ARDUN_PIC_New();
// Names the controller under the chip, makes 1 chip of 2 threads and keeps
// the upstream port.
void ARDUN_PIC_Setup(MPIC_s* pic, ARDUN* parent, const char* name, const IoifPortProcs* port_table,
                     void* port_context);
void ARDUN_PIC_InitState(ARDUN_PIC_s* state, MPIC_s* pic, uint32_t chips, uint32_t threads_per_chip,
                         uint32_t timer_frequency, uint32_t little_endian);
// Releases the processor states and every request.
void ARDUN_PIC_FreeState(ARDUN_PIC_s* state);
// The object, its state and its handlers.
void ARDUN_PIC_Delete(MPIC_s* pic);
IntHandler* ARDUN_PIC_GetIncomingHandler(ARDUN_PIC_s* state);
int ARDUN_PIC_IncomingCallback(void* state, int operation, int16_t source);

void ARDUN_PIC_RaiseSource(ARDUN_PIC_Source* source, ARDUN_PIC_s* state);
void ARDUN_PIC_CheckDelivery(ARDUN_PPS_s* processor, int signal);
void ARDUN_PIC_EOI(ARDUN_PPS_s* processor);
void ARDUN_PIC_SetSourceConfig(ARDUN_PIC_Source* source, uint32_t value);
uint32_t ARDUN_PIC_GetSourceConfig(const ARDUN_PIC_Source* source);
int ARDUN_PIC_SourcePending(const ARDUN_PIC_Source* source);

// 32-bit register access by offset; both give 1. `request` is the
// memory access the DCR bus hands on (none allowed).
int ARDUN_PIC_MMIO_Write(void* request, ARDUN_PIC_s* state, uint64_t offset, uint64_t value, int size);
int ARDUN_PIC_MMIO_Read(void* request, ARDUN_PIC_s* state, uint64_t offset, uint64_t* value, int size);
// The register decoding; none or the text of a fault (already reported).
const char* ARDUN_PIC_RegAccess(void* request, ARDUN_PIC_s* state, uint64_t offset, uint32_t* value, int write);
const char* ARDUN_PIC_CpuRegAccess(ARDUN_PIC_s* state, ARDUN_PPS_s* processor, uint32_t reg, uint32_t* value,
                                   int write);

void ARDUN_PIC__Register_Outgoing_IntHandler(ARDUN_PIC_s* state, const IntHandler* handler);
void ARDUN_PIC__Associate_Type_Priority(MPIC_s* pic, uint32_t priority, uint32_t intr_type);

// The controller's memory-mapped device interface (no window uses it).
void* ARDUN_PIC_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void ARDUN_PIC_Quit(void* state);
extern MMAPIentry_s ARDUN_PIC_MMAPI;

// --- The DCR block.
constexpr uint32_t MPIC_DCR_BASE = 0xFFC00000;
constexpr uint32_t MPIC_DCR_READ = 1;
constexpr uint32_t MPIC_DCR_WRITE = 2;

void MPIC_ResetRegs(MPIC_s* pic);
void MPIC_Register_DCRs(MPIC_s* pic, DCR_Bus* bus, uint32_t base);
int MPIC__DCR_Put(void* request, void* pic, uint32_t number, uint64_t value, uint32_t rights, const char* name);
int MPIC__DCR_Get(void* request, void* pic, uint32_t number, uint64_t* value, uint32_t rights, const char* name);

// Fills the chip's interrupt-controller slots of the generic devices' hooks.
void Ardun_FillHooks();
