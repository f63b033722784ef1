// Source files under cases/parser/ and the parse each must give: diagnostics,
// then the tree, in the .txt file beside it. TARNO_UPDATE_EXPECT=1 rewrites the
// expected files (read the diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "parser";
  bool update = std::getenv("TARNO_UPDATE_EXPECT") != nullptr;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".tarno") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    std::string source = read_file(entry.path());
    ParseResult result = parse_text(source);
    expect_well_formed(result, source);
    std::string actual = dump(result);
    fs::path expected_path = fs::path(entry.path()).replace_extension(".txt");
    if (update || !fs::exists(expected_path)) {
      std::ofstream(expected_path, std::ios::binary) << actual;
      if (!update) ADD_FAILURE() << "new case recorded, review " << expected_path;
      continue;
    }
    EXPECT_EQ(read_file(expected_path), actual);
  }
  EXPECT_GT(count, 0) << "no cases found under " << root;
}

}  // namespace
}  // namespace i_tarno_compiler::testing
