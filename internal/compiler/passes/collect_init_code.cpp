#include "compiler/passes/collect_init_code.h"

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes::collect_init_code {

namespace {

using object_tree::ComponentRc;
using object_tree::ElementRc;

bool is_synthetic_hook(const object_tree::Expression& expression) {
  const auto* hook = expression.as<object_tree::Expression::DebugHook>();
  return hook && hook->synthetic;
}

}  // namespace

void collect_init_code(const ComponentRc& component) {
  object_tree::recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    if (element->repeated && element->base_type.is(element_type::ElementTypeKind::Component)) {
      const ComponentRc& repeater = element->base_type.as_component();
      if (repeater && repeater->parent_element()) collect_init_code(repeater);
    }
    std::optional<object_tree::BindingExpression> init = element->take_binding_including_synthetic("init");
    if (!init || is_synthetic_hook(init->expression)) return 0;
    component->init_code.constructor_code.push_back({std::move(init->expression), element});
    return 0;
  });
  for (const object_tree::PopupWindow& popup : component->popup_windows) collect_init_code(popup.component);
}

}  // namespace i_tarno_compiler::passes::collect_init_code
