// Identifier names: the one canonical form in which names of the language are
// compared and stored, and the conversions between the naming styles of the
// language (kebab-case) and of host code (CamelCase, PascalCase).
//
// "_" and "-" after the first character of an identifier are the same
// character; a leading "-" reads as "_". Every name read from the syntax tree
// goes through `normalize_identifier`, so two spellings never meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {

// The canonical identifier: "-" wherever the text had "_" or "-", except at the
// first position, which holds "_" for either. One scan and a plain copy when
// the text is already canonical.
std::string normalize_identifier(std::string_view identifier);

// CamelCase to kebab-case: every ASCII capital becomes its lower-case letter,
// preceded by "-" unless it is the first byte ("RGBColor" gives "r-g-b-color").
std::string to_kebab_case(std::string_view text);

// kebab-case to PascalCase: every "-" is dropped and an ASCII lower-case
// letter at the start or after a "-" is capitalised ("_" is no separator).
std::string to_pascal_case(std::string_view text);

}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// The canonical text of the node's first `Identifier` child token; none when
// the node has none.
std::optional<std::string> identifier_text(const SyntaxNode& node);

}  // namespace i_tarno_compiler
