/*
 * Converts numbers to display text and display text back to floats. Formatting writes the number
 * with a point first and then swaps that point for the separator; parsing turns the separator into
 * a point, so that a single parser that knows only points does the rest. That parser takes off the
 * sign and checks the grammar itself before the standard conversion runs, so the accepted
 * spellings are decided here. Text that doesn't fit comes back as an empty optional.
 */
#include "core/string/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace i_tarno_core::string {

namespace {

SharedString apply_separator(std::string text, char32_t separator) {
  // Only an ASCII separator fits into the one byte that the point occupies; with any other the
  // point stays. Text without a point, such as "12", is returned unchanged.
  if (separator != '.' && separator < 0x80) {
    std::size_t point = text.find('.');
    if (point != std::string::npos) text[point] = static_cast<char>(separator);
  }
  return SharedString(text);
}

std::string separator_utf8(char32_t separator) {
  return SharedString::from_char(separator).to_std_string();
}

// Folds ASCII letters of `text` only, so the result is independent of the C locale and
// `lower_word` must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal grammar after the sign: digits, at most one point, a digit on some side,
// then an optional exponent with at least one digit.
bool is_decimal(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Refuses "", "." and "e5", which have no digit before the exponent, while "5." and ".5" pass.
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t exponent_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
  return exponent_digits > 0 && i == text.size();
}

// Whether an out-of-range decimal overflowed rather than underflowed: the decimal
// position of its first significant digit, plus the exponent, is positive.
bool overflows(std::string_view text) {
  std::size_t exponent_at = std::min(text.find_first_of("eE"), text.size());
  std::string_view mantissa = text.substr(0, exponent_at);
  std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  std::string_view integer = mantissa.substr(0, point);
  std::string_view fraction = point < mantissa.size() ? mantissa.substr(point + 1) : "";
  // Leading zeros carry no magnitude: "007" counts as one digit, and "000" becomes empty, which
  // hands the decision to the fraction.
  integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
  long long magnitude = static_cast<long long>(integer.size());
  if (integer.empty()) {
    std::size_t zeros = fraction.find_first_not_of('0');
    if (zeros == std::string_view::npos) return false;
    // Zeros after the point push the first significant digit down: "0.001e-50" gives -2, and -2 -
    // 50 is not positive, so it underflowed. "1e39" gives 1 + 39 = 40, an overflow.
    magnitude = -static_cast<long long>(zeros);
  }
  long long exponent = 0;
  std::string_view digits = exponent_at < text.size() ? text.substr(exponent_at + 1) : "";
  bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // The cap keeps a very long exponent from overflowing the integer; at most 10'000'000'009 is
  // computed before each clamp.
  for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
  return magnitude + (negative ? -exponent : exponent) > 0;
}

std::optional<float> parse_plain(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    // std::from_chars accepts no leading "+", so the sign is taken off here and applied to the
    // result at the end. A second sign, as in "+-5", then fails the grammar check.
    body.remove_prefix(1);
  }
  float sign = negative ? -1.0f : 1.0f;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return sign * std::numeric_limits<float>::infinity();
  // copysign sets the sign bit directly, since multiplying a NaN by -1 does not reliably change
  // its sign.
  if (equals_ignoring_case(body, "nan")) return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
  if (!is_decimal(body)) return std::nullopt;
  float value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  // The error code is the same for too large and too small, and `value` is left untouched, so the
  // text itself must tell infinity from zero.
  if (result.ec == std::errc::result_out_of_range)
    value = overflows(body) ? std::numeric_limits<float>::infinity() : 0.0f;
  else if (result.ec != std::errc() || result.ptr != body.data() + body.size())
    return std::nullopt;
  return sign * value;
}

}  // namespace

SharedString format_number(char32_t separator, double value) {
  return apply_separator(i_tarno_common::FormattedNumber{value}.to_string(), separator);
}

SharedString format_number_fixed(char32_t separator, std::uint32_t digits, double value) {
  // The digit count comes from the user's expression: a builtin answers with a text, it
  // never stops the program.
  if (digits > 65535) return SharedString("Formatting argument out of range");
  // Non-finite values are spelled as the display rule spells them.
  if (!std::isfinite(value)) return SharedString(i_tarno_common::FormattedNumber{value}.to_string());
  // The largest double has 309 digits before the point, so 400 leaves room for these, the sign and
  // the point, and the conversion cannot run out of space.
  std::string buffer(400 + digits, '\0');
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::fixed, static_cast<int>(digits));
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  return apply_separator(std::move(buffer), separator);
}

std::optional<float> parse_number(char32_t separator, std::string_view text) {
  if (separator == '.') return parse_plain(text);
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  std::string replaced;
  std::string needle = separator_utf8(separator);
  for (std::size_t i = 0; i < text.size();) {
    // The separator may take several bytes in UTF-8, so whole sequences are compared. Every
    // occurrence is replaced: with ",", "1,2,3" becomes "1.2.3", which the grammar then refuses.
    if (text.substr(i, needle.size()) == needle) {
      replaced += '.';
      i += needle.size();
    } else {
      replaced += text[i++];
    }
  }
  return parse_plain(replaced);
}

}  // namespace i_tarno_core::string
