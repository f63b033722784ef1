// Which native class an item is instantiated as: the simplest one of its
// chain that has every property the element sets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/llr/member_table.h"
#include "compiler/object_tree/forward.h"
#include "compiler/types/element_type.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::llr {

// Whether the binding is the literal default of the builtin property, with
// no animation and no two-way link.
bool is_default_value(const BuiltinPropertyInfo& property, const i_tarno_compiler::BindingExpression& binding);

// What the choice needs of one builtin type, worked out once per type: its
// properties in name order, each with the nearest and the farthest class of
// the type's native chain that has it.
struct TypeTable {
  struct Property {
    std::string_view name;
    const BuiltinPropertyInfo* info;
    // Positions along the chain, nearest class first; the chain's length
    // where no class has the property.
    std::uint32_t nearest;
    std::uint32_t farthest;
    // What a reference to the property on an item of the type stands for;
    // made when the first item binds or uses the property.
    std::optional<NativeMemberFacts> facts;
  };
  std::vector<Property> properties;
  std::vector<std::shared_ptr<const NativeClass>> chain;

  // The property `name`, or null where the type has none.
  Property* find(std::string_view name);
};

// The facts of `property` of the builtin type `type`, made on first request.
const NativeMemberFacts& member_facts(TypeTable::Property& property, const ElementType& type);

// The tables of the types met so far; one per lowering, only looked up.
class TypeTables {
 public:
  TypeTable& of(const BuiltinElement& builtin);

 private:
  boost::unordered_flat_map<const BuiltinElement*, std::unique_ptr<TypeTable>> tables_;
};

// Marks the element's removable default bindings as skipped in `members`,
// its entries in the member table, and points each entry the type has a
// property for, and the element binds or uses without declaring it, at the
// property's facts.
std::shared_ptr<const NativeClass> select_native_class(const ElementRc& element, MemberEntries members,
                                                       TypeTables& tables);

}  // namespace i_tarno_compiler::llr
