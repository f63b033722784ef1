/*
 * Launches a coroutine on the context's executor and returns without waiting for it to finish.
 */
#include "lsp/session/context.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace tarno_lsp {

void spawn_local(const Context& context, boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(context.executor, std::move(task), boost::asio::detached);
}

}  // namespace tarno_lsp
