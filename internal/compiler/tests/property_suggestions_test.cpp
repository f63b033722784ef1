// Suggestions for unknown property names: the CSS advice of flexbox layouts
// and the did-you-mean tail with the closest property.
#include "compiler/object_tree/property_suggestions.h"

#include <gtest/gtest.h>

#include "compiler/object_tree/component.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_type;
using testing::declared;
using testing::make_component;
using testing::make_element;

TEST(PropertySuggestions, CssAdviceOnlyOnFlexboxLayouts) {
  const ElementType flexbox = builtin_type("FlexboxLayout");
  struct Case {
    std::string_view name;
    std::optional<std::string> advice;
  };
  const Case cases[] = {
      {"gap", "Use spacing instead of gap"},
      {"row-gap", "Use spacing-vertical instead of row-gap"},
      {"column-gap", "Use spacing-horizontal instead of column-gap"},
      {"justify-content", "Use alignment instead of justify-content"},
      {"Gap", std::nullopt},
      {"spacing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(css_property_suggestion(c.name, flexbox), c.advice);
    EXPECT_EQ(css_property_suggestion(c.name, builtin_type("Rectangle")), std::nullopt);
  }
}

TEST(PropertySuggestions, ClosestPropertyWithinTheBound) {
  auto element = make_element(builtin_type("Rectangle"), "r");
  auto callback = std::make_shared<Function>();
  element->property_declarations.emplace("selected", declared(Type::callback(callback)));
  element->property_declarations.emplace("selector", declared(Type::simple(TypeKind::String)));
  element->property_declarations.emplace("abcdy", declared(Type::simple(TypeKind::Int32)));
  element->property_declarations.emplace("abcdx", declared(Type::simple(TypeKind::Int32)));
  // A member stored under another key is proposed as written.
  auto shadow = declared(Type::simple(TypeKind::Bool));
  shadow.written_name = "shown-flag";
  element->property_declarations.emplace("shown-flag-1", shadow);
  element->written_name_keys.emplace("shown-flag", "shown-flag-1");
  struct Case {
    std::string_view name;
    std::string suffix;
  };
  const Case cases[] = {
      // Nine characters: bound 3.
      {"backgrond", ". Did you mean 'background'?"},
      // A camel-case spelling meets the kebab-case name at distance 0.
      {"borderRadius", ". Did you mean 'border-radius'?"},
      // One or two characters: bound 0, only the same name in comparison form.
      {"X", ". Did you mean 'x'?"},
      {"q", ""},
      {"wi", ""},
      // The callback is one edit away, the property two: only properties count.
      {"selectxd", ". Did you mean 'selector'?"},
      // Equal distances: the smaller text wins, whichever was met first.
      {"abcdz", ". Did you mean 'abcdx'?"},
      {"shown-flg", ". Did you mean 'shown-flag'?"},
      {"zzzzzzzzzzzz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(element->did_you_mean_property(c.name), c.suffix);
  }
}

TEST(PropertySuggestions, TiesAcrossSourcesAreDecidedByText) {
  // The declaration is offered before the builtin's property list; the
  // builtin's name sorts first and still wins the tie.
  auto later = make_element(builtin_type("Rectangle"));
  later->property_declarations.emplace("backgroune", declared(Type::simple(TypeKind::Bool)));
  EXPECT_EQ(later->did_you_mean_property("backgroun"), ". Did you mean 'background'?");
  auto earlier = make_element(builtin_type("Rectangle"));
  earlier->property_declarations.emplace("backgrounc", declared(Type::simple(TypeKind::Bool)));
  EXPECT_EQ(earlier->did_you_mean_property("backgroun"), ". Did you mean 'backgrounc'?");
}

TEST(PropertySuggestions, BaseComponentsAndCycles) {
  auto base = make_component("Base", builtin_type("Rectangle"));
  base->root_element->property_declarations.emplace("maximum-count", declared(Type::simple(TypeKind::Int32)));
  auto element = make_element(ElementType::component(base));
  EXPECT_EQ(element->did_you_mean_property("maximum-cont"), ". Did you mean 'maximum-count'?");

  // A component that inherits itself through another answers without hanging.
  auto a = make_component("A", {});
  auto b = make_component("B", ElementType::component(a));
  a->root_element->base_type = ElementType::component(b);
  a->root_element->property_declarations.emplace("looping", declared(Type::simple(TypeKind::Int32)));
  auto inside = make_element(ElementType::component(a));
  EXPECT_NO_FATAL_FAILURE(inside->did_you_mean_property("lopping"));
  a->root_element->base_type = ElementType::error();  // the cycle would keep both components alive
}

}  // namespace
}  // namespace i_tarno_compiler
