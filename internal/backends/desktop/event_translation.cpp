// Native SDL events of one window turned into the run-time window's events.
#include <cmath>

#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/window_adapter.h"
#include "common/internal_error.h"
#include "common/utf8.h"
#include "core/context/tarno_context.h"
#include "core/items/window_item.h"
#include "core/window/window_event.h"

namespace i_tarno_backend_desktop {

namespace core = i_tarno_core;
using core::context::PlatformError;
using core::input::MouseEvent;

namespace {

// Encodes one code point as UTF-8, so the text may be several bytes long: the private-use code
// 0xF700 gives three.
std::string code_point_text(char32_t c) {
  std::string text;
  i_tarno_common::append_utf8(text, c);
  return text;
}

// The text of the named keys that have one; Control, Shift and Super by their side.
std::optional<std::string> named_key_text(SDL_Keycode key) {
  // Both Alt keys share one text here, unlike the left and right Control, Shift and Super keys;
  // key_event replaces the right Alt's when that key is AltGr. The three Enter keys give one text,
  // so a receiver of the text alone cannot tell them apart.
  switch (key) {
    case SDLK_LALT:
    case SDLK_RALT:
      return code_point_text(0x12);
    case SDLK_MODE:
      return code_point_text(0x13);
    case SDLK_LCTRL:
      return code_point_text(0x11);
    case SDLK_RCTRL:
      return code_point_text(0x16);
    case SDLK_LSHIFT:
      return code_point_text(0x10);
    case SDLK_RSHIFT:
      return code_point_text(0x15);
    case SDLK_LGUI:
      return code_point_text(0x17);
    case SDLK_RGUI:
      return code_point_text(0x18);
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return code_point_text(0x0A);
    case SDLK_TAB:
      return code_point_text(0x09);
    case SDLK_BACKSPACE:
      return code_point_text(0x08);
    case SDLK_DELETE:
      return code_point_text(0x7F);
    case SDLK_ESCAPE:
      return code_point_text(0x1B);
    case SDLK_UP:
      return code_point_text(0xF700);
    case SDLK_DOWN:
      return code_point_text(0xF701);
    case SDLK_LEFT:
      return code_point_text(0xF702);
    case SDLK_RIGHT:
      return code_point_text(0xF703);
    case SDLK_INSERT:
      return code_point_text(0xF727);
    case SDLK_HOME:
      return code_point_text(0xF729);
    case SDLK_END:
      return code_point_text(0xF72B);
    case SDLK_PAGEUP:
      return code_point_text(0xF72C);
    case SDLK_PAGEDOWN:
      return code_point_text(0xF72D);
    case SDLK_SCROLLLOCK:
      return code_point_text(0xF72F);
    case SDLK_PAUSE:
      return code_point_text(0xF730);
    case SDLK_PRINTSCREEN:
      return code_point_text(0xF731);
    case SDLK_APPLICATION:
      return code_point_text(0xF735);
    default:
      break;
  }
  // SDL numbers F13 to F24 in a block apart from F1 to F12, so two ranges are joined into one run
  // of texts: F5 gives 0xF708, F12 gives 0xF70F and F13 goes on with 0xF710.
  if (key >= SDLK_F1 && key <= SDLK_F12) return code_point_text(0xF704 + char32_t(key - SDLK_F1));
  if (key >= SDLK_F13 && key <= SDLK_F24) return code_point_text(0xF704 + 12 + char32_t(key - SDLK_F13));
  // No text here is no failure: key_event then looks to the key's own character, the dead keys or
  // the input method.
  return std::nullopt;
}

// A button with no name here becomes other rather than being dropped, so its press and release
// still reach the window.
core::items::PointerEventButton map_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return core::items::PointerEventButton::left;
    case SDL_BUTTON_RIGHT:
      return core::items::PointerEventButton::right;
    case SDL_BUTTON_MIDDLE:
      return core::items::PointerEventButton::middle;
    case SDL_BUTTON_X1:
      return core::items::PointerEventButton::back;
    case SDL_BUTTON_X2:
      return core::items::PointerEventButton::forward;
    default:
      return core::items::PointerEventButton::other;
  }
}

// No edge means the ordinary inside of the window, where a press is the program's own and starts
// no resize.
int hit_of(std::optional<ResizeDirection> edge) {
  if (!edge) return SDL_HITTEST_NORMAL;
  switch (*edge) {
    case ResizeDirection::east:
      return SDL_HITTEST_RESIZE_RIGHT;
    case ResizeDirection::north:
      return SDL_HITTEST_RESIZE_TOP;
    case ResizeDirection::north_east:
      return SDL_HITTEST_RESIZE_TOPRIGHT;
    case ResizeDirection::north_west:
      return SDL_HITTEST_RESIZE_TOPLEFT;
    case ResizeDirection::south:
      return SDL_HITTEST_RESIZE_BOTTOM;
    case ResizeDirection::south_east:
      return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case ResizeDirection::south_west:
      return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case ResizeDirection::west:
      return SDL_HITTEST_RESIZE_LEFT;
  }
  return SDL_HITTEST_NORMAL;
}

// Opposite edges share a cursor because its arrow points both ways: north_west and south_east both
// get the NWSE one.
SDL_SystemCursor system_cursor_of(std::optional<ResizeDirection> edge) {
  if (!edge) return SDL_SYSTEM_CURSOR_ARROW;
  switch (*edge) {
    case ResizeDirection::east:
    case ResizeDirection::west:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case ResizeDirection::north:
    case ResizeDirection::south:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case ResizeDirection::north_west:
    case ResizeDirection::south_east:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case ResizeDirection::north_east:
    case ResizeDirection::south_west:
      return SDL_SYSTEM_CURSOR_SIZENESW;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// Each KMOD mask used here covers the left and the right key, so either one sets the flag. That is
// why key_event takes KMOD_RALT out beforehand when the right Alt is AltGr; a left Alt held with
// it still counts.
core::input::KeyboardModifiers modifiers_of(SDL_Keymod mod) {
  core::input::KeyboardModifiers modifiers;
  modifiers.alt = (mod & KMOD_ALT) != 0;
  modifiers.shift = (mod & KMOD_SHIFT) != 0;
  modifiers.control = (mod & KMOD_CTRL) != 0;
  modifiers.meta = (mod & KMOD_GUI) != 0;
  return modifiers;
}

// Peeks without removing the press and without gathering new events, so it tells only of what SDL
// has already queued.
bool key_press_queued() {
  SDL_Event queued;
  return SDL_PeepEvents(&queued, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0;
}

// Whether the input method's text or composition for the key press being handled follows it
// in the queue: the next event but the raw X events (the input method's own among them).
bool input_method_text_queued() {
  SDL_Event queued[16];
  // Nothing is taken from the queue. The first event that is no raw X event decides: raw then text
  // input gives true, a key release before the text gives false. With sixteen raw events in front,
  // or an error from SDL (a negative count), the answer is false.
  const int count = SDL_PeepEvents(queued, 16, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int i = 0; i < count; ++i) {
    if (queued[i].type == SDL_SYSWMEVENT) continue;
    return queued[i].type == SDL_TEXTINPUT || queued[i].type == SDL_TEXTEDITING;
  }
  return false;
}

}  // namespace

// The way into the run-time window for mouse, touch, key and composition events alike. A failure
// here counts as an internal error, whereas dispatch_native_event hands the failures of close,
// scale and focus events to its caller.
void DesktopWindowAdapter::dispatch_internal_event(core::input::InternalEvent event) {
  core::window::WindowEvent window_event{
      core::window::WindowEvent::Internal{core::input::InternalEventBox::make(std::move(event))}};
  if (!window_->dispatch_event_with_result(window_event)) i_tarno_common::internal_error("dispatching an input event failed");
}

void DesktopWindowAdapter::send_mouse(MouseEvent event) { dispatch_internal_event(std::move(event)); }

void DesktopWindowAdapter::dispatch_pointer_moved(core::LogicalPosition position) { send_mouse(MouseEvent::moved(position)); }

// Takes physical pixels. The move is not dispatched here but kept in the shared state, where a
// later one replaces it: three motions in a row over one window become one move, sent once
// flush_pending_mouse_move runs.
void DesktopWindowAdapter::pointer_motion(float x, float y) {
  core::items::WindowItem* item = window_->inner().window_item();
  const float border = item ? item->resize_border_width.get().value : 0;
  std::optional<ResizeDirection> edge;
  const bool frameless_resizable = !native_->decorated() && native_->resizable();
  if (frameless_resizable) {
    // The border width is in logical pixels, while x, y and the inner size are physical: a border
    // of 4 at scale 2 is 8 pixels wide here.
    const float b = border * native_->scale_factor();
    const i_tarno_core::item_rendering::PhysicalSize inner = native_->inner_size();
    edge = resize_edge_at(x, y, b, inner.width, inner.height);
    // A cursor is made only when the pointer comes to another edge or leaves one, not for each
    // motion along it.
    if (edge != resize_edge_) {
      show_cursor(SDL_CreateSystemCursor(system_cursor_of(edge)));
    }
    // Told for each motion, also with no edge, so that the hit of an edge the pointer has left
    // does not stay behind.
    native_->set_resize_hit(hit_of(edge));
  }
  // Set for framed and fixed-size windows too, where edge is empty: a window that gains a frame
  // forgets its last edge.
  resize_edge_ = edge;
  const float s = scale();
  // Divided by the run-time window's scale, which an override can make differ from the native one:
  // 200 physical pixels are 100 logical at scale 2, but 160 at 1.25. Buttons, wheel and gestures
  // use this position later.
  last_cursor_position_ = {x / s, y / s};
  auto& pending = shared_->pending_mouse_move;
  if (pending) {
    // The lock keeps the other window alive through the dispatch below. If that window is already
    // gone, its pending move is simply replaced.
    std::shared_ptr<DesktopWindowAdapter> other = pending->first.lock();
    if (other && other.get() != this) {
      // Only one move can be pending for all windows, so the other window's last one is sent now
      // rather than lost. Its position is copied before the slot is overwritten, and the new move
      // is stored before the dispatch, whose handlers may run any code.
      const core::LogicalPosition replaced = pending->second;
      pending = std::make_pair(self_, last_cursor_position_);
      other->dispatch_pointer_moved(replaced);
      return;
    }
  }
  pending = std::make_pair(self_, last_cursor_position_);
}

void DesktopWindowAdapter::key_event(EventLoopState& loop, const SDL_KeyboardEvent& key) {
  const bool pressed = key.type == SDL_KEYDOWN;
  const SDL_Keycode code = key.keysym.sym;
  // Press and release share this path; the text is the only thing that names the key to the
  // run-time window.
  auto dispatch = [&](std::string text, bool press) {
    core::input::InternalKeyEvent event;
    event.event.text = core::string::SharedString(text);
    event.event.repeat = key.repeat != 0;
    event.kind = press ? core::input::KeyEventKind::press : core::input::KeyEventKind::release;
    dispatch_internal_event(std::move(event));
  };
  // The window library repeats keys itself on Wayland, without a press of the compositor's.
  if (pressed && (key.repeat == 0 || !shared_->video->wayland())) {
    // Fed before any branch below asks for dropped text. For a dead acute and then x, the first
    // press stores the accent and the second makes x the ending key, so that take_dropped_text can
    // give both.
    for (const unsigned long keysym : shared_->video->take_raw_key_press()) loop.dead_keys.raw_press(keysym);
    // A press no key event took (of a key the window library has no code for) is kept no
    // longer than the presses read with it.
    if (!key_press_queued()) shared_->video->forget_raw_key_presses();
  }
  std::optional<std::string> text = named_key_text(code);
  if (code == SDLK_RALT) {
    // Asked at the press only and kept in the loop state, so the release of the same key sends the
    // same text even if the layout changed in between.
    if (pressed) loop.right_alt_is_alt_graph = shared_->video->right_alt_is_alt_graph();
    if (loop.right_alt_is_alt_graph) text = code_point_text(0x13);
  }
  // AltGr held is no Alt: the keys it shifts take their text from the layout.
  SDL_Keymod mod = static_cast<SDL_Keymod>(key.keysym.mod);
  // Modifiers the compositor told of alone (a virtual keyboard's) count for the key pressed
  // with them, as if their keys had been pressed before it.
  loop.text_of_modified_key.reset();
  if (pressed && key.repeat == 0) {
    if (const std::optional<SDL_Keymod> told = shared_->video->take_press_modifiers()) {
      constexpr int shortcut_modifiers = KMOD_CTRL | KMOD_ALT | KMOD_GUI;
      // Here the window library does not know of the shortcut modifier and may still give text for
      // the key. With Control told alone and c pressed, c goes out below as a shortcut key, and
      // the mark makes the SDL_TEXTINPUT case drop the library's own c.
      if ((*told & shortcut_modifiers) && !(mod & shortcut_modifiers)) loop.text_of_modified_key = key.windowID;
      mod = static_cast<SDL_Keymod>(mod | *told);
    }
    // As with the raw presses: those left once no press follows gave no key event.
    if (!key_press_queued()) shared_->video->forget_press_modifiers();
  }
  // Comes after the told modifiers are merged in, so that a right Alt among them is taken out as
  // well.
  if (loop.right_alt_is_alt_graph) mod = static_cast<SDL_Keymod>(mod & ~KMOD_RALT);
  // Runs before the press is dispatched, so that its handlers find the modifiers in place; the
  // counterpart at the end of this method runs after the dispatch.
  if (pressed) window_->inner().hold_modifiers_held(modifiers_of(mod));
  if (!pressed) {
    loop.pending_key.reset();
    loop.dropped_key_repeats.erase(code);
    if (!text) {
      // A release carries no text of its own, so it repeats what the press sent: A typed with
      // Shift is released as A even when Shift was let go first. A key whose press sent nothing,
      // such as one the input method kept for a composition, sends no release either.
      auto held = loop.held_key_texts.find(code);
      if (held == loop.held_key_texts.end()) return;
      text = std::move(held->second);
      loop.held_key_texts.erase(held);
    }
    dispatch(*text, false);
  } else if (text) {
    loop.pending_key.reset();
    loop.dead_keys.clear();
    dispatch(*text, true);
  } else if ((code & SDLK_SCANCODE_MASK) == 0 && code >= 0x20 && code != 0x7F) {
    // With Control, Alt or Super held the input method gives no text: the key's own
    // character is the text, Shift applied to letters.
    if ((mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) {
      loop.dead_keys.clear();
      // For a key that types a character, SDL's key code is the character itself; codes with the
      // scancode bit, control codes and 0x7F were kept out by the condition above.
      char32_t c = static_cast<char32_t>(code);
      // Only a to z change: Control, Shift and a give A, while Control, Shift and 1 still give 1,
      // as the code does not say what the layout puts there.
      if ((mod & KMOD_SHIFT) && c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      std::string character = code_point_text(c);
      loop.held_key_texts[code] = character;
      // The window library still gives text for a key with Alt or Super (only Control
      // stops it): that is this key's text once more.
      if (input_method_text_queued()) loop.text_of_modified_key = key.windowID;
      dispatch(character, true);
    } else if (const std::optional<std::string> ending = loop.dead_keys.ending_key();
               std::optional<std::string> dropped =
                   input_method_text_queued() ? std::nullopt : loop.dead_keys.take_dropped_text()) {
      // The compose tables dropped this key with the dead keys before it.
      loop.pending_key.reset();
      loop.held_key_texts[code] = *dropped;
      // The accents are typed once: after a dead acute, holding x sends the accent with x at first
      // and then x alone for each repeat. ending was copied before take_dropped_text cleared the
      // sequence; an empty one is not kept, as there is nothing to repeat.
      if (ending && !ending->empty()) loop.dropped_key_repeats[code] = *ending;
      dispatch(*dropped, true);
    } else if (auto repeated = loop.dropped_key_repeats.find(code);
               key.repeat != 0 && repeated != loop.dropped_key_repeats.end() && !input_method_text_queued()) {
      loop.pending_key.reset();
      // Replaces the text with the accents, so the release matches the last press sent.
      loop.held_key_texts[code] = repeated->second;
      dispatch(repeated->second, true);
    } else {
      // No press is sent yet: the SDL_TEXTINPUT case completes it with the text the layout or
      // input method gives. If the key is released before any text comes, the pending press is
      // forgotten.
      loop.pending_key = EventLoopState::PendingKey{key.windowID, code, key.repeat != 0};
    }
  } else {
    // A key with neither text nor character, such as Caps Lock, sends nothing, but the modifiers
    // are still brought up to date below.
    loop.pending_key.reset();
  }
  // The state when this key event happened; SDL's current state may be ahead of the queue.
  window_->inner().release_modifiers_not_held(modifiers_of(mod));
}

tl::expected<void, PlatformError> DesktopWindowAdapter::native_window_destroyed() {
  // A copy of the pointer, since handlers of the close request may drop or replace native_ while
  // this method still needs the old window for the comparison.
  const std::shared_ptr<NativeWindow> native = native_;
  if (!native) return {};
  native->note_destroyed_elsewhere();
  if (auto closed = window_->dispatch_event_with_result({core::window::WindowEvent::CloseRequested{}}); !closed)
    return tl::unexpected(closed.error());
  // The handlers already let go of the native window or made another one, so there is nothing to
  // bring back.
  if (native_ != native) return {};
  // The close was refused: the window comes back as a new native window.
  if (auto suspended = suspend(); !suspended) return suspended;
  // A window hidden by then is not registered and stays without a native window.
  if (visibility_ != WindowVisibility::hidden) {
    attributes_.visible = true;
    if (auto self = self_.lock()) shared_->register_inactive_window(self);
  }
  return {};
}

tl::expected<void, PlatformError> DesktopWindowAdapter::dispatch_native_event(EventLoopState& loop, const SDL_Event& event) {
  if (!native_) i_tarno_common::internal_error("a native event reached a window without a native window");
  accessibility_event(event);
  // Making a cursor needs the running loop: a custom one waits for the window's next event.
  apply_pending_cursor();
  if (event.type == SDL_MOUSEMOTION) {
    // SDL gives motion in window units and pointer_motion wants pixels: 100 units at a native
    // scale of 2 are 200 pixels.
    const float units = native_->scale_factor();
    pointer_motion(float(event.motion.x) * units, float(event.motion.y) * units);
    return {};
  }
  // Anything but a motion first sends the move still waiting, so a press arrives after the move
  // that led to it.
  shared_->flush_pending_mouse_move();
  switch (event.type) {
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          // SDL has no scale event of its own: a new ratio of pixels to window units is one.
          // The override, when there is one, stays in force.
          if (!desktop_environment().scale_factor) {
            const float native_scale = native_->scale_factor();
            if (native_scale != scale()) {
              // Sent before resize_event below, so that the new pixel size is turned into logical
              // pixels with the new scale.
              auto scaled = window_->dispatch_event_with_result({core::window::WindowEvent::ScaleFactorChanged{native_scale}});
              if (!scaled) return tl::unexpected(scaled.error());
              // Emptied before the request, so a size waiting for the right scale is asked for
              // once and not again at the next change.
              if (auto pending = std::exchange(pending_physical_size_, std::nullopt)) (void)native_->request_inner_size(*pending);
            }
          }
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            renderer_->size_changed();
            request_redraw();
          }
          const i_tarno_core::item_rendering::PhysicalSize inner = native_->inner_size();
          // The result is returned only after window_state_event, which thus runs even when the
          // resize failed.
          auto resized = resize_event(inner.width, inner.height);
          window_state_event();
          return resized;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          window_state_event();
          return {};
        case SDL_WINDOWEVENT_CLOSE:
          // Only a request: the run-time window's handlers decide whether it closes.
          if (auto closed = window_->dispatch_event_with_result({core::window::WindowEvent::CloseRequested{}}); !closed)
            return tl::unexpected(closed.error());
          return {};
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
          const bool focused = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          // A focus event that repeats the known state is dropped, so handlers see changes only.
          if (focused == window_->inner().active()) return {};
          if (auto changed = window_->dispatch_event_with_result({core::window::WindowEvent::WindowActiveChanged{focused}});
              !changed)
            return tl::unexpected(changed.error());
          return {};
        }
        case SDL_WINDOWEVENT_LEAVE:
          // With a button held the leaving is not told, so a drag can go on outside the window.
          if (!pointer_button_held_) send_mouse(MouseEvent{});
          return {};
        case SDL_WINDOWEVENT_EXPOSED:
          if (auto drawn = draw(); !drawn) return drawn;
          if (visibility_ != WindowVisibility::hidden) renderer_->exposed();
          return {};
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_HIDDEN:
          renderer_->occluded(event.window.event == SDL_WINDOWEVENT_HIDDEN);
          window_state_event();
          return {};
        default:
          return {};
      }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool pressed = event.type == SDL_MOUSEBUTTONDOWN;
      pointer_button_held_ = pressed;
      const auto button = map_button(event.button.button);
      // Uses the position of the last motion, already in logical pixels and just flushed, rather
      // than the button event's own in window units.
      send_mouse(pressed ? MouseEvent::pressed(last_cursor_position_, button, 0)
                         : MouseEvent::released(last_cursor_position_, button, 0));
      return {};
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports lines (fractions for smooth wheels); 60 logical pixels each. A
      // touchpad's distance on Wayland, in surface units, SDL divides into lines of 10.
      float x = event.wheel.preciseX, y = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
      // Half a line of a wheel moves 30 logical pixels; 25 surface units of a touchpad come as 2.5
      // lines and turn back into 25.
      const float per_line = shared_->video->wheel_in_surface_units(native_->sdl()) ? 10 : 60;
      send_mouse(MouseEvent::wheel(last_cursor_position_, x * per_line, y * per_line, core::input::GesturePhase::updated));
      return {};
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key_event(loop, event.key);
      return {};
    case SDL_TEXTINPUT: {
      loop.dead_keys.clear();
      // The mark is cleared by the first text event, whichever window it is for, but only text for
      // the marked window is dropped: its key press has already been sent with its own character.
      if (std::exchange(loop.text_of_modified_key, std::nullopt) == event.text.windowID) return {};
      core::input::InternalKeyEvent key;
      const std::string text(event.text.text);
      // The text belongs to the waiting press only in the same window. It then goes out as that
      // key's press, not as a composition, and is kept for the release to repeat.
      if (loop.pending_key && loop.pending_key->window == event.text.windowID) {
        key.event.text = core::string::SharedString(text);
        key.event.repeat = loop.pending_key->repeat;
        key.kind = core::input::KeyEventKind::press;
        loop.held_key_texts[loop.pending_key->keycode] = text;
        loop.pending_key.reset();
      } else {
        // Text that no key press produced comes from the input method.
        key.event.text = core::string::SharedString(text);
        key.kind = core::input::KeyEventKind::commit_composition;
      }
      dispatch_internal_event(std::move(key));
      return {};
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // A touchpad's fingers are not places in the window: they only make its gestures.
      if (is_touchpad(event.tfinger.touchId)) {
        for (MouseEvent& step : touchpad_gestures_.translate(event, true, last_cursor_position_)) send_mouse(std::move(step));
        return {};
      }
      // SDL gives the place as a fraction of the window.
      const i_tarno_core::item_rendering::PhysicalSize inner = native_->inner_size();
      const float s = scale();
      const TouchFingerIdAllocator::Key key{event.tfinger.touchId, event.tfinger.fingerId};
      core::input::TouchEvent touch;
      // Fraction to pixels to logical pixels: 0.5 of a width of 800 pixels at scale 2 is 200.
      touch.position = {event.tfinger.x * float(inner.width) / s, event.tfinger.y * float(inner.height) / s};
      if (event.type == SDL_FINGERUP) {
        const std::optional<std::uint32_t> finger = touch_fingers_.take(key);
        // A finger with no known id had no start here, so its end is not sent.
        if (!finger) return {};
        touch.id = *finger;
        touch.phase = core::input::TouchPhase::ended;
      } else {
        touch.id = touch_fingers_.id_for(key);
        touch.phase = event.type == SDL_FINGERDOWN ? core::input::TouchPhase::started : core::input::TouchPhase::moved;
      }
      dispatch_internal_event(std::move(touch));
      return {};
    }
    case SDL_MULTIGESTURE:
      for (MouseEvent& step : touchpad_gestures_.translate(event, is_touchpad(event.mgesture.touchId), last_cursor_position_))
        send_mouse(std::move(step));
      return {};
    case SDL_TEXTEDITING: {
      loop.dead_keys.clear();
      core::input::InternalKeyEvent key;
      key.preedit_text = core::string::SharedString(std::string(event.edit.text));
      key.kind = core::input::KeyEventKind::update_composition;
      // SDL counts characters; the run-time library counts bytes.
      const std::string text(event.edit.text);
      // Counts a character as passed at its last byte, the one not followed by a continuation
      // byte. In an a followed by a two-byte é, 1 character gives 1 and 2 give 3. A count beyond
      // the text stops at its length, and one of 0 or less gives 0.
      auto byte_offset = [&](int characters) {
        std::int32_t bytes = 0;
        for (std::size_t i = 0; i < text.size() && characters > 0; ++i) {
          ++bytes;
          if (i + 1 >= text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) --characters;
        }
        return bytes;
      };
      // A negative start leaves the composition without a selection. A length of 0 gives two equal
      // offsets, which mark a bare cursor.
      if (event.edit.start >= 0)
        key.preedit_selection = std::make_pair(byte_offset(event.edit.start), byte_offset(event.edit.start + event.edit.length));
      dispatch_internal_event(std::move(key));
      return {};
    }
    default:
      return {};
  }
}

}  // namespace i_tarno_backend_desktop
