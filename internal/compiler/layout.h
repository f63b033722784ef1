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
#include <variant>
#include <vector>

#include "compiler/expression_types.h"
#include "compiler/function_ref.h"
#include "compiler/namedreference/namedreference.h"

namespace i_tarno_compiler::layout {

using namedreference::NamedReference;

// Called with every present reference of a record; may replace it in place.
using ReferenceVisitor = FunctionRef<void(NamedReference&)>;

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

  // The set references: max before min, width before height, then the
  // preferred sizes and the stretches.
  void visit_named_references(ReferenceVisitor visitor);
};

struct LayoutItem {
  object_tree::ElementRc element;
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
    object_tree::ElementRc repeated_element;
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
  expression_types::Orientation orientation = expression_types::Orientation::Horizontal;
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
  AxisRelation axis_relation(expression_types::Orientation orientation) const;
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

}  // namespace i_tarno_compiler::layout
