/*
 * Checks that the identifiers found for a component name are the declaring ones, in file order and
 * with "-" and "_" treated alike. Carets in each source mark the expected starts.
 */
#include "lsp/preview/ext.h"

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
  // "export { A }" carries no caret, since only declarations count; the last case has none at all
  // and so expects an empty result.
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
    for (const auto& node : find_component_identifiers(*document->node, c.name)) starts.push_back(node.text_range().start);
    EXPECT_EQ(starts, marks.points());
  }
}

}  // namespace
}  // namespace tarno_lsp::preview
