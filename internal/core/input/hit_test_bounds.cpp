/*
 * Works out, and keeps per item, the rectangle its descendants cover. `bounds` returns a fresh
 * entry at once; otherwise it collects the stale entries below on its own stack and has `compute`
 * fill them from the bottom up. `compute` unites the children's rectangles with their entries,
 * then maps the result through the item's transform and position.
 */
#include "core/input/hit_test_bounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/items/item_vtable.h"
#include "core/items/simple_items.h"

namespace i_tarno_core::input {

using item_tree::ItemRef;
using item_tree::ItemTreeRc;

namespace {

// Edges are summed and mapped in floats, and routing subtracts where the bounds add:
// each level widens by more than the rounding of one step, so a reachable item is never
// skipped. A little too wide only costs a visit.
float slack(const DescendantBounds& b) {
  const float largest = std::max({std::abs(b.left), std::abs(b.top), std::abs(b.right), std::abs(b.bottom)});
  // The fixed part serves edges near 0, the other grows with the spacing of floats: a largest edge
  // of 1000 gives 0.015625 + 0.01, about 0.026.
  return 1.0f / 64 + largest * 1e-5f;
}

void widen(DescendantBounds& b) {
  const float by = slack(b);
  b.left -= by;
  b.top -= by;
  b.right += by;
  b.bottom += by;
}

void include(DescendantBounds& into, float left, float top, float right, float bottom) {
  // Written as negations so that a NaN edge is refused too. A rectangle without area adds nothing
  // and does not stretch the result to its position.
  if (!(right > left) || !(bottom > top)) return;
  if (into.empty) {
    into.left = left, into.top = top, into.right = right, into.bottom = bottom;
    into.empty = false;
    return;
  }
  into.left = std::min(into.left, left);
  into.top = std::min(into.top, top);
  into.right = std::max(into.right, right);
  into.bottom = std::max(into.bottom, bottom);
}

// Leaves answer from the node array, without a visit.
bool is_leaf(const ItemTreeRc& tree, std::uint32_t index) {
  const std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
  // A node that is not an item never counts as a leaf, so it is visited.
  return index < nodes.size() && nodes[index].is_item() && nodes[index].child_count == 0;
}

template <class F>
void visit_children(const ItemTreeRc& tree, std::uint32_t index, F& visit) {
  tree.vtable()->visit_children_item(tree.borrow(), index, item_tree::TraversalOrder::first_to_last,
                                     item_tree::stack_visitor(visit));
}

}  // namespace

std::optional<ItemTransform> invertible_children_transform(const ItemTreeRc& tree, std::uint32_t index, ItemRef item) {
  if (item.vtable != &items::TransformVTable) return std::nullopt;
  const std::optional<ItemTransform> transform = item_tree::ItemRc(tree, index).children_transform();
  if (!transform) return std::nullopt;
  const float determinant = transform->m11 * transform->m22 - transform->m12 * transform->m21;
  // A determinant of 0 would make `inverse` divide by 0, and an infinite or NaN one would spoil
  // the positions mapped with it.
  if (determinant == 0 || !std::isfinite(determinant)) return std::nullopt;
  return transform;
}

ItemTransform inverse(const ItemTransform& t) {
  const float determinant = t.m11 * t.m22 - t.m12 * t.m21;
  ItemTransform result{t.m22 / determinant, -t.m12 / determinant, -t.m21 / determinant, t.m11 / determinant, 0, 0};
  // The old translation goes through the inverted 2 × 2 part and is negated: scale 2 with
  // translation 10 becomes scale 0.5 with translation -5, so 3, mapped to 16, comes back as 8 - 5
  // = 3.
  result.m31 = -(t.m31 * result.m11 + t.m32 * result.m21);
  result.m32 = -(t.m31 * result.m12 + t.m32 * result.m22);
  return result;
}

void HitTestBounds::set_children_transforms(bool apply) {
  if (apply == transforms_) return;
  transforms_ = apply;
  // The entries were mapped under the old setting. A `TreeBounds` reference taken before this must
  // not be used after it.
  trees_.clear();
}

HitTestBounds::TreeBounds& HitTestBounds::tree(const ItemTreeRc& tree) {
  const void* key = tree.borrow().object;
  auto found = trees_.find(key);
  if (found != trees_.end()) return *found->second;
  if (trees_.size() >= sweep_at_) sweep_dead_trees();
  auto entries = std::make_unique<TreeBounds>();
  entries->tree_ = tree.downgrade();
  entries->entries_ = std::make_unique<TreeBounds::Entry[]>(item_tree::item_tree_nodes(tree).size());
  return *trees_.emplace(key, std::move(entries)).first->second;
}

void HitTestBounds::sweep_dead_trees() {
  std::erase_if(trees_, [](const auto& entry) { return !entry.second->tree_.upgrade(); });
  // The next sweep waits until the map has doubled, which spreads its cost over the insertions: 40
  // live trees put it at 80, 5 at 16.
  sweep_at_ = std::max<std::size_t>(16, trees_.size() * 2);
}

const DescendantBounds& HitTestBounds::bounds(const ItemTreeRc& tree, TreeBounds& entries, std::uint32_t index) {
  if (const DescendantBounds* fresh = entries.fresh(index)) return *fresh;
  // Children before parents, on an explicit stack: an entry is computed from its
  // children's, which must be fresh by then.
  struct Work {
    ItemTreeRc tree;
    TreeBounds* entries;
    std::uint32_t index;
    bool children_pushed;
  };
  std::vector<Work> stack;
  stack.push_back({tree, &entries, index, false});
  while (!stack.empty()) {
    Work& top = stack.back();
    // An inner item is met twice: first it pushes its stale children above itself, then, once they
    // are done and popped, it is computed.
    if (top.children_pushed || is_leaf(top.tree, top.index)) {
      compute(top.tree, top.entries->entries_[top.index], top.index);
      stack.pop_back();
      continue;
    }
    top.children_pushed = true;
    // `top` refers into the vector, which a push may reallocate, so the handle is copied and `top`
    // is not read once the visit starts.
    const ItemTreeRc parent = top.tree;
    auto push_stale = [this, &stack](const ItemTreeRc& child_tree, std::uint32_t child, ItemRef) {
      // This may rehash or sweep the map, but the `TreeBounds` sit behind `unique_ptr` and the
      // handles on the stack keep their trees alive, so the pointers stored there stay valid.
      TreeBounds& child_entries = this->tree(child_tree);
      if (child_entries.fresh(child) == nullptr) stack.push_back({child_tree, &child_entries, child, false});
      return item_tree::VisitResult::continue_visit();
    };
    visit_children(parent, stack.back().index, push_stale);
  }
  return entries.entries_[index].bounds;
}

void HitTestBounds::compute(const ItemTreeRc& tree, TreeBounds::Entry& entry, std::uint32_t index) {
  entry.bounds = entry.tracker.evaluate_as_dependency_root([&] {
    DescendantBounds covered;
    // A leaf covers nothing here: its own rectangle and clipping are added by its parent's entry.
    if (is_leaf(tree, index)) return covered;
    // In the coordinates of the item's children.
    auto add = [this, &covered](const ItemTreeRc& child_tree, std::uint32_t child, ItemRef ref) {
      TreeBounds::Entry& child_entry = this->tree(child_tree).entries_[child];
      // Reading `child_entry.bounds` registers nothing by itself; without this line a change
      // deeper down would not make this entry stale.
      child_entry.tracker.register_as_dependency_to_current_binding();
      const LogicalRect g = child_tree.vtable()->item_geometry(child_tree.borrow(), child);
      const bool clips = ref.vtable->clips_children != nullptr && ref.vtable->clips_children(ref);
      covered.clipping_descendant = covered.clipping_descendant || clips || child_entry.bounds.clipping_descendant;
      include(covered, g.x, g.y, g.x + g.width, g.y + g.height);
      const DescendantBounds& below = child_entry.bounds;
      // No offset is added: the child's entry was already moved by the child's own position when
      // it was computed.
      if (!below.empty) include(covered, below.left, below.top, below.right, below.bottom);
      return item_tree::VisitResult::continue_visit();
    };
    visit_children(tree, index, add);
    // With no area there is nothing to map or move, but `clipping_descendant` is still handed up.
    if (covered.empty) return covered;
    widen(covered);
    // Into the item's own coordinates, then its parent's.
    const ItemRef ref = tree.vtable()->get_item_ref(tree.borrow(), index);
    if (transforms_) {
      if (const std::optional<ItemTransform> transform = invertible_children_transform(tree, index, ref)) {
        const LogicalRect mapped = transform->map_rect(
            {covered.left, covered.top, covered.right - covered.left, covered.bottom - covered.top});
        covered.left = mapped.x, covered.top = mapped.y;
        covered.right = mapped.x + mapped.width, covered.bottom = mapped.y + mapped.height;
        widen(covered);
      }
    }
    // A child at (5, 5) of size 10 × 10, in an item at (100, 50) without a transform, ends as left
    // 105, top 55, right 115, bottom 65, plus the margins.
    const LogicalRect own = tree.vtable()->item_geometry(tree.borrow(), index);
    covered.left += own.x, covered.right += own.x;
    covered.top += own.y, covered.bottom += own.y;
    widen(covered);
    return covered;
  });
}

}  // namespace i_tarno_core::input
