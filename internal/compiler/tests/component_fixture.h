// Components built from parsed text by a small stand-in for element
// construction: roots with their base types, declared properties, callbacks
// and functions (types, visibility, purity, attributes), slots, and children
// with ids. Enough for the tests of interfaces and slots; no bindings.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/names.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::testing {

// The parsed text of one test together with everything built from it. Inside this namespace the
// plain name means this struct, so code that wants the compiler's document has to write
// i_tarno_compiler::Document. load_components fills it: the constructor only parses, and the
// register and the components are added afterwards.
struct Document {
  // `text` must stay declared before `parsed`: members are initialised in declaration order, and
  // the parse takes `source` by move after the copy was made.
  explicit Document(std::string source) : text(source), parsed(parse_text(std::move(source))) {}

  // Kept so that the offsets in spans can be turned back into source text.
  std::string text;
  ParseResult parsed;
  // Null until load_components sets it; the helpers below dereference it without a check.
  TypeRegisterRc tr;
  // The transparent comparison lets operator[] search with a string_view without building a
  // string.
  std::map<std::string, ComponentRc, std::less<>> components;
  // What building the components reported (slot declarations, forwardings).
  BuildDiagnostics diag;
  // Whether each element's slot declarations and forwardings are registered.
  bool apply_slots = true;

  // The reference points into the map and is valid as long as this document is. An unknown name
  // ends in an internal error instead of a null component, so callers need no check.
  const ComponentRc& operator[](std::string_view name) const {
    auto found = components.find(name);
    if (found == components.end()) i_tarno_common::internal_error(fmt::format("no component '{}' in the test", name));
    return found->second;
  }
  const ElementRc& root(std::string_view name) const { return (*this)[name]->root_element; }
  // The syntax node of a component's root element.
  SyntaxNode element_node(std::string_view name) const { return root(name)->debug.front().node; }

  // The text of a span, without the blanks that a node keeps after it.
  std::string source(Span span) const {
    // The span must come from this text, since its offset is used directly as an index; substr
    // throws for an offset past the end.
    std::string out = text.substr(span.offset, span.length);
    // For "width \n" the last character to keep is at index 4, so erasing starts at 5. If the text
    // is all blanks, npos + 1 wraps to 0 and the whole string goes.
    out.erase(out.find_last_not_of(" \n") + 1);
    return out;
  }

  // "level: message @`source text`", one line per diagnostic; the source
  // text shows where it points.
  std::string describe(const BuildDiagnostics& diags) const {
    std::string out;
    for (const auto& d : diags) {
      // Levels other than the three tested here are shown as "info".
      std::string_view level = d.level == DiagnosticLevel::Error     ? "error"
                               : d.level == DiagnosticLevel::Warning ? "warning"
                               : d.level == DiagnosticLevel::Note    ? "note"
                                                                     : "info";
      std::string at = d.location.span.is_valid() ? source(d.location.span) : std::string("<nowhere>");
      out += fmt::format("{}: {} @`{}`\n", level, d.message, at);
    }
    return out;
  }
};

namespace component_fixture_detail {

// Looks at the direct tokens only. A declared name sits in a child node of its own and therefore
// does not show up among the keywords. The words are normalised before they are compared.
inline std::vector<std::string> keywords(const SyntaxNode& node) {
  std::vector<std::string> out;
  for (const auto& child : node.children_with_tokens())
    if (const auto* token = child.as_token(); token && token->kind() == SyntaxKind::Identifier)
      out.push_back(normalize_identifier(token->text()));
  return out;
}

// Compares whole words, so "in" does not match the single token "in-out".
inline bool has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A declaration without a return type returns void. When there is one it must contain a type node,
// which is dereferenced unchecked.
inline Type return_type(const SyntaxNode& node, Document& doc) {
  auto ret = node.child_node(SyntaxKind::ReturnType);
  if (!ret) return Type::void_type();
  return type_from_node(*ret->child_node(SyntaxKind::Type), doc.diag, *doc.tr);
}

// Serves callbacks and functions alike, which keep their parameters in nodes of different kinds;
// `argument_kind` says which to read. `args` and `arg_names` grow together, so index i means the
// same parameter in both, and an unnamed parameter is stored as an empty name.
inline std::shared_ptr<Function> signature(const SyntaxNode& node, SyntaxKind argument_kind, Document& doc) {
  auto function = std::make_shared<Function>();
  function->return_type = return_type(node, doc);
  for (const auto& argument : node.children()) {
    if (argument.kind() != argument_kind) continue;
    function->args.push_back(type_from_node(*argument.child_node(SyntaxKind::Type), doc.diag, *doc.tr));
    auto name = argument.child_node(SyntaxKind::DeclaredIdentifier);
    function->arg_names.push_back(name ? identifier_text(*name).value_or("") : "");
  }
  return function;
}

// Called for every child node of an element, so most kinds that are not declarations leave through
// the default case. That return must come before the name is read, because the name node is
// dereferenced without a check.
inline void read_declaration(const SyntaxNode& node, Element& element, Document& doc) {
  PropertyDeclaration d;
  const auto words = keywords(node);
  switch (node.kind()) {
    case SyntaxKind::PropertyDeclaration: {
      auto type = node.child_node(SyntaxKind::Type);
      // A property written without a type is marked as inferred, to be told apart from one whose
      // type is known.
      d.property_type = type ? type_from_node(*type, doc.diag, *doc.tr) : Type::simple(TypeKind::InferredProperty);
      d.visibility = has(words, "in")       ? PropertyVisibility::Input
                     : has(words, "out")    ? PropertyVisibility::Output
                     : has(words, "in-out") ? PropertyVisibility::InOut
                                            : PropertyVisibility::Private;
      break;
    }
    case SyntaxKind::CallbackDeclaration:
      d.property_type = Type::callback(signature(node, SyntaxKind::CallbackDeclarationParameter, doc));
      // Callbacks have no visibility keyword here and are InOut in every case.
      d.visibility = PropertyVisibility::InOut;
      d.pure = has(words, "pure");
      break;
    case SyntaxKind::Function:
      d.property_type = Type::function(signature(node, SyntaxKind::ArgumentDeclaration, doc));
      d.visibility = has(words, "public")      ? PropertyVisibility::Public
                     : has(words, "protected") ? PropertyVisibility::Protected
                                               : PropertyVisibility::Private;
      d.pure = has(words, "pure");
      break;
    default: return;
  }
  // A deprecation without a text leaves `deprecated` unset, while a literal that cannot be
  // unescaped gives an empty message.
  if (auto deprecation = node.child_node(SyntaxKind::PropertyDeprecation))
    if (auto literal = deprecation->child_text(SyntaxKind::StringLiteral))
      d.deprecated = unescape_string(*literal).value_or("");
  d.shadowable = node.child_node(SyntaxKind::ShadowableAttribute).has_value();
  d.node = node;
  std::string name = identifier_text(*node.child_node(SyntaxKind::DeclaredIdentifier)).value_or("");
  element.property_declarations.emplace(std::move(name), std::move(d));
}

// An element without a type name gets the empty type, and a name the register does not know gets
// the error type. Nothing is added to the diagnostics for the unknown name, so a test sees it only
// in the base type.
inline ElementType element_base(const SyntaxNode& element_node, Document& doc) {
  auto name = element_node.child_node(SyntaxKind::QualifiedName);
  if (!name) return doc.tr->get_empty_type();
  auto found = doc.tr->lookup_element(QualifiedTypeName::from_node(*name).to_string());
  return found ? *found : ElementType::error();
}

// Fills one element and then its children, depth first. The caller has already set the id and the
// base type; the id is copied into the debug info here.
inline void read_element(const SyntaxNode& node, const ElementRc& element, const ComponentRc& component,
                         Document& doc) {
  element->enclosing_component = component;
  ElementDebugInfo info{
      element->id.empty() ? std::nullopt : std::optional(element->id), "", node, std::nullopt, 0, false};
  // element_node finds the syntax node through the first debug entry, so each element needs this
  // one.
  element->debug.push_back(std::move(info));
  // The element's own declarations are in place before its slots are looked at.
  for (const auto& child : node.children()) read_declaration(child, *element, doc);
  // The insertion points and declared slots belong to the component, so all its elements add to
  // the same two collections during the recursion.
  if (doc.apply_slots)
    Element::apply_slots(node, element, component->child_insertion_points, component->declared_slots, doc.diag,
                         *doc.tr);
  for (const auto& sub : node.children()) {
    // Only plain sub-elements become children; any other kind of child node is passed over.
    if (sub.kind() != SyntaxKind::SubElement) continue;
    auto child_node = *sub.child_node(SyntaxKind::Element);
    Element child;
    child.id = normalize_identifier(sub.child_text(SyntaxKind::Identifier).value_or(""));
    child.base_type = element_base(child_node, doc);
    auto rc = Element::make_rc(std::move(child));
    // The child is attached to its parent before its own content is read.
    element->children.push_back(rc);
    read_element(child_node, rc, component, doc);
  }
}

}  // namespace component_fixture_detail

// What a component's root element is built on before its own base is known: an
// interface or a global by the component's keyword, otherwise nothing yet.
inline ElementType root_parent_type(const SyntaxNode& component) {
  // The first identifier token decides and the loop ends there, whatever the word is. An interface
  // is returned with a null base because its own base is not known at this point.
  for (const auto& child : component.children_with_tokens()) {
    const auto* token = child.as_token();
    if (!token || token->kind() != SyntaxKind::Identifier) continue;
    if (token->text() == "interface") return ElementType::interface(nullptr);
    if (token->text() == "global") return ElementType::global();
    break;
  }
  return ElementType::error();
}

// Every component of `text`, in source order, each registered under its name
// so that later ones can use it. An interface's `inherits` names its base
// interface.
inline std::unique_ptr<Document> load_components(std::string text, std::uint32_t features = kAllFeatures,
                                                 bool apply_slots = true) {
  using namespace component_fixture_detail;
  // Parse errors are not checked here; they remain in `parsed` for the test to look at.
  auto doc = std::make_unique<Document>(std::move(text));
  doc->apply_slots = apply_slots;
  // The components of the test go into a child of the root register for the chosen features.
  doc->tr = TypeRegister::child_of(root_register(features));
  for (const auto& node : doc->parsed.root.children()) {
    if (node.kind() != SyntaxKind::Component) continue;
    auto component = std::make_shared<Component>();
    component->id = identifier_text(*node.child_node(SyntaxKind::DeclaredIdentifier)).value_or("");
    component->node = node;
    auto element_node = *node.child_node(SyntaxKind::Element);
    Element root;
    root.base_type = element_base(element_node, *doc);
    // front() needs at least one keyword token before the name, which holds for the `component`,
    // `interface` and `global` forms. For an interface the base found by name is wrapped, so that
    // the root is built on an interface type and not on an ordinary component.
    if (keywords(node).front() == "interface") root.base_type = ElementType::interface(root.base_type.as_component());
    component->root_element = Element::make_rc(std::move(root));
    read_element(element_node, component->root_element, component, *doc);
    // Registered only after the content was read, so an element inside the component cannot
    // resolve to the component itself.
    doc->tr->add_with_name(component->id, component);
    // With two components of one name, emplace keeps the first in this map, though the register is
    // handed both.
    doc->components.emplace(component->id, component);
  }
  return doc;
}

}  // namespace i_tarno_compiler::testing
