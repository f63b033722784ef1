// Layout elements (grids, dialogs, horizontal, vertical and flexbox layouts)
// become plain items: each gets a description of what it lays out, the
// compiler's cache and layout-info properties that the run-time solvers fill,
// and bindings that make every child read its position and size from those
// caches. Misplaced cell properties and percentage preferred sizes are
// reported here, and the components' root constraints are computed.
//
// Runs once per component, after the flickable lowering and before the
// default geometry; works on the element tree only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/expression_types.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// `style_metrics` holds the style's "layout-padding" and "layout-spacing",
// which dialogs use.
void lower_layouts(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr,
                   const ComponentRc& style_metrics, BuildDiagnostics& diag);

// Whether the element's base components, followed to the end, include a
// lowered layout.
bool check_inherits_layout(const Element& element);

struct CreateLayoutItemResult {
  // Present for a repeated or conditional child: the instance's index.
  std::optional<Expression> repeater_index;
  LayoutItem item;
  // The element whose geometry the layout sets: the child, or the root of a
  // repeated child's component.
  ElementRc geometry_element;
};

// The layout item of `element`; a percentage size becomes its minimum and
// maximum so that the layout sizes the element.
CreateLayoutItemResult create_layout_item(const ElementRc& element, BuildDiagnostics& diag);

// Binds `name` of `element` to `expression`, a read of `cache`; a binding it
// replaces is reported: the layout owns that property.
void insert_cache_prop_binding(Expression expression, const ElementRc& element, std::string_view name,
                               const NamedReference& cache, BuildDiagnostics& diag);

void lower_box_layout(const ElementRc& layout_element, BuildDiagnostics& diag, Orientation orientation);

void lower_flexbox_layout(const ElementRc& layout_element, BuildDiagnostics& diag);

// Whether the element's "kind" is a standard button's.
bool is_standard_button(const Element& element);

// A window's or popup's root that fixes its own width or height keeps that
// value in "fixed-width" or "fixed-height", which everything reading the size
// reads; the size itself is only bound to it by default.
void check_window_layout(const ComponentRc& component);
void check_popup_layout(const ComponentRc& component);

// Elements whose height depends on their width (wrapping text, flexboxes
// whose rows wrap, and what holds them) get "layoutinfo-v-with-constraint",
// their vertical layout info for a given width. Walks from `root`; gives
// whether the root itself depends on its width.
bool synthesize_layoutinfo_v_with_constraint(const ElementRc& root);

// A box layout with one child places and sizes it by plain expressions of
// its own size, padding and alignment: no cache, and layout info built from
// the child's own.
void optimize_single_cell_layouts(const ComponentRc& component);

// Marks `child_of_layout` on the roots of the repeated components that the
// box layout-info computations of the component's expressions place.
void mark_repeated_cells_child_of_layout(const ComponentRc& component);

// "auto" is only meaningful per child; reported at the layout's binding.
void check_cross_axis_alignment_not_auto(const ElementRc& element, BuildDiagnostics& diag);

// The element's `size` less the paddings that are present.
Expression size_minus_padding(const ElementRc& element, std::string_view size,
                              const std::optional<NamedReference>& start, const std::optional<NamedReference>& end);

}  // namespace i_tarno_compiler::passes
