// Source files under cases/passes/ and what the full pipeline makes of each:
// the diagnostics with their positions, then every used component as the
// element printer writes it, with its records, in the .txt file beside it.
// A first line "// stop after: NAME" ends the run after that step.
// TARNO_UPDATE_EXPECT=1 rewrites the expected files (read the diff before
// committing it).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/tests/compile_driver.h"
#include "helpers/testing/expected_file.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;
using tarno_testing::read_file;

std::optional<std::string> stop_after_of(std::string_view source) {
  constexpr std::string_view kMarker = "// stop after: ";
  if (!source.starts_with(kMarker)) return std::nullopt;
  std::string_view rest = source.substr(kMarker.size());
  return std::string(rest.substr(0, rest.find('\n')));
}

TEST(PassesCases, EachCaseLowersAsRecorded) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "passes";
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".tarno") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    std::string source = read_file(entry.path());
    std::optional<std::string> stop_after = stop_after_of(source);
    CompiledSource lowered = lower_source(std::move(source), stop_after);
    tarno_testing::expect_file(fs::path(entry.path()).replace_extension(".txt"), describe_lowered(lowered));
  }
  EXPECT_GT(count, 0) << "no cases found under " << root;
}

}  // namespace
}  // namespace i_tarno_compiler::testing
