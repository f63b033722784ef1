/*
 * Pins the JSON text of the messages sent to the preview, and two of their variant indices. Each
 * case is serialized through `to_json` and compared as a whole string, so key order and explicit
 * nulls count as much as the values.
 */
#include "live-preview/lsp_to_preview.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace i_tarno_live_preview::protocol {
namespace {

TEST(LspToPreview, EveryMessageHasItsTaggedJsonForm) {
  namespace m = lsp_to_preview;
  PreviewConfig config;
  config.hide_ui = true;
  config.rust_macro_editions["file:///a.rs"] = {1, 18};
  config.format_utf8 = false;
  // A message with fields becomes an object whose one key is its name, and one without fields a
  // bare string. The connection state follows the same pattern: `pairing-required` carries its
  // digit count, while `unpaired-warning` drops it. Contents are written as byte values, so the
  // two UTF-8 bytes of é appear as 195 and 169, and an empty optional is written as null rather
  // than left out.
  const std::pair<LspToPreviewMessage, std::string> cases[] = {
      {m::InvalidateContents{"file:///a.tarno"}, R"({"InvalidateContents":{"url":"file:///a.tarno"}})"},
      {m::SetContents{"file:///a.tarno", std::nullopt, "a\xC3\xA9"},
       R"({"SetContents":{"url":{"url":"file:///a.tarno","version":null},"contents":[97,195,169]}})"},
      {m::SetContents{"file:///a.tarno", 4, ""},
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
    EXPECT_EQ(boost::json::serialize(to_json(message)), json);
  }
  // Only the two ends of this long text are compared; what lies between them, from the overrides
  // on, is not pinned here. The edition pair {1, 18} must come out as the string "1.18".
  const std::string configuration = boost::json::serialize(to_json(LspToPreviewMessage{m::SetConfiguration{config}}));
  EXPECT_TRUE(configuration.starts_with(R"({"SetConfiguration":{"config":{"hide_ui":true,"overrides":{"project":)"))
      << configuration;
  EXPECT_TRUE(configuration.ends_with(R"("rust_macro_editions":{"file:///a.rs":"1.18"},"format_utf8":false}}})"))
      << configuration;
  // Variant tags are the compact form's: the declaration order.
  EXPECT_EQ(LspToPreviewMessage(m::PairingResponse{}).index(), 12u);
  // Inserting an alternative ahead of this one would shift its index, and with it the tag in the
  // compact form.
  EXPECT_EQ(LspToPreviewMessage(m::SetConfiguration{}).index(), 3u);
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol
