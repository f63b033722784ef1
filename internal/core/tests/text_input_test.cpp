// The text input: editing with undo and redo, input filters, keys per platform, the input
// method's composition, the pointer, focus, what it shows and its layout constraints, on a
// renderer of fixed metrics (10 pixels a byte, 20 a line).
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/context/operating_system.h"
#include "core/items/text/text_input.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/window/window.h"
#include "test_text_metrics.h"

namespace i_tarno_core::items {
namespace {

using context::ClipboardKind;
using context::OperatingSystemType;
using input::InternalKeyEvent;
using input::KeyboardModifiers;
using input::KeyEventKind;
using properties::ChangeTracker;
using testing::ItemsTree;
using testing::MonospaceWindowAdapter;
using testing::on_fresh_thread;
using testing::TestPlatform;
using Range = std::pair<std::size_t, std::size_t>;

// Drives a text input from outside and checks the text, the offsets, the histories and the
// requests that come of it. Field builds the input, its tree and its window; key, send and mouse
// go through the item's vtable, while focus goes through the window. Each test body runs on a
// fresh thread, whose platform and clipboards are shared by the fields made there. Offsets are
// bytes of UTF-8, and pairs of them give the anchor first, then the cursor. Changes to properties
// reach the input's change handlers when run_change_handlers is called.
constexpr KeyboardModifiers none{}, shift{false, false, true, false}, control{false, true, false, false};
// The initialisers are positional: alt comes first, control second and shift third, so a swapped
// flag compiles and silently tests another shortcut.
constexpr KeyboardModifiers alt{true, false, false, false}, control_shift{false, true, true, false};

// Special keys arrive as the text of the key event, here one private-use code point in three UTF-8
// bytes. Backspace and delete below are single control bytes.
const char* const left = "\xEF\x9C\x82";       // U+F702
const char* const right = "\xEF\x9C\x83";      // U+F703
const char* const up = "\xEF\x9C\x80";         // U+F700
const char* const home_key = "\xEF\x9C\xA9";   // U+F729
const char* const end_key = "\xEF\x9C\xAB";    // U+F72B
const char* const page_up_key = "\xEF\x9C\xAC";  // U+F72C
const char* const backspace = "\x08";
const char* const delete_key = "\x7F";

// One text input (0, 0, 200, 100) in a tree of its own, shown in a window of fixed text
// metrics, on a platform with clipboards.
struct Field {
  // The text is set before the item is initialised and the handlers run last, so that a test
  // starts with the set-up behind it. A text the test sets later then counts as a change from
  // outside.
  explicit Field(std::string_view initial = "") {
    items.add<TextInput>(0, {0, 0, 200, 100});
    input().text.set(string::SharedString(initial));
    items.set_window_adapter(adapter);
    items.init_items(tree);
    adapter->inner().set_component(tree);
    ChangeTracker::run_change_handlers();
  }
  // Tests set the override after making their field, and a table test makes one field per case.
  // Clearing it here keeps one case's platform from reaching the next, also after a failed
  // expectation.
  ~Field() { context::operating_system_override().reset(); }

  TextInput& input() { return items.item<TextInput>(0); }
  item_tree::ItemRc item() const { return {tree, 0}; }
  std::string text() { return std::string(input().text.get().as_str()); }
  // Equal values mean that nothing is selected. A cursor below the anchor is a backward selection:
  // (4, 3) selects byte 3 from its end.
  std::pair<std::int32_t, std::int32_t> anchor_and_cursor() {
    return {input().anchor_position_byte_offset.get(), input().cursor_position_byte_offset.get()};
  }
  // Writes the two properties directly, with no clamping and no move to a grapheme boundary. Tests
  // that depend on the cursor's remembered x also call set_cursor_position_with_affinity.
  void place(std::int32_t anchor, std::int32_t cursor) {
    input().anchor_position_byte_offset.set(anchor);
    input().cursor_position_byte_offset.set(cursor);
  }
  // Sends a single event, a press without modifiers unless told otherwise. The response tells
  // whether the input took the key or left it to travel on.
  KeyEventResponse key(std::string_view text, KeyboardModifiers modifiers = none,
                       KeyEventKind kind = KeyEventKind::press) {
    InternalKeyEvent event;
    event.event.text = string::SharedString(text);
    event.event.modifiers = modifiers;
    event.kind = kind;
    return send(event);
  }
  KeyEventResponse send(const InternalKeyEvent& event) {
    return TextInputVTable.key_event(item_ref(), event, adapter, item());
  }
  // Sends one key press per byte, so the text must be ASCII: a longer character would be split
  // into invalid pieces. "abc" makes three edits.
  void type(std::string_view text) {
    for (char c : text) key(std::string_view(&c, 1));
  }
  // The mouse cursor the input asks for goes into a local and is dropped; these tests look at the
  // result and the state.
  MouseEventResult mouse(const input::MouseEvent& event) {
    MouseCursorInner cursor;
    return TextInputVTable.input_event(item_ref(), event, adapter, item(), cursor);
  }
  // Pairs the vtable with a plain pointer into the tree, so the reference may not outlive the
  // field.
  item_tree::ItemRef item_ref() { return {&TextInputVTable, &input()}; }
  // Goes through the window, so that the window and the input agree on who has the focus. The flag
  // true gives the focus; the focus test passes false to take it away.
  void focus(FocusReason reason = FocusReason::programmatic) {
    adapter->inner().set_focus_item(item(), true, reason);
  }

  // One platform per thread, shared by the fields of a test.
  static std::shared_ptr<testing::TestPlatformState> thread_platform() {
    // Installed by the first field on the thread and reused by later ones. A clipboard filled
    // through one field is therefore seen by the next field of the same test, but not by a test on
    // another thread.
    thread_local std::shared_ptr<testing::TestPlatformState> state = TestPlatform::install(false);
    return state;
  }

  // Members are initialised in this order, and it matters: the platform is there before the window
  // adapter and the tree, and the tree must exist before items can refer into it.
  std::shared_ptr<testing::TestPlatformState> platform = thread_platform();
  std::shared_ptr<MonospaceWindowAdapter> adapter = MonospaceWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
};

TEST(TextInputUndo, TypingMergesIntoOneEntryAndUndoRedoRestoreTheCursorWhereTypingBegan) {
  on_fresh_thread([] {
    Field field;
    int edits = 0;
    field.input().edited.set_handler([&] { ++edits; });
    field.type("abc");
    EXPECT_EQ(field.text(), "abc");
    ASSERT_EQ(field.input().undo_stack().size(), 1u);
    // Three key presses leave one entry: the inserted text grows to "abc" while the stored
    // positions stay those from before the 'a'.
    EXPECT_EQ(field.input().undo_stack()[0], (UndoItem{0, "abc", 0, 0, UndoKind::insert}));

    field.input().undo(field.adapter, field.item());
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 0));
    field.input().redo(field.adapter, field.item());
    EXPECT_EQ(field.text(), "abc");
    // Redo puts the text back but takes the positions from the same entry, so the cursor stands at
    // 0 and not behind the "abc".
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 0));
    // Three typed characters, one undo and one redo: both histories report their changes through
    // the same callback as typing.
    EXPECT_EQ(edits, 5);
  });
}

TEST(TextInputUndo, NewlinesAndForwardDeletionsAreEntriesOfTheirOwnAndBackspacesMerge) {
  on_fresh_thread([] {
    Field field;
    field.type("ab\nc");
    // The newline breaks the run on both sides, which gives "ab", "\n" and "c".
    ASSERT_EQ(field.input().undo_stack().size(), 3u);
    EXPECT_EQ(field.input().undo_stack()[1].text, "\n");

    Field backspaced("abcd");
    backspaced.place(4, 4);
    // Removes bytes 3, 2 and 1 in turn. The merged entry has to grow at its front, so it starts at
    // 1 and reads "bcd", not "dcb".
    for (int i = 0; i < 3; ++i) backspaced.key(backspace);
    EXPECT_EQ(backspaced.text(), "a");
    ASSERT_EQ(backspaced.input().undo_stack().size(), 1u);
    // The positions before the first deletion: 'd' selected from its end.
    EXPECT_EQ(backspaced.input().undo_stack()[0], (UndoItem{1, "bcd", 3, 4, UndoKind::remove}));
    backspaced.key("z", control);
    EXPECT_EQ(backspaced.text(), "abcd");
    // The entry's 3 and 4 come back as cursor 3 and anchor 4. Undo thus leaves 'd' selected,
    // although nothing was selected before the first backspace.
    EXPECT_EQ(backspaced.anchor_and_cursor(), std::pair(4, 3));

    Field deleted("abcd");
    deleted.place(0, 0);
    // The cursor stays at 0 while 'a', 'b' and 'c' go, and the deletions do not merge: undoing
    // them takes three steps.
    for (int i = 0; i < 3; ++i) deleted.key(delete_key);
    EXPECT_EQ(deleted.text(), "d");
    EXPECT_EQ(deleted.input().undo_stack().size(), 3u);
  });
}

TEST(TextInputUndo, UndoOfASelectionDeletionRestoresTheSelection) {
  on_fresh_thread([] {
    Field field("abcd");
    // With a selection, backspace removes just that and leaves "abc". Taken as a plain backspace
    // at 3, it would remove 'c' and leave "abd".
    field.place(4, 3);  // 'd' selected backwards
    field.key(backspace);
    EXPECT_EQ(field.text(), "abc");
    field.input().undo(field.adapter, field.item());
    EXPECT_EQ(field.text(), "abcd");
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(4, 3));
  });
}

TEST(TextInputUndo, ANewEditDropsTheRedoHistory) {
  on_fresh_thread([] {
    Field field;
    field.type("abc");
    field.input().undo(field.adapter, field.item());
    field.type("x");
    EXPECT_TRUE(field.input().redo_stack().empty());
    // With nothing left to redo this is a no-op. Were the old "abc" still there, it would be
    // inserted into a text it no longer fits.
    field.input().redo(field.adapter, field.item());
    EXPECT_EQ(field.text(), "x");
  });
}

TEST(TextInputUndo, ATextSetFromOutsideEmptiesBothHistoriesAndMovesToGraphemeBoundaries) {
  on_fresh_thread([] {
    Field field;
    field.type("ab");
    field.input().undo(field.adapter, field.item());
    field.type("abcdef");
    field.input().undo(field.adapter, field.item());
    field.type("q");
    // Offset 2 lies beyond "q", but inside the text set next, where it falls in the middle of the
    // first grapheme.
    field.place(2, 2);
    field.input().text.set("e\xCC\x81xyz");  // 'e' and a combining acute at 1..2
    // Setting the property alone does not touch the histories or the offsets; the input reacts
    // when the change handlers run.
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(field.input().undo_stack().empty());
    EXPECT_TRUE(field.input().redo_stack().empty());
    // 'e' and its accent fill bytes 0 to 3, so 2 is no boundary and both offsets move forward to
    // 3.
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(3, 3));

    std::vector<LogicalPosition> moves;
    field.input().cursor_position_changed.set_handler([&](LogicalPosition at) { moves.push_back(at); });
    field.input().text.set("e\xCC\x81xyz");
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(moves.empty());  // the same text changes nothing
  });
}

TEST(TextInputEditing, SingleLinePasteTurnsNewlinesIntoSpacesAndFiltersRefuseText) {
  on_fresh_thread([] {
    Field field;
    field.input().single_line.set(true);
    field.platform->clipboard = "a\nb";
    field.key("v", control);
    // The newline becomes a space rather than being dropped, so the words on either side of it
    // stay apart.
    EXPECT_EQ(field.text(), "a b");

    Field number;
    number.input().input_type.set(InputType::number);
    number.platform->clipboard = "1a";
    // A paste is taken or refused as a whole: "1a" does not leave a "1" behind.
    number.key("v", control);
    number.platform->selection = "x";
    // The middle button pastes the primary selection on release, a second way in that has to pass
    // the same filter.
    number.mouse(input::MouseEvent::released({0, 0}, PointerEventButton::middle));
    EXPECT_EQ(number.text(), "");  // neither paste passes the filter
    number.platform->clipboard = "12";
    number.key("v", control);
    EXPECT_EQ(number.text(), "12");
  });
}

// The filter judges the text as it would read after the insertion: ".2" after "1.5" would make
// "1.5.2" and is refused. Beginnings such as "-", "." and "-." pass, though they are not numbers
// yet, because a decimal is typed one character at a time.
TEST(TextInputEditing, InputTypesAdmitTheirTexts) {
  struct Case {
    InputType type;
    const char* text;
    const char* inserted;
    bool accepted;
  };
  const Case cases[] = {
      {InputType::number, "", "1a", false},   {InputType::number, "", "12", true},
      {InputType::number, "", "", true},      {InputType::decimal, "", "-", true},
      {InputType::decimal, "", "-.", true},   {InputType::decimal, "", ".", true},
      {InputType::decimal, "", "1.5", true},  {InputType::decimal, "1.5", ".2", false},
      {InputType::decimal, "", "x", false},   {InputType::text, "", "anything\n", true},
      {InputType::password, "", "\x01", true},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " + " + c.inserted);
      Field field(c.text);
      field.input().input_type.set(c.type);
      // The offset counts bytes and puts the insertion at the end, so the text to be judged is
      // simply c.text followed by c.inserted.
      const auto end = static_cast<std::int32_t>(std::string_view(c.text).size());
      field.place(end, end);
      EXPECT_EQ(field.input().accept_text_input(c.inserted, field.adapter), c.accepted);
    }
  });
}

TEST(TextInputEditing, CopyAndCutDoNothingInAPasswordInput) {
  on_fresh_thread([] {
    Field field("secret");
    field.input().input_type.set(InputType::password);
    field.place(0, 6);
    // Ignored and not accepted, so the shortcut travels on to whoever handles it next.
    EXPECT_EQ(field.key("c", control), KeyEventResponse::ignored);
    EXPECT_EQ(field.key("x", control), KeyEventResponse::ignored);
    // Calls the two methods directly, past the key handling, to show that they refuse by
    // themselves and not just because the shortcut is blocked.
    field.input().copy_clipboard(field.adapter, ClipboardKind::DefaultClipboard);
    field.input().cut(field.adapter, field.item());
    // The clipboard was empty at the start of this thread, so nullopt shows that nothing was
    // written, not even an empty string.
    EXPECT_EQ(field.platform->clipboard, std::nullopt);
    EXPECT_EQ(field.text(), "secret");
  });
}

// Collapsing a selection goes to its edge in the direction of the move: from anchor 3 and cursor
// 0, the next grapheme gives 3 and not 1. The accent U+0301 takes two bytes, so a code point back
// from 3 is 1, while a whole grapheme forward from 0 is 3. At the edge of a paragraph, a paragraph
// move goes on to its neighbour, as from 2 to 5 in "ab\ncd\nef".
TEST(TextInputCursor, MovesBySelectionGraphemeAndParagraph) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t anchor, cursor;
    CursorMove move;
    SelectionMode mode;
    std::pair<std::int32_t, std::int32_t> expected;  // anchor, cursor
  };
  const Case cases[] = {
      {"collapse a selection forward", "abc", 3, 0, CursorMove::next_grapheme, SelectionMode::collapse, {3, 3}},
      {"extend by a grapheme", "abc", 3, 0, CursorMove::next_grapheme, SelectionMode::extend, {3, 1}},
      {"collapse a selection backward", "abc", 3, 0, CursorMove::previous_grapheme, SelectionMode::collapse, {0, 0}},
      {"a whole grapheme forward", "e\xCC\x81x", 0, 0, CursorMove::next_grapheme, SelectionMode::collapse, {3, 3}},
      {"one code point back", "e\xCC\x81x", 3, 3, CursorMove::previous_code_point, SelectionMode::collapse, {1, 1}},
      {"paragraph start from the second's start", "ab\ncd", 3, 3, CursorMove::paragraph_start,
       SelectionMode::collapse, {0, 0}},
      {"paragraph end from before a newline", "ab\ncd\nef", 2, 2, CursorMove::paragraph_end,
       SelectionMode::collapse, {5, 5}},
      {"previous word start", "one two", 7, 7, CursorMove::previous_word_start, SelectionMode::collapse, {4, 4}},
      {"next word end", "one two", 3, 3, CursorMove::next_word_end, SelectionMode::collapse, {7, 7}},
      {"line down keeps x", "abcd\nef\nghij", 3, 3, CursorMove::line_down, SelectionMode::collapse, {7, 7}},
      {"line end", "abcd\nef", 1, 1, CursorMove::line_end, SelectionMode::extend, {1, 4}},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Field field(c.text);
      field.place(c.anchor, c.cursor);
      // Sets the cursor through the input, silently, to give vertical moves their starting x. The
      // anchor keeps the value from place, which the extending cases rely on.
      field.input().set_cursor_position_with_affinity(c.cursor, 0, true, NotifyMode::silent, field.adapter,
                                                      field.item());
      field.input().move_cursor(c.move, c.mode, NotifyMode::notify, field.adapter, field.item());
      EXPECT_EQ(field.anchor_and_cursor(), c.expected);
    }
  });
}

TEST(TextInputCursor, VerticalMovesKeepTheirColumnAndASmallPageDoesNothing) {
  on_fresh_thread([] {
    Field field("abcd\nef\nghij");
    field.place(3, 3);
    field.input().set_cursor_position_with_affinity(3, 0, true, NotifyMode::silent, field.adapter, field.item());
    // Byte 3 is at x 30. The second line, "ef", begins at 5 and is 20 wide, so the cursor stops at
    // its end, 7.
    field.input().move_cursor(CursorMove::line_down, SelectionMode::collapse, NotifyMode::notify, field.adapter,
                              field.item());
    field.input().move_cursor(CursorMove::line_down, SelectionMode::collapse, NotifyMode::notify, field.adapter,
                              field.item());
    // The third line begins at 8, and 8 + 3 is 11. Taking the column from the short line in
    // between would give 10.
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(11, 11));  // back in column 3

    int moves = 0;
    field.input().cursor_position_changed.set_handler([&](LogicalPosition) { ++moves; });
    field.input().page_height.set({20});  // one line
    field.input().move_cursor(CursorMove::page_up, SelectionMode::collapse, NotifyMode::notify, field.adapter,
                              field.item());
    // A move that goes nowhere must not call the handler either.
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(11, 11));
    // With room for three lines, the page key takes the cursor from the third line to the first,
    // 11 to 3, still in column 3.
    field.input().page_height.set({60});
    field.key(page_up_key);
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(3, 3));
  });
}

TEST(TextInputSelection, OffsetsAreNormalisedAndWordsAndParagraphsSelectWhole) {
  on_fresh_thread([] {
    Field field("h\xC3\xA9llo world\nnext line");
    // Offsets outside the text are clamped rather than refused: -5 becomes 0 and 1000 becomes 22,
    // the length in bytes.
    field.input().set_selection_offsets(field.adapter, field.item(), -5, 1000);
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 22));
    field.input().set_selection_offsets(field.adapter, field.item(), 2, 2);
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(3, 3));  // inside 'é': forward

    // Anchor 9 lies in "world" (7 to 12) and cursor 2 in the first word (0 to 6). Each end moves
    // outwards to its own word edge, and the selection stays backward.
    field.place(9, 2);
    field.input().select_word(field.adapter, field.item());
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(12, 0));  // backwards: anchor at the word's end
    field.place(14, 14);
    field.input().select_paragraph(field.adapter, field.item());
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(13, 22));
    field.place(3, 3);
    field.input().select_paragraph(field.adapter, field.item());
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 12));  // without the newline
  });
}

// The same chord means different things: control with left goes back a word on Linux, from 7 to 4,
// but to the start of the line on macOS, from 11 to 8, where alt moves by words instead. Backspace
// deletes what the matching move would cross: on macOS, control removes "thr", bytes 8 to 11.
TEST(TextInputKeys, KeyActionsFollowThePlatform) {
  struct Case {
    OperatingSystemType system;
    const char* key;
    KeyboardModifiers modifiers;
    std::int32_t cursor;
    std::pair<std::int32_t, std::int32_t> expected;
    const char* text;  // after the key
  };
  const char* const start = "one two\nthree four";
  const Case cases[] = {
      {OperatingSystemType::Linux, left, control, 7, {4, 4}, start},
      {OperatingSystemType::Linux, home_key, control, 10, {0, 0}, start},
      {OperatingSystemType::Linux, end_key, control_shift, 2, {2, 18}, start},
      {OperatingSystemType::Windows, backspace, control, 7, {4, 4}, "one \nthree four"},
      {OperatingSystemType::Linux, left, alt, 7, {6, 6}, start},
      {OperatingSystemType::Macos, left, alt, 7, {4, 4}, start},
      {OperatingSystemType::Macos, left, control, 11, {8, 8}, start},
      {OperatingSystemType::Macos, up, control, 11, {0, 0}, start},
      {OperatingSystemType::Macos, backspace, control, 11, {8, 8}, "one two\nee four"},
      {OperatingSystemType::Macos, home_key, control, 11, {0, 0}, start},
      {OperatingSystemType::Linux, right, shift, 1, {1, 2}, start},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.cursor) + " on " +
                   std::to_string(static_cast<int>(c.system)));
      Field field(start);
      // Set after the field is made; its destructor clears the override at the end of this pass of
      // the loop.
      context::operating_system_override() = c.system;
      field.place(c.cursor, c.cursor);
      field.input().set_cursor_position_with_affinity(c.cursor, 0, true, NotifyMode::silent, field.adapter,
                                                      field.item());
      EXPECT_EQ(field.key(c.key, c.modifiers), KeyEventResponse::accepted);
      EXPECT_EQ(field.anchor_and_cursor(), c.expected);
      EXPECT_EQ(field.text(), c.text);
    }
  });
}

TEST(TextInputKeys, BackspaceRemovesACodePointAndDeleteAWholeGrapheme) {
  on_fresh_thread([] {
    Field field("e\xCC\x81");
    field.place(3, 3);
    // Removes bytes 1 to 3, the accent alone, so that a wrongly typed accent can be replaced
    // without typing the letter again.
    field.key(backspace);
    EXPECT_EQ(field.text(), "e");
    Field forward("e\xCC\x81x");
    forward.place(0, 0);
    // Forward there is no such step: the letter and its accent, three bytes, go together.
    forward.key(delete_key);
    EXPECT_EQ(forward.text(), "x");
  });
}

// A read-only input still accepts keys that move or select, such as shift with right and control
// with "a", and ignores those that would edit. Shortcuts the input does not know must not end up
// as text: control with "f" leaves "abc" as it was.
TEST(TextInputKeys, WhatTravelsOnAndWhatAReadOnlyInputRefuses) {
  struct Case {
    const char* key;
    KeyboardModifiers modifiers;
    bool read_only;
    KeyEventResponse expected;
    const char* text;  // after the key
    std::pair<std::int32_t, std::int32_t> selection;
  };
  const Case cases[] = {
      {"\t", none, false, KeyEventResponse::ignored, "abc", {1, 1}},
      {"\x1B", none, false, KeyEventResponse::ignored, "abc", {1, 1}},
      {"f", control, false, KeyEventResponse::ignored, "abc", {1, 1}},
      {"s", control, false, KeyEventResponse::ignored, "abc", {1, 1}},
      {"q", control, false, KeyEventResponse::ignored, "abc", {1, 1}},
      {"q", {true, true, false, false}, false, KeyEventResponse::ignored, "abc", {1, 1}},
      {"\n", none, false, KeyEventResponse::accepted, "a\nbc", {2, 2}},
      {right, shift, true, KeyEventResponse::accepted, "abc", {1, 2}},
      {"a", control, true, KeyEventResponse::accepted, "abc", {0, 3}},
      {backspace, none, true, KeyEventResponse::ignored, "abc", {1, 1}},
      {delete_key, none, true, KeyEventResponse::ignored, "abc", {1, 1}},
      {"v", control, true, KeyEventResponse::ignored, "abc", {1, 1}},
      {"x", control, true, KeyEventResponse::ignored, "abc", {1, 1}},
      {"z", control, true, KeyEventResponse::ignored, "abc", {1, 1}},
      {"k", none, true, KeyEventResponse::ignored, "abc", {1, 1}},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + (c.read_only ? " read-only" : ""));
      Field field("abc");
      // Filled, so that a refused paste is due to the read-only state and not to an empty
      // clipboard.
      field.platform->clipboard = "pasted";
      field.input().read_only.set(c.read_only);
      // In the middle, so that both backspace and delete would have something to remove.
      field.place(1, 1);
      EXPECT_EQ(field.key(c.key, c.modifiers), c.expected);
      EXPECT_EQ(field.text(), c.text);
      EXPECT_EQ(field.anchor_and_cursor(), c.selection);
    }
  });
}

TEST(TextInputKeys, AKeyPressedHandlerThatAcceptsTakesTheKeyAndReturnAcceptsASingleLine) {
  on_fresh_thread([] {
    Field field;
    // The handler is asked before the input acts, so accepting here means that the "a" is not
    // inserted.
    field.input().key_pressed.set_handler([](const input::KeyEvent&) { return EventResult::accept; });
    EXPECT_EQ(field.key("a"), KeyEventResponse::accepted);
    EXPECT_EQ(field.text(), "");

    Field line;
    int accepted = 0;
    line.input().single_line.set(true);
    line.input().accepted.set_handler([&] { ++accepted; });
    // Rejecting hands the key back to the input, which then goes on to its own handling of return.
    line.input().key_pressed.set_handler([](const input::KeyEvent&) { return EventResult::reject; });
    EXPECT_EQ(line.key("\n"), KeyEventResponse::accepted);
    EXPECT_EQ(accepted, 1);
    // In a single line, return calls the accepted callback and inserts no newline.
    EXPECT_EQ(line.text(), "");
    EXPECT_EQ(line.key("x", none, KeyEventKind::release), KeyEventResponse::ignored);
  });
}

TEST(TextInputComposition, ReplacementRangesReplaceOrDeleteBeforeTheCursor) {
  on_fresh_thread([] {
    Field field("abcd");
    field.place(4, 4);
    InternalKeyEvent commit;
    commit.kind = KeyEventKind::commit_composition;
    commit.event.text = "xy";
    // The range is relative to the cursor: from 4, it covers bytes 2 to 4, "cd", which the
    // committed text replaces.
    commit.replacement_range = std::pair(-2, 0);
    EXPECT_EQ(field.send(commit), KeyEventResponse::accepted);
    EXPECT_EQ(field.text(), "abxy");
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(4, 4));

    // The event keeps its range. An empty text therefore deletes "xy" instead of doing nothing.
    commit.event.text = "";
    field.send(commit);
    EXPECT_EQ(field.text(), "ab");

    InternalKeyEvent update;
    update.kind = KeyEventKind::update_composition;
    update.preedit_text = "ka";
    update.preedit_selection = std::pair(0, 2);
    field.send(update);
    // A composition in progress lives beside the text, which stays "ab" until a commit.
    EXPECT_EQ(field.input().preedit_text.get(), "ka");
    EXPECT_EQ(field.text(), "ab");

    Field read_only("ab");
    read_only.input().read_only.set(true);
    EXPECT_EQ(read_only.send(commit), KeyEventResponse::ignored);
    EXPECT_EQ(read_only.send(update), KeyEventResponse::ignored);
    EXPECT_EQ(read_only.input().preedit_text.get(), "");
  });
}

// The mask has one three-byte dot per character. 'a' and the two-byte 'é' give two dots, and
// offsets are translated to match: 1 is after the first character and becomes 3, while 3 is after
// the second and becomes 6. Passing the text's own offsets would point at the wrong character.
TEST(TextInputComposition, APasswordInputGivesTheInputMethodOnlyItsMask) {
  on_fresh_thread([] {
    Field field("a\xC3\xA9");
    field.input().input_type.set(InputType::password);
    field.place(1, 3);
    const window::ImeProperties ime = field.input().ime_properties(field.adapter, field.item());
    EXPECT_EQ(ime.text, "\xE2\x97\x8F\xE2\x97\x8F");
    EXPECT_EQ(ime.cursor_position, 6);
    EXPECT_EQ(ime.anchor_position, 3);
    EXPECT_EQ(field.adapter->inner().input_method_text(), "\xE2\x97\x8F\xE2\x97\x8F");
  });
}

// The last argument of pressed counts earlier clicks: 0 places the cursor, 1 selects a word and 2
// a paragraph. At 10 pixels a byte and 20 a line, x 52 on the first line is byte 5. The primary
// selection is written on release, and the middle click at the end pastes what the last release
// put there.
TEST(TextInputPointer, ClicksPlaceSelectWordsAndParagraphsAndTheSelectionGoesToThePrimary) {
  on_fresh_thread([] {
    Field field("one two\nthree");
    using input::MouseEvent;
    EXPECT_EQ(field.mouse(MouseEvent::pressed({52, 5}, PointerEventButton::left, 0)), MouseEventResult::grab_pointer);
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(5, 5));
    EXPECT_TRUE(field.input().has_focus.get());
    field.mouse(MouseEvent::released({52, 5}, PointerEventButton::left, 0));
    // A plain click leaves the primary selection alone, so that it does not wipe out what was
    // selected earlier.
    EXPECT_EQ(field.platform->selection, std::nullopt);  // nothing selected

    field.mouse(MouseEvent::pressed({52, 5}, PointerEventButton::left, 1));
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(4, 7));
    field.mouse(MouseEvent::released({52, 5}, PointerEventButton::left, 1));
    EXPECT_EQ(field.platform->selection, "two");

    field.mouse(MouseEvent::pressed({12, 5}, PointerEventButton::left, 1));
    // The press selected "one", 0 to 3. The drag ends past "three", whose line runs from 8 to 13,
    // and the selection grows by whole words to 13.
    field.mouse(MouseEvent::moved({62, 25}));  // a word-wise drag into "three"
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 13));
    field.mouse(MouseEvent::released({62, 25}, PointerEventButton::left, 1));

    // A plain click in between replaces the long selection, so the paragraph selected next starts
    // from byte 1.
    field.mouse(MouseEvent::pressed({12, 5}, PointerEventButton::left, 0));
    field.mouse(MouseEvent::released({12, 5}, PointerEventButton::left, 0));
    field.mouse(MouseEvent::pressed({12, 5}, PointerEventButton::left, 2));
    EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 7));
    field.mouse(MouseEvent::released({12, 5}, PointerEventButton::left, 2));
    EXPECT_EQ(field.platform->selection, "one two");

    // x 130 is beyond the end of the second line, so the text goes in at 13, the end.
    field.mouse(MouseEvent::released({130, 25}, PointerEventButton::middle));
    EXPECT_EQ(field.text(), "one two\nthreeone two");
  });
}

// Tabbing in selects the whole line, so that typing replaces it. Leaving by click or tab collapses
// to the cursor, 5, while losing the focus to another window or a popup keeps the selection for
// the return.
TEST(TextInputFocus, TabbingIntoASingleLineSelectsAllAndOnlyOwnFocusLossesCollapse) {
  struct Case {
    FocusReason out;
    bool keeps_selection;
  };
  const Case cases[] = {
      {FocusReason::pointer_click, false},
      {FocusReason::tab_navigation, false},
      {FocusReason::window_activation, true},
      {FocusReason::popup_activation, true},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.out));
      Field field("hello");
      field.input().single_line.set(true);
      field.focus(FocusReason::tab_navigation);
      EXPECT_EQ(field.anchor_and_cursor(), std::pair(0, 5));
      EXPECT_TRUE(field.input().cursor_visible.get());
      field.adapter->inner().set_focus_item(field.item(), false, c.out);
      EXPECT_FALSE(field.input().has_focus.get());
      EXPECT_FALSE(field.input().cursor_visible.get());
      EXPECT_EQ(field.anchor_and_cursor(), c.keeps_selection ? std::pair(0, 5) : std::pair(5, 5));
    }
    Field clicked("hello");
    clicked.input().single_line.set(true);
    clicked.focus(FocusReason::pointer_click);
    // A click places the cursor itself, so gaining the focus this way must not select everything.
    EXPECT_EQ(clicked.anchor_and_cursor(), std::pair(0, 0));
  });
}

TEST(TextInputPresentation, PreeditIsShownAtTheCursorAndPasswordsAreMasked) {
  on_fresh_thread([] {
    Field field("abcd");
    field.place(0, 2);
    // Set by hand because the field has no focus. A missing cursor position below then comes from
    // the composition or the selection.
    field.input().cursor_visible.set(true);
    field.input().preedit_text.set("XY");
    item_rendering::TextInputVisualRepresentation picture = field.input().visual_representation();
    EXPECT_EQ(picture.text, "abXYcd");
    EXPECT_EQ(picture.preedit_range, Range(2, 4));
    // During a composition the text's own selection, 0 to 2, is not shown. Without a selection in
    // the preedit, the range is empty at its end, 2 + 2.
    EXPECT_EQ(picture.selection_range, Range(4, 4));
    EXPECT_EQ(picture.cursor_position, std::nullopt);
    // Offsets within the preedit are shifted by its start: 0 and 1 become 2 and 3, and the cursor
    // shows at the end of that range.
    field.input().preedit_selection.set(std::pair(0, 1));
    picture = field.input().visual_representation();
    EXPECT_EQ(picture.selection_range, Range(2, 3));
    EXPECT_EQ(picture.cursor_position, 3u);

    Field secret("a\xC3\xA9");
    secret.input().input_type.set(InputType::password);
    secret.input().cursor_visible.set(true);
    secret.place(3, 3);
    picture = secret.input().visual_representation();
    EXPECT_EQ(picture.text, "\xE2\x97\x8F\xE2\x97\x8F");
    EXPECT_EQ(picture.cursor_position, 6u);
    // The real text travels along with the mask, so whatever reads this structure has the password
    // in clear.
    EXPECT_EQ(picture.unmasked_text, "a\xC3\xA9");
    secret.place(1, 3);
    picture = secret.input().visual_representation();
    EXPECT_EQ(picture.selection_range, Range(3, 6));
    EXPECT_EQ(picture.cursor_position, std::nullopt);  // a selection hides the cursor
  });
}

// On macOS an enabled input takes the selection's background made opaque, 0x40445566 to
// 0xff445566, and a disabled one the default colour. Linux and Windows take the text colour in
// either state. A disabled input has no cursor position, whatever the platform.
TEST(TextInputPresentation, TheCursorColourFollowsThePlatform) {
  struct Case {
    OperatingSystemType system;
    bool enabled;
    graphics::Color expected;
  };
  const graphics::Color text_colour = graphics::Color::from_packed_argb(0xff112233);
  const graphics::Color opaque_selection = graphics::Color::from_packed_argb(0xff445566);
  const Case cases[] = {
      {OperatingSystemType::Macos, true, opaque_selection},
      {OperatingSystemType::Macos, false, graphics::Color{}},
      {OperatingSystemType::Linux, true, text_colour},
      {OperatingSystemType::Windows, false, text_colour},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.system));
      Field field("ab");
      context::operating_system_override() = c.system;
      field.input().color.set(graphics::Brush(text_colour));
      field.input().selection_background_color.set(graphics::Color::from_packed_argb(0x40445566));
      field.input().cursor_visible.set(true);
      field.input().enabled.set(c.enabled);
      const item_rendering::TextInputVisualRepresentation picture = field.input().visual_representation();
      EXPECT_EQ(picture.cursor_color, c.expected);
      EXPECT_EQ(picture.cursor_position.has_value(), c.enabled);
    }
  });
}

TEST(TextInputPresentation, LayoutIsOneLineWhenEmptyAndAWrappingInputHasNoMinimumWidth) {
  on_fresh_thread([] {
    Field field;
    // The default of -1 stands for no constraint; a real one gives the size along the other axis.
    auto info = [&](Orientation orientation, float constraint = -1) {
      return TextInputVTable.layout_info(field.item_ref(), orientation, constraint, field.adapter, field.item());
    };
    // An empty text still asks for one line of 20, or the input would collapse until something is
    // typed.
    EXPECT_EQ(info(Orientation::vertical).preferred, 20);
    EXPECT_EQ(info(Orientation::vertical).min, 20);
    field.input().text.set("abcdef");
    EXPECT_EQ(info(Orientation::horizontal).min, 60);
    field.input().wrap.set(TextWrap::word_wrap);
    // A wrapping input may shrink to nothing, yet still prefers the 60 pixels that its six bytes
    // need on one line.
    EXPECT_EQ(info(Orientation::horizontal).min, 0);
    EXPECT_EQ(info(Orientation::horizontal).preferred, 60);
    // A width of 30 holds three bytes, so the six take two lines.
    EXPECT_EQ(info(Orientation::vertical, 30).preferred, 40);
    field.input().text.set("ab\ncd");
    field.input().wrap.set(TextWrap::no_wrap);
    EXPECT_EQ(info(Orientation::vertical).preferred, 40);
  });
}

TEST(TextInputPresentation, DrawingAFocusedInputWhoseTextChangedUpdatesTheInputMethod) {
  on_fresh_thread([] {
    Field field;
    field.focus();
    // Drops what gaining the focus has sent, so that the count below covers the drawing alone.
    field.adapter->ime_requests.clear();
    // The change handlers are not run here, which leaves it to the drawing to notice the new text.
    field.input().text.set("typed");  // as an edit that moved no cursor would
    testing::RecordingRenderer renderer;
    renderer.window_inner = &field.adapter->inner();
    TextInputVTable.render(field.item_ref(), renderer, field.item(), {200, 100});
    ASSERT_EQ(field.adapter->ime_requests.size(), 1u);
    EXPECT_EQ(std::get<window::ImeUpdate>(field.adapter->ime_requests[0]).properties.text, "typed");
    TextInputVTable.render(field.item_ref(), renderer, field.item(), {200, 100});
    // The second drawing finds the text unchanged and sends nothing more, so repeated frames do
    // not flood the input method.
    EXPECT_EQ(field.adapter->ime_requests.size(), 1u);
    EXPECT_EQ(renderer.calls.back(), "text input 0 200x100");
  });
}

// What the renderer read of the item.
struct InputRead {
  // Both places that fill this aggregate list the values by position, so a new or moved field has
  // to be changed there too.
  std::string text;
  LogicalSize size;
  std::pair<TextHorizontalAlignment, TextVerticalAlignment> alignment;
  TextWrap wrap;
  bool single_line;
  graphics::Color selection_foreground, selection_background;
  float cursor_width;
  item_rendering::TextInputVisualRepresentation picture;
  // Compares memberwise, so a single expectation covers all that was read.
  friend bool operator==(const InputRead&, const InputRead&) = default;
};

// What a renderer reads of an input through its accessor: the shown text (masked for a
// password), its box, its layout settings and what the item's visual representation says.
TEST(TextInputPresentation, RenderersReadTheInputThroughItsAccessor) {
  struct Reader : testing::RecordingRenderer {
    std::optional<InputRead> read;
    void draw_text_input(const item_rendering::RenderTextInput& input, const item_tree::ItemRc&, LogicalSize) override {
      // The values are copied out during the call, since they are compared after the drawing has
      // returned. std::get throws if the accessor hands out anything but a plain string.
      read = InputRead{std::string(std::get<string::SharedString>(input.text()).as_str()),
                       input.target_size(),
                       input.alignment(),
                       input.wrap(),
                       input.single_line(),
                       input.selection_foreground_color(),
                       input.selection_background_color(),
                       input.text_cursor_width().value,
                       input.visual_representation()};
    }
  };
  on_fresh_thread([] {
    Field field("secret");
    TextInput& input = field.input();
    input.horizontal_alignment.set(TextHorizontalAlignment::right);
    input.vertical_alignment.set(TextVerticalAlignment::bottom);
    input.wrap.set(TextWrap::word_wrap);
    input.single_line.set(true);
    // The two colours differ in every channel, so an accessor that returned the wrong one would be
    // caught.
    input.selection_foreground_color.set({1, 2, 3, 4});
    input.selection_background_color.set({5, 6, 7, 8});
    input.text_cursor_width.set(LogicalLength{3});
    // The item's box is 150 by 40, unlike the 200 by 100 given to render below: target_size has to
    // come from the item's own properties.
    input.width.set(LogicalLength{150});
    input.height.set(LogicalLength{40});
    input.input_type.set(InputType::password);
    field.place(1, 4);
    Reader renderer;
    renderer.window_inner = &field.adapter->inner();
    TextInputVTable.render(field.item_ref(), renderer, field.item(), {200, 100});
    const InputRead expected{std::string(masked_text("secret").as_str()),
                             {150, 40},
                             {TextHorizontalAlignment::right, TextVerticalAlignment::bottom},
                             TextWrap::word_wrap,
                             true,
                             {1, 2, 3, 4},
                             {5, 6, 7, 8},
                             3,
                             input.visual_representation()};
    EXPECT_EQ(renderer.read, expected);
    // Bytes 1 to 4 of "secret" are characters 1 to 4, and at three bytes a dot they become 3 to 12
    // in the mask.
    EXPECT_EQ(renderer.read->picture.selection_range, (std::pair<std::size_t, std::size_t>{3, 12}));
  });
}

}  // namespace
}  // namespace i_tarno_core::items
