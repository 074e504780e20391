// System-call emulation of stand-alone applications.
#include "common/processor/core/run/syscalls.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/devices/uart.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/real_access.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

// Serves a guest's Linux system calls inside the simulator: System_Call_Emulate takes the call
// number from GPR0 and switches to one handler, which reads its arguments from GPR3 upward. Every
// handler finishes through Succeed or Fail, so the answer is GPR3 together with the SO bit of CR0.
// Most pointer arguments pass a range check, and buffers also a probe of the whole block, before
// bytes move. The brk and mmap handlers share the machine's program break, so memory given out by
// one limits the other. This table only supplies names for messages and is indexed by call number,
// so rows must stay in numeric order.
const syscall_info Syscall_Info[SYSCALL_INFO_ROWS] = {
    {0, "invalid"}, {1, "exit"}, {2, "fork"}, {3, "read"},
    {4, "write"}, {5, "open"}, {6, "close"}, {7, "waitpid"},
    {8, "creat"}, {9, "link"}, {10, "unlink"}, {11, "execve"},
    {12, "chdir"}, {13, "time"}, {14, "mknod"}, {15, "chmod"},
    {16, "lchown"}, {17, "break"}, {18, "oldstat"}, {19, "lseek"},
    {20, "getpid"}, {21, "mount"}, {22, "umount"}, {23, "setuid"},
    {24, "getuid"}, {25, "stime"}, {26, "ptrace"}, {27, "alarm"},
    {28, "oldfstat"}, {29, "pause"}, {30, "utime"}, {31, "stty"},
    {32, "gtty"}, {33, "access"}, {34, "nice"}, {35, "ftime"},
    {36, "sync"}, {37, "kill"}, {38, "rename"}, {39, "mkdir"},
    {40, "rmdir"}, {41, "dup"}, {42, "pipe"}, {43, "times"},
    {44, "prof"}, {45, "brk"}, {46, "setgid"}, {47, "getgid"},
    {48, "signal"}, {49, "geteuid"}, {50, "getegid"}, {51, "acct"},
    {52, "umount2"}, {53, "lock"}, {54, "ioctl"}, {55, "fcntl"},
    {56, "mpx"}, {57, "setpgid"}, {58, "ulimit"}, {59, "oldolduname"},
    {60, "umask"}, {61, "chroot"}, {62, "ustat"}, {63, "dup2"},
    {64, "getppid"}, {65, "getpgrp"}, {66, "setsid"}, {67, "sigaction"},
    {68, "sgetmask"}, {69, "ssetmask"}, {70, "setreuid"}, {71, "setregid"},
    {72, "sigsuspend"}, {73, "sigpending"}, {74, "sethostname"}, {75, "setrlimit"},
    {76, "getrlimit"}, {77, "getrusage"}, {78, "gettimeofday"}, {79, "settimeofday"},
    {80, "getgroups"}, {81, "setgroups"}, {82, "select"}, {83, "symlink"},
    {84, "oldlstat"}, {85, "readlink"}, {86, "uselib"}, {87, "swapon"},
    {88, "reboot"}, {89, "readdir"}, {90, "mmap"}, {91, "munmap"},
    {92, "truncate"}, {93, "ftruncate"}, {94, "fchmod"}, {95, "fchown"},
    {96, "getpriority"}, {97, "setpriority"}, {98, "profil"}, {99, "statfs"},
    {100, "fstatfs"}, {101, "ioperm"}, {102, "socketcall"}, {103, "syslog"},
    {104, "setitimer"}, {105, "getitimer"}, {106, "stat"}, {107, "lstat"},
    {108, "fstat"}, {109, "olduname"}, {110, "iopl"}, {111, "vhangup"},
    {112, "idle"}, {113, "vm86"}, {114, "wait4"}, {115, "swapoff"},
    {116, "sysinfo"}, {117, "ipc"}, {118, "fsync"}, {119, "sigreturn"},
    {120, "clone"}, {121, "setdomainname"}, {122, "uname"}, {123, "modify_ldt"},
    {124, "adjtimex"}, {125, "mprotect"}, {126, "sigprocmask"}, {127, "create_module"},
    {128, "init_module"}, {129, "delete_module"}, {130, "get_kernel_syms"}, {131, "quotactl"},
    {132, "getpgid"}, {133, "fchdir"}, {134, "bdflush"}, {135, "sysfs"},
    {136, "personality"}, {137, "afs_syscall"}, {138, "setfsuid"}, {139, "setfsgid"},
    {140, "llseek"}, {141, "getdents"}, {142, "newselect"}, {143, "flock"},
    {144, "msync"}, {145, "ready"}, {146, "writev"}, {147, "getsid"},
    {148, "fdatasync"}, {149, "_sysctl"}, {150, "mlock"}, {151, "munlock"},
    {152, "mlockall"}, {153, "munlockall"}, {154, "sched_setparam"}, {155, "sched_getparam"},
    {156, "sched_setscheduler"}, {157, "sched_getscheduler"}, {158, "sched_yield"}, {159, "sched_get_priority_max"},
    {160, "sched_get_priority_min"}, {161, "sched_rr_get_interval"}, {162, "nanosleep"}, {163, "mremap"},
    {164, "setresuid"}, {165, "getresuid"}, {166, "query_module"}, {167, "poll"},
    {168, "nfsservctl"}, {169, "setresgid"}, {170, "getresgid"}, {171, "prctl"},
    {172, "rt_sigreturn"}, {173, "rt_sigaction"}, {174, "rt_sigprocmask"}, {175, "rt_sigpending"},
    {176, "rt_sigtimedwait"}, {177, "rt_sigqueueinfo"}, {178, "rt_sigsuspend"}, {179, "pread"},
    {180, "pwrite"}, {181, "chown"}, {182, "getcwd"}, {183, "capget"},
    {184, "capset"}, {185, "sigaltstack"}, {186, "sendfile"}, {187, "getpmsg"},
    {188, "putpmsg"}, {189, "vfork"}, {190, "ugetrlimit"}, {191, "invalid2"},
    {192, "mmap2"}, {193, "truncate64"}, {194, "ftruncate64"}, {195, "stat64"},
    {196, "lstat64"}, {197, "fstat64"}, {198, "pciconfig_read"}, {199, "pciconfig_write"},
    {200, "pciconfig_iobase"}, {201, "multiplexer"}, {202, "getdents64"}, {203, "pivot_root"},
    {204, "fcntl64"}, {205, "madvise"}, {206, "mincore"}, 
};

namespace {

using ull = unsigned long long;
using ll = long long;

// Call numbers served here.
enum : int32_t {
  SYS_exit = 1,
  SYS_read = 3,
  SYS_write = 4,
  SYS_open = 5,
  SYS_getpid = 20,
  SYS_getuid = 24,
  SYS_brk = 45,
  SYS_getgid = 47,
  SYS_geteuid = 49,
  SYS_getegid = 50,
  SYS_ioctl = 54,
  SYS_gettimeofday = 78,
  SYS_mmap = 90,
  SYS_munmap = 91,
  SYS_fstat = 108,
  SYS_uname = 122,
  SYS_mprotect = 125,
  SYS_writev = 146,
  SYS_stat64 = 195,
  SYS_fstat64 = 197,
  // The name table's rows end at 206, so this number has no name there; it is served by the same
  // handler as exit.
  SYS_exit_group = 234,
};

// The top bit of the MSR: set while the thread runs in 64-bit mode.
constexpr uint64_t kMsrSF = 0x8000000000000000ull;
constexpr uint32_t kCR0_SO = 0x1;       // SO within the CR0 nibble
constexpr uint32_t kMapAnonymous = 0x20;
constexpr int kWriteMax = 4096;         // bytes one write or one writev element puts
constexpr int kPathMax = 4096;          // open's path buffer (4,095 characters)
constexpr int kStatPathMax = 1024;      // stat64's path buffer
// Bytes of one uname string, its terminating zero included, so a string may have at most 64
// characters.
constexpr int kUnameField = 65;
constexpr int kUnameFields = 5;

// Set before the table check runs, so the check is made on the first system call only, whatever it
// finds.
bool g_table_checked = false;

bool Traced() { return DebugFlag_IsOn(DEBUG_SYSCALLS) != 0; }

// Numbers outside the table give an empty string rather than null, so the result can go straight
// to a %s.
const char* CallName(int32_t n) { return n >= 0 && n < SYSCALL_INFO_ROWS ? Syscall_Info[n].name : ""; }

// ---- Results in the Linux PowerPC convention.

void SetSummaryOverflow(IOPDesc* record, bool on) {
  // CR0 is the top nibble of the CR and SO its lowest bit. A field of 0x2 becomes 0x3 on an error
  // and goes back to 0x2 on success; LT, GT and EQ are kept. Nothing is written when the bit is
  // already right.
  ThreadState* thread = record->thread;
  uint32_t field = (thread->CR.value >> 28) & 0xF;
  uint32_t updated = on ? (field | kCR0_SO) : (field & ~kCR0_SO);
  if (updated != field) Sem_Write_CR(record, 0, updated);
}

// Clearing SO matters as much as the value: a bit left from an earlier failure would make the
// guest take this result for an error number.
void Succeed(IOPDesc* record, uint64_t value) {
  SET_GPR(record, 3, value);
  SetSummaryOverflow(record, false);
}

// The error number goes into GPR3 as a positive value, not negated as on some other Linux
// platforms. Only SO tells it apart from a result of the same value.
void Fail(IOPDesc* record, uint32_t error) {
  SET_GPR(record, 3, error);
  SetSummaryOverflow(record, true);
}

// Decides how pointers are range-checked, how wide the longs of a timeval are, and which record
// layout fstat writes.
bool Mode64(const ThreadState* thread) { return (thread->MSR.value & kMsrSF) != 0; }

// ---- Guest memory.

// Where a pointer of the process may point: not into its first page, which
// no Linux process has mapped (a null pointer and small offsets from it),
// and, of a 64-bit process, not into the upper half of the address space,
// which is the kernel's (in real mode it would alias low memory).
constexpr uint64_t kFirstUserAddress = 0x1000;
constexpr uint64_t kKernelHalf = 0x8000000000000000ull;

// Checks the range only; whether the pages are mapped is left to the probe in GuestBuffer. A
// length of zero still needs a valid start address.
bool UserAddress(const ThreadState* thread, uint64_t ea, uint64_t length) {
  if (!Mode64(thread)) {
    // A 32-bit process sees the low word; its buffers do not wrap past 4 GB.
    ea &= 0xFFFFFFFFull;
    // Subtracting from 4 GB avoids a sum that could overflow. At 0xFFFFF000 there is room for
    // 0x1000 bytes: that length passes and 0x1001 is refused.
    if (length > 0x100000000ull - ea) return false;
  }
  if (ea < kFirstUserAddress || (ea & kKernelHalf)) return false;
  // Tests the last byte, not the one after it, so a buffer may end right below the kernel's half:
  // 0x1000 bytes at 0x7FFFFFFFFFFFF000 are accepted. The zero case comes first because length - 1
  // would wrap.
  return length == 0 || ((ea + length - 1) & kKernelHalf) == 0;
}

// The guest buffer of a call may be read (store false) or written whole:
// a user address whose bytes all translate to memory. A call answers EFAULT
// when it may not, and reads or writes none of it.
bool GuestBuffer(IOPDesc* record, uint64_t ea, uint64_t length, bool store) {
  // The range check comes first, so an address outside the user range is never probed.
  return UserAddress(record->thread, ea, length) &&
         EA_Probe_Block_NoException(record, ea, length, store ? 1 : 0) == EA_PROBE_OK;
}

// One big-endian field of `width` bytes at ea, translated on its own.
bool StoreField(IOPDesc* record, uint64_t ea, int width, uint64_t value) {
  // Holds the widest field, so width must not exceed 8.
  uint8_t bytes[8];
  guest::st(bytes, static_cast<unsigned>(width), value);
  return EA_Write_Memory_Block_NoException(record, ea, bytes, static_cast<uint32_t>(width), 0) != 0;
}

// One field of a guest record: its byte offset from the record's start, its size in bytes and its
// value widened to 64 bits. Bytes of the record that no Field covers are not written and keep what
// the guest had there.
struct Field {
  int offset;
  int width;
  uint64_t value;
};

// Every field, after the whole record they span was found writable, so a
// bad record is not written in part.
template <size_t N>
bool StoreFields(IOPDesc* record, uint64_t address, const Field (&fields)[N]) {
  uint64_t span = 0;
  // The span is the furthest end of any field, so the list need not be in offset order. For the
  // 32-bit stat record the last field, 4 bytes at offset 56, gives 60.
  for (const Field& f : fields) span = std::max<uint64_t>(span, static_cast<uint64_t>(f.offset + f.width));
  if (!GuestBuffer(record, address, span, true)) return false;
  // The stores are still checked one by one, and the first failure ends the call with false.
  for (const Field& f : fields)
    if (!StoreField(record, address + static_cast<uint64_t>(f.offset), f.width, f.value)) return false;
  return true;
}

// An address lies in a RAM region: the region its high bits select exists and holds it.
bool InMemory(const GenericMachine* machine, uint64_t address) {
  if (!machine) return false;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift stands for a single
  // region, index 0. With a shift of 40, address 0x10000001000 selects region 1.
  uint64_t index = machine->region_shift >= 64 ? 0 : address >> machine->region_shift;
  if (index >= static_cast<uint64_t>(machine->memory_regions)) return false;
  const MachineRamRegion& r = machine->regions[index];
  // The end is the last address of the region, not the one after it. A region of size 0 holds
  // nothing, whatever its bounds say.
  return r.size != 0 && r.start <= address && address <= r.end;
}

// Puts bytes of the guest on the console; the number put, or -1 when the
// guest bytes could not be read.
int64_t PutOnConsole(IOPDesc* record, ConsoleDevice* console, uint64_t ea, int64_t count) {
  // A zero or negative count ends here before the address is looked at, so a bad pointer with
  // nothing to write is no error.
  if (count <= 0) return 0;
  // The cap keeps the count within the local buffer and shows up as a short write: a guest asking
  // for 5,000 bytes gets 4,096 back and must send the other 904 itself.
  if (count > kWriteMax) count = kWriteMax;
  uint8_t buffer[kWriteMax];
  // The whole piece is fetched before the first character is put, so a buffer that is bad part-way
  // prints nothing.
  if (!GuestBuffer(record, ea, static_cast<uint64_t>(count), false) ||
      !EA_Read_Memory_Block_NoException(record, ea, buffer, static_cast<uint32_t>(count), 0))
    return -1;
  // Without a console the output is dropped but reported as written. The test stands after the
  // read, so a bad buffer still answers -1.
  if (!console) return count;
  for (int64_t i = 0; i < count; ++i) Console_Write(console, buffer[i]);
  return count;
}

// ---- The calls.

void Call_Exit(IOPDesc* record) {
  if (Traced()) DEBUG_MESSAGE("SYSCALLS", nullptr, record->thread, "exit called");
  // The stop is requested before the registers are touched; rewriting GPR3 with its own value then
  // changes nothing but SO.
  Sim_Stop(SIM_STOP_EXIT_SYSCALL);
  // The call does not return: GPR3 keeps the guest's status for whoever
  // reads it after the stop.
  Succeed(record, GET_GPR(record, 3));
}

void Call_Write(IOPDesc* record) {
  ThreadState* thread = record->thread;
  int32_t fd = static_cast<int32_t>(GET_GPR(record, 3));
  uint64_t buffer = GET_GPR(record, 4);
  // The count is the low 32 bits taken as signed, so 0x80000000 is negative and writes nothing.
  int64_t count = static_cast<int32_t>(GET_GPR(record, 5));
  if (Traced())
    DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "write(fd=%d, buf=0x%016llX, size=%d)", fd, static_cast<ull>(buffer),
                  static_cast<int>(count));
  // Standard output and standard error both go to the same console; no other descriptor is served.
  if (fd != 1 && fd != 2) {
    FATAL_ERROR(__FILE__, __LINE__, "SYSCALL: write cannot handle fd == %d yet.", fd);
    Fail(record, SYSCALL_EBADF);
    return;
  }
  int64_t put = PutOnConsole(record, MCM0_Console_Device(thread->mcm), buffer, count);
  if (put < 0)
    Fail(record, SYSCALL_EFAULT);
  else
    Succeed(record, static_cast<uint64_t>(put));
}

void Call_Writev(IOPDesc* record) {
  ThreadState* thread = record->thread;
  int32_t fd = static_cast<int32_t>(GET_GPR(record, 3));
  uint64_t iov = GET_GPR(record, 4);
  int32_t iovcnt = static_cast<int32_t>(GET_GPR(record, 5));
  if (Traced())
    DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "writev(fd=%d, iov_addr=0x%016llX, iov_count=%d)", fd,
                  static_cast<ull>(iov), iovcnt);
  if (fd != 1 && fd != 2) {
    Fail(record, SYSCALL_EBADF);
    FATAL_ERROR(__FILE__, __LINE__, "SYSCALL: writev cannot handle fd == %d yet.", fd);
    return;
  }
  ConsoleDevice* console = MCM0_Console_Device(thread->mcm);
  // Only what reached the console counts: at most 4,096 bytes an element.
  uint64_t total = 0;
  // With no console, or with a count of zero or less, no element is read and the call answers 0.
  // Call_Write differs here: without a console it still reports its bytes as written.
  for (int32_t i = 0; console && i < iovcnt; ++i) {
    uint8_t element[16];
    // Elements are 16 bytes apart, base address first and length second, each a big-endian
    // doubleword. Element 2 therefore starts at iov + 32.
    const uint64_t at = iov + 16 * static_cast<uint64_t>(i);
    if (!GuestBuffer(record, at, sizeof element, false) ||
        !EA_Read_Memory_Block_NoException(record, at, element, sizeof element, 0)) {
      // An error is reported only while nothing has been put. If the first element put 10 bytes
      // and the second cannot be read, the guest gets 10, since an error would hide output already
      // made.
      if (total == 0) {
        Fail(record, SYSCALL_EFAULT);
        return;
      }
      break;
    }
    uint64_t base = guest::ld64(element);
    // Only the low 32 bits count, as signed. A negative length puts 0 bytes, which is not less
    // than the length, so the loop goes on to the next element.
    int64_t length = static_cast<int32_t>(guest::ld64(element + 8));
    if (Traced())
      DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "writev(fd=%d, iov[%d]->base=0x%016llX,len=%d)", fd, i,
                    static_cast<ull>(base), static_cast<int>(length));
    int64_t put = PutOnConsole(record, console, base, length);
    if (put < 0) {
      if (total == 0) {
        Fail(record, SYSCALL_EFAULT);
        return;
      }
      break;
    }
    // With elements of 5,000 and 10 bytes the first puts 4,096 and the loop ends with that total.
    // Going on would print the second element after a gap of 904 bytes.
    total += static_cast<uint64_t>(put);
    // A short element ends the transfer, as a short write would.
    if (put < length) break;
  }
  Succeed(record, total);
}

void Call_Open(IOPDesc* record) {
  ThreadState* thread = record->thread;
  uint64_t address = GET_GPR(record, 3);
  uint32_t flags = static_cast<uint32_t>(GET_GPR(record, 4));
  char path[kPathMax];
  path[0] = '\0';
  // The string's length is not known before it is read, so only its first byte is range-checked
  // here.
  const bool readable = UserAddress(thread, address, 1) && EA_Read_String(record, address, path, sizeof path);
  // Drops whatever part was read, so the trace below shows an empty path for a bad pointer.
  if (!readable) path[0] = '\0';
  path[sizeof path - 1] = '\0';
  if (Traced())
    DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "open(path=\"%s\" (addr:0x%016llX), flags=0%o)", path,
                  static_cast<ull>(address), flags);
  if (!readable) {
    Fail(record, SYSCALL_EFAULT);
    return;
  }
  // The terminal is the one path that opens. It answers descriptor 1, which write, writev and
  // fstat accept, and no new descriptor is created.
  if (std::strcmp(path, "/dev/tty") == 0) {
    WARNING(2, "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning 1 (stdout)", path, flags);
    Succeed(record, 1);
    return;
  }
  WARNING(2, "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning -1", path, flags);
  Fail(record, SYSCALL_ENOENT);
}

void Call_Brk(IOPDesc* record) {
  ThreadState* thread = record->thread;
  GenericMachine* machine = thread->machine;
  uint64_t end = GET_GPR(record, 3);
  uint64_t result;
  // A break of zero is a query: it answers the current break and moves nothing.
  if (end == 0) {
    result = machine->program_break;
  } else if (InMemory(machine, end)) {
    // The stored break only grows. With it at 0x200000, a request for 0x180000 is answered with
    // 0x180000 but the stored value stays, so mmap, which allocates from the same break, does not
    // give out a block twice.
    if (end > machine->program_break) machine->program_break = end;
    result = end;
  } else {
    // Linux answers a break it cannot move with the current one.
    result = machine->program_break;
  }
  if (Traced())
    DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "brk called with end_data_segment set to 0x%016llX returning 0x%016llX",
                  static_cast<ull>(end), static_cast<ull>(result));
  Succeed(record, result);
}

void Call_Ioctl(IOPDesc* record) {
  if (Traced()) DEBUG_MESSAGE("SYSCALLS", nullptr, record->thread, "ioctl called");
  uint64_t d = GET_GPR(record, 3);
  uint64_t request = GET_GPR(record, 4);
  uint64_t argp = GET_GPR(record, 5);
  WARNING(2, "ioctl(d=%lld, request=0x%016llX, argp=0x%016llX) NOT HANDLED", static_cast<ll>(d),
          static_cast<ull>(request), static_cast<ull>(argp));
  // Every request counts as done, on any descriptor, and nothing is written at argp.
  Succeed(record, 0);
}

void Call_Gettimeofday(IOPDesc* record) {
  ThreadState* thread = record->thread;
  ProcessorState* processor = thread->processor;
  uint64_t tv = GET_GPR(record, 3);
  // The time is simulated, not the host's: cycles divided by the clock frequency. At 2 GHz,
  // 5,000,003,000 cycles are 2 seconds with 1,000,003,000 cycles left, and at 2,000 cycles per
  // microsecond that gives 500,001. Without a processor both parts are 0.
  uint64_t cycles = processor ? TimeDomain_CurrentCycles(processor->domain) : 0;
  uint64_t f = processor ? Clock_FrequencyHz(processor->clock) : 0;
  uint64_t seconds = f ? cycles / f : 0;
  // Becomes 0 for a clock below 1 MHz, which is why the next line tests it before dividing.
  uint64_t per_us = f / 1000000;
  uint64_t microseconds = per_us ? (cycles - seconds * f) / per_us : 0;
  if (Traced())
    DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "gettimeofday returning %lld secs and %lld microseconds",
                  static_cast<ll>(seconds), static_cast<ll>(microseconds));
  // A null tv asks for nothing, as on Linux.
  if (tv != 0) {
    // struct timeval as the guest lays it out: two longs.
    int width = Mode64(thread) ? 8 : 4;
    // The second long follows the first directly: offsets 0 and 8 in 64-bit mode, 0 and 4 in
    // 32-bit mode.
    const Field fields[] = {{0, width, seconds}, {width, width, microseconds}};
    if (!StoreFields(record, tv, fields)) {
      Fail(record, SYSCALL_EFAULT);
      return;
    }
  }
  Succeed(record, 0);
}

void Call_Mmap(IOPDesc* record) {
  ThreadState* thread = record->thread;
  GenericMachine* machine = thread->machine;
  // The requested address is only logged. The block always starts at the program break, even when
  // the guest names a place.
  uint64_t start = GET_GPR(record, 3);
  uint32_t size = static_cast<uint32_t>(GET_GPR(record, 4));
  uint32_t prot = static_cast<uint32_t>(GET_GPR(record, 5));
  uint32_t flags = static_cast<uint32_t>(GET_GPR(record, 6));
  int32_t fd = static_cast<int32_t>(GET_GPR(record, 7));
  int32_t offset = static_cast<int32_t>(GET_GPR(record, 8));
  if (Traced()) DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "mmap called");
  WARNING(2, "mmap(start=0x%08llX, size=%d, prot=0x%08X, flags=0x%08X, fd=%d, offset=%d)", static_cast<ull>(start),
          static_cast<int>(size), prot, flags, fd, offset);
  // Nothing could be read from a file: refuse rather than hand out memory
  // that does not hold the file.
  if (!(flags & kMapAnonymous)) {
    Fail(record, SYSCALL_ENODEV);
    return;
  }
  uint64_t old_break = machine->program_break;
  // The new break must itself lie in RAM, the rule brk applies too. On refusal the break stays
  // where it was, so a smaller request can still succeed.
  if (!InMemory(machine, old_break + size)) {
    Fail(record, SYSCALL_ENOMEM);
    return;
  }
  machine->program_break = old_break + size;
  // The block's start is the break from before the move: with 0x200000 and a size of 0x3000 the
  // guest gets 0x200000, and the next block starts at 0x203000.
  Succeed(record, old_break);
}

// For calls that have a fixed answer and no effect. A null text means the call adds no trace line
// of its own.
void Call_Quiet(IOPDesc* record, const char* text, uint64_t result) {
  if (text && Traced()) DEBUG_MESSAGE("SYSCALLS", nullptr, record->thread, "%s", text);
  Succeed(record, result);
}

// What the guest's standard descriptors are: a terminal-like character
// device, whatever the simulator's own descriptors of those numbers are.
struct stat StandardDescriptorStatus() {
  struct stat status;
  // Size, times, owner and inode are not set below, so this makes them zero instead of stray stack
  // bytes.
  std::memset(&status, 0, sizeof status);
  // The type bits say character device, as a terminal would; 0620 lets the owner read and write
  // and the group write.
  status.st_mode = S_IFCHR | 0620;
  status.st_nlink = 1;
  status.st_blksize = 1024;
  return status;
}

void Call_Fstat(IOPDesc* record, bool file64) {
  int32_t fd = static_cast<int32_t>(GET_GPR(record, 3));
  uint64_t buffer = GET_GPR(record, 4);
  if (file64)
    WARNING(2, "fstat64(fid=%d, statbuf =0x%016llX)", fd, static_cast<ull>(buffer));
  else
    WARNING(2, "fstat(fid=%d, statbuf =0x%016llX)", fd, static_cast<ull>(buffer));
  // The guest opens no descriptor (open answers the terminal with 1): it
  // has 0, 1 and 2 only.
  if (fd < 0 || fd > 2) {
    Fail(record, SYSCALL_EBADF);
    return;
  }
  const struct stat status = StandardDescriptorStatus();
  // fstat64 has one layout for both modes, while fstat follows the thread's mode. The three
  // writers span 96, 112 and 60 bytes, and each probes its whole span before storing.
  int ok = file64 ? Syscall_Write_Stat64File(record, buffer, &status)
                  : Mode64(record->thread) ? Syscall_Write_Stat64(record, buffer, &status)
                                           : Syscall_Write_Stat32(record, buffer, &status);
  if (!ok)
    Fail(record, SYSCALL_EFAULT);
  else
    Succeed(record, 0);
}

void Call_Stat64(IOPDesc* record) {
  uint64_t path_address = GET_GPR(record, 3);
  uint64_t buffer = GET_GPR(record, 4);
  char path[kStatPathMax];
  // The warning below prints the path even when the address was refused and no string was read, so
  // it must be terminated from the start.
  path[0] = '\0';
  const bool readable =
      UserAddress(record->thread, path_address, 1) && Syscall_Read_String(record, path_address, path, sizeof path);
  WARNING(2, "stat64(fname = %s, statbuf =0x%016llX)", path, static_cast<ull>(buffer));
  if (!readable) {
    Fail(record, SYSCALL_EFAULT);
    return;
  }
  // The path is not looked up anywhere: each readable one succeeds with a record of zeros, whether
  // or not such a file exists.
  struct stat zero;
  std::memset(&zero, 0, sizeof zero);
  if (!Syscall_Write_Stat64File(record, buffer, &zero))
    Fail(record, SYSCALL_EFAULT);
  else
    Succeed(record, 0);
}

void Call_Uname(IOPDesc* record) {
  if (Traced()) DEBUG_MESSAGE("SYSCALLS", nullptr, record->thread, "uname called");
  static const char* const kFields[kUnameFields] = {"Linux", "localhost", "2.6.16", "Zorva-System", "ppc"};
  uint8_t bytes[kUnameFields * kUnameField];
  // The copies below leave out the terminating zeros, so this fill supplies them along with the
  // padding of each field.
  std::memset(bytes, 0, sizeof bytes);
  // Field i starts at i * 65, so the machine name, the fifth, is at offset 260 and the record ends
  // at 325. Guest bytes after that are not touched.
  for (int i = 0; i < kUnameFields; ++i)
    std::memcpy(bytes + i * kUnameField, kFields[i], std::strlen(kFields[i]));
  const uint64_t address = GET_GPR(record, 3);
  if (!GuestBuffer(record, address, sizeof bytes, true) ||
      !EA_Write_Memory_Block_NoException(record, address, bytes, sizeof bytes, 0))
    Fail(record, SYSCALL_EFAULT);
  else
    Succeed(record, 0);
}

// Read is not served; its buffer is checked as a write's is (at most 4,096
// bytes), so that a bad one answers EFAULT as on Linux.
void Call_Read(IOPDesc* record) {
  WARNING(2, "1: Unsupported system call %lld - %s", static_cast<ll>(SYS_read), CallName(SYS_read));
  const int64_t count = std::min<int64_t>(static_cast<int32_t>(GET_GPR(record, 5)), kWriteMax);
  // Probed for storing, because a read would fill the guest's buffer. With a count of zero or less
  // the probe is skipped and the answer is ENOSYS.
  if (count > 0 && !GuestBuffer(record, GET_GPR(record, 4), static_cast<uint64_t>(count), true)) {
    Fail(record, SYSCALL_EFAULT);
    return;
  }
  Fail(record, SYSCALL_ENOSYS);
}

}  // namespace

// Goes through all rows and reports each mismatch instead of stopping at the first; the result is
// 0 if there was any. A row out of place would put wrong names in messages but not change which
// handler runs, as the switch does not use the table.
int Syscall_Table_Check() {
  int ok = 1;
  for (int i = 0; i < SYSCALL_INFO_ROWS; ++i) {
    if (Syscall_Info[i].number != i) {
      FATAL_ERROR(__FILE__, __LINE__, "syscall_info tables id (%d) differs from index(%d)", Syscall_Info[i].number, i);
      ok = 0;
    }
  }
  return ok;
}

int Syscall_Read_String(IOPDesc* record, uint64_t physical_address, char* buffer, size_t size) {
  // With no room even for a terminator the buffer is left untouched and the call counts as
  // successful.
  if (!buffer || size == 0) return 1;
  MemoryClient* client = record && record->thread ? record->thread->memory_client : nullptr;
  size_t n = 0;
  int read = client ? 1 : 0;
  // Stops one byte short to leave room for the terminator: a 1,024-byte buffer takes 1,023
  // characters. A longer string is cut there and still returns 1.
  while (client && n + 1 < size) {
    uint64_t value = 0;
    // Reading a byte at a time means nothing after the string's end is touched, so a string may
    // end just before unreadable memory.
    if (!PA_Read_Memory_Newest(client, physical_address + n, 1, &value)) {
      read = 0;
      break;
    }
    if (value == 0) break;
    buffer[n++] = static_cast<char>(value);
  }
  // Also reached after a failed read: the characters got so far stay in the buffer, terminated,
  // and the result is 0. Without a memory client the string is empty and the result 0.
  buffer[n] = '\0';
  return read;
}

// The fstat record of a 64-bit process, 112 bytes in span. The gaps, such as 36 to 39 and 80 to
// 87, are not written.
int Syscall_Write_Stat64(IOPDesc* record, uint64_t address, const struct stat* s) {
  const Field fields[] = {
      {0, 8, s->st_dev},      {8, 8, s->st_ino},     {16, 8, s->st_nlink},
      {24, 4, s->st_mode},    {28, 4, s->st_uid},    {32, 4, s->st_gid},
      {40, 8, s->st_rdev},    {48, 8, static_cast<uint64_t>(s->st_size)},
      {56, 8, static_cast<uint64_t>(s->st_blksize)}, {64, 8, static_cast<uint64_t>(s->st_blocks)},
      {72, 8, static_cast<uint64_t>(s->st_atime)},   {88, 8, static_cast<uint64_t>(s->st_mtime)},
      {104, 8, static_cast<uint64_t>(s->st_ctime)},
  };
  return StoreFields(record, address, fields) ? 1 : 0;
}

// The fstat record of a 32-bit process. Each time takes 4 bytes, at 40, 48 and 56, and the words
// between them are left as they were.
int Syscall_Write_Stat32(IOPDesc* record, uint64_t address, const struct stat* s) {
  const Field fields[] = {
      {0, 4, s->st_dev},      {4, 4, s->st_ino},     {8, 4, s->st_nlink},
      {12, 4, s->st_mode},    {16, 4, s->st_uid},    {20, 4, s->st_gid},
      {24, 4, s->st_rdev},    {28, 4, static_cast<uint64_t>(s->st_size)},
      {32, 4, static_cast<uint64_t>(s->st_blksize)}, {36, 4, static_cast<uint64_t>(s->st_blocks)},
      {40, 4, static_cast<uint64_t>(s->st_atime)},   {48, 4, static_cast<uint64_t>(s->st_mtime)},
      {56, 4, static_cast<uint64_t>(s->st_ctime)},
  };
  return StoreFields(record, address, fields) ? 1 : 0;
}

// Serves both stat64 and fstat64, in either mode. The inode comes last, 8 bytes at offset 88, and
// sets the span of 96.
int Syscall_Write_Stat64File(IOPDesc* record, uint64_t address, const struct stat* s) {
  const Field fields[] = {
      {0, 2, s->st_dev},      {12, 4, 0},            {16, 4, s->st_mode},
      {20, 4, s->st_nlink},   {24, 4, s->st_uid},    {28, 4, s->st_gid},
      {32, 2, s->st_rdev},    {44, 8, static_cast<uint64_t>(s->st_size)},
      {52, 4, static_cast<uint64_t>(s->st_blksize)}, {56, 4, static_cast<uint64_t>(s->st_blocks)},
      {64, 4, static_cast<uint64_t>(s->st_atime)},   {72, 4, static_cast<uint64_t>(s->st_mtime)},
      {80, 4, static_cast<uint64_t>(s->st_ctime)},   {88, 8, s->st_ino},
  };
  return StoreFields(record, address, fields) ? 1 : 0;
}

ConsoleDevice* MCM0_Console_Device(MCM* mcm) {
  if (!mcm) return nullptr;
  GenericMachine* machine = mcm->machine;
  MCM* owner = mcm;
  // Outside cluster mode all MCMs of a machine share the console of MCM 0. In cluster mode, or
  // with no machine, an MCM uses its own.
  if (machine && !machine->cluster_mode) {
    owner = Machine_GetMCM(machine, 0);
    if (!owner) return nullptr;
  }
  // The console attached to the UART wins over the MCM's own. The result can be null when neither
  // exists, so callers must allow for that.
  if (ConsoleDevice* console = UART_GetConsole(owner->uart)) return console;
  return owner->console;
}

void System_Call_Emulate(IOPDesc* record) {
  if (!record || !record->thread) return;
  ThreadState* thread = record->thread;
  if (!g_table_checked) {
    g_table_checked = true;
    Syscall_Table_Check();
  }
  // Only the low 32 bits of GPR0 select the call, so 0x100000004 is served as number 4.
  int32_t n = static_cast<int32_t>(GET_GPR(record, 0));
  if (Traced()) {
    if (n >= 0 && n < SYSCALL_INFO_ROWS)
      DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "System call is %d (%s)", n, CallName(n));
    else
      DEBUG_MESSAGE("SYSCALLS", nullptr, thread, "System call is %d", n);
  }
  // Runs once for every call and before any handler, so gettimeofday reads the cycle count after
  // it.
  Thread_sync_time(thread, "system-call");
  switch (n) {
    case SYS_exit:
    case SYS_exit_group: Call_Exit(record); break;
    case SYS_write: Call_Write(record); break;
    case SYS_writev: Call_Writev(record); break;
    case SYS_open: Call_Open(record); break;
    // The guest is always process 1, and the ids below are 1 as well, so it does not see itself as
    // root, which is id 0.
    case SYS_getpid: Call_Quiet(record, "getpid called", 1); break;
    case SYS_getuid:
    case SYS_getgid:
    case SYS_geteuid:
    case SYS_getegid: Call_Quiet(record, nullptr, 1); break;
    case SYS_brk: Call_Brk(record); break;
    case SYS_ioctl: Call_Ioctl(record); break;
    case SYS_gettimeofday: Call_Gettimeofday(record); break;
    case SYS_mmap: Call_Mmap(record); break;
    // Nothing is given back: the block stays below the program break and is not handed out again.
    // mprotect likewise succeeds without changing any access rights.
    case SYS_munmap: Call_Quiet(record, "munmap called", 0); break;
    case SYS_mprotect: Call_Quiet(record, "mprotect called", 0); break;
    case SYS_fstat: Call_Fstat(record, false); break;
    case SYS_fstat64: Call_Fstat(record, true); break;
    case SYS_stat64: Call_Stat64(record); break;
    case SYS_uname: Call_Uname(record); break;
    case SYS_read: Call_Read(record); break;
    default:
      if (n >= 0 && n < SYSCALL_INFO_ROWS)
        WARNING(2, "1: Unsupported system call %lld - %s", static_cast<ll>(n), CallName(n));
      else
        WARNING(2, "2: Unsupported system call %lld", static_cast<ll>(n));
      // Leaving GPR3 as it was would read as success.
      Fail(record, SYSCALL_ENOSYS);
      break;
  }
}
