// The change trackers that native items arm at init: a Flickable puts its content back
// within its limits, a TextInput keeps its cursor inside a text set from outside.
#include <gtest/gtest.h>

#include "core/items/flickable/flickable.h"
#include "core/items/text/text_input.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::items {
namespace {

using properties::ChangeTracker;
using testing::ItemsTree;
using testing::on_fresh_thread;

struct FlickableCase {
  const char* name;
  float viewport_width, content_x, content_width;
  // The allowed range runs from min(0, viewport_width − content_width) to 0. A viewport of 100
  // over content of 300 gives −200 .. 0, so 20 becomes 0 and −250 becomes −200; content of 50 fits
  // and leaves only 0.
  float expected_x;
};

TEST(FlickableChangeTracker, FirstDrainMovesTheContentWithinItsLimits) {
  const FlickableCase cases[] = {
      {"in range", 100, -50, 300, -50},
      {"scrolled past the start", 100, 20, 300, 0},
      {"scrolled past the end", 100, -250, 300, -200},
      {"content smaller than the viewport", 100, -10, 50, 0},
      {"at the far edge", 100, -200, 300, -200},
  };
  for (const FlickableCase& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      auto tree = ItemsTree::make();
      ItemsTree& items = ItemsTree::of(tree);
      std::uint32_t index = items.add<Flickable>(0, {0, 0, c.viewport_width, 80});
      Flickable& flickable = items.item<Flickable>(index);
      flickable.content_x.set({c.content_x});
      flickable.content_width.set({c.content_width});
      // As high as the viewport, so 0 is the only valid content_y and the vertical axis must stay
      // put while the horizontal one is corrected.
      flickable.content_height.set({80});
      items.init_items(tree);
      EXPECT_EQ(flickable.content_x.get().value, c.content_x);  // nothing before the drain
      // No property changes between init and this call, so the first drain has to check the
      // position by itself. A tracker that waited for a later change would leave 20 or −250 in
      // place.
      ChangeTracker::run_change_handlers();
      EXPECT_EQ(flickable.content_x.get().value, c.expected_x);
      EXPECT_EQ(flickable.content_y.get().value, 0);
    });
  }
}

TEST(FlickableChangeTracker, ResizingTheViewportOrTheContentMovesItBackAtTheNextDrain) {
  on_fresh_thread([] {
    auto tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Flickable>(0, {0, 0, 100, 100});
    Flickable& flickable = items.item<Flickable>(0);
    flickable.content_width.set({100});
    flickable.content_height.set({400});
    // Exactly at the far limit, 100 − 400 = −300, so the first drain must leave it alone.
    flickable.content_y.set({-300});
    items.init_items(tree);
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(flickable.content_y.get().value, -300);

    items.geometry(0).set({0, 0, 100, 200});  // the viewport grows: -300 is past the end
    // Setting the geometry does not move the content by itself; the old position stays readable
    // until the handlers run. The new limit is 200 − 400 = −200.
    EXPECT_EQ(flickable.content_y.get().value, -300);
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(flickable.content_y.get().value, -200);

    // Content of 150 now fits into the viewport of 200, so the range shrinks to 0 alone.
    flickable.content_height.set({150});
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(flickable.content_y.get().value, 0);
    EXPECT_EQ(flickable.content_x.get().value, 0);
  });
}

TEST(FlickableChangeTracker, DiesWithTheItem) {
  on_fresh_thread([] {
    {
      auto tree = ItemsTree::make();
      ItemsTree& items = ItemsTree::of(tree);
      items.add<Flickable>(0, {0, 0, 100, 100});
      // Past the start limit of 0, so the drain would have a position to correct if the item were
      // still there.
      items.item<Flickable>(0).content_x.set({10});
      items.init_items(tree);
    }
    // No expectation follows: the test passes when the drain gets through without reaching into
    // the destroyed item.
    ChangeTracker::run_change_handlers();  // the queued tracker left with its item
  });
}

TEST(TextInputChangeTracker, TextSetFromOutsideKeepsTheCursorInside) {
  on_fresh_thread([] {
    auto tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    items.add<TextInput>(0, {0, 0, 100, 20});
    TextInput& input = items.item<TextInput>(0);
    input.text.set("hello world");
    // Offsets count bytes. 11 is the end of the text and 6 the start of "world", so the last word
    // is selected.
    input.cursor_position_byte_offset.set(11);
    input.anchor_position_byte_offset.set(6);
    items.init_items(tree);
    // The first drain finds the text the item saw at init: nothing moves.
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(input.cursor_position_byte_offset.get(), 11);
    EXPECT_EQ(input.anchor_position_byte_offset.get(), 6);

    // The cursor at 11 is beyond the new end and comes back to 6. The anchor is already at 6,
    // which is still a valid end position, so the selection collapses.
    input.text.set("h\xC3\xA9llo");  // six bytes, 'é' at 1..2
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(input.cursor_position_byte_offset.get(), 6);
    EXPECT_EQ(input.anchor_position_byte_offset.get(), 6);

    // In the new text of three bytes 'é' again takes bytes 1 and 2, so offset 2 would split it and
    // moves on to 3. The anchor, still 6 from the step before, is cut to the length, also 3.
    input.cursor_position_byte_offset.set(2);  // inside 'é': on to its end
    input.text.set("x\xC3\xA9");
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(input.cursor_position_byte_offset.get(), 3);
    EXPECT_EQ(input.anchor_position_byte_offset.get(), 3);
  });
}

TEST(ItemRc, DowncastParentsAndMappingToTheWindow) {
  auto tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  std::uint32_t root = items.add<Flickable>(0, {5, 5, 200, 200});
  // Indices follow the order of the add calls, and each geometry is relative to its parent. The
  // mapping below therefore sums the origins: x is 0.5 + 1 + 10 + 5 = 16.5 and y is 0.5 + 2 + 20 +
  // 5 = 27.5.
  std::uint32_t child = items.add<TextInput>(root, {10, 20, 50, 20});
  std::uint32_t grandchild = items.add<Flickable>(child, {1, 2, 3, 4});
  item_tree::ItemRc item(tree, grandchild);
  EXPECT_EQ(item.downcast<Flickable>().get(), &items.item<Flickable>(grandchild));
  EXPECT_FALSE(item.downcast<TextInput>());
  EXPECT_EQ(item.parent_item(item_tree::PopupBoundary::stop), item_tree::ItemRc(tree, child));
  EXPECT_EQ(item_tree::ItemRc(tree, root).parent_item(item_tree::PopupBoundary::stop), std::nullopt);
  EXPECT_EQ(item.map_to_window({0.5f, 0.5f}), (LogicalPosition{16.5f, 27.5f}));

  item_tree::ItemWeak weak = item.downgrade();
  EXPECT_EQ(weak.upgrade(), item);
  // The item's own strong reference keeps the tree alive; the weak one does not.
  tree.reset();
  EXPECT_TRUE(weak.upgrade());
  // Replaces the last strong reference to the tree, which dies here. The `items` reference dangles
  // from now on and must not be used below.
  item = item_tree::ItemRc(item_tree::ItemTreeRc(), 0);
  EXPECT_EQ(weak.upgrade(), std::nullopt);
}

}  // namespace
}  // namespace i_tarno_core::items
