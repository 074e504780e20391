// System-call emulation: the Linux PowerPC result convention (CR0[SO] and a
// positive error number on failure), the console writes, the program break
// and anonymous mappings, the guest layouts of the time and status records.
#include <sys/stat.h>

#include <string>

#include "common/processor/core/run/syscalls.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

// Loads a call number into GPR0 and arguments from GPR3 on, runs System_Call_Emulate on the
// thread, and reads the answer from GPR3 and CR0[SO]. Sys does this for fixed arguments; the
// table-driven tests set the registers themselves, since their arguments sit in vectors. Guest
// buffers are often painted with a filler first, so that a byte written too far, or not written at
// all, shows. The MSR's top bit picks the 64-bit or 32-bit record layouts, and the program break
// carries over from one call to the next within a rig.
constexpr uint32_t kSO = 0x10000000;  // CR0[SO]

struct Result {
  uint64_t gpr3;
  bool so;
};

// GPR3 is both the first argument and the answer, so a call's arguments must be loaded again
// before it is repeated.
Result Sys(Rig& rig, uint64_t n, std::initializer_list<uint64_t> args = {}) {
  ThreadState* t = rig.thread();
  t->GPR[0].value = n;
  int reg = 3;
  for (uint64_t a : args) t->GPR[reg++].value = a;
  System_Call_Emulate(t->iop);
  return {t->GPR[3].value, (t->CR.value & kSO) != 0};
}

// Clears MSR[SF]. The change lasts until the bit is set again, so a test that goes on in 64-bit
// mode has to restore it.
void Mode32(Rig& rig) { rig.thread()->MSR.value &= ~0x8000000000000000ull; }

TEST(CallthruSyscalls, TheTableNumbersEveryRowByItsIndex) {
  EXPECT_EQ(Syscall_Table_Check(), 1);
  EXPECT_STREQ(Syscall_Info[145].name, "ready");
  EXPECT_STREQ(Syscall_Info[191].name, "invalid2");
  EXPECT_STREQ(Syscall_Info[206].name, "mincore");
}

TEST(CallthruSyscalls, WriteToTheConsoleIsCutAt4096Bytes) {
  Rig rig;
  ConsoleCapture console(rig);
  PutBytes(rig, 0x10000, std::string(5000, 'w'));
  rig.thread()->CR.value = kSO;  // a success clears SO
  Result r = Sys(rig, 4, {1, 0x10000, 5000});
  EXPECT_EQ(r.gpr3, 4096u);
  EXPECT_FALSE(r.so);
  EXPECT_EQ(console.text(), std::string(4096, 'w'));
  r = Sys(rig, 4, {2, 0x10000, 0});
  EXPECT_EQ(r.gpr3, 0u);
  EXPECT_FALSE(r.so);
}

TEST(CallthruSyscalls, RefusedCallsSetSummaryOverflowWithAPositiveErrorNumber) {
  Rig rig;
  MessageCapture out;
  struct Case {
    uint64_t n;
    std::vector<uint64_t> args;
    uint64_t error;
    const char* message;
  } cases[] = {
      {4, {3, 0x10000, 4}, SYSCALL_EBADF, "SYSCALL: write cannot handle fd == 3 yet."},
      {146, {7, 0x10000, 1}, SYSCALL_EBADF, "SYSCALL: writev cannot handle fd == 7 yet."},
      {3, {0, 0x10000, 4}, SYSCALL_ENOSYS, "1: Unsupported system call 3 - read"},
      {300, {}, SYSCALL_ENOSYS, "2: Unsupported system call 300"},
      {90, {0, 4096, 3, 0x02, 5, 0}, SYSCALL_ENODEV, "mmap(start=0x00000000, size=4096"},  // a file mapping
  };
  // A supported call refuses a descriptor with EBADF, while a call that is not emulated gives
  // ENOSYS. In the mmap row, flags 0x02 are MAP_PRIVATE without MAP_ANONYMOUS (0x20), so
  // descriptor 5 would have to be mapped.
  for (const Case& c : cases) {
    out.clear();
    ThreadState* t = rig.thread();
    t->CR.value = 0x20000000;  // CR0[GT] stays as it was
    t->GPR[0].value = c.n;
    for (size_t i = 0; i < c.args.size(); ++i) t->GPR[3 + i].value = c.args[i];
    System_Call_Emulate(t->iop);
    EXPECT_EQ(t->GPR[3].value, c.error) << c.n;
    // Compares the whole register: 0x20000000 with SO added is 0x30000000, so no other bit may
    // change.
    EXPECT_EQ(t->CR.value, 0x30000000u) << c.n;
    EXPECT_TRUE(out.contains(c.message)) << c.n << ": " << out.text();
  }
}

TEST(CallthruSyscalls, WritevCountsOnlyTheBytesItPutOnTheConsole) {
  Rig rig;
  ConsoleCapture console(rig);
  PutBytes(rig, 0x20000, "abc");
  PutBytes(rig, 0x21000, std::string(5000, 'v'));
  PutBytes(rig, 0x23000, "xyz");
  // Three elements: 3 bytes, 5000 bytes (4096 go out), 3 bytes.
  std::string iov;
  // Builds 64-bit iovec elements of 16 bytes, the base and then the length, with the highest byte
  // first as the big-endian guest stores them.
  for (auto [base, len] : {std::pair{0x20000ull, 3ull}, {0x21000ull, 5000ull}, {0x23000ull, 3ull}}) {
    for (int s = 56; s >= 0; s -= 8) iov.push_back(static_cast<char>(base >> s));
    for (int s = 56; s >= 0; s -= 8) iov.push_back(static_cast<char>(len >> s));
  }
  PutBytes(rig, 0x30000, iov);
  Result r = Sys(rig, 146, {1, 0x30000, 3});
  // The cut second element ends the call as a short write: 3 + 4096 = 4099 bytes are counted and
  // "xyz" is never sent.
  EXPECT_EQ(r.gpr3, 3u + 4096u);
  EXPECT_FALSE(r.so);
  EXPECT_EQ(console.text(), "abc" + std::string(4096, 'v'));
}

TEST(CallthruSyscalls, OpenAnswersTheTerminalOnly) {
  Rig rig;
  MessageCapture out;
  // The explicit length of 21 keeps both terminators. "/dev/tty" and its NUL take 9 bytes, so the
  // second path starts at 0x1009.
  PutBytes(rig, 0x1000, std::string("/dev/tty\0/etc/passwd\0", 21));
  Result r = Sys(rig, 5, {0x1000, 0});
  EXPECT_EQ(r.gpr3, 1u);
  EXPECT_FALSE(r.so);
  r = Sys(rig, 5, {0x1009, 0});
  EXPECT_EQ(r.gpr3, SYSCALL_ENOENT);
  EXPECT_TRUE(r.so);
  EXPECT_TRUE(out.contains("1: SYSCALL -- open(\"/etc/passwd\", 00) call unsupported, returning -1")) << out.text();
}

TEST(CallthruSyscalls, BrkMovesTheBreakUpOnlyAndAnswersTheBreakWhenItCannot) {
  Rig rig;
  GenericMachine* m = rig.machine();
  m->program_break = 0x100000;
  struct Case {
    uint64_t end;
    uint64_t answer;
    uint64_t break_after;
  } cases[] = {
      {0, 0x100000, 0x100000},
      {0x180000, 0x180000, 0x180000},  // inside memory, above: moved
      {0x140000, 0x140000, 0x180000},  // below: answered, not moved
      {m->regions[0].end + 1, 0x180000, 0x180000},  // outside memory: the current break
  };
  // The rows depend on their order, since each starts from the break the one before it left. The
  // third is answered with its own address, 0x140000, although the break stays at 0x180000. Even
  // the request outside memory leaves SO clear; a guest sees the refusal only by comparing the
  // answer with what it asked for.
  for (const Case& c : cases) {
    Result r = Sys(rig, 45, {c.end});
    EXPECT_EQ(r.gpr3, c.answer) << std::hex << c.end;
    EXPECT_FALSE(r.so);
    EXPECT_EQ(m->program_break, c.break_after) << std::hex << c.end;
  }
}

TEST(CallthruSyscalls, AnonymousMappingsComeFromTheBreakOneAfterAnother) {
  Rig rig;
  GenericMachine* m = rig.machine();
  m->program_break = 0x200000;
  // Protection 3 is read and write, flags 0x22 are MAP_PRIVATE with MAP_ANONYMOUS, and the
  // descriptor is -1. Each mapping raises the break by its size, so the second starts 0x1000
  // higher.
  Result a = Sys(rig, 90, {0, 4096, 3, 0x22, ~0ull, 0});
  Result b = Sys(rig, 90, {0, 4096, 3, 0x22, ~0ull, 0});
  EXPECT_EQ(a.gpr3, 0x200000u);
  EXPECT_EQ(b.gpr3, 0x201000u);
  EXPECT_FALSE(b.so);
  // Only about 100 bytes remain, so a page does not fit; the failure must leave the break where it
  // was.
  m->program_break = m->regions[0].end - 100;
  Result c = Sys(rig, 90, {0, 4096, 3, 0x22, ~0ull, 0});
  EXPECT_EQ(c.gpr3, SYSCALL_ENOMEM);
  EXPECT_TRUE(c.so);
  EXPECT_EQ(m->program_break, m->regions[0].end - 100);
}

TEST(CallthruSyscalls, UnameWritesFiveFieldsOf65Bytes) {
  Rig rig;
  // Five fields of 65 bytes make 325. The filler shows whether the last field is padded with NULs
  // to its end: "ppc" and 62 of them.
  PutBytes(rig, 0x6000, std::string(325, '#'));
  Result r = Sys(rig, 122, {0x6000});
  EXPECT_EQ(r.gpr3, 0u);
  EXPECT_EQ(GetBytes(rig, 0x6000, 6), std::string("Linux\0", 6));
  EXPECT_EQ(GetBytes(rig, 0x6000 + 65, 10), std::string("localhost\0", 10));
  EXPECT_EQ(GetBytes(rig, 0x6000 + 130, 7), std::string("2.6.16\0", 7));
  EXPECT_EQ(GetBytes(rig, 0x6000 + 195, 13), std::string("Zorva-System\0", 13));
  EXPECT_EQ(GetBytes(rig, 0x6000 + 260, 65), "ppc" + std::string(62, '\0'));
}

TEST(CallthruSyscalls, GettimeofdayWritesTheGuestsTimevalOfEachWidth) {
  // A slow clock keeps the run short in simulated time.
  Rig rig(Keys{{"processor/cpu_frequency", "10M"}});
  const uint64_t f = Clock_FrequencyHz(rig.cpu()->clock);
  // Below 1 MHz, f / 1000000 would be zero and the 3 microseconds would vanish. At 10 MHz the sum
  // is 10000000 + 2500000 + 30 = 12500030 cycles.
  ASSERT_GE(f, 1000000u);
  const uint64_t cycles = f + f / 4 + f / 1000000 * 3;  // 1.250003 s
  struct Case {
    bool mode64;
    uint64_t tv;
    int width;
  } cases[] = {{true, 0x7000, 8}, {false, 0x7100, 4}};
  for (const Case& c : cases) {
    PutBytes(rig, c.tv, std::string(16, '\xEE'));
    uint64_t answer = ~0ull;
    // current_delay_ticks has to be called from a job, so the wait and the system call run
    // together inside the kernel.
    RunInKernel(rig, 0, [&] {
      if (!c.mode64) Mode32(rig);
      // Now is the tick at which this call runs; wait until 1.250003 s.
      uint64_t now = TimeDomain_CurrentCycles(rig.cpu()->domain);
      // The second case runs on the same clock, which the first has already brought to the target.
      // Without the test the unsigned difference could wrap into an enormous delay.
      if (cycles > now) current_delay_ticks((cycles - now) * rig.ticks_per_cycle());
      answer = Sys(rig, 78, {c.tv}).gpr3;
    });
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(GetBE(rig, c.tv, c.width), 1u) << c.width;
    EXPECT_EQ(GetBE(rig, c.tv + c.width, c.width), 250003u) << c.width;
    if (c.width == 4) {
      // A 32-bit timeval is two 4-byte fields, so the 8 bytes after it must keep their filler.
      EXPECT_EQ(GetBytes(rig, c.tv + 8, 8), std::string(8, '\xEE'));
    }
    rig.thread()->MSR.value |= 0x8000000000000000ull;
  }
}

TEST(CallthruSyscalls, FstatDescribesTheStandardDescriptorsAsACharacterDeviceInTheModesLayout) {
  Rig rig;
  // The mode of a terminal: 0x2000 for a character device and 0620 octal (0x190) for the
  // permissions give 0x2190.
  constexpr uint32_t kCharDevice = S_IFCHR | 0620;
  MessageCapture out;
  PutBytes(rig, 0x8000, std::string(112, '\xEE'));
  Result r = Sys(rig, 108, {1, 0x8000});
  EXPECT_EQ(r.gpr3, 0u);
  EXPECT_EQ(GetBE(rig, 0x8000 + 24, 4), kCharDevice);
  EXPECT_EQ(GetBE(rig, 0x8000 + 16, 8), 1u);  // one link
  EXPECT_EQ(GetBE(rig, 0x8000 + 48, 8), 0u);  // nothing of a host file's size
  EXPECT_TRUE(out.contains("fstat(fid=1, statbuf =0x0000000000008000)")) << out.text();
  Mode32(rig);
  // The mode word moves with the layout: offset 24 in the 64-bit record, 12 in the 32-bit one of
  // call 108, and 16 in the record of call 197.
  Sys(rig, 108, {0, 0x8100});
  EXPECT_EQ(GetBE(rig, 0x8100 + 12, 4), kCharDevice);
  Sys(rig, 197, {2, 0x8200});
  EXPECT_EQ(GetBE(rig, 0x8200 + 16, 4), kCharDevice);
}

TEST(CallthruSyscalls, FstatOfADescriptorTheGuestDidNotOpenAnswersEbadfAndWritesNothing) {
  Rig rig;
  // A descriptor the simulator itself holds is still none of the guest's.
  FILE* own = std::tmpfile();
  ASSERT_NE(own, nullptr);
  const uint64_t fds[] = {3, static_cast<uint64_t>(fileno(own)), 987654, ~0ull};
  for (uint64_t call : {108ull, 197ull}) {
    for (uint64_t fd : fds) {
      // Painted again before each call, so a stray write is blamed on the call that made it.
      PutBytes(rig, 0x8300, std::string(112, '\xEE'));
      Result r = Sys(rig, call, {fd, 0x8300});
      EXPECT_EQ(r.gpr3, SYSCALL_EBADF) << call << " fd " << fd;
      EXPECT_TRUE(r.so);
      EXPECT_EQ(GetBytes(rig, 0x8300, 112), std::string(112, '\xEE')) << call << " fd " << fd;
    }
  }
  std::fclose(own);
}

// Every call with a guest buffer, each bad pointer: EFAULT (CR0[SO] and 14),
// the run goes on (no machine check, no fatal error, no interrupt), nothing
// reaches the console and nothing of a buffer that straddles the end of RAM
// is written.
TEST(CallthruSyscalls, EveryGuestBufferCallAnswersEfaultForEveryBadPointer) {
  Rig rig;
  ConsoleCapture console(rig);
  // The region's end is its last valid address, so one more is the first address past RAM. A
  // 16-byte buffer at end - 8 has half its bytes on each side.
  const uint64_t end = rig.machine()->regions[0].end + 1;
  constexpr uint64_t kP = 0xBAD0BAD0BAD0BAD0ull;  // stands for the bad pointer
  constexpr uint64_t kIov = 0x30000, kGood = 0x40000, kPath = 0x50000;
  PutBytes(rig, kPath, std::string("/etc/hosts\0", 11));
  struct Pointer {
    const char* what;
    uint64_t ea;
  } pointers[] = {
      {"null", 0},
      {"inside the first page", 0x18},
      {"-1", ~0ull},
      {"just past RAM", end},
      {"straddling the end of RAM", end - 8},
      {"kernel space", 0xC000000000000000ull},
      {"upper half", 0x8000000000010000ull},
  };
  struct CallCase {
    const char* name;
    uint64_t n;
    std::vector<uint64_t> args;  // kP: the pointer
    bool through_iov;            // kP goes into an iovec at kIov
  } calls[] = {
      {"write", 4, {1, kP, 16}, false},
      {"writev of the vector", 146, {1, kP, 1}, false},
      {"writev of an element", 146, {2, kIov, 1}, true},
      {"read", 3, {0, kP, 16}, false},
      {"open", 5, {kP, 0}, false},
      {"gettimeofday", 78, {kP}, false},
      {"fstat", 108, {1, kP}, false},
      {"fstat64", 197, {1, kP}, false},
      {"stat64 of the record", 195, {kPath, kP}, false},
      {"stat64 of the path", 195, {kP, kGood}, false},
      {"uname", 122, {kP}, false},
  };
  // The pointer is judged before the rest of the call. A read with a good buffer answers ENOSYS,
  // yet here it must answer EFAULT, and stat64 must do so for a bad record whatever its path
  // names.
  for (const CallCase& call : calls) {
    for (const Pointer& pointer : pointers) {
      // gettimeofday(NULL) asks for nothing and succeeds, as on Linux.
      if (call.n == 78 && pointer.ea == 0) continue;
      SCOPED_TRACE(std::string(call.name) + ", pointer " + pointer.what);
      PutBytes(rig, end - 8, "########");
      if (call.through_iov) {
        std::string iov;
        for (uint64_t v : {pointer.ea, uint64_t{16}})
          for (int shift = 56; shift >= 0; shift -= 8) iov.push_back(static_cast<char>(v >> shift));
        PutBytes(rig, kIov, iov);
      }
      std::vector<uint64_t> args = call.args;
      for (uint64_t& a : args)
        if (a == kP) a = pointer.ea;
      ThreadState* t = rig.thread();
      t->GPR[0].value = call.n;
      for (size_t i = 0; i < args.size(); ++i) t->GPR[3 + i].value = args[i];
      MessageCapture out;
      // The stop word is global, so it is cleared to make the check below speak for this call
      // alone.
      Sim_StopWord = 0;
      System_Call_Emulate(t->iop);
      EXPECT_EQ(t->GPR[3].value, SYSCALL_EFAULT);
      EXPECT_NE(t->CR.value & kSO, 0u);
      EXPECT_EQ(Sim_StopWord, 0u) << out.text();
      EXPECT_EQ(t->iop->pending_exceptions, nullptr);
      EXPECT_FALSE(out.contains("non-existent")) << out.text();
      EXPECT_EQ(GetBytes(rig, end - 8, 8), "########");
    }
  }
  EXPECT_EQ(console.text(), "");
}

TEST(CallthruSyscalls, ExitStopsTheRunAndLeavesTheGuestsStatusInGpr3) {
  for (uint64_t call : {1ull, 234ull}) {
    Rig rig;
    Sim_StopWord = 0;
    Result r = Sys(rig, call, {42});
    EXPECT_EQ(Sim_StopWord, SIM_STOP_EXIT_SYSCALL) << call;
    // The status came in through GPR3 and must still be there after the stop; an ordinary success
    // would have put its own answer over it.
    EXPECT_EQ(r.gpr3, 42u) << call;
  }
}

}  // namespace
