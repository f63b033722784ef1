// One JSON text as the preview readers take it: exactly one value, and an
// object that names a member twice is refused (the stock parser keeps the
// last one silently, which would hide a doubled field).
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

namespace i_tarno_live_preview::protocol {

tl::expected<boost::json::value, std::string> parse_strict_json(std::string_view text);

}  // namespace i_tarno_live_preview::protocol
