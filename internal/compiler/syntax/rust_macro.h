// UI source inside the `tarno!` macro of a Rust host file.
//
// The extraction blanks everything outside the macro body instead of cutting
// it out, so the result has the byte length and line breaks of the Rust file:
// diagnostics, hover positions and edits then map to that file unchanged.
// Finding the macro is heuristic (no Rust parser here): an occurrence of the
// name is skipped when a comment or string seems to precede it on its line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace i_tarno_compiler {

// A range of byte offsets [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The bodies of all `tarno!` macros of a Rust source, in text order: each from
// just after the opening bracket to (excluding) its closing bracket, or to an
// unlexable character or the end of the text when the body is cut short.
std::vector<ByteRange> locate_tarno_macro(std::string_view rust_source);

// The UI text of the first macro, with every byte outside its body and of its
// leading attributes blanked (line feeds kept) and its brackets replaced by
// U+0002 and U+0003, which lex as whitespace; none when there is no macro.
std::optional<std::string> extract_rust_macro(std::string rust_source);

// One leading '#[name ...]' attribute of a macro body; offsets relative to the
// body start.
struct MacroAttribute {
  std::size_t name_start = 0;
  std::size_t name_end = 0;
  std::size_t attribute_start = 0;  // the '#'
  std::size_t attribute_end = 0;    // just after the matching ']'
  bool operator==(const MacroAttribute&) const = default;
};

// The attributes at the start of a macro body that name a compiler setting
// (style, edition, include_path, library_path); the list ends at the first
// construct that is not such an attribute.
std::vector<MacroAttribute> leading_attributes(std::string_view body);

// The first position at or after `position` that is neither ASCII whitespace
// nor inside a line or (non-nesting) block comment; at most `text.size()`.
std::size_t skip_whitespace_and_comments(std::string_view text, std::size_t position);

// The raw value of the first `edition` attribute of the first macro (quotes
// included, trailing whitespace removed) and its byte range in `rust_source`.
std::optional<std::pair<std::string, ByteRange>> extract_rust_macro_edition(std::string_view rust_source);

}  // namespace i_tarno_compiler
