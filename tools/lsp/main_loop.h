// The main loop of the language server: the server state, the adapter thread
// that feeds it, and one event at a time handled to completion.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/transport.h"
#include "editor-preview/editor_session.h"
#include "editor-preview/preview_router.h"
#include "lsp/cli.h"
#include "lsp/events.h"
#include "lsp/session/server_notifier.h"

namespace tarno_lsp {

// The main loop's view of its channel: the next event, a look at what is
// already waiting, and timers that arrive as events.
class EventSource {
 public:
  EventSource(std::shared_ptr<EventChannel> channel, boost::asio::any_io_executor executor);

  boost::asio::awaitable<Event> next();
  // The event waiting first in line when `accept` takes it; otherwise it
  // stays first in line and nothing is returned. Never waits.
  std::optional<Event> take_waiting_if(const std::function<bool(const Event&)>& accept);
  // Starts `timer` anew; its expiry arrives as `TimerFired` with the returned
  // generation.
  std::uint64_t arm(boost::asio::steady_timer& timer, std::chrono::steady_clock::duration after);
  // Puts `event` back first in line.
  void put_back(Event event) { held_ = std::move(event); }
  // No event is waiting: work left for a quiet moment may run now.
  bool idle() const { return !held_ && !channel_->ready(); }

 private:
  std::shared_ptr<EventChannel> channel_;
  boost::asio::any_io_executor executor_;
  std::optional<Event> held_;
  std::uint64_t generation_ = 0;
  static constexpr std::size_t trim_after_events = 1000;
  std::size_t taken_since_trim_ = 0;
};

// Forwards the editor's requests and notifications to the main loop in order
// and hands every response to the server request waiting for it. Ends when
// the transport's input closes: the requests still waiting end without an
// answer, and a `ConnectionClosed` event follows the last message.
void protocol_message_adapter(i_tarno_common::protocol::Receiver receiver, std::shared_ptr<EventChannel> channel,
                              std::shared_ptr<PendingRequests> pending);

struct MainLoopInputs {
  i_tarno_common::protocol::Connection connection;
  ServerNotifier server_notifier;
  Cli cli;
  boost::json::value init_param;
  std::shared_ptr<PendingRequests> pending;
  std::shared_ptr<EventChannel> channel;
  std::shared_ptr<i_tarno_editor_preview::LspToPreviews> router;
};

// Runs until the shutdown handshake (success) or the end of the editor's
// input ("LSP connection closed").
boost::asio::awaitable<tl::expected<void, std::string>> run_main_loop(MainLoopInputs inputs);

// The first preview shows its component within the project that governs it:
// its root becomes the directory of that component's project file (none for
// a component that is no local file, or has no project file).
void sync_preview_project_root(i_tarno_editor_preview::EditorSession& session);

// The library entries "name=path" with exactly one "=", later names winning.
std::map<std::string, std::filesystem::path> library_map(const std::vector<std::string>& entries);

}  // namespace tarno_lsp
