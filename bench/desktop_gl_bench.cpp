// The desktop backend's GL canvas glue on a private X server (Mesa's OpenGL over EGL):
// a shown window's first presented frame, context and canvas made on the way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "backends/desktop/backend.h"
#include "backends/desktop/gl_glue.h"
#include "backends/desktop/tests/x_server.h"
#include "backends/desktop/window_adapter.h"
#include "core/context/platform.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"

namespace {

namespace core = i_tarno_core;
namespace desktop = i_tarno_backend_desktop;
using Clock = std::chrono::steady_clock;

desktop::Backend* installed_backend() {
  static desktop::Backend* backend = []() -> desktop::Backend* {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!desktop::testing::XServer::get()) return nullptr;
    desktop::BackendBuilder builder;
    builder.with_renderer_name("glcanvas");
    auto built = std::move(builder).build();
    if (!built) return nullptr;
    desktop::Backend* raw = built->get();
    if (!core::context::set_platform(std::move(*built))) return nullptr;
    return raw;
  }();
  return backend;
}

// From showing a new 400 × 300 window to its first frame swapped onto the screen.
void BM_GLWindowShownToFirstFramePresented(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) {
    auto adapter = std::static_pointer_cast<desktop::DesktopWindowAdapter>(*backend->create_window_adapter());
    auto* glue = dynamic_cast<desktop::GLContextCanvasRenderer*>(&adapter->glue());
    if (!glue) {
      state.SkipWithError("the GL canvas glue was not chosen");
      return;
    }
    core::item_tree::ItemTreeRc tree = core::testing::ItemsTree::make();
    core::testing::ItemsTree& t = core::testing::ItemsTree::of(tree);
    const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, 400, 300});
    t.item<core::items::WindowItem>(root).background.set(core::graphics::Color{20, 40, 60, 255});
    for (int i = 0; i < 20; ++i) {
      const std::uint32_t square = t.add<core::items::Rectangle>(0, {float(i * 15 % 300), float(i * 11 % 200), 40, 30});
      t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{255, std::uint8_t(i * 12), 0, 200});
    }
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->set_size(core::LogicalSize{400, 300});
    const auto start = Clock::now();
    (void)adapter->window().show();
    const auto end = start + std::chrono::seconds(5);
    while (!(glue->presented_frames() > 0 && adapter->native_window() && adapter->native_window()->visible()) &&
           Clock::now() < end)
      (void)backend->process_events(std::chrono::milliseconds(1));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    (void)adapter->window().hide();
    t.set_window_adapter(nullptr);
  }
}
BENCHMARK(BM_GLWindowShownToFirstFramePresented)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
