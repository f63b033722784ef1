#include "core/context/tarno_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "core/animations/animation_driver.h"
#include "core/debug_log.h"
#include "core/items/simple_items.h"
#include "core/items/system_tray/system_tray_icon.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::context {
namespace {

using namespace std::chrono_literals;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;

TEST(TarnoContext, UpdateAdvancesSlowedClockThenRunsChangeHandlers) {
  setenv("TARNO_SLOW_ANIMATIONS", "4", 1);
  on_fresh_thread([] {
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    state->now = std::chrono::nanoseconds{8'000'000};
    ASSERT_TRUE(set_platform(std::make_unique<TestPlatform>(state, false)));
    EXPECT_EQ(animations::current_tick(), animations::Instant{2'000'000});

    properties::ChangeTracker tracker;
    std::uint64_t seen = 0;
    tracker.init<std::uint64_t>(
        0, [](int) { return animations::current_tick().nanoseconds; },
        [&](int, const std::uint64_t& tick) { seen = tick; }, properties::ChangeTrackerMode::immediate);
    state->now = std::chrono::nanoseconds{40'000'000};
    update_timers_and_animations();
    EXPECT_EQ(seen, 10'000'000u);
  });
  unsetenv("TARNO_SLOW_ANIMATIONS");
}

TEST(TarnoContext, WithoutContextStepsRunAtTimeZero) {
  on_fresh_thread([] {
    properties::Property<int> p(0);
    int calls = 0;
    properties::ChangeTracker tracker;
    tracker.init<int>(
        0, [&](int) { return p.get(); }, [&](int, const int&) { ++calls; },
        properties::ChangeTrackerMode::immediate);
    p.set(1);
    update_timers_and_animations();
    EXPECT_EQ(current_context(), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(animations::current_tick(), animations::Instant{0});
  });
}

TEST(TarnoContext, FormatNumberPrecision) {
  struct Case {
    double value;
    std::uint32_t precision;
    char32_t separator;
    const char* expected;
  };
  const Case cases[] = {
      {0.000123, 2, U',', "0,00012"},
      {123456, 2, U',', "1.2e5"},
      {123456, 0, U'.', "123456"},
      {1.5, 0, U',', "1,5"},
      {0, 2, U'.', "0.0e0"},
      {std::nan(""), 2, U'.', "NaN"},
      {12.345, 3, U'.', "12.3"},
      {12.345, 2, U'.', "12"},
      {-0.5, 3, U'.', "-0.500"},
      {0.0000001234, 3, U'.', "1.23e-7"},
      {1234567, 3, U'.', "1.23e6"},
      {999, 3, U'.', "999"},
      {1000, 3, U'.', "1.00e3"},
      // A precision from a design never stops the program, in either notation.
      {1e300, 70000, U'.', "Formatting argument out of range"},
      {0.5, 70000, U'.', "Formatting argument out of range"},
      {0, 70000, U'.', "Formatting argument out of range"},
      {0.5, 4000000000u, U',', "Formatting argument out of range"},
  };
  on_fresh_thread([&cases] {
    ASSERT_TRUE(TestPlatform::install(false));
    const TarnoContext& context = *current_context();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.precision));
      context.set_locale_decimal_separator(c.separator);
      EXPECT_EQ(context.format_number_precision(c.value, c.precision).as_str(), c.expected);
    }
  });
}

TEST(TarnoContext, ColorSchemeIsTrackedAndNotifiesOnlyOnChange) {
  on_fresh_thread([] {
    ASSERT_TRUE(TestPlatform::install(false));
    const TarnoContext& context = *current_context();
    int evaluations = 0;
    properties::Property<bool> dark;
    dark.set_binding([&] {
      ++evaluations;
      return context.color_scheme() == items::ColorScheme::dark;
    });
    EXPECT_FALSE(dark.get());
    context.set_color_scheme(items::ColorScheme::dark);
    EXPECT_TRUE(dark.get());
    context.set_color_scheme(items::ColorScheme::dark);
    EXPECT_TRUE(dark.get());
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(context.motion_preference(), 0);
  });
}

TEST(TarnoContext, ATrayIconKnowingItsSchemeOverridesThePlatformsForItsTree) {
  on_fresh_thread([] {
    ASSERT_TRUE(TestPlatform::install(false));
    const TarnoContext& context = *current_context();
    context.set_color_scheme(items::ColorScheme::light);
    using testing::ItemsTree;
    item_tree::ItemTreeRc tray = ItemsTree::make();
    items::SystemTrayIcon& icon = ItemsTree::of(tray).item<items::SystemTrayIcon>(ItemsTree::of(tray).add<items::SystemTrayIcon>(0));
    item_tree::ItemTreeRc plain = ItemsTree::make();
    ItemsTree::of(plain).add<items::Empty>(0);
    items::ColorScheme seen = items::ColorScheme::unknown;
    properties::Property<bool> follows;
    follows.set_binding([&] {
      seen = context.color_scheme(tray);
      return true;
    });

    struct Case {
      items::ColorScheme icon;
      items::ColorScheme tray_tree, plain_tree;
    };
    for (const Case& c : {Case{items::ColorScheme::dark, items::ColorScheme::dark, items::ColorScheme::light},
                          Case{items::ColorScheme::unknown, items::ColorScheme::light, items::ColorScheme::light}}) {
      SCOPED_TRACE(static_cast<int>(c.icon));
      icon.color_scheme.set(c.icon);
      (void)follows.get();
      EXPECT_EQ(seen, c.tray_tree);
      EXPECT_EQ(context.color_scheme(plain), c.plain_tree);
    }
    EXPECT_EQ(context.color_scheme(item_tree::ItemTreeRc()), items::ColorScheme::light);
  });
}

TEST(TarnoContext, KeepAliveQuitsTheLoopWithTheLastWindow) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    const TarnoContext& context = *current_context();
    {
      KeepAlive first(context);
      {
        KeepAlive second(context);
        KeepAlive moved = std::move(second);
      }
      EXPECT_EQ(state->quit_requests, 0);
    }
    EXPECT_EQ(state->quit_requests, 1);
    // Off: the count is raised once for good and hiding the last window keeps the loop.
    context.platform().set_event_loop_quit_on_last_window_closed(false);
    { KeepAlive window(context); }
    EXPECT_EQ(state->quit_requests, 1);
  });
}

TEST(TarnoContext, QuitOnLastWindowClosedTrueChangesNothing) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    const TarnoContext& context = *current_context();
    context.platform().set_event_loop_quit_on_last_window_closed(true);
    EXPECT_EQ(context.platform_context().window_count, 0);
    { KeepAlive window(context); }
    EXPECT_EQ(state->quit_requests, 1);
  });
}

TEST(TarnoContext, LogMessagesGoToTheHandlerElseThePlatformElseStandardError) {
  on_fresh_thread([] {
    ::testing::internal::CaptureStderr();
    debug_log::log_message("before any platform");
    debug_log::log_message("second line");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "before any platform\nsecond line\n");

    auto state = TestPlatform::install(false);
    ASSERT_TRUE(state);
    const TarnoContext& context = *current_context();
    debug_log::log_message("to the platform");
    EXPECT_EQ(state->debug_lines, (std::vector<std::string>{"to the platform"}));

    std::vector<debug_log::LogMessage> received;
    EXPECT_FALSE(context.set_log_message_handler([&](const debug_log::LogMessage& m) {
      received.push_back(m);
      // A handler may log in turn.
      if (m.text == "outer") debug_log::log_message("inner");
    }));
    debug_log::log_message(debug_log::LogMessage{"outer", "a.tarno", 3, 7, 0});
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].file, "a.tarno");
    EXPECT_EQ(received[0].line, 3u);
    EXPECT_EQ(received[0].column, 7u);
    EXPECT_EQ(received[0].kind, 0);
    EXPECT_EQ(received[1].text, "inner");
    EXPECT_EQ(received[1].file, std::nullopt);
    EXPECT_EQ(received[1].kind, 1);
    EXPECT_EQ(state->debug_lines.size(), 1u);
    EXPECT_TRUE(context.set_log_message_handler(nullptr).has_value());
    debug_log::log_message("platform again");
    EXPECT_EQ(state->debug_lines.size(), 2u);
  });
}

}  // namespace
}  // namespace i_tarno_core::context
