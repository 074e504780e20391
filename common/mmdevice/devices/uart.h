// A 16550-style serial port with a 16-byte receive FIFO. Its output and
// input go to a console of its own; its interrupt goes through an
// IntHandler; a job ticks it once per period of its clock.
#pragma once

#include <cstdint>

#include "common/processor/config/time_domain.h"

struct ConfigObject;
struct InstanceLink;
struct ConsoleDevice;
struct IntHandler;
struct MMAPIentry_s;
struct MemMapAccess;
struct tsim_job;

constexpr uint32_t UART_FIFO_SIZE = 16;
// Ticks with no new byte after which a FIFO below its trigger level interrupts.
constexpr uint32_t UART_IDLE_TRIGGER_TICKS = 4;

// Register offsets.
enum UART_Register : uint64_t {
  UART_RBR_THR_DLL = 0,
  UART_IER_DLM = 1,
  UART_IIR_FCR = 2,
  UART_LCR = 3,
  UART_MCR = 4,
  UART_LSR = 5,
  UART_MSR = 6,
  UART_SCR = 7,
  UART_REGISTER_COUNT = 8,
};

// Tracking tag "UART".
struct UART {
  InstanceLink* link;
  char* device_path;   // parent path + "/" + name, or the name
  char* device_name;
  IntHandler* handler; // "UART Int"
  uint64_t start;
  uint64_t end;
  char* display_name;
  int32_t number;      // -1
  int32_t enabled;
  ConsoleDevice* console;
  uint8_t ier;
  uint8_t iir;
  uint8_t fcr;
  uint8_t lcr;
  uint8_t mcr;
  uint8_t lsr;
  uint8_t msr;
  uint8_t scr;
  uint16_t divisor;
  uint8_t fifo[UART_FIFO_SIZE];
  uint32_t fifo_count;
  uint32_t fifo_read;
  uint32_t fifo_write;
  uint32_t tx_read;    // transmit-side indices: cleared by FCR writes only
  uint32_t tx_write;
  uint32_t idle_ticks;
  uint32_t transmit_empty;
  int16_t rcv_char;    // the held character with the FIFO off, -1 none
  Clock_Spec clock;
  time_domain* domain;
  tsim_job* job;       // "UART"
  int16_t intr;        // interrupt source number
};

struct MapList;
// On a machine with the companion chip the port's window goes into the
// chip's peripheral bus map, when given; else into the MCM's map.
UART* UART_Init(const char* display_name, InstanceLink* link, ConfigObject* config, const char* parent,
                const char* name, MapList* companion_map = nullptr);
void UART_DefineConfig(ConfigObject* config, const char* prefix);
MMAPIentry_s* UART_GetMMAPI();
void UART_SetIntHandler(UART* uart, IntHandler* handler);
ConsoleDevice* UART_GetConsole(UART* uart);
int UART_IsEnabled(UART* uart);
void UART_Quit(UART* uart);
void UART_Tick(UART* uart);
int UART_Read(MemMapAccess* access, void* uart, uint64_t offset, uint64_t* value, int length, int timed);
int UART_Write(MemMapAccess* access, void* uart, uint64_t offset, uint64_t value, int length, int timed);
// The interface's quit: the console, the job and the record go.
void UART_Delete(void* uart);
// The receive trigger level of the FIFO control value.
uint32_t UART_TriggerLevel(uint8_t fcr);
