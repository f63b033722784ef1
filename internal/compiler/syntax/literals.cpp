// String and number literal decoding.
//
// The three string operations share one scanner that hands plain runs and
// escaped characters to its caller, so the silent form, the reporting form and
// the source map cannot disagree on what a token means or where it failed.
#include "compiler/syntax/literals.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "common/utf8.h"
#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler {

namespace {

constexpr std::string_view kCannotParse = "Cannot parse string literal";
constexpr std::string_view kNewline = "Newline in string literal";
constexpr std::string_view kUnknownEscape = "Unknown escape sequence. Use '\\\\' to escape a literal backslash";
constexpr std::string_view kExpectedBrace = "Invalid unicode escape: expected '{'";
constexpr std::string_view kUnterminated = "Unterminated unicode escape";
constexpr std::string_view kInvalidHex = "Invalid hexadecimal in unicode escape";
constexpr std::string_view kInvalidCodePoint = "Invalid unicode code point";

// Where and why a token could not be decoded; `offset` is within the token.
struct DecodeFailure {
  // A view suffices because each message is a constant with static storage; the text is copied
  // only when the failure is reported.
  std::string_view message;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Returns -1 for a character that is no hexadecimal digit, so callers test the sign before using
// the value.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional '+' and at least one hexadecimal digit, fitting in 32 bits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Checked after the sign is dropped, so "" and "+" both fail here, while "+41" goes on to give
  // 0x41.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Tested after every digit rather than once at the end: the value stays below 2^32 between
    // rounds, so the 64-bit product cannot wrap however many digits follow. Leading zeros are
    // harmless.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Surrogates (0xD800 to 0xDFFF) fit in 32 bits but have no UTF-8 form, so they must be turned away
// before a character is appended.
bool is_unicode_scalar(std::uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

// Scans one string-literal token. `on_plain(run, offset)` receives each run of
// bytes copied unchanged and `on_escape(character, offset, length)` each
// escape sequence, offsets within the token; both in text order.
template <class OnPlain, class OnEscape>
std::optional<DecodeFailure> decode(std::string_view text, OnPlain&& on_plain, OnEscape&& on_escape) {
  if (text.empty()) return DecodeFailure{kCannotParse, 0, 0};
  // Tested before the delimiters, so a token with a line break gets this message whatever its ends
  // look like.
  if (text.find('\n') != std::string_view::npos) return DecodeFailure{kNewline, 0, 0};
  if (text.size() < 2 || (text.front() != '"' && text.front() != '}')) return DecodeFailure{kCannotParse, 0, 0};
  // Where the closing delimiter starts: one byte before the end for '"', two for "\{". Every bound
  // below is checked against it, so the delimiter is never read as content.
  std::size_t content_end = 0;
  if (text.back() == '"')
    content_end = text.size() - 1;
  else if (text.size() > 2 && text.ends_with("\\{"))
    content_end = text.size() - 2;
  else
    return DecodeFailure{kCannotParse, 0, 0};

  std::size_t pos = 1;
  while (pos < content_end) {
    // The minimum covers two cases: no backslash left (npos), and the backslash of a closing "\{",
    // which sits exactly at `content_end` and must not start an escape.
    std::size_t backslash = std::min(text.find('\\', pos), content_end);
    if (backslash > pos) {
      on_plain(text.substr(pos, backslash - pos), pos);
      pos = backslash;
      if (pos == content_end) break;
    }
    // A backslash right before the delimiter has nothing to escape. In `"ab\"` the content ends at
    // 4 and the backslash is at 3; reading on would take the closing quote as content.
    if (pos + 1 == content_end) return DecodeFailure{kUnknownEscape, pos, 1};
    switch (text[pos + 1]) {
      case '"':
        on_escape(U'"', pos, 2);
        pos += 2;
        continue;
      case '\\':
        on_escape(U'\\', pos, 2);
        pos += 2;
        continue;
      case 'n':
        on_escape(U'\n', pos, 2);
        pos += 2;
        continue;
      // Leaves the switch, not the loop; the simple escapes `continue` instead, so only the
      // unicode form reaches the code below.
      case 'u': break;
      // The span covers the backslash and the whole character after it, so it never ends inside a
      // UTF-8 sequence: 2 bytes for `\q`, 3 for `\é`.
      default: return DecodeFailure{kUnknownEscape, pos, 1 + i_tarno_compiler::decode_utf8(text, pos + 1).second};
    }
    std::size_t open = pos + 2;
    if (open >= content_end || text[open] != '{') return DecodeFailure{kExpectedBrace, open, 0};
    std::size_t close = text.find('}', open + 1);
    // Also catches a missing '}', as npos is larger than any offset.
    if (close >= content_end) return DecodeFailure{kUnterminated, open, 0};
    std::string_view digits = text.substr(open + 1, close - open - 1);
    std::optional<std::uint32_t> value = parse_hex_u32(digits);
    if (!value) return DecodeFailure{kInvalidHex, open + 1, digits.size()};
    if (!is_unicode_scalar(*value)) return DecodeFailure{kInvalidCodePoint, open + 1, digits.size()};
    on_escape(static_cast<char32_t>(*value), pos, close + 1 - pos);
    pos = close + 1;
  }
  return std::nullopt;
}

// Turns an offset within the token into one in the source file: for `"a\q"` starting at 100, the
// failure at offset 2 is reported at 102.
void report_failure(BuildDiagnostics& diag, const SyntaxToken& token, const DecodeFailure& failure) {
  std::size_t start = token.text_range().start;
  diag.push_error_with_span(std::string(failure.message),
                            {token.source_file(), {start + failure.offset, failure.length}});
}

// Decodes into a fresh string; the output never outgrows the token.
std::pair<std::string, std::optional<DecodeFailure>> decode_to_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto failure = decode(
      text, [&](std::string_view run, std::size_t) { out += run; },
      [&](char32_t c, std::size_t, std::size_t) { i_tarno_common::append_utf8(out, c); });
  return {std::move(out), failure};
}

}  // namespace

std::optional<std::string> unescape_string(std::string_view text) {
  auto [value, failure] = decode_to_string(text);
  if (failure) return std::nullopt;
  // The move is needed: `value` is a structured binding, which a plain return would copy.
  return std::move(value);
}

std::optional<std::string> unescape_string_reporting(const std::optional<SyntaxToken>& token, BuildDiagnostics& diag,
                                                     const i_tarno_compiler::SourceLocation& fallback) {
  if (!token) {
    diag.push_error_with_span(std::string(kCannotParse), fallback);
    return std::nullopt;
  }
  auto [value, failure] = decode_to_string(token->text());
  if (failure) {
    report_failure(diag, *token, *failure);
    return std::nullopt;
  }
  return std::move(value);
}

// Plain text is recorded lazily: a run becomes a segment only when the next escape or the end of
// the token closes it. For `"ab\ncd"` at source offset 10, pushed into an empty map, the segments
// (text, source) are (0, 11), (2, 13) and (3, 15).
bool StringLiteralSourceMap::push(const SyntaxToken& token, BuildDiagnostics& diag) {
  const std::size_t token_start = token.text_range().start;
  const std::size_t initial_length = text.size();
  text.reserve(initial_length + token.text().size());
  // Start of the pending plain run: in the decoded text and within the token.
  std::size_t run_text_offset = initial_length;
  // Content starts behind the opening delimiter, which is one byte for both '"' and '}'.
  std::size_t run_token_offset = 1;
  // Skips empty runs, as between two adjacent escapes, so no two segments of a token share a text
  // offset.
  auto flush_run = [&] {
    if (text.size() > run_text_offset)
      segments.push_back({run_text_offset, token_start + run_token_offset, token.source_file()});
  };
  auto failure = decode(
      token.text(), [&](std::string_view run, std::size_t) { text += run; },
      [&](char32_t c, std::size_t offset, std::size_t length) {
        // The run before the escape has to be recorded first, and the escape's segment before its
        // character is appended; that keeps offsets ascending and makes `text.size()` the place
        // where the character will start.
        flush_run();
        segments.push_back({text.size(), token_start + offset, token.source_file()});
        i_tarno_common::append_utf8(text, c);
        run_text_offset = text.size();
        run_token_offset = offset + length;
      });
  if (failure) {
    text.resize(initial_length);
    report_failure(diag, token, *failure);
    return false;
  }
  flush_run();
  return true;
}

void StringLiteralSourceMap::report(BuildDiagnostics& diag, std::string message, std::size_t start, std::size_t end,
                                    const i_tarno_compiler::SourceLocation& fallback) const {
  // Finds the first segment that begins after `start`; the one before it covers `start`. With
  // segments at 0, 2 and 3, a start of 4 picks the one at 3 and lands one byte past its source
  // offset.
  auto after = std::upper_bound(segments.begin(), segments.end(), start,
                                [](std::size_t offset, const Segment& s) { return offset < s.text_offset; });
  if (after == segments.begin()) {
    diag.push_error_with_span(std::move(message), fallback);
    return;
  }
  const Segment& segment = *std::prev(after);
  // An `end` at or before `start` gives an empty span instead of wrapping around.
  std::size_t length = end > start ? end - start : 0;
  diag.push_error_with_span(std::move(message),
                            {segment.source_file, {start - segment.text_offset + segment.source_offset, length}});
}

namespace {

// Digits with at most one '.', where "1." and ".5" are valid; none otherwise.
std::optional<double> parse_decimal(std::string_view numeric) {
  if (numeric.empty() || numeric == ".") return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(numeric.data(), numeric.data() + numeric.size(), value);
  // Rejects a second '.', where parsing stops early: "1.2.3" ends after "1.2". It can precede the
  // range check because `from_chars` returns the end of the matched number even when the value is
  // out of range.
  if (end != numeric.data() + numeric.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Without an exponent only a huge integer part can overflow; a tiny
    // fraction rounds to zero.
    std::string_view integer_part = numeric.substr(0, numeric.find('.'));
    // A 1 followed by 400 zeros has a nonzero integer digit and becomes infinity; "0." with 400
    // zeros and then a 1 has none and becomes 0.
    bool large = integer_part.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::string invalid_unit_message(std::string_view suffix) {
  std::string message = "Invalid unit '";
  message += suffix;
  message += "'. Valid units are: ";
  // A flag rather than the position decides on the comma, so skipping `None` leaves no stray
  // separator wherever it stands in the list.
  bool first = true;
  for (WrittenUnit unit : kWrittenUnits) {
    if (unit == WrittenUnit::None) continue;
    if (!first) message += ", ";
    message += unit_text(unit);
    first = false;
  }
  return message;
}

}  // namespace

tl::expected<std::pair<double, WrittenUnit>, std::string> parse_number_literal(std::string text) {
  std::string_view view = text;
  // Splits at the first character that is neither digit nor '.': "1.5px" gives "1.5" and "px".
  // Without such a character the suffix is empty. A sign leaves the number empty and fails, and in
  // "1e3" the "e3" is looked up as a unit.
  std::size_t numeric_length = std::min(view.find_first_not_of("0123456789."), view.size());
  std::optional<double> value = parse_decimal(view.substr(0, numeric_length));
  // The number is judged before the unit, so a literal with both malformed gets only this message.
  if (!value) return tl::make_unexpected(std::string("Cannot parse number literal"));
  std::string_view suffix = view.substr(numeric_length);
  std::optional<WrittenUnit> unit = written_unit_from_text(suffix);
  if (!unit) return tl::make_unexpected(invalid_unit_message(suffix));
  return std::pair{*value, *unit};
}

}  // namespace i_tarno_compiler
