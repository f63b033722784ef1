/*
 * Converts a compiler diagnostic into an LSP one: the span's offsets go through the source file's
 * line and column lookup, are shifted to zero-based positions, and the level is mapped to a
 * severity.
 */
#include "live-preview/protocol/diagnostics_adapter.h"

#include <cstdint>

namespace i_tarno_live_preview::protocol {
namespace {

namespace lsp = i_tarno_common::protocol;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::DiagnosticLevel;

lsp::DiagnosticSeverity severity_of(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::Error: return lsp::DiagnosticSeverity::Error;
    case DiagnosticLevel::Warning: return lsp::DiagnosticSeverity::Warning;
    case DiagnosticLevel::Info: return lsp::DiagnosticSeverity::Information;
    // Note becomes Hint, the mildest LSP severity.
    case DiagnosticLevel::Note: return lsp::DiagnosticSeverity::Hint;
  }
  // A value outside the enumerators is reported as an error.
  return lsp::DiagnosticSeverity::Error;
}

// LSP counts lines and columns from 0, so 5 becomes 4. A 0 stays 0, because subtracting from it
// would wrap to a huge unsigned value.
std::uint32_t lowered(std::size_t one_based) {
  return one_based == 0 ? 0 : static_cast<std::uint32_t>(one_based - 1);
}

lsp::Position position_at(const i_tarno_compiler::SourceFileInner& file, std::size_t offset, ColumnUnit unit) {
  const auto [line, column] = file.line_column(offset, unit);
  return lsp::Position{lowered(line), lowered(column)};
}

}  // namespace

lsp::Diagnostic to_lsp_diagnostic(const i_tarno_compiler::Diagnostic& diagnostic, bool utf16) {
  lsp::Diagnostic result;
  if (const auto& file = diagnostic.location.source_file) {
    const ColumnUnit unit = utf16 ? ColumnUnit::Utf16 : ColumnUnit::Utf8;
    const auto span = diagnostic.location.span;
    result.range.start = position_at(*file, span.offset, unit);
    // The invalid span has no end either.
    const std::size_t end = span.is_valid() ? span.offset + span.length : span.offset;
    result.range.end = position_at(*file, end, unit);
  }
  result.severity = severity_of(diagnostic.level);
  result.message = diagnostic.message;
  return result;
}

}  // namespace i_tarno_live_preview::protocol
