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
#include "compiler/llr/sorted_cursor.h"

namespace i_tarno_compiler::llr::native_class_selection {

using i_tarno_common::internal_error;
using native_class::NativeClass;

bool is_default_value(const native_class::BuiltinPropertyInfo& property,
                      const expression_tree::BindingExpression& binding) {
  const auto* constant = std::get_if<native_class::BuiltinPropertyDefault::Expr>(&property.default_value.value);
  if (constant == nullptr || binding.animation || !binding.two_way_bindings.empty()) return false;
  const auto* expression = &binding.expression;
  if (const auto* hook = expression->as<expression_tree::Expression::DebugHook>()) expression = hook->expression.get();
  return expression_tree::same_literal(*expression, expression_tree::Expression::from_constant(constant->value));
}

namespace {

bool chain_has(const NativeClass* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->parent.get()) {
    if (cls->properties.contains(name)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const NativeClass> select_native_class(const object_tree::ElementRc& element, SkipSet& skip) {
  const auto builtin = element->builtin_type();
  if (!builtin) internal_error("entered unreachable code");
  const auto& properties = builtin->properties;
  // The names the chosen class must have; one may come twice, which the
  // search for the lowest class does not mind. They stay in the element's
  // maps, which nothing changes meanwhile. Kept in place, as the few lists
  // below: every item of the document is asked.
  boost::container::small_vector<std::string_view, 16> needed;
  // The bindings, the records, the declarations and the type's properties
  // are all sorted by name: each list of names below is walked alongside
  // them, a cursor per map, instead of searching every map per name.
  using Declarations = std::decay_t<decltype(element->property_declarations)>;
  auto consider = [&](std::string_view name, bool builtin_has, SortedCursor<Declarations>& declarations) {
    if (declarations.find(name) == nullptr && builtin_has) needed.push_back(name);
  };
  // Whether each binding, in the order of the element's bindings, restates
  // its default: asked once, for the choice and for the skipping below.
  boost::container::small_vector<bool, 32> defaults;
  defaults.reserve(element->bindings.size());
  {
    SortedCursor declarations(element->property_declarations);
    SortedCursor builtin_properties(properties);
    for (const auto& [name, binding] : element->bindings) {
      const auto* property = builtin_properties.find(name);
      defaults.push_back(property != nullptr && is_default_value(*property, binding));
      if (!defaults.back()) consider(name, property != nullptr, declarations);
    }
  }
  {
    SortedCursor declarations(element->property_declarations);
    SortedCursor builtin_properties(properties);
    for (const auto& [name, analysis] : element->property_analysis) {
      if (analysis.is_set || analysis.is_set_in_derived || analysis.is_read || analysis.is_read_externally) {
        consider(name, builtin_properties.find(name) != nullptr, declarations);
      }
    }
  }

  boost::container::small_vector<const NativeClass*, 8> chain;
  for (const NativeClass* cls = builtin->native_class.get(); cls != nullptr; cls = cls->parent.get()) chain.push_back(cls);
  if (chain.empty()) internal_error("entered unreachable code");
  std::size_t chosen = chain.size() - 1;
  for (std::string_view name : needed) {
    std::size_t depth = 0;
    while (depth < chain.size() && !chain[depth]->properties.contains(name)) ++depth;
    if (depth == chain.size()) {
      if (name != "x" && name != "y" && name != "width" && name != "height") {
        internal_error("no native class of the chain has the property " + std::string(name));
      }
      depth = chain.size() - 1;
    }
    chosen = std::min(chosen, depth);
  }
  std::shared_ptr<const NativeClass> result = builtin->native_class;
  for (std::size_t step = 0; step < chosen; ++step) result = result->parent;

  std::size_t index = 0;
  for (const auto& [name, binding] : element->bindings) {
    if (defaults[index++] && !chain_has(result.get(), name) && !element->named_references.is_referenced(name)) {
      skip.insert(&binding);
    }
  }
  return result;
}

}  // namespace i_tarno_compiler::llr::native_class_selection
