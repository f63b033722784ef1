#include "lsp/preview/editing_ui_handle.h"

#include "core/item_tree/item_tree.h"

namespace tarno_lsp::preview {

namespace {

// Weak, so that the thread's end never destroys an editing UI the platform outlived.
std::optional<i_tarno_core::item_tree::ItemTreeWeak>& remembered() {
  thread_local std::optional<i_tarno_core::item_tree::ItemTreeWeak> root;
  return root;
}

}  // namespace

void remember_editing_ui(const ui::Api& api) { remembered() = api.root().item_tree().downgrade(); }

std::optional<ui::Api> editing_ui() {
  if (!remembered()) return std::nullopt;
  i_tarno_core::item_tree::ItemTreeRc root = remembered()->upgrade();
  if (!root) return std::nullopt;
  return ui::Api(tarno_interpreter::ComponentInstance(std::move(root)));
}

}  // namespace tarno_lsp::preview
