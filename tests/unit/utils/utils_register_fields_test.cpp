/*
 * Checks reading and writing named bit fields of a register value, and what happens when the name
 * is not known. Each test makes a Fields holder, defines ranges in its set, stores a whole value
 * and then goes through single fields. The holder owns all the storage and releases it when the
 * test ends.
 */
#include <gtest/gtest.h>

#include "common/processor/config/field_values.h"
#include "common/processor/config/register_fields.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// A field set for the life of a test; its storage goes back at the end.
struct Fields {
  // Deleting the hash table releases its entries but not the values they point to, so the values
  // are freed first, while the entries can still be walked.
  Fields() { Field_New(&set); }
  ~Fields() {
    Tcl_HashSearch search;
    for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&set.fields, &search); h; h = Tcl_NextHashEntry(&search))
      Tracked_Free(Tcl_GetHashValue(h), __FILE__, __LINE__);
    Tcl_DeleteHashTable(&set.fields);
    Tracked_Free(set.name, __FILE__, __LINE__);
    Tracked_Free(set.path, __FILE__, __LINE__);
  }
  // A copy would free the same storage twice.
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;
  FieldSet set;
};

TEST(UtilsRegisterFields, FieldsOfA32BitRegister) {
  Fields fields;
  FieldSet& reg = fields.set;
  reg.width = 32;  // bit 0 is bit 32 of the 64-bit value
  Range_Init(&reg, "MODE", 0, 3, nullptr);
  Range_Init(&reg, "EN", 31, 31, nullptr);
  // Bit 0 is the highest, so MODE is the top hex digit, 5, and EN is the lowest bit of 0xA, which
  // is 0.
  Register_SetWord2(&reg, 0x5000000Aull);
  EXPECT_EQ(Register_GetWord2(&reg), 0x5000000Aull);
  EXPECT_EQ(Register_GetField(&reg, "MODE"), 0x5u);
  EXPECT_EQ(Register_GetField(&reg, "EN"), 0u);

  Register_SetField(&reg, "MODE", 0x1FF);  // cut to the field's four bits
  Register_SetField(&reg, "EN", 1);
  // 0x1FF keeps its low four bits, 0xF, and EN turns the last digit from 0xA into 0xB; the bits
  // between stay as they were.
  EXPECT_EQ(Register_GetWord2(&reg), 0xF000000Bull);
  EXPECT_EQ(Register_GetField(&reg, "MODE"), 0xFu);
}

TEST(UtilsRegisterFields, UnknownFieldIsReported) {
  Fields fields;
  FieldSet& reg = fields.set;
  Range_Init(&reg, "A", 60, 63, nullptr);
  Register_SetWord2(&reg, 0x1234);
  MessageCapture capture;
  EXPECT_EQ(Register_GetField(&reg, "B"), 0u);
  Register_SetField(&reg, "B", 7);
  EXPECT_EQ(Register_GetWord2(&reg), 0x1234u);
  // One warning for the read and one for the write; neither touches the value.
  EXPECT_EQ(capture.texts(MSG_KIND_WARNING).size(), 2u);
  EXPECT_EQ(Register_GetField(&reg, "A"), 0x4u);
}

}  // namespace
