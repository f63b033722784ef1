// Byte-stream writer of the formatter.
#include "lsp/fmt/writer.h"

#include <cerrno>
#include <cstring>

namespace tarno_lsp::fmt {

namespace {

IoError stream_error(int error_number) {
  IoErrorKind kind = error_number == EPIPE ? IoErrorKind::BrokenPipe : IoErrorKind::Other;
  return {kind, error_number != 0 ? std::strerror(error_number) : "write failed"};
}

}  // namespace

tl::expected<void, IoError> FileWriter::write_stream(std::string_view bytes) {
  if (bytes.empty()) return {};
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) return tl::unexpected(stream_error(errno));
  return {};
}

tl::expected<void, IoError> FileWriter::flush() {
  if (buffer_) return {};
  errno = 0;
  if (std::fflush(stream_) != 0) return tl::unexpected(stream_error(errno));
  return {};
}

}  // namespace tarno_lsp::fmt
