// Item caches: one value per item under its own tracker, recomputed exactly when what it
// read changes, kept apart per item tree.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/item_rendering/item_cache.h"
#include "core/item_rendering/render_layer.h"
#include "core/items/simple_items.h"
#include "core/properties/property.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_item_tree.h"
#include "core/testing/test_items_tree.h"
#include "core/textlayout/sharedrichtext/cache.h"
#include "helpers/testing/block_reuse.h"

namespace i_tarno_core::item_rendering {
namespace {

using testing::ItemsTree;

item_tree::ItemTreeRc tree_of_two() {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree::of(tree).add<items::Rectangle>(0);
  ItemsTree::of(tree).add<items::Rectangle>(0);
  return tree;
}

TEST(ItemCache, RecomputesExactlyTheStaleEntry) {
  item_tree::ItemTreeRc tree = tree_of_two();
  properties::Property<int> source(1);
  ItemCache<int> cache;
  int runs = 0;
  auto read_source = [&] {
    ++runs;
    return source.get() * 10;
  };
  item_tree::ItemRc first(tree, 0), second(tree, 1);
  EXPECT_EQ(cache.get_or_update_cache_entry(first, read_source), 10);
  EXPECT_EQ(cache.get_or_update_cache_entry(first, read_source), 10);
  EXPECT_EQ(cache.get_or_update_cache_entry(second, [&] { ++runs; return 7; }), 7);
  EXPECT_EQ(runs, 2);
  source.set(2);
  EXPECT_EQ(cache.get_or_update_cache_entry(first, read_source), 20);
  // Read nothing: computed once, until released.
  EXPECT_EQ(cache.get_or_update_cache_entry(second, [&] { ++runs; return 8; }), 7);
  EXPECT_EQ(runs, 3);
  cache.release(second);
  EXPECT_EQ(cache.get_or_update_cache_entry(second, [&] { ++runs; return 8; }), 8);
}

TEST(ItemCache, AStaleCheckRecomputesACleanEntry) {
  item_tree::ItemTreeRc tree = tree_of_two();
  ItemCache<int> cache;
  item_tree::ItemRc item(tree, 0);
  int& value = cache.get_or_update_cache_entry_ref(item, [] { return 1; });
  EXPECT_EQ(value, 1);
  cache.release_ref();
  EXPECT_EQ(cache.get_or_update_cache_entry_ref_unless(item, [] { return 2; }, [](int v) { return v != 1; }), 1);
  cache.release_ref();
  EXPECT_EQ(cache.get_or_update_cache_entry_ref_unless(item, [] { return 3; }, [](int v) { return v == 1; }), 3);
  cache.release_ref();
}

// root 0 (0,0 100×100) [ layer 1 (10,10 50×50) [ 2 (40,40 100×100) ] ]
TEST(RenderLayer, CoversTheVisibleChildrenAndRendersAgainOnlyAfterAChange) {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<items::Rectangle>(0, {0, 0, 100, 100});
  items.add<items::Layer>(0, {10, 10, 50, 50});
  items.add<items::Rectangle>(1, {40, 40, 100, 100});
  item_tree::ItemRc layer(tree, 1);
  testing::RecordingRenderer renderer;
  renderer.set_clip({0, 0, 45, 45});
  LayerCache<int> cache;
  std::vector<LogicalRect> rendered;
  auto render = [&](LogicalRect rect) -> std::optional<LayerImage<int>> {
    rendered.push_back(rect);
    // What the children's drawing reads makes the layer stale when it changes.
    (void)items.item<items::Rectangle>(2).background.get();
    return LayerImage<int>{rect.x, rect.y, static_cast<int>(rendered.size()), {}};
  };
  // The child within the clip alone: the layer's own 50 × 50 reaches past what is seen.
  std::optional<LayerImage<int>> first = render_layer(cache, layer, renderer, {}, render);
  ASSERT_TRUE(first);
  EXPECT_EQ(rendered, (std::vector<LogicalRect>{{40, 40, 5, 5}}));
  EXPECT_EQ(first->visible, (LogicalRect{0, 0, 45, 45}));
  EXPECT_EQ(render_layer(cache, layer, renderer, {}, render)->image, 1);
  items.item<items::Rectangle>(2).background.set(graphics::Brush(graphics::Color::from_packed_argb(0xff00ff00)));
  EXPECT_EQ(render_layer(cache, layer, renderer, {}, render)->image, 2);
  // A clip that shows more renders it again, as large as what is now seen, once.
  renderer.set_clip({0, 0, 48, 48});
  EXPECT_EQ(render_layer(cache, layer, renderer, {}, render)->image, 3);
  EXPECT_EQ(rendered.back(), (LogicalRect{40, 40, 8, 8}));
  EXPECT_EQ(render_layer(cache, layer, renderer, {}, render)->image, 3);

  // Children entirely outside the clip: an empty layer.
  items.geometry(2).set({200, 200, 10, 10});
  render_layer(cache, layer, renderer, {}, render);
  ASSERT_EQ(rendered.size(), 3u);
  cache.release(layer);
  render_layer(cache, layer, renderer, {}, render);
  EXPECT_EQ(rendered.back(), (LogicalRect{}));
}

// Faded groups nested in one another are measured in the outermost's walk, each inner one
// kept as it is passed, and a kept group's bounds are those it has measured alone; they
// are kept until cleared.
TEST(RenderLayer, NestedFadedGroupsAreMeasuredInOneWalkAsEachAlone) {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<items::Rectangle>(0, {0, 0, 400, 400});
  items.add<items::Opacity>(0, {10, 10, 100, 100});
  items.add<items::Rectangle>(1, {5, 5, 20, 20});
  items.add<items::Opacity>(1, {30, 30, 50, 50});
  items.add<items::Rectangle>(3, {-10, 0, 30, 200});
  items.add<items::Rectangle>(3, {40, 40, 100, 10});
  const item_tree::ItemRc outer(tree, 1), inner(tree, 3);
  testing::RecordingRenderer renderer;
  renderer.set_clip({-1000, -1000, 5000, 5000});
  FadedGroupBounds bounds;
  // The inner group's items reach past its box, 20 px right and 30 down of the outer's.
  EXPECT_EQ(bounds.layer_rectangle(renderer, outer, {}), (LogicalRect{5, 5, 165, 225}));
  EXPECT_EQ(bounds.layer_rectangle(renderer, outer, {}), layer_rectangle(renderer, outer, {}));
  EXPECT_EQ(bounds.layer_rectangle(renderer, inner, {}), (LogicalRect{-10, 0, 150, 200}));
  EXPECT_EQ(FadedGroupBounds().layer_rectangle(renderer, inner, {}), (LogicalRect{-10, 0, 150, 200}));
  renderer.set_clip({0, 0, 50, 50});
  EXPECT_EQ(bounds.layer_rectangle(renderer, inner, {}), (LogicalRect{0, 0, 50, 50}));
  renderer.set_clip({-1000, -1000, 5000, 5000});
  items.geometry(5).set({40, 40, 300, 10});
  EXPECT_EQ(bounds.layer_rectangle(renderer, inner, {}), (LogicalRect{-10, 0, 150, 200}));
  bounds.clear();
  EXPECT_EQ(bounds.layer_rectangle(renderer, inner, {}), (LogicalRect{-10, 0, 350, 200}));
}

TEST(ItemCache, TreesAreKeptApart) {
  item_tree::ItemTreeRc a = tree_of_two(), b = tree_of_two();
  ItemCache<int> cache;
  cache.get_or_update_cache_entry(item_tree::ItemRc(a, 0), [] { return 1; });
  cache.get_or_update_cache_entry(item_tree::ItemRc(b, 0), [] { return 2; });
  cache.component_destroyed(ItemCache<int>::key(item_tree::ItemRc(a, 0)));
  EXPECT_EQ(cache.find(item_tree::ItemRc(a, 0)), nullptr);
  ASSERT_NE(cache.find(item_tree::ItemRc(b, 0)), nullptr);
  EXPECT_EQ(cache.find(item_tree::ItemRc(b, 0))->data, 2);
  cache.clear_all();
  EXPECT_EQ(cache.find(item_tree::ItemRc(b, 0)), nullptr);
}

// The freed tree never told the cache (no window to tell): the next tree, made where the
// allocator may put it, the freed one's block, finds no value of the freed one's.
TEST(ItemCache, ATreeMadeAfterAFreedOneUnannouncedHasItsOwnValues) {
  ItemCache<int> cache;
  TextLayoutCache texts;
  tarno_testing::BlockReuse reuse;
  {
    item_tree::ItemTreeRc freed = tree_of_two();
    const item_tree::ItemRc item(freed, 1);
    cache.get_or_update_cache_entry(item, [] { return 1; });
    CachedParagraphsGuard guard = cached_paragraphs(&texts, &item, {}, false, nullptr, [] {
      return std::vector<sharedrichtext::shaping::TextParagraph>(3);
    });
  }
  item_tree::ItemTreeRc made = tree_of_two();
  item_tree::ItemRc item(made, 1);
  EXPECT_EQ(cache.get_or_update_cache_entry(item, [] { return 2; }), 2);
  CachedParagraphsGuard guard = cached_paragraphs(&texts, &item, {}, false, nullptr, [] {
    return std::vector<sharedrichtext::shaping::TextParagraph>(1);
  });
  EXPECT_EQ(guard.paragraphs().size(), 1u);
}

// Entries of trees gone unannounced go as the cache meets new trees, and release the
// blocks they kept.
TEST(ItemCache, EntriesOfTreesGoneUnannouncedAreSwept) {
  ItemCache<int> cache;
  bool freed = false;
  {
    item_tree::ItemTreeRc gone = testing::TestTree::make(0, nullptr, &freed);
    cache.get_or_update_cache_entry(item_tree::ItemRc(gone, 0), [] { return 1; });
  }
  EXPECT_FALSE(freed);
  std::vector<item_tree::ItemTreeRc> alive;
  for (int i = 0; i < 40; ++i) {
    alive.push_back(tree_of_two());
    cache.get_or_update_cache_entry(item_tree::ItemRc(alive.back(), 0), [] { return 2; });
  }
  EXPECT_TRUE(freed);
  EXPECT_EQ(cache.entries().size(), alive.size());
}

TEST(ItemCache, ARenderingThatUsedAnEntryDependsOnIt) {
  item_tree::ItemTreeRc tree = tree_of_two();
  properties::Property<int> source(1);
  ItemCache<int> cache;
  properties::PropertyTracker<> rendering;
  item_tree::ItemRc item(tree, 0);
  rendering.evaluate([&] { return cache.get_or_update_cache_entry(item, [&] { return source.get(); }); });
  EXPECT_FALSE(rendering.is_dirty());
  // A clean hit still registers the entry with the rendering.
  rendering.evaluate([&] { return cache.get_or_update_cache_entry(item, [&] { return source.get(); }); });
  source.set(5);
  EXPECT_TRUE(rendering.is_dirty());
}

TEST(ItemCache, UsingTheCacheWhileARefIsHeldStops) {
  item_tree::ItemTreeRc tree = tree_of_two();
  ItemCache<int> cache;
  int& value = cache.get_or_update_cache_entry_ref(item_tree::ItemRc(tree, 0), [] { return 3; });
  EXPECT_EQ(value, 3);
  EXPECT_DEATH(cache.clear_all(), "the item cache is already borrowed");
  cache.release_ref();
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
