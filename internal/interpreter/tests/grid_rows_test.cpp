// Repeated grid rows whose cells come from static children and from the instances of
// inner repeaters and conditionals: each cell is measured as its own item, and the row
// follows its inner instances as they come and go.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/item_rendering/item_walks.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"

namespace tarno_interpreter {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// (x, width) in the window of every item at window height `y` that is `height` high,
// left to right.
std::vector<std::pair<float, float>> cells_at(const ComponentInstance& instance, float y, float height) {
  namespace item_tree = i_tarno_core::item_tree;
  std::vector<std::pair<float, float>> cells;
  std::vector<item_tree::ItemRc> pending;
  i_tarno_core::item_rendering::collect_children(instance.item_tree(), -1, pending);
  while (!pending.empty()) {
    const item_tree::ItemRc item = pending.back();
    pending.pop_back();
    const i_tarno_core::LogicalRect geometry = item.geometry();
    const i_tarno_core::LogicalPosition origin = item.map_to_window({0, 0});
    if (origin.y == y && geometry.height == height) cells.emplace_back(origin.x, geometry.width);
    i_tarno_core::item_rendering::collect_children(item.item_tree(), item.index(), pending);
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

using Cells = std::vector<std::pair<float, float>>;

TEST(GridRows, CellsOfInnerRepeatersAndConditionalsAreMeasuredOneByOne) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 100px;
    height: 40px;
    in property <int> cells: 3;
    in property <bool> tagged: true;
    GridLayout {
        spacing: 0px;
        padding: 0px;
        for row in 2: Row {
            Rectangle { }
            for cell in cells: Rectangle { width: 20px; }
            if tagged: Rectangle { width: 10px; }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(TestWindowAdapter::make());
    instance.item_tree().vtable()->ensure_instantiated(instance.item_tree().borrow());
    // The static child takes what the three repeated cells and the tag leave; the tag
    // closes the row.
    // Every instance has a place of its own, in both rows.
    for (const float y : {0.f, 20.f})
      EXPECT_EQ(cells_at(instance, y, 20), (Cells{{0, 30}, {30, 20}, {50, 20}, {70, 20}, {90, 10}})) << y;

    // Fewer inner instances and no tag: the row's cells follow.
    ASSERT_TRUE(instance.set_property("cells", Value(1.0)));
    ASSERT_TRUE(instance.set_property("tagged", Value(false)));
    instance.item_tree().vtable()->ensure_instantiated(instance.item_tree().borrow());
    EXPECT_EQ(cells_at(instance, 0, 20), (Cells{{0, 80}, {80, 20}}));
    EXPECT_EQ(cells_at(instance, 20, 20), (Cells{{0, 80}, {80, 20}}));
  });
}

// An inner repeater first in the row has no cell before it, and a conditional between it
// and a static child moves that child along.
TEST(GridRows, InstancesOfAnInnerRepeaterFirstInTheRowFollowEachOther) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 100px;
    height: 60px;
    in property <int> cells: 3;
    in property <bool> tagged: true;
    GridLayout {
        spacing: 0px;
        padding: 0px;
        for row in 3: Row {
            for cell in cells: Rectangle { width: 20px; }
            if tagged: Rectangle { width: 10px; }
            Rectangle { }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(TestWindowAdapter::make());
    instance.item_tree().vtable()->ensure_instantiated(instance.item_tree().borrow());
    for (const float y : {0.f, 20.f, 40.f})
      EXPECT_EQ(cells_at(instance, y, 20), (Cells{{0, 20}, {20, 20}, {40, 20}, {60, 10}, {70, 30}})) << y;

    ASSERT_TRUE(instance.set_property("cells", Value(2.0)));
    ASSERT_TRUE(instance.set_property("tagged", Value(false)));
    instance.item_tree().vtable()->ensure_instantiated(instance.item_tree().borrow());
    for (const float y : {0.f, 20.f, 40.f})
      EXPECT_EQ(cells_at(instance, y, 20), (Cells{{0, 20}, {20, 20}, {40, 60}})) << y;
  });
}

}  // namespace
}  // namespace tarno_interpreter
