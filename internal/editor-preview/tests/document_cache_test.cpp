/*
 * Exercises the document cache against files served from memory: loading, versions, invalidation,
 * dropping, position lookup and snapshots. Documents opened by a test go in through `load` or
 * `load_url` with a version the test chooses, while the cache fetches their imports from the
 * fixture's `Files`, which answers with version 7. A file has to be added before a document
 * importing it is loaded. Invalidating a file also takes its importers out of use until they are
 * loaded again, and what was dropped stays alive for a while, which the lifetime test observes
 * through weak pointers.
 */
#include "editor-preview/document_cache.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <map>

#include "helpers/testing/annotations.h"

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::PositionEncoding;
using i_tarno_compiler::SourcePath;
namespace {

namespace compiler = i_tarno_compiler;
using compiler::BuildDiagnostics;
using i_tarno_common::protocol::Position;
using tarno_testing::Annotations;

// Files under file:///w/ served from memory with a version, as open editor
// buffers are; a file named in `stalled` is never answered.
struct Files {
  // Keys are full paths such as `/w/b.tarno`, the form `add` builds; entries in `stalled` must be
  // written the same way.
  std::map<std::string, std::string> texts;  // by path display
  std::set<std::string> stalled;

  // The source captures `this`, so the object must stay in place and outlive the caches using it.
  // In the fixture it does: caches are locals of the test bodies and go before the member
  // `files_`.
  VersionedFileSource source() {
    return std::make_shared<VersionedFileSource::element_type>([this](const SourcePath& path) { return read(path); });
  }
  // The path is taken by value because a coroutine copies its parameters into its frame; a
  // reference could dangle once the read is suspended. An unknown file is answered with nullopt.
  compiler::Task<VersionedFileResult> read(SourcePath path) {
    // Nothing resumes this suspension, so the import stays pending for good and its document
    // remains in the loading state.
    if (stalled.contains(path.display())) co_await std::suspend_always{};
    auto found = texts.find(path.display());
    if (found == texts.end()) co_return std::nullopt;
    // No test loads a buffer with version 7, so seeing it proves that a document came from the
    // file source.
    co_return VersionedFileResult{VersionedText{7, found->second}};
  }
};

class DocumentCacheTest : public ::testing::Test {
 protected:
  DocumentCache make_cache(PositionEncoding encoding = PositionEncoding::Utf16) {
    return DocumentCache(CacheConfiguration{{}, files_.source(), encoding});
  }
  static std::string url(const std::string& name) { return "file:///w/" + name; }
  // Only changes what later reads return; a cache that has already loaded the file is not told.
  void add(const std::string& name, std::string text) { files_.texts["/w/" + name] = std::move(text); }
  // Loads the file's text as an editor buffer; errors fail the test.
  void load(DocumentCache& cache, const std::string& name, std::string text, std::optional<std::int32_t> version = 1) {
    BuildDiagnostics diagnostics;
    cache.load_url(url(name), version, std::move(text), diagnostics);
    // Warnings pass. Tests that expect errors call `load_url` with their own diagnostics instead.
    for (const auto& d : diagnostics)
      if (d.level == compiler::DiagnosticLevel::Error) ADD_FAILURE() << d.to_string();
  }

  Files files_;
};

TEST_F(DocumentCacheTest, UrlsThatCleanToOnePathNameOneDocument) {
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", "export component A {}", 4);
  // A dot segment, an explicit localhost and a parent segment: `/w/x/../a.tarno` cleans to
  // `/w/a.tarno`, the path that was loaded.
  for (std::string other : {"file:///w/./a.tarno", "file://localhost/w/a.tarno", "file:///w/x/../a.tarno"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(cache.get_document(other), cache.get_document(url("a.tarno")));
    EXPECT_EQ(cache.document_version(other), 4);
  }
  // Without this the comparisons in the loop could hold because both sides are null.
  EXPECT_NE(cache.get_document(url("a.tarno")), nullptr);
  EXPECT_EQ(cache.get_document("not a url"), nullptr);
}

TEST_F(DocumentCacheTest, ImportsComeFromTheFileSourceWithTheirVersion) {
  add("b.tarno", "export component B {}");
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", "import { B } from \"b.tarno\"; export component A { B {} }");
  EXPECT_NE(cache.get_document(url("b.tarno")), nullptr);
  EXPECT_EQ(cache.document_version(url("b.tarno")), 7);
}

TEST_F(DocumentCacheTest, AnInvalidatedImporterIsNoDocumentUntilReloaded) {
  add("b.tarno", "export component B {}");
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", "import { B } from \"b.tarno\"; export component A { B {} }");
  // The result names the importers that were invalidated along, not the file passed in.
  EXPECT_EQ(cache.invalidate_url(url("b.tarno")), (std::set<std::string>{url("a.tarno")}));
  EXPECT_EQ(cache.get_document(url("a.tarno")), nullptr);
  EXPECT_EQ(cache.get_document(url("b.tarno")), nullptr);
  BuildDiagnostics diagnostics;
  // a.tarno was never added to the file source, so the reload has to work from the text the cache
  // kept; the version stays 1 and does not become 7.
  cache.reload_cached_file(url("a.tarno"), diagnostics);
  EXPECT_NE(cache.get_document(url("a.tarno")), nullptr);
  EXPECT_EQ(cache.document_version(url("a.tarno")), 1);
}

// Invalidation keeps what it drops alive until the session frees it, and
// never more than the last replaced version, however long no quiet moment
// comes.
TEST_F(DocumentCacheTest, InvalidatedDocumentsLiveUntilReleased) {
  add("b.tarno", "export component B {}");
  DocumentCache cache = make_cache();
  const std::string importer = "import { B } from \"b.tarno\"; export component A { B {} }";
  load(cache, "a.tarno", importer);
  // Weak pointers watch the components without keeping them alive, so `expired` tells whether the
  // cache has let go.
  std::weak_ptr<compiler::Component> first = cache.get_document(url("a.tarno"))->components.back();
  std::weak_ptr<compiler::Component> imported = cache.get_document(url("b.tarno"))->components.back();
  cache.invalidate_url(url("b.tarno"));
  EXPECT_EQ(cache.get_document(url("a.tarno")), nullptr);
  EXPECT_FALSE(first.expired());
  EXPECT_FALSE(imported.expired());
  // The new a.tarno must be built from a new component, not by reviving the one that was set
  // aside.
  load(cache, "a.tarno", importer);
  EXPECT_NE(cache.get_document(url("a.tarno"))->components.back(), first.lock());
  // The explicit release frees both the importer and the file it imported.
  cache.release_retired_documents();
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(imported.expired());

  std::weak_ptr<compiler::Component> older;  // none before the first edit
  // No release is called in this loop. In each round the component just replaced must still live,
  // while the one from the round before must be gone, so memory does not grow with the number of
  // edits.
  for (int edit = 0; edit < 10; ++edit) {
    SCOPED_TRACE(edit);
    std::weak_ptr<compiler::Component> replaced = cache.get_document(url("a.tarno"))->components.back();
    cache.invalidate_url(url("a.tarno"));
    load(cache, "a.tarno", importer);
    // A default weak pointer counts as expired, so the first round passes here.
    EXPECT_TRUE(older.expired());
    EXPECT_FALSE(replaced.expired());
    older = replaced;
  }
  EXPECT_NE(cache.get_document(url("a.tarno")), nullptr);
  EXPECT_NE(cache.get_document(url("b.tarno")), nullptr);
}

TEST_F(DocumentCacheTest, PositionsBecomeOffsetsWithTheCachesEncoding) {
  // The "x" after the emoji: UTF-16 column 4 (the emoji counts 2), byte 6.
  const Annotations marked("export component A { }\n//\xF0\x9F\x98\x80^x");
  for (auto [encoding, column] : {std::pair{PositionEncoding::Utf16, 4u}, std::pair{PositionEncoding::Utf8, 6u}}) {
    DocumentCache cache = make_cache(encoding);
    load(cache, "a.tarno", marked.code());
    auto found = cache.get_document_and_offset(url("a.tarno"), Position{1, column});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, marked.point());
    // Just after the last character: the end, accepted.
    auto end = cache.get_document_and_offset(url("a.tarno"), Position{1, column + 1});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->second, marked.code().size());
    EXPECT_FALSE(cache.get_document_and_offset(url("a.tarno"), Position{2, 0}));
  }
  DocumentCache cache = make_cache();
  EXPECT_FALSE(cache.get_document_and_offset(url("missing.tarno"), Position{0, 0}));
}

// The type written for the element under `offset`, "none" outside every
// element.
std::string type_name_at(const DocumentCache& cache, const std::string& url, std::size_t offset) {
  auto found = cache.element_at_offset(url, offset);
  if (!found) return "none";
  return found->element_handle()->debug[found->node_index()].type_name;
}

TEST_F(DocumentCacheTest, TheInnermostElementContainsTheOffsetWithItsEndExcluded) {
  const Annotations marked(
      "component A { $a^Rectangle { $b^Text {}$after_b^ } }\n"
      "export component B { $c^TouchArea {} }$end^");
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", marked.code());
  const auto type_at = [&](std::string_view name) { return type_name_at(cache, url("a.tarno"), marked.point(name)); };
  EXPECT_EQ(type_at("a"), "Rectangle");
  EXPECT_EQ(type_at("b"), "Text");
  EXPECT_EQ(type_at("after_b"), "Rectangle");  // the end of Text belongs to its parent
  EXPECT_EQ(type_at("c"), "TouchArea");
  // The mark stands behind B's closing brace, past the root element's excluded end.
  EXPECT_EQ(type_at("end"), "none");
  // In the second line, without its marks, `TouchArea` starts at column 21, so column 22 falls on
  // its second letter.
  auto by_position = cache.element_at_position(url("a.tarno"), Position{1, 22});
  ASSERT_TRUE(by_position);
  EXPECT_EQ(by_position->element_handle()->debug[by_position->node_index()].type_name, "TouchArea");
}

TEST_F(DocumentCacheTest, AmongManySiblingsTheOneHoldingTheOffsetIsFoundAndGapsBelongToTheParent) {
  // Five siblings on one line. `nested` needs the right sibling first and then a step down into
  // it, while `gap` lies directly behind a closing brace, where the sibling no longer counts.
  const Annotations marked(
      "export component A { $first^Text {} Rectangle { $nested^TouchArea {} }$gap^ "
      "Image {} Text {} $last^Rectangle {}$tail^ }");
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", marked.code());
  const auto type_at = [&](std::string_view name) { return type_name_at(cache, url("a.tarno"), marked.point(name)); };
  EXPECT_EQ(type_at("first"), "Text");
  EXPECT_EQ(type_at("nested"), "TouchArea");
  EXPECT_EQ(type_at("gap"), "");  // the root, which names no type
  EXPECT_EQ(type_at("last"), "Rectangle");
  EXPECT_EQ(type_at("tail"), "");
}

TEST_F(DocumentCacheTest, WidgetUseIsFoundThroughImportsAndCyclesEnd) {
  add("w.tarno", "import { Button } from \"std-widgets.tarno\"; export component W { Button {} }");
  add("c1.tarno", "import { C2 } from \"c2.tarno\"; export component C1 {}");
  add("c2.tarno", "import { C1 } from \"c1.tarno\"; export component C2 {}");
  DocumentCache cache = make_cache();
  // a.tarno does not import the widgets itself; the answer has to come through w.tarno.
  load(cache, "a.tarno", "import { W } from \"w.tarno\"; export component A { W {} }");
  EXPECT_TRUE(cache.uses_widgets(url("a.tarno")));
  BuildDiagnostics cycle;  // the cycle is an error of its own
  cache.load_url(url("c.tarno"), 1, "import { C1 } from \"c1.tarno\"; export component C {}", cycle);
  // c1 and c2 import each other and neither uses widgets, so the walk must both end and answer no.
  EXPECT_FALSE(cache.uses_widgets(url("c.tarno")));
  EXPECT_FALSE(cache.uses_widgets(url("missing.tarno")));
}

TEST_F(DocumentCacheTest, FilesToWatchAreLocalFilesOnly) {
  add("w.tarno", "import { Button } from \"std-widgets.tarno\"; export component W { Button {} }");
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", "import { W } from \"w.tarno\"; export component A { W {} }");
  BuildDiagnostics diagnostics;
  cache.load_url("untitled:Untitled-1", 1, "export component U {}", diagnostics);
  const std::set<std::filesystem::path> paths = cache.all_paths_to_watch();
  EXPECT_TRUE(paths.contains("/w/a.tarno"));
  EXPECT_TRUE(paths.contains("/w/w.tarno"));
  // This keeps out the unsaved buffer as well as the widget library that w.tarno imports.
  for (const auto& path : paths) EXPECT_TRUE(path.string().starts_with("/w/")) << path;
}

TEST_F(DocumentCacheTest, DroppingADocumentInvalidatesItsImporters) {
  add("b.tarno", "export component B {}");
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", "import { B } from \"b.tarno\"; export component A { B {} }");
  auto dropped = cache.drop_document(url("b.tarno"));
  ASSERT_TRUE(dropped) << dropped.error();
  // As with invalidation, the result lists the importers and leaves out the dropped file.
  EXPECT_EQ(*dropped, (std::set<std::string>{url("a.tarno")}));
  // Dropping goes further than making the document unavailable: the loader's entry and the version
  // are gone as well.
  EXPECT_FALSE(cache.type_loader().documents.contains(SourcePath::file("/w/b.tarno")));
  EXPECT_EQ(cache.document_version(url("b.tarno")), std::nullopt);
}

TEST_F(DocumentCacheTest, DroppingADocumentStillLoadingChangesNothing) {
  add("b.tarno", "export component B {}");
  // Must be set before the load below, which is what asks for b.tarno and leaves it unfinished.
  files_.stalled.insert("/w/b.tarno");
  DocumentCache cache = make_cache();
  load(cache, "ok.tarno", "export component Ok {}", 3);
  BuildDiagnostics diagnostics;
  cache.load_url(url("a.tarno"), 1, "import { B } from \"b.tarno\"; export component A { B {} }", diagnostics);
  // The loader's generation is noted so that a refused drop can be shown to have left it alone.
  const std::uint64_t generation = cache.type_loader().generation;
  auto dropped = cache.drop_document(url("b.tarno"));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), "/w/b.tarno is still loading");
  EXPECT_EQ(cache.type_loader().generation, generation);
  EXPECT_NE(cache.get_document(url("ok.tarno")), nullptr);
}

TEST_F(DocumentCacheTest, ASnapshotIsIndependent) {
  DocumentCache cache = make_cache();
  load(cache, "a.tarno", "export component A {}", 2);
  // The address is kept to show later that the original document was not even rebuilt, beyond
  // having equal content.
  const auto* original = cache.get_document(url("a.tarno"));
  std::optional<DocumentCache> copy = cache.snapshot();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->get_document(url("a.tarno")), nullptr);
  // Loads different text under the same URL into the copy only; the original must keep version 2
  // and component A.
  load(*copy, "a.tarno", "export component A2 {}", 9);
  EXPECT_EQ(copy->document_version(url("a.tarno")), 9);
  EXPECT_EQ(cache.document_version(url("a.tarno")), 2);
  EXPECT_EQ(cache.get_document(url("a.tarno")), original);
  EXPECT_EQ(cache.get_document(url("a.tarno"))->components.front()->id, "A");
}

}  // namespace
}  // namespace i_tarno_editor_preview
