// The key-name table and its lookup.
//
// The table is checked at compile time (unique names and characters, symmetric partners),
// so a wrong edit fails the build instead of a keyboard shortcut.
#include "common/key_codes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace i_tarno_common {

namespace {

// Each row gives a name, its character and the name of a partner, if it has one. Row order is
// free, since searches go through BY_NAME. A partner link stands on both rows: Digit1 names
// Exclamation and Exclamation names Digit1, so a change to one row needs the matching change to
// the other.
constexpr KeyName KEY_NAMES[] = {
    // Control and modifier keys.
    {"Backspace", 0x0008, std::nullopt},
    {"Tab", 0x0009, std::nullopt},
    {"Return", 0x000A, std::nullopt},
    {"Escape", 0x001B, std::nullopt},
    {"Backtab", 0x0019, std::nullopt},
    {"Delete", 0x007F, std::nullopt},
    {"Shift", 0x0010, std::nullopt},
    {"Control", 0x0011, std::nullopt},
    {"Alt", 0x0012, std::nullopt},
    {"AltGr", 0x0013, std::nullopt},
    {"CapsLock", 0x0014, std::nullopt},
    {"ShiftR", 0x0015, std::nullopt},
    {"ControlR", 0x0016, std::nullopt},
    {"Meta", 0x0017, std::nullopt},
    {"MetaR", 0x0018, std::nullopt},
    {"Space", 0x0020, std::nullopt},
    // Navigation and function keys: private-use code points, as in key events.
    {"UpArrow", 0xF700, std::nullopt},
    {"DownArrow", 0xF701, std::nullopt},
    {"LeftArrow", 0xF702, std::nullopt},
    {"RightArrow", 0xF703, std::nullopt},
    {"F1", 0xF704, std::nullopt},
    {"F2", 0xF705, std::nullopt},
    {"F3", 0xF706, std::nullopt},
    {"F4", 0xF707, std::nullopt},
    {"F5", 0xF708, std::nullopt},
    {"F6", 0xF709, std::nullopt},
    {"F7", 0xF70A, std::nullopt},
    {"F8", 0xF70B, std::nullopt},
    {"F9", 0xF70C, std::nullopt},
    {"F10", 0xF70D, std::nullopt},
    {"F11", 0xF70E, std::nullopt},
    {"F12", 0xF70F, std::nullopt},
    {"F13", 0xF710, std::nullopt},
    {"F14", 0xF711, std::nullopt},
    {"F15", 0xF712, std::nullopt},
    {"F16", 0xF713, std::nullopt},
    {"F17", 0xF714, std::nullopt},
    {"F18", 0xF715, std::nullopt},
    {"F19", 0xF716, std::nullopt},
    {"F20", 0xF717, std::nullopt},
    {"F21", 0xF718, std::nullopt},
    {"F22", 0xF719, std::nullopt},
    {"F23", 0xF71A, std::nullopt},
    {"F24", 0xF71B, std::nullopt},
    {"Insert", 0xF727, std::nullopt},
    {"Home", 0xF729, std::nullopt},
    {"End", 0xF72B, std::nullopt},
    {"PageUp", 0xF72C, std::nullopt},
    {"PageDown", 0xF72D, std::nullopt},
    {"ScrollLock", 0xF72F, std::nullopt},
    {"Pause", 0xF730, std::nullopt},
    {"SysReq", 0xF731, std::nullopt},
    {"Stop", 0xF734, std::nullopt},
    {"Menu", 0xF735, std::nullopt},
    {"Back", 0xF748, std::nullopt},
    // Letter keys give the lower-case letter.
    {"A", 0x0061, std::nullopt},
    {"B", 0x0062, std::nullopt},
    {"C", 0x0063, std::nullopt},
    {"D", 0x0064, std::nullopt},
    {"E", 0x0065, std::nullopt},
    {"F", 0x0066, std::nullopt},
    {"G", 0x0067, std::nullopt},
    {"H", 0x0068, std::nullopt},
    {"I", 0x0069, std::nullopt},
    {"J", 0x006A, std::nullopt},
    {"K", 0x006B, std::nullopt},
    {"L", 0x006C, std::nullopt},
    {"M", 0x006D, std::nullopt},
    {"N", 0x006E, std::nullopt},
    {"O", 0x006F, std::nullopt},
    {"P", 0x0070, std::nullopt},
    {"Q", 0x0071, std::nullopt},
    {"R", 0x0072, std::nullopt},
    {"S", 0x0073, std::nullopt},
    {"T", 0x0074, std::nullopt},
    {"U", 0x0075, std::nullopt},
    {"V", 0x0076, std::nullopt},
    {"W", 0x0077, std::nullopt},
    {"X", 0x0078, std::nullopt},
    {"Y", 0x0079, std::nullopt},
    {"Z", 0x007A, std::nullopt},
    // Digit keys.
    {"Digit0", 0x0030, "CloseParen"},
    {"Digit1", 0x0031, "Exclamation"},
    {"Digit2", 0x0032, "At"},
    {"Digit3", 0x0033, "Hash"},
    {"Digit4", 0x0034, "Dollar"},
    {"Digit5", 0x0035, "Percent"},
    {"Digit6", 0x0036, "Circumflex"},
    {"Digit7", 0x0037, "Ampersand"},
    {"Digit8", 0x0038, "Asterisk"},
    {"Digit9", 0x0039, "OpenParen"},
    // Punctuation keys.
    {"Circumflex", 0x005E, "Digit6"},
    {"Exclamation", 0x0021, "Digit1"},
    {"DoubleQuote", 0x0022, "Quote"},
    {"Hash", 0x0023, "Digit3"},
    {"Dollar", 0x0024, "Digit4"},
    {"Percent", 0x0025, "Digit5"},
    {"Ampersand", 0x0026, "Digit7"},
    {"Underscore", 0x005F, "HyphenMinus"},
    {"OpenParen", 0x0028, "Digit9"},
    {"CloseParen", 0x0029, "Digit0"},
    {"Asterisk", 0x002A, "Digit8"},
    {"Plus", 0x002B, "Equals"},
    {"Pipe", 0x007C, "BackSlash"},
    {"HyphenMinus", 0x002D, "Underscore"},
    {"OpenCurlyBracket", 0x007B, "OpenBracket"},
    {"CloseCurlyBracket", 0x007D, "CloseBracket"},
    {"Tilde", 0x007E, "BackQuote"},
    {"Colon", 0x003A, "Semicolon"},
    {"Semicolon", 0x003B, "Colon"},
    {"LessThan", 0x003C, "Comma"},
    {"Equals", 0x003D, "Plus"},
    {"GreaterThan", 0x003E, "Period"},
    {"QuestionMark", 0x003F, "Slash"},
    {"At", 0x0040, "Digit2"},
    {"Comma", 0x002C, "LessThan"},
    {"Period", 0x002E, "GreaterThan"},
    {"Slash", 0x002F, "QuestionMark"},
    {"BackQuote", 0x0060, "Tilde"},
    {"OpenBracket", 0x005B, "OpenCurlyBracket"},
    {"BackSlash", 0x005C, "Pipe"},
    {"CloseBracket", 0x005D, "CloseCurlyBracket"},
    {"Quote", 0x0027, "DoubleQuote"},
};

constexpr std::size_t KEY_COUNT = std::size(KEY_NAMES);
// A row added or removed must change this number too, so one lost in an edit stops the build. Past
// 256 rows the one-byte indices in BY_NAME would wrap.
static_assert(KEY_COUNT == 123);

// Indices of KEY_NAMES sorted by name, so that a lookup is a binary search: a handful of
// name comparisons whatever the text, and no index built at run time.
constexpr std::array<std::uint8_t, KEY_COUNT> BY_NAME = [] {
  std::array<std::uint8_t, KEY_COUNT> order{};
  for (std::size_t i = 0; i < KEY_COUNT; ++i) order[i] = static_cast<std::uint8_t>(i);
  // Insertion sort: the positions before i are already in name order, and row i is swapped down to
  // its place. Of the first three rows, Backspace, Tab and Return, the last passes Tab and stops
  // at Backspace, giving 0, 2, 1.
  for (std::size_t i = 1; i < KEY_COUNT; ++i) {
    // Testing j > 0 first keeps order[j - 1] inside the array.
    for (std::size_t j = i; j > 0 && KEY_NAMES[order[j]].name < KEY_NAMES[order[j - 1]].name; --j) {
      auto swapped = order[j];
      order[j] = order[j - 1];
      order[j - 1] = swapped;
    }
  }
  return order;
}();

// Gives a pointer into KEY_NAMES, or null when no name matches exactly, case included: "A" is
// found, "a" is not. It is constexpr because the partner check runs it during the build.
constexpr const KeyName* find(std::string_view name) {
  std::size_t low = 0;
  std::size_t high = KEY_COUNT;
  // The name, if present, lies at a position from low up to but not including high. A miss drops
  // the middle too, so 123 candidates shrink to at most 61, 30, 15, 7, 3, 1 and 0: seven probes at
  // most.
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    const KeyName& entry = KEY_NAMES[BY_NAME[middle]];
    if (entry.name == name) return &entry;
    if (entry.name < name) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// Goes through the names in sorted order, where equal ones are neighbours, so one comparison per
// row finds a duplicate. With two equal names, find would return whichever row it probed first.
constexpr bool names_are_unique_and_short() {
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const auto& name = KEY_NAMES[BY_NAME[i]].name;
    // 17 is the length of CloseCurlyBracket, the longest name in the table.
    if (name.empty() || name.size() > 17) return false;
    if (i > 0 && KEY_NAMES[BY_NAME[i - 1]].name == name) return false;
  }
  return true;
}

// Characters have no sorted index, so every pair of rows is compared: 7,503 pairs for 123 rows, at
// build time only.
constexpr bool characters_are_unique() {
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    for (std::size_t j = i + 1; j < KEY_COUNT; ++j) {
      if (KEY_NAMES[i].character == KEY_NAMES[j].character) return false;
    }
  }
  return true;
}

constexpr bool partners_are_symmetric() {
  for (const auto& entry : KEY_NAMES) {
    if (!entry.partner) continue;
    const KeyName* partner = find(*entry.partner);
    // Rejects a partner missing from the table and also a one-way link, since an empty optional is
    // unequal to any name. Digit6 names Circumflex, which names Digit6 again, so that pair passes.
    if (partner == nullptr || partner->partner != entry.name) return false;
  }
  return true;
}

static_assert(names_are_unique_and_short());
static_assert(characters_are_unique());
static_assert(partners_are_symmetric());

}  // namespace

// The rows come in table order, not sorted by name. The table has static storage, so the span
// stays valid throughout the run.
std::span<const KeyName> key_names() { return KEY_NAMES; }

// The partner is given by name, not by character: "Digit1" yields 0x0031 and "Exclamation", and
// getting 0x0021 takes a second lookup. An unknown or empty name yields nullopt.
std::optional<KeyCode> lookup_key_name(std::string_view name) {
  const KeyName* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  return KeyCode{entry->character, entry->partner};
}

}  // namespace i_tarno_common
