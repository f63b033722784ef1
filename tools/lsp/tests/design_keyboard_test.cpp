// A design's popups worked with the keyboard in the preview, end to end: the real
// executable over pipes as an editor runs it, its preview window on a private X server,
// clicks and keys through XTest, what they chose read from marks the design colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "lsp_client.h"
#include "preview_road.h"

namespace tarno_lsp::design_keyboard {
namespace {

namespace fs = std::filesystem;
using tarno_testing::event_limit;
using testing::Area;
using testing::LspClient;
using testing::Rgb;
using testing::Screen;

const fs::path project = TARNO_DESIGN_KEYBOARD_PROJECT;

// The marks' colours, as main.tarno writes them.
constexpr Rgb unmarked{0x32, 0x32, 0xc8};
constexpr Rgb chosen{0xc8, 0x32, 0x32};
constexpr Rgb canceled{0x32, 0xc8, 0x32};

class DesignKeyboard : public testing::DesignRoadTest {
 public:
  DesignKeyboard() : DesignRoadTest(project, "main.tarno", "Keys") {}

 protected:
  // The editor's session with the design in the preview, both marks shown; false when
  // it did not come.
  bool open_the_design() {
    if (!show_the_session_design()) return false;
    return testing::wait_for([&] { return marks_of(unmarked) == 2; }, event_limit);
  }

  // How many of the two marks show `colour`.
  int marks_of(Rgb colour) const {
    const Screen screen = server_->screenshot(window_);
    if (screen.rgba.empty()) return 0;
    int count = 0;
    for (const int y : {36, 96})
      if (testing::has_color(screen, design_.x + 320, design_.y + y, colour)) ++count;
    return count;
  }

  // Whether anything at (x, y) of the design differs from the picture `before`.
  bool changed_at(const Screen& before, int x, int y) const {
    const Screen now = server_->screenshot(window_);
    return !now.rgba.empty() && now.width == before.width &&
           testing::rgb_at(now, design_.x + x, design_.y + y) != testing::rgb_at(before, design_.x + x, design_.y + y);
  }


};

// The list a click opened takes the arrows and Return: two steps down choose "two".
TEST_F(DesignKeyboard, TheArrowsAndReturnChooseInAComboBoxsOpenList) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  const Screen before = server_->screenshot(window_);
  server_->click(window_, design_.x + 120, design_.y + 36);
  // The list opens over the box and below it.
  ASSERT_TRUE(testing::wait_for([&] { return changed_at(before, 120, 90); }, event_limit)) << "the list did not open";
  server_->key(XK_Down);
  server_->key(XK_Down);
  server_->key(XK_Return);
  EXPECT_TRUE(testing::wait_for([&] { return marks_of(chosen) == 1; }, event_limit))
      << "the keys did not choose the third value";
  EXPECT_TRUE(testing::wait_for([&] { return !changed_at(before, 120, 90); }, event_limit))
      << "the list is still open";
}

// A click on the clock's face gives it the keyboard; Escape still cancels the picker.
TEST_F(DesignKeyboard, EscapeCancelsATimePickerAfterAClickOnItsClock) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  const Screen before = server_->screenshot(window_);
  server_->click(window_, design_.x + 80, design_.y + 96);
  // The face's middle, half way down the picker, where no value lies.
  const int face_x = 20 + 170, face_y = 140 + 240;
  ASSERT_TRUE(testing::wait_for([&] { return changed_at(before, face_x, face_y); }, event_limit))
      << "the picker did not open";
  server_->click(window_, design_.x + face_x, design_.y + face_y);
  server_->key(XK_Escape);
  EXPECT_TRUE(testing::wait_for([&] { return marks_of(canceled) == 1; }, event_limit))
      << "Escape did not cancel the picker";
  EXPECT_TRUE(testing::wait_for([&] { return !changed_at(before, face_x, face_y); }, event_limit))
      << "the picker is still open";
}

}  // namespace
}  // namespace tarno_lsp::design_keyboard
