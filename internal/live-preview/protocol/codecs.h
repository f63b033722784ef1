// The codecs of the field types of both preview message sets: for each type
// its JSON text writer, JSON reader, compact writer, compact reader and debug
// form. The message lists (`*.def`) name one codec per field; the message
// level (`message_codec.h`) only strings them together. Private to the library.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "live-preview/protocol/compact.h"
#include "live-preview/protocol/json_fields.h"
#include "live-preview/protocol/pairing_types.h"

namespace i_tarno_live_preview::protocol::codec {


// The JSON text being written; the first failure wins and ends the message.
struct TextOut {
  std::string out;
  std::optional<std::string> error;
  void fail(std::string text) {
    if (!error) error = std::move(text);
  }
};

struct CompactOut {
  CompactWriter writer;
  std::optional<std::string> error;
  void fail(std::string text) {
    if (!error) error = std::move(text);
  }
};

// Quotation mark and backslash escaped, the five short escapes, other
// controls as \u00xx; everything else as it is.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

template <class Int>
void append_number(std::string& out, Int value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// The debug form of a string: quoted as JSON quotes it.
inline void debug_string(std::string& out, std::string_view text) { append_json_string(out, text); }

inline CompactDecodeError invalid_value() { return CompactDecodeError::InvalidValue; }

#define CODEC_TRY(expression)                                                      \
  do {                                                                             \
    if (auto tried = (expression); !tried) return tl::unexpected(tried.error());    \
  } while (false)

// ---- scalars ----

struct Text {
  using Type = std::string;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { append_json_string(o.out, v); }
  static Result<Type> read(const boost::json::value& v) { return codec::read_string(v); }
  static void put(CompactOut& o, const Type& v) { o.writer.string(v); }
  static CompactResult<Type> get(CompactReader& r) { return r.string(); }
  static void debug(std::string& o, const Type& v) { debug_string(o, v); }
};

// A file path as text: one that is not UTF-8 cannot be written.
struct Path : Text {
  static void text(TextOut& o, const Type& v) {
    if (!is_utf8(v)) o.fail("path contains invalid UTF-8 characters");
    append_json_string(o.out, v);
  }
  static void put(CompactOut& o, const Type& v) {
    if (!is_utf8(v)) o.fail("path contains invalid UTF-8 characters");
    o.writer.string(v);
  }
};

inline bool parses_as_url(std::string_view text) { return static_cast<bool>(boost::urls::parse_absolute_uri(text)); }

struct Url : Text {
  static Result<Type> read(const boost::json::value& v) { return codec::read_url(v); }
  static CompactResult<Type> get(CompactReader& r) {
    auto text = r.string();
    if (!text) return text;
    if (!parses_as_url(*text)) return tl::unexpected(invalid_value());
    return text;
  }
};

struct Bool {
  using Type = bool;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, bool v) { o.out += v ? "true" : "false"; }
  static Result<Type> read(const boost::json::value& v) { return codec::as_bool(v); }
  static void put(CompactOut& o, bool v) { o.writer.boolean(v); }
  static CompactResult<Type> get(CompactReader& r) { return r.boolean(); }
  static void debug(std::string& o, bool v) { o += v ? "true" : "false"; }
};

template <class Int>
struct Integer {
  using Type = Int;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, Int v) { append_number(o.out, v); }
  static Result<Type> read(const boost::json::value& v) { return codec::read_integer<Int>(v); }
  static void put(CompactOut& o, Int v) {
    if constexpr (std::is_same_v<Int, std::uint8_t>) {
      o.writer.byte(v);
    } else if constexpr (std::is_signed_v<Int>) {
      o.writer.i32(v);
    } else {
      o.writer.varint(v);
    }
  }
  static CompactResult<Type> get(CompactReader& r) {
    if constexpr (std::is_same_v<Int, std::uint8_t>) return r.byte();
    else if constexpr (std::is_same_v<Int, std::uint16_t>) return r.u16();
    else if constexpr (std::is_same_v<Int, std::uint32_t>) return r.u32();
    else if constexpr (std::is_same_v<Int, std::uint64_t>) return r.u64();
    else return r.i32();
  }
  static void debug(std::string& o, Int v) { append_number(o, v); }
};
using U8 = Integer<std::uint8_t>;
using U16 = Integer<std::uint16_t>;
using U32 = Integer<std::uint32_t>;
using U64 = Integer<std::uint64_t>;
using I32 = Integer<std::int32_t>;

// ---- containers ----

template <class C>
struct Optional {
  using Type = std::optional<typename C::Type>;
  static constexpr bool missing_is_default = true;
  static void text(TextOut& o, const Type& v) {
    if (v) C::text(o, *v);
    else o.out += "null";
  }
  static Result<Type> read(const boost::json::value& v) {
    if (v.is_null()) return Type();
    auto inner = C::read(v);
    if (!inner) return tl::unexpected(inner.error());
    return Type(std::move(*inner));
  }
  static void put(CompactOut& o, const Type& v) {
    o.writer.byte(v ? 1 : 0);
    if (v) C::put(o, *v);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto present = r.option();
    if (!present) return tl::unexpected(present.error());
    // Made in place: moving a disengaged optional of a scalar in copies its unset payload,
    // which GCC's optimiser reports as a use of an uninitialised value.
    if (!*present) return CompactResult<Type>(tl::in_place);
    auto inner = C::get(r);
    if (!inner) return tl::unexpected(inner.error());
    return Type(std::move(*inner));
  }
  static void debug(std::string& o, const Type& v) {
    if (!v) {
      o += "None";
      return;
    }
    o += "Some(";
    C::debug(o, *v);
    o += ")";
  }
};

template <class C>
struct List {
  using Type = std::vector<typename C::Type>;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) {
    o.out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) o.out.push_back(',');
      C::text(o, v[i]);
    }
    o.out.push_back(']');
  }
  static Result<Type> read(const boost::json::value& v) {
    const boost::json::array* array = v.if_array();
    if (array == nullptr) return tl::unexpected(codec::unexpected_type(v, "a sequence"));
    Type list;
    list.reserve(array->size());
    for (const boost::json::value& element : *array) {
      auto item = C::read(element);
      if (!item) return tl::unexpected(item.error());
      list.push_back(std::move(*item));
    }
    return list;
  }
  static void put(CompactOut& o, const Type& v) {
    o.writer.varint(v.size());
    for (const auto& item : v) C::put(o, item);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto count = r.u64();
    if (!count) return tl::unexpected(count.error());
    Type list;
    list.reserve(r.reserve_for(*count, sizeof(typename C::Type)));
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto item = C::get(r);
      if (!item) return tl::unexpected(item.error());
      list.push_back(std::move(*item));
    }
    return list;
  }
  static void debug(std::string& o, const Type& v) {
    o.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) o += ", ";
      C::debug(o, v[i]);
    }
    o.push_back(']');
  }
};

// A list that reads as empty when its field is missing.
template <class C>
struct DefaultedList : List<C> {
  static constexpr bool missing_is_default = true;
  static constexpr bool array_may_omit = true;
};

// Bytes as an array of numbers; compact: a count and the bytes. A document
// travels this way on every keystroke, so each byte's text comes from a table
// rather than a number formatter (the test compares both).
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};  // digits then ',', length in [3]
  constexpr ByteTexts() {
    for (unsigned b = 0; b < 256; ++b) {
      auto& t = text[b];
      std::size_t n = 0;
      if (b >= 100) t[n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) t[n++] = static_cast<char>('0' + b / 10 % 10);
      t[n++] = static_cast<char>('0' + b % 10);
      for (std::size_t k = n; k < 3; ++k) t[k] = ',';
      t[3] = static_cast<char>(n);
    }
  }
};
inline constexpr ByteTexts kByteTexts;

template <class Bytes>
void bytes_text(TextOut& o, const Bytes& v) {
  std::string& out = o.out;
  const std::size_t start = out.size();
  out.resize(start + v.size() * 4 + 2);
  char* at = out.data() + start;
  *at++ = '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& t = kByteTexts.text[static_cast<std::uint8_t>(v[i])];
    if (i > 0) *at++ = ',';
    const auto n = static_cast<std::size_t>(t[3]);
    at[0] = t[0];
    at[1] = t[1];
    at[2] = t[2];
    at += n;
  }
  *at++ = ']';
  out.resize(static_cast<std::size_t>(at - out.data()));
}

inline Result<std::vector<std::uint8_t>> bytes_read(const boost::json::value& v) { return codec::read_bytes(v); }

// The same rules as `read_bytes`, straight into the text that holds them.
inline Result<std::string> byte_string_read(const boost::json::value& v) {
  const boost::json::array* array = v.if_array();
  if (array == nullptr) return tl::unexpected(codec::unexpected_type(v, "a sequence"));
  std::string bytes(array->size(), '\0');
  for (std::size_t i = 0; i < array->size(); ++i) {
    const boost::json::value& element = (*array)[i];
    if (element.is_int64() && static_cast<std::uint64_t>(element.get_int64()) <= 255) {
      bytes[i] = static_cast<char>(element.get_int64());
      continue;
    }
    auto byte = codec::read_integer<std::uint8_t>(element);
    if (!byte) return tl::unexpected(byte.error());
    bytes[i] = static_cast<char>(*byte);
  }
  return bytes;
}

inline void debug_length(std::string& o, std::size_t size) {
  o.push_back('<');
  append_number(o, size);
  o += " bytes>";
}

// Document contents: text held as bytes.
struct ByteString {
  using Type = std::string;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { bytes_text(o, v); }
  static Result<Type> read(const boost::json::value& v) { return byte_string_read(v); }
  static void put(CompactOut& o, const Type& v) {
    o.writer.varint(v.size());
    o.writer.raw({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto bytes = r.bytes();
    if (!bytes) return tl::unexpected(bytes.error());
    return Type(bytes->begin(), bytes->end());
  }
  static void debug(std::string& o, const Type& v) { debug_length(o, v.size()); }
};

// A pairing element: any length, shown by its length only.
struct ElementBytes {
  using Type = pairing::Element;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { bytes_text(o, v); }
  static Result<Type> read(const boost::json::value& v) { return bytes_read(v); }
  static void put(CompactOut& o, const Type& v) {
    o.writer.varint(v.size());
    o.writer.raw(v);
  }
  static CompactResult<Type> get(CompactReader& r) { return r.bytes(); }
  static void debug(std::string& o, const Type& v) { debug_length(o, v.size()); }
};

// A fixed array of N bytes (a confirmation value, a token identifier): raw in
// the compact form, never shown.
template <std::size_t N>
struct Secret {
  using Type = std::array<std::uint8_t, N>;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { bytes_text(o, v); }
  static Result<Type> read(const boost::json::value& v) {
    auto bytes = bytes_read(v);
    if (!bytes) return tl::unexpected(bytes.error());
    if (bytes->size() != N) {
      return tl::unexpected("invalid length " + std::to_string(bytes->size()) + ", expected an array of length " +
                            std::to_string(N));
    }
    Type fixed{};
    std::copy(bytes->begin(), bytes->end(), fixed.begin());
    return fixed;
  }
  static void put(CompactOut& o, const Type& v) { o.writer.raw(v); }
  static CompactResult<Type> get(CompactReader& r) {
    auto taken = r.raw(N);
    if (!taken) return tl::unexpected(taken.error());
    Type fixed{};
    std::copy(taken->begin(), taken->end(), fixed.begin());
    return fixed;
  }
  static void debug(std::string& o, const Type&) { debug_length(o, N); }
};

}  // namespace i_tarno_live_preview::protocol::codec
