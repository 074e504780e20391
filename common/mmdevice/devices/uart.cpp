// The UART device.
#include "common/mmdevice/devices/uart.h"

#include <cstdio>
#include <cstring>

#include "common/intcontrol/inthandler.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Emulates a serial port whose registers the guest reaches through UART_Read and UART_Write and
// whose far end is a console. UART_Init builds the record, maps its range and, for an enabled
// UART, opens a window and may start a job that has UART_Tick fetch at most one console character
// per period. Output goes straight to the console from the register write. Ticks and accepted
// register accesses end in Evaluate, which refreshes the status bits and can move the interrupt
// line to match the shared receive and transmit state. FreeRecord releases the record and what it
// owns.
#define UART_DEBUG(...)                                                            \
  do {                                                                             \
    if (DebugFlag_IsOn(DEBUG_UART)) DEBUG_MESSAGE("UART", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Register bits.
constexpr uint8_t IER_RX_DATA = 0x01;    // received data available
constexpr uint8_t IER_THR_EMPTY = 0x02;  // transmit holding register empty
// The guest's byte is stored whole by UART_Write; Evaluate applies this mask straight afterwards.
constexpr uint8_t IER_MASK = 0x0F;       // the enable bits that exist
constexpr uint8_t IIR_NO_INTERRUPT = 0x01;
constexpr uint8_t IIR_THR_EMPTY = 0x02;
constexpr uint8_t IIR_RX_DATA = 0x04;
constexpr uint8_t IIR_FIFOS_ON = 0xC0;
constexpr uint8_t FCR_FIFO_ENABLE = 0x01;
constexpr uint8_t FCR_CLEAR_RX = 0x02;
constexpr uint8_t FCR_CLEAR_TX = 0x04;
constexpr int FCR_TRIGGER_SHIFT = 6;     // receive trigger level, bits 7:6
constexpr uint8_t LCR_DLAB = 0x80;       // divisor latch access
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t MCR_LOOPBACK = 0x10;
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_OVERRUN_ERROR = 0x02;
constexpr uint8_t LSR_PARITY_ERROR = 0x04;
constexpr uint8_t LSR_THR_EMPTY = 0x20;
constexpr uint8_t LSR_TRANSMITTER_EMPTY = 0x40;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

constexpr const char* kDefaultFrequency = "1/10000";
// The first index is the write flag, the second the register offset; offsets 0 and 2 name
// different registers for reads and writes.
constexpr const char* kRegisterNames[2][UART_REGISTER_COUNT] = {
    {"RBR", "IER", "IIR", "LCR", "MCR", "LSR", "MSR", "SCR"},  // reads
    {"THR", "IER", "FCR", "LCR", "MCR", "LSR", "MSR", "SCR"},  // writes
};
constexpr const char* kLatchNames[2] = {"DLL", "DLM"};

// The offset must already be checked against UART_REGISTER_COUNT. With the latch bit set, offsets
// 0 and 1 name the two halves of the divisor instead.
const char* RegisterName(const UART* uart, uint64_t offset, int write) {
  if ((uart->lcr & LCR_DLAB) && offset < 2) return kLatchNames[offset];
  return kRegisterNames[write][offset];
}

// Control characters are shown in caret form: 10 becomes "^J", as 10 + 64 is 'J'. The text lives
// in the caller's buffer, so it lasts only as long as that does.
const char* CharText(int c, char (&text)[8]) {
  if (c < 0) std::snprintf(text, sizeof text, "none");
  else if (c < 32) std::snprintf(text, sizeof text, "^%c", c + 64);
  else std::snprintf(text, sizeof text, "%c", c);
  return text;
}

bool Dlab(const UART* uart) { return (uart->lcr & LCR_DLAB) != 0; }
bool FifoOn(const UART* uart) { return (uart->fcr & FCR_FIFO_ENABLE) != 0; }

GenericMachine* MachineOf(const UART* uart) { return InstanceLink__GetMachine(uart->link); }

bool OnCompanionChip(const UART* uart) {
  GenericMachine* machine = MachineOf(uart);
  return machine && machine->ardun_present;
}

// Resetting the count alone would not do: the two ring positions must agree again, so that the
// next character stored is the next one read.
void EmptyReceiveFifo(UART* uart) { uart->fifo_count = uart->fifo_read = uart->fifo_write = 0; }

// Decides whether buffered input is worth an interrupt. Either the count reaches the trigger
// level, or fewer characters have waited long enough without a new arrival. Without the second
// rule, 3 characters under a level of 8 could wait forever.
bool FifoTriggers(const UART* uart) {
  if (uart->fifo_count == 0) return false;
  uint32_t level = UART_TriggerLevel(uart->fcr);
  if (uart->fifo_count >= level) {
    UART_DEBUG("Input triggers interrupt, %d in buffer >= %d", uart->fifo_count, level);
    return true;
  }
  if (uart->idle_ticks >= UART_IDLE_TRIGGER_TICKS) {
    UART_DEBUG("Time triggers interrupt, %d in buffer", uart->fifo_count);
    return true;
  }
  return false;
}

// The enable bit gates both modes. With the FIFO off, one held character is enough; -1 stands for
// none.
bool DataDue(const UART* uart) {
  if (!(uart->ier & IER_RX_DATA)) return false;
  return FifoOn(uart) ? FifoTriggers(uart) : uart->rcv_char != -1;
}

// Received data outranks the empty transmitter. While data is due, the transmit cause is neither
// reported nor acknowledged, so it is still there for a later read. Because of the
// acknowledgement, call this only for a real register read.
uint8_t ReadIIR(UART* uart) {
  uint8_t id = IIR_NO_INTERRUPT;
  if (DataDue(uart)) {
    id = IIR_RX_DATA;
  } else if ((uart->ier & IER_THR_EMPTY) && uart->transmit_empty) {
    id = IIR_THR_EMPTY;
    uart->transmit_empty = 0;  // reading the cause acknowledges it
  }
  return FifoOn(uart) ? static_cast<uint8_t>(id | IIR_FIFOS_ON) : id;
}

// Brings the status registers up to date and, when asked, the line.
void Evaluate(UART* uart, bool update_line) {
  // UART_Write may have stored bits that do not exist, so they are dropped before the register is
  // used or read back.
  uart->ier &= IER_MASK;
  if (uart->mcr & MCR_LOOPBACK) {
    uart->msr |= MSR_CTS;
    if (uart->mcr & MCR_DTR) uart->msr |= MSR_DSR | MSR_CTS;
    if (uart->mcr & MCR_OUT1) uart->msr |= MSR_RI;
    if (uart->mcr & MCR_OUT2) uart->msr |= MSR_DCD;
  }
  bool waiting = uart->fifo_count > 0 || uart->rcv_char != -1;
  // Data-ready is derived from the receive state each time, so a value the guest wrote to this bit
  // does not last. The other status bits are kept.
  uart->lsr = static_cast<uint8_t>((uart->lsr & ~LSR_DATA_READY) | (waiting ? LSR_DATA_READY : 0));
  // A line nobody connected has no state to keep in step with.
  if (!update_line || !IntHandler__IsInitialized(uart->handler)) return;
  const bool fifo = FifoOn(uart);
  const bool data = DataDue(uart);
  const bool transmit = (uart->ier & IER_THR_EMPTY) && uart->transmit_empty;
  const int state = IntHandler__Query(uart->handler, uart->intr);
  // The line is called only when its state has to change: raised from 0 when a cause exists,
  // lowered from 1 when none is left. Other query results leave it alone.
  if (state == 1) {
    if (!data && !transmit) IntHandler__Lower(uart->handler, uart->intr, fifo ? "FIFO-LOWER" : "NO-FIFO-LOWER");
  } else if (state == 0) {
    // Data comes before transmit here too, in step with the order in which ReadIIR reports the
    // causes.
    if (data)
      IntHandler__Raise(uart->handler, uart->intr, fifo ? "FIFO-DATA-AVAIL" : "NO-FIFO-DATA-AVAIL");
    else if (transmit)
      IntHandler__Raise(uart->handler, uart->intr, fifo ? "FIFO-TRANSMIT-EMPTY" : "NO-FIFO-TRANSMIT-EMPTY");
  }
  if (DebugFlag_IsOn(DEBUG_UART)) {
    int now = IntHandler__Query(uart->handler, uart->intr);
    DEBUG_MESSAGE("UART", nullptr, nullptr, "UART %d:    interrupt-state=%s", uart->number, now == 1 ? "ON" : "OFF");
    DEBUG_MESSAGE("UART", nullptr, nullptr, "   iir=0x%02X ier=0x%02X rcv_char=0x%02X", uart->iir, uart->ier,
                  uart->rcv_char & 0xFF);
    DEBUG_MESSAGE("UART", nullptr, nullptr, "   lsr=0x%02X transmit_empty=0x%02X", uart->lsr, uart->transmit_empty);
  }
}

void UartJob(void* argument) {
  auto* uart = static_cast<UART*>(argument);
  for (;;) {
    // The period may change as the machine's domains are re-evaluated.
    uint64_t period = uart->domain && uart->domain->scale ? uart->domain->scale : 1;
    current_delay_ticks(period);
    UART_Tick(uart);
  }
}

// Creates nothing, because UART_Init makes the record itself and hands it over when it defines the
// range.
void* MmapiInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  UART_DEBUG("Init called for UART");
  return nullptr;
}

// The quit entry frees the whole UART, so whoever tears down the map entry ends the record's life.
MMAPIentry_s UART_MMAPI = {
    .word = 0,
    .init = MmapiInit,
    .quit = UART_Delete,
    .read = UART_Read,
    .write = UART_Write,
    .block_read = nullptr,
    .block_write = nullptr,
    .resolve = nullptr,
};

// Also called by UART_Init for a record that is only partly built, hence the test before each
// resource is released.
void FreeRecord(UART* uart) {
  // The module may keep the UART for its teardown, which comes later.
  MCM* mcm = InstanceLink__GetMcm(uart->link);
  if (mcm && mcm->uart == uart) mcm->uart = nullptr;
  // The job is deleted before the console, domain and handler, since UartJob and UART_Tick use all
  // three.
  if (uart->job) job_delete(uart->job);
  if (uart->console) Console_Quit(uart->console);
  if (uart->domain) TimeDomain_Undeclare(uart->domain);
  if (uart->handler) IntHandler__Free(uart->handler);
  Tracked_Free(uart->display_name, __FILE__, __LINE__);
  Tracked_Free(uart->device_path, __FILE__, __LINE__);
  Tracked_Free(uart->device_name, __FILE__, __LINE__);
  Tracked_Free(uart, __FILE__, __LINE__);
}

}  // namespace

uint32_t UART_TriggerLevel(uint8_t fcr) {
  static const uint32_t kLevels[4] = {1, 4, 8, 14};
  // An 8-bit value shifted by 6 leaves 0-3, which fits the table. A control byte of 0x81 gives
  // index 2, so 8 characters.
  return kLevels[fcr >> FCR_TRIGGER_SHIFT];
}

// With these defaults start equals end and the UART is off, so UART_Init maps no range, opens no
// window and starts no job.
void UART_DefineConfig(ConfigObject* config, const char* prefix) {
  ConfigObject__Define(config, prefix, "start", "0", "UART beginning address");
  ConfigObject__Define(config, prefix, "end", "0", "UART ending address");
  ConfigObject__Define(config, prefix, "intr", "0", "UART interrupt value");
  ConfigObject__Define(config, prefix, "enabled", "off", "UART enable flag");
  ConfigObject__Define(config, prefix, "frequency", kDefaultFrequency, "Rate at which the UART ticks");
}

MMAPIentry_s* UART_GetMMAPI() { return &UART_MMAPI; }

// Returns null when the record cannot be allocated, the start address is not found or the
// frequency cannot be set up; in the last two cases the partial record is freed first. A disabled
// UART still gets a record, a console and, if start and end differ, its range.
UART* UART_Init(const char* display_name, InstanceLink* link, ConfigObject* config, const char* parent,
                const char* name, MapList* companion_map) {
  auto* uart = static_cast<UART*>(Tracked_Calloc(sizeof(UART), sizeof(UART), "UART", __FILE__, __LINE__));
  if (uart == nullptr) return nullptr;
  uart->link = link;
  uart->device_name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  uart->device_path = parent && parent[0] ? Tracked_StrJoin(parent, name, '/', __FILE__, __LINE__)
                                          : Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  uart->display_name = Tracked_Strdup(display_name ? display_name : "", __FILE__, __LINE__);
  uart->number = -1;

  uint64_t value = 0;
  if (!Find_Config_Param_Int(config, parent, name, '/', "start", &value)) {
    FreeRecord(uart);
    return nullptr;
  }
  uart->start = value;
  Find_Config_Param_Int(config, parent, name, '/', "end", &value);
  uart->end = value;
  Find_Config_Param_Int(config, parent, name, '/', "intr", &value);
  uart->intr = static_cast<int16_t>(value);
  int32_t enabled = 0;
  Find_Config_Param_Bool(config, parent, name, '/', "enabled", &enabled);
  uart->enabled = enabled ? 1 : 0;

  GenericMachine* machine = InstanceLink__GetMachine(link);
  time_domain* base = machine ? machine->base_domain : nullptr;
  Clock_Init_Base(&uart->clock);
  // Begins at a 1:1 ratio to the machine's base clock; the frequency text below then sets the
  // actual rate. Without a machine there is no base clock to refer to.
  Clock_SetRatio(&uart->clock, Ratio_Pair{1, 1}, machine ? &machine->base_clock : nullptr);
  char key[CONFIG_KEY_BUFFER];
  const char* text = Config_ParamLookup(config, parent, name, '/', "frequency", key, sizeof key);
  if (!ConfigValue_ToFrequency(base, text ? key : "frequency", text ? text : kDefaultFrequency, &uart->clock)) {
    FATAL_ERROR(__FILE__, __LINE__, "UART__New (%s) had difficulty setting up frequency", uart->display_name);
    FreeRecord(uart);
    return nullptr;
  }
  uart->domain = Machine_DeclareTimeDomain(link, uart->display_name, &uart->clock);

  uart->handler = IntHandler__New("UART Int");
  uart->iir = IIR_NO_INTERRUPT;
  // The transmitter starts out empty and ready, and as UART_Write passes each byte on at once, it
  // has no busy phase.
  uart->lsr = LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
  uart->transmit_empty = 1;
  // Needs a signed type wider than a byte, so that -1 for "no character" differs from a received
  // 0xFF.
  uart->rcv_char = -1;
  uart->console = Console_New(uart->display_name, machine);

  // Equal start and end mean that there is no range to map.
  if (uart->start != uart->end) {
    // With the companion chip present, the UART belongs in that chip's own map; if none was
    // passed, it stays unmapped and only a debug message tells of it.
    if (machine && machine->ardun_present) {
      if (companion_map)
        MapList_Define(companion_map, config, machine->global_config, uart->display_name, &UART_MMAPI, uart->start,
                       uart->end, uart);
      else
        UART_DEBUG("OPB Mappings is NULL");
    } else {
      InstanceLink__MemMap_Define(link, uart->display_name, &UART_MMAPI, uart->start, uart->end, uart);
    }
  }

  if (uart->enabled) {
    char title[256];
    std::snprintf(title, sizeof title, "UART(%s)", uart->display_name);
    UART_DEBUG("Create console window %s", title);
    Console_StartXterm(uart->console, title);
    tsim* sim = InstanceLink__GetTsim(link);
    // An interrupt number of -1 means no job. UART_Tick is the place where console input is
    // fetched, so without the job no input arrives by itself.
    if (uart->intr != -1 && sim) uart->job = job_new(sim, "UART", nullptr, UartJob, uart);
  }
  return uart;
}

// Evaluate drives the interrupt through the UART's own handler, which takes on the given one's
// connection here.
void UART_SetIntHandler(UART* uart, IntHandler* handler) { IntHandler__Copy(uart->handler, handler); }

// A disabled UART gives null even though UART_Init made a console for it.
ConsoleDevice* UART_GetConsole(UART* uart) { return uart && uart->enabled ? uart->console : nullptr; }

int UART_IsEnabled(UART* uart) { return uart ? uart->enabled : 0; }

// Closes the console but keeps the record, which UART_Delete frees later. Clearing the pointer
// keeps FreeRecord from closing the console twice, and clearing enabled makes a repeated call
// return at once.
void UART_Quit(UART* uart) {
  if (uart == nullptr || !uart->enabled) return;
  Console_Quit(uart->console);
  uart->console = nullptr;
  uart->enabled = 0;
}

void UART_Delete(void* private_data) {
  auto* uart = static_cast<UART*>(private_data);
  if (uart) FreeRecord(uart);
}

void UART_Tick(UART* uart) {
  char text[8];
  if (FifoOn(uart)) {
    // Counts the ticks that characters have waited; the arrival below sets it back to 0, so
    // FifoTriggers measures the gap since the last one.
    if (uart->fifo_count > 0) uart->idle_ticks++;
    // With a full FIFO the console is not read at all, so no buffered character is overwritten.
    if (uart->fifo_count < UART_FIFO_SIZE) {
      int c = Console_Read(uart->console);
      if (c >= 0) {
        uart->fifo[uart->fifo_write] = static_cast<uint8_t>(c);
        uart->fifo_write = (uart->fifo_write + 1) % UART_FIFO_SIZE;
        uart->fifo_count++;
        uart->idle_ticks = 0;
        UART_DEBUG("UART_Tick Read c='%s' into FIFO", CharText(c, text));
      }
    }
  } else if (uart->rcv_char == -1) {
    int c = Console_Read(uart->console);
    if (c >= 0) {
      uart->rcv_char = static_cast<int16_t>(c);
      UART_DEBUG("UART_Tick Read c='%s' (FIFO OFF)", CharText(c, text));
    }
  }
  // Renews the transmit cause that reading the IIR acknowledged, so a guest that keeps this
  // interrupt enabled gets it again at the next tick.
  uart->transmit_empty = 1;
  Evaluate(uart, true);
}

int UART_Read(MemMapAccess*, void* private_data, uint64_t offset, uint64_t* value, int, int) {
  auto* uart = static_cast<UART*>(private_data);
  // The companion chip's bus hands over its own offsets.
  if (OnCompanionChip(uart)) offset -= uart->start;
  // On the companion chip an offset below start wraps to a huge value in the subtraction above and
  // is caught here as well.
  if (offset >= UART_REGISTER_COUNT) {
    FATAL_ERROR(__FILE__, __LINE__, "UART_Read: illegal offset 0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  UART_DEBUG("UART_Read uart%d offset 0x%016llX ((ier=0x%02X, transmit_empty=0x%02X, rcv_char=0x%02X))",
             uart->number, static_cast<ull>(offset), uart->ier, uart->transmit_empty, uart->rcv_char & 0xFF);
  char text[8];
  uint64_t v = 0;
  switch (offset) {
    case UART_RBR_THR_DLL:
      if (Dlab(uart)) {
        v = uart->divisor & 0xFF;
      } else if (FifoOn(uart)) {
        if (uart->fifo_count == 0) {
          UART_DEBUG("Reading from empty UART FIFO");
          // Matches what the other mode returns for no character.
          v = 0xFFFFFFFF;
        } else {
          v = uart->fifo[uart->fifo_read];
          uart->fifo_count--;
          uart->fifo_read = (uart->fifo_read + 1) % UART_FIFO_SIZE;
          uart->idle_ticks = 0;
          UART_DEBUG("FIFO read %s", CharText(static_cast<int>(v), text));
        }
      } else {
        // Widened with its sign to 32 bits and only then made unsigned, so -1 reads as 0xFFFFFFFF
        // and not as 64 one bits. Reading empties the holder, which lets UART_Tick fetch the next
        // character.
        v = static_cast<uint32_t>(static_cast<int32_t>(uart->rcv_char));
        UART_DEBUG("RBR read %s", CharText(uart->rcv_char, text));
        uart->rcv_char = -1;
      }
      break;
    case UART_IER_DLM: v = Dlab(uart) ? (uart->divisor >> 8) : uart->ier; break;
    // Reading has a side effect: ReadIIR may clear the transmit cause. The stored copy serves the
    // debug output in Evaluate.
    case UART_IIR_FCR: v = uart->iir = ReadIIR(uart); break;
    case UART_LCR: v = uart->lcr; break;
    case UART_MCR: v = uart->mcr | MCR_DTR; break;
    case UART_LSR: v = uart->lsr & static_cast<uint8_t>(~(LSR_OVERRUN_ERROR | LSR_PARITY_ERROR)); break;
    case UART_MSR: v = uart->msr; break;
    default: v = uart->scr; break;
  }
  *value = v;
  UART_DEBUG("UART_Read ADDR:0x%016llX REG:%s --> 0x%02X", static_cast<ull>(offset), RegisterName(uart, offset, 0),
             static_cast<unsigned>(v & 0xFF));
  // The read may have taken the last character or acknowledged the transmit cause, so the line may
  // have to drop now.
  Evaluate(uart, true);
  return 1;
}

int UART_Write(MemMapAccess*, void* private_data, uint64_t offset, uint64_t value, int, int) {
  auto* uart = static_cast<UART*>(private_data);
  if (OnCompanionChip(uart)) offset -= uart->start;
  if (offset >= UART_REGISTER_COUNT) {
    FATAL_ERROR(__FILE__, __LINE__, "UART_Write: illegal offset 0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  UART_DEBUG("UART_Write uart%d offset 0x%016llX ((ier=0x%02X, transmit_empty=0x%02X, rcv_char=0x%02X))",
             uart->number, static_cast<ull>(offset), uart->ier, uart->transmit_empty, uart->rcv_char & 0xFF);
  UART_DEBUG("UART_Write offset:0x%016llX REG:%s <-- 0x%016llX", static_cast<ull>(offset),
             RegisterName(uart, offset, 1), static_cast<ull>(value));
  const uint8_t byte = static_cast<uint8_t>(value);
  bool transmitted = false;
  switch (offset) {
    case UART_RBR_THR_DLL:
      if (Dlab(uart)) {
        // Each latch write replaces one half: 0x0C here and 0x01 at the next offset make 0x010C.
        // The divisor is only stored and read back; UartJob takes its period from the time domain.
        uart->divisor = static_cast<uint16_t>((uart->divisor & 0xFF00) | byte);
      } else {
        char text[8];
        UART_DEBUG("UART_Write THR of 0x%02X (** %s **)", byte, CharText(byte, text));
        Console_Write(uart->console, byte);
        // The byte has already gone to the console, so the holding register counts as empty again
        // at once.
        uart->transmit_empty = 1;
        transmitted = true;
      }
      break;
    case UART_IER_DLM:
      if (Dlab(uart))
        uart->divisor = static_cast<uint16_t>((uart->divisor & 0x00FF) | (byte << 8));
      else
        uart->ier = byte;
      break;
    case UART_IIR_FCR:
      // Switching the FIFO off drops what it holds, so stale characters cannot turn up when it is
      // enabled again.
      if (!(byte & FCR_FIFO_ENABLE)) {
        EmptyReceiveFifo(uart);
        uart->tx_read = uart->tx_write = 0;
      }
      if (byte & FCR_CLEAR_TX) uart->tx_read = uart->tx_write = 0;
      if (byte & FCR_CLEAR_RX) EmptyReceiveFifo(uart);
      // The two clear bits act once and are not kept, while the enable bit and the trigger level
      // are. Writing 0x87 empties both directions and stores 0x81, a level of 8.
      uart->fcr = byte & static_cast<uint8_t>(~(FCR_CLEAR_RX | FCR_CLEAR_TX));
      break;
    // Bit 7 of this value decides whether later accesses to offsets 0 and 1 reach the divisor or
    // the ordinary registers.
    case UART_LCR: uart->lcr = byte; break;
    case UART_MCR: uart->mcr = byte; break;
    case UART_LSR: uart->lsr = byte; break;
    case UART_MSR: uart->msr = byte; break;
    default: uart->scr = byte; break;
  }
  // Only a transmitted byte updates the line at once. After other writes, such as a new enable
  // mask, the line follows at the next tick or register read.
  Evaluate(uart, transmitted);
  return 1;
}
