// The colour and gradient picker's side of the engine: the brush text its state writes
// into the source, the run-time brush it previews, its editable stop list kept in
// position order as stops are added, moved and removed, the stop it suggests next, and
// the colour texts and decomposed colours of its input fields. Stop lists are the UI's
// lists of `GradientStop` records; the editing operations change only the vector-backed
// list that `clone_gradient_stops` makes and leave any other list alone. Keeps nothing
// between calls. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "interpreter/value.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

using StopList = tarno_interpreter::ModelValue;

// The stops ordered by position (IEEE total order, stably); reading ends at the first
// row the list does not give.
std::vector<i_tarno_core::graphics::GradientStop> sorted_gradient_stops(const StopList& stops);
// ", " + colour + " " + position in percent with two decimals, per stop.
std::string stops_as_string(const StopList& stops);
// The brush as the source writes it: a colour, or a linear, radial or conic gradient.
std::string as_tarno_brush(ui::BrushKind kind, float angle, i_tarno_core::graphics::Color color,
                           const StopList& stops);
i_tarno_core::graphics::Brush create_brush(ui::BrushKind kind, float angle, i_tarno_core::graphics::Color color,
                                           const StopList& stops);

// The row the stop went to: before the first stop at or after its position (clamped).
std::int32_t add_gradient_stop(const StopList& stops, const i_tarno_core::graphics::GradientStop& stop);
StopList clone_gradient_stops(const StopList& stops);
i_tarno_core::graphics::GradientStop suggest_gradient_stop_at_position(const StopList& stops, float position);
i_tarno_core::graphics::GradientStop suggest_gradient_stop_at_row(const StopList& stops, std::int32_t row);
void remove_gradient_stop(const StopList& stops, std::int32_t row);
// The row the moved stop ends at.
std::int32_t move_gradient_stop(const StopList& stops, std::int32_t row, float position);

// "#" and six lower-case hexadecimal digits, two more for alpha only when not opaque.
std::string color_text(i_tarno_core::graphics::Color color);
// A "#" colour literal; anything else is transparent black.
i_tarno_core::graphics::Color string_to_color(std::string_view text);
bool string_is_color(std::string_view text);
// Transparent black when a channel is outside 0 to 255.
i_tarno_core::graphics::Color rgba_to_color(std::int32_t red, std::int32_t green, std::int32_t blue,
                                            std::int32_t alpha);

struct ColorData {
  std::string hex;
  std::string text;
  std::int32_t alpha = 0;
  std::int32_t blue = 0;
  std::int32_t green = 0;
  std::int32_t red = 0;
  friend bool operator==(const ColorData&, const ColorData&) = default;
};
ColorData color_to_data(i_tarno_core::graphics::Color color);
// "#rrggbb", or "#rrggbbaa" when the colour is not opaque.
std::string short_hex(i_tarno_core::graphics::Color color);

// Installs the brush, gradient-stop and colour callbacks of the picker.
// The handlers of the picker's callbacks that need more than the functions above: the brush
// text as a JSON string, a stop given as a `GradientStop` record, the suggested stop and
// the decomposed colour as records. The rest of its callbacks are answered by those
// functions themselves.
std::string on_as_json_brush(ui::BrushKind kind, float angle, i_tarno_core::graphics::Color color,
                             const StopList& stops);
std::int32_t on_add_gradient_stop(const StopList& stops, const tarno_interpreter::Struct& stop);
tarno_interpreter::Struct on_suggest_gradient_stop_at_position(const StopList& stops, float position);
tarno_interpreter::Struct on_suggest_gradient_stop_at_row(const StopList& stops, std::int32_t row);
tarno_interpreter::Struct on_color_to_data(i_tarno_core::graphics::Color color);

}  // namespace tarno_lsp::preview
