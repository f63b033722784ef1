// Colour literal reader and the once-built named-colour table.
#include "common/color_parsing.h"

#include <array>
#include <chrono>
#include <random>
#include <utility>

#include "common/internal_error.h"

namespace i_tarno_common {

namespace {

// Both letter cases are accepted. A character that is no hex digit gives nullopt, which is
// distinct from the valid value 0.
std::optional<std::uint32_t> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return std::nullopt;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and would
    // never compare as 0x80 or more.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A pair of the long forms. "+d" is accepted because the literal grammar has always read
// pairs as unsigned base-16 numbers, and such a reading takes a leading plus sign.
std::optional<std::uint32_t> pair_value(char first, char second) {
  // The second character must be a digit in either reading, so it is checked first. "+F" gives 15
  // and "1F" gives 1 * 16 + 15 = 31, while "F+" is refused.
  auto low = hex_digit_value(second);
  if (!low) return std::nullopt;
  if (first == '+') return *low;
  auto high = hex_digit_value(first);
  if (!high) return std::nullopt;
  return *high * 16 + *low;
}

// The result is laid out as 0xAARRGGBB, although a literal writes its alpha last. Each channel
// must be at most 255, or it would spill into its neighbour. Red 0xFF, green 0x8C, blue 0 and
// alpha 0xFF give 0xFFFF8C00.
std::uint32_t pack(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// Expects three or four digits, which `parse_color_literal` ensures; a longer text would write
// past the four channels.
std::optional<std::uint32_t> parse_short_form(std::string_view digits) {
  // The alpha entry starts opaque and is overwritten only when the literal has a fourth digit.
  std::array<std::uint32_t, 4> channels = {0, 0, 0, 0xFF};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    auto value = hex_digit_value(digits[i]);
    if (!value) return std::nullopt;
    // Multiplying by 17 repeats the digit, since 17 is 0x11: 8 becomes 136, which is 0x88, and F
    // becomes 255. So "#F80" equals "#FF8800".
    channels[i] = *value * 17;
  }
  return pack(channels[0], channels[1], channels[2], channels[3]);
}

// Expects six or eight digits. An odd length would silently lose its last digit in the division,
// so the caller's length check is what rejects it.
std::optional<std::uint32_t> parse_long_form(std::string_view digits) {
  // With six digits the loop fills three channels and the alpha stays at 0xFF.
  std::array<std::uint32_t, 4> channels = {0, 0, 0, 0xFF};
  for (std::size_t i = 0; i < digits.size() / 2; ++i) {
    auto value = pair_value(digits[2 * i], digits[2 * i + 1]);
    if (!value) return std::nullopt;
    channels[i] = *value;
  }
  return pack(channels[0], channels[1], channels[2], channels[3]);
}

// random_device may throw when the platform has no entropy source; the clock is then good
// enough, as the seed only has to keep callers from relying on one order.
std::size_t draw_seed() {
  try {
    std::random_device device;
    // One draw gives an unsigned int, usually 32 bits, so two are joined. The first is stored in
    // 64 bits because shifting a 32-bit value by 32 would be undefined.
    std::uint64_t high = device();
    return static_cast<std::size_t>((high << 32) ^ device());
  } catch (...) {
    return static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

// Names are lower case, and both spellings of grey are listed as separate entries. Several names
// share a value, such as "aqua" and "cyan", so a colour does not lead back to a single name.
// "transparent" alone carries alpha digits; the other entries become opaque when parsed.
constexpr std::pair<std::string_view, std::string_view> NAMED_COLOR_LITERALS[] = {
    {"aliceblue", "#F0F8FF"},
    {"antiquewhite", "#FAEBD7"},
    {"aqua", "#00FFFF"},
    {"aquamarine", "#7FFFD4"},
    {"azure", "#F0FFFF"},
    {"beige", "#F5F5DC"},
    {"bisque", "#FFE4C4"},
    {"black", "#000000"},
    {"blanchedalmond", "#FFEBCD"},
    {"blue", "#0000FF"},
    {"blueviolet", "#8A2BE2"},
    {"brown", "#A52A2A"},
    {"burlywood", "#DEB887"},
    {"cadetblue", "#5F9EA0"},
    {"chartreuse", "#7FFF00"},
    {"chocolate", "#D2691E"},
    {"coral", "#FF7F50"},
    {"cornflowerblue", "#6495ED"},
    {"cornsilk", "#FFF8DC"},
    {"crimson", "#DC143C"},
    {"cyan", "#00FFFF"},
    {"darkblue", "#00008B"},
    {"darkcyan", "#008B8B"},
    {"darkgoldenrod", "#B8860B"},
    {"darkgray", "#A9A9A9"},
    {"darkgreen", "#006400"},
    {"darkgrey", "#A9A9A9"},
    {"darkkhaki", "#BDB76B"},
    {"darkmagenta", "#8B008B"},
    {"darkolivegreen", "#556B2F"},
    {"darkorange", "#FF8C00"},
    {"darkorchid", "#9932CC"},
    {"darkred", "#8B0000"},
    {"darksalmon", "#E9967A"},
    {"darkseagreen", "#8FBC8F"},
    {"darkslateblue", "#483D8B"},
    {"darkslategray", "#2F4F4F"},
    {"darkslategrey", "#2F4F4F"},
    {"darkturquoise", "#00CED1"},
    {"darkviolet", "#9400D3"},
    {"deeppink", "#FF1493"},
    {"deepskyblue", "#00BFFF"},
    {"dimgray", "#696969"},
    {"dimgrey", "#696969"},
    {"dodgerblue", "#1E90FF"},
    {"firebrick", "#B22222"},
    {"floralwhite", "#FFFAF0"},
    {"forestgreen", "#228B22"},
    {"fuchsia", "#FF00FF"},
    {"gainsboro", "#DCDCDC"},
    {"ghostwhite", "#F8F8FF"},
    {"gold", "#FFD700"},
    {"goldenrod", "#DAA520"},
    {"gray", "#808080"},
    {"green", "#008000"},
    {"greenyellow", "#ADFF2F"},
    {"grey", "#808080"},
    {"honeydew", "#F0FFF0"},
    {"hotpink", "#FF69B4"},
    {"indianred", "#CD5C5C"},
    {"indigo", "#4B0082"},
    {"ivory", "#FFFFF0"},
    {"khaki", "#F0E68C"},
    {"lavender", "#E6E6FA"},
    {"lavenderblush", "#FFF0F5"},
    {"lawngreen", "#7CFC00"},
    {"lemonchiffon", "#FFFACD"},
    {"lightblue", "#ADD8E6"},
    {"lightcoral", "#F08080"},
    {"lightcyan", "#E0FFFF"},
    {"lightgoldenrodyellow", "#FAFAD2"},
    {"lightgray", "#D3D3D3"},
    {"lightgreen", "#90EE90"},
    {"lightgrey", "#D3D3D3"},
    {"lightpink", "#FFB6C1"},
    {"lightsalmon", "#FFA07A"},
    {"lightseagreen", "#20B2AA"},
    {"lightskyblue", "#87CEFA"},
    {"lightslategray", "#778899"},
    {"lightslategrey", "#778899"},
    {"lightsteelblue", "#B0C4DE"},
    {"lightyellow", "#FFFFE0"},
    {"lime", "#00FF00"},
    {"limegreen", "#32CD32"},
    {"linen", "#FAF0E6"},
    {"magenta", "#FF00FF"},
    {"maroon", "#800000"},
    {"mediumaquamarine", "#66CDAA"},
    {"mediumblue", "#0000CD"},
    {"mediumorchid", "#BA55D3"},
    {"mediumpurple", "#9370DB"},
    {"mediumseagreen", "#3CB371"},
    {"mediumslateblue", "#7B68EE"},
    {"mediumspringgreen", "#00FA9A"},
    {"mediumturquoise", "#48D1CC"},
    {"mediumvioletred", "#C71585"},
    {"midnightblue", "#191970"},
    {"mintcream", "#F5FFFA"},
    {"mistyrose", "#FFE4E1"},
    {"moccasin", "#FFE4B5"},
    {"navajowhite", "#FFDEAD"},
    {"navy", "#000080"},
    {"oldlace", "#FDF5E6"},
    {"olive", "#808000"},
    {"olivedrab", "#6B8E23"},
    {"orange", "#FFA500"},
    {"orangered", "#FF4500"},
    {"orchid", "#DA70D6"},
    {"palegoldenrod", "#EEE8AA"},
    {"palegreen", "#98FB98"},
    {"paleturquoise", "#AFEEEE"},
    {"palevioletred", "#DB7093"},
    {"papayawhip", "#FFEFD5"},
    {"peachpuff", "#FFDAB9"},
    {"peru", "#CD853F"},
    {"pink", "#FFC0CB"},
    {"plum", "#DDA0DD"},
    {"powderblue", "#B0E0E6"},
    {"purple", "#800080"},
    {"rebeccapurple", "#663399"},
    {"red", "#FF0000"},
    {"rosybrown", "#BC8F8F"},
    {"royalblue", "#4169E1"},
    {"saddlebrown", "#8B4513"},
    {"salmon", "#FA8072"},
    {"sandybrown", "#F4A460"},
    {"seagreen", "#2E8B57"},
    {"seashell", "#FFF5EE"},
    {"sienna", "#A0522D"},
    {"silver", "#C0C0C0"},
    {"skyblue", "#87CEEB"},
    {"slateblue", "#6A5ACD"},
    {"slategray", "#708090"},
    {"slategrey", "#708090"},
    {"snow", "#FFFAFA"},
    {"springgreen", "#00FF7F"},
    {"steelblue", "#4682B4"},
    {"tan", "#D2B48C"},
    {"teal", "#008080"},
    {"thistle", "#D8BFD8"},
    {"tomato", "#FF6347"},
    {"transparent", "#00000000"},
    {"turquoise", "#40E0D0"},
    {"violet", "#EE82EE"},
    {"wheat", "#F5DEB3"},
    {"white", "#FFFFFF"},
    {"whitesmoke", "#F5F5F5"},
    {"yellow", "#FFFF00"},
    {"yellowgreen", "#9ACD32"},
};

// Guards against an entry lost or added by accident; a deliberate change to the table has to
// change this number too.
static_assert(std::size(NAMED_COLOR_LITERALS) == 149);

// Runs once, from `named_colors`. The table's text goes through the same parser as any other
// literal, so a named colour and its hex form cannot differ.
NamedColorMap build_named_colors() {
  // A fresh seed for each build lets the iteration order differ between runs, so code that needs a
  // stable order has to sort the names itself.
  NamedColorMap map(0, SeededStringHash{draw_seed()});
  // Reserving room for the whole table first avoids rehashing while it is filled.
  map.reserve(std::size(NAMED_COLOR_LITERALS));
  for (const auto& [name, literal] : NAMED_COLOR_LITERALS) {
    auto value = parse_color_literal(literal);
    // The literals are constants of the program, so a bad one is an internal error and not a
    // condition to report to a caller.
    if (!value) internal_error("named colour table holds an invalid colour literal");
    map.emplace(name, *value);
  }
  return map;
}

}  // namespace

// Returns 0xAARRGGBB, or nullopt for malformed text. Only the "#" forms are read here: "red" is
// refused and belongs to `named_colors`. Surrounding spaces are not trimmed, so " #FFF" is refused
// as well.
std::optional<std::uint32_t> parse_color_literal(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  if (!is_ascii(text)) return std::nullopt;
  // Past the ASCII check one byte is one character, so the size below is the number of digits.
  auto digits = text.substr(1);
  // The length alone picks the form: 3 is RGB, 4 is RGBA, 6 is RRGGBB and 8 is RRGGBBAA. A lone
  // "#" has length 0 and falls to the default, as do 5 and 7. The helpers rely on these lengths
  // for their array bounds.
  switch (digits.size()) {
    case 3:
    case 4:
      return parse_short_form(digits);
    case 6:
    case 8:
      return parse_long_form(digits);
    default:
      return std::nullopt;
  }
}

// FNV-1a started from the seed, then a splitmix64 finaliser: the plain FNV tail mixes the
// last bytes poorly, and the names of a colour family differ mostly at the end.
std::size_t SeededStringHash::operator()(std::string_view text) const noexcept {
  // The seed alters the starting value, so the same text hashes differently under another seed.
  // Two hashers agree only when their seeds are equal, and a hash value should not be stored for
  // use in a later run.
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ static_cast<std::uint64_t>(seed);
  for (char c : text) {
    // Without the cast a signed char of 0x80 or more would be sign-extended and flip the upper
    // bits of the hash too, making the result depend on the platform.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  // Each step from here on can be undone in 64-bit arithmetic, so the finaliser adds no collisions
  // of its own. It spreads late differences, as between "darkgray" and "darkgrey", over all the
  // bits.
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebULL;
  hash ^= hash >> 31;
  // Where size_t has 32 bits this keeps the low half, which the mixing above has made depend on
  // the upper bits as well.
  return static_cast<std::size_t>(hash);
}

const NamedColorMap& named_colors() {
  // A function-local static is the one-time initialiser: concurrent first callers block
  // until it is built, later calls read it without locking.
  static const NamedColorMap map = build_named_colors();
  // Callers share this one map by const reference, and its seed and order stay the same for the
  // rest of the run.
  return map;
}

}  // namespace i_tarno_common
