/*
 * Renders a format text in one left-to-right pass, copying literal pieces and replacing brace
 * groups with argument strings or the count. The public rendering methods all end in write_within,
 * which differs between them only in its byte budget. Values go straight to the output and are not
 * scanned again, so braces inside an argument stay as they are.
 */
#include "core/builtins/translations.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace i_tarno_core::translations {

namespace {

// Unicode White_Space at both ends; malformed bytes are not white space.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t start = 0;
  auto length = static_cast<std::int32_t>(text.size());
  // `next` is a trial position: `start` moves only once the code point has proved to be white
  // space. The backward loop stops at `start`, so text of white space alone gives an empty view.
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::optional<std::size_t> parse_index(std::string_view digits) {
  // One leading plus is dropped, so "+2" selects argument 2, while "-1", "++2" and "2x" are no
  // index.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t index = 0;
  const char* end = digits.data() + digits.size();
  // Unsigned from_chars takes no sign, and an index too large for size_t selects nothing.
  auto [stop, error] = std::from_chars(digits.data(), end, index);
  if (error != std::errc() || stop != end) return std::nullopt;
  return index;
}

// The value of a placeholder with non-empty content, or nothing when it has none.
std::optional<string::SharedString> named_value(std::string_view content, const WithPlural& arguments) {
  std::string_view trimmed = trim_white_space(content);
  // Content of white space alone, as in "{ }", is not a positional placeholder: it gets no value
  // and uses up no argument.
  if (trimmed.empty() || trimmed == "+" || trimmed == "-") return std::nullopt;
  if (std::optional<std::size_t> index = parse_index(trimmed)) {
    return arguments.arguments.argument(*index);
  }
  if (trimmed == "n") return string::SharedString(fmt::format("{}", arguments.n));
  return std::nullopt;
}

}  // namespace

std::optional<string::SharedString> SharedStringArguments::argument(std::size_t index) const {
  if (index >= strings_.len) return std::nullopt;
  return strings_.ptr[index];
}

bool FormatResult::write_within(string::SharedString& out, std::size_t budget) const {
  auto push = [&](std::string_view piece) {
    // Comparing with the remaining room avoids a sum that could overflow, but needs `out` to be
    // within the budget on entry. A piece is appended whole or not at all.
    if (piece.size() > budget - out.size()) return false;
    out.push_str(piece);
    return true;
  };
  std::string_view rest = format;
  std::size_t positional = 0;
  while (true) {
    std::size_t brace = rest.find_first_of("{}");
    if (brace == std::string_view::npos) return push(rest);
    if (!push(rest.substr(0, brace))) return false;
    rest.remove_prefix(brace);
    if (rest.front() == '}') {
      if (!push("}")) return false;
      // "}}" and a lone "}" both give one "}".
      rest.remove_prefix(rest.starts_with("}}") ? 2 : 1);
      continue;
    }
    if (rest.starts_with("{{")) {
      if (!push("{")) return false;
      rest.remove_prefix(2);
      continue;
    }
    std::size_t close = rest.find('}', 1);
    if (close == std::string_view::npos) {
      if (!push("{")) return false;
      rest.remove_prefix(1);
      continue;
    }
    std::string_view content = rest.substr(1, close - 1);
    std::optional<string::SharedString> value;
    if (content.empty()) {
      value = arguments.arguments.argument(positional);
      // Only "{}" advances the position, even when its argument is absent; "{1} {}" with arguments
      // a and b gives "b a".
      ++positional;
    } else {
      value = named_value(content, arguments);
    }
    // Without a value the placeholder is copied with its braces, so "{5}" with two arguments stays
    // "{5}".
    if (!push(value ? value->as_str() : rest.substr(0, close + 1))) return false;
    rest.remove_prefix(close + 1);
  }
}

void FormatResult::write_to(string::SharedString& out) const {
  (void)write_within(out, std::numeric_limits<std::size_t>::max());
}

string::SharedString FormatResult::to_shared_string() const {
  string::SharedString out;
  write_to(out);
  return out;
}

std::optional<string::SharedString> FormatResult::to_shared_string_within(std::size_t budget) const {
  string::SharedString out;
  // A partly filled `out` is dropped here, so the caller gets the complete text or nothing.
  if (!write_within(out, budget)) return std::nullopt;
  return out;
}

}  // namespace i_tarno_core::translations
