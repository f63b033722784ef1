// The editor session as the language server core sees it: the documents the
// editor has open, with the editor's text and version of each, the document
// cache that compiles them with their imports, their diagnostics, the
// settings layers, and the preview entries.
//
// The editor's texts are kept by the URI text the editor used (ranged changes
// apply to them); compiled documents and diagnostics are keyed by the
// normalised URL (the URL turned into a source path and back). Every file the
// compiler reads from disk is also sent to the previews, so that they compile
// exactly the text the server compiled. Single-threaded, on the server's main
// thread; an operation runs to its end before the next starts.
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

#include "common/protocol/records.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/syntax/diagnostics.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/editor_text.h"
#include "editor-preview/preview_files.h"
#include "editor-preview/preview_router.h"
#include "editor-preview/session_config.h"
#include "live-preview/file_watcher.h"

namespace i_tarno_editor_preview {

struct PreviewEntry {
  std::optional<std::string> project_root;
  std::optional<i_tarno_live_preview::protocol::PreviewComponent> current_component;
  std::shared_ptr<LspToPreviews> to_preview;
};

// The session's list of preview routers, shared with its file source.
using PreviewRouters = std::shared_ptr<std::vector<std::shared_ptr<LspToPreviews>>>;

class EditorSession {
 public:
  // `startup_overrides` are the command line's; the configuration in force
  // is theirs until the editor's own or a project file's arrive.
  EditorSession(ColumnUnit columns, SessionConfigOverrides startup_overrides, std::vector<PreviewEntry> previews,
                std::vector<std::filesystem::path> workspace_roots);
  EditorSession(EditorSession&&) = default;
  EditorSession& operator=(EditorSession&&) = default;

  ColumnUnit column_unit() const { return columns_; }

  // Never empty.
  std::vector<PreviewEntry> previews;
  // Documents queued for a recompile by the main loop's timer (with
  // `reload_document`), by normalised URL.
  std::set<std::string> pending_recompile;

  // Compared as source paths, so two spellings of one file both count.
  bool document_is_open(const std::string& uri) const;
  void mark_open(const std::string& uri) { open_documents_.insert(uri); }
  void mark_closed(const std::string& uri) { open_documents_.erase(uri); }
  const std::set<std::string>& open_documents() const { return open_documents_; }

  // True when the URI's last path segment is "tarno-project.json".
  static bool is_project_file(const std::string& uri);
  // True for a `file:` URL of this machine (no host, or "localhost").
  static bool is_local_file(const std::string& uri);

  // Makes `text` the document's contents at `version` and compiles it with
  // its imports; the documents that import it and are roots are compiled
  // again. Gives the diagnostics of every document involved (an empty list
  // clears those an editor shows).
  DiagnosticsList load_document(std::string text, const std::string& uri, std::optional<std::int32_t> version);
  // Applies the editor's changes in order to the document's text, ranged ones
  // at clamped positions, and records `version`; checks nothing. Fails for a
  // document the session does not hold when a change needs its old text.
  tl::expected<void, std::string> apply_changes(
      const std::string& uri, std::int32_t version,
      std::vector<i_tarno_common::protocol::TextDocumentContentChangeEvent> changes);
  // Compiles the document's current editor text again.
  DiagnosticsList check_document(const std::string& uri);
  // The editor's text of a document, none when the session does not hold it.
  const std::string* document_text(const std::string& uri) const;
  std::optional<std::int32_t> document_version(const std::string& uri) const;

  // Forgets the editor's copy and drops the compiled document; one that is
  // still a root (a project's main file, a previewed document) is compiled
  // again from disk. A `file:` document closed while not a root gets its
  // diagnostics cleared.
  DiagnosticsList close_document(const std::string& uri);
  // Removes the compiled document and queues the roots it invalidated for a
  // recompile. Fails with "{path} is still loading" while it loads; the
  // document is then queued instead.
  tl::expected<void, std::string> drop_document(const std::string& uri);
  // Compiles a document again: from the cache's kept syntax tree when it has
  // one (with the roots that import it), else from disk. Gives the paths
  // touched; a file that cannot be read is logged and skipped.
  std::set<i_tarno_compiler::SourcePath> reload_document_without_project_discovery(
      const std::string& uri, i_tarno_compiler::BuildDiagnostics& diagnostics);
  // A file changed on disk. Ignored for a document open in the editor (its
  // text wins); a deleted file leaves the cache and the previews and has its
  // diagnostics cleared; a created or changed one leaves the cache and the
  // roots importing it are queued for a recompile.
  tl::expected<DiagnosticsList, std::string> trigger_file_watcher(const std::string& uri,
                                                                  i_tarno_live_preview::FileChangeKind kind);
  tl::expected<DiagnosticsList, std::string> delete_document(const std::string& uri);

  // Sends a preview one file it asked for: the editor's text when the session
  // holds the document, else the file on disk when `access` (built on first
  // need, then kept for the caller's further files) allows it; otherwise the
  // preview is told to forget the file.
  void send_file_to_preview(const std::string& uri, LspToPreviews& router, std::optional<PreviewFileAccess>& access) const;

  // Records what the first preview slot shows and tells its preview: only
  // the component when the project root stays, the whole state otherwise.
  // The shown document is queued for a recompile.
  void show_preview(i_tarno_live_preview::protocol::PreviewComponent component,
                    std::optional<std::string> project_root);
  // Everything a (re)started preview needs, through the first slot's router:
  // the project, every document with the text compiled, the project files'
  // last readings, the configuration, then the shown component.
  void send_state_to_preview();
  // The local font files the document imports that are not in `sent`, to the
  // router's remote viewer only (a local preview reads them itself).
  void send_referenced_fonts(LspToPreviews& router, const std::string& url,
                             std::set<i_tarno_compiler::SourcePath>& sent) const;
  // The configuration previews compile with.
  i_tarno_live_preview::protocol::PreviewConfig preview_config() const;

  // The normalised URLs of the open documents (project files aside), the
  // main files of the parsed projects and the previewed components.
  std::set<std::string> document_roots() const;

  // Per document of `diagnostics` (and of every path in `extra_paths`, and
  // every file the build loaded), its protocol diagnostics with the cache's
  // version. A diagnostic without a file goes to the project file in force
  // (the first parsed one) at its start, else to the log.
  DiagnosticsList collect_diagnostics(const std::set<i_tarno_compiler::SourcePath>& extra_paths,
                                      i_tarno_compiler::BuildDiagnostics diagnostics) const;

  DocumentCache& document_cache() { return cache_; }
  const DocumentCache& document_cache() const { return cache_; }

  // Invalid UTF-8 was read as U+FFFD in a text of `uri`: true the first time
  // for each document, so that it is logged once.
  bool note_repaired_text(const std::string& uri) { return repaired_texts_.insert(uri).second; }

  // ---- Configuration.

  // The configuration all documents are to be compiled with, and the
  // diagnostics owed to every known project file. Changes nothing.
  EffectiveConfiguration effective_compiler_configuration() const;
  // Installs the effective configuration: every document is compiled again
  // under it, those no root reaches any more are dropped (with entries that
  // clear their diagnostics), and the previews get the new configuration.
  // Fails with "{path} is still loading" when a document to drop is; the
  // configuration then stays installed, the previews keep the old one.
  tl::expected<DiagnosticsList, std::string> reapply_effective_configuration();
  // Replaces the editor's layer whole, then reapplies.
  tl::expected<DiagnosticsList, std::string> set_workspace_config_overrides(SessionConfigOverrides overrides);
  const SessionConfigOverrides& workspace_config_overrides() const { return workspace_overrides_; }
  const SessionConfigOverrides& startup_config_overrides() const { return startup_overrides_; }
  // Queues every document root for a recompile.
  void enqueue_configuration_recompile();

  const std::vector<std::filesystem::path>& workspace_roots() const { return workspace_roots_; }
  const std::map<std::string, i_tarno_compiler::TarnoEdition>& rust_macro_editions() const {
    return rust_macro_editions_;
  }

  // ---- Project files.

  const ProjectFileStore& project_files() const { return project_files_; }
  // The project file that governs the document at `path`: searched from its
  // directory up to the deepest workspace root holding it (only its own
  // directory when none does). A directory that cannot be searched (no
  // permission) has no project file, with a warning in the log.
  std::optional<std::filesystem::path> find_project_file_path_for(const std::filesystem::path& path) const;
  // The state of a project file the editor has open.
  const ProjectFileState* open_project_file_state(const std::filesystem::path& path) const;
  // The editor version and text of a local project file's last reading.
  std::optional<std::pair<std::optional<std::int32_t>, std::string>> active_project_file_contents(
      std::string_view url) const;
  // SetContents with that reading, else ForgetFile.
  i_tarno_live_preview::protocol::LspToPreviewMessage project_file_contents_message(const std::string& url) const;
  // Whether the parsed project changed.
  bool store_project_file(const std::filesystem::path& path, std::optional<ProjectFileState> state) {
    return project_files_.store(path, std::move(state));
  }
  // The project file of a local document with its reading (from the editor's
  // buffer when open there, else from disk).
  std::optional<std::pair<std::filesystem::path, ProjectFileState>> discover_project_file_for_document_url(
      std::string_view url) const;

  // ---- Project file events. Each gives the diagnostics to publish, or the
  // error of a failed reapplication (nothing is published then).

  tl::expected<DiagnosticsList, std::string> update_project_file_state(const std::filesystem::path& path,
                                                                       ProjectFileState state);
  tl::expected<DiagnosticsList, std::string> update_project_file_contents(const std::filesystem::path& path,
                                                                          std::string contents,
                                                                          std::optional<std::int32_t> version);
  // A known project file changed on disk (or went away).
  tl::expected<DiagnosticsList, std::string> reload_active_project_file(const std::filesystem::path& path,
                                                                        i_tarno_live_preview::FileChangeKind kind);
  // Finds and reads the project file of a document that is loaded, and
  // reapplies the configuration when its project changed.
  tl::expected<DiagnosticsList, std::string> maybe_update_active_project(std::string_view url);

  // Compiles a queued document again (for a project file, its main file),
  // after bringing its project up to date.
  tl::expected<DiagnosticsList, std::string> reload_document(const std::string& uri);

 private:
  struct Document {
    std::string text;
    std::optional<std::int32_t> version;
  };

  // Compiles `text` as the document of `uri`; gives the paths touched.
  std::set<i_tarno_compiler::SourcePath> load_document_impl(const std::string& uri, std::optional<std::int32_t> version,
                                                            const std::string& text,
                                                            i_tarno_compiler::BuildDiagnostics& diagnostics);
  void reload_dependent_roots(const std::set<std::string>& dependents, i_tarno_compiler::BuildDiagnostics& diagnostics);
  void send_to_previews(const i_tarno_live_preview::protocol::LspToPreviewMessage& message);
  // Removes the host macro's edition of a document; gives what was recorded.
  std::optional<i_tarno_compiler::TarnoEdition> forget_rust_macro_edition(const std::string& uri);
  // Records the edition the host macro of `text` declares; true when that
  // changed what is recorded.
  bool note_rust_macro_edition(const std::string& url, const std::string& text);

  ConfigurationSources configuration_sources() const;
  // The URL of the first parsed project file of the list.
  std::optional<std::string> project_file_in_force() const;

  ColumnUnit columns_;
  std::vector<std::filesystem::path> workspace_roots_;
  SessionConfigOverrides startup_overrides_;
  SessionConfigOverrides workspace_overrides_;
  std::map<std::string, i_tarno_compiler::TarnoEdition> rust_macro_editions_;
  ProjectFileStore project_files_;
  PreviewRouters routers_;
  // The cache's configuration as the session was created, before any layer.
  CacheConfiguration startup_configuration_;
  i_tarno_live_preview::protocol::PreviewConfig preview_config_;
  std::unordered_map<std::string, Document> documents_;
  std::set<std::string> open_documents_;
  std::set<std::string> repaired_texts_;
  DocumentCache cache_;
};

}  // namespace i_tarno_editor_preview
