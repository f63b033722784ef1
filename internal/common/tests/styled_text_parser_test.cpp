// The styled-text parser: paragraphs, spans and links from the Markdown subset and its two
// HTML tags, interpolated arguments, and every error found without aborting.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/styled_text.h"

namespace i_tarno_common {
namespace {

using Kind = StyledTextParseErrorKind;

// A paragraph rendered back as text: `[style:text]` marks each span, `{url:text}` each link,
// so a case reads as its expected markup. Spans are listed in the order they closed.
std::string describe(const StyledTextParagraph& paragraph) {
  static const char* names[] = {"em", "strong", "strike", "code", "link", "u", "color"};
  std::string out = paragraph.text;
  for (const FormattedSpan& span : paragraph.formatting) {
    out += " [" + std::string(names[static_cast<int>(span.style.kind)]);
    if (span.style.kind == StyleKind::color) out += "#" + std::to_string(span.style.color);
    out += ":" + paragraph.text.substr(span.range.start, span.range.end - span.range.start) + "]";
  }
  for (const StyledTextLink& link : paragraph.links)
    out += " {" + link.url + ":" + paragraph.text.substr(link.range.start, link.range.end - link.range.start) + "}";
  return out;
}

struct Parsed {
  std::vector<std::string> paragraphs;
  std::vector<std::string> errors;
};

Parsed parse(std::string_view source, std::vector<std::vector<StyledTextParagraph>> arguments = {}) {
  std::vector<std::span<const StyledTextParagraph>> spans(arguments.begin(), arguments.end());
  StyledTextParseResult result = parse_interpolated(source, spans);
  Parsed parsed;
  for (const StyledTextParagraph& paragraph : result.paragraphs) parsed.paragraphs.push_back(describe(paragraph));
  for (const StyledTextParseError& error : result.errors) parsed.errors.push_back(error.message());
  return parsed;
}

struct Case {
  const char* source;
  std::vector<std::string> paragraphs;
  std::vector<std::string> errors;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parsed parsed = parse(c.source);
    EXPECT_EQ(parsed.paragraphs, c.paragraphs);
    EXPECT_EQ(parsed.errors, c.errors);
  }
}

TEST(StyledTextParser, MarkdownSpansAndLines) {
  check({
      {"", {}, {}},
      {"Hello *world*", {"Hello world [em:world]"}, {}},
      {"**b** ~~s~~ `c`", {"b s c [strong:b] [strike:s] [code:c]"}, {}},
      {"a\nb", {"a", "b"}, {}},
      {"a\n\nb", {"a", "b"}, {}},
      {"a  \nb", {"a", "b"}, {}},
      {"**x", {"**x"}, {}},
      {"[*a* b](u)", {"a b [em:a] [link:a b] {u:a}"}, {}},
      {"[x](http://e.org/?a&amp;b)", {"x [link:x] {http://e.org/?a&b:x}"}, {}},
      {"a &amp; b &#x41;", {"a & b A"}, {}},
      {"*a\nb*", {"a [em:a]", "b [em:b]"}, {}},
  });
}

TEST(StyledTextParser, Lists) {
  check({
      {"- x\n- y", {"\u2022 x", "\u2022 y"}, {}},
      {"1. x\n2. y", {"1. x", "2. y"}, {}},
      {"3. x\n9. y", {"3. x", "4. y"}, {}},
      {"- x\n    - y", {"\u2022 x", "    \u25E6 y"}, {}},
      {"- x\n\n- y", {"\u2022 ", "x", "\u2022 ", "y"}, {}},
  });
}

// Each paragraph holds its own indentation, and a span left open over many lines is kept in
// each of them: lists nested without end and spans nested over many lines would make text
// and spans of the square of the source's length, so both have a bound.
TEST(StyledTextParser, DeepListsAndSpansOverManyLinesStayWithinTheirBounds) {
  // A span over lines, in a list item's continuation: each line from after its indentation.
  check({{"- *a\n  b*", {"\u2022 a [em:a]", "b [em:b]"}, {}}});

  std::string deep;
  for (int level = 0; level < 40; ++level) deep += "- ";
  Parsed lists = parse(deep + "x");
  ASSERT_EQ(lists.paragraphs.size(), 40u);
  EXPECT_EQ(lists.paragraphs[30], std::string(30 * 4, ' ') + "\u2022 ");
  EXPECT_EQ(lists.paragraphs[31], std::string(31 * 4, ' ') + "\u25E6 ");
  EXPECT_EQ(lists.paragraphs[32], std::string(31 * 4, ' ') + "\u25E6 ");
  EXPECT_EQ(lists.paragraphs[39], std::string(31 * 4, ' ') + "\u25E6 x");
  EXPECT_EQ(lists.errors, std::vector<std::string>{"Lists nested more than 32 deep are indented as those 32 deep"});

  // 500 strong spans nested around 201 lines: 100,500 spans, past the bound.
  std::string nested = std::string(1000, '*') + "a";
  for (int line = 0; line < 200; ++line) nested += "\nb";
  nested += std::string(1000, '*');
  StyledTextParseResult result = parse_interpolated(nested, {});
  ASSERT_EQ(result.paragraphs.size(), 201u);
  std::size_t spans = 0;
  for (const StyledTextParagraph& paragraph : result.paragraphs) {
    spans += paragraph.formatting.size();
    for (const FormattedSpan& span : paragraph.formatting) EXPECT_EQ(paragraph.text.substr(span.range.start), paragraph.text);
  }
  EXPECT_EQ(spans, 100'000u);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].message(), "The text has more than 100000 styled spans: the rest are left out");
}

TEST(StyledTextParser, UnsupportedMarkdownKeepsItsText) {
  check({
      {"# Title", {"Title"}, {"Markdown headings are not supported", "Paragraph not started"}},
      {"> q", {"q"}, {"Markdown block quotes are not supported"}},
      {"```\ncode\n```", {"code\n"}, {"Markdown code blocks are not supported", "Paragraph not started"}},
      {"![alt](i.png)", {"alt"}, {"Markdown images are not supported"}},
      {"a\n\n---", {"a"}, {"Markdown horizontal rules are not supported"}},
      {"<div>\nx\n</div>",
       {},
       {"Markdown HTML blocks (<div>) are not supported", "Markdown HTML blocks (x) are not supported",
        "Markdown HTML blocks (</div>) are not supported"}},
  });
}

TEST(StyledTextParser, HtmlTags) {
  check({
      {"<u>x</u>", {"x [u:x]"}, {}},
      {"a <font color=\"#ff0000\">x</font>", {"a x [color#4294901760:x]"}, {}},
      {"<font color=red>x</font>", {"x [color#4294901760:x]"}, {}},
      {"<font color='nope'>x</font>", {"x [color#0:x]"}, {"Invalid color value 'nope'"}},
      {"<font>x</font>", {"x"}, {"Missing color attribute in html <font>"}},
      {"<b>x</b>", {"x"}, {"HTML tag <b> is not supported"}},
      {"<u>x</font>", {"x [u:x]"},
       {"Closing html tag doesn't match the opening tag. Expected </u>, got </font>"}},
      {"<u size=1>x</u>", {"x [u:x]"}, {"Unexpected size attribute in html <u size=1>"}},
      // The end of the emphasis closes the underline; the emphasis is left open, unapplied.
      {"*a <u>b* c</u>", {"a b c [u:b]"}, {"HTML tag </u> overlaps with markdown formatting"}},
      {"x</u>", {"x"}, {"Spans are unbalanced: stack already empty when popped"}},
      {"<u>x", {"x"}, {"Unterminated tag"}},
  });
}

TEST(StyledTextParser, Interpolation) {
  const std::string p(styled_text_placeholder);
  StyledTextParagraph bold{"B", {{{0, 1}, Style::of(StyleKind::strong)}}, {}};
  struct InterpolationCase {
    std::string source;
    std::vector<std::vector<StyledTextParagraph>> arguments;
    std::vector<std::string> paragraphs;
    std::vector<std::string> errors;
  };
  const InterpolationCase cases[] = {
      {"a " + p + " c", {{bold}}, {"a B c [strong:B]"}, {}},
      {"*" + p + "*", {{bold}}, {"B [strong:B] [em:B]"}, {}},
      {p + p, {{bold}}, {"B [strong:B]"},
       {"Argument index 1 out of range: 1 arguments provided",
        "Format string contains 2 placeholders, but 1 arguments were provided"}},
      {"x", {{bold}}, {"x"}, {"Format string contains 0 placeholders, but 1 arguments were provided"}},
      {p, {{bold, {"second", {}, {}}}}, {"B [strong:B]"},
       {"Interpolating multiple styled text paragraphs is not currently implemented"}},
      {p, {{}}, {""}, {}},
      {"<font color=\"" + p + "\">x</font>", {{{"#00ff00", {}, {}}}}, {"x [color#4278255360:x]"}, {}},
      {"[l](" + p + ")", {{{"u", {}, {}}}}, {"l [link:l] {u:l}"}, {}},
  };
  for (const InterpolationCase& c : cases) {
    SCOPED_TRACE(c.source);
    Parsed parsed = parse(c.source, c.arguments);
    EXPECT_EQ(parsed.paragraphs, c.paragraphs);
    EXPECT_EQ(parsed.errors, c.errors);
  }
}

// md4c closes the code span of this text twice, the second time in the
// paragraph its line break began: every span must still lie in its paragraph.
TEST(StyledTextParser, ACodeSpanClosedTwiceStaysInsideItsParagraph) {
  const std::string source("\0\0`\0`<\nI:`>`", 12);
  StyledTextParseResult result = parse_interpolated(source, {});
  for (const StyledTextParagraph& paragraph : result.paragraphs) {
    for (const FormattedSpan& span : paragraph.formatting) {
      EXPECT_LE(span.range.start, span.range.end);
      EXPECT_LE(span.range.end, paragraph.text.size());
    }
  }
}

TEST(StyledTextParser, ErrorRangesPointIntoTheSource) {
  std::string source = "ok <b>x</b>";
  StyledTextParseResult result = parse_interpolated(source, {});
  ASSERT_EQ(result.errors.size(), 1u);
  ASSERT_TRUE(result.errors[0].range);
  EXPECT_EQ(result.errors[0].range->start, 3u);
  source = "<u>x";
  EXPECT_EQ(parse_interpolated(source, {}).errors.at(0).range, std::nullopt);
}

// A caller's text need not be followed by anything readable: each source ends flush
// against an unreadable page, where a read past its end faults.
TEST(StyledTextParser, ReadsNothingPastTheEndOfTheSource) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* base = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  for (std::string_view source : {"1", "12", "a\n1", "<u>x</u> <font color=\"#f00\">y\n00", "1. item\n2"}) {
    SCOPED_TRACE(source);
    char* start = base + page - source.size();
    std::memcpy(start, source.data(), source.size());
    StyledTextParseResult result = parse_interpolated(std::string_view(start, source.size()), {});
    EXPECT_FALSE(result.paragraphs.empty());
  }
  munmap(mapped, 2 * page);
}

}  // namespace
}  // namespace i_tarno_common
