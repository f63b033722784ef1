/*
 * Tests the JSON form of the messages from the language server to a preview. Exact texts pin the
 * written form, and a shared list of sample messages is then written and read back, once through
 * the text writer and once through the value writer. Messages are compared by variant index or by
 * their written text, so a reader test ends by writing again what it read. The last two tests
 * cover the reader alone: the looser spellings it accepts, and the inputs it must turn into an
 * error.
 */
#include "live-preview/protocol/lsp_to_preview.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <filesystem>
#include <limits>

namespace i_tarno_live_preview::protocol {
namespace {

TEST(LspToPreview, EveryMessageHasItsTaggedJsonForm) {
  namespace m = lsp_to_preview;
  PreviewConfig config;
  config.hide_ui = true;
  // An edition is a pair of numbers here and the string "1.18" in the JSON.
  config.rust_macro_editions["file:///a.rs"] = {1, 18};
  config.format_utf8 = false;
  // Contents are bytes, not text: the two bytes of the accented letter are written as 195 and 169.
  // A message without fields is a bare string. A connection state is one as well, except
  // `PairingRequired`, which becomes an object around its digit count; the 0 given with
  // `UnpairedWarning` is not written.
  const std::pair<LspToPreviewMessage, std::string> cases[] = {
      {m::InvalidateContents{"file:///a.tarno"}, R"({"InvalidateContents":{"url":"file:///a.tarno"}})"},
      {m::SetContents{VersionedUrl{"file:///a.tarno", std::nullopt}, "a\xC3\xA9"},
       R"({"SetContents":{"url":{"url":"file:///a.tarno","version":null},"contents":[97,195,169]}})"},
      {m::SetContents{VersionedUrl{"file:///a.tarno", 4}, ""},
       R"({"SetContents":{"url":{"url":"file:///a.tarno","version":4},"contents":[]}})"},
      {m::ShowPreview{{"file:///a.tarno", "A"}}, R"({"ShowPreview":{"url":"file:///a.tarno","component":"A"}})"},
      {m::HighlightFromEditor{std::nullopt, 0}, R"({"HighlightFromEditor":{"url":null,"offset":0}})"},
      {m::RemoteConnectionState{{RemoteConnectionStateKind::PairingRequired, 6}, "viewer", std::nullopt},
       R"({"RemoteConnectionState":{"state":{"pairing-required":{"code_digits":6}},"target":"viewer","error":null}})"},
      {m::RemoteConnectionState{{RemoteConnectionStateKind::UnpairedWarning, 0}, "", "e"},
       R"({"RemoteConnectionState":{"state":"unpaired-warning","target":"","error":"e"}})"},
      {m::Quit{}, R"("Quit")"},
      {m::Ping{}, R"("Ping")"},
      {m::OpenProject{std::nullopt}, R"({"OpenProject":{"root":null}})"},
      {m::PairingHello{std::nullopt}, R"({"PairingHello":{"token":null}})"},
  };
  for (const auto& [message, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(*to_json_text(message), json);
  }
  // Only the start and the end are compared, which pins the field order around the overrides
  // without repeating their full text.
  const std::string configuration = *to_json_text(LspToPreviewMessage{m::SetConfiguration{config}});
  EXPECT_TRUE(configuration.starts_with(R"({"SetConfiguration":{"config":{"hide_ui":true,"overrides":{"project":)"))
      << configuration;
  EXPECT_TRUE(configuration.ends_with(R"("rust_macro_editions":{"file:///a.rs":"1.18"},"format_utf8":false}}})"))
      << configuration;
  // Variant tags are the compact form's: the declaration order.
  EXPECT_EQ(LspToPreviewMessage(m::PairingResponse{}).index(), 12u);
  // An alternative inserted before this one would shift the tag and break peers that use the
  // compact form.
  EXPECT_EQ(LspToPreviewMessage(m::SetConfiguration{}).index(), 3u);
}

// Every message, with every optional field set and unset.
std::vector<LspToPreviewMessage> every_message() {
  namespace m = lsp_to_preview;
  PreviewConfig config;
  config.hide_ui = false;
  config.overrides.style = "material";
  config.overrides.project.include_paths = std::vector<std::filesystem::path>{"/inc"};
  config.rust_macro_editions["file:///a.rs"] = {1, 18};
  config.format_utf8 = true;
  std::array<std::uint8_t, 16> token{};
  // The token is marked at its last byte and the confirmation at its first, so a shifted or
  // shortened array changes the written text.
  token[15] = 255;
  std::array<std::uint8_t, 32> confirmation{};
  confirmation[0] = 7;
  // The explicit length 3 keeps the zero byte, at which a plain literal would end, and 0xFF is not
  // valid UTF-8, so the contents must survive as raw bytes. 4294967295 is the largest 32-bit
  // offset, and -3 covers a negative version.
  return {
      m::InvalidateContents{"file:///a.tarno"},
      m::ForgetFile{"file:///b.tarno"},
      m::SetContents{"file:///a.tarno", std::nullopt, std::string("a\0\xff", 3)},
      m::SetContents{VersionedUrl{"file:///a.tarno", -3}, ""},
      m::SetConfiguration{config},
      m::SetConfiguration{PreviewConfig{}},
      m::SetUserSettings{"preview", "{\"x\":1}"},
      m::ShowPreview{{"file:///a.tarno", "A"}},
      m::ShowPreview{{"file:///a.tarno", std::nullopt}},
      m::HighlightFromEditor{"file:///a.tarno", 4294967295u},
      m::HighlightFromEditor{std::nullopt, 0},
      m::RemoteConnectionState{{RemoteConnectionStateKind::PairingRequired, 6}, "viewer", std::nullopt},
      m::RemoteConnectionState{{RemoteConnectionStateKind::Failed, 0}, "", "refused"},
      m::Quit{},
      m::Ping{},
      m::OpenProject{"file:///w"},
      m::OpenProject{std::nullopt},
      m::PairingHello{token},
      m::PairingHello{std::nullopt},
      m::PairingResponse{{1, 2, 3}, confirmation},
  };
}

TEST(LspToPreview, WhatIsWrittenReadsBackTheSame) {
  for (const LspToPreviewMessage& message : every_message()) {
    const std::string json = *to_json_text(message);
    SCOPED_TRACE(json);
    auto read = lsp_to_preview_from_json_text(json);
    ASSERT_TRUE(read) << read.error();
    // The index is checked apart from the text, so a failure tells a wrong message type from a
    // wrong field.
    EXPECT_EQ(read->index(), message.index());
    EXPECT_EQ(*to_json_text(*read), json);
  }
}

// The editor-hosted preview gets the value form: it reads back as the same
// message as the text form does.
TEST(LspToPreview, TheValueWriterGivesTheMessageTheTextWriterGives) {
  std::vector<LspToPreviewMessage> messages = every_message();
  PreviewConfig scaled;
  // 1.1 has no exact float. Widened to double it may be spelled with more digits than the text
  // writer uses, so the test compares the messages after reading, where the factor is a float
  // again, and not the two texts.
  scaled.overrides.const_scale_factor = 1.1f;
  messages.push_back(lsp_to_preview::SetConfiguration{scaled});
  for (const LspToPreviewMessage& message : messages) {
    const std::string json = *to_json_text(message);
    SCOPED_TRACE(json);
    auto value = to_json_value(message);
    ASSERT_TRUE(value) << value.error();
    // The value goes through its serialized text, so both writers are judged by the same reader.
    auto read = lsp_to_preview_from_json_text(boost::json::serialize(*value));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*to_json_text(*read), json);
  }
  // A factor that is no number is written as null and reads back as absent.
  PreviewConfig endless;
  endless.overrides.const_scale_factor = std::numeric_limits<float>::infinity();
  const std::string json = *to_json_text(lsp_to_preview::SetConfiguration{endless});
  // JSON has no spelling for infinity; the null in its place keeps the whole message readable.
  EXPECT_NE(json.find(R"("const_scale_factor":null)"), std::string::npos) << json;
  auto read = lsp_to_preview_from_json_text(json);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(std::get<lsp_to_preview::SetConfiguration>(*read).config.overrides.const_scale_factor);
}

// Log lines show the pairing messages' secrets by their length alone.
TEST(LspToPreview, DebugTextsShowNoSecret) {
  pairing::TokenId token{};
  token.fill(0xAB);
  pairing::Confirmation confirmation{};
  confirmation.fill(0xCD);
  // The full text is compared, so a single byte of the token showing up would fail. The array type
  // fixes the 16 bytes here.
  EXPECT_EQ(debug_text(lsp_to_preview::PairingHello{token}), "PairingHello { token: Some(<16 bytes>) }");
  // The parentheses make an element of 33 equal bytes; braces would list two values instead.
  EXPECT_EQ(debug_text(lsp_to_preview::PairingResponse{pairing::Element(33, 0x42), confirmation}),
            "PairingResponse { element: <33 bytes>, confirmation: <32 bytes> }");
}

TEST(LspToPreview, TheReaderTakesFieldsInAnyFormAndSkipsWhatItDoesNotKnow) {
  // The left text is read and must be written as the right one. Covered are records as arrays in
  // declaration order, also nested; fields in another order with an unknown one between; a message
  // without fields as an object with null; and white space around the text. In the last case just
  // `format_utf8` is given: `hide_ui` becomes null, the overrides their defaults and the editions
  // an empty map.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ShowPreview":["file:///a.tarno","A"]})", R"({"ShowPreview":{"url":"file:///a.tarno","component":"A"}})"},
      {R"({"ShowPreview":{"component":null,"url":"file:///a.tarno","later":[1]}})",
       R"({"ShowPreview":{"url":"file:///a.tarno","component":null}})"},
      {R"({"SetContents":{"url":["file:///a.tarno",null],"contents":[104,105]}})",
       R"({"SetContents":{"url":{"url":"file:///a.tarno","version":null},"contents":[104,105]}})"},
      {R"({"Quit":null})", R"("Quit")"},
      {" \"Ping\"\n", R"("Ping")"},
      {R"({"SetConfiguration":{"config":{"format_utf8":false}}})",
       R"({"SetConfiguration":{"config":{"hide_ui":null,"overrides":)" + i_tarno_compiler::write_overrides({}) +
           R"(,"rust_macro_editions":{},"format_utf8":false}}})"},
  };
  for (const auto& [json, written] : cases) {
    SCOPED_TRACE(json);
    auto read = lsp_to_preview_from_json_text(json);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*to_json_text(*read), written);
  }
}

TEST(LspToPreview, BadInputIsAnErrorValue) {
  // Each text is paired with a part of the error it must give. Several numbers sit one step
  // outside their range: 2147483648 for a signed 32-bit version, 256 for a byte, -1 for an
  // unsigned offset. Arrays must have the exact number of elements, so one for `PreviewConfig`
  // fails with five and one for `ForgetFile` with two. The 100000 nested arrays must come back as
  // an error from the parser's depth limit, not exhaust the call stack.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"{\"Quit\"", ""},
      {std::string(100000, '[') + std::string(100000, ']'), ""},
      {R"("Nope")", "unknown variant `Nope`"},
      {R"("ShowPreview")", "invalid type: unit variant"},
      {R"({"Quit":{}})", "invalid type"},
      {R"({"Ping":null,"Quit":null})", "map with a single key"},
      {R"(42)", "string or map"},
      {R"("Ping" "Quit")", "trailing"},
      {R"({"SetContents":{"url":["file:///a"],"contents":[]}})", "expected struct VersionedUrl with 2 elements"},
      {R"({"SetContents":{"url":{"url":"file:///a"},"url":{"url":"file:///b"},"contents":[]}})",
       "duplicate field `url`"},
      {R"({"SetConfiguration":{"config":[null,null,{},true,1]}})", "struct PreviewConfig with 4 elements"},
      {R"({"RemoteConnectionState":{"state":"pairing-required","target":""}})", "PairingRequired"},
      {R"({"RemoteConnectionState":{"state":{"pairing-required":{"code_digits":256}},"target":""}})", "out of range"},
      {R"({"SetConfiguration":{"config":{"format_utf8":true,"overrides":{"project":{"nope":1}}}}})", "overrides"},
      {R"({"SetConfiguration":{"config":{"format_utf8":true,"overrides":{"embed_resources":3}}}})", "overrides"},
      {R"({"ForgetFile":{}})", "missing field `url`"},
      {R"({"ForgetFile":{"url":"no url"}})", "invalid URL"},
      {R"({"ForgetFile":["file:///a","more"]})", "invalid length 2"},
      {R"({"SetContents":{"url":{"url":"file:///a","version":2147483648},"contents":[]}})", "out of range"},
      {R"({"SetContents":{"url":{"url":"file:///a"},"contents":[256]}})", "out of range"},
      {R"({"SetContents":{"url":"file:///a","contents":[]}})", "expected struct VersionedUrl"},
      {R"({"HighlightFromEditor":{"url":null,"offset":-1}})", "out of range"},
      {R"({"PairingHello":{"token":[1,2]}})", "expected an array of length 16"},
      {R"({"RemoteConnectionState":{"state":"sleeping","target":""}})", "unknown variant `sleeping`"},
      {R"({"RemoteConnectionState":{"state":{"pairing-required":{}},"target":""}})", "missing field `code_digits`"},
      {R"({"SetConfiguration":{"config":{"format_utf8":"yes"}}})", "expected a boolean"},
      {R"({"SetConfiguration":{"config":{"format_utf8":true,"rust_macro_editions":{"file:///a.rs":"one"}}}})",
       "rust_macro_editions"},
      {R"({"SetConfiguration":{"config":{"format_utf8":true,"overrides":{"style":3}}}})", "overrides"},
  };
  for (const auto& [json, reason] : cases) {
    // Cut to 80 characters, or the deeply nested case would flood the output of a failure.
    SCOPED_TRACE(json.substr(0, 80));
    auto read = lsp_to_preview_from_json_text(json);
    ASSERT_FALSE(read);
    // A substring is enough, so the wording around the reason may change without breaking the
    // test.
    EXPECT_NE(read.error().find(reason), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol
