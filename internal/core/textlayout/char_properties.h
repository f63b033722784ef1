// The two character properties the simple layout reads per character, UAX #24 script and
// White_Space, with the ASCII answers computed in place: the layout asks for every
// character of a text, and most are ASCII.
#pragma once

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstdint>

namespace i_tarno_core::textlayout {

inline std::int32_t script_of(char32_t c) {
  if (c < 0x80) {
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return letter ? USCRIPT_LATIN : USCRIPT_COMMON;
  }
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_FAILURE(status) ? USCRIPT_UNKNOWN : script;
}

inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace i_tarno_core::textlayout
