/*
 * Exercises inject_element_as_repeated_element, which puts a new root above the old root of a
 * repeated element's component. The fixture builds the repeated element, its component and the
 * element to inject; inject() first gives up the fixture's own hold on the component and then
 * makes the call. Afterwards the tests reach the component through the repeated element and check
 * what moved to the new root, what stayed on the old one and what is forwarded between them. The
 * last test keeps the extra hold and expects the program to stop.
 */
#include "compiler/object_tree/injected_parent.h"

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::make_element;

// A repeated element "repeated" whose component's root "old-root" is a
// rectangle with a child and an optimized-out element.
struct InjectedParentFixture {
  // Members are initialized in the order they are declared, and old_root and repeated read
  // `component`, so it has to stay first.
  ComponentRc component = testing::make_component("Row", builtin_type("Rectangle"));
  ElementRc old_root = component->root_element;
  ElementRc child = make_element(builtin_type("Text"), "child");
  ElementRc optimized = make_element(builtin_type("Rectangle"), "optimized");
  ElementRc repeated = make_element(ElementType::component(component), "repeated");
  ElementRc new_root = make_element(builtin_type("BoxShadow"), "shadow");

  InjectedParentFixture() {
    old_root->id = "old-root";
    child->enclosing_component = component;
    old_root->children.push_back(child);
    optimized->enclosing_component = component;
    // Optimized-out elements are not among the children, so the pass has to reach them through
    // this list to update their enclosing component.
    component->optimized_elements.push_back({optimized, old_root});
    repeated->repeated.emplace(RepeatedElementInfo{testing::number(3), std::nullopt, "", "", std::nullopt, false});
    component->parent_element_link = repeated;
    // These four placement settings start on the old root; the first test expects each on the new
    // root and reset on the old one.
    old_root->z_order = ZOrder{ZOrder::Constant{2}};
    old_root->default_fill_parent = {true, true};
    old_root->child_of_layout = true;
    old_root->grid_layout_cell = std::make_shared<GridLayoutCell>();
  }
  // To be called once at most, and `component` is null afterwards: tests get the component from
  // repeated->base_type.
  void inject() {
    component.reset();  // held by the repeated element alone
    inject_element_as_repeated_element(repeated, new_root);
  }
};

// Reads the first two-way binding only, as "element-id.property", for example "old-root.z". A
// missing binding and one without two-way links both give "none".
std::string two_way_target(const Element& element, std::string_view name) {
  auto found = element.bindings.find(name);
  if (found == element.bindings.end() || found->second.two_way_bindings.empty()) return "none";
  return std::get<TwoWayBinding::Property>(found->second.two_way_bindings[0].value).property.debug_string();
}

TEST(InjectedParent, TheNewRootTakesTheOldRootsPlaceAndPlacement) {
  InjectedParentFixture f;
  ElementRc old_root = f.old_root;
  // Set before the injection, because the new root gets a link only for what the old root has
  // bound: layout-order is forwarded below, while cross-axis-self-alignment, never set, is not.
  f.old_root->bindings.emplace("layout-order", BindingExpression(testing::number(1)));
  f.inject();
  const ComponentRc& replaced = f.repeated->base_type.as_component();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->root_element, f.new_root);
  EXPECT_EQ(f.new_root->children, (std::vector<ElementRc>{old_root}));
  EXPECT_EQ(replaced->parent_element(), f.repeated);
  for (const ElementRc& e : {old_root, f.child, f.optimized, f.new_root})
    EXPECT_EQ(e->enclosing_component.lock(), replaced) << e->id;

  EXPECT_EQ(f.new_root->geometry_props->width.debug_string(), "old-root.width");
  // The old root's x now refers to a property of the new root, while its width stays its own. The
  // new root's width refers to that same old-root.width, so both have one size.
  EXPECT_EQ(old_root->geometry_props->x.debug_string(), "shadow.dummy");
  EXPECT_EQ(old_root->geometry_props->width.debug_string(), "old-root.width");
  EXPECT_EQ(two_way_target(*f.new_root, "z"), "old-root.z");
  EXPECT_TRUE(f.new_root->z_order && !old_root->z_order);
  EXPECT_EQ(f.new_root->default_fill_parent, (std::pair{true, true}));
  EXPECT_EQ(old_root->default_fill_parent, (std::pair{false, false}));
  EXPECT_TRUE(f.new_root->child_of_layout && !old_root->child_of_layout);
  EXPECT_TRUE(f.new_root->grid_layout_cell && !old_root->grid_layout_cell);
  EXPECT_EQ(two_way_target(*f.new_root, "layout-order"), "old-root.layout-order");
  EXPECT_EQ(two_way_target(*f.new_root, "cross-axis-self-alignment"), "none");

  // The old root had no layout information to lend, so the new root gets properties of its own,
  // with a binding behind them.
  ASSERT_TRUE(f.new_root->layout_info_prop);
  EXPECT_EQ(f.new_root->layout_info_prop->first.name(), "layoutinfo-h");
  EXPECT_EQ(f.new_root->layout_info_prop->second.name(), "layoutinfo-v");
  EXPECT_TRUE(f.new_root->bindings.contains("layoutinfo-h"));
  EXPECT_FALSE(f.new_root->layout_info_v_with_constraint) << "a rectangle's height does not follow its width";
}

TEST(InjectedParent, AnOldRootWithItsOwnLayoutInfoLendsIt) {
  InjectedParentFixture f;
  // With layout information already present, the new root must point at these very properties and
  // declare none of its own.
  f.old_root->layout_info_prop =
      std::pair{NamedReference::make(f.old_root, "layoutinfo-h"), NamedReference::make(f.old_root, "layoutinfo-v")};
  f.old_root->layout_info_v_with_constraint = NamedReference::make(f.old_root, "layoutinfo-v-with-constraint");
  f.inject();
  EXPECT_EQ(f.new_root->layout_info_prop->first.debug_string(), "old-root.layoutinfo-h");
  EXPECT_FALSE(f.new_root->property_declarations.contains("layoutinfo-h"));
  // The constrained height is not lent as a reference like the other two: the new root has its own
  // function, whose body calls the old root's.
  ASSERT_TRUE(f.new_root->layout_info_v_with_constraint);
  const auto& body = f.new_root->bindings.at(f.new_root->layout_info_v_with_constraint->name()).expression;
  const auto* call = body.as<Expression::FunctionCall>();
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Callable::Function>(call->function.value).reference.debug_string(),
            "old-root.layoutinfo-v-with-constraint");
}

TEST(InjectedParent, AComponentHeldElsewhereStopsTheProgram) {
  InjectedParentFixture f;
  // Called directly, without inject(), so the fixture's `component` is still a second strong
  // reference. The death test runs the call in a child process, which leaves this one running.
  EXPECT_DEATH(inject_element_as_repeated_element(f.repeated, f.new_root), "more than one strong reference");
}

}  // namespace
}  // namespace i_tarno_compiler
