/*
 * Reads and writes the clipboard and the primary selection through Wayland objects of its own on
 * the window library's connection, and notes input details beside that library's events. The data
 * devices and their offers report on a private queue, which read and write bring up to date with a
 * roundtrip. The seat, its keyboard and pointer, and the sources report on the default queue,
 * handled whenever the window library pumps. Input serials recorded there go into write's
 * requests. Key presses and scroll frames wait in bounded queues, oldest first, until they are
 * taken one by one.
 */
#include "backends/desktop/wayland_clipboard.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/mman.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace i_tarno_backend_desktop {

namespace {

using Selection = WaylandClipboard::Selection;

// The text types, most wanted first.
constexpr const char* text_types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

// The primary selection's protocol is not among the window library's: its interfaces are
// declared here as the protocol defines them.
extern const wl_interface primary_source_interface;
// Declared ahead because the definitions form a circle: the interfaces point to their messages,
// the messages to the type table, and the table to the interfaces.
extern const wl_interface primary_device_interface;
extern const wl_interface primary_offer_interface;
// One table serves all the messages: each points to the entry where its own arguments begin, with
// null for an argument that is no object. get_device, "no", starts at 2 and finds the device and
// the seat; set_selection, "?ou", starts at 4 and finds the source and null. Moving an entry means
// adjusting the offsets below.
const wl_interface* primary_types[] = {
    nullptr, &primary_source_interface, &primary_device_interface, &wl_seat_interface, &primary_source_interface,
    nullptr, &primary_offer_interface,  &primary_offer_interface};
const wl_message primary_manager_requests[] = {
    {"create_source", "n", primary_types + 1}, {"get_device", "no", primary_types + 2}, {"destroy", "", primary_types}};
const wl_interface primary_manager_interface = {
    "zwp_primary_selection_device_manager_v1", 1, 3, primary_manager_requests, 0, nullptr};
const wl_message primary_device_requests[] = {{"set_selection", "?ou", primary_types + 4},
                                              {"destroy", "", primary_types}};
const wl_message primary_device_events[] = {{"data_offer", "n", primary_types + 6},
                                            {"selection", "?o", primary_types + 7}};
const wl_interface primary_device_interface = {"zwp_primary_selection_device_v1", 1, 2,
                                               primary_device_requests,           2, primary_device_events};
const wl_message primary_offer_requests[] = {{"receive", "sh", primary_types}, {"destroy", "", primary_types}};
const wl_message primary_offer_events[] = {{"offer", "s", primary_types}};
const wl_interface primary_offer_interface = {"zwp_primary_selection_offer_v1", 1, 2,
                                              primary_offer_requests,           1, primary_offer_events};
const wl_message primary_source_requests[] = {{"offer", "s", primary_types}, {"destroy", "", primary_types}};
const wl_message primary_source_events[] = {{"send", "sh", primary_types}, {"cancelled", "", primary_types}};
const wl_interface primary_source_interface = {"zwp_primary_selection_source_v1", 1, 2,
                                               primary_source_requests,           2, primary_source_events};
// A request's number is its position in the request arrays above, so the two must change together.
constexpr std::uint32_t primary_manager_create_source = 0, primary_manager_get_device = 1, primary_manager_destroy = 2,
                        primary_device_set_selection = 0, primary_device_destroy = 1, primary_offer_receive = 0,
                        primary_offer_destroy = 1, primary_source_offer = 0, primary_source_destroy = 1;

// The listeners get the object itself as their data. Its address has to stay the same while they
// are attached, which holds because create hands it out in a unique_ptr.
WaylandClipboard* clipboard_of(void* data) { return static_cast<WaylandClipboard*>(data); }

const wl_data_offer_listener offer_listener = {[](void* data, wl_data_offer* offer, const char* type) {
                                                 clipboard_of(data)->offered_type(reinterpret_cast<wl_proxy*>(offer),
                                                                                  type);
                                               },
                                               nullptr, nullptr};

const wl_data_device_listener device_listener = {
    [](void* data, wl_data_device*, wl_data_offer* offer) {
      // This event introduces each new offer, for drags as well as for the clipboard. Its types
      // follow, and a selection event later tells which offer is the clipboard's.
      clipboard_of(data)->offered(reinterpret_cast<wl_proxy*>(offer), Selection::clipboard);
    },
    [](void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {},
    [](void*, wl_data_device*) {},
    [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_data_device*) {},
    [](void* data, wl_data_device*, wl_data_offer* offer) {
      clipboard_of(data)->selected(reinterpret_cast<wl_proxy*>(offer), Selection::clipboard);
    },
};

// libwayland takes a listener as an array of functions indexed by event number. The members must
// therefore stand in the order of primary_offer_events.
struct {
  void (*offer)(void*, wl_proxy*, const char*);
} primary_offer_listener = {
    [](void* data, wl_proxy* offer, const char* type) { clipboard_of(data)->offered_type(offer, type); }};

// In the order of primary_device_events: data_offer, then selection.
struct {
  void (*data_offer)(void*, wl_proxy*, wl_proxy*);
  void (*selection)(void*, wl_proxy*, wl_proxy*);
} primary_device_listener = {
    [](void* data, wl_proxy*, wl_proxy* offer) { clipboard_of(data)->offered(offer, Selection::primary); },
    [](void* data, wl_proxy*, wl_proxy* offer) { clipboard_of(data)->selected(offer, Selection::primary); }};

// The source's events, the same for both selections: a client asks for the text, or the
// selection went elsewhere.
void source_send(void* data, wl_proxy* source, const char*, std::int32_t fd) { clipboard_of(data)->send(source, fd); }
void source_cancelled(void* data, wl_proxy* source) { clipboard_of(data)->cancelled(source); }

const wl_data_source_listener source_listener = {
    [](void*, wl_data_source*, const char*) {},
    [](void* data, wl_data_source* source, const char* type, std::int32_t fd) {
      source_send(data, reinterpret_cast<wl_proxy*>(source), type, fd);
    },
    [](void* data, wl_data_source* source) { source_cancelled(data, reinterpret_cast<wl_proxy*>(source)); },
    [](void*, wl_data_source*) {},
    [](void*, wl_data_source*) {},
    [](void*, wl_data_source*, std::uint32_t) {},
};

// In the order of primary_source_events: send, then cancelled.
struct {
  void (*send)(void*, wl_proxy*, const char*, std::int32_t);
  void (*cancelled)(void*, wl_proxy*);
} primary_source_listener = {source_send, source_cancelled};

// The clipboard has a generated destroy function. The primary selection needs its request sent by
// hand, with the flag that also frees the proxy on this side.
void destroy_source(wl_proxy* source, Selection selection) {
  if (selection == Selection::clipboard) {
    wl_data_source_destroy(reinterpret_cast<wl_data_source*>(source));
  } else {
    wl_proxy_marshal_flags(source, primary_source_destroy, nullptr, wl_proxy_get_version(source),
                           WL_MARSHAL_FLAG_DESTROY);
  }
}

// The seat's keyboard and pointer: the serials of their events, and the keyboard's layout.
const wl_keyboard_listener keyboard_listener = {
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
      clipboard_of(data)->keymap(format, fd, size);
    },
    [](void* data, wl_keyboard*, std::uint32_t serial, wl_surface*, wl_array*) {
      // Gaining the keyboard counts as input too: its serial is kept for the next write, just as
      // those of keys and buttons are.
      clipboard_of(data)->input_serial(serial);
      clipboard_of(data)->keyboard_entered_or_left();
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) { clipboard_of(data)->keyboard_entered_or_left(); },
    [](void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
      clipboard_of(data)->input_serial(serial);
      // A release renews the serial but leaves no record, so the queues hold presses alone.
      if (state == WL_KEYBOARD_KEY_STATE_PRESSED) clipboard_of(data)->key_pressed(key);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
       std::uint32_t group) { clipboard_of(data)->modifiers(depressed, latched, locked, group); },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

// The pointer's events up to version 5, the seat's version at most: scrolling in frames
// that tell what scrolled.
const wl_pointer_listener& pointer_listener() {
  static const wl_pointer_listener listener = [] {
    // Filled by member name, so members that a newer protocol header adds stay null. They aren't
    // called, because bound takes the seat at version 5 at most.
    wl_pointer_listener l{};
    l.enter = [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t, wl_fixed_t) {
      clipboard_of(data)->input_serial(serial);
      clipboard_of(data)->pointer_entered(surface);
    };
    l.leave = [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { clipboard_of(data)->pointer_left(); };
    l.motion = [](void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {};
    l.button = [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t, std::uint32_t) {
      clipboard_of(data)->input_serial(serial);
    };
    l.axis = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t value) {
      clipboard_of(data)->axis(value != 0);
    };
    l.frame = [](void* data, wl_pointer*) { clipboard_of(data)->pointer_frame(); };
    l.axis_source = [](void* data, wl_pointer*, std::uint32_t source) { clipboard_of(data)->axis_source(source); };
    l.axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {};
    l.axis_discrete = [](void* data, wl_pointer*, std::uint32_t, std::int32_t) { clipboard_of(data)->axis_discrete(); };
    return l;
  }();
  return listener;
}

const wl_seat_listener seat_listener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) { clipboard_of(data)->capabilities(capabilities); },
    [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener registry_listener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
      clipboard_of(data)->bound(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {}};

// Ends an offer on both sides by the protocol it came from; the caller still has to remove its
// entry from offers_.
void destroy_offer(const WaylandClipboard::Offer& offer) {
  if (offer.selection == Selection::clipboard) {
    wl_data_offer_destroy(reinterpret_cast<wl_data_offer*>(offer.offer));
  } else {
    wl_proxy_marshal_flags(offer.offer, primary_offer_destroy, nullptr, wl_proxy_get_version(offer.offer),
                           WL_MARSHAL_FLAG_DESTROY);
  }
}

}  // namespace

// Gives null when the connection fails or the compositor has no seat or no data device manager;
// the destructor then frees what was made so far. The primary selection is optional. The first
// roundtrip brings the globals, the second the selections that exist already.
std::unique_ptr<WaylandClipboard> WaylandClipboard::create(wl_display* display) {
  std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(display));
  clipboard->queue_ = wl_display_create_queue(display);
  // A new proxy takes the queue of the one that creates it. The wrapper lets the registry be born
  // on the private queue while the display itself stays on the default one.
  clipboard->wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(clipboard->wrapper_), clipboard->queue_);
  clipboard->registry_ = wl_display_get_registry(clipboard->wrapper_);
  wl_registry_add_listener(clipboard->registry_, &registry_listener, clipboard.get());
  if (wl_display_roundtrip_queue(display, clipboard->queue_) < 0 || !clipboard->seat_ || !clipboard->manager_)
    return nullptr;
  clipboard->device_ = wl_data_device_manager_get_data_device(clipboard->manager_, clipboard->seat_);
  wl_data_device_add_listener(clipboard->device_, &device_listener, clipboard.get());
  if (clipboard->primary_manager_) {
    // The new proxy inherits the manager's private queue, so its offers are handled in the
    // roundtrips of read and write, like the clipboard's.
    clipboard->primary_device_ = wl_proxy_marshal_flags(clipboard->primary_manager_, primary_manager_get_device,
                                                        &primary_device_interface, 1, 0, nullptr, clipboard->seat_);
    wl_proxy_add_listener(clipboard->primary_device_, reinterpret_cast<void (**)(void)>(&primary_device_listener),
                          clipboard.get());
  }
  (void)wl_display_roundtrip_queue(display, clipboard->queue_);
  return clipboard;
}

// Each member is checked because create may have stopped halfway. Offers and sources go before the
// devices and managers, and the private queue goes last, after the proxies attached to it.
WaylandClipboard::~WaylandClipboard() {
  for (const Offer& offer : offers_) destroy_offer(offer);
  for (const Selection selection : {Selection::clipboard, Selection::primary})
    if (wl_proxy* source = sources_[static_cast<int>(selection)].source) destroy_source(source, selection);
  if (keyboard_) wl_proxy_destroy(keyboard_);
  if (pointer_) wl_proxy_destroy(pointer_);
  drop_layout();
  if (primary_device_)
    wl_proxy_marshal_flags(primary_device_, primary_device_destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  if (primary_manager_)
    wl_proxy_marshal_flags(primary_manager_, primary_manager_destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  if (device_) {
    // The release request exists from a certain version on. An older device is just freed on this
    // side, since the compositor would not know the request.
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

// Called for each global the compositor announces. The first of each kind is taken and later ones,
// such as a second seat, are passed over. Versions are capped at what the listeners know: an
// offered 8 becomes 5 for the seat, an offered 3 stays 3.
void WaylandClipboard::bound(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
    // Version 5 for the pointer's frames of scrolling; the listeners know no later events.
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
    // Its devices come and go while the window library pumps: their events are on its queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(seat_), nullptr);
    wl_seat_add_listener(seat_, &seat_listener, this);
  }
  if (!manager_ && std::strcmp(interface, wl_data_device_manager_interface.name) == 0)
    manager_ = static_cast<wl_data_device_manager*>(
        wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min<std::uint32_t>(version, 3)));
  if (!primary_manager_ && std::strcmp(interface, primary_manager_interface.name) == 0)
    primary_manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &primary_manager_interface, 1));
}

// Brings keyboard_ and pointer_ in line with what the seat has now. It may come repeatedly: a
// device that is already held is kept, and one that has gone is destroyed and set to null, so that
// it can be fetched anew when it returns.
void WaylandClipboard::capabilities(std::uint32_t capabilities) {
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = reinterpret_cast<wl_proxy*>(wl_seat_get_keyboard(seat_));
    wl_keyboard_add_listener(reinterpret_cast<wl_keyboard*>(keyboard_), &keyboard_listener, this);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
    wl_proxy_destroy(std::exchange(keyboard_, nullptr));
  }
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_ = reinterpret_cast<wl_proxy*>(wl_seat_get_pointer(seat_));
    wl_pointer_add_listener(reinterpret_cast<wl_pointer*>(pointer_), &pointer_listener(), this);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
    wl_proxy_destroy(std::exchange(pointer_, nullptr));
  }
}

// Replaces the layout with the one the compositor sends as text in a file. This method owns fd and
// closes it on each path. An unknown format, an empty file or a failed mapping leaves the old
// layout in use.
void WaylandClipboard::keymap(std::uint32_t format, int fd, std::uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    ::close(fd);
    return;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return;
  xkb_context* context = xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  // strnlen ends the text at its NUL, or at the end of the mapping if there is none.
  xkb_keymap* keymap = context ? xkb_keymap_new_from_buffer(context, static_cast<const char*>(mapped),
                                                            strnlen(static_cast<const char*>(mapped), size),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                               : nullptr;
  ::munmap(mapped, size);
  // The old layout goes even if the new one doesn't compile. state_ is then null, and key_pressed
  // records just the modifiers.
  drop_layout();
  right_alt_is_alt_graph_ = false;
  for (std::uint32_t& mask : modifier_masks_) mask = 0;
  if (keymap) {
    const char* names[4] = {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT, XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_LOGO};
    for (int i = 0; i < 4; ++i) {
      const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, names[i]);
      // The mask has 32 bits, so a higher index can't be shifted into it. Index 2 gives mask 4; a
      // modifier the layout lacks keeps mask 0 and never counts as held.
      if (index != XKB_MOD_INVALID && index < 32) modifier_masks_[i] = 1u << index;
    }
    // The right Alt key: evdev's 100, eight higher in the layout's numbering.
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, 100 + 8, 0, 0, &syms) > 0)
      right_alt_is_alt_graph_ = syms[0] == XKB_KEY_ISO_Level3_Shift || syms[0] == XKB_KEY_Mode_switch;
    keymap_ = keymap;
    state_ = xkb_state_new(keymap);
    // The window library's choice of locale.
    const char* locale = std::getenv("LC_ALL");
    if (!locale) locale = std::getenv("LC_CTYPE");
    if (!locale) locale = std::getenv("LANG");
    if (!locale) locale = "C";
    compose_table_ = xkb_compose_table_new_from_locale(context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    // Without a table for the locale compose_ stays null, and no press counts as part of a
    // sequence.
    if (compose_table_) compose_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  // Stored even when the keymap failed, so that drop_layout releases it.
  context_ = context;
}

// Releases each object before the one it was made from, and leaves null behind, so it can run
// again, as from the destructor. Recorded presses go as well, since their keysyms came from the
// layout that is dropped.
void WaylandClipboard::drop_layout() {
  raw_presses_.clear();
  if (compose_) xkb_compose_state_unref(std::exchange(compose_, nullptr));
  if (compose_table_) xkb_compose_table_unref(std::exchange(compose_table_, nullptr));
  if (state_) xkb_state_unref(std::exchange(state_, nullptr));
  if (keymap_) xkb_keymap_unref(std::exchange(keymap_, nullptr));
  if (context_) xkb_context_unref(std::exchange(context_, nullptr));
}

void WaylandClipboard::key_pressed(std::uint32_t key) {
  auto keep_modifiers = [&] {
    // At most 16 records are kept: if nobody takes them, the oldest gives way.
    if (press_modifiers_.size() == 16) press_modifiers_.pop_front();
    press_modifiers_.push_back(modifiers_);
  };
  // With no layout there is no keysym to record, but the modifiers are still kept, so that taking
  // them stays in step with the presses.
  if (!state_) {
    keep_modifiers();
    return;
  }
  RawPress press;
  // The layout numbers keys eight higher than evdev.
  press.keysym = xkb_state_key_get_one_sym(state_, key + 8);
  // Both answers are needed. The compose state ignores a modifier key such as Shift in the middle
  // of a sequence while its status still says composing; the feed result keeps that press from
  // being counted as part of the sequence.
  press.composing = compose_ && xkb_compose_state_feed(compose_, press.keysym) == XKB_COMPOSE_FEED_ACCEPTED &&
                    xkb_compose_state_get_status(compose_) == XKB_COMPOSE_COMPOSING;
  // A press the compose table takes gives no key event to take its modifiers: kept, they
  // would go with the next key's event, and each later key's with the one after it.
  if (!press.composing) keep_modifiers();
  if (raw_presses_.size() == 64) raw_presses_.pop_front();
  raw_presses_.push_back(press);
}

// Closes one group of pointer events and clears frame_ for the next. A frame without scrolling
// leaves no record. Source 1 or 2 means surface units and any other source does not; with no
// source given, the frame counts as surface units unless it told of discrete steps.
void WaylandClipboard::pointer_frame() {
  const ScrollFrame frame = std::exchange(frame_, ScrollFrame{});
  if (!frame.moved) return;
  // A wheel's frame tells of its steps, or says it is a wheel when its step is finer.
  constexpr std::uint32_t finger = 1, continuous = 2;
  const bool in_surface_units =
      frame.source ? *frame.source == finger || *frame.source == continuous : !frame.discrete;
  if (scrolls_.size() == 16) scrolls_.pop_front();
  scrolls_.push_back(Scroll{pointer_surface_, in_surface_units});
}

// Takes the oldest record for the given surface and drops the ones before it. With a decoration's
// frame and then the window's waiting, asking for the window discards the first and answers from
// the second. False when none matches, and the queue is then empty.
bool WaylandClipboard::take_scroll_in_surface_units(const void* surface) {
  // The window library gives no event for scrolling over surfaces not its windows' (the
  // decorations'): their frames are passed over.
  while (!scrolls_.empty()) {
    const Scroll scroll = scrolls_.front();
    scrolls_.pop_front();
    if (scroll.surface == surface) return scroll.in_surface_units;
  }
  return false;
}

// Takes the presses behind one key event: those that fed a compose sequence, up to and including
// the first that did not. With a dead acute, e and x waiting, the first call gives the dead acute
// and e, the next gives x. Empty when nothing was recorded.
std::vector<std::uint32_t> WaylandClipboard::take_raw_key_press() {
  std::vector<std::uint32_t> keysyms;
  while (!raw_presses_.empty()) {
    const RawPress press = raw_presses_.front();
    raw_presses_.pop_front();
    keysyms.push_back(press.keysym);
    if (!press.composing) break;
  }
  return keysyms;
}

void WaylandClipboard::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                                 std::uint32_t group) {
  if (state_) xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
  // Locked modifiers are left out here, so a lock doesn't count as a held key, though the layout's
  // state above needs them to find the right symbol.
  const std::uint32_t held = depressed | latched;
  // Rebuilt from nothing at each event, with bits 0 to 3 for Ctrl, Alt, Shift and Logo. With Ctrl
  // at mask 4, a depressed value of 4 gives 1.
  modifiers_ = 0;
  for (int i = 0; i < 4; ++i)
    if (modifier_masks_[i] & held) modifiers_ |= static_cast<std::uint8_t>(1u << i);
}

// The modifiers as they were at the oldest press not yet taken, rather than as they are now: the
// keyboard may have moved on before the key event is handled. Empty when no press is waiting.
std::optional<std::uint8_t> WaylandClipboard::take_press_modifiers() {
  if (press_modifiers_.empty()) return std::nullopt;
  const std::uint8_t taken = press_modifiers_.front();
  press_modifiers_.pop_front();
  return taken;
}

// Offers the text as the new selection and tells whether the compositor took it. The text is kept
// here and handed out by send. On failure the previous source and its text stay as they were.
bool WaylandClipboard::write(Selection which, std::string text) {
  const int index = static_cast<int>(which);
  if (which == Selection::primary && !primary_device_) return false;
  // Everything the compositor sent until now is handled first: the serial is then that of
  // the latest input event, and a selection event that follows answers this request.
  if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
  (void)wl_display_dispatch_pending(display_);
  wl_proxy* source = nullptr;
  if (which == Selection::clipboard) {
    source = reinterpret_cast<wl_proxy*>(wl_data_device_manager_create_data_source(manager_));
    // On the default queue, other clients' requests for the text are answered whenever the window
    // library pumps. On the private queue they would wait for the next read or write.
    wl_proxy_set_queue(source, nullptr);
    wl_data_source_add_listener(reinterpret_cast<wl_data_source*>(source), &source_listener, this);
    for (const char* type : text_types) wl_data_source_offer(reinterpret_cast<wl_data_source*>(source), type);
    // The serial ties the request to the user's latest input; a compositor may ignore a request
    // whose serial it doesn't accept.
    wl_data_device_set_selection(device_, reinterpret_cast<wl_data_source*>(source), serial_);
  } else {
    source = wl_proxy_marshal_flags(primary_manager_, primary_manager_create_source, &primary_source_interface, 1, 0,
                                    nullptr);
    wl_proxy_set_queue(source, nullptr);
    wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(&primary_source_listener), this);
    for (const char* type : text_types) wl_proxy_marshal_flags(source, primary_source_offer, nullptr, 1, 0, type);
    wl_proxy_marshal_flags(primary_device_, primary_device_set_selection, nullptr, 1, 0, source, serial_);
  }
  // Selection events are counted in the roundtrip below, so a higher count afterwards means that
  // the compositor answered.
  const std::uint64_t seen = selection_events_[index];
  const bool answered = wl_display_roundtrip_queue(display_, queue_) >= 0;
  // Three ways to fail: the connection broke, no selection event came, or one came that says
  // nothing is selected. The new source is then of no use and is destroyed.
  if (!answered || selection_events_[index] == seen || !selections_[index]) {
    destroy_source(source, which);
    (void)wl_display_flush(display_);
    return false;
  }
  Source& own = sources_[index];
  // The source this one replaces may still have a cancelled event waiting. Destroying it discards
  // that event, so it can't reach the new entry.
  if (own.source) destroy_source(own.source, which);
  own = {source, std::move(text)};
  return true;
}

// The text without asking the compositor, as long as this object still owns the selection. Empty
// optional after another client took it and cancelled was handled; an own but empty text comes
// back as an empty string.
std::optional<std::string> WaylandClipboard::own_text(Selection which) const {
  const Source& own = sources_[static_cast<int>(which)];
  if (!own.source) return std::nullopt;
  return own.text;
}

// Writes the text of one of our sources into the reader's pipe. It owns fd and closes it in any
// case, which is how the reader learns that the text is complete. The type asked for doesn't
// matter, because each offered type gets the same bytes.
void WaylandClipboard::send(wl_proxy* source, int fd) {
  const Source* own = nullptr;
  for (const Source& s : sources_)
    if (s.source == source) own = &s;
  if (own) {
    // A reader that has gone must not end the process, nor one that reads nothing hold the
    // UI thread for more than half a second.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The deadline is looked at when a write moves nothing, so a reader that keeps reading gets a
    // long text whole.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::size_t written = 0;
    while (written < own->text.size()) {
      const ssize_t n = ::write(fd, own->text.data() + written, own->text.size() - written);
      if (n > 0) {
        // A pipe may take just a part: if 65536 of 100000 bytes went in, the next write starts at
        // byte 65536.
        written += static_cast<std::size_t>(n);
        continue;
      }
      // A full pipe or an interrupted call is tried again after the wait below; another error,
      // such as a reader that has gone, ends the writing.
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd out{fd, POLLOUT, 0};
      (void)::poll(&out, 1, static_cast<int>(left.count()));
    }
    const timespec none{0, 0};
    // A write to a closed pipe leaves SIGPIPE pending while it is blocked. It is taken off here,
    // before the old mask returns, or it would be delivered then and could end the process.
    while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ::close(fd);
}

// The compositor no longer needs this source, as when another client has set a selection. Clearing
// the entry makes own_text answer empty from here on.
void WaylandClipboard::cancelled(wl_proxy* source) {
  for (const Selection selection : {Selection::clipboard, Selection::primary}) {
    Source& own = sources_[static_cast<int>(selection)];
    if (own.source == source) {
      destroy_source(source, selection);
      own = {};
      return;
    }
  }
  // A source refused and destroyed already is not among them; its events are gone with it.
}

// The entry must exist before the types arrive, because offered_type looks it up by the proxy. It
// begins with no types and stays until drop_offer or the destructor.
void WaylandClipboard::offered(wl_proxy* offer, Selection selection) {
  offers_.push_back({offer, selection, {}});
  if (selection == Selection::clipboard) {
    wl_data_offer_add_listener(reinterpret_cast<wl_data_offer*>(offer), &offer_listener, this);
  } else {
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(&primary_offer_listener), this);
  }
}

void WaylandClipboard::offered_type(wl_proxy* offer, const char* type) {
  for (Offer& known : offers_)
    if (known.offer == offer) known.types.emplace_back(type);
}

// Destroys the proxy and removes its entry together, so that offers_ holds no freed proxy. An
// unknown offer is ignored.
void WaylandClipboard::drop_offer(wl_proxy* offer) {
  const auto found = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == offer; });
  if (found == offers_.end()) return;
  destroy_offer(*found);
  offers_.erase(found);
}

// Records which offer is now the selection; null means that nothing is selected, and then all
// offers of this kind are dropped. The other kind's offers are left alone.
void WaylandClipboard::selected(wl_proxy* offer, Selection selection) {
  // Offers of drags, and the selection this one replaces, are of no further use.
  std::vector<wl_proxy*> unused;
  for (const Offer& known : offers_)
    if (known.selection == selection && known.offer != offer) unused.push_back(known.offer);
  // Collected first and dropped afterwards, because drop_offer erases from offers_ and would upset
  // the loop over it.
  for (wl_proxy* old : unused) drop_offer(old);
  selections_[static_cast<int>(selection)] = offer;
  // Counted even when the offer is null, so that write can tell an answer from silence.
  ++selection_events_[static_cast<int>(selection)];
}

// Asks the selection's owner for its text and waits for it until the deadline. An empty string
// with refused false means that nothing is selected. With refused true this way gave no answer:
// there is no primary device, or the pipe was closed without a byte. An empty optional with
// refused false means a broken connection, no text type, a pipe error or a deadline that passed.
std::optional<std::string> WaylandClipboard::read(Selection which, std::chrono::steady_clock::time_point deadline,
                                                  bool& refused) {
  refused = which == Selection::primary && !primary_device_;
  if (refused) return std::nullopt;
  // Handles the selection events sent so far, so that the offer read below is the current one and
  // not one already replaced.
  if (wl_display_roundtrip_queue(display_, queue_) < 0) return std::nullopt;
  wl_proxy* const selected = selections_[static_cast<int>(which)];
  if (!selected) return std::string();
  const auto selection =
      std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == selected; });
  if (selection == offers_.end()) return std::string();
  const char* type = nullptr;
  // Our order decides, not the owner's: an offer of STRING and then text/plain is read as
  // text/plain.
  for (const char* wanted : text_types)
    if (!type && std::find(selection->types.begin(), selection->types.end(), wanted) != selection->types.end())
      type = wanted;
  if (!type) return std::nullopt;
  int ends[2];
  // The owner writes into one end and we read the other. libwayland duplicates the descriptor it
  // sends, so our own copy of the writing end is closed after the request. While it stayed open,
  // the end of the text would not show.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  if (which == Selection::clipboard) {
    wl_data_offer_receive(reinterpret_cast<wl_data_offer*>(selected), type, ends[1]);
  } else {
    wl_proxy_marshal_flags(selected, primary_offer_receive, nullptr, wl_proxy_get_version(selected), 0, type, ends[1]);
  }
  ::close(ends[1]);
  (void)wl_display_flush(display_);
  std::string text;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // The owner may be this process's window library: its events are handled meanwhile
    // (and queued for the loop), so that it can answer.
    SDL_PumpEvents();
    pollfd fd{ends[0], POLLIN, 0};
    // Waits at most 5 ms at a time, so that the window library is pumped again soon. After a wait
    // without data the read below fails with EAGAIN and the loop goes round again.
    if (::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 5))) < 0 && errno != EINTR) break;
    char buffer[4096];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n > 0) {
      // Text may come in many pieces; it counts as complete when a read returns 0.
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ::close(ends[0]);
      // A compositor may honour only the offer of one data device of a client (weston: the
      // oldest, the window library's), closing the pipe of the others unanswered.
      if (text.empty()) {
        // Tells the caller that this empty string is a missing answer and not an empty selection.
        // It is checked before the NUL is removed, so an answer of just a NUL still counts as
        // empty text.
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
  // Out of time or failed: a text received in part is given up rather than returned cut short.
  return std::nullopt;
}

}  // namespace i_tarno_backend_desktop
