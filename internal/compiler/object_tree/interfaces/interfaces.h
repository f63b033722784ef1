// Interfaces of the element model: the implement statements of a component
// root, the members an interface declares, the checks of an implementation
// against its interface, and the forwarding of members implemented by a child.
//
// An interface is a component whose root element has the base type
// `Interface`; its chain of inherited interfaces is walked with a guard, so an
// interface that inherits itself (through imports) reads as a chain that ends
// where it would repeat. Nothing here keeps state: member maps are rebuilt on
// every call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// The accepted implement statements of one root element, in statement order.
struct ImplementedInterfaces {
  std::vector<ImplementedInterface> self_implemented;   // `<=> self`
  std::vector<ImplementedInterface> child_implemented;  // `<=> some-child`
};

// One member of an interface.
struct InterfaceMember {
  // A copy of the member's declaration, without `written_name`.
  PropertyDeclaration declaration;
  // The interface root (in the inheritance chain) that declares it.
  ElementRc declared_in;
};

// Member name to member, in name order; every consumer walks it in that order.
using InterfaceMembers = NameMap<InterfaceMember>;

// The members an implementation of one implement statement lacks.
struct MissingMembers {
  // Declaration texts, in member-name order.
  std::vector<std::string> declarations;
  SyntaxNode node;  // the ImplementStatement
};

// The part of a member declaration that a diagnostic points at.
struct DeclarationAnchor {
  struct Name {};
  struct Type {};
  struct Argument {
    std::size_t index = 0;
  };
  struct ReturnType {};
  struct Visibility {
    PropertyVisibility visibility = PropertyVisibility::Private;
  };
  struct Pure {};
  using Value = std::variant<Name, Type, Argument, ReturnType, Visibility, Pure>;
  Value value;

  // Where the anchor lies in a declaration node; a target that does not
  // exist falls back to the declared name, then to the node itself.
  SourceLocation source_location(const SyntaxNode& declaration_node) const;
};

// The root element, then the roots of the interfaces it inherits. Ends before
// an element would repeat, so a cyclic chain yields each element once; sets
// `*cyclic` when it stopped for that reason.
std::vector<ElementRc> interface_chain(const ElementRc& interface_root, bool* cyclic = nullptr);

// Resolves the implement statements that are direct children of a root
// element's node, reporting every statement-level error; dropped statements
// are in neither list. Sets `used` on each interface component it resolves.
ImplementedInterfaces get_implemented_interfaces(const SyntaxNode& element_node, const TypeRegister& tr,
                                                 BuildDiagnostics& diag);

// The members along the interface's inheritance chain; the declaration
// nearest to `interface_root` wins. Copies every declaration.
InterfaceMembers declared_members(const ElementRc& interface_root);

// For each entry implemented on `element` itself, the members it lacks;
// entries without missing members give nothing.
std::vector<MissingMembers> missing_interface_members(const Element& element,
                                                      const std::vector<ImplementedInterface>& implemented);

// No declaration of the name in the element or its base components, and the
// name is no builtin or reserved property either.
bool member_is_absent(const Element& element, std::string_view name);

// The declaration text of a member: "in-out property <int> value;",
// "callback clicked(int);", "pure public function f() -> int { }".
std::string syntax_for(std::string_view name, const i_tarno_compiler::Type& type, std::optional<bool> pure,
                       PropertyVisibility visibility);
// `syntax_for` of the declaration, preceded by its attributes when it has any.
std::string syntax_for_declaration(const PropertyDeclaration& declaration, std::string_view name);
// "@shadowable", "@deprecated(\"...\")" or both; none without attribute.
std::optional<std::string> attributes_syntax(const PropertyDeclaration& declaration);

// The first direct `Identifier` token of the node whose normalised text is
// `keyword`.
std::optional<SyntaxToken> keyword_token(const SyntaxNode& node, std::string_view keyword);

// The note that shows where an implementation declares a member: names the
// component or element that owns the declaration when it can be found.
std::string declared_here_note(std::string_view member, std::string_view interface_name, std::string_view expected,
                               const SyntaxNode& declaration_node);

// Compares `element` with every member of the interface. Reports at most one
// error (one line per member with problems, then a note per problem where the
// implementation's declaration can be shown), preceded by deprecation
// warnings; returns false when it reported the error. `child` is the target of
// a `<=> child` statement, absent for `self` and for typed slots.
bool validate_interface_implementation(const Element& element, const ElementRc& interface_root,
                                       std::string_view interface_name, const SourceLocation& location,
                                       const std::optional<ImplementedInterface::Child>& child, BuildDiagnostics& diag);

// Gives effect to the `<=> child` statements of a component root: each member
// of a conforming child's interface gets a declaration on the root and a
// binding forwarding to the child. Members that clash with what the root
// already has are reported and never replace it. Children must exist.
void apply_child_implement_statements(const ElementRc& root, const std::vector<ImplementedInterface>& child_implemented,
                                      BuildDiagnostics& diag);

// The reference to the child's member, under the key the child stores it.
NamedReference member_reference(const ElementRc& child, std::string_view member);

}  // namespace i_tarno_compiler
