// The text layout cache: a text is shaped once until what it was shaped from changes, a
// new wrap mode reshapes, the scale factor empties the cache, and pruning keeps what the
// current and the previous frame used.
#include <gtest/gtest.h>

#include <limits>

#include "core/items/simple_items.h"
#include "core/properties/property.h"
#include "core/testing/test_items_tree.h"
#include "core/textlayout/sharedrichtext/cache.h"
#include "core/window/window.h"

namespace i_tarno_core::item_rendering {
namespace {

using sharedrichtext::shaping::TextParagraph;
using testing::ItemsTree;

item_tree::ItemTreeRc tree_of(std::size_t items) {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  for (std::size_t i = 0; i < items; ++i) ItemsTree::of(tree).add<items::Rectangle>(0);
  return tree;
}

using sharedrichtext::shaping::LayoutWithoutLineBreaksBuilder;

LayoutWithoutLineBreaksBuilder shaping(items::TextWrap wrap, std::optional<float> line_height_factor = std::nullopt) {
  LayoutWithoutLineBreaksBuilder builder;
  builder.text_wrap = wrap;
  builder.line_height_factor = line_height_factor;
  return builder;
}

struct Shaper {
  properties::Property<int>* source = nullptr;
  int runs = 0;
  std::vector<TextParagraph> operator()() {
    ++runs;
    if (source != nullptr) source->get();
    return std::vector<TextParagraph>(1);
  }
};

std::size_t use(TextLayoutCache& cache, const item_tree::ItemRc& item, Shaper& shaper,
                items::TextWrap wrap = items::TextWrap::word_wrap, const window::WindowInner* window = nullptr) {
  CachedParagraphsGuard guard = cached_paragraphs(&cache, &item, shaping(wrap), false, window, std::ref(shaper));
  return guard.paragraphs().size();
}

TEST(TextLayoutCache, ShapesOnceUntilADependencyChanges) {
  item_tree::ItemTreeRc tree = tree_of(1);
  item_tree::ItemRc item(tree, 0);
  properties::Property<int> text(1);
  Shaper shaper{&text};
  TextLayoutCache cache;
  EXPECT_EQ(use(cache, item, shaper), 1u);
  EXPECT_EQ(use(cache, item, shaper), 1u);
  EXPECT_EQ(shaper.runs, 1);
  text.set(2);
  use(cache, item, shaper);
  EXPECT_EQ(shaper.runs, 2);
  use(cache, item, shaper, items::TextWrap::char_wrap);
  EXPECT_EQ(shaper.runs, 3);
  // Width measurement ignores the line-height factor.
  cached_paragraphs(&cache, &item, shaping(items::TextWrap::char_wrap, 1.5f), true, nullptr, std::ref(shaper));
  EXPECT_EQ(shaper.runs, 3);
  cached_paragraphs(&cache, &item, shaping(items::TextWrap::char_wrap, 1.5f), false, nullptr, std::ref(shaper));
  EXPECT_EQ(shaper.runs, 4);
}

TEST(TextLayoutCache, WithoutAnItemNothingIsKept) {
  TextLayoutCache cache;
  Shaper shaper;
  for (int i = 0; i < 2; ++i)
    cached_paragraphs(&cache, nullptr, shaping(items::TextWrap::no_wrap), false, nullptr, std::ref(shaper));
  EXPECT_EQ(shaper.runs, 2);
  EXPECT_EQ(cache.shaped_count(), 0u);
}

TEST(TextLayoutCache, TheLayoutRecordComesBackWithTheGuard) {
  item_tree::ItemTreeRc tree = tree_of(1);
  item_tree::ItemRc item(tree, 0);
  Shaper shaper;
  TextLayoutCache cache;
  {
    CachedParagraphsGuard guard =
        cached_paragraphs(&cache, &item, shaping(items::TextWrap::no_wrap), false, nullptr, std::ref(shaper));
    EXPECT_FALSE(guard.take_layout_record());
    sharedrichtext::layout::Layout laid;
    laid.paragraphs = std::move(guard.paragraphs());
    laid.record.width = 42;
    guard.restore(std::move(laid));
    EXPECT_DEATH(cached_paragraphs(&cache, &item, shaping(items::TextWrap::no_wrap), false, nullptr, std::ref(shaper)),
                 "the text layout cache is already borrowed");
  }
  ASSERT_TRUE(cache.entry(item)->layout_record);
  EXPECT_EQ(cache.entry(item)->layout_record->width, 42);
  EXPECT_EQ(cache.entry(item)->paragraphs->size(), 1u);
}

TEST(TextLayoutCache, ScaleFactorChangesEmptyTheCache) {
  item_tree::ItemTreeRc tree = tree_of(1);
  item_tree::ItemRc item(tree, 0);
  Shaper shaper;
  TextLayoutCache cache;
  window::WindowInner window{window::WindowAdapterWeak()};
  use(cache, item, shaper, items::TextWrap::word_wrap, &window);
  use(cache, item, shaper, items::TextWrap::word_wrap, &window);
  EXPECT_EQ(shaper.runs, 1);
  window.set_scale_factor(2);
  use(cache, item, shaper, items::TextWrap::word_wrap, &window);
  EXPECT_EQ(shaper.runs, 2);
}

// 1024 shapings fill the cache up to its threshold; one more passes it, and the access
// after that prunes.
void fill(TextLayoutCache& cache, const item_tree::ItemTreeRc& tree, Shaper& shaper) {
  for (std::uint32_t i = 0; i < 1024; ++i) use(cache, item_tree::ItemRc(tree, i), shaper);
}

void pass_threshold_and_prune(TextLayoutCache& cache, const item_tree::ItemTreeRc& tree, Shaper& shaper) {
  use(cache, item_tree::ItemRc(tree, 1024), shaper);
  use(cache, item_tree::ItemRc(tree, 1025), shaper);
}

TEST(TextLayoutCache, PruningKeepsTheLastTwoFrames) {
  item_tree::ItemTreeRc tree = tree_of(1026);
  Shaper shaper;
  TextLayoutCache cache;
  fill(cache, tree, shaper);
  cache.next_generation();
  use(cache, item_tree::ItemRc(tree, 0), shaper);
  cache.next_generation();
  pass_threshold_and_prune(cache, tree, shaper);
  EXPECT_TRUE(cache.entry(item_tree::ItemRc(tree, 0))->paragraphs);
  EXPECT_FALSE(cache.entry(item_tree::ItemRc(tree, 5))->paragraphs);
  EXPECT_FALSE(cache.entry(item_tree::ItemRc(tree, 5))->layout_record);
  EXPECT_EQ(cache.prune_threshold(), 1024u);
  // A pruned entry shapes again when it is used.
  int before = shaper.runs;
  use(cache, item_tree::ItemRc(tree, 5), shaper);
  EXPECT_EQ(shaper.runs, before + 1);
}

// A frame that shapes thousands of new texts, as a large design's first does, keeps
// them all and walks the cache a few times on the way, not once every few hundred texts.
TEST(TextLayoutCache, AFrameOfManyNewTextsPrunesAFewTimes) {
  constexpr std::uint32_t kTexts = 8192;
  item_tree::ItemTreeRc tree = tree_of(kTexts);
  Shaper shaper;
  TextLayoutCache cache;
  int prunes = 0;
  for (std::uint32_t i = 0; i < kTexts; ++i) {
    const std::size_t threshold = cache.prune_threshold();
    use(cache, item_tree::ItemRc(tree, i), shaper);
    if (cache.prune_threshold() != threshold) ++prunes;
  }
  EXPECT_EQ(shaper.runs, static_cast<int>(kTexts));
  EXPECT_TRUE(cache.entry(item_tree::ItemRc(tree, 0))->paragraphs);
  EXPECT_LE(prunes, 4);
}

// A shaping as the renderers' goes: a text past the cache's budget is left out before it is shaped.
struct SizedShaper {
  TextLayoutCache* cache = nullptr;
  std::size_t bytes = 0;
  int shaped = 0;
  std::vector<TextParagraph> operator()() {
    if (!admits_text(cache, PlainOrStyledText{string::SharedString(std::string(bytes, 'x'))})) return {};
    ++shaped;
    return std::vector<TextParagraph>(1);
  }
};

std::size_t use_sized(TextLayoutCache& cache, const item_tree::ItemRc& item, SizedShaper& shaper) {
  return cached_paragraphs(&cache, &item, shaping(items::TextWrap::word_wrap), false, nullptr, std::ref(shaper))
      .paragraphs()
      .size();
}

// Texts of a quarter of the budget each: four are kept, the next long ones are left out
// without being shaped, short ones are kept still, and a left-out text is shaped once the
// texts of older frames leave room.
TEST(TextLayoutCache, TextsPastTheBudgetAreLeftOutUnshaped) {
  constexpr std::size_t kQuarter = TextLayoutCache::max_kept_text_bytes / 4;
  item_tree::ItemTreeRc tree = tree_of(8);
  TextLayoutCache cache;
  SizedShaper long_text{&cache, kQuarter};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(use_sized(cache, item_tree::ItemRc(tree, i), long_text), 1u);
  EXPECT_EQ(cache.kept_text_bytes(), TextLayoutCache::max_kept_text_bytes);
  EXPECT_EQ(use_sized(cache, item_tree::ItemRc(tree, 4), long_text), 0u);
  EXPECT_EQ(long_text.shaped, 4);
  EXPECT_TRUE(cache.entry(item_tree::ItemRc(tree, 4))->left_out);
  SizedShaper label{&cache, TextLayoutCache::always_kept_text_bytes};
  EXPECT_EQ(use_sized(cache, item_tree::ItemRc(tree, 5), label), 1u);
  // The frame after next uses only the left-out text: the others are pruned to make room.
  cache.next_generation();
  cache.next_generation();
  EXPECT_EQ(use_sized(cache, item_tree::ItemRc(tree, 4), long_text), 1u);
  EXPECT_EQ(long_text.shaped, 5);
  EXPECT_FALSE(cache.entry(item_tree::ItemRc(tree, 4))->left_out);
  EXPECT_EQ(cache.kept_text_bytes(), kQuarter);
  // A text longer than the whole budget is never shaped for the cache.
  SizedShaper huge{&cache, TextLayoutCache::max_kept_text_bytes + 1};
  EXPECT_EQ(use_sized(cache, item_tree::ItemRc(tree, 6), huge), 0u);
  EXPECT_EQ(huge.shaped, 0);
  EXPECT_EQ(cache.kept_text_bytes(), kQuarter);
}

TEST(TextLayoutCache, GenerationsWrap) {
  struct Case {
    std::uint32_t frames_later;
    bool kept;
  };
  for (Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.frames_later);
    item_tree::ItemTreeRc tree = tree_of(1026);
    Shaper shaper;
    TextLayoutCache cache;
    cache.set_generation(std::numeric_limits<std::uint32_t>::max());
    fill(cache, tree, shaper);
    for (std::uint32_t i = 0; i < c.frames_later; ++i) cache.next_generation();
    pass_threshold_and_prune(cache, tree, shaper);
    EXPECT_EQ(cache.entry(item_tree::ItemRc(tree, 0))->paragraphs.has_value(), c.kept);
  }
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
