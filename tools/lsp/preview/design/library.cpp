/*
 * Turns the catalogue of known components into the searchable, categorised model the editing UI
 * shows. Entries are grouped by category, library path or source file, sorted, and turned into
 * rows of two nested search models: categories outside, components inside. The search text lives
 * in the outer model itself, so replacing the model has to carry the text over, while a search
 * only changes the model already installed.
 */
#include "lsp/preview/design/library.h"

#include <algorithm>
#include <utility>

#include "compiler/syntax/source_path.h"
#include "core/model/model.h"
#include "lsp/preview/panels/search_model.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_core::model::VecModel;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Names compare byte-wise, so "Zoom" comes before "apple". The stable sort keeps components of the
// same name in catalogue order.
void sort_by_name(std::vector<LibraryItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const LibraryItem& a, const LibraryItem& b) { return a.component_name < b.component_name; });
}

Value category_value(const std::string& category, const std::string& url, std::vector<LibraryItem> items) {
  sort_by_name(items);
  return Value(Struct{{"category", Value::string(category)},
                      {"file-url", Value::string(url)},
                      {"components", make_component_model(items)}});
}

// Looks only for '/', as it is given the path of a URL; without one the whole path is the name.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Rows keep the order of `items`, so sorting is up to the caller. Note the keys: "source-url"
// holds the full URL text, "defined-at" just the file name.
Value make_component_model(const std::vector<LibraryItem>& items) {
  std::vector<Value> rows;
  rows.reserve(items.size());
  for (const LibraryItem& item : items)
    rows.push_back(Value(Struct{{"source-url", Value::string(item.defined_at)},
                                {"name", Value::string(item.component_name)},
                                {"defined-at", Value::string(item.file_name)},
                                {"index", Value::number(item.catalogue_index)},
                                {"is-previewed", Value::boolean(item.is_currently_shown)},
                                {"is-exported", Value::boolean(item.is_exported)},
                                {"is-user-component", Value::boolean(item.is_user_defined)}}));
  return SearchModel::make_value(VecModel<Value>::make(std::move(rows)), SearchRow::ComponentItem);
}

std::vector<Value> sort_subset(std::map<std::string, std::vector<LibraryItem>> categories) {
  // The map already orders the categories byte-wise.
  std::vector<Value> out;
  out.reserve(categories.size());
  for (auto& [category, items] : categories) out.push_back(category_value(category, "", std::move(items)));
  return out;
}

// Compares folder by folder, so that a folder's files stay together: "ui/a" comes before
// "ui-kit/a", although '-' sorts before '/' as a byte. Both separators count the same, so "a/b"
// and "a\b" are equivalent.
bool path_less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    // A path is used up only once its index is past the size: the step over a separator leaves it
    // at size + 1 after the last part. At exactly the size there is still one empty part, so "a"
    // sorts before "a/". Equal paths run out together and give false, as a sort's ordering must.
    const bool a_done = i > a.size();
    const bool b_done = j > b.size();
    if (a_done || b_done) return a_done && !b_done;
    std::size_t a_end = i;
    while (a_end < a.size() && !is_separator(a[a_end])) ++a_end;
    std::size_t b_end = j;
    while (b_end < b.size() && !is_separator(b[b_end])) ++b_end;
    const std::string_view ca = a.substr(i, a_end - i);
    const std::string_view cb = b.substr(j, b_end - j);
    if (ca != cb) return ca < cb;
    i = a_end + 1;
    j = b_end + 1;
  }
}

Value library_model(const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                    std::optional<std::size_t> shown) {
  std::map<std::string, std::vector<LibraryItem>> builtins;
  std::map<std::string, std::vector<LibraryItem>> others;
  std::map<std::string, std::vector<LibraryItem>> libraries;
  // Display path -> (URL text, items).
  std::map<std::string, std::pair<std::string, std::vector<LibraryItem>>> files;
  for (std::size_t index = 0; index < catalogue.size(); ++index) {
    const auto& entry = catalogue[index];
    if (entry.is_global) continue;
    LibraryItem item;
    item.component_name = entry.name;
    // The position in the whole catalogue, counting the globals skipped above: the rows' indexes
    // can have gaps and must not be renumbered.
    item.catalogue_index = static_cast<std::int32_t>(index);
    item.is_currently_shown = shown == index;
    item.is_exported = entry.is_exported;
    item.is_user_defined = !entry.is_builtin && !entry.is_std_widget;
    if (!entry.defined_at) {
      (entry.is_builtin ? builtins : others)[entry.category].push_back(std::move(item));
      continue;
    }
    const i_tarno_compiler::Url& url = entry.defined_at->first;
    const std::string path = url.path();
    item.defined_at = std::string(url.text());
    item.file_name = file_name_of(path);
    // Library files are grouped by their full path, not by library: "/@lib/button" becomes the
    // category "@lib/button".
    if (path.starts_with("/@")) {
      libraries["@" + path.substr(2)].push_back(std::move(item));
      continue;
    }
    const std::string display = i_tarno_compiler::SourcePath::from_url(url).display();
    auto& file = files[display];
    file.first = std::string(url.text());
    file.second.push_back(std::move(item));
  }

  std::vector<Value> categories = sort_subset(std::move(builtins));
  for (auto* group : {&others, &libraries})
    for (Value& category : sort_subset(std::move(*group))) categories.push_back(std::move(category));

  // The folder every file shares is left out of their titles.
  std::string prefix;
  if (!files.empty()) {
    prefix = files.begin()->first;
    for (const auto& [path, file] : files) {
      // Cuts the prefix character by character, which may end inside a name: "/p/app" and
      // "/p/apple" leave "/p/app". Going back to the last separator gives "/p/" and the titles
      // "app" and "apple". A single file is left with its bare name.
      std::size_t common = 0;
      while (common < prefix.size() && common < path.size() && prefix[common] == path[common]) ++common;
      prefix.resize(common);
    }
    const std::size_t last = prefix.find_last_of("/\\");
    prefix.resize(last == std::string::npos ? 0 : last + 1);
  }
  std::vector<std::pair<std::string, std::pair<std::string, std::vector<LibraryItem>>>> titled;
  for (auto& [path, file] : files) titled.emplace_back(path.substr(prefix.size()), std::move(file));
  // Sorted again because the map ordered the paths byte-wise, not by folder.
  std::stable_sort(titled.begin(), titled.end(), [](const auto& a, const auto& b) { return path_less(a.first, b.first); });
  for (auto& [title, file] : titled) categories.push_back(category_value(title, file.first, std::move(file.second)));

  return SearchModel::make_value(VecModel<Value>::make(std::move(categories)), SearchRow::ComponentListItem);
}

void ui_set_known_components(const ui::Api& api,
                             const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                             std::optional<std::size_t> shown) {
  std::string search;
  if (const auto* previous = api.known_components().as<SearchModel>()) search = previous->search_text();
  Value model = library_model(catalogue, shown);
  // Points into `model`, so the text is set before the model is moved to the UI. It relies on
  // `library_model` returning a SearchModel.
  auto* library = model.get_if<tarno_interpreter::ModelValue>()->as<SearchModel>();
  if (!search.empty()) library->set_search_text(search);
  api.set_known_components(*std::move(model).try_into<ui::Model>());
}

// Does nothing without an editing UI, or while its model is not a SearchModel.
void on_library_search(std::string text) {
  if (std::shared_ptr<ui::Api> current = editing_ui())
    if (auto* model = current->known_components().as<SearchModel>()) model->set_search_text(std::move(text));
}

}  // namespace tarno_lsp::preview
