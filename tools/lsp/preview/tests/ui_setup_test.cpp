/*
 * Checks what the UI's API holds once the preview has installed its handlers: the style list with
 * its current index, the message log and the callbacks. The callbacks are invoked through the API
 * as the UI would do it, and their effect is read back from the API, from a global counter or from
 * the load cycle.
 */
#include "lsp/preview/ui_setup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/debug_log.h"
#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "lsp/preview/design/selection_stack.h"
#include "lsp/preview/engine/load.h"

namespace tarno_lsp::preview {
namespace {

using tarno_interpreter::Value;

TEST(UiSetupTest, StylesOfferNativeAndNotQt) {
  const auto [styles, native] = known_styles();
  ASSERT_GE(styles.size(), 2u);
  EXPECT_TRUE(std::is_sorted(styles.begin(), styles.end()));
  // The second value of the pair is an index into the sorted list, so sorting and index have to
  // agree.
  EXPECT_EQ(styles[static_cast<std::size_t>(native)], "native");
  EXPECT_EQ(std::count(styles.begin(), styles.end(), "qt"), 0);
  EXPECT_EQ(std::count(styles.begin(), styles.end(), "native"), 1);
}

TEST(UiSetupTest, TheStartUpStateAndItsCallbacks) {
  i_tarno_core::testing::on_fresh_thread([] {
    testing::LivePreview live("export component A { }");
    const ui::Api api = live.api();
    live.install_handlers();
    EXPECT_EQ(api.known_styles().row_count(), known_styles().first.size());
    EXPECT_EQ(api.current_style(), known_styles().second);
    api.push_log_message(ui::LogMessage{"f", "m", 1, 1, ui::LogMessageLevel::Error});
    EXPECT_EQ(api.log_messages().row_count(), 1u);
    // Only the difference counts, since the counter need not start at zero.
    const std::uint64_t clearings = i_tarno_core::debug_log::message_clearings();
    // The invoke_ accessor returns the callable; the second pair of parentheses runs it.
    api.invoke_clear_log_messages()();
    EXPECT_EQ(api.log_messages().row_count(), 0u);
    // A budget's message shown before is told again while the design still passes it.
    EXPECT_EQ(i_tarno_core::debug_log::message_clearings(), clearings + 1);

    SelectionStackFrame first;
    first.id = "first";
    SelectionStackFrame second;
    second.id = "second";
    second.is_selected = true;
    const ui::Model frames = i_tarno_core::model::VecModel<Value>::make({to_value(first), to_value(second)});
    EXPECT_EQ(frame_from_value(Value(api.invoke_find_selected_selection_stack_frame()(frames))).id, "second");
    // With no selected frame the callback answers with a frame whose id is empty, not with the
    // first one.
    const ui::Model none = i_tarno_core::model::VecModel<Value>::make({to_value(first)});
    EXPECT_EQ(frame_from_value(Value(api.invoke_find_selected_selection_stack_frame()(none))).id, "");
    // Nothing is shown: a rebuild asked for does nothing.
    api.invoke_reload_preview()();
    // A null timer also passes: what matters is that no reload is waiting.
    const LoadCycle& cycle = load_cycle();
    EXPECT_FALSE(cycle.reload_timer && cycle.reload_timer->running());
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
