// The formatting engine's pieces below `format_node`: the child sequence the
// rules consume and the child loops over it, and the lookaround of tokens.
// Private to the formatter and its tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "lsp/fmt/fmt.h"

namespace tarno_lsp::formatter {

// A child taken from a `ChildSequence`, or none: read like an optional, but
// two words without a flag. The loops keep it across calls, and the flag byte
// of an optional made GCC store the pair whole and reload half of it, which
// stalled the processor on each child.
class NextChild {
 public:
  NextChild() = default;
  explicit NextChild(i_tarno_compiler::syntax_tree::ElementView view) : view_(view) {}
  explicit operator bool() const { return view_.slot != nullptr; }
  bool has_value() const { return view_.slot != nullptr; }
  const i_tarno_compiler::syntax_tree::ElementView& operator*() const { return view_; }
  const i_tarno_compiler::syntax_tree::ElementView* operator->() const { return &view_; }

 private:
  i_tarno_compiler::syntax_tree::ElementView view_;
};

// The children of one node, consumed from the front; `peek` looks at the next
// one without consuming it. Built on a view, the view must stay in place while
// the sequence is used; built on a cursor, the sequence keeps the tree alive.
class ChildSequence {
 public:
  explicit ChildSequence(const i_tarno_compiler::syntax_tree::NodeView& node)
      : node_(&node), count_(node.child_count()) {}
  explicit ChildSequence(const i_tarno_compiler::SyntaxNode& node);
  // One child is the parent's view plus an index: no sibling walk.
  NextChild next() {
    if (next_ == count_) return {};
    return NextChild(take());
  }
  // The next child; the sequence must not be empty.
  i_tarno_compiler::syntax_tree::ElementView take() { return node_->child(next_++); }
  // The pointer stays valid until the next call of `peek` or `next`.
  const i_tarno_compiler::syntax_tree::ElementView* peek() const {
    if (next_ == count_) return nullptr;
    // Made on demand: rules peek at few children, so the sequence does not
    // keep a view of the next one ready for each `next`.
    peeked_ = node_->child(next_);
    return &peeked_;
  }
  bool empty() const { return next_ == count_; }

 private:
  std::unique_ptr<const i_tarno_compiler::syntax_tree::ViewAnchor> anchor_;
  const i_tarno_compiler::syntax_tree::NodeView* node_;
  std::uint32_t next_ = 0;
  std::uint32_t count_;
  mutable i_tarno_compiler::syntax_tree::ElementView peeked_;
};

// `format_node` on a view.
Result format_node(const i_tarno_compiler::syntax_tree::NodeView& node, FileWriter& writer, FormatState& state);

// Writes one child: a node through `format_node`, a token by the whitespace
// rules of the engine.
Result fold(const i_tarno_compiler::syntax_tree::ElementView& element, FileWriter& writer, FormatState& state);

// The whitespace a rule asks for in front of the next child it expects.
enum class Prefix { None, Space };

// Advances to the next child of one of `kinds`, writing the trivia on the way;
// `prefix` is added to the pending whitespace first. An unexpected
// child is written all the same and answers none, with a warning.
Outcome<std::optional<i_tarno_compiler::SyntaxKind>> whitespace_to_one_of(
    ChildSequence& children, std::initializer_list<i_tarno_compiler::SyntaxKind> kinds, FileWriter& writer,
    FormatState& state, Prefix prefix);

Outcome<bool> whitespace_to(ChildSequence& children, i_tarno_compiler::SyntaxKind kind, FileWriter& writer,
                            FormatState& state, Prefix prefix);

// Folds every remaining child.
Result finish_node(ChildSequence& children, FileWriter& writer, FormatState& state);

// The token just before `token` is whitespace holding a line feed.
bool has_newline_before(const i_tarno_compiler::syntax_tree::ElementView& token);
// For a node its own kind; for a token the kind of the first token from it on
// that is neither whitespace nor a comment.
std::optional<i_tarno_compiler::SyntaxKind> next_non_trivia_token_kind(
    const i_tarno_compiler::syntax_tree::ElementView& element);
// The kind of the first token from `token` backwards that is not trivia.
std::optional<i_tarno_compiler::SyntaxKind> prev_non_trivia_token_kind(
    const i_tarno_compiler::syntax_tree::ElementView& token);

// ----- What the rules use of the engine. Unlike the doors above, these leave
// the writer unsynced: they run inside a run.

// The one writer the engine writes to: a stream, or a buffer.
using Writer = FileWriter;

// The prefixes of the rules, shorter.
inline constexpr Prefix kNone = Prefix::None;
inline constexpr Prefix kSpace = Prefix::Space;

#define TARNO_FMT_TRY(expr)                                                                                      \
  do {                                                                                                           \
    if (auto fmt_try_result = (expr); !fmt_try_result) return tl::unexpected(std::move(fmt_try_result).error()); \
  } while (false)

#define TARNO_FMT_TRY_LET(name, expr)                                          \
  auto name##_result = (expr);                                                 \
  if (!name##_result) return tl::unexpected(std::move(name##_result).error()); \
  auto name = *name##_result

// A line end of the source is a line feed, a CR LF or a lone CR (old Mac
// files): the rules read all three alike, so that a file formats as its LF
// twin does and formatting the LF output again changes nothing.
inline bool holds_line_feed(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }
inline bool is_blank_text(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }
inline std::size_t line_feed_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++count;
  }
  return count;
}
// Source whitespace as the output writes it: every line end a line feed alone.
std::string with_line_feeds(std::string_view whitespace);

// The tree holds only the parser's own kinds, so no range check here.
inline i_tarno_compiler::SyntaxKind kind_of(i_tarno_compiler::syntax_tree::RawKind raw) {
  return static_cast<i_tarno_compiler::SyntaxKind>(raw);
}
inline i_tarno_compiler::SyntaxKind kind_of(const i_tarno_compiler::syntax_tree::ElementView& e) {
  return kind_of(e.kind());
}
inline i_tarno_compiler::SyntaxKind kind_of(const i_tarno_compiler::syntax_tree::NodeView& n) {
  return kind_of(n.kind());
}

inline bool is_token(const i_tarno_compiler::syntax_tree::ElementView& e, i_tarno_compiler::SyntaxKind kind) {
  return e.is_token() && kind_of(e) == kind;
}
inline bool is_node(const i_tarno_compiler::syntax_tree::ElementView& e, i_tarno_compiler::SyntaxKind kind) {
  return e.is_node() && kind_of(e) == kind;
}
inline bool is_trivia_token(const i_tarno_compiler::syntax_tree::ElementView& e) {
  return e.is_token() && i_tarno_compiler::is_trivia(kind_of(e));
}

enum class Element { Node, Token };
// The first child of `kind` that is a node (or a token).
std::optional<i_tarno_compiler::syntax_tree::ElementView> child_of_kind(
    const i_tarno_compiler::syntax_tree::NodeView& node, i_tarno_compiler::SyntaxKind kind, Element element);
bool has_child_node(const i_tarno_compiler::syntax_tree::NodeView& node, i_tarno_compiler::SyntaxKind kind);
bool has_child_token(const i_tarno_compiler::syntax_tree::NodeView& node, i_tarno_compiler::SyntaxKind kind);
// The text of the first child token of `kind`.
std::optional<std::string_view> child_text(const i_tarno_compiler::syntax_tree::NodeView& node,
                                           i_tarno_compiler::SyntaxKind kind);

// The token right after `token` is whitespace holding a line feed.
bool has_newline_after(const i_tarno_compiler::syntax_tree::ElementView& token);
// The node holds a token, not only empty nodes.
bool holds_token(const i_tarno_compiler::syntax_tree::ElementView& node);
// The node's text lies in one piece: no walk over its tokens.
inline bool node_text_holds_line_feed(const i_tarno_compiler::syntax_tree::NodeView& node) {
  return holds_line_feed(node.text());
}
bool subtree_has_comment(const i_tarno_compiler::syntax_tree::NodeView& node);
// Lengths of the tokens inside the child nodes, without surrounding
// whitespace: how long the list would be on one line.
std::size_t content_length(const i_tarno_compiler::syntax_tree::NodeView& node);
// How long the node's text is on one line with one space between tokens, none
// before a comma or a semicolon: an import or exports list laid out so.
std::size_t one_line_length(const i_tarno_compiler::syntax_tree::NodeView& node);
// The child nodes, or those of `kind`.
std::size_t child_node_count(const i_tarno_compiler::syntax_tree::NodeView& node,
                             std::optional<i_tarno_compiler::SyntaxKind> kind = std::nullopt);
// From the walker's current token on, the kind of the first that is not trivia.
std::optional<i_tarno_compiler::SyntaxKind> next_non_trivia_kind(i_tarno_compiler::syntax_tree::TokenWalker walker);
// The token before the walker's current one, trivia skipped, is a comma.
bool comma_before(i_tarno_compiler::syntax_tree::TokenWalker walker);
// The token before the last one of `node`, trivia skipped, is a comma.
bool has_trailing_comma(const i_tarno_compiler::syntax_tree::NodeView& node);
// The next child is `kind`, possibly after whitespace but not after a comment.
bool closing_follows(const ChildSequence& children, i_tarno_compiler::SyntaxKind kind);
// The text ends with a digit or other numeric character.
bool ends_with_numeric_character(std::string_view text);

// `fold` inside a run.
Result fold_element(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer, FormatState& state);
// Writes a source whitespace token that no rule replaces, its line ends made
// line feeds (a CR is never part of a comment's text: the lexer ends a line
// comment before it).
Result write_source_whitespace(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer);
// `whitespace_to_one_of` inside a run; `kinds` is not empty.
Outcome<std::optional<i_tarno_compiler::SyntaxKind>> advance_to(ChildSequence& children,
                                                                std::span<const i_tarno_compiler::SyntaxKind> kinds,
                                                                Writer& writer, FormatState& state, Prefix prefix);
// `finish_node` inside a run.
Result finish_children(ChildSequence& children, Writer& writer, FormatState& state);

}  // namespace tarno_lsp::formatter
