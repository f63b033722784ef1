#include "core/item_rendering/blend_budget.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <fmt/format.h>

#include "core/debug_log.h"

namespace i_tarno_core::item_rendering {

void BlendBudget::start_frame() {
  ran_out_before_ = ran_out();
  accounts_ = {};
  embedded_depth_ = 0;
  told_ = false;
}

bool BlendBudget::take(double pixels) {
  Account& account = accounts_[embedded_depth_ > 0 ? 1 : 0];
  if (account.ran_out) return false;
  // A NaN area is nothing seen; a huge one takes the rest of the budget.
  const double area = pixels > 0 ? std::ceil(pixels) : 0.0;
  if (area <= static_cast<double>(max_frame_pixels - account.spent)) {
    account.spent += static_cast<std::uint64_t>(area);
    return true;
  }
  account.ran_out = true;
  if (std::exchange(told_, true)) return false;
  if (ran_out_before_ && told_for_ == debug_log::message_clearings()) return false;
  told_for_ = debug_log::message_clearings();
  debug_log::log_message(fmt::format(
      "A frame's translucent drawing covers more than {} pixels: the rest of it is left out", max_frame_pixels));
  return false;
}

BlendBudget::Taken BlendBudget::taken_since(Mark mark) const {
  Taken taken;
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    taken.from[i] = mark.accounts[i].spent;
    taken.pixels[i] = accounts_[i].spent - mark.accounts[i].spent;
    taken.cut = taken.cut || (accounts_[i].ran_out && !mark.accounts[i].ran_out);
  }
  return taken;
}

bool BlendBudget::take_again(const Taken& taken) {
  if (taken.cut) {
    // From the same point the same pieces fit (a frame like the last, or a group drawn
    // again after it was taken back).
    for (std::size_t i = 0; i < accounts_.size(); ++i)
      if (accounts_[i].ran_out || accounts_[i].spent != taken.from[i]) return false;
    for (std::size_t i = 0; i < accounts_.size(); ++i) accounts_[i].spent += taken.pixels[i];
    accounts_[embedded_depth_ > 0 ? 1 : 0].ran_out = true;
    return true;
  }
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (taken.pixels[i] == 0) continue;
    if (accounts_[i].ran_out || taken.pixels[i] > max_frame_pixels - accounts_[i].spent) return false;
  }
  for (std::size_t i = 0; i < accounts_.size(); ++i) accounts_[i].spent += taken.pixels[i];
  return true;
}

bool BlendBudget::current_account_ran_out() const { return accounts_[embedded_depth_ > 0 ? 1 : 0].ran_out; }

BlendPaint blend_paint(const graphics::Brush& brush, bool blends) {
  if (!blends) return BlendPaint::none;
  if (brush.as_linear_gradient()) return BlendPaint::linear_gradient;
  if (brush.as_radial_gradient() || brush.as_conic_gradient()) return BlendPaint::radial_gradient;
  return BlendPaint::solid;
}

namespace {

// Per pixel, against a plain translucent fill on the GL canvas over Mesa's software
// rasteriser. Measured by BM_CostlyPieceFrame of both renderers at 1920 x 1080 (bench/),
// run one after the other on the same machine; each is the larger of the two renderers'
// figures over the runs, rounded up. The software renderer blends a plain fill for a
// fraction of the GL canvas's cost, but a gradient's pixel for 5 (linear) to 10 (radial
// and conic) of its fills; the GL canvas strokes a square border in one band, about two
// fills a pixel, and a rounded one, or one wider than its corners, through the stencil,
// about four and a half; a rounded clip's layer, made, drawn into and blended through the
// outline, about four besides what it holds; a faded group's layer, cleared and blended,
// about one fill alone and three to four blended into the layer of a group around it (200
// groups nested in one another): two, which keeps such nesting within twice the time of
// as many fills without charging an ordinary design's faded panels four times over.
struct PaintCosts {
  double solid, linear, radial;
  double of(BlendPaint paint) const {
    switch (paint) {
      case BlendPaint::none: return 0;
      case BlendPaint::solid: return solid;
      case BlendPaint::linear_gradient: return linear;
      case BlendPaint::radial_gradient: return radial;
    }
    return solid;
  }
};
constexpr PaintCosts paint_costs{1, 5, 10};
constexpr double square_border_cost = 2, rounded_border_cost = 4.5, shadow_cost = 1.5, rounded_clip_cost = 4,
                 faded_layer_cost = 2;
// A gradient border is filled as a shape with a hole in the software renderer, which
// walks the whole box: counted over the box.
constexpr PaintCosts gradient_border_costs{0, 10, 16};

double area(LogicalRect r) { return r.width > 0 && r.height > 0 ? static_cast<double>(r.width) * r.height : 0.0; }

LogicalRect intersection(LogicalRect a, LogicalRect b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

double blend_cost(const BlendPiece& piece, LogicalRect clip) {
  switch (piece.kind) {
    case BlendPiece::Kind::fill:
    case BlendPiece::Kind::path: return std::max(paint_costs.of(piece.background), 1.0);
    case BlendPiece::Kind::shadow: return shadow_cost;
    case BlendPiece::Kind::image: return 1;
    case BlendPiece::Kind::rounded_clip: return rounded_clip_cost;
    case BlendPiece::Kind::faded_layer: return faded_layer_cost;
    case BlendPiece::Kind::rectangle: break;
  }
  const LogicalRect visible = intersection(piece.box, clip);
  const double seen = area(visible);
  if (!(seen > 0) || !std::isfinite(seen)) return 1;
  double cost = seen * paint_costs.of(piece.background);
  if (piece.border == BlendPaint::linear_gradient || piece.border == BlendPaint::radial_gradient) {
    cost += seen * gradient_border_costs.of(piece.border);
  } else if (piece.border == BlendPaint::solid) {
    // The ring between the box and the box moved in by the border, as far as it shows.
    const LogicalRect& box = piece.box;
    const float b = std::min({piece.border_width, box.width / 2, box.height / 2});
    if (b > 0) {
      const double inside = area(intersection({box.x + b, box.y + b, box.width - 2 * b, box.height - 2 * b}, visible));
      cost += std::clamp(seen - inside, 0.0, seen) * (piece.rounded ? rounded_border_cost : square_border_cost);
    }
  }
  // Never less than the box: a piece's pass over it costs the rasteriser that much at
  // least, and a frame leaves out no later than it did when pieces were counted by their
  // boxes.
  return std::max(cost / seen, 1.0);
}

double blend_charge(const BlendPiece& piece, LogicalRect clip, double pixels) {
  if (!(pixels > 0)) return 0;
  const double charge = pixels * blend_cost(piece, clip);
  return piece.kind == BlendPiece::Kind::faded_layer ? std::max(charge, faded_layer_least_pixels) : charge;
}

BlendPiece bordered_rectangle_piece(LogicalSize size, const graphics::Brush& background, bool background_blends,
                                    const graphics::Brush& border, bool border_blends, float border_width,
                                    const CornerRadii& radii) {
  BlendPiece piece;
  piece.kind = BlendPiece::Kind::rectangle;
  piece.box = {0, 0, size.width, size.height};
  piece.background = blend_paint(background, background_blends);
  piece.border = blend_paint(border, border_blends);
  piece.border_width = border_width;
  piece.rounded = radii.top_left > 0 || radii.top_right > 0 || radii.bottom_right > 0 || radii.bottom_left > 0;
  return piece;
}

bool paints_opaque(const graphics::Brush& brush, float alpha) { return alpha >= 1 && brush.is_fully_opaque(); }

namespace {

bool blends(const graphics::Brush& brush, float alpha) { return !brush.is_fully_transparent() && !paints_opaque(brush, alpha); }

}  // namespace

std::optional<TranslucentText> translucent_text(const RenderText& text, LogicalSize size, float alpha) {
  const TextStroke stroke = text.stroke();
  const int layers = int{blends(text.color(), alpha)} + int{blends(stroke.brush, alpha)};
  if (layers == 0) return std::nullopt;
  if (text.overflow() == items::TextOverflow::clip) return TranslucentText{{0, 0, size.width, size.height}, layers};
  // An elided text keeps to its box but for its glyphs' stroke (a hairline for width 0).
  const float reach = std::isfinite(stroke.width) ? std::max(stroke.width, 1.0f) : 1e30f;
  return TranslucentText{{-reach, -reach, size.width + 2 * reach, size.height + 2 * reach}, layers};
}

std::optional<TranslucentText> translucent_text(const RenderTextInput& input, LogicalSize size, float alpha) {
  if (!blends(input.visual_representation().text_color, alpha)) return std::nullopt;
  return TranslucentText{{0, 0, size.width, size.height}, 1};
}

bool image_is_opaque(const graphics::ImageInner& image) {
  const graphics::EmbeddedImage* embedded = image.as_embedded();
  return embedded && embedded->buffer.kind() == graphics::SharedImageBufferKind::rgb8;
}

}  // namespace i_tarno_core::item_rendering
