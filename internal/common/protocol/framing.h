// Content-Length framing of the protocol's byte streams: headers, a blank
// line, then exactly that many bytes of body.
//
// The reader trusts nothing it reads: header blocks and bodies are bounded,
// an oversized body is skipped in chunks (never allocated) so the stream stays
// in step, and a header block it cannot make sense of ends the input, since
// without a length the next frame cannot be found.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace i_tarno_common::protocol {

struct FrameLimits {
  std::size_t max_header_bytes = 8 * 1024;
  std::size_t max_body_bytes = 64 * 1024 * 1024;
};

// A frame the reader cannot deliver; `message` is the text of the -32700
// error owed to the editor. After a fatal one the input is treated as ended.
struct FrameError {
  std::string message;
  bool fatal = false;
};

// The input ended; a partly read frame before the end is dropped.
struct FrameEnd {};

using Frame = std::variant<std::string, FrameError, FrameEnd>;

class FrameReader {
 public:
  // Reads up to `size` bytes into `buffer`: the count, 0 at end of input, a
  // negative value on a read error (treated as the end).
  using ReadFn = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

  explicit FrameReader(ReadFn read, FrameLimits limits = {});

  // The next frame's body, an error, or the end (after which every call
  // returns the end again). Blocks in `read` as needed.
  Frame next();

 private:
  // Appends what one read gives to the buffer; false at the end of input.
  bool fill();
  bool skip_body(std::size_t length);
  std::string_view buffered() const { return {buffer_.data() + start_, end_ - start_}; }
  void consume(std::size_t count) { start_ += count; }

  ReadFn read_;
  FrameLimits limits_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;    // the input has ended; buffered bytes may remain
  bool stopped_ = false;  // a fatal error: no frame can be found any more
};

// Appends one whole frame, header and body, to `out`.
void append_frame(std::string& out, std::string_view body);

}  // namespace i_tarno_common::protocol
