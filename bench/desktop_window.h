// The desktop backend's benchmarks on a private X server: the backend made
// the platform once, and a window of twenty overlapping squares on a dark
// background with a touch area over all of it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "backends/desktop/backend.h"
#include "backends/desktop/tests/x_server.h"
#include "backends/desktop/window_adapter.h"
#include "core/context/platform.h"
#include "core/items/input_items/input_items.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"

namespace tarno_bench {

// The backend drawing with `renderer`, made the platform on the first call;
// null when there is no X server or it cannot be built. A program asks for
// one renderer: later calls return the first one's backend.
inline i_tarno_backend_desktop::Backend* installed_backend(const std::string& renderer) {
  namespace core = i_tarno_core;
  namespace desktop = i_tarno_backend_desktop;
  static desktop::Backend* backend = [&renderer]() -> desktop::Backend* {
    if (!desktop::testing::XServer::get()) return nullptr;
    desktop::BackendBuilder builder;
    builder.with_renderer_name(renderer);
    auto built = std::move(builder).build();
    if (!built) return nullptr;
    desktop::Backend* raw = built->get();
    if (!core::context::set_platform(std::move(*built))) return nullptr;
    return raw;
  }();
  return backend;
}

// Processes the backend's events until `done` holds, for five seconds at the most.
inline void pump_until(i_tarno_backend_desktop::Backend& backend, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) (void)backend.process_events(std::chrono::milliseconds(1));
}

struct BenchWindow {
  std::shared_ptr<i_tarno_backend_desktop::DesktopWindowAdapter> adapter;
  i_tarno_core::item_tree::ItemTreeRc tree = i_tarno_core::testing::ItemsTree::make();
  i_tarno_core::items::TouchArea* area = nullptr;

  BenchWindow(i_tarno_backend_desktop::Backend& backend, float width, float height) {
    namespace core = i_tarno_core;
    namespace desktop = i_tarno_backend_desktop;
    adapter = std::static_pointer_cast<desktop::DesktopWindowAdapter>(*backend.create_window_adapter());
    core::testing::ItemsTree& t = core::testing::ItemsTree::of(tree);
    const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, width, height});
    t.item<core::items::WindowItem>(root).background.set(core::graphics::Color{20, 40, 60, 255});
    for (int i = 0; i < 20; ++i) {
      const std::uint32_t square = t.add<core::items::Rectangle>(0, {float(i * 15 % 300), float(i * 11 % 200), 40, 30});
      t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{255, std::uint8_t(i * 12), 0, 200});
    }
    area = &t.item<core::items::TouchArea>(t.add<core::items::TouchArea>(0, {0, 0, width, height}));
    area->enabled.set(true);
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->set_size(core::LogicalSize{width, height});
  }
  BenchWindow(const BenchWindow&) = delete;
  BenchWindow& operator=(const BenchWindow&) = delete;
  ~BenchWindow() {
    (void)adapter->window().hide();
    i_tarno_core::testing::ItemsTree::of(tree).set_window_adapter(nullptr);
  }
};

}  // namespace tarno_bench
