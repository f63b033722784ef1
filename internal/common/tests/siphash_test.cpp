/*
 * Checks two SipHash variants against reference values, then that the result depends on the key
 * and the byte stream but not on how the bytes were split over calls. Each hash follows the same
 * path: construct with a key, write, finish.
 */
#include "common/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace i_tarno_common {
namespace {

// The key of the reference vectors: the bytes 0 to 15.
constexpr std::uint64_t kK0 = 0x0706050403020100ULL, kK1 = 0x0f0e0d0c0b0a0908ULL;

std::vector<std::uint8_t> counting_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

template <class Hasher>
std::uint64_t hash_of(std::size_t count) {
  Hasher hasher(kK0, kK1);
  hasher.write(counting_bytes(count));
  return hasher.finish();
}

TEST(SipHash, TwoFourGivesTheReferenceVectors) {
  struct Case {
    std::size_t length;
    std::uint64_t expected;
  };
  // SipHash takes 8 bytes at a time. Lengths 0, 1 and 2 never fill a block, while 15 is one full
  // block plus 7 bytes, the longest possible rest.
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
      {15, 0xa129ca6149be45e5ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(hash_of<SipHasher24>(c.length), c.expected);
  }
}

TEST(SipHash, OneThreeGivesItsReferenceVector) { EXPECT_EQ(hash_of<SipHasher13>(0), 0xabac0158050fc4dcULL); }

// A path and an offset are written in pieces; any split must hash alike.
TEST(SipHash, SplitWritesHashAsOneWrite) {
  const std::vector<std::uint8_t> bytes = counting_bytes(37);
  SipHasher13 whole(kK0, kK1);
  whole.write(bytes);
  // 7, 8 and 9 split just before, on and just after a block boundary; 0 and 37 make one of the two
  // writes empty.
  for (std::size_t split : {0, 1, 7, 8, 9, 36, 37}) {
    SCOPED_TRACE(split);
    SipHasher13 parts(kK0, kK1);
    parts.write(std::span(bytes).first(split));
    parts.write(std::span(bytes).subspan(split));
    // The whole hasher is finished once per split, so finish() must leave its state unchanged.
    EXPECT_EQ(parts.finish(), whole.finish());
  }
}

TEST(SipHash, IntegersAreWrittenLittleEndian) {
  SipHasher13 bytes(1, 2), integer(1, 2);
  bytes.write(std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12});
  integer.write_u32(0x12345678);
  EXPECT_EQ(integer.finish(), bytes.finish());
  EXPECT_NE(SipHasher13(1, 2).finish(), SipHasher13(2, 1).finish());
}

}  // namespace
}  // namespace i_tarno_common
