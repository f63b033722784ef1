// The instances that the repeaters and list views of a component hold, after instantiation.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "interpreter/api.h"
#include "interpreter/instance_tree.h"

namespace tarno_interpreter {

// (model row, its instance) for every row held; an instance is empty where the row has none.
inline std::vector<std::pair<std::size_t, i_tarno_core::item_tree::ItemTreeRc>> repeated_rows(
    const i_tarno_core::item_tree::ItemTreeRc& tree) {
  namespace item_tree = i_tarno_core::item_tree;
  tree.vtable()->ensure_instantiated(tree.borrow());
  std::vector<std::pair<std::size_t, item_tree::ItemTreeRc>> rows;
  for (const item_tree::ItemTreeNode& node : item_tree::item_tree_nodes(tree)) {
    if (!node.is_dynamic()) continue;
    const item_tree::SubtreeRange range = tree.vtable()->get_subtree_range(tree.borrow(), node.dyn_index);
    for (std::size_t row = range.start; row < range.end; ++row) {
      item_tree::ItemTreeWeak weak;
      tree.vtable()->get_subtree(tree.borrow(), node.dyn_index, row, weak);
      rows.emplace_back(row, weak.upgrade());
    }
  }
  return rows;
}

inline std::vector<std::pair<std::size_t, i_tarno_core::item_tree::ItemTreeRc>> repeated_rows(
    const ComponentInstance& instance) {
  return repeated_rows(instance.item_tree());
}

}  // namespace tarno_interpreter
