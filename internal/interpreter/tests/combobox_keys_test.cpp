// The open list of each style's combo box takes the keyboard: the arrows, Home and End
// mark a row, Return or Space chooses it, Escape leaves the value as it was.
#include <string>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_event.h"
#include "interpreter/api.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::LogicalPosition;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using i_tarno_core::window::WindowEvent;

// The keys' texts as the window system's keys arrive.
constexpr const char* down = "\xEF\x9C\x81";
constexpr const char* up = "\xEF\x9C\x80";
constexpr const char* end = "\xEF\x9C\xAB";
constexpr const char* home = "\xEF\x9C\xA9";
constexpr const char* enter = "\n";
constexpr const char* escape = "\x1b";

// Twenty rows: more than the list shows at once.
constexpr const char* source = R"tarno(
import { ComboBox } from "std-widgets.tarno";
export component Main inherits Window {
    width: 300px;
    height: 500px;
    out property <string> value: box.current-value;
    out property <int> index: box.current-index;
    out property <string> chosen;
    box := ComboBox {
        x: 20px;
        y: 200px;
        width: 200px;
        height: 32px;
        model: ["r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9",
                "r10", "r11", "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19"];
        selected(value) => { root.chosen = value; }
    }
}
)tarno";

class ComboBoxKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(ComboBoxKeys, TheOpenListMovesWithTheArrowsAndChoosesWithReturn) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    i_tarno_compiler::CompilerConfiguration configuration;
    configuration.style = GetParam();
    BuildResult result =
        build_from_source(source, SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    ASSERT_EQ(result.components.size(), 1u);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {300, 500};
    ComponentInstance instance = result.components.begin()->second.create(adapter);
    i_tarno_core::window::WindowInner& window = adapter->inner();
    const auto open = [&] {
      const LogicalPosition at{120, 216};
      adapter->window().dispatch_event({WindowEvent::PointerMoved{at}});
      adapter->window().dispatch_event({WindowEvent::PointerPressed{at}});
      adapter->window().dispatch_event({WindowEvent::PointerReleased{at}});
      // Away from the list, so that no row shows the pointer's hover.
      adapter->window().dispatch_event({WindowEvent::PointerMoved{{290, 490}}});
    };
    const auto key = [&](const char* text) {
      adapter->window().dispatch_event({WindowEvent::KeyPressed{text}});
      adapter->window().dispatch_event({WindowEvent::KeyReleased{text}});
    };

    open();
    ASSERT_EQ(window.active_popups().size(), 1u);
    key(down);
    key(down);
    key(down);
    key(up);
    // Marking a row chooses nothing yet.
    EXPECT_EQ(instance.get_property("index"), Value(0.0));
    key(enter);
    EXPECT_TRUE(window.active_popups().empty());
    EXPECT_EQ(instance.get_property("value"), Value::string("r2"));
    EXPECT_EQ(instance.get_property("chosen"), Value::string("r2"));

    // The marked row starts at the current one, and stops at the ends.
    open();
    ASSERT_EQ(window.active_popups().size(), 1u);
    key(end);
    key(down);
    key(" ");
    EXPECT_TRUE(window.active_popups().empty());
    EXPECT_EQ(instance.get_property("value"), Value::string("r19"));

    open();
    key(home);
    key(up);
    key(down);
    key(escape);
    EXPECT_TRUE(window.active_popups().empty());
    EXPECT_EQ(instance.get_property("value"), Value::string("r19"));
    // The box has the keyboard again: Up steps its value as it does closed.
    key(up);
    EXPECT_EQ(instance.get_property("value"), Value::string("r18"));
  });
}

INSTANTIATE_TEST_SUITE_P(Styles, ComboBoxKeys, ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"));

}  // namespace
}  // namespace tarno_interpreter
