/*
 * Turns decode errors into log text and decides whether bytes are well-formed UTF-8, the test
 * CompactReader::string runs on the text it has copied out of a frame.
 */
#include "live-preview/protocol/compact.h"

namespace i_tarno_live_preview::protocol {

std::string_view to_string(CompactDecodeError error) {
  switch (error) {
    case CompactDecodeError::EndOfInput:
      return "Hit the end of buffer, expected more data";
    case CompactDecodeError::OverlongVarint:
      return "A variable-length integer did not terminate within its maximum length";
    case CompactDecodeError::InvalidBool:
      return "Found a bool that wasn't 0 or 1";
    case CompactDecodeError::InvalidUtf8:
      return "Tried to parse invalid utf-8";
    case CompactDecodeError::InvalidOptionTag:
      return "Found an optional-value tag that wasn't 0 or 1";
    case CompactDecodeError::Unsupported:
      return "This form of value is not supported by the compact encoding";
    case CompactDecodeError::InvalidValue:
      return "Deserialization of a value failed";
  }
  // Reached only when the value matches no enumerator.
  return "Deserialization of a value failed";
}

bool is_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    // The lead byte fixes the sequence length, the smallest code point allowed for that length,
    // and the first payload bits.
    if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // Tested before the loop below, which would otherwise read past the end of a sequence cut
    // short.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above 0x10FFFF. C0 80 decodes to 0, below the
    // two-byte minimum of 0x80, so it fails.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace i_tarno_live_preview::protocol
