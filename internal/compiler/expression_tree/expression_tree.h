// The typed expression tree of the compiler: every binding, handler, function
// body, model, condition and layout computation of an element, and the
// bindings that hold them.
//
// A tree owns its sub-expressions, vectors, maps and layout descriptions;
// copying a tree copies all of them. It shares, by reference count, strings'
// storage, `NamedReference`s (every holder sees the same property), struct
// types, enumerations, builtin elements, source files and syntax nodes.
// Element handles are weak: a tree never keeps an element alive.
//
// The type of an expression is never stored; `Expression::ty` computes it.
// Reading a node never copies: children are reached through `Box`es and
// vectors in place, so walks and type queries allocate nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "compiler/expression_tree/builtin_function.h"
#include "compiler/layout/layout.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/support/box.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/units.h"
#include "compiler/types/expression_types.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
struct BuiltinElement;
struct BuiltinPropertyDefault;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
class SymbolCounters;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

struct BindingExpression;
struct Expression;

// What a `FunctionCall` calls.
struct Callable {
  struct Callback {
    NamedReference reference;
  };
  struct Function {
    NamedReference reference;
  };
  struct Builtin {
    BuiltinFunction function;
  };
  using Value = std::variant<Callback, Function, Builtin>;
  Value value;
};

// Where a `Condition` came from, for diagnostics.
struct ConditionLocation {
  // A conditional written with "?" and ":".
  struct Question {
    SourceLocation location;
  };
  // A state and its condition.
  struct StateSelection {
    SourceLocation name;
    SourceLocation when;
  };
  struct StateChange {
    SourceLocation location;
  };
  using Value = std::variant<Question, StateSelection, StateChange>;
  Value value;
};

enum class MinMaxOp : std::uint8_t { Min, Max };

// The builtin macros. Never stored in a tree: a call is lowered into plain
// alternatives when it is resolved.
enum class BuiltinMacroFunction : std::uint8_t {
  Min,
  Max,
  Clamp,
  Mod,
  Abs,
  Sign,
  CubicBezier,
  Rgb,
  Hsv,
  Oklch,
  Debug,
  ArrayPush,
  ArrayRemove,
  ArrayInsert,
  ArrayIndexOf,
  CustomMouseCursor,
  Spring,
};

// One path-element child of a path: its builtin element and its bindings by
// property name.
struct PathElement {
  std::shared_ptr<const BuiltinElement> element_type;
  std::map<std::string, BindingExpression> bindings;
};

// The description of a path.
struct Path {
  struct Elements {
    std::vector<PathElement> elements;
  };
  // Compiled ahead of time from a literal command string.
  struct Events {
    std::vector<Expression> events;
    std::vector<Expression> points;
  };
  // A command string read at run time.
  struct Commands {
    Box<Expression> commands;
  };
  using Value = std::variant<Elements, Events, Commands>;
  Value value;
};

template <class T, class Variant>
struct is_alternative;
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <class T, class Variant>
inline constexpr bool is_alternative_v = is_alternative<T, Variant>::value;

// (colour, position) of one gradient stop.
using GradientStop = std::pair<Expression, Expression>;

struct Expression {
  // Could not be resolved or is missing; an error has been reported.
  struct Invalid {};
  // The binding's syntax, not yet resolved.
  struct Uncompiled {
    SyntaxNode node;
  };
  struct StringLiteral {
    std::string value;
  };
  // Already normalised to its unit.
  struct NumberLiteral {
    double value = 0;
    Unit unit = Unit::None;
  };
  struct BoolLiteral {
    bool value = false;
  };
  struct PropertyReference {
    NamedReference reference;
  };
  struct ElementReference {
    ElementWeak element;
  };
  struct RepeaterIndexReference {
    ElementWeak element;
  };
  struct RepeaterModelReference {
    ElementWeak element;
  };
  struct FunctionParameterReference {
    std::size_t index = 0;
    Type ty;
  };
  struct StoreLocalVariable {
    std::string name;
    Box<Expression> value;
  };
  struct ReadLocalVariable {
    std::string name;
    Type ty;
  };
  struct StructFieldAccess {
    Box<Expression> base;
    std::string name;
  };
  struct ArrayIndex {
    Box<Expression> array;
    Box<Expression> index;
  };
  // A colour literal is a cast of a unit-less number holding the packed colour.
  struct Cast {
    Box<Expression> from;
    Type to;
  };
  // The value is the last statement's; an empty block has none.
  struct CodeBlock {
    std::vector<Expression> statements;
  };
  struct FunctionCall {
    Callable function;
    std::vector<Expression> arguments;
    std::optional<SourceLocation> source_location;
  };
  // `op` is '=' for a plain assignment, else the arithmetic operator.
  struct SelfAssignment {
    Box<Expression> lhs;
    Box<Expression> rhs;
    char32_t op = U'=';
    // Boxed, as the location of a condition: inline it would make every
    // node of every tree a quarter larger.
    OptionalBox<NodeOrToken> node;
  };
  // `op` is one character: "≤" and "≥" for the two-character comparisons, '='
  // and '!' for equality and inequality, '&' and '|' for the logical ones.
  struct BinaryExpression {
    Box<Expression> lhs;
    Box<Expression> rhs;
    char32_t op = U'+';
    std::optional<SourceLocation> source_location;
  };
  struct UnaryOp {
    Box<Expression> sub;
    char32_t op = U'-';
  };
  // The resource and the layouts below are boxed: inline they would make
  // every node of every tree several times larger than the common forms.
  struct ImageReference {
    Box<i_tarno_compiler::ImageReference> resource_ref = i_tarno_compiler::ImageReference{};
    std::optional<SourceLocation> source_location;
    std::optional<std::array<std::uint16_t, 4>> nine_slice;
  };
  struct Condition {
    Box<Expression> condition;
    Box<Expression> true_expr;
    Box<Expression> false_expr;
    OptionalBox<ConditionLocation> source_location;
  };
  struct Array {
    Type element_ty;
    std::vector<Expression> values;
  };
  // Fields are kept (and visited) in name order, whatever order they were written in.
  struct Struct {
    std::shared_ptr<const i_tarno_compiler::Struct> ty;
    std::map<std::string, Expression> values;
  };
  struct PathData {
    Path path;
  };
  struct EasingCurve {
    i_tarno_compiler::EasingCurve curve;
  };
  struct EmptyDataTransfer {};
  struct MouseCursor {
    MouseCursorInner<Expression> cursor;
  };
  struct LinearGradient {
    Box<Expression> angle;
    std::vector<GradientStop> stops;
  };
  struct RadialGradient {
    std::optional<std::pair<Box<Expression>, Box<Expression>>> center;
    RadialGradientShape<Expression> shape;
    std::vector<GradientStop> stops;
  };
  struct ConicGradient {
    Box<Expression> from_angle;
    std::optional<std::pair<Box<Expression>, Box<Expression>>> center;
    std::vector<GradientStop> stops;
  };
  struct EnumerationValue {
    i_tarno_compiler::EnumerationValue value;
  };
  struct Keys {
    i_tarno_compiler::Keys keys;
  };
  struct ReturnStatement {
    std::optional<Box<Expression>> value;
  };
  // cache[index], or with `repeater_index`:
  // cache[cache[index] + repeater_index * entries_per_item].
  struct LayoutCacheAccess {
    NamedReference layout_cache_prop;
    std::size_t index = 0;
    std::optional<Box<Expression>> repeater_index;
    std::size_t entries_per_item = 0;
  };
  // cache[cache[index] + repeater_index * stride + child_offset
  //       (+ inner_repeater_index * entries_per_item)].
  struct GridRepeaterCacheAccess {
    NamedReference layout_cache_prop;
    std::size_t index = 0;
    Box<Expression> repeater_index;
    Box<Expression> stride;
    std::size_t child_offset = 0;
    std::optional<Box<Expression>> inner_repeater_index;
    std::size_t entries_per_item = 0;
  };
  struct OrganizeGridLayout {
    Box<GridLayout> layout = GridLayout{};
  };
  struct ComputeBoxLayoutInfo {
    Box<BoxLayout> layout = BoxLayout{};
    Orientation orientation = Orientation::Horizontal;
    std::optional<Box<Expression>> cross_axis_size;
  };
  struct ComputeGridLayoutInfo {
    NamedReference layout_organized_data_prop;
    Box<GridLayout> layout = GridLayout{};
    Orientation orientation = Orientation::Horizontal;
    std::optional<Box<Expression>> cross_axis_size;
  };
  struct SolveBoxLayout {
    Box<BoxLayout> layout = BoxLayout{};
    Orientation orientation = Orientation::Horizontal;
  };
  struct SolveGridLayout {
    NamedReference layout_organized_data_prop;
    Box<GridLayout> layout = GridLayout{};
    Orientation orientation = Orientation::Horizontal;
  };
  struct SolveFlexboxLayout {
    Box<FlexboxLayout> layout = FlexboxLayout{};
  };
  struct ComputeFlexboxLayoutInfo {
    Box<FlexboxLayout> layout = FlexboxLayout{};
    Orientation orientation = Orientation::Horizontal;
    std::optional<Box<Expression>> cross_axis_size;
  };
  struct MinMax {
    Type ty;
    MinMaxOp op = MinMaxOp::Min;
    Box<Expression> lhs;
    Box<Expression> rhs;
  };
  // A debugger installed at run time is asked first, with `id`, and may supply
  // the value. A synthetic hook is a placeholder on an unbound property and
  // counts as no binding.
  struct DebugHook {
    Box<Expression> expression;
    std::string id;
    bool synthetic = false;
  };
  struct EmptyComponentFactory {};
  struct Closure {
    std::string arg_name;
    Box<Expression> expression;
  };
  struct DashArray {
    std::vector<float> values;
  };

  // The order is fixed: 48 alternatives, indices 0 to 47.
  using Value =
      std::variant<Invalid, Uncompiled, StringLiteral, NumberLiteral, BoolLiteral, PropertyReference, ElementReference,
                   RepeaterIndexReference, RepeaterModelReference, FunctionParameterReference, StoreLocalVariable,
                   ReadLocalVariable, StructFieldAccess, ArrayIndex, Cast, CodeBlock, FunctionCall, SelfAssignment,
                   BinaryExpression, UnaryOp, ImageReference, Condition, Array, Struct, PathData, EasingCurve,
                   EmptyDataTransfer, MouseCursor, LinearGradient, RadialGradient, ConicGradient, EnumerationValue,
                   Keys, ReturnStatement, LayoutCacheAccess, GridRepeaterCacheAccess, OrganizeGridLayout,
                   ComputeBoxLayoutInfo, ComputeGridLayoutInfo, SolveBoxLayout, SolveGridLayout, SolveFlexboxLayout,
                   ComputeFlexboxLayoutInfo, MinMax, DebugHook, EmptyComponentFactory, Closure, DashArray>;
  Value value;

  // Built from one alternative; there is no default expression. Defined once,
  // for every alternative, in expression_tree/alternatives.cpp: inline, each
  // includer would instantiate the variant's destruction of all alternatives.
  template <class T>
  requires(is_alternative_v<T, Value>) Expression(T&& alternative);  // NOLINT: implicit by design
  template <class T>
  requires(is_alternative_v<T, Value>) Expression(const T& alternative);  // NOLINT: implicit by design
  Expression(const Expression&);
  Expression(Expression&&) noexcept;
  Expression& operator=(const Expression&);
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&value);
  }

  // The expression's type, computed on demand from the node and its children;
  // defined with the typing rules of expressions (expression_tree/typing.cpp).
  Type ty() const;

  // Implicit conversions and default values (expression_tree/conversions.cpp).
  //
  // The expression to use where a value of `target` is needed: unchanged when
  // the types agree, else wrapped into the implicit conversion. Without one,
  // an error (with a hint where one helps) is reported at `node` and the
  // expression comes back unconverted, so later checks still see its type.
  // Consumes the expression; a struct conversion that needs a temporary takes
  // its name from `counters`.
  Expression maybe_convert_to(Type target, const std::optional<SyntaxNode>& node, BuildDiagnostics& diag,
                              SymbolCounters& counters) &&;
  // The value a property of `type` has when nothing is bound; `Invalid` for
  // types without one (callbacks, models, element references...).
  static Expression default_value_for_type(const Type& type);
  // The declared default of the field, else its type's; stops the program for
  // a name the struct does not have.
  static Expression default_value_for_field(const i_tarno_compiler::Struct& record, std::string_view field);
  static Expression from_constant(const ConstantExpression& constant);
  // None for defaults that are no expression, and for an element function
  // when no element is given.
  static std::optional<Expression> from_builtin_default(const BuiltinPropertyDefault& value,
                                                        const std::optional<ElementWeak>& element);

  // The one type that values of all `types` convert to, folded pair by pair
  // from the left (expression_tree/common_type.cpp).
  static Type common_target_type_for_type_list(std::span<const Type> types);
};

// The alternative's name, as the debug rendering prints it.
std::string_view alternative_name(const Expression& expression);

// The expression a debug hook wraps, or the expression itself.
const Expression& through_debug_hook(const Expression& expression);

// Whether the expression is a synthetic hook: a placeholder that counts as no binding.
bool is_synthetic_debug_hook(const Expression& expression);

// Whether the expression gives a value: neither `Invalid` nor a synthetic hook.
bool is_real_expression(const Expression& expression);

// The direct sub-expressions, in the fixed order of every traversal. Layout
// descriptions and the references inside them are not visited.
void visit_dyn(const Expression& expression, i_tarno_common::FunctionRef<void(const Expression&)> visitor);
void visit_mut_dyn(Expression& expression, i_tarno_common::FunctionRef<void(Expression&)> visitor);
// The expression, then its sub-expressions recursively, pre-order. The mutable
// form reads the node's alternative after the visitor returned, so the
// children of a replacement are the ones visited.
void visit_recursive(const Expression& expression, i_tarno_common::FunctionRef<void(const Expression&)> visitor);
void visit_recursive_mut(Expression& expression, i_tarno_common::FunctionRef<void(Expression&)> visitor);
// The first expression, in the order of `visit_recursive`, that `predicate`
// accepts; none when it accepts none.
const Expression* find_recursive(const Expression& expression,
                                 i_tarno_common::FunctionRef<bool(const Expression&)> predicate);

// Rendering with every field; the alternate form puts one field per line.
// Parts nested more than 512 levels deep render as "...".
std::string debug_string(const Expression& expression, bool alternate = false);
std::string debug_string(const Callable& callable, bool alternate = false);
std::string debug_string(const ConditionLocation& location, bool alternate = false);
std::string debug_string(const Path& path, bool alternate = false);
std::string debug_string(const PathElement& element, bool alternate = false);
std::string_view debug_name(MinMaxOp op);
std::string_view debug_name(BuiltinMacroFunction macro);

// ---------------------------------------------------------------------------
// Bindings

// Results of binding analysis.
struct BindingAnalysis {
  // Mutable so that the binding-loop report can mark a binding it only reads.
  mutable bool is_in_binding_loop = false;
  bool is_const = false;
  bool no_external_dependencies = false;
};

// A two-way link of a property: to another property, or to the model data of
// a repeated element; `field_access` is a path of struct fields inside it.
struct TwoWayBinding {
  struct Property {
    NamedReference property;
    std::vector<std::string> field_access;
  };
  struct ModelData {
    ElementWeak repeated_element;
    std::vector<std::string> field_access;
  };
  using Value = std::variant<Property, ModelData>;
  Value value;

  // The link's type; defined with the typing rules of expressions.
  Type ty() const;
};

enum class TransitionDirection : std::uint8_t { In, Out, InOut };

std::string_view debug_name(TransitionDirection direction);

struct TransitionPropertyAnimation {
  // The number by which the state-tracking value identifies the state.
  std::int32_t state_id = 0;
  TransitionDirection direction = TransitionDirection::In;
  ElementRc animation;

  // Whether the state change that `state_ref` (the state-tracking value,
  // taken over) describes enters or leaves this state as `direction` says.
  Expression condition(Expression state_ref) const;
};

// The animation of one binding. Copying duplicates the animation elements:
// two copies of a binding never share one.
struct PropertyAnimation {
  struct Static {
    ElementRc animation;
  };
  struct Transition {
    Expression state_ref;
    std::vector<TransitionPropertyAnimation> animations;
  };
  using Value = std::variant<Static, Transition>;
  Value value;

  PropertyAnimation(Value value) : value(std::move(value)) {}  // NOLINT: implicit by design
  PropertyAnimation(const PropertyAnimation& other);
  PropertyAnimation(PropertyAnimation&&) noexcept = default;
  PropertyAnimation& operator=(const PropertyAnimation& other);
  PropertyAnimation& operator=(PropertyAnimation&&) noexcept = default;
  ~PropertyAnimation() = default;
};

// A new element holding an independent copy of the animation element: its id,
// base type, bindings (with their own animations copied the same way),
// property analysis, component link and debug entries; every other field at
// its default. The source is only read.
ElementRc deep_clone_animation_element(const ElementRc& animation);

struct BindingExpression {
  static constexpr std::int32_t kMaxPriority = 2147483647;

  Expression expression;
  std::optional<SourceLocation> span;
  // Among bindings of one property the smaller value wins: 1 from source,
  // `kMaxPriority` from an expression alone.
  std::int32_t priority = kMaxPriority;
  bool from_state = false;
  bool from_source = false;
  // Boxed: few bindings are animated, and inline the record would be 40 %
  // of every binding, which the member maps move as they grow.
  OptionalBox<PropertyAnimation> animation;
  std::optional<BindingAnalysis> analysis;
  std::vector<TwoWayBinding> two_way_bindings;

  // A binding made by a pass from an expression alone.
  BindingExpression(Expression expression)  // NOLINT: implicit by design
      : expression(std::move(expression)) {}

  // The binding of syntax as written: a binding expression, two-way binding,
  // function body or binding inside an animation.
  static BindingExpression new_uncompiled(const SyntaxNode& node);

  // Whether there is a value or a link: a real expression, or any link.
  bool has_binding() const;
  // Merges `other` (a different binding) into this one; returns true when this
  // binding took over `other`'s expression.
  bool merge_with(const BindingExpression& other);

  // The span, or a location without file and with the invalid span.
  SourceLocation to_source_location() const;
};

std::string debug_string(const TwoWayBinding& binding, bool alternate = false);
std::string debug_string(const PropertyAnimation& animation, bool alternate = false);
std::string debug_string(const BindingExpression& binding, bool alternate = false);

}  // namespace i_tarno_compiler
