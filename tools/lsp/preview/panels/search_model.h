// The lists of the editing UI that a search field filters as the user types: the
// component library (categories holding components) and the property panel (groups
// holding properties). A search model shows the rows of its source that pass the test
// of its row kind against the search text; an outer row's nested search model gets the
// same text from that test, so one search filters both levels. Matching is a substring
// test that folds only ASCII letters. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/model/adapters/filter_model.h"
#include "core/model/model.h"
#include "interpreter/value.h"

namespace tarno_lsp::preview {

// Whether `search` occurs in `text`, A to Z matching a to z; an empty search always does.
bool contains(std::string_view text, std::string_view search);

// The editing UI's records a search model filters, each with its own row test.
enum class SearchRow : std::uint8_t { ComponentItem, ComponentListItem, PropertyGroup, PropertyInformation };

class SearchModel final : public i_tarno_core::model::Model<tarno_interpreter::Value> {
 public:
  using Value = tarno_interpreter::Value;

  static std::shared_ptr<SearchModel> make(i_tarno_core::model::ModelRc<Value> source, SearchRow row);
  // The model as a value of the UI's list type.
  static Value make_value(i_tarno_core::model::ModelRc<Value> source, SearchRow row);

  // Tests every source row again; views hear one reset.
  void set_search_text(std::string text);
  const std::string& search_text() const { return state_->text; }
  const i_tarno_core::model::ModelRc<Value>& source() const { return source_; }

  std::size_t row_count() const override { return filter_->row_count(); }
  std::optional<Value> row_data(std::size_t row) const override { return filter_->row_data(row); }
  void set_row_data(std::size_t row, Value data) override { filter_->set_row_data(row, std::move(data)); }
  const i_tarno_core::model::ModelTracker& model_tracker() const override { return filter_->model_tracker(); }

 private:
  struct State {
    std::string text;
  };
  SearchModel() = default;

  std::shared_ptr<State> state_ = std::make_shared<State>();
  i_tarno_core::model::ModelRc<Value> source_;
  std::shared_ptr<i_tarno_core::model::FilterModel<Value>> filter_;
};

}  // namespace tarno_lsp::preview
