// The ideal memory adapter behind the cycle-level core's cache ports, on a
// machine's memory map: bytes in and out big-endian at any length up to 16,
// addresses no element holds, instruction words, store conditionals by the
// thread's reservation, and stores clearing the other threads' reservations.
#include <gtest/gtest.h>

#include <vector>

#include "common/caches/cache_core_ports.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/reservation.h"
#include "tests/support/machine_rig.h"

namespace {

// Two CPUs, so that a store from one can be checked against a reservation held on the other. The
// tests use thread 0 of each.
class Rig : public pell_test::MachineRig {
 public:
  Rig() : MachineRig("ideal", {{"cpus", "2"}}) {}
  ThreadState* thread(int cpu_number = 0) const { return &cpu(cpu_number)->threads[0]; }
};

// Both address fields get the same value, so the tests work on memory addresses directly. Class 0
// is a plain access; the store conditional test passes 2.
MemAccess Access(uint64_t ra, int length, uint16_t resv_class = 0) {
  MemAccess a = MemAccess_Template;
  a.ea = a.ra = ra;
  a.length = static_cast<int16_t>(length);
  a.resv_class = resv_class;
  return a;
}

TEST(CacheCoreIdeal, BytesGoToMemoryAndBackAtEveryLength) {
  Rig rig;
  const CacheCorePorts& p = CacheCore_Ideal_Ports;
  for (int length = 1; length <= 16; ++length) {
    std::vector<uint8_t> out(16), in(16, 0xEE);
    // The pattern never yields the 0xEE filler: length 14 ends at 0xED and length 15 starts at
    // 0xF0. Length 16 wraps round to 0x00 through 0x0F.
    for (int k = 0; k < length; ++k) out[k] = static_cast<uint8_t>(0x10 * length + k);
    // Each length has its own 0x20 bytes, entered at offset 3, so the accesses are unaligned:
    // length 6 covers offsets 3 to 8 and crosses an 8-byte boundary.
    const uint64_t ra = 0x4000 + 0x20 * length + 3;
    ASSERT_EQ(p.write_memory(rig.thread(), ra, length, out.data()), 1) << length;
    ASSERT_EQ(p.read_memory(rig.thread(), ra, length, in.data()), 1) << length;
    for (int k = 0; k < length; ++k) EXPECT_EQ(in[k], out[k]) << length << " " << k;
    // The byte after the last must still be filler, which shows a read that copies too much.
    // Length 16 leaves no spare byte, so its last byte is checked again.
    EXPECT_EQ(in[length < 16 ? length : 15], length < 16 ? 0xEE : out[15]) << length;
  }
  // Big-endian: the first byte is the most significant of a word.
  uint32_t word = 0;
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  p.write_memory(rig.thread(), 0x5000, 4, bytes);
  MemAccess fetch = Access(0x5000, 4);
  ASSERT_NE(p.icache_do_load(rig.thread(), &fetch, &word), 0);
  EXPECT_EQ(word, 0x12345678u);
}

TEST(CacheCoreIdeal, AnAddressNoElementHoldsIsNotInMemory) {
  Rig rig;
  const CacheCorePorts& p = CacheCore_Ideal_Ports;
  uint8_t b[8] = {};
  EXPECT_EQ(p.in_memory(rig.thread(), 0x1000), 1);
  EXPECT_EQ(p.in_memory(rig.thread(), 0x7FFFFFFFFFF00000ull), 0);
  EXPECT_EQ(p.read_memory(rig.thread(), 0x7FFFFFFFFFF00000ull, 8, b), 0);
  MemAccess a = Access(0x7FFFFFFFFFF00000ull, 8);
  EXPECT_EQ(p.l1_do_load(rig.thread(), &a, b, 1), 0);  // a miss: the core's miss path faults it
}

TEST(CacheCoreIdeal, AStoreConditionalSucceedsOnlyWithTheReservation) {
  struct Case {
    const char* name;
    uint64_t reserved_at;  // 0: none
    bool held;
  } const cases[] = {
      {"reserved granule", 0x6000, true},
      {"another granule", 0x6100, false},
      {"no reservation", 0, false},
  };
  for (const Case& k : cases) {
    // A new machine for each case: a refused store is recognised by memory still reading 0, which
    // data left by the case before would spoil.
    Rig rig;
    MemoryClient* client = rig.thread()->memory_client;
    if (k.reserved_at) Reservation_Set(client, k.reserved_at);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemAccess a = Access(0x6008, 8, 2);
    const uint32_t result = CacheCore_Ideal_Ports.l1_do_store(rig.thread(), &a, data, 2);
    EXPECT_EQ((result & 0x80000000u) != 0, k.held) << k.name;
    // The conditional uses up the reservation even when it fails: the one on 0x6100 is gone too.
    EXPECT_EQ(client->reservation_valid, 0) << k.name;
    uint8_t in[8] = {};
    CacheCore_Ideal_Ports.read_memory(rig.thread(), 0x6008, 8, in);
    EXPECT_EQ(in[7], k.held ? 8 : 0) << k.name;
  }
}

TEST(CacheCoreIdeal, AStoreClearsTheOtherThreadsReservationOnItsGranule) {
  Rig rig;
  MemoryClient* other = rig.thread(1)->memory_client;
  Reservation_Set(other, 0x7000);
  const uint8_t data[4] = {9, 9, 9, 9};
  // The far store must come first, since a cleared reservation could no longer show that 0x7200
  // spares it. The near store hits 0x7040, not 0x7000 itself, so the match is by granule and not
  // by exact address.
  MemAccess far = Access(0x7200, 4);
  CacheCore_Ideal_Ports.l1_do_store(rig.thread(0), &far, data, 2);
  EXPECT_EQ(other->reservation_valid, 1);
  MemAccess near = Access(0x7040, 4);
  CacheCore_Ideal_Ports.l1_do_store(rig.thread(0), &near, data, 2);
  EXPECT_EQ(other->reservation_valid, 0);
}

}  // namespace
