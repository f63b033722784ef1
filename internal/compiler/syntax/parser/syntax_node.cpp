/*
 * Connects tree cursors with the source file and offers child lookups, re-parse adoption and a
 * debug printer. `root_node` stores the file handle as the context of the tree's root, and
 * `file_of` reads it back when a node or token wrapper is built. Wrappers keep a pointer to that
 * one shared handle, so `adopt_same_shape_parse` can switch them all to another file with a single
 * assignment.
 */
#include "compiler/syntax/parser/syntax_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace i_tarno_compiler {

namespace detail {

// The cast relies on the context being the `SourceFile` handle that `root_node` stored. Without a
// context the result points to a static null handle, so callers can dereference the pointer but
// must still check the handle.
const SourceFile* file_of(const syntax_tree::Node& node) {
  static const SourceFile kNoFile;
  const void* context = node.context();
  return context ? static_cast<const SourceFile*>(context) : &kNoFile;
}

}  // namespace detail

SyntaxNode SyntaxToken::parent() const { return SyntaxNode(token_.parent()); }

SyntaxToken::Ancestors SyntaxToken::parent_ancestors() const { return Ancestors(parent()); }

// `wrap` turns the missing neighbour at the edge of the tree into an empty optional.
std::optional<SyntaxToken> SyntaxToken::next_token() const {
  return SyntaxNode::wrap(token_.next_token());
}

std::optional<SyntaxToken> SyntaxToken::prev_token() const {
  return SyntaxNode::wrap(token_.prev_token());
}

SyntaxNode::ElementRange SyntaxNode::children_with_tokens() const { return {node_.children_with_tokens()}; }

std::optional<NodeOrToken> SyntaxNode::first_child_or_token() const {
  auto first = node_.first_child_or_token();
  if (!first) return std::nullopt;
  return NodeOrToken(*first);
}

// Read from the child places: the children passed over cost no cursor.
std::optional<SyntaxNode> SyntaxNode::child_node(SyntaxKind kind) const {
  auto raw = static_cast<syntax_tree::RawKind>(kind);
  // Looks at direct children only and takes the first match, so later children of the same kind
  // are not found here.
  for (const syntax_tree::NodePlace& place : node_.child_places())
    if (place.kind == raw) return SyntaxNode(node_.child_at_place(place));
  return std::nullopt;
}

std::optional<SyntaxToken> SyntaxNode::child_token(SyntaxKind kind) const {
  auto raw = static_cast<syntax_tree::RawKind>(kind);
  const syntax_tree::GreenNode& green = node_.green();
  // The scan reads the green node, whose child indexes match those of the cursor, so a cursor is
  // made for the matching token alone.
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const auto& child = green.child(i).element;
    if (child.is_token() && child.token_kind() == raw) return SyntaxToken(*node_.child_or_token(i)->as_token());
  }
  return std::nullopt;
}

std::optional<std::string_view> SyntaxNode::child_text(SyntaxKind kind) const {
  auto raw = static_cast<syntax_tree::RawKind>(kind);
  const syntax_tree::GreenNode& green = node_.green();
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const auto& child = green.child(i).element;
    // Same scan as `child_token`, but the text is fetched by index and no token wrapper is built.
    if (child.is_token() && child.token_kind() == raw) return node_.child_text(i);
  }
  return std::nullopt;
}

std::string NodeOrToken::debug_string() const {
  auto range = text_range();
  std::string inner = fmt::format("{}@{}..{}", debug_name(kind()), range.start, range.end);
  return node_ ? "Node(" + inner + ")" : "Token(" + inner + ")";
}

SyntaxNode root_node(std::shared_ptr<const syntax_tree::GreenTree> tree, SourceFile file) {
  // Every cursor of the tree finds the file there.
  return SyntaxNode(syntax_tree::Node::new_root(std::move(tree), std::make_shared<const SourceFile>(std::move(file))));
}

bool adopt_same_shape_parse(const SyntaxNode& root, const SyntaxNode& parsed) {
  // A reference to the handle inside the tree, not a copy: the assignment at the end goes through
  // it and so reaches the existing wrappers.
  const SourceFile& file = root.source_file();
  const SourceFile& parsed_file = parsed.source_file();
  // The null check also keeps the static null handle of `file_of`, shared by trees without a file,
  // from being overwritten below.
  if (!file || !parsed_file || file->path() != parsed_file->path()) return false;
  // The copied cursor still refers to the tree of `root`, so adopting through it changes that
  // tree. It comes before the edition and file updates, so a shape mismatch leaves both files as
  // they were.
  if (!syntax_tree::Node(root.cursor()).adopt_same_shape_tree(parsed.cursor())) return false;
  // Carries the edition over to the new file. This must precede the assignment below, after which
  // `file` no longer names the old one.
  if (file->edition()) (void)parsed_file->set_edition(*file->edition());
  // The file lives in the root's context, which every node of the tree points to.
  const_cast<SourceFile&>(file) = parsed_file;
  return true;
}

SourceLocation to_source_location(const std::optional<SyntaxNode>& node) {
  if (!node) return {};
  return node->to_source_location();
}

namespace {

// Keeps each token on one line of the dump: a line break is printed as a backslash and an `n`.
// Characters not listed pass through unchanged.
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
    // Moved out before `pop_back`, which destroys the entry.
    auto [element, indent] = std::move(pending.back());
    pending.pop_back();
    if (const SyntaxToken* token = element.as_token()) {
      auto range = token->text_range();
      // The empty string padded to `indent` columns makes the indentation, two more per level.
      out += fmt::format("{:{}}{}@{}..{} \"{}\"\n", "", indent, debug_name(token->kind()), range.start, range.end,
                         escaped(token->text()));
      continue;
    }
    const SyntaxNode& node = *element.as_node();
    auto range = node.text_range();
    out += fmt::format("{:{}}{}@{}..{}\n", "", indent, debug_name(node.kind()), range.start, range.end);
    const std::size_t first = pending.size();
    for (const NodeOrToken& child : node.children_with_tokens()) pending.emplace_back(child, indent + 2);
    // The stack pops from the back, so only the children just added are reversed. With X waiting
    // and children A, B, C, it becomes X, C, B, A: A and its whole subtree are printed before B,
    // and X comes last.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

}  // namespace

std::string debug_tree(const SyntaxNode& node) {
  std::string out;
  debug_tree_into(node, out);
  return out;
}

}  // namespace i_tarno_compiler
