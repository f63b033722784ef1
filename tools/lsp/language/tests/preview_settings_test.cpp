/*
 * Checks how user settings are stored and sent back to a preview, and how workspace folders are
 * read from the client's parameters. The settings tests use real files below a temporary directory
 * that takes the place of the user's configuration directory: store_user_settings writes there,
 * and send_requested_state_to_preview turns the files into messages that the fixture records. The
 * folder test is a plain table over JSON.
 */
#include "lsp/language/preview_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/host_language_search.h"
#include "lsp/language/tests/language_fixture.h"
#include "lsp/tests/log_capture.h"

namespace tarno_lsp::language {
namespace {

namespace fs = std::filesystem;

// XDG_CONFIG_HOME belongs to the whole process, so these tests can't run side by side in threads.
class ConfigurationDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarno_settings_XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ::setenv("XDG_CONFIG_HOME", directory_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(directory_);
  }
  // A file that can't be opened reads as an empty string.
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
  // Shorter than the first text (13 bytes after 18), so a tail left over from it would show. The
  // contents need not be JSON.
  store_user_settings("preview-settings.json", "not even JSON");
  EXPECT_EQ(read(file), "not even JSON");
  // Nothing but the file is left behind: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigurationDirectory, NamesThatWouldLeaveTheDirectoryWriteNothing) {
  for (const char* name : {"../escape.json", "a/b.json", "..", "", "a\\b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(i_tarno_editor_preview::settings_path(name), std::nullopt);
    store_user_settings(name, "x");
  }
  // A refused name stops before any directory is made. From tarno/lsp, `../escape.json` would land
  // in tarno, so this check covers it too.
  EXPECT_FALSE(fs::exists(directory_ / "tarno"));
  EXPECT_FALSE(fs::exists(directory_ / "escape.json"));
}

TEST_F(ConfigurationDirectory, APreviewGetsTheStoredSettingsBackUnchanged) {
  testing::LanguageFixture fixture;
  fixture.open("a.tarno", "export component A {}");
  const std::string stored = "{\n  \"version\": 1,\n  \"always_on_top\": true\n}\u00e9\n";
  store_user_settings("preview-settings.json", stored);
  // A directory under a settings name: unlike missing.json it exists, but it can't be read as a
  // file.
  fs::create_directories(directory_ / "tarno" / "lsp" / "folder.json");
  tarno_lsp::testing::LogCapture log;
  send_requested_state_to_preview(fixture.context.editor_session, {fixture.uri("a.tarno")},
                                  {"preview-settings.json", "missing.json", "../x", "folder.json"});
  auto sent = fixture.previewed();
  // Four names were asked for and one can be read, so a single settings message follows the
  // document's contents; the other three show up in the log.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0], ::testing::HasSubstr(R"({"SetContents":{"url":{"url":")" + fixture.uri("a.tarno") +
                                            R"(","version":1})"));
  namespace preview = i_tarno_live_preview::protocol;
  EXPECT_EQ(sent[1], "preview " + *preview::to_json_text(preview::LspToPreviewMessage(
                                      preview::lsp_to_preview::SetUserSettings{"preview-settings.json", stored})));
  const std::string settings = (directory_ / "tarno" / "lsp").string();
  EXPECT_THAT(log.text(), ::testing::HasSubstr("debug No user settings at " + settings + "/missing.json, using defaults"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Rejected config name: `../x`"));
  EXPECT_THAT(log.text(),
              ::testing::HasSubstr("warning Ignoring unreadable user settings at " + settings + "/folder.json: "));
  // Asking for no file is asking for the whole state.
  send_requested_state_to_preview(fixture.context.editor_session, {}, {});
  // previewed empties the log as it reads, so this holds just the second request's messages.
  sent = fixture.previewed();
  ASSERT_FALSE(sent.empty());
  EXPECT_THAT(sent.front(), ::testing::HasSubstr("OpenProject"));
}

TEST(WorkspaceFolders, ComeFromTheFoldersTheRootUriOrTheRootPath) {
  struct Case {
    std::string params;
    std::string uris;
  };
  // Folders win over rootUri, an empty list falls back to rootUri, and with both null an absolute
  // rootPath becomes a file URI. A relative path gives no folder.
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
