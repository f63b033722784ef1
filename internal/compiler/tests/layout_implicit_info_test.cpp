/*
 * Checks how layout information is obtained for an element that may not state any: as a constant
 * struct, as a run-time call cached in a property, or as a call to a function of the base
 * component. The tests build small object trees by hand, call the layout functions directly and
 * mostly compare expressions by their debug text. These functions can also change the tree they
 * are given, adding bindings or filling in constraints, so several tests inspect the elements
 * again after the call.
 */
#include <gtest/gtest.h>

#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::make_element;
using testing::property_read;

// Both sides of a comparison go through this, so an empty optional shows as "none" in a failure
// message instead of being dereferenced.
std::string text_or_none(const std::optional<Expression>& e) { return e ? debug_string(*e) : "none"; }

// Peels two layers: the expression must be a function call, and its callee must be a builtin. A
// null at either step gives false, so other kinds of expression can be passed in directly.
bool is_implicit_call(const Expression& e) {
  const auto* call = e.as<Expression::FunctionCall>();
  const auto* builtin = call ? std::get_if<Callable::Builtin>(&call->function.value) : nullptr;
  return builtin && builtin->function.kind == BuiltinFunctionKind::ImplicitLayoutInfo;
}

TEST(ImplicitLayoutInfo, ABuiltinWithAConstantStretchGetsAConstant) {
  ElementRc rectangle = make_element(builtin_type("Rectangle"), "r");
  auto info = implicit_layout_info(rectangle, Orientation::Horizontal, false);
  ASSERT_TRUE(info && info->is<Expression::Struct>());
  EXPECT_EQ(text_or_none(info->as<Expression::Struct>()->values.at("stretch")), text_or_none(testing::number(1)));
  // A constant needs no cache, so the element must come out of the call with neither a stored
  // reference nor a new property.
  EXPECT_FALSE(rectangle->implicit_layout_info_h);
  EXPECT_TRUE(rectangle->property_declarations.empty());
  // With the last argument true, the same rectangle yields an empty optional instead of a struct,
  // so a caller has to handle the absence of a value.
  EXPECT_EQ(text_or_none(implicit_layout_info(rectangle, Orientation::Horizontal, true)), "none")
      << "a rectangle has no implicit size";
}

TEST(ImplicitLayoutInfo, TheRunTimeCallIsCachedOnceInAPropertyOfItsOwn) {
  ElementRc label = make_element(builtin_type("Text"), "label");
  // Takes the name the cache would use first. The cached property must then get a suffix,
  // "implicit-layoutinfo-v-1", rather than overwrite the existing declaration.
  label->property_declarations.emplace("implicit-layoutinfo-v", testing::declared(Type::simple(TypeKind::Int32)));
  auto first = implicit_layout_info(label, Orientation::Vertical, false);
  EXPECT_EQ(text_or_none(first), text_or_none(property_read(label, "implicit-layoutinfo-v-1")));
  ASSERT_TRUE(label->bindings.contains("implicit-layoutinfo-v-1"));
  EXPECT_TRUE(is_implicit_call(label->bindings.at("implicit-layoutinfo-v-1").expression));
  // A second request must return the same reference. The single binding proves that no second
  // property was made, since the property declared above has no binding of its own.
  EXPECT_EQ(text_or_none(implicit_layout_info(label, Orientation::Vertical, false)), text_or_none(first));
  EXPECT_EQ(label->bindings.size(), 1u);

  ElementRc repeated = make_element(builtin_type("Text"), "repeated");
  // Being repeated turns caching off: the builtin call itself is returned and the element gains no
  // binding.
  repeated->repeated.emplace(RepeatedElementInfo{testing::number(3), std::nullopt, "", "", std::nullopt, false});
  auto uncached = implicit_layout_info(repeated, Orientation::Vertical, false);
  EXPECT_TRUE(uncached && is_implicit_call(*uncached));
  EXPECT_TRUE(repeated->bindings.empty());
}

TEST(ImplicitLayoutInfo, AConstraintGoesToTheBasesFunctionVerticallyOnly) {
  auto base = testing::make_component("Base", builtin_type("Text"));
  base->root_element->layout_info_v_with_constraint =
      NamedReference::make(base->root_element, "layoutinfo-v-with-constraint");
  ElementRc element = make_element(ElementType::component(base), "e");
  Expression width = testing::number(40);
  auto vertical = implicit_layout_info_call(element, Orientation::Vertical, false, width);
  // The expected call names the function on the instance `element`, not on the base's root where
  // it was registered, and passes the width as its sole argument.
  Expression::FunctionCall expected{
      {Callable::Function{NamedReference::make(element, "layoutinfo-v-with-constraint")}}, {width}, std::nullopt};
  EXPECT_EQ(text_or_none(vertical), text_or_none(Expression(expected)));
  EXPECT_TRUE(is_height_for_width_cell(element));

  // The registered function serves the vertical axis alone. Horizontally the same width travels as
  // the second argument of the builtin call.
  auto horizontal = implicit_layout_info_call(element, Orientation::Horizontal, false, width);
  ASSERT_TRUE(horizontal && is_implicit_call(*horizontal));
  EXPECT_EQ(text_or_none(horizontal->as<Expression::FunctionCall>()->arguments[1]), text_or_none(width));
}

TEST(ImplicitLayoutInfo, FixedCellWidthFromEdition119) {
  // The same element with an explicit width of 100px has no fixed cell width under edition 1.18
  // but has one under 1.19.
  for (auto [minor, fixed] : {std::pair{18u, false}, {19u, true}}) {
    SCOPED_TRACE(minor);
    auto parsed = testing::parse_text("component A { Rectangle { } }");
    parsed.root.source_file()->set_edition({1, minor});
    ElementRc element = make_element(builtin_type("Rectangle"), "e");
    // Ties the element to the parsed source file on which the edition was just set.
    element->debug.push_back({std::nullopt, "Rectangle", parsed.root, std::nullopt, 0, false});
    element->property_declarations.emplace("width", testing::declared(Type::simple(TypeKind::LogicalLength)));
    element->bindings.emplace("width", BindingExpression(Expression::NumberLiteral{100, Unit::Px}));
    BuildDiagnostics diag;
    LayoutConstraints constraints = LayoutConstraints::build(element, diag, std::nullopt, false);
    auto width = fixed_cell_width(element, constraints);
    // Compares presence alone; the value of the width is not checked here.
    EXPECT_EQ(width.has_value(), fixed);
  }
}

TEST(ImplicitLayoutInfo, LayoutsBeforeAndAfterLowering) {
  EXPECT_TRUE(is_layout(builtin_type("VerticalLayout")));
  EXPECT_FALSE(is_layout(builtin_type("Rectangle")));
  // A component counts as a layout through the base type of its root element.
  auto component = testing::make_component("Column", builtin_type("VerticalLayout"));
  EXPECT_TRUE(is_layout(ElementType::component(component)));
  // Imitates lowering, which leaves the root with a plain base type, so the base type no longer
  // reveals the layout.
  component->root_element->base_type = builtin_type("Empty");
  EXPECT_FALSE(is_layout(ElementType::component(component)));
  auto parsed = testing::parse_text("component A { }");
  // The layout stored in the debug entry is now what identifies the component, as the base type is
  // still "Empty".
  component->root_element->debug.push_back(
      {std::nullopt, "VerticalLayout", parsed.root, Layout{BoxLayout{}}, 0, false});
  EXPECT_TRUE(is_layout(ElementType::component(component)));
}

TEST(ImplicitLayoutInfo, RepeatedInstancesMergeAcrossTheOtherAxis) {
  auto row = testing::make_component("Row", builtin_type("Rectangle"));
  row->root_element->bindings.emplace("min-width", BindingExpression(testing::number(4)));
  ElementRc repeated = make_element(ElementType::component(row), "repeated");
  Expression info = repeated_element_layout_info(repeated, Orientation::Horizontal, true);
  const auto* box = info.as<Expression::ComputeBoxLayoutInfo>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->orientation, Orientation::Horizontal);
  // The box runs along the opposite axis to the one asked for: a horizontal request builds a
  // vertical box, which makes horizontal its cross axis.
  EXPECT_EQ(box->layout->orientation, Orientation::Vertical);
  EXPECT_TRUE(box->layout->is_synthesized_repeated_merge);
  ASSERT_EQ(box->layout->elems.size(), 1u);
  EXPECT_EQ(box->layout->elems[0].element, repeated);
  // Computing the information also fills in the constraints of the repeated component's root, here
  // from its "min-width" binding.
  ASSERT_TRUE(row->root_constraints.min_width);

  repeated->repeated.emplace(RepeatedElementInfo{testing::number(3), std::nullopt, "", "", std::nullopt, false});
  mark_repeated_cells_child_of_layout(info);
  // The mark is found by way of `info` and lands on the root of the repeated component, not on the
  // `repeated` element that instantiates it.
  EXPECT_TRUE(row->root_element->child_of_layout);

  // A builtin base type breaks the precondition, and the process stops with this message instead
  // of returning a result.
  ElementRc plain = make_element(builtin_type("Rectangle"));
  EXPECT_DEATH(repeated_element_layout_info(plain, Orientation::Vertical, false),
               "a repeated element's base_type is always Component");
}

}  // namespace
}  // namespace i_tarno_compiler
