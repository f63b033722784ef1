// Window::dispatch_event_with_result: the one entry through which a backend's window events
// reach the window layer.
#include "core/debug_log.h"
#include "core/window/window.h"

namespace i_tarno_core::window {

using input::MouseEvent;

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

input::InternalKeyEvent key_event(const string::SharedString& text, bool repeat, input::KeyEventKind kind) {
  input::InternalKeyEvent event;
  event.event.text = text;
  event.event.repeat = repeat;
  event.kind = kind;
  return event;
}

// True when the event was ignored.
bool ignored(const WindowInner::MouseInputOutcome& outcome) { return !outcome.accepted; }

bool ignored(items::KeyEventResponse response) { return response == items::KeyEventResponse::ignored; }

void deliver_focus_event(WindowInner& inner, bool active) {
  std::optional<item_tree::ItemRc> focus = inner.focus_item();
  if (!focus) return;
  item_tree::ItemRef ref = focus->borrow();
  if (ref.vtable == nullptr) return;
  const input::FocusEvent event{active ? input::FocusEventKind::focus_in : input::FocusEventKind::focus_out,
                                items::FocusReason::window_activation};
  ref.vtable->focus_event(ref, event, inner.window_adapter(), *focus);
}

// A touch report becomes up to four mouse events, routed in order; it counts as handled when
// any of them was accepted.
bool dispatch_touch(WindowInner& inner, const input::TouchEvent& touch) {
  input::TouchEvents events;
  input::TouchState& state = inner.touch_state();
  switch (touch.phase) {
    case input::TouchPhase::started:
      state.process_started(touch.id, touch.position, events);
      break;
    case input::TouchPhase::moved:
      state.process_moved(touch.id, touch.position, touch.samples, events);
      break;
    case input::TouchPhase::ended:
    case input::TouchPhase::cancelled:
      state.process_ended(touch.id, touch.phase == input::TouchPhase::cancelled, touch.position, events);
      break;
  }
  bool accepted = false;
  for (MouseEvent& event : events)
    if (inner.process_mouse_input(std::move(event)).accepted) accepted = true;
  return !accepted;
}

bool dispatch_internal(WindowInner& inner, const input::InternalEventBox& box) {
  return std::visit(Overloaded{
                        [&](const input::InternalKeyEvent& key) { return ignored(inner.process_key_input(key)); },
                        [&](const MouseEvent& pointer) {
                          // A backend's exit always counts as handled.
                          if (pointer.kind == input::MouseEventKind::exit) {
                            inner.process_mouse_input(MouseEvent::exit());
                            return false;
                          }
                          return ignored(inner.process_mouse_input(pointer));
                        },
                        [&](const input::TouchEvent& touch) { return dispatch_touch(inner, touch); },
                    },
                    box.event());
}

}  // namespace

tl::expected<bool, context::PlatformError> Window::dispatch_event_with_result(const WindowEvent& event) {
  WindowInner& inner = inner_;
  inner.context();
  using E = WindowEvent;
  return std::visit(
      Overloaded{
          [&](const E::PointerPressed& e) -> tl::expected<bool, context::PlatformError> {
            return ignored(inner.process_mouse_input(MouseEvent::pressed(e.position, e.button)));
          },
          [&](const E::PointerReleased& e) -> tl::expected<bool, context::PlatformError> {
            return ignored(inner.process_mouse_input(MouseEvent::released(e.position, e.button)));
          },
          [&](const E::PointerMoved& e) -> tl::expected<bool, context::PlatformError> {
            inner.set_last_pointer_position(e.position);
            return ignored(inner.process_mouse_input(MouseEvent::moved(e.position)));
          },
          [&](const E::PointerScrolled& e) -> tl::expected<bool, context::PlatformError> {
            return ignored(inner.process_mouse_input(
                MouseEvent::wheel(e.position, e.delta_x, e.delta_y, input::GesturePhase::cancelled)));
          },
          [&](const E::PointerExited&) -> tl::expected<bool, context::PlatformError> {
            inner.set_last_pointer_position(std::nullopt);
            return ignored(inner.process_mouse_input(MouseEvent::exit()));
          },
          [&](const E::KeyPressed& e) -> tl::expected<bool, context::PlatformError> {
            return ignored(inner.process_key_input(key_event(e.text, false, input::KeyEventKind::press)));
          },
          [&](const E::KeyRepeated& e) -> tl::expected<bool, context::PlatformError> {
            return ignored(inner.process_key_input(key_event(e.text, true, input::KeyEventKind::press)));
          },
          [&](const E::KeyReleased& e) -> tl::expected<bool, context::PlatformError> {
            return ignored(inner.process_key_input(key_event(e.text, false, input::KeyEventKind::release)));
          },
          [&](const E::ScaleFactorChanged& e) -> tl::expected<bool, context::PlatformError> {
            inner.set_scale_factor(e.scale_factor);
            return false;
          },
          [&](const E::Resized& e) -> tl::expected<bool, context::PlatformError> {
            inner.set_window_item_geometry(e.size);
            const item_rendering::PhysicalSize size = to_physical_size(e.size, inner.scale_factor());
            if (auto resized = inner.window_adapter()->renderer().resize(size); !resized)
              return tl::unexpected(resized.error());
            // A smaller window may have hidden what the user is typing into.
            if (std::optional<item_tree::ItemRc> focus = inner.focus_item()) focus->try_scroll_into_visible(false);
            return false;
          },
          [&](const E::CloseRequested&) -> tl::expected<bool, context::PlatformError> {
            WindowAdapterRc self = inner.window_adapter();
            // A popup in a window of its own closes through the window that opened it.
            if (std::optional<WindowAdapterRc> parent = inner.parent_window_adapter()) {
              WindowInner& parent_inner = (*parent)->window().inner();
              for (const auto& popup : parent_inner.active_popups()) {
                const WindowAdapterRc* own = popup->own_window();
                if (own == nullptr || *own != self) continue;
                parent_inner.close_popup(popup->id);
                return false;
              }
            }
            if (inner.close_requested().call() == CloseRequestResponse::keep_window_shown) return true;
            if (auto hidden = inner.hide(); !hidden) return tl::unexpected(hidden.error());
            return false;
          },
          [&](const E::Internal& e) -> tl::expected<bool, context::PlatformError> { return dispatch_internal(inner, e.event); },
          [&](const E::WindowActiveChanged& e) -> tl::expected<bool, context::PlatformError> {
            inner.set_active(e.active);
            deliver_focus_event(inner, e.active);
            if (!e.active) inner.context().platform_context().modifier_state = {};
            return false;
          },
      },
      event.kind);
}

void Window::dispatch_event(const WindowEvent& event) {
  // A failed resize or hide is the backend's to report; the program goes on.
  if (auto result = dispatch_event_with_result(event); !result)
    debug_log::log_message("Tarno: window event failed: " + result.error().to_string());
}

}  // namespace i_tarno_core::window
