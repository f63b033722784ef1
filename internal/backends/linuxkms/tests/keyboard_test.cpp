/*
 * Checks how evdev key codes become text and the quit chord. Each test feeds presses and releases
 * to one KeyboardTranslator, whose modifier state carries over from key to key, so the order of
 * the calls matters. The fixture pins the xkb environment to the US layout, and the last test
 * calls the keysym conversion directly.
 */
#include "backends/linuxkms/poll_backend/input/keyboard.h"

#include <linux/input-event-codes.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace i_tarno_backend_linuxkms::poll_backend::input {
namespace {

// The keymap of the default rules with the US layout, whatever the machine says.
class Keyboard : public ::testing::Test {
 protected:
  // libxkbcommon falls back to these variables when no names are given, so they must be settled
  // before a test sends its first key.
  void SetUp() override {
    for (const char* name : {"XKB_DEFAULT_RULES", "XKB_DEFAULT_MODEL", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"}) {
      unsetenv(name);
    }
    setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  }
  void TearDown() override { unsetenv("XKB_DEFAULT_LAYOUT"); }
};

TEST_F(Keyboard, KeysBecomeCharactersOrKeyCodes) {
  KeyboardTranslator keyboard;
  // The steps share one translator and depend on their order: A gives "A" only while Shift is
  // held. A release carries the same text as its press. Function keys follow one another, so F12
  // lies eleven above F1: 0xf704 + 11 = 0xf70f.
  const struct {
    std::uint32_t code;
    bool pressed;
    std::optional<std::string> text;
  } steps[] = {
      {KEY_A, true, "a"},
      {KEY_A, false, "a"},
      {KEY_LEFTSHIFT, true, "\x10"},
      {KEY_A, true, "A"},
      {KEY_A, false, "A"},
      {KEY_LEFTSHIFT, false, "\x10"},
      {KEY_BACKSPACE, true, "\b"},
      {KEY_ENTER, true, "\n"},
      {KEY_LEFT, true, "\uf702"},
      {KEY_F1, true, "\uf704"},
      {KEY_F12, true, "\uf70f"},
      {KEY_DELETE, true, "\x7f"},
      {KEY_SPACE, true, " "},
      {KEY_RIGHTALT, true, std::nullopt},  // Alt_R has no character and sends nothing
      {KEY_RIGHTALT, false, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.code);
    const TranslatedKey key = keyboard.key(step.code, step.pressed);
    EXPECT_EQ(key.text, step.text);
    EXPECT_FALSE(key.quit);
  }
}

TEST_F(Keyboard, ControlAltBackspaceOrDeleteQuitsOnPressOnly) {
  KeyboardTranslator keyboard;
  // Both modifiers stay down until the release of Alt below. The chord still yields its text, so
  // quitting does not swallow the key, and the release of Backspace does not quit a second time.
  keyboard.key(KEY_LEFTCTRL, true);
  keyboard.key(KEY_LEFTALT, true);
  const TranslatedKey backspace = keyboard.key(KEY_BACKSPACE, true);
  EXPECT_TRUE(backspace.quit);
  EXPECT_EQ(backspace.text, "\b");
  EXPECT_FALSE(keyboard.key(KEY_BACKSPACE, false).quit);
  EXPECT_TRUE(keyboard.key(KEY_DELETE, true).quit);
  keyboard.key(KEY_LEFTALT, false);
  // Control is still held here, but it does not quit without Alt.
  EXPECT_FALSE(keyboard.key(KEY_DELETE, true).quit);
}

TEST_F(Keyboard, AKeymapThatDoesNotCompileMeansNoKeyboardAndOneWarning) {
  setenv("XKB_DEFAULT_LAYOUT", "no-such-layout-anywhere", 1);
  // Construction does not compile the keymap: the capture starts after this line and still catches
  // the warning, which the first key brings out.
  KeyboardTranslator keyboard;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(keyboard.key(KEY_A, true).text);
  EXPECT_FALSE(keyboard.key(KEY_A, false).text);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // Cuts off what libxkbcommon itself may print before the warning. Comparing everything from
  // there to the end also proves that the second key did not warn again.
  EXPECT_EQ(warnings.substr(warnings.find("Warning: ")), "Warning: Error compiling keymap; keyboard input is ignored\n");
}

TEST(KeysymCharacter, KeepsScalarValuesOnly) {
  EXPECT_EQ(keysym_character(0x1000ff74), U'\u0019');
  EXPECT_EQ(keysym_character(0x1008ff28), U'\uf734');
  // Such keysyms are 0x1000000 plus the code point. This one leaves 0xe9, while the next leaves
  // 0xd800, which is no scalar value and gives nothing.
  EXPECT_EQ(keysym_character(0x10000e9), U'\u00e9');  // Unicode keysyms
  EXPECT_EQ(keysym_character(0x100d800), std::nullopt);  // a surrogate
  EXPECT_EQ(keysym_character(0xffea), std::nullopt);     // Alt_R
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::poll_backend::input
