// The rules every member declaration of an element body passes before it is
// stored: whether its name is free, taken for good, or may be shadowed under an
// internal key; the member attributes with their experimental gates; and what
// the body of a global or an interface may not contain.
//
// The callers (element-body construction, function declarations) decide the
// order of the calls and report their own messages; these functions report
// only the diagnostics they name. Walks over base components stop at a cycle
// of components inheriting each other, as the element accessors do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// The verdict on a name about to be declared on an element.
struct MemberDeclaration {
  // No visible member has the name: declare it as written.
  struct New {};
  // A visible member has the name and may not be redeclared.
  struct Existing {
    Type member_type;
    // The component whose root declares it; null when the member is the
    // element's own or comes from a builtin type.
    ComponentRc declared_in;
  };
  // The new member may live beside the visible one, under `unique_name`.
  struct Shadowing {
    // Reported as a warning when the member is registered.
    std::optional<std::string> warning;
    std::string unique_name;
  };
  using Value = std::variant<New, Existing, Shadowing>;
  Value value;

  bool is_new() const { return std::holds_alternative<New>(value); }
  const Existing* existing() const { return std::get_if<Existing>(&value); }
  const Shadowing* shadowing() const { return std::get_if<Shadowing>(&value); }

  // The storage key to declare the member under. A shadowing verdict maps
  // `name` to its unique name in the element's `written_name_keys` (replacing
  // an earlier entry) and reports its warning at `position`. Callers report an
  // `Existing` verdict instead of registering it; registered, it gives `name`.
  std::string register_member(Element& element, std::string_view name, const SyntaxNode& position,
                              BuildDiagnostics& diag) &&;
};

// The verdict for the normalised `name` on `element`, which is being built.
// Looks through the element's base components; reports nothing.
MemberDeclaration member_declaration(const Element& element, std::string_view name);

// "{base}-{n}" for the smallest n from 1 whose key is unknown to the element,
// its bases, its builtin type and the reserved properties.
std::string unique_member_name(const Element& element, std::string_view base);

// "Cannot override property 'x' declared in 'Base'"; without a kind word the
// quote follows "Cannot override " directly, without `declared_in` the
// " declared in ..." part is left out.
std::string cannot_override_message(std::optional<std::string_view> kind, std::string_view name,
                                    const ComponentRc& declared_in);

// The message of a `@deprecated("...")` attribute; none without attribute or
// message, or after the literal decoder reported a malformed literal.
std::optional<std::string> member_deprecation(const std::optional<SyntaxNode>& node, BuildDiagnostics& diag);

// The `@testable` attribute when the feature is enabled in `features` (bit i:
// experimental feature i); otherwise reports it as experimental and gives none.
std::optional<SyntaxNode> testable_attribute(const std::optional<SyntaxNode>& node, std::uint32_t features,
                                             BuildDiagnostics& diag);

// Whether a `@shadowable` attribute is present and accepted; reports it as
// experimental when its feature is off.
bool shadowable_attribute(const std::optional<SyntaxNode>& node, std::uint32_t features, BuildDiagnostics& diag);

// The two kinds of body that may declare members only.
enum class MemberOnlyBodyKind : std::uint8_t { Global, Interface };

// Reports every direct child of the body's `Element` node that such a body
// may not hold, grouped by kind of child; the children stay in the tree.
void disallow_non_member_content(const SyntaxNode& body, MemberOnlyBodyKind kind, BuildDiagnostics& diag);

// False when `node` lies inside a global or an interface declaration, where
// implement statements have no meaning; true otherwise and for no node.
bool implement_is_allowed(const std::optional<SyntaxNode>& node);

// "callback", "function" or "property": the word messages use for a member
// of that type.
std::string_view member_kind_word(const Type& type);

}  // namespace i_tarno_compiler
