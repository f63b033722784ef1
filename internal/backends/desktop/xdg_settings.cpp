/*
 * Follows the desktop portal's settings on a background thread and carries their values to the UI
 * thread. The spawn call raises the backend's pending flag, queues a timeout that lowers it, and
 * starts a thread in State::run, which subscribes, sends the reads and then stays in the bus loop.
 * A value passes through row_of or its read's row number, then decode, and is posted as a closure
 * that calls apply on the UI thread. The row's index in `rows` picks both the conversion and the
 * target. The Watcher and its thread share one State, whose mutex covers the hand-over of the
 * connection needed to end the loop.
 */
#include "backends/desktop/xdg_settings.h"

#include <sdbus-c++/sdbus-c++.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>

#include "backends/desktop/backend.h"
#include "backends/desktop/window_adapter.h"
#include "core/timers/timer.h"

namespace i_tarno_backend_desktop::xdg_desktop_settings {

namespace core = i_tarno_core;
using namespace std::chrono_literals;

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";

// A fixed ASCII set, so the result does not depend on the locale, and a negative char is simply no
// space, where std::isspace would be undefined.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result points into the caller's text and must not outlive it. Text of nothing but spaces
// comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Unwraps one inner variant at most: "v" holding "u" gives the number, while "v" holding another
// "v" ends as Other, because the second call passes false.
SettingValue decode(const sdbus::Variant& variant, bool may_unwrap) {
  const std::string type = variant.peekValueType();
  if (type == "v" && may_unwrap) return decode(variant.get<sdbus::Variant>(), false);
  if (type == "u") return {variant.get<std::uint32_t>()};
  if (type == "i") return {variant.get<std::int32_t>()};
  if (type == "s") return {variant.get<std::string>()};
  if (type == "b") return {variant.get<bool>()};
  if (type == "(ddd)") {
    const auto rgb = variant.get<sdbus::Struct<double, double, double>>();
    return {SettingValue::Rgb{std::get<0>(rgb), std::get<1>(rgb), std::get<2>(rgb)}};
  }
  // The fourth number is dropped; accent_of makes its colour opaque in either case.
  if (type == "(dddd)") {
    const auto rgba = variant.get<sdbus::Struct<double, double, double, double>>();
    return {SettingValue::Rgb{std::get<0>(rgba), std::get<1>(rgba), std::get<2>(rgba)}};
  }
  return {SettingValue::Other{}};
}

// Errors that only say there is no bus or no portal on it.
bool silent(const sdbus::Error& error) {
  static constexpr std::string_view names[] = {
      "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
      "org.freedesktop.DBus.Error.BadAddress",     "System.Error.ENOENT",
      "System.Error.EINVAL",                       "System.Error.ENOMEDIUM",
      "System.Error.EIO",                          "System.Error.ECONNRESET",
      // The address a process without a session bus gives itself ("disabled:").
      "System.Error.ECONNREFUSED",
      "System.Error.EPIPE",                        "System.Error.ENXIO",
      // XDG_RUNTIME_DIR without a bus socket in it.
      "org.freedesktop.DBus.Error.FileNotFound",
  };
  for (std::string_view name : names)
    if (error.getName() == name) return true;
  return false;
}

}  // namespace

// The index returned is the case number in apply_value, so reordering `rows` means renumbering the
// cases there.
std::optional<std::size_t> row_of(std::string_view name_space, std::string_view key) {
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (rows[i].name_space == name_space && rows[i].key == key) return i;
  return std::nullopt;
}

// Only an unsigned 1 or 2 names a scheme. Other numbers, and a signed 1, give unknown.
core::items::ColorScheme color_scheme_of(const SettingValue& value) {
  if (const auto* number = std::get_if<std::uint32_t>(&value.value)) {
    if (*number == 1) return core::items::ColorScheme::dark;
    if (*number == 2) return core::items::ColorScheme::light;
  }
  return core::items::ColorScheme::unknown;
}

std::optional<core::graphics::Color> accent_of(const SettingValue& value) {
  const auto* rgb = std::get_if<SettingValue::Rgb>(&value.value);
  if (!rgb) return std::nullopt;
  // Rounds to the nearest step with exact halves going down: 0.25 gives 63.75, which becomes 64.25
  // and is cut to 64, while 0.5 gives 127.5 and is cut to 127.
  auto channel = [](double component) {
    float product = static_cast<float>(component) * 255.0f;
    if (std::fmod(product, 1.0f) > 0.5f) product += 0.5f;
    // NaN is the one value unequal to itself. It would pass through the clamp, and converting it
    // to an integer is undefined.
    if (!(product == product)) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::clamp(product, 0.0f, 255.0f));
  };
  return core::graphics::Color{channel((*rgb)[0]), channel((*rgb)[1]), channel((*rgb)[2]), 255};
}

std::optional<float> font_pixels_of(const SettingValue& value) {
  const auto* name = std::get_if<std::string>(&value.value);
  if (!name) return std::nullopt;
  std::string_view text = trimmed(*name);
  if (text.empty()) return std::nullopt;
  // Walks back to the last space, so "Sans Bold 12" leaves "12". A name that is one word is tried
  // as a whole.
  std::size_t start = text.size();
  while (start > 0 && !is_space(text[start - 1])) --start;
  const std::string_view word = text.substr(start);
  float points = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), points);
  // The number must fill the word: "12px" stops at "p" and is refused.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", which must not become a font size.
  if (!std::isfinite(points) || !(points > 0)) return std::nullopt;
  // 72 points and 96 pixels to the inch: 12 points become 16 pixels.
  return points * 96.0f / 72.0f;
}

// Takes a signed integer or decimal text, such as 400 or " +400 ". An unsigned value is refused,
// as are zero and negative numbers.
std::optional<std::chrono::milliseconds> positive_millis(const SettingValue& value) {
  std::int64_t number = 0;
  if (const auto* integer = std::get_if<std::int32_t>(&value.value)) {
    number = *integer;
  } else if (const auto* text = std::get_if<std::string>(&value.value)) {
    std::string_view digits = trimmed(*text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
      // Checked after each digit, so a long string of digits is refused well before the 64-bit
      // number could overflow. 2147483648 still passes here, since with a minus sign it is the
      // lowest 32-bit value; without one the check below refuses it.
      if (number > 2147483648LL) return std::nullopt;
    }
    if (negative) number = -number;
    if (number > 2147483647LL) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (number <= 0) return std::nullopt;
  return std::chrono::milliseconds(number);
}

namespace {

// What a look-and-feel setting changes is seen at once in every window, not at its next input.
void repaint_windows(const std::weak_ptr<SharedBackendData>& shared) {
  if (auto data = shared.lock())
    for (const auto& adapter : data->active_adapters()) adapter->request_redraw();
}

// Case numbers are indices into `rows`. A value that does not convert leaves the earlier setting
// alone, except in row 0, where it sets the scheme to unknown.
void apply_value(std::size_t row, const SettingValue& value, const std::weak_ptr<core::context::TarnoContextInner>& context,
                 const std::weak_ptr<SharedBackendData>& shared) {
  switch (row) {
    case 0: {
      const core::items::ColorScheme scheme = color_scheme_of(value);
      if (auto alive = context.lock()) core::context::TarnoContext(alive).set_color_scheme(scheme);
      if (auto data = shared.lock()) {
        for (const auto& adapter : data->active_adapters()) {
          // An adapter may have no native window yet, and is then passed over. An unknown scheme
          // is handed on as no theme.
          if (const auto native = adapter->native_window())
            native->set_theme(scheme == core::items::ColorScheme::dark    ? std::optional(NativeTheme::dark)
                              : scheme == core::items::ColorScheme::light ? std::optional(NativeTheme::light)
                                                                          : std::nullopt);
        }
      }
      return;
    }
    case 1:
      if (const auto accent = accent_of(value)) {
        if (auto alive = context.lock()) alive->platform_context->accent_color.set(*accent);
      }
      return;
    case 2:
      if (const auto pixels = font_pixels_of(value)) {
        if (auto alive = context.lock()) core::context::TarnoContext(alive).set_default_font_size(*pixels);
      }
      return;
    case 3:
      if (const auto* blink = std::get_if<bool>(&value.value)) {
        if (auto data = shared.lock()) data->cursor_blink = *blink;
      }
      return;
    case 4:
      if (const auto cycle = positive_millis(value)) {
        if (auto data = shared.lock()) data->cursor_flash_cycle = *cycle;
      }
      return;
    // Two desktops' keys for the same interval: if both give a usable value, the one applied last
    // stands.
    case 5:
    case 6:
      if (const auto interval = positive_millis(value)) {
        if (auto data = shared.lock()) data->click_interval = *interval;
      }
      return;
    default:
      return;
  }
}

}  // namespace

void apply(std::size_t row, const SettingValue& value, const std::weak_ptr<core::context::TarnoContextInner>& context,
           const std::weak_ptr<SharedBackendData>& shared) {
  apply_value(row, value, context, shared);
  // Scheme, accent and font size change what is drawn; the later rows only change timings.
  if (row <= 2) repaint_windows(shared);
}

// Owned jointly by the Watcher and the thread's closure. The weak pointers keep the thread from
// prolonging the life of the context or the backend data.
struct Watcher::State {
  std::weak_ptr<core::context::TarnoContextInner> context;
  std::weak_ptr<SharedBackendData> shared;
  std::shared_ptr<ProxyChannel> channel;
  // Guards `stopping` and `connection`, which the watcher thread and the destructor both use.
  std::mutex mutex;
  bool stopping = false;
  // Not owned: the bus belongs to a local of run().
  sdbus::IConnection* connection = nullptr;

  // Runs `work` on the UI thread; dropped when the loop is gone.
  void post(core::context::EventLoopClosure work) { (void)channel->post({TarnoEvent::RunClosure{std::move(work)}}); }
  void clear_pending() {
    post([shared = shared] {
      if (auto data = shared.lock()) data->xdg_settings_pending = false;
    });
  }
  // The closure takes its own copies of the weak pointers and the value, not `this`, so it can
  // still run after the State is gone.
  void post_value(std::size_t row, SettingValue value) {
    post([context = context, shared = shared, row, value = std::move(value)] { apply(row, value, context, shared); });
  }
  void run();
};

void Watcher::State::run() {
  try {
    std::unique_ptr<sdbus::IConnection> bus = sdbus::createSessionBusConnection();
    std::unique_ptr<sdbus::IProxy> proxy = sdbus::createProxy(*bus, portal_name, portal_path);
    // Subscribed before the reads are sent, so a change made while they are in flight is not
    // missed.
    proxy->uponSignal("SettingChanged")
        .onInterface(settings_interface)
        .call([this](const std::string& name_space, const std::string& key, const sdbus::Variant& value) {
          if (const auto row = row_of(name_space, key)) post_value(*row, decode(value, true));
        });
    proxy->finishRegistration();
    // The reads are in flight together, and an answer that comes late is still applied. The
    // answers come in the loop below, on this thread.
    std::size_t unanswered = std::size(rows);
    sdbus::IProxy& portal = *proxy;
    // A std::function so that the reply handler can call it again by name. The handlers hold this
    // function, the counter and the proxy by reference, so these locals have to outlast the loop
    // below.
    std::function<void(std::size_t, const char*)> read = [&](std::size_t row, const char* method) {
      const std::string name_space(rows[row].name_space), key(rows[row].key);
      portal.callMethodAsync(method)
          .onInterface(settings_interface)
          .withArguments(name_space, key)
          .uponReplyInvoke([&, row, method](const sdbus::Error* error, sdbus::Variant value) {
            // An older portal lacks "ReadOne". Returning here leaves the count alone, as the row
            // is still unanswered until "Read" replies.
            if (error && std::string_view(method) == "ReadOne" &&
                error->getName() == "org.freedesktop.DBus.Error.UnknownMethod") {
              read(row, "Read");
              return;
            }
            // A setting the portal cannot read keeps its value.
            if (!error) post_value(row, decode(value, true));
            // Failed reads count too, so with seven rows the seventh final reply ends the wait
            // even if some were errors. The value is posted first, ahead of the clearing of the
            // flag.
            if (--unanswered == 0) clear_pending();
          });
    };
    for (std::size_t row = 0; row < std::size(rows); ++row) read(row, "ReadOne");
    {
      // Settles the race with the destructor: either it has set `stopping` already and the loop is
      // never entered, or it will find the connection here and can end the loop.
      std::lock_guard lock(mutex);
      if (stopping) return;
      connection = bus.get();
    }
    bus->enterEventLoop();
    // Once the loop has returned, the pointer is cleared under the mutex before `bus` is destroyed
    // at the end of this block.
    std::lock_guard lock(mutex);
    connection = nullptr;
  } catch (const sdbus::Error& error) {
    if (!silent(error)) {
      post([context = context, text = error.getName() + ": " + error.getMessage()] {
        if (auto alive = context.lock())
          core::context::TarnoContext(alive).platform().debug_log("Error watching for xdg desktop settings: " + text);
      });
    }
    // No further answers will come, so window creation need not wait for the timeout.
    clear_pending();
  }
}

std::unique_ptr<Watcher> Watcher::spawn(std::weak_ptr<core::context::TarnoContextInner> context,
                                        const std::shared_ptr<SharedBackendData>& shared) {
  std::unique_ptr<Watcher> watcher(new Watcher());
  auto state = std::make_shared<State>();
  state->context = std::move(context);
  state->shared = shared;
  state->channel = shared->proxy_channel;
  // Raised before the thread starts, so that a quick failure or answer cannot clear the flag
  // before it is set.
  shared->xdg_settings_pending = true;
  // The half-second limit counts from when the loop runs.
  state->post([shared = std::weak_ptr<SharedBackendData>(shared)] {
    core::timers::Timer::single_shot(500ms, [shared] {
      if (auto data = shared.lock()) data->xdg_settings_pending = false;
    });
  });
  watcher->state_ = state;
  watcher->thread_ = std::thread([state] { state->run(); });
  return watcher;
}

// The join stays outside the locked block: run() takes the same mutex when its loop ends, and
// joining with it held would deadlock.
Watcher::~Watcher() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    if (state_->connection) state_->connection->leaveEventLoop();
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace i_tarno_backend_desktop::xdg_desktop_settings
