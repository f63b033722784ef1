// The kept shadows: equal shadows are worked out once, the cache stays within its bytes,
// and a frame never loses a shadow it uses to one it meets later.
#include <gtest/gtest.h>

#include <vector>

#include "renderers/software/box_shadow/box_shadow.h"
#include "renderers/software/box_shadow/shadow_cache.h"

namespace i_tarno_renderer_software::shadow_cache_test {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::item_rendering::BorderRectLayout;
using i_tarno_core::item_rendering::BoxShadowOptions;

// A blurred shadow of an opaque 100 × 80 rectangle at (x, y) in a 400 × 300 window.
BlurredShadow shadow_at(float x, float y, float blur, std::vector<std::uint8_t>& pool) {
  BoxShadowOptions options;
  options.width = 100;
  options.height = 80;
  options.blur = blur;
  options.color = Color{0, 0, 0, 200};
  options.source_background = Brush(Color{255, 255, 255, 255});
  BorderRectLayout layout;
  layout.outer_width = 100;
  layout.outer_height = 80;
  layout.background_rect = {0, 0, 100, 80};
  layout.border_rect = {0, 0, 100, 80};
  options.shape = layout;
  DropShadowPlacement placement;
  placement.color = options.color;
  placement.physical_clip = PhysicalRect{0, 0, 400, 300};
  placement.offset_x = x;
  placement.offset_y = y;
  placement.screen_width = 400;
  placement.screen_height = 300;
  return std::get<BlurredShadow>(process_drop_shadow(options, placement, pool));
}

TEST(ShadowCache, EqualShadowsAreWorkedOutOnceFromTheirSecondMeeting) {
  std::vector<std::uint8_t> pool;
  ShadowCache cache;
  std::vector<BlurredShadow> drawn;
  for (int i = 0; i < 100; ++i) {
    drawn.push_back(shadow_at(50, 40, 12, pool));
    cache.attach(drawn.back().command, drawn.back().geometry);
  }
  EXPECT_FALSE(drawn[0].command.image);
  for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].command.image, drawn[1].command.image);
  EXPECT_EQ(cache.made(), 1u);
  EXPECT_EQ(cache.entries(), 1u);
  // Moved by whole pixels inside the window it is the same over its box; by part of a
  // pixel, or blurred otherwise, it is another.
  BlurredShadow moved = shadow_at(81, 70, 12, pool), nudged = shadow_at(50.5f, 40, 12, pool);
  BlurredShadow blurred = shadow_at(50, 40, 13, pool);
  for (int twice = 0; twice < 2; ++twice) {
    for (BlurredShadow* shadow : {&moved, &nudged, &blurred}) cache.attach(shadow->command, shadow->geometry);
  }
  EXPECT_EQ(moved.command.image, drawn[1].command.image);
  EXPECT_NE(nudged.command.image, drawn[1].command.image);
  EXPECT_NE(blurred.command.image, drawn[1].command.image);
  EXPECT_EQ(cache.made(), 3u);
}

// A shadow drawn once in each of many frames at a new place, part of a pixel off the last,
// is never copied.
TEST(ShadowCache, AShadowThatMovesIsNotKept) {
  std::vector<std::uint8_t> pool;
  ShadowCache cache;
  for (int frame = 0; frame < 50; ++frame) {
    cache.start_frame();
    BlurredShadow shadow = shadow_at(static_cast<float>(frame) * 1.37f, 40, 12, pool);
    cache.attach(shadow.command, shadow.geometry);
    EXPECT_FALSE(shadow.command.image);
  }
  EXPECT_EQ(cache.made(), 0u);
}

TEST(ShadowCache, KeepsItsBoundAndWhatTheFrameUses) {
  std::vector<std::uint8_t> pool;
  const BlurredShadow sample = shadow_at(40, 40, 12, pool);
  // A copy holds its corners and one of the rows between; the others are a pixel wider.
  const std::size_t one = ShadowCache::bound(sample.command, sample.geometry) + 2048;
  // Room for about eight at the most each can take; a frame makes a quarter of that, which
  // is three, as a copy takes about half its most.
  ShadowCache cache(8 * one);
  const auto frame_of = [&](int first, int count) {
    cache.start_frame();
    std::vector<BlurredShadow> shadows;
    for (int i = first; i < first + count; ++i) {
      for (int twice = 0; twice < 2; ++twice) {
        shadows.push_back(shadow_at(40 + static_cast<float>(i) / 64, 40, 12, pool));
        cache.attach(shadows.back().command, shadows.back().geometry);
      }
    }
    std::size_t kept = 0;
    for (const BlurredShadow& shadow : shadows) kept += shadow.command.image ? 1 : 0;
    return kept;
  };
  // Twenty shadows a frame, each drawn twice: the first frame keeps three at their second
  // drawing; the next draws those from the copy and keeps three more, met in the first.
  EXPECT_EQ(frame_of(0, 20), 3u);
  EXPECT_EQ(frame_of(0, 20), 6u + 6u);
  for (int frame = 0; frame < 10; ++frame) frame_of(0, 20);
  EXPECT_LE(cache.bytes(), 8 * one);
  EXPECT_GE(cache.entries(), 6u);
  const std::uint64_t made = cache.made();
  // The same frame again: what is kept is used and not traded for the others.
  const std::size_t kept = frame_of(0, 20);
  EXPECT_EQ(kept, 2 * cache.entries());
  EXPECT_EQ(cache.made(), made);
  // Other shadows in a later frame take the room of those no longer drawn.
  frame_of(100, 3);
  frame_of(100, 3);
  EXPECT_EQ(frame_of(100, 3), 6u);
  EXPECT_LE(cache.bytes(), 8 * one);
}

// A shadow drawn at once draws its rows alike from one made for it, while the rows a
// frame makes stay within a quarter of the bound.
TEST(ShadowCache, RowsMadeForDrawingsAtOnceKeepToAQuarterOfTheBound) {
  std::vector<std::uint8_t> pool;
  ShadowCache cache(40000);
  // Shadows met once each, at new places.
  const auto frame_of = [&](float y) {
    cache.start_frame();
    std::size_t with_row = 0, bytes = 0;
    for (int i = 0; i < 200; ++i) {
      BlurredShadow shadow = shadow_at(40 + static_cast<float>(i) / 256, y, 12, pool);
      cache.attach(shadow.command, shadow.geometry);
      EXPECT_FALSE(shadow.command.image);
      if (!shadow.command.middle_row) continue;
      ++with_row;
      bytes += shadow.command.middle_row->bytes();
      EXPECT_EQ(shadow.command.middle_row->rows.size(), 1u);
    }
    EXPECT_LE(bytes, 10000u + 1024);
    return with_row;
  };
  const std::size_t first = frame_of(40);
  EXPECT_GT(first, 5u);
  EXPECT_LT(first, 200u);
  EXPECT_EQ(frame_of(40.5f), first);
  EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
}  // namespace i_tarno_renderer_software::shadow_cache_test
