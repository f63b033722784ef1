// The time picker popup of each style, switched to typing the time: the minute field that
// the clock does not set draws its digits in the same text colour as when it shows the
// time, not in the selected field's, so that they read on the field's light background.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/window/window_event.h"
#include "interpreter/api.h"
#include "interpreter/tests/value_printer.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::window::WindowEvent;
using i_tarno_renderer_software::PremultipliedRgbaColor;

// The window measures 360 by 560 like kSize in the test, so the popup placed at 0, 0 is drawn from
// the corner of the rendered buffer. The function open exists so that the test can show the popup
// from C++ by name.
constexpr const char* kPicker = R"tarno(
import { TimePickerPopup } from "std-widgets.tarno";
export component Main inherits Window {
    width: 360px;
    height: 560px;
    public function open() { picker.show(); }
    picker := TimePickerPopup {
        x: 0px;
        y: 0px;
        time: { hour: 10, minute: 48, second: 0 };
        use-24-hour-format: true;
    }
}
)tarno";

// The first item of the tree, depth first, that carries the accessible label.
std::optional<item_tree::ItemRc> labelled(const item_tree::ItemTreeRc& tree, const std::string& label) {
  // The stack starts with item 0 of the tree. The item at its back is visited next, so what is
  // pushed last is searched first.
  std::vector<item_tree::ItemRc> pending{item_tree::ItemRc(tree, 0)};
  while (!pending.empty()) {
    item_tree::ItemRc item = pending.back();
    pending.pop_back();
    i_tarno_core::string::SharedString text;
    // The text counts only when the call returns true. An item without a label, or with another
    // one, is passed over, but its children are still searched.
    if (tree.vtable()->accessible_string_property(item.item_tree().borrow(), item.index(),
                                                    i_tarno_core::items::AccessibleTextProperty::label, text) &&
        text.as_str() == label)
      return item;
    std::vector<item_tree::ItemRc> children;
    for (auto child = item.first_child(); child; child = child->next_sibling()) children.push_back(*child);
    // Children go on in reverse so that the first child ends up at the back: for children A and B
    // the stack gets B, A, and the whole subtree of A is searched before B.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return std::nullopt;
}

// Serves the failure message only. Each channel takes two hex digits, so red 255, green 0, blue
// 16, alpha 255 reads #ff0010ff.
std::string colour(PremultipliedRgbaColor pixel) {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", pixel.red, pixel.green, pixel.blue, pixel.alpha);
}

// The colour of the minute field's digits as drawn: of its pixels the one farthest from
// the colour at the field's left edge, its background.
PremultipliedRgbaColor ink(i_tarno_renderer_software::SoftwareWindowAdapter& adapter, const item_tree::ItemTreeRc& popup) {
  const auto size = adapter.size();
  // The braces widen the width before the multiplication, so the product is formed in size_t. The
  // buffer holds whole rows of size.width pixels, the same stride that is passed to render and
  // used by `at`.
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{size.width} * size.height);
  (void)adapter.software().render<PremultipliedRgbaColor>(pixels, size.width);
  const auto minute = labelled(popup, "Minute");
  if (!minute) {
    ADD_FAILURE() << "no minute field";
    return {};
  }
  const auto field = minute->geometry();
  // The mapped position is used as a pixel index without any scale factor, so the sampling relies
  // on one logical pixel being one pixel of the buffer.
  const auto origin = minute->map_to_native_window({0, 0});
  // One pixel is taken off each side to keep the field's outline out of the samples. With an
  // origin at 10.5 and a width of 96, left is 11 and right is 105, and the loop below reads
  // columns 11 to 104.
  const int left = static_cast<int>(origin.x) + 1, top = static_cast<int>(origin.y) + 1;
  const int right = static_cast<int>(origin.x + field.width) - 1, bottom = static_cast<int>(origin.y + field.height) - 1;
  // `at` indexes the vector unchecked, so the rectangle has to lie inside the buffer and hold at
  // least one pixel before anything is read.
  if (left < 0 || top < 0 || right > static_cast<int>(size.width) || bottom > static_cast<int>(size.height) ||
      left >= right || top >= bottom) {
    ADD_FAILURE() << "the minute field lies outside the window";
    return {};
  }
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * size.width + static_cast<std::size_t>(x)]; };
  // Halfway down the left edge the sample is clear of the field's corners and of digits that do
  // not reach that edge.
  const PremultipliedRgbaColor background = at(left, (top + bottom) / 2);
  // Sums the differences of the four channels: 250, 250, 250, 255 against 0, 0, 0, 255 gives 750.
  auto distance = [&](PremultipliedRgbaColor pixel) {
    return std::abs(pixel.red - background.red) + std::abs(pixel.green - background.green) +
           std::abs(pixel.blue - background.blue) + std::abs(pixel.alpha - background.alpha);
  };
  // Starting from the background means a field with no digits drawn returns its background colour.
  // Blended pixels at a digit's edge lie between the two colours, so a fully covered pixel wins
  // over them.
  PremultipliedRgbaColor farthest = background;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (distance(at(x, y)) > distance(farthest)) farthest = at(x, y);
  return farthest;
}

// The parameter is the style name, which goes into the compiler configuration before the design is
// built.
class TimePickerTyping : public ::testing::TestWithParam<const char*> {};

TEST_P(TimePickerTyping, TheMinuteFieldKeepsItsTextColour) {
  i_tarno_compiler::CompilerConfiguration configuration;
  configuration.style = GetParam();
  BuildResult result =
      build_from_source(kPicker, SourcePath::file("/nonexistent-tarno-test/main.tarno"), configuration);
  // Errors are all reported before the assertion below ends the test, so a style that fails to
  // compile shows its reasons.
  for (const auto& diagnostic : result.diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
  ASSERT_TRUE(result.components.contains("Main"));
  // This refers into `result`, which therefore has to outlive the lambda that captures the
  // reference.
  const ComponentDefinition& definition = result.components.at("Main");
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    constexpr i_tarno_core::item_rendering::PhysicalSize kSize{360, 560};
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make(kSize);
    ComponentInstance instance = definition.create(adapter);
    ASSERT_TRUE(adapter->window().inner().show());
    adapter->resize(kSize);
    ASSERT_TRUE(instance.invoke("open", {}));
    auto& window = adapter->window().inner();
    // With exactly one popup open, the front one must be the picker. Its tree is kept for both
    // measurements, and the labels searched after the click are looked up in that same tree.
    ASSERT_EQ(window.active_popups().size(), 1u);
    const item_tree::ItemTreeRc popup = window.active_popups().front()->component;

    // The reference colour has to be taken before the click, while the clock still sets the time.
    const PremultipliedRgbaColor shown = ink(*adapter, popup);
    const auto typing = labelled(popup, "Type the time");
    ASSERT_TRUE(typing);
    const auto size = typing->geometry();
    // The middle of the button, in window coordinates. Move, press and release all use this one
    // point, so together they make a click on it.
    const auto at = typing->map_to_native_window({size.width / 2, size.height / 2});
    adapter->window().dispatch_event({WindowEvent::PointerMoved{at}});
    adapter->window().dispatch_event({WindowEvent::PointerPressed{at}});
    adapter->window().dispatch_event({WindowEvent::PointerReleased{at}});
    // This label is the proof that the click took effect. Without the check, a missed click would
    // measure the clock view twice and the comparison below would pass for nothing.
    ASSERT_TRUE(labelled(popup, "Show clock")) << "the picker did not switch to typing";

    const PremultipliedRgbaColor typed = ink(*adapter, popup);
    EXPECT_EQ(typed, shown) << "typed in " << colour(typed) << ", shown in " << colour(shown);
    EXPECT_TRUE(window.hide());
  });
}

// Each style is compiled and measured on its own, so a failure names the style whose field changes
// colour.
INSTANTIATE_TEST_SUITE_P(EachStyle, TimePickerTyping,
                         ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"));

}  // namespace
}  // namespace tarno_interpreter
