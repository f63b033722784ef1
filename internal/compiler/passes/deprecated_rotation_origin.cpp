// The deprecated rotation origin, mapped onto the transform origin.
#include "compiler/passes/deprecated_rotation_origin.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

// Walks all elements of the component and turns the two deprecated properties into one structure
// bound to the property named by `origin`. The new binding refers to the old properties and does
// not copy their values, so both must stay on the element. Elements other than Text and Image get
// an error and no binding.
void handle_rotation_origin(const ComponentRc& component, BuildDiagnostics& diag, std::string_view origin,
                            const std::shared_ptr<const Struct>& origin_type) {
  recurse_elem_including_sub_components<int>(
      component, 0, [&](const ElementRc& element, const int&) {
        bool needs_origin = false;
        for (std::string_view property : {"rotation-origin-x", "rotation-origin-y"}) {
          if (!element->is_property_set(property)) continue;
          SourceLocation location = element->to_source_location();
          // Prefers the place of the property itself; the element's position is used when the
          // binding has none.
          if (const BindingExpression* own = element->binding(property); own && own->span) location = *own->span;
          auto builtin = element->builtin_type();
          if (builtin && (builtin->name == "Text" || builtin->name == "Image")) {
            diag.push_member_deprecation_warning("property", property, fmt::format("Please use '{}' instead", origin),
                                                 location);
            needs_origin = true;
          } else {
            diag.push_error(fmt::format("'{}' cannot be set on this element", property), location);
          }
        }
        if (!needs_origin) return 0;
        // Built once even if both properties are set. A coordinate that is not set is still
        // referenced, so it contributes its property's own value.
        Expression::Struct value{origin_type, {}};
        value.values.emplace("x", Expression::PropertyReference{NamedReference::make(element, "rotation-origin-x")});
        value.values.emplace("y", Expression::PropertyReference{NamedReference::make(element, "rotation-origin-y")});
        BindingExpression binding(std::move(value));
        binding.priority = 0;
        // The returned old binding reveals a conflict: the element specified both forms. The
        // generated one stays in place, and the error points at the replaced one if its position
        // is known.
        std::optional<BindingExpression> replaced = element->set_binding(std::string(origin), std::move(binding));
        if (replaced) {
          std::string message = "Can't specify transform-origin if rotation-origin-x or rotation-origin-y is used on "
                                "this element";
          if (replaced->span)
            diag.push_error(std::move(message), *replaced->span);
          else
            diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
        }
        return 0;
      });
}

}  // namespace i_tarno_compiler::passes
