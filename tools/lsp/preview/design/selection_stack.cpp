/*
 * Holds the row logic of the selection popup: which rows its kind and text filters keep, how a row
 * travels to the UI's record and back, and how its place and file name are prepared for display.
 * The text search works on code points through ICU, so that letter case is judged beyond ASCII
 * too. File names are shortened over the whole list at once, because the part removed is what the
 * rows share. `matches_text` searches that shortened name, not the full path.
 */
#include "lsp/preview/design/selection_stack.h"
#include "lsp/preview/ui/api_types.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>


namespace tarno_lsp::preview {

namespace {

// Calls `f` with each code point of `text`; a malformed sequence reads as U+FFFD.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // The loop header has no increment because `U8_NEXT` moves `i` past the sequence it reads, which
  // may be one byte or several.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // ICU reports a malformed sequence as a negative value.
    f(c < 0 ? UChar32{0xFFFD} : c);
  }
}

// Starts from true and is only ever cleared, so a single code point without the Unicode lowercase
// property decides: "row" passes, "row2" does not.
bool all_lowercase(std::string_view text) {
  bool lower = true;
  for_each_code_point(text, [&](UChar32 c) { lower = lower && u_hasBinaryProperty(c, UCHAR_LOWERCASE); });
  return lower;
}

// Maps one code point to one code point, without regard to language or context. The byte length
// may still change, so the reserved size is only an estimate.
std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](UChar32 c) {
    // Four bytes hold any code point, so the append cannot fail.
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, u_tolower(c));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  });
  return out;
}

// `text` as a quoted string: quotes and backslashes escaped, control characters as
// "\u{..}".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // `char` may be signed; read that way, the bytes of non-ASCII letters would be negative and
    // fall into the control range below. As unsigned values of 0x80 and up they are copied through
    // unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u{";
      if (byte >= 0x10) out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
      out += '}';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool is_library_path(std::string_view path) { return path.starts_with("/@"); }

}  // namespace

// A frame can be interactive and a layout at once, and "others" means neither. The combined
// filters let a frame through if any of their kinds fits: `layouts_and_others` hides only frames
// that are interactive without being layouts.
bool passes(SelectionStackFilter filter, bool is_interactive, bool is_layout) {
  switch (filter) {
    case SelectionStackFilter::nothing:
      return false;
    case SelectionStackFilter::layouts:
      return is_layout;
    case SelectionStackFilter::interactive:
      return is_interactive;
    case SelectionStackFilter::others:
      return !is_interactive && !is_layout;
    case SelectionStackFilter::layouts_and_interactive:
      return is_interactive || is_layout;
    case SelectionStackFilter::layouts_and_others:
      return is_layout || !is_interactive;
    case SelectionStackFilter::interactive_and_others:
      return is_interactive || !is_layout;
    case SelectionStackFilter::all:
      return true;
  }
  // Reached only for a value outside the enumerators; such a filter shows nothing.
  return false;
}

bool matches_text(const SelectionStackFrame& frame, std::string_view text) {
  // The case of the search text picks the mode: "rect" finds "Rectangle" because the fields are
  // lowered first, while "Rect" is searched as it stands and misses "rectangle".
  if (all_lowercase(text)) {
    for (const std::string* field : {&frame.id, &frame.type_name, &frame.filename})
      if (to_lower(*field).find(text) != std::string::npos) return true;
    return false;
  }
  for (const std::string* field : {&frame.id, &frame.type_name, &frame.filename})
    if (field->find(text) != std::string::npos) return true;
  return false;
}

namespace {

using tarno_interpreter::Struct;
using tarno_interpreter::Value;

}  // namespace

// The keys have to stay the same as those in `frame_from_value`, or a field is silently lost on
// the way back. Note that `filename` travels as "display-path".
Value to_value(const SelectionStackFrame& frame) {
  return Value(Struct{{"element-path", Value::string(frame.element_path)},
                      {"display-path", Value::string(frame.filename)},
                      {"id", Value::string(frame.id)},
                      {"type-name", Value::string(frame.type_name)},
                      {"element-offset", Value::number(frame.element_offset)},
                      {"height", Value::number(frame.height)},
                      {"width", Value::number(frame.width)},
                      {"x", Value::number(frame.x)},
                      {"y", Value::number(frame.y)},
                      {"is-in-root-component", Value::boolean(frame.is_in_root_component)},
                      {"is-interactive", Value::boolean(frame.is_interactive)},
                      {"is-layout", Value::boolean(frame.is_layout)},
                      {"is-selected", Value::boolean(frame.is_selected)}});
}

SelectionStackFrame frame_from_value(const Value& value) {
  SelectionStackFrame frame;
  const Struct* record = value.get_if<Struct>();
  // A value that is not a record reads as a default frame: empty texts, zeros and all flags false.
  if (record == nullptr) return frame;
  frame.element_path = ui::field_or<std::string>(*record, "element-path", "");
  frame.filename = ui::field_or<std::string>(*record, "display-path", "");
  frame.id = ui::field_or<std::string>(*record, "id", "");
  frame.type_name = ui::field_or<std::string>(*record, "type-name", "");
  frame.element_offset = ui::field_or<std::int32_t>(*record, "element-offset", 0);
  frame.height = ui::field_or<float>(*record, "height", 0);
  frame.width = ui::field_or<float>(*record, "width", 0);
  frame.x = ui::field_or<float>(*record, "x", 0);
  frame.y = ui::field_or<float>(*record, "y", 0);
  frame.is_in_root_component = ui::field_or<bool>(*record, "is-in-root-component", false);
  frame.is_interactive = ui::field_or<bool>(*record, "is-interactive", false);
  frame.is_layout = ui::field_or<bool>(*record, "is-layout", false);
  frame.is_selected = ui::field_or<bool>(*record, "is-selected", false);
  return frame;
}

// For a root at x 100 with width 400, an element at x 200 with width 100 gets x = (200 - 100) /
// 400 * 100 = 25 and width 25. An element that sticks out to the left of the root gets a negative
// x.
void place_frame(SelectionStackFrame& frame, const InstanceGeometry& element, const InstanceGeometry& root) {
  frame.x = (element.x - root.x) / root.width * 100.0f;
  frame.y = (element.y - root.y) / root.height * 100.0f;
  frame.width = element.width / root.width * 100.0f;
  frame.height = element.height / root.height * 100.0f;
}

// First finds the directory prefix common to all paths outside the library, then cuts it from
// each. "/p/ui/main.x" and "/p/ui/map/a.x" share "/p/ui/ma", which is cut back to "/p/ui/",
// leaving "main.x" and "map/a.x".
void shorten_file_names(std::vector<SelectionStackFrame>& frames) {
  auto first = std::find_if(frames.begin(), frames.end(),
                            [](const SelectionStackFrame& f) { return !is_library_path(f.element_path); });
  std::string_view prefix;
  if (first != frames.end()) {
    prefix = first->element_path;
    for (auto other = std::next(first); other != frames.end(); ++other) {
      // Library paths take no part, as they would shrink the common prefix to little more than the
      // leading slash.
      if (is_library_path(other->element_path)) continue;
      const std::string_view path = other->element_path;
      std::size_t common = 0;
      while (common < prefix.size() && common < path.size() && prefix[common] == path[common]) ++common;
      prefix = prefix.substr(0, common);
    }
    // Cutting back to the last separator keeps file names whole, also when there is a single row
    // whose entire path is the prefix. Without a separator nothing is removed.
    const std::size_t separator = prefix.find_last_of("/\\");
    prefix = separator == std::string_view::npos ? std::string_view() : prefix.substr(0, separator + 1);
  }
  const std::string common_prefix(prefix);
  for (SelectionStackFrame& frame : frames) {
    const std::string_view path = frame.element_path;
    // Dropping the two characters "/@" and quoting the rest turns "/@lib/a.x" into @"lib/a.x".
    if (is_library_path(path))
      frame.filename = "@" + quoted(path.substr(2));
    else if (path.starts_with(common_prefix))
      frame.filename = std::string(path.substr(common_prefix.size()));
    else
      frame.filename = frame.element_path;
  }
}

}  // namespace tarno_lsp::preview
