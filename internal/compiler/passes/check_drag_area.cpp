// A binding counts as set whatever its value: `allow-copy: false` is a choice
// the author made, not a forgotten property.
#include "compiler/passes/check_drag_area.h"

#include <array>
#include <string_view>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

constexpr std::array<std::string_view, 3> kDragActions = {"allow-copy", "allow-move", "allow-link"};

// An element with no builtin type, or another one than `DragArea`, is skipped. The two tests are
// independent: a bare `DragArea` gets two warnings, one with only `data` set gets one.
void check_drag_area_element(const Element& element, BuildDiagnostics& diag) {
  auto builtin = element.builtin_type();
  if (!builtin || builtin->name != "DragArea") return;
  bool permits_an_action = false;
  // One action that is set is enough, so the search stops at the first hit.
  for (std::string_view action : kDragActions) {
    if (!element.is_property_set(action)) continue;
    permits_an_action = true;
    break;
  }
  if (!permits_an_action)
    diag.push_warning(
        "This 'DragArea' permits no drag action and will never start a drag; set 'allow-copy', 'allow-move', or "
        "'allow-link' to true",
        element);
  if (!element.is_property_set("data"))
    diag.push_warning(
        "This 'DragArea' has no 'data' set and will never start a drag; add a binding for the 'data' property",
        element);
}

}  // namespace

// The walk hands a value from parent to child. Each element is judged alone here, so the int
// carries nothing and the returned 0 just satisfies the walker.
void check_drag_area(const ComponentRc& component, BuildDiagnostics& diag) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    check_drag_area_element(*element, diag);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
