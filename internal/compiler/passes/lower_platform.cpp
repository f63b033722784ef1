// Platform reads and calls as builtins and literals.
#include "compiler/passes/lower_platform.h"

#include <string>

#include "compiler/object_tree/expression_visitors.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Replaces, in place, the expressions of a component that refer to the `Platform` element. The
// entry point takes the constants from the loader once, then hands every expression node to one
// rewrite function. That function picks the case by member name and only then asks whether the
// reference's element is the platform, so an "os" property of another element stays as it is.
Expression platform_call(BuiltinFunctionKind function) {
  return Expression::FunctionCall{Callable{Callable::Builtin{function}}, {}, std::nullopt};
}

// The style name is held here already without its scheme suffix, as an owned copy.
struct Values {
  std::string style_name;
  bool uses_mock_data;
};

void rewrite_platform_values(Expression& expression, const Values& values) {
  // The name is tested before the element: most references name no member
  // of the platform, and the name needs no look at the element.
  if (const auto* property = expression.as<Expression::PropertyReference>()) {
    const std::string_view name = property->reference.name();
    if (name == "os") {
      if (is_platform(property->reference)) expression = platform_call(BuiltinFunctionKind::DetectOperatingSystem);
    } else if (name == "style-name") {
      if (is_platform(property->reference)) expression = Expression::StringLiteral{values.style_name};
    } else if (name == "decimal-separator") {
      if (is_platform(property->reference)) expression = platform_call(BuiltinFunctionKind::DecimalSeparator);
    } else if (name == "uses-mock-data") {
      if (is_platform(property->reference)) expression = Expression::BoolLiteral{values.uses_mock_data};
    }
    // After an assignment above, `property` and `name` may refer to the replaced expression, so
    // nothing may read them from here on.
    return;
  }
  auto* function_call = expression.as<Expression::FunctionCall>();
  if (!function_call) return;
  const auto* function = std::get_if<Callable::Function>(&function_call->function.value);
  if (!function) return;
  const std::string_view name = function->reference.name();
  if (name == "open-url") {
    // Only the callee is swapped; the arguments and the location of the call stay as written.
    if (is_platform(function->reference))
      function_call->function = Callable{Callable::Builtin{BuiltinFunctionKind::OpenUrl}};
  } else if (name == "macos-bring-all-windows-to-front") {
    if (is_platform(function->reference))
      function_call->function = Callable{Callable::Builtin{BuiltinFunctionKind::MacosBringAllWindowsToFront}};
  }
}

}  // namespace

// At most one suffix goes: "plain-dark" gives "plain", "plain-dark-light" gives "plain-dark". The
// result is a view into the argument, so it must not outlive it.
std::string_view style_name_without_scheme(std::string_view style) {
  if (style.ends_with("-dark")) return style.substr(0, style.size() - 5);
  if (style.ends_with("-light")) return style.substr(0, style.size() - 6);
  return style;
}

// False for an element without a builtin type.
bool is_platform_element(const Element& element) {
  const auto builtin = element.builtin_type();
  return builtin && builtin->name == "Platform";
}

bool is_platform(const NamedReference& reference) { return is_platform_element(*reference.element()); }

void lower_platform(const ComponentRc& component, const i_tarno_compiler::TypeLoader& loader) {
  const Values values{std::string(style_name_without_scheme(loader.style)), loader.config.uses_mock_data};
  // The inner visit reaches nested nodes, such as an `os` read inside a comparison.
  visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable) {
    visit_recursive_mut(expression, [&](Expression& node) { rewrite_platform_values(node, values); });
  });
}

}  // namespace i_tarno_compiler::passes
