#include "backends/desktop/wayland_clipboard.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace i_tarno_backend_desktop {

namespace {

// The text types, most wanted first.
constexpr const char* text_types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

const wl_data_offer_listener offer_listener = {
    [](void* data, wl_data_offer* offer, const char* type) { static_cast<WaylandClipboard*>(data)->offered_type(offer, type); },
    nullptr, nullptr};

const wl_data_device_listener device_listener = {
    [](void* data, wl_data_device*, wl_data_offer* offer) { static_cast<WaylandClipboard*>(data)->offered(offer); },
    [](void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {},
    [](void*, wl_data_device*) {},
    [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_data_device*) {},
    [](void* data, wl_data_device*, wl_data_offer* offer) { static_cast<WaylandClipboard*>(data)->selected(offer); },
};

const wl_registry_listener registry_listener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
      static_cast<WaylandClipboard*>(data)->bound(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {}};

}  // namespace

std::unique_ptr<WaylandClipboard> WaylandClipboard::create(wl_display* display) {
  std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(display));
  clipboard->queue_ = wl_display_create_queue(display);
  clipboard->wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(clipboard->wrapper_), clipboard->queue_);
  clipboard->registry_ = wl_display_get_registry(clipboard->wrapper_);
  wl_registry_add_listener(clipboard->registry_, &registry_listener, clipboard.get());
  if (wl_display_roundtrip_queue(display, clipboard->queue_) < 0 || !clipboard->seat_ || !clipboard->manager_) return nullptr;
  clipboard->device_ = wl_data_device_manager_get_data_device(clipboard->manager_, clipboard->seat_);
  wl_data_device_add_listener(clipboard->device_, &device_listener, clipboard.get());
  (void)wl_display_roundtrip_queue(display, clipboard->queue_);
  return clipboard;
}

WaylandClipboard::~WaylandClipboard() {
  for (const Offer& offer : offers_) wl_data_offer_destroy(offer.offer);
  if (device_) {
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device_)) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION) {
      wl_data_device_release(device_);
    } else {
      wl_data_device_destroy(device_);
    }
  }
  if (manager_) wl_data_device_manager_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
  (void)wl_display_flush(display_);
  if (queue_) wl_event_queue_destroy(queue_);
}

void WaylandClipboard::bound(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0)
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (!manager_ && std::strcmp(interface, wl_data_device_manager_interface.name) == 0)
    manager_ = static_cast<wl_data_device_manager*>(
        wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min<std::uint32_t>(version, 3)));
}

void WaylandClipboard::offered(wl_data_offer* offer) {
  offers_.push_back({offer, {}});
  wl_data_offer_add_listener(offer, &offer_listener, this);
}

void WaylandClipboard::offered_type(wl_data_offer* offer, const char* type) {
  for (Offer& known : offers_)
    if (known.offer == offer) known.types.emplace_back(type);
}

void WaylandClipboard::drop_offer(wl_data_offer* offer) {
  const auto found = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == offer; });
  if (found == offers_.end()) return;
  wl_data_offer_destroy(offer);
  offers_.erase(found);
}

void WaylandClipboard::selected(wl_data_offer* offer) {
  // Offers of drags, and the selection this one replaces, are of no further use.
  std::vector<wl_data_offer*> unused;
  for (const Offer& known : offers_)
    if (known.offer != offer) unused.push_back(known.offer);
  for (wl_data_offer* old : unused) drop_offer(old);
  selection_ = offer;
}

std::optional<std::string> WaylandClipboard::read(std::chrono::steady_clock::time_point deadline, bool& refused) {
  refused = false;
  if (wl_display_roundtrip_queue(display_, queue_) < 0) return std::nullopt;
  if (!selection_) return std::string();
  const auto selection = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == selection_; });
  if (selection == offers_.end()) return std::string();
  const char* type = nullptr;
  for (const char* wanted : text_types)
    if (!type && std::find(selection->types.begin(), selection->types.end(), wanted) != selection->types.end()) type = wanted;
  if (!type) return std::nullopt;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  wl_data_offer_receive(selection_, type, ends[1]);
  ::close(ends[1]);
  (void)wl_display_flush(display_);
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // The owner may be this process's window library: its events are handled meanwhile
    // (and queued for the loop), so that it can answer.
    SDL_PumpEvents();
    pollfd fd{ends[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 5))) < 0 && errno != EINTR) break;
    char buffer[4096];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ::close(ends[0]);
      // A compositor may honour only the offer of one data device of a client (weston: the
      // oldest, the window library's), closing the pipe of the others unanswered.
      if (text.empty()) {
        refused = true;
        return std::string();
      }
      // The window library's own answer ends with a NUL.
      if (text.back() == '\0') text.pop_back();
      return text;
    } else if (errno != EAGAIN && errno != EINTR) {
      break;
    }
  }
  ::close(ends[0]);
  return std::nullopt;
}

}  // namespace i_tarno_backend_desktop
