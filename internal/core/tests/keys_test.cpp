/*
 * Checks key shortcuts: how they are stored, matched against key events, shown to the user and in
 * debug form, and how common editing shortcuts are recognised. `make_keys` takes the key's text,
 * the modifiers, and two flags that make matching ignore shift and then alt. Keys are stored in
 * lowercase, and matching brings the event's text to the same form, so both sides must go through
 * the same case mapping. Display depends on the operating system, the debug form does not.
 */
#include "core/input/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/context/operating_system.h"
#include "core/input/events.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::input {
namespace {

using context::OperatingSystemType;

// The order is alt, control, shift, meta, the order of the fields. As all four are bool, a swapped
// pair would compile without a word.
KeyboardModifiers mods(bool alt, bool control, bool shift, bool meta) { return {alt, control, shift, meta}; }

TEST(Keys, StoredLowercaseWithTheFullMapping) {
  EXPECT_EQ(make_keys("A", {}, false, false).key, "a");
  EXPECT_EQ(make_keys("É", {}, false, false).key, "é");
  EXPECT_EQ(make_keys("ΣΑΣ", {}, false, false).key, "σας");  // the final form in a word
  EXPECT_EQ(make_keys("\xEF\x9C\x88", {}, false, false).key, "\xEF\x9C\x88");  // F5 stays
}

// The whole text has to match, so "ab" does not trigger "a", and modifiers must be equal unless a
// flag ignores them: an extra meta is enough to fail. With shift ignored, "A" typed with shift
// still matches "a". An empty key matches nothing, not even an event with empty text.
TEST(Keys, Matches) {
  struct Case {
    Keys keys;
    const char* text;
    KeyboardModifiers modifiers;
    bool expected;
  };
  const KeyboardModifiers none{};
  const Case cases[] = {
      {make_keys("a", mods(false, true, false, false), false, false), "A", mods(false, true, false, false), true},
      {make_keys("a", mods(false, true, false, false), false, false), "a", mods(false, false, false, false), false},
      {make_keys("a", mods(false, true, false, false), false, false), "a", mods(false, true, false, true), false},
      {make_keys("a", none, false, false), "a", mods(false, false, true, false), false},
      {make_keys("a", none, true, false), "A", mods(false, false, true, false), true},
      {make_keys("a", none, false, true), "a", mods(true, false, false, false), true},
      {make_keys("a", none, false, false), "a", mods(true, false, false, false), false},
      {make_keys("a", none, false, false), "ab", none, false},
      {make_keys("é", none, false, false), "É", none, true},
      {make_keys("ŝ", none, false, false), "Ŝ", none, true},
      // One character may lowercase to more than one.
      {make_keys("i\xCC\x87", none, false, false), "İ", none, true},
      {make_keys("×", none, false, false), "×", none, true},
      {Keys{}, "", none, false},
      {Keys{}, "a", none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.debug_string() + " vs " + c.text);
    KeyEvent event{string::SharedString(c.text), c.modifiers, false};
    EXPECT_EQ(c.keys.matches(event), c.expected);
  }
}

// On Apple systems control is shown as ⌘ and meta as ⌃, with no plus signs between the symbols.
// Elsewhere the order is meta, control, alt, shift, and meta reads "Win" on Windows and "Super" on
// Linux and Android. A single letter is shown in upper case, while a longer text such as "ab"
// stays as it is. Without a key the modifiers alone show nothing.
TEST(Keys, DisplayPerOperatingSystem) {
  struct Case {
    OperatingSystemType system;
    Keys keys;
    const char* expected;
  };
  const Keys control_shift_f5 = make_keys("\xEF\x9C\x88", mods(false, true, true, false), false, false);
  const Keys all_q = make_keys("q", mods(true, true, true, true), false, false);
  // Shift and alt are both set and ignored here. An ignored modifier is left out of the display,
  // so just "Ctrl+Q" remains.
  const Keys ignoring = make_keys("q", mods(true, true, true, false), true, true);
  const Case cases[] = {
      {OperatingSystemType::Linux, control_shift_f5, "Ctrl+Shift+F5"},
      {OperatingSystemType::Macos, control_shift_f5, "⇧⌘F5"},
      {OperatingSystemType::Ios, control_shift_f5, "⇧⌘F5"},
      {OperatingSystemType::Linux, all_q, "Super+Ctrl+Alt+Shift+Q"},
      {OperatingSystemType::Windows, all_q, "Win+Ctrl+Alt+Shift+Q"},
      {OperatingSystemType::Android, all_q, "Super+Ctrl+Alt+Shift+Q"},
      {OperatingSystemType::Macos, all_q, "⌃⌥⇧⌘Q"},
      {OperatingSystemType::Linux, ignoring, "Ctrl+Q"},
      {OperatingSystemType::Linux, make_keys("\t", {}, false, false), "Tab"},
      {OperatingSystemType::Linux, make_keys(" ", mods(false, true, false, false), false, false), "Ctrl+Space"},
      {OperatingSystemType::Linux, make_keys("é", {}, false, false), "É"},
      {OperatingSystemType::Linux, make_keys("ab", {}, false, false), "ab"},
      {OperatingSystemType::Linux, Keys{string::SharedString(), mods(true, true, false, false), false, false}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The system is looked up once per thread.
    testing::on_fresh_thread([&c] {
      // The override has to be in place before `to_string` makes the thread's first lookup; set
      // later, it would come too late for this case.
      context::operating_system_override() = c.system;
      EXPECT_EQ(c.keys.to_string(), c.expected);
    });
  }
}

// Modifiers appear in alphabetical order, and an ignored one is marked with a question mark even
// when it is not set. Characters without a visible form are escaped, so the F5 key shows its code
// point and a tab shows as a backslash and a t.
TEST(Keys, DebugForm) {
  EXPECT_EQ(make_keys("a", mods(true, true, true, true), false, false).debug_string(), "Alt+Control+Meta+Shift+a");
  EXPECT_EQ(make_keys("a", mods(false, false, false, false), true, true).debug_string(), "Alt?+Shift?+a");
  EXPECT_EQ(make_keys("\xEF\x9C\x88", {}, false, false).debug_string(), "\\u{f708}");
  EXPECT_EQ(make_keys("\t", {}, false, false).debug_string(), "\\t");
  EXPECT_EQ(Keys{}.debug_string(), "");
}

// Control is required, and meta does not stand in for it. Shift turns undo into redo but makes
// copy no shortcut at all, whereas an added alt or meta still leaves "z" as undo. The text must be
// exactly one known letter: "cc" and the empty text give nothing.
TEST(Keys, CommonShortcuts) {
  struct Case {
    const char* text;
    KeyboardModifiers modifiers;
    std::optional<CommonShortcut> expected;
  };
  const Case cases[] = {
      {"a", mods(false, true, false, false), CommonShortcut::SelectAll},
      {"c", mods(false, true, false, false), CommonShortcut::Copy},
      {"f", mods(false, true, false, false), CommonShortcut::Find},
      {"p", mods(false, true, false, false), CommonShortcut::Print},
      {"r", mods(false, true, false, false), CommonShortcut::Refresh},
      {"s", mods(false, true, false, false), CommonShortcut::Save},
      {"v", mods(false, true, false, false), CommonShortcut::Paste},
      {"x", mods(false, true, false, false), CommonShortcut::Cut},
      {"z", mods(false, true, false, false), CommonShortcut::Undo},
      {"Z", mods(false, true, true, false), CommonShortcut::Redo},
      {"z", mods(true, true, false, false), CommonShortcut::Undo},
      {"z", mods(false, true, false, true), CommonShortcut::Undo},
      {"c", mods(false, true, true, false), std::nullopt},
      {"c", mods(false, false, false, true), std::nullopt},
      {"b", mods(false, true, false, false), std::nullopt},
      {"cc", mods(false, true, false, false), std::nullopt},
      {"", mods(false, true, false, false), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common_shortcut(c.text, c.modifiers), c.expected);
  }
}

// The three bytes of "e" and its combining accent become the two bytes of "é", and text that is
// already composed stays the same.
TEST(Keys, NfcNormalisation) {
  EXPECT_EQ(to_nfc("e\xCC\x81"), "é");  // e + combining acute
  EXPECT_EQ(to_nfc("é"), "é");
  EXPECT_EQ(to_nfc("abc"), "abc");
  EXPECT_EQ(to_nfc("\xFF"), "\xFF");  // invalid UTF-8 passes through
}

}  // namespace
}  // namespace i_tarno_core::input
