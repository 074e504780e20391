// Job stacks: mappings with an inaccessible guard page at the bottom, cut
// several at a time from one mapping, cached by exact size for reuse, and
// grown page by page under the STACKS debug flag
// to measure their real use; once the process is ending, a stack given back
// stays mapped (the process's end takes them all down at once). The kernel's
// SIGSEGV/SIGFPE handler grows such stacks, offers other faults to a hook
// (the translator's) and names the job in trouble before handing the signal
// back to the host.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"
#include "common/utils/debug_flags.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kFaultAltStackSize = 128 * 1024;

// Stacks mapped at once when a fresh one of a size is needed (a machine
// starts some forty jobs of one size): one mapping instead of one each.
// A stack larger than kBatchLimit has a mapping of its own.
constexpr uint32_t kBatchStacks = 16;
constexpr uint32_t kBatchLimit = 1024 * 1024;

// A guard page marked in the page tables (the kernel's guard regions):
// the mapping stays whole, where a PROT_NONE page splits it in three.
// Kernels without them refuse the advice; their guards are PROT_NONE.
#ifndef MADV_GUARD_INSTALL
#define MADV_GUARD_INSTALL 102
#endif
bool g_guard_advice_refused = false;
constexpr size_t kGeneralAltStackSize = 16 * 1024;

// The idle-stack node kept at the top of the stack: the page every job
// touches first (its starting frame), so that caching a stack, or taking
// the cache down, touches no page the job never used.
struct StackNode {
  StackNode* next;
  uint64_t size;
};

bool stacks_mode() { return DebugFlag_IsOn(DEBUG_STACKS) != 0; }

void copy_name(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%s", from ? from : "");
}

}  // namespace

uint32_t tsim_page_size() {
  if (!tsim_globals.page_size) {
    long n = sysconf(_SC_PAGESIZE);
    tsim_globals.page_size = n > 0 ? static_cast<uint32_t>(n) : 4096u;
  }
  return tsim_globals.page_size;
}

uint32_t tsim_stack_round(const tsim* sim, uint32_t requested) {
  const uint64_t page = sim->page_size;
  const uint64_t size = (static_cast<uint64_t>(requested) + 2 * page - 1) & ~(page - 1);
  return size > 0xffffffffu ? 0 : static_cast<uint32_t>(size);
}

void* stack_map(tsim* sim, size_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) {
    tsim_error("can't map %lld bytes (%d jobs)", static_cast<long long>(length), sim->next_job_id);
    return nullptr;
  }
  return p;
}

void tsim_process_ending() { tsim_globals.process_ending = 1; }

int stack_unmap(tsim* sim, void* address, size_t length) {
  // Nothing is mapped there again before the process ends.
  if (tsim_globals.process_ending) return 1;
#if defined(__SANITIZE_ADDRESS__)
  // The poisoned frames of the stack's last job would stay in the shadow
  // and be found again by whatever is mapped at these addresses next.
  ASAN_UNPOISON_MEMORY_REGION(address, length);
#endif
  if (munmap(address, length) != 0) {
    tsim_error("can't unmap %lld bytes @ 0x%llx", static_cast<long long>(length),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return 0;
  }
  return 1;
}

void tsim_stack_guards_by_protection(bool on) { g_guard_advice_refused = on; }

namespace {

// The guard page at the bottom of a fresh stack.
bool guard(tsim* sim, char* base) {
  const uint32_t page = sim->page_size;
  if (!g_guard_advice_refused) {
    if (madvise(base, page, MADV_GUARD_INSTALL) == 0) return true;
    g_guard_advice_refused = true;
  }
  return stack_protect(sim, base, page) != 0;
}

// The untouched stacks left in the batch go back to the system.
void batch_drop(tsim* sim) {
  if (sim->stack_batch_left) stack_unmap(sim, sim->stack_batch_next, uint64_t{sim->stack_batch_left} * sim->stack_batch_size);
  sim->stack_batch_next = nullptr;
  sim->stack_batch_left = 0;
  sim->stack_batch_size = 0;
}

// A fresh stack of `size` bytes (guard page included), from the batch.
char* fresh_stack(tsim* sim, uint32_t size) {
  if (sim->stack_batch_left == 0 || sim->stack_batch_size != size) {
    const uint32_t count = size <= kBatchLimit ? kBatchStacks : 1;
    auto* batch = static_cast<char*>(stack_map(sim, uint64_t{count} * size));
    if (!batch) return nullptr;
    batch_drop(sim);
    sim->stack_batch_next = batch;
    sim->stack_batch_left = count;
    sim->stack_batch_size = size;
  }
  char* base = sim->stack_batch_next;
  sim->stack_batch_next += size;
  --sim->stack_batch_left;
  if (!guard(sim, base)) {
    stack_unmap(sim, base, size);
    return nullptr;
  }
  return base;
}

}  // namespace

int stack_protect(tsim* sim, void* address, size_t length) {
  if (mprotect(address, length, PROT_NONE) != 0) {
    tsim_error("can't protect %lld bytes @ 0x%llx", static_cast<long long>(length),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return 0;
  }
  return 1;
}

int stack_unprotect(tsim* sim, void* address, size_t length) {
  if (mprotect(address, length, PROT_READ | PROT_WRITE) != 0) {
    tsim_error("can't unprotect %lld bytes @ 0x%llx", static_cast<long long>(length),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return 0;
  }
  return 1;
}

void* stack_acquire(tsim* sim, uint32_t requested, uint32_t* size_out, uint32_t* grow_pages) {
  const uint32_t page = sim->page_size;
  const uint32_t size = tsim_stack_round(sim, requested);
  *grow_pages = 0;
  if (size < 2 * page) return nullptr;
  const uint32_t pages = size / page;
  char* base = nullptr;
  // The first idle stack of exactly this size.
  auto** link = reinterpret_cast<StackNode**>(&sim->stack_cache[pages % TSIM_STACK_CACHE_LISTS]);
  for (StackNode* node = *link; node; link = &node->next, node = node->next) {
    if (node->size == size) {
      *link = node->next;
      base = reinterpret_cast<char*>(node + 1) - size;
      break;
    }
  }
  if (!base) {
    base = fresh_stack(sim, size);
    if (!base) return nullptr;
  }
#if defined(__SANITIZE_ADDRESS__)
  // A reused stack still carries the poisoned frames of its last job, which
  // ended without unwinding.
  ASAN_UNPOISON_MEMORY_REGION(base + page, size - page);
#endif
  if (stacks_mode() && size > 2 * page) {
    // Only the top page is usable; every fault below grows the stack a page.
    stack_protect(sim, base + page, size - 2 * page);
    *grow_pages = 1;
  }
  *size_out = size;
  return base;
}

void stack_release(tsim* sim, tsim_job* job) {
  char* base = job->stack_base;
  if (!base) return;
  const uint32_t page = sim->page_size;
  const uint32_t size = job->stack_size;
  if (job->stack_pages_faulted > 0) {
    // A growth-mode stack: accessible again, and its use counted.
    if (size > 2 * page) stack_unprotect(sim, base + page, size - 2 * page);
    tsim_stack_stats& st = sim->stack_stats;
    st.gathered = 1;
    st.total_pages += job->stack_pages_faulted;
    st.jobs += 1;
    if (job->stack_pages_faulted >= st.biggest) {
      st.biggest = job->stack_pages_faulted;
      copy_name(st.biggest_name, sizeof st.biggest_name, job_name(job));
    }
    job->stack_pages_faulted = 0;
  }
  job->stack_base = nullptr;
  if (sim->tearing_down || !job->stack_entered) {
    // Nothing will take it again, or no job ever ran on it: its pages are
    // still untouched, and caching it would write its top page (a fresh
    // page of memory) only to keep it. A later job maps a stack of its own.
    stack_unmap(sim, base, size);
    return;
  }
  auto* node = reinterpret_cast<StackNode*>(base + size) - 1;
#if defined(__SANITIZE_ADDRESS__)
  // The job's frames there ended without unwinding.
  ASAN_UNPOISON_MEMORY_REGION(node, sizeof *node);
#endif
  node->size = size;
  auto** list = reinterpret_cast<StackNode**>(&sim->stack_cache[(size / page) % TSIM_STACK_CACHE_LISTS]);
  node->next = *list;
  *list = node;
}

void tsim_stack_cache_unmap_all(tsim* sim) {
  batch_drop(sim);
  for (void*& head : sim->stack_cache) {
    auto* node = static_cast<StackNode*>(head);
    while (node) {
      StackNode* next = node->next;
      stack_unmap(sim, reinterpret_cast<char*>(node + 1) - node->size, node->size);
      node = next;
    }
    head = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Signal handling

namespace {

void restore_previous_handlers() {
  if (sigaction(SIGSEGV, &tsim_globals.previous_segv, nullptr) != 0) perror("restoring segv");
  if (sigaction(SIGFPE, &tsim_globals.previous_fpe, nullptr) != 0) perror("restoring fpe");
  tsim_message("Restored previous handler.\n");
  tsim_globals.fault_handler_installed = 0;
}

// The hook's verdict on a SIGSEGV; the texts say where the fault came from.
bool offer_to_hook(siginfo_t* info, void* context, const char* declined, const char* none) {
  if (tsim_globals.segv_hook) {
    if (tsim_globals.segv_hook(11, info, context)) return true;
    tsim_message("%s", declined);
  } else {
    tsim_message("%s", none);
  }
  return false;
}

// Hands the signal back to the host: the previous handlers come back and the
// signal is raised again (it is delivered when this handler returns, or the
// faulting access is retried under the previous handler), so that an
// attached debugger stops at it.
void give_up(int signal) {
  restore_previous_handlers();
  tsim_message("If you continue from here, the original signal will be raised\n");
  tsim_message("You might want to do things like\n");
  tsim_message("    handle 11 stop\n");
  tsim_message("    handle 11 print\n");
  tsim_message("before you continue\n");
  raise(SIGTRAP);
  raise(signal);
}

}  // namespace

void tsim_fault_handler(int signal, siginfo_t* info, void* context) {
  void* address = info ? info->si_addr : nullptr;
  if (tsim_globals.fault_state != 0) {
    if (tsim_globals.fault_state == 1) {
      tsim_globals.fault_state = 2;
      tsim_message("Recursive segmentation fault in segv_handler on addres %p. Giving up.\n", address);
    }
    give_up(signal);
    return;
  }
  tsim_globals.fault_state = 1;
  jobq_entry* active = tsim_globals.active;
  tsim_job* job = tsim_globals.current_job;
  if (!job && active && active->callback) job = active->saved_job;
  tsim* sim = active ? active->sim : nullptr;
  if (!active || !sim || !job) {
    if (signal == SIGSEGV &&
        offer_to_hook(info, context, "no job sig11_handler non-null", "no job sig11_handler null\n")) {
      tsim_globals.fault_state = 0;
      return;
    }
    tsim_message("No tsim_active_job (or _proxy). Segmentation fault on address %p\n", address);
    give_up(signal);
    return;
  }
  if (signal == SIGSEGV) {
    char* a = static_cast<char*>(address);
    char* base = job->stack_base;
    const uint32_t page = sim->page_size;
    if (base && a >= base && a < base + job->stack_size) {
      if (a >= base + page) {
        char* p = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(a) & ~static_cast<uintptr_t>(page - 1));
        if (mprotect(p, page, PROT_READ | PROT_WRITE) != 0) tsim_message("can't un-protect @ %p", static_cast<void*>(p));
        job->stack_pages_faulted++;
        if (job->stack_pages_faulted > sim->stack_stats.biggest) {
          sim->stack_stats.biggest = job->stack_pages_faulted;
          copy_name(sim->stack_stats.biggest_name, sizeof sim->stack_stats.biggest_name, job_name(job));
          tsim_message("New stack fault usage maximum (%d pages) by job '%s'\n",
                       static_cast<int>(job->stack_pages_faulted), job_name(job));
        }
        tsim_globals.fault_state = 0;
        return;
      }
      tsim_message("Stack overflow in job '%s'\n", job_name(job));
    } else {
      if (offer_to_hook(info, context, "job sig11_handler non-null", "job sig11_handler null\n")) {
        tsim_globals.fault_state = 0;
        return;
      }
    }
  } else {
    tsim_message("Not signal 11\n");
  }
  tsim_message("unhandled signal (%d) in job '%s'\n", signal, job_name(job));
  give_up(signal);
}

void tsim_fault_handler_install() {
  if (!tsim_globals.alt_stack_set) {
    void* mem = std::malloc(kFaultAltStackSize);
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kFaultAltStackSize;
    ss.ss_flags = 0;
    if (!mem || sigaltstack(&ss, nullptr) != 0) {
      perror("Error setting alternate signal stack");
      std::free(mem);
    } else {
      tsim_globals.alt_stack = mem;
      tsim_globals.alt_stack_set = 1;
    }
  }
  if (tsim_globals.fault_handler_installed) return;
  struct sigaction sa {};
  sa.sa_sigaction = tsim_fault_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  int failed = 0;
  if (sigaction(SIGSEGV, &sa, &tsim_globals.previous_segv) != 0) failed = errno;
  if (sigaction(SIGFPE, &sa, &tsim_globals.previous_fpe) != 0) failed = errno;
  if (failed) {
    tsim_message("Error setting signal handler: %d\n", failed);
    return;
  }
  tsim_globals.fault_handler_installed = 1;
  tsim_globals.fault_state = 0;
}

tsim_segv_hook_fn tsim_set_segv_hook(tsim_segv_hook_fn hook) {
  tsim_segv_hook_fn previous = tsim_globals.segv_hook;
  tsim_globals.segv_hook = hook;
  return previous;
}

int tsim_set_signal_handler(int signal, tsim_signal_fn handler) {
  if (!tsim_globals.general_alt_stack_set) {
    // The handler runs on an alternate stack; the kernel's own (larger) one
    // serves when it is set. The memory lives as long as the process.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
      tsim_globals.general_alt_stack_set = 1;
    } else {
      void* mem = std::malloc(kGeneralAltStackSize);
      stack_t ss{};
      ss.ss_sp = mem;
      ss.ss_size = kGeneralAltStackSize;
      if (!mem || sigaltstack(&ss, nullptr) != 0) {
        tsim_error("error setting alternate stack");
        std::free(mem);
      } else {
        tsim_globals.general_alt_stack = mem;
        tsim_globals.general_alt_stack_set = 1;
      }
    }
  }
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  if (sigaction(signal, &sa, nullptr) != 0) {
    tsim_error("setting signal handler");
    return 0;
  }
  return 1;
}
