// The queries an accessibility bridge runs on item trees: the accessible descendants of an
// item (those not below another accessible one), the accessible node an item belongs to,
// and the text input behind an accessible node. Every walk uses the item handles' moves,
// so it enters instantiated sub-trees and never recurses per level. UI thread only.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/item_tree/item_rc.h"
#include "core/items/text/text_input.h"

namespace i_tarno_core::accessibility {

using TextInputHandle = item_tree::ItemStrongMapped<items::TextInput>;

bool is_accessible(const item_tree::ItemRc& item);

// The accessible descendants of an item that lie below no other accessible descendant, in
// document order; the item itself is never one of them. Lazy: each `next` walks on from
// where the last one stopped.
class AccessibleDescendents {
 public:
  explicit AccessibleDescendents(const item_tree::ItemRc& item);
  std::optional<item_tree::ItemRc> next();

 private:
  std::vector<item_tree::ItemRc> candidates_;
};

// The candidate if accessible; else the first accessible item found down its first-child
// chain, with each skipped item's next sibling pushed onto `candidates` for later.
std::optional<item_tree::ItemRc> try_candidate_or_find_next_accessible_descendent(
    item_tree::ItemRc candidate, std::vector<item_tree::ItemRc>& candidates);

// The item, or its nearest accessible ancestor up to the root of its popup or embedded
// tree; that root when none is accessible.
item_tree::ItemRc nearest_accessible_item(const item_tree::ItemRc& item);

// The item itself when it is a TextInput, else the first TextInput below it in document
// order.
std::optional<std::pair<item_tree::ItemRc, TextInputHandle>> find_text_input_with_rc(const item_tree::ItemRc& item);

// The TextInput below an accessible node whose nearest accessible item is that node.
std::optional<std::pair<item_tree::ItemRc, TextInputHandle>> find_exposed_text_input(const item_tree::ItemRc& node);

}  // namespace i_tarno_core::accessibility
