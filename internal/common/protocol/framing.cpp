/*
 * Cuts a byte stream into message bodies by their Content-Length header, and writes such frames.
 * next() looks for the blank line in a buffer that fill() tops up, takes the length from the
 * headers, then copies or skips that many bytes. The unread bytes lie between start_ and end_ and
 * carry over from one call to the next, so a read may end anywhere in a frame.
 */
#include "common/protocol/framing.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace i_tarno_common::protocol {
namespace {

constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::string_view header_end = "\r\n\r\n";

// Setting bit 0x20 maps A-Z onto a-z, which is all that a header name needs.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct ContentLength {
  std::optional<std::size_t> value;  // none: too large for any size
  bool present = false;
  bool numeric = true;
};

// Ignores other headers and lines without a colon. A later Content-Length replaces an earlier one.
ContentLength content_length(std::string_view headers) {
  ContentLength length;
  while (!headers.empty()) {
    const std::size_t line_end = headers.find("\r\n");
    std::string_view line = headers.substr(0, line_end);
    headers.remove_prefix(line_end == std::string_view::npos ? headers.size() : line_end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equals_ignoring_case(trimmed(line.substr(0, colon)), "Content-Length")) {
      continue;
    }
    const std::string_view digits = trimmed(line.substr(colon + 1));
    length.present = true;
    length.numeric =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    length.value = 0;
    if (!length.numeric) continue;
    for (char c : digits) {
      const std::size_t digit = static_cast<std::size_t>(c - '0');
      // Tests before multiplying, since the product itself would wrap around.
      if (*length.value > (SIZE_MAX - digit) / 10) {
        length.value.reset();
        break;
      }
      *length.value = *length.value * 10 + digit;
    }
  }
  return length;
}

}  // namespace

FrameReader::FrameReader(ReadFn read, FrameLimits limits) : read_(std::move(read)), limits_(limits) {}

// May move or reallocate the buffer, so views from buffered() are stale after it; offsets relative
// to start_ stay right.
bool FrameReader::fill() {
  if (ended_) return false;
  if (start_ == end_) {
    start_ = end_ = 0;
  } else if (start_ > buffer_.size() / 2) {
    // Done only once over half the buffer is consumed, so less than half is ever copied.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < read_chunk) buffer_.resize(end_ + read_chunk);
  const std::ptrdiff_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool FrameReader::skip_body(std::size_t length) {
  while (length > 0) {
    if (start_ == end_ && !fill()) return false;
    const std::size_t taken = std::min(length, end_ - start_);
    consume(taken);
    length -= taken;
  }
  return true;
}

Frame FrameReader::next() {
  if (stopped_) return FrameEnd{};
  std::size_t searched = 0;
  std::size_t header_size = 0;
  for (;;) {
    const std::string_view data = buffered();
    const std::size_t found = data.find(header_end, searched);
    if (found != std::string_view::npos) {
      header_size = found + header_end.size();
      break;
    }
    // Checked before reading on, so input without a blank line can't grow the buffer without end.
    if (data.size() > limits_.max_header_bytes) {
      stopped_ = true;
      return FrameError{"Parse error: the header block exceeds " + std::to_string(limits_.max_header_bytes) + " bytes",
                        true};
    }
    // Steps back three bytes, as the four-byte terminator may be split between reads.
    searched = data.size() < 3 ? 0 : data.size() - 3;
    if (!fill()) return FrameEnd{};
  }
  // One read can bring an overlong header together with its terminator, which the check in the
  // loop never sees.
  if (header_size > limits_.max_header_bytes + header_end.size()) {
    stopped_ = true;
    return FrameError{"Parse error: the header block exceeds " + std::to_string(limits_.max_header_bytes) + " bytes",
                      true};
  }
  const ContentLength length = content_length(buffered().substr(0, header_size - header_end.size()));
  consume(header_size);
  if (!length.present) {
    stopped_ = true;
    return FrameError{"Parse error: the frame has no Content-Length header", true};
  }
  if (!length.numeric) {
    stopped_ = true;
    return FrameError{"Parse error: the Content-Length header is not a number", true};
  }
  if (!length.value) {
    stopped_ = true;
    return FrameError{"Parse error: the Content-Length header is too large", true};
  }
  if (*length.value > limits_.max_body_bytes) {
    // Once the body is skipped the next header is in place, so this error isn't fatal.
    if (!skip_body(*length.value)) return FrameEnd{};
    return FrameError{"Parse error: the frame's body of " + std::to_string(*length.value) + " bytes exceeds " +
                          std::to_string(limits_.max_body_bytes) + " bytes",
                      false};
  }
  std::string body;
  const std::size_t wanted = *length.value;
  // The length is only a claim until the bytes arrive, so the reservation is capped at what is
  // buffered or 64 KiB, whichever is more.
  body.reserve(std::min(wanted, std::max(end_ - start_, read_chunk)));
  while (body.size() < wanted) {
    if (start_ == end_ && !fill()) return FrameEnd{};
    const std::size_t taken = std::min(wanted - body.size(), end_ - start_);
    body.append(buffer_.data() + start_, taken);
    consume(taken);
  }
  return body;
}

void append_frame(std::string& out, std::string_view body) {
  out += "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
}

}  // namespace i_tarno_common::protocol
