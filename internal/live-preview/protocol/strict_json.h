// One JSON text as the preview readers take it: exactly one value, and an
// object that names a member twice is refused (the stock parser keeps the
// last one silently, which would hide a doubled field).
#pragma once

#include <string>
#include <string_view>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

namespace i_tarno_live_preview::protocol {

// The value's memory comes from `storage` (the default resource when none).
tl::expected<boost::json::value, std::string> parse_strict_json(std::string_view text,
                                                                boost::json::storage_ptr storage = {});

// Reads one message from a text through `read`, with the parsed value in a
// scratch arena of the thread that is dropped at once: nothing of it outlives the call.
template <class Read>
auto read_from_text(std::string_view text, Read read) -> decltype(read(boost::json::value())) {
  boost::json::monotonic_resource arena;
  auto value = parse_strict_json(text, &arena);
  if (!value) return tl::unexpected(value.error());
  return read(*value);
}

}  // namespace i_tarno_live_preview::protocol
