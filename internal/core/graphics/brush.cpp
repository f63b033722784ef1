// Gradient storage, the colour functions on brushes, conic normalisation and rotation, and
// the interpolation of brushes for property animations.
//
// Traps: the bookkeeping entries sit in the same vector as the stops, so every loop over
// stops starts after them; NaN positions flow through the arithmetic, so comparisons are
// written to keep their meaning with NaN (and the sorts never rely on a strict weak order).
#include "core/graphics/brush.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_core::graphics {

namespace {

// About 1.19e-7. The conic code treats positions closer than this as the same position.
constexpr float epsilon = std::numeric_limits<float>::epsilon();
// Marks a centre coordinate that was not set; it is tested with isnan, as NaN compares unequal to
// itself.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

[[noreturn]] void bookkeeping_out_of_range(std::size_t index, std::size_t size) {
  i_tarno_common::internal_error(
      fmt::format("gradient entry index out of range: the index is {} but the length is {}", index, size));
}

// A bookkeeping value is stored in the position field of its entry; the colour of that entry
// carries nothing. An index past the end is a broken invariant, not a default value.
float parameter(const GradientStops& entries, std::size_t index) {
  if (index >= entries.size()) bookkeeping_out_of_range(index, entries.size());
  return entries[index].position;
}

// The result points into the vector, so it must not be used after the entries are replaced. With 5
// bookkeeping entries, a vector of 7 gives 2 stops and a vector of 5 gives an empty span. The
// count must be at least 1, as the error message reports the last missing index.
std::span<const GradientStop> real_stops(const GradientStops& entries, std::size_t bookkeeping) {
  if (entries.size() < bookkeeping) bookkeeping_out_of_range(bookkeeping - 1, entries.size());
  return entries.as_span().subspan(bookkeeping);
}

// Writable entries of a detached copy, checked to hold the bookkeeping part.
std::span<GradientStop> mutable_entries(GradientStops& entries, std::size_t bookkeeping) {
  std::span<GradientStop> all = entries.make_mut_slice();
  if (all.size() < bookkeeping) bookkeeping_out_of_range(bookkeeping - 1, all.size());
  return all;
}

// The order of the parameters fixes the indices by which the accessors read them back, so a change
// of order in a make function must be followed in each accessor and in the blend functions.
GradientStops build_entries(std::initializer_list<float> parameters, std::span<const GradientStop> stops) {
  GradientStops entries = GradientStops::alloc_with_capacity(parameters.size() + stops.size());
  for (float value : parameters) entries.push({Color{}, value});
  for (const GradientStop& stop : stops) entries.push(stop);
  return entries;
}

// A plain comparison would make a gradient without a centre differ from its own copy, as NaN ==
// NaN is false.
bool same_or_both_nan(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

float lerp(float from, float to, float u) { return from + (to - from) * u; }

// Truncating conversion used by the premultiplied interpolation; NaN gives 0.
std::uint8_t truncate_channel(float v) {
  if (std::isnan(v)) return 0;
  // Converting a float outside the range of the integer type is undefined, hence the clamp first.
  // The fraction is dropped, not rounded: 127.9 gives 127.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Stable, and a stop moves before another only when its position is smaller: with NaN
// positions this stays well defined, where std::stable_sort would need a strict weak order.
void sort_by_position(std::vector<GradientStop>& stops) {
  auto before = [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; };
  // Up to 20 stops are sorted in place by insertion; longer lists go through the merge sort below,
  // which needs a second buffer. Both use the same strict comparison, so both leave stops with
  // equal positions in their given order.
  if (stops.size() < 21) {
    for (std::size_t i = 1; i < stops.size(); ++i) {
      GradientStop moving = stops[i];
      std::size_t j = i;
      for (; j > 0 && before(moving, stops[j - 1]); --j) stops[j] = stops[j - 1];
      stops[j] = moving;
    }
    return;
  }
  std::vector<GradientStop> buffer(stops.size());
  // Sorted runs double in length at each pass. For 21 stops the widths are 1, 2, 4, 8 and 16; in
  // the last pass the two halves are 0 to 16 and 16 to 21, cut short by std::min.
  for (std::size_t width = 1; width < stops.size(); width *= 2) {
    for (std::size_t low = 0; low < stops.size(); low += 2 * width) {
      std::size_t middle = std::min(low + width, stops.size());
      std::size_t high = std::min(low + 2 * width, stops.size());
      std::size_t left = low, right = middle, out = low;
      // The right stop goes first only when it is strictly smaller. On a tie, or when a NaN makes
      // the comparison false, the left one is taken, which keeps the order stable and still
      // consumes one stop per step.
      while (left < middle && right < high)
        buffer[out++] = before(stops[right], stops[left]) ? stops[right++] : stops[left++];
      while (left < middle) buffer[out++] = stops[left++];
      while (right < high) buffer[out++] = stops[right++];
    }
    // Each pass writes the whole buffer, so the swap makes it the input of the next pass and the
    // old contents can be overwritten.
    stops.swap(buffer);
  }
}

template <class Gradient>
Color first_stop_color(const Gradient& gradient) {
  std::span<const GradientStop> stops = gradient.stops();
  return stops.empty() ? Color{} : stops.front().color;
}

template <class Gradient>
bool all_stops_opaque(const Gradient& gradient) {
  std::span<const GradientStop> stops = gradient.stops();
  // all_of is true for an empty range, so without the first test a gradient with no stops would
  // count as opaque.
  return !stops.empty() &&
         std::all_of(stops.begin(), stops.end(), [](const GradientStop& stop) { return stop.color.alpha == 255; });
}

}  // namespace

// The one way into the private vectors, so that the brush-level algorithms below can build
// and edit gradients without widening their public interface.
struct GradientAccess {
  template <class Gradient>
  static Gradient wrap(GradientStops entries) {
    return Gradient(std::move(entries));
  }
  template <class Gradient>
  static GradientStops& entries(Gradient& gradient) {
    return gradient.entries_;
  }

  // A copy sharing the vector, whose real stop colours are then replaced (one detach).
  template <class Gradient, class F>
  static Gradient with_stop_colors(const Gradient& gradient, F&& change) {
    Gradient result = gradient;
    std::span<GradientStop> all = mutable_entries(result.entries_, Gradient::bookkeeping_entries);
    for (GradientStop& stop : all.subspan(Gradient::bookkeeping_entries)) stop.color = change(stop.color);
    return result;
  }
};

// ---- Linear ----

LinearGradientBrush::LinearGradientBrush() : entries_(build_entries({0.0f}, {})) {}

// The stops are stored as given, neither sorted nor brought into the range 0 to 1; only the conic
// gradient normalises its stops.
LinearGradientBrush LinearGradientBrush::make(float angle, std::span<const GradientStop> stops) {
  return LinearGradientBrush(build_entries({angle}, stops));
}

float LinearGradientBrush::angle() const { return parameter(entries_, 0); }

std::span<const GradientStop> LinearGradientBrush::stops() const {
  return real_stops(entries_, bookkeeping_entries);
}

bool operator==(const LinearGradientBrush& a, const LinearGradientBrush& b) { return a.entries_ == b.entries_; }

// ---- Radial ----

RadialGradientBrush::RadialGradientBrush() : RadialGradientBrush(make(0.0f, {})) {}

RadialGradientBrush RadialGradientBrush::make(float shape, std::span<const GradientStop> stops) {
  // Entries 0 and 1 are the centre, 2 and 3 the radii, 4 the shape. NaN stands for an unset centre
  // and -1 for an unset radius, since 0 is a valid value for both.
  return RadialGradientBrush(build_entries({nan, nan, -1.0f, -1.0f, shape}, stops));
}

RadialGradientBrush RadialGradientBrush::with_radius(float radius) const {
  RadialGradientBrush result = *this;
  std::span<GradientStop> all = mutable_entries(result.entries_, bookkeeping_entries);
  // The comparison is false for NaN as well as for negative values, so both are stored as 0. The
  // stored radius then counts as set, whereas a negative one would be read back as unset.
  float r = radius > 0 ? radius : 0.0f;
  all[2].position = r;
  all[3].position = r;
  all[4].position = 0.0f;
  return result;
}

RadialGradientBrush RadialGradientBrush::with_radii(float radius_x, float radius_y) const {
  RadialGradientBrush result = *this;
  std::span<GradientStop> all = mutable_entries(result.entries_, bookkeeping_entries);
  all[2].position = radius_x > 0 ? radius_x : 0.0f;
  all[3].position = radius_y > 0 ? radius_y : 0.0f;
  // Shape 1 is stored even when the radii are equal, so with_radii(5, 5) does not compare equal to
  // with_radius(5), which stores 0.
  all[4].position = 1.0f;
  return result;
}

RadialGradientBrush RadialGradientBrush::with_center(float x, float y) const {
  RadialGradientBrush result = *this;
  std::span<GradientStop> all = mutable_entries(result.entries_, bookkeeping_entries);
  all[0].position = x;
  all[1].position = y;
  return result;
}

std::optional<std::pair<float, float>> RadialGradientBrush::explicit_center() const {
  float x = parameter(entries_, 0);
  // The x coordinate alone decides: a centre given with a NaN x counts as unset whatever its y is.
  if (std::isnan(x)) return std::nullopt;
  return std::pair{x, parameter(entries_, 1)};
}

std::optional<std::pair<float, float>> RadialGradientBrush::explicit_radii() const {
  float radius_x = parameter(entries_, 2);
  // Written as a negation so that a NaN radius counts as unset too, just like -1.
  if (!(radius_x >= 0)) return std::nullopt;
  return std::pair{radius_x, parameter(entries_, 3)};
}

float RadialGradientBrush::shape() const { return parameter(entries_, 4); }

std::span<const GradientStop> RadialGradientBrush::stops() const {
  return real_stops(entries_, bookkeeping_entries);
}

// Width and height must already be in scaled units, as only the stored centre and radii are
// multiplied by the scale factor. For an area of 200 by 100 without a stored centre or radii, the
// centre is 100, 50; a circle gets the corner distance 111.8 for both radii, and an ellipse gets
// 141.4 and 70.7.
std::pair<float, float> RadialGradientBrush::radii_or_default_scaled(float width, float height,
                                                                     float scale_factor) const {
  constexpr float sqrt_2 = 1.4142135f;
  float cx = width / 2, cy = height / 2;
  if (auto center = explicit_center()) {
    cx = center->first * scale_factor;
    cy = center->second * scale_factor;
  }
  // The distance to the farther side counts when the centre is off the middle: with cx at 50 in a
  // width of 200, sx is 150. The default radius then reaches the farthest corner.
  float sx = std::max(cx, width - cx);
  float sy = std::max(cy, height - cy);
  float farthest_corner = std::hypot(sx, sy);
  bool circle = shape() == 0;
  float radius_x = parameter(entries_, 2);
  float radius_y = parameter(entries_, 3);
  // Times the square root of 2, an ellipse with the proportions of sx and sy passes exactly
  // through the farthest corner: (100 / 141.4)² and (50 / 70.7)² add up to 1.
  radius_x = radius_x >= 0 ? radius_x * scale_factor : circle ? farthest_corner : sx * sqrt_2;
  radius_y = radius_y >= 0 ? radius_y * scale_factor : circle ? farthest_corner : sy * sqrt_2;
  // The lower bound keeps both radii above zero for an explicit radius of 0 and for an empty area.
  return {std::max(radius_x, 0.001f), std::max(radius_y, 0.001f)};
}

bool operator==(const RadialGradientBrush& a, const RadialGradientBrush& b) {
  // Different sizes mean different stop counts, so the gradients differ whatever their parameters
  // are.
  if (a.entries_.size() != b.entries_.size()) return false;
  const GradientStops &x = a.entries_, &y = b.entries_;
  return same_or_both_nan(parameter(x, 0), parameter(y, 0)) && same_or_both_nan(parameter(x, 1), parameter(y, 1)) &&
         parameter(x, 2) == parameter(y, 2) && parameter(x, 3) == parameter(y, 3) &&
         parameter(x, 4) == parameter(y, 4) && std::ranges::equal(a.stops(), b.stops());
}

// ---- Conic ----

ConicGradientBrush::ConicGradientBrush() : ConicGradientBrush(make(0.0f, {})) {}

ConicGradientBrush ConicGradientBrush::make(float rotation, std::span<const GradientStop> stops) {
  ConicGradientBrush result(build_entries({rotation, nan, nan}, stops));
  // The stops are normalised before they are turned, so that the rotation starts from a list
  // covering 0 to 1. Entry 0 merely records the angle, as the turn itself goes into the stop
  // positions; whoever reads the stops must not apply the angle again.
  result.normalize_stops();
  if (std::fabs(rotation) > epsilon) result.apply_rotation(rotation);
  return result;
}

ConicGradientBrush ConicGradientBrush::with_center(float x, float y) const {
  ConicGradientBrush result = *this;
  std::span<GradientStop> all = mutable_entries(result.entries_, bookkeeping_entries);
  all[1].position = x;
  all[2].position = y;
  return result;
}

float ConicGradientBrush::rotation() const { return parameter(entries_, 0); }

std::optional<std::pair<float, float>> ConicGradientBrush::explicit_center() const {
  float x = parameter(entries_, 1);
  if (std::isnan(x)) return std::nullopt;
  return std::pair{x, parameter(entries_, 2)};
}

std::span<const GradientStop> ConicGradientBrush::stops() const {
  return real_stops(entries_, bookkeeping_entries);
}

namespace {

// The stop with the largest position among those `accept`ed; on ties the later one.
template <class Accept>
const GradientStop* last_largest(const std::vector<GradientStop>& stops, Accept accept) {
  const GradientStop* best = nullptr;
  for (const GradientStop& stop : stops)
    if (accept(stop.position) && (best == nullptr || stop.position >= best->position)) best = &stop;
  return best;
}

// The stop with the smallest position among those `accept`ed; on ties the earlier one.
template <class Accept>
const GradientStop* first_smallest(const std::vector<GradientStop>& stops, Accept accept) {
  const GradientStop* best = nullptr;
  for (const GradientStop& stop : stops)
    if (accept(stop.position) && (best == nullptr || stop.position < best->position)) best = &stop;
  return best;
}

// The stop at `at` between the nearest stops below (r) and above (s) it.
std::optional<GradientStop> bridging_stop(const GradientStop* r, const GradientStop* s, float at) {
  // The callers pick r strictly below and s strictly above the target, so the divisor is not zero.
  // With r at -0.2, s at 0.3 and the target 0, the fraction is 0.2 / 0.5 = 0.4. With a neighbour
  // on one side only, its colour is carried over unchanged.
  if (r != nullptr && s != nullptr)
    return GradientStop{
        ConicGradientBrush::interpolate_color(r->color, s->color, (at - r->position) / (s->position - r->position)),
        at};
  if (r != nullptr) return GradientStop{r->color, at};
  if (s != nullptr) return GradientStop{s->color, at};
  return std::nullopt;
}

// Takes the centre from the old entries and the angle from the argument, so replacing the stops
// loses neither.
GradientStops rebuild_conic(const GradientStops& old, const std::vector<GradientStop>& stops, float rotation) {
  return build_entries({rotation, parameter(old, 1), parameter(old, 2)}, stops);
}

}  // namespace

void ConicGradientBrush::normalize_stops() {
  std::span<const GradientStop> source = stops();
  bool has_zero = std::any_of(source.begin(), source.end(),
                              [](const GradientStop& stop) { return std::fabs(stop.position) < epsilon; });
  bool has_one = std::any_of(source.begin(), source.end(),
                             [](const GradientStop& stop) { return std::fabs(stop.position - 1) < epsilon; });
  // A NaN position counts as in range here, and only leaves with the filter below.
  bool in_range = std::none_of(source.begin(), source.end(),
                               [](const GradientStop& stop) { return stop.position < 0 || stop.position > 1; });
  // A list that already covers the range is kept exactly as given, including the order of its
  // stops.
  if (!source.empty() && in_range && has_zero && has_one) return;

  // A copy is needed because source points into entries_, which is replaced at the end.
  std::vector<GradientStop> list(source.begin(), source.end());
  if (!has_zero) {
    const GradientStop* r = last_largest(list, [](float p) { return p < 0; });
    const GradientStop* s = first_smallest(list, [](float p) { return p > 0; });
    // r and s point into the list, which an insertion may move. The new stop is computed by value
    // before that, and both pointers are looked up anew for the other end.
    if (auto stop = bridging_stop(r, s, 0.0f)) list.insert(list.begin(), *stop);
  }
  if (!has_one) {
    // A stop just inserted at 0 takes part here. A single stop at 1.5 first gives its colour to 0;
    // the stop at 1 is then mixed between 0 and 1.5, and so has that colour too.
    const GradientStop* r = last_largest(list, [](float p) { return p < 1; });
    const GradientStop* s = first_smallest(list, [](float p) { return p > 1; });
    if (auto stop = bridging_stop(r, s, 1.0f)) list.push_back(*stop);
  }
  // The filter must come after the bridging, because the stops outside the range decide the
  // colours at 0 and 1.
  if (!in_range && !list.empty())
    std::erase_if(list, [](const GradientStop& stop) { return !(stop.position >= 0 && stop.position <= 1); });
  if (list.empty()) list = {GradientStop{Color{}, 0.0f}, GradientStop{Color{}, 1.0f}};
  entries_ = rebuild_conic(entries_, list, rotation());
}

// Moves every stop by the fractional part of the turn, sorts them again and closes the circle with
// stops at 0 and 1. It expects the unturned stops: calling it on a list already turned would add
// the two angles.
void ConicGradientBrush::apply_rotation(float rotation) {
  float turns = rotation / 360;
  // Subtracting the floor gives a fraction from 0 up to 1 for negative angles too: -90 degrees is
  // -0.25 turns and becomes 0.75, and 450 degrees becomes 0.25.
  float fraction = turns - std::floor(turns);
  std::span<const GradientStop> source = stops();
  // Whole turns such as 360 leave the stops where they are, but the angle is still recorded.
  if (std::fabs(fraction) < epsilon) {
    std::vector<GradientStop> unchanged(source.begin(), source.end());
    entries_ = rebuild_conic(entries_, unchanged, rotation);
    return;
  }
  std::vector<GradientStop> list(source.begin(), source.end());
  // Otherwise the former stops at 0 and at 1 would meet at the same rotated position.
  if (!list.empty() && std::fabs(list.front().position) < epsilon) list.front().position = epsilon;
  for (GradientStop& stop : list) {
    // Positions past the end wrap round. After a quarter turn the former stop at 1 lands on 0.25
    // and the one at 0 just an epsilon behind it, so the sort puts the end colour before the start
    // colour.
    float p = std::fmod(stop.position + fraction, 1.0f);
    stop.position = p < 0 ? p + 1 : p;
  }
  // Stops of different colours that landed on one position are pulled apart, so the sort
  // cannot swap them into a hard edge the wrong way round.
  std::size_t n = list.size();
  if (n >= 2) {
    auto separate = [](GradientStop& first, GradientStop& second) {
      // Stops of one colour may stay together, as their order makes no visible difference. The
      // clamps keep the shifted positions within 0 to 1.
      if (std::fabs(first.position - second.position) < epsilon && first.color != second.color) {
        first.position = std::max(first.position - epsilon, 0.0f);
        second.position = std::min(second.position + epsilon, 1.0f);
      }
    };
    for (std::size_t i = 0; i + 1 < n; ++i) separate(list[i], list[i + 1]);
    // On the circle the last stop is followed by the first, so this pair needs the same treatment.
    separate(list[n - 1], list[0]);
  }
  sort_by_position(list);
  auto has_stop_near = [&](float target) {
    return std::any_of(list.begin(), list.end(),
                       [&](const GradientStop& stop) { return std::fabs(stop.position - target) < epsilon; });
  };
  if (!list.empty() && !has_stop_near(0.0f)) {
    const GradientStop last = list.back(), first = list.front();
    // The distance from the last stop across the seam to the first. With the last at 0.9 and the
    // first at 0.3 the gap is 0.4, and position 0 lies 0.1 / 0.4 = 0.25 of the way.
    float gap = (1 - last.position) + first.position;
    // When the gap is practically nothing the division is skipped and the last colour is taken.
    Color color = gap > epsilon ? interpolate_color(last.color, first.color, (1 - last.position) / gap) : last.color;
    list.insert(list.begin(), GradientStop{color, 0.0f});
  }
  // Positions 1 and 0 are the same direction on the circle, so they share one colour. The front
  // stop is the one at 0 by now, given or just inserted.
  if (!list.empty() && !has_stop_near(1.0f)) list.push_back(GradientStop{list.front().color, 1.0f});
  entries_ = rebuild_conic(entries_, list, rotation);
}

// Weights each channel by its alpha, so a transparent colour does not tint the result. Halfway
// from opaque red to fully transparent blue, red stays at 255, blue is 0 and alpha is 127.5, cut
// to 127.
Color ConicGradientBrush::interpolate_color(const Color& c1, const Color& c2, float t) {
  float a1 = c1.alpha / 255.0f, a2 = c2.alpha / 255.0f;
  float a = (1 - t) * a1 + t * a2;
  // Avoids dividing by a zero alpha below; the negated form also catches NaN.
  if (!(a > 0)) return Color{};
  auto channel = [&](std::uint8_t x1, std::uint8_t x2) {
    return truncate_channel(((1 - t) * a1 * static_cast<float>(x1) + t * a2 * static_cast<float>(x2)) / a);
  };
  return {channel(c1.red, c2.red), channel(c1.green, c2.green), channel(c1.blue, c2.blue), truncate_channel(a * 255)};
}

bool operator==(const ConicGradientBrush& a, const ConicGradientBrush& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  const GradientStops &x = a.entries_, &y = b.entries_;
  return parameter(x, 0) == parameter(y, 0) && same_or_both_nan(parameter(x, 1), parameter(y, 1)) &&
         same_or_both_nan(parameter(x, 2), parameter(y, 2)) && std::ranges::equal(a.stops(), b.stops());
}

// ---- Brush ----

Color Brush::color() const {
  switch (kind()) {
    case BrushKind::solid_color: return *as_solid_color();
    // A gradient is represented by the colour of its first stop, or by the default colour when it
    // has none.
    case BrushKind::linear_gradient: return first_stop_color(*as_linear_gradient());
    case BrushKind::radial_gradient: return first_stop_color(*as_radial_gradient());
    case BrushKind::conic_gradient: return first_stop_color(*as_conic_gradient());
  }
  i_tarno_common::internal_error("brush of unknown kind");
}

namespace {

// The colour functions keep every kind; linear results are built as one new vector of the
// needed size, radial and conic ones as a detached copy of the source's.
template <class F>
Brush map_colors(const Brush& brush, F change) {
  switch (brush.kind()) {
    case BrushKind::solid_color: return change(*brush.as_solid_color());
    case BrushKind::linear_gradient: {
      const LinearGradientBrush& linear = *brush.as_linear_gradient();
      std::span<const GradientStop> source = linear.stops();
      GradientStops entries = GradientStops::alloc_with_capacity(1 + source.size());
      // The angle entry is written separately, so that change is applied to real stops only.
      entries.push({Color{}, linear.angle()});
      for (const GradientStop& stop : source) entries.push({change(stop.color), stop.position});
      return GradientAccess::wrap<LinearGradientBrush>(std::move(entries));
    }
    case BrushKind::radial_gradient: return GradientAccess::with_stop_colors(*brush.as_radial_gradient(), change);
    case BrushKind::conic_gradient: return GradientAccess::with_stop_colors(*brush.as_conic_gradient(), change);
  }
  i_tarno_common::internal_error("brush of unknown kind");
}

// A gradient brush with its real stop colours changed, everything else as it is.
template <class F>
Brush map_gradient_stop_colors(const Brush& brush, F change) {
  switch (brush.kind()) {
    // Interpolate deals with solid colours before it calls this, so one arriving here is a broken
    // invariant.
    case BrushKind::solid_color: i_tarno_common::internal_error("solid colour where a gradient was expected");
    case BrushKind::linear_gradient: return GradientAccess::with_stop_colors(*brush.as_linear_gradient(), change);
    case BrushKind::radial_gradient: return GradientAccess::with_stop_colors(*brush.as_radial_gradient(), change);
    case BrushKind::conic_gradient: return GradientAccess::with_stop_colors(*brush.as_conic_gradient(), change);
  }
  i_tarno_common::internal_error("brush of unknown kind");
}

// Of two gradients of one kind, the one with more entries is copied (`self` on a tie) and
// moved towards the other by `u`, the progress seen from the copied one.
struct Blend {
  // These refer to the entries of the caller's gradients, so a Blend must not outlive them.
  const GradientStops& a;
  const GradientStops& b;
  float u;
};

Blend blend_order(const GradientStops& self, const GradientStops& target, float t) {
  // The progress is turned round along with the roles. With 4 entries in self, 6 in target and t =
  // 0.25, target is copied and moved 0.75 of the way back to self.
  if (target.size() > self.size()) return {target, self, 1 - t};
  return {self, target, t};
}

// Stops present in both move and change colour together; the further stops of the larger
// gradient slide towards position 1 and take their colour from `surplus_color`.
template <class SurplusColor>
void blend_stops(std::span<GradientStop> out, std::span<const GradientStop> a, std::span<const GradientStop> b,
                 float u, SurplusColor surplus_color) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < b.size()) {
      out[i].color = b[i].color.mix(a[i].color, u);
      out[i].position = lerp(a[i].position, b[i].position, u);
      continue;
    }
    // At u = 0.5 a stop at 0.5 reaches 0.75, and at u = 1 all surplus stops sit at 1. If the
    // larger gradient is the target, u falls as t grows, so they spread out from 1 instead.
    out[i].position = a[i].position + (1 - a[i].position) * u;
    out[i].color = surplus_color(a[i].color);
  }
}

template <class Gradient>
Gradient blend_linear_or_conic(const Gradient& self, const Gradient& target, float t) {
  constexpr std::size_t k = Gradient::bookkeeping_entries;
  Blend blend = blend_order(self.entries(), target.entries(), t);
  // Only the detached copy is written, so blend.a keeps supplying the unblended values while out
  // is filled.
  GradientStops result = blend.a;
  std::span<GradientStop> out = mutable_entries(result, k);
  const float u = blend.u;
  // Angles are blended as plain numbers, not along the shorter way round: halfway from 350 to 10
  // is 180.
  out[0].position = lerp(parameter(blend.a, 0), parameter(blend.b, 0), u);
  if constexpr (std::is_same_v<Gradient, ConicGradientBrush>) {
    // With a centre set on one side only there is nothing to blend, so the copied gradient's
    // coordinates stand until u reaches 1. The NaN of an unset centre must not enter lerp, where
    // it would spoil the other side's value.
    bool both_explicit = !std::isnan(parameter(blend.a, 1)) && !std::isnan(parameter(blend.b, 1));
    for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
      if (both_explicit)
        out[i].position = lerp(parameter(blend.a, i), parameter(blend.b, i), u);
      else if (u >= 1)
        out[i].position = parameter(blend.b, i);
    }
  }
  blend_stops(out.subspan(k), real_stops(blend.a, k), real_stops(blend.b, k), u, [](Color c) { return c; });
  return GradientAccess::wrap<Gradient>(std::move(result));
}

RadialGradientBrush blend_radial(const RadialGradientBrush& self, const RadialGradientBrush& target, float t) {
  constexpr std::size_t k = RadialGradientBrush::bookkeeping_entries;
  // The parameters are read by direction, from self to target with t, while the stops follow the
  // larger gradient with u. Using blend.a for the parameters would make their jump depend on which
  // side has more stops.
  const GradientStops& from = self.entries();
  const GradientStops& to = target.entries();
  Blend blend = blend_order(from, to, t);
  GradientStops result = blend.a;
  std::span<GradientStop> out = mutable_entries(result, k);
  // Parameters that only one side sets cannot be blended: they jump at the very end.
  auto jump = [&](std::size_t i) { return t >= 1 ? parameter(to, i) : parameter(from, i); };
  auto blended = [&](std::size_t i) { return lerp(parameter(from, i), parameter(to, i), t); };
  bool both_centres = !std::isnan(parameter(from, 0)) && !std::isnan(parameter(to, 0));
  out[0].position = both_centres ? blended(0) : jump(0);
  out[1].position = both_centres ? blended(1) : jump(1);
  bool both_radii_x = parameter(from, 2) >= 0 && parameter(to, 2) >= 0;
  out[2].position = both_radii_x ? blended(2) : jump(2);
  out[3].position = parameter(from, 3) >= 0 && parameter(to, 3) >= 0 ? blended(3) : jump(3);
  // While both radii are being blended, one ellipse among the two makes the result an ellipse. A
  // circle of 10 on its way to an ellipse of 20 by 40 is 15 by 25 halfway, which is no circle. At
  // t = 1 the target's own shape is taken.
  if (both_radii_x && t < 1)
    out[4].position = parameter(from, 4) != 0 || parameter(to, 4) != 0 ? 1.0f : 0.0f;
  else
    out[4].position = jump(4);
  std::span<const GradientStop> b_stops = real_stops(blend.b, k);
  // Surplus stops fade to the last colour of the smaller gradient as they slide to its end, so
  // they blend in there. Without any stop to fade to, the default colour serves.
  const Color fade_to = b_stops.empty() ? Color{} : b_stops.back().color;
  const float u = blend.u;
  blend_stops(out.subspan(k), real_stops(blend.a, k), b_stops, u, [&](Color c) { return fade_to.mix(c, u); });
  return GradientAccess::wrap<RadialGradientBrush>(std::move(result));
}

}  // namespace

Brush Brush::with_alpha(float alpha) const {
  return map_colors(*this, [alpha](Color c) { return c.with_alpha(alpha); });
}

Brush Brush::transparentize(float factor) const {
  return map_colors(*this, [factor](Color c) { return c.transparentize(factor); });
}

Brush Brush::darker(float factor) const {
  return map_colors(*this, [factor](Color c) { return c.darker(factor); });
}

Brush Brush::brighter(float factor) const {
  return map_colors(*this, [factor](Color c) { return c.brighter(factor); });
}

bool Brush::is_fully_transparent() const {
  const Color* solid = as_solid_color();
  // A gradient answers false even when all its stops have alpha 0; callers may use this to skip
  // drawing but not to detect every invisible brush.
  return solid != nullptr && solid->alpha == 0;
}

bool Brush::is_fully_opaque() const {
  switch (kind()) {
    case BrushKind::solid_color: return as_solid_color()->alpha == 255;
    case BrushKind::linear_gradient: return all_stops_opaque(*as_linear_gradient());
    case BrushKind::radial_gradient: return all_stops_opaque(*as_radial_gradient());
    case BrushKind::conic_gradient: return all_stops_opaque(*as_conic_gradient());
  }
  i_tarno_common::internal_error("brush of unknown kind");
}

Brush Brush::interpolate(const Brush& target, float t) const {
  const Color* from_solid = as_solid_color();
  const Color* to_solid = target.as_solid_color();
  if (from_solid != nullptr && to_solid != nullptr) return to_solid->mix(*from_solid, t);
  if (from_solid != nullptr)
    return map_gradient_stop_colors(target, [&](Color c) { return c.mix(*from_solid, t); });
  // The gradient is the start here, so its own share shrinks from 1 to 0. At t = 1 the result is
  // still a gradient, with all its stops in the solid colour.
  if (to_solid != nullptr) return map_gradient_stop_colors(*this, [&](Color c) { return c.mix(*to_solid, 1 - t); });
  if (kind() != target.kind()) {
    // Stops of different kinds cannot be matched: pass through one solid colour instead.
    Brush middle = color().mix(target.color(), t);
    // Each half is stretched to a full run: t = 0.25 is halfway to the middle colour and t = 0.75
    // halfway from it to the target. Both halves meet at 0.5 in that single colour, so the change
    // of kind does not show. The recursion ends after one step, because middle is solid.
    if (t < 0.5f) return interpolate(middle, 2 * t);
    return middle.interpolate(target, 2 * t - 1);
  }
  switch (kind()) {
    // Two solid colours were handled at the top, so this case leads to the error below.
    case BrushKind::solid_color: break;
    case BrushKind::linear_gradient:
      return blend_linear_or_conic(*as_linear_gradient(), *target.as_linear_gradient(), t);
    case BrushKind::radial_gradient: return blend_radial(*as_radial_gradient(), *target.as_radial_gradient(), t);
    case BrushKind::conic_gradient:
      return blend_linear_or_conic(*as_conic_gradient(), *target.as_conic_gradient(), t);
  }
  i_tarno_common::internal_error("solid colours reached the gradient blend");
}

}  // namespace i_tarno_core::graphics
