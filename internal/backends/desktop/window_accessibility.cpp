// The window adapter's side of its accessibility tree: item trees coming and going, focus
// moves, and the native events the bus side follows.
#include "backends/desktop/atspi.h"
#include "backends/desktop/window_adapter.h"

namespace i_tarno_backend_desktop {

namespace core = i_tarno_core;

// The tree argument goes unused: whichever tree came, the adapter is asked for the same full
// reload.
void DesktopWindowAdapter::register_item_tree(const core::item_tree::ItemTreeRc&) {
  (void)with_accessibility(true, [](AccessibilityAdapter& accessibility) { accessibility.reload_tree(); });
}

void DesktopWindowAdapter::unregister_item_tree(core::item_tree::ItemTreeRef tree,
                                                std::span<const core::item_tree::ItemRef>) {
  const void* object = tree.object;
  (void)with_accessibility(true, [&](AccessibilityAdapter& accessibility) {
    // The component goes first, so that the reload runs with the adapter already told that this
    // object is leaving.
    accessibility.unregister_component(object);
    accessibility.reload_tree();
  });
}

// Neither item is passed on; the adapter is told only that the focus moved.
void DesktopWindowAdapter::handle_focus_change(const std::optional<core::item_tree::ItemRc>&,
                                               const std::optional<core::item_tree::ItemRc>&) {
  (void)with_accessibility(true, [](AccessibilityAdapter& accessibility) { accessibility.handle_focus_item_change(); });
}

void DesktopWindowAdapter::drop_accessibility() {
  if (!accessibility_) return;
  std::shared_ptr<AtspiBridge> bridge = shared_ ? shared_->accessibility_bridge() : nullptr;
  // Moving the member out leaves it null before the bridge is called, so a second call, or an
  // event arriving meanwhile, returns early. The local keeps the adapter alive for
  // `platform_shared()`, and is destroyed before `bridge`, which was declared first.
  std::unique_ptr<AccessibilityAdapter> dropped = std::move(accessibility_);
  if (bridge) bridge->remove_window(dropped->platform_shared());
}

// Every event reaches `process_event` while an adapter exists, after any new focus or position is
// stored: losing focus gives `set_window_focused(false)`, then `process_event(true)`; a move ends
// in `process_event(false)`.
void DesktopWindowAdapter::accessibility_event(const SDL_Event& event) {
  if (!accessibility_) return;
  bool focus_changed = false;
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        focus_changed = true;
        accessibility_->platform().set_window_focused(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
      case SDL_WINDOWEVENT_MOVED:
      case SDL_WINDOWEVENT_SHOWN: {
        int x = 0, y = 0;
        // Asked of SDL because a shown event, unlike a moved one, carries no coordinates.
        SDL_GetWindowPosition(native_->sdl(), &x, &y);
        accessibility_->platform().set_window_position(x, y);
        break;
      }
      default:
        break;
    }
  }
  (void)with_accessibility(true, [&](AccessibilityAdapter& accessibility) { accessibility.process_event(focus_changed); });
}

}  // namespace i_tarno_backend_desktop
