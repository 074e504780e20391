// Console devices: input order, output with forced carriage returns, the
// echo, stalled peers, listening sockets, triggers and the xterm option.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include <tcl.h>

#include "common/mmdevice/devices/console.h"
#include "common/tcl/core/triggers.h"
#include "devices_test_support.h"
#include "tests/support/sim_startup.h"

namespace {

// Runs console devices against real pipes, socket pairs, loopback sockets and files, and checks
// the bytes, the messages and the state of the connections. Input travels from a connection to
// Console_Read; output travels from Console_Write to the output connections and, while
// CL_Option_console_window is set, to the echo that a MessageCapture collects. The console holds
// the connection list, the line and column counts, the line buffer and the triggers, and several
// tests read or set these fields directly. The window option and the message format are
// process-wide, so the fixture resets them after each test. The trigger tests add a Tcl
// interpreter, where a procedure records what it was called with.
std::string ReadAll(int fd) {
  std::string s;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Ends at end of input and also when a non-blocking descriptor has nothing more for now. On a
    // blocking descriptor the loop would wait until the other end closes.
    if (n <= 0) break;
    s.append(buffer, static_cast<size_t>(n));
  }
  return s;
}

// Makes exactly n reads and keeps the -1 results, so a test can see at which read the input ran
// out.
std::vector<int> ReadBytes(ConsoleDevice* console, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(Console_Read(console));
  return out;
}

// A non-blocking pipe whose write end is the console's output connection.
struct OutputPipe {
  int fd[2];
  explicit OutputPipe(ConsoleDevice* console, const char* name = "out") {
    EXPECT_EQ(pipe(fd), 0);
    // Take() reads until nothing is left while the write end is still open, so a blocking read end
    // would hang the test.
    fcntl(fd[0], F_SETFL, O_NONBLOCK);
    fcntl(fd[1], F_SETFL, O_NONBLOCK);
    Console_New_FD(console, name, FDR_FILE, FDR_SCOPE_OUTPUT, "pipe", fd[1]);
  }
  // Closes the read end alone, since the write end was handed to the console. A pipe local to a
  // test goes away before TearDown quits the console.
  ~OutputPipe() { close(fd[0]); }
  std::string Take() { return ReadAll(fd[0]); }
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before it is changed, because the setting is global and TearDown writes it back.
    saved_format = Sim_Globals.console_format;
    Sim_Globals.console_format = 0;  // echo lines without a prefix
    console = Console_New("con", m.machine());
  }
  void TearDown() override {
    // A test that quits the console itself must set the pointer to null, or the same console would
    // be quit twice.
    Console_Quit(console);
    // Set to 1 whatever it was, so a test may switch the window off without undoing it.
    CL_Option_console_window = 1;
    Sim_Globals.console_format = saved_format;
  }
  void Write(const std::string& s) {
    // The cast keeps bytes from 0x80 up from turning into negative ints where char is signed.
    for (char c : s) Console_Write(console, static_cast<unsigned char>(c));
  }

  // As a member it is destroyed after TearDown, so the machine outlives the console that was built
  // on it.
  DeviceMachine m;
  ConsoleDevice* console = nullptr;
  uint32_t saved_format = 0;
};

TEST_F(ConsoleTest, StringInputEndsWithOneNewlineThenIsDead) {
  fd_element_s* conn = Console_CreateString(console, "s", "ls", FDR_SCOPE_INPUT);
  // Two letters make three bytes, the added newline being the third; reads past the end give -1.
  EXPECT_EQ(ReadBytes(console, 5), (std::vector<int>{'l', 's', '\n', -1, -1}));
  EXPECT_EQ(conn->state, FDS_DEAD);
  // A text that ends in a newline gets no second one.
  Console_CreateString(console, "t", "a\n", FDR_SCOPE_INPUT);
  EXPECT_EQ(ReadBytes(console, 3), (std::vector<int>{'a', '\n', -1}));
}

TEST_F(ConsoleTest, ConsoleCrInsertsACarriageReturnAfterALineFeed) {
  m.machine()->options[MACHINE_OPTION_CONSOLE_CR] = 1;
  Console_CreateString(console, "s", "a\n", FDR_SCOPE_INPUT);
  // The carriage return takes a read of its own, so two characters come back as three bytes.
  EXPECT_EQ(ReadBytes(console, 4), (std::vector<int>{'a', 10, 13, -1}));
}

// Priority follows the order in which the connections were added, not the order in which bytes
// arrive: with A written to a and C written to b, A is read first because a was added first.
TEST_F(ConsoleTest, TheFirstConnectionWithAByteWins) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  // A read on an empty pipe then returns at once; its write end stays open, so a blocking read
  // would wait for a byte.
  fcntl(a[0], F_SETFL, O_NONBLOCK);
  fcntl(b[0], F_SETFL, O_NONBLOCK);
  Console_New_FD(console, "a", FDR_FILE, FDR_SCOPE_INPUT, "pipe a", a[0]);
  Console_New_FD(console, "b", FDR_FILE, FDR_SCOPE_INPUT, "pipe b", b[0]);
  ASSERT_EQ(write(b[1], "B", 1), 1);
  EXPECT_EQ(Console_Read(console), 'B');  // a has nothing: b answers
  ASSERT_EQ(write(a[1], "A", 1), 1);
  ASSERT_EQ(write(b[1], "C", 1), 1);
  EXPECT_EQ(Console_Read(console), 'A');  // both have a byte: a is first
  EXPECT_EQ(Console_Read(console), 'C');
  EXPECT_EQ(Console_Read(console), -1);
  close(a[1]);  // end of input kills the connection
  // Reads -1 because b is empty as well. It is this read that notices the closed pipe, so the
  // lookups by name come after it.
  EXPECT_EQ(Console_Read(console), -1);
  EXPECT_EQ(Console_FindConnection(console, "a"), nullptr);
  EXPECT_NE(Console_FindConnection(console, "b"), nullptr);
  close(b[1]);
}

TEST_F(ConsoleTest, LineFeedsGetAForcedCarriageReturnExceptOnListenConnections) {
  // Keeps these bytes off the echo; the output connections still receive them.
  CL_Option_console_window = 0;
  OutputPipe file(console, "file");
  OutputPipe listen(console, "listen");
  // The second connection behaves as an accepted listen connection.
  Console_FindConnection(console, "listen")->no_forced_cr = 1;
  // The line feed arrives at column 2, so the file gets an extra carriage return after it, while
  // the connection marked no_forced_cr gets the bytes as written.
  Write("ab\n");
  EXPECT_EQ(file.Take(), "ab\n\r");
  EXPECT_EQ(listen.Take(), "ab\n");
  Write("\n");  // at column 0: no forced CR
  EXPECT_EQ(file.Take(), "\n");
  EXPECT_EQ(listen.Take(), "\n");
  Write("\r");  // a CR at column 0 is dropped everywhere
  EXPECT_EQ(file.Take(), "");
  EXPECT_EQ(listen.Take(), "");
  Write("x\r");  // not at column 0: it goes out
  EXPECT_EQ(file.Take(), "x\r");
}

TEST_F(ConsoleTest, EchoShowsControlBytesAsCarets) {
  MessageCapture messages;
  Write(std::string("a\x01z\n"));
  // Byte 1 is shown as a caret and the character 0x40 above it, which is A.
  EXPECT_EQ(messages.plain(), "a^Az\n");
  EXPECT_EQ(console->line, 1u);
  EXPECT_EQ(console->column, 0u);
}

// The prefix appears with the first byte of a line and does not wait for the line feed, so a lone
// b already shows as "con: b".
TEST_F(ConsoleTest, EchoLinesStartWithTheMessagePrefix) {
  MessageCapture messages;
  Sim_Globals.console_format = CONSOLE_FORMAT_MCM_NAME;  // the console's name
  Write("a\nb");
  EXPECT_EQ(messages.plain(), "con: a\ncon: b");
  // A carriage return in the line ends it on the echo.
  messages.clear();
  // The b before it left the column at 1, so this carriage return is not dropped. The echo adds a
  // line feed, and c starts a new line with a prefix of its own.
  Write("\rc\n");
  EXPECT_EQ(messages.plain(), "\r\ncon: c\n");
}

TEST_F(ConsoleTest, BufferedEchoPrintsWholeLines) {
  MessageCapture messages;
  Console_SetBuffered(console, 1);
  Write("abc");
  EXPECT_EQ(messages.plain(), "");
  Write("\n");
  EXPECT_EQ(messages.plain(), "abc\n");
  // A line longer than the first buffer grows it.
  messages.clear();
  std::string longer(1000, 'x');
  Write(longer + "\n");
  EXPECT_EQ(messages.plain(), longer + "\n");
  // Quitting prints what is pending.
  messages.clear();
  Write("tail");
  // Quit here, while the capture is still alive to collect the pending text; the pointer is then
  // cleared for TearDown.
  Console_Quit(console);
  console = nullptr;
  EXPECT_EQ(messages.plain(), "tail");
}

// The bytes go first to the socket, then to the pending queue up to its limit, and the rest are
// dropped. The connection stays enabled throughout, and the loss is reported once, not per byte.
TEST_F(ConsoleTest, StalledPeerIsBufferedThenDroppedWithOneWarning) {
  CL_Option_console_window = 0;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // A small send buffer fills early. The kernel may adjust the size, so the test relies on no
  // exact figure and measures what the socket held in in_socket.
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // Writer and reader share one thread, so a blocking write to the full socket would never return.
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  fd_element_s* conn = Console_New_FD(console, "peer", FDR_SOCKET, FDR_SCOPE_OUTPUT, "socketpair", sv[0]);
  MessageCapture messages;
  // Far more than the socket and the pending queue hold; the peer reads nothing.
  const size_t total = 1024 * 1024;
  // The repeating alphabet makes a gap or a swap visible by position: byte 27 must be a b again.
  // There is no line feed in it, so no forced carriage return disturbs the pattern.
  for (size_t i = 0; i < total; ++i) Console_Write(console, 'a' + static_cast<int>(i % 26));
  EXPECT_EQ(conn->state, FDS_ENABLE);
  EXPECT_EQ(conn->pending_fill, CONSOLE_PENDING_LIMIT);
  EXPECT_EQ(messages.count(MSG_KIND_WARNING), 1u);
  // Once the peer reads, the queued bytes follow in order.
  std::string got = ReadAll(sv[1]);
  const size_t in_socket = got.size();
  // Draining the socket does not move the queue by itself; the next write is what sends the
  // pending bytes on.
  Console_Write(console, '!');
  got += ReadAll(sv[1]);
  // More bytes than the socket held means that some of the queue has come out.
  ASSERT_GT(got.size(), in_socket);
  // The mark comes last if the whole queue fitted ahead of it, and is missing if part of the queue
  // is still pending. Both outcomes are accepted, and the pattern check needs it gone.
  if (!got.empty() && got.back() == '!') got.pop_back();
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], 'a' + static_cast<int>(i % 26)) << i;
  close(sv[1]);
}

TEST_F(ConsoleTest, BrokenPeerDisablesTheConnection) {
  CL_Option_console_window = 0;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fd_element_s* conn = Console_New_FD(console, "peer", FDR_SOCKET, FDR_SCOPE_OUTPUT, "socketpair", sv[0]);
  // With the peer closed, the next write fails with EPIPE, which is error 32 on Linux.
  close(sv[1]);
  MessageCapture messages;
  Console_Write(console, 'x');  // no SIGPIPE: a warning and the connection is off
  EXPECT_EQ(conn->state, FDS_DISABLE);
  ASSERT_EQ(messages.count(MSG_KIND_WARNING), 1u);
  // Finding the text at position 0 makes this a test of the beginning only; whatever follows in
  // the warning is not compared.
  EXPECT_EQ(messages.texts(MSG_KIND_WARNING)[0].rfind("write error: 32 on socket, name=peer info=socketpair", 0), 0u);
}

TEST_F(ConsoleTest, FilesAreCreatedWritableByTheUserOnly) {
  char dir[] = "/tmp/devices_console_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/out.txt";
  // With the mask at 0 the file shows the very mode the console asked for. Under a usual mask of
  // 022, a request for 0666 would also end up as 0644 and the check would prove nothing.
  mode_t old = umask(0);
  fd_element_s* conn = Console_CreateFile(console, "f", path.c_str(), FDR_SCOPE_OUTPUT);
  // The mask belongs to the process, so it is restored before the first assertion that could leave
  // the test.
  umask(old);
  ASSERT_NE(conn, nullptr);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  CL_Option_console_window = 0;
  Write("hi\n");
  // The console is quit before the file is read back, so that its output is complete by then.
  Console_Quit(console);
  console = nullptr;
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(ReadAll(fd), "hi\n\r");
  close(fd);
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(ConsoleTest, UnopenableFileWarnsAndMakesNoConnection) {
  MessageCapture messages;
  EXPECT_EQ(Console_CreateFile(console, "f", "/nonexistent/dir/file", FDR_SCOPE_OUTPUT), nullptr);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "can not open /nonexistent/dir/file"));
  // The failed open leaves no half-made connection in the list.
  EXPECT_EQ(console->connections, nullptr);
}

TEST_F(ConsoleTest, SocketWithoutPortWarns) {
  MessageCapture messages;
  EXPECT_EQ(Console_CreateSocket(console, "s", "localhost", FDR_SCOPE_INOUT), nullptr);
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "no port number give -- domain:port"));
}

TEST_F(ConsoleTest, DumpNamesStateScopeAndKind) {
  Console_CreateString(console, "s", "text", FDR_SCOPE_INPUT);
  fd_element_s* dead = Console_CreateString(console, "gone", "x", FDR_SCOPE_INPUT);
  OutputPipe out(console);
  // The states are set by hand, which gives the dump one enabled, one disabled and one dead
  // connection without a broken peer.
  Console_FindConnection(console, "out")->state = FDS_DISABLE;
  dead->state = FDS_DEAD;
  pell_test::Simulator sim;
  Tcl_Interp* interp = sim.interp();
  Console_DumpConnections(interp, console);
  // Two of the three connections are listed, in the order they were added; the dead one is
  // skipped.
  EXPECT_STREQ(Tcl_GetStringResult(interp),
               "s ::  ENABLE input string : text\nout ::  DISABLE output file : pipe");
}

// A free loopback port, found by binding port 0.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The kernel picks a port when asked for port 0, and getsockname is how the test learns which
  // one.
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  // Closed before the number is returned, so that the console can bind the same port.
  close(s);
  return ntohs(a.sin_port);
}

TEST_F(ConsoleTest, ListenAcceptsALoopbackClientWhoseBytesReachRead) {
  const int port = FreePort();
  int client = -1;
  // The client keeps trying until the console listens.
  std::thread connector([&] {
    for (;;) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      // Fails for as long as nobody listens. Each attempt uses a fresh socket, because the state
      // of one whose connect failed is not specified.
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        client = s;
        return;
      }
      close(s);
      std::this_thread::yield();
    }
  });
  MessageCapture messages;
  // Waits here until a client connects, which is why the client has to run in a thread of its own.
  fd_element_s* conn = Console_CreateListen(console, "l", std::to_string(port).c_str(), FDR_SCOPE_INOUT, 1, 60);
  // Joined before the first assertion: leaving the test with a joinable thread would terminate the
  // process. After the join, client can also be read without a race.
  connector.join();
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->kind, FDR_LISTEN);
  EXPECT_EQ(conn->no_forced_cr, 1u);
  const std::string p = std::to_string(port);
  EXPECT_EQ(messages.plain(), "Console port " + p + " accepts connections from this host only (127.0.0.1)\n" +
                                  "Waiting for up to 60 seconds for a console connection on port " + p + " ...\n" +
                                  "Console connection on port " + p + " succeeded\n");
  ASSERT_EQ(send(client, "hi", 2, 0), 2);
  // Console_Read answers -1 when nothing has arrived, so the test waits for the bytes first, for
  // at most ten seconds.
  pollfd ready{conn->fd, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1);
  EXPECT_EQ(Console_Read(console), 'h');
  // TCP may deliver the two bytes separately. A read that found nothing has consumed nothing, so
  // waiting and reading again is enough.
  if (Console_Read(console) != 'i') {
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
    EXPECT_EQ(Console_Read(console), 'i');
  }
  // Output to the client: no forced carriage return.
  CL_Option_console_window = 0;
  Write("ok\n");
  char buffer[8] = {};
  pollfd back{client, POLLIN, 0};
  ASSERT_EQ(poll(&back, 1, 10000), 1);
  ssize_t n = recv(client, buffer, sizeof buffer, 0);
  // A failed recv returns -1, which must not become a length; it counts as an empty string here.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0).substr(0, 3), "ok\n");
  close(client);
}

// The local address of the listening TCP socket on the port, as the kernel
// lists it ("0100007F" is 127.0.0.1); empty while there is none.
std::string ListeningAddress(int port) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (f == nullptr) return "";
  char line[512];
  std::string found;
  char want[8];
  // The kernel lists ports as four upper-case hex digits, so port 8080 is looked for as ":1F90".
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::fgets(line, sizeof line, f)) {
    char local[64], remote[64], state[8];
    // The first field is skipped, and each width leaves room for the terminator. The heading line
    // also yields three words, but its state column is not "0A".
    if (std::sscanf(line, "%*s %63s %63s %7s", local, remote, state) != 3) continue;
    std::string l(local);
    // State "0A" is a listening socket. From "0100007F:1F90" the last five characters are compared
    // with the port and the rest is the address.
    if (std::string(state) == "0A" && l.size() > 5 && l.substr(l.size() - 5) == want) found = l.substr(0, l.size() - 5);
  }
  std::fclose(f);
  return found;
}

TEST_F(ConsoleTest, ListenBindsTheLoopbackAddressOnly) {
  const int port = FreePort();
  std::string address;
  std::thread connector([&] {
    while ((address = ListeningAddress(port)).empty()) std::this_thread::yield();
    // This connection is what ends the console's wait. It comes after the address has been read,
    // while the socket is certain to be listening.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
  });
  MessageCapture quiet;
  fd_element_s* conn = Console_CreateListen(console, "l", std::to_string(port).c_str(), FDR_SCOPE_INOUT, 1, 60);
  connector.join();
  EXPECT_NE(conn, nullptr);
  EXPECT_EQ(address, "0100007F");  // not 00000000, every address
}

TEST_F(ConsoleTest, ListenGivesUpAfterItsInterruptedAttempts) {
  struct sigaction action {}, previous {};
  // The handler does nothing, but without it SIGUSR2 would end the process. The flags are zero, so
  // SA_RESTART is off and a blocking call can return as interrupted.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  // The test's own thread does the waiting, so the signal is aimed at it and not at the process as
  // a whole.
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  // Keeps interrupting the wait until the console gives up.
  std::thread interrupter([&] {
    // Signals repeat because one that lands before the wait has begun interrupts nothing.
    while (!done) {
      pthread_kill(waiter, SIGUSR2);
      std::this_thread::yield();
    }
  });
  MessageCapture messages;
  const int port = FreePort();
  // Three attempts with a time limit of 0, which the message calls waiting indefinitely, so
  // interruptions are what bring it to an end.
  fd_element_s* conn = Console_CreateListen(console, "l", std::to_string(port).c_str(), FDR_SCOPE_INOUT, 3, 0);
  done = true;
  interrupter.join();
  // Restored after the join, since a late signal would otherwise meet the default action and end
  // the process.
  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(conn, nullptr);
  const std::string p = std::to_string(port);
  const std::string wait = "Waiting indefinitely for a console connection on port " + p + " ...\n";
  // The address line appears once and the waiting line once per attempt. The last interruption
  // says aborting where the first two say retrying.
  EXPECT_EQ(messages.plain(), "Console port " + p + " accepts connections from this host only (127.0.0.1)\n" + wait +
                                  "Console connection attempt 1 on port " + p + " interrupted, retrying...\n" + wait +
                                  "Console connection attempt 2 on port " + p + " interrupted, retrying...\n" + wait +
                                  "Console connection attempt 3 on port " + p + " interrupted, aborting...\n");
  EXPECT_TRUE(messages.has(MSG_KIND_WARNING, "No console connection made"));
}

TEST(ConsoleXterm, SlaveOptionNamesTheWholeTerminalNumber) {
  struct Case {
    const char* number;
    const char* option;
  };
  // The 1 passed as second argument ends every option. Two digits are followed by it directly, so
  // 12 gives "-S121"; one digit takes the slash form, as three and four do.
  const Case cases[] = {
      {"3", "-S3/1"},
      {"12", "-S121"},
      {"100", "-S100/1"},  // three digits and more need the slash form
      {"1234", "-S1234/1"},
  };
  for (const Case& c : cases) {
    char option[32];
    Console_SlaveOption(c.number, 1, option, sizeof option);
    EXPECT_STREQ(option, c.option);
  }
}

TEST(ConsoleXterm, NoWindowWithoutTheXtermsOption) {
  DeviceMachine m;
  ConsoleDevice* console = Console_New("con", m.machine());
  CL_Option_xterms = 0;
  EXPECT_EQ(Console_StartXterm(console, "title"), nullptr);
  EXPECT_EQ(console->connections, nullptr);
  Console_Quit(console);
}

// The trigger's procedure records its arguments in a Tcl variable of the
// simulator's interpreter.
class ConsoleTriggerTest : public ConsoleTest {
 protected:
  void SetUp() override {
    CL_Option_console_window = 1;  // lines are matched as they are echoed
    ConsoleTest::SetUp();
    // Each call appends its whole argument list as one element, so the length of the list is the
    // number of firings.
    ASSERT_EQ(Tcl_Eval(interp, "set ::seen {}; proc ontrig {args} { lappend ::seen $args }"), TCL_OK);
  }
  // Links an entry in at the head of the console's list by hand. The length is taken from the
  // stored string, so it still agrees if the text was cut to fit the field.
  void AddTrigger(const char* text) {
    auto* e = static_cast<Console_TriggerEntry*>(
        Tracked_Calloc(sizeof(Console_TriggerEntry), sizeof(Console_TriggerEntry), "Console_TriggerEntry", __FILE__,
                       __LINE__));
    std::snprintf(e->string, sizeof e->string, "%s", text);
    e->length = static_cast<uint32_t>(std::strlen(e->string));
    std::snprintf(e->procedure, sizeof e->procedure, "ontrig");
    e->next = console->triggers;
    console->triggers = e;
    // Matching needs the line in the buffer, so the first trigger turns buffering on; the
    // comparison sees the count before it is raised.
    if (console->trigger_count++ == 0) Console_SetBuffered(console, 1);
  }
  std::string Seen() { return Tcl_GetVar(interp, "::seen", TCL_GLOBAL_ONLY); }

  // Must stay ahead of interp, which is initialised from it; members are built in the order of
  // declaration.
  pell_test::Simulator sim;
  Tcl_Interp* interp = sim.interp();
};

TEST_F(ConsoleTriggerTest, FiresOncePerLineWithTheLineAsData) {
  MessageCapture quiet;
  AddTrigger("login:");
  Write("first line\n");
  // Holds the trigger text twice and yet fires once, and it carries unbalanced braces, brackets
  // and a dollar sign.
  Write("login: login: [exit 3] }{ $x\n");
  Write("login: again\n");
  // Six arguments per firing; the guest's text is never evaluated.
  Tcl_Obj* seen = Tcl_GetVar2Ex(interp, "::seen", nullptr, TCL_GLOBAL_ONLY);
  int count = 0;
  ASSERT_EQ(Tcl_ListObjLength(interp, seen, &count), TCL_OK);
  ASSERT_EQ(count, 2) << Seen();  // once for the second line, once for the third
  Tcl_Obj* first = nullptr;
  Tcl_ListObjIndex(interp, seen, 0, &first);
  Tcl_Obj* words = first;
  // The line passed on ends with the first match, so the text after "login:" is not in it. Line
  // numbers count from 1.
  const char* expected[] = {"match", "login:", "linenum", "2", "line", "login:"};
  int n = 0;
  Tcl_Obj** items = nullptr;
  ASSERT_EQ(Tcl_ListObjGetElements(interp, words, &n, &items), TCL_OK);
  ASSERT_EQ(n, 6);
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(Tcl_GetString(items[i]), expected[i]) << i;
  Tcl_Obj* second = nullptr;
  Tcl_ListObjIndex(interp, seen, 1, &second);
  words = second;
  ASSERT_EQ(Tcl_ListObjGetElements(interp, words, &n, &items), TCL_OK);
  EXPECT_STREQ(Tcl_GetString(items[3]), "3");
  EXPECT_STREQ(Tcl_GetString(items[5]), "login:");
}

TEST_F(ConsoleTriggerTest, GuestTextWithTclSyntaxStaysText) {
  MessageCapture quiet;
  AddTrigger(" y");
  // The match is at the very end, so the procedure receives the full text. If it were evaluated as
  // a script, the bracketed command would set ::hacked.
  Write("x } [set ::hacked 1]; $::env(HOME) y\n");
  EXPECT_EQ(Tcl_GetVar(interp, "::hacked", TCL_GLOBAL_ONLY), nullptr);
  Tcl_Obj* seen = Tcl_GetVar2Ex(interp, "::seen", nullptr, TCL_GLOBAL_ONLY);
  int count = 0;
  Tcl_ListObjLength(interp, seen, &count);
  ASSERT_EQ(count, 1);
  Tcl_Obj* args = nullptr;
  Tcl_ListObjIndex(interp, seen, 0, &args);
  Tcl_Obj* words = args;
  Tcl_Obj* line = nullptr;
  // Index 5 is the sixth word, the value that follows "line".
  Tcl_ListObjIndex(interp, words, 5, &line);
  EXPECT_STREQ(Tcl_GetString(line), "x } [set ::hacked 1]; $::env(HOME) y");
}

// Buffering goes off only while the console has no trigger: the triggers
// read the buffered line.
TEST_F(ConsoleTriggerTest, BufferingStaysOnWhileTriggersNeedTheLine) {
  MessageCapture quiet;
  AddTrigger("ok");
  // A request to stop buffering has no effect here, as the trigger count is 1.
  Console_SetBuffered(console, 0);
  EXPECT_EQ(console->buffered, 1u);
  Write("it is ok\n");
  EXPECT_NE(Seen().find("ok"), std::string::npos) << Seen();
  // The list and the count are cleared together before the entry is freed, so the console keeps no
  // pointer to it. There is just this one entry to release.
  Console_TriggerEntry* e = console->triggers;
  console->triggers = nullptr;
  console->trigger_count = 0;
  Tracked_Free(e, __FILE__, __LINE__);
  // Buffering is still on and there is no line feed, so this text stays in the buffer until the
  // next call.
  Write("held ");
  Console_SetBuffered(console, 0);  // the part of the line held so far goes out
  EXPECT_EQ(console->buffered, 0u);
  EXPECT_EQ(console->buffer_fill, 0u);
}

}  // namespace
