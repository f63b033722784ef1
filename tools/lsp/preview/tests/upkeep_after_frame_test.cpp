// The editing UI's upkeep of a build (its document cache, outline, palettes) waits for
// the build's first frame and then runs once; the selection the build moved is set and
// shown in the editor before that frame.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "live_preview.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/panels/palette.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/undo_stack.h"
#include "lsp/preview/tests/drain_with_builds.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {
namespace {

namespace messages = i_tarno_live_preview::protocol::lsp_to_preview;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_live_preview::protocol::VersionedUrl;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

const std::string kUrl = "file:///upkeep-after-frame-test/main.tarno";

std::string design(const std::string& global_property, const std::string& last_child) {
  return "export global Theme { out property <color> " + global_property +
         ": #ff0000; }\n"
         "export component Main inherits Window {\n"
         "    width: 100px; height: 100px;\n"
         "    first := Rectangle { width: 20px; height: 20px; }\n"
         "    " +
         last_child + " := Rectangle { x: 40px; width: 20px; height: 20px; }\n}\n";
}

std::vector<std::string> texts_of(const ui::Model& model, const char* field) {
  std::vector<std::string> out;
  for (std::size_t row = 0; row < model.row_count(); ++row)
    if (std::optional<Value> value = model.row_data(row))
      if (const Struct* record = value->get_if<Struct>()) out.push_back(ui::field_or<std::string>(*record, field, ""));
  return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(UpkeepAfterFrame, TheSelectionIsShownBeforeTheFrameAndThePanelsFollowOnceAfterIt) {
  on_fresh_thread([] {
    auto platform = i_tarno_core::testing::TestPlatform::install();
    auto window = i_tarno_core::testing::TestWindowAdapter::make();
    auto created = ui::PreviewUi::create(window);
    ASSERT_TRUE(created) << created.error();
    auto host = std::make_shared<EditingUiHost>(std::move(*created));
    const ui::Api api = host->preview_ui().api();
    attach_editing_ui(host);
    setup_engine(api);
    auto to_lsp = std::make_shared<testing::SentToLsp>();
    borrow_mut()->to_lsp = to_lsp;
    // The load cycle's rounds up to its idle state, as the event loop turns them.
    auto build = [&] {
      do {
        platform->now += kReloadDelay;
        i_tarno_core::context::update_timers_and_animations();
        engine_testing::drain_with_builds(*platform);
      } while (borrow()->loading_state != PreviewFutureState::Pending);
    };
    // The event loop's next look at its timers, after the frame.
    auto after_frame = [&] {
      platform->now += std::chrono::milliseconds(20);
      i_tarno_core::context::update_timers_and_animations();
      engine_testing::drain_with_builds(*platform);
    };

    lsp_to_preview(messages::SetContents{VersionedUrl{kUrl, 1}, design("accent", "second")});
    lsp_to_preview(messages::ShowPreview{{kUrl, std::nullopt}});
    build();
    after_frame();
    const i_tarno_compiler::SourcePath path = *i_tarno_editor_preview::source_path_of_url(kUrl);

    // A design move: the element goes a line down in the text the editor gets, with its
    // id and the global's property renamed; the selection waits for the build at the
    // element's new place.
    const std::string edited = "\n" + design("accenu", "secone");
    const auto moved_to = static_cast<std::uint32_t>(edited.find("Rectangle", edited.find("secone")));
    // The move's edit is on its way, as sending it leaves it, with where the element goes
    // in the text it makes.
    {
      auto state = borrow_mut();
      state->workspace_edit_in_flight = true;
      state->selection_after_edit = SelectionAfterEdit{kUrl, text_hash(edited), ElementSelection{path, 0, moved_to}};
      state->notify_editor_about_selection_after_update = true;
    }
    lsp_to_preview(messages::SetContents{VersionedUrl{kUrl, 2}, edited});
    build();

    // Before the frame: the selection stands at its element in the new instance, and the
    // editor is asked once to show where the element now is (line 6, column 15).
    ASSERT_TRUE(*borrow()->component_instance);
    ASSERT_TRUE(borrow()->element_selection);
    EXPECT_EQ(borrow()->element_selection->offset, moved_to);
    EXPECT_EQ(to_lsp->shown(), std::vector<std::string>{kUrl + ":5:14"});
    // What the frame does not show waits for it.
    EXPECT_TRUE(contains(texts_of(api.outline(), "element-id"), "second"));
    after_frame();

    EXPECT_TRUE(contains(texts_of(api.outline(), "element-id"), "secone"));
    EXPECT_FALSE(contains(texts_of(api.outline(), "element-id"), "second"));
    const std::vector<std::string> palette = texts_of(api.palettes(), "name");
    EXPECT_TRUE(contains(palette, "Theme.accenu"));
    EXPECT_FALSE(contains(palette, "Theme.accent"));
    ASSERT_TRUE(borrow()->element_selection);
    EXPECT_EQ(borrow()->element_selection->offset, moved_to);

    // Once: the next rounds change nothing, and the editor is not asked again.
    const ui::Model shown_palettes = api.palettes();
    const ui::Model shown_outline = api.outline();
    for (int i = 0; i < 3; ++i) after_frame();
    EXPECT_EQ(api.palettes().get(), shown_palettes.get());
    EXPECT_EQ(api.outline().get(), shown_outline.get());
    lsp_to_preview(messages::SetContents{VersionedUrl{kUrl, 3}, edited + "\n"});
    build();
    after_frame();
    EXPECT_EQ(to_lsp->shown().size(), 1u);
    engine_steps() = EngineSteps{};
    // As the preview does when its loop ends: a shown window keeps its tree.
    (void)host->hide_window();
  });
}

// The palette of the same document of the same cache is kept when the selection asks
// for it again, so its entries are not computed a second time.
TEST(UpkeepAfterFrame, APaletteOfTheSameSourceIsKept) {
  on_fresh_thread([] {
    auto platform = i_tarno_core::testing::TestPlatform::install();
    auto created = ui::PreviewUi::create(i_tarno_core::testing::TestWindowAdapter::make());
    ASSERT_TRUE(created) << created.error();
    const ui::Api api = created->api();
    auto cache = std::make_shared<i_tarno_editor_preview::DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    i_tarno_core::window::WindowAdapterRc adapter;
    set_palette(api, collect_palette(cache, kUrl, adapter));
    const auto* first = api.palettes().get();
    set_palette(api, collect_palette(cache, kUrl, adapter));
    EXPECT_EQ(api.palettes().get(), first);
    set_palette(api, collect_palette(cache, kUrl + "x", adapter));
    EXPECT_NE(api.palettes().get(), first);
    const auto* other_url = api.palettes().get();
    auto other_cache = std::make_shared<i_tarno_editor_preview::DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    set_palette(api, collect_palette(other_cache, kUrl + "x", adapter));
    EXPECT_NE(api.palettes().get(), other_url);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
