// Small lowered units and expressions built by hand, for the evaluator's tests and
// benchmarks: one sub-component with the properties, callbacks and functions a test
// declares, and an instance of it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/llr/expression.h"
#include "compiler/llr/item_tree.h"
#include "interpreter/eval.h"

namespace tarno_interpreter::testing {

namespace llr = i_tarno_compiler::llr;
using X = llr::Expression;

inline i_tarno_compiler::Type type_of(i_tarno_compiler::TypeKind kind) { return i_tarno_compiler::Type::simple(kind); }

// Level 0 is the instance the code runs in, and each further level is one parent up. The index is
// the one UnitBuilder::property returned for the unit at that level.
inline i_tarno_compiler::llr::MemberReference local_property(std::size_t index, std::size_t parent_level = 0) {
  return i_tarno_compiler::llr::MemberReference::relative(parent_level,
                                                          llr::LocalMemberReference{{}, {llr::PropertyIdx(index)}});
}
// Callbacks, functions and properties are numbered separately, so index 0 may exist in all three;
// the type of the index tells them apart.
inline i_tarno_compiler::llr::MemberReference local_callback(std::size_t index) {
  return i_tarno_compiler::llr::MemberReference::local(llr::LocalMemberIndex{llr::CallbackIdx(index)});
}
inline i_tarno_compiler::llr::MemberReference local_function(std::size_t index) {
  return i_tarno_compiler::llr::MemberReference::local(llr::LocalMemberIndex{llr::FunctionIdx(index)});
}

inline X number(double value) { return X::NumberLiteral{value}; }
inline X text(std::string value) { return X::StringLiteral{std::move(value)}; }
inline X boolean(bool value) { return X::BoolLiteral{value}; }
inline X read(std::size_t property, std::size_t parent_level = 0) {
  return X::PropertyReference{local_property(property, parent_level)};
}
// Takes no parent level, unlike read, so it writes to properties of the instance the code runs in.
inline X assign(std::size_t property, X value) { return X::PropertyAssignment{local_property(property), std::move(value)}; }
// The parameters follow the written order, a + b, while the expression holds both operands first
// and the operator last.
inline X binary(X lhs, char32_t op, X rhs) { return X::BinaryExpression{std::move(lhs), std::move(rhs), op}; }
inline X block(std::vector<X> steps) { return X::CodeBlock{std::move(steps)}; }

// A unit of one sub-component, "Test", growing as the test declares members.
class UnitBuilder {
 public:
  // The default initializer of unit_ has run by now, so there is a unit to add to. This
  // sub-component is the one at index 0, which instantiate relies on.
  UnitBuilder() { unit_->sub_components.emplace_back().name = "Test"; }

  // Returns the position in the list, which is the index local_property and read expect. Names are
  // not checked for duplicates.
  std::size_t property(std::string name, i_tarno_compiler::Type type) {
    auto& properties = sub_component().properties;
    properties.push_back({std::move(name), std::move(type)});
    return properties.size() - 1;
  }
  std::size_t callback(std::string name, i_tarno_compiler::Type return_type,
                       std::vector<i_tarno_compiler::Type> arguments) {
    // Copies the return type and the arguments, and has to come first: the arguments are moved
    // into the callback just below and would be empty afterwards.
    auto signature =
        std::make_shared<i_tarno_compiler::Function>(i_tarno_compiler::Function{return_type, arguments, {}});
    sub_component().callbacks.push_back(
        {std::move(name), return_type, std::move(arguments), i_tarno_compiler::Type::callback(std::move(signature))});
    return sub_component().callbacks.size() - 1;
  }
  // The body refers to other members by index, so what it uses should be declared before it, when
  // those indexes are known.
  std::size_t function(std::string name, i_tarno_compiler::Type return_type,
                       std::vector<i_tarno_compiler::Type> arguments, X body) {
    sub_component().functions.push_back({std::move(name), std::move(return_type), std::move(arguments), std::move(body)});
    return sub_component().functions.size() - 1;
  }
  llr::SubComponent& sub_component() { return unit_->sub_components.front(); }

  // The unit as it stands, and an instance of its sub-component.
  std::shared_ptr<SubComponentInstance> instantiate() const {
    // Passes on the pointer to the builder's unit, not a copy of the unit. One builder can make
    // several instances, so declare all members before the first of them.
    return std::make_shared<SubComponentInstance>(unit_, 0);
  }

 private:
  std::shared_ptr<llr::CompilationUnit> unit_ = std::make_shared<llr::CompilationUnit>();
};

}  // namespace tarno_interpreter::testing
