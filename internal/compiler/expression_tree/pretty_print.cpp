// The readable one-line printer of expressions.
//
// The first failed write is kept and every later write is skipped, so an
// error is returned as soon as it happens and nothing after it reaches the
// writer, without threading a result through every line below.
#include "compiler/expression_tree/pretty_print.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/utf8.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/debug_text.h"
#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler {

namespace {

// Shortest text that reads back as the same double, never in exponent form;
// 400 bytes hold every double positionally.
void append_shortest(std::string& out, double value) {
  // NaN and the infinities are spelled here, ahead of the conversion, so their text doesn't depend
  // on the library. The sign of a NaN is dropped.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The longest positional form is a negative number near the bottom of the range, "-0." and up to
  // 324 decimals, 327 characters in all. The conversion therefore can't run out of room and its
  // error code needs no check.
  char buffer[400];
  // Asking for `fixed` without a precision gives the fewest digits that round-trip: 0.1 prints as
  // "0.1", 3.0 as "3", and 1e21 as a 1 with 21 zeros.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

// Printing takes a call per level of the tree: deeper parts print as `kCut`,
// so a chain of a million operators needs no deeper stack. No person reads
// that far into one line.
constexpr int kMaxPrintDepth = 512;
constexpr std::string_view kCut = "...";

// Counts one level for its scope.
class DepthLevel {
 public:
  // Holds the counter by reference, so the destructor restores it on whichever of the many returns
  // in `print` is taken.
  explicit DepthLevel(int& depth) : depth_(depth) { ++depth_; }
  // A copy would decrement the shared counter a second time for a single increment.
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;
  ~DepthLevel() { --depth_; }

 private:
  int& depth_;
};

// The state of one printing run: the sink, the first failure and the current nesting. Text goes
// out through `put`, and children go back through `print`, so both the failure check and the depth
// limit apply at each level.
class PrettyPrinter {
 public:
  explicit PrettyPrinter(TextWriter write) : write_(write) {}

  // Moves the outcome out, so it is callable only on an expiring printer, once printing is
  // finished.
  WriteResult result() && { return std::move(result_); }

  void print(const Expression& expression);

 private:
  // A result that tests true means success. The argument is already built when this is called, so
  // after a failure only the write is saved, not the formatting.
  void put(std::string_view text) {
    if (!result_) return;
    result_ = write_(text);
  }
  // Four bytes hold any code point in UTF-8; "≤", for example, takes three.
  void put_op(char32_t c) {
    char utf8[4];
    put(std::string_view(utf8, i_tarno_common::encode_utf8(c, utf8)));
  }
  // A 64-bit value has at most 20 decimal digits, so 24 bytes suffice.
  void put_number(std::size_t number) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
  }
  void put_repeated_id(const ElementWeak& weak) {
    // The element model has no borrow state to report, so a live element
    // always prints its id.
    auto element = weak.lock();
    // The handle is weak: the element may be gone by the time its expression is printed.
    if (!element) {
      put("<null>");
      return;
    }
    put(element->id);
  }
  void put_reference(const NamedReference& reference) { put(reference.debug_string()); }
  // Each stop brings its own leading comma, because an angle or shape always precedes the list.
  // With `between` as two spaces, angle a and stops (c, p) and (d, q) give "@linear-gradient(a, c
  // p, d  q)".
  void put_stops(const std::vector<GradientStop>& stops, std::string_view between) {
    for (const auto& [color, position] : stops) {
      put(", ");
      print(color);
      put(between);
      print(position);
    }
  }
  void put_center(const std::optional<std::pair<Box<Expression>, Box<Expression>>>& center) {
    if (!center) return;
    put(" at ");
    print(*center->first);
    put(" ");
    print(*center->second);
  }

  TextWriter write_;
  // Must start out as success, or `put` would skip the very first write.
  WriteResult result_;
  int depth_ = 0;
};

void PrettyPrinter::print(const Expression& expression) {
  // `put` would drop the text anyway; returning here also avoids walking the rest of the tree once
  // the writer has failed.
  if (!result_) return;
  // `depth_` counts the enclosing calls: the root sees 0, a node with 511 ancestors still prints,
  // and one with 512 becomes the cut marker. The test comes before the level is counted, so a cut
  // node adds none.
  if (depth_ == kMaxPrintDepth) {
    put(kCut);
    return;
  }
  // Needs a name: an unnamed temporary would end at the semicolon and count nothing.
  const DepthLevel level(depth_);
  using X = Expression;
  const auto& v = expression.value;
  // The case numbers are positions in `Expression::Value`. If the alternatives are reordered
  // without renumbering the cases, `std::get` throws `std::bad_variant_access`.
  switch (v.index()) {
    case 0: put("<invalid>"); return;
    case 1: {
      const auto& node = std::get<X::Uncompiled>(v).node;
      const auto range = node.text_range();
      // The end is exclusive: a node starting at 10 with length 5 prints "@10..15" after its kind.
      put(fmt::format("{}@{}..{}", i_tarno_compiler::debug_name(node.kind()), range.start,
                      range.start + range.length()));
      return;
    }
    case 2: put(debug_quoted(std::get<X::StringLiteral>(v).value)); return;
    case 3: {
      const auto& n = std::get<X::NumberLiteral>(v);
      std::string text;
      append_shortest(text, n.value);
      text += unit_text(n.unit);
      put(text);
      return;
    }
    case 4: put(std::get<X::BoolLiteral>(v).value ? "true" : "false"); return;
    case 5: put_reference(std::get<X::PropertyReference>(v).reference); return;
    case 6: put("(Weak)"); return;
    case 7: put_repeated_id(std::get<X::RepeaterIndexReference>(v).element); return;
    case 8:
      put_repeated_id(std::get<X::RepeaterModelReference>(v).element);
      put(".@model");
      return;
    case 9:
      put("_arg_");
      put_number(std::get<X::FunctionParameterReference>(v).index);
      return;
    case 10: {
      const auto& s = std::get<X::StoreLocalVariable>(v);
      put(s.name);
      put(" = ");
      print(*s.value);
      return;
    }
    case 11: put(std::get<X::ReadLocalVariable>(v).name); return;
    case 12: {
      const auto& s = std::get<X::StructFieldAccess>(v);
      print(*s.base);
      put(".");
      put(s.name);
      return;
    }
    case 13: {
      const auto& a = std::get<X::ArrayIndex>(v);
      print(*a.array);
      put("[");
      print(*a.index);
      put("]");
      return;
    }
    case 14: {
      const auto& c = std::get<X::Cast>(v);
      put("(");
      print(*c.from);
      put("/* as ");
      put(c.to.to_string());
      put(" */)");
      return;
    }
    case 15:
      // Each statement carries its own "; ", so two print as "{ a; b; }" and an empty block as "{
      // }".
      put("{ ");
      for (const auto& statement : std::get<X::CodeBlock>(v).statements) {
        print(statement);
        put("; ");
      }
      put("}");
      return;
    case 16: {
      const auto& call = std::get<X::FunctionCall>(v);
      if (const auto* builtin = std::get_if<Callable::Builtin>(&call.function.value))
        put(to_string(builtin->function));
      else if (const auto* callback = std::get_if<Callable::Callback>(&call.function.value))
        put_reference(callback->reference);
      else
        put_reference(std::get<Callable::Function>(call.function.value).reference);
      put("(");
      // The separator follows every argument, the last included: "f(a, b, )". Arrays and struct
      // fields print the same way.
      for (const auto& argument : call.arguments) {
        print(argument);
        put(", ");
      }
      put(")");
      return;
    }
    case 17: {
      const auto& s = std::get<X::SelfAssignment>(v);
      print(*s.lhs);
      put(" ");
      // A plain assignment puts a space where the operator would stand, giving "a  = b"; with '+'
      // the result is "a += b".
      put_op(s.op == U'=' ? U' ' : s.op);
      put("= ");
      print(*s.rhs);
      return;
    }
    case 18: {
      const auto& b = std::get<X::BinaryExpression>(v);
      // Always parenthesised, so nesting shows the grouping and no precedence rules are needed
      // here.
      put("(");
      print(*b.lhs);
      put(" ");
      put_op(b.op);
      // Equality and inequality are stored as one character and get their second here: '=' prints
      // "==" and '!' prints "!=". The logical operators stay single, as in "a & b".
      put(b.op == U'!' || b.op == U'=' ? "= " : " ");
      print(*b.rhs);
      put(")");
      return;
    }
    case 19: {
      const auto& u = std::get<X::UnaryOp>(v);
      put_op(u.op);
      print(*u.sub);
      return;
    }
    case 20: put(i_tarno_compiler::debug_string(*std::get<X::ImageReference>(v).resource_ref)); return;
    case 21: {
      const auto& c = std::get<X::Condition>(v);
      put("if (");
      print(*c.condition);
      put(") { ");
      print(*c.true_expr);
      put(" } else { ");
      print(*c.false_expr);
      put(" }");
      return;
    }
    case 22:
      put("[");
      for (const auto& value : std::get<X::Array>(v).values) {
        print(value);
        put(", ");
      }
      put("]");
      return;
    case 23:
      put("{ ");
      for (const auto& [name, value] : std::get<X::Struct>(v).values) {
        put(name);
        put(": ");
        print(value);
        put(", ");
      }
      put(" }");
      return;
    // Expressions inside the path appear in the debug form, and their nesting is not counted by
    // `depth_`.
    case 24: put(debug_string(std::get<X::PathData>(v).path)); return;
    case 25: put(i_tarno_compiler::debug_string(std::get<X::EasingCurve>(v).curve)); return;
    case 26: put("{ }"); return;
    case 27: {
      auto inner = [](const Expression& e, bool alternate) { return debug_string(e, alternate); };
      put(i_tarno_compiler::debug_string(std::get<X::MouseCursor>(v).cursor, inner));
      return;
    }
    case 28: {
      const auto& g = std::get<X::LinearGradient>(v);
      put("@linear-gradient(");
      print(*g.angle);
      put_stops(g.stops, "  ");
      put(")");
      return;
    }
    case 29: {
      const auto& g = std::get<X::RadialGradient>(v);
      using Shape = RadialGradientShape<Expression>;
      if (const auto* circle = std::get_if<Shape::Circle>(&g.shape.value)) {
        put("@radial-gradient(circle");
        if (circle->radius) {
          put(" ");
          print(**circle->radius);
        }
      } else {
        put("@radial-gradient(ellipse");
        const auto& radii = std::get<Shape::Ellipse>(g.shape.value).radii;
        if (radii) {
          put(" ");
          print(*radii->first);
          put(" ");
          print(*radii->second);
        }
      }
      put_center(g.center);
      put_stops(g.stops, "  ");
      put(")");
      return;
    }
    case 30: {
      const auto& g = std::get<X::ConicGradient>(v);
      put("@conic-gradient(from ");
      print(*g.from_angle);
      put_center(g.center);
      put_stops(g.stops, " ");
      put(")");
      return;
    }
    case 31: {
      const auto& e = std::get<X::EnumerationValue>(v).value;
      // An enumeration value can lack its enumeration; the number then stands in, as in
      // "<null>.3". A number beyond the known names is handled likewise below, after the
      // enumeration's name.
      if (!e.enumeration) {
        put("<null>.");
        put_number(e.value);
        return;
      }
      put(e.enumeration->name);
      put(".");
      if (e.value < e.enumeration->values.size())
        put(e.enumeration->values[e.value]);
      else
        put_number(e.value);
      return;
    }
    case 32:
      put("@keys(");
      put(std::get<X::Keys>(v).keys.to_string());
      put(")");
      return;
    case 33: {
      const auto& r = std::get<X::ReturnStatement>(v);
      put("return ");
      if (r.value) print(**r.value);
      return;
    }
    case 34: {
      const auto& a = std::get<X::LayoutCacheAccess>(v);
      put_reference(a.layout_cache_prop);
      put("[");
      // With index 2 and 4 entries per item this prints "p[p[2] + $repeater_index * 4]", without a
      // repeater "p[2]". The index expression itself is not printed, only its placeholder.
      if (a.repeater_index) {
        put_reference(a.layout_cache_prop);
        put("[");
        put_number(a.index);
        put("] + $repeater_index * ");
        put_number(a.entries_per_item);
      } else {
        put_number(a.index);
      }
      put("]");
      return;
    }
    case 35: {
      const auto& a = std::get<X::GridRepeaterCacheAccess>(v);
      put_reference(a.layout_cache_prop);
      put("[");
      put_reference(a.layout_cache_prop);
      put("[");
      put_number(a.index);
      put("] + $repeater_index * $stride + ");
      put_number(a.child_offset);
      // `entries_per_item` matters only with an inner repeater, so it is shown only then. The
      // stride is a placeholder like the indices.
      if (a.inner_repeater_index) {
        put(" + $inner_repeater_index * ");
        put_number(a.entries_per_item);
      }
      put("]");
      return;
    }
    case 36: put("organize_grid_layout(..)"); return;
    case 37: put("layout_info(..)"); return;
    case 38: put("grid_layout_info(..)"); return;
    case 39: put("solve_box_layout(..)"); return;
    case 40: put("solve_grid_layout(..)"); return;
    case 41: put("solve_flexbox_layout(..)"); return;
    case 42: put("flexbox_layout_info(..)"); return;
    case 43: {
      const auto& m = std::get<X::MinMax>(v);
      put(m.op == MinMaxOp::Min ? "min(" : "max(");
      print(*m.lhs);
      put(", ");
      print(*m.rhs);
      put(")");
      return;
    }
    case 44: {
      const auto& h = std::get<X::DebugHook>(v);
      put("debug-hook(");
      print(*h.expression);
      if (h.synthetic) put(" SYNTHETIC");
      put("\"");
      put(h.id);
      put("\")");
      return;
    }
    case 45: put("<empty-component-factory>"); return;
    case 46: {
      const auto& c = std::get<X::Closure>(v);
      std::string_view name = c.arg_name;
      // Shortens only the parameter shown before the arrow, "local_x" to "x"; a
      // `ReadLocalVariable` in the body prints its stored name in full.
      if (name.starts_with("local_")) name.remove_prefix(6);
      put("(");
      put(name);
      put(") => ");
      print(*c.expression);
      return;
    }
    case 47: {
      const auto& values = std::get<X::DashArray>(v).values;
      put("dash-array([");
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) put(", ");
        put(debug_number(values[i]));
      }
      put("])");
      return;
    }
    // Reached by a variant left valueless by an exception, whose index is `std::variant_npos`, and
    // by an alternative added without a case; both print nothing.
    default: return;
  }
}

}  // namespace

// Uses a fresh printer per call, so neither depth nor an earlier failure carries over. On failure,
// the writer has already received the text before it.
WriteResult pretty_print(TextWriter write, const Expression& expression) {
  PrettyPrinter printer(write);
  printer.print(expression);
  return std::move(printer).result();
}

std::string pretty_print_to_string(const Expression& expression) {
  std::string text;
  // Appending always reports success, which is why the result of the call below can be discarded.
  auto append = [&](std::string_view piece) -> WriteResult {
    text.append(piece);
    return {};
  };
  (void)pretty_print(append, expression);
  return text;
}

}  // namespace i_tarno_compiler
