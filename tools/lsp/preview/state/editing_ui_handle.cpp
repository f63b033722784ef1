/*
 * Keeps two records per thread: a weak reference to the attached editing UI, and a stack of
 * openers paired with the panels they opened. Lookups go through the weak reference and give null
 * once the UI has gone. The keyboard functions push an opener, fill in its panel, and later unwind
 * the stack to find who gets the keyboard back. Both ways of handing it back run from a zero-delay
 * timer and look the UI up again there, as it may have gone meanwhile.
 */
#include "lsp/preview/state/editing_ui_handle.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/item_tree/item_tree.h"
#include "core/timers/timer.h"
#include "core/window/focus.h"
#include "core/window/window.h"

namespace tarno_lsp::preview {

namespace {

// Weak, so that the thread's end never destroys an editing UI the platform outlived.
std::weak_ptr<EditingUi>& attached() {
  thread_local std::weak_ptr<EditingUi> ui;
  return ui;
}

struct Opened {
  std::optional<i_tarno_core::item_tree::ItemWeak> opener;
  std::optional<i_tarno_core::item_tree::ItemWeak> panel;
};

std::vector<Opened>& opened_panels() {
  thread_local std::vector<Opened> opened;
  return opened;
}

// An item never recorded counts as gone, just like one that was destroyed.
bool gone(const std::optional<i_tarno_core::item_tree::ItemWeak>& item) { return !item || !item->upgrade(); }

// The pointer owns nothing, so it is for use within the same turn and not for keeping.
i_tarno_core::window::WindowInner* editing_window() {
  std::shared_ptr<ui::Api> api = editing_ui();
  if (!api) return nullptr;
  auto adapter = api->root().window_adapter();
  if (!adapter) return nullptr;
  return &(*adapter)->window().inner();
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
    // The tree is brought up to date first, so that focus is judged on the new items. A holder
    // that still lives, or any item holding focus, leaves the keyboard alone.
    if ((!holder || !holder->upgrade()) && !window.focus_item()) api->set_focus_body(true);
  });
}

void on_remember_keyboard_opener() {
  std::vector<Opened>& opened = opened_panels();
  // Runs before the push because a new entry has no panel yet and would be erased itself. An entry
  // whose panel was never recorded is dropped here too.
  std::erase_if(opened, [](const Opened& entry) { return gone(entry.panel); });
  std::shared_ptr<ui::Api> api = editing_ui();
  opened.push_back({api ? keyboard_holder(*api) : std::nullopt, std::nullopt});
}

void on_remember_keyboard_panel() {
  std::vector<Opened>& opened = opened_panels();
  std::shared_ptr<ui::Api> api = editing_ui();
  if (!opened.empty() && api) opened.back().panel = keyboard_holder(*api);
}

void on_return_keyboard_to_opener() {
  // After the close's change handlers have dropped the editor's items.
  i_tarno_core::timers::Timer::single_shot(std::chrono::nanoseconds(0), [] {
    i_tarno_core::window::WindowInner* window = editing_window();
    std::shared_ptr<ui::Api> api = editing_ui();
    if (!window || !api) return;
    window->ensure_tree_instantiated();
    std::vector<Opened>& opened = opened_panels();
    std::optional<i_tarno_core::item_tree::ItemWeak> opener;
    // Unwinds the closed panels on top and keeps the last opener popped: if B was opened from A, A
    // from a field, and both are gone, the field is chosen. A panel still alive stops the loop.
    while (!opened.empty() && gone(opened.back().panel)) {
      opener = opened.back().opener;
      opened.pop_back();
    }
    std::optional<i_tarno_core::item_tree::ItemRc> item = opener ? opener->upgrade() : std::nullopt;
    if (item && i_tarno_core::window::is_visible_or_clipped_by_flickable(*item))
      window->set_focus_item(*item, true, i_tarno_core::items::FocusReason::programmatic);
    else if (!window->focus_item())
      api->set_focus_body(true);
  });
}

}  // namespace tarno_lsp::preview
