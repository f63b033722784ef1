/*
 * Pins down the order in which grid, box and flexbox layouts hand their named references to a
 * visitor, and how a flexbox relates its direction to the main and cross axes. The order tests
 * give each reference a distinct name, collect the names while visiting and compare the whole
 * sequence, so a skipped, repeated or moved reference fails. The axis test rebinds one property on
 * a shared element and asks a new flexbox about both orientations.
 */
#include "compiler/layout/layout.h"

#include <gtest/gtest.h>

#include "compiler/object_tree/component.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::make_element;

// The layout is taken by non-const reference because the visitor receives mutable references; this
// callback just copies their names and leaves the layout unchanged.
std::vector<std::string> visited_names(auto& layout) {
  std::vector<std::string> names;
  layout.visit_named_references([&](NamedReference& r) { names.emplace_back(r.name()); });
  return names;
}

TEST(Layout, GridCellsAreVisitedBeforeAnyItemAndLiteralsCarryNothing) {
  ElementRc e = make_element({}, "e");
  auto ref = [&](std::string_view name) { return NamedReference::make(e, name); };
  GridLayout grid;
  auto cell = std::make_shared<GridLayoutCell>();
  // A literal column holds no reference, so nothing for it appears in the expected names.
  cell->col_expr = {RowColExpr::Literal{1}};
  cell->rowspan_expr = {RowColExpr::Named{ref("span")}};
  LayoutItem item{e, {}, std::nullopt, std::nullopt};
  item.constraints.min_width = ref("min-width");
  item.constraints.max_width = ref("max-width");
  item.constraints.vertical_stretch = ref("vertical-stretch");
  auto second = std::make_shared<GridLayoutCell>();
  second->row_expr = {RowColExpr::Named{ref("row")}};
  // The second item has no constraints, so that entry contributes just the "row" of its cell.
  grid.elems = {{cell, item}, {second, LayoutItem{e, {}, std::nullopt, std::nullopt}}};
  grid.geometry.rect.x_reference = ref("x");
  grid.geometry.rect.width_reference = ref("width");
  grid.geometry.padding.top = ref("padding-top");
  grid.geometry.spacing.vertical = ref("spacing-vertical");
  grid.geometry.alignment = ref("alignment");
  // The elements are walked twice: "span" and "row" come from both cells before the first item's
  // constraints. Within the constraints the maximum precedes the minimum, and the geometry follows
  // last, with width ahead of x.
  EXPECT_EQ(visited_names(grid),
            (std::vector<std::string>{"span", "row", "max-width", "min-width", "vertical-stretch", "width", "x",
                                      "alignment", "spacing-vertical", "padding-top"}));

  // A copy shares the cell with the original and with the element.
  GridLayout copy = grid;
  // Copying the grid copies its element list, but each cell is a shared pointer. Setting the
  // column to Auto through the copy therefore replaces the original's literal 1 as well; an
  // independent cell has to be allocated separately.
  copy.elems[0].cell->col_expr = {RowColExpr::Auto{}};
  EXPECT_TRUE(std::holds_alternative<RowColExpr::Auto>(grid.elems[0].cell->col_expr.value));
}

TEST(Layout, BoxAndFlexboxItemsHandTheirAlignmentAndOrder) {
  ElementRc e = make_element({}, "e");
  auto ref = [&](std::string_view name) { return NamedReference::make(e, name); };
  // The last two members, empty in the grid test, hold the item's own alignment and order. They
  // are visited right after the item's constraints and before the references of the layout itself.
  LayoutItem item{e, {}, ref("cross-axis-self-alignment"), ref("layout-order")};
  item.constraints.preferred_height = ref("preferred-height");
  BoxLayout box;
  box.elems = {item};
  box.cross_alignment = ref("cross-axis-alignment");
  EXPECT_EQ(visited_names(box), (std::vector<std::string>{"preferred-height", "cross-axis-self-alignment",
                                                          "layout-order", "cross-axis-alignment"}));
  FlexboxLayout flex;
  flex.elems = {item};
  flex.flex_wrap = ref("flex-wrap");
  flex.direction = ref("flex-direction");
  // Direction is visited before wrap, although they are assigned in the opposite order above.
  EXPECT_EQ(visited_names(flex), (std::vector<std::string>{"preferred-height", "cross-axis-self-alignment",
                                                           "layout-order", "flex-direction", "flex-wrap"}));
}

TEST(Layout, FlexboxAxisFollowsAConstantDirection) {
  auto direction = std::make_shared<Enumeration>();
  direction->name = "FlexDirection";
  // Enumeration values refer to this list by index, so its order gives the cases below their
  // meaning: value(2) is "column".
  direction->values = {"row", "row-reverse", "column", "column-reverse"};
  ElementRc e = make_element({}, "flex");
  auto value = [&](std::size_t index) { return Expression(Expression::EnumerationValue{{index, direction}}); };
  struct Case {
    std::optional<Expression> binding;
    AxisRelation horizontal;
    AxisRelation vertical;
  };
  // A reversed direction keeps the axis of its forward form, and a debug hook is looked through to
  // the constant inside it. A reference to another property and a missing binding both give
  // Unknown for each orientation.
  const Case cases[] = {
      {value(0), AxisRelation::MainAxis, AxisRelation::CrossAxis},
      {value(1), AxisRelation::MainAxis, AxisRelation::CrossAxis},
      {value(2), AxisRelation::CrossAxis, AxisRelation::MainAxis},
      {value(3), AxisRelation::CrossAxis, AxisRelation::MainAxis},
      {Expression::DebugHook{Box<Expression>(value(2)), "hook", false}, AxisRelation::CrossAxis,
       AxisRelation::MainAxis},
      {Expression::PropertyReference{NamedReference::make(e, "other")}, AxisRelation::Unknown, AxisRelation::Unknown},
      {std::nullopt, AxisRelation::Unknown, AxisRelation::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding ? debug_string(*c.binding) : "no binding");
    // The element is shared by all cases. Without clearing, emplace would keep the earlier
    // binding, and the last case would still see one.
    e->bindings.clear();
    if (c.binding) e->bindings.emplace("flex-direction", BindingExpression(*c.binding));
    FlexboxLayout flex;
    flex.direction = NamedReference::make(e, "flex-direction");
    EXPECT_EQ(flex.axis_relation(Orientation::Horizontal), c.horizontal);
    EXPECT_EQ(flex.axis_relation(Orientation::Vertical), c.vertical);
  }
  // Having no direction reference differs from having one whose property is unbound: here the
  // result is that of a row, not Unknown.
  FlexboxLayout without_direction;
  EXPECT_EQ(without_direction.axis_relation(Orientation::Horizontal), AxisRelation::MainAxis);
  EXPECT_EQ(without_direction.axis_relation(Orientation::Vertical), AxisRelation::CrossAxis);
}

}  // namespace
}  // namespace i_tarno_compiler
