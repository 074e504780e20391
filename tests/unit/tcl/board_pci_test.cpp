// The PCI words of the machine's command tree on an MCM whose bus holds
// functions: the device list with Tcl list quoting, and configuration
// headers found by bus, device and function.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/maps/memory_map.h"
#include "machcmds_test_util.h"

namespace {

int NoRead(MemMapAccess*, void*, uint64_t, uint64_t* value, int, int) {
  *value = 0;
  return 1;
}
int NoWrite(MemMapAccess*, void*, uint64_t, uint64_t, int, int) { return 1; }
// One entry serves for each function the tests register; reads through it give 0, and both
// callbacks return 1.
MMAPIentry_s g_function = {7, nullptr, nullptr, NoRead, NoWrite, nullptr, nullptr, nullptr};

class BoardPciTest : public CommandTreeTest {
 protected:
  // The bus is made apart from the machine, so it is tied in by hand both ways: without the pci
  // pointer the MCM would have no link to it.
  void SetUp() override {
    bus_ = static_cast<PCIBus*>(PCI_Init("PCI", nullptr, nullptr, 0, 15));
    ASSERT_NE(bus_, nullptr);
    bus_->mcm = machine_.get()->mcms[0];
    machine_.get()->mcms[0]->pci = bus_;
  }
  // Runs before the members are destroyed, so the bus goes while the machine that points to it
  // still exists.
  void TearDown() override { PCI_Quit(bus_); }
  // EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
  // value; after a failure the caller gets null.
  PCIDeviceEntry_s* Function(const char* name, uint32_t device, uint32_t function) {
    PCIDeviceEntry_s* f = PCI_RegisterDevice(bus_, name, &g_function, device, function);
    EXPECT_NE(f, nullptr);
    return f;
  }
  FakeMachine machine_{1, 1, 1};
  PCIBus* bus_ = nullptr;
};

TEST_F(BoardPciTest, DevicesAreOneListPerFunctionInListOrder) {
  Function("ide", 1, 0);
  Function("two words", 3, 2);
  std::string result;
  ASSERT_EQ(machine_.run(interp(), {"pci", "devices"}, &result), 0);
  // Newest first, as the bus keeps them; a name with a blank is braced.
  EXPECT_EQ(result, "{{two words} 0 3 2} {ide 0 1 0}");
}

TEST_F(BoardPciTest, ConfigHeaderFindsTheFunctionByItsNumbers) {
  PCIDeviceEntry_s* ide = Function("ide", 1, 0);
  PCIDeviceEntry_s* other = Function("other", 1, 1);
  // Differs from ide in the function number alone, so a search that ignored it could return the
  // wrong header.
  PCIWrite_Cfg(ide, 0, 4, 0x01801014);
  PCIWrite_Cfg(ide, 252, 4, 0xFF00807F);
  PCIWrite_Cfg(other, 0, 4, 0x11112222);
  std::string result;
  ASSERT_EQ(machine_.run(interp(), {"pci", "config_header", "ide", "0", "1", "0"}, &result), 0);
  Tcl_Obj* list = Tcl_NewStringObj(result.c_str(), -1);
  // A new object has a reference count of 0; this reference keeps the list alive until the
  // matching decrement.
  Tcl_IncrRefCount(list);
  int count = 0;
  ASSERT_EQ(Tcl_ListObjLength(interp(), list, &count), TCL_OK);
  ASSERT_EQ(count, 256);
  auto byte = [&](int i) {
    Tcl_Obj* element = nullptr;
    // -1 is no byte value, so a failed conversion cannot pass for one.
    int value = -1;
    Tcl_ListObjIndex(interp(), list, i, &element);
    Tcl_GetIntFromObj(interp(), element, &value);
    return value;
  };
  // Byte 0 first, each byte an integer from 0 to 255.
  EXPECT_EQ(byte(0), 0x14);
  EXPECT_EQ(byte(1), 0x10);
  EXPECT_EQ(byte(2), 0x80);
  EXPECT_EQ(byte(3), 0x01);
  EXPECT_EQ(byte(252), 0x7F);
  EXPECT_EQ(byte(253), 0x80);
  EXPECT_EQ(byte(254), 0x00);
  EXPECT_EQ(byte(255), 0xFF);
  Tcl_DecrRefCount(list);

  struct Case {
    const char* bus;
    const char* device;
    const char* function;
    int status;
    const char* result;
  };
  // A function that is not there gives status 0 and an empty result, while another bus number is
  // an error with a message.
  const Case cases[] = {
      {"0", "1", "7", 0, ""},  // no such function
      {"0", "9", "0", 0, ""},
      {"2", "1", "0", 1, "Searching for PCI bus 2 on PCI bus 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bus) + " " + c.device + " " + c.function);
    EXPECT_EQ(machine_.run(interp(), {"pci", "config_header", "x", c.bus, c.device, c.function}, &result), c.status);
    EXPECT_EQ(result, c.result);
  }
  ASSERT_EQ(machine_.run(interp(), {"pci", "config_header", "x", "0", "1", "1"}, &result), 0);
  // The name x belongs to no device, so the numbers alone found the function: 0x11112222, low byte
  // first, is 0x22 0x22 0x11 0x11, in decimal 34 34 17 17.
  EXPECT_EQ(result.substr(0, 12), "34 34 17 17 ");
}

}  // namespace
