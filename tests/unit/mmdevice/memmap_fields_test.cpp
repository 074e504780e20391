// Field tables: the access checks and their warnings, the handler's frame,
// list validation, a table placed in a memory map (with the phantom rule),
// the chip's register-map lookup and the frame value helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mmdevice/maps/field_table.h"
#include "common/utils/guest_endian.h"
#include "memmap_test_support.h"

namespace {

// Registers of a small device, in the form devices write them.
FieldListEntry* Fields() {
  // A table works on the caller's array instead of a copy, so the entries must outlive this call.
  // Every caller gets the same array, so only one table built from it should be alive at a time.
  static FieldListEntry entries[8];
  const FieldListEntry fresh[8] = {
      {0, 0, 0, FIELD_RESERVED, "Reserved"},
      {0x10, 0x13, 1, FIELD_READ | FIELD_WRITE | FIELD_SIZE_1 | FIELD_SIZE_4, "CTRL"},
      {0x14, 0x17, 2, FIELD_READ | FIELD_SIZE_4, "STATUS"},  // read-only
      {0x18, 0x1F, 3, FIELD_READ | FIELD_WRITE | FIELD_SIZE_4 | FIELD_SIZE_8, "DATA"},
      {0x20, 0x25, 4, FIELD_READ | FIELD_SIZE_4, "ODD"},  // 6 bytes
      {0x30, 0x33, 5, FIELD_READ | FIELD_SIZE_4 | FIELD_UNIMPLEMENTED, "LATER"},
      {0, 0, 0, FIELD_END, nullptr},
      {},
  };
  // Building a table writes into the list, for example the end of the reserved entry, so each
  // caller starts again from the fresh values.
  std::copy(std::begin(fresh), std::end(fresh), entries);
  return entries;
}

// What the handler saw, and the answer it gives: result 1 accepts an access, 0 refuses it.
struct HandlerLog {
  std::vector<FieldAccessFrame> frames;
  // Written bytes are copied here because the data pointer in a saved frame leads to the access's
  // own buffer, which may be gone when the test looks.
  std::vector<std::vector<uint8_t>> data;
  int result = 1;
};

// The table passes back the context given to FieldTable_New, here the log. A read stores its value
// even when result is 0.
int Handler(MemMapAccess* context, void* handler_context, FieldAccessFrame* frame) {
  auto* log = static_cast<HandlerLog*>(handler_context);
  log->frames.push_back(*frame);
  if (frame->permission == FIELD_WRITE) {
    log->data.emplace_back(frame->data, frame->data + frame->length);
  } else {
    // Eight distinct bytes, so a shorter read shows which part it took: length 4 gives 0xA4A5A6A7.
    MMIO_SetValue(frame, 0xA0A1A2A3A4A5A6A7ull);
  }
  return log->result;
}

class FieldTableTest : public ::testing::Test {
 protected:
  void SetUp() override { table_ = FieldTable_New(nullptr, "dev", Fields(), &log_, Handler); }
  void TearDown() override { FieldTable_Delete(table_); }
  // Declared before the table is made in SetUp, so it also catches messages about the list's
  // validation.
  MessageCapture messages_;
  HandlerLog log_;
  field_table* table_ = nullptr;
};

TEST_F(FieldTableTest, ReservedEntryCoversTheLeadingGap) {
  ASSERT_NE(table_->lists, nullptr);
  EXPECT_STREQ(table_->lists->name, "dev");
  // The entry is written as 0 to 0 and gets its end from the first real field: CTRL starts at
  // 0x10, so the gap ends at 0xF.
  EXPECT_EQ(table_->lists->entries[0].end, 0xFu);
  EXPECT_TRUE(messages_.lines().empty());
}

TEST_F(FieldTableTest, AccessChecks) {
  struct Case {
    bool write;
    uint64_t address;
    uint32_t length;
    int result;
    const char* warning;  // null: handled
    // Distance from the start of the field, not of the table: 0x1C in DATA, which starts at 0x18,
    // gives 4. It is compared for handled accesses only.
    uint32_t field_offset;
  };
  // Some rows break two rules and so fix the order of the checks. Two bytes at 0x11 are misaligned
  // and also a size CTRL does not allow, yet alignment is reported. Eight bytes at 0x1C are
  // misaligned and also run past 0x1F, and again alignment is reported. Four bytes at 0x24 are
  // aligned but end at 0x27, past the last byte of ODD, 0x25, so they overflow.
  const Case cases[] = {
      {false, 0x13, 1, 1, nullptr, 3},  // the last byte of a field that allows 1 byte
      {false, 0x10, 4, 1, nullptr, 0},
      {true, 0x18, 8, 1, nullptr, 0},
      {true, 0x1C, 4, 1, nullptr, 4},
      {true, 0x11, 2, 0, "Alignment error accessing field in table dev, field= CTRL, address= 0x0000000000000011", 0},
      {true, 0x14, 4, 0, "Permissions error accessing field in table dev, field= STATUS, address= 0x0000000000000014", 0},
      {false, 0x14, 1, 0, "Size error accessing field in table dev, field= STATUS, address= 0x0000000000000014, size=1", 0},
      {false, 0x1C, 8, 0, "Alignment error accessing field in table dev, field= DATA, address= 0x000000000000001C", 0},
      {false, 0x24, 4, 0,
       "Address overflow error accessing field in table dev, field= ODD, address= 0x0000000000000024", 0},
      {false, 0x04, 4, 0, "Attempt to access reserved field in table dev, address= 0x0000000000000004", 0},
      {false, 0x28, 4, 0, "Attempt to access reserved field in table dev, address= 0x0000000000000028", 0},  // gap
      {false, 0x40, 4, 0, "Attempt to access reserved field in table dev, address= 0x0000000000000040", 0},  // past the end
      {false, 0x30, 4, 0,
       "Attempt to access unimplemented field in table dev, field= LATER, address= 0x0000000000000030", 0},
  };
  for (const Case& t : cases) {
    messages_.clear();
    log_.frames.clear();
    // A new record for each case, so a status of 1 can only come from the access under test.
    MemMapAccess access{0, 0, nullptr};
    // Starts with nonzero bytes, so that the zero left by a rejected read can be told from an
    // untouched buffer.
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int r = t.write ? FieldTable_Write(&access, table_, t.address, buffer, t.length)
                    : FieldTable_Read(&access, table_, t.address, buffer, t.length);
    EXPECT_EQ(r, t.result) << std::hex << t.address;
    if (t.warning) {
      EXPECT_EQ(messages_.warnings(), std::vector<std::string>{t.warning});
      // The checks come before the handler: a rejected access must not reach the device.
      EXPECT_TRUE(log_.frames.empty());
      EXPECT_EQ(access.status, 1u);
      if (!t.write) {
        EXPECT_EQ(buffer[0], 0);  // a rejected read leaves zeros
      }
    } else {
      EXPECT_TRUE(messages_.warnings().empty()) << messages_.warnings()[0];
      ASSERT_EQ(log_.frames.size(), 1u);
      const FieldAccessFrame& f = log_.frames[0];
      EXPECT_EQ(f.permission, t.write ? FIELD_WRITE : FIELD_READ);
      EXPECT_EQ(f.address, t.address);
      EXPECT_EQ(f.length, t.length);
      EXPECT_EQ(f.offset, t.field_offset);
      EXPECT_EQ(f.code, FIELD_OK);
      EXPECT_EQ(access.status, 0u);
    }
  }
}

TEST_F(FieldTableTest, HandlerRefusalReportsCodeZero) {
  // The access itself is valid, so the refusal comes from the handler alone. The caller sees the
  // same outcome as for a failed check: result 0, one warning and status 1.
  log_.result = 0;
  MemMapAccess access{0, 0, nullptr};
  uint64_t v = 0;
  EXPECT_EQ(FieldTable_ReadValue(&access, table_, 0x10, &v, 4), 0);
  EXPECT_EQ(messages_.warnings(), std::vector<std::string>{
                                      "Error accessing field in table dev, field= CTRL, code= 0, address= 0x0000000000000010"});
  EXPECT_EQ(access.status, 1u);
}

TEST_F(FieldTableTest, ValuesAreBigEndian) {
  MemMapAccess access{0, 0, nullptr};
  EXPECT_EQ(FieldTable_WriteValue(&access, table_, 0x18, 0x0102030405060708ull, 8), 1);
  ASSERT_EQ(log_.data.size(), 1u);
  // The most significant byte of the value goes to the lowest address.
  EXPECT_EQ(log_.data[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  uint64_t v = 0;
  EXPECT_EQ(FieldTable_ReadValue(&access, table_, 0x10, &v, 4), 1);
  EXPECT_EQ(v, 0xA4A5A6A7u);  // the handler's value, by the frame's length
  // Three is not a width the value calls can carry. Both fail, and the read replaces the old
  // 0xA4A5A6A7 in v with the pattern.
  EXPECT_EQ(FieldTable_WriteValue(&access, table_, 0x10, 1, 3), 0);
  EXPECT_EQ(FieldTable_ReadValue(&access, table_, 0x10, &v, 3), 0);
  EXPECT_EQ(v, 0xDEADBEEFu);
}

TEST(FieldTableValidationTest, ListProblems) {
  MessageCapture messages;
  struct Case {
    std::vector<FieldListEntry> entries;
    const char* message;  // null: accepted
    uint32_t first_start;  // where the list's walk starts
  };
  // In the overlap row A ends at 0x7 while B starts at 0x4. In the next one the end, 0x4, lies
  // below the start, 0x8, which is reported as an overflow of the address range.
  const Case cases[] = {
      {{{0, 0, 0, FIELD_END, nullptr}}, "Field list t in table t, field list has no entries ", 0},
      {{{0, 0, 0, FIELD_RESERVED, "Reserved"}, {0, 0, 0, FIELD_END, nullptr}}, "Field list t in table t has no fields",
       0},
      {{{0, 0, 0, FIELD_RESERVED, "Reserved"},
        {0x0, 0x7, 1, FIELD_READ | FIELD_SIZE_4, "A"},
        {0x4, 0xB, 2, FIELD_READ | FIELD_SIZE_4, "B"},
        {0, 0, 0, FIELD_END, nullptr}},
       "2: Field list t in table t, field starting at address 0x00000000 overlaps field starting at 0x00000004",
       0},
      {{{0, 0, 0, FIELD_RESERVED, "Reserved"},
        {0x8, 0x4, 1, FIELD_READ | FIELD_SIZE_4, "A"},
        {0, 0, 0, FIELD_END, nullptr}},
       "1: Field list t in table t, field starting at address 0x00000008 overflows 32-bit address range", 0},
      {{{0, 0, 0, FIELD_RESERVED, "Reserved"},
        {0x0, 0x3, 1, FIELD_READ | FIELD_SIZE_4, "A"},
        {0, 0, 0, FIELD_END, nullptr}},
       nullptr, 0},  // a field at 0: the walk starts at it
  };
  for (const Case& t : cases) {
    messages.clear();
    // A copy that can be written to, since building a table changes its list. It must live until
    // the table is deleted at the end of the loop body.
    std::vector<FieldListEntry> entries = t.entries;
    field_table* table = FieldTable_New(nullptr, "t", entries.data(), nullptr, nullptr);
    ASSERT_NE(table, nullptr);  // returned in every case
    if (t.message) {
      EXPECT_EQ(messages.texts(MSG_KIND_FATAL_ERROR), std::vector<std::string>{t.message});
    } else {
      EXPECT_TRUE(messages.lines().empty());
      // With a field at 0 there is no leading gap to cover, so the table skips the reserved entry
      // and points at the second element of the caller's own array.
      EXPECT_EQ(table->lists->entries, &entries[1]);
    }
    FieldTable_Delete(table);
  }
  // A null list is accepted and gives a table without lists, in which every address fails to
  // match: the read at 0 returns 0.
  field_table* empty = FieldTable_New(nullptr, "none", nullptr, nullptr, nullptr);
  EXPECT_EQ(empty->lists, nullptr);
  MemMapAccess access{0, 0, nullptr};
  uint64_t v;
  EXPECT_EQ(FieldTable_ReadValue(&access, empty, 0, &v, 4), 0);
  FieldTable_Delete(empty);
}

TEST(FieldTableMapTest, TableInAMemoryMap) {
  MessageCapture messages;
  MachineFixture fx;
  HandlerLog log;
  field_table* table = FieldTable_New(fx.mcm(), "REGS", Fields(), &log, Handler);
  static int quit_argument = 0;
  // Static because the quit callback is a lambda without captures and could not reach a local
  // variable.
  static int quits = 0;
  // The callback adds its argument plus one, here 0 + 1, so a final count of 1 shows one call with
  // the right pointer.
  MemoryMap_to_field_table_s* record = FieldTable_MemMap_Define(
      table, 0xE0000000, 0xE00000FF, [](void* a) { quits += *static_cast<int*>(a) + 1; }, &quit_argument);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->table, table);
  EXPECT_EQ(record->start, 0xE0000000u);
  MapListElement* e = MemMap_SearchByName(fx.map(), "REGS");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mmapi->word, 0u);
  MemoryClient* client = MemoryClientCreate(nullptr, fx.mcm(), "c", 0);
  EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0xE0000018, 4, 0x11223344, 0, 0), 1);
  ASSERT_EQ(log.frames.size(), 1u);
  EXPECT_EQ(log.frames[0].address, 0x18u);  // the offset in the device
  EXPECT_EQ(log.data[0], (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // A field table offers no host memory behind its addresses, so accesses have to go through the
  // handler.
  EXPECT_EQ(MemMap_Resolve(client, 0xE0000000), nullptr);
  // With phantom MMIO a rejected write is remembered and a rejected read returns it.
  fx.machine()->phantom_mmio = 1;
  EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0xE0000014, 4, 0x1234, 0, 0), 1);  // STATUS is read-only
  uint64_t v = 0;
  // The remembered value is not tied to an address: the write was refused at 0x14, and the read at
  // 0x40 returns it.
  EXPECT_EQ(Read_Memory_Reg(client, 0xE0000040, 4, &v, 0, 0), 1);  // reserved
  EXPECT_EQ(v, 0x1234u);
  MemoryClientDelete(fx.mcm(), client);
  // Deleting the map element runs the quit callback but leaves the table to its owner, so the
  // table is deleted last, once nothing in the map refers to it.
  MemMap_Delete(fx.map(), "REGS");
  EXPECT_EQ(quits, 1);
  FieldTable_Delete(table);
}

TEST(FieldFindTest, RegisterMapLookup) {
  // Each row holds a start, a size and an access mask, 1 for read and 2 for write. The two rows at
  // 0x08 differ only in the mask, so the wanted access decides between them. The end marker stops
  // the search.
  FieldFindEntry map[] = {
      {0x00, 8, 1, 0, "A", {}},
      {0x08, 4, 2, 0, "B", {}},  // write only
      {0x08, 4, 1, 0, "B-read", {}},
      {0x20, 8, 3, 0, "C", {}},
      {FIELD_FIND_END, 0, 0, 0, nullptr, {}},
  };
  struct Case {
    uint32_t offset, length, wanted;
    const char* name;
    uint32_t available;
  };
  // The available count runs from the offset to the end of the register: offset 0x4 in the 8 bytes
  // of A leaves 4, and 0x27 in C leaves 1. Asking for more than that is still a match. Offsets 0xC
  // and 0x28 lie just past a register and find nothing.
  const Case cases[] = {
      {0x0, 8, 1, "A", 8},     {0x4, 8, 1, "A", 4},       {0x8, 4, 2, "B", 4}, {0x8, 4, 1, "B-read", 4},
      {0xB, 4, 1, "B-read", 1}, {0xC, 4, 1, nullptr, 0},  {0x27, 2, 2, "C", 1}, {0x28, 1, 3, nullptr, 0},
  };
  for (const Case& t : cases) {
    // A value no case expects, so a miss has to store 0 and not just leave the variable alone.
    uint32_t available = 99;
    FieldFindEntry* e = Field_Find(map, t.offset, t.length, &available, t.wanted);
    if (t.name) {
      ASSERT_NE(e, nullptr) << t.offset;
      EXPECT_STREQ(e->name, t.name) << t.offset;
    } else {
      EXPECT_EQ(e, nullptr) << t.offset;
    }
    EXPECT_EQ(available, t.available) << t.offset;
  }
}

TEST(FieldValueTest, FrameValuesByLength) {
  struct Case {
    uint32_t length;
    uint64_t get, get32;
  };
  // Every byte has its top bit set, so a sign extension would show up in the shorter values.
  uint8_t bytes[8] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
  // The 32-bit getter refuses length 8 and returns the pattern instead of cutting the value;
  // length 3 gives the pattern in both getters.
  const Case cases[] = {
      {1, 0x81, 0x81},
      {2, 0x8182, 0x8182},
      {4, 0x81828384, 0x81828384},
      {8, 0x8182838485868788ull, 0xDEADBEEF},
      {3, 0xDEADBEEFDEADBEEFull, 0xDEADBEEF},
  };
  for (const Case& t : cases) {
    FieldAccessFrame f{FIELD_READ, 0, t.length, bytes, nullptr, 0, 0};
    EXPECT_EQ(MMIO_GetValue(&f), t.get) << t.length;
    EXPECT_EQ(MMIO_GetValue32(&f), t.get32) << t.length;
  }
  uint8_t out[12];
  // The filler shows any write past the frame's length. Twelve bytes leave room to check behind an
  // 8-byte value.
  std::fill(std::begin(out), std::end(out), 0x55);
  FieldAccessFrame f{FIELD_READ, 0, 2, out, nullptr, 0, 0};
  MMIO_SetValue(&f, 0x1234);
  EXPECT_EQ(guest::ld16(out), 0x1234);
  EXPECT_EQ(out[2], 0x55);
  // An unsupported length gets the pattern, never past the frame's bytes.
  f.length = 3;
  MMIO_SetValue(&f, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0x55}));
  f.length = 8;
  // Eight bytes are too wide for the 32-bit setter: the value 1 is dropped and the pattern fills
  // the frame twice.
  MMIO_SetValue32(&f, 1);
  EXPECT_EQ(guest::ld64(out), 0xDEADBEEFDEADBEEFull);
  EXPECT_EQ(out[8], 0x55);
  f.length = 4;
  MMIO_SetValue32(&f, 0xCAFEF00D);
  EXPECT_EQ(guest::ld32(out), 0xCAFEF00Du);
}

}  // namespace
