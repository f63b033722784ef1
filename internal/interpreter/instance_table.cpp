// The function table through which the run-time library sees an interpreted instance as
// a compiled component, and the dynamic nodes it instantiates on demand: repeaters,
// conditionals and component containers. The tree's making and its instance's own
// services are in instance_tree.cpp.
#include "interpreter/instance_tree.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <variant>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "core/debug_log.h"
#include "core/items/component_container/component_container.h"
#include "core/properties/binding_arena.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/window/window.h"
#include "interpreter/bindings.h"
#include "interpreter/eval.h"
#include "interpreter/globals.h"
#include "interpreter/item_registry.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace item_tree = i_tarno_core::item_tree;
namespace window = i_tarno_core::window;

namespace {

Instance& self(item_tree::ItemTreeRef tree) { return tree.as<Instance>(); }

// A missing field and a field that is not a number are treated alike: both give the fallback.
// Numbers are held as `double` and narrowed to `float` here.
float number_field(const Struct& fields, std::string_view name, float fallback) {
  const Value* value = fields.get_field(name);
  if (value == nullptr) return fallback;
  const double* number = value->get_if<double>();
  return number == nullptr ? fallback : static_cast<float>(*number);
}

}  // namespace

// Each field falls back to the value a fresh `LayoutInfo` starts with, so a structure with only
// `min` and `stretch` changes those two and leaves the other four at their defaults. A value that
// is not a structure gives all defaults.
i_tarno_core::layout::LayoutInfo layout_info_or_defaults(const Value& value) {
  i_tarno_core::layout::LayoutInfo info;
  const Struct* fields = value.get_if<Struct>();
  if (fields == nullptr) return info;
  info.min = number_field(*fields, "min", info.min);
  info.max = number_field(*fields, "max", info.max);
  info.min_percent = number_field(*fields, "min_percent", info.min_percent);
  info.max_percent = number_field(*fields, "max_percent", info.max_percent);
  info.preferred = number_field(*fields, "preferred", info.preferred);
  info.stretch = number_field(*fields, "stretch", info.stretch);
  return info;
}

namespace {

// --- Repeated and conditional elements

const llr::RepeatedElement& repeated_element(const Instance::NodeEntry& entry) {
  // `entry.index` counts within the repeated elements of the owning sub-component, not within the
  // nodes of the tree. It therefore means nothing without `entry.owner`.
  return lowered(*entry.owner).repeated.at(entry.index);
}

// A repeated element with model data is a repeater; one without, a conditional.
bool is_repeater(const Instance::NodeEntry& entry) { return repeated_element(entry).data_prop.has_value(); }

// The component container whose placeholder the node is; null for a repeater or a
// conditional, and for a container item the registry could not make.
i_tarno_core::items::ComponentContainer* container_of(const Instance::NodeEntry& entry) {
  // Null stands both for an element that is no container and for a container that could not be
  // made. Callers that must tell them apart look at `container_index` themselves, and do so before
  // `is_repeater`, which knows only repeaters and conditionals.
  const std::optional<llr::ItemInstanceIdx>& index = repeated_element(entry).container_index;
  if (!index || index->value >= entry.owner->items.size()) return nullptr;
  return entry.owner->items[index->value]->as_item_ref().downcast<i_tarno_core::items::ComponentContainer>(
      i_tarno_core::items::ComponentContainerVTable);
}

// A new instance of the element's sub-tree, hanging in `owner`.
item_tree::ItemTreeRc make_repeated_instance(const Instance& host, const Instance::NodeEntry& entry) {
  item_tree::ItemTreeRc tree = build_instance(host.unit, repeated_element(entry).sub_tree, entry.owner, host.globals,
                                              std::nullopt, {});
  Instance& made = *Instance::downcast(tree);
  // The element's index is what `parent_node` later compares with the holder's entries to find the
  // node this instance hangs from. Without it the instance would be taken for a popup and placed
  // under node 0.
  made.repeated_element = entry.index;
  made.root_sub_component->repeater_in_parent = entry.index;
  // The host's own node: its position spares the first search for the parent.
  const Instance::NodeEntry* first = host.nodes.data();
  // Checks that the entry lies inside the host's own node array before the subtraction, which is
  // defined only within one array. `std::less` gives a total order even for unrelated pointers,
  // which a plain `<` does not promise. The eighth entry stores position 7.
  if (!std::less<>()(&entry, first) && std::less<>()(&entry, first + host.nodes.size()))
    made.parent_node_position = static_cast<std::uint32_t>(&entry - first);
  return tree;
}

// A new instance of a row or a branch, unless its items would pass the document's
// budget: it is then left out, and that is told once per document.
item_tree::ItemTreeRc make_budgeted_instance(const Instance& host, const Instance::NodeEntry& entry) {
  // The seat is asked for before anything is built, so a sub-tree over the budget costs no
  // construction. Once granted, it moves into the new instance and is held there for as long as
  // the instance keeps it.
  std::optional<InstanceBudget::Seat> seat = seat_in_budget(*host.globals, *host.unit, repeated_element(entry).sub_tree);
  if (!seat) return {};
  item_tree::ItemTreeRc made = make_repeated_instance(host, entry);
  Instance::downcast(made)->budget_seat = std::move(*seat);
  return made;
}

// A length member of `owner` as the list view reads it: a number, else 0.
float read_logical_length(const std::shared_ptr<SubComponentInstance>& owner, const llr::MemberReference& member) {
  // The value goes through the evaluator's property access, so a binding that is running when this
  // is called comes to depend on the member. The visit of a list view calls it for that effect
  // alone.
  eval::EvalContext context(owner, owner->globals);
  const Value value = eval::load_property(context, member);
  const double* number = value.get_if<double>();
  return number == nullptr ? 0.0f : static_cast<float>(*number);
}

// The content geometry of a list view as the repeater of its rows reads and writes it,
// over the members the lowering named in the sub-component holding the list view. The
// lowered information lives in the unit, which `owner` keeps alive.
class ValueListViewProps final : public i_tarno_core::model::ListViewProperties {
 public:
  ValueListViewProps(const llr::ListViewInfo& info, std::shared_ptr<SubComponentInstance> owner)
      : info_(info), owner_(std::move(owner)) {}

  float content_y() override { return read_logical_length(owner_, info_.content_y); }
  // Tells whether `content_y` is driven by a binding. The reference is followed by hand, since the
  // question is about the property's handle and not its value. A reference that cannot be followed
  // to such a property answers false.
  bool content_y_bound() override {
    // Only a property of the interpreter's own can hold a binding of its own here.
    const auto* relative = std::get_if<llr::MemberReference::Relative>(&info_.content_y.value);
    if (relative == nullptr) return false;
    const auto* property = std::get_if<llr::PropertyIdx>(&relative->local_reference.reference.value);
    if (property == nullptr) return false;
    std::shared_ptr<SubComponentInstance> target =
        eval::try_walk_to(owner_, relative->parent_level, relative->local_reference.sub_component_path);
    if (!target || property->value >= target->property_count()) return false;
    return target->property(property->value).handle().has_binding();
  }
  // Clears the current binding for the duration of the read, so whoever asks is not run again
  // merely because the content moved.
  float content_y_untracked() override {
    return i_tarno_core::properties::with_current_binding(nullptr, [&] { return content_y(); });
  }
  void set_content_y(float value) override { store(info_.content_y, value); }
  bool has_content_height() override { return info_.content_height.has_value(); }
  // Width and height are optional members: when the list view has none, the value is dropped
  // without a word. The height has `has_content_height` as well, so that its absence can be seen
  // beforehand.
  void set_content_width(float value) override {
    if (info_.content_width) store(*info_.content_width, value);
  }
  void set_content_height(float value) override {
    if (info_.content_height) store(*info_.content_height, value);
  }

 private:
  void store(const llr::MemberReference& member, float value) {
    eval::EvalContext context(owner_, owner_->globals);
    eval::store_property(context, member, Value(static_cast<double>(value)));
  }

  const llr::ListViewInfo& info_;
  std::shared_ptr<SubComponentInstance> owner_;
};

// Brings one dynamic node up to date and returns what its container, conditional or repeater
// reports, which `ensure_instantiated` gathers into its own answer. Containers are tested first,
// because the test between repeater and conditional would otherwise misfile them.
bool ensure_dynamic_node(const Instance& host, const Instance::NodeEntry& entry) {
  if (i_tarno_core::items::ComponentContainer* container = container_of(entry)) return container->ensure_updated();
  // The placeholder of a container that could not be made has nothing to show.
  if (repeated_element(entry).container_index) return false;
  if (!is_repeater(entry)) {
    // The work is split into two callbacks: the first only builds the branch, the second runs
    // `init()` on it. Building goes through the budget, so the first may come back with an empty
    // handle.
    return entry.owner->conditional(entry.index)
        .ensure_updated([&] { return make_budgeted_instance(host, entry); },
                        [](const item_tree::ItemTreeRc& made) { Instance::downcast(made)->init(); });
  }
  i_tarno_core::model::Repeater<Value>& repeater = entry.owner->repeater(entry.index);
  if (const std::optional<llr::ListViewInfo>& list_view = repeated_element(entry).listview) {
    // Only the rows in view are instantiated; each is brought to life at once, so that
    // the list view can measure it as it lays the rows out.
    ValueListViewProps properties(*list_view, entry.owner);
    // The visible size is read once, before the update begins, and handed over by value. Other
    // geometry is read and written through `properties`, which lives on this stack frame and so
    // must not be kept beyond the call.
    const float width = read_logical_length(entry.owner, list_view->visible_width);
    const float height = read_logical_length(entry.owner, list_view->visible_height);
    return repeater.update_list_view(
        [&] {
          item_tree::ItemTreeRc made = make_budgeted_instance(host, entry);
          if (!made) return i_tarno_core::model::RepeatedInstance<Value>{};
          init_items_and_bindings(made);
          // The raw pointer is taken before the handle is moved from; once `made` has been moved
          // there would be nothing left to downcast. The pointer owns nothing and relies on the
          // handle stored beside it.
          Instance* instance = Instance::downcast(made);
          return i_tarno_core::model::RepeatedInstance<Value>{std::move(made), instance};
        },
        properties, width, height);
  }
  // Unlike the list view case, rows are returned here without `init_items_and_bindings` having
  // been run on them. A row over the budget comes back as an empty instance in both cases.
  return repeater.update_instances([&] {
    item_tree::ItemTreeRc made = make_budgeted_instance(host, entry);
    if (!made) return i_tarno_core::model::RepeatedInstance<Value>{};
    Instance* instance = Instance::downcast(made);
    return i_tarno_core::model::RepeatedInstance<Value>{std::move(made), instance};
  });
}

// --- The function table

item_tree::VisitResult visit_children_item(item_tree::ItemTreeRef tree, std::intptr_t index,
                                           item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor) {
  Instance& me = self(tree);
  // The handle is passed on to the visiting functions and also keeps the tree alive while the
  // visitor runs. An instance that cannot produce its own handle is a broken state, so it stops
  // here.
  const item_tree::ItemTreeRc rc = me.self_weak.upgrade();
  if (!rc) i_tarno_common::internal_error("an interpreted instance visited without its own handle");
  // Both the plain and the z-sorted walk below use this for dynamic nodes, so the two differ in
  // order but not in how they enter a repeater, conditional or container. An empty container
  // continues the visit and does not abort it.
  auto visit_dynamic = [&me](item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor,
                             std::uint32_t dyn_index) {
    const Instance::NodeEntry& entry = me.nodes.at(dyn_index);
    if (repeated_element(entry).container_index) {
      i_tarno_core::items::ComponentContainer* container = container_of(entry);
      if (container == nullptr) return item_tree::VisitResult::continue_visit();
      container->track_embedded_tree();
      std::optional<item_tree::ItemTreeWeak> embedded = container->subtree_component();
      item_tree::ItemTreeRc alive = embedded ? embedded->upgrade() : item_tree::ItemTreeRc();
      if (!alive) return item_tree::VisitResult::continue_visit();
      // The embedded component is the node's one instance, numbered 0.
      if (alive.vtable()->visit_children_item(alive.borrow(), -1, order, visitor).has_aborted())
        return item_tree::VisitResult::from_raw(0);
      return item_tree::VisitResult::continue_visit();
    }
    if (!is_repeater(entry)) return entry.owner->conditional(entry.index).visit(order, visitor);
    if (const std::optional<llr::ListViewInfo>& list_view = repeated_element(entry).listview) {
      // Read for their dependencies: whoever draws the rows sees the list view move.
      (void)read_logical_length(entry.owner, list_view->visible_width);
      (void)read_logical_length(entry.owner, list_view->visible_height);
      if (list_view->content_width) (void)read_logical_length(entry.owner, *list_view->content_width);
      if (list_view->content_height) (void)read_logical_length(entry.owner, *list_view->content_height);
      (void)read_logical_length(entry.owner, list_view->content_y);
    }
    return entry.owner->repeater(entry.index).visit(order, visitor);
  };
  const TreeShape& shape = *me.shape;
  // Only nodes whose children carry z values have an entry here. A negative index, one past the
  // table or an empty entry takes the plain walk, which spares the evaluation and sorting of z
  // values.
  if (index < 0 || static_cast<std::size_t>(index) >= shape.child_z_orders.size() ||
      !shape.child_z_orders[static_cast<std::size_t>(index)])
    return item_tree::visit_item_tree(rc, shape.tree, index, order, visitor, visit_dynamic);
  // Lists the children to be sorted as instance, z and position. A static child with z 0 followed
  // by a repeater whose three rows have z 1, 0 and 1 gives (none, 0, 0), (0, 1, 1), (1, 0, 1) and
  // (2, 1, 1). Rows of one element can thus end up on different sides of a sibling.
  auto add_z = [&](std::uint32_t node_index, std::vector<item_tree::ZSortedChild>& children) {
    const item_tree::ItemTreeNode& node = shape.tree[node_index];
    const std::vector<const llr::Expression*>& z = *shape.child_z_orders[node_index];
    const std::shared_ptr<SubComponentInstance>& owner = me.nodes[node_index].owner;
    for (std::uint32_t position = 0; position < node.child_count; ++position) {
      // The shape's nodes and the instance's entries share the same numbering, so one index serves
      // for both arrays. That must stay true for any change to how either is built.
      if (shape.tree[node.children_index + position].is_dynamic()) {
        // One entry per instance of the element, by the instance's own z.
        const Instance::NodeEntry& entry = me.nodes[node.children_index + position];
        if (repeated_element(entry).container_index) {
          // A container is listed once, as instance 0 with z 0, whether or not it holds a
          // component at the moment. An empty one is passed over later, when it is visited.
          children.push_back({0, 0, position});
          continue;
        }
        const item_tree::SubtreeRange range = is_repeater(entry) ? entry.owner->repeater(entry.index).range()
                                                                 : entry.owner->conditional(entry.index).range();
        for (std::size_t row = range.start; row < range.end; ++row) {
          item_tree::ItemTreeWeak weak;
          if (is_repeater(entry))
            entry.owner->repeater(entry.index).instance_at(row, weak);
          else
            entry.owner->conditional(entry.index).instance_at(row, weak);
          const Instance* instance = Instance::downcast(weak.upgrade());
          // A row in the range may have no live interpreted instance behind it. It gets no entry,
          // and the rows after it keep their own numbers.
          if (instance == nullptr) continue;
          // Checked before the narrowing cast below: a larger row number would wrap and point the
          // visitor at a different instance.
          if (row > std::numeric_limits<std::uint32_t>::max()) i_tarno_common::internal_error("instance position out of range");
          children.push_back({static_cast<std::uint32_t>(row), instance->z_order().value_or(0), position});
        }
        continue;
      }
      float value = 0;
      // The list of z expressions may be shorter than the list of children and may hold null
      // entries. Such a child has z 0, as does one whose expression does not give a number.
      if (position < z.size() && z[position] != nullptr && owner) {
        // The value must outlive the pointer into it.
        const Value z_value = bindings::evaluate_in(*z[position], owner);
        if (const double* number = z_value.get_if<double>()) value = static_cast<float>(*number);
      }
      // The empty first field marks a static child, as opposed to instance 0 of a dynamic one.
      children.push_back({std::nullopt, value, position});
    }
  };
  return item_tree::visit_item_tree_z_sorted(rc, shape.tree, index, order, visitor, visit_dynamic, add_z);
}

item_tree::ItemRef get_item_ref(item_tree::ItemTreeRef tree, std::uint32_t index) {
  Instance& me = self(tree);
  // Dynamic nodes are placeholders without an item, so asking for one is a caller's error and
  // stops at once. `item_refs` is indexed by tree position, which is why the check is made against
  // the shape.
  if (index >= me.shape->tree.size() || !me.shape->tree[index].is_item())
    i_tarno_common::internal_error("get_item_ref: tree index is not a static item");
  return me.item_refs[index];
}

item_tree::SubtreeRange get_subtree_range(item_tree::ItemTreeRef tree, std::uint32_t dyn_index) {
  Instance& me = self(tree);
  // An unknown index or a static node gives an empty range, so a caller looping over it does
  // nothing.
  if (dyn_index >= me.nodes.size() || !me.nodes[dyn_index].dynamic) return {};
  const Instance::NodeEntry& entry = me.nodes[dyn_index];
  if (repeated_element(entry).container_index) {
    i_tarno_core::items::ComponentContainer* container = container_of(entry);
    if (container == nullptr) return {};
    container->track_embedded_tree();
    // A container has at most one instance, so its range is 0 to 1 when a component is embedded
    // and 0 to 0 when not.
    return {0, container->subtree_component() ? std::size_t{1} : std::size_t{0}};
  }
  if (is_repeater(entry)) return entry.owner->repeater(entry.index).range();
  return entry.owner->conditional(entry.index).range();
}

void get_subtree(item_tree::ItemTreeRef tree, std::uint32_t dyn_index, std::size_t instance,
                 item_tree::ItemTreeWeak& result) {
  Instance& me = self(tree);
  // When nothing is found `result` is left as it was, so callers should pass in an empty handle,
  // as `visit_children_item` does with its fresh one for each row.
  if (dyn_index >= me.nodes.size() || !me.nodes[dyn_index].dynamic) return;
  const Instance::NodeEntry& entry = me.nodes[dyn_index];
  if (repeated_element(entry).container_index) {
    i_tarno_core::items::ComponentContainer* container = container_of(entry);
    if (container == nullptr || instance != 0) return;
    if (std::optional<item_tree::ItemTreeWeak> embedded = container->subtree_component()) result = *embedded;
    return;
  }
  if (is_repeater(entry))
    entry.owner->repeater(entry.index).instance_at(instance, result);
  else
    entry.owner->conditional(entry.index).instance_at(instance, result);
}
std::span<const item_tree::ItemTreeNode> get_item_tree(item_tree::ItemTreeRef tree) { return self(tree).shape->tree; }

void parent_node(item_tree::ItemTreeRef tree, item_tree::ItemWeak& result) {
  Instance& me = self(tree);
  // An embedding takes precedence over the parent the instance was built with. If the embedding
  // host is gone, the search goes on with that parent. When neither exists, `result` is left
  // unchanged.
  if (me.embedding) {
    if (item_tree::ItemTreeRc host = me.embedding->first.upgrade()) {
      result = item_tree::ItemWeak(host.downgrade(), me.embedding->second);
      return;
    }
  }
  std::shared_ptr<SubComponentInstance> parent = me.parent.lock();
  if (!parent) return;
  item_tree::ItemTreeRc owner = parent->root_instance.upgrade();
  Instance* holder = Instance::downcast(owner);
  if (holder == nullptr) return;
  // Popups hang from node 0 of the tree that opened them; rows from their element's node.
  if (!me.repeated_element) {
    result = item_tree::ItemWeak(owner.downgrade(), 0);
    return;
  }
  // A repeater has one node in the tree, so a position whose entry still matches is the
  // one the search would find.
  const auto is_mine = [&](std::uint32_t index) {
    const Instance::NodeEntry& entry = holder->nodes[index];
    return entry.dynamic && entry.owner == parent && entry.index == *me.repeated_element;
  };
  // The remembered position is treated as a hint. It is checked for range and for a matching entry
  // before use, so a wrong one costs only the search below.
  if (me.parent_node_position && *me.parent_node_position < holder->nodes.size() && is_mine(*me.parent_node_position)) {
    result = item_tree::ItemWeak(owner.downgrade(), *me.parent_node_position);
    return;
  }
  // Reached when no usable position is known. The result is remembered, so later calls need a
  // single comparison instead of a walk over the nodes.
  for (std::uint32_t index = 0; index < holder->nodes.size(); ++index) {
    if (is_mine(index)) {
      me.parent_node_position = index;
      result = item_tree::ItemWeak(owner.downgrade(), index);
      return;
    }
  }
}

bool embed_component(item_tree::ItemTreeRef tree, const item_tree::ItemTreeWeak& parent, std::uint32_t index) {
  Instance& me = self(tree);
  // The first embedding stays: a second attempt is refused with false, even if the first host has
  // since gone away.
  if (me.embedding) return false;
  me.embedding.emplace(parent, index);
  return true;
}

std::size_t subtree_index(item_tree::ItemTreeRef tree) {
  Instance& me = self(tree);
  const llr::SubComponent& declared = lowered(*me.root_sub_component);
  // The row number is found by the property's name, as only sub-trees that declare `model_index`
  // carry one. A tree without it answers 0, which is also the answer for the first row.
  for (std::size_t index = 0; index < declared.properties.size(); ++index) {
    if (declared.properties[index].name != "model_index") continue;
    const Value value = me.root_sub_component->property(index).get();
    const double* number = value.get_if<double>();
    // Converting a NaN, a negative or a too large `double` to an unsigned integer is undefined, so
    // these are sorted out before the cast. A value of -2 gives 0, and 3.7 gives 3.
    if (number == nullptr || std::isnan(*number) || *number <= 0) return 0;
    // The comparison includes equality because the largest `size_t` may have no exact `double`:
    // with 64 bits it rounds up to 2^64, which itself no longer fits.
    if (*number >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
      return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(*number);
  }
  return 0;
}

i_tarno_core::layout::LayoutInfo layout_info(item_tree::ItemTreeRef tree, i_tarno_core::items::Orientation orientation) {
  Instance& me = self(tree);
  const llr::SubComponent& declared = lowered(*me.root_sub_component);
  // The expressions belong to the root sub-component and are evaluated in it. A failure or an
  // incomplete structure still gives a usable answer, as missing fields keep their defaults.
  const llr::MutExpression& expression =
      orientation == i_tarno_core::items::Orientation::horizontal ? declared.layout_info_h : declared.layout_info_v;
  return layout_info_or_defaults(bindings::evaluate_in(expression.borrow(), me.root_sub_component));
}

bool ensure_instantiated(item_tree::ItemTreeRef tree) {
  Instance& me = self(tree);
  // Held: an instance made here may drop the last other handle of this tree.
  const item_tree::ItemTreeRc hold = me.self_weak.upgrade();
  // Gathered with `|=`, which always evaluates its right side. With `||` the first changed node
  // would keep all later ones from being updated in this pass.
  bool changed = false;
  for (const Instance::NodeEntry& entry : me.nodes)
    if (entry.dynamic) changed |= ensure_dynamic_node(me, entry);
  return changed;
}

i_tarno_core::LogicalRect evaluate_geometry(const Instance::NodeEntry& entry) {
  const llr::SubComponent& declared = lowered(*entry.geometry_owner);
  // The geometry has an owner and an index of its own in the entry. Where the owner's list has no
  // expression for the item, the rectangle is empty.
  if (entry.geometry_index >= declared.geometries.size() || !declared.geometries[entry.geometry_index]) return {};
  const i_tarno_compiler::llr::Expression& expression = declared.geometries[entry.geometry_index]->borrow();
  // A structure written out field by field, as the lowering makes them: its fields are
  // read without building the structure, which every walk of the tree would allocate.
  if (const auto* literal = expression.get_if<i_tarno_compiler::llr::Expression::Struct>()) {
    eval::EvalContext context(entry.geometry_owner, entry.geometry_owner->globals);
    // In the order x, y, width, height. Fields that are missing or not numbers stay 0: a literal
    // with only x = 10 and width = 50 gives {10, 0, 50, 0}.
    float rect[4] = {0, 0, 0, 0};
    bool failed = false;
    for (const auto& [name, field] : literal->values) {
      auto result = eval::evaluate(field, context);
      if (!result) {
        // One failing field discards the values read so far. The whole expression is then
        // evaluated again by the general path below, so a partly filled rectangle is never
        // returned.
        failed = true;
        break;
      }
      const double* number = result->get_if<double>();
      if (number == nullptr) continue;
      if (name == "x") rect[0] = static_cast<float>(*number);
      else if (name == "y") rect[1] = static_cast<float>(*number);
      else if (name == "width") rect[2] = static_cast<float>(*number);
      else if (name == "height") rect[3] = static_cast<float>(*number);
    }
    if (!failed) return i_tarno_core::LogicalRect{rect[0], rect[1], rect[2], rect[3]};
  }
  const Value value = bindings::evaluate_in(expression, entry.geometry_owner);
  const Struct* fields = value.get_if<Struct>();
  if (fields == nullptr) return {};
  return i_tarno_core::LogicalRect{number_field(*fields, "x", 0), number_field(*fields, "y", 0),
                                   number_field(*fields, "width", 0), number_field(*fields, "height", 0)};
}

i_tarno_core::LogicalRect item_geometry(item_tree::ItemTreeRef tree, std::uint32_t index) {
  Instance& me = self(tree);
  if (index >= me.nodes.size() || me.nodes[index].dynamic) return {};
  // One cache entry for each node, allocated on the first request, so an instance whose geometry
  // is never asked for pays nothing. Entries are found by node index, so the array relies on the
  // number of nodes staying the same.
  if (!me.geometries) me.geometries = std::make_unique<Instance::CachedGeometry[]>(me.nodes.size());
  Instance::CachedGeometry& cached = me.geometries[index];
  if (!cached.tracker.is_dirty()) {
    // Whoever asks depends on what the geometry read, as if it had been evaluated again.
    cached.tracker.register_as_dependency_to_current_binding();
    return cached.rect;
  }
  // The tracker records the properties read during the evaluation; a change to one of them makes
  // the entry dirty, and the next request evaluates it again.
  cached.rect = cached.tracker.evaluate([&] { return evaluate_geometry(me.nodes[index]); });
  return cached.rect;
}

// From here on come plain adapters: each turns the type-erased tree reference back into the
// instance and passes its arguments on, so the table gets the signatures it needs while the work
// is done by functions over `Instance`.
i_tarno_core::items::AccessibleRole accessible_role(item_tree::ItemTreeRef tree, std::uint32_t index) {
  return accessible_role_of(self(tree), index);
}
bool accessible_string_property(item_tree::ItemTreeRef tree, std::uint32_t index,
                                i_tarno_core::items::AccessibleTextProperty property,
                                i_tarno_core::string::SharedString& result) {
  return accessible_text_of(self(tree), index, property, result);
}
void accessibility_action(item_tree::ItemTreeRef tree, std::uint32_t index,
                          const item_tree::AccessibilityAction& action) {
  run_accessibility_action(self(tree), index, action);
}
item_tree::SupportedAccessibilityActions supported_accessibility_actions(item_tree::ItemTreeRef tree,
                                                                         std::uint32_t index) {
  return supported_accessibility_actions_of(self(tree), index);
}
bool item_element_infos(item_tree::ItemTreeRef tree, std::uint32_t index, i_tarno_core::string::SharedString& result) {
  return element_infos_of(self(tree), index, result);
}
bool element_testable_properties(item_tree::ItemTreeRef tree, std::uint32_t index,
                                 i_tarno_core::string::SharedString& result) {
  return testable_properties_of(self(tree), index, result);
}
bool element_testable_property_value(item_tree::ItemTreeRef tree, std::uint32_t index, std::string_view name,
                                     i_tarno_core::string::SharedString& result) {
  return testable_property_value_of(self(tree), index, name, result);
}

void window_adapter_slot(item_tree::ItemTreeRef tree, bool create, window::WindowAdapterRc& result) {
  Instance& me = self(tree);
  // An existing adapter is used whatever `create` says. With `create` false nothing is made and
  // `result` keeps its value, so a caller can ask without bringing a window into being.
  if (window::WindowAdapterRc found = me.existing_window_adapter()) {
    result = std::move(found);
    return;
  }
  if (!create) return;
  // A failed creation becomes a null result; the error itself does not leave this function.
  auto created = me.try_window_adapter();
  result = created ? *created : nullptr;
}

void tarno_context_slot(item_tree::ItemTreeRef tree, std::optional<i_tarno_core::context::TarnoContext>& result) {
  // Without a context `result` stays as the caller passed it.
  if (const i_tarno_core::context::TarnoContext* context = self(tree).context()) result = *context;
}

// Every native item of the instance in item order: the root sub-component's, then each
// nested one's, depth first.
std::vector<item_tree::ItemRef> collect_item_refs(const SubComponentInstance& root) {
  std::vector<item_tree::ItemRef> refs;
  std::vector<const SubComponentInstance*> stack{&root};
  while (!stack.empty()) {
    const SubComponentInstance* current = stack.back();
    stack.pop_back();
    for (const auto& item : current->items) refs.push_back(item->as_item_ref());
    // Children are pushed last to first so that they come off the stack first to last. For a root
    // with children A and B, where A holds A1, the order is root, A, A1, B. Empty child slots are
    // skipped.
    for (auto child = current->sub_components.rbegin(); child != current->sub_components.rend(); ++child)
      if (*child) stack.push_back(child->get());
  }
  return refs;
}

tarno_vtable::Layout drop_in_place(item_tree::ItemTreeRefMut tree) {
  Instance& me = tree.as<Instance>();
  // The index holds the rows: they go while this instance is still whole.
  me.source_occurrences.reset();
  // Nothing is created here: a dying instance takes the adapter it already has, or the one it was
  // registered with if that is still alive. With neither there is nothing to unregister from.
  window::WindowAdapterRc adapter = me.existing_window_adapter();
  if (!adapter) adapter = me.registered_adapter.lock();
  if (adapter) {
    // The references point into items owned by the sub-components, so they are collected and the
    // tree is unregistered before the destructor below runs.
    const std::vector<item_tree::ItemRef> items = collect_item_refs(*me.root_sub_component);
    window::unregister_item_tree(item_tree::ItemTreeRef{tree.vtable, tree.object}, items, adapter);
  }
  // Only the object is destroyed; its memory remains. The size and alignment returned describe the
  // block to be released, which is the job of the separate `dealloc` entry in the table.
  me.~Instance();
  return {sizeof(Instance), alignof(Instance)};
}

}  // namespace

const item_tree::ItemTreeVTable& Instance::static_vtable() {
  // The entries are matched by position, so their order must follow the members of
  // `ItemTreeVTable`. The compiler catches a swap only where the signatures differ:
  // `item_element_infos` and `element_testable_properties` share one and could be exchanged
  // unnoticed. Being static, the table has one address for all instances.
  static constexpr item_tree::ItemTreeVTable table{
      &visit_children_item,
      &get_item_ref,
      &get_subtree_range,
      &get_subtree,
      &get_item_tree,
      &parent_node,
      &embed_component,
      &subtree_index,
      &layout_info,
      &ensure_instantiated,
      &item_geometry,
      &accessible_role,
      &accessible_string_property,
      &accessibility_action,
      &supported_accessibility_actions,
      &item_element_infos,
      &element_testable_properties,
      &element_testable_property_value,
      &window_adapter_slot,
      &tarno_context_slot,
      &drop_in_place,
      &tarno_vtable::dealloc<item_tree::ItemTreeVTable>,
  };
  return table;
}

}  // namespace tarno_interpreter
