// The bindings of a repeater's rows, made in one block per row: two-way links from a row to
// properties outside it, which outlive the row, still read and write after a model change
// removed it, and rows that come later join them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/instance_tree.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/repeated_rows.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// The rows of the instance's one repeater, instantiated.
std::vector<item_tree::ItemTreeRc> rows_of(const ComponentInstance& instance) {
  std::vector<item_tree::ItemTreeRc> rows;
  for (auto& held : repeated_rows(instance)) rows.push_back(std::move(held.second));
  return rows;
}

// The native property `name` of the row's item `item`.
std::optional<Value> row_item_property(const item_tree::ItemTreeRc& row, std::size_t item, std::string_view name) {
  Instance* instance = Instance::downcast(row);
  if (instance == nullptr || item >= instance->root_sub_component->items.size()) return std::nullopt;
  return instance->root_sub_component->items[item]->get_property(name);
}

Value pair(double a, double b) {
  Struct fields;
  fields.set_field("a", Value(a));
  fields.set_field("b", Value(b));
  return Value(std::move(fields));
}

TEST(RowBindings, LinksOutOfRemovedRowsStillReadAndWrite) {
  constexpr const char* source = R"tarno(
struct Pair { a: int, b: int }
export component Main inherits Window {
    in property <int> count: 2;
    in property <int> base: 1;
    in-out property <int> shared: base + 1;
    in-out property <string> shared-text: "start";
    in-out property <Pair> pair: { a: 5, b: 9 };
    for index in count: Rectangle {
        property <int> mine <=> root.shared;
        property <int> across <=> root.pair.a;
        width: mine * 1px;
        height: across * 1px;
        TextInput { text <=> root.shared-text; }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(TestWindowAdapter::make());
    {
      std::vector<item_tree::ItemTreeRc> rows = rows_of(instance);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(item_tree::ItemRc(rows[1], 0).geometry().width, 2.0f);
      EXPECT_EQ(item_tree::ItemRc(rows[1], 0).geometry().height, 5.0f);
      EXPECT_EQ(row_item_property(rows[1], 1, "text"), Value::string("start"));
    }
    // The model change drops both rows, and with them everything that was theirs alone.
    ASSERT_TRUE(instance.set_property("count", Value(0.0)));
    EXPECT_TRUE(rows_of(instance).empty());

    // The outer side of each link, with the binding the first link moved off it.
    EXPECT_EQ(*instance.get_property("shared"), Value(2.0));
    ASSERT_TRUE(instance.set_property("base", Value(5.0)));
    EXPECT_EQ(*instance.get_property("shared"), Value(6.0));
    ASSERT_TRUE(instance.set_property("shared", Value(10.0)));
    EXPECT_EQ(*instance.get_property("shared"), Value(10.0));
    EXPECT_EQ(*instance.get_property("shared-text"), Value::string("start"));
    ASSERT_TRUE(instance.set_property("shared-text", Value::string("typed")));
    EXPECT_EQ(*instance.get_property("shared-text"), Value::string("typed"));
    ASSERT_TRUE(instance.set_property("pair", pair(7, 1)));
    EXPECT_EQ(*instance.get_property("pair"), pair(7, 1));

    // New rows join the same groups.
    ASSERT_TRUE(instance.set_property("count", Value(3.0)));
    {
      std::vector<item_tree::ItemTreeRc> rows = rows_of(instance);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(item_tree::ItemRc(rows[2], 0).geometry().width, 10.0f);
      EXPECT_EQ(item_tree::ItemRc(rows[2], 0).geometry().height, 7.0f);
      EXPECT_EQ(row_item_property(rows[2], 1, "text"), Value::string("typed"));
      ASSERT_TRUE(instance.set_property("shared", Value(12.0)));
      EXPECT_EQ(item_tree::ItemRc(rows[0], 0).geometry().width, 12.0f);
    }
  });
}

// Nested repeaters share one budget of items per document with its root: the rows past it
// are left out, whichever repeater they belong to, told once, and a freed place is taken
// again by the next rows made.
TEST(RowBindings, NestedRepeatersShareTheDocumentsBudgetOfItems) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    in property <int> outer: 0;
    in property <int> inner: 5;
    for i in outer: Rectangle {
        for j in inner: Rectangle {}
    }
}
)tarno";
  on_fresh_thread([&] {
    auto state = TestPlatform::install();
    ASSERT_NE(state, nullptr);
    BuildResult result =
        build_from_source(source, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-test/main.tarno"), {});
    ASSERT_FALSE(result.has_errors());
    ComponentInstance instance = result.components.at("Main").create(TestWindowAdapter::make());
    const std::shared_ptr<InstanceBudget> budget = Instance::downcast(instance.item_tree())->globals->instance_budget;
    // The window's item and ten rows of one item each.
    EXPECT_EQ(budget->used, 1u);
    budget->limit = 11;
    // Each outer row's inner row count, as instantiated.
    const auto inner_rows = [&] {
      std::vector<std::size_t> counts;
      for (const auto& [row, tree] : repeated_rows(instance)) {
        std::size_t made = 0;
        if (tree)
          for (const auto& inner : repeated_rows(tree)) made += inner.second ? 1 : 0;
        counts.push_back(made);
      }
      return counts;
    };
    ASSERT_TRUE(instance.set_property("outer", Value(3.0)));
    // Outer row 0 and its five, outer row 1 and three of its: ten; outer row 2 is left out.
    EXPECT_EQ(inner_rows(), (std::vector<std::size_t>{5, 3}));
    EXPECT_EQ(budget->used, 11u);
    const std::vector<std::string> told{
        "The document would have more than 11 items: the rows, branches and popups past them are left out"};
    EXPECT_EQ(state->debug_lines, told);

    ASSERT_TRUE(instance.set_property("outer", Value(0.0)));
    EXPECT_EQ(inner_rows(), std::vector<std::size_t>{});
    EXPECT_EQ(budget->used, 1u);
    ASSERT_TRUE(instance.set_property("outer", Value(1.0)));
    EXPECT_EQ(inner_rows(), std::vector<std::size_t>{5});
    ASSERT_TRUE(instance.set_property("outer", Value(4.0)));
    EXPECT_EQ(inner_rows(), (std::vector<std::size_t>{5, 3}));
    EXPECT_EQ(state->debug_lines, told);
  });
}

}  // namespace
}  // namespace tarno_interpreter
