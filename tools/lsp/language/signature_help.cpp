/*
 * Finds the calls around a token and describes the signature of each one that resolves.
 * `signature_help` climbs from the token through its ancestors, counts the commas before the token
 * in each call and hands the callee to `signature_info`. That resolves the name through the
 * compiler's lookup and passes the result to `callable_signature`, which picks a builder for the
 * kind of callable. The builders all end in `make_signature_info`, and the `inside` and `commas`
 * values are carried unchanged down to it, where they become the active parameter.
 */
#include "lsp/language/signature_help.h"

#include <boost/json/object.hpp>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/lookup/result_members.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "editor-preview/position_context.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace et = i_tarno_compiler;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::TypeKind;

// Resolves a dotted name as seen from the callee's position, which sets the scope for the lookup.
std::optional<i_tarno_compiler::LookupResult> resolve(const i_tarno_editor_preview::DocumentCache& cache,
                                                      const SyntaxNode& callee, const SyntaxNode& name) {
  auto result = i_tarno_editor_preview::with_lookup_ctx(
      cache.type_loader(), callee, callee.text_range().start,
      [&](i_tarno_compiler::LookupCtx& ctx) -> std::optional<i_tarno_compiler::LookupResult> {
        std::optional<i_tarno_compiler::LookupResult> current;
        for (const auto& child : name.children_with_tokens()) {
          const auto* identifier = child.as_token();
          // Skips child nodes and the tokens between the parts, such as dots and whitespace.
          if (identifier == nullptr || identifier->kind() != SyntaxKind::Identifier) continue;
          const std::string part = i_tarno_compiler::normalize_identifier(identifier->text());
          // The first part is searched in the default scope, and later ones within the result so
          // far: for `a.b.c`, `b` is looked up in `a` and `c` in `a.b`. One part that is not found
          // ends the whole lookup.
          current = current ? i_tarno_compiler::ResultLookup(*current).lookup(ctx, part)
                            : i_tarno_compiler::default_lookup().lookup(ctx, part);
          if (!current) return std::nullopt;
        }
        return current;
      });
  if (!result) return std::nullopt;
  return std::move(*result);
}

// Unwraps the nested variants to reach something with a signature. Macros have no fixed parameter
// list here and show "..." instead. A builtin reached as a member function is built with `skip` 1,
// which leaves its first argument out of the signature, while a builtin called directly lists from
// argument 0. Other member callables give no signature.
std::optional<SignatureInformation> callable_signature(const i_tarno_compiler::LookupResultCallable& callable,
                                                       bool inside, std::uint32_t commas) {
  if (const auto* call = std::get_if<i_tarno_compiler::LookupResultCallable::Callable>(&callable.value)) {
    if (const auto* builtin = std::get_if<et::Callable::Builtin>(&call->callable.value))
      return signature_from_function_ty(et::to_string(builtin->function), *et::ty(builtin->function), 0, inside,
                                        commas);
    if (const auto* callback = std::get_if<et::Callable::Callback>(&call->callable.value))
      return signature_from_nr(callback->reference, inside, commas);
    if (const auto* function = std::get_if<et::Callable::Function>(&call->callable.value))
      return signature_from_nr(function->reference, inside, commas);
    return std::nullopt;
  }
  if (const auto* macro = std::get_if<i_tarno_compiler::LookupResultCallable::Macro>(&callable.value))
    return make_signature_info(std::string(et::debug_name(macro->macro)), {"..."}, inside, commas);
  if (const auto* member = std::get_if<i_tarno_compiler::LookupResultCallable::MemberFunction>(&callable.value)) {
    const auto& inner = *member->member;
    if (const auto* call = std::get_if<i_tarno_compiler::LookupResultCallable::Callable>(&inner.value)) {
      if (const auto* builtin = std::get_if<et::Callable::Builtin>(&call->callable.value))
        return signature_from_function_ty(et::to_string(builtin->function), *et::ty(builtin->function), 1, inside,
                                          commas);
      return std::nullopt;
    }
    if (const auto* macro = std::get_if<i_tarno_compiler::LookupResultCallable::Macro>(&inner.value))
      return make_signature_info(std::string(et::debug_name(macro->macro)), {"..."}, inside, commas);
  }
  return std::nullopt;
}

json::value to_json(const SignatureInformation& info) {
  json::array parameters;
  for (const std::string& parameter : info.parameters) parameters.push_back(json::object{{"label", parameter}});
  json::object result{{"label", info.label}, {"parameters", std::move(parameters)}};
  // The key is left out when the token is outside the parentheses, so that it differs from
  // standing in parameter 0.
  if (info.active_parameter) result["activeParameter"] = *info.active_parameter;
  return result;
}

}  // namespace

// The label repeats the parameter strings exactly, since a client finds the active parameter by
// searching for its text in the label. Name `f` with parameters `a: int` and `b` gives `f(a: int,
// b)`. The list is moved into the result after the label has been built from it.
SignatureInformation make_signature_info(std::string name, std::vector<std::string> parameters, bool inside,
                                         std::uint32_t commas) {
  SignatureInformation info;
  info.label = std::move(name) + "(";
  for (std::size_t i = 0; i < parameters.size(); ++i) info.label += (i == 0 ? "" : ", ") + parameters[i];
  info.label += ")";
  info.parameters = std::move(parameters);
  if (inside) info.active_parameter = commas;
  return info;
}

// Lists the arguments from index `skip` on, leaving out element references. Names may be fewer
// than types or empty; such an argument shows its type alone. With `skip` 1, types string and int
// and names `s` and `n`, the sole parameter is `n: int`.
SignatureInformation signature_from_function_ty(std::string name, const i_tarno_compiler::Function& function,
                                                std::size_t skip, bool inside, std::uint32_t commas) {
  std::vector<std::string> parameters;
  for (std::size_t i = skip; i < function.args.size(); ++i) {
    if (function.args[i].is(TypeKind::ElementReference)) continue;
    const std::string argument = i < function.arg_names.size() ? function.arg_names[i] : std::string();
    parameters.push_back(argument.empty() ? function.args[i].to_string()
                                          : argument + ": " + function.args[i].to_string());
  }
  return make_signature_info(std::move(name), std::move(parameters), inside, commas);
}

// A reference to anything but a callback or function has no signature, and this is tested before
// `signature()` is read. The declaration's `written_name` is preferred to the reference's own
// name, which remains the fallback when the element or the declaration cannot be found.
std::optional<SignatureInformation> signature_from_nr(const i_tarno_compiler::NamedReference& reference, bool inside,
                                                      std::uint32_t commas) {
  const auto type = reference.ty();
  if (!type.is(TypeKind::Callback) && !type.is(TypeKind::Function)) return std::nullopt;
  std::string name(reference.name());
  if (auto element = reference.try_element()) {
    if (auto found = element->property_declarations.find(reference.name());
        found != element->property_declarations.end() && found->second.written_name)
      name = *found->second.written_name;
  }
  return signature_from_function_ty(std::move(name), type.signature(), 0, inside, commas);
}

std::optional<SignatureInformation> signature_info(const i_tarno_editor_preview::DocumentCache& cache,
                                                   const SyntaxNode& callee, bool inside, std::uint32_t commas) {
  // Parenthesised callees nest as expressions inside expressions: go to the innermost.
  SyntaxNode current = callee;
  while (auto inner = current.child_node(SyntaxKind::Expression)) current = *inner;
  // Callees that are not a plain or dotted name have no `QualifiedName` child and give no
  // signature.
  auto name = current.child_node(SyntaxKind::QualifiedName);
  if (!name) return std::nullopt;
  auto resolved = resolve(cache, current, *name);
  if (!resolved) return std::nullopt;
  if (const auto* callable = resolved->as<i_tarno_compiler::LookupResult::Callable>())
    return callable_signature(callable->callable, inside, commas);
  return std::nullopt;
}

// Ancestors are visited from the inside out, which yields the innermost call first. A call that
// does not resolve is skipped without ending the climb, so an outer call can still be shown.
json::value signature_help(const i_tarno_editor_preview::DocumentCache& cache,
                           const i_tarno_compiler::SyntaxToken& token) {
  const std::uint32_t token_start = token.text_range().start;
  json::array signatures;
  for (const SyntaxNode& ancestor : token.parent_ancestors()) {
    if (ancestor.kind() != SyntaxKind::FunctionCallExpression) continue;
    auto callee = ancestor.child_node(SyntaxKind::Expression);
    if (!callee) continue;
    bool inside = false;
    std::uint32_t commas = 0;
    for (const auto& child : ancestor.children_with_tokens()) {
      // A child starting exactly at the token still counts: on a comma the next parameter is
      // already active, and on the closing parenthesis `inside` is false again. In `f(a, b)` with
      // the token `b` at offset 5, the parenthesis at 1 and the comma at 3 have been seen, so
      // parameter 1 is active.
      if (child.text_range().start > token_start) break;
      // Only direct children are looked at, so commas of a nested call do not count for the outer
      // one. In `f(g(1, 2), 3)` with the token `2`, `g` has one comma and `f` has none.
      switch (child.kind()) {
        case SyntaxKind::LParent:
          inside = true;
          commas = 0;
          break;
        case SyntaxKind::RParent: inside = false; break;
        case SyntaxKind::Comma:
          if (inside) ++commas;
          break;
        default: break;
      }
    }
    if (auto info = signature_info(cache, *callee, inside, commas)) signatures.push_back(to_json(*info));
  }
  // Without any signature the answer is null, not an object with an empty list.
  if (signatures.empty()) return nullptr;
  return json::object{{"signatures", std::move(signatures)}};
}

}  // namespace tarno_lsp::language
