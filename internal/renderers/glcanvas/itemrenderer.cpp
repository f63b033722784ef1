/*
 * Draws a window's items onto a GPU canvas. Item properties become paints and paths in physical
 * pixels, logical lengths being multiplied by the scale factor, and are queued on a shared canvas
 * that is borrowed for short spans, because nested calls borrow it again. The canvas's own state,
 * the base class's clip and alpha, and the stack of render targets move together through
 * save_state and restore_state. Rounded clips, faded groups and cached layers are drawn into
 * textures by make_layer and blended back. Translucent pieces ask the blend budget before they are
 * drawn, and a refused one is left out. Textures that queued commands still read are held until
 * the queue is drawn.
 */
#include "renderers/glcanvas/itemrenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/internal_error.h"
#include "core/graphics/brush_resolution.h"
#include "core/graphics/image_fit.h"
#include "core/graphics/svg.h"
#include "core/item_rendering/item_walks.h"
#include "core/item_rendering/render_path.h"
#include "core/item_rendering/string_text.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/properties/property_handle.h"
#include "core/textlayout/sharedrichtext/measure.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"

namespace i_tarno_renderer_glcanvas {

namespace core = i_tarno_core;
namespace items = core::items;
using core::graphics::Brush;
using core::graphics::Color;
using core::item_rendering::CornerRadii;
using core::item_rendering::LayerImage;

namespace {

// An absolute tolerance for corner radii: two radii closer than this count as equal, and one no
// larger than this counts as square.
constexpr float f32_epsilon = 1.1920929e-7f;

// Maps 0..255 to 0..1 per channel without multiplying the colour by its alpha: red 255 with alpha
// 128 gives (1, 0, 0, 0.502).
canvas::ColorF color_of(Color c) {
  return {static_cast<float>(c.red) / 255, static_cast<float>(c.green) / 255, static_cast<float>(c.blue) / 255,
          static_cast<float>(c.alpha) / 255};
}

bool pure_translation(const canvas::Transform2D& t) {
  return std::abs(t.a - 1) < 1e-6f && std::abs(t.b) < 1e-6f && std::abs(t.c) < 1e-6f && std::abs(t.d - 1) < 1e-6f;
}

// Meant for transforms that passed pure_translation: a..d are then within 1e-6 of 1 or 0 and
// become exactly that, while e and f go to whole pixels. On any other transform it would destroy
// the scale, 0.4 becoming 0.
canvas::Transform2D rounded(const canvas::Transform2D& t) {
  return {std::round(t.a), std::round(t.b), std::round(t.c), std::round(t.d), std::round(t.e), std::round(t.f)};
}

// Fills an image's rectangle; under a pure translation at whole pixels, so that each texel
// lands on one pixel.
void fill_pixel_aligned(canvas::Canvas& c, const canvas::Path& path, const canvas::Paint& paint) {
  // The transform is read first and set back by hand afterwards, so the caller's fractional
  // translation survives: at e = 10.4 the path is filled at 10, and later drawing still starts
  // from 10.4.
  const canvas::Transform2D t = c.transform();
  if (pure_translation(t)) {
    c.set_transform(rounded(t));
    c.fill_path(path, paint);
    c.set_transform(t);
  } else {
    c.fill_path(path, paint);
  }
}

// Converting a float outside the target's range to an integer is undefined in C++, so both ends
// are cut first. The negated test sends NaN to 0 along with negative values. The upper constant
// rounds to 4294967296 as a float, and the largest float below it, 4294967040, still fits.
std::uint32_t saturate_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

// NaN compares false and gives 0 like a negative value does, which std::max would not promise for
// either order of arguments.
float non_negative(float v) { return v > 0 ? v : 0.0f; }

}  // namespace

// --- shared helpers -------------------------------------------------------------------

void append_rect_with_radius_to_path(canvas::Path& path, float x, float y, float w, float h, float r0, float r1,
                                     float r2, float r3) {
  // Picks the simplest outline for the radii given. The test is negated so that a NaN radius takes
  // the branch with four separate radii. With equal radii, a 20 × 20 rectangle of radius 10
  // becomes a circle around (x + 10, y + 10); a 30 × 20 one with the same radius stays a rounded
  // rectangle.
  if (!(std::abs(r0 - r1) <= f32_epsilon && std::abs(r0 - r2) <= f32_epsilon && std::abs(r0 - r3) <= f32_epsilon)) {
    path.rounded_rect_varying(x, y, w, h, r0, r1, r2, r3);
  } else if (std::abs(w - h) < 1e-6f && std::abs(2 * r0 - w) < 1e-6f) {
    path.circle(x + r0, y + r0, r0);
  } else {
    path.rounded_rect(x, y, w, h, r0);
  }
}

namespace {

// A border wider than a corner's radius has no line down its middle to stroke with that
// corner's shape: the inner edge of such a stroke would turn back on itself. It is the
// outline filled between the outer shape, with the radii as given, and the inner one,
// inset by the border with each radius less the border (square where that is nothing).
void fill_border_between_outlines(canvas::Canvas& c, float w, float h, const core::item_rendering::Radii& outer,
                                  float border, const canvas::Paint& paint) {
  canvas::Path path;
  append_rect_with_radius_to_path(path, 0, 0, w, h, outer[0], outer[1], outer[2], outer[3]);
  // The border is held to half the shorter side, so that the inner outline cannot turn inside out.
  // For 100 × 40 and a border of 30, b is 20 and the inner height is 0: no inner outline is added
  // and the whole shape is filled as border.
  const float b = std::min({border, w / 2, h / 2});
  if (w - 2 * b > 0 && h - 2 * b > 0) {
    // Each set_solidity call follows the outline it describes: the outer one is marked solid
    // before the inner one is begun, and the inner one is marked as the hole once it is complete.
    // Moving either call would mark the wrong outline.
    path.set_solidity(canvas::Solidity::solid);
    // With b = 10 an outer radius of 24 leaves an inner one of 14, and an outer radius of 4 leaves
    // a square inner corner.
    const auto less = [b](float r) { return std::max(r - b, 0.0f); };
    append_rect_with_radius_to_path(path, b, b, w - 2 * b, h - 2 * b, less(outer[0]), less(outer[1]), less(outer[2]),
                                    less(outer[3]));
    path.set_solidity(canvas::Solidity::hole);
  }
  c.fill_path(path, paint);
}

// The layout's background filled and its border stroked, each where its paint is given.
// `given_radii` are the item's own corner radii in physical pixels, where known: a border
// wider than one of them is filled between its outlines, with the background under the
// item's own corners.
void draw_border_rect(canvas::Canvas& c, const core::item_rendering::BorderRectLayout& layout,
                      const std::optional<canvas::Paint>& background, std::optional<canvas::Paint> border,
                      const std::optional<core::item_rendering::Radii>& given_radii = std::nullopt) {
  // Set as soon as one corner is rounded by less than the border's width, and then holds all four
  // radii, not that corner's alone. With a border of 10, radii {0, 4, 20, 20} take this way
  // because of the 4. A radius of 0 does not count, as a square corner can be stroked.
  std::optional<core::item_rendering::Radii> between;
  if (given_radii && border && layout.border_width > 0) {
    for (float r : *given_radii)
      if (r > 0 && r < layout.border_width) between = given_radii;
  }
  if (background && layout.background_rect.width > 0 && layout.background_rect.height > 0) {
    canvas::Path path;
    const auto& r = layout.background_rect;
    // Under a translucent border the background fills the whole item, to its own corners.
    const auto& radii = between && r.x == 0 && r.y == 0 ? *between : layout.background_radii;
    append_rect_with_radius_to_path(path, r.x, r.y, r.width, r.height, radii[0], radii[1], radii[2], radii[3]);
    c.fill_path(path, *background);
  }
  if (border && layout.border_width > 0) {
    // Tested before the case of a border that meets itself, because fill_border_between_outlines
    // handles that case too by clamping the border.
    if (between) {
      fill_border_between_outlines(c, layout.outer_width, layout.outer_height, *between, layout.border_width, *border);
      return;
    }
    canvas::Path path;
    const auto& r = layout.border_rect;
    // An item 30 wide with a border of 15 fails the test, as 30 is not greater than 30, and is
    // filled whole. Written as a negation, the test also sends NaN sizes here rather than to the
    // stroke.
    if (!(layout.outer_width > 2 * layout.border_width) || !(layout.outer_height > 2 * layout.border_width)) {
      // The border meets itself: there is no line to stroke (one as wide as the item is
      // high folds over itself), the whole outline is border.
      const auto& radii = layout.outer_radii;
      append_rect_with_radius_to_path(path, 0, 0, layout.outer_width, layout.outer_height, radii[0], radii[1],
                                      radii[2], radii[3]);
      c.fill_path(path, *border);
      return;
    }
    // The border came in by value, so its width can be set here without changing the caller's
    // paint. The stroke runs along the middle of the border, on the layout's border_rect with its
    // own radii, and reaches half the width to either side.
    border->line_width = layout.border_width;
    const auto& radii = layout.border_radii;
    append_rect_with_radius_to_path(path, r.x, r.y, r.width, r.height, radii[0], radii[1], radii[2], radii[3]);
    c.stroke_path(path, *border);
  }
}

}  // namespace

// Copies the stops as far as `out` has room and sees to it that the last one lies at 1, returning
// how many were written. Stops at 0 (red) and 0.5 (blue) with room for three give 0 red, 0.5 blue,
// 1 blue. With room for two, the last slot is overwritten and the result is 0 red, 1 blue. No
// stops give 0; otherwise `out` must have at least one slot.
std::size_t to_glcanvas_stops(std::span<const core::graphics::GradientStop> stops, std::span<canvas::GradientStop> out) {
  std::size_t count = 0;
  for (const core::graphics::GradientStop& stop : stops) {
    if (count == out.size()) break;
    out[count++] = {stop.position, color_of(stop.color)};
  }
  if (!stops.empty() && !(stops.back().position == 1.0f)) {
    if (count == out.size()) --count;
    out[count++] = {1.0f, color_of(stops.back().color)};
  }
  return count;
}

// Turns a brush into a paint for an area of width × height, both in physical pixels as the callers
// here pass them. None means there is nothing to paint, and callers must test for it. Gradient
// coordinates come out relative to the area's corner, so the paint fits where the canvas's origin
// lies at that corner.
std::optional<canvas::Paint> GLItemRenderer::brush_to_paint(const Brush& brush, float scale_factor, float width,
                                                            float height) {
  const std::optional<core::graphics::ResolvedBrush> resolved = core::graphics::resolve_brush(brush, width, height, scale_factor);
  if (!resolved) return std::nullopt;
  // Kept between calls: the paint copies what it needs, and a frame's gradients then
  // allocate nothing here.
  thread_local std::vector<canvas::GradientStop> stops;
  return std::visit(
      [&](const auto& r) -> std::optional<canvas::Paint> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Color>) {
          return canvas::Paint::color(color_of(r));
        } else {
          // Room for the stop at 1 that may be added.
          stops.resize(r.stops.stops().size() + 1);
          // Only the first n entries belong to this gradient. The buffer is one longer than the
          // brush's stops, and that extra slot holds a leftover or default stop when none had to
          // be added, so the span handed on is cut to n.
          const std::size_t n = to_glcanvas_stops(r.stops.stops(), stops);
          const std::span<const canvas::GradientStop> list(stops.data(), n);
          if constexpr (std::is_same_v<T, core::graphics::ResolvedLinearGradient>) {
            return canvas::Paint::linear_gradient(r.start_x, r.start_y, r.end_x, r.end_y, list);
          } else if constexpr (std::is_same_v<T, core::graphics::ResolvedRadialGradient>) {
            // An ellipse is drawn as a circle of radius_x stretched vertically: radii 40 × 20 give
            // 0.5. A radius of zero on either axis would make the quotient zero or infinite, so
            // the stretch then stays 1.
            const float y_scale = r.radius_x > 0 && r.radius_y > 0 ? r.radius_y / r.radius_x : 1.0f;
            return canvas::Paint::radial_gradient(r.center_x, r.center_y, 0, r.radius_x, list, y_scale);
          } else {
            return canvas::Paint::conic_gradient(r.center_x, r.center_y, -1.5707964f, list);
          }
        }
      },
      *resolved);
}

// Moves the canvas so that the point (x, y) of the current frame lands on a whole pixel. True
// means that a canvas state was saved and the caller owes exactly one restore; false means nothing
// was changed, either because the frame is rotated or scaled or because the point already lies on
// a pixel. With e = 10.3 and x = 0 the canvas moves by -0.3.
bool GLItemRenderer::pixel_align_origin(canvas::Canvas& canvas, float x, float y) {
  const canvas::Transform2D t = canvas.transform();
  if (!pure_translation(t)) return false;
  const float qx = x + t.e, qy = y + t.f;
  const float rx = std::round(qx), ry = std::round(qy);
  if (rx == qx && ry == qy) return false;
  canvas.save();
  canvas.translate(rx - qx, ry - qy);
  return true;
}

// --- box shadow cache -----------------------------------------------------------------

namespace {

// Mixes the numeric fields and the colour, but not the background brush or the shape's layout,
// which the options also carry. Shadows differing in those alone share a hash, so it only selects
// a bucket, and get compares whole options inside it. Floats go in by their bits, copied with
// memcpy because reading them through another pointer type is undefined.
std::size_t hash_of(const core::item_rendering::BoxShadowOptions& o) {
  std::size_t h = 0;
  const auto mix = [&h](std::uint32_t v) { h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2); };
  for (float v : {o.width, o.height, o.blur, o.spread, o.offset_x, o.offset_y, o.radius[0], o.radius[1], o.radius[2],
                  o.radius[3], o.scale_factor}) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    mix(bits);
  }
  mix(std::uint32_t{o.color.red} << 24 | std::uint32_t{o.color.green} << 16 | std::uint32_t{o.color.blue} << 8 |
      o.color.alpha);
  mix(o.inset);
  return h;
}

}  // namespace

// Asked by make_box_shadow before it makes a texture. There are two reasons to refuse: the cache
// holds more than its ceiling, or this frame has made its share by number or by samples. The test
// for made_ > 0 lets a frame's first shadow through however large it is; otherwise one above the
// sample limit would be put off again and again. A shadow that may not wait skips both tests but
// is still counted.
bool BoxShadowCache::may_make(double samples, bool may_wait) {
  if (may_wait && !whole_frame_ && bytes_ > ceiling_bytes) {
    past_ceiling_ = true;
    return false;
  }
  const bool within = made_ < max_made_per_frame && made_samples_ + samples <= max_made_samples;
  if (may_wait && !whole_frame_ && made_ > 0 && !within) {
    deferred_ = true;
    return false;
  }
  ++made_;
  made_samples_ += samples;
  return true;
}

BoxShadowCache::Kept BoxShadowCache::get(const core::item_rendering::BoxShadowOptions& options,
                                         const std::function<std::optional<KeptShadow>()>& make) {
  // Finds the shadow for the options or has it made. A hash can cover several different shadows,
  // hence the bucket and the comparison inside it.
  const std::size_t key = hash_of(options);
  if (auto bucket = records_.find(key); bucket != records_.end()) {
    for (const Kept& kept : bucket->second) {
      if (kept->options == options) {
        touch(*kept);
        return kept;
      }
    }
  }
  std::optional<KeptShadow> made = make();
  // None from `make` means put off, and nothing is recorded, so a later call tries again. A shadow
  // without a texture is a different answer: it is recorded like any other, and the same options
  // do not go through the making again just to draw nothing.
  if (!made) return nullptr;
  Kept kept = std::make_shared<KeptShadow>(std::move(*made));
  kept->options = options;
  // Done before drop_past_budget below, which judges records by last_frame and last_use: the new
  // shadow has to carry its current use before it is weighed against the older ones.
  touch(*kept);
  records_[key].push_back(kept);
  ++count_;
  bytes_ += cost(*kept);
  drop_past_budget();
  return kept;
}

// Acts only in a frame where may_make refused something at the ceiling. Space is freed first, and
// another attempt is announced through deferred_ only if the cache is then back within the
// ceiling. If nothing could go, a further attempt would be refused in the same way.
void BoxShadowCache::end_frame() {
  if (!past_ceiling_) return;
  drop_past_budget();
  if (bytes_ <= ceiling_bytes) deferred_ = true;
}

// Drops the least recently used shadows until the cache is within its budget. Normally those used
// in the current frame stay. Past the ceiling, ones used in this frame may go too, provided their
// last use is no later than drawn_up_to_, the part of the frame already drawn. The two early
// returns spare a search of all records when an earlier one in the same situation found nothing
// more to drop.
void BoxShadowCache::drop_past_budget() {
  if (bytes_ <= budget_bytes) return;
  // Looked through again only once more of the frame is drawn.
  const bool past_ceiling = bytes_ > ceiling_bytes && looked_through_ != drawn_up_to_;
  if (!past_ceiling && nothing_to_drop_in_ == frame_) return;
  if (past_ceiling) looked_through_ = drawn_up_to_;
  // Candidates are gathered before anything is erased, as erasing from records_ while walking
  // through it would invalidate the iterators. Pairs sort by their first member, so the oldest use
  // comes first.
  std::vector<std::pair<std::uint64_t, std::size_t>> candidates;
  for (const auto& [key, bucket] : records_) {
    for (const Kept& kept : bucket) {
      if (kept->last_frame != frame_ || (past_ceiling && kept->last_use <= drawn_up_to_)) {
        candidates.push_back({kept->last_use, key});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [last_use, key] : candidates) {
    if (bytes_ <= budget_bytes) return;
    const std::uint64_t use = last_use;  // a structured binding cannot be captured by every compiler
    std::vector<Kept>& bucket = records_[key];
    const auto found = std::find_if(bucket.begin(), bucket.end(), [use](const Kept& kept) { return kept->last_use == use; });
    // The search cannot miss: each candidate was taken from this very bucket and is erased once.
    // The cost is subtracted before the erase, which may free the shadow it is read from. The
    // emptied bucket goes last, and its reference must not be used after that.
    bytes_ -= cost(**found);
    --count_;
    bucket.erase(found);
    if (bucket.empty()) records_.erase(key);
  }
  if (bytes_ > budget_bytes) nothing_to_drop_in_ = frame_;
}

// Shadows are made in physical pixels, so a new scale factor makes the kept ones useless. Reading
// the factor inside the tracker makes the tracker depend on it again, so that the next change is
// noticed too; the value itself is not needed here.
void BoxShadowCache::clear_on_scale_factor_change(const core::window::WindowInner& window) {
  if (!scale_factor_tracker_->is_dirty()) return;
  scale_factor_tracker_->evaluate_as_dependency_root([&] { return window.scale_factor(); });
  clear_all();
}

// --- state ---------------------------------------------------------------------------

GLItemRenderer::GLItemRenderer(SharedCanvas canvas, core::window::WindowInner& window, Caches caches, float scale_factor,
                               std::uint32_t width, std::uint32_t height, canvas::RenderTarget target, FontUser font_user)
    : StatefulItemRenderer(LogicalRect{0, 0, static_cast<float>(width) / scale_factor, static_cast<float>(height) / scale_factor}),
      canvas_(std::move(canvas)),
      window_(window),
      caches_(caches),
      scale_factor_(scale_factor),
      frame_width_(width),
      frame_height_(height),
      targets_{target},
      font_user_(font_user) {
  // make_layer writes this figure only when it creates a texture, so it is set to zero here for a
  // frame that creates none.
  metrics_.layers_created = 0;
}

GLItemRenderer::~GLItemRenderer() = default;

// Pushes three stacks at once: the canvas's state, the base class's state, which holds the clip
// and the alpha, and the render target. The target is pushed as a copy of the current one, so that
// a nested scope goes on drawing to the same place until make_layer replaces its entry.
void GLItemRenderer::save_state() {
  canvas_->borrow()->save();
  StatefulItemRenderer::save_state();
  targets_.push_back(targets_.back());
}

// With nothing saved, the base state and the target stack are left alone. The first target, the
// frame's own, therefore stays in place, and targets_.back() remains valid for make_layer and
// render_flipped.
void GLItemRenderer::restore_state() {
  if (saved_state_count() > 0) {
    StatefulItemRenderer::restore_state();
    targets_.pop_back();
  }
  canvas_->borrow()->restore();
}

// The canvas counts physical pixels and the base class logical ones: at scale factor 2 a distance
// of 10 moves the canvas by 20 and the clip's frame by 10.
void GLItemRenderer::translate(core::LogicalPosition distance) {
  canvas_->borrow()->translate(distance.x * scale_factor_, distance.y * scale_factor_);
  StatefulItemRenderer::translate(distance);
}

// Only the offsets carry a length and are turned back into logical units; a..d are plain ratios
// and the same in both.
core::ItemTransform GLItemRenderer::current_transform() {
  const canvas::Transform2D t = canvas_->borrow()->transform();
  return {t.a, t.b, t.c, t.d, t.e / scale_factor_, t.f / scale_factor_};
}

// Besides turning the canvas, this restates the clip in the turned frame: its corners are rotated
// the other way and the box around them becomes the new clip. At 90 degrees {0, 0, 100, 50}
// becomes {0, -100, 50, 100}. At other angles the box is larger than what is really visible, so
// tests against the clip may let too much through but do not cut away something visible.
void GLItemRenderer::rotate(float angle_in_degrees) {
  const float radians = angle_in_degrees * degrees_to_radians;
  canvas_->borrow()->rotate(radians);
  LogicalRect& clip = mutable_state().clip;
  const float cs = std::cos(-radians), sn = std::sin(-radians);
  float minx = std::numeric_limits<float>::infinity(), miny = minx, maxx = -minx, maxy = -minx;
  for (const auto& [x, y] : {std::pair{clip.x, clip.y}, std::pair{clip.x + clip.width, clip.y},
                             std::pair{clip.x, clip.y + clip.height}, std::pair{clip.x + clip.width, clip.y + clip.height}}) {
    const float rx = x * cs - y * sn, ry = x * sn + y * cs;
    minx = std::fmin(minx, rx);
    miny = std::fmin(miny, ry);
    maxx = std::fmax(maxx, rx);
    maxy = std::fmax(maxy, ry);
  }
  clip = {minx, miny, maxx - minx, maxy - miny};
}

// The clip is divided, not multiplied, because a unit of the new frame covers more of the old one:
// after scaling by 2, a clip 100 wide measures 50. Expects factors above zero, since the division
// has no other guard.
void GLItemRenderer::scale(float x_factor, float y_factor) {
  canvas_->borrow()->scale(x_factor, y_factor);
  LogicalRect& clip = mutable_state().clip;
  clip = {clip.x / x_factor, clip.y / y_factor, clip.width / x_factor, clip.height / y_factor};
}

// The base class goes first, and the canvas is given the resulting state().alpha rather than the
// single factor passed in, so the two stay the same.
void GLItemRenderer::apply_opacity(float opacity) {
  StatefulItemRenderer::apply_opacity(opacity);
  canvas_->borrow()->set_global_alpha(state().alpha);
}

// The canvas's scissor takes the clip shape's rectangle without its rounding; clips with round
// corners are drawn through a layer by visit_clip instead. The returned value is the base class's
// answer, which draw_text_input uses to decide whether anything is worth drawing.
bool GLItemRenderer::combine_clip(LogicalRect rectangle, CornerRadii radius, core::LogicalLength border_width) {
  const bool result = StatefulItemRenderer::combine_clip(rectangle, radius, border_width);
  const LogicalRect r = core::item_rendering::clip_shape(rectangle, radius, border_width).rectangle;
  canvas_->borrow()->intersect_scissor(r.x * scale_factor_, r.y * scale_factor_, r.width * scale_factor_,
                                       r.height * scale_factor_);
  return result;
}

// --- rectangles ----------------------------------------------------------------------

void GLItemRenderer::draw_rectangle(const core::item_rendering::RenderRectangle& rectangle, const ItemRc&,
                                    LogicalSize size, ItemRenderingCache&) {
  const float w = size.width * scale_factor_, h = size.height * scale_factor_;
  if (!(w > 0 && h > 0)) return;
  std::optional<canvas::Paint> paint = brush_to_paint(rectangle.background(), scale_factor_, w, h);
  if (!paint) return;
  // An opaque fill takes nothing from the blend budget, as nothing behind it has to be mixed in.
  // The check comes after the paint is made, so a brush that paints nothing is not charged either.
  if (!core::item_rendering::paints_opaque(rectangle.background(), budget_alpha()) &&
      !blend_allowed(
          {0, 0, size.width, size.height},
          core::item_rendering::BlendPiece::of(core::item_rendering::BlendPiece::Kind::fill,
                                               core::item_rendering::blend_paint(rectangle.background(), true))))
    return;
  canvas::Path path;
  append_rect_with_radius_to_path(path, 0, 0, w, h, 0, 0, 0, 0);
  // Without anti-aliasing the edges get no translucent fringe, so two rectangles that share an
  // edge do not let the background show through between them.
  paint->anti_alias = false;
  canvas_->borrow()->fill_path(path, *paint);
}

void GLItemRenderer::draw_border_rectangle(const core::item_rendering::RenderBorderRectangle& rectangle, const ItemRc&,
                                           LogicalSize size, ItemRenderingCache&) {
  const std::optional<core::item_rendering::BorderRectLayout> layout =
      core::item_rendering::BorderRectLayout::make(rectangle, size.width, size.height, scale_factor_);
  if (!layout) return;
  const float w = layout->outer_width, h = layout->outer_height;
  const std::optional<canvas::Paint> background = brush_to_paint(rectangle.background(), scale_factor_, w, h);
  std::optional<canvas::Paint> border;
  if (layout->border_width > 0) border = brush_to_paint(layout->border_brush, scale_factor_, w, h);
  // True where the paint exists and mixes with what lies behind it. A missing background or border
  // therefore counts as not blending and adds nothing to the charge below.
  const auto blends = [&](const std::optional<canvas::Paint>& paint, const Brush& brush) {
    return paint && !core::item_rendering::paints_opaque(brush, budget_alpha());
  };
  const core::item_rendering::CornerRadii given = rectangle.border_radius();
  const float s = scale_factor_;
  // The item's own radii in physical pixels, clockwise from the top left, which is the order in
  // which append_rect_with_radius_to_path takes them. Negative ones become 0. draw_border_rect
  // uses them only where the border is wider than one of them.
  const core::item_rendering::Radii radii{non_negative(given.top_left) * s, non_negative(given.top_right) * s,
                                          non_negative(given.bottom_right) * s, non_negative(given.bottom_left) * s};
  const bool background_blends = blends(background, rectangle.background());
  const bool border_blends = blends(border, layout->border_brush);
  // Background and border are charged as one piece, so a refusal leaves out the whole rectangle,
  // including a part of it that is opaque.
  if ((background_blends || border_blends) &&
      !blend_allowed({0, 0, size.width, size.height},
                     core::item_rendering::bordered_rectangle_piece(size, rectangle.background(), background_blends,
                                                                    layout->border_brush, border_blends,
                                                                    rectangle.border_width().value, given)))
    return;
  draw_border_rect(*canvas_->borrow(), *layout, background, border, radii);
}

// Draws nothing. The background property is read all the same, so that whatever tracks the
// properties read while drawing also depends on it.
void GLItemRenderer::draw_window_background(const core::item_rendering::RenderRectangle& rectangle, const ItemRc&,
                                            LogicalSize, ItemRenderingCache&) {
  (void)rectangle.background();
}

// --- clips ---------------------------------------------------------------------------

GLItemRenderer::RenderingDecision GLItemRenderer::visit_clip(items::Clip& clip, const ItemRc& self, LogicalSize size) {
  if (!clip.clip.get()) return RenderingDecision::draw_children;
  const float radii[4] = {clip.border_top_left_radius.get().value, clip.border_top_right_radius.get().value,
                          clip.border_bottom_right_radius.get().value, clip.border_bottom_left_radius.get().value};
  // The border is held to half of each side, so the inner rectangle cannot get a negative size. A
  // clip of 100 × 10 with a border of 8 ends with b = 5 and the rectangle {5, 5, 90, 0}.
  float b = non_negative(clip.border_width.get().value);
  b = std::min(b, size.width / 2);
  b = std::min(b, size.height / 2);
  const LogicalRect rect{b, b, size.width - 2 * b, size.height - 2 * b};
  const LogicalRect& current = state().clip;
  // The usual overlap test with strict comparisons: rectangles that merely touch do not overlap.
  // Leaving here saves a charge to the budget and a layer for a clip that is out of sight.
  if (!(current.x < rect.x + rect.width && current.y < rect.y + rect.height && rect.x < current.x + current.width &&
        rect.y < current.y + current.height)) {
    return RenderingDecision::skip_children;
  }
  float inner[4];
  bool rounded = false;
  for (int i = 0; i < 4; ++i) {
    // The clip follows the border's inner edge, whose radius is the outer one less the border: 12
    // with a border of 5 gives 7. Where the border is at least as wide as the radius the corner is
    // square, and if that holds for all four, the cheap way below suffices.
    inner[i] = non_negative(non_negative(radii[i]) - b);
    rounded = rounded || std::abs(inner[i]) > f32_epsilon;
  }
  // A rectangular clip is just a scissor and the children are drawn directly. A layer left from a
  // time when the corners were round is let go. The rectangle is already inset, so combine_clip
  // gets a border of 0; passing the real one would inset it twice.
  if (!rounded) {
    caches_.layers.release(self);
    combine_clip(rect, {}, core::LogicalLength{0});
    return RenderingDecision::draw_children;
  }
  // Its layer is blended through the outline: charged before it is made, and past the
  // budget nothing of the clip is drawn, nor a layer made (thousands of window-sized rounded
  // clips took a layer each, gigabytes, when only their pieces were charged).
  if (!blend_allowed({0, 0, size.width, size.height},
                     core::item_rendering::BlendPiece::of(core::item_rendering::BlendPiece::Kind::rounded_clip))) {
    caches_.layers.release(self);
    return RenderingDecision::skip_children;
  }
  const core::window::WindowAdapterRc adapter = window_.window_adapter();
  const std::optional<LayerImage<TextureRc>> layer = core::item_rendering::render_layer(
      caches_.layers, self, *this, adapter, [&](LogicalRect r) { return make_layer(self, r, 1); },
      [&](const LayerImage<TextureRc>& kept) { return keep_layer(kept, 1); });
  if (!layer || !layer->image) return RenderingDecision::skip_children;
  auto c = canvas_->borrow();
  const auto texture_size = layer->image->size(*c);
  if (!texture_size) return RenderingDecision::skip_children;
  const float tw = static_cast<float>(texture_size->first), th = static_cast<float>(texture_size->second);
  // The layer's position and size are physical pixels already, while the clip's outline still has
  // to be scaled. The outline is what gets filled, with the layer as its paint, so the round edge
  // comes from the path's own anti-aliasing.
  const canvas::Paint paint = canvas::Paint::image(layer->image->id(), layer->x, layer->y, tw, th, 0, 1);
  canvas::Path path;
  const float s = scale_factor_;
  append_rect_with_radius_to_path(path, rect.x * s, rect.y * s, rect.width * s, rect.height * s, inner[0] * s,
                                  inner[1] * s, inner[2] * s, inner[3] * s);
  c->save();
  const bool aligned = pixel_align_origin(*c, layer->x, layer->y);
  // The layer may cover less than the whole outline, for example where the current clip cuts it
  // off. The scissor stops the fill at the texture's edges.
  c->intersect_scissor(layer->x, layer->y, tw, th);
  c->fill_path(path, paint);
  // Undoes the state pixel_align_origin saved, if it saved one, before the one saved above it; the
  // canvas's states come off in reverse order.
  if (aligned) c->restore();
  c->restore();
  return RenderingDecision::skip_children;
}

// --- layers, opacity, backdrop blur ---------------------------------------------------

bool GLItemRenderer::blend_allowed(LogicalRect rect, const core::item_rendering::BlendPiece& piece) {
  // Charges the visible part of `rect`, given in the item's frame, and answers whether the piece
  // may be drawn. Without a budget the answer is yes, and a piece wholly outside the clip is
  // allowed without a charge. The price is based on the box around the four transformed corners:
  // 100 × 50 at scale factor 2 is 200 × 100 = 20000 pixels, and turned by 45 degrees about 212 ×
  // 212 = 45000.
  if (!caches_.blends) return true;
  const LogicalRect& clip = state().clip;
  const float x0 = std::max(rect.x, clip.x), y0 = std::max(rect.y, clip.y);
  const float x1 = std::min(rect.x + rect.width, clip.x + clip.width), y1 = std::min(rect.y + rect.height, clip.y + clip.height);
  if (!(x1 > x0) || !(y1 > y0)) return true;
  const canvas::Transform2D t = canvas_->borrow()->transform();
  const float s = scale_factor_;
  constexpr float inf = std::numeric_limits<float>::infinity();
  float left = inf, top = inf, right = -inf, bottom = -inf;
  for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    float px = 0, py = 0;
    // The canvas's transform works on physical pixels, so the corners are scaled before it is
    // applied.
    t.apply(x * s, y * s, px, py);
    left = std::min(left, px);
    top = std::min(top, py);
    right = std::max(right, px);
    bottom = std::max(bottom, py);
  }
  return caches_.blends->take(core::item_rendering::blend_charge(
      piece, clip, static_cast<double>(right - left) * static_cast<double>(bottom - top)));
}

// Charges the text's box once for each translucent layer it is drawn in and stops at the first
// refusal. What earlier rounds took stays taken. Text that blends nothing comes in as none and is
// free.
bool GLItemRenderer::text_blend_allowed(const std::optional<core::item_rendering::TranslucentText>& text) {
  if (!text) return true;
  for (int i = 0; i < text->layers; ++i)
    if (!blend_allowed(text->box)) return false;
  return true;
}

// Decides whether a kept layer may be blended again without being redrawn. Its pieces were charged
// as faded or unfaded when it was made, so it is turned down once that no longer matches: made at
// full opacity and now under 0.5, `faded` is false and the test gives true. Otherwise the amount
// its contents took when drawn is taken again, so that a kept layer costs the budget what a fresh
// one would.
bool GLItemRenderer::keep_layer(const LayerImage<TextureRc>& layer, float blended_at) {
  if (!caches_.blends) return true;
  if (layer.faded != (budget_alpha() * blended_at < 1)) return false;
  return caches_.blends->take_again(layer.blended);
}

// Draws the item's children into a texture covering `rect`, a logical rectangle in the item's
// frame, and returns it with its position in physical pixels. `blended_at` is the opacity the
// caller will blend the texture with; it is not drawn into the layer but only noted for the
// budget.
std::optional<LayerImage<TextureRc>> GLItemRenderer::make_layer(const ItemRc& item, LogicalRect rect, float blended_at) {
  const float fw = std::ceil(rect.width * scale_factor_), fh = std::ceil(rect.height * scale_factor_);
  // Sizes that do not fit 32 bits, and NaN, which fails every comparison, give no layer. A size of
  // zero passes here and is turned down by Texture::new_empty_on_gpu below.
  if (!(fw > -1) || !(fw < 4294967296.0f) || !(fh > -1) || !(fh < 4294967296.0f)) return std::nullopt;
  const std::uint32_t w = saturate_u32(fw), h = saturate_u32(fh);
  TextureRc texture;
  // A texture of the same size from an earlier frame is drawn over again, which saves an
  // allocation. Its old contents do no harm, as it is cleared further down.
  if (auto* entry = caches_.layers.find(item); entry && entry->data && entry->data->image) {
    if (entry->data->image->size() == std::pair{w, h}) texture = entry->data->image;
  }
  if (!texture) {
    ++layers_created_;
    metrics_.layers_created = layers_created_;
    texture = Texture::new_empty_on_gpu(canvas_, w, h);
    if (!texture) return std::nullopt;
    // Four bytes a pixel: a layer of 800 × 600 adds 1,920,000. The sum goes down again when the
    // texture goes, and layer_budget_spent compares it with its limit.
    texture->count_in(caches_.layer_bytes, std::size_t{w} * h * 4);
  }
  const canvas::RenderTarget previous = targets_.back();
  const float fade = layer_fade_;
  // Inside the layer alpha starts again at 1, so the fade the finished layer will get has to be
  // remembered separately: budget_alpha then still tells the children that they end up
  // translucent. It is read before the state changes and put back at the end, since layers can lie
  // within layers.
  layer_fade_ = budget_alpha() * blended_at;
  const core::item_rendering::BlendBudget::Mark spent = caches_.blends ? caches_.blends->mark() : core::item_rendering::BlendBudget::Mark{};
  // The canvas's state is saved before its target is changed and reset. In the new state the clip
  // is the layer's own rectangle, and the alpha is 1 because the opacity is applied once, when the
  // layer is blended. targets_.back() must name the texture, as helpers called by the children
  // return to it after drawing elsewhere.
  save_state();
  core::item_rendering::RenderState& s = mutable_state();
  s.clip = rect;
  s.alpha = 1;
  targets_.back() = canvas::RenderTarget::of(texture->id());
  {
    auto c = canvas_->borrow();
    // The order matters: the target is chosen first, reset drops the outer transform and scissor
    // so that clearing reaches the whole texture, and the translation then brings the rectangle's
    // corner to (0, 0). The borrow ends with this block, because the children borrow the canvas
    // themselves.
    c->set_render_target(canvas::RenderTarget::of(texture->id()));
    c->reset();
    c->clear_rect(0, 0, w, h, {0, 0, 0, 0});
    c->translate(-rect.x * scale_factor_, -rect.y * scale_factor_);
  }
  const core::window::WindowAdapterRc adapter = window_.window_adapter();
  if (!adapter) i_tarno_common::internal_error("a layer is drawn for a window whose adapter is gone");
  core::item_rendering::render_item_children(*this, item.item_tree(), item.index(), adapter);
  canvas_->borrow()->set_render_target(previous);
  restore_state();
  // Read before layer_fade_ gets its old value back, as it describes the children's fade and not
  // the surroundings'.
  const bool faded = layer_fade_ < 1;
  layer_fade_ = fade;
  return LayerImage<TextureRc>{rect.x * scale_factor_, rect.y * scale_factor_, texture, {},
                               caches_.blends ? caches_.blends->taken_since(spent) : core::item_rendering::BlendBudget::Taken{},
                               faded};
}

// Draws the item's children as one picture with the given opacity, from a kept texture where that
// is still good. `covered` saves working out the rectangle a second time when the caller has it.
// If not given, it is computed with no current binding, so that properties read on the way are not
// recorded as dependencies of whatever is being evaluated.
void GLItemRenderer::render_and_blend_layer(const ItemRc& item, float alpha, std::optional<LogicalRect> covered) {
  const core::window::WindowAdapterRc adapter = window_.window_adapter();
  const auto rectangle = [&] {
    if (covered) return *covered;
    return core::properties::with_current_binding(nullptr, [&] { return core::item_rendering::layer_rectangle(*this, item, adapter); });
  };
  const std::optional<LayerImage<TextureRc>> layer = core::item_rendering::render_layer_over(
      caches_.layers, item, *this, rectangle, [&](LogicalRect r) { return make_layer(item, r, alpha); },
      [&](const LayerImage<TextureRc>& kept) { return keep_layer(kept, alpha); });
  if (!layer || !layer->image) return;
  auto c = canvas_->borrow();
  const auto size = layer->image->size(*c);
  if (!size) return;
  canvas::Path path;
  // The path has the texture's own size in texels and is moved to the layer's place. Together with
  // fill_pixel_aligned and anti-aliasing turned off, each texel covers one pixel and blending does
  // not soften the picture.
  path.rect(0, 0, static_cast<float>(size->first), static_cast<float>(size->second));
  canvas::Paint paint = layer->image->as_paint(*c, alpha);
  paint.anti_alias = false;
  c->save();
  c->translate(layer->x, layer->y);
  fill_pixel_aligned(*c, path, paint);
  c->restore();
}

namespace {

// A radius below zero counts as square here, as it does in visit_clip, where it is raised to 0.
bool square_cornered(const items::Clip& clip) {
  for (float r : {clip.border_top_left_radius.get().value, clip.border_top_right_radius.get().value,
                  clip.border_bottom_right_radius.get().value, clip.border_bottom_left_radius.get().value}) {
    if (r > f32_epsilon) return false;
  }
  return true;
}

// The items that may stand between an opacity and the blur it wraps: those whose effect is a
// transform or a scissor, and layers, which are passed over. A clip with round corners needs a
// texture of its own and ends the chain. Both the way up in is_drawn_by_wrapping_opacity and the
// way down in visit_opacity ask this, so that they agree on the path.
bool passes_to_wrapped_backdrop_blur(const core::item_tree::ItemRc& item) {
  if (item.is_of_type(items::TransformVTable) || item.is_of_type(items::LayerVTable)) return true;
  if (auto clip = item.downcast<items::Clip>()) return square_cornered(*clip);
  return false;
}

// Climbs from a backdrop blur to see whether a wrapping opacity has drawn it already. At each step
// the item must be its parent's first child, since visit_opacity descends through first children
// only. The two walks have to match: if this one said yes for a blur the other does not reach, it
// would not be drawn at all, and in the opposite case it would be drawn twice.
bool is_drawn_by_wrapping_opacity(const core::item_tree::ItemRc& item) {
  core::item_tree::ItemRc c = item;
  // Bounded by the tree's depth: each round moves one level up.
  for (;;) {
    const std::optional<core::item_tree::ItemRc> p = c.parent_item(core::item_tree::PopupBoundary::stop);
    if (!p) return false;
    const std::optional<core::item_tree::ItemRc> first = p->first_child();
    if (!first || !(*first == c)) return false;
    if (auto opacity = p->downcast<items::Opacity>()) {
      // Without a need for a layer, visit_opacity lets the children be drawn in the normal way,
      // and the blur then has to draw itself.
      return opacity->wraps_backdrop_blur.get() && items::Opacity::need_layer(*p, opacity->opacity.get());
    }
    if (!passes_to_wrapped_backdrop_blur(*p)) return false;
    c = *p;
  }
}

}  // namespace

GLItemRenderer::RenderingDecision GLItemRenderer::visit_opacity(items::Opacity& opacity, const ItemRc& self, LogicalSize) {
  const float o = opacity.opacity.get();
  // Where fading the children one by one is good enough, the opacity goes into the current alpha,
  // no texture is used, and one kept from before is released.
  if (!items::Opacity::need_layer(self, o)) {
    apply_opacity(o);
    caches_.layers.release(self);
    return RenderingDecision::draw_children;
  }
  // Its layer is charged before anything of it is drawn, also where its pieces turn out
  // to lie apart, as the software renderer, which takes no layer, charges it too; past the
  // budget nothing of it is drawn (all of it is translucent) and no layer is made.
  if (caches_.blends && caches_.blends->current_account_ran_out()) {
    caches_.layers.release(self);
    return RenderingDecision::skip_children;
  }
  const core::window::WindowAdapterRc adapter = window_.window_adapter();
  if (!adapter) i_tarno_common::internal_error("a group is drawn for a window whose adapter is gone");
  const LogicalRect covered = faded_group_bounds_.layer_rectangle(*this, self, adapter);
  if (!blend_allowed(covered, core::item_rendering::BlendPiece::of(core::item_rendering::BlendPiece::Kind::faded_layer))) {
    caches_.layers.release(self);
    return RenderingDecision::skip_children;
  }
  // A blur inside the group has to work on what lies behind the group, and in the layer it would
  // find only the cleared texture. It is therefore drawn here, straight to the current target and
  // with the group's opacity, before the layer is made; draw_backdrop_blur then leaves it out when
  // the children are drawn.
  if (opacity.wraps_backdrop_blur.get()) {
    save_state();
    apply_opacity(o);
    std::optional<ItemRc> c = self.first_child();
    while (c) {
      const LogicalRect g = c->geometry();
      translate({g.x, g.y});
      if (auto blur = c->downcast<items::BackdropBlur>()) {
        blur_backdrop(*blur, {g.width, g.height});
        break;
      }
      if (!passes_to_wrapped_backdrop_blur(*c)) break;
      // Transforms and clips on the way are rendered for their effect on the state, so that the
      // blur is placed and cut as its item would be. A layer is passed over, as rendering it could
      // draw its children. If an item answers skip_children, nothing below it shows, and the
      // search ends.
      if (!c->is_of_type(items::LayerVTable)) {
        const core::item_tree::ItemRef ref = c->borrow();
        if (ref.vtable->render(ref, *this, *c, {g.width, g.height}) == RenderingDecision::skip_children) break;
      }
      c = c->first_child();
    }
    // One restore takes back every translation, transform and clip of the descent, however far it
    // got.
    restore_state();
  }
  // A group with an unchanged layer is simply blended from it. Otherwise it is tried without a
  // layer, and if its pieces turn out to lie apart, a layer from an earlier frame is no longer
  // needed.
  if (!opacity.wraps_backdrop_blur.get() && !has_clean_layer(self) && draw_faded_when_apart(self, o, covered)) {
    caches_.layers.release(self);
    return RenderingDecision::skip_children;
  }
  // Its pieces take from the budget as they are drawn into the layer, as they do drawn
  // one by one.
  render_and_blend_layer(self, o, covered);
  return RenderingDecision::skip_children;
}

// True if the kept layer can be blended as it is: it has a texture, nothing its drawing read has
// changed, and it was made for the same visible area. The last test matters because a layer made
// under another clip may lack parts that now show.
bool GLItemRenderer::has_clean_layer(const ItemRc& item) {
  const auto* entry = caches_.layers.find(item);
  return entry && entry->data && entry->data->image && entry->tracker && !entry->tracker->is_dirty() &&
         entry->data->visible == get_current_clip();
}

// A group whose pieces reach no pixel twice (a rectangle and a label beside it, or a
// single nested group's layer) gives the same pixels faded piece by piece as through a
// layer: its children are drawn at once with the opacity, within what its layer would
// cover, and only where two pieces meet are they taken back and drawn into a layer
// instead. A group is tried once a frame, so that groups inside groups drawn twice (once
// tried, once into the layer) are not tried again at every level.
bool GLItemRenderer::draw_faded_when_apart(const ItemRc& item, float opacity, LogicalRect covered) {
  const std::pair<const void*, std::uint32_t> key{item.item_tree().borrow().object, item.index()};
  // Groups found to need a layer are remembered by their tree and their index in it, which
  // together name an item. A second visit goes straight to the layer.
  if (layered_groups_.contains(key)) return false;
  const core::window::WindowAdapterRc adapter = window_.window_adapter();
  if (!adapter) i_tarno_common::internal_error("a group is drawn for a window whose adapter is gone");
  const std::size_t mark = canvas_->borrow()->queue_mark();
  // Empty without a budget (an optional mark set off a false warning of the optimiser).
  const core::item_rendering::BlendBudget::Mark spent = caches_.blends ? caches_.blends->mark() : core::item_rendering::BlendBudget::Mark{};
  save_state();
  // The children may not draw beyond what the layer would have covered, or the two ways would
  // differ at the edges. When that is the current clip anyway, setting it again is skipped.
  if (!(covered == get_current_clip())) combine_clip(covered, {}, core::LogicalLength{0});
  apply_opacity(opacity);
  // While this is above zero, blurred_shadow does not draw the queue: commands already drawn could
  // not be taken back by discard_since. It is a count and not a flag because groups inside this
  // one may be tried as well.
  ++groups_tried_;
  core::item_rendering::render_item_children(*this, item.item_tree(), item.index(), adapter);
  --groups_tried_;
  restore_state();
  auto c = canvas_->borrow();
  if (c->drawn_apart_since(mark, max_pieces_drawn_apart)) return true;
  // Once the layers hold many windows of texture, a group that has none stays drawn piece
  // by piece, as the software renderer draws every group: a document of hundreds of
  // window-sized groups inside one another would otherwise take a window of memory and of
  // drawing each.
  const auto* entry = caches_.layers.find(item);
  if (layer_budget_spent() && !(entry && entry->data && entry->data->image)) return true;
  // Takes back the commands queued since the mark. The canvas's and the renderer's states were
  // restored before this, so the layer starts from the same state as the attempt did.
  c->discard_since(mark);
  // What was taken back is drawn again into the layer, and counted there.
  if (caches_.blends) caches_.blends->rewind(spent);
  layered_groups_.insert(key);
  return false;
}

// The limit grows with the window: for a frame of 800 × 600 each window's worth is 1,920,000
// bytes. Where no total is kept, the budget counts as unspent.
bool GLItemRenderer::layer_budget_spent() const {
  const std::size_t budget = max_cached_layer_windows * frame_width_ * frame_height_ * 4;
  return caches_.layer_bytes && *caches_.layer_bytes >= budget;
}

GLItemRenderer::RenderingDecision GLItemRenderer::visit_layer(items::Layer& layer, const ItemRc& self, LogicalSize) {
  // A layer that wraps a backdrop blur is not cached, as the blur would then work on the layer's
  // empty texture instead of what lies behind it. Releasing the entry frees a texture left from a
  // time when the hint was set.
  if (!layer.cache_rendering_hint.get() || layer.wraps_backdrop_blur.get()) {
    caches_.layers.release(self);
    return RenderingDecision::draw_children;
  }
  // Caching is a hint: once the cached layers hold many windows' worth of texture, the
  // next ones are drawn directly, as blending a cached window-sized layer costs about as
  // much as drawing its children, and each holds the window's size in memory.
  const auto* entry = caches_.layers.find(self);
  // An item that already has a texture keeps using it: refusing it as well would make layers come
  // and go from frame to frame around the limit.
  if (layer_budget_spent() && !(entry && entry->data && entry->data->image)) {
    caches_.layers.release(self);
    return RenderingDecision::draw_children;
  }
  render_and_blend_layer(self, 1.0f, std::nullopt);
  return RenderingDecision::skip_children;
}

void GLItemRenderer::draw_backdrop_blur(items::BackdropBlur& blur, const ItemRc& self, LogicalSize size) {
  // The walk up the tree reads properties of other items, such as the opacity and clip radii. With
  // no current binding these reads do not become dependencies of whatever is being evaluated
  // around the drawing.
  const bool wrapped = core::properties::with_current_binding(nullptr, [&] { return is_drawn_by_wrapping_opacity(self); });
  if (wrapped) return;
  blur_backdrop(blur, size);
}

// Expects the canvas's origin at the blur item's corner, which holds for both callers. A blur that
// is zero, negative or NaN leaves the backdrop untouched.
void GLItemRenderer::blur_backdrop(items::BackdropBlur& blur, LogicalSize size) {
  const float s = scale_factor_;
  const float b = blur.blur.get().value * s;
  if (!(b > 0)) return;
  canvas::Path path;
  append_rect_with_radius_to_path(path, 0, 0, size.width * s, size.height * s,
                                  non_negative(blur.border_top_left_radius.get().value) * s,
                                  non_negative(blur.border_top_right_radius.get().value) * s,
                                  non_negative(blur.border_bottom_right_radius.get().value) * s,
                                  non_negative(blur.border_bottom_left_radius.get().value) * s);
  canvas_->borrow()->fill_path_with_backdrop_blur(path, b);
}

// --- box shadows ----------------------------------------------------------------------

namespace {
// The radius of a corner whose shape grows by t, all in physical pixels. Small radii grow by less
// than t, so that a square corner stays square: r = 0 gives 0, r = 4 with t = 8 gives 4 + 8 ×
// 0.875 = 11. From r = t on it is simply r + t, and both formulas give 2t where they meet. A
// negative t shrinks the radius down to 0 at the least. The division is reached only with t above
// r, hence above 0.
float spread_rule(float r, float t) {
  r = non_negative(r);
  float out = t > r ? r + t * (1 + std::pow(r / t - 1, 3.0f)) : r + t;
  return non_negative(out);
}

// A shadow's texture never holds more texels than this (16 MiB): past it, a shadow whose
// corners alone are larger is kept at a reduced resolution, softer than it should be.
constexpr double max_shadow_texels = 4194304;

// Bytes of textures made for shadows past which the queue is drawn before making more.
constexpr std::size_t max_pending_shadow_bytes = std::size_t{32} << 20;

// Pixels per texel for a blur of `sigma`: a power of two up to a quarter of it, where a
// linearly filtered texel stays within a unit of the whole picture's blurred edge.
double shadow_scale(float sigma) {
  // A sigma of 20 gives 20 / 4 = 5 and, rounded down to a power of two, 4 pixels a texel. Sigmas
  // below 8, and NaN, keep the full resolution.
  if (!(sigma >= 8)) return 1;
  return std::exp2(std::floor(std::log2(std::min(sigma, 1e30f) / 4)));
}

// The blur at `scale` pixels a texel, in texels: the source's texels and the linear
// filtering drawn back blur by about a quarter texel squared more, which it leaves out.
float blur_in_texels(float sigma, double scale) {
  // For sigma 20 at scale 4 this is sqrt(400.083 / 16 - 0.25), about 4.98 texels. When the scale
  // was raised further to fit a texture, the difference can fall below zero: at sigma 2 and scale
  // 8 the result is 0, and blurred_shadow then makes no blur pass.
  if (scale == 1) return sigma;
  const double s = (double{sigma} * sigma + 1.0 / 12) / (scale * scale) - 0.25;
  return s > 0 ? static_cast<float>(std::sqrt(s)) : 0.0f;
}

// How far the blurred texture's texels reach, in pixels: the blur's taps (three sigmas)
// and a texel each for the fringe of anti-aliasing and for linear filtering.
double blur_reach(float sigma_in_texels, double scale) {
  // With 4.98 texels at scale 4: three sigmas round up to 15, two more make 17 texels, or 68
  // pixels.
  return scale * (std::ceil(3 * double{sigma_in_texels}) + 2);
}

// The texels a shadow's passes read for a w × h texture blurred by `sigma_in_texels`: its
// shape and its colour once each, each blur as many times as it has taps.
double shadow_samples(std::uint32_t w, std::uint32_t h, float sigma_in_texels) {
  // For 4.98 texels there are 2 × 15 + 1 = 31 taps, so a texture of 100 × 50 counts 5000 × 64 =
  // 320000. The blur runs once along each axis, hence twice the taps. Without a blur only the two
  // plain passes count.
  const double taps = sigma_in_texels > 0 ? 2 * std::min(std::ceil(3 * double{sigma_in_texels}), 128.0) + 1 : 0;
  return static_cast<double>(w) * static_cast<double>(h) * (2 + 2 * taps);
}

// The length of flat middle a shadow's texture leaves out along an axis where its shape
// is `length` long with `curved` pixels at each end that are not constant along the edge:
// a multiple of the scale, leaving four texels of flat run for the linear filtering.
double removable(double length, double curved, double reach, double scale) {
  // Example: a side of 1000 with 11 curved pixels, a reach of 68 and scale 4 has 1000 - 158 = 842
  // flat pixels. Of these 4 × floor(826 / 4) = 824 are left out and 18 remain. A flat run shorter
  // than eight texels is not worth cutting and gives 0.
  const double flat = length - 2 * (curved + reach);
  if (!(flat >= 8 * scale)) return 0;
  return scale * std::floor((flat - 4 * scale) / scale);
}

}  // namespace

void GLItemRenderer::draw_box_shadow(items::BoxShadow& shadow, const ItemRc& self, LogicalSize size) {
  if (shadow.color.get().alpha == 0) return;
  {
    // Works out the box for the budget in logical units: an outer shadow reaches past the item by
    // its blur and spread and is moved by its offset, while an inset one stays within the item. A
    // negative spread is not taken off, so the charge errs on the large side.
    const float reach = shadow.inset.get() ? 0.0f : std::max(shadow.blur.get().value, 0.0f) + std::max(shadow.spread.get().value, 0.0f);
    const float dx = shadow.inset.get() ? 0.0f : shadow.offset_x.get().value, dy = shadow.inset.get() ? 0.0f : shadow.offset_y.get().value;
    if (!blend_allowed({dx - reach, dy - reach, size.width + 2 * reach, size.height + 2 * reach},
                       core::item_rendering::BlendPiece::of(core::item_rendering::BlendPiece::Kind::shadow)))
      return;
  }
  const canvas::RenderTarget restore_to = targets_.back();
  const float s = scale_factor_;
  // An inset shadow's texture extends this far beyond the item on every side, so that the blur has
  // something to draw on at the edges. A blur of 8 at scale factor 2 gives 24 pixels.
  const float padding = std::max(std::ceil(shadow.blur.get().value * s * 1.5f), 0.0f);
  // The cache owns the shadow: an item holds it weakly, and makes it again once dropped.
  const auto dropped = [](const std::optional<ItemGraphicsCacheEntry>& entry) {
    return entry && entry->shadow() && entry->shadow()->kept.expired();
  };
  // Only a shadow drawn straight into the frame's target may wait: a layer kept without it
  // would keep the gap. One left for later is held as none, which the next frame makes.
  const bool may_wait = restore_to == targets_.front();
  // The entry is made again when a property it read changes or when `dropped` says that the cache
  // has let its shadow go. The second case needs its own test, as no property changes then.
  const std::optional<ItemGraphicsCacheEntry>& entry = caches_.graphics.get_or_update_cache_entry_ref_unless(
      self,
      [&]() -> std::optional<ItemGraphicsCacheEntry> {
        const std::optional<core::item_rendering::BoxShadowOptions> options = core::item_rendering::BoxShadowOptions::make(self, shadow, s);
        if (!options) return std::nullopt;
        std::weak_ptr<KeptShadow> before;
        if (const auto* old = caches_.graphics.find(self); old && old->data && old->data->shadow()) {
          const ItemGraphicsCacheEntry::Shadow& drawn = *old->data->shadow();
          before = drawn.kept.expired() ? drawn.before : drawn.kept;
        }
        BoxShadowCache::Kept made =
            caches_.box_shadows.get(*options, [&] { return make_box_shadow(*options, restore_to, padding, may_wait); });
        if (made) before.reset();
        return ItemGraphicsCacheEntry{ItemGraphicsCacheEntry::Shadow{made, before}};
      },
      dropped);
  std::shared_ptr<KeptShadow> kept = entry && entry->shadow() ? entry->shadow()->kept.lock() : nullptr;
  const bool waiting = !kept && entry && entry->shadow();
  if (waiting) kept = entry->shadow()->before.lock();
  // Ends the hold on the cache's entry. `entry` refers into the cache and must not be read past
  // this point; what is needed from it has been copied into `kept` and `waiting`.
  caches_.graphics.release_ref();
  if (!kept || !kept->texture) return;
  // Marks the shadow as used now, so that drop_past_budget does not take it for one that is no
  // longer drawn.
  caches_.box_shadows.touch(*kept);
  auto c = canvas_->borrow();
  const auto tsize = kept->texture->size(*c);
  if (!tsize) return;
  const float tw = static_cast<float>(tsize->first) * kept->scale, th = static_cast<float>(tsize->second) * kept->scale;
  // Placed by the blur and kind it was made for: the item's own but while a new one waits.
  const float blur = waiting ? kept->options.blur / s : shadow.blur.get().value;
  const float spread = waiting ? kept->options.spread / s : shadow.spread.get().value;
  if (kept->options.inset) {
    // The texture begins `drawn_padding` outside the item, so the item's outline is placed that
    // far into it and the canvas is moved back by the same amount. Filling only the outline leaves
    // the padding undrawn and cuts the shadow to the item's corners.
    const float drawn_padding = std::max(std::ceil(blur * s * 1.5f), 0.0f);
    canvas::Path path;
    append_rect_with_radius_to_path(path, drawn_padding, drawn_padding, size.width * s, size.height * s,
                                    non_negative(shadow.border_top_left_radius.get().value) * s,
                                    non_negative(shadow.border_top_right_radius.get().value) * s,
                                    non_negative(shadow.border_bottom_right_radius.get().value) * s,
                                    non_negative(shadow.border_bottom_left_radius.get().value) * s);
    const canvas::Paint paint = canvas::Paint::image(kept->texture->id(), 0, 0, tw, th, 0, 1);
    c->save();
    c->translate(-drawn_padding, -drawn_padding);
    c->fill_path(path, paint);
    c->restore();
    return;
  }
  // The margin between the texture's edge and the item, the same blur plus spread by which
  // make_box_shadow moves the shape into the texture. If the two differed, the shadow would be
  // shifted.
  const float margin = (blur + spread) * s;
  const float left = shadow.offset_x.get().value * s - margin, top = shadow.offset_y.get().value * s - margin;
  // What the clip shows of the shadow's box, with a pixel to spare: the runs stop there.
  // Every edge of a run is a whole pixel of the box, so that neighbours share theirs
  // exactly (a rectangle's far edge is its origin plus its size).
  const LogicalRect& clip = state().clip;
  const float seen_x0 = std::floor(clip.x * s - left) - 1, seen_y0 = std::floor(clip.y * s - top) - 1;
  const float seen_x1 = std::ceil((clip.x + clip.width) * s - left) + 1;
  const float seen_y1 = std::ceil((clip.y + clip.height) * s - top) + 1;
  // Per axis: where a run starts and ends in the box, and where the texture's extent lies.
  struct Run {
    float from, to, image_at, image_extent;
    bool flat;
  };
  // Splits one axis into the part before the cut, the flat part left out of the texture, and the
  // rest. With cut 124, removed 824, scale 4 and 64 texels, the first run is 0 to 124 from the
  // image at 0. The middle one, 124 to 948, uses the image stretched to 824 pixels a texel and
  // placed at 124 - 31 × 824 = -25420, so that texel 31 alone fills it. The last run starts at 948
  // with the image moved on by 824.
  const auto runs = [](const KeptShadow::Axis& axis, float whole, float texels, float scale, std::array<Run, 3>& out) {
    if (!(axis.removed > 0)) {
      out[0] = {0, whole, 0, texels * scale, false};
      return std::size_t{1};
    }
    const float at = axis.cut / scale;
    out[0] = {0, axis.cut, 0, texels * scale, false};
    out[1] = {axis.cut, axis.cut + axis.removed, axis.cut - at * axis.removed, texels * axis.removed, true};
    out[2] = {axis.cut + axis.removed, whole, axis.removed, texels * scale, false};
    return std::size_t{3};
  };
  std::array<Run, 3> across{}, down{};
  // One or three runs an axis make at most nine rectangles, clipped one by one to what is visible,
  // so a long shadow that is mostly out of sight costs little.
  const std::size_t nx = runs(kept->x, kept->width, static_cast<float>(tsize->first), kept->scale, across);
  const std::size_t ny = runs(kept->y, kept->height, static_cast<float>(tsize->second), kept->scale, down);
  c->save();
  c->translate(left, top);
  for (std::size_t j = 0; j < ny; ++j) {
    const Run& row = down[j];
    const float y0 = std::max(row.from, seen_y0), y1 = std::min(row.to, seen_y1);
    if (!(y1 > y0)) continue;
    for (std::size_t i = 0; i < nx; ++i) {
      const Run& column = across[i];
      const float x0 = std::max(column.from, seen_x0), x1 = std::min(column.to, seen_x1);
      if (!(x1 > x0)) continue;
      canvas::Path path;
      path.rect(x0, y0, x1 - x0, y1 - y0);
      // The middle of both axes is one colour, so where that colour is known it is filled directly
      // and no texture is read.
      canvas::Paint paint = row.flat && column.flat && kept->inside
                                ? canvas::Paint::color(*kept->inside)
                                : canvas::Paint::image(kept->texture->id(), column.image_at, row.image_at,
                                                       column.image_extent, row.image_extent, 0, 1);
      if (paint.kind() == canvas::Paint::Kind::color && !(paint.color_value().a > 0)) continue;
      // The rectangles share their edges exactly. Anti-aliasing would blend each of them at the
      // common edge and leave a visible line there.
      paint.anti_alias = false;
      c->fill_path(path, paint);
    }
  }
  c->restore();
}

// Makes the texture for one set of options. Two results without a picture must be told apart: none
// means put off, to be asked for again, while a KeptShadow without a texture means that this
// shadow draws nothing, and the cache keeps that answer.
std::optional<KeptShadow> GLItemRenderer::make_box_shadow(const core::item_rendering::BoxShadowOptions& o,
                                                          canvas::RenderTarget restore_to, float padding, bool may_wait) {
  KeptShadow kept;
  const float b = o.blur, sp = o.spread;
  const float sigma = b > 0 ? b * 0.5f : 0.0f;
  const double largest = std::max<std::uint32_t>(canvas_->borrow()->max_texture_size(), 1);
  // The lambdas below capture the scale by reference, so after it is doubled they work out texels
  // and limits with the new value. The final sizes must therefore be taken after the loops have
  // settled it.
  double scale = shadow_scale(sigma);
  // Texels for `pixels`, or none past the GPU's largest texture.
  const auto texels = [&](double pixels) { return std::ceil(pixels / scale); };
  // A side's texels, at least one and at most the largest (not a number gives one).
  const auto side = [&](double pixels) {
    const double t = texels(pixels);
    return static_cast<std::uint32_t>(t >= 1 ? std::min(t, largest) : 1.0);
  };
  const auto fits = [&](double w, double h) {
    return texels(w) <= largest && texels(h) <= largest && texels(w) * texels(h) <= max_shadow_texels;
  };
  // A shadow blurred or sized past every length is nowhere: nothing is drawn.
  if (!std::isfinite(b) || !std::isfinite(sp) || !std::isfinite(o.width) || !std::isfinite(o.height)) return kept;
  if (o.inset) {
    // The item with the padding on both sides. The scale is then doubled until the texture fits;
    // the shadow keeps its size in pixels and merely gets coarser. An item of 100 with a padding
    // of 24 gives 148 pixels.
    const double w = std::ceil(double{o.width}) + 2 * double{padding}, h = std::ceil(double{o.height}) + 2 * double{padding};
    while (!fits(w, h) && scale < 1e30) scale *= 2;
    if (!fits(w, h)) return kept;
    const std::uint32_t tw = side(w), th = side(h);
    const auto k = static_cast<float>(scale);
    // Asked before any texture is made, so that a shadow that is put off costs no GPU memory.
    if (!caches_.box_shadows.may_make(shadow_samples(tw, th, blur_in_texels(sigma, scale)), may_wait)) return std::nullopt;
    kept.texture = blurred_shadow(tw, th, blur_in_texels(sigma, scale), o.color, restore_to, [&](canvas::Canvas& c) {
      c.scale(1 / k, 1 / k);
      canvas::Path path;
      path.rect(0, 0, static_cast<float>(w), static_cast<float>(h));
      path.set_solidity(canvas::Solidity::solid);
      // The opening that casts no shadow: the item shrunk by the spread on all sides and moved by
      // the offset. Its corners shrink by the same rule, hence the negative spread. Even-odd
      // filling of the rectangle and this outline together covers what lies between the two, and
      // blurring carries it over the item's edge.
      append_rect_with_radius_to_path(path, padding + sp + o.offset_x, padding + sp + o.offset_y, std::max(o.width - 2 * sp, 0.0f),
                                      std::max(o.height - 2 * sp, 0.0f), spread_rule(o.radius[0], -sp),
                                      spread_rule(o.radius[1], -sp), spread_rule(o.radius[2], -sp),
                                      spread_rule(o.radius[3], -sp));
      canvas::Paint white = canvas::Paint::color({1, 1, 1, 1});
      white.fill_rule = canvas::FillRule::evenodd;
      c.fill_path(path, white);
    });
    kept.scale = k;
    kept.width = static_cast<float>(w);
    kept.height = static_cast<float>(h);
    if (kept.texture) kept.bytes = std::size_t{tw} * th * 4;
    return kept;
  }
  if (!o.source_background || !o.shape) return kept;
  const float sw = std::max(o.width + 2 * sp, 0.0f), sh = std::max(o.height + 2 * sp, 0.0f);
  if (!(sw > 0) || !(sh > 0)) return kept;
  const auto& shape = *o.shape;
  // Only the alpha of what the item draws makes its shadow: an opaque gradient casts what
  // white does, and a plain colour is constant along the shape's edges.
  const auto source_paint = [&](const Brush& brush) -> std::optional<canvas::Paint> {
    std::optional<canvas::Paint> paint = brush_to_paint(brush, scale_factor_, shape.outer_width, shape.outer_height);
    // For a gradient that is opaque throughout, white gives the same alpha, and a plain colour
    // allows the shape's flat middle to be left out.
    if (paint && paint->kind() != canvas::Paint::Kind::color && brush.is_fully_opaque()) {
      paint = canvas::Paint::color({1, 1, 1, 1});
    }
    return paint;
  };
  const auto& br = shape.background_rect;
  const std::optional<canvas::Paint> fill = br.width > 0 && br.height > 0 ? source_paint(*o.source_background) : std::nullopt;
  const std::optional<canvas::Paint> stroke = shape.border_width > 0 ? source_paint(shape.border_brush) : std::nullopt;
  // Only plain colours make the columns and rows in the middle of the shape equal. With a
  // translucent gradient the alpha changes from place to place, so nothing may be cut out.
  const bool plain = (!fill || fill->kind() == canvas::Paint::Kind::color) && (!stroke || stroke->kind() == canvas::Paint::Kind::color);
  // Beyond this from each side of the shape, its every column (and row) is the same.
  float curved = 0;
  for (const auto* radii : {&shape.outer_radii, &shape.background_radii, &shape.border_radii})
    for (float r : *radii) curved = std::max(curved, non_negative(r));
  // A border lies inside a shape grown by the spread.
  if (stroke) curved += non_negative(shape.border_width) + non_negative(sp);
  // One more pixel keeps the anti-aliased edge out of the run that counts as flat.
  curved += 1;
  const double whole_w = std::ceil(double{sw} + 2 * double{b}), whole_h = std::ceil(double{sh} + 2 * double{b});
  double removed_x = 0, removed_y = 0, reach = 0;
  // Reach and removable length depend on the scale, so both are worked out anew in each round
  // before the size is tested. For a side of 1000 with a blur of 40 at scale 4, the whole is 1080,
  // 824 are left out, and 256 pixels or 64 texels remain.
  for (;;) {
    reach = blur_reach(blur_in_texels(sigma, scale), scale);
    if (plain) {
      removed_x = removable(sw, curved, reach, scale);
      removed_y = removable(sh, curved, reach, scale);
    }
    if (fits(whole_w - removed_x, whole_h - removed_y)) break;
    if (scale >= 1e30) return kept;
    scale *= 2;
  }
  const std::uint32_t tw = side(whole_w - removed_x), th = side(whole_h - removed_y);
  if (!caches_.box_shadows.may_make(shadow_samples(tw, th, blur_in_texels(sigma, scale)), may_wait)) return std::nullopt;
  const auto k = static_cast<float>(scale);
  // The cut lies a texel into the flat run, on a texel's edge.
  const auto cut = [&](double removed) {
    // Measured from the texture's edge. A blur of 40, 11 curved pixels and a reach of 68 make 119;
    // rounded up to a texel's edge that is 120, and a texel further 124. The compacted texture is
    // flat from 119 to 137, so texel 31, from 124 to 128, has equal neighbours on both sides and
    // can be stretched.
    return removed > 0 ? static_cast<float>(scale * std::ceil((double{b} + curved + reach) / scale) + scale) : 0.0f;
  };
  kept.x = {cut(removed_x), static_cast<float>(removed_x)};
  kept.y = {cut(removed_y), static_cast<float>(removed_y)};
  // The shape with the flat middle taken out: all three rectangles lose the same length, so the
  // border's and the corners' distances from the edges stay as they were. `removable` made sure
  // that the length comes from the flat part alone.
  core::item_rendering::BorderRectLayout compact = shape;
  const auto dx = static_cast<float>(removed_x), dy = static_cast<float>(removed_y);
  compact.outer_width -= dx;
  compact.outer_height -= dy;
  compact.background_rect.width -= dx;
  compact.background_rect.height -= dy;
  compact.border_rect.width -= dx;
  compact.border_rect.height -= dy;
  kept.texture = blurred_shadow(tw, th, blur_in_texels(sigma, scale), o.color, restore_to, [&](canvas::Canvas& c) {
    c.scale(1 / k, 1 / k);
    c.translate(b + sp, b + sp);
    draw_border_rect(c, compact, fill, stroke);
  });
  kept.scale = k;
  kept.width = static_cast<float>(whole_w);
  kept.height = static_cast<float>(whole_h);
  // Needs both axes cut, as only then is there a middle that is flat both ways, and no border,
  // which would add its own alpha. The colour's alpha is multiplied by the fill's: 0.5 times 0.8
  // gives 0.4. Without a fill it is 0, and draw_box_shadow skips the middle.
  if (removed_x > 0 && removed_y > 0 && !stroke) {
    // Inside, the blur of the fill is the fill.
    canvas::ColorF color = color_of(o.color);
    color.a *= fill ? fill->color_value().a : 0.0f;
    kept.inside = color;
  }
  if (kept.texture) kept.bytes = std::size_t{tw} * th * 4;
  return kept;
}

// Three passes: the caller's shape is drawn into a texture, blurred into a second one, and
// recoloured in place. Only the alpha of the shape survives to the result. The render target is
// set back to `restore_to` at the end, as the caller goes on drawing there.
TextureRc GLItemRenderer::blurred_shadow(std::uint32_t w, std::uint32_t h, float sigma, Color color,
                                         canvas::RenderTarget restore_to,
                                         const std::function<void(canvas::Canvas&)>& draw) {
  // A refused allocation (GPU limits, memory) means no shadow, never a stop.
  TextureRc texture = Texture::new_empty_on_gpu(canvas_, w, h);
  if (!texture) return nullptr;
  {
    auto c = canvas_->borrow();
    c->save();
    c->set_render_target(canvas::RenderTarget::of(texture->id()));
    c->reset();
    c->clear_rect(0, 0, w, h, {0, 0, 0, 0});
    draw(*c);
    c->restore();
  }
  if (sigma > 0) {
    // The blur reads one texture and writes another, so it needs a second one of the same size.
    // The first is still read by the queued filter command and must outlive this function, hence
    // the list that holds it.
    TextureRc blurred = Texture::new_empty_on_gpu(canvas_, w, h);
    if (!blurred) return nullptr;
    canvas_->borrow()->filter_image(blurred->id(), texture->id(), sigma);
    keep_alive_textures_.push_back(std::move(texture));
    texture = std::move(blurred);
  }
  // The flag carries the decision out of the block below. Letting textures go has to wait until
  // the canvas is no longer borrowed, as a Texture hands its image back to the canvas when it is
  // destroyed.
  bool draw_queue = false;
  {
    auto c = canvas_->borrow();
    c->set_render_target(canvas::RenderTarget::of(texture->id()));
    c->save();
    c->reset();
    // Source-in keeps the alpha already in the texture and takes the colour from the fill, so the
    // blurred shape turns into a blurred patch of the shadow's colour, its alpha multiplied by the
    // colour's.
    c->set_global_composite_operation(canvas::CompositeOperation::source_in);
    canvas::Path path;
    path.rect(0, 0, static_cast<float>(w), static_cast<float>(h));
    c->fill_path(path, canvas::Paint::color(color_of(color)));
    c->restore();
    c->set_render_target(restore_to);
    // The shadow is only read from now on: its framebuffer and stencil go once drawn.
    c->release_target(texture->id());
    // The GL keeps every texture and target made for the queue until it is drawn: a frame
    // making thousands of shadows draws its queue every few dozen of them, so that what the
    // passes take stays bounded. Not within a group being tried, whose drawing may be taken
    // back.
    if (c->bytes_pending() >= max_pending_shadow_bytes && groups_tried_ == 0) {
      c->flush();
      draw_queue = true;
    }
  }
  // What the drawn queue read may go.
  if (draw_queue) {
    keep_alive_textures_.clear();
    caches_.box_shadows.queue_drawn();
  }
  return texture;
}

// --- images ---------------------------------------------------------------------------

TextureRc GLItemRenderer::cached_texture(const core::graphics::ImageInner& image,
                                         std::optional<core::graphics::IntSize> target_size,
                                         items::ImageRendering rendering, items::ImageTiling horizontal,
                                         items::ImageTiling vertical) {
  // An image without a key cannot be recognised again and is uploaded on each call; the caller's
  // entry is then its sole holder. With a key, items share one texture. The size, the rendering
  // and the tiling belong to the key because an SVG rasterised at two sizes, or one image used
  // with different sampling, needs separate textures. A failed upload is not recorded, so it is
  // tried again.
  const std::optional<core::graphics::ImageCacheKey> key = core::graphics::ImageCacheKey::of(image);
  if (!key) return Texture::new_from_image(image, canvas_, target_size, rendering, horizontal, vertical);
  TextureCacheKey cache_key{*key, std::nullopt, rendering, horizontal, vertical};
  if (target_size) cache_key.target_size = std::pair{target_size->width, target_size->height};
  if (auto found = caches_.textures.find(cache_key); found != caches_.textures.end()) return found->second;
  TextureRc texture = Texture::new_from_image(image, canvas_, target_size, rendering, horizontal, vertical);
  if (texture) caches_.textures.emplace(std::move(cache_key), texture);
  return texture;
}

// None for images that are not SVGs, and for those whose fit gives no size. `sigma` is how much
// the canvas's transform magnifies, so that a picture inside a scaled item is rasterised finer.
std::optional<core::graphics::IntSize> GLItemRenderer::svg_render_size(const core::item_rendering::RenderImage& item,
                                                                       float sigma) const {
  const core::graphics::Image source = item.source();
  if (source.inner().kind() != core::graphics::ImageInnerKind::svg) return std::nullopt;
  const auto [tx, ty] = item.tiling();
  const core::LogicalSize target = item.target_size();
  std::optional<core::graphics::IntSize> target_size = core::graphics::scalable_render_size(
      source.size(), item.image_fit(), target.width * scale_factor_, target.height * scale_factor_, scale_factor_, tx, ty);
  if (!target_size) return std::nullopt;
  if (sigma > 1) {
    // Rounded up to a power of two, so that a growing scale redraws the SVG at doublings and not
    // at every step: 1.5 gives 2. The small deduction keeps a sigma of 2.0001 at 2 instead of
    // jumping to 4. The limit holds the longer side to 2048 pixels, so 1500 grows by 1.365 at the
    // most, and a size past 2048 is not enlarged at all.
    float s = std::exp2(std::ceil(std::log2(sigma) - 0.001f));
    const float limit = 2048.0f / static_cast<float>(std::max(target_size->width, target_size->height));
    if (!std::isnan(limit)) s = std::min(s, limit);
    if (s > 1) {
      target_size->width = static_cast<std::uint32_t>(std::floor(static_cast<float>(target_size->width) * s + 0.5f));
      target_size->height = static_cast<std::uint32_t>(std::floor(static_cast<float>(target_size->height) * s + 0.5f));
    }
  }
  return target_size;
}

std::optional<ItemGraphicsCacheEntry> GLItemRenderer::image_entry(const core::item_rendering::RenderImage& item,
                                                                  float sigma) {
  const core::graphics::Image source = item.source();
  const auto [tx, ty] = item.tiling();
  std::optional<core::graphics::IntSize> target_size;
  if (source.inner().kind() == core::graphics::ImageInnerKind::svg) {
    target_size = svg_render_size(item, sigma);
    if (!target_size) return std::nullopt;
    // Never past the GPU's largest texture.
    const std::uint32_t largest = canvas_->borrow()->max_texture_size();
    const std::uint32_t longer = std::max(target_size->width, target_size->height);
    // Both sides shrink by the same factor: 10000 × 5000 with a limit of 4096 becomes 4096 × 2048.
    // Neither side falls below 1, as a very long and thin picture would otherwise lose its short
    // side.
    if (largest > 0 && longer > largest) {
      const float k = static_cast<float>(largest) / static_cast<float>(longer);
      target_size->width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(target_size->width) * k));
      target_size->height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(target_size->height) * k));
    }
  }
  const items::ImageRendering rendering = item.rendering();
  TextureRc texture = cached_texture(source.inner(), target_size, rendering, tx, ty);
  if (!texture) return std::nullopt;
  const Brush colorize = item.colorize();
  const auto size = texture->size();
  const Color* solid = colorize.as_solid_color();
  // A fully transparent solid colour stands for no tint, and the image's own texture is used as it
  // is.
  if ((solid && solid->alpha == 0) || !size) return ItemGraphicsCacheEntry{texture};
  const auto [w, h] = *size;
  // The tinted copy is a new texture and does not take over how the original is sampled, so
  // nearest filtering and repetition are asked for again.
  std::uint32_t flags = canvas::image_flags::premultiplied;
  if (rendering == items::ImageRendering::pixelated) flags |= canvas::image_flags::nearest;
  if (tx != items::ImageTiling::none) flags |= canvas::image_flags::repeat_x;
  if (ty != items::ImageTiling::none) flags |= canvas::image_flags::repeat_y;
  const std::optional<canvas::Paint> paint = brush_to_paint(colorize, scale_factor_, static_cast<float>(w), static_cast<float>(h));
  if (!paint) return ItemGraphicsCacheEntry{texture};
  TextureRc colorized = render_flipped(
      w, h, flags, canvas::Paint::image(texture->id(), 0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1), &*paint);
  if (!colorized) return std::nullopt;
  return ItemGraphicsCacheEntry{ItemGraphicsCacheEntry::Colorized{texture, colorized}};
}

// Copies an image into a new texture, with an optional tint. OpenGL keeps a render target's rows
// from the bottom up, so the drawing is mirrored: the scale and the translation send y to h - y.
// The result can then be drawn like an uploaded image.
TextureRc GLItemRenderer::render_flipped(std::uint32_t w, std::uint32_t h, std::uint32_t flags,
                                         const canvas::Paint& source, const canvas::Paint* tint) {
  auto c = canvas_->borrow();
  auto id = c->create_image_empty(w, h, canvas::PixelFormat::rgba8, flags);
  if (!id) return nullptr;
  c->save();
  c->reset();
  c->scale(1, -1);
  c->translate(0, -static_cast<float>(h));
  c->set_render_target(canvas::RenderTarget::of(*id));
  // The copy mode writes colour and alpha without mixing, so the new texture needs no clearing.
  // The tint then goes over it with source-in, which keeps the image's alpha.
  c->set_global_composite_operation(canvas::CompositeOperation::copy);
  canvas::Path path;
  path.rect(0, 0, static_cast<float>(w), static_cast<float>(h));
  c->fill_path(path, source);
  if (tint) {
    c->set_global_composite_operation(canvas::CompositeOperation::source_in);
    c->fill_path(path, *tint);
  }
  // Goes back to the target on top of the stack, which may be a layer's texture and not the
  // frame's.
  c->set_render_target(targets_.back());
  c->restore();
  return Texture::adopt(canvas_, *id);
}

void GLItemRenderer::draw_image(const core::item_rendering::RenderImage& item, const ItemRc& self, LogicalSize size,
                                ItemRenderingCache&) {
  if (!(size.width > 0) || !(size.height > 0)) return;
  {
    // Before an SVG is rasterised or a texture made for it.
    const Brush colorize = item.colorize();
    // Counts as opaque only if nothing fades it, no tint is set and the image itself has no
    // translucent pixels. A tinted image is charged in any case.
    const bool translucent = budget_alpha() < 1 || !colorize.is_fully_transparent() ||
                             !core::item_rendering::image_is_opaque(item.source().inner());
    if (translucent &&
        !blend_allowed({0, 0, size.width, size.height},
                       core::item_rendering::BlendPiece::of(core::item_rendering::BlendPiece::Kind::image)))
      return;
  }
  float sigma;
  {
    const canvas::Transform2D t = canvas_->borrow()->transform();
    // The largest factor by which the transform stretches any direction, found from the sum of
    // squares and the determinant. A scale of 2 × 1 gives q = 5 and det = 2, so sqrt((5 + 3) / 2)
    // = 2. A rotation leaves it unchanged. The maximum with 0 guards the inner root against a tiny
    // negative value from rounding.
    const float q = t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d, det = t.a * t.d - t.b * t.c;
    sigma = std::sqrt((q + std::sqrt(std::max(q * q - 4 * det * det, 0.0f))) / 2);
  }
  if (draw_svg_part(item, self, size, sigma)) return;
  const core::graphics::Image source = item.source();
  // Named variables, not a structured binding: the lambda below captures them.
  const auto tiling = item.tiling();
  const auto tx = tiling.first, ty = tiling.second;
  const auto stale = [&](const std::optional<ItemGraphicsCacheEntry>& entry) {
    // An entry that holds nothing is not stale: an image that could not be made is not tried again
    // in each frame, but only when something it depends on changes.
    if (!entry) return false;
    const Brush colorize = item.colorize();
    const Color* solid = colorize.as_solid_color();
    if (!entry->is_colorized() && !(solid && solid->alpha == 0)) return true;
    const auto tsize = entry->texture()->size();
    if (!tsize) return false;
    const core::LogicalSize target = item.target_size();
    return core::graphics::svg_needs_rasterizing_again({tsize->first, tsize->second}, source.inner(), item.image_fit(),
                                                      scale_factor_, tx, ty, target.width, target.height, sigma);
  };
  // The entry is copied, so the cache's reference can be released at once. The copy holds the
  // textures by shared pointers, and they stay valid even if the cache replaces its entry.
  std::optional<ItemGraphicsCacheEntry> entry =
      caches_.graphics.get_or_update_cache_entry_ref_unless(self, [&] { return image_entry(item, sigma); }, stale);
  caches_.graphics.release_ref();
  if (!entry) return;
  TextureRc texture = entry->texture();
  const auto tsize = texture->size();
  if (!tsize) return;
  const core::graphics::IntSize natural = source.size();
  if (natural.width == 0 || natural.height == 0) return;
  const float nw = static_cast<float>(natural.width), nh = static_cast<float>(natural.height);
  // Texels per pixel of the image's natural size. For an ordinary bitmap this is 1; an SVG of 100
  // rasterised at 200 has 2. The fitting works in natural pixels, and the ratio translates its
  // results to the texture.
  const float ratio_x = static_cast<float>(tsize->first) / nw, ratio_y = static_cast<float>(tsize->second) / nh;
  const float target_w = size.width * scale_factor_, target_h = size.height * scale_factor_;
  const auto [horizontal, vertical] = item.alignment();
  const core::graphics::FitOptions options{scale_factor_, horizontal, vertical, tx, ty};
  std::array<core::graphics::FitResult, 9> pieces{};
  std::size_t count = 0;
  const auto* nine = source.inner().as_nine_slice();
  if (nine) {
    const core::graphics::NineSlicePieces fitted = core::graphics::fit9slice(natural, nine->edges, target_w, target_h, options);
    for (std::size_t i = 0; i < fitted.count; ++i) {
      if (fitted.pieces[i].size_width > 0 && fitted.pieces[i].size_height > 0) pieces[count++] = fitted.pieces[i];
    }
  } else {
    i_tarno_common::PixelRect clip{0, 0, static_cast<std::int32_t>(natural.width), static_cast<std::int32_t>(natural.height)};
    if (const auto c = item.source_clip()) clip = {c->x, c->y, c->width, c->height};
    if (auto fitted = core::graphics::fit(item.image_fit(), target_w, target_h, clip, options)) pieces[count++] = *fitted;
  }
  if (count == 0) return;
  bool aligned;
  {
    auto c = canvas_->borrow();
    // Aligned once, by the first piece, so that all pieces of a nine-slice image move together and
    // keep touching. The borrow ends with the block, because render_flipped in the loop borrows
    // the canvas again.
    aligned = pixel_align_origin(*c, pieces[0].offset_x, pieces[0].offset_y);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const core::graphics::FitResult& f = pieces[i];
    TextureRc drawn = texture;
    // Shifts the image so that the part to be drawn begins at the path's origin: a clip starting
    // at 10 with a ratio of 2 puts the image at -20.
    float px = -static_cast<float>(f.clip_rect.x) * ratio_x, py = -static_cast<float>(f.clip_rect.y) * ratio_y;
    float pw = static_cast<float>(tsize->first), ph = static_cast<float>(tsize->second);
    // Repetition wraps at the texture's edges. To tile just a part of the source, that part first
    // has to become a texture of its own; where the whole source is tiled the texture can be used
    // directly.
    if (f.tiled && (static_cast<float>(f.clip_rect.width) != nw || static_cast<float>(f.clip_rect.height) != nh)) {
      const std::uint32_t w = saturate_u32(static_cast<float>(f.clip_rect.width) * ratio_x);
      const std::uint32_t h = saturate_u32(static_cast<float>(f.clip_rect.height) * ratio_y);
      std::uint32_t flags = canvas::image_flags::repeat_x | canvas::image_flags::repeat_y | canvas::image_flags::premultiplied;
      if (item.rendering() == items::ImageRendering::pixelated) flags |= canvas::image_flags::nearest;
      // The part is made once a frame for every image that tiles it: each is a pass of its
      // own, and 100 nine-slice images of one source took 900 of them.
      auto made = std::find_if(clipped_tiles_.begin(), clipped_tiles_.end(), [&](const ClippedTile& tile) {
        return tile.source == texture && tile.clip == f.clip_rect && tile.width == w && tile.height == h &&
               tile.flags == flags;
      });
      if (made != clipped_tiles_.end()) {
        drawn = made->texture;
      } else {
        drawn = render_flipped(w, h, flags, canvas::Paint::image(texture->id(), px, py, pw, ph, 0, 1), nullptr);
        if (!drawn) continue;
        // The list has a fixed limit, and the oldest tile makes room. Commands already queued may
        // still read that tile, which is why `drawn` also goes into keep_alive_textures_ below.
        if (clipped_tiles_.size() >= kMostClippedTiles) clipped_tiles_.erase(clipped_tiles_.begin());
        clipped_tiles_.push_back({texture, f.clip_rect, w, h, flags, drawn});
      }
      keep_alive_textures_.push_back(drawn);
      // The copied part begins at its own texture's corner, so the shift into the source no longer
      // applies, and the image's extent is the part's.
      px = 0;
      py = 0;
      pw = static_cast<float>(w);
      ph = static_cast<float>(h);
    }
    // The tiling starts that far into the source; the texture may be rasterised larger (an
    // SVG at the scale factor).
    if (f.tiled) {
      px -= static_cast<float>((*f.tiled)[0]) * ratio_x;
      py -= static_cast<float>((*f.tiled)[1]) * ratio_y;
    }
    // A magnified piece of a nine-slice image is filtered from its part of the texture alone,
    // not blended with the next piece's pixels across their edge: its part is drawn from
    // half a texel in from each edge.
    if (nine && !f.tiled && item.rendering() != items::ImageRendering::pixelated) {
      // The part's texels, from the first's centre to the last's, span the piece.
      const auto inset = [](float& origin, float& extent, float texels, float magnification) {
        // With 10 texels from 20 on and a magnification of 3, k is 10 / 9, and the origin moves
        // from -20 to about -22.78. The piece then runs from texel 20.5 to 29.5 instead of from 20
        // to 30. Pieces that are not magnified are left alone, as are those of a single texel,
        // which have no span between centres.
        if (!(magnification > 1) || !(texels > 1)) return;
        const float k = texels / (texels - 1);
        origin = k * (origin - 0.5f);
        extent *= k;
      };
      inset(px, pw, static_cast<float>(f.clip_rect.width) * ratio_x, f.source_to_target_x / ratio_x);
      inset(py, ph, static_cast<float>(f.clip_rect.height) * ratio_y, f.source_to_target_y / ratio_y);
    }
    canvas::Paint paint = canvas::Paint::image(drawn->id(), px, py, pw, ph, 0, 1);
    // At a scale of exactly 1 the piece's edges were brought to whole pixels, and smoothing them
    // would only blur them. Other scales can end within a pixel.
    paint.anti_alias = !(f.source_to_target_x == 1.0f && f.source_to_target_y == 1.0f);
    canvas::Path path;
    // The path is in texels and the canvas is scaled to match: a piece 300 pixels wide with ratio
    // 2 and a source_to_target of 3 gets a path of 200 and a scale of 1.5, which is 300 again.
    path.rect(0, 0, f.size_width * ratio_x / f.source_to_target_x, f.size_height * ratio_y / f.source_to_target_y);
    auto c = canvas_->borrow();
    c->save();
    c->translate(f.offset_x, f.offset_y);
    c->scale(f.source_to_target_x / ratio_x, f.source_to_target_y / ratio_y);
    c->fill_path(path, paint);
    c->restore();
  }
  if (aligned) canvas_->borrow()->restore();
}

// Draws a large SVG by rasterising just the part in sight. True means the image is dealt with,
// also where nothing of it shows or it could not be made; false leaves it to draw_image, which
// uses a texture of the whole picture.
bool GLItemRenderer::draw_svg_part(const core::item_rendering::RenderImage& item, const ItemRc& self, LogicalSize size,
                                   float sigma) {
  if (!caches_.svg_parts) return false;
  const core::graphics::Image source = item.source();
  const core::graphics::ParsedSVG* svg = source.inner().as_svg();
  if (!svg || svg->draw_error) return false;
  const auto [tx, ty] = item.tiling();
  const bool tiled = tx != items::ImageTiling::none || ty != items::ImageTiling::none;
  std::optional<core::graphics::IntSize> render_size = svg_render_size(item, sigma);
  if (!render_size) return false;
  auto raster = core::graphics::svg_raster_size(*svg, *render_size);
  if (!raster || raster->width == 0 || raster->height == 0) return false;
  const std::uint32_t largest = canvas_->borrow()->max_texture_size();
  // A raster small enough to keep whole, and within the GPU's limits, is not worth splitting up.
  // The product is taken in 64 bits: 65536 × 65536 alone would overflow 32.
  if (std::uint64_t{raster->width} * raster->height * 4 <= SvgPartCache::whole_raster_bytes &&
      (largest == 0 || std::max(raster->width, raster->height) <= largest)) {
    return false;
  }
  // A whole raster an earlier frame made for the item goes.
  caches_.graphics.release(self);
  const core::graphics::IntSize natural = source.size();
  if (natural.width == 0 || natural.height == 0) return true;
  const auto [horizontal, vertical] = item.alignment();
  i_tarno_common::PixelRect source_clip{0, 0, static_cast<std::int32_t>(natural.width), static_cast<std::int32_t>(natural.height)};
  if (const auto c = item.source_clip()) source_clip = {c->x, c->y, c->width, c->height};
  // Tiles of part of the source are made whole, from the whole raster.
  if (tiled && (source_clip.x != 0 || source_clip.y != 0 || source_clip.width != static_cast<std::int32_t>(natural.width) ||
                source_clip.height != static_cast<std::int32_t>(natural.height))) {
    return false;
  }
  const std::optional<core::graphics::FitResult> fitted =
      core::graphics::fit(item.image_fit(), size.width * scale_factor_, size.height * scale_factor_, source_clip,
                          {scale_factor_, horizontal, vertical, tx, ty});
  if (!fitted) return true;
  const core::graphics::FitResult& f = *fitted;
  const LogicalRect clip = get_current_clip();
  float ratio_x = 1, ratio_y = 1;
  double piece_x0 = 0, piece_y0 = 0, piece_x1 = 0, piece_y1 = 0;
  core::graphics::SvgRasterPart needed;
  // Seen from far away (the clip far larger than the window), the image is rasterised
  // smaller, halving its size until what the clip shows is about the window's size. A
  // tiling's copies lie a raster apart over the whole piece: what is needed is what the
  // clip shows of the piece, unrolled.
  for (int halvings = 0;; ++halvings) {
    ratio_x = static_cast<float>(raster->width) / static_cast<float>(natural.width);
    ratio_y = static_cast<float>(raster->height) / static_cast<float>(natural.height);
    // The raster's pixels the piece draws, and those of them the clip shows (the clip's
    // box, in the item's frame), two pixels wider for the filter and the alignment.
    const double kx = ratio_x / f.source_to_target_x, ky = ratio_y / f.source_to_target_y;
    // Everything in this block is in pixels of the raster at its current size, so it is worked out
    // again after each halving. With scale factor 2, ratio 4 and a source_to_target of 2, kx is 2,
    // and the logical position 10 lies at raster pixel 40 for a piece without an offset.
    piece_x0 = f.clip_rect.x * double{ratio_x}, piece_y0 = f.clip_rect.y * double{ratio_y};
    piece_x1 = piece_x0 + f.size_width * kx, piece_y1 = piece_y0 + f.size_height * ky;
    const auto raster_x = [&](double logical) { return (logical * scale_factor_ - f.offset_x) * kx + piece_x0; };
    const auto raster_y = [&](double logical) { return (logical * scale_factor_ - f.offset_y) * ky + piece_y0; };
    // Cut to the piece and, at the far end, to the raster. Tiles go on past the raster's edge, so
    // for them only the piece's end counts.
    const double x0 = std::max({raster_x(clip.x) - 2, piece_x0, 0.0});
    const double y0 = std::max({raster_y(clip.y) - 2, piece_y0, 0.0});
    const double x1 = std::min({raster_x(double{clip.x} + clip.width) + 2, piece_x1,
                                tiled ? piece_x1 : static_cast<double>(raster->width)});
    const double y1 = std::min({raster_y(double{clip.y} + clip.height) + 2, piece_y1,
                                tiled ? piece_y1 : static_cast<double>(raster->height)});
    if (!(x1 > x0) || !(y1 > y0)) return true;
    const auto whole = [](double v) { return static_cast<std::uint32_t>(v); };
    // Rounded outwards so that pixels touched in part are included: 10.3 to 20.2 gives a start of
    // 10 and a width of 11.
    const std::uint32_t px0 = whole(std::floor(x0)), py0 = whole(std::floor(y0));
    needed = {px0, py0, whole(std::ceil(x1)) - px0, whole(std::ceil(y1)) - py0};
    // Twice the window's pixels: what a clip shows at the raster's own scale, and its grid.
    const std::uint64_t pixels = std::max<std::uint64_t>(256 * 256, 2 * std::uint64_t{frame_width_} * frame_height_);
    // Small enough for one texture and for the pixel limit, which is 960000 for a frame of 800 ×
    // 600 and at least 65536 for tiny ones.
    if ((largest == 0 || std::max(needed.width, needed.height) <= largest) &&
        std::uint64_t{needed.width} * needed.height <= pixels) {
      break;
    }
    // Bounds the loop: sixteen halvings divide a side by 65536. If the part is still too large
    // after that, the image is left out.
    if (halvings == 16) return true;
    render_size = core::graphics::IntSize{std::max<std::uint32_t>(render_size->width / 2, 1),
                                          std::max<std::uint32_t>(render_size->height / 2, 1)};
    raster = core::graphics::svg_raster_size(*svg, *render_size);
    if (!raster || raster->width == 0 || raster->height == 0) return true;
  }
  const bool nearest = item.rendering() == items::ImageRendering::pixelated;
  const Brush colorize = item.colorize();
  const Color* solid = colorize.as_solid_color();
  // Recoloured for this frame: the brush spans the whole raster, as it does a whole one.
  std::optional<canvas::Paint> tint;
  if (!(solid && solid->alpha == 0)) {
    tint = brush_to_paint(colorize, scale_factor_, static_cast<float>(raster->width), static_cast<float>(raster->height));
  }
  core::graphics::SvgRasterPart r = needed;
  TextureRc drawn;
  std::optional<std::array<std::uint8_t, 4>> uniform;
  if (tiled) {
    // The copies from where the whole raster's would lie, as `draw_image` places them.
    const std::array<std::int64_t, 2> origin{-std::llround(static_cast<double>((*f.tiled)[0]) * ratio_x),
                                             -std::llround(static_cast<double>((*f.tiled)[1]) * ratio_y)};
    SvgPartCache::Recolour recolour;
    if (tint) {
      // Recolouring is done for each part with its place in the raster, so that a gradient runs on
      // from one part to the next. The recoloured texture is held until the queue has been drawn,
      // as nothing else may own it.
      recolour = [&](const TextureRc& part, const core::graphics::SvgRasterPart& place) {
        TextureRc recoloured = colorize_part(part, place, *tint);
        if (recoloured) keep_alive_textures_.push_back(recoloured);
        return recoloured;
      };
    }
    drawn = caches_.svg_parts->unrolled(*svg, *render_size, *raster, origin, needed, nearest, recolour, canvas_);
    if (!drawn) return true;
    keep_alive_textures_.push_back(drawn);
  } else {
    const std::optional<SvgPartCache::Part> part = caches_.svg_parts->part(*svg, *render_size, *raster, needed, nearest, canvas_);
    if (!part) return true;
    // The part may be larger than what was asked for, so its own rectangle is what counts for
    // placing it below.
    r = part->rect;
    drawn = part->texture;
    if (tint) {
      drawn = colorize_part(part->texture, r, *tint);
      if (!drawn) return true;
      keep_alive_textures_.push_back(drawn);
    } else {
      // Taken over only when there is no tint: a gradient over a part of one colour is no longer a
      // single colour.
      uniform = part->uniform;
    }
  }
  // A part of one colour gives the pixels of a fill of it, at half the cost.
  if (uniform && (*uniform)[3] == 0) return true;
  // The raster's bytes are premultiplied, while a paint's colour is not, so the colour is divided
  // by its alpha: {64, 0, 0, 128} becomes red 0.5 at alpha 0.502. An alpha of 0 was dealt with
  // above, which keeps the division valid. The minimum catches a channel rounded above its alpha.
  const auto straight = [](const std::array<std::uint8_t, 4>& p) {
    const float a = static_cast<float>(p[3]) / 255;
    const auto channel = [&](std::uint8_t v) { return std::min(static_cast<float>(v) / 255 / a, 1.0f); };
    return canvas::ColorF{channel(p[0]), channel(p[1]), channel(p[2]), a};
  };
  canvas::Paint paint = uniform ? canvas::Paint::color(straight(*uniform))
                                : canvas::Paint::image(drawn->id(), static_cast<float>(r.x - piece_x0),
                                                       static_cast<float>(r.y - piece_y0), static_cast<float>(r.width),
                                                       static_cast<float>(r.height), 0, 1);
  paint.anti_alias = !(f.source_to_target_x == 1.0f && f.source_to_target_y == 1.0f);
  // The piece where the part covers it, in the piece's frame (raster pixels from its corner).
  const float left = static_cast<float>(std::max<double>(r.x, piece_x0) - piece_x0);
  const float top = static_cast<float>(std::max<double>(r.y, piece_y0) - piece_y0);
  // The sum is taken in 64 bits so that a part far along an unrolled tiling cannot wrap around.
  // The smaller of the part's and the piece's end is used, as the part may reach beyond the piece.
  const float right = static_cast<float>(std::min<double>(std::uint64_t{r.x} + r.width, piece_x1) - piece_x0);
  const float bottom = static_cast<float>(std::min<double>(std::uint64_t{r.y} + r.height, piece_y1) - piece_y0);
  canvas::Path path;
  path.rect(left, top, right - left, bottom - top);
  auto c = canvas_->borrow();
  const bool aligned = pixel_align_origin(*c, f.offset_x, f.offset_y);
  c->save();
  c->translate(f.offset_x, f.offset_y);
  c->scale(f.source_to_target_x / ratio_x, f.source_to_target_y / ratio_y);
  c->fill_path(path, paint);
  c->restore();
  if (aligned) c->restore();
  return true;
}

// Like render_flipped with a tint, but for one part of a larger raster: `place` says where the
// part lies, so that the brush can be laid over the whole raster and just this part of it drawn.
TextureRc GLItemRenderer::colorize_part(const TextureRc& part, const core::graphics::SvgRasterPart& place,
                                        const canvas::Paint& tint) {
  auto c = canvas_->borrow();
  const auto flags = c->image_flags(part->id());
  // Of the part's flags only nearest filtering is carried over. The parts of a tiling are put
  // together elsewhere and need no repetition of their own.
  auto id = c->create_image_empty(place.width, place.height, canvas::PixelFormat::rgba8,
                                  (flags ? *flags & canvas::image_flags::nearest : 0) | canvas::image_flags::premultiplied);
  if (!id) return nullptr;
  const float w = static_cast<float>(place.width), h = static_cast<float>(place.height);
  c->save();
  c->reset();
  c->scale(1, -1);
  c->translate(0, -h);
  c->set_render_target(canvas::RenderTarget::of(*id));
  c->set_global_composite_operation(canvas::CompositeOperation::copy);
  canvas::Path path;
  path.rect(0, 0, w, h);
  c->fill_path(path, canvas::Paint::image(part->id(), 0, 0, w, h, 0, 1));
  c->set_global_composite_operation(canvas::CompositeOperation::source_in);
  // Puts the origin at the raster's corner. For a part at x = 256 the rectangle drawn at 256 lands
  // on the texture's first texel, while the brush is evaluated at 256 and beyond. Without this
  // each part would start the gradient anew.
  c->translate(-static_cast<float>(place.x), -static_cast<float>(place.y));
  canvas::Path whole;
  whole.rect(static_cast<float>(place.x), static_cast<float>(place.y), w, h);
  c->fill_path(whole, tint);
  c->set_render_target(targets_.back());
  c->restore();
  return Texture::adopt(canvas_, *id);
}

void GLItemRenderer::draw_image_direct(const core::graphics::Image& image) {
  const core::graphics::IntSize natural = image.size();
  const float nw = static_cast<float>(natural.width) * scale_factor_, nh = static_cast<float>(natural.height) * scale_factor_;
  if (!(nw > 0) || !(nh > 0)) return;
  std::optional<core::graphics::IntSize> target;
  // An SVG is rasterised at its natural size times the scale factor, 100 at 1.5 giving 150. Other
  // images have no target size and are drawn texel for texel, without scaling.
  if (image.inner().kind() == core::graphics::ImageInnerKind::svg) target = core::graphics::IntSize{saturate_u32(nw), saturate_u32(nh)};
  TextureRc texture = cached_texture(image.inner(), target, items::ImageRendering::smooth, items::ImageTiling::none,
                                     items::ImageTiling::none);
  if (!texture) return;
  auto c = canvas_->borrow();
  const auto size = texture->size(*c).value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  const float w = static_cast<float>(size.first), h = static_cast<float>(size.second);
  canvas::Paint paint = canvas::Paint::image(texture->id(), 0, 0, w, h, 0, 1);
  paint.anti_alias = false;
  canvas::Path path;
  path.rect(0, 0, w, h);
  c->save();
  c->fill_path(path, paint);
  c->restore();
}

// Draws pixels an item supplies itself and keeps them as a texture until something `update` reads
// changes. `update` is handed a function to deliver the pixels to; if it does not call it, or the
// delivery is refused, there is no entry and nothing is drawn.
void GLItemRenderer::draw_cached_pixmap(const ItemRc& self, const std::function<void(const DrawPixmap& draw)>& update) {
  std::optional<ItemGraphicsCacheEntry> entry = caches_.graphics.get_or_update_cache_entry(self, [&] {
    std::optional<ItemGraphicsCacheEntry> made;
    update([&](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes) {
      // A refused image or upload leaves the entry as it was.
      if (bytes.size() < std::size_t{w} * h * 4) return;
      canvas::ImageId id;
      {
        auto c = canvas_->borrow();
        auto created = c->create_image_empty(w, h, canvas::PixelFormat::rgba8, canvas::image_flags::premultiplied);
        if (!created) return;
        if (!c->update_image(*created, {canvas::PixelFormat::rgba8, bytes.data(), w, h, w}, 0, 0)) {
          // No Texture owns the image yet at this point, so it has to be deleted by hand when the
          // upload fails.
          c->delete_image(*created);
          return;
        }
        id = *created;
      }
      // Placed after the block that borrows the canvas: a second delivery would replace the first
      // texture here, and dropping a texture needs the canvas free.
      made = ItemGraphicsCacheEntry{Texture::adopt(canvas_, id)};
    });
    return made;
  });
  if (!entry) return;
  const TextureRc texture = entry->texture();
  if (const auto known = texture->size();
      known && !blend_allowed({0, 0, static_cast<float>(known->first) / scale_factor_, static_cast<float>(known->second) / scale_factor_}))
    return;
  auto c = canvas_->borrow();
  const auto size = texture->size(*c);
  if (!size) return;
  const float w = static_cast<float>(size->first), h = static_cast<float>(size->second);
  const canvas::Paint paint = canvas::Paint::image(texture->id(), 0, 0, w, h, 0, 1);
  canvas::Path path;
  path.rect(0, 0, w, h);
  fill_pixel_aligned(*c, path, paint);
}

// --- text -----------------------------------------------------------------------------

void GLItemRenderer::align_text_origin(std::pair<items::TextHorizontalAlignment, items::TextVerticalAlignment> alignment,
                                       LogicalSize size, bool& aligned) {
  // Aligns the point the text is laid out from, not the item's corner. Centred text in 101 pixels
  // hangs at 50.5, so it is this point that has to land on a whole pixel. Start and top alignment
  // keep 0. The caller must restore the canvas if `aligned` comes back true.
  const float w = size.width * scale_factor_, h = size.height * scale_factor_;
  float x = 0, y = 0;
  switch (alignment.first) {
    case items::TextHorizontalAlignment::center: x = w / 2; break;
    case items::TextHorizontalAlignment::right:
    case items::TextHorizontalAlignment::end: x = w; break;
    default: break;
  }
  switch (alignment.second) {
    case items::TextVerticalAlignment::center: y = h / 2; break;
    case items::TextVerticalAlignment::bottom: y = h; break;
    default: break;
  }
  auto c = canvas_->borrow();
  aligned = pixel_align_origin(*c, x, y);
}

void GLItemRenderer::draw_text(const core::item_rendering::RenderText& text, const ItemRc& self, LogicalSize size,
                               ItemRenderingCache&) {
  // The text is charged before it is laid out, so refused text costs no layout either.
  if (!text_blend_allowed(core::item_rendering::translucent_text(text, size, budget_alpha()))) return;
  bool aligned = false;
  align_text_origin(text.alignment(), size, aligned);
  core::sharedrichtext::draw_text(*this, text, &self, caches_.text_layout, size.width, size.height);
  if (aligned) canvas_->borrow()->restore();
}

void GLItemRenderer::draw_text_input(const core::item_rendering::RenderTextInput& input, const ItemRc& self,
                                     LogicalSize size) {
  if (!text_blend_allowed(core::item_rendering::translucent_text(input, size, budget_alpha()))) return;
  bool aligned = false;
  align_text_origin(input.alignment(), size, aligned);
  if (size.width > 0 && size.height > 0 && caches_.text_layout) {
    const core::item_rendering::TextInputVisualRepresentation visual = input.visual_representation();
    const std::optional<GlyphBrush> fill = platform_brush_for_text_fill(visual.text_color, size);
    if (fill) {
      const std::optional<core::sharedrichtext::LaidOutText> text = core::sharedrichtext::lay_out_text_input(
          scale_factor_, window_.window_adapter(), input, self, *caches_.text_layout);
      if (text) {
        // While an input method is composing, its range is highlighted in place of the selection.
        // An empty preedit range, with equal ends, leaves the selection's.
        const auto [highlight_start, highlight_end] =
            visual.preedit_range.first < visual.preedit_range.second ? visual.preedit_range : visual.selection_range;
        save_state();
        if (combine_clip({0, 0, size.width, size.height}, {}, core::LogicalLength{0})) {
          core::sharedrichtext::selection::SelectionSpans spans;
          // The background is drawn before the glyphs so that it lies beneath them. If a
          // foreground comes back, the glyphs within `spans` are drawn with it and the others with
          // the normal fill.
          const std::optional<GlyphBrush> foreground = core::sharedrichtext::draw_selection_background(
              *this, text->layout(), highlight_start, highlight_end, input.selection_background_color(),
              input.selection_foreground_color(), spans);
          const Color text_color = visual.text_color.color();
          if (foreground) {
            core::sharedrichtext::draw_layout(text->layout(), *this, *fill, std::nullopt, text_color, &spans,
                                              &*foreground);
          } else {
            core::sharedrichtext::draw_layout(text->layout(), *this, *fill, std::nullopt, text_color);
          }
          if (visual.cursor_position) {
            const float cursor_width = input.text_cursor_width().value * scale_factor_;
            // The mask leaves 0 or 1, so the cast cannot give the enumeration a value outside
            // these two. The cursor is drawn after the text and thus lies on top of it; a
            // transparent cursor colour gives no brush and no cursor.
            const auto rect = text->layout().cursor_rect_for_byte_offset(
                *visual.cursor_position, static_cast<core::sharedrichtext::engine::Affinity>(visual.cursor_affinity & 1),
                cursor_width);
            if (auto brush = platform_brush_for_color(visual.cursor_color)) fill_rectangle(rect, *brush, 0, std::nullopt);
          }
        }
        restore_state();
      }
    }
  }
  if (aligned) canvas_->borrow()->restore();
}

// Lays the text out over the whole window in logical units, or over a size of zero if the window's
// adapter is gone. Without an item and a layout cache there is nothing to remember it by, so the
// layout is made anew on each call.
void GLItemRenderer::draw_string(std::string_view string, Color color) {
  core::LogicalSize size{0, 0};
  if (const core::window::WindowAdapterRc adapter = window_.window_adapter()) {
    const core::item_rendering::PhysicalSize physical = adapter->size();
    size = {static_cast<float>(physical.width) / scale_factor_, static_cast<float>(physical.height) / scale_factor_};
  }
  const core::item_rendering::StringText text(string, color, size);
  core::sharedrichtext::draw_text(*this, text, nullptr, nullptr, size.width, size.height);
}

std::optional<GlyphBrush> GLItemRenderer::platform_brush_for_text_fill(const Brush& brush, LogicalSize size) {
  std::optional<canvas::Paint> paint = brush_to_paint(brush, scale_factor_, size.width * scale_factor_, size.height * scale_factor_);
  if (!paint) return std::nullopt;
  return GlyphBrush{*paint, false};
}

std::optional<GlyphBrush> GLItemRenderer::platform_brush_for_text_stroke(const Brush& brush, float width, LogicalSize size) {
  // A transparent stroke would still cost a pass over the glyphs, so none is reported.
  if (const Color* solid = brush.as_solid_color(); solid && solid->alpha == 0) return std::nullopt;
  std::optional<canvas::Paint> paint = brush_to_paint(brush, scale_factor_, size.width * scale_factor_, size.height * scale_factor_);
  if (!paint) return std::nullopt;
  // The shared drawing hands over the physical width, already doubled for outside strokes.
  paint->line_width = width;
  // The second member tells draw_glyph_run to stroke the glyphs' outlines instead of filling them.
  return GlyphBrush{*paint, true};
}

std::optional<GlyphBrush> GLItemRenderer::platform_brush_for_color(const Color& color) {
  if (color.alpha == 0) return std::nullopt;
  return GlyphBrush{canvas::Paint::color(color_of(color)), false};
}

// Coordinates are physical pixels, as the text layout gives them. The border's paint is copied
// before its width is set, so the brush handed in stays as it is, and it is stroked after the fill
// so that its inner half is not covered.
void GLItemRenderer::fill_rectangle(const core::sharedrichtext::layout::Rect& rect, const GlyphBrush& brush, float radius,
                                    const std::optional<std::pair<GlyphBrush, float>>& border) {
  canvas::Path path;
  if (radius > 0) {
    path.rounded_rect(rect.x, rect.y, rect.width, rect.height, radius);
  } else {
    path.rect(rect.x, rect.y, rect.width, rect.height);
  }
  std::optional<canvas::Paint> border_paint;
  if (border && border->second > 0) {
    border_paint = border->first.paint;
    border_paint->line_width = border->second;
    border_paint->anti_alias = true;
  }
  auto c = canvas_->borrow();
  c->fill_path(path, brush.paint);
  if (border_paint) c->stroke_path(path, *border_paint);
}

void GLItemRenderer::draw_glyph_run(const i_tarno_common::sharedfonts::Font& font, float font_size,
                                    const core::sharedrichtext::FontSynthesis& synthesis, const GlyphBrush& brush,
                                    float y_offset, std::span<const core::sharedrichtext::PositionedGlyph> glyphs) {
  const std::optional<canvas::FontId> id = FontCache::with([&](FontCache& cache) { return cache.font(font, font_user_); });
  if (!id) return;
  auto c = canvas_->borrow();
  const canvas::Transform2D t = c->transform();
  float fx = 0, fy = 0;
  // The fraction of the translation is taken before pixel_align_origin removes it from the canvas,
  // and is added to each glyph instead. At e = 10.3 the canvas moves to 10 and the glyphs by 0.3,
  // so the text stays where it was while the canvas itself stands on a whole pixel.
  if (pure_translation(t)) {
    fx = t.e - std::round(t.e);
    fy = t.f - std::round(t.f);
  }
  const bool aligned = pixel_align_origin(*c, 0, 0);
  // Placed glyphs, without allocating for the common short run.
  std::array<canvas::PositionedGlyph, 64> local{};
  std::vector<canvas::PositionedGlyph> many;
  std::span<canvas::PositionedGlyph> placed;
  // Runs of up to 64 glyphs use the array on the stack; longer ones use the vector, which has to
  // live as long as the span into it.
  if (glyphs.size() <= local.size()) {
    placed = std::span<canvas::PositionedGlyph>(local.data(), glyphs.size());
  } else {
    many.resize(glyphs.size());
    placed = many;
  }
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    placed[i] = {glyphs[i].id, glyphs[i].x + fx, glyphs[i].y + y_offset + fy};
  }
  const bool skewed = !placed.empty() && synthesis.skew != 0;
  if (skewed) {
    const float y0 = placed[0].y;
    c->save();
    // Slants the glyphs about the first one's baseline: that line is moved to 0, the slant is
    // applied, and it is moved back. With a skew of 0.2, a point 10 pixels above the baseline
    // moves 2 to the right and the baseline stays put. Slanting about the canvas's origin would
    // shift the whole run sideways by its distance from the top.
    c->translate(0, y0);
    c->set_transform(c->transform().after(canvas::Transform2D{1, 0, -synthesis.skew, 1, 0, 0}));
    c->translate(0, -y0);
  }
  canvas::Paint paint = brush.paint;
  paint.font_size = font_size;
  std::array<canvas::FontVariation, 8> variations{};
  std::size_t variation_count = 0;
  for (const auto& v : synthesis.variations) {
    // The array has room for eight axes; further ones are left out rather than written past its
    // end.
    if (variation_count == variations.size()) break;
    variations[variation_count++] = {v.tag, v.value};
  }
  const std::span<const canvas::FontVariation> axes(variations.data(), variation_count);
  if (brush.stroke) {
    c->stroke_glyphs(*id, placed, paint, axes);
  } else {
    c->fill_glyphs(*id, placed, paint, axes);
  }
  if (skewed) c->restore();
  if (aligned) c->restore();
}

// --- paths ----------------------------------------------------------------------------

void GLItemRenderer::draw_path(const core::item_rendering::RenderPath& item, const ItemRc& self, LogicalSize size) {
  // Coordinates come out logical and are scaled as they are added to the path. The offset is not
  // part of the events and is applied at the end through the canvas's translation.
  std::optional<core::graphics::FittedPathEvents> fitted = item.fitted_path_events(self);
  if (!fitted) return;
  const float s = scale_factor_;
  canvas::Path path;
  float area = 0;
  i_tarno_common::PathPoint previous{0, 0};
  bool any = false;
  // Marks the outline just finished as solid or as a hole by the sign of its area. Corners (0, 0),
  // (10, 0), (10, 10), (0, 10) add up to -200 and make a hole; the opposite direction gives +200
  // and a solid.
  const auto mark = [&] { path.set_solidity(area < 0 ? canvas::Solidity::hole : canvas::Solidity::solid); };
  const auto accumulate = [&](i_tarno_common::PathPoint to) {
    // Adds up twice the signed area, edge by edge. A curve counts as the straight line between its
    // ends, which suffices where only the direction is wanted.
    area += (to.x - previous.x) * (to.y + previous.y);
    previous = to;
  };
  while (std::optional<core::graphics::PathDrawEvent> event = fitted->events.next()) {
    const auto& p = event->points;
    switch (event->kind) {
      case core::graphics::PathDrawEventKind::begin:
        // A new outline may begin without an end event for the last one, so the last one is marked
        // here, before move_to starts the next and the sum is set to zero.
        if (any) mark();
        path.move_to(p[0].x * s, p[0].y * s);
        area = 0;
        previous = p[0];
        any = true;
        break;
      case core::graphics::PathDrawEventKind::line:
        path.line_to(p[1].x * s, p[1].y * s);
        accumulate(p[1]);
        break;
      case core::graphics::PathDrawEventKind::quadratic:
        path.quad_to(p[1].x * s, p[1].y * s, p[2].x * s, p[2].y * s);
        accumulate(p[2]);
        break;
      case core::graphics::PathDrawEventKind::cubic:
        path.bezier_to(p[1].x * s, p[1].y * s, p[2].x * s, p[2].y * s, p[3].x * s, p[3].y * s);
        accumulate(p[3]);
        break;
      case core::graphics::PathDrawEventKind::end:
        if (event->close) path.close();
        mark();
        break;
    }
  }
  const bool anti_alias = item.anti_alias();
  std::optional<canvas::Paint> fill = brush_to_paint(item.fill(), s, size.width * s, size.height * s);
  if (fill) {
    fill->fill_rule = item.fill_rule() == items::FillRule::evenodd ? canvas::FillRule::evenodd : canvas::FillRule::nonzero;
    fill->anti_alias = anti_alias;
  }
  std::optional<canvas::Paint> stroke = brush_to_paint(item.stroke(), s, size.width * s, size.height * s);
  if (stroke) {
    stroke->line_width = item.stroke_width().value * s;
    switch (item.stroke_line_cap()) {
      case items::LineCap::butt: stroke->line_cap = canvas::LineCap::butt; break;
      case items::LineCap::round: stroke->line_cap = canvas::LineCap::round; break;
      case items::LineCap::square: stroke->line_cap = canvas::LineCap::square; break;
    }
    switch (item.stroke_line_join()) {
      case items::LineJoin::miter: stroke->line_join = canvas::LineJoin::miter; break;
      case items::LineJoin::round: stroke->line_join = canvas::LineJoin::round; break;
      case items::LineJoin::bevel: stroke->line_join = canvas::LineJoin::bevel; break;
    }
    stroke->miter_limit = item.stroke_miter_limit();
    const core::SharedVector<float> dashes = item.stroke_dash_array();
    if (!dashes.empty()) {
      std::array<float, 2 * canvas::max_dashes> pattern{};
      std::size_t n = 0;
      bool valid = true;
      for (float d : dashes) {
        // The small addition keeps a dash of length 0 from staying exactly 0: it becomes 0.02
        // pixels. One negative or non-finite entry, even past the array's end, makes the whole
        // pattern invalid, and the line is drawn solid.
        const float v = d * s + 0.02f;
        if (!std::isfinite(v) || v < 0) valid = false;
        if (n < canvas::max_dashes) pattern[n++] = v;
      }
      if (valid) {
        // Dashes and gaps alternate, so a pattern of odd length is repeated once to make the roles
        // come out even: {4, 2, 1} becomes {4, 2, 1, 4, 2, 1}. The array is twice the limit long
        // so that the copy fits.
        if (n % 2 == 1) {
          std::copy_n(pattern.begin(), n, pattern.begin() + static_cast<std::ptrdiff_t>(n));
          n *= 2;
        }
        stroke->set_line_dash(std::span<const float>(pattern.data(), n));
      }
    }
    const float offset = item.stroke_dash_offset().value * s;
    if (std::isfinite(offset)) stroke->dash_offset = offset;
    stroke->anti_alias = anti_alias;
  }
  // Fill and stroke are charged one after the other and separately. If the fill is refused, the
  // stroke may still be drawn, and the other way round. A missing or opaque paint is not charged,
  // as the conditions before the budget's already settle it.
  const auto left_out = [&](const std::optional<canvas::Paint>& paint, const Brush& brush) {
    return paint && !core::item_rendering::paints_opaque(brush, budget_alpha()) &&
           !blend_allowed({0, 0, size.width, size.height},
                          core::item_rendering::BlendPiece::of(core::item_rendering::BlendPiece::Kind::path,
                                                               core::item_rendering::blend_paint(brush, true)));
  };
  if (left_out(fill, item.fill())) fill.reset();
  if (left_out(stroke, item.stroke())) stroke.reset();
  auto c = canvas_->borrow();
  c->save();
  c->translate(fitted->offset.x * s, fitted->offset.y * s);
  // The stroke goes over the fill, since half of its width lies within the outline and would
  // otherwise be covered.
  if (fill) c->fill_path(path, *fill);
  if (stroke) c->stroke_path(path, *stroke);
  c->restore();
}

}  // namespace i_tarno_renderer_glcanvas
