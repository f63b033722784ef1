// Byte-stream writer of the formatter.
#include "lsp/fmt/writer.h"

#include <cerrno>
#include <cstring>

namespace tarno_lsp::formatter {

namespace {

// A broken pipe keeps a kind of its own; other numbers share `Other` and differ only in the number
// carried along.
WriteError stream_error(int error_number) {
  return {error_number == EPIPE ? IoErrorKind::BrokenPipe : IoErrorKind::Other, error_number};
}

}  // namespace

IoError to_io_error(WriteError error) {
  // Number 0 means the failed call set no errno, and `strerror(0)` would not describe a failure.
  return {error.kind, error.error_number != 0 ? std::strerror(error.error_number) : "write failed"};
}

WriteResult FileWriter::write_stream(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Cleared first, since a short write may leave errno untouched and an older number would then be
  // reported.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) return tl::unexpected(stream_error(errno));
  return {};
}

WriteResult FileWriter::write_own_buffer() {
  const std::string_view bytes = *buffer_;
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  // Written or not, the bytes are done with: a later write must not repeat them.
  buffer_->clear();
  if (!written) return tl::unexpected(stream_error(errno));
  return {};
}

WriteResult FileWriter::stage_long(std::string_view bytes) {
  // Staged bytes are older than `bytes` and must reach the buffer first. With 4000 bytes staged, a
  // 200-byte piece exceeds the 96 left: the 4000 move on and the 200 start a new stage.
  sync();
  if (auto r = write_blocks(kBlockSize); !r) return r;
  if (bytes.size() > kStageSize) {
    buffer_->append(bytes);
    return write_blocks(kBlockSize);
  }
  copy_to_stage(bytes);
  return {};
}

WriteResult FileWriter::write_two(std::string_view first, std::string_view second) {
  if (auto r = stage(first); !r) return r;
  return stage(second);
}

WriteResult FileWriter::flush() {
  if (buffer_) {
    sync();
    // A caller's buffer has no stream behind it, so `sync` was all there was to do.
    if (!stream_) return {};
    if (auto r = write_blocks(0); !r) return r;
  }
  errno = 0;
  if (std::fflush(stream_) != 0) return tl::unexpected(stream_error(errno));
  return {};
}

}  // namespace tarno_lsp::formatter
