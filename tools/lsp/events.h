// The one channel the main loop waits on: protocol messages forwarded by the
// adapter thread, messages of the previews, file-watch events and the loop's
// own timers, in the order they happened.
//
// One channel rather than one per source: a wait over several channels that
// cancels the losers can drop a message that was already on its way, and a
// lost edit is the one thing the server must not do.
#pragma once

#include <cstdint>
#include <limits>
#include <variant>

#include <boost/asio/experimental/concurrent_channel.hpp>

#include "common/protocol/json_rpc.h"
#include "live-preview/file_watcher.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace tarno_lsp {

// A timer of the main loop ran out; stale generations are ignored.
struct TimerFired {
  std::uint64_t generation = 0;
};

// The adapter thread has forwarded everything: the editor's input is over.
struct ConnectionClosed {};

using Event = std::variant<i_tarno_common::protocol::Message, i_tarno_live_preview::protocol::PreviewToLspMessage,
                           i_tarno_live_preview::WatchEvent, TimerFired, ConnectionClosed>;

using EventChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Event)>;

// Unbounded in effect: producers never wait for the main loop.
inline constexpr std::size_t event_channel_capacity = std::numeric_limits<std::size_t>::max();

}  // namespace tarno_lsp
