// Function declarations of element bodies.
#include "compiler/object_tree/members/functions.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/members/members.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

struct FunctionKeywords {
  std::optional<bool> pure;
  PropertyVisibility visibility = PropertyVisibility::Private;
};

FunctionKeywords function_keywords(const SyntaxNode& function) {
  bool written_pure = false;
  bool written_visibility = false;
  FunctionKeywords keywords;
  for (const auto& child : function.children_with_tokens()) {
    const auto* token = child.as_token();
    if (!token || token->kind() != SyntaxKind::Identifier) continue;
    const std::string_view text = token->text();
    if (text == "pure") {
      written_pure = true;
    } else if (text == "public") {
      written_visibility = true;
      keywords.visibility = PropertyVisibility::Public;
    } else if (text == "protected") {
      written_visibility = true;
      keywords.visibility = PropertyVisibility::Protected;
    }
  }
  // A visible function is impure unless it says otherwise; a private one
  // leaves purity to be inferred from its body.
  if (written_pure)
    keywords.pure = true;
  else if (written_visibility)
    keywords.pure = false;
  return keywords;
}

// The arguments of a function, in order; duplicated names are reported and kept.
void read_arguments(const SyntaxNode& function, Function& signature, BuildDiagnostics& diag, const TypeRegister& tr) {
  for (const auto& argument : function.children()) {
    if (argument.kind() != SyntaxKind::ArgumentDeclaration) continue;
    auto type = child_node_of(argument, SyntaxKind::Type);
    signature.args.push_back(type ? type_from_node(*type, diag, tr) : Type::invalid());
    auto declared = child_node_of(argument, SyntaxKind::DeclaredIdentifier);
    std::string name = declared ? normalize_identifier(declared->child_text(SyntaxKind::Identifier).value_or("")) : "";
    const auto& earlier = signature.arg_names;
    if (declared && std::find(earlier.begin(), earlier.end(), name) != earlier.end())
      diag.push_error(fmt::format("Duplicated argument name '{}'", name), *declared);
    signature.arg_names.push_back(std::move(name));
  }
}

Type return_type(const SyntaxNode& function, BuildDiagnostics& diag, const TypeRegister& tr) {
  auto written = child_node_of(function, SyntaxKind::ReturnType);
  if (!written) return Type::void_type();
  auto type = child_node_of(*written, SyntaxKind::Type);
  if (!type) return Type::invalid();
  return type_from_node(*type, diag, tr);
}

std::string rejection_message(const MemberDeclaration::Existing& existing, std::string_view name) {
  if (existing.member_type.is(TypeKind::Callback) || existing.member_type.is(TypeKind::Function))
    return cannot_override_message(std::nullopt, name, existing.declared_in);
  return fmt::format("Cannot declare function '{}' when a property with the same name exists", name);
}

// Undoes what registering a name did to `written_name_keys`, for a function
// that is dropped after it was registered: the written name must keep
// finding whatever it found before.
class WrittenNameKeyGuard {
 public:
  WrittenNameKeyGuard(const Element& element, const std::string& name) : name_(name) {
    if (auto it = element.written_name_keys.find(name); it != element.written_name_keys.end()) previous_ = it->second;
  }
  void restore(Element& element) const {
    if (previous_)
      element.written_name_keys.insert_or_assign(name_, *previous_);
    else
      element.written_name_keys.erase(name_);
  }

 private:
  const std::string& name_;
  std::optional<std::string> previous_;
};

void declare_function(Element& element, const SyntaxNode& function, BuildDiagnostics& diag, const TypeRegister& tr) {
  auto declared = child_node_of(function, SyntaxKind::DeclaredIdentifier);
  if (!declared) return;
  auto written = declared->child_text(SyntaxKind::Identifier);
  if (!written) return;
  const std::string name = normalize_identifier(*written);

  MemberDeclaration verdict = member_declaration(element, name);
  if (const auto* existing = verdict.existing()) {
    diag.push_error(rejection_message(*existing, name), *declared);
    return;
  }
  const WrittenNameKeyGuard written_name_key(element, name);
  std::string key = std::move(verdict).register_member(element, name, *declared, diag);

  auto signature = std::make_shared<Function>();
  read_arguments(function, *signature, diag, tr);
  signature->return_type = return_type(function, diag, tr);

  const FunctionKeywords keywords = function_keywords(function);
  const bool in_interface = element.base_type.is(ElementTypeKind::Interface);
  if (in_interface && keywords.visibility != PropertyVisibility::Public)
    diag.push_error("Function declarations in an interface must be public", function);

  const std::uint32_t features = tr.experimental_features;
  if (auto testable = testable_attribute(child_node_of(function, SyntaxKind::TestableAttribute), features, diag))
    diag.push_error("'@testable' is only supported on properties", *testable);

  PropertyDeclaration declaration;
  declaration.property_type = Type::function(std::move(signature));
  if (key != name) declaration.written_name = name;
  declaration.shadowable =
      shadowable_attribute(child_node_of(function, SyntaxKind::ShadowableAttribute), features, diag);
  declaration.deprecated = member_deprecation(child_node_of(function, SyntaxKind::PropertyDeprecation), diag);
  declaration.node = function;
  declaration.pure = keywords.pure;
  declaration.visibility = keywords.visibility;

  auto body = child_node_of(function, SyntaxKind::CodeBlock);
  if (in_interface && body) {
    diag.push_error("Function declarations in interfaces must not have a body", *body);
    written_name_key.restore(element);
    return;
  }
  if (!in_interface) {
    if (!body) diag.push_error("Functions must have a code block", function);
    element.bindings.insert_or_assign(key, BindingExpression::new_uncompiled(function));
  }
  element.property_declarations.insert_or_assign(std::move(key), std::move(declaration));
}

}  // namespace

void declare_functions(Element& element, const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr) {
  declare_functions(element, child_nodes(node), diag, tr);
}

void declare_functions(Element& element, ChildNodes children, BuildDiagnostics& diag, const TypeRegister& tr) {
  for (const auto& child : children)
    if (child.kind() == SyntaxKind::Function) declare_function(element, child, diag, tr);
}

}  // namespace i_tarno_compiler
