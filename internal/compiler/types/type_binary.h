// The compact binary form of types, structures and constants, as embedded in
// the binary form of the low-level representation that preview devices read.
//
// Write-only: the reader is the device-side viewer, so every byte is fixed.
// Each call appends to the caller's buffer; nothing is written around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

using Buffer = std::vector<std::uint8_t>;

// The encodings themselves, for writers that store through a raw cursor.
constexpr std::size_t kMaxVarintBytes = 10;
// Stores `value` as `write_varint` does at `at`, which has room for
// `kMaxVarintBytes`; returns the end of what it stored.
inline std::uint8_t* put_varint(std::uint8_t* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(value);
  return at;
}
inline std::uint32_t zigzag(std::int32_t value) {
  auto n = static_cast<std::uint32_t>(value);
  return (n << 1) ^ static_cast<std::uint32_t>(value >> 31);
}
// Stores the `Bytes` low bytes of `bits`, least significant first.
template <std::size_t Bytes>
inline std::uint8_t* put_little_endian(std::uint8_t* at, std::uint64_t bits) {
  for (std::size_t i = 0; i < Bytes; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return at + Bytes;
}

// Unsigned LEB128: seven bits a byte, least significant first.
void write_varint(Buffer& out, std::uint64_t value);
// Zigzag (-1 is 1, 1 is 2), then as `write_varint`. Serves 16-bit values
// too: the zigzag of a value that fits 16 bits fits 16 bits.
void write_signed(Buffer& out, std::int32_t value);
void write_bool(Buffer& out, bool value);
// IEEE 754, little-endian.
void write_f32(Buffer& out, float value);
void write_f64(Buffer& out, double value);
// The byte length, then the UTF-8 bytes.
void write_string(Buffer& out, std::string_view text);
// Its UTF-8 bytes written as a string.
void write_char(Buffer& out, char32_t c);
void write_keys(Buffer& out, const Keys& keys);
void write_type(Buffer& out, const Type& type);
// Whether `write_type` writes the kind's varint alone, as for every type but
// functions, callbacks, arrays, structures, enumerations and unit products.
bool is_written_as_kind(const Type& type);
// The full record, never the short reference of a builtin structure.
void write_struct_record(Buffer& out, const Struct& record);
// 0 and the identity for the very record of the builtin table, else 1 and the
// record; an equal copy of a builtin record is written in full.
void write_struct_reference(Buffer& out, const std::shared_ptr<const Struct>& record);
// 0 and the builtin index for the very record of the builtin table, else 1 and
// the record.
void write_enumeration_reference(Buffer& out, const std::shared_ptr<const Enumeration>& record);
void write_constant(Buffer& out, const ConstantExpression& constant);

}  // namespace i_tarno_compiler
