// The window's two focus trackers: the focus leaves an item whose enclosing element became
// invisible, and a focused text input tells the input method where it moved.
#include <gtest/gtest.h>

#include <variant>

#include "core/items/clip.h"
#include "core/items/text/text_input.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"

namespace i_tarno_core::window {
namespace {

using items::Clip;
using items::FocusReason;
using items::TextInput;
using properties::ChangeTracker;
using testing::ItemsTree;
using testing::on_fresh_thread;
using testing::TestWindowAdapter;

// root: visibility clip (0, 0, 400, 300)
//   plain clip (10, 10, 200, 100)
//     input (5, 6, 100, 20)
//   other clip: visibility clip (0, 150, 200, 100)
//     other input (1, 2, 50, 20)
struct TrackerScene {
  // Each parent's children one after another, as node arrays keep them.
  static constexpr std::uint32_t root = 0, plain_clip = 1, other_clip = 2, input = 3, other_input = 4;

  // The items go in breadth-first, so each lands at the index its constant names: root, the two
  // clips under it, then one input under each clip. The root passes its own index as parent.
  // Adding or reordering items here means changing the constants as well.
  explicit TrackerScene(bool with_internal = true) : adapter(TestWindowAdapter::make(with_internal)) {
    items.add<Clip>(root, {0, 0, 400, 300});
    items.add<Clip>(root, {10, 10, 200, 100});
    items.add<Clip>(root, {0, 150, 200, 100});
    items.add<TextInput>(plain_clip, {5, 6, 100, 20});
    items.add<TextInput>(other_clip, {1, 2, 50, 20});
    // Both marks are set before a test gives any focus, because the clips to watch are settled at
    // that moment. The plain clip stays unmarked so that tests can tell the two kinds apart.
    clip(root).is_visibility_clip.set(true);
    clip(other_clip).is_visibility_clip.set(true);
    items.init_items(tree);
    ChangeTracker::run_change_handlers();  // the inputs' own text trackers
  }

  // Built from the current `tree`, so a test that has reset it compares the focus item with
  // std::nullopt instead of calling this or has_focus().
  item_tree::ItemRc item(std::uint32_t index) const { return {tree, index}; }
  Clip& clip(std::uint32_t index) { return items.item<Clip>(index); }
  TextInput& text_input(std::uint32_t index) { return items.item<TextInput>(index); }
  WindowInner& window() { return adapter->inner(); }
  // The `true` asks for the focus to be taken. Tests that take it away call set_focus_item()
  // themselves with `false`, and with the reason they need.
  void focus(std::uint32_t index) { window().set_focus_item(item(index), true, FocusReason::programmatic); }
  bool has_focus(std::uint32_t index) { return window().focus_item() == item(index); }
  item_tree::ItemWeak weak(std::uint32_t index) const { return item(index).downgrade(); }

  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Initialised from `tree`, which therefore has to be declared first. Once a test resets `tree`,
  // neither this reference nor those from clip() and text_input() may be used.
  ItemsTree& items = ItemsTree::of(tree);
  std::shared_ptr<TestWindowAdapter> adapter;
};

TEST(FocusVisibilityTracker, FocusLeavesAnItemWhoseEnclosingVisibilityClipCloses) {
  struct Case {
    const char* name;
    std::uint32_t clip;
    bool loses_focus;
  };
  // Only a clip that is both marked as a visibility clip and an ancestor of the input takes the
  // focus away. The second row breaks the first condition, the third row the second.
  const Case cases[] = {
      {"visibility clip around the item", TrackerScene::root, true},
      {"plain clip around the item", TrackerScene::plain_clip, false},
      {"visibility clip of another branch", TrackerScene::other_clip, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      TrackerScene scene;
      scene.focus(TrackerScene::input);
      ASSERT_TRUE(scene.has_focus(TrackerScene::input));
      ASSERT_TRUE(scene.text_input(TrackerScene::input).has_focus.get());

      scene.clip(c.clip).clip.set(true);
      EXPECT_TRUE(scene.has_focus(TrackerScene::input));  // never inside the write
      ChangeTracker::run_change_handlers();

      // The drain is where the focus goes. The window's focus item, the input's own flag and the
      // window's text input state have to change together, or all stay as they were.
      EXPECT_EQ(scene.has_focus(TrackerScene::input), !c.loses_focus);
      EXPECT_EQ(scene.text_input(TrackerScene::input).has_focus.get(), !c.loses_focus);
      EXPECT_EQ(scene.window().text_input_focused(), !c.loses_focus);
      // A loss is recorded as the old item paired with an empty one. In the rows that keep the
      // focus, the last entry is still the gain from focus() and the last input method request is
      // still no disable, so both comparisons below give false, matching loses_focus.
      const TestWindowAdapter::FocusChange lost{scene.weak(TrackerScene::input), {}};
      EXPECT_EQ(scene.adapter->focus_changes.back() == lost, c.loses_focus);
      EXPECT_EQ(std::holds_alternative<ImeDisable>(scene.adapter->ime_requests.back()), c.loses_focus);
    });
  }
}

// What counts is the clip's value at the drain, not the writes before it: set to true and back to
// false, it ends where it began. The single recorded change is the gain from focus().
TEST(FocusVisibilityTracker, AClipClosedAndOpenedAgainBeforeTheDrainKeepsTheFocus) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.clip(TrackerScene::root).clip.set(true);
    scene.clip(TrackerScene::root).clip.set(false);
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));
    EXPECT_EQ(scene.adapter->focus_changes.size(), 1u);
  });
}

TEST(FocusVisibilityTracker, EachNewFocusItemWatchesItsOwnClips) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::other_input);
    scene.focus(TrackerScene::input);
    // Moving the focus is recorded as one pair, the item that lost it followed by the item that
    // took it, and the old input's flag is cleared without waiting for a drain.
    EXPECT_EQ(scene.adapter->focus_changes.back(),
              (TestWindowAdapter::FocusChange{scene.weak(TrackerScene::other_input), scene.weak(TrackerScene::input)}));
    EXPECT_FALSE(scene.text_input(TrackerScene::other_input).has_focus.get());

    scene.clip(TrackerScene::other_clip).clip.set(true);  // the earlier item's clip
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));

    // The root encloses the newly focused input, so closing it clears the focus. This shows that
    // the step before left the focus alone because of which clip was closed, not because watching
    // had stopped.
    scene.clip(TrackerScene::root).clip.set(true);
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(scene.window().focus_item(), std::nullopt);
  });
}

// The set of watched clips is fixed when the item takes the focus. The plain clip is not a
// visibility clip then, so marking and closing it later goes unnoticed even though it encloses the
// input.
TEST(FocusVisibilityTracker, AClipMarkedAfterTheFocusMovedIsNotWatched) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.clip(TrackerScene::plain_clip).is_visibility_clip.set(true);
    scene.clip(TrackerScene::plain_clip).clip.set(true);
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));
  });
}

TEST(FocusVisibilityTracker, PreventedFocusChangesKeepTheFocusOfAHiddenItem) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    // The block covers both ways the focus could change here: the tracker clearing it at the
    // drain, and the explicit request for the other input further down. The count stays at the one
    // change made before the block.
    scene.window().set_prevent_focus_change(true);
    scene.clip(TrackerScene::root).clip.set(true);
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));
    scene.focus(TrackerScene::other_input);
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));
    EXPECT_EQ(scene.adapter->focus_changes.size(), 1u);
  });
}

TEST(FocusVisibilityTracker, DoesNothingOnceTheWindowOrTheTreeIsGone) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    // With the window gone nobody is left to clear the input's flag, so has_focus staying true
    // after the drain is the sign that no tracker acted.
    scene.adapter.reset();
    scene.clip(TrackerScene::root).clip.set(true);
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.text_input(TrackerScene::input).has_focus.get());  // the trackers left with the window
  });
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    // Closing the clip before dropping the tree matters: the tracker is already queued when its
    // target disappears, so the drain has to cope with an entry that leads nowhere.
    scene.clip(TrackerScene::root).clip.set(true);
    scene.tree.reset();  // the queued tracker's clip and item leave with the tree
    ChangeTracker::run_change_handlers();
    // The window does not keep the item alive. Its focus item reads as empty once the tree is
    // gone, and no focus change is recorded for that, so the count stays at one.
    EXPECT_EQ(scene.window().focus_item(), std::nullopt);
    EXPECT_EQ(scene.adapter->focus_changes.size(), 1u);
  });
}

TEST(WindowFocus, FocusingTheFocusedItemAgainSendsNothing) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.focus(TrackerScene::input);
    EXPECT_EQ(scene.adapter->focus_changes.size(), 1u);
    EXPECT_EQ(scene.adapter->ime_requests.size(), 1u);
    // Taking the focus from an item that does not have it does nothing either.
    scene.window().set_focus_item(scene.item(TrackerScene::other_input), false, FocusReason::programmatic);
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));
    EXPECT_EQ(scene.adapter->focus_changes.size(), 1u);
  });
}

// The focus walks on along the chain past items that take none; with nobody left to take
// it, the window is left without focus.
TEST(WindowFocus, ADisabledInputOrAnItemThatTakesNoFocusPassesItOnOrLeavesTheWindowWithout) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.text_input(TrackerScene::other_input).enabled.set(false);
    // The walk starts at index 4, which is disabled, wraps to the root at 0, passes the clips at 1
    // and 2, and ends at the input at 3.
    scene.focus(TrackerScene::other_input);
    EXPECT_FALSE(scene.text_input(TrackerScene::other_input).has_focus.get());
    // After the last item the chain wraps to the root, past the clips, to the first input.
    EXPECT_TRUE(scene.has_focus(TrackerScene::input));
    // The pair names the same input twice: it had the focus when the walk began and is also where
    // the walk ended.
    EXPECT_EQ(scene.adapter->focus_changes.back(),
              (TestWindowAdapter::FocusChange{scene.weak(TrackerScene::input), scene.weak(TrackerScene::input)}));

    scene.text_input(TrackerScene::input).enabled.set(false);
    // Here the walk starts at a clip, which takes no focus, and both inputs are disabled by now,
    // so it finds nobody. The last recorded change then pairs the old input with an empty item.
    scene.focus(TrackerScene::plain_clip);
    EXPECT_EQ(scene.window().focus_item(), std::nullopt);
    EXPECT_FALSE(scene.text_input(TrackerScene::input).has_focus.get());
    EXPECT_EQ(scene.adapter->focus_changes.back(),
              (TestWindowAdapter::FocusChange{scene.weak(TrackerScene::input), {}}));
  });
}

// Collapsing moves the anchor to the cursor, so the selection from 1 to 4 becomes 4 to 4. For
// popup and window activation the anchor stays at 1 and the selection survives until the focus
// returns.
TEST(WindowFocus, FocusOutCollapsesTheSelectionUnlessTheFocusWentToAnotherWindowOrPopup) {
  struct Case {
    FocusReason reason;
    std::int32_t anchor_after;
  };
  const Case cases[] = {
      {FocusReason::programmatic, 4},
      {FocusReason::tab_navigation, 4},
      {FocusReason::pointer_click, 4},
      {FocusReason::popup_activation, 1},
      {FocusReason::window_activation, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(items::enum_variant_name(c.reason));
    on_fresh_thread([&] {
      TrackerScene scene;
      TextInput& input = scene.text_input(TrackerScene::input);
      input.text.set("hello");
      input.preedit_text.set("ka");
      input.anchor_position_byte_offset.set(1);
      input.cursor_position_byte_offset.set(4);
      scene.focus(TrackerScene::input);
      // The reason under test goes with the loss of the focus; the gain before it is programmatic
      // in each row.
      scene.window().set_focus_item(scene.item(TrackerScene::input), false, c.reason);
      EXPECT_FALSE(input.has_focus.get());
      EXPECT_EQ(input.anchor_position_byte_offset.get(), c.anchor_after);
      EXPECT_EQ(input.cursor_position_byte_offset.get(), 4);
      // The text being composed is dropped for each reason in the table, including the two that
      // keep the selection.
      EXPECT_EQ(input.preedit_text.get(), string::SharedString());
      EXPECT_FALSE(scene.window().text_input_focused());
    });
  }
}

// The record given when `input` (at (15, 16) in the window, inside the plain clip at
// (10, 10) of 200 × 100) has the text "héllo", the cursor at 6 and the anchor at 1.
ImeProperties expected_ime_properties(LogicalPosition origin, LogicalRect clip) {
  ImeProperties properties;
  // The é takes two bytes in UTF-8, which makes the text six bytes long: offset 6 is its end and
  // offset 1 lies just after the h. The offsets count bytes, not characters.
  properties.text = "h\xC3\xA9llo";
  properties.cursor_position = 6;
  properties.anchor_position = 1;
  // With no composed text, its offset is simply the cursor position.
  properties.preedit_offset = 6;
  // Both points are expected at the input's own origin, although the cursor and the anchor stand
  // at different offsets.
  properties.cursor_rect_origin = origin;
  properties.anchor_point = origin;
  properties.clip_rect = clip;
  properties.single_line = true;
  return properties;
}

void prepare_input(TextInput& input) {
  input.text.set("h\xC3\xA9llo");
  input.anchor_position_byte_offset.set(1);
  input.cursor_position_byte_offset.set(6);
  input.single_line.set(true);
  // Runs what these writes queued before a test gives the focus, so that later drains start from a
  // settled input.
  ChangeTracker::run_change_handlers();
}

TEST(FocusPositionTracker, FocusInEnablesTheInputMethodWithTheInputsPlaceInTheNativeWindow) {
  on_fresh_thread([] {
    TrackerScene scene;
    prepare_input(scene.text_input(TrackerScene::input));
    scene.focus(TrackerScene::input);
    ASSERT_EQ(scene.adapter->ime_requests.size(), 1u);
    const auto* enable = std::get_if<ImeEnable>(&scene.adapter->ime_requests[0]);
    ASSERT_NE(enable, nullptr);
    // The enable request is made while the focus is being given, with no drain in between. The
    // place adds up the offsets of the input and its parents: 10 + 5 = 15 and 10 + 6 = 16.
    EXPECT_TRUE(enable->properties == expected_ime_properties({15, 16}, {10, 10, 200, 100}));
    EXPECT_EQ(scene.window().input_method_text(), string::SharedString("h\xC3\xA9llo"));
    EXPECT_TRUE(scene.window().text_input_focused());
  });
}

TEST(FocusPositionTracker, MovingTheFocusedInputUpdatesTheInputMethodAtTheNextDrain) {
  on_fresh_thread([] {
    TrackerScene scene;
    TextInput& input = scene.text_input(TrackerScene::input);
    prepare_input(input);
    scene.focus(TrackerScene::input);
    scene.adapter->ime_requests.clear();

    // Only the parent's geometry is written. The input keeps its own (5, 6), yet its place in the
    // window goes from 15 to 35 across, and the clip rectangle moves along with it.
    scene.items.geometry(TrackerScene::plain_clip).set({30, 10, 200, 100});  // an ancestor moves
    EXPECT_TRUE(scene.adapter->ime_requests.empty());
    ChangeTracker::run_change_handlers();
    ASSERT_EQ(scene.adapter->ime_requests.size(), 1u);
    // A move sends an update, not a second enable, since the input method is already on for this
    // input.
    const auto* update = std::get_if<ImeUpdate>(&scene.adapter->ime_requests[0]);
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->properties == expected_ime_properties({35, 16}, {30, 10, 200, 100}));

    // Resizing is no move; a move there and back before the drain is none either.
    scene.adapter->ime_requests.clear();
    scene.items.geometry(TrackerScene::input).set({5, 6, 150, 40});
    // At (1, 1) the root would put the input at (36, 17), but by the drain it is back at (35, 16),
    // the place last sent.
    scene.items.geometry(TrackerScene::root).set({1, 1, 400, 300});
    scene.items.geometry(TrackerScene::root).set({0, 0, 400, 300});
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.adapter->ime_requests.empty());
  });
}

TEST(FocusPositionTracker, ReadOnlyUnfocusedOrWindowlessInputsSendNoUpdate) {
  on_fresh_thread([] {  // read-only: no enable, no update, though the text input is focused
    TrackerScene scene;
    scene.text_input(TrackerScene::input).read_only.set(true);
    scene.focus(TrackerScene::input);
    scene.items.geometry(TrackerScene::input).set({50, 6, 100, 20});
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.adapter->ime_requests.empty());
    EXPECT_TRUE(scene.window().text_input_focused());
  });
  on_fresh_thread([] {  // becomes read-only while it has the focus
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.text_input(TrackerScene::input).read_only.set(true);
    scene.items.geometry(TrackerScene::input).set({50, 6, 100, 20});
    ChangeTracker::run_change_handlers();
    // The one request is the enable from when the input could still be edited; the move after it
    // became read-only adds none.
    EXPECT_EQ(scene.adapter->ime_requests.size(), 1u);
  });
  on_fresh_thread([] {  // lost the focus: disabled once, then nothing follows its moves
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.window().set_focus_item(scene.item(TrackerScene::input), false, FocusReason::programmatic);
    scene.items.geometry(TrackerScene::input).set({50, 6, 100, 20});
    ChangeTracker::run_change_handlers();
    ASSERT_EQ(scene.adapter->ime_requests.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ImeDisable>(scene.adapter->ime_requests[1]));
  });
  on_fresh_thread([] {  // an adapter without the input method interface
    // Without that interface the input still takes the focus, but the adapter records neither
    // input method requests nor focus changes, so both lists stay empty.
    TrackerScene scene(/*with_internal=*/false);
    scene.focus(TrackerScene::input);
    scene.items.geometry(TrackerScene::input).set({50, 6, 100, 20});
    ChangeTracker::run_change_handlers();
    EXPECT_TRUE(scene.text_input(TrackerScene::input).has_focus.get());
    EXPECT_TRUE(scene.adapter->ime_requests.empty());
    EXPECT_TRUE(scene.adapter->focus_changes.empty());
  });
}

TEST(FocusPositionTracker, AFocusedInputThatIsGoneOrWhoseWindowIsGoneSendsNothing) {
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    // The move is queued while the tree still exists, so the drain meets a pending position change
    // whose input is gone. The one request counted is the enable.
    scene.items.geometry(TrackerScene::input).set({50, 6, 100, 20});
    scene.tree.reset();
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(scene.adapter->ime_requests.size(), 1u);
  });
  on_fresh_thread([] {
    TrackerScene scene;
    scene.focus(TrackerScene::input);
    scene.items.geometry(TrackerScene::input).set({50, 6, 100, 20});
    // No recorder is left to look at afterwards, so this part passes when the drain returns
    // normally.
    scene.adapter.reset();
    ChangeTracker::run_change_handlers();
  });
}

TEST(ItemRc, MapsToTheNativeWindowAsToTheWindow) {
  TrackerScene scene;
  // The point is relative to the item, so its parents' offsets are added: 10 + 5 + 1 = 16 and 10 +
  // 6 + 1 = 17. For the other input they give 0 + 1 = 1 and 150 + 2 = 152.
  EXPECT_EQ(scene.item(TrackerScene::input).map_to_native_window({1, 1}), (LogicalPosition{16, 17}));
  EXPECT_EQ(scene.item(TrackerScene::other_input).map_to_native_window({}), (LogicalPosition{1, 152}));
}

}  // namespace
}  // namespace i_tarno_core::window
