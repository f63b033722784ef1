// The editing UI run headless under the test platform: its sources compile
// without a word, and the engine drives it through `Api` and the settings.
#include "lsp/preview/ui/preview_ui.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestPlatformState;
using i_tarno_core::testing::TestWindowAdapter;

std::string describe(const UiBuild& build) {
  std::string out;
  for (const auto& diagnostic : build.diagnostics) out += diagnostic.to_string() + "\n";
  return out;
}

// One compile for the whole suite: the definition is immutable.
const tarno_interpreter::ComponentDefinition& root_definition() {
  static const UiBuild build = compile_preview_ui();
  if (!build.root) {
    ADD_FAILURE() << describe(build);
    std::abort();
  }
  return *build.root;
}

// The names a source exports, to import them all into a check of that source.
std::vector<std::string> exported_names(std::string_view source) {
  std::vector<std::string> names;
  static const std::regex kExport(R"(export\s+(?:component|global|struct|enum)\s+([A-Za-z][A-Za-z0-9_-]*))");
  std::string text(source);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kExport); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST(UiSources, EverySourceCompilesWithoutAWord) {
  std::size_t sources = 0;
  for (const UiFile& file : ui_files()) {
    if (!file.name.ends_with(".tarno")) continue;
    ++sources;
    if (file.name == kRootSource) {
      EXPECT_EQ(describe(compile_preview_ui()), "");
      continue;
    }
    // Each other source as the import of a window of its own.
    std::vector<std::string> names = exported_names(file.contents);
    ASSERT_FALSE(names.empty()) << file.name;
    std::string check = "import { ";
    for (const std::string& name : names) check += name + ", ";
    check += "} from \"" + std::string(file.name) + "\";\nexport component SourceCheck inherits Window { }\n";
    tarno_interpreter::BuildResult result = tarno_interpreter::build_from_source(
        check, ui_path("source-check.tarno"), ui_configuration());
    std::string words;
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::diagnostics::DiagnosticLevel::Error ||
          diagnostic.level == i_tarno_compiler::diagnostics::DiagnosticLevel::Warning)
        words += diagnostic.to_string() + "\n";
    EXPECT_EQ(words, "") << file.name;
  }
  EXPECT_GT(sources, 8u);
}

// A live root under the test platform, and the clock that runs its change handlers.
struct LiveUi {
  std::shared_ptr<TestPlatformState> state = TestPlatform::install();
  PreviewUi ui = *PreviewUi::create_from(root_definition(), TestWindowAdapter::make());

  void advance() { i_tarno_core::context::current_context()->update_timers_and_animations(); }
};

TEST(PreviewUiSettings, TheMessageIsThePrettyRecord) {
  PreviewUserSettings settings{true, false, true, false, false, true};
  auto message = settings_message(settings);
  EXPECT_EQ(message.name, "preview-settings.json");
  EXPECT_EQ(message.contents,
            "{\n"
            "  \"version\": 1,\n"
            "  \"always_on_top\": true,\n"
            "  \"show_library\": false,\n"
            "  \"show_properties\": true,\n"
            "  \"show_outline\": false,\n"
            "  \"show_simulation_data\": false,\n"
            "  \"show_console\": true\n"
            "}\n");
}

TEST(PreviewUiSettings, StoredSettingsAreAppliedWithoutBeingSentBack) {
  on_fresh_thread([] {
    LiveUi live;
    std::vector<PreviewUserSettings> sent;
    live.ui.on_user_settings_changed([&](const PreviewUserSettings& settings) { sent.push_back(settings); });
    live.advance();
    PreviewUserSettings stored{true, true, false, true, false, true};
    live.ui.apply_user_settings(stored);
    live.advance();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(live.ui.user_settings(), stored);
    EXPECT_TRUE(live.ui.api().always_on_top());
  });
}

TEST(PreviewUiSettings, OneToggleIsOneReportWithEverySetting) {
  on_fresh_thread([] {
    LiveUi live;
    std::vector<PreviewUserSettings> sent;
    live.ui.on_user_settings_changed([&](const PreviewUserSettings& settings) { sent.push_back(settings); });
    live.ui.apply_user_settings({false, true, false, false, false, false});
    live.advance();
    live.ui.set_show_console(true);
    live.advance();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (PreviewUserSettings{false, true, false, false, false, true}));
    // The value it already has reports nothing.
    live.ui.set_show_console(true);
    live.advance();
    EXPECT_EQ(sent.size(), 1u);
    // Two changes before the handlers run are reported once, with both.
    live.ui.api().set_always_on_top(true);
    live.ui.set_show_outline(true);
    live.advance();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (PreviewUserSettings{true, true, false, true, false, true}));
  });
}

TEST(PreviewUiApi, CallbacksWithoutAHandlerGiveTheDefault) {
  on_fresh_thread([] {
    LiveUi live;
    Api api = live.ui.api();
    EXPECT_FALSE(api.invoke_can_drop()(DataTransfer{}, Length{1}, Length{2}, true));
    EXPECT_EQ(api.invoke_set_json_preview_data()("c", "p", "{}", true), "");
    EXPECT_EQ(api.invoke_highlight_positions()("file:///a.tarno", 3).row_count(), 0u);
    int reloads = 0;
    api.on_reload_preview([&] { ++reloads; });
    api.invoke_reload_preview()();
    EXPECT_EQ(reloads, 1);
    api.on_can_drop([](DataTransfer, Length x, Length y, bool flag) { return flag && x.value < y.value; });
    EXPECT_TRUE(api.invoke_can_drop()(DataTransfer{}, Length{1}, Length{2}, true));
  });
}

TEST(PreviewUiApi, PropertiesRoundTripWithTheirDefaults) {
  on_fresh_thread([] {
    LiveUi live;
    Api api = live.ui.api();
    EXPECT_TRUE(api.show_preview_ui());
    EXPECT_TRUE(api.auto_clear_console());
    EXPECT_EQ(api.control_key_name(), "control");
    EXPECT_EQ(api.preview_mode(), PreviewMode::local);
    EXPECT_EQ(api.drop_mark(), DropMark{});
    EXPECT_EQ(api.properties().row_count(), 3u);
    api.set_diagnostic_summary(DiagnosticSummary::errors);
    EXPECT_EQ(api.diagnostic_summary(), DiagnosticSummary::errors);
    api.set_remote_connection_state(RemoteConnectionState::pairing_required);
    EXPECT_EQ(api.remote_connection_state(), RemoteConnectionState::pairing_required);
    ElementInformation element{"Main", "root", 12, "file:///main.tarno", 4, "Rectangle"};
    api.set_current_element(element);
    EXPECT_EQ(api.current_element(), element);
    api.push_log_message({"file:///main.tarno", "hello", 3, 4, LogMessageLevel::Warning});
    api.push_log_message({"", "again", 0, 0, LogMessageLevel::Debug});
    ASSERT_EQ(api.log_messages().row_count(), 2u);
    EXPECT_EQ(tarno_interpreter::ValueConversion<LogMessage>::from_value(*api.log_messages().row_data(0))->message,
              "hello");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
