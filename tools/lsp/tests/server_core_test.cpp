// The server's own requests and its handling of preview messages, in the
// process: the transport's queues stand in for the editor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <spdlog/spdlog.h>

#include "helpers/testing/temp_dir.h"
#include "live-preview/protocol/preview_connections.h"
#include "log_capture.h"
#include "lsp/main_loop.h"
#include "lsp/notifications.h"
#include "lsp/preview_messages.h"
#include "lsp/session/context.h"

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
namespace preview = i_tarno_live_preview::protocol;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;

// Messages the server wrote, as JSON texts.
std::vector<std::string> written(protocol::MessageQueue& queue) {
  // Closing first lets pop() hand out what is already queued and then come back empty instead of
  // waiting. The queue takes nothing more afterwards, so this is the last thing a test does with
  // it.
  queue.close();
  std::vector<std::string> texts;
  while (auto message = queue.pop()) texts.push_back(protocol::encode_message(*message));
  return texts;
}

// Throws when the message has no id or an id that is no integer, so a notification in the place of
// a request fails the test.
std::int64_t id_of(const std::string& text) { return json::parse(text).at("id").as_int64(); }

// The child-process target without a child: it hands every message it is
// sent to the test.
struct RecordingChild final : preview::LspToPreview {
  explicit RecordingChild(std::function<void(const preview::LspToPreviewMessage&)> record)
      : record(std::move(record)) {}
  // Called straight from the router's send, so the record is complete as soon as the handling that
  // sent the message has returned.
  void send(const preview::LspToPreviewMessage& message) override { record(message); }
  // The same value is used as the key of the target map this child is put into.
  preview::PreviewTarget preview_target() const override { return preview::PreviewTarget::ChildProcess; }
  asio::awaitable<void> shutdown() override { co_return; }
  std::function<void(const preview::LspToPreviewMessage&)> record;
};

// A remote transport that records what the server asks of it.
struct RecordingRemote final : preview::RemoteTransport {
  // The list belongs to the test and is held by reference, so it can be read after the router has
  // taken ownership of this transport.
  explicit RecordingRemote(std::vector<std::string>& calls) : calls(calls) {}
  // Preview messages are not recorded, so `calls` holds connection requests alone and a test can
  // compare it as a whole.
  void send(const preview::LspToPreviewMessage&) override {}
  asio::awaitable<tl::expected<void, std::string>> connect(std::vector<std::string> addresses,
                                                           std::uint16_t port) override {
    std::string call = "connect";
    for (const std::string& address : addresses) call += " " + address;
    calls.push_back(call + " port " + std::to_string(port));
    co_return tl::expected<void, std::string>{};
  }
  // The body of an awaitable runs only when it is awaited or spawned. An entry from here, from
  // connect or from disconnect therefore proves that the operation was really run, not merely
  // created.
  asio::awaitable<void> connect_serial(std::string port) override {
    calls.push_back("connect_serial " + port);
    co_return;
  }
  asio::awaitable<void> disconnect() override {
    calls.push_back("disconnect");
    co_return;
  }
  void submit_pairing_code(std::string code) override { calls.push_back("submit_pairing_code " + code); }
  void cancel_pairing() override { calls.push_back("cancel_pairing"); }
  void accept_unpaired_connection() override { calls.push_back("accept_unpaired_connection"); }
  std::vector<std::string>& calls;
};

// The editor's side of the connection: answers go through the adapter thread
// as they do in the server.
struct Editor {
  // The order of these members matters: the notifier and the adapter are built from the ones above
  // them, and the adapter thread is running as soon as it is constructed.
  asio::io_context io;
  std::shared_ptr<protocol::MessageQueue> to_editor = std::make_shared<protocol::MessageQueue>();
  std::shared_ptr<protocol::MessageQueue> from_editor = std::make_shared<protocol::MessageQueue>();
  // Shared by both directions: the notifier enters each request under its id, and the adapter
  // looks the id up when an answer comes in.
  std::shared_ptr<PendingRequests> pending = std::make_shared<PendingRequests>();
  std::shared_ptr<EventChannel> channel = std::make_shared<EventChannel>(io.get_executor(), event_channel_capacity);
  ServerNotifier notifier{protocol::Sender(to_editor), pending, io.get_executor()};
  std::thread adapter{protocol_message_adapter, protocol::Receiver(from_editor), channel, pending};

  // The adapter leaves its loop when the editor's queue is closed, so the close has to come before
  // the join. Tests that already closed the queue and joined the thread are covered by joinable().
  // The thread must be over before the members go.
  ~Editor() {
    from_editor->close();
    if (adapter.joinable()) adapter.join();
  }
  // response_members is the rest of the JSON object after the id: answer(7, "\"result\":null")
  // pushes {"jsonrpc":"2.0","id":7,"result":null}. It has to complete a valid response. The answer
  // is only queued here; the adapter thread matches it to its waiter.
  void answer(std::int64_t id, std::string_view response_members) {
    auto message = protocol::decode_message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + "," +
                                            std::string(response_members) + "}");
    from_editor->push(std::move(*message));
  }
  // Blocks until the server writes something. "<closed>" is no JSON text, so a loop can tell the
  // end of the queue from a message.
  std::string next_written() {
    auto message = to_editor->pop();
    return message ? protocol::encode_message(*message) : "<closed>";
  }
};

TEST(ServerNotifier, RequestsTakeIncreasingIdsAndEachWaiterGetsItsOwnAnswer) {
  Editor editor;
  // Sized beforehand because the two outcomes are stored by position, not in the order they
  // arrive.
  std::vector<std::string> outcomes(2);
  asio::co_spawn(
      editor.io,
      [&]() -> asio::awaitable<void> {
        // send_request writes the message and returns without waiting, so both requests are open
        // at once, and their texts lie in the queue in the order they were sent.
        auto first = editor.notifier.send_request("workspace/configuration", json::object{});
        auto second = editor.notifier.send_request("workspace/applyEdit", json::object{});
        const std::int64_t first_id = id_of(editor.next_written());
        const std::int64_t second_id = id_of(editor.next_written());
        // Only the step between the ids is checked: the counter is shared by the whole process, so
        // the first value depends on the tests that ran before.
        EXPECT_EQ(second_id, first_id + 1);
        // Answered in the opposite order.
        editor.answer(second_id, R"("result":{"applied":true})");
        editor.answer(first_id, R"("error":{"code":-32603,"message":"the editor failed"})");
        // Awaited in the opposite order to the sending. Each waiter must get the answer with its
        // own id, whichever came first.
        auto second_outcome = co_await second->wait();
        auto first_outcome = co_await first->wait();
        // An error answer arrives as the failure side of the result, carrying the message text
        // alone: the code -32603 does not appear in "error: the editor failed".
        outcomes[0] = first_outcome ? json::serialize(*first_outcome) : "error: " + first_outcome.error();
        outcomes[1] = second_outcome ? json::serialize(*second_outcome) : "error: " + second_outcome.error();
      },
      asio::detached);
  editor.io.run();
  EXPECT_THAT(outcomes, ElementsAre("error: the editor failed", R"({"applied":true})"));
  // An answered request has to leave the table, or it would grow with each request.
  EXPECT_EQ(editor.pending->size(), 0u);
}

TEST(ServerNotifier, AnAbandonedRequestLeavesNoEntryAndItsLateAnswerFindsNone) {
  Editor editor;
  {
    // The inner scope decides when the handle dies. While it lives the request has its entry, and
    // its destruction takes the entry out, so nothing remains that an answer could be matched to.
    auto abandoned = editor.notifier.send_request("window/showDocument", json::object{});
    ASSERT_TRUE(abandoned);
    EXPECT_EQ(editor.pending->size(), 1u);
  }
  EXPECT_EQ(editor.pending->size(), 0u);
}

TEST(ServerNotifier, AClosedTransportFailsAtOnceAndLeavesTheTableAlone) {
  Editor editor;
  // With the outgoing queue closed nothing can be written, so both calls report failure instead of
  // returning something to wait on, and the failed request must not leave an entry that no answer
  // would ever clear.
  editor.to_editor->close();
  EXPECT_FALSE(editor.notifier.send_request("workspace/applyEdit", json::object{}));
  EXPECT_FALSE(editor.notifier.send_notification("window/showMessage", json::object{}));
  EXPECT_EQ(editor.pending->size(), 0u);
}

TEST(ServerNotifier, AReplacedEntryEndsItsWaiterWithNoResponse) {
  Editor editor;
  std::string outcome;
  asio::co_spawn(
      editor.io,
      [&]() -> asio::awaitable<void> {
        auto pending = editor.notifier.send_request("workspace/configuration", json::object{});
        // The id counter wrapped: a newer request took the same id.
        editor.pending->insert(pending->id(), std::make_shared<ReplyChannel>(editor.io.get_executor(), 1));
        // No answer is sent here. Dropping the old reply channel from the table is what ends this
        // wait, and the waiter sees it as an error, not as the newer request's answer.
        auto result = co_await pending->wait();
        outcome = result ? "answered" : result.error();
      },
      asio::detached);
  editor.io.run();
  EXPECT_EQ(outcome, "no response from the client");
}

// Once the editor's input has ended, a request sent after it waits for nothing.
TEST(ServerNotifier, ARequestSentAfterTheEditorLeftEndsAtOnceWithNoResponse) {
  Editor editor;
  // Joining the adapter after the close guarantees that the end of the input has been dealt with
  // before the request is made; without the join the request could be entered first and the test
  // would check another case.
  editor.from_editor->close();
  editor.adapter.join();
  std::string outcome;
  auto started = std::chrono::steady_clock::now();
  asio::co_spawn(
      editor.io,
      [&]() -> asio::awaitable<void> {
        // request() is the sending and the waiting in one step.
        auto result = co_await editor.notifier.request("workspace/configuration", json::object{});
        outcome = result ? "answered" : result.error();
      },
      asio::detached);
  editor.io.run();
  EXPECT_EQ(outcome, "no response from the client");
  // Staying below half the timeout shows that the wait ended because the editor was gone, not
  // because the timer ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, client_response_timeout / 2);
  EXPECT_EQ(editor.pending->size(), 0u);
}

// The preview-message handling with a session whose router has both local targets.
struct PreviewFixture {
  // The context comes last because make_context() uses the editor, and the child's callback it
  // installs writes to `shown` and `to_child` through `this`. The fixture therefore has to stay at
  // one address for as long as it is used.
  Editor editor;
  // Counts the ShowPreview messages alone; to_child has the names of all messages, those included.
  std::size_t shown = 0;
  // The names of the messages the router passed to the child, in order.
  std::vector<std::string> to_child;
  Context context = make_context();

  Context make_context() {
    i_tarno_editor_preview::LspToPreviews::TargetMap targets;
    // The map holds the child process and no other target, so a switch to a target that is not in
    // it can be tried against this router.
    targets.emplace(preview::PreviewTarget::ChildProcess,
                    std::make_unique<RecordingChild>([this](const preview::LspToPreviewMessage& m) {
                      to_child.emplace_back(preview::message_name(m));
                      if (std::holds_alternative<preview::lsp_to_preview::ShowPreview>(m)) ++shown;
                    }));
    auto router = std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                          preview::PreviewTarget::ChildProcess);
    return Context{i_tarno_editor_preview::EditorSession(i_tarno_editor_preview::ColumnUnit::Utf16, {},
                                                         {{std::nullopt, std::nullopt, router}}, {}),
                   editor.notifier, json::object{}, std::make_shared<bool>(false), editor.io.get_executor()};
  }

  // Handles one preview message to its end and tells how it went. io.run() returns only when no
  // work is left, so tasks the handler spawned are finished too, and the coroutine may refer to
  // the locals here. A message that makes the server ask the editor something needs another thread
  // to answer it, as this call blocks.
  std::string handle(std::string_view message_json) {
    auto message = preview::preview_to_lsp_from_json_text(message_json);
    EXPECT_TRUE(message) << message.error();
    std::string outcome;
    asio::co_spawn(
        editor.io,
        [&]() -> asio::awaitable<void> {
          auto handled = co_await handle_preview_to_lsp_message(std::move(*message), context);
          outcome = handled ? "ok" : "error: " + handled.error();
        },
        asio::detached);
    editor.io.run();
    // An io_context that has run out of work counts as stopped and would return at once from the
    // next run(). The restart lets a test handle several messages with one fixture.
    editor.io.restart();
    return outcome;
  }
};

TEST(PreviewMessages, BecomeTheEditorsNotificationsUnchanged) {
  struct Case {
    std::string message;
    std::string notification;
  };
  // The first two cases set a missing version apart from version 0: null leaves the member out,
  // while 0 is sent on. The diagnostics arrive as a text holding JSON and leave as a real array.
  const Case cases[] = {
      {R"({"Diagnostics":{"uri":"file:///a.tarno","version":null,"diagnostics":"[]"}})",
       R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.tarno","diagnostics":[]}})"},
      {R"({"Diagnostics":{"uri":"file:///a.tarno","version":0,"diagnostics":"[]"}})",
       R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.tarno","diagnostics":[],"version":0}})"},
      {R"({"SendShowMessage":{"message":{"type":4,"message":"log me"}}})",
       R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":4,"message":"log me"}})"},
      {R"({"TelemetryEvent":{"type":"preview_opened"}})",
       R"({"jsonrpc":"2.0","method":"telemetry/event","params":{"type":"preview_opened"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh fixture for each case, since written() closes the queue.
    PreviewFixture fixture;
    EXPECT_EQ(fixture.handle(c.message), "ok");
    EXPECT_THAT(written(*fixture.editor.to_editor), ElementsAre(c.notification));
  }
}

TEST(PreviewMessages, ShowDocumentAtTheStartOfALineSendsNothing) {
  PreviewFixture fixture;
  EXPECT_EQ(
      fixture.handle(
          R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":3,"character":0},"end":{"line":3,"character":5}},"take_focus":false}})"),
      "ok");
  EXPECT_THAT(written(*fixture.editor.to_editor), ::testing::IsEmpty());
}

TEST(PreviewMessages, MessagesForTheOtherDirectionChangeNothing) {
  // The fixture has no remote transport here, so the pairing code and the connection request must
  // also end well when there is nobody to pass them to.
  for (std::string_view message :
       {R"("Pong")", R"("Exited")", R"({"SubmitPairingCode":{"code":"1234"}})",
        R"({"ConnectRemote":{"addresses":["10.0.0.2"],"port":80}})", R"("ClearHighlight")"}) {
    SCOPED_TRACE(message);
    PreviewFixture fixture;
    EXPECT_EQ(fixture.handle(message), "ok");
    EXPECT_THAT(written(*fixture.editor.to_editor), ::testing::IsEmpty());
  }
}

TEST(PreviewMessages, RemoteConnectionRequestsReachTheRemoteTransport) {
  struct Case {
    std::string message;
    std::string call;
    std::string logged;
  };
  // The list of addresses is logged quoted and in brackets, while the log line for a pairing code
  // leaves the code itself out.
  const Case cases[] = {
      {R"({"ConnectRemote":{"addresses":["10.0.0.2","fe80::1"],"port":8080}})", "connect 10.0.0.2 fe80::1 port 8080",
       R"(debug Preview asked to connect remote at ["10.0.0.2", "fe80::1"]:8080)"},
      {R"("DisconnectRemote")", "disconnect", "debug Preview asked to disconnect remote"},
      {R"({"ConnectSerial":{"port":"/dev/ttyACM0"}})", "connect_serial /dev/ttyACM0",
       "debug Preview asked to connect to the serial port /dev/ttyACM0"},
      {R"({"SubmitPairingCode":{"code":"4711"}})", "submit_pairing_code 4711", "debug Preview submitted a pairing code"},
      {R"("CancelPairing")", "cancel_pairing", "debug Preview cancelled pairing"},
      {R"("AcceptUnpairedConnection")", "accept_unpaired_connection", "debug Preview accepted an unpaired connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PreviewFixture fixture;
    std::vector<std::string> calls;
    // The router owns the transport from here on; the test keeps only the list of calls.
    fixture.context.editor_session.previews.front().to_preview->set_remote(std::make_unique<RecordingRemote>(calls));
    LogCapture log;
    // The connecting operations run as tasks of their own; `handle` runs the
    // executor until they are done too.
    EXPECT_EQ(fixture.handle(c.message), "ok");
    EXPECT_THAT(calls, ElementsAre(c.call));
    // The whole log is compared, so one extra line at any level would fail the case.
    EXPECT_EQ(log.text(), c.logged + "\n");
    EXPECT_THAT(written(*fixture.editor.to_editor), ::testing::IsEmpty());
  }
}

TEST(PreviewMessages, EmptyDiagnosticsAreLoggedAtTraceLevelOnly) {
  struct Case {
    std::string message;
    std::string logged;
  };
  // The level depends on the number of diagnostics: none gives a trace line, one gives a debug
  // line with the count.
  const Case cases[] = {
      {R"({"Diagnostics":{"uri":"file:///a.tarno","version":null,"diagnostics":"[]"}})",
       "trace Preview: Empty diagnostics file:///a.tarno\n"},
      {R"({"Diagnostics":{"uri":"file:///a.tarno","version":null,"diagnostics":"[{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":1}},\"message\":\"m\"}]"}})",
       "debug Preview: 1 diagnostics for file:///a.tarno\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PreviewFixture fixture;
    LogCapture log;
    EXPECT_EQ(fixture.handle(c.message), "ok");
    EXPECT_EQ(log.text(), c.logged);
    // Both cases are still published. An empty list has to reach the editor, as that is what
    // clears the diagnostics shown earlier for the document.
    EXPECT_THAT(written(*fixture.editor.to_editor), ElementsAre(HasSubstr("textDocument/publishDiagnostics")));
  }
}

// The editor answers the server's one request from a thread of its own, as
// the handling waits for it.
// The request comes back as its method and parameters: its id is the
// process-wide counter's.
std::string handled_with_answer(PreviewFixture& fixture, std::string_view message, std::string_view answer,
                                std::string& request) {
  // A second thread is needed because handle() blocks in io.run() until the answer is in. It takes
  // the first message written, reads its id and answers under that id.
  std::thread editor([&] {
    request = fixture.editor.next_written();
    if (request == "<closed>") return;
    const json::value sent = json::parse(request);
    fixture.editor.answer(sent.at("id").as_int64(), answer);
    // Replaces the raw text by the method and the parameters, for example `workspace/applyEdit
    // {"edit":{"changes":{}}}`, which can be compared without knowing the id.
    request = std::string(sent.at("method").as_string()) + " " + json::serialize(sent.at("params"));
  });
  std::string outcome = fixture.handle(message);
  // `request` is written by the thread, so the caller may read it only after this join.
  editor.join();
  return outcome;
}

TEST(PreviewMessages, RequestsToTheEditorEndWellWhateverTheAnswer) {
  struct Case {
    std::string message;
    std::string answer;
    std::string request;
  };
  // A refusal, an error, an edit not applied and a result of the wrong type: in each case the
  // handler waits for the answer and still ends with "ok". The last case also shows that a null
  // label is left out of the request.
  const Case cases[] = {
      {R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":3,"character":1},"end":{"line":3,"character":5}},"take_focus":true}})",
       R"("result":{"success":false})",
       R"(window/showDocument {"uri":"file:///a.tarno","external":false,"takeFocus":true,"selection":{"start":{"line":3,"character":1},"end":{"line":3,"character":5}}})"},
      {R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":0,"character":2},"end":{"line":0,"character":2}},"take_focus":false}})",
       R"("error":{"code":-32603,"message":"no such window"})",
       R"(window/showDocument {"uri":"file:///a.tarno","external":false,"takeFocus":false,"selection":{"start":{"line":0,"character":2},"end":{"line":0,"character":2}}})"},
      {R"({"SendWorkspaceEdit":{"label":"Move","edit":{"changes":{}}}})",
       R"("result":{"applied":false,"failureReason":"the file is read-only"})",
       R"(workspace/applyEdit {"label":"Move","edit":{"changes":{}}})"},
      {R"({"SendWorkspaceEdit":{"label":null,"edit":{"changes":{}}}})", R"("result":"not an answer")",
       R"(workspace/applyEdit {"edit":{"changes":{}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PreviewFixture fixture;
    LogCapture log;
    std::string request;
    EXPECT_EQ(handled_with_answer(fixture, c.message, c.answer, request), "ok");
    EXPECT_EQ(request, c.request);
    // The editor's refusal or error is not logged either.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(fixture.editor.pending->size(), 0u);
    // The next message is handled as usual.
    EXPECT_EQ(fixture.handle(R"({"SendShowMessage":{"message":{"type":3,"message":"next"}}})"), "ok");
    // The request itself was already taken out of the queue by the answering thread, so the later
    // notification is the only message left.
    EXPECT_THAT(written(*fixture.editor.to_editor), ElementsAre(HasSubstr("next")));
  }
}

// Sets an environment variable while it lives, and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. A variable that was not set leaves previous_ empty, which is different from one
    // set to an empty text.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value.c_str(), 1);
  }
  // A copy would restore the variable a second time, at a moment of its own.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    // Puts back the earlier value, or removes the variable if there was none.
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer, so the name has to outlive the object; the caller below passes a
  // literal.
  const char* name_;
  std::optional<std::string> previous_;
};

// What handling one message did, on one line: the outcome, the log, standard error,
// the editor's requests and notifications (each request answered with null), the
// messages to the child and the calls on the remote transport.
std::string everything_done_for(std::string_view message) {
  // Builds everything anew for each message, so nothing one message did can show up in the line of
  // another.
  PreviewFixture fixture;
  std::vector<std::string> calls;
  fixture.context.editor_session.previews.front().to_preview->set_remote(std::make_unique<RecordingRemote>(calls));
  std::vector<std::string> to_editor;
  // Plays the editor until the queue is closed, however many messages come. It runs beside
  // handle(), which would otherwise wait for the answer to a request.
  std::thread editor([&] {
    for (std::string text = fixture.editor.next_written(); text != "<closed>"; text = fixture.editor.next_written()) {
      const json::value sent = json::parse(text);
      to_editor.emplace_back(sent.at("method").as_string());
      // Only a request carries an id; a notification is noted and gets no answer.
      if (sent.as_object().contains("id")) fixture.editor.answer(sent.at("id").as_int64(), R"("result":null)");
    }
  });
  // Both captures start after the fixture is built and directly before the handling, so the setup
  // cannot add to them.
  LogCapture log;
  ::testing::internal::CaptureStderr();
  const std::string outcome = fixture.handle(message);
  const std::string standard_error = ::testing::internal::GetCapturedStderr();
  // Messages still queued are read before the thread sees "<closed>". Closing before the join is
  // what lets the thread end, and to_editor may be read only after the join.
  fixture.editor.to_editor->close();
  editor.join();
  auto joined = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
  };
  std::string logged = log.text();
  // The last newline goes first and the inner ones become "; ", so the log "x\ny\n" reads "x; y"
  // and does not end in a separator.
  if (!logged.empty()) logged.pop_back();
  // The search goes on from the place just replaced; the replacement holds no newline, so the loop
  // moves forward each time.
  for (std::size_t at = logged.find('\n'); at != std::string::npos; at = logged.find('\n', at))
    logged.replace(at, 1, "; ");
  // Control characters in the captured standard error are escaped, so its closing newline shows as
  // \n in the expected lines and the result stays on one line.
  return outcome + " | log: " + logged + " | stderr: " + escape_control_characters(standard_error) +
         " | editor: " + joined(to_editor) + " | child: " + joined(fixture.to_child) + " | remote: " + joined(calls);
}

// Every message of the set, each with what its own handler does; a message added to
// the set fails here until its handling is written down.
TEST(PreviewMessages, EachMessageReachesItsOwnHandler) {
  struct Case {
    std::string message;
    std::string done;
  };
  // A JSON array of 32 ones: the first in the opening text, 31 from the loop. It fills the element
  // and confirmation members of the pairing messages.
  std::string bytes = "[1";
  for (int i = 1; i < 32; ++i) bytes += ",1";
  bytes += "]";
  const std::string ignored_pairing =
      "ok | log: debug Ignoring a pairing message outside the pairing handshake | stderr:  | editor:  | child:  | "
      "remote: ";
  const std::string ignored_highlight =
      "ok | log: debug Ignoring run preview highlight from the preview | stderr:  | editor:  | child:  | remote: ";
  // UpdateUserSettings writes a file below the configuration directory, and this sends it to a
  // temporary one instead of the user's own. The directory is declared before the variable, so the
  // variable is restored before the directory is removed.
  tarno_testing::TempDir config;
  ScopedVariable config_home("XDG_CONFIG_HOME", config.path().string());
  // Each expected line names all six places a message can have an effect, so an effect in the
  // wrong place fails as surely as a missing one. The pairing messages share one expectation and
  // the two highlight messages another, as they are only logged.
  const Case cases[] = {
      {R"({"Diagnostics":{"uri":"file:///a.tarno","version":1,"diagnostics":"[]"}})",
       "ok | log: trace Preview: Empty diagnostics file:///a.tarno | stderr:  | editor: "
       "textDocument/publishDiagnostics | child:  | remote: "},
      {R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":1,"character":1},"end":{"line":1,"character":2}},"take_focus":true}})",
       "ok | log:  | stderr:  | editor: window/showDocument | child:  | remote: "},
      {R"({"PreviewTypeChanged":{"target":"child-process"}})",
       "ok | log: debug Preview type changed: ChildProcess | stderr:  | editor:  | child:  | remote: "},
      {R"({"RequestState":{"files":[],"settings":[]}})",
       "ok | log: debug Preview requested state; debug Sending state to preview: 0 documents, showing default "
       "component | stderr:  | editor:  | child: OpenProject, SetConfiguration | remote: "},
      {R"({"UpdateUserSettings":{"name":"preview-settings.json","contents":"{\"version\":1}"}})",
       "ok | log:  | stderr:  | editor:  | child:  | remote: "},
      {R"({"SendWorkspaceEdit":{"label":"Move","edit":{"changes":{}}}})",
       "ok | log:  | stderr:  | editor: workspace/applyEdit | child:  | remote: "},
      {R"({"SendShowMessage":{"message":{"type":3,"message":"m"}}})",
       "ok | log:  | stderr:  | editor: window/showMessage | child:  | remote: "},
      {R"({"TelemetryEvent":{"type":"t"}})", "ok | log:  | stderr:  | editor: telemetry/event | child:  | remote: "},
      {R"({"DebugMessage":{"location":null,"message":"m"}})",
       "ok | log:  | stderr: DEBUG> m\\n | editor:  | child:  | remote: "},
      {R"({"ConnectRemote":{"addresses":["10.0.0.2"],"port":80}})",
       R"(ok | log: debug Preview asked to connect remote at ["10.0.0.2"]:80 | stderr:  | editor:  | child:  | remote: connect 10.0.0.2 port 80)"},
      {R"("DisconnectRemote")",
       "ok | log: debug Preview asked to disconnect remote | stderr:  | editor:  | child:  | remote: disconnect"},
      {R"({"SubmitPairingCode":{"code":"4711"}})",
       "ok | log: debug Preview submitted a pairing code | stderr:  | editor:  | child:  | remote: "
       "submit_pairing_code 4711"},
      {R"("CancelPairing")",
       "ok | log: debug Preview cancelled pairing | stderr:  | editor:  | child:  | remote: "
       "cancel_pairing"},
      {R"("AcceptUnpairedConnection")",
       "ok | log: debug Preview accepted an unpaired connection | stderr:  | editor:  | child:  | remote: "
       "accept_unpaired_connection"},
      {R"("Pong")",
       "ok | log: debug Ignoring unexpected Pong message from a local preview | stderr:  | editor:  | child:  | "
       "remote: "},
      {R"({"RequestPreview":{"component":{"url":"file:///a.tarno","component":"C"}}})",
       "ok | log: debug Ignoring preview request from a preview client | stderr:  | editor:  | child:  | remote: "},
      {R"("PairingReady")", ignored_pairing},
      {R"({"PairingRequired":{"attempts_left":3,"expires_in_seconds":300,"code_digits":6,"element":)" + bytes + "}}",
       ignored_pairing},
      {R"({"PairingTokenChallenge":{"element":)" + bytes + "}}", ignored_pairing},
      {R"({"PairingConfirm":{"confirmation":)" + bytes + "}}", ignored_pairing},
      {R"("PairingAccepted")", ignored_pairing},
      {R"({"PairingRejected":{"reason":"busy"}})", ignored_pairing},
      {R"("Exited")", "ok | log: debug Preview exited | stderr:  | editor:  | child:  | remote: "},
      {R"("ClearHighlight")", ignored_highlight},
      {R"({"HighlightInRunPreview":{"url":"file:///a.tarno","offset":3}})", ignored_highlight},
      {R"({"ConnectSerial":{"port":"/dev/ttyACM0"}})",
       "ok | log: debug Preview asked to connect to the serial port /dev/ttyACM0 | stderr:  | editor:  | child:  | "
       "remote: connect_serial /dev/ttyACM0"},
  };
  // The variant positions of the messages tried. As a set it counts a kind once, however many
  // cases it has.
  std::set<std::size_t> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto message = preview::preview_to_lsp_from_json_text(c.message);
    ASSERT_TRUE(message) << message.error();
    covered.insert(message->index());
    EXPECT_EQ(everything_done_for(c.message), c.done);
  }
  // Ties the table to the message type: with a new alternative in the variant the set is one short
  // of variant_size_v until a case for it is added.
  EXPECT_EQ(covered.size(), std::variant_size_v<preview::PreviewToLspMessage>);
  // The outcome line of UpdateUserSettings shows no trace of the write, so the file is read here,
  // after the loop. It must hold the contents text exactly as sent; a missing file would read as
  // an empty string and fail the comparison.
  std::ifstream stored(config.path() / "tarno" / "lsp" / "preview-settings.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), R"({"version":1})");
}

TEST(PreviewMessages, NotificationsToAClosedEditorFail) {
  for (std::string_view message :
       {R"({"SendShowMessage":{"message":{"type":1,"message":"m"}}})", R"({"TelemetryEvent":{"type":"x"}})"}) {
    SCOPED_TRACE(message);
    PreviewFixture fixture;
    // Closed before the handling, so the notification cannot be written and the handler has to
    // pass that failure on. Only the start of the text is compared.
    fixture.editor.to_editor->close();
    EXPECT_THAT(fixture.handle(message), ::testing::StartsWith("error: "));
  }
}

TEST(PreviewMessages, ATargetTheRouterDoesNotHoldFailsAndKeepsTheCurrentOne) {
  PreviewFixture fixture;
  // "dummy" is a target name the protocol accepts, so the message parses and it is the router that
  // turns it down.
  EXPECT_EQ(fixture.handle(R"({"PreviewTypeChanged":{"target":"dummy"}})"), "error: Target not found");
  // The failed switch must leave the former target in place, or later messages would have nowhere
  // to go.
  EXPECT_EQ(fixture.context.editor_session.previews.front().to_preview->current_target(),
            preview::PreviewTarget::ChildProcess);
}

TEST(PreviewMessages, DebugMessagesGoToStandardErrorOneLineEach) {
  PreviewFixture fixture;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fixture.handle(R"({"DebugMessage":{"location":null,"message":"first\nsecond"}})"), "ok");
  EXPECT_EQ(fixture.handle(R"({"DebugMessage":{"location":["/w/a.tarno",3,7],"message":"here"}})"), "ok");
  // The newline inside the first message comes out as a backslash and an n, while real newlines
  // end each of the two lines. With a location the prefix becomes "DEBUG file:line:column>",
  // without one it is just "DEBUG>".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "DEBUG> first\\nsecond\nDEBUG /w/a.tarno:3:7> here\n");
}

TEST(PreviewMessages, DebugTextsCannotForgeLogLines) {
  // Each control character turns into visible text: the newline into \n and the escape byte into
  // \x1b. The printable "[31m" after it stays as it is.
  EXPECT_EQ(
      escape_control_characters(i_tarno_editor_preview::preview_log_message_to_string(std::nullopt, "a\nb\x1b[31m")),
      "DEBUG> a\\nb\\x1b[31m");
  // With a location the text is built by preview_log_message_to_string alone; the escaping is a
  // separate step applied to its result.
  EXPECT_EQ(i_tarno_editor_preview::preview_log_message_to_string(
                preview::preview_to_lsp::SourceLocation{"/x.tarno", 3, 4}, "m"),
            "DEBUG /x.tarno:3:4> m");
}

TEST(MainLoop, TheAdapterForwardsEverythingInOrderBeforeTheEnd) {
  Editor editor;
  for (std::string_view method : {"a", "b", "c"})
    editor.from_editor->push(protocol::Notification{std::string(method), nullptr, false});
  // The close comes after the three messages are queued, so the adapter has to forward what is
  // left before it reports the end. Once the join returns, everything it will ever send lies in
  // the channel.
  editor.from_editor->close();
  editor.adapter.join();
  std::vector<std::string> received;
  // try_receive calls the handler on the spot and returns false when the channel is empty, so the
  // loop drains it without an io_context running. "closed" must come once and last.
  while (editor.channel->try_receive([&](boost::system::error_code, Event event) {
    if (auto* message = std::get_if<protocol::Message>(&event)) {
      received.push_back(std::get<protocol::Notification>(*message).method);
    } else {
      received.push_back(std::holds_alternative<ConnectionClosed>(event) ? "closed" : "other");
    }
  })) {
  }
  EXPECT_THAT(received, ElementsAre("a", "b", "c", "closed"));
}

// The range sits at character 99, past the end of the short lines used here. The protocol takes
// such a position as the end of the line, so each change appends its text.
protocol::Notification change_notification(int version, std::string_view uri, std::string_view text) {
  return protocol::Notification{
      "textDocument/didChange",
      json::object{
          {"textDocument", json::object{{"uri", uri}, {"version", version}}},
          {"contentChanges",
           json::array{json::object{
               {"range", json::parse(R"({"start":{"line":0,"character":99},"end":{"line":0,"character":99}})")},
               {"text", text}}}}},
      false};
}

TEST(MainLoop, ABurstOfChangesToOneDocumentIsCheckedAndPublishedOnce) {
  PreviewFixture fixture;
  // The document is open at version 1 and lacks its closing brace, so a check made before the last
  // change would not find it complete.
  fixture.context.editor_session.load_document("export component A {", "file:///a.tarno", 1);
  // Waiting behind the first change: two more of the same document, then one of another.
  fixture.editor.channel->try_send(boost::system::error_code{},
                                   Event(protocol::Message(change_notification(3, "file:///a.tarno", " x: 1px;"))));
  fixture.editor.channel->try_send(boost::system::error_code{},
                                   Event(protocol::Message(change_notification(4, "file:///a.tarno", " }"))));
  fixture.editor.channel->try_send(boost::system::error_code{},
                                   Event(protocol::Message(change_notification(9, "file:///b.tarno", "x"))));
  // Reads the same channel the changes were put into, which lets the handler look at what is
  // waiting behind the change it was given.
  EventSource events(fixture.editor.channel, fixture.editor.io.get_executor());
  std::string outcome;
  asio::co_spawn(
      fixture.editor.io,
      [&]() -> asio::awaitable<void> {
        // Version 2 adds nothing itself. The handler has to take in the waiting versions 3 and 4
        // and stop at the change to the other document.
        auto handled =
            co_await handle_notification(change_notification(2, "file:///a.tarno", ""), fixture.context, events);
        outcome = handled ? "ok" : handled.error();
      },
      asio::detached);
  fixture.editor.io.run();
  EXPECT_EQ(outcome, "ok");
  // "export component A {" with "", " x: 1px;" and " }" appended in turn; a skipped or swapped
  // change would give another text.
  EXPECT_EQ(*fixture.context.editor_session.document_text("file:///a.tarno"), "export component A { x: 1px; }");
  // One publication for three changes, with the newest version, 4, and no diagnostics, since the
  // text is complete by then.
  EXPECT_THAT(
      written(*fixture.editor.to_editor),
      ElementsAre(
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.tarno","diagnostics":[],"version":4}})"));
  // The other document's change stays first in line for the main loop.
  std::optional<Event> next = events.take_waiting_if([](const Event&) { return true; });
  // The predicate accepts any event, so this takes whatever is first in line. An empty result
  // would mean that the burst had swallowed the other document's change.
  ASSERT_TRUE(next);
  EXPECT_THAT(protocol::encode_message(std::get<protocol::Message>(*next)), HasSubstr("file:///b.tarno"));
}

TEST(MainLoop, TheEditorsFileReportsReachTheWatcherAsLocalPathsOnly) {
  namespace fw = i_tarno_live_preview;
  PreviewFixture fixture;
  // The watcher calls back from its own thread, so the list is guarded both there and in the check
  // at the end.
  std::mutex mutex;
  std::vector<fw::WatchEvent> seen;
  auto watcher = fw::FileWatcher::start_with_impl(
      {},
      [&](fw::WatchEvent event) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(event));
      },
      {}, true);
  ASSERT_TRUE(watcher);
  // The context holds a plain pointer; the watcher belongs to the local variable, which has to
  // outlive the handling.
  fixture.context.file_watcher = watcher->get();
  EventSource events(fixture.editor.channel, fixture.editor.io.get_executor());
  std::string outcome;
  asio::co_spawn(
      fixture.editor.io,
      [&]() -> asio::awaitable<void> {
        // Two of the four reports must be dropped: the first is no file URL, and type 4 is none of
        // the protocol's change types, which are 1 created, 2 changed and 3 deleted.
        protocol::Notification reports{"workspace/didChangeWatchedFiles", json::parse(R"({"changes":[
            {"uri":"https://example.com/b.tarno","type":2},
            {"uri":"file:///w/b.tarno","type":2},
            {"uri":"file:///w/c.tarno","type":4},
            {"uri":"file:///w/d.tarno","type":3}]})"),
                                       false};
        auto handled = co_await handle_notification(std::move(reports), fixture.context, events);
        outcome = handled ? "ok" : handled.error();
      },
      asio::detached);
  fixture.editor.io.run();
  EXPECT_EQ(outcome, "ok");
  // The worker takes requests in order: once the targets are set, the
  // reports before them have been handled.
  ASSERT_TRUE((*watcher)->set_targets({}));
  std::lock_guard lock(mutex);
  EXPECT_THAT(seen, ElementsAre(fw::WatchEvent{"/w/b.tarno", fw::FileChangeKind::Changed},
                                fw::WatchEvent{"/w/d.tarno", fw::FileChangeKind::Deleted}));
}

// The main loop in the process: the editor's two directions are queues, and
// the previews report into the loop's channel as they do in the server.
TEST(MainLoop, PreviewMessagesTakeTheirTurnAndAFailingOneStopsNothing) {
  asio::io_context io;
  auto to_editor = std::make_shared<protocol::MessageQueue>();
  auto from_editor = std::make_shared<protocol::MessageQueue>();
  auto pending = std::make_shared<PendingRequests>();
  auto channel = std::make_shared<EventChannel>(io.get_executor(), event_channel_capacity);
  ServerNotifier notifier(protocol::Sender(to_editor), pending, io.get_executor());
  // Puts a message into the loop's channel without waiting. The channel is captured by value, so
  // the shared pointer keeps it alive for as long as the function exists.
  const auto to_server = [channel](preview::PreviewToLspMessage message) {
    channel->try_send(boost::system::error_code{}, Event(std::move(message)));
  };
  i_tarno_editor_preview::LspToPreviews::TargetMap targets;
  targets.emplace(preview::PreviewTarget::ChildProcess,
                  std::make_unique<RecordingChild>([](const preview::LspToPreviewMessage&) {}));
  auto router = std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                        preview::PreviewTarget::ChildProcess);
  // Waiting before the loop starts, so ahead of everything the editor sends.
  for (std::string_view message : {R"({"PreviewTypeChanged":{"target":"dummy"}})",
                                   R"({"SendShowMessage":{"message":{"type":3,"message":"after the failure"}}})"}) {
    to_server(*preview::preview_to_lsp_from_json_text(message));
  }
  // The editor's whole side is queued beforehand: shutdown, exit and the end of the input. The
  // loop finds its own way out, so io.run() below returns without a second thread in this test.
  from_editor->push(protocol::Request{protocol::RequestId(std::int64_t{1}), "shutdown", nullptr});
  from_editor->push(protocol::Notification{"exit", nullptr});
  from_editor->close();
  // No adapter is started here; the loop gets the receiving end of the queue, the table of pending
  // requests and the channel, and does the rest itself.
  MainLoopInputs inputs{protocol::Connection{protocol::Sender(to_editor), protocol::Receiver(from_editor)},
                        notifier,
                        Cli{},
                        json::object{},
                        pending,
                        channel,
                        router};
  LogCapture log;
  std::string outcome;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto ended = co_await run_main_loop(std::move(inputs));
        outcome = ended ? "ok" : ended.error();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(outcome, "ok");
  // The notification stands ahead of the answer to shutdown, so the preview messages were handled
  // in their turn. The failed one before them wrote nothing to the editor.
  EXPECT_THAT(written(*to_editor),
              ElementsAre(R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":3,"message":"after the failure"}})",
                          R"({"jsonrpc":"2.0","id":1,"result":null})"));
  // The failure is seen in the log alone. Only part of the log is compared, because the loop may
  // write other lines too.
  EXPECT_THAT(log.text(), HasSubstr("error handle_preview_to_lsp_message: Target not found\n"));
}

TEST(MainLoop, ThePreviewsProjectRootFollowsTheProjectFileOfWhatItShows) {
  PreviewFixture fixture;
  tarno_testing::TempDir directory;
  const std::filesystem::path project = directory.path() / "tarno-project.json";
  // The file is there from the start, yet the first step expects no root, as no component is shown
  // yet.
  tarno_testing::write_file(project, R"({"edition":"1.19"})");
  i_tarno_editor_preview::PreviewEntry& entry = fixture.context.editor_session.previews.front();
  const std::string directory_url = "file://" + directory.path().string() + "/";
  // Each call of the session's show_preview ends in one ShowPreview to the
  // child-process target.
  struct Step {
    // The steps build on one another: each changes the state the one before left behind, so their
    // order is part of the test, and `shown` is the running total, not the count for one step.
    std::string what;
    std::function<void()> change;
    std::optional<std::string> root;
    std::size_t shown;
  };
  // The total goes 0, 1, 1, 2, 3, 4. A message is sent only when the root differs from the one
  // before, so the second step with the same component adds none, while removing the project file,
  // restoring it and moving to a URL that is no local file add one each.
  const Step steps[] = {
      {"nothing shown", [] {}, std::nullopt, 0},
      {"a component under the project",
       [&] {
         entry.current_component = preview::PreviewComponent{directory_url + "a.tarno", "A"};
       },
       directory_url, 1},
      {"the same again", [] {}, directory_url, 1},
      {"the project file gone", [&] { std::filesystem::remove(project); }, std::nullopt, 2},
      {"the project file back", [&] { tarno_testing::write_file(project, "{}"); }, directory_url, 3},
      {"a component that is no local file",
       [&] {
         entry.current_component = preview::PreviewComponent{"untitled:Untitled-1", std::nullopt};
       },
       std::nullopt, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Works out the root afresh from the current component and the disk on each call, which is how
    // it notices that the project file has gone or come back.
    sync_preview_project_root(fixture.context.editor_session);
    EXPECT_EQ(entry.project_root, step.root);
    EXPECT_EQ(fixture.shown, step.shown);
  }
}

TEST(MainLoop, LibraryEntriesNeedExactlyOneEqualsSign) {
  // "plain" has no equals sign and "a=b=c" has two, so both are left out. An empty side is
  // allowed: "=empty-name" maps the empty name to the path "empty-name", and "empty-path=" maps to
  // an empty path. For the name given twice the later entry wins, so std ends as /later.
  const auto map = library_map({"std=/lib/std", "plain", "a=b=c", "=empty-name", "empty-path=", "std=/later"});
  EXPECT_EQ(map,
            (std::map<std::string, std::filesystem::path>{{"std", "/later"}, {"", "empty-name"}, {"empty-path", ""}}));
}

}  // namespace
}  // namespace tarno_lsp
