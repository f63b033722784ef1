// Checks of an implementation against its interface, and the forwarding of
// members that a component root implements through one of its children.
#include "compiler/object_tree/interfaces/interfaces.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/interfaces/member_kind.h"

namespace i_tarno_compiler {

namespace {

// One problem of one member.
struct ImplementationProblem {
  std::string message;  // begins with "- "
  // Turned into a position only when the implementation has a syntax node for the member. A
  // missing member has none, so the anchor of a "- missing" problem goes unused.
  DeclarationAnchor anchor;
};

// A note held back until its error is pushed. Problems are gathered over all members into one
// error, and the notes must follow that error.
struct PendingNote {
  std::string message;
  SourceLocation location;
};

// Puts the newline before a line rather than after it, so the result has no trailing newline and
// an empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// False for a function against a callback, although both have signatures. Such a pair counts as
// two different kinds of member, not as a signature mismatch.
bool same_callable_kind(const i_tarno_compiler::Type& a, const i_tarno_compiler::Type& b) {
  return (a.is(TypeKind::Function) && b.is(TypeKind::Function)) ||
         (a.is(TypeKind::Callback) && b.is(TypeKind::Callback));
}

// Argument names take no part: an implementation may name them otherwise.
bool types_match(const i_tarno_compiler::Type& expected, const i_tarno_compiler::Type& found) {
  // Anything but two functions or two callbacks falls back to plain type equality. That also
  // guards the `signature()` calls below, which are made only when both sides are callables of one
  // kind.
  if (!same_callable_kind(expected, found)) return expected == found;
  const auto& a = expected.signature();
  const auto& b = found.signature();
  return a.return_type == b.return_type && a.args == b.args;
}

// Where the note about a signature mismatch points in the implementation.
DeclarationAnchor signature_anchor(const Function& expected, const Function& found) {
  // The first differing argument wins. With (int, int) expected and (int, string) found, i = 1
  // differs and the note points at the second argument.
  const std::size_t shared = std::min(expected.args.size(), found.args.size());
  for (std::size_t i = 0; i < shared; ++i)
    if (!(expected.args[i] == found.args[i])) return {DeclarationAnchor::Argument{i}};
  // The shared arguments agree here, so the first surplus one is at fault: with one argument
  // expected and three found, the anchor is index 1.
  if (found.args.size() > expected.args.size()) return {DeclarationAnchor::Argument{expected.args.size()}};
  // Equal counts and equal arguments leave the return type as the difference, given that the
  // caller has already found a mismatch.
  if (found.args.size() == expected.args.size()) return {DeclarationAnchor::ReturnType{}};
  // The implementation has too few arguments. There is no syntax for an argument that was not
  // written, so the note goes to the name.
  return {DeclarationAnchor::Name{}};
}

// One side of a "must be ... (found ...)" message. With `as_property` the type alone is quoted,
// which keeps the message short when name and visibility add nothing; otherwise the whole
// declaration is spelled out.
std::string side_text(std::string_view name, const i_tarno_compiler::Type& type, std::optional<bool> pure,
                      PropertyVisibility visibility, bool as_property) {
  if (as_property) return fmt::format("a '{}' property", type.to_string());
  return fmt::format("'{}'", syntax_for(name, type, pure, visibility));
}

// The problems of one member that the element declares in some form.
std::vector<ImplementationProblem> member_problems(std::string_view name, std::string_view display_name,
                                                   const PropertyDeclaration& expected,
                                                   const PropertyLookupResult& found, bool on_self) {
  // One member can collect several problems: a property with the wrong type and the wrong
  // visibility gives two entries, each with its own anchor, because the checks below go on after a
  // type mismatch between members of one kind.
  std::vector<ImplementationProblem> problems;
  const i_tarno_compiler::Type& expected_type = expected.property_type;
  const i_tarno_compiler::Type& found_type = found.property_type;
  const bool both_properties = expected_type.is_property_type() && found_type.is_property_type();
  if (!types_match(expected_type, found_type)) {
    // The expected side uses the short form only if both are properties, the found side whenever
    // it is a property. So a callback expected where an int property stands reads as the full
    // callback syntax against "a 'int' property".
    std::string message = fmt::format(
        "- '{}' must be {} (found {})", display_name,
        side_text(name, expected_type, expected.pure, expected.visibility, both_properties),
        side_text(name, found_type, found.declared_pure, found.property_visibility, found_type.is_property_type()));
    if (both_properties) {
      problems.push_back({std::move(message), {DeclarationAnchor::Type{}}});
    } else if (same_callable_kind(expected_type, found_type)) {
      problems.push_back({std::move(message), signature_anchor(expected_type.signature(), found_type.signature())});
    } else {
      // Another kind of member: its visibility or purity say nothing more.
      problems.push_back({std::move(message), {DeclarationAnchor::Name{}}});
      return problems;
    }
  }
  if (found.property_visibility != expected.visibility)
    problems.push_back({fmt::format("- '{}' must be '{}' (found '{}')", display_name,
                                    visibility_text(expected.visibility), visibility_text(found.property_visibility)),
                        {DeclarationAnchor::Visibility{found.property_visibility}}});
  // Purity is checked one way. An implementation may be pure where the interface does not ask for
  // it, but not the reverse; an unset value counts as not pure on both sides.
  if (expected.pure.value_or(false) && !found.declared_pure.value_or(false))
    problems.push_back({fmt::format("- '{}' must be 'pure'", display_name), {DeclarationAnchor::Pure{}}});
  // Applies when the element implements the interface itself. For an implementation through a
  // child this attribute is not demanded of the child's member.
  if (on_self && expected.shadowable && !found.shadowable)
    problems.push_back({fmt::format("- '{}' must be '{}'", display_name, "@shadowable"), {DeclarationAnchor::Name{}}});
  return problems;
}

// The syntax node of the implementation's declaration of a member.
std::optional<SyntaxNode> implementation_node(const Element& element, std::string_view name) {
  // The element's own declaration comes first, and a member that comes from the base type is
  // looked up there. The result can be empty, in which case the caller leaves out the note.
  if (auto declaration = element.declaration(name); declaration && declaration->second->node)
    return declaration->second->node;
  return element.base_type.property_declaration_node(name);
}

// Warns when the interface deprecates a member and the implementation does not say so itself. The
// caller must have checked that `member.declaration.deprecated` is set, since it is dereferenced
// below. It only warns and does not affect whether the implementation is valid.
void warn_inherited_deprecation(const Element& element, std::string_view name, const InterfaceMember& member,
                                std::string_view interface_name, const SourceLocation& location,
                                BuildDiagnostics& diag) {
  const auto found = element.lookup_property(name, PropertyLookupMode::Local);
  const auto& type = found.property_type;
  // A missing member has nothing to deprecate, and an inferred type is not settled yet, so neither
  // gets the warning.
  if (type.is(TypeKind::Invalid) || type.is(TypeKind::InferredProperty) || type.is(TypeKind::InferredCallback)) return;
  if (found.deprecation_message) return;
  std::string text = fmt::format("The {} '{}' has been deprecated in '{}'",
                                 detail::member_kind_word(member.declaration.property_type), name, interface_name);
  // An empty message is left out along with its colon, so the text ends after the interface name
  // instead of in ": ".
  if (!member.declaration.deprecated->empty()) text = fmt::format("{}: {}", text, *member.declaration.deprecated);
  std::string message = fmt::format("{}. Deprecate it here to silence this warning", text);
  auto declaration = element.declaration(name);
  // Without a declaration of its own on the element, for example when the member is inherited, the
  // warning goes to the location the caller passed in.
  if (declaration && declaration->second->node) {
    diag.push_warning(std::move(message),
                      DeclarationAnchor{DeclarationAnchor::Name{}}.source_location(*declaration->second->node));
    return;
  }
  diag.push_warning(std::move(message), location);
}

// The binding that forwards a root member to the child's member.
BindingExpression forwarding_binding(const ElementRc& child, std::string_view name,
                                     const i_tarno_compiler::Type& type) {
  NamedReference reference = member_reference(child, name);
  // A function cannot be linked the way a property or callback is, so the root gets a body with a
  // single call to the child's function. Parameter i is passed on as argument i: for two
  // parameters the call has the arguments 0 and 1, typed as in the interface.
  if (type.is(TypeKind::Function)) {
    Expression::FunctionCall call{Callable{Callable::Function{std::move(reference)}}, {}, std::nullopt};
    const auto& args = type.signature().args;
    for (std::size_t i = 0; i < args.size(); ++i)
      call.arguments.push_back(Expression::FunctionParameterReference{i, args[i]});
    Expression::CodeBlock block;
    block.statements.push_back(std::move(call));
    BindingExpression binding{Expression(std::move(block))};
    binding.priority = 0;
    return binding;
  }
  // Properties and callbacks are tied to the child's member by a two-way binding. The expression
  // stays invalid because the link alone supplies the value.
  BindingExpression binding{Expression(Expression::Invalid{})};
  binding.priority = 0;
  binding.two_way_bindings.push_back(TwoWayBinding{TwoWayBinding::Property{std::move(reference), {}}});
  return binding;
}

// Where "Cannot override" points: the name of the root's own declaration.
SourceLocation override_location(const PropertyDeclaration& declaration, const SyntaxNode& fallback) {
  if (declaration.node)
    if (auto name = declaration.node->child_node(SyntaxKind::DeclaredIdentifier))
      if (auto token = name->child_token(SyntaxKind::Identifier)) return token->to_source_location();
  return fallback.to_source_location();
}

// The two parts of an implement statement that diagnostics point at: the name of the interface and
// the element that implements it.
struct StatementNodes {
  SyntaxNode qualified_name;
  SyntaxNode target;
};

StatementNodes statement_nodes(const ImplementedInterface& entry) {
  auto qualified_name = entry.node.child_node(SyntaxKind::QualifiedName);
  auto target = entry.node.child_node(SyntaxKind::DeclaredIdentifier);
  // Both parts are required of the syntax tree, so a missing one is an error of the program itself
  // and not one to report to the user.
  if (!qualified_name || !target) i_tarno_common::internal_error("an ImplementStatement without its name or target");
  return {std::move(*qualified_name), std::move(*target)};
}

// The error points at the root's own declaration, the note at the interface name in the implement
// statement, with the declaration the interface expects.
void report_override(std::string_view name, const InterfaceMember& member, const ImplementedInterface& entry,
                     const StatementNodes& nodes, const PropertyDeclaration& existing, BuildDiagnostics& diag) {
  diag.push_error_with_span(fmt::format("Cannot override '{}' from '{}'", name, entry.interface_name),
                            override_location(existing, nodes.target));
  diag.push_note(fmt::format("'{}' declares '{}' as '{}'", entry.interface_name, name,
                             syntax_for_declaration(member.declaration, name)),
                 nodes.qualified_name);
}

// Declares the interface's members on `root` and binds each to the same member of `child`. Members
// that clash are reported and left as they are, while the remaining ones are still forwarded. The
// child must already have passed validation against the interface.
void forward_members(const ElementRc& root, const ElementRc& child, const ImplementedInterface& entry,
                     std::set<std::string, std::less<>>& handled, BuildDiagnostics& diag) {
  const StatementNodes nodes = statement_nodes(entry);
  std::vector<std::string> lines;
  std::vector<PendingNote> notes;
  for (const auto& [name, member] : declared_members(entry.interface_root)) {
    // `handled` is shared by all entries, and a name goes in before the checks below. If A and B
    // both inherit x from one base and are implemented by the same child, A's entry deals with x
    // and B's skips it, so x is neither declared nor reported twice.
    if (!handled.insert(name).second) continue;
    // Looks at the base type alone, so this finds members that root inherits. Its own declarations
    // are dealt with further down and give another error.
    const auto inherited = root->base_type.lookup_property(name, PropertyLookupMode::Local);
    if (!inherited.property_type.is(TypeKind::Invalid)) {
      lines.push_back(fmt::format("- '{}' conflicts with an existing {} in '{}'", inherited.resolved_name,
                                  detail::member_kind_word(inherited.property_type), root->base_type.to_string()));
      // The base member may have no syntax to point at. The conflict is then still in the error,
      // just without a note.
      if (auto node = root->property_declaration_node(name))
        notes.push_back(
            {declared_here_note(name, entry.interface_name, syntax_for_declaration(member.declaration, name), *node),
             DeclarationAnchor{DeclarationAnchor::Name{}}.source_location(*node)});
      continue;
    }
    if (auto own = root->declaration(name)) {
      report_override(name, member, entry, nodes, *own->second, diag);
      continue;
    }
    // An entry under the name that `declaration` does not report (a member
    // stored under another key, or hidden) is the user's: keep it.
    if (auto existing = root->property_declarations.find(name); existing != root->property_declarations.end()) {
      report_override(name, member, entry, nodes, existing->second, diag);
      continue;
    }
    // A copy, so changing `node` leaves the interface's declaration alone. The new member refers
    // to the implement statement, where it comes from, not to the interface's syntax.
    PropertyDeclaration forwarding = member.declaration;
    forwarding.node = nodes.qualified_name;
    root->property_declarations.emplace(name, std::move(forwarding));
    root->set_binding(name, forwarding_binding(child, name, member.declaration.property_type));
  }
  // Overrides were already reported one by one in the loop, so what is left here is the combined
  // error for clashes with the base type.
  if (lines.empty()) return;
  diag.push_error(
      fmt::format("Cannot implement '{}' based on '{}'.\n{}", entry.interface_name, entry.child->id, join_lines(lines)),
      nodes.qualified_name);
  for (auto& note : notes)
    diag.push_diagnostic({std::move(note.message), std::move(note.location), DiagnosticLevel::Note});
}

}  // namespace

// Returns true when no member has a problem; deprecation warnings do not count. Without `child`
// the element implements the interface itself, and the deprecation and @shadowable rules apply
// too. With `child`, messages name members as "id.member" and say "based on" that id.
bool validate_interface_implementation(const Element& element, const ElementRc& interface_root,
                                       std::string_view interface_name, const SourceLocation& location,
                                       const std::optional<ImplementedInterface::Child>& child,
                                       BuildDiagnostics& diag) {
  std::vector<std::string> lines;
  std::vector<PendingNote> notes;
  for (const auto& [name, member] : declared_members(interface_root)) {
    const PropertyDeclaration& expected = member.declaration;
    if (!child && expected.deprecated)
      warn_inherited_deprecation(element, name, member, interface_name, location, diag);
    // The interface's own declaration has no usable type, so there is nothing to compare the
    // implementation with.
    if (expected.property_type.is(TypeKind::Invalid)) continue;

    const auto found = element.lookup_property(name, PropertyLookupMode::Local);
    // Attributes are part of the expected text only for an element that implements the interface
    // itself, matching the checks that are made of it.
    const std::string expected_text = child
                                          ? syntax_for(name, expected.property_type, expected.pure, expected.visibility)
                                          : syntax_for_declaration(expected, name);
    const std::string display_name = child ? fmt::format("{}.{}", child->written_id, name) : name.str();

    std::vector<ImplementationProblem> problems;
    const auto& found_type = found.property_type;
    if (found_type.is(TypeKind::Invalid)) {
      // An invalid type can also mean that the member is declared but its type did not resolve.
      // Calling that "missing" would be misleading, so only a truly absent member is reported.
      if (member_is_absent(element, name))
        problems.push_back({fmt::format("- missing '{}'", expected_text), {DeclarationAnchor::Name{}}});
    } else if (!found_type.is(TypeKind::InferredProperty) && !found_type.is(TypeKind::InferredCallback)) {
      problems = member_problems(name, display_name, expected, found, !child);
    }
    if (problems.empty()) continue;

    std::vector<std::string> messages;
    for (const auto& problem : problems) messages.push_back(problem.message);
    // One entry per member, itself perhaps of several lines: a member with two problems and a
    // missing one give three "- " lines in the error.
    lines.push_back(join_lines(messages));
    if (found_type.is(TypeKind::Invalid)) continue;
    auto node = implementation_node(element, name);
    if (!node) continue;
    const std::string note = declared_here_note(name, interface_name, expected_text, *node);
    // The text is the same for each problem of a member, but the position differs, for example the
    // type for one and the visibility keyword for another.
    for (const auto& problem : problems) notes.push_back({note, problem.anchor.source_location(*node)});
  }
  if (lines.empty()) return true;
  std::string suffix = child ? fmt::format(" based on '{}'", child->written_id) : std::string();
  diag.push_error_with_span(fmt::format("Cannot implement '{}'{}.\n{}", interface_name, suffix, join_lines(lines)),
                            location);
  for (auto& note : notes)
    diag.push_diagnostic({std::move(note.message), std::move(note.location), DiagnosticLevel::Note});
  return false;
}

void apply_child_implement_statements(const ElementRc& root, const std::vector<ImplementedInterface>& child_implemented,
                                      BuildDiagnostics& diag) {
  // Lives across all entries, so a member that several interfaces share is forwarded for the first
  // of them.
  std::set<std::string, std::less<>> handled;
  for (const auto& entry : child_implemented) {
    if (!entry.child) continue;
    const StatementNodes nodes = statement_nodes(entry);
    ElementRc child = find_element_by_id(root, entry.child->id);
    if (!child) {
      diag.push_error(fmt::format("'{}' does not exist", entry.child->written_id), nodes.target);
      continue;
    }
    // The import passes report these problems later, with every document loaded.
    BuildDiagnostics quiet;
    // Forwarding needs a child that has every member with a matching type. If the check fails,
    // root gets none of this interface's members.
    if (!validate_interface_implementation(*child, entry.interface_root, entry.interface_name,
                                           nodes.target.to_source_location(), entry.child, quiet))
      continue;
    forward_members(root, child, entry, handled, diag);
  }
}

NamedReference member_reference(const ElementRc& child, std::string_view member) {
  // Uses the name under which the child stores the member, which can differ from the one asked
  // for. A member that the child does not declare itself, such as an inherited one, is referenced
  // by the given name.
  if (auto declaration = child->declaration(member)) return NamedReference::make(child, declaration->first);
  return NamedReference::make(child, member);
}

}  // namespace i_tarno_compiler
