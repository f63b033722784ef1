// The Linux console backend's software frames at 1920 × 1080: a window of 400 translucent
// and opaque rectangles drawn whole into an XRGB8888 display buffer through the renderer
// adapter, unrotated and in each rotation (the budget: a rotated frame at most 1.3 times
// the unrotated one), and a frame of a reused buffer where one small rectangle changed,
// which draws only that region.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "backends/linuxkms/renderer/sw.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace {

using namespace i_tarno_backend_linuxkms;
using i_tarno_core::graphics::Color;
using i_tarno_core::testing::ItemsTree;

// A RAM display that answers one fixed buffer age.
class RamDisplay final : public display::SoftwareBufferDisplay, public display::Presenter {
 public:
  // Four bytes a pixel: 1,920 by 1,080 takes 8,294,400. Widening the width first keeps the product
  // out of 32-bit arithmetic.
  RamDisplay(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), memory_(std::size_t{width} * height * 4) {}
  std::pair<std::uint32_t, std::uint32_t> size() const override { return {width_, height_}; }
  // Hands out the same memory each time, still holding what the last frame drew; the age tells the
  // renderer whether it may build on that.
  tl::expected<void, i_tarno_core::context::PlatformError> map_back_buffer(const display::BackBufferCallback& callback) override {
    return callback(memory_, age, display::xrgb8888);
  }
  bool wants_shadow_buffer() const override { return true; }
  // The cast shares ownership with the pointer passed in and is right only when that points to a
  // RamDisplay.
  std::shared_ptr<display::Presenter> as_presenter(std::shared_ptr<display::SoftwareBufferDisplay> self) override {
    return std::static_pointer_cast<RamDisplay>(self);
  }
  // Returns at once, so no wait for a screen refresh enters the time.
  tl::expected<void, i_tarno_core::context::PlatformError> present() override { return {}; }
  std::uint8_t age = 0;

 private:
  std::uint32_t width_, height_;
  std::vector<std::uint8_t> memory_;
};

struct Frame {
  std::shared_ptr<RamDisplay> display = std::make_shared<RamDisplay>(1920, 1080);
  std::shared_ptr<fullscreenwindowadapter::FullscreenWindowAdapter> adapter;
  i_tarno_core::item_tree::ItemTreeRc tree = ItemsTree::make();
  std::uint32_t changing = 0;

  explicit Frame(i_tarno_renderer_software::RenderingRotation rotation) {
    adapter = fullscreenwindowadapter::FullscreenWindowAdapter::make(renderer::SoftwareRendererAdapter::make_on(display), rotation);
    // The scene is laid out in the size the adapter reports for its rotation. Offsets are scaled
    // to it, the 120 by 80 rectangles are not: with a width of 1,080, x 97 would become about
    // 54.6.
    const auto size = adapter->size();
    const float width = static_cast<float>(size.width), height = static_cast<float>(size.height);
    ItemsTree& t = ItemsTree::of(tree);
    t.item<i_tarno_core::items::WindowItem>(t.add<i_tarno_core::items::WindowItem>(0, {0, 0, width, height}))
        .background.set(Color{30, 30, 40, 255});
    for (int i = 0; i < 400; ++i) {
      const float x = static_cast<float>((i * 97) % 1800) * width / 1920;
      const float y = static_cast<float>((i * 53) % 1000) * height / 1080;
      const auto rectangle = t.add<i_tarno_core::items::Rectangle>(0, {x, y, 120, 80});
      const auto alpha = static_cast<std::uint8_t>(i % 2 == 0 ? 255 : 128);
      // The channels wrap at 256: rectangle 20 gets 140, 4 and 68. Even ones are opaque and odd
      // ones half transparent, 200 of each.
      t.item<i_tarno_core::items::Rectangle>(rectangle).background.set(
          Color{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i * 29), alpha});
      if (i == 0) changing = rectangle;
    }
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
  }
};

void install_platform() {
  // A function static, so the platform is set once per process however often the benchmarks are
  // started.
  static const bool installed = [] {
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    return bool(i_tarno_core::context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
  }();
  (void)installed;
}

void BM_WholeFrame(benchmark::State& state) {
  install_platform();
  Frame frame(static_cast<i_tarno_renderer_software::RenderingRotation>(state.range(0)));
  for (auto _ : state) {
    // Each iteration asks for its frame anew, since rendering happens only if needed; the age
    // stays 0, which has the whole window drawn.
    frame.adapter->request_redraw();
    if (!frame.adapter->render_if_needed()) state.SkipWithError("render failed");
  }
  state.SetLabel(state.range(0) == 0 ? "0°" : state.range(0) == 1 ? "90°" : state.range(0) == 2 ? "180°" : "270°");
}
BENCHMARK(BM_WholeFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DirtyRegionFrame(benchmark::State& state) {
  install_platform();
  Frame frame(i_tarno_renderer_software::RenderingRotation::none);
  (void)frame.adapter->render_if_needed();
  // The frame before this filled the buffer at age 0. From here on age 1 says that it holds the
  // previous frame, so only what changed since needs drawing.
  frame.display->age = 1;
  ItemsTree& t = ItemsTree::of(frame.tree);
  std::uint8_t shade = 0;
  for (auto _ : state) {
    // The shade differs from the one the last iteration set, also where it wraps from 255 to 0; an
    // unchanged colour would leave nothing new to draw.
    t.item<i_tarno_core::items::Rectangle>(frame.changing).background.set(Color{shade++, 0, 0, 255});
    frame.adapter->request_redraw();
    if (!frame.adapter->render_if_needed()) state.SkipWithError("render failed");
  }
}
BENCHMARK(BM_DirtyRegionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
