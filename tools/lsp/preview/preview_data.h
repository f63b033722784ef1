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
#include <variant>

#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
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
  i_tarno_compiler::langtype::Type ty;
  // None when the interpreter gives none, as for callbacks and functions.
  std::optional<tarno_interpreter::Value> value;
  i_tarno_compiler::element_type::PropertyVisibility visibility =
      i_tarno_compiler::element_type::PropertyVisibility::Private;
};

using PreviewDataMap = std::map<PreviewDataKey, PreviewData>;

}  // namespace tarno_lsp::preview::preview_data
