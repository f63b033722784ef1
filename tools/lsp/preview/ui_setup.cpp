/*
 * Fills the editing UI's properties at start-up and answers a few of its callbacks. The callbacks
 * look up the current UI on each call and skip it when there is none.
 */
#include "lsp/preview/ui_setup.h"

#include <algorithm>

#include "compiler/loader/fileaccess.h"
#include "core/debug_log.h"
#include "core/model/model.h"
#include "lsp/preview/design/selection_stack.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_core::model::VecModel;
using tarno_interpreter::Value;

}  // namespace

// The index is taken after sorting, because adding "native" and sorting both shift positions: "qt"
// and "fluent" become "fluent" and "native", with index 1. The last search cannot fail, as
// "native" was added if absent.
std::pair<std::vector<std::string>, std::int32_t> known_styles() {
  std::vector<std::string> styles = i_tarno_compiler::styles();
  std::erase(styles, "qt");
  if (std::find(styles.begin(), styles.end(), "native") == styles.end()) styles.push_back("native");
  std::sort(styles.begin(), styles.end());
  const auto native = std::find(styles.begin(), styles.end(), "native");
  return {styles, static_cast<std::int32_t>(native - styles.begin())};
}

void set_start_up_state(const ui::Api& api) {
  auto [styles, native] = known_styles();
  std::vector<Value> rows;
  for (const std::string& style : styles) rows.push_back(Value::string(style));
  api.set_known_styles(VecModel<Value>::make(std::move(rows)));
  api.set_current_style(native);
  api.set_log_messages(VecModel<Value>::make({}));
  api.set_remote_discovered_viewers(VecModel<Value>::make({}));
  api.set_recent_colors(VecModel<Value>::make({}));
}

// The debug log is told even when no UI is open.
void on_clear_log_messages() {
  if (std::shared_ptr<ui::Api> api = editing_ui()) api->set_log_messages(VecModel<Value>::make({}));
  i_tarno_core::debug_log::messages_cleared();
}

void on_floating_editor_closed() {
  if (std::shared_ptr<ui::Api> current = editing_ui()) give_keyboard_to_body_if_gone(keyboard_holder(*current));
}

// The first selected row wins. A row without data ends the search, and the default frame is then
// returned, so the caller gets a struct in either case.
tarno_interpreter::Struct on_find_selected_selection_stack_frame(ui::Model frames) {
  for (std::size_t row = 0; row < frames.row_count(); ++row) {
    std::optional<Value> frame = frames.row_data(row);
    if (!frame) break;
    if (frame_from_value(*frame).is_selected) return *frame->get_if<tarno_interpreter::Struct>();
  }
  return *to_value(SelectionStackFrame{}).get_if<tarno_interpreter::Struct>();
}

}  // namespace tarno_lsp::preview
