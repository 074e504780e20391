/*
 * Checks that the guest:: helpers lay integers out most significant byte first at any address, and
 * that the le variants do the reverse. The tests look at single bytes as well as reading the value
 * back, so a store and a load that share one mistake still fail.
 */
#include "common/utils/guest_endian.h"

#include <gtest/gtest.h>

namespace {

TEST(GuestEndian, StoresMostSignificantByteFirst) {
  uint8_t b[8] = {};
  guest::st64(b, 0x0102030405060708ull);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], i + 1) << "byte " << i;
  EXPECT_EQ(guest::ld64(b), 0x0102030405060708ull);
  EXPECT_EQ(guest::ld32(b), 0x01020304u);
  EXPECT_EQ(guest::ld32(b + 4), 0x05060708u);
  EXPECT_EQ(guest::ld16(b + 6), 0x0708u);
}

TEST(GuestEndian, UnalignedAndSized) {
  struct Case { unsigned n; uint64_t v; };
  const Case cases[] = {{1, 0xAB}, {2, 0xBEEF}, {4, 0xDEADBEEF}, {8, 0xFEEDFACECAFEF00Dull}};
  for (const Case& c : cases) {
    uint8_t buf[16] = {};
    guest::st(buf + 3, c.n, c.v);  // odd offset: no alignment assumed
    EXPECT_EQ(guest::ld(buf + 3, c.n), c.v) << c.n;
    // For n = 2 the shift is 8, so 0xBEEF must put 0xBE in buf[3].
    EXPECT_EQ(buf[3], static_cast<uint8_t>(c.v >> (8 * (c.n - 1)))) << c.n;
    // The neighbours must stay zero: an n-byte store may touch buf[3] to buf[2 + n].
    EXPECT_EQ(buf[2], 0) << c.n;
    EXPECT_EQ(buf[3 + c.n], 0) << c.n;
  }
}

TEST(GuestEndian, LittleEndianHelpersKeepHostOrderOnDisk) {
  uint8_t b[4];
  guest::st32le(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(guest::ld32le(b), 0x11223344u);
}

}  // namespace
