// The language server, driven over pipes by a test client as an editor
// drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "editor-preview/child_process.h"
#include "lsp/version.h"
#include "lsp_client.h"
#include "helpers/testing/temp_dir.h"
#include "helpers/testing/wait_limits.h"

namespace tarno_lsp {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;
using testing::LspClient;
using testing::message_text;
using ::testing::Not;
using testing::server_program;

// Builds a JSON value from a literal. json::parse throws on malformed text, so a mistake in a
// literal ends the test with an exception instead of sending something else. It also rejects
// invalid UTF-8, which is why the test of invalid bytes writes its frame by hand.
json::value parse(std::string_view text) { return json::parse(text); }

json::value did_open(std::string_view uri, std::int64_t version, std::string_view text) {
  return json::object{
      {"textDocument", json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", version}, {"text", text}}}};
}

// Params of a didChange. The changes are applied in array order, each to the result of the one
// before. An element made by ranged() replaces a part of the text; an element with a "text" member
// alone replaces the whole text. The array is taken by value and moved in.
json::value did_change(std::string_view uri, std::int64_t version, json::array changes) {
  return json::object{{"textDocument", json::object{{"uri", uri}, {"version", version}}},
                      {"contentChanges", std::move(changes)}};
}

// One element of contentChanges that replaces the text from (line, start) up to, not including,
// (end_line, end). Equal positions make it an insertion, an empty text a deletion. Lines and
// characters count from 0, and characters count UTF-16 units unless utf-8 was negotiated in
// initialize.
json::value ranged(int line, int start, int end_line, int end, std::string_view text) {
  return json::object{{"range", json::object{{"start", json::object{{"line", line}, {"character", start}}},
                                             {"end", json::object{{"line", end_line}, {"character", end}}}}},
                      {"text", text}};
}

// Ends a session the orderly way: the shutdown request must be answered before exit is sent. It
// does not wait for the process, so callers follow it with client.wait(), where status 0 confirms
// the clean end. The id 9999 stays clear of the small ids the tests count up from 1 and of the
// 1000 that initialize uses.
void shut_down(LspClient& client) {
  client.request(9999, "shutdown", nullptr);
  // An EXPECT and not an ASSERT: on a wrong answer exit is still sent, so the server can end and
  // the caller's wait() has something to wait for.
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
}

// The answers are compared as whole strings here, so the order of the members, the protocol
// version and the absence of extra members are pinned too. Most later tests look for a substring
// and rely on this one for the complete form.
TEST(LanguageServer, ScriptedSessionFromInitializeToExit) {
  LspClient client(server_program());
  const json::value initialized = client.initialize();
  // What is announced to a client without special abilities. A new capability or a changed order
  // of members has to be entered here. The textDocumentSync value 1 asks for whole texts, yet the
  // change sent below has a range: the server takes both forms.
  const std::string capabilities =
      R"({"textDocumentSync":1,"hoverProvider":true,"completionProvider":{"triggerCharacters":["."]},)"
      R"("signatureHelpProvider":{"triggerCharacters":["(",","]},"definitionProvider":true,)"
      R"("documentHighlightProvider":true,"documentSymbolProvider":true,"codeActionProvider":true,)"
      R"("codeLensProvider":{"resolveProvider":true},"documentFormattingProvider":true,"renameProvider":true,)"
      R"("colorProvider":true,"executeCommandProvider":{"commands":["tarno/populate","tarno/showPreview"]},)"
      R"("semanticTokensProvider":{"legend":{"tokenTypes":["type","parameter","variable","property","function",)"
      R"("macro","keyword","comment","string","number","operator","enum","enumMember"],)"
      R"("tokenModifiers":["definition","declaration"]},"full":true}})";
  EXPECT_EQ(json::serialize(initialized), R"({"jsonrpc":"2.0","id":1000,"result":{"capabilities":)" + capabilities +
                                              R"(,"serverInfo":{"name":"tarno-lsp","version":")" +
                                              std::string(program_version) + R"("}}})");

  client.notify("textDocument/didOpen", did_open("file:///w/a%20b.tarno", 1, "export component A {\n  x: ;\n}\n"));
  EXPECT_EQ(message_text(client.receive_method("textDocument/publishDiagnostics")),
            R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///w/a%20b.tarno",)"
            R"("diagnostics":[{"range":{"start":{"line":1,"character":5},"end":{"line":1,"character":6}},)"
            R"("severity":1,"message":"invalid expression"}],"version":1}})");

  // Inserts "1px" before the semicolon, which makes the line "  x: 1px;" and clears the error. The
  // version jumps from 1 to 7 on purpose: the publish must carry the client's number, not a count
  // kept by the server.
  client.notify("textDocument/didChange",
                did_change("file:///w/a%20b.tarno", 7, json::array{ranged(1, 5, 1, 5, "1px")}));
  EXPECT_EQ(message_text(client.receive_method("textDocument/publishDiagnostics")),
            R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///w/a%20b.tarno",)"
            R"("diagnostics":[],"version":7}})");

  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// Each row gets a server of its own, because capabilities are negotiated once per session. The
// row's client capabilities go into initialize, and the serialised answer is searched for the
// row's text.
TEST(LanguageServer, CapabilitiesFollowWhatTheClientAnnounces) {
  struct Case {
    std::string capabilities;
    std::string expected;  // members of the result's capabilities, as JSON
    // Whether `expected` must occur in the answer or must not occur.
    bool present;
  };
  // The encoding is announced when it departs from the default: an offered "utf-8" wins even when
  // listed after "utf-16", while "UTF-8" in capitals does not count and "utf-16" alone leaves the
  // member out. The absent rows name just the key, so no value of it would pass.
  const Case cases[] = {
      {R"({"general":{"positionEncodings":["utf-16","utf-8"]}})", R"("positionEncoding":"utf-8")", true},
      {R"({"general":{"positionEncodings":["UTF-8"]}})", R"("positionEncoding")", false},
      {R"({"general":{"positionEncodings":["utf-16"]}})", R"("positionEncoding")", false},
      {R"({"textDocument":{"formatting":{"dynamicRegistration":true}}})", R"("documentFormattingProvider":false)",
       true},
      {R"({"textDocument":{"formatting":{"dynamicRegistration":false}}})", R"("documentFormattingProvider":true)",
       true},
      {R"({"textDocument":{"rename":{"prepareSupport":true}}})", R"("renameProvider":{"prepareProvider":true})", true},
      {R"({"textDocument":{"rename":{"prepareSupport":false}}})", R"("renameProvider":true)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    LspClient client(server_program());
    // The answer is taken as text before the registration below is read, since both assertions at
    // the end look at the initialize result and not at later messages.
    const std::string result = json::serialize(client.initialize(parse(c.capabilities)));
    // The row with dynamic formatting is recognised by its expected text, so that text and this
    // comparison must be changed together. Without the answer sent here, the server would still be
    // waiting in its start-up when shutdown arrives.
    if (c.expected == R"("documentFormattingProvider":false)") {
      // Formatting is then registered dynamically; the server waits for the answer.
      std::optional<json::value> registration = client.receive_method("client/registerCapability");
      // An ASSERT, because the id is read from the request in the next statement.
      ASSERT_TRUE(registration);
      // The server chose the id, so the answer copies it from the request. A null result accepts
      // the registration.
      client.send(json::object{{"jsonrpc", "2.0"}, {"id", registration->at("id")}, {"result", nullptr}});
    }
    if (c.present) {
      EXPECT_THAT(result, HasSubstr(c.expected));
    } else {
      EXPECT_THAT(result, Not(HasSubstr(c.expected)));
    }
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// The same text is sent to two servers that differ in the negotiated encoding, and the same
// semicolon must be reported at two different columns.
TEST(LanguageServer, DiagnosticColumnsCountWhatTheClientChose) {
  struct Case {
    std::string capabilities;
    std::string range;
  };
  // "é" is one UTF-16 unit and two bytes; "😀" two units and four bytes.
  const Case cases[] = {
      {R"({})", R"({"start":{"line":0,"character":24},"end":{"line":0,"character":25}})"},
      {R"({"general":{"positionEncodings":["utf-8"]}})",
       R"({"start":{"line":0,"character":27},"end":{"line":0,"character":28}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    LspClient client(server_program());
    client.initialize(parse(c.capabilities));
    // In UTF-16 units the semicolon is at 24: "component " takes 0 to 9, the accented letter 10,
    // the blanks, brace and comment opening 11 to 15, the emoji 16 and 17, the comment end 18 and
    // 19, then a blank, "x:" and a blank up to 23. In bytes the letter takes one more and the
    // emoji two more, which gives 27.
    client.notify("textDocument/didOpen",
                  did_open("file:///e.tarno", 1, "component \xC3\xA9 { /*\xF0\x9F\x98\x80*/ x: ; }"));
    std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(published);
    const json::array& diagnostics = published->at("params").at("diagnostics").as_array();
    ASSERT_FALSE(diagnostics.empty());
    // The range of the last diagnostic is compared; others may come before it without failing the
    // test.
    EXPECT_EQ(json::serialize(diagnostics.back().at("range")), c.range);
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// The chain limit, which only the passes after the import passes measure, is reported as
// the preview's build reports it, at the user's own property or at the element whose
// nested layouts pass it; an ordinary chain or nesting is reported nothing.
TEST(LanguageServer, ChainsPastTheLimitAreReportedAsThePreviewsBuildReportsThem) {
  const auto window_with = [](const std::string& members, const std::string& body) {
    return "export component Main inherits Window {\n    width: 120px;\n    height: 80px;\n" + members + body + "}\n";
  };
  const auto property_chain = [](int levels) {
    std::string text = "    in property <int> p0: 1;\n";
    for (int k = 1; k <= levels; ++k) text += fmt::format("    property <int> p{}: self.p{} + 1;\n", k, k - 1);
    return text;
  };
  const auto nested_layouts = [](int levels) {
    std::string text = "component N0 inherits VerticalLayout { Rectangle { } }\n";
    for (int k = 1; k <= levels; ++k) text += fmt::format("component N{} inherits VerticalLayout {{ N{} {{ }} }}\n", k, k - 1);
    return text;
  };
  // A document and what must be reported for it, written as "line: message" with a line break
  // after each diagnostic. An empty text means that the publish must come but list nothing.
  struct Case {
    std::string text;
    std::string diagnostics;
  };
  // Both kinds of chain are tried on either side of the limit of 256: 300 properties and 260
  // layouts pass it, 200 and 100 stay under it. The last two guard against reports on documents
  // that are merely long.
  const Case cases[] = {
      {window_with(property_chain(300), "    Text { text: root.p300; }\n"),
       "50: The dependency chain of property 'p47' is deeper than 256 bindings; simplify the bindings, or report a "
       "compiler bug\n"},
      {nested_layouts(260) + window_with("", "    N260 { }\n"),
       "0: The layout of this element depends on a chain deeper than 256 bindings; nest fewer layouts, or report a "
       "compiler bug\n"},
      {window_with(property_chain(200), "    Text { text: root.p200; }\n"), ""},
      {nested_layouts(100) + window_with("", "    N100 { }\n"), ""},
  };
  LspClient client(server_program());
  client.initialize();
  // One server handles all the cases under one URI, and the version keeps rising across the
  // closing and reopening of the document.
  int version = 0;
  for (const Case& c : cases) {
    client.notify("textDocument/didOpen", did_open("file:///chain.tarno", ++version, c.text));
    std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(published);
    std::string told;
    // Gathers every diagnostic, not just the first, so that a second report of the same chain
    // would show up as a difference. Lines are the zero-based ones of the protocol.
    for (const json::value& diagnostic : published->at("params").at("diagnostics").as_array())
      told += fmt::format("{}: {}\n", diagnostic.at("range").at("start").at("line").as_int64(),
                          std::string_view(diagnostic.at("message").as_string()));
    EXPECT_EQ(told, c.diagnostics);
    // Closing publishes once more for this URI. That publish has to be read here, or the next case
    // would take it for the answer to its own didOpen.
    client.notify("textDocument/didClose", json::object{{"textDocument", json::object{{"uri", "file:///chain.tarno"}}}});
    ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  }
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// A request sent too early is refused with an error and the server goes on waiting; a notification
// has no id to answer, so it is dropped. The initialize that follows must still succeed, which
// shows that neither of them ended the start-up.
TEST(LanguageServer, BeforeInitializeRequestsAreRefusedAndNotificationsDropped) {
  LspClient client(server_program());
  client.request(1, "textDocument/hover", json::object{});
  // Takes whatever message comes next, so the refusal must be the first thing the server writes.
  const std::string refused = message_text(client.receive());
  EXPECT_THAT(refused, HasSubstr(R"("id":1,"error":{"code":-32002,"message":"expected initialize request, got )"));
  client.notify("textDocument/didOpen", did_open("file:///a.tarno", 1, "x"));
  EXPECT_THAT(json::serialize(client.initialize()), HasSubstr(R"("serverInfo")"));
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_THAT(client.error_output(), Not(HasSubstr("publishDiagnostics")));
}

// Start-ups that break off: the process must end by itself with status 3 and name the reason on
// its error output. Status 0 is kept for sessions that went through shutdown and exit.
TEST(LanguageServer, StartUpFailuresEndWithStatusThree) {
  struct Case {
    std::string name;
    // Messages sent in this order, written out in full. client.initialize() is not used, because
    // the rows break the very handshake it performs.
    std::vector<std::string> bodies;
    std::string log;
  };
  // The first row gets through initialize but sends a request where the initialized notification
  // is due. An exit before initialize is not dropped as other notifications are; it ends the
  // start-up. The last row sends nothing, so the end of input is the first thing the server meets.
  const Case cases[] = {
      {"request before initialized",
       {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})",
        R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{}})"},
       "expected initialized notification, got: "},
      {"exit before initialize", {R"({"jsonrpc":"2.0","method":"exit"})"}, "expected initialize request, got "},
      {"unreadable initialize params",
       {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":5}})"},
       "invalid initialize params"},
      {"input ends before initialize", {}, "disconnected channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LspClient client(server_program());
    // Nothing is read between the messages: the whole exchange is written ahead and the server has
    // to stop at the right one by itself.
    for (const std::string& body : c.bodies) client.send(parse(body));
    EXPECT_EQ(client.wait(), 3);
    EXPECT_THAT(client.error_output(), HasSubstr("Error running LSP server: " + c.log));
  }
}

// The same failure as the row with unreadable params above, seen from the protocol side: before
// the server gives up, the request gets its answer with code -32602. An array stands where an
// object is expected.
TEST(LanguageServer, UnreadableInitializeParamsAreAnsweredWithInvalidParams) {
  LspClient client(server_program());
  client.request(1, "initialize", json::array{});
  EXPECT_THAT(message_text(client.receive()), HasSubstr(R"("id":1,"error":{"code":-32602,)"));
  EXPECT_EQ(client.wait(), 3);
}

// Pins the order in which the server asks: file watcher, formatting, configuration, under its own
// ids 0, 1 and 2. Messages are read with receive(), which takes the next one of any kind, so
// another order or a message in between would fail.
TEST(LanguageServer, RegistrationsAndConfigurationAreTheServersFirstRequests) {
  // The refusal of the watcher is logged as a warning, which the last assertion looks for, so the
  // log level is set to let warnings through.
  LspClient client(server_program(), {{"TARNO_LOG", "warn"}});
  // Each of the three abilities announced here leads to one of the three requests below.
  client.initialize(parse(R"({"workspace":{"configuration":true,"didChangeWatchedFiles":{"dynamicRegistration":true}},)"
                          R"("textDocument":{"formatting":{"dynamicRegistration":true}}})"));
  const std::string watcher = message_text(client.receive());
  // In the protocol's bit set, kind 7 is 1 + 2 + 4: created, changed and deleted files are all to
  // be reported. The pattern covers files of every type, not just those ending in .tarno.
  EXPECT_THAT(
      watcher,
      HasSubstr(
          R"("id":0,"method":"client/registerCapability","params":{"registrations":[{"id":"tarno.file_watcher.registration","method":"workspace/didChangeWatchedFiles","registerOptions":{"watchers":[{"globPattern":"**/*","kind":7}]}}]})"));
  // A refused registration is a warning, not the end of the server.
  client.send(parse(R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"not here"}})"));
  // That this request arrives at all shows the refusal was survived.
  const std::string formatting = message_text(client.receive());
  EXPECT_THAT(
      formatting,
      HasSubstr(
          R"("id":1,"method":"client/registerCapability","params":{"registrations":[{"id":"tarno.formatting.registration","method":"textDocument/formatting","registerOptions":{"documentSelector":[{"language":"tarno"},{"pattern":"**/*.tarno"}]}}]})"));
  client.send(parse(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  EXPECT_THAT(message_text(client.receive()),
              HasSubstr(R"("id":2,"method":"workspace/configuration","params":{"items":[{"section":"tarno"}]})"));
  // The result is an array with one entry for each requested item; a single section was asked for,
  // so it holds one object.
  client.send(parse(R"({"jsonrpc":"2.0","id":2,"result":[{"experimental":"match"}]})"));
  // A setting the server does not accept is shown to the user as a message of type 2, a warning,
  // with the value quoted; the session goes on.
  EXPECT_THAT(
      message_text(client.receive()),
      HasSubstr(
          R"("method":"window/showMessage","params":{"type":2,"message":"Ignoring the 'experimental' setting \"match\".)"));
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_THAT(client.error_output(), HasSubstr("The editor refused the file watcher registration: not here"));
}

// An editor that quits while the server still registers its capabilities:
// the requests sent after its input ended wait for no answer.
TEST(LanguageServer, AnEditorLeavingDuringStartUpEndsTheServerAtOnce) {
  // Two ways of leaving are tried: the input just ends, or exit is sent first. Both must end with
  // the same status and the same log text.
  for (const bool says_exit : {false, true}) {
    SCOPED_TRACE(says_exit ? "exit" : "input closed");
    LspClient client(server_program(), {{"TARNO_LOG", "warn"}});
    client.initialize(parse(R"({"workspace":{"configuration":true,"didChangeWatchedFiles":{"dynamicRegistration":true}},)"
                            R"("textDocument":{"formatting":{"dynamicRegistration":true}}})"));
    EXPECT_THAT(message_text(client.receive()), HasSubstr(R"("id":0,"method":"client/registerCapability")"));
    // Answering the first registration brings the server to its next one. That one is left without
    // an answer, so the server is waiting for the editor when the editor leaves.
    client.send(parse(R"({"jsonrpc":"2.0","id":0,"result":null})"));
    if (says_exit) client.notify("exit", nullptr);
    const auto left = std::chrono::steady_clock::now();
    // Status 3 even where exit was sent, since no shutdown request came before it.
    EXPECT_EQ(client.wait(), 3);
    // The give-up time of a request is 30 s: the server did not wait it out.
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(10));
    EXPECT_THAT(client.error_output(), HasSubstr("Error running LSP server: LSP connection closed"));
  }
}

// Every row is a request that fails, and the session has to survive all of them. The answers are
// compared whole, so the wording of the messages is pinned along with the codes.
TEST(LanguageServer, RequestsGetTheProtocolsErrorCodes) {
  struct Case {
    std::string method;
    std::string params;
    std::string error;
  };
  // Three stages can fail. An unknown method gives -32601, and so does a second initialize, which
  // is no longer special once the session runs. Params that do not fit give -32602 and name the
  // first field found missing. The last row has complete params and fails in the work itself, with
  // -32803.
  const Case cases[] = {
      {"textDocument/unknown", "{}", R"({"code":-32601,"message":"Cannot handle request"})"},
      {"initialize", "{}", R"({"code":-32601,"message":"Cannot handle request"})"},
      {"textDocument/completion", R"("x")",
       R"({"code":-32602,"message":"error when deserializing request: invalid type: a string, expected an object"})"},
      {"textDocument/hover", R"({"textDocument":{"uri":"file:///a.tarno"}})",
       R"({"code":-32602,"message":"error when deserializing request: missing field `position`"})"},
      {"textDocument/codeAction", R"({"textDocument":{"uri":"file:///a.tarno"},"context":{}})",
       R"({"code":-32602,"message":"error when deserializing request: missing field `range`"})"},
      {"textDocument/rename", R"({"textDocument":{"uri":"file:///a.tarno"},"position":{"line":0,"character":0}})",
       R"({"code":-32602,"message":"error when deserializing request: missing field `newName`"})"},
      {"textDocument/rename",
       R"({"textDocument":{"uri":"file:///a.tarno"},"position":{"line":0,"character":0},"newName":"b"})",
       R"({"code":-32803,"message":"This symbol cannot be renamed."})"},
  };
  // One server for all rows: an error must leave it able to answer the next request.
  LspClient client(server_program());
  client.initialize();
  // Counts up with each row, so an answer can be matched to its request and a late one cannot pass
  // for the next.
  std::int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    client.request(id, c.method, parse(c.params));
    EXPECT_EQ(message_text(client.receive_response(id)),
              R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"error":)" + c.error + "}");
    ++id;
  }
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// A notification has no answer to carry an error, so the log is the one place where these failures
// show. Each of them must leave the server able to shut down with status 0.
TEST(LanguageServer, FailuresOfNotificationsAndStrayResponsesAreLogged) {
  struct Case {
    std::string body;
    std::string log;
  };
  // The rows cover a response nobody asked for, a missing parameter, a number out of range, a
  // missing nested field and an unknown variant. File change types run from 1 to 3 in the
  // protocol, so 4 is the first value beyond them.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"0","result":null})", "Response to unknown request"},
      {R"({"jsonrpc":"2.0","method":"tarno/showPreview","params":{}})",
       "Error handling LSP message: url parameter is missing"},
      {R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[{"uri":"file:///a","type":4}]}})",
       "Unknown FileChangeType: FileChangeType(4)"},
      {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a"}}})",
       "Error handling LSP message: missing field `languageId` in `textDocument`"},
      {R"({"jsonrpc":"2.0","method":"tarno/preview_to_lsp","params":{"Nope":null}})",
       "Error handling LSP message: unknown variant `Nope`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Some of these messages may be logged at a low level, so the log is opened down to debug. A
    // server for each row keeps one row's log from satisfying another.
    LspClient client(server_program(), {{"TARNO_LOG", "debug"}});
    client.initialize();
    client.send(parse(c.body));
    // Shutdown is sent after the body and is answered in turn, so the body has been handled by the
    // time the log is read.
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
    EXPECT_THAT(client.error_output(), HasSubstr(c.log));
  }
}

// Whether a child of `parent` runs this program's preview mode, read from /proc.
bool runs_preview_child(pid_t parent) {
  // Goes through all processes and compares parent ids, so it finds direct children of `parent`; a
  // grandchild would not count.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // /proc also holds entries that are no processes, and a process can end between the listing
    // and the opening of its file. Both cases show up as a failed open or read and are passed
    // over.
    if (!stat || !std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, the last ")" ends it.
    const auto close = line.rfind(')');
    // Searching from the right matters for a name that holds a bracket itself: in "12 (a) b) S 7"
    // the first ")" would cut the name short, the last one leaves " S 7".
    if (close == std::string::npos) continue;
    // What remains starts with the state and the parent id, separated by blanks that >> skips:
    // from " S 7" it reads "S" and 7.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid) || ppid != parent) continue;
    // The arguments in cmdline are separated by NUL bytes, so the file is read whole, byte by
    // byte, and not by lines or words.
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // The two arguments must stand next to each other with the NUL between them. The length is
    // given because a string built from the bare literal would stop at that NUL: 12 for
    // "live-preview", 1 for the NUL and 19 for "--remote-controlled" make 32.
    if (arguments.find(std::string("live-preview\0--remote-controlled", 32)) != std::string::npos) return true;
  }
  return false;
}

// "Show Preview" starts this executable in its preview mode as a child: it
// is seen running, or it has ended and the editor is told why (with no display
// it cannot start) or that it crashed. Either way the server ends cleanly
// afterwards.
TEST(LanguageServer, ShowingAPreviewStartsThisExecutableAsTheChildPreview) {
  LspClient client(server_program());
  client.initialize();
  // The exact message for a crashed child. kCrashText comes from the header of the preview's
  // process handling, so a new wording there needs no change here.
  const std::string crashed =
      R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":")" +
      std::string(i_tarno_editor_preview::kCrashText) + R"("}})";
  client.notify("tarno/showPreview", json::array{"file:///a.tarno"});
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  // Looks for the child and for a message in turn, because a child that fails quickly may be gone
  // before /proc is read. The first of the two to be seen ends the loop.
  while (!started && std::chrono::steady_clock::now() < deadline) {
    started = runs_preview_child(client.pid());
    if (started) break;
    // The 100 ms wait for a message is also the pause between two looks at /proc, so the loop does
    // not spin.
    if (auto shown = client.receive_method("window/showMessage", std::chrono::milliseconds(100))) {
      const std::string text = message_text(shown);
      // A message that begins with "Preview Error: " is accepted whatever follows, since the
      // reason depends on the machine. Any other text has to be the crash message exactly.
      if (text.find(R"("message":"Preview Error: )") == std::string::npos) {
        EXPECT_EQ(text, crashed);
      }
      // A message about the child's end proves as well as a running process that it was started,
      // so it ends the wait too.
      started = true;
    }
  }
  EXPECT_TRUE(started);
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// "Show Preview" starts this executable in its preview mode as a child; a
// child that cannot open its window (no backend of that name) ends at once
// with a failure, which the editor is shown, and the next request starts a
// new child.
TEST(LanguageServer, ShowingAPreviewStartsTheChildPreviewAgainAfterItsEnd) {
  // Set in the server's environment for the child's sake: the child is to look for a backend that
  // does not exist, which makes its failure the same on every machine.
  LspClient client(server_program(), {{"TARNO_BACKEND", "no-such-backend"}});
  client.initialize();
  const std::string crashed =
      R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":")" +
      std::string(i_tarno_editor_preview::kCrashText) + R"("}})";
  // The second round is the point of the test. A server that still took the ended child for a
  // running one would start nothing, and no second message would arrive.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    // In the second round this is sent after the crash message was read, so the server already
    // knows that the first child has ended.
    client.notify("tarno/showPreview", json::array{"file:///a.tarno"});
    // The child starts this whole executable before it fails.
    EXPECT_EQ(message_text(client.receive_method("window/showMessage")), crashed);
  }
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// A preview hosted by the editor: once it says so, everything meant for the
// local preview reaches it as "tarno/lsp_to_preview" notifications, and no
// child starts; at the end it is told to quit.
TEST(LanguageServer, AnEditorHostedPreviewIsReachedThroughNotifications) {
  LspClient client(server_program());
  client.initialize();
  // Has to come before showPreview: the target in force when the preview is asked for decides
  // between a child process and notifications.
  client.notify("tarno/preview_to_lsp", json::parse(R"({"PreviewTypeChanged":{"target":"embedded-wasm"}})"));
  client.notify("tarno/showPreview", json::array{"file:///a.tarno"});
  const auto shown = client.receive_method("tarno/lsp_to_preview");
  ASSERT_TRUE(shown);
  // The command gave a URL and no component name, so the component is passed on as null and not
  // left out.
  EXPECT_EQ(json::serialize(shown->at("params")), R"({"ShowPreview":{"component":null,"url":"file:///a.tarno"}})");
  shut_down(client);
  // Quit is a variant without data, so the params are the bare string "Quit" and not an object as
  // with ShowPreview.
  EXPECT_EQ(message_text(client.receive_method("tarno/lsp_to_preview")),
            R"({"jsonrpc":"2.0","method":"tarno/lsp_to_preview","params":"Quit"})");
  EXPECT_EQ(client.wait(), 0);
}

// Separates two kinds of bad input. While the length is known, the reader finds the next frame and
// the session goes on after the error; without a length there is no next frame to find, and the
// connection ends.
TEST(LanguageServer, BadFramesAreAnsweredWithParseErrors) {
  LspClient client(server_program());
  client.initialize();
  // The length of 5 is right for "{oops"; it is the body that is no JSON. The error carries a null
  // id because none could be read.
  client.send_raw("Content-Length: 5\r\n\r\n{oops");
  EXPECT_THAT(message_text(client.receive()), HasSubstr(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"));
  // The length of 12 is right here too. An id stands in the text, but the body does not parse as a
  // whole, so the answer's id is null and not 3.
  client.send_raw("Content-Length: 12\r\n\r\n{\"id\":3,\"x\"}");
  EXPECT_THAT(message_text(client.receive()), HasSubstr(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"));
  // Well-formed JSON that is neither request, notification nor response. Now the id is known and
  // comes back with -32600, an invalid request, instead of the parse error.
  client.send(parse(R"({"jsonrpc":"2.0","id":4})"));
  EXPECT_THAT(message_text(client.receive()), HasSubstr(R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,)"));
  // Without a length no frame can be found: the input ends there.
  client.send_raw("Content-Type: x\r\n\r\n");
  // The reason is still sent to the client before the server gives up with status 3.
  EXPECT_THAT(message_text(client.receive()),
              HasSubstr(R"("error":{"code":-32700,"message":"Parse error: the frame has no Content-Length header"})"));
  EXPECT_EQ(client.wait(), 3);
  EXPECT_THAT(client.error_output(), HasSubstr("LSP connection closed"));
}

TEST(LanguageServer, InputEndingMidFrameClosesTheConnection) {
  LspClient client(server_program());
  client.initialize();
  // Announces 100 bytes and sends 11. The rest does not come before the input ends, and the server
  // must take that for a closed connection instead of waiting on.
  client.send_raw("Content-Length: 100\r\n\r\n{\"jsonrpc\":");
  EXPECT_EQ(client.wait(), 3);
  EXPECT_THAT(client.error_output(), HasSubstr("Error running LSP server: LSP connection closed"));
}

// Does not use shut_down(), since the messages of interest are sent between the shutdown and the
// exit.
TEST(LanguageServer, AfterShutdownOnlyExitIsAccepted) {
  LspClient client(server_program());
  client.initialize();
  client.request(1, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(1)), R"({"jsonrpc":"2.0","id":1,"result":null})");
  // Refused with -32600 because of the state of the session. The empty params would otherwise
  // bring the -32602 of a missing field.
  client.request(2, "textDocument/hover", json::object{});
  EXPECT_THAT(message_text(client.receive_response(2)), HasSubstr(R"("id":2,"error":{"code":-32600,)"));
  // A notification after shutdown gets no answer and must do no harm: the exit behind it still
  // ends the server with status 0.
  client.notify("textDocument/didOpen", did_open("file:///a.tarno", 1, "x"));
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// The edits count on each other's results, so a server that skipped one, swapped two or applied
// them to an older text would report another column or another error.
TEST(LanguageServer, RangedChangesApplyInOrderAndThePublishIsAtTheLastVersion) {
  LspClient client(server_program());
  client.initialize();
  // A document that was never saved: the URI names no file, so the text can come from nowhere but
  // the editor.
  const std::string uri = "untitled:Untitled-1";
  client.notify("textDocument/didOpen", did_open(uri, 1, "component A {}\n"));
  // Takes the publish for the opening out of the way, so the loop below sees those for the
  // changes.
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  // A burst: inserts that only make sense in order, then a change of nothing.
  client.notify("textDocument/didChange", did_change(uri, 2, json::array{ranged(0, 13, 0, 13, "x: ")}));
  // After version 2 the text is "component A {x: }", with the closing brace at 16. The first
  // change puts ";" there, the second an emoji before it: "component A {x: 😀;}".
  client.notify("textDocument/didChange",
                did_change(uri, 3, json::array{ranged(0, 16, 0, 16, ";"), ranged(0, 16, 0, 16, "\xF0\x9F\x98\x80")}));
  // Removes the emoji again. It is one character but two UTF-16 units, hence 16 to 18; the
  // semicolon is back at 16, where the error is expected.
  client.notify("textDocument/didChange", did_change(uri, 4, json::array{ranged(0, 16, 0, 18, "")}));
  client.notify("textDocument/didChange", did_change(uri, 5, json::array{}));
  std::optional<json::value> last;
  // The server may answer a burst with one publish or with several, so those for earlier versions
  // are read and passed over. Version 4 is the one to wait for, as the empty change list of
  // version 5 publishes nothing.
  for (;;) {
    last = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(last);
    if (last->at("params").at("version").as_int64() == 4) break;
  }
  // "component A {x: ;}": the missing expression after "x: ".
  EXPECT_EQ(
      json::serialize(last->at("params").at("diagnostics")),
      R"([{"range":{"start":{"line":0,"character":16},"end":{"line":0,"character":17}},"severity":1,"message":"invalid expression"}])");
  // The empty change list published nothing.
  EXPECT_FALSE(client.receive_method("textDocument/publishDiagnostics", std::chrono::milliseconds(300)));
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// What stays in an editor's problem list after closing: errors of the text on disk if there is
// such a file, and otherwise an empty list that clears the old entries.
TEST(LanguageServer, ClosingADocumentPublishesWhatIsLeftOfIt) {
  tarno_testing::TempDir directory;
  const std::filesystem::path on_disk = directory.path() / "on_disk.tarno";
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before any server starts. The semicolon is at character 17, which the first case expects.
  std::ofstream(on_disk) << "component A { x: ; }\n";
  const std::string disk_uri = "file://" + on_disk.string();
  struct Case {
    std::string uri;
    std::string published;  // the params after didClose; empty: nothing
  };
  // None of the expected params has a version: the number belongs to the editor's buffer, and
  // after didClose there is none.
  const Case cases[] = {
      // Other files may import it: its text on disk is checked again.
      {disk_uri,
       R"({"uri":")" + disk_uri +
           R"(","diagnostics":[{"range":{"start":{"line":0,"character":17},"end":{"line":0,"character":18}},"severity":1,"message":"invalid expression"}]})"},
      {"untitled:Untitled-2", R"({"uri":"untitled:Untitled-2","diagnostics":[]})"},
      {"file:///no/such/dir/gone.tarno", R"({"uri":"file:///no/such/dir/gone.tarno","diagnostics":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    LspClient client(server_program());
    client.initialize();
    // The text opened has no errors, unlike the file on disk. The error expected for the first
    // case can therefore come from nowhere but the disk.
    client.notify("textDocument/didOpen", did_open(c.uri, 3, "component A {}"));
    // Read here so that the next publish is the one caused by didClose.
    ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
    client.notify("textDocument/didClose", json::object{{"textDocument", json::object{{"uri", c.uri}}}});
    std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(published);
    EXPECT_EQ(json::serialize(published->at("params")), c.published);
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// The next diagnostics published for `uri`, others skipped.
std::optional<json::value> diagnostics_for(LspClient& client, const std::string& uri) {
  // Publishes for other documents are taken from the client and dropped, so a test that needs
  // those as well has to collect them with publishes_until_answered().
  for (;;) {
    std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
    // No publish in time ends the search; the caller's ASSERT then reports it.
    if (!published) return std::nullopt;
    if (published->at("params").at("uri").as_string() == uri) return published->at("params").at("diagnostics");
  }
}

// Follows one importer through the life of its import: on disk, opened, changed and closed again.
// Every step is expected to publish for the importer, though the messages mostly concern the other
// file.
TEST(LanguageServer, AnImporterFollowsTheEditorsBufferOfItsImport) {
  tarno_testing::TempDir directory;
  // The importer a.tarno is never written to disk; it exists as a buffer, and its folder still
  // decides where "b.tarno" is looked for.
  tarno_testing::write_file(directory.path() / "b.tarno", "export component B {}\n");
  const std::string a = "file://" + (directory.path() / "a.tarno").string();
  const std::string b = "file://" + (directory.path() / "b.tarno").string();
  // The range covers the quoted path in the import line: `import { B } from ` fills characters 0
  // to 17, and the nine characters of "b.tarno" with its quotes run from 18 to 27.
  const std::string missing =
      R"([{"range":{"start":{"line":0,"character":18},"end":{"line":0,"character":27}},"severity":1,"message":"No exported type called 'B' found in \"b.tarno\""}])";
  // One message to the server and the diagnostics a.tarno must have after it.
  struct Step {
    std::string method;
    json::value params;
    std::string diagnostics_of_a;
  };
  // The steps build on one another and must stay in this order. In "export component B {}" the
  // name is at character 17, so replacing 17 to 18 renames the export to C and breaks the import.
  // The third change sends the whole text instead, so both forms are seen to reach the importer.
  const Step steps[] = {
      {"textDocument/didOpen", did_open(a, 1, "import { B } from \"b.tarno\";\nexport component A { B {} }\n"), "[]"},
      {"textDocument/didOpen", did_open(b, 1, "export component B {}\n"), "[]"},
      {"textDocument/didChange", did_change(b, 2, json::array{ranged(0, 17, 0, 18, "C")}), missing},
      {"textDocument/didChange", did_change(b, 3, json::array{json::object{{"text", "export component B {}\n"}}}),
       "[]"},
      {"textDocument/didChange", did_change(b, 4, json::array{ranged(0, 17, 0, 18, "C")}), missing},
      // The file on disk still exports it.
      {"textDocument/didClose", json::object{{"textDocument", json::object{{"uri", b}}}}, "[]"},
  };
  LspClient client(server_program());
  client.initialize();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method + " " + json::serialize(step.params));
    client.notify(step.method, step.params);
    // Takes the next publish for the importer, so a step that leaves its result unchanged has to
    // publish as well. Otherwise the steps would fall out of line with their publishes.
    std::optional<json::value> published = diagnostics_for(client, a);
    ASSERT_TRUE(published);
    EXPECT_EQ(json::serialize(*published), step.diagnostics_of_a);
  }
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// Here the import is not open in the editor, and the news of its changes comes from outside: from
// the editor where it can watch files, from the server's own watching where it cannot.
TEST(LanguageServer, AnImporterFollowsItsImportOnDisk) {
  struct Case {
    std::string name;
    bool editor_reports;  // registered for watched files; else the kernel's notices
  };
  const Case cases[] = {{"the editor's reports", true}, {"the kernel's notices", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarno_testing::TempDir directory;
    const std::filesystem::path b_path = directory.path() / "b.tarno";
    tarno_testing::write_file(b_path, "export component B {}\n");
    const std::string a = "file://" + (directory.path() / "a.tarno").string();
    const std::string b = "file://" + b_path.string();
    LspClient client(server_program());
    // Announcing dynamic registration makes the server ask for the watch, and that request must be
    // answered before it goes on. Without the ability no such request comes.
    if (c.editor_reports) {
      client.initialize(parse(R"({"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}})"));
      std::optional<json::value> registration = client.receive();
      ASSERT_TRUE(registration);
      client.send(json::object{{"jsonrpc", "2.0"}, {"id", registration->at("id")}, {"result", nullptr}});
    } else {
      client.initialize();
    }
    client.notify("textDocument/didOpen",
                  did_open(a, 1, "import { B } from \"b.tarno\";\nexport component A { B {} }\n"));
    std::optional<json::value> opened = diagnostics_for(client, a);
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::serialize(*opened), "[]");
    // Answered only after the watcher took over the files a depends on: a
    // change made earlier would be the state it starts from.
    client.request(1, "tarno/nothing", nullptr);
    ASSERT_TRUE(client.receive_response(1));
    // Rewrites the import and returns the importer's next diagnostics. The file is written before
    // the editor's notice is sent, so the server finds the new text when it reads. In the kernel's
    // case the write itself is the notice.
    const auto rewrite = [&](const std::string& text) {
      tarno_testing::write_file(b_path, text);
      if (c.editor_reports) {
        // Type 2 is a changed file.
        client.notify("workspace/didChangeWatchedFiles",
                      json::object{{"changes", json::array{json::object{{"uri", b}, {"type", 2}}}}});
      }
      return diagnostics_for(client, a);
    };
    // Leaves the file in place and free of errors but without the name B, so the error is about
    // the export and not about a file that cannot be read.
    std::optional<json::value> dropped = rewrite("export component Longer {}\n");
    ASSERT_TRUE(dropped);
    EXPECT_THAT(json::serialize(*dropped), HasSubstr(R"(No exported type called 'B' found in \"b.tarno\")"));
    std::optional<json::value> restored = rewrite("export component B {}\n");
    ASSERT_TRUE(restored);
    EXPECT_EQ(json::serialize(*restored), "[]");
    // The file the importer was reloaded from is still watched: its deletion
    // is seen too.
    std::filesystem::remove(b_path);
    if (c.editor_reports) {
      // Type 3 is a deleted file.
      client.notify("workspace/didChangeWatchedFiles",
                    json::object{{"changes", json::array{json::object{{"uri", b}, {"type", 3}}}}});
    }
    std::optional<json::value> deleted = diagnostics_for(client, a);
    ASSERT_TRUE(deleted);
    // The file's name is enough here; the wording for an import that is gone is checked in other
    // tests.
    EXPECT_THAT(json::serialize(*deleted), HasSubstr("b.tarno"));
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// Every publish up to the answer to a request sent now: the notifications
// before it were all handled by then.
std::vector<json::value> publishes_until_answered(LspClient& client, std::int64_t id) {
  // No such method exists, so the server answers with an error. Any answer will do: it marks the
  // point up to which the notifications have been handled, without a timed wait.
  client.request(id, "tarno/nothing", nullptr);
  std::vector<json::value> publishes;
  for (;;) {
    std::optional<json::value> message = client.receive();
    if (!message) {
      // The function returns a value, so it cannot use a fatal assertion. The failure is recorded,
      // and the publishes gathered so far go back to the caller.
      ADD_FAILURE() << "no answer to request " << id;
      return publishes;
    }
    const json::object& object = message->as_object();
    // Publishes are told by their method and kept in the order of arrival, which
    // last_diagnostics() relies on. Other messages without the right id are dropped.
    if (const json::value* method = object.if_contains("method");
        method != nullptr && method->as_string() == "textDocument/publishDiagnostics") {
      publishes.push_back(object.at("params"));
      continue;
    }
    // The type is checked before the value is read, because an id may also be a string or null.
    const json::value* answered = object.if_contains("id");
    if (answered != nullptr && answered->is_int64() && answered->as_int64() == id) return publishes;
  }
}

// The last diagnostics published for each document.
std::map<std::string, std::string> last_diagnostics(const std::vector<json::value>& publishes) {
  // A later publish replaces an earlier one for the same URI, as in an editor. Tests read the map
  // with [], where a document without a publish gives an empty string; that differs from "[]", so
  // a publish that did not come is not taken for an empty list.
  std::map<std::string, std::string> last;
  for (const json::value& params : publishes)
    last[std::string(params.at("uri").as_string())] = json::serialize(params.at("diagnostics"));
  return last;
}

// A publish that lists one diagnostic twice; empty when none does.
std::string doubled_diagnostic(const std::vector<json::value>& publishes) {
  for (const json::value& params : publishes) {
    // Started anew for each publish: the same diagnostic in two successive publishes is normal,
    // twice in one list is not. Two count as the same when range, severity and message all agree.
    std::set<std::string> seen;
    for (const json::value& diagnostic : params.at("diagnostics").as_array())
      if (!seen.insert(json::serialize(diagnostic)).second) return json::serialize(params);
  }
  return "";
}

// Renames a type in the two files that share it, one change at a time and in either order. In
// between, the files contradict each other, and the end must be clean whichever came first and
// however many of the documents are open.
TEST(LanguageServer, ChangesAcrossFilesEndAliveInAnyOrder) {
  const std::string types_text = "export enum Priority { low, high }\n";
  const std::string row_text =
      "import { Priority } from \"types.tarno\";\n"
      "export component Row { in property <Priority> p; }\n";
  const std::string main_text =
      "import { Priority } from \"types.tarno\";\n"
      "import { Row } from \"row.tarno\";\n"
      "export component Main { Row { p: Priority.high; } }\n";
  // Replaces all eight-letter "Priority" by "Urgency" in a copy of the text. The search goes on
  // from the place just replaced; the new word does not contain the old one, so the loop ends.
  const auto renamed = [](std::string text) {
    for (auto at = text.find("Priority"); at != std::string::npos; at = text.find("Priority", at))
      text.replace(at, 8, "Urgency");
    return text;
  };
  struct Case {
    std::string name;
    // With main.tarno open there are two roots that both lead to types.tarno, one of them by way
    // of row.tarno.
    bool main_open;
    // Whether row.tarno is changed before types.tarno.
    bool importer_first;
  };
  const Case cases[] = {
      {"one importing root, the importer changed first", false, true},
      {"one importing root, the import changed first", false, false},
      {"two importing roots, the importer changed first", true, true},
      {"two importing roots, the import changed first", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarno_testing::TempDir directory;
    // Writes the file as well as naming it, so the imports can be found on disk even while
    // main.tarno is not open.
    const auto uri_of = [&](const std::string& name) {
      tarno_testing::write_file(directory.path() / name, name == "types.tarno" ? types_text
                                                         : name == "row.tarno" ? row_text
                                                                               : main_text);
      return "file://" + (directory.path() / name).string();
    };
    const std::string types = uri_of("types.tarno");
    const std::string row = uri_of("row.tarno");
    const std::string main = uri_of("main.tarno");
    LspClient client(server_program());
    client.initialize();
    client.notify("textDocument/didOpen", did_open(types, 1, types_text));
    client.notify("textDocument/didOpen", did_open(row, 1, row_text));
    if (c.main_open) client.notify("textDocument/didOpen", did_open(main, 1, main_text));
    std::map<std::string, std::string> opened = last_diagnostics(publishes_until_answered(client, 1));
    EXPECT_EQ(opened[row], "[]");
    if (c.main_open) {
      EXPECT_EQ(opened[main], "[]");
    }

    const std::string first = c.importer_first ? row : types;
    const std::string second = c.importer_first ? types : row;
    // Sends the renamed text as a whole. Version 2 fits both files, since each was opened as 1 and
    // is changed once.
    const auto change = [&](const std::string& uri) {
      const std::string& text = uri == row ? row_text : types_text;
      client.notify("textDocument/didChange", did_change(uri, 2, json::array{json::object{{"text", renamed(text)}}}));
    };
    change(first);
    std::vector<json::value> halfway = publishes_until_answered(client, 2);
    // Halfway the row must complain in both orders, but about different names: changed first, it
    // asks for Urgency, which the types do not have yet; changed second, it still asks for
    // Priority, which they no longer have.
    EXPECT_THAT(last_diagnostics(halfway)[row], HasSubstr(c.importer_first ? "Urgency" : "Priority"));
    EXPECT_EQ(doubled_diagnostic(halfway), "");
    change(second);
    std::vector<json::value> done = publishes_until_answered(client, 3);
    std::map<std::string, std::string> last = last_diagnostics(done);
    EXPECT_EQ(doubled_diagnostic(done), "");
    EXPECT_EQ(last[row], "[]");
    if (c.main_open) {
      // Main still names the type by its old name, which is gone now.
      EXPECT_THAT(last[main], HasSubstr("No exported type called 'Priority' found in \\\"types.tarno\\\""));
      // The row has no errors by now, so main is checked itself and reports its own import instead
      // of saying that its checks were skipped.
      EXPECT_THAT(last[main], Not(HasSubstr("skipped")));
      client.notify("textDocument/didChange",
                    did_change(main, 2, json::array{json::object{{"text", renamed(main_text)}}}));
      std::map<std::string, std::string> mended = last_diagnostics(publishes_until_answered(client, 4));
      EXPECT_EQ(mended[main], "[]");
      // The row need not be published again for a change in main, and an absent entry passes here.
      // What it may not do is bring back the error from halfway.
      EXPECT_THAT(mended[row], Not(HasSubstr("Urgency")));
    }
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// A change that makes two files import each other reports the cycle, as
// opening them does, each report once, and the change back clears it.
TEST(LanguageServer, AChangeThatMakesAnImportCycleReportsIt) {
  const std::string a_text = "export component A { }\n";
  // With a syntax error of its own, which the cycle reads a second time.
  const std::string a_cycle = "import { B } from \"b.tarno\";\nexport component A { x: ; }\n";
  // Imports a.tarno from the start, so the cycle closes as soon as a.tarno imports this file.
  const std::string b_text = "import { A } from \"a.tarno\";\nexport component B { A { } }\n";
  tarno_testing::TempDir directory;
  tarno_testing::write_file(directory.path() / "a.tarno", a_text);
  tarno_testing::write_file(directory.path() / "b.tarno", b_text);
  const std::string a = "file://" + (directory.path() / "a.tarno").string();
  const std::string b = "file://" + (directory.path() / "b.tarno").string();
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen", did_open(a, 1, a_text));
  client.notify("textDocument/didOpen", did_open(b, 1, b_text));
  std::map<std::string, std::string> opened = last_diagnostics(publishes_until_answered(client, 1));
  EXPECT_EQ(opened[a], "[]");
  EXPECT_EQ(opened[b], "[]");

  // Only a.tarno is changed; b.tarno is affected through its import.
  client.notify("textDocument/didChange", did_change(a, 2, json::array{json::object{{"text", a_cycle}}}));
  std::vector<json::value> cycle = publishes_until_answered(client, 2);
  EXPECT_THAT(last_diagnostics(cycle)[a], HasSubstr("Recursive import of"));
  // The cycle must not hide the file's own syntax error: both are reported for a.tarno.
  EXPECT_THAT(last_diagnostics(cycle)[a], HasSubstr("invalid expression"));
  EXPECT_THAT(last_diagnostics(cycle)[b], HasSubstr("skipped while 'a.tarno' has errors"));
  // Reading a.tarno again on the way round the cycle would be a chance to list the syntax error
  // twice.
  EXPECT_EQ(doubled_diagnostic(cycle), "");

  // Takes the import back out. Both documents must end with an empty list, also b.tarno, which was
  // not edited.
  client.notify("textDocument/didChange", did_change(a, 3, json::array{json::object{{"text", a_text}}}));
  std::map<std::string, std::string> mended = last_diagnostics(publishes_until_answered(client, 3));
  EXPECT_EQ(mended[a], "[]");
  EXPECT_EQ(mended[b], "[]");
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// An importer of a file with errors is not checked, and says why, whether that
// file was built with it or by an earlier load (opened in the editor first).
TEST(LanguageServer, AnImporterOfAFileWithErrorsIsSkippedWhicheverWasLoadedFirst) {
  // The text parses, but the property `nope` does not exist, so the error comes from the checks
  // after parsing.
  const std::string broken = "export component Lib inherits Rectangle { width: root.nope; }\n";
  const std::string mended = "export component Lib inherits Rectangle { width: 1px; }\n";
  const std::string main_text = "import { Lib } from \"lib.tarno\";\nexport component Main { Lib { } }\n";
  const std::string skipped = "The checks of this file are skipped while 'lib.tarno' has errors";
  // Opened first, the library is already loaded when its importer is built; opened second, it is
  // built along with the importer. Both ways must end in the same reports.
  for (const bool lib_first : {false, true}) {
    SCOPED_TRACE(lib_first ? "the import opened first" : "the importer opened first");
    tarno_testing::TempDir directory;
    tarno_testing::write_file(directory.path() / "lib.tarno", broken);
    // Both files are on disk with the same texts as the buffers, so the order of opening is the
    // one thing that differs between the rounds.
    tarno_testing::write_file(directory.path() / "main.tarno", main_text);
    const std::string lib = "file://" + (directory.path() / "lib.tarno").string();
    const std::string main = "file://" + (directory.path() / "main.tarno").string();
    LspClient client(server_program());
    client.initialize();
    if (lib_first) client.notify("textDocument/didOpen", did_open(lib, 1, broken));
    client.notify("textDocument/didOpen", did_open(main, 1, main_text));
    if (!lib_first) client.notify("textDocument/didOpen", did_open(lib, 1, broken));
    std::map<std::string, std::string> opened = last_diagnostics(publishes_until_answered(client, 1));
    EXPECT_THAT(opened[lib], HasSubstr("nope"));
    // The importer shows a notice that names the library instead of errors that merely follow from
    // it.
    EXPECT_THAT(opened[main], HasSubstr(skipped));

    client.notify("textDocument/didChange", did_change(lib, 2, json::array{json::object{{"text", mended}}}));
    std::map<std::string, std::string> fixed = last_diagnostics(publishes_until_answered(client, 2));
    EXPECT_EQ(fixed[lib], "[]");
    EXPECT_EQ(fixed[main], "[]");

    // Breaks the library again after everything was clean, so the importer must go back from
    // checked to skipped as well.
    client.notify("textDocument/didChange", did_change(lib, 3, json::array{json::object{{"text", broken}}}));
    std::map<std::string, std::string> again = last_diagnostics(publishes_until_answered(client, 3));
    EXPECT_THAT(again[lib], HasSubstr("nope"));
    EXPECT_THAT(again[main], HasSubstr(skipped));
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// The text after the edits of one document of a workspace edit (positions
// in lines and characters of an ASCII text).
std::string applied(std::string text, const json::array& edits) {
  const auto offset = [&](const json::value& position) {
    std::size_t at = 0;
    for (std::int64_t line = position.at("line").as_int64(); line > 0; --line) at = text.find('\n', at) + 1;
    return at + static_cast<std::size_t>(position.at("character").as_int64());
  };
  // Last first, so that the earlier positions still hold.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    // Both ends are worked out in the text as it is now. Later edits have been applied already,
    // but they lie behind this one and do not move it; the edits must therefore come sorted by
    // start and must not overlap.
    const std::size_t start = offset(edit->at("range").at("start"));
    const std::size_t end = offset(edit->at("range").at("end"));
    text.replace(start, end - start, std::string(edit->at("newText").as_string()));
  }
  return text;
}

// Plays the editor's part of a rename in a real project: ask for the edits, apply them to its own
// texts, and send the changed texts back. If the edits missed a use or hit a wrong place, some
// document would end with errors.
TEST(LanguageServer, RenamesAcrossTheExampleEndClean) {
  tarno_testing::TempDir directory;
  // Works on a copy in a temporary folder, so the example itself is left alone.
  std::filesystem::copy(std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo", directory.path() / "todo",
                        std::filesystem::copy_options::recursive);
  // The texts as the editor holds them, by URI. The server's answers are applied here and then
  // sent, so the map and the server's buffers must stay equal for the positions to fit.
  std::map<std::string, std::string> texts;
  std::map<std::string, std::int64_t> versions;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path() / "todo")) {
    // The example may hold other files besides, which are not documents for the server.
    if (entry.path().extension() != ".tarno") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    texts["file://" + entry.path().string()] = text.str();
  }
  const std::string types = "file://" + (directory.path() / "todo" / "types.tarno").string();
  LspClient client(server_program());
  client.initialize();
  for (const auto& [uri, text] : texts) {
    versions[uri] = 1;
    client.notify("textDocument/didOpen", did_open(uri, 1, text));
  }
  std::map<std::string, std::string> opened = last_diagnostics(publishes_until_answered(client, 1));
  for (const auto& [uri, text] : texts) EXPECT_EQ(opened[uri], "[]") << uri;
  // Twice, as an editor applies a rename: the importers' changes first.
  std::int64_t id = 2;
  // The second round renames what the first one produced, so it works on the edited texts and
  // shows that the server's view has kept up with them.
  for (const std::string name : {"Urgency", "Level"}) {
    SCOPED_TRACE(name);
    // "export enum " has 12 characters, so this is the index of the first letter of the enum's
    // name. Whatever the name is in this round, it is found by its place.
    const std::size_t declared = texts[types].find("export enum ") + 12;
    // The line is the number of line breaks before the name.
    const std::size_t line = static_cast<std::size_t>(std::count(texts[types].begin(), texts[types].begin() + static_cast<std::ptrdiff_t>(declared), '\n'));
    // Counts from the line break before the name: with the break at 39 and the name at 52 the
    // character is 12. On the first line there is no break; rfind then gives the largest size_t,
    // and the unsigned subtraction wraps round to leave `declared` itself.
    const std::size_t character = declared - texts[types].rfind('\n', declared) - 1;
    client.request(id, "textDocument/rename",
                   json::object{{"textDocument", json::object{{"uri", types}}},
                                {"position", json::object{{"line", line}, {"character", character}}},
                                {"newName", name}});
    std::optional<json::value> answer = client.receive_response(id++);
    ASSERT_TRUE(answer);
    const json::array& changes = answer->at("result").at("documentChanges").as_array();
    // The declaring file and at least two more must be touched, or the test would not be about a
    // rename across files.
    ASSERT_GE(changes.size(), 3u);
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      const std::string uri(change->at("textDocument").at("uri").as_string());
      // Copied into a vector so that they can be sorted: the order of the edits in an answer is
      // not relied on, while applied() needs them by ascending start.
      std::vector<json::value> edits(change->at("edits").as_array().begin(), change->at("edits").as_array().end());
      std::sort(edits.begin(), edits.end(), [](const json::value& a, const json::value& b) {
        const auto key = [](const json::value& e) {
          return std::pair(e.at("range").at("start").at("line").as_int64(),
                           e.at("range").at("start").at("character").as_int64());
        };
        return key(a) < key(b);
      });
      // Updates the editor's copy first; the whole new text is then sent from it, with the next
      // version of that document.
      texts[uri] = applied(texts[uri], json::array(edits.begin(), edits.end()));
      client.notify("textDocument/didChange",
                    did_change(uri, ++versions[uri], json::array{json::object{{"text", texts[uri]}}}));
    }
    // Asked after all documents of this rename were changed, so just the last state of each has to
    // be clean; errors from halfway are overwritten in the map.
    std::map<std::string, std::string> last = last_diagnostics(publishes_until_answered(client, id++));
    for (const auto& [uri, published] : last) EXPECT_EQ(published, "[]") << uri;
  }
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// The diagnostics published for `uri`, read until they match `wanted`:
// earlier publishes of the document (a recompile may follow a check) are
// passed over. The last seen when none matched in time.
std::string diagnostics_matching(LspClient& client, const std::string& uri,
                                 const ::testing::Matcher<std::string>& wanted) {
  // A text that no publish can produce, so a failed expectation shows that nothing came for the
  // document at all.
  std::string last = "<none>";
  // One deadline for the whole search. Publishes for other documents or with other contents do not
  // extend it, as each wait gets only the time that is left.
  const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    std::optional<json::value> published = client.receive_method(
        "textDocument/publishDiagnostics", std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (!published) break;
    if (published->at("params").at("uri").as_string() != uri) continue;
    last = json::serialize(published->at("params").at("diagnostics"));
    // Stops at the first match and leaves later publishes unread for the next call.
    if (wanted.Matches(last)) break;
  }
  return last;
}

// The deleted file is imported by one open document and reached from the other through it, so it
// is met from two roots. The error must appear in the file that names the import, and once.
TEST(LanguageServer, AnImportDeletedUnderTwoOpenRootsIsReportedOnce) {
  tarno_testing::TempDir directory;
  const std::filesystem::path theme_path = directory.path() / "theme.tarno";
  tarno_testing::write_file(theme_path, "export global Theme { out property <color> ink: red; }\n");
  const std::string row_text =
      "import { Theme } from \"theme.tarno\";\n"
      "export component TaskRow { Rectangle { background: Theme.ink; } }\n";
  const std::string main_text =
      "import { TaskRow } from \"task_row.tarno\";\n"
      "export component Main { TaskRow {} }\n";
  tarno_testing::write_file(directory.path() / "task_row.tarno", row_text);
  tarno_testing::write_file(directory.path() / "main.tarno", main_text);
  const std::string row = "file://" + (directory.path() / "task_row.tarno").string();
  const std::string main = "file://" + (directory.path() / "main.tarno").string();
  LspClient client(server_program());
  client.initialize(parse(R"({"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}})"));
  // The watch has to be accepted before the documents are opened; the server waits for the answer
  // during its start-up.
  std::optional<json::value> registration = client.receive();
  ASSERT_TRUE(registration);
  client.send(json::object{{"jsonrpc", "2.0"}, {"id", registration->at("id")}, {"result", nullptr}});
  client.notify("textDocument/didOpen", did_open(main, 1, main_text));
  client.notify("textDocument/didOpen", did_open(row, 1, row_text));
  std::map<std::string, std::string> opened = last_diagnostics(publishes_until_answered(client, 1));
  EXPECT_EQ(opened[row], "[]");
  EXPECT_EQ(opened[main], "[]");

  // Deletes the file before reporting it with type 3, so the server finds it gone when it looks.
  std::filesystem::remove(theme_path);
  client.notify("workspace/didChangeWatchedFiles",
                json::object{{"changes", json::array{json::object{{"uri", "file://" + theme_path.string()}, {"type", 3}}}}});
  // The roots are checked again by the main loop, after the notification.
  std::vector<json::value> publishes;
  std::string last = "<none>";
  // Waits for the error to show up in the row's diagnostics and keeps all publishes on the way, so
  // that the check for doubled entries covers them too. When nothing more comes the loop ends and
  // the assertion below fails.
  while (!::testing::Value(last, HasSubstr("Cannot find requested import"))) {
    std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
    if (!published) break;
    publishes.push_back(published->at("params"));
    if (published->at("params").at("uri").as_string() == row)
      last = json::serialize(published->at("params").at("diagnostics"));
  }
  // The rest of that recompile comes before the next answer.
  std::vector<json::value> rest = publishes_until_answered(client, 2);
  // Appended behind the earlier ones, since last_diagnostics() takes the last entry for a document
  // as its present state.
  publishes.insert(publishes.end(), rest.begin(), rest.end());
  EXPECT_THAT(last_diagnostics(publishes)[row], HasSubstr("Cannot find requested import \\\"theme.tarno\\\""));
  EXPECT_EQ(doubled_diagnostic(publishes), "");
  // And again once the file is back.
  tarno_testing::write_file(theme_path, "export global Theme { out property <color> ink: red; }\n");
  // Type 1 is a created file. The import could not be found until now, so the server has to
  // remember where it looked for it.
  client.notify("workspace/didChangeWatchedFiles",
                json::object{{"changes", json::array{json::object{{"uri", "file://" + theme_path.string()}, {"type", 1}}}}});
  EXPECT_EQ(diagnostics_matching(client, row, "[]"), "[]");
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// Imports "lib.tarno" by its bare name. The tests put that file in the folder "inc", so the import
// is found when the project file lists that folder and is an error when it does not.
constexpr std::string_view importer_of_lib = "import { L } from \"lib.tarno\";\nexport component A { L {} }\n";
// Differs from the next text by `,"include-paths":["inc"]` before the closing brace, 24 characters
// at position 17. The ranged changes of a later test count on exactly that.
constexpr std::string_view project_with_inc = R"({"edition":"1.19","include-paths":["inc"]})";
constexpr std::string_view project_without = R"({"edition":"1.19"})";

// The project file is not open here. Changing it must check the documents under it again, although
// neither they nor their imports have changed.
TEST(LanguageServer, AProjectFileOnDiskIsWatchedAndGovernsItsDocuments) {
  struct Case {
    std::string name;
    bool editor_reports;
  };
  const Case cases[] = {{"the editor's reports", true}, {"the kernel's notices", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarno_testing::TempDir directory;
    const std::filesystem::path project = directory.path() / "tarno-project.json";
    tarno_testing::write_file(project, std::string(project_with_inc));
    std::filesystem::create_directory(directory.path() / "inc");
    tarno_testing::write_file(directory.path() / "inc" / "lib.tarno", "export component L {}\n");
    const std::string a = "file://" + (directory.path() / "a.tarno").string();
    LspClient client(server_program());
    if (c.editor_reports) {
      client.initialize(parse(R"({"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}})"));
      std::optional<json::value> registration = client.receive();
      ASSERT_TRUE(registration);
      client.send(json::object{{"jsonrpc", "2.0"}, {"id", registration->at("id")}, {"result", nullptr}});
    } else {
      client.initialize();
    }
    client.notify("textDocument/didOpen", did_open(a, 1, importer_of_lib));
    // Waits for the clean state, as publishes before it may differ; an empty result also shows
    // that the include path was read from the project file.
    EXPECT_EQ(diagnostics_matching(client, a, "[]"), "[]");
    // Answered once the watcher holds the project file.
    client.request(1, "tarno/nothing", nullptr);
    ASSERT_TRUE(client.receive_response(1));
    // Rewrites the project file, reports it where the editor does the watching, and reads on until
    // the document's diagnostics match. On a mismatch the last ones seen come back, for the
    // assertion to show.
    const auto rewrite = [&](std::string_view text, const ::testing::Matcher<std::string>& wanted) {
      tarno_testing::write_file(project, std::string(text));
      if (c.editor_reports) {
        client.notify("workspace/didChangeWatchedFiles",
                      json::object{{"changes", json::array{json::object{{"uri", "file://" + project.string()}, {"type", 2}}}}});
      }
      return diagnostics_matching(client, a, wanted);
    };
    const auto missing = HasSubstr("Cannot find requested import");
    EXPECT_THAT(rewrite(project_without, missing), missing);
    EXPECT_EQ(rewrite(project_with_inc, "[]"), "[]");
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// Here the project file is edited in the editor and the disk keeps the version without the include
// path. The two differ on purpose, so it shows which of them is in force.
TEST(LanguageServer, AProjectFileOpenInTheEditorGovernsThroughItsChanges) {
  tarno_testing::TempDir directory;
  const std::filesystem::path project_path = directory.path() / "tarno-project.json";
  tarno_testing::write_file(project_path, std::string(project_without));
  std::filesystem::create_directory(directory.path() / "inc");
  tarno_testing::write_file(directory.path() / "inc" / "lib.tarno", "export component L {}\n");
  const std::string a = "file://" + (directory.path() / "a.tarno").string();
  const std::string project = "file://" + project_path.string();
  const auto missing = HasSubstr("Cannot find requested import");
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen", did_open(a, 1, importer_of_lib));
  EXPECT_THAT(diagnostics_matching(client, a, missing), missing);
  // Opened with the same text as on disk, so the importer's state does not change until the steps
  // below.
  client.notify("textDocument/didOpen", did_open(project, 1, project_without));
  struct Step {
    std::string what;
    json::array changes;
    ::testing::Matcher<std::string> diagnostics_of_a;
  };
  // `{"edition":"1.19"}` has its closing brace at 17. The first step inserts 24 characters there,
  // the second removes them again as 17 to 41, and the third sends the whole text in place of a
  // range.
  const Step steps[] = {
      {"include path added", json::array{ranged(0, 17, 0, 17, R"(,"include-paths":["inc"])")}, "[]"},
      {"include path removed", json::array{ranged(0, 17, 0, 41, "")}, missing},
      {"a whole text", json::array{json::object{{"text", project_with_inc}}}, "[]"},
  };
  // The project file was opened as version 1, so the first step sends 2.
  int version = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    client.notify("textDocument/didChange", did_change(project, ++version, step.changes));
    EXPECT_THAT(diagnostics_matching(client, a, step.diagnostics_of_a), step.diagnostics_of_a);
  }
  // The buffer wins over the file while it is open; closed, the file counts.
  client.notify("textDocument/didClose", json::object{{"textDocument", json::object{{"uri", project}}}});
  // The buffer had the include path last and the file never did, so the error must return when the
  // buffer is closed.
  EXPECT_THAT(diagnostics_matching(client, a, missing), missing);
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

// An editor matches diagnostics to its documents by the URI text it sent, so the server must give
// back that text even where it uses another spelling inside. Opening, changing and closing are all
// checked.
TEST(LanguageServer, DiagnosticsKeepTheUriTextTheEditorUsed) {
  tarno_testing::TempDir directory;
  const std::string base = "file://" + directory.path().string() + "/";
  // Spellings the session normalises: an escaped letter, lower-case escapes.
  for (const std::string& uri : {base + "%61.tarno", base + "%c3%a9.tarno"}) {
    SCOPED_TRACE(uri);
    LspClient client(server_program());
    client.initialize();
    client.notify("textDocument/didOpen", did_open(uri, 1, "export component A { x: ; }\n"));
    std::optional<json::value> opened = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->at("params").at("uri").as_string(), uri);
    EXPECT_EQ(opened->at("params").at("diagnostics").as_array().size(), 1u);
    // In "export component A { x: ; }" the semicolon is at 24. Replacing 24 to 25 by "1px;"
    // supplies the expression and clears the error.
    client.notify("textDocument/didChange", did_change(uri, 2, json::array{ranged(0, 24, 0, 25, "1px;")}));
    std::optional<json::value> changed = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(changed);
    EXPECT_EQ(json::serialize(changed->at("params")), R"({"uri":")" + uri + R"(","diagnostics":[],"version":2})");
    client.notify("textDocument/didClose", json::object{{"textDocument", json::object{{"uri", uri}}}});
    std::optional<json::value> closed = client.receive_method("textDocument/publishDiagnostics");
    ASSERT_TRUE(closed);
    // No such file was written, so after closing nothing is left to report: an empty list without
    // a version, again under the URI as the editor wrote it.
    EXPECT_EQ(json::serialize(closed->at("params")), R"({"uri":")" + uri + R"(","diagnostics":[]})");
    shut_down(client);
    EXPECT_EQ(client.wait(), 0);
  }
}

// Two project files are opened, the first under a web address. The next publish must belong to the
// second: one for the first would arrive earlier and fail the comparison.
TEST(LanguageServer, AProjectFileThatIsNoLocalFileIsIgnored) {
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen", did_open("https://example.com/tarno-project.json", 1, "{}"));
  client.notify("textDocument/didOpen", did_open("file:///w/tarno-project.json", 1, R"({"edition":"1.19"})"));
  std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
  ASSERT_TRUE(published);
  EXPECT_EQ(json::serialize(published->at("params")),
            R"({"uri":"file:///w/tarno-project.json","diagnostics":[],"version":1})");
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
}

TEST(LanguageServer, InvalidUtf8InATextIsReadAsReplacementCharactersAndLoggedOnce) {
  LspClient client(server_program(), {{"TARNO_LOG", "warn"}});
  client.initialize();
  // Written as bytes because parse() would refuse them: 0xFF and 0xFE cannot occur in valid UTF-8.
  // Apart from these two bytes the message is well formed.
  const std::string raw =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///u.tarno","languageId":"tarno","version":1,"text":"component A { x: \")" +
      std::string("\xFF\xFE") + R"(\"; }"}}})";
  // Content-Length counts bytes and not characters, which is what size() gives.
  client.send_raw("Content-Length: " + std::to_string(raw.size()) + "\r\n\r\n" + raw);
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  // A second bad byte in the same document, this time through a change. It must be read like the
  // first but not logged again.
  client.notify("textDocument/didChange", did_change("file:///u.tarno", 2, json::array{ranged(0, 0, 0, 0, "\xFF")}));
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
  const std::string warning = "Invalid UTF-8 in the text of file:///u.tarno was read as U+FFFD";
  EXPECT_THAT(client.error_output(), HasSubstr(warning));
  // The same place found from the front and from the back means a single occurrence. Two failed
  // searches would be equal as well, so the assertion before it is needed.
  EXPECT_EQ(client.error_output().find(warning), client.error_output().rfind(warning));
}

// The configuration request is read but left without an answer, and then the input ends. The
// server must notice that while it waits, and end with status 3.
TEST(LanguageServer, InputEndingWhileTheServerWaitsForAnAnswerEndsItAtOnce) {
  LspClient client(server_program());
  client.initialize(parse(R"({"workspace":{"configuration":true}})"));
  EXPECT_THAT(message_text(client.receive()), HasSubstr(R"("method":"workspace/configuration")"));
  // Taken after the request was read, so the time measured covers the wait for the end and not the
  // start-up.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.wait(), 3);
  // Well before the 30 seconds the server waits for an answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  EXPECT_THAT(client.error_output(), HasSubstr("Error running LSP server: LSP connection closed"));
}

// Waits the whole give-up time of the server's requests.
TEST(LanguageServer, AConfigurationRequestWithoutAnswerLeavesTheDefaults) {
  LspClient client(server_program(), {{"TARNO_LOG", "warn"}});
  client.initialize(parse(R"({"workspace":{"configuration":true}})"));
  EXPECT_THAT(message_text(client.receive()), HasSubstr(R"("method":"workspace/configuration")"));
  // Sent while the server still waits for the configuration. The document must not be lost: it is
  // published once the server has given up and goes on with the defaults.
  client.notify("textDocument/didOpen", did_open("file:///late.tarno", 1, "component A {}"));
  // The server's 30 seconds come on top of the usual limit for an event, since the publish cannot
  // be expected before they are over.
  std::optional<json::value> published =
      client.receive_method("textDocument/publishDiagnostics", std::chrono::seconds(30) + tarno_testing::event_limit);
  ASSERT_TRUE(published);
  shut_down(client);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_THAT(client.error_output(),
              HasSubstr("Could not load the client configuration, using the defaults: no response from the client"));
}

}  // namespace
}  // namespace tarno_lsp
