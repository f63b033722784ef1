// Element numbers past one and two digits, and ids that switch between base
// types and written ids from one element to the next: the number and the
// type name are kept from element to element and only changed where they
// differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/object_tree/walkers.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

// The ids of the component's elements in the order the numbers are given.
std::vector<std::string> ids_in_order(const ComponentRc& component) {
  std::vector<std::string> ids;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    ids.push_back(element->id);
    return 0;
  });
  return ids;
}

TEST(UniqueId, NumbersCarryOverDigitsAndTypeNamesChangeInPlace) {
  // 104 children in a cycle of four: two types, a written id, a longer type.
  std::string source = "export component Main inherits Window {\n";
  for (int i = 0; i < 26; ++i)
    source += "    Rectangle { }\n    Text { }\n    Pad" + std::to_string(i) + " := Rectangle { }\n    TouchArea { }\n";
  source += "}\n";
  CompiledSource lowered = lower_source(source, "unique_id");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  const std::vector<std::string> ids = ids_in_order(lowered.component("Main"));
  ASSERT_EQ(ids.size(), 105u);
  struct Case {
    std::size_t position;
    const char* id;
  };
  for (const Case& c : std::vector<Case>{{0, "root-1"},
                                         {1, "rectangle-2"},
                                         {2, "text-3"},
                                         {3, "Pad0-4"},
                                         {4, "toucharea-5"},
                                         {8, "toucharea-9"},
                                         {9, "rectangle-10"},
                                         {10, "text-11"},
                                         {98, "text-99"},
                                         {99, "Pad24-100"},
                                         {100, "toucharea-101"},
                                         {104, "toucharea-105"}}) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(ids[c.position], c.id);
  }
}

// An element without id takes its type's name, lowered, also where that name
// is longer than most: a component kept as a type of its own.
TEST(UniqueId, LongTypeNamesAreLoweredAndNumbered) {
  const std::string name = "AComponentWhoseNameRunsOnFarPastWhatMostTypeNamesTakeUp" + std::string(40, 'X');
  const std::string source = "component " + name + " inherits Rectangle { }\nexport component Main inherits Window {\n    " +
                             name + " { }\n    Text { }\n}\n";
  CompilerConfiguration config;
  config.inline_all_elements = false;
  CompiledSource lowered = lower_source(source, "unique_id", config);
  ASSERT_EQ(describe_diagnostics(lowered), "");
  std::string lowered_name = name;
  for (char& c : lowered_name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  EXPECT_EQ(ids_in_order(lowered.component("Main")),
            (std::vector<std::string>{"root-1", lowered_name + "-2", "text-3"}));
}

}  // namespace
}  // namespace i_tarno_compiler::testing
