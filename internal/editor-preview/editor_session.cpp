#include "editor-preview/editor_session.h"

#include <fstream>
#include <sstream>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/source_path.h"
#include "lsp/protocol/json_rpc.h"

namespace i_tarno_editor_preview {
namespace {

namespace compiler = i_tarno_compiler;
namespace lsp = tarno_lsp::protocol;

lsp::DiagnosticSeverity severity_of(compiler::diagnostics::DiagnosticLevel level) {
  switch (level) {
    case compiler::diagnostics::DiagnosticLevel::Error:
      return lsp::DiagnosticSeverity::Error;
    case compiler::diagnostics::DiagnosticLevel::Warning:
      return lsp::DiagnosticSeverity::Warning;
    case compiler::diagnostics::DiagnosticLevel::Info:
      return lsp::DiagnosticSeverity::Information;
    case compiler::diagnostics::DiagnosticLevel::Note:
      return lsp::DiagnosticSeverity::Hint;
  }
  return lsp::DiagnosticSeverity::Error;
}

std::optional<std::filesystem::path> local_path(const std::string& uri) {
  std::optional<compiler::source_path::Url> url = compiler::source_path::parse_url(uri);
  if (!url) return std::nullopt;
  std::optional<compiler::source_path::SourcePath> path = compiler::source_path::SourcePath::from_file_url(*url);
  if (!path || path->as_file() == nullptr) return std::nullopt;
  return *path->as_file();
}

// The text of a local `file:` URL's file, none for other URLs or when it
// cannot be read.
std::optional<std::string> read_local_file(const std::string& uri) {
  std::optional<std::filesystem::path> path = local_path(uri);
  if (!path) return std::nullopt;
  std::ifstream file(*path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  std::string contents = std::move(text).str();
  if (std::optional<std::string> repaired = lsp::repair_utf8(contents)) return repaired;
  return contents;
}

template <class T>
std::string optional_debug(const std::optional<T>& value, auto&& render) {
  return value ? "Some(" + render(*value) + ")" : "None";
}

}  // namespace

std::string SessionConfigOverrides::debug_string() const {
  const auto paths = [](const std::vector<std::filesystem::path>& list) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) text += (i > 0 ? ", \"" : "\"") + list[i].string() + "\"";
    return text + "]";
  };
  const auto library = [](const std::map<std::string, std::filesystem::path>& map) {
    std::string text = "{";
    bool first = true;
    for (const auto& [name, path] : map) {
      text += (first ? "\"" : ", \"") + name + "\": \"" + path.string() + "\"";
      first = false;
    }
    return text + "}";
  };
  const auto features = [](const std::set<compiler::experimental_features::ExperimentalFeature>& set) {
    std::string text = "{";
    bool first = true;
    for (auto feature : set) {
      text += (first ? "" : ", ") + std::string(compiler::experimental_features::feature_text(feature));
      first = false;
    }
    return text + "}";
  };
  return "SessionConfigOverrides { hide_ui: " + optional_debug(hide_ui, [](bool b) { return std::string(b ? "true" : "false"); }) +
         ", include_paths: " + optional_debug(include_paths, paths) +
         ", library_paths: " + optional_debug(library_paths, library) +
         ", experimental_features: " + optional_debug(experimental_features, features) +
         ", style: " + optional_debug(style, [](const std::string& s) { return "\"" + s + "\""; }) + " }";
}

EditorSession::EditorSession(ColumnUnit columns, CommandLineSettings command_line, std::vector<PreviewEntry> previews,
                             std::vector<std::filesystem::path> workspace_roots)
    : previews(std::move(previews)),
      columns_(columns),
      command_line_(std::move(command_line)),
      workspace_roots_(std::move(workspace_roots)) {}

bool EditorSession::is_project_file(const std::string& uri) {
  std::string_view path = uri;
  if (const std::size_t end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == "tarno-project.json";
}

bool EditorSession::is_local_file(const std::string& uri) { return local_path(uri).has_value(); }

DocumentDiagnostics EditorSession::check(const std::string& uri, const std::string& text,
                                         std::optional<std::int32_t> version) const {
  DocumentDiagnostics result{uri, version, {}};
  // A project file is JSON, not a source; its checks belong to the project layer.
  if (is_project_file(uri)) return result;
  compiler::diagnostics::BuildDiagnostics diags;
  compiler::parser::parse(text, std::nullopt, diags);
  if (diags.empty()) return result;
  const LineIndex lines(text);
  result.diagnostics.reserve(diags.size());
  for (const compiler::diagnostics::Diagnostic& diagnostic : diags) {
    lsp::Diagnostic converted;
    const compiler::diagnostics::Span span = diagnostic.location.span;
    if (span.is_valid()) {
      converted.range.start = lines.position_of(text, span.offset, columns_);
      converted.range.end = lines.position_of(text, span.offset + span.length, columns_);
    }
    converted.severity = severity_of(diagnostic.level);
    converted.message = diagnostic.message;
    result.diagnostics.push_back(std::move(converted));
  }
  return result;
}

DiagnosticsList EditorSession::load_document(std::string text, const std::string& uri,
                                             std::optional<std::int32_t> version) {
  Document& document = documents_[uri];
  document.text = std::move(text);
  document.version = version;
  return {check(uri, document.text, document.version)};
}

tl::expected<void, std::string> EditorSession::apply_changes(
    const std::string& uri, std::int32_t version, std::vector<lsp::TextDocumentContentChangeEvent> changes) {
  if (changes.empty()) return {};
  auto found = documents_.find(uri);
  if (found == documents_.end()) {
    if (changes.front().range) return tl::make_unexpected("Document not open: " + uri);
    found = documents_.emplace(uri, Document{}).first;
  }
  Document& document = found->second;
  for (lsp::TextDocumentContentChangeEvent& change : changes) {
    if (change.range) {
      apply_edit(document.text, *change.range, change.text, columns_);
    } else {
      document.text = std::move(change.text);
    }
  }
  document.version = version;
  return {};
}

DiagnosticsList EditorSession::check_document(const std::string& uri) {
  auto found = documents_.find(uri);
  if (found == documents_.end()) return {};
  return {check(uri, found->second.text, found->second.version)};
}

const std::string* EditorSession::document_text(const std::string& uri) const {
  auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second.text;
}

std::optional<std::int32_t> EditorSession::document_version(const std::string& uri) const {
  auto found = documents_.find(uri);
  return found == documents_.end() ? std::nullopt : found->second.version;
}

DiagnosticsList EditorSession::close_document(const std::string& uri) {
  documents_.erase(uri);
  repaired_texts_.erase(uri);
  for (PreviewEntry& entry : previews) {
    entry.to_preview->send(preview::lsp_to_preview::InvalidateContents{uri});
  }
  if (std::optional<std::string> text = read_local_file(uri)) return {check(uri, *text, std::nullopt)};
  return {DocumentDiagnostics{uri, std::nullopt, {}}};
}

DiagnosticsList EditorSession::reapply_effective_configuration() {
  DiagnosticsList list;
  for (const std::string& uri : open_documents_) {
    auto found = documents_.find(uri);
    if (found != documents_.end()) list.push_back(check(uri, found->second.text, found->second.version));
  }
  return list;
}

}  // namespace i_tarno_editor_preview
