// SharedString: the text type of the run-time library and the interpreter.
//
// A SharedVector of bytes holding UTF-8 text and one terminating zero byte, so copies cost
// one atomic increment and the text can be handed out with its terminator. Lengths come
// from the vector's size, never from the terminator: a zero byte inside the text is data.
// The empty text is either the static empty vector or a one-byte block; both behave alike.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::string {

class SharedString {
 public:
  SharedString() = default;
  // A block of capacity exactly length + 1, also for the empty text.
  SharedString(std::string_view text);
  SharedString(const char* text) : SharedString(std::string_view(text)) {}
  SharedString(const std::string& text) : SharedString(std::string_view(text)) {}
  // The UTF-8 encoding of one character.
  static SharedString from_char(char32_t character);

  std::string_view as_str() const {
    std::size_t bytes = inner_.size();
    return bytes == 0 ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(inner_.data()), bytes - 1);
  }
  // Zero-terminated; the static "" for the static empty vector.
  const char* c_str() const {
    return inner_.size() == 0 ? "" : reinterpret_cast<const char*>(inner_.data());
  }
  std::size_t size() const { return as_str().size(); }
  bool empty() const { return size() == 0; }
  std::string to_std_string() const { return std::string(as_str()); }
  operator std::string_view() const { return as_str(); }

  // Appends in place, copying a shared block first. Appending an empty text to the static
  // empty string allocates an 8-byte block; to a non-empty string it does nothing.
  void push_str(std::string_view text);
  // The formatted-text sink; never reports an error.
  void write_str(std::string_view text) { push_str(text); }
  void write_char(char32_t character);

  const SharedVector<std::uint8_t>& as_vector() const { return inner_; }

  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.as_str() == b.as_str();
  }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.as_str() == b; }
  friend bool operator==(const SharedString& a, const char* b) { return a.as_str() == b; }
  // Byte-wise, shorter first on a common prefix.
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) {
    return a.as_str() <=> b.as_str();
  }

 private:
  SharedVector<std::uint8_t> inner_;
};

// The text in double quotes, with quote, backslash and control characters escaped as in a
// string literal.
std::string debug_string(std::string_view text);

// A new string from a pattern and its arguments made into `fmt` format arguments.
SharedString format_erased(fmt::string_view pattern, fmt::format_args args);

// A new string from a format pattern; a pattern without arguments is appended directly.
template <class... Args>
SharedString format(fmt::format_string<Args...> pattern, Args&&... args) {
  if constexpr (sizeof...(Args) == 0) {
    fmt::string_view literal = pattern;
    SharedString result;
    result.push_str(std::string_view(literal.data(), literal.size()));
    return result;
  } else {
    return format_erased(pattern, fmt::make_format_args(args...));
  }
}

}  // namespace i_tarno_core::string

template <>
struct fmt::formatter<i_tarno_core::string::SharedString> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const i_tarno_core::string::SharedString& text, Context& context) const {
    return fmt::formatter<std::string_view>::format(text.as_str(), context);
  }
};
