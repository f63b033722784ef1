// Starting the preview process's UI: without a platform on the thread the
// default backend is made, and when it cannot be the preview stops with that
// backend's own error before it talks to the language server. While the UI
// compiles, the server's messages that act on it wait for it and the design's
// are taken.
#include "lsp/preview/run_preview.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/engine_fixture.h"

namespace tarno_lsp::preview {
namespace {

TEST(RunPreview, ABackendThatCannotBeMadeIsTheAnswer) {
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_EQ(i_tarno_core::context::current_context(), nullptr);
    const char* before = std::getenv("TARNO_BACKEND");
    const std::string saved = before ? before : "";
    ::setenv("TARNO_BACKEND", "nowhere", 1);
    auto ran = run_preview(true, false);
    if (before)
      ::setenv("TARNO_BACKEND", saved.c_str(), 1);
    else
      ::unsetenv("TARNO_BACKEND");
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().to_string(), "nowhere backend requested but it is not available");
  });
}

TEST(EarlyMessages, TheUiIsToldWhatCameBeforeItAndTheDesignsBuildWaitsForIt) {
  namespace to = i_tarno_live_preview::protocol::lsp_to_preview;
  using engine_testing::kMain;
  i_tarno_core::testing::on_fresh_thread([] {
    engine_testing::Engine engine;
    const std::shared_ptr<EditingUi> ui = engine_ui();
    attach_editing_ui(nullptr);
    EarlyMessages early;
    to::SetConfiguration configuration;
    configuration.config.hide_ui = true;
    early.take(std::move(configuration));
    early.take(to::SetUserSettings{"preview-settings.json", R"({"version": 1, "show_console": true})"});
    to::SetContents contents;
    contents.url = {kMain, 1};
    contents.contents = "export component Main inherits Window { width: 40px; height: 30px; }";
    early.take(std::move(contents));
    early.take(to::ShowPreview{{kMain, std::nullopt}});
    engine.settle();
    EXPECT_TRUE(engine.ui->calls.empty());
    EXPECT_EQ(borrow()->source_code.count(kMain), 1u);
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::PreLoading);

    attach_editing_ui(ui);
    early.ui_is_there(*engine.ui);
    engine.settle();
    EXPECT_EQ(engine.ui->of("hidden"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(engine.ui->of("settings"), (std::vector<std::string>{"console"}));
    EXPECT_EQ(engine.ui->builds(), 1);
    EXPECT_EQ(engine.ui->of("front"), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(*borrow()->component_instance);

    // From now on every message is taken at once.
    early.take(to::SetUserSettings{"preview-settings.json", R"({"version": 1, "show_console": false})"});
    EXPECT_EQ(engine.ui->of("settings"), (std::vector<std::string>{"console", "-"}));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
