/*
 * Drives the GL renderer through its life with a real EGL context: attach, frames, snapshots,
 * suspension and a second attach. Tests build a two-colour window whose adapter owns the renderer,
 * call the renderer directly, then check returned pixels, error texts or the counters that the
 * context shares with the test. The context is attached last, once the item tree and the window
 * adapter are in place. Where no context can be made, a test skips instead of failing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/glcanvas/glcanvas_renderer.h"
#include "renderers/glcanvas/tests/egl_context.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_glcanvas {
namespace {

namespace core = i_tarno_core;
namespace items = core::items;
using core::graphics::Color;
using core::item_rendering::RenderingPhase;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;
using testing::EglContext;
using testing::EglCounters;

class Adapter final : public core::window::WindowAdapter {
 public:
  // Builds in two steps because the window is constructed from a shared pointer to its own
  // adapter, which exists only once the constructor has finished. Until the emplace, `window()`
  // would dereference an empty optional.
  static std::shared_ptr<Adapter> make(core::item_rendering::PhysicalSize size) {
    std::shared_ptr<Adapter> adapter(new Adapter(size));
    adapter->window_.emplace(adapter);
    return adapter;
  }
  core::window::Window& window() override { return *window_; }
  tl::expected<void, core::context::PlatformError> set_visible(bool) override { return {}; }
  core::item_rendering::PhysicalSize size() override { return size_; }
  void request_redraw() override {}
  core::item_rendering::RendererSealed& renderer() override { return renderer_; }
  GLCanvasRenderer& gl() { return renderer_; }
  // Public so that a test can change the reported size without a resize call; the renderer learns
  // of it through `size()`.
  core::item_rendering::PhysicalSize size_;

 private:
  explicit Adapter(core::item_rendering::PhysicalSize size) : size_(size) {}
  GLCanvasRenderer renderer_;
  std::optional<core::window::Window> window_;
};

// Appends each phase to a vector owned by the test, which can clear it between steps to see only
// what came since.
class Recorder final : public core::item_rendering::RenderingNotifier {
 public:
  explicit Recorder(std::vector<RenderingPhase>& phases, int tag = 0) : phases_(phases), tag_(tag) {}
  void notify(RenderingPhase phase) override {
    phases_.push_back(phase);
    last_tag = tag_;
  }
  // Shared by all recorders: the tag of whichever was notified last, or -1 before any
  // notification. It tells two recorders apart when one of them should stay silent.
  static inline int last_tag = -1;

 private:
  std::vector<RenderingPhase>& phases_;
  int tag_;
};

// A 32 × 16 window: top half red, bottom half blue, attached to a fresh context.
struct Window {
  std::shared_ptr<Adapter> adapter = Adapter::make({32, 16});
  ItemTreeRc tree = ItemsTree::make();
  std::shared_ptr<EglCounters> counters = std::make_shared<EglCounters>();
  // Why no context could be made; empty means that one was attached. `WITH_WINDOW` decides by it
  // whether to skip.
  std::string missing;

  Window() {
    ItemsTree& t = ItemsTree::of(tree);
    t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, 32, 16})).background.set(Color{0, 0, 255, 255});
    // Child of the window item, so it is drawn over the blue: rows 0 to 7 turn red and rows 8 to
    // 15 stay blue.
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, 32, 8})).background.set(Color{255, 0, 0, 255});
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->gl().set_window_adapter(adapter);
    attach();
  }
  // Also called after a suspension to attach a new context. The same counters go into every
  // context, so counts run on across attachments. False means only that no context could be made;
  // a refused attachment is recorded as a test failure and still returns true.
  bool attach() {
    auto context = EglContext::make(32, 16, counters);
    if (!context) {
      missing = context.error();
      return false;
    }
    auto attached = adapter->gl().set_opengl_context(std::move(*context));
    EXPECT_TRUE(attached) << attached.error().to_string();
    return true;
  }
  GLCanvasRenderer& gl() { return adapter->gl(); }
  std::array<int, 4> pixel(const core::item_rendering::SnapshotBuffer& shot, std::uint32_t x, std::uint32_t y) const {
    // Four bytes a pixel, rows packed without padding: in the 32 px wide snapshot, (3, 15) starts
    // at byte (15 × 32 + 3) × 4 = 1932.
    const std::uint8_t* p = &shot.pixels[(y * shot.size.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Declares `w` in the caller's scope, so it needs a braced body. The skip returns from the
// enclosing function only, here the lambda, which must therefore return void.
#define WITH_WINDOW(w)                                                      \
  Window w;                                                                 \
  if (!w.missing.empty()) GTEST_SKIP() << "no OpenGL context: " << w.missing

TEST(GLCanvasLifecycle, NotifierPhasesFollowTheFramesAndASecondNotifierIsRefused) {
  i_tarno_renderer_software::with_platform([] {
    WITH_WINDOW(w);
    std::vector<RenderingPhase> phases;
    ASSERT_TRUE(w.gl().set_rendering_notifier(std::make_unique<Recorder>(phases, 1)));
    std::vector<RenderingPhase> ignored;
    // The refused recorder has its own vector and tag 2, so the checks after the frame show that
    // the first one stayed installed.
    EXPECT_EQ(w.gl().set_rendering_notifier(std::make_unique<Recorder>(ignored, 2)).error(),
              core::item_rendering::SetRenderingNotifierError::already_set);
    ASSERT_TRUE(w.gl().render());
    EXPECT_EQ(phases, (std::vector{RenderingPhase::setup, RenderingPhase::before_draw, RenderingPhase::after_draw}));
    EXPECT_EQ(Recorder::last_tag, 1);
    EXPECT_TRUE(ignored.empty());
    EXPECT_EQ(w.counters->swaps, 1);
    phases.clear();
    // Setup belongs to the context, not to the frame: the second frame on the same context goes
    // straight to drawing.
    ASSERT_TRUE(w.gl().render());
    EXPECT_EQ(phases, (std::vector{RenderingPhase::before_draw, RenderingPhase::after_draw}));
    phases.clear();
    ASSERT_TRUE(w.gl().clear_graphics_context());
    EXPECT_EQ(phases, (std::vector{RenderingPhase::teardown}));
    EXPECT_FALSE(w.gl().canvas());
    // Suspended: frames fail at the context, snapshots have no canvas, resizes do nothing.
    EXPECT_EQ(w.gl().render().error().to_string(), "ensure current called on suspended renderer");
    EXPECT_EQ(w.gl().take_snapshot().error().to_string(), "take_snapshot is not supported by this GLCanvas backend");
    EXPECT_TRUE(w.gl().resize({10, 10}));
    phases.clear();
    // The notifier outlives the suspension: without being set again, it hears setup once more for
    // the new context.
    ASSERT_TRUE(w.attach());
    ASSERT_TRUE(w.gl().render());
    EXPECT_EQ(phases, (std::vector{RenderingPhase::setup, RenderingPhase::before_draw, RenderingPhase::after_draw}));
  });
}

TEST(GLCanvasLifecycle, SnapshotsReadTheTopRowFirstAndLeaveTheWindowAlone) {
  i_tarno_renderer_software::with_platform([] {
    WITH_WINDOW(w);
    auto shot = w.gl().take_snapshot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    EXPECT_EQ(shot->size, (core::item_rendering::PhysicalSize{32, 16}));
    // OpenGL reads rows from the bottom up, so an unflipped picture would have blue here and red
    // in row 15.
    EXPECT_EQ(w.pixel(*shot, 3, 0), (std::array{255, 0, 0, 255}));
    EXPECT_EQ(w.pixel(*shot, 3, 15), (std::array{0, 0, 255, 255}));
    // A snapshot presents nothing.
    EXPECT_EQ(w.counters->swaps, 0);
    EXPECT_EQ(w.gl().canvas()->borrow()->live_images(), 0u);
    // One zero side is enough: the height stays 16, yet there is nothing to draw.
    w.adapter->size_ = {0, 16};
    EXPECT_EQ(w.gl().take_snapshot().error().to_string(), "take_snapshot: window size is zero");
    // A window of zero width draws and presents nothing, and succeeds.
    EXPECT_TRUE(w.gl().render());
    EXPECT_EQ(w.counters->swaps, 0);
  });
}

TEST(GLCanvasLifecycle, RotatedFramesLandWhereTheRotationSays) {
  i_tarno_renderer_software::with_platform([] {
    WITH_WINDOW(w);
    // A 16 × 32 surface showing the 32 × 16 window turned by 90 degrees: (x, y) → (W − y, x).
    auto canvas = w.gl().canvas();
    ASSERT_TRUE(w.gl().resize({16, 32}));
    EXPECT_EQ(w.counters->resizes, 1);
    // The offset applies before the turn: a quarter turn takes (x, y − 16) to (16 − y, x). The red
    // rows 0 to 7 thus fill columns 8 to 15 of the surface, and the blue rows columns 0 to 7.
    ASSERT_TRUE(w.gl().internal_render_transformed(90, 0, -16, 16, 32));
    auto c = canvas->borrow();
    auto pixels = c->screenshot();
    ASSERT_TRUE(pixels) << pixels.error();
    ASSERT_EQ(pixels->width, 16u);
    // Returns the red channel alone, which is enough to tell the halves apart: 255 in red, 0 in
    // blue.
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels->rgba[(y * 16 + x) * 4]; };
    // Window (3, 1), red, lands at (15, 3); window (3, 14), blue, at (2, 3).
    EXPECT_EQ(at(15, 3), 255);
    EXPECT_EQ(at(2, 3), 0);
  });
}

TEST(GLCanvasLifecycle, TexturesHeldOnlyByTheUploadCacheGoAfterTheFrame) {
  i_tarno_renderer_software::with_platform([] {
    WITH_WINDOW(w);
    const std::uint8_t pixel[] = {1, 2, 3, 255};
    canvas::ImageId id;
    {
      auto c = w.gl().canvas()->borrow();
      id = *c->create_image({canvas::PixelFormat::rgba8, pixel, 1, 1, 1}, 0);
    }
    // A second owner besides the cache entry made below, which is what keeps this texture past the
    // frame. The texture under key 2 has the cache as its sole owner and is dropped.
    TextureRc held = Texture::adopt(w.gl().canvas(), id);
    w.gl().texture_cache()[TextureCacheKey{core::graphics::ImageCacheKey::embedded_data(1), std::nullopt, {}, {}, {}}] = held;
    {
      auto c = w.gl().canvas()->borrow();
      id = *c->create_image({canvas::PixelFormat::rgba8, pixel, 1, 1, 1}, 0);
    }
    w.gl().texture_cache()[TextureCacheKey{core::graphics::ImageCacheKey::embedded_data(2), std::nullopt, {}, {}, {}}] = Texture::adopt(w.gl().canvas(), id);
    ASSERT_TRUE(w.gl().render());
    EXPECT_EQ(w.gl().texture_cache().size(), 1u);
    EXPECT_EQ(w.gl().texture_cache().begin()->second, held);
  });
}

TEST(GLCanvasLifecycle, FreeingResourcesWithEmptyCachesLeavesTheContextAlone) {
  i_tarno_renderer_software::with_platform([] {
    WITH_WINDOW(w);
    // Taken after the attachment, which may itself make the context current; only a change from
    // here on counts. No frame has been drawn, so the caches are still empty.
    const int before = w.counters->make_current;
    ASSERT_TRUE(w.gl().free_graphics_resources(w.tree.borrow(), {}));
    EXPECT_EQ(w.counters->make_current, before);
  });
}

#undef WITH_WINDOW

}  // namespace
}  // namespace i_tarno_renderer_glcanvas
