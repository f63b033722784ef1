// Short documents lowered by the compiler and evaluated: layouts solved, path data built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/graphics/path_data.h"
#include "interpreter/tests/lowered_documents.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::testing {
namespace {

// x, y, width and height of the element with `id`.
std::vector<double> rectangle(const LoweredDocument& document, std::string_view id) {
  // item_named also accepts a name that starts with the id and a dash, so the ids in a test
  // document should not be such beginnings of one another.
  const auto item = document.item_named(id);
  EXPECT_TRUE(item) << id;
  if (!item) return {};
  const Value geometry = document.geometry(*item);
  const Struct* fields = geometry.get_if<Struct>();
  EXPECT_NE(fields, nullptr) << debug_string(geometry);
  // An empty list cannot equal four expected numbers, so the caller's comparison fails as well,
  // without a null pointer being read.
  if (fields == nullptr) return {};
  std::vector<double> numbers;
  for (const char* name : {"x", "y", "width", "height"}) {
    // A field that is missing or not a number becomes -1, which none of the expected rectangles
    // contains, so the failure shows which of the four is wrong.
    const Value* field = fields->get_field(name);
    numbers.push_back(field != nullptr ? field->number_or(-1) : -1);
  }
  return numbers;
}

TEST(LayoutLowering, BoxLayoutsPlaceTheirChildren) {
  LoweredDocument document(R"(
export component App inherits Window {
    width: 100px;
    height: 40px;
    HorizontalLayout {
        spacing: 10px;
        a := Rectangle { }
        b := Rectangle { width: 20px; }
        c := Rectangle { }
    }
})");
  // False if the source did not compile; the helpers below would then have no instance to read.
  ASSERT_TRUE(document.ok());
  // Two gaps of 10 and b's fixed 20 leave 60 of the 100 pixels, which a and c share as 30 each. So
  // b starts at 30 + 10 = 40 and c at 40 + 20 + 10 = 70. All three fill the height of 40.
  EXPECT_EQ(rectangle(document, "a"), (std::vector<double>{0, 0, 30, 40}));
  EXPECT_EQ(rectangle(document, "b"), (std::vector<double>{40, 0, 20, 40}));
  EXPECT_EQ(rectangle(document, "c"), (std::vector<double>{70, 0, 30, 40}));
}

TEST(LayoutLowering, GridLayoutsPlaceTheirCells) {
  LoweredDocument document(R"(
export component App inherits Window {
    width: 100px;
    height: 60px;
    GridLayout {
        Row {
            a := Rectangle { }
            b := Rectangle { }
        }
        Row {
            c := Rectangle { colspan: 2; }
        }
    }
})");
  ASSERT_TRUE(document.ok());
  // Two columns share 100 and two rows share 60, so a cell is 50 by 30. With its colspan of 2, c
  // takes the full 100 of the second row.
  EXPECT_EQ(rectangle(document, "a"), (std::vector<double>{0, 0, 50, 30}));
  EXPECT_EQ(rectangle(document, "b"), (std::vector<double>{50, 0, 50, 30}));
  EXPECT_EQ(rectangle(document, "c"), (std::vector<double>{0, 30, 100, 30}));
}

TEST(LoweredPaths, ElementsAndCommandsBecomePathData) {
  namespace graphics = i_tarno_core::graphics;
  LoweredDocument document(R"(
export component App inherits Window {
    first := Path {
        MoveTo { x: 1; y: 2; }
        LineTo { x: 10; }
        Close { }
    }
    second := Path { commands: "M 0 0 L 10 10 Z"; }
})");
  ASSERT_TRUE(document.ok());
  const auto first = document.item_named("first");
  const auto second = document.item_named("second");
  // Both are dereferenced below, so the test stops here if either is missing.
  ASSERT_TRUE(first && second);
  // The line has no y in the document, which gives 0.
  const std::vector<graphics::PathElement> elements = {graphics::PathMoveTo{1, 2}, graphics::PathLineTo{10, 0},
                                                       graphics::PathClose{}};
  EXPECT_EQ(document.native_property(*first, "elements"),
            Value(graphics::PathData::from_elements(
                SharedVector<graphics::PathElement>::from(std::span<const graphics::PathElement>(elements)))));
  // The commands are prepared into events and points by the compiler.
  const std::optional<Value> prepared = document.native_property(*second, "elements");
  ASSERT_TRUE(prepared);
  const auto* data = prepared->get_if<graphics::PathData>();
  ASSERT_NE(data, nullptr) << debug_string(*prepared);
  // The kind is checked and not the content: events here means that the evaluator got the prepared
  // struct and not the command string.
  EXPECT_EQ(data->kind(), graphics::PathDataKind::events);
}

}  // namespace
}  // namespace tarno_interpreter::testing
