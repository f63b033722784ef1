// The clickable widgets of each style answer a press and release of the pointer over
// them, as they answer their accessible default action.
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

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

// Both strings are pasted as text into the generated source, so the widget must be a name that
// std-widgets.tarno exports and the handler must be complete element body code, or empty.
struct Clickable {
  const char* widget;
  // What a click changes: the count of its clicked callback or its checked state.
  const char* handler;
};

struct Case {
  const char* style;
  Clickable clickable;
};

// GoogleTest finds this overload through the namespace of Case, and a failing case is then shown
// as, say, "fluent Button" instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.style << " " << c.clickable.widget; }

// Doubled braces come out of fmt as single ones, while {0} and {1} take the widget name and the
// handler. The widget covers x from 20 to 140 and y from 10 to 50, and the click points in the
// test depend on these numbers.
std::string source_of(const Clickable& clickable) {
  return fmt::format(R"tarno(
import {{ {0} }} from "std-widgets.tarno";
export component Main inherits Window {{
    width: 200px;
    height: 100px;
    out property <int> clicks;
    out property <bool> checked: widget.checked;
    widget := {0} {{
        x: 20px;
        y: 10px;
        width: 120px;
        height: 40px;
        text: "Go";
        {1}
    }}
}}
)tarno",
                     clickable.widget, clickable.handler);
}

class WidgetPointer : public ::testing::TestWithParam<Case> {};

TEST_P(WidgetPointer, APointerClickOverTheWidgetClicksIt) {
  const Case& c = GetParam();
  // A failed ASSERT inside the lambda returns from the lambda only, which still skips the
  // remaining steps because the whole test body is in it.
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    i_tarno_compiler::CompilerConfiguration configuration;
    configuration.style = c.style;
    BuildResult result = build_from_source(source_of(c.clickable),
                                           SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    // Must hold before begin() is dereferenced below; a source that did not compile stops here,
    // after its errors were reported.
    ASSERT_EQ(result.components.size(), 1u);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance instance = result.components.begin()->second.create(adapter);
    auto click = [&](LogicalPosition at) {
      adapter->window().dispatch_event({WindowEvent::PointerMoved{at}});
      adapter->window().dispatch_event({WindowEvent::PointerPressed{at}});
      adapter->window().dispatch_event({WindowEvent::PointerReleased{at}});
    };
    // Near a corner as well as in the middle: the whole widget takes the click.
    click({80, 30});
    // Five pixels inside the left edge (20) and the bottom edge (50).
    click({25, 45});
    // Two clicks bring a checked state back to false, which would also hold if neither had
    // arrived, so a third click must then turn it true. The button is judged by its counter, which
    // tells two clicks from none directly.
    const bool checkable = std::string(c.clickable.widget) != "Button";
    if (checkable) {
      EXPECT_EQ(instance.get_property("checked"), Value::boolean(false));
      click({80, 30});
      EXPECT_EQ(instance.get_property("checked"), Value::boolean(true));
    } else {
      EXPECT_EQ(instance.get_property("clicks"), Value(2.0));
    }
    // Outside it nothing happens.
    click({170, 80});
    if (checkable)
      EXPECT_EQ(instance.get_property("checked"), Value::boolean(true));
    else
      EXPECT_EQ(instance.get_property("clicks"), Value(2.0));
  });
}

std::vector<Case> cases() {
  const Clickable clickables[] = {
      {"Button", "checkable: true; clicked => { clicks += 1; }"},
      {"CheckBox", ""},
      {"Switch", ""},
  };
  std::vector<Case> out;
  // Four styles by three widgets give twelve cases.
  for (const char* style : {"fluent", "material", "cupertino", "cosmic"})
    for (const Clickable& clickable : clickables) out.push_back({style, clickable});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EachStyle, WidgetPointer, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores, so cases are named like "cosmic_Switch"; a style with a
                           // hyphen in its name would need replacing here.
                           return std::string(info.param.style) + "_" + info.param.clickable.widget;
                         });

}  // namespace
}  // namespace tarno_interpreter
