#include "editor-preview/settings_store.h"

#include <gtest/gtest.h>

#include <map>

namespace i_tarno_editor_preview {
namespace {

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

}  // namespace
}  // namespace i_tarno_editor_preview
