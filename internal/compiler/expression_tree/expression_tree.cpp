// Copying, traversal and debug rendering of expression trees.
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/expression_tree/alternatives.def"
#include "compiler/expression_tree/children.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/utf8.h"
#include "compiler/syntax/lexer.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler {

namespace {

// A copy takes a call per level of the tree. Past this depth a copy leaves its
// node for the outermost copy of the thread to fill in, which does so in a
// loop, so that copying a chain of a million operators needs no deeper stack.
constexpr int kCopyDepth = 256;

// Bookkeeping shared by the nested copies of one thread. The copy constructors are called from
// inside the variant, boxes and vectors, which have no way to hand down an extra argument, so the
// state lives outside them.
struct DeferredCopies {
  // Number of copies now open on this thread; 0 means that the next copy is the outermost one.
  int depth = 0;
  // Raw pointers into both trees: the source must stay unchanged and the target must stay in place
  // until the outermost copy has emptied the list.
  std::vector<std::pair<const Expression*, Expression*>> pending;  // from, to
};
// One per thread, so copies running at the same time neither count each other's levels nor fill in
// each other's nodes.
thread_local DeferredCopies deferred_copies;

// Counts one level of copying for its scope, also when the copy throws.
class CopyLevel {
 public:
  CopyLevel() { ++deferred_copies.depth; }
  CopyLevel(const CopyLevel&) = delete;
  CopyLevel& operator=(const CopyLevel&) = delete;
  ~CopyLevel() { --deferred_copies.depth; }
};

// Copies `from` into `to` (whose value is replaced), deferring what lies too
// deep; the outermost copy then fills in the deferred nodes. The deferred
// nodes live in boxes and vectors of the new tree, which moves them only by
// their owners' pointers, so they stay where they were recorded.
void copy_into(const Expression& from, Expression& to) {
  // In a chain of 600 nodes, the first pass copies nodes 0 to 255 and records node 256. Filling
  // that one in copies nodes 256 to 511 and records node 512, and a last round copies the rest.
  // The stack never holds more than about 256 levels of copying.
  if (deferred_copies.depth >= kCopyDepth) {
    deferred_copies.pending.emplace_back(&from, &to);
    return;
  }
  {
    CopyLevel level;
    // Copying the variant copies the children through the `Expression` copy constructor, which
    // comes back to `copy_into` one level deeper.
    to.value = from.value;
  }
  // A nested copy returns with its deferred nodes still `Invalid`. Just the outermost copy goes on
  // to the loop, so the tree is complete when that one returns.
  if (deferred_copies.depth > 0) return;
  // Filling in a node can record further nodes, so the loop runs until the list is empty instead
  // of over a fixed count.
  while (!deferred_copies.pending.empty()) {
    // The pair is copied out and removed before the fill, because the fill may append to the list
    // and reallocate it.
    auto [source, target] = deferred_copies.pending.back();
    deferred_copies.pending.pop_back();
    // Raises the depth to 1 during the fill. At depth 0 each child copied below would take itself
    // for the outermost copy and start a loop of its own.
    CopyLevel level;
    target->value = source->value;
  }
}

// The parts of a tree being dropped that still have children of their own:
// nodes taken out of their boxes, and nodes moved out of the vectors and maps
// that held them.
struct Detached {
  // Holds nodes by their owning pointer, so taking one out of its box does not move the node
  // itself.
  std::vector<std::unique_ptr<Expression>> boxed;
  // Holds nodes by value, since an element of a vector or map has no separate owner to take over.
  std::vector<Expression> moved;

  bool empty() const { return boxed.empty() && moved.empty(); }
};

// Looks at direct children only and does not descend, so its cost is the number of children and
// not the size of the tree.
bool has_children(const Expression& expression) {
  bool found = false;
  for_each_child(expression, [&](const Expression&) { found = true; });
  return found;
}

// Detaches the children of `expression` that have children, so that dropping
// it drops leaves only. A boxed child changes owner without being moved.
void detach_children(Expression& expression, Detached& out) {
  // The first callback gets children stored in place, the second gets the boxes. Both leave leaves
  // where they are, since dropping a leaf with its parent goes just one level deeper.
  for_each_child_slot(
      expression,
      [&](Expression& child) {
        // The move leaves an `Invalid` node in the slot, which the parent then drops as a leaf.
        if (has_children(child)) out.moved.push_back(std::move(child));
      },
      [&](Box<Expression>& box) {
        // A box may be empty, so the pointer is tested before the node behind it is looked at.
        if (box.get() && has_children(*box)) out.boxed.push_back(box.take());
      });
}

// Tells whether dropping the node in place would go more than one level deep. Once a child with
// children is found, the remaining children are no longer examined.
bool has_grandchildren(const Expression& expression) {
  bool found = false;
  for_each_child(expression, [&](const Expression& child) { found = found || has_children(child); });
  return found;
}

}  // namespace

// Out of line so that the implicit copies of the alternatives, which reach
// `BindingExpression` through paths, are instantiated where it is complete.
Expression::Expression(const Expression& other) : value(Invalid{}) { copy_into(other, *this); }

// A moved-from expression is invalid, so that dropping it drops nothing more.
Expression::Expression(Expression&& other) noexcept : value(std::move(other.value)) { other.value = Invalid{}; }

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    // The copy is finished before the old value is touched. This keeps `*this` unchanged if
    // copying throws, and lets `other` be a node inside the tree that is being replaced, as in
    // assigning an operand over its own operator.
    Expression copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Expression& Expression::operator=(Expression&& other) noexcept {
  // A node replaced is most often a leaf or moved from, which cannot hold
  // `other`: it is assigned in place.
  if (this != &other && !has_children(*this)) {
    value = std::move(other.value);
    // Moving out of a variant leaves the same alternative selected with emptied contents, so the
    // source is reset explicitly.
    other.value = Invalid{};
  } else if (this != &other) {
    // Taken out first: the old value may hold `other`.
    Value taken = std::move(other.value);
    // The reset has to come before the assignment below: that one drops the old value, and if
    // `other` lived in it, writing to `other` afterwards would touch freed memory.
    other.value = Invalid{};
    value = std::move(taken);
  }
  return *this;
}

// Dropped in place, a chain of a million operators would take a call per
// level: deeper trees are taken apart into a list and dropped node by node.
Expression::~Expression() {
  // Ends the recursion. A node whose children are all leaves is dropped by the ordinary member
  // destructors, and after `detach_children` each node on the list is in that state, so its own
  // destructor returns here.
  if (!has_grandchildren(*this)) return;
  Detached pending;
  detach_children(*this, pending);
  // For a chain in which R holds N1 and N1 holds N2, R hands N1 to the list. Dropping N1 first
  // hands over N2, and N2 then has nothing left to hand over. Each node is dropped from this loop,
  // at the same stack depth whatever the length of the chain.
  while (!pending.empty()) {
    if (!pending.boxed.empty()) {
      // The node leaves the list before its children are detached, because detaching appends to
      // the same list. `last` is dropped at the end of the scope, when only leaves are left under
      // it.
      std::unique_ptr<Expression> last = std::move(pending.boxed.back());
      pending.boxed.pop_back();
      detach_children(*last, pending);
    } else {
      // Same order as for boxed nodes: a reference to the back of the vector would dangle once
      // `detach_children` makes the vector grow.
      Expression last = std::move(pending.moved.back());
      pending.moved.pop_back();
      detach_children(last, pending);
    }
  }
}

namespace {

#define TARNO_ALTERNATIVE_NAME(name) #name,
// Indexed by the variant's index, so the order of the macro list must be the order of the
// alternatives in `Expression::Value`.
constexpr std::string_view kAlternativeNames[] = {TARNO_EXPRESSION_ALTERNATIVES(TARNO_ALTERNATIVE_NAME)};
#undef TARNO_ALTERNATIVE_NAME
// Compares the two counts only; the order still has to be kept by hand.
static_assert(std::variant_size_v<Expression::Value> == std::size(kAlternativeNames));

// ---------------------------------------------------------------------------
// Debug rendering

struct DebugPrinter {
  // Passed on to every nested value so that a tree renders in one style. Short lists of plain
  // numbers, such as the nine-slice and dash values, are rendered with `false` whatever this says.
  bool alternate;

  // Goes through `debug_string` and not `expression_debug`, so that each nested expression counts
  // towards the depth limit.
  std::string operator()(const Expression& e) const { return debug_string(e, alternate); }
  std::string operator()(const Box<Expression>& e) const { return debug_string(*e, alternate); }
  std::string operator()(const std::optional<Box<Expression>>& e) const {
    if (!e) return "None";
    return debug_tuple("Some", {(*this)(**e)}, alternate);
  }
  std::string operator()(const std::vector<Expression>& values) const {
    std::vector<std::string> parts;
    parts.reserve(values.size());
    for (const auto& value : values) parts.push_back((*this)(value));
    return debug_list(parts, alternate);
  }
  // Each stop renders as a tuple without a name, colour first and position second.
  std::string operator()(const std::vector<GradientStop>& stops) const {
    std::vector<std::string> parts;
    for (const auto& [color, position] : stops)
      parts.push_back(debug_tuple("", {(*this)(color), (*this)(position)}, alternate));
    return debug_list(parts, alternate);
  }
  std::string operator()(const std::optional<std::pair<Box<Expression>, Box<Expression>>>& center) const {
    if (!center) return "None";
    return debug_tuple("Some", {debug_tuple("", {(*this)(center->first), (*this)(center->second)}, alternate)},
                       alternate);
  }
  std::string operator()(const NamedReference& reference) const { return reference.debug_string(); }
  // Prints a fixed word without following the reference, so rendering an expression does not
  // wander into the element and its bindings.
  std::string operator()(const ElementWeak&) const { return "(Weak)"; }
  std::string operator()(const Type& type) const { return type.to_string(); }
  std::string operator()(const std::string& text) const { return debug_quoted(text); }
  std::string operator()(std::size_t number) const { return std::to_string(number); }
  // A `const char*` argument would also land here, as its conversion to `bool` ranks above the one
  // to `std::string`. Text has to be passed as a `std::string`.
  std::string operator()(bool value) const { return value ? "true" : "false"; }
  std::string op(char32_t c) const {
    std::string utf8;
    i_tarno_common::append_utf8(utf8, c);
    return "'" + utf8 + "'";
  }
  std::string operator()(Orientation o) const { return std::string(orientation_debug_name(o)); }
  // Writes the path, then the offset and length of the span: offset 120 and length 7 end in
  // `@120+7`. Without a source file a placeholder replaces the path, and without a valid span the
  // path stands alone.
  std::string location(const SourceLocation& location) const {
    std::string file = location.source_file ? location.source_file->path().display() : "<no file>";
    if (!location.span.is_valid()) return file;
    return fmt::format("{}@{}+{}", file, location.span.offset, location.span.length);
  }
  std::string location(const std::optional<SourceLocation>& location) const {
    if (!location) return "None";
    return debug_tuple("Some", {this->location(*location)}, alternate);
  }
  // Unlike `location`, this writes the start and end of the range: start 10 and length 5 give
  // `@10..15`.
  std::string node(const SyntaxNode& node) const {
    auto range = node.text_range();
    return fmt::format("{}@{}..{}", i_tarno_compiler::debug_name(node.kind()), range.start,
                       range.start + range.length());
  }
};

// These overloads give the layout cases of `expression_debug` one name to call, whichever kind of
// layout they hold.
std::string layout_text(const GridLayout& l, bool alternate) { return i_tarno_compiler::debug_string(l, alternate); }
std::string layout_text(const BoxLayout& l, bool alternate) { return i_tarno_compiler::debug_string(l, alternate); }
std::string layout_text(const FlexboxLayout& l, bool alternate) { return i_tarno_compiler::debug_string(l, alternate); }

// Renders one node and reaches its children through the printer. The case numbers are positions in
// `Expression::Value`: adding or moving an alternative anywhere but at the end shifts the numbers
// after it. A number paired with the wrong type makes `std::get` throw `std::bad_variant_access`.
std::string expression_debug(const Expression& expression, bool alternate) {
  const DebugPrinter p{alternate};
  using X = Expression;
  const std::string_view name = alternative_name(expression);
  const auto& v = expression.value;
  switch (v.index()) {
    // Alternatives without data, here and in two cases further down, render as their bare name.
    case 0: return std::string(name);
    case 1: return debug_tuple(name, {p.node(std::get<X::Uncompiled>(v).node)}, alternate);
    case 2: return debug_tuple(name, {p(std::get<X::StringLiteral>(v).value)}, alternate);
    case 3: {
      const auto& n = std::get<X::NumberLiteral>(v);
      return debug_tuple(name, {debug_number(n.value), std::string(unit_debug_name(n.unit))}, alternate);
    }
    case 4: return debug_tuple(name, {p(std::get<X::BoolLiteral>(v).value)}, alternate);
    case 5: return debug_tuple(name, {p(std::get<X::PropertyReference>(v).reference)}, alternate);
    case 6: return debug_tuple(name, {p(std::get<X::ElementReference>(v).element)}, alternate);
    case 7: return debug_record(name, {{"element", p(std::get<X::RepeaterIndexReference>(v).element)}}, alternate);
    case 8: return debug_record(name, {{"element", p(std::get<X::RepeaterModelReference>(v).element)}}, alternate);
    case 9: {
      const auto& f = std::get<X::FunctionParameterReference>(v);
      return debug_record(name, {{"index", p(f.index)}, {"ty", p(f.ty)}}, alternate);
    }
    case 10: {
      const auto& s = std::get<X::StoreLocalVariable>(v);
      return debug_record(name, {{"name", p(s.name)}, {"value", p(s.value)}}, alternate);
    }
    case 11: {
      const auto& r = std::get<X::ReadLocalVariable>(v);
      return debug_record(name, {{"name", p(r.name)}, {"ty", p(r.ty)}}, alternate);
    }
    case 12: {
      const auto& s = std::get<X::StructFieldAccess>(v);
      return debug_record(name, {{"base", p(s.base)}, {"name", p(s.name)}}, alternate);
    }
    case 13: {
      const auto& a = std::get<X::ArrayIndex>(v);
      return debug_record(name, {{"array", p(a.array)}, {"index", p(a.index)}}, alternate);
    }
    case 14: {
      const auto& c = std::get<X::Cast>(v);
      return debug_record(name, {{"from", p(c.from)}, {"to", p(c.to)}}, alternate);
    }
    case 15: return debug_tuple(name, {p(std::get<X::CodeBlock>(v).statements)}, alternate);
    case 16: {
      const auto& f = std::get<X::FunctionCall>(v);
      return debug_record(name,
                          {{"function", debug_string(f.function, alternate)},
                           {"arguments", p(f.arguments)},
                           {"source_location", p.location(f.source_location)}},
                          alternate);
    }
    case 17: {
      const auto& s = std::get<X::SelfAssignment>(v);
      std::string node = "None";
      // The node is optional here, so the text that `DebugPrinter::node` would give is wrapped in
      // `Some`, with `None` as the other case.
      if (s.node) {
        const auto range = s.node->text_range();
        std::vector<std::string> inner{fmt::format("{}@{}..{}", i_tarno_compiler::debug_name(s.node->kind()),
                                                   range.start, range.start + range.length())};
        node = debug_tuple("Some", inner, alternate);
      }
      return debug_record(name, {{"lhs", p(s.lhs)}, {"rhs", p(s.rhs)}, {"op", p.op(s.op)}, {"node", node}}, alternate);
    }
    case 18: {
      const auto& b = std::get<X::BinaryExpression>(v);
      return debug_record(name,
                          {{"lhs", p(b.lhs)},
                           {"rhs", p(b.rhs)},
                           {"op", p.op(b.op)},
                           {"source_location", p.location(b.source_location)}},
                          alternate);
    }
    case 19: {
      const auto& u = std::get<X::UnaryOp>(v);
      return debug_record(name, {{"sub", p(u.sub)}, {"op", p.op(u.op)}}, alternate);
    }
    case 20: {
      const auto& i = std::get<X::ImageReference>(v);
      std::optional<std::string> nine_slice;
      if (i.nine_slice) {
        std::vector<std::string> parts;
        for (auto n : *i.nine_slice) parts.push_back(std::to_string(n));
        nine_slice = debug_list(parts, false);
      }
      // `resource_ref` is dereferenced without a test, so an image reference must have one set,
      // even when it names no image.
      return debug_record(name,
                          {{"resource_ref", i_tarno_compiler::debug_string(*i.resource_ref, alternate)},
                           {"source_location", p.location(i.source_location)},
                           {"nine_slice", debug_optional(nine_slice, alternate)}},
                          alternate);
    }
    case 21: {
      const auto& c = std::get<X::Condition>(v);
      std::optional<std::string> location;
      // Rendered by the `ConditionLocation` overload, because a condition may come from a question
      // mark, a state selection or a state change.
      if (c.source_location) location = debug_string(*c.source_location, alternate);
      return debug_record(name,
                          {{"condition", p(c.condition)},
                           {"true_expr", p(c.true_expr)},
                           {"false_expr", p(c.false_expr)},
                           {"source_location", debug_optional(location, alternate)}},
                          alternate);
    }
    case 22: {
      const auto& a = std::get<X::Array>(v);
      return debug_record(name, {{"element_ty", p(a.element_ty)}, {"values", p(a.values)}}, alternate);
    }
    case 23: {
      const auto& s = std::get<X::Struct>(v);
      std::vector<std::string> parts;
      for (const auto& [field, value] : s.values) parts.push_back(fmt::format("{}: {}", p(field), p(value)));
      // An unnamed tuple supplies the separators and the layout, and its outer pair of brackets is
      // then exchanged for braces: `("a": X, "b": Y)` becomes `{"a": X, "b": Y}`. This relies on
      // the tuple text beginning and ending with a one-character bracket. An empty map is written
      // out directly.
      std::string map = parts.empty() ? "{}" : debug_tuple("", parts, alternate);
      if (!parts.empty()) map = "{" + map.substr(1, map.size() - 2) + "}";
      // The literal stores the bare struct record, so it is wrapped in a `Type` to be printed as
      // types are elsewhere.
      return debug_record(name, {{"ty", Type::structure(s.ty).to_string()}, {"values", map}}, alternate);
    }
    case 24: return debug_tuple(name, {debug_string(std::get<X::PathData>(v).path, alternate)}, alternate);
    case 25:
      return debug_tuple(name, {i_tarno_compiler::debug_string(std::get<X::EasingCurve>(v).curve, alternate)},
                         alternate);
    case 26: return std::string(name);
    case 27: {
      // The cursor's own renderer does not know how to print the expressions inside it and gets
      // this function for them. The call goes back through `debug_string`, so the depth limit
      // holds there too. The shape of a radial gradient is handled the same way.
      auto inner = [](const Expression& e, bool alt) { return debug_string(e, alt); };
      return debug_tuple(name, {i_tarno_compiler::debug_string(std::get<X::MouseCursor>(v).cursor, inner, alternate)},
                         alternate);
    }
    case 28: {
      const auto& g = std::get<X::LinearGradient>(v);
      return debug_record(name, {{"angle", p(g.angle)}, {"stops", p(g.stops)}}, alternate);
    }
    case 29: {
      const auto& g = std::get<X::RadialGradient>(v);
      auto inner = [](const Expression& e, bool alt) { return debug_string(e, alt); };
      return debug_record(name,
                          {{"center", p(g.center)},
                           {"shape", i_tarno_compiler::debug_string(g.shape, inner, alternate)},
                           {"stops", p(g.stops)}},
                          alternate);
    }
    case 30: {
      const auto& g = std::get<X::ConicGradient>(v);
      return debug_record(name, {{"from_angle", p(g.from_angle)}, {"center", p(g.center)}, {"stops", p(g.stops)}},
                          alternate);
    }
    case 31: {
      const auto& e = std::get<X::EnumerationValue>(v).value;
      // Written as the enumeration's name, a dot and the value's name, since a value's name alone
      // may occur in several enumerations.
      return debug_tuple(name, {fmt::format("{}.{}", e.enumeration->name, e.to_string())}, alternate);
    }
    case 32: return debug_tuple(name, {debug_quoted(std::get<X::Keys>(v).keys.to_string())}, alternate);
    case 33: return debug_tuple(name, {p(std::get<X::ReturnStatement>(v).value)}, alternate);
    case 34: {
      const auto& a = std::get<X::LayoutCacheAccess>(v);
      return debug_record(name,
                          {{"layout_cache_prop", p(a.layout_cache_prop)},
                           {"index", p(a.index)},
                           {"repeater_index", p(a.repeater_index)},
                           {"entries_per_item", p(a.entries_per_item)}},
                          alternate);
    }
    case 35: {
      const auto& a = std::get<X::GridRepeaterCacheAccess>(v);
      return debug_record(name,
                          {{"layout_cache_prop", p(a.layout_cache_prop)},
                           {"index", p(a.index)},
                           {"repeater_index", p(a.repeater_index)},
                           {"stride", p(a.stride)},
                           {"child_offset", p(a.child_offset)},
                           {"inner_repeater_index", p(a.inner_repeater_index)},
                           {"entries_per_item", p(a.entries_per_item)}},
                          alternate);
    }
    case 36: return debug_tuple(name, {layout_text(*std::get<X::OrganizeGridLayout>(v).layout, alternate)}, alternate);
    case 37: {
      const auto& c = std::get<X::ComputeBoxLayoutInfo>(v);
      return debug_record(name,
                          {{"layout", layout_text(*c.layout, alternate)},
                           {"orientation", p(c.orientation)},
                           {"cross_axis_size", p(c.cross_axis_size)}},
                          alternate);
    }
    case 38: {
      const auto& c = std::get<X::ComputeGridLayoutInfo>(v);
      return debug_record(name,
                          {{"layout_organized_data_prop", p(c.layout_organized_data_prop)},
                           {"layout", layout_text(*c.layout, alternate)},
                           {"orientation", p(c.orientation)},
                           {"cross_axis_size", p(c.cross_axis_size)}},
                          alternate);
    }
    case 39: {
      const auto& s = std::get<X::SolveBoxLayout>(v);
      return debug_tuple(name, {layout_text(*s.layout, alternate), p(s.orientation)}, alternate);
    }
    case 40: {
      const auto& s = std::get<X::SolveGridLayout>(v);
      return debug_record(name,
                          {{"layout_organized_data_prop", p(s.layout_organized_data_prop)},
                           {"layout", layout_text(*s.layout, alternate)},
                           {"orientation", p(s.orientation)}},
                          alternate);
    }
    case 41: return debug_tuple(name, {layout_text(*std::get<X::SolveFlexboxLayout>(v).layout, alternate)}, alternate);
    case 42: {
      const auto& c = std::get<X::ComputeFlexboxLayoutInfo>(v);
      return debug_record(name,
                          {{"layout", layout_text(*c.layout, alternate)},
                           {"orientation", p(c.orientation)},
                           {"cross_axis_size", p(c.cross_axis_size)}},
                          alternate);
    }
    case 43: {
      const auto& m = std::get<X::MinMax>(v);
      return debug_record(
          name, {{"ty", p(m.ty)}, {"op", std::string(debug_name(m.op))}, {"lhs", p(m.lhs)}, {"rhs", p(m.rhs)}},
          alternate);
    }
    case 44: {
      const auto& h = std::get<X::DebugHook>(v);
      return debug_record(name, {{"expression", p(h.expression)}, {"id", p(h.id)}, {"synthetic", p(h.synthetic)}},
                          alternate);
    }
    case 45: return std::string(name);
    case 46: {
      const auto& c = std::get<X::Closure>(v);
      return debug_record(name, {{"arg_name", p(c.arg_name)}, {"expression", p(c.expression)}}, alternate);
    }
    case 47: {
      std::vector<std::string> parts;
      for (float f : std::get<X::DashArray>(v).values) parts.push_back(debug_number(f));
      return debug_tuple(name, {debug_list(parts, false)}, alternate);
    }
    // An alternative that has no case of its own still prints its name, without its contents.
    default: return std::string(name);
  }
}

}  // namespace

std::string_view alternative_name(const Expression& expression) { return kAlternativeNames[expression.value.index()]; }

// Unwraps a single hook. If that hook wraps another one, the inner hook is returned as it is. The
// result refers into `expression` and lives no longer than that tree.
const Expression& through_debug_hook(const Expression& expression) {
  if (const auto* hook = expression.as<Expression::DebugHook>()) return *hook->expression;
  return expression;
}

bool is_synthetic_debug_hook(const Expression& expression) {
  const auto* hook = expression.as<Expression::DebugHook>();
  return hook && hook->synthetic;
}

// A hook is judged by its `synthetic` flag alone: one that is not synthetic counts as real even if
// the expression it wraps is `Invalid`.
bool is_real_expression(const Expression& expression) {
  if (expression.is<Expression::Invalid>()) return false;
  if (const auto* hook = expression.as<Expression::DebugHook>()) return !hook->synthetic;
  return true;
}

// Visits the direct children only. Taking a `FunctionRef` gives callers one compiled function to
// call in place of a template instantiated for each visitor.
void visit_dyn(const Expression& expression, i_tarno_common::FunctionRef<void(const Expression&)> visitor) {
  auto visit = [&](const Expression& child) { visitor(child); };
  for_each_child(expression, visit);
}

// The visitor may replace the child it is given; the new child is not descended into.
void visit_mut_dyn(Expression& expression, i_tarno_common::FunctionRef<void(Expression&)> visitor) {
  auto visit = [&](Expression& child) { visitor(child); };
  for_each_child(expression, visit);
}

// The walks keep a stack of the nodes still to visit: a call per level would
// not do for trees as deep as a chain of operators is long. Shallow trees fit
// in the stack's own space.
template <class E>
using WalkStack = boost::container::small_vector<E*, 32>;

// Visits a node before its children, and the children in order, each with its whole subtree before
// the next sibling.
void visit_recursive(const Expression& expression, i_tarno_common::FunctionRef<void(const Expression&)> visitor) {
  WalkStack<const Expression> pending{&expression};
  while (!pending.empty()) {
    const Expression& node = *pending.back();
    pending.pop_back();
    visitor(node);
    const std::size_t first = pending.size();
    for_each_child(node, [&](const Expression& child) { pending.push_back(&child); });
    // The stack hands out its last entry first, so the children just added are reversed. For `a +
    // b` the children go in as a, b and are turned into b, a, so that a comes out first. Entries
    // below `first` belong to nodes further up and keep their order.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

// Same order as `visit_recursive`, but the visitor may change the node it gets. It must not
// replace or remove other nodes that are still waiting, as the stack holds plain pointers to them.
void visit_recursive_mut(Expression& expression, i_tarno_common::FunctionRef<void(Expression&)> visitor) {
  WalkStack<Expression> pending{&expression};
  while (!pending.empty()) {
    Expression& node = *pending.back();
    pending.pop_back();
    visitor(node);
    const std::size_t first = pending.size();
    // Children are collected after the visitor has run, so the walk goes on into whatever the node
    // holds now. A visitor that wraps a node in a new parent therefore meets the old node again as
    // a child, and has to recognise it or the walk does not end.
    for_each_child(node, [&](Expression& child) { pending.push_back(&child); });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

const Expression* find_recursive(const Expression& expression,
                                 i_tarno_common::FunctionRef<bool(const Expression&)> predicate) {
  return find_node(expression, predicate, true);
}

// The rendering takes a call per level of the tree: deeper parts render as
// "...", so a chain of a million operators needs no deeper stack.
constexpr int kMaxDebugDepth = 512;
// Counts across all nested renderings of a thread, including expressions reached through
// callables, cursors and paths, which come back to `debug_string` by different routes.
thread_local int debug_depth = 0;

std::string debug_string(const Expression& expression, bool alternate) {
  // The outermost expression is rendered at depth 0 and the deepest one at 511, so whatever lies
  // at the 513th level is cut short.
  if (debug_depth == kMaxDebugDepth) return "...";
  ++debug_depth;
  // Lowers the count on every way out, also when rendering throws. A count left too high would
  // make later renderings on this thread stop too early.
  struct Leave {
    ~Leave() { --debug_depth; }
  } leave;
  return expression_debug(expression, alternate);
}

std::string debug_string(const Callable& callable, bool alternate) {
  if (const auto* callback = std::get_if<Callable::Callback>(&callable.value))
    return debug_tuple("Callback", {callback->reference.debug_string()}, alternate);
  if (const auto* function = std::get_if<Callable::Function>(&callable.value))
    return debug_tuple("Function", {function->reference.debug_string()}, alternate);
  // With the two other alternatives ruled out, `std::get` takes the last one. A new kind of
  // callable needs its own test above, or this line throws. The overloads for condition locations
  // and paths end in the same way.
  return debug_tuple("Builtin", {to_string(std::get<Callable::Builtin>(callable.value).function)}, alternate);
}

std::string debug_string(const ConditionLocation& location, bool alternate) {
  const DebugPrinter p{alternate};
  if (const auto* question = std::get_if<ConditionLocation::Question>(&location.value))
    return debug_tuple("Question", {p.location(question->location)}, alternate);
  if (const auto* selection = std::get_if<ConditionLocation::StateSelection>(&location.value))
    return debug_record("StateSelection",
                        {{"name", p.location(selection->name)}, {"when", p.location(selection->when)}}, alternate);
  return debug_tuple("StateChange", {p.location(std::get<ConditionLocation::StateChange>(location.value).location)},
                     alternate);
}

std::string debug_string(const PathElement& element, bool alternate) {
  std::vector<std::string> bindings;
  for (const auto& [name, binding] : element.bindings)
    bindings.push_back(fmt::format("{}: {}", debug_quoted(name), debug_string(binding, alternate)));
  std::string map = "{}";
  if (!bindings.empty()) {
    // The same exchange of brackets for braces as for struct values in `expression_debug`; the two
    // should change together.
    map = debug_tuple("", bindings, alternate);
    map = "{" + map.substr(1, map.size() - 2) + "}";
  }
  return debug_record("PathElement",
                      {{"element_type", element.element_type ? element.element_type->name : "None"}, {"bindings", map}},
                      alternate);
}

std::string debug_string(const Path& path, bool alternate) {
  const DebugPrinter p{alternate};
  // Elements are rendered one by one through the `PathElement` overload, while events, points and
  // commands are expressions and go through the printer.
  if (const auto* elements = std::get_if<Path::Elements>(&path.value)) {
    std::vector<std::string> parts;
    for (const auto& element : elements->elements) parts.push_back(debug_string(element, alternate));
    return debug_tuple("Elements", {debug_list(parts, alternate)}, alternate);
  }
  if (const auto* events = std::get_if<Path::Events>(&path.value))
    return debug_tuple("Events", {p(events->events), p(events->points)}, alternate);
  return debug_tuple("Commands", {p(std::get<Path::Commands>(path.value).commands)}, alternate);
}

std::string_view debug_name(MinMaxOp op) {
  switch (op) {
    case MinMaxOp::Min: return "Min";
    case MinMaxOp::Max: return "Max";
  }
  // Reached only by a value outside the enumeration; the function must return something on that
  // path as well.
  return "Min";
}

std::string_view debug_name(BuiltinMacroFunction macro) {
  // Indexed by the enumerator's numeric value, so the order must match the declaration: value 3
  // gives `Mod`. The index is not checked, and a new macro function needs both a larger array size
  // and its name in the right place.
  constexpr std::array<std::string_view, 17> names = {
      "Min",   "Max",   "Clamp",     "Mod",         "Abs",         "Sign",         "CubicBezier",       "Rgb",    "Hsv",
      "Oklch", "Debug", "ArrayPush", "ArrayRemove", "ArrayInsert", "ArrayIndexOf", "CustomMouseCursor", "Spring",
  };
  return names[static_cast<std::size_t>(macro)];
}

}  // namespace i_tarno_compiler
