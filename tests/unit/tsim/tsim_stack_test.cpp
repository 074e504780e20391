// Job stacks and the kernel's fault handling: the guard page, the growth
// mode of the STACKS flag, the SIGSEGV hook and the messages that name the
// job in trouble.
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace {

// Recursion that uses about `depth` kilobytes of stack.
int __attribute__((noinline)) use_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth <= 0) return frame[0];
  return use_stack(depth - 1) + frame[0];
}

TEST(TsimStack, SizesAreRoundedUpWithAGuardPage) {
  Kernel k;
  const uint32_t page = tsim_page_size();
  tsim_job* j = k.spawn("j", [] {}, 1);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->stack_size, 2 * page);
  tsim_job* d = k.spawn("d", [] {});
  EXPECT_EQ(d->stack_size, TSIM_DEFAULT_STACK + page);
  k.run();
}

TEST(TsimStack, GrowthModeCountsPagesAndReportsTheMaximum) {
  MessageCapture messages;
  DebugFlag_Set(DEBUG_STACKS, 1);
  {
    Kernel k;
    tsim_job* j = k.spawn("grower", [] { use_stack(12); });  // three pages and more below the top
    EXPECT_EQ(j->stack_pages_faulted, 1u);
    k.run();
    EXPECT_GE(j->stack_pages_faulted, 4u);
    EXPECT_TRUE(messages.contains("New stack fault usage maximum ("));
    EXPECT_TRUE(messages.contains("pages) by job 'grower'\n"));
    job_delete(j);  // the stack goes back to the cache with its pages counted
    EXPECT_EQ(k.sim->stack_stats.jobs, 1u);
    DebugFlag_Set(DEBUG_STACKS, 0);
    messages.clear();
  }
  EXPECT_TRUE(messages.contains("jobs : STACK Utilization. Total Stack Pages Used: "));
  EXPECT_TRUE(messages.contains("Observed Job Count: 1, Biggest Stack Size: "));
  EXPECT_TRUE(messages.contains("(by Job: 'grower'), (Exec) Stack Pages: 16, Page Size: 4096\n"));
}

// A stack no job ran on is given back to the system (caching it would write
// its untouched top page); a stack a job ran on is kept and taken again by
// the next job of its size.
TEST(TsimStack, OnlyAStackAJobRanOnIsKeptForTheNextJob) {
  Kernel k;
  auto cached = [&k] {
    int n = 0;
    for (void* head : k.sim->stack_cache) n += head != nullptr;
    return n;
  };
  tsim_job* unrun = k.spawn("unrun", [] {});
  ASSERT_NE(unrun, nullptr);
  job_delete(unrun);
  EXPECT_EQ(cached(), 0);

  tsim_job* ran = k.spawn("ran", [] { use_stack(2); });
  ASSERT_NE(ran, nullptr);
  char* base = ran->stack_base;
  k.run();
  job_delete(ran);
  EXPECT_EQ(cached(), 1);
  tsim_job* next = k.spawn("next", [] {});
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->stack_base, base);
  EXPECT_EQ(cached(), 0);
  k.run();
}

int g_hook_calls = 0;
char* g_locked_page = nullptr;

// Makes the page accessible and lets the access go on.
int unlocking_hook(int signal, siginfo_t* info, void*) {
  ++g_hook_calls;
  EXPECT_EQ(signal, 11);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(info->si_addr) & ~uintptr_t{tsim_page_size() - 1},
            reinterpret_cast<uintptr_t>(g_locked_page));
  mprotect(g_locked_page, tsim_page_size(), PROT_READ | PROT_WRITE);
  return 1;
}

TEST(TsimFault, AHookHandlesFaultsOutsideJobStacks) {
  Kernel k;  // installs the handler
  const uint32_t page = tsim_page_size();
  g_locked_page = static_cast<char*>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(g_locked_page, MAP_FAILED);
  tsim_segv_hook_fn previous = tsim_set_segv_hook(unlocking_hook);
  g_hook_calls = 0;
  // Outside any job...
  *static_cast<volatile char*>(g_locked_page) = 1;
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(tsim_globals.fault_state, 0);
  // ... and inside one.
  mprotect(g_locked_page, page, PROT_NONE);
  k.spawn("j", [] { g_locked_page[1] = 2; });
  k.run();
  EXPECT_EQ(g_hook_calls, 2);
  EXPECT_EQ(g_locked_page[1], 2);
  EXPECT_EQ(tsim_globals.fault_state, 0);
  EXPECT_EQ(tsim_set_segv_hook(previous), unlocking_hook);
  munmap(g_locked_page, page);
}

// The sanitizer build is told of every switch between the jobs' stacks: a
// job that ends on its own stack, jobs that hand over to each other, a run
// of a second instance on a job's stack and an exception thrown and caught
// in a job leave AddressSanitizer nothing to say (it warns when a call that
// does not return is made on a stack it does not know).
TEST(TsimStack, TheSanitizerFollowsEverySwitch) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the stacks are announced in the sanitizer build only";
#else
  std::FILE* said = std::tmpfile();
  ASSERT_NE(said, nullptr);
  std::fflush(stderr);
  const int saved_stderr = dup(2);
  dup2(fileno(said), 2);
  Kernel k;
  k.spawn("thrower", [&k] {
    current_delay_ticks(5);
    try {
      throw std::runtime_error("caught on the job's stack");
    } catch (const std::runtime_error&) {
      k.mark("caught");
    }
  });
  k.spawn("yielder", [&k] {
    current_yield();
    k.mark("yielded");
  });
  k.spawn("outer", [&k] {
    Kernel inner("inner");
    inner.spawn("i", [&inner] {
      current_delay_ticks(2);
      inner.mark("i");
    });
    inner.run();
    k.mark("outer:" + inner.trace());
  });
  k.run();
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  std::string text;
  std::rewind(said);
  for (int c; (c = std::fgetc(said)) != EOF;) text += static_cast<char>(c);
  std::fclose(said);
  EXPECT_EQ(k.trace(), "outer:i@2@0 yielded@0 caught@5");
  EXPECT_EQ(text.find("AddressSanitizer"), std::string::npos) << text;
  EXPECT_EQ(text.find("ASan"), std::string::npos) << text;
#endif
}

// Once the process is ending, a stack given back stays mapped (the process
// takes it down with the rest); before, it is unmapped. Run in a child,
// which the call leaves as it will be at its end.
TEST(TsimStackDeathTest, StacksGivenBackAsTheProcessEndsStayMapped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Kernel k;
        const auto mapped = [](const char* p) {
          return msync(const_cast<char*>(p), tsim_page_size(), MS_ASYNC) == 0;
        };
        tsim_job* before = k.spawn("before", [] {});
        tsim_job* after = k.spawn("after", [] {});
        const char* b = before->stack_base;
        const char* a = after->stack_base;
        job_delete(before);
        tsim_process_ending();
        job_delete(after);
        std::_Exit((mapped(b) ? 2 : 0) | (mapped(a) ? 0 : 4));
      },
      ::testing::ExitedWithCode(0), "");
}

// The death tests print through the message core to stderr, where gtest
// reads them.
void to_stderr() { Sim_OutputStream = stderr; }

// Whichever kind of guard page the host gives: a guard region where the
// kernel has them, else a PROT_NONE page. The overflowing job is not the
// first of its batch, so that the stack below its guard is another's.
TEST(TsimFaultDeathTest, AStackOverflowNamesTheJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool by_protection : {false, true}) {
    SCOPED_TRACE(by_protection ? "PROT_NONE guards" : "guard regions");
    EXPECT_DEATH(
        {
          to_stderr();
          tsim_stack_guards_by_protection(by_protection);
          Kernel k;
          k.spawn("first", [] {});
          k.spawn("j", [] { use_stack(200); });  // 200 KB on a 64 KB stack
          k.run();
        },
        "Stack overflow in job 'j'\n(.|\n)*unhandled signal \\(11\\) in job 'j'\n(.|\n)*Restored previous handler");
  }
}

volatile int g_seven = 7;
volatile int g_zero = 0;

// The real faults these tests are about; the sanitizer build must let them
// happen rather than report them.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a, int b) { return a / b; }
__attribute__((noinline, no_sanitize("undefined"))) void store_through(volatile int* p) { *p = 1; }

TEST(TsimFaultDeathTest, OtherSignalsAreNamedToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        to_stderr();
        Kernel k;
        k.spawn("divider", [] { std::printf("%d\n", divide(g_seven, g_zero)); });
        k.run();
      },
      "Not signal 11\n(.|\n)*unhandled signal \\(8\\) in job 'divider'");
}

TEST(TsimFaultDeathTest, AFaultWithoutAJobOrHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        to_stderr();
        Kernel k;
        tsim_set_segv_hook(nullptr);
        store_through(nullptr);
      },
      "no job sig11_handler null\n(.|\n)*No tsim_active_job \\(or _proxy\\)\\. Segmentation fault on address "
      "\\(nil\\)");
}

}  // namespace
