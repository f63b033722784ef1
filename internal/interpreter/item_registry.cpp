/*
 * Makes native items by class name and lets the interpreter reach their members by name. Expanding
 * TARNO_NATIVE_ITEMS registers a factory per class, and make_item finds one by binary search and
 * calls it. The resulting erased item holds the concrete item and forwards a call in two steps: a
 * lookup in its class's shared tables, then the accessor found there, run on the held item.
 * Tables, item vtables and the registry itself are function-local statics, each built on first use
 * and not changed afterwards.
 */
#include "interpreter/item_registry.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "core/items/catalogue.h"
#include "interpreter/item_reflection.h"

namespace tarno_interpreter {

namespace {

using i_tarno_core::rtti::AnimatedBindingKind;
using i_tarno_core::rtti::BindingFunction;
using i_tarno_core::rtti::SharedMapping;
using SharedValueProperty = i_tarno_core::properties::SharedProperty<Value>;

// The by-name tables of one class, built from its reflection lists the first time an item
// of the class is made.
template <class Item>
struct ClassTables {
  using PropertyInfo = i_tarno_core::rtti::PropertyInfo<Item, Value>;
  using CallbackInfo = i_tarno_core::rtti::CallbackInfo<Item, Value>;
  using Reflection = i_tarno_core::rtti::ItemReflection<Item, Value>;

  // By name, the position in `by_position`.
  boost::unordered_flat_map<std::string_view, std::uint32_t> properties;
  // Indexed by the numbers stored in `properties`. The two are filled together and must stay in
  // step, since property() indexes here without a range check.
  std::vector<const PropertyInfo*> by_position;
  boost::unordered_flat_map<std::string_view, const CallbackInfo*> callbacks;

  // The map keys are views, so the names in the reflection lists must outlive these tables.
  ClassTables() {
    // The first entry of a name wins, as a scan of the list would find it.
    for (const auto& entry : Reflection::properties()) {
      // A position is used up only when the name is new, which keeps the numbers dense: the names
      // a, b, a, c give a 0, b 1 and c 2, and the second a is dropped.
      if (properties.emplace(entry.name, static_cast<std::uint32_t>(by_position.size())).second)
        by_position.push_back(entry.info);
    }
    for (const auto& entry : Reflection::callbacks()) callbacks.emplace(entry.name, entry.info);
  }
  static const ClassTables& get() {
    static const ClassTables tables;
    return tables;
  }
  std::optional<std::uint32_t> position(std::string_view name) const {
    auto found = properties.find(name);
    if (found == properties.end()) return std::nullopt;
    return found->second;
  }
  const PropertyInfo* property(std::string_view name) const {
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : by_position[found->second];
  }
  const CallbackInfo* callback(std::string_view name) const {
    auto found = callbacks.find(name);
    return found == callbacks.end() ? nullptr : found->second;
  }
};

// One native item of class Item, pinned on the heap for as long as a handle lives.
template <class Item>
class NativeErasedItem final : public ErasedItem {
  using Tables = ClassTables<Item>;

 public:
  std::optional<Value> get_property(std::string_view name) const override {
    const auto* info = Tables::get().property(name);
    if (info == nullptr) return std::nullopt;
    return info->get(item_);
  }
  // An unknown name is ignored without a report, unlike the binding and handler setters, which
  // return false for it.
  void set_property(std::string_view name, Value value,
                    const std::optional<i_tarno_core::animations::PropertyAnimation>& animation) override {
    if (const auto* info = Tables::get().property(name)) info->set(item_, std::move(value), animation);
  }
  std::optional<Value> call_callback(std::string_view name, std::span<const Value> arguments) override {
    const auto* info = Tables::get().callback(name);
    if (info == nullptr) return std::nullopt;
    return info->call(item_, arguments);
  }
  bool set_property_binding(std::string_view name, BindingFunction<Value> binding,
                            std::optional<AnimatedBindingKind> animation) override {
    const auto* info = Tables::get().property(name);
    if (info == nullptr) return false;
    return info->set_binding(item_, std::move(binding), std::move(animation));
  }
  // Lets a caller resolve a name once and then bind through set_property_binding_at without
  // another hash lookup. The number is meaningful only for items of the same class.
  std::optional<std::uint32_t> property_position(std::string_view name) const override {
    return Tables::get().position(name);
  }
  bool set_property_binding_at(std::uint32_t position, std::string_view, BindingFunction<Value> binding,
                               std::optional<AnimatedBindingKind> animation) override {
    const Tables& tables = Tables::get();
    // Guards the index, but a position taken from another class can still be in range here and
    // would then bind a different property. The name argument plays no part.
    if (position >= tables.by_position.size()) return false;
    return tables.by_position[position]->set_binding(item_, std::move(binding), std::move(animation));
  }
  std::optional<SharedValueProperty> prepare_property_for_two_way_binding(std::string_view name) override {
    const auto* info = Tables::get().property(name);
    if (info == nullptr) return std::nullopt;
    return info->prepare_for_two_way_binding(item_);
  }
  void link_property_two_way_with_map(std::string_view name, SharedValueProperty property,
                                      SharedMapping<Value> mapping) override {
    if (const auto* info = Tables::get().property(name))
      info->link_two_way_with_map(item_, std::move(property), std::move(mapping));
  }
  bool set_callback_handler(std::string_view name, std::function<Value(std::span<const Value>)> handler) override {
    const auto* info = Tables::get().callback(name);
    if (info == nullptr) return false;
    info->set_handler(item_, std::move(handler));
    return true;
  }
  bool set_field(std::string_view, Value) override { return false; }
  // The reference carries the bare address of item_, so it is usable only while this object lives.
  // The address holds because make() creates the object in place on the heap.
  i_tarno_core::item_tree::ItemRef as_item_ref() override { return {vtable(), &item_}; }

  static std::shared_ptr<ErasedItem> make() { return std::make_shared<NativeErasedItem>(); }

 private:
  // The class's exported table, found once by its registry name.
  static const i_tarno_core::items::ItemVTable* vtable();

  // Mutable: reads of a property register dependencies inside it.
  mutable Item item_;
};

// A linear scan for an exact name, affordable because each class keeps the answer. There is no
// return after internal_error, so that call must not come back.
const i_tarno_core::items::ItemVTable* catalogue_vtable(std::string_view name) {
  for (const auto& type : i_tarno_core::items::native_item_types())
    if (type.name == name) return type.vtable;
  i_tarno_common::internal_error("a native item class without a table in the catalogue");
}

// Stringizes the class name to find its table, once per class. These specializations must stand
// before the ItemRegistry constructor, whose use of make() instantiates the class and would
// otherwise need vtable() before it is specialized.
#define TARNO_REGISTRY_VTABLE(Class)                                                        \
  template <>                                                                               \
  const i_tarno_core::items::ItemVTable* NativeErasedItem<i_tarno_core::items::Class>::vtable() { \
    static const i_tarno_core::items::ItemVTable* table = catalogue_vtable(#Class);         \
    return table;                                                                           \
  }
TARNO_NATIVE_ITEMS(TARNO_REGISTRY_VTABLE)
#undef TARNO_REGISTRY_VTABLE

}  // namespace

// Names are copied out before the sort, so class_names() keeps registration order while entries_
// gets the order that find() depends on. The views point at string literals and so never dangle.
ItemRegistry::ItemRegistry() {
#define TARNO_REGISTER_ITEM(Class) entries_.push_back({#Class, &NativeErasedItem<i_tarno_core::items::Class>::make});
  TARNO_NATIVE_ITEMS(TARNO_REGISTER_ITEM)
#undef TARNO_REGISTER_ITEM
  for (const Entry& entry : entries_) names_.push_back(entry.name);
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

const ItemRegistry& ItemRegistry::global() {
  static const ItemRegistry registry;
  return registry;
}

ItemRegistry::Factory ItemRegistry::find(std::string_view class_name) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), class_name,
                                [](const Entry& entry, std::string_view name) { return entry.name < name; });
  // lower_bound gives the first entry not less than the name, which need not be equal: "TouchAre"
  // can land on "TouchArea". Without the comparison a near miss would return another class's
  // factory.
  if (found == entries_.end() || found->name != class_name) return nullptr;
  return found->factory;
}

std::shared_ptr<ErasedItem> ItemRegistry::make_item(std::string_view class_name) const {
  Factory factory = find(class_name);
  return factory == nullptr ? nullptr : factory();
}

}  // namespace tarno_interpreter
