// Source files under cases/parser/ and the parse each must give: diagnostics,
// then the tree, in the .txt file beside it. Cases under ok/ parse without a
// diagnostic, cases under error/ with at least one. TARNO_UPDATE_EXPECT=1
// rewrites the expected files (read the diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(ParserCases, EachCaseParsesAsRecorded) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "parser";
  const char* update_flag = std::getenv("TARNO_UPDATE_EXPECT");
  const bool update = update_flag != nullptr && std::string_view(update_flag) == "1";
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
      std::string actual = dump(result);
      fs::path expected_path = fs::path(entry.path()).replace_extension(".txt");
      if (update || !fs::exists(expected_path)) {
        std::ofstream(expected_path, std::ios::binary) << actual;
        if (!update) ADD_FAILURE() << "new case recorded, review " << expected_path;
        continue;
      }
      EXPECT_EQ(read_file(expected_path), actual);
    }
    EXPECT_GT(count, 0) << "no cases found under " << group_root;
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
