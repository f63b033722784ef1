// The value rules of the evaluator's operators and casts: binary and unary
// operators, minimum and maximum, the casts that change a value's kind, and what a
// gradient's stop takes of its evaluated colour and position.
//
// The compiler has inserted the conversions the typing needs, so these meet
// well-typed operands, except `Value::Void`, the absence of a value, which
// counts as the zero value of the other operand. A combination the typed
// program never produces (what the user is typing may still reach one) gives
// none and is logged once per kind of combination.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/types/langtype.h"
#include "core/graphics/brush.h"
#include "core/layout/layout_info.h"
#include "interpreter/value.h"

namespace tarno_interpreter::eval {

// `op` is one of + - * / = ! < > ≤ ≥ & |.
std::optional<Value> binary_op(char32_t op, Value lhs, Value rhs);
// The same rules, with nothing logged for a combination they do not name: for a caller
// that meets the operands of text being typed, which the build will reject.
std::optional<Value> unlogged_binary_op(char32_t op, Value lhs, Value rhs);

// `op` is one of ! + -.
std::optional<Value> unary_op(char32_t op, Value operand);
std::optional<Value> unlogged_unary_op(char32_t op, Value operand);

// The smaller (`Min`) or larger of two numbers; a NaN on the right is passed
// over, one on the left gives the right. Void when either is no number.
Value min_max(i_tarno_compiler::MinMaxOp op, const Value& lhs, const Value& rhs);

// The value cast to `to`: a number to an integer (saturating, NaN 0), to a
// string (with `decimal_separator`) or to a colour (0xAARRGGBB, saturating);
// a brush to its colour; an enumeration value to its name. Anything else
// passes unchanged.
Value cast(Value value, const i_tarno_compiler::Type& to, char32_t decimal_separator);

// The stop of a gradient whose colour and position evaluated to these: the colour of a
// solid brush, else transparent black (a gradient included); the position as a float,
// else 0.
i_tarno_core::graphics::GradientStop gradient_stop(const Value& color, const Value& position);

// The run-time curve of the compiler's easing curve.
Value easing_curve_value(const i_tarno_compiler::EasingCurve& curve);

// A layout information struct with the six number fields; none when one is
// missing or no number.
std::optional<i_tarno_core::layout::LayoutInfo> layout_info_from_value(const Value& value);
Value layout_info_to_value(const i_tarno_core::layout::LayoutInfo& info);

// Logs `message` through the run-time log the first time this thread sees it.
void log_once(const std::string& message);

// What the console says of a text past the budget of made texts: "A {what} of {bytes}
// bytes was refused…", of "more than" the budget when `bytes` is 0.
std::string refused_text_message(std::string_view what, std::size_t bytes);

// The bytes of a made text that count as one step of its evaluation.
inline constexpr std::size_t kBytesPerStep = 256;

}  // namespace tarno_interpreter::eval
