/*
 * Turns collected diagnostics into text: a plain one-line form for a single diagnostic, and
 * annotated snippets for a whole collector. For the snippets, each diagnostic becomes a `Report`,
 * and `render` lays them all out in one call. Printing goes through the same string, with the
 * colour choice taken from the environment and the terminal.
 */
#include "compiler/syntax/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "compiler/syntax/snippet.h"

namespace i_tarno_compiler {

// The span is checked before the file, so an invalid span gives 0 even when a file is set. A valid
// span without a file gives 0 too.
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
  // This entry makes `has_errors()` true and `empty()` false from the start, so code that fails
  // and then checks for an error finds one even if it pushed none.
  result.push("Dummy error because some of the code asserts there was an error", {}, DiagnosticLevel::Error);
  result.discarding_ = true;
  return result;
}

bool BuildDiagnostics::has_errors() const {
  return std::any_of(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& d) { return d.level == DiagnosticLevel::Error; });
}

// Kind "property", name "a" and hint "use b" give "The property 'a' has been deprecated: use b";
// an empty hint drops the colon as well.
std::string BuildDiagnostics::deprecation_message(std::string_view kind, std::string_view old_name,
                                                  std::string_view hint) {
  std::string message = "The " + std::string(kind) + " '" + std::string(old_name) + "' has been deprecated";
  if (!hint.empty()) message += ": " + std::string(hint);
  return message;
}

std::string BuildDiagnostics::to_styled_string(bool color) const {
  std::vector<i_tarno_compiler::Report> reports;
  reports.reserve(diagnostics_.size());
  for (const Diagnostic& d : diagnostics_) {
    i_tarno_compiler::Report report;
    switch (d.level) {
      case DiagnosticLevel::Error: report.level = i_tarno_compiler::Level::Error; break;
      case DiagnosticLevel::Warning: report.level = i_tarno_compiler::Level::Warning; break;
      case DiagnosticLevel::Info: report.level = i_tarno_compiler::Level::Info; break;
      case DiagnosticLevel::Note: report.level = i_tarno_compiler::Level::Note; break;
    }
    report.title = d.message;
    const SourceFile& file = d.location.source_file;
    // Without a file or a valid span the report keeps only its level and title.
    if (file && d.location.span.is_valid()) {
      report.origin = file->path().display();
      // A file whose text is absent still names its path. The annotation is set only along with
      // the source, as its offsets point into that text: offset 10 and length 3 give the range 10
      // to 13, end excluded.
      if (file->text()) {
        report.source = *file->text();
        report.annotation = Annotation{d.location.span.offset, d.location.span.offset + d.location.span.length};
      }
    }
    reports.push_back(std::move(report));
  }
  return i_tarno_compiler::render(reports, color);
}

bool stderr_wants_color() {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return false;
  return isatty(STDERR_FILENO) != 0;
}

void BuildDiagnostics::print_styled_if_terminal() && {
  if (diagnostics_.empty()) return;
  std::string text = to_styled_string(stderr_wants_color());
  // Leaves before the line break is added, so an empty rendering prints no blank line.
  if (text.empty()) return;
  text += '\n';
  // A failed write of diagnostics has nowhere better to go.
  [[maybe_unused]] auto written = std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace i_tarno_compiler
