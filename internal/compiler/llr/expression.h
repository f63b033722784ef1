// The code of the low-level program: every binding, handler, function body and
// layout computation of a compilation unit is one such tree.
//
// An expression owns its sub-expressions; structure types, enumerations and
// source files are shared by reference count. Members are reached only through
// `MemberReference`s, never through the compiler's element tree.
//
// Trees can be as deep as the source is long (a chain of 100 000 "+"), so
// copying, comparing, destroying, printing, typing and the recursive visits
// walk with explicit stacks: their stack use does not grow with the depth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "compiler/expression_tree/builtin_function.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/llr/extra_builtin_functions.def"
#include "compiler/llr/member_reference.h"
#include "compiler/support/box.h"
#include "compiler/syntax/source_location.h"
#include "compiler/types/expression_types.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::llr {

// The layout helpers of the run-time library an `ExtraBuiltinFunctionCall` may name.
enum class ExtraBuiltinFunction : std::uint8_t {
#define TARNO_EXTRA_BUILTIN_ENUM(identifier, name, arguments) identifier,
  TARNO_EXTRA_BUILTIN_FUNCTIONS(TARNO_EXTRA_BUILTIN_ENUM)
#undef TARNO_EXTRA_BUILTIN_ENUM
};

// The name the lowering writes and the evaluator dispatches on.
std::string_view extra_builtin_function_name(ExtraBuiltinFunction function);
// The function of that name; none for any other text.
std::optional<ExtraBuiltinFunction> extra_builtin_function_from_name(std::string_view name);

// Answers the questions the type of an expression needs of where it is evaluated.
class TypeResolutionContext {
 public:
  virtual ~TypeResolutionContext() = default;
  // The type of the referenced property, callback or function.
  virtual const Type& property_ty(const MemberReference& reference) const = 0;
  // The type of the enclosing function's or callback's argument.
  virtual const Type& arg_type(std::size_t index) const = 0;
};

struct Expression;

// Deep comparison; see `Expression::operator==`.
bool operator==(const Box<Expression>& lhs, const Box<Expression>& rhs);
// The boxed names compare by their text.
bool operator==(const Box<std::string>& lhs, const Box<std::string>& rhs);
bool operator==(const OptionalBox<std::string>& lhs, const OptionalBox<std::string>& rhs);

// What an `Array` builds.
enum class ArrayOutput : std::uint8_t { Slice, Model, Vector };

// One child of a repeated grid row.
struct RowChildTemplateInfo {
  struct Static {
    GridLayoutChildIdx child_index;
    bool operator==(const Static&) const = default;
  };
  struct Repeated {
    RepeatedElementIdx repeater_index;
    bool measure_at_cross_width = false;
    bool operator==(const Repeated&) const = default;
  };
  using Value = std::variant<Static, Repeated>;
  Value value;
  bool operator==(const RowChildTemplateInfo&) const = default;
};

struct LayoutRepeatedElement {
  RepeatedElementIdx repeater_index;
  std::optional<std::vector<RowChildTemplateInfo>> row_child_templates;
  // The cross-axis size at which the repeated instances are measured.
  std::optional<Box<Expression>> cross_width;
  bool operator==(const LayoutRepeatedElement&) const = default;
};

struct GridLayoutRepeatedElement {
  bool new_row = false;
  RepeatedElementIdx repeater_index;
  std::optional<std::vector<RowChildTemplateInfo>> row_child_templates;
  bool operator==(const GridLayoutRepeatedElement&) const = default;
};

struct BoxMeasureCell {
  struct Static {
    Box<Expression> info;
    bool operator==(const Static&) const = default;
  };
  using Value = std::variant<Static, LayoutRepeatedElement>;
  Value value;
  bool operator==(const BoxMeasureCell&) const = default;
};

struct FlexboxMeasureCell {
  struct Static {
    Box<Expression> v_info;
    bool operator==(const Static&) const = default;
  };
  struct Fixed {
    bool operator==(const Fixed&) const = default;
  };
  using Value = std::variant<Static, LayoutRepeatedElement, Fixed>;
  Value value;
  bool operator==(const FlexboxMeasureCell&) const = default;
};

using RadialGradientShape = i_tarno_compiler::RadialGradientShape<Expression>;
using MouseCursorInner = i_tarno_compiler::MouseCursorInner<Expression>;

bool operator==(const RadialGradientShape& lhs, const RadialGradientShape& rhs);
bool operator==(const MouseCursorInner& lhs, const MouseCursorInner& rhs);

// (colour, position) of one gradient stop.
using GradientStop = std::pair<Expression, Expression>;

// The fields of a structure value, by name in ascending order, as a tree
// map keeps them, but in one allocation where the map made one per field:
// layouts build a structure per item.
class StructFields {
 public:
  using value_type = std::pair<std::string, Expression>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  StructFields() = default;
  // The first of two fields of one name is kept.
  StructFields(std::initializer_list<value_type> fields);

  // Adds the field unless one of its name is there; that one is kept.
  std::pair<iterator, bool> emplace(std::string name, Expression value);
  void insert_or_assign(std::string name, Expression value);
  // Adds a field after all the others, made in place: `name` must order
  // after every name there (fields taken from a map, in its order).
  void append_in_order(const std::string& name, Expression&& value);
  void append_in_order(std::string&& name, Expression&& value);
  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  // A missing field is a broken invariant.
  Expression& at(std::string_view name);

  iterator begin() { return fields_.begin(); }
  iterator end() { return fields_.end(); }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t count);

  bool operator==(const StructFields& other) const;

 private:
  // The first field not ordered before `name`.
  iterator position(std::string_view name);

  std::vector<value_type> fields_;
};

template <class T>
inline constexpr bool is_box_v = false;
template <class T>
inline constexpr bool is_box_v<Box<T>> = true;

// Whether `T` is one of the alternatives of `Variant`, in place or boxed.
template <class T, class Variant>
struct is_node_alternative_of : std::false_type {};
template <class T, class... Ts>
struct is_node_alternative_of<T, std::variant<Ts...>>
    : std::bool_constant<(((std::is_same_v<T, Ts> && !is_box_v<T>) || std::is_same_v<Box<T>, Ts>) || ...)> {};

struct Expression {
  struct StringLiteral {
    std::string value;
  };
  // Units already applied.
  struct NumberLiteral {
    double value = 0;
  };
  struct BoolLiteral {
    bool value = false;
  };
  struct KeysLiteral {
    Keys value;
  };
  // Reads a property, or a callback or function as a value.
  struct PropertyReference {
    MemberReference reference;
  };
  struct FunctionParameterReference {
    std::size_t index = 0;
  };
  struct StoreLocalVariable {
    std::string name;
    Box<Expression> value;
  };
  // The type is boxed, as in `MinMax` and `Array`: in place it would make
  // these nodes, which are many, larger than all the others.
  struct ReadLocalVariable {
    std::string name;
    Box<Type> ty;
  };
  struct StructFieldAccess {
    Box<Expression> base;
    std::string name;
  };
  struct ArrayIndex {
    Box<Expression> array;
    Box<Expression> index;
  };
  struct Cast {
    Box<Expression> from;
    Type to;
  };
  // Its value is that of the last expression.
  struct CodeBlock {
    std::vector<Expression> value;
  };
  struct BuiltinFunctionCall {
    BuiltinFunction function;
    std::vector<Expression> arguments;
    OptionalBox<SourceLocation> source_location;
  };
  struct CallBackCall {
    MemberReference callback;
    std::vector<Expression> arguments;
  };
  struct FunctionCall {
    MemberReference function;
    std::vector<Expression> arguments;
  };
  // `function` is one of the names of `ExtraBuiltinFunction`.
  struct ExtraBuiltinFunctionCall {
    Type return_ty;
    std::string function;
    std::vector<Expression> arguments;
  };
  struct PropertyAssignment {
    MemberReference property;
    Box<Expression> value;
  };
  // Writes the model data of the repeated instance `level` parent contexts up.
  struct ModelDataAssignment {
    std::size_t level = 0;
    Box<Expression> value;
  };
  struct ArrayIndexAssignment {
    Box<Expression> array;
    Box<Expression> index;
    Box<Expression> value;
  };
  // Writes element `index` of the local array variable `slice_name`.
  struct SliceIndexAssignment {
    std::string slice_name;
    std::size_t index = 0;
    Box<Expression> value;
  };
  // `op` is one of + - * / = ! < > ≤ ≥ & |.
  struct BinaryExpression {
    Box<Expression> lhs;
    Box<Expression> rhs;
    char32_t op = 0;
  };
  struct UnaryOp {
    Box<Expression> sub;
    char32_t op = 0;
  };
  // The resource is boxed: in place it would make every node of every tree
  // as large as itself, and images are few.
  struct ImageReference {
    Box<i_tarno_compiler::ImageReference> resource_ref = i_tarno_compiler::ImageReference{};
    std::optional<std::array<std::uint16_t, 4>> nine_slice;
  };
  struct Condition {
    Box<Expression> condition;
    Box<Expression> true_expr;
    Box<Expression> false_expr;
  };
  struct Array {
    Type element_ty;
    std::vector<Expression> values;
    ArrayOutput output = ArrayOutput::Model;
  };
  struct Struct {
    std::shared_ptr<const i_tarno_compiler::Struct> ty;
    StructFields values;
  };
  struct EasingCurve {
    i_tarno_compiler::EasingCurve value;
  };
  struct MouseCursor {
    MouseCursorInner value;
  };
  struct LinearGradient {
    Box<Expression> angle;
    std::vector<GradientStop> stops;
  };
  struct RadialGradient {
    std::optional<std::pair<Box<Expression>, Box<Expression>>> center;
    RadialGradientShape shape;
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
  // One coordinate of a solved layout.
  struct LayoutCacheAccess {
    MemberReference layout_cache_prop;
    std::size_t index = 0;
    std::optional<Box<Expression>> repeater_index;
    std::size_t entries_per_item = 0;
  };
  // One coordinate of a solved grid for a child of a repeated row.
  // The largest alternative: its counts are 32 bits and sit together, so
  // that every node fits the allocator's 112-byte class (at 120 bytes it
  // took the 128-byte one, whose thread cache refills four times as often).
  struct GridRepeaterCacheAccess {
    GridRepeaterCacheAccess(MemberReference cache, std::size_t at, Box<Expression> repeater, Box<Expression> step,
                            std::size_t offset, std::optional<Box<Expression>> inner_repeater, std::size_t entries)
        : layout_cache_prop(std::move(cache)),
          repeater_index(std::move(repeater)),
          stride(std::move(step)),
          inner_repeater_index(std::move(inner_repeater)),
          index(static_cast<std::uint32_t>(at)),
          child_offset(static_cast<std::uint32_t>(offset)),
          entries_per_item(static_cast<std::uint32_t>(entries)) {}
    MemberReference layout_cache_prop;
    Box<Expression> repeater_index;
    Box<Expression> stride;
    std::optional<Box<Expression>> inner_repeater_index;
    std::uint32_t index = 0;
    std::uint32_t child_offset = 0;
    std::uint32_t entries_per_item = 0;
  };
  // The names of the layouts' local variables are boxed, as the resource of
  // an image is: in place they would make these the largest alternatives.
  struct WithLayoutItemInfo {
    Box<std::string> cells_variable;
    OptionalBox<std::string> repeater_indices_var_name;
    OptionalBox<std::string> repeater_steps_var_name;
    std::vector<std::variant<Expression, LayoutRepeatedElement>> elements;
    Orientation orientation = Orientation::Horizontal;
    std::optional<Box<Expression>> repeated_cross_size;
    Box<Expression> sub_expression;
  };
  // Per element: horizontal information, vertical information, flex properties.
  struct FlexboxItemInfoTriple {
    Box<Expression> h_info;
    Box<Expression> v_info;
    Box<Expression> flex_props;
    bool operator==(const FlexboxItemInfoTriple&) const = default;
  };
  struct WithFlexboxLayoutItemInfo {
    Box<std::string> cells_h_variable;
    Box<std::string> cells_v_variable;
    OptionalBox<std::string> flex_props_variable;
    OptionalBox<std::string> repeater_indices_var_name;
    std::vector<std::variant<FlexboxItemInfoTriple, LayoutRepeatedElement>> elements;
    std::optional<Box<Expression>> repeated_cross_width;
    Box<Expression> sub_expression;
  };
  struct SolveFlexboxLayoutWithMeasure {
    Box<Expression> data;
    Box<Expression> repeater_indices;
    std::vector<FlexboxMeasureCell> measure_cells;
  };
  struct BoxLayoutInfoOrthoWithMeasure {
    Box<Expression> solve_data;
    Box<Expression> padding_ortho;
    std::vector<BoxMeasureCell> measure_cells;
  };
  struct FlexboxLayoutInfoCrossAxisWithMeasure {
    std::vector<Expression> arguments;
    std::vector<FlexboxMeasureCell> measure_cells;
  };
  struct WithGridInputData {
    Box<std::string> cells_variable;
    Box<std::string> repeater_indices_var_name;
    Box<std::string> repeater_steps_var_name;
    std::vector<std::variant<Expression, GridLayoutRepeatedElement>> elements;
    Box<Expression> sub_expression;
  };
  struct MinMax {
    Box<Type> ty;
    MinMaxOp op = MinMaxOp::Min;
    Box<Expression> lhs;
    Box<Expression> rhs;
  };
  struct EmptyComponentFactory {
  };
  struct EmptyDataTransfer {
  };
  // The translated string `string_index` of the unit's translations.
  struct TranslationReference {
    Box<Expression> format_args;
    std::size_t string_index = 0;
    std::optional<Box<Expression>> plural;
  };
  // A one-argument function value; its body reads the argument as `arg_name`.
  struct Closure {
    std::string arg_name;
    Box<Expression> expression;
  };
  struct DashArray {
    std::vector<float> value;
  };
  struct DebugHook {
    Box<Expression> expression;
    std::string id;
  };

  // The alternative order is the tag of the binary form; never reorder.
  // alternatives.def lists the same, with the members of each. The
  // alternatives larger than the commonest ones sit behind a box of their
  // own: in place they made every node of every tree 112 bytes, and each walk
  // over a unit reads every node. `get_if`, `visit_alternative` and the
  // constructor look through the box.
  using Value = std::variant<
      StringLiteral, NumberLiteral, BoolLiteral, KeysLiteral, PropertyReference, FunctionParameterReference,
      StoreLocalVariable, ReadLocalVariable, StructFieldAccess, ArrayIndex, Cast, CodeBlock, BuiltinFunctionCall,
      Box<CallBackCall>, Box<FunctionCall>, Box<ExtraBuiltinFunctionCall>, Box<PropertyAssignment>,
      ModelDataAssignment, ArrayIndexAssignment, SliceIndexAssignment, BinaryExpression, UnaryOp, ImageReference,
      Condition, Box<Array>, Struct, EasingCurve, MouseCursor, LinearGradient, Box<RadialGradient>, ConicGradient,
      EnumerationValue, Box<LayoutCacheAccess>, Box<GridRepeaterCacheAccess>, Box<WithLayoutItemInfo>,
      Box<WithFlexboxLayoutItemInfo>, SolveFlexboxLayoutWithMeasure, BoxLayoutInfoOrthoWithMeasure,
      FlexboxLayoutInfoCrossAxisWithMeasure, WithGridInputData, MinMax, EmptyComponentFactory, EmptyDataTransfer,
      TranslationReference, Closure, DashArray, DebugHook>;
  Value value;

  Expression() = default;
  // Defined once, for every alternative, in expression.cpp, as the five
  // below: inline, each includer would instantiate the variant's move and
  // destruction of all alternatives.
  template <class T>
  requires is_node_alternative_of<T, Value>::value Expression(T alternative);  // NOLINT(google-explicit-constructor)
  // Deep copy and destruction without recursion per level.
  Expression(const Expression& other);
  Expression(Expression&&) noexcept;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();

  // Structural, deep and without recursion per level.
  bool operator==(const Expression& other) const;

  // The type of the value; asks `context` for members and arguments. Stops
  // the program on a malformed tree (a field of a non-structure, an unknown
  // operator).
  Type ty(const TypeResolutionContext& context) const;
  // The same; none for a malformed tree.
  std::optional<Type> try_ty(const TypeResolutionContext& context) const;

  // The expression of the type's default value; none for types without one.
  static std::optional<Expression> default_value_for_type(const Type& type);
  static Expression from_constant(const ConstantExpression& constant);

  // Calls `visitor` on each direct sub-expression, in the fixed order; the
  // visitor may replace it in place.
  void visit_mut(i_tarno_common::FunctionRef<void(Expression&)> visitor);
  void visit(i_tarno_common::FunctionRef<void(const Expression&)> visitor) const;
  // The expression, then every sub-expression depth first in the same order.
  void visit_recursive(i_tarno_common::FunctionRef<void(const Expression&)> visitor) const;
  // As `visit_recursive`; a node's children are taken after the visitor has
  // seen (and possibly replaced) the node.
  void visit_recursive_mut(i_tarno_common::FunctionRef<void(Expression&)> visitor);

  template <class T>
  const T* get_if() const {
    if constexpr (is_alternative_v<Box<T>, Value>) {
      const auto* boxed = std::get_if<Box<T>>(&value);
      return boxed != nullptr ? boxed->get() : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }
  template <class T>
  T* get_if() {
    return const_cast<T*>(std::as_const(*this).get_if<T>());
  }
};

template <class T>
inline constexpr bool is_node_alternative_v = is_node_alternative_of<T, Expression::Value>::value;

// The walks over a unit touch every node: one size class of the allocator.
static_assert(sizeof(Expression) <= 64, "an expression node outgrew 64 bytes");

// Calls `f` with the alternative `expression` holds, a boxed one as what its
// box holds; `expression` may be const or not.
template <class E, class F>
requires std::is_same_v<std::remove_const_t<E>, Expression>
decltype(auto) visit_alternative(E& expression, F&& f) {
  return std::visit(
      [&f]<class A>(A& alternative) -> decltype(auto) {
        if constexpr (is_box_v<std::remove_const_t<A>>) {
          return f(*alternative);
        } else {
          return f(alternative);
        }
      },
      expression.value);
}

// Member by member, in the order of alternatives.def; a source location by
// file identity and span, a structure type by value.
template <class T>
requires is_node_alternative_v<T>
bool operator==(const T& lhs, const T& rhs);
// A boxed alternative by what its box holds.
template <class T>
requires(is_node_alternative_v<T> && is_alternative_v<Box<T>, Expression::Value>)
bool operator==(const Box<T>& lhs, const Box<T>& rhs) {
  return *lhs == *rhs;
}

// Defined here, where the field type is complete: some compilers size the
// vector's element type as soon as these are parsed in the class.
inline std::size_t StructFields::size() const { return fields_.size(); }
inline bool StructFields::empty() const { return fields_.empty(); }

// The structural debug form: "BinaryExpression { lhs: NumberLiteral(1), ... }".
std::string debug_string(const Expression& expression);

// The debug form of an operator character ("'+'", "'≤'").
std::string operator_debug_string(char32_t op);

// Whether the binary operator gives a bool: a comparison, `&&` (`&`) or `||` (`|`).
bool is_comparison_or_logic(char32_t op);

// Stops the program where lowering meets an absent value it relies on.
[[noreturn]] void absent_value();

}  // namespace i_tarno_compiler::llr
