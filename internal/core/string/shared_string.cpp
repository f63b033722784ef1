/*
 * Builds and extends strings whose vector size counts the terminating zero, so a text of n bytes
 * has size n + 1. Appending, formatting and writing single characters all go through `push_str`,
 * which keeps that rule.
 */
#include "core/string/shared_string.h"

#include <cstring>

#include <fmt/format.h>

#include "common/utf8.h"

namespace i_tarno_core::string {

SharedString::SharedString(std::string_view text) {
  using Bytes = SharedVector<std::uint8_t>;
  inner_ = Bytes::alloc_with_capacity(text.size() + 1);
  std::uint8_t* bytes = inner_.unique_data();
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
  inner_.set_size(text.size() + 1);
}

SharedString SharedString::from_char(char32_t character) {
  char buffer[4];
  return SharedString(std::string_view(buffer, i_tarno_common::encode_utf8(character, buffer)));
}

void SharedString::push_str(std::string_view text) {
  std::size_t old_size = inner_.size();
  std::size_t required;
  if (old_size == 0) {
    required = text.size() + 1;
  } else {
    if (text.empty()) return;
    // The old size already counts a terminator, so only the new bytes are added: "ab" (size 3)
    // plus "cd" needs 5.
    required = old_size + text.size();
  }
  // Must come before the write below, which needs a block that is unshared and large enough.
  inner_.detach(decltype(inner_)::grown_capacity(inner_.capacity(), required));
  std::uint8_t* bytes = inner_.unique_data();
  // The old terminator's slot takes the first new byte.
  std::size_t start = old_size == 0 ? 0 : old_size - 1;
  if (!text.empty()) std::memcpy(bytes + start, text.data(), text.size());
  bytes[start + text.size()] = 0;
  inner_.set_size(start + text.size() + 1);
}

void SharedString::write_char(char32_t character) {
  char buffer[4];
  push_str(std::string_view(buffer, i_tarno_common::encode_utf8(character, buffer)));
}

SharedString format_erased(fmt::string_view pattern, fmt::format_args args) {
  fmt::memory_buffer buffer;
  fmt::vformat_to(std::back_inserter(buffer), pattern, args);
  SharedString result;
  result.push_str(std::string_view(buffer.data(), buffer.size()));
  return result;
}

std::string debug_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F)
      out += fmt::format("\\u{{{:x}}}", byte);
    else
      out += c;
  }
  out += '"';
  return out;
}

}  // namespace i_tarno_core::string
