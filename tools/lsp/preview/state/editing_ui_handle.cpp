#include "lsp/preview/state/editing_ui_handle.h"

#include <chrono>
#include <utility>

#include "core/item_tree/item_tree.h"
#include "core/timers/timer.h"
#include "core/window/window.h"

namespace tarno_lsp::preview {

namespace {

// Weak, so that the thread's end never destroys an editing UI the platform outlived.
std::weak_ptr<EditingUi>& attached() {
  thread_local std::weak_ptr<EditingUi> ui;
  return ui;
}

}  // namespace

void attach_editing_ui(const std::shared_ptr<EditingUi>& ui) { attached() = ui; }

std::shared_ptr<EditingUi> engine_ui() { return attached().lock(); }

std::shared_ptr<ui::Api> editing_ui() {
  std::shared_ptr<EditingUi> ui = attached().lock();
  return ui ? ui->api() : nullptr;
}

std::optional<i_tarno_core::item_tree::ItemWeak> keyboard_holder(const ui::Api& api) {
  auto adapter = api.root().window_adapter();
  if (!adapter) return std::nullopt;
  std::optional<i_tarno_core::item_tree::ItemRc> item = (*adapter)->window().inner().focus_item();
  if (!item) return std::nullopt;
  return item->downgrade();
}

void give_keyboard_to_body_if_gone(std::optional<i_tarno_core::item_tree::ItemWeak> holder) {
  i_tarno_core::timers::Timer::single_shot(std::chrono::nanoseconds(0), [holder = std::move(holder)] {
    std::shared_ptr<ui::Api> api = editing_ui();
    if (!api) return;
    auto adapter = api->root().window_adapter();
    if (!adapter) return;
    i_tarno_core::window::WindowInner& window = (*adapter)->window().inner();
    window.ensure_tree_instantiated();
    if ((!holder || !holder->upgrade()) && !window.focus_item()) api->set_focus_body(true);
  });
}

}  // namespace tarno_lsp::preview
