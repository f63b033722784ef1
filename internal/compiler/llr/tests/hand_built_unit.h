// Units built by hand for the tests and benchmarks of the passes: one public
// component whose sub-component has int properties p0, p1, ..., the first
// few of them public, and bindings that read them. Header only, so that the
// benchmarks build the same units without the tests' sources.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "compiler/llr/expression.h"
#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr::testing {

inline llr::MemberReference property(std::size_t index) {
  return llr::MemberReference::local(llr::LocalMemberIndex{llr::PropertyIdx(index)});
}

// `lhs op rhs`, `op` the operator's character.
inline llr::Expression binary(llr::Expression lhs, llr::Expression rhs, char32_t op) {
  return llr::Expression::BinaryExpression{std::move(lhs), std::move(rhs), op};
}

inline llr::Expression number(double value) { return llr::Expression::NumberLiteral{value}; }

inline Type simple(TypeKind kind) { return Type::simple(kind); }

// Property `index` of the sub-component reached down `path` of instance indices.
inline llr::LocalMemberReference local_property(const std::vector<std::size_t>& path, std::size_t index) {
  llr::LocalMemberReference reference{{}, llr::LocalMemberIndex{llr::PropertyIdx(index)}};
  for (auto p : path) reference.sub_component_path.emplace_back(p);
  return reference;
}

inline llr::Expression read(std::size_t index) { return llr::Expression::PropertyReference{property(index)}; }

// 0 + each read in turn: 1000 per read and 1 per addition in the cost model.
inline llr::Expression sum(const std::vector<std::size_t>& reads) {
  using X = llr::Expression;
  X result = X::NumberLiteral{0};
  for (auto index : reads) result = X::BinaryExpression{std::move(result), read(index), U'+'};
  return result;
}

// `first` with `depth` operands added one by one, each made by `operand()`:
// nested on the left, each sum is the left side of the next; on the right,
// its right side. The two shapes a walk must take at any depth.
template <class Operand>
llr::Expression deep_sum(std::size_t depth, bool nest_left, llr::Expression first, Operand operand) {
  using X = llr::Expression;
  X chain = std::move(first);
  for (std::size_t i = 0; i < depth; ++i) {
    X next = operand();
    chain = nest_left ? X(X::BinaryExpression{std::move(chain), std::move(next), U'+'})
                      : X(X::BinaryExpression{std::move(next), std::move(chain), U'+'});
  }
  return chain;
}

inline Type int_type() { return Type::simple(TypeKind::Int32); }

// The sub-component "App" with `count` properties, the first `public_count`
// public. No property has an analysis until it is bound or `analyse`d.
struct HandBuiltUnit {
  llr::CompilationUnit unit;

  HandBuiltUnit(std::size_t count, std::size_t public_count) {
    auto& sc = unit.sub_components.emplace_back();
    sc.name = "App";
    for (std::size_t i = 0; i < count; ++i) sc.properties.push_back({"p" + std::to_string(i), int_type()});
    auto& component = unit.public_components.emplace_back();
    component.item_tree.root = llr::SubComponentIdx(0);
    for (std::size_t i = 0; i < public_count; ++i) {
      component.public_properties["p" + std::to_string(i)] =
          llr::PublicProperty{"p" + std::to_string(i), int_type(), property(i), {}};
    }
  }

  llr::SubComponent& sc() { return unit.sub_components[0]; }

  llr::BindingExpression& bind(std::size_t target, llr::Expression expression) {
    sc().prop_analysis[property(target)].property_init = sc().property_init.size();
    llr::BindingExpression binding;
    binding.expression = std::move(expression);
    return sc().property_init.emplace_back(property(target), std::move(binding)).second;
  }

  PropertyAnalysis& analyse(std::size_t target) { return sc().prop_analysis[property(target)].analysis; }
};

// p0 is public and reads p1, which reads p2, ...; the bindings are listed
// last link first, the order a sweep to a fixed point takes longest on.
inline llr::CompilationUnit reversed_chain(std::size_t length) {
  HandBuiltUnit built(length, 1);
  for (std::size_t i = length - 1; i-- > 0;) built.bind(i, read(i + 1));
  return std::move(built.unit);
}

}  // namespace i_tarno_compiler::llr::testing
