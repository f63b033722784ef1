// SubComponentInstance: the state of one instantiated sub-component of the interpreter,
// its dynamically typed properties and callbacks by position, its native items, nested
// sub-component instances and the repeaters of its repeated sub-trees; GlobalStorage: the
// globals of a document.
//
// Instances are shared (`std::shared_ptr`): bindings that outlive them hold them weakly. A
// repeated instance knows its parent weakly and which of the parent's repeaters made it,
// so that writes to its model data reach the model. Properties and repeaters never move.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/llr/item_tree.h"
#include "compiler/passes/item_budget.h"
#include "compiler/syntax/source_path.h"
#include "core/callbacks/callback.h"
#include "core/context/tarno_context.h"
#include "core/graphics/image.h"
#include "core/item_tree/handles.h"
#include "core/menus/menu.h"
#include "core/model/conditional.h"
#include "core/model/repeater.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/timers/timer.h"
#include "interpreter/debug_hook.h"
#include "interpreter/erased_item.h"
#include "interpreter/value.h"

namespace tarno_interpreter {

using CompilationUnit = i_tarno_compiler::llr::CompilationUnit;
using ValueCallback = i_tarno_core::callbacks::Callback<Value(std::span<const Value>)>;

struct GlobalStorage;
struct TreeShape;

// What every instance of one lowered sub-component starts from, made once per
// sub-component: the default values of its properties, copied into every instance
// (structures share their fields until written); the constructor of each of its items, so
// that a row looks no class up by name; and, for each of its bindings in order, where the
// native property it binds sits in its item class's table (-1 for a binding of anything
// else), so that binding a row looks no property up by name either.
struct SubComponentRecipe {
  std::vector<Value> property_defaults;
  std::vector<std::shared_ptr<ErasedItem> (*)()> item_factories;
  // Per item, the class a stand-in is made of where the registry has no factory for it.
  std::vector<std::shared_ptr<const i_tarno_compiler::NativeClass>> stand_in_classes;
  // Found from the items of the first instance bound, which every later one shares:
  // filled once, when the instance that is being bound needs it (UI thread only).
  mutable std::optional<std::vector<std::int32_t>> binding_positions;
};

class SubComponentInstance {
 public:
  SubComponentInstance(std::size_t property_count, std::size_t repeater_count)
      : properties_(property_count), repeaters_(repeater_count), conditionals_(repeater_count) {}
  // The instance of the unit's sub-component `index`, with one void property per
  // declared property and a callback without handler per declared callback. Native
  // items and nested instances are added by whoever builds the tree.
  SubComponentInstance(std::shared_ptr<const CompilationUnit> unit, std::size_t index)
      : compilation_unit(std::move(unit)),
        sub_component(index),
        properties_(compilation_unit->sub_components.at(index).properties.size()),
        callbacks_(compilation_unit->sub_components.at(index).callbacks.size()),
        repeaters_(compilation_unit->sub_components.at(index).repeated.size()),
        conditionals_(compilation_unit->sub_components.at(index).repeated.size()) {}
  // The same with the properties at `defaults`, one per declared property.
  SubComponentInstance(std::shared_ptr<const CompilationUnit> unit, std::size_t index, std::span<const Value> defaults)
      : compilation_unit(std::move(unit)),
        sub_component(index),
        properties_(defaults.begin(), defaults.end()),
        callbacks_(compilation_unit->sub_components.at(index).callbacks.size()),
        repeaters_(compilation_unit->sub_components.at(index).repeated.size()),
        conditionals_(compilation_unit->sub_components.at(index).repeated.size()) {
    if (properties_.size() != compilation_unit->sub_components.at(index).properties.size())
      i_tarno_common::internal_error("property defaults do not match the sub-component");
  }
  SubComponentInstance(const SubComponentInstance&) = delete;
  SubComponentInstance& operator=(const SubComponentInstance&) = delete;

  i_tarno_core::properties::Property<Value>& property(std::size_t index) {
    if (index >= properties_.size()) i_tarno_common::internal_error("property index out of range");
    return properties_[index];
  }
  i_tarno_core::model::Repeater<Value>& repeater(std::size_t index) {
    if (index >= repeaters_.size()) i_tarno_common::internal_error("repeater index out of range");
    return repeaters_[index];
  }
  // The run-time side of a repeated element without model data (an `if`); the one of an
  // element with model data is its repeater.
  i_tarno_core::model::ConditionalInner& conditional(std::size_t index) {
    if (index >= conditionals_.size()) i_tarno_common::internal_error("conditional index out of range");
    return conditionals_[index];
  }
  std::size_t property_count() const { return properties_.size(); }
  std::size_t callback_count() const { return callbacks_.size(); }
  ValueCallback& callback(std::size_t index) { return callbacks_[index]; }

  // The unit and the position of the sub-component this instantiates; null for an
  // instance made by count alone.
  std::shared_ptr<const CompilationUnit> compilation_unit;
  std::size_t sub_component = 0;
  // The recipe it was built from; null for an instance built otherwise.
  std::shared_ptr<const SubComponentRecipe> recipe;
  // By item position and by nested instance position in the sub-component.
  std::vector<std::shared_ptr<ErasedItem>> items;
  std::vector<std::shared_ptr<SubComponentInstance>> sub_components;

  // Set for the instances of a repeated sub-tree.
  std::weak_ptr<SubComponentInstance> parent;
  std::size_t repeater_in_parent = 0;

  // The item tree this sub-component is part of, set once when the tree is built; empty
  // for an instance made outside a tree.
  i_tarno_core::item_tree::ItemTreeWeak root_instance;
  // By item position: the item's node in the tree of `root_instance`.
  std::vector<std::uint32_t> item_tree_indices;
  // The globals of the tree; set with `root_instance`.
  std::weak_ptr<GlobalStorage> globals;
  // By timer; then trackers: each timer's running state and interval, then one per
  // changed callback. Filled when the bindings are installed.
  std::vector<i_tarno_core::timers::Timer> timers;
  std::vector<std::unique_ptr<i_tarno_core::properties::ChangeTracker>> change_trackers;
  // By popup window of the sub-component: the id of its open popup, 0 for none; sized on
  // first use.
  std::vector<std::uint32_t> open_popups;
  // The menu of the menu bar the sub-component set up.
  i_tarno_core::MenuRc menu_bar;

 private:
  // Sized once and never resized: the elements keep their addresses.
  std::vector<i_tarno_core::properties::Property<Value>> properties_;
  std::vector<ValueCallback> callbacks_;
  std::vector<i_tarno_core::model::Repeater<Value>> repeaters_;
  std::vector<i_tarno_core::model::ConditionalInner> conditionals_;
};

// One global of a document: its declared properties and callbacks by position.
class GlobalInstance {
 public:
  GlobalInstance(std::shared_ptr<const CompilationUnit> unit, std::size_t index)
      : compilation_unit(std::move(unit)),
        global_index(index),
        properties_(compilation_unit->globals.at(index).properties.size()),
        callbacks_(compilation_unit->globals.at(index).callbacks.size()) {}
  GlobalInstance(const GlobalInstance&) = delete;
  GlobalInstance& operator=(const GlobalInstance&) = delete;

  std::size_t property_count() const { return properties_.size(); }
  i_tarno_core::properties::Property<Value>& property(std::size_t index) { return properties_[index]; }
  std::size_t callback_count() const { return callbacks_.size(); }
  ValueCallback& callback(std::size_t index) { return callbacks_[index]; }

  std::shared_ptr<const CompilationUnit> compilation_unit;
  std::size_t global_index = 0;
  // For a builtin global: its members are reached by name through it.
  std::shared_ptr<ErasedItem> native;
  // One per changed callback of the global, in the order of its table.
  std::vector<std::unique_ptr<i_tarno_core::properties::ChangeTracker>> change_trackers;

 private:
  std::vector<i_tarno_core::properties::Property<Value>> properties_;
  std::vector<ValueCallback> callbacks_;
};

// The fonts and images a build loaded for its document, shared by its definitions and
// their instances.
struct Resources {
  // By the display text of the font file's path.
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> fonts;
  std::map<i_tarno_compiler::SourcePath, i_tarno_core::graphics::Image> images;
};

// How many items one document may have alive at once, the items of its repeated and
// conditional instances included: components that use another twice, and nested
// repeaters, multiply their items, and a preview must stay within memory and frame time
// whatever the document says. An instance takes its seats before it is made. UI thread only.
struct InstanceBudget {
  static constexpr std::size_t kLimit = i_tarno_compiler::passes::kDocumentItemBudget;
  // One instance's seats, given back when the instance goes.
  class Seat {
   public:
    Seat() = default;
    Seat(std::shared_ptr<InstanceBudget> budget, std::size_t items) : budget_(std::move(budget)), items_(items) {
      budget_->used += items_;
    }
    Seat(Seat&& other) noexcept : budget_(std::move(other.budget_)), items_(std::exchange(other.items_, 0)) {}
    Seat& operator=(Seat&& other) noexcept {
      Seat gone(std::move(*this));
      budget_ = std::move(other.budget_);
      items_ = std::exchange(other.items_, 0);
      return *this;
    }
    ~Seat() {
      if (budget_) budget_->used -= items_;
    }
    std::size_t items() const { return items_; }

   private:
    std::shared_ptr<InstanceBudget> budget_;
    std::size_t items_ = 0;
  };
  // The items alive, and how many may be; tests lower the limit.
  std::size_t used = 0;
  std::size_t limit = kLimit;
  // Whether running out was told: once per document.
  bool told = false;
};

// The globals of an interpreted document, one optional instance per global of its unit,
// and the run-time context its instances live in.
struct GlobalStorage {
  std::vector<std::shared_ptr<GlobalInstance>> globals;
  std::optional<i_tarno_core::context::TarnoContext> context;
  std::shared_ptr<const Resources> resources;
  // The first item tree built over this storage; set once.
  i_tarno_core::item_tree::ItemTreeWeak root_instance;
  // Installed by the host: the value that replaces the expression of a debug id, if any.
  DebugHookCell debug_hook;
  // By sub-component of the unit, made on first use.
  using SubComponentRecipe = tarno_interpreter::SubComponentRecipe;
  std::vector<std::shared_ptr<const SubComponentRecipe>> recipes;
  // By lowered item tree of the unit: the shape its instances share, made on first use.
  std::unordered_map<const i_tarno_compiler::llr::ItemTree*, std::shared_ptr<const TreeShape>> tree_shapes;
  // By data URI, and by file path: the image decoded on first use, which every instance
  // shares; the empty image for one that failed.
  std::unordered_map<std::string, i_tarno_core::graphics::Image> data_uri_images;
  std::unordered_map<std::string, i_tarno_core::graphics::Image> file_images;
  // Shared with the instances that hold a seat in it, which may outlive the storage's
  // other members.
  std::shared_ptr<InstanceBudget> instance_budget = std::make_shared<InstanceBudget>();
  // By sub-component of the unit: one more than the items an instance of it makes with
  // its nested sub-components (0 while not counted).
  std::vector<std::size_t> item_counts;
};

// The debug hook's answer for `id`; none when the storage is gone or has no hook.
inline std::optional<Value> trigger_debug_hook(const std::weak_ptr<GlobalStorage>& storage, std::string_view id) {
  std::shared_ptr<GlobalStorage> alive = storage.lock();
  if (!alive) return std::nullopt;
  return alive->debug_hook.call(id);
}

// Visits `root` and its nested sub-component instances, each after the ones it holds
// (innermost first), without recursion per level: nesting is as deep as the document's
// components use one another. `visit` takes the instance's handle and may run the
// document's code, but must not replace nested instances meanwhile, since the walk keeps
// pointers to their handles; the caller keeps `root` alive.
template <class Visit>
void for_each_nested_post_order(const std::shared_ptr<SubComponentInstance>& root, Visit visit) {
  // Per level the handle and the next child to visit. Nesting is shallow, so a row's walk
  // allocates nothing.
  boost::container::small_vector<std::pair<const std::shared_ptr<SubComponentInstance>*, std::size_t>, 8> stack{
      {&root, 0}};
  while (!stack.empty()) {
    auto& [current, next] = stack.back();
    if (next < (*current)->sub_components.size()) {
      const std::shared_ptr<SubComponentInstance>& child = (*current)->sub_components[next++];
      if (child) stack.emplace_back(&child, 0);
      continue;
    }
    const std::shared_ptr<SubComponentInstance>& done = *current;
    stack.pop_back();
    visit(done);
  }
}

// The lowered sub-component the instance instantiates.
inline const i_tarno_compiler::llr::SubComponent& lowered(const SubComponentInstance& instance) {
  return instance.compilation_unit->sub_components.at(instance.sub_component);
}

}  // namespace tarno_interpreter
