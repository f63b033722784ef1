/*
 * Reads, records and compares expected files in binary mode, so that line endings count as they
 * are stored.
 */
#include "helpers/testing/expected_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tarno_testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  // An empty or unopened file inserts nothing and sets only the fail bit of `buffer`, so the
  // result is an empty string.
  buffer << in.rdbuf();
  return buffer.str();
}

bool updating_expected_files() {
  const char* flag = std::getenv("TARNO_UPDATE_EXPECT");
  return flag != nullptr && std::string_view(flag) == "1";
}

void expect_file(const std::filesystem::path& expected, std::string_view actual) {
  const bool update = updating_expected_files();
  if (update || !std::filesystem::exists(expected)) {
    std::ofstream(expected, std::ios::binary) << actual;
    if (!update) ADD_FAILURE() << "new case recorded, review " << expected;
    return;
  }
  EXPECT_EQ(read_file(expected), actual);
}

}  // namespace tarno_testing
