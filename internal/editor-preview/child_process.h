// The preview child process, both ends of its pipes: the server's
// `LspToPreview` that starts the server's own executable in preview mode and
// speaks to it one JSON line per message, and the child's side that reads
// those lines on a thread of its own and writes its answers as lines.
//
// Every line read from the other process is bounded (`kMaxLineLength`) and
// checked; a line that is no message is skipped. The server never kills the
// child, but always reaps it, also when its output could not be read.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "live-preview/protocol/preview_connections.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace i_tarno_editor_preview {

// The sending end of the server's preview-message channel.
using PreviewMessageSink = std::function<void(i_tarno_live_preview::protocol::PreviewToLspMessage)>;

// A longer line from the other process ends the reading: no message is that long.
inline constexpr std::size_t kMaxLineLength = std::size_t{64} << 20;

// Shown to the user when the child ends with a failure.
inline constexpr std::string_view kCrashText =
    "The Tarno live preview crashed! Please open a bug on the Tarno bug tracker.";

// The status of a preview child that ended on a failure it reported itself.
inline constexpr int kPreviewFailedStatus = 2;
// The status of a preview child that ended (its window closed) with a "Show Preview" it
// took but never served: the server starts a new child for it.
inline constexpr int kPreviewShowAgainStatus = 3;

class ChildProcessLspToPreview final : public i_tarno_live_preview::protocol::LspToPreview {
 public:
  ChildProcessLspToPreview(boost::asio::any_io_executor executor, std::filesystem::path program,
                           std::vector<std::string> arguments, PreviewMessageSink server);
  ~ChildProcessLspToPreview() override;

  // Writes the message to the running child; with none running, a
  // `ShowPreview` starts one (which then asks for the whole state itself)
  // and any other message is dropped.
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) override;
  i_tarno_live_preview::protocol::PreviewTarget preview_target() const override {
    return i_tarno_live_preview::protocol::PreviewTarget::ChildProcess;
  }
  // Sends `Quit`; does not wait for the child.
  boost::asio::awaitable<void> shutdown() override;

  int starts() const { return starts_; }

  struct Running;

 private:
  tl::expected<void, std::string> start_preview();

  boost::asio::any_io_executor executor_;
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
  PreviewMessageSink server_;
  int starts_ = 0;
  std::shared_ptr<Running> running_;
};

// Writes `message` as one line under the stream's lock.
tl::expected<void, std::string> write_preview_message(std::FILE* output,
                                                      const i_tarno_live_preview::protocol::PreviewToLspMessage& message);

// The child's last words when it fails with a reason (its display went away or cannot be
// opened): the user is shown `why`, and its end with kPreviewFailedStatus is no crash to
// the server.
tl::expected<void, std::string> tell_server_preview_failed(std::FILE* output, std::string why);
// The same as the line to write, its line break included.
std::string display_lost_line(std::string why);

// The child's side. `deliver` runs on the reader thread for each message in
// line order (it queues the message to the UI thread); `end` runs once at the
// end of the input or on a read error. Output lines are written whole under
// the output stream's lock.
class RemoteControlledPreviewToLsp {
 public:
  using Deliver = std::function<tl::expected<void, std::string>(i_tarno_live_preview::protocol::LspToPreviewMessage)>;
  using End = std::function<void()>;

  // Starts the detached reader thread of `input` (standard input by default).
  RemoteControlledPreviewToLsp(Deliver deliver, End end, int input = 0, std::FILE* output = stdout);

  tl::expected<void, std::string> send(const i_tarno_live_preview::protocol::PreviewToLspMessage& message) const;
  tl::expected<void, std::string> notify_diagnostics(
      const std::map<std::string, std::pair<std::optional<std::int32_t>, std::vector<i_tarno_common::protocol::Diagnostic>>>&
          diagnostics) const;
  // Always sends, also for a selection at the first column (character 0).
  tl::expected<void, std::string> ask_editor_to_show_document(const std::string& file,
                                                              const i_tarno_common::protocol::Range& selection,
                                                              bool take_focus) const;
  tl::expected<void, std::string> send_telemetry(std::vector<std::pair<std::string, boost::json::value>> data) const;

  // Takes no more of the server's input, once any delivery under way is done: what the
  // server wrote after stays unread, which tells it the child never took it.
  void stop_reading() const;

  struct ReadingState;

 private:
  std::FILE* output_;
  std::shared_ptr<ReadingState> reading_;
};

}  // namespace i_tarno_editor_preview
