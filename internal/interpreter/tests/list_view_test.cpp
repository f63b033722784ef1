// List views of interpreted documents: only the rows in view are instantiated, laid out
// one below the other, and scrolling or asking for a row brings in the rows that show;
// rows draw the texts of the model they show now.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/model.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "helpers/testing/block_reuse.h"
#include "interpreter/api.h"
#include "interpreter/instance_tree.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/repeated_rows.h"
#include "interpreter/tests/value_printer.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

constexpr const char* kList = R"tarno(
import { ListView } from "std-widgets.tarno";
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <int> count: 10000;
    in-out property <length> scroll <=> list.content-y;
    out property <length> content-height: list.content-height;
    out property <length> view-height: list.visible-height;
    public function show(row: int) { list.ensure-row-visible(row, ScrollBehavior.instant); }
    list := ListView {
        width: 200px;
        height: 100px;
        for index in count: Rectangle {
            height: 20px;
            Text { text: index; }
        }
    }
}
)tarno";

ComponentDefinition list_definition() { return built_definition(kList, {.component = "Main"}); }

// (model row, y) of every row the list view holds, after instantiation.
using Rows = std::vector<std::pair<std::size_t, float>>;
Rows shown_rows(const ComponentInstance& instance) {
  Rows rows;
  for (const auto& [row, tree] : repeated_rows(instance)) {
    if (!tree) {
      ADD_FAILURE() << "no instance for row " << row;
      continue;
    }
    rows.emplace_back(row, item_tree::ItemRc(tree, 0).geometry().y);
  }
  return rows;
}

double number(const ComponentInstance& instance, const std::string& name) {
  const auto value = instance.get_property(name);
  const double* found = value ? value->get_if<double>() : nullptr;
  return found == nullptr ? -1 : *found;
}

// The rows a view of `height` shows from `first` on, 20 high each.
Rows rows_from(std::size_t first, float offset, float height) {
  Rows rows;
  for (float y = offset; y < height; y += 20) rows.emplace_back(first++, y);
  return rows;
}

TEST(InterpretedListView, InstantiatesOnlyTheRowsInView) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = list_definition().create(TestWindowAdapter::make());
    const auto view = static_cast<float>(number(instance, "view-height"));
    ASSERT_GT(view, 0);
    ASSERT_LE(view, 100);
    EXPECT_EQ(shown_rows(instance), rows_from(0, 0, view));
    // Every row counts towards the content, measured or not.
    EXPECT_EQ(number(instance, "content-height"), 200000);
    // The row shows its own index.
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    for (const item_tree::ItemTreeNode& node : item_tree::item_tree_nodes(tree)) {
      if (!node.is_dynamic() || tree.vtable()->get_subtree_range(tree.borrow(), node.dyn_index).end < 3) continue;
      item_tree::ItemTreeWeak weak;
      tree.vtable()->get_subtree(tree.borrow(), node.dyn_index, 2, weak);
      Instance* row = Instance::downcast(weak.upgrade());
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->root_sub_component->items.at(1)->get_property("text"), Value::string("2"));
    }
  });
}

TEST(InterpretedListView, ScrollingInstantiatesTheRowsThatComeIntoView) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = list_definition().create(TestWindowAdapter::make());
    const auto view = static_cast<float>(number(instance, "view-height"));
    (void)shown_rows(instance);
    struct Case {
      double scroll;
      std::size_t first;
      float offset;
    };
    for (const Case& c : {Case{-30, 1, -10}, Case{-100000, 5000, 0}, Case{-199990, 10000 - 5, 0}, Case{0, 0, 0}}) {
      SCOPED_TRACE(c.scroll);
      ASSERT_TRUE(instance.set_property("scroll", Value(c.scroll)));
      Rows expected = rows_from(c.first, c.offset, view);
      // Past the end, the last rows close the gap at the bottom.
      if (c.first + expected.size() > 10000) expected = rows_from(10000 - expected.size(), view - 20 * expected.size(), view);
      const Rows shown = shown_rows(instance);
      if (c.scroll == -199990) {
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().first, 9999u);
        EXPECT_EQ(shown.back().second + 20, view);
        EXPECT_LE(shown.size(), static_cast<std::size_t>(view / 20) + 1);
      } else {
        EXPECT_EQ(shown, expected);
      }
    }
  });
}

TEST(InterpretedListView, EnsureRowVisibleScrollsTheRowIntoView) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = list_definition().create(TestWindowAdapter::make());
    const auto view = static_cast<float>(number(instance, "view-height"));
    (void)shown_rows(instance);
    // A far row below ends up at the bottom of the view, a row above at its top.
    const std::vector<Value> far{Value(7000.0)};
    ASSERT_TRUE(instance.invoke("show", far));
    Rows shown = shown_rows(instance);
    ASSERT_FALSE(shown.empty());
    bool found = false;
    for (const auto& [row, y] : shown) {
      if (row != 7000) continue;
      found = true;
      EXPECT_EQ(y + 20, view);
    }
    EXPECT_TRUE(found);
    EXPECT_LT(number(instance, "scroll"), -100000);

    const std::vector<Value> near{Value(10.0)};
    ASSERT_TRUE(instance.invoke("show", near));
    shown = shown_rows(instance);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), (std::pair<std::size_t, float>{10, 0}));
    EXPECT_EQ(number(instance, "scroll"), -200);
  });
}

constexpr const char* kNames = R"tarno(
import { ListView } from "std-widgets.tarno";
export component Main inherits Window {
    in property <[string]> names;
    ListView {
        for name in names: Rectangle {
            height: 20px;
            Text { text: name; }
        }
    }
}
)tarno";

// A list view's rows drawn in real fonts after its model is reset (the rows kept, each at
// the same index) or replaced after an empty one (new rows in the blocks the freed ones
// had) show the new texts, as a fresh view of the new model does.
TEST(InterpretedListView, RowsDrawTheTextsOfTheModelTheyShowNow) {
  const ComponentDefinition definition = built_definition(kNames, {.component = "Main"});
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    using Pixels = std::vector<i_tarno_renderer_software::PremultipliedRgbaColor>;
    auto names = [](std::vector<std::string> texts) {
      std::vector<Value> rows;
      for (const std::string& text : texts) rows.push_back(Value::string(text));
      return std::make_shared<i_tarno_core::model::VecModel<Value>>(std::move(rows));
    };
    struct View {
      std::shared_ptr<i_tarno_renderer_software::SoftwareWindowAdapter> adapter =
          i_tarno_renderer_software::SoftwareWindowAdapter::make({120, 80});
      ComponentInstance instance;
      explicit View(const ComponentDefinition& definition) : instance(definition.create(adapter)) {
        EXPECT_TRUE(adapter->window().inner().show());
        adapter->resize({120, 80});
      }
      // A shown window keeps its design alive.
      ~View() { EXPECT_TRUE(adapter->window().inner().hide()); }
      void show(const std::shared_ptr<i_tarno_core::model::VecModel<Value>>& model) {
        EXPECT_TRUE(instance.set_property("names", Value(i_tarno_core::model::ModelRc<Value>(model))));
      }
      Pixels picture() {
        Pixels pixels(120 * 80);
        (void)adapter->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, 120);
        return pixels;
      }
    };
    const std::vector<std::string> before{"backgrou", "always-on-top", "Remote"}, after{"fluent", "material", "x"};
    Pixels fresh;
    {
      View view(definition);
      view.show(names(after));
      fresh = view.picture();
    }
    View view(definition);
    const auto model = names(before);
    view.show(model);
    ASSERT_NE(view.picture(), fresh);
    model->set_vec({Value::string(after[0]), Value::string(after[1]), Value::string(after[2])});
    EXPECT_EQ(view.picture(), fresh);

    view.show(names(before));
    (void)view.picture();
    tarno_testing::BlockReuse reuse;
    view.show(names({}));
    (void)view.picture();
    view.show(names(after));
    EXPECT_EQ(view.picture(), fresh);
    EXPECT_GT(reuse.reused(), 0u);
  });
}

}  // namespace
}  // namespace tarno_interpreter
