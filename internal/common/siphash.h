// SipHash with 64-bit output, keyed, fed incrementally: the same bytes give
// the same value in every run and on every machine, whatever the split into
// writes. The live preview names properties by such hashes, so they must not
// change between compilations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace i_tarno_common {

// `CompressionRounds` and `FinalizationRounds` of 1 and 3 give SipHash-1-3,
// 2 and 4 the original SipHash-2-4.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
      tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  void write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void write_u8(std::uint8_t value) { write(std::span(&value, 1)); }
  // Little-endian, whatever the machine.
  void write_u32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    write(bytes);
  }
  void write_u64(std::uint64_t value) {
    write_u32(static_cast<std::uint32_t>(value));
    write_u32(static_cast<std::uint32_t>(value >> 32));
  }

  // The hash of everything written; the hasher stays usable.
  std::uint64_t finish() const {
    SipHasher copy = *this;
    copy.compress(copy.tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    copy.v2_ ^= 0xff;
    for (int i = 0; i < FinalizationRounds; ++i) copy.round();
    return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
  }

 private:
  static std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }
  void round() {
    v0_ += v1_;
    v1_ = rotate(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotate(v0_, 32);
    v2_ += v3_;
    v3_ = rotate(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotate(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotate(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotate(v2_, 32);
  }
  void compress(std::uint64_t word) {
    v3_ ^= word;
    for (int i = 0; i < CompressionRounds; ++i) round();
    v0_ ^= word;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // the bytes of the unfinished word
  std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace i_tarno_common
