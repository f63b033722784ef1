/*
 * Counts drop through one path: the last strong release destroys the instance, then gives up its
 * weak count.
 */
#include "core/item_tree/item_tree_rc.h"

namespace i_tarno_core::item_tree {

namespace {

void release_weak(ItemTreeHeader* tree) {
  if (tree->weak.fetch_sub(1) == 1) tree->vtable->dealloc(tree);
}

}  // namespace

void ItemTreeRc::reset() {
  ItemTreeHeader* tree = std::exchange(tree_, nullptr);
  if (tree == nullptr) return;
  if (tree->strong.fetch_sub(1) != 1) return;
  // Runs before `release_weak`, so weak references dropped by the instance cannot free its block
  // meanwhile.
  tree->vtable->drop_in_place(tree);
  release_weak(tree);
}

ItemTreeRc ItemTreeWeak::upgrade() const {
  if (tree_ == nullptr) return {};
  std::uint32_t count = tree_->strong.load();
  // Never revive a dead instance: raise the count only while it is non-zero.
  while (count != 0) {
    // A failed exchange reloads `count`, so zero is tested again.
    if (tree_->strong.compare_exchange_weak(count, count + 1)) return ItemTreeRc::adopt(tree_);
  }
  return {};
}

void ItemTreeWeak::reset() {
  ItemTreeHeader* tree = std::exchange(tree_, nullptr);
  if (tree != nullptr) release_weak(tree);
}

}  // namespace i_tarno_core::item_tree
