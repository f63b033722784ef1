// A text whose font or layout properties change between frames shows its new look in the
// next frame, whatever buffer the frame reuses, with nothing of the old one left behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/software/api/software_renderer.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::items::ComplexText;
using core::testing::ItemsTree;

// A white window of 96 × 64 holding a black text "Hg ij" at (4, 4, 88, 56), 12 px, wrapped by
// words and elided: a large size overflows the box downwards, where nothing clips it.
struct TextScene {
  // The adapter, the root window item, the pixel vector and the stride passed to render all have
  // to agree on 96 × 64.
  std::shared_ptr<SoftwareWindowAdapter> adapter = SoftwareWindowAdapter::make({96, 64});
  core::item_tree::ItemTreeRc tree = ItemsTree::make();
  std::uint32_t window = 0, text = 0;
  // One vector serves every frame of the scene, so each frame is drawn over the pixels of the one
  // before. Whatever the renderer wrongly leaves unpainted stays in it and shows up in the
  // comparison.
  std::vector<PremultipliedRgbaColor> pixels = std::vector<PremultipliedRgbaColor>(96 * 64);

  // The properties are set before init_items runs, the window gets the tree once it is complete,
  // and the buffer kind is in place before the first render.
  explicit TextScene(RepaintBufferKind kind) {
    ItemsTree& t = ItemsTree::of(tree);
    window = t.add<core::items::WindowItem>(0, {0, 0, 96, 64});
    t.item<core::items::WindowItem>(window).background.set(Color{255, 255, 255, 255});
    text = t.add<ComplexText>(window, {4, 4, 88, 56});
    ComplexText& item = this->item();
    // The geometry passed to add and the item's own width and height are separate properties with
    // the same numbers. A step that narrows the text has to set both, as the wrapping case below
    // does.
    item.width.set(LogicalLength{88});
    item.height.set(LogicalLength{56});
    item.text.set(core::string::SharedString("Hg ij"));
    item.font_size.set(LogicalLength{12});
    item.color.set(core::graphics::Brush(Color{0, 0, 0, 255}));
    item.wrap.set(core::items::TextWrap::word_wrap);
    item.overflow.set(core::items::TextOverflow::elide);
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->software().set_repaint_buffer_kind(kind);
  }
  ComplexText& item() { return ItemsTree::of(tree).item<ComplexText>(text); }
  core::items::WindowItem& window_item() { return ItemsTree::of(tree).item<core::items::WindowItem>(window); }
  void render() { adapter->software().render<PremultipliedRgbaColor>(pixels, 96); }
};

using Change = std::function<void(TextScene&)>;

// Each step is applied to a scene that has already been drawn, and the result is compared with a
// scene that got the same steps before its first frame and so holds nothing old. A difference is
// either a change that was missed or a remainder of the former look.
TEST(TextChanges, TheNextFrameShowsTheNewFontAndNoStalePixels) {
  struct Case {
    const char* name;
    std::vector<Change> steps;
  };
  const Case cases[] = {
      {"the size grows, then shrinks",
       {[](TextScene& s) { s.item().font_size.set(LogicalLength{40}); },
        [](TextScene& s) { s.item().font_size.set(LogicalLength{12}); }}},
      {"from the window's default size",
       {[](TextScene& s) {
          // A size of 0 hands the choice to the window's default. The second step then changes no
          // property of the text itself, so the text has to follow a change made on another item.
          s.item().font_size.set(LogicalLength{0});
          s.window_item().default_font_size.set(LogicalLength{36});
        },
        [](TextScene& s) { s.window_item().default_font_size.set(LogicalLength{10}); }}},
      {"family, weight, spacing",
       {[](TextScene& s) { s.item().font_family.set(core::string::SharedString("DejaVu Serif")); },
        [](TextScene& s) { s.item().font_weight.set(700); },
        [](TextScene& s) { s.item().letter_spacing.set(LogicalLength{5}); }}},
      {"wrapped narrower, then not wrapped",
       {[](TextScene& s) {
          s.item().font_size.set(LogicalLength{24});
          ItemsTree::of(s.tree).geometry(s.text).set({4, 4, 30, 56});
          s.item().width.set(LogicalLength{30});
        },
        [](TextScene& s) { s.item().wrap.set(core::items::TextWrap::no_wrap); }}},
      {"centred, then clipped",
       {[](TextScene& s) {
          s.item().font_size.set(LogicalLength{40});
          s.item().horizontal_alignment.set(core::items::TextHorizontalAlignment::center);
          s.item().vertical_alignment.set(core::items::TextVerticalAlignment::bottom);
        },
        [](TextScene& s) { s.item().overflow.set(core::items::TextOverflow::clip); }}},
  };
  with_platform([&] {
    for (const Case& c : cases) {
      for (const RepaintBufferKind kind :
           {RepaintBufferKind::new_buffer, RepaintBufferKind::reused_buffer, RepaintBufferKind::swapped_buffers}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", buffer kind " << static_cast<int>(kind));
        TextScene shown(kind);
        shown.render();
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
          SCOPED_TRACE(step);
          // Kept to prove that the step is visible at all: without the inequality below, a step
          // that changes nothing would pass.
          const std::vector<PremultipliedRgbaColor> before = shown.pixels;
          c.steps[step](shown);
          // Swapped buffers hold the frame before the last one: two frames bring them up to date.
          for (int frame = 0; frame < 2; ++frame) shown.render();
          TextScene fresh(RepaintBufferKind::new_buffer);
          // Steps build on each other, so the fresh scene replays all of them up to this one: at
          // step 2 of the third case it needs the family and the weight as well as the spacing.
          for (std::size_t done = 0; done <= step; ++done) c.steps[done](fresh);
          fresh.render();
          EXPECT_EQ(shown.pixels, fresh.pixels);
          EXPECT_NE(shown.pixels, before);
          // A frame with nothing changed shapes nothing.
          const std::size_t shaped = shown.adapter->software().text_layout_cache()->shaped_count();
          // One step of alpha gives the frame something to repaint while font and layout stay as
          // they were, so the count of shaped texts must not move.
          shown.item().color.set(core::graphics::Brush(Color{0, 0, 0, 254}));
          shown.render();
          EXPECT_EQ(shown.adapter->software().text_layout_cache()->shaped_count(), shaped);
          // The next step is compared with a fresh scene whose text is fully opaque, so the colour
          // has to be back before it.
          shown.item().color.set(core::graphics::Brush(Color{0, 0, 0, 255}));
        }
      }
    }
  });
}

}  // namespace
}  // namespace i_tarno_renderer_software
