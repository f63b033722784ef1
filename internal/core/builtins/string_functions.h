// Run-time side of the UI language's string builtins (character count, number conversion,
// case mapping, prefix and suffix tests, replace-all).
//
// Each function consumes its SharedString arguments and never fails: a text that is no
// number gives 0 or false, a pattern that is not found leaves the text as it is. Case
// mapping and character counting follow Unicode, never the process locale. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/context/tarno_context.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::builtin_functions {

// The number of extended grapheme clusters (user-perceived characters); 0 for "".
std::int32_t string_character_count(string::SharedString text);

// The number in `text` written with the locale's decimal separator, or 0 when it is none.
// "inf", "infinity" and "nan" are numbers. The separator is read from the context with
// tracking, so a binding that calls these follows a change of locale.
float string_to_float(const context::TarnoContext& context, string::SharedString text);
bool string_is_float(const context::TarnoContext& context, string::SharedString text);
// The same with a separator the caller already knows.
float string_to_float(char32_t decimal_separator, string::SharedString text);
bool string_is_float(char32_t decimal_separator, string::SharedString text);

// Full case mapping, where one character may become several ("ß" upper-cases to "SS") and
// a capital sigma that ends a word lower-cases to the final form. The result has exactly
// the capacity it needs.
string::SharedString string_to_lowercase(string::SharedString text);
string::SharedString string_to_uppercase(string::SharedString text);

// Byte comparisons; the empty prefix or suffix always matches.
bool string_starts_with(string::SharedString text, string::SharedString prefix);
bool string_ends_with(string::SharedString text, string::SharedString suffix);

// Every non-overlapping occurrence of `pattern`, left to right, replaced. Without one the
// result is `text` itself (same block, nothing allocated). The empty pattern matches at
// every character boundary including both ends.
string::SharedString string_replace_all(string::SharedString text, string::SharedString pattern,
                                        string::SharedString replacement);

// The size in bytes of what `string_replace_all` would make, found without making it: a
// text of a few thousand characters whose every boundary gets the text again asks for
// gigabytes.
std::size_t string_replace_all_size(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace i_tarno_core::builtin_functions
