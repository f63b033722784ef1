#include "compiler/passes/generate_item_indices.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler::passes {
namespace {

using testing::builtin_type;

ElementRc child_of(const ElementRc& parent, ElementType type, std::string id) {
  ElementRc child = testing::make_element(std::move(type), std::move(id));
  parent->children.push_back(child);
  return child;
}

ElementRc repeated_child_of(const ElementRc& parent, const ComponentRc& component, std::string id) {
  ElementRc child = child_of(parent, ElementType::component(component), std::move(id));
  child->repeated.emplace(RepeatedElementInfo{testing::number(2), std::nullopt, "", "", std::nullopt, false});
  return child;
}

ComponentRc component_with_root(std::string id, ElementType base) {
  ComponentRc component = testing::make_component(id, std::move(base));
  component->root_element->id = id + "-root";
  return component;
}

// "id:index/first child" for each element of the component's own tree in
// pre-order; "-" where a number is missing.
std::vector<std::string> numbers(const ComponentRc& component) {
  std::vector<std::string> lines;
  std::vector<const Element*> pending{component->root_element.get()};
  while (!pending.empty()) {
    const Element* element = pending.back();
    pending.pop_back();
    auto text = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
    lines.push_back(element->id + ":" + text(element->item_index) + "/" + text(element->first_child_item_index));
    for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
      pending.push_back(child->get());
  }
  return lines;
}

struct IndexCase {
  const char* name;
  // Builds the component to number and, after it, others to check.
  std::function<std::vector<ComponentRc>()> build;
  std::vector<std::vector<std::string>> expected;
};

TEST(GenerateItemIndices, NumbersTheComponentsOwnItemsInWalkOrder) {
  const IndexCase cases[] = {
      {"an instance's own children keep slots, not numbers",
       [] {
         ComponentRc inner = component_with_root("inner", builtin_type("Rectangle"));
         child_of(inner->root_element, builtin_type("Text"), "inner-child");
         ComponentRc main = component_with_root("main", builtin_type("Rectangle"));
         ElementRc instance = child_of(main->root_element, ElementType::component(inner), "instance");
         child_of(instance, builtin_type("Rectangle"), "own");
         ElementRc after = child_of(main->root_element, builtin_type("Rectangle"), "after");
         child_of(after, builtin_type("Rectangle"), "g");
         return std::vector<ComponentRc>{main, inner};
       },
       {{"main-root:0/1", "instance:1/3", "own:-/-", "after:2/5", "g:4/6"}, {"inner-root:-/-", "inner-child:-/-"}}},
      {"a component whose root instantiates another with children of its own",
       [] {
         ComponentRc base = component_with_root("base", builtin_type("Rectangle"));
         child_of(base->root_element, builtin_type("Text"), "base-a");
         child_of(base->root_element, builtin_type("Text"), "base-b");
         ComponentRc derived = component_with_root("derived", ElementType::component(base));
         child_of(derived->root_element, builtin_type("Rectangle"), "derived-child");
         ComponentRc main = component_with_root("main", builtin_type("Rectangle"));
         child_of(main->root_element, ElementType::component(derived), "x");
         ElementRc y = child_of(main->root_element, builtin_type("Rectangle"), "y");
         child_of(y, builtin_type("Rectangle"), "z");
         return std::vector<ComponentRc>{main};
       },
       {{"main-root:0/1", "x:1/3", "y:2/6", "z:4/7"}}},
      {"a root that instantiates a component numbers the root alone",
       [] {
         ComponentRc inner = component_with_root("inner", builtin_type("Rectangle"));
         child_of(inner->root_element, builtin_type("Text"), "inner-child");
         ComponentRc wrapper = component_with_root("wrapper", ElementType::component(inner));
         return std::vector<ComponentRc>{wrapper, inner};
       },
       {{"wrapper-root:0/1"}, {"inner-root:-/-", "inner-child:-/-"}}},
      {"a repeated element takes one number; its component counts from 0",
       [] {
         ComponentRc row = component_with_root("row", builtin_type("Rectangle"));
         child_of(row->root_element, builtin_type("Text"), "row-text");
         ComponentRc main = component_with_root("main", builtin_type("Rectangle"));
         ElementRc a = child_of(main->root_element, builtin_type("Rectangle"), "a");
         repeated_child_of(a, row, "rows");
         child_of(a, builtin_type("Rectangle"), "a2");
         return std::vector<ComponentRc>{main, row};
       },
       {{"main-root:0/1", "a:1/2", "rows:2/-", "a2:3/4"}, {"row-root:0/1", "row-text:1/2"}}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ComponentRc> components = c.build();
    generate_item_indices(components.front());
    ASSERT_EQ(components.size(), c.expected.size());
    for (std::size_t i = 0; i < components.size(); ++i) EXPECT_EQ(numbers(components[i]), c.expected[i]);
  }
}

// Repeaters nested 20 000 deep: each component is numbered from 0, and
// nothing recurses per level.
TEST(GenerateItemIndices, DeeplyNestedRepeatersAreEachNumberedFromZero) {
  constexpr int kDepth = 20000;
  std::vector<ComponentRc> components{component_with_root("c0", builtin_type("Rectangle"))};
  for (int level = 1; level <= kDepth; ++level) {
    ComponentRc next = component_with_root("c" + std::to_string(level), builtin_type("Rectangle"));
    repeated_child_of(components.back()->root_element, next, "for" + std::to_string(level));
    components.push_back(std::move(next));
  }
  generate_item_indices(components.front());
  EXPECT_EQ(numbers(components.front()), (std::vector<std::string>{"c0-root:0/1", "for1:1/-"}));
  EXPECT_EQ(numbers(components[kDepth / 2]),
            (std::vector<std::string>{"c10000-root:0/1", "for10001:1/-"}));
  EXPECT_EQ(numbers(components.back()), (std::vector<std::string>{"c20000-root:0/1"}));
  // Unlinked from the top, so that releasing does not recurse either.
  for (const ComponentRc& component : components) component->root_element->children.clear();
}

}  // namespace
}  // namespace i_tarno_compiler::passes
