// The language server's state: created by the main loop, owned by it alone
// and handed by reference to request handlers and to the handling of
// notifications and preview messages. Single-threaded, so it has no lock.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/value.hpp>

#include "editor-preview/editor_session.h"
#include "live-preview/file_watcher.h"
#include "lsp/session/server_notifier.h"

namespace tarno_lsp {

struct Context {
  i_tarno_editor_preview::EditorSession editor_session;
  ServerNotifier server_notifier;
  // The client's initialize parameters, whole, for capability checks.
  boost::json::value init_param;
  std::shared_ptr<bool> host_language_rename_flag = std::make_shared<bool>(false);
  // The main thread's executor, on which local tasks are spawned.
  boost::asio::any_io_executor executor;
  // The server's own watcher once the main loop has started it; the editor's
  // reports of changed files are fed into it.
  i_tarno_live_preview::FileWatcher* file_watcher = nullptr;
};

// Starts `task` as a local task on the main thread; its result is dropped.
void spawn_local(const Context& context, boost::asio::awaitable<void> task);

}  // namespace tarno_lsp
