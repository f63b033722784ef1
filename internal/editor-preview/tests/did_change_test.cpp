// Random ranged changes through the session's change handling, against the
// reference editor: the texts agree after every change.
#include <gtest/gtest.h>

#include <random>

#include "common/protocol/json_rpc.h"
#include "editor-preview/editor_session.h"
#include "reference_editor.h"

namespace i_tarno_editor_preview {

namespace {

namespace lsp = i_tarno_common::protocol;

// Pieces that make the positions interesting: pairs, multi-byte characters,
// line breaks of both kinds, and bytes that are no UTF-8.
const char* const pieces[] = {"a", "bc", "\n", "\r\n", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xC3", " ", "{}"};

std::string random_text(std::mt19937& random) {
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, 6)(random);
  for (int i = 0; i < count; ++i) text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
  return text;
}

// The change as the editor sends it, through the decoder: invalid bytes come
// out as U+FFFD, as they reach the session.
lsp::DidChangeTextDocumentParams decoded_change(lsp::Range range, const std::string& text, int version) {
  boost::json::object change{{"range", lsp::to_json(range)}, {"text", text}};
  lsp::Notification notification{
      "textDocument/didChange",
      boost::json::object{{"textDocument", boost::json::object{{"uri", "file:///f.tarno"}, {"version", version}}},
                          {"contentChanges", boost::json::array{change}}},
      false};
  std::string body = lsp::encode_message(notification);
  auto message = lsp::decode_message(body);
  EXPECT_TRUE(message);
  auto params = lsp::decode_did_change(std::get<lsp::Notification>(*message).params);
  EXPECT_TRUE(params);
  return std::move(*params);
}

TEST(DidChange, RandomRangedChangesAgreeWithAReferenceEditor) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    EditorSession session(ColumnUnit::Utf16, {}, {}, {});
    session.load_document("", "file:///f.tarno", 0);
    testing::ReferenceEditor reference("");
    for (int step = 1; step <= 300; ++step) {
      const auto coordinate = [&] { return std::uniform_int_distribution<std::uint32_t>(0, 8)(random); };
      lsp::Range range{{coordinate(), coordinate()}, {coordinate(), coordinate()}};
      auto params = decoded_change(range, random_text(random), step);
      const std::string inserted = params.content_changes.front().text;
      ASSERT_TRUE(session.apply_changes("file:///f.tarno", step, std::move(params.content_changes)));
      reference.replace(range.start.line, range.start.character, range.end.line, range.end.character, inserted);
      ASSERT_EQ(*session.document_text("file:///f.tarno"), reference.text()) << "step " << step;
    }
    EXPECT_EQ(session.document_version("file:///f.tarno"), 300);
  }
}

TEST(DidChange, ChangesApplyInOrderAndAWholeTextReplacesEverything) {
  EditorSession session(ColumnUnit::Utf16, {}, {}, {});
  session.load_document("abc", "file:///f.tarno", 1);
  std::vector<lsp::TextDocumentContentChangeEvent> changes = {
      {lsp::Range{{0, 1}, {0, 2}}, "X"},
      {lsp::Range{{0, 3}, {0, 3}}, "!"},
      {std::nullopt, "new"},
      {lsp::Range{{0, 0}, {0, 0}}, ">"},
  };
  ASSERT_TRUE(session.apply_changes("file:///f.tarno", 2, changes));
  EXPECT_EQ(*session.document_text("file:///f.tarno"), ">new");
  EXPECT_EQ(session.document_version("file:///f.tarno"), 2);
  // Nothing to apply: nothing changes, not even the version.
  ASSERT_TRUE(session.apply_changes("file:///f.tarno", 3, {}));
  EXPECT_EQ(session.document_version("file:///f.tarno"), 2);
  // A ranged change needs the old text.
  EXPECT_FALSE(session.apply_changes("file:///other.tarno", 1, {{lsp::Range{}, "x"}}));
}

}  // namespace
}  // namespace i_tarno_editor_preview
