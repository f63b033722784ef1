/*
 * Tracks the fingers that are down in the first count_ slots of points_ and turns each report into
 * events appended to out. The gesture goes from Idle to Pending when a second finger lands, to
 * Active once a threshold is passed, and back to Idle when either of its two fingers lifts. Moves
 * and ends update points_ first and then branch on that state, so single-finger moves are sent
 * only while it is Idle.
 */
#include "core/input/touch.h"

#include <cmath>
#include <numbers>

namespace i_tarno_core::input {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

MouseEvent press(LogicalPosition position, std::uint32_t id) {
  return MouseEvent::pressed(position, items::PointerEventButton::left).with_pointer_id(id + 1);
}

MouseEvent release(LogicalPosition position, std::uint32_t id) {
  return MouseEvent::released(position, items::PointerEventButton::left).with_pointer_id(id + 1);
}

void gesture_pair(TouchEvents& out, LogicalPosition centre, float scale_delta, float angle_delta, GesturePhase phase) {
  out.push_back(MouseEvent::gesture(MouseEventKind::pinch_gesture, centre, scale_delta, phase));
  out.push_back(MouseEvent::gesture(MouseEventKind::rotation_gesture, centre, angle_delta, phase));
}

}  // namespace

// Works on the ratio of the smaller to the larger side, which stays in 0 to 1, then mirrors the
// result back by octant, half-plane and sign, in that order. For dy = 1, dx = -1 the polynomial
// gives about 0.785 and the dx step turns it into about 2.356. The zero vector returns 0 before
// the division.
float approximate_atan2(float dy, float dx) {
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  const float largest = std::max(ax, ay);
  if (largest == 0) return 0;
  const float r = std::min(ax, ay) / largest;
  const float r2 = r * r;
  float a = r + r * r2 * (-0.32762277f + r2 * (0.15931422f - 0.046496473f * r2));
  if (ax < ay) a = pi / 2 - a;
  if (dx < 0) a = pi - a;
  if (dy < 0) a = -a;
  return a;
}

float angle_change_degrees(float previous, float next) {
  float w = std::fmod(previous - next + pi, 2 * pi);
  // fmod keeps the sign of its dividend, so negative results are lifted into the range first. From
  // 3.0 to -3.0 radians, w is about 2.858 and the result about +16.2 degrees, not -344.
  if (w < 0) w += 2 * pi;
  return (pi - w) * 57.29578f;
}

TouchState::Point* TouchState::find(std::uint32_t id) {
  for (std::size_t i = 0; i < count_; ++i)
    if (points_[i].id == id) return &points_[i];
  return nullptr;
}

const TouchState::Point* TouchState::find(std::uint32_t id) const {
  return const_cast<TouchState*>(this)->find(id);
}

// This can reorder the fingers: removing 3 from 3, 7, 9 leaves 9, 7, so points_[0] need not be the
// oldest finger.
void TouchState::remove(std::uint32_t id) {
  Point* point = find(id);
  if (point == nullptr) return;
  // The last finger takes the freed place.
  *point = points_[count_ - 1];
  --count_;
}

// The angle runs from first to second; swapping the ids between calls would turn it by half a
// circle.
std::optional<TouchState::Geometry> TouchState::gesture_geometry(std::uint32_t first, std::uint32_t second) const {
  const Point* a = find(first);
  const Point* b = find(second);
  if (a == nullptr || b == nullptr) return std::nullopt;
  const float dx = b->position.x - a->position.x;
  const float dy = b->position.y - a->position.y;
  return Geometry{std::sqrt(dx * dx + dy * dy), approximate_atan2(dy, dx)};
}

std::optional<LogicalPosition> TouchState::centre(std::uint32_t first, std::uint32_t second) const {
  const Point* a = find(first);
  const Point* b = find(second);
  if (a == nullptr || b == nullptr) return std::nullopt;
  return LogicalPosition{0.5f * a->position.x + 0.5f * b->position.x, 0.5f * a->position.y + 0.5f * b->position.y};
}

void TouchState::process_started(std::uint32_t id, LogicalPosition position, TouchEvents& out) {
  if (Point* point = find(id)) {
    point->position = position;
  } else {
    // A finger dropped here is never stored, so find() fails for its later moves and its end.
    if (count_ == max_points) return;
    points_[count_++] = Point{position, id};
  }
  if (count_ == 1) {
    primary_ = id;
    gesture_ = Idle{};
    out.push_back(press(position, id));
    return;
  }
  // Further fingers are only stored; they send nothing now but may become primary after the
  // gesture.
  if (count_ != 2) return;
  const std::uint32_t first = points_[0].id;
  const std::uint32_t second = points_[1].id;
  if (std::optional<Geometry> geometry = gesture_geometry(first, second))
    gesture_ = Pending{geometry->distance, geometry->angle, first, second};
  // The press of the primary finger ends before the gesture may start.
  const std::uint32_t pressed = primary_.value_or(first);
  const Point* primary_point = find(pressed);
  out.push_back(release(primary_point != nullptr ? primary_point->position : points_[0].position, pressed));
}

void TouchState::process_moved(std::uint32_t id, LogicalPosition position,
                               std::vector<std::pair<LogicalPosition, std::uint64_t>> samples, TouchEvents& out) {
  Point* point = find(id);
  if (point == nullptr) return;
  point->position = position;
  if (auto* active = std::get_if<Active>(&gesture_)) {
    if (id != active->first && id != active->second) return;
    std::optional<Geometry> geometry = gesture_geometry(active->first, active->second);
    if (!geometry) return;
    // The scale is relative to the reference, while the delta is relative to the last report: with
    // a reference of 100, distances 150 and then 180 send 0.5 and then 0.3.
    const float scale = active->reference_distance > 0 ? geometry->distance / active->reference_distance : 1.0f;
    const float rotation = angle_change_degrees(active->angle, geometry->angle);
    const float scale_delta = scale - active->scale;
    active->scale = scale;
    active->angle = geometry->angle;
    gesture_pair(out, *centre(active->first, active->second), scale_delta, rotation, GesturePhase::updated);
    return;
  }
  if (auto* pending = std::get_if<Pending>(&gesture_)) {
    if (id != pending->first && id != pending->second) return;
    std::optional<Geometry> geometry = gesture_geometry(pending->first, pending->second);
    if (!geometry) return;
    const bool spread = std::fabs(geometry->distance - pending->initial_distance) > 8.0f;
    if (!spread && !(std::fabs(angle_change_degrees(pending->initial_angle, geometry->angle)) > 5.0f)) return;
    // Copied out because assigning gesture_ destroys the Pending that pending points to.
    const std::uint32_t first = pending->first;
    const std::uint32_t second = pending->second;
    // The reference is the distance at this moment, so a spread from 100 to 110 starts at scale 1
    // without a jump.
    gesture_ = Active{geometry->distance, 1.0f, geometry->angle, first, second};
    gesture_pair(out, *centre(first, second), 0, 0, GesturePhase::started);
    return;
  }
  if (primary_ != id) return;
  MouseEvent moved = MouseEvent::moved(position).with_pointer_id(id + 1);
  moved.samples = std::move(samples);
  out.push_back(std::move(moved));
}

void TouchState::continue_with_remaining_finger(bool cancelled, TouchEvents& out) {
  if (!cancelled && count_ > 0) {
    primary_ = points_[0].id;
    out.push_back(press(points_[0].position, points_[0].id));
    return;
  }
  // After a cancel no remaining finger takes over, and with primary_ empty their moves send
  // nothing.
  primary_.reset();
  out.push_back(MouseEvent::exit());
}

void TouchState::process_ended(std::uint32_t id, bool cancelled, LogicalPosition position, TouchEvents& out) {
  const bool was_down = find(id) != nullptr;
  std::optional<LogicalPosition> gesture_centre;
  // The centre needs both fingers, so it is taken before remove() drops one of them.
  if (const auto* active = std::get_if<Active>(&gesture_))
    gesture_centre = centre(active->first, active->second).value_or(position);
  else if (const auto* pending = std::get_if<Pending>(&gesture_))
    gesture_centre = centre(pending->first, pending->second).value_or(position);
  remove(id);
  if (!was_down) return;
  if (const auto* active = std::get_if<Active>(&gesture_)) {
    if (id != active->first && id != active->second) return;
    gesture_ = Idle{};
    gesture_pair(out, *gesture_centre, 0, 0, cancelled ? GesturePhase::cancelled : GesturePhase::ended);
    continue_with_remaining_finger(cancelled, out);
    return;
  }
  if (const auto* pending = std::get_if<Pending>(&gesture_)) {
    if (id != pending->first && id != pending->second) return;
    // No started phase was sent while Pending, so no gesture end is sent either.
    gesture_ = Idle{};
    continue_with_remaining_finger(cancelled, out);
    return;
  }
  if (primary_ != id) return;
  primary_.reset();
  out.push_back(release(position, id));
  out.push_back(MouseEvent::exit());
}

}  // namespace i_tarno_core::input
