// Desktop settings from a portal of the test's own on a private session bus.
#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/session_bus.h"
#include "backends/desktop/xdg_settings.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;
using xdg_desktop_settings::SettingValue;

TEST(DesktopSettings, ValuesDecodeAsThePortalDefinesThem) {
  using core::items::ColorScheme;
  EXPECT_EQ(xdg_desktop_settings::color_scheme_of({std::uint32_t{1}}), ColorScheme::dark);
  EXPECT_EQ(xdg_desktop_settings::color_scheme_of({std::uint32_t{2}}), ColorScheme::light);
  // A number past the two known schemes falls back to unknown instead of failing.
  EXPECT_EQ(xdg_desktop_settings::color_scheme_of({std::uint32_t{3}}), ColorScheme::unknown);
  // The type counts as well as the number: a signed 1 is not taken for the unsigned 1 that means
  // dark.
  EXPECT_EQ(xdg_desktop_settings::color_scheme_of({std::int32_t{1}}), ColorScheme::unknown);
  // 0.5 × 255 is 127.5 and is expected as 127, while 0.25 × 255 is 63.75 and is expected as 64.
  // Neither plain truncation nor rounding halves up gives both, so a change to the conversion
  // shows here.
  EXPECT_EQ(xdg_desktop_settings::accent_of({SettingValue::Rgb{0.5, 0.25, 1.0}}), (core::graphics::Color{127, 64, 255, 255}));
  // Channels outside 0 to 1 are clamped: 2.0 gives 255 and -1.0 gives 0. The colour is not
  // rejected as a whole.
  EXPECT_EQ(xdg_desktop_settings::accent_of({SettingValue::Rgb{2.0, -1.0, 0.0}}), (core::graphics::Color{255, 0, 0, 255}));
  EXPECT_EQ(xdg_desktop_settings::accent_of({std::uint32_t{1}}), std::nullopt);
  // The size is the number at the end of the font name, in points, turned into pixels at 96 per
  // inch with 72 points to the inch: 10.5 × 96 / 72 = 14. A bare number is enough; a name without
  // a number, a zero or negative size and an empty text give none.
  const std::pair<std::string, std::optional<float>> fonts[] = {
      {"Cantarell 11", 11 * 96.0f / 72.0f}, {"Sans 10.5", 14.0f},       {"11", 11 * 96.0f / 72.0f},
      {"Noto Sans Bold", std::nullopt},     {"Sans 0", std::nullopt},  {"Sans -3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, pixels] : fonts) EXPECT_EQ(xdg_desktop_settings::font_pixels_of({name}), pixels) << name;
  // Text is accepted with spaces around it or a leading plus, but not with a unit after it.
  // 2147483648 is one more than a signed 32-bit number holds and gives none instead of wrapping.
  // Zero, negative and unsigned values give none too.
  const std::pair<SettingValue, std::optional<std::chrono::milliseconds>> millis[] = {
      {{std::int32_t{1200}}, 1200ms},         {{std::int32_t{0}}, std::nullopt},   {{std::int32_t{-5}}, std::nullopt},
      {{std::string(" 800 ")}, 800ms},        {{std::string("+800")}, 800ms},      {{std::string("800ms")}, std::nullopt},
      {{std::string("2147483648")}, std::nullopt}, {{std::string("+")}, std::nullopt}, {{std::uint32_t{5}}, std::nullopt},
  };
  for (const auto& [value, expected] : millis) EXPECT_EQ(xdg_desktop_settings::positive_millis(value), expected);
  // The result is a position in the table of watched settings, so putting a row before this one
  // changes the expected 6.
  EXPECT_EQ(xdg_desktop_settings::row_of("org.kde.kdeglobals.KDE", "DoubleClickInterval"), 6u);
  EXPECT_EQ(xdg_desktop_settings::row_of("org.freedesktop.appearance", "contrast"), std::nullopt);
  // Namespaces are compared with their case: a capital A is enough to miss the row.
  EXPECT_EQ(xdg_desktop_settings::row_of("org.freedesktop.Appearance", "color-scheme"), std::nullopt);
}

constexpr const char* settings_interface = "org.freedesktop.portal.Settings";

// The portal's settings interface: "ReadOne" (unless told otherwise), "Read" and
// "SettingChanged", over values the test gives.
class FakePortal {
 public:
  // With `delay`, each read is answered that long after it came, all of them at once.
  FakePortal(std::map<std::pair<std::string, std::string>, sdbus::Variant> values, bool with_read_one,
             std::chrono::milliseconds delay = std::chrono::milliseconds::zero())
      : values_(std::move(values)) {
    // The bus is dereferenced without a check, so a portal may be made only where the private bus
    // runs. The DesktopPortal fixture skips its tests otherwise.
    connection_ = sdbus::createSessionBusConnectionWithAddress(SessionBus::get()->address());
    connection_->requestName("org.freedesktop.portal.Desktop");
    object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
    // The lookup takes the mutex itself, and std::mutex is not recursive, so a caller must not
    // hold it already. It returns a copy made under the lock. The error it throws for an unlisted
    // setting becomes the D-Bus error reply.
    auto lookup = [this](const std::string& name_space, const std::string& key) {
      std::lock_guard lock(mutex_);
      auto found = values_.find({name_space, key});
      if (found == values_.end()) throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return found->second;
    };
    if (with_read_one && delay.count() > 0) {
      // Taking an sdbus::Result makes the method asynchronous: the handler stores the pending
      // reply and returns, which leaves the connection's event loop free for the next read.
      // Sleeping here instead would add the delays up, one read after another.
      object_->registerMethod("ReadOne").onInterface(settings_interface).implementedAs(
          [this, delay](sdbus::Result<sdbus::Variant>&& result, std::string name_space, std::string key) {
            std::lock_guard lock(mutex_);
            // The due time counts from the arrival of the read. The delay is the same for each, so
            // the list stays sorted by time and its front is the next one due.
            late_.push_back({std::chrono::steady_clock::now() + delay, std::move(result), {std::move(name_space), std::move(key)}});
          });
      // One thread answers each read when its time comes, in the order they came.
      answering_ = std::thread([this, lookup] {
        for (;;) {
          std::optional<Late> due;
          {
            std::lock_guard lock(mutex_);
            // Stopping waits until the list is empty, so reads already taken in still get their
            // replies before the thread ends.
            if (stop_ && late_.empty()) return;
            if (!late_.empty() && late_.front().at <= std::chrono::steady_clock::now()) {
              // The entry is moved out under the lock and answered after it is released, because
              // the lookup below locks the same mutex and would deadlock.
              due.emplace(std::move(late_.front()));
              late_.erase(late_.begin());
            }
          }
          if (!due) {
            // With nothing due the thread polls, so a reply can come some 5 ms later than its
            // delay.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
          }
          // The synchronous methods leave a thrown error to the library, but on this thread it
          // would end the process. It has to be caught and sent as the reply.
          try {
            due->result.returnResults(lookup(due->setting.first, due->setting.second));
          } catch (const sdbus::Error& error) {
            due->result.returnError(error);
          }
        }
      });
    } else if (with_read_one) {
      object_->registerMethod("ReadOne").onInterface(settings_interface).implementedAs(
          [lookup](const std::string& name_space, const std::string& key) { return lookup(name_space, key); });
    }
    object_->registerMethod("Read").onInterface(settings_interface).implementedAs(
        [lookup](const std::string& name_space, const std::string& key) { return sdbus::Variant(lookup(name_space, key)); });
    object_->registerSignal("SettingChanged").onInterface(settings_interface).withParameters<std::string, std::string, sdbus::Variant>();
    object_->finishRegistration();
    // The loop starts last, on a thread of its own, so calls are dispatched after the methods and
    // the signal are registered. From here on the handlers run beside the test's thread.
    connection_->enterEventLoopAsync();
  }
  // The order matters: the answering thread replies through the connection, so it is told to stop
  // and joined before the event loop ends. The lock is released before the join, since the thread
  // needs it to see the flag. Destruction can therefore take up to the delay of the last read.
  ~FakePortal() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    if (answering_.joinable()) answering_.join();
    connection_->leaveEventLoop();
  }
  // Sends the signal without touching the stored values, so a read after a change still returns
  // what the portal was made with.
  void change(const std::string& name_space, const std::string& key, const sdbus::Variant& value) {
    object_->emitSignal("SettingChanged").onInterface(settings_interface).withArguments(name_space, key, value);
  }
  // The unique names on the bus, the portal's and the test's among them.
  std::size_t connections() {
    auto proxy = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::vector<std::string> names;
    proxy->callMethod("ListNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
    // The bus gives each connection one unique name, which starts with a colon. Names such as the
    // portal's requested one are left out, so a connection that owns both kinds counts once.
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == ':'; }));
  }

 private:
  // Guards the values, the list of late reads and the stop flag, which the event loop's thread,
  // the answering thread and the destructor share.
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, sdbus::Variant> values_;
  std::unique_ptr<sdbus::IConnection> connection_;
  // Declared after the connection and so destroyed before it, as the object is registered on that
  // connection.
  std::unique_ptr<sdbus::IObject> object_;
  // A read that still waits for its reply: when it is due, the means to answer it, and the
  // namespace and key it asked for.
  struct Late {
    std::chrono::steady_clock::time_point at;
    sdbus::Result<sdbus::Variant> result;
    std::pair<std::string, std::string> setting;
  };
  std::vector<Late> late_;
  bool stop_ = false;
  // Started only for a portal with "ReadOne" and a delay, hence the joinable check in the
  // destructor.
  std::thread answering_;
};

class DesktopPortal : public OnXServer {
 public:
  static void SetUpTestSuite() {
    OnXServer::SetUpTestSuite();
    SessionBus::get();
  }
  void SetUp() override {
    OnXServer::SetUp();
    // A skip in the base fixture returns from its own SetUp alone, so it has to be asked for here
    // before the bus is looked at.
    if (IsSkipped()) return;
    if (!SessionBus::get()) GTEST_SKIP() << "no private session bus: dbus-daemon did not start (package dbus)";
  }
};

// The values come in different types on purpose: the blink time is a signed number, the
// double-click interval a text. There is no font name, so a read of that setting is answered with
// the NotFound error, which the others must survive.
std::map<std::pair<std::string, std::string>, sdbus::Variant> desktop_values() {
  return {
      {{"org.freedesktop.appearance", "color-scheme"}, sdbus::Variant(std::uint32_t{1})},
      {{"org.freedesktop.appearance", "accent-color"}, sdbus::Variant(sdbus::Struct<double, double, double>(0.5, 0.25, 1.0))},
      {{"org.gnome.desktop.interface", "cursor-blink"}, sdbus::Variant(false)},
      {{"org.gnome.desktop.interface", "cursor-blink-time"}, sdbus::Variant(std::int32_t{1200})},
      {{"org.kde.kdeglobals.KDE", "DoubleClickInterval"}, sdbus::Variant(std::string("400"))},
  };
}

void expect_desktop_values(Backend& backend) {
  const core::context::TarnoContext& context = *core::context::current_context();
  EXPECT_EQ(context.color_scheme(), core::items::ColorScheme::dark);
  EXPECT_EQ(context.platform_context().accent_color.get(), (core::graphics::Color{127, 64, 255, 255}));
  // The backend reports no blinking because "cursor-blink" is false, although the cycle of 1200 ms
  // is stored. The next check reads the stored value, which has to outlast the switch so that
  // turning blinking on again can use it.
  EXPECT_EQ(backend.cursor_flash_cycle(), std::chrono::nanoseconds::zero()) << "blinking is off";
  EXPECT_EQ(backend.shared()->cursor_flash_cycle, 1200ms);
  EXPECT_EQ(backend.click_interval(), 400ms);
}

TEST_F(DesktopPortal, TheSettingsAreReadAtStartAndFollowTheirChanges) {
  FakePortal portal(desktop_values(), true);
  with_desktop([&](Backend& backend) {
    ASSERT_TRUE(pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 2000ms));
    // The condition is never true, so this simply runs the loop for 50 ms and lets what is still
    // queued arrive.
    pump_until(backend, [] { return false; }, 50ms);
    expect_desktop_values(backend);
    // The first two changes name settings that are not watched and must do no harm. The colour
    // scheme goes last because signals of one connection arrive in the order they were sent: once
    // it is seen, the others have come too.
    portal.change("org.freedesktop.appearance", "contrast", sdbus::Variant(std::uint32_t{1}));
    portal.change("org.freedesktop.Appearance", "color-scheme", sdbus::Variant(std::uint32_t{2}));
    portal.change("org.gnome.desktop.interface", "cursor-blink", sdbus::Variant(true));
    portal.change("org.freedesktop.appearance", "color-scheme", sdbus::Variant(std::uint32_t{2}));
    const core::context::TarnoContext& context = *core::context::current_context();
    ASSERT_TRUE(pump_until(backend, [&] { return context.color_scheme() == core::items::ColorScheme::light; }));
    // Needs no wait of its own, as the blink change was sent before the colour scheme waited for
    // above. The 1200 ms come from the first reading; no signal repeated them.
    EXPECT_EQ(backend.cursor_flash_cycle(), 1200ms);
  });
}

TEST_F(DesktopPortal, AChangedLookIsPaintedAtOnceAndTheFontSizeBecomesTheDefault) {
  auto values = desktop_values();
  // 12 × 96 / 72 = 16, the default font size waited for below.
  values[{"org.gnome.desktop.interface", "font-name"}] = sdbus::Variant(std::string("Cantarell Bold 12"));
  FakePortal portal(values, true);
  with_desktop([&](Backend& backend) {
    ASSERT_TRUE(pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 5000ms));
    const core::context::TarnoContext& context = *core::context::current_context();
    ASSERT_TRUE(pump_until(backend, [&] { return context.default_font_size() == 16.0f; }))
        << "12 points are 16 pixels";
    // The windows' backgrounds follow the accent colour, as a style's binding would.
    ShownWindow first(backend, 60, 40), second(backend, 60, 40);
    for (ShownWindow* shown : {&first, &second}) {
      core::testing::ItemsTree::of(shown->tree).item<core::items::WindowItem>(shown->root).background.set_binding(
          [] { return core::graphics::Brush(core::context::current_context()->platform_context().accent_color.get()); });
    }
    ASSERT_TRUE(pump_until(backend, [&] { return first.on_screen() && second.on_screen(); }, 10000ms));
    // Frames that are already asked for are drawn first, or they would be counted as the answer to
    // the change of accent colour.
    pump_until(backend, [&] { return !first.adapter->pending_redraw() && !second.adapter->pending_redraw(); }, 2000ms);
    // A loaded machine's server may still bring frames: the counts are taken once a
    // quarter of a second went by without one, so that only the change can bring the next.
    std::size_t first_frames = first.glue().presented_frames(), second_frames = second.glue().presented_frames();
    // A new frame in either window takes new counts and starts the quarter of a second again. With
    // passes of 50 ms the loop ends after about five without a frame.
    for (auto quiet_since = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quiet_since < 250ms;) {
      pump_until(backend, [] { return false; }, 50ms);
      if (first.glue().presented_frames() == first_frames && second.glue().presented_frames() == second_frames)
        continue;
      first_frames = first.glue().presented_frames();
      second_frames = second.glue().presented_frames();
      quiet_since = std::chrono::steady_clock::now();
    }
    portal.change("org.freedesktop.appearance", "accent-color", sdbus::Variant(sdbus::Struct<double, double, double>(1.0, 0.0, 0.0)));
    // Each pass sleeps until the loop's next event, as the running loop does, and no input
    // comes: the change itself wakes the loop and repaints, long before a pass's own end.
    constexpr auto pass = 20000ms;
    const auto start = std::chrono::steady_clock::now();
    // Both counts must have grown past the quiet ones and the colour must be the new one, so a
    // repaint of a single window is not enough.
    const auto repainted_red = [&] {
      return context.platform_context().accent_color.get() == core::graphics::Color{255, 0, 0, 255} &&
             first.glue().presented_frames() > first_frames && second.glue().presented_frames() > second_frames;
    };
    while (!repainted_red() && std::chrono::steady_clock::now() - start < pass) {
      // This may sleep for the full 20 seconds if nothing wakes the loop. The time then exceeds
      // the limit checked after the loop, so a missed wake-up fails the test instead of being
      // hidden by short polling.
      auto pumped = backend.process_events(pass);
      ASSERT_TRUE(pumped) << pumped.error().to_string();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, pass) << "every window repainted without any input";
    EXPECT_EQ(context.platform_context().accent_color.get(), (core::graphics::Color{255, 0, 0, 255}));
    // 15 × 96 / 72 = 20, so a later change reaches the default font size as the first reading did.
    portal.change("org.gnome.desktop.interface", "font-name", sdbus::Variant(std::string("Sans 15")));
    EXPECT_TRUE(pump_until(backend, [&] { return context.default_font_size() == 20.0f; }));
  });
}

TEST_F(DesktopPortal, APortalThatAnswersAfterASecondAndAHalfIsHeardForEverySetting) {
  FakePortal portal(desktop_values(), true, 1500ms);
  with_desktop([&](Backend& backend) {
    const auto start = std::chrono::steady_clock::now();
    const core::context::TarnoContext& context = *core::context::current_context();
    // The reads wait together: the last answer comes about 1.5 s after the start, not 7 × 1.5 s.
    ASSERT_TRUE(pump_until(
        backend,
        [&] {
          return context.color_scheme() == core::items::ColorScheme::dark && backend.click_interval() == 400ms &&
                 backend.shared()->cursor_flash_cycle == 1200ms &&
                 context.platform_context().accent_color.get() == core::graphics::Color{127, 64, 255, 255};
        },
        5000ms));
    // The bound leaves a slow machine 3 s beyond the delay, yet lies far below the 10.5 s that
    // seven reads in turn would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4500ms);
    // The condition above does not cover "cursor-blink", whose answer may still be on its way. The
    // checks below need it, as they expect blinking to be off.
    pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 2000ms);
    expect_desktop_values(backend);
  });
}

// Without an address, and with the one a process without a session bus gives itself.
TEST_F(DesktopPortal, ARuntimeFolderWithoutABusIsSilent) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The text is copied before the variable changes, as the pointer may not outlive that.
  // Afterwards the pointer only tells whether the variable was set, so that an unset one is unset
  // again and not left empty.
  const std::string address = saved ? saved : "";
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtime = saved_runtime ? saved_runtime : "";
  // Without an address the session bus is looked for as a socket in the runtime folder. An empty
  // folder makes sure that the bus of the user running the tests is not found there.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("tarno-no-bus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  ::setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  ::testing::internal::CaptureStderr();
  // The null entry stands for an unset variable. Both rounds write to the same capture, so a
  // message from either fails the check at the end.
  for (const char* no_bus : {static_cast<const char*>(nullptr), "disabled:"}) {
    if (no_bus) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus, 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    with_desktop([&](Backend& backend) {
      // The pending flag must clear even though no portal can answer, or start-up would look
      // unfinished for good.
      ASSERT_TRUE(pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 2000ms));
      // Gives a late complaint time to be written before the capture ends.
      pump_until(backend, [] { return false; }, 100ms);
    });
  }
  const std::string written = ::testing::internal::GetCapturedStderr();
  if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (saved_runtime) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::filesystem::remove_all(empty);
  // Just this message is ruled out; other output of the libraries does not fail the test.
  EXPECT_EQ(written.find("Error watching for xdg desktop settings"), std::string::npos) << written;
}

TEST_F(DesktopPortal, APortalWithoutReadOneIsReadThroughRead) {
  // With false "ReadOne" is not registered, so a call to it fails as an unknown method and the
  // values can only come through "Read".
  FakePortal portal(desktop_values(), false);
  with_desktop([&](Backend& backend) {
    ASSERT_TRUE(pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 2000ms));
    pump_until(backend, [] { return false; }, 50ms);
    expect_desktop_values(backend);
  });
}

TEST_F(DesktopPortal, ANewBindingLeavesTheBusWithTheEarlierWatcher) {
  FakePortal portal(desktop_values(), true);
  with_desktop([&](Backend& backend) {
    ASSERT_TRUE(pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 2000ms));
    const std::size_t before = portal.connections();
    // Binding the same context again starts a second watcher and sets the pending flag anew, which
    // the next line waits on. If the first watcher stayed, the bus would list one connection more
    // than before.
    backend.bind_context(core::context::current_context()->downgrade());
    ASSERT_TRUE(pump_until(backend, [&] { return !backend.shared()->xdg_settings_pending; }, 2000ms));
    // The earlier connection may close a little after the new reading is done, so the count is
    // taken 100 ms later.
    pump_until(backend, [] { return false; }, 100ms);
    EXPECT_EQ(portal.connections(), before) << "the first watcher's connection is gone, the second's came";
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
