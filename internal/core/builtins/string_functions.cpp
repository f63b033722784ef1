/*
 * Counts, converts, compares and rewrites UTF-8 strings, relying on ICU for character boundaries
 * and case. Counting walks ICU's character iterator and asks continues_conjunct at each inner
 * boundary whether to drop it, while both case functions share map_case. Both float functions go
 * through one parser, so a text is a float exactly when that parser yields a value. When ICU
 * reports an error, the answer falls back to a code point count or to the unchanged text. No state
 * is kept between calls.
 */
#include "core/builtins/string_functions.h"

#include <memory>
#include <string>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "core/string/number_text.h"

namespace i_tarno_core::builtin_functions {

namespace {

// Conjuncts of the scripts whose viramas link consonants into one cluster. The ICU we
// link may predate that rule, so the character iterator's boundaries are refined by it
// here; where ICU applies it already this removes nothing.
bool is_conjunct_script(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status)) return false;
  switch (script) {
    case USCRIPT_DEVANAGARI:
    case USCRIPT_BENGALI:
    case USCRIPT_GUJARATI:
    case USCRIPT_ORIYA:
    case USCRIPT_TELUGU:
    case USCRIPT_MALAYALAM:
      return true;
    default:
      return false;
  }
}

// The script test keeps viramas of scripts outside the list, Tamil for one, from joining
// consonants.
bool is_conjunct_linker(UChar32 c) {
  return u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) == U_INSC_VIRAMA &&
         is_conjunct_script(c);
}

bool is_conjunct_consonant(UChar32 c) {
  return u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) == U_INSC_CONSONANT &&
         is_conjunct_script(c);
}

// ZWJ has a break value of its own and combining class 0, so it is accepted before the test that
// would refuse it. Other extenders need a nonzero combining class, as a nukta has.
bool is_conjunct_extend(UChar32 c) {
  auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  if (kind == U_GCB_ZWJ) return true;
  return kind == U_GCB_EXTEND && u_getCombiningClass(c) != 0 && !is_conjunct_linker(c);
}

// Whether a consonant after `boundary` joins the conjunct that ends there: consonant, then
// extenders and linkers with at least one linker.
bool continues_conjunct(const std::uint8_t* bytes, std::int32_t length, std::int32_t boundary) {
  // The character after the boundary is read first: unless it is a consonant of a listed script,
  // no backward scan is needed. `boundary` has to be below `length` so that there is a byte to
  // read.
  std::int32_t next = boundary;
  UChar32 c;
  U8_NEXT(bytes, next, length, c);
  if (c < 0 || !is_conjunct_consonant(c)) return false;
  bool seen_linker = false;
  std::int32_t position = boundary;
  // Steps back over linkers and extenders until another character settles it. With KA, virama, SSA
  // and the boundary before SSA, the virama sets seen_linker and KA then gives true; with KA,
  // nukta, SSA no linker is met, so KA gives false.
  while (position > 0) {
    U8_PREV(bytes, 0, position, c);
    if (c < 0) return false;
    if (is_conjunct_linker(c)) {
      seen_linker = true;
      continue;
    }
    if (is_conjunct_extend(c)) continue;
    return seen_linker && is_conjunct_consonant(c);
  }
  return false;
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};
struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Counts code points: the answer when ICU cannot open its iterator, which only happens
// when its data is missing or memory is exhausted.
std::int32_t code_point_count(std::string_view text) {
  std::int32_t count = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so "é", stored as C3 A9, adds one.
  for (char byte : text) count += (static_cast<std::uint8_t>(byte) & 0xC0) != 0x80;
  return count;
}

using CaseMapping = std::int32_t (*)(const UCaseMap*, char*, std::int32_t, const char*,
                                     std::int32_t, UErrorCode*);

// Runs the mapping twice, first without a buffer to learn the length and then into a string of
// that size, because mapping can change the number of bytes. `source` is a view of `text`, so
// `text` has to stay untouched until the second run is done.
string::SharedString map_case(string::SharedString text, CaseMapping mapping) {
  std::string_view source = text.as_str();
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no Turkish dotless i or Lithuanian dot rules, whatever the process says.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return text;
  auto source_length = static_cast<std::int32_t>(source.size());
  std::int32_t length = mapping(map.get(), nullptr, 0, source.data(), source_length, &status);
  // Overflow is the normal answer of the measuring run, which has no buffer, so only other errors
  // count as failures.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  std::string result(static_cast<std::size_t>(length), '\0');
  // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
  // the real run. The exactly filled buffer has no room for a terminator, which ICU reports as a
  // warning that U_FAILURE lets pass.
  status = U_ZERO_ERROR;
  mapping(map.get(), result.data(), length, source.data(), source_length, &status);
  if (U_FAILURE(status)) return text;
  return string::SharedString(result);
}

}  // namespace

std::int32_t string_character_count(string::SharedString text) {
  std::string_view bytes = text.as_str();
  // The count further down starts at one, so empty text has to leave here.
  if (bytes.empty()) return 0;
  auto length = static_cast<std::int32_t>(bytes.size());
  // One status serves both opens: after a failure in the first, ICU skips the second, and a single
  // check covers them.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> utext(utext_openUTF8(nullptr, bytes.data(), length, &status));
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return code_point_count(bytes);
  ubrk_setUText(iterator.get(), utext.get(), &status);
  if (U_FAILURE(status)) return code_point_count(bytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // One stands for the first cluster, and each boundary strictly inside the text adds another
  // unless it splits a conjunct. "ab" has one inner boundary, at 1, and counts 2.
  std::int32_t count = 1;
  for (std::int32_t boundary = ubrk_following(iterator.get(), 0);
       boundary != UBRK_DONE && boundary < length; boundary = ubrk_next(iterator.get())) {
    if (!continues_conjunct(data, length, boundary)) ++count;
  }
  return count;
}

float string_to_float(const context::TarnoContext& context, string::SharedString text) {
  return string_to_float(context.locale_decimal_separator(), std::move(text));
}

bool string_is_float(const context::TarnoContext& context, string::SharedString text) {
  return string_is_float(context.locale_decimal_separator(), std::move(text));
}

float string_to_float(char32_t decimal_separator, string::SharedString text) {
  // 0 is also the value of the text "0", so only string_is_float tells a zero from a text that is
  // no number.
  return string::parse_number(decimal_separator, text.as_str()).value_or(0.0f);
}

bool string_is_float(char32_t decimal_separator, string::SharedString text) {
  return string::parse_number(decimal_separator, text.as_str()).has_value();
}

string::SharedString string_to_lowercase(string::SharedString text) {
  return map_case(std::move(text), ucasemap_utf8ToLower);
}

string::SharedString string_to_uppercase(string::SharedString text) {
  return map_case(std::move(text), ucasemap_utf8ToUpper);
}

bool string_starts_with(string::SharedString text, string::SharedString prefix) {
  return text.as_str().starts_with(prefix.as_str());
}

bool string_ends_with(string::SharedString text, string::SharedString suffix) {
  return text.as_str().ends_with(suffix.as_str());
}

string::SharedString string_replace_all(string::SharedString text, string::SharedString pattern,
                                        string::SharedString replacement) {
  std::string_view source = text.as_str();
  std::string_view needle = pattern.as_str();
  std::string_view inserted = replacement.as_str();
  // Inserting before lead bytes only keeps multi-byte characters whole: "ab" with "-" becomes
  // "-a-b-". The reservation assumes one character per byte, which is an upper bound.
  if (needle.empty()) {
    std::string result;
    result.reserve(source.size() + inserted.size() * (source.size() + 1));
    for (char byte : source) {
      if ((static_cast<std::uint8_t>(byte) & 0xC0) != 0x80) result += inserted;
      result += byte;
    }
    result += inserted;
    return string::SharedString(result);
  }
  std::size_t match = source.find(needle);
  if (match == std::string_view::npos) return text;
  std::string result;
  std::size_t copied = 0;
  // `copied` is the end of the last match in the source, and the search resumes there, so inserted
  // text is never searched. Replacing "aa" in "aaa" by "b" matches at 0, moves `copied` to 2 and
  // appends the remaining "a", giving "ba".
  for (; match != std::string_view::npos; match = source.find(needle, copied)) {
    result.append(source.substr(copied, match - copied));
    result.append(inserted);
    copied = match + needle.size();
  }
  result.append(source.substr(copied));
  return string::SharedString(result);
}

// Has to keep the same two branches and the same matching order as string_replace_all, or the size
// would no longer fit its result.
std::size_t string_replace_all_size(std::string_view text, std::string_view pattern, std::string_view replacement) {
  std::size_t matches = 0;
  if (pattern.empty()) {
    for (char byte : text)
      if ((static_cast<std::uint8_t>(byte) & 0xC0) != 0x80) ++matches;
    // The extra one is the insertion at the end: "ab" with "-" gives 2 + 1 * (2 + 1) = 5.
    return text.size() + replacement.size() * (matches + 1);
  }
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
    ++matches;
  // Subtracting first cannot wrap, because matches do not overlap and so cover at most the whole
  // text. "aaa" with "aa" replaced by "b" gives 3 - 2 + 1 = 2.
  return text.size() - matches * pattern.size() + matches * replacement.size();
}

}  // namespace i_tarno_core::builtin_functions
