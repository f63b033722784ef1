/*
 * Opens short marked documents in an in-process server state and compares what a hover answers at
 * the cursor. The hovered helper loads the text, asks hover_request and flattens the answer to one
 * string, so that tables of cases compare plain text. The test of states also asks goto_definition
 * at the same cursor, and the preview test reads the messages the fixture recorded. The last tests
 * need no document: they call the text cleaning, the fencing and the base type lookups directly.
 */
#include "lsp/language/hover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "lsp/language/definition.h"
#include "lsp/language/hover_request.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LanguageFixture;
using testing::strip_cursor;

// "kind: value" of the hover at the cursor, or "null".
std::string hovered(LanguageFixture& fixture, std::string_view marked) {
  // Loading also empties the preview log, so what is in it afterwards was sent by the hover.
  auto cursor = fixture.open("a.tarno", marked);
  auto answer = hover_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
  // An error is recorded as a failure here before it turns into "null", so a case that expects
  // "null" still fails on an error.
  EXPECT_TRUE(answer);
  if (!answer || answer->is_null()) return "null";
  const auto& contents = answer->at("contents");
  return std::string(contents.at("kind").as_string()) + ": " + std::string(contents.at("value").as_string());
}

TEST(Hover, ShowsTheDeclarationWithTheCommentsAboveIt) {
  struct Case {
    std::string marked;
    std::string hover;
  };
  // A comment belongs to the declaration when it stands on the lines directly above it: a blank
  // line cuts it off, and one that trails the previous declaration is not taken. The shown text
  // leaves out `in` but keeps `pure`. A callback answers at its use and gives null at its own
  // declaration.
  const Case cases[] = {
      {"component A {\n    // The width.\n    // In pixels.\n    in property <int> foo;\n"
       "    property <int> bar: f^oo;\n}\n",
       "markdown: ```tarno\n// The width.\n// In pixels.\nproperty <int> foo\n```"},
      {"component A {\n    // Far away.\n\n    in property <int> foo;\n    property <int> bar: f^oo;\n}\n",
       "markdown: ```tarno\nproperty <int> foo\n```"},
      {"component A {\n    // Upper.\n\n    // Lower.\n    in property <int> foo;\n    property <int> bar: f^oo;\n}\n",
       "markdown: ```tarno\n// Lower.\nproperty <int> foo\n```"},
      {"component A {\n    property <int> x; // trailing\n    in property <int> foo;\n"
       "    property <int> bar: f^oo;\n}\n",
       "markdown: ```tarno\nproperty <int> foo\n```"},
      {"component A {\n    pure callback c^b(count: int) -> bool;\n    callback other(int, string);\n}\n", "null"},
      {"component A {\n    pure callback cb(count: int) -> bool;\n    init => { c^b(1); }\n}\n",
       "markdown: ```tarno\npure callback cb(count: int) -> bool\n```"},
      {"component A {\n    callback other(int, string);\n    init => { oth^er(1, \"\"); }\n}\n",
       "markdown: ```tarno\ncallback other(int, string)\n```"},
      {"component A { property <i^nt> x; }", "plaintext: int"},
      {"global G { in property <int> x; }\ncomponent A { property <int> y: G^.x; }",
       "markdown: ```tarno\nglobal G\n```"},
      {"component A { r := Rectangle { x: r^.y; } }", "markdown: ```tarno\nr := Rectangle { /*...*/ }\n```"},
      {"component A { Rectangle { x: 4^2px; } }", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    EXPECT_EQ(hovered(fixture, c.marked), c.hover);
  }
}

// The names after `animate` and in states show what they animate or set,
// and link to its declaration.
TEST(Hover, NamesAfterAnimateAndInStatesShowTheirPropertyAndLinkToIt) {
  // `@N` is where case N puts the cursor.
  const std::string document =
      "component Base inherits Rectangle {\n"
      "    // How far.\n"
      "    in-out property <int> value;\n"
      "}\n"
      "export component Main inherits Base {\n"
      "    // The level.\n"
      "    in-out property <int> level: b.value;\n"
      "    b := Base { }\n"
      "    animate l@1evel { duration: 100ms; }\n"
      "    states [\n"
      "        big when level > 1: {\n"
      "            b@2.v@3alue: 10;\n"
      "            l@4evel: 5;\n"
      "            in { animate b@5.v@6alue, l@7evel, b@8ackground { duration: 200ms; } }\n"
      "        }\n"
      "    ]\n"
      "}\n";
  const std::string level = "markdown: ```tarno\n// The level.\nproperty <int> level\n```";
  const std::string value = "markdown: ```tarno\n// How far.\nproperty <int> value\n```";
  const std::string element = "markdown: ```tarno\nb := Base { /*...*/ }\n```";
  const std::string level_at = R"({"line":6,"character":4})";
  const std::string value_at = R"({"line":2,"character":4})";
  // The target starts at the element's type, not at its id: in `    b := Base`, `b` is at column 4
  // and `Base` at column 9. Lines count from 0.
  const std::string element_at = R"({"line":7,"character":9})";
  struct Case {
    std::string hover;
    std::string declared_at;  // empty: no link
  };
  // In the order of the tags @1 to @8. The last, background, comes with Rectangle itself, so its
  // catalogue text stands above the fence and there is no declaration to link to.
  const Case cases[] = {
      {level, level_at}, {element, element_at}, {value, value_at}, {level, level_at},
      {element, element_at}, {value, value_at}, {level, level_at},
      {"markdown: The brush that fills the area of this `Rectangle`, a colour or a gradient (`brush`).\n"
       "```tarno\nproperty <brush> background\n```",
       ""},
  };
  for (std::size_t n = 1; n <= std::size(cases); ++n) {
    SCOPED_TRACE(n);
    std::string marked = document;
    for (std::size_t other = 1; other <= std::size(cases); ++other) {
      const std::string tag = "@" + std::to_string(other);
      marked.replace(marked.find(tag), tag.size(), other == n ? "^" : "");
    }
    LanguageFixture fixture;
    const Case& c = cases[n - 1];
    EXPECT_EQ(hovered(fixture, marked), c.hover);
    // hovered keeps the position to itself, so it is worked out again from the same marked text.
    auto cursor = strip_cursor(marked);
    auto link = goto_definition({fixture.uri("a.tarno"), cursor.position}, fixture.context);
    ASSERT_TRUE(link);
    if (c.declared_at.empty()) {
      EXPECT_TRUE(link->is_null());
      continue;
    }
    ASSERT_TRUE(link->is_array());
    EXPECT_EQ(boost::json::serialize(link->at(0).at("targetRange").at("start")), c.declared_at);
  }
}

TEST(Hover, AnImagePathShowsTheImage) {
  LanguageFixture fixture;
  // The image is never created: the hover gives the path beside the document without the file
  // being there.
  const std::string path = (fixture.dir / "pic.png").string();
  EXPECT_EQ(hovered(fixture, "component A { Image { source: @image-url(\"p^ic.png\"); } }"),
            "markdown: ![" + path + "](" + path + ")");
}

TEST(Hover, OnlyAHoverTellsThePreview) {
  LanguageFixture fixture;
  EXPECT_EQ(hovered(fixture, "component A { Rectangle { x: 4^2px; } }"), "null");
  EXPECT_THAT(fixture.previewed(), IsEmpty());
  auto cursor = fixture.open("b.tarno", "component B { Rect^angle { } }");
  auto answer = hover_request({fixture.uri("b.tarno"), cursor.position}, fixture.context);
  ASSERT_TRUE(answer);
  EXPECT_EQ(boost::json::serialize(answer->at("range")),
            R"({"start":{"line":0,"character":14},"end":{"line":0,"character":23}})");
  // The preview is told where the element starts, not where the cursor is: `Rectangle` begins at
  // offset 14, the cursor stands at 18.
  EXPECT_THAT(fixture.previewed(), ElementsAre(R"(preview {"HighlightFromEditor":{"url":")" + fixture.uri("b.tarno") +
                                               R"(","offset":14}})"));
}

TEST(Hover, CatalogueTextLosesExamplesSectionsAnchorsAndDirectives) {
  struct Case {
    std::string text;
    std::string cleaned;
  };
  // A fenced example goes with its contents, and so does an OnlyInQK section, blank lines
  // included. Of NotInQK just the tag's line goes and the text after it stays. Lines lose their
  // carriage return and trailing spaces, while indentation is kept.
  const Case cases[] = {
      {"```tarno\nRectangle {}\n```\n", ""},
      {"The width. \\{#tns.ref.width}\nMore.", "The width.\nMore."},
      {"Intro\n<OnlyInQK>\nhidden\n\nstill hidden\n</OnlyInQK>\nShown", "Intro\nShown"},
      {"\\include something\nText\n\n", "Text"},
      {"<NotInQK>\nA line\r\n  indented  ", "A line\n  indented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_builtin_doc(c.text), c.cleaned);
  }
}

TEST(Hover, DocumentationOutsideCommentsGoesAboveTheFence) {
  // Plain prose is not code, so it goes above the fence; text that is already a comment goes
  // inside, above the declaration.
  EXPECT_EQ(from_tarno_code("property <int> x", std::string("Width.")).value,
            "Width.\n```tarno\nproperty <int> x\n```");
  EXPECT_EQ(from_tarno_code("property <int> x", std::string("/* w */")).value,
            "```tarno\n/* w */\nproperty <int> x\n```");
}

}  // namespace
}  // namespace tarno_lsp::language

namespace tarno_lsp::language {
namespace {

TEST(Hover, AWalkOverBaseComponentsEndsAtACycle) {
  namespace ot = i_tarno_compiler;
  using i_tarno_compiler::ElementType;
  // Two components whose roots inherit each other, as only a broken document has them.
  auto first = std::make_shared<ot::Component>();
  auto second = std::make_shared<ot::Component>();
  first->root_element = std::make_shared<ot::Element>();
  second->root_element = std::make_shared<ot::Element>();
  first->root_element->base_type = ElementType::component(second);
  second->root_element->base_type = ElementType::component(first);
  // Neither component has the name, so no match can end the walk early and it has to notice the
  // ring itself. These are EXPECT, not ASSERT, because a return here would skip the line that
  // breaks the ring.
  EXPECT_FALSE(from_named_reference(first->root_element, "missing", std::nullopt));
  EXPECT_FALSE(from_property_in_type(ElementType::component(first), "missing", std::nullopt));
  // The handles hold each other: break the ring so that both go.
  first->root_element->base_type = ElementType::error();
}

}  // namespace
}  // namespace tarno_lsp::language
