/*
 * Turns the drawing calls of an item tree into physical primitives for a scene processor. A draw
 * method counts its item in probing_item, tests size and clip, converts logical coordinates to
 * rotated pixels, pays through blend_allowed for what blends, and hands the result to processor_.
 * That pointer changes between items: draw_unoccluded walks the tree once to find a covering
 * rectangle and again to draw, sending what lies beneath to discard_. The walks share the item
 * count, the saved state with its rounded clips and the blend charges, so they depend on items
 * being met in the same order.
 */
#include "renderers/software/scene/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/internal_error.h"
#include "core/item_rendering/border_rect_layout.h"
#include "core/item_rendering/render_layer.h"
#include "core/item_rendering/render_path.h"
#include "core/item_rendering/string_text.h"
#include "core/graphics/svg.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "core/textlayout/sharedrichtext/laid_out_text.h"
#include "core/textlayout/sharedrichtext/measure.h"
#include "core/textlayout/textlayout.h"
#include "core/window/window.h"
#include "renderers/software/fonts/match_font.h"
#include "renderers/software/fonts/pixel_font.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::LogicalRect;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::FitResult;
using i_tarno_core::graphics::ImageInner;
using i_tarno_core::graphics::ImageInnerKind;
using i_tarno_core::graphics::SharedImageBuffer;
namespace item_rendering = i_tarno_core::item_rendering;
namespace items = i_tarno_core::items;

// The root state spans the window in logical units, so a width of 800 at a scale factor of 2
// becomes 400. Real drawing goes through flushing_, which wraps the given processor and can hold
// paths back.
SceneBuilder::SceneBuilder(ProcessScene& processor, i_tarno_core::window::WindowInner& window, float scale_factor,
                           std::int16_t width, std::int16_t height, RenderingRotation rotation,
                           const PhysicalRegion& region, item_rendering::TextLayoutCache* text_layout_cache)
    : StatefulItemRenderer({0, 0, static_cast<float>(width) / scale_factor, static_cast<float>(height) / scale_factor}),
      flushing_(processor),
      real_processor_(flushing_),
      window_(window),
      text_layout_cache_(text_layout_cache),
      scale_factor_(scale_factor),
      width_(width),
      height_(height),
      rotation_(rotation),
      region_(region) {}

// Paths handed to flushing_ may still be waiting for further ones when the last item has been
// drawn; without this they would be missing from the frame. The processor therefore has to outlive
// the builder.
SceneBuilder::~SceneBuilder() { flush_paths(); }

// Rounded clips are kept apart from the base class's state, so their number is saved beside it.
// Both stacks have to grow and shrink together.
void SceneBuilder::save_state() {
  StatefulItemRenderer::save_state();
  saved_rounded_clip_counts_.push_back(rounded_clips_.size());
}

void SceneBuilder::restore_state() {
  StatefulItemRenderer::restore_state();
  if (!saved_rounded_clip_counts_.empty()) {
    // Clips pushed since the matching save are dropped. The minimum keeps the resize from ever
    // adding entries.
    rounded_clips_.resize(std::min(rounded_clips_.size(), saved_rounded_clip_counts_.back()));
    saved_rounded_clip_counts_.pop_back();
  }
}

// Walks the tree twice to leave out what a later opaque rectangle hides. If the first walk meets
// ten items and the one with index 6 covers the whole region, cover_ becomes 6; in the second walk
// items 0 to 5 go to discard_ and drawing starts with item 6. A cover_ of 0 means that nothing is
// hidden, whether no cover was found or the first item is one.
void SceneBuilder::draw_unoccluded(const std::function<void()>& walk, const std::function<void()>& restart,
                                   bool read_hidden) {
  occlusion_ = Occlusion::probe;
  items_seen_ = 0;
  cover_ = 0;
  walk();
  occlusion_ = Occlusion::skip;
  items_seen_ = 0;
  // Set again by note_cover when the second walk meets a covering rectangle at the very index the
  // first walk found. If it stays false, items were skipped on account of a cover that was not
  // there.
  cover_confirmed_ = false;
  read_hidden_ = read_hidden;
  walk();
  occlusion_ = Occlusion::off;
  read_hidden_ = false;
  processor_ = &real_processor_;
  hidden_items_ = cover_;
  // The walks met different items (a binding changed the tree between them): what was
  // skipped may show.
  if (cover_ != 0 && !cover_confirmed_) {
    hidden_items_ = 0;
    // Group bounds worked out in the earlier walks may belong to the tree as it was before it
    // changed.
    faded_group_bounds_.clear();
    // What the second walk produced is given up through the caller's restart before everything is
    // drawn with occlusion off. The blend account starts again as well, since the second walk has
    // already charged pieces to it.
    restart();
    real_processor_.pools().blends.restart_frame();
    walk();
  }
}

// Has to be called once at the start of each item's drawing, before any early return, because the
// index of an item is the number of calls before it in this walk. It also chooses the processor
// for the item. A true result means that this walk is looking for the cover and the item must not
// be drawn.
bool SceneBuilder::probing_item() {
  processor_ = &real_processor_;
  charge_only_ = false;
  if (occlusion_ == Occlusion::off) return false;
  const std::size_t index = items_seen_++;
  if (occlusion_ == Occlusion::probe) return true;
  // Items from the cover onward are drawn for real; with a cover_ of 0 that is every item.
  if (index >= cover_) return false;
  processor_ = &discard_;
  // A hidden item still has to charge its blending, so that the account stands at the same point
  // when the visible items come. With charge_only_ the costly steps after the charge are skipped;
  // read_hidden_ asks for them to be carried out all the same.
  charge_only_ = !read_hidden_;
  return false;
}

// In the first walk a later cover overwrites an earlier one, so the last and topmost remains. In
// the second walk the item at cover_ alone is tested. A rounded clip rules a rectangle out, as its
// corners would let something below show through.
void SceneBuilder::note_cover(const DrawRectangleArgs& args, const PhysicalRect& clip) {
  if (occlusion_ == Occlusion::off || !rounded_clips_.empty()) return;
  // probing_item has already counted this item, hence the one less.
  const std::size_t index = items_seen_ - 1;
  if (occlusion_ == Occlusion::skip && index != cover_) return;
  const std::optional<PhysicalRect> cover = opaque_cover(args, clip);
  if (!cover) return;
  // Each non-empty box of the region has to lie within the cover on its own. Comparing the
  // bounding rectangle would also reject covers that miss just the unused space between the boxes.
  for (const PhysicalBox& box : region_.boxes_in_use()) {
    if (box.is_empty()) continue;
    if (box.min_x < cover->x || box.min_y < cover->y || box.max_x > cover->right() || box.max_y > cover->bottom()) return;
  }
  if (occlusion_ == Occlusion::probe) {
    cover_ = index;
  } else {
    cover_confirmed_ = true;
  }
}

// An alpha beyond 1 is held at the top of the byte: 2.0 gives 510 and then 255. A negative one
// gives 0.
std::uint8_t SceneBuilder::alpha_byte() const {
  return static_cast<std::uint8_t>(std::clamp(saturating_cast<std::int32_t>(state().alpha * 255), 0, 255));
}

// The account is reached through the real processor, since processor_ may still point to discard_
// from the item before. Entering and leaving have to pair up.
void SceneBuilder::enter_embedded_component() { real_processor_.pools().blends.enter_embedded(); }
void SceneBuilder::leave_embedded_component() { real_processor_.pools().blends.leave_embedded(); }

// Asks the frame's blend account for the visible part of a piece, and false tells the caller to
// leave the piece out. A piece of 100 by 100 pixels of which the clip and the region's bounds
// leave 40 by 30 is charged for 1200 pixels. Since asking charges, a piece is asked for once, and
// in drawing order.
bool SceneBuilder::blend_allowed(double x, double y, double width, double height,
                                 const item_rendering::BlendPiece& piece) {
  // The first walk draws nothing, so it must not use up what the second one needs.
  if (occlusion_ == Occlusion::probe) return true;
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip) return true;
  const PhysicalRect bounds = region_.bounding_rect();
  const double left = std::max({x, static_cast<double>(clip->x), static_cast<double>(bounds.x)});
  const double top = std::max({y, static_cast<double>(clip->y), static_cast<double>(bounds.y)});
  const double right = std::min({x + width, static_cast<double>(clip->right()), static_cast<double>(bounds.right())});
  const double bottom = std::min({y + height, static_cast<double>(clip->bottom()), static_cast<double>(bounds.bottom())});
  // A piece with nothing to show is allowed free of charge. Written as negated comparisons, the
  // test also takes this way when a coordinate is not a number.
  if (!(right > left) || !(bottom > top)) return true;
  return processor_->pools().blends.take(item_rendering::blend_charge(piece, state().clip, (right - left) * (bottom - top)));
}

// The box is given in logical units relative to the current item. It is moved by the item's
// offset, scaled and turned with the window, because blend_allowed works in window pixels.
bool SceneBuilder::blend_allowed_over(const LogicalRect& box, const item_rendering::BlendPiece& piece) {
  const float s = scale_factor_;
  const RotatedRect<float> r =
      rotated<float>({(state().offset.x + box.x) * s, (state().offset.y + box.y) * s, box.width * s, box.height * s});
  return blend_allowed(r.x, r.y, r.width, r.height, piece);
}

// Text without a translucent description costs nothing. Otherwise its box is charged once per
// layer; the first refusal ends the loop and leaves out the whole text, while the layers charged
// before it stay charged.
bool SceneBuilder::text_blend_allowed(const std::optional<item_rendering::TranslucentText>& text) {
  if (!text) return true;
  for (int i = 0; i < text->layers; ++i)
    if (!blend_allowed_over(text->box)) return false;
  return true;
}

namespace {

// What a brush adds to a translucent primitive: nothing when it paints nothing.
bool blends(const Brush& brush, std::uint8_t alpha) {
  // An opaque brush at full opacity replaces the pixels below and needs no blending. An opaque one
  // at an alpha of 128 does blend, and a fully transparent one does not count at all.
  return !brush.is_fully_transparent() && (alpha < 255 || !brush.is_fully_opaque());
}

}  // namespace

// The clip is in the item's own coordinates, where the item spans from 0 to its size. An item 100
// wide is out of sight when the clip starts at x 100, as touching edges share no pixel. An alpha
// of 0.01 or less counts as invisible.
bool SceneBuilder::visible(LogicalSize size) const {
  const LogicalRect& clip = state().clip;
  return size.width > 0 && size.height > 0 && state().alpha > 0.01f && clip.x + clip.width > 0 && clip.y + clip.height > 0 &&
         size.width > clip.x && size.height > clip.y;
}

// Gives the current clip in rotated window pixels, or nothing when no pixel is left. Rounded clips
// take part with their rectangles here; their corners are applied by the processor, which gets
// rounded_clips_ along with each primitive.
std::optional<PhysicalRect> SceneBuilder::physical_clip() const {
  const LogicalRect& clip = state().clip;
  const float s = scale_factor_;
  const float x = state().offset.x + clip.x, y = state().offset.y + clip.y;
  // Both edges are rounded, not the width, so that neighbours meet. At a scale of 1.3 a clip from
  // 1 to 2 runs from 1.3 to 2.6, so from pixel 1 to 3, and the next one from 2 to 3 starts at
  // pixel 3. A rounded width of 1 would have left pixel 2 uncovered.
  const std::int32_t x0 = round_to_pixel<std::int16_t>(x * s), y0 = round_to_pixel<std::int16_t>(y * s);
  const std::int32_t x1 = round_to_pixel<std::int16_t>(x * s + clip.width * s);
  const std::int32_t y1 = round_to_pixel<std::int16_t>(y * s + clip.height * s);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const RotatedRect<std::int32_t> r = rotated<std::int32_t>({x0, y0, x1 - x0, y1 - y0});
  std::optional<PhysicalRect> result = PhysicalRect{clamp_to<std::int16_t>(r.x), clamp_to<std::int16_t>(r.y),
                                                    clamp_to<std::int16_t>(r.width), clamp_to<std::int16_t>(r.height)};
  // These rectangles were stored in rotated window pixels by visit_clip, so they are intersected
  // after the turn.
  for (const RoundedClip& rounded : rounded_clips_) {
    result = result->intersection(rounded.rect);
    if (!result) return std::nullopt;
  }
  return result;
}

// Scales and turns a rectangle at the current offset together with its corner radii. The edges
// stay fractional; callers round them if they need whole pixels.
std::pair<FloatRect, FloatRadii> SceneBuilder::physical_rounded_rect(float width, float height, FloatRadii radii) const {
  const float s = scale_factor_;
  const RotatedRect<float> r = rotated<float>({state().offset.x * s, state().offset.y * s, width * s, height * s});
  const FloatRadii& q = radii;
  FloatRadii out;
  // The corners change places with the turn: after 90 degrees the corner that was bottom left is
  // at the top left.
  switch (rotation_) {
    case RenderingRotation::none: out = q; break;
    case RenderingRotation::rotate_90: out = {q.bottom_left, q.top_left, q.top_right, q.bottom_right}; break;
    case RenderingRotation::rotate_180: out = {q.bottom_right, q.bottom_left, q.top_left, q.top_right}; break;
    case RenderingRotation::rotate_270: out = {q.top_right, q.bottom_right, q.bottom_left, q.top_left}; break;
  }
  for (float* v : {&out.top_left, &out.top_right, &out.bottom_right, &out.bottom_left}) *v = std::max(*v * s, 0.0f);
  // Radii that do not fit along a side are reduced by one common factor, which keeps their
  // proportions. On a side of 100, two radii of 80 add up to 160, so the factor is 0.625 and both
  // become 50; the other two corners shrink by the same factor.
  float factor = 1;
  const auto limit = [&](float side, float sum) {
    if (sum > side && sum > 0) factor = std::min(factor, side / sum);
  };
  limit(r.width, out.top_left + out.top_right);
  limit(r.height, out.top_right + out.bottom_right);
  limit(r.width, out.bottom_right + out.bottom_left);
  limit(r.height, out.bottom_left + out.top_left);
  for (float* v : {&out.top_left, &out.top_right, &out.bottom_right, &out.bottom_left}) *v *= factor;
  return {{r.x, r.y, r.width, r.height}, out};
}

// The rectangle is measured and offered as a cover before the walk's early return, since finding
// covers is what the first walk is for.
void SceneBuilder::draw_rectangle(const item_rendering::RenderRectangle& rectangle, const ItemRc&, LogicalSize size,
                                  ItemRenderingCache&) {
  const bool probing = probing_item();
  if (!visible(size)) return;
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip) return;
  const float s = scale_factor_;
  const RotatedRect<float> r = rotated<float>({state().offset.x * s, state().offset.y * s, size.width * s, size.height * s});
  DrawRectangleArgs args;
  args.x = r.x;
  args.y = r.y;
  args.width = r.width;
  args.height = r.height;
  args.background = rectangle.background();
  args.alpha = alpha_byte();
  args.rotation = rotation_;
  note_cover(args, *clip);
  if (probing) return;
  // An opaque rectangle is drawn whatever the account says. A refused one is left out as a whole.
  if (blends(args.background, args.alpha) &&
      !blend_allowed(args.x, args.y, args.width, args.height,
                     item_rendering::BlendPiece::of(item_rendering::BlendPiece::Kind::fill,
                                                    item_rendering::blend_paint(args.background, true))))
    return;
  processor_->process_rectangle(args, *clip, rounded_clips_);
}

namespace {

// A rounded rectangle as path commands relative to (x0, y0): four sides and quarter arcs
// of cubic curves, clockwise from the top-left corner's end.
void append_rounded_rect(PathCommands& out, float x, float y, float w, float h, const FloatRadii& r) {
  // The share of the radius by which a control point lies away from its end of the arc, for a
  // cubic curve close to a quarter circle. With a radius of 10 the control points lie about 5.52
  // from the ends.
  constexpr float k = 0.5522848f;
  const auto command = [&](PathCommandKind kind, std::initializer_list<float> points) {
    PathCommand c;
    c.kind = kind;
    std::size_t i = 0;
    for (float v : points) c.points[i++] = v;
    out.push_back(c);
  };
  const float tl = r.top_left, tr = r.top_right, br = r.bottom_right, bl = r.bottom_left;
  command(PathCommandKind::move_to, {x + tl, y});
  command(PathCommandKind::line_to, {x + w - tr, y});
  // A corner without a radius needs no curve: the two sides then meet in the corner itself.
  if (tr > 0) command(PathCommandKind::cubic_to, {x + w - tr + tr * k, y, x + w, y + tr - tr * k, x + w, y + tr});
  command(PathCommandKind::line_to, {x + w, y + h - br});
  if (br > 0) command(PathCommandKind::cubic_to, {x + w, y + h - br + br * k, x + w - br + br * k, y + h, x + w - br, y + h});
  command(PathCommandKind::line_to, {x + bl, y + h});
  if (bl > 0) command(PathCommandKind::cubic_to, {x + bl - bl * k, y + h, x, y + h - bl + bl * k, x, y + h - bl});
  command(PathCommandKind::line_to, {x, y + tl});
  if (tl > 0) command(PathCommandKind::cubic_to, {x, y + tl - tl * k, x + tl - tl * k, y, x + tl, y});
  command(PathCommandKind::close, {});
}

}  // namespace

// Fills the ring of a border with its gradient as a path. The rectangle and radii come from
// physical_rounded_rect and are already scaled and turned, and the background has to be drawn
// before, as the ring goes over its edge.
void SceneBuilder::draw_gradient_border(const FloatRect& rect, const FloatRadii& radii, float border_width,
                                        const Brush& brush, const PhysicalRect& clip) {
  const std::uint8_t a = alpha_byte();
  if (a == 0 || !(rect.width > 0 && rect.height > 0)) return;
  // The window is the rectangle enlarged to whole pixels, so partly covered edge pixels belong to
  // it. An edge from 10.3 to 50.2 gives the window 10 to 51.
  const auto x0 = saturating_cast<std::int32_t>(std::floor(rect.x)), y0 = saturating_cast<std::int32_t>(std::floor(rect.y));
  const auto x1 = saturating_cast<std::int32_t>(std::ceil(rect.x + rect.width));
  const auto y1 = saturating_cast<std::int32_t>(std::ceil(rect.y + rect.height));
  const PhysicalRect bounds = region_.bounding_rect();
  const std::int64_t left = std::max<std::int64_t>({x0, clip.x, bounds.x});
  const std::int64_t top = std::max<std::int64_t>({y0, clip.y, bounds.y});
  const std::int64_t right = std::min<std::int64_t>({x1, clip.right(), bounds.right()});
  const std::int64_t bottom = std::min<std::int64_t>({y1, clip.bottom(), bounds.bottom()});
  if (right <= left || bottom <= top) return;
  // The casts fit because the area was cut to the 16-bit clip first.
  const PhysicalRect visible{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                             static_cast<std::int16_t>(right - left), static_cast<std::int16_t>(bottom - top)};
  // The ring between the outline and the outline moved in by the border, filled even-odd.
  const float bw = std::min({border_width, rect.width / 2, rect.height / 2});
  // Path coordinates count from the window's corner, so the fraction cut off by rounding down goes
  // in here. With an edge at 10.3 the outline starts at 0.3.
  const float ox = rect.x - static_cast<float>(x0), oy = rect.y - static_cast<float>(y0);
  PathCommands commands;
  append_rounded_rect(commands, ox, oy, rect.width, rect.height, radii);
  // The inner corners share their centre with the outer ones: a radius of 12 inside a border of 5
  // becomes 7, and a radius of 3 becomes a square corner.
  const FloatRadii inner{std::max(radii.top_left - bw, 0.0f), std::max(radii.top_right - bw, 0.0f),
                         std::max(radii.bottom_right - bw, 0.0f), std::max(radii.bottom_left - bw, 0.0f)};
  // A border that takes up half the width or height leaves no hole, and the outer outline alone is
  // then filled completely.
  if (rect.width - 2 * bw > 0 && rect.height - 2 * bw > 0)
    append_rounded_rect(commands, ox + bw, oy + bw, rect.width - 2 * bw, rect.height - 2 * bw, inner);
  PathPaint paint;
  // A gradient comes back through the callback. A brush that reduces to one colour comes back as
  // the result instead and is handled below.
  const GradientResult result = gradient_commands(
      brush, a, rotation_, rect,
      {static_cast<float>(visible.x), static_cast<float>(visible.y), static_cast<float>(visible.width),
       static_cast<float>(visible.height)},
      scale_factor_, processor_->pools().gradient_stops,
      [&](const PhysicalRect& geometry, AnyGradientCommand command) { paint = GradientPaint{geometry, command}; });
  if (const Color* color = std::get_if<Color>(&result)) {
    if (color->alpha == 0) return;
    paint = *color;
  }
  const PixelWindow window{x0, y0, x1 - x0, y1 - y0};
  // Both outlines run clockwise, so counting windings would fill the inside too. The even-odd rule
  // is what leaves the hole.
  const FillStyle style{items::FillRule::evenodd};
  // For real drawing the path may wait in flushing_ to be drawn with later ones. For a hidden item
  // it goes straight to the discarding processor, so that it cannot end up among the waiting
  // paths.
  if (processor_ == &real_processor_)
    flushing_.add_path(window, visible, commands, paint, style, rounded_clips_);
  else
    process_path(*processor_, window, visible, commands, paint, style, rounded_clips_);
}

// Draws a solid border together with the background in one rectangle, and a gradient border as a
// separate ring above it. Both ways offer the rectangle as a cover and charge the account before
// anything is drawn.
void SceneBuilder::draw_border_rectangle(const item_rendering::RenderBorderRectangle& rectangle, const ItemRc&,
                                         LogicalSize size, ItemRenderingCache&) {
  const bool probing = probing_item();
  if (!visible(size)) return;
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip) return;
  const float border_width = rectangle.border_width().value * scale_factor_;
  // Too thin a border is given a transparent colour, which lets the test below drop a rectangle
  // whose background is transparent as well.
  Brush border = border_width > 0.01f ? rectangle.border_color() : Brush(Color{});
  Brush background = rectangle.background();
  const Color* solid_background = background.as_solid_color();
  const Color* solid_border = border.as_solid_color();
  if (solid_background && solid_background->alpha == 0 && solid_border && solid_border->alpha == 0) return;
  const item_rendering::CornerRadii radius = rectangle.border_radius();
  const auto [rect, radii] = physical_rounded_rect(
      size.width, size.height, {radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left});
  DrawRectangleArgs args;
  args.x = rect.x;
  args.y = rect.y;
  args.width = rect.width;
  args.height = rect.height;
  args.radius = {radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left};
  args.border_width = border_width;
  args.background = std::move(background);
  args.border = std::move(border);
  args.alpha = alpha_byte();
  args.rotation = rotation_;
  if (!args.border.as_solid_color() && border_width > 0) {
    // A gradient border is its ring filled with the gradient, over the background.
    Brush gradient = std::move(args.border);
    // The rectangle is handed on without a border and therefore fills the whole outline. The test
    // for a cover then looks at the background alone, which the ring can add to but not uncover.
    args.border = Brush(Color{});
    args.border_width = 0;
    note_cover(args, *clip);
    if (probing) return;
    // Charged as the GL canvas charges it, the gradient as the border.
    const bool background_blends = blends(args.background, args.alpha);
    // Background and border are charged as one piece, so both are drawn or neither is.
    if (!blend_allowed(args.x, args.y, args.width, args.height,
                       item_rendering::bordered_rectangle_piece(size, args.background, background_blends, gradient,
                                                                blends(gradient, args.alpha),
                                                                rectangle.border_width().value, radius)))
      return;
    // The charge has been made; making the gradient's path for a hidden item would be wasted.
    if (charge_only_) return;
    processor_->process_rectangle(args, *clip, rounded_clips_);
    draw_gradient_border(rect, radii, border_width, gradient, *clip);
    return;
  }
  note_cover(args, *clip);
  if (probing) return;
  const bool background_blends = blends(args.background, args.alpha), border_blends = blends(args.border, args.alpha);
  if ((background_blends || border_blends) &&
      !blend_allowed(args.x, args.y, args.width, args.height,
                     item_rendering::bordered_rectangle_piece(size, args.background, background_blends, args.border,
                                                              border_blends, rectangle.border_width().value, radius)))
    return;
  processor_->process_rectangle(args, *clip, rounded_clips_);
}

SceneBuilder::RenderingDecision SceneBuilder::visit_opacity(items::Opacity& opacity, const ItemRc& self, LogicalSize) {
  const float o = opacity.opacity.get();
  // The order of the test matters: faded_layer_allowed charges the account, so it is not asked for
  // a group that needs no layer. A refusal leaves the opacity unapplied, as no child is drawn.
  if (items::Opacity::need_layer(self, o) && !faded_layer_allowed(self)) return RenderingDecision::skip_children;
  apply_opacity(o);
  return RenderingDecision::draw_children;
}

// This renderer folds the opacity into each piece, but the GL canvas blends the group's
// layer besides them: charged alike, so that both leave out the same pieces after it. Past
// the budget nothing of the group is drawn (all of it is translucent), nor its items
// walked for their bounds.
bool SceneBuilder::faded_layer_allowed(const ItemRc& group) {
  if (occlusion_ == Occlusion::probe) return true;
  if (real_processor_.pools().blends.current_account_ran_out()) return false;
  // The bounds come from faded_group_bounds_, which draw_unoccluded clears when the tree has
  // changed between its walks.
  const LogicalRect layer = faded_group_bounds_.layer_rectangle(*this, group, window_.window_adapter());
  return blend_allowed_over(layer, item_rendering::BlendPiece::of(item_rendering::BlendPiece::Kind::faded_layer));
}

// Narrows the state's clip to the area inside the border and adds a rounded clip when the inner
// corners are round. The changes last until the matching restore_state, and children are skipped
// when no area is left.
SceneBuilder::RenderingDecision SceneBuilder::visit_clip(items::Clip& clip, const ItemRc&, LogicalSize size) {
  if (!clip.clip.get()) return RenderingDecision::draw_children;
  const auto non_negative = [](float v) { return v > 0 ? v : 0.0f; };
  const FloatRadii outer{non_negative(clip.border_top_left_radius.get().value), non_negative(clip.border_top_right_radius.get().value),
                         non_negative(clip.border_bottom_right_radius.get().value),
                         non_negative(clip.border_bottom_left_radius.get().value)};
  float border = std::max(clip.border_width.get().value, 0.0f);
  // A border can take up at most half of either side, so the inner size does not become negative:
  // with a width of 10, a border of 8 counts as 5.
  border = std::min({border, size.width / 2, size.height / 2});
  const auto inner = [&](float r) { return r - border; };
  constexpr float epsilon = 1.1920929e-7f;
  // The border eats into the radius. With a border of 5, an outer radius of 5 leaves a square
  // inner corner and one of 8 leaves an inner radius of 3. The tiny margin keeps rounding noise
  // from asking for a rounded clip.
  const bool rounded = inner(outer.top_left) > epsilon || inner(outer.top_right) > epsilon ||
                       inner(outer.bottom_right) > epsilon || inner(outer.bottom_left) > epsilon;
  std::optional<RoundedClip> rounded_clip;
  LogicalRect clip_rect{border, border, size.width - 2 * border, size.height - 2 * border};
  if (rounded) {
    // Charged as the GL canvas charges the layer it blends the clip's pieces through, so
    // that both leave out the same clips.
    if (!blend_allowed_over({0, 0, size.width, size.height},
                            item_rendering::BlendPiece::of(item_rendering::BlendPiece::Kind::rounded_clip)))
      return RenderingDecision::skip_children;
    const auto [rect, radii] = physical_rounded_rect(size.width, size.height, outer);
    const auto to16 = [](float v) { return saturating_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f)); };
    const std::int16_t physical_border_raw = to16(border * scale_factor_);
    const std::int16_t physical_border = physical_border_raw < 1 ? std::int16_t{0} : physical_border_raw;
    const std::int16_t r[4] = {to16(radii.top_left), to16(radii.top_right), to16(radii.bottom_right), to16(radii.bottom_left)};
    // Tested again in whole pixels, since a small inner radius can vanish there. The clip then
    // stays the plain rectangle inside the border.
    if (std::any_of(std::begin(r), std::end(r), [&](std::int16_t v) { return v > physical_border; })) {
      const auto inner_radius = [&](std::int16_t v) {
        return static_cast<std::int16_t>(std::max(std::int32_t{v} - physical_border, 0));
      };
      const CornerRadii16 inner_radii{inner_radius(r[0]), inner_radius(r[1]), inner_radius(r[2]), inner_radius(r[3])};
      // The rectangle stays empty if nothing of it lies near the current clip; the test at the end
      // of the method then skips the children.
      RoundedClip candidate{{0, 0, 0, 0}, inner_radii};
      if (const std::optional<PhysicalRect> current = physical_clip()) {
        const std::int32_t largest = std::max({inner_radii.top_left, inner_radii.top_right, inner_radii.bottom_right,
                                               inner_radii.bottom_left});
        // A huge clip is cut down near the current one so that it fits in 16 bits, but far enough
        // outside it that the moved corners do not show. With inner radius 20, border 4 and a
        // current clip from 100, grow is 25: the edge moves to 75, the inner edge to 79, and its
        // corner ends at 99.
        const std::int32_t grow = static_cast<std::uint16_t>(largest + physical_border) + 1;
        const std::int32_t x0 = round_to_pixel<std::int16_t>(rect.x), y0 = round_to_pixel<std::int16_t>(rect.y);
        const std::int32_t x1 = round_to_pixel<std::int16_t>(rect.x + rect.width);
        const std::int32_t y1 = round_to_pixel<std::int16_t>(rect.y + rect.height);
        const std::int32_t left = std::max(x0, std::int32_t{current->x} - grow);
        const std::int32_t top = std::max(y0, std::int32_t{current->y} - grow);
        const std::int32_t right = std::min(x1, current->right() + grow);
        const std::int32_t bottom = std::min(y1, current->bottom() + grow);
        if (right > left && bottom > top) {
          const std::int32_t b = physical_border;
          candidate.rect = {clamp_to<std::int16_t>(left + b), clamp_to<std::int16_t>(top + b),
                            clamp_to<std::int16_t>(right - left - 2 * b), clamp_to<std::int16_t>(bottom - top - 2 * b)};
        }
      }
      rounded_clip = candidate;
      // The rounded clip already leaves out the border, so the state's clip goes back to the
      // item's full box.
      clip_rect = {0, 0, size.width, size.height};
    }
  }
  // The rounded clip above was measured against the clip before this narrowing.
  LogicalRect& current = mutable_state().clip;
  const float left = std::max(current.x, clip_rect.x), top = std::max(current.y, clip_rect.y);
  const float right = std::min(current.x + current.width, clip_rect.x + clip_rect.width);
  const float bottom = std::min(current.y + current.height, clip_rect.y + clip_rect.height);
  if (!(right > left) || !(bottom > top)) {
    // An emptied clip also makes visible and physical_clip turn away whatever is still drawn in
    // this state.
    current = {};
    return RenderingDecision::skip_children;
  }
  current = {left, top, right - left, bottom - top};
  if (rounded_clip) {
    if (rounded_clip->rect.width < 1 || rounded_clip->rect.height < 1) return RenderingDecision::skip_children;
    // Pushed last, when it is certain that children will be drawn; restore_state takes it off
    // again by its saved count.
    rounded_clips_.push_back(*rounded_clip);
  }
  return RenderingDecision::draw_children;
}

// Draws an outer shadow, either as a plain rectangle or as a blurred one, whichever
// process_drop_shadow returns. An inset shadow draws nothing.
void SceneBuilder::draw_box_shadow(items::BoxShadow& shadow, const ItemRc& self, LogicalSize size) {
  if (probing_item()) return;
  if (shadow.inset.get()) return;
  const float blur = shadow.blur.get().value;
  // The shadow reaches beyond the item by its spread and blur. With a spread of 2 and a blur of 8,
  // an item of 100 by 40 has a shadow box of 120 by 60, starting 10 left of and above the offset.
  const float e = std::max(shadow.spread.get().value, 0.0f) + blur;
  // The usual visibility test is not used because it looks at the item's own box, while a shadow
  // can show when its item lies outside the clip. The shadow's box is compared with the clip
  // below.
  if (!(size.width + 2 * e > 0) || !(size.height + 2 * e > 0) || !(state().alpha > 0.01f)) return;
  const LogicalRect& clip = state().clip;
  const float ox = shadow.offset_x.get().value, oy = shadow.offset_y.get().value;
  const float x = ox - e, y = oy - e, w = size.width + 2 * e, h = size.height + 2 * e;
  if (!(x < clip.x + clip.width && clip.x < x + w && y < clip.y + clip.height && clip.y < y + h)) return;
  const std::optional<item_rendering::BoxShadowOptions> options = item_rendering::BoxShadowOptions::make(self, shadow, scale_factor_);
  if (!options) return;
  const std::optional<PhysicalRect> physical = physical_clip();
  if (!physical) return;
  Color color = options->color;
  // The group's opacity goes into the colour itself, so the placement needs no alpha of its own.
  if (state().alpha < 1) color.alpha = static_cast<std::uint8_t>(std::clamp(color.alpha * state().alpha, 0.0f, 255.0f));
  if (color.alpha == 0) return;
  if (!blend_allowed_over({x, y, w, h}, item_rendering::BlendPiece::of(item_rendering::BlendPiece::Kind::shadow)))
    return;
  if (charge_only_) return;
  DropShadowPlacement placement;
  placement.color = color;
  placement.physical_clip = physical;
  placement.offset_x = (ox + state().offset.x) * scale_factor_;
  placement.offset_y = (oy + state().offset.y) * scale_factor_;
  placement.rotation = rotation_;
  placement.screen_width = width_;
  placement.screen_height = height_;
  // The profile pool is passed in from the processor, and the screen size goes with the rotation,
  // since the placement's offsets are given before the turn.
  DropShadow drop = process_drop_shadow(*options, placement, processor_->pools().shadow_profiles);
  if (const auto* rect = std::get_if<ShadowRectangle>(&drop)) {
    DrawRectangleArgs args;
    args.x = rect->rect.x;
    args.y = rect->rect.y;
    args.width = rect->rect.width;
    args.height = rect->rect.height;
    args.radius = rect->radii;
    args.background = rect->color;
    args.alpha = rect->alpha;
    args.rotation = rotation_;
    processor_->process_rectangle(args, *physical, rounded_clips_);
  } else if (auto* blurred = std::get_if<BlurredShadow>(&drop)) {
    // A hidden item read in full draws into nothing: not worth keeping.
    // A shadow of a translucent gradient comes with its drawing, which the cache's key
    // (its shapes, not its brushes) does not tell apart.
    if (processor_ != &discard_ && !blurred->command.image) processor_->pools().shadows.attach(blurred->command, blurred->geometry);
    // The item's rounded clips go along, as the blur spreads past the item and may reach their
    // corners.
    processor_->process_box_shadow(blurred->geometry, blurred->command, rounded_clips_);
  }
}

// Draws a path's fill and then its stroke. The visible part is worked out first and both paints
// are charged for it; the outline is converted once and shared by the two.
void SceneBuilder::draw_path(const item_rendering::RenderPath& path, const ItemRc& self, LogicalSize size) {
  if (probing_item()) return;
  if (!visible(size)) return;
  const std::uint8_t a = alpha_byte();
  if (a == 0) return;
  std::optional<i_tarno_core::graphics::FittedPathEvents> fitted = path.fitted_path_events(self);
  if (!fitted) return;
  const float s = scale_factor_;
  const float ox = state().offset.x * s, oy = state().offset.y * s;
  // Gradients are laid out over this area, which starts at the fitted path's offset, while the
  // pixel window below starts at the item's own corner.
  const RotatedRect<float> paint_area =
      rotated<float>({ox + fitted->offset.x * s, oy + fitted->offset.y * s, size.width * s, size.height * s});
  const std::int32_t start_x = saturating_cast<std::int32_t>(std::floor(ox + 0.5f));
  const std::int32_t start_y = saturating_cast<std::int32_t>(std::floor(oy + 0.5f));
  const std::int32_t end_x = saturating_cast<std::int32_t>(std::floor(ox + size.width * s + 0.5f));
  const std::int32_t end_y = saturating_cast<std::int32_t>(std::floor(oy + size.height * s + 0.5f));
  const std::int32_t path_width = end_x - start_x, path_height = end_y - start_y;
  const RotatedRect<std::int32_t> path_rect = rotated<std::int32_t>({start_x, start_y, path_width, path_height});
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip) return;
  // Clipped in 32 bits first: the path may be far larger than the 16-bit frame.
  const PhysicalRect bounds = region_.bounding_rect();
  const std::int64_t left = std::max<std::int64_t>({path_rect.x, clip->x, bounds.x});
  const std::int64_t top = std::max<std::int64_t>({path_rect.y, clip->y, bounds.y});
  const std::int64_t right = std::min<std::int64_t>({std::int64_t{path_rect.x} + path_rect.width, clip->right(), bounds.right()});
  const std::int64_t bottom = std::min<std::int64_t>({std::int64_t{path_rect.y} + path_rect.height, clip->bottom(), bounds.bottom()});
  if (right <= left || bottom <= top) return;
  const PhysicalRect visible_rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                  static_cast<std::int16_t>(right - left), static_cast<std::int16_t>(bottom - top)};
  // A gradient counts as drawing something; a solid colour does when its alpha is above 0.
  const auto draws = [](const Brush& brush) {
    const Color* solid = brush.as_solid_color();
    return !solid || solid->alpha > 0;
  };
  const auto allowed = [&](const Brush& brush) {
    return !blends(brush, a) || blend_allowed(visible_rect.x, visible_rect.y, visible_rect.width, visible_rect.height,
                                              item_rendering::BlendPiece::of(item_rendering::BlendPiece::Kind::path,
                                                                             item_rendering::blend_paint(brush, true)));
  };
  // Both charged before the outline is made, which a path under the cover needs not.
  const Brush fill = path.fill(), stroke = path.stroke();
  const float stroke_width = path.stroke_width().value;
  // An invisible brush is turned down before the account is asked, so it costs nothing. Fill and
  // stroke are charged separately, and either can be refused while the other is drawn.
  const bool fill_drawn = draws(fill) && allowed(fill);
  const bool stroke_drawn = stroke_width > 0 && draws(stroke) && allowed(stroke);
  if (charge_only_ || !(fill_drawn || stroke_drawn)) return;
  // The fraction lost in rounding the item's corner is passed on in the offsets, so the shape
  // keeps its position within a pixel. With ox at 10.7 the window starts at 11 and the path is
  // moved by -0.3.
  const PathCommands commands = convert_path_data_to_rasterizer_path(
      fitted->events, path_width + 1, path_height + 1, rotation_, s, fitted->offset.x * s + (ox - static_cast<float>(start_x)),
      fitted->offset.y * s + (oy - static_cast<float>(start_y)));
  const PixelWindow window{path_rect.x, path_rect.y, path_rect.width, path_rect.height};
  // A gradient arrives through the callback and a visible solid colour through the result. If
  // neither comes, the paint keeps its default value.
  const auto paint_of = [&](const Brush& brush) -> PathPaint {
    PathPaint paint;
    const GradientResult result = gradient_commands(
        brush, a, rotation_, {paint_area.x, paint_area.y, paint_area.width, paint_area.height},
        {static_cast<float>(visible_rect.x), static_cast<float>(visible_rect.y), static_cast<float>(visible_rect.width),
         static_cast<float>(visible_rect.height)},
        s, processor_->pools().gradient_stops,
        [&](const PhysicalRect& geometry, AnyGradientCommand command) { paint = GradientPaint{geometry, command}; });
    if (const Color* color = std::get_if<Color>(&result); color && color->alpha != 0) paint = *color;
    return paint;
  };
  // Drawn for real, a path waits for the next ones, to be drawn with them band by band.
  const auto draw = [&](const PathPaint& paint, const PathStyle& style) {
    if (processor_ == &real_processor_)
      flushing_.add_path(window, visible_rect, commands, paint, style, rounded_clips_);
    else
      process_path(*processor_, window, visible_rect, commands, paint, style, rounded_clips_);
  };
  // The order puts the stroke over the fill where they overlap.
  if (fill_drawn) draw(paint_of(fill), FillStyle{path.fill_rule()});
  if (stroke_drawn) {
    StrokeStyle style;
    // Lengths along the path are scaled to pixels: with a scale of 2, a width of 3 becomes 6, and
    // the dashes and their offset follow. The miter limit is a ratio and stays as it is.
    style.width = stroke_width * s;
    style.join = path.stroke_line_join();
    style.cap = path.stroke_line_cap();
    style.miter_limit = path.stroke_miter_limit();
    for (float dash : path.stroke_dash_array()) style.dashes.push_back(dash * s);
    style.dash_offset = path.stroke_dash_offset().value * s;
    draw(paint_of(stroke), style);
  }
}

namespace {

// A raster the drawing budget made smaller than the size asked for (beyond the fit's
// rounding), and so shown magnified.
bool magnified(i_tarno_core::graphics::IntSize raster, i_tarno_core::graphics::IntSize render_size) {
  // One pixel of difference is put down to rounding: for a wanted width of 200, a raster of 199
  // passes and one of 198 counts as magnified. The 64-bit sum cannot wrap.
  return std::uint64_t{raster.width} + 1 < render_size.width || std::uint64_t{raster.height} + 1 < render_size.height;
}

// The SVG library draws on surfaces of at most this many pixels a side: a longer tile is
// rasterised in parts.
constexpr std::uint32_t longest_repeated_tile = 32767;

}  // namespace

// Works out where the image's pixels go and leaves the drawing to draw_image_placement. A
// nine-slice image becomes several placements, which are clipped and charged one by one.
void SceneBuilder::draw_image(const item_rendering::RenderImage& image_item, const ItemRc&, LogicalSize size,
                              ItemRenderingCache&) {
  if (probing_item()) return;
  if (!visible(size)) return;
  const i_tarno_core::graphics::Image image = image_item.source();
  const auto [horizontal, vertical] = image_item.alignment();
  const auto [horizontal_tiling, vertical_tiling] = image_item.tiling();
  const i_tarno_core::graphics::FitOptions options{scale_factor_, horizontal, vertical, horizontal_tiling, vertical_tiling};
  const float target_width = size.width * scale_factor_, target_height = size.height * scale_factor_;
  const Color colorize = image_item.colorize().color();
  if (const auto* nine_slice = image.inner().as_nine_slice()) {
    const i_tarno_core::graphics::NineSlicePieces pieces =
        i_tarno_core::graphics::fit9slice(nine_slice->image.size(), nine_slice->edges, target_width, target_height, options);
    for (std::size_t i = 0; i < pieces.count; ++i) draw_image_placement(nine_slice->image, pieces.pieces[i], colorize);
    return;
  }
  const i_tarno_core::graphics::IntSize image_size = image.size();
  i_tarno_common::PixelRect source{0, 0, static_cast<std::int32_t>(image_size.width), static_cast<std::int32_t>(image_size.height)};
  if (const std::optional<item_rendering::ImageClip> clip = image_item.source_clip()) {
    // The source clip is cut to the image in 64 bits, where position plus size cannot overflow. A
    // clip from -10 with a width of 50 on an image 30 wide leaves 0 to 30.
    const std::int64_t x0 = std::max<std::int64_t>(clip->x, 0), y0 = std::max<std::int64_t>(clip->y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{clip->x} + clip->width, image_size.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{clip->y} + clip->height, image_size.height);
    source = x1 > x0 && y1 > y0 ? i_tarno_common::PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                                            static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)}
                                : i_tarno_common::PixelRect{};
  }
  // Covers an image without pixels as well as a source clip that misses the image; there is
  // nothing to fit in either case.
  if (source.width <= 0 || source.height <= 0) return;
  const std::optional<FitResult> placement =
      i_tarno_core::graphics::fit(image_item.image_fit(), target_width, target_height, source, options);
  if (placement) draw_image_placement(image.inner(), *placement, colorize);
}

// Draws the image at its own size times the scale factor, from the current origin, without an
// item's fit, alignment or tint. It still counts as an item for the walks.
void SceneBuilder::draw_image_direct(const i_tarno_core::graphics::Image& image) {
  if (probing_item()) return;
  const i_tarno_core::graphics::IntSize size = image.size();
  if (size.width == 0 || size.height == 0) return;
  FitResult placement;
  placement.clip_rect = {0, 0, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)};
  placement.size_width = static_cast<float>(size.width) * scale_factor_;
  placement.size_height = static_cast<float>(size.height) * scale_factor_;
  placement.source_to_target_x = placement.size_width / static_cast<float>(size.width);
  placement.source_to_target_y = placement.size_height / static_cast<float>(size.height);
  draw_image_placement(image.inner(), placement, Color{});
}

// Draws one placement of an image: pre-rendered textures by draw_pre_rendered, large SVGs by their
// visible part, and the rest from a buffer of pixels. Position and size are settled first, so that
// nothing is rasterised for a placement out of sight.
void SceneBuilder::draw_image_placement(const ImageInner& image, const FitResult& f, Color colorize) {
  const float px = f.offset_x + state().offset.x * scale_factor_;
  const float py = f.offset_y + state().offset.y * scale_factor_;
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip || image.kind() == ImageInnerKind::none || image.kind() == ImageInnerKind::nine_slice) return;
  if (const i_tarno_common::StaticTextures* textures = image.as_static_textures()) {
    if (!charge_only_) draw_pre_rendered(*textures, f, colorize, px, py, *clip);
    return;
  }
  // The edges are rounded, not the size, so that pieces placed side by side meet without a gap.
  const std::int32_t x0 = saturating_cast<std::int32_t>(std::floor(px + 0.5f));
  const std::int32_t y0 = saturating_cast<std::int32_t>(std::floor(py + 0.5f));
  const std::int32_t x1 = saturating_cast<std::int32_t>(std::floor(px + f.size_width + 0.5f));
  const std::int32_t y1 = saturating_cast<std::int32_t>(std::floor(py + f.size_height + 0.5f));
  const RotatedRect<std::int32_t> target = rotated<std::int32_t>({x0, y0, x1 - x0, y1 - y0});
  // Cut in 64 bits because the target can be far larger than the 16-bit window. With a target from
  // -40000 to 40000 and a clip from 0 to 800, the visible part is 0 to 800 and fits the cast.
  const std::int64_t left = std::max<std::int64_t>(target.x, clip->x), top = std::max<std::int64_t>(target.y, clip->y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{target.x} + target.width, clip->right());
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{target.y} + target.height, clip->bottom());
  if (right <= left || bottom <= top) return;
  const PhysicalRect visible_rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                  static_cast<std::int16_t>(right - left), static_cast<std::int16_t>(bottom - top)};
  const i_tarno_core::graphics::IntSize image_size = image.size();
  if (image_size.width == 0 || image_size.height == 0) return;
  // Before an SVG is rasterised for it.
  const bool translucent = alpha_byte() < 255 || colorize.alpha != 0 || !i_tarno_core::item_rendering::image_is_opaque(image);
  if (translucent && !blend_allowed(visible_rect.x, visible_rect.y, visible_rect.width, visible_rect.height,
                                    item_rendering::BlendPiece::of(item_rendering::BlendPiece::Kind::image)))
    return;
  if (charge_only_) return;
  const auto render_size = i_tarno_core::graphics::IntSize{
      saturating_cast<std::uint32_t>(std::floor(static_cast<float>(image_size.width) * f.source_to_target_x + 0.5f)),
      saturating_cast<std::uint32_t>(std::floor(static_cast<float>(image_size.height) * f.source_to_target_y + 0.5f))};
  // Both helpers return true when the placement is dealt with, which includes having nothing to
  // draw, and false when the whole raster should be made below.
  if (image.kind() == ImageInnerKind::svg && !f.tiled && draw_svg_part(image, f, render_size, target, visible_rect, colorize))
    return;
  if (image.kind() == ImageInnerKind::svg && f.tiled &&
      draw_tiled_svg_part(image, f, render_size, target, visible_rect, colorize))
    return;
  // Images without pixels on the CPU draw nothing here.
  const std::optional<SharedImageBuffer> pixels = image.kind() == ImageInnerKind::svg
                                                       ? processor_->pools().svg_rasters.render(image, render_size)
                                                       : i_tarno_core::graphics::render_to_buffer(image, render_size);
  if (!pixels) return;
  const std::uint32_t a16 = std::clamp(saturating_cast<std::int32_t>(state().alpha * 255), 0, 65535);
  // The item's alpha and the tint's are multiplied: 127 and 200 give 25400, and divided by 255
  // that is 99. Without a tint the item's alpha stands alone.
  const std::uint32_t alpha = colorize.alpha == 0 ? a16 : ((a16 * colorize.alpha) & 0xFFFF) / 255;
  // The pixels' own per image pixel: an SVG's raster is at the drawn size, or smaller by
  // the drawing budget.
  const float kx = static_cast<float>(pixels->size().width) / static_cast<float>(image_size.width);
  const float ky = static_cast<float>(pixels->size().height) / static_cast<float>(image_size.height);
  TargetTexture texture;
  if (f.tiled) {
    const auto offset = [](float v) { return saturating_cast<std::int32_t>(std::round(v)); };
    // The pattern's shift is in target pixels, the steps are raster pixels per target pixel. An
    // image 100 wide with a raster 200 wide, drawn at twice its size, has kx 2 and a step of 1.
    texture.tiling = TextureTiling{offset(-f.source_to_target_x * static_cast<float>((*f.tiled)[0])),
                                   offset(-f.source_to_target_y * static_cast<float>((*f.tiled)[1])),
                                   kx / f.source_to_target_x, ky / f.source_to_target_y};
  }
  // The image's clip is moved into the raster by its edges: with kx at 1.5, a clip from 3 to 7
  // gives 4.5 to 10.5, and rounding makes that 5 to 11.
  const std::int32_t sx0 = saturating_cast<std::int32_t>(std::floor(static_cast<float>(f.clip_rect.x) * kx + 0.5f));
  const std::int32_t sy0 = saturating_cast<std::int32_t>(std::floor(static_cast<float>(f.clip_rect.y) * ky + 0.5f));
  const std::int32_t sx1 =
      saturating_cast<std::int32_t>(std::floor(static_cast<float>(f.clip_rect.x + f.clip_rect.width) * kx + 0.5f));
  const std::int32_t sy1 =
      saturating_cast<std::int32_t>(std::floor(static_cast<float>(f.clip_rect.y + f.clip_rect.height) * ky + 0.5f));
  // The texture's source holds a pointer to this variable, so it has to stay alive until the
  // processor has taken the texture.
  const SharedBufferData buffer = *pixels;
  texture.source = SharedTextureSource{&buffer, {sx0, sy0, sx1 - sx0, sy1 - sy0}};
  texture.target = {target.x, target.y, target.width, target.height};
  if (colorize.alpha != 0) texture.colorize = colorize;
  texture.rotation = rotation_;
  texture.alpha = static_cast<std::uint8_t>(alpha);
  // A raster smaller than the drawn size goes a more exact way, with its pixels picked here for
  // each pixel shown.
  if (image.kind() == ImageInnerKind::svg && !f.tiled && magnified(pixels->size(), render_size)) {
    draw_magnified_svg(texture, {sx0, sy0, sx1 - sx0, sy1 - sy0}, visible_rect, &*pixels, image, render_size);
    return;
  }
  processor_->process_target_texture(texture, visible_rect, rounded_clips_);
}

// Draws an SVG whose raster is smaller than its place on the screen. For each shown pixel the
// raster pixel under its centre is copied into a new buffer, which is then drawn one to one. The
// raster is either handed in whole or, when whole is null, made for just the needed part.
void SceneBuilder::draw_magnified_svg(TargetTexture& texture, const i_tarno_common::PixelRect& source,
                                      const PhysicalRect& visible_rect, const SharedImageBuffer* whole,
                                      const ImageInner& image, i_tarno_core::graphics::IntSize render_size) {
  // The pointer is null because texture_extra_for is asked here for the placement and the steps;
  // the pixels come later.
  texture.source = SharedTextureSource{nullptr, {source.x, source.y, source.width, source.height}};
  auto extra = texture_extra_for(texture, visible_rect);
  if (!extra) return;
  const PhysicalRect& shown = extra->second;
  const std::int64_t tx = texture.target.x, ty = texture.target.y, tw = texture.target.width, th = texture.target.height;
  // How far the visible part lies inside the target on its four sides. source_cut translates this
  // into the source's own axes, where a quarter turn makes width and height change places.
  const std::int64_t cut_left = shown.x - tx, cut_top = shown.y - ty;
  const std::int64_t cut_right = tx + tw - shown.right(), cut_bottom = ty + th - shown.bottom();
  const auto [ux, uy] = source_cut(texture.rotation, cut_left, cut_top, cut_right, cut_bottom);
  const bool swapped = swaps_axes(texture.rotation);
  const std::int64_t target_w = swapped ? th : tw, target_h = swapped ? tw : th;
  const std::int64_t across = swapped ? shown.height : shown.width, down = swapped ? shown.width : shown.height;
  // The raster pixel under each shown pixel's centre, along the source's axes.
  const auto sampled = [](std::int64_t count, std::int64_t cut, std::int64_t span, std::int64_t target_span) {
    std::vector<std::int64_t> at(static_cast<std::size_t>(count));
    // Worked out in double from the target's full length, so the error does not add up along the
    // image. With 2 raster pixels over 4 target pixels the centres fall on 0.25, 0.75, 1.25 and
    // 1.75, which picks 0, 0, 1, 1.
    const double k = static_cast<double>(span) / static_cast<double>(target_span);
    for (std::int64_t i = 0; i < count; ++i)
      at[static_cast<std::size_t>(i)] = std::clamp<std::int64_t>(
          static_cast<std::int64_t>(std::floor((static_cast<double>(cut + i) + 0.5) * k)), 0, span - 1);
    return at;
  };
  std::vector<std::int64_t> columns = sampled(across, ux, source.width, target_w);
  std::vector<std::int64_t> rows = sampled(down, uy, source.height, target_h);
  // The picked positions do not decrease, so the first and last bound the part that is needed.
  // This relies on at least one row and one column being shown.
  const i_tarno_core::graphics::SvgRasterPart part{
      static_cast<std::uint32_t>(source.x + columns.front()), static_cast<std::uint32_t>(source.y + rows.front()),
      static_cast<std::uint32_t>(columns.back() - columns.front() + 1),
      static_cast<std::uint32_t>(rows.back() - rows.front() + 1)};
  std::optional<SharedImageBuffer> own;
  if (whole == nullptr) {
    own = processor_->pools().svg_rasters.render_part(image, render_size, part);
    if (!own) return;
  }
  const SharedImageBuffer& raster = whole != nullptr ? *whole : *own;
  // The copy below moves 4 bytes for each pixel, so another pixel layout is not drawn.
  if (raster.bytes_per_pixel() != 4) return;
  // Where the part starts in the raster drawn from.
  const std::int64_t base_x = whole != nullptr ? part.x : 0, base_y = whole != nullptr ? part.y : 0;
  const std::int64_t first_x = columns.front(), first_y = rows.front();
  const std::span<const std::uint8_t> from = raster.as_bytes();
  const std::size_t stride = raster.size().width;
  i_tarno_core::graphics::SharedRgba8Buffer out =
      i_tarno_core::graphics::SharedRgba8Buffer::make(static_cast<std::uint32_t>(across), static_cast<std::uint32_t>(down));
  std::span<i_tarno_core::graphics::Rgba8Pixel> to = out.data.make_mut_slice();
  for (std::int64_t y = 0; y < down; ++y) {
    // The row index counts from the first picked row and is then moved to the part's place in the
    // raster: its own position in a whole raster, 0 in one made for the part.
    const std::size_t row = static_cast<std::size_t>(base_y + rows[static_cast<std::size_t>(y)] - first_y) * stride;
    for (std::int64_t x = 0; x < across; ++x) {
      const std::size_t at = (row + static_cast<std::size_t>(base_x + columns[static_cast<std::size_t>(x)] - first_x)) * 4;
      std::memcpy(&to[static_cast<std::size_t>(y * across + x)], &from[at], 4);
    }
  }
  SceneTextureExtra steps = extra->first;
  // The buffer has exactly one pixel for each pixel shown, so the drawing steps by one whole
  // source pixel, 256 in 256ths, from the very start. Tint, alpha and rotation stay as
  // texture_extra_for set them.
  steps.dx = steps.dy = 256;
  steps.off_x = steps.off_y = 0;
  processor_->process_shared_buffer(
      SharedBufferCommand{SharedImageBuffer::rgba8_premultiplied(std::move(out)),
                          {0, 0, static_cast<std::int32_t>(across), static_cast<std::int32_t>(down)}, steps},
      shown, rounded_clips_);
}

// Rasterises just the part of a large SVG that is visible. It returns false when the whole raster
// is to be made instead, and true when the placement is finished, even with nothing drawn.
bool SceneBuilder::draw_svg_part(const ImageInner& image, const FitResult& f, i_tarno_core::graphics::IntSize render_size,
                                 const RotatedRect<std::int32_t>& target, const PhysicalRect& visible_rect, Color colorize) {
  const i_tarno_core::graphics::ParsedSVG* svg = image.as_svg();
  if (svg == nullptr || svg->draw_error) return false;
  const auto raster = i_tarno_core::graphics::svg_raster_size(*svg, render_size);
  // A raster the cache keeps easily is drawn whole, once for every repaint of any part.
  if (!raster || std::uint64_t{raster->width} * raster->height * 4 <= SvgRasterCache::default_max_bytes / 4) return false;
  const i_tarno_core::graphics::IntSize image_size = image.size();
  // The texture the whole raster would make, in the raster's pixels.
  const float kx = static_cast<float>(raster->width) / static_cast<float>(image_size.width);
  const float ky = static_cast<float>(raster->height) / static_cast<float>(image_size.height);
  const auto scaled = [](std::int64_t v, float k) { return saturating_cast<std::int32_t>(std::floor(static_cast<float>(v) * k + 0.5f)); };
  const std::int32_t sx0 = scaled(f.clip_rect.x, kx), sy0 = scaled(f.clip_rect.y, ky);
  const std::int32_t sx1 = scaled(std::int64_t{f.clip_rect.x} + f.clip_rect.width, kx);
  const std::int32_t sy1 = scaled(std::int64_t{f.clip_rect.y} + f.clip_rect.height, ky);
  // A source area that is empty or sticks out of the raster cannot be cut into a part; the caller
  // then takes the way through the whole raster.
  if (sx0 < 0 || sy0 < 0 || sx1 <= sx0 || sy1 <= sy0 || static_cast<std::uint32_t>(sx1) > raster->width ||
      static_cast<std::uint32_t>(sy1) > raster->height)
    return false;
  const std::uint32_t a16 = std::clamp(saturating_cast<std::int32_t>(state().alpha * 255), 0, 65535);
  TargetTexture texture;
  // No pixels exist yet. The source rectangle alone is enough to work out the steps and the
  // visible geometry.
  texture.source = SharedTextureSource{nullptr, {sx0, sy0, sx1 - sx0, sy1 - sy0}};
  texture.target = {target.x, target.y, target.width, target.height};
  if (colorize.alpha != 0) texture.colorize = colorize;
  texture.rotation = rotation_;
  texture.alpha = static_cast<std::uint8_t>(colorize.alpha == 0 ? a16 : ((a16 * colorize.alpha) & 0xFFFF) / 255);
  if (magnified(*raster, render_size)) {
    draw_magnified_svg(texture, {sx0, sy0, sx1 - sx0, sy1 - sy0}, visible_rect, nullptr, image, render_size);
    return true;
  }
  auto extra = texture_extra_for(texture, visible_rect);
  if (!extra) return true;
  // The raster's pixels the drawing samples: its steps from the first over the drawn
  // pixels, along each of the source's axes. Those steps wrapping round the source
  // leave the whole raster to be drawn.
  const bool swapped = rotation_ == RenderingRotation::rotate_90 || rotation_ == RenderingRotation::rotate_270;
  const std::int64_t across = swapped ? extra->second.height : extra->second.width;
  const std::int64_t down = swapped ? extra->second.width : extra->second.height;
  SceneTextureExtra& steps = extra->first;
  // Offsets are in 16ths of a source pixel and steps in 256ths, so the offset is multiplied by 16
  // to add them. With an offset of 40, a step of 128 and 10 pixels across, the samples run from
  // 640 to 1792, which is from source pixel 2 to 7: a part 6 pixels wide.
  const std::int64_t first_x = (std::int64_t{steps.off_x} * 16) >> 8, first_y = (std::int64_t{steps.off_y} * 16) >> 8;
  const std::int64_t last_x = (std::int64_t{steps.off_x} * 16 + std::int64_t{steps.dx} * (across - 1)) >> 8;
  const std::int64_t last_y = (std::int64_t{steps.off_y} * 16 + std::int64_t{steps.dy} * (down - 1)) >> 8;
  if (last_x >= sx1 - sx0 || last_y >= sy1 - sy0) return false;
  const i_tarno_core::graphics::SvgRasterPart part{static_cast<std::uint32_t>(sx0 + first_x),
                                                   static_cast<std::uint32_t>(sy0 + first_y),
                                                   static_cast<std::uint32_t>(last_x - first_x + 1),
                                                   static_cast<std::uint32_t>(last_y - first_y + 1)};
  const std::optional<SharedImageBuffer> pixels = processor_->pools().svg_rasters.render_part(image, render_size, part);
  if (!pixels) return true;
  // The part starts at a whole source pixel, so that much is taken off the offset and the fraction
  // stays. In the example above 40 becomes 8, half a pixel into the part.
  steps.off_x -= static_cast<std::uint32_t>(first_x * 16);
  steps.off_y -= static_cast<std::uint32_t>(first_y * 16);
  processor_->process_shared_buffer(
      SharedBufferCommand{*pixels, {0, 0, static_cast<std::int32_t>(part.width), static_cast<std::int32_t>(part.height)}, steps},
      extra->second, rounded_clips_);
  return true;
}

// Draws a repeated SVG whose raster is too large to keep or too long for one surface. It finds the
// raster pixels that the visible copies sample, rasterises those stretches alone and puts the
// shown pixels together in one buffer. Its result has the same meaning as that of draw_svg_part.
bool SceneBuilder::draw_tiled_svg_part(const ImageInner& image, const FitResult& f,
                                       i_tarno_core::graphics::IntSize render_size, const RotatedRect<std::int32_t>& target,
                                       const PhysicalRect& visible_rect, Color colorize) {
  const i_tarno_core::graphics::ParsedSVG* svg = image.as_svg();
  if (svg == nullptr || svg->draw_error || !f.tiled) return false;
  const auto raster = i_tarno_core::graphics::svg_raster_size(*svg, render_size);
  if (!raster || raster->width == 0 || raster->height == 0) return false;
  // A tile that is small in bytes can still be too long on one side, so both conditions have to
  // hold before the whole raster is used.
  if (std::uint64_t{raster->width} * raster->height * 4 <= SvgRasterCache::default_max_bytes / 4 &&
      raster->width <= longest_repeated_tile && raster->height <= longest_repeated_tile)
    return false;
  const i_tarno_core::graphics::IntSize image_size = image.size();
  // Tiles of part of the source repeat that part of the whole raster.
  if (f.clip_rect.x != 0 || f.clip_rect.y != 0 || static_cast<std::uint32_t>(f.clip_rect.width) != image_size.width ||
      static_cast<std::uint32_t>(f.clip_rect.height) != image_size.height)
    return false;
  // The copies lie where the tiling of the whole raster puts them (`draw_image_placement`);
  // each shown pixel samples the raster under its centre at the exact scale, as texture
  // steps in 256ths of a source pixel would not, thousands of pixels into a magnified tile.
  const auto offset = [](float v) { return std::int64_t{saturating_cast<std::int32_t>(std::round(v))}; };
  const std::int64_t offset_x = offset(-f.source_to_target_x * static_cast<float>((*f.tiled)[0]));
  const std::int64_t offset_y = offset(-f.source_to_target_y * static_cast<float>((*f.tiled)[1]));
  // Raster pixels per target pixel. In double, a position thousands of pixels into the tile still
  // lands on the right raster pixel.
  const double kx = static_cast<double>(raster->width) / (static_cast<double>(image_size.width) * f.source_to_target_x);
  const double ky = static_cast<double>(raster->height) / (static_cast<double>(image_size.height) * f.source_to_target_y);
  // Scales that are zero, not a number or extremely large would give positions that cannot be
  // turned into indices; such a tile is not drawn.
  if (!(kx > 0 && kx < 1e6 && ky > 0 && ky < 1e6)) return true;
  const PhysicalRect& shown = visible_rect;
  const std::int64_t cut_left = shown.x - std::int64_t{target.x}, cut_top = shown.y - std::int64_t{target.y};
  const std::int64_t cut_right = std::int64_t{target.x} + target.width - shown.right();
  const std::int64_t cut_bottom = std::int64_t{target.y} + target.height - shown.bottom();
  if (cut_left < 0 || cut_top < 0 || cut_right < 0 || cut_bottom < 0) return true;
  const auto [ux, uy] = source_cut(rotation_, cut_left, cut_top, cut_right, cut_bottom);
  const bool swapped = swaps_axes(rotation_);
  const std::int64_t across = swapped ? shown.height : shown.width, down = swapped ? shown.width : shown.height;
  if (across <= 0 || down <= 0) return true;
  // Along one side: the raster pixel each shown pixel samples, and the stretches of the
  // raster those fall in (a copy's end, the next one's start, or the whole tile), merged
  // where they meet.
  struct Side {
    std::vector<std::int64_t> at;
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    // For each shown pixel, its stretch and where in it.
    std::vector<std::pair<std::uint32_t, std::int64_t>> in;
  };
  // Works out one axis. With a length of 100, a scale of 1, a cut of 95 and 10 pixels, the samples
  // are 95 to 99 and then 0 to 4. That gives the stretches 0 to 5 and 95 to 100; the first shown
  // pixel is at place 0 of the second stretch, the sixth at place 0 of the first.
  const auto side = [](std::int64_t count, std::int64_t cut, double k, std::int64_t length) {
    Side s;
    s.at.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      const auto whole = static_cast<std::int64_t>(std::floor((static_cast<double>(cut + i) + 0.5) * k));
      // The remainder is brought into the range from 0 to length - 1 also for pixels before the
      // pattern's origin: -3 with a length of 100 becomes 97.
      s.at[static_cast<std::size_t>(i)] = (whole % length + length) % length;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::size_t i = 0; i < s.at.size(); ++i) {
      // Within a copy the samples do not go back, so a smaller value than the one before marks the
      // start of the next copy.
      if (i == 0 || s.at[i] < s.at[i - 1]) runs.push_back({s.at[i], s.at[i] + 1});
      runs.back().second = s.at[i] + 1;
    }
    std::sort(runs.begin(), runs.end());
    // Sorted by start, runs that overlap or touch are joined, so a raster pixel seen in several
    // copies is rasterised once.
    for (const auto& run : runs) {
      if (!s.stretches.empty() && run.first <= s.stretches.back().second)
        s.stretches.back().second = std::max(s.stretches.back().second, run.second);
      else
        s.stretches.push_back(run);
    }
    s.in.resize(s.at.size());
    // The search ends because each sample lies in one of the runs the stretches were joined from.
    for (std::size_t i = 0; i < s.at.size(); ++i) {
      std::uint32_t k = 0;
      while (s.at[i] >= s.stretches[k].second) ++k;
      s.in[i] = {k, s.at[i] - s.stretches[k].first};
    }
    return s;
  };
  const std::int64_t wrap_x = raster->width, wrap_y = raster->height;
  // Taking off the pattern's shift turns a place in the target into a place in the pattern. The
  // shift belongs to the source's axes, and so do ux and uy.
  const Side columns = side(across, ux - offset_x, kx, wrap_x), rows = side(down, uy - offset_y, ky, wrap_y);
  // The stretches' parts, rasterised alone: no larger, together, than what shows.
  std::vector<i_tarno_core::graphics::SharedImageBuffer> parts;
  // Parts are stored row by row, with one for each column stretch. The copy loop below finds them
  // by that order.
  for (const auto& [y0, y1] : rows.stretches) {
    for (const auto& [x0, x1] : columns.stretches) {
      const i_tarno_core::graphics::SvgRasterPart part{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                                       static_cast<std::uint32_t>(x1 - x0),
                                                       static_cast<std::uint32_t>(y1 - y0)};
      std::optional<SharedImageBuffer> pixels = processor_->pools().svg_rasters.render_part(image, render_size, part);
      // The copy loop trusts the size and the 4 bytes per pixel, so a part that differs ends the
      // drawing of this tile.
      if (!pixels || pixels->bytes_per_pixel() != 4 || pixels->size().width != part.width ||
          pixels->size().height != part.height)
        return true;
      parts.push_back(std::move(*pixels));
    }
  }
  i_tarno_core::graphics::SharedRgba8Buffer out =
      i_tarno_core::graphics::SharedRgba8Buffer::make(static_cast<std::uint32_t>(across), static_cast<std::uint32_t>(down));
  std::span<i_tarno_core::graphics::Rgba8Pixel> to = out.data.make_mut_slice();
  const std::size_t per_row = columns.stretches.size();
  std::vector<std::span<const std::uint8_t>> bytes;
  // These spans look into the buffers held by parts, which therefore must not change until the
  // copy is done.
  for (const SharedImageBuffer& part : parts) bytes.push_back(part.as_bytes());
  std::vector<std::size_t> widths;
  for (const auto& [x0, x1] : columns.stretches) widths.push_back(static_cast<std::size_t>(x1 - x0));
  for (std::int64_t y = 0; y < down; ++y) {
    const auto [ky_part, in_y] = rows.in[static_cast<std::size_t>(y)];
    for (std::int64_t x = 0; x < across; ++x) {
      const auto [kx_part, in_x] = columns.in[static_cast<std::size_t>(x)];
      // With 2 column stretches, row stretch 1 and column stretch 0 lead to part 2. Within it the
      // place is counted with that part's own width.
      const std::span<const std::uint8_t> from = bytes[ky_part * per_row + kx_part];
      const std::size_t at = (static_cast<std::size_t>(in_y) * widths[kx_part] + static_cast<std::size_t>(in_x)) * 4;
      std::memcpy(&to[static_cast<std::size_t>(y * across + x)], &from[at], 4);
    }
  }
  const std::uint32_t a16 = std::clamp(saturating_cast<std::int32_t>(state().alpha * 255), 0, 65535);
  SceneTextureExtra steps;
  if (colorize.alpha != 0) steps.colorize = colorize;
  steps.alpha = static_cast<std::uint8_t>(colorize.alpha == 0 ? a16 : ((a16 * colorize.alpha) & 0xFFFF) / 255);
  steps.rotation = rotation_;
  processor_->process_shared_buffer(
      SharedBufferCommand{SharedImageBuffer::rgba8_premultiplied(std::move(out)),
                          {0, 0, static_cast<std::int32_t>(across), static_cast<std::int32_t>(down)}, steps},
      shown, rounded_clips_);
  return true;
}

// Hands over one texture cut to a placement and to the clip. Target and bounds are in the axes
// before the window's rotation, the clip in those after it, so the first cut comes before the turn
// and the second after.
void SceneBuilder::hand_texture(TargetTexture& texture, const RotatedRect<std::int32_t>& target,
                                const RotatedRect<std::int32_t>& bounds, const PhysicalRect& clip) {
  const std::int64_t x0 = std::max(target.x, bounds.x), y0 = std::max(target.y, bounds.y);
  const std::int64_t x1 = std::min(std::int64_t{target.x} + target.width, std::int64_t{bounds.x} + bounds.width);
  const std::int64_t y1 = std::min(std::int64_t{target.y} + target.height, std::int64_t{bounds.y} + bounds.height);
  if (x1 <= x0 || y1 <= y0) return;
  const RotatedRect<std::int32_t> whole = rotated<std::int32_t>(target);
  const RotatedRect<std::int32_t> inside = rotated<std::int32_t>(
      {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
       static_cast<std::int32_t>(y1 - y0)});
  const std::int64_t left = std::max<std::int64_t>(inside.x, clip.x), top = std::max<std::int64_t>(inside.y, clip.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{inside.x} + inside.width, clip.right());
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{inside.y} + inside.height, clip.bottom());
  if (right <= left || bottom <= top) return;
  // The texture keeps its full target although less of it is drawn. Shrinking the target to the
  // visible part would squeeze the picture into it.
  texture.target = {whole.x, whole.y, whole.width, whole.height};
  processor_->process_target_texture(texture,
                                     {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                      static_cast<std::int16_t>(right - left), static_cast<std::int16_t>(bottom - top)},
                                     rounded_clips_);
}

// Draws an image stored as ready-made pieces, each a rectangle of the whole picture. A piece is
// cut to the placement's clip, given its colour and then placed once or repeated with the pattern.
void SceneBuilder::draw_pre_rendered(const i_tarno_common::StaticTextures& textures, const FitResult& f, Color colorize,
                                     float px, float py, const PhysicalRect& clip) {
  using i_tarno_common::TexturePixelFormat;
  const i_tarno_common::PixelSize& size = textures.size;
  const i_tarno_common::PixelSize& original = textures.original_size;
  if (size.width == 0 || size.height == 0 || original.width == 0 || original.height == 0 || textures.textures.empty())
    return;
  const auto nearest = [](float v) { return saturating_cast<std::int32_t>(std::floor(v + 0.5f)); };
  // Pre-rendered pixels per image pixel, and the placement's clip in pre-rendered pixels.
  const float k0x = static_cast<float>(size.width) / static_cast<float>(original.width);
  const float k0y = static_cast<float>(size.height) / static_cast<float>(original.height);
  // Piece rectangles are in pre-rendered pixels, so the clip is moved there too. With 50
  // pre-rendered pixels for an image 100 wide, a clip from 20 to 60 becomes 10 to 30.
  const std::int32_t csx = nearest(static_cast<float>(f.clip_rect.x) * k0x);
  const std::int32_t csy = nearest(static_cast<float>(f.clip_rect.y) * k0y);
  const std::int32_t cex = nearest(static_cast<float>(std::int64_t{f.clip_rect.x} + f.clip_rect.width) * k0x);
  const std::int32_t cey = nearest(static_cast<float>(std::int64_t{f.clip_rect.y} + f.clip_rect.height) * k0y);
  // Target pixels per pre-rendered pixel.
  const float qx = f.source_to_target_x / k0x, qy = f.source_to_target_y / k0y;
  // The placement is rounded as a whole and later bounds the pieces, so none of them sticks out
  // through its own rounding.
  const std::int32_t p0x = nearest(px), p0y = nearest(py);
  const std::int32_t p1x = nearest(px + f.size_width), p1y = nearest(py + f.size_height);
  const RotatedRect<std::int32_t> placement{p0x, p0y, p1x - p0x, p1y - p0y};
  const std::uint32_t a16 = std::clamp(saturating_cast<std::int32_t>(state().alpha * 255), 0, 65535);
  const auto times_a16 = [a16](std::uint32_t alpha) { return ((alpha * a16) & 0xFFFF) / 255; };
  for (const i_tarno_common::StaticTexture& piece : textures.textures) {
    const i_tarno_common::PixelRect& rect = piece.rect;
    const std::int64_t vx0 = std::max<std::int64_t>(rect.x, csx), vy0 = std::max<std::int64_t>(rect.y, csy);
    const std::int64_t vx1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, cex);
    const std::int64_t vy1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, cey);
    if (vx1 <= vx0 || vy1 <= vy0) continue;
    const std::int64_t ox = vx0 - rect.x, oy = vy0 - rect.y, vw = vx1 - vx0, vh = vy1 - vy0;
    constexpr std::int64_t limit = std::numeric_limits<std::int16_t>::max();
    // Larger cuts do not fit the 16-bit coordinates used further on, and such a piece is skipped.
    if (ox > limit || oy > limit || vw > limit || vh > limit) continue;
    // Masks have no colour of their own: they take the piece's, with its alpha.
    const bool mask = piece.format == TexturePixelFormat::alpha_map || piece.format == TexturePixelFormat::signed_distance_field;
    Color colour;
    std::uint32_t alpha = a16;
    // A tint replaces the piece's colour, for masks as well as for pictures. A picture without a
    // tint keeps its own pixels and takes the item's alpha alone.
    if (colorize.alpha != 0) {
      colour = colorize;
      alpha = times_a16(colorize.alpha);
    } else if (mask) {
      colour = Color::from_packed_argb(piece.color);
      alpha = times_a16(colour.alpha);
    }
    // The piece's rows, borrowed from the image's bytes, which outlive the frame.
    const std::size_t b = i_tarno_common::bytes_per_pixel(piece.format);
    const auto w = static_cast<std::size_t>(rect.width);
    if (piece.index > textures.data.size()) i_tarno_common::internal_error("a pre-rendered texture starts past its data");
    // The slice begins at the first visible byte and ends after the last. With 4 bytes a pixel,
    // rows of 100, a cut at 10, 2 and a size of 20 by 3, it runs from byte 840 to 1720 past the
    // piece's start. The stride stays 400, since rows are still apart by the full width.
    const std::size_t first = piece.index + b * (w * static_cast<std::size_t>(oy) + static_cast<std::size_t>(ox));
    const std::size_t end =
        piece.index + b * (w * static_cast<std::size_t>(oy + vh - 1) + static_cast<std::size_t>(ox + vw));
    if (end > textures.data.size()) i_tarno_common::internal_error("a pre-rendered texture reaches past its data");
    TargetTexture texture;
    texture.source = BorrowedTextureSource{textures.data.subspan(first, end - first), static_cast<std::uint32_t>(b * w),
                                           static_cast<std::uint32_t>(vw), static_cast<std::uint32_t>(vh), piece.format};
    if (colour.alpha != 0) texture.colorize = colour;
    texture.rotation = rotation_;
    texture.alpha = static_cast<std::uint8_t>(alpha);
    const float in_x = static_cast<float>(vx0 - csx) * qx, in_y = static_cast<float>(vy0 - csy) * qy;
    if (!f.tiled) {
      const std::int32_t sx = nearest(in_x + px), sy = nearest(in_y + py);
      // The far edge is measured back from the placement's end, so a piece that reaches the clip's
      // end also ends exactly with the placement.
      const std::int32_t ex = nearest(px + f.size_width - static_cast<float>(cex - vx1) * qx);
      const std::int32_t ey = nearest(py + f.size_height - static_cast<float>(cey - vy1) * qy);
      hand_texture(texture, {sx, sy, ex - sx, ey - sy}, placement, clip);
      continue;
    }
    // The pattern, the whole clipped area, starts this far before the placement.
    const float pattern_x = -f.source_to_target_x * static_cast<float>((*f.tiled)[0]);
    const float pattern_y = -f.source_to_target_y * static_cast<float>((*f.tiled)[1]);
    const auto offset = [](float v) { return saturating_cast<std::int32_t>(std::round(v)); };
    const auto tile_whole_placement = [&] {
      texture.tiling = TextureTiling{offset(in_x + pattern_x), offset(in_y + pattern_y), 1 / qx, 1 / qy};
      hand_texture(texture, placement, placement, clip);
    };
    // A piece that is the whole pattern repeats by itself; a smaller one is drawn once
    // per repetition of the pattern, leaving the rest of each repetition undrawn.
    if (vx0 == csx && vx1 == cex && vy0 == csy && vy1 == cey) {
      tile_whole_placement();
      continue;
    }
    // The pattern repeats by the size of the clipped area in target pixels, not by the size of the
    // piece, which keeps the gaps between the pieces.
    const float period_x = static_cast<float>(cex - csx) * qx, period_y = static_cast<float>(cey - csy) * qy;
    // The placement is not yet turned, so the clip is turned back to be compared with it.
    const RotatedRect<std::int32_t> window = unrotated_clip(clip);
    const std::int64_t lo_x = std::max(p0x, window.x), hi_x = std::min<std::int64_t>(p1x, std::int64_t{window.x} + window.width);
    const std::int64_t lo_y = std::max(p0y, window.y), hi_y = std::min<std::int64_t>(p1y, std::int64_t{window.y} + window.height);
    if (hi_x <= lo_x || hi_y <= lo_y) continue;
    const float origin_x = static_cast<float>(p0x + offset(pattern_x)), origin_y = static_cast<float>(p0y + offset(pattern_y));
    // One repetition more is taken on both ends to make up for rounding. With a period of 50 from
    // origin 0 and a visible stretch from 120 to 260, repetitions 1 to 7 are tried; hand_texture
    // drops those that do not show.
    const float first_x = std::floor((static_cast<float>(lo_x) - origin_x) / period_x) - 1;
    const float last_x = std::ceil((static_cast<float>(hi_x) - origin_x) / period_x) + 1;
    const float first_y = std::floor((static_cast<float>(lo_y) - origin_y) / period_y) - 1;
    const float last_y = std::ceil((static_cast<float>(hi_y) - origin_y) / period_y) + 1;
    // Beyond that many repetitions, the piece repeats by its own size instead.
    constexpr float most_repetitions = 65536;
    // The conditions are negated so that a period or a count that is not a number also takes this
    // way instead of entering the loop.
    if (!(period_x >= 1 && period_y >= 1) || !((last_x - first_x + 1) * (last_y - first_y + 1) <= most_repetitions)) {
      tile_whole_placement();
      continue;
    }
    for (float j = first_y; j <= last_y; ++j)
      for (float i = first_x; i <= last_x; ++i) {
        const float x = origin_x + i * period_x, y = origin_y + j * period_y;
        const std::int32_t sx = nearest(x + in_x), sy = nearest(y + in_y);
        // The far edge is worked out like the near edge of a piece that starts where this one
        // stops, so the two round to the same pixel.
        const std::int32_t ex = nearest(x + static_cast<float>(vx1 - csx) * qx);
        const std::int32_t ey = nearest(y + static_cast<float>(vy1 - csy) * qy);
        hand_texture(texture, {sx, sy, ex - sx, ey - sy}, placement, clip);
      }
  }
}

// The update is given a function to draw the pixels with. It is not run in the walk that looks for
// covers, so the item produces no pixels there.
void SceneBuilder::draw_cached_pixmap(const ItemRc&, const std::function<void(const DrawPixmap&)>& update) {
  if (probing_item()) return;
  update([this](std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes) {
    draw_layer_pixels(width, height, bytes);
  });
}

void SceneBuilder::draw_layer_pixels(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes) {
  {
    // The frame may be drawn after the call that lent the bytes has returned, so the pixels are
    // copied into a buffer that the recorded command can share.
    const auto layer = i_tarno_core::graphics::SharedRgba8Buffer::clone_from_slice(
        bytes, width, height);
    const LogicalRect& clip = state().clip;
    const float s = scale_factor_;
    // The layer's pixels are physical and start at the item's origin, so scaling the item's clip
    // gives the visible part in the layer's own pixels. A clip from -5 with a width of 50 on a
    // layer 30 wide leaves 0 to 30.
    const std::int32_t cx = saturating_cast<std::int16_t>(clip.x * s), cy = saturating_cast<std::int16_t>(clip.y * s);
    const std::int32_t cw = saturating_cast<std::int16_t>(clip.width * s), ch = saturating_cast<std::int16_t>(clip.height * s);
    const std::int64_t x0 = std::max(cx, 0), x1 = std::min<std::int64_t>(width, std::int64_t{cx} + cw);
    const std::int64_t y0 = std::max(cy, 0), y1 = std::min<std::int64_t>(height, std::int64_t{cy} + ch);
    if (x1 <= x0 || y1 <= y0) return;
    const std::int32_t ox = saturating_cast<std::int32_t>(state().offset.x * s);
    const std::int32_t oy = saturating_cast<std::int32_t>(state().offset.y * s);
    const SharedBufferData buffer = SharedImageBuffer::rgba8_premultiplied(layer);
    TargetTexture texture;
    texture.source = SharedTextureSource{&buffer, {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}};
    const RotatedRect<std::int32_t> target = rotated<std::int32_t>({ox, oy, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
    // The target is the whole layer. What shows is given separately below, which leaves the
    // layer's pixels at one to one.
    texture.target = {target.x, target.y, target.width, target.height};
    texture.rotation = rotation_;
    texture.alpha = alpha_byte();
    const RotatedRect<std::int32_t> visible_part = rotated<std::int32_t>(
        {ox + static_cast<std::int32_t>(x0), oy + static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
         static_cast<std::int32_t>(y1 - y0)});
    std::optional<PhysicalRect> clip_rect =
        PhysicalRect{clamp_to<std::int16_t>(visible_part.x), clamp_to<std::int16_t>(visible_part.y),
                     clamp_to<std::int16_t>(visible_part.width), clamp_to<std::int16_t>(visible_part.height)};
    // The clip was taken from the state and not from physical_clip, so the rectangles of the
    // rounded clips still have to be applied.
    for (const RoundedClip& rounded : rounded_clips_) {
      clip_rect = clip_rect->intersection(rounded.rect);
      if (!clip_rect) return;
    }
    if (!blend_allowed(clip_rect->x, clip_rect->y, clip_rect->width, clip_rect->height)) return;
    processor_->process_target_texture(texture, *clip_rect, rounded_clips_);
  }
}

namespace {

// Scales an alpha by a group's opacity: 200 at 0.5 gives 100. An opacity of 1 or more leaves the
// alpha as it is.
std::uint8_t with_opacity(std::uint8_t alpha, float opacity) {
  if (!(opacity < 1)) return alpha;
  return static_cast<std::uint8_t>(std::clamp(static_cast<float>(alpha) * opacity, 0.0f, 255.0f));
}

}  // namespace

// Glyphs are drawn in one colour here, so the brush is reduced to the one that brush.color gives.
// A transparent one returns nothing, which spares drawing the glyphs. A stroke width of 0 stands
// for a fill.
std::optional<SceneBuilder::GlyphPaint> SceneBuilder::platform_brush_for_text_fill(const Brush& brush, LogicalSize) {
  const Color color = brush.color();
  if (color.alpha == 0) return std::nullopt;
  return GlyphPaint{color, 0};
}

// Works like the fill but keeps the width, and a width that is not above 0 gives no paint.
std::optional<SceneBuilder::GlyphPaint> SceneBuilder::platform_brush_for_text_stroke(const Brush& brush, float width, LogicalSize) {
  const Color color = brush.color();
  if (color.alpha == 0 || !(width > 0)) return std::nullopt;
  return GlyphPaint{color, width};
}

std::optional<SceneBuilder::GlyphPaint> SceneBuilder::platform_brush_for_color(const Color& color) {
  if (color.alpha == 0) return std::nullopt;
  return GlyphPaint{color, 0};
}

// Draws backgrounds, borders and cursors for laid-out text. The rectangle is already in physical
// pixels, relative to the item, so just the item's offset is scaled.
void SceneBuilder::fill_rectangle(const i_tarno_core::sharedrichtext::layout::Rect& rect, const GlyphPaint& paint, float radius,
                                  const std::optional<std::pair<GlyphPaint, float>>& border) {
  const bool has_border = border && border->second > 0 && border->first.color.alpha != 0;
  if (paint.color.alpha == 0 && !has_border) return;
  const float s = scale_factor_;
  const float x = rect.x + state().offset.x * s, y = rect.y + state().offset.y * s;
  // The edges are rounded so that adjoining rectangles meet without a seam: one from 10.2 to 20.6
  // covers pixels 10 to 20, and the next starts at 21.
  const float x0 = std::floor(x + 0.5f), y0 = std::floor(y + 0.5f);
  const float x1 = std::floor(x + rect.width + 0.5f), y1 = std::floor(y + rect.height + 0.5f);
  const RotatedRect<float> r = rotated<float>({x0, y0, x1 - x0, y1 - y0});
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip) return;
  DrawRectangleArgs args;
  args.x = r.x;
  args.y = r.y;
  args.width = r.width;
  args.height = r.height;
  // A corner can take up at most half of the shorter side: a radius of 20 on a height of 16
  // becomes 8.
  const float corner = radius > 0 ? std::min({radius, r.width / 2, r.height / 2}) : 0.0f;
  args.radius = {corner, corner, corner, corner};
  args.background = paint.color;
  if (has_border) {
    args.border = border->first.color;
    args.border_width = border->second;
  }
  args.rotation = rotation_;
  processor_->process_rectangle(args, *clip, rounded_clips_);
}

// Draws a glyph in whichever form the font gave it: coverage runs, a colour image or a mask. Left
// and top are whole pixels before the window's rotation.
void SceneBuilder::draw_glyph_image(const RenderableVectorGlyph& glyph, std::int32_t left, std::int32_t top,
                                    const std::optional<PhysicalRect>& clip, Color color, std::uint8_t alpha) {
  if (glyph.empty()) return;
  if (glyph.coverage_runs) {
    if (rotation_ != RenderingRotation::none) {
      // The texture path turns the mask with the window.
      const SharedBufferData mask =
          SharedBytes{std::make_shared<const std::vector<std::uint8_t>>(glyph.coverage_runs->to_mask()), glyph.width, false};
      draw_glyph_texture(mask, glyph.width, glyph.height, false, left, top, clip, color, alpha);
      return;
    }
    // Without rotation the glyph's axes are those of the window, so the runs can be cut by the
    // clip directly.
    if (!clip) return;
    const std::int64_t x0 = std::max<std::int64_t>(left, clip->x), y0 = std::max<std::int64_t>(top, clip->y);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{left} + glyph.width, clip->right());
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{top} + glyph.height, clip->bottom());
    if (x1 <= x0 || y1 <= y0) return;
    processor_->process_coverage_runs({glyph.coverage_runs, left, top, color, alpha, nullptr, {}},
                                      {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                                       static_cast<std::int16_t>(x1 - x0), static_cast<std::int16_t>(y1 - y0)},
                                      rounded_clips_);
    return;
  }
  if (glyph.is_color) {
    // A colour image keeps its own colours and takes just the alpha; the other form is tinted with
    // the text's colour.
    draw_glyph_texture(glyph.color_image, glyph.width, glyph.height, true, left, top, clip, color, alpha);
  } else {
    draw_glyph_texture(SharedBytes{glyph.alpha_mask, glyph.width, false}, glyph.width, glyph.height, false, left, top, clip,
                       color, alpha);
  }
}

// Hands over a very large glyph in tiles, whose coverage the receiver can make from the maker and
// the tile's window. The tiles were put into glyph_tiles_ by the last render_glyph call, so this
// has to follow it before the list is cleared again.
void SceneBuilder::draw_glyph_tiles(const std::shared_ptr<const CoverageRunsMaker>& maker, std::int64_t pen,
                                    std::int64_t baseline, const PhysicalRect& clip, Color color, std::uint8_t alpha) {
  for (const GlyphWindow& tile : glyph_tiles_) {
    // Tile edges count upward from the baseline while the screen counts downward. With the
    // baseline at 300, a tile from 40 to 120 above it covers rows 180 to 259.
    const std::int64_t left = pen + tile.left, top = baseline - tile.top;
    const std::int64_t x0 = std::max<std::int64_t>(left, clip.x), y0 = std::max<std::int64_t>(top, clip.y);
    const std::int64_t x1 = std::min<std::int64_t>(pen + tile.right, clip.right());
    const std::int64_t y1 = std::min<std::int64_t>(baseline - tile.bottom, clip.bottom());
    // Tiles outside the clip are dropped here, so their coverage need not be made.
    if (x1 <= x0 || y1 <= y0) continue;
    const CoverageRunsCommand command{nullptr, clamp_to<std::int32_t>(left), clamp_to<std::int32_t>(top), color, alpha,
                                      maker, tile};
    processor_->process_coverage_runs(command,
                                      {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                                       static_cast<std::int16_t>(x1 - x0), static_cast<std::int16_t>(y1 - y0)},
                                      rounded_clips_);
  }
}

// Draws a glyph's pixels as a texture that is turned with the window. The rotated box is cut to
// the clip, while the target stays whole so that the pixels keep their scale.
void SceneBuilder::draw_glyph_texture(const SharedBufferData& buffer, std::uint16_t width, std::uint16_t height, bool is_color,
                                      std::int32_t left, std::int32_t top, const std::optional<PhysicalRect>& clip, Color color,
                                      std::uint8_t alpha) {
  if (width == 0 || height == 0 || !clip) return;
  const RotatedRect<std::int32_t> r = rotated<std::int32_t>({left, top, width, height});
  const std::int64_t x0 = std::max<std::int64_t>(r.x, clip->x), y0 = std::max<std::int64_t>(r.y, clip->y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.width, clip->right());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.height, clip->bottom());
  if (x1 <= x0 || y1 <= y0) return;
  const PhysicalRect visible_part{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1 - x0),
                                  static_cast<std::int16_t>(y1 - y0)};
  TargetTexture texture;
  texture.target = {r.x, r.y, r.width, r.height};
  texture.rotation = rotation_;
  texture.alpha = alpha;
  // The tint is opaque because the alpha is passed on its own; with both, a colour at an alpha of
  // 128 would be applied twice.
  if (!is_color) texture.colorize = Color{color.red, color.green, color.blue, 255};
  texture.source = SharedTextureSource{&buffer, {0, 0, width, height}};
  processor_->process_target_texture(texture, visible_part, rounded_clips_);
}

// Draws glyphs that are already positioned. Horizontal places are kept to a quarter of a pixel and
// baselines are rounded to whole pixels, so a glyph needs at most four images along the line.
void SceneBuilder::draw_glyph_run(const i_tarno_common::sharedfonts::Font& font, float font_size,
                                  const i_tarno_core::sharedrichtext::FontSynthesis& synthesis, const GlyphPaint& paint,
                                  float y_offset,
                                  std::span<const i_tarno_core::sharedrichtext::PositionedGlyph> glyphs) {
  std::vector<FontVariation> variations;
  for (const auto& v : synthesis.variations) variations.push_back({v.tag, v.value});
  // The skew is a slope and the font wants whole degrees: a skew of 1 gives 45.
  const std::int32_t slant = saturating_cast<std::int32_t>(std::round(std::atan(synthesis.skew) * 180.0f / 3.14159265f));
  const VectorFont vector = VectorFont::make(font, saturating_cast<std::int16_t>(font_size), variations, slant);
  const std::optional<PhysicalRect> clip = physical_clip();
  if (!clip) return;
  const std::uint8_t alpha = with_opacity(paint.color.alpha, state().alpha);
  if (alpha == 0) return;
  const float s = scale_factor_;
  // The width is passed on in eighths of a pixel, so 0.5 becomes 4. A fill has a width of 0.
  const std::int32_t stroke = saturating_cast<std::int32_t>(paint.stroke_width * 8);
  for (const auto& glyph : glyphs) {
    // Counts quarter pixels. A place of 10.3 gives 41, which is pixel 10 and quarter 1. The shift
    // and the double remainder keep this right to the left of 0: -1 is pixel -1 and quarter 3.
    const std::int64_t q = saturating_cast<std::int32_t>(std::round((glyph.x + state().offset.x * s) * 4));
    const std::int64_t baseline = saturating_cast<std::int32_t>(std::round(glyph.y + state().offset.y * s + y_offset));
    // render_glyph reports its tiles through this list, so those of the glyph before have to go
    // first.
    glyph_tiles_.clear();
    const auto image = vector.render_glyph(glyph.id, static_cast<std::uint8_t>(((q % 4) + 4) % 4), stroke, paint.color,
                                           visible_glyph_window(q >> 2, baseline, *clip), tiles_wanted());
    if (!image) continue;
    if (image->tile_maker) {
      draw_glyph_tiles(image->tile_maker, q >> 2, baseline, *clip, paint.color, alpha);
      continue;
    }
    if (image->empty()) continue;
    const std::int64_t left = (q >> 2) + static_cast<std::int64_t>(image->left);
    // The image's y is the height of its bottom edge above the baseline in 256ths, and adding the
    // image's height gives its top. With the baseline at 100, a y of -512 and a height of 12, the
    // top is at 100 - (-2 + 12) = 90.
    const std::int64_t top = baseline - (image->y / 256 + std::int64_t{image->height});
    draw_glyph_image(*image, clamp_to<std::int32_t>(left), clamp_to<std::int32_t>(top), clip, paint.color, alpha);
  }
}

// Turns a box from the text layout, relative to the item, into the visible rectangle in window
// pixels. The offset is rounded down as it is for the glyphs in draw_text_paragraph, so selections
// and cursors stay aligned with the text.
std::optional<PhysicalRect> SceneBuilder::clip_text_rect(std::int64_t x, std::int64_t y, std::int64_t width,
                                                         std::int64_t height, const PhysicalRect& clip) const {
  if (width <= 0 || height <= 0) return std::nullopt;
  const float s = scale_factor_;
  const std::int64_t ox = static_cast<std::int64_t>(std::floor(state().offset.x * s));
  const std::int64_t oy = static_cast<std::int64_t>(std::floor(state().offset.y * s));
  const RotatedRect<std::int32_t> r = rotated<std::int32_t>({clamp_to<std::int32_t>(x + ox), clamp_to<std::int32_t>(y + oy),
                                                             clamp_to<std::int32_t>(width), clamp_to<std::int32_t>(height)});
  const std::int64_t x0 = std::max<std::int64_t>(r.x, clip.x), y0 = std::max<std::int64_t>(r.y, clip.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.width, clip.right());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.height, clip.bottom());
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return PhysicalRect{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1 - x0),
                      static_cast<std::int16_t>(y1 - y0)};
}

// Undoes the window's rotation for a clip, so that it can be compared with glyphs and placements
// that have not been turned yet.
RotatedRect<std::int32_t> SceneBuilder::unrotated_clip(const PhysicalRect& clip) const {
  // The turn back is what is missing to a full one: 90 degrees is undone by 270. The arithmetic
  // relies on the rotations being numbered 0 to 3 in quarter turns.
  const RenderingRotation inverse = static_cast<RenderingRotation>((4 - static_cast<int>(rotation_)) % 4);
  const bool swapped = swaps_axes(rotation_);
  return rotate_rect<std::int32_t>({clip.x, clip.y, clip.width, clip.height}, inverse, swapped ? height_ : width_,
                                   swapped ? width_ : height_);
}

// Tells the font which part of a glyph can be seen, measured from the pen and upward from the
// baseline. With the pen at 40, the baseline at 150 and a clip of 30 to 90 by 100 to 180, that is
// -10 to 50 across, and from 30 below the baseline to 50 above it.
GlyphWindow SceneBuilder::visible_glyph_window(std::int64_t pen_x, std::int64_t baseline, const PhysicalRect& clip) const {
  const RotatedRect<std::int32_t> c = unrotated_clip(clip);
  return {clamp_to<std::int32_t>(c.x - pen_x), clamp_to<std::int32_t>(std::int64_t{c.x} + c.width - pen_x),
          clamp_to<std::int32_t>(baseline - (std::int64_t{c.y} + c.height)), clamp_to<std::int32_t>(baseline - c.y)};
}

// Draws a glyph stored as a distance field at the font's scale. The visible part is cut before the
// rotation, because the offsets into the source follow the glyph's own axes.
void SceneBuilder::draw_distance_field_glyph(const PixelGlyph& glyph, std::int32_t left, std::int32_t top, const PhysicalRect& clip,
                                             Color color, std::uint8_t alpha) {
  if (glyph.width <= 0 || glyph.height <= 0 || glyph.source_width <= 0) return;
  // The cut is measured in the glyph's own axes.
  const RotatedRect<std::int32_t> window_clip = unrotated_clip(clip);
  const std::int64_t x0 = std::max<std::int64_t>(left, window_clip.x), y0 = std::max<std::int64_t>(top, window_clip.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{left} + glyph.width, std::int64_t{window_clip.x} + window_clip.width);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{top} + glyph.height, std::int64_t{window_clip.y} + window_clip.height);
  if (x1 <= x0 || y1 <= y0) return;
  const std::int64_t s = glyph.scale;
  SceneTextureExtra extra;
  extra.colorize = color;
  extra.dx = extra.dy = static_cast<std::uint32_t>(s);
  // 1/16 source pixel: the whole pixels cut off, plus the glyph's sub-pixel start.
  extra.off_x = static_cast<std::uint32_t>(((x0 - left) * s + (((-std::int64_t{glyph.x}) % 256 + 256) % 256)) >> 4);
  // Three pixels cut off at a scale of 512, which is two source pixels each, give 1536 in 256ths
  // and 96 in 16ths, so the drawing starts 6 source pixels in. The double remainder keeps the
  // start within a pixel, from 0 to 255, also for negative positions.
  extra.off_y = static_cast<std::uint32_t>(((y0 - top) * s + ((std::int64_t{glyph.y} % 256 + 256) % 256)) >> 4);
  extra.alpha = alpha;
  extra.rotation = rotation_;
  const RotatedRect<std::int32_t> geometry = rotated<std::int32_t>({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                                                    static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)});
  const SceneTexture texture = SceneTexture::make(glyph.data, static_cast<std::uint32_t>(glyph.source_width), extra,
                                                  i_tarno_common::TexturePixelFormat::signed_distance_field);
  processor_->process_scene_texture(texture,
                                   {static_cast<std::int16_t>(geometry.x), static_cast<std::int16_t>(geometry.y),
                                    static_cast<std::int16_t>(geometry.width), static_cast<std::int16_t>(geometry.height)},
                                   rounded_clips_);
}

// Lays a paragraph out line by line and draws for each line the selection's background and then
// the glyphs, which would otherwise be covered by it. Layout positions are whole pixels relative
// to the item, and the item's offset is rounded down before it is added.
template <class FontType>
void SceneBuilder::draw_text_paragraph(const FontType& font, const i_tarno_core::textlayout::TextParagraphLayout& paragraph,
                                       const PhysicalRect& clip, Color color, const std::optional<ParagraphSelection>& selection) {
  const float s = scale_factor_;
  const float ox = state().offset.x * s, oy = state().offset.y * s;
  const std::int32_t ascent = [&] {
    // A pixel font states its ascent in its own units and needs scaling; a vector font was made
    // for one size and gives pixels.
    if constexpr (std::is_same_v<FontType, PixelFont>) {
      return font.scaled(font.font().ascent);
    } else {
      return font.ascent();
    }
  }();
  const std::int32_t font_height = font.height();
  const i_tarno_core::textlayout::TextLayout& layout = paragraph.layout;
  const std::int32_t line_height = layout.effective_line_height();
  // The selection is as high as the cursor, so both look alike on lines with extra spacing.
  const auto band = layout.cursor_band();
  std::optional<i_tarno_core::textlayout::Range> selected;
  if (selection) selected = i_tarno_core::textlayout::Range{selection->start, selection->end};
  paragraph.layout_lines(
      [&](i_tarno_core::textlayout::LineGlyphs& line_glyphs, std::int32_t x, std::int32_t y, const auto&,
          const std::optional<i_tarno_core::textlayout::SelectionExtent>& extent) {
        // The font's height is centred in the line. With a line of 30, a font of 20 and an ascent
        // of 15, the baseline lies 5 + 15 = 20 below the line's top.
        const std::int32_t baseline = y + (line_height - font_height) / 2 + ascent;
        if (selection && extent && extent->end > extent->start) {
          if (const std::optional<PhysicalRect> r = clip_text_rect(std::int64_t{x} + extent->start, std::int64_t{y} + band.first,
                                                                   std::int64_t{extent->end} - extent->start, band.second, clip)) {
            DrawRectangleArgs args;
            args.x = r->x;
            args.y = r->y;
            args.width = r->width;
            args.height = r->height;
            args.background = Color{selection->background.red, selection->background.green, selection->background.blue, 255};
            processor_->process_rectangle(args, *r, rounded_clips_);
          }
        }
        while (const std::optional<i_tarno_core::textlayout::PositionedGlyph> g = line_glyphs.next()) {
          // The selected range includes its start and excludes its end: with 3 to 6, the glyphs at
          // bytes 3, 4 and 5 get the selection's colour.
          const Color glyph_color = selection && g->text_byte_offset >= selection->start && g->text_byte_offset < selection->end
                                        ? selection->foreground
                                        : color;
          if constexpr (std::is_same_v<FontType, PixelFont>) {
            const std::optional<PixelGlyph> image = font.render_glyph(g->glyph_id);
            if (!image || image->source_width <= 0) continue;
            // The position is in 256ths and this form rounds it up: 300 gives 2, as -300 shifted
            // by 8 is -2 and is then negated. A plain shift would round it down to 1.
            const std::int64_t left = std::int64_t{x} + g->x + static_cast<std::int64_t>(std::floor(ox)) - ((-image->x) >> 8);
            const std::int64_t top = static_cast<std::int64_t>(std::floor(oy)) + baseline - ((image->y >> 8) + image->height);
            if (image->signed_distance_field) {
              draw_distance_field_glyph(*image, clamp_to<std::int32_t>(left), clamp_to<std::int32_t>(top), clip, glyph_color,
                                        glyph_color.alpha);
              continue;
            }
            // Refers to the font's own bytes with the source's row length, which can differ from
            // the glyph's width.
            const SharedBufferData bytes = StaticBytes{image->data, static_cast<std::uint32_t>(image->source_width), false};
            draw_glyph_texture(bytes, clamp_to<std::uint16_t>(image->width), clamp_to<std::uint16_t>(image->height), false,
                               clamp_to<std::int32_t>(left), clamp_to<std::int32_t>(top), clip, glyph_color, glyph_color.alpha);
          } else {
            // Here the pen stands on a whole pixel, so the glyph is asked for without a
            // quarter-pixel shift, unlike in draw_glyph_run.
            const std::int64_t pen = std::int64_t{x} + g->x + static_cast<std::int64_t>(std::floor(ox));
            const std::int64_t glyph_baseline = static_cast<std::int64_t>(std::floor(oy)) + baseline;
            glyph_tiles_.clear();
            const auto image = font.render_glyph(g->glyph_id, 0, 0, std::nullopt,
                                                 visible_glyph_window(pen, glyph_baseline, clip), tiles_wanted());
            if (!image) continue;
            if (image->tile_maker) {
              draw_glyph_tiles(image->tile_maker, pen, glyph_baseline, clip, glyph_color, glyph_color.alpha);
              continue;
            }
            // A glyph with colours of its own is skipped by this simple way of drawing text.
            if (image->empty() || image->is_color) continue;
            const std::int64_t left = pen - ((-image->x) >> 8);
            const std::int64_t top = glyph_baseline - ((image->y >> 8) + image->height);
            draw_glyph_image(*image, clamp_to<std::int32_t>(left), clamp_to<std::int32_t>(top), clip, glyph_color,
                             glyph_color.alpha);
          }
        }
        return i_tarno_core::textlayout::LayoutControl::continue_layout;
      },
      selected);
}

// Narrows the clip to the item's box for one measurement and puts the state back, so later drawing
// is not affected. An empty combination gives no clip.
std::optional<PhysicalRect> SceneBuilder::physical_clip_within(LogicalSize size) {
  save_state();
  std::optional<PhysicalRect> clip;
  if (combine_clip({0, 0, size.width, size.height}, {}, i_tarno_core::LogicalLength{0})) clip = physical_clip();
  restore_state();
  return clip;
}

// Draws text with the library's simple layout instead of the rich one. It is used for pixel fonts,
// and for vector fonts when rich text is turned off.
template <class FontType>
void SceneBuilder::draw_text_built_in(const FontType& font, const item_rendering::RenderText& text, const ItemRc& self,
                                      LogicalSize size) {
  const auto content = text.text();
  // The paragraph below keeps a view of the characters, so the two strings they can come from live
  // to the end of this method.
  std::string_view string;
  std::string styled_plain;
  if (const auto* plain = std::get_if<i_tarno_core::string::SharedString>(&content)) {
    string = plain->as_str();
  } else {
    styled_plain = i_tarno_core::styled_text::get_raw_text(std::get<1>(content));
    string = styled_plain;
  }
  // Text of nothing but blanks has no visible glyph and is left out before a layout is made.
  if (string.find_first_not_of(" \t\n\r") == std::string_view::npos || !visible(size)) return;
  Color color = text.color().color();
  color.alpha = with_opacity(color.alpha, state().alpha);
  if (color.alpha == 0) return;
  const std::optional<PhysicalRect> clip = physical_clip_within(size);
  if (!clip) return;
  const float s = scale_factor_;
  i_tarno_core::textlayout::TextParagraphLayout paragraph;
  paragraph.string = string;
  paragraph.layout = i_tarno_core::textlayout::text_layout_for_font(font, text.font_request(self).letter_spacing,
                                                                   text.line_height_factor(), s);
  // The layout works in whole physical pixels, so the item's size is scaled first: a width of
  // 100.5 at a scale of 2 gives 201.
  paragraph.max_width = saturating_cast<std::int32_t>(size.width * s);
  paragraph.max_height = saturating_cast<std::int32_t>(size.height * s);
  std::tie(paragraph.horizontal_alignment, paragraph.vertical_alignment) = text.alignment();
  paragraph.wrap = text.wrap();
  paragraph.overflow = text.overflow();
  paragraph.line_limit = text.line_limit();
  std::optional<ParagraphSelection> selection;
  // An empty selection is passed on as none, which saves comparing the glyphs with a range that
  // holds none of them.
  if (const auto chosen = text.selection(); chosen && chosen->range.start < chosen->range.end) {
    selection = ParagraphSelection{chosen->range.start, chosen->range.end, chosen->foreground, chosen->background};
    selection->foreground.alpha = with_opacity(selection->foreground.alpha, state().alpha);
  }
  draw_text_paragraph(font, paragraph, *clip, color, selection);
}

// Finds the font for the window's scale in the shared font context. Without a context there is no
// font, and the callers then draw no text.
std::optional<Font> SceneBuilder::font_for(const i_tarno_core::graphics::RequestedFont& request) {
  const i_tarno_core::context::TarnoContext* context = i_tarno_core::sharedrichtext::context_of(&window_);
  if (!context) return std::nullopt;
  i_tarno_core::sharedrichtext::FontContextBorrow fonts(*context);
  return match_font(request, scale_factor_, *fonts);
}

void SceneBuilder::draw_text(const item_rendering::RenderText& text, const ItemRc& self, LogicalSize size,
                             ItemRenderingCache&) {
  if (probing_item()) return;
  // The charge comes first and the test for a hidden item second, so that hidden text still counts
  // against the account without being laid out.
  if (!text_blend_allowed(item_rendering::translucent_text(text, size, state().alpha)) || charge_only_) return;
  const std::optional<Font> font = font_for(text.font_request(self));
  if (!font) return;
  if (const VectorFont* vector = std::get_if<VectorFont>(&*font)) {
    if (!rich_text_disabled()) {
      // The rich layout calls back into this builder for its brushes, rectangles and glyph runs,
      // which is where the item's offset and opacity are applied.
      i_tarno_core::sharedrichtext::draw_text(*this, text, &self, text_layout_cache_, size.width, size.height);
      return;
    }
    draw_text_built_in(*vector, text, self, size);
    return;
  }
  draw_text_built_in(std::get<PixelFont>(*font), text, self, size);
}

// Draws an input's text, selection and cursor with the simple layout. One paragraph object serves
// for the glyphs and for finding the cursor, so both rest on the same line breaks.
template <class FontType>
void SceneBuilder::draw_text_input_built_in(const FontType& font, const item_rendering::RenderTextInput& input, const ItemRc& self,
                                            LogicalSize size) {
  if (!visible(size)) return;
  const std::optional<PhysicalRect> clip = physical_clip_within(size);
  if (!clip) return;
  const float s = scale_factor_;
  const i_tarno_core::item_rendering::TextInputVisualRepresentation visual = input.visual_representation();
  Color color = visual.text_color.color();
  color.alpha = with_opacity(color.alpha, state().alpha);
  std::optional<ParagraphSelection> selection;
  if (visual.selection_range.first < visual.selection_range.second) {
    selection = ParagraphSelection{visual.selection_range.first, visual.selection_range.second,
                                   input.selection_foreground_color(), input.selection_background_color()};
    selection->foreground.alpha = with_opacity(selection->foreground.alpha, state().alpha);
    selection->background.alpha = with_opacity(selection->background.alpha, state().alpha);
  }
  i_tarno_core::textlayout::TextParagraphLayout paragraph;
  paragraph.string = visual.text.as_str();
  paragraph.layout = i_tarno_core::textlayout::text_layout_for_font(font, input.font_request(self).letter_spacing,
                                                                   input.line_height_factor(), s);
  paragraph.max_width = saturating_cast<std::int32_t>(size.width * s);
  paragraph.max_height = saturating_cast<std::int32_t>(size.height * s);
  std::tie(paragraph.horizontal_alignment, paragraph.vertical_alignment) = input.alignment();
  paragraph.wrap = input.wrap();
  // Text that is too long is cut off at the box and gets no ellipsis, since what is being typed
  // has to stay as it is.
  paragraph.overflow = items::TextOverflow::clip;
  paragraph.single_line = input.single_line();
  draw_text_paragraph(font, paragraph, *clip, color, selection);
  if (!visual.cursor_position) return;
  const std::int32_t cursor_width = saturating_cast<std::int32_t>(input.text_cursor_width().value * s);
  const auto [x, y] = paragraph.cursor_pos_for_byte_offset(*visual.cursor_position);
  const auto [band_offset, band_height] = paragraph.layout.cursor_band();
  // The cursor is cut to the clip of the item, so one at the end of a full line may show in part
  // or not at all.
  const std::optional<PhysicalRect> cursor = clip_text_rect(x, std::int64_t{y} + band_offset, cursor_width, band_height, *clip);
  if (!cursor) return;
  Color cursor_color = visual.cursor_color;
  cursor_color.alpha = with_opacity(cursor_color.alpha, state().alpha);
  DrawRectangleArgs args;
  args.x = cursor->x;
  args.y = cursor->y;
  args.width = cursor->width;
  args.height = cursor->height;
  args.background = cursor_color;
  processor_->process_rectangle(args, *cursor, rounded_clips_);
}

// Charges the whole input first and then chooses a way by its font, as draw_text does. The rich
// way draws the selection's background, the text and the cursor in that order, each over the one
// before.
void SceneBuilder::draw_text_input(const item_rendering::RenderTextInput& input, const ItemRc& self, LogicalSize size) {
  if (probing_item()) return;
  if (!text_blend_allowed(item_rendering::translucent_text(input, size, state().alpha)) || charge_only_) return;
  const std::optional<Font> font = font_for(input.font_request(self));
  if (!font) return;
  if (const PixelFont* pixel = std::get_if<PixelFont>(&*font)) {
    draw_text_input_built_in(*pixel, input, self, size);
    return;
  }
  if (rich_text_disabled()) {
    draw_text_input_built_in(std::get<VectorFont>(*font), input, self, size);
    return;
  }
  // The rich layout is made with the shared cache, so without one nothing is drawn here.
  if (!(size.width > 0) || !(size.height > 0) || !text_layout_cache_) return;
  const std::optional<i_tarno_core::sharedrichtext::LaidOutText> text = i_tarno_core::sharedrichtext::lay_out_text_input(
      scale_factor_, window_.window_adapter(), input, self, *text_layout_cache_);
  if (!text) return;
  const i_tarno_core::item_rendering::TextInputVisualRepresentation visual = input.visual_representation();
  // While an input method is composing, its text is highlighted in place of the selection.
  const auto [highlight_start, highlight_end] =
      visual.preedit_range.first < visual.preedit_range.second ? visual.preedit_range : visual.selection_range;
  // The clip is narrowed to the input's box so that scrolled text and the cursor stay inside. The
  // restore at the end runs whether or not an area is left.
  save_state();
  if (combine_clip({0, 0, size.width, size.height}, {}, i_tarno_core::LogicalLength{0})) {
    const Color text_color = visual.text_color.color();
    i_tarno_core::sharedrichtext::selection::SelectionSpans spans;
    // Fills spans with the selected parts and returns the paint for their glyphs. Both go on to
    // draw_layout, which needs them to colour the selected glyphs differently.
    const std::optional<GlyphPaint> foreground = i_tarno_core::sharedrichtext::draw_selection_background(
        *this, text->layout(), highlight_start, highlight_end, input.selection_background_color(),
        input.selection_foreground_color(), spans);
    if (text_color.alpha != 0) {
      const GlyphPaint fill{text_color, 0};
      if (foreground) {
        i_tarno_core::sharedrichtext::draw_layout(text->layout(), *this, fill, std::nullopt, text_color, &spans,
                                                  &*foreground);
      } else {
        i_tarno_core::sharedrichtext::draw_layout(text->layout(), *this, fill, std::nullopt, text_color);
      }
    }
    // The cursor is drawn even when the text's colour is transparent, as it has a colour of its
    // own.
    if (visual.cursor_position) {
      const float cursor_width = input.text_cursor_width().value * scale_factor_;
      if (cursor_width > 0) {
        const auto rect = text->layout().cursor_rect_for_byte_offset(
            *visual.cursor_position, static_cast<i_tarno_core::sharedrichtext::engine::Affinity>(visual.cursor_affinity & 1),
            cursor_width);
        fill_rectangle(rect, GlyphPaint{visual.cursor_color, 0}, 0, std::nullopt);
      }
    }
  }
  restore_state();
}

// The rendering metrics overlay: one line at the current origin in the default font.
void SceneBuilder::draw_string(std::string_view string, Color color) {
  // probing_item comes first because it counts the item and sets charge_only_ for it, which is
  // then read.
  if (probing_item() || charge_only_) return;
  const LogicalRect& clip = state().clip;
  const std::optional<Font> font = font_for({});
  if (!font) return;
  const VectorFont* vector = std::get_if<VectorFont>(&*font);
  if (vector && !rich_text_disabled()) {
    const item_rendering::StringText text(string, color, {clip.width, clip.height});
    // There is neither an item nor a layout cache for this line, so both are passed as null and
    // the clip's size is used for the box.
    i_tarno_core::sharedrichtext::draw_text(*this, text, nullptr, nullptr, clip.width, clip.height);
    return;
  }
  color.alpha = with_opacity(color.alpha, state().alpha);
  const std::optional<PhysicalRect> physical = physical_clip();
  if (!physical || color.alpha == 0) return;
  i_tarno_core::textlayout::TextParagraphLayout paragraph;
  paragraph.string = string;
  // The text starts at the origin, so the room it has reaches to the clip's far edge: a clip from
  // 10 with a width of 90 leaves 100.
  paragraph.max_width = saturating_cast<std::int32_t>((clip.x + clip.width) * scale_factor_);
  paragraph.max_height = saturating_cast<std::int32_t>((clip.y + clip.height) * scale_factor_);
  // The layout depends on the font's type, so the steps are written once and made for either kind
  // of font.
  const auto draw = [&](const auto& f) {
    paragraph.layout = i_tarno_core::textlayout::text_layout_for_font(f, std::nullopt, std::nullopt, scale_factor_);
    draw_text_paragraph(f, paragraph, *physical, color, std::nullopt);
  };
  if (vector) {
    draw(*vector);
  } else {
    draw(std::get<PixelFont>(*font));
  }
}

}  // namespace i_tarno_renderer_software
