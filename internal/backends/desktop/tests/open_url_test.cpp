// A design's open-url through the run-time library and the backend to the system's opener:
// an opener of the test's own on PATH writes down the arguments it was started with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/builtins/window_actions.h"
#include "core/context/tarno_context.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

using DesktopOpenUrl = OnXServer;

// The arguments the opener got, one a line, once it wrote them; none after `limit`.
std::optional<std::vector<std::string>> opened(const std::filesystem::path& record, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A record that exists is already whole, because the opener script writes to a ".part" name and
  // renames it at the end. Without the rename this loop could read half the arguments.
  while (!std::filesystem::exists(record)) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  std::ifstream in(record);
  std::vector<std::string> arguments;
  // The script ends each argument with a newline, so an argument that held a newline itself would
  // come back as two entries. The newline at the end adds no empty entry.
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  return arguments;
}

TEST_F(DesktopOpenUrl, APathReachesTheOpenerAsItsFileUrlAndNoTextBecomesAnOption) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarno-opener-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path record = folder / "arguments";
  {
    std::ofstream opener(folder / "xdg-open");
    // The script prints its argument count before the arguments, so text that was split into two
    // arguments shows as a count of 2. The shell's printf repeats its format for each argument,
    // which gives one line apiece.
    opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part' && mv '" << record.string()
           << ".part' '" << record.string() << "'\n";
  }
  // The lookup on PATH needs the execute bit. The block above has closed the stream by now, which
  // matters because Linux refuses to execute a file that is still open for writing.
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string because setenv may invalidate what getenv returned. The test's folder
  // goes in front of the old PATH, so its xdg-open is found first while the script still finds mv.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (folder.string() + ":" + saved_path).c_str(), 1);
  const std::string current = std::filesystem::current_path().string();
  struct Case {
    const char* text;
    std::string argument;
  };
  // Text without a scheme is expected as a path below the current folder, which also takes the
  // leading dash away from "--help" and "-n". In the third case the space becomes %20 and the
  // colon %3A while the slashes stay. An absolute path gets only the file scheme and its escapes,
  // and a real URL passes unchanged.
  const Case cases[] = {
      {"docs/index.html", "file://" + current + "/docs/index.html"},
      {"--help", "file://" + current + "/--help"},
      {"-n https://example.invalid", "file://" + current + "/-n%20https%3A//example.invalid"},
      {"/srv/a b.html", "file:///srv/a%20b.html"},
      {"https://example.invalid/a?b=c", "https://example.invalid/a?b=c"},
  };
  with_desktop([&](Backend&) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      // The record of the case before would satisfy opened() at once and be compared with the
      // wrong text.
      std::filesystem::remove(record);
      EXPECT_TRUE(core::builtin_functions::open_url(*core::context::current_context(), c.text));
      const auto arguments = opened(record, 5000ms);
      // A failed assertion leaves the lambda, not the test, so PATH is still restored and the
      // folder removed below.
      ASSERT_TRUE(arguments) << "the opener ran";
      EXPECT_EQ(*arguments, (std::vector<std::string>{"1", c.argument}));
    }
  });
  ::setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::remove_all(folder);
}

// What the process set for the window library when it started (the class of its windows,
// named after the program) is its own: the opener gets the environment without it.
TEST_F(DesktopOpenUrl, TheOpenerGetsNoneOfWhatTheProcessSetForTheWindowLibrary) {
  const char* own = std::getenv("SDL_VIDEO_X11_WMCLASS");
  ASSERT_NE(own, nullptr) << "set before main for the window library";
  EXPECT_STREQ(own, "tarno_backend_desktop_tests");
  EXPECT_STREQ(std::getenv("SDL_VIDEO_WAYLAND_WMCLASS"), own);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarno-opener-env-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path record = folder / "arguments";
  {
    std::ofstream opener(folder / "xdg-open");
    // The form ${NAME-unset} without a colon prints "unset" just for a variable that is absent.
    // One that is present but empty would print an empty line and fail the comparison, so blanking
    // the variables is not enough.
    opener << "#!/bin/sh\nprintf '%s\\n' \"${SDL_VIDEO_X11_WMCLASS-unset}\" \"${SDL_VIDEO_WAYLAND_WMCLASS-unset}\" > '"
           << record.string() << ".part' && mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (folder.string() + ":" + saved_path).c_str(), 1);
  with_desktop([&](Backend&) {
    EXPECT_TRUE(core::builtin_functions::open_url(*core::context::current_context(), "https://example.invalid/"));
    const auto seen = opened(record, 5000ms);
    ASSERT_TRUE(seen) << "the opener ran";
    // One entry for the X11 class and one for the Wayland class, in the order the script prints
    // them.
    EXPECT_EQ(*seen, (std::vector<std::string>{"unset", "unset"}));
  });
  ::setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
