/*
 * Normalises key text, matches key events against stored combinations, and writes those
 * combinations out. `make_keys` stores the key in lower case, and `Keys::matches` relies on that,
 * lowering only the event's text. `to_string` gives a label in the running system's style,
 * `debug_string` an escaped form that is the same everywhere. Lower-casing and composing answer
 * ASCII without ICU; other text goes through UTF-16, and comes back unchanged when ICU fails.
 */
#include "core/input/keys.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "common/key_codes.h"
#include "common/utf8.h"
#include "core/context/operating_system.h"
#include "core/input/events.h"

namespace i_tarno_core::input {

namespace {

bool is_ascii(std::string_view text) {
  // The cast matters: where `char` is signed, bytes from 0x80 up are negative and would pass as
  // ASCII.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Decodes one code point at `at`, advancing it; U+FFFD for an invalid sequence.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  UChar32 c = 0;
  auto index = static_cast<std::int32_t>(at);
  // `U8_NEXT` reads a byte before it checks for the end, so `at` must be below the text's size. It
  // moves on even over an invalid sequence, so loops built on it end.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), index, static_cast<std::int32_t>(text.size()), c);
  at = static_cast<std::size_t>(index);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::vector<UChar> to_utf16(std::string_view text, UErrorCode& status) {
  std::int32_t length = 0;
  // The first call only measures, so a buffer overflow is its expected status and is cleared. Any
  // other failure stays in `status`, and ICU calls given a failed status return at once.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
  std::vector<UChar> out(static_cast<std::size_t>(length));
  // The buffer has no room for a terminator; ICU reports that as a warning, which `U_FAILURE` does
  // not count.
  u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
  return out;
}

std::string to_utf8(const std::vector<UChar>& text, UErrorCode& status) {
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(length), '\0');
  u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
  return out;
}

using CaseMapping = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*, UErrorCode*);

// ICU's full case mapping of a UTF-8 text, in the root locale; the text itself on failure.
std::string icu_case_map(std::string_view text, CaseMapping mapping) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> source = to_utf16(text, status);
  if (U_FAILURE(status)) return std::string(text);
  const auto length = static_cast<std::int32_t>(source.size());
  // The length is asked for because mapping can change it: "ß" in upper case is "SS". The empty
  // locale name keeps the result independent of the user's language, so "I" becomes "i" on a
  // Turkish system too.
  std::int32_t needed = mapping(nullptr, 0, source.data(), length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
  std::vector<UChar> mapped(static_cast<std::size_t>(needed));
  mapping(mapped.data(), needed, source.data(), length, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out = to_utf8(mapped, status);
  return U_FAILURE(status) ? std::string(text) : out;
}

std::string icu_lowercase(std::string_view text) { return icu_case_map(text, &u_strToLower); }

// One character at a time, without context: what a key event's text is compared by.
void append_lowercase_char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += ascii_lower(static_cast<char>(c));
    return;
  }
  if (c < 0x100) {
    // Latin-1 capitals lie 32 below their small letters: À, 0xC0, becomes à, 0xE0. 0xD7 is the
    // multiplication sign, and 0xDF, ß, is already small.
    bool capital = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    i_tarno_common::append_utf8(out, capital ? c + 32 : c);
    return;
  }
  std::string one;
  i_tarno_common::append_utf8(one, c);
  out += icu_lowercase(one);
}

std::optional<std::string_view> special_key_name(char32_t c) {
  // The special keys are the control characters, space, delete and the private-use codes.
  if (!(c <= 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF))) return std::nullopt;
  for (const i_tarno_common::KeyName& name : i_tarno_common::key_names())
    if (name.character == c) return name.name;
  return std::nullopt;
}

// `text` must not be empty, as the decoder reads first; `to_string` returns early for an empty
// key. `c` is set even when the result is false.
bool single_code_point(std::string_view text, char32_t& c) {
  std::size_t at = 0;
  c = next_code_point(text, at);
  return at == text.size();
}

}  // namespace

std::string to_lowercase(std::string_view text) {
  if (!is_ascii(text)) return icu_lowercase(text);
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string to_nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  std::vector<UChar> source = to_utf16(text, status);
  // A failed lookup of the normaliser is caught here too, since the conversion leaves a failed
  // status in place.
  if (U_FAILURE(status)) return std::string(text);
  const auto length = static_cast<std::int32_t>(source.size());
  if (unorm2_isNormalized(nfc, source.data(), length, &status) && U_SUCCESS(status)) return std::string(text);
  // A failed check is not final: the status is cleared and normalising is still tried.
  status = U_ZERO_ERROR;
  // Composing can shorten the text: "e" followed by U+0301 is two units and becomes the single
  // unit "é".
  std::int32_t needed = unorm2_normalize(nfc, source.data(), length, nullptr, 0, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
  std::vector<UChar> normalized(static_cast<std::size_t>(needed));
  unorm2_normalize(nfc, source.data(), length, normalized.data(), needed, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out = to_utf8(normalized, status);
  return U_FAILURE(status) ? std::string(text) : out;
}

// Lower-casing here is a precondition of `Keys::matches`: a key stored with a capital ASCII letter
// would match no event.
Keys make_keys(std::string_view key, KeyboardModifiers modifiers, bool ignore_shift, bool ignore_alt) {
  return Keys{string::SharedString(to_lowercase(key)), modifiers, ignore_shift, ignore_alt};
}

bool Keys::matches(const KeyEvent& event) const {
  // Without this, an empty key would match an event with empty text.
  if (key.empty()) return false;
  // Control and meta must agree exactly, held or not; only Alt and Shift can be ignored.
  if (event.modifiers.control != modifiers.control || event.modifiers.meta != modifiers.meta) return false;
  if (!ignore_alt && event.modifiers.alt != modifiers.alt) return false;
  if (!ignore_shift && event.modifiers.shift != modifiers.shift) return false;
  std::string_view text = event.text.as_str();
  std::string_view expected = key.as_str();
  if (is_ascii(text)) {
    // Lower-casing ASCII keeps the number of bytes, so different sizes settle the answer.
    if (text.size() != expected.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (ascii_lower(text[i]) != expected[i]) return false;
    return true;
  }
  std::string lowered;
  for (std::size_t at = 0; at < text.size();) append_lowercase_char(lowered, next_code_point(text, at));
  return lowered == expected;
}

std::string Keys::to_string() const {
  if (key.empty()) return {};
  std::string out;
  const context::OperatingSystemType system = [] {
    // Looked up once per thread.
    thread_local const context::OperatingSystemType detected = context::detect_operating_system();
    return detected;
  }();
  if (system == context::OperatingSystemType::Macos || system == context::OperatingSystemType::Ios) {
    // On Apple systems the `control` flag is shown as ⌘ and `meta` as ⌃. Control and Shift with
    // "z" thus read "⇧⌘Z" here and "Ctrl+Shift+Z" in the other branch.
    if (modifiers.meta) out += "⌃";
    if (!ignore_alt && modifiers.alt) out += "⌥";
    if (!ignore_shift && modifiers.shift) out += "⇧";
    if (modifiers.control) out += "⌘";
  } else {
    if (modifiers.meta) out += system == context::OperatingSystemType::Windows ? "Win+" : "Super+";
    if (modifiers.control) out += "Ctrl+";
    if (!ignore_alt && modifiers.alt) out += "Alt+";
    if (!ignore_shift && modifiers.shift) out += "Shift+";
  }
  std::string_view text = key.as_str();
  char32_t c = 0;
  // A key of several code points is shown as stored, in lower case; only a single character is
  // named or put in upper case.
  if (!single_code_point(text, c)) {
    out += text;
    return out;
  }
  if (std::optional<std::string_view> name = special_key_name(c)) {
    out += *name;
    return out;
  }
  out += icu_case_map(text, &u_strToUpper);
  return out;
}

std::string Keys::debug_string() const {
  if (key.empty()) return {};
  std::string out;
  // The question mark says that the modifier may be held or not, so the `alt` flag itself is not
  // shown then.
  if (ignore_alt)
    out += "Alt?+";
  else if (modifiers.alt)
    out += "Alt+";
  if (modifiers.control) out += "Control+";
  if (modifiers.meta) out += "Meta+";
  if (ignore_shift)
    out += "Shift?+";
  else if (modifiers.shift)
    out += "Shift+";
  std::string_view text = key.as_str();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    char32_t c = next_code_point(text, at);
    const bool printable = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xE000 && c <= 0xF8FF);
    // Tested before `printable`, which is true for these three as well and would let them out
    // without their backslash.
    if (c == '\\' || c == '"' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (printable) {
      // Copies the text's own bytes, so an invalid sequence, decoded as the printable U+FFFD, goes
      // out as it came.
      out.append(text.substr(start, at - start));
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

std::optional<CommonShortcut> common_shortcut(std::string_view text, const KeyboardModifiers& modifiers) {
  // The size is in bytes, so a letter outside ASCII never gets through. Alt and meta are not
  // looked at.
  if (!modifiers.control || text.size() != 1) return std::nullopt;
  const char letter = ascii_lower(text[0]);
  // With Shift, "z" alone has a meaning; Control and Shift with "c" is no copy.
  if (modifiers.shift) return letter == 'z' ? std::optional(CommonShortcut::Redo) : std::nullopt;
  switch (letter) {
    case 'a':
      return CommonShortcut::SelectAll;
    case 'c':
      return CommonShortcut::Copy;
    case 'f':
      return CommonShortcut::Find;
    case 'p':
      return CommonShortcut::Print;
    case 'r':
      return CommonShortcut::Refresh;
    case 's':
      return CommonShortcut::Save;
    case 'v':
      return CommonShortcut::Paste;
    case 'x':
      return CommonShortcut::Cut;
    case 'z':
      return CommonShortcut::Undo;
    default:
      return std::nullopt;
  }
}

}  // namespace i_tarno_core::input
