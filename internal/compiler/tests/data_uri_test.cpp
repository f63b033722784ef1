/*
 * Checks which data URLs decode into image bytes plus a file extension and which error text the
 * others give, with both outcomes flattened to one string so that a single table serves them all.
 */
#include "compiler/support/data_uri.h"

#include <gtest/gtest.h>

namespace i_tarno_compiler {
namespace {

TEST(DataUri, DecodesImages) {
  // The media type is judged before the payload, so text/plain with the bad payload "!" gives the
  // type error. Spaces in base64 are skipped and missing padding is accepted: "AA" gives one zero
  // byte, which is why that result needs an explicit length of 6.
  struct Case {
    std::string_view uri, result;  // "extension:bytes" or the error
  } cases[] = {
      {"data:image/png;base64,iVBORw0K", "png:\x89PNG\r\n"},
      {"data:IMAGE/PNG;BASE64, aV ZC Tw==", "png:iVBO"},
      {"data:image/svg+xml,%3Csvg%3E%3C/svg%3E", "svg:<svg></svg>"},
      {"data:image/svg,<x/>", "svg:<x/>"},
      {"data:image/jpeg;name=a;base64,AA", std::string_view("jpeg:\0", 6)},
      {"data:,hello", "Unsupported media type: text/plain;charset=US-ASCII. Only image/* data URLs are supported"},
      {"data:text/html,<b>", "Unsupported media type: text/html. Only image/* data URLs are supported"},
      {"data:text/plain;base64,!", "Unsupported media type: text/plain. Only image/* data URLs are supported"},
      {"data:image/png;base64,A", "Invalid data URI payload: lone alphabet symbol present"},
      {"data:image/png;base64,AA=A", "Invalid data URI payload: alphabet symbol present after padding"},
      {"data:image/png;base64,AA!A", "Invalid data URI payload: symbol with codepoint 33 not expected"},
      {"data:image/png;base64,AAA==", "Invalid data URI payload: incorrect padding"},
      {"image.png", "Invalid data URI: not a valid data url"},
      {"data:image/png;base64", "Invalid data URI: data url is missing comma delimiting attributes and body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto decoded = decode_data_uri(c.uri);
    EXPECT_EQ(decoded ? decoded->second + ":" + decoded->first : decoded.error(), c.result);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
