// Reference visits, axis questions and debug texts of the layout records.
#include "compiler/layout/layout.h"

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/debug_text.h"

namespace i_tarno_compiler {

namespace {

// Empty references are skipped, so visitors need no test for them. The stored reference itself is
// passed, not a copy, which lets a visitor work on the record in place.
void visit(std::optional<NamedReference>& reference, ReferenceVisitor visitor) {
  if (reference) visitor(*reference);
}

// Only the Named form holds a reference; a literal or an automatic position has nothing to visit.
void visit(RowColExpr& expression, ReferenceVisitor visitor) {
  if (auto* named = std::get_if<RowColExpr::Named>(&expression.value)) visitor(named->reference);
}

// Shared by box and flexbox layouts, whose items carry the same references. Each item is finished,
// constraints first, before the next one starts.
void visit_box_items(std::vector<LayoutItem>& items, ReferenceVisitor visitor) {
  for (LayoutItem& item : items) {
    item.constraints.visit_named_references(visitor);
    visit(item.cross_axis_self_alignment, visitor);
    visit(item.layout_order, visitor);
  }
}

// Turns the reference into its text first and leaves the wrapping to debug_optional, so that a set
// and an unset reference are both printed in the optional form.
std::string reference_text(const std::optional<NamedReference>& reference, bool alternate) {
  return debug_optional(reference ? std::optional(reference->debug_string()) : std::nullopt, alternate);
}

std::string flag_text(bool flag) { return flag ? "true" : "false"; }

// Prints only the id, quoted, so that the text of a layout does not spread into the element tree.
// A null element gives None without quotes.
std::string element_text(const ElementRc& element) { return element ? debug_quoted(element->id) : std::string("None"); }

// The items are rendered one by one in their stored order, with the same alternate form as the
// list around them.
std::string items_text(const std::vector<LayoutItem>& items, bool alternate) {
  std::vector<std::string> parts;
  parts.reserve(items.size());
  for (const auto& item : items) parts.push_back(debug_string(item, alternate));
  return debug_list(parts, alternate);
}

// Holds plain flags and no references, so it is printed for debugging but plays no part in the
// visits.
std::string locality_text(const LayoutConstraintLocality& l, bool alternate) {
  return debug_record("LayoutConstraintLocality",
                      {{"min_width", flag_text(l.min_width)},
                       {"max_width", flag_text(l.max_width)},
                       {"min_height", flag_text(l.min_height)},
                       {"max_height", flag_text(l.max_height)},
                       {"preferred_width", flag_text(l.preferred_width)},
                       {"preferred_height", flag_text(l.preferred_height)},
                       {"horizontal_stretch", flag_text(l.horizontal_stretch)},
                       {"vertical_stretch", flag_text(l.vertical_stretch)}},
                      alternate);
}

// The flex-direction values in the order their numbers give.
constexpr std::string_view kDirections[] = {"row", "row-reverse", "column", "column-reverse"};

}  // namespace

// Covers the eight optional references; the fixed flags and the locality hold none. A new
// reference field has to be added to this list, or passes that work through visitors will miss it.
void LayoutConstraints::visit_named_references(ReferenceVisitor visitor) {
  // The list holds pointers because an initializer list cannot hold references, and copies would
  // cut the visitor off from the fields.
  for (auto* reference : {&max_width, &min_width, &max_height, &min_height, &preferred_width, &preferred_height,
                          &horizontal_stretch, &vertical_stretch})
    visit(*reference, visitor);
}

// Visits the rectangle, then the alignment, the spacing and the padding. All three layout kinds
// call this for their geometry, so a reference added to the geometry needs to be listed only here.
void LayoutGeometry::visit_named_references(ReferenceVisitor visitor) {
  for (auto* reference :
       {&rect.width_reference, &rect.height_reference, &rect.x_reference, &rect.y_reference, &alignment,
        &spacing.horizontal, &spacing.vertical, &padding.left, &padding.right, &padding.top, &padding.bottom})
    visit(*reference, visitor);
}

// Gives the item of either form, so callers need not care whether a row child is static or
// repeated. Whatever is not Static is taken as Repeated, and std::get throws if it is neither.
const LayoutItem& RowChildTemplate::item() const {
  if (const auto* single = std::get_if<Static>(&value)) return single->item;
  return std::get<Repeated>(value).item;
}

// Same choice as the const form, but the item can be changed through the result, which the grid's
// reference visit relies on.
LayoutItem& RowChildTemplate::item() {
  if (auto* single = std::get_if<Static>(&value)) return single->item;
  return std::get<Repeated>(value).item;
}

// Goes over the elements twice: first the row, column and span expressions of all cells, then the
// constraints of all items, and the geometry last. With two elements, both cells' expressions come
// before the first item's constraints, so a visitor that depends on order sees them grouped by
// kind and not by element.
void GridLayout::visit_named_references(ReferenceVisitor visitor) {
  for (GridLayoutElement& element : elems) {
    // An element without a cell has no position to visit, but its constraints are still reached in
    // the second loop.
    if (!element.cell) continue;
    GridLayoutCell& cell = *element.cell;
    for (auto* expression : {&cell.col_expr, &cell.row_expr, &cell.colspan_expr, &cell.rowspan_expr})
      visit(*expression, visitor);
  }
  for (GridLayoutElement& element : elems) {
    element.item.constraints.visit_named_references(visitor);
    if (!element.cell || !element.cell->child_items) continue;
    // The children of a row are items of their own with their own constraints, so the visit of the
    // row's item does not cover them.
    for (RowChildTemplate& child : *element.cell->child_items) child.item().constraints.visit_named_references(visitor);
  }
  geometry.visit_named_references(visitor);
}

// The alignment across the box belongs to the layout and not to its items or geometry, so it is
// visited separately at the end.
void BoxLayout::visit_named_references(ReferenceVisitor visitor) {
  visit_box_items(elems, visitor);
  geometry.visit_named_references(visitor);
  visit(cross_alignment, visitor);
}

// Follows the order of the box layout, items and then geometry, and ends with the four references
// that only a flexbox has.
void FlexboxLayout::visit_named_references(ReferenceVisitor visitor) {
  visit_box_items(elems, visitor);
  geometry.visit_named_references(visitor);
  for (auto* reference : {&direction, &cross_axis_line_alignment, &cross_axis_alignment, &flex_wrap})
    visit(*reference, visitor);
}

// Says whether the given orientation is the main or the cross axis, as far as this is known at
// compile time. Without a direction the layout counts as a row, so horizontal is the main axis. A
// direction that has no binding on its element, or one that is not a plain enumeration value,
// gives Unknown, and callers must be ready for either axis.
AxisRelation FlexboxLayout::axis_relation(Orientation orientation) const {
  const bool horizontal = orientation == Orientation::Horizontal;
  if (!direction) return horizontal ? AxisRelation::MainAxis : AxisRelation::CrossAxis;
  ElementRc element = direction->element();
  auto found = element->bindings.find(direction->name());
  if (found == element->bindings.end()) return AxisRelation::Unknown;
  const Expression* expression = &found->second.expression;
  // A debug hook may wrap the binding; it is taken off so that a constant direction inside it is
  // still recognized.
  if (const auto* hook = expression->as<Expression::DebugHook>()) expression = &*hook->expression;
  const auto* value = expression->as<Expression::EnumerationValue>();
  if (!value) return AxisRelation::Unknown;
  const std::string_view name = value->value.to_string();
  // The position in the table decides the axis. For "column" the search stops at 2, which makes it
  // a column: horizontal is then the cross axis and vertical the main one. "row-reverse" stops at
  // 1 and counts as a row, since reversing changes the order and not the axis. A name outside the
  // table runs to 4 and gives Unknown.
  std::size_t number = 0;
  while (number < std::size(kDirections) && kDirections[number] != name) ++number;
  if (number == std::size(kDirections)) return AxisRelation::Unknown;
  const bool is_column = number >= 2;
  if (horizontal) return is_column ? AxisRelation::CrossAxis : AxisRelation::MainAxis;
  return is_column ? AxisRelation::MainAxis : AxisRelation::CrossAxis;
}

// Passes the visitor on to whichever layout is held. The lambda is compiled for each alternative,
// so a new kind of layout must offer visit_named_references as well.
void Layout::visit_named_references(ReferenceVisitor visitor) {
  std::visit([&](auto& layout) { layout.visit_named_references(visitor); }, value);
}

// Unset references stay in the text, so two dumps have the same fields and can be compared line by
// line. The alternate flag is handed on to nested records, here and in the functions below, to
// keep one form throughout.
std::string debug_string(const LayoutConstraints& c, bool alternate) {
  return debug_record("LayoutConstraints",
                      {{"min_width", reference_text(c.min_width, alternate)},
                       {"max_width", reference_text(c.max_width, alternate)},
                       {"min_height", reference_text(c.min_height, alternate)},
                       {"max_height", reference_text(c.max_height, alternate)},
                       {"preferred_width", reference_text(c.preferred_width, alternate)},
                       {"preferred_height", reference_text(c.preferred_height, alternate)},
                       {"horizontal_stretch", reference_text(c.horizontal_stretch, alternate)},
                       {"vertical_stretch", reference_text(c.vertical_stretch, alternate)},
                       {"fixed_width", flag_text(c.fixed_width)},
                       {"fixed_height", flag_text(c.fixed_height)},
                       {"local", locality_text(c.local, alternate)}},
                      alternate);
}

// The element appears only by its id, while the constraints are written out in full.
std::string debug_string(const LayoutItem& item, bool alternate) {
  return debug_record("LayoutItem",
                      {{"element", element_text(item.element)},
                       {"constraints", debug_string(item.constraints, alternate)},
                       {"cross_axis_self_alignment", reference_text(item.cross_axis_self_alignment, alternate)},
                       {"layout_order", reference_text(item.layout_order, alternate)}},
                      alternate);
}

// The rectangle, spacing and padding have no debug_string of their own. Their texts are made first
// and then put into the outer record as finished values.
std::string debug_string(const LayoutGeometry& g, bool alternate) {
  const std::string rect = debug_record("LayoutRect",
                                        {{"width_reference", reference_text(g.rect.width_reference, alternate)},
                                         {"height_reference", reference_text(g.rect.height_reference, alternate)},
                                         {"x_reference", reference_text(g.rect.x_reference, alternate)},
                                         {"y_reference", reference_text(g.rect.y_reference, alternate)}},
                                        alternate);
  const std::string spacing = debug_record("Spacing",
                                           {{"horizontal", reference_text(g.spacing.horizontal, alternate)},
                                            {"vertical", reference_text(g.spacing.vertical, alternate)}},
                                           alternate);
  const std::string padding = debug_record("Padding",
                                           {{"left", reference_text(g.padding.left, alternate)},
                                            {"right", reference_text(g.padding.right, alternate)},
                                            {"top", reference_text(g.padding.top, alternate)},
                                            {"bottom", reference_text(g.padding.bottom, alternate)}},
                                           alternate);
  return debug_record("LayoutGeometry",
                      {{"rect", rect},
                       {"spacing", spacing},
                       {"alignment", reference_text(g.alignment, alternate)},
                       {"padding", padding}},
                      alternate);
}

// Three forms: a reference as Named, a number as Literal, and the bare word Auto for whatever is
// left. A literal 2 prints as a Literal tuple around 2.
std::string debug_string(const RowColExpr& expression, bool alternate) {
  if (const auto* named = std::get_if<RowColExpr::Named>(&expression.value))
    return debug_tuple("Named", {named->reference.debug_string()}, alternate);
  if (const auto* literal = std::get_if<RowColExpr::Literal>(&expression.value))
    return debug_tuple("Literal", {std::to_string(literal->value)}, alternate);
  return "Auto";
}

// A static child is a tuple around its item; a repeated one is a record, because it also names the
// element that is repeated.
std::string debug_string(const RowChildTemplate& child, bool alternate) {
  if (const auto* single = std::get_if<RowChildTemplate::Static>(&child.value))
    return debug_tuple("Static", {debug_string(single->item, alternate)}, alternate);
  const auto& repeated = std::get<RowChildTemplate::Repeated>(child.value);
  return debug_record(
      "Repeated",
      {{"item", debug_string(repeated.item, alternate)}, {"repeated_element", element_text(repeated.repeated_element)}},
      alternate);
}

std::string debug_string(const GridLayoutCell& cell, bool alternate) {
  // Stays empty when the cell has no child list. A cell with a list of no children still gets a
  // list text, so the two cases can be told apart.
  std::optional<std::string> children;
  if (cell.child_items) {
    std::vector<std::string> parts;
    for (const auto& child : *cell.child_items) parts.push_back(debug_string(child, alternate));
    children = debug_list(parts, alternate);
  }
  return debug_record("GridLayoutCell",
                      {{"new_row", flag_text(cell.new_row)},
                       {"col_expr", debug_string(cell.col_expr, alternate)},
                       {"row_expr", debug_string(cell.row_expr, alternate)},
                       {"colspan_expr", debug_string(cell.colspan_expr, alternate)},
                       {"rowspan_expr", debug_string(cell.rowspan_expr, alternate)},
                       {"child_items", debug_optional(children, alternate)}},
                      alternate);
}

// Cells and dialog button roles are both optional: a missing cell is written as None directly,
// missing roles through debug_optional. The role names are quoted like element ids.
std::string debug_string(const GridLayout& layout, bool alternate) {
  std::vector<std::string> elems;
  for (const auto& element : layout.elems) {
    elems.push_back(debug_record("GridLayoutElement",
                                 {{"cell", element.cell ? debug_string(*element.cell, alternate) : std::string("None")},
                                  {"item", debug_string(element.item, alternate)}},
                                 alternate));
  }
  std::optional<std::string> roles;
  if (layout.dialog_button_roles) {
    std::vector<std::string> parts;
    for (const auto& role : *layout.dialog_button_roles) parts.push_back(debug_quoted(role));
    roles = debug_list(parts, alternate);
  }
  return debug_record("GridLayout",
                      {{"elems", debug_list(elems, alternate)},
                       {"geometry", debug_string(layout.geometry, alternate)},
                       {"dialog_button_roles", debug_optional(roles, alternate)},
                       {"uses_auto", flag_text(layout.uses_auto)}},
                      alternate);
}

// The merge flag is part of the text, so a box made by repeated_element_layout_info can be told
// from one that came from a layout.
std::string debug_string(const BoxLayout& layout, bool alternate) {
  return debug_record("BoxLayout",
                      {{"orientation", std::string(orientation_debug_name(layout.orientation))},
                       {"elems", items_text(layout.elems, alternate)},
                       {"geometry", debug_string(layout.geometry, alternate)},
                       {"cross_alignment", reference_text(layout.cross_alignment, alternate)},
                       {"is_synthesized_repeated_merge", flag_text(layout.is_synthesized_repeated_merge)}},
                      alternate);
}

std::string debug_string(const FlexboxLayout& layout, bool alternate) {
  return debug_record("FlexboxLayout",
                      {{"elems", items_text(layout.elems, alternate)},
                       {"geometry", debug_string(layout.geometry, alternate)},
                       {"direction", reference_text(layout.direction, alternate)},
                       {"cross_axis_line_alignment", reference_text(layout.cross_axis_line_alignment, alternate)},
                       {"cross_axis_alignment", reference_text(layout.cross_axis_alignment, alternate)},
                       {"flex_wrap", reference_text(layout.flex_wrap, alternate)}},
                      alternate);
}

// Adds no wrapper of its own: the text is that of the held layout, whose record name already tells
// the kind. Each alternative needs its own debug_string overload.
std::string debug_string(const Layout& layout, bool alternate) {
  return std::visit([&](const auto& l) { return debug_string(l, alternate); }, layout.value);
}

}  // namespace i_tarno_compiler
