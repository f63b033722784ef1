// The simulation data of a previewed instance: its public properties, callbacks and
// functions and those of its exported globals, each with type, visibility and value, as
// an ordered snapshot. The component's own entries come first, then each global's
// grouped under its name. UI thread only; a snapshot is a plain value that outlives the
// instance it was taken from.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
#include "interpreter/api.h"
#include "interpreter/value.h"

namespace tarno_lsp::preview::preview_data {

// Where a property lives: the previewed component itself, or a global singleton under
// one of its export names.
struct PropertyContainer {
  struct Main {
    auto operator<=>(const Main&) const = default;
  };
  struct Global {
    std::string name;
    auto operator<=>(const Global&) const = default;
  };
  // `Main` orders before every `Global`, globals by name in byte order.
  std::variant<Main, Global> value;
  auto operator<=>(const PropertyContainer&) const = default;

  static PropertyContainer main() { return {Main{}}; }
  static PropertyContainer global(std::string name) { return {Global{std::move(name)}}; }
};

struct PreviewDataKey {
  PropertyContainer container;
  std::string property_name;
  auto operator<=>(const PreviewDataKey&) const = default;
};

struct PreviewData {
  i_tarno_compiler::Type ty;
  // None when the interpreter gives none, as for callbacks and functions.
  std::optional<tarno_interpreter::Value> value;
  i_tarno_compiler::PropertyVisibility visibility = i_tarno_compiler::PropertyVisibility::Private;
};

using PreviewDataMap = std::map<PreviewDataKey, PreviewData>;

// Whether a member of `type` is called rather than read: callbacks and functions.
bool is_callable(const i_tarno_compiler::Type& type);

// Every public property, callback and function of the instance, then those of each
// exported global under each of its export names and its own name. Nothing is filtered:
// callbacks and functions have no value, and every visibility is listed.
PreviewDataMap query_preview_data_properties_and_callbacks(const tarno_interpreter::ComponentInstance& instance);

// One entry by its name exactly as the interpreter lists it; none for an unknown
// container or name.
std::optional<PreviewData> get_preview_data(const tarno_interpreter::ComponentInstance& instance,
                                            const PropertyContainer& container, std::string_view property_name);

// Writes one property with the interpreter's checks (names compared with "_" and "-"
// alike). Gives the key and the value passed in, or "Could not set property {}: {}" with
// the name and the reason; a failed write leaves the instance unchanged.
tl::expected<std::pair<PreviewDataKey, tarno_interpreter::Value>, std::string> set_preview_data(
    const tarno_interpreter::ComponentInstance& instance, const PropertyContainer& container,
    std::string_view property_name, tarno_interpreter::Value value);

// The properties a JSON document may set in the container: those holding data that are
// `in` or `in-out`, in list order; with a name, only the one of exactly that name.
std::vector<tarno_interpreter::PublicMember> json_settable_properties(
    const tarno_interpreter::ComponentDefinition& definition, const PropertyContainer& container,
    const std::optional<std::string>& property_name);

}  // namespace tarno_lsp::preview::preview_data
