// The UART: creation from the configuration, its registers, its receive
// FIFO and interrupt line, and its ticking job.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/uart.h"
#include "common/mmdevice/maps/memory_map.h"
#include "devices_test_support.h"

namespace {

// Drives a UART through its mapped byte registers at 0x3000 to 0x3007 and by calling UART_Tick
// directly; one case lets the kernel tick it instead. Characters leave through a pipe and arrive
// from a console string, one per tick, while a Line stands in for the interrupt receiver and
// tracks its level. SetUp stores the keys, so a test that changes one must do so before Make.
// Register reads have effects: IIR acknowledges an interrupt and RBR takes a character.
struct Line {
  int raises = 0;
  int lowers = 0;
  int up = 0;
  int source = -99;
  // The source is noted for every event, queries included. It starts at -99, which no test
  // configures, so a match with 9 proves that the callback ran.
  static int Callback(void* self, int event, int16_t source) {
    auto* l = static_cast<Line*>(self);
    l->source = source;
    if (event == IntHandler__Raise_Event) ++l->raises, l->up = 1;
    if (event == IntHandler__Lower_Event) ++l->lowers, l->up = 0;
    return event == IntHandler__Query_Event ? l->up : 0;
  }
};

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Set("board/UART/0/start", "0x3000");
    m.Set("board/UART/0/end", "0x3007");
    m.Set("board/UART/intr", "9");  // found through the label's parent
    // Non-blocking reads let Output stop at an empty pipe; with the write end still open, a
    // blocking read would wait forever.
    if (pipe(out) == 0) fcntl(out[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(out[0]);
    // The write end belongs to the console connection once it is given.
    if (!given) close(out[1]);
    CL_Option_console_window = 1;
  }
  UART* Make() { return UART_Init("uart0", m.link(), m.config(), "board", "UART/0"); }
  // The console's output connection is a pipe the test reads.
  void CaptureOutput(UART* uart) {
    Console_New_FD(uart->console, "out", FDR_FILE, FDR_SCOPE_OUTPUT, "pipe", out[1]);
    given = true;
  }
  // Drains the pipe, so a second call returns just what was sent since the first.
  std::string Output() {
    std::string s;
    char c;
    while (read(out[0], &c, 1) == 1) s += c;
    return s;
  }
  // The handler is freed once the UART has been given it, yet the counts are read later, so the
  // tests rest on the UART not needing the caller's handler.
  void Connect(UART* uart, Line* line) {
    IntHandler* h = IntHandler__New("receiver");
    IntHandler__Init(h, Line::Callback, line);
    UART_SetIntHandler(uart, h);
    IntHandler__Free(h);
  }
  uint64_t Read(uint64_t reg) {
    uint64_t v = 0xDEAD;
    EXPECT_EQ(Read_Memory_Reg(m.client(), 0x3000 + reg, 1, &v, 0, 0), 1);
    return v;
  }
  void Write(uint64_t reg, uint64_t v) { EXPECT_EQ(Write_Mapped_Memory_Reg(m.client(), 0x3000 + reg, 1, v, 0, 0), 1); }

  DeviceMachine m;
  int out[2] = {-1, -1};
  bool given = false;
};

TEST_F(UartTest, NoStartKeyNoUart) {
  DeviceMachine bare;
  EXPECT_EQ(UART_Init("uart0", bare.link(), bare.config(), "board", "UART/0"), nullptr);
}

TEST_F(UartTest, CreationReadsTheKeysAndMapsTheRange) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  EXPECT_EQ(uart->start, 0x3000u);
  EXPECT_EQ(uart->end, 0x3007u);
  EXPECT_EQ(uart->intr, 9);
  EXPECT_EQ(uart->enabled, 0);
  EXPECT_STREQ(uart->device_path, "board/UART/0");
  EXPECT_EQ(UART_GetConsole(uart), nullptr);  // not enabled
  MapListElement* e = MemMap_SearchByAddr(m.map(), 0x3004);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "uart0");
  EXPECT_EQ(e->private_data, uart);
  // Reset values.
  EXPECT_EQ(Read(UART_IIR_FCR), 1u);
  EXPECT_EQ(Read(UART_LSR), 0x60u);
  EXPECT_EQ(Read(UART_MCR), 1u);
  // The default clock ticks every 10,000 base cycles.
  EXPECT_EQ(uart->domain->scale, 10000 * m.BaseScale());
}

TEST_F(UartTest, EqualStartAndEndMapNothing) {
  m.Set("board/UART/0/end", "0x3000");
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  EXPECT_EQ(MemMap_SearchByName(m.map(), "uart0"), nullptr);
  // No map entry holds this UART, so the machine's teardown, which works through the map entries,
  // would not reach it.
  UART_Delete(uart);
}

TEST_F(UartTest, BadFrequencyIsFatalAndGivesNoUart) {
  MessageCapture messages;
  m.Set("board/UART/0/frequency", "fast");
  EXPECT_EQ(Make(), nullptr);
  EXPECT_TRUE(messages.has(MSG_KIND_FATAL_ERROR, "UART__New (uart0) had difficulty setting up frequency"));
}

TEST_F(UartTest, DivisorLatchWritesReachNoConsole) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  CaptureOutput(uart);
  // Bit 7 of LCR turns offsets 0 and 1 into the low and high divisor bytes, so 0x34 and 0x12 make
  // 0x1234.
  Write(UART_LCR, 0x80);
  Write(UART_RBR_THR_DLL, 0x34);
  Write(UART_IER_DLM, 0x12);
  EXPECT_EQ(uart->divisor, 0x1234);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), 0x34u);
  EXPECT_EQ(Read(UART_IER_DLM), 0x12u);
  EXPECT_EQ(uart->ier, 0);
  EXPECT_EQ(Output(), "");
  Write(UART_LCR, 0x03);
  Write(UART_RBR_THR_DLL, 'A');
  EXPECT_EQ(Output(), "A");
}

TEST_F(UartTest, TransmitEmptyInterruptIsAcknowledgedByIIR) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  CL_Option_console_window = 0;
  CaptureOutput(uart);
  Line line;
  Connect(uart, &line);
  Write(UART_IER_DLM, 0x02);
  Write(UART_RBR_THR_DLL, 'x');  // a THR write updates the line
  EXPECT_EQ(line.raises, 1);
  EXPECT_EQ(line.source, 9);
  // 2 names the transmit-empty cause and 1 means nothing is pending; the first read returns the
  // cause and clears it, so the second gives 1.
  EXPECT_EQ(Read(UART_IIR_FCR), 2u);
  EXPECT_EQ(line.lowers, 1);  // the read acknowledged it
  EXPECT_EQ(Read(UART_IIR_FCR), 1u);
}

TEST_F(UartTest, FifoBelowItsTriggerInterruptsAfterFourIdleTicks) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  Console_CreateString(uart->console, "in", "ab", FDR_SCOPE_INPUT);  // a, b, newline
  Line line;
  Connect(uart, &line);
  Write(UART_IIR_FCR, 0x41);  // FIFO on, trigger level 4
  Write(UART_IER_DLM, 0x01);
  EXPECT_EQ(UART_TriggerLevel(uart->fcr), 4u);
  // Three ticks bring in three bytes, one short of the trigger level, so the level alone does not
  // raise the line. The next three ticks find no input and stay silent; the fourth such tick
  // raises it.
  for (int i = 0; i < 3; ++i) UART_Tick(uart);
  EXPECT_EQ(uart->fifo_count, 3u);
  for (int i = 0; i < 3; ++i) {
    UART_Tick(uart);
    EXPECT_EQ(line.raises, 0) << "idle tick " << i + 1;
  }
  UART_Tick(uart);
  EXPECT_EQ(line.raises, 1);
  EXPECT_EQ(Read(UART_IIR_FCR), 0xC4u);
  EXPECT_EQ(Read(UART_LSR) & 1, 1u);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('a'));
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('b'));
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('\n'));
  EXPECT_EQ(line.lowers, 1);  // nothing is due any more
  EXPECT_EQ(Read(UART_LSR) & 1, 0u);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), 0xFFFFFFFFu);  // empty FIFO
}

TEST_F(UartTest, FullFifoStopsReading) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  // Nineteen characters and the newline make 20 bytes. Twenty ticks take in 16, and the rest wait
  // in the console until a read makes room.
  Console_CreateString(uart->console, "in", "0123456789abcdefXYZ", FDR_SCOPE_INPUT);
  Write(UART_IIR_FCR, 0x01);
  for (int i = 0; i < 20; ++i) UART_Tick(uart);
  EXPECT_EQ(uart->fifo_count, 16u);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('0'));
  UART_Tick(uart);
  EXPECT_EQ(uart->fifo_count, 16u);  // the 17th byte came in
  // Drops '1' to '9' and 'a' to 'f', 15 characters, leaving the late 'X' at the front.
  for (int i = 0; i < 15; ++i) Read(UART_RBR_THR_DLL);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('X'));
}

TEST_F(UartTest, FifoControlEmptiesAndKeepsOnlyItsModeBits) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  Console_CreateString(uart->console, "in", "abc", FDR_SCOPE_INPUT);
  Write(UART_IIR_FCR, 0xC1);
  UART_Tick(uart);
  UART_Tick(uart);
  EXPECT_EQ(uart->fifo_count, 2u);
  // 0xC7 is 0xC1 plus the two clear bits 0x06, which act once and are not stored. The top bits 11
  // select level 14.
  Write(UART_IIR_FCR, 0xC7);  // clear both FIFOs
  EXPECT_EQ(uart->fifo_count, 0u);
  EXPECT_EQ(uart->fcr, 0xC1);
  EXPECT_EQ(UART_TriggerLevel(uart->fcr), 14u);
}

TEST_F(UartTest, WithoutFifoOneCharacterIsHeld) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  Console_CreateString(uart->console, "in", "xy", FDR_SCOPE_INPUT);
  Line line;
  Connect(uart, &line);
  Write(UART_IER_DLM, 0x01);
  // The second tick leaves 'y' in the console rather than overrunning 'x'; the tick after the read
  // fetches it.
  UART_Tick(uart);
  UART_Tick(uart);  // the held character is not replaced
  EXPECT_EQ(line.raises, 1);
  EXPECT_EQ(Read(UART_IIR_FCR), 4u);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('x'));
  EXPECT_EQ(line.lowers, 1);
  UART_Tick(uart);
  EXPECT_EQ(Read(UART_RBR_THR_DLL), static_cast<uint64_t>('y'));
}

TEST_F(UartTest, LoopbackSetsModemStatus) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  // The write is 0x19: loopback, DTR and OUT2. The expected terms overlap in bit 0x10, so together
  // they are 0xB0, which is CTS, DSR and DCD.
  Write(UART_MCR, 0x10 | 0x01 | 0x08);
  EXPECT_EQ(Read(UART_MSR), 0x10u | 0x30u | 0x80u);
  Write(UART_SCR, 0x5A);
  EXPECT_EQ(Read(UART_SCR), 0x5Au);
}

TEST_F(UartTest, IllegalOffsetsAreFatal) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  MessageCapture messages;
  uint64_t v = 0;
  // Offsets 8 and 9 lie outside the mapped range, so the handlers are called directly. Despite the
  // fatal kind of message they return 0 and the test goes on.
  EXPECT_EQ(UART_Read(nullptr, uart, 8, &v, 1, 0), 0);
  EXPECT_EQ(UART_Write(nullptr, uart, 9, 0, 1, 0), 0);
  EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR),
            (std::vector<std::string>{"UART_Read: illegal offset 0x0000000000000008",
                                      "UART_Write: illegal offset 0x0000000000000009"}));
}

TEST_F(UartTest, AnEnabledUartTicksOncePerClockPeriod) {
  m.Set("board/UART/0/enabled", "on");
  m.Set("board/UART/0/frequency", "1/10");
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  ASSERT_NE(uart->job, nullptr);
  EXPECT_EQ(UART_GetConsole(uart), uart->console);
  Console_CreateString(uart->console, "in", "abcdefgh", FDR_SCOPE_INPUT);
  Write(UART_IIR_FCR, 0x01);
  const uint64_t period = 10 * m.BaseScale();
  // A period is 10 base cycles. Stopping at 3.5 periods keeps the end clear of a tick, and exactly
  // three characters must have arrived.
  m.RunAsJob([&] { current_delay_ticks(3 * period + period / 2); });
  EXPECT_EQ(uart->fifo_count, 3u);
  UART_Quit(uart);
  EXPECT_EQ(UART_IsEnabled(uart), 0);
  EXPECT_EQ(uart->console, nullptr);
}

TEST_F(UartTest, WithoutAnInterruptSourceThereIsNoJob) {
  m.Set("board/UART/0/enabled", "on");
  m.Set("board/UART/0/intr", "-1");
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  EXPECT_EQ(uart->job, nullptr);
}

TEST_F(UartTest, TheModuleForgetsAUartItsMapDeleted) {
  UART* uart = Make();
  ASSERT_NE(uart, nullptr);
  // Deleting the map entry deletes the UART too, so a pointer left in the module would dangle.
  m.mcm()->uart = uart;
  MemMap_Delete(m.map(), "uart0");
  EXPECT_EQ(m.mcm()->uart, nullptr);
  UART_Quit(m.mcm()->uart);  // the module's teardown finds nothing to touch
}

// Start and end default to the same value, a pair that maps no range, and 1/10000 is the period of
// 10,000 base cycles seen in the creation test.
TEST(UartConfig, DefineConfigKeys) {
  ConfigObject* config = ConfigObject__New("uartkeys");
  UART_DefineConfig(config, "UART/0");
  EXPECT_STREQ(ConfigObject__Query(config, "UART/0/start"), "0");
  EXPECT_STREQ(ConfigObject__Query(config, "UART/0/end"), "0");
  EXPECT_STREQ(ConfigObject__Query(config, "UART/0/enabled"), "off");
  EXPECT_STREQ(ConfigObject__Query(config, "UART/0/frequency"), "1/10000");
  ConfigObject__Free(config);
}

}  // namespace
