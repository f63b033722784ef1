// The property panel's groups as one flat list of lines, so that the panel's
// list view makes only the lines in view: the element's id line first, then
// per group its title, its property rows and the line that ends it.
//
// The lines follow the groups model and every group's rows model: a change of
// a row is told as a change of its line, rows added or removed as lines added
// or removed, so the lines in view keep their instances (and a field being
// typed in keeps its text). A change of the groups themselves, or a reset of a
// group's rows, is told as a reset. Each group is open until its title line
// is written back with `open` false; groups added, removed or changed keep
// their folds by place, and a reset of the groups opens them all again. UI
// thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "core/model/model.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview::ui {

class PropertyPanelLines final : public i_tarno_core::model::Model<tarno_interpreter::Value> {
 public:
  // Follows `groups` (rows of `PropertyGroup`) from now on.
  static std::shared_ptr<PropertyPanelLines> make(tarno_interpreter::ModelValue groups);
  ~PropertyPanelLines() override;
  PropertyPanelLines(const PropertyPanelLines&) = delete;
  PropertyPanelLines& operator=(const PropertyPanelLines&) = delete;

  std::size_t row_count() const override;
  std::optional<tarno_interpreter::Value> row_data(std::size_t row) const override;
  // Only the `open` of a title line is taken; every line of its group changes.
  void set_row_data(std::size_t row, tarno_interpreter::Value data) override;
  const i_tarno_core::model::ModelTracker& model_tracker() const override;

 private:
  struct State;
  PropertyPanelLines();
  std::unique_ptr<State> state_;
};

// Answers `property-panel-lines` of this UI's `Api` with the lines above.
void answer_property_panel_lines(const Api& api);

}  // namespace tarno_lsp::preview::ui
