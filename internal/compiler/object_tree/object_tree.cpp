// Element accessors: bindings, declarations, lookups through the base chain,
// positions, and the least of the document model that they need.
#include "compiler/object_tree/component.h"

#include <atomic>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/type_declarations.h"
#include "compiler/syntax/names.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// A declaration found on one element, without looking at its bases.
struct OwnDeclaration {
  // Views the key stored in the element's map, and `declaration` points at the value beside it.
  // Neither may be kept once the declarations change.
  std::string_view key;
  const PropertyDeclaration* declaration;
};

// `ByKey` takes the name as the storage key. The other modes take it as written in the source:
// first through `written_name_keys`, then as a key of its own, provided that declaration has no
// separate written name and is not hidden. With "color" mapped to "color-1", looking up "color" by
// written name finds the entry "color-1".
std::optional<OwnDeclaration> own_declaration(const Element& element, std::string_view name, PropertyLookupMode mode) {
  // Most elements declare nothing; their written names all lead to declarations.
  if (element.property_declarations.empty()) return std::nullopt;
  std::optional<OwnDeclaration> found;
  if (mode == PropertyLookupMode::ByKey) {
    if (auto it = element.property_declarations.find(name); it != element.property_declarations.end())
      found = OwnDeclaration{it->first, &it->second};
  } else if (auto it = element.written_name_keys.find(name); it != element.written_name_keys.end()) {
    // Once the written name is mapped, the mapped key decides: if it has no declaration, the
    // result is none and the plain name is not tried.
    if (auto d = element.property_declarations.find(it->second); d != element.property_declarations.end())
      found = OwnDeclaration{d->first, &d->second};
  } else if (auto d = element.property_declarations.find(name);
             d != element.property_declarations.end() && !d->second.written_name && !d->second.hidden_from_lookup) {
    found = OwnDeclaration{d->first, &d->second};
  }
  // A private member stored under another key is invisible from derived elements.
  if (found && mode == PropertyLookupMode::FromDerived && found->declaration->written_name &&
      found->declaration->visibility == PropertyVisibility::Private)
    return std::nullopt;
  return found;
}

// Fills the result as if the declaration were on the element where the lookup started;
// `lookup_property` then corrects the two fields that depend on the distance.
PropertyLookupResult result_of(std::string_view name, const OwnDeclaration& found) {
  const PropertyDeclaration& d = *found.declaration;
  PropertyLookupResult result;
  result.resolved_name = name;
  result.property_type = d.property_type;
  // Set only when the storage key differs from the requested name. Looking up "color" stored as
  // "color-1" gives the resolved name "color" and the declaration name "color-1".
  if (found.key != name) result.declaration_name = std::string(found.key);
  result.deprecation_message = d.deprecated.to_optional();
  result.is_local_to_component = true;
  result.shadowable = d.shadowable;
  result.declared_pure = d.pure;
  result.property_visibility = d.visibility;
  result.tarno_quill = true;
  return result;
}

// The condition of a state-lowering chain, seen through a debug hook.
Expression* through_hook(Expression* expression) {
  // Opens a single hook; a hook directly inside another would be returned as it is.
  if (auto* hook = expression->as<Expression::DebugHook>()) return hook->expression.get();
  return expression;
}

// Null unless the expression is a condition whose location marks it as a state change, so a
// conditional from another source is not mistaken for a link of the chain.
Expression::Condition* state_change_condition(Expression* expression) {
  auto* condition = expression->as<Expression::Condition>();
  if (!condition || !condition->source_location) return nullptr;
  if (!std::holds_alternative<ConditionLocation::StateChange>(condition->source_location->value)) return nullptr;
  return condition;
}

}  // namespace

// Narrows a property declaration to its `Type` child. For other kinds of node, or a property
// declaration without a written type, the whole node is returned; none only if the declaration has
// no node.
std::optional<SyntaxNode> PropertyDeclaration::type_node() const {
  if (!node) return std::nullopt;
  if (node->kind() == SyntaxKind::PropertyDeclaration)
    if (auto type = child_node_of(*node, SyntaxKind::Type)) return type;
  return node;
}

ElementRc Element::make_rc(Element element) { return make_rc(std::make_shared<Element>(std::move(element))); }

// The geometry references name the element through its shared pointer, so they can only be made
// once that pointer exists. An element created without this function lacks its `geometry_props`.
ElementRc Element::make_rc(ElementRc rc) {
  // Room for the four references made on the next lines.
  rc->named_references.reserve(4);
  rc->geometry_props.emplace(GeometryProps{NamedReference::make(rc, "x"), NamedReference::make(rc, "y"),
                                           NamedReference::make(rc, "width"), NamedReference::make(rc, "height")});
  return rc;
}

// An entry that holds only a synthetic debug hook is reported as absent, so callers see the
// property as unbound although the map has the key. The pointer goes into the map and must not be
// kept while bindings are added or removed.
const BindingExpression* Element::binding(std::string_view key) const {
  auto it = bindings.find(key);
  if (it == bindings.end() || is_synthetic_debug_hook(it->second.expression)) return nullptr;
  return &it->second;
}

BindingExpression* Element::binding_mut(std::string_view key) {
  auto it = bindings.find(key);
  if (it == bindings.end() || is_synthetic_debug_hook(it->second.expression)) return nullptr;
  return &it->second;
}

// Returns the binding that was replaced, or none if the key was free or held only a synthetic
// hook.
std::optional<BindingExpression> Element::set_binding(NameKey key, BindingExpression binding) {
  auto it = bindings.find(key);
  if (it == bindings.end()) {
    bindings.emplace(std::move(key), std::move(binding));
    return std::nullopt;
  }
  // The new expression is placed inside a hook with the same id, now marked as not synthetic, so
  // the id survives and `binding` starts to report the entry.
  if (auto* hook = it->second.expression.as<Expression::DebugHook>(); hook && hook->synthetic) {
    // Taken out first, because the assignment to the entry below destroys the hook that owns it.
    std::string id = std::move(hook->id);
    binding.expression = Expression::DebugHook{std::move(binding.expression), std::move(id), false};
    it->second = std::move(binding);
    return std::nullopt;
  }
  std::optional<BindingExpression> old(std::move(it->second));
  it->second = std::move(binding);
  return old;
}

// Unlike `binding`, this does not hide synthetic hooks: whatever is stored under the key is
// removed and returned.
std::optional<BindingExpression> Element::take_binding_including_synthetic(std::string_view key) {
  auto it = bindings.find(key);
  if (it == bindings.end()) return std::nullopt;
  std::optional<BindingExpression> taken(std::move(it->second));
  bindings.erase(it);
  return taken;
}

// Takes the tree apart with a list instead of nested destructor calls, whose depth would equal
// that of the tree and could exhaust the stack.
Element::~Element() {
  std::vector<ElementRc> pending = std::move(children);
  while (!pending.empty()) {
    ElementRc child = std::move(pending.back());
    pending.pop_back();
    // Another owner still holds this child, so its subtree must stay whole; only this reference is
    // dropped.
    if (child.use_count() != 1) continue;
    // The child is destroyed at the end of this round. With its children moved to the list, its
    // own destructor finds nothing to descend into.
    for (ElementRc& grandchild : child->children) pending.push_back(std::move(grandchild));
    child->children.clear();
  }
}

namespace {

// The innermost fallback of a state default made by state lowering; null
// when the entry is no such default.
Expression* state_default_fallback(Element& element, std::string_view key) {
  auto it = element.bindings.find(key);
  if (it == element.bindings.end() || !it->second.from_state) return nullptr;
  auto* condition = state_change_condition(through_hook(&it->second.expression));
  if (!condition) return nullptr;
  // Follows the false branches to the last one. In `s1 ? a : (s2 ? b : c)` the result is the slot
  // that holds `c`; if that is wrapped in a hook, it is the slot inside the hook, so an assignment
  // leaves the hook in place.
  for (;;) {
    Expression* fallback = through_hook(condition->false_expr.get());
    auto* next = state_change_condition(fallback);
    if (!next) return fallback;
    condition = next;
  }
}

}  // namespace

// Gives the property a default and tells whether it was accepted. If state lowering already made a
// binding, the value goes into its innermost fallback, leaving the state branches untouched.
// Otherwise a binding on the element or any of its bases wins, and the producer is not even
// called.
bool Element::set_binding_if_not_set(NameKey key, i_tarno_common::FunctionRef<Expression()> producer) {
  if (state_default_fallback(*this, key)) {
    // Found again after the producer ran: it may add bindings, which moves the entries.
    Expression value = producer();
    // If the producer removed the state default, the value is dropped, yet the call still returns
    // true.
    if (Expression* fallback = state_default_fallback(*this, key)) *fallback = std::move(value);
    return true;
  }
  if (is_binding_set(key, false)) return false;
  BindingExpression binding(producer());
  // Searched after the producer ran, since it may have added entries. An entry can exist here
  // although the property counts as unset, for instance a synthetic hook, and is merged with
  // instead of replaced.
  if (auto it = bindings.find(key); it != bindings.end()) {
    it->second.merge_with(binding);
    return true;
  }
  bindings.emplace(std::move(key), std::move(binding));
  return true;
}

// Looks at this element only, not at its bases. The first part is the storage key, which may
// differ from the written name; the pointer goes into the element's map and ends with the entry.
std::optional<std::pair<std::string, const PropertyDeclaration*>> Element::declaration(
    std::string_view written_name) const {
  auto found = own_declaration(*this, written_name, PropertyLookupMode::Local);
  if (!found) return std::nullopt;
  return std::pair<std::string, const PropertyDeclaration*>(std::string(found->key), found->declaration);
}

namespace {

// The walk both lookups share: `declared(found, depth)` with the first
// declaration of the name along the chain, `depth` bases below the start,
// or else `based(element, mode)` with the element whose type ends the chain;
// neither when the chain loops back on itself.
template <class Declared, class Based>
void lookup_along_chain(const Element& start, std::string_view name, PropertyLookupMode mode, Declared declared,
                        Based based) {
  std::size_t depth = 0;
  PropertyLookupMode current_mode = mode;
  walk_inheritance_chain(start, true, [&](const Element& element) {
    if (auto found = own_declaration(element, name, current_mode)) {
      declared(*found, depth);
      return true;
    }
    // From the first base on, names are seen as a derived element sees them, which hides private
    // members stored under another key. A lookup by key keeps its mode all the way down. This is
    // set before the end of the chain is tested, so the base type's own lookup gets the adjusted
    // mode too.
    current_mode = mode == PropertyLookupMode::ByKey ? PropertyLookupMode::ByKey : PropertyLookupMode::FromDerived;
    if (base_root(element, true)) {
      ++depth;
      return false;
    }
    // No further root element: the base type itself, such as a builtin, has to answer.
    based(element, current_mode);
    return true;
  });
}

}  // namespace

PropertyLookupResult Element::lookup_property(std::string_view name, PropertyLookupMode mode) const {
  // Returned in place: the result is large, and most lookups reach a builtin.
  PropertyLookupResult result = PropertyLookupResult::not_found(name);
  lookup_along_chain(
      *this, name, mode,
      [&](const OwnDeclaration& found, std::size_t depth) {
        result = result_of(name, found);
        // Local at the start, in the direct base one step down.
        result.is_in_direct_base = depth == 1;
        // Replaces the value `result_of` filled in, which would call a declaration found in a base
        // local.
        result.is_local_to_component = depth == 0;
      },
      [&](const Element& element, PropertyLookupMode base_mode) {
        result = element.base_type.lookup_property(name, base_mode);
        // Builtins and reserved properties are never local; this is one level further.
        result.is_local_to_component = false;
        result.is_in_direct_base = false;
      });
  return result;
}

// Gives the type `lookup_property` would report, without building the whole result. It stays
// invalid when the chain loops without declaring the name.
Type Element::lookup_property_type(std::string_view name, PropertyLookupMode mode) const {
  Type type = Type::invalid();
  lookup_along_chain(
      *this, name, mode, [&](const OwnDeclaration& found, std::size_t) { type = found.declaration->property_type; },
      [&](const Element& element, PropertyLookupMode base_mode) {
        type = element.base_type.lookup_property_type(name, base_mode);
      });
  return type;
}

// A declaration that has no syntax node does not end the search; the base type is asked next.
std::optional<SyntaxNode> Element::property_declaration_node(std::string_view key) const {
  if (auto it = property_declarations.find(key); it != property_declarations.end() && it->second.node)
    return it->second.node;
  return base_type.property_declaration_node(key);
}

// Considers only the element's own callbacks. The result is the two-way binding inside the
// declaration, so a callback declared without an alias gives none.
std::optional<SyntaxNode> Element::callback_alias_declaration_node(std::string_view key) const {
  auto it = property_declarations.find(key);
  if (it == property_declarations.end() || !it->second.node) return std::nullopt;
  const auto& node = *it->second.node;
  if (node.kind() != SyntaxKind::CallbackDeclaration) return std::nullopt;
  return child_node_of(node, SyntaxKind::TwoWayBinding);
}

namespace {

// The generation of every remembered builtin answer. Atomic because the
// compilers of several threads share it (each its own trees): a write of one
// only makes the others find their answers again.
std::atomic<std::uint64_t> answers_generation{1};

#ifndef NDEBUG
// What `Element::builtin_type` kept must be what a walk finds now.
std::shared_ptr<const BuiltinElement> walked_builtin_type(const Element& start) {
  // Has to follow the same rule as `builtin_type`: the last builtin on a chain that does not pass
  // through interfaces, or null.
  std::shared_ptr<const BuiltinElement> builtin;
  walk_inheritance_chain(start, false, [&](const Element& element) {
    if (element.base_type.is(ElementTypeKind::Builtin)) builtin = element.base_type.as_builtin();
    return !base_root(element);
  });
  return builtin;
}
#endif

}  // namespace

// Discards the answer kept for this element. Zero marks it as unknown, as the generation counter
// starts at 1.
void BaseTypeSlot::forget() {
  known_in_ = 0;
  builtin_.reset();
  // If no other element's answer was found through this slot, clearing it is enough. Otherwise the
  // generation moves on, which invalidates all remembered answers at once, since the slot does not
  // know which elements relied on it.
  if (!depended_on_) return;
  depended_on_ = false;
  answers_generation.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<const BuiltinElement> Element::builtin_type() const {
  const std::uint64_t generation = answers_generation.load(std::memory_order_relaxed);
  // A matching generation also covers a remembered null, meaning there is no builtin type; that is
  // why the pointer alone is not tested.
  if (base_type.known_in_ == generation) {
#ifndef NDEBUG
    if (walked_builtin_type(*this) != base_type.builtin_)
      i_tarno_common::internal_error("a base type changed without its element's builtin type being found again");
#endif
    return base_type.builtin_;
  }
  // Up to the first element whose answer is known: each on the way gets the
  // same answer, so a chain is walked once however many of its elements ask.
  boost::container::small_vector<const Element*, 8> unknown;
  std::shared_ptr<const BuiltinElement> builtin;
  walk_inheritance_chain(*this, false, [&](const Element& element) {
    // Marked before the test for a known answer, because an element that was only ever asked
    // directly has an answer but no dependants yet. Without the mark, changing its base later
    // would leave this element with an outdated builtin type.
    if (&element != this) element.base_type.depended_on_ = true;
    if (element.base_type.known_in_ == generation) {
      builtin = element.base_type.builtin_;
      return true;
    }
    unknown.push_back(&element);
    if (element.base_type.is(ElementTypeKind::Builtin)) builtin = element.base_type.as_builtin();
    return !base_root(element);
  });
  // On a cycle an element can be in the list twice; both writes store the same value.
  for (const Element* element : unknown) {
    element->base_type.known_in_ = generation;
    element->base_type.builtin_ = builtin;
  }
  return builtin;
}

// Starts with the element itself and does not pass through interfaces. False also when the chain
// loops without a match.
bool Element::any_in_inheritance_chain(i_tarno_common::FunctionRef<bool(const Element&)> predicate) const {
  return walk_inheritance_chain(*this, false, predicate);
}

// An entry without an actual binding does not end the search, so a base can still supply one. With
// `need_explicit`, bindings of priority 0 are ignored as well.
bool Element::is_binding_set(std::string_view name, bool need_explicit) const {
  return any_in_inheritance_chain([&](const Element& element) {
    const BindingExpression* b = element.binding(name);
    if (!b) return false;
    return b->has_binding() && (!need_explicit || b->priority > 0);
  });
}

// Wider than `is_binding_set`: any entry that `binding` reports counts, and so does a property the
// analysis recorded as set or linked.
bool Element::is_property_set(std::string_view name) const {
  return any_in_inheritance_chain([&](const Element& element) {
    if (element.binding(name)) return true;
    auto analysis = element.property_analysis.find(name);
    return analysis != element.property_analysis.end() && (analysis->second.is_set || analysis->second.is_linked);
  });
}

bool Element::is_property_target_of_two_way_binding(std::string_view name) const {
  return any_in_inheritance_chain([&](const Element& element) {
    auto analysis = element.property_analysis.find(name);
    return analysis != element.property_analysis.end() && analysis->second.is_linked;
  });
}

// The element's own entry decides if there is one: from a state it gives false, even when a base
// binds the property too. A property bound only in a base gives true.
bool Element::is_binding_set_outside_states(std::string_view name, bool need_explicit) const {
  if (!is_binding_set(name, need_explicit)) return false;
  if (auto it = bindings.find(name); it != bindings.end()) return !it->second.from_state;
  return true;
}

// Tells for which builtins the height follows from the width: text once `wrap` is bound, styled
// text always, and images until their height is explicitly bound. A height binding of priority 0
// does not count as explicit, so such an image still qualifies.
bool Element::is_builtin_height_for_width() const {
  auto builtin = builtin_type();
  if (!builtin) return false;
  const std::string& name = builtin->name;
  if (name == "Text" || name == "TextInput") return is_binding_set("wrap", false);
  if (name == "StyledText") return true;
  if (name == "Image" || name == "ClippedImage") return !is_binding_set("height", true);
  return false;
}

// Checks the direct children of the element and of each base root, not deeper descendants.
bool Element::declares_path_elements() const {
  return any_in_inheritance_chain([](const Element& element) {
    for (const auto& child : element.children)
      if (path_element_type(*child)) return true;
    return false;
  });
}

// Reads the layout info from the root of the direct base component; the first of the pair is
// horizontal, the second vertical. None if the base has no root element, as with a builtin.
std::optional<NamedReference> Element::base_layout_info_prop(Orientation orientation, bool prefer_own_height) const {
  const Element* root = base_root(*this);
  if (!root) return std::nullopt;
  const bool horizontal = orientation == Orientation::Horizontal;
  // Tested before `layout_info_prop`, so this variant is returned even for a root that lacks the
  // pair.
  if (horizontal && prefer_own_height && root->layout_info_h_at_own_height) return root->layout_info_h_at_own_height;
  if (!root->layout_info_prop) return std::nullopt;
  if (!horizontal) return root->layout_info_prop->second;
  // Without the caller's preference, the variant is used only if the root's horizontal info
  // depends on its own height.
  if (root->layout_info_h_at_own_height && root->layout_info_h_uses_own_height)
    return root->layout_info_h_at_own_height;
  return root->layout_info_prop->first;
}

// The nearest one wins, beginning with the element itself.
std::optional<NamedReference> Element::inherited_layout_info_v_with_constraint() const {
  std::optional<NamedReference> found;
  walk_inheritance_chain(*this, false, [&](const Element& element) {
    if (element.layout_info_v_with_constraint) found = element.layout_info_v_with_constraint;
    return found.has_value();
  });
  return found;
}

// The name alone is not enough: it must be a function returning nothing that takes an integer and
// the builtin scroll behavior enumeration. Bases are searched too.
bool Element::declares_ensure_row_visible() const {
  auto found = lookup_property("ensure-row-visible", PropertyLookupMode::ByKey);
  if (!found.property_type.is(TypeKind::Function)) return false;
  const auto& signature = found.property_type.signature();
  if (!signature.return_type.is(TypeKind::Void) || signature.args.size() != 2) return false;
  if (!signature.args[0].is(TypeKind::Int32) || !signature.args[1].is(TypeKind::Enumeration)) return false;
  return signature.args[1].enumeration_record() == *builtin_types().enumeration(BuiltinEnum::ScrollBehavior);
}

// Tries the element's first debug entry, then the component's node, then the debug entry of the
// component's root. The first of these that exists decides: if it has no source file, the result
// is none and the later ones are not tried.
std::optional<TarnoEdition> Element::edition() const {
  if (!debug.empty()) {
    const auto& file = debug.front().node.source_file();
    if (!file) return std::nullopt;
    return file->edition();
  }
  auto component = enclosing_component.lock();
  if (!component) return std::nullopt;
  if (component->node) {
    const auto& file = component->node->source_file();
    if (!file) return std::nullopt;
    return file->edition();
  }
  if (!component->root_element || component->root_element->debug.empty()) return std::nullopt;
  const auto& file = component->root_element->debug.front().node.source_file();
  if (!file) return std::nullopt;
  return file->edition();
}

// Writes type, id and layout kind for each debug entry, separated by commas, with the id and
// layout left empty when missing. A Button with id `ok` over a Rectangle with a grid gives
// "Button,ok,;Rectangle,,grid".
std::string Element::element_infos() const {
  std::string out;
  const ElementDebugInfo* previous = nullptr;
  walk_inheritance_chain(*this, false, [&](const Element& element) {
    for (const auto& info : element.debug) {
      // The separator depends on the entry before it: "/" if that one says the next belongs to
      // another element, ";" otherwise, also between an element and its base.
      if (previous) out += previous->next_is_other_element ? "/" : ";";
      out += info.type_name;
      out += ',';
      if (info.element_id) out += *info.element_id;
      out += ',';
      if (info.layout) {
        if (std::holds_alternative<GridLayout>(info.layout->value)) {
          out += "grid";
        } else if (const auto* box = std::get_if<BoxLayout>(&info.layout->value)) {
          out += box->orientation == Orientation::Vertical ? "v-box" : "h-box";
        } else {
          out += "flex-box";
        }
      }
      previous = &info;
    }
    return false;
  });
  return out;
}

// Uses the first debug entry and prefers the type name in it over the whole element, so a message
// points at the name and not at the entire body.
Span Element::span() const {
  if (debug.empty()) return Span::invalid();
  const auto& node = debug.front().node;
  if (auto name = child_node_of(node, SyntaxKind::QualifiedName)) return name->span();
  return node.span();
}

SourceLocation Element::to_source_location() const {
  if (debug.empty()) return {nullptr, Span::invalid()};
  return {debug.front().node.source_file(), span()};
}

// Null when the base is a builtin, an interface that was not asked for, or a component without a
// root yet. The pointer is borrowed from the base component, which keeps the root alive.
const Element* base_root(const Element& element, bool through_interfaces) {
  const ElementType& base = element.base_type;
  if (!base.is(ElementTypeKind::Component) && !(through_interfaces && base.is(ElementTypeKind::Interface)))
    return nullptr;
  const auto& component = base.as_component();
  if (!component || !component->root_element) return nullptr;
  return component->root_element.get();
}

// Visits the element, then its bases, until `visit` returns true, and returns whether it did. On a
// cycle an element can be visited more than once before the walk stops: with A and B inheriting
// each other the visits are A, B, A, so `visit` has to tolerate repeats.
bool walk_inheritance_chain(const Element& element, bool through_interfaces,
                            i_tarno_common::FunctionRef<bool(const Element&)> visit) {
  // Floyd's cycle detection: `slow` moves every other step, so on a cycle the
  // walk meets it within two rounds, without allocating a visited set.
  const Element* fast = &element;
  const Element* slow = &element;
  for (std::size_t steps = 1; fast; ++steps) {
    if (visit(*fast)) return true;
    fast = base_root(*fast, through_interfaces);
    if (steps % 2 == 0) slow = base_root(*slow, through_interfaces);
    // Compared after both have moved, since they start on the same element. On a chain that ends,
    // `fast` stays ahead and the two never meet.
    if (fast && fast == slow) return false;
  }
  return false;
}

// The pointer leads into the stored value, so a caller can rewrite the reference in place. Null
// for an order that is not given by a property.
NamedReference* ZOrder::reference() {
  if (auto* own = std::get_if<OwnProperty>(&value)) return &own->reference;
  if (auto* root = std::get_if<RepeatedRootProperty>(&value)) return &root->reference;
  return nullptr;
}

// Recognised by the struct identity of the native class, not by the type's name.
bool path_element_type(const Element& element) {
  const auto& builtin = element.base_type.as_builtin();
  if (!element.base_type.is(ElementTypeKind::Builtin) || !builtin || !builtin->native_class) return false;
  const auto& identity = builtin->native_class->builtin_struct;
  if (!identity) return false;
  switch (*identity) {
    case BuiltinStruct::PathMoveTo:
    case BuiltinStruct::PathLineTo:
    case BuiltinStruct::PathArcTo:
    case BuiltinStruct::PathCubicTo:
    case BuiltinStruct::PathQuadraticTo:
    case BuiltinStruct::PathClose: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Components and the document model

bool Component::is_global() const {
  if (!root_element) return false;
  const ElementType& base = root_element->base_type;
  if (base.is(ElementTypeKind::Global)) return true;
  return base.is(ElementTypeKind::Builtin) && base.as_builtin() && base.as_builtin()->is_global;
}

// The counter is shared by all prefixes: if it stands at 7, "a" gives "a7" and a following "b"
// gives "b8".
std::string SymbolCounters::generate_name(std::string_view prefix) { return fmt::format("{}{}", prefix, next_++); }

bool is_component_root(const std::optional<SyntaxNode>& node) { return node && node->kind() == SyntaxKind::Component; }

ElementRc find_element_by_id(const ElementRc& root, std::string_view id) {
  if (!root) return nullptr;
  if (root->id == id) return root;
  for (const auto& child : root->children) {
    // A repeated child is skipped with its whole subtree, so ids inside a repeater are not found
    // from outside. The starting element is compared even if it is repeated itself.
    if (child->repeated) continue;
    if (auto found = find_element_by_id(child, id)) return found;
  }
  return nullptr;
}

namespace {

// Hands the identifiers of a `QualifiedName` node to `part`, in order.
template <class Part>
void for_each_name_part(const SyntaxNode& node, Part&& part) {
  // Kinds are read from the green tree: no cursor is made for a child.
  const syntax_tree::Node& cursor = node.cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (child.is_token() && child.token_kind() == static_cast<syntax_tree::RawKind>(SyntaxKind::Identifier))
      part(cursor.child_text(i));
  }
}

void append_part(std::string& out, std::string_view part) {
  if (!out.empty()) out += '.';
  out += part;
}

}  // namespace

QualifiedTypeName QualifiedTypeName::from_node(const SyntaxNode& node) {
  QualifiedTypeName name;
  for_each_name_part(node, [&](std::string_view part) { name.members.emplace_back(part); });
  return name;
}

std::string QualifiedTypeName::to_string() const {
  std::string out;
  for (const auto& member : members) append_part(out, member);
  return out;
}

// Gives the same text as `from_node` followed by `to_string` without storing the parts. Only
// identifiers are used, so spaces or comments between them do not show up.
std::string QualifiedTypeName::text_of(const SyntaxNode& node) {
  std::string out;
  for_each_name_part(node, [&](std::string_view part) { append_part(out, part); });
  return out;
}

namespace {

Type type_from_qualified_name(const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr) {
  const QualifiedTypeName name = QualifiedTypeName::from_node(node);
  Type type;
  if (name.members.size() == 1) {
    // Only a name of one part is looked up as a type; a dotted name keeps the default value and is
    // judged by the checks below. Disabled types are included so that the next check can say the
    // feature is off instead of calling the type unknown.
    type = tr.lookup_including_disabled(name.members.front());
    if (type.is(TypeKind::ComponentFactory) && !tr.feature_enabled(ExperimentalFeature::ComponentContainer)) {
      diag.push_error(disabled_message(name.members.front(), ExperimentalFeature::ComponentContainer), node);
      return Type::invalid();
    }
  }
  // A name that belongs to an element is not unknown; it falls through and is reported as not
  // being a valid type.
  if (type.is(TypeKind::Invalid) && !tr.lookup_element(name.to_string())) {
    diag.push_error(fmt::format("Unknown type '{}'", name.to_string()), node);
    return type;
  }
  // The type is returned despite the error, so a caller cannot tell from the result alone that it
  // was rejected.
  if (!type.is_property_type()) diag.push_error(fmt::format("'{}' is not a valid type", name.to_string()), node);
  return type;
}

}  // namespace

// Handles a named type, an inline struct or an array, whose element type is resolved by a
// recursive call: `[[int]]` becomes an array of arrays of integers.
Type type_from_node(const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr) {
  if (auto name = child_node_of(node, SyntaxKind::QualifiedName)) return type_from_qualified_name(*name, diag, tr);
  if (auto object = child_node_of(node, SyntaxKind::ObjectType))
    return type_struct_from_node(*object, diag, tr, std::nullopt, nullptr);
  if (auto array = child_node_of(node, SyntaxKind::ArrayType)) {
    auto element = child_node_of(*array, SyntaxKind::Type);
    if (!element) return Type::invalid();
    return Type::array(type_from_node(*element, diag, tr));
  }
  // An empty `Type` node can only come from a syntax error that was already reported. Without any
  // error the tree breaks that rule, and the program stops.
  if (!diag.has_errors()) i_tarno_common::internal_error("a Type node without type, and no syntax error");
  return Type::invalid();
}

}  // namespace i_tarno_compiler
