// A design's popups that never close by themselves, end to end: the real executable over
// pipes as an editor runs it, its preview window on a private X server, clicks through
// XTest. While such a popup is open the editing UI around the design still answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lsp_client.h"
#include "preview_road.h"

namespace tarno_lsp::design_popups {
namespace {

namespace fs = std::filesystem;
using tarno_testing::event_limit;
using testing::Area;
using testing::LspClient;
using testing::Rgb;
using testing::Screen;

const fs::path project = TARNO_DESIGN_POPUPS_PROJECT;

// The popup window's colour and the chosen mark's, as main.tarno writes them.
constexpr Rgb red{0xc8, 0x32, 0x32};

class DesignPopups : public testing::DesignRoadTest {
 public:
  DesignPopups() : DesignRoadTest(project, "main.tarno", "Stuck") {}

 protected:
  // The editor's session with `component` in the preview; false when it did not come.
  bool open_the_design(const std::string& component) {
    use_project(project, "main.tarno", component);
    if (!show_the_session_design()) return false;
    return true;
  }

  // Whether anything at (x, y) of the window differs from the picture `before`.
  bool changed_at(const Screen& before, int x, int y) const {
    const Screen now = server_->screenshot(window_);
    return !now.rgba.empty() && now.width == before.width &&
           testing::rgb_at(now, x, y) != testing::rgb_at(before, x, y);
  }

  bool red_shown() const {
    const Screen screen = server_->screenshot(window_);
    return !screen.rgba.empty() && testing::bounds_of(screen, red).has_value();
  }


};

// With the popup open, the header's design-mode toggle switches the mode and the Style
// box opens its list; the popup stays open over the design.
TEST_F(DesignPopups, TheHeaderAnswersWhileAPopupThatNeverClosesByItselfIsOpen) {
  ASSERT_TRUE(open_the_design("Stuck")) << "the design is not on the screen";
  server_->click(window_, design_.x + design_.width - 20, design_.y + design_.height - 20);
  ASSERT_TRUE(testing::wait_for([&] { return red_shown(); }, event_limit)) << "the popup did not open";

  EXPECT_TRUE(switch_design_mode_on(window_)) << "the design-mode toggle did not answer";

  const Screen before = server_->screenshot(window_);
  ASSERT_FALSE(before.rgba.empty());
  const std::vector<Area> boxes = testing::header_boxes(before);
  ASSERT_GT(boxes.size(), testing::style_box);
  const Area style = boxes[testing::style_box];
  server_->click(window_, style.centre_x(), style.centre_y());
  // The list opens below the box.
  EXPECT_TRUE(testing::wait_for([&] { return changed_at(before, style.centre_x(), style.bottom() + 30); }, event_limit))
      << "the Style box did not open its list";
  server_->key(XK_Escape);
  EXPECT_TRUE(
      testing::wait_for([&] { return !changed_at(before, style.centre_x(), style.bottom() + 30); }, event_limit))
      << "the Style box's list did not close";
  EXPECT_TRUE(red_shown()) << "the design's popup closed";
}

// The widget library's date picker, which closes only through its own buttons, leaves
// the panel toggles working.
TEST_F(DesignPopups, APanelOpensWhileTheDatePickerIsOpen) {
  ASSERT_TRUE(open_the_design("Dates")) << "the design is not on the screen";
  const Screen before = server_->screenshot(window_);
  server_->click(window_, design_.x + design_.width - 20, design_.y + design_.height - 20);
  ASSERT_TRUE(testing::wait_for([&] { return changed_at(before, design_.x + 40, design_.y + 40); }, event_limit))
      << "the date picker did not open";
  // The panel opens at the window's right edge, over the canvas there.
  const Screen shown = server_->screenshot(window_);
  ASSERT_TRUE(click_header(window_, testing::properties_toggle)) << "no properties toggle in the header";
  EXPECT_TRUE(testing::wait_for([&] { return changed_at(shown, shown.width - 40, shown.height / 2); }, event_limit))
      << "the properties panel did not open";
}

// A context menu of the design closes on a click on the header, and the click reaches the
// header: design mode switches on.
TEST_F(DesignPopups, AClickOnTheHeaderClosesTheDesignsMenuAndReachesTheHeader) {
  ASSERT_TRUE(open_the_design("Menus")) << "the design is not on the screen";
  const Screen before = server_->screenshot(window_);
  const int at_x = design_.x + 150, at_y = design_.y + 100;
  server_->move_pointer(window_, at_x, at_y);
  server_->press(3);
  server_->release(3);
  // The menu opens at the pointer, below and right of it.
  ASSERT_TRUE(testing::wait_for([&] { return changed_at(before, at_x + 20, at_y + 12); }, event_limit))
      << "the menu did not open";
  EXPECT_TRUE(switch_design_mode_on(window_)) << "the design-mode toggle did not answer";
  EXPECT_TRUE(testing::wait_for([&] { return !changed_at(before, at_x + 20, at_y + 12); }, event_limit))
      << "the menu stayed open";
  EXPECT_FALSE(red_shown()) << "the menu's entry was chosen";
}

}  // namespace
}  // namespace tarno_lsp::design_popups
