/*
 * Walks item trees with explicit stacks instead of recursion. The accessible-descendant walk
 * starts from the first child and stores at most one pending sibling for each level it passes, so
 * stopping early costs little. The text input search stacks all children of a visited item, and
 * its exposed form then climbs back up to check who owns the result.
 */
#include "core/items/accessibility.h"

namespace i_tarno_core::accessibility {

using item_tree::ItemRc;

bool is_accessible(const ItemRc& item) {
  std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(item.item_tree());
  return item.index() < nodes.size() && nodes[item.index()].is_item() && nodes[item.index()].accessible;
}

AccessibleDescendents::AccessibleDescendents(const ItemRc& item) {
  if (std::optional<ItemRc> child = item.first_child()) candidates_.push_back(std::move(*child));
}

std::optional<ItemRc> AccessibleDescendents::next() {
  while (!candidates_.empty()) {
    ItemRc candidate = std::move(candidates_.back());
    candidates_.pop_back();
    // Pushed before the descent, so deeper siblings land above it and come out first. With a plain
    // A holding accessible B, then C beside A, C is stacked, B is returned, and the next call pops
    // C.
    if (std::optional<ItemRc> sibling = candidate.next_sibling()) candidates_.push_back(std::move(*sibling));
    if (std::optional<ItemRc> found = try_candidate_or_find_next_accessible_descendent(std::move(candidate), candidates_))
      return found;
  }
  return std::nullopt;
}

std::optional<ItemRc> try_candidate_or_find_next_accessible_descendent(ItemRc candidate, std::vector<ItemRc>& candidates) {
  for (;;) {
    if (is_accessible(candidate)) return candidate;
    std::optional<ItemRc> child = candidate.first_child();
    // Ends this chain only; `next` goes on with the stacked siblings.
    if (!child) return std::nullopt;
    if (std::optional<ItemRc> sibling = child->next_sibling()) candidates.push_back(std::move(*sibling));
    candidate = std::move(*child);
  }
}

ItemRc nearest_accessible_item(const ItemRc& item) {
  ItemRc current = item;
  while (!is_accessible(current)) {
    std::optional<ItemRc> parent = current.parent_item(item_tree::PopupBoundary::stop);
    if (!parent) return current;
    current = std::move(*parent);
  }
  return current;
}

std::optional<std::pair<ItemRc, TextInputHandle>> find_text_input_with_rc(const ItemRc& item) {
  // Depth first, children in order: the stack holds the siblings still to visit.
  std::vector<ItemRc> pending{item};
  while (!pending.empty()) {
    ItemRc current = std::move(pending.back());
    pending.pop_back();
    if (auto input = current.downcast<items::TextInput>()) return std::pair{current, std::move(input)};
    std::vector<ItemRc> children;
    for (std::optional<ItemRc> child = current.first_child(); child; child = child->next_sibling())
      children.push_back(*child);
    // Reversed, so the first child ends up at the back and is popped next.
    pending.insert(pending.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
  }
  return std::nullopt;
}

std::optional<std::pair<ItemRc, TextInputHandle>> find_exposed_text_input(const ItemRc& node) {
  auto found = find_text_input_with_rc(node);
  // An accessible item between `node` and the input claims the input, so `node` gets nothing.
  if (!found || !(nearest_accessible_item(found->first) == node)) return std::nullopt;
  return found;
}

}  // namespace i_tarno_core::accessibility
