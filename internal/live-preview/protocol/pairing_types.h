// The small types the pairing messages carry. Confirmation values, tokens and
// elements are secrets or derived from them: nothing prints their bytes (the
// messages' debug forms show their lengths only).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace i_tarno_live_preview::protocol::pairing {

// One side's key-exchange message: a side byte and a compressed point when
// well formed, any length on the wire.
using Element = std::vector<std::uint8_t>;
using Confirmation = std::array<std::uint8_t, 32>;
using TokenId = std::array<std::uint8_t, 16>;
// Never sent; the password secret of a later reconnect.
using Token = std::array<std::uint8_t, 32>;

struct TooSoon {
  std::uint16_t retry_after_seconds = 0;
  bool operator==(const TooSoon&) const = default;
};
enum class SimpleRejection { BadCode, BadToken, Expired, TooManyAttempts, Busy };
// In the order of the compact form's indexes: the five simple ones, then TooSoon.
using PairingRejection = std::variant<SimpleRejection, TooSoon>;

// "Incorrect pairing code", ..., "Try again in less than 5s".
std::string display_text(const PairingRejection& rejection);

}  // namespace i_tarno_live_preview::protocol::pairing
