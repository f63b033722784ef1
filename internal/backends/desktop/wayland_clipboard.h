// Reading the Wayland clipboard and primary selection: data devices of the backend's own on
// the window library's connection (the compositor tells only the focused client what is
// selected, and that client is this connection), on an event queue of its own. Writing
// stays with the window library, whose data sources answer while a read here waits. UI
// thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct wl_data_device_manager;
struct wl_data_device;

namespace i_tarno_backend_desktop {

class WaylandClipboard {
 public:
  enum class Selection { clipboard, primary };

  // None when the compositor offers no seat or no data device.
  static std::unique_ptr<WaylandClipboard> create(wl_display* display);
  ~WaylandClipboard();
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // The selection's text: empty when nothing is selected; none when the owner has not
  // answered in full by `deadline`, however it sends its bytes, or offers no text.
  // `refused`: the answer ended at once without a byte, which is also how a compositor
  // turns down the offer of this data device, or the compositor has no primary selection.
  std::optional<std::string> read(Selection selection, std::chrono::steady_clock::time_point deadline, bool& refused);

  // For the listeners.
  struct Offer {
    wl_proxy* offer = nullptr;
    Selection selection = Selection::clipboard;
    std::vector<std::string> types;
  };
  void offered(wl_proxy* offer, Selection selection);
  void offered_type(wl_proxy* offer, const char* type);
  void selected(wl_proxy* offer, Selection selection);
  void bound(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

 private:
  explicit WaylandClipboard(wl_display* display) : display_(display) {}
  void drop_offer(wl_proxy* offer);
  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_device* device_ = nullptr;
  wl_proxy* primary_manager_ = nullptr;
  wl_proxy* primary_device_ = nullptr;
  // Offers announced and not yet dropped; each selection is one of them, or none.
  std::vector<Offer> offers_;
  wl_proxy* selections_[2] = {nullptr, nullptr};
};

}  // namespace i_tarno_backend_desktop
