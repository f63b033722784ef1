// Colour literals ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa") and the named colours of the
// UI language, so that the compiler, the language server and the run-time library agree on
// what a colour text means.
//
// Colours are 32-bit ARGB words: alpha in bits 24-31, then red, green, blue. Neither function
// words an error; callers write their own messages and suggestions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace i_tarno_common {

// Reads a '#' followed by 3, 4, 6 or 8 hexadecimal digits (either case; ASCII only). In the
// short forms a digit stands for itself twice; without alpha digits alpha is 0xFF. In the long
// forms a pair may also be '+' and one digit ("+f" is 0x0F), as an unsigned base-16 reading of
// the pair allows. Any other text gives nothing. Pure, allocates nothing, any thread.
std::optional<std::uint32_t> parse_color_literal(std::string_view text);

// String hash keyed by a seed drawn once per process, so nothing comes to depend on the
// enumeration order of the named colours.
struct SeededStringHash {
  std::size_t seed;
  std::size_t operator()(std::string_view text) const noexcept;
};

using NamedColorMap = std::unordered_map<std::string_view, std::uint32_t, SeededStringHash>;

// The 148 named colours of CSS Color 4 (lower case, both gray and grey spellings) and
// "transparent" (0x00000000). Keys are matched exactly: no case, hyphen or space folding.
// Built on the first call from any thread (concurrent first callers wait for it), then shared
// read-only until the process ends. Enumeration order differs between runs: sort to display.
const NamedColorMap& named_colors();

}  // namespace i_tarno_common
