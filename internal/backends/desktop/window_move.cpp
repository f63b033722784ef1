// Interactive moves of a native window: SDL starts the window system's move only from its
// hit test at a press, while a move area starts one once its press turned into a drag. On
// X11 the window manager is asked for it the way the hit test does, with the pointer where
// it is now.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <vector>

#include "backends/desktop/native_window.h"
#include "backends/desktop/window_adapter.h"
#include "core/items/flickable/flickable.h"
#include "core/items/input_items/input_items.h"
#include "core/items/text/text_input.h"

namespace i_tarno_backend_desktop {

namespace {

// The window manager's move-resize request of the extended window manager hints.
constexpr long net_wm_moveresize_move = 8;
constexpr long source_application = 1;

}  // namespace

bool NativeWindow::start_interactive_move() {
  if (display_lost()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window window = info.info.x11.window;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &mask)) return false;
  const Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
  if (moveresize == 0) return false;
  // The press's implicit grab would keep the pointer from the window manager.
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = moveresize;
  event.xclient.format = 32;
  event.xclient.data.l[0] = root_x;
  event.xclient.data.l[1] = root_y;
  event.xclient.data.l[2] = net_wm_moveresize_move;
  event.xclient.data.l[3] = (mask & Button1Mask) ? Button1 : 0;
  event.xclient.data.l[4] = source_application;
  const Status sent = XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return sent != 0;
}

void DesktopWindowAdapter::start_window_move() {
  if (native_) (void)native_->start_interactive_move();
}

bool DesktopWindowAdapter::move_area_at(i_tarno_core::LogicalPosition point) {
  namespace items = i_tarno_core::items;
  const i_tarno_core::item_tree::ItemTreeRc root = window_->inner().try_component();
  if (!root) return false;
  auto contains = [&](const i_tarno_core::LogicalRect& rect) {
    return point.x >= rect.x && point.y >= rect.y && point.x < rect.x + rect.width && point.y < rect.y + rect.height;
  };
  // Items later in this walk are drawn above the earlier ones: the last item under the
  // point that takes presses decides. An explicit stack, as trees may be deep.
  bool over_move_area = false;
  std::vector<i_tarno_core::item_tree::ItemRc> stack{i_tarno_core::item_tree::ItemRc(root, 0)};
  while (!stack.empty()) {
    const i_tarno_core::item_tree::ItemRc item = std::move(stack.back());
    stack.pop_back();
    const auto [clip, geometry] = item.absolute_clip_rect_and_geometry();
    // What lies outside the clip cannot be pressed, nor can anything below it.
    if (!contains(clip)) continue;
    if (contains(geometry)) {
      if (const auto area = item.downcast<items::WindowMoveArea>()) {
        over_move_area = area->enabled.get();
      } else if (item.is_of_type(items::TouchAreaVTable) || item.is_of_type(items::SwipeGestureHandlerVTable) ||
                 item.is_of_type(items::ScaleRotateGestureHandlerVTable) || item.is_of_type(items::DragAreaVTable) ||
                 item.is_of_type(items::FlickableVTable) || item.is_of_type(items::TextInputVTable)) {
        over_move_area = false;
      }
    }
    std::vector<i_tarno_core::item_tree::ItemRc> children;
    for (auto child = item.first_child(); child; child = child->next_sibling()) children.push_back(*child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return over_move_area;
}

}  // namespace i_tarno_backend_desktop
