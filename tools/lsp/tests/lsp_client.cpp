/*
 * Runs the server as a child process on three pipes and exchanges JSON-RPC messages with it, each
 * framed by a Content-Length header. Sending goes straight to the child's standard input.
 * Receiving takes whole messages out of a shared buffer, which is refilled from the child's output
 * whenever it holds less than one; the same step collects standard error. Ending closes the input,
 * drains both outputs and then reaps the child, in that order, and the destructor kills a child
 * that nobody waited for.
 */
#include "lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace tarno_lsp::testing {
namespace json = boost::json;

const std::filesystem::path& server_program() {
  static const std::filesystem::path program = TARNO_LSP_EXECUTABLE;
  return program;
}

std::string message_text(const std::optional<json::value>& message) {
  return message ? json::serialize(*message) : std::string("<nothing>");
}

// An entry with a value sets that variable for the child, and one without removes it. They are
// applied after the two variables are cleared, so a test can still set those itself.
LspClient::LspClient(const std::filesystem::path& program,
                     std::vector<std::pair<std::string, std::optional<std::string>>> environment) {
  int input[2], output[2], error[2];
  // Close-on-exec keeps the original descriptors out of the server; the copies made by dup2 lack
  // the flag and survive. An inherited write end of the input pipe would keep the server from
  // seeing its input end.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::abort();
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(error[1], STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    ::unsetenv("TARNO_LSP_PANIC_LOG_DIR");
    ::unsetenv("TARNO_LOG");
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(argv[0], argv);
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers inherited from
    // the test process; 127 then shows up as the exit code in wait().
    _exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  // Only the parent's ends are kept. Had it kept its copy of output[1], reading the output would
  // never reach an end.
  input_ = input[1];
  output_ = output[0];
  error_fd_ = error[0];
}

LspClient::~LspClient() {
  // Killing first lets wait() find the pipes closed soon instead of sitting out its deadline.
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

// A pipe may take only part of the bytes, so the rest is offered again. After close_input()
// nothing is written, and an error other than an interruption drops what is left.
void LspClient::send_raw(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    const ssize_t written = ::write(input_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void LspClient::send(const json::value& message) {
  const std::string body = json::serialize(message);
  // The length counts bytes, not characters: `{"id":1}` goes out after `Content-Length: 8` and an
  // empty line.
  send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void LspClient::request(std::int64_t id, std::string_view method, json::value params) {
  send(json::object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
}

void LspClient::notify(std::string_view method, json::value params) {
  send(json::object{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// True once new output is in buffer_; false at the deadline, at the end of the output or on an
// error. Standard error alone does not end the call.
bool LspClient::fill(std::chrono::steady_clock::time_point deadline) {
  // Standard error is drained as well, so that a chatty server never blocks.
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Past the deadline what is there already is still read: a wait of 0 takes it.
    const int wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0 && errno == EINTR && wait > 0) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    if (fds[1].fd >= 0 && fds[1].revents != 0) {
      const ssize_t got = ::read(error_fd_, chunk, sizeof chunk);
      if (got > 0) {
        error_.append(chunk, static_cast<std::size_t>(got));
      } else {
        // poll skips a negative descriptor. A closed pipe left in the set would be ready at once
        // every time, and the loop would spin.
        fds[1].fd = -1;
      }
    }
    // Any event counts, not just POLLIN: a hang-up must reach read, whose 0 tells the end.
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  }
}

std::optional<json::value> LspClient::receive(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t header_end = buffer_.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::size_t colon = buffer_.find(':');
      // The length is read after the first colon, so Content-Length has to be the first header. In
      // `Content-Length: 2`, empty line, `{}` the colon is at 14 and the header ends at 17, so 17
      // + 4 + 2 = 23 bytes are taken.
      const std::size_t length = std::stoul(buffer_.substr(colon + 1, header_end - colon - 1));
      if (buffer_.size() >= header_end + 4 + length) {
        json::value message = json::parse(buffer_.substr(header_end + 4, length));
        buffer_.erase(0, header_end + 4 + length);
        return message;
      }
    }
    // An incomplete message stays in buffer_, so a later call can finish it after a timeout.
    if (!fill(deadline)) return std::nullopt;
  }
}

// Messages passed over on the way are gone for later calls, so tests must wait for messages in the
// order they arrive. The timeout covers the whole search, not each message.
std::optional<json::value> LspClient::receive_method(std::string_view method, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<json::value> message = receive(left);
    if (!message) return std::nullopt;
    const json::value* found = message->as_object().if_contains("method");
    if (found != nullptr && found->is_string() && found->get_string() == method) return message;
    show_skipped_document(*message);
  }
}

std::optional<json::value> LspClient::receive_response(std::int64_t id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<json::value> message = receive(left);
    if (!message) return std::nullopt;
    const json::object& object = message->as_object();
    const json::value* found = object.if_contains("id");
    // The server numbers its own requests too, and one may carry the same id; only a message
    // without a method is a response.
    if (found != nullptr && found->is_int64() && found->get_int64() == id && !object.contains("method")) return message;
    show_skipped_document(*message);
  }
}

void LspClient::show_skipped_document(const json::value& message) {
  // Shown as an editor shows it, at once: the server waits for that answer before it
  // handles anything else.
  const json::value* method = message.as_object().if_contains("method");
  // Only skipped requests are answered here. A test that waits for this method with
  // receive_method() gets the request back and has to answer it itself.
  if (method != nullptr && method->is_string() && method->get_string() == "window/showDocument")
    send(json::object{{"jsonrpc", "2.0"}, {"id", message.at("id")}, {"result", json::object{{"success", true}}}});
}

// Takes id 1000 for itself. The result is the whole response message, or null if none came; the
// notification is sent either way.
json::value LspClient::initialize(json::value capabilities) {
  request(1000, "initialize", json::object{{"processId", nullptr}, {"capabilities", std::move(capabilities)}});
  std::optional<json::value> response = receive_response(1000);
  notify("initialized", json::object{});
  return response ? *response : json::value(nullptr);
}

void LspClient::close_input() {
  if (input_ >= 0) ::close(input_);
  // Makes a second call harmless and stops send_raw() from writing to a closed descriptor.
  input_ = -1;
}

// Gives the exit code, or nothing if a signal ended the server, it had to be killed or waitpid
// failed. One deadline covers all the steps. It closes the pipes, so it is to be called once.
std::optional<int> LspClient::wait() {
  waited_ = true;
  close_input();
  const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  // Reading on keeps the server from blocking on a full pipe, which would stop it from exiting.
  while (fill(deadline)) {
  }
  // The rest of standard error, until its end or the deadline: a process the server
  // started may still hold the pipe, and a test must fail rather than hang on it.
  char chunk[65536];
  for (pollfd error{error_fd_, POLLIN, 0};;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&error, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      error_ += "\n[test client: standard error still open at the deadline]\n";
      break;
    }
    const ssize_t got = ::read(error_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    error_.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(output_);
  ::close(error_fd_);
  int status = 0;
  for (;;) {
    // waitpid has no timeout, so it is asked without blocking every 5 ms until the deadline.
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ += "\n[test client: the server did not end by the deadline and was killed]\n";
      ::kill(pid_, SIGKILL);
      // After SIGKILL a blocking wait is short, and it leaves no zombie behind.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace tarno_lsp::testing
