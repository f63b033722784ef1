// Source files under cases/passes/ and what the full pipeline makes of each:
// the diagnostics with their positions, then every used component as the
// element printer writes it, with its records, in the .txt file beside it.
// Leading lines "// stop after: NAME" end the run after that step, and
// "// experimental: NAME,NAME" enables experimental features by name, and
// "// full inlining: off" keeps the sub-components the configuration would
// otherwise inline, and "// accessibility: off" leaves the accessibility
// properties and their checks out, and "// debug hooks: K0,K1" asks for the
// live preview's hooks with those two keys, and "// debug info: on" turns on
// the configuration's debug-info option, and "// edition: 1.19" compiles
// with that language edition.
// TARNO_UPDATE_EXPECT=1 rewrites the expected files (read the diff before
// committing it).
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/loader/experimental_features.h"
#include "compiler/tests/compile_driver.h"
#include "helpers/testing/expected_file.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;
using tarno_testing::read_file;

struct Header {
  std::optional<std::string> stop_after;
  CompilerConfiguration config;
};

// The settings of the leading "// key: value" lines.
Header header_of(std::string_view source) {
  Header header;
  while (source.starts_with("// ")) {
    std::string_view line = source.substr(0, source.find('\n'));
    source.remove_prefix(std::min(source.size(), line.size() + 1));
    constexpr std::string_view kStop = "// stop after: ", kExperimental = "// experimental: ";
    if (line.starts_with(kStop)) header.stop_after = std::string(line.substr(kStop.size()));
    if (line == "// full inlining: off") header.config.inline_all_elements = false;
    if (line == "// accessibility: off") header.config.accessibility = false;
    if (line == "// debug info: on") header.config.debug_info = true;
    constexpr std::string_view kEdition = "// edition: ";
    if (line.starts_with(kEdition)) {
      auto edition = TarnoEdition::parse(line.substr(kEdition.size()));
      EXPECT_TRUE(edition) << "bad edition in " << line;
      if (edition) header.config.edition = *edition;
    }
    constexpr std::string_view kHooks = "// debug hooks: ";
    if (line.starts_with(kHooks)) {
      std::string keys(line.substr(kHooks.size()));
      const std::size_t comma = keys.find(',');
      header.config.debug_hooks = std::pair{std::stoull(keys.substr(0, comma)), std::stoull(keys.substr(comma + 1))};
    }
    if (!line.starts_with(kExperimental)) continue;
    std::string_view names = line.substr(kExperimental.size());
    while (!names.empty()) {
      std::string_view name = names.substr(0, names.find(','));
      names.remove_prefix(std::min(names.size(), name.size() + 1));
      auto feature = feature_from_name(name);
      EXPECT_TRUE(feature) << "unknown experimental feature " << name;
      if (feature) header.config.experimental_features |= i_tarno_compiler::feature_bit(*feature);
    }
  }
  return header;
}

TEST(PassesCases, EachCaseLowersAsRecorded) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "passes";
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".tarno") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    std::string source = read_file(entry.path());
    Header header = header_of(source);
    CompiledSource lowered = lower_source(std::move(source), header.stop_after, std::move(header.config));
    tarno_testing::expect_file(fs::path(entry.path()).replace_extension(".txt"), describe_lowered(lowered));
  }
  EXPECT_GT(count, 0) << "no cases found under " << root;
}

// A run that stops nowhere may take a component's trees over at its last
// inlined use where a watched one copies them: what the whole pipeline makes
// of each case is the same either way, messages included.
TEST(PassesCases, EachCaseEndsAlikeWatchedOrNot) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "passes";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".tarno") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string source = read_file(entry.path());
    const Header header = header_of(source);
    const CompiledSource watched = lower_source(source, "resources", header.config);
    const CompiledSource unwatched = lower_source(source, std::nullopt, header.config);
    EXPECT_EQ(describe_lowered(unwatched), describe_lowered(watched));
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
