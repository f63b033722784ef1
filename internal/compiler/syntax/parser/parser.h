// Parser of the UI language: the parser core over lexed tokens and `parse`.
//
// Parsing never fails: any text, however broken, becomes a `Document` tree
// whose tokens concatenate to the text, plus diagnostics in the caller's
// collector. The tree holds no meaning (no lookup, no types).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/internal_error.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/parser/token_source.h"
#include "compiler/syntax_tree/cursor.h"
#include "compiler/syntax_tree/green.h"

namespace i_tarno_compiler {

// The parser the grammar rules drive: a cursor over the token vector and a tree
// builder. Trivia (whitespace, comments) are added to the tree as they are
// skipped, so they land in whatever node is open at that moment. After the
// nesting limit is exceeded once, errors are no longer reported and the rest of
// the input is swallowed by the innermost node.
class Parser {
 public:
  static constexpr std::size_t kNestingLimit = 256;

  Parser(std::vector<LexedToken> tokens, SourceFile source_file, BuildDiagnostics& diags);
  // Lexes `text` itself; the text must outlive the parser.
  Parser(std::string_view text, SourceFile source_file, BuildDiagnostics& diags);

  // Closes the node it opened when it goes out of scope.
  class [[nodiscard]] NodeGuard {
   public:
    NodeGuard(Parser& parser, SyntaxKind kind) : parser_(parser), kind_(kind) {}
    NodeGuard(const NodeGuard&) = delete;
    NodeGuard& operator=(const NodeGuard&) = delete;
    ~NodeGuard() { parser_.finish_node_impl(kind_); }

   private:
    Parser& parser_;
    SyntaxKind kind_;
  };
  NodeGuard start_node(SyntaxKind kind) {
    start_node_impl(kind);
    return NodeGuard(*this, kind);
  }
  NodeGuard start_node_at(syntax_tree::Checkpoint checkpoint, SyntaxKind kind) {
    start_node_at_impl(checkpoint, kind);
    return NodeGuard(*this, kind);
  }
  // Starts and finishes a node around nothing.
  void empty_node(SyntaxKind kind) {
    start_node_impl(kind);
    finish_node_impl(kind);
  }

  void start_node_impl(SyntaxKind kind) {
    if (kind != SyntaxKind::Document) consume_ws();
    builder_.start_node(static_cast<syntax_tree::RawKind>(kind));
    enter(kind);
  }
  void start_node_at_impl(syntax_tree::Checkpoint checkpoint, SyntaxKind kind) {
    if (kind != SyntaxKind::Document) consume_ws();
    builder_.start_node_at(checkpoint, static_cast<syntax_tree::RawKind>(kind));
    enter(kind);
  }
  // The builder stops the program when no node is open.
  void finish_node_impl(SyntaxKind kind) {
    depth_ -= nesting_cost(kind);
    builder_.finish_node();
  }
  syntax_tree::Checkpoint checkpoint() const { return builder_.checkpoint(); }

  // The current significant token (trivia before it are added to the tree), or
  // the empty `Eof` token at the end.
  LexedToken peek() {
    consume_ws();
    return tokens_.token_at(tokens_.current());
  }
  SyntaxKind peek_kind() {
    consume_ws();
    return tokens_.current_kind();
  }
  std::string_view peek_text() { return peek().text; }
  // The n-th significant token after the current one (0 is the current one).
  // Inline, like `nth_kind`: as a call it returns the token through memory.
  LexedToken nth(std::size_t n) { return tokens_.token_at(nth_index(n)); }
  // Its kind alone: most lookaheads only ask for the kind.
  SyntaxKind nth_kind(std::size_t n) { return tokens_.kind_at(nth_index(n)); }
  // Walks the significant tokens from the current one without moving the
  // parser. For scans of unbounded length, where calling `nth` for each step
  // would be quadratic.
  class Lookahead {
   public:
    // The token reached; the empty `Eof` token past the end.
    LexedToken token() const {
      tokens_->check_not_dropped(index_);
      return tokens_->token_at(index_);
    }
    void advance() {
      tokens_->check_not_dropped(index_);
      if (tokens_->has_token(index_)) index_ = tokens_->significant_from(index_ + 1);
    }

   private:
    friend class Parser;
    Lookahead(const TokenSource& tokens, std::size_t index) : tokens_(&tokens), index_(index) {}
    const TokenSource* tokens_;
    std::size_t index_;
  };
  // At the current token (`nth(0)`).
  Lookahead lookahead() {
    consume_ws();
    return Lookahead(tokens_, tokens_.current());
  }
  // Adds the current token to the tree and advances; at the end adds an empty `Eof`.
  void consume() {
    if (tokens_.cursor() < tokens_.current()) {
      consume_trivia();
      return;
    }
    consume_significant();
  }
  bool test(SyntaxKind kind) {
    consume_ws();
    if (tokens_.current_kind() != kind) return false;
    consume_significant();
    return true;
  }
  // `test`, reporting "Syntax error: expected ..." when it fails.
  bool expect(SyntaxKind kind) {
    if (test(kind)) return true;
    report_expected(kind);
    return false;
  }
  // Skips to the next `kind` at bracket depth 0 (or a closing bracket that
  // would leave the current depth), then `expect`s it.
  bool until(SyntaxKind kind);
  void error(std::string message);
  void warning(std::string message);

  void consume_ws() {
    if (tokens_.cursor() < tokens_.current()) add_trivia();
  }
  SourceLocation current_token_location() const;
  bool at_end() const { return tokens_.at_end(); }
  bool nesting_limit_reached() const { return nesting_limit_reached_; }
  const SourceFile& source_file() const { return source_file_; }

  // Ends the parse; exactly one root node must have been built.
  std::shared_ptr<const syntax_tree::GreenTree> finish();

 private:
  // How deep a node of each kind counts towards the nesting limit.
  static const std::array<std::uint8_t, kSyntaxKindCount> kNestingCosts;
  static std::size_t nesting_cost(SyntaxKind kind) { return kNestingCosts[static_cast<std::uint16_t>(kind)]; }
  void enter(SyntaxKind kind) {
    depth_ += nesting_cost(kind);
    if (depth_ >= kNestingLimit && !nesting_limit_reached_) swallow_rest();
  }
  // Reports the nesting limit and adds every token left to the open node.
  void swallow_rest();
  void report_expected(SyntaxKind kind);
  // Adds the trivia between the cursor and the current significant token.
  void add_trivia();
  // Adds the current significant token (an empty `Eof` at the end) and moves
  // to the next one.
  void consume_significant();
  // Adds the trivia token at the cursor: the grammar consumed without looking
  // at the current token first.
  void consume_trivia();
  // Token `i` (which must exist) to the tree, as it is.
  void add_token(std::size_t i) {
    const LexedToken token = tokens_.existing_token(i);
    builder_.token(static_cast<syntax_tree::RawKind>(token.kind), token.text);
  }
  std::size_t nth_index(std::size_t n) {
    consume_ws();
    return tokens_.nth_index(n);
  }

  syntax_tree::GreenNodeBuilder builder_;
  TokenSource tokens_;
  BuildDiagnostics& diags_;
  SourceFile source_file_;
  std::size_t depth_ = 0;
  bool nesting_limit_reached_ = false;
};

using DefaultParser = Parser;

// Parses a whole source text into a `Document` tree. The text is moved into the
// new source file (its path empty without one); every syntax problem becomes a
// diagnostic in `diags`. Linear in the text; recursion is bounded by the
// nesting limit.
SyntaxNode parse(std::string source, std::optional<SourcePath> path, BuildDiagnostics& diags);

// Parses a text already held by a source file.
SyntaxNode parse_source_file(SourceFile file, BuildDiagnostics& diags);

}  // namespace i_tarno_compiler
