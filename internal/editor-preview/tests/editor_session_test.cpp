/*
 * Drives an EditorSession as an editor would: documents are marked open, loaded, changed, closed
 * or altered on disk, and the returned diagnostics are compared as strings. Messages for previews
 * go from the session through an LspToPreviews router to recording previews, which write to a log
 * that the fixture shares with them. Several tests clear that log just before the step whose
 * messages they count. Imports that should resolve are written to the temporary workspace before
 * the load that reads them.
 */
#include "editor-preview/editor_session.h"

#include <gtest/gtest.h>

#include <fstream>

#include "compiler/loader/embedded_files.h"

#include "helpers/testing/temp_dir.h"
#include "recording_previews.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;
using i_tarno_compiler::SourcePath;
namespace {

using testing::MessageLog;
using testing::RecordingPreview;
using testing::RecordingRemote;

using tarno_testing::TempDir;

// A session over a temporary workspace with a recording local preview and,
// when asked, a recording remote viewer.
class SessionTest : public ::testing::Test {
 protected:
  EditorSession make_session(bool with_remote = false) {
    LspToPreviews::TargetMap targets;
    // ChildProcess is both the one target in the map and the one selected below, so messages for
    // the local preview end up in this recorder, under the prefix "local".
    targets[preview::PreviewTarget::ChildProcess] =
        std::make_unique<RecordingPreview>("local", preview::PreviewTarget::ChildProcess, log_);
    auto router = std::make_shared<LspToPreviews>(std::move(targets), preview::PreviewTarget::ChildProcess);
    if (with_remote) router->set_remote(std::make_unique<RecordingRemote>(log_));
    // The router is shared with the session through this entry, which is how a test can later
    // reach it as session.previews.front().to_preview.
    std::vector<PreviewEntry> previews{{std::nullopt, std::nullopt, router}};
    return EditorSession(ColumnUnit::Utf16, {}, std::move(previews), {root()});
  }
  std::filesystem::path root() const { return directory_.path() / "w"; }
  // Plain concatenation without percent-encoding, so the names passed in must be ones that need
  // none.
  std::string url(const std::string& name) const { return "file://" + (root() / name).string(); }
  void write(const std::filesystem::path& path, const std::string& text) {
    // An ofstream does not create missing directories, so they are made first. The temporary
    // stream is closed at the end of its statement, so the text is on disk when write returns.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // "url: message" per diagnostic, "url: -" for an entry without any.
  static std::vector<std::string> describe(const DiagnosticsList& list) {
    std::vector<std::string> lines;
    for (const DocumentDiagnostics& entry : list) {
      // An entry without diagnostics still matters, because it is what clears old messages in the
      // editor. It gets a line of its own so that a test can tell "cleared" from "not mentioned".
      if (entry.diagnostics.empty()) lines.push_back(entry.uri + ": -");
      for (const auto& diagnostic : entry.diagnostics) lines.push_back(entry.uri + ": " + diagnostic.message);
    }
    return lines;
  }

  TempDir directory_;
  // The recorders get this same shared vector. Empty it with log_->clear(); assigning a new vector
  // to log_ would leave recorders already made writing to the old one.
  MessageLog log_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(SessionTest, AnImporterFollowsTheExportsOfAnEditedImport) {
  // The import is not open in the editor at first, so its text has to be on disk before a.tarno is
  // loaded.
  write(root() / "b.tarno", "export component B {}");
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  EXPECT_EQ(describe(session.load_document("import { B } from \"b.tarno\"; export component A { B {} }",
                                           url("a.tarno"), 1)),
            (std::vector<std::string>{url("a.tarno") + ": -", url("b.tarno") + ": -"}));
  session.mark_open(url("b.tarno"));
  // Loading b.tarno reports on a.tarno as well: its text is unchanged, but the B it imports has
  // gone. The next load exports B again and the error on a.tarno disappears without a.tarno being
  // loaded again.
  EXPECT_EQ(describe(session.load_document("export component C {}", url("b.tarno"), 2)),
            (std::vector<std::string>{url("a.tarno") + ": No exported type called 'B' found in \"b.tarno\"",
                                      url("b.tarno") + ": -"}));
  EXPECT_EQ(describe(session.load_document("export component B {}", url("b.tarno"), 3)),
            (std::vector<std::string>{url("a.tarno") + ": -", url("b.tarno") + ": -"}));
  // The cache holds the version of the last load of b.tarno, not the 2 of the load before it.
  EXPECT_EQ(session.document_cache().document_version(url("b.tarno")), 3);
}

// The JSON form of contents: one number per byte.
std::string bytes(std::string_view text) {
  std::string json = "[";
  // A size above 1 means that something follows the "[", so the first number gets no comma: "AB"
  // becomes "[65,66]". The cast to unsigned char matters where char is signed, since a byte such
  // as 0xC3 would otherwise be written as -61.
  for (char c : text) json += (json.size() > 1 ? "," : "") + std::to_string(static_cast<unsigned char>(c));
  return json + "]";
}

TEST_F(SessionTest, FilesReadFromDiskReachThePreviewsWithoutAVersion) {
  write(root() / "b.tarno", "export component B {}");
  // The workspace root is the subdirectory "w", so "outside" is its sibling and lies beyond the
  // root, although the import reaches it through "..".
  write(directory_.path() / "outside" / "c.tarno", "export component C {}");
  EditorSession session = make_session(/*with_remote=*/true);
  session.mark_open(url("a.tarno"));
  session.load_document("import { B } from \"b.tarno\"; import { C } from \"../outside/c.tarno\"; "
                        "import { Button } from \"std-widgets.tarno\"; export component A { B {} C {} }",
                        url("a.tarno"), 5);
  const std::string c_url = "file://" + (directory_.path() / "outside" / "c.tarno").string();
  // Counts whole log lines, so the recorder's name, the URL, the version and the contents must all
  // match exactly.
  const auto sent = [&](const std::string& line) { return std::count(log_->begin(), log_->end(), line); };
  const std::string a_contents = R"({"SetContents":{"url":{"url":")" + url("a.tarno") + R"(","version":5},"contents":)";
  // For the open document the comparison stops at the contents. What counts is that version 5 goes
  // along, once to the local preview and once to the remote one, which makes 2.
  EXPECT_EQ(std::count_if(log_->begin(), log_->end(), [&](const std::string& line) {
              return line.starts_with("local " + a_contents) || line.starts_with("remote " + a_contents);
            }),
            2);
  // The file was read from disk rather than sent by the editor, hence the null version. Lying
  // inside the root, it goes to both previews.
  const std::string b = R"({"SetContents":{"url":{"url":")" + url("b.tarno") +
                        R"(","version":null},"contents":)" + bytes("export component B {}") + "}}";
  EXPECT_EQ(sent("local " + b), 1);
  EXPECT_EQ(sent("remote " + b), 1);
  // Outside the workspace: the local preview only.
  const std::string c = R"({"SetContents":{"url":{"url":")" + c_url +
                        R"(","version":null},"contents":)" + bytes("export component C {}") + "}}";
  EXPECT_EQ(sent("local " + c), 1);
  EXPECT_EQ(sent("remote " + c), 0);
  // Builtin files are never sent.
  for (const std::string& line : *log_) EXPECT_EQ(line.find("builtin:"), std::string::npos) << line;
}

TEST_F(SessionTest, AMissingImportIsForgottenByThePreviews) {
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  const DiagnosticsList list =
      session.load_document("import { B } from \"gone.tarno\"; export component A {}", url("a.tarno"), 1);
  // The failed import has to show up in the diagnostics, while the previews are told once to
  // forget the file and the cache keeps no version for it.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(std::count(log_->begin(), log_->end(), R"(local {"ForgetFile":{"url":")" + url("gone.tarno") + R"("}})"),
            1);
  EXPECT_EQ(session.document_cache().document_version(url("gone.tarno")), std::nullopt);
}

TEST_F(SessionTest, OpenDocumentsAndRootsAreComparedAsPaths) {
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  // The project file is open too, but it does not count as a document root, so document_roots
  // below holds just a.tarno.
  session.mark_open(url("tarno-project.json"));
  // The extra "/./" makes the string differ from the one marked open while naming the same path. A
  // comparison of raw strings would report the document as not open.
  const std::string other_spelling = "file://" + root().string() + "/./a.tarno";
  EXPECT_TRUE(session.document_is_open(other_spelling));
  EXPECT_FALSE(session.document_is_open(url("b.tarno")));
  EXPECT_EQ(session.document_roots(), (std::set<std::string>{url("a.tarno")}));
}

TEST_F(SessionTest, ClosingADocumentCompilesItsTextOnDiskAgain) {
  // Disk and editor differ on purpose: "1" has no unit and is an error, whereas the editor's "1px"
  // compiles. The error after closing therefore proves that the disk text was used.
  write(root() / "a.tarno", "export component A { x: 1; }");
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  session.load_document("export component A { x: 1px; }", url("a.tarno"), 4);
  // The document is marked closed before close_document runs, the order in which this file uses
  // the two calls throughout.
  session.mark_closed(url("a.tarno"));
  const DiagnosticsList closed = session.close_document(url("a.tarno"));
  ASSERT_EQ(closed.size(), 1u);
  // Version 4 belonged to the editor's text. The text from disk has no version, so the entry
  // carries none.
  EXPECT_EQ(closed[0].version, std::nullopt);
  EXPECT_EQ(describe(closed), (std::vector<std::string>{
                                  url("a.tarno") +
                                  ": Cannot convert float to length. Use an unit, or multiply by 1px to convert "
                                  "explicitly"}));
  // With nothing on disk to compile, the result is still one entry without diagnostics, which
  // clears whatever the editor was showing for that URL.
  EXPECT_EQ(describe(session.close_document(url("never-on-disk.tarno"))),
            (std::vector<std::string>{url("never-on-disk.tarno") + ": -"}));
}

// What the server's main loop does with the recompile queue.
DiagnosticsList recompile_queued(EditorSession& session) {
  DiagnosticsList list;
  // The exchange empties the queue before the loop starts and iterates over the old contents.
  // Anything queued by check_document would wait for the next call instead of changing the set
  // being walked.
  for (const std::string& uri : std::exchange(session.pending_recompile, {})) {
    DiagnosticsList more = session.check_document(uri);
    list.insert(list.end(), more.begin(), more.end());
  }
  return list;
}

TEST_F(SessionTest, ChangesOnDiskReachTheRootsThatImportTheFile) {
  using i_tarno_live_preview::FileChangeKind;
  write(root() / "b.tarno", "export component B {}");
  write(root() / "c.tarno", "export component C {}");
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  session.load_document("import { B } from \"b.tarno\"; export component A { B {} }", url("a.tarno"), 1);

  write(root() / "b.tarno", "export component C {}");
  // The watcher itself returns no diagnostics for a change. It queues the affected roots in
  // pending_recompile, and the messages come out when that queue is worked off below.
  auto changed = session.trigger_file_watcher(url("b.tarno"), FileChangeKind::Changed);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(changed->empty());
  EXPECT_EQ(describe(recompile_queued(session)),
            (std::vector<std::string>{url("a.tarno") + ": No exported type called 'B' found in \"b.tarno\"",
                                      url("b.tarno") + ": -"}));
  // Restoring the export clears the error by the same route, so a root with an error still follows
  // its import.
  write(root() / "b.tarno", "export component B {}");
  ASSERT_TRUE(session.trigger_file_watcher(url("b.tarno"), FileChangeKind::Changed));
  EXPECT_EQ(describe(recompile_queued(session)), (std::vector<std::string>{url("a.tarno") + ": -", url("b.tarno") + ": -"}));

  // A file no root imports leaves the cache; nothing is recompiled.
  ASSERT_TRUE(session.trigger_file_watcher(url("c.tarno"), FileChangeKind::Changed));
  // The queue was emptied by the recompile above, so any entry found here would come from c.tarno,
  // which a.tarno does not import.
  EXPECT_TRUE(session.pending_recompile.empty());
}

TEST_F(SessionTest, DeletingAFileClearsItUnlessTheEditorHasItOpen) {
  using i_tarno_live_preview::FileChangeKind;
  write(root() / "b.tarno", "export component B { x: 1; }");
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  session.load_document("export component A {}", url("a.tarno"), 6);
  i_tarno_compiler::BuildDiagnostics diagnostics;
  // No open document imports b.tarno, so it is loaded explicitly to give the deletion something to
  // remove. Its own error (a length without a unit) goes into the local diagnostics and is not
  // checked.
  session.reload_document_without_project_discovery(url("b.tarno"), diagnostics);
  auto deleted = session.trigger_file_watcher(url("b.tarno"), FileChangeKind::Deleted);
  ASSERT_TRUE(deleted) << deleted.error();
  // Unlike a change, a deletion answers at once, with an empty entry that clears the errors of the
  // file. The document also leaves the cache and the preview is told to forget it.
  EXPECT_EQ(describe(*deleted), (std::vector<std::string>{url("b.tarno") + ": -"}));
  EXPECT_EQ(session.document_cache().get_document(url("b.tarno")), nullptr);
  EXPECT_EQ(std::count(log_->begin(), log_->end(), R"(local {"ForgetFile":{"url":")" + url("b.tarno") + R"("}})"), 1);

  // The editor's text outranks the disk: while a.tarno is open, its deletion yields no entries and
  // the cached document stays.
  auto open = session.trigger_file_watcher(url("a.tarno"), FileChangeKind::Deleted);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());
  EXPECT_NE(session.document_cache().get_document(url("a.tarno")), nullptr);
}

TEST_F(SessionTest, AFileNeverSeenIsReadFromDiskWhenReloaded) {
  write(root() / "b.tarno", "export component B {}");
  EditorSession session = make_session();
  i_tarno_compiler::BuildDiagnostics diagnostics;
  // The returned set names the path that was reloaded, and nothing had to be marked open or loaded
  // before.
  EXPECT_EQ(session.reload_document_without_project_discovery(url("b.tarno"), diagnostics),
            (std::set<SourcePath>{SourcePath::file(root() / "b.tarno")}));
  EXPECT_NE(session.document_cache().get_document(url("b.tarno")), nullptr);
  // A file that does not exist is still named in the set, and no error is added to the diagnostics
  // for it.
  EXPECT_EQ(session.reload_document_without_project_discovery(url("gone.tarno"), diagnostics),
            (std::set<SourcePath>{SourcePath::file(root() / "gone.tarno")}));
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(SessionTest, APreviewIsServedOnlyTheFilesOfTheProject) {
  write(root() / "b.tarno", "export component B {}");
  write(root() / "next.tarno", "export component N {}");
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  session.load_document("import { B } from \"b.tarno\"; export component A { B {} }", url("a.tarno"), 2);
  // This text is written after the load and differs from the editor's, so sending it by mistake
  // would change the bytes compared below.
  write(root() / "a.tarno", "on disk, not what the editor holds");
  // Drops the messages caused by the load, leaving the log to the four requests that follow.
  log_->clear();
  std::optional<PreviewFileAccess> access;
  LspToPreviews& router = *session.previews.front().to_preview;
  // The four requests are an open document, a file it imports, a file that exists under the root
  // but is imported by nothing, and the path of b.tarno under another host. The first two are
  // answered with contents, the last two with ForgetFile.
  for (const std::string& file : {url("a.tarno"), url("b.tarno"), url("next.tarno"),
                                   std::string("file://elsewhere") + (root() / "b.tarno").string()}) {
    session.send_file_to_preview(file, router, access);
  }
  EXPECT_EQ(*log_, (std::vector<std::string>{
                       R"(local {"SetContents":{"url":{"url":")" + url("a.tarno") + R"(","version":2},"contents":)" +
                           bytes("import { B } from \"b.tarno\"; export component A { B {} }") + "}}",
                       R"(local {"SetContents":{"url":{"url":")" + url("b.tarno") + R"(","version":null},"contents":)" +
                           bytes("export component B {}") + "}}",
                       R"(local {"ForgetFile":{"url":")" + url("next.tarno") + R"("}})",
                       R"(local {"ForgetFile":{"url":"file://elsewhere)" + (root() / "b.tarno").string() + R"("}})",
                   }));
}

TEST_F(SessionTest, ARetargetedPreviewGetsTheWholeStateOnce) {
  write(root() / "b.tarno", "export component B {}");
  EditorSession session = make_session();
  session.mark_open(url("a.tarno"));
  session.load_document("import { B } from \"b.tarno\"; export component A { B {} }", url("a.tarno"), 3);
  // Invalidated documents go with the text they had.
  session.document_cache().invalidate_url(url("b.tarno"));
  log_->clear();
  session.send_state_to_preview();
  const std::vector<std::string> without_component = *log_;
  // The order is part of the contract: OpenProject comes first, SetConfiguration last, and the
  // file contents lie between them. The root is null because no project has been chosen yet.
  ASSERT_EQ(without_component.size(), 4u);
  EXPECT_EQ(without_component.front(), R"(local {"OpenProject":{"root":null}})");
  EXPECT_TRUE(without_component.back().starts_with(R"(local {"SetConfiguration":)")) << without_component.back();
  EXPECT_EQ(std::count(without_component.begin(), without_component.end(),
                       R"(local {"SetContents":{"url":{"url":")" + url("b.tarno") + R"(","version":null},"contents":)" +
                           bytes("export component B {}") + "}}"),
            1);

  log_->clear();
  // Without a project root the preview keeps its state, so a single ShowPreview is enough. The
  // document is also queued for recompiling.
  session.show_preview({url("a.tarno"), "A"}, std::nullopt);
  EXPECT_EQ(*log_, (std::vector<std::string>{R"(local {"ShowPreview":{"url":")" + url("a.tarno") + R"(","component":"A"}})"}));
  EXPECT_TRUE(session.pending_recompile.contains(url("a.tarno")));
  log_->clear();
  session.show_preview({url("a.tarno"), "A"}, "file://" + root().string());
  // A new root makes the session send the whole state again: the four messages counted above, now
  // with the root filled in, and then ShowPreview, which makes 5. ShowPreview has to come last so
  // that the files are there when the component is shown.
  ASSERT_EQ(log_->size(), 5u);
  EXPECT_EQ(log_->front(), R"(local {"OpenProject":{"root":"file://)" + root().string() + R"("}})");
  EXPECT_EQ(log_->back(), R"(local {"ShowPreview":{"url":")" + url("a.tarno") + R"(","component":"A"}})");
}

TEST_F(SessionTest, FontsGoToTheRemoteViewerOncePerStateSend) {
  write(root() / "f.ttf", "FONT");
  EditorSession session = make_session(/*with_remote=*/true);
  session.mark_open(url("a.tarno"));
  session.mark_open(url("b.tarno"));
  // Two open documents import the same font, so a send per importing document would give 2 instead
  // of the 1 expected below.
  session.load_document("import \"f.ttf\"; export component A {}", url("a.tarno"), 1);
  session.load_document("import \"f.ttf\"; export component B {}", url("b.tarno"), 1);
  const std::string font = R"(remote {"SetContents":{"url":{"url":")" + url("f.ttf") + R"(","version":null},"contents":)" +
                           bytes("FONT") + "}}";
  log_->clear();
  session.send_state_to_preview();
  EXPECT_EQ(std::count(log_->begin(), log_->end(), font), 1);
  // Document contents are logged as byte numbers, so the import statement inside a.tarno cannot
  // match here. A match would mean a message that names the font file itself.
  for (const std::string& line : *log_) EXPECT_FALSE(line.starts_with("local") && line.find("f.ttf\"") != std::string::npos) << line;
  // The font is read again for each state send. Once the file is gone nothing is sent for it, even
  // though both documents still import it.
  std::filesystem::remove(root() / "f.ttf");
  log_->clear();
  session.send_state_to_preview();
  EXPECT_EQ(std::count(log_->begin(), log_->end(), font), 0);
}

TEST_F(SessionTest, ADiagnosticWithoutAFileIsNotPublished) {
  EditorSession session = make_session();
  i_tarno_compiler::BuildDiagnostics diagnostics;
  // The empty location names no file, so there is no URL to publish the message under and the list
  // stays empty.
  diagnostics.push_error_with_span("no place", {});
  EXPECT_TRUE(session.collect_diagnostics({}, std::move(diagnostics)).empty());
}

// A file of the widget library opened in the editor, as by a user who went to a
// definition in it, reads as the library does when imported: its internal elements
// (`NativeScrollView` of the qt style) are known on open, after a change and when
// checked again, and every road gives the same diagnostics.
TEST_F(SessionTest, AWidgetLibraryFileHasTheSameDiagnosticsOnEveryRoad) {
  EditorSession session = make_session();
  std::size_t checked = 0;
  for (std::size_t i = 0; i < i_tarno_compiler::embedded::file_count(); ++i) {
    const auto& file = i_tarno_compiler::embedded::files()[i];
    const std::string name = std::string(file.directory) + "/" + file.name;
    // The embedded table also covers files that are not source files of the language; those are
    // skipped and not counted.
    if (!name.ends_with(".tarno")) continue;
    const std::optional<std::string> uri = url_of_source_path(SourcePath::builtin(name));
    ASSERT_TRUE(uri) << name;
    SCOPED_TRACE(*uri);
    // Pointer and size are passed together, so the text does not depend on a terminating zero in
    // the embedded data.
    const std::string text(reinterpret_cast<const char*>(file.data), file.size);
    // Loading one library file may report on other files too. Keeping the lines that start with
    // this URL limits the comparison to the file under test.
    auto own = [&](const DiagnosticsList& list) {
      std::vector<std::string> lines;
      for (const std::string& line : describe(list))
        if (line.starts_with(*uri + ": ")) lines.push_back(line);
      return lines;
    };
    session.mark_open(*uri);
    // The first result is the reference: it must be free of diagnostics, and the reload as version
    // 2 and the separate check must both repeat it.
    const std::vector<std::string> opened = own(session.load_document(text, *uri, 1));
    EXPECT_EQ(opened, (std::vector<std::string>{*uri + ": -"}));
    EXPECT_EQ(own(session.load_document(text, *uri, 2)), opened);
    EXPECT_EQ(own(session.check_document(*uri)), opened);
    // Each file is closed before the next is opened, so that no earlier file counts as an open
    // document in later rounds.
    session.mark_closed(*uri);
    session.close_document(*uri);
    ++checked;
  }
  // Guards against a loop that tests nothing: with an empty table or a changed file ending, the
  // expectations above would never run and the test would still pass.
  EXPECT_GT(checked, 50u);
}

}  // namespace
}  // namespace i_tarno_editor_preview
