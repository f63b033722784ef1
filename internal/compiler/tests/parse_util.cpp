/*
 * Turns source text into a syntax tree with its diagnostics and renders both as plain text that
 * tests can compare. parse_text runs the whole parser, while parse_with_rule sets up lexer, parser
 * and root node itself so that a single grammar rule can run alone. The other functions only read
 * what those two return: dump joins the diagnostic lines with the debug tree, and document_shape
 * trims the compact form that shape builds recursively.
 */
#include "parse_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace i_tarno_compiler::testing {

ParseResult parse_text(std::string text) {
  BuildDiagnostics diags;
  SyntaxNode root = i_tarno_compiler::parse(std::move(text), std::nullopt, diags);
  return {std::move(root), std::move(diags)};
}

ParseResult parse_with_rule(std::string text, const std::function<void(DefaultParser&)>& rule) {
  BuildDiagnostics diags;
  auto file = std::make_shared<const SourceFileInner>(SourcePath(), std::move(text));
  // Lexes the file's own text, since `text` was moved from just above.
  DefaultParser p(lex(*file->text()), file, diags);
  {
    // The block closes this node before `p.finish()` hands over the tree.
    auto document = p.start_node(SyntaxKind::Document);
    // `test` also takes the token it matches, so the loop below ends by adding the Eof to the
    // Document.
    rule(p);
    while (!p.test(SyntaxKind::Eof)) p.consume();
  }
  SyntaxNode root = root_node(p.finish(), file);
  return {std::move(root), std::move(diags)};
}

std::string render_diagnostics(const BuildDiagnostics& diags) {
  std::string out;
  for (const auto& d : diags) {
    // Stays empty for a level outside the four cases; the line would then begin with `@`.
    std::string_view level;
    switch (d.level) {
      case DiagnosticLevel::Error: level = "error"; break;
      case DiagnosticLevel::Warning: level = "warning"; break;
      case DiagnosticLevel::Info: level = "info"; break;
      case DiagnosticLevel::Note: level = "note"; break;
    }
    out += fmt::format("{}@{}+{}: {}\n", level, d.location.span.offset, d.location.span.length, d.message);
  }
  return out;
}

std::string dump(const ParseResult& result) {
  return render_diagnostics(result.diags) + "---\n" + debug_tree(result.root);
}

std::string child_kinds(const SyntaxNode& node) {
  std::string out;
  for (const auto& child : node.children()) {
    if (!out.empty()) out += ' ';
    out += debug_name(child.kind());
  }
  return out;
}

std::string shape(const SyntaxNode& node) {
  std::string_view name = debug_name(node.kind());
  if (node.kind() == SyntaxKind::Expression) name = "E";
  if (node.kind() == SyntaxKind::QualifiedName) name = "Q";
  if (node.kind() == SyntaxKind::DeclaredIdentifier) name = "D";
  std::string out = std::string(name) + "(";
  bool first = true;
  for (const auto& child : node.children_with_tokens()) {
    // Skipped before the separator is written, so trivia leaves no doubled blank.
    if (child.as_token() && is_trivia(child.kind())) continue;
    if (!first) out += ' ';
    first = false;
    if (const SyntaxNode* inner = child.as_node())
      out += shape(*inner);
    else if (child.kind() == SyntaxKind::Eof)
      out += "<eof>";
    else
      out += child.as_token()->text();
  }
  return out + ")";
}

std::string document_shape(const SyntaxNode& root) {
  std::string out = shape(root);
  // Needs a Document root, as the cut is by length: `Document(x <eof>)` has 17 characters, so 7
  // are kept from index 9, `x <eof>`. Dropping the marker and the blank leaves `x`.
  out = out.substr(9, out.size() - 10);  // "Document(" ... ")"
  if (out.ends_with("<eof>")) out.resize(out.size() - 5);
  while (out.ends_with(' ')) out.pop_back();
  return out;
}

std::string token_texts(const SyntaxNode& node) {
  std::string out;
  for (auto token = node.first_token(); token; token = token->next_token()) out += token->text();
  return out;
}

void expect_well_formed(const ParseResult& result, std::string_view text) {
  EXPECT_EQ(token_texts(result.root), text) << "the tree must hold every byte";
  // The end may equal the text's size: an error at the end of a four-byte text is `4+0`.
  for (const auto& d : result.diags)
    EXPECT_LE(d.location.span.offset + d.location.span.length, text.size()) << d.message;
}

std::optional<SyntaxNode> find_node(const SyntaxNode& root, SyntaxKind kind) {
  // Only nodes are visited, so asking for a token's kind gives nullopt.
  if (root.kind() == kind) return root;
  for (const auto& child : root.children())
    if (auto found = find_node(child, kind)) return found;
  return std::nullopt;
}

}  // namespace i_tarno_compiler::testing
