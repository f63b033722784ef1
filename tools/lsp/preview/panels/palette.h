// The colour picker's palette: the CSS colours and the simple values the document's
// globals expose (colours, brushes, numbers, strings, enumerations, and the leaf members
// of struct values), each as a named `PaletteEntry`, sorted by name. Computed on the
// first read and never changed afterwards: a new selection or build makes a new model.
// Also the short list of recently used colours. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/types/langtype.h"
#include "core/graphics/color.h"
#include "core/model/model.h"
#include "core/window/window_adapter.h"
#include "editor-preview/document_cache.h"
#include "interpreter/value.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;

namespace palette {

class PaletteModel final : public i_tarno_core::model::Model<tarno_interpreter::Value> {
 public:
  PaletteModel(std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache, std::string url,
               std::weak_ptr<i_tarno_core::window::WindowAdapter> window_adapter)
      : cache_(std::move(cache)), url_(std::move(url)), window_adapter_(std::move(window_adapter)) {}

  std::size_t row_count() const override { return entries().size(); }
  std::optional<tarno_interpreter::Value> row_data(std::size_t row) const override;
  i_tarno_core::model::ModelResult push_row(tarno_interpreter::Value data) override;

  // Whether it is the palette `other` computes: of the same document of the same cache,
  // evaluated in the same window.
  bool same_source(const PaletteModel& other) const {
    return cache_ == other.cache_ && url_ == other.url_ && !window_adapter_.owner_before(other.window_adapter_) &&
           !other.window_adapter_.owner_before(window_adapter_);
  }

 private:
  const std::vector<tarno_interpreter::Value>& entries() const;

  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache_;
  std::string url_;
  std::weak_ptr<i_tarno_core::window::WindowAdapter> window_adapter_;
  mutable std::optional<std::vector<tarno_interpreter::Value>> entries_;
};

}  // namespace palette
}  // namespace ui

// The palette of the document `url`; nothing is collected before the first read.
std::shared_ptr<ui::palette::PaletteModel> collect_palette(
    std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache, std::string url,
    const i_tarno_core::window::WindowAdapterRc& window_adapter);

// `Api::palettes` := the model, unless it holds that very model already or one of the
// same source, whose entries are the same and may have been computed.
void set_palette(const ui::Api& api, const std::shared_ptr<ui::palette::PaletteModel>& palette);

// Appends the entries of a value named `name` of `type` (none for arrays, images and
// other types without a simple editor; one per leaf member for structs).
void append_palette_entries(const std::string& name, const std::optional<tarno_interpreter::Value>& value,
                            const i_tarno_compiler::Type& type, std::vector<tarno_interpreter::Value>& entries);

// Moves the colour to the front of `Api::recent_colors`, keeping at most nine and none
// twice; nothing unless that list is vector-backed.
void add_recent_color(const ui::Api& api, i_tarno_core::graphics::Color color);

// The handler of `add-recent-color`.
void on_add_recent_color(i_tarno_core::graphics::Color color);

}  // namespace tarno_lsp::preview
