// The pending scroll of a list view to a row, and the motion that carries it out when it
// is smooth: the list view's content accelerates towards the row, jumps to three view
// heights before it when still far away at full speed, and decelerates onto it. Every
// list-view update re-estimates where the row is and advances the request one step.
//
// The motion lives in the Flickable's simulation slot and in the physics binding of its
// `content-y`; the request refers to it weakly, so a press or a fling of the user that
// replaces it ends the request at the next update. A request that is discarded detaches
// its running motion and leaves the content where the motion left it. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "core/animations/physics_animation.h"
#include "core/item_tree/item_rc.h"

namespace i_tarno_core::model {

enum class ScrollToRowPhase : std::uint8_t { not_started = 0, accelerating = 1, decelerating = 2, instant = 255 };

using AccelerateMotion = std::weak_ptr<animations::SimulationCell<animations::Accelerate>>;
using DecelerateMotion = std::weak_ptr<animations::SimulationCell<animations::Decelerate>>;

// A pending scroll of the list view to `row`, placed or moved on by the next update.
// Move-only: discarding one (replacing, resetting, destroying) stops its motion.
struct ScrollToRowRequest {
  ScrollToRowPhase phase = ScrollToRowPhase::instant;
  // The row's bottom at the view's bottom, else its top at the top.
  bool align_bottom = false;
  std::size_t row = 0;
  item_tree::ItemWeak flickable;
  // An acceleration while accelerating, a deceleration while decelerating.
  std::variant<std::monostate, AccelerateMotion, DecelerateMotion> motion;

  ScrollToRowRequest() = default;
  ScrollToRowRequest(ScrollToRowPhase phase, bool align_bottom, std::size_t row, item_tree::ItemWeak flickable)
      : phase(phase), align_bottom(align_bottom), row(row), flickable(std::move(flickable)) {}
  ScrollToRowRequest(ScrollToRowRequest&&) = default;
  ScrollToRowRequest& operator=(ScrollToRowRequest&& other) noexcept;
  ScrollToRowRequest(const ScrollToRowRequest&) = delete;
  ScrollToRowRequest& operator=(const ScrollToRowRequest&) = delete;
  ~ScrollToRowRequest() { stop_motion(); }

  // What the list-view update reads of the running motion.
  struct Motion {
    bool arrived = false;
    bool at_full_speed = false;
  };
  // None when the request has no running motion or its motion is gone.
  std::optional<Motion> running_motion() const;

 private:
  // Detaches a running motion from the Flickable, leaving the content where it is.
  void stop_motion() noexcept;
};

// One step of `request` after a list-view update that found the target row at view y
// `y` with height `height` in a view of height `view`; `jumped` says whether that update
// made a far jump. None when the request ended (its motion stopped).
std::optional<ScrollToRowRequest> advance_scroll_to_row(ScrollToRowRequest request, bool jumped, float y,
                                                        float height, float view);

}  // namespace i_tarno_core::model
