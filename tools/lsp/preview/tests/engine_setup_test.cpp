// The engine set up on the live editing UI: each tool answers the UI's callbacks, and
// the dispatcher reaches the selection through the engine's entries.
#include "lsp/preview/engine_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "live_preview.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/remote/remote.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_live_preview::protocol::VersionedUrl;
using tarno_testing::Annotations;

// The name "only" marks the start of the Text, the layout's single child. Reindenting the design
// or adding a line above the Text changes the position that the document-offset case expects.
const char* const kSetupDesign =
    "export component A inherits Window {\n"
    "    width: 200px; height: 200px;\n"
    "    VerticalLayout {\n"
    "        $only^Text { text: \"x\"; }\n"
    "    }\n"
    "}\n";

// Members are built in the order written, and each needs the ones before it: the marks give the
// text, the live preview compiles and runs it, and the shared api comes from that preview.
// Reordering them would read unbuilt members.
struct SetUpEngine {
  Annotations marks{kSetupDesign};
  testing::LivePreview live{marks.code()};
  tarno_interpreter::ComponentInstance instance = live.run(marks.code());
  std::shared_ptr<ui::Api> api = std::make_shared<ui::Api>(live.api());

  SetUpEngine() {
    setup_engine(*api);
  }
  // The body runs before any member is destroyed, so the discovery is reset while the api and the
  // live preview still exist.
  ~SetUpEngine() { remote::remote_discovery().reset(); }
  std::uint32_t offset(std::string_view name) const { return static_cast<std::uint32_t>(marks.point(name)); }
  void select(std::string_view name) {
    borrow_mut()->element_selection = ElementSelection{testing::CompiledDesign::path(), 0, offset(name)};
  }
  std::string last_label() const {
    return live.to_lsp->edits().empty() ? "nothing sent" : live.to_lsp->edits().back().label;
  }
};

TEST(EngineSetup, EachToolAnswersTheEditingUi) {
  struct Case {
    const char* callback;
    std::function<void(SetUpEngine&)> act;
    std::function<void(SetUpEngine&)> check;
  };
  const Case cases[] = {
      {"undo",
       [](SetUpEngine& e) {
         undo_redo::stack().undo.push_back({{}, "Move element", {}});
         // The first call fetches the callback and the second runs it, as a press in the UI would.
         e.api->invoke_undo()();
       },
       [](SetUpEngine& e) { EXPECT_EQ(e.last_label(), "Undo \"Move element\""); }},
      {"remote-connect-manual",
       [](SetUpEngine& e) {
         e.api->invoke_remote_connect_manual()("my host:80");
         e.live.platform->drain();
       },
       [](SetUpEngine& e) { EXPECT_EQ(e.api->remote_connection_state(), ui::RemoteConnectionState::failed); }},
      {"unselect",
       [](SetUpEngine& e) {
         // Something has to be selected first, or the check for no selection would pass without
         // the callback doing anything.
         e.select("only");
         e.api->invoke_unselect()();
       },
       [](SetUpEngine&) { EXPECT_FALSE(borrow()->element_selection); }},
      {"show-document-offset-range",
       [](SetUpEngine& e) {
         // Start and end are the same offset, an empty range. The expected 3:8 counts from zero:
         // the fourth line, after eight spaces.
         e.api->invoke_show_document_offset_range()(testing::url_of("main.tarno"), static_cast<std::int32_t>(e.offset("only")),
                                                    static_cast<std::int32_t>(e.offset("only")), false);
       },
       [](SetUpEngine& e) { EXPECT_EQ(e.live.to_lsp->shown(), std::vector<std::string>{testing::url_of("main.tarno") + ":3:8"}); }},
      {"selected-element-delete",
       [](SetUpEngine& e) {
         e.select("only");
         e.api->invoke_selected_element_delete()();
       },
       [](SetUpEngine& e) { EXPECT_EQ(e.last_label(), "Delete element"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    // The engine is built inside the lambda, so set-up, callback, check and teardown of a case
    // share one thread.
    on_fresh_thread([&] {
      SetUpEngine engine;
      c.act(engine);
      c.check(engine);
    });
  }
}

TEST(EngineSetup, TheEditorsHighlightSelectsTheElementAndTheEnabledUndoFollowsTheLists) {
  on_fresh_thread([] {
    SetUpEngine engine;
    const std::string url = testing::url_of("main.tarno");
    borrow_mut()->dependencies.insert(url);
    lsp_to_preview(i_tarno_live_preview::protocol::lsp_to_preview::HighlightFromEditor{url, engine.offset("only")});
    // The next line dereferences the optional, so a missing selection must end the lambda here.
    ASSERT_TRUE(borrow()->element_selection);
    EXPECT_EQ(borrow()->element_selection->offset, engine.offset("only"));

    // The flag is raised by hand, so the false expected below can only come from the handling of
    // SetContents.
    engine.api->set_can_undo(true);
    // The entry holds the hash of "typed", while the new contents are "typed meanwhile"; the entry
    // no longer fits the document, and undo must be disabled.
    undo_redo::stack().undo.push_back({{}, "Move element", {{url, text_hash("typed")}}});
    lsp_to_preview(
        i_tarno_live_preview::protocol::lsp_to_preview::SetContents{VersionedUrl{url, 2}, "typed meanwhile"});
    EXPECT_FALSE(engine.api->can_undo());
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
