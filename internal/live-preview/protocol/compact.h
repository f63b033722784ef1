// The primitives of the compact binary form: LEB128 varints, zigzag signed
// integers, one-byte booleans and option tags, length-prefixed strings and
// lists. The form is not self-describing; readers know what they expect.
//
// Readers never trust a declared count: `reserve_for` caps what a count may
// reserve up front, so a frame claiming a million elements costs at most 1 MiB
// before it runs out of bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace i_tarno_live_preview::protocol {

enum class CompactDecodeError { EndOfInput, OverlongVarint, InvalidBool, InvalidUtf8, InvalidOptionTag, Unsupported, InvalidValue };

// "Hit the end of buffer, expected more data", ...: what receivers log.
std::string_view to_string(CompactDecodeError error);

template <class T>
using CompactResult = tl::expected<T, CompactDecodeError>;

bool is_utf8(std::string_view text);

class CompactReader {
 public:
  explicit CompactReader(std::span<const std::uint8_t> bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

  CompactResult<std::uint8_t> byte() {
    if (at_ == end_) return tl::unexpected(CompactDecodeError::EndOfInput);
    return *at_++;
  }
  // Unsigned LEB128 of at most `max_bytes`; the last permitted byte may carry
  // only `last_limit`.
  CompactResult<std::uint64_t> varint(int max_bytes, std::uint8_t last_limit) {
    std::uint64_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (at_ == end_) return tl::unexpected(CompactDecodeError::EndOfInput);
      const std::uint8_t b = *at_++;
      value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if (i == max_bytes - 1) {
        if (b > last_limit) return tl::unexpected(CompactDecodeError::OverlongVarint);
        return value;
      }
      if ((b & 0x80) == 0) return value;
    }
    return value;
  }
  CompactResult<std::uint16_t> u16() { return varint(3, 0x03).map([](std::uint64_t v) { return static_cast<std::uint16_t>(v); }); }
  CompactResult<std::uint32_t> u32() { return varint(5, 0x0F).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); }); }
  CompactResult<std::uint64_t> u64() { return varint(10, 0x01); }
  CompactResult<std::int32_t> i32() {
    return u32().map([](std::uint32_t u) { return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1)); });
  }
  CompactResult<bool> boolean() {
    auto b = byte();
    if (!b) return tl::unexpected(b.error());
    if (*b > 1) return tl::unexpected(CompactDecodeError::InvalidBool);
    return *b == 1;
  }
  // The option tag: true when a value follows.
  CompactResult<bool> option() {
    auto b = byte();
    if (!b) return tl::unexpected(b.error());
    if (*b > 1) return tl::unexpected(CompactDecodeError::InvalidOptionTag);
    return *b == 1;
  }
  CompactResult<float> f32() {
    if (remaining() < 4) return tl::unexpected(CompactDecodeError::EndOfInput);
    std::uint32_t bits = static_cast<std::uint32_t>(at_[0]) | static_cast<std::uint32_t>(at_[1]) << 8 |
                         static_cast<std::uint32_t>(at_[2]) << 16 | static_cast<std::uint32_t>(at_[3]) << 24;
    at_ += 4;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  CompactResult<std::span<const std::uint8_t>> raw(std::size_t size) {
    if (remaining() < size) return tl::unexpected(CompactDecodeError::EndOfInput);
    std::span<const std::uint8_t> taken(at_, size);
    at_ += size;
    return taken;
  }
  CompactResult<std::string> string() {
    auto size = u64();
    if (!size) return tl::unexpected(size.error());
    if (*size > remaining()) return tl::unexpected(CompactDecodeError::EndOfInput);
    std::string text(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(*size));
    at_ += *size;
    if (!is_utf8(text)) return tl::unexpected(CompactDecodeError::InvalidUtf8);
    return text;
  }
  CompactResult<std::vector<std::uint8_t>> bytes() {
    auto size = u64();
    if (!size) return tl::unexpected(size.error());
    if (*size > remaining()) return tl::unexpected(CompactDecodeError::EndOfInput);
    std::vector<std::uint8_t> data(at_, at_ + *size);
    at_ += *size;
    return data;
  }
  // How many elements a declared count may reserve: none when the count is
  // larger than the bytes left, never more than 1 MiB of storage.
  std::size_t reserve_for(std::uint64_t count, std::size_t element_size) const {
    if (count > remaining()) return 0;
    const std::size_t cap = (std::size_t{1} << 20) / (element_size == 0 ? 1 : element_size);
    return static_cast<std::size_t>(count < cap ? count : cap);
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

class CompactWriter {
 public:
  std::vector<std::uint8_t> bytes;

  void byte(std::uint8_t b) { bytes.push_back(b); }
  void varint(std::uint64_t value) {
    while (value >= 0x80) {
      bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  void i32(std::int32_t value) {
    const auto n = static_cast<std::uint32_t>(value);
    varint((n << 1) ^ static_cast<std::uint32_t>(value >> 31));
  }
  void boolean(bool value) { bytes.push_back(value ? 1 : 0); }
  void f32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  void raw(std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
  void string(std::string_view text) {
    varint(text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
};

}  // namespace i_tarno_live_preview::protocol
