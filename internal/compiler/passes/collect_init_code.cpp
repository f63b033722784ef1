/*
 * Moves `init` handlers out of the element tree into component init code, recursing into repeated
 * components and popups so that each handler lands in the component that creates its element.
 */
#include "compiler/passes/collect_init_code.h"

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

void collect_init_code(const ComponentRc& component) {
  recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    if (element->repeated && element->base_type.is(ElementTypeKind::Component)) {
      const ComponentRc& repeater = element->base_type.as_component();
      if (repeater && repeater->parent_element()) collect_init_code(repeater);
    }
    // The binding is removed before it is examined, so a synthetic debug hook disappears from the
    // element too, without becoming constructor code.
    std::optional<BindingExpression> init = element->take_binding_including_synthetic("init");
    if (!init || is_synthetic_debug_hook(init->expression)) return 0;
    component->init_code.constructor_code.push_back({std::move(init->expression), element});
    return 0;
  });
  for (const PopupWindow& popup : component->popup_windows) collect_init_code(popup.component);
}

}  // namespace i_tarno_compiler::passes
