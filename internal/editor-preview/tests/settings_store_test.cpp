/*
 * Checks where settings_path places a settings file and which names it refuses. Variables come
 * from a map through environment_of, and OnSystem sets the operating system the lookup sees, so
 * the layouts of several systems can be checked on one machine. The first two tests set no system
 * themselves; the later ones hold an OnSystem guard while they call settings_path.
 */
#include "editor-preview/settings_store.h"

#include <gtest/gtest.h>

#include <map>

#include "core/context/operating_system.h"

namespace i_tarno_editor_preview {
namespace {

// The map is captured by value, so the lookup stays valid after the argument is gone. A missing
// name gives nullopt but a name set to "" gives an empty string, and the tests use both.
Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(SettingsStore, TheSettingsLiveUnderTheConfigurationBase) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string expected;
  };
  // A relative XDG_CONFIG_HOME is ignored, so "rel" still leads to /h/.config. An absolute one
  // replaces the whole base, with no .config added.
  const Case cases[] = {
      {{{"HOME", "/h"}}, "/h/.config/tarno/lsp/preview-settings.json"},
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel"}}, "/h/.config/tarno/lsp/preview-settings.json"},
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}, "/x/tarno/lsp/preview-settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(settings_path("preview-settings.json", environment_of(c.variables)), c.expected);
  }
  // An empty HOME falls back to the password database, which knows a home.
  auto fallback = settings_path("s.json", environment_of({{"HOME", ""}}));
  // The home found here depends on the account running the test, so only the shape of the path is
  // checked.
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->is_absolute());
  EXPECT_EQ(fallback->filename(), "s.json");
}

TEST(SettingsStore, NamesThatLeadElsewhereAreRefused) {
  for (const char* name : {"../x", "a/b.json", "/etc/passwd", "", ".", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(settings_path(name, environment_of({{"HOME", "/h"}})), std::nullopt);
  }
}

using i_tarno_core::context::OperatingSystemType;

// The system the lookup believes it runs on, for one test.
class OnSystem {
 public:
  // The override is shared state. The destructor empties it instead of restoring an earlier value,
  // so guards must not be nested.
  explicit OnSystem(OperatingSystemType system) { i_tarno_core::context::operating_system_override() = system; }
  ~OnSystem() { i_tarno_core::context::operating_system_override().reset(); }
};

TEST(SettingsStore, EachSystemKeepsTheSettingsInItsOwnPlace) {
  namespace fs = std::filesystem;
  struct Case {
    OperatingSystemType system;
    std::map<std::string, std::string> variables;
    std::optional<fs::path> expected;
  };
  // On a POSIX host the backslashes are ordinary characters, so the expected path is appended to
  // this same value.
  const fs::path windows_roaming = "C:\\Users\\a\\AppData\\Roaming";
  const Case cases[] = {
      {OperatingSystemType::Linux, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}, "/x/tarno/lsp/preview-settings.json"},
      {OperatingSystemType::Macos, {{"HOME", "/h"}},
       "/h/Library/Application Support/dev.Tarno.lsp/preview-settings.json"},
      // The configuration base of the XDG systems means nothing to macOS.
      {OperatingSystemType::Macos, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}},
       "/h/Library/Application Support/dev.Tarno.lsp/preview-settings.json"},
      {OperatingSystemType::Windows, {{"APPDATA", windows_roaming.string()}, {"USERPROFILE", "/p"}},
       windows_roaming / "Tarno" / "lsp" / "config" / "preview-settings.json"},
      {OperatingSystemType::Windows, {{"APPDATA", ""}, {"USERPROFILE", "/p"}},
       "/p/AppData/Roaming/Tarno/lsp/config/preview-settings.json"},
      // Neither HOME nor the configuration base is where Windows keeps application data.
      {OperatingSystemType::Windows, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected->string() : "(none)");
    // Declared inside the loop so that the override is cleared before the next case sets its own.
    OnSystem system(c.system);
    EXPECT_EQ(settings_path("preview-settings.json", environment_of(c.variables)), c.expected);
  }
  // Without HOME, macOS finds the home folder in the password database too.
  OnSystem macos(OperatingSystemType::Macos);
  auto fallback = settings_path("s.json", environment_of({}));
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->is_absolute());
  EXPECT_EQ(fallback->parent_path().filename(), "dev.Tarno.lsp");
  EXPECT_EQ(fallback->filename(), "s.json");
}

TEST(SettingsStore, NoSystemLetsANameLeadOutOfItsSettingsFolder) {
  // Both bases are present, so a nullopt below comes from the name and not from a missing folder.
  const std::map<std::string, std::string> variables = {{"HOME", "/h"}, {"APPDATA", "/r"}};
  for (OperatingSystemType system : {OperatingSystemType::Macos, OperatingSystemType::Windows}) {
    OnSystem on(system);
    for (const char* name : {"../x", "a/b.json", "/etc/passwd", "", ".", "..", "a\\b"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(settings_path(name, environment_of(variables)), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace i_tarno_editor_preview
