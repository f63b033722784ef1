// Where the source elements show on a live instance (the preview's selection frames) and
// which of them lie under a point (selection by click): rows, uses of components, wrappers
// and clips, and the compiler's elements at a source position.
#include "interpreter/highlight.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/object_tree/element.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"

namespace tarno_interpreter {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

const SourcePath kPath = SourcePath::file("/nonexistent-tarno-test/main.tarno");

// The offset of the `occurrence`-th `text` (counting from 0) of the source.
std::uint32_t offset_of(const std::string& source, const std::string& text, int occurrence = 0) {
  std::size_t at = source.find(text);
  for (int skip = 0; skip < occurrence && at != std::string::npos; ++skip) at = source.find(text, at + 1);
  if (at == std::string::npos) ADD_FAILURE() << "no " << text;
  return static_cast<std::uint32_t>(at);
}

struct Box {
  float x, y, width, height;
  friend bool operator==(const Box&, const Box&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.x << "," << box.y << " " << box.width << "x" << box.height;
  }
};
std::vector<Box> boxes(const std::vector<HighlightedRect>& rects) {
  std::vector<Box> out;
  for (const HighlightedRect& rect : rects) out.push_back({rect.x, rect.y, rect.width, rect.height});
  return out;
}

const std::string kRows = R"tarno(
component Cell inherits Rectangle {
    width: 20px;
    height: 10px;
    inner := Rectangle { x: 2px; y: 3px; width: 4px; height: 5px; }
}
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <int> count: 3;
    for index in count: Cell { x: index * 30px; y: 40px; }
    Cell { x: 100px; y: 0px; }
    Rectangle { x: 150px; width: 0px; height: 10px; }
    Rectangle { x: 160px; y: 0px; width: 10px; height: 10px; border-radius: 3px; }
}
)tarno";

TEST(Highlight, OccurrencesOfRowsUsesAndItems) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(kRows).create(TestWindowAdapter::make());
    const struct {
      const char* what;
      std::uint32_t offset;
      std::vector<Box> expected;
    } cases[] = {
        // The repeated element: the root item of each row, in row order.
        {"repeated element", offset_of(kRows, "Cell { x: index"), {{0, 40, 20, 10}, {30, 40, 20, 10}, {60, 40, 20, 10}}},
        // A use of a component: its root item.
        {"use", offset_of(kRows, "Cell { x: 100px"), {{100, 0, 20, 10}}},
        // The component's root element: every use's root item, rows included.
        // (The root instance's items come before those of its rows.)
        {"component root",
         offset_of(kRows, "Rectangle {"),
         {{100, 0, 20, 10}, {0, 40, 20, 10}, {30, 40, 20, 10}, {60, 40, 20, 10}}},
        // An element inside the component, in every use; root coordinates.
        {"inner element",
         offset_of(kRows, "Rectangle { x: 2px"),
         {{102, 3, 4, 5}, {2, 43, 4, 5}, {32, 43, 4, 5}, {62, 43, 4, 5}}},
        {"inside a type name", offset_of(kRows, "Cell { x: 100px") + 2, {{100, 0, 20, 10}}},
        {"without area", offset_of(kRows, "Rectangle { x: 150px"), {}},
        {"between elements", offset_of(kRows, "in property"), {}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(boxes(instance.component_positions(kPath, c.offset)), c.expected);
    }
    // Another file has no elements here.
    EXPECT_TRUE(instance.component_positions(SourcePath::file("/elsewhere.tarno"), cases[0].offset).empty());

    const std::vector<HighlightedRect> rounded =
        instance.component_positions(kPath, offset_of(kRows, "Rectangle { x: 160px"));
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_EQ(rounded[0].border_radius, (std::array<float, 4>{3, 3, 3, 3}));
    EXPECT_EQ(instance.component_positions(kPath, cases[1].offset).at(0).border_radius,
              (std::array<float, 4>{0, 0, 0, 0}));

    // The kept index follows the rows.
    ASSERT_TRUE(instance.set_property("count", Value(1.0)));
    EXPECT_EQ(boxes(instance.component_positions(kPath, cases[0].offset)), (std::vector<Box>{{0, 40, 20, 10}}));
    ASSERT_TRUE(instance.set_property("count", Value(2.0)));
    EXPECT_EQ(boxes(instance.component_positions(kPath, cases[0].offset)),
              (std::vector<Box>{{0, 40, 20, 10}, {30, 40, 20, 10}}));
  });
}

TEST(Highlight, CandidatesUnderAPointGoFromTheFrontItemOutwards) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(kRows).create(TestWindowAdapter::make());
    auto described = [&](float x, float y) {
      std::vector<std::string> out;
      for (const ElementCandidate& candidate : element_candidates_at(instance.item_tree(), {x, y})) {
        const auto line = std::count(kRows.begin(), kRows.begin() + static_cast<std::ptrdiff_t>(candidate.offset), '\n');
        std::string name = kRows.substr(candidate.offset, candidate.length);
        name.erase(name.find_last_not_of(' ') + 1);
        out.push_back(name + "@" + std::to_string(line) + "#" +
                      std::to_string(candidate.occurrence));
      }
      return out;
    };
    // Lines of the source: 1 Cell's root, 4 its inner element, 6 Main, 10 the repeated
    // Cell, 11 the used one. Occurrences count the root instance's items first: the used
    // Cell is occurrence 0 of its elements, the rows 1 to 3.
    // The inner item of the second row: its element, the repeated element that made the
    // row; then the row's root item; then the window.
    EXPECT_EQ(described(33, 44), (std::vector<std::string>{"Rectangle@4#2", "Cell@10#1", "Rectangle@1#2", "Window@6#0"}));
    // On the row, not on its inner item.
    EXPECT_EQ(described(45, 41), (std::vector<std::string>{"Rectangle@1#2", "Cell@10#1", "Window@6#0"}));
    // The used component, inner item: its element, the use; the component's root.
    EXPECT_EQ(described(103, 4), (std::vector<std::string>{"Rectangle@4#0", "Cell@11#0", "Rectangle@1#0", "Window@6#0"}));
    // A right or bottom edge does not hit; the left and top ones do.
    EXPECT_EQ(described(120, 5), (std::vector<std::string>{"Window@6#0"}));
    EXPECT_EQ(described(100, 0), (std::vector<std::string>{"Rectangle@1#0", "Cell@11#0", "Window@6#0"}));
    // An item without area is never a candidate.
    EXPECT_EQ(described(150, 5), (std::vector<std::string>{"Window@6#0"}));
  });
}

TEST(Highlight, WrappersClipsAndRotation) {
  const std::string source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    Rectangle {
        x: 10px; y: 10px; width: 40px; height: 20px;
        opacity: 0.5;
        transform-rotation: 90deg;
        background: red;
    }
    Rectangle {
        x: 100px; y: 0px; width: 20px; height: 20px;
        clip: true;
        hidden := Rectangle { x: 30px; y: 0px; width: 10px; height: 10px; }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    for (const bool transforms : {true, false}) {
      SCOPED_TRACE(transforms);
      auto adapter = TestWindowAdapter::make();
      adapter->fake_renderer().transformations = transforms;
      ComponentInstance instance = built_definition(source).create(adapter);
      const std::vector<HighlightedRect> rects = instance.component_positions(kPath, offset_of(source, "Rectangle {"));
      ASSERT_EQ(rects.size(), 1u);
      const HighlightedRect& rect = rects[0];
      EXPECT_FLOAT_EQ(rect.width, 40);
      EXPECT_FLOAT_EQ(rect.height, 20);
      EXPECT_TRUE(rect.rectangular);
      EXPECT_FLOAT_EQ(rect.transform_rotation, 90);
      // Turned about its centre, which stays where it is.
      EXPECT_NEAR(rect.x, 10, 1e-4);
      EXPECT_NEAR(rect.y, 10, 1e-4);
      EXPECT_NEAR(rect.angle, transforms ? 90 : 0, 1e-4);
      EXPECT_EQ(rect.wrapper_geometry, (std::array<float, 4>{10, 10, 40, 20}));
      // Hit in the turned shape only when turning is drawn.
      const auto at = element_candidates_at(instance.item_tree(), {30, 35});
      EXPECT_EQ(at.size(), transforms ? 2u : 1u);
      // Clipped away: never a candidate, even under the point.
      for (const ElementCandidate& candidate : element_candidates_at(instance.item_tree(), {132, 5}))
        EXPECT_NE(candidate.offset, offset_of(source, "Rectangle { x: 30px"));
    }
  });
}

// An item inside turned and scaled parents is found where it is drawn, and only there.
TEST(Highlight, CandidatesInsideTurnedAndScaledParents) {
  const std::string source = R"tarno(
export component Main inherits Window {
    width: 300px;
    height: 300px;
    Rectangle {
        x: 100px; y: 50px; width: 40px; height: 40px;
        transform-rotation: 90deg;
        transform-scale: 2;
        Rectangle {
            x: 10px; y: 10px; width: 30px; height: 30px;
            transform-rotation: 30deg;
            child := Rectangle { x: 2px; y: 4px; width: 10px; height: 6px; background: blue; }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->fake_renderer().transformations = true;
    ComponentInstance instance = built_definition(source).create(adapter);
    const std::uint32_t child = offset_of(source, "Rectangle { x: 2px");
    const std::vector<HighlightedRect> rects = instance.component_positions(kPath, child);
    ASSERT_EQ(rects.size(), 1u);
    const HighlightedRect& rect = rects[0];
    EXPECT_NEAR(rect.angle, 120, 1e-3);
    EXPECT_NEAR(rect.width, 20, 1e-3);
    EXPECT_NEAR(rect.height, 12, 1e-3);
    auto finds_child = [&](float x, float y) {
      for (const ElementCandidate& candidate : element_candidates_at(instance.item_tree(), {x, y}))
        if (candidate.offset == child) return true;
      return false;
    };
    const float cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    EXPECT_TRUE(finds_child(cx, cy));
    // Where the child would be without its parents' transforms: nothing of it.
    const float plain_x = 100 + 10 + 2 + 5, plain_y = 50 + 10 + 4 + 3;
    ASSERT_GT(std::hypot(plain_x - cx, plain_y - cy), std::hypot(rect.width, rect.height) / 2);
    EXPECT_FALSE(finds_child(plain_x, plain_y));
    // Along its long side, turned: inside near both ends, outside past them.
    const float turn = rect.angle * static_cast<float>(M_PI) / 180;
    const float ux = std::cos(turn), uy = std::sin(turn);
    const float half = rect.width / 2;
    EXPECT_TRUE(finds_child(cx + ux * (half - 1), cy + uy * (half - 1)));
    EXPECT_TRUE(finds_child(cx - ux * (half - 1), cy - uy * (half - 1)));
    EXPECT_FALSE(finds_child(cx + ux * (half + 1), cy + uy * (half + 1)));
    EXPECT_FALSE(finds_child(cx - ux * (half + 1), cy - uy * (half + 1)));
  });
}

TEST(Highlight, CompilerElementsAtASourcePosition) {
  const std::string source = R"tarno(
component Cell inherits Rectangle {
    Text { text: "cell"; }
}
export component Main inherits Window {
    in property <bool> shown: true;
    if shown: Cell { }
    Rectangle { }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source).create(TestWindowAdapter::make());
    auto found = [&](std::uint32_t offset) {
      std::vector<std::string> out;
      for (const auto& [element, entry] : instance.element_node_at_source_code_position(kPath, offset))
        out.push_back(element->debug.at(entry).type_name + "#" + std::to_string(entry));
      return out;
    };
    EXPECT_EQ(found(offset_of(source, "Rectangle { }") + 3), (std::vector<std::string>{"Rectangle#0"}));
    EXPECT_EQ(found(offset_of(source, "Text {") + 1), (std::vector<std::string>{"Text#0"}));
    // The opening brace of an element without type name, and nothing in a body.
    EXPECT_TRUE(found(offset_of(source, "text: \"cell\"")).empty());
    EXPECT_TRUE(found(offset_of(source, "in property")).empty());
    EXPECT_TRUE(instance.element_node_at_source_code_position(SourcePath::file("/elsewhere.tarno"), 3).empty());
  });
}

}  // namespace
}  // namespace tarno_interpreter
