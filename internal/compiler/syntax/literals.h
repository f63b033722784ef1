// Decoding of string and number literals from the text the lexer kept.
//
// String-literal tokens are either whole literals ("...") or pieces of a
// template string, which start with '"' or '}' and end with '"' or "\{". The
// reporting forms point every error at the exact byte of the token that caused
// it; the source map keeps that possible after several tokens were decoded into
// one text. Nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/units.h"

namespace i_tarno_compiler {

// The value of one string-literal token, or none when it is malformed. Linear
// in the text; reports nothing.
std::optional<std::string> unescape_string(std::string_view text);

// As `unescape_string`, but every failure adds exactly one error to `diag`, at
// the offending bytes of the token; an absent token is reported at `fallback`.
std::optional<std::string> unescape_string_reporting(const std::optional<SyntaxToken>& token, BuildDiagnostics& diag,
                                                     const i_tarno_compiler::SourceLocation& fallback);

// Several literal tokens decoded into one text, with the origin of each part of
// it. Owned by the caller for the decoding of one construct.
struct StringLiteralSourceMap {
  // The decoded text from `text_offset` on came from `source_offset` on: byte
  // for byte for a plain run, or the backslash of the escape that produced
  // the character at `text_offset`.
  struct Segment {
    std::size_t text_offset = 0;
    std::size_t source_offset = 0;
    SourceFile source_file;
    bool operator==(const Segment&) const = default;
  };

  std::string text;
  // Sorted by `text_offset`, ascending.
  std::vector<Segment> segments;

  // Decodes `token` and appends its value to `text`. On failure adds exactly
  // one error, leaves `text` as it was (segments added before the failure
  // stay) and returns false.
  bool push(const SyntaxToken& token, BuildDiagnostics& diag);

  // Adds one error with `message` at the source of the decoded range
  // [start, end); at `fallback` when no segment covers `start`.
  void report(BuildDiagnostics& diag, std::string message, std::size_t start, std::size_t end,
              const i_tarno_compiler::SourceLocation& fallback) const;
};

// The value and written unit of a number literal such as "1.5px" or "50%";
// the error message when the number or the unit is malformed. Never reports.
tl::expected<std::pair<double, WrittenUnit>, std::string> parse_number_literal(std::string text);

}  // namespace i_tarno_compiler
