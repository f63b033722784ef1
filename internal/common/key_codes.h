// Key names of key-combination literals and the characters that stand for those keys in
// key events and shortcuts.
//
// This table fixes the encoding of special keys for the whole system: the run-time library
// puts the same characters into its key events. Special keys are control characters or
// private-use code points; printable keys are their own (unshifted, lower-case) character.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace i_tarno_common {

struct KeyName {
  std::string_view name;
  char32_t character;
  // The name of the other character on the same key of the US layout (with or without
  // Shift); the relation is symmetric.
  std::optional<std::string_view> partner;
};

// All 123 key names, in the order in which the language lists the members of its key
// namespace. Static; never changes.
std::span<const KeyName> key_names();

struct KeyCode {
  char32_t character;
  std::optional<std::string_view> partner;  // static text
};

// Exact, case-sensitive match of the whole text; no aliases, trimming or prefixes. Nothing
// for an unknown name, without a message. Allocates nothing, any thread.
std::optional<KeyCode> lookup_key_name(std::string_view name);

}  // namespace i_tarno_common
