// The editing UI's style list and library switch what the preview shows: a style change
// rebuilds the shown design with that style, keeping the values the user set and the
// selection, and "Show Preview" of a library entry previews that component.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "editor-preview/document_cache.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/remote/remote.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/engine_fixture.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview {
namespace {

namespace messages = i_tarno_live_preview::protocol::lsp_to_preview;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_live_preview::protocol::VersionedUrl;
using tarno_interpreter::Value;

const std::string kStyledUrl = "file:///style-and-preview-switch-test/main.tarno";

// `count` can be set from outside, so a test can tell a kept value from the default 1. `Second` is
// there to be switched to, and its `which` shows that it was. The tests find the button by `Button
// {`, which the import's `Button }` does not match.
const std::string kStyledDesign =
    "import { Button } from \"std-widgets.tarno\";\n"
    "export component Second inherits Window { in-out property <int> which: 2; }\n"
    "export component Main inherits Window {\n"
    "    in-out property <int> count: 1;\n"
    "    width: 100px; height: 60px;\n"
    "    Button { text: \"Go\"; }\n"
    "}\n";

// The real editing UI with the whole engine set up on it, as the preview process runs.
struct EditedPreview {
  // Installed as a member so that it is in place before the constructor body creates the UI and
  // its window.
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<EditingUiHost> host;
  std::shared_ptr<ui::Api> api;
  std::shared_ptr<testing::SentToLsp> lsp = std::make_shared<testing::SentToLsp>();

  EditedPreview() {
    auto created = ui::PreviewUi::create(i_tarno_core::testing::TestWindowAdapter::make());
    if (!created) {
      ADD_FAILURE() << created.error();
      // A constructor cannot return a failure and the rest needs the UI, so the reason is reported
      // and the process stops.
      std::abort();
    }
    host = std::make_shared<EditingUiHost>(std::move(*created));
    api = host->api();
    attach_editing_ui(host);
    // The connection every handler sends on: the menu actions must send nothing.
    borrow_mut()->to_lsp = lsp;
    setup_engine(*api);
    // Hands over the document without previewing anything. Nothing is shown until a test sends
    // ShowPreview and calls `settle()`.
    lsp_to_preview(messages::SetContents{VersionedUrl{kStyledUrl, 1}, kStyledDesign});
  }
  ~EditedPreview() {
    // Remote discovery is held outside this object, so it is dropped here by hand and does not
    // outlast the test.
    remote::remote_discovery().reset();
    // As the preview does when its loop ends: a shown window keeps its tree.
    (void)host->hide_window();
  }

  // Lets pending reloads finish without real waiting. Each round moves the test clock by a full
  // `kReloadDelay`, fires the timers now due, then drains the queued work and builds. The order
  // matters: timers see the new time first, and what they start is drained in the same round. A
  // delay begun while draining falls due in the next round.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      platform->now += kReloadDelay;
      i_tarno_core::context::update_timers_and_animations();
      engine_testing::drain_with_builds(*platform);
    }
  }
  // The instance shown at the time of the call. A rebuild puts another in its place, so call this
  // again after `settle()` rather than keeping the result. With nothing shown there is no value to
  // return, and the process stops.
  static tarno_interpreter::ComponentInstance shown() {
    std::optional<tarno_interpreter::ComponentInstance> instance = *borrow()->component_instance;
    if (!instance) {
      ADD_FAILURE() << "nothing is shown";
      std::abort();
    }
    return *instance;
  }
  // The style the shown design was compiled with.
  static std::string shown_style() {
    // Each step is kept in a local so that `definition` and `instance` live as long as `loader` is
    // used.
    const tarno_interpreter::ComponentInstance instance = shown();
    const auto definition = instance.definition();
    const auto loader = definition.type_loader();
    return loader ? loader->style : "no loader";
  }
  // A style not in the list gives the list's size, one past the last valid index, which is what
  // the ASSERT_LT below rules out.
  static std::int32_t index_of(const std::string& style) {
    const std::vector<std::string> styles = known_styles().first;
    return static_cast<std::int32_t>(std::find(styles.begin(), styles.end(), style) - styles.begin());
  }
};

TEST(ChangeStyle, RebuildsWithTheChosenStyleKeepingValuesAndSelection) {
  on_fresh_thread([] {
    EditedPreview preview;
    lsp_to_preview(messages::ShowPreview{{kStyledUrl, "Main"}});
    preview.settle();
    const std::string first = EditedPreview::shown_style();
    // Picks a style that differs from the one in use, whichever that is, so that the switch is a
    // real change.
    const std::string other = first == "material" ? "fluent" : "material";
    ASSERT_LT(static_cast<std::size_t>(EditedPreview::index_of(other)), known_styles().first.size());
    ASSERT_EQ(preview.api->current_style(), EditedPreview::index_of(first));

    // 10 differs from the default 1, so finding it after the rebuild proves the value was carried
    // over and not initialised again.
    ASSERT_TRUE(EditedPreview::shown().set_property("count", Value::number(10)));
    const auto button = static_cast<std::uint32_t>(kStyledDesign.find("Button {"));
    element_selection::select_element_at_source_code_position(*i_tarno_editor_preview::source_path_of_url(kStyledUrl),
                                                              button, std::nullopt, SelectionNotification::Never);
    ASSERT_TRUE(borrow()->element_selection);

    // The callback carries no index: the handler reads `current_style`, so it has to be set before
    // the callback is invoked.
    preview.api->set_current_style(EditedPreview::index_of(other));
    preview.api->invoke_style_changed()();
    // The choice is stored at once, before the rebuild that `settle()` completes.
    EXPECT_EQ(borrow()->config.overrides.style, other);
    preview.settle();

    EXPECT_EQ(EditedPreview::shown_style(), other);
    EXPECT_EQ(EditedPreview::shown().definition().name(), "Main");
    EXPECT_EQ(preview.api->current_style(), EditedPreview::index_of(other));
    EXPECT_EQ(EditedPreview::shown().get_property("count"), Value::number(10));
    ASSERT_TRUE(borrow()->element_selection);
    // The selection is compared by source offset, which stays the same because the rebuild leaves
    // the text unchanged.
    EXPECT_EQ(borrow()->element_selection->offset, button);
  });
}

TEST(ChangeStyle, AnIndexOutsideTheListChoosesTheFirstStyleOrNone) {
  const std::vector<std::string> styles = known_styles().first;
  // The negative case expects the first entry both as the stored override and as the style the
  // design reports; the list must not begin with `native` for that comparison.
  ASSERT_NE(styles.front(), "native");
  struct Case {
    const char* name;
    std::int32_t index;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"negative", -3, styles.front()},
      // Past the end: no style of its own, the design builds with the default again.
      {"past the end", static_cast<std::int32_t>(styles.size()), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      EditedPreview preview;
      lsp_to_preview(messages::ShowPreview{{kStyledUrl, "Main"}});
      preview.settle();
      // The style used with no override set, taken before one is stored. It is what the design
      // must return to when the choice is cleared.
      const std::string first = EditedPreview::shown_style();
      // Stored beforehand so that an empty override after the callback proves it was cleared, not
      // merely left unset.
      borrow_mut()->config.overrides.style = "material";

      preview.api->set_current_style(c.index);
      preview.api->invoke_style_changed()();
      EXPECT_EQ(borrow()->config.overrides.style, c.stored);
      preview.settle();
      // For -3 this is the first style in the list; for an index equal to the list's size nothing
      // is stored and the style is `first` again.
      EXPECT_EQ(EditedPreview::shown_style(), c.stored.value_or(first));
    });
  }
}

TEST(ChangeStyle, WithNothingShownOnlyStoresTheStyle) {
  on_fresh_thread([] {
    EditedPreview preview;
    preview.api->set_current_style(EditedPreview::index_of("material"));
    preview.api->invoke_style_changed()();
    EXPECT_EQ(borrow()->config.overrides.style, "material");
    // Checked before `settle()`, which would run a wrongly started load to its end and hide it.
    // `Pending` is the state seen while no load has been started.
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
    preview.settle();
    EXPECT_FALSE(*borrow()->component_instance);
  });
}

TEST(ShowPreviewFor, PreviewsTheNamedComponentAndIgnoresABadUrl) {
  on_fresh_thread([] {
    EditedPreview preview;
    lsp_to_preview(messages::ShowPreview{{kStyledUrl, "Main"}});
    preview.settle();
    ASSERT_EQ(EditedPreview::shown().definition().name(), "Main");

    // The component's name comes first, then the URL of its document.
    preview.api->invoke_show_preview_for()("Second", kStyledUrl);
    preview.settle();
    // The state and the shown instance are checked apart: the first says what was asked for, the
    // second what was built.
    EXPECT_EQ(borrow()->current_component, (PreviewComponent{kStyledUrl, "Second"}));
    EXPECT_EQ(EditedPreview::shown().definition().name(), "Second");
    EXPECT_EQ(EditedPreview::shown().get_property("which"), Value::number(2));

    // Names `Main` while `Second` is shown, so acting on the request in spite of its URL would be
    // visible in both checks below.
    preview.api->invoke_show_preview_for()("Main", "not a url");
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
    preview.settle();
    EXPECT_EQ(borrow()->current_component, (PreviewComponent{kStyledUrl, "Second"}));
    EXPECT_EQ(EditedPreview::shown().definition().name(), "Second");
  });
}

// The menu's New, Open Demo, Share and About entries have no engine behind them: after
// the set-up they still do nothing.
TEST(MenuActions, NewDemoShareAndAboutLeaveThePreviewAsItIs) {
  on_fresh_thread([] {
    EditedPreview preview;
    lsp_to_preview(messages::ShowPreview{{kStyledUrl, "Main"}});
    preview.settle();
    // Counted after the preview has settled, since setting up and showing the design may send
    // messages of their own. What follows must add none.
    const std::size_t sent = preview.lsp->sent.size();
    preview.api->invoke_new_file()();
    preview.api->invoke_load_demo()("examples/todo/ui/todo.tarno");
    preview.api->invoke_share_permalink()();
    preview.api->invoke_show_about()();
    // As above, read before `settle()` could finish a load that one of the four actions had
    // started.
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
    preview.settle();
    EXPECT_EQ(borrow()->current_component, (PreviewComponent{kStyledUrl, "Main"}));
    EXPECT_EQ(preview.lsp->sent.size(), sent);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
