// Memory maps: sorted ranges and lookup, definition rules, mapped reads and
// writes reaching device callbacks, the overflow element, phantom MMIO,
// shared maps, copies and fills, the turbo-mode flush, the write log and the
// display texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/memory_cmds.h"
#include "common/utils/guest_endian.h"
#include "memmap_test_support.h"
#include "tests/support/sim_startup.h"

namespace {

// A device that records every call and keeps 256 bytes of registers.
struct Call {
  char op;  // 'r' or 'w'
  uint64_t offset;
  int length;
  uint64_t value;
  uint32_t kind;
  int timed;
  MemoryClient* client;
};

struct RecordingDevice {
  std::vector<Call> calls;
  int result = 1;
  uint32_t status = 0;  // what the device puts in the access record
  uint8_t bytes[256] = {};
  int quits = 0;
  int inits = 0;
};

RecordingDevice* g_init_target = nullptr;

void* DevInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  g_init_target->inits++;
  return g_init_target;
}
void DevQuit(void* p) { static_cast<RecordingDevice*>(p)->quits++; }
int DevRead(MemMapAccess* a, void* p, uint64_t offset, uint64_t* value, int length, int timed) {
  auto* d = static_cast<RecordingDevice*>(p);
  uint64_t v = offset + length <= sizeof d->bytes ? guest::ld(d->bytes + offset, static_cast<unsigned>(length)) : 0;
  d->calls.push_back({'r', offset, length, v, a->kind, timed, a->client});
  a->status = d->status;
  if (d->result) *value = v;
  return d->result;
}
int DevWrite(MemMapAccess* a, void* p, uint64_t offset, uint64_t value, int length, int timed) {
  auto* d = static_cast<RecordingDevice*>(p);
  d->calls.push_back({'w', offset, length, value, a->kind, timed, a->client});
  if (offset + length <= sizeof d->bytes) guest::st(d->bytes + offset, static_cast<unsigned>(length), value);
  a->status = d->status;
  return d->result;
}
char* DevResolve(void* p, uint64_t offset) {
  auto* d = static_cast<RecordingDevice*>(p);
  return offset < sizeof d->bytes ? reinterpret_cast<char*>(d->bytes + offset) : nullptr;
}

MMAPIentry_s g_dev = {0, DevInit, DevQuit, DevRead, DevWrite, nullptr, nullptr, DevResolve};
MMAPIentry_s g_dev_noresolve = {0, DevInit, DevQuit, DevRead, DevWrite, nullptr, nullptr, nullptr};

class MemMapTest : public ::testing::Test {
 protected:
  void SetUp() override { client_ = MemoryClientCreate(nullptr, fx_.mcm(), "client", 0); }
  void TearDown() override { MemoryClientDelete(fx_.mcm(), client_); }

  // A recording device that outlives the map: the machine's teardown quits
  // every device still on it, after the test body has ended.
  RecordingDevice& Device() { return devices_.emplace_back(); }

  // Defines a recording device over [start, end] of MCM 0.
  void Define(const char* name, RecordingDevice* d, uint64_t start, uint64_t end,
              MMAPIentry_s* mmapi = &g_dev) {
    ASSERT_EQ(MemMap_Define(fx_.mcm(), name, mmapi, start, end, d), d);
  }

  std::deque<RecordingDevice> devices_;  // before fx_: destroyed after it
  MessageCapture messages_;
  MachineFixture fx_;
  MemoryClient* client_ = nullptr;
};

TEST_F(MemMapTest, SearchHonoursInclusiveEndsAndStartOrder) {
  RecordingDevice &a = Device(), &b = Device(), &c = Device();
  Define("B", &b, 0x2000, 0x2FFF);
  Define("A", &a, 0x1000, 0x1FFF);
  Define("C", &c, 0x3000, 0x3000);  // a one-byte range
  struct Case {
    uint64_t address;
    const char* name;  // null: nothing
  };
  const Case cases[] = {
      {0x0FFF, nullptr}, {0x1000, "A"}, {0x1FFF, "A"}, {0x2000, "B"},
      {0x2FFF, "B"},     {0x3000, "C"}, {0x3001, nullptr}, {~0ull, nullptr},
  };
  for (const Case& t : cases) {
    MapListElement* e = MemMap_SearchByAddr(fx_.map(), t.address);
    if (t.name) {
      ASSERT_NE(e, nullptr) << std::hex << t.address;
      EXPECT_STREQ(e->name, t.name) << std::hex << t.address;
    } else {
      EXPECT_EQ(e, nullptr) << std::hex << t.address;
    }
    EXPECT_EQ(MemMap_AddrIsMapped(fx_.map(), t.address), t.name ? 1 : 0);
  }
  // The list is sorted by start whatever the order of definition.
  std::vector<std::string> order;
  for (MapListElement* e = MapList_First(fx_.map()->list); e; e = e->next) order.push_back(e->name);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(fx_.map()->list->count, 3u);
  EXPECT_EQ(MemMap_StartByName(fx_.map(), "B"), 0x2000u);
  EXPECT_EQ(MemMap_EndByName(fx_.map(), "B"), 0x2FFFu);
  EXPECT_EQ(MemMap_StartByName(fx_.map(), "nothing"), 0u);
  EXPECT_EQ(MemMap_EndByName(fx_.map(), "nothing"), 0u);
}

TEST_F(MemMapTest, EqualStartsKeepDefinitionOrder) {
  RecordingDevice &first = Device(), &second = Device();
  Define("first", &first, 0x1000, 0x1FFF);
  Define("second", &second, 0x1000, 0x17FF);  // overlaps: warned, defined anyway
  EXPECT_STREQ(MemMap_SearchByAddr(fx_.map(), 0x1100)->name, "first");
  EXPECT_STREQ(MapList_First(fx_.map()->list)->name, "first");
  EXPECT_STREQ(MapList_First(fx_.map()->list)->next->name, "second");
  EXPECT_TRUE(messages_.has(MSG_KIND_WARNING,
                            "Address overlap between previous first (0x0000000000001000,0x0000000000001FFF) and new "
                            "second (0x0000000000001000,0x00000000000017FF)"));
}

TEST_F(MemMapTest, RedefinitionRules) {
  RecordingDevice &d = Device();
  g_init_target = &d;
  void* p = MemMap_Define(fx_.mcm(), "dev", &g_dev, 0x4000, 0x4FFF, nullptr);
  EXPECT_EQ(p, &d);
  EXPECT_EQ(d.inits, 1);
  // Same name and range: the first definition's data, no init, no element.
  EXPECT_EQ(MemMap_Define(fx_.mcm(), "dev", &g_dev, 0x4000, 0x4FFF, nullptr), &d);
  EXPECT_EQ(d.inits, 1);
  EXPECT_EQ(fx_.map()->list->count, 1u);
  EXPECT_TRUE(messages_.warnings().empty());
  // Same name, other range: warned, and a second element.
  RecordingDevice &other = Device();
  g_init_target = &other;
  EXPECT_EQ(MemMap_Define(fx_.mcm(), "dev", &g_dev, 0x8000, 0x8FFF, nullptr), &other);
  EXPECT_EQ(fx_.map()->list->count, 2u);
  EXPECT_TRUE(messages_.has(MSG_KIND_WARNING,
                            "Duplicate device name already exists: dev: 0x0000000000004000 to 0x0000000000004FFF and "
                            "dev: 0x0000000000008000 to 0x0000000000008FFF"));
  g_init_target = nullptr;
}

TEST_F(MemMapTest, CallbacksSeeOffsetsLengthsKindAndClient) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x10000, 0x100FF);
  struct Case {
    uint64_t address;
    int length;
    uint64_t value;
    uint32_t kind;
  };
  const Case cases[] = {
      {0x10000, 1, 0xAB, 0},
      {0x10010, 2, 0xBEEF, 0},
      {0x10020, 4, 0xDEADBEEF, MEMMAP_KIND_MFC},
      {0x100F8, 8, 0x0102030405060708, 0},  // the last 8 bytes of the range
  };
  for (const Case& t : cases) {
    d.calls.clear();
    ASSERT_EQ(Write_Mapped_Memory_Reg(client_, t.address, t.length, t.value, t.kind, 0), 1);
    uint64_t back = 0;
    ASSERT_EQ(Read_Memory_Reg(client_, t.address, t.length, &back, t.kind, 0), 1);
    ASSERT_EQ(d.calls.size(), 2u);
    for (const Call& c : d.calls) {
      EXPECT_EQ(c.offset, t.address - 0x10000);
      EXPECT_EQ(c.length, t.length);
      EXPECT_EQ(c.kind, t.kind);
      EXPECT_EQ(c.client, client_);
      EXPECT_EQ(c.timed, 0);
    }
    EXPECT_EQ(back, t.value);
  }
}

TEST_F(MemMapTest, DeviceTimedFlagOnlyInCycleLevelModes) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  struct Case {
    int mode;
    int timed;
    int seen;
  };
  const Case cases[] = {{6, 1, 0}, {9, 1, 0}, {10, 1, 1}, {12, 1, 1}, {12, 0, 0}};
  for (const Case& t : cases) {
    fx_.machine()->mode = t.mode;
    d.calls.clear();
    uint64_t v;
    Read_Memory_Reg(client_, 0x1000, 4, &v, 0, t.timed);
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0].timed, t.seen) << "mode " << t.mode;
  }
}

TEST_F(MemMapTest, AccessesOutsideEveryRange) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  uint64_t v = 77;
  struct Case {
    bool write;
    uint64_t address;
    int length;
    int timed;
    const char* warning;  // null: silent
  };
  const Case cases[] = {
      {false, 0x9000, 4, 0, nullptr},
      {false, 0x9000, 4, 1, "Read_Memory_Reg: Unknown address: 0x0000000000009000, length=4"},
      {false, 0x1FFE, 4, 0, nullptr},
      {false, 0x1FFE, 4, 1, "Read_Memory_Reg (2): Unknown address: 0x0000000000001FFE, length=4"},
      {true, 0x9000, 2, 0, "Write_Mapped_Memory_Reg: Unknown address: 0x0000000000009000, length=2"},
      {true, 0x1FFF, 2, 0, "Write_Mapped_Memory_Reg (2): Unknown address: 0x0000000000001FFF, length=2"},
      {false, 0xFFFFFFFFFFFFFFFE, 8, 1, "Read_Memory_Reg: Unknown address: 0xFFFFFFFFFFFFFFFE, length=8"},
  };
  for (const Case& t : cases) {
    messages_.clear();
    int r = t.write ? Write_Mapped_Memory_Reg(client_, t.address, t.length, 1, 0, t.timed)
                    : Read_Memory_Reg(client_, t.address, t.length, &v, 0, t.timed);
    EXPECT_EQ(r, 0);
    if (t.warning) {
      EXPECT_EQ(messages_.warnings(), std::vector<std::string>{t.warning});
    } else {
      EXPECT_TRUE(messages_.warnings().empty()) << messages_.warnings()[0];
    }
  }
  EXPECT_TRUE(d.calls.empty());
  EXPECT_EQ(v, 77u);  // a failed read leaves the value alone
}

TEST_F(MemMapTest, OverflowElementAnswersUnmappedAddresses) {
  RecordingDevice &d = Device(), &agent = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  g_init_target = &agent;
  EXPECT_EQ(MemMap_Define_Overflow(fx_.map()->list, nullptr, nullptr, "MEMORY_OVERFLOW", &g_dev, 0, ~0ull), &agent);
  g_init_target = nullptr;
  EXPECT_EQ(Write_Mapped_Memory_Reg(client_, 0x40, 4, 0x11223344, 0, 1), 1);
  uint64_t v = 0;
  EXPECT_EQ(Read_Memory_Reg(client_, 0x40, 4, &v, 0, 1), 1);
  EXPECT_EQ(v, 0x11223344u);
  ASSERT_EQ(agent.calls.size(), 2u);
  EXPECT_EQ(agent.calls[0].offset, 0x40u);  // the overflow range starts at 0
  EXPECT_EQ(MemMap_Resolve(client_, 0x40), reinterpret_cast<char*>(agent.bytes));
  EXPECT_TRUE(d.calls.empty());
  EXPECT_TRUE(messages_.warnings().empty());
  // The overflow agent is a device of the map: emptying the map quits it.
  MemMap_DeleteAll(fx_.map());
  EXPECT_EQ(agent.quits, 1);
  EXPECT_EQ(d.quits, 1);
  EXPECT_EQ(fx_.map()->list->overflow, nullptr);
}

TEST_F(MemMapTest, DeviceFailureIsHandedBack) {
  RecordingDevice &d = Device();
  d.result = 0;
  Define("dev", &d, 0x1000, 0x1FFF);
  uint64_t v = 5;
  EXPECT_EQ(Read_Memory_Reg(client_, 0x1000, 4, &v, 0, 0), 0);
  EXPECT_EQ(Write_Mapped_Memory_Reg(client_, 0x1000, 4, 1, 0, 0), 0);
  EXPECT_EQ(v, 5u);
}

TEST_F(MemMapTest, PhantomMmioRemembersRejectedWritesPerMcm) {
  RecordingDevice &rejecting = Device(), &other = Device();
  rejecting.result = 0;
  rejecting.status = 1;
  other.result = 0;
  other.status = 1;
  Define("regs", &rejecting, 0x1000, 0x1FFF);
  Define("more", &other, 0x2000, 0x2FFF);
  uint64_t v = 0;
  // Off: failures stay failures.
  EXPECT_EQ(Write_Mapped_Memory_Reg(client_, 0x1000, 4, 0x1234, 0, 0), 0);
  EXPECT_EQ(Read_Memory_Reg(client_, 0x2000, 4, &v, 0, 0), 0);
  fx_.machine()->phantom_mmio = 1;
  EXPECT_EQ(Write_Mapped_Memory_Reg(client_, 0x1000, 4, 0x1234, 0, 0), 1);
  EXPECT_EQ(fx_.mcm()->phantom_value, 0x1234u);
  EXPECT_EQ(Read_Memory_Reg(client_, 0x2008, 4, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x1234u);
}

TEST_F(MemMapTest, DeleteAndUnknownDelete) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  MemMap_Delete(fx_.map(), "dev");
  EXPECT_EQ(d.quits, 1);
  EXPECT_EQ(fx_.map()->list->count, 0u);
  MemMap_Delete(fx_.map(), "dev");
  EXPECT_EQ(messages_.warnings(), std::vector<std::string>{"1: Delete undefined memory mapped region for dev"});
}

TEST_F(MemMapTest, ResolveGivesThePageOrNothing) {
  RecordingDevice &d = Device(), &plain = Device();
  Define("dev", &d, 0x0, 0xFFF);
  Define("plain", &plain, 0x1000, 0x1FFF, &g_dev_noresolve);
  EXPECT_EQ(MemMap_Resolve(client_, 0x123), reinterpret_cast<char*>(d.bytes));  // the page's first byte
  EXPECT_EQ(MemMap_Resolve(client_, 0x1234), nullptr);
  EXPECT_EQ(messages_.warnings(), std::vector<std::string>{"resolve is null for plain"});
  EXPECT_EQ(MemMap_Resolve(client_, 0x5000), nullptr);
}

TEST_F(MemMapTest, SetRangeResortsAndActivateChecksOverlap) {
  RecordingDevice &a = Device(), &b = Device();
  Define("A", &a, 0x1000, 0x1FFF);
  Define("B", &b, 0x2000, 0x2FFF);
  MapListElement* e = MemMap_SearchByName(fx_.map(), "B");
  MLE_set_range(e, 0x100, 0x100);
  EXPECT_EQ(e->end, 0x1FFu);
  EXPECT_STREQ(MapList_First(fx_.map()->list)->name, "B");
  EXPECT_EQ(fx_.map()->list->count, 2u);
  // A new inactive element is not checked until it is activated.
  MapListElement* n = MapList_NewElement(fx_.map()->list, "N", nullptr);
  EXPECT_EQ(n->active, 0);
  EXPECT_EQ(n->start, 0u);
  messages_.clear();
  n->end = 0x1000;
  MLE_Activate(n);
  EXPECT_EQ(n->active, 1);
  EXPECT_EQ(messages_.warnings().size(), 2u);  // B at 0x100 and A at 0x1000
  MapListElement* removed = MapList_Delete_Element(fx_.map()->list, "N");
  EXPECT_EQ(removed, n);
  EXPECT_EQ(removed->list, nullptr);
  MLE_Free(removed);
}

TEST_F(MemMapTest, CopiesGoByteByByteAndOverlapSafely) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x10FF);
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  PA_copy_buffer_directly_to(client_, 0x1000, data, 8, 0);
  EXPECT_EQ(d.calls.size(), 8u);
  for (const Call& c : d.calls) EXPECT_EQ(c.length, 1);
  EXPECT_EQ(0, std::memcmp(d.bytes, data, 8));
  // A read that runs off the range gives 0 for the missing bytes.
  d.bytes[0xFE] = 0xAA;
  d.bytes[0xFF] = 0xBB;
  uint8_t out[4] = {9, 9, 9, 9};
  PA_copy_buffer_directly_from(client_, 0x10FE, out, 4, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xAA, 0xBB, 0, 0}));
  // Overlapping moves, in both directions.
  PA_copy_memory_directly_to_memory(client_, 0x1002, 0x1000, 6, 0);
  EXPECT_EQ(std::vector<uint8_t>(d.bytes, d.bytes + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6}));
  PA_copy_memory_directly_to_memory(client_, 0x1000, 0x1002, 6, 0);
  EXPECT_EQ(std::vector<uint8_t>(d.bytes, d.bytes + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 5, 6}));
  d.calls.clear();
  PA_copy_buffer_directly_to(client_, 0x1000, data, 0, 0);
  PA_copy_memory_directly_to_memory(client_, 0x1000, 0x1002, -3, 0);
  EXPECT_TRUE(d.calls.empty());
}

TEST_F(MemMapTest, ClearMemoryClearsEveryByte) {
  void* ram = MemMap_Define(fx_.mcm(), "MEMORY-REGION-0", &MEMORY_mmapi, 0, 0xFFFF, nullptr);
  ASSERT_NE(ram, nullptr);
  Memory_Region_Attach(fx_.machine(), static_cast<sim_memory*>(ram), 0);
  std::vector<uint8_t> ones(32, 0xFF);
  PA_copy_buffer_directly_to(client_, 0x100, ones.data(), 32, 0);
  MemMap_ClearMemory(client_, 0x103, 13, 0);
  std::vector<uint8_t> back(32);
  PA_copy_buffer_directly_from(client_, 0x100, back.data(), 32, 0);
  for (int i = 0; i < 32; i++) EXPECT_EQ(back[i], (i >= 3 && i < 16) ? 0 : 0xFF) << i;
  MemMap_SetMemory(client_, 0x101, 3, 0x5A, 0);
  PA_copy_buffer_directly_from(client_, 0x100, back.data(), 5, 0);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 5), (std::vector<uint8_t>{0xFF, 0x5A, 0x5A, 0x5A, 0}));
  EXPECT_EQ(fx_.map()->gate.in_use, 0u);  // the gate is given back
}

// A buffer copied into RAM and on into a device beside it: each RAM page
// takes its part, whatever its offset, and the device its bytes one at a
// time, as it always has; read back, the buffer comes out whole.
TEST_F(MemMapTest, BufferCopiesRunAcrossRamPagesIntoADevice) {
  void* ram = MemMap_Define(fx_.mcm(), "MEMORY-REGION-0", &MEMORY_mmapi, 0, 0x2FFF, nullptr);
  ASSERT_NE(ram, nullptr);
  Memory_Region_Attach(fx_.machine(), static_cast<sim_memory*>(ram), 0);
  RecordingDevice& d = Device();
  Define("dev", &d, 0x3000, 0x30FF);
  std::vector<uint8_t> data(0x3008 - 0xFF3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  PA_copy_buffer_directly_to(client_, 0xFF3, data.data(), static_cast<int64_t>(data.size()), 0);
  ASSERT_EQ(d.calls.size(), 8u);
  for (const Call& c : d.calls) EXPECT_EQ(c.length, 1);
  EXPECT_EQ(0, std::memcmp(d.bytes, data.data() + data.size() - 8, 8));
  std::vector<uint8_t> back(data.size() + 2, 0xEE);
  PA_copy_buffer_directly_from(client_, 0xFF2, back.data(), static_cast<int64_t>(back.size()), 0);
  EXPECT_EQ(back.front(), 0);  // the byte before, never written
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 1, back.end() - 1), data);
  EXPECT_EQ(back.back(), 0);  // the device's next byte
  for (uint64_t at : {0xFF3ull, 0x1000ull, 0x2FFFull}) {
    uint64_t v = 0;
    ASSERT_EQ(Read_Memory_Reg(client_, at, 1, &v, 0, 0), 1);
    EXPECT_EQ(v, data[at - 0xFF3]) << std::hex << at;
  }
}

TEST_F(MemMapTest, TurboModesFlushEveryWrittenPage) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x10000, 0x1FFFF);
  // Without a table the flush names each page it is given.
  IPT* saved = fx_.map()->ipt;
  fx_.map()->ipt = nullptr;
  struct Case {
    int mode;
    uint64_t address;
    int length;
    std::vector<uint64_t> pages;
  };
  const Case cases[] = {
      {1, 0x10010, 4, {0x10000}},            // inside one page
      {9, 0x10FFC, 8, {0x10000, 0x11000}},   // across a page boundary
      {3, 0x11FFF, 1, {0x11000}},            // the last byte of a page
      {6, 0x10010, 4, {}},                   // not a turbo mode
      {10, 0x10FFC, 8, {}},
  };
  for (const Case& t : cases) {
    fx_.machine()->mode = t.mode;
    messages_.clear();
    Write_Mapped_Memory_Reg(client_, t.address, t.length, 0, 0, 0);
    std::vector<std::string> expected;
    for (uint64_t page : t.pages) {
      char text[128];
      std::snprintf(text, sizeof text, "Ignoring attempt to flush frame at 0x%016llX, which does not have an IPT",
                    static_cast<unsigned long long>(page));
      expected.push_back(text);
    }
    EXPECT_EQ(messages_.warnings(), expected) << "mode " << t.mode;
  }
  fx_.map()->ipt = saved;
}

TEST_F(MemMapTest, IptForAddrOnlyForMappedAddresses) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  EXPECT_NE(fx_.map()->ipt, nullptr);
  EXPECT_EQ(MemMap_IptForAddr(fx_.map(), 0x1800), fx_.map()->ipt);
  EXPECT_EQ(MemMap_IptForAddr(fx_.map(), 0x2000), nullptr);
}

TEST_F(MemMapTest, ClientsAndMapNames) {
  EXPECT_STREQ(fx_.map()->name, "MemoryMap for m");
  EXPECT_STREQ(fx_.map()->list->name, "MemoryMap for m");
  EXPECT_EQ(fx_.map()->clients, client_);
  MemoryClient* second = MemoryClientCreate(nullptr, fx_.mcm(), "second", 7);
  EXPECT_EQ(fx_.map()->clients, second);  // newest first
  EXPECT_EQ(second->next, client_);
  MemoryClientDelete(fx_.mcm(), second);
  EXPECT_EQ(fx_.map()->clients, client_);
  MemoryClient stranger{};
  stranger.name = const_cast<char*>("stranger");
  MemoryClientDelete(fx_.mcm(), &stranger);
  EXPECT_EQ(messages_.warnings(),
            std::vector<std::string>{
                "MemoryClientDelete for MCM m, client stranger failed.  Client not found on mcm clients list."});
  MemoryMap* unnamed = MemMap_New(nullptr, nullptr);
  EXPECT_STREQ(unnamed->name, "MemoryMap for <null>");
  MemMap_Free(unnamed);
}

TEST(MemMapSharedTest, SharedAttachmentGivesOneMapToEveryMcm) {
  RecordingDevice d;  // before the machine: its teardown quits the device
  MachineFixture shared(2, 1);
  EXPECT_EQ(shared.map(0), shared.map(1));
  MemMap_Define(shared.mcm(1), "dev", &g_dev, 0x1000, 0x1FFF, &d);
  MemoryClient* c0 = MemoryClientCreate(nullptr, shared.mcm(0), "c0", 0);
  EXPECT_EQ(Write_Mapped_Memory_Reg(c0, 0x1000, 1, 0x42, 0, 0), 1);
  EXPECT_EQ(d.bytes[0], 0x42);
  MemoryClientDelete(shared.mcm(0), c0);

  MachineFixture cluster(2, 0);
  EXPECT_NE(cluster.map(0), cluster.map(1));
  EXPECT_STREQ(cluster.map(1)->name, "MemoryMap for m:1");
  EXPECT_EQ(cluster.machine()->memory_maps, cluster.map(1));  // newest first
}

TEST_F(MemMapTest, WriteLogBlocksFillersAndTail) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  char path[] = "/tmp/memmap_writelog_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(MemWriteLog_Start(path, 4), 1);
  EXPECT_TRUE(messages_.has(MSG_KIND_MESSAGE,
                            std::string("memtrace output going to ") + path + " in blocks of 4 units\n"));
  tsim* sim = fx_.machine()->sim;
  // Without a base domain a cycle is a tick.
  const uint64_t times[] = {5, 5, 9, 0x5000000, 0x5000001, 0x5000002, 0x5000003};
  for (uint64_t t : times) {
    sim->now = t;
    Write_Mapped_Memory_Reg(client_, 0x1000 + t % 16, 1, 0, 0, 0);
  }
  auto file_bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  // 7 writes and one filler (the gap 0x5000000 - 9 exceeds 0x4000000): two
  // full blocks of 4 are in the file.
  EXPECT_EQ(file_bytes().size(), 8u * 8);
  MemWriteLog_Stop();
  EXPECT_EQ(MemWriteLog_IsOn(), 0);
  std::vector<uint8_t> bytes = file_bytes();
  ASSERT_EQ(bytes.size(), 8u * 8);
  struct Rec {
    uint32_t address, cycles;
  };
  const Rec expected[] = {{0x1005, 5},      {0x1005, 0},         {0x1009, 4}, {0, 0x3FFFFFF},
                          {0x1000, 0x5000000 - 9 - 0x3FFFFFF}, {0x1001, 1}, {0x1002, 1}, {0x1003, 1}};
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(guest::ld32(&bytes[i * 8]), expected[i].address) << i;
    EXPECT_EQ(guest::ld32(&bytes[i * 8 + 4]), expected[i].cycles) << i;
  }
  // Writes after the log is off are not recorded.
  Write_Mapped_Memory_Reg(client_, 0x1000, 1, 0, 0, 0);
  EXPECT_EQ(file_bytes().size(), 8u * 8);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  unlink(path);
}

TEST_F(MemMapTest, WriteLogTailOfAPartialBlockReachesTheFile) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x1FFF);
  char path[] = "/tmp/memmap_writelog_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(MemWriteLog_Start(path, 4), 1);
  for (int i = 0; i < 10; i++) Write_Mapped_Memory_Reg(client_, 0x1000, 1, 0, 0, 0);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_size, 8 * 8);  // two blocks written while logging
  MemWriteLog_Stop();
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_size, 10 * 8);  // and the tail at the close
  unlink(path);
  EXPECT_EQ(MemWriteLog_Start("/nonexistent-dir/log", 4), 0);
  EXPECT_EQ(MemWriteLog_IsOn(), 0);
}

class MemMapDisplayTest : public MemMapTest {
 protected:
  void SetUp() override {
    MemMapTest::SetUp();
    interp_ = sim_.interp();
    SimCmdSelection_Init(&sel_);
    sel_.machine = fx_.machine();
    sel_.mcm = fx_.mcm();
  }
  std::string Run(std::vector<const char*> words, int* status = nullptr) {
    Tcl_ResetResult(interp_);
    words.insert(words.begin(), "display memorymap");
    int r = MemMap_DisplayMemoryMapCmd(&sel_, interp_, static_cast<int>(words.size()), words.data());
    if (status) *status = r;
    return Tcl_GetStringResult(interp_);
  }
  pell_test::Simulator sim_;
  Tcl_Interp* interp_ = nullptr;
  SimCmdSelection sel_;
};

TEST_F(MemMapDisplayTest, Formats) {
  RecordingDevice &a = Device(), &b = Device();
  Define("ROM", &a, 0xF0000000, 0xF0000FFF);
  Define("MEMORY-REGION-0", &b, 0, 0xFFFFFFF);
  int status = -1;
  EXPECT_EQ(Run({}, &status),
            "NAME: MEMORY-REGION-0 START:0x0000000000000000 END:0x000000000FFFFFFF DESC:\n"
            "NAME:        ROM START:0x00000000F0000000 END:0x00000000F0000FFF DESC:\n");
  EXPECT_EQ(status, TCL_OK);
  EXPECT_EQ(Run({"LISTFORMAT"}),
            "{NAME {MEMORY-REGION-0} START 0x0000000000000000 END 0x000000000FFFFFFF} "
            "{NAME {ROM} START 0x00000000F0000000 END 0x00000000F0000FFF} ");
  // A list of the map's own and a device's list, dumped by prefix.
  MapList* own = MapList_Init("ioif");
  RecordingDevice &c = Device();
  MapList_Define(own, nullptr, nullptr, "ARDUN", &g_dev, 0x100, 0x1FF, &c);
  EXPECT_EQ(Run({"listformat", "dump", "IO"}), "LIST: ioif\n{NAME {ARDUN} START 0x0000000000000100 END 0x00000000000001FF} \n");
  std::string all = Run({"dump"});
  EXPECT_NE(all.find("LIST: ioif\nNAME:      ARDUN"), std::string::npos);
  EXPECT_NE(all.find("LIST: MemoryMap for m\nNAME: MEMORY-REGION-0"), std::string::npos);
  Run({"bogus"}, &status);
  EXPECT_EQ(status, TCL_ERROR);
  MapList_Quit_All(own);
  EXPECT_EQ(c.quits, 1);
  MapList_Delete(own);
}

TEST_F(MemMapTest, DeletingANonEmptyListWarnsAndLists) {
  MapList* list = MapList_Init("lonely");
  RecordingDevice &d = Device();
  MapList_Define(list, nullptr, nullptr, "left", &g_dev, 0x10, 0x1F, &d);
  MapListElement* e = MapList_First(list);
  MapList_Delete(list);
  EXPECT_TRUE(messages_.has(MSG_KIND_WARNING, "deleting non-empty maplist: lonely"));
  EXPECT_TRUE(messages_.has(MSG_KIND_MESSAGE, "left: start: 0x0000000000000010, end: 0x000000000000001F\n"));
  EXPECT_EQ(e->list, nullptr);
  for (MapList* l = ALL_MAP_LIST; l; l = l->next) EXPECT_NE(l, list);
  MLE_Free(e);
}

}  // namespace

// Plain RAM accesses keep the host addresses of the pages they reached; any
// change of the map's elements must send the next access through the map
// again, so that it reaches whatever now holds the address.
TEST_F(MemMapTest, RamPageShortcutsFollowTheMapLayout) {
  void* ram = MemMap_Define(fx_.mcm(), "MEMORY-REGION-0", &MEMORY_mmapi, 0, 0xFFFF, nullptr);
  ASSERT_NE(ram, nullptr);
  Memory_Region_Attach(fx_.machine(), static_cast<sim_memory*>(ram), 0);
  uint64_t v = 0;
  ASSERT_EQ(Write_Mapped_Memory_Reg(client_, 0x100, 4, 0x11223344, 0, 0), 1);
  ASSERT_EQ(Read_Memory_Reg(client_, 0x100, 4, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x11223344u);
  ASSERT_NE(MemMap_RamPage(client_, 0x100), nullptr);

  // The RAM moves up by 64 KB: the low page is no longer mapped, and the
  // bytes written stay with the RAM at their new address.
  MLE_set_range(MemMap_SearchByAddr(fx_.map(), 0), 0x10000, 0x10000);
  EXPECT_EQ(Read_Memory_Reg(client_, 0x100, 4, &v, 0, 0), 0);
  EXPECT_EQ(MemMap_RamPage(client_, 0x100), nullptr);
  ASSERT_EQ(Read_Memory_Reg(client_, 0x10100, 4, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x11223344u);

  // A device takes the low page: reads and writes reach it.
  RecordingDevice &d = Device();
  Define("dev", &d, 0, 0xFFF);
  d.bytes[0x10] = 0xAB;
  ASSERT_EQ(Read_Memory_Reg(client_, 0x10, 1, &v, 0, 0), 1);
  EXPECT_EQ(v, 0xABu);
  ASSERT_EQ(Write_Mapped_Memory_Reg(client_, 0x20, 2, 0xBEEF, 0, 0), 1);
  ASSERT_EQ(d.calls.size(), 2u);
  EXPECT_EQ(d.calls[1].op, 'w');
  EXPECT_EQ(MemMap_RamPage(client_, 0x10), nullptr);  // a device page is never a RAM page
}

// A page of RAM that an earlier element of the sorted list reaches into is
// never taken by the page cache: every byte keeps going to the element the
// search finds for it, and a cached page is what the RAM's resolve gives.
TEST_F(MemMapTest, RamPageShortcutsOnlyForPagesTheRamHoldsAlone) {
  RecordingDevice &d = Device();
  Define("dev", &d, 0x1000, 0x10FF);
  // Equal starts keep their order: the device comes first.
  void* ram = MemMap_Define(fx_.mcm(), "MEMORY-REGION-0", &MEMORY_mmapi, 0x1000, 0xFFFF, nullptr);
  ASSERT_NE(ram, nullptr);
  Memory_Region_Attach(fx_.machine(), static_cast<sim_memory*>(ram), 0);
  uint64_t v = 0;
  ASSERT_EQ(Write_Mapped_Memory_Reg(client_, 0x1800, 4, 0x55667788, 0, 0), 1);  // the RAM
  ASSERT_EQ(Read_Memory_Reg(client_, 0x1800, 4, &v, 0, 0), 1);
  EXPECT_EQ(v, 0x55667788u);
  d.bytes[0x10] = 0xCD;
  ASSERT_EQ(Read_Memory_Reg(client_, 0x1010, 1, &v, 0, 0), 1);  // the device's byte
  EXPECT_EQ(v, 0xCDu);
  ASSERT_EQ(Write_Mapped_Memory_Reg(client_, 0x1020, 1, 0xEE, 0, 0), 1);
  ASSERT_EQ(d.calls.size(), 2u);
  EXPECT_EQ(d.bytes[0x20], 0xEE);
  EXPECT_EQ(MemMap_RamPage(client_, 0x1800), nullptr);

  // The next page is the RAM's alone: cached, and the cache answers resolve.
  ASSERT_EQ(Write_Mapped_Memory_Reg(client_, 0x2000, 4, 0x01020304, 0, 0), 1);
  const char* page = MemMap_RamPage(client_, 0x2000);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(MemMap_Resolve(client_, 0x2ABC), page);
  EXPECT_EQ(guest::ld32(page), 0x01020304u);
}
