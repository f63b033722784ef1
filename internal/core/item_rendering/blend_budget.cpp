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
