/*
 * Checks how text edits are gathered into a workspace edit, the LSP structure that lists edits per
 * document. Edits come either ready-made with a URL and version, or by path through a
 * DocumentSource, whose callback supplies the version the editor holds. The last test derives that
 * source from a DocumentCache, so the cache's position encoding and loaded versions decide the
 * result.
 */
#include "editor-preview/editing.h"

#include <gtest/gtest.h>

#include "workspace.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::Url;
namespace {

using i_tarno_common::protocol::TextDocumentEdit;

Url url(std::string_view text) { return *i_tarno_compiler::parse_url(text); }
TextEdit insertion(std::string text) { return {{{0, 0}, {0, 0}}, std::move(text)}; }

// The edit must have document_changes set: the optional is dereferenced unchecked, and std::get
// throws if the variant holds the other alternative.
const std::vector<TextDocumentEdit>& documents(const WorkspaceEdit& edit) {
  return std::get<std::vector<TextDocumentEdit>>(*edit.document_changes);
}

TEST(WorkspaceEditTest, SingleEditsGroupByDocumentAndVersionInTheOrderOfTheirFirstEdit) {
  // URL and version together form the group key: the two b edits share one entry, while a at
  // version 3 and a at version 4 stay apart, which gives b, a, a.
  WorkspaceEdit edit = create_workspace_edit_from_single_text_edits({
      {url("file:///b"), insertion("b1"), std::nullopt},
      {url("file:///a"), insertion("a1"), 3},
      {url("file:///b"), insertion("b2"), std::nullopt},
      {url("file:///a"), insertion("a2"), 4},
  });
  EXPECT_FALSE(edit.changes);
  ASSERT_EQ(documents(edit).size(), 3u);
  const TextDocumentEdit& b = documents(edit)[0];
  EXPECT_EQ(b.text_document.uri, "file:///b");
  EXPECT_EQ(b.text_document.version, std::nullopt);
  ASSERT_EQ(b.edits.size(), 2u);
  EXPECT_EQ(i_tarno_common::protocol::plain_edit(b.edits[1]).new_text, "b2");
  EXPECT_EQ(documents(edit)[1].text_document.version, 3);
  EXPECT_EQ(documents(edit)[2].text_document.version, 4);

  EXPECT_TRUE(documents(create_workspace_edit_from_single_text_edits({})).empty());
}

TEST(WorkspaceEditTest, EditsOfAPathCarryItsUrlAndTheEditorsVersion) {
  auto ws = testing::single_file("component A { }");
  DocumentSource source{ws.loader(), ColumnUnit::Utf16,
                        [](const SourcePath& path) -> std::optional<std::int32_t> {
                          if (path == testing::Workspace::path("main.tarno")) return 12;
                          return std::nullopt;
                        }};
  // An empty list of edits still yields one document entry, with its URL and version filled in.
  std::optional<WorkspaceEdit> edit = create_workspace_edit_from_path(source, testing::Workspace::path("main.tarno"), {});
  ASSERT_TRUE(edit);
  ASSERT_EQ(documents(*edit).size(), 1u);
  EXPECT_EQ(documents(*edit)[0].text_document.uri, "file:///w/main.tarno");
  EXPECT_EQ(documents(*edit)[0].text_document.version, 12);
  EXPECT_TRUE(documents(*edit)[0].edits.empty());
  // No edit is made for a relative path, so both ways of building one return an empty optional.
  EXPECT_FALSE(create_workspace_edit_from_path(source, SourcePath::file("relative.tarno"), {}));
  EXPECT_FALSE(SingleTextEdit::from_path(source, SourcePath::file("relative.tarno"), insertion("x")));
}

TEST(WorkspaceEditTest, ACacheGivesItsColumnUnitAndTheEditorsVersions) {
  DocumentCache cache(CacheConfiguration{{}, nullptr, i_tarno_common::protocol::PositionEncoding::Utf8});
  i_tarno_compiler::BuildDiagnostics diag;
  cache.load_url("file:///w/main.tarno", 5, "component A { }", diag);
  DocumentSource source = document_source(cache);
  EXPECT_EQ(source.columns, ColumnUnit::Utf8);
  std::optional<SingleTextEdit> edit = SingleTextEdit::from_path(source, SourcePath::file("/w/main.tarno"), insertion("x"));
  ASSERT_TRUE(edit);
  // The version comes from the load above, not from a callback written by the test.
  EXPECT_EQ(edit->version, 5);
  EXPECT_EQ(edit->url.text(), "file:///w/main.tarno");
}

}  // namespace
}  // namespace i_tarno_editor_preview::editing
