/*
 * Holds the streaming JSON writer to the exact text Boost.JSON produces for the same values.
 * Strings are compared with the serialiser's output one at a time, then a nested value is built
 * call by call and compared as a whole. The expected text of the widest range comes from to_json,
 * so the two ways of writing a range must agree.
 */
#include "common/protocol/json_writer.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace i_tarno_common::protocol {
namespace {

namespace json = boost::json;

std::string written_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonWriter, StringsAreEscapedAsTheSerialiserEscapesThem) {
  std::string every_ascii_byte;
  for (int c = 0; c < 0x80; ++c) every_ascii_byte += static_cast<char>(c);
  // The explicit length of 10 keeps the bytes after the NUL, where a plain literal would end the
  // string at "nul". The stray bytes are not valid UTF-8, and the writer must treat them just as
  // the serialiser does.
  const std::string cases[] = {
      "",
      "Rectangle",
      every_ascii_byte,
      "\"quoted\\path\"",
      "line\nbreak\r\n\ttab\x1f",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "stray \xff\xc3 bytes",
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(written_string(text), json::serialize(json::value(json::string_view(text.data(), text.size()))));
  }
}

// Commas fall right after keys, after closed containers and at every depth.
TEST(JsonWriter, NestedShapesComeOutAsTheSerialisedValue) {
  JsonWriter out;
  out.begin_object();
  out.key("a");
  out.begin_array();
  out.value(1);
  // 9223372036854775808 does not fit a signed 64-bit integer, so the smallest value is reached by
  // subtracting 1 from its neighbour.
  out.value(std::int64_t{-9223372036854775807 - 1});
  out.begin_object();
  out.key("b");
  out.value("x");
  out.key("c");
  out.begin_array();
  out.end_array();
  out.end_object();
  out.begin_array();
  out.begin_array();
  out.value(std::uint32_t{4294967295u});
  out.end_array();
  out.end_array();
  out.end_array();
  out.key("d");
  out.begin_object();
  out.end_object();
  out.key("e");
  out.null();
  out.key("k\"ey");
  out.value("");
  out.key("r");
  const i_tarno_common::protocol::Range widest{{4294967295u, 4294967295u}, {4294967295u, 4294967295u}};
  out.value(widest);
  out.end_object();
  const std::string expected =
      R"({"a":[1,-9223372036854775808,{"b":"x","c":[]},[[4294967295]]],"d":{},"e":null,"k\"ey":"",)"
      R"("r":)" +
      boost::json::serialize(i_tarno_common::protocol::to_json(widest)) + "}";
  const std::string text = out.copy().text;
  EXPECT_EQ(text, expected);
  // A second trip through the parser shows that the text is valid, compact JSON and not merely
  // equal to a hand-written string.
  EXPECT_EQ(json::serialize(json::parse(text)), text);
  // Cleared in the middle of a value, the writer starts afresh.
  out.begin_array();
  out.value(1);
  // Without a full reset the open "[1" would show up in front of "[2]".
  out.clear();
  out.begin_array();
  out.value(2);
  out.end_array();
  EXPECT_EQ(out.take().text, "[2]");
  JsonWriter ranges;
  ranges.begin_array();
  ranges.value(i_tarno_common::protocol::Range{{0, 7}, {12, 0}});
  ranges.value(widest);
  ranges.end_array();
  EXPECT_EQ(ranges.take().text, R"([{"start":{"line":0,"character":7},"end":{"line":12,"character":0}},)" +
                                    json::serialize(i_tarno_common::protocol::to_json(widest)) + "]");
}

}  // namespace
}  // namespace i_tarno_common::protocol
