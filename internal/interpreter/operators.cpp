/*
 * Computes operators, casts and a few conversions directly on evaluated values. The logged and
 * unlogged entry points share `apply_binary` and `apply_unary` and differ only in a report flag;
 * both settle void operands first and then choose the rule by the kind of the operands. Structures
 * are added by reading them as layout information, merging the two and writing the result back as
 * a structure. Joining and comparing texts and comparing structures charge the step budget by the
 * size of the work. The only state kept between calls is the per-thread set of messages already
 * logged.
 */
#include "interpreter/operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/text_budget.h"
#include "common/utf8.h"
#include "core/debug_log.h"
#include "interpreter/step_budget.h"
#include "core/graphics/brush.h"
#include "core/string/number_text.h"

namespace tarno_interpreter::eval {

namespace {

using i_tarno_compiler::TypeKind;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::layout::LayoutInfo;

// Enough distinct messages for any document; past it nothing more is logged.
constexpr std::size_t kMostLoggedMessages = 1000;

std::string text_of(char32_t op) {
  std::string text;
  i_tarno_common::append_utf8(text, op);
  return text;
}

// Whether a combination no rule names is logged.
enum class Unsupported { logged, unlogged };

// The debug strings are built only when the combination is logged, so an unlogged caller does not
// pay for them.
std::optional<Value> unsupported_binary(Unsupported report, char32_t op, const Value& lhs, const Value& rhs) {
  if (report == Unsupported::logged)
    log_once("unsupported " + debug_string(lhs) + " " + text_of(op) + " " + debug_string(rhs));
  return std::nullopt;
}

std::optional<Value> unsupported_unary(Unsupported report, char32_t op, const Value& operand) {
  if (report == Unsupported::logged) log_once("unsupported " + text_of(op) + " " + debug_string(operand));
  return std::nullopt;
}

// The zero value of `other`'s kind, for a void operand beside it; void beside
// any other kind stays void.
Value zero_like(const Value& other) {
  // A void beside a brush, a structure or an enumeration value stays void, so `+` and the
  // orderings end as unsupported there, while equality compares with the void itself.
  switch (other.type()) {
    case ValueType::number: return Value::number(0);
    case ValueType::string: return Value(i_tarno_core::string::SharedString());
    case ValueType::boolean: return Value::boolean(false);
    default: return Value();
  }
}

bool is_logic(char32_t op) { return op == U'&' || op == U'|'; }

// None for an operator that is no ordering, which lets the callers report it as unsupported.
// Between numbers, each of the four is false when a side is NaN.
std::optional<bool> compare(char32_t op, auto lhs, auto rhs) {
  switch (op) {
    case U'<': return lhs < rhs;
    case U'>': return lhs > rhs;
    case U'≤': return lhs <= rhs;
    case U'≥': return lhs >= rhs;
    default: return std::nullopt;
  }
}

// `std::fmax` and `std::fmin` pass over a NaN on one side, so a NaN in one layout does not spread
// into the merged one.
float larger(float a, float b) { return std::fmax(a, b); }
float smaller(float a, float b) { return std::fmin(a, b); }

// Both constraints must hold at once, so the larger minimum and the smaller maximum win: 10 to 100
// merged with 20 to 50 gives 20 to 50. The smaller stretch wins too, so 0 with 1 gives 0.
LayoutInfo merge(const LayoutInfo& a, const LayoutInfo& b) {
  LayoutInfo merged;
  merged.min = larger(a.min, b.min);
  merged.min_percent = larger(a.min_percent, b.min_percent);
  merged.preferred = larger(a.preferred, b.preferred);
  merged.max = smaller(a.max, b.max);
  merged.max_percent = smaller(a.max_percent, b.max_percent);
  merged.stretch = smaller(a.stretch, b.stretch);
  return merged;
}

// A name against a literal, compared with a length the compiler knows.
template <std::size_t N>
bool is_named(const std::string& name, const char (&literal)[N]) {
  // `N` counts the literal's terminating zero: "max" has an `N` of 4 and matches names of 3 bytes.
  // The size test comes first, so `memcmp` never reads past the end of a shorter name.
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// One block for the joined text: short ones are put together on the stack first.
i_tarno_core::string::SharedString concatenate(std::string_view a, std::string_view b) {
  char buffer[256];
  if (a.size() + b.size() <= sizeof(buffer)) {
    // An empty view may have no bytes at all to copy from.
    if (!a.empty()) std::memcpy(buffer, a.data(), a.size());
    if (!b.empty()) std::memcpy(buffer + a.size(), b.data(), b.size());
    return i_tarno_core::string::SharedString(std::string_view(buffer, a.size() + b.size()));
  }
  // Past 256 bytes the text is joined on the heap; reserving the whole size first spares a second
  // allocation during the appends.
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return i_tarno_core::string::SharedString(joined);
}

}  // namespace

std::string refused_text_message(std::string_view what, std::size_t bytes) {
  // No refused text is really 0 bytes long, so 0 can stand for a text whose full size was not
  // counted.
  return "A " + std::string(what) + " of " +
         (bytes == 0 ? "more than " + std::to_string(i_tarno_common::kMadeTextBudget) : std::to_string(bytes)) +
         " bytes was refused: texts the program makes have at most " +
         std::to_string(i_tarno_common::kMadeTextBudget) + " bytes; it gives the empty text";
}

void log_once(const std::string& message) {
  // One set per thread needs no lock. Its size is tested before the insertion, so a full set stops
  // growing as well as logging.
  thread_local std::unordered_set<std::string> logged;
  if (logged.size() >= kMostLoggedMessages || !logged.insert(message).second) return;
  i_tarno_core::debug_log::log_message(message);
}

std::optional<LayoutInfo> layout_info_from_value(const Value& value) {
  const Struct* fields = value.get_if<Struct>();
  if (fields == nullptr) return std::nullopt;
  LayoutInfo info;
  // In the order the fields are kept: a structure of exactly these is read in one pass.
  static constexpr std::pair<std::string_view, float LayoutInfo::*> members[] = {
      {"max", &LayoutInfo::max},         {"max-percent", &LayoutInfo::max_percent},
      {"min", &LayoutInfo::min},         {"min-percent", &LayoutInfo::min_percent},
      {"preferred", &LayoutInfo::preferred}, {"stretch", &LayoutInfo::stretch},
  };
  // The names are checked position by position because the loop below pairs `stored[i]` with
  // `members[i]` by index alone. The table and this test must therefore keep the same order; a
  // structure with more, fewer or other fields takes the lookup by name.
  const Struct::Fields& stored = fields->fields();
  if (stored.size() == std::size(members) && is_named(stored[0].first, "max") &&
      is_named(stored[1].first, "max-percent") && is_named(stored[2].first, "min") &&
      is_named(stored[3].first, "min-percent") && is_named(stored[4].first, "preferred") &&
      is_named(stored[5].first, "stretch")) {
    bool all = true;
    for (std::size_t i = 0; i < stored.size() && all; ++i) {
      const double* number = stored[i].second.get_if<double>();
      all = number != nullptr;
      if (all) info.*members[i].second = static_cast<float>(*number);
    }
    // A field that is no number falls through to the lookup by name, which meets it again and
    // gives none.
    if (all) return info;
  }
  for (const auto& [name, member] : members) {
    // On this route additional fields are ignored; only the six named ones must be present and be
    // numbers.
    const Value* field = fields->get_canonical_field(name);
    const double* number = field != nullptr ? field->get_if<double>() : nullptr;
    if (number == nullptr) return std::nullopt;
    info.*member = static_cast<float>(*number);
  }
  return info;
}

Value layout_info_to_value(const LayoutInfo& info) {
  // In the order of the fields' names, so that each goes at the end: a layout
  // makes one of these per cell and orientation.
  Struct fields;
  fields.reserve(6);
  // The names and their order match the test in `layout_info_from_value`, so a structure made here
  // is read back in one pass.
  fields.set_field("max", Value::number(info.max));
  fields.set_field("max-percent", Value::number(info.max_percent));
  fields.set_field("min", Value::number(info.min));
  fields.set_field("min-percent", Value::number(info.min_percent));
  fields.set_field("preferred", Value::number(info.preferred));
  fields.set_field("stretch", Value::number(info.stretch));
  return Value(std::move(fields));
}

namespace {

// The fields two structures compare for the cost of one step of the evaluation.
constexpr std::size_t kFieldsPerStep = 16;

// Whether two structures have the same fields with equal values, compared field by field
// down to their leaves (fields the two share are not walked); `met` counts the fields
// compared.
bool structures_equal(const Value& a, const Value& b, std::size_t& met) {
  // The pairs still to compare wait in a vector instead of on the call stack, so deep nesting does
  // not use up the stack. They are pointers into the operands, which must stay unchanged until the
  // walk ends.
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [left, right] = pending.back();
    pending.pop_back();
    ++met;
    const Struct* left_fields = left->get_if<Struct>();
    const Struct* right_fields = right->get_if<Struct>();
    // A pair with a side that is no structure is a leaf and is left to the equality of `Value`.
    if (left_fields == nullptr || right_fields == nullptr) {
      if (!(*left == *right)) return false;
      continue;
    }
    const Struct::Fields& x = left_fields->fields();
    const Struct::Fields& y = right_fields->fields();
    // Two copies that share one field storage are equal without a walk, however many fields they
    // hold.
    if (&x == &y) continue;
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Fields are matched by position, which works because a structure keeps them in the order of
      // their names.
      if (x[i].first != y[i].first) return false;
      pending.emplace_back(&x[i].second, &y[i].second);
    }
  }
  return true;
}

std::optional<Value> apply_binary(Unsupported report, char32_t op, Value lhs, Value rhs) {
  // Two voids have no kind to borrow from each other, so the operator decides: void & void is
  // false, void + void is 0, and void = void compares 0 with 0 and is true.
  if (lhs.is_void() && rhs.is_void()) {
    lhs = is_logic(op) ? Value::boolean(false) : Value::number(0);
    rhs = lhs;
  } else if (lhs.is_void()) {
    // The void takes the kind of its neighbour before any rule is chosen: void + "a" joins the
    // empty text with "a", and void < 3 compares 0 with 3.
    lhs = zero_like(rhs);
  } else if (rhs.is_void()) {
    rhs = zero_like(lhs);
  }
  if (op == U'=' || op == U'!') {
    // Two long texts cost what their comparison reads, two structures the fields it meets.
    const auto* a = lhs.get_if<i_tarno_core::string::SharedString>();
    const auto* b = rhs.get_if<i_tarno_core::string::SharedString>();
    // A comparison reads no further than the shorter text: 1000 bytes against 5000 charge 1000 /
    // 256, which is 3 steps.
    if (a != nullptr && b != nullptr) charge_steps(std::min(a->size(), b->size()) / kBytesPerStep);
    if (lhs.get_if<Struct>() != nullptr && rhs.get_if<Struct>() != nullptr) {
      std::size_t met = 0;
      const bool equal = structures_equal(lhs, rhs, met);
      // Charged after the walk because only then is the count known; 40 fields met cost 40 / 16,
      // which is 2 steps.
      charge_steps(met / kFieldsPerStep);
      // Comparing with `op == U'='` turns the answer round for `!`: equal operands under `!` give
      // true == false, which is false.
      return Value::boolean(equal == (op == U'='));
    }
    return Value::boolean((lhs == rhs) == (op == U'='));
  }

  if (const double* a = lhs.get_if<double>()) {
    const double* b = rhs.get_if<double>();
    if (b == nullptr) return unsupported_binary(report, op, lhs, rhs);
    switch (op) {
      case U'+': return Value::number(*a + *b);
      case U'-': return Value::number(*a - *b);
      case U'*': return Value::number(*a * *b);
      // Floating-point division has no error case here: 1 / 0 gives infinity and 0 / 0 gives NaN.
      case U'/': return Value::number(*a / *b);
      default:
        if (auto result = compare(op, *a, *b)) return Value::boolean(*result);
        return unsupported_binary(report, op, lhs, rhs);
    }
  }
  if (const i_tarno_core::string::SharedString* a = lhs.get_if<i_tarno_core::string::SharedString>()) {
    const i_tarno_core::string::SharedString* b = rhs.get_if<i_tarno_core::string::SharedString>();
    if (b == nullptr) return unsupported_binary(report, op, lhs, rhs);
    if (op == U'+') {
      // Tested before anything is charged or copied. The refusal is logged each time it happens,
      // not once, and the operator still has a result, so the evaluation goes on with the empty
      // text.
      if (a->size() + b->size() > i_tarno_common::kMadeTextBudget) {
        i_tarno_core::debug_log::log_message(refused_text_message("joined text", a->size() + b->size()));
        return Value(i_tarno_core::string::SharedString());
      }
      // A long text costs its copy: counted as a step per few hundred bytes.
      charge_steps((a->size() + b->size()) / kBytesPerStep);
      return Value(concatenate(a->as_str(), b->as_str()));
    }
    // std::string_view compares as unsigned bytes: the first differing byte decides.
    charge_steps(std::min(a->size(), b->size()) / kBytesPerStep);
    // In UTF-8 this byte order is also the order of the code points, with no regard to language:
    // "Z" comes before "a".
    if (auto result = compare(op, a->as_str(), b->as_str())) return Value::boolean(*result);
    return unsupported_binary(report, op, lhs, rhs);
  }
  if (const bool* a = lhs.get_if<bool>()) {
    const bool* b = rhs.get_if<bool>();
    if (b == nullptr || !is_logic(op)) return unsupported_binary(report, op, lhs, rhs);
    // Both operands are evaluated by the time they arrive here, so nothing is short-circuited at
    // this point.
    return Value::boolean(op == U'&' ? (*a && *b) : (*a || *b));
  }
  // Adding structures has a meaning only for layout information; two structures of any other shape
  // give none.
  if (lhs.get_if<Struct>() != nullptr && rhs.get_if<Struct>() != nullptr && op == U'+') {
    auto a = layout_info_from_value(lhs);
    auto b = layout_info_from_value(rhs);
    if (!a || !b) {
      if (report == Unsupported::logged) log_once("unsupported struct + struct");
      return std::nullopt;
    }
    return layout_info_to_value(merge(*a, *b));
  }
  return unsupported_binary(report, op, lhs, rhs);
}

std::optional<Value> apply_unary(Unsupported report, char32_t op, Value operand) {
  // The void counts as the zero of the kind the operator works on: `!` turns false into true, and
  // both signs give plain 0.
  if (operand.is_void()) {
    if (op == U'!') return Value::boolean(true);
    if (op == U'+' || op == U'-') return Value::number(0);
    return unsupported_unary(report, op, operand);
  }
  if (const double* number = operand.get_if<double>()) {
    if (op == U'+') return operand;
    if (op == U'-') return Value::number(-*number);
  } else if (const bool* flag = operand.get_if<bool>()) {
    if (op == U'!') return Value::boolean(!*flag);
  }
  // A known operand kind with the wrong operator, such as `!` on a number or `-` on a boolean,
  // also ends here.
  return unsupported_unary(report, op, operand);
}

}  // namespace

std::optional<Value> binary_op(char32_t op, Value lhs, Value rhs) {
  return apply_binary(Unsupported::logged, op, std::move(lhs), std::move(rhs));
}

std::optional<Value> unlogged_binary_op(char32_t op, Value lhs, Value rhs) {
  return apply_binary(Unsupported::unlogged, op, std::move(lhs), std::move(rhs));
}

std::optional<Value> unary_op(char32_t op, Value operand) {
  return apply_unary(Unsupported::logged, op, std::move(operand));
}

std::optional<Value> unlogged_unary_op(char32_t op, Value operand) {
  return apply_unary(Unsupported::unlogged, op, std::move(operand));
}

Value min_max(i_tarno_compiler::MinMaxOp op, const Value& lhs, const Value& rhs) {
  const double* a = lhs.get_if<double>();
  const double* b = rhs.get_if<double>();
  if (a == nullptr || b == nullptr) return Value();
  // Both NaN tests come before `std::min` and `std::max`, whose result with a NaN depends on the
  // order of the arguments. With NaN on both sides the first test returns the left one, so the
  // result is NaN.
  if (std::isnan(*b)) return Value::number(*a);
  if (std::isnan(*a)) return Value::number(*b);
  const bool minimum = op == i_tarno_compiler::MinMaxOp::Min;
  return Value::number(minimum ? std::min(*a, *b) : std::max(*a, *b));
}

i_tarno_core::graphics::GradientStop gradient_stop(const Value& color, const Value& position) {
  const i_tarno_core::graphics::Brush* brush = color.get_if<i_tarno_core::graphics::Brush>();
  // A value that is no brush and a brush that is no solid colour both end as a null pointer here
  // and share the fallback below.
  const i_tarno_core::graphics::Color* solid = brush != nullptr ? brush->as_solid_color() : nullptr;
  return {solid != nullptr ? *solid : i_tarno_core::graphics::Color{}, static_cast<float>(position.number_or(0))};
}

Value easing_curve_value(const i_tarno_compiler::EasingCurve& curve) {
  namespace animations = i_tarno_core::animations;
  using C = i_tarno_compiler::EasingCurve;
  // The two curves with parameters are taken out first. For the others the index of the
  // alternative is itself the run-time kind, so inserting or moving an entry in only one of the
  // two lists would change which curve is played.
  if (const auto* bezier = std::get_if<C::CubicBezier>(&curve.value)) {
    const auto& p = bezier->points;
    return Value(animations::EasingCurve::cubic_bezier(p[0], p[1], p[2], p[3]));
  }
  if (const auto* spring = std::get_if<C::Spring>(&curve.value)) return Value(animations::EasingCurve::spring(spring->value));
  // Both list the curves in one order.
  return Value(animations::EasingCurve::of(static_cast<animations::EasingKind>(curve.value.index())));
}

Value cast(Value value, const i_tarno_compiler::Type& to, char32_t decimal_separator) {
  const TypeKind kind = to.kind();
  // The kind the value has now decides first, then the target; a number whose target is not listed
  // passes through.
  if (const double* number = value.get_if<double>()) {
    switch (kind) {
      case TypeKind::Int32: return Value::number(detail::saturating_from_number<std::int32_t>(*number));
      case TypeKind::String: return Value(i_tarno_core::string::format_number(decimal_separator, *number));
      // Colours are held as solid brushes, so the result is a brush even though the target is a
      // colour.
      case TypeKind::Color: return Value(Brush(Color::from_packed_argb_number(*number)));
      default: return value;
    }
  }
  if (const Brush* brush = value.get_if<Brush>()) {
    if (kind == TypeKind::Color) return Value(Brush(brush->color()));
    return value;
  }
  if (const EnumerationValue* enumeration = value.get_if<EnumerationValue>()) {
    // The text is the bare variant, without the name of its enumeration.
    if (kind == TypeKind::String) return Value::string(enumeration->variant);
  }
  return value;
}

}  // namespace tarno_interpreter::eval
