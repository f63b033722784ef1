// A drag over the canvas asks the engine on every pointer move whether the drop may
// happen there; the answer costs a compile, which must be paid once per place the drag
// visits, never once per move.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "live_preview.h"
#include "lsp/preview/design/design_mode.h"
#include "lsp/preview/design/drag_item.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"

namespace tarno_lsp::preview {
namespace {

using drop_location::edited_text_compile_count;
using i_tarno_core::testing::on_fresh_thread;
using tarno_testing::Annotations;

const char* const kDragDesign =
    "export component A inherits Window {\n"
    "    width: 200px; height: 200px;\n"
    "    VerticalLayout {\n"
    "        x: 0px; y: 0px; width: 100px; height: 120px;\n"
    "        Rectangle { background: red; }\n"
    "        Rectangle { background: blue; }\n"
    "    }\n"
    "    $free^Rectangle { x: 150px; y: 150px; width: 20px; height: 20px; }\n"
    "}\n";

struct CanvasDrag {
  Annotations marks{kDragDesign};
  testing::LivePreview live{marks.code()};
  tarno_interpreter::ComponentInstance instance = live.run(marks.code());
  ui::Api api = live.api();

  CanvasDrag() {
    live.install_handlers();
    auto state = borrow_mut();
    state->known_components.emplace_back();
    state->known_components.back().name = "Rectangle";
    state->known_components.back().is_builtin = true;
  }
  void select_free() {
    element_selection::select_element_at_source_code_position(
        testing::CompiledDesign::path(), static_cast<std::uint32_t>(marks.point("free")), std::nullopt,
        SelectionNotification::Never);
  }
  // The compiles a drag costs: `steps` pointer moves down the layout and back up, the
  // way a hesitating hand goes.
  static std::size_t compiles_of_drag(int steps, const std::function<bool(float, float)>& move) {
    const std::size_t before = edited_text_compile_count();
    bool accepted = false;
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < steps; ++i) {
        const float t = static_cast<float>(pass == 0 ? i : steps - 1 - i) / static_cast<float>(steps);
        accepted = move(50, 2 + 116 * t) || accepted;
      }
    EXPECT_TRUE(accepted) << "no move over the layout was accepted";
    return edited_text_compile_count() - before;
  }
  // From fresh verdicts: a drag of 600 moves pays once for each place it crosses (before,
  // between and after the layout's children, into either child, the window), a second
  // drag over the same places nothing, and hovering inside one place once.
  static void expect_a_compile_per_place(const std::function<bool(float, float)>& move) {
    clear_verdict_caches();
    const std::size_t first = compiles_of_drag(300, move);
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 6u);
    EXPECT_EQ(compiles_of_drag(300, move), 0u);
    clear_verdict_caches();
    const std::size_t before = edited_text_compile_count();
    for (int i = 0; i < 100; ++i) move(50, 2 + static_cast<float>(i % 3));
    EXPECT_EQ(edited_text_compile_count() - before, 1u);
  }
};

TEST(CanvasDragTest, MovingAnElementCompilesOncePerPlaceNotPerPointerMove) {
  on_fresh_thread([] {
    CanvasDrag d;
    d.select_free();
    auto move = [&](float x, float y) {
      // The pointer picks the place; the frame's corner trails it.
      return d.api.invoke_selected_element_can_move_to()(ui::Length{x - 10}, ui::Length{y - 10}, ui::Length{x},
                                                         ui::Length{y});
    };
    CanvasDrag::expect_a_compile_per_place(move);
  });
}

TEST(CanvasDragTest, DraggingALibraryComponentCompilesOncePerPlaceNotPerPointerMove) {
  on_fresh_thread([] {
    CanvasDrag d;
    auto move = [&](float x, float y) {
      return d.api.invoke_can_drop()(new_component_data(0), ui::Length{x}, ui::Length{y}, true);
    };
    CanvasDrag::expect_a_compile_per_place(move);
    // The drop itself takes the kept verdict.
    const std::size_t before = edited_text_compile_count();
    d.api.invoke_drop()(new_component_data(0), ui::Length{50}, ui::Length{2});
    EXPECT_EQ(edited_text_compile_count(), before);
    EXPECT_EQ(d.live.to_lsp->edits().size(), 1u);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
