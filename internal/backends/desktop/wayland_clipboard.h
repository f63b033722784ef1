// The Wayland clipboard and primary selection through data devices of the backend's own on
// the window library's connection (the compositor tells only the focused client what is
// selected, and that client is this connection). Reading runs on an event queue of its
// own; the data sources written and the seat's keyboard and pointer, whose events give the
// serial a selection is set with, the layout and what scrolled, are on the window library's queue, so
// that its pumping answers other clients' reads. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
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
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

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
  // Offers `text` as the selection, set with the serial of the seat's latest input event;
  // whether the compositor took it (it refuses a serial older than the selection's, and
  // tells the focused client of the new selection at once). False when the compositor has
  // no such selection.
  bool write(Selection selection, std::string text);
  // The text of this process's own offer while it is the selection.
  std::optional<std::string> own_text(Selection selection) const;
  // Whether the right Alt key of the compositor's layout is AltGr (it shifts to the third
  // level); false before the layout came.
  bool right_alt_is_alt_graph() const { return right_alt_is_alt_graph_; }

  // The modifiers the compositor told of when a key was pressed, oldest press first, as
  // `modifier` bits. The window library takes them only from the modifier keys' own
  // presses, so modifiers told alone (a virtual keyboard's) reach the window this way.
  enum Modifier : std::uint8_t { control = 1, alt = 2, shift = 4, super = 8 };
  std::optional<std::uint8_t> take_press_modifiers();
  // Drops the modifiers kept for presses no key event took (of keys the window library has
  // no code for): kept, they would go with the key events that follow.
  void forget_press_modifiers() { press_modifiers_.clear(); }
  // For the key press the window library delivers next: the keysyms of the presses its
  // compose table took without a key event (a dead key's), and then that press's own, with
  // the modifiers and the group applied. The window library drops a sequence its compose
  // table cancels without a word, so the dead keys before the key are known only here.
  // Empty when no press is kept.
  std::vector<std::uint32_t> take_raw_key_press();
  // Drops the presses kept: those no key event of the window library took stay no longer.
  void forget_raw_key_presses() { raw_presses_.clear(); }
  // For the wheel event the window library delivers next for the window of `surface`:
  // whether it came from fingers on a touchpad (or another device without steps), whose
  // distance the window library reports divided into lines of 10 surface units, rather
  // than from a wheel's steps. False when no such scroll is kept.
  bool take_scroll_in_surface_units(const void* surface);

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
  void capabilities(std::uint32_t capabilities);
  void input_serial(std::uint32_t serial) { serial_ = serial; }
  void keymap(std::uint32_t format, int fd, std::uint32_t size);
  void key_pressed(std::uint32_t key);
  void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  void pointer_entered(const void* surface) { pointer_surface_ = surface; }
  void pointer_left() { pointer_surface_ = nullptr; }
  void axis(bool moved) { frame_.moved = frame_.moved || moved; }
  void axis_source(std::uint32_t source) { frame_.source = source; }
  void axis_discrete() { frame_.discrete = true; }
  void pointer_frame();
  void keyboard_entered_or_left() {
    press_modifiers_.clear();
    raw_presses_.clear();
  }
  void send(wl_proxy* source, int fd);
  void cancelled(wl_proxy* source);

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
  // Selection events seen, to tell whether a write was taken.
  std::uint64_t selection_events_[2] = {0, 0};
  // This process's offers, each with its text, while they are the selection.
  struct Source {
    wl_proxy* source = nullptr;
    std::string text;
  };
  Source sources_[2];
  wl_proxy* keyboard_ = nullptr;
  wl_proxy* pointer_ = nullptr;
  std::uint32_t serial_ = 0;
  bool right_alt_is_alt_graph_ = false;
  // The layout's masks of Control, Alt, Shift and Super, in `Modifier`'s order.
  std::uint32_t modifier_masks_[4] = {0, 0, 0, 0};
  std::uint8_t modifiers_ = 0;
  // At each press the window library has not yet delivered; a few, should it drop some.
  std::deque<std::uint8_t> press_modifiers_;
  // The layout and the compose table of the locale, as the window library reads them, to
  // follow which presses its compose table takes.
  void drop_layout();
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  struct RawPress {
    std::uint32_t keysym = 0;
    // The window library's compose table took it: it gives no key event.
    bool composing = false;
  };
  std::deque<RawPress> raw_presses_;
  // The pointer's scrolling: that of the frame being told, then each frame that moved, with
  // the surface it was over, until the window library's wheel event for it is taken.
  struct ScrollFrame {
    bool moved = false;
    bool discrete = false;
    std::optional<std::uint32_t> source;
  };
  ScrollFrame frame_;
  struct Scroll {
    const void* surface = nullptr;
    bool in_surface_units = false;
  };
  std::deque<Scroll> scrolls_;
  const void* pointer_surface_ = nullptr;
};

}  // namespace i_tarno_backend_desktop
