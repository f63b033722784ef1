/*
 * Checks how source names are resolved, first in a builtin library and then on disk. The library
 * tests pass their own small table to the lookup and style functions, so their expectations do not
 * depend on the real library. The disk test builds a temporary directory and makes it the current
 * one for the process, then undoes both at the end.
 */
#include "compiler/loader/fileaccess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace i_tarno_compiler {
namespace {

// A library shaped like the real one, small enough to read.
const std::vector<BuiltinDirectory>& test_library() {
  // A function-local static, so the returned reference stays valid after the call.
  static const std::vector<BuiltinDirectory> library = {
      {"common", {{"layout.tarno", "common layout"}}},
      {"cosmic", {{"color-scheme.tarno", "shared"}, {"std-widgets.tarno", "cosmic widgets"}}},
      {"fluent", {{"color-scheme.tarno", "shared"}, {"std-widgets.tarno", "fluent widgets"}}},
      {"material", {{"button.tarno", "material button"}, {"std-widgets.tarno", "material widgets"}}},
  };
  return library;
}

// Paths are cleaned before the lookup, and a found path names the real directory, not the alias:
// `fluent-dark/...` comes back under `fluent`. Matching is case-sensitive.
TEST(BuiltinLibrary, LookupNormalisesNamesAndAliases) {
  struct Case {
    std::string_view name, found;  // empty: nothing
  } cases[] = {
      {"fluent/std-widgets.tarno", "builtin:/fluent/std-widgets.tarno"},
      {"fluent//std-widgets.tarno/", "builtin:/fluent/std-widgets.tarno"},
      {"../fluent/std-widgets.tarno", "builtin:/fluent/std-widgets.tarno"},
      {"fluent/../fluent/./std-widgets.tarno", "builtin:/fluent/std-widgets.tarno"},
      {"fluent-dark/std-widgets.tarno", "builtin:/fluent/std-widgets.tarno"},
      {"material-dark/button.tarno", "builtin:/material/button.tarno"},
      {"fluent", ""},
      {"fluent/", ""},
      {"fluent/sub/x.tarno", ""},
      {"Fluent/std-widgets.tarno", ""},
      {"native/std-widgets.tarno", ""},
      {"common/fluent-dark", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_builtin_in(test_library(), c.name);
    EXPECT_EQ(found ? found->path.display() : "", c.found);
  }
  EXPECT_EQ(find_builtin_in(test_library(), "cosmic/color-scheme.tarno")->contents,
            find_builtin_in(test_library(), "fluent/color-scheme.tarno")->contents);
}

TEST(BuiltinLibrary, StylesAreDirectoriesWithTheEntryFileThenAliases) {
  // `common` is missing because it has no std-widgets.tarno. The cupertino aliases appear although
  // the table has no such directory, so aliases do not depend on it.
  EXPECT_EQ(styles_of(test_library()),
            (std::vector<std::string>{"cosmic", "fluent", "material", "cosmic-light", "cosmic-dark", "fluent-light",
                                      "fluent-dark", "material-light", "material-dark", "cupertino-light",
                                      "cupertino-dark"}));
}

TEST(FileAccess, FindFileGivesAbsoluteCleanPaths) {
  // The process id keeps concurrent runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("tarno-fileaccess-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "a.tarno") << "x";
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
  auto cwd = std::filesystem::current_path();
  // The relative paths below are resolved against this directory.
  std::filesystem::current_path(dir);

  EXPECT_EQ(find_file(SourcePath::file("sub/a.tarno")), SourcePath::file(dir / "sub/a.tarno"));
  EXPECT_EQ(find_file(SourcePath::file("./sub/../sub/a.tarno")), SourcePath::file(dir / "sub/a.tarno"));
  EXPECT_EQ(find_file(SourcePath::file("link/a.tarno")), SourcePath::file(dir / "link/a.tarno"));  // link kept
  EXPECT_FALSE(find_file(SourcePath::file("missing.tarno")));
  // A file URL that names a host finds nothing.
  EXPECT_FALSE(find_file(SourcePath::from_url(*parse_url("file://host/sub/a.tarno"))));
  EXPECT_TRUE(exists(SourcePath::file("sub/a.tarno")));
  EXPECT_FALSE(exists(SourcePath::builtin("fluent/std-widgets.tarno")));

  // Leaves the directory before deleting it; later tests in the process need a valid current
  // directory.
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace i_tarno_compiler
