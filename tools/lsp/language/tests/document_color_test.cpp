/*
 * Covers both halves of the colour exchange with an editor: document_color finds hex literals in a
 * loaded document and gives them as channels from 0 to 1, and color_label turns such channels back
 * into a literal. The tests check each half by itself, then the round trip for each byte value,
 * and last the presentation request through the handler table, where its parameters are decoded
 * from JSON.
 */
#include "lsp/language/document_color.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace {

namespace json = boost::json;
using testing::LanguageFixture;

TEST(DocumentColor, ValidHexLiteralsAreReportedInOrder) {
  LanguageFixture fixture;
  // Only #f80 and #ff000080 count. Five digits, letters beyond f, a colour inside a string and one
  // inside a comment must all be left out.
  fixture.open("a.tarno",
               "component A { Rectangle { background: #f80; } Rectangle { background: #ff000080; }\n"
               "  Rectangle { background: #12345; } Rectangle { background: #ggg; } Text { text: \"#fff\"; } }\n"
               "// #000\n");
  auto answer = document_color({fixture.uri("a.tarno")}, fixture.context);
  ASSERT_TRUE(answer);
  const auto& colors = answer->as_array();
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_EQ(json::serialize(colors[0].at("range")),
            R"({"start":{"line":0,"character":38},"end":{"line":0,"character":42}})");
  const auto& orange = colors[0].at("color");
  EXPECT_DOUBLE_EQ(orange.at("red").as_double(), 1.0);
  // A short literal doubles each digit, so the 8 in #f80 stands for 0x88, or 136 of 255.
  EXPECT_DOUBLE_EQ(orange.at("green").as_double(), 0x88 / 255.0);
  EXPECT_DOUBLE_EQ(orange.at("blue").as_double(), 0.0);
  EXPECT_DOUBLE_EQ(orange.at("alpha").as_double(), 1.0);
  EXPECT_DOUBLE_EQ(colors[1].at("color").at("alpha").as_double(), 128 / 255.0);

  auto unloaded = document_color({fixture.uri("none.tarno")}, fixture.context);
  ASSERT_TRUE(unloaded);
  // A document that is not loaded gives an empty list, not null.
  EXPECT_EQ(json::serialize(*unloaded), "[]");
}

// What the server reports of a literal, as the editor sends it back when its
// picker opens, is written as that very literal.
TEST(DocumentColor, AReportedColourComesBackAsItsOwnLiteral) {
  static constexpr char digits[] = "0123456789abcdef";
  for (int byte = 0; byte < 256; ++byte) {
    // The channel is sent through JSON text as it would be on the wire, so a loss of digits in
    // writing or reading would show up here.
    const std::string channel = json::serialize(json::value(byte / 255.0));
    auto params = decode_color_presentation(json::parse(
        R"({"textDocument":{"uri":"file:///a.tarno"},"range":{"start":{"line":0,"character":0},"end":{"line":0,)"
        R"("character":0}},"color":{"red":)" +
        channel + R"(,"green":0,"blue":)" + channel + R"(,"alpha":)" + channel + "}}"));
    ASSERT_TRUE(params) << params.error();
    // High digit first: byte 0x1f gives "1f".
    const std::string hex{digits[byte >> 4], digits[byte & 0xF]};
    // Byte 128 must give #80008080, while 255 gives #ff00ff, as a full alpha is left out. Since
    // color_label cuts off fractions, a channel that came back a hair too small would otherwise
    // end one byte too low.
    EXPECT_EQ(color_label(params->color), "#" + hex + "00" + hex + (byte == 255 ? "" : hex)) << channel;
  }
}

TEST(DocumentColor, APickedColourIsWrittenAsAHexLiteral) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Color color;
    std::string label;
  };
  // Channels are cut down, not rounded: 0.5 * 255 is 127.5 and gives 7f, and an alpha of 0.999
  // gives fe and so is still written. Values outside 0 to 1 are clamped. NaN counts as 0 for red
  // and green but as opaque for alpha.
  const Case cases[] = {
      {{1.0, 0.5, 0.0, 1.0}, "#ff7f00"},  {{1.0, 0.5, 0.0, 0.5}, "#ff7f007f"}, {{1.0, 0.5, 0.0, 0.999}, "#ff7f00fe"},
      {{-1.0, 2.0, 0.0, 3.0}, "#00ff00"}, {{nan, nan, 1.0, nan}, "#0000ff"},   {{0.0, 0.0, 0.0, 0.0}, "#00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(color_label(c.color), c.label);
  }
}

TEST(DocumentColor, ThePresentationRequestAnswersOneLabelAndChecksTheColour) {
  LanguageFixture fixture;
  const RequestHandler table = register_request_handlers();
  const std::string range = R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}})";
  // The lookup is dereferenced at once, so the method must be registered under exactly this name.
  // The document was never opened: the answer depends on the colour alone.
  auto answer = (*table.find("textDocument/colorPresentation"))(
      json::parse(R"({"textDocument":{"uri":"file:///x.tarno"},"color":{"red":1,"green":0.5,"blue":0,"alpha":1},)" +
                  range + "}"),
      fixture.context);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::serialize(protocol::result_value(*answer)), R"([{"label":"#ff7f00"}])");
  auto refused = (*table.find("textDocument/colorPresentation"))(
      json::parse(R"({"textDocument":{"uri":"file:///x.tarno"},"color":{"red":1,"green":0.5,"blue":0},)" + range + "}"),
      fixture.context);
  ASSERT_FALSE(refused);
  // A missing alpha is refused, not taken as opaque, and the message names both the field and its
  // parent.
  EXPECT_EQ(refused.error().message, "error when deserializing request: missing field `alpha` in `color`");
}

}  // namespace
}  // namespace tarno_lsp::language
