// The language features through the real executable, as an editor asks for
// them: one request of each kind against one open document, answers checked
// as the exact JSON the server writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp_client.h"
#include "helpers/testing/temp_dir.h"

namespace tarno_lsp {
namespace {

namespace json = boost::json;
using testing::LspClient;
using testing::message_text;
using testing::server_program;

// Replaces each occurrence of from. The search resumes behind the inserted text, so a replacement
// that contains the pattern is not matched again: "aba" with "a" to "aa" gives "aabaa". The
// pattern must not be empty, since an empty one is found at every position and the loop would not
// end.
std::string replaced(std::string text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One server process and one open document serve the whole table. No case sends a change to the
// document, and the rename answer only describes edits, so the positions and version 3 hold from
// the first case to the last.
TEST(LanguageRequests, EachRequestIsAnsweredOverThePipes) {
  tarno_testing::TempDir dir;
  // The path starts with a slash, which makes the usual three slashes of a file URI. The document
  // is not written to disk here: the server gets its text from didOpen alone.
  const std::string uri = "file://" + (dir.path() / "main.tarno").string();
  // A comment that is the file's first token documents nothing: a blank line
  // comes first.
  const std::string text =
      "\n"
      "// The main window.\n"
      "export component Main inherits Window {\n"
      "    in property <int> count;\n"
      "\n"
      "    r := Rectangle {\n"
      "        background: #f80;\n"
      "        width: r.height;\n"
      "    }\n"
      "}\n";
  LspClient client(server_program());
  client.initialize();
  // Version 3 comes back in the rename answer below, which shows that the server keeps the number
  // the editor sent.
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 3}, {"text", text}}}});
  // The diagnostics are published in reaction to didOpen, so waiting for them makes sure the
  // document has been taken in before the first request.
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));

  // The temporary path is known only at run time, so the table writes URI in its place and the
  // loop fills it in. The match is case-sensitive, which leaves keys such as "uri" and "targetUri"
  // alone.
  const std::string doc = R"("textDocument":{"uri":"URI"})";
  struct Case {
    std::string method;
    std::string params;
    // The expected "result" as JSON text; empty stands for the error answer that the loop spells
    // out.
    std::string result;
  };
  const Case cases[] = {
      {"textDocument/definition", "{" + doc + R"(,"position":{"line":7,"character":15}})",
       R"([{"targetUri":"URI","targetRange":{"start":{"line":5,"character":9},"end":{"line":5,"character":9}},)"
       R"("targetSelectionRange":{"start":{"line":5,"character":9},"end":{"line":5,"character":9}}}])"},
      {"textDocument/hover", "{" + doc + R"(,"position":{"line":2,"character":19}})",
       R"({"contents":{"kind":"markdown","value":"```tarno\n// The main window.\ncomponent Main\n```"},)"
       R"("range":{"start":{"line":2,"character":17},"end":{"line":2,"character":21}}})"},
      {"textDocument/documentHighlight", "{" + doc + R"(,"position":{"line":5,"character":4}})",
       R"([{"range":{"start":{"line":5,"character":4},"end":{"line":5,"character":5}}},)"
       R"({"range":{"start":{"line":7,"character":15},"end":{"line":7,"character":16}}}])"},
      {"textDocument/prepareRename", "{" + doc + R"(,"position":{"line":5,"character":4}})",
       R"({"start":{"line":5,"character":4},"end":{"line":5,"character":5}})"},
      {"textDocument/rename", "{" + doc + R"(,"position":{"line":5,"character":4},"newName":"box"})",
       R"({"documentChanges":[{"textDocument":{"uri":"URI","version":3},"edits":[)"
       R"({"range":{"start":{"line":5,"character":4},"end":{"line":5,"character":5}},"newText":"box"},)"
       R"({"range":{"start":{"line":7,"character":15},"end":{"line":7,"character":16}},"newText":"box"}]}]})"},
      {"textDocument/documentColor", "{" + doc + "}",
       R"([{"range":{"start":{"line":6,"character":20},"end":{"line":6,"character":24}},)"
       R"("color":{"red":1E0,"green":5.333333333333333E-1,"blue":0E0,"alpha":1E0}}])"},
      {"textDocument/colorPresentation",
       "{" + doc +
           R"(,"color":{"red":0,"green":0,"blue":1,"alpha":0.5},)"
           R"("range":{"start":{"line":6,"character":20},"end":{"line":6,"character":24}}})",
       R"([{"label":"#0000ff7f"}])"},
      {"textDocument/documentSymbol", "{" + doc + "}",
       R"([{"name":"Main","kind":5,"range":{"start":{"line":2,"character":7},"end":{"line":9,"character":1}},)"
       R"("selectionRange":{"start":{"line":2,"character":17},"end":{"line":2,"character":21}},)"
       R"("children":[{"name":"Rectangle","detail":"r","kind":13,)"
       R"("range":{"start":{"line":5,"character":9},"end":{"line":8,"character":5}},)"
       R"("selectionRange":{"start":{"line":5,"character":9},"end":{"line":5,"character":18}}}]}])"},
      {"textDocument/codeLens", "{" + doc + "}",
       R"([{"range":{"start":{"line":2,"character":0},"end":{"line":9,"character":1}},)"
       R"("command":{"title":"▶ Show Preview","command":"tarno/showPreview","arguments":["URI","Main"]}}])"},
      {"textDocument/codeAction",
       "{" + doc +
           R"(,"range":{"start":{"line":2,"character":2},"end":{"line":2,"character":2}},"context":{"diagnostics":[]}})",
       R"([{"title":"Show Preview","command":"tarno/showPreview","arguments":["URI","Main"]}])"},
      {"textDocument/semanticTokens/full", R"({"textDocument":{"uri":"file:///nowhere.tarno"}})", "null"},
      {"textDocument/formatting", "{" + doc + R"(,"options":{"tabSize":2,"insertSpaces":true}})", "[]"},
      {"workspace/executeCommand", R"({"command":"tarno/showPreview","arguments":["URI","Main"]})", "null"},
      {"workspace/executeCommand", R"({"command":"tarno/showPreview","arguments":[]})", ""},
  };
  // Ids run from 1 to 14 here, one for each case, and tie an answer to its request.
  std::int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    // The placeholder is replaced before parsing; a malformed table entry makes json::parse throw
    // and ends the test.
    client.request(id, c.method, json::parse(replaced(c.params, "URI", uri)));
    // Builds the whole message, not just the result, so the envelope and its key order are checked
    // as well. -32602 is the JSON-RPC code for invalid parameters, expected when showPreview comes
    // without arguments.
    const std::string expected =
        c.result.empty()
            ? R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                  R"(,"error":{"code":-32602,"message":"url parameter is missing"}})"
            : R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + replaced(c.result, "URI", uri) + "}";
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    EXPECT_EQ(message_text(client.receive_response(id)), expected);
    ++id;
  }

  // 9999 lies well beyond the ids of the table, so this answer cannot be mistaken for one of
  // theirs.
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  // exit is a notification and gets no answer; the exit status is what can be checked. The
  // protocol asks for status 0 only if shutdown came first, so the order of the two matters.
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// Here the server sends a request of its own: while the client's command is pending, it asks the
// editor to apply an edit. The test plays the editor, accepts the edit, and then reads the answer
// to the command.
TEST(LanguageRequests, PopulateAsksTheEditorToApplyTheStarter) {
  tarno_testing::TempDir dir;
  const std::string uri = "file://" + (dir.path() / "empty.tarno").string();
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 1}, {"text", "\n"}}}});
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  // The arguments are the document with its version, then the text to put into it.
  client.request(1, "workspace/executeCommand",
                 json::object{{"command", "tarno/populate"},
                              {"arguments", json::array{json::object{{"uri", uri}, {"version", 1}}, "X"}}});
  std::optional<json::value> apply = client.receive_method("workspace/applyEdit");
  ASSERT_TRUE(apply);
  EXPECT_EQ(json::serialize(apply->at("params")),
            R"({"label":"Populate empty file","edit":{"documentChanges":[{"textDocument":{"uri":")" + uri +
                R"(","version":1},"edits":[{"range":{"start":{"line":0,"character":0},)"
                R"("end":{"line":1,"character":0}},"newText":"X"}]}]}})");
  // The server chose the id of this request, so it is copied as it came, whatever its JSON type.
  client.send(json::object{{"jsonrpc", "2.0"}, {"id", apply->at("id")}, {"result", json::object{{"applied", true}}}});
  EXPECT_EQ(message_text(client.receive_response(1)), R"({"jsonrpc":"2.0","id":1,"result":null})");
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// The rename starts at a use in the open main.tarno and reaches the declaration in lib.tarno,
// which the client has not opened. The two documents must differ in the version they report.
TEST(LanguageRequests, ARenameEditsADocumentThatIsNotOpenWithoutAVersion) {
  tarno_testing::TempDir dir;
  // The library has to exist on disk for the import to resolve, as its text is not sent to the
  // server. main.tarno is the reverse: open, but not on disk.
  tarno_testing::write_file(dir.path() / "lib.tarno", "export component Lib {}\n");
  const std::string lib = "file://" + (dir.path() / "lib.tarno").string();
  const std::string uri = "file://" + (dir.path() / "main.tarno").string();
  const std::string text = "import { Lib } from \"lib.tarno\";\nexport component Main { Lib {} }\n";
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 4}, {"text", text}}}});
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  // Character 25 is the middle letter of Lib inside Main's braces, which spans 24 to 26.
  client.request(1, "textDocument/rename",
                 json::object{{"textDocument", json::object{{"uri", uri}}},
                              {"position", json::object{{"line", 1}, {"character", 25}}},
                              {"newName", "Box"}});
  std::optional<json::value> answer = client.receive_response(1);
  ASSERT_TRUE(answer);
  // Keyed by URI so that the order of the documents in the answer does not matter.
  std::map<std::string, std::string> identifiers;
  for (const json::value& change : answer->at("result").at("documentChanges").as_array()) {
    const json::object& identifier = change.at("textDocument").as_object();
    // The whole identifier is kept as text, which tells a version of null from a version that is
    // left out.
    identifiers[std::string(identifier.at("uri").as_string())] = json::serialize(identifier);
  }
  // A document missing from the answer reads as an empty string through operator[], so it fails
  // the comparison instead of throwing.
  EXPECT_EQ(identifiers[uri], R"({"uri":")" + uri + R"(","version":4})");
  EXPECT_EQ(identifiers[lib], R"({"uri":")" + lib + R"(","version":null})");
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// A component's callback renamed where another file connects it, or its
// function renamed where it is declared: the declaration and every use in
// the importing file change.
TEST(LanguageRequests, ARenamedCallbackOrFunctionChangesItsUsesInOtherFiles) {
  // The two cases go in opposite directions: the callback is renamed from its use in the open
  // file, the function from its declaration in the file that is not open. Both must give one edit
  // in each file.
  tarno_testing::TempDir dir;
  tarno_testing::write_file(dir.path() / "lib.tarno",
                            "export component Lib {\n"
                            "    callback poked(int);\n"
                            "    public function bump() {}\n"
                            "}\n");
  const std::string lib = "file://" + (dir.path() / "lib.tarno").string();
  const std::string uri = "file://" + (dir.path() / "main.tarno").string();
  const std::string text =
      "import { Lib } from \"lib.tarno\";\n"
      "export component Main {\n"
      "    l := Lib {\n"
      "        poked(n) => { l.bump(); }\n"
      "    }\n"
      "}\n";
  struct Case {
    const char* name;
    // The document in which the rename is asked for; line and character point into its text.
    std::string at;
    int line;
    int character;
    std::string lib_edit;
    std::string main_edit;
  };
  const Case cases[] = {
      {"callback", uri, 3, 9, R"([{"range":{"start":{"line":1,"character":13},"end":{"line":1,"character":18}},"newText":"renamed"}])",
       R"([{"range":{"start":{"line":3,"character":8},"end":{"line":3,"character":13}},"newText":"renamed"}])"},
      {"function", lib, 2, 21,
       R"([{"range":{"start":{"line":2,"character":20},"end":{"line":2,"character":24}},"newText":"renamed"}])",
       R"([{"range":{"start":{"line":3,"character":24},"end":{"line":3,"character":28}},"newText":"renamed"}])"},
  };
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 1}, {"text", text}}}});
  std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
  ASSERT_TRUE(published);
  // No diagnostics means that the import resolved and both names were found; otherwise a mistake
  // in the sample text would look like a failed rename.
  ASSERT_EQ(json::serialize(published->at("params").at("diagnostics")), "[]");
  std::int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.request(id, "textDocument/rename",
                   json::object{{"textDocument", json::object{{"uri", c.at}}},
                                {"position", json::object{{"line", c.line}, {"character", c.character}}},
                                {"newName", "renamed"}});
    // The request above used the same id; the increment takes effect for the next case.
    std::optional<json::value> answer = client.receive_response(id++);
    ASSERT_TRUE(answer);
    // Made anew for each case, so edits from the callback cannot hide a document missing from the
    // function's answer.
    std::map<std::string, std::string> edits;
    for (const json::value& change : answer->at("result").at("documentChanges").as_array())
      edits[std::string(change.at("textDocument").at("uri").as_string())] = json::serialize(change.at("edits"));
    EXPECT_EQ(edits[lib], c.lib_edit);
    EXPECT_EQ(edits[uri], c.main_edit);
  }
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// A property renamed where a state sets it changes wherever it is named: in
// its declaration in another file, a binding, after `animate` in the element
// and in a transition. Hover and definition answer on those names too.
TEST(LanguageRequests, ARenamedPropertyChangesInItsAnimationsAndStates) {
  // Main both inherits Lib and holds one as l, so self.level, l.level and the bare level after
  // animate all lead to the same declaration.
  tarno_testing::TempDir dir;
  tarno_testing::write_file(dir.path() / "lib.tarno",
                            "export component Lib inherits Rectangle {\n"
                            "    in-out property <int> level;\n"
                            "}\n");
  const std::string lib = "file://" + (dir.path() / "lib.tarno").string();
  const std::string uri = "file://" + (dir.path() / "main.tarno").string();
  const std::string text =
      "import { Lib } from \"lib.tarno\";\n"
      "export component Main inherits Lib {\n"
      "    l := Lib { level: 1; }\n"
      "    animate level { duration: 50ms; }\n"
      "    states [\n"
      "        up when self.level > 0: {\n"
      "            l.level: 2;\n"
      "            out { animate l.level { duration: 50ms; } }\n"
      "        }\n"
      "    ]\n"
      "}\n";
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 1}, {"text", text}}}});
  std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics");
  ASSERT_TRUE(published);
  ASSERT_EQ(json::serialize(published->at("params").at("diagnostics")), "[]");
  // Builds the parameters that rename, hover and definition share; only rename adds a field to
  // them.
  auto at = [&](int line, int character) {
    return json::object{{"textDocument", json::object{{"uri", uri}}},
                        {"position", json::object{{"line", line}, {"character", character}}}};
  };
  // Character 15 is the second letter of level in "l.level: 2;", inside the state.
  json::object rename = at(6, 15);
  rename["newName"] = "depth";
  client.request(1, "textDocument/rename", rename);
  std::optional<json::value> answer = client.receive_response(1);
  ASSERT_TRUE(answer);
  std::map<std::string, std::string> edits;
  for (const json::value& change : answer->at("result").at("documentChanges").as_array())
    edits[std::string(change.at("textDocument").at("uri").as_string())] = json::serialize(change.at("edits"));
  // The end is start + 5 because the range covers the old name, level, in the text before the
  // edit. The new name happens to be as long, but its length plays no part.
  auto replaced_at = [](int line, int start) {
    return R"({"range":{"start":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(start) +
           R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(start + 5) +
           R"(}},"newText":"depth"})";
  };
  EXPECT_EQ(edits[lib], "[" + replaced_at(1, 26) + "]");
  EXPECT_EQ(edits[uri], "[" + replaced_at(2, 15) + "," + replaced_at(3, 12) + "," + replaced_at(5, 21) + "," +
                            replaced_at(6, 14) + "," + replaced_at(7, 28) + "]");

  // This points at l.level in the transition. The rename was only answered, not applied, so the
  // name is still level.
  client.request(2, "textDocument/hover", at(7, 29));
  std::optional<json::value> hover = client.receive_response(2);
  ASSERT_TRUE(hover);
  EXPECT_EQ(json::serialize(hover->at("result").at("contents")),
            R"({"kind":"markdown","value":"```tarno\nproperty <int> level\n```"})");
  // Here level is the bare name after animate in Main, which inherits it, so the target must be
  // the library's file. Only the target's URI is compared.
  client.request(3, "textDocument/definition", at(3, 13));
  std::optional<json::value> definition = client.receive_response(3);
  ASSERT_TRUE(definition);
  EXPECT_EQ(json::serialize(definition->at("result").at(0).at("targetUri")), "\"" + lib + "\"");
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// Both documents hold the same unformatted component, bare in one and inside a tarno! macro in the
// other. The first gets edits, the second null.
TEST(LanguageRequests, TheEditorFormatsTarnoDocumentsAndLeavesRustSourcesToTheCommand) {
  tarno_testing::TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    std::string result;
  };
  // In "component A{}" the braces stand at characters 11 and 12. The edits are insertions with
  // empty ranges, both counted in the original text: the second stays at 12 although the first
  // adds a space before it. Together they give "component A { }".
  const Case cases[] = {
      {"a.tarno", "component A{}\n",
       R"([{"range":{"start":{"line":0,"character":11},"end":{"line":0,"character":11}},"newText":" "},)"
       R"({"range":{"start":{"line":0,"character":12},"end":{"line":0,"character":12}},"newText":" "}])"},
      {"a.rs", "fn main() {\n    tarno!{\n        component A{}\n    }\n}\n", "null"},
  };
  LspClient client(server_program());
  client.initialize();
  std::int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uri = "file://" + (dir.path() / c.name).string();
    // The language id is the same for both documents, so the differing answers cannot come from
    // it.
    client.notify("textDocument/didOpen",
                  json::object{{"textDocument", json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 1},
                                                             {"text", c.text}}}});
    ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
    client.request(id, "textDocument/formatting",
                   json::object{{"textDocument", json::object{{"uri", uri}}},
                                {"options", json::object{{"tabSize", 4}, {"insertSpaces", true}}}});
    EXPECT_EQ(message_text(client.receive_response(id)),
              R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + c.result + "}");
    ++id;
  }
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

// The same property name can answer differently from one element to the next: width has a
// description on Window, a bare declaration on Image and no hover on Rectangle, while visible
// answers on MenuBar but not on Rectangle.
TEST(LanguageRequests, BuiltinPropertiesHoverWithWhatTheCatalogueHolds) {
  tarno_testing::TempDir dir;
  const std::string uri = "file://" + (dir.path() / "main.tarno").string();
  const std::string text =
      "export component Main inherits Window {\n"
      "    width: 100px;\n"
      "    height: 100px;\n"
      "    VerticalLayout {\n"
      "        spacing: 2px;\n"
      "        padding: 4px;\n"
      "        Rectangle {\n"
      "            width: 10px;\n"
      "            visible: true;\n"
      "            border-radius: 2px;\n"
      "            preferred-width: 5px;\n"
      "        }\n"
      "        Image { width: 10px; }\n"
      "        Text { overflow: elide; }\n"
      "    }\n"
      "    MenuBar { visible: false; }\n"
      "}\n";
  struct Case {
    int line;
    int character;
    std::string contents;  // the hover's markdown; empty: null
  };
  // Puts the description, if there is one, on a line above the fenced declaration. Without a
  // description the fence comes first, with no blank line before it.
  const auto code = [](const std::string& doc, const std::string& declaration) {
    return (doc.empty() ? "" : doc + "\n") + "```tarno\n" + declaration + "\n```";
  };
  // Each position is the first letter of a property name, counted from zero: in "Image { width:
  // 10px; }", indented by eight, width starts at 16.
  const Case cases[] = {
      {1, 4,
       code("The width of the window's content area (`length`). Setting it fixes the width; otherwise the "
            "layout's preferred width is used.",
            "property <length> width")},
      {2, 4,
       code("The height of the window's content area (`length`). Setting it fixes the height; otherwise the "
            "layout's preferred height is used.",
            "property <length> height")},
      {4, 8, code("The space between the children (`length`).", "property <length> spacing")},
      {9, 12, code("The radius of all four corners (`length`), for rounded rectangles.", "property <length> border-radius")},
      {13, 15,
       code("What happens to text that does not fit into the element (`TextOverflow`): `clip` cuts it off, "
            "`elide` ends it with an ellipsis.",
            "property <TextOverflow> overflow")},
      {15, 14, code("Whether the menu bar is shown (`bool`).", "property <bool> visible")},
      // The catalogue holds the width of an image, without a text.
      {12, 16, code("", "property <length> width")},
      // Reserved properties that the catalogue holds for none of these elements.
      {5, 8, ""},
      {7, 12, ""},
      {8, 12, ""},
      {10, 12, ""},
  };
  LspClient client(server_program());
  client.initialize();
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", 1}, {"text", text}}}});
  ASSERT_TRUE(client.receive_method("textDocument/publishDiagnostics"));
  std::int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.character));
    client.request(id, "textDocument/hover",
                   json::object{{"textDocument", json::object{{"uri", uri}}},
                                {"position", json::object{{"line", c.line}, {"character", c.character}}}});
    std::optional<json::value> answer = client.receive_response(id);
    ASSERT_TRUE(answer);
    const json::value& result = answer->at("result");
    // A null result is turned into an empty string to match the table's empty contents. An error
    // answer has no "result", so the lookup above throws and ends the test.
    EXPECT_EQ(result.is_null() ? "" : std::string(result.at("contents").at("value").as_string()), c.contents);
    ++id;
  }
  client.request(9999, "shutdown", nullptr);
  EXPECT_EQ(message_text(client.receive_response(9999)), R"({"jsonrpc":"2.0","id":9999,"result":null})");
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
}

}  // namespace
}  // namespace tarno_lsp
