#include "editor-preview/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;
namespace {

namespace asio = boost::asio;
namespace m = preview::lsp_to_preview;

// A child that is `/bin/sh -c script`, and what it sends back, as debug texts.
struct ChildRun {
  explicit ChildRun(std::string script, std::filesystem::path program = "/bin/sh")
      : transport(io.get_executor(), std::move(program), {"-c", std::move(script)},
                  [this](preview::PreviewToLspMessage message) { received.push_back(preview::debug_text(message)); }) {
    std::signal(SIGPIPE, SIG_IGN);
  }
  // Runs the loop until the child's end reached the server (or a minute passed:
  // the longest child pipes 64 MiB, slow under a sanitizer on a loaded machine).
  void run_until_exited() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::find(received.begin(), received.end(), "Exited") == received.end() &&
           std::chrono::steady_clock::now() < deadline) {
      io.run_one_for(std::chrono::milliseconds(10));
    }
  }
  // Lets the reaping finish: no child of this process is left, not even a zombie.
  bool no_child_left() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      io.run_one_for(std::chrono::milliseconds(10));
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return true;
    }
    return false;
  }
  asio::io_context io;
  std::vector<std::string> received;
  ChildProcessLspToPreview transport;
};

const m::ShowPreview show{{"file:///a.tarno", std::nullopt}};

TEST(ChildProcess, OnlyAShowPreviewStartsTheChildAndItIsNotWrittenToIt) {
  // The child answers the first line it reads: it must be the Ping, not the ShowPreview.
  ChildRun run(R"(read line; [ "$line" = '"Ping"' ] && printf '"Pong"\n'; read line; exit 0)");
  run.transport.send(m::SetContents{preview::VersionedUrl{"file:///a.tarno", 1}, "x"});
  EXPECT_EQ(run.transport.starts(), 0);
  run.transport.send(show);
  EXPECT_EQ(run.transport.starts(), 1);
  run.transport.send(m::Ping{});
  run.transport.send(show);  // to the same child
  run.run_until_exited();
  EXPECT_EQ(run.transport.starts(), 1);
  EXPECT_EQ(run.received, (std::vector<std::string>{"Pong", "Exited"}));
  // After the end, only a ShowPreview starts a new child.
  run.transport.send(m::Ping{});
  EXPECT_EQ(run.transport.starts(), 1);
  EXPECT_TRUE(run.no_child_left());
}

// A message goes to a child that waits for nothing else at once, not when the server's
// loop next runs: the server builds the text it sends before it returns to the loop.
TEST(ChildProcess, AMessageReachesTheChildBeforeTheLoopRunsAgain) {
  const std::filesystem::path seen = std::filesystem::temp_directory_path() /
                                     ("tarno-child-line-" + std::to_string(::getpid()));
  std::filesystem::remove(seen);
  ChildRun run("read line; printf '%s' \"$line\" > " + seen.string() + ".part && mv " + seen.string() + ".part " +
               seen.string() + "; read line; exit 0");
  run.transport.send(show);
  run.transport.send(m::Ping{});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(seen));
  std::ifstream file(seen);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "\"Ping\"");
  std::filesystem::remove(seen);
  run.transport.send(m::Ping{});
  run.run_until_exited();
  EXPECT_EQ(run.received, (std::vector<std::string>{"Exited"}));
}

TEST(ChildProcess, TheChildGoesUnderTheNameThisProgramWasStartedUnder) {
  ChildRun run(std::string(R"sh([ "$(tr '\0' '\n' </proc/$$/cmdline | head -n 1)" = ')sh") + program_invocation_name +
               R"(' ] && printf '"Pong"\n'; exit 0)");
  run.transport.send(show);
  run.run_until_exited();
  EXPECT_EQ(run.received, (std::vector<std::string>{"Pong", "Exited"}));
}

TEST(ChildProcess, LinesThatAreNoMessagesAreSkipped) {
  ChildRun run(R"(printf '"Pong"\r\nnot json\n\n{"ConnectSerial":{"port":"/dev/x"}}\n"ClearHighlight"')");
  run.transport.send(show);
  run.run_until_exited();
  EXPECT_EQ(run.received,
            (std::vector<std::string>{"Pong", "ConnectSerial { port: \"/dev/x\" }", "ClearHighlight", "Exited"}));
}

TEST(ChildProcess, AChildThatFailsIsReportedBeforeItsEnd) {
  for (const char* script : {"exit 1", "kill -SEGV $$"}) {
    SCOPED_TRACE(script);
    ChildRun run(script);
    run.transport.send(show);
    run.run_until_exited();
    EXPECT_EQ(run.received, (std::vector<std::string>{"SendShowMessage { message: ShowMessageParams { type: 1, message: \"" +
                                                          std::string(kCrashText) + "\" } }",
                                                      "Exited"}));
    EXPECT_TRUE(run.no_child_left());
  }
}

// A child that shows the user why it fails and ends with the preview's failure status (its
// display went away) is not reported as crashed; one that says nothing, or ends otherwise
// after saying it, is.
TEST(ChildProcess, AChildThatSaidWhyItFailsIsNotReportedAsCrashed) {
  const std::string said = R"(printf '{"SendShowMessage":{"message":{"type":1,"message":"gone"}}}\n'; )";
  const std::string shown = "SendShowMessage { message: ShowMessageParams { type: 1, message: \"gone\" } }";
  const std::string crashed =
      "SendShowMessage { message: ShowMessageParams { type: 1, message: \"" + std::string(kCrashText) + "\" } }";
  const std::string told_info = R"(printf '{"SendShowMessage":{"message":{"type":3,"message":"gone"}}}\n'; )";
  const std::string shown_info = "SendShowMessage { message: ShowMessageParams { type: 3, message: \"gone\" } }";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {said + "exit 2", {shown, "Exited"}},
      {"exit 2", {crashed, "Exited"}},
      {said + "exit 1", {shown, crashed, "Exited"}},
      {said + "kill -SEGV $$", {shown, crashed, "Exited"}},
      {told_info + "exit 2", {shown_info, crashed, "Exited"}},
  };
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    ChildRun run(script);
    run.transport.send(show);
    run.run_until_exited();
    EXPECT_EQ(run.received, expected);
    EXPECT_TRUE(run.no_child_left());
  }
}

// An ended child leaves no task behind, whichever way its output ended: the
// server's loop can finish while the transport is still in place.
TEST(ChildProcess, AnEndedChildLeavesTheLoopNothingToWaitFor) {
  for (const char* script : {"exit 0", R"(printf '\377\n'; exit 0)"}) {
    SCOPED_TRACE(script);
    ChildRun run(script);
    run.transport.send(show);
    // Returns early only when no work is left; the loop then counts as stopped.
    run.io.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(run.io.stopped());
    EXPECT_EQ(run.received, (std::vector<std::string>{"Exited"}));
  }
}

TEST(ChildProcess, GarbageThatIsNotUtf8EndsTheReadingButTheChildIsStillReaped) {
  ChildRun run(R"(printf '"Pong"\n\377\376\n'; sleep 0.3; exit 3)");
  run.transport.send(show);
  run.run_until_exited();
  EXPECT_EQ(run.received, (std::vector<std::string>{"Pong", "Exited"}));
  EXPECT_TRUE(run.no_child_left());
  EXPECT_EQ(run.received.size(), 2u);  // no crash report after a read error
}

// A line longer than any message ends the reading instead of growing without bound.
TEST(ChildProcess, AnEndlessLineEndsTheReading) {
  ChildRun run("head -c " + std::to_string(kMaxLineLength + 16) + " /dev/zero | tr '\\0' x; printf '\\n\"Pong\"\\n'");
  run.transport.send(show);
  run.run_until_exited();
  EXPECT_EQ(run.received, (std::vector<std::string>{"Exited"}));
  EXPECT_TRUE(run.no_child_left());
}

// A child that ends (its window closed) leaving a "Show Preview" unread, or telling by
// its status that one came too late to serve, has a new child started for it, no crash
// reported; one that took the show and ended has none.
TEST(ChildProcess, AShowPreviewTheEndingChildNeverServedStartsANewOne) {
  const struct {
    const char* script;
    int starts;
  } cases[] = {
      {R"(read line; [ "$line" = '"Quit"' ] && exit 0; exit 0)", 2},
      {R"(read line; [ "$line" = '"Quit"' ] && exit 0; read line; exit 3)", 2},
      {"read line; read line; exit 0", 1},
  };
  for (const auto& [script, starts] : cases) {
    SCOPED_TRACE(script);
    ChildRun run(script);
    run.transport.send(show);
    run.transport.send(m::Ping{});
    run.transport.send(show);
    run.run_until_exited();
    EXPECT_EQ(run.transport.starts(), starts);
    EXPECT_EQ(run.received, (std::vector<std::string>{"Exited"}));
    if (starts == 2) {
      run.received.clear();
      run.transport.send(m::Quit{});
      run.run_until_exited();
      EXPECT_EQ(run.received, (std::vector<std::string>{"Exited"}));
    }
    EXPECT_TRUE(run.no_child_left());
  }
}

TEST(ChildProcess, AProgramThatCannotStartIsTriedAgainOnTheNextShowPreview) {
  ChildRun run("", "/nonexistent/tarno-lsp");
  run.transport.send(show);
  run.transport.send(show);
  EXPECT_EQ(run.transport.starts(), 0);
  EXPECT_TRUE(run.received.empty());
}

TEST(ChildProcess, QuitAtShutdownEndsTheChild) {
  ChildRun run(R"(while read line; do [ "$line" = '"Quit"' ] && exit 0; done; exit 1)");
  run.transport.send(show);
  asio::co_spawn(run.io, run.transport.shutdown(), asio::detached);
  run.run_until_exited();
  EXPECT_EQ(run.received, (std::vector<std::string>{"Exited"}));
}

// ---- the child's side ----

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void write(std::string_view text) { EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void close() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// What the reader delivered before its end, as debug texts.
std::vector<std::string> read_from(std::string_view input) {
  Pipe pipe;
  std::vector<std::string> delivered;
  std::promise<void> ended;
  RemoteControlledPreviewToLsp preview(
      [&](preview::LspToPreviewMessage message) -> tl::expected<void, std::string> {
        delivered.push_back(preview::debug_text(message));
        return {};
      },
      [&] { ended.set_value(); }, pipe.fds[0], stdout);
  pipe.write(input);
  pipe.close();
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ::close(pipe.fds[0]);
  return delivered;
}

TEST(RemoteControlledPreview, TheReaderDeliversEveryLineThatIsAMessage) {
  EXPECT_EQ(read_from("\"Quit\"\r\n\n   \nnot json\n\"Ping\" \"Ping\"\n{\"ForgetFile\":{\"url\":\"file:///a\"}}"),
            (std::vector<std::string>{"Quit", "ForgetFile { url: \"file:///a\" }"}));
  // Input that is not UTF-8 ends the preview as a closed input does.
  EXPECT_EQ(read_from("\"Ping\"\n\xff\n\"Quit\"\n"), (std::vector<std::string>{"Ping"}));
}

// A line far longer than one read arrives whole, and the line after it too.
TEST(RemoteControlledPreview, ALongLineIsReadAcrossManyReads) {
  const std::string contents(1 << 20, 'x');
  const std::string line =
      *preview::to_json_text(m::SetContents{preview::VersionedUrl{"file:///a.tarno", 1}, contents});
  const auto delivered = read_from(line + "\n\"Quit\"\n");
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], preview::debug_text(m::SetContents{preview::VersionedUrl{"file:///a.tarno", 1}, contents}));
  EXPECT_EQ(delivered[1], "Quit");
}

// The lines written to a temporary file, one string each.
std::vector<std::string> lines_of(std::FILE* file) {
  std::rewind(file);
  std::vector<std::string> lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file)) lines.emplace_back(buffer);
  return lines;
}

TEST(RemoteControlledPreview, EachMessageIsOneLine) {
  Pipe input;
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  std::promise<void> ended;
  RemoteControlledPreviewToLsp preview([](preview::LspToPreviewMessage) -> tl::expected<void, std::string> { return {}; },
                                       [&] { ended.set_value(); }, input.fds[0], output);
  ASSERT_TRUE(preview.send(preview::preview_to_lsp::UpdateUserSettings{"a\nb", "c"}));
  ASSERT_TRUE(preview.ask_editor_to_show_document("file:///a.tarno", {{0, 0}, {0, 0}}, false));
  ASSERT_TRUE(preview.send_telemetry({{"b", 1}, {"a", 2}, {"b", 3}}));
  ASSERT_TRUE(preview.notify_diagnostics({{"file:///1", {1, {}}}, {"file:///2", {std::nullopt, {}}}, {"file:///3", {3, {}}}}));
  EXPECT_THAT(lines_of(output),
              ::testing::ElementsAre(
                  "{\"UpdateUserSettings\":{\"name\":\"a\\nb\",\"contents\":\"c\"}}\n",
                  R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"take_focus":false}})"
                  "\n",
                  "{\"TelemetryEvent\":{\"a\":2,\"b\":3}}\n",
                  "{\"Diagnostics\":{\"uri\":\"file:///1\",\"version\":1,\"diagnostics\":\"[]\"}}\n",
                  "{\"Diagnostics\":{\"uri\":\"file:///2\",\"version\":null,\"diagnostics\":\"[]\"}}\n",
                  "{\"Diagnostics\":{\"uri\":\"file:///3\",\"version\":3,\"diagnostics\":\"[]\"}}\n"));
  std::fclose(output);
  input.close();
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ::close(input.fds[0]);
}

}  // namespace
}  // namespace i_tarno_editor_preview
