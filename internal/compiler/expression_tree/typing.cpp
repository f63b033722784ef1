// The typing rules of expressions: the type of every alternative, the result
// types of the binary operators with the unit algebra of `*` and `/`, the type
// of a model entry and of a two-way link.
//
// Typing runs on every check of every binding, so the common paths read the
// tree in place: children by reference, unit powers in a fixed array, property
// types straight from the declaration. Only types that are new values (an
// array type, a unit product) or carry a shared record (one count) cost
// anything. Chains of unary operators, debug hooks and else-if conditions are
// loops; binary operators recurse once per level.
#include "compiler/expression_tree/typing.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "common/utf8.h"
#include "compiler/builtin_structs.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::expression_tree {

namespace {

using langtype::Type;
using langtype::TypeKind;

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
langtype::UnitProductList operand_units(const Type& type) {
  UnitPowers powers{};
  add_operand_units(powers, type, 1);
  langtype::UnitProductList list;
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
  object_tree::ElementRc element = reference.element();
  const Type* found = nullptr;
  object_tree::walk_inheritance_chain(*element, true, [&](const object_tree::Element& current) {
    auto it = current.property_declarations.find(reference.name());
    if (it == current.property_declarations.end()) return false;
    found = &it->second.property_type;
    return true;
  });
  if (found) return *found;
  return reference.ty();
}

const std::shared_ptr<const langtype::Struct>& layout_info_struct() {
  static const std::shared_ptr<const langtype::Struct> record =
      builtin_structs::get(langtype::BuiltinStruct::LayoutInfo);
  return record;
}

class Typer {
 public:
  // With `unit_error`, the first unit overflow met is recorded there.
  explicit Typer(std::optional<std::string>* unit_error) : unit_error_(unit_error) {}

  Type type_of(const Expression& start) const {
    const Expression* expression = &start;
    for (;;) {
      if (const auto* unary = expression->as<Expression::UnaryOp>()) {
        expression = unary->sub.get();
        continue;
      }
      if (const auto* hook = expression->as<Expression::DebugHook>()) {
        expression = hook->expression.get();
        continue;
      }
      break;
    }
    return std::visit([this](const auto& node) { return of(node); }, expression->value);
  }

  Type model_data_type(const ElementWeak& weak) const {
    object_tree::ElementRc element = weak.lock();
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
  static Type simple(TypeKind kind) { return Type::simple(kind); }

  Type of(const Expression::Invalid&) const { return Type(); }
  Type of(const Expression::Uncompiled&) const { return Type(); }
  Type of(const Expression::ReturnStatement&) const { return Type(); }
  Type of(const Expression::StringLiteral&) const { return simple(TypeKind::String); }
  Type of(const Expression::NumberLiteral& literal) const { return single_unit_type(literal.unit); }
  Type of(const Expression::BoolLiteral&) const { return simple(TypeKind::Bool); }
  Type of(const Expression::PropertyReference& node) const { return property_type(node.reference); }
  Type of(const Expression::ElementReference&) const { return simple(TypeKind::ElementReference); }
  Type of(const Expression::RepeaterIndexReference&) const { return simple(TypeKind::Int32); }
  Type of(const Expression::RepeaterModelReference& node) const { return model_data_type(node.element); }
  Type of(const Expression::FunctionParameterReference& node) const { return node.ty; }
  Type of(const Expression::ReadLocalVariable& node) const { return node.ty; }
  Type of(const Expression::MinMax& node) const { return node.ty; }
  Type of(const Expression::Cast& node) const { return node.to; }
  Type of(const Expression::StoreLocalVariable&) const { return simple(TypeKind::Void); }
  Type of(const Expression::SelfAssignment&) const { return simple(TypeKind::Void); }

  Type of(const Expression::StructFieldAccess& node) const {
    Type base = type_of(*node.base);
    if (!base.is(TypeKind::Struct)) return Type();
    const auto& fields = base.struct_record().fields;
    auto it = fields.find(node.name);
    if (it == fields.end()) return Type();
    return it->second;
  }

  Type of(const Expression::ArrayIndex& node) const {
    Type array = type_of(*node.array);
    if (!array.is(TypeKind::Array)) return Type();
    return array.element_type();
  }

  Type of(const Expression::CodeBlock& node) const {
    if (node.statements.empty()) return simple(TypeKind::Void);
    return type_of(node.statements.back());
  }

  Type of(const Expression::FunctionCall& node) const {
    if (const auto* builtin = std::get_if<Callable::Builtin>(&node.function.value))
      return expression_tree::ty(builtin->function)->return_type;
    const NamedReference& reference = std::holds_alternative<Callable::Callback>(node.function.value)
                                          ? std::get<Callable::Callback>(node.function.value).reference
                                          : std::get<Callable::Function>(node.function.value).reference;
    Type callee = property_type(reference);
    if (!callee.is(TypeKind::Callback) && !callee.is(TypeKind::Function)) return Type();
    return callee.signature().return_type;
  }

  Type of(const Expression::BinaryExpression& node) const {
    switch (node.op) {
      case U'!':
      case U'&':
      case U'<':
      case U'=':
      case U'>':
      case U'|':
      case U'\u2264':
      case U'\u2265': return simple(TypeKind::Bool);
      case U'+':
      case U'-': {
        Type lhs = type_of(*node.lhs);
        Type rhs = type_of(*node.rhs);
        if (rhs == lhs) return rhs;
        return Type();
      }
      case U'*':
      case U'/': return product(node);
      default: invalid_operator(node.op);
    }
  }

  Type of(const Expression::UnaryOp& node) const { return type_of(*node.sub); }
  Type of(const Expression::DebugHook& node) const { return type_of(*node.expression); }
  Type of(const Expression::ImageReference&) const { return simple(TypeKind::Image); }

  Type of(const Expression::Condition& node) const {
    Type so_far;
    // False once the branches disagree: `void` then, whatever follows.
    auto combine = [&](const Expression& branch) {
      Type type = type_of(branch);
      if (type == so_far || type.is(TypeKind::Invalid)) return true;
      if (so_far.is(TypeKind::Invalid)) {
        so_far = std::move(type);
        return !so_far.is(TypeKind::Void);
      }
      so_far = simple(TypeKind::Void);
      return false;
    };
    const Expression::Condition* current = &node;
    for (;;) {
      if (!combine(*current->true_expr)) return so_far;
      if (const auto* next = current->false_expr->as<Expression::Condition>()) {
        current = next;
        continue;
      }
      combine(*current->false_expr);
      return so_far;
    }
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
  Type product(const Expression::BinaryExpression& node) const {
    const bool divide = node.op == U'/';
    Type lhs = type_of(*node.lhs);
    Type rhs = type_of(*node.rhs);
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
    langtype::UnitProductList units;
    units.reserve(non_zero);
    for (std::size_t i = 0; i < powers.size(); ++i)
      if (powers[i] != 0) units.push_back({kUnits[i], static_cast<std::int8_t>(powers[i])});
    langtype::canonicalize_unit_product(units);
    return Type::unit_product(std::move(units));
  }

  Type overflow(const Type& lhs, const Type& rhs, bool divide) const {
    if (unit_error_ && !*unit_error_) {
      auto combined = langtype::combine_unit_products(
          operand_units(lhs), operand_units(rhs),
          divide ? langtype::UnitOperation::Divide : langtype::UnitOperation::Multiply);
      *unit_error_ = combined ? std::string("The power of a unit is out of range") : combined.error();
    }
    return Type();
  }

  std::optional<std::string>* unit_error_;
};

}  // namespace

langtype::Type Expression::ty() const { return Typer(nullptr).type_of(*this); }

langtype::Type model_inner_type(const Expression& model) { return Typer(nullptr).model_inner(model); }

std::optional<std::string> unit_power_error(const Expression& expression) {
  std::optional<std::string> error;
  Typer(&error).type_of(expression);
  return error;
}

langtype::Type TwoWayBinding::ty() const {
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

}  // namespace i_tarno_compiler::expression_tree
