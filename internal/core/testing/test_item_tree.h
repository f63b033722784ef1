// A minimal item tree for tests: an instance with one number and no items, reporting the
// destruction of the instance and the freeing of its block.
#pragma once

#include <unordered_map>

#include "core/item_tree/item_rc.h"

namespace i_tarno_core::testing {

// Table entries of a tree that has no nodes, no parent and no window; the fixtures start
// from them and set what they implement.
constexpr item_tree::ItemTreeVTable empty_item_tree_vtable() {
  using namespace item_tree;
  return {
      [](ItemTreeRef, std::intptr_t, TraversalOrder, ItemVisitorRefMut) { return VisitResult::continue_visit(); },
      [](ItemTreeRef, std::uint32_t) { return ItemRef{}; },
      [](ItemTreeRef, std::uint32_t) { return SubtreeRange{}; },
      [](ItemTreeRef, std::uint32_t, std::size_t, ItemTreeWeak&) {},
      [](ItemTreeRef) { return std::span<const ItemTreeNode>(); },
      [](ItemTreeRef, ItemWeak&) {},
      [](ItemTreeRef, const ItemTreeWeak&, std::uint32_t) { return false; },
      [](ItemTreeRef) { return std::numeric_limits<std::size_t>::max(); },
      [](ItemTreeRef, items::Orientation) { return layout::LayoutInfo{}; },
      [](ItemTreeRef) { return false; },
      [](ItemTreeRef, std::uint32_t) { return LogicalRect{}; },
      [](ItemTreeRef, std::uint32_t) { return items::AccessibleRole::none; },
      [](ItemTreeRef, std::uint32_t, items::AccessibleTextProperty, string::SharedString&) { return false; },
      [](ItemTreeRef, std::uint32_t, const AccessibilityAction&) {},
      [](ItemTreeRef, std::uint32_t) { return SupportedAccessibilityActions{0}; },
      [](ItemTreeRef, std::uint32_t, string::SharedString&) { return false; },
      [](ItemTreeRef, std::uint32_t, string::SharedString&) { return false; },
      [](ItemTreeRef, std::uint32_t, std::string_view, string::SharedString&) { return false; },
      [](ItemTreeRef, bool, window::WindowAdapterRc&) {},
      [](ItemTreeRef, std::optional<context::TarnoContext>&) {},
      nullptr,
      nullptr,
  };
}

struct TestTree {
  int number = 0;
  bool* destroyed_flag = nullptr;

  ~TestTree() {
    if (destroyed_flag != nullptr) *destroyed_flag = true;
  }

  static const item_tree::ItemTreeVTable& static_vtable() {
    static constexpr item_tree::ItemTreeVTable table = [] {
      item_tree::ItemTreeVTable t = empty_item_tree_vtable();
      t.drop_in_place = &tarno_vtable::drop_in_place<item_tree::ItemTreeVTable, TestTree>;
      t.dealloc = &dealloc;
      return t;
    }();
    return table;
  }

  // A new instance holding its first strong count in the result.
  static item_tree::ItemTreeRc make(int number, bool* destroyed = nullptr, bool* freed = nullptr) {
    item_tree::ItemTreeRc rc =
        tarno_vtable::VRc<item_tree::ItemTreeVTable, TestTree>::make(TestTree{number, destroyed});
    if (freed != nullptr) freed_flags()[rc.block_address()] = freed;
    return rc;
  }
  static const TestTree& of(const item_tree::ItemTreeRc& rc) { return rc.borrow().as<TestTree>(); }

 private:
  // The object is gone when its block is freed, so the flags are kept beside it.
  static std::unordered_map<const void*, bool*>& freed_flags() {
    static std::unordered_map<const void*, bool*> flags;
    return flags;
  }
  static void dealloc(const item_tree::ItemTreeVTable* table, std::byte* block, tarno_vtable::Layout layout) {
    if (auto found = freed_flags().find(block); found != freed_flags().end()) {
      *found->second = true;
      freed_flags().erase(found);
    }
    tarno_vtable::dealloc(table, block, layout);
  }
};

}  // namespace i_tarno_core::testing
