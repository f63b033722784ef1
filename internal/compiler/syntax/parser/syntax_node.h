// The syntax-tree wrappers: a tree cursor paired with its source file, so that
// every node and token knows where it lies.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax_tree/cursor.h"

namespace i_tarno_compiler::parser {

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

}  // namespace i_tarno_compiler::parser
