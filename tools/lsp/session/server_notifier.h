// How server code talks to the editor on its own initiative: requests whose
// answers it awaits, and notifications.
//
// Answers do not pass through the main loop: the adapter thread takes each
// response out of the pending-request table and hands it to the waiting
// request's one-shot channel. The table is the only server state shared
// between threads; its lock is held for one insert or one removal only.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/json_rpc.h"
#include "common/protocol/transport.h"

namespace tarno_lsp {

using ReplyChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, i_tarno_common::protocol::Response)>;

// How long the server waits for the editor's answer to one of its requests.
inline constexpr std::chrono::seconds client_response_timeout{30};

// Request ids of the server's own requests to their one-shot reply channels.
class PendingRequests {
 public:
  // An entry already under `id` (after the id counter wrapped) is closed,
  // which its waiter sees as no response.
  void insert(const i_tarno_common::protocol::RequestId& id, std::shared_ptr<ReplyChannel> reply);
  // Removes and returns the entry; none when there is none.
  std::shared_ptr<ReplyChannel> take(const i_tarno_common::protocol::RequestId& id);
  // Closes and removes every entry: no answer can come any more, so an entry
  // inserted later is closed at once too.
  void close_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::unordered_map<i_tarno_common::protocol::RequestId, std::shared_ptr<ReplyChannel>> entries_;
};

class ServerNotifier {
 public:
  ServerNotifier(i_tarno_common::protocol::Sender sender, std::shared_ptr<PendingRequests> pending,
                 boost::asio::any_io_executor executor);

  // A request sent and not yet answered. Dropping it (answered, given up or
  // abandoned) removes its table entry.
  class PendingRequest {
   public:
    PendingRequest(i_tarno_common::protocol::RequestId id, std::shared_ptr<PendingRequests> table,
                   std::shared_ptr<ReplyChannel> reply, boost::asio::any_io_executor executor);
    PendingRequest(PendingRequest&&) = default;
    PendingRequest& operator=(PendingRequest&&) = delete;
    ~PendingRequest();

    const i_tarno_common::protocol::RequestId& id() const { return id_; }
    // The answer's `result` (null when it had none), the editor's error
    // message, or "no response from the client" when no answer came within
    // `client_response_timeout` or none can come any more.
    boost::asio::awaitable<tl::expected<boost::json::value, std::string>> wait();

   private:
    i_tarno_common::protocol::RequestId id_;
    std::shared_ptr<PendingRequests> table_;
    std::shared_ptr<ReplyChannel> reply_;
    boost::asio::any_io_executor executor_;
  };

  // Sends at once; fails when the transport has closed (no entry is left).
  tl::expected<PendingRequest, std::string> send_request(std::string method, boost::json::value params) const;
  // Sends and waits for the answer.
  boost::asio::awaitable<tl::expected<boost::json::value, std::string>> request(std::string method,
                                                                                boost::json::value params) const;
  tl::expected<void, std::string> send_notification(std::string method, boost::json::value params) const;
  tl::expected<void, std::string> send_response(i_tarno_common::protocol::Response response) const;

  const i_tarno_common::protocol::Sender& sender() const { return sender_; }
  const std::shared_ptr<PendingRequests>& pending() const { return pending_; }

 private:
  i_tarno_common::protocol::Sender sender_;
  std::shared_ptr<PendingRequests> pending_;
  boost::asio::any_io_executor executor_;
};

// The next id of the server's own requests: 0, 1, 2, ... for the process.
std::int32_t next_request_id();

}  // namespace tarno_lsp
