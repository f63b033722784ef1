/*
 * Checks which of an element's size bindings become its layout constraints, when two of them are
 * reported as contradicting, and how a layout's padding falls back to a shared value. The
 * constraint tests bind properties on element e or on the root of a base component, then compare
 * the references found by name. A binding on e itself is local, one found further along the chain
 * of bases is not. Whether a binding has a place in a source file matters too, as it decides
 * whether a contradiction is reported.
 */
#include <gtest/gtest.h>

#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::make_element;

// A binding as written in a file.
BindingExpression source_binding(Expression e) {
  static const SourceFile file = std::make_shared<const SourceFileInner>(
      SourcePath::file("/nonexistent-tarno-test/a.tarno"), std::string("width: 100px;"));
  BindingExpression binding(std::move(e));
  binding.priority = 1;
  // A width without such a place is not reported as a contradiction. The span covers the word
  // width in the text above, whichever property the binding is for.
  binding.span = SourceLocation{file, Span{0, 5}};
  return binding;
}

Expression px_literal(double value) { return Expression::NumberLiteral{value, Unit::Px}; }

std::string name_of(const std::optional<NamedReference>& r) { return r ? r->debug_string() : "-"; }

// An element "e" of a component, optionally based on a component whose root
// binds what `base_bindings` gives.
struct ConstraintsFixture {
  ComponentRc component = testing::make_component("C", builtin_type("Rectangle"));
  ComponentRc base = testing::make_component("Base", builtin_type("Rectangle"));
  ElementRc e;
  // Shared by every call of build, so messages add up; a test reads them before building a second
  // time.
  BuildDiagnostics diag;

  // The base component is made in either case, but e is an instance of it only when based;
  // otherwise what is bound on it does not reach e.
  explicit ConstraintsFixture(bool based) {
    e = make_element(based ? ElementType::component(base) : builtin_type("Rectangle"), "e");
    e->enclosing_component = component;
    component->root_element->children.push_back(e);
    base->root_element->id = "base";
  }
  LayoutConstraints build(bool ignore = false) {
    return LayoutConstraints::build(e, diag, DiagnosticLevel::Error, ignore);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : diag) out.push_back(d.message);
    return out;
  }
};

TEST(LayoutConstraints, AnExplicitWidthReplacesItsMinimumAndMaximum) {
  ConstraintsFixture f(false);
  f.e->bindings.emplace("width", source_binding(px_literal(100)));
  f.e->bindings.emplace("min-width", source_binding(px_literal(50)));
  // width stands in for both limits, so min_width names e.width and not the min-width bound beside
  // it, and both local flags are set because width is bound on e.
  LayoutConstraints c = f.build();
  EXPECT_EQ(name_of(c.min_width), "e.width");
  EXPECT_EQ(name_of(c.max_width), "e.width");
  EXPECT_TRUE(*c.min_width == *c.max_width) << "one reference object";
  EXPECT_TRUE(c.fixed_width);
  EXPECT_FALSE(c.fixed_height);
  EXPECT_TRUE(c.local.min_width && c.local.max_width);
  EXPECT_EQ(f.messages(), (std::vector<std::string>{"Cannot specify both 'width' and 'min-width'"}));

  // A size the compiler gave (no place in a file) contradicts nothing.
  ConstraintsFixture given(false);
  // Same value and priority as in the case above but no span, so only the missing place can
  // account for the silence.
  BindingExpression stretched(px_literal(100));
  stretched.priority = 1;
  given.e->bindings.emplace("width", std::move(stretched));
  given.e->bindings.emplace("min-width", source_binding(px_literal(50)));
  EXPECT_TRUE(given.build().fixed_width);
  EXPECT_TRUE(given.messages().empty());

  // Nothing is reported without a level.
  BuildDiagnostics untouched;
  LayoutConstraints::build(f.e, untouched, std::nullopt, false);
  EXPECT_TRUE(untouched.empty());

  // With the explicit size ignored, the flags still follow the bindings.
  LayoutConstraints ignored = f.build(true);
  EXPECT_TRUE(ignored.fixed_width);
  EXPECT_EQ(name_of(ignored.min_width), "e.min-width");
  // max-width is not bound on e, so without width standing in for it nothing local is left.
  EXPECT_FALSE(ignored.local.max_width);
}

TEST(LayoutConstraints, ConstraintsFromABaseAreNotContradictions) {
  ConstraintsFixture f(true);
  f.base->root_element->bindings.emplace("min-width", source_binding(px_literal(50)));
  f.e->bindings.emplace("width", source_binding(px_literal(100)));
  // The same pair on one element is an error in the test above; here e overrides what its base
  // says, so width wins silently.
  LayoutConstraints c = f.build();
  EXPECT_EQ(name_of(c.min_width), "e.width");
  EXPECT_TRUE(f.diag.empty());

  // A percentage replaces only the minimum.
  ConstraintsFixture percent(false);
  percent.e->bindings.emplace("width", source_binding(Expression::NumberLiteral{50, Unit::Percent}));
  LayoutConstraints p = percent.build();
  EXPECT_EQ(name_of(p.min_width), "e.width");
  EXPECT_EQ(name_of(p.max_width), "-");
}

TEST(LayoutConstraints, LinksCountAsBindingsAndLocalityFollowsTheChain) {
  ConstraintsFixture f(true);
  // There is no value here, only the link added next, so what is tested is whether a link alone
  // makes the property bound.
  BindingExpression linked(Expression::Invalid{});
  linked.two_way_bindings.push_back(
      {TwoWayBinding::Property{NamedReference::make(f.component->root_element, "x"), {}}});
  f.e->bindings.emplace("preferred-width", std::move(linked));
  f.base->root_element->bindings.emplace("vertical-stretch", source_binding(testing::number(1)));
  LayoutConstraints c = f.build();
  EXPECT_EQ(name_of(c.preferred_width), "e.preferred-width");
  EXPECT_TRUE(c.local.preferred_width);
  EXPECT_EQ(name_of(c.vertical_stretch), "e.vertical-stretch") << "named on the element, bound on its base";
  EXPECT_FALSE(c.local.vertical_stretch);

  auto fields = [&](Orientation o) {
    std::vector<std::string> out;
    for (const auto& [reference, field] : c.for_each_restrictions(o)) out.push_back(std::string(field));
    return out;
  };
  EXPECT_EQ(fields(Orientation::Horizontal), (std::vector<std::string>{"preferred"}));
  EXPECT_EQ(fields(Orientation::Vertical), (std::vector<std::string>{"stretch"}));

  // An element computing its own vertical info keeps only local vertical constraints.
  f.e->layout_info_v_with_constraint = NamedReference::make(f.e, "layoutinfo-v-with-constraint");
  LayoutConstraints applied = c.to_apply(f.e, Orientation::Vertical);
  EXPECT_EQ(name_of(applied.vertical_stretch), "-");
  EXPECT_EQ(name_of(applied.preferred_width), "e.preferred-width");
  EXPECT_EQ(name_of(c.to_apply(f.e, Orientation::Horizontal).preferred_width), "e.preferred-width");
}

// A chain of base components that comes back to one of its roots (reported
// by the loader, lowered all the same) is searched to its last distinct root
// and no further.
TEST(LayoutConstraints, BindingsAreFoundAlongABaseChainThatLoops) {
  struct Case {
    std::size_t roots;     // the chain: e, then the roots 1..roots
    std::size_t loop_to;   // the last root's base is this root
    std::size_t bound_on;  // where min-width is bound; 0 is e, past the chain is nowhere
  };
  // {3, 2, 3} gives e, 1, 2, 3 and back to 2, with the binding on the last root before the loop
  // closes. {1, 1, 1} is a root based on itself, and {3, 3, 9} binds nothing since there is no
  // root 9.
  const Case cases[] = {
      {1, 1, 1}, {1, 1, 2}, {3, 2, 3}, {3, 1, 2}, {3, 3, 9}, {7, 4, 7}, {7, 1, 6}, {7, 2, 0}, {12, 5, 12}, {12, 9, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.roots << " roots, looping to " << c.loop_to << ", bound on " << c.bound_on);
    std::vector<ComponentRc> chain;
    for (std::size_t i = 1; i <= c.roots; ++i)
      chain.push_back(testing::make_component("C" + std::to_string(i), builtin_type("Rectangle")));
    // Root numbers start at 1 and indices at 0, so root i is chain[i - 1]. Each root is based on
    // the next, and the last one then closes the loop.
    for (std::size_t i = 1; i < c.roots; ++i) chain[i - 1]->root_element->base_type = ElementType::component(chain[i]);
    chain.back()->root_element->base_type = ElementType::component(chain[c.loop_to - 1]);
    ConstraintsFixture f(false);
    f.e->base_type = ElementType::component(chain.front());
    ElementRc bound = c.bound_on == 0 ? f.e : c.bound_on <= c.roots ? chain[c.bound_on - 1]->root_element : nullptr;
    if (bound) bound->bindings.emplace("min-width", source_binding(px_literal(5)));
    EXPECT_EQ(binding_reference(f.e, "min-width").has_value(), bound != nullptr);
    EXPECT_EQ(is_local_binding(f.e, "min-width"), c.bound_on == 0);
    // Not bound in any row, so this search has to run through the whole chain and end by itself in
    // spite of the loop.
    EXPECT_FALSE(binding_reference(f.e, "max-width").has_value());
    // The loop holds the chain's components alive: broken by hand.
    for (const ComponentRc& component : chain) component->root_element->base_type = builtin_type("Rectangle");
  }
}

TEST(LayoutGeometry, SidesFallBackToTheSharedPaddingAndAreBoundToIt) {
  ElementRc layout = make_element(builtin_type("GridLayout"), "grid");
  layout->bindings.emplace("padding", source_binding(px_literal(4)));
  layout->bindings.emplace("padding-left", source_binding(px_literal(2)));
  // Besides collecting references, make writes to the element: a side without a binding of its
  // own, such as padding-top, gets one that reads padding. The bound padding-left keeps its 2px.
  LayoutGeometry g = LayoutGeometry::make(layout);
  EXPECT_EQ(name_of(g.padding.left), "grid.padding-left");
  EXPECT_EQ(name_of(g.padding.right), "grid.padding");
  EXPECT_EQ(name_of(g.padding.bottom), "grid.padding");
  EXPECT_EQ(name_of(g.spacing.horizontal), "-");
  EXPECT_EQ(name_of(g.rect.height_reference), "grid.height");
  EXPECT_EQ(debug_string(layout->bindings.at("padding-left").expression), debug_string(px_literal(2)))
      << "a bound side is not rebound";
  ASSERT_TRUE(layout->bindings.contains("padding-top"));
  EXPECT_EQ(debug_string(layout->bindings.at("padding-top").expression),
            debug_string(Expression::PropertyReference{NamedReference::make(layout, "padding")}));
  EXPECT_FALSE(layout->bindings.contains("spacing-horizontal")) << "no spacing to fall back to";
}

}  // namespace
}  // namespace i_tarno_compiler
