// The real executable, run as users, scripts and editors run it.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lsp/version.h"
#include "process.h"
#include "temp_dir.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempDir;

const fs::path program = TARNO_LSP_EXECUTABLE;

ProcessResult run(std::vector<std::string> args, ProcessOptions options = {}) {
  options.args = std::move(args);
  // Tests see the default filter unless they choose one.
  options.environment.insert(options.environment.begin(), {"TARNO_LOG", std::nullopt});
  options.environment.insert(options.environment.begin(), {"TARNO_LSP_PANIC_LOG_DIR", std::nullopt});
  return testing::run_process(program, options);
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(EndToEnd, HelpAndVersionExitZero) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"--help"}, "Language server for Tarno, with live preview and visual editing of GUIs"},
      {{"format", "--help"}, "Format tarno files"},
      {{"--version"}, "tarno-lsp " + std::string(program_version)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    ProcessResult result = run(c.args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, HasSubstr(c.expected));
    EXPECT_EQ(result.err, "");
  }
}

TEST(EndToEnd, UsageErrorsExitTwoWithTheParsersMessage) {
  const std::vector<std::string> cases[] = {{"--bogus"}, {"-I"}, {"--style", "a", "--style", "b"}, {"serve"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    ProcessResult result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, Not(IsEmpty()));
    EXPECT_THAT(result.err, Not(HasSubstr("ERROR")));
  }
  EXPECT_THAT(run({"--bogus"}).err, HasSubstr("--bogus"));
}

TEST(EndToEnd, ModesEndWithTheirFailureStatus) {
  // The server's input ends before the handshake.
  ProcessResult server = run({"--style", "fluent"});
  EXPECT_EQ(server.exit_status, 3);
  EXPECT_THAT(server.err, HasSubstr("Error running LSP server: disconnected channel"));
  EXPECT_EQ(server.out, "");

  ProcessResult preview = run({"--backend", "skia", "live-preview", "--remote-controlled"});
  EXPECT_EQ(preview.exit_status, 2);
  EXPECT_THAT(preview.err, HasSubstr("Preview Error: the live preview is not built"));
  EXPECT_EQ(preview.out, "");
}

// One record of `main`: time stamp in UTC, level, target, message, one line.
TEST(EndToEnd, LogLineLayoutWithoutColourEvenOnATerminal) {
  ProcessOptions options;
  options.error_to_terminal = true;
  options.environment = {{"TERM", "xterm-256color"}, {"NO_COLOR", std::nullopt}, {"CLICOLOR_FORCE", "1"}};
  ProcessResult result = run({}, options);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_THAT(result.err, ContainsRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z ERROR "
                                        "tarno_lsp: Error running LSP server: [^\n]*\r?\n$"));
  EXPECT_THAT(result.err, Not(HasSubstr("\x1b")));
}

TEST(EndToEnd, LogFilterFromTarnoLog) {
  struct Case {
    std::optional<std::string> filter;
    bool error_shown;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {std::nullopt, true, {}},
      {"", true, {}},
      {"warn", true, {}},
      {"off", false, {}},
      {"error,tarno_lsp=off", false, {}},
      {"tarno_lsp::server=trace", false, {}},
      {"off,tarno_lsp=error", true, {}},
      // Only invalid directives: a note for each, then the default.
      {"tarno_lsp=loud,a b", true, {"ignoring `tarno_lsp=loud`: ", "ignoring `a b`: "}},
      {"off,=info", false, {"ignoring `=info`: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.value_or("<unset>"));
    ProcessOptions options;
    options.environment = {{"TARNO_LOG", c.filter}};
    ProcessResult result = run({}, options);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(count_of(result.err, "Error running LSP server: "), c.error_shown ? 1 : 0) << result.err;
    for (const std::string& note : c.notes) EXPECT_EQ(count_of(result.err, note), 1) << result.err;
    EXPECT_EQ(count_of(result.err, "ignoring `"), static_cast<int>(c.notes.size())) << result.err;
  }
}

const fs::path examples = TARNO_EXAMPLES_DIR;

TEST(EndToEnd, FormatWithoutPathsSucceedsSilently) {
  ProcessResult result = run({"format"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(EndToEnd, FormatPrintsTheExamples) {
  ProcessResult result = run({"format", (examples / "todo" / "types.tarno").string(),
                              (examples / "todo" / "main.tarno").string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.out, AllOf(HasSubstr("export struct Task"), HasSubstr("export component MainWindow")));
  EXPECT_EQ(result.err, "");
}

TEST(EndToEnd, FormatStopsAtTheFirstFailingPath) {
  TempDir dir;
  const fs::path first = dir.path() / "first.tarno";
  const fs::path broken = dir.path() / "broken.tarno";
  const fs::path third = dir.path() / "third.tarno";
  testing::write_file(first, "component FirstOne { }\n");
  testing::write_file(broken, "component Broken { width: ; }\n");
  testing::write_file(third, "component ThirdOne { }\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"format", first.string(), (dir.path() / "missing.tarno").string(), third.string()}, "Format Error: "},
      {{"format", first.string(), broken.string(), third.string()},
       "Format Error: Formatting " + broken.string() + " failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    ProcessResult result = run(c.args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.out, HasSubstr("FirstOne"));
    EXPECT_THAT(result.out, Not(HasSubstr("ThirdOne")));
    EXPECT_EQ(count_of(result.err, "Format Error: "), 1) << result.err;
    EXPECT_THAT(result.err, ContainsRegex("ERROR tarno_lsp: " + c.error));
  }
  // With the default filter the record is shown; "off" hides it, not the status.
  ProcessOptions quiet;
  quiet.environment = {{"TARNO_LOG", "off"}};
  ProcessResult result = run({"format", broken.string()}, quiet);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, Not(HasSubstr("Format Error: ")));
}

// Without SIGPIPE ignored the process would die of the signal, silently.
TEST(EndToEnd, ClosedStandardOutputIsAFormatError) {
  ProcessOptions options;
  options.close_output = true;
  ProcessResult result = run({"format", (examples / "todo" / "main.tarno").string()}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(count_of(result.err, "Format Error: "), 1) << result.err;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A fatal signal while `format` waits on standard input; the panic log
// directory and the working directory as given.
ProcessResult fault_while_formatting_input(std::optional<std::string> panic_log_dir, const fs::path& working_directory,
                                           pid_t& pid) {
  ProcessOptions options;
  options.args = {"format", "/dev/stdin"};
  options.keep_input_open = true;
  options.working_directory = working_directory;
  options.environment = {{"TARNO_LOG", std::nullopt}, {"TARNO_LSP_PANIC_LOG_DIR", panic_log_dir}};
  testing::Process process(program, options);
  pid = process.pid();
  EXPECT_TRUE(process.wait_until_blocked());
  ::kill(pid, SIGABRT);
  return process.wait();
}

std::string panic_log_name(pid_t pid) { return "tarno_lsp_panic_" + std::to_string(pid) + ".log"; }

TEST(EndToEnd, PanicLogHoldsTheReportAndTheUsualReportFollows) {
  TempDir dir;
  pid_t pid = 0;
  ProcessResult result = fault_while_formatting_input(dir.path().string() + "/", dir.path(), pid);
  EXPECT_EQ(result.signal, SIGABRT);
  EXPECT_THAT(result.err, HasSubstr("fault at <unknown>:0:0:\nfatal signal 6 (SIGABRT)"));

  const std::vector<std::string> lines = lines_of(testing::read_file(dir.path() / panic_log_name(pid)));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "tarno-lsp v" + std::string(program_version));
  EXPECT_EQ(lines[1], "<unknown>:0:0");
  EXPECT_THAT(lines[2], AllOf(::testing::StartsWith("[\""), HasSubstr("main"), ::testing::EndsWith("\"]")));
  EXPECT_EQ(lines[3], "panicked at <unknown>:0:0:");
  EXPECT_EQ(lines[4], "fatal signal 6 (SIGABRT)");
}

TEST(EndToEnd, PanicLogDirectoryEdgeCases) {
  TempDir dir;
  const fs::path not_utf8 = dir.path() / "\xff\xfe";
  fs::create_directory(not_utf8);
  struct Case {
    std::string name;
    std::optional<std::string> panic_log_dir;
    fs::path expected_directory;  // empty: no report anywhere
  };
  const Case cases[] = {
      {"empty value: the working directory", "", dir.path()},
      {"missing directory", (dir.path() / "missing").string(), {}},
      {"not UTF-8", not_utf8.string(), {}},
      {"unset", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = 0;
    ProcessResult result = fault_while_formatting_input(c.panic_log_dir, dir.path(), pid);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_THAT(result.err, HasSubstr("fault at <unknown>:0:0:\nfatal signal 6 (SIGABRT)"));
    const std::string name = panic_log_name(pid);
    EXPECT_EQ(fs::exists(dir.path() / name), c.expected_directory == dir.path());
    EXPECT_FALSE(fs::exists(not_utf8 / name));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    fs::remove(dir.path() / name);
  }
}

}  // namespace
}  // namespace tarno_lsp
