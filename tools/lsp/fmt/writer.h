// Output of the formatter: every token is written again, either as it stood
// in the source or with the whitespace the rules decided in front of it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "compiler/syntax_tree/view.h"

namespace tarno_lsp::fmt {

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

using WriteResult = tl::expected<void, WriteError>;

// The error as the `format` command reports it.
IoError to_io_error(WriteError error);

// A view of the token being written; writers only read its text.
using Token = i_tarno_compiler::syntax_tree::ElementView;

// Writes UTF-8 bytes either to a stream (standard output when printing) or
// into a byte buffer owned by the caller. Writes into a buffer never fail.
class FileWriter {
 public:
  explicit FileWriter(std::FILE* stream) : stream_(stream) {}
  explicit FileWriter(std::string& buffer) : buffer_(&buffer) {}

  WriteResult write_unchanged(const Token& token) { return write(token.text()); }
  WriteResult write_replacement(const Token&, std::string_view text) { return write(text); }
  WriteResult insert_before(const Token& token, std::string_view text) {
    if (auto r = write(text); !r) return r;
    return write(token.text());
  }
  WriteResult insert_content(std::string_view text) { return write(text); }

  WriteResult write(std::string_view bytes) {
    // Inline: a run writes every token, most of them into a buffer.
    if (buffer_) {
      // Punctuation is most of the tokens: no copy call for one byte.
      if (bytes.size() == 1)
        buffer_->push_back(bytes[0]);
      else
        buffer_->append(bytes);
      return {};
    }
    return write_stream(bytes);
  }
  WriteResult flush();

 private:
  WriteResult write_stream(std::string_view bytes);

  std::FILE* stream_ = nullptr;
  std::string* buffer_ = nullptr;
};

// Collects the whole output in one text; never fails.
class StringWriter {
 public:
  WriteResult write_unchanged(const Token& token) {
    text.append(token.text());
    return {};
  }
  WriteResult write_replacement(const Token&, std::string_view replacement) {
    text.append(replacement);
    return {};
  }
  WriteResult insert_before(const Token& token, std::string_view before) {
    text.append(before);
    text.append(token.text());
    return {};
  }
  WriteResult insert_content(std::string_view content) {
    text.append(content);
    return {};
  }

  std::string text;
};

}  // namespace tarno_lsp::fmt
