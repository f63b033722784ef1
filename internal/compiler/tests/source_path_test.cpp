/*
 * Checks, through tables of cases, how text becomes a SourcePath and what its operations then
 * return. Inputs are built by the factory functions or by sp(), which picks URL or file from the
 * text. Results are compared mostly through debug(), whose text names the kind (File, Builtin or
 * Url) as well as the path, so a right path of the wrong kind still fails. The tests share no
 * state, and each loop traces its row so that a failure names the input.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler {
namespace {

// A written path or URL as the tests spell it: "builtin:/..." and URLs go
// through the URL conversion, anything else is a file path as given.
SourcePath sp(std::string_view text) {
  // A text that parses as a URL never reaches the file branch, so "builtin:/a" gives a Builtin,
  // while "c:/x" would give a File because its scheme is a single letter.
  if (auto url = parse_url(text)) return SourcePath::from_url(std::move(*url));
  return SourcePath::file(std::string(text));
}

// Lets a failed join share the result column with successful ones: "nothing" cannot equal a
// debug() text, which starts with the kind and a parenthesis.
std::string shown(const std::optional<SourcePath>& path) { return path ? path->debug() : "nothing"; }

TEST(SourcePath, ParseUrlNeedsASchemeOfTwoCharacters) {
  struct Case {
    std::string_view text;
    std::string_view url;  // empty: not a URL
  } cases[] = {
      {"https://example.com/a.tarno", "https://example.com/a.tarno"},
      {"HTTPS://Example.COM:443/a/./b/../c", "https://example.com/a/c"},
      {"http://h", "http://h/"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      {"file:///home/u/a b.tarno", "file:///home/u/a%20b.tarno"},
      {"file://localhost/tmp/a", "file:///tmp/a"},
      {"builtin:/widgets/std.tarno", "builtin:/widgets/std.tarno"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"  untitled:Untitled-1\n", "untitled:Untitled-1"},
      {"c:/Users/a.tarno", ""},
      {"c:\\dir\\f.tarno", ""},
      {"/home/u/a.tarno", ""},
      {"relative/a.tarno", ""},
      {"http://", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    EXPECT_EQ(url ? std::string(url->text()) : "", c.url);
  }
}

// A ".." removes the component before it. With nothing to remove it is kept in a relative path and
// dropped at the root: in "../x/../../y" the first later ".." cancels x and the second stays,
// giving "../../y", while "/../a" gives "/a". A path that cancels out becomes ".", but an empty
// one stays empty.
TEST(SourcePath, CleanPathIsLexical) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a/./b/../c", "a/c"},
      {"../x/../../y", "../../y"},
      {"/../a", "/a"},
      {"a/..", "."},
      {"", ""},
      {"./", "."},
      {"/..", "/"},
      {"a/b/../../..", ".."},
      {"a//b/", "a/b"},
      {"/a/./b/../c.tarno", "/a/c.tarno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Comparing the native text is strict: a doubled or trailing slash left in the result would
    // fail the row.
    EXPECT_EQ(clean_path(std::string(c.in)).native(), c.out);
  }
}

// Absolute means a leading slash or backslash, a drive letter with colon and slash, or a URL, even
// one without slashes such as "untitled:Untitled-1". "c:a" is relative to the drive's current
// directory, and "1:/a" has neither a drive letter nor a valid scheme.
TEST(SourcePath, IsAbsolutePath) {
  struct Case {
    std::string_view text;
    bool absolute;
  } cases[] = {
      {"/a", true},          {"\\a", true},  {"c:\\a", true}, {"c:/a", true}, {"untitled:Untitled-1", true},
      {"https://h/a", true}, {"c:a", false}, {"1:/a", false}, {"a/b", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_absolute_path(c.text), c.absolute);
  }
}

TEST(SourcePath, ConversionFromUrls) {
  struct Case {
    std::string_view url, debug;
  } cases[] = {
      {"file:///tmp/./a/../b.tarno", R"(File("/tmp/b.tarno"))"},
      {"file://localhost/tmp/a", R"(File("/tmp/a"))"},
      {"file:///tmp/a%20b.tarno", R"(File("/tmp/a b.tarno"))"},
      {"file://server/share/a", R"(Url(ForeignUrl("file://server/share/a")))"},
      {"file://127.0.0.1/a", R"(Url(ForeignUrl("file://127.0.0.1/a")))"},
      {"builtin:/fluent/std-widgets.tarno", R"(Builtin("fluent/std-widgets.tarno"))"},
      {"builtin:///fluent/?q#f", R"(Builtin("fluent/"))"},
      {"untitled:Untitled-1", R"(Url(ForeignUrl("untitled:Untitled-1")))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(sp(c.url).debug(), c.debug);
  }
  EXPECT_EQ(sp("builtin:/fluent/std-widgets.tarno").display(), "builtin:/fluent/std-widgets.tarno");
  // from_path() resolves dots and recognises the builtin prefix, whereas file() keeps dots as
  // written, as the equality test below shows.
  EXPECT_EQ(SourcePath::from_path("sub/../a.tarno").debug(), R"(File("a.tarno"))");
  EXPECT_EQ(SourcePath::from_path("builtin:/a.tarno").debug(), R"(Builtin("a.tarno"))");
  // The byte FF cannot occur in UTF-8, so display() puts the replacement character U+FFFD, encoded
  // as EF BF BD, in its place.
  EXPECT_EQ(SourcePath::file("/p/\xFF.tarno").display(), "/p/\xEF\xBF\xBD.tarno");
}

// Only an absolute file path has a URL. '%', '#' and '?' must be escaped, or the way back would
// read them as an escape, a fragment or a query.
TEST(SourcePath, ToUrl) {
  struct Case {
    SourcePath path;
    std::string_view url;  // empty: nothing
  } cases[] = {
      {SourcePath::file("/abs"), "file:///abs"},
      {SourcePath::file("/"), "file:///"},
      {SourcePath::file("/a b/%#?.tarno"), "file:///a%20b/%25%23%3F.tarno"},
      {SourcePath::file("rel/a"), ""},
      {SourcePath::builtin("fluent/"), "builtin:/fluent/"},
      {sp("https://h/x"), "https://h/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.debug());
    auto url = c.path.to_url();
    EXPECT_EQ(url ? std::string(url->text()) : "", c.url);
    if (url) {
      EXPECT_EQ(SourcePath::from_url(*url), c.path);  // a round trip
    }
  }
}

// parent() always yields a path: the root, the empty path, a builtin directory and
// "untitled:Untitled-1" return themselves, so a loop climbing upwards must stop when the path no
// longer changes. For files the last component goes even if it is "..", so "/p/a/.." gives "/p/a".
// Builtin and hierarchical URL parents keep their trailing slash.
TEST(SourcePath, Parent) {
  struct Case {
    SourcePath path;
    std::string_view parent;
  } cases[] = {
      {SourcePath::file("a"), R"(File(""))"},
      {SourcePath::file("/a"), R"(File("/"))"},
      {SourcePath::file("/"), R"(File("/"))"},
      {SourcePath::file(""), R"(File(""))"},
      {SourcePath::file("/p/a/.."), R"(File("/p/a"))"},
      {SourcePath::builtin("fluent/std-widgets.tarno"), R"(Builtin("fluent/"))"},
      {SourcePath::builtin("fluent/"), R"(Builtin("fluent/"))"},
      {SourcePath::builtin("fluent"), R"(Builtin(""))"},
      {SourcePath::builtin(""), R"(Builtin(""))"},
      {SourcePath::builtin("fluent/./a.tarno"), R"(Builtin("fluent/"))"},
      {sp("scheme://host/a/b.tarno"), R"(Url(ForeignUrl("scheme://host/a/")))"},
      {sp("untitled:Untitled-1"), R"(Url(ForeignUrl("untitled:Untitled-1")))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.debug());
    EXPECT_EQ(c.path.parent().debug(), c.parent);
  }
}

// The left side counts as a directory even without a trailing slash. An absolute reference
// replaces a File or Builtin base, but on a Url base "/img/a.png", "//x" and "c:/x" stay on the
// same host and restart at its root. Surplus ".." in a builtin path is dropped: "fluent/" with
// "../../x" gives "x". A URL without a hierarchy cannot be joined.
TEST(SourcePath, Join) {
  struct Case {
    SourcePath directory;
    std::string_view reference, result;
  } cases[] = {
      {SourcePath::file("/proj"), "sub\\x.tarno", R"(File("/proj/sub/x.tarno"))"},
      {SourcePath::file("/proj"), "../x/./y", R"(File("/x/y"))"},
      {SourcePath::file("/proj/"), "", R"(File("/proj"))"},
      {SourcePath::builtin("fluent/"), "/etc/x", R"(File("/etc/x"))"},
      {SourcePath::builtin("fluent/"), "https://h/a", R"(Url(ForeignUrl("https://h/a")))"},
      {SourcePath::file("/proj"), "builtin:/a.tarno", R"(Builtin("a.tarno"))"},
      {SourcePath::file("/proj"), "file:///b/c", R"(File("/b/c"))"},
      {SourcePath::builtin("fluent/"), "../common/about-tarno.tarno", R"(Builtin("common/about-tarno.tarno"))"},
      {SourcePath::builtin("fluent/std-widgets.tarno"), "x.tarno", R"(Builtin("fluent/std-widgets.tarno/x.tarno"))"},
      {SourcePath::builtin("fluent/"), "../../x", R"(Builtin("x"))"},
      {SourcePath::builtin("fluent"), "std-widgets.tarno", R"(Builtin("fluent/std-widgets.tarno"))"},
      {SourcePath::builtin(""), "a.tarno", R"(Builtin("a.tarno"))"},
      {SourcePath::builtin("fluent/"), "sub/x.tarno", R"(Builtin("fluent/sub/x.tarno"))"},
      {SourcePath::builtin("fluent/"), "./x.tarno", R"(Builtin("fluent/x.tarno"))"},
      {SourcePath::builtin("fluent/"), "sub//x.tarno", R"(Builtin("fluent/sub//x.tarno"))"},
      {SourcePath::builtin("fluent/../common/"), "x.tarno", R"(Builtin("common/x.tarno"))"},
      {SourcePath::builtin("fluent/sub/"), "../../common/x.tarno", R"(Builtin("common/x.tarno"))"},
      {SourcePath::builtin("fluent"), "../common/a.tarno", R"(Builtin("common/a.tarno"))"},
      {SourcePath::builtin("fluent/"), "../", R"(Builtin(""))"},
      {sp("scheme://host/ui/"), "/img/a.png", R"(Url(ForeignUrl("scheme://host/img/a.png")))"},
      {sp("scheme://host/ui/"), "//x", R"(Url(ForeignUrl("scheme://host/x")))"},
      {sp("scheme://host/ui/"), "c:/x", R"(Url(ForeignUrl("scheme://host/c:/x")))"},
      {sp("scheme://host/ui"), "a b.png", R"(Url(ForeignUrl("scheme://host/ui/a%20b.png")))"},
      {sp("scheme://host/ui"), "", R"(Url(ForeignUrl("scheme://host/ui/")))"},
      {sp("untitled:Untitled-1"), "a.png", "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory.debug() + " + " + std::string(c.reference));
    EXPECT_EQ(shown(c.directory.join(c.reference)), c.result);
  }
}

// There is no name when the path ends in "..", is empty or the root, is a builtin ending in a
// slash, or has a last component that is not valid UTF-8.
TEST(SourcePath, FileName) {
  struct Case {
    SourcePath path;
    std::optional<std::string> name;
  } cases[] = {
      {SourcePath::file("/a/b.tarno"), "b.tarno"},
      {SourcePath::file("/a/.."), std::nullopt},
      {SourcePath::file("/"), std::nullopt},
      {SourcePath::file(""), std::nullopt},
      {SourcePath::file("/a/\xFF"), std::nullopt},
      {SourcePath::builtin("fluent/"), std::nullopt},
      {SourcePath::builtin("fluent/a.tarno"), "a.tarno"},
      {sp("scheme://host/a/b.png"), "b.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.debug());
    EXPECT_EQ(c.path.file_name(), c.name);
  }
}

// Files compare by component, so repeated and trailing slashes do not matter but dots do. Equal
// paths must hash alike, or the set below would keep duplicates.
TEST(SourcePath, EqualityOrderAndHashAgree) {
  EXPECT_EQ(SourcePath::file("a//b/"), SourcePath::file("a/b"));
  EXPECT_EQ(SourcePath::file("a//b/").hash(), SourcePath::file("a/b").hash());
  EXPECT_NE(SourcePath::file("./a"), SourcePath::file("a"));
  EXPECT_NE(SourcePath::file("a/../b"), SourcePath::file("b"));

  // File before Builtin before Url, whatever the texts.
  EXPECT_LT(SourcePath::file("/zzz"), SourcePath::builtin("aaa"));
  EXPECT_LT(SourcePath::builtin("zzz"), sp("aa://h/"));

  // Four entries collapse into two: both spellings of the file /p/a are equal, and so are the
  // builtin made directly and the one parsed from a URL.
  std::unordered_set<SourcePath> set{SourcePath::file("/p/a"), SourcePath::file("/p//a/"), SourcePath::builtin("a"),
                                     sp("builtin:/a")};
  EXPECT_EQ(set.size(), 2u);
  // builtin() drops a leading slash, and to_legacy_path() puts it back after the scheme.
  EXPECT_EQ(SourcePath::builtin("/x").debug(), R"(Builtin("x"))");
  EXPECT_EQ(SourcePath::builtin("x").to_legacy_path(), "builtin:/x");
}

}  // namespace
}  // namespace i_tarno_compiler
