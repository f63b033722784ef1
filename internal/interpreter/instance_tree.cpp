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
using i_tarno_core::context::PlatformError;

namespace {

Instance& self(item_tree::ItemTreeRef tree) { return tree.as<Instance>(); }

float number_field(const Struct& fields, std::string_view name, float fallback) {
  const Value* value = fields.get_field(name);
  if (value == nullptr) return fallback;
  const double* number = value->get_if<double>();
  return number == nullptr ? fallback : static_cast<float>(*number);
}

i_tarno_core::layout::LayoutInfo layout_info_from(const Value& value) {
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

// The sub-component instance reached from `root` along `path`.
const std::shared_ptr<SubComponentInstance>& walk(const std::shared_ptr<SubComponentInstance>& root,
                                                  std::span<const llr::SubComponentInstanceIdx> path) {
  const std::shared_ptr<SubComponentInstance>* current = &root;
  for (const llr::SubComponentInstanceIdx step : path) {
    if (step.value >= (*current)->sub_components.size() || !(*current)->sub_components[step.value])
      i_tarno_common::internal_error("sub-component path out of range");
    current = &(*current)->sub_components[step.value];
  }
  return *current;
}

// The sub-component a path leads to from the sub-component `root` of the unit.
std::size_t sub_component_at(const CompilationUnit& unit, std::size_t root,
                             std::span<const llr::SubComponentInstanceIdx> path) {
  std::size_t index = root;
  for (const llr::SubComponentInstanceIdx step : path) {
    const llr::SubComponent& declared = unit.sub_components.at(index);
    if (step.value >= declared.sub_components.size()) i_tarno_common::internal_error("sub-component path out of range");
    index = declared.sub_components[step.value].ty.value;
  }
  return index;
}

// Every node of the shape gets its owners and its item here; the rest is shared.
void flatten(Instance& instance, const llr::ItemTree& lowered_tree) {
  std::shared_ptr<const TreeShape> shape;
  if (instance.globals) {
    std::shared_ptr<const TreeShape>& cached = instance.globals->tree_shapes[&lowered_tree];
    if (!cached) cached = TreeShape::of(*instance.unit, lowered_tree);
    shape = cached;
  } else {
    shape = TreeShape::of(*instance.unit, lowered_tree);
  }
  instance.shape = shape;
  const std::shared_ptr<SubComponentInstance>& top = instance.root_sub_component;
  // The handles stay where they are while the nodes copy them.
  boost::container::small_vector<const std::shared_ptr<SubComponentInstance>*, 8> owners;
  for (const auto& path : shape->owner_paths) owners.push_back(&walk(top, path));
  instance.nodes.reserve(shape->nodes.size());
  instance.item_refs.reserve(shape->nodes.size());
  for (std::uint32_t position = 0; position < shape->nodes.size(); ++position) {
    const TreeShape::Node& node = shape->nodes[position];
    Instance::NodeEntry entry{*owners[node.owner], node.index, *owners[node.geometry_owner], node.geometry_index,
                              node.dynamic};
    if (node.dynamic) {
      instance.item_refs.emplace_back();
    } else {
      if (entry.index >= entry.owner->items.size()) i_tarno_common::internal_error("item index out of range");
      instance.item_refs.push_back(entry.owner->items[entry.index]->as_item_ref());
      entry.owner->item_tree_indices.at(entry.index) = position;
    }
    instance.nodes.push_back(std::move(entry));
  }
}

void propagate_root(SubComponentInstance& root, const item_tree::ItemTreeWeak& tree,
                    const std::weak_ptr<GlobalStorage>& globals) {
  boost::container::small_vector<SubComponentInstance*, 8> stack{&root};
  while (!stack.empty()) {
    SubComponentInstance* current = stack.back();
    stack.pop_back();
    if (current->root_instance.is_null()) current->root_instance = tree;
    if (current->globals.expired()) current->globals = globals;
    for (const auto& child : current->sub_components)
      if (child) stack.push_back(child.get());
  }
}

// --- Repeated and conditional elements

const llr::RepeatedElement& repeated_element(const Instance::NodeEntry& entry) {
  return lowered(*entry.owner).repeated.at(entry.index);
}

// A repeated element with model data is a repeater; one without, a conditional.
bool is_repeater(const Instance::NodeEntry& entry) { return repeated_element(entry).data_prop.has_value(); }

// The component container whose placeholder the node is; null for a repeater or a
// conditional, and for a container item the registry could not make.
i_tarno_core::items::ComponentContainer* container_of(const Instance::NodeEntry& entry) {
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
  made.repeated_element = entry.index;
  made.root_sub_component->repeater_in_parent = entry.index;
  // The host's own node: its position spares the first search for the parent.
  const Instance::NodeEntry* first = host.nodes.data();
  if (!std::less<>()(&entry, first) && std::less<>()(&entry, first + host.nodes.size()))
    made.parent_node_position = static_cast<std::uint32_t>(&entry - first);
  return tree;
}

// The items an instance of the unit's sub-component `index` makes, its nested
// sub-components' included, each sub-component counted once per document.
std::size_t items_of(GlobalStorage& globals, const CompilationUnit& unit, std::size_t index) {
  std::vector<std::size_t>& counts = globals.item_counts;
  if (counts.size() != unit.sub_components.size()) counts.assign(unit.sub_components.size(), 0);
  std::vector<std::size_t> pending{index};
  while (!pending.empty()) {
    const std::size_t current = pending.back();
    if (counts[current] != 0) {
      pending.pop_back();
      continue;
    }
    const llr::SubComponent& declared = unit.sub_components[current];
    bool counted = true;
    for (const llr::NestedSubComponent& nested : declared.sub_components) {
      if (counts[nested.ty.value] != 0) continue;
      pending.push_back(nested.ty.value);
      counted = false;
    }
    if (!counted) continue;
    // Saturated: the compiler keeps every component within the budget, but never overflows.
    std::size_t total = declared.items.size();
    for (const llr::NestedSubComponent& nested : declared.sub_components)
      total = std::min(total + counts[nested.ty.value] - 1, InstanceBudget::kLimit * 16);
    counts[current] = total + 1;
    pending.pop_back();
  }
  return counts[index] - 1;
}

// A new instance of a row or a branch, unless its items would pass the document's
// budget: it is then left out, and that is told once per document.
item_tree::ItemTreeRc make_budgeted_instance(const Instance& host, const Instance::NodeEntry& entry) {
  std::optional<InstanceBudget::Seat> seat = seat_in_budget(*host.globals, *host.unit, repeated_element(entry).sub_tree);
  if (!seat) return {};
  item_tree::ItemTreeRc made = make_repeated_instance(host, entry);
  Instance::downcast(made)->budget_seat = std::move(*seat);
  return made;
}

// A length member of `owner` as the list view reads it: a number, else 0.
float read_logical_length(const std::shared_ptr<SubComponentInstance>& owner, const llr::MemberReference& member) {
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
  float content_y_untracked() override {
    return i_tarno_core::properties::with_current_binding(nullptr, [&] { return content_y(); });
  }
  void set_content_y(float value) override { store(info_.content_y, value); }
  bool has_content_height() override { return info_.content_height.has_value(); }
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

bool ensure_dynamic_node(const Instance& host, const Instance::NodeEntry& entry) {
  if (i_tarno_core::items::ComponentContainer* container = container_of(entry)) return container->ensure_updated();
  // The placeholder of a container that could not be made has nothing to show.
  if (repeated_element(entry).container_index) return false;
  if (!is_repeater(entry)) {
    return entry.owner->conditional(entry.index)
        .ensure_updated([&] { return make_budgeted_instance(host, entry); },
                        [](const item_tree::ItemTreeRc& made) { Instance::downcast(made)->init(); });
  }
  i_tarno_core::model::Repeater<Value>& repeater = entry.owner->repeater(entry.index);
  if (const std::optional<llr::ListViewInfo>& list_view = repeated_element(entry).listview) {
    // Only the rows in view are instantiated; each is brought to life at once, so that
    // the list view can measure it as it lays the rows out.
    ValueListViewProps properties(*list_view, entry.owner);
    const float width = read_logical_length(entry.owner, list_view->visible_width);
    const float height = read_logical_length(entry.owner, list_view->visible_height);
    return repeater.update_list_view(
        [&] {
          item_tree::ItemTreeRc made = make_budgeted_instance(host, entry);
          if (!made) return i_tarno_core::model::RepeatedInstance<Value>{};
          init_items_and_bindings(made);
          Instance* instance = Instance::downcast(made);
          return i_tarno_core::model::RepeatedInstance<Value>{std::move(made), instance};
        },
        properties, width, height);
  }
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
  const item_tree::ItemTreeRc rc = me.self_weak.upgrade();
  if (!rc) i_tarno_common::internal_error("an interpreted instance visited without its own handle");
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
  if (index < 0 || static_cast<std::size_t>(index) >= shape.child_z_orders.size() ||
      !shape.child_z_orders[static_cast<std::size_t>(index)])
    return item_tree::visit_item_tree(rc, shape.tree, index, order, visitor, visit_dynamic);
  auto add_z = [&](std::uint32_t node_index, std::vector<item_tree::ZSortedChild>& children) {
    const item_tree::ItemTreeNode& node = shape.tree[node_index];
    const std::vector<const llr::Expression*>& z = *shape.child_z_orders[node_index];
    const std::shared_ptr<SubComponentInstance>& owner = me.nodes[node_index].owner;
    for (std::uint32_t position = 0; position < node.child_count; ++position) {
      if (shape.tree[node.children_index + position].is_dynamic()) {
        // One entry per instance of the element, by the instance's own z.
        const Instance::NodeEntry& entry = me.nodes[node.children_index + position];
        if (repeated_element(entry).container_index) {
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
          if (instance == nullptr) continue;
          if (row > std::numeric_limits<std::uint32_t>::max()) i_tarno_common::internal_error("instance position out of range");
          children.push_back({static_cast<std::uint32_t>(row), instance->z_order().value_or(0), position});
        }
        continue;
      }
      float value = 0;
      if (position < z.size() && z[position] != nullptr && owner) {
        // The value must outlive the pointer into it.
        const Value z_value = bindings::evaluate_in(*z[position], owner);
        if (const double* number = z_value.get_if<double>()) value = static_cast<float>(*number);
      }
      children.push_back({std::nullopt, value, position});
    }
  };
  return item_tree::visit_item_tree_z_sorted(rc, shape.tree, index, order, visitor, visit_dynamic, add_z);
}

item_tree::ItemRef get_item_ref(item_tree::ItemTreeRef tree, std::uint32_t index) {
  Instance& me = self(tree);
  if (index >= me.shape->tree.size() || !me.shape->tree[index].is_item())
    i_tarno_common::internal_error("get_item_ref: tree index is not a static item");
  return me.item_refs[index];
}

item_tree::SubtreeRange get_subtree_range(item_tree::ItemTreeRef tree, std::uint32_t dyn_index) {
  Instance& me = self(tree);
  if (dyn_index >= me.nodes.size() || !me.nodes[dyn_index].dynamic) return {};
  const Instance::NodeEntry& entry = me.nodes[dyn_index];
  if (repeated_element(entry).container_index) {
    i_tarno_core::items::ComponentContainer* container = container_of(entry);
    if (container == nullptr) return {};
    container->track_embedded_tree();
    return {0, container->subtree_component() ? std::size_t{1} : std::size_t{0}};
  }
  if (is_repeater(entry)) return entry.owner->repeater(entry.index).range();
  return entry.owner->conditional(entry.index).range();
}

void get_subtree(item_tree::ItemTreeRef tree, std::uint32_t dyn_index, std::size_t instance,
                 item_tree::ItemTreeWeak& result) {
  Instance& me = self(tree);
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
  if (me.parent_node_position && *me.parent_node_position < holder->nodes.size() && is_mine(*me.parent_node_position)) {
    result = item_tree::ItemWeak(owner.downgrade(), *me.parent_node_position);
    return;
  }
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
  if (me.embedding) return false;
  me.embedding.emplace(parent, index);
  return true;
}

std::size_t subtree_index(item_tree::ItemTreeRef tree) {
  Instance& me = self(tree);
  const llr::SubComponent& declared = lowered(*me.root_sub_component);
  for (std::size_t index = 0; index < declared.properties.size(); ++index) {
    if (declared.properties[index].name != "model_index") continue;
    const Value value = me.root_sub_component->property(index).get();
    const double* number = value.get_if<double>();
    if (number == nullptr || std::isnan(*number) || *number <= 0) return 0;
    if (*number >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
      return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(*number);
  }
  return 0;
}

i_tarno_core::layout::LayoutInfo layout_info(item_tree::ItemTreeRef tree, i_tarno_core::items::Orientation orientation) {
  Instance& me = self(tree);
  const llr::SubComponent& declared = lowered(*me.root_sub_component);
  const llr::MutExpression& expression =
      orientation == i_tarno_core::items::Orientation::horizontal ? declared.layout_info_h : declared.layout_info_v;
  return layout_info_from(bindings::evaluate_in(expression.borrow(), me.root_sub_component));
}

bool ensure_instantiated(item_tree::ItemTreeRef tree) {
  Instance& me = self(tree);
  // Held: an instance made here may drop the last other handle of this tree.
  const item_tree::ItemTreeRc hold = me.self_weak.upgrade();
  bool changed = false;
  for (const Instance::NodeEntry& entry : me.nodes)
    if (entry.dynamic) changed |= ensure_dynamic_node(me, entry);
  return changed;
}

i_tarno_core::LogicalRect evaluate_geometry(const Instance::NodeEntry& entry) {
  const llr::SubComponent& declared = lowered(*entry.geometry_owner);
  if (entry.geometry_index >= declared.geometries.size() || !declared.geometries[entry.geometry_index]) return {};
  const i_tarno_compiler::llr::Expression& expression = declared.geometries[entry.geometry_index]->borrow();
  // A structure written out field by field, as the lowering makes them: its fields are
  // read without building the structure, which every walk of the tree would allocate.
  if (const auto* literal = expression.get_if<i_tarno_compiler::llr::Expression::Struct>()) {
    eval::EvalContext context(entry.geometry_owner, entry.geometry_owner->globals);
    float rect[4] = {0, 0, 0, 0};
    bool failed = false;
    for (const auto& [name, field] : literal->values) {
      auto result = eval::evaluate(field, context);
      if (!result) {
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
  if (!me.geometries) me.geometries = std::make_unique<Instance::CachedGeometry[]>(me.nodes.size());
  Instance::CachedGeometry& cached = me.geometries[index];
  if (!cached.tracker.is_dirty()) {
    // Whoever asks depends on what the geometry read, as if it had been evaluated again.
    cached.tracker.register_as_dependency_to_current_binding();
    return cached.rect;
  }
  cached.rect = cached.tracker.evaluate([&] { return evaluate_geometry(me.nodes[index]); });
  return cached.rect;
}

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
  if (window::WindowAdapterRc found = me.existing_window_adapter()) {
    result = std::move(found);
    return;
  }
  if (!create) return;
  auto created = me.try_window_adapter();
  result = created ? *created : nullptr;
}

void tarno_context_slot(item_tree::ItemTreeRef tree, std::optional<i_tarno_core::context::TarnoContext>& result) {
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
    for (auto child = current->sub_components.rbegin(); child != current->sub_components.rend(); ++child)
      if (*child) stack.push_back(child->get());
  }
  return refs;
}

tarno_vtable::Layout drop_in_place(item_tree::ItemTreeRefMut tree) {
  Instance& me = tree.as<Instance>();
  // The index holds the rows: they go while this instance is still whole.
  me.source_occurrences.reset();
  window::WindowAdapterRc adapter = me.existing_window_adapter();
  if (!adapter) adapter = me.registered_adapter.lock();
  if (adapter) {
    const std::vector<item_tree::ItemRef> items = collect_item_refs(*me.root_sub_component);
    window::unregister_item_tree(item_tree::ItemTreeRef{tree.vtable, tree.object}, items, adapter);
  }
  me.~Instance();
  return {sizeof(Instance), alignof(Instance)};
}

}  // namespace

std::shared_ptr<const TreeShape> TreeShape::of(const CompilationUnit& unit, const llr::ItemTree& lowered_tree) {
  auto shape = std::make_shared<TreeShape>();
  const std::size_t root = lowered_tree.root.value;
  // By path, as its steps' numbers: a tree of thousands of nested sub-components (a
  // widget per row) looked each node's path up among all the paths known so far.
  std::unordered_map<std::u32string, std::uint32_t> ordinals;
  std::u32string key;
  auto ordinal_of = [&](std::span<const llr::SubComponentInstanceIdx> path) {
    key.clear();
    for (const llr::SubComponentInstanceIdx step : path) key.push_back(static_cast<char32_t>(step.value));
    auto [found, added] = ordinals.try_emplace(key, static_cast<std::uint32_t>(shape->owner_paths.size()));
    if (added) shape->owner_paths.emplace_back(path.begin(), path.end());
    return found->second;
  };
  ordinal_of({});
  lowered_tree.tree.visit_in_array([&](const llr::TreeNode& node, std::uint32_t first_child, std::uint32_t parent) {
    const auto position = static_cast<std::uint32_t>(shape->tree.size());
    const std::span<const llr::SubComponentInstanceIdx> path(node.sub_component_path);
    TreeShape::Node entry;
    entry.owner = ordinal_of(path);
    const llr::SubComponent& declared = unit.sub_components.at(sub_component_at(unit, root, path));
    if (const auto* item = std::get_if<llr::ItemInstanceIdx>(&node.item_index)) {
      entry.index = item->value;
      if (entry.index >= declared.items.size()) i_tarno_common::internal_error("item index out of range");
      shape->tree.push_back(item_tree::ItemTreeNode::item(
          node.is_accessible, static_cast<std::uint32_t>(node.children.size()), first_child, parent, position));
      const std::uint32_t local = declared.items[entry.index].index_in_tree;
      entry.geometry_owner = entry.owner;
      entry.geometry_index = local;
      if (!path.empty() && local == 0) {
        // The root of a nested sub-component is placed by the sub-component using it.
        const std::span<const llr::SubComponentInstanceIdx> enclosing_path = path.first(path.size() - 1);
        entry.geometry_owner = ordinal_of(enclosing_path);
        entry.geometry_index = unit.sub_components.at(sub_component_at(unit, root, enclosing_path))
                                   .sub_components.at(path.back().value)
                                   .index_in_tree;
      }
    } else {
      entry.index = std::get<std::uint32_t>(node.item_index);
      entry.dynamic = true;
      shape->tree.push_back(item_tree::ItemTreeNode::dynamic_tree(position, parent));
    }
    if (node.z_order) {
      std::vector<const llr::Expression*> z;
      z.reserve(node.z_order->size());
      for (const llr::ZSource& source : *node.z_order) {
        const auto* expression = std::get_if<llr::ZSource::Expression>(&source.value);
        z.push_back(expression != nullptr ? &expression->expression.borrow() : nullptr);
      }
      shape->child_z_orders.emplace_back(std::move(z));
    } else {
      shape->child_z_orders.emplace_back(std::nullopt);
    }
    shape->nodes.push_back(entry);
  });
  return shape;
}

const item_tree::ItemTreeVTable& Instance::static_vtable() {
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

Instance* Instance::downcast(const item_tree::ItemTreeRc& tree) {
  if (!tree || tree.vtable() != &static_vtable()) return nullptr;
  return &tree.borrow().as<Instance>();
}

const i_tarno_core::context::TarnoContext* Instance::context() const {
  if (globals && globals->context) return &*globals->context;
  return i_tarno_core::context::current_context();
}

window::WindowAdapterRc Instance::existing_window_adapter() const {
  if (window_adapter) return window_adapter;
  std::shared_ptr<SubComponentInstance> up = parent.lock();
  while (up) {
    item_tree::ItemTreeRc owner = up->root_instance.upgrade();
    Instance* holder = Instance::downcast(owner);
    if (holder == nullptr) return nullptr;
    if (holder->window_adapter) return holder->window_adapter;
    up = holder->parent.lock();
  }
  return nullptr;
}

tl::expected<window::WindowAdapterRc, PlatformError> Instance::try_window_adapter() {
  if (window_adapter) return window_adapter;
  if (embedding) {
    if (item_tree::ItemTreeRc host = embedding->first.upgrade()) {
      window::WindowAdapterRc found;
      host.vtable()->window_adapter(host.borrow(), true, found);
      if (found && !window_adapter) window_adapter = found;
      if (found) return found;
    }
  }
  // Up the instances this one hangs in; the top one creates the window.
  Instance* top = this;
  for (std::shared_ptr<SubComponentInstance> up = parent.lock(); up;) {
    item_tree::ItemTreeRc owner = up->root_instance.upgrade();
    Instance* holder = Instance::downcast(owner);
    if (holder == nullptr) break;
    // Not kept: a menu or popup the window holds would hold the window in turn.
    if (holder->window_adapter) return holder->window_adapter;
    top = holder;
    up = holder->parent.lock();
  }
  if (window_adapter_error) return tl::unexpected(PlatformError::other(*window_adapter_error));
  if (top->window_adapter_error) return tl::unexpected(PlatformError::other(*top->window_adapter_error));
  const i_tarno_core::context::TarnoContext* current = context();
  // Without a platform nothing is remembered: one installed later may well succeed.
  if (current == nullptr) return tl::unexpected(PlatformError::no_platform());
  auto created = current->platform().create_window_adapter();
  if (!created || !*created) {
    PlatformError error = created ? PlatformError::not_supported() : created.error();
    if (error.kind() != PlatformError::Kind::NoPlatform) {
      const std::string text = error.to_string();
      if (!top->window_adapter_error) top->window_adapter_error = text;
      if (!window_adapter_error) window_adapter_error = text;
    }
    return tl::unexpected(std::move(error));
  }
  window::WindowAdapterRc adapter = std::move(*created);
  // Binds the new window to this thread's context.
  adapter->window().inner().try_context();
  adapter->renderer().set_window_adapter(adapter);
  if (!top->window_adapter) top->window_adapter = adapter;
  if (!window_adapter) window_adapter = adapter;
  return adapter;
}

void Instance::update(std::size_t row, const Value& data) {
  const llr::SubComponent& declared = lowered(*root_sub_component);
  std::shared_ptr<SubComponentInstance> owner = parent.lock();
  if (!owner || !repeated_element) return;
  const llr::RepeatedElement& element = lowered(*owner).repeated.at(*repeated_element);
  if (element.index_prop && element.index_prop->value < declared.properties.size())
    root_sub_component->property(element.index_prop->value).set(Value(static_cast<double>(row)));
  if (element.data_prop && element.data_prop->value < declared.properties.size())
    root_sub_component->property(element.data_prop->value).set(data);
}

std::optional<float> Instance::z_order() const {
  std::shared_ptr<SubComponentInstance> owner = parent.lock();
  if (!owner || !repeated_element) return std::nullopt;
  const llr::RepeatedElement& element = lowered(*owner).repeated.at(*repeated_element);
  if (!element.z_property) return std::nullopt;
  eval::EvalContext context(root_sub_component, globals);
  const Value value = eval::load_property(context, *element.z_property);
  const double* number = value.get_if<double>();
  return number == nullptr ? 0.0f : static_cast<float>(*number);
}

float Instance::listview_layout(float& y) {
  std::shared_ptr<SubComponentInstance> owner = parent.lock();
  if (!owner || !repeated_element) return 0;
  const std::optional<llr::ListViewInfo>& list_view = lowered(*owner).repeated.at(*repeated_element).listview;
  if (!list_view) return 0;
  eval::EvalContext context(root_sub_component, globals);
  eval::store_property(context, list_view->row_y, Value(static_cast<double>(y)));
  const Value height = eval::load_property(context, list_view->row_height);
  if (const double* number = height.get_if<double>()) y += static_cast<float>(*number);
  const llr::MutExpression& horizontal = lowered(*root_sub_component).layout_info_h;
  return layout_info_from(bindings::evaluate_in(horizontal.borrow(), root_sub_component)).min;
}

void Instance::init() {
  item_tree::ItemTreeRc own = self_weak.upgrade();
  if (!own) return;
  init_items_and_bindings(own);
  if (init_done) return;
  init_done = true;
  run_init_code(root_sub_component);
}

void Instance::attach_to_window() {
  if (attached || embedding) return;
  auto adapter = try_window_adapter();
  if (!adapter) return;
  item_tree::ItemTreeRc own = self_weak.upgrade();
  if (!own) return;
  attached = true;
  (*adapter)->window().inner().set_component(own);
}

std::shared_ptr<SubComponentInstance> build_sub_component_instance(std::shared_ptr<const CompilationUnit> unit,
                                                                   std::size_t index,
                                                                   std::weak_ptr<SubComponentInstance> parent,
                                                                   GlobalStorage* shared) {
  const ItemRegistry& registry = ItemRegistry::global();
  auto recipe_of = [&](std::size_t sub_component) {
    const llr::SubComponent& declared = unit->sub_components.at(sub_component);
    auto make_recipe = [&] {
      auto recipe = std::make_shared<GlobalStorage::SubComponentRecipe>();
      recipe->property_defaults.reserve(declared.properties.size());
      for (const llr::Property& property : declared.properties)
        recipe->property_defaults.push_back(eval::default_value_for_type(property.ty));
      recipe->item_factories.reserve(declared.items.size());
      for (const llr::ItemInstance& item : declared.items) {
        ItemRegistry::Factory factory = registry.find(item.ty->class_name);
        if (factory == nullptr) {
          // A class only some platform provides: an empty item keeps the tree's shape.
          i_tarno_core::debug_log::log_message("The native class '" + item.ty->class_name +
                                               "' is not available here; an empty item stands in for it");
          factory = registry.find("Empty");
        }
        recipe->item_factories.push_back(factory);
      }
      return recipe;
    };
    if (shared == nullptr) return std::shared_ptr<const GlobalStorage::SubComponentRecipe>(make_recipe());
    if (shared->recipes.size() < unit->sub_components.size()) shared->recipes.resize(unit->sub_components.size());
    std::shared_ptr<const GlobalStorage::SubComponentRecipe>& kept = shared->recipes[sub_component];
    if (!kept) kept = make_recipe();
    return kept;
  };
  auto make = [&](std::size_t sub_component) {
    const llr::SubComponent& declared = unit->sub_components.at(sub_component);
    std::shared_ptr<const GlobalStorage::SubComponentRecipe> recipe = recipe_of(sub_component);
    auto instance = std::make_shared<SubComponentInstance>(unit, sub_component, recipe->property_defaults);
    instance->items.reserve(declared.items.size());
    for (const auto factory : recipe->item_factories) instance->items.push_back(factory());
    instance->item_tree_indices.assign(declared.items.size(), 0);
    instance->recipe = std::move(recipe);
    return instance;
  };
  std::shared_ptr<SubComponentInstance> root = make(index);
  root->parent = std::move(parent);
  // Nested instances, without recursion per level; nesting is shallow, so a row's walk
  // allocates nothing.
  boost::container::small_vector<SubComponentInstance*, 8> stack{root.get()};
  while (!stack.empty()) {
    SubComponentInstance* current = stack.back();
    stack.pop_back();
    const llr::SubComponent& declared = lowered(*current);
    current->sub_components.reserve(declared.sub_components.size());
    for (const llr::NestedSubComponent& nested : declared.sub_components) {
      current->sub_components.push_back(make(nested.ty.value));
      stack.push_back(current->sub_components.back().get());
    }
  }
  return root;
}

item_tree::ItemTreeRc build_instance(std::shared_ptr<const CompilationUnit> unit, const llr::ItemTree& tree,
                                     std::weak_ptr<SubComponentInstance> parent,
                                     std::shared_ptr<GlobalStorage> globals,
                                     std::optional<std::size_t> public_component, DebugInformation debug_information) {
  install_instance_services();
  auto rc = tarno_vtable::VRc<item_tree::ItemTreeVTable, Instance>::make();
  Instance& instance = *rc.get();
  instance.public_component = public_component;
  instance.unit = unit;
  instance.root_sub_component = build_sub_component_instance(unit, tree.root.value, parent, globals.get());
  instance.parent = std::move(parent);
  instance.globals = std::move(globals);
  instance.debug_information = std::move(debug_information);
  flatten(instance, tree);
  item_tree::ItemTreeRc handle(rc);
  instance.self_weak = handle.downgrade();
  if (instance.globals->root_instance.is_null()) instance.globals->root_instance = instance.self_weak;
  propagate_root(*instance.root_sub_component, instance.self_weak, instance.globals);
  return handle;
}

void init_items_and_bindings(const item_tree::ItemTreeRc& tree) {
  Instance* instance = Instance::downcast(tree);
  if (instance == nullptr) i_tarno_common::internal_error("init_items_and_bindings of a tree that is no instance");
  if (instance->items_initialized) return;
  instance->items_initialized = true;
  auto adapter = instance->try_window_adapter();
  if (adapter) instance->registered_adapter = *adapter;
  window::register_item_tree(tree, adapter ? *adapter : nullptr);
  if (instance->parent.expired()) {
    initialize_globals(instance->globals);
    bindings::install_global_change_trackers(instance->globals);
  }
  // One block for the instance's bindings, as large as the last instance of the same tree
  // needed: a row of a repeater allocates once for all of its bindings.
  i_tarno_core::properties::BindingArenaScope arena(
      instance->shape->binding_bytes != 0 ? instance->shape->binding_bytes : bindings::kDefaultBindingArenaBytes);
  bindings::install_property_bindings(instance->root_sub_component);
  bindings::install_trackers_and_timers(instance->root_sub_component);
  instance->shape->binding_bytes = std::max(instance->shape->binding_bytes, arena.used());
}

void run_init_code(const std::shared_ptr<SubComponentInstance>& sub_component) {
  // Nested sub-components first, innermost before the ones holding them. Held: init code
  // may drop the last other handle of the instances it runs in.
  const std::shared_ptr<SubComponentInstance> hold = sub_component;
  for_each_nested_post_order(hold, [&](const std::shared_ptr<SubComponentInstance>& done) {
    for (const llr::MutExpression& code : lowered(*done).init_code) bindings::evaluate_in(code.borrow(), done);
  });
}

void finalize_instance(const item_tree::ItemTreeRc& tree) {
  init_items_and_bindings(tree);
  Instance* instance = Instance::downcast(tree);
  if (instance->init_done) return;
  instance->init_done = true;
  if (instance->public_component && !instance->embedding) instance->attach_to_window();
  run_init_code(instance->root_sub_component);
}

std::optional<InstanceBudget::Seat> seat_in_budget(GlobalStorage& globals, const CompilationUnit& unit,
                                                   const llr::ItemTree& tree) {
  const std::shared_ptr<InstanceBudget>& budget = globals.instance_budget;
  const std::size_t items = items_of(globals, unit, tree.root.value);
  if (budget->used + items > budget->limit) {
    if (!std::exchange(budget->told, true))
      i_tarno_core::debug_log::log_message("The document would have more than " + std::to_string(budget->limit) +
                                           " items: the rows, branches and popups past them are left out");
    return std::nullopt;
  }
  return InstanceBudget::Seat(globals.instance_budget, items);
}

item_tree::ItemTreeRc new_instance_with_options(std::shared_ptr<const CompilationUnit> unit,
                                                std::size_t public_component, InstanceOptions options) {
  if (public_component >= unit->public_components.size())
    i_tarno_common::internal_error("public component index out of range");
  std::optional<i_tarno_core::context::TarnoContext> context = std::move(options.context);
  if (!context) {
    if (const i_tarno_core::context::TarnoContext* current = i_tarno_core::context::current_context())
      context = *current;
  }
  std::shared_ptr<GlobalStorage> globals = make_global_storage(unit, std::move(context), std::move(options.resources));
  // The root's items take their place in the budget its rows share.
  InstanceBudget::Seat seat(globals->instance_budget,
                            items_of(*globals, *unit, unit->public_components[public_component].item_tree.root.value));
  item_tree::ItemTreeRc tree =
      build_instance(unit, unit->public_components[public_component].item_tree, {}, std::move(globals),
                     public_component, std::move(options.debug_information));
  Instance& instance = *Instance::downcast(tree);
  instance.budget_seat = std::move(seat);
  if (options.window_adapter && !instance.window_adapter) instance.window_adapter = std::move(options.window_adapter);
  if (options.embedding && !instance.embedding) instance.embedding = std::move(options.embedding);
  finalize_instance(tree);
  return tree;
}

std::optional<item_tree::ItemRc> item_rc_of(const SubComponentInstance& sub_component, std::size_t item) {
  item_tree::ItemTreeRc tree = sub_component.root_instance.upgrade();
  if (!tree || item >= sub_component.item_tree_indices.size()) return std::nullopt;
  return item_tree::ItemRc(std::move(tree), sub_component.item_tree_indices[item]);
}

window::WindowAdapterRc window_adapter_of(const SubComponentInstance& sub_component) {
  item_tree::ItemTreeRc tree = sub_component.root_instance.upgrade();
  Instance* instance = Instance::downcast(tree);
  if (instance == nullptr) return nullptr;
  auto adapter = instance->try_window_adapter();
  return adapter ? *adapter : nullptr;
}

}  // namespace tarno_interpreter
