#include "core/item_rendering/blend_budget.h"

#include <cmath>
#include <utility>
#include <fmt/format.h>

#include "core/debug_log.h"

namespace i_tarno_core::item_rendering {

void BlendBudget::start_frame() {
  spent_ = 0;
  ran_out_before_ = ran_out_;
  ran_out_ = false;
  told_ = false;
}

bool BlendBudget::take(double pixels) {
  if (ran_out_) return false;
  // A NaN area is nothing seen; a huge one takes the rest of the budget.
  const double area = pixels > 0 ? std::ceil(pixels) : 0.0;
  if (area <= static_cast<double>(max_frame_pixels - spent_)) {
    spent_ += static_cast<std::uint64_t>(area);
    return true;
  }
  ran_out_ = true;
  if (std::exchange(told_, true)) return false;
  if (ran_out_before_ && told_for_ == debug_log::message_clearings()) return false;
  told_for_ = debug_log::message_clearings();
  debug_log::log_message(fmt::format(
      "A frame's translucent drawing covers more than {} pixels: the rest of it is left out", max_frame_pixels));
  return false;
}

bool paints_opaque(const graphics::Brush& brush, float alpha) { return alpha >= 1 && brush.is_fully_opaque(); }

bool image_is_opaque(const graphics::ImageInner& image) {
  const graphics::EmbeddedImage* embedded = image.as_embedded();
  return embedded && embedded->buffer.kind() == graphics::SharedImageBufferKind::rgb8;
}

}  // namespace i_tarno_core::item_rendering
