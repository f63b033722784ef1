// Builders of lookup results and the display texts of the builtin namespaces.
#include "compiler/lookup/lookup_result.h"

#include <utility>

namespace i_tarno_compiler {

std::string_view display_text(BuiltinNamespace ns) {
  switch (ns) {
    case BuiltinNamespace::Colors: return "Colors";
    case BuiltinNamespace::Easing: return "Easing";
    case BuiltinNamespace::Math: return "Math";
    case BuiltinNamespace::Key: return "Key";
    case BuiltinNamespace::FontWeight: return "FontWeight";
    case BuiltinNamespace::MouseCursor: return "MouseCursor";
    case BuiltinNamespace::TarnoInternal: return "TarnoInternal";
  }
  // Reached only by a value outside the enumerators, since every enumerator returns above.
  return "";
}

// Inside `LookupResult`, plain `Expression` is the nested result struct, so the expression tree's
// type has to be written with its namespace. Both arguments are moved into the result.
LookupResult LookupResult::expression(i_tarno_compiler::Expression expression, std::optional<std::string> deprecated) {
  return {Expression{std::move(expression), std::move(deprecated)}};
}

LookupResult LookupResult::enumeration(std::shared_ptr<const i_tarno_compiler::Enumeration> enumeration) {
  return {Enumeration{std::move(enumeration)}};
}

LookupResult LookupResult::builtin_namespace(BuiltinNamespace ns) { return {Namespace{ns}}; }

LookupResult LookupResult::callable(LookupResultCallable callable) { return {Callable{std::move(callable)}}; }

// Three types called `Callable` nest here: the expression tree's holds the builtin,
// `LookupResultCallable`'s wraps that, and `callable` adds the one of `LookupResult`.
LookupResult LookupResult::builtin_function(BuiltinFunction function) {
  return callable({LookupResultCallable::Callable{{i_tarno_compiler::Callable::Builtin{function}}}});
}

LookupResult LookupResult::macro(BuiltinMacroFunction macro) { return callable({LookupResultCallable::Macro{macro}}); }

// Only the value alternative can carry a message, so enumerations, namespaces and callables answer
// false. The test is for presence: an empty message still counts as deprecated.
bool LookupResult::is_deprecated() const {
  const auto* value = as<Expression>();
  return value && value->deprecated.has_value();
}

}  // namespace i_tarno_compiler
