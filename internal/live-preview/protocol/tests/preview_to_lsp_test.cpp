/*
 * Pins the JSON form of the messages that go from the preview to the language server. Texts are
 * parsed with preview_to_lsp_from_json_text and written again with to_json_text, so reader and
 * writer are checked against each other through literal strings. One table holds texts that must
 * survive unchanged, a second holds looser input with its normalised output, and a third holds
 * input that must fail with a telling message. The last test covers the texts shown for pairing
 * rejections.
 */
#include "live-preview/protocol/preview_to_lsp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace i_tarno_live_preview::protocol {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(PreviewToLspJson, WriterOutputReadsBackTheSame) {
  // Each text is already in the writer's own form: a message with fields is an object with the
  // variant name as its single key, and one without fields is a bare string such as "Exited".
  // Absent optional values are written as null, not left out.
  const std::string texts[] = {
      R"({"Diagnostics":{"uri":"file:///a.tarno","version":3,"diagnostics":"[{\"range\":{\"start\":{\"line\":0,\"character\":1},\"end\":{\"line\":0,\"character\":2}},\"severity\":1,\"message\":\"m\"}]"}})",
      R"({"Diagnostics":{"uri":"file:///a.tarno","version":null,"diagnostics":"[]"}})",
      R"({"ShowDocument":{"file":"file:///a.tarno","selection":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"take_focus":true}})",
      R"({"PreviewTypeChanged":{"target":"embedded-wasm"}})",
      R"({"RequestState":{"files":[],"settings":["preview-settings.json"]}})",
      R"({"SendWorkspaceEdit":{"label":null,"edit":{"changes":{}}}})",
      R"({"SendShowMessage":{"message":{"type":4,"message":"hi"}}})",
      R"({"TelemetryEvent":{"a":1,"b":[true]}})",
      R"({"DebugMessage":{"location":["/x.tarno",3,4],"message":"m"}})",
      R"({"ConnectRemote":{"addresses":["10.0.0.1"],"port":8080}})",
      R"("DisconnectRemote")",
      R"({"RequestPreview":{"component":{"url":"file:///a.tarno","component":null}}})",
      R"({"PairingRejected":{"reason":{"too-soon":{"retry_after_seconds":5}}}})",
      R"({"PairingRejected":{"reason":"busy"}})",
      R"({"HighlightInRunPreview":{"url":null,"offset":7}})",
      R"("Exited")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto message = preview_to_lsp_from_json_text(text);
    ASSERT_TRUE(message) << message.error();
    // Compares text and not message objects, so a change in field order, spacing or null handling
    // fails here too.
    EXPECT_EQ(to_json_text(*message), text);
  }
}

TEST(PreviewToLspJson, ReaderIsLenientWhereTheFormAllowsIt) {
  struct Case {
    std::string text;
    std::string written;
  };
  // A struct may also arrive as an array of its fields in order: ["n","c"] fills name and then
  // contents, and a list field missing from the end becomes []. A variant without fields may come
  // as a key with null. The writer settles on one form for all of these, and telemetry keys come
  // out sorted, so b, a turns into a, b.
  const Case cases[] = {
      // fields in any order, unknown ones skipped, optional and list fields missing
      {R"({"ShowDocument":{"take_focus":false,"x":[1],"selection":{"start":{"line":0,"character":1},"end":{"line":0,"character":1}},"file":"file:///a"}})",
       R"({"ShowDocument":{"file":"file:///a","selection":{"start":{"line":0,"character":1},"end":{"line":0,"character":1}},"take_focus":false}})"},
      {R"({"RequestState":{}})", R"({"RequestState":{"files":[],"settings":[]}})"},
      {R"({"RequestState":[["file:///a"]]})", R"({"RequestState":{"files":["file:///a"],"settings":[]}})"},
      {R"({"UpdateUserSettings":["n","c"]})", R"({"UpdateUserSettings":{"name":"n","contents":"c"}})"},
      {R"({"Pong":null})", R"("Pong")"},
      {R"({"PreviewTypeChanged":{"target":{"dummy":null}}})", R"({"PreviewTypeChanged":{"target":"dummy"}})"},
      {R"({"TelemetryEvent":{"b":1,"a":2}})", R"({"TelemetryEvent":{"a":2,"b":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = preview_to_lsp_from_json_text(c.text);
    // Stops the test at the first failure, because the next line dereferences the message.
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(to_json_text(*message), c.written);
  }
}

TEST(PreviewToLspJson, ReaderRefusesWhatDoesNotFit) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Leniency ends here: unknown fields are skipped, but a repeated known one is an error, and so
  // is a required one that is missing. Positional arrays may not be longer than the field list,
  // variant names are case-sensitive, and the port 70000 is above the 16-bit limit of 65535.
  // Diagnostics without a version is accepted, so those cases fail for their other fault.
  const Case cases[] = {
      {R"("Nope")", "unknown variant `Nope`, expected one of `Diagnostics`, `ShowDocument`"},
      {R"("Diagnostics")", "unit variant"},
      {R"({"Pong":null,"Exited":null})", "map with a single key"},
      {R"({"Pong":1})", "unit variant"},
      {R"({"ConnectSerial":{}})", "missing field `port`"},
      {R"({"ShowDocument":{"file":"file:///a","selection":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}})",
       "missing field `take_focus`"},
      {R"({"PairingConfirm":{"confirmation":[)" + std::string(30, '1').replace(0, 30, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1") + R"(]}})",
       "expected an array of length 32"},
      {R"({"PairingRejected":{"reason":"too-soon"}})", "PairingRejection::TooSoon"},
      {R"({"PairingRejected":{"reason":{"too-soon":{}}}})", "missing field `retry_after_seconds`"},
      {R"({"DebugMessage":{"location":["/a",1],"message":"m"}})", "a tuple of size 3"},
      {R"({"Diagnostics":{"uri":"file:///a","diagnostics":"[] x"}})", "trailing"},
      {R"({"RequestState":{"files":[],"files":[]}})", "duplicate field `files`"},
      // Past the range of a double: read as infinite, it would be written as no JSON reads.
      {R"({"TelemetryEvent":{"a":60e718}})", "a number too large for a double"},
      {R"({"TelemetryEvent":{"a":[1,{"b":-1e400}]}})", "a number too large for a double"},
      {R"({"UpdateUserSettings":{"name":"a"}})", "missing field `contents`"},
      {R"({"UpdateUserSettings":["a","b","c"]})", "invalid length 3"},
      {R"({"ConnectRemote":{"addresses":[],"port":70000}})", "out of range"},
      {R"({"ShowDocument":{"file":"not a url","selection":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"take_focus":true}})",
       "invalid URL"},
      {R"({"Diagnostics":{"uri":"file:///a","diagnostics":[]}})", "expected a string"},
      {R"({"Diagnostics":{"uri":"file:///a","diagnostics":"[1"}})", ""},
      {R"({"PairingConfirm":{"confirmation":[1,2]}})", "expected an array of length 32"},
      {R"({"PreviewTypeChanged":{"target":"Child-Process"}})", "unknown variant `Child-Process`"},
      {R"({"Pong":null} x)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = preview_to_lsp_from_json_text(c.text);
    ASSERT_FALSE(message);
    // Matches a fragment, so the wording around it, such as a position, may change freely.
    EXPECT_THAT(message.error(), HasSubstr(c.error));
  }
}

TEST(PreviewToLspJson, RejectionsHaveTheirDisplayTexts) {
  EXPECT_EQ(pairing::display_text(pairing::SimpleRejection::BadCode), "Incorrect pairing code");
  // The number in the text is the rejection's own retry time in seconds.
  EXPECT_EQ(pairing::display_text(pairing::TooSoon{12}), "Try again in less than 12s");
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol
