/*
 * Reads source text from files, pipes and standard input, and checks the text or the error that
 * comes back. Each test writes what it needs into a temporary directory of its own and passes the
 * path to load_from_path, or a descriptor to read_source_text when the size limit is at stake.
 * Failures must be a message plus a location that names the path but has no span and no text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "compiler/syntax/load_source.h"
#include "compiler/syntax/rust_macro.h"

namespace i_tarno_compiler {
namespace {

namespace fs = std::filesystem;

class LoadSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps test processes that run side by side out of each other's directories.
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("tarno-load-source-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The overload with an error code does not throw on file system errors, so a failed removal
    // can't end the test run from the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path write(const std::string& name, const std::string& content) {
    fs::path path = dir_ / name;
    // Binary mode writes the bytes as given; the temporary stream is closed at the end of the
    // statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The file in the location has a path but no text, as nothing could be loaded. The return type
  // must be void because ASSERT_TRUE returns from the function.
  static void expect_path_only_location(const Diagnostic& d, const SourcePath& expected) {
    EXPECT_EQ(d.level, DiagnosticLevel::Error);
    EXPECT_FALSE(d.location.span.is_valid());
    ASSERT_TRUE(d.location.source_file);
    EXPECT_FALSE(d.location.source_file->text().has_value());
    EXPECT_EQ(d.location.source_file->path(), expected);
  }

  fs::path dir_;
};

// Only a lowercase .rs extension marks a Rust source. The name .rs is a stem without an extension,
// and a.rs.txt ends in another one. The text contains a macro, so a file wrongly taken for Rust
// would come back changed.
TEST_F(LoadSource, PlainFileComesBackUnchanged) {
  const std::string text = "export component A {}\n// tarno!{ B {} }\n";
  for (const char* name : {"a.tarno", "main.RS", ".rs", "rs", "a.rs.txt"}) {
    SCOPED_TRACE(name);
    auto loaded = load_from_path(write(name, text));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, text);
  }
}

TEST_F(LoadSource, RustFileYieldsItsMacro) {
  const std::string source = "fn main() {\n  tarno!{ A {} }\n}\n";
  auto loaded = load_from_path(write("main.rs", source));
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, *extract_rust_macro(source));
  // The result is as long as the source, so offsets in it hold for the Rust file as well.
  EXPECT_EQ(loaded->size(), source.size());
}

TEST_F(LoadSource, RustFileWithoutMacro) {
  fs::path path = write("x.rs", "fn main() {}\n");
  auto loaded = load_from_path(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "No `tarno!` macro");
  expect_path_only_location(loaded.error(), SourcePath::file(path));
}

TEST_F(LoadSource, MissingFile) {
  // The location's path is cleaned; the message shows the path as given.
  fs::path path = dir_ / "sub" / ".." / "missing.tarno";
  auto loaded = load_from_path(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "Could not load " + path.string() + ": No such file or directory");
  expect_path_only_location(loaded.error(), SourcePath::file(dir_ / "missing.tarno"));
}

// On Linux a directory can be opened for reading and fails only at the read, so this covers an
// error after a successful open.
TEST_F(LoadSource, DirectoryIsAReadError) {
  auto loaded = load_from_path(dir_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "Could not load " + dir_.string() + ": Is a directory");
}

// A name that looks like a URL is still looked up as a file and fails, but its location keeps the
// URL form instead of a cleaned file path.
TEST_F(LoadSource, UrlLikePathIsLocatedByItsUrl) {
  auto loaded = load_from_path("https://example.com/a.tarno");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message.starts_with("Could not load https://example.com/a.tarno: "));
  expect_path_only_location(loaded.error(), SourcePath::from_url(*parse_url("https://example.com/a.tarno")));
}

// The reported byte is where the bad sequence starts, not where it was found to be bad: after ab,
// the overlong pair is reported at 2. A sequence cut off by the end of the file is invalid too.
TEST_F(LoadSource, InvalidUtf8IsAReadError) {
  struct Case {
    std::string bytes, reason;
  } cases[] = {
      {"ok\xFF", "invalid UTF-8 sequence at byte 2"},           {"\xC3", "invalid UTF-8 sequence at byte 0"},
      {"ab\xC0\xAF", "invalid UTF-8 sequence at byte 2"},        // overlong '/'
      {"\xED\xA0\x80", "invalid UTF-8 sequence at byte 0"},      // a surrogate
      {"\xF4\x90\x80\x80", "invalid UTF-8 sequence at byte 0"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::path path = write("bad.tarno", c.bytes);
    auto loaded = load_from_path(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Could not load " + path.string() + ": " + c.reason);
  }
  // The replacement character is valid text when the file really contains it, so it must not be
  // mistaken for a decoding failure.
  auto replacement = load_from_path(write("fine.tarno", "\xEF\xBF\xBD \xF0\x9F\x98\x80"));
  EXPECT_TRUE(replacement);
}

// The limit holds while reading: a stream is refused once it passes it, a
// file already by the size it claims; a text of exactly the limit is read.
TEST_F(LoadSource, ReadingStopsAtTheLimit) {
  struct Case {
    const char* what;
    std::size_t size;
    bool through_pipe;
    bool accepted;
  };
  const Case cases[] = {
      {"file at the limit", 100, false, true},
      {"file over the limit", 101, false, false},
      {"stream at the limit", 100, true, true},
      {"stream over the limit", 5000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text(c.size, 'x');
    int fd = -1;
    if (c.through_pipe) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      // Everything is written before anyone reads, so the text has to fit into the pipe's buffer;
      // a much larger size would block here. Closing the write end afterwards lets the reader see
      // the end of the stream.
      ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fds[1]);
      fd = fds[0];
    } else {
      fd = ::open(write("a.tarno", text).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
    }
    auto read = read_source_text(fd, 100);
    ::close(fd);
    if (c.accepted) {
      ASSERT_TRUE(read) << read.error().reason;
      EXPECT_EQ(*read, text);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().reason, "longer than 100 bytes, the most one document can hold");
      // Zero means that no system call failed: the refusal comes from the limit itself.
      EXPECT_EQ(read.error().error_number, 0);
    }
  }
}

// Texts longer than a reading block come back whole, in order.
TEST_F(LoadSource, LongTextsAreReadWhole) {
  std::string text;
  // Running numbers make each stretch of the 3 MiB different, so a lost, repeated or swapped block
  // would show in the comparison.
  for (int i = 0; text.size() < (3u << 20); ++i) text += std::to_string(i) + "\n";
  for (bool standard_input : {false, true}) {
    SCOPED_TRACE(standard_input ? "standard input" : "file");
    std::istringstream stream(text);
    auto loaded = standard_input ? load_from_path("-", stream) : load_from_path(write("long.tarno", text));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, text);
  }
}

TEST_F(LoadSource, DashReadsStandardInput) {
  std::istringstream input("component A {}\n");
  auto loaded = load_from_path("-", input);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, "component A {}\n");

  std::istringstream bad("a\xFE");
  auto failed = load_from_path("-", bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Could not load -: invalid UTF-8 sequence at byte 1");
  expect_path_only_location(failed.error(), SourcePath::file("-"));

  // Only the path "-" itself is standard input.
  std::istringstream unused("x");
  // A joined path that merely ends in a dash is looked up on disk, and the stream's x must not be
  // returned.
  auto file = load_from_path(dir_ / "-", unused);
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().message.ends_with("No such file or directory"));
}

}  // namespace
}  // namespace i_tarno_compiler
