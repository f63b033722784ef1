// Diagnostics of the compiler and their collector.
//
// Compile problems are never raised: every stage pushes `Diagnostic` values into
// the caller's `BuildDiagnostics`.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/syntax/source_location.h"

namespace i_tarno_compiler {

enum class DiagnosticLevel : unsigned char { Error, Warning, Info, Note };

struct Diagnostic {
  std::string message;
  SourceLocation location;
  DiagnosticLevel level = DiagnosticLevel::Error;

  // "{path}:{line}: {message}" with a file; the bare message without one.
  std::string to_string() const;
  // 1-based line of the location: 0 for the invalid offset, 1 without a line table.
  std::size_t line_number() const;
};

// The collector of one compilation (or one query); only grows.
class BuildDiagnostics {
 public:
  template <Spanned T>
  void push_error(std::string message, const T& item) {
    push(std::move(message), item.to_source_location(), DiagnosticLevel::Error);
  }
  template <Spanned T>
  void push_warning(std::string message, const T& item) {
    push(std::move(message), item.to_source_location(), DiagnosticLevel::Warning);
  }
  template <Spanned T>
  void push_note(std::string message, const T& item) {
    push(std::move(message), item.to_source_location(), DiagnosticLevel::Note);
  }
  void push_error_with_span(std::string message, SourceLocation location) {
    push(std::move(message), std::move(location), DiagnosticLevel::Error);
  }
  // kind is "property", "callback" or "function"; hint may be empty.
  template <Spanned T>
  void push_member_deprecation_warning(std::string_view kind, std::string_view old_name, std::string_view hint,
                                       const T& item) {
    push(deprecation_message(kind, old_name, hint), item.to_source_location(), DiagnosticLevel::Warning);
  }
  void push_diagnostic(Diagnostic diagnostic) { diagnostics_.push_back(std::move(diagnostic)); }

  // A collector that already holds one error, for running compiler code only
  // for its side results (queries of the language server).
  static BuildDiagnostics discarded();
  // Whether nobody reads the messages: a search for what a misspelt name may
  // have meant, which scans every name in scope, is then not made.
  bool discards_messages() const { return discarding_; }

  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  std::vector<Diagnostic> take_diagnostics() && { return std::move(diagnostics_); }
  bool has_errors() const;
  bool empty() const { return diagnostics_.empty(); }
  std::size_t size() const { return diagnostics_.size(); }
  auto begin() const { return diagnostics_.begin(); }
  auto end() const { return diagnostics_.end(); }

  std::set<SourcePath>& loaded_files() { return loaded_files_; }
  const std::set<SourcePath>& loaded_files() const { return loaded_files_; }

  // Renders every diagnostic as an annotated snippet on standard error; in
  // colour only when standard error is a terminal and NO_COLOR is unset or empty.
  void print_styled_if_terminal() &&;
  // The same rendering into a string, for the given colour choice.
  std::string to_styled_string(bool color) const;

 private:
  static std::string deprecation_message(std::string_view kind, std::string_view old_name, std::string_view hint);
  void push(std::string message, SourceLocation location, DiagnosticLevel level) {
    diagnostics_.push_back({std::move(message), std::move(location), level});
  }

  std::vector<Diagnostic> diagnostics_;
  std::set<SourcePath> loaded_files_;
  bool discarding_ = false;
};

// Whether diagnostics on standard error should be coloured.
bool stderr_wants_color();

}  // namespace i_tarno_compiler
