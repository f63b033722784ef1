#include "compiler/syntax/snippet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/syntax/snippet_lines.h"

namespace i_tarno_compiler {
namespace {

Report report_on(std::string_view source, std::size_t start, std::size_t end) {
  return Report{Level::Error, "t", "o", source, Annotation{start, end}};
}

TEST(Snippet, AnnotationsOverManyLinesShowEachLineOrFoldTheMiddle) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t start, end;
    std::string expected;
  };
  const Case cases[] = {
      {"three lines, one with a carriage return", "a\nbb\r\ncc\n", 0, 7,
       "error: t\n --> o:1:1\n  |\n1 | a\n  | ^\n2 | bb\n  | ^^\n3 | cc\n  | ^"},
      {"eight lines, the middle folded", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", 2, 17,
       "error: t\n --> o:2:1\n  |\n2 | 1\n  | ^\n3 | 2\n  | ^\n...\n8 | 7\n  | ^\n9 | 8\n  | ^"},
      {"the end of a text that ends with a line break", "ab\n", 3, 3, "error: t\n --> o:2:1\n  |\n2 |\n  | ^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render({report_on(c.text, c.start, c.end)}, false), c.expected);
  }
}

// Thousands of errors on one line of a megabyte: each report's line is found
// in the table and its column counted from a checkpoint, so the source is read
// a few times in all, not once per report.
TEST(Snippet, ManyReportsOnOneLongLineReadTheSourceAFewTimesOnly) {
  std::string text;
  while (text.size() < 1'000'000) text += "a\xC3\xA9";  // three bytes, two characters
  std::vector<Report> reports;
  const std::size_t count = 5000;
  for (std::size_t i = 0; i < count; ++i) reports.push_back(report_on(text, text.size() - 3 * (i * 199 % 300'000) - 3, 0));
  std::size_t bytes_read = 0;
  const std::string out = detail::render(reports, false, bytes_read);
  EXPECT_LT(bytes_read, 3 * text.size() + count * 10'000);
  // The last report's column: two characters for each three bytes before it.
  const std::size_t offset = reports.back().annotation->start;
  EXPECT_NE(out.rfind(" --> o:1:" + std::to_string(offset / 3 * 2 + 1) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace i_tarno_compiler
