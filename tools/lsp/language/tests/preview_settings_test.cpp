#include "lsp/language/preview_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>

#include "lsp/language/host_language_search.h"

namespace tarno_lsp::language {
namespace {

namespace fs = std::filesystem;

class ConfigurationDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarno_settings_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ::setenv("XDG_CONFIG_HOME", directory_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(directory_);
  }
  std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  fs::path directory_;
};

TEST_F(ConfigurationDirectory, StoringCreatesTheDirectoriesAndReplacesTheFileWhole) {
  store_user_settings("preview-settings.json", "{\n  \"version\": 1\n}");
  const fs::path file = directory_ / "tarno" / "lsp" / "preview-settings.json";
  EXPECT_EQ(read(file), "{\n  \"version\": 1\n}");
  store_user_settings("preview-settings.json", "not even JSON");
  EXPECT_EQ(read(file), "not even JSON");
  // Nothing but the file is left behind: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigurationDirectory, NamesThatWouldLeaveTheDirectoryWriteNothing) {
  for (const char* name : {"../escape.json", "a/b.json", "..", "", "a\\b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(settings_path(name), std::nullopt);
    store_user_settings(name, "x");
  }
  EXPECT_FALSE(fs::exists(directory_ / "tarno"));
  EXPECT_FALSE(fs::exists(directory_ / "escape.json"));
}

TEST(WorkspaceFolders, ComeFromTheFoldersTheRootUriOrTheRootPath) {
  struct Case {
    std::string params;
    std::string uris;
  };
  const Case cases[] = {
      {R"({"workspaceFolders":[{"uri":"file:///a","name":"a"},{"uri":"file:///b","name":"b"}],"rootUri":"file:///r"})",
       "file:///a file:///b"},
      {R"({"workspaceFolders":[],"rootUri":"file:///r"})", "file:///r"},
      {R"({"workspaceFolders":null,"rootUri":null,"rootPath":"/p/q"})", "file:///p/q"},
      {R"({"rootPath":"relative/p"})", ""},
      {R"({})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::string uris;
    for (const WorkspaceFolder& folder : resolve_workspace_folders(boost::json::parse(c.params))) {
      uris += (uris.empty() ? "" : " ") + folder.uri;
    }
    EXPECT_EQ(uris, c.uris);
  }
}

}  // namespace
}  // namespace tarno_lsp::language
