// The formatting engine's pieces below `format_node`: the child sequence the
// rules consume and the child loops over it, and the lookaround of tokens.
// Private to the formatter and its tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>

#include "lsp/fmt/fmt.h"

namespace tarno_lsp::formatter {

// A child taken from a `ChildSequence`, or none: read like an optional, but
// two words without a flag. The loops keep it across calls, and the flag byte
// of an optional made GCC store the pair whole and reload half of it, which
// stalled the processor on each child.
class NextChild {
 public:
  NextChild() = default;
  explicit NextChild(ElementView view) : view_(view) {}
  explicit operator bool() const { return view_.slot != nullptr; }
  bool has_value() const { return view_.slot != nullptr; }
  const ElementView& operator*() const { return view_; }
  const ElementView* operator->() const { return &view_; }

 private:
  ElementView view_;
};

// The children of one node, consumed from the front; `peek` looks at the next
// one without consuming it. Built on a view, the view must stay in place while
// the sequence is used; built on a cursor, the sequence keeps the tree alive.
class ChildSequence {
 public:
  explicit ChildSequence(const NodeView& node) : node_(&node), count_(node.child_count()) {}
  explicit ChildSequence(const SyntaxNode& node);
  // One child is the parent's view plus an index: no sibling walk.
  NextChild next() {
    if (next_ == count_) return {};
    return NextChild(take());
  }
  // The next child; the sequence must not be empty.
  ElementView take() { return node_->child(next_++); }
  // The pointer stays valid until the next call of `peek` or `next`.
  const ElementView* peek() const {
    if (next_ == count_) return nullptr;
    // Made on demand: rules peek at few children, so the sequence does not
    // keep a view of the next one ready for each `next`.
    peeked_ = node_->child(next_);
    return &peeked_;
  }
  bool empty() const { return next_ == count_; }

 private:
  std::unique_ptr<const i_tarno_compiler::syntax_tree::ViewAnchor> anchor_;
  const NodeView* node_;
  std::uint32_t next_ = 0;
  std::uint32_t count_;
  mutable ElementView peeked_;
};

// `format_node` on a view.
Result format_node(const NodeView& node, FileWriter& writer, FormatState& state);

// Writes one child: a node through `format_node`, a token by the whitespace
// rules of the engine.
Result fold(const ElementView& element, FileWriter& writer, FormatState& state);

// The whitespace a rule asks for in front of the next child it expects.
enum class Prefix { None, Space };

// Advances to the next child of one of `kinds`, writing the trivia on the way;
// `prefix` is added to the pending whitespace first. An unexpected
// child is written all the same and answers none, with a warning.
Outcome<std::optional<SyntaxKind>> whitespace_to_one_of(ChildSequence& children,
                                                        std::initializer_list<SyntaxKind> kinds, FileWriter& writer,
                                                        FormatState& state, Prefix prefix);

Outcome<bool> whitespace_to(ChildSequence& children, SyntaxKind kind, FileWriter& writer, FormatState& state,
                           Prefix prefix);

// Folds every remaining child.
Result finish_node(ChildSequence& children, FileWriter& writer, FormatState& state);

// The token just before `token` is whitespace holding a line feed.
bool has_newline_before(const ElementView& token);
// For a node its own kind; for a token the kind of the first token from it on
// that is neither whitespace nor a comment.
std::optional<SyntaxKind> next_non_trivia_token_kind(const ElementView& element);
// The kind of the first token from `token` backwards that is not trivia.
std::optional<SyntaxKind> prev_non_trivia_token_kind(const ElementView& token);

}  // namespace tarno_lsp::formatter
