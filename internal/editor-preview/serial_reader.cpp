/*
 * Carries inputs from several threads to one receiver, and turns the bytes of a serial line into
 * such inputs. run_reader() loops on its own port handle and feeds what it reads to a
 * DeviceStream, which splits it at zero bytes into frames and text and emits the results into the
 * queue. Senders and receiver share the queue's state under one mutex. The count of senders tells
 * the receiver when nothing more can come, and the receiver's end makes sending fail.
 */
#include "editor-preview/serial_reader.h"

#include <algorithm>

namespace i_tarno_editor_preview::serial {

namespace frames = i_tarno_live_preview::serial;

InputQueue::Sender::Sender(std::shared_ptr<State> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

// Declaring this copy leaves the class without a move, so std::move on a sender copies as well:
// state_ is never null, and the source stays counted until it is destroyed.
InputQueue::Sender::Sender(const Sender& other) : state_(other.state_) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

InputQueue::Sender::~Sender() {
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  state_->ready.notify_all();
}

bool InputQueue::Sender::send(Input value) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone) return false;
    state_->values.push_back(std::move(value));
  }
  state_->ready.notify_one();
  return true;
}

InputQueue::Receiver::~Receiver() {
  // A moved-from receiver has no state and must not mark the queue as abandoned.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
  state_->values.clear();
}

InputQueue::Received InputQueue::Receiver::receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(state_->mutex);
  // Inputs still queued when the last sender goes are delivered before Closed. The condition is
  // also checked before waiting, so a queued input wins over a deadline that has already passed.
  const auto ready = [&] { return !state_->values.empty() || state_->senders == 0; };
  if (deadline) {
    if (!state_->ready.wait_until(lock, *deadline, ready)) return TimedOut{};
  } else {
    state_->ready.wait(lock, ready);
  }
  if (state_->values.empty()) return Closed{};
  Input value = std::move(state_->values.front());
  state_->values.pop_front();
  return value;
}

std::optional<Input> InputQueue::Receiver::try_receive() {
  std::lock_guard lock(state_->mutex);
  if (state_->values.empty()) return std::nullopt;
  Input value = std::move(state_->values.front());
  state_->values.pop_front();
  return value;
}

std::pair<InputQueue::Sender, InputQueue::Receiver> InputQueue::make() {
  auto state = std::make_shared<State>();
  return {Sender(state), Receiver(state)};
}

namespace {

// The code point that ends `text` (valid UTF-8) and its length.
std::pair<char32_t, std::size_t> last_code_point(std::string_view text) {
  // Needs a non-empty text. Steps back over continuation bytes to the lead byte, whose length bits
  // are then masked off: for C2 A0 the length is 2, C2 & 1F gives 2, and (2 << 6) | 20 gives A0,
  // the no-break space.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + start;
  const std::size_t length = text.size() - start;
  char32_t code = length == 1 ? s[0] : s[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (s[i] & 0x3F);
  return {code, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string log_line(std::span<const std::uint8_t> bytes) {
  std::string text = utf8_lossy(bytes);
  while (!text.empty()) {
    const auto [code, length] = last_code_point(text);
    if (!is_white_space(code)) break;
    text.resize(text.size() - length);
  }
  return text;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = 1;
    const std::uint8_t c = bytes[i];
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else if (c >= 0x80) length = 0;
    // Length 0 marks a byte that can't start a sequence. On failure only one byte is replaced and
    // decoding resumes at the next, so E2 82 41 becomes two replacement characters and an A.
    if (length > 0 && i + length <= bytes.size() &&
        i_tarno_live_preview::protocol::is_utf8(
            std::string_view(reinterpret_cast<const char*>(bytes.data() + i), length))) {
      text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
      i += length;
      continue;
    }
    text += "\xEF\xBF\xBD";
    ++i;
  }
  return text;
}

void DeviceStream::text(std::span<const std::uint8_t> piece, const Emit& emit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != 0x0A) continue;
    pending_.insert(pending_.end(), piece.begin() + static_cast<std::ptrdiff_t>(start),
                    piece.begin() + static_cast<std::ptrdiff_t>(i + 1));
    emit(input::Log{log_line(pending_)});
    pending_.clear();
    start = i + 1;
  }
  const std::size_t rest = piece.size() - start;
  // An unfinished line that would pass the frame limit loses its beginning, so a device that never
  // ends a line can't make pending_ grow without bound.
  if (pending_.size() + rest > frames::kMaxFrameLength) pending_.clear();
  pending_.insert(pending_.end(), piece.begin() + static_cast<std::ptrdiff_t>(start), piece.end());
}

// pending_ holds an unfinished frame or an unfinished text line, as in_frame_ says, and survives
// between calls, so a chunk may end anywhere. For "hi" 00 F 00, with F a valid frame, the first
// zero logs "hi" and opens a frame; the second decodes F and returns to text.
void DeviceStream::feed(std::span<const std::uint8_t> bytes, const Emit& emit) {
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const auto zero = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), 0);
    const std::size_t end = static_cast<std::size_t>(zero - bytes.begin());
    const bool delimited = zero != bytes.end();
    const auto piece = bytes.subspan(start, end - start);
    if (in_frame_ && pending_.size() + piece.size() <= frames::kMaxFrameLength) {
      pending_.insert(pending_.end(), piece.begin(), piece.end());
    } else {
      if (in_frame_) {
        // Too long for a frame: what was collected is dropped, the rest is text.
        pending_.clear();
        in_frame_ = false;
      }
      text(piece, emit);
    }
    if (delimited) {
      if (!in_frame_) {
        if (!pending_.empty()) emit(input::Log{log_line(pending_)});
        in_frame_ = true;
      } else if (!pending_.empty()) {
        if (auto message = frames::decode_frame(pending_)) {
          emit(input::Device{std::move(*message)});
          in_frame_ = false;
        } else {
          // in_frame_ stays true here: the zero that ended these bytes may be the one that opens
          // the next frame, which lets the stream find its place again after joining in the middle
          // of one.
          emit(input::Log{log_line(pending_)});
        }
      }
      pending_.clear();
    }
    if (!delimited) break;
    start = end + 1;
  }
}

void run_reader(SerialPort port, InputQueue::Sender sender, std::shared_ptr<std::atomic<bool>> stop) {
  DeviceStream stream;
  std::vector<std::uint8_t> buffer(4096);
  // A value the connection no longer takes is dropped; reading goes on until the stop.
  const auto emit = [&](Input value) { sender.send(std::move(value)); };
  while (!stop->load()) {
    auto got = port.read(buffer);
    if (!got) {
      // read() reports a line with no data as TimedOut, so an idle device brings the loop back to
      // the stop flag about every 100 ms.
      if (got.error().kind == PortError::Kind::TimedOut || got.error().kind == PortError::Kind::Interrupted) continue;
      emit(input::Lost{got.error().text});
      return;
    }
    if (*got == 0) {
      emit(input::Lost{"the port was closed"});
      return;
    }
    stream.feed(std::span(buffer).first(*got), emit);
  }
}

}  // namespace i_tarno_editor_preview::serial
