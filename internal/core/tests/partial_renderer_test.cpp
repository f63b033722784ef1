// Partial rendering over small item trees: what each frame marks dirty (new, moved,
// redrawn, forced and freed items), which items the renderer then skips, and how
// backdrop blurs grow the region.
#include "core/partial_renderer/partial_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item_rendering/item_walks.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/properties/property_tracker.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::item_rendering {
namespace {

using item_tree::ItemTreeRc;
using items::Clip;
using items::Rectangle;
using testing::ItemsTree;

// A recording renderer that lists what it drew.
class DrawingRecorder : public testing::RecordingRenderer {
 public:
  // The drawing calls only, without the state changes around them.
  std::vector<std::string> drawn() const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
      if (call.rfind("save", 0) != 0 && call.rfind("restore", 0) != 0 && call.rfind("translate", 0) != 0 &&
          call.rfind("clip", 0) != 0)
        out.push_back(call);
    return out;
  }
};

// A window of 100 × 100: root 0 [ 1 (10,10 20×20), clip 2 (50,50 20×20) [ 3 (5,5 30×30) ] ]
struct Window {
  Window() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Rectangle>(0, {0, 0, 100, 100});
    items.add<Rectangle>(0, {10, 10, 20, 20});
    items.add<Clip>(0, {50, 50, 20, 20});
    items.add<Rectangle>(2, {5, 5, 30, 30});
    items.item<Clip>(2).clip.set(true);
  }

  struct Frame {
    std::string changed;
    std::string dirty;
    std::vector<std::string> drawn;
  };
  Frame frame(std::optional<DirtyRegion> existing = std::nullopt) { return frame_of(tree, existing); }
  // A frame of this window's state showing `shown`.
  Frame frame_of(const ItemTreeRc& shown, std::optional<DirtyRegion> existing = std::nullopt) {
    DrawingRecorder inner;
    PartialRenderer renderer(state, inner, {});
    const WindowItemTree trees[] = {{shown.downgrade(), {0, 0}, {}}};
    DirtyRegion changed = state.apply_dirty_region(renderer, trees, {100, 100}, existing);
    item_rendering::render_item_children(renderer, shown, -1, {});
    return {debug_string(changed), debug_string(renderer.dirty_region), inner.drawn()};
  }
  ItemsTree& items() { return ItemsTree::of(tree); }

  ItemTreeRc tree = ItemsTree::make();
  PartialRenderingState state;
};

using Drawn = std::vector<std::string>;

TEST(PartialRendering, AFirstFrameDrawsEverythingAndAnUnchangedOneNothing) {
  Window window;
  Window::Frame first = window.frame();
  EXPECT_EQ(first.dirty, "[(0, 0)–(100, 100)]");
  EXPECT_EQ(first.drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 0", "rect 3 30x30 0"}));

  Window::Frame second = window.frame();
  EXPECT_EQ(second.changed, "[]");
  EXPECT_EQ(second.drawn, Drawn{});
}

// Items keep the record of the state that drew them; another state, here one made at the
// address of a freed one, whose slots hold its own items, must not take it for its own.
TEST(PartialRendering, AStateReadsNoRecordAnotherStateWrote) {
  Window shown, other;
  shown.frame();
  other.state.~PartialRenderingState();
  new (&other.state) PartialRenderingState();
  other.frame();
  Window::Frame first = other.frame_of(shown.tree);
  EXPECT_EQ(first.dirty, "[(0, 0)–(100, 100)]");
  EXPECT_EQ(first.drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 0", "rect 3 30x30 0"}));
}

TEST(PartialRendering, AMovedItemMakesItsOldAndNewPlaceDirty) {
  Window window;
  window.frame();
  window.items().geometry(1).set({30, 10, 20, 20});
  Window::Frame moved = window.frame();
  // The old and the new place; the root, which spans both, is drawn again beneath.
  EXPECT_EQ(moved.changed, "[(10, 10)–(30, 30), (30, 10)–(50, 30)]");
  EXPECT_EQ(moved.drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 0"}));
  EXPECT_EQ(window.frame().changed, "[]");
}

// The window draws again only when what a frame read changes: an item moved while
// nothing else changes, after frames that found it unchanged, must still ask for one.
TEST(PartialRendering, AMovedItemAsksForAFrameAfterUnchangedOnes) {
  Window window;
  properties::PropertyTracker<> redraw;
  for (int frame = 0; frame < 3; ++frame) redraw.evaluate_as_dependency_root([&] { window.frame(); });
  EXPECT_FALSE(redraw.is_dirty());
  window.items().geometry(1).set({30, 10, 20, 20});
  EXPECT_TRUE(redraw.is_dirty());
  window.items().geometry(1).set({10, 10, 20, 20});
  redraw.evaluate_as_dependency_root([&] { window.frame(); });
  window.items().geometry(3).set({0, 0, 30, 30});
  EXPECT_TRUE(redraw.is_dirty()) << "an item inside a clip";
}

TEST(PartialRendering, AChangeOfWhatADrawingReadMakesTheItemDirty) {
  Window window;
  window.frame();
  window.items().item<Rectangle>(1).background.set(graphics::Brush(graphics::Color::from_packed_argb(0x80ff0000)));
  Window::Frame redrawn = window.frame();
  EXPECT_EQ(redrawn.changed, "[(10, 10)–(30, 30)]");
  EXPECT_EQ(redrawn.drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 128"}));
}

TEST(PartialRendering, ClipsLimitWhatTheirChildrenMakeDirty) {
  Window window;
  window.frame();
  // The child grows beyond its clip: only the part inside the clip is dirty.
  window.items().geometry(3).set({5, 5, 40, 40});
  EXPECT_EQ(window.frame().changed, "[(55, 55)–(70, 70)]");
  // The clip moves: its old and new area, and its child within the new one.
  window.items().geometry(2).set({60, 50, 20, 20});
  Window::Frame moved = window.frame();
  EXPECT_EQ(moved.changed, "[(50, 50)–(70, 70), (60, 50)–(80, 70), (55, 55)–(80, 70)]");
  EXPECT_EQ(moved.drawn, (Drawn{"rect 0 100x100 0", "rect 3 40x40 0"}));
}

// A hidden element is wrapped in a clip of no size that starts to clip: what the
// element drew beyond that clip must be drawn over, and drawn again when it shows.
TEST(PartialRendering, AnItemThatStartsToClipLeavesItsChildrensAreaDirty) {
  Window window;
  window.items().item<Clip>(2).clip.set(false);
  window.items().geometry(2).set({50, 50, 0, 0});
  EXPECT_EQ(window.frame().drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 0", "rect 3 30x30 0"}));

  window.items().item<Clip>(2).clip.set(true);
  Window::Frame hidden = window.frame();
  EXPECT_EQ(hidden.changed, "[(55, 55)–(85, 85)]");
  EXPECT_EQ(hidden.drawn, (Drawn{"rect 0 100x100 0"}));
  EXPECT_EQ(window.frame().changed, "[]");

  window.items().item<Clip>(2).clip.set(false);
  Window::Frame shown = window.frame();
  EXPECT_EQ(shown.changed, "[(55, 55)–(85, 85)]");
  EXPECT_EQ(shown.drawn, (Drawn{"rect 0 100x100 0", "rect 3 30x30 0"}));
}

TEST(PartialRendering, ForcedRegionsFullRedrawsAndExistingBuffers) {
  Window window;
  window.frame();
  window.state.force_full_redraw = true;
  EXPECT_EQ(window.frame().dirty, "[(0, 0)–(100, 100)]");
  EXPECT_FALSE(window.state.force_full_redraw);
  EXPECT_EQ(window.frame().dirty, "[]");

  DirtyRegion popup;
  popup.add_box(LogicalRect{80, 0, 40, 10});
  window.state.mark_dirty_region(popup);
  Window::Frame forced = window.frame();
  // Reported whole, drawn within the window.
  EXPECT_EQ(forced.changed, "[(80, 0)–(120, 10)]");
  EXPECT_EQ(forced.dirty, "[(80, 0)–(100, 10)]");
  EXPECT_EQ(window.frame().dirty, "[]");

  DirtyRegion earlier;
  earlier.add_box(LogicalRect{10, 10, 5, 5});
  Window::Frame buffer = window.frame(earlier);
  EXPECT_EQ(buffer.changed, "[]");
  EXPECT_EQ(buffer.dirty, "[(10, 10)–(15, 15)]");
  EXPECT_EQ(buffer.drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 0"}));
}

TEST(PartialRendering, AnItemTouchingTheDirtyAreaOnlyAtAnEdgeIsSkipped) {
  Window window;
  window.frame();
  DirtyRegion beside;
  beside.add_box(LogicalRect{30, 10, 10, 10});
  window.state.mark_dirty_region(beside);
  EXPECT_EQ(window.frame().drawn, Drawn{"rect 0 100x100 0"});
}

TEST(PartialRendering, AFreedTreeLeavesItsAreaDirtyAndAClearedCacheRedrawsAll) {
  Window window;
  window.frame();
  std::vector<item_tree::ItemRef> refs;
  for (std::uint32_t i = 0; i < 4; ++i) refs.push_back(item_tree::ItemRc(window.tree, i).borrow());
  window.state.free_graphics_resources(window.tree.borrow(), refs);
  for (const item_tree::ItemRef& ref : refs) EXPECT_EQ(items::rendering_cache(ref).generation, 0u);
  DrawingRecorder inner;
  PartialRenderer renderer(window.state, inner, {});
  EXPECT_EQ(debug_string(window.state.apply_dirty_region(renderer, {}, {100, 100})), "[(0, 0)–(100, 100)]");

  window.frame();
  window.state.clear_cache();
  EXPECT_EQ(window.frame().drawn, (Drawn{"rect 0 100x100 0", "rect 1 20x20 0", "rect 3 30x30 0"}));
}

TEST(PartialRendering, BackdropBlursGrowTheRegionTransitively) {
  DrawingRecorder inner;
  PartialRenderingState state;
  PartialRenderer renderer(state, inner, {});
  renderer.backdrop_blur_areas = {{50, 0, 10, 10}, {5, 5, 20, 20}, {200, 200, 5, 5}};
  DirtyRegion region;
  region.add_box(LogicalRect{0, 0, 10, 10});
  // The second blur meets the region; the first meets only what the second added.
  EXPECT_EQ(debug_string(renderer.expand_to_backdrop_blurs(region)), "[(0, 0)–(10, 10), (5, 5)–(25, 25)]");
  renderer.backdrop_blur_areas.push_back({20, 0, 40, 6});
  EXPECT_EQ(debug_string(renderer.expand_to_backdrop_blurs(region)),
            "[(0, 0)–(10, 10), (5, 5)–(25, 25), (20, 0)–(60, 10)]");
}

TEST(CachedGeometry, SameGeometryComparesKindAndEveryFloat) {
  using G = CachedItemBoundingBoxAndTransform;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(G::plain_item({0, 0, 1, 1}, {2, 3}).same_geometry(G::plain_item({0, 0, 1, 1}, {2, 3})));
  EXPECT_FALSE(G::plain_item({0, 0, 1, 1}, {2, 3}).same_geometry(G::plain_item({0, 0, 1, 1}, {2, 4})));
  EXPECT_FALSE(G::plain_item({0, 0, 1, 1}, {}).same_geometry(G::clipping_item({0, 0, 1, 1})));
  EXPECT_FALSE(G::clipping_item({nan, 0, 1, 1}).same_geometry(G::clipping_item({nan, 0, 1, 1})));
  EXPECT_FALSE(G::transformed_item({}, ItemTransform::translation(1, 0))
                   .same_geometry(G::transformed_item({}, ItemTransform::translation(0, 1))));
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
