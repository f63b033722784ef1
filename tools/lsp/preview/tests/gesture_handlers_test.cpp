/*
 * Runs the resize, delete and add gestures against a live preview and checks the edits that go out
 * to the editor. Each test selects an element or sets the shared preview state, calls one gesture,
 * then reads the label of the last edit and the text it yields. Between two gestures the in-flight
 * mark has to be cleared by hand, as no editor answers here.
 */
#include <gtest/gtest.h>

#include <string>

#include "live_preview.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using tarno_testing::Annotations;

// "$t^" and "$only^" name the offsets that select() looks up. "t" sits in a plain Rectangle and
// "only" is the sole child of a layout, which is the difference the delete test relies on.
const char* const kGestureDesign =
    "export component A inherits Window {\n"
    "    width: 200px; height: 200px;\n"
    "    p := Rectangle {\n"
    "        x: 10px; y: 10px; width: 100px; height: 100px;\n"
    "        $t^Rectangle { x: 10px; y: 10px; width: 30px; height: 30px; }\n"
    "    }\n"
    "    VerticalLayout {\n"
    "        $only^Text { text: \"x\"; }\n"
    "    }\n"
    "}\n";

struct Gestures {
  Annotations marks{kGestureDesign};
  testing::LivePreview live{marks.code()};
  tarno_interpreter::ComponentInstance instance = live.run(marks.code());
  void select(std::string_view name) {
    element_selection::select_element_at_source_code_position(
        testing::CompiledDesign::path(), static_cast<std::uint32_t>(marks.point(name)), std::nullopt,
        SelectionNotification::Never);
  }
  std::string last_label() const {
    return live.to_lsp->edits().empty() ? "nothing sent" : live.to_lsp->edits().back().label;
  }
  // The preview takes the edit back: no edit is in flight any more.
  void edit_came_back() { borrow_mut()->workspace_edit_in_flight = false; }
};

TEST(GestureHandlersTest, AResizeWritesTheChangedBindingsInTheParentsCoordinates) {
  on_fresh_thread([] {
    Gestures g;
    g.select("t");
    // The element stands at (20, 20) in the window, inside its parent at (10, 10).
    resize_selected_element({25.5f, 20, 30, 30, 0});
    // 25.5 in the window less the parent's 10 is 15.5, written as 16px; y stays at 20 - 10 = 10px.
    EXPECT_EQ(g.last_label(), "Moving element");
    EXPECT_NE(g.live.text_after_last_edit().find("Rectangle { x: 16px; y: 10px;"), std::string::npos);
    g.edit_came_back();
    // The running instance is still the one built from the original text, so (20, 20) is again the
    // unmoved position and only the height differs.
    resize_selected_element({20, 20, 30, 44, 0});
    EXPECT_EQ(g.last_label(), "Resizing element");
    EXPECT_NE(g.live.text_after_last_edit().find("width: 30px; height: 44px; }"), std::string::npos);
    g.edit_came_back();
    // The same rectangle changes nothing and sends nothing.
    const std::size_t sent = g.live.to_lsp->edits().size();
    resize_selected_element({20, 20, 30, 30, 0});
    EXPECT_EQ(g.live.to_lsp->edits().size(), sent);
  });
}

TEST(GestureHandlersTest, DeletingTheOnlyChildOfALayoutLeavesThePlaceholder) {
  on_fresh_thread([] {
    Gestures g;
    g.select("only");
    delete_selected_element();
    EXPECT_EQ(g.last_label(), "Delete element");
    EXPECT_NE(g.live.text_after_last_edit().find("VerticalLayout {\n        Rectangle { /* @lsp:ignore-node */ }\n"),
              std::string::npos);
    g.edit_came_back();
    // The parent of "t" is no layout, so no placeholder is written: the element's text goes and
    // its line keeps just the eight blanks of indentation.
    g.select("t");
    delete_selected_element();
    EXPECT_NE(g.live.text_after_last_edit().find("width: 100px; height: 100px;\n        \n    }"), std::string::npos);
  });
}

TEST(GestureHandlersTest, ANewComponentIsAddedBeforeTheFirstAndShownNext) {
  on_fresh_thread([] {
    Gestures g;
    {
      // The guard is released at the end of this block, before the gesture and the later borrow()
      // calls need the state. With "MyComponent" and "MyComponent1" taken, the next free name is
      // "MyComponent2".
      auto state = borrow_mut();
      state->current_component = PreviewComponent{testing::url_of("main.tarno"), std::nullopt};
      for (const char* name : {"MyComponent", "MyComponent1", "Text"}) {
        state->known_components.emplace_back();
        state->known_components.back().name = name;
      }
    }
    add_new_component();
    EXPECT_EQ(g.last_label(), "Add MyComponent2");
    EXPECT_TRUE(g.live.text_after_last_edit().starts_with("component MyComponent2 { }\n\nexport component A"));
    EXPECT_EQ(borrow()->current_component->component, "MyComponent2");
    EXPECT_TRUE(borrow()->notify_editor_about_selection_after_update);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
