/*
 * Checks decode_message and encode_message from both sides: raw bodies are decoded and compared by
 * debug form, error code or id, and encoded messages are decoded and encoded again to the same
 * text. A failed decode carries the error to answer with and, where one could be read, the id it
 * belongs to. A further group covers the repair of text, where lone surrogate escapes and invalid
 * UTF-8 both end up as U+FFFD.
 */
#include "common/protocol/json_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace i_tarno_common::protocol {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Depth 3 gives "[[[]]]". From depth 1 on this is well-formed JSON, so only the nesting limit can
// make it fail.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DecodeMessage, TellsTheThreeKindsApartWithTheirIds) {
  struct Case {
    std::string body;
    std::string expected;  // debug form
  };
  // The ids 7 and "7" must keep their kind, and 0 is an id like any other. A null id is accepted
  // here in an error response, while a request with one is refused in the test of bad input.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"a":1}})",
       R"(Request({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"a":1}}))"},
      {R"({"jsonrpc":"2.0","id":"7","method":"shutdown"})",
       R"(Request({"jsonrpc":"2.0","id":"7","method":"shutdown"}))"},
      {R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
       R"(Notification({"jsonrpc":"2.0","method":"initialized","params":{}}))"},
      {R"({"jsonrpc":"2.0","id":0,"result":null})", R"(Response({"jsonrpc":"2.0","id":0,"result":null}))"},
      {R"({"jsonrpc":"2.0","id":"x","error":{"code":-1,"message":"no","data":[1]}})",
       R"(Response({"jsonrpc":"2.0","id":"x","error":{"code":-1,"message":"no","data":[1]}}))"},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"bad"}})",
       R"(Response({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"bad"}}))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto message = decode_message(c.body);
    ASSERT_TRUE(message) << message.error().error->message;
    EXPECT_EQ(debug_string(*message), c.expected);
  }
}

TEST(DecodeMessage, IdsAreEqualByKindAndValue) {
  // The number 0 and the string "0" are different ids; taking one for the other could match a
  // response to the wrong request.
  EXPECT_EQ(RequestId(std::int64_t{0}), RequestId(std::int64_t{0}));
  EXPECT_NE(RequestId(std::int64_t{0}), RequestId(std::string("0")));
  EXPECT_EQ(RequestId(std::string("0")), RequestId(std::string("0")));
}

TEST(DecodeMessage, BadInputGetsTheErrorOwedToTheEditor) {
  struct Case {
    std::string body;
    int code;
    std::optional<RequestId> id;
  };
  // Text that does not parse gives parse_error without an id, even where one can be seen, as in
  // the body with trailing text. JSON that parses but is no valid message gives invalid_request,
  // with the id if that is an integer or a string. The ids 1.5, true and null therefore give none.
  const Case cases[] = {
      {"{", error_code::parse_error, std::nullopt},
      {"", error_code::parse_error, std::nullopt},
      {R"({"jsonrpc":"2.0","id":1,"method":"x"} trailing)", error_code::parse_error, std::nullopt},
      {nested_arrays(max_json_depth + 1), error_code::parse_error, std::nullopt},
      {"[1]", error_code::invalid_request, std::nullopt},
      {R"({"id":1,"method":"x"})", error_code::invalid_request, RequestId(std::int64_t{1})},
      {R"({"jsonrpc":"1.0","id":1,"method":"x"})", error_code::invalid_request, RequestId(std::int64_t{1})},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"x"})", error_code::invalid_request, std::nullopt},
      {R"({"jsonrpc":"2.0","id":true,"method":"x"})", error_code::invalid_request, std::nullopt},
      {R"({"jsonrpc":"2.0","id":null,"method":"x"})", error_code::invalid_request, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"a","method":3})", error_code::invalid_request, RequestId(std::string("a"))},
      {R"({"jsonrpc":"2.0"})", error_code::invalid_request, std::nullopt},
      {R"({"jsonrpc":"2.0","id":2})", error_code::invalid_request, RequestId(std::int64_t{2})},
      {R"({"jsonrpc":"2.0","id":2,"result":1,"error":{"code":1,"message":"m"}})", error_code::invalid_request,
       RequestId(std::int64_t{2})},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":"1","message":"m"}})", error_code::invalid_request,
       RequestId(std::int64_t{2})},
  };
  for (const Case& c : cases) {
    // The trace is cut because the nested body is two characters long for each level.
    SCOPED_TRACE(c.body.substr(0, 80));
    auto message = decode_message(c.body);
    ASSERT_FALSE(message);
    // This must stop the test on failure, since the next lines dereference the error.
    ASSERT_TRUE(message.error().error);
    EXPECT_EQ(message.error().error->code, c.code);
    EXPECT_EQ(message.error().id, c.id);
  }
}

TEST(DecodeMessage, NestingUpToTheLimitIsRead) {
  // The message object is itself one level. If the limit were 5, four arrays inside it would make
  // 5 and be read, and five would make 6 and fail.
  const std::string body = R"({"jsonrpc":"2.0","method":"x","params":)" + nested_arrays(max_json_depth - 1) + "}";
  EXPECT_TRUE(decode_message(body));
  const std::string deeper = R"({"jsonrpc":"2.0","method":"x","params":)" + nested_arrays(max_json_depth) + "}";
  EXPECT_FALSE(decode_message(deeper));
}

// The argument is a whole JSON string with its quotes, as it is pasted in as the params and read
// back with get_string, which requires a string.
std::string decoded_text(const std::string& json_string) {
  auto message = decode_message(R"({"jsonrpc":"2.0","method":"m","params":)" + json_string + "}");
  EXPECT_TRUE(message);
  // An ASSERT macro returns without a value and cannot be used in a function that returns a
  // string. The placeholder lets the caller's comparison fail instead.
  if (!message) return "<error>";
  return std::string(std::get<Notification>(*message).params.get_string());
}

TEST(DecodeMessage, LoneSurrogateEscapesBecomeOneReplacementCharacterEach) {
  struct Case {
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {R"("a\ud800b")", "a\uFFFDb"},
      {R"("a\udc00b")", "a\uFFFDb"},
      {R"("\ud83d\ude00")", "\U0001F600"},  // a valid pair stays one character
      {R"("\ud800\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud800\u0041")", "\uFFFDA"},
      {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, no escape after it
      {R"("x\"\ud800")", "x\"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decoded_text(c.json), c.text);
  }
}

TEST(DecodeMessage, SurrogateEscapesOutsideStringsAreNotRewritten) {
  // The result is empty when nothing was rewritten. Object keys are strings too, and the
  // replacement is again an escape of six characters, not the character itself.
  EXPECT_EQ(replace_lone_surrogate_escapes(R"({"k":1} \ud800)"), std::nullopt);
  EXPECT_EQ(replace_lone_surrogate_escapes(R"({"\ud800":1})"), R"({"\uFFFD":1})");
}

TEST(DecodeMessage, InvalidUtf8BecomesReplacementCharactersAndIsFlagged) {
  struct Case {
    std::string raw;
    std::string text;
  };
  // One bad sequence gives one replacement however many bytes it has: the four bytes past U+10FFFF
  // become a single U+FFFD. The first literal is split because a hex escape would otherwise take
  // the b as a further digit.
  const Case cases[] = {
      {"a\xFF"
       "b",
       "a\uFFFDb"},
      {"\xC3", "\uFFFD"},  // cut short
      {"\xE2\x82"
       "x",
       "\uFFFDx"},                       // cut short before an ASCII byte
      {"\xED\xA0\x80", "\uFFFD"},        // an encoded surrogate
      {"\xC0\xAF", "\uFFFD"},            // an overlong form
      {"\xF4\x90\x80\x80", "\uFFFD"},    // past U+10FFFF
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // valid stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = decode_message("{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"" + c.raw + "\"}");
    ASSERT_TRUE(message);
    const auto& notification = std::get<Notification>(*message);
    EXPECT_EQ(std::string(notification.params.get_string()), c.text);
    // The flag must be set exactly when the text changed, so it stays false for the valid
    // sequence.
    EXPECT_EQ(notification.repaired_utf8, c.raw != c.text);
  }
}

// ASCII is skipped in words: an invalid byte is found wherever it falls
// within one, in short bodies and in the long ones parsed apart.
TEST(DecodeMessage, AnInvalidByteIsFoundAtAnyOffset) {
  for (std::size_t length : {std::size_t{24}, std::size_t{100000}}) {
    // The offset counts back from the last byte. With 24 bytes, 0 to 16 cover indexes 23 down to
    // 7, which is more than two words of eight bytes.
    for (std::size_t offset = 0; offset < 17; ++offset) {
      SCOPED_TRACE(std::to_string(length) + " bytes, invalid at " + std::to_string(length - 1 - offset));
      std::string raw(length, 'x');
      raw[length - 1 - offset] = '\xFF';
      std::string expected = raw;
      // One byte becomes the three bytes of U+FFFD, so the expected text is two bytes longer than
      // the raw one.
      expected.replace(length - 1 - offset, 1, "\uFFFD");
      auto message = decode_message("{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"" + raw + "\"}");
      ASSERT_TRUE(message);
      const auto& notification = std::get<Notification>(*message);
      EXPECT_EQ(std::string(notification.params.get_string()), expected);
      EXPECT_TRUE(notification.repaired_utf8);
    }
  }
}

TEST(EncodeMessage, WritesWhatTheDecoderReadsBack) {
  const Message messages[] = {
      Request{RequestId(std::int64_t{3}), "workspace/configuration",
              boost::json::object{{"items", boost::json::array{}}}, false},
      Notification{"exit", nullptr, false},
      Response::success(RequestId(std::string("s")), nullptr),
      Response::failure(std::nullopt, error_code::parse_error, "Parse error: x"),
  };
  for (const Message& message : messages) {
    const std::string body = encode_message(message);
    SCOPED_TRACE(body);
    EXPECT_THAT(body, StartsWith(R"({"jsonrpc":"2.0")"));
    auto decoded = decode_message(body);
    ASSERT_TRUE(decoded);
    // Comparing the two encodings shows any written member that the decoder lost or changed.
    EXPECT_EQ(encode_message(*decoded), body);
  }
  // A null result must still be written: the decoder refuses a response that has neither result
  // nor error.
  EXPECT_THAT(encode_message(Response::success(RequestId(std::int64_t{1}), nullptr)), HasSubstr(R"("result":null)"));
}

// A result written as text goes out as it stands, where the equal value would.
TEST(EncodeMessage, AWrittenResultIsSentAsTheEqualValueWouldBe) {
  // The text has no spaces because it is compared byte for byte with serialized JSON. Its escaped
  // quote would show if the text were escaped a second time.
  const std::string text = R"([{"name":"A\"b","kind":5,"children":[]},null,{}])";
  // The quotes in the second id must be escaped even when the result beside it is copied as text.
  const RequestId ids[] = {RequestId(std::int64_t{-4}), RequestId(std::string("id \"quoted\""))};
  for (const RequestId& id : ids) {
    SCOPED_TRACE(debug_string(id));
    const std::string as_value = encode_message(Response::success(id, boost::json::parse(text)));
    EXPECT_EQ(encode_message(Response::success(id, JsonText{text})), as_value);
    // The closing brace in the pattern also fixes the result as the last member.
    EXPECT_THAT(as_value, HasSubstr(R"(,"result":)" + text + "}"));
  }
  EXPECT_EQ(boost::json::serialize(result_value(JsonText{text})), text);
}

}  // namespace
}  // namespace i_tarno_common::protocol
