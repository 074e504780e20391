// The client interface (call-through code 99) and RTAS (rtascall), called
// the way a guest calls them: an argument array or buffer in guest memory,
// the code or the buffer address in GPR3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mmdevice/devices/pci.h"
#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/of_tree.h"
#include "common/ppc-shared/rtas.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/sem/semantics.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

// The regions must not run into each other: texts start 0x1000 bytes above the array and the
// buffer 0x1000 bytes above the texts, so the texts of one rig may total 4096 bytes at most.
constexpr uint64_t kArray = 0x20000;
constexpr uint64_t kText = 0x21000;
constexpr uint64_t kBuffer = 0x22000;
constexpr uint32_t kUntouched = 0xA5A5A5A5;
// Preset into each result word before a call, so a result that still reads this was left alone by
// the service.
constexpr uint32_t kNoValue = 0xDEADBEEF;

class OfRig : public Rig {
 public:
  explicit OfRig(const Keys& keys = {}) : Rig(keys) {}

  uint64_t tree_available_start() const { return tree()->available ? tree()->available->start : 0; }
  OF_DeviceTree* tree() const { return OF_BuiltTree(machine()); }
  // A missing node gives 0, which cannot be mistaken for a node because the root already has
  // handle 1. Tests that compare two handles would accept 0 on both sides.
  uint32_t handle(const char* path) const {
    OF_DeviceTreeNode* n = find_device(tree(), path);
    return n ? n->handle : 0;
  }
  // A NUL-terminated guest text; its address.
  uint32_t text(const std::string& s) {
    // Each text goes behind the earlier ones and the space is not reused, so several texts made
    // for one argument list stay valid together with the service name that call() adds after them.
    const uint64_t at = kText + text_used_;
    PutBytes(*this, at, s + std::string(1, '\0'));
    text_used_ += s.size() + 1;
    return static_cast<uint32_t>(at);
  }
  // The array {name, nargs, nret, args..., results preset to kNoValue}, then
  // the call; GPR3 afterwards.
  uint64_t call(const std::string& service, const std::vector<uint32_t>& args, int nret) {
    // Kept for result(), whose offset depends on how many arguments the latest call had.
    nargs_ = static_cast<int>(args.size());
    std::vector<uint32_t> words = {text(service), static_cast<uint32_t>(args.size()), static_cast<uint32_t>(nret)};
    words.insert(words.end(), args.begin(), args.end());
    // The results lie directly behind the arguments, so the array has 3 + nargs + nret words.
    for (int i = 0; i < nret; ++i) words.push_back(kNoValue);
    uint64_t at = kArray;
    for (uint32_t w : words) {
      write_words(at, {w});
      at += 4;
    }
    // GPR3 selects the client interface and GPR4 carries the array's address. The call replaces
    // GPR3 by its status: 0 for a service that ran, all ones for an unsupported one.
    thread()->GPR[3].value = 99;
    thread()->GPR[4].value = kArray;
    Sim_CallThrough(thread()->iop);
    return thread()->GPR[3].value;
  }
  // Skips the three header words and the arguments of the latest call. After a getprop with four
  // arguments, result(0) is the word at kArray + 12 + 16. Read it before the next call, which
  // overwrites the array.
  uint32_t result(int i) { return read_word(kArray + 12 + 4 * static_cast<uint64_t>(nargs_ + i)); }
  // Marks the memory with 0xA5, so the first byte that a service did not write can be recognised.
  void fill(uint64_t address, size_t n) { PutBytes(*this, address, std::string(n, '\xA5')); }

 private:
  size_t text_used_ = 0;
  int nargs_ = 0;
};

// Handle 0 as a peer argument asks for the root, and 0 as a result means there is no such
// relative. A processor node has properties such as reg, yet its child is 0, because child counts
// nodes alone.
TEST(OfClient, RelationsOfTheRootAndUnknownHandles) {
  OfRig rig;
  struct Case {
    const char* service;
    uint32_t handle;
    uint32_t expected;
  } cases[] = {
      {"peer", 0, 1},
      {"parent", 1, 0},
      {"child", 1, rig.handle("/chosen")},  // first child node in path order
      {"peer", rig.handle("/chosen"), rig.handle("/cpus")},
      {"parent", rig.handle("/cpus/PowerPC@0"), rig.handle("/cpus")},
      {"child", rig.handle("/cpus/PowerPC@0"), 0},
      {"peer", 99999, kNoValue},  // unknown: no result
      {"child", 99999, kNoValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.handle));
    // The status is 0 for unknown handles too; they show only in the result word, which keeps its
    // preset value.
    EXPECT_EQ(rig.call(c.service, {c.handle}, 1), 0u);
    EXPECT_EQ(rig.result(0), c.expected);
  }
}

TEST(OfClient, FindOpenAndPaths) {
  OfRig rig;
  EXPECT_EQ(rig.call("finddevice", {rig.text("/cpus/PowerPC@0")}, 1), 0u);
  EXPECT_EQ(rig.result(0), rig.handle("/cpus/PowerPC@0"));
  rig.call("finddevice", {rig.text("/nowhere")}, 1);
  // The failure value depends on the service: finddevice and instance-to-package give all ones,
  // while open gives 0.
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
  rig.call("open", {rig.text("/nowhere")}, 1);
  EXPECT_EQ(rig.result(0), 0u);
  rig.call("instance-to-package", {12345}, 1);
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
  // The path and its NUL, cut to the buffer's length.
  rig.fill(kBuffer, 16);
  rig.call("package-to-path", {rig.handle("/cpus"), static_cast<uint32_t>(kBuffer), 16}, 1);
  // Five characters and the NUL make 6, although 16 bytes were offered.
  EXPECT_EQ(rig.result(0), 6u);
  // The seventh byte still holds the fill pattern, so nothing was written behind the NUL.
  EXPECT_EQ(GetBytes(rig, kBuffer, 7), std::string("/cpus\0\xA5", 7));
  rig.fill(kBuffer, 16);
  // A length of 3 leaves room for "/cp" alone: no NUL is stored and the result is the 3 bytes
  // written. The service is given the node's own handle here, without an open before it.
  rig.call("instance-to-path", {rig.handle("/cpus"), static_cast<uint32_t>(kBuffer), 3}, 1);
  EXPECT_EQ(rig.result(0), 3u);
  EXPECT_EQ(GetBytes(rig, kBuffer, 4), "/cp\xA5");
  rig.call("package-to-path", {4242, static_cast<uint32_t>(kBuffer), 16}, 1);
  EXPECT_EQ(rig.result(0), kNoValue);
  rig.call("test", {rig.text("claim")}, 1);
  // For test, 0 means that the service exists and all ones that it does not.
  EXPECT_EQ(rig.result(0), 0u);
  rig.call("test", {rig.text("quiesce")}, 1);
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
}

TEST(OfClient, GetpropNeverWritesBeyondTheBuffer) {
  OfRig rig;
  OF_DeviceTreeNode* triple = OF_AddPropArray(rig.tree()->root, "triple", 3);
  // Gives 0x11111111, 0x22222222 and 0x33333333. The four bytes of each word are equal, so the
  // expected bytes don't depend on the byte order.
  for (int i = 0; i < 3; ++i) OF_SetArrayElement(triple, i, 0x11111111u * static_cast<uint32_t>(i + 1));
  const uint32_t cpu = rig.handle("/cpus/PowerPC@0");
  struct Case {
    uint32_t node;
    const char* name;
    uint32_t length;
    uint32_t result;
    std::string bytes;  // written at the buffer, then the first untouched byte
    const char* warning;
  } cases[] = {
      {1, "triple", 8, 8, std::string("\x11\x11\x11\x11\x22\x22\x22\x22\xA5", 9),
       "Entire array of 3 uint32 does not fit in caller's buffer.  Only wrote 2 entries into buffer of length 8"},
      {1, "triple", 12, 12, std::string("\x11\x11\x11\x11\x22\x22\x22\x22\x33\x33\x33\x33\xA5", 13), ""},
      {cpu, "64-bit", 16, 0, "\xA5", ""},
      {cpu, "missing", 16, 0xFFFFFFFFu, "\xA5", ""},
      {777, "name", 16, 0xFFFFFFFFu, "\xA5", ""},
      {1, "device_type", 8, 8, "Simulate\xA5", ""},  // cut: no NUL
      {1, "device_type", 64, 18, std::string("Simulated-Machine\0\xA5", 19), ""},
      {1, "#size-cells", 2, 2, std::string("\0\0\xA5", 3), ""},
      {1, "#size-cells", 4, 4, std::string("\0\0\0\x02\xA5", 5), ""},
      {cpu, "reg", 4, 4, std::string("\0\0\0\0\xA5", 5), ""},
      {rig.handle("/memory@0"), "reg", 8, 8, std::string(8, '\0') + "\xA5", ""},
  };
  // Arrays are cut at whole entries: 8 bytes take two of the three words and draw the warning.
  // Single values and strings are cut at the byte without one, so "#size-cells", 00 00 00 02,
  // gives 00 00 into 2 bytes. The result is the number of bytes written, 0 for a property without
  // a value and all ones for an unknown node or name.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.length));
    // Filled anew for each row, and beyond the longest length of 64, so bytes from the row before
    // cannot pass for a result.
    rig.fill(kBuffer, 80);
    MessageCapture out;
    EXPECT_EQ(rig.call("getprop", {c.node, rig.text(c.name), static_cast<uint32_t>(kBuffer), c.length}, 1), 0u);
    EXPECT_EQ(rig.result(0), c.result);
    // The expected bytes end with one 0xA5, so this comparison also covers the byte right behind
    // the value.
    EXPECT_EQ(GetBytes(rig, kBuffer, c.bytes.size()), c.bytes);
    // An empty text means that the row makes no claim about messages, not that there must be none.
    if (*c.warning) {
      EXPECT_TRUE(out.has(MSG_KIND_WARNING, c.warning)) << out.text();
    }
  }
  rig.call("getproplen", {cpu, rig.text("name")}, 1);
  // A string's length counts its NUL, as in the row above where the 17 characters of
  // "Simulated-Machine" give 18.
  EXPECT_EQ(rig.result(0), 15u);
  rig.call("getproplen", {rig.handle("/memory@0"), rig.text("reg")}, 1);
  EXPECT_EQ(rig.result(0), 16u);
  rig.call("getproplen", {1, rig.text("nothing")}, 1);
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
}

// The result tells three cases apart: 1 when a following name was stored in the buffer, 0 at the
// end of the list, and all ones for a property or node that does not exist.
TEST(OfClient, NextpropWalksThePropertiesInPathOrder) {
  OfRig rig;
  rig.call("nextprop", {1, rig.text(""), static_cast<uint32_t>(kBuffer)}, 1);
  EXPECT_EQ(rig.result(0), 1u);
  // Fourteen characters and the NUL; the explicit length keeps the NUL in the comparison.
  EXPECT_EQ(GetBytes(rig, kBuffer, 15), std::string("#address-cells\0", 15));
  rig.call("nextprop", {1, rig.text("#address-cells"), static_cast<uint32_t>(kBuffer)}, 1);
  EXPECT_EQ(GetBytes(rig, kBuffer, 12), std::string("#size-cells\0", 12));
  // After the root's last property (name) there is none; an unknown name is -1.
  rig.call("nextprop", {1, rig.text("name"), static_cast<uint32_t>(kBuffer)}, 1);
  EXPECT_EQ(rig.result(0), 0u);
  rig.call("nextprop", {1, rig.text("bogus"), static_cast<uint32_t>(kBuffer)}, 1);
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
  rig.call("nextprop", {5555, rig.text(""), static_cast<uint32_t>(kBuffer)}, 1);
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
}

TEST(OfClient, SetpropAddsAByteArrayAndRefusesLongValues) {
  OfRig rig;
  const uint32_t chosen = rig.handle("/chosen");
  PutBytes(rig, kBuffer, "/pci@0/pci@b,6");
  // The text has 14 characters, so a length of 15 takes one byte more from the guest's memory. The
  // length stored is the one the guest gave.
  rig.call("setprop", {chosen, rig.text("linux,stdout-path"), static_cast<uint32_t>(kBuffer), 15}, 1);
  OF_DeviceTreeNode* p = OF_FindProperty(find_device(rig.tree(), "/chosen"), "linux,stdout-path");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, OF_BYTE_ARRAY);
  EXPECT_EQ(p->length, 15);
  // Replaced whatever kind it had.
  rig.call("setprop", {chosen, rig.text("stdin"), static_cast<uint32_t>(kBuffer), 2}, 1);
  EXPECT_EQ(OF_FindProperty(find_device(rig.tree(), "/chosen"), "stdin")->type, OF_BYTE_ARRAY);
  MessageCapture out;
  // Taken after the two accepted calls, so the comparison at the end covers just the two refused
  // ones.
  const int32_t count = rig.tree()->count;
  rig.call("setprop", {chosen, rig.text("big"), static_cast<uint32_t>(kBuffer), 4097}, 1);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "setprop: requested read would overflow buffer")) << out.text();
  // The message prints the handle in hexadecimal: 31337 is 0x7a69.
  rig.call("setprop", {31337, rig.text("x"), static_cast<uint32_t>(kBuffer), 1}, 1);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "setprop: could not find phandle 7a69")) << out.text();
  EXPECT_EQ(rig.tree()->count, count);
}

TEST(OfClient, ClaimAndReleaseOverTheAvailableList) {
  OfRig rig;
  OF_DeviceTree* t = rig.tree();
  const uint64_t size = t->available->size;
  // The addresses below assume that free memory starts at 0 as one region, so the test stops here
  // if it does not.
  ASSERT_EQ(t->available->start, 0u);
  // Sorted by start address, so the checks don't depend on the order in which the list keeps its
  // regions.
  auto records = [&] {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (of_unclaimed_region* r = t->available; r; r = r->next) out.emplace_back(r->start, r->size);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The arguments are address, size and alignment. Taking the first 0x1000 bytes moves the
  // region's start up and shrinks it, without a second record.
  rig.call("claim", {0, 0x1000, 0}, 1);  // at the region's start
  EXPECT_EQ(rig.result(0), 0u);
  EXPECT_EQ(records(), (std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, size - 0x1000}}));
  rig.call("claim", {0x100000, 0x2000, 0}, 1);  // in the middle
  EXPECT_EQ(rig.result(0), 0x100000u);
  // A claim in the middle splits the region: the lower part runs from 0x1000 to 0x100000, which is
  // 0xFF000 bytes, and the upper part starts behind the claim at 0x102000.
  EXPECT_EQ(records(), (std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, 0xFF000}, {0x102000, size - 0x102000}}));
  // With alignment 0 the given address is the only candidate, so an overlap fails although there
  // is plenty of free memory elsewhere.
  rig.call("claim", {0x100800, 0x100, 0}, 1);  // already claimed: fits nowhere
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
  rig.call("claim", {0xF0000000, 0x1000, 0}, 1);  // not memory
  EXPECT_EQ(rig.result(0), 0xFFFFFFFFu);
  // With an alignment: the first aligned start that fits.
  rig.call("claim", {0, 0x1000, 0x80000}, 1);
  // Address 0 was claimed above, so the next multiple of 0x80000 is the first candidate, and it
  // lies inside the free range from 0x1000 to 0x100000.
  EXPECT_EQ(rig.result(0), 0x80000u);
  rig.call("release", {0x80000, 0x1000}, 0);
  rig.call("release", {0x100000, 0x2000}, 0);
  rig.call("release", {0, 0x1000}, 0);
  // The releases come in another order than the claims, and the pieces still merge with their
  // neighbours back into the one original record.
  EXPECT_EQ(records(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, size}}));
  // Releasing what is free already is refused.
  rig.call("release", {0x4000, 0x1000}, 0);
  EXPECT_EQ(records(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, size}}));
}

TEST(OfClient, InstantiateRtasWriteAndUnsupportedServices) {
  OfRig rig;
  constexpr uint32_t kBase = 0x30000;
  // Two results are asked for: a status of 0 and the address at which the code was placed.
  EXPECT_EQ(rig.call("call-method", {rig.text("instantiate-rtas"), rig.handle("/rtas"), kBase}, 2), 0u);
  EXPECT_EQ(rig.result(0), 0u);
  EXPECT_EQ(rig.result(1), kBase);
  EXPECT_EQ(rig.read_word(kBase), 0x7C0007CAu);
  // The second word is the PowerPC blr instruction, so a guest that branches to the base address
  // returns to its caller.
  EXPECT_EQ(rig.read_word(kBase + 4), 0x4E800020u);
  // Another method leaves its results alone.
  rig.call("call-method", {rig.text("color!"), 5, 1, 2, 3, 4}, 1);
  EXPECT_EQ(rig.result(0), kNoValue);

  ConsoleCapture console(rig);
  ASSERT_TRUE(console.ready());
  // The NUL in the middle shows that write goes by the count and does not stop as a C string
  // would; the explicit length 5 keeps it in the test's own string.
  PutBytes(rig, kBuffer, std::string("ab\0cd", 5));
  EXPECT_EQ(rig.call("write", {0, static_cast<uint32_t>(kBuffer), 5}, 1), 0u);
  EXPECT_EQ(rig.result(0), 5u);
  EXPECT_EQ(console.text(), std::string("ab\0cd", 5));

  MessageCapture out;
  EXPECT_EQ(rig.call("quiesce", {}, 0), ~0ull);
  // The array of this call is only three words long, so offset 24 still held the 5 that write
  // returned. The unsupported service stores all ones there.
  EXPECT_EQ(rig.read_word(kArray + 24), 0xFFFFFFFFu);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Open Firmware: Unsupported service 'quiesce'")) << out.text();
  // A read above 512 bytes warns and goes on.
  Sim_StopWord = 0;
  // 513 is one byte above the limit. The stop word is cleared first, so the check shows that this
  // call does not stop the simulation.
  rig.call("read", {0, static_cast<uint32_t>(kBuffer), 513}, 1);
  EXPECT_EQ(Sim_StopWord, 0u);
  EXPECT_EQ(rig.result(0), kNoValue);
}

TEST(OfClient, BadArraysAndOverlongTexts) {
  OfRig rig;
  // An array that is not memory: nothing runs, GPR3 keeps the code.
  rig.thread()->GPR[3].value = 99;
  // The registers are set by hand because call() would build a valid array. The address lies
  // behind the first region, so even the word at offset 0 cannot be read.
  rig.thread()->GPR[4].value = rig.machine()->regions[0].end + 1;
  MessageCapture out;
  Sim_CallThrough(rig.thread()->iop);
  EXPECT_EQ(rig.thread()->GPR[3].value, 99u);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "OpenFirmware: cannot read offset 0")) << out.text();
  // A name longer than the limit is cut to 99 characters.
  out.clear();
  const std::string name(150, 'n');
  EXPECT_EQ(rig.call(name, {}, 0), ~0ull);
  // The message shows where the name was cut: 99 of its 150 characters are left.
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Open Firmware: Unsupported service '" + name.substr(0, 99) + "'"))
      << out.text();
  // A guest text with format directives is printed as it is.
  out.clear();
  // Used as a format string, this text would fetch arguments that were not passed, and its %n
  // would store through one of them.
  rig.call("%s%n%x", {}, 0);
  EXPECT_TRUE(out.has(MSG_KIND_WARNING, "Open Firmware: Unsupported service '%s%n%x'")) << out.text();
}

TEST(OfClient, StartCpuRunsTheNodesThreadAtTheAddress) {
  OfRig rig(Keys{{"cpus", "2"}, {"processor/number_of_threads", "2"}});
  // With two threads per processor the second processor's first thread is number 2, so its node is
  // PowerPC@2 and not PowerPC@1.
  const uint32_t node = rig.handle("/cpus/PowerPC@2");
  ASSERT_NE(node, 0u);
  // The arguments are the node's handle, the start address and the value that the new thread finds
  // in GPR3.
  rig.call("start-cpu", {node, 0x4002, 0x1234}, 0);
  ProcessorState* p = rig.cpu(1);
  ThreadState* target = &p->threads[0];
  EXPECT_EQ(target->PC.value, 0x4000u);  // low two bits cleared
  EXPECT_EQ(target->GPR[3].value, 0x1234u);
  EXPECT_EQ(target->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  // The processor has a run state of its own beside the thread's, and both have to change.
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  // A node without "reg" starts nothing.
  MessageCapture out;
  Sim_StopWord = 0;
  rig.call("start-cpu", {rig.handle("/chosen"), 0x5000, 1}, 0);
  // The stop word is global. It is cleared before and after this call so that a stop raised here
  // does not reach another test.
  EXPECT_TRUE(out.contains("OpenFirmware: StartCPU: Could not find reg field in parent /chosen")) << out.text();
  Sim_StopWord = 0;
}

// ---------------------------------------------------------------------------
// RTAS.

constexpr uint64_t kRtas = 0x24000;

class RtasRig : public OfRig {
 public:
  explicit RtasRig(const Keys& keys = {}) : OfRig(keys) {}
  // The buffer {token, nargs, nret, args, returns preset to kNoValue}; the
  // rtascall's result.
  int rtas(uint32_t token, const std::vector<uint32_t>& args, uint32_t nret) {
    // A count of its own, apart from the one in OfRig, so ret() and result() each follow their own
    // latest call.
    nargs_ = static_cast<uint32_t>(args.size());
    std::vector<uint32_t> words = {token, nargs_, nret};
    words.insert(words.end(), args.begin(), args.end());
    // At most eight words are preset, because a test passes a count of 0x7FFFFFFF. The header
    // still carries the full count.
    for (uint32_t i = 0; i < nret && i < 8; ++i) words.push_back(kNoValue);
    uint64_t at = kRtas;
    for (uint32_t w : words) {
      write_words(at, {w});
      at += 4;
    }
    thread()->GPR[3].value = kRtas;
    // A known PC lets the tests see whether the instruction completed: it is 0x30004 afterwards if
    // it did and 0x30000 if it did not.
    thread()->PC.value = 0x30000;
    // Drops exceptions left by an earlier call, so one found pending afterwards comes from this
    // call.
    Exception_DiscardPending(thread()->iop, 0);
    return semantic_rtascall(thread()->iop);
  }
  // Signed, since failures are negative statuses. Return word 0 is the status and the service's
  // values follow it.
  int32_t ret(uint32_t i) { return static_cast<int32_t>(read_word(kRtas + 12 + 4 * (nargs_ + i))); }

 private:
  uint32_t nargs_ = 0;
};

TEST(Rtas, TimeOfDayFromTheMachinesSecondsBase) {
  RtasRig rig;
  rig.machine()->rtc_seconds_base = 1024007219;
  EXPECT_EQ(rig.rtas(1003, {}, 8), 1);
  std::vector<int32_t> words;
  for (uint32_t i = 0; i < 8; ++i) words.push_back(rig.ret(i));
  // The words are status, year, month, day, hour, minute, second and a last 0. 1024007219 seconds
  // after 1970 is 13 June 2002, 22:26:59 UTC.
  EXPECT_EQ(words, (std::vector<int32_t>{0, 2002, 6, 13, 22, 26, 59, 0}));
  EXPECT_EQ(rig.thread()->PC.value, 0x30004u);
  rig.machine()->rtc_seconds_base = 0;
  // 90 simulated seconds later.
  const uint64_t ticks = 90 * rig.machine()->domains.tick_frequency;
  RunInKernel(rig, ticks, [&] { rig.rtas(1003, {}, 8); });
  words.clear();
  for (uint32_t i = 0; i < 8; ++i) words.push_back(rig.ret(i));
  EXPECT_EQ(words, (std::vector<int32_t>{0, 1970, 1, 1, 0, 1, 30, 0}));
}

TEST(Rtas, ServicesAndTheirStatuses) {
  RtasRig rig;
  struct Case {
    uint32_t token;
    std::vector<uint32_t> args;
    uint32_t nret;
    std::vector<int32_t> returns;
    const char* message;
  } cases[] = {
      {1000, {}, 1, {0}, "[0:0:0]: RTAS restart-rtas"},
      {1001, {0, 0, 0}, 1, {-1}, "[0:0:0]: NVRAM fetch"},
      {1006, {}, 1, {1}, "[0:0:0]: RTAS event-scan"},
      {1014, {}, 1, {-3}, "[0:0:0]: RTAS set-indicator"},
      {1015, {1}, 2, {0, 1}, "[0:0:0]: RTAS get-sensor-state (1)"},
      {1015, {2}, 2, {-3, 1}, ""},  // the second word is the earlier call's
      {1039, {}, 1, {-1}, "[0:0:0]: RTAS unsupported call 0x40F (talvane,drelk-spu-perftools). Setting failure return value."},
      {1038, {1, 0, 0, 0x25000, 12}, 1, {-3}, ""},  // the chip's performance tools: a bad length
      {2000, {}, 1, {-1}, "[0:0:0]: RTAS unsupported call 0x7D0 (Name for 2000 not found). Setting failure return value."},
      {999, {}, 1, {-1}, "unsupported call 0x3E7"},
      {1009, {0, 4, 0}, 2, {-1, 0}, ""},  // read-pci-config wants two arguments
      {1032, {1, 0x100, 0}, 1, {0}, ""},  // one thread per processor: nothing started
  };
  // The rows share one rig and their order matters. The second get-sensor-state expects 1 in its
  // second word although rtas() preset that word in guest memory, so the value comes from what the
  // simulator kept of the call before.
  for (const Case& c : cases) {
    SCOPED_TRACE("token " + std::to_string(c.token));
    MessageCapture out;
    // Unsupported tokens also return 1: the instruction itself completes, and the failure shows
    // only in the status word.
    EXPECT_EQ(rig.rtas(c.token, c.args, c.nret), 1);
    std::vector<int32_t> returns;
    for (uint32_t i = 0; i < c.nret; ++i) returns.push_back(rig.ret(i));
    EXPECT_EQ(returns, c.returns);
    if (*c.message) {
      EXPECT_TRUE(out.contains(c.message)) << out.text();
    }
  }
}

TEST(Rtas, DisplayCharacterAndStops) {
  RtasRig rig;
  ConsoleCapture console(rig);
  ASSERT_TRUE(console.ready());
  rig.rtas(1015, {1}, 2);  // leaves 1 in the second return word
  // 0x41 is the character A. Three return words are asked for, so that the ones behind the status
  // can be examined.
  EXPECT_EQ(rig.rtas(1013, {0x41}, 3), 1);
  EXPECT_EQ(console.text(), "A");
  EXPECT_EQ(rig.ret(0), 0);
  EXPECT_EQ(rig.ret(1), 1);  // the words after the status keep the earlier call's values
  for (uint32_t token : {1020u, 1023u}) {
    // Cleared for each token; otherwise the stop raised by the first would satisfy the check for
    // the second.
    Sim_StopWord = 0;
    rig.rtas(token, {}, 1);
    EXPECT_NE(Sim_StopWord & SIM_STOP_RTAS, 0u) << token;
  }
  Sim_StopWord = 0;
}

TEST(Rtas, HugeCountsAreRefusedWithoutGrowingTheArrays) {
  RtasRig rig;
  MessageCapture out;
  EXPECT_EQ(rig.rtas(1000, {}, 0x7FFFFFFF), 1);
  EXPECT_EQ(rig.ret(0), -1);
  // Only the status is written. The second word keeps its preset value although the count would
  // cover it.
  EXPECT_EQ(rig.ret(1), static_cast<int32_t>(kNoValue));
  EXPECT_EQ(out.count(MSG_KIND_WARNING), 1u) << out.text();
  // So many arguments that no return word can be meant: nothing is written.
  rig.write_words(kRtas, {1000, 0xFFFFFFF0u, 1, kNoValue});
  rig.thread()->GPR[3].value = kRtas;
  EXPECT_EQ(semantic_rtascall(rig.thread()->iop), 1);
  // The word behind the header is unchanged, so not even a failure status was stored, although the
  // instruction completed.
  EXPECT_EQ(rig.read_word(kRtas + 12), kNoValue);
}

TEST(Rtas, PciConfigurationInTheGuestsByteOrder) {
  RtasRig rig(Keys{{"pci/start", "0xE0000000"}, {"pci/end", "0xE000000F"}});
  PCIBus* bus = rig.machine()->mcms[0]->pci;
  ASSERT_NE(bus, nullptr);
  // Device 3, function 1, the same numbers that the configuration address below is built from.
  PCIDeviceEntry_s* f = PCI_RegisterDevice(bus, "test", nullptr, 3, 1);
  ASSERT_NE(f, nullptr);
  PCIWrite_Cfg(f, 0x10, 4, 0x44332211);  // bytes 11 22 33 44 at 0x10
  // Bus in bits 16 and up, device from bit 11, function from bit 8, register in the low byte:
  // 0x1800 + 0x100 + 0x10 = 0x1910.
  const uint32_t address = (0u << 16) | (3u << 11) | (1u << 8) | 0x10;
  struct Case {
    uint32_t offset;
    uint32_t size;
    int32_t value;
  } cases[] = {{0, 1, 0x11}, {1, 1, 0x22}, {0, 2, 0x2211}, {2, 2, 0x4433}, {0, 4, 0x44332211}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.size));
    // The offset picks the byte lane. Size 2 at offset 2 reads the bytes 33 44, and as
    // configuration space is little-endian the value is 0x4433.
    rig.rtas(1009, {address + c.offset, c.size}, 2);
    EXPECT_EQ(rig.ret(0), 0);
    EXPECT_EQ(rig.ret(1), c.value);
  }
  rig.rtas(1009, {address, 3}, 2);  // no such size
  EXPECT_EQ(rig.ret(0), -1);
  rig.rtas(1010, {address + 2, 2, 0xBBAA}, 1);
  EXPECT_EQ(rig.ret(0), 0);
  // The write went to register 0x12 and is read back directly from the device, not through RTAS.
  EXPECT_EQ(PCIRead_Cfg(f, 0x12, 2), 0xBBAAu);
  EXPECT_EQ(bus->config_address, 0u);  // the bus's own register is put back
  // The MCM's own PCI bus is the fatal error, and without the companion chip
  // no host of that bus number answers: status -1.
  Sim_StopWord = 0;
  rig.rtas(1011, {address, 0, 0, 4}, 2);
  EXPECT_EQ(rig.ret(0), -1);
  Sim_StopWord = 0;
}

// A result of 0 means the instruction was not carried out: the PC stays, an exception is pending
// and the buffer keeps its preset word.
TEST(Rtas, WithoutRtasSupportRtascallIsIllegal) {
  RtasRig rig(Keys{{"enable_rtas_support", "false"}});
  EXPECT_EQ(rig.rtas(1000, {}, 1), 0);
  EXPECT_EQ(rig.thread()->PC.value, 0x30000u);
  EXPECT_NE(rig.thread()->iop->pending_exceptions, nullptr);
  EXPECT_EQ(rig.ret(0), static_cast<int32_t>(kNoValue));
  Exception_DiscardPending(rig.thread()->iop, 0);
}

// Part of a name is enough and case does not matter, so "RESTART" finds restart-rtas, 1000. No
// match gives -1, and a token without a name gives a text instead of a null pointer.
TEST(Rtas, TokenNames) {
  EXPECT_EQ(RTAS_NameToToken("rtas-s"), 1047);
  EXPECT_EQ(RTAS_NameToToken("RESTART"), 1000);
  EXPECT_EQ(RTAS_NameToToken("nvram"), 1001);
  EXPECT_EQ(RTAS_NameToToken("zzz"), -1);
  EXPECT_STREQ(RTAS_TokenToName(1050), "put-term-char");
  EXPECT_STREQ(RTAS_TokenToName(1055), "Name for 1055 not found");
}

}  // namespace
