// The editing UI's source-editing requests: the texts their edits make, and what the
// editor is asked to show.
#include "lsp/preview/design/source_editing.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/tests/sent_to_lsp.h"

namespace tarno_lsp::preview {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
namespace lsp = i_tarno_common::protocol;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_editor_preview::DocumentCache;

const std::string kEditedUrl = "file:///w/a.tarno";

// One document loaded into a cache, with that cache and a recording connection placed in the
// preview's shared state, where the functions under test find them. Build it inside
// `on_fresh_thread`, and anew for each case, so that `to_lsp` starts empty.
struct EditingPreview {
  std::shared_ptr<testing::SentToLsp> to_lsp = std::make_shared<testing::SentToLsp>();
  std::shared_ptr<DocumentCache> cache = std::make_shared<DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});

  explicit EditingPreview(const std::string& text) {
    i_tarno_compiler::BuildDiagnostics diagnostics;
    // The document is loaded as version 3, the number the requests below pass back with their
    // offsets.
    cache->load_url(kEditedUrl, 3, text, diagnostics);
    EXPECT_FALSE(diagnostics.has_errors());
    auto state = borrow_mut();
    *state->document_cache = cache;
    state->to_lsp = to_lsp;
  }
  // The text after the one edit sent; empty when none was.
  std::string edited() const {
    // Also empty when several edits were sent, when the edit cannot be applied, or when it changes
    // more than one document.
    if (to_lsp->edits().size() != 1) return "";
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache), to_lsp->edits()[0].edit);
    if (!applied || applied->texts.size() != 1) return "";
    return applied->texts[0].contents;
  }
};

// The offset of the first match, so a needle must be long enough to pick its element: `Rectangle {
// width` finds the second rectangle, `Rectangle {` the first. Text that does not occur gives -1.
std::int32_t offset_of(const std::string& text, const std::string& needle) {
  return static_cast<std::int32_t>(text.find(needle));
}

TEST(SourceEditing, ElementIds) {
  const std::string source =
      "export component A {\n"
      "  Rectangle { }\n"
      "  box := Rectangle { width: box.height; }\n"
      "}\n";
  struct Case {
    const char* what;
    std::string at;
    std::string expected;  // empty: nothing sent
  };
  // An element is addressed by the offset of its type name, also where an id precedes it. Naming
  // one without an id adds `frame := `; renaming one rewrites its uses too, so `box.height`
  // becomes `frame.height`. The root component takes no id, and nothing is sent.
  const Case cases[] = {
      {"without an id", "Rectangle { }",
       "export component A {\n  frame := Rectangle { }\n  box := Rectangle { width: box.height; }\n}\n"},
      {"with an id and a use", "Rectangle { width",
       "export component A {\n  Rectangle { }\n  frame := Rectangle { width: frame.height; }\n}\n"},
      {"the root", "component", ""},
  };
  for (const auto& c : cases) {
    on_fresh_thread([&] {
      SCOPED_TRACE(c.what);
      EditingPreview preview(source);
      set_element_id(kEditedUrl, 3, offset_of(source, c.at), "frame");
      EXPECT_EQ(preview.edited(), c.expected);
      if (!c.expected.empty()) {
        EXPECT_EQ(preview.to_lsp->labels(), std::vector<std::string>{"Rename element"});
      }
    });
  }
  on_fresh_thread([&] {
    EditingPreview preview(source);
    set_element_id(kEditedUrl, -1, offset_of(source, "Rectangle { }"), "frame");
    ASSERT_EQ(preview.to_lsp->edits().size(), 1u);
    ASSERT_TRUE(preview.to_lsp->edits()[0].edit.document_changes);
    // A negative version leaves the optional version in the edit unset; -1 itself must not reach
    // the editor.
    const auto changes = std::get<std::vector<lsp::TextDocumentEdit>>(*preview.to_lsp->edits()[0].edit.document_changes);
    EXPECT_FALSE(changes.at(0).text_document.version) << "a negative version sends none";
  });
}

TEST(SourceEditing, RenamingAComponentKeepsItPreviewed) {
  const std::string source =
      "component B { }\n"
      "export component A { B { } }\n";
  on_fresh_thread([&] {
    EditingPreview preview(source);
    // `B` is the component being previewed. The rename has to update this entry in the state as
    // well, or it would go on naming a component the edited text no longer has.
    borrow_mut()->current_component = PreviewComponent{kEditedUrl, "B"};
    rename_component("B", kEditedUrl, "Card");
    // Both the declaration and the use inside `A` change, in a single edit.
    EXPECT_EQ(preview.edited(), "component Card { }\nexport component A { Card { } }\n");
    EXPECT_EQ(preview.to_lsp->labels(), std::vector<std::string>{"Rename component B to Card"});
    EXPECT_EQ(borrow()->current_component->component, std::optional<std::string>("Card"));
  });
  on_fresh_thread([&] {
    EditingPreview preview(source);
    // Three refusals: a new name that is no identifier, a component the document lacks, and a URL
    // that does not parse. None may send an edit.
    rename_component("B", kEditedUrl, "not a name");
    rename_component("Missing", kEditedUrl, "C");
    rename_component("B", "not a url", "C");
    EXPECT_TRUE(preview.to_lsp->labels().empty());
  });
}

TEST(SourceEditing, TheEditorIsAskedToShowPlaces) {
  const std::string source =
      "component B { }\n"
      "export component B { }\n";
  on_fresh_thread([&] {
    EditingPreview preview(source);
    show_component("B", kEditedUrl);
    show_document_offset_range(kEditedUrl, 0, 9, true);
    // A negative start, a negative end and a document not in the cache each send nothing, so the
    // list below holds just the first two requests. Offsets 0 to 9 cover `component`, giving
    // `0:0-0:9`.
    show_document_offset_range(kEditedUrl, -1, 9, true);
    show_document_offset_range(kEditedUrl, 0, -1, true);
    show_document_offset_range("file:///w/other.tarno", 0, 1, true);
    EXPECT_EQ(preview.to_lsp->shown(), (std::vector<std::string>{kEditedUrl + ":1:17", kEditedUrl + ":0:0-0:9 focus"}));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
