/*
 * Checks the commands an editor can execute: populating a document, showing a preview, and names
 * that are not known. run_command() passes JSON arguments to execute_command and turns the answer
 * into text, either the error code with its message or the JSON result. Effects are read
 * elsewhere: edit requests from what was written to the editor, previews from the messages sent to
 * the preview. A populate command answers before the editor replies, so a later failure appears
 * only in the log.
 */
#include "lsp/language/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"
#include "lsp/tests/log_capture.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;
using testing::LanguageFixture;
using testing::outcome;

std::string run_command(LanguageFixture& fixture, std::string command, std::string arguments) {
  // The arguments must parse to a JSON array, otherwise as_array() throws and the test fails.
  return outcome(execute_command({std::move(command), json::parse(arguments).as_array()}, fixture.context));
}

TEST(Commands, PopulateChecksItsArgumentsInOrder) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "  \n");
  const std::string doc = R"({"uri":")" + fixture.uri("a.tarno") + R"(","version":1})";
  struct Case {
    std::string arguments;
    std::string answer;
  };
  // Each row passes the checks that the rows before it fail on. The version must be a number, null
  // or absent, so the string "1" is rejected as an identifier. A null version skips the comparison
  // with the open document, which has version 1.
  const Case cases[] = {
      {"[]", "-32602 No textdocument provided"},
      {R"([3, "code"])", "-32602 First parameter is not a OptionalVersionedTextDocumentIdentifier"},
      {R"([{"uri":"file:///x.tarno","version":"1"}, "code"])",
       "-32602 First parameter is not a OptionalVersionedTextDocumentIdentifier"},
      {"[" + doc + "]", "-32602 No code to insert"},
      {"[" + doc + ", 3]", "-32602 Invalid second parameter"},
      {R"([{"uri":")" + fixture.uri("none.tarno") + R"(","version":1}, "x"])",
       "-32602 Document with uri " + fixture.uri("none.tarno") + " not found in cache"},
      {R"([{"uri":")" + fixture.uri("a.tarno") + R"(","version":2}, "x"])", "-32602 Document version mismatch"},
      {R"([{"uri":")" + fixture.uri("none.tarno") + R"("}, "x"])", "-32602 Document not in cache"},
      {"[" + doc + R"(, "x"])", "null"},
      {R"([{"uri":")" + fixture.uri("a.tarno") + R"(","version":null}, "x"])", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run_command(fixture, "tarno/populate", c.arguments), c.answer);
  }
}

TEST(Commands, PopulateAsksTheEditorToReplaceTheTextBetweenTheMarkers) {
  struct Case {
    std::string text;
    std::string range;  // the edit's, or the refusal
  };
  const Case cases[] = {
      {"a\u0002b\u0003c", R"({"start":{"line":0,"character":2},"end":{"line":0,"character":3}})"},
      {"  \n\n", R"({"start":{"line":0,"character":0},"end":{"line":2,"character":0}})"},
      {"ab\u0003c", R"({"start":{"line":0,"character":0},"end":{"line":0,"character":2}})"},
      {"\u00e9\u0002x", R"({"start":{"line":0,"character":2},"end":{"line":0,"character":3}})"},
      {"a\u0003b\u0002c", "-32602 No tarno code range in document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageFixture fixture;
    fixture.load("a.tarno", c.text);
    const std::string answer =
        run_command(fixture, "tarno/populate", R"([{"uri":")" + fixture.uri("a.tarno") + R"("}, "X"])");
    // Anything but null is a refusal, which the row holds in place of a range; no request is
    // checked then.
    if (answer != "null") {
      EXPECT_EQ(answer, c.range);
      continue;
    }
    // The request is written by work queued on the io context, so it has to run before written()
    // is read.
    fixture.io.poll();
    auto written = fixture.written();
    ASSERT_EQ(written.size(), 1u);
    json::value request = json::parse(written[0]);
    EXPECT_EQ(request.at("method"), "workspace/applyEdit");
    EXPECT_EQ(request.at("params").at("label"), "Populate empty file");
    EXPECT_EQ(json::serialize(request.at("params").at("edit")),
              R"({"documentChanges":[{"textDocument":{"uri":")" + fixture.uri("a.tarno") +
                  R"(","version":1},"edits":[{"range":)" + c.range + R"(,"newText":"X"}]}]})");
  }
}

TEST(Commands, ShowPreviewNeedsAUrlAndTakesAComponentName) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "export component Main {}");
  EXPECT_EQ(run_command(fixture, "tarno/showPreview", "[]"), "-32602 url parameter is missing");
  EXPECT_THAT(run_command(fixture, "tarno/showPreview", R"(["no url"])"),
              ::testing::StartsWith("-32602 url parameter is invalid: "));
  EXPECT_THAT(run_command(fixture, "tarno/showPreview", "[4]"),
              ::testing::StartsWith("-32602 url parameter is invalid: "));
  struct Case {
    std::string arguments;
    std::string shown;
  };
  const std::string uri = fixture.uri("a.tarno");
  // An empty name and an argument that is no string both count as no name, giving a null component
  // and no error.
  const Case cases[] = {
      {R"([")" + uri + R"("])", R"("component":null)"},
      {R"([")" + uri + R"(", "Main"])", R"("component":"Main")"},
      {R"([")" + uri + R"(", ""])", R"("component":null)"},
      {R"([")" + uri + R"(", 5])", R"("component":null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Takes out messages from earlier rows, as an older `"component":null` could otherwise satisfy
    // the substring check.
    fixture.previewed();
    EXPECT_EQ(run_command(fixture, "tarno/showPreview", c.arguments), "null");
    std::string sent;
    for (const std::string& message : fixture.previewed()) sent += message + "\n";
    EXPECT_THAT(sent, HasSubstr(c.shown));
  }
}

TEST(Commands, ADocumentOfAProjectIsPreviewedInItsDirectory) {
  LanguageFixture fixture;
  std::filesystem::create_directories(fixture.dir / "app");
  // The project file next to the document makes its directory the project root, sent as a URI with
  // a slash at the end.
  tarno_testing::write_file(fixture.dir / "app" / "tarno-project.json", "{}");
  fixture.open("app/main.tarno", "export component Main {}");
  EXPECT_EQ(run_command(fixture, "tarno/showPreview", R"([")" + fixture.uri("app/main.tarno") + R"("])"), "null");
  std::string sent;
  for (const std::string& message : fixture.previewed()) sent += message + "\n";
  EXPECT_THAT(sent, HasSubstr(R"({"OpenProject":{"root":")" + fixture.uri("app") + R"(/"}})"));
}

TEST(Commands, AnUnknownCommandIsAnsweredWithNull) {
  LanguageFixture fixture;
  // Command names are matched with their case: `showpreview` is not `showPreview`.
  EXPECT_EQ(run_command(fixture, "tarno/showpreview", "[]"), "null");
  EXPECT_EQ(run_command(fixture, "", "[1]"), "null");
}

TEST(Commands, WhatTheEditorCannotBeToldIsLogged) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "  \n");
  // Capturing starts after the document is opened, so the log compared at the end holds only what
  // the commands cause.
  tarno_lsp::testing::LogCapture log;
  EXPECT_EQ(run_command(fixture, "tarno/nope", "[]"), "null");
  const std::string populate = R"([{"uri":")" + fixture.uri("a.tarno") + R"("}, "X"])";
  // The editor refuses the edit, then cannot be reached at all.
  EXPECT_EQ(run_command(fixture, "tarno/populate", populate), "null");
  fixture.io.poll();
  // The request is already queued after the poll, so no waiting time is needed.
  auto sent = fixture.to_editor->pop_for(std::chrono::milliseconds(0));
  ASSERT_TRUE(sent);
  const auto& request = std::get<protocol::Request>(*sent);
  auto reply = fixture.context.server_notifier.pending()->take(request.id);
  ASSERT_TRUE(reply);
  // The reply is a success at the protocol level; the refusal is in its body, as
  // `"applied":false`.
  reply->try_send(boost::system::error_code{},
                  protocol::Response::success(request.id, json::parse(R"({"applied":false})")));
  // An io context that has run out of work counts as stopped, and poll() does nothing until it is
  // restarted.
  fixture.io.restart();
  fixture.io.poll();
  // With the queue closed the second request cannot be sent, which takes the other failure path.
  fixture.to_editor->close();
  EXPECT_EQ(run_command(fixture, "tarno/populate", populate), "null");
  fixture.io.restart();
  fixture.io.poll();
  // The full text is compared, so the order is fixed and no further message may appear.
  EXPECT_EQ(log.text(),
            "error Received unknown command tarno/nope\n"
            "error Error executing populate command: Failed to apply population edit (Request Failed)\n"
            "error Error executing populate command: Failed to send populate edit (Request Failed)\n");
}

}  // namespace
}  // namespace tarno_lsp::language
