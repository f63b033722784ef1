#include "compiler/passes/unique_id.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

struct SeenId {
  ElementRc first;
  bool reported = false;
};

// Appends "-{counter}" in place: an id costs no formatting and, while it
// fits in the string's room, no allocation.
void append_counter(std::string& id, std::int32_t counter) {
  char digits[16];
  digits[0] = '-';
  char* end = std::to_chars(std::begin(digits) + 1, std::end(digits), counter).ptr;
  id.append(digits, end);
}

// Only A to Z change: ids are compared byte for byte later.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An element without id is named after its type, lowered, and numbered: the
// id is written in one buffer and stored in one step, as most elements of an
// inlined tree have none.
void name_after_type(std::string& id, std::string_view type_name, std::int32_t counter) {
  char buffer[64];
  constexpr std::size_t kCounterRoom = 12;  // "-" and an int32's digits
  if (type_name.size() + kCounterRoom > sizeof buffer) {
    id.resize(type_name.size());
    for (std::size_t i = 0; i < type_name.size(); ++i) id[i] = ascii_lower(type_name[i]);
    append_counter(id, counter);
    return;
  }
  char* out = buffer;
  for (const char c : type_name) *out++ = ascii_lower(c);
  *out++ = '-';
  out = std::to_chars(out, std::end(buffer), counter).ptr;
  id.assign(buffer, out);
}

void assign_in_component(const ComponentRc& component, std::int32_t& counter) {
  // The walk gives a component's elements one after another: its owner is
  // locked when the run of them starts, not for each element.
  ComponentRc owner;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (element->id.empty())
      name_after_type(element->id, element->base_type.name_view(), ++counter);
    else
      append_counter(element->id, ++counter);
    const ComponentWeak& enclosing = element->enclosing_component;
    if (!owner || enclosing.owner_before(owner) || owner.owner_before(enclosing)) {
      owner = enclosing.lock();
      if (!owner) i_tarno_common::internal_error("an element without a live component");
    }
    if (owner->root_element != element) return 0;
    for (OptimizedElement& optimized : owner->optimized_elements) {
      optimized.element->id.insert(0, "optimized-");
      append_counter(optimized.element->id, ++counter);
    }
    return 0;
  });
}

std::string global_name(const ComponentRc& global, std::size_t position) {
  if (global->root_element->base_type.is(ElementTypeKind::Builtin)) return global->id;
  if (!global->exported_global_names.empty()) return global->exported_global_names.front().name;
  if (global->from_library) return global->id;
  return fmt::format("{}-{}", global->id, position);
}

}  // namespace

void check_unique_id_in_component(const ComponentRc& component, BuildDiagnostics& diag) {
  // Keys view the elements' ids, which the walk does not change.
  boost::unordered_flat_map<std::string_view, SeenId> seen;
  recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    if (element->id.empty()) return 0;
    auto [entry, inserted] = seen.try_emplace(element->id, SeenId{element, false});
    if (inserted) return 0;
    std::string message = fmt::format("duplicated element id '{}'", element->id);
    if (!entry->second.reported) {
      diag.push_error(message, *entry->second.first);
      entry->second.reported = true;
    }
    diag.push_error(std::move(message), *element);
    return 0;
  });
}

void assign_unique_id(Document& document) {
  document.visit_all_used_components([&](const ComponentRc& component) {
    if (component->is_global()) return;
    std::int32_t counter = 0;
    assign_in_component(component, counter);
  });
  std::size_t position = 0;
  for (const ComponentRc& global : document.used_types.globals)
    global->root_element->id = global_name(global, ++position);
}

}  // namespace i_tarno_compiler::passes
