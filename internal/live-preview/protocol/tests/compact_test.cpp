/*
 * Tests the compact binary form in both directions, then two properties of the JSON form. Fixed
 * frames are decoded and compared through their debug text; JSON samples go through the message,
 * its bytes and back to the same JSON; server messages are compared with their exact bytes. In the
 * frames a message starts with its variant index as a tag, and its fields follow in declaration
 * order without names. The last tests cover byte arrays in JSON and the lifetime of values kept
 * from a parsed text.
 */
#include "live-preview/protocol/preview_to_lsp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace i_tarno_live_preview::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the characters without a length, so the caller puts the length byte at the end of
// `head`: {0x01, 0x04} before "nope" is a present string of four bytes.
Bytes with_text(Bytes head, std::string_view text, Bytes tail = {}) {
  head.insert(head.end(), text.begin(), text.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Frames the remote viewer may send, byte for byte, and what they read as.
TEST(CompactForm, FramesDecodeToTheirMessages) {
  struct Case {
    Bytes frame;
    std::string debug;  // the message's debug form, or the error's text
  };
  // Integers carry seven bits per byte, lowest first: 0xAC 0x02 is 44 + 2 * 128 = 300, and the
  // longer spelling 0x8E 0x00 still reads as tag 14, Pong. The width of the target is enforced:
  // 0xFF 0xFF 0x03 is port 65535, while a last byte of 0x04 would need a 17th bit. Signed numbers
  // are zigzag coded, so the version byte 0x01 is -1. The message tags end at 0x19, which makes
  // 0x1A the first unknown one. Confirmations have a fixed size and no length: 31 bytes are too
  // few.
  const Case cases[] = {
      {{}, "Hit the end of buffer, expected more data"},
      {{0x0E}, "Pong"},
      {{0x0E, 0xFF, 0x00}, "Pong"},
      {{0x8E, 0x00}, "Pong"},
      {{0x1A}, "Deserialization of a value failed"},
      {{0x80, 0x80, 0x80, 0x80, 0x10}, "A variable-length integer did not terminate within its maximum length"},
      {{0x02, 0x02}, "PreviewTypeChanged { target: Dummy }"},
      {{0x02, 0x03}, "Deserialization of a value failed"},
      {{0x09, 0x00, 0xFF, 0xFF, 0x03}, "ConnectRemote { addresses: [], port: 65535 }"},
      {{0x09, 0x00, 0xFF, 0xFF, 0x04}, "A variable-length integer did not terminate within its maximum length"},
      {{0x15, 0x05, 0xAC, 0x02}, "PairingRejected { reason: TooSoon { retry_after_seconds: 300 } }"},
      {{0x15, 0x06}, "Deserialization of a value failed"},
      {with_text({0x18, 0x01, 0x09}, "file:///a", {0xC8, 0x01}),
       "HighlightInRunPreview { url: Some(\"file:///a\"), offset: 200 }"},
      {{0x18, 0x00, 0xC8, 0x01}, "HighlightInRunPreview { url: None, offset: 200 }"},
      {with_text({0x18, 0x01, 0x04}, "nope", {0x00}), "Deserialization of a value failed"},
      {with_text({0x00, 0x09}, "file:///a", with_text({0x01, 0x01, 0x02}, "[]")),
       "Diagnostics { uri: \"file:///a\", version: Some(-1), diagnostics: [0 diagnostics] }"},
      {with_text({0x00, 0x09}, "file:///a", with_text({0x02, 0x01, 0x02}, "[]")),
       "Found an optional-value tag that wasn't 0 or 1"},
      {with_text({0x00, 0x09}, "file:///a", with_text({0x00, 0x02}, "{}")), "Deserialization of a value failed"},
      {{0x01, 0x05, 'a'}, "Hit the end of buffer, expected more data"},
      {with_text({0x01, 0x09}, "file:///a", {0, 0, 0, 0, 2}), "Found a bool that wasn't 0 or 1"},
      {with_text({0x13}, std::string(31, 'x')), "Hit the end of buffer, expected more data"},
      {with_text({0x13}, std::string(32, 'x')), "PairingConfirm { confirmation: <32 bytes> }"},
      {{0x05, 0x00, 0x00, 0x00, 0x00}, "SendWorkspaceEdit { label: None, edit: WorkspaceEdit({}) }"},
      {with_text({0x05, 0x00, 0x01, 0x01, 0x09}, "file:///a", {0x00, 0x01}),
       "This form of value is not supported by the compact encoding"},
      {{0x07, 0x00}, "TelemetryEvent({})"},
      {{0x07, 0x01, 0x01, 'a'}, "This form of value is not supported by the compact encoding"},
      {{0x07, 0x01, 0x02, 'a'}, "Hit the end of buffer, expected more data"},
      {{0x11, 0x03, 0xAC, 0x02, 0x06, 0x02, 0x41, 0x42},
       "PairingRequired { attempts_left: 3, expires_in_seconds: 300, code_digits: 6, element: <2 bytes> }"},
      {{0x19, 0x02, 0xC3, 0x28}, "Tried to parse invalid utf-8"},
      {with_text({0x08, 0x01, 0x02}, "/a", {0x03, 0x80, 0x01, 0x01, 0x01}), "DebugMessage { location: Some((\"/a\", 3, 128)), message: \"\\u0001\" }"},
      {{0x03, 0xC0, 0x84, 0x3D, 0x09, 'f', 'i', 'l', 'e', ':'}, "Hit the end of buffer, expected more data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    auto message = decode_compact(c.frame);
    // Success and failure share one expected string, so a frame that wrongly decodes shows the
    // message it became.
    EXPECT_EQ(message ? debug_text(*message) : std::string(to_string(message.error())), c.debug);
  }
}

TEST(CompactForm, ARepeatedUrlOfTheChangesKeepsTheLaterEdits) {
  // One edit: the count, four zero numbers for the start and end positions, then the length 1 of a
  // new text whose single byte the loop adds.
  const Bytes edit = {0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  // Tag 5, no label, changes present, two entries.
  Bytes frame = {0x05, 0x00, 0x01, 0x02};
  for (char name : std::string("ab")) {
    frame.push_back(0x09);
    frame = with_text(frame, "file:///a");
    frame.insert(frame.end(), edit.begin(), edit.end());
    frame.push_back(static_cast<std::uint8_t>(name));
  }
  // No document changes and no change annotations.
  frame.insert(frame.end(), {0x00, 0x00});
  auto message = decode_compact(frame);
  ASSERT_TRUE(message) << to_string(message.error());
  EXPECT_EQ(
      boost::json::serialize(
          i_tarno_common::protocol::to_json(std::get<preview_to_lsp::SendWorkspaceEdit>(*message).edit)),
      R"({"changes":{"file:///a":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"b"}]}})");
}

// Every message the compact writer can carry reads back to the same JSON.
TEST(CompactForm, WrittenMessagesReadBack) {
  // Each text must be spelled exactly as the writer spells it, because the result is compared with
  // the text itself. Among the values are a negative version, the largest 64-bit line number, and
  // a line of 300, which takes two bytes.
  const std::string texts[] = {
      R"({"Diagnostics":{"uri":"file:///a.tarno","version":-7,"diagnostics":"[{\"range\":{\"start\":{\"line\":0,\"character\":1},\"end\":{\"line\":0,\"character\":2}},\"severity\":1,\"message\":\"m\"}]"}})",
      R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":1,"character":2},"end":{"line":300,"character":3}},"take_focus":true}})",
      R"({"RequestState":{"files":["file:///a"],"settings":["preview-settings.json"]}})",
      R"({"SendWorkspaceEdit":{"label":"Add","edit":{"changes":{"file:///a":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"x"}]},"changeAnnotations":{"i":{"label":"l","needsConfirmation":true}}}}})",
      R"({"SendShowMessage":{"message":{"type":-4,"message":"hi"}}})",
      R"({"DebugMessage":{"location":["/x.tarno",18446744073709551615,4],"message":"m"}})",
      R"({"RequestPreview":{"component":{"url":"file:///a.tarno","component":"C"}}})",
      R"({"PairingRejected":{"reason":"busy"}})",
      R"("AcceptUnpairedConnection")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto message = preview_to_lsp_from_json_text(text);
    ASSERT_TRUE(message) << message.error();
    auto bytes = encode_compact(*message);
    ASSERT_TRUE(bytes) << bytes.error();
    auto read = decode_compact(*bytes);
    ASSERT_TRUE(read) << to_string(read.error());
    EXPECT_EQ(*to_json_text(*read), text);
  }
  // A telemetry object with a member has no compact form; the empty one does, as the frame {0x07,
  // 0x00} shows.
  EXPECT_FALSE(encode_compact(preview_to_lsp::TelemetryEvent{{{"a", 1}}}));
}

TEST(CompactForm, ServerMessagesAreWrittenInDeclarationOrder) {
  namespace m = lsp_to_preview;
  EXPECT_EQ(*encode_compact(m::Ping{}), Bytes{0x09});
  EXPECT_EQ(*encode_compact(m::HighlightFromEditor{std::nullopt, 200}), (Bytes{0x06, 0x00, 0xC8, 0x01}));
  // After the nine bytes of the URL, 0x01 0x01 is a present version of -1 and 0x02 is the length
  // of the contents.
  EXPECT_EQ(*encode_compact(m::SetContents{VersionedUrl{"file:///a", -1}, "ab"}),
            with_text({0x02, 0x09}, "file:///a", {0x01, 0x01, 0x02, 'a', 'b'}));
  // State 3 is followed by its digit count 6, then an empty target and an absent error.
  EXPECT_EQ(*encode_compact(m::RemoteConnectionState{{RemoteConnectionStateKind::PairingRequired, 6}, "", std::nullopt}),
            (Bytes{0x07, 0x03, 0x06, 0x00, 0x00}));
  pairing::TokenId token{};
  token[0] = 9;
  Bytes hello = {0x0B, 0x01, 0x09};
  // The token has no length byte: tag and presence byte, then 16 raw bytes, of which the resize
  // adds the remaining 15 as zeros.
  hello.resize(2 + 16);
  EXPECT_EQ(*encode_compact(m::PairingHello{token}), hello);
  // The overrides travel as their JSON text.
  PreviewConfig config;
  config.overrides.style = "fluent";
  config.overrides.const_scale_factor = 1.5f;
  config.format_utf8 = true;
  auto bytes = encode_compact(m::SetConfiguration{config});
  ASSERT_TRUE(bytes);
  auto read = decode_lsp_to_preview(*bytes);
  ASSERT_TRUE(read);
  // The configurations are compared by their JSON text, which covers the nested overrides too.
  EXPECT_EQ(*to_json_text(*read), *to_json_text(m::SetConfiguration{config}));
}

// A declared count is not an allocation: the frame ends first.
TEST(CompactForm, AHugeCountFailsWithoutReservingForIt) {
  // Eight bytes of 0xFF and a 0x7F give 63 set bits, a count of 2^63 - 1 strings. The number
  // itself is valid, so the error has to come from the missing first element.
  const Bytes frame = {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  auto message = decode_compact(frame);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error(), CompactDecodeError::EndOfInput);
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol

namespace i_tarno_live_preview::protocol {
namespace {

// The byte table of the JSON writer against the plain number formatting.
TEST(JsonBytes, EveryByteIsWrittenAsItsNumber) {
  std::string every;
  std::string plain = "[";
  for (int b = 0; b < 256; ++b) {
    // Bytes from 128 up are negative where `char` is signed; the expected text still has 255, not
    // -1, for the last one.
    every.push_back(static_cast<char>(b));
    plain += (b > 0 ? "," : "") + std::to_string(b);
  }
  plain += "]";
  auto contents = to_json_text(lsp_to_preview::SetContents{VersionedUrl{"file:///a", std::nullopt}, every});
  ASSERT_TRUE(contents);
  EXPECT_EQ(*contents, R"({"SetContents":{"url":{"url":"file:///a","version":null},"contents":)" + plain + "}}");
  auto read = lsp_to_preview_from_json_text(*contents);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<lsp_to_preview::SetContents>(*read).contents, every);
}

// What the reader keeps of the parsed text lives on after it.
TEST(JsonValues, FreeFormValuesOutliveTheirText) {
  auto message = preview_to_lsp_from_json_text(R"({"TelemetryEvent":{"k":[{"deep":"value"}]}})");
  ASSERT_TRUE(message);
  // This second parse runs before the first message is written out, so memory that the first one
  // had wrongly kept a reference to could be reused by now.
  auto edit = preview_to_lsp_from_json_text(R"({"SendWorkspaceEdit":{"label":null,"edit":{"changes":{"file:///a":[]}}}})");
  ASSERT_TRUE(edit);
  EXPECT_EQ(*to_json_text(*message), R"({"TelemetryEvent":{"k":[{"deep":"value"}]}})");
  EXPECT_EQ(*to_json_text(*edit), R"({"SendWorkspaceEdit":{"label":null,"edit":{"changes":{"file:///a":[]}}}})");
  // The parts of an edit that stay JSON, too.
  const std::string kept =
      R"({"SendWorkspaceEdit":{"label":"l","edit":{"documentChanges":[{"kind":"create","uri":"file:///b"}],"changeAnnotations":{"i":{"label":"a long enough label"}}}}})";
  // Document changes and annotations are held as JSON values within the edit, so they need a deep
  // copy out of the parse arena just as the telemetry object does.
  auto annotated = preview_to_lsp_from_json_text(kept);
  ASSERT_TRUE(annotated) << annotated.error();
  EXPECT_EQ(*to_json_text(*annotated), kept);
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol
