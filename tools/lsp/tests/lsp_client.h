// A test client that speaks the protocol with the real executable over
// pipes, as an editor does: whole frames written, frames read back with a
// deadline, the exit status and standard error at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "helpers/testing/wait_limits.h"

namespace tarno_lsp::testing {

class LspClient {
 public:
  // Environment changes as for `ProcessOptions` (none unsets).
  explicit LspClient(const std::filesystem::path& program,
                     std::vector<std::pair<std::string, std::optional<std::string>>> environment = {});
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;
  ~LspClient();

  void send(const boost::json::value& message);
  void send_raw(std::string_view bytes);
  void request(std::int64_t id, std::string_view method, boost::json::value params);
  void notify(std::string_view method, boost::json::value params);
  // The next message from the server; none when none came within `timeout`
  // or its output ended.
  std::optional<boost::json::value> receive(std::chrono::milliseconds timeout = tarno_testing::event_limit);
  // The next message with this method (skipping others), or a response with this id. A
  // request to show a document skipped on the way is answered as shown.
  std::optional<boost::json::value> receive_method(std::string_view method,
                                                   std::chrono::milliseconds timeout = tarno_testing::event_limit);
  std::optional<boost::json::value> receive_response(std::int64_t id,
                                                     std::chrono::milliseconds timeout = tarno_testing::event_limit);

  // The initialize request (id 1000) with `capabilities`, its result, and
  // the initialized notification.
  boost::json::value initialize(boost::json::value capabilities = boost::json::object{});

  void close_input();
  // Closes the input, reads to the end of the output and waits; the exit
  // status (none after a signal). Standard error is then in `error_output`.
  std::optional<int> wait();
  const std::string& error_output() const { return error_; }
  pid_t pid() const { return pid_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  void show_skipped_document(const boost::json::value& message);
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_fd_ = -1;
  std::string buffer_;
  std::string error_;
  bool waited_ = false;
};

// The server executable the tests drive, as the build names it.
const std::filesystem::path& server_program();

// A received message as JSON text; "<nothing>" when none came.
std::string message_text(const std::optional<boost::json::value>& message);

}  // namespace tarno_lsp::testing
