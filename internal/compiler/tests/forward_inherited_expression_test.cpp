/*
 * Checks how a binding written on the root of a component is carried over to an element that uses
 * the component as its type. Each test puts bindings on a base root, calls
 * forward_inherited_expression and inspects which alternative comes back: Rebased, Linked or
 * NotFound. Expected and actual expressions are compared as text. The call may also add a
 * forwarding property to the base root, so the tests look at that element afterwards too.
 */
#include "compiler/object_tree/forward_inherited_expression.h"

#include <gtest/gtest.h>

#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::expression_text;
using testing::make_element;
using testing::property_read;

// Base: root "base-root" with a child "inner" (string `text`, callback
// `clicked(int, string)`); "instance" is an element of type Base elsewhere.
struct ForwardFixture {
  // Members are initialised in declaration order, so base has to stay ahead of base_root and
  // instance, which are built from it.
  ComponentRc base = testing::make_component("Base", testing::builtin_type("Rectangle"));
  ElementRc base_root = base->root_element;
  ElementRc inner = make_element(testing::builtin_type("Rectangle"), "inner");
  ComponentRc global = testing::make_component("Global", {});
  ComponentRc user = testing::make_component("User", {});
  ElementRc instance = make_element(ElementType::component(base), "instance");
  // One counter serves all prefixes, and the expected names assume that it starts at 0 for each
  // fixture.
  SymbolCountersRc counters = SymbolCounters::shared();
  ForwardedReferenceCache cache;

  ForwardFixture() {
    base_root->id = "base-root";
    // Without this link inner would be a child of Base's root that does not name Base as its
    // component.
    inner->enclosing_component = base;
    base_root->children.push_back(inner);
    inner->property_declarations.emplace("text", testing::declared(Type::simple(TypeKind::String)));
    // The order of the two arguments matters: the callback test expects parameter 0 to be Int32
    // and parameter 1 to be String.
    auto signature = std::make_shared<Function>();
    signature->args = {Type::simple(TypeKind::Int32), Type::simple(TypeKind::String)};
    inner->property_declarations.emplace("clicked", testing::declared(Type::callback(signature)));
    global->root_element->id = "global";
    instance->enclosing_component = user;
    user->root_element->children.push_back(instance);
  }

  // Counter and cache are passed again on each call, so a second call in the same test sees what
  // the first one left behind.
  InheritedExpression forward(std::string_view property) {
    return forward_inherited_expression(instance, property, *counters, cache);
  }
  std::string rebased(std::string_view property) {
    auto result = forward(property);
    // The pointer refers into result, so the text has to be made before result goes out of scope.
    // Other outcomes give a fixed string, which turns them into an ordinary mismatch.
    auto* rebased = std::get_if<InheritedExpression::Rebased>(&result.value);
    return rebased ? expression_text(rebased->expression) : "not rebased";
  }
};

TEST(ForwardInheritedExpression, ReadsOfTheBaseRootReadTheInstance) {
  ForwardFixture f;
  f.base_root->bindings.emplace("p", BindingExpression(property_read(f.base_root, "q")));
  EXPECT_EQ(f.rebased("p"), expression_text(property_read(f.instance, "q")));
  // The root itself becomes the instance, so a read of it needs no extra property.
  EXPECT_TRUE(f.base_root->property_declarations.empty()) << "nothing forwarded";
}

TEST(ForwardInheritedExpression, InnerPropertiesAreForwardedOncePerCache) {
  ForwardFixture f;
  f.base_root->bindings.emplace("r", BindingExpression(property_read(f.inner, "text")));
  f.base_root->bindings.emplace("r2", BindingExpression(property_read(f.inner, "text")));
  // An instance cannot name inner directly, so the read goes through a new property on Base's
  // root, numbered 0 as the first name drawn.
  EXPECT_EQ(f.rebased("r"), expression_text(property_read(f.instance, "forward_reference_0")));
  ASSERT_TRUE(f.base_root->property_declarations.contains("forward_reference_0"));
  EXPECT_EQ(f.base_root->property_declarations.at("forward_reference_0").property_type, Type::simple(TypeKind::String));
  // The new property is bound to the original read, which keeps the value coming from inner.
  EXPECT_EQ(expression_text(f.base_root->bindings.at("forward_reference_0").expression),
            expression_text(property_read(f.inner, "text")));

  // The second binding reads the same inner property, so the cache returns the existing name.
  EXPECT_EQ(f.rebased("r2"), expression_text(property_read(f.instance, "forward_reference_0")));
  // The first forward used number 0. Had r2 drawn a number of its own, this would be next_2.
  EXPECT_EQ(f.counters->generate_name("next_"), "next_1") << "the counter did not advance";
}

TEST(ForwardInheritedExpression, ACallbackIsForwardedWithItsParameters) {
  ForwardFixture f;
  NamedReference clicked = NamedReference::make(f.inner, "clicked");
  Expression::FunctionCall call{{Callable::Callback{clicked}}, {testing::number(1)}, std::nullopt};
  f.base_root->bindings.emplace("s", BindingExpression(Expression(std::move(call))));
  // Only the callee changes; the argument 1 stays in the rebased call.
  EXPECT_EQ(f.rebased("s"), expression_text(Expression::FunctionCall{
                                {Callable::Callback{NamedReference::make(f.instance, "forward_reference_0")}},
                                {testing::number(1)},
                                std::nullopt}));
  const Expression& forwarding = f.base_root->bindings.at("forward_reference_0").expression;
  // The forwarding body calls the inner callback with its own parameters, so whatever the caller
  // passes reaches clicked in the same order.
  Expression::FunctionCall expected{{Callable::Callback{clicked}}, {}, std::nullopt};
  expected.arguments.emplace_back(Expression::FunctionParameterReference{0, Type::simple(TypeKind::Int32)});
  expected.arguments.emplace_back(Expression::FunctionParameterReference{1, Type::simple(TypeKind::String)});
  EXPECT_EQ(expression_text(forwarding), expression_text(Expression(std::move(expected))));
  EXPECT_EQ(f.base_root->property_declarations.at("forward_reference_0").property_type.kind(), TypeKind::Callback);
}

TEST(ForwardInheritedExpression, OutcomesAlongTheChain) {
  ForwardFixture f;
  // Reads of a global stay as they are.
  f.base_root->bindings.emplace("g", BindingExpression(property_read(f.global->root_element, "value")));
  // The global's root does not belong to Base, so there is nothing to replace by the instance.
  EXPECT_EQ(f.rebased("g"), expression_text(property_read(f.global->root_element, "value")));

  // Links win, even over an invalid expression.
  BindingExpression linked(Expression::Invalid{});
  linked.two_way_bindings.push_back({TwoWayBinding::Property{NamedReference::make(f.inner, "text"), {}}});
  f.base_root->bindings.emplace("l", std::move(linked));
  auto result = f.forward("l");
  ASSERT_TRUE(std::holds_alternative<InheritedExpression::Linked>(result.value));
  // The result names the element that holds the links, here Base's root.
  EXPECT_EQ(std::get<InheritedExpression::Linked>(result.value).base_root, f.base_root);

  // An invalid binding without links is skipped for the next base.
  f.base_root->bindings.emplace("deep", BindingExpression(Expression::Invalid{}));
  // Base's root has a builtin type, so no further component follows and the search ends with
  // nothing.
  EXPECT_TRUE(std::holds_alternative<InheritedExpression::NotFound>(f.forward("deep").value));

  // Element of type Top, whose root is a Base: Base's root binds, and reads
  // of it become reads of the element.
  ComponentRc top = testing::make_component("Top", ElementType::component(f.base));
  ElementRc element = make_element(ElementType::component(top), "element");
  f.base_root->bindings.emplace("p", BindingExpression(property_read(f.base_root, "q")));
  // Top's own root has no binding for p, so the search goes one step further to Base's root. The
  // read then has to skip both roots and land on element.
  auto chained = forward_inherited_expression(element, "p", *f.counters, f.cache);
  ASSERT_TRUE(std::holds_alternative<InheritedExpression::Rebased>(chained.value));
  EXPECT_EQ(expression_text(std::get<InheritedExpression::Rebased>(chained.value).expression),
            expression_text(property_read(element, "q")));

  ElementRc builtin = make_element(testing::builtin_type("Rectangle"), "builtin");
  // A builtin type has no component root that could hold a binding.
  EXPECT_TRUE(std::holds_alternative<InheritedExpression::NotFound>(
      forward_inherited_expression(builtin, "p", *f.counters, f.cache).value));
}

}  // namespace
}  // namespace i_tarno_compiler
