// The scopes of unqualified names that come from the binding's surroundings:
// local variables, arguments, the special ids, element ids, members of the
// enclosing elements and type names; and an element as the scope of its own
// members.
//
// All are stateless and read only the lookup context and the element tree.
// Expressions they build refer to elements weakly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

// Variables of the open code blocks, innermost block and latest variable
// first, named without the "local_" prefix of their stored name.
class LocalVariableLookup final : public LookupObject {
 public:
  // The walk's answer, without starting a walk where there is nothing to offer.
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// Parameters of the callback or function whose body is resolved, paired with
// its parameter types as far as both lists go.
class ArgumentsLookup final : public LookupObject {
 public:
  // The walk's answer, without starting a walk where there is nothing to offer.
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// "self" and "parent" (when the scope has them), "true" and "false".
class SpecialIdLookup final : public LookupObject {
 public:
  // The walk's answer, without starting a walk where there is nothing to offer.
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// Ids of elements: those inside each repeated element of the scope (innermost
// first), then those of the component; a repeated sub-tree's ids stay inside
// it. The first element met with an id wins.
class IdLookup final : public LookupObject {
 public:
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

  // The element `lookup` answers for `name`, or null; it points into the tree.
  static const ElementRc* find(const LookupCtx& ctx, std::string_view name);
};

// The elements with an id below each element a visit of `IdLookup` starts
// from, in visiting order and by id, built on the first question about that
// element. Lets the bindings of one component share one walk of its tree
// instead of walking it per identifier (or per suggestion). The tree must not
// change while the index is in use.
class IdIndex {
 public:
  struct Id {
    // A copy: a walk over many ids then reads one array instead of every element.
    std::string id;
    // Points into the tree, which the index does not change.
    const ElementRc* element;
  };
  struct Visit {
    // Held so that the key's address cannot be reused by another element.
    ElementRc start;
    std::vector<Id> in_order;
    // The first element of each id; keys view the ids of `in_order`. Flat:
    // a component has thousands of ids, and a node each was most of the build.
    boost::unordered_flat_map<std::string_view, const ElementRc*> first;
  };

  const Visit& visit(const ElementRc& start);

  // What a member of an element named by its id (`root.count`) resolved to,
  // when that was a property with nothing reported: the same in every binding
  // of the component, which then resolves it once. Null when not known.
  const i_tarno_compiler::Expression* known_member(const Element& element, std::string_view member) const;
  void remember_member(const ElementRc& element, std::string_view member, i_tarno_compiler::Expression value);

 private:
  std::unordered_map<const Element*, Visit> visits_;
  struct Members {
    // Held, like a visit's start, so that the key's address cannot be reused.
    ElementRc element;
    // By name; an element has few members named through its id, most one.
    boost::container::small_vector<std::pair<std::string, i_tarno_compiler::Expression>, 1> known;
  };
  // Flat: most ids name their element once, and a node each cost more than
  // the lookup it saves.
  boost::unordered_flat_map<const Element*, Members> members_;
};

// Repeater index and model names, and members of the enclosing elements,
// innermost element first: in the current syntax only declared members, in
// the legacy syntax every member of the innermost, repeated and root elements.
class InScopeLookup final : public LookupObject {
 public:
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

// What the type register offers a lookup, listed on the first question for
// all the lookups of one document: the enumerations and globals that
// `LookupType` walks, and the qualified forms of every enumeration value.
// Merging the register's scopes and sorting them again for every name that
// resolves nowhere was most of the resolving of a text full of such names.
// The register must not change while the index is in use.
class TypeNameIndex {
 public:
  struct Entry {
    std::string name;
    LookupResult result;
  };

  explicit TypeNameIndex(const TypeRegister& type_register) : type_register_(type_register) {}

  // Enumeration types, then globals, each group by ascending name.
  const std::vector<Entry>& types();
  // "{Enum}.{value}" for `value` of every enumeration the register knows,
  // sorted by bytes, without repeats; empty when no enumeration has it.
  const std::vector<std::string>& qualified_values(std::string_view value);

 private:
  const TypeRegister& type_register_;
  std::optional<std::vector<Entry>> types_;
  std::optional<boost::unordered_flat_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>>>
      qualified_values_;
};

// Enumeration types, and global components by name (the root element).
class LookupType final : public LookupObject {
 public:
  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  // Enumeration types, then globals, each group by ascending name; from the
  // context's index when it has one.
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

  // What a type name denoting `type` stands for in an expression: a
  // reference to a global's root element, or none.
  static std::optional<LookupResult> from_element(const ElementType& type, const TypeRegister& tr,
                                                  std::string_view name);
};

// The members of one element: its declarations, its base type's properties
// and the reserved properties. `lookup` hides private members of other
// components and attaches deprecation messages; the walk does neither.
class ElementLookup final : public LookupObject {
 public:
  explicit ElementLookup(const ElementRc& element) : element_(element) {}

  std::optional<LookupResult> lookup(const LookupCtx& ctx, std::string_view name) const override;
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;

 private:
  const ElementRc& element_;
};

// The result for a member of an element: a callback, a function (a member
// function of the element when its first parameter is an element reference)
// or a property reference carrying `deprecated`.
LookupResult expression_from_reference(const NamedReference& reference, const Type& type,
                                       std::optional<std::string> deprecated);

// The deprecation of members deprecated by rule rather than by declaration:
// the rotation origins, and the style metrics outside the widget library.
std::optional<std::string> check_extra_deprecated(const Element& element, const LookupCtx& ctx, std::string_view name);

}  // namespace i_tarno_compiler
