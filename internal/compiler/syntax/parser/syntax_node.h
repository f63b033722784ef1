// The syntax-tree wrappers: a tree cursor that knows its source file, so that
// every node and token knows where it lies. The parser keeps the file with
// the tree's root, so a wrapper is a cursor and a plain pointer to the file:
// copying one counts nothing atomically.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax_tree/cursor.h"

namespace i_tarno_compiler {

class SyntaxNode;
class SyntaxToken;
class NodeOrToken;

namespace detail {
// The file the parser kept with the tree of `node`, or a null file.
const SourceFile* file_of(const syntax_tree::Node& node);
}  // namespace detail

class SyntaxToken {
 public:
  explicit SyntaxToken(syntax_tree::Token token) : token_(std::move(token)), file_(detail::file_of(token_.parent())) {}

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
  const SourceFile& source_file() const { return *file_; }
  SourceLocation to_source_location() const { return {*file_, span()}; }

  const syntax_tree::Token& cursor() const { return token_; }
  bool operator==(const SyntaxToken& other) const { return token_ == other.token_; }

 private:
  syntax_tree::Token token_;
  const SourceFile* file_;  // kept alive by the tree
};

class NodeOrToken;

class SyntaxNode {
 public:
  explicit SyntaxNode(syntax_tree::Node node) : node_(std::move(node)), file_(detail::file_of(node_)) {}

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
    explicit Iterator(Inner inner) : inner_(std::move(inner)) {}
    Value operator*() const { return Value(*inner_); }
    Iterator& operator++() {
      ++inner_;
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const { return inner_ == other.inner_; }

   private:
    Inner inner_;
  };
  template <class InnerRange, class Value>
  struct Range {
    InnerRange inner;
    auto begin() const { return Iterator<decltype(inner.begin()), Value>(inner.begin()); }
    auto end() const { return Iterator<decltype(inner.begin()), Value>(inner.end()); }
  };
  using ChildRange = Range<syntax_tree::Node::ChildRange, SyntaxNode>;
  using ElementRange = Range<syntax_tree::Node::ElementRange, NodeOrToken>;

  ChildRange children() const { return {node_.children()}; }
  ElementRange children_with_tokens() const;
  std::optional<NodeOrToken> first_child_or_token() const;
  std::optional<SyntaxToken> first_token() const { return wrap(node_.first_token()); }
  std::optional<SyntaxToken> last_token() const { return wrap(node_.last_token()); }

  std::optional<SyntaxNode> child_node(SyntaxKind kind) const;
  std::optional<SyntaxToken> child_token(SyntaxKind kind) const;
  std::optional<std::string_view> child_text(SyntaxKind kind) const;

  Span span() const { return {node_.text_range().start, node_.text_range().length()}; }
  const SourceFile& source_file() const { return *file_; }
  SourceLocation to_source_location() const { return {*file_, span()}; }

  const syntax_tree::Node& cursor() const { return node_; }
  bool operator==(const SyntaxNode& other) const { return node_ == other.node_; }

  // Wraps library cursors of this node's tree.
  static std::optional<SyntaxNode> wrap(std::optional<syntax_tree::Node> node) {
    if (!node) return std::nullopt;
    return SyntaxNode(std::move(*node));
  }
  static std::optional<SyntaxToken> wrap(std::optional<syntax_tree::Token> token) {
    if (!token) return std::nullopt;
    return SyntaxToken(std::move(*token));
  }

 private:
  syntax_tree::Node node_;
  const SourceFile* file_;  // kept alive by the tree
};

class NodeOrToken {
 public:
  NodeOrToken(SyntaxNode node) : node_(std::move(node)) {}
  NodeOrToken(SyntaxToken token) : token_(std::move(token)) {}
  explicit NodeOrToken(const syntax_tree::Element& element) {
    if (auto* node = element.as_node())
      node_.emplace(*node);
    else
      token_.emplace(*element.as_token());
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

// The root of a finished tree parsed from `file`, which the tree then keeps.
SyntaxNode root_node(std::shared_ptr<const syntax_tree::GreenTree> tree, SourceFile file);

// Where an absent node has no position: no file, the invalid span.
SourceLocation to_source_location(const std::optional<SyntaxNode>& node);

// Makes the nodes of the tree of `root`, everything built from them included, stand for
// the parse `parsed` of another text of the same file whose tokens differ only in their
// texts (see `syntax_tree::Node::adopt_same_shape_tree`): their ranges and texts are
// then those of `parsed`, and their file is `parsed`'s. Locations copied out of the
// nodes before keep their file and span. False, and nothing changed, when the files'
// paths or the trees' shapes differ.
bool adopt_same_shape_parse(const SyntaxNode& root, const SyntaxNode& parsed);

// Debug form of a node: its kind and text range, then its children indented,
// tokens with their text quoted. Used by the parser's tests.
std::string debug_tree(const SyntaxNode& node);

}  // namespace i_tarno_compiler
