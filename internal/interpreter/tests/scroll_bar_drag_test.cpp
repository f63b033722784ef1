// Dragging a scroll view's thumb in each style: the content follows the pointer's
// travel, also when the content's size changes while the button is held.
#include <string>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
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

// A 200 × 100 view over content 200 px wide, as high as `tall` says: only the
// vertical bar shows, 14 px wide at the right edge, its arrows taking 12 px at
// each end of the 96 px bar while the pointer is over it.
constexpr const char* source = R"tarno(
import { ScrollView } from "std-widgets.tarno";
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <length> tall: 400px;
    out property <float> scrolled: -view.content-y / 1px;
    view := ScrollView {
        x: 0px;
        y: 0px;
        width: 200px;
        height: 100px;
        content-width: 200px;
        content-height: root.tall;
    }
}
)tarno";

class ScrollBarDrag : public ::testing::TestWithParam<const char*> {};

TEST_P(ScrollBarDrag, TheDragStartsAfreshWhenTheScrollRangeChanges) {
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    i_tarno_compiler::CompilerConfiguration configuration;
    configuration.style = GetParam();
    BuildResult result =
        build_from_source(source, SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
    for (const auto& diagnostic : result.diagnostics) {
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    }
    ASSERT_EQ(result.components.size(), 1u);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance instance = result.components.begin()->second.create(adapter);
    auto send = [&](WindowEvent event) {
      adapter->window().dispatch_event(event);
      i_tarno_core::context::current_context()->update_timers_and_animations();
    };
    auto scrolled = [&] { return instance.get_property("scrolled").value_or(Value()).number_or(-1); };

    // Range 300 px over a free track of 72 - 18 px: 9 px of travel scroll 50 px.
    send({WindowEvent::PointerMoved{LogicalPosition{191, 20}}});
    send({WindowEvent::PointerPressed{LogicalPosition{191, 20}}});
    send({WindowEvent::PointerMoved{LogicalPosition{191, 29}}});
    EXPECT_NEAR(scrolled(), 50, 0.01);

    // The content grows under the held thumb (rows measured as they come into
    // view): range 600 px over 72 - 16 px. The travel so far is not scaled
    // again, only what follows: 7 px more scroll 75 px.
    ASSERT_TRUE(instance.set_property("tall", Value(700.0)));
    i_tarno_core::context::current_context()->update_timers_and_animations();
    EXPECT_NEAR(scrolled(), 50, 0.01);
    send({WindowEvent::PointerMoved{LogicalPosition{191, 36}}});
    EXPECT_NEAR(scrolled(), 125, 0.01);
    send({WindowEvent::PointerReleased{LogicalPosition{191, 36}}});

    // A new press starts from where the content stands.
    send({WindowEvent::PointerPressed{LogicalPosition{191, 40}}});
    send({WindowEvent::PointerMoved{LogicalPosition{191, 33}}});
    EXPECT_NEAR(scrolled(), 50, 0.01);
    send({WindowEvent::PointerReleased{LogicalPosition{191, 33}}});
  });
}

INSTANTIATE_TEST_SUITE_P(EachStyle, ScrollBarDrag, ::testing::Values("fluent", "material", "cupertino", "cosmic"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarno_interpreter
