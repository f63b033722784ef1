/*
 * Reads and writes the public data of a running instance, hiding whether a member belongs to the
 * component or to a global. global_name() makes that choice, and members_of(), read() and
 * set_preview_data() branch on its result. Lookups go through the definition's member list first
 * and fetch the value afterwards, so type and visibility are known even where there is no value.
 * Writing skips that list and leaves the checks to the interpreter.
 */
#include "lsp/preview/state/preview_data.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/internal_error.h"

namespace tarno_lsp::preview::preview_data {

namespace {

using i_tarno_compiler::PropertyVisibility;
using i_tarno_compiler::TypeKind;
using tarno_interpreter::ComponentDefinition;
using tarno_interpreter::ComponentInstance;
using tarno_interpreter::PublicMember;
using tarno_interpreter::Value;

// A failed read becomes an absent value rather than an error, which is how callbacks and functions
// stay in the snapshot.
std::optional<Value> value_or_none(tl::expected<Value, tarno_interpreter::NoSuchProperty> read) {
  if (!read) return std::nullopt;
  return std::move(*read);
}

// The pointer refers into `container` and is valid only as long as that lives; null means the
// component itself.
const std::string* global_name(const PropertyContainer& container) {
  const auto* global = std::get_if<PropertyContainer::Global>(&container.value);
  return global != nullptr ? &global->name : nullptr;
}

// None means the global is unknown, while a known container without members gives an empty list.
std::optional<std::vector<PublicMember>> members_of(const ComponentDefinition& definition,
                                                    const PropertyContainer& container) {
  if (const std::string* global = global_name(container)) return definition.global_properties_and_callbacks(*global);
  return definition.properties_and_callbacks();
}

std::optional<Value> read(const ComponentInstance& instance, const PropertyContainer& container,
                          std::string_view name) {
  if (const std::string* global = global_name(container)) {
    return value_or_none(instance.get_global_property(*global, name));
  }
  return value_or_none(instance.get_property(name));
}

}  // namespace

bool is_callable(const i_tarno_compiler::Type& type) {
  return type.is(TypeKind::InferredCallback) || type.is(TypeKind::Callback) || type.is(TypeKind::Function);
}

PreviewDataMap query_preview_data_properties_and_callbacks(const ComponentInstance& instance) {
  const ComponentDefinition definition = instance.definition();
  PreviewDataMap result;
  for (const PublicMember& member : definition.properties_and_callbacks()) {
    // emplace keeps the first entry if a key repeats, whereas the insert_or_assign used for
    // globals keeps the last.
    result.emplace(PreviewDataKey{PropertyContainer::main(), member.name},
                   PreviewData{member.type, value_or_none(instance.get_property(member.name)), member.visibility});
  }
  for (const std::string& global : definition.globals()) {
    std::optional<std::vector<PublicMember>> members = definition.global_properties_and_callbacks(global);
    // The name came from globals() of the same definition, so a failed lookup is a broken
    // invariant and not bad input.
    if (!members) i_tarno_common::internal_error("Global was just valid");
    for (const PublicMember& member : *members) {
      result.insert_or_assign(
          PreviewDataKey{PropertyContainer::global(global), member.name},
          PreviewData{member.type, value_or_none(instance.get_global_property(global, member.name)),
                      member.visibility});
    }
  }
  return result;
}

std::optional<PreviewData> get_preview_data(const ComponentInstance& instance, const PropertyContainer& container,
                                            std::string_view property_name) {
  std::optional<std::vector<PublicMember>> members = members_of(instance.definition(), container);
  if (!members) return std::nullopt;
  // Names are compared byte for byte, so "a_b" does not find a member listed as "a-b".
  auto found = std::find_if(members->begin(), members->end(),
                            [&](const PublicMember& member) { return member.name == property_name; });
  if (found == members->end()) return std::nullopt;
  return PreviewData{found->type, read(instance, container, found->name), found->visibility};
}

tl::expected<std::pair<PreviewDataKey, Value>, std::string> set_preview_data(const ComponentInstance& instance,
                                                                             const PropertyContainer& container,
                                                                             std::string_view property_name,
                                                                             Value value) {
  // The interpreter checks the kind of member, its visibility and the value's type, and
  // coerces a copy: the value handed back is the one passed in.
  const std::string* global = global_name(container);
  // `value` is passed by name and moved only after the write succeeded, because the same value is
  // handed back to the caller.
  auto written = global != nullptr ? instance.set_global_property(*global, property_name, value)
                                   : instance.set_property(property_name, value);
  if (!written) {
    return tl::unexpected(
        fmt::format("Could not set property {}: {}", property_name, tarno_interpreter::display(written.error())));
  }
  // The key keeps the caller's spelling: after writing "a_b" it holds "a_b", which is not equal to
  // a snapshot key holding "a-b".
  return std::pair{PreviewDataKey{container, std::string(property_name)}, std::move(value)};
}

std::vector<PublicMember> json_settable_properties(const ComponentDefinition& definition,
                                                   const PropertyContainer& container,
                                                   const std::optional<std::string>& property_name) {
  std::vector<PublicMember> result;
  std::optional<std::vector<PublicMember>> members = members_of(definition, container);
  // An unknown global gives an empty list, the same as a container with nothing settable.
  if (!members) return result;
  for (PublicMember& member : *members) {
    if (is_callable(member.type)) continue;
    if (member.visibility != PropertyVisibility::Input && member.visibility != PropertyVisibility::InOut) continue;
    if (property_name && member.name != *property_name) continue;
    // Moving is fine because `members` is a local list, but the filters must run first as they
    // read the member's type, visibility and name.
    result.push_back(std::move(member));
  }
  return result;
}

}  // namespace tarno_lsp::preview::preview_data
