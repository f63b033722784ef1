// The layout records: which children a grid, box or flexbox layout places,
// with which constraints, cells, spacing, padding and alignment. They hang in
// the layout alternatives of expressions and in elements' debug entries.
//
// Every field that names a property holds a `NamedReference` to it, never a
// copy of its value, so passes that rename, inline or move properties keep
// these records valid by rewriting the references in place through
// `visit_named_references`. Copying a record shares its references and
// elements; a grid element's cell stays shared with the element that holds
// it, so a change through either handle is seen through both.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/expression_types.h"

namespace i_tarno_compiler {
class ElementType;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
struct Expression;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// Called with every present reference of a record; may replace it in place.
using ReferenceVisitor = i_tarno_common::FunctionRef<void(NamedReference&)>;

// Which constraints are set on the element itself rather than only on a
// base component's root.
struct LayoutConstraintLocality {
  bool min_width = false;
  bool max_width = false;
  bool min_height = false;
  bool max_height = false;
  bool preferred_width = false;
  bool preferred_height = false;
  bool horizontal_stretch = false;
  bool vertical_stretch = false;
};

// The constraint properties of one layout item, when they are bound.
struct LayoutConstraints {
  std::optional<NamedReference> min_width;
  std::optional<NamedReference> max_width;
  std::optional<NamedReference> min_height;
  std::optional<NamedReference> max_height;
  std::optional<NamedReference> preferred_width;
  std::optional<NamedReference> preferred_height;
  std::optional<NamedReference> horizontal_stretch;
  std::optional<NamedReference> vertical_stretch;
  bool fixed_width = false;
  bool fixed_height = false;
  LayoutConstraintLocality local;

  // The constraints of `element` from its bindings and those of its base
  // roots, every reference naming the element's own property. A bound
  // "width" or "height" replaces the matching minimum and maximum (a width in
  // percent only the minimum) unless `ignore_explicit_size`; with a `level`,
  // a replaced constraint bound as strongly in the same component is
  // reported at the size's binding. Without one, `diag` is not touched.
  static LayoutConstraints build(const ElementRc& element, BuildDiagnostics& diag, std::optional<DiagnosticLevel> level,
                                 bool ignore_explicit_size);

  // The set min, max, preferred and stretch references of one orientation,
  // each with the `LayoutInfo` field it overrides ("min_percent" and
  // "max_percent" for percentages).
  std::vector<std::pair<NamedReference, std::string_view>> for_each_restrictions(Orientation orientation) const;
  // The constraints a layout cell applies: when the element computes its own
  // layout info in that orientation, only those set on it.
  LayoutConstraints to_apply(const ElementRc& element, Orientation orientation) const;

  // The set references: max before min, width before height, then the
  // preferred sizes and the stretches.
  void visit_named_references(ReferenceVisitor visitor);
};

// A reference to `name` on the element when it or a base root binds it (a
// value or a two-way link); none otherwise.
std::optional<NamedReference> binding_reference(const ElementRc& element, std::string_view name);
// Whether the first binding of `name` along the base chain is the element's own.
bool is_local_binding(const ElementRc& element, std::string_view name);
// Binds the element's unbound, declared property `name` to a read of what
// `fallback` gives (computed only then), unless that is the property itself.
void init_fake_property(const ElementRc& element, std::string_view name,
                        i_tarno_common::FunctionRef<std::optional<NamedReference>()> fallback);

struct LayoutItem {
  ElementRc element;
  LayoutConstraints constraints;
  std::optional<NamedReference> cross_axis_self_alignment;
  std::optional<NamedReference> layout_order;
};

// The layout element's own geometry.
struct LayoutRect {
  std::optional<NamedReference> width_reference;
  std::optional<NamedReference> height_reference;
  std::optional<NamedReference> x_reference;
  std::optional<NamedReference> y_reference;
};

struct Spacing {
  std::optional<NamedReference> horizontal;
  std::optional<NamedReference> vertical;
};

struct Padding {
  std::optional<NamedReference> left;
  std::optional<NamedReference> right;
  std::optional<NamedReference> top;
  std::optional<NamedReference> bottom;
};

struct LayoutGeometry {
  LayoutRect rect;
  Spacing spacing;
  std::optional<NamedReference> alignment;
  Padding padding;

  // The geometry of a layout element: its alignment, paddings and spacings
  // (each side falling back to the shared one) and its rect. Binds the
  // element's unbound side paddings and spacings to the shared ones.
  static LayoutGeometry make(const ElementRc& element);

  // The rect (width, height, x, y), the alignment, the spacing, the padding
  // (left, right, top, bottom).
  void visit_named_references(ReferenceVisitor visitor);
};

// A grid row or column number: computed from a property, constant, or
// numbered by the grid.
struct RowColExpr {
  struct Named {
    NamedReference reference;
  };
  struct Literal {
    std::uint16_t value = 0;
  };
  struct Auto {};
  using Value = std::variant<Named, Literal, Auto>;
  Value value = Auto{};
};

// One child of a repeated grid row.
struct RowChildTemplate {
  struct Static {
    LayoutItem item;
  };
  struct Repeated {
    LayoutItem item;
    ElementRc repeated_element;
  };
  using Value = std::variant<Static, Repeated>;
  Value value;

  const LayoutItem& item() const;
  LayoutItem& item();
};

// The cell an element takes in a grid layout.
struct GridLayoutCell {
  bool new_row = false;
  RowColExpr col_expr;
  RowColExpr row_expr;
  RowColExpr colspan_expr{RowColExpr::Literal{1}};
  RowColExpr rowspan_expr{RowColExpr::Literal{1}};
  // Present for a cell that stands for a repeated row.
  std::optional<std::vector<RowChildTemplate>> child_items;
};

struct GridLayoutElement {
  std::shared_ptr<GridLayoutCell> cell;
  LayoutItem item;
};

struct GridLayout {
  std::vector<GridLayoutElement> elems;
  LayoutGeometry geometry;
  // The button roles of a dialog's cells, in order, when the layout is a
  // dialog's.
  std::optional<std::vector<std::string>> dialog_button_roles;
  bool uses_auto = false;

  // Every cell's named row and column numbers first, then each item's
  // constraints with those of its row templates, then the geometry.
  void visit_named_references(ReferenceVisitor visitor);
};

struct BoxLayout {
  Orientation orientation = Orientation::Horizontal;
  std::vector<LayoutItem> elems;
  LayoutGeometry geometry;
  std::optional<NamedReference> cross_alignment;
  // Set only on the box that describes the instances of one repeater.
  bool is_synthesized_repeated_merge = false;

  // Each item's constraints, self alignment and order; the geometry; the
  // cross alignment.
  void visit_named_references(ReferenceVisitor visitor);
};

enum class AxisRelation : std::uint8_t { MainAxis, CrossAxis, Unknown };

struct FlexboxLayout {
  std::vector<LayoutItem> elems;
  LayoutGeometry geometry;
  std::optional<NamedReference> direction;
  std::optional<NamedReference> cross_axis_line_alignment;
  std::optional<NamedReference> cross_axis_alignment;
  std::optional<NamedReference> flex_wrap;

  // The items as a box's, the geometry, then direction, line alignment,
  // cross alignment and wrap.
  void visit_named_references(ReferenceVisitor visitor);
  // Whether `orientation` is the main axis. A direction that is not a
  // constant enumeration value gives `Unknown`; callers treat it as the cross
  // axis. Stops the program when the direction's element is gone.
  AxisRelation axis_relation(Orientation orientation) const;
};

struct Layout {
  using Value = std::variant<GridLayout, BoxLayout, FlexboxLayout>;
  Value value;

  void visit_named_references(ReferenceVisitor visitor);
};

// The accessible-* properties of an element, by name.
struct AccessibilityProps {
  std::map<std::string, NamedReference> properties;
};

// ---------------------------------------------------------------------------
// Implicit layout info: the size an item would have if nothing constrained
// it, from its run-time item, its base component's layout info, or a
// constant.

// Declares a property for the compiler on the element: `name`, or when the
// element has a member of that name, the first free "{name}-{n}".
NamedReference create_new_prop(const ElementRc& element, std::string_view name, Type type);

// The expression computing the element's implicit layout info: a call of
// its base's layout-info-for-width function (vertical, with `constraint`), a
// read of its base's layout-info property, a constant for builtins with a
// constant stretch, else the run-time `ImplicitLayoutInfo` call. None with
// `only_if_implicit_size` for a builtin without implicit size.
std::optional<Expression> implicit_layout_info_call(const ElementRc& element, Orientation orientation,
                                                    bool only_if_implicit_size, std::optional<Expression> constraint);
// The same without constraint, where a run-time call of a non-repeated
// element is cached in a property "implicit-layoutinfo-h" or "-v" declared
// and bound once (a base's cache is reused).
std::optional<Expression> implicit_layout_info(const ElementRc& element, Orientation orientation,
                                               bool only_if_implicit_size);
// The cached implicit layout-info property of the element or a base root,
// named on the element.
std::optional<NamedReference> implicit_layout_info_prop(const ElementRc& element, Orientation orientation);
// Whether a layout cell's height depends on its width.
bool is_height_for_width_cell(const ElementRc& element);
// The reference to "width" when the cell's width is fixed by a length
// binding, from edition 1.19 on.
std::optional<NamedReference> fixed_cell_width(const ElementRc& element, const LayoutConstraints& constraints);
// Text that wraps, images and styled text.
bool builtin_height_depends_on_width(const ElementRc& element);
// The layout info of a repeater's instances merged along `orientation`; sets
// the repeated component's root constraints. Stops the program when the
// element is not based on a component.
Expression repeated_element_layout_info(const ElementRc& element, Orientation orientation, bool ignore_explicit_size);
// Marks `child_of_layout` on the roots of repeated components placed by the
// box layout-info computations inside the expression.
void mark_repeated_cells_child_of_layout(const Expression& expression);
// Declares on the element the function "layoutinfo-v-with-constraint" (a
// logical width in, a `LayoutInfo` out) computing `body`, where the width is
// parameter 0, and records it as the element's layout info for a width.
void synthesize_layoutinfo_v_with_constraint_on(const ElementRc& element, Expression body,
                                                const SourceLocation& location);
// A layout builtin, or a component whose root is one (or was, before the
// layout was lowered).
bool is_layout(const ElementType& type);

std::string debug_string(const LayoutConstraints& constraints, bool alternate = false);
std::string debug_string(const LayoutItem& item, bool alternate = false);
std::string debug_string(const LayoutGeometry& geometry, bool alternate = false);
std::string debug_string(const RowColExpr& expression, bool alternate = false);
std::string debug_string(const RowChildTemplate& child, bool alternate = false);
std::string debug_string(const GridLayoutCell& cell, bool alternate = false);
std::string debug_string(const GridLayout& layout, bool alternate = false);
std::string debug_string(const BoxLayout& layout, bool alternate = false);
std::string debug_string(const FlexboxLayout& layout, bool alternate = false);
std::string debug_string(const Layout& layout, bool alternate = false);

}  // namespace i_tarno_compiler
