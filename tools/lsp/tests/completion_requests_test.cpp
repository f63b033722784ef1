// Completion through the real executable over pipes, with and without a
// client that takes snippets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp_client.h"
#include "helpers/testing/temp_dir.h"

namespace tarno_lsp {
namespace {

namespace json = boost::json;
using testing::LspClient;
using testing::server_program;

// Starts a new server for each set of capabilities, since a client states them once, in
// `initialize`. The same `@` is then completed in both sessions, and only the form of the items
// may differ.
TEST(CompletionRequests, MacrosAfterAtFollowTheSnippetCapability) {
  // `items` is compared with the serialized result as text, so the order of the entries and of
  // their keys counts, and so does a key that is absent.
  struct Case {
    std::string capabilities;
    std::string items;
  };
  // Format 2 is the protocol's snippet format: `$1` is where the cursor lands,
  // `${1|circle,ellipse|}` a choice. Without snippet support the items carry no insert text at
  // all. The raw strings need the delimiter `j`, because labels such as `tr(..)` followed by a
  // quote would end a plain one.
  const Case cases[] = {
      {R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}})",
       R"j([{"label":"tr(..)","detail":"","insertText":"tr(\"$1\")","insertTextFormat":2},)j"
       R"j({"label":"keys(..)","detail":"","insertText":"keys($1)","insertTextFormat":2},)j"
       R"j({"label":"markdown(..)","detail":"","insertText":"markdown(\"$1\")","insertTextFormat":2},)j"
       R"j({"label":"image-url(..)","detail":"","insertText":"image-url(\"$1\")","insertTextFormat":2},)j"
       R"j({"label":"linear-gradient(..)","detail":"","insertText":"linear-gradient($1)","insertTextFormat":2},)j"
       R"j({"label":"radial-gradient(..)","detail":"","insertText":"radial-gradient(${1|circle,ellipse|}, $2)",)j"
       R"j("insertTextFormat":2},)j"
       R"j({"label":"conic-gradient(..)","detail":"","insertText":"conic-gradient($1)","insertTextFormat":2}])j"},
      {R"({})",
       R"j([{"label":"tr(..)","detail":""},{"label":"keys(..)","detail":""},{"label":"markdown(..)","detail":""},)j"
       R"j({"label":"image-url(..)","detail":""},{"label":"linear-gradient(..)","detail":""},)j"
       R"j({"label":"radial-gradient(..)","detail":""},{"label":"conic-gradient(..)","detail":""}])j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    tarno_testing::TempDir dir;
    const std::string uri = "file://" + (dir.path() / "main.tarno").string();
    LspClient client(server_program());
    client.initialize(json::parse(c.capabilities));
    // The file is never written to the directory: the server gets its text from this notification
    // alone.
    client.notify("textDocument/didOpen",
                  json::object{{"textDocument", json::object{{"uri", uri},
                                                             {"languageId", "tarno"},
                                                             {"version", 1},
                                                             {"text", "component A {\n    property <string> s: @;\n}\n"}}}});
    client.request(7, "textDocument/completion",
                   json::object{{"textDocument", json::object{{"uri", uri}}},
                                {"position", json::object{{"line", 1}, {"character", 26}}}});
    auto answer = client.receive_response(7);
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::serialize(answer->at("result")), c.items);
    // This document was never opened; the answer is a null result, not an error.
    client.request(8, "textDocument/completion",
                   json::object{{"textDocument", json::object{{"uri", uri + "x"}}},
                                {"position", json::object{{"line", 0}, {"character", 0}}}});
    EXPECT_EQ(json::serialize(*client.receive_response(8)), R"({"jsonrpc":"2.0","id":8,"result":null})");
    // The protocol wants `shutdown` answered before `exit` is sent; a server told to exit without
    // it ends with status 1, not 0.
    client.request(9999, "shutdown", nullptr);
    client.receive_response(9999);
    client.notify("exit", nullptr);
    EXPECT_EQ(client.wait(), 0);
  }
}

}  // namespace
}  // namespace tarno_lsp
