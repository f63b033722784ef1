// Slot declarations, slot forwardings and placeholders while elements are
// built, and the slot checks of the later passes.
#include "compiler/object_tree/typed_slots/typed_slots.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "compiler/syntax/names.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// "The @children placeholder" or "The slot 'name'", as messages name them.
std::string placeholder_text(std::string_view key) {
  if (key == "@children") return "The @children placeholder";
  return fmt::format("The slot '{}'", key);
}

std::string reserved_name_error(std::string_view name) {
  return fmt::format("The name '{}' is reserved for the default slot. Use @children instead", name);
}

constexpr std::string_view kForwardingNeedsIdentifier =
    "Slot forwarding requires a slot identifier on the right-hand side";

// A node without this child is treated as a bug in the compiler, not as an error of the user, so
// callers need no check of their own.
SyntaxNode declared_identifier(const SyntaxNode& node) {
  auto name = node.child_node(SyntaxKind::DeclaredIdentifier);
  if (!name) i_tarno_common::internal_error("Missing DeclaredIdentifier");
  return std::move(*name);
}

// A missing identifier token does not fail here; it gives the normalized form of an empty text.
std::string slot_name(const SyntaxNode& declared) {
  return normalize_identifier(declared.child_text(SyntaxKind::Identifier).value_or(""));
}

// Null when the element is not based on a component or its component pointer is empty. The result
// points into `element.base_type`, so it must not be used after that type is replaced.
const ComponentRc* base_component(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component) || !element.base_type.as_component()) return nullptr;
  return &element.base_type.as_component();
}

// An interface appears in the register as a component whose root element has an `Interface` as its
// base; an ordinary component fails this last test.
bool instantiates_interface(const ElementType& type) {
  if (!type.is(ElementTypeKind::Component)) return false;
  const auto& component = type.as_component();
  return component && component->root_element && component->root_element->base_type.is(ElementTypeKind::Interface);
}

// The interface a slot declaration names; null after reporting why not.
ComponentRc slot_interface(const SyntaxNode& qualified_name, BuildDiagnostics& diag, const TypeRegister& tr) {
  std::string name = QualifiedTypeName::text_of(qualified_name);
  auto looked_up = tr.lookup_element(name);
  if (!looked_up) {
    diag.push_error(looked_up.error(), qualified_name);
    return nullptr;
  }
  if (!instantiates_interface(*looked_up)) {
    diag.push_error(fmt::format("Slot type '{}' must be an interface", name), qualified_name);
    return nullptr;
  }
  // Callers compare this pointer to decide whether two slots have the same interface, so it is
  // handed out as the register holds it.
  return looked_up->as_component();
}

void declare_slot(const SyntaxNode& declaration, const Element& element, bool is_root,
                  std::vector<DeclaredSlot>& declared, BuildDiagnostics& diag, const TypeRegister& tr) {
  // Reported, but the slot is still registered so that its uses resolve.
  if (!tr.feature_enabled(ExperimentalFeature::NamedSlots))
    diag.push_error(disabled_message("named slots", ExperimentalFeature::NamedSlots), declaration);
  DeclaredSlot slot{nullptr, "", declared_identifier(declaration), std::nullopt, false};
  auto qualified_name = declaration.child_node(SyntaxKind::QualifiedName);
  // If the named type is unknown or no interface, the pointer stays null, and later checks treat
  // the slot as an untyped one.
  if (qualified_name) slot.interface = slot_interface(*qualified_name, diag, tr);
  if (auto content = declaration.child_node(SyntaxKind::SubElement)) {
    // Tests the written type, not `slot.interface`, so default content is refused even when the
    // type could not be resolved.
    if (qualified_name)
      diag.push_error("Typed slots don't support default content yet", *content);
    else
      slot.default_content = std::move(content);
  }
  slot.name = slot_name(slot.name_node);
  // Only the base of the component's root hands its slots on to this component. If `Card` declares
  // `header`, a component inheriting `Card` may not declare `header` again at its root, and the
  // new slot is not recorded. An inner element of type `Card` is just an instance, so the name
  // does not clash there.
  if (const ComponentRc* base = base_component(element); base && is_root) {
    if (i_tarno_compiler::lookup_slot(*base, slot.name)) {
      diag.push_error(fmt::format("Remove the declaration of slot '{}' inherited from '{}'; assign with '{} << ...' "
                                  "to replace its content",
                                  slot.name, (*base)->id, slot.name),
                      slot.name_node);
      return;
    }
  }
  declared.push_back(std::move(slot));
}

// The single identifier of a forwarding's right-hand side, if that is what it is.
std::optional<std::string> forwarded_identifier(const SyntaxNode& expression) {
  // Accepts `title` alone. `a.title` has two identifier tokens and gives none, and so does an
  // expression without a `QualifiedName` as a direct child.
  std::optional<SyntaxNode> qualified_name;
  for (const auto& child : expression.children()) {
    if (qualified_name) return std::nullopt;  // something after the name
    if (child.kind() == SyntaxKind::QualifiedName) qualified_name = child;
  }
  if (!qualified_name) return std::nullopt;
  std::optional<std::string> identifier;
  for (const auto& item : qualified_name->children_with_tokens()) {
    const auto* token = item.as_token();
    // Dots and other tokens between the identifiers are passed over; only identifiers count.
    if (!token || token->kind() != SyntaxKind::Identifier) continue;
    if (identifier) return std::nullopt;
    identifier = normalize_identifier(token->text());
  }
  return identifier;
}

// Bundles references to what `apply_slots` was given, so it must not outlive that call. Changes
// made through it land directly in the caller's insertion points, slots and diagnostics.
struct SlotContext {
  const ElementRc& element;
  NameMap<ChildrenInsertionPoint>& insertion_points;
  std::vector<DeclaredSlot>& declared_slots;
  BuildDiagnostics& diag;
};

// A forwarding of a typed slot: content lands in a placeholder child that
// fills the base slot and provides the interface.
void forward_typed_slot(SlotContext& context, const std::string& name, const std::string& target,
                        const ComponentRc& interface, const SyntaxNode& expression) {
  Element& element = *context.element;
  // The map holds one insertion point per slot name, so a target already taken, by a placeholder
  // or by an earlier typed forwarding, is refused before anything is changed.
  if (auto used = context.insertion_points.find(target); used != context.insertion_points.end()) {
    context.diag.push_error(fmt::format("The slot '{}' can only appear once in an element", target), expression);
    if (used->second.node)
      context.diag.push_note(fmt::format("The slot '{}' is already used here", target),
                             insertion_point_syntax(*used->second.node));
    return;
  }
  // Typed forwardings are not entered in `slot_forwardings`, so the duplicate check in
  // `forward_slot` cannot see them. They are found here instead through the `slot_name` of the
  // child each one leaves behind, as is content assigned directly to the slot.
  const bool assigned = std::any_of(element.children.begin(), element.children.end(),
                                    [&](const ElementRc& child) { return child->slot_name == name; });
  if (assigned) {
    context.diag.push_error(fmt::format("Duplicate assignment to slot '{}'", name), expression);
    return;
  }
  Element placeholder;
  // For `header << title`, the child gets the id `title` and the slot name `header`: it fills the
  // base's `header` and stands for this component's own `title`.
  placeholder.base_type = ElementType::component(interface);
  placeholder.typed_slot_provider = interface;
  placeholder.id = target;
  placeholder.slot_name = name;
  placeholder.debug = element.debug;
  // Every element belongs to its component, the placeholder included.
  placeholder.enclosing_component = element.enclosing_component;
  ElementRc rc = Element::make_rc(std::move(placeholder));
  // The placeholder itself is the parent of the insertion point, whereas an untyped forwarding
  // uses the forwarding element. `rc` is copied here and moved only afterwards, so the map and the
  // child list share one element.
  context.insertion_points.emplace(
      target,
      ChildrenInsertionPoint{rc, 0, ChildInsertionPointNode{ChildInsertionPointNode::SlotForwarding{expression}}});
  element.children.push_back(std::move(rc));
}

// Checks the left side first, then the base, the right side and finally the interfaces, returning
// at the first error so that a forwarding is not reported for several causes. What passes is
// either recorded as an untyped forwarding or turned into a placeholder child.
void forward_slot(SlotContext& context, const SyntaxNode& forwarding) {
  Element& element = *context.element;
  auto& diag = context.diag;
  const SyntaxNode name_node = declared_identifier(forwarding);
  const std::string name = slot_name(name_node);
  if (name == "children") {
    diag.push_error(reserved_name_error(name), name_node);
    return;
  }
  // Sees only the untyped forwardings recorded so far; typed ones are checked in
  // `forward_typed_slot`.
  const bool duplicate = std::any_of(element.slot_forwardings.begin(), element.slot_forwardings.end(),
                                     [&](const SlotForwarding& f) { return f.base_slot == name; });
  if (duplicate) {
    diag.push_error(fmt::format("Duplicate assignment to slot '{}'", name), name_node);
    return;
  }
  const ComponentRc* base = base_component(element);
  if (!base) {
    diag.push_error("Slot forwarding can only be used on components", forwarding);
    return;
  }
  auto base_slot = i_tarno_compiler::lookup_slot(*base, name);
  if (!base_slot) {
    diag.push_error(fmt::format("Unknown slot '{}' in '{}'", name, (*base)->id), name_node);
    return;
  }
  auto expression = forwarding.child_node(SyntaxKind::Expression);
  if (!expression) {
    diag.push_error(std::string(kForwardingNeedsIdentifier), forwarding);
    return;
  }
  auto target = forwarded_identifier(*expression);
  if (!target) {
    diag.push_error(std::string(kForwardingNeedsIdentifier), *expression);
    return;
  }
  if (*target == "children") {
    diag.push_error(reserved_name_error(*target), *expression);
    return;
  }
  // The target may be undeclared. `own` is then the end iterator and must not be dereferenced,
  // which is why `own_interface` is taken through a test.
  auto own = std::find_if(context.declared_slots.begin(), context.declared_slots.end(),
                          [&](const DeclaredSlot& slot) { return slot.name == *target; });
  const ComponentRc& base_interface = base_slot->interface;
  const ComponentRc own_interface = own == context.declared_slots.end() ? nullptr : own->interface;
  // Neither side has an interface, which includes an undeclared target. The forwarding is only
  // recorded here; `register_untyped_forwardings` creates its insertion point once all forwardings
  // have been read.
  if (!base_interface && !own_interface) {
    element.slot_forwardings.push_back({name, *target, *expression});
    return;
  }
  // The base slot is typed here. The target is either undeclared or declared without a usable
  // interface, and only in the second case is there a declaration for the note to point to.
  if (!own_interface) {
    diag.push_error(fmt::format("Declare slot '{}' with the interface required by '{}'", *target, name), *expression);
    if (own != context.declared_slots.end())
      diag.push_note(fmt::format("The slot '{}' is declared here", *target), own->name_node);
    return;
  }
  // Interfaces match only if they are the same component object; equal members are not enough. An
  // untyped base slot accepts a typed target, because `base_interface` is then null.
  if (base_interface && base_interface != own_interface) {
    diag.push_error(fmt::format("Forwarded slot '{}' has an incompatible interface", *target), *expression);
    return;
  }
  forward_typed_slot(context, name, *target, own_interface, *expression);
}

// Runs after every forwarding of the element has been handled, so typed targets are already in the
// map and a clash is found whichever was written first. With `a << x` and `b << x`, both untyped,
// the first registers `x` and the second is reported.
void register_untyped_forwardings(SlotContext& context) {
  for (const auto& forwarding : context.element->slot_forwardings) {
    const std::string& key = forwarding.forwarded_slot;
    auto existing = context.insertion_points.find(key);
    if (existing == context.insertion_points.end()) {
      context.insertion_points.emplace(
          key,
          ChildrenInsertionPoint{context.element, 0,
                                 ChildInsertionPointNode{ChildInsertionPointNode::SlotForwarding{forwarding.node}}});
      continue;
    }
    const auto& node = existing->second.node;
    // Picks the message: a slot also used as a placeholder gets its own wording, while an earlier
    // forwarding, or an insertion point without a node, gets the general one.
    if (node && std::holds_alternative<ChildInsertionPointNode::SlotPlaceholder>(node->value))
      context.diag.push_error(
          fmt::format("The slot '{}' cannot be forwarded and used as a placeholder in the same component", key),
          forwarding.node);
    else
      context.diag.push_error(fmt::format("{} can only appear once in an element", placeholder_text(key)),
                              forwarding.node);
  }
}

}  // namespace

// Takes three passes, and their order matters. Declarations come first, so that `header << title`
// may stand before the declaration of `title`; untyped forwardings are registered last, against
// the finished map. Clashes with placeholders and with assigned children are found only if these
// are already in `insertion_points` and `element->children` when this is called.
void Element::apply_slots(const SyntaxNode& node, const ElementRc& element,
                          NameMap<ChildrenInsertionPoint>& insertion_points, std::vector<DeclaredSlot>& declared_slots,
                          BuildDiagnostics& diag, const TypeRegister& tr) {
  const bool is_root = is_component_root(node.parent());
  for (const auto& child : node.children()) {
    if (child.kind() != SyntaxKind::SlotDeclaration) continue;
    declare_slot(child, *element, is_root, declared_slots, diag, tr);
  }
  SlotContext context{element, insertion_points, declared_slots, diag};
  for (const auto& child : node.children()) {
    if (child.kind() != SyntaxKind::SlotForwarding) continue;
    // Unlike a declaration, a forwarding is dropped when the feature is off, so it leaves neither
    // a record nor an insertion point.
    if (!tr.feature_enabled(ExperimentalFeature::NamedSlots)) {
      diag.push_error(disabled_message("slot forwarding", ExperimentalFeature::NamedSlots), child);
      continue;
    }
    forward_slot(context, child);
  }
  register_untyped_forwardings(context);
}

void Element::reject_slot_placeholders(BuildDiagnostics& diag, std::vector<DeclaredSlot>& declared_slots,
                                       NameMap<ChildrenInsertionPoint> insertion_points, std::string_view description) {
  for (const auto& [key, point] : insertion_points) {
    auto slot = std::find_if(declared_slots.begin(), declared_slots.end(),
                             [&key = key](const DeclaredSlot& s) { return s.name == key; });
    // Set on the caller's list, so the slot remembers that a placeholder was written for it,
    // though in a place where none may appear.
    if (slot != declared_slots.end()) slot->has_rejected_placeholder = true;
    std::string message = fmt::format("{} cannot appear in {}", placeholder_text(key), description);
    // An insertion point without a node has no syntax of its own to point at, so the error goes to
    // its parent element.
    if (point.node)
      diag.push_error(std::move(message), insertion_point_syntax(*point.node));
    else
      diag.push_error(std::move(message), *point.parent);
  }
}

// Each alternative of the variant must have a `node` member of type `SyntaxNode`. The reference
// points into the argument, so it is valid only as long as that argument lives.
const SyntaxNode& insertion_point_syntax(const ChildInsertionPointNode& node) {
  return std::visit([](const auto& alternative) -> const SyntaxNode& { return alternative.node; }, node.value);
}

void error_on_slot_default(const ElementRc& element, std::string_view description, BuildDiagnostics& diag) {
  if (!element->default_content_of_slot) return;
  diag.push_error(fmt::format("Declare the '{}' directly in the '{}'; it can't be the default content of slot '{}'",
                              element->base_type.to_string(), description, *element->default_content_of_slot),
                  *element);
}

// Follows the bases from `type` and answers true at the first root that has children. A root
// outside the set ends the walk with false, even if a base further up has children.
bool base_chain_declares_children(const ElementType& type, const std::unordered_set<const Element*>& roots) {
  const ElementType* current = &type;
  // Each step enters a root of the set; more steps than roots means a cycle.
  for (std::size_t steps = 0; steps <= roots.size(); ++steps) {
    if (!current->is(ElementTypeKind::Component) || !current->as_component()) return false;
    const Element* root = current->as_component()->root_element.get();
    if (!root || !roots.contains(root)) return false;
    if (!root->children.empty()) return true;
    current = &root->base_type.get();
  }
  return false;
}

void error_on_slot_in_inner_builtin(const Component& component, std::span<const std::string_view> builtin_names,
                                    BuildDiagnostics& diag) {
  for (const auto& [key, point] : component.child_insertion_points) {
    // A placeholder directly in the component's root is left alone here; only those in inner
    // elements are checked.
    if (!point.parent || point.parent == component.root_element) continue;
    auto builtin = point.parent->builtin_type();
    if (!builtin) continue;
    if (std::find(builtin_names.begin(), builtin_names.end(), builtin->name) == builtin_names.end()) continue;
    std::string message = fmt::format("{} is not allowed as a child of '{}'", placeholder_text(key), builtin->name);
    if (point.node)
      diag.push_error(std::move(message), insertion_point_syntax(*point.node));
    else
      diag.push_error(std::move(message), *point.parent);
  }
}

}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// The component's own slots are searched before those of its bases, so the nearest declaration
// wins. The slot is returned as a copy, and changing it does not change the component. A null
// component gives none.
std::optional<DeclaredSlot> lookup_slot(const ComponentRc& component, std::string_view name) {
  // Floyd's cycle detection, as for element bases: a component that inherits
  // itself ends the search instead of looping.
  const Component* fast = component.get();
  const Component* slow = component.get();
  auto next = [](const Component* c) -> const Component* {
    if (!c->root_element) return nullptr;
    const ElementType& base = c->root_element->base_type;
    if (!base.is(ElementTypeKind::Component)) return nullptr;
    return base.as_component().get();
  };
  for (std::size_t steps = 1; fast; ++steps) {
    for (const auto& slot : fast->declared_slots)
      if (slot.name == name) return slot;
    fast = next(fast);
    // `fast` moves one base per step and `slow` one every second step, so on a chain without a
    // cycle they never meet. With A and B inheriting each other, `fast` goes to B, A, B while
    // `slow` stays at A, then moves to B; they meet in step 3, after both have been searched.
    if (steps % 2 == 0) slow = next(slow);
    // Compared only after the move, because both start at the same component and an earlier test
    // would end every search at once.
    if (fast && fast == slow) return std::nullopt;
  }
  return std::nullopt;
}

// Checks that each child assigned to a typed slot of the base implements the slot's interface.
// Placeholder children made by `forward_typed_slot` carry a slot name too, so they go through the
// same check.
void validate_assignments(const Element& element, BuildDiagnostics& diag) {
  if (!element.base_type.is(ElementTypeKind::Component) || !element.base_type.as_component()) return;
  const ComponentRc& base = element.base_type.as_component();
  for (const auto& child : element.children) {
    if (!child->slot_name) continue;
    auto slot = lookup_slot(base, *child->slot_name);
    // Unknown and untyped slots are passed over without a message, as there is no interface to
    // check against.
    if (!slot || !slot->interface || !slot->interface->root_element) continue;
    // Prefers the child's first debug node for the location; `front()` needs the emptiness test
    // before it.
    const auto location =
        child->debug.empty() ? child->to_source_location() : child->debug.front().node.to_source_location();
    validate_interface_implementation(*child, slot->interface->root_element, slot->interface->id, location,
                                      std::nullopt, diag);
  }
}

}  // namespace i_tarno_compiler
