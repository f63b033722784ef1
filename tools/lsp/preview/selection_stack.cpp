/*
 * Prepares selection stack frames for display: filters them by kind and search text, expresses
 * their geometry as percentages of a root, and gives them short file names. The filter is a
 * predicate laid over the caller's model and built from `passes` and `matches_text`, while
 * `place_frame` and `shorten_file_names` write into the frames they are given. The search reads
 * `filename`, so it sees the shortened name once `shorten_file_names` has run.
 */
#include "lsp/preview/selection_stack.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/model/adapters/filter_model.h"

namespace tarno_lsp::preview {

namespace {

// Calls `f` with each code point of `text`; a malformed sequence reads as U+FFFD.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // `U8_NEXT` itself moves `i` past what it read, malformed bytes included, and reports those as
    // a negative value.
    U8_NEXT(bytes, i, length, c);
    f(c < 0 ? UChar32{0xFFFD} : c);
  }
}

// True for empty text. Digits, spaces and hyphens lack the property, so "row" gives true, but
// "row-2" and "Row" give false.
bool all_lowercase(std::string_view text) {
  bool lower = true;
  for_each_code_point(text, [&](UChar32 c) { lower = lower && u_hasBinaryProperty(c, UCHAR_LOWERCASE); });
  return lower;
}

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
      // Bytes from 0x80 up also land here, so UTF-8 sequences pass through unchanged.
      out += c;
    }
  }
  return out + "\"";
}

bool is_library_path(std::string_view path) { return path.starts_with("/@"); }

}  // namespace

// A frame may be both interactive and a layout, and the combined filters are unions: such a frame
// passes `LayoutsAndOthers` through `is_layout`, while an interactive frame that is no layout
// fails it.
bool passes(SelectionStackFilter filter, bool is_interactive, bool is_layout) {
  switch (filter) {
    case SelectionStackFilter::Nothing:
      return false;
    case SelectionStackFilter::Layouts:
      return is_layout;
    case SelectionStackFilter::Interactive:
      return is_interactive;
    case SelectionStackFilter::Others:
      return !is_interactive && !is_layout;
    case SelectionStackFilter::LayoutsAndInteractive:
      return is_interactive || is_layout;
    case SelectionStackFilter::LayoutsAndOthers:
      return is_layout || !is_interactive;
    case SelectionStackFilter::InteractiveAndOthers:
      return is_interactive || !is_layout;
    case SelectionStackFilter::Everything:
      return true;
  }
  return false;
}

// Lowercase text ignores case, so "row" finds "RowLayout", while "Row" has to occur exactly. Only
// the fields are folded, as the text is lowercase already. Empty text matches every frame, being
// found at offset 0.
bool matches_text(const SelectionStackFrame& frame, std::string_view text) {
  if (all_lowercase(text)) {
    for (const std::string* field : {&frame.id, &frame.type_name, &frame.filename})
      if (to_lower(*field).find(text) != std::string::npos) return true;
    return false;
  }
  for (const std::string* field : {&frame.id, &frame.type_name, &frame.filename})
    if (field->find(text) != std::string::npos) return true;
  return false;
}

i_tarno_core::model::ModelRc<SelectionStackFrame> filter_sort_selection_stack(
    i_tarno_core::model::ModelRc<SelectionStackFrame> frames, std::string_view text, SelectionStackFilter filter) {
  if (filter == SelectionStackFilter::Everything && text.empty()) return frames;
  // The predicate owns a copy of `text`, since the model can call it after the caller's view has
  // ended. No sorting is applied here.
  auto model = i_tarno_core::model::FilterModel<SelectionStackFrame>::make(
      std::move(frames), [text = std::string(text), filter](const SelectionStackFrame& frame) {
        return passes(filter, frame.is_interactive, frame.is_layout) && matches_text(frame, text);
      });
  return i_tarno_core::model::ModelRc<SelectionStackFrame>(std::move(model));
}

// With a root at x 10 and 200 wide, an element at x 60 and 50 wide gets x 25 and width 25. The
// root's width and height must not be zero.
void place_frame(SelectionStackFrame& frame, const InstanceGeometry& element, const InstanceGeometry& root) {
  frame.x = (element.x - root.x) / root.width * 100.0f;
  frame.y = (element.y - root.y) / root.height * 100.0f;
  frame.width = element.width / root.width * 100.0f;
  frame.height = element.height / root.height * 100.0f;
}

void shorten_file_names(std::vector<SelectionStackFrame>& frames) {
  // Library paths take no part in the common prefix; with nothing but library frames it stays
  // empty.
  auto first = std::find_if(frames.begin(), frames.end(),
                            [](const SelectionStackFrame& f) { return !is_library_path(f.element_path); });
  std::string_view prefix;
  if (first != frames.end()) {
    prefix = first->element_path;
    for (auto other = std::next(first); other != frames.end(); ++other) {
      if (is_library_path(other->element_path)) continue;
      const std::string_view path = other->element_path;
      std::size_t common = 0;
      while (common < prefix.size() && common < path.size() && prefix[common] == path[common]) ++common;
      prefix = prefix.substr(0, common);
    }
    // Cuts back to a whole directory: "/a/ui/main" and "/a/ui/mid" share "/a/ui/m", which becomes
    // "/a/ui/" and leaves "main" and "mid". A lone path loses its directory the same way.
    const std::size_t separator = prefix.find_last_of("/\\");
    prefix = separator == std::string_view::npos ? std::string_view() : prefix.substr(0, separator + 1);
  }
  const std::string common_prefix(prefix);
  for (SelectionStackFrame& frame : frames) {
    const std::string_view path = frame.element_path;
    if (is_library_path(path))
      frame.filename = "@" + quoted(path.substr(2));
    else if (path.starts_with(common_prefix))
      frame.filename = std::string(path.substr(common_prefix.size()));
    else
      frame.filename = frame.element_path;
  }
}

}  // namespace tarno_lsp::preview
