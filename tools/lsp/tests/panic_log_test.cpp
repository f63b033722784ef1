/*
 * Checks the report that a fault handler writes to disk: how its path is built, what its lines
 * hold, how it treats whatever already has its name, and that an earlier handler still gets its
 * turn. Most tests call the result of `make_panic_log_handler` directly with a made-up `Fault`, so
 * the test process survives and can read the file back. The last test goes through the installed
 * hooks instead, where a child process really dies. Reports land in a `TempDir` local to the test.
 */
#include "lsp/panic_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/fault.h"
#include "lsp/version.h"
#include "helpers/testing/temp_dir.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
using tarno_testing::read_file;
using tarno_testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A newline at the end adds no empty last line: "a\nb\n" and "a\nb" both give two lines. The line
// counts asserted below rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Fault fault_at(std::string file, std::uint32_t line, std::uint32_t column, std::optional<std::string> message) {
  return Fault{FaultLocation{std::move(file), line, column}, std::move(message)};
}

TEST(PanicLogPath, JoinsTheDirectoryAndTheProcessId) {
  EXPECT_EQ(panic_log_path("/var/log", 42), fs::path("/var/log/tarno_lsp_panic_42.log"));
  // A directory that already ends in a slash does not get a second one.
  EXPECT_EQ(panic_log_path("/var/log/", 42), fs::path("/var/log/tarno_lsp_panic_42.log"));
  EXPECT_EQ(panic_log_path("", 7), fs::path("tarno_lsp_panic_7.log"));
}

TEST(PanicLogDir, UnsetOrNotUtf8GivesNone) {
  ::unsetenv(panic_log_dir_variable);
  EXPECT_EQ(panic_log_dir_from_environment(), std::nullopt);
  ::setenv(panic_log_dir_variable, "/tmp/\xff\xfe", 1);
  // The bytes 0xff and 0xfe never occur in UTF-8, so the value is rejected whole rather than
  // repaired.
  EXPECT_EQ(panic_log_dir_from_environment(), std::nullopt);
  ::setenv(panic_log_dir_variable, "", 1);
  EXPECT_EQ(panic_log_dir_from_environment(), std::optional<std::string>(""));
  ::setenv(panic_log_dir_variable, "/tmp/d\xc3\xa9j\xc3\xa0", 1);
  EXPECT_EQ(panic_log_dir_from_environment(), std::optional<std::string>("/tmp/d\xc3\xa9j\xc3\xa0"));
  ::unsetenv(panic_log_dir_variable);
}

TEST(PanicLogHandler, WritesTheFourPartsThenCallsThePreviousHandler) {
  TempDir dir;
  const fs::path path = dir.path() / "report.log";
  std::vector<std::string> seen_by_previous;
  FaultHandler handler = make_panic_log_handler(path, [&](const Fault& fault) {
    // The report is complete before the previous handler runs.
    seen_by_previous.push_back(read_file(path));
    EXPECT_EQ(fault.message, std::optional<std::string>("it broke\nbadly"));
  });
  handler(fault_at("src/a.cpp", 12, 5, "it broke\nbadly"));

  ASSERT_EQ(seen_by_previous.size(), 1u);
  const std::vector<std::string> lines = lines_of(read_file(path));
  // Version, location, trace and heading take one line each, and the message takes two because it
  // holds a newline. The assertion stops the test before the indexing below could run past the
  // end.
  ASSERT_EQ(lines.size(), 6u) << read_file(path);
  EXPECT_EQ(lines[0], "tarno-lsp v" + std::string(program_version));
  EXPECT_EQ(lines[1], "src/a.cpp:12:5");
  EXPECT_THAT(lines[2], StartsWith("[\""));
  EXPECT_EQ(lines[3], "panicked at src/a.cpp:12:5:");
  EXPECT_EQ(lines[4], "it broke");
  EXPECT_EQ(lines[5], "badly");
  // Nothing is added to or removed from the report after the previous handler returns.
  EXPECT_EQ(seen_by_previous[0], read_file(path));
}

TEST(PanicLogHandler, FaultWithoutMessageEndsAtTheLocation) {
  TempDir dir;
  const fs::path path = dir.path() / "report.log";
  make_panic_log_handler(path, nullptr)(fault_at("f.cpp", 1, 2, std::nullopt));
  const std::vector<std::string> lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), 4u);
  // Without a message the heading also loses its closing colon, unlike "panicked at
  // src/a.cpp:12:5:" above.
  EXPECT_EQ(lines[3], "panicked at f.cpp:1:2");
}

TEST(PanicLogHandler, ASecondFaultReplacesTheFirstReport) {
  TempDir dir;
  const fs::path path = dir.path() / "report.log";
  FaultHandler handler = make_panic_log_handler(path, nullptr);
  handler(fault_at("first.cpp", 1, 1, "first"));
  handler(fault_at("second.cpp", 2, 2, "second"));
  const std::string report = read_file(path);
  EXPECT_THAT(report, HasSubstr("second.cpp:2:2"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("first")));
}

TEST(PanicLogHandler, MissingDirectoryWritesNothingAndStillCallsThePreviousHandler) {
  TempDir dir;
  const fs::path path = dir.path() / "missing" / "report.log";
  int calls = 0;
  make_panic_log_handler(path, [&](const Fault&) { ++calls; })(fault_at("f.cpp", 1, 1, "x"));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(PanicLogHandler, APlantedSymlinkIsReplacedNotFollowed) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // link is made.
  std::ofstream(victim) << "precious";
  const fs::path path = dir.path() / "report.log";
  fs::create_symlink(victim, path);

  make_panic_log_handler(path, nullptr)(fault_at("f.cpp", 3, 4, "x"));

  EXPECT_EQ(read_file(victim), "precious");
  // `is_symlink` looks at the name itself without following it, so this shows that a regular file
  // took the link's place.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_THAT(read_file(path), HasSubstr("panicked at f.cpp:3:4"));
}

TEST(PanicLogHandler, APlantedHardLinkKeepsItsOtherName) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "precious";
  const fs::path path = dir.path() / "report.log";
  // Both names now share one inode. Truncating the report in place would empty the victim too, so
  // its text survives only if the report becomes a new file.
  fs::create_hard_link(victim, path);

  make_panic_log_handler(path, nullptr)(fault_at("f.cpp", 3, 4, "x"));

  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_THAT(read_file(path), HasSubstr("panicked at f.cpp:3:4"));
}

TEST(PanicLogHandler, TheReportIsReadableByTheUserOnly) {
  TempDir dir;
  const fs::path path = dir.path() / "report.log";
  make_panic_log_handler(path, nullptr)(fault_at("f.cpp", 1, 1, "x"));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask drops the file type bits. A file created with mode 0666 under the common umask 022
  // would give 0644 and fail here.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The installed handler runs for a fault raised by `fault(...)` and by a fatal
// signal, writes the report, and the process still dies.
TEST(PanicLogDeathTest, InstalledHandlerReportsFaultsAndTheProcessStillEnds) {
  TempDir dir;
  // A fixed number in place of the real process id lets the parent know which file the child
  // wrote.
  const fs::path path = panic_log_path(dir.path().string(), 4242);
  EXPECT_DEATH(
      {
        install_fault_hooks();
        install_panic_log(dir.path().string(), 4242);
        fault("the invariant broke");
      },
      "fault at .*panic_log_test.cpp:[0-9]+:[0-9]+:\nthe invariant broke");
  const std::vector<std::string> lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), 5u) << read_file(path);
  EXPECT_THAT(lines[1], ::testing::MatchesRegex(".*panic_log_test.cpp:[0-9]+:[0-9]+"));
  EXPECT_THAT(lines[2], HasSubstr("tarno_lsp::fault"));
  EXPECT_EQ(lines[3], "panicked at " + lines[1] + ":");
  EXPECT_EQ(lines[4], "the invariant broke");

  // The hooks are installed again because `EXPECT_DEATH` runs its statement in a child process,
  // and the first child's handlers ended with it. The path is the same, so this report replaces
  // the one just read.
  EXPECT_DEATH(
      {
        install_fault_hooks();
        install_panic_log(dir.path().string(), 4242);
        std::abort();
      },
      "fault at <unknown>:0:0:\nfatal signal 6 \\(SIGABRT\\)");
  // A signal carries no source position, hence the placeholder with zeros. This is a plain
  // substring, so the parentheses are not escaped as in the pattern above.
  EXPECT_THAT(read_file(path), HasSubstr("panicked at <unknown>:0:0:\nfatal signal 6 (SIGABRT)\n"));
}

}  // namespace
}  // namespace tarno_lsp
