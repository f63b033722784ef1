// Repeated grid rows become empty elements.
#include "compiler/passes/lower_repeated_rows.h"

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

// Walks the component with its sub-components and gives each element whose grid cell carries child
// items the register's empty type; nothing but the base type is changed here.
void lower_repeated_rows(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (element->grid_layout_cell && element->grid_layout_cell->child_items) element->base_type = tr.get_empty_type();
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
