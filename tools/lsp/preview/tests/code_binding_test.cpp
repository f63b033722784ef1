// The property editor's code bindings as the engine answers them: whether a code would
// compile, and the edit (with its telemetry) that setting it sends.
#include "lsp/preview/design/design_mode.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>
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

const std::string kBindingUrl = "file:///w/a.tarno";
const std::string kBindingSource =
    "export component A {\n"
    "  Rectangle { width: 10px; }\n"
    "}\n";

// The functions under test take neither a cache nor a sender, so the constructor puts both into
// the preview state. Each test must therefore build this object before it calls them, and on the
// same fresh thread.
struct BindingPreview {
  std::shared_ptr<testing::SentToLsp> to_lsp = std::make_shared<testing::SentToLsp>();
  std::shared_ptr<DocumentCache> cache = std::make_shared<DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});

  BindingPreview() {
    i_tarno_compiler::BuildDiagnostics diagnostics;
    // The document is loaded as version 3, the version most tests pass along with their request.
    // The source must load without errors, or the failing cases below would prove nothing.
    cache->load_url(kBindingUrl, 3, kBindingSource, diagnostics);
    EXPECT_FALSE(diagnostics.has_errors());
    auto state = borrow_mut();
    *state->document_cache = cache;
    // The state and this struct share the same recorder, so what the engine sends can be read back
    // here after the call.
    state->to_lsp = to_lsp;
  }
  // Applies the edit to the texts in the cache and gives the resulting text. An edit that fails to
  // apply, or that touches more or fewer than one file, gives a marker string instead, so the
  // comparison in the test fails with readable output.
  std::string edited(const lsp::WorkspaceEdit& edit) const {
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache), edit);
    if (!applied || applied->texts.size() != 1) return "does not apply";
    return applied->texts[0].contents;
  }
};

// The byte offset of the element's type name: 21 bytes for the first line with its newline, then
// two blanks, so 23. It is computed from kBindingSource at start-up and must stay defined below it
// in this file.
const std::int32_t kRectangle = static_cast<std::int32_t>(kBindingSource.find("Rectangle"));

TEST(CodeBinding, TheTestAnswersWhetherTheCodeCompilesAndSendsNothing) {
  struct Case {
    const char* what;
    std::string url;
    std::int32_t offset;
    std::string property;
    std::string code;
    bool compiles;
  };
  // Most rows change one thing from the first, which is accepted. An empty code counts as removing
  // the binding and so compiles, and height has no binding yet, so that row adds one. The offset
  // past the end is 62 in a text of 52 bytes.
  const Case cases[] = {
      {"a good value", kBindingUrl, kRectangle, "width", "20px", true},
      {"a new binding", kBindingUrl, kRectangle, "height", "2 * 4px", true},
      {"removing the binding", kBindingUrl, kRectangle, "width", "", true},
      {"a value of the wrong type", kBindingUrl, kRectangle, "width", "\"wide\"", false},
      {"broken code", kBindingUrl, kRectangle, "width", "20px +", false},
      {"an unknown property", kBindingUrl, kRectangle, "no-such-thing", "1", false},
      {"a negative offset", kBindingUrl, -1, "width", "20px", false},
      {"an offset past the text", kBindingUrl, static_cast<std::int32_t>(kBindingSource.size() + 10), "width", "20px",
       false},
      {"a document not loaded", "file:///w/b.tarno", kRectangle, "width", "20px", false},
      {"no URL", "not a url", kRectangle, "width", "20px", false},
  };
  for (const auto& c : cases) {
    on_fresh_thread([&] {
      SCOPED_TRACE(c.what);
      BindingPreview preview;
      EXPECT_EQ(test_code_binding(c.url, 3, c.offset, c.property, c.code), c.compiles);
      EXPECT_TRUE(preview.to_lsp->sent.empty());
      // Testing a code means compiling a changed text, and that text must not replace the cached
      // document.
      EXPECT_EQ(preview.cache->get_document(kBindingUrl)->node->text(), kBindingSource) << "the cache keeps its text";
    });
  }
}

TEST(CodeBinding, SettingACodeSendsTheTelemetryThenTheEdit) {
  on_fresh_thread([] {
    BindingPreview preview;
    evaluate_binding(kBindingUrl, 3, kRectangle, "width", "20px");
    // The order matters here: names() lists the messages as sent, with the telemetry ahead of the
    // edit.
    EXPECT_EQ(preview.to_lsp->names(), (std::vector<std::string>{"TelemetryEvent", "SendWorkspaceEdit"}));
    EXPECT_EQ(preview.to_lsp->telemetry(), std::vector<std::string>{R"({"type":"property_changed"})"});
    EXPECT_EQ(preview.to_lsp->labels(), std::vector<std::string>{"Edit property"});
    ASSERT_EQ(preview.to_lsp->edits().size(), 1u);
    EXPECT_EQ(preview.edited(preview.to_lsp->edits()[0].edit), "export component A {\n  Rectangle { width: 20px; }\n}\n");
  });
  // The telemetry goes out even when no edit can be built.
  on_fresh_thread([] {
    BindingPreview preview;
    // Two different failures: offset -1 names no element, while the second call finds the element
    // but its code does not parse. Each leaves one telemetry event and no edit.
    evaluate_binding(kBindingUrl, 3, -1, "width", "20px");
    evaluate_binding(kBindingUrl, 3, kRectangle, "width", "20px +");
    EXPECT_EQ(preview.to_lsp->telemetry(),
              (std::vector<std::string>{R"({"type":"property_changed"})", R"({"type":"property_changed"})"}));
    EXPECT_EQ(preview.to_lsp->names(), (std::vector<std::string>{"TelemetryEvent", "TelemetryEvent"}));
  });
}

// The version in the edit comes from the caller's argument and not from the cache, which holds
// version 3 throughout. A negative number stands for no version.
TEST(CodeBinding, ANegativeVersionSendsTheEditWithoutAVersion) {
  on_fresh_thread([] {
    BindingPreview preview;
    evaluate_binding(kBindingUrl, -1, kRectangle, "width", "");
    ASSERT_EQ(preview.to_lsp->edits().size(), 1u);
    const lsp::WorkspaceEdit edit = preview.to_lsp->edits()[0].edit;
    // Only "width: 10px;" is cut out. The blanks on either side of it stay, hence the two blanks
    // between the braces.
    EXPECT_EQ(preview.edited(edit), "export component A {\n  Rectangle {  }\n}\n");
    ASSERT_TRUE(edit.document_changes);
    const auto& changes = std::get<std::vector<lsp::TextDocumentEdit>>(*edit.document_changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].text_document.version);
  });
  // The counterpart with version 3: the same removal now carries the number.
  on_fresh_thread([] {
    BindingPreview preview;
    evaluate_binding(kBindingUrl, 3, kRectangle, "width", "");
    ASSERT_EQ(preview.to_lsp->edits().size(), 1u);
    const auto changes = std::get<std::vector<lsp::TextDocumentEdit>>(*preview.to_lsp->edits()[0].edit.document_changes);
    EXPECT_EQ(changes.at(0).text_document.version, 3);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
