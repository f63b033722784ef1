// Duplication walks each tree with an explicit stack; the components owned
// by repeated elements of a copied tree wait in a work list of the
// `Duplicator` until the tree is done, so nested repeaters cost no call depth
// either. Each element's pair goes into the mapping once its children are
// copied, as the rewriting expects.
#include "compiler/passes/inlining/duplication.h"

#include <limits>
#include <memory>
#include <string>

#include "common/internal_error.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/named_reference_visitors.h"

namespace i_tarno_compiler::passes {

namespace {

// Tells an element that owns its base component, as a repeated element does, from a plain instance
// of a component that others may use as well. The sign is a live parent element on the component;
// for a fresh copy that parent is still the source element, because the copied base type names the
// source's component until `drain` replaces it.
bool owns_base_component(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component)) return false;
  const ComponentRc& base = element.base_type.as_component();
  return base && base->parent_element();
}

// One object serves one duplication request. `tree`, `sub_component` and `popup` add pairs to the
// caller's mapping and may queue owners, so a request is complete once `drain` has run after them.
// Until then, copied repeated elements still point at the component of their source.
class Duplicator {
 public:
  Duplicator(Mapping& mapping, std::int32_t delta, Transfer transfer)
      : mapping_(mapping), delta_(delta), adopt_(transfer == Transfer::Adopt) {}

  // Copies, or in adopting mode converts in place, `source` and its descendants, with
  // `root_component` as their enclosing component. Fields are handled on the way down and pairs
  // recorded on the way up: for A with children B and C, the mapping receives B, C, then A.
  // Expressions in the result still refer to source elements; the fixup functions change them once
  // the mapping is filled.
  ElementRc tree(const ElementRc& source, const ComponentRc& root_component) {
    if (adopt_) return adopt_tree(source, root_component);
    struct Frame {
      const Element* source;
      // Points into the parent's child list, or at the caller's handle for the top, so the
      // source's child lists must not change during the walk.
      const ElementRc* source_rc;
      ElementRc copy;
      std::size_t next_child = 0;
    };
    std::vector<Frame> stack;
    ElementRc top = copy_fields(*source, root_component);
    stack.push_back({source.get(), &source, top});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next_child < frame.source->children.size()) {
        const ElementRc& child = frame.source->children[frame.next_child++];
        ElementRc copy = copy_fields(*child, root_component);
        frame.copy->children.push_back(copy);
        // The push may move the frames and leave `frame` dangling, so the loop starts over instead
        // of touching it again. The copy was already attached to its parent above, before the
        // handle is moved from here.
        stack.push_back({child.get(), &child, std::move(copy)});
        continue;
      }
      mapping_.insert(*frame.source_rc, frame.copy);
      // The component is only queued here: copying it at once would nest a call for each level of
      // repeaters.
      if (owns_base_component(*frame.copy)) owners_.push_back(frame.copy);
      stack.pop_back();
    }
    return top;
  }

  // Adopting fills the component's own lists again from what they held.
  ComponentRc sub_component(const ComponentRc& source, const ElementRc& new_parent) {
    // When adopting, `copy` and `source` are the same object, so each step below has to work both
    // for a fresh component and for one that is rewritten in place.
    ComponentRc copy = adopt_ ? source : std::make_shared<Component>();
    // Takes a list out of the source when adopting and copies it otherwise. The loops below append
    // to the same members of `copy`; without emptying them first, adoption would keep the old
    // entries beside the new ones and grow a list that is still being used.
    auto listed = [&]<class List>(List Component::*member) -> List {
      return adopt_ ? std::exchange((*source).*member, {}) : (*source).*member;
    };
    std::vector<OptimizedElement> optimized_elements = listed(&Component::optimized_elements);
    std::vector<PopupWindow> popup_windows = listed(&Component::popup_windows);
    std::vector<ComponentRc> menu_item_tree = listed(&Component::menu_item_tree);
    // A fresh component gets these members as they stand. Its timers and root constraints still
    // refer to source elements at this point and are rewritten further down, when the mapping
    // knows the duplicates. An adopted component has them already.
    if (!adopt_) {
      copy->node = source->node;
      copy->id = source->id;
      copy->root_constraints = source->root_constraints;
      copy->child_insertion_points = source->child_insertion_points;
      copy->declared_slots = source->declared_slots;
      copy->init_code = source->init_code;
      copy->timers = source->timers;
      copy->exported_global_names = source->exported_global_names;
      copy->used = source->used;
    }
    // The root tree comes first because the steps after it look up its elements in the mapping:
    // former parents, popup owners, timer elements and menu parents.
    copy->root_element = tree(source->root_element, copy);
    copy->parent_element_link = new_parent;
    // Optimized elements are not reached from the root, so each is walked as a tree of its own.
    // The former parent stays empty when it has expired or has no pair in the mapping yet.
    for (const OptimizedElement& optimized : optimized_elements) {
      ElementRc element = tree(optimized.element, copy);
      ElementWeak former_parent;
      if (ElementRc parent = optimized.former_parent.lock())
        if (ElementRc duplicate = mapping_.find(parent)) former_parent = duplicate;
      copy->optimized_elements.push_back({std::move(element), std::move(former_parent)});
    }

    // `popup` returns the position and open-state references as the source has them, so they are
    // redirected here, after the owner's tree has been mapped.
    for (const PopupWindow& popup : popup_windows) {
      PopupWindow duplicate = this->popup(popup);
      fixup_reference(duplicate.x, mapping_);
      fixup_reference(duplicate.y, mapping_);
      if (duplicate.is_open) fixup_reference(*duplicate.is_open, mapping_);
      copy->popup_windows.push_back(std::move(duplicate));
    }
    // Timers are changed in place, in the copied list or in the adopted one. A timer whose element
    // is alive but not in the mapping keeps that element; an expired element is an internal error.
    for (Timer& timer : copy->timers) {
      fixup_reference(timer.interval, mapping_);
      fixup_reference(timer.running, mapping_);
      fixup_reference(timer.triggered, mapping_);
      ElementRc element = timer.element.lock();
      if (!element) i_tarno_common::internal_error("a timer of a duplicated component without its element");
      if (ElementRc duplicate = mapping_.find(element)) timer.element = duplicate;
    }
    // Each menu item tree is a component itself and goes through this method again, hung under the
    // duplicate of its parent. That parent must therefore have been mapped by one of the steps
    // above.
    for (const ComponentRc& item : menu_item_tree) {
      ElementRc parent = item->parent_element();
      if (!parent) i_tarno_common::internal_error("a menu item tree without its parent element");
      ElementRc duplicate = mapping_.find(parent);
      if (!duplicate) i_tarno_common::internal_error("the parent of a menu item tree must be in the mapping");
      copy->menu_item_tree.push_back(sub_component(item, duplicate));
    }
    copy->root_constraints.visit_named_references(
        [&](NamedReference& reference) { fixup_reference(reference, mapping_); });
    return copy;
  }

  // Needs the popup's owner and its parent element in the mapping, so the tree around the popup
  // has to be duplicated first with the same mapping. `x`, `y` and `is_open` are passed on
  // unchanged and remain for the caller to redirect.
  PopupWindow popup(const PopupWindow& source) {
    ElementRc owner = source.component->parent_element();
    if (!owner) i_tarno_common::internal_error("must have a parent");
    ElementRc new_owner = mapping_.find(owner);
    if (!new_owner) i_tarno_common::internal_error("Parent must be in the mapping");
    ComponentRc component = sub_component(source.component, new_owner);
    ElementRc parent = mapping_.find(source.parent_element);
    if (!parent) i_tarno_common::internal_error("Parent element must be in the mapping");
    return PopupWindow{std::move(component), source.x,          source.y,      source.close_policy,
                       std::move(parent),    source.is_tooltip, source.is_open};
  }

  // Gives every copied repeated element a copy of the component it owns.
  void drain() {
    // Copying one component can queue more owners: with a repeater inside a repeater, handling the
    // outer one pushes the inner one, and the loop picks it up next. The owner is moved out and
    // popped beforehand because those pushes may reallocate the list.
    while (!owners_.empty()) {
      ElementRc owner = std::move(owners_.back());
      owners_.pop_back();
      // The right side is finished before the assignment, so the component being read stays in
      // `base_type` for the whole copy. When adopting, the same component is put back.
      owner->base_type = ElementType::component(sub_component(owner->base_type.as_component(), owner));
    }
  }

 private:
  // An animation is an element tree held outside the child lists. Sending it through `tree` gives
  // it a pair in the mapping and queues the repeated elements it may contain. A null animation
  // stays null.
  ElementRc animation(const ElementRc& source, const ComponentRc& root_component) {
    if (!source) return nullptr;
    return tree(source, root_component);
  }

  // Copies a binding with its priority shifted by `delta_`. The expression and the two-way
  // bindings are taken over unchanged and still name source elements. The animation is rebuilt,
  // since copying its handle would make source and copy share one element.
  BindingExpression binding(const BindingExpression& source, const ComponentRc& root_component) {
    BindingExpression copy(source.expression);
    copy.span = source.span;
    copy.priority = add_priority(source.priority, delta_);
    copy.from_state = source.from_state;
    copy.from_source = source.from_source;
    copy.analysis = source.analysis;
    copy.two_way_bindings = source.two_way_bindings;
    if (!source.animation) return copy;
    if (const auto* single = std::get_if<PropertyAnimation::Static>(&source.animation->value)) {
      copy.animation = PropertyAnimation{PropertyAnimation::Static{animation(single->animation, root_component)}};
      return copy;
    }
    const auto& transition = std::get<PropertyAnimation::Transition>(source.animation->value);
    // Only the animation elements are duplicated; the state reference is carried over as it is,
    // like the binding's expression.
    PropertyAnimation::Transition rebuilt{transition.state_ref, {}};
    for (const auto& entry : transition.animations)
      rebuilt.animations.push_back({entry.state_id, entry.direction, animation(entry.animation, root_component)});
    copy.animation = PropertyAnimation{std::move(rebuilt)};
    return copy;
  }

  // The same walk as a copy's, over the source itself: each element changed
  // in place as its copy would differ from it, and recorded as its own
  // duplicate, children before their parent.
  ElementRc adopt_tree(const ElementRc& top, const ComponentRc& root_component) {
    struct Frame {
      const ElementRc* element;
      std::size_t next_child = 0;
    };
    // As in `tree`, fields are changed before the children are visited and the pair is recorded
    // after them, so the mapping has the same order in both modes.
    std::vector<Frame> stack;
    adopt_fields(*top, root_component);
    stack.push_back({&top});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const Element& element = **frame.element;
      if (frame.next_child < element.children.size()) {
        const ElementRc& child = element.children[frame.next_child++];
        adopt_fields(*child, root_component);
        stack.push_back({&child});
        continue;
      }
      const ElementRc& adopted = *frame.element;
      // Pairing the element with itself lets `find` succeed for it, which popups, menus and init
      // code owners depend on, while `moved_to` reports nothing and references to it are left
      // alone.
      mapping_.insert(adopted, adopted);
      if (owns_base_component(*adopted)) owners_.push_back(adopted);
      stack.pop_back();
    }
    return top;
  }

  // The counterpart of `binding` for a binding that stays where it is. In this mode `animation`
  // works in place and returns the handle it was given, so its results can be dropped here and in
  // `adopt_fields`.
  void adopt_binding(BindingExpression& binding, const ComponentRc& root_component) {
    binding.priority = add_priority(binding.priority, delta_);
    if (!binding.animation) return;
    if (auto* single = std::get_if<PropertyAnimation::Static>(&binding.animation->value)) {
      animation(single->animation, root_component);
      return;
    }
    for (auto& entry : std::get<PropertyAnimation::Transition>(binding.animation->value).animations)
      animation(entry.animation, root_component);
  }

  // What `copy_fields` gives a copy that the source does not have already.
  void adopt_fields(Element& e, const ComponentRc& root_component) {
    for (auto& entry : e.bindings) adopt_binding(entry.second, root_component);
    e.enclosing_component = root_component;
    for (Transition& transition : e.transitions) {
      for (auto& animated : transition.property_animations) animation(animated.animation, root_component);
      if (auto& all = transition.catch_all_property_animation) animation(all->animation, root_component);
    }
    // A copy's cell is its own, never the one its source shares.
    if (e.grid_layout_cell) e.grid_layout_cell = std::make_shared<GridLayoutCell>(*e.grid_layout_cell);
    // Matches the increment in `copy_fields`: depth 0 becomes 1 whether the element is copied or
    // adopted.
    e.inline_depth += 1;
    // What a copy starts without.
    e.match_infos.clear();
    e.implemented_interfaces.clear();
    e.item_index.reset();
    e.first_child_item_index.reset();
  }

  // Everything but the children.
  ElementRc copy_fields(const Element& source, const ComponentRc& root_component) {
    // Fields are listed one by one, so a new field of `Element` must be added here to reach
    // copies. An adopted element keeps what it holds unless `adopt_fields` resets it; the two
    // functions have to agree for both modes to give the same result.
    auto copy = std::make_shared<Element>();
    Element& e = *copy;
    // The copy ends up with as many children and bindings as the source, and
    // with references to about the names the source's are to: room for them
    // up front spares the regrowth of each, on every copied element.
    e.children.reserve(source.children.size());
    e.bindings.reserve(source.bindings.size());
    e.named_references.reserve(source.named_references.size());
    e.id = source.id;
    // For a repeated element this still names the source's own component. `tree` relies on that to
    // recognise the owner, and `drain` then swaps in the duplicate.
    e.base_type = source.base_type;
    e.property_declarations = source.property_declarations;
    e.written_name_keys = source.written_name_keys;
    e.moved_property_names = source.moved_property_names;
    for (const auto& [name, binding] : source.bindings) e.bindings.emplace(name, this->binding(binding, root_component));
    e.change_callbacks = source.change_callbacks;
    e.property_analysis = source.property_analysis;
    e.repeated = source.repeated;
    e.injected_parent_link = source.injected_parent_link;
    e.debug = source.debug;
    e.enclosing_component = root_component;
    e.states = source.states;
    // Rebuilt entry by entry because each animation is a shared element handle; assigning the list
    // would leave the copy's transitions using the source's animation elements.
    for (const Transition& transition : source.transitions) {
      Transition rebuilt{transition.direction, transition.state_id, {}, std::nullopt, transition.node};
      for (const auto& animated : transition.property_animations)
        rebuilt.property_animations.push_back({animated.property, animated.location, animation(animated.animation, root_component)});
      if (const auto& all = transition.catch_all_property_animation)
        rebuilt.catch_all_property_animation =
            CatchAllAnimation{all->location, animation(all->animation, root_component)};
      e.transitions.push_back(std::move(rebuilt));
    }
    e.layout_info_prop = source.layout_info_prop;
    e.layout_info_v_with_constraint = source.layout_info_v_with_constraint;
    e.layout_info_h_at_own_height = source.layout_info_h_at_own_height;
    e.implicit_layout_info_h = source.implicit_layout_info_h;
    e.implicit_layout_info_v = source.implicit_layout_info_v;
    e.accessibility_props = source.accessibility_props;
    e.geometry_props = source.geometry_props;
    e.z_order = source.z_order;
    e.slot_name = source.slot_name;
    e.default_content_of_slot = source.default_content_of_slot;
    e.cleared_slots = source.cleared_slots;
    e.typed_slot_provider = source.typed_slot_provider;
    e.slot_forwardings = source.slot_forwardings;
    if (source.grid_layout_cell) e.grid_layout_cell = std::make_shared<GridLayoutCell>(*source.grid_layout_cell);
    // Copying a copy counts on: a source at depth 1 gives an element at depth 2.
    e.inline_depth = source.inline_depth + 1;
    e.default_fill_parent = source.default_fill_parent;
    e.is_component_placeholder = source.is_component_placeholder;
    e.child_of_layout = source.child_of_layout;
    e.layout_info_h_uses_own_height = source.layout_info_h_uses_own_height;
    e.is_legacy_syntax = source.is_legacy_syntax;
    e.lowering_flags = source.lowering_flags;
    return copy;
  }

  // Belongs to the caller and may already hold pairs from earlier calls, which is how a popup
  // duplicated separately finds its owner.
  Mapping& mapping_;
  // Added to the priority of each binding that is copied or adopted.
  std::int32_t delta_;
  bool adopt_;
  // Elements whose base type still has to be replaced by a component of their own; emptied by
  // `drain`.
  std::vector<ElementRc> owners_;
};

// Points layout items at the duplicates of their elements. Items whose element is not in the
// mapping stay as they are.
void fixup_layout_items(std::vector<LayoutItem>& items, const Mapping& mapping) {
  for (LayoutItem& item : items)
    if (ElementRc duplicate = mapping.find(item.element)) item.element = std::move(duplicate);
}

// An expired reference has nothing to look up and is left as it is, as is one to an element that
// was adopted or never mapped.
void fixup_weak(ElementWeak& element, const Mapping& mapping) {
  ElementRc live = element.lock();
  if (!live) return;
  if (const ElementRc* duplicate = mapping.moved_to(live.get())) element = *duplicate;
}

}  // namespace

// Records a pair, or replaces the duplicate of a source that is already known. `moved_` and
// `kept_` index the same entries, for sources with a different duplicate and for sources that
// stand for themselves, and a source is in at most one of them.
void Mapping::insert(const ElementRc& source, ElementRc duplicate) {
  const bool kept = duplicate.get() == source.get();
  auto& index = kept ? kept_ : moved_;
  auto& other = kept ? moved_ : kept_;
  std::size_t position = entries_.size();
  // A source that changes sides keeps its entry. With A mapped to a copy at position 0 and B to
  // itself at 1, inserting A with itself removes A from `moved_`, files position 0 under `kept_`
  // and overwrites entry 0.
  if (auto found = other.find(source.get()); found != other.end()) {
    position = found->second;
    other.erase(found);
  }
  // If this index knows the source already, the emplace changes nothing and yields the old
  // position. The position equals the entry count only for a new source, which is what the next
  // test uses.
  position = index.try_emplace(source.get(), position).first->second;
  if (position == entries_.size()) {
    entries_.push_back({source, std::move(duplicate)});
    return;
  }
  entries_[position].duplicate = std::move(duplicate);
}

// Returns the duplicate, which is the source itself for an adopted element, or null when the
// source has no pair.
ElementRc Mapping::find(const Element* source) const {
  const ElementRc* duplicate = duplicate_of(source);
  return duplicate ? *duplicate : nullptr;
}

// The result points into `entries_`, so it should not be held across an `insert`, which may move
// or overwrite the entry.
const ElementRc* Mapping::duplicate_of(const Element* source) const {
  if (const ElementRc* duplicate = moved_to(source)) return duplicate;
  auto found = kept_.find(source);
  return found == kept_.end() ? nullptr : &entries_[found->second].duplicate;
}

// Null means that a reference needs no change, either because the element is unknown or because it
// was adopted. After a pure adoption `moved_` is empty and the lookup is skipped altogether.
const ElementRc* Mapping::moved_to(const Element* source) const {
  if (moved_.empty()) return nullptr;
  auto found = moved_.find(source);
  return found == moved_.end() ? nullptr : &entries_[found->second].duplicate;
}

// The order is that of first insertion, so within a tree children come before their parent. A
// source inserted again keeps its place, and adopted elements are included.
std::vector<ElementRc> Mapping::duplicates() const {
  std::vector<ElementRc> result;
  result.reserve(entries_.size());
  for (const Entry& entry : entries_) result.push_back(entry.duplicate);
  return result;
}

// Adds in 64 bits and clamps, because signed overflow in 32 bits is undefined. For example,
// 2147483647 plus 1 stays 2147483647 instead of turning into a very low priority.
std::int32_t add_priority(std::int32_t priority, std::int32_t delta) {
  const std::int64_t sum = std::int64_t{priority} + delta;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

// `root_component` becomes the enclosing component of this tree only; elements inside a repeated
// element's component get that component instead. The caller still has to redirect the
// expressions, using the mapping filled here.
ElementRc duplicate_element_with_mapping(const ElementRc& source, Mapping& mapping, const ComponentRc& root_component,
                                         std::int32_t delta, Transfer transfer) {
  Duplicator duplicator(mapping, delta, transfer);
  ElementRc copy = duplicator.tree(source, root_component);
  duplicator.drain();
  return copy;
}

// Popup positions, timers and root constraints come back redirected to the duplicates, whereas the
// expressions of bindings do not.
ComponentRc duplicate_sub_component(const ComponentRc& source, const ElementRc& new_parent, Mapping& mapping,
                                    std::int32_t delta, Transfer transfer) {
  Duplicator duplicator(mapping, delta, transfer);
  ComponentRc copy = duplicator.sub_component(source, new_parent);
  duplicator.drain();
  return copy;
}

// The mapping must already contain the popup's owner and parent element, otherwise this ends in an
// internal error. The position and open-state references of the result still have to be redirected
// by the caller.
PopupWindow duplicate_popup(const PopupWindow& popup, Mapping& mapping, std::int32_t delta, Transfer transfer) {
  Duplicator duplicator(mapping, delta, transfer);
  PopupWindow copy = duplicator.popup(popup);
  duplicator.drain();
  return copy;
}

// Replaces the reference by one to the same name on the duplicate. References to elements outside
// the duplicated trees, or to adopted ones, are not touched.
void fixup_reference(NamedReference& reference, const Mapping& mapping) {
  if (mapping.empty()) return;
  if (const ElementRc* duplicate = mapping.moved_to(reference.element().get()))
    reference = NamedReference::make(*duplicate, reference.name());
}

void fixup_grid_layout(std::vector<GridLayoutElement>& elements, const Mapping& mapping) {
  for (GridLayoutElement& element : elements)
    if (ElementRc duplicate = mapping.find(element.item.element)) element.item.element = std::move(duplicate);
  // Cells are shared handles, so each element gets a new one before the last loop writes through
  // it. Swapping the two loops would make those writes show up in whatever else holds the old
  // cell.
  for (GridLayoutElement& element : elements)
    if (element.cell) element.cell = std::make_shared<GridLayoutCell>(*element.cell);
  for (GridLayoutElement& element : elements) {
    if (!element.cell || !element.cell->child_items) continue;
    for (RowChildTemplate& child : *element.cell->child_items) {
      LayoutItem& item = child.item();
      if (ElementRc duplicate = mapping.find(item.element)) item.element = std::move(duplicate);
      // A repeated child names an element in two places, its layout item and `repeated_element`,
      // and both need redirecting.
      if (auto* repeated = std::get_if<RowChildTemplate::Repeated>(&child.value))
        if (ElementRc duplicate = mapping.find(repeated->repeated_element))
          repeated->repeated_element = std::move(duplicate);
    }
  }
}

// Covers handles to elements in the whole expression tree. Named references are a separate matter,
// which is why `carry_over_init_code` makes a second pass for them.
void fixup_element_references(Expression& expression, const Mapping& mapping) {
  if (mapping.empty()) return;
  visit_recursive_mut(expression, [&](Expression& e) { fixup_element_handles(e, mapping); });
}

// Handles this one node and does not descend into its operands; `fixup_element_references`
// supplies the walk. A new expression kind that holds elements directly needs a line here, or its
// copies go on pointing at the source.
void fixup_element_handles(Expression& e, const Mapping& mapping) {
  using X = Expression;
  if (auto* p = e.as<X::ElementReference>()) return fixup_weak(p->element, mapping);
  if (auto* p = e.as<X::RepeaterIndexReference>()) return fixup_weak(p->element, mapping);
  if (auto* p = e.as<X::RepeaterModelReference>()) return fixup_weak(p->element, mapping);
  if (auto* p = e.as<X::SolveBoxLayout>()) return fixup_layout_items(p->layout->elems, mapping);
  if (auto* p = e.as<X::SolveFlexboxLayout>()) return fixup_layout_items(p->layout->elems, mapping);
  if (auto* p = e.as<X::ComputeBoxLayoutInfo>()) return fixup_layout_items(p->layout->elems, mapping);
  if (auto* p = e.as<X::ComputeFlexboxLayoutInfo>()) return fixup_layout_items(p->layout->elems, mapping);
  if (auto* p = e.as<X::OrganizeGridLayout>()) return fixup_grid_layout(p->layout->elems, mapping);
  if (auto* p = e.as<X::SolveGridLayout>()) return fixup_grid_layout(p->layout->elems, mapping);
  if (auto* p = e.as<X::ComputeGridLayoutInfo>()) return fixup_grid_layout(p->layout->elems, mapping);
}

// Returns rewritten copies of the entries in their given order, leaving out those whose live owner
// `skip_owner` accepts. An entry whose owner has expired is never offered to `skip_owner` and is
// carried over.
std::vector<InitCodeEntry> carry_over_init_code(const std::vector<const InitCodeEntry*>& entries,
                                                const Mapping& mapping,
                                                i_tarno_common::FunctionRef<bool(const ElementRc& owner)> skip_owner,
                                                const ElementRc& fallback_owner) {
  std::vector<InitCodeEntry> result;
  for (const InitCodeEntry* entry : entries) {
    ElementRc owner = entry->owner.lock();
    if (owner && skip_owner(owner)) continue;
    Expression code = entry->code;
    visit_named_references_in_expression_dyn(code,
                                             [&](NamedReference& reference) { fixup_reference(reference, mapping); });
    fixup_element_references(code, mapping);
    // `find` is used rather than `moved_to` so that an adopted owner keeps its own code. An owner
    // that has expired or has no pair in the mapping hands the entry to `fallback_owner`.
    ElementRc new_owner = owner ? mapping.find(owner) : nullptr;
    result.push_back({std::move(code), new_owner ? new_owner : fallback_owner});
  }
  return result;
}

}  // namespace i_tarno_compiler::passes
