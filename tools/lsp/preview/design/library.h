// The library panel: the engine's component catalogue as categories of components, the
// builtins first by their category, then the library files ("@" and the library path),
// then the user's files by their path below the folder they share, each category's
// components by name. The model is searchable by component name and keeps its search
// text when a new build replaces it. UI thread only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor-preview/component_catalog.h"
#include "interpreter/value.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// One library entry before it becomes the UI's `ComponentItem`.
struct LibraryItem {
  std::string defined_at;
  std::string component_name;
  std::string file_name;
  std::int32_t catalogue_index = 0;
  bool is_currently_shown = false;
  bool is_exported = false;
  bool is_user_defined = false;
};

// A searchable model of the UI's `ComponentItem` rows, in the given order.
tarno_interpreter::Value make_component_model(const std::vector<LibraryItem>& items);

// The UI's `ComponentListItem` rows of the categories, sorted by category text, each
// category's items by name (both byte-wise and stable).
std::vector<tarno_interpreter::Value> sort_subset(std::map<std::string, std::vector<LibraryItem>> categories);

// Paths compared a component at a time, split at "/" and "\\": a/b before a/b/c and a-b.
bool path_less(std::string_view a, std::string_view b);

// The whole library model of the catalogue; `shown` is the index of the shown entry.
tarno_interpreter::Value library_model(const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                                       std::optional<std::size_t> shown);

// Replaces `Api::known-components`, keeping the search text of the model it replaces.
void ui_set_known_components(const ui::Api& api,
                             const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                             std::optional<std::size_t> shown);

// The handler of `library-search`: the search text of whatever library model the UI holds.
void on_library_search(std::string text);

}  // namespace tarno_lsp::preview
