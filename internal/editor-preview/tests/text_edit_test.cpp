/*
 * Checks how text edits are applied to documents, how offsets move past an edit, and how the edit
 * that undoes another is computed. Edits are built with edit and document_edits, the base texts
 * come from Texts or from a loaded workspace, and applied and reversed flatten the results into
 * plain strings for comparison. The ranges of a document's edits refer to its base text, while
 * those of a reversed edit refer to the edited text, so it must be applied to the result of the
 * first.
 */
#include "editor-preview/editing/text_edit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "workspace.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SourceFile;
namespace {

using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;
using i_tarno_common::protocol::ResourceOperation;
using i_tarno_common::protocol::TextDocumentEdit;
using i_tarno_compiler::SourceFileInner;

// Every text gets the same path. Texts finds its files by the URI used as key, so this path plays
// no part in the lookup.
SourceFile file_of(std::string text) {
  return std::make_shared<const SourceFileInner>(i_tarno_compiler::SourcePath::file("/t/a.tarno"), std::move(text));
}

// Lines and columns count from zero, and equal start and end positions make a pure insertion. What
// a column counts depends on the ColumnUnit given to the function under test.
TextEdit edit(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2, std::string text) {
  return {{{l1, c1}, {l2, c2}}, std::move(text)};
}

// Fills document_changes with the plain list of document edits and leaves versions unset. Tests
// that need a version or the changes map add them afterwards.
WorkspaceEdit document_edits(std::vector<std::pair<std::string, std::vector<TextEdit>>> documents) {
  std::vector<TextDocumentEdit> changes;
  for (auto& [uri, edits] : documents) {
    TextDocumentEdit document{{uri, std::nullopt}, {}};
    for (TextEdit& e : edits) document.edits.emplace_back(std::move(e));
    changes.push_back(std::move(document));
  }
  WorkspaceEdit workspace;
  workspace.document_changes = std::move(changes);
  return workspace;
}

// Texts by URI, as a document cache would hold them.
class Texts {
 public:
  Texts(const std::string& uri, std::string text) { files_[uri] = file_of(std::move(text)); }
  // The function captures this and is also kept in a member, so the Texts object must outlive the
  // use of the lookup and stay where it is.
  SourceLookup lookup() {
    lookup_ = [this](const std::string& uri) -> std::optional<SourceFile> {
      auto found = files_.find(uri);
      if (found == files_.end()) return std::nullopt;
      return found->second;
    };
    return lookup_;
  }

 private:
  std::map<std::string, SourceFile> files_;
  std::function<std::optional<SourceFile>(const std::string&)> lookup_;
};

// Puts a failure under the key "error", so one map comparison covers success and refusal alike.
// Skipped documents don't show up here and need their own check.
std::map<std::string, std::string> applied(const tl::expected<AppliedEdit, std::string>& result) {
  std::map<std::string, std::string> texts;
  if (!result) {
    texts["error"] = result.error();
    return texts;
  }
  for (const EditedText& text : result->texts) texts[text.uri] = text.contents;
  return texts;
}

TEST(TextOffsetAdjustmentTest, OffsetsMovePastOneEdit) {
  struct Case {
    TextOffsetAdjustment adjustment;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> offsets;
  };
  // Offsets before the start stay, and those at or past the end move by the new length minus the
  // old: with 10..20 replaced by length 5, 25 becomes 20. The values inside the range fit the same
  // shift, held between the old start and end: 18 becomes 13, 10 stays 10 instead of 5, and with
  // length 30 offset 15 becomes 20 instead of 35. An insertion at 10 pushes offset 10 itself, so
  // it becomes 14.
  const Case cases[] = {
      {{10, 20, 5}, {{5, 5}, {10, 10}, {18, 13}, {19, 14}, {20, 15}, {25, 20}}},
      {{10, 20, 30}, {{15, 20}, {20, 40}, {9, 9}}},
      {{10, 20, 0}, {{15, 10}, {20, 10}, {25, 15}}},
      {{10, 10, 4}, {{9, 9}, {10, 14}, {11, 15}}},
  };
  for (const Case& c : cases) {
    for (auto [offset, expected] : c.offsets) {
      SCOPED_TRACE(::testing::Message() << c.adjustment.start << ".." << c.adjustment.end << "+" << c.adjustment.new_length
                                      << " at " << offset);
      EXPECT_EQ(c.adjustment.adjust(offset), expected);
    }
  }
}

TEST(TextOffsetAdjustmentTest, AReversedRangeCountsAsItsEndsSwapped) {
  SourceFile file = file_of("hello\nworld\n");
  TextOffsetAdjustment forward = TextOffsetAdjustment::create(edit(0, 1, 1, 2, "xyz"), file, ColumnUnit::Utf8);
  TextOffsetAdjustment backward = TextOffsetAdjustment::create(edit(1, 2, 0, 1, "xyz"), file, ColumnUnit::Utf8);
  EXPECT_EQ(forward.start, 1u);
  EXPECT_EQ(forward.end, 8u);
  EXPECT_EQ(forward.new_length, 3u);
  EXPECT_EQ(backward.start, forward.start);
  EXPECT_EQ(backward.end, forward.end);
}

TEST(EditIteratorTest, ChangesComeFirstAndResourceOperationsYieldNothing) {
  WorkspaceEdit workspace = document_edits({{"file:///d", {edit(0, 0, 0, 0, "d")}}});
  std::get<std::vector<TextDocumentEdit>>(*workspace.document_changes)[0].text_document.version = 7;
  workspace.changes = {{{"file:///a", {edit(0, 0, 0, 0, "a1"), edit(0, 1, 0, 1, "a2")}}, {"file:///b", {}}}};
  std::vector<std::string> seen;
  EditIterator iterator(workspace);
  while (auto item = iterator.next())
    seen.push_back(item->uri + ":" + item->edit->new_text + ":" + (item->version ? std::to_string(*item->version) : "-"));
  EXPECT_EQ(seen, (std::vector<std::string>{"file:///a:a1:-", "file:///a:a2:-", "file:///d:d:7"}));

  std::vector<i_tarno_common::protocol::DocumentChangeOperation> operations{ResourceOperation{"create", {}}};
  workspace.document_changes = operations;
  seen.clear();
  EditIterator with_operations(workspace);
  while (auto item = with_operations.next()) seen.push_back(item->edit->new_text);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2"}));
}

TEST(ApplyWorkspaceEditTest, EditsOfADocumentReferToItsBaseTextInAnyOrder) {
  struct Case {
    const char* name;
    std::vector<TextEdit> edits;
    std::map<std::string, std::string> texts;
  };
  const std::string uri = "file:///a";
  const Case cases[] = {
      {"none", {}, {}},
      {"ascending", {edit(0, 0, 0, 1, "X"), edit(1, 0, 1, 1, "Y")}, {{uri, "Xbc\nYef\n"}}},
      {"descending", {edit(1, 0, 1, 1, "Y"), edit(0, 0, 0, 1, "X")}, {{uri, "Xbc\nYef\n"}}},
      {"two insertions at one place keep their order", {edit(0, 1, 0, 1, "1"), edit(0, 1, 0, 1, "2")},
       {{uri, "a12bc\ndef\n"}}},
      {"a text replaced by itself changes nothing", {edit(0, 0, 0, 3, "abc")}, {}},
      {"a deletion and an insertion behind it", {edit(0, 0, 1, 0, ""), edit(1, 3, 1, 3, "!")}, {{uri, "def!\n"}}},
      {"past the end is clamped to it", {edit(9, 0, 9, 0, "Z")}, {{uri, "abc\ndef\nZ"}}},
      {"a range ending before its start", {edit(1, 0, 0, 0, "Q")},
       {{"error", "Text edit range is out of bounds or splits a character"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texts texts(uri, "abc\ndef\n");
    EXPECT_EQ(applied(apply_workspace_edit_with_source(texts.lookup(), ColumnUnit::Utf8, document_edits({{uri, c.edits}}))),
              c.texts);
  }
}

TEST(ApplyWorkspaceEditTest, UnknownDocumentsAreSkippedAndReported) {
  Texts texts("file:///a", "abc");
  // The unknown document comes first, which shows that the edits after it are still applied.
  auto result = apply_workspace_edit_with_source(
      texts.lookup(), ColumnUnit::Utf8,
      document_edits({{"file:///gone", {edit(0, 0, 0, 0, "x")}}, {"file:///a", {edit(0, 0, 0, 0, "x")}}}));
  ASSERT_TRUE(result);
  EXPECT_EQ(applied(result), (std::map<std::string, std::string>{{"file:///a", "xabc"}}));
  EXPECT_EQ(result->skipped, std::vector<std::string>{"file:///gone"});
}

TEST(ApplyWorkspaceEditTest, AnEditSplittingACharacterOfTheCurrentTextIsRefused) {
  // The first edit writes a two-byte character where the second one inserts:
  // mapped past the first, the insertion falls between its bytes.
  Texts texts("file:///a", "abcd");
  auto result = apply_workspace_edit_with_source(
      texts.lookup(), ColumnUnit::Utf8, document_edits({{"file:///a", {edit(0, 0, 0, 2, "é"), edit(0, 1, 0, 1, "x")}}}));
  // The call fails as a whole: the text after the first edit, "écd", is not handed out.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Text edit range is out of bounds or splits a character");
}

TEST(ApplyWorkspaceEditTest, APositionInsideACharacterOfTheBaseTextIsItsStart) {
  // The é takes bytes 1 to 3, so column 2 lies between its two bytes and is moved back to 1.
  // reversed_edit_with_source is stricter and returns nothing for such a position.
  Texts texts("file:///a", "xé");
  auto result = apply_workspace_edit_with_source(texts.lookup(), ColumnUnit::Utf8,
                                                 document_edits({{"file:///a", {edit(0, 2, 0, 2, "!")}}}));
  EXPECT_EQ(applied(result), (std::map<std::string, std::string>{{"file:///a", "x!é"}}));
}

TEST(ApplyWorkspaceEditTest, AppliesToTheLoadedDocumentsOfTheCache) {
  auto ws = testing::single_file("component A { }\n");
  DocumentSource source{ws.loader(), ColumnUnit::Utf16, {}};
  // Columns 10 to 11 hold the A, since "component " is 10 characters long.
  auto result = apply_workspace_edit(source, document_edits({{"file:///w/main.tarno", {edit(0, 10, 0, 11, "B")}}}));
  EXPECT_EQ(applied(result), (std::map<std::string, std::string>{{"file:///w/main.tarno", "component B { }\n"}}));
  EXPECT_TRUE(reversed_edit(source, document_edits({{"file:///w/main.tarno", {edit(0, 10, 0, 11, "B")}}})));
  // A document the workspace doesn't know gives no reversed edit at all, whereas applying skips it
  // and goes on.
  EXPECT_FALSE(reversed_edit(source, document_edits({{"file:///w/other.tarno", {edit(0, 0, 0, 0, "B")}}})));
}

// The reversed edits of one document, in one line each.
std::vector<std::string> reversed(const std::string& text, std::vector<TextEdit> edits, ColumnUnit columns) {
  // A refusal is returned as the single line "none", so it can't be mistaken for the empty list
  // that an edit without changes gives.
  Texts texts("file:///a", text);
  std::optional<WorkspaceEdit> result =
      reversed_edit_with_source(texts.lookup(), columns, document_edits({{"file:///a", std::move(edits)}}));
  if (!result) return {"none"};
  std::vector<std::string> lines;
  // std::get throws if the result holds resource operations, so this also requires a plain list of
  // document edits.
  for (const TextDocumentEdit& document : std::get<std::vector<TextDocumentEdit>>(*result->document_changes))
    for (const auto& one : document.edits) {
      const TextEdit& e = i_tarno_common::protocol::plain_edit(one);
      lines.push_back(std::to_string(e.range.start.line) + ":" + std::to_string(e.range.start.character) + "-" +
                      std::to_string(e.range.end.line) + ":" + std::to_string(e.range.end.character) + " " +
                      e.new_text);
    }
  return lines;
}

TEST(ReversedEditTest, ReversedRangesLieInTheEditedText) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextEdit> edits;
    ColumnUnit columns;
    std::vector<std::string> reversed;
  };
  const Case cases[] = {
      {"two characters by a line break", "xyz\n", {edit(0, 0, 0, 2, "a\nb")}, ColumnUnit::Utf8, {"0:0-1:1 xy"}},
      {"an edit behind a joined line", "01234567\nabcdefgh\nABCDEFGHIJ\n",
       {edit(2, 7, 2, 8, "-"), edit(0, 5, 2, 3, "X")}, ColumnUnit::Utf8,
       {"0:5-0:6 567\nabcdefgh\nABC", "0:10-0:11 H"}},
      {"a character outside the basic plane in UTF-16", "abcd\n", {edit(0, 1, 0, 3, "\U0001F600")}, ColumnUnit::Utf16,
       {"0:1-0:3 bc"}},
      {"the same in bytes", "abcd\n", {edit(0, 1, 0, 3, "\U0001F600")}, ColumnUnit::Utf8, {"0:1-0:5 bc"}},
      {"no edits", "abc", {}, ColumnUnit::Utf8, {}},
      {"a reversed range", "abcd\n", {edit(0, 3, 0, 1, "x")}, ColumnUnit::Utf8, {"none"}},
      {"overlapping edits", "abcd\n", {edit(0, 0, 0, 2, "x"), edit(0, 1, 0, 3, "y")}, ColumnUnit::Utf8, {"none"}},
      {"a line past the end", "abcd\n", {edit(5, 0, 5, 0, "x")}, ColumnUnit::Utf8, {"none"}},
      {"a column past its line", "abcd\nef\n", {edit(0, 9, 0, 9, "x")}, ColumnUnit::Utf8, {"none"}},
      {"inside a character", "é\n", {edit(0, 1, 0, 2, "x")}, ColumnUnit::Utf8, {"none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reversed(c.text, c.edits, c.columns), c.reversed);
  }
}

TEST(ReversedEditTest, ApplyingTheReversedEditGivesBackTheBaseText) {
  const std::string base = "component A {\n  x: 1px;\n  y: 2px;\n}\n";
  const std::vector<TextEdit> edits{edit(1, 5, 1, 8, "10px"), edit(0, 10, 0, 11, "Longer\nName"),
                                    edit(2, 2, 2, 2, "width: 3px;\n  "), edit(3, 0, 3, 1, "")};
  Texts before("file:///a", base);
  auto after = apply_workspace_edit_with_source(before.lookup(), ColumnUnit::Utf16, document_edits({{"file:///a", edits}}));
  ASSERT_TRUE(after);
  // The undo is computed from the base text, which holds the replaced words, but its ranges fit
  // only the edited text. It is therefore applied to a second Texts holding that result.
  std::optional<WorkspaceEdit> undo =
      reversed_edit_with_source(before.lookup(), ColumnUnit::Utf16, document_edits({{"file:///a", edits}}));
  ASSERT_TRUE(undo);
  Texts edited("file:///a", after->texts.at(0).contents);
  EXPECT_EQ(applied(apply_workspace_edit_with_source(edited.lookup(), ColumnUnit::Utf16, *undo)),
            (std::map<std::string, std::string>{{"file:///a", base}}));
}

}  // namespace
}  // namespace i_tarno_editor_preview::editing
