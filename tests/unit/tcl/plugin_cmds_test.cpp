// The plug-in loader's bookkeeping with plug-ins built now by the host
// compiler: a failed load leaves no listener linked and the library
// closed, an unload undoes a load, and a class's device count follows its
// devices however they go.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/tcl/commands/plugin_cmds.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"

namespace {

using outside_tools::ScratchDir;

// The listeners form a ring that starts and ends at a sentinel, so an empty list is a sentinel
// whose next is itself. The result is dereferenced unchecked: pass only event names for which
// Event_FindListeners returns a sentinel.
bool Linked(const char* event) {
  Listener* sentinel = Event_FindListeners(event);
  return sentinel->next != sentinel;
}

// 1 when the process has the library open.
bool Open(const std::string& path) {
  // RTLD_NOLOAD yields a handle only for a library that is already mapped and never maps one
  // itself. A successful call still adds a reference, which dlclose gives back; without that the
  // probe would keep the library open and later checks would fail.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Gives each test fresh builds of both plug-ins and its own simulator. Members are destroyed in
// reverse order, so the simulator goes before the scratch directory object that holds the library
// files.
class PluginCmds : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string gcc = outside_tools::FindTool("gcc");
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a plug-in
    // that was not built.
    ASSERT_FALSE(gcc.empty()) << "gcc is needed to build the test plug-ins";
    ASSERT_TRUE(scratch_.ok());
    for (const char* name : {"names", "device"}) {
      const std::string out = scratch_.file(std::string(name) + ".so");
      const std::string base = scratch_.file(name);
      ASSERT_EQ(outside_tools::Run({gcc, "-shared", "-fPIC", "-I" PELL_SOURCE_DIR "/share/plugin", "-o", out,
                                    PELL_SOURCE_DIR "/tests/plugin/" + std::string(name) + ".c"},
                                   base + ".cc.out", base + ".cc.err"),
                0)
          << outside_tools::ReadFile(base + ".cc.err");
    }
    names_ = scratch_.file("names.so");
    device_ = scratch_.file("device.so");
    // The scripts address this machine as m, and its type plug stays available for defining
    // another one later.
    ASSERT_EQ(sim_.eval("define dup caldrin plug; plug config memory_size 2M; define machine plug m"), TCL_OK)
        << sim_.result();
  }

  std::string Run(const std::string& script, int* status = nullptr) { return sim_.result_of(script, status); }

  ScratchDir scratch_{"pell_plugin"};
  pell_test::Simulator sim_;
  std::string names_, device_;
};

TEST_F(PluginCmds, AFailedLoadLeavesNoListenerAndClosesTheLibrary) {
  // Each fails after some of its listeners may have been linked.
  const std::vector<std::string> failing[] = {
      {"-empty"},
      {"Event_Attn_Inst", "Event_MFSPR"},
      {"Event_Attn_Inst", "Event_PTE_Access", "Event_Not_Provided"},
      {"Event_Attn_Inst", "Event_PTE_Access", "Event_Attn_Inst"},
      {"Event_Attn_Inst", std::string(101, 'n')},
  };
  // All rows load the same file, so the checks that end one pass also establish the clean state
  // the next one starts from.
  for (const auto& words : failing) {
    std::string script = "m plugin load normal " + names_;
    for (const std::string& w : words) script += " " + w;
    SCOPED_TRACE(script);
    int status = -1;
    std::string text = Run(script, &status);
    EXPECT_EQ(status, TCL_ERROR);
    const std::string tail = "Load plugin " + names_ + " fail";
    // Only the end is compared, as the reason for the failure may come before it. The size test
    // keeps the subtraction from wrapping when the text is shorter than the tail; the whole text
    // is then compared and the check fails.
    EXPECT_EQ(text.substr(text.size() >= tail.size() ? text.size() - tail.size() : 0), tail) << text;
    // Event_Attn_Inst leads four of the five rows, so it is the listener a half-finished load
    // would leave behind.
    EXPECT_FALSE(Linked("Event_Attn_Inst"));
    EXPECT_FALSE(Linked("Event_PTE_Access"));
    EXPECT_EQ(Plugin_List(), nullptr);
    EXPECT_FALSE(Open(names_));
  }
}

// A library cut short is refused before the dynamic loader maps it (which
// would end the process with a bus error once it touched a segment past
// the end of the file), with what is missing.
TEST_F(PluginCmds, ATruncatedLibraryIsRefusedWithWhatIsMissing) {
  const std::string whole = outside_tools::ReadFile(names_);
  // Keeps every length in the table a real cut: 40, 80 and half the size must all be shorter than
  // the whole file.
  ASSERT_GT(whole.size(), 4096u);
  struct Case {
    size_t length;
    const char* missing;
  };
  // A 64-bit ELF header takes 64 bytes, so 40 ends inside it, while 80 holds it but cuts the
  // program headers that follow. One byte less than the whole cuts the section header table at the
  // end of the file.
  const Case cases[] = {
      {40, "it ends inside its ELF header"},
      {80, "its program header table lies beyond the end of the file"},
      {whole.size() / 2, "lies beyond the end of the file"},
      {whole.size() - 1, "its section header table lies beyond the end of the file"},
  };
  for (const Case& c : cases) {
    const std::string cut = scratch_.file("cut-" + std::to_string(c.length) + ".so");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load reads it.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, c.length);
    SCOPED_TRACE(cut);
    int status = -1;
    const std::string text = Run("m plugin load normal " + cut + " Event_Attn_Inst", &status);
    EXPECT_EQ(status, TCL_ERROR);
    EXPECT_NE(text.find("Error: " + cut + " is not a complete shared object: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.missing), std::string::npos) << text;
    EXPECT_NE(text.find("(" + std::to_string(c.length) + " bytes)\nLoad plugin " + cut + " fail"), std::string::npos)
        << text;
    EXPECT_EQ(Plugin_List(), nullptr);
    EXPECT_FALSE(Open(cut));
  }
  // The whole library still loads.
  int status = -1;
  // Loading the uncut file shows that the refusals came from the missing bytes and that they left
  // nothing behind to block a later load.
  Run("m plugin load normal " + names_ + " Event_Attn_Inst", &status);
  EXPECT_EQ(status, TCL_OK);
  Run("m plugin unload " + names_);
}

TEST_F(PluginCmds, AnUnloadUndoesTheLoad) {
  int status = -1;
  Run("m plugin load normal " + names_ + " Event_Instruction_PreExecution Event_Instruction_Commit", &status);
  ASSERT_EQ(status, TCL_OK);
  EXPECT_TRUE(Linked("Event_Instruction_PreExecution"));
  EXPECT_TRUE(Linked("Event_Instruction_Commit"));
  ASSERT_NE(Plugin_FindByFileName(names_.c_str()), nullptr);
  // One listener for each event named on the load command, hence 2.
  EXPECT_EQ(Plugin_FindByFileName(names_.c_str())->listener_count, 2);
  EXPECT_TRUE(Open(names_));
  EXPECT_EQ(Run("m plugin unload " + names_, &status), "plugin " + names_ + " unloaded");
  EXPECT_EQ(status, TCL_OK);
  EXPECT_FALSE(Linked("Event_Instruction_PreExecution"));
  EXPECT_FALSE(Linked("Event_Instruction_Commit"));
  EXPECT_EQ(Plugin_List(), nullptr);
  EXPECT_FALSE(Open(names_));
}

TEST_F(PluginCmds, TheDeviceCountFollowsDeletesAndTheMachinesTeardown) {
  int status = -1;
  Run("m plugin load device " + device_ + " echo", &status);
  ASSERT_EQ(status, TCL_OK);
  // With one class loaded, the list head is echo. The pointer is kept to read the count after each
  // step, and is last read before the unload.
  Device_Class_Info* echo = PluginDeviceClass_List();
  ASSERT_NE(echo, nullptr);
  Run("m plugin new device echo a 0x300000 0x3000FF");
  Run("m plugin new device echo b 0x310000 0x310000");
  EXPECT_EQ(echo->device_count, 2u);
  // A failed creation counts nothing.
  Run("m plugin new device echo a 0x320000 0x320000", &status);
  // Address 0x320000 is not in use, so it is the repeated name a that makes the creation fail.
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_EQ(echo->device_count, 2u);
  Run("m plugin delete device a");
  EXPECT_EQ(echo->device_count, 1u);
  // Device b still exists here, so the drop from 1 to 0 comes from the machine's teardown and not
  // from a delete command.
  Run("m quit");
  EXPECT_EQ(echo->device_count, 0u);
  // The m command went with its machine, so a second machine is needed to issue the unload.
  ASSERT_EQ(sim_.eval("define machine plug m2"), TCL_OK) << sim_.result();
  EXPECT_EQ(Run("m2 plugin unload " + device_, &status), "plugin " + device_ + " unloaded");
  EXPECT_EQ(status, TCL_OK);
}

}  // namespace
