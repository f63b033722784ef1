/*
 * Feeds lexed tokens to the tree builder, recovers at brackets, enforces the nesting limit and
 * provides the entry points. The token source keeps two positions: the cursor is the next token to
 * enter the tree, the current one is the next significant token, and what lies between them is
 * trivia. `parse` wraps its text in a source file for `parse_source_file`, which runs the grammar
 * and turns the finished green tree into a root node.
 */
#include "compiler/syntax/parser/parser.h"

#include <fmt/format.h>

#include <array>

#include "common/internal_error.h"
#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

Parser::Parser(std::vector<LexedToken> tokens, SourceFile source_file, BuildDiagnostics& diags)
    : tokens_(std::move(tokens)), diags_(diags), source_file_(std::move(source_file)) {
  builder_.set_source(tokens_.text());
}

Parser::Parser(std::string_view text, SourceFile source_file, BuildDiagnostics& diags)
    : tokens_(text), diags_(diags), source_file_(std::move(source_file)) {
  builder_.set_source(tokens_.text());
}

namespace {

// Weights add up along the open nodes: 64 nested function calls at 4 each already reach the limit
// of 256. An `else if` link opens an `Expression` (1) and a `ConditionalExpression` (0), so long
// chains cost 1 per link.
constexpr std::size_t nesting_cost_of(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::RepeatedElement:
    case SyntaxKind::ConditionalElement:
    case SyntaxKind::Array: return 3;
    case SyntaxKind::FunctionCallExpression: return 4;
    case SyntaxKind::ConditionalExpression: return 0;
    default: return 1;
  }
}

}  // namespace

// A table, looked up on every node, where the switch would be a chain of compares.
const std::array<std::uint8_t, kSyntaxKindCount> Parser::kNestingCosts = [] {
  std::array<std::uint8_t, kSyntaxKindCount> costs{};
  for (std::uint16_t raw = 0; raw < kSyntaxKindCount; ++raw)
    costs[raw] = static_cast<std::uint8_t>(nesting_cost_of(static_cast<SyntaxKind>(raw)));
  return costs;
}();

void Parser::swallow_rest() {
  error(fmt::format("Maximum nesting level of {} reached: split this code into smaller parts", kNestingLimit));
  // Set only after the report, because `error` is silent once this flag is true.
  nesting_limit_reached_ = true;
  while (!at_end()) consume();
}

void Parser::report_expected(SyntaxKind kind) { error("Syntax error: expected " + display_name(kind)); }

void Parser::add_trivia() {
  while (tokens_.cursor() < tokens_.current()) {
    add_token(tokens_.cursor());
    tokens_.step_cursor();
  }
}

void Parser::consume_trivia() {
  add_token(tokens_.cursor());
  tokens_.step_cursor();
}

// Trivia must already be in the tree: this adds the current token wherever the cursor stands, so
// pending trivia would be missed.
void Parser::consume_significant() {
  if (tokens_.current_is_end()) {
    builder_.token(static_cast<syntax_tree::RawKind>(SyntaxKind::Eof), "");
    return;
  }
  add_token(tokens_.current());
  tokens_.step_past_current();
}

// Looking for ';' in `f(a;b);`, the first one is passed over because `parens` is 1, and the second
// one matches. Each bracket kind has its own count, so a ']' with no open '[' stops the scan even
// inside an open '('.
bool Parser::until(SyntaxKind kind) {
  int braces = 0;
  int parens = 0;
  int brackets = 0;
  while (true) {
    consume_ws();
    if (at_end()) break;
    SyntaxKind current = tokens_.current_kind();
    // Tested before the counting below, so a closing bracket can itself be the `kind` looked for.
    if (braces == 0 && parens == 0 && brackets == 0 && current == kind) break;
    switch (current) {
      case SyntaxKind::LBrace: ++braces; break;
      case SyntaxKind::LParent: ++parens; break;
      case SyntaxKind::LBracket: ++brackets; break;
      case SyntaxKind::RBrace:
        // This '}' belongs to an enclosing rule: `expect` reports the missing `kind` and leaves
        // the brace unread.
        if (braces == 0) return expect(kind);
        --braces;
        break;
      case SyntaxKind::RParent:
        if (parens == 0) return expect(kind);
        --parens;
        break;
      case SyntaxKind::RBracket:
        if (brackets == 0) return expect(kind);
        --brackets;
        break;
      default: break;
    }
    consume();
  }
  return expect(kind);
}

SourceLocation Parser::current_token_location() const {
  // At the end an editor must show the problem on the last line (a missing
  // final "}"), so the empty span sits at the end of the input.
  if (at_end()) return {source_file_, Span{tokens_.end_offset(), 0}};
  // Taken at the cursor, so the span covers trivia when some is still pending.
  const LexedToken token = tokens_.token_at(tokens_.cursor());
  return {source_file_, Span{token.offset, token.text.size()}};
}

void Parser::error(std::string message) {
  if (nesting_limit_reached_) return;
  diags_.push_error_with_span(std::move(message), current_token_location());
}

void Parser::warning(std::string message) { diags_.push_warning(std::move(message), current_token_location()); }

std::shared_ptr<const syntax_tree::GreenTree> Parser::finish() { return builder_.finish(); }

SyntaxNode parse_source_file(SourceFile file, BuildDiagnostics& diags) {
  // The parser only views this text, so `file` is moved away only after parsing. A file without
  // text parses as empty input.
  std::string_view text = file->text() ? std::string_view(*file->text()) : std::string_view();
  DefaultParser parser(text, file, diags);
  i_tarno_compiler::parse_document(parser);
  return root_node(parser.finish(), std::move(file));
}

SyntaxNode parse(std::string source, std::optional<SourcePath> path, BuildDiagnostics& diags) {
  auto file = std::make_shared<const SourceFileInner>(path ? std::move(*path) : SourcePath(), std::move(source));
  return parse_source_file(std::move(file), diags);
}

}  // namespace i_tarno_compiler
