#include "lsp/main_loop.h"

#include <malloc.h>

#include <cstddef>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/internal_error.h"
#include "common/protocol/records.h"
#include "compiler/syntax/source_path.h"
#include "lsp/language/configuration.h"
#include "lsp/language/host_language_search.h"
#include "lsp/language/request_table.h"
#include "lsp/notifications.h"
#include "lsp/preview_messages.h"
#include "lsp/session/context.h"
#include "lsp/session/logging.h"
#include "lsp/session/lsp_to_editor.h"

// jemalloc's control entry; null unless the program is linked with it.
extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_size, void* new_value, std::size_t new_size)
    __attribute__((weak));

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace asio = boost::asio;
namespace json = boost::json;
using i_tarno_editor_preview::EditorSession;
namespace fw = i_tarno_live_preview;

namespace {

constexpr std::chrono::milliseconds recompile_delay{50};
constexpr std::chrono::seconds shutdown_wait{30};

// Returns the free pages the allocator keeps to the system: through
// jemalloc's control when the program runs on it (where `malloc_trim` does
// nothing), else through the C library's.
void give_back_free_memory() {
  // Every arena: jemalloc's MALLCTL_ARENAS_ALL.
  if (mallctl != nullptr && mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0) == 0) return;
  ::malloc_trim(0);
}

bool accepts_utf8_positions(const json::value& init_param) {
  const json::value* encodings = protocol::find_path(init_param, {"capabilities", "general", "positionEncodings"});
  if (encodings == nullptr || !encodings->is_array()) return false;
  for (const json::value& encoding : encodings->get_array()) {
    if (encoding.is_string() && encoding.get_string() == "utf-8") return true;
  }
  return false;
}

std::vector<std::filesystem::path> workspace_roots(const json::value& init_param) {
  std::vector<std::filesystem::path> roots;
  for (const language::WorkspaceFolder& folder : language::resolve_workspace_folders(init_param)) {
    auto url = i_tarno_compiler::parse_url(folder.uri);
    if (!url) continue;
    auto path = i_tarno_compiler::SourcePath::from_file_url(*url);
    if (path && path->as_file() != nullptr) roots.push_back(*path->as_file());
  }
  return roots;
}

i_tarno_editor_preview::SessionConfigOverrides command_line_settings(const Cli& cli) {
  i_tarno_editor_preview::SessionConfigOverrides settings;
  if (!cli.include_paths.empty()) settings.compiler.project.include_paths = cli.include_paths;
  auto libraries = library_map(cli.library_paths);
  if (!libraries.empty()) settings.compiler.project.library_paths = std::move(libraries);
  if (!cli.style.empty()) settings.compiler.style = cli.style;
  return settings;
}

// After `shutdown`: true when `exit` follows within the wait. Until then
// requests are refused with -32600, so none gets two answers; other events
// are dropped.
asio::awaitable<bool> shutdown_handshake(const protocol::Request& shutdown, Context& context, EventSource& events) {
  (void)context.server_notifier.send_response(protocol::Response::success(shutdown.id, nullptr));
  asio::steady_timer timer(context.executor);
  const std::uint64_t deadline = events.arm(timer, shutdown_wait);
  for (;;) {
    Event event = co_await events.next();
    if (auto* timer_event = std::get_if<TimerFired>(&event)) {
      if (timer_event->generation == deadline) co_return false;
      continue;
    }
    if (std::holds_alternative<ConnectionClosed>(event)) {
      events.put_back(std::move(event));
      co_return false;
    }
    auto* message = std::get_if<protocol::Message>(&event);
    if (message == nullptr) continue;
    if (auto* notification = std::get_if<protocol::Notification>(message)) {
      if (notification->method == "exit") co_return true;
      continue;
    }
    if (auto* request = std::get_if<protocol::Request>(message)) {
      (void)context.server_notifier.send_response(protocol::Response::failure(
          request->id, protocol::error_code::invalid_request, "The server is shutting down; only exit is accepted"));
    }
  }
}

void answer_request(protocol::Request request, Context& context, const language::RequestHandler& table) {
  const language::RequestHandler::Handler* handler = table.find(request.method);
  if (handler == nullptr) {
    (void)context.server_notifier.send_response(
        protocol::Response::failure(request.id, protocol::error_code::method_not_found, "Cannot handle request"));
    return;
  }
  auto result = (*handler)(std::move(request.params), context);
  if (result) {
    (void)context.server_notifier.send_response(protocol::Response::success(request.id, std::move(*result)));
    return;
  }
  (void)context.server_notifier.send_response(
      protocol::Response::failure(request.id, json_rpc_code(result.error().code), std::move(result.error().message)));
}

// One protocol message; true when it completed the shutdown handshake.
asio::awaitable<tl::expected<bool, std::string>> handle_lsp_message(protocol::Message message, Context& context,
                                                                    const language::RequestHandler& table,
                                                                    EventSource& events) {
  if (server_logger()->should_log(spdlog::level::trace))
    server_logger()->trace("Handling LSP message: {}", protocol::debug_string(message));
  if (auto* notification = std::get_if<protocol::Notification>(&message)) {
    auto handled = co_await handle_notification(std::move(*notification), context, events);
    if (!handled) co_return tl::make_unexpected(handled.error());
    co_return false;
  }
  auto* request = std::get_if<protocol::Request>(&message);
  if (request == nullptr) co_return false;  // responses go to their waiters, never here
  if (request->method == "shutdown") {
    // After a failed handshake the request was answered already: no second reply.
    co_return co_await shutdown_handshake(*request, context, events);
  }
  answer_request(std::move(*request), context, table);
  co_return false;
}

// The worker answers a new target set only after it has scanned every target;
// a helper thread waits for it, so the loop's executor stays free meanwhile.
asio::awaitable<tl::expected<void, fw::FileWatcherError>> set_watch_targets(fw::FileWatcher& watcher,
                                                                            std::set<std::filesystem::path> paths) {
  using Reply =
      asio::experimental::concurrent_channel<void(boost::system::error_code, tl::expected<void, fw::FileWatcherError>)>;
  auto reply = std::make_shared<Reply>(co_await asio::this_coro::executor, 1);
  std::thread waiter([&watcher, paths = std::move(paths), reply] {
    reply->try_send(boost::system::error_code{}, watcher.set_targets(paths));
  });
  auto [ec, answer] = co_await reply->async_receive(asio::as_tuple(asio::use_awaitable));
  waiter.join();
  if (ec) co_return tl::make_unexpected(fw::FileWatcherError::WorkerStopped);
  co_return answer;
}

// The watched paths follow the files the loaded documents depend on and the
// project files the session knows. Only a registration or invalidation in
// the type loader can change them, so its generation decides whether they
// are sent again.
asio::awaitable<tl::expected<void, std::string>> sync_file_watcher_if_needed(
    fw::FileWatcher& watcher, const EditorSession& session, std::optional<std::uint64_t>& synced_generation) {
  const std::uint64_t generation = session.document_cache().type_loader().generation;
  if (synced_generation == generation) co_return tl::expected<void, std::string>{};
  std::set<std::filesystem::path> paths;
  const auto watch = [&](const std::filesystem::path& path) {
    paths.insert(i_tarno_compiler::clean_path(path.is_absolute() ? path : watcher.base_dir() / path));
  };
  for (const std::filesystem::path& path : session.document_cache().all_paths_to_watch()) watch(path);
  for (const std::filesystem::path& path : session.project_files().paths()) watch(path);
  auto synced = co_await set_watch_targets(watcher, std::move(paths));
  if (!synced) {
    co_return tl::make_unexpected("Failed to update watched paths: " + std::string(fw::to_string(synced.error())));
  }
  synced_generation = generation;
  co_return tl::expected<void, std::string>{};
}

// The queued documents are reloaded one after another; those queued
// meanwhile wait for the next quiet spell.
void recompile_pending(Context& context) {
  server_logger()->debug("LSP recompiling");
  const std::set<std::string> queued = std::exchange(context.editor_session.pending_recompile, {});
  for (const std::string& uri : queued) {
    auto reloaded = context.editor_session.reload_document(uri);
    if (!reloaded) {
      server_logger()->error("Failed document reload: {}", reloaded.error());
      continue;
    }
    publish_diagnostics(context.server_notifier, context.editor_session, std::move(*reloaded));
  }
}

// A file changed on disk: the session drops or reloads what depends on it.
void handle_watch_event(const fw::WatchEvent& event, Context& context) {
  if (!event.path.is_absolute()) return;
  std::optional<std::string> url =
      i_tarno_editor_preview::url_of_source_path(i_tarno_compiler::SourcePath::file(event.path));
  if (!url) return;
  auto diagnostics = context.editor_session.trigger_file_watcher(*url, event.kind);
  if (diagnostics) publish_diagnostics(context.server_notifier, context.editor_session, std::move(*diagnostics));
}

}  // namespace

EventSource::EventSource(std::shared_ptr<EventChannel> channel, asio::any_io_executor executor)
    : channel_(std::move(channel)), executor_(std::move(executor)) {}

asio::awaitable<Event> EventSource::next() {
  if (held_) {
    Event event = std::move(*held_);
    held_.reset();
    co_return event;
  }
  ++taken_since_trim_;
  if (taken_since_trim_ > trim_after_events && !channel_->ready()) {
    // Idle after a burst: the queues' memory goes back to the system, so a
    // burst of notifications does not leave the process larger.
    give_back_free_memory();
    taken_since_trim_ = 0;
  }
  auto [ec, event] = co_await channel_->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return ConnectionClosed{};
  co_return std::move(event);
}

std::optional<Event> EventSource::take_waiting_if(const std::function<bool(const Event&)>& accept) {
  if (!held_) {
    channel_->try_receive([this](boost::system::error_code ec, Event event) {
      if (!ec) held_ = std::move(event);
    });
  }
  if (!held_ || !accept(*held_)) return std::nullopt;
  Event event = std::move(*held_);
  held_.reset();
  return event;
}

std::uint64_t EventSource::arm(asio::steady_timer& timer, std::chrono::steady_clock::duration after) {
  const std::uint64_t generation = ++generation_;
  timer.expires_after(after);
  timer.async_wait([channel = channel_, generation](boost::system::error_code ec) {
    if (!ec) channel->try_send(boost::system::error_code{}, Event(TimerFired{generation}));
  });
  return generation;
}

void protocol_message_adapter(protocol::Receiver receiver, std::shared_ptr<EventChannel> channel,
                              std::shared_ptr<PendingRequests> pending) {
  while (std::optional<protocol::Message> message = receiver.receive()) {
    if (auto* response = std::get_if<protocol::Response>(&*message)) {
      std::shared_ptr<ReplyChannel> waiter = response->id ? pending->take(*response->id) : nullptr;
      if (!waiter) {
        server_logger()->error("Response to unknown request");
        continue;
      }
      waiter->try_send(boost::system::error_code{}, std::move(*response));
      continue;
    }
    if (!channel->try_send(boost::system::error_code{}, Event(std::move(*message)))) break;
  }
  // The editor's input is over: a request still waiting would otherwise hold
  // the server for the whole give-up time before it sees the end.
  pending->close_all();
  channel->try_send(boost::system::error_code{}, Event(ConnectionClosed{}));
  server_logger()->debug("The protocol message adapter exited");
}

std::map<std::string, std::filesystem::path> library_map(const std::vector<std::string>& entries) {
  std::map<std::string, std::filesystem::path> map;
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || entry.find('=', equals + 1) != std::string::npos) continue;
    map[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return map;
}

void sync_preview_project_root(EditorSession& session) {
  i_tarno_editor_preview::PreviewEntry& entry = session.previews.front();
  if (!entry.current_component) return;
  std::optional<std::string> root;
  std::optional<i_tarno_compiler::SourcePath> path =
      i_tarno_editor_preview::source_path_of_url(entry.current_component->url);
  if (path && path->as_file() != nullptr) {
    if (std::optional<std::filesystem::path> project = session.find_project_file_path_for(*path->as_file())) {
      std::optional<std::string> url =
          i_tarno_editor_preview::url_of_source_path(i_tarno_compiler::SourcePath::file(*project));
      if (url) root = url->substr(0, url->rfind('/') + 1);
    }
  }
  if (root == entry.project_root) return;
  session.show_preview(*entry.current_component, std::move(root));
}

asio::awaitable<tl::expected<void, std::string>> run_main_loop(MainLoopInputs inputs) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const language::RequestHandler table = language::register_request_handlers();

  std::vector<i_tarno_editor_preview::PreviewEntry> previews{{std::nullopt, std::nullopt, inputs.router}};
  Context context{
      EditorSession(accepts_utf8_positions(inputs.init_param) ? i_tarno_editor_preview::ColumnUnit::Utf8
                                                              : i_tarno_editor_preview::ColumnUnit::Utf16,
                    command_line_settings(inputs.cli), std::move(previews), workspace_roots(inputs.init_param)),
      inputs.server_notifier, std::move(inputs.init_param), std::make_shared<bool>(false), executor};

  std::thread adapter(protocol_message_adapter, inputs.connection.receiver, inputs.channel, inputs.pending);
  EventSource events(inputs.channel, executor);

  co_await language::startup_lsp(context);

  // An editor that registered for watched files reports the changes, and
  // the watcher passes on even those of files it has not been told of yet;
  // otherwise the kernel's directory notices drive it.
  const bool editor_reports_changes = protocol::flag_at(
      context.init_param, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  auto started = fw::FileWatcher::start_with_impl(
      editor_reports_changes ? fw::BackendFactory{} : fw::inotify_backend(),
      [channel = inputs.channel](fw::WatchEvent event) {
        channel->try_send(boost::system::error_code{}, Event(std::move(event)));
      },
      [](fw::FileWatcherError error) { server_logger()->error("File watcher error: {}", fw::to_string(error)); },
      editor_reports_changes);
  if (!started) i_tarno_common::internal_error("the file watcher did not start");
  const std::unique_ptr<fw::FileWatcher> watcher = std::move(*started);
  context.file_watcher = watcher.get();
  std::optional<std::uint64_t> synced_generation;

  asio::steady_timer recompile_timer(executor);
  std::optional<std::uint64_t> recompile_generation;
  for (;;) {
    if (auto synced = co_await sync_file_watcher_if_needed(*watcher, context.editor_session, synced_generation);
        !synced) {
      recompile_timer.cancel();
      adapter.detach();
      co_return tl::make_unexpected(synced.error());
    }
    if (context.editor_session.pending_recompile.empty()) {
      recompile_timer.cancel();
      recompile_generation.reset();
    } else {
      recompile_generation = events.arm(recompile_timer, recompile_delay);
    }

    // What edits dropped is freed once their answers are out, while nothing waits.
    if (events.idle()) context.editor_session.document_cache().release_retired_documents();
    Event event = co_await events.next();
    if (auto* message = std::get_if<protocol::Message>(&event)) {
      auto handled = co_await handle_lsp_message(std::move(*message), context, table, events);
      if (!handled) {
        server_logger()->error("Error handling LSP message: {}", handled.error());
      } else if (*handled) {
        server_logger()->debug("LSP shutdown requested");
        recompile_timer.cancel();
        adapter.join();
        co_return tl::expected<void, std::string>{};
      }
    } else if (auto* preview_message = std::get_if<i_tarno_live_preview::protocol::PreviewToLspMessage>(&event)) {
      // A preview asking for the whole state gets the documents queued for loading in it
      // (the one "Show Preview" named among them), not their texts a moment after: its
      // first build would otherwise find no text and show the design only at the next.
      const auto* request = std::get_if<i_tarno_live_preview::protocol::preview_to_lsp::RequestState>(preview_message);
      if (request != nullptr && request->files.empty() && !context.editor_session.pending_recompile.empty())
        recompile_pending(context);
      auto handled = co_await handle_preview_to_lsp_message(std::move(*preview_message), context);
      if (!handled) server_logger()->error("handle_preview_to_lsp_message: {}", handled.error());
    } else if (auto* watched = std::get_if<fw::WatchEvent>(&event)) {
      handle_watch_event(*watched, context);
    } else if (auto* timer = std::get_if<TimerFired>(&event)) {
      if (timer->generation != recompile_generation) continue;
      recompile_pending(context);
    } else {
      recompile_timer.cancel();
      adapter.join();
      co_return tl::make_unexpected(std::string("LSP connection closed"));
    }
    if (context.editor_session.previews.empty()) {
      i_tarno_common::internal_error("EditorSession must have at least one preview");
    }
    sync_preview_project_root(context.editor_session);
  }
}

}  // namespace tarno_lsp
