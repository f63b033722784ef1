/*
 * Answers questions about the syntax tree by looking at neighbouring tokens or walking child
 * nodes. The functions share no state and leave the tree as it is; `collect_child_ids` appends to
 * the caller's list and keeps what is already there.
 */
#include "lsp/language/completion/syntax_queries.h"


namespace tarno_lsp::language::completion {
using i_tarno_compiler::SyntaxKind;

bool has_inherits_keyword(const i_tarno_compiler::SyntaxNode& node) {
  for (const auto& child : node.children_with_tokens())
    if (const auto* token = child.as_token(); token && token->text() == "inherits") return true;
  return false;
}

bool is_after_at(const i_tarno_compiler::SyntaxToken& token) {
  if (token.kind() == SyntaxKind::At) return true;
  if (token.kind() != SyntaxKind::Identifier) return false;
  // The direct neighbour is taken, so a blank between `@` and the name makes the answer false.
  auto previous = token.prev_token();
  return previous && previous->kind() == SyntaxKind::At;
}

bool is_followed_by_brace(const i_tarno_compiler::SyntaxToken& token) {
  // Just whitespace is skipped: a comment before the brace gives false.
  auto next = token.next_token();
  while (next && next->kind() == SyntaxKind::Whitespace) next = next->next_token();
  return next && next->kind() == SyntaxKind::LBrace;
}

void collect_child_ids(const i_tarno_compiler::SyntaxNode& element, std::vector<CompletionItem>& items) {
  // Elements nest as deep as the text does: walk with a stack of child lists.
  std::vector<i_tarno_compiler::SyntaxNode> stack;
  auto push_children = [&](const i_tarno_compiler::SyntaxNode& parent) {
    std::vector<i_tarno_compiler::SyntaxNode> subs;
    for (const auto& child : parent.children())
      if (child.kind() == SyntaxKind::SubElement) subs.push_back(child);
    // Pushed in reverse so that the first child is popped first. With children A and B, A comes
    // off the stack, its own children go on top of B, and the ids come out in source order.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(std::move(*it));
  };
  push_children(element);
  while (!stack.empty()) {
    i_tarno_compiler::SyntaxNode sub = std::move(stack.back());
    stack.pop_back();
    // A sub-element without an id adds no item, but its children are still visited.
    if (auto id = sub.child_token(SyntaxKind::Identifier))
      items.push_back(CompletionItem{.label = std::string(id->text()), .kind = ItemKind::Class, .detail = "element"});
    if (auto inner = sub.child_node(SyntaxKind::Element)) push_children(*inner);
  }
}

}  // namespace tarno_lsp::language::completion
