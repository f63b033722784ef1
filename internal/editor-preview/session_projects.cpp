// The editor session's configuration and project files: the effective
// configuration, its reapplication over the document cache, the search for
// and the readings of project files, and what their events change.
#include <algorithm>
#include <system_error>

#include <spdlog/spdlog.h>

#include "compiler/loader/fileaccess.h"
#include "editor-preview/editor_session.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;
using i_tarno_common::protocol::PositionEncoding;
using i_tarno_compiler::SourcePath;
namespace {

namespace compiler = i_tarno_compiler;
using i_tarno_live_preview::FileChangeKind;

// Plain concatenation: a document in both lists ends up with two entries. Use `merge` where that
// can happen and both must be shown.
void append(DiagnosticsList& list, DiagnosticsList more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Adds the diagnostics of `more` to the entries of `list` for the same
// document: an editor keeps only the last list it is sent for a document, so
// a second entry would wipe the first (a project file's own, often empty,
// list wiped the configuration errors shown on it).
void merge(DiagnosticsList& list, DiagnosticsList more) {
  for (DocumentDiagnostics& entry : more) {
    // The search covers entries added by earlier rounds, so repeats within `more` are joined as
    // well. The held entry keeps its own version.
    auto same = std::find_if(list.begin(), list.end(),
                             [&entry](const DocumentDiagnostics& held) { return held.uri == entry.uri; });
    if (same == list.end()) {
      list.push_back(std::move(entry));
      continue;
    }
    same->diagnostics.insert(same->diagnostics.end(), std::make_move_iterator(entry.diagnostics.begin()),
                             std::make_move_iterator(entry.diagnostics.end()));
  }
}

// Whether `path` lies in `root`, by components.
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& root) {
  // The walk stops where the two differ or where either ends, so `path` lies inside when `root`
  // was used up. /work/app is in /work, and so is /work itself, but /workshop is not.
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

ConfigurationSources EditorSession::configuration_sources() const {
  // Holds references to the session's members, not copies: it must not outlive the session, and it
  // sees later changes to them.
  return ConfigurationSources{startup_configuration_, startup_overrides_, workspace_overrides_,
                              rust_macro_editions_,   project_files_,     workspace_roots_};
}

EffectiveConfiguration EditorSession::effective_compiler_configuration() const {
  // Qualified, because the member of the same name hides the free function here.
  return i_tarno_editor_preview::effective_compiler_configuration(configuration_sources());
}

tl::expected<DiagnosticsList, std::string> EditorSession::set_workspace_config_overrides(
    SessionConfigOverrides overrides) {
  // Replaces the whole workspace layer, so a field missing from the new one falls back to the
  // start-up value.
  workspace_overrides_ = std::move(overrides);
  return reapply_effective_configuration();
}

void EditorSession::enqueue_configuration_recompile() {
  // Adds the roots to what is already waiting instead of replacing it.
  pending_recompile.merge(document_roots());
}

// Reconfigures the cache, reloads roots, drops documents no root reaches any more, then gathers
// diagnostics and tells the previews. The order matters: what is reachable can be judged only
// after the reloads, since they may change the imports.
tl::expected<DiagnosticsList, std::string> EditorSession::reapply_effective_configuration() {
  const SessionConfigOverrides merged = merged_overrides(startup_overrides_, workspace_overrides_);
  EffectiveConfiguration effective = effective_compiler_configuration();
  const std::set<std::string> roots = document_roots();
  compiler::BuildDiagnostics diagnostics;
  const bool utf8 = effective.configuration.position_encoding == PositionEncoding::Utf8;
  const std::set<std::string> reloaded_roots = cache_.reconfigure(effective.configuration, roots, diagnostics);

  std::set<SourcePath> reloaded;
  // Relies on the cache naming roots whose URL has a source path; the same holds for the dropped
  // URLs further down.
  for (const std::string& url : reloaded_roots) reloaded.insert(*source_path_of_url(url));
  for (const std::string& root : roots) {
    // Roots the cache has already reloaded are not loaded twice, and documents open in the editor
    // are left alone here.
    if (reloaded_roots.contains(root) || document_is_open(root)) continue;
    reloaded.merge(reload_document_without_project_discovery(root, diagnostics));
  }

  // What the roots still reach through their imports stays; the rest goes.
  std::set<std::string> kept = roots;
  std::vector<std::string> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    const std::string url = std::move(pending.back());
    pending.pop_back();
    const compiler::Document* document = cache_.get_document(url);
    // A URL with no loaded document has no imports to follow, but it remains in `kept`.
    if (document == nullptr) continue;
    for (const auto& import : document->imports) {
      if (!import.resolved_path) continue;
      std::optional<std::string> imported = url_of_source_path(*import.resolved_path);
      // Just a URL that is new to `kept` is queued, so each is walked once and a cycle of imports
      // comes to an end.
      if (imported && kept.insert(*imported).second) pending.push_back(std::move(*imported));
    }
  }
  std::vector<std::string> dropped;
  // The URLs are gathered before the first drop, because this loop runs over the cache's own
  // table. Built-in documents and paths without a URL are passed over and so stay loaded.
  for (const auto& [path, entry] : cache_.type_loader().documents) {
    std::optional<compiler::Url> url = path.to_url();
    if (!url || url->scheme() == "builtin") continue;
    std::string text(url->text());
    if (!kept.contains(text)) dropped.push_back(std::move(text));
  }
  std::vector<std::string> still_loading;
  std::vector<std::string> cleared;
  for (const std::string& url : dropped) {
    if (auto gone = cache_.drop_document(url); !gone) {
      // Compiled again once its load is over, rather than left half-done.
      spdlog::warn("{}", gone.error());
      still_loading.push_back(url);
      continue;
    }
    cleared.push_back(url);
  }

  // This has to come before the insertion below: documents still loading are not roots, so the
  // filter would take them out again.
  std::erase_if(pending_recompile, [&roots](const std::string& url) { return !roots.contains(url); });
  pending_recompile.insert(still_loading.begin(), still_loading.end());

  // Each root with a source path is reported, even one that was not reloaded, so its diagnostics
  // are sent again under the new configuration.
  for (const std::string& root : roots) {
    if (std::optional<SourcePath> path = source_path_of_url(root)) reloaded.insert(std::move(*path));
  }
  for (const std::string& url : cleared) reloaded.insert(*source_path_of_url(url));
  DiagnosticsList list = collect_diagnostics(reloaded, std::move(diagnostics));
  // An empty list clears what the editor still shows for a document that has left the cache.
  for (const std::string& url : cleared) list.push_back(DocumentDiagnostics{url, std::nullopt, {}});
  merge(list, std::move(effective.project_diagnostics));

  // The previews get the merged overrides and macro editions, not the effective configuration. The
  // text of project files reaches them in messages of its own.
  preview_config_ = preview::PreviewConfig{merged.hide_ui, merged.compiler, rust_macro_editions_, utf8};
  send_to_previews(preview::lsp_to_preview::SetConfiguration{preview_config_});
  return list;
}

// ---- Project files

std::optional<std::filesystem::path> EditorSession::find_project_file_path_for(
    const std::filesystem::path& path) const {
  if (!path.has_parent_path()) return std::nullopt;
  const std::filesystem::path start = path.parent_path();
  // The search ends at the deepest workspace root holding the document. With roots /w and /w/app,
  // a document in /w/app/ui is looked up in ui and app, but not in /w. Outside all roots, `stop`
  // stays at the document's own directory and just that one is searched.
  std::filesystem::path stop = start;
  std::optional<std::size_t> stop_depth;
  for (const std::filesystem::path& root : workspace_roots_) {
    if (!starts_with(start, root)) continue;
    const std::size_t depth = path_depth(root);
    if (!stop_depth || depth >= *stop_depth) {
      stop = root;
      stop_depth = depth;
    }
  }
  for (std::filesystem::path directory = start;;) {
    std::filesystem::path candidate = directory / kProjectFileName;
    // A project file open in the editor is found even if it is not on the disk yet.
    if (open_project_file_state(candidate) != nullptr) return candidate;
    std::error_code error;
    const bool found = std::filesystem::exists(candidate, error);
    if (error) {
      // A directory that cannot be searched holds no project file the
      // session could read; the document is still compiled.
      spdlog::warn("Cannot look for the project file {}: {}", candidate.string(), error.message());
    } else if (found) {
      return candidate;
    }
    // The last two tests end the climb at the top of the file system, where a directory is its own
    // parent or has none.
    if (directory == stop || !directory.has_parent_path() || directory.parent_path() == directory) {
      return std::nullopt;
    }
    directory = directory.parent_path();
  }
}

const ProjectFileState* EditorSession::open_project_file_state(const std::filesystem::path& path) const {
  std::optional<std::string> url = project_file_url(path);
  // Closed files answer null even when a reading is stored, so callers go to the disk for them. An
  // open file without a stored reading gives null too.
  if (!url || project_files_.states().empty() || !document_is_open(*url)) return nullptr;
  return project_files_.state(path);
}

std::optional<std::pair<std::optional<std::int32_t>, std::string>> EditorSession::active_project_file_contents(
    std::string_view url) const {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path || path->as_file() == nullptr) return std::nullopt;
  const ProjectFileState* state = project_files_.state(*path->as_file());
  // Contents are absent after a failed read but kept after a failed parse, so previews still
  // receive text that does not parse.
  if (state == nullptr || !state->contents) return std::nullopt;
  return std::pair{state->version, *state->contents};
}

preview::LspToPreviewMessage EditorSession::project_file_contents_message(const std::string& url) const {
  if (auto contents = active_project_file_contents(url)) {
    return preview::lsp_to_preview::SetContents{{url, contents->first}, std::move(contents->second)};
  }
  return preview::lsp_to_preview::ForgetFile{url};
}

std::optional<std::pair<std::filesystem::path, ProjectFileState>> EditorSession::discover_project_file_for_document_url(
    std::string_view url) const {
  std::optional<SourcePath> source = source_path_of_url(url);
  if (!source || source->as_file() == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> project;
  // A project file's own URL stands for itself; other documents are looked up through the
  // directories above them.
  if (project_file_source(url)) {
    project = *source->as_file();
  } else {
    project = find_project_file_path_for(*source->as_file());
  }
  if (!project) return std::nullopt;
  // The stored reading of an open file wins over the disk, so edits not yet saved count.
  if (const ProjectFileState* open = open_project_file_state(*project)) return std::pair{*project, *open};
  const PositionEncoding encoding = cache_.position_encoding();
  auto text = compiler::read_to_string(SourcePath::file(*project));
  // A failed read is still a result, unlike finding no project file, so the error can be stored
  // and shown.
  if (!text) return std::pair{*project, ProjectFileState::read_error(*project, text.error(), encoding)};
  return std::pair{*project, ProjectFileState::from_contents(*project, std::move(*text), std::nullopt, encoding)};
}

// ---- Project file events

tl::expected<DiagnosticsList, std::string> EditorSession::update_project_file_state(const std::filesystem::path& path,
                                                                                    ProjectFileState state) {
  std::optional<i_tarno_common::protocol::Diagnostic> error;
  if (state.error() != nullptr) {
    spdlog::warn("Failed to parse project file {}: {}", path.string(), state.error()->message);
    // Copied, like the version below, because `state` is moved into the store before the answer is
    // built.
    error = *state.error();
  }
  const std::optional<std::int32_t> version = state.version;
  std::optional<std::string> url = project_file_url(path);
  const bool changed = store_project_file(path, std::move(state));
  // The previews hear of the new text before the configuration changes.
  if (url) send_to_previews(project_file_contents_message(*url));
  // The recompile is queued only after a successful reapplication, whose list already carries this
  // file's error or warnings.
  if (changed) {
    auto list = reapply_effective_configuration();
    if (list) enqueue_configuration_recompile();
    return list;
  }
  // Reached for instance when one unparsable text replaces another: the configuration stands, but
  // the new error must replace the old one in the editor.
  if (url && error) return DiagnosticsList{DocumentDiagnostics{*url, version, {*error}}};
  return DiagnosticsList{};
}

tl::expected<DiagnosticsList, std::string> EditorSession::update_project_file_contents(
    const std::filesystem::path& path, std::string contents, std::optional<std::int32_t> version) {
  return update_project_file_state(
      path, ProjectFileState::from_contents(path, std::move(contents), version, cache_.position_encoding()));
}

tl::expected<DiagnosticsList, std::string> EditorSession::reload_active_project_file(const std::filesystem::path& path,
                                                                                     FileChangeKind kind) {
  // Events for files the session has not taken up are ignored; those join through
  // maybe_update_active_project.
  if (!project_files_.knows(path)) return DiagnosticsList{};
  if (kind != FileChangeKind::Deleted) {
    auto text = compiler::read_to_string(SourcePath::file(path));
    if (text) return update_project_file_contents(path, std::move(*text), std::nullopt);
    // A file that is missing after all falls through and is handled as gone, though its path stays
    // known. Other read failures are stored as an error state.
    if (text.error().code != std::errc::no_such_file_or_directory) {
      return update_project_file_state(path,
                                       ProjectFileState::read_error(path, text.error(), cache_.position_encoding()));
    }
    spdlog::warn("Failed to read project file {}: {}", path.string(), text.error().message);
  }
  // The reading goes first, while the old project is still there to compare with. Just a reported
  // deletion also forgets the path; otherwise a later event for it still passes the check at the
  // top.
  const bool changed = store_project_file(path, std::nullopt);
  if (kind == FileChangeKind::Deleted) project_files_.remove(path);
  std::optional<std::string> url = project_file_url(path);
  if (url) send_to_previews(preview::lsp_to_preview::ForgetFile{*url});
  DiagnosticsList list;
  if (changed) {
    auto reapplied = reapply_effective_configuration();
    if (!reapplied) return reapplied;
    list = std::move(*reapplied);
  }
  // Needed because a forgotten path no longer gets an entry from the merge, so nothing else would
  // clear its diagnostics.
  if (url) list.push_back(DocumentDiagnostics{*url, std::nullopt, {}});
  // Queued whether or not the parsed project changed, unlike in update_project_file_state.
  enqueue_configuration_recompile();
  return list;
}

tl::expected<DiagnosticsList, std::string> EditorSession::maybe_update_active_project(std::string_view url) {
  auto found = discover_project_file_for_document_url(url);
  if (!found) return DiagnosticsList{};
  auto& [path, state] = *found;
  const ProjectFileState* stored = project_files_.state(path);
  // Compared before the store below, which may overwrite what `stored` points to and takes `state`
  // away. Equality covers text and version too, so it is stricter than an unchanged project.
  const bool same = stored != nullptr && *stored == state;
  std::optional<std::string> project_url = project_file_url(path);
  const bool changed = store_project_file(path, std::move(state));
  // Sent before the configuration is reapplied, so the previews have the new text when
  // SetConfiguration arrives.
  if (!same && project_url) send_to_previews(project_file_contents_message(*project_url));
  if (changed) return reapply_effective_configuration();
  if (same) return DiagnosticsList{};
  // A new reading of the same project: its diagnostics are refreshed.
  return effective_compiler_configuration().project_diagnostics;
}

// Looks up the project file first, so that the document is compiled under the configuration that
// applies to it. A project file's URL stands for its main document, which is compiled in its
// place.
tl::expected<DiagnosticsList, std::string> EditorSession::reload_document(const std::string& uri) {
  spdlog::debug("Reloading document: {}", uri);
  std::optional<SourcePath> project_source = project_file_source(uri);
  if (project_source && project_source->as_file() == nullptr) return DiagnosticsList{};
  // A URI that cannot be normalised is used as it was given.
  const std::string url = normalised_url(uri).value_or(uri);
  const std::optional<SourcePath> path = source_path_of_url(url);
  bool is_main = false;
  for (const auto& [project_path, state] : project_files_.states()) {
    // For the main document of a known project the search is skipped, so that project file is not
    // read again.
    if (state.project() != nullptr && path && state.project()->main() == path) is_main = true;
  }
  DiagnosticsList list;
  if (!is_main) {
    auto active = maybe_update_active_project(url);
    if (!active) return active;
    list = std::move(*active);
  }
  std::string chosen = url;
  if (project_source) {
    const ProjectFileState* state = project_files_.state(*project_source->as_file());
    // With no parsed project there is no main document to compile, so the list holds just what the
    // project update reported.
    if (state == nullptr || state->project() == nullptr) return list;
    std::optional<SourcePath> main = state->project()->main();
    std::optional<std::string> main_url = main ? url_of_source_path(*main) : std::nullopt;
    if (!main_url) return list;
    chosen = std::move(*main_url);
  }
  compiler::BuildDiagnostics diagnostics;
  const std::set<SourcePath> touched = reload_document_without_project_discovery(chosen, diagnostics);
  // Collected after the reload, for the documents it touched, and placed behind the diagnostics of
  // the project update.
  append(list, collect_diagnostics(touched, std::move(diagnostics)));
  return list;
}

}  // namespace i_tarno_editor_preview
