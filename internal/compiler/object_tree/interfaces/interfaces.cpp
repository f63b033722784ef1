// Implement statements, interface members, missing members, and the texts and
// positions that interface diagnostics use.
#include "compiler/object_tree/interfaces/interfaces.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/interfaces/member_kind.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// One step up the chain of interfaces. Null ends the walk: the base is no interface, or it has no
// component with a root element behind it. The pointer refers into the component, so it is valid
// as long as that component lives.
const ElementRc* inherited_interface_root(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Interface)) return nullptr;
  const auto& component = element.base_type.as_component();
  if (!component || !component->root_element) return nullptr;
  return &component->root_element;
}

// An interface is looked up as a component whose root element has an interface as its base type.
// An ordinary component or a builtin element fails this test.
bool is_interface_component(const ElementType& type) {
  if (!type.is(ElementTypeKind::Component)) return false;
  const auto& component = type.as_component();
  return component && component->root_element && component->root_element->base_type.is(ElementTypeKind::Interface);
}

// A statement accepted so far, with what the later steps need of it.
struct Candidate {
  ImplementedInterface entry;
  SyntaxNode qualified_name;
  // Marked rather than erased, so indexes, pointers and views into the candidate list stay valid
  // through both dropping passes.
  bool dropped = false;
};

// Whether `root` is strictly above the start of `chain`.
bool inherited_through(const std::vector<ElementRc>& chain, const ElementRc& root) {
  // The chain begins with the interface itself, which must not count as inheriting itself. An
  // empty chain has no first entry to skip, hence the 0.
  return std::find(chain.begin() + (chain.empty() ? 0 : 1), chain.end(), root) != chain.end();
}

// Drops a statement whose interface another statement already brings in, whatever their order. If
// C inherits B and B inherits A, implementing all three drops A and B and keeps C. Chains must be
// free of cycles: two interfaces inheriting each other would drop each other.
void drop_implied_interfaces(std::vector<Candidate>& candidates, BuildDiagnostics& diag) {
  std::vector<std::vector<ElementRc>> chains;
  chains.reserve(candidates.size());
  // Index j in `chains` belongs to index j in `candidates`, so a chain is built for each
  // candidate, none left out.
  for (const auto& candidate : candidates) chains.push_back(interface_chain(candidate.entry.interface_root));
  for (auto& implied : candidates) {
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      // Candidates that are already dropped still count here, since what they inherit also reaches
      // the one that replaced them. The same interface named twice does not match and is left to
      // the next pass.
      if (!inherited_through(chains[j], implied.entry.interface_root)) continue;
      const auto& through = candidates[j].entry;
      diag.push_error(
          fmt::format("'{}' is already implemented through '{}'", implied.entry.interface_name, through.interface_name),
          implied.entry.node);
      diag.push_note(fmt::format("'{}' inherits '{}'", through.interface_name, implied.entry.interface_name),
                     through.node);
      implied.dropped = true;
      // One interface that implies it is enough; going on would report the same statement again.
      break;
    }
  }
}

// An interface met earlier in the pass. It borrows from the candidate list, which must not grow or
// be moved from while these are in use.
struct SeenInterface {
  std::string_view interface_name;
  const Element* interface_root;
  const SyntaxNode* node;
};

// Who brought in a member name first: the interface named in the statement, the target, and the
// interface element that really declares the member, which may be an inherited one.
struct FirstDeclarer {
  std::string_view interface_name;
  std::string target;
  const Element* declared_in;
};

// Drops second implementations of one interface and interfaces whose members
// collide with those of an earlier one.
void drop_duplicates_and_collisions(std::vector<Candidate>& candidates, BuildDiagnostics& diag) {
  std::vector<SeenInterface> seen;
  NameMap<FirstDeclarer> members;
  for (auto& candidate : candidates) {
    if (candidate.dropped) continue;
    const ImplementedInterface& entry = candidate.entry;
    // Compares root elements and not names, because one interface can be reachable under two
    // names. The names serve only to choose the wording of the note.
    auto earlier = std::find_if(seen.begin(), seen.end(),
                                [&](const SeenInterface& s) { return s.interface_root == entry.interface_root.get(); });
    if (earlier != seen.end()) {
      diag.push_error(fmt::format("'{}' is implemented multiple times", entry.interface_name), entry.node);
      if (earlier->interface_name == entry.interface_name)
        diag.push_note(fmt::format("'{}' is implemented here", earlier->interface_name), *earlier->node);
      else
        diag.push_note(
            fmt::format("'{}' names the same interface as '{}'", earlier->interface_name, entry.interface_name),
            *earlier->node);
      candidate.dropped = true;
      continue;
    }
    seen.push_back({entry.interface_name, entry.interface_root.get(), &entry.node});
    // Gives implementations by the element itself a target too, so the comparison below needs no
    // special case for them.
    std::string target = entry.child ? entry.child->id : std::string("self");
    for (const auto& [name, member] : declared_members(entry.interface_root)) {
      auto found = members.find(name);
      if (found == members.end()) {
        members.emplace(name, FirstDeclarer{entry.interface_name, target, member.declared_in.get()});
        continue;
      }
      // One member reached through two inherited interfaces on the same target.
      if (found->second.declared_in == member.declared_in.get() && found->second.target == target) continue;
      diag.push_error(
          fmt::format("'{}' occurs in '{}' and '{}'", name, entry.interface_name, found->second.interface_name),
          candidate.qualified_name);
      // The loop goes on after this, so every colliding name of the statement is reported, not
      // just the first.
      candidate.dropped = true;
    }
  }
}

// Prefers the literal as the user wrote it, quotes and escapes included, so the text shown matches
// the source.
std::string deprecated_attribute(const PropertyDeclaration& declaration) {
  if (declaration.node)
    if (auto deprecation = declaration.node->child_node(SyntaxKind::PropertyDeprecation))
      if (auto literal = deprecation->child_text(SyntaxKind::StringLiteral))
        return fmt::format("@deprecated({})", *literal);
  // A declaration made without syntax: quote the message as a literal would.
  std::string quoted = "\"";
  for (char c : declaration.deprecated.value_or("")) {
    // Without the backslash a quote in the message would end the literal early: say "hi" becomes
    // "say \"hi\"".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return fmt::format("@deprecated({})", quoted);
}

// The (index + 1)-th direct child of `kind`.
std::optional<SyntaxNode> nth_child(const SyntaxNode& node, SyntaxKind kind, std::size_t index) {
  for (const auto& child : node.children()) {
    if (child.kind() != kind) continue;
    // Counts down over matching children only, so other kinds of nodes in between do not shift the
    // index. Too few matches give an empty result.
    if (index == 0) return child;
    --index;
  }
  return std::nullopt;
}

// Finds the part of a declaration that an anchor means. Empty for a name anchor and whenever that
// part is not written, such as a callback without a return type; `source_location` then falls back
// to the name.
std::optional<SourceLocation> anchor_target(const DeclarationAnchor::Value& anchor, const SyntaxNode& node) {
  auto location_of = [](const auto& item) -> std::optional<SourceLocation> {
    if (!item) return std::nullopt;
    return item->to_source_location();
  };
  if (std::holds_alternative<DeclarationAnchor::Type>(anchor)) return location_of(node.child_node(SyntaxKind::Type));
  if (const auto* argument = std::get_if<DeclarationAnchor::Argument>(&anchor)) {
    std::optional<SyntaxNode> declaration;
    // Callbacks and functions keep their arguments in nodes of different kinds. Any other
    // declaration has no arguments, so the lookup stays empty.
    if (node.kind() == SyntaxKind::CallbackDeclaration)
      declaration = nth_child(node, SyntaxKind::CallbackDeclarationParameter, argument->index);
    else if (node.kind() == SyntaxKind::Function)
      declaration = nth_child(node, SyntaxKind::ArgumentDeclaration, argument->index);
    if (!declaration) return std::nullopt;
    return location_of(declaration->child_node(SyntaxKind::Type));
  }
  if (std::holds_alternative<DeclarationAnchor::ReturnType>(anchor))
    return location_of(node.child_node(SyntaxKind::ReturnType));
  // The anchor carries the visibility that was found, not the expected one, since the keyword to
  // point at is the one in the implementation.
  if (const auto* visibility = std::get_if<DeclarationAnchor::Visibility>(&anchor))
    return location_of(keyword_token(node, visibility_text(visibility->visibility)));
  if (std::holds_alternative<DeclarationAnchor::Pure>(anchor)) return location_of(keyword_token(node, "pure"));
  return std::nullopt;
}

}  // namespace

// The interface followed by those it inherits, nearest first; empty when `interface_root` is null.
// The walk stops at the first element seen before, so it ends even on a cycle: for A inheriting B
// inheriting A it gives A, B and sets `cyclic`.
std::vector<ElementRc> interface_chain(const ElementRc& interface_root, bool* cyclic) {
  if (cyclic) *cyclic = false;
  std::vector<ElementRc> chain;
  for (const ElementRc* current = &interface_root; current && *current; current = inherited_interface_root(**current)) {
    if (std::find(chain.begin(), chain.end(), *current) != chain.end()) {
      if (cyclic) *cyclic = true;
      break;
    }
    chain.push_back(*current);
  }
  return chain;
}

// Works in two stages. Each statement is first checked by itself, and a bad one is reported and
// skipped without stopping the rest. The accepted ones are then compared with each other, and the
// survivors are split by target in the order they were written.
ImplementedInterfaces get_implemented_interfaces(const SyntaxNode& element_node, const TypeRegister& tr,
                                                 BuildDiagnostics& diag) {
  std::vector<Candidate> candidates;
  for (const auto& statement : element_node.children()) {
    if (statement.kind() != SyntaxKind::ImplementStatement) continue;
    if (!tr.feature_enabled(ExperimentalFeature::Interfaces)) {
      diag.push_error(disabled_message("implement", ExperimentalFeature::Interfaces), statement);
      continue;
    }
    auto qualified_name = statement.child_node(SyntaxKind::QualifiedName);
    auto target_node = statement.child_node(SyntaxKind::DeclaredIdentifier);
    if (!qualified_name || !target_node)
      i_tarno_common::internal_error("an ImplementStatement without its name or target");
    std::string interface_name = QualifiedTypeName::text_of(*qualified_name);
    std::string written_target(target_node->child_text(SyntaxKind::Identifier).value_or(""));
    // Comparisons use the normalized form; the written one is kept for messages to the user.
    std::string target = normalize_identifier(written_target);

    if (target == "root" || target == "parent") {
      diag.push_error(fmt::format("Cannot implement an interface based on {}",
                                  target == "root" ? "the root element; use 'self' instead" : "a parent element"),
                      *target_node);
      continue;
    }
    auto looked_up = tr.lookup_element(interface_name);
    if (!looked_up) {
      diag.push_error(looked_up.error(), *qualified_name);
      continue;
    }
    if (!is_interface_component(*looked_up)) {
      diag.push_error(fmt::format("Cannot implement {}. It is not an interface", interface_name), *qualified_name);
      continue;
    }
    const auto& component = looked_up->as_component();
    bool cyclic = false;
    // Called just for the cycle flag; the chain itself is discarded. Later steps rely on chains
    // without cycles.
    interface_chain(component->root_element, &cyclic);
    if (cyclic) {
      diag.push_error(fmt::format("Cannot implement {}: its base interfaces form a cycle", interface_name),
                      *qualified_name);
      continue;
    }
    // Set once the statement is accepted by itself, so it stays set even if a pass below drops the
    // statement.
    component->used = true;
    std::optional<ImplementedInterface::Child> child;
    if (target != "self") child = ImplementedInterface::Child{target, written_target};
    candidates.push_back(
        {ImplementedInterface{std::move(interface_name), std::move(child), statement, component->root_element},
         *qualified_name});
  }

  // Must run first. Otherwise an interface and its base on different targets would be reported as
  // colliding members instead of as one already implemented through the other.
  drop_implied_interfaces(candidates, diag);
  drop_duplicates_and_collisions(candidates, diag);

  ImplementedInterfaces result;
  for (auto& candidate : candidates) {
    if (candidate.dropped) continue;
    // Picks the list before the entry is moved, as the choice depends on `entry.child`.
    auto& list = candidate.entry.child ? result.child_implemented : result.self_implemented;
    list.push_back(std::move(candidate.entry));
  }
  return result;
}

// All members of an interface, inherited ones included, under the names they were written with.
// Also records which interface of the chain declares each one, which the collision check needs.
InterfaceMembers declared_members(const ElementRc& interface_root) {
  InterfaceMembers members;
  for (const ElementRc& element : interface_chain(interface_root)) {
    for (const auto& [key, declaration] : element->property_declarations) {
      // The key in the element can differ from the written name, and users and implementations
      // know the member by the latter.
      const std::string_view name = declaration.written_name ? std::string_view(*declaration.written_name) : key.view();
      // The chain runs from the interface to its bases, so the nearest declaration of a name wins
      // over one further up.
      if (members.contains(name)) continue;
      InterfaceMember member{declaration, element};
      // Cleared on the copy, because the map key now is the written name. `name` still views the
      // interface's own declaration, so it stays valid.
      member.declaration.written_name.reset();
      members.emplace(name, std::move(member));
    }
  }
  return members;
}

// Absent means neither declared anywhere in the inheritance chain nor known to the lookup. A
// member declared with a type that failed to resolve looks invalid to the lookup, yet is not
// absent.
bool member_is_absent(const Element& element, std::string_view name) {
  const bool declared = walk_inheritance_chain(
      element, false, [&](const Element& in_chain) { return in_chain.declaration(name).has_value(); });
  if (declared) return false;
  return element.lookup_property(name, PropertyLookupMode::Local).property_type.is(TypeKind::Invalid);
}

// One result per implement statement that lacks something, holding the full declarations to add.
// Statements with a child as target are passed over, as their members are not the element's to
// declare.
std::vector<MissingMembers> missing_interface_members(const Element& element,
                                                      const std::vector<ImplementedInterface>& implemented) {
  std::vector<MissingMembers> result;
  for (const auto& entry : implemented) {
    if (entry.child) continue;
    std::vector<std::string> declarations;
    for (const auto& [name, member] : declared_members(entry.interface_root)) {
      if (member.declaration.property_type.is(TypeKind::Invalid)) continue;
      if (!member_is_absent(element, name)) continue;
      declarations.push_back(syntax_for_declaration(member.declaration, name));
    }
    if (!declarations.empty()) result.push_back({std::move(declarations), entry.node});
  }
  return result;
}

// Writes a member as source code. Each kind shows what applies to it: a property leaves out
// purity, a callback leaves out visibility, and a function shows both plus an empty body. Any
// other type gives the bare name.
std::string syntax_for(std::string_view name, const i_tarno_compiler::Type& type, std::optional<bool> pure,
                       PropertyVisibility visibility) {
  std::string_view pure_prefix = pure.value_or(false) ? "pure " : "";
  if (type.is_property_type())
    return fmt::format("{} property <{}> {};", visibility_text(visibility), type.to_string(), name);
  if (type.is(TypeKind::Function))
    return fmt::format("{}{} function {}{} {{ }}", pure_prefix, visibility_text(visibility), name,
                       signature_text(type.signature()));
  if (type.is(TypeKind::Callback))
    return fmt::format("{}callback {}{};", pure_prefix, name, signature_text(type.signature()));
  return std::string(name);
}

std::optional<std::string> attributes_syntax(const PropertyDeclaration& declaration) {
  const bool deprecated = declaration.deprecated.has_value();
  // Empty instead of "" when there are no attributes, so the caller does not put a stray space
  // before the declaration.
  if (!declaration.shadowable && !deprecated) return std::nullopt;
  if (!declaration.shadowable) return deprecated_attribute(declaration);
  std::string text = "@shadowable";
  if (deprecated) text += " " + deprecated_attribute(declaration);
  return text;
}

// Attributes come first, for example "@shadowable @deprecated(...)" followed by the declaration
// itself.
std::string syntax_for_declaration(const PropertyDeclaration& declaration, std::string_view name) {
  std::string text = syntax_for(name, declaration.property_type, declaration.pure, declaration.visibility);
  if (auto attributes = attributes_syntax(declaration)) return fmt::format("{} {}", *attributes, text);
  return text;
}

// Keywords are plain identifier tokens in the tree. Only direct children are searched, so the same
// word deeper inside the declaration is not mistaken for the keyword. `keyword` must be in
// normalized form already, as just the token's text is normalized here.
std::optional<SyntaxToken> keyword_token(const SyntaxNode& node, std::string_view keyword) {
  for (const auto& child : node.children_with_tokens()) {
    const auto* token = child.as_token();
    if (token && token->kind() == SyntaxKind::Identifier && normalize_identifier(token->text()) == keyword)
      return *token;
  }
  return std::nullopt;
}

// Tries the anchored part, then the declared name, then the whole node, so a diagnostic always
// gets a position.
SourceLocation DeclarationAnchor::source_location(const SyntaxNode& declaration_node) const {
  if (auto target = anchor_target(value, declaration_node)) return *target;
  if (auto name = declaration_node.child_node(SyntaxKind::DeclaredIdentifier)) return name->to_source_location();
  return declaration_node.to_source_location();
}

std::string declared_here_note(std::string_view member, std::string_view interface_name, std::string_view expected,
                               const SyntaxNode& declaration_node) {
  std::optional<std::string> owner;
  // Climbs from the declaration to the nearest component or element that has a name. An element
  // without an id does not stop the climb, so for a member in an unnamed element of component Foo
  // the owner is Foo.
  for (std::optional<SyntaxNode> node = declaration_node; node && !owner; node = node->parent()) {
    if (node->kind() == SyntaxKind::Component) {
      if (auto name = node->child_node(SyntaxKind::DeclaredIdentifier))
        if (auto text = name->child_text(SyntaxKind::Identifier)) owner = normalize_identifier(*text);
    } else if (node->kind() == SyntaxKind::SubElement) {
      if (auto id = node->child_text(SyntaxKind::Identifier)) owner = std::string(*id);
    }
  }
  if (owner) return fmt::format("'{}' declares '{}' here, '{}' expects '{}'", *owner, member, interface_name, expected);
  // No named owner was found, so the note states just what the interface declares.
  return fmt::format("'{}' declares '{}' as '{}'", interface_name, member, expected);
}

}  // namespace i_tarno_compiler
