// Parser of the UI language: the parser core over lexed tokens, the syntax-tree
// wrappers that pair a tree cursor with its source file, and `parse`.
//
// Parsing never fails: any text, however broken, becomes a `Document` tree
// whose tokens concatenate to the text, plus diagnostics in the caller's
// collector. The tree holds no meaning (no lookup, no types).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/internal_error.h"
#include "compiler/diagnostics.h"
#include "compiler/lexer.h"
#include "compiler/syntax_tree/cursor.h"
#include "compiler/syntax_tree/green.h"

namespace i_tarno_compiler::parser {

using diagnostics::BuildDiagnostics;
using diagnostics::SourceFile;
using diagnostics::SourceLocation;
using diagnostics::Span;

class SyntaxNode;
class SyntaxToken;
class NodeOrToken;

class SyntaxToken {
 public:
  SyntaxToken(syntax_tree::Token token, SourceFile file) : token_(std::move(token)), file_(std::move(file)) {}

  SyntaxKind kind() const { return syntax_kind_from_raw(token_.kind()); }
  // Valid as long as any cursor of the tree lives.
  std::string_view text() const { return token_.text(); }
  syntax_tree::TextRange text_range() const { return token_.text_range(); }
  SyntaxNode parent() const;
  // The parent node and its ancestors, innermost first.
  class Ancestors;
  Ancestors parent_ancestors() const;
  std::optional<SyntaxToken> next_token() const;
  std::optional<SyntaxToken> prev_token() const;

  Span span() const { return {token_.text_range().start, token_.text_range().length()}; }
  const SourceFile& source_file() const { return file_; }
  SourceLocation to_source_location() const { return {file_, span()}; }

  const syntax_tree::Token& cursor() const { return token_; }
  bool operator==(const SyntaxToken& other) const { return token_ == other.token_; }

 private:
  syntax_tree::Token token_;
  SourceFile file_;
};

class NodeOrToken;

class SyntaxNode {
 public:
  SyntaxNode(syntax_tree::Node node, SourceFile file) : node_(std::move(node)), file_(std::move(file)) {}

  SyntaxKind kind() const { return syntax_kind_from_raw(node_.kind()); }
  // The concatenated texts of the node's tokens.
  std::string text() const { return node_.text(); }
  syntax_tree::TextRange text_range() const { return node_.text_range(); }
  std::optional<SyntaxNode> parent() const { return wrap(node_.parent()); }

  template <class Inner, class Value>
  class Iterator {
   public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(Inner inner, const SourceFile* file) : inner_(std::move(inner)), file_(file) {}
    Value operator*() const { return Value(*inner_, *file_); }
    Iterator& operator++() {
      ++inner_;
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const { return inner_ == other.inner_; }

   private:
    Inner inner_;
    const SourceFile* file_ = nullptr;
  };
  template <class InnerRange, class Value>
  struct Range {
    InnerRange inner;
    SourceFile file;
    auto begin() const { return Iterator<decltype(inner.begin()), Value>(inner.begin(), &file); }
    auto end() const { return Iterator<decltype(inner.begin()), Value>(inner.end(), &file); }
  };
  using ChildRange = Range<syntax_tree::Node::ChildRange, SyntaxNode>;
  using ElementRange = Range<syntax_tree::Node::ElementRange, NodeOrToken>;

  ChildRange children() const { return {node_.children(), file_}; }
  ElementRange children_with_tokens() const;
  std::optional<NodeOrToken> first_child_or_token() const;
  std::optional<SyntaxToken> first_token() const { return wrap(node_.first_token()); }
  std::optional<SyntaxToken> last_token() const { return wrap(node_.last_token()); }

  std::optional<SyntaxNode> child_node(SyntaxKind kind) const;
  std::optional<SyntaxToken> child_token(SyntaxKind kind) const;
  std::optional<std::string_view> child_text(SyntaxKind kind) const;

  Span span() const { return {node_.text_range().start, node_.text_range().length()}; }
  const SourceFile& source_file() const { return file_; }
  SourceLocation to_source_location() const { return {file_, span()}; }

  const syntax_tree::Node& cursor() const { return node_; }
  bool operator==(const SyntaxNode& other) const { return node_ == other.node_; }

  // Re-wraps library cursors with this node's file.
  std::optional<SyntaxNode> wrap(std::optional<syntax_tree::Node> node) const {
    if (!node) return std::nullopt;
    return SyntaxNode(std::move(*node), file_);
  }
  std::optional<SyntaxToken> wrap(std::optional<syntax_tree::Token> token) const {
    if (!token) return std::nullopt;
    return SyntaxToken(std::move(*token), file_);
  }

 private:
  syntax_tree::Node node_;
  SourceFile file_;
};

class NodeOrToken {
 public:
  NodeOrToken(SyntaxNode node) : node_(std::move(node)) {}
  NodeOrToken(SyntaxToken token) : token_(std::move(token)) {}
  NodeOrToken(const syntax_tree::Element& element, const SourceFile& file) {
    if (auto* node = element.as_node())
      node_.emplace(*node, file);
    else
      token_.emplace(*element.as_token(), file);
  }

  const SyntaxNode* as_node() const { return node_ ? &*node_ : nullptr; }
  const SyntaxToken* as_token() const { return token_ ? &*token_ : nullptr; }
  SyntaxKind kind() const { return node_ ? node_->kind() : token_->kind(); }
  syntax_tree::TextRange text_range() const { return node_ ? node_->text_range() : token_->text_range(); }
  Span span() const { return node_ ? node_->span() : token_->span(); }
  const SourceFile& source_file() const { return node_ ? node_->source_file() : token_->source_file(); }
  SourceLocation to_source_location() const { return {source_file(), span()}; }
  // "Node(...)" or "Token(...)".
  std::string debug_string() const;

 private:
  std::optional<SyntaxNode> node_;
  std::optional<SyntaxToken> token_;
};

class SyntaxToken::Ancestors {
 public:
  explicit Ancestors(std::optional<SyntaxNode> first) : first_(std::move(first)) {}
  class Iterator {
   public:
    using value_type = SyntaxNode;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(std::optional<SyntaxNode> current) : current_(std::move(current)) {}
    const SyntaxNode& operator*() const { return *current_; }
    const SyntaxNode* operator->() const { return &*current_; }
    Iterator& operator++() {
      current_ = current_->parent();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const {
      if (!current_ || !other.current_) return current_.has_value() == other.current_.has_value();
      return *current_ == *other.current_;
    }

   private:
    std::optional<SyntaxNode> current_;
  };
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(); }

 private:
  std::optional<SyntaxNode> first_;
};

// Where an absent node has no position: no file, the invalid span.
SourceLocation to_source_location(const std::optional<SyntaxNode>& node);

// Debug form of a node: its kind and text range, then its children indented,
// tokens with their text quoted. Used by the parser's tests.
std::string debug_tree(const SyntaxNode& node);

// One lexed token: its kind, its text (a view into the source file's text) and
// its byte offset.
struct LexedToken {
  SyntaxKind kind = SyntaxKind::Eof;
  std::string_view text;
  std::size_t offset = 0;
};

// Splits a whole text into tokens: a leading byte order mark becomes whitespace,
// a character that starts no token becomes a one-character `Error` token. The
// tokens view `text`, which must outlive them.
std::vector<LexedToken> lex(std::string_view text);

namespace parser_trait {

using syntax_tree::Checkpoint;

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
  NodeGuard start_node_at(Checkpoint checkpoint, SyntaxKind kind) {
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
  void start_node_at_impl(Checkpoint checkpoint, SyntaxKind kind) {
    if (kind != SyntaxKind::Document) consume_ws();
    builder_.start_node_at(checkpoint, static_cast<syntax_tree::RawKind>(kind));
    enter(kind);
  }
  // The builder stops the program when no node is open.
  void finish_node_impl(SyntaxKind kind) {
    depth_ -= nesting_cost(kind);
    builder_.finish_node();
  }
  Checkpoint checkpoint() const { return builder_.checkpoint(); }

  // The current significant token (trivia before it are added to the tree), or
  // the empty `Eof` token at the end.
  LexedToken peek() {
    consume_ws();
    return token_at(current_);
  }
  SyntaxKind peek_kind() {
    consume_ws();
    return current_kind_;
  }
  std::string_view peek_text() { return peek().text; }
  // The n-th significant token after the current one (0 is the current one).
  // Inline, like `nth_kind`: as a call it returns the token through memory.
  LexedToken nth(std::size_t n) { return token_at(nth_index(n)); }
  // Its kind alone: most lookaheads only ask for the kind.
  SyntaxKind nth_kind(std::size_t n) { return kind_at(nth_index(n)); }
  // Walks the significant tokens from the current one without moving the
  // parser. For scans of unbounded length, where calling `nth` for each step
  // would be quadratic.
  class Lookahead {
   public:
    // The token reached; the empty `Eof` token past the end.
    LexedToken token() const {
      parser_->check_not_dropped(index_);
      return parser_->token_at(index_);
    }
    void advance() {
      parser_->check_not_dropped(index_);
      if (parser_->has_token(index_)) index_ = parser_->significant_from(index_ + 1);
    }

   private:
    friend class Parser;
    Lookahead(const Parser& parser, std::size_t index) : parser_(&parser), index_(index) {}
    const Parser* parser_;
    std::size_t index_;
  };
  // At the current token (`nth(0)`).
  Lookahead lookahead() {
    consume_ws();
    return Lookahead(*this, current_);
  }
  // Adds the current token to the tree and advances; at the end adds an empty `Eof`.
  void consume() {
    if (cursor_ < current_) {
      consume_trivia();
      return;
    }
    consume_significant();
  }
  bool test(SyntaxKind kind) {
    consume_ws();
    if (current_kind_ != kind) return false;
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
    if (cursor_ < current_) add_trivia();
  }
  SourceLocation current_token_location() const;
  bool at_end() const { return !has_token(cursor_); }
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
  // Token `i` (which must exist) to the tree, as it is. Inlined into the
  // few loops that add tokens: as a call it spills registers for every token.
  [[gnu::always_inline]] void add_token(std::size_t i) {
    const CompactToken* token = &tokens_[i - first_];
    const std::uint32_t start = token[0].offset;
    builder_.token(static_cast<syntax_tree::RawKind>(token[0].kind),
                   std::string_view(base_ + (start - base_offset_), token[1].offset - start));
  }
  // Where `nth(n)` is: `lexed_count_`, the end marker, past the end.
  std::size_t nth_index(std::size_t n) {
    consume_ws();
    std::size_t index = current_;
    for (; n > 0 && index != lexed_count_; --n) index = significant_from(index + 1);
    return index;
  }
  // The first significant token from `i` on (`lexed_count_` at the end),
  // lexing as far as needed.
  std::size_t significant_from(std::size_t i) const {
    while (true) {
      // The end marker is not trivia, so the scan needs no bound.
      const CompactToken* token = &tokens_[i - first_];
      while (is_trivia(token->kind)) {
        ++token;
        ++i;
      }
      if (i < lexed_count_ || !lex_up_to(i)) return i;
    }
  }
  // Moves `current_` to the first significant token from `i` on.
  void find_significant(std::size_t i) {
    current_ = significant_from(i);
    current_kind_ = kind_at(current_);
  }
  // Tokens are kept as offset and kind, 8 bytes each, and a text is lexed
  // as the parser goes: only a window around the current token is kept, so
  // a large document's tokens never sit in memory all at once and its text is
  // read while it is still in the caches. The text of a token runs from its
  // offset to the next one's: the last entry is an end marker, an `Eof` at
  // `lexed_end_`, so every token has a next one and scans over trivia stop
  // there without a bound check. Token vectors whose texts do not lie back to
  // back in one text are described over a copy of their texts that does, and
  // keep the tokens as given in `loose_tokens_` for lookups. Indices are
  // absolute; a `Lookahead` is valid until the parser next consumes.
  using CompactToken = lexer::TokenStart;
  static constexpr std::size_t kWindow = 4096;  // tokens behind the cursor before they are dropped
  static constexpr std::size_t kBatch = 256;    // tokens lexed at a time

  // Token `i` exists (lexing up to it when needed).
  bool has_token(std::size_t i) const { return i < lexed_count_ || lex_up_to(i); }
  // `i` must exist or be `lexed_count_` (the end marker's `Eof`).
  SyntaxKind kind_at(std::size_t i) const { return tokens_[i - first_].kind; }
  // The empty `Eof` token past the end.
  LexedToken token_at(std::size_t i) const {
    if (!has_token(i)) return {};
    if (!loose_tokens_.empty()) return loose_tokens_[i];
    const CompactToken* token = &tokens_[i - first_];
    const std::uint32_t start = token[0].offset;
    return {token[0].kind, std::string_view(base_ + (start - base_offset_), token[1].offset - start), start};
  }
  void check_not_dropped(std::size_t i) const {
    if (i < first_) i_tarno_common::internal_error("lookahead used after the parser moved past it");
  }
  bool lex_up_to(std::size_t i) const;
  // Forgets the tokens behind the cursor; they are never read again.
  void drop_consumed() const;

  syntax_tree::GreenNodeBuilder builder_;
  mutable std::vector<CompactToken> tokens_;
  std::vector<LexedToken> loose_tokens_;
  std::string loose_text_;  // their texts back to back, which `tokens_` then describes
  const char* base_ = nullptr;  // where the text at offset `base_offset_` lies
  std::uint32_t base_offset_ = 0;
  mutable std::size_t first_ = 0;        // index of tokens_[0]
  mutable std::size_t lexed_count_ = 0;  // first_ + tokens_.size() - 1: the end marker is no token
  // Lexing state of a text lexed as the parser goes.
  std::string_view text_;
  mutable std::size_t lexed_end_ = 0;
  mutable lexer::LexerState lexer_state_;
  mutable bool lexed_all_ = true;
  // The next token to add to the tree, which may be trivia.
  std::size_t cursor_ = 0;
  // The first significant token at or after `cursor_` (`lexed_count_` at the
  // end) and its kind (`Eof` at the end): kept up to date as the cursor moves,
  // so that asking for the current token never rescans the trivia.
  std::size_t current_ = 0;
  SyntaxKind current_kind_ = SyntaxKind::Eof;
  BuildDiagnostics& diags_;
  SourceFile source_file_;
  std::size_t depth_ = 0;
  bool nesting_limit_reached_ = false;
};

}  // namespace parser_trait

using DefaultParser = parser_trait::Parser;

// Parses a whole source text into a `Document` tree. The text is moved into the
// new source file (its path empty without one); every syntax problem becomes a
// diagnostic in `diags`. Linear in the text; recursion is bounded by the
// nesting limit.
SyntaxNode parse(std::string source, std::optional<source_path::SourcePath> path, BuildDiagnostics& diags);

// Parses a text already held by a source file.
SyntaxNode parse_source_file(SourceFile file, BuildDiagnostics& diags);

}  // namespace i_tarno_compiler::parser
