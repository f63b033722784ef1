// The playback of animated images by the image items: which frame is current, decoding
// frames on demand, repetition, catching up on whole passes after the item was not drawn,
// and a timer that makes the item redraw when the next frame is due.
//
// Time is the animation driver's, read without dependency: an item depends only on its
// animation's `frame_changed` signal, which the timer (or a read that advanced the frame)
// dirties. Frames whose time has passed while catching up are decoded but not converted
// for display. Every canvas is held within the decoders' pixel limit. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/graphics/image.h"
#include "core/once_box/once_box.h"
#include "core/properties/property.h"
#include "core/timers/timer.h"

namespace i_tarno_core::items {

// One full-canvas frame: straight RGBA rows, and its delay as a ratio of milliseconds.
struct DecodedFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint32_t delay_numerator = 0, delay_denominator = 1;
};
struct EndOfFrames {};
using NextFrame = std::variant<DecodedFrame, EndOfFrames, std::string>;

// The frames of one animation, in order, from its encoded bytes.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual NextFrame next() = 0;
};

// A decoder for the animation's format (GIF, animated PNG, WebP); an error text when it
// cannot be made.
tl::expected<std::unique_ptr<FrameSource>, std::string> make_frame_source(const graphics::AnimatedImage& image);

// A delay as shown: at most 10 ms (0 included) lasts 100 ms.
std::chrono::nanoseconds frame_delay(std::uint32_t numerator, std::uint32_t denominator);

// The playback state of one animation.
struct ImageAnimationState {
  std::optional<DecodedFrame> pending_frame;
  // Since the animation's start.
  std::chrono::nanoseconds frame_end{0};
  std::optional<std::chrono::nanoseconds> loop_duration;
  graphics::ImageInner current_image;
  graphics::AnimatedImage image;
  std::unique_ptr<FrameSource> decoder;
  std::uint32_t loops_done = 0;

  // Restarts decoding from the first frame, the pass beginning at `start`.
  void start_play(std::chrono::nanoseconds start, std::chrono::nanoseconds now);
  // Decodes one more frame; false when there is none (or it failed).
  bool next_frame(std::chrono::nanoseconds now);
  // Shows the pending frame, if any.
  void show_pending_frame();
};

struct ImageAnimation {
  std::optional<std::chrono::nanoseconds> timer_target;
  properties::Property<std::monostate> frame_changed;
  std::uint64_t start_instant = 0;
  ImageAnimationState state;
  timers::Timer timer;
};

// The item's lazily made slot; an item that never shows an animated image keeps it null.
struct ImageAnimationSlot {
  std::shared_ptr<ImageAnimation> animation;
};

// The image to show for `source` now: the current frame of an animated source (looked for
// through a nine-slice image and wrapped in one again), else `source` itself. Advances and
// schedules the animation held in `slot`, making the slot on first need.
graphics::Image current_frame(once_box::OnceBox& slot, const graphics::Image& source);

// Releases the slot's animation, which stops its timer.
void release_animation(once_box::OnceBox& slot);

// Same cache key, or the same encoded bytes.
bool same_animation(const graphics::AnimatedImage& a, const graphics::AnimatedImage& b);

}  // namespace i_tarno_core::items
