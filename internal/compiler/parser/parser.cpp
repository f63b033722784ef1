/*
 * Turns source text into tokens, offers them to the grammar through a cursor and wraps the
 * finished tree together with its source file, which the wrappers hand on to the nodes and tokens
 * reached from them. The parser stores where tokens start rather than their texts. `cursor_` is
 * the next token to enter the tree and `current_` the next significant one; the trivia between
 * them has to be added first. Tokens are either given up front or lexed in batches as the grammar
 * looks ahead. A parse constructs the parser, runs `parse_document` and then calls `finish`.
 */
#include "compiler/parser/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "common/internal_error.h"
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser {

SyntaxNode SyntaxToken::parent() const { return SyntaxNode(token_.parent(), file_); }

SyntaxToken::Ancestors SyntaxToken::parent_ancestors() const { return Ancestors(parent()); }

std::optional<SyntaxToken> SyntaxToken::next_token() const {
  auto next = token_.next_token();
  if (!next) return std::nullopt;
  return SyntaxToken(std::move(*next), file_);
}

std::optional<SyntaxToken> SyntaxToken::prev_token() const {
  auto prev = token_.prev_token();
  if (!prev) return std::nullopt;
  return SyntaxToken(std::move(*prev), file_);
}

SyntaxNode::ElementRange SyntaxNode::children_with_tokens() const { return {node_.children_with_tokens(), file_}; }

std::optional<NodeOrToken> SyntaxNode::first_child_or_token() const {
  auto first = node_.first_child_or_token();
  if (!first) return std::nullopt;
  return NodeOrToken(*first, file_);
}

std::optional<SyntaxNode> SyntaxNode::child_node(SyntaxKind kind) const {
  auto raw = static_cast<syntax_tree::RawKind>(kind);
  for (const auto& child : node_.children())
    if (child.kind() == raw) return SyntaxNode(child, file_);
  return std::nullopt;
}

// Scans the green children and builds a tree token only for the first match, at the same index;
// child nodes are not searched.
std::optional<SyntaxToken> SyntaxNode::child_token(SyntaxKind kind) const {
  auto raw = static_cast<syntax_tree::RawKind>(kind);
  const syntax_tree::GreenNode& green = node_.green();
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const auto& child = green.child(i).element;
    if (child.is_token() && child.kind() == raw) return SyntaxToken(*node_.child_or_token(i)->as_token(), file_);
  }
  return std::nullopt;
}

// Same scan as `child_token`, but the text is read straight from the node without building a
// token.
std::optional<std::string_view> SyntaxNode::child_text(SyntaxKind kind) const {
  auto raw = static_cast<syntax_tree::RawKind>(kind);
  const syntax_tree::GreenNode& green = node_.green();
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const auto& child = green.child(i).element;
    if (child.is_token() && child.kind() == raw) return node_.child_text(i);
  }
  return std::nullopt;
}

std::string NodeOrToken::debug_string() const {
  auto range = text_range();
  std::string inner = fmt::format("{}@{}..{}", debug_name(kind()), range.start, range.end);
  return node_ ? "Node(" + inner + ")" : "Token(" + inner + ")";
}

SourceLocation to_source_location(const std::optional<SyntaxNode>& node) {
  if (!node) return {};
  return node->to_source_location();
}

namespace {

// Line breaks, tabs, quotes and backslashes are escaped so that a token stays on one line of the
// dump; other bytes pass through unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// With a stack of the nodes still to print, not a call per level: trees can be
// as deep as their text is long.
void debug_tree_into(const SyntaxNode& root, std::string& out) {
  std::vector<std::pair<NodeOrToken, int>> pending;
  pending.emplace_back(NodeOrToken(root), 0);
  while (!pending.empty()) {
    // Moved out before the pop, which destroys the stack entry.
    auto [element, indent] = std::move(pending.back());
    pending.pop_back();
    if (const SyntaxToken* token = element.as_token()) {
      // An empty string padded to the width `indent` produces the indentation, two spaces per
      // level.
      auto range = token->text_range();
      out += fmt::format("{:{}}{}@{}..{} \"{}\"\n", "", indent, debug_name(token->kind()), range.start, range.end,
                         escaped(token->text()));
      continue;
    }
    const SyntaxNode& node = *element.as_node();
    auto range = node.text_range();
    out += fmt::format("{:{}}{}@{}..{}\n", "", indent, debug_name(node.kind()), range.start, range.end);
    const std::size_t first = pending.size();
    for (const NodeOrToken& child : node.children_with_tokens()) pending.emplace_back(child, indent + 2);
    // The last entry is printed next, so the children just pushed are turned round: a, b, c become
    // c, b, a and a comes out first.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

}  // namespace

std::string debug_tree(const SyntaxNode& node) {
  std::string out;
  debug_tree_into(node, out);
  return out;
}

namespace {

// A text too long for the batch lexer's offsets, one token at a time.
std::vector<LexedToken> lex_one_at_a_time(std::string_view text, std::size_t pos, std::vector<LexedToken> tokens) {
  // One state serves the whole text, since the lexer carries it from each token to the next.
  lexer::LexerState state;
  while (pos < text.size()) {
    std::string_view rest = text.substr(pos);
    auto token = lexer::lex_next_token(rest, state);
    // Where no rule matches, one decoded character becomes an `Error` token, so the loop moves on
    // and the text stays fully covered.
    const std::size_t len = token ? token->first : lexer::decode_utf8(rest, 0).second;
    tokens.push_back({token ? token->second : SyntaxKind::Error, rest.substr(0, len), pos});
    pos += len;
  }
  return tokens;
}

}  // namespace

std::vector<LexedToken> lex(std::string_view text) {
  std::vector<LexedToken> tokens;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    // A leading byte order mark becomes a whitespace token, so the tokens still cover the text
    // from offset 0.
    tokens.push_back({SyntaxKind::Whitespace, text.substr(0, 3), 0});
    pos = 3;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return lex_one_at_a_time(text, pos, std::move(tokens));
  // The batch lexer the parser uses, in one batch: it picks the rule from the
  // first byte instead of trying them in turn. Dense sources run at under three
  // bytes a token; an unused reserve is not touched.
  std::vector<lexer::TokenStart> starts;
  starts.reserve(text.size() / 2 + 1);
  lexer::LexerState state;
  lexer::lex_tokens(text, pos, state, starts, text.size());
  tokens.reserve(tokens.size() + starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t offset = starts[i].offset;
    // The lexer gives only starts, so a token ends where the next begins and the last one ends
    // with the text: starts 0, 3 and 4 in 9 bytes give lengths 3, 1 and 5.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].offset : text.size();
    tokens.push_back({starts[i].kind, text.substr(offset, end - offset), offset});
  }
  return tokens;
}

namespace parser_trait {

Parser::Parser(std::vector<LexedToken> tokens, SourceFile source_file, BuildDiagnostics& diags)
    : diags_(diags), source_file_(std::move(source_file)) {
  // Compact tokens follow each other without gaps, both in their offsets and in memory, and end
  // within 32 bits. Then a start and a kind are enough for each, and the text can be read in
  // place. An empty list is not compact and takes the copying branch.
  bool compact = !tokens.empty() && tokens.back().offset + tokens.back().text.size() <=
                                        std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; compact && i < tokens.size(); ++i) {
    const LexedToken& token = tokens[i];
    // After "ab" at offset 0, for example, the next token must have offset 2 and its text must
    // begin two bytes after the first one's.
    compact = (i == 0 || token.offset == tokens[i - 1].offset + tokens[i - 1].text.size()) &&
              token.text.data() == tokens[0].text.data() + (token.offset - tokens[0].offset);
  }
  tokens_.reserve(tokens.size() + 1);
  if (compact) {
    for (const LexedToken& token : tokens) tokens_.push_back({static_cast<std::uint32_t>(token.offset), token.kind});
    base_ = tokens[0].text.data();
    base_offset_ = static_cast<std::uint32_t>(tokens[0].offset);
    lexed_end_ = tokens.back().offset + tokens.back().text.size();
  } else {
    // The texts are copied back to back, so that tokens go to the tree the one
    // way compact ones do; the tokens as given answer the lookups.
    for (const LexedToken& token : tokens) {
      // Comparing with the room that is left, instead of adding the sizes, keeps the check itself
      // from overflowing.
      if (token.text.size() > std::numeric_limits<std::uint32_t>::max() - loose_text_.size())
        i_tarno_common::internal_error("token texts longer than 4 GiB");
      tokens_.push_back({static_cast<std::uint32_t>(loose_text_.size()), token.kind});
      loose_text_ += token.text;
    }
    // Taken only after the last append, because growing the string may move its buffer.
    base_ = loose_text_.data();
    lexed_end_ = loose_text_.size();
    loose_tokens_ = std::move(tokens);
  }
  // Counted before the end marker goes in, so the marker's index equals `lexed_count_`.
  lexed_count_ = tokens_.size();
  tokens_.push_back({static_cast<std::uint32_t>(lexed_end_), SyntaxKind::Eof});
  // The length is relative to the first token: compact tokens running from offset 10 to 25 give a
  // source of 15 bytes.
  builder_.set_source({base_, lexed_end_ - base_offset_});
  find_significant(0);
}

// Starts with no more than a byte order mark and the end marker; the rest is lexed by `lex_up_to`
// on demand. The text is not copied here, so it must outlive the parser's use of it.
Parser::Parser(std::string_view text, SourceFile source_file, BuildDiagnostics& diags)
    : text_(text), diags_(diags), source_file_(std::move(source_file)) {
  // The tree cannot hold a text this long either.
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    i_tarno_common::internal_error("source text longer than 4 GiB");
  base_ = text.data();
  builder_.set_source(text);
  tokens_.reserve(kWindow + 2 * kBatch);
  lexed_all_ = text.empty();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    tokens_.push_back({0, SyntaxKind::Whitespace});
    lexed_end_ = 3;
    // A text of nothing but the mark has no more tokens to lex.
    lexed_all_ = text.size() == 3;
    lexed_count_ = 1;
  }
  tokens_.push_back({static_cast<std::uint32_t>(lexed_end_), SyntaxKind::Eof});
  find_significant(0);
}

// Whether token `i` exists, lexing more batches until it does or the text ends. Indices count from
// the start of the text, not of the buffer: `tokens_[0]` is token `first_`. Asking for an index
// past the last token lexes everything and returns false.
bool Parser::lex_up_to(std::size_t i) const {
  while (!lexed_all_ && i >= lexed_count_) {
    // Moving what lies ahead costs no more than what is dropped, so a scan
    // that looked far ahead never makes the drops quadratic.
    const std::size_t behind = cursor_ - first_;
    if (behind >= kWindow && 2 * behind >= tokens_.size()) drop_consumed();
    tokens_.pop_back();  // the end marker, put back after the new tokens
    lexed_end_ = lexer::lex_tokens(text_, lexed_end_, lexer_state_, tokens_, kBatch);
    lexed_all_ = lexed_end_ >= text_.size();
    // Read while the end marker is off the buffer: with `first_` at 100 and 50 tokens held, 150
    // have been lexed.
    lexed_count_ = first_ + tokens_.size();
    tokens_.push_back({static_cast<std::uint32_t>(lexed_end_), SyntaxKind::Eof});
  }
  return i < lexed_count_;
}

void Parser::drop_consumed() const {
  // Only for a text lexed as the parser goes; the tokens ahead of the cursor
  // move to the front.
  const std::size_t behind = cursor_ - first_;
  tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(behind));
  // Moving `first_` along with the erased tokens keeps the indices in `cursor_`, `current_` and
  // `lexed_count_` valid.
  first_ = cursor_;
}

namespace {

// The weight of each node kind, used to fill `kNestingCosts`, so values must fit in 8 bits. A kind
// without a case of its own weighs 1.
constexpr std::size_t nesting_cost_of(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::RepeatedElement:
    case SyntaxKind::ConditionalElement:
    case SyntaxKind::Array:
      return 3;
    case SyntaxKind::FunctionCallExpression:
      return 4;
    case SyntaxKind::ConditionalExpression:
      return 0;
    default:
      return 1;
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
  // Reported before the flag is set, because `error` drops every message once it is. The remaining
  // tokens are then consumed into the tree, which leaves the grammar at the end of the input.
  error(fmt::format("Maximum nesting level of {} reached: split this code into smaller parts", kNestingLimit));
  nesting_limit_reached_ = true;
  while (!at_end()) consume();
}

void Parser::report_expected(SyntaxKind kind) { error("Syntax error: expected " + display_name(kind)); }

// Moves the pending trivia into the tree and leaves `cursor_` at `current_`.
void Parser::add_trivia() {
  for (; cursor_ < current_; ++cursor_) add_token(cursor_);
}

// Adds a single trivia token; `current_` lies further on and stays put, so this needs `cursor_` to
// be before it.
void Parser::consume_trivia() {
  add_token(cursor_);
  ++cursor_;
}

// Adds the token at `current_` and jumps past it. Trivia still pending at `cursor_` would be
// skipped and missing from the tree, so it must be added beforehand.
void Parser::consume_significant() {
  // At the end marker an empty `Eof` token is added and nothing advances, so the call can be
  // repeated there.
  if (current_ == lexed_count_) {
    builder_.token(static_cast<syntax_tree::RawKind>(SyntaxKind::Eof), "");
    return;
  }
  add_token(current_);
  cursor_ = current_ + 1;
  find_significant(cursor_);
}

// Consumes tokens up to the first `kind` outside any bracket opened on the way, then leaves the
// result to `expect`. Looking for a semicolon in `a { b; } c; d`, it passes the one inside the
// braces, where `braces` is 1, and stops at the one after `c`.
bool Parser::until(SyntaxKind kind) {
  int braces = 0;
  int parens = 0;
  int brackets = 0;
  while (true) {
    consume_ws();
    if (at_end()) break;
    SyntaxKind current = current_kind_;
    if (braces == 0 && parens == 0 && brackets == 0 && current == kind) break;
    switch (current) {
      case SyntaxKind::LBrace: ++braces; break;
      case SyntaxKind::LParent: ++parens; break;
      case SyntaxKind::LBracket: ++brackets; break;
      case SyntaxKind::RBrace:
        // A closing brace that was not opened here belongs to an enclosing construct, so the scan
        // stops without consuming it. If `kind` is the brace itself, `expect` finds it even when a
        // parenthesis is still open.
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

// Uses `cursor_`, not `current_`, so pending trivia is what gets located. At the end the span is
// empty at offset 0.
SourceLocation Parser::current_token_location() const {
  if (at_end()) return {source_file_, Span{0, 0}};
  const LexedToken token = token_at(cursor_);
  return {source_file_, Span{token.offset, token.text.size()}};
}

void Parser::error(std::string message) {
  // Past the nesting limit the rest is only swallowed, and errors about it would be mere
  // consequences of the one already reported.
  if (nesting_limit_reached_) return;
  diags_.push_error_with_span(std::move(message), current_token_location());
}

void Parser::warning(std::string message) { diags_.push_warning(std::move(message), current_token_location()); }

std::shared_ptr<const syntax_tree::GreenTree> Parser::finish() { return builder_.finish(); }

}  // namespace parser_trait

SyntaxNode parse_source_file(SourceFile file, BuildDiagnostics& diags) {
  // A file without text is parsed as an empty one. The parser reads the file's string in place and
  // holds a share of the file, which keeps that string alive while it runs.
  std::string_view text = file->text() ? std::string_view(*file->text()) : std::string_view();
  DefaultParser parser(text, file, diags);
  grammar::parse_document(parser);
  return SyntaxNode(syntax_tree::Node::new_root(parser.finish()), std::move(file));
}

SyntaxNode parse(std::string source, std::optional<source_path::SourcePath> path, BuildDiagnostics& diags) {
  // The source is moved into the file before parsing, so the file owns the text that the parser
  // reads. Without a path the file gets a default one.
  auto file = std::make_shared<const diagnostics::SourceFileInner>(path ? std::move(*path) : source_path::SourcePath(),
                                                                   std::move(source));
  return parse_source_file(std::move(file), diags);
}

}  // namespace i_tarno_compiler::parser
