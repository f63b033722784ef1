/*
 * Checks the two effects of document_highlight: the ranges it answers to the editor and the
 * message it sends to the preview. Each case puts the cursor at the ^, clears the preview messages
 * so far, makes the request and compares both outcomes as text. The two can differ: a name may be
 * highlighted while the preview is told to show nothing, and the preview is told even when the
 * answer is null.
 */
#include "lsp/language/highlights.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using ::testing::ElementsAre;
using testing::LanguageFixture;

TEST(Highlights, NamesAndIdsAreHighlightedAndThePreviewFollowsTheCursor) {
  struct Case {
    std::string marked;
    std::string answer;
    // The offset is where the element starts, not where the cursor is. With the cursor on Foo it
    // is 23, the start of Window, and on the id r it is 21, the start of Rectangle. With the
    // cursor on Window itself the name is highlighted but the url is null. For the property and
    // the comment the url is null and the offset 0.
    std::string preview;  // with "URI" for the document's
  };
  // An element type's name node holds the blank and comments after it; the
  // highlight covers the name alone.
  const Case cases[] = {
      {"component F^oo inherits Window { Rectangle { Text {} } }",
       R"([{"range":{"start":{"line":0,"character":10},"end":{"line":0,"character":13}}}])",
       R"({"HighlightFromEditor":{"url":"URI","offset":23}})"},
      {"component Foo inherits Win^dow { Rectangle { Text {} } }",
       R"([{"range":{"start":{"line":0,"character":23},"end":{"line":0,"character":29}}}])",
       R"({"HighlightFromEditor":{"url":null,"offset":23}})"},
      {"component Foo inherits Window { Rectangle { Te^xt {} } }",
       R"([{"range":{"start":{"line":0,"character":44},"end":{"line":0,"character":48}}}])",
       R"({"HighlightFromEditor":{"url":"URI","offset":44}})"},
      {"component Foo inherits Window { Rectangle { Te^xt /* a label */ {} } }",
       R"([{"range":{"start":{"line":0,"character":44},"end":{"line":0,"character":48}}}])",
       R"({"HighlightFromEditor":{"url":"URI","offset":44}})"},
      {"component Foo { r^ := Rectangle { x: r.width; } Text { y: r.y; } }",
       R"([{"range":{"start":{"line":0,"character":16},"end":{"line":0,"character":17}}},)"
       R"({"range":{"start":{"line":0,"character":36},"end":{"line":0,"character":37}}},)"
       R"({"range":{"start":{"line":0,"character":57},"end":{"line":0,"character":58}}}])",
       R"({"HighlightFromEditor":{"url":"URI","offset":21}})"},
      {"component Foo { property <int> x^; }", "null", R"({"HighlightFromEditor":{"url":null,"offset":0}})"},
      {"// a comm^ent\ncomponent Foo {}", "null", R"({"HighlightFromEditor":{"url":null,"offset":0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    auto cursor = fixture.open("a.tarno", c.marked);
    // Discards what opening the document may have sent, since the check below accepts exactly one
    // message.
    fixture.previewed();
    auto answer = document_highlight({fixture.uri("a.tarno"), cursor.position}, fixture.context);
    ASSERT_TRUE(answer);
    EXPECT_EQ(boost::json::serialize(*answer), c.answer);
    std::string preview = c.preview;
    // The document's URI differs with the fixture's folder, so it is filled in here; rows with a
    // null url have no mark to replace.
    if (auto at = preview.find("URI"); at != std::string::npos) preview.replace(at, 3, fixture.uri("a.tarno"));
    // One message per request, no more: a second one would fail the match.
    EXPECT_THAT(fixture.previewed(), ElementsAre("preview " + preview));
  }
}

TEST(Highlights, AnUnloadedDocumentStillTellsThePreview) {
  LanguageFixture fixture;
  auto answer = document_highlight({fixture.uri("none.tarno"), {0, 0}}, fixture.context);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  // The null url tells the preview to drop an earlier highlight, so a request for an unknown
  // document must not end before it is sent.
  EXPECT_THAT(fixture.previewed(), ElementsAre(R"(preview {"HighlightFromEditor":{"url":null,"offset":0}})"));
}

}  // namespace
}  // namespace tarno_lsp::language
