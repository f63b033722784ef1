/*
 * Writes compact JSON by appending to one string. Each value, key and opening bracket first goes
 * through `separate`, which decides from two flags whether a comma is due; opening a container
 * sets the first flag anew and closing one clears it. Ranges are put together in a stack buffer,
 * whose text must match that of `to_json` in member names and order.
 */
#include "common/protocol/json_writer.h"

#include <array>
#include <charconv>
#include <cstring>

namespace i_tarno_common::protocol {
namespace {

// The escape letter of a byte, 'u' for the "\u00xx" form, 0 for none.
constexpr char escape_of(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return c < 0x20 ? 'u' : 0;
  }
}

// Looked up once per byte of every name and key written.
constexpr auto escapes = [] {
  std::array<char, 256> table{};
  // The counter is wider than a byte: an `unsigned char` would wrap after 255 and never reach 256.
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = escape_of(static_cast<unsigned char>(c));
  return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The cast keeps bytes from 0x80 up from becoming negative indices where `char` is signed.
    const auto c = static_cast<unsigned char>(text[at]);
    const char escape = escapes[c];
    if (escape == 0) continue;
    // Plain runs are copied whole: for a, newline, b, the run "a" goes out at index 1, then the
    // escape, and the append after the loop adds "b".
    out.append(text.data() + plain_from, at - plain_from);
    plain_from = at + 1;
    out += '\\';
    out += escape;
    if (escape != 'u') continue;
    out += "00";
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out += '"';
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_) text_ += ',';
  first_ = false;
}

void JsonWriter::open(char bracket) {
  separate();
  text_ += bracket;
  first_ = true;
}

void JsonWriter::close(char bracket) {
  text_ += bracket;
  // The container was a value of its parent, which is not empty now.
  first_ = false;
}

void JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(text_, name);
  text_ += ':';
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  separate();
  append_json_string(text_, text);
}

void JsonWriter::value(std::int64_t number) {
  separate();
  // The longest value, -9223372036854775808, takes 20 characters; `to_chars` adds no terminator.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text_.append(digits, end);
}

namespace {

// A 32-bit number has at most 10 digits, so the caller must have 10 bytes of room at `at`.
char* write_number(char* at, std::uint32_t number) { return std::to_chars(at, at + 10, number).ptr; }

char* write_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* write_position(char* at, const i_tarno_common::protocol::Position& position) {
  at = write_text(at, R"({"line":)");
  at = write_number(at, position.line);
  at = write_text(at, R"(,"character":)");
  at = write_number(at, position.character);
  return write_text(at, "}");
}

}  // namespace

void JsonWriter::value(const i_tarno_common::protocol::Range& range) {
  separate();
  // 101 bytes with both numbers of both positions at their longest.
  char buffer[128];
  char* at = write_text(buffer, R"({"start":)");
  at = write_position(at, range.start);
  at = write_text(at, R"(,"end":)");
  at = write_position(at, range.end);
  at = write_text(at, "}");
  text_.append(buffer, at);
}

void JsonWriter::null() {
  separate();
  text_ += "null";
}

}  // namespace i_tarno_common::protocol
