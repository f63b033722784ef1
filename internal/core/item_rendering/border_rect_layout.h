// The physical geometry renderers draw a bordered rectangle from: the area the background
// fills, the rectangle whose outline (stroked centred) is the border, their radii; and the
// options that fix the look of one box shadow, under which renderers cache what they drew.
//
// Both are plain values and absent when there is nothing to draw. Reading an item's
// properties registers the usual dependencies for the caller. UI thread only.
#pragma once

#include <array>
#include <optional>

#include "core/graphics/brush.h"
#include "core/item_rendering/item_renderer.h"

namespace i_tarno_core::items {
class BoxShadow;
}

namespace i_tarno_core::item_rendering {

// x, y, width, height in physical pixels.
struct PhysicalRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// Top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<float, 4>;

struct BorderRectLayout {
  graphics::Brush border_brush;
  float outer_width = 0, outer_height = 0;
  Radii outer_radii{};
  PhysicalRect background_rect;
  Radii background_radii{};
  PhysicalRect border_rect;
  Radii border_radii{};
  float border_width = 0;

  // None for an item without area (NaN included). A border is never wider than half the
  // item, and a rounded corner's radius never smaller than half the border.
  static std::optional<BorderRectLayout> make(const RenderBorderRectangle& item, float width, float height,
                                              float scale_factor);
  friend bool operator==(const BorderRectLayout&, const BorderRectLayout&) = default;
};

struct BoxShadowOptions {
  // Absent for inset shadows.
  std::optional<graphics::Brush> source_background;
  // Outer shadows: the item's layout grown by the spread.
  std::optional<BorderRectLayout> shape;
  Radii radius{};
  float scale_factor = 1;
  float width = 0, height = 0;
  graphics::Color color;
  float blur = 0, spread = 0;
  // Inset shadows only.
  float offset_x = 0, offset_y = 0;
  bool inset = false;

  // None for a transparent shadow or an item under one physical pixel either way.
  static std::optional<BoxShadowOptions> make(const item_tree::ItemRc& item, const items::BoxShadow& shadow,
                                              float scale_factor);
  // The outer radii of an opaque source, which covers its part of an outer shadow.
  std::optional<Radii> opaque_source_radius() const;
  friend bool operator==(const BoxShadowOptions&, const BoxShadowOptions&) = default;
};

// The radius of a shadow corner grown by `spread` (the CSS rule for spread radii).
float spread_radius(float radius, float spread);

}  // namespace i_tarno_core::item_rendering
