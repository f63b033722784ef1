/*
 * Turns a brush kind, an angle, a colour and a list of gradient stops into source text or a
 * run-time brush, edits the stop list, and converts colours to and from text. Rows are read
 * through `stop_at` and written through `stop_value`, so the record layout sits in those two.
 * Gradient text and run-time brushes both go through `sorted_gradient_stops`, while the editing
 * and suggesting functions take the list as it stands and count on it being in position order. The
 * `on_` functions wrap the others to exchange records or quoted text.
 */
#include "lsp/preview/panels/brushes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "core/model/model.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/panels/value_texts.h"
#include "lsp/preview/ui/api_types.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::GradientStop;
using i_tarno_core::model::VecModel;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// A conic start angle no larger than this counts as zero and is left out of the text.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// The colour of a suggested stop when the list has none to borrow from.
constexpr Color kGrey{128, 128, 128, 255};

// Orders floats by the IEEE total order: -0 before +0, NaNs by sign at the ends.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // For a negative float the shift yields 0x7fffffff, so every bit but the sign is flipped and
  // larger magnitudes get smaller keys. For a positive one it yields 0. So -0 (0x80000000) becomes
  // -1, just below the key 0 of +0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}
// Stays a strict order even when a position is NaN, which `std::stable_sort` requires and plain
// `<` would not give.
bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

float clamp01(float value) { return std::isnan(value) ? value : std::clamp(value, 0.0f, 1.0f); }

Value stop_value(const GradientStop& stop) {
  return Value(Struct{{"color", Value::from(stop.color)}, {"position", Value::number(stop.position)}});
}

// Gives nothing when the row has no data or holds something other than a record; callers treat
// that as the end of the usable list or fall back to a default.
std::optional<GradientStop> stop_at(const StopList& stops, std::size_t row) {
  std::optional<Value> data = stops.row_data(row);
  const Struct* record = data ? data->get_if<Struct>() : nullptr;
  if (record == nullptr) return std::nullopt;
  return GradientStop{ui::field_or<Color>(*record, "color", Color{}), ui::field_or<float>(*record, "position", 0.0f)};
}

std::string two_decimals(float value) { return fmt::format("{:.2f}", value); }

// The stop between two neighbours at `factor` of the way.
GradientStop between(const GradientStop& previous, const GradientStop& next, float factor) {
  // The clamp keeps rounding from pushing the result past a neighbour. Minimum and maximum are
  // taken because `suggest_gradient_stop_at_row` passes neighbours in list order, which need not
  // be ascending.
  const float position = std::clamp(previous.position + (next.position - previous.position) * factor,
                                    std::min(previous.position, next.position),
                                    std::max(previous.position, next.position));
  return {next.color.mix(previous.color, factor), position};
}

}  // namespace

std::string color_text(Color color) {
  // Opaque red gives "#ff0000"; the same red with alpha 128 gives "#ff000080".
  if (color.alpha == 255) return fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha);
}

std::vector<GradientStop> sorted_gradient_stops(const StopList& stops) {
  std::vector<GradientStop> out;
  const std::size_t count = stops.row_count();
  for (std::size_t row = 0; row < count; ++row) {
    std::optional<GradientStop> stop = stop_at(stops, row);
    if (!stop) break;
    out.push_back(*stop);
  }
  // Stability matters for stops at one position: their list order decides which colour comes first
  // at a hard edge.
  std::stable_sort(out.begin(), out.end(),
                   [](const GradientStop& a, const GradientStop& b) { return total_less(a.position, b.position); });
  return out;
}

std::string stops_as_string(const StopList& stops) {
  std::string out;
  // Each stop brings its own leading comma, since the text is appended after the angle or after
  // `circle`. An opaque red stop at 0.5 adds ", #ff0000 50.00%".
  for (const GradientStop& stop : sorted_gradient_stops(stops))
    out += ", " + color_text(stop.color) + " " + two_decimals(stop.position * 100.0f) + "%";
  return out;
}

std::string as_tarno_brush(ui::BrushKind kind, float angle, Color color, const StopList& stops) {
  switch (kind) {
    case ui::BrushKind::solid: return color_text(color);
    case ui::BrushKind::linear: return "@linear-gradient(" + float_text(angle) + "deg" + stops_as_string(stops) + ")";
    case ui::BrushKind::radial: return "@radial-gradient(circle" + stops_as_string(stops) + ")";
    case ui::BrushKind::conic: {
      // `fmod` keeps the sign of the angle, so a negative remainder is moved up by one turn: -90
      // becomes 270, and 450 becomes 90.
      float start = std::fmod(angle, 360.0f);
      if (start < 0) start += 360.0f;
      std::string text = "@conic-gradient(";
      if (std::fabs(start) > kEpsilon) text += "from " + float_text(start) + "deg, ";
      // The separators are written here rather than by `stops_as_string`, because the first stop
      // follows either the bracket or a "from" part that already ends in a comma. Positions become
      // degrees: 0.25 is 90deg.
      bool first = true;
      for (const GradientStop& stop : sorted_gradient_stops(stops)) {
        if (!first) text += ", ";
        first = false;
        text += color_text(stop.color) + " " + float_text(stop.position * 360.0f) + "deg";
      }
      return text + ")";
    }
  }
  return color_text(color);
}

Brush create_brush(ui::BrushKind kind, float angle, Color color, const StopList& stops) {
  const std::vector<GradientStop> sorted = sorted_gradient_stops(stops);
  switch (kind) {
    case ui::BrushKind::solid: return Brush(color);
    case ui::BrushKind::linear: return Brush(i_tarno_core::graphics::LinearGradientBrush::make(angle, sorted));
    // The 0 selects the circle, in line with the `circle` that `as_tarno_brush` writes.
    case ui::BrushKind::radial: return Brush(i_tarno_core::graphics::RadialGradientBrush::make(0, sorted));
    case ui::BrushKind::conic: return Brush(i_tarno_core::graphics::ConicGradientBrush::make(angle, sorted));
  }
  return Brush(color);
}

// Scans for the first row whose position is not below the key, so a new stop at 0.5 in a list of
// 0, 0.5 and 1 goes to row 1, ahead of its equal. A list that is not vector-backed stays as it is
// and the result is 0.
std::int32_t add_gradient_stop(const StopList& stops, const GradientStop& stop) {
  auto* list = stops.as<VecModel<Value>>();
  if (list == nullptr) return 0;
  const float key = clamp01(stop.position);
  std::size_t row = 0;
  const std::size_t count = list->row_count();
  for (; row < count; ++row) {
    std::optional<GradientStop> existing = stop_at(stops, row);
    if (!existing) {
      // A row that cannot be read ends the search, and the stop is appended after all rows.
      row = count;
      break;
    }
    if (!total_less(existing->position, key)) break;
  }
  (void)list->insert_row(row, stop_value(stop));
  return static_cast<std::int32_t>(row);
}

// Copies the row values into a new vector-backed list, which the editing functions accept. A row
// without data is skipped and the copy goes on, unlike in `sorted_gradient_stops`, which ends
// there.
StopList clone_gradient_stops(const StopList& stops) {
  std::vector<Value> rows;
  const std::size_t count = stops.row_count();
  for (std::size_t row = 0; row < count; ++row)
    if (std::optional<Value> data = stops.row_data(row)) rows.push_back(std::move(*data));
  return VecModel<Value>::make(std::move(rows));
}

GradientStop suggest_gradient_stop_at_position(const StopList& stops, float position) {
  const float p = clamp01(position);
  const std::size_t count = stops.row_count();
  std::optional<GradientStop> first = count > 0 ? stop_at(stops, 0) : std::nullopt;
  if (!first) return {kGrey, p};
  std::optional<GradientStop> last = stop_at(stops, count - 1);
  // The ends of the range act as stops in the first and the last colour until real neighbours
  // replace them. With a first stop at 0.2, position 0.1 lies halfway between 0 and 0.2 and gets
  // the first colour.
  GradientStop previous{first->color, 0};
  GradientStop next{last ? last->color : first->color, 1};
  for (std::size_t row = 0; row < count; ++row) {
    std::optional<GradientStop> stop = stop_at(stops, row);
    if (!stop) break;
    if (stop->position > p) {
      next = *stop;
      break;
    }
    // Not a plain else: a stop at NaN fails both tests and is passed over.
    if (stop->position <= p) previous = *stop;
  }
  // Both neighbours at one place: the earlier one's colour there.
  const float span = next.position - previous.position;
  const float factor = span == 0 ? 0 : (p - previous.position) / span;
  return between(previous, next, factor);
}

GradientStop suggest_gradient_stop_at_row(const StopList& stops, std::int32_t row) {
  if (stops.is_empty() || row < 0) return {kGrey, 0};
  const std::size_t count = stops.row_count();
  const auto index = static_cast<std::size_t>(row);
  if (index > count) return {kGrey, 0};
  if (index == 0) {
    std::optional<GradientStop> first = stop_at(stops, 0);
    return {first ? first->color : kGrey, 0};
  }
  if (index == count) {
    std::optional<GradientStop> last = stop_at(stops, count - 1);
    return {last ? last->color : kGrey, 1};
  }
  std::optional<GradientStop> a = stop_at(stops, index - 1);
  std::optional<GradientStop> b = stop_at(stops, index);
  if (!a || !b) return {kGrey, 0};
  return between(*a, *b, 0.5f);
}

void remove_gradient_stop(const StopList& stops, std::int32_t row) {
  auto* list = stops.as<VecModel<Value>>();
  if (list == nullptr || row < 0 || static_cast<std::size_t>(row) >= list->row_count()) return;
  (void)list->remove_row(static_cast<std::size_t>(row));
}

// Writes the new position first, then swaps the stop with its neighbours until it is in order
// again, assuming the other stops already are. In 0, 0.3, 0.6, 1, moving row 1 to 0.8 swaps it
// past 0.6 and returns 2. The strict comparisons stop it beside an equal position, so it never
// passes an equal and the loop ends.
std::int32_t move_gradient_stop(const StopList& stops, std::int32_t row, float position) {
  auto* list = stops.as<VecModel<Value>>();
  if (list == nullptr || row < 0 || static_cast<std::size_t>(row) >= list->row_count()) return row;
  std::size_t i = static_cast<std::size_t>(row);
  std::optional<GradientStop> moved = stop_at(stops, i);
  if (!moved) return row;
  moved->position = position;
  list->set_row_data(i, stop_value(*moved));
  // Both rows are read before either is written, or one stop would be lost. The values are
  // dereferenced unchecked, so call it only for rows that have just been read or written.
  auto swap = [&](std::size_t a, std::size_t b) {
    std::optional<Value> first = list->row_data(a);
    std::optional<Value> second = list->row_data(b);
    list->set_row_data(a, std::move(*second));
    list->set_row_data(b, std::move(*first));
  };
  for (;;) {
    const std::size_t previous = i == 0 ? 0 : i - 1;
    std::optional<GradientStop> before = stop_at(stops, previous);
    if (i > 0 && before && total_less(position, before->position)) {
      swap(i, i - 1);
      --i;
      continue;
    }
    std::optional<GradientStop> after = i + 1 < list->row_count() ? stop_at(stops, i + 1) : std::nullopt;
    if (after && total_less(after->position, position)) {
      swap(i, i + 1);
      ++i;
      continue;
    }
    break;
  }
  return static_cast<std::int32_t>(i);
}

Color string_to_color(std::string_view text) {
  std::optional<std::uint32_t> argb = i_tarno_common::parse_color_literal(text);
  // The literal for transparent black gives this same colour; `string_is_color` tells the two
  // cases apart.
  if (!argb) return Color{0, 0, 0, 0};
  return Color::from_packed_argb(*argb);
}

bool string_is_color(std::string_view text) { return i_tarno_common::parse_color_literal(text).has_value(); }

Color rgba_to_color(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t alpha) {
  for (std::int32_t channel : {red, green, blue, alpha})
    if (static_cast<std::uint32_t>(channel) >= 256) return Color{0, 0, 0, 0};
  return Color{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue),
               static_cast<std::uint8_t>(alpha)};
}

ColorData color_to_data(Color color) {
  // The values follow the declaration order of `ColorData`, alpha before blue, green and red.
  // `hex` carries neither "#" nor alpha.
  return {fmt::format("{:02x}{:02x}{:02x}", color.red, color.green, color.blue), color_text(color), color.alpha,
          color.blue, color.green, color.red};
}

std::string short_hex(Color color) {
  if (color.alpha == 255) return fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha);
}

std::string on_as_json_brush(ui::BrushKind kind, float angle, Color color, const StopList& stops) {
  // The text is quoted without escaping, so `as_tarno_brush` must not produce a quote or a
  // backslash.
  return "\"" + as_tarno_brush(kind, angle, color, stops) + "\"";
}

std::int32_t on_add_gradient_stop(const StopList& stops, const Struct& stop) {
  return add_gradient_stop(stops, {ui::field_or<Color>(stop, "color", Color{}), ui::field_or<float>(stop, "position", 0.0f)});
}

Struct on_suggest_gradient_stop_at_position(const StopList& stops, float position) {
  // `stop_value` builds a record in every case, so the pointer is not null.
  return *stop_value(suggest_gradient_stop_at_position(stops, position)).get_if<Struct>();
}

Struct on_suggest_gradient_stop_at_row(const StopList& stops, std::int32_t row) {
  return *stop_value(suggest_gradient_stop_at_row(stops, row)).get_if<Struct>();
}

Struct on_color_to_data(Color color) {
  const ColorData data = color_to_data(color);
  return Struct{{"hex", Value::string(data.hex)},     {"text", Value::string(data.text)},
                {"short-hex", Value::string(short_hex(color))},
                {"alpha", Value::number(data.alpha)}, {"blue", Value::number(data.blue)},
                {"green", Value::number(data.green)}, {"red", Value::number(data.red)}};
}

}  // namespace tarno_lsp::preview
