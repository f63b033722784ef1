// The preview as a build leaves it, for the tests of the editing callbacks: the editing
// UI live under the test platform, a document cache over the design's text, the
// preview state pointing at both, and a connection to the server that records what is
// sent. Each test runs on a fresh thread, so each gets a fresh preview state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "editor-preview/editing/text_edit.h"
#include "live-preview/protocol/preview_to_lsp.h"
#include "loaded_design.h"
#include "lsp/preview/bindings.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/state/to_lsp.h"
#include "lsp/preview/tests/sent_to_lsp.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/ui_sources.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview::testing {

inline const tarno_interpreter::ComponentDefinition& editing_ui_definition() {
  static const ui::UiBuild build = ui::compile_preview_ui();
  if (!build.root) {
    ADD_FAILURE() << "the editing UI does not compile";
    std::abort();
  }
  return *build.root;
}

struct LivePreview {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  ui::PreviewUi ui = *ui::PreviewUi::create_from(editing_ui_definition(), i_tarno_core::testing::TestWindowAdapter::make());
  std::shared_ptr<SentToLsp> to_lsp = std::make_shared<SentToLsp>();
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  // The editing UI as the road gives it to the engine and the tools.
  std::shared_ptr<EditingUiHost> host = std::make_shared<EditingUiHost>(ui);

  explicit LivePreview(const std::string& text) : cache(load_design(text)) {
    attach_editing_ui(host);
    auto state = borrow_mut();
    *state->document_cache = cache;
    state->to_lsp = to_lsp;
    state->source_code[url_of("main.tarno")] = SourceCodeCacheEntry{1, text};
  }
  ui::Api api() const { return ui.api(); }
  // Compiles `text` for preview as main.tarno and shows it in the preview state: the
  // instance a build installs, 200 x 200 logical pixels.
  tarno_interpreter::ComponentInstance run(const std::string& text) {
    result = tarno_interpreter::build_from_source(text, CompiledDesign::path(), {});
    for (const auto& d : result.diagnostics)
      if (d.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << d.to_string();
    if (result.components.empty()) std::abort();
    auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
    // Rotations are drawn, so they are hit as drawn.
    adapter->fake_renderer().transformations = true;
    window = adapter;
    tarno_interpreter::ComponentInstance instance = result.components.begin()->second.create(window);
    *borrow_mut()->component_instance = instance;
    return instance;
  }
  // The start-up state and every handler of the binding table installed on the live UI.
  void install_handlers() {
    set_start_up_state(ui.api());
    bind_editing_ui(ui.api());
  }
  tarno_interpreter::BuildResult result;
  i_tarno_core::window::WindowAdapterRc window;

  // The text of main.tarno after the last edit sent, or "nothing sent".
  std::string text_after_last_edit() const {
    const std::vector<SentToLsp::Edit> edits = to_lsp->edits();
    if (edits.empty()) return "nothing sent";
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache), edits.back().edit);
    if (!applied || applied->texts.empty()) return "does not apply";
    return applied->texts.front().contents;
  }
};

}  // namespace tarno_lsp::preview::testing
