// The panels an update of the previewed component refreshes: the library, the
// simulation data and the palette, on the live editing UI.
#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/preview_area.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/panels/palette.h"
#include "lsp/preview/panels/search_model.h"
#include "lsp/preview/panels/simulation_data.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {
namespace {

using tarno_interpreter::Struct;
using tarno_interpreter::Value;

TEST(PreviewedComponentPanelsTest, AnUpdateRefreshesLibraryDataAndPalette) {
  i_tarno_core::testing::on_fresh_thread([] {
    // The design holds one thing for each of two panels: count for the simulation data and
    // Theme.accent for the palette.
    const std::string text =
        "export global Theme { out property <color> accent: #ff0000; }\n"
        "export component A { in property <int> count: 3; Rectangle { background: Theme.accent; } }";
    testing::LivePreview live(text);
    live.run(text);
    const ui::Api api = live.api();
    // Connected before the update, which is the call whose effect on the panels is checked below.
    connect_engine_parts();
    const std::string url = testing::url_of("main.tarno");
    // No component name is given, so the component is looked up from the URL alone.
    update_previewed_component(live.cache, previewed_component_info(*live.cache, url, std::nullopt), url, std::nullopt);

    // The cast gives null for any other model type, so this also checks that the library is shown
    // through a SearchModel.
    EXPECT_NE(api.known_components().as<SearchModel>(), nullptr);
    EXPECT_GT(api.known_components().row_count(), 0u);
    const ui::Model containers = api.preview_data();
    // Row 0 is dereferenced next, so the test must stop here when there is none. That first row is
    // the component's own container, "<MAIN>".
    ASSERT_GE(containers.row_count(), 1u);
    EXPECT_EQ(ui::field_or<std::string>(*containers.row_data(0)->get_if<Struct>(), "container-id", ""), "<MAIN>");
    const auto* palette = api.palettes().as<ui::palette::PaletteModel>();
    ASSERT_NE(palette, nullptr);
    // The CSS colours fill other rows of the palette, so the loop looks for the name anywhere and
    // does not rely on a position.
    bool has_accent = false;
    for (std::size_t i = 0; i < palette->row_count(); ++i) {
      const Value row = *palette->row_data(i);
      has_accent = has_accent || ui::field_or<std::string>(*row.get_if<Struct>(), "name", "") == "Theme.accent";
    }
    EXPECT_TRUE(has_accent);
    // Assigns a default EngineSteps, so that nothing set during the test stays in it.
    engine_steps() = EngineSteps{};
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
