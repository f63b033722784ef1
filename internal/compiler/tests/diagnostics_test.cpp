/*
 * Checks how byte offsets become line and column pairs and back, and how diagnostics built on
 * those positions are turned into text. The SourceFile tests come first because the rendered
 * reports rely on the same mapping for their line numbers and marks. The later tests cover
 * excerpts, control characters and colour. Those that print or ask about colour swap the process's
 * standard error descriptor and put it back afterwards, so they must not run alongside other
 * threads that write to it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler {
namespace {

// The path is fixed because the expected reports spell it out as /p/a.tarno.
SourceFile file_with(std::string text) {
  return std::make_shared<const SourceFileInner>(SourcePath::file("/p/a.tarno"), std::move(text));
}

// Lines and columns count from 1, which leaves {0, 0} free to mean an invalid offset. line_offsets
// leaves out the first line, whose start is 0: with line feeds at 2 and 6, the list is 3 and 7.
TEST(SourceFile, LineColumn) {
  SourceFile file = file_with("ab\ncd\r\nef");
  using P = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(file->line_column(Span::kInvalidOffset, ColumnUnit::Utf8), (P{0, 0}));
  EXPECT_EQ(file->line_column(0, ColumnUnit::Utf8), (P{1, 1}));
  EXPECT_EQ(file->line_column(2, ColumnUnit::Utf8), (P{1, 3}));
  EXPECT_EQ(file->line_column(3, ColumnUnit::Utf8), (P{2, 1}));
  EXPECT_EQ(file->line_column(5, ColumnUnit::Utf8), (P{2, 3}));  // the '\r' is still on line 2
  EXPECT_EQ(file->line_column(7, ColumnUnit::Utf8), (P{3, 1}));
  EXPECT_EQ(file->line_offsets(), (std::vector<std::size_t>{3, 7}));
}

// The accented letter is one UTF-16 unit and the emoji two, so x at byte 7 has column 1 + 1 + 2 =
// 4. Byte 8 is the end of the text and still has a column. Each of these offsets starts a
// character, so converting back must return it unchanged.
TEST(SourceFile, Utf16Columns) {
  // e-acute (2 bytes), an emoji above U+FFFF (4 bytes), x.
  SourceFile file = file_with("\n\xC3\xA9\xF0\x9F\x98\x80x");
  using P = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(file->line_column(1, ColumnUnit::Utf16), (P{2, 1}));
  EXPECT_EQ(file->line_column(3, ColumnUnit::Utf16), (P{2, 2}));
  EXPECT_EQ(file->line_column(7, ColumnUnit::Utf16), (P{2, 4}));
  EXPECT_EQ(file->line_column(8, ColumnUnit::Utf16), (P{2, 5}));
  for (std::size_t offset : {1, 3, 7, 8}) {
    auto [line, column] = file->line_column(offset, ColumnUnit::Utf16);
    EXPECT_EQ(file->offset(line, column, ColumnUnit::Utf16), offset);
  }
}

TEST(SourceFile, Utf16ColumnsDeepInALongLine) {
  // 3,000 times "é😀" (6 bytes, 3 units) on the second line, then "x".
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "\xC3\xA9\xF0\x9F\x98\x80";
  SourceFile file = file_with("a\n" + line + "x\ny");
  using P = std::pair<std::size_t, std::size_t>;
  // The second line starts at byte 2, and 1000 repeats take 6000 bytes but 3000 units, hence
  // column 3001. Three bytes further on is the second byte of the emoji, which begins at column
  // 3002.
  EXPECT_EQ(file->line_column(2 + 6 * 1000, ColumnUnit::Utf16), (P{2, 3001}));
  EXPECT_EQ(file->line_column(2 + 6 * 1000 + 3, ColumnUnit::Utf16), (P{2, 3002}));  // inside the emoji: its start
  EXPECT_EQ(file->line_column(2 + 6 * 3000, ColumnUnit::Utf16), (P{2, 9001}));
  EXPECT_EQ(file->line_column(2 + 6 * 3000 + 2, ColumnUnit::Utf16), (P{3, 1}));
  EXPECT_EQ(file->offset(2, 9001, ColumnUnit::Utf16), 2u + 6 * 3000);
}

TEST(SourceFile, OffsetOfLineAndColumn) {
  SourceFile file = file_with("ab\ncd\nef");
  EXPECT_EQ(file->offset(1, 1, ColumnUnit::Utf8), 0u);
  EXPECT_EQ(file->offset(0, 2, ColumnUnit::Utf8), 1u);
  EXPECT_EQ(file->offset(2, 2, ColumnUnit::Utf8), 4u);
  EXPECT_EQ(file->offset(9, 2, ColumnUnit::Utf8), 8u);   // past the last line: the end of the text
  EXPECT_EQ(file->offset(1, 9, ColumnUnit::Utf16), 2u);  // past the line's end: that end
  EXPECT_EQ(file_with("")->offset(1, 3, ColumnUnit::Utf16), 0u);
  EXPECT_EQ(file->offset(2, 0, ColumnUnit::Utf8), 5u);  // column 0 wraps past the end of the line
}

// The string literal is split before "b" because a hex escape takes every hex digit that follows,
// and b is one. The bytes are a at 0, the emoji at 1 to 4, b at 5, the line break at 6 and 7, and
// xy at 8 and 9. A column past a line's end stops before its line break, and a line past the last
// gives the text's length, 10.
TEST(SourceFile, OffsetsClampLikeProtocolPositions) {
  // An emoji (4 bytes, 2 UTF-16 units), then a CRLF line and a last line.
  SourceFile file = file_with("a\xF0\x9F\x98\x80" "b\r\nxy");
  struct Case {
    std::size_t line, column;
    ColumnUnit unit;
    std::size_t offset;
  };
  const Case cases[] = {
      {1, 3, ColumnUnit::Utf16, 1},  // between the halves of the pair: its start
      {1, 4, ColumnUnit::Utf16, 5},
      {1, 3, ColumnUnit::Utf8, 1},   // inside the UTF-8 sequence: its start
      {1, 6, ColumnUnit::Utf8, 5},
      {1, 9, ColumnUnit::Utf8, 6},   // past the end: before the "\r\n"
      {2, 3, ColumnUnit::Utf16, 10},
      {3, 1, ColumnUnit::Utf16, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column));
    EXPECT_EQ(file->offset(c.line, c.column, c.unit), c.offset);
  }
}

TEST(Diagnostic, DisplayForm) {
  SourceFile file = file_with("a\nb\nc");
  Diagnostic d{"Syntax error", {file, Span{4, 1}}, DiagnosticLevel::Error};
  EXPECT_EQ(d.to_string(), "/p/a.tarno:3: Syntax error");
  Diagnostic invalid{"m", {file, Span::invalid()}, DiagnosticLevel::Error};
  EXPECT_EQ(invalid.to_string(), "/p/a.tarno:0: m");
  Diagnostic empty_text{"m", {file_with(""), Span{0, 0}}, DiagnosticLevel::Error};
  EXPECT_EQ(empty_text.to_string(), "/p/a.tarno:1: m");
  Diagnostic no_file{"bare", {}, DiagnosticLevel::Warning};
  EXPECT_EQ(no_file.to_string(), "bare");
}

TEST(BuildDiagnostics, PushesAndDiscarded) {
  SourceFile file = file_with("x");
  SourceLocation at{file, Span{0, 1}};
  BuildDiagnostics diags;
  EXPECT_FALSE(diags.has_errors());
  // An empty last argument ends the message after "deprecated"; other text is added after a colon.
  // Neither these warnings nor the note may make has_errors true.
  diags.push_member_deprecation_warning("property", "old", "", at);
  diags.push_member_deprecation_warning("callback", "cb", "Please use 'new' instead", at);
  diags.push_note("n", at);
  ASSERT_EQ(diags.size(), 3u);
  EXPECT_EQ(diags.diagnostics()[0].message, "The property 'old' has been deprecated");
  EXPECT_EQ(diags.diagnostics()[1].message, "The callback 'cb' has been deprecated: Please use 'new' instead");
  EXPECT_EQ(diags.diagnostics()[2].level, DiagnosticLevel::Note);
  EXPECT_FALSE(diags.has_errors());

  // The discarded object carries one dummy error, so code that expects a failure to have been
  // reported still finds has_errors true. It has no file and no valid span to point at.
  BuildDiagnostics discarded = BuildDiagnostics::discarded();
  ASSERT_EQ(discarded.size(), 1u);
  EXPECT_TRUE(discarded.has_errors());
  EXPECT_EQ(discarded.diagnostics()[0].message, "Dummy error because some of the code asserts there was an error");
  EXPECT_FALSE(discarded.diagnostics()[0].location.source_file);
  EXPECT_FALSE(discarded.diagnostics()[0].location.span.is_valid());
}

TEST(BuildDiagnostics, StyledRendering) {
  SourceFile file = file_with("component A {\n  x: 1\n}\n");
  BuildDiagnostics diags;
  // The second line starts at byte 14 and its six characters end at 19, so byte 20 is column 7 and
  // the mark falls just after the last character.
  diags.push_error_with_span("Syntax error: expected ';'", {file, Span{20, 1}});  // at the line feed
  diags.push_warning("no text here",
                     SourceLocation{std::make_shared<const SourceFileInner>(SourcePath::file("/q.tarno")), Span{0, 0}});
  diags.push_error_with_span("no file", {});
  std::string plain = diags.to_styled_string(false);
  // A file without text gives only its path, with no line, column or excerpt. Reports are
  // separated by an empty line, and the last one ends without a line feed.
  EXPECT_EQ(plain,
            "error: Syntax error: expected ';'\n"
            " --> /p/a.tarno:2:7\n"
            "  |\n"
            "2 |   x: 1\n"
            "  |       ^\n"
            "\n"
            "warning: no text here\n"
            " --> /q.tarno\n"
            "\n"
            "error: no file");
  std::string colored = diags.to_styled_string(true);
  EXPECT_NE(colored.find("\x1b["), std::string::npos);
  EXPECT_EQ(BuildDiagnostics().to_styled_string(false), "");
}

// A long line is shown as a window around the mark, cut ends marked, so one
// report stays short whatever the line's length; the column stays the true one.
TEST(BuildDiagnostics, LongLinesAreShownAsAWindowAroundTheMark) {
  // The window holds 120 characters: 40 before the mark, the mark itself and 79 after it. Near
  // either end of the line it takes more from the other side, so a mark at the very end has 119
  // before it. The mark is indented by three more columns when the left side is cut, to make room
  // for the dots.
  struct Case {
    const char* what;
    std::string text;
    std::size_t offset;
    std::string expected;
  };
  const std::string long_line = std::string(1000, 'a') + "?" + std::string(1000, 'b');
  const Case cases[] = {
      {"cut on both sides", long_line, 1000,
       " --> /p/a.tarno:1:1001\n  |\n1 | ..." + std::string(40, 'a') + "?" + std::string(79, 'b') + "...\n  |    " +
           std::string(40, ' ') + "^"},
      {"near the start", "x?" + std::string(1000, 'b'), 1,
       " --> /p/a.tarno:1:2\n  |\n1 | x?" + std::string(118, 'b') + "...\n  |  ^"},
      {"near the end", std::string(1000, 'a') + "?", 1000,
       " --> /p/a.tarno:1:1001\n  |\n1 | ..." + std::string(119, 'a') + "?\n  |    " + std::string(119, ' ') + "^"},
      {"characters, not bytes", std::string(300, 'a') + "\xC3\xA9" + std::string(300, 'b'), 300,
       " --> /p/a.tarno:1:301\n  |\n1 | ..." + std::string(40, 'a') + "\xC3\xA9" + std::string(79, 'b') +
           "...\n  |    " + std::string(40, ' ') + "^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildDiagnostics diags;
    diags.push_error_with_span("bad", {file_with(c.text), Span{c.offset, 1}});
    EXPECT_EQ(diags.to_styled_string(false), "error: bad\n" + c.expected);
  }
  BuildDiagnostics huge;
  huge.push_error_with_span("bad", {file_with(std::string(10'000'000, 'a')), Span{5'000'000, 1}});
  EXPECT_LT(huge.to_styled_string(false).size(), 400u);
}

// Standard error turned into a pseudo-terminal for the scope's lifetime.
class StderrOnTerminal {
 public:
  // Any early return leaves saved_ at -1, so ok() is false and standard error is untouched. The
  // old descriptor is duplicated before dup2 replaces it, as nothing else would keep it open. The
  // slave can then be closed because standard error now refers to the same terminal. O_NOCTTY
  // keeps that terminal from becoming the controlling terminal of the test process.
  StderrOnTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    saved_ = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
    close(slave);
  }
  // Standard error goes back to its old target before the master side is closed. The two checks
  // are separate because a constructor that stopped halfway may have opened only the master.
  ~StderrOnTerminal() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return saved_ >= 0; }

 private:
  int master_ = -1;
  int saved_ = -1;
};

TEST(BuildDiagnostics, ControlCharactersOfTheSourceAreSpelledOut) {
  // An escape sequence in a hostile file must not reach the terminal as one.
  SourceFile file =
      std::make_shared<const SourceFileInner>(SourcePath::file("/p/\x1b[2Ja.tarno"), std::string("x: \x1b[31m\tb;\n"));
  BuildDiagnostics diags;
  // The reported column counts source characters, so b at byte 9 is column 10. The mark follows
  // the text as shown instead: 3 characters, 6 for the spelled-out escape, 4 for "[31m" and 4 for
  // the tab put b after 17 columns.
  diags.push_error_with_span("bad \x07", {file, Span{9, 1}});  // the 'b'
  EXPECT_EQ(diags.to_styled_string(false),
            "error: bad \\u{7}\n"
            " --> /p/\\u{1b}[2Ja.tarno:1:10\n"
            "  |\n"
            "1 | x: \\u{1b}[31m    b;\n"
            "  |                  ^");
}

// What `print` writes to standard error.
std::string captured_stderr(const std::function<void()>& print) {
  // The flush before dup2 keeps earlier output out of the temporary file, and the one after print
  // makes sure the new output reaches it before standard error is restored. The duplicated
  // descriptor shares its position with the file, so the file must be rewound before reading.
  std::FILE* file = std::tmpfile();
  int saved = dup(STDERR_FILENO);
  std::fflush(stderr);
  dup2(fileno(file), STDERR_FILENO);
  print();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
  std::fclose(file);
  return out;
}

TEST(BuildDiagnostics, PrintsToStandardErrorWithATrailingNewline) {
  // With no diagnostics nothing is written, not even the final newline.
  EXPECT_EQ(captured_stderr([] { BuildDiagnostics().print_styled_if_terminal(); }), "");
  std::string printed = captured_stderr([] {
    BuildDiagnostics diags;
    diags.push_error_with_span("bad", {});
    std::move(diags).print_styled_if_terminal();
  });
  EXPECT_EQ(printed, "error: bad\n");  // not a terminal: no colour
}

// An empty NO_COLOR counts as unset, so only a value with text in it turns colour off. Without a
// terminal there is no colour either way.
TEST(BuildDiagnostics, ColourOnlyOnATerminalWithoutNoColor) {
  struct Case {
    const char* no_color;  // null: unset
    bool terminal;
    bool color;
  } cases[] = {
      {nullptr, true, true}, {"", true, true}, {"1", true, false}, {nullptr, false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.no_color ? c.no_color : "(unset)") << " terminal=" << c.terminal);
    if (c.no_color)
      setenv("NO_COLOR", c.no_color, 1);
    else
      unsetenv("NO_COLOR");
    bool color;
    if (c.terminal) {
      // The object lives only inside this block, so standard error is restored before the
      // expectation below can report a failure through it.
      StderrOnTerminal terminal;
      if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal here";
      color = stderr_wants_color();
    } else {
      // Pointing standard error at /dev/null makes the result the same when the tests themselves
      // are started from a terminal.
      int saved = dup(STDERR_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      color = stderr_wants_color();
      dup2(saved, STDERR_FILENO);
      close(null);
      close(saved);
    }
    EXPECT_EQ(color, c.color);
  }
  unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace i_tarno_compiler
