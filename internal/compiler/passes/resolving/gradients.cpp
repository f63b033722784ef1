// The gradient macros: `@linear-gradient`, `@radial-gradient` and
// `@conic-gradient` become brush expressions. The header (angle, shape,
// centre) is read first, then the colour stops, whose missing positions are
// spread evenly between the known ones.
//
// Conic stops are angles: an unpositioned first stop starts at 0deg and an
// unpositioned last stop ends at a full turn, so a plain colour list covers
// the whole circle as it does for the other kinds.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/resolving/expressions.h"

namespace i_tarno_compiler::passes {

namespace {

enum class GradientKind { Linear, Radial, Conic };

using GradientArgument = NodeOrToken;

// The macro's arguments as a flat list of expressions and commas in source order. The readers
// below walk it by index: `circle at 1px 2px, red` has the word at 0, the comma at 4 and the
// colour at 5. It refers to the node and context without owning them, so it must not outlive them.
struct Gradient {
  const SyntaxNode& node;
  GradientKind kind;
  std::vector<GradientArgument> arguments;
  LookupCtx& ctx;

  // Past the end this and `is_comma` are both false, so the readers can look ahead without
  // checking the size first.
  bool is_expression(std::size_t index) const {
    return index < arguments.size() && arguments[index].as_node() != nullptr;
  }
  // Any token counts as a comma; this holds because `from_at_gradient` puts no other tokens into
  // the list.
  bool is_comma(std::size_t index) const { return index < arguments.size() && !arguments[index].as_node(); }
  // The argument's text without surrounding blanks, for the header words.
  std::string text(std::size_t index) const {
    if (!is_expression(index)) return {};
    std::string out = arguments[index].as_node()->text();
    auto first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    auto last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1);
  }
  // Header words are compared as text, before anything resolves them, since `at` or `circle` would
  // otherwise be looked up as names.
  bool is_word(std::size_t index, std::string_view word) const { return is_expression(index) && text(index) == word; }
  // Requires `is_expression(index)`; for a comma there is no node to dereference.
  const SyntaxNode& expression(std::size_t index) const { return *arguments[index].as_node(); }

  Expression resolve_as(std::size_t index, const Type& type) {
    return from_expression_node_as(expression(index), type, ctx);
  }
  // Resolves for `type` but does not convert, so the caller can still see which type was written.
  Expression resolve_with(std::size_t index, const Type& type) {
    return ctx.with_expected_type(type,
                                  [&](LookupCtx& inner) { return from_expression_node(expression(index), inner); });
  }
  Expression invalid(std::string message) {
    ctx.diagnostics.push_error(std::move(message), node);
    return Expression::Invalid{};
  }
};

// The operator between its operands, as the gradient formulas read.
Expression infix(Expression lhs, char32_t op, Expression rhs) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
}

using Shape = RadialGradientShape<Expression>;
using Center = std::optional<std::pair<Box<Expression>, Box<Expression>>>;

// The two lengths after "at" at `at`; false after reporting them missing.
bool read_center(Gradient& gradient, std::size_t at, Center& center) {
  // Both lengths must follow directly; a comma or the end of the list in either place is the
  // error.
  if (!gradient.is_expression(at + 1) || !gradient.is_expression(at + 2)) {
    gradient.ctx.diagnostics.push_error("Expected two length values after 'at'", gradient.arguments[at]);
    return false;
  }
  Type length = Type::simple(TypeKind::LogicalLength);
  Expression x = gradient.resolve_as(at + 1, length);
  Expression y = gradient.resolve_as(at + 2, length);
  center.emplace(std::move(x), std::move(y));
  return true;
}

// The stops' positions as the kind writes them: fractions, or angles.
struct Positions {
  // `start` is for a first stop without a position and `end` for a last one.
  Type type;
  Expression start;
  Expression end;
};

Positions positions_of(GradientKind kind) {
  if (kind == GradientKind::Conic) return {Type::simple(TypeKind::Angle), number(0, Unit::Deg), number(360, Unit::Deg)};
  return {Type::simple(TypeKind::Float32), number(0), number(1)};
}

// Reads colours with optional positions from `first` to the end. With `colour` set a position may
// follow; with `complete` set the stop is finished and a comma must follow; with neither, a colour
// is due. `red, green 30%, blue` gives 0, 30% and 1. An error ends the reading but keeps the stops
// found so far.
std::vector<GradientStop> read_stops(Gradient& gradient, std::size_t first) {
  Positions positions = positions_of(gradient.kind);
  std::vector<GradientStop> stops;
  std::optional<Expression> colour;
  bool complete = false;
  for (std::size_t i = first; i < gradient.arguments.size(); ++i) {
    if (gradient.is_expression(i)) {
      // A third value in one stop, as in `red 10% 20%`.
      if (complete) {
        gradient.ctx.diagnostics.push_error("Expected comma", gradient.arguments[i]);
        break;
      }
      if (!colour) {
        colour = gradient.resolve_as(i, Type::simple(TypeKind::Color));
        continue;
      }
      stops.emplace_back(std::move(*colour), gradient.resolve_as(i, positions.type));
      colour.reset();
      complete = true;
      continue;
    }
    if (complete) {
      complete = false;
      continue;
    }
    // A comma where a colour is due, as in `red,,blue` or right at the start.
    if (!colour) {
      gradient.ctx.diagnostics.push_error("Expected expression", gradient.arguments[i]);
      break;
    }
    // The comma ends a stop that has no position. The first one takes the start; later ones are
    // marked with `Invalid`, which `fill_missing_positions` looks for.
    Expression position = stops.empty() ? Expression(positions.start) : Expression(Expression::Invalid{});
    stops.emplace_back(std::move(*colour), std::move(position));
    colour.reset();
  }
  // The list ended on a colour, so this is the last stop and it takes the end. A single colour
  // without a comma lands here too and gets the end, not the start.
  if (colour) {
    stops.emplace_back(std::move(*colour), positions.end);
  } else if (!complete && !stops.empty() && stops.back().second.is<Expression::Invalid>()) {
    // The list ended on a comma: in `red, green,` the second stop was stored as `Invalid` before
    // it was known to be the last. In `red,` the stop already has the start and keeps it.
    stops.back().second = positions.end;
  }
  return stops;
}

// Replaces runs of `Invalid` positions by formulas that space them evenly between their
// neighbours. The result is an expression tree, not a computed number, so the neighbours can be
// any expressions.
void fill_missing_positions(std::vector<GradientStop>& stops, const Expression& start_default) {
  std::size_t i = 0;
  while (i < stops.size()) {
    if (!stops[i].second.is<Expression::Invalid>()) {
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < stops.size() && stops[run_end].second.is<Expression::Invalid>()) ++run_end;
    // Nothing known follows, for instance because the last written position itself came out
    // `Invalid`. There is no end to spread towards, so the run stays as it is.
    if (run_end == stops.size()) break;
    // Both references point into `stops`; the loop below assigns just the elements between them
    // and never resizes the vector, so they stay valid.
    const Expression& prev = i == 0 ? start_default : stops[i - 1].second;
    const Expression& next = stops[run_end].second;
    // The number of gaps, one more than the number of missing stops. Between 0 and 0.9 two missing
    // stops make three gaps: 0 + 1 * 0.9 / 3 = 0.3 and 0 + 2 * 0.9 / 3 = 0.6.
    double count = static_cast<double>(run_end - i + 1);
    for (std::size_t k = 1; i + k - 1 < run_end; ++k) {
      stops[i + k - 1].second =
          infix(Expression(prev), U'+',
                infix(infix(number(static_cast<double>(k)), U'*', infix(Expression(next), U'-', Expression(prev))),
                      U'/', number(count)));
    }
    i = run_end + 1;
  }
}

// The angle is required and is argument 0, the comma is argument 1, so the stops begin at 2.
Expression linear(Gradient& gradient) {
  if (gradient.arguments.empty() || gradient.is_comma(0)) return gradient.invalid("Expected angle expression");
  if (!gradient.is_comma(1)) return gradient.invalid("Angle expression must be an angle followed by a comma");
  Expression angle = gradient.resolve_as(0, Type::simple(TypeKind::Angle));
  auto stops = read_stops(gradient, 2);
  fill_missing_positions(stops, number(1));
  return Expression::LinearGradient{std::move(angle), std::move(stops)};
}

// Three outcomes: `aborted` means the expression did not resolve and the gradient is given up; no
// `value` means there is no radius at this place; a `value` is the radius, or `Invalid` after a
// reported percentage.
struct Radius {
  bool aborted = false;
  std::optional<Expression> value;
};

// Reads one radius without advancing; the caller moves its index. With `strict`, an expression
// that is neither a number nor a length counts as no radius and is left for the header check to
// refuse. Otherwise it is converted, and the conversion reports what does not fit.
Radius read_radius(Gradient& gradient, std::size_t index, bool circle, bool strict) {
  if (!gradient.is_expression(index) || gradient.is_word(index, "at")) return {};
  Type length = Type::simple(TypeKind::LogicalLength);
  Expression resolved = gradient.resolve_with(index, length);
  Type type = resolved.ty();
  if (type.is(TypeKind::Invalid)) return {true, std::nullopt};
  if (type.is(TypeKind::Percent)) {
    gradient.ctx.diagnostics.push_error(circle ? "'circle' radius must be a length such as '50px', not a percentage"
                                               : "'ellipse' radii must be lengths such as '50px', not percentages",
                                        gradient.arguments[index]);
    // Not an abort: the header is read on, so problems further along are reported as well.
    return {false, Expression(Expression::Invalid{})};
  }
  if (strict && !type.is(TypeKind::Float32) && !type.is(TypeKind::Int32) && !type.is(TypeKind::LogicalLength))
    return {};
  return {false, convert(std::move(resolved), length, gradient.expression(index), gradient.ctx)};
}

// The header is a shape, optional radii, an optional `at x y` and a comma. `next` is the first
// argument not yet read: for `circle 50px at 10px 20px, red, blue` it goes from 1 to 2 to 5, the
// comma, and the stops begin at 6.
Expression radial(Gradient& gradient) {
  bool circle = gradient.is_word(0, "circle");
  if (!circle && !gradient.is_word(0, "ellipse")) return gradient.invalid("Expected 'circle' or 'ellipse'");
  Shape shape{Shape::Circle{}};
  std::size_t next = 1;
  Radius first = read_radius(gradient, 1, circle, true);
  if (first.aborted) return Expression::Invalid{};
  if (circle) {
    if (first.value) {
      // A second radius is an error; anything else after the radius is left
      // for the header's end to refuse.
      Radius second = read_radius(gradient, 2, true, true);
      if (second.aborted) return Expression::Invalid{};
      if (second.value) {
        gradient.ctx.diagnostics.push_error(
            "'circle' takes a single radius, use 'ellipse' for a horizontal and a vertical radius",
            gradient.arguments[2]);
        return Expression::Invalid{};
      }
      shape.value = Shape::Circle{Box<Expression>(std::move(*first.value))};
      next = 2;
    }
  } else {
    shape.value = Shape::Ellipse{};
    if (first.value) {
      // Not strict: after one radius an ellipse needs a second, so whatever expression stands
      // here, `at` excepted, is taken for it. Before a comma, as in `ellipse 50px, red`, it is
      // missing.
      Radius second = read_radius(gradient, 2, false, false);
      if (second.aborted) return Expression::Invalid{};
      if (!second.value) {
        gradient.ctx.diagnostics.push_error(
            "'ellipse' needs a horizontal and a vertical radius, use 'circle' for a single radius",
            gradient.arguments[1]);
        return Expression::Invalid{};
      }
      shape.value = Shape::Ellipse{
          std::pair(Box<Expression>(std::move(*first.value)), Box<Expression>(std::move(*second.value)))};
      next = 3;
    }
  }
  Center center;
  if (gradient.is_word(next, "at")) {
    if (!read_center(gradient, next, center)) return Expression::Invalid{};
    next += 3;
  }
  std::vector<GradientStop> stops;
  // A header with nothing after it is accepted and gives a gradient without stops.
  if (next < gradient.arguments.size()) {
    if (!gradient.is_comma(next)) {
      // Still 1 means that just the shape word was read, so the message can list everything that
      // may follow it.
      if (next == 1) {
        gradient.ctx.diagnostics.push_error(
            fmt::format("'{}' must be followed by a comma, {}, or 'at'", circle ? "circle" : "ellipse",
                        circle ? "a radius" : "two radii"),
            gradient.arguments[1]);
        return Expression::Invalid{};
      }
      return gradient.invalid("gradient header must be followed by a comma");
    }
    stops = read_stops(gradient, next + 1);
    fill_missing_positions(stops, number(1));
  }
  return Expression::RadialGradient{std::move(center), std::move(shape), std::move(stops)};
}

// Both header parts, `from` and `at`, are optional but must come in this order. A comma is
// required after them when either is present; without a header the stops begin at argument 0.
Expression conic(Gradient& gradient) {
  std::size_t next = 0;
  bool header = false;
  Expression from_angle = number(0, Unit::Deg);
  if (gradient.is_word(0, "from")) {
    if (!gradient.is_expression(1)) return gradient.invalid("Expected angle expression after 'from'");
    from_angle = gradient.resolve_as(1, Type::simple(TypeKind::Angle));
    next = 2;
    header = true;
  }
  Center center;
  if (gradient.is_word(next, "at")) {
    if (!read_center(gradient, next, center)) return Expression::Invalid{};
    next += 3;
    header = true;
  }
  if (header) {
    if (!gradient.is_comma(next)) return gradient.invalid("gradient header must be followed by a comma");
    ++next;
  }
  auto stops = read_stops(gradient, next);
  fill_missing_positions(stops, number(360, Unit::Deg));
  Type angle = Type::simple(TypeKind::Angle);
  // Angles become fractions of a turn. This has to follow the filling, which finds missing
  // positions by their `Invalid` mark and spreads them in degrees: for three plain colours the
  // middle one is 0 + 1 * 360 / 2 = 180deg, and then 0.5.
  for (auto& [colour, position] : stops)
    position = infix(convert(std::move(position), angle, gradient.node, gradient.ctx), U'/', number(360, Unit::Deg));
  // The starting angle, unlike the stops, stays an angle.
  from_angle = convert(std::move(from_angle), angle, gradient.node, gradient.ctx);
  return Expression::ConicGradient{std::move(from_angle), std::move(center), std::move(stops)};
}

GradientKind kind_of(const SyntaxNode& node) {
  std::string_view name = node.child_text(SyntaxKind::Identifier).value_or("");
  if (name.starts_with("linear")) return GradientKind::Linear;
  if (name.starts_with("radial")) return GradientKind::Radial;
  if (name.starts_with("conic")) return GradientKind::Conic;
  i_tarno_common::internal_error(fmt::format("Not a gradient \"{}\"", name));
}

}  // namespace

// Collects the arguments, dropping the other children such as the macro's name, and hands them to
// the reader of its kind. A name that is not a gradient's stops the program in `kind_of`.
Expression from_at_gradient(const SyntaxNode& node, LookupCtx& ctx) {
  Gradient gradient{node, kind_of(node), {}, ctx};
  for (const NodeOrToken& child : node.children_with_tokens())
    if (child.kind() == SyntaxKind::Expression || child.kind() == SyntaxKind::Comma)
      gradient.arguments.push_back(child);
  switch (gradient.kind) {
    case GradientKind::Linear: return linear(gradient);
    case GradientKind::Radial: return radial(gradient);
    case GradientKind::Conic: return conic(gradient);
  }
  i_tarno_common::internal_error("unknown gradient kind");
}

}  // namespace i_tarno_compiler::passes
