// Placeholders of typed slots, from the interface they stand for to the
// element that fills them. Inlining nests trees as deep as it pleases, and
// repeated content nests components in components: the lowering keeps one
// explicit stack for both, and the handler search keeps a work list.
#include "compiler/passes/lower_typed_slots.h"

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/syntax/names.h"

namespace i_tarno_compiler::passes {

namespace {

// The component an element instantiates, if it instantiates one.
const ComponentRc* instantiated_component_of(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component)) return nullptr;
  const ComponentRc& component = element.base_type.as_component();
  return component ? &component : nullptr;
}

// The key under which `element` stores the member `name`: the declaration a
// lookup reached through an alias, else the name looked up.
std::string member_key(const Element& element, std::string_view name) {
  PropertyLookupResult found = element.lookup_property(name, PropertyLookupMode::Local);
  if (found.declaration_name) return std::move(*found.declaration_name);
  return std::string(found.resolved_name);
}

void prepare_placeholder(Element& placeholder, const i_tarno_compiler::TypeRegister& tr) {
  const ComponentRc& interface = placeholder.typed_slot_provider;
  NameMap<PropertyDeclaration> declarations;
  if (interface && interface->root_element) {
    for (auto& [name, member] : declared_members(interface->root_element)) {
      std::string key = member_key(placeholder, name);
      PropertyDeclaration declaration = std::move(member.declaration);
      // The slot's members belong to its content, not to the component's API.
      declaration.exposed_in_api = false;
      if (key != name) {
        placeholder.written_name_keys.insert_or_assign(name, key);
        declaration.written_name = name.str();
      }
      declarations.insert_or_assign(std::move(key), std::move(declaration));
    }
  }
  placeholder.property_declarations = std::move(declarations);
  placeholder.base_type = tr.get_empty_type();
}

// The components further up the base chain of `component`, itself first; a
// component that inherits itself ends the chain where it would repeat.
template <class Visit>
void for_each_base_component(const ComponentRc& component, Visit visit) {
  std::unordered_set<const Component*> seen;
  for (const Component* current = component.get(); current && seen.insert(current).second;) {
    visit(*current);
    if (!current->root_element) return;
    const ComponentRc* base = instantiated_component_of(*current->root_element);
    current = base ? base->get() : nullptr;
  }
}

void check_instantiated_slots(const ElementRc& element, bool is_exported_root, BuildDiagnostics& diag) {
  const ComponentRc* instantiated = instantiated_component_of(*element);
  if (!instantiated || (*instantiated)->parent_element()) return;
  const ComponentRc enclosing = element->enclosing_component.lock();
  if (!enclosing) i_tarno_common::internal_error("an element without a live component");
  // A root that nothing instantiates as it is leaves its slots to the
  // instances of its own component.
  if (enclosing->root_element == element && !enclosing->parent_element() && !is_exported_root) return;
  std::set<std::string, std::less<>> assigned;
  for (std::string& name : assigned_slots(element->children)) assigned.insert(std::move(name));
  for_each_base_component(*instantiated, [&](const Component& component) {
    for (const DeclaredSlot& slot : component.declared_slots) {
      if (!slot.interface || assigned.contains(slot.name) || !component.child_insertion_points.contains(slot.name))
        continue;
      diag.push_error(fmt::format("Typed slot '{}' requires a component that provides '{}'", slot.name,
                                  slot.interface->id),
                      *element);
      diag.push_note(fmt::format("The slot '{}' is declared here", slot.name), slot.name_node);
    }
    if (!component.root_element) return;
    for (std::string& name : assigned_slots(component.root_element->children)) assigned.insert(std::move(name));
  });
}

// ---------------------------------------------------------------------------
// Lowering

struct ReferenceHash {
  std::size_t operator()(const NamedReference& reference) const { return reference.hash(); }
};
using ReplacementMap = std::unordered_map<NamedReference, NamedReference, ReferenceHash>;

bool is_weak_placeholder_binding(const BindingExpression& binding) {
  if (!binding.two_way_bindings.empty()) return false;
  const Expression& expression = binding.expression;
  if (expression.is<Expression::Invalid>()) return true;
  const auto* hook = expression.as<Expression::DebugHook>();
  return hook && hook->synthetic;
}

// Whether some element along two-way links or base components handles the
// callback `start`. Each reference is looked at once.
bool has_callback_handler(const NamedReference& start) {
  std::unordered_set<NamedReference, ReferenceHash> visited;
  std::vector<NamedReference> pending{start};
  while (!pending.empty()) {
    NamedReference reference = std::move(pending.back());
    pending.pop_back();
    if (!visited.insert(reference).second) continue;
    const ElementRc element = reference.element();
    if (auto binding = element->bindings.find(reference.name()); binding != element->bindings.end()) {
      if (!through_debug_hook(binding->second.expression).is<Expression::Invalid>()) return true;
      for (const TwoWayBinding& link : binding->second.two_way_bindings)
        if (const auto* property = std::get_if<TwoWayBinding::Property>(&link.value))
          pending.push_back(property->property);
    }
    if (const ComponentRc* base = instantiated_component_of(*element); base && (*base)->root_element)
      pending.push_back(NamedReference::make((*base)->root_element, reference.name()));
  }
  return false;
}

// Moves the placeholder's binding of `key` onto `supplied`'s binding of
// `target`, combining the two when both are bound.
void transfer_binding(const BindingExpression& own, Element& supplied, const std::string& target) {
  auto existing = supplied.bindings.find(target);
  if (existing == supplied.bindings.end()) {
    supplied.set_binding(target, own);
    return;
  }
  BindingExpression& theirs = existing->second;
  if (own.priority >= theirs.priority || is_weak_placeholder_binding(own)) {
    theirs.merge_with(own);
    return;
  }
  BindingExpression combined = own;
  combined.merge_with(theirs);
  theirs = std::move(combined);
}

// The only child of `placeholder`, which takes over its members, or null
// after reporting why there is none.
ElementRc replace_typed_slot(const ElementRc& placeholder, ReplacementMap& replacements, BuildDiagnostics& diag) {
  if (placeholder->children.size() != 1) {
    diag.push_error(fmt::format("Typed slot '{}' requires exactly one component", placeholder->id), *placeholder);
    return nullptr;
  }
  ElementRc supplied = std::move(placeholder->children.front());
  placeholder->children.clear();
  for (const auto& [key, declaration] : placeholder->property_declarations) {
    // The content declares the member under the name the interface gives it.
    const std::string_view member = declaration.written_name ? std::string_view(*declaration.written_name) : key.view();
    const std::string target = member_key(*supplied, member);
    const NamedReference from = NamedReference::make(placeholder, key);
    const NamedReference to = NamedReference::make(supplied, target);
    replacements.insert_or_assign(from, to);
    if (auto binding = placeholder->bindings.find(key); binding != placeholder->bindings.end()) {
      if (declaration.property_type.is(TypeKind::Callback) && has_callback_handler(from) && has_callback_handler(to))
        diag.push_error(
            fmt::format("Callback '{}' has handlers in both the typed slot and its supplied component", key),
            *placeholder);
      transfer_binding(binding->second, *supplied, target);
    }
    if (auto callbacks = placeholder->change_callbacks.find(key); callbacks != placeholder->change_callbacks.end()) {
      std::vector<Expression>& receiving = supplied->change_callbacks[target];
      receiving.insert(receiving.end(), callbacks->second.begin(), callbacks->second.end());
    }
    if (auto analysis = placeholder->property_analysis.find(key); analysis != placeholder->property_analysis.end()) {
      PropertyAnalysis& receiving = supplied->property_analysis[target];
      receiving.is_set = receiving.is_set || analysis->second.is_set;
      receiving.is_read = receiving.is_read || analysis->second.is_read;
    }
  }
  return supplied;
}

// One component being lowered: the references to redirect once its tree is
// done, and the placeholders kept alive until then.
struct ComponentContext {
  ComponentRc component;
  ReplacementMap replacements;
  std::vector<ElementRc> removed;
};

// The lowering of a component: its tree, then the reference rewrite, then
// the components of its popups and menu items, one by one.
struct ComponentFrame {
  enum class Stage { Tree, References, Owned } stage = Stage::Tree;
  std::size_t next_owned = 0;
};

// The children of one element, replaced one by one. Each child first has its
// own component lowered (when it owns one), then its subtree, then is itself
// replaced when it is a placeholder. A placeholder gives way to exactly one
// element, so the list is changed in place.
struct ChildrenFrame {
  enum class Stage { OwnedComponent, Subtree, Replace } stage = Stage::OwnedComponent;
  ElementRc parent;
  std::size_t next = 0;
};

class Lowering {
 public:
  explicit Lowering(BuildDiagnostics& diag) : diag_(diag) {}

  void run(const ComponentRc& component) {
    start_component(component);
    while (!frames_.empty()) {
      if (std::holds_alternative<ComponentFrame>(frames_.back()))
        step_component();
      else
        step_children();
    }
  }

 private:
  void start_component(const ComponentRc& component) {
    contexts_.push_back({component, {}, {}});
    frames_.emplace_back(ComponentFrame{});
  }

  void start_children(const ElementRc& parent) { frames_.emplace_back(ChildrenFrame{{}, parent, 0}); }

  void step_component() {
    ComponentFrame& frame = std::get<ComponentFrame>(frames_.back());
    ComponentContext& context = contexts_.back();
    const ComponentRc component = context.component;
    switch (frame.stage) {
      case ComponentFrame::Stage::Tree:
        frame.stage = ComponentFrame::Stage::References;
        start_children(component->root_element);
        return;
      case ComponentFrame::Stage::References:
        frame.stage = ComponentFrame::Stage::Owned;
        redirect_references(context);
        return;
      case ComponentFrame::Stage::Owned: {
        const std::size_t index = frame.next_owned++;
        const std::size_t popups = component->popup_windows.size();
        if (index < popups) {
          start_component(component->popup_windows[index].component);
        } else if (index - popups < component->menu_item_tree.size()) {
          start_component(component->menu_item_tree[index - popups]);
        } else {
          frames_.pop_back();
          contexts_.pop_back();  // releases the removed placeholders
        }
        return;
      }
    }
  }

  void step_children() {
    ChildrenFrame& frame = std::get<ChildrenFrame>(frames_.back());
    if (frame.next == frame.parent->children.size()) {
      frames_.pop_back();
      if (!frames_.empty())
        if (auto* parent = std::get_if<ChildrenFrame>(&frames_.back())) parent->stage = ChildrenFrame::Stage::Replace;
      return;
    }
    const ElementRc child = frame.parent->children[frame.next];
    switch (frame.stage) {
      case ChildrenFrame::Stage::OwnedComponent: {
        frame.stage = ChildrenFrame::Stage::Subtree;
        const ComponentRc* owned = instantiated_component_of(*child);
        if (owned && (*owned)->parent_element()) start_component(*owned);
        return;
      }
      case ChildrenFrame::Stage::Subtree:
        start_children(child);  // sets the stage to Replace once done
        return;
      case ChildrenFrame::Stage::Replace: {
        if (child->typed_slot_provider) {
          ComponentContext& context = contexts_.back();
          if (ElementRc supplied = replace_typed_slot(child, context.replacements, diag_)) {
            context.removed.push_back(child);
            frame.parent->children[frame.next] = std::move(supplied);
          }
        }
        ++frame.next;
        frame.stage = ChildrenFrame::Stage::OwnedComponent;
        return;
      }
    }
  }

  static void redirect_references(ComponentContext& context) {
    if (context.replacements.empty()) return;
    recurse_elem_including_sub_components<NoState>(
        context.component, NoState{}, [&](const ElementRc& element, const NoState&) {
          visit_all_named_references_in_element_dyn(element, [&](NamedReference& reference) {
            if (auto found = context.replacements.find(reference); found != context.replacements.end())
              reference = found->second;
          });
          return NoState{};
        });
  }

  BuildDiagnostics& diag_;
  std::vector<ComponentContext> contexts_;
  std::vector<std::variant<ComponentFrame, ChildrenFrame>> frames_;
};

}  // namespace

void prepare(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr) {
  recurse_elem<NoState>(component->root_element, NoState{}, [&](const ElementRc& element, const NoState&) {
    if (element->typed_slot_provider) prepare_placeholder(*element, tr);
    return NoState{};
  });
}

void check_content(const ComponentRc& component, bool is_exported_root, BuildDiagnostics& diag) {
  recurse_elem_including_sub_components<NoState>(component, NoState{}, [&](const ElementRc& element, const NoState&) {
    check_instantiated_slots(element, is_exported_root, diag);
    return NoState{};
  });
}

std::vector<std::string> assigned_slots(const std::vector<ElementRc>& elements) {
  std::vector<std::string> names;
  for (const ElementRc& element : elements)
    if (element->slot_name) names.push_back(normalize_identifier(*element->slot_name));
  return names;
}

void lower(const ComponentRc& component, BuildDiagnostics& diag) { Lowering(diag).run(component); }

}  // namespace i_tarno_compiler::passes
