/*
 * Follows a rename of a Tarno member into the Rust and C++ code that uses its accessors. The first
 * tests cover the parts: finding accessor names in a text and collecting the source files of the
 * workspace folders. The others run the whole follow-up as a coroutine against a scripted editor,
 * where converse drives the io context, answers each request and records what was sent. The usual
 * order is a prompt, a workspace edit and a closing message. A flag shared through the fixture's
 * context remembers that the user does not want to be asked again.
 */
#include "lsp/language/host_language_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/rename.h"
#include "lsp/language/tests/language_fixture.h"
#include "lsp/tests/log_capture.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using testing::LanguageFixture;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps line breaks as given, so the expected positions hold. The stream is a
  // temporary, closed at the end of the statement, so the file is complete before a scan reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// Nothing is escaped, so this suits absolute paths of plain characters only.
std::string file_uri(const fs::path& path) { return "file://" + path.string(); }

// Shows the replacements in brackets within the text, so a test can see both what was replaced and
// what was left. It relies on find_accessor_replacements giving byte offsets in ascending order
// without overlap.
std::string replaced(std::string_view text, const AccessorMap& accessors) {
  std::string out;
  std::size_t at = 0;
  for (const auto& replacement : find_accessor_replacements(text, accessors)) {
    // A start before the current place would make this length wrap around and copy far too much.
    out.append(text.substr(at, replacement.start - at));
    out += "[" + replacement.new_text + "]";
    at = replacement.end;
  }
  out.append(text.substr(at));
  return out;
}

TEST(HostLanguageSearch, OnlyWholeAccessorIdentifiersAreReplaced) {
  // The dash in the Tarno name becomes an underscore in the accessors, so foo-bar is searched as
  // get_foo_bar and set_foo_bar.
  const auto property = accessor_map({"foo-bar", HostLanguageMemberKind::Property}, "baz");
  // A letter, underscore or digit after the name, or a letter or underscore before it, makes it
  // part of a longer word. A digit in front does not: 1get_foo_bar is still replaced.
  EXPECT_EQ(replaced("ui.get_foo_bar(); ui.set_foo_bar(1); my_get_foo_bar get_foo_bar2 1get_foo_bar", property),
            "ui.[get_baz](); ui.[set_baz](1); my_get_foo_bar get_foo_bar2 1[get_baz]");
  // Comments and strings are not told apart; a letter beyond ASCII continues a word.
  EXPECT_EQ(replaced("// get_foo_bar\n\"set_foo_bar\" éget_foo_bar get_foo_baré", property),
            "// [get_baz]\n\"[set_baz]\" éget_foo_bar get_foo_baré");
  // The kind decides which prefixes count: invoke_ and on_ for a callback, where get_clicked
  // stays, and below only invoke_ for a function.
  const auto callback = accessor_map({"clicked", HostLanguageMemberKind::Callback}, "pressed");
  EXPECT_EQ(replaced("invoke_clicked on_clicked get_clicked", callback), "[invoke_pressed] [on_pressed] get_clicked");
  const auto function = accessor_map({"run-it", HostLanguageMemberKind::Function}, "go");
  EXPECT_EQ(replaced("invoke_run_it on_run_it", function), "[invoke_go] on_run_it");
}

TEST(HostLanguageSearch, TheWalkTakesRustAndCppSourcesOutsideBuildOutputs) {
  tarno_testing::TempDir temp;
  const fs::path root = temp.path() / "build";  // a folder named like an output is still scanned
  // Extensions match in any case, as H.CPP shows, but .c, .hxx and .txt are not taken. Folder
  // names must match exactly: build, target and the like are skipped below the root, while Build
  // and outputs are searched.
  for (std::string_view name : {"a.rs", "b.h", "c.hh", "d.hpp", "e.cc", "f.cpp", "g.cxx", "H.CPP", "i.c", "j.hxx",
                                "k.txt", "Build/l.rs", "outputs/m.rs", "x/target/n.rs", "x/node_modules/o.rs",
                                "x/.git/p.rs", "x/build/q.rs", "x/dist/r.rs", "x/out/s.rs", "x/deep/t.rs"})
    write_file(root / name, "");
  // Neither link is followed; otherwise a.rs and x/deep/t.rs would be listed twice.
  fs::create_symlink(root / "a.rs", root / "link.rs");
  fs::create_directory_symlink(root / "x", root / "linked-dir");
  // The second folder lies inside the first and must not add its files again. A URI with another
  // host and one that is no file URI are passed over without an error.
  auto files = collect_files({{file_uri(root), "w"}, {file_uri(root / "x"), "nested"}, {"file://elsewhere/y", "r"},
                              {"untitled:z", "u"}});
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& file : *files) names.push_back(fs::relative(file, root).generic_string());
  // The names are compared in the order collect_files gives them, with capitals before small
  // letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Build/l.rs", "H.CPP", "a.rs", "b.h", "c.hh", "d.hpp", "e.cc", "f.cpp",
                                             "g.cxx", "outputs/m.rs", "x/deep/t.rs"}));
}

TEST(HostLanguageSearch, AtMostFiveThousandFilesAreScanned) {
  tarno_testing::TempDir temp;
  for (std::size_t i = 0; i < max_host_language_files; ++i)
    std::ofstream(temp.path() / ("f" + std::to_string(i) + ".rs"));
  // Exactly the limit still passes; one file more makes the whole scan fail instead of giving a
  // shortened list.
  auto files = collect_files({{file_uri(temp.path()), ""}});
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), max_host_language_files);
  std::ofstream(temp.path() / "one-more.rs");
  auto too_many = collect_files({{file_uri(temp.path()), ""}});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().to_string(),
            "Cannot scan host-language files: workspace exceeds 5000 files. Narrow the workspace folders.");
}

// An editor that answers the server's requests with `answer` (an error text
// when it answers with an error); gives what the server sent, a line each.
using Answer = std::function<tl::expected<json::value, std::string>(const std::string& method)>;

// Plays the editor until the server has nothing more to say. Each round runs the ready handlers,
// then empties the outgoing queue; a reply given here wakes the waiting coroutine in a later poll.
std::vector<std::string> converse(LanguageFixture& fixture, const Answer& answer) {
  std::vector<std::string> sent;
  // The bound ends the test if the two sides were to keep each other busy forever.
  for (int round = 0; round < 100; ++round) {
    // An io context that ran out of work is stopped, and poll would then run nothing until it is
    // restarted.
    fixture.io.restart();
    fixture.io.poll();
    bool any = false;
    // A wait of zero takes only what is already queued, so the loop never blocks.
    while (auto message = fixture.to_editor->pop_for(std::chrono::milliseconds(0))) {
      any = true;
      if (auto* request = std::get_if<protocol::Request>(&*message)) {
        sent.push_back(request->method + " " + json::serialize(request->params));
        // Takes the waiting reply channel out of the pending table by the request's id; if nobody
        // waits for it, there is nothing to answer.
        auto reply = fixture.context.server_notifier.pending()->take(request->id);
        if (!reply) continue;
        auto result = answer(request->method);
        reply->try_send(boost::system::error_code{},
                        result ? protocol::Response::success(request->id, *result)
                               : protocol::Response::failure(request->id, -32000, result.error()));
      } else if (auto* notification = std::get_if<protocol::Notification>(&*message)) {
        sent.push_back(notification->method + " " + json::serialize(notification->params));
      }
    }
    // A silent round is not enough to stop: the follow-up may still have handlers to run, so one
    // more poll must also find none.
    if (!any && fixture.io.poll() == 0) break;
  }
  return sent;
}

// The rename is the same throughout, property foo-bar to baz, so the tests vary only the folders,
// the open documents and the editor's answers.
HostLanguageFollowup followup(LanguageFixture& fixture, std::vector<WorkspaceFolder> folders, OpenHostDocuments open = {}) {
  return {fixture.context.server_notifier, std::move(folders), {"foo-bar", HostLanguageMemberKind::Property}, "baz",
          fixture.context.host_language_rename_flag, true, std::move(open)};
}

std::vector<std::string> run_followup(LanguageFixture& fixture, HostLanguageFollowup followup, const Answer& answer) {
  // Nothing runs until converse polls the context. With detached the coroutine's result is
  // dropped, so the tests judge it by the messages sent.
  boost::asio::co_spawn(fixture.io, run_host_language_rename_followup(std::move(followup)), boost::asio::detached);
  return converse(fixture, answer);
}

// The second piece uses the delimiter x because its text holds a closing parenthesis followed by a
// quote, which would end a plain raw string. The titles must equal those passed to choose.
const std::string prompt =
    R"(window/showMessageRequest {"type":3,"message":"Tarno property 'foo-bar' is exposed to host language code. )"
    R"x(Search & Replace the Rust/C++ code with the new accessors? (The Tarno rename has already been applied.)",)x"
    R"("actions":[{"title":"🔍 Search & Replace Rust/C++ accessors"},{"title":"⏩ Skip"},)"
    R"({"title":"⏭️ Skip and don't ask again"}]})";

// Type 3 is an information message and type 2 below a warning in the language server protocol. The
// text is pasted in unescaped, so it must hold no quotes or backslashes.
std::string info(std::string_view text) {
  return R"(window/showMessage {"type":3,"message":")" + std::string(text) + R"("})";
}
std::string warning(std::string_view text) {
  return R"(window/showMessage {"type":2,"message":")" + std::string(text) + R"("})";
}

// Builds an editor that picks the button with this title; an empty title stands for a prompt
// closed without a choice, which is answered with null. Any other request gets edit_answer, by
// default a successful edit.
Answer choose(std::string title, tl::expected<json::value, std::string> edit_answer = json::parse(R"({"applied":true})")) {
  return [title = std::move(title), edit_answer](const std::string& method) -> tl::expected<json::value, std::string> {
    if (method == "window/showMessageRequest") {
      if (title.empty()) return json::value(nullptr);
      return json::object{{"title", title}};
    }
    return edit_answer;
  };
}

TEST(HostLanguageFollowup, TheChosenAccessorsAreReplacedInTheWorkspace) {
  LanguageFixture fixture;
  const fs::path root = fixture.dir / "ws";
  // The é takes two bytes in UTF-8 but one column in a position, so the second accessor must be
  // reported at character 6, not 7.
  write_file(root / "src/main.rs", "fn main() {\n    ui.set_foo_bar(1);\n    é.get_foo_bar();\n}\n");
  write_file(root / "app.cpp", "// ui->get_foo_bar()\n");
  // The disk text differs from the open one on purpose: edits made from it would start at
  // character 0 and name get_baz.
  write_file(root / "open.rs", "get_foo_bar on disk");
  const std::string open_uri = file_uri(root / "open.rs");
  // The editor's unsaved text and version, not the disk's, are edited.
  OpenHostDocuments open{{open_uri, {"let x = 1; set_foo_bar", 7}}};
  auto sent = run_followup(fixture, followup(fixture, {{file_uri(root), "ws"}}, open),
                           choose("🔍 Search & Replace Rust/C++ accessors"));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], prompt);
  // The files come in path order. The open document carries its version 7, so the edit is tied to
  // that text; the files read from disk have a null version.
  EXPECT_EQ(sent[1],
            R"(workspace/applyEdit {"label":"Search & Replace Rust/C++ accessors for Tarno rename","edit":{"documentChanges":[)"
            R"({"textDocument":{"uri":")" + file_uri(root / "app.cpp") + R"(","version":null},"edits":[)"
            R"({"range":{"start":{"line":0,"character":7},"end":{"line":0,"character":18}},"newText":"get_baz"}]},)"
            R"({"textDocument":{"uri":")" + open_uri + R"(","version":7},"edits":[)"
            R"({"range":{"start":{"line":0,"character":11},"end":{"line":0,"character":22}},"newText":"set_baz"}]},)"
            R"({"textDocument":{"uri":")" + file_uri(root / "src/main.rs") + R"(","version":null},"edits":[)"
            R"({"range":{"start":{"line":1,"character":7},"end":{"line":1,"character":18}},"newText":"set_baz"},)"
            R"({"range":{"start":{"line":2,"character":6},"end":{"line":2,"character":17}},"newText":"get_baz"}]}]}})");
  // One in app.cpp, one in open.rs and two in main.rs make four.
  EXPECT_EQ(sent[2], info("Replaced 4 Rust/C++ accessor occurrences across 3 files."));
}

TEST(HostLanguageFollowup, EveryOutcomeIsToldOnce) {
  LanguageFixture fixture;
  const fs::path root = fixture.dir / "ws";
  // The scripted editor never writes the edit to disk, so this one match is there again for each
  // case.
  write_file(root / "a.rs", "get_foo_bar");
  write_file(root / "b.rs", "nothing here");
  const std::vector<WorkspaceFolder> folders{{file_uri(root), "ws"}};
  const std::string search = "🔍 Search & Replace Rust/C++ accessors";
  struct Case {
    std::string what;
    std::vector<WorkspaceFolder> folders;
    Answer answer;
    std::string outcome;
  };
  // No folders at all is a failed scan and gives a warning, while a folder that is not local is
  // passed over and gives the plain message that nothing was found. One match also checks the
  // singular wording. A refusal and an error reply to the edit are told apart.
  const Case cases[] = {
      {"dismissed", folders, choose(""), info("Tarno rename applied; host-language Rust/C++ accessors were not rewritten.")},
      {"skipped", folders, choose("⏩ Skip"),
       info("Tarno rename applied; host-language Rust/C++ accessors were not rewritten.")},
      {"no folders", {}, choose(search),
       warning("Tarno rename applied; host-language scan failed: Cannot scan host-language files: the client did not "
               "report any open workspace folders. Rust/C++ accessor identifiers were not replaced.")},
      {"no local folder", {{"file://elsewhere/ws", ""}}, choose(search),
       info("Tarno rename applied; no matching Rust/C++ accessor identifiers found in the workspace.")},
      {"one", folders, choose(search), info("Replaced 1 Rust/C++ accessor occurrence across 1 file.")},
      {"refused", folders, choose(search, json::parse(R"({"applied":false,"failureReason":"no"})")),
       warning("Client refused to apply the host-language rename WorkspaceEdit.")},
      {"failed", folders, choose(search, tl::make_unexpected("boom")),
       warning("Failed to apply host-language WorkspaceEdit: boom.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sent = run_followup(fixture, followup(fixture, c.folders), c.answer);
    // Taking the front of an empty list is undefined, so the case stops here if nothing was sent.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), prompt);
    EXPECT_EQ(sent.back(), c.outcome);
    // None of these outcomes, not even Skip, may turn off later prompts.
    EXPECT_FALSE(*fixture.context.host_language_rename_flag);
  }
  // Kept out of the table and run last, because it sets the flag that the cases above expect to be
  // false.
  auto sent = run_followup(fixture, followup(fixture, folders), choose("⏭️ Skip and don't ask again"));
  EXPECT_EQ(sent, (std::vector<std::string>{
                      prompt, info("Tarno rename applied; skipping host-language rewrite (won't ask again this session).")}));
  EXPECT_TRUE(*fixture.context.host_language_rename_flag);
}

TEST(HostLanguageFollowup, AFailedPromptIsOnlyLogged) {
  LanguageFixture fixture;
  tarno_lsp::testing::LogCapture log;
  // The prompt itself is answered with an error. No message to the user may follow, so the prompt
  // is all that was sent.
  auto sent = run_followup(
      fixture, followup(fixture, {}),
      [](const std::string&) -> tl::expected<json::value, std::string> { return tl::make_unexpected("no way"); });
  EXPECT_EQ(sent, std::vector<std::string>{prompt});
  // 42 is a successful reply but neither null nor an object with a title, so it is handled like a
  // failed request.
  auto undecodable =
      run_followup(fixture, followup(fixture, {}),
                   [](const std::string&) -> tl::expected<json::value, std::string> { return json::value(42); });
  EXPECT_EQ(undecodable, std::vector<std::string>{prompt});
  // From here on nothing can be sent, so this step has to come last; the follow-up must then end
  // after logging, without waiting for an answer.
  fixture.to_editor->close();
  EXPECT_TRUE(run_followup(fixture, followup(fixture, {}), choose("")).empty());
  // One line for each of the three runs, in their order.
  EXPECT_EQ(log.text(),
            "warning Tarno host-language rename: prompt request failed: no way\n"
            "warning Tarno host-language rename: prompt request failed: cannot deserialize response: 42\n"
            "warning Tarno host-language rename: failed to send prompt: the connection to the editor is closed\n");
}

TEST(HostLanguageFollowup, ARenameOfAnExposedPropertyAsksUnlessDeclined) {
  LanguageFixture fixture;
  auto cursor = fixture.open("a.tarno", "export component A { in property <int> fo^o-bar; }");
  const RenameParams params{fixture.uri("a.tarno"), cursor.position, "baz"};
  // The rename only starts the follow-up; its prompt appears once converse runs the context.
  ASSERT_TRUE(rename(params, fixture.context));
  auto sent = converse(fixture, choose(""));
  // The prompt and the message that the accessors were not rewritten. Closing the prompt leaves
  // the flag unset, which is why it is set by hand further down.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], prompt);
  // The same name again, or once declined: no follow-up.
  ASSERT_TRUE(rename({fixture.uri("a.tarno"), cursor.position, "foo_bar"}, fixture.context));
  // Since foo_bar and foo-bar have the same accessors, there would be nothing to replace.
  EXPECT_TRUE(converse(fixture, choose("")).empty());
  *fixture.context.host_language_rename_flag = true;
  // The same rename that asked at first now passes silently, so the flag alone makes the
  // difference.
  ASSERT_TRUE(rename(params, fixture.context));
  EXPECT_TRUE(converse(fixture, choose("")).empty());
}

}  // namespace
}  // namespace tarno_lsp::language
