// Reading the Wayland clipboard: a data device of the backend's own on the window library's
// connection (the compositor tells only the focused client what is on the clipboard, and
// that client is this connection), on an event queue of its own. Writing stays with the
// window library, whose data source answers while a read here waits. UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;
struct wl_data_device_manager;
struct wl_data_device;
struct wl_data_offer;

namespace i_tarno_backend_desktop {

class WaylandClipboard {
 public:
  // None when the compositor offers no seat or no data device.
  static std::unique_ptr<WaylandClipboard> create(wl_display* display);
  ~WaylandClipboard();
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // The clipboard's text: empty when nothing is on it; none when the owner has not
  // answered in full by `deadline`, however it sends its bytes, or offers no text.
  // `refused`: the answer ended at once without a byte, which is also how a compositor
  // turns down the offer of this data device.
  std::optional<std::string> read(std::chrono::steady_clock::time_point deadline, bool& refused);

  // For the listeners.
  struct Offer {
    wl_data_offer* offer = nullptr;
    std::vector<std::string> types;
  };
  void offered(wl_data_offer* offer);
  void offered_type(wl_data_offer* offer, const char* type);
  void selected(wl_data_offer* offer);
  void bound(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

 private:
  explicit WaylandClipboard(wl_display* display) : display_(display) {}
  void drop_offer(wl_data_offer* offer);
  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_device* device_ = nullptr;
  // Offers announced and not yet dropped; the selection is one of them, or none.
  std::vector<Offer> offers_;
  wl_data_offer* selection_ = nullptr;
};

}  // namespace i_tarno_backend_desktop
