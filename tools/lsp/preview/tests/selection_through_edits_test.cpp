// The selection through the edits of its document, the preview's own moves with their
// undo and redo and the editor's changes, on the real editing UI with the whole engine
// set up on it: each edit of the preview goes to the "editor", comes back as the
// document's new text, and is built as the preview process builds it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "helpers/testing/annotations.h"
#include "lsp/preview/design/drag_item.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/remote/remote.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/drain_with_builds.h"
#include "lsp/preview/tests/sent_to_lsp.h"
#include "lsp/preview/ui/preview_ui.h"

namespace tarno_lsp::preview {
namespace {

namespace messages = i_tarno_live_preview::protocol::lsp_to_preview;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_live_preview::protocol::VersionedUrl;
using tarno_testing::Annotations;

const std::string kSelectionUrl = "file:///selection-through-edits-test/main.tarno";

// A column whose middle children are the rows of one `for`.
const char* const kRowsToMoveInto =
    "export component Rows inherits Window {\n"
    "    width: 200px; height: 300px;\n"
    "    VerticalLayout {\n"
    "        $first^Rectangle { background: #c83232; }\n"
    "        for tint in [#1e8c8c, #8c1e8c]: $row^Rectangle { background: tint; }\n"
    "        $last^Rectangle { background: #3232c8; }\n"
    "    }\n"
    "}\n";

// The preview process on the real editing UI, as an editor drives it: every edit the
// preview sends is applied to the text and that text sent back.
struct EditedDesign {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<EditingUiHost> host;
  std::shared_ptr<ui::Api> api;
  std::shared_ptr<testing::SentToLsp> lsp = std::make_shared<testing::SentToLsp>();
  std::string text;
  std::int32_t version = 1;

  explicit EditedDesign(std::string design) : text(std::move(design)) {
    auto created = ui::PreviewUi::create(i_tarno_core::testing::TestWindowAdapter::make());
    if (!created) {
      ADD_FAILURE() << created.error();
      std::abort();
    }
    host = std::make_shared<EditingUiHost>(std::move(*created));
    api = host->api();
    attach_editing_ui(host);
    borrow_mut()->to_lsp = lsp;
    setup_engine(*api);
    lsp_to_preview(messages::SetContents{VersionedUrl{kSelectionUrl, version}, text});
    lsp_to_preview(messages::ShowPreview{{kSelectionUrl, std::nullopt}});
    settle();
  }
  ~EditedDesign() {
    engine_steps() = EngineSteps{};
    remote::remote_discovery().reset();
    // As the preview does when its loop ends: a shown window keeps its tree.
    (void)host->hide_window();
  }

  void settle() {
    for (int i = 0; i < 6; ++i) {
      platform->now += kReloadDelay;
      i_tarno_core::context::update_timers_and_animations();
      engine_testing::drain_with_builds(*platform);
    }
  }
  // The last edit sent, applied as the editor applies it and sent back; false when the
  // preview sent no new edit.
  bool apply_the_edit(std::size_t count) {
    if (lsp->edits().size() != count) return false;
    auto cache = *borrow()->document_cache;
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache), lsp->edits().back().edit);
    if (!applied || applied->texts.size() != 1) return false;
    text = applied->texts.front().contents;
    lsp_to_preview(messages::SetContents{VersionedUrl{kSelectionUrl, ++version}, text});
    settle();
    return true;
  }
  // The selected element's text, from its offset to the end of its line; "nothing"
  // without a selection.
  std::string selected() const {
    std::optional<ElementSelection> selection = borrow()->element_selection;
    if (!selection) return "nothing";
    return text.substr(selection->offset, text.find('\n', selection->offset) - selection->offset);
  }
  // Whether the editing UI shows the selected element, its properties listed.
  bool panel_shows_the_selection() const {
    std::optional<ElementSelection> selection = borrow()->element_selection;
    return selection && api->current_element().offset == static_cast<std::int32_t>(selection->offset) &&
           api->properties().row_count() > 0;
  }
};

// An element moved by its outline row into a repeated element, then the move undone and
// done again: each undo and redo selects the element where the text it brings back has
// it, the panel showing it, as the move did.
TEST(SelectionThroughEdits, UndoAndRedoOfAMoveIntoARepeatedElementSelectTheElementWhereItIs) {
  on_fresh_thread([] {
    Annotations marks(kRowsToMoveInto);
    EditedDesign design(marks.code());
    const auto first = static_cast<std::uint32_t>(marks.point("first"));
    const i_tarno_compiler::SourcePath path = *i_tarno_editor_preview::source_path_of_url(kSelectionUrl);
    element_selection::select_element_at_source_code_position(path, first, std::nullopt, SelectionNotification::Never);
    ASSERT_EQ(design.selected(), "Rectangle { background: #c83232; }");
    design.api->invoke_outline_drop()(move_element_instance_data(kSelectionUrl, static_cast<std::int32_t>(first)),
                                      kSelectionUrl, static_cast<std::int32_t>(marks.point("row")),
                                      ui::DropLocation::onto);
    ASSERT_TRUE(design.apply_the_edit(1)) << "the drop sent no edit";
    const std::string moved = design.text;
    ASSERT_NE(moved.find("tint;\n            Rectangle { background: #c83232; }"), std::string::npos) << moved;
    EXPECT_EQ(design.selected(), "Rectangle { background: #c83232; }");
    EXPECT_TRUE(design.panel_shows_the_selection());

    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      design.api->invoke_undo()();
      ASSERT_TRUE(design.apply_the_edit(2 + 2 * round)) << "the undo sent no edit";
      ASSERT_EQ(design.text, marks.code());
      EXPECT_EQ(design.selected(), "Rectangle { background: #c83232; }");
      EXPECT_TRUE(design.panel_shows_the_selection());
      design.api->invoke_redo()();
      ASSERT_TRUE(design.apply_the_edit(3 + 2 * round)) << "the redo sent no edit";
      ASSERT_EQ(design.text, moved);
      EXPECT_EQ(design.selected(), "Rectangle { background: #c83232; }");
      EXPECT_TRUE(design.panel_shows_the_selection());
    }
  });
}

// An element of the second or third row selected, then the text changed in the editor:
// the build selects the same row's element again, the frames' handles on it; the first
// row's when the rows that remain are fewer.
TEST(SelectionThroughEdits, TheRowOfARepeatedElementStaysSelectedThroughTheEditorsChange) {
  struct Case {
    std::size_t selected;
    const char* rows;
    std::size_t after;
  };
  const Case cases[] = {
      {2, "[#1e8c8c, #8c1e8c, #8c8c1f]", 2},
      {1, "[#1e8c8c, #8c1e8c, #8c8c1e, #1e1e8c]", 1},
      {2, "[#1e8c8c]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    on_fresh_thread([&] {
      Annotations marks(
          "export component Rows inherits Window {\n"
          "    width: 200px; height: 300px;\n"
          "    VerticalLayout {\n"
          "        for tint in [#1e8c8c, #8c1e8c, #8c8c1e]: $row^Rectangle { background: tint; }\n"
          "    }\n"
          "}\n");
      EditedDesign design(marks.code());
      const auto row = static_cast<std::uint32_t>(marks.point("row"));
      const i_tarno_compiler::SourcePath path = *i_tarno_editor_preview::source_path_of_url(kSelectionUrl);
      // As a click on that row selects it.
      element_selection::set_selected_element(ElementSelection{path, c.selected, row}, SelectionNotification::Never);
      ASSERT_EQ(design.api->selection().instance_index, static_cast<std::int32_t>(c.selected));
      std::string changed = marks.code();
      changed.replace(changed.find("[#1e8c8c, #8c1e8c, #8c8c1e]"), 27, c.rows);
      // The rows listed before the element, whose offset moves by what the list lost.
      design.text = changed;
      lsp_to_preview(messages::SetContents{VersionedUrl{kSelectionUrl, ++design.version}, changed});
      design.settle();
      ASSERT_TRUE(borrow()->element_selection);
      EXPECT_EQ(borrow()->element_selection->offset, row + changed.size() - marks.code().size());
      EXPECT_EQ(borrow()->element_selection->instance_index, c.after);
      EXPECT_EQ(design.api->selection().instance_index, static_cast<std::int32_t>(c.after));
    });
  }
}

// The selected element deleted by the preview: nothing is selected once its text is
// gone, the frame and the outline's row with it, and the panel shows the previewed
// component, not the layout whose blanks the deletion left where the element stood. The
// undo selects it again.
TEST(SelectionThroughEdits, ADeletedElementLeavesNothingSelectedAndItsUndoSelectsItAgain) {
  on_fresh_thread([] {
    Annotations marks(
        "export component Column inherits Window {\n"
        "    width: 200px; height: 300px;\n"
        "    VerticalLayout {\n"
        "        Rectangle { background: #1e8c8c; }\n"
        "        $deleted^Rectangle {\n"
        "            background: #c83232;\n"
        "        }\n"
        "        Rectangle { background: #3232c8; }\n"
        "    }\n"
        "}\n");
    EditedDesign design(marks.code());
    const auto deleted = static_cast<std::uint32_t>(marks.point("deleted"));
    const i_tarno_compiler::SourcePath path = *i_tarno_editor_preview::source_path_of_url(kSelectionUrl);
    element_selection::select_element_at_source_code_position(path, deleted, std::nullopt,
                                                              SelectionNotification::Never);
    ASSERT_TRUE(design.panel_shows_the_selection());
    design.api->invoke_selected_element_delete()();
    ASSERT_TRUE(design.apply_the_edit(1)) << "Delete sent no edit";
    ASSERT_EQ(design.text.find("#c83232"), std::string::npos) << design.text;
    EXPECT_EQ(design.selected(), "nothing");
    EXPECT_EQ(design.api->selection().instance_index, -1);
    EXPECT_EQ(design.api->current_element().type_name, "Window");
    design.api->invoke_undo()();
    ASSERT_TRUE(design.apply_the_edit(2)) << "the undo sent no edit";
    ASSERT_EQ(design.text, marks.code());
    EXPECT_EQ(design.selected(), "Rectangle {");
    EXPECT_TRUE(design.panel_shows_the_selection());
  });
}

// A move sent, and before its text comes back the user types in the editor, which then
// refuses the move: the typed text is not the moved one, so the selection follows its
// element through the typing instead of taking the place the move would have given it.
TEST(SelectionThroughEdits, ATextTypedBeforeAMoveCameBackKeepsTheElementSelected) {
  on_fresh_thread([] {
    Annotations marks(kRowsToMoveInto);
    EditedDesign design(marks.code());
    const auto first = static_cast<std::uint32_t>(marks.point("first"));
    const i_tarno_compiler::SourcePath path = *i_tarno_editor_preview::source_path_of_url(kSelectionUrl);
    element_selection::select_element_at_source_code_position(path, first, std::nullopt, SelectionNotification::Never);
    design.api->invoke_outline_drop()(move_element_instance_data(kSelectionUrl, static_cast<std::int32_t>(first)),
                                      kSelectionUrl, static_cast<std::int32_t>(marks.point("row")),
                                      ui::DropLocation::onto);
    ASSERT_EQ(design.lsp->edits().size(), 1u) << "the drop sent no edit";
    design.text = "// typed\n" + marks.code();
    lsp_to_preview(messages::SetContents{VersionedUrl{kSelectionUrl, ++design.version}, design.text});
    design.settle();
    EXPECT_EQ(design.selected(), "Rectangle { background: #c83232; }");
    EXPECT_TRUE(design.panel_shows_the_selection());
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
