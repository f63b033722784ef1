// The xdg-activation request of a window created with the launcher's token. The protocol
// is not among the window library's, so its two interfaces are declared here as the
// protocol defines them; the request goes on a queue of its own, so that the window
// library's events are left alone.
#include <wayland-client.h>

#include <cstring>

#include "backends/desktop/native_window.h"

namespace i_tarno_backend_desktop {

namespace {

extern const wl_interface activation_token_interface;

const wl_interface* activation_types[] = {
    nullptr, nullptr, &activation_token_interface, nullptr, &wl_surface_interface, nullptr, &wl_seat_interface,
    &wl_surface_interface,
};

const wl_message activation_requests[] = {
    {"destroy", "", activation_types + 0},
    {"get_activation_token", "n", activation_types + 2},
    {"activate", "so", activation_types + 3},
};

const wl_message token_requests[] = {
    {"set_serial", "uo", activation_types + 5}, {"set_app_id", "s", activation_types + 0},
    {"set_surface", "o", activation_types + 7}, {"commit", "", activation_types + 0},
    {"destroy", "", activation_types + 0},
};
const wl_message token_events[] = {{"done", "s", activation_types + 0}};

const wl_interface activation_interface = {"xdg_activation_v1", 1, 3, activation_requests, 0, nullptr};
const wl_interface activation_token_interface = {"xdg_activation_token_v1", 1, 5, token_requests, 1, token_events};

constexpr std::uint32_t activation_destroy = 0, activation_activate = 2;

}  // namespace

void activate_on_wayland(wl_display* display, wl_surface* surface, const std::string& token) {
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy* activation = nullptr;
  static const wl_registry_listener listener = {
      [](void* data, wl_registry* from, std::uint32_t name, const char* interface, std::uint32_t) {
        auto** found = static_cast<wl_proxy**>(data);
        if (!*found && std::strcmp(interface, activation_interface.name) == 0)
          *found = static_cast<wl_proxy*>(wl_registry_bind(from, name, &activation_interface, 1));
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &activation);
  wl_display_roundtrip_queue(display, queue);
  if (activation) {
    wl_proxy_marshal_flags(activation, activation_activate, nullptr, 1, 0, token.c_str(), surface);
    wl_proxy_marshal_flags(activation, activation_destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  }
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapper);
  wl_display_flush(display);
  wl_event_queue_destroy(queue);
}

}  // namespace i_tarno_backend_desktop
