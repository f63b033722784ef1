// The editor session as the language server core sees it: the documents the
// editor has open, with the editor's text and version of each, their
// diagnostics, the settings layers, and the preview entries.
//
// This is the least session the core needs: a document is checked on its own
// by the parser (syntax diagnostics), without imports or a project. The
// document cache over the type loader takes its place behind the same calls.
//
// Documents are keyed by the URI text the editor used, so diagnostics go out
// under that text whatever the editor's percent-encoding. Nothing here reads
// the disk except the reload of a closed `file:` document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/experimental_features.h"
#include "editor-preview/editor_text.h"
#include "editor-preview/preview_router.h"
#include "lsp/protocol/records.h"

namespace i_tarno_editor_preview {

// The diagnostics of one document as the editor is to see them.
struct DocumentDiagnostics {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<tarno_lsp::protocol::Diagnostic> diagnostics;
};
using DiagnosticsList = std::vector<DocumentDiagnostics>;

struct PreviewEntry {
  std::optional<std::string> project_root;
  std::optional<preview::PreviewComponent> current_component;
  std::shared_ptr<LspToPreviews> to_preview;
};

// Settings given on the command line; unset members leave the choice to the
// other layers.
struct CommandLineSettings {
  std::optional<std::vector<std::filesystem::path>> include_paths;
  std::optional<std::map<std::string, std::filesystem::path>> library_paths;
  std::optional<std::string> style;
};

// Settings of the editor's configuration section.
struct SessionConfigOverrides {
  std::optional<bool> hide_ui;
  std::optional<std::vector<std::filesystem::path>> include_paths;
  std::optional<std::map<std::string, std::filesystem::path>> library_paths;
  std::optional<std::set<i_tarno_compiler::experimental_features::ExperimentalFeature>> experimental_features;
  std::optional<std::string> style;

  // "SessionConfigOverrides { hide_ui: None, ... }" for the log.
  std::string debug_string() const;
};

class EditorSession {
 public:
  EditorSession(ColumnUnit columns, CommandLineSettings command_line, std::vector<PreviewEntry> previews,
                std::vector<std::filesystem::path> workspace_roots);

  ColumnUnit column_unit() const { return columns_; }

  // Never empty.
  std::vector<PreviewEntry> previews;
  // Documents queued for a recompile by the main loop's timer.
  std::set<std::string> pending_recompile;

  bool document_is_open(const std::string& uri) const { return open_documents_.contains(uri); }
  void mark_open(const std::string& uri) { open_documents_.insert(uri); }
  void mark_closed(const std::string& uri) { open_documents_.erase(uri); }
  const std::set<std::string>& open_documents() const { return open_documents_; }

  // True when the URI's last path segment is "tarno-project.json".
  static bool is_project_file(const std::string& uri);
  // True for a `file:` URL of this machine (no host, or "localhost").
  static bool is_local_file(const std::string& uri);

  // Makes `text` the document's contents at `version` and checks it.
  DiagnosticsList load_document(std::string text, const std::string& uri, std::optional<std::int32_t> version);
  // Applies the editor's changes in order to the document's text, ranged ones
  // at clamped positions, and records `version`; checks nothing. Fails for a
  // document the session does not hold when a change needs its old text.
  tl::expected<void, std::string> apply_changes(const std::string& uri, std::int32_t version,
                                                std::vector<tarno_lsp::protocol::TextDocumentContentChangeEvent> changes);
  // Checks the document's current text.
  DiagnosticsList check_document(const std::string& uri);
  // The editor's text of a document, none when the session does not hold it.
  const std::string* document_text(const std::string& uri) const;
  std::optional<std::int32_t> document_version(const std::string& uri) const;

  // Forgets the editor's copy; a `file:` document is read again from disk and
  // its diagnostics come back (without a version), other documents get their
  // diagnostics cleared.
  DiagnosticsList close_document(const std::string& uri);

  // Invalid UTF-8 was read as U+FFFD in a text of `uri`: true the first time
  // for each document, so that it is logged once.
  bool note_repaired_text(const std::string& uri) { return repaired_texts_.insert(uri).second; }

  void set_workspace_config_overrides(SessionConfigOverrides overrides) { overrides_ = std::move(overrides); }
  const SessionConfigOverrides& workspace_config_overrides() const { return overrides_; }
  // Checks every open document again under the current settings.
  DiagnosticsList reapply_effective_configuration();

  const CommandLineSettings& command_line() const { return command_line_; }
  const std::vector<std::filesystem::path>& workspace_roots() const { return workspace_roots_; }

 private:
  struct Document {
    std::string text;
    std::optional<std::int32_t> version;
  };

  DocumentDiagnostics check(const std::string& uri, const std::string& text, std::optional<std::int32_t> version) const;

  ColumnUnit columns_;
  CommandLineSettings command_line_;
  std::vector<std::filesystem::path> workspace_roots_;
  SessionConfigOverrides overrides_;
  std::unordered_map<std::string, Document> documents_;
  std::set<std::string> open_documents_;
  std::set<std::string> repaired_texts_;
};

}  // namespace i_tarno_editor_preview
