/*
 * Runs the formatter on real files in a temporary directory that is created and removed around
 * each test. The tests call run() either printing, with standard output captured, or in place, and
 * then compare the printed text, the returned error and what is left on disk. The last test
 * instead calls process_tarno_code directly, with a writer over a string. Files are written and
 * read in binary mode, so comparisons are exact down to the line ends.
 */
#include "lsp/fmt/tool.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tarno_lsp::formatter {
namespace {

namespace fs = std::filesystem;

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel processes out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("tarno-fmt-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left this directory behind, and stale files would
    // upset files_in_dir().
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // its content is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the tool with standard output captured.
  std::pair<tl::expected<void, IoError>, std::string> run_printing(const std::vector<fs::path>& paths,
                                                                   bool in_place = false) {
    ::testing::internal::CaptureStdout();
    auto result = run(paths, in_place);
    // The capture redirects the descriptor, so bytes still in the stdio buffer must be pushed out
    // before it ends.
    std::fflush(stdout);
    return {result, ::testing::internal::GetCapturedStdout()};
  }
  // Counts directory entries whatever their name, so a leftover backup shows up as one too many.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

constexpr const char* kUnformatted = "component A{x:1;}";
// Ends in a line break that kUnformatted lacks, so expected texts put a closing fence straight
// after it while the sources need their own "\n" in between.
constexpr const char* kFormatted = "component A {\n    x: 1;\n}\n";

TEST_F(ToolTest, NoPathsPrintsNothing) {
  auto [result, out] = run_printing({});
  EXPECT_TRUE(result);
  EXPECT_EQ(out, "");
}

// Covers how the extension picks the treatment. It is compared case-sensitively, so "a.TARNO" is
// copied, and a name whose only dot comes first, like ".tarno", has no extension. In "b.md" the
// fence is never closed, so the whole text is copied.
TEST_F(ToolTest, TreatmentByExtension) {
  struct Case {
    const char* name;
    std::string source;
    std::string printed;
  };
  const std::string md = std::string("text\n```tarno\n") + kUnformatted + "\n```\nmore ```tarno \nA{}\n```\n";
  const Case cases[] = {
      {"a.tarno", kUnformatted, kFormatted},
      {"a.txt", kUnformatted, kUnformatted},
      {".tarno", kUnformatted, kUnformatted},
      {"a.TARNO", kUnformatted, kUnformatted},
      {"noext", kUnformatted, kUnformatted},
      // The second fence has a space after the word: not a block.
      {"a.md", md, std::string("text\n```tarno\n") + kFormatted + "```\nmore ```tarno \nA{}\n```\n"},
      {"b.md", std::string("```tarno\n") + kUnformatted, std::string("```tarno\n") + kUnformatted},
      {"a.rs", std::string("fn x() { tarno!{") + kUnformatted + "} tarno! (component B{}) }",
       std::string("fn x() { tarno!{") + kFormatted + "} tarno! (component B { }\n) }"},
      // The blanks before a closing delimiter on its own line are the Rust file's.
      {"b.rs", std::string("fn x() {\n    tarno!{\n") + kUnformatted + "\n    }\n\ttarno![\n\t]\n}\n",
       std::string("fn x() {\n    tarno!{\n") + kFormatted + "    }\n\ttarno![\n\t]\n}\n"},
      // A body on lines of its own stays at the indent of its first line.
      {"c.rs", "fn x() {\n    tarno! {\n        // c\n        component A{x:1;}\n        component B{}\n    }\n}\n",
       "fn x() {\n    tarno! {\n        // c\n        component A {\n            x: 1;\n        }\n\n"
       "        component B { }\n    }\n}\n"},
      // A line outside that indent: the body is formatted as it stands.
      {"d.rs", "tarno! {\n    component A{x:1;}\n  component B{}\n}\n",
       "tarno! {\n    component A {\n    x: 1;\n}\n\ncomponent B { }\n}\n"},
      // A block in a list item stays in it: its lines at the fence's indent,
      // the closing fence where it stood.
      {"list.md", "- item\n  ```tarno\n  component A{x:1;}\n\n  component B{}\n  ```\n- next\n",
       "- item\n  ```tarno\n  component A {\n      x: 1;\n  }\n\n  component B { }\n  ```\n- next\n"},
      {"fence.md", std::string("```tarno\n") + kUnformatted + "\n   ```\n", std::string("```tarno\n") + kFormatted + "   ```\n"},
      // A line outside the fence's indent: the block is formatted as it stands.
      {"outside.md", std::string("  ```tarno\n") + kUnformatted + "\n```\n", std::string("  ```tarno\n") + kFormatted + "```\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = write(c.name, c.source);
    auto [result, out] = run_printing({path});
    // The message is read just on failure, since a successful result holds no error.
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    EXPECT_EQ(out, c.printed);
  }
}

TEST_F(ToolTest, FirstFailingPathStopsTheRun) {
  fs::path broken = write("broken.tarno", "component A { x: }");
  fs::path good = write("good.tarno", kUnformatted);
  fs::path missing = dir_ / "missing.tarno";
  // The broken file comes before the missing one, so InvalidData rather than NotFound shows that
  // the run stopped there.
  auto [result, out] = run_printing({good, broken, missing});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, IoErrorKind::InvalidData);
  // process_path replaces the message of any InvalidData error with this one, which names the
  // path.
  EXPECT_EQ(result.error().message, "Formatting " + broken.string() + " failed");
  // The first file and the broken one, as far as it goes, were printed.
  EXPECT_EQ(out.substr(0, std::string(kFormatted).size()), kFormatted);
  EXPECT_NE(out.find("x:"), std::string::npos);

  // With the missing file first, nothing is printed: the good file after it is never reached.
  auto [missing_result, missing_out] = run_printing({missing, good});
  ASSERT_FALSE(missing_result);
  EXPECT_EQ(missing_result.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(missing_out, "");

  // A directory can be opened read-only, so the failure comes from reading it, not from open().
  auto [dir_result, dir_out] = run_printing({dir_});
  ASSERT_FALSE(dir_result);
  EXPECT_EQ(dir_result.error().kind, IoErrorKind::IsADirectory);

  // The byte 0xff cannot occur in UTF-8.
  fs::path not_utf8 = write("bad.tarno", "component A { x: \"\xff\"; }");
  auto [utf8_result, utf8_out] = run_printing({not_utf8});
  ASSERT_FALSE(utf8_result);
  EXPECT_EQ(utf8_result.error().kind, IoErrorKind::InvalidData);
}

TEST_F(ToolTest, InPlaceRewritesEveryFile) {
  fs::path tarno = write("a.tarno", kUnformatted);
  fs::path text = write("a.txt", kUnformatted);
  // Mode 0640 keeps the owner's write bit, without which the in-place rewrite is refused, and is
  // unlikely to be the default for a new file, so a lost mode would be noticed.
  fs::permissions(tarno, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto [result, out] = run_printing({tarno, text}, true);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(out, "");
  EXPECT_EQ(read(tarno), kFormatted);
  // The text is copied unchanged for this extension, so the rewrite takes the path that makes no
  // backup.
  EXPECT_EQ(read(text), kUnformatted);
  EXPECT_EQ(fs::status(tarno).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(files_in_dir(), 2u) << "temporary file left behind";
}

TEST_F(ToolTest, InPlaceKeepsBrokenFileAndFollowsLinks) {
  const std::string broken_text = "component A {   x: }";
  fs::path broken = write("broken.tarno", broken_text);
  fs::path later = write("later.tarno", kUnformatted);
  // A syntax error makes process_path return before the rewrite, dropping the buffered output, and
  // ends the run before the second file.
  auto [result, out] = run_printing({broken, later}, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(read(broken), broken_text);
  EXPECT_EQ(read(later), kUnformatted);

  fs::path link = dir_ / "link.tarno";
  fs::create_symlink(later, link);
  auto [link_result, link_out] = run_printing({link}, true);
  ASSERT_TRUE(link_result);
  // The rewrite goes through the opened descriptor into the link's target. Renaming a new file
  // over the path would have replaced the link itself.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(later), kFormatted);
}

// The result has two levels: the outer one fails when formatting or writing fails, while the inner
// bool is true when the text had syntax errors.
TEST_F(ToolTest, ProcessTarnoCodeReportsSyntaxErrors) {
  std::string buffer;
  FileWriter writer(buffer);
  auto ok = process_tarno_code(kUnformatted, std::nullopt, writer);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*ok);
  EXPECT_EQ(buffer, kFormatted);

  // The first output also contains "component A", so without clearing, the last check would pass
  // whatever the second call wrote.
  buffer.clear();
  auto broken = process_tarno_code("component A { x: }", fs::path("x.tarno"), writer);
  ASSERT_TRUE(broken);
  // Syntax errors alone still yield a value here; process_path is what turns true into an error.
  EXPECT_TRUE(*broken);
  EXPECT_NE(buffer.find("component A"), std::string::npos);
}

}  // namespace
}  // namespace tarno_lsp::formatter
