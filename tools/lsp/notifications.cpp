/*
 * Handles one editor notification at a time. `handle_notification` picks a handler by method name,
 * and the handlers decode the parameters, act on the editor session or the watcher in `Context`,
 * and return a result whose error is plain text. Opening, changing and closing a document end in
 * publishing the diagnostics the session hands back. A change also reads ahead in the event queue,
 * so that a burst of typing costs one check instead of one per keystroke.
 */
#include "lsp/notifications.h"

#include "common/protocol/records.h"
#include "lsp/language/commands.h"
#include "lsp/language/configuration.h"
#include "lsp/preview_messages.h"
#include "lsp/session/logging.h"
#include "lsp/session/lsp_to_editor.h"

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace json = boost::json;

namespace {

using Result = tl::expected<void, std::string>;

// The session is asked only when the message really was repaired, because `&&` stops at a false
// flag. Its answer then decides whether this occurrence is logged, so a repaired text does not by
// itself mean a warning.
void note_repaired_text(Context& context, const protocol::Notification& notification, const std::string& uri) {
  if (notification.repaired_utf8 && context.editor_session.note_repaired_text(uri)) {
    server_logger()->warn("Invalid UTF-8 in the text of {} was read as U+FFFD", uri);
  }
}

// Takes the notification by value, like `did_change`, and moves the decoded text into the session
// instead of copying a whole document.
Result did_open(protocol::Notification notification, Context& context) {
  auto params = protocol::decode_did_open(notification.params);
  if (!params) return tl::make_unexpected(params.error());
  server_logger()->debug("Opening document: {}", params->uri);
  // A project file the session cannot read from disk governs nothing.
  if (i_tarno_editor_preview::EditorSession::is_project_file(params->uri) &&
      !i_tarno_editor_preview::EditorSession::is_local_file(params->uri)) {
    // Returning here comes before `mark_open`, so such a file is neither marked open nor loaded,
    // and the editor gets no diagnostics for it. That counts as success, not as an error.
    return {};
  }
  note_repaired_text(context, notification, params->uri);
  context.editor_session.mark_open(params->uri);
  publish_diagnostics(context.server_notifier, context.editor_session,
                      context.editor_session.load_document(std::move(params->text), params->uri, params->version));
  return {};
}

// The changes of one notification and of the changes to the same document
// that wait right behind it: applied in order, checked and published once,
// at the last version.
Result did_change(protocol::Notification notification, Context& context, EventSource& events) {
  auto params = protocol::decode_did_change(notification.params);
  if (!params) return tl::make_unexpected(params.error());
  server_logger()->debug("Document changed: {} (version: {})", params->uri, params->version);
  note_repaired_text(context, notification, params->uri);
  // Kept as the key for the whole run: later messages are compared with it, and the single check
  // at the end uses it.
  const std::string uri = params->uri;
  // An empty change list returns before the queue is looked at. Changes waiting behind it stay
  // there and are handled by calls of their own.
  if (params->content_changes.empty()) return {};
  if (auto applied = context.editor_session.apply_changes(uri, params->version, std::move(params->content_changes));
      !applied) {
    return tl::make_unexpected(applied.error());
  }
  // Accepts only a `didChange` whose URI is the same text as `uri`. Any other event, or a change
  // without a string URI, is refused and stays first in line, which ends the run. Edits are
  // therefore never applied ahead of, say, a close that arrived before them.
  const auto same_document = [&](const Event& event) {
    const auto* message = std::get_if<protocol::Message>(&event);
    const auto* change = message ? std::get_if<protocol::Notification>(message) : nullptr;
    if (change == nullptr || change->method != "textDocument/didChange") return false;
    const json::value* next_uri = protocol::find_path(change->params, {"textDocument", "uri"});
    return next_uri != nullptr && next_uri->is_string() && next_uri->get_string() == uri;
  };
  // With versions 4, 5 and 6 of one document queued, the call for 4 takes 5 and 6 here and the
  // check below runs once, on the text of 6. The loop never waits for more input: it ends as soon
  // as nothing suitable is first in line.
  while (std::optional<Event> waiting = events.take_waiting_if(same_document)) {
    auto& next = std::get<protocol::Notification>(std::get<protocol::Message>(*waiting));
    auto next_params = protocol::decode_did_change(next.params);
    if (!next_params) {
      server_logger()->error("Error handling LSP message: {}", next_params.error());
      // The message has already left the queue, so it is logged here and dropped. Returning the
      // error instead would skip the check for the changes applied before it.
      continue;
    }
    server_logger()->debug("Document changed: {} (version: {})", uri, next_params->version);
    note_repaired_text(context, next, uri);
    if (next_params->content_changes.empty()) continue;
    if (auto applied =
            context.editor_session.apply_changes(uri, next_params->version, std::move(next_params->content_changes));
        !applied) {
      return tl::make_unexpected(applied.error());
    }
  }
  publish_diagnostics(context.server_notifier, context.editor_session, context.editor_session.check_document(uri));
  return {};
}

// The document is marked closed before `close_document` computes the diagnostics to publish. A
// project file takes its own branch: one that is not local stops after the marking, mirroring
// `did_open`, which never loaded it.
Result did_close(const protocol::Notification& notification, Context& context) {
  auto params = protocol::decode_did_close(notification.params);
  if (!params) return tl::make_unexpected(params.error());
  server_logger()->debug("Closing document: {}", params->uri);
  context.editor_session.mark_closed(params->uri);
  if (i_tarno_editor_preview::EditorSession::is_project_file(params->uri)) {
    // The project's settings come from the file on disk again.
    if (!i_tarno_editor_preview::EditorSession::is_local_file(params->uri)) return {};
    publish_diagnostics(context.server_notifier, context.editor_session,
                        context.editor_session.close_document(params->uri));
    return {};
  }
  publish_diagnostics(context.server_notifier, context.editor_session,
                      context.editor_session.close_document(params->uri), params->uri);
  return {};
}

// The editor's reports go through the server's watcher, which compares them
// with what it last saw of each file before the main loop hears of them.
Result did_change_watched_files(const protocol::Notification& notification, Context& context) {
  namespace fw = i_tarno_live_preview;
  auto params = protocol::decode_did_change_watched_files(notification.params);
  if (!params) return tl::make_unexpected(params.error());
  std::vector<fw::WatchEvent> events;
  for (const protocol::FileEvent& event : params->changes) {
    server_logger()->debug("Watched file changed: {} (type: {})", event.uri, file_change_type_debug(event.type));
    std::optional<i_tarno_compiler::SourcePath> path = i_tarno_editor_preview::source_path_of_url(event.uri);
    // Only URIs that map to a file path can be passed to the watcher; the rest are skipped without
    // failing the batch.
    if (!path || path->as_file() == nullptr) continue;
    // This range check guards the array index below: type 1 reads `kinds[0]` (Created) and type 3
    // reads `kinds[2]` (Deleted), while 0 or 4 would read outside the array.
    if (event.type < 1 || event.type > 3) {
      server_logger()->debug("Unknown FileChangeType: {}", file_change_type_debug(event.type));
      continue;
    }
    const fw::FileChangeKind kinds[] = {fw::FileChangeKind::Created, fw::FileChangeKind::Changed,
                                        fw::FileChangeKind::Deleted};
    events.push_back(fw::WatchEvent{*path->as_file(), kinds[event.type - 1]});
  }
  // All reports of one notification are posted as a single batch. Without a watcher they are
  // dropped and the notification still succeeds.
  if (context.file_watcher != nullptr) context.file_watcher->post_events(std::move(events));
  return {};
}

// Parameters that are not an array count as an empty argument list, which leaves it to the command
// to judge missing arguments. A `RequestFailed` error is shown to the user in the editor, and the
// result is then that of sending the message; other errors go back to the caller as text.
Result show_preview(const protocol::Notification& notification, Context& context) {
  json::array arguments;
  if (const json::array* list = notification.params.if_array()) arguments = *list;
  auto shown = language::show_preview_command(arguments, context);
  if (shown) return {};
  if (shown.error().code == LspErrorCode::RequestFailed) {
    return context.server_notifier.send_notification(
        "window/showMessage", protocol::to_json(protocol::ShowMessageParams{1, shown.error().message}));
  }
  return tl::make_unexpected(shown.error().message);
}

}  // namespace

std::string file_change_type_debug(std::int64_t type) {
  switch (type) {
    case 1: return "Created";
    case 2: return "Changed";
    case 3: return "Deleted";
    default: return "FileChangeType(" + std::to_string(type) + ")";
  }
}

boost::asio::awaitable<Result> handle_notification(protocol::Notification notification, Context& context,
                                                   EventSource& events) {
  // A reference into `notification`, which the first two branches move away. This works because
  // each of them leaves the coroutine at once, so `method` is not read after the move; code added
  // behind such a move must not use it.
  const std::string& method = notification.method;
  if (method == "textDocument/didOpen") co_return did_open(std::move(notification), context);
  if (method == "textDocument/didChange") co_return did_change(std::move(notification), context, events);
  if (method == "textDocument/didClose") co_return did_close(notification, context);
  if (method == "workspace/didChangeConfiguration") co_return co_await language::load_configuration(context);
  if (method == "workspace/didChangeWatchedFiles") co_return did_change_watched_files(notification, context);
  if (method == "tarno/showPreview") co_return show_preview(notification, context);
  if (method == "tarno/preview_to_lsp") {
    auto message = i_tarno_live_preview::protocol::preview_to_lsp_from_json(notification.params);
    if (!message) co_return tl::make_unexpected(message.error());
    co_return co_await handle_preview_to_lsp_message(std::move(*message), context);
  }
  // An unknown method counts as success, so the caller has no error to log.
  co_return Result{};
}

}  // namespace tarno_lsp
