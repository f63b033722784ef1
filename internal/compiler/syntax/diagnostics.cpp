#include "compiler/syntax/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/protocol/text_position.h"
#include "compiler/syntax/snippet.h"

namespace i_tarno_compiler::diagnostics {

namespace {

i_tarno_common::protocol::PositionEncoding encoding_of(ColumnUnit unit) {
  switch (unit) {
    case ColumnUnit::Utf8: return i_tarno_common::protocol::PositionEncoding::Utf8;
    case ColumnUnit::Utf16: return i_tarno_common::protocol::PositionEncoding::Utf16;
  }
  return i_tarno_common::protocol::PositionEncoding::Utf8;
}

}  // namespace

const std::vector<std::size_t>& SourceFileInner::line_offsets() const {
  std::call_once(line_offsets_once_, [this] {
    if (!text_) return;
    const std::string& text = *text_;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_offsets_.push_back(i + 1);
  });
  return line_offsets_;
}

std::pair<std::size_t, std::size_t> SourceFileInner::line_column(std::size_t offset, ColumnUnit unit) const {
  if (offset == Span::kInvalidOffset) return {0, 0};
  const auto& table = line_offsets();
  auto it = std::lower_bound(table.begin(), table.end(), offset);
  if (it != table.end() && *it == offset) return {static_cast<std::size_t>(it - table.begin()) + 2, 1};
  auto k = static_cast<std::size_t>(it - table.begin());
  std::size_t line = k == 0 ? 1 : k + 1;
  std::size_t line_start = k == 0 ? 0 : table[k - 1];
  if (unit == ColumnUnit::Utf16 && text_) {
    std::call_once(utf16_columns_once_,
                   [this] { utf16_columns_ = std::make_shared<const i_tarno_common::protocol::Utf16Columns>(*text_); });
    return {line, utf16_columns_->column_at(*text_, line_start, offset) + 1};
  }
  return {line, offset - line_start + 1};
}

std::size_t SourceFileInner::offset(std::size_t line, std::size_t column, ColumnUnit unit) const {
  const std::size_t col = column - 1;  // wraps for column 0: past the end of the line
  if (!text_) return col;
  const auto& table = line_offsets();
  const std::size_t index = line <= 1 ? 0 : line - 1;
  if (index > table.size()) return text_->size();
  const std::size_t line_start = index == 0 ? 0 : table[index - 1];
  return i_tarno_common::protocol::column_offset(*text_, line_start, col, encoding_of(unit));
}

std::size_t Diagnostic::line_number() const {
  if (!location.span.is_valid()) return 0;
  if (!location.source_file) return 0;
  if (location.source_file->line_offsets().empty()) return 1;
  return location.source_file->line_column(location.span.offset, ColumnUnit::Utf8).first;
}

std::string Diagnostic::to_string() const {
  if (!location.source_file) return message;
  return location.source_file->path().display() + ":" + std::to_string(line_number()) + ": " + message;
}

BuildDiagnostics BuildDiagnostics::discarded() {
  BuildDiagnostics result;
  result.push("Dummy error because some of the code asserts there was an error", {}, DiagnosticLevel::Error);
  return result;
}

bool BuildDiagnostics::has_errors() const {
  return std::any_of(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& d) { return d.level == DiagnosticLevel::Error; });
}

std::string BuildDiagnostics::deprecation_message(std::string_view kind, std::string_view old_name,
                                                  std::string_view hint) {
  std::string message = "The " + std::string(kind) + " '" + std::string(old_name) + "' has been deprecated";
  if (!hint.empty()) message += ": " + std::string(hint);
  return message;
}

std::string BuildDiagnostics::to_styled_string(bool color) const {
  std::vector<snippet::Report> reports;
  reports.reserve(diagnostics_.size());
  for (const Diagnostic& d : diagnostics_) {
    snippet::Report report;
    switch (d.level) {
      case DiagnosticLevel::Error: report.level = snippet::Level::Error; break;
      case DiagnosticLevel::Warning: report.level = snippet::Level::Warning; break;
      case DiagnosticLevel::Info: report.level = snippet::Level::Info; break;
      case DiagnosticLevel::Note: report.level = snippet::Level::Note; break;
    }
    report.title = d.message;
    const SourceFile& file = d.location.source_file;
    if (file && d.location.span.is_valid()) {
      report.origin = file->path().display();
      if (file->text()) {
        report.source = *file->text();
        report.annotation =
            snippet::Annotation{d.location.span.offset, d.location.span.offset + d.location.span.length};
      }
    }
    reports.push_back(std::move(report));
  }
  return snippet::render(reports, color);
}

bool stderr_wants_color() {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return false;
  return isatty(STDERR_FILENO) != 0;
}

void BuildDiagnostics::print_styled_if_terminal() && {
  if (diagnostics_.empty()) return;
  std::string text = to_styled_string(stderr_wants_color());
  if (text.empty()) return;
  text += '\n';
  // A failed write of diagnostics has nowhere better to go.
  [[maybe_unused]] auto written = std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace i_tarno_compiler::diagnostics
