// Parsing helpers shared by the parser tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler::testing {

struct ParseResult {
  SyntaxNode root;
  BuildDiagnostics diags;
};

// A whole file through `parse`.
ParseResult parse_text(std::string text);
// One grammar rule at the start of `text`, inside a `Document` node that also
// takes whatever the rule left over; for testing a rule without its callers.
ParseResult parse_with_rule(std::string text, const std::function<void(DefaultParser&)>& rule);

// One line per diagnostic: "error@12+3: message" (level, byte offset, length).
std::string render_diagnostics(const BuildDiagnostics& diags);
// The diagnostics, a line "---", then the debug tree.
std::string dump(const ParseResult& result);
// The kinds of the node's direct child nodes, in order, separated by blanks.
std::string child_kinds(const SyntaxNode& node);
// `Kind(children...)` without trivia; `E` is an Expression, `Q` a
// QualifiedName, `D` a DeclaredIdentifier; tokens by their text, the empty
// end-of-input token as `<eof>`.
std::string shape(const SyntaxNode& node);
// The shapes of the document's children, without its final end-of-input token.
std::string document_shape(const SyntaxNode& root);
// The concatenated texts of all tokens, which must give back the source.
std::string token_texts(const SyntaxNode& node);
// What every parse must give: a tree holding every byte of `text`, and every
// diagnostic inside the text.
void expect_well_formed(const ParseResult& result, std::string_view text);
// The first node of `kind` in preorder below (or at) `root`.
std::optional<SyntaxNode> find_node(const SyntaxNode& root, SyntaxKind kind);

}  // namespace i_tarno_compiler::testing
