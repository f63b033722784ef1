#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/state/element_syntax.h"

#include <gtest/gtest.h>

#include "loaded_design.h"

namespace tarno_lsp::preview {
namespace {

using tarno_testing::Annotations;

TEST(FindComponentIdentifiersTest, NamesMatchInCanonicalFormAndComeInFileOrder) {
  struct Case {
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {"component ^my-comp {}\nexport component ^my_comp {}\ncomponent Other {}", "my_comp"},
      {"component ^A {}\nexport component ^A {}", "A"},
      {"component ^A {}\nexport { A }\nexport component B {}", "A"},
      {"component A {}", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Annotations marks(c.code);
    auto cache = testing::load_design(marks.code(), "main.tarno", /*errors_ok=*/true);
    const auto* document = cache->get_document(testing::url_of("main.tarno"));
    ASSERT_NE(document, nullptr);
    std::vector<std::size_t> starts;
    for (const auto& node : find_component_identifiers(*document->node, c.name))
      starts.push_back(node.text_range().start);
    EXPECT_EQ(starts, marks.points());
  }
}

}  // namespace
}  // namespace tarno_lsp::preview

namespace tarno_lsp::preview {
namespace {

TEST(InstanceGeometryTest, APointPicksTheFirstInstanceWhoseRotatedRectangleHoldsIt) {
  const InstanceGeometry first{0, 0, 10, 10, 0};
  const InstanceGeometry second{20, 0, 10, 10, 0};
  // 40 wide, 10 high about (50, 5); turned by 90 degrees it stands 10 wide and 40 high.
  const InstanceGeometry turned{30, 0, 40, 10, 90};
  const std::vector<InstanceGeometry> geometries{first, second, turned};
  struct Case {
    Point point;
    std::size_t index;
  };
  const Case cases[] = {
      {{5, 5}, 0},
      {{25, 5}, 1},
      // The edges: x and y inclusive, x + width and y + height not.
      {{20, 0}, 1},
      {{30, 5}, 0},
      // Inside the turned rectangle, outside its unturned form, and the other way round.
      {{50, 20}, 2},
      {{35, 5}, 0},
      {{100, 100}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.point.x) + ", " + ::testing::PrintToString(c.point.y));
    EXPECT_EQ(instance_index_at(geometries, c.point), c.index);
  }
  EXPECT_EQ(instance_index_at(geometries, std::nullopt), 0u);
}

}  // namespace
}  // namespace tarno_lsp::preview
