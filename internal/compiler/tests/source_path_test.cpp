#include <gtest/gtest.h>

#include "compiler/source_path.h"

namespace i_tarno_compiler::source_path {
namespace {

TEST(SourcePath, ParseUrlNeedsASchemeLongerThanOneCharacter) {
  struct Case {
    std::string_view text;
    bool is_url;
  } cases[] = {
      {"https://example.com/a.tarno", true},
      {"file:///home/u/a.tarno", true},
      {"builtin:/widgets/std.tarno", true},
      {"c:/Users/a.tarno", false},
      {"C:\\Users\\a.tarno", false},
      {"/home/u/a.tarno", false},
      {"relative/a.tarno", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_url(c.text).has_value(), c.is_url);
  }
}

TEST(SourcePath, CleanPathIsLexical) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"/a/./b/../c.tarno", "/a/c.tarno"},
      {"a/b/../../c", "c"},
      {"../a/../b", "../b"},
      {"/../a", "/a"},
      {"./", "."},
      {"a//b", "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_path(std::string(c.in)).display(), c.out);
  }
}

TEST(SourcePath, FromUrlAndDisplay) {
  EXPECT_EQ(SourcePath::from(*parse_url("file:///tmp/a%20b.tarno")), SourcePath::file("/tmp/a b.tarno"));
  EXPECT_EQ(SourcePath::from(*parse_url("builtin:/fluent/std.tarno")).display(), "builtin:/fluent/std.tarno");
  SourcePath remote = SourcePath::from(*parse_url("https://example.com/x.tarno"));
  ASSERT_TRUE(remote.as_url());
  EXPECT_EQ(remote.display(), "https://example.com/x.tarno");
  EXPECT_EQ(SourcePath::file("/p/\xFF.tarno").display(), "/p/\xEF\xBF\xBD.tarno");  // shown lossily
  EXPECT_TRUE(SourcePath().empty());
}

}  // namespace
}  // namespace i_tarno_compiler::source_path
