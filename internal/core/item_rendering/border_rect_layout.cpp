/*
 * Scales an item's logical size, border width and corner radii into the physical rectangles a
 * renderer fills and strokes. A box shadow takes the same path: an adapter presents it as a
 * bordered rectangle, and for an outer shadow the resulting layout is then grown by the spread,
 * while an inset shadow keeps its offsets and no layout. The results hold values rather than
 * references to the item, so they can be compared from one frame to the next.
 */
#include "core/item_rendering/border_rect_layout.h"

#include <algorithm>
#include <cmath>

#include "core/items/simple_items.h"

namespace i_tarno_core::item_rendering {

namespace {

// A box shadow read as a bordered rectangle; negative radii count as 0.
class ShadowAsBorderRectangle final : public RenderBorderRectangle {
 public:
  explicit ShadowAsBorderRectangle(const items::BoxShadow& shadow) : shadow_(shadow) {}
  graphics::Brush background() const override { return shadow_.background.get(); }
  LogicalLength border_width() const override { return shadow_.border_width.get(); }
  CornerRadii border_radius() const override { return radii(); }
  graphics::Brush border_color() const override { return shadow_.border_color.get(); }

  CornerRadii radii() const {
    auto floor = [](const properties::Property<LogicalLength>& p) { return std::max(p.get().value, 0.0f); };
    return {floor(shadow_.border_top_left_radius), floor(shadow_.border_top_right_radius),
            floor(shadow_.border_bottom_right_radius), floor(shadow_.border_bottom_left_radius)};
  }

 private:
  // Borrowed, so the adapter must not outlive the shadow item; it is only used as a local while
  // the options are made.
  const items::BoxShadow& shadow_;
};

Radii scaled(const CornerRadii& r, float scale) {
  return {r.top_left * scale, r.top_right * scale, r.bottom_right * scale, r.bottom_left * scale};
}

}  // namespace

std::optional<BorderRectLayout> BorderRectLayout::make(const RenderBorderRectangle& item, float width, float height,
                                                       float scale_factor) {
  float w = width * scale_factor, h = height * scale_factor;
  // Written as negated comparisons because NaN would pass a test for `w <= 0`.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  BorderRectLayout layout;
  layout.border_brush = item.border_color();
  bool opaque = layout.border_brush.is_fully_opaque();
  float bw = layout.border_brush.is_fully_transparent() ? 0 : item.border_width().value * scale_factor;
  Radii outer = scaled(item.border_radius(), scale_factor);
  // Keeps a rounded corner rounded along the border's centre line: with a border of 10, a radius
  // of 3 becomes 5.01 and leaves 0.01 inside, while a radius of 0 stays square.
  for (float& r : outer)
    if (r > 0 && r < bw / 2 + 0.01f) r = bw / 2 + 0.01f;
  float limited = std::min(bw, w / 2);
  Radii inner;
  for (std::size_t i = 0; i < 4; ++i) inner[i] = std::max(outer[i] - bw / 2, 0.0f);
  // Inset by half the border because the stroke is centred on this outline: at a width of 100 and
  // a border of 10 it runs from 5 to 95, and the stroke reaches exactly 0 and 100.
  layout.border_rect = {limited / 2, limited / 2, w - limited, h - limited};
  layout.border_radii = inner;
  layout.border_width = limited;
  if (opaque) {
    // The fill stops in the middle of the border, which covers the rest.
    layout.background_rect = layout.border_rect;
    layout.background_radii = inner;
  } else {
    // The border lets what is under it show, so the fill has to reach the outer edge.
    layout.background_rect = {0, 0, w, h};
    layout.background_radii = outer;
  }
  layout.outer_width = w;
  layout.outer_height = h;
  layout.outer_radii = outer;
  return layout;
}

// Small radii grow by less than the spread, so that square corners stay square: radius 4 with
// spread 8 adds 8 * (1 - 0.125) = 7 and gives 11, radius 0 adds nothing. A zero or negative spread
// takes the first branch, which avoids dividing by zero, and the result stops at 0.
float spread_radius(float radius, float spread) {
  float r = std::max(radius, 0.0f);
  float added = r >= spread ? spread : spread * (1 + std::pow(r / spread - 1, 3.0f));
  return std::max(r + added, 0.0f);
}

std::optional<BoxShadowOptions> BoxShadowOptions::make(const item_tree::ItemRc& item, const items::BoxShadow& shadow,
                                                       float scale_factor) {
  BoxShadowOptions options;
  options.color = shadow.color.get();
  if (options.color.alpha == 0) return std::nullopt;
  LogicalRect geometry = item.geometry();
  options.width = geometry.width * scale_factor;
  options.height = geometry.height * scale_factor;
  if (options.width < 1 || options.height < 1) return std::nullopt;
  options.inset = shadow.inset.get();
  float spread = shadow.spread.get().value * scale_factor;
  ShadowAsBorderRectangle border(shadow);
  // An outer shadow's offset is not recorded, so two that differ only in offset compare equal.
  if (options.inset) {
    options.offset_x = shadow.offset_x.get().value * scale_factor;
    options.offset_y = shadow.offset_y.get().value * scale_factor;
  } else {
    std::optional<BorderRectLayout> shape = BorderRectLayout::make(border, geometry.width, geometry.height, scale_factor);
    if (!shape) return std::nullopt;
    if (spread != 0) {
      shape->background_rect = {-spread, -spread, shape->outer_width + 2 * spread, shape->outer_height + 2 * spread};
      for (std::size_t i = 0; i < 4; ++i) shape->background_radii[i] = spread_radius(shape->outer_radii[i], spread);
    }
    // The centre line stays where it was, so twice the spread moves the stroke's outer edge out by
    // the spread: a border of 2 with spread 5 becomes 12 and reaches 5 beyond the item, level with
    // the grown background.
    if (shape->border_width > 0) shape->border_width = std::max(shape->border_width + 2 * spread, 0.0f);
    options.shape = std::move(shape);
    options.source_background = shadow.background.get();
  }
  options.blur = shadow.blur.get().value * scale_factor;
  options.spread = spread;
  options.radius = scaled(border.radii(), scale_factor);
  options.scale_factor = scale_factor;
  return options;
}

// Inset shadows give none, as their source background is never set. The radii are those before the
// spread, which changes only the background's rectangle and radii.
std::optional<Radii> BoxShadowOptions::opaque_source_radius() const {
  if (!source_background || !shape || !source_background->is_fully_opaque()) return std::nullopt;
  return shape->outer_radii;
}

}  // namespace i_tarno_core::item_rendering
