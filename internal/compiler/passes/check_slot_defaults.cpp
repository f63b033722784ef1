// References into the default content of named slots.
#include "compiler/passes/check_slot_defaults.h"

#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

using SlotMap = std::unordered_map<const Element*, std::string>;

// `location` is both where the error is shown and part of the key that removes duplicates.
struct Reference {
  ElementRc element;
  SourceLocation location;
};

// Only callbacks and functions belong to an element; other callables, such as builtins, give null
// and are not checked.
ElementRc callee_element(const Callable& callable) {
  if (const auto* callback = std::get_if<Callable::Callback>(&callable.value)) return callback->reference.try_element();
  if (const auto* function = std::get_if<Callable::Function>(&callable.value)) return function->reference.try_element();
  return nullptr;
}

// The elements the element's expressions refer to, each where it is referred to.
std::vector<Reference> element_references(const ElementRc& element) {
  std::vector<Reference> references;
  visit_element_expressions_with_location(
      element, element->to_source_location(), [&](const Expression& expression, const SourceLocation& at) {
        ElementRc target;
        if (const auto* property = expression.as<Expression::PropertyReference>())
          target = property->reference.try_element();
        else if (const auto* call = expression.as<Expression::FunctionCall>())
          target = callee_element(call->function);
        else if (const auto* reference = expression.as<Expression::ElementReference>())
          target = reference->element.lock();
        // An expression of another kind, or a weak element handle that has expired, leaves the
        // target null and is skipped.
        if (target) references.push_back({std::move(target), at});
      });
  return references;
}

// The slot of each element inside a default content, and the elements where
// a default content starts.
std::pair<SlotMap, std::vector<ElementRc>> collect_default_contents(const ComponentRc& component) {
  SlotMap slots;
  std::vector<ElementRc> marked;
  using Slot = std::optional<std::string>;
  // The returned slot is handed down to the children. A marked element replaces the inherited
  // slot, so with content of slot b nested in content of slot a, the inner subtree maps to b.
  recurse_elem<Slot>(component->root_element, std::nullopt, [&](const ElementRc& element, const Slot& slot) {
    Slot own = slot;
    if (element->default_content_of_slot) {
      marked.push_back(element);
      own = element->default_content_of_slot;
    }
    if (own) slots.emplace(element.get(), *own);
    return own;
  });
  return {std::move(slots), std::move(marked)};
}

}  // namespace

// The map must be complete before the second walk, because an element may refer to one that comes
// later in the tree.
void check_slot_defaults(const ComponentRc& component, BuildDiagnostics& diag) {
  auto default_contents = collect_default_contents(component);
  const SlotMap& slots = default_contents.first;
  if (slots.empty()) return;

  std::set<std::string> referenced_slots;
  recurse_elem<bool>(component->root_element, false, [&](const ElementRc& element, const bool&) {
    auto own = slots.find(element.get());
    std::vector<Reference> references = element_references(element);
    // Targets already found in expressions have an exact location. The wider visit below also
    // meets references held outside expressions and can place them only at the element, so it
    // skips the targets seen here.
    std::set<const Element*> seen;
    for (const auto& reference : references) seen.insert(reference.element.get());
    visit_all_named_references_in_element_dyn(element, [&](NamedReference& reference) {
      ElementRc target = reference.try_element();
      if (target && !seen.contains(target.get()))
        references.push_back({std::move(target), element->to_source_location()});
    });

    // One error per slot and source span within an element: an expression that names two elements
    // of the same slot at the same span is reported once.
    std::set<std::pair<std::string, std::pair<std::size_t, std::size_t>>> reported;
    for (const auto& [target, location] : references) {
      auto slot = slots.find(target.get());
      // A reference is fine when its target lies in no default content or in the same slot's. One
      // from the content of slot a into that of slot b is an error, just like one from outside
      // both.
      if (slot == slots.end() || (own != slots.end() && own->second == slot->second)) continue;
      if (!reported.emplace(slot->second, std::pair(location.span.offset, location.span.length)).second) continue;
      diag.push_error_with_span(
          fmt::format("Move references to the default content of slot '{}' inside that content", slot->second),
          location);
      referenced_slots.insert(slot->second);
    }
    return false;
  });

  // Waits for the end of the walk, when the set of referenced slots is complete. Every element in
  // the list had its slot set when collected, so the dereference holds.
  for (const auto& element : default_contents.second)
    if (referenced_slots.contains(*element->default_content_of_slot)) element->default_content_of_slot.reset();
}

}  // namespace i_tarno_compiler::passes
