// The making of an interpreted item tree (its shared shape, its sub-component instances,
// bindings and init code, within the document's budget of items) and the services of its
// instance; the function table the run-time library calls is in instance_table.cpp.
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
#include "interpreter/stand_in_item.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace item_tree = i_tarno_core::item_tree;
namespace window = i_tarno_core::window;
using i_tarno_core::context::PlatformError;

namespace {

// The sub-component instance reached from `root` along `path`.
const std::shared_ptr<SubComponentInstance>& walk(const std::shared_ptr<SubComponentInstance>& root,
                                                  std::span<const llr::SubComponentInstanceIdx> path) {
  // Pointers to the handles are followed, so the walk copies no shared_ptr and changes no count.
  // The result refers to a slot in the enclosing instance's vector, or to `root` itself for an
  // empty path, and is good for as long as that slot stays in place.
  const std::shared_ptr<SubComponentInstance>* current = &root;
  for (const llr::SubComponentInstanceIdx step : path) {
    // An empty slot is refused as well as an index past the end, since the next step would
    // dereference it.
    if (step.value >= (*current)->sub_components.size() || !(*current)->sub_components[step.value])
      i_tarno_common::internal_error("sub-component path out of range");
    current = &(*current)->sub_components[step.value];
  }
  return *current;
}

// The sub-component a path leads to from the sub-component `root` of the unit.
std::size_t sub_component_at(const CompilationUnit& unit, std::size_t root,
                             std::span<const llr::SubComponentInstanceIdx> path) {
  // The same steps as walk() takes, but over the declarations, so it needs no instances. Each step
  // picks a nested entry, and its `ty` is the index into the unit's list where the next step
  // starts.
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
    // Keyed by the address of the lowered tree, so all rows made from one tree with the same
    // globals share one shape. The reference into the map lets the first use fill the entry in
    // place.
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
  // Each distinct path is walked once here; the nodes then pick their owner by ordinal, however
  // many of them share it.
  for (const auto& path : shape->owner_paths) owners.push_back(&walk(top, path));
  instance.nodes.reserve(shape->nodes.size());
  instance.item_refs.reserve(shape->nodes.size());
  for (std::uint32_t position = 0; position < shape->nodes.size(); ++position) {
    const TreeShape::Node& node = shape->nodes[position];
    Instance::NodeEntry entry{*owners[node.owner], node.index, *owners[node.geometry_owner], node.geometry_index,
                              node.dynamic};
    if (node.dynamic) {
      // A dynamic node has no item, yet it takes an empty entry so that item_refs and nodes are
      // both indexed by tree position.
      instance.item_refs.emplace_back();
    } else {
      if (entry.index >= entry.owner->items.size()) i_tarno_common::internal_error("item index out of range");
      instance.item_refs.push_back(entry.owner->items[entry.index]->as_item_ref());
      // The way back from an item to its tree position, which item_rc_of() reads.
      entry.owner->item_tree_indices.at(entry.index) = position;
    }
    instance.nodes.push_back(std::move(entry));
  }
}

// Fills in the tree and the globals on every sub-component instance below `root`. Values already
// present are kept, so a second pass over the same instances changes nothing.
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

// The items an instance of the unit's sub-component `index` makes, its nested
// sub-components' included, each sub-component counted once per document.
std::size_t items_of(GlobalStorage& globals, const CompilationUnit& unit, std::size_t index) {
  std::vector<std::size_t>& counts = globals.item_counts;
  // Entries hold the count plus one, so zero means "not counted yet" and a sub-component with no
  // items is still told apart, with a stored 1.
  if (counts.size() != unit.sub_components.size()) counts.assign(unit.sub_components.size(), 0);
  // Depth first with an explicit stack: a sub-component stays on it until all its nested ones have
  // counts, and is then met again and summed up.
  std::vector<std::size_t> pending{index};
  while (!pending.empty()) {
    const std::size_t current = pending.back();
    // A sub-component used twice by the same parent can be pushed twice. The second copy finds the
    // count made by the first and is dropped.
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
    // The -1 takes off the offset of the stored value. With 3 items of its own and a nested entry
    // of 5 (4 items), the total is 3 + 5 - 1 = 7, stored as 8.
    for (const llr::NestedSubComponent& nested : declared.sub_components)
      total = std::min(total + counts[nested.ty.value] - 1, InstanceBudget::kLimit * 16);
    counts[current] = total + 1;
    pending.pop_back();
  }
  return counts[index] - 1;
}

}  // namespace


// Works from declarations alone and makes no instance, which is what lets several instances use
// one result. Nodes name their sub-components by an ordinal into owner_paths.
std::shared_ptr<const TreeShape> TreeShape::of(const CompilationUnit& unit, const llr::ItemTree& lowered_tree) {
  auto shape = std::make_shared<TreeShape>();
  const std::size_t root = lowered_tree.root.value;
  // By path, as its steps' numbers: a tree of thousands of nested sub-components (a
  // widget per row) looked each node's path up among all the paths known so far.
  std::unordered_map<std::u32string, std::uint32_t> ordinals;
  std::u32string key;
  // Gives a path its ordinal, adding the path on first sight. The new ordinal is the length of
  // owner_paths before the push, so the map and the vector must grow together. The path {2, 0}
  // becomes a key of two characters with the values 2 and 0.
  auto ordinal_of = [&](std::span<const llr::SubComponentInstanceIdx> path) {
    key.clear();
    for (const llr::SubComponentInstanceIdx step : path) key.push_back(static_cast<char32_t>(step.value));
    auto [found, added] = ordinals.try_emplace(key, static_cast<std::uint32_t>(shape->owner_paths.size()));
    if (added) shape->owner_paths.emplace_back(path.begin(), path.end());
    return found->second;
  };
  // The empty path is entered first, so ordinal 0 is the root sub-component.
  ordinal_of({});
  lowered_tree.tree.visit_in_array([&](const llr::TreeNode& node, std::uint32_t first_child, std::uint32_t parent) {
    // Each visit adds exactly one entry to tree, nodes and child_z_orders, so this one position
    // indexes all three.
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
      // The item's place within its own sub-component's tree; 0 is that sub-component's root item.
      const std::uint32_t local = declared.items[entry.index].index_in_tree;
      entry.geometry_owner = entry.owner;
      entry.geometry_index = local;
      if (!path.empty() && local == 0) {
        // The root of a nested sub-component is placed by the sub-component using it.
        const std::span<const llr::SubComponentInstanceIdx> enclosing_path = path.first(path.size() - 1);
        // For the path {1, 3} and a local index of 0, the geometry owner is the sub-component at
        // {1}, and the index is the one {1} declares for its nested entry 3. The item itself is
        // still owned by {1, 3}.
        entry.geometry_owner = ordinal_of(enclosing_path);
        entry.geometry_index = unit.sub_components.at(sub_component_at(unit, root, enclosing_path))
                                   .sub_components.at(path.back().value)
                                   .index_in_tree;
      }
    } else {
      // For a dynamic node the index is the number held in the lowered node, not a position among
      // items; `dynamic` tells readers which of the two it is.
      entry.index = std::get<std::uint32_t>(node.item_index);
      entry.dynamic = true;
      shape->tree.push_back(item_tree::ItemTreeNode::dynamic_tree(position, parent));
    }
    if (node.z_order) {
      // One entry per z source, in their order, with null for a source that is no expression. The
      // pointers lead into the lowered tree, which therefore has to outlive the shape.
      std::vector<const llr::Expression*> z;
      z.reserve(node.z_order->size());
      for (const llr::ZSource& source : *node.z_order) {
        const auto* expression = std::get_if<llr::ZSource::Expression>(&source.value);
        z.push_back(expression != nullptr ? &expression->expression.borrow() : nullptr);
      }
      shape->child_z_orders.emplace_back(std::move(z));
    } else {
      // A node without z order still takes an entry, or the later positions would be shifted by
      // one.
      shape->child_z_orders.emplace_back(std::nullopt);
    }
    shape->nodes.push_back(entry);
  });
  return shape;
}

// The address of the static vtable serves as the type test, so an empty handle or a tree of
// another kind gives null. The pointer returned holds no reference: the caller must keep a handle
// to the tree while using it.
Instance* Instance::downcast(const item_tree::ItemTreeRc& tree) {
  if (!tree || tree.vtable() != &static_vtable()) return nullptr;
  return &tree.borrow().as<Instance>();
}

// The context stored with the document's globals goes before the current one, which is the
// fallback when the globals hold none.
const i_tarno_core::context::TarnoContext* Instance::context() const {
  if (globals && globals->context) return &*globals->context;
  return i_tarno_core::context::current_context();
}

// Looks in this instance and then in the ones it hangs in, nearest first, and never creates a
// window. A parent that is gone or is no Instance ends the search with null.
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

// Tries in turn its own adapter, the embedding host's, that of the nearest ancestor having one,
// and finally a new one from the platform. A failure remembered earlier is returned before the
// platform is asked again.
tl::expected<window::WindowAdapterRc, PlatformError> Instance::try_window_adapter() {
  if (window_adapter) return window_adapter;
  if (embedding) {
    if (item_tree::ItemTreeRc host = embedding->first.upgrade()) {
      window::WindowAdapterRc found;
      host.vtable()->window_adapter(host.borrow(), true, found);
      // Kept just when the field is still empty after the call to the host. If the host has none,
      // the search goes on with the ancestors.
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
    // Each ancestor without a window becomes the new top, so after the loop `top` is the outermost
    // instance reached, or this one if it has no parent.
    top = holder;
    up = holder->parent.lock();
  }
  // Creation is not retried once it failed: either this instance or the top one may hold the text,
  // depending on where the earlier attempt began.
  if (window_adapter_error) return tl::unexpected(PlatformError::other(*window_adapter_error));
  if (top->window_adapter_error) return tl::unexpected(PlatformError::other(*top->window_adapter_error));
  const i_tarno_core::context::TarnoContext* current = context();
  // Without a platform nothing is remembered: one installed later may well succeed.
  if (current == nullptr) return tl::unexpected(PlatformError::no_platform());
  auto created = current->platform().create_window_adapter();
  if (!created || !*created) {
    // A call that succeeds but yields a null adapter counts as not supported, so callers never
    // receive a null adapter as a success from here.
    PlatformError error = created ? PlatformError::not_supported() : created.error();
    if (error.kind() != PlatformError::Kind::NoPlatform) {
      const std::string text = error.to_string();
      // Noted on the top instance too, so that others hanging from it meet the same failure
      // without a new attempt.
      if (!top->window_adapter_error) top->window_adapter_error = text;
      if (!window_adapter_error) window_adapter_error = text;
    }
    return tl::unexpected(std::move(error));
  }
  window::WindowAdapterRc adapter = std::move(*created);
  // Binds the new window to this thread's context.
  adapter->window().inner().try_context();
  // The renderer is told of its adapter before the adapter is stored or handed out.
  adapter->renderer().set_window_adapter(adapter);
  // Stored at the top so that the other instances below it find this window on their way up
  // instead of creating a second one.
  if (!top->window_adapter) top->window_adapter = adapter;
  if (!window_adapter) window_adapter = adapter;
  return adapter;
}

// Writes a row's number and model data into the properties of the row's root sub-component. An
// instance that is no repeated element, or whose parent is gone, is left as it is.
void Instance::update(std::size_t row, const Value& data) {
  const llr::SubComponent& declared = lowered(*root_sub_component);
  std::shared_ptr<SubComponentInstance> owner = parent.lock();
  if (!owner || !repeated_element) return;
  // The description of the repeater belongs to the parent's sub-component, while the property
  // indices in it refer to the row's own root.
  const llr::RepeatedElement& element = lowered(*owner).repeated.at(*repeated_element);
  if (element.index_prop && element.index_prop->value < declared.properties.size())
    root_sub_component->property(element.index_prop->value).set(Value(static_cast<double>(row)));
  if (element.data_prop && element.data_prop->value < declared.properties.size())
    root_sub_component->property(element.data_prop->value).set(data);
}

// An empty result means there is no z to speak of: not a repeated element, or one without a z
// property. A z property whose value is no number counts as 0.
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

// Places one row and moves `y` on to the next: with y at 40 and a row height of 25, the row is put
// at 40 and y becomes 65. The result is the row's minimum width. Outside a list view it returns 0
// and leaves y alone.
float Instance::listview_layout(float& y) {
  std::shared_ptr<SubComponentInstance> owner = parent.lock();
  if (!owner || !repeated_element) return 0;
  const std::optional<llr::ListViewInfo>& list_view = lowered(*owner).repeated.at(*repeated_element).listview;
  if (!list_view) return 0;
  eval::EvalContext context(root_sub_component, globals);
  eval::store_property(context, list_view->row_y, Value(static_cast<double>(y)));
  const Value height = eval::load_property(context, list_view->row_height);
  // The position is stored before the height is read. A height that is no number leaves y where it
  // was, so the next row would start at the same place.
  if (const double* number = height.get_if<double>()) y += static_cast<float>(*number);
  const llr::MutExpression& horizontal = lowered(*root_sub_component).layout_info_h;
  return layout_info_or_defaults(bindings::evaluate_in(horizontal.borrow(), root_sub_component)).min;
}

// Finishes an instance without attaching it to a window, unlike finalize_instance(). Both share
// init_done, so the init code runs once whichever comes first.
void Instance::init() {
  item_tree::ItemTreeRc own = self_weak.upgrade();
  if (!own) return;
  init_items_and_bindings(own);
  if (init_done) return;
  // Set before the init code runs, so that a call back into init() from that code does not start
  // it again.
  init_done = true;
  run_init_code(root_sub_component);
}

void Instance::attach_to_window() {
  // An embedded instance does not become the component of a window. When no adapter can be had,
  // `attached` stays false and a later call may try again.
  if (attached || embedding) return;
  auto adapter = try_window_adapter();
  if (!adapter) return;
  item_tree::ItemTreeRc own = self_weak.upgrade();
  if (!own) return;
  // Set ahead of set_component(), so a nested call during it returns at once.
  attached = true;
  (*adapter)->window().inner().set_component(own);
}

std::shared_ptr<SubComponentInstance> build_sub_component_instance(std::shared_ptr<const CompilationUnit> unit,
                                                                   std::size_t index,
                                                                   std::weak_ptr<SubComponentInstance> parent,
                                                                   GlobalStorage* shared) {
  const ItemRegistry& registry = ItemRegistry::global();
  // A recipe holds what all instances of one sub-component have in common: the default values and
  // the item factories. With shared storage it is made at first use and kept; without, it is made
  // anew for every instance.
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
          // A class only some platform provides: an empty item keeps the tree's shape, and
          // holds the properties so that the design's own bindings to them still work.
          i_tarno_core::debug_log::log_message("The native class '" + item.ty->class_name +
                                               "' is not available here; an empty item stands in for it");
          if (recipe->stand_in_classes.empty()) recipe->stand_in_classes.resize(declared.items.size());
          // The null factory is pushed just below, so the current length of item_factories is this
          // item's index. The vector of classes is sized at the first missing class and stays
          // empty for most recipes' usual case of none missing.
          recipe->stand_in_classes[recipe->item_factories.size()] = item.ty;
        }
        recipe->item_factories.push_back(factory);
      }
      return recipe;
    };
    if (shared == nullptr) return std::shared_ptr<const GlobalStorage::SubComponentRecipe>(make_recipe());
    // Resized before the reference to the slot is taken, as growing the vector afterwards would
    // leave that reference dangling.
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
    for (std::size_t item = 0; item < recipe->item_factories.size(); ++item) {
      const auto factory = recipe->item_factories[item];
      instance->items.push_back(factory != nullptr ? factory() : make_stand_in_item(recipe->stand_in_classes[item]));
    }
    // Placeholders until flatten() writes each item's position in the tree.
    instance->item_tree_indices.assign(declared.items.size(), 0);
    instance->recipe = std::move(recipe);
    return instance;
  };
  std::shared_ptr<SubComponentInstance> root = make(index);
  // The parent given by the caller goes to the root alone; nested instances are not given one
  // here.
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
      // Kept in declaration order, since walk() finds a nested instance by its declared index.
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
  // `parent` and `globals` are still needed here, so they are moved into the instance only
  // afterwards.
  instance.root_sub_component = build_sub_component_instance(unit, tree.root.value, parent, globals.get());
  instance.parent = std::move(parent);
  instance.globals = std::move(globals);
  instance.debug_information = std::move(debug_information);
  // Needs the unit, the root sub-component and the globals to be in place, as it reads all three.
  flatten(instance, tree);
  item_tree::ItemTreeRc handle(rc);
  instance.self_weak = handle.downgrade();
  // The first instance built on a storage becomes its root; rows and popups built later on the
  // same storage do not replace it.
  if (instance.globals->root_instance.is_null()) instance.globals->root_instance = instance.self_weak;
  propagate_root(*instance.root_sub_component, instance.self_weak, instance.globals);
  return handle;
}

void init_items_and_bindings(const item_tree::ItemTreeRc& tree) {
  Instance* instance = Instance::downcast(tree);
  if (instance == nullptr) i_tarno_common::internal_error("init_items_and_bindings of a tree that is no instance");
  if (instance->items_initialized) return;
  // Set before any work, so a nested call for the same tree returns instead of installing the
  // bindings twice.
  instance->items_initialized = true;
  auto adapter = instance->try_window_adapter();
  if (adapter) instance->registered_adapter = *adapter;
  // Having no window does not stop the setup: the tree is then registered with a null adapter.
  window::register_item_tree(tree, adapter ? *adapter : nullptr);
  // Only a tree without a living parent sets up the globals, and it does so before its own
  // bindings are installed.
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
  // The largest size seen is kept on the shared shape. If the first row used 3000 bytes, the next
  // row's block starts at 3000 rather than at the default.
  instance->shape->binding_bytes = std::max(instance->shape->binding_bytes, arena.used());
}

void run_init_code(const std::shared_ptr<SubComponentInstance>& sub_component) {
  // Nested sub-components first, innermost before the ones holding them. Held: init code
  // may drop the last other handle of the instances it runs in.
  const std::shared_ptr<SubComponentInstance> hold = sub_component;
  // Within one sub-component the pieces of init code run in their declared order.
  for_each_nested_post_order(hold, [&](const std::shared_ptr<SubComponentInstance>& done) {
    for (const llr::MutExpression& code : lowered(*done).init_code) bindings::evaluate_in(code.borrow(), done);
  });
}

void finalize_instance(const item_tree::ItemTreeRc& tree) {
  init_items_and_bindings(tree);
  // Not checked for null, because the call above has already refused a tree that is no instance.
  Instance* instance = Instance::downcast(tree);
  if (instance->init_done) return;
  instance->init_done = true;
  // Attached before the init code runs, so that code finds the tree already set on its window when
  // an adapter could be had.
  if (instance->public_component && !instance->embedding) instance->attach_to_window();
  run_init_code(instance->root_sub_component);
}

std::optional<InstanceBudget::Seat> seat_in_budget(GlobalStorage& globals, const CompilationUnit& unit,
                                                   const llr::ItemTree& tree) {
  const std::shared_ptr<InstanceBudget>& budget = globals.instance_budget;
  const std::size_t items = items_of(globals, unit, tree.root.value);
  // Filling the budget exactly is allowed: with a limit of 100 and 90 used, 10 more items fit and
  // 11 do not. An empty result tells the caller to leave the tree out.
  if (budget->used + items > budget->limit) {
    // The exchange makes the message appear once per budget, however many trees are refused.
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
    // The current context is copied into the globals. If there is none, the globals go without,
    // and Instance::context() asks again at each call.
    if (const i_tarno_core::context::TarnoContext* current = i_tarno_core::context::current_context())
      context = *current;
  }
  std::shared_ptr<GlobalStorage> globals = make_global_storage(unit, std::move(context), std::move(options.resources));
  // The root's items take their place in the budget its rows share.
  InstanceBudget::Seat seat(globals->instance_budget,
                            items_of(*globals, *unit, unit->public_components[public_component].item_tree.root.value));
  // The globals are moved away here, after the seat above has read them. The root's seat is taken
  // without the limit check of seat_in_budget().
  item_tree::ItemTreeRc tree =
      build_instance(unit, unit->public_components[public_component].item_tree, {}, std::move(globals),
                     public_component, std::move(options.debug_information));
  Instance& instance = *Instance::downcast(tree);
  // The instance holds the seat, so it lasts as long as the instance does.
  instance.budget_seat = std::move(seat);
  // The adapter and the embedding must be set before finalize_instance(), which looks for a window
  // and decides by the embedding whether to attach.
  if (options.window_adapter && !instance.window_adapter) instance.window_adapter = std::move(options.window_adapter);
  if (options.embedding && !instance.embedding) instance.embedding = std::move(options.embedding);
  finalize_instance(tree);
  return tree;
}

// Empty when the tree is gone or the index is past the items. The result holds a strong handle to
// the tree.
std::optional<item_tree::ItemRc> item_rc_of(const SubComponentInstance& sub_component, std::size_t item) {
  item_tree::ItemTreeRc tree = sub_component.root_instance.upgrade();
  if (!tree || item >= sub_component.item_tree_indices.size()) return std::nullopt;
  return item_tree::ItemRc(std::move(tree), sub_component.item_tree_indices[item]);
}

// May create the window as a side effect, through try_window_adapter(). A dead tree and a failed
// creation both give null, and the error is not passed on.
window::WindowAdapterRc window_adapter_of(const SubComponentInstance& sub_component) {
  item_tree::ItemTreeRc tree = sub_component.root_instance.upgrade();
  Instance* instance = Instance::downcast(tree);
  if (instance == nullptr) return nullptr;
  auto adapter = instance->try_window_adapter();
  return adapter ? *adapter : nullptr;
}

}  // namespace tarno_interpreter
