// TouchState: the fingers of one window. The first finger drives ordinary mouse events (a
// left press, moves, a release); two fingers form a pinch and rotation gesture once they
// moved apart by more than 8 logical pixels or turned by more than 5 degrees.
//
// Each report yields at most four mouse events, in window coordinates, with pointer_id the
// backend's touch identifier plus one; the caller routes them in order. A sixth finger,
// and reports of fingers that are not down, change nothing. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/input/mouse_event.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::input {

// At most four events: a touch report never yields more.
using TouchEvents = std::vector<MouseEvent>;

// n − p in degrees, wrapped into (−180, 180].
float angle_change_degrees(float previous_radians, float new_radians);
// atan2 by the polynomial approximation the gesture thresholds were tuned with.
float approximate_atan2(float dy, float dx);

class TouchState {
 public:
  static constexpr std::size_t max_points = 5;

  void process_started(std::uint32_t id, LogicalPosition position, TouchEvents& out);
  void process_moved(std::uint32_t id, LogicalPosition position,
                     std::vector<std::pair<LogicalPosition, std::uint64_t>> samples, TouchEvents& out);
  void process_ended(std::uint32_t id, bool cancelled, LogicalPosition position, TouchEvents& out);

  struct Geometry {
    float distance;
    float angle;
  };
  // Distance and angle between the two gesture fingers; none when either is not down.
  std::optional<Geometry> gesture_geometry(std::uint32_t first, std::uint32_t second) const;

  std::optional<std::uint32_t> primary() const { return primary_; }
  std::size_t point_count() const { return count_; }

 private:
  struct Idle {};
  struct Pending {
    float initial_distance, initial_angle;
    std::uint32_t first, second;
  };
  struct Active {
    float reference_distance, scale, angle;
    std::uint32_t first, second;
  };
  using Gesture = std::variant<Idle, Pending, Active>;

  struct Point {
    LogicalPosition position;
    std::uint32_t id;
  };
  Point* find(std::uint32_t id);
  const Point* find(std::uint32_t id) const;
  void remove(std::uint32_t id);
  std::optional<LogicalPosition> centre(std::uint32_t first, std::uint32_t second) const;
  // After a gesture ended: the remaining finger presses again, or the pointer leaves.
  void continue_with_remaining_finger(bool cancelled, TouchEvents& out);

  std::optional<std::uint32_t> primary_;
  Gesture gesture_ = Idle{};
  std::array<Point, max_points> points_{};
  std::size_t count_ = 0;
};

}  // namespace i_tarno_core::input
