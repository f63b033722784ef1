// Output of the formatter: every token is written again, either as it stood
// in the source or with the whitespace the rules decided in front of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "compiler/syntax_tree/view.h"

namespace tarno_lsp::formatter {

enum class IoErrorKind {
  InvalidData,
  Other,
  NotFound,
  PermissionDenied,
  BrokenPipe,
  IsADirectory,
};

struct IoError {
  IoErrorKind kind;
  std::string message;
};

// A failed write as the engine carries it: trivially copyable, so the results
// of the millions of engine calls of a run travel in registers instead of
// through memory. The text is made only where the error is reported.
struct WriteError {
  IoErrorKind kind;
  int error_number;  // errno of the failed call; 0 when it set none
};

// How a small value travels inside an `Outcome`: as 32 bits.
template <class T>
struct OutcomeValue;
template <>
struct OutcomeValue<bool> {
  static std::uint32_t encode(bool value) { return value ? 1 : 0; }
  static bool decode(std::uint32_t bits) { return bits != 0; }
};
template <class Enum>
requires std::is_enum_v<Enum> &&(sizeof(Enum) <= 2) struct OutcomeValue<std::optional<Enum>> {
  static std::uint32_t encode(std::optional<Enum> value) { return value ? static_cast<std::uint32_t>(*value) + 1 : 0; }
  static std::optional<Enum> decode(std::uint32_t bits) {
    if (bits == 0) return std::nullopt;
    return static_cast<Enum>(bits - 1);
  }
};

// A `T` (nothing, a flag or an optional kind) or the write error that
// stopped the run, read like `tl::expected`. Packed into one 64-bit word
// with no padding: an expected of these holds padding bytes, and GCC hands
// it back by storing its flag byte and loading the wider word around it,
// which stalls the processor on each of the millions of returns of a run.
// High half: 0 for a value, the error kind + 1 otherwise; low half: the
// value, or the error number.
template <class T>
class [[nodiscard]] Outcome {
  struct NoValue {};
  using Value = std::conditional_t<std::is_void_v<T>, NoValue, T>;

 public:
  Outcome() : bits_(0) {}
  Outcome(tl::unexpected<WriteError> error)  // NOLINT: converts like tl::expected
      : bits_((static_cast<std::uint64_t>(error.value().kind) + 1) << 32 |
              static_cast<std::uint32_t>(error.value().error_number)) {}
  template <class U>
  requires(!std::is_void_v<T> && std::is_convertible_v<U, Value>)
      Outcome(U&& value)  // NOLINT: converts like tl::expected
      : bits_(OutcomeValue<T>::encode(Value(std::forward<U>(value)))) {}

  bool has_value() const { return (bits_ >> 32) == 0; }
  explicit operator bool() const { return has_value(); }
  Value operator*() const requires(!std::is_void_v<T>) {
    return OutcomeValue<T>::decode(static_cast<std::uint32_t>(bits_));
  }
  WriteError error() const {
    return {static_cast<IoErrorKind>((bits_ >> 32) - 1), static_cast<int>(static_cast<std::uint32_t>(bits_))};
  }

 private:
  std::uint64_t bits_;
};

using WriteResult = Outcome<void>;

// The error as the `format` command reports it.
IoError to_io_error(WriteError error);

// A view of the token being written; writers only read its text.
using Token = i_tarno_compiler::syntax_tree::ElementView;

// How a writer hands its bytes to a stream: each write at once, so that a
// failing stream stops the run at the first token it refuses, or in blocks
// of `FileWriter::kBlockSize`, as the `format` command prints: a call into
// the stream per token costs a sixth of a large run.
enum class StreamWrites { at_once, in_blocks };

// Writes UTF-8 bytes either to a stream (standard output when printing) or
// into a byte buffer owned by the caller. Writes into a buffer never fail.
//
// Into a buffer, the token writes (`write_unchanged`, `write_replacement`,
// `insert_before`, `insert_content`) are collected in a small block of the
// writer first and reach the buffer by the block: appending a few bytes at a
// time to a string costs more than the formatting that decides them. The
// buffer holds every byte written once `sync` or `flush` ran, before `write`
// adds to it, and when the writer is destroyed; every formatting routine
// syncs before it returns, also on failure. A stream written in blocks has a
// buffer of the writer's own, which goes to the stream whenever it holds a
// block, on `flush` and, the error then lost, when the writer is destroyed
// unflushed.
class FileWriter {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  explicit FileWriter(std::FILE* stream, StreamWrites writes = StreamWrites::at_once) : stream_(stream) {
    if (writes == StreamWrites::in_blocks) {
      blocks_.reserve(kBlockSize + kStageSize);
      buffer_ = &blocks_;
    }
  }
  explicit FileWriter(std::string& buffer) : buffer_(&buffer) {}
  // Staged bytes belong to one writer: a copy would write them twice.
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() {
    sync();
    if (stream_ && buffer_) (void)write_blocks(0);
  }

  WriteResult write_unchanged(const Token& token) { return stage(token.text()); }
  WriteResult write_replacement(const Token&, std::string_view text) { return stage(text); }
  WriteResult insert_before(const Token& token, std::string_view text) {
    const std::string_view token_text = token.text();
    if (!buffer_ || text.size() + token_text.size() > kStageSize - staged_) return write_two(text, token_text);
    copy_to_stage(text);
    copy_to_stage(token_text);
    return {};
  }
  WriteResult insert_content(std::string_view text) { return stage(text); }

  // Writes through: staged bytes first, then `bytes`.
  WriteResult write(std::string_view bytes) {
    if (!buffer_) return write_stream(bytes);
    sync();
    buffer_->append(bytes);
    return write_blocks(kBlockSize);
  }
  // Moves the staged bytes into the buffer; nothing to do for a stream.
  void sync() {
    if (staged_ == 0) return;
    buffer_->append(stage_, staged_);
    staged_ = 0;
  }
  WriteResult flush();

 private:
  static constexpr std::size_t kStageSize = 4096;

  WriteResult stage(std::string_view bytes) {
    if (!buffer_) return write_stream(bytes);
    if (bytes.size() > kStageSize - staged_) return stage_long(bytes);
    copy_to_stage(bytes);
    return {};
  }
  // `bytes` must fit. Pieces are mostly a few bytes long: copies of fixed
  // size, which compile to plain moves, instead of a library call each.
  void copy_to_stage(std::string_view bytes) {
    char* to = stage_ + staged_;
    const char* from = bytes.data();
    const std::size_t size = bytes.size();
    staged_ += size;
    // Shortest first: most pieces are punctuation and single spaces.
    if (size < 4) {
      if (size == 0) return;
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    } else if (size < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else {
      std::memcpy(to, from, size);
    }
  }
  WriteResult stage_long(std::string_view bytes);
  // Out of line: the rare case of `insert_before`, a stream or a full block.
  WriteResult write_two(std::string_view first, std::string_view second);
  WriteResult write_stream(std::string_view bytes);
  // Writing in blocks: hands the own buffer to the stream once it holds at
  // least `at_least` bytes.
  WriteResult write_blocks(std::size_t at_least) {
    if (!stream_ || buffer_->size() < at_least || buffer_->empty()) return {};
    return write_own_buffer();
  }
  WriteResult write_own_buffer();

  std::FILE* stream_ = nullptr;
  std::string* buffer_ = nullptr;
  std::string blocks_;
  std::size_t staged_ = 0;
  char stage_[kStageSize];
};

}  // namespace tarno_lsp::formatter
