// Conditional: the run-time side of a conditional element, at most one sub-tree instance,
// kept while the condition holds, embedded in the item tree that hosts it.
//
// The hosting code binds the condition and calls `ensure_updated` from its
// `ensure_instantiated`; a changed condition takes effect only there. A dropped instance is
// never reused: a condition that comes back builds a fresh one. Instance number 0, range
// 0..0 or 0..1. UI thread only; the instance is not held across `create` and `init`.
#pragma once

#include <functional>
#include <variant>

#include "common/internal_error.h"
#include "core/item_tree/item_tree.h"
#include "core/properties/property.h"

namespace i_tarno_core::model {

class ConditionalInner {
 public:
  using Create = std::function<item_tree::ItemTreeRc()>;
  using Init = std::function<void(const item_tree::ItemTreeRc&)>;

  properties::Property<bool> condition;

  // True when the instance was created or dropped, or reported a change of its own
  // dynamic sub-trees.
  bool ensure_updated(const Create& create, const Init& init) {
    const bool wanted = condition.get();
    if (wanted && instance_) {
      // Held shared: an update of this conditional from inside would take it away.
      const item_tree::ItemTreeRc instance = instance_;
      ++updating_;
      const bool changed = instance.vtable()->ensure_instantiated(instance.borrow());
      --updating_;
      return changed;
    }
    if (wanted) {
      const item_tree::ItemTreeRc instance = create();
      // The host may refuse to make it (a budget spent): the branch stays empty.
      if (!instance) return false;
      take_exclusively();
      instance_ = instance;
      instances_changed_.handle().mark_dirty();
      init(instance);
      instances_changed_.handle().mark_dirty();
      instance.vtable()->ensure_instantiated(instance.borrow());
      return true;
    }
    take_exclusively();
    if (!instance_) return false;
    item_tree::ItemTreeRc dropped = std::move(instance_);
    instance_ = {};
    dropped.reset();
    instances_changed_.handle().mark_dirty();
    return true;
  }

  // 0..0 or 0..1; tracked.
  item_tree::SubtreeRange range() const {
    instances_changed_.get();
    return {0, instance_ ? std::size_t{1} : std::size_t{0}};
  }
  void instance_at(std::size_t number, item_tree::ItemTreeWeak& result) const {
    if (number == 0 && instance_) result = instance_.downgrade();
  }
  // The instance's root through its own visit; an abort answers position 0.
  item_tree::VisitResult visit(item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor) const {
    instances_changed_.get();
    const item_tree::ItemTreeRc instance = instance_;
    if (!instance) return item_tree::VisitResult::continue_visit();
    if (instance.vtable()->visit_children_item(instance.borrow(), -1, order, visitor).has_aborted())
      return item_tree::VisitResult::from_raw(0);
    return item_tree::VisitResult::continue_visit();
  }
  const item_tree::ItemTreeRc& instance() const { return instance_; }

 private:
  void take_exclusively() const {
    if (updating_ != 0) i_tarno_common::internal_error("already borrowed: conditional instance updated from inside");
  }

  item_tree::ItemTreeRc instance_;
  int updating_ = 0;
  properties::Property<std::monostate> instances_changed_;
};

}  // namespace i_tarno_core::model
