// Workspace edits of the preview: what is sent and with which label, what the undo and
// redo lists record, when an edit is refused, and when the wait for an edit ends.
#include "lsp/preview/design/undo_redo.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/timers/timer.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "core/testing/test_window_adapter.h"
#include "lsp/preview/bindings.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/tests/sent_to_lsp.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
namespace lsp = i_tarno_common::protocol;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_editor_preview::DocumentCache;

const std::string kA = "file:///w/a.tarno";
const std::string kB = "file:///w/b.tarno";

// The preview as the engine leaves it after a build: a document cache over the texts and
// a connection to the server. Every test runs on its own thread, so each gets a fresh
// preview state.
class UndoRedo {
 public:
  // The preview state gets the same SentToLsp object that the test reads, so whatever the code
  // under test sends shows up in labels() and edits(). load() also fills texts_, the editor's side
  // of the documents.
  explicit UndoRedo(std::map<std::string, std::string> texts) : to_lsp_(std::make_shared<testing::SentToLsp>()) {
    auto cache = std::make_shared<DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    for (auto& [url, text] : texts) load(*cache, url, text);
    auto state = borrow_mut();
    *state->document_cache = cache;
    state->to_lsp = to_lsp_;
  }

  testing::SentToLsp& to_lsp() { return *to_lsp_; }
  // Labels in the order of sending. Undo and redo send edits too, so theirs are among them.
  std::vector<std::string> labels() const {
    return to_lsp_->labels();
  }
  std::vector<std::string> undo_labels() const { return labels_of(undo_redo::stack().undo); }
  std::vector<std::string> redo_labels() const { return labels_of(undo_redo::stack().redo); }
  bool in_flight() const { return borrow()->workspace_edit_in_flight; }

  // What the editor does with the last edit sent, and what the preview then does: the
  // new texts come back and the next build finishes.
  void apply_last_sent() {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_FALSE(to_lsp_->edits().empty());
    auto cache = *borrow()->document_cache;
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache), to_lsp_->edits().back().edit);
    ASSERT_TRUE(applied) << applied.error();
    // A new cache is built from all the texts, first as they were and then with the changed ones
    // loaded over them, so documents the edit did not touch are still there after the swap.
    auto next = std::make_shared<DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    // load() assigns to texts_ while this loop walks it. That works because each URL is already a
    // key: no element is added, and the string is assigned to itself.
    for (const auto& [url, text] : texts_) load(*next, url, text);
    for (const auto& text : applied->texts) {
      texts_[text.uri] = text.contents;
      load(*next, text.uri, text.contents);
    }
    auto state = borrow_mut();
    *state->document_cache = next;
    // The returned text is recorded without a version. Having it here is what tells an edit that
    // came back from one that did not.
    for (const auto& text : applied->texts) state->source_code[text.uri] = {std::nullopt, text.contents};
    // Without this the next edit, undo or redo would be dropped as coming too early.
    state->workspace_edit_in_flight = false;
  }
  // An unknown URL adds an empty text to the map, which the next apply_last_sent() would load as a
  // document.
  const std::string& text(const std::string& url) { return texts_[url]; }

 private:
  void load(DocumentCache& cache, const std::string& url, const std::string& text) {
    texts_[url] = text;
    i_tarno_compiler::BuildDiagnostics diagnostics;
    // Documents are loaded as version 1 whatever their text, and have to compile. An edit that
    // breaks the source can therefore be sent in a test but not applied.
    cache.load_url(url, 1, text, diagnostics);
    EXPECT_FALSE(diagnostics.has_errors()) << url;
  }
  // Keeps the order of the list: the step that was added last, which is the next to undo or redo,
  // is at the back.
  static std::vector<std::string> labels_of(const std::vector<EditItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.label);
    return result;
  }

  std::shared_ptr<testing::SentToLsp> to_lsp_;
  std::map<std::string, std::string> texts_;
};

const char* const kUndoSource = "export component A {\n  width: 10px;\n}\n";

// Replaces line 1, columns `from` to `to`, of each URL with `text`.
lsp::WorkspaceEdit replace(std::vector<std::string> urls, std::uint32_t from, std::uint32_t to, std::string text) {
  lsp::WorkspaceEdit edit;
  // The list is optional in the edit, so it has to exist before entries can be appended.
  edit.changes.emplace();
  for (const auto& url : urls) edit.changes->push_back({url, {lsp::TextEdit{{{1, from}, {1, to}}, text}}});
  return edit;
}
// "1px" would be a valid width, so it is the reversed range, 13 to 9, that gets this edit refused.
lsp::WorkspaceEdit ending_before_its_start() { return replace({kA}, 13, 9, "1px"); }
// "10px" becomes `value`.
lsp::WorkspaceEdit set_width(std::string value) { return replace({kA}, 9, 13, std::move(value)); }

TEST(UndoRedo, EditsUndoAndRedoAreSentWithTheirLabels) {
  on_fresh_thread([] {
    // Constructed inside the lambda, because the state it fills belongs to the thread that runs
    // it.
    UndoRedo preview({{kA, kUndoSource}});
    send_workspace_edit("Move element", set_width("20px"), false);
    // Ends the wait for the first edit; an undo asked for before that would send nothing.
    preview.apply_last_sent();
    EXPECT_EQ(preview.text(kA), "export component A {\n  width: 20px;\n}\n");
    undo_redo::undo();
    preview.apply_last_sent();
    EXPECT_EQ(preview.text(kA), kUndoSource);
    undo_redo::redo();
    preview.apply_last_sent();
    EXPECT_EQ(preview.text(kA), "export component A {\n  width: 20px;\n}\n");
    EXPECT_EQ(preview.labels(),
              (std::vector<std::string>{"Move element", "Undo \"Move element\"", "Redo \"Move element\""}));
    // The lists keep the plain label. "Undo" and "Redo" are added only to what is sent, so
    // repeated steps do not pile up prefixes.
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Move element"});
    EXPECT_TRUE(preview.redo_labels().empty());
  });
}

TEST(UndoRedo, ASecondEditBeforeTheBuildIsDropped) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    send_workspace_edit("Move element", set_width("20px"), false);
    send_workspace_edit("Resizing element", set_width("30px"), false);
    // The step is already recorded at this point, but undo is held back by the same wait as the
    // second edit.
    undo_redo::undo();
    EXPECT_EQ(preview.labels(), std::vector<std::string>{"Move element"});
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Move element"});
    EXPECT_TRUE(preview.in_flight());
  });
}

TEST(UndoRedo, UndoAndRedoWithoutAStepSendNothing) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    undo_redo::undo();
    undo_redo::redo();
    EXPECT_TRUE(preview.labels().empty());
    EXPECT_FALSE(preview.in_flight());
  });
}

TEST(UndoRedo, ANewEditEmptiesTheRedoList) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    send_workspace_edit("Move element", set_width("20px"), false);
    preview.apply_last_sent();
    undo_redo::undo();
    preview.apply_last_sent();
    EXPECT_EQ(preview.redo_labels(), std::vector<std::string>{"Move element"});
    send_workspace_edit("Edit property", set_width("40px"), false);
    // The redo list is emptied as soon as the edit is sent, before its text comes back.
    EXPECT_TRUE(preview.redo_labels().empty());
    // "Move element" had been undone and stood in the redo list, so it is gone as well.
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Edit property"});
  });
}

TEST(UndoRedo, RefusedEditsAreNeitherSentNorRecorded) {
  struct Case {
    const char* what;
    lsp::WorkspaceEdit edit;
    // Passed on as the last argument of send_workspace_edit: when true, the edited text has to
    // compile before it is sent.
    bool test_edit;
  };
  const Case cases[] = {
      {"a range that ends before it starts", ending_before_its_start(), false},
      {"a text that no longer compiles, checked", set_width("20px +"), true},
  };
  for (const auto& c : cases) {
    on_fresh_thread([&] {
      // Set inside the lambda because GoogleTest keeps its traces per thread; one set outside
      // would not show in failures from here.
      SCOPED_TRACE(c.what);
      UndoRedo preview({{kA, kUndoSource}});
      send_workspace_edit("Edit property", c.edit, c.test_edit);
      EXPECT_TRUE(preview.labels().empty());
      EXPECT_TRUE(preview.undo_labels().empty());
      EXPECT_FALSE(preview.in_flight());
    });
  }
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    send_workspace_edit("Edit property", set_width("20px +"), false);
    EXPECT_EQ(preview.labels(), std::vector<std::string>{"Edit property"}) << "unchecked, it is sent";
  });
}

TEST(UndoRedo, WithoutADocumentCacheNothingIsSent) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    // Empties the pointer to the cache while the connection stays in place, so it is the missing
    // cache that stops the send.
    borrow_mut()->document_cache->reset();
    send_workspace_edit("Move element", set_width("20px"), false);
    EXPECT_TRUE(preview.labels().empty());
  });
}

TEST(UndoRedo, AFailedSendLeavesNoStepAndNoWait) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    preview.to_lsp().fail = true;
    send_workspace_edit("Move element", set_width("20px"), false);
    EXPECT_FALSE(preview.in_flight());
    EXPECT_TRUE(preview.undo_labels().empty());

    preview.to_lsp().fail = false;
    // The failed send must not block this one: had the wait been left on, the edit would be
    // dropped and the undo list would stay empty.
    send_workspace_edit("Move element", set_width("20px"), false);
    preview.apply_last_sent();
    preview.to_lsp().fail = true;
    // A step moves to the redo list only if its undo could be sent.
    undo_redo::undo();
    EXPECT_FALSE(preview.in_flight());
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Move element"}) << "the step stays for a retry";
    EXPECT_TRUE(preview.redo_labels().empty());
  });
}

TEST(UndoRedo, TheWaitEndsAfterTheTimeOutWhenNothingCameBack) {
  using namespace std::chrono_literals;
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    // Sets the clock to zero before the edit starts its timer, so that the time-out counts from a
    // known moment and can be tested to one millisecond on either side.
    i_tarno_core::timers::update_timers(0ns);
    send_workspace_edit("Move element", set_width("20px"), false);
    i_tarno_core::timers::update_timers(undo_redo::kWorkspaceEditTimeout - 1ms);
    EXPECT_TRUE(preview.in_flight());
    i_tarno_core::timers::update_timers(undo_redo::kWorkspaceEditTimeout + 1ms);
    EXPECT_FALSE(preview.in_flight()) << "the editor refused the edit";
  });
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    i_tarno_core::timers::update_timers(0ns);
    send_workspace_edit("Move element", set_width("20px"), false);
    // Set by hand, as no load cycle runs here. With a build under way, the expired timer leaves
    // the wait alone.
    borrow_mut()->loading_state = PreviewFutureState::Loading;
    i_tarno_core::timers::update_timers(undo_redo::kWorkspaceEditTimeout + 1ms);
    EXPECT_TRUE(preview.in_flight()) << "the text came back; its build ends the wait";
  });
}

TEST(UndoRedo, AStepWhoseTextNeverCameBackIsGoneAfterTheTimeOut) {
  using namespace std::chrono_literals;
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    i_tarno_core::timers::update_timers(0ns);
    send_workspace_edit("Move element", set_width("20px"), false);
    preview.apply_last_sent();
    send_workspace_edit("Delete element", set_width(""), false);
    // Steps are recorded on sending, so the deletion is listed although its text has not come
    // back.
    EXPECT_EQ(preview.undo_labels(), (std::vector<std::string>{"Move element", "Delete element"}));
    i_tarno_core::timers::update_timers(undo_redo::kWorkspaceEditTimeout + 1ms);
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Move element"})
        << "undoing the refused deletion would insert its text a second time";

    // The time-out has also ended the wait, otherwise this undo would be dropped.
    undo_redo::undo();
    EXPECT_EQ(preview.redo_labels(), std::vector<std::string>{"Move element"});
    // The undo was sent at one time-out plus 1ms, so its own wait ends at two time-outs plus 1ms;
    // this is 1ms later. The step then moves back from redo to undo.
    i_tarno_core::timers::update_timers(2 * undo_redo::kWorkspaceEditTimeout + 2ms);
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Move element"}) << "the refused undo is still to do";
    EXPECT_TRUE(preview.redo_labels().empty());
  });
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    i_tarno_core::timers::update_timers(0ns);
    send_workspace_edit("Move element", set_width("20px"), false);
    preview.apply_last_sent();
    i_tarno_core::timers::update_timers(undo_redo::kWorkspaceEditTimeout + 1ms);
    EXPECT_EQ(preview.undo_labels(), std::vector<std::string>{"Move element"}) << "its text came back and was built";
  });
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    i_tarno_core::timers::update_timers(0ns);
    send_workspace_edit("Delete element", set_width(""), false);
    // A text typed in another document was built meanwhile.
    borrow_mut()->workspace_edit_in_flight = false;
    i_tarno_core::timers::update_timers(undo_redo::kWorkspaceEditTimeout + 1ms);
    EXPECT_TRUE(preview.undo_labels().empty()) << "the deletion's text never came";
  });
}

// "10px" of kA becomes `value`, in an edit made on `version` of the text.
lsp::WorkspaceEdit set_width_of_version(std::string value, std::int32_t version) {
  lsp::WorkspaceEdit edit;
  // Uses the form of the edit that names a version for each document; replace() fills `changes`,
  // which has none.
  edit.document_changes = std::vector<lsp::TextDocumentEdit>{
      lsp::TextDocumentEdit{{kA, version}, {lsp::OneOfTextEdit{lsp::TextEdit{{{1, 9}, {1, 13}}, std::move(value)}}}}};
  return edit;
}

std::optional<std::int32_t> sent_version(UndoRedo& preview) {
  // Kept in a local because `documents` refers into it. At least one edit must have been sent, and
  // in the versioned form, or back() and std::get fail.
  const std::vector<testing::SentToLsp::Edit> edits = preview.to_lsp().edits();
  const auto& documents = std::get<std::vector<lsp::TextDocumentEdit>>(*edits.back().edit.document_changes);
  return documents.front().text_document.version;
}

// The editor gave its unchanged text a new version (an edit that changed nothing): an
// edit made on that text names the new version, which the editor checks it against. A
// text changed since keeps the version the edit was made on.
TEST(UndoRedo, AnEditNamesTheEditorsNewestVersionOfTheSameText) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    // The cache loaded this text as version 1. The editor now has the same text as version 2, so
    // the edit goes out naming 2.
    borrow_mut()->source_code[kA] = {2, kUndoSource};
    send_workspace_edit("Move element", set_width_of_version("20px", 1), false);
    EXPECT_EQ(sent_version(preview), 2);
  });
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    // The added line makes the texts differ, so version 1 stays.
    borrow_mut()->source_code[kA] = {2, std::string(kUndoSource) + "// typed\n"};
    send_workspace_edit("Move element", set_width_of_version("20px", 1), false);
    EXPECT_EQ(sent_version(preview), 1);
  });
}

TEST(UndoRedo, TheListsKeepTheNewestHundredSteps) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    for (int i = 0; i < 105; ++i) {
      // The width alternates between 10px and 11px, both four characters long, so the range 9 to
      // 13 fits every round.
      send_workspace_edit("Edit " + std::to_string(i), set_width(std::to_string(10 + i % 2) + "px"), false);
      preview.apply_last_sent();
    }
    auto undo = preview.undo_labels();
    ASSERT_EQ(undo.size(), undo_redo::kMaxSteps);
    // Of 105 edits the five oldest, "Edit 0" to "Edit 4", have been dropped from the front.
    EXPECT_EQ(undo.front(), "Edit 5");
    EXPECT_EQ(undo.back(), "Edit 104");
    for (std::size_t i = 0; i < 105; ++i) {
      undo_redo::undo();
      // Only 100 of the 105 undos find a step. The last five send nothing, and applying then would
      // repeat the last edit sent.
      if (preview.in_flight()) preview.apply_last_sent();
    }
    auto redo = preview.redo_labels();
    ASSERT_EQ(redo.size(), undo_redo::kMaxSteps);
    // The step undone first is at the front, and "Edit 5", undone last, is the next to redo.
    EXPECT_EQ(redo.front(), "Edit 104");
    EXPECT_EQ(redo.back(), "Edit 5");
  });
}

TEST(UndoRedo, AnEditorChangeToAnEditedDocumentEndsTheHistory) {
  struct Case {
    const char* what;
    std::string url;
    // True passes the text the edit itself produced, as when the editor reports the edit back;
    // that must not end the history.
    bool same_text;
    bool emptied;
  };
  const Case cases[] = {
      {"first edited document changed", kA, false, true},
      {"second edited document changed", kB, false, true},
      {"the text the edit made", kA, true, false},
      {"a document the edit did not touch", "file:///w/c.tarno", false, false},
  };
  for (const auto& c : cases) {
    on_fresh_thread([&] {
      SCOPED_TRACE(c.what);
      UndoRedo preview({{kA, kUndoSource}, {kB, kUndoSource}, {"file:///w/c.tarno", kUndoSource}});
      send_workspace_edit("Move element", replace({kA, kB}, 9, 13, "20px"), false);
      preview.apply_last_sent();
      // One hash for each document the edit changed. The third document has none, so new contents
      // for it leave the history alone.
      ASSERT_EQ(undo_redo::stack().undo.back().text_hashes.size(), 2u);
      const std::string contents = c.same_text ? preview.text(c.url) : "export component A {}\n";
      EXPECT_EQ(undo_redo::invalidate_for_new_contents(c.url, contents), c.emptied);
      EXPECT_EQ(undo_redo::stack().undo.empty(), c.emptied);
    });
  }
}

TEST(UndoRedo, UndoAndRedoKeepTheHashesOfTheEditThatMadeTheStep) {
  on_fresh_thread([] {
    UndoRedo preview({{kA, kUndoSource}});
    send_workspace_edit("Move element", set_width("20px"), false);
    preview.apply_last_sent();
    // A copy, because undo and redo move the step between the lists.
    const auto hashes = undo_redo::stack().undo.back().text_hashes;
    EXPECT_EQ(hashes.at(kA), text_hash(preview.text(kA)));
    undo_redo::undo();
    preview.apply_last_sent();
    undo_redo::redo();
    preview.apply_last_sent();
    // The hashes still describe the "20px" text, although the undo in between produced the "10px"
    // one.
    EXPECT_EQ(undo_redo::stack().undo.back().text_hashes, hashes);
  });
}

// One compile of the editing UI for the suite: the definition is immutable.
const tarno_interpreter::ComponentDefinition& ui_definition() {
  // Compiled on the first call. Initialising a local static is thread-safe, which matters as each
  // test runs on a thread of its own.
  static const ui::UiBuild build = ui::compile_preview_ui();
  if (!build.root) std::abort();
  return *build.root;
}

TEST(UndoRedo, TheEditingUiFollowsTheListsAndDrivesUndoAndRedo) {
  on_fresh_thread([] {
    auto platform = i_tarno_core::testing::TestPlatform::install();
    auto live = ui::PreviewUi::create_from(ui_definition(), i_tarno_core::testing::TestWindowAdapter::make());
    ASSERT_TRUE(live) << live.error();
    auto api = std::make_shared<ui::Api>(live->api());
    UndoRedo preview({{kA, kUndoSource}});
    auto host = std::make_shared<EditingUiHost>(*live);
    attach_editing_ui(host);
    bind_editing_ui(*api);
    // The pair is (can undo, can redo), read from the UI anew on each call.
    const auto flags = [&] { return std::pair{api->can_undo(), api->can_redo()}; };
    EXPECT_EQ(flags(), std::pair(false, false));

    send_workspace_edit("Move element", set_width("20px"), false);
    // The UI follows on sending already, before the text comes back.
    EXPECT_EQ(flags(), std::pair(true, false));
    preview.apply_last_sent();
    api->invoke_undo()();
    EXPECT_EQ(flags(), std::pair(false, true));
    preview.apply_last_sent();
    api->invoke_redo()();
    EXPECT_EQ(flags(), std::pair(true, false));
    EXPECT_EQ(preview.labels(),
              (std::vector<std::string>{"Move element", "Undo \"Move element\"", "Redo \"Move element\""}));
    preview.apply_last_sent();

    // This text matches no recorded hash, so both lists are emptied and the UI's flags follow.
    undo_redo::invalidate_for_new_contents(kA, "export component A {}\n");
    EXPECT_EQ(flags(), std::pair(false, false));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
