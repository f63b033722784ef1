// The most basic native class of an item's chain that still has every
// property the element really sets, and the default-valued bindings that
// class makes pointless.
#include "compiler/llr/native_class_selection.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/llr/lowering_state.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

bool is_default_value(const BuiltinPropertyInfo& property, const i_tarno_compiler::BindingExpression& binding) {
  const auto* constant = std::get_if<BuiltinPropertyDefault::Expr>(&property.default_value.value);
  if (constant == nullptr || binding.animation || !binding.two_way_bindings.empty()) return false;
  const auto* expression = &binding.expression;
  if (const auto* hook = expression->as<i_tarno_compiler::Expression::DebugHook>()) expression = hook->expression.get();
  return same_literal(*expression, i_tarno_compiler::Expression::from_constant(constant->value));
}

TypeTable& TypeTables::of(const BuiltinElement& builtin) {
  auto& table = tables_[&builtin];
  if (table) return *table;
  table = std::make_unique<TypeTable>();
  for (auto cls = builtin.native_class; cls != nullptr; cls = cls->parent) table->chain.push_back(cls);
  if (table->chain.empty()) internal_error("entered unreachable code");
  const auto length = static_cast<std::uint32_t>(table->chain.size());
  table->properties.reserve(builtin.properties.size());
  for (const auto& [name, info] : builtin.properties) {
    TypeTable::Property property{name, &info, length, length, std::nullopt};
    for (std::uint32_t depth = 0; depth < length; ++depth) {
      if (!table->chain[depth]->properties.contains(name)) continue;
      if (property.nearest == length) property.nearest = depth;
      property.farthest = depth;
    }
    table->properties.push_back(property);
  }
  return *table;
}

TypeTable::Property* TypeTable::find(std::string_view name) {
  auto found = std::lower_bound(properties.begin(), properties.end(), name, [](const Property& property, std::string_view key) {
    return name_key_detail::compare(property.name, key) < 0;
  });
  return found != properties.end() && found->name == name ? &*found : nullptr;
}

const NativeMemberFacts& member_facts(TypeTable::Property& property, const ElementType& type) {
  if (!property.facts) {
    property.facts =
        llr::native_member_facts(property.name, type.lookup_property_type(property.name, PropertyLookupMode::Local));
    property.facts->written_by_type = llr::written_by_type(property.info->property_visibility);
  }
  return *property.facts;
}

namespace {

// Finds the type's entries for names asked in increasing order, in one pass.
class PropertyCursor {
 public:
  explicit PropertyCursor(std::vector<TypeTable::Property>& properties)
      : at_(properties.begin()), end_(properties.end()) {}
  TypeTable::Property* find(std::string_view name) {
    for (; at_ != end_; ++at_) {
      const std::strong_ordering order = name_key_detail::compare(at_->name, name);
      if (order >= 0) return order == 0 ? &*at_ : nullptr;
    }
    return nullptr;
  }

 private:
  std::vector<TypeTable::Property>::iterator at_;
  std::vector<TypeTable::Property>::iterator end_;
};

}  // namespace

std::shared_ptr<const NativeClass> select_native_class(const ElementRc& element, MemberEntries members,
                                                       TypeTables& tables) {
  const ElementType& type = element->base_type;
  if (!type.is(ElementTypeKind::Builtin) || !type.as_builtin()) internal_error("entered unreachable code");
  TypeTable& table = tables.of(*type.as_builtin());
  const auto length = static_cast<std::uint32_t>(table.chain.size());
  // The nearest class of the chain that has every property the element
  // really sets: the lowest position any of them needs. Only the type's own
  // properties count, and not those the element declares itself.
  std::uint32_t chosen = length - 1;
  auto need = [&](const TypeTable::Property& property) {
    std::uint32_t depth = property.nearest;
    if (depth == length) {
      const std::string_view name = property.name;
      if (name != "x" && name != "y" && name != "width" && name != "height") {
        internal_error("no native class of the chain has the property " + std::string(name));
      }
      depth = length - 1;
    }
    chosen = std::min(chosen, depth);
  };
  // The bindings that restate their default, with the type's property: asked
  // once, for the choice and for the skipping below. The element's entries
  // and the type's properties are both sorted by name, and are walked side
  // by side.
  struct Restated {
    MemberEntry* entry;
    const TypeTable::Property* property;
  };
  boost::container::small_vector<Restated, 8> restated;
  PropertyCursor properties(table.properties);
  for (MemberEntry& entry : members) {
    const auto* record = entry.record;
    const bool used = record && (record->is_set || record->is_set_in_derived || record->is_read || record->is_read_externally);
    if (!entry.binding && !used) continue;
    auto* property = properties.find(entry.name);
    if (property == nullptr) continue;
    if (!entry.declaration) entry.native = &member_facts(*property, type);
    const bool restates = entry.binding && is_default_value(*property->info, *entry.binding);
    if (restates) restated.push_back({&entry, property});
    if ((used || !restates) && !entry.declaration) need(*property);
  }

  // A default binding is pointless where no class from the chosen one on
  // has the property.
  for (const auto& [entry, property] : restated) {
    if (!(property->farthest != length && property->farthest >= chosen) &&
        !element->named_references.is_referenced(entry->name)) {
      entry->skipped = true;
    }
  }
  return table.chain[chosen];
}

}  // namespace i_tarno_compiler::llr
