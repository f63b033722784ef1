#include "editor-preview/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/serialize.hpp>
#include <spdlog/spdlog.h>

#include "common/process_environment.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;

namespace asio = boost::asio;
namespace lsp = i_tarno_common::protocol;

// The lines waiting for the child's input, and whether the writer still takes them.
struct ChildProcessLspToPreview::Running {
  explicit Running(asio::any_io_executor executor) : signal(executor, asio::steady_timer::time_point::max()) {}
  void close() {
    closed = true;
    signal.cancel();
  }
  bool reader_done = false;
  bool closed = false;
  // The child is on its way out (it told why it fails, or its input or output closed): a
  // "Show Preview" it gets now is kept for a new child.
  bool ending = false;
  bool show_when_gone = false;
  // Starts the new child once this one is reaped, while its owner is there.
  std::function<void()> start_again;
  // Each with its line break.
  std::deque<std::string> lines;
  asio::steady_timer signal;
  // The child's input (non-blocking, the writer's own until `closed`), and whether the
  // writer has a line under way.
  int input = -1;
  bool writing = false;
  // Bytes given to the child's input and bytes written into its pipe, and where the last
  // "Show Preview" ends among them: the child stops reading as it ends, so a show it never
  // took is one still queued or still in the pipe then.
  std::uint64_t given = 0;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> show_end;
  void keep_show_if_untaken() {
    int unread = 0;
    if (closed || input < 0 || ::ioctl(input, FIONREAD, &unread) != 0) unread = 0;
    if (show_end && *show_end + static_cast<std::uint64_t>(unread) > written) show_when_gone = true;
  }
};

namespace {

using Running = ChildProcessLspToPreview::Running;

asio::awaitable<void> write_lines(std::shared_ptr<Running> running, asio::posix::stream_descriptor input) {
  while (true) {
    while (running->lines.empty() && !running->closed) {
      boost::system::error_code ignored;
      co_await running->signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (running->lines.empty()) break;
    std::string line = std::move(running->lines.front());
    running->lines.pop_front();
    running->writing = true;
    auto [error, written] = co_await asio::async_write(input, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
    running->writing = false;
    running->written += written;
    if (error) {
      spdlog::error("Failed writing to preview child process: {}", error.message());
      // Before the input closes with whatever the child left in it.
      running->keep_show_if_untaken();
      break;
    }
  }
  // Later lines are dropped; closing the input tells the child to end.
  running->close();
}

// Waits for the child's end without blocking the loop; the child is always reaped.
asio::awaitable<std::optional<int>> reap(pid_t pid) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) co_return status;
    if (done < 0 && errno != EINTR) co_return std::nullopt;
    timer.expires_after(std::chrono::milliseconds(10));
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

// One line of the child's output as a message; anything else is skipped.
// False when the line is not UTF-8, which ends the reading. `told_its_failure` is set by an
// error the child shows the user itself.
bool take_line(std::string_view line, const PreviewMessageSink& server, bool& told_its_failure, Running& running) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!preview::is_utf8(line)) return false;
  if (auto message = preview::preview_to_lsp_from_json_text(line)) {
    if (const auto* shown = std::get_if<preview::preview_to_lsp::SendShowMessage>(&*message)) {
      told_its_failure = told_its_failure || shown->message.type == 1;
      // Its failure is its last word.
      running.ending = running.ending || told_its_failure;
    }
    server(std::move(*message));
  }
  return true;
}

asio::awaitable<void> read_lines(std::shared_ptr<Running> running, pid_t pid, asio::posix::stream_descriptor output,
                                 PreviewMessageSink server) {
  std::string buffer;
  bool read_error = false;
  bool told_its_failure = false;
  while (true) {
    auto [error, size] = co_await asio::async_read_until(output, asio::dynamic_buffer(buffer, kMaxLineLength), '\n',
                                                         asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::eof) {
      // A last line without a line break still counts.
      if (!buffer.empty() && !take_line(buffer, server, told_its_failure, *running)) read_error = true;
      break;
    }
    if (error) {
      read_error = true;
      break;
    }
    const std::string_view line(buffer.data(), size - 1);
    if (!take_line(line, server, told_its_failure, *running)) {
      read_error = true;
      break;
    }
    buffer.erase(0, size);
  }
  output.close();
  running->ending = true;
  // The child stopped reading before it closed its output; what it left was never taken.
  running->keep_show_if_untaken();
  if (read_error) {
    running->reader_done = true;
    // Nobody reads the child's input any more: the writer ends too, so no
    // task of an ended child keeps the executor waiting.
    running->close();
    server(preview::preview_to_lsp::Exited{});
    // Not reported, but reaped all the same: no zombie stays behind.
    co_await reap(pid);
    if (running->show_when_gone && running->start_again) running->start_again();
    co_return;
  }
  const std::optional<int> status = co_await reap(pid);
  // A child that showed why it fails and ended with its failure status (its display went
  // away) did not crash.
  const bool reported = status && WIFEXITED(*status) && WEXITSTATUS(*status) == kPreviewFailedStatus && told_its_failure;
  const bool show_again = status && WIFEXITED(*status) && WEXITSTATUS(*status) == kPreviewShowAgainStatus;
  if (show_again) running->show_when_gone = true;
  if (!reported && !show_again && (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)) {
    spdlog::error("{}", kCrashText);
    server(preview::preview_to_lsp::SendShowMessage{lsp::ShowMessageParams{1, std::string(kCrashText)}});
  }
  running->reader_done = true;
  running->close();
  server(preview::preview_to_lsp::Exited{});
  if (running->show_when_gone && running->start_again) running->start_again();
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

ChildProcessLspToPreview::ChildProcessLspToPreview(asio::any_io_executor executor, std::filesystem::path program,
                                                   std::vector<std::string> arguments, PreviewMessageSink server)
    : executor_(std::move(executor)),
      program_(std::move(program)),
      arguments_(std::move(arguments)),
      server_(std::move(server)) {}

ChildProcessLspToPreview::~ChildProcessLspToPreview() {
  if (running_) {
    running_->start_again = nullptr;
    running_->close();
  }
}

void ChildProcessLspToPreview::send(const preview::LspToPreviewMessage& message) {
  const bool show = std::holds_alternative<preview::lsp_to_preview::ShowPreview>(message);
  if (running_ && !running_->reader_done) {
    // A child on its way out takes nothing more: the new one asks for the whole state.
    if (show && (running_->ending || running_->closed)) running_->show_when_gone = true;
    auto text = preview::to_json_text(message);
    if (!text || running_->closed) return;
    text->push_back('\n');
    running_->given += text->size();
    if (show) running_->show_end = running_->given;
    if (running_->lines.empty() && !running_->writing) {
      // Written at once where nothing waits before it: the caller goes on before the loop
      // runs the writer (a text the editor sent is built by the server before its next
      // turn), and the child starts on the line meanwhile. What does not fit waits.
      const ::ssize_t written = ::write(running_->input, text->data(), text->size());
      if (written > 0) running_->written += static_cast<std::uint64_t>(written);
      if (written == static_cast<::ssize_t>(text->size())) return;
      if (written > 0) text->erase(0, static_cast<std::size_t>(written));
    }
    running_->lines.push_back(std::move(*text));
    running_->signal.cancel();
    return;
  }
  if (!show) return;
  if (auto started = start_preview(); !started) spdlog::error("Failed starting preview: {}", started.error());
}

boost::asio::awaitable<void> ChildProcessLspToPreview::shutdown() {
  send(preview::lsp_to_preview::Quit{});
  co_return;
}

tl::expected<void, std::string> ChildProcessLspToPreview::start_preview() {
  if (running_) {
    running_->start_again = nullptr;
    running_->close();
  }
  running_.reset();

  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return tl::unexpected(errno_text(errno));
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(input[0]);
    ::close(input[1]);
    return tl::unexpected(errno_text(error));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The child goes under the name this program was started under, not its path: it is
  // the same program to the user (window lists, assistive technology).
  const char* own_name = program_invocation_name;
  std::vector<std::string> texts{own_name && *own_name ? std::string(own_name) : program_.string()};
  texts.insert(texts.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Without what this process set for its own libraries.
  std::vector<std::string> environment = i_tarno_common::environment_for_children();
  std::vector<char*> envp = i_tarno_common::environment_pointers(environment);
  const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return tl::unexpected(errno_text(spawned));
  }
  ++starts_;
  spdlog::debug("Preview process spawned (PID Some({}))", pid);
  ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
  running_ = std::make_shared<Running>(executor_);
  running_->input = input[1];
  running_->start_again = [this, which = running_.get()] {
    if (running_.get() != which) return;
    if (auto started = start_preview(); !started) spdlog::error("Failed starting preview: {}", started.error());
  };
  asio::co_spawn(executor_, read_lines(running_, pid, asio::posix::stream_descriptor(executor_, output[0]), server_),
                 asio::detached);
  asio::co_spawn(executor_, write_lines(running_, asio::posix::stream_descriptor(executor_, input[1])), asio::detached);
  return {};
}

// ---- the child's side ----

struct RemoteControlledPreviewToLsp::ReadingState {
  std::mutex mutex;
  bool stopped = false;
};

namespace {

using ReadingState = RemoteControlledPreviewToLsp::ReadingState;

void read_input(int input, const RemoteControlledPreviewToLsp::Deliver& deliver,
                const RemoteControlledPreviewToLsp::End& end, const std::shared_ptr<ReadingState>& state) {
  std::string pending;
  // How much of `pending` is known to hold no line break: a long line is
  // searched once, not again on every read.
  std::size_t scanned = 0;
  char buffer[8192];
  const auto line_done = [&](std::string_view line) -> int {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!preview::is_utf8(line)) {
      spdlog::debug("Preview: stdin closed, quitting");
      end();
      return -1;
    }
    auto message = preview::lsp_to_preview_from_json_text(line);
    if (!message) return 0;
    if (auto delivered = deliver(std::move(*message)); !delivered) {
      spdlog::error("Failed to queue message onto event loop - reader thread will exit: {}", delivered.error());
      return -2;
    }
    return 0;
  };
  while (true) {
    // Waits outside the lock, reads and delivers under it: once reading stopped, every
    // byte not taken stays in the pipe, where the server sees it was not taken.
    ::pollfd ready{input, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
    const std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    const ssize_t got = ::read(input, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0 && errno != EBADF) {
      spdlog::debug("Preview: stdin closed, quitting");
      end();
      return;
    }
    if (got <= 0) {
      if (!pending.empty() && line_done(pending) != 0) return;
      spdlog::debug("Preview: stdin EOF, quitting");
      end();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t at; (at = pending.find('\n', std::max(start, scanned))) != std::string::npos; start = at + 1) {
      if (line_done(std::string_view(pending).substr(start, at - start)) != 0) return;
    }
    pending.erase(0, start);
    scanned = pending.size();
    if (pending.size() > kMaxLineLength) {
      spdlog::debug("Preview: stdin closed, quitting");
      end();
      return;
    }
  }
}

}  // namespace

RemoteControlledPreviewToLsp::RemoteControlledPreviewToLsp(Deliver deliver, End end, int input, std::FILE* output)
    : output_(output), reading_(std::make_shared<ReadingState>()) {
  std::thread(read_input, input, std::move(deliver), std::move(end), reading_).detach();
}

void RemoteControlledPreviewToLsp::stop_reading() const {
  const std::lock_guard lock(reading_->mutex);
  reading_->stopped = true;
}

tl::expected<void, std::string> write_preview_message(std::FILE* output, const preview::PreviewToLspMessage& message) {
  auto text = preview::to_json_text(message);
  if (!text) return tl::unexpected(text.error());
  text->push_back('\n');
  // One line under the stream's lock, so lines of other writers never interleave.
  ::flockfile(output);
  const bool written = std::fwrite(text->data(), 1, text->size(), output) == text->size() && std::fflush(output) == 0;
  ::funlockfile(output);
  if (!written) return tl::unexpected("Cannot write to the language server: " + errno_text(errno));
  return {};
}

tl::expected<void, std::string> tell_server_preview_failed(std::FILE* output, std::string why) {
  return write_preview_message(output, preview::preview_to_lsp::SendShowMessage{lsp::ShowMessageParams{1, std::move(why)}});
}

std::string display_lost_line(std::string why) {
  auto text = preview::to_json_text(preview::preview_to_lsp::SendShowMessage{lsp::ShowMessageParams{1, std::move(why)}});
  if (!text) return {};
  text->push_back('\n');
  return std::move(*text);
}

tl::expected<void, std::string> RemoteControlledPreviewToLsp::send(const preview::PreviewToLspMessage& message) const {
  return write_preview_message(output_, message);
}

tl::expected<void, std::string> RemoteControlledPreviewToLsp::notify_diagnostics(
    const std::map<std::string, std::pair<std::optional<std::int32_t>, std::vector<lsp::Diagnostic>>>& diagnostics)
    const {
  for (const auto& [uri, entry] : diagnostics) {
    auto sent = send(preview::preview_to_lsp::Diagnostics{uri, entry.first, entry.second});
    if (!sent) return sent;
  }
  return {};
}

tl::expected<void, std::string> RemoteControlledPreviewToLsp::ask_editor_to_show_document(const std::string& file,
                                                                                         const lsp::Range& selection,
                                                                                         bool take_focus) const {
  return send(preview::preview_to_lsp::ShowDocument{file, selection, take_focus});
}

tl::expected<void, std::string> RemoteControlledPreviewToLsp::send_telemetry(
    std::vector<std::pair<std::string, boost::json::value>> data) const {
  boost::json::object object;
  for (auto& [name, value] : data) object[name] = std::move(value);
  auto sent = send(preview::preview_to_lsp::TelemetryEvent{std::move(object)});
  if (!sent) spdlog::error("Failed to send telemetry event: {}", sent.error());
  return sent;
}

}  // namespace i_tarno_editor_preview
