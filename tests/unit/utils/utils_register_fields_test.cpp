#include <gtest/gtest.h>

#include "common/processor/config/field_values.h"
#include "common/processor/config/register_fields.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

TEST(UtilsRegisterFields, FieldsOfA32BitRegister) {
  FieldSet reg;
  Field_New(&reg);
  reg.width = 32;  // bit 0 is bit 32 of the 64-bit value
  Range_Init(&reg, "MODE", 0, 3, nullptr);
  Range_Init(&reg, "EN", 31, 31, nullptr);
  Register_SetWord2(&reg, 0x5000000Aull);
  EXPECT_EQ(Register_GetWord2(&reg), 0x5000000Aull);
  EXPECT_EQ(Register_GetField(&reg, "MODE"), 0x5u);
  EXPECT_EQ(Register_GetField(&reg, "EN"), 0u);

  Register_SetField(&reg, "MODE", 0x1FF);  // cut to the field's four bits
  Register_SetField(&reg, "EN", 1);
  EXPECT_EQ(Register_GetWord2(&reg), 0xF000000Bull);
  EXPECT_EQ(Register_GetField(&reg, "MODE"), 0xFu);
}

TEST(UtilsRegisterFields, UnknownFieldIsReported) {
  FieldSet reg;
  Field_New(&reg);
  Range_Init(&reg, "A", 60, 63, nullptr);
  Register_SetWord2(&reg, 0x1234);
  MessageCapture capture;
  EXPECT_EQ(Register_GetField(&reg, "B"), 0u);
  Register_SetField(&reg, "B", 7);
  EXPECT_EQ(Register_GetWord2(&reg), 0x1234u);
  EXPECT_EQ(capture.texts(MSG_KIND_WARNING).size(), 2u);
  EXPECT_EQ(Register_GetField(&reg, "A"), 0x4u);
}

}  // namespace
