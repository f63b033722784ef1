// Compact JSON written straight to text, for answers too large to build as
// values first: the text is byte for byte what serialising the equal value
// gives, so the editor cannot tell the two roads apart.
//
// The writer places the commas and escapes strings; the caller keeps the shape
// (a key before each member, every container closed). No state grows with the
// nesting, so deep answers cost nothing extra.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/protocol/json_rpc.h"
#include "common/protocol/records.h"

namespace i_tarno_common::protocol {

// Appends `text` as a JSON string: quotes, `"` and `\` escaped, control
// characters as the short escapes or "\u00xx", everything else as it stands.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  // `expected_size` reserves room up front when the caller can guess it.
  explicit JsonWriter(std::size_t expected_size = 0) { text_.reserve(expected_size); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The member's key; its value comes next.
  void key(std::string_view name);
  void value(std::string_view text);
  void value(std::int64_t number);
  void value(std::uint32_t number) { value(static_cast<std::int64_t>(number)); }
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  // A range as `to_json` of the record gives it, in one piece: answers hold
  // thousands.
  void value(const i_tarno_common::protocol::Range& range);
  void null();

  // The text written, for a response to carry; the writer is empty after.
  JsonText take() { return JsonText{std::move(text_)}; }
  // A copy of the text written, at its size; the writer keeps it.
  JsonText copy() const { return JsonText{text_}; }
  // Empties the writer for a new value, keeping the room its text had.
  void clear() {
    text_.clear();
    first_ = true;
    after_key_ = false;
  }

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string text_;
  // Nothing written yet in the innermost open container (or at the top).
  bool first_ = true;
  // A key was just written: its value needs no comma.
  bool after_key_ = false;
};

}  // namespace i_tarno_common::protocol
