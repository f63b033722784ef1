// Property lookups, property lists and child-element rules of element types.
#include "compiler/types/element_type.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <span>

#include <unordered_set>

#include <fmt/format.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::BuiltinElement;

// Resolves member names on an element type, lists its members and decides which children it may
// hold. Lookups are routed by kind: a component hands them to its root element, while a builtin
// uses its catalogue members and then, for most kinds, the reserved properties. Builtin answers
// are cached in a `BuiltinMemberIndex` that fills itself on first use from the uncached lookup, so
// both paths must agree. The child lookup follows slots and bases until it leaves the components,
// then applies the rules of the type it reached. Rejected names come back as message text, whereas
// a broken catalogue is an internal error.
constexpr std::string_view kInternalMessage =
    "Unknown element '{}'. (The type exists as an internal type, but cannot be accessed in this scope)";

// Every catalogue element has its native class; one without is a broken
// catalogue, not input to report.
const i_tarno_compiler::NativeClass& native_class_of(const BuiltinElement& element) {
  if (!element.native_class)
    i_tarno_common::internal_error("builtin element '" + element.name + "' has no native class");
  return *element.native_class;
}

bool is_callable(const i_tarno_compiler::Type& type) {
  return type.is(TypeKind::Callback) || type.is(TypeKind::Function);
}

// The name a builtin stores a member under, through its native class's
// aliases, and the member; null when the builtin has none of that name.
std::pair<std::string_view, const i_tarno_compiler::BuiltinPropertyInfo*> builtin_member(const BuiltinElement& element,
                                                                                         std::string_view name) {
  // Without an alias the returned view is the caller's own `name`, so it lives no longer than that
  // text. The member index therefore copies resolved names before keeping them.
  const std::string_view searched = native_class_of(element).lookup_alias(name).value_or(name);
  auto found = element.properties.find(searched);
  return {searched, found == element.properties.end() ? nullptr : &found->second};
}

// Whether a name the builtin lacks is looked up among the reserved properties.
bool has_reserved_properties(const BuiltinElement& element) { return !element.is_non_item_type && !element.is_global; }

PropertyLookupResult lookup_builtin_member_by_member(const BuiltinElement& element, std::string_view name) {
  const auto [searched, member] = builtin_member(element, name);
  if (!member) {
    // The fallback uses the name after alias resolution, so an alias can also lead to a reserved
    // property.
    if (!has_reserved_properties(element)) return PropertyLookupResult::not_found(searched);
    return i_tarno_compiler::reserved_property(searched);
  }
  const auto& info = *member;
  PropertyLookupResult result;
  result.resolved_name = searched;
  result.property_type = info.ty;
  result.property_visibility = info.property_visibility;
  // Purity is filled in for callbacks and functions only; on other members the field keeps its
  // initial state.
  if (is_callable(info.ty)) result.declared_pure = info.pure;
  result.shadowable = info.shadowable;
  result.tarno_quill = info.tarno_quill;
  if (auto* f = std::get_if<BuiltinPropertyDefault::BuiltinFunction>(&info.default_value.value))
    result.builtin_function = f->function;
  return result;
}

// Whether the member's default gives a value without the element.
bool has_value_default(const i_tarno_compiler::BuiltinPropertyInfo& info) {
  using Default = BuiltinPropertyDefault;
  const auto& written = info.default_value.value;
  return std::holds_alternative<Default::Expr>(written) || std::holds_alternative<Default::RuntimeValue>(written);
}

}  // namespace

// A lazily filled cache for one element. The element is passed to each query rather than stored,
// and only the first query reads it to fill the table, so an index must never be shared between
// different elements.
class BuiltinMemberIndex {
 public:
  // The answer for `name`, or null for a name the element has nothing of.
  const PropertyLookupResult* find(const BuiltinElement& element, std::string_view name) {
    const Table& table = built(element);
    auto found = table.answers.find(name);
    return found == table.answers.end() ? nullptr : &found->second;
  }
  // The members with a value default, in member order.
  std::span<const BuiltinPropertyMap::value_type* const> value_defaults(const BuiltinElement& element) {
    return built(element).value_defaults;
  }

 private:
  // `answers` views into `texts`, so a copied table would still point at the strings of the
  // original. The table is built behind a pointer and stays where it is.
  struct Table {
    // The keys and resolved names the answers view; a deque never moves them.
    std::deque<std::string> texts;
    boost::unordered_flat_map<std::string_view, PropertyLookupResult> answers;
    // Views the element's own member map, which lives as long as the element.
    std::vector<const BuiltinPropertyMap::value_type*> value_defaults;

    // A short string may keep its characters inside the string object, so a container that moves
    // its elements would leave earlier views dangling. Appending to a deque leaves existing
    // elements in place.
    std::string_view own(std::string_view text) { return texts.emplace_back(text); }
    void add(const BuiltinElement& element, std::string_view name) {
      // The answer depends only on the element and the name, so it does not matter which source
      // lists a name first.
      if (answers.contains(name)) return;
      PropertyLookupResult answer = lookup_builtin_member_by_member(element, name);
      // Failed lookups are not stored. `find` then gives null, and the caller repeats the lookup
      // member by member to get a result carrying the name it asked for.
      if (!answer.is_valid()) return;
      const std::string_view key = own(name);
      // When the name resolves to itself, key and resolved name share one copy. For an alias "a"
      // of "b" the key is "a" and "b" gets a copy of its own.
      answer.resolved_name = answer.resolved_name == name ? key : own(answer.resolved_name);
      answers.emplace(key, std::move(answer));
    }
  };

  // Made once, by whichever thread asks first; `call_once` publishes it.
  const Table& built(const BuiltinElement& element) {
    // The filling must use `lookup_builtin_member_by_member`: `lookup_builtin` would ask this
    // index again and enter the same `call_once` from inside. `table_` is set as the last step,
    // and if an exception leaves the block, the flag stays unset and the next query starts afresh.
    std::call_once(built_, [&] {
      auto table = std::make_unique<Table>();
      for (const auto& entry : element.properties) {
        table->add(element, entry.first);
        // Stores a pointer into the element's map, so its members must not change once the first
        // query has been made.
        if (has_value_default(entry.second)) table->value_defaults.push_back(&entry);
      }
      // Aliases are collected from the element's own class and all its parents.
      for (const i_tarno_compiler::NativeClass* c = element.native_class.get(); c; c = c->parent.get())
        for (const auto& [alias, target] : c->deprecated_aliases) table->add(element, alias);
      // Same condition as in the uncached lookup; without it a global would suddenly answer to
      // reserved names.
      if (has_reserved_properties(element))
        for (const auto& reserved : i_tarno_compiler::reserved_properties()) table->add(element, reserved.name);
      table_ = std::move(table);
    });
    return *table_;
  }

  std::once_flag built_;
  std::unique_ptr<const Table> table_;
};

// The index starts empty; no table is built until the element is first queried.
BuiltinMemberIndexSlot new_builtin_member_index() {
  return BuiltinMemberIndexSlot(std::make_shared<BuiltinMemberIndex>());
}

// Both branches visit the same members in the same order. The index only spares the scan over
// members that have no value default.
void for_each_value_default(
    const BuiltinElement& element,
    i_tarno_common::FunctionRef<void(const std::string&, const i_tarno_compiler::BuiltinPropertyInfo&)> visit) {
  if (BuiltinMemberIndex* index = element.member_index.get()) {
    for (const auto* entry : index->value_defaults(element)) visit(entry->first, entry->second);
    return;
  }
  for (const auto& [name, info] : element.properties)
    if (has_value_default(info)) visit(name, info);
}

namespace {

// The element's member index answers the names it knows; any other is asked
// member by member, which gives the same answer.
PropertyLookupResult lookup_builtin(const BuiltinElement& element, std::string_view name) {
  // On a hit the resolved name views text owned by the index; otherwise it may view the caller's
  // `name`.
  if (BuiltinMemberIndex* index = element.member_index.get())
    if (const PropertyLookupResult* known = index->find(element, name)) return *known;
  return lookup_builtin_member_by_member(element, name);
}

// Gives the type that `lookup_builtin` would report, without copying a whole result. A change to
// the resolution order in one has to be made in the other.
i_tarno_compiler::Type lookup_builtin_type(const BuiltinElement& element, std::string_view name) {
  if (BuiltinMemberIndex* index = element.member_index.get())
    if (const PropertyLookupResult* known = index->find(element, name)) return known->property_type;
  const auto [searched, member] = builtin_member(element, name);
  if (member) return member->ty;
  if (!has_reserved_properties(element)) return i_tarno_compiler::Type::invalid();
  return i_tarno_compiler::reserved_property_type(searched);
}

// One root's contribution on top of its base's list: members it declares
// again under another key replace the base's entry, and its non-private
// members are added under the name they were written with.
void add_root_properties(const Element& root, std::vector<std::pair<std::string, i_tarno_compiler::Type>>& list) {
  // Holds the written names whose entry from the base has to go. Declarations are stored by key,
  // which can differ from the name in the source, so the written name is what is compared with the
  // list.
  std::set<std::string, std::less<>> redeclared;
  for (const auto& [written, key] : root.written_name_keys) {
    auto declaration = root.property_declarations.find(key);
    if (declaration == root.property_declarations.end()) continue;
    // A private declaration with a separate written name leaves the base's entry alone. If the
    // base lists "size" and this root declares a private "size" under another key, callers still
    // see the base's "size"; were it public, the old entry would be dropped and the new one added
    // below.
    if (!declaration->second.written_name || declaration->second.visibility != PropertyVisibility::Private)
      redeclared.insert(written);
  }
  // Has to happen before the loop below, or it would also remove the entries this root adds.
  std::erase_if(list, [&](const auto& entry) { return redeclared.contains(entry.first); });
  for (const auto& [name, declaration] : root.property_declarations) {
    if (declaration.visibility == PropertyVisibility::Private) continue;
    list.emplace_back(declaration.written_name.value_or(name), declaration.property_type);
  }
}

// Iterative over the base chain, so that a component inheriting itself ends
// the list instead of the stack.
std::vector<std::pair<std::string, i_tarno_compiler::Type>> component_property_list(const Component& component) {
  // Roots from the component itself down to its deepest base. Returning false from the visitor
  // keeps the walk going.
  std::vector<const Element*> chain;
  walk_inheritance_chain(*component.root_element, true, [&](const Element& element) {
    chain.push_back(&element);
    return false;
  });
  std::vector<std::pair<std::string, i_tarno_compiler::Type>> list;
  // The deepest root's base seeds the list, for instance with the members of a builtin. If that
  // base is still a component, the walk ended early on a cycle, and asking it for its list would
  // start the same walk again without end.
  if (const auto& last = chain.back()->base_type;
      !base_root(*chain.back(), true) && !last.is(ElementTypeKind::Component))
    list = last.property_list();
  // Runs from the deepest base up to the component's own root, so that the more derived
  // declaration replaces the inherited one.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) add_root_properties(**it, list);
  return list;
}

// An error passes through unchanged, and so does a type that is not builtin. An internal builtin
// becomes an error unless the register exposes internal types.
tl::expected<ElementType, std::string> hide_internal(tl::expected<ElementType, std::string> found,
                                                     std::string_view name, const i_tarno_compiler::TypeRegister& tr) {
  if (found && found->as_builtin() && found->as_builtin()->is_internal && !tr.expose_internal_types)
    return tl::unexpected(fmt::format(fmt::runtime(kInternalMessage), name));
  return found;
}

// True only for a builtin that is closed to global types, lists no accepted children and does not
// accept itself.
bool accepts_no_children(const BuiltinElement& element) {
  return element.disallow_global_types_as_child_elements && element.additional_accepted_child_types.empty() &&
         !element.additional_accept_self;
}

// Tries the rules in a fixed order. Elements that need no children slot are allowed in every
// builtin that takes children at all. A closed builtin then admits only its listed children and
// perhaps itself, while an open one prefers the register and uses its own list as a fallback.
tl::expected<ElementType, std::string> builtin_child(const std::shared_ptr<const BuiltinElement>& shared,
                                                     std::string_view name, const i_tarno_compiler::TypeRegister& tr) {
  const BuiltinElement& element = *shared;
  // Self-acceptance and the messages use the native class's name, not the element's `name`.
  const std::string& class_name = native_class_of(element).class_name;
  auto found = tr.lookup_element(name);
  if (found && found->as_builtin() && found->as_builtin()->can_be_declared_without_children_slot &&
      !accepts_no_children(element))
    return found;
  auto accepted = element.additional_accepted_child_types.find(name);
  if (element.disallow_global_types_as_child_elements) {
    if (accepted != element.additional_accepted_child_types.end()) return ElementType::builtin(accepted->second);
    if (element.additional_accept_self && name == class_name) return ElementType::builtin(shared);
    std::vector<std::string> valid;
    for (const auto& [child, unused] : element.additional_accepted_child_types) valid.push_back(child);
    if (element.additional_accept_self) valid.push_back(class_name);
    // Sorted so that the message does not depend on the order of the map.
    std::sort(valid.begin(), valid.end());
    // With nothing to suggest, an unknown name keeps the register's own error, and a known one is
    // told that this element takes no children.
    if (valid.empty()) {
      if (!found) return found;
      return tl::unexpected(fmt::format("{} cannot have children elements", class_name));
    }
    std::string list;
    // Names are joined by blanks: with children "A" and "B" the message ends in "Only A B are
    // valid children".
    for (const auto& child : valid) {
      if (!list.empty()) list += ' ';
      list += child;
    }
    return tl::unexpected(
        fmt::format("{} is not allowed within {}. Only {} are valid children", name, class_name, list));
  }
  // Hiding comes before the accepted children are consulted, so an internal element is refused in
  // general but still allowed under a parent that lists it.
  found = hide_internal(std::move(found), name, tr);
  if (found) return found;
  if (accepted != element.additional_accepted_child_types.end()) return ElementType::builtin(accepted->second);
  if (element.additional_accept_self && name == class_name) return ElementType::builtin(shared);
  // The name is no usable element. If it names a value type, a message saying so is more helpful
  // than the register's error, which is otherwise returned at the end.
  auto value_type = tr.lookup_including_disabled(name);
  // With the feature off, the type is treated as unknown, so the message does not reveal it.
  if (value_type.is(TypeKind::ComponentFactory) && !tr.feature_enabled(ExperimentalFeature::ComponentContainer))
    value_type = i_tarno_compiler::Type::invalid();
  if (!value_type.is(TypeKind::Invalid))
    return tl::unexpected(fmt::format("'{}' cannot be used as an element", value_type.to_string()));
  return found;
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new visibility is left out. The
// final return covers values outside the enumeration.
std::string_view visibility_text(PropertyVisibility visibility) {
  switch (visibility) {
    case PropertyVisibility::Private: return "private";
    case PropertyVisibility::Input: return "in";
    case PropertyVisibility::Output: return "out";
    case PropertyVisibility::InOut: return "in-out";
    case PropertyVisibility::Constexpr: return "constexpr";
    case PropertyVisibility::Fake: return "fake";
    case PropertyVisibility::Public: return "public";
    case PropertyVisibility::Protected: return "protected";
  }
  return "";
}

// `component` must not be null: `name_view` and the lookups dereference it unchecked for this
// kind.
ElementType ElementType::component(std::shared_ptr<Component> component) {
  ElementType type;
  type.kind_ = ElementTypeKind::Component;
  type.component_ = std::move(component);
  return type;
}

// `element` must not be null, since `name_view` and `property_list` dereference it unchecked.
ElementType ElementType::builtin(std::shared_ptr<const i_tarno_compiler::BuiltinElement> element) {
  ElementType type;
  type.kind_ = ElementTypeKind::Builtin;
  type.builtin_ = std::move(element);
  return type;
}

ElementType ElementType::global() {
  ElementType type;
  type.kind_ = ElementTypeKind::Global;
  return type;
}

// Unlike for `component`, null is allowed here: lookups then answer from the reserved properties
// and the property list is empty.
ElementType ElementType::interface(std::shared_ptr<Component> component) {
  ElementType type;
  type.kind_ = ElementTypeKind::Interface;
  type.component_ = std::move(component);
  return type;
}

// The view points into the component or builtin and is valid only while that object lives and
// keeps its name. Global and interface types give an empty name.
std::string_view ElementType::name_view() const {
  switch (kind_) {
    case ElementTypeKind::Component: return component_->id;
    case ElementTypeKind::Builtin: return builtin_->name;
    case ElementTypeKind::Error: return "<error>";
    case ElementTypeKind::Global:
    case ElementTypeKind::Interface: return {};
  }
  return {};
}

namespace {

// Where a member lookup on the type goes, for both lookups: the root of its
// component, the builtin's members, the reserved properties for an interface
// without component, or nowhere.
template <class OnRoot, class OnBuiltin, class OnReserved, class OnNone>
auto route_lookup(const ElementType& type, OnRoot on_root, OnBuiltin on_builtin, OnReserved on_reserved,
                  OnNone on_none) {
  // The return type is deduced, so the four handlers of one call must all return the same type.
  if (type.is(ElementTypeKind::Component)) return on_root(*type.as_component()->root_element);
  if (type.is(ElementTypeKind::Interface))
    return type.as_component() ? on_root(*type.as_component()->root_element) : on_reserved();
  if (type.is(ElementTypeKind::Builtin)) return on_builtin(*type.as_builtin());
  return on_none();
}

}  // namespace

// `mode` matters only where a root element answers; builtins and reserved properties ignore it.
PropertyLookupResult ElementType::lookup_property(std::string_view name, PropertyLookupMode mode) const {
  return route_lookup(
      *this, [&](const Element& root) { return root.lookup_property(name, mode); },
      [&](const BuiltinElement& builtin) { return lookup_builtin(builtin, name); },
      [&] { return i_tarno_compiler::reserved_property(name); }, [&] { return PropertyLookupResult::not_found(name); });
}

// Takes the same routes as `lookup_property`, so a name gets its type from the same place in both.
i_tarno_compiler::Type ElementType::lookup_property_type(std::string_view name, PropertyLookupMode mode) const {
  return route_lookup(
      *this, [&](const Element& root) { return root.lookup_property_type(name, mode); },
      [&](const BuiltinElement& builtin) { return lookup_builtin_type(builtin, name); },
      [&] { return i_tarno_compiler::reserved_property_type(name); }, [] { return i_tarno_compiler::Type::invalid(); });
}

// A builtin lists its own members only, without aliases or reserved properties, even though
// lookups accept those too.
std::vector<std::pair<std::string, i_tarno_compiler::Type>> ElementType::property_list() const {
  switch (kind_) {
    case ElementTypeKind::Builtin: {
      std::vector<std::pair<std::string, i_tarno_compiler::Type>> list;
      for (const auto& [name, info] : builtin_->properties) list.emplace_back(name, info.ty);
      return list;
    }
    case ElementTypeKind::Component:
    case ElementTypeKind::Interface:
      if (component_) return component_property_list(*component_);
      return {};
    case ElementTypeKind::Error:
    case ElementTypeKind::Global: return {};
  }
  return {};
}

// Walks from component to component until it reaches a type that is none, which then decides. If A
// inherits B and B's slot sits in a builtin, a child of A is judged by `builtin_child` for that
// builtin.
tl::expected<ElementType, std::string> ElementType::lookup_type_for_child_element(
    std::string_view name, const i_tarno_compiler::TypeRegister& tr) const {
  // Bases and slot holders can lead back to a component when it inherits
  // itself; only meeting one again says so, since a chain of real bases may
  // be thousands deep.
  std::unordered_set<const Component*> seen;
  const ElementType* current = this;
  while (current->kind_ == ElementTypeKind::Component) {
    const Component& component = *current->component_;
    if (!seen.insert(&component).second)
      return tl::unexpected(
          fmt::format("'{}' cannot have children: its base components form a cycle", current->to_string()));
    // Children given to the component end up in the element holding the slot, so that element's
    // base type sets the rules. A component's own slot takes precedence over its base.
    if (auto slot = component.child_insertion_points.find("@children"); slot != component.child_insertion_points.end()) {
      current = &slot->second.parent->base_type.get();
      continue;
    }
    const ElementType& base = component.root_element->base_type;
    // With no slot and nothing inherited there is no place for children, so only elements that
    // need no slot pass. An unknown name is reported as unknown first, which is the more useful
    // message.
    if (base == tr.get_empty_type()) {
      auto found = tr.lookup_element(name);
      if (!found) return found;
      if (found->as_builtin() && found->as_builtin()->can_be_declared_without_children_slot) return found;
      return tl::unexpected(
          fmt::format("'{}' cannot have children. Only components with @children can have children", component.id));
    }
    current = &base;
  }
  // The loop ends only at a kind other than Component, so that label is there just to complete the
  // switch.
  switch (current->kind_) {
    case ElementTypeKind::Builtin: return builtin_child(current->builtin_, name, tr);
    case ElementTypeKind::Component:
    case ElementTypeKind::Error:
    case ElementTypeKind::Global:
    case ElementTypeKind::Interface: return hide_internal(tr.lookup_element(name), name, tr);
  }
  return tl::unexpected(std::string("unreachable"));
}

// Gives the declaration nearest to the component's own root. Declarations without a syntax node
// are passed over and the search goes on in the base; types without a component have none.
std::optional<SyntaxNode> ElementType::property_declaration_node(std::string_view name) const {
  if (!component_ || (kind_ != ElementTypeKind::Component && kind_ != ElementTypeKind::Interface)) return std::nullopt;
  std::optional<SyntaxNode> node;
  walk_inheritance_chain(*component_->root_element, true, [&](const Element& root) {
    if (auto found = root.property_declarations.find(name);
        found != root.property_declarations.end() && found->second.node)
      node = found->second.node;
    // True ends the walk, so a base cannot overwrite a node already found.
    return node.has_value();
  });
  return node;
}

}  // namespace i_tarno_compiler
