// Images written inline as "data:" URIs: their bytes and the file extension
// of their format, decoded as web browsers do (forgiving base64, percent-
// decoding otherwise, the media type parsed and lowered).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace i_tarno_compiler {

// (bytes, extension) of an image data URI, or the message saying why not.
tl::expected<std::pair<std::string, std::string>, std::string> decode_data_uri(std::string_view uri);

}  // namespace i_tarno_compiler
