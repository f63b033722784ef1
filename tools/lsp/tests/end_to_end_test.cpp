// The real executable, run as users, scripts and editors run it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "editor-preview/child_process.h"
#include "lsp/version.h"
#include "process.h"
#include "helpers/testing/temp_dir.h"
#include "helpers/testing/wait_limits.h"
#include "backends/desktop/tests/headless_sway.h"
// Last: the X headers define macros that other headers' names meet.
#include "helpers/testing/xvfb.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
using tarno_testing::TempDir;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ProcessOptions;
using testing::ProcessResult;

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

  // There is no preview of its own without the server; nothing is read or shown.
  ProcessResult preview = run({"--backend", "skia", "live-preview"});
  EXPECT_EQ(preview.exit_status, 2);
  EXPECT_THAT(preview.err, HasSubstr("Preview Error: Can not run the live preview without the LSP (yet)"));
  EXPECT_EQ(preview.out, "");
}

// The formatter is all of the program users start; the server and the preview
// are the program beside it, which it becomes.
TEST(EndToEnd, AloneTheProgramFormatsAndNamesTheServerItCannotRun) {
  TempDir dir;
  const fs::path alone = dir.path() / "tarno-lsp";
  fs::copy_file(program, alone);
  const fs::path document = dir.path() / "a.tarno";
  tarno_testing::write_file(document, "component A{width:1px;}\n");
  ProcessOptions options;
  options.args = {"format", document.string()};
  ProcessResult formatted = testing::run_process(alone, options);
  EXPECT_EQ(formatted.exit_status, 0) << formatted.err;
  EXPECT_EQ(formatted.out, "component A {\n    width: 1px;\n}\n");

  const std::string missing = "Cannot run " + (dir.path() / "tarno-lsp-server").string() + ": No such file or directory";
  options.args = {};
  ProcessResult server = testing::run_process(alone, options);
  EXPECT_EQ(server.exit_status, 3);
  EXPECT_THAT(server.err, HasSubstr(missing));
  options.args = {"live-preview"};
  ProcessResult preview = testing::run_process(alone, options);
  EXPECT_EQ(preview.exit_status, 2);
  EXPECT_THAT(preview.err, HasSubstr(missing));
}

TEST(EndToEnd, WithoutADisplayThePreviewEndsAtOnceSayingSo) {
  ProcessOptions options;
  options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt},
                         {"TARNO_BACKEND", std::nullopt}};
  ProcessResult preview = run({"live-preview", "--remote-controlled"}, options);
  EXPECT_EQ(preview.exit_status, 2);
  EXPECT_THAT(preview.err, HasSubstr("Preview Error: Error initializing desktop event loop: no display: neither an X11 "
                                     "display (DISPLAY) nor a Wayland display (WAYLAND_DISPLAY) can be reached"));
}

// Whether a top-level window of the display is shown; as it goes on the screen it may go
// away again, which is no error.
bool shows_a_window(Display* display) {
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool shown = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      XWindowAttributes attributes;
      shown = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return shown;
}

// The line a preview child writes when its display went away: an error shown to the user.
std::string display_lost_line(const std::string& text) {
  return R"({"SendShowMessage":{"message":{"type":1,"message":")" + text + R"("}}})";
}

// The preview as the editor starts it, on `server`'s display. The editor's side stays
// open, so the preview ends for its display alone.
ProcessOptions remote_controlled_preview_on(const tarno_testing::Xvfb& server) {
  ProcessOptions options;
  options.args = {"live-preview", "--remote-controlled"};
  options.keep_input_open = true;
  options.environment = {{"TARNO_LOG", std::nullopt},       {"TARNO_LSP_PANIC_LOG_DIR", std::nullopt},
                         {"DISPLAY", server.name()},        {"WAYLAND_DISPLAY", std::nullopt},
                         {"SDL_VIDEODRIVER", std::nullopt}, {"TARNO_BACKEND", std::nullopt},
                         // What the window library's libraries keep until the end.
                         {"LSAN_OPTIONS", "suppressions=" TARNO_DESKTOP_LSAN_SUPPRESSIONS}};
  return options;
}

TEST(EndToEnd, WhenItsXServerGoesThePreviewEndsWithItsFailureStatusSayingWhy) {
  tarno_testing::Xvfb server(1280, 1024);
  if (!server.display()) GTEST_SKIP() << "no X server for the preview: " << server.why();
  testing::Process preview(program, remote_controlled_preview_on(server));
  const auto end = std::chrono::steady_clock::now() + tarno_testing::first_picture_limit;
  while (!shows_a_window(server.display()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(shows_a_window(server.display())) << "the preview showed no window";
  server.stop();
  EXPECT_TRUE(preview.wait_until_ended()) << "the preview kept running without its display";
  ProcessResult result = preview.wait();
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_THAT(result.err,
              HasSubstr("Preview Error: Error running desktop event loop: the connection to the X server was lost"));
  // Its last line tells the server why, which the server shows instead of a crash.
  EXPECT_THAT(result.out, HasSubstr(display_lost_line(
                              "Preview Error: Error running desktop event loop: the connection to the X server was lost")));
}

// The same on Wayland: headless sway ended under the shown window.
TEST(EndToEnd, WhenItsCompositorGoesThePreviewEndsWithItsFailureStatusSayingWhy) {
  {
    i_tarno_backend_desktop::testing::HeadlessSway sway("tarno-e2e-sway", "");
    if (!sway.started()) GTEST_SKIP() << sway.why();
    ProcessOptions options;
    options.args = {"live-preview", "--remote-controlled"};
    options.keep_input_open = true;
    options.environment = {{"TARNO_LOG", std::nullopt},
                           {"TARNO_LSP_PANIC_LOG_DIR", std::nullopt},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", sway.socket()},
                           {"SDL_VIDEODRIVER", std::nullopt},
                           {"TARNO_BACKEND", std::nullopt},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarno-e2e-bus"},
                           // After its compositor went away the window library cannot be
                           // shut down: what its GL renderer holds in a driver it unloads at
                           // exit cannot even be named.
                           {"LSAN_OPTIONS", "detect_leaks=0"}};
    testing::Process preview(program, options);
    const auto end = std::chrono::steady_clock::now() + tarno_testing::first_picture_limit;
    while (!sway.view("Tarno Live-Preview") && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(sway.view("Tarno Live-Preview")) << "the preview showed no window";
    sway.stop();
    EXPECT_TRUE(preview.wait_until_ended()) << "the preview kept running without its compositor";
    ProcessResult result = preview.wait();
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 2) << result.err;
    const std::string record = "Preview Error: Error running desktop event loop: the Wayland compositor closed the connection";
    EXPECT_THAT(result.err, HasSubstr(record));
    EXPECT_THAT(result.out, HasSubstr(display_lost_line(record)));
  }
}

// The class names (instance, class) of the display's shown top-level windows.
std::vector<std::pair<std::string, std::string>> shown_window_classes(Display* display) {
  std::vector<std::pair<std::string, std::string>> classes;
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      XClassHint hint{};
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
          !XGetClassHint(display, children[i], &hint))
        continue;
      classes.emplace_back(hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return classes;
}

// The preview's window goes under the program's name, which the user started, not under
// that of the executable it re-runs as: desktops group and match it by that class.
TEST(EndToEnd, ThePreviewWindowsClassIsTheProgramsNameOnX11) {
  tarno_testing::Xvfb server(1280, 1024);
  if (!server.display()) GTEST_SKIP() << "no X server for the preview: " << server.why();
  testing::Process preview(program, remote_controlled_preview_on(server));
  const auto end = std::chrono::steady_clock::now() + tarno_testing::first_picture_limit;
  while (shown_window_classes(server.display()).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  using Class = std::pair<std::string, std::string>;
  EXPECT_THAT(shown_window_classes(server.display()), ::testing::ElementsAre(Class{"tarno-lsp", "tarno-lsp"}));
  EXPECT_EQ(preview.wait().exit_status, 0);
}

TEST(EndToEnd, ThePreviewWindowsApplicationIdIsTheProgramsNameOnWayland) {
  i_tarno_backend_desktop::testing::HeadlessSway sway("tarno-e2e-app-id", "");
  if (!sway.started()) GTEST_SKIP() << sway.why();
  ProcessOptions options;
  options.args = {"live-preview", "--remote-controlled"};
  options.keep_input_open = true;
  options.environment = {{"TARNO_LOG", std::nullopt},
                         {"TARNO_LSP_PANIC_LOG_DIR", std::nullopt},
                         {"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", sway.socket()},
                         {"SDL_VIDEODRIVER", std::nullopt},
                         {"TARNO_BACKEND", std::nullopt},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarno-e2e-bus"},
                         // What the window library's Wayland side and the GL driver it
                         // unloads at exit keep cannot be named.
                         {"LSAN_OPTIONS", "detect_leaks=0"}};
  testing::Process preview(program, options);
  const auto end = std::chrono::steady_clock::now() + tarno_testing::first_picture_limit;
  while (!sway.view("Tarno Live-Preview") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto view = sway.view("Tarno Live-Preview");
  ASSERT_TRUE(view) << "the preview showed no window";
  EXPECT_EQ(view->app_id, "tarno-lsp");
  const ProcessResult result = preview.wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
}

// The descriptors a process has open.
std::size_t open_descriptors(pid_t pid) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error); !error && it != fs::directory_iterator();
       it.increment(error))
    ++count;
  return count;
}

TEST(EndToEnd, AnXServerThatGoesWhileThePreviewStartsEndsItWithItsFailureStatusNeverACrash) {
  // Each run loses its server at another moment of the start-up: some milliseconds after
  // the preview's first connection reached it (a new descriptor of the server's).
  for (const int delay : {0, 1, 2, 4, 8}) {
    SCOPED_TRACE(delay);
    tarno_testing::Xvfb server(640, 480);
    if (!server.display()) GTEST_SKIP() << "no X server for the preview: " << server.why();
    const std::size_t before = open_descriptors(server.pid());
    testing::Process preview(program, remote_controlled_preview_on(server));
    const auto end = std::chrono::steady_clock::now() + tarno_testing::first_picture_limit;
    while (open_descriptors(server.pid()) <= before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    server.stop();
    EXPECT_TRUE(preview.wait_until_ended()) << "the preview kept running without its display";
    ProcessResult result = preview.wait();
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_THAT(result.err, AnyOf(HasSubstr("the connection to the X server was lost"), HasSubstr("no display")));
    // A display that was there and went is told to the server, at every moment of the start.
    if (result.err.find("was lost") != std::string::npos) {
      EXPECT_THAT(result.out,
                  HasSubstr(R"({"SendShowMessage":{"message":{"type":1,"message":"Preview Error: Error )"));
    }
  }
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
  ProcessResult result =
      run({"format", (examples / "todo" / "types.tarno").string(), (examples / "todo" / "main.tarno").string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.out, AllOf(HasSubstr("export struct Task"), HasSubstr("export component MainWindow")));
  EXPECT_EQ(result.err, "");
}

TEST(EndToEnd, FormatStopsAtTheFirstFailingPath) {
  TempDir dir;
  const fs::path first = dir.path() / "first.tarno";
  const fs::path broken = dir.path() / "broken.tarno";
  const fs::path third = dir.path() / "third.tarno";
  tarno_testing::write_file(first, "component FirstOne { }\n");
  tarno_testing::write_file(broken, "component Broken { width: ; }\n");
  tarno_testing::write_file(third, "component ThirdOne { }\n");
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

constexpr const char* kUnformatted = "component A{x:1;}\n";
constexpr const char* kFormatted = "component A {\n    x: 1;\n}\n";

std::size_t entries_in(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// A script puts `--` before the names it passes, which may start with a dash
// (`format -i "$first" -- "$@"`): every word after it is formatted as a file.
TEST(EndToEnd, FormatTakesEveryWordAfterTheSeparatorAsAPath) {
  TempDir dir;
  tarno_testing::write_file(dir.path() / "a.tarno", kUnformatted);
  tarno_testing::write_file(dir.path() / "-b.tarno", kUnformatted);
  tarno_testing::write_file(dir.path() / "-i", kUnformatted);
  ProcessOptions options;
  options.working_directory = dir.path();
  ProcessResult result = run({"format", "-i", "a.tarno", "--", "-b.tarno", "-i"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tarno_testing::read_file(dir.path() / "a.tarno"), kFormatted);
  EXPECT_EQ(tarno_testing::read_file(dir.path() / "-b.tarno"), kFormatted);
  // Not a `.tarno` file: written back as it stands.
  EXPECT_EQ(tarno_testing::read_file(dir.path() / "-i"), kUnformatted);
}

// Editors and hooks pipe or redirect the document; with `-i` it is printed
// all the same, as standard input has no file to receive the result.
TEST(EndToEnd, FormatFormatsStandardInput) {
  TempDir dir;
  const fs::path source = dir.path() / "a.tarno";
  tarno_testing::write_file(source, kUnformatted);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool redirected;
  };
  const Case cases[] = {
      {"piped", {"format", "/dev/stdin"}, false},
      {"redirected", {"format", "/dev/stdin"}, true},
      {"piped, -i", {"format", "-i", "/dev/stdin"}, false},
      {"redirected, -i", {"format", "-i", "/dev/stdin"}, true},
      {"redundant separators", {"format", "-i", "/dev//stdin"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions options;
    options.working_directory = dir.path();
    if (c.redirected)
      options.input_file = source;
    else
      options.input = kUnformatted;
    ProcessResult result = run(c.args, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, kFormatted);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tarno_testing::read_file(source), kUnformatted);
    EXPECT_EQ(entries_in(dir.path()), 1u);
  }
}

// In place, the file itself is rewritten: a link stays a link, a hard link's
// partner sees the new text, owner and mode stay, and no file is left beside.
TEST(EndToEnd, FormatInPlaceKeepsTheFile) {
  TempDir dir;
  const fs::path target = dir.path() / "target.tarno";
  const fs::path link = dir.path() / "link.tarno";
  const fs::path partner = dir.path() / "partner.tarno";
  tarno_testing::write_file(target, kUnformatted);
  fs::create_symlink(target, link);
  fs::create_hard_link(target, partner);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Root can give the file away: the owner must stay who it was.
  const bool chowned = ::geteuid() == 0 && ::chown(target.c_str(), 4321, 4321) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);

  for (const fs::path& path : {link, partner}) {
    SCOPED_TRACE(path.string());
    tarno_testing::write_file(target, kUnformatted);
    ProcessResult result = run({"format", "-i", path.string()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tarno_testing::read_file(target), kFormatted);
    EXPECT_EQ(tarno_testing::read_file(partner), kFormatted);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (chowned) {
      EXPECT_EQ(after.st_uid, 4321u);
    }
    EXPECT_EQ(entries_in(dir.path()), 3u);
  }
}

// What cannot be rewritten in place fails with the path named, nothing is
// written, and the paths after it are not touched. A FIFO is not even opened,
// which would block.
TEST(EndToEnd, FormatInPlaceRefusesWhatIsNoRegularWritableFile) {
  TempDir dir;
  const fs::path read_only = dir.path() / "read_only.tarno";
  const fs::path fifo = dir.path() / "fifo.tarno";
  const fs::path later = dir.path() / "later.tarno";
  tarno_testing::write_file(read_only, kUnformatted);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  tarno_testing::write_file(later, kUnformatted);
  struct Case {
    fs::path path;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {read_only, " in place: it is not writable"},
      {fifo, " in place: it is a FIFO"},
      {"/dev/null", " in place: it is a character device"},
      {dir.path(), " in place: it is a directory"},
      {dir.path() / "missing.tarno", ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ProcessResult result = run({"format", "-i", c.path.string(), later.string()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(count_of(result.err, "Format Error: "), 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.path.string() + c.message));
    EXPECT_EQ(tarno_testing::read_file(read_only), kUnformatted);
    EXPECT_EQ(tarno_testing::read_file(later), kUnformatted);
    EXPECT_EQ(entries_in(dir.path()), 3u);
  }
  // Without -i a pipe is read like a file.
  const fs::path pipe = dir.path() / "pipe.tarno";
  fs::create_symlink("/proc/self/fd/0", pipe);
  ProcessOptions options;
  options.input = kUnformatted;
  ProcessResult piped = run({"format", pipe.string()}, options);
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(piped.out, kFormatted);
}

std::vector<fs::path> backups_in(const fs::path& directory) {
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().filename().string().find("-backup-") != std::string::npos) backups.push_back(entry.path());
  return backups;
}

// A write of the new text that fails midway: the old text is put back, or,
// when the run is killed there, it waits in the backup beside the file. The
// file size limit lets the backup of the old text through but not the longer
// formatted text.
TEST(EndToEnd, FormatInPlaceNeverLosesTheOldText) {
  static_assert(std::string_view(kUnformatted).size() < 20 && std::string_view(kFormatted).size() > 20);
  struct Case {
    const char* what;
    bool ignore_signal;
  };
  const Case cases[] = {{"the write fails", true}, {"the run is killed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path source = dir.path() / "a.tarno";
    tarno_testing::write_file(source, kUnformatted);
    ProcessOptions options;
    options.file_size_limit = 20;
    options.ignore_file_size_signal = c.ignore_signal;
    ProcessResult result = run({"format", "-i", source.string()}, options);
    const std::vector<fs::path> backups = backups_in(dir.path());
    if (c.ignore_signal) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_THAT(result.err, HasSubstr("Format Error: File too large: " + source.string()));
      EXPECT_EQ(tarno_testing::read_file(source), kUnformatted);
      EXPECT_THAT(backups, IsEmpty());
    } else {
      EXPECT_EQ(result.signal, SIGXFSZ);
      ASSERT_EQ(backups.size(), 1u);
      EXPECT_EQ(backups[0].parent_path(), dir.path());
      EXPECT_EQ(tarno_testing::read_file(backups[0]), kUnformatted);
    }
  }
}

// What passes the most a source file may hold (64 MiB) ends with the reason:
// a larger regular file before it is read, an endless stream, named or as
// standard input, once that much has come. Memory stays near the bound.
TEST(EndToEnd, FormatStopsReadingAtTheLargestDocument) {
  constexpr long kBoundKib = 64 * 1024;
  TempDir dir;
  const fs::path small = dir.path() / "small.tarno";
  tarno_testing::write_file(small, kUnformatted);
  const long small_peak_kib = run({"format", small.string()}).peak_memory_kib;
  const fs::path large = dir.path() / "large.tarno";
  tarno_testing::write_file(large, kUnformatted);
  fs::resize_file(large, (std::uintmax_t{64} << 20) + 1);  // sparse: nothing of it is read
  struct Case {
    const char* what;
    std::string path;
    fs::path input_file;
    long most_kib;  // beyond what formatting a small file takes
  };
  const Case cases[] = {
      {"a device", "/dev/zero", {}, kBoundKib + 16 * 1024},
      {"standard input", "/dev/stdin", "/dev/zero", kBoundKib + 16 * 1024},
      {"a large file", large.string(), {}, 16 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions options;
    options.input_file = c.input_file;
    ProcessResult result = run({"format", c.path}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Format Error: Could not load " + c.path +
                                      ": longer than 67108864 bytes, the most one document can hold"));
    EXPECT_LT(result.peak_memory_kib, small_peak_kib + c.most_kib);
  }
}

// Generated code and long concatenations nest one tree level per operator.
TEST(EndToEnd, FormatTakesAChainOfAMillionOperators) {
  TempDir dir;
  const fs::path source = dir.path() / "chain.tarno";
  std::string chain = "1";
  for (int i = 0; i < 1'000'000; ++i) chain += " + 1";
  tarno_testing::write_file(source, "component A{x:" + chain + ";}");
  ProcessResult result = run({"format", source.string()});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(result.out == "component A {\n    x: " + chain + ";\n}\n") << result.out.substr(0, 200);
  EXPECT_EQ(result.err, "");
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

  const std::vector<std::string> lines = lines_of(tarno_testing::read_file(dir.path() / panic_log_name(pid)));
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

namespace tarno_lsp {
namespace {

// The server's child transport with this build's own executable: a preview mode
// that cannot start its window (here: no backend of that name) ends with a
// failure status at once, which the user is told.
TEST(EndToEnd, TheChildTransportReportsThePreviewModeEndingAtOnce) {
  namespace preview = i_tarno_live_preview::protocol;
  ::setenv("TARNO_BACKEND", "no-such-backend", 1);
  boost::asio::io_context io;
  std::vector<std::string> received;
  i_tarno_editor_preview::ChildProcessLspToPreview child(
      io.get_executor(), program, {"live-preview", "--remote-controlled"},
      [&](preview::PreviewToLspMessage message) { received.push_back(preview::debug_text(message)); });
  child.send(preview::lsp_to_preview::ShowPreview{{"file:///a.tarno", std::nullopt}});
  const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  while (received.size() < 2 && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(10));
  ASSERT_EQ(received.size(), 2u);
  ::unsetenv("TARNO_BACKEND");
  EXPECT_THAT(received[0], HasSubstr(std::string(i_tarno_editor_preview::kCrashText)));
  EXPECT_EQ(received[1], "Exited");
}

}  // namespace
}  // namespace tarno_lsp
