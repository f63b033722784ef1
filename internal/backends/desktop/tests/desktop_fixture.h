// What the tests on the real X server share: the desktop backend installed on a fresh
// thread, and a window with a hand-built item tree shown in it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "backends/desktop/backend.h"
#include "backends/desktop/gl_glue.h"
#include "backends/desktop/software_glue.h"
#include "backends/desktop/tests/x_server.h"
#include "backends/desktop/window_adapter.h"
#include "core/items/window_item.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_backend_desktop::testing {

namespace core = i_tarno_core;

class OnXServer : public ::testing::Test {
 public:
  static void SetUpTestSuite() { XServer::get(); }
  void SetUp() override {
    if (!XServer::get()) GTEST_SKIP() << "no X server for the desktop backend: " << XServer::why();
  }
};

// Runs `body` on a fresh thread with the desktop backend as the thread's platform.
inline void with_desktop(const std::function<void(Backend&)>& body) {
  core::testing::use_test_fonts();
  core::testing::on_fresh_thread([&] {
    core::context::test_hooks::reset_event_loop_proxy();
    BackendBuilder builder;
    builder.with_renderer_name("software");
    auto backend = std::move(builder).build();
    ASSERT_TRUE(backend) << backend.error().to_string();
    Backend& installed = **backend;
    ASSERT_TRUE(core::context::set_platform(std::move(*backend)));
    body(installed);
  });
}

// Pumps the loop until `done` holds or `limit` passed; whether it held.
inline bool pump_until(Backend& backend, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    auto pumped = backend.process_events(std::chrono::milliseconds(5));
    if (!pumped) {
      ADD_FAILURE() << pumped.error().to_string();
      return false;
    }
  }
  return true;
}

// A window of `width` × `height` logical pixels with a background and one rectangle.
struct ShownWindow {
  std::shared_ptr<DesktopWindowAdapter> adapter;
  core::item_tree::ItemTreeRc tree = core::testing::ItemsTree::make();
  std::uint32_t root = 0;

  ShownWindow(Backend& backend, float width, float height, const std::function<void(core::testing::ItemsTree&)>& add = {},
              bool explicit_size = true) {
    auto created = backend.create_window_adapter();
    EXPECT_TRUE(created);
    adapter = std::static_pointer_cast<DesktopWindowAdapter>(*created);
    core::testing::ItemsTree& t = core::testing::ItemsTree::of(tree);
    root = t.add<core::items::WindowItem>(0, {0, 0, width, height});
    t.item<core::items::WindowItem>(root).background.set(core::graphics::Color{20, 40, 60, 255});
    t.item<core::items::WindowItem>(root).width.set(core::LogicalLength{width});
    t.item<core::items::WindowItem>(root).height.set(core::LogicalLength{height});
    if (add) add(t);
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    if (explicit_size) adapter->set_size(core::LogicalSize{width, height});
    EXPECT_TRUE(adapter->window().show());
  }
  ~ShownWindow() {
    (void)adapter->window().hide();
    core::testing::ItemsTree::of(tree).set_window_adapter(nullptr);
  }
  DesktopSoftwareRenderer& glue() { return static_cast<DesktopSoftwareRenderer&>(adapter->glue()); }
  Window x_window() const { return adapter->native_window() ? XServer::x_window(adapter->native_window()->sdl()) : 0; }
  // Shown, mapped and drawn at least once, by either renderer.
  bool on_screen() {
    const auto native = adapter->native_window();
    if (!native || !native->visible()) return false;
    if (auto* gl = dynamic_cast<GLContextCanvasRenderer*>(&adapter->glue())) return gl->presented_frames() > 0;
    return glue().presented_frames() > 0;
  }
};

}  // namespace i_tarno_backend_desktop::testing
