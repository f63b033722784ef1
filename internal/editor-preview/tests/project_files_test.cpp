// The session's project files on a temporary workspace: finding them, the
// settings they bring in, and what their edits, changes on disk and removal
// change.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "editor-preview/editor_session.h"
#include "helpers/testing/temp_dir.h"
#include "recording_previews.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;
namespace {

using i_tarno_live_preview::FileChangeKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Gives each test a temporary directory of its own. The workspace is the subdirectory w, so that a
// sibling such as elsewhere lies outside it. Nothing exists on disk until a test calls write(),
// which lets a test have a project file that only the editor knows.
class ProjectFiles : public ::testing::Test {
 protected:
  // An empty list stands for the workspace root alone. The router has one recording target called
  // local, and all sessions made within a test write to the same log_, so a test clears it before
  // counting the messages of one step.
  EditorSession session(std::vector<std::filesystem::path> roots = {}) {
    if (roots.empty()) roots = {root()};
    LspToPreviews::TargetMap targets;
    targets[preview::PreviewTarget::ChildProcess] =
        std::make_unique<testing::RecordingPreview>("local", preview::PreviewTarget::ChildProcess, log_);
    auto router = std::make_shared<LspToPreviews>(std::move(targets), preview::PreviewTarget::ChildProcess);
    return EditorSession(ColumnUnit::Utf16, {}, {{std::nullopt, std::nullopt, router}}, std::move(roots));
  }
  std::filesystem::path root() const { return directory_.path() / "w"; }
  std::string url(const std::filesystem::path& relative) const { return "file://" + (root() / relative).string(); }
  // Changes the disk only. A test that rewrites a file under a running session reports it through
  // trigger_file_watcher. The stream is a temporary, closed at the end of its statement, so the
  // text is complete on disk before the next step.
  void write(const std::filesystem::path& relative, const std::string& text) {
    std::filesystem::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative) << text;
  }
  // Opens a document as the editor does.
  DiagnosticsList open(EditorSession& session, const std::filesystem::path& relative, const std::string& text,
                       std::int32_t version = 1) {
    // The document is marked open before it is loaded, so the load already finds it among the open
    // ones.
    session.mark_open(url(relative));
    return session.load_document(text, url(relative), version);
  }
  // "file: message" per diagnostic, "file: -" for an entry without any;
  // files relative to the workspace.
  std::vector<std::string> describe(const DiagnosticsList& list) const {
    // The order of the list is kept, and the tests compare it: where an entry stands matters as
    // much as its text.
    std::vector<std::string> lines;
    const std::string prefix = "file://" + root().string() + "/";
    for (const DocumentDiagnostics& entry : list) {
      std::string name = entry.uri.starts_with(prefix) ? entry.uri.substr(prefix.size()) : entry.uri;
      // An entry without diagnostics gets a line too, because an empty list is what clears the
      // messages an editor still shows for that file.
      if (entry.diagnostics.empty()) lines.push_back(name + ": -");
      for (const auto& diagnostic : entry.diagnostics) lines.push_back(name + ": " + diagnostic.message);
    }
    return lines;
  }
  // Counts by prefix: sent("SetContents") matches lines starting with local {"SetContents. The
  // closing quote is not compared, so a longer kind with the same beginning would count as well,
  // and a message written as a bare string, such as "Quit", does not count at all.
  std::size_t sent(std::string_view kind) const {
    return std::count_if(log_->begin(), log_->end(),
                         [&](const std::string& line) { return line.starts_with("local {\"" + std::string(kind)); });
  }

  tarno_testing::TempDir directory_;
  testing::MessageLog log_ = std::make_shared<std::vector<std::string>>();
};

constexpr std::string_view kProject = R"({"edition":"1.19"})";

TEST_F(ProjectFiles, TheSearchStopsAtTheDeepestWorkspaceRoot) {
  write("tarno-project.json", std::string(kProject));
  write("a/b/c.tarno", "");
  struct Case {
    std::string name;
    std::vector<std::filesystem::path> roots;
    std::optional<std::filesystem::path> found;
  };
  // In the first row both roots contain the document; the search ends at the deeper one, /w/a, and
  // so never gets to the project file in /w. In the last row no root contains it, and the file two
  // directories up is not found.
  const Case cases[] = {
      {"roots /w and /w/a", {root(), root() / "a"}, std::nullopt},
      {"root /w", {root()}, root() / "tarno-project.json"},
      {"no root holds it", {directory_.path() / "elsewhere"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSession s = session(c.roots);
    EXPECT_EQ(s.find_project_file_path_for(root() / "a/b/c.tarno"), c.found);
  }
  // Outside all roots the document's own directory is still searched: the same root as in the last
  // row now gives a result.
  write("a/b/tarno-project.json", std::string(kProject));
  EXPECT_EQ(session({directory_.path() / "elsewhere"}).find_project_file_path_for(root() / "a/b/c.tarno"),
            root() / "a/b/tarno-project.json");
}

TEST_F(ProjectFiles, ADirectoryThatCannotBeSearchedHoldsNoProjectFile) {
  write("tarno-project.json", std::string(kProject));
  // Every look below the loop fails with an I/O error, whoever runs the test.
  std::filesystem::create_directory_symlink(root() / "loop", root() / "loop");
  EditorSession s = session();
  // The link points at itself, so nothing below it can be resolved. The search has to pass over
  // that directory and go on to its parent, where the project file lies.
  EXPECT_EQ(s.find_project_file_path_for(root() / "loop" / "c.tarno"), root() / "tarno-project.json");
  // And the document is compiled all the same.
  // The project is new to the session: it is applied before the document is compiled.
  EXPECT_THAT(describe(open(s, "loop/c.tarno", "export component C {}")),
              ElementsAre("loop/c.tarno: -", "tarno-project.json: -", "loop/c.tarno: -"));
  EXPECT_NE(s.document_cache().get_document(url("loop/c.tarno")), nullptr);
}

TEST_F(ProjectFiles, AProjectFileOpenInTheEditorCountsBeforeItIsSaved) {
  // This test writes nothing to disk, so all the session knows of the project file comes from the
  // text passed to open().
  EditorSession s = session();
  EXPECT_THAT(describe(open(s, "tarno-project.json", R"({"edition":"1.19","include-paths":["inc"]})", 3)),
              ElementsAre("tarno-project.json: -"));
  EXPECT_EQ(s.find_project_file_path_for(root() / "a.tarno"), root() / "tarno-project.json");
  auto discovered = s.discover_project_file_for_document_url(url("a.tarno"));
  ASSERT_TRUE(discovered);
  // The version is the one the editor gave on opening, and the message to a restarted preview
  // below carries it again.
  EXPECT_EQ(discovered->second.version, 3);
  // The relative inc is resolved against the directory of the project file.
  EXPECT_EQ(s.effective_compiler_configuration().configuration.config.include_paths,
            (std::vector<std::filesystem::path>{root() / "inc"}));
  // A restarted preview hears of it.
  log_->clear();
  s.send_state_to_preview();
  EXPECT_EQ(sent("SetContents"), 1u);
  EXPECT_THAT(*log_, ::testing::Contains(HasSubstr(R"("url":")" + url("tarno-project.json") + R"(","version":3})")));
  // Nothing is compiled for it, and it is no root.
  EXPECT_EQ(s.document_cache().get_document(url("tarno-project.json")), nullptr);
  EXPECT_THAT(s.document_roots(), IsEmpty());
}

TEST_F(ProjectFiles, NestedProjectFilesReportTheLibraryTheInnerOneCannotHave) {
  write("tarno-project.json", R"({"edition":"1.19","library-paths":{"ui":"a"}})");
  write("in/tarno-project.json", R"({"edition":"1.18","library-paths":{"ui":"b"}})");
  // x.tarno brings in the outer project, then y.tarno the inner one. Both set the edition and the
  // library ui, to different values, and the outer ones stay in force.
  EditorSession s = session();
  EXPECT_THAT(describe(open(s, "x.tarno", "export component X {}")),
              ElementsAre("x.tarno: -", "tarno-project.json: -", "x.tarno: -"));
  const DiagnosticsList inner = open(s, "in/y.tarno", "export component Y {}");
  EXPECT_THAT(describe(inner),
              ElementsAre("in/y.tarno: -", "x.tarno: -", "tarno-project.json: -",
                          "in/tarno-project.json: tarno-lsp is ignoring library 'ui' at '" + (root() / "in/b").string() +
                              "'.\nUsing library 'ui' at '" + (root() / "a").string() + "' from project file " +
                              (root() / "tarno-project.json").string() +
                              "\nThis is a restriction in tarno-lsp - compilation will work normally.",
                          "in/tarno-project.json: tarno-lsp is ignoring edition '1.18'.\nUsing edition '1.19' from "
                          "project file " +
                              (root() / "tarno-project.json").string() +
                              "\nThis is a restriction in tarno-lsp - compilation will work normally.",
                          "in/tarno-project.json: 'edition' is 1.18, so the language behavior changes up to 1.19 "
                          "don't apply: review them, then raise it to 1.19",
                          "in/y.tarno: -"));
  // Index 3 is the inner project file. The three entries before it have no diagnostics and give
  // one line each, so up to here positions in the list and in the described lines agree.
  const auto& warnings = inner[3].diagnostics;
  ASSERT_EQ(warnings.size(), 3u);
  // The two conflicts come first and carry a default range, while the third warning points at the
  // text.
  for (int conflict : {0, 1}) {
    EXPECT_EQ(warnings[conflict].source, "tarno");
    EXPECT_EQ(warnings[conflict].range, i_tarno_common::protocol::Range{});
  }
  // On the edition entry of the file's only line.
  EXPECT_EQ(warnings[2].range, (i_tarno_common::protocol::Range{{0, 1}, {0, 17}}));
  EXPECT_EQ(s.document_cache().configuration().config.library_paths.at("ui"), root() / "a");
}

TEST_F(ProjectFiles, EditsOfAnOpenProjectFileReapplyOnlyWhenItsDataChanges) {
  EditorSession s = session();
  // Opened first, so that there is a document depending on the settings when they are dropped
  // below.
  open(s, "a.tarno", "export component A {}");
  open(s, "tarno-project.json", std::string(kProject), 1);
  log_->clear();

  // Whitespace only: the previews get the text, nothing is reapplied.
  auto same = s.update_project_file_contents(root() / "tarno-project.json", R"({ "edition": "1.19" })", 2);
  ASSERT_TRUE(same) << same.error();
  EXPECT_THAT(*same, IsEmpty());
  EXPECT_EQ(sent("SetContents"), 1u);
  EXPECT_EQ(sent("SetConfiguration"), 0u);

  // A syntax error drops the project's settings and is published on it.
  auto broken = s.update_project_file_contents(root() / "tarno-project.json", R"({ "edition": )", 3);
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_EQ(sent("SetConfiguration"), 1u);
  ASSERT_FALSE(broken->empty());
  // The project file's own entry comes last, with the version of the text that holds the error.
  EXPECT_EQ(broken->back().uri, url("tarno-project.json"));
  EXPECT_EQ(broken->back().version, 3);
  ASSERT_EQ(broken->back().diagnostics.size(), 1u);
  // The update does not compile the document itself; it queues it for a later reload.
  EXPECT_TRUE(s.pending_recompile.contains(url("a.tarno")));

  // The same error again: only its entry.
  auto again = s.update_project_file_contents(root() / "tarno-project.json", R"({ "edition": )", 4);
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].version, 4);
  EXPECT_EQ((*again)[0].diagnostics, broken->back().diagnostics);
  // Counted since the log was cleared: version 3 sent the one configuration, and version 4, with
  // the same error, added none.
  EXPECT_EQ(sent("SetConfiguration"), 1u);
}

TEST_F(ProjectFiles, ProjectFilesChangedOnDiskAreReadAgainOrForgotten) {
  write("tarno-project.json", R"({"edition":"1.19","include-paths":["inc"]})");
  write("inc/lib.tarno", "export component L {}");
  EditorSession s = session();
  // lib.tarno lies in inc, not beside a.tarno, so the import resolves only as long as the include
  // path is in force.
  EXPECT_THAT(describe(open(s, "a.tarno", R"(import { L } from "lib.tarno"; export component A { L {} })")),
              ElementsAre("a.tarno: -", "tarno-project.json: -", "a.tarno: -", "inc/lib.tarno: -"));
  const std::filesystem::path project = root() / "tarno-project.json";

  // Gone on a change: the state goes, the path stays.
  std::filesystem::remove(project);
  auto vanished = s.trigger_file_watcher(url("tarno-project.json"), FileChangeKind::Changed);
  ASSERT_TRUE(vanished) << vanished.error();
  // Unlike after the Deleted event further down, the path is still listed here, only without a
  // state.
  EXPECT_THAT(s.project_files().paths(), ElementsAre(project));
  EXPECT_EQ(s.project_files().state(project), nullptr);
  ASSERT_FALSE(vanished->empty());
  EXPECT_EQ(describe(*vanished).back(), "tarno-project.json: -");
  // Without the include path the library is no longer found.
  EXPECT_THAT(describe(*vanished), ::testing::Contains(HasSubstr("a.tarno: Cannot find requested import")));

  write("tarno-project.json", R"({"edition":"1.19","include-paths":["inc"]})");
  auto back = s.trigger_file_watcher(url("tarno-project.json"), FileChangeKind::Created);
  ASSERT_TRUE(back) << back.error();
  EXPECT_NE(s.project_files().state(project), nullptr);
  EXPECT_EQ(describe(*back).back(), "tarno-project.json: -");
  // Does what the session leaves to its owner: work off the queue. std::exchange empties the queue
  // first and loops over the old content, so a reload that queues something new cannot disturb the
  // iteration.
  for (const std::string& queued : std::exchange(s.pending_recompile, {})) {
    auto reloaded = s.reload_document(queued);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_THAT(describe(*reloaded), ElementsAre("a.tarno: -"));
  }

  // Deleted: forgotten by the previews and the list; its entry comes last.
  log_->clear();
  std::filesystem::remove(project);
  auto deleted = s.trigger_file_watcher(url("tarno-project.json"), FileChangeKind::Deleted);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_THAT(s.project_files().paths(), IsEmpty());
  EXPECT_EQ(std::count(log_->begin(), log_->end(), R"(local {"ForgetFile":{"url":")" + url("tarno-project.json") + R"("}})"),
            1);
  EXPECT_EQ(describe(*deleted).back(), "tarno-project.json: -");

  // A project file the session does not know is nothing to it.
  auto unknown = s.reload_active_project_file(root() / "other" / "tarno-project.json", FileChangeKind::Changed);
  // Success with an empty list, not an error.
  ASSERT_TRUE(unknown);
  EXPECT_THAT(*unknown, IsEmpty());
}

TEST_F(ProjectFiles, AnEditedImportIsFollowedAndADeletedOneCleared) {
  write("tarno-project.json", std::string(kProject));
  write("b.tarno", "export component B {}");
  EditorSession s = session();
  open(s, "a.tarno", R"(import { B } from "b.tarno"; export component A { B {} })");
  // The import in a.tarno breaks although its own text stays the same, so it has to be compiled
  // again because of the file it imports.
  write("b.tarno", "export component C {}");
  ASSERT_TRUE(s.trigger_file_watcher(url("b.tarno"), FileChangeKind::Changed));
  DiagnosticsList recompiled;
  for (const std::string& queued : std::exchange(s.pending_recompile, {})) {
    auto reloaded = s.reload_document(queued);
    ASSERT_TRUE(reloaded) << reloaded.error();
    recompiled.insert(recompiled.end(), reloaded->begin(), reloaded->end());
  }
  // The reload of a.tarno also reports b.tarno, the file it imports, and that one is free of
  // errors.
  EXPECT_THAT(describe(recompiled),
              ElementsAre("a.tarno: No exported type called 'B' found in \"b.tarno\"", "b.tarno: -"));
  // The way back: with B exported again, the same reload has to clear the error.
  write("b.tarno", "export component B {}");
  ASSERT_TRUE(s.trigger_file_watcher(url("b.tarno"), FileChangeKind::Changed));
  recompiled.clear();
  for (const std::string& queued : std::exchange(s.pending_recompile, {})) {
    auto reloaded = s.reload_document(queued);
    ASSERT_TRUE(reloaded) << reloaded.error();
    recompiled.insert(recompiled.end(), reloaded->begin(), reloaded->end());
  }
  EXPECT_THAT(describe(recompiled), ElementsAre("a.tarno: -", "b.tarno: -"));
  auto deleted = s.trigger_file_watcher(url("b.tarno"), FileChangeKind::Deleted);
  ASSERT_TRUE(deleted);
  // b.tarno is not open in the editor, so its deletion yields one empty entry that clears what was
  // shown for it.
  EXPECT_THAT(describe(*deleted), ElementsAre("b.tarno: -"));
  // a.tarno is open, so the editor's text counts and the deletion on disk reports nothing.
  auto open_one = s.trigger_file_watcher(url("a.tarno"), FileChangeKind::Deleted);
  ASSERT_TRUE(open_one);
  EXPECT_THAT(*open_one, IsEmpty());
}

TEST_F(ProjectFiles, ReapplyingTellsThePreviewsAndDropsWhatNoRootReaches) {
  write("tarno-project.json", R"({"edition":"1.19","library-paths":{"lib":"lib/lib.tarno"}})");
  write("lib/lib.tarno", "export component L {}");
  EditorSession s = session();
  // The name @lib is looked up in library-paths. This import is the only way to lib/lib.tarno,
  // which matters for the drop below.
  EXPECT_THAT(describe(open(s, "a.tarno", R"(import { L } from "@lib"; export component A { L {} })")),
              ElementsAre("a.tarno: -", "tarno-project.json: -", "a.tarno: -", "lib/lib.tarno: -"));
  log_->clear();

  SessionConfigOverrides material;
  material.compiler.style = "material";
  material.hide_ui = true;
  auto styled = s.set_workspace_config_overrides(material);
  ASSERT_TRUE(styled) << styled.error();
  // An assertion, since the next checks read log_->back(), which needs a log that is not empty.
  // They also require the configuration to be the last message sent.
  ASSERT_EQ(sent("SetConfiguration"), 1u);
  EXPECT_THAT(log_->back(), HasSubstr(R"("hide_ui":true)"));
  EXPECT_THAT(log_->back(), HasSubstr(R"("style":"material")"));
  EXPECT_EQ(s.document_cache().type_loader().style, "material");
  EXPECT_NE(s.document_cache().get_document(url("a.tarno")), nullptr);
  EXPECT_EQ(describe(*styled).back(), "tarno-project.json: -");

  // Without the library its file is reached by nothing and dropped.
  open(s, "tarno-project.json", std::string(kProject), 2);
  EXPECT_EQ(s.document_cache().get_document(url("lib/lib.tarno")), nullptr);

  // A style that does not exist is shown on the project file in force.
  SessionConfigOverrides unknown;
  unknown.compiler.style = "nonesuch";
  auto refused = s.set_workspace_config_overrides(unknown);
  ASSERT_TRUE(refused) << refused.error();
  // Once: an editor keeps the last list of a document, and the project
  // file's own list came after and wiped it.
  EXPECT_EQ(std::count_if(refused->begin(), refused->end(),
                          [&](const DocumentDiagnostics& entry) { return entry.uri == url("tarno-project.json"); }),
            1);
  // Without this flag the loop would pass silently if no entry held the message at all.
  bool shown = false;
  for (const DocumentDiagnostics& entry : *refused) {
    for (const auto& diagnostic : entry.diagnostics) {
      if (diagnostic.message.starts_with("Style nonesuch is not known")) {
        EXPECT_EQ(entry.uri, url("tarno-project.json"));
        EXPECT_EQ(diagnostic.range, i_tarno_common::protocol::Range{});
        shown = true;
      }
    }
  }
  EXPECT_TRUE(shown);
}

TEST_F(ProjectFiles, RecompilingAProjectFileRecompilesItsMainFile) {
  write("tarno-project.json", R"({"edition":"1.19","main":"main.tarno"})");
  // The number without a unit is a deliberate error: its message proves that main.tarno was really
  // compiled.
  write("main.tarno", "export component M { x: 1; }");
  EditorSession s = session();
  // Opening an unrelated document brings in the project, and with it main.tarno becomes a root
  // without having been opened.
  open(s, "other.tarno", "export component O {}");
  EXPECT_TRUE(s.document_roots().contains(url("main.tarno")));
  auto reloaded = s.reload_document(url("tarno-project.json"));
  ASSERT_TRUE(reloaded) << reloaded.error();
  // The one line is about the main file; the project file that was asked for gets no entry.
  EXPECT_THAT(describe(*reloaded), ElementsAre(HasSubstr("main.tarno: Cannot convert float to length")));
}

TEST_F(ProjectFiles, AHostMacroEditionReappliesWhenItComesAndGoes) {
  using i_tarno_compiler::TarnoEdition;
  EditorSession s = session();
  // This test has no project file, so the edition in force can come only from the attribute in the
  // macro.
  open(s, "a.rs", "tarno!{ #[edition = \"1.18\"] export component A {} }");
  EXPECT_EQ(s.document_cache().configuration().config.edition, (TarnoEdition{1, 18}));
  EXPECT_EQ(sent("SetConfiguration"), 1u);
  EXPECT_THAT(*log_, ::testing::Contains(HasSubstr(R"("rust_macro_editions":{")" + url("a.rs") + R"(":"1.18"})")));
  // An edition that does not parse keeps the one in force.
  s.load_document("tarno!{ #[edition = \"one\"] export component A {} }", url("a.rs"), 2);
  // Still the one message from the first load, so the unreadable edition was not sent on.
  EXPECT_EQ(sent("SetConfiguration"), 1u);
  s.mark_closed(url("a.rs"));
  s.close_document(url("a.rs"));
  // Closing the document takes its edition back, which is a change again and sends the second
  // configuration. Nothing else supplies an edition, so none is left.
  EXPECT_EQ(sent("SetConfiguration"), 2u);
  EXPECT_EQ(s.document_cache().configuration().config.edition, std::nullopt);
}

}  // namespace
}  // namespace i_tarno_editor_preview
