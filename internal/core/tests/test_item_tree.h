// A minimal item tree for tests: an instance with one number, reporting its destruction.
#pragma once

#include "core/item_tree/item_tree_rc.h"

namespace i_tarno_core::testing {

// `header` must stay the first member, because the callbacks and `of` cast the header's address
// straight to the tree. Destruction has two stages: drop_in_place only clears `alive` and leaves
// the memory readable, then dealloc deletes it. Flags passed to `make` belong to the caller and
// must outlive the stage that sets them; null means no report.
struct TestTree {
  item_tree::ItemTreeHeader header;
  int number = 0;
  bool alive = true;
  bool* destroyed_flag = nullptr;
  bool* freed_flag = nullptr;

  static void drop_in_place(item_tree::ItemTreeHeader* tree) {
    auto* self = reinterpret_cast<TestTree*>(tree);
    self->alive = false;
    if (self->destroyed_flag != nullptr) *self->destroyed_flag = true;
  }
  static void dealloc(item_tree::ItemTreeHeader* tree) {
    auto* self = reinterpret_cast<TestTree*>(tree);
    // Set before the delete, since `self` is gone afterwards.
    if (self->freed_flag != nullptr) *self->freed_flag = true;
    delete self;
  }
  static item_tree::ItemRef no_item(item_tree::ItemTreeHeader*, std::uint32_t) { return {}; }
  // Returns the index it was given, so each item counts as its own parent.
  static std::uint32_t root(item_tree::ItemTreeHeader*, std::uint32_t index) { return index; }
  static LogicalRect no_geometry(item_tree::ItemTreeHeader*, std::uint32_t) { return {}; }
  static constexpr item_tree::ItemTreeVTable vtable{&drop_in_place, &dealloc, &no_item, &root, &no_geometry};

  // A new instance holding its first strong count in the result.
  static item_tree::ItemTreeRc make(int number, bool* destroyed = nullptr, bool* freed = nullptr) {
    auto* tree = new TestTree;
    tree->header.vtable = &vtable;
    tree->number = number;
    tree->destroyed_flag = destroyed;
    tree->freed_flag = freed;
    return item_tree::ItemTreeRc::adopt(&tree->header);
  }
  static const TestTree& of(const item_tree::ItemTreeRc& rc) {
    return *reinterpret_cast<const TestTree*>(rc.get());
  }
};

}  // namespace i_tarno_core::testing
