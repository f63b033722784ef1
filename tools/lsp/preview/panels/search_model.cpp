/*
 * Filters the rows of a model by a search text, both for flat lists and for groups that hold
 * search models of their own. SearchModel::make wraps the source in a filter whose test reads the
 * text from shared state, and set_search_text stores a new text and has the filter run again. For
 * a group the test pushes the text into the nested model and then looks at what is left there, so
 * one call at the top filters both levels.
 */
#include "lsp/preview/panels/search_model.h"

#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace {

using tarno_interpreter::Value;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The nested search model of a row's field, if that is what it holds.
SearchModel* nested(const tarno_interpreter::Struct& record, std::string_view field) {
  const Value* value = record.get_field(field);
  const auto* model = value != nullptr ? value->get_if<tarno_interpreter::ModelValue>() : nullptr;
  return model != nullptr ? model->as<SearchModel>() : nullptr;
}

bool row_passes(SearchRow kind, const Value& row, const std::string& search) {
  const auto* record = row.get_if<tarno_interpreter::Struct>();
  if (record == nullptr) return search.empty();
  switch (kind) {
    case SearchRow::ComponentItem:
    case SearchRow::PropertyInformation: return contains(ui::field_or<std::string>(*record, "name", ""), search);
    case SearchRow::PropertyGroup: {
      const bool matched = search.empty() || contains(ui::field_or<std::string>(*record, "group-name", ""), search);
      SearchModel* properties = nested(*record, "properties");
      if (properties == nullptr) return matched;
      // A group whose title matches clears the nested search and shows all its rows; otherwise it
      // stays only if some row passes. The text must be set before row_count is read.
      properties->set_search_text(matched ? std::string() : search);
      return matched || properties->row_count() > 0;
    }
    case SearchRow::ComponentListItem: {
      // The category's own title is not searched.
      SearchModel* components = nested(*record, "components");
      if (components == nullptr) return search.empty();
      components->set_search_text(search);
      return search.empty() || components->row_count() > 0;
    }
  }
  return true;
}

}  // namespace

bool contains(std::string_view text, std::string_view search) {
  if (search.empty()) return true;
  // Folding only ASCII keeps UTF-8 sequences intact, so comparing bytes compares code
  // points.
  if (search.size() > text.size()) return false;
  for (std::size_t start = 0; start + search.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < search.size() && fold(text[start + i]) == fold(search[i])) ++i;
    if (i == search.size()) return true;
  }
  return false;
}

std::shared_ptr<SearchModel> SearchModel::make(i_tarno_core::model::ModelRc<Value> source, SearchRow row) {
  std::shared_ptr<SearchModel> model(new SearchModel());
  model->source_ = source;
  // The filter's test holds the state weakly, so the filter alone does not keep the text alive.
  std::weak_ptr<State> state = model->state_;
  model->filter_ = i_tarno_core::model::FilterModel<Value>::make(std::move(source), [state, row](const Value& data) {
    // A model whose search is gone shows everything rather than nothing.
    std::shared_ptr<State> current = state.lock();
    return current == nullptr || row_passes(row, data, current->text);
  });
  return model;
}

Value SearchModel::make_value(i_tarno_core::model::ModelRc<Value> source, SearchRow row) {
  return Value(tarno_interpreter::ModelValue(make(std::move(source), row)));
}

void SearchModel::set_search_text(std::string text) {
  state_->text = std::move(text);
  // The filter does not see the text change by itself, so it is reset here, after the new text is
  // stored.
  filter_->reset_filter();
}

}  // namespace tarno_lsp::preview
