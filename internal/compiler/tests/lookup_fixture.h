// Documents built from source for the name-lookup tests, contexts standing at
// an element of them, and one line of text per lookup result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/loader/typeloader.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/object_tree/component.h"
#include "compiler/tests/parse_util.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::testing {

// A member function prints its inner callable first and then the value it is called on, as in
// "macro Max on _arg_0". The marker @node appears when the lookup also recorded the syntax node of
// that value.
inline std::string describe(const LookupResultCallable& callable) {
  using C = LookupResultCallable;
  if (const auto* plain = std::get_if<C::Callable>(&callable.value)) {
    const auto& value = plain->callable.value;
    if (const auto* callback = std::get_if<Callable::Callback>(&value)) return "callback " + callback->reference.name();
    if (const auto* function = std::get_if<Callable::Function>(&value)) return "function " + function->reference.name();
    return "builtin " + to_string(std::get<Callable::Builtin>(value).function);
  }
  if (const auto* macro = std::get_if<C::Macro>(&callable.value))
    return fmt::format("macro {}", i_tarno_compiler::debug_name(macro->macro));
  const auto& member = std::get<C::MemberFunction>(callable.value);
  return fmt::format("{} on {}{}", describe(*member.member), pretty_print_to_string(member.base),
                     member.base_node ? " @node" : "");
}

// "property root.count", "enum TextWrap", "namespace Math", "macro Min", ...
inline std::string describe(const LookupResult& result) {
  using R = LookupResult;
  if (const auto* value = result.as<R::Expression>()) {
    std::string out;
    if (const auto* reference = value->expression.as<Expression::ElementReference>()) {
      // References to elements are weak, so the element may already be destroyed; the text then
      // says so instead of reading through a null pointer.
      auto element = reference->element.lock();
      out = element ? "element " + element->id : "element <gone>";
    } else if (const auto* index = value->expression.as<Expression::RepeaterIndexReference>()) {
      auto element = index->element.lock();
      out = "index of " + (element ? element->id : std::string("<gone>"));
    } else {
      out = pretty_print_to_string(value->expression);
    }
    // A deprecated result shows its replacement or note in brackets, so a test that expects the
    // plain text also proves that the name is current.
    if (value->deprecated) out += fmt::format(" [{}]", *value->deprecated);
    return out;
  }
  if (const auto* enumeration = result.as<R::Enumeration>()) return "enum " + enumeration->enumeration->name;
  if (const auto* ns = result.as<R::Namespace>())
    return fmt::format("namespace {}", i_tarno_compiler::display_text(ns->ns));
  // A callable is the one alternative left after the checks above, so its pointer is used without
  // a test.
  return describe(result.as<R::Callable>()->callable);
}

inline std::string describe(const std::optional<LookupResult>& result) { return result ? describe(*result) : "<none>"; }

// Every entry name of a walk, separated by blanks.
inline std::string entry_names(const LookupObject& scope, const LookupCtx& ctx) {
  std::string out;
  scope.for_each_entry(ctx, [&](const LookupEntry& entry) {
    if (!out.empty()) out += ' ';
    out += entry.name();
    return false;
  });
  return out;
}

// One parsed and built document, and contexts for lookups inside it.
struct LookupDocument {
  // The string is copied into text before it is moved into the parser, which is sound because text
  // is declared before parsed and members are initialised in that order. Parse errors fail the
  // test here, while build errors only gather in diag.
  explicit LookupDocument(std::string source, std::uint32_t features = 0)
      : text(source), parsed(parse_text(std::move(source))) {
    EXPECT_TRUE(parsed.diags.empty()) << render_diagnostics(parsed.diags);
    // The document gets a child register, so types it declares are added there and not to the
    // shared root register.
    auto parent = TypeRegister::child_of(root_register(features));
    document =
        i_tarno_compiler::Document::from_node(parsed.root, {}, {}, diag, parent, false, SymbolCounters::shared());
  }

  // An unknown name fails the test but still returns the first component, so the document needs at
  // least one.
  const ComponentRc& component(std::string_view name) const {
    for (const auto& component : document.components)
      if (component->id == name) return component;
    ADD_FAILURE() << "no component " << name;
    return document.components.front();
  }

  // The element scope from the root of `component` to the element with `id`
  // (repeated sub-trees included); the root alone for an empty id.
  std::vector<ElementRc> scope(std::string_view component_name, std::string_view id = "") const {
    // The path starts at the root and stays a path of one if the id is not found, since the search
    // takes back each step that led nowhere.
    std::vector<ElementRc> path{component(component_name)->root_element};
    if (!id.empty() && !find_path(path, id)) ADD_FAILURE() << "no element " << id;
    return path;
  }

  // The context keeps a view of the scope, not a copy, so the caller's vector must outlive it. It
  // also works with the document's local register and with lookup_diag, so it must not outlive
  // this object.
  LookupCtx context(std::span<const ElementRc> scope, Type expected = {}) {
    auto ctx = LookupCtx::empty_context(*document.local_register, lookup_diag, std::move(expected));
    ctx.element_scope = scope;
    return ctx;
  }

  std::string text;
  ParseResult parsed;
  BuildDiagnostics diag;
  // Lookup messages are kept apart from those of building the document, so a test can check one
  // without the other.
  BuildDiagnostics lookup_diag;
  i_tarno_compiler::Document document;

 private:
  // Searches depth first and leaves in path exactly the chain of elements from the root to the
  // match. With equal ids, the first in document order wins.
  static bool find_path(std::vector<ElementRc>& path, std::string_view id) {
    if (path.back()->id == id) return true;
    for (const auto& child : path.back()->children) {
      path.push_back(child);
      if (find_path(path, id)) return true;
      path.pop_back();
    }
    return false;
  }
};

}  // namespace i_tarno_compiler::testing
