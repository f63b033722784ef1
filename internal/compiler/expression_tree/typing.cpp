// The typing rules of expressions: the type of every alternative, the result
// types of the binary operators with the unit algebra of `*` and `/`, the type
// of a model entry and of a two-way link.
//
// Typing runs on every check of every binding, so the common paths read the
// tree in place: children by reference, unit powers in a fixed array, property
// types straight from the declaration. Only types that are new values (an
// array type, a unit product) or carry a shared record (one count) cost
// anything. The operands a type depends on are typed with a stack of pending
// steps, not a call per level: chains of operators nest as deep as they are
// long.
#include "compiler/expression_tree/typing.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "common/utf8.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler {

namespace {

// Powers per unit, indexed by `Unit`. Wider than the stored 8 bits so that an
// overflow is seen instead of wrapping into another type.
using UnitPowers = std::array<int, kUnits.size()>;

// The type whose unit list is exactly (unit, 1).
Type single_unit_type(Unit unit) {
  switch (unit) {
    case Unit::None: return Type::simple(TypeKind::Float32);
    case Unit::Percent: return Type::simple(TypeKind::Percent);
    case Unit::Phx: return Type::simple(TypeKind::PhysicalLength);
    case Unit::Px: return Type::simple(TypeKind::LogicalLength);
    case Unit::Rem: return Type::simple(TypeKind::Rem);
    case Unit::Ms: return Type::simple(TypeKind::Duration);
    case Unit::Deg: return Type::simple(TypeKind::Angle);
  }
  return Type::simple(TypeKind::Float32);
}

void add(UnitPowers& powers, Unit unit, int power) { powers[static_cast<std::size_t>(unit)] += power; }

// Adds the operand unit list of `type`, times `sign`. Percentages, plain numbers
// and everything that is no number at all count as unit-less here.
void add_operand_units(UnitPowers& powers, const Type& type, int sign) {
  switch (type.kind()) {
    case TypeKind::Duration: add(powers, Unit::Ms, sign); return;
    case TypeKind::PhysicalLength: add(powers, Unit::Phx, sign); return;
    case TypeKind::LogicalLength: add(powers, Unit::Px, sign); return;
    case TypeKind::Rem: add(powers, Unit::Rem, sign); return;
    case TypeKind::Angle: add(powers, Unit::Deg, sign); return;
    case TypeKind::UnitProduct:
      for (const auto& [unit, power] : type.units()) add(powers, unit, sign * power);
      return;
    default: return;
  }
}

// The operand list as `combine_unit_products` takes it, for its message.
UnitProductList operand_units(const Type& type) {
  UnitPowers powers{};
  add_operand_units(powers, type, 1);
  UnitProductList list;
  for (std::size_t i = 0; i < powers.size(); ++i)
    if (powers[i] != 0) list.push_back({kUnits[i], static_cast<std::int8_t>(powers[i])});
  return list;
}

[[noreturn]] void invalid_operator(char32_t op) {
  std::string text = "'";
  i_tarno_common::append_utf8(text, op);
  text += "'";
  i_tarno_common::internal_error(fmt::format("Invalid operator {}", text));
}

// The declared type of the member, through the bases. Declarations are read in
// place; only members of builtins and reserved properties take the general
// lookup, which builds a whole lookup result.
Type property_type(const NamedReference& reference) {
  ElementRc element = reference.element();
  const Type* found = nullptr;
  walk_inheritance_chain(*element, true, [&](const Element& current) {
    auto it = current.property_declarations.find(reference.name());
    if (it == current.property_declarations.end()) return false;
    found = &it->second.property_type;
    return true;
  });
  if (found) return *found;
  return reference.ty();
}

const std::shared_ptr<const i_tarno_compiler::Struct>& layout_info_struct() {
  static const std::shared_ptr<const i_tarno_compiler::Struct> record = get(BuiltinStruct::LayoutInfo);
  return record;
}

class Typer {
 public:
  // With `unit_error`, the first unit overflow met is recorded there.
  explicit Typer(std::optional<std::string>* unit_error) : unit_error_(unit_error) {}
  // `known` stands for the typing of `known_node` wherever the walk meets it.
  Typer(std::optional<std::string>* unit_error, const Expression* known_node, const TypingResult& known)
      : unit_error_(unit_error), known_node_(known_node), known_(&known) {}

  // The type of `start`. The operands that the type depends on are typed with
  // a stack of pending steps instead of a call per level: the operands of a
  // chain of operators nest as deep as the chain is long.
  Type type_of(const Expression& start) const {
    boost::container::small_vector<Step, 8> steps;
    const Expression* next = &start;
    for (;;) {
      Type type = descend(next, steps);
      // Hands the type up through the steps until one needs another operand.
      for (next = nullptr; !next && !steps.empty();) {
        Step& step = steps.back();
        next = step.take(type, *this);
        if (!next) steps.pop_back();
      }
      if (!next) return type;
    }
  }

  Type model_data_type(const ElementWeak& weak) const {
    ElementRc element = weak.lock();
    if (!element) i_tarno_common::internal_error("RepeaterModelReference to a dead element");
    if (!element->repeated) return Type();
    return model_inner(element->repeated->model);
  }

  Type model_inner(const Expression& model) const {
    const Expression* current = &model;
    for (;;) {
      if (const auto* cast = current->as<Expression::Cast>(); cast && cast->to.is(TypeKind::Model)) {
        current = cast->from.get();
        continue;
      }
      if (const auto* block = current->as<Expression::CodeBlock>()) {
        if (block->statements.empty()) return Type();
        current = &block->statements.back();
        continue;
      }
      break;
    }
    Type type = type_of(*current);
    switch (type.kind()) {
      case TypeKind::Float32:
      case TypeKind::Int32: return Type::simple(TypeKind::Int32);
      case TypeKind::Array: return type.element_type();
      default: return Type();
    }
  }

 private:
  // A node whose type waits for the types of operands: the operand typed so
  // far, and what to do with its type.
  struct Step {
    enum class Kind { Field, Element, Lhs, Rhs, TrueBranch, FalseBranch };
    Step(Kind step_kind, const Expression* waiting, const Expression::Condition* condition = nullptr)
        : kind(step_kind), node(waiting), branch(condition) {}

    Kind kind;
    const Expression* node;                         // the waiting node
    const Expression::Condition* branch = nullptr;  // the condition whose branch is typed
    Type first;                                     // a sum's or product's left operand; a condition's type so far

    // Takes the type of the operand asked for; answers the next operand to
    // type (the step stays), or none with `type` become the node's type.
    const Expression* take(Type& type, const Typer& typer) {
      switch (kind) {
        case Kind::Field: type = field_of(type, node->as<Expression::StructFieldAccess>()->name); return nullptr;
        case Kind::Element: type = element_of(type); return nullptr;
        case Kind::Lhs:
          first = std::move(type);
          kind = Kind::Rhs;
          return node->as<Expression::BinaryExpression>()->rhs.get();
        case Kind::Rhs: type = typer.arithmetic(first, type, node->as<Expression::BinaryExpression>()->op); return nullptr;
        case Kind::TrueBranch:
          if (!combine(first, std::move(type))) break;
          if (const auto* next = branch->false_expr->as<Expression::Condition>()) {
            branch = next;
            return branch->true_expr.get();
          }
          kind = Kind::FalseBranch;
          return branch->false_expr.get();
        case Kind::FalseBranch: combine(first, std::move(type)); break;
      }
      type = std::move(first);
      return nullptr;
    }
  };

  // Follows `expression` down through the operands its type is made of,
  // recording the waiting nodes in `steps`, to one whose type is its own.
  Type descend(const Expression* expression, boost::container::small_vector<Step, 8>& steps) const {
    for (;;) {
      // Every unit overflow of the known node comes after those met so far.
      if (expression == known_node_) {
        if (unit_error_ && !*unit_error_) *unit_error_ = known_->unit_error;
        return known_->type;
      }
      if (const auto* unary = expression->as<Expression::UnaryOp>()) {
        expression = unary->sub.get();
      } else if (const auto* hook = expression->as<Expression::DebugHook>()) {
        expression = hook->expression.get();
      } else if (const auto* block = expression->as<Expression::CodeBlock>()) {
        if (block->statements.empty()) return simple(TypeKind::Void);
        expression = &block->statements.back();
      } else if (const auto* field = expression->as<Expression::StructFieldAccess>()) {
        steps.emplace_back(Step::Kind::Field, expression);
        expression = field->base.get();
      } else if (const auto* index = expression->as<Expression::ArrayIndex>()) {
        steps.emplace_back(Step::Kind::Element, expression);
        expression = index->array.get();
      } else if (const auto* binary = expression->as<Expression::BinaryExpression>()) {
        if (auto type = operator_type(binary->op)) return std::move(*type);
        steps.emplace_back(Step::Kind::Lhs, expression);
        expression = binary->lhs.get();
      } else if (const auto* condition = expression->as<Expression::Condition>()) {
        steps.emplace_back(Step::Kind::TrueBranch, expression, condition);
        expression = condition->true_expr.get();
      } else {
        return std::visit([this](const auto& node) { return of(node); }, expression->value);
      }
    }
  }

  // The alternatives above never get here.
  Type of(const Expression::UnaryOp&) const { return Type(); }
  Type of(const Expression::DebugHook&) const { return Type(); }
  Type of(const Expression::CodeBlock&) const { return Type(); }
  Type of(const Expression::StructFieldAccess&) const { return Type(); }
  Type of(const Expression::ArrayIndex&) const { return Type(); }
  Type of(const Expression::BinaryExpression&) const { return Type(); }
  Type of(const Expression::Condition&) const { return Type(); }

  static Type simple(TypeKind kind) { return Type::simple(kind); }

  Type of(const Expression::Invalid&) const { return Type(); }
  Type of(const Expression::Uncompiled&) const { return Type(); }
  Type of(const Expression::ReturnStatement&) const { return Type(); }
  Type of(const Expression::StringLiteral&) const { return simple(TypeKind::String); }
  Type of(const Expression::NumberLiteral& literal) const { return single_unit_type(literal.unit); }
  Type of(const Expression::BoolLiteral&) const { return simple(TypeKind::Bool); }
  // A chain of operators reads a few properties over and over: the type of
  // the last one read is kept for the rest of the walk, which changes nothing.
  Type of(const Expression::PropertyReference& node) const {
    const NamedReferenceInner* inner = &node.reference.inner();
    if (inner != last_read_) {
      last_read_type_ = property_type(node.reference);
      last_read_ = inner;
    }
    return last_read_type_;
  }
  Type of(const Expression::ElementReference&) const { return simple(TypeKind::ElementReference); }
  Type of(const Expression::RepeaterIndexReference&) const { return simple(TypeKind::Int32); }
  Type of(const Expression::RepeaterModelReference& node) const { return model_data_type(node.element); }
  Type of(const Expression::FunctionParameterReference& node) const { return node.ty; }
  Type of(const Expression::ReadLocalVariable& node) const { return node.ty; }
  Type of(const Expression::MinMax& node) const { return node.ty; }
  Type of(const Expression::Cast& node) const { return node.to; }
  Type of(const Expression::StoreLocalVariable&) const { return simple(TypeKind::Void); }
  Type of(const Expression::SelfAssignment&) const { return simple(TypeKind::Void); }

  static Type field_of(const Type& base, const std::string& name) {
    if (!base.is(TypeKind::Struct)) return Type();
    const auto& fields = base.struct_record().fields;
    auto it = fields.find(name);
    if (it == fields.end()) return Type();
    return it->second;
  }

  static Type element_of(const Type& array) {
    if (!array.is(TypeKind::Array)) return Type();
    return array.element_type();
  }

  Type of(const Expression::FunctionCall& node) const {
    if (const auto* builtin = std::get_if<Callable::Builtin>(&node.function.value))
      return i_tarno_compiler::ty(builtin->function)->return_type;
    const NamedReference& reference = std::holds_alternative<Callable::Callback>(node.function.value)
                                          ? std::get<Callable::Callback>(node.function.value).reference
                                          : std::get<Callable::Function>(node.function.value).reference;
    Type callee = property_type(reference);
    if (!callee.is(TypeKind::Callback) && !callee.is(TypeKind::Function)) return Type();
    return callee.signature().return_type;
  }

  // A binary operator's type when it does not depend on its operands.
  static std::optional<Type> operator_type(char32_t op) {
    switch (op) {
      case U'!':
      case U'&':
      case U'<':
      case U'=':
      case U'>':
      case U'|':
      case U'\u2264':
      case U'\u2265': return simple(TypeKind::Bool);
      case U'+':
      case U'-':
      case U'*':
      case U'/': return std::nullopt;
      default: invalid_operator(op);
    }
  }

  static Type sum(const Type& lhs, const Type& rhs) {
    if (rhs == lhs) return rhs;
    return Type();
  }

  // The type of `+`, `-`, `*` or `/` over operands of these types.
  friend Type i_tarno_compiler::binary_type(const Type&, const Type&, char32_t);
  Type arithmetic(const Type& lhs, const Type& rhs, char32_t op) const {
    return op == U'+' || op == U'-' ? sum(lhs, rhs) : product(lhs, rhs, op == U'/');
  }

  Type of(const Expression::ImageReference&) const { return simple(TypeKind::Image); }

  // Adds a branch's type to those of the branches before; false once they
  // disagree: `void` then, whatever follows.
  friend Type i_tarno_compiler::condition_type(Type, Type);
  static bool combine(Type& so_far, Type type) {
    if (type == so_far || type.is(TypeKind::Invalid)) return true;
    if (so_far.is(TypeKind::Invalid)) {
      so_far = std::move(type);
      return !so_far.is(TypeKind::Void);
    }
    so_far = simple(TypeKind::Void);
    return false;
  }

  Type of(const Expression::Array& node) const { return Type::array(node.element_ty); }
  Type of(const Expression::Struct& node) const { return Type::structure(node.ty); }
  Type of(const Expression::PathData&) const { return simple(TypeKind::PathData); }
  Type of(const Expression::EasingCurve&) const { return simple(TypeKind::Easing); }
  Type of(const Expression::EmptyDataTransfer&) const { return simple(TypeKind::DataTransfer); }
  Type of(const Expression::MouseCursor&) const { return simple(TypeKind::MouseCursor); }
  Type of(const Expression::LinearGradient&) const { return simple(TypeKind::Brush); }
  Type of(const Expression::RadialGradient&) const { return simple(TypeKind::Brush); }
  Type of(const Expression::ConicGradient&) const { return simple(TypeKind::Brush); }
  Type of(const Expression::EnumerationValue& node) const { return Type::enumeration(node.value.enumeration); }
  Type of(const Expression::Keys&) const { return simple(TypeKind::Keys); }
  Type of(const Expression::LayoutCacheAccess&) const { return simple(TypeKind::LogicalLength); }
  Type of(const Expression::GridRepeaterCacheAccess&) const { return simple(TypeKind::LogicalLength); }
  Type of(const Expression::OrganizeGridLayout&) const { return simple(TypeKind::ArrayOfU16); }
  Type of(const Expression::ComputeBoxLayoutInfo&) const { return Type::structure(layout_info_struct()); }
  Type of(const Expression::ComputeGridLayoutInfo&) const { return Type::structure(layout_info_struct()); }
  Type of(const Expression::ComputeFlexboxLayoutInfo&) const { return Type::structure(layout_info_struct()); }
  Type of(const Expression::SolveBoxLayout&) const { return simple(TypeKind::ArrayOfCoord); }
  Type of(const Expression::SolveGridLayout&) const { return simple(TypeKind::ArrayOfCoord); }
  Type of(const Expression::SolveFlexboxLayout&) const { return simple(TypeKind::ArrayOfCoord); }
  Type of(const Expression::DashArray&) const { return simple(TypeKind::ArrayOfCoord); }
  Type of(const Expression::EmptyComponentFactory&) const { return simple(TypeKind::ComponentFactory); }
  Type of(const Expression::Closure&) const { return simple(TypeKind::Closure); }

  // The unit algebra: powers are summed per unit, the quotient's negated; no
  // unit left is a plain number, one unit to the first power its own type.
  Type product(const Type& lhs, const Type& rhs, bool divide) const {
    // An operand that failed to resolve has been reported; its product would
    // read as a number and start a second error where it is used.
    if (lhs.is(TypeKind::Invalid) || rhs.is(TypeKind::Invalid)) return Type();
    UnitPowers powers{};
    add_operand_units(powers, lhs, 1);
    add_operand_units(powers, rhs, divide ? -1 : 1);
    std::size_t non_zero = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < powers.size(); ++i) {
      if (powers[i] == 0) continue;
      if (powers[i] < std::numeric_limits<std::int8_t>::min() || powers[i] > std::numeric_limits<std::int8_t>::max())
        return overflow(lhs, rhs, divide);
      ++non_zero;
      last = i;
    }
    if (non_zero == 0) return simple(TypeKind::Float32);
    if (non_zero == 1 && powers[last] == 1) return single_unit_type(kUnits[last]);
    UnitProductList units;
    units.reserve(non_zero);
    for (std::size_t i = 0; i < powers.size(); ++i)
      if (powers[i] != 0) units.push_back({kUnits[i], static_cast<std::int8_t>(powers[i])});
    canonicalize_unit_product(units);
    return Type::unit_product(std::move(units));
  }

  Type overflow(const Type& lhs, const Type& rhs, bool divide) const {
    if (unit_error_ && !*unit_error_) {
      auto combined = combine_unit_products(operand_units(lhs), operand_units(rhs),
                                            divide ? UnitOperation::Divide : UnitOperation::Multiply);
      *unit_error_ = combined ? std::string("The power of a unit is out of range") : combined.error();
    }
    return Type();
  }

  std::optional<std::string>* unit_error_;
  const Expression* known_node_ = nullptr;
  const TypingResult* known_ = nullptr;
  // Lives as long as the walk: the tree holds the reference meanwhile.
  mutable const NamedReferenceInner* last_read_ = nullptr;
  mutable Type last_read_type_;
};

}  // namespace

Type Expression::ty() const { return Typer(nullptr).type_of(*this); }

Type model_inner_type(const Expression& model) { return Typer(nullptr).model_inner(model); }

Type condition_type(Type true_type, Type false_type) {
  Type so_far;
  if (Typer::combine(so_far, std::move(true_type))) Typer::combine(so_far, std::move(false_type));
  return so_far;
}

Type binary_type(const Type& lhs, const Type& rhs, char32_t op) {
  if (auto type = Typer::operator_type(op)) return std::move(*type);
  return Typer(nullptr).arithmetic(lhs, rhs, op);
}

std::optional<std::string> unit_power_error(const Expression& expression) {
  std::optional<std::string> error;
  Typer(&error).type_of(expression);
  return error;
}

TypingResult type_with_known_part(const Expression& expression, const Expression* known_node,
                                  const TypingResult& known) {
  TypingResult result;
  result.type = Typer(&result.unit_error, known_node, known).type_of(expression);
  return result;
}

Type TwoWayBinding::ty() const {
  const std::vector<std::string>* field_access = nullptr;
  Type type;
  if (const auto* property = std::get_if<Property>(&value)) {
    type = property_type(property->property);
    field_access = &property->field_access;
  } else {
    const auto& model_data = std::get<ModelData>(value);
    type = Typer(nullptr).model_data_type(model_data.repeated_element);
    field_access = &model_data.field_access;
  }
  for (const std::string& name : *field_access) {
    if (type.is(TypeKind::InferredProperty) || type.is(TypeKind::InferredCallback)) return type;
    if (!type.is(TypeKind::Struct)) return Type();
    const auto& fields = type.struct_record().fields;
    auto it = fields.find(name);
    if (it == fields.end()) return Type();
    // Copy before reassigning: the field lives in the record `type` holds.
    Type field = it->second;
    type = std::move(field);
  }
  return type;
}

}  // namespace i_tarno_compiler
