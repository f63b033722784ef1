/*
 * Checks the protocol records in both directions: JSON is parsed, decoded into a record and turned
 * back by to_json. The round trips compare serialised text, so member order and the difference
 * between null and absent count as much as the values. Decoding reports failure as an error
 * string, and the tests pin its exact wording.
 */
#include "common/protocol/records.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace i_tarno_common::protocol {
namespace {

namespace json = boost::json;

TEST(ProtocolRecords, DiagnosticsReadAndWriteEverySeverity) {
  for (int severity = 1; severity <= 4; ++severity) {
    SCOPED_TRACE(severity);
    const std::string text =
        R"({"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":5}},"severity":)" +
        std::to_string(severity) + R"(,"source":"tarno","message":"m"})";
    auto diagnostic = decode_diagnostic(json::parse(text));
    ASSERT_TRUE(diagnostic) << diagnostic.error();
    // The wire number is cast straight to the enum, so the enumerators must keep the protocol's
    // values 1 to 4.
    EXPECT_EQ(diagnostic->severity, static_cast<DiagnosticSeverity>(severity));
    // The outer parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(diagnostic->range, (Range{{1, 2}, {1, 5}}));
    EXPECT_EQ(json::serialize(to_json(*diagnostic)), text);
  }
}

TEST(ProtocolRecords, BadInputNamesTheMemberThatDoesNotFit) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The path in an error runs from the innermost member outwards: a line of -1 gives `line` in
  // `start` in `range`. A missing member is named together with the object that lacks it, and
  // severity 5 is the first number above the accepted ones.
  const Case cases[] = {
      {R"({"range":{"start":{"line":0,"character":0}},"message":"m"})", "missing field `end` in `range`"},
      {R"({"range":{"start":{"line":-1,"character":0},"end":{"line":0,"character":0}},"message":"m"})",
       "invalid value: integer `-1` out of range in `line` in `start` in `range`"},
      {R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"message":"m","severity":5})",
       "invalid value in `severity`"},
      {R"({"range":{"start":{"line":0,"character":"1"},"end":{"line":0,"character":0}},"message":"m"})",
       "invalid type: a string, expected an integer in `character` in `start` in `range`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto diagnostic = decode_diagnostic(json::parse(c.json));
    ASSERT_FALSE(diagnostic);
    EXPECT_EQ(diagnostic.error(), c.error);
  }
}

TEST(ProtocolRecords, WorkspaceEditsKeepBothFormsAndTheirOrder) {
  // `changes` in the order sent (not sorted), text document edits with and
  // without a version and an annotated edit.
  const std::string text =
      R"({"changes":{"file:///z.tarno":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"a"}],)"
      R"("file:///a.tarno":[]},)"
      R"("documentChanges":[{"textDocument":{"uri":"file:///b.tarno","version":3},"edits":[)"
      R"({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":0}},"newText":"x"},)"
      R"({"range":{"start":{"line":3,"character":0},"end":{"line":3,"character":0}},"newText":"y","annotationId":"k"}]},)"
      R"({"textDocument":{"uri":"file:///c.tarno","version":null},"edits":[]}],)"
      R"("changeAnnotations":{"k":{"label":"rename"}}})";
  auto edit = decode_workspace_edit(json::parse(text));
  ASSERT_TRUE(edit) << edit.error();
  ASSERT_TRUE(edit->changes);
  ASSERT_EQ(edit->changes->size(), 2u);
  // A container sorted by key would put a.tarno first; the edit must keep z.tarno in front, as
  // sent.
  EXPECT_EQ((*edit->changes)[0].first, "file:///z.tarno");
  const auto* documents = std::get_if<std::vector<TextDocumentEdit>>(&*edit->document_changes);
  // Each entry here is a text document edit, so the list decodes to the plain form; get_if gives
  // null if the variant holds the operation list instead.
  ASSERT_NE(documents, nullptr);
  ASSERT_EQ(documents->size(), 2u);
  EXPECT_EQ((*documents)[0].text_document.version, 3);
  // A null version decodes to an empty optional, and the round trip below requires it to be
  // written back as null, not left out.
  EXPECT_EQ((*documents)[1].text_document.version, std::nullopt);
  ASSERT_EQ((*documents)[0].edits.size(), 2u);
  // The annotationId member selects the annotated alternative; std::get throws if the edit was
  // decoded as a plain one.
  EXPECT_EQ(std::get<AnnotatedTextEdit>((*documents)[0].edits[1]).annotation_id, "k");
  EXPECT_EQ(plain_edit((*documents)[0].edits[1]).new_text, "y");
  EXPECT_EQ(json::serialize(to_json(*edit)), text);
}

TEST(ProtocolRecords, ResourceOperationsMakeAnOperationList) {
  // One resource operation is enough to make the whole list an operation list, even though its
  // second entry is an ordinary text document edit.
  const std::string text = R"({"documentChanges":[{"kind":"create","uri":"file:///n.tarno"},)"
                           R"({"textDocument":{"uri":"file:///n.tarno","version":null},"edits":[]}]})";
  auto edit = decode_workspace_edit(json::parse(text));
  ASSERT_TRUE(edit) << edit.error();
  const auto* operations = std::get_if<std::vector<DocumentChangeOperation>>(&*edit->document_changes);
  ASSERT_NE(operations, nullptr);
  ASSERT_EQ(operations->size(), 2u);
  EXPECT_EQ(std::get<ResourceOperation>((*operations)[0]).kind, "create");
  EXPECT_EQ(json::serialize(to_json(*edit)), text);

  // A kind that is not known fails the whole edit rather than being skipped, and the error names
  // the value and the path to it.
  auto unknown = decode_workspace_edit(json::parse(R"({"documentChanges":[{"kind":"move"}]})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown variant `move` in `kind` in `documentChanges`");
}

TEST(ProtocolRecords, AnEmptyWorkspaceEditHasNoMembers) {
  EXPECT_EQ(json::serialize(to_json(WorkspaceEdit{})), "{}");
  WorkspaceEdit empty_list;
  // A list that is present but empty is still written, unlike one that was never set.
  empty_list.document_changes = DocumentChanges{std::vector<TextDocumentEdit>{}};
  EXPECT_EQ(json::serialize(to_json(empty_list)), R"({"documentChanges":[]})");
}

}  // namespace
}  // namespace i_tarno_common::protocol
