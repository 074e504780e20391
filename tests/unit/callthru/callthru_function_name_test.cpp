// The function name of code 123 read from a traceback table placed in guest
// memory (the thread runs in real mode: effective and real addresses agree).
#include <string>

#include "common/machines/record/simulation_modes.h"
#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/inst_profile.h"
#include "common/ppc-shared/process_tree.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

constexpr uint64_t kDescriptor = 0x8000;
constexpr uint64_t kEntry = 0x10000;

std::string BE(uint64_t v, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// Code 123 for process 5 and the descriptor at kDescriptor; GPR3 is kept.
void Name(Rig& rig) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = 123;
  t->GPR[4].value = 5;
  t->GPR[5].value = kDescriptor;
  EXPECT_EQ(Sim_CallThrough(t->iop), 1);
  EXPECT_EQ(t->GPR[3].value, 123u);
}

TEST(CallthruFunctionName, TheTracebackTableGivesTheNameAfterItsOptionalWords) {
  const std::string code = BE(0x60000000, 4) + BE(0x4E800020, 4);  // nop; blr
  const std::string name_field = BE(6, 2) + "worker";
  struct Case {
    const char* what;
    uint64_t flags;
    std::string optional;  // the parameter types and the offset words, as present
    std::string found;     // "" when no name is logged
  } cases[] = {
      {"name only", 1ull << 38, "", "worker"},
      {"parameters", 1ull << 38 | 0x0100, BE(0xAAAAAAAA, 4), "worker"},
      {"offset", 1ull << 38 | 1ull << 45, BE(0x14, 4), "worker"},
      {"parameters and offset", 1ull << 38 | 1ull << 45 | 0x0001, BE(0xAAAAAAAA, 4) + BE(0x14, 4), "worker"},
      {"no name", 1ull << 45 | 0x0100, BE(0xAAAAAAAA, 4) + BE(0x14, 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.start();
    Flags flags({DEBUG_PTRACK});
    PutBytes(rig, kDescriptor, BE(kEntry, 8));
    PutBytes(rig, kEntry, code + BE(0, 4) + BE(c.flags, 8) + c.optional + name_field);
    MessageCapture out;
    Name(rig);
    const std::string want = "KernelThread PID:    5 EA:0x0000000000010000 found function name worker";
    EXPECT_EQ(out.contains(want), !c.found.empty()) << out.text();
    EXPECT_TRUE(out.contains("pid=    5 function_addr=0x0000000000008000")) << out.text();
  }
}

TEST(CallthruFunctionName, ALongNameIsCutTo1023Bytes) {
  Rig rig;
  rig.start();
  Flags flags({DEBUG_PTRACK});
  const std::string name(1100, 'n');
  PutBytes(rig, kDescriptor, BE(kEntry, 8));
  PutBytes(rig, kEntry, BE(0, 4) + BE(1ull << 38, 8) + BE(name.size(), 2) + name);
  MessageCapture out;
  Name(rig);
  EXPECT_TRUE(out.contains("found function name " + name.substr(0, 1023))) << out.text().substr(0, 300);
  EXPECT_FALSE(out.contains("found function name " + name.substr(0, 1024)));
}

TEST(CallthruFunctionName, CodeWithoutAZeroWordWithin32767BytesIsGivenUp) {
  struct Case {
    size_t nonzero_words;
    bool gives_up;
  } cases[] = {{8191, false}, {8192, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nonzero_words);
    Rig rig;
    rig.start();
    std::string code;
    for (size_t i = 0; i < c.nonzero_words; ++i) code += BE(0x60000000, 4);
    PutBytes(rig, kDescriptor, BE(kEntry, 8));
    PutBytes(rig, kEntry, code + BE(0, 4) + BE(0, 8));
    MessageCapture out;
    Name(rig);
    EXPECT_EQ(out.contains("FindFunctionName: never found 0 at start of traceback table"), c.gives_up) << out.text();
  }
}

// While the machine profiles its processes (outside the turbo mode), every
// read of the cursor is a load in the history of the thread's current
// process, resolved to its real address.
TEST(CallthruFunctionName, TheCursorReadsGoIntoTheDataReferenceHistory) {
  struct Case {
    const char* what;
    bool profile;
    int32_t mode;
    bool entered;
  } cases[] = {
      {"profiling", true, SIM_MODE_SIMPLE, true},
      {"not profiling", false, SIM_MODE_SIMPLE, false},
      {"turbo mode", true, SIM_MODE_TURBO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.start();
    GenericMachine* m = rig.machine();
    if (!m->process_tree) m->process_tree = PT_Init(m);
    ASSERT_NE(m->process_tree, nullptr);
    PT_NewProcess(m->process_tree, 9, 1, 0);
    ProcessTree_SetCurrent(m->process_tree, 0, 9);
    Process* process = PT_Lookup(m->process_tree, 9);
    ASSERT_NE(process, nullptr);
    PutBytes(rig, kDescriptor, BE(kEntry, 8));
    PutBytes(rig, kEntry, BE(0x60000000, 4) + BE(0, 4) + BE(1ull << 38, 8) + BE(2, 2) + "wq");
    const uint32_t saved_profile = m->inst_profile;
    const int32_t saved_mode = m->mode;
    m->inst_profile = c.profile;
    m->mode = c.mode;
    Name(rig);
    m->inst_profile = saved_profile;
    m->mode = saved_mode;

    DataRefHistory_t* history = IProfile_History(Process_Profile(process), 0);
    ASSERT_NE(history, nullptr);
    // The descriptor's doubleword, the two code words, the flags, the
    // length and each byte of the name.
    const struct {
      uint64_t ea;
      uint32_t size;
    } reads[] = {{kDescriptor, 8}, {kEntry, 4}, {kEntry + 4, 4}, {kEntry + 8, 8}, {kEntry + 16, 2},
                 {kEntry + 18, 1}, {kEntry + 19, 1}};
    for (const auto& read : reads) {
      SCOPED_TRACE(read.ea);
      DataRef_t* r = DRH_FindEA(history, read.ea, 0, "test");
      if (!c.entered) {
        EXPECT_EQ(r, nullptr);
        continue;
      }
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->effective_address, read.ea);
      EXPECT_EQ(r->size, read.size);
      EXPECT_EQ(r->kind, static_cast<uint32_t>(DRH_LOAD));
      EXPECT_EQ(r->resolved, 1u);
      EXPECT_EQ(r->real_address, read.ea);  // real mode
    }
  }
}

TEST(CallthruFunctionName, ADescriptorPastMemoryWarns) {
  Rig rig;
  rig.start();
  ThreadState* t = rig.thread();
  t->GPR[3].value = 123;
  t->GPR[4].value = 5;
  t->GPR[5].value = 0x7000000000ull;
  MessageCapture out;
  EXPECT_EQ(Sim_CallThrough(t->iop), 1);
  EXPECT_TRUE(out.contains("FindFunctionName: reading function_ptr failed")) << out.text();
}

}  // namespace
