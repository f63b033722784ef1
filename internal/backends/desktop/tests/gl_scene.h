// The scene the GL window tests draw: opaque, half-transparent and rounded bordered
// rectangles, so blending, borders and corners all reach the picture compared; and how
// closely the GL pictures must match the software renderer's.
#pragma once

#include <cstdint>

#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_backend_desktop::testing {

// Channels may differ by this much anywhere: the two rasterisers round differently; more
// only on the anti-aliased edges of the rounded card, on at most this share of the pixels.
inline constexpr int tolerance = 6;
inline constexpr double edge_share = 0.05;

inline void add_scene(i_tarno_core::testing::ItemsTree& t) {
  namespace core = i_tarno_core;
  const std::uint32_t square = t.add<core::items::Rectangle>(0, {8, 6, 20, 12});
  t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{255, 0, 0, 255});
  const std::uint32_t half = t.add<core::items::Rectangle>(0, {30, 20, 24, 16});
  t.item<core::items::Rectangle>(half).background.set(core::graphics::Color{0, 255, 0, 128});
  auto& card = t.item<core::items::BorderRectangle>(t.add<core::items::BorderRectangle>(0, {6, 24, 22, 18}));
  card.background.set(core::graphics::Color{250, 250, 255, 255});
  card.border_color.set(core::graphics::Color{40, 60, 200, 255});
  card.border_width.set(core::LogicalLength{2});
  for (auto* radius : {&card.border_radius, &card.border_top_left_radius, &card.border_top_right_radius,
                       &card.border_bottom_left_radius, &card.border_bottom_right_radius})
    radius->set(core::LogicalLength{5});
}

}  // namespace i_tarno_backend_desktop::testing
