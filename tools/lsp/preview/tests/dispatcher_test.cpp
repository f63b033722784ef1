// The message dispatcher: what each message of the server changes in the state, which
// builds it asks for, and what it tells the editing UI.
#include "lsp/preview/engine/dispatcher.h"

#include <gtest/gtest.h>

#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/tests/engine_fixture.h"

namespace tarno_lsp::preview {
namespace {

namespace messages = i_tarno_live_preview::protocol::lsp_to_preview;
using engine_testing::Engine;
using engine_testing::kMain;
using engine_testing::kOther;
using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;

// SetContentsMovesTheSelectionWithItsElement looks up the first `{` and `width: 40px` in this text
// at run time, so both must stay, the brace first.
const char* kDispatchedDesign = "export component Main inherits Window { width: 40px; height: 30px; }";

// The behaviour of the build the messages asked for; none when they asked for none.
std::optional<LoadBehavior> requested() {
  auto state = borrow();
  // In Pending no build is scheduled, so pending_load_behavior is read only outside that state; a
  // value still standing there from an earlier build would otherwise pass for a new request.
  if (state->loading_state == PreviewFutureState::Pending) return std::nullopt;
  return load_cycle().pending_load_behavior;
}

// A preview that has built kMain once, with kOther cached but not read.
void show_main(Engine& engine) {
  // Both texts go in before Show, so the build that Show asks for already finds kMain in the
  // cache.
  Engine::set_contents(kMain, kDispatchedDesign);
  Engine::set_contents(kOther, "export component Other { }");
  Engine::show(kMain);
  engine.settle();
  // A failed ASSERT returns from this helper only; the calling test goes on, so its later checks
  // may fail as a consequence.
  ASSERT_EQ(engine.ui->builds(), 1);
  ASSERT_FALSE(requested());
}

// The result is dereferenced unchecked, so `url` has to be one that yields a source path; the
// tests here pass kMain.
SourcePath path_of(const std::string& url) { return *i_tarno_editor_preview::source_path_of_url(url); }

// A preview started on a fresh thread has nothing to show until the server names a
// document: the editor's texts are only kept, and the first ShowPreview builds.
TEST(Dispatcher, AFreshPreviewBuildsNothingBeforeItIsAskedToShow) {
  on_fresh_thread([] {
    Engine engine;
    // Checked before the first message, so these four show what a new thread starts with rather
    // than what a message left behind.
    EXPECT_FALSE(component_instance());
    EXPECT_FALSE(document_cache());
    EXPECT_FALSE(borrow()->element_selection);
    EXPECT_FALSE(borrow()->current_component);
    Engine::set_contents(kMain, kDispatchedDesign);
    // settle would run a build that the text had asked for, so a count of zero after it means that
    // none was asked for, not that one is still waiting.
    engine.settle();
    EXPECT_FALSE(requested());
    EXPECT_EQ(engine.ui->builds(), 0);
    EXPECT_FALSE(component_instance());
    EXPECT_TRUE(engine.lsp->sent.empty()) << "nothing to tell the server before a build";
    EXPECT_FALSE(borrow()->workspace_edit_in_flight);
    Engine::show(kMain);
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 1);
    EXPECT_TRUE(component_instance());
    EXPECT_TRUE(document_cache());
    EXPECT_FALSE(borrow()->element_selection) << "a build selects nothing of its own";
  });
}

// Each case starts from show_main, where the build has read kMain but not kOther, and a `build` of
// nullopt stands for no request at all.
TEST(Dispatcher, SetContentsAsksForABuildOnlyWhenAReadTextChanged) {
  struct Case {
    const char* name;
    std::string url;
    std::string text;
    std::optional<LoadBehavior> build;
  };
  const Case cases[] = {
      {"same text again", kMain, kDispatchedDesign, std::nullopt},
      {"new text of a text the build read", kMain, "export component Main { }", LoadBehavior::Reload},
      {"text the build did not read", kOther, "export component Other { in property <int> a; }", std::nullopt},
      {"not UTF-8", kMain, "export \xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Engine engine;
      show_main(engine);
      // show_main sent version 1, so the first case also shows that a higher number on the same
      // text is no reason to build.
      Engine::set_contents(c.url, c.text, 2);
      EXPECT_EQ(requested(), c.build);
      // The cache takes a text whether or not it leads to a build. The one that is not UTF-8 is
      // refused, yet at() needs the url to have an entry still, so the refusal must not remove it.
      const bool cached = borrow()->source_code.at(c.url).code == c.text;
      // The std::string makes this a comparison of characters; two `const char*` would be compared
      // by address.
      EXPECT_EQ(cached, c.name != std::string("not UTF-8"));
    });
  }
}

// The editor's new version of a text that changes nothing starts no build, yet the editor
// is told the preview has it: the problems last sent for that text, under its number.
TEST(Dispatcher, ANewVersionOfAnUnchangedTextGetsTheProblemsSentForTheText) {
  on_fresh_thread([] {
    Engine engine;
    // The binding `x` has no expression, which gives the build a problem to report for kMain.
    const std::string broken = "export component Main { x: ; }";
    Engine::set_contents(kMain, broken);
    Engine::set_contents(kOther, "export component Other { }");
    Engine::show(kMain);
    engine.settle();
    // This has to be an ASSERT: at(0) and std::get below throw unless the first message sent is a
    // Diagnostics.
    ASSERT_EQ(engine.lsp->names(), (std::vector<std::string>{"Diagnostics(" + kMain + ", 1)"}));
    const auto built = std::get<i_tarno_live_preview::protocol::preview_to_lsp::Diagnostics>(engine.lsp->sent.at(0));
    // Emptied so that whatever is found next was caused by version 2 alone.
    engine.lsp->sent.clear();
    Engine::set_contents(kMain, broken, 2);
    // Nothing is settled between the message and this check, so the answer must be sent while the
    // message is being handled, not by a later build.
    ASSERT_EQ(engine.lsp->sent.size(), 1u);
    const auto renamed = std::get<i_tarno_live_preview::protocol::preview_to_lsp::Diagnostics>(engine.lsp->sent.at(0));
    EXPECT_EQ(renamed.uri, kMain);
    EXPECT_EQ(renamed.version, std::optional<std::int32_t>(2));
    EXPECT_EQ(renamed.diagnostics, built.diagnostics);
    // The same version again, and a text the build did not read, tell nothing.
    engine.lsp->sent.clear();
    Engine::set_contents(kMain, broken, 2);
    Engine::set_contents(kOther, "export component Other { }", 2);
    engine.settle();
    EXPECT_TRUE(engine.lsp->sent.empty()) << ::testing::PrintToString(engine.lsp->names());
    EXPECT_FALSE(requested());
  });
}

// An undo entry keeps the hash of the text its edit left in each file. An arriving text with that
// hash is the edit coming back and keeps the history; a different one clears both stacks.
TEST(Dispatcher, ATextOtherThanTheLastEditLeftEndsTheUndoHistory) {
  for (bool typed_elsewhere : {false, true}) {
    SCOPED_TRACE(typed_elsewhere);
    on_fresh_thread([&] {
      Engine engine;
      // The undo history is the composition root's part; the engine hands it every text.
      connect_engine_parts();
      std::vector<std::string> handed;
      // The listener records url and contents of each call, so the last check shows that the text
      // is handed on exactly once, also when the history is kept.
      engine_steps().text_from_editor.add(
          [&](const std::string& url, std::string_view contents) { handed.push_back(url + " " + std::string(contents)); });
      const std::string edited = "export component Main { }";
      // The entry says that its edit left kMain with the text `edited`. The redo entry below names
      // no text, yet it is kept or dropped together with this one.
      undo_redo::stack().undo.push_back({{}, "Move element", {{kMain, text_hash(edited)}}});
      undo_redo::stack().redo.push_back({{}, "Move element", {}});
      // A single blank at the end is enough to make it another text: its hash no longer matches
      // the one in the undo entry.
      Engine::set_contents(kMain, typed_elsewhere ? edited + " " : edited);
      EXPECT_EQ(undo_redo::stack().undo.empty(), typed_elsewhere);
      EXPECT_EQ(undo_redo::stack().redo.empty(), typed_elsewhere);
      EXPECT_EQ(handed, (std::vector<std::string>{kMain + " " + (typed_elsewhere ? edited + " " : edited)}));
    });
  }
}

TEST(Dispatcher, InvalidateContentsRebuildsOnlyForAReloadTrigger) {
  for (bool trigger : {false, true}) {
    SCOPED_TRACE(trigger);
    on_fresh_thread([&] {
      Engine engine;
      show_main(engine);
      // The build did not read kOther, so its place among the reload triggers is the only thing in
      // which the two rounds differ.
      if (trigger) load_cycle().reload_triggers.insert(kOther);
      Engine::send(messages::InvalidateContents{kOther});
      // Invalidating drops the version but not the entry: at() would throw if the url were gone
      // from the cache.
      EXPECT_FALSE(borrow()->source_code.at(kOther).version);
      // A trigger asks for LoadWithoutLiveData, where changed texts, forgotten files and a new
      // configuration ask for Reload.
      EXPECT_EQ(requested(), trigger ? std::optional(LoadBehavior::LoadWithoutLiveData) : std::nullopt);
    });
  }
}

TEST(Dispatcher, ForgetFileRebuildsForTheShownDocumentOrADependency) {
  struct Case {
    std::string url;
    bool dependency;
    std::optional<LoadBehavior> build;
  };
  const Case cases[] = {
      {kMain, false, LoadBehavior::Reload},
      {kOther, true, LoadBehavior::Reload},
      {kOther, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.dependency ? " dependency" : ""));
    on_fresh_thread([&] {
      Engine engine;
      show_main(engine);
      {
        // The braces end the mutable borrow before the message is sent, since handling it changes
        // the same state.
        auto state = borrow_mut();
        // With kMain taken out of the dependencies, the first case can only rebuild because kMain
        // is the document shown.
        state->dependencies.erase(kMain);
        if (c.dependency) state->dependencies.insert(c.url);
      }
      Engine::send(messages::ForgetFile{c.url});
      // The cached text goes in every case, also when no build follows.
      EXPECT_FALSE(borrow()->source_code.contains(c.url));
      EXPECT_EQ(requested(), c.build);
    });
  }
}

// The listener stands in for the part that carries out a selection: it notes each change and
// stores it in the state, where the next highlight finds it.
TEST(Dispatcher, HighlightFromEditorSelectsOnceAndOnlyInDocumentsOfTheBuild) {
  on_fresh_thread([] {
    Engine engine;
    show_main(engine);
    std::vector<std::string> calls;
    engine_steps().selection_changed.add([&](const SelectionChange& change) {
      EXPECT_TRUE(change.leave_element_editors);
      if (change.to)
        calls.push_back(change.to->path.display() + "@" + std::to_string(change.to->offset));
      else
        calls.push_back("clear");
      // Without this the state would hold no selection, and the second highlight at offset 7 could
      // not be recognised as a repeat of the first.
      borrow_mut()->element_selection = change.to;
    });
    // Four messages make two calls: the first selects offset 7, the second repeats it, the third
    // names a document the build did not read, and the last, without a url, clears the selection.
    Engine::send(messages::HighlightFromEditor{kMain, 7});
    Engine::send(messages::HighlightFromEditor{kMain, 7});
    Engine::send(messages::HighlightFromEditor{kOther, 3});
    Engine::send(messages::HighlightFromEditor{std::nullopt, 0});
    EXPECT_EQ(calls, (std::vector<std::string>{path_of(kMain).display() + "@7", "clear"}));
  });
}

// The selection follows its element through the editor's change of its document; a
// change that comes back from the preview's own edit, which placed the selection itself,
// and a change of another document leave it. A text other than the one the edit makes
// (the user typed first) is the editor's.
TEST(Dispatcher, SetContentsMovesTheSelectionWithItsElement) {
  const std::string text = kDispatchedDesign;
  const std::string element = "width: 40px";
  const auto at = static_cast<std::uint32_t>(text.find(element));
  struct Case {
    const char* name;
    std::string url;
    bool edit_in_flight;
    // Where the edit of the preview said the element goes.
    std::optional<std::uint32_t> placed;
    // Whether the edit makes the text that comes.
    bool made_by_the_edit;
    std::uint32_t selected;
  };
  // In the design the brace is at offset 38 and the element at 40, so three blanks put after the
  // brace move it to 43. The placed offset 7 is neither 40 nor 43, so ending there proves that the
  // edit's own place was used.
  const Case cases[] = {
      {"the editor's edit", kMain, false, std::nullopt, false, at + 3},
      {"the preview's own edit", kMain, true, std::nullopt, true, at + 3},
      {"the preview's edit that moves the element", kMain, true, 7, true, 7},
      {"a text typed before the preview's edit came", kMain, true, 7, false, at + 3},
      {"another document", kOther, false, std::nullopt, false, at},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Engine engine;
      show_main(engine);
      const std::string before = c.url == kMain ? text : std::string("export component Other { }");
      std::string after = before;
      // The blanks go in before the element, so its offset must grow by their number; put in
      // behind it they would leave the offset as it was and the cases could not be told apart.
      after.insert(before.find('{') + 1, "   ");
      {
        auto state = borrow_mut();
        state->element_selection = ElementSelection{path_of(kMain), 0, at};
        state->workspace_edit_in_flight = c.edit_in_flight;
        if (c.placed)
          state->selection_after_edit = SelectionAfterEdit{
              // For a text typed first, the hash is that of `after` with one more blank, a text
              // that never arrives. The place kept for it must not be used, and the selection
              // moves by three like any other.
              kMain, text_hash(c.made_by_the_edit ? after : after + " "), ElementSelection{path_of(kMain), 0, *c.placed}};
      }
      Engine::set_contents(c.url, after, 2);
      ASSERT_TRUE(borrow()->element_selection);
      EXPECT_EQ(borrow()->element_selection->offset, c.selected);
      // The kept place is gone after the text has come, whether it was used or did not match.
      EXPECT_FALSE(borrow()->selection_after_edit) << "a place kept for a text that will not come";
    });
  }
}

TEST(Dispatcher, SetConfigurationRebuildsOnlyWhenItChanged) {
  on_fresh_thread([] {
    Engine engine;
    show_main(engine);
    // A copy, not a reference: the borrow ends with this statement, and the message that follows
    // is free to change the state.
    const PreviewConfig same = borrow()->config;
    Engine::send(messages::SetConfiguration{same});
    EXPECT_FALSE(requested());
    EXPECT_TRUE(engine.ui->of("hidden").empty());
    PreviewConfig hidden;
    hidden.hide_ui = true;
    Engine::send(messages::SetConfiguration{hidden});
    EXPECT_EQ(requested(), LoadBehavior::Reload);
    // The UI hears of hide_ui before anything is settled, so it does not wait for the rebuild.
    EXPECT_EQ(engine.ui->of("hidden"), (std::vector<std::string>{"1"}));
    // Running the requested build resets requested(), so the next request can only come from the
    // changed style.
    engine.settle();
    PreviewConfig styled = hidden;
    styled.overrides.style = "material";
    Engine::send(messages::SetConfiguration{styled});
    EXPECT_EQ(requested(), LoadBehavior::Reload);
  });
}

TEST(Dispatcher, UserSettingsAreReadStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> error;
    bool show_console = false;
  };
  // The third case writes the settings as an array, in which the version comes first and
  // show_console last of seven values. A case with an error leaves show_console at its default,
  // which is then not looked at.
  const Case cases[] = {
      {R"({"version": 1, "show_console": true})", std::nullopt, true},
      {R"({"version": 1})", std::nullopt, false},
      {R"([1, false, false, false, false, false, true])", std::nullopt, true},
      {R"({"version": 2})", "unsupported PreviewUserSettings version 2, expected 1"},
      {R"({"show_console": true})", "missing field `version`"},
      {R"({"version": 1, "show_everything": true})", "unknown field `show_everything`"},
      {R"({"version": 1, "show_console": "yes"})", "invalid type: expected a boolean for show_console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_preview_user_settings(c.text);
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->show_console, c.show_console);
  }
  // A key twice and text after the value are refused by the reader itself.
  EXPECT_FALSE(read_preview_user_settings(R"({"version": 1, "version": 1})"));
  EXPECT_FALSE(read_preview_user_settings(R"({"version": 1} x)"));
}

TEST(Dispatcher, SetUserSettingsAppliesOnlyWellFormedSettingsOfItsFile) {
  on_fresh_thread([] {
    Engine engine;
    // This and the next message would both turn the console on if they were applied; one has the
    // wrong file name, the other an unsupported version.
    Engine::send(messages::SetUserSettings{"other.json", R"({"version": 1, "show_console": true})"});
    Engine::send(messages::SetUserSettings{"preview-settings.json", R"({"version": 2, "show_console": true})"});
    EXPECT_TRUE(engine.ui->of("settings").empty());
    Engine::send(messages::SetUserSettings{"preview-settings.json", R"({"version": 1, "show_console": true})"});
    EXPECT_EQ(engine.ui->of("settings"), (std::vector<std::string>{"console"}));
  });
}

TEST(Dispatcher, OpenProjectRebuildsWhenTheRootChanges) {
  on_fresh_thread([] {
    Engine engine;
    // There is no root yet, so a message without one changes nothing and asks for no build.
    Engine::send(messages::OpenProject{std::nullopt});
    EXPECT_FALSE(requested());
    show_main(engine);
    Engine::send(messages::OpenProject{"file:///preview-engine-test/"});
    EXPECT_EQ(requested(), LoadBehavior::Reload);
    EXPECT_TRUE(borrow()->project_root);
    // The build for the new root has to be done first, or its request would still stand when the
    // same root is sent again.
    engine.settle();
    Engine::send(messages::OpenProject{"file:///preview-engine-test/"});
    EXPECT_FALSE(requested());
  });
}

TEST(Dispatcher, RemoteConnectionStateReachesTheUiAfterTheMessage) {
  on_fresh_thread([] {
    Engine engine;
    i_tarno_live_preview::protocol::RemoteConnectionState state;
    state.kind = i_tarno_live_preview::protocol::RemoteConnectionStateKind::PairingRequired;
    state.code_digits = 20;
    Engine::send(messages::RemoteConnectionState{state, "viewer", std::nullopt});
    // The message only posts the change to the loop; the UI sees nothing until drain runs it.
    EXPECT_TRUE(engine.ui->of("remote").empty());
    engine.platform->drain();
    // A state of 20 code digits reaches the UI as 12.
    EXPECT_EQ(engine.ui->of("code"), (std::vector<std::string>{"12"}));
    EXPECT_EQ(engine.ui->of("remote"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(engine.ui->of("target"), (std::vector<std::string>{"viewer"}));
    EXPECT_EQ(engine.ui->of("error"), (std::vector<std::string>{""}));
  });
}

TEST(Dispatcher, QuitEndsTheLoopAndPingDoesNothing) {
  on_fresh_thread([] {
    Engine engine;
    Engine::send(messages::Ping{});
    EXPECT_FALSE(requested());
    // Counted before Quit as well, so the one request below is known to come from Quit and not
    // from Ping.
    EXPECT_EQ(engine.platform->quit_requests, 0);
    Engine::send(messages::Quit{});
    EXPECT_EQ(engine.platform->quit_requests, 1);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
