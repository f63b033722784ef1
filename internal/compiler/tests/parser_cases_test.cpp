// Source files under cases/parser/ and the parse each must give: diagnostics,
// then the tree, in the .txt file beside it. Cases under ok/ parse without a
// diagnostic, cases under error/ with at least one. TARNO_UPDATE_EXPECT=1
// rewrites the expected files (read the diff before committing it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "helpers/testing/expected_file.h"
#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;
using tarno_testing::read_file;

TEST(ParserCases, EachCaseParsesAsRecorded) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "parser";
  for (const std::string_view group : {"ok", "error"}) {
    const fs::path group_root = root / group;
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(group_root)) {
      if (entry.path().extension() != ".tarno") continue;
      ++count;
      SCOPED_TRACE(entry.path().string());
      std::string source = read_file(entry.path());
      ParseResult result = parse_text(source);
      expect_well_formed(result, source);
      EXPECT_EQ(result.diags.diagnostics().empty(), group == "ok");
      tarno_testing::expect_file(fs::path(entry.path()).replace_extension(".txt"), dump(result));
    }
    EXPECT_GT(count, 0) << "no cases found under " << group_root;
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
