/*
 * Keeps the editor's document texts, a compile cache and the attached previews in step. A change
 * from the editor or the file watcher updates the stored text, invalidates the cached document
 * with its dependents, and either recompiles at once or queues URLs in pending_recompile. Load
 * paths return one diagnostics list per touched file, empty lists included, so that a client can
 * replace what it showed before. Previews get messages through a shared router list, which the
 * disk reader used by the type loader also holds. Configuration changes, from project files or
 * Rust macro editions, are applied before the document that caused them is compiled.
 */
#include "editor-preview/editor_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

#include "common/protocol/json_rpc.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/rust_macro.h"
#include "compiler/syntax/source_path.h"
#include "live-preview/protocol/diagnostics_adapter.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;
using i_tarno_common::protocol::PositionEncoding;
using i_tarno_compiler::SourcePath;
namespace {

namespace compiler = i_tarno_compiler;
namespace lsp = i_tarno_common::protocol;

// None unless the URL parses, converts to a source path and that path names a file on disk; the
// three tests run in this order because each needs the result before it.
std::optional<std::filesystem::path> local_path(const std::string& uri) {
  std::optional<compiler::Url> url = compiler::parse_url(uri);
  if (!url) return std::nullopt;
  std::optional<compiler::SourcePath> path = compiler::SourcePath::from_file_url(*url);
  if (!path || path->as_file() == nullptr) return std::nullopt;
  return *path->as_file();
}

// The text of a local `file:` URL's file, none for other URLs or when it
// cannot be read (regular files only, under the loader's size cap).
std::optional<std::string> read_local_file(const std::string& uri) {
  std::optional<std::filesystem::path> path = local_path(uri);
  if (!path) return std::nullopt;
  auto text = compiler::read_to_string(compiler::SourcePath::file(*path));
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Decides whether load_document_impl compiles the whole text or only the macro inside it. The
// comparison is exact, so "a.rs" counts and "a.RS" does not.
bool is_rust_source(const SourcePath& path) {
  const std::filesystem::path* file = path.as_file();
  return file != nullptr && file->extension() == ".rs";
}

// Within one of the roots (by path components).
bool is_within_roots(const std::filesystem::path& file, const std::vector<std::filesystem::path>& roots) {
  for (const std::filesystem::path& root : roots) {
    // The walk stops at the first differing component, and the root contains the file only if the
    // root ran out first. Root /work/app holds /work/app/ui/a.x, but not /work/application/a.x,
    // which a comparison of string prefixes would accept. With no roots the result is false for
    // any file.
    auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (root_end == root.end()) return true;
  }
  return false;
}

// What the previews learn of a file read from disk: its text, or that it is gone. Filled in
// place rather than moved from a temporary, which GCC's optimiser, inlining into the
// coroutine below, takes for uninitialised across the frame.
preview::LspToPreviewMessage file_message(const std::string& url, const VersionedFileResult& answer) {
  // The caller must pass an answer that holds a value: the star opens the optional and the
  // negation then tests the expected inside it. An empty optional here would be undefined
  // behaviour.
  if (!*answer) return preview::lsp_to_preview::ForgetFile{url};
  preview::LspToPreviewMessage message(std::in_place_type<preview::lsp_to_preview::SetContents>);
  auto& contents = std::get<preview::lsp_to_preview::SetContents>(message);
  contents.url.url = url;
  contents.contents = (*answer)->text;
  return message;
}

// A coroutine, so its parameters are taken by value: they are copied into its frame and stay valid
// however long the caller's objects live. The pointer taken from path below relies on this too.
compiler::Task<VersionedFileResult> read_and_forward(PreviewRouters routers, std::vector<std::filesystem::path> roots,
                                                     SourcePath path) {
  const std::filesystem::path* file = path.as_file();
  // An empty answer, as opposed to an answer that holds a read error: this source has nothing to
  // say about paths that are not files, and the previews are not told of them.
  if (file == nullptr) co_return std::nullopt;
  VersionedFileResult answer;
  auto text = compiler::read_to_string(path);
  if (text) {
    answer = tl::expected<VersionedText, compiler::ReadError>(VersionedText{std::nullopt, std::move(*text)});
  } else {
    answer = tl::expected<VersionedText, compiler::ReadError>(tl::make_unexpected(text.error()));
  }
  std::optional<std::string> url = url_of_source_path(path);
  // Without a URL the previews cannot be told which file is meant, but the loader still gets its
  // text or error.
  if (!url) co_return answer;
  const preview::LspToPreviewMessage message = file_message(*url, answer);
  const bool local_only = !is_within_roots(*file, roots);
  for (const auto& router : *routers) {
    // One message serves each router; only the way it is sent differs. For a file outside the
    // roots the warning is logged just for routers that have a remote side, since the others miss
    // nothing.
    if (local_only) {
      if (router->remote()) spdlog::warn("Not sending {} to the remote preview: it is outside the workspace", path.display());
      router->send_local(message);
    } else {
      router->send(message);
    }
  }
  co_return answer;
}

// Reads files from disk for the type loader and sends each one to the
// previews. A file outside the workspace roots reaches the local previews
// only: a remote viewer gets nothing it was not given a project for.
VersionedFileSource session_file_source(PreviewRouters routers, std::vector<std::filesystem::path> roots) {
  // The lambda holds the shared router list, not a copy of its entries, so routers added after
  // this call are reached as well. The constructor depends on that. The roots are copied and stay
  // as they were at this moment.
  return std::make_shared<VersionedFileSource::element_type>(
      [routers, roots](const SourcePath& path) { return read_and_forward(routers, roots, path); });
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. routers_
// and workspace_roots_ must therefore be declared before startup_configuration_, and whatever
// effective_compiler_configuration() reads before cache_.
EditorSession::EditorSession(ColumnUnit columns, SessionConfigOverrides startup_overrides,
                             std::vector<PreviewEntry> previews, std::vector<std::filesystem::path> workspace_roots)
    : previews(std::move(previews)),
      columns_(columns),
      workspace_roots_(std::move(workspace_roots)),
      startup_overrides_(std::move(startup_overrides)),
      routers_(std::make_shared<PreviewRouters::element_type>()),
      startup_configuration_{{}, session_file_source(routers_, workspace_roots_), columns},
      cache_(effective_compiler_configuration().configuration) {
  // The parameter of the same name hides the member and has been moved from, hence the explicit
  // this. The file source made above already shares routers_, so filling it here is enough to
  // connect the previews to disk reads.
  for (const PreviewEntry& entry : this->previews) {
    if (entry.to_preview) routers_->push_back(entry.to_preview);
  }
  preview_config_.hide_ui = merged_overrides(startup_overrides_, workspace_overrides_).hide_ui;
  preview_config_.overrides = merged_overrides(startup_overrides_, workspace_overrides_).compiler;
  preview_config_.format_utf8 = columns_ == ColumnUnit::Utf8;
}

bool EditorSession::is_project_file(const std::string& uri) {
  std::string_view path = uri;
  if (const std::size_t end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == "tarno-project.json";
}

bool EditorSession::is_local_file(const std::string& uri) { return local_path(uri).has_value(); }

// Tries the exact text first, then compares source paths, so that two spellings of one file's URL
// count as the same open document. An open URL without a source path compares unequal, because the
// path sought is known to hold a value by then.
bool EditorSession::document_is_open(const std::string& uri) const {
  if (open_documents_.contains(uri)) return true;
  std::optional<SourcePath> path = source_path_of_url(uri);
  if (!path) return false;
  for (const std::string& open : open_documents_) {
    if (source_path_of_url(open) == path) return true;
  }
  return false;
}

void EditorSession::send_to_previews(const preview::LspToPreviewMessage& message) {
  for (const auto& router : *routers_) router->send(message);
}

// Turns one build's diagnostics into lists by URL. Each path in extra_paths and each loaded file
// that has a URL gets an entry even without diagnostics; in the language server protocol an empty
// list is what clears the ones shown earlier.
DiagnosticsList EditorSession::collect_diagnostics(const std::set<SourcePath>& extra_paths,
                                                   compiler::BuildDiagnostics diagnostics) const {
  // Keyed by the URL's text; the order of first mention.
  std::vector<std::pair<std::string, std::vector<lsp::Diagnostic>>> entries;
  std::unordered_map<std::string, std::size_t> index;
  // Finds or creates the entry for a URL. The map stores positions because the vector may move its
  // elements as it grows: the first URL gets 0, the second 1, and a repeat of the first finds 0
  // again. For the same reason a returned reference must not be kept across another call.
  const auto entry_of = [&](const std::string& url) -> std::vector<lsp::Diagnostic>& {
    auto [found, fresh] = index.emplace(url, entries.size());
    if (fresh) entries.emplace_back(url, std::vector<lsp::Diagnostic>{});
    return entries[found->second].second;
  };
  // The clear calls matter only for creating the entry. They must stay ahead of the loop over the
  // diagnostics, or they would empty lists already filled.
  for (const SourcePath& path : extra_paths) {
    if (std::optional<std::string> url = url_of_source_path(path)) entry_of(*url).clear();
  }
  for (const SourcePath& path : diagnostics.loaded_files()) {
    if (std::optional<std::string> url = url_of_source_path(path)) entry_of(*url).clear();
  }
  const bool utf16 = cache_.position_encoding() == PositionEncoding::Utf16;
  std::size_t count = 0;
  // Diagnostics come in runs from one file: its URL is made once a run, not
  // once a diagnostic.
  const compiler::SourceFileInner* url_file = nullptr;
  std::optional<std::string> file_url;
  const std::optional<std::string> no_url;
  for (const compiler::Diagnostic& diagnostic : diagnostics) {
    const compiler::SourceFileInner* file = diagnostic.location.source_file.get();
    // Files are compared by address. Diagnostics from files A, A, B, A make the URL three times,
    // not four. file_url keeps its value over diagnostics without a file, which use no_url
    // instead.
    if (file != nullptr && file != url_file) {
      url_file = file;
      file_url = url_of_source_path(file->path());
    }
    const std::optional<std::string>& url = file != nullptr ? file_url : no_url;
    if (!url && !diagnostic.location.source_file) {
      // Nowhere in a document to show it: on the project file in force, at
      // its start, or in the log, rather than lost.
      if (std::optional<std::string> project = project_file_in_force()) {
        compiler::Diagnostic unplaced = diagnostic;
        unplaced.location = {};
        entry_of(*project).push_back(i_tarno_live_preview::protocol::to_lsp_diagnostic(unplaced, utf16));
        ++count;
      } else {
        spdlog::warn("{}", diagnostic.message);
      }
      continue;
    }
    // The diagnostic has a file, but that file's path has no URL to publish under, so it is left
    // out and not counted.
    if (!url) continue;
    entry_of(*url).push_back(i_tarno_live_preview::protocol::to_lsp_diagnostic(diagnostic, utf16));
    ++count;
  }
  spdlog::trace("Collected {} diagnostics", count);
  DiagnosticsList list;
  list.reserve(entries.size());
  for (auto& [url, found] : entries) {
    std::optional<std::int32_t> version = cache_.document_version(url);
    // A project file is no document of the cache: its version is its state's.
    if (std::optional<SourcePath> path = project_file_source(url); path && path->as_file() != nullptr) {
      if (const ProjectFileState* state = project_files_.state(*path->as_file())) version = state->version;
    }
    list.push_back(DocumentDiagnostics{url, version, std::move(found)});
  }
  return list;
}

// Takes the first path, in the order of project_files_, whose state holds a loaded project and
// which can be written as a URL. None means that unplaced diagnostics go to the log.
std::optional<std::string> EditorSession::project_file_in_force() const {
  for (const std::filesystem::path& path : project_files_.paths()) {
    const ProjectFileState* state = project_files_.state(path);
    if (state == nullptr || state->project() == nullptr) continue;
    if (std::optional<std::string> url = project_file_url(path)) return url;
  }
  return std::nullopt;
}

// Compiles a text under its normalised URL and returns the paths whose diagnostics may have
// changed: the document and the files that depended on it. An empty set means nothing was compiled
// or invalidated, and callers then publish a plain empty list themselves. Diagnostics are added to
// those already in the argument.
std::set<SourcePath> EditorSession::load_document_impl(const std::string& uri, std::optional<std::int32_t> version,
                                                       const std::string& text,
                                                       compiler::BuildDiagnostics& diagnostics) {
  spdlog::trace("Loading document: {} (version: {})", uri, version ? std::to_string(*version) : "None");
  std::optional<std::string> url = normalised_url(uri);
  if (!url) return {};
  const SourcePath path = *source_path_of_url(*url);
  std::optional<std::string> source = text;
  // For a Rust file only the macro's content is compiled, and source becomes empty when there is
  // none. Other files are compiled as they are.
  if (is_rust_source(path)) source = compiler::extract_rust_macro(text);
  if (!source) {
    // A Rust file without the macro that was not cached either has no effect on anything, so
    // ordinary Rust files end here.
    if (cache_.get_document(*url) == nullptr) return {};
    // The macro is gone: what imports it compiles against nothing now.
    send_to_previews(preview::lsp_to_preview::ForgetFile{*url});
    std::set<std::string> dependents = cache_.invalidate_url(*url);
    reload_dependent_roots(dependents, diagnostics);
    std::set<SourcePath> touched{path};
    for (const std::string& dependent : dependents) touched.insert(*source_path_of_url(dependent));
    return touched;
  }
  // Has to come before the load, which moves the text out of source. The previews get the
  // extracted macro content for a Rust file, not the Rust code.
  send_to_previews(preview::lsp_to_preview::SetContents{{*url, version}, *source});
  // Invalidating first yields the dependents and drops what was compiled from the old text. They
  // are reloaded only after the new text is in the cache, as they would otherwise compile against
  // the missing document.
  std::set<std::string> dependents = cache_.invalidate_url(*url);
  cache_.load_url(*url, version, std::move(*source), diagnostics);
  // Only a clean load goes on to the passes that measure chains, as in a preview's build.
  if (!diagnostics.has_errors()) cache_.check_dependency_chains(*url, diagnostics);
  reload_dependent_roots(dependents, diagnostics);
  std::set<SourcePath> touched{path};
  for (const std::string& dependent : dependents) touched.insert(*source_path_of_url(dependent));
  return touched;
}

// Recompiles only those dependents that are roots in their own right. With an open a.x and a
// closed b.x both importing the changed file, a.x is reloaded here and b.x stays invalidated. The
// early return saves building the set of roots.
void EditorSession::reload_dependent_roots(const std::set<std::string>& dependents,
                                           compiler::BuildDiagnostics& diagnostics) {
  if (dependents.empty()) return;
  const std::set<std::string> roots = document_roots();
  for (const std::string& dependent : dependents) {
    if (roots.contains(dependent)) cache_.reload_cached_file(dependent, diagnostics);
  }
}

// Stores the text, brings the configuration up to date, then compiles. The stored entry is written
// first, so the steps below that look up the document see the new text. The reference to it is
// used until the load, so nothing called in between may erase this entry.
DiagnosticsList EditorSession::load_document(std::string text, const std::string& uri,
                                             std::optional<std::int32_t> version) {
  Document& document = documents_[uri];
  document.text = std::move(text);
  document.version = version;
  // A project file is JSON, not a source: it feeds the configuration.
  if (std::optional<SourcePath> project = project_file_source(uri)) {
    if (project->as_file() == nullptr) return {};
    auto updated = update_project_file_contents(*project->as_file(), document.text, version);
    if (!updated) {
      spdlog::warn("{}", updated.error());
      return {};
    }
    return std::move(*updated);
  }
  // Runs before the compile so that the document is built with the settings of its project. A
  // failure is logged and treated as no diagnostics; the document is still compiled.
  auto active = maybe_update_active_project(uri);
  if (!active) {
    spdlog::warn("{}", active.error());
    active = DiagnosticsList{};
  }
  DiagnosticsList list = std::move(*active);
  // The edition counts only for a Rust source with a usable URL, and url has to be tested before
  // it is dereferenced. The configuration is reapplied only if the noted edition really changed,
  // which spares a rebuild on ordinary typing.
  if (std::optional<std::string> url = normalised_url(uri);
      url && is_rust_source(*source_path_of_url(*url)) && note_rust_macro_edition(*url, document.text)) {
    auto reapplied = reapply_effective_configuration();
    if (!reapplied) {
      spdlog::warn("{}", reapplied.error());
    } else {
      list.insert(list.end(), std::make_move_iterator(reapplied->begin()), std::make_move_iterator(reapplied->end()));
    }
  }
  compiler::BuildDiagnostics diagnostics;
  const std::set<SourcePath> touched = load_document_impl(uri, version, document.text, diagnostics);
  spdlog::debug("Loaded {} with {} diagnostics", uri, diagnostics.size());
  // With nothing touched the client still gets an empty list, under the URL and version it sent,
  // so diagnostics from an earlier state of the file disappear.
  DiagnosticsList collected = touched.empty() ? DiagnosticsList{DocumentDiagnostics{uri, version, {}}}
                                              : collect_diagnostics(touched, std::move(diagnostics));
  // Appended last: if the same URL is also in the list from the configuration change, the result
  // of this newer load follows it.
  list.insert(list.end(), std::make_move_iterator(collected.begin()), std::make_move_iterator(collected.end()));
  return list;
}

// Records the edition named in a Rust file's macro attribute and tells whether the record changed.
// Adding an attribute gives true, loading the same text again gives false, and removing the
// attribute gives true. The caller reapplies the configuration on true.
bool EditorSession::note_rust_macro_edition(const std::string& url, const std::string& text) {
  std::optional<compiler::TarnoEdition> before;
  if (auto found = rust_macro_editions_.find(url); found != rust_macro_editions_.end()) before = found->second;
  if (auto attribute = compiler::extract_rust_macro_edition(text)) {
    auto edition = compiler::TarnoEdition::parse_rust_macro_attribute(attribute->first);
    // An edition that does not parse leaves the configuration as it was.
    if (!edition) return false;
    rust_macro_editions_.insert_or_assign(url, *edition);
  } else {
    rust_macro_editions_.erase(url);
  }
  std::optional<compiler::TarnoEdition> after;
  if (auto found = rust_macro_editions_.find(url); found != rust_macro_editions_.end()) after = found->second;
  return before != after;
}

// Returns the edition that was on record, so callers can tell whether the configuration has to be
// reapplied. A URL that cannot be normalised is looked up as written. The value is copied out
// before the erase, which ends the entry's life.
std::optional<compiler::TarnoEdition> EditorSession::forget_rust_macro_edition(const std::string& uri) {
  const std::string url = normalised_url(uri).value_or(uri);
  auto found = rust_macro_editions_.find(url);
  if (found == rust_macro_editions_.end()) return std::nullopt;
  compiler::TarnoEdition edition = found->second;
  rust_macro_editions_.erase(found);
  return edition;
}
// Updates the stored text only; compiling is a separate step, for instance through check_document.
// An empty list of changes leaves the version untouched as well.
tl::expected<void, std::string> EditorSession::apply_changes(
    const std::string& uri, std::int32_t version, std::vector<lsp::TextDocumentContentChangeEvent> changes) {
  if (changes.empty()) return {};
  auto found = documents_.find(uri);
  if (found == documents_.end()) {
    // A change with a range needs a text to apply to, so it fails for an unknown document. One
    // without a range replaces the whole text and may therefore create the entry. Only the first
    // change matters here, since the later ones build on its result.
    if (changes.front().range) return tl::make_unexpected("Document not open: " + uri);
    found = documents_.emplace(uri, Document{}).first;
  }
  Document& document = found->second;
  apply_edits(document.text, changes, columns_);
  document.version = version;
  return {};
}

// Compiles a document again without new text from the editor. For a held document load_document
// writes the same text and version back, so the entry ends up as it was, while project and edition
// are checked again.
DiagnosticsList EditorSession::check_document(const std::string& uri) {
  auto found = documents_.find(uri);
  if (found == documents_.end()) {
    // A root the editor does not hold (closed, but still previewed).
    compiler::BuildDiagnostics diagnostics;
    const std::set<SourcePath> touched = reload_document_without_project_discovery(uri, diagnostics);
    return collect_diagnostics(touched, std::move(diagnostics));
  }
  std::string text = found->second.text;
  return load_document(std::move(text), uri, found->second.version);
}

// Null means the editor does not hold the document; an open but empty document gives a pointer to
// an empty string. The pointer refers to the stored entry, so it is good only until that entry is
// changed or erased.
const std::string* EditorSession::document_text(const std::string& uri) const {
  auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second.text;
}

// None covers two cases: a document that is not held, and one that is held without a version.
std::optional<std::int32_t> EditorSession::document_version(const std::string& uri) const {
  auto found = documents_.find(uri);
  return found == documents_.end() ? std::nullopt : found->second.version;
}

// Hands the document back to its state on disk. The editor's text is erased first, so what follows
// no longer finds it. A project file is reloaded or removed from the configuration; a source is
// dropped from the cache and compiled again from disk if it can be read.
DiagnosticsList EditorSession::close_document(const std::string& uri) {
  spdlog::debug("Closing document: {}", uri);
  documents_.erase(uri);
  repaired_texts_.erase(uri);
  if (std::optional<SourcePath> project = project_file_source(uri)) {
    // Its settings come from the file on disk again, or go with it.
    if (project->as_file() == nullptr) return {};
    std::error_code error;
    // Only a definite absence counts as deleted. If the check itself fails, for instance for lack
    // of permission on a directory, error is set and the file is reported as changed, leaving it
    // to the reload to deal with.
    const bool gone = !std::filesystem::exists(*project->as_file(), error) && !error;
    auto reloaded =
        reload_active_project_file(*project->as_file(), gone ? i_tarno_live_preview::FileChangeKind::Deleted
                                                             : i_tarno_live_preview::FileChangeKind::Changed);
    if (!reloaded) {
      spdlog::warn("{}", reloaded.error());
      return {};
    }
    return std::move(*reloaded);
  }
  if (is_project_file(uri)) return {};
  // A failed drop is logged and does not end the call, so the text on disk is still tried.
  if (auto dropped = drop_document(uri); !dropped) spdlog::warn("{}", dropped.error());
  // Other files may import it, and it may still be shown: its text on disk is
  // compiled again.
  if (std::optional<std::string> text = read_local_file(uri)) {
    compiler::BuildDiagnostics diagnostics;
    const std::set<SourcePath> touched = load_document_impl(uri, std::nullopt, *text, diagnostics);
    // Nothing is touched when the file on disk is, say, a Rust file without the macro that is no
    // longer cached. Control then goes on to the empty list below, as for an unreadable file.
    if (!touched.empty()) return collect_diagnostics(touched, std::move(diagnostics));
  }
  DiagnosticsList list{DocumentDiagnostics{normalised_url(uri).value_or(uri), std::nullopt, {}}};
  // Reached only when nothing was compiled from disk, so an edition noted for this file has no
  // source behind it now. While the file on disk still yields a document, the return above keeps
  // the edition.
  if (forget_rust_macro_edition(uri)) {
    auto reapplied = reapply_effective_configuration();
    if (!reapplied) {
      spdlog::warn("{}", reapplied.error());
    } else {
      list.insert(list.end(), std::make_move_iterator(reapplied->begin()), std::make_move_iterator(reapplied->end()));
    }
  }
  return list;
}

// Tells the previews that the contents are out of date, removes the document from the cache and
// queues what must be rebuilt. It compiles nothing itself: that is left to whoever works through
// pending_recompile, or to a caller that loads the text straight away.
tl::expected<void, std::string> EditorSession::drop_document(const std::string& uri) {
  spdlog::debug("Dropping document: {}", uri);
  send_to_previews(preview::lsp_to_preview::InvalidateContents{uri});
  const std::string url = normalised_url(uri).value_or(uri);
  auto invalidated = cache_.drop_document(url);
  if (!invalidated) {
    // Compiled again once its load is over, rather than left half-done.
    pending_recompile.insert(uri);
    return tl::make_unexpected(invalidated.error());
  }
  const std::set<std::string> roots = document_roots();
  for (const std::string& other : *invalidated) {
    // Of the invalidated URLs only the document itself and those that are roots are queued. The
    // set keeps a URL from being queued twice.
    if (other == url || roots.contains(other)) pending_recompile.insert(other);
  }
  return {};
}

// Compiles a document without looking for its project file, unlike load_document. The result
// contains the document's own path once the URL is usable, even if the read fails, so its old
// diagnostics are still replaced.
std::set<SourcePath> EditorSession::reload_document_without_project_discovery(const std::string& uri,
                                                                              compiler::BuildDiagnostics& diagnostics) {
  std::optional<std::string> url = normalised_url(uri);
  if (!url) return {};
  const SourcePath path = *source_path_of_url(*url);
  std::set<SourcePath> touched{path};
  // A file the loader has no entry for is read from disk and takes the normal load path. One with
  // an entry is compiled again from the cache, without touching the disk.
  if (!cache_.type_loader().documents.contains(path)) {
    auto text = compiler::read_to_string(path);
    if (!text) {
      spdlog::debug("Failed to read {} from disk: {}", path.display(), text.error().message);
      return touched;
    }
    touched.merge(load_document_impl(*url, std::nullopt, *text, diagnostics));
    return touched;
  }
  std::set<std::string> dependents;
  // The loader's entry need not be a compiled document. If the cache has none for the URL, there
  // is nothing to invalidate and the set of dependents stays empty.
  if (cache_.get_document(*url) != nullptr) dependents = cache_.invalidate_url(*url);
  cache_.reload_cached_file(*url, diagnostics);
  reload_dependent_roots(dependents, diagnostics);
  for (const std::string& dependent : dependents) touched.insert(*source_path_of_url(dependent));
  return touched;
}

// Removes a deleted file everywhere: the previews forget it, the cache drops it, and its macro
// edition goes too. The result ends with an empty list for the file, after any lists from the
// changed configuration. On a failed drop the edition stays on record and the error is returned.
tl::expected<DiagnosticsList, std::string> EditorSession::delete_document(const std::string& uri) {
  spdlog::debug("Deleting document: {}", uri);
  send_to_previews(preview::lsp_to_preview::ForgetFile{uri});
  // Read before the drop, because the final entry needs the version the cache held for the
  // document until then.
  const std::optional<std::int32_t> version = cache_.document_version(uri);
  if (auto dropped = drop_document(uri); !dropped) return tl::make_unexpected(dropped.error());
  DiagnosticsList list;
  if (forget_rust_macro_edition(uri)) {
    auto reapplied = reapply_effective_configuration();
    if (!reapplied) return reapplied;
    list = std::move(*reapplied);
  }
  list.push_back(DocumentDiagnostics{normalised_url(uri).value_or(uri), version, {}});
  return list;
}

// Sorts a change on disk into one of four cases, and the order of the tests matters. An open
// document is skipped because the editor's text takes precedence over the disk. Known project
// files come next, then new ones, and the rest are treated as sources.
tl::expected<DiagnosticsList, std::string> EditorSession::trigger_file_watcher(
    const std::string& uri, i_tarno_live_preview::FileChangeKind kind) {
  using i_tarno_live_preview::FileChangeKind;
  if (document_is_open(uri)) {
    spdlog::trace("Ignoring file watcher event for open document: {}", uri);
    return DiagnosticsList{};
  }
  if (std::optional<SourcePath> path = source_path_of_url(uri); path && path->as_file() != nullptr) {
    const std::filesystem::path& file = *path->as_file();
    // A project file already in use is handled for each kind of change, deletion included, since
    // its settings may have to be withdrawn.
    if (project_files_.knows(file)) {
      spdlog::debug("Active project file changed: {} (type: {})", uri, i_tarno_live_preview::to_string(kind));
      return reload_active_project_file(file, kind);
    }
    // A project file not known so far is taken in when it appears or changes. Its version is
    // empty, as the text comes from the disk and not from the editor. The deletion of an unknown
    // one goes on to delete_document.
    if (file.filename() == kProjectFileName && kind != FileChangeKind::Deleted) {
      auto text = compiler::read_to_string(SourcePath::file(file));
      if (!text) return tl::make_unexpected("Failed to read project file " + file.string() + ": " + text.error().message);
      return update_project_file_contents(file, std::move(*text), std::nullopt);
    }
  }
  spdlog::debug("File watcher triggered for {} (type: {})", uri, i_tarno_live_preview::to_string(kind));
  if (kind == FileChangeKind::Deleted) return delete_document(uri);
  // The file is not read here. drop_document queues it and the roots that depend on it, so the
  // diagnostics follow with the recompile and the list is empty for now.
  if (auto dropped = drop_document(uri); !dropped) return tl::make_unexpected(dropped.error());
  return DiagnosticsList{};
}

namespace {

// The bytes of a regular file, opened without blocking (a FIFO without a
// writer must not hang the server) and under the loader's size cap.
tl::expected<std::string, std::string> read_regular_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return tl::make_unexpected(std::string(std::strerror(errno)));
  // Closes the descriptor on each way out of the function. The error texts are built from errno
  // before this runs, so a close cannot change the message.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return tl::make_unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return tl::make_unexpected(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(info.st_size) > compiler::kMaxSourceFileSize) {
    return tl::make_unexpected(std::string("the file is too large"));
  }
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is simply repeated; zero bytes mean the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return tl::make_unexpected(std::string(std::strerror(errno)));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // The size is checked again while reading, as the file may grow after fstat. The buffer holds
    // 64 * 1024 = 65536 bytes, so at most that much is held beyond the cap before the call gives
    // up.
    if (bytes.size() > compiler::kMaxSourceFileSize) return tl::make_unexpected(std::string("the file is too large"));
  }
  return bytes;
}

// A "file" URL with an absolute path and no host but "localhost".
std::optional<std::filesystem::path> local_file_path(const std::string& uri) {
  std::optional<compiler::Url> url = compiler::parse_url(uri);
  if (!url || url->scheme() != "file") return std::nullopt;
  const auto host = url->host();
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::optional<SourcePath> path = SourcePath::from_file_url(*url);
  if (!path || path->as_file() == nullptr || !path->as_file()->string().starts_with("/")) return std::nullopt;
  return *path->as_file();
}

}  // namespace

// Answers with the freshest text there is: the editor's, then the cache's, then the disk's. Only
// the last is subject to the access check. The caller keeps access between calls, so it is built
// once, on the first request that gets as far as the disk.
void EditorSession::send_file_to_preview(const std::string& uri, LspToPreviews& router,
                                         std::optional<PreviewFileAccess>& access) const {
  if (const std::string* text = document_text(uri)) {
    spdlog::debug("Sending {} ({} bytes) to the preview", uri, text->size());
    router.send(preview::lsp_to_preview::SetContents{{uri, document_version(uri)}, *text});
    return;
  }
  // A cached document may lack a syntax tree, and its source file may lack a text; in both cases
  // the search goes on to the disk.
  if (const auto* document = cache_.get_document(uri); document != nullptr && document->node) {
    if (const std::optional<std::string>& text = document->node->source_file()->text(); text) {
      spdlog::debug("Sending {} ({} bytes) to the preview", uri, text->size());
      router.send(preview::lsp_to_preview::SetContents{{uri, cache_.document_version(uri)}, *text});
      return;
    }
  }
  // Logs the reason and sends ForgetFile, so a refused request is still answered. The reason
  // itself stays in the log and is not sent to the preview.
  const auto refuse = [&](const std::string& reason) {
    spdlog::warn("Not sending {} to the preview: {}", uri, reason);
    router.send(preview::lsp_to_preview::ForgetFile{uri});
  };
  std::optional<std::filesystem::path> path = local_file_path(uri);
  if (!path) return refuse("not a local file path");
  // Both checks come before the read, so a file that is refused is not opened at all.
  if (!access) access = PreviewFileAccess::of_session(*this);
  if (!access->allows(*path)) return refuse("not a file of the project being previewed");
  auto contents = compiler::read_to_string(SourcePath::file(*path));
  if (!contents) return refuse("failed to read " + path->string() + ": " + contents.error().message);
  spdlog::debug("Sending {} ({} bytes) to the preview", uri, contents->size());
  router.send(preview::lsp_to_preview::SetContents{{uri, std::nullopt}, std::move(*contents)});
}

// Works on the first preview only. The component is stored in the slot before anything is sent,
// because send_state_to_preview reads it from there to name what to show.
void EditorSession::show_preview(preview::PreviewComponent component, std::optional<std::string> project_root) {
  if (previews.empty()) {
    spdlog::warn("Preview index {} is out of bounds for {} previews", 0, 0);
    return;
  }
  // Taken before the component is moved into the message below; the URL is needed again at the
  // end.
  const std::string url = normalised_url(component.url).value_or(component.url);
  PreviewEntry& slot = previews.front();
  // Has to be compared before the slot's root is overwritten. With the same root the preview
  // already has the project's files and only needs the component; a new root means sending the
  // whole state.
  const bool same_root = slot.project_root == project_root;
  slot.project_root = std::move(project_root);
  slot.current_component = component;
  if (same_root) {
    slot.to_preview->send(preview::lsp_to_preview::ShowPreview{std::move(component)});
  } else {
    send_state_to_preview();
  }
  pending_recompile.insert(url);
}

preview::PreviewConfig EditorSession::preview_config() const { return preview_config_; }

// Sends a preview everything it needs from scratch, in a fixed order: the project root, the
// documents with their fonts, the project files, the configuration, and last the component, so
// that its sources have been sent by the time it is to be shown.
void EditorSession::send_state_to_preview() {
  if (previews.empty()) return;
  const PreviewEntry& slot = previews.front();
  LspToPreviews& router = *slot.to_preview;
  router.send(preview::lsp_to_preview::OpenProject{slot.project_root});
  // Shared by the documents in the loop, so a font that several of them import is sent once.
  std::set<SourcePath> fonts_sent;
  std::size_t count = 0;
  for (const auto& [path, entry] : cache_.type_loader().documents) {
    // An entry holds either a bare syntax tree or a compiled document, whose tree may be missing.
    // Whatever leaves node null has no text to send and is skipped.
    const compiler::SyntaxNode* node = std::get_if<compiler::SyntaxNode>(&entry.document);
    if (const auto* document = std::get_if<compiler::Document>(&entry.document)) {
      node = document->node ? &*document->node : nullptr;
    }
    if (node == nullptr) continue;
    std::optional<compiler::Url> url = path.to_url();
    // Builtin sources are left out along with paths that have no URL; neither is counted.
    if (!url || url->scheme() == "builtin") continue;
    const std::string text(url->text());
    router.send(preview::lsp_to_preview::SetContents{{text, cache_.document_version_by_path(path)}, node->text()});
    send_referenced_fonts(router, text, fonts_sent);
    ++count;
  }
  for (const std::filesystem::path& project : project_files_.paths()) {
    if (std::optional<std::string> url = project_file_url(project)) router.send(project_file_contents_message(*url));
  }
  router.send(preview::lsp_to_preview::SetConfiguration{preview_config()});
  if (!slot.current_component) {
    spdlog::debug("Sending state to preview: {} documents, showing default component", count);
    return;
  }
  spdlog::debug("Sending state to preview: {} documents, showing {}", count, slot.current_component->url);
  router.send(preview::lsp_to_preview::ShowPreview{*slot.current_component});
}

// Sends the font files a document imports, and only to the remote side of the router, if it has
// one. A font that cannot be sent is logged and skipped, without holding up the others.
void EditorSession::send_referenced_fonts(LspToPreviews& router, const std::string& url,
                                          std::set<SourcePath>& sent) const {
  preview::RemoteTransport* remote = router.remote();
  if (remote == nullptr) return;
  const compiler::Document* document = cache_.get_document(url);
  if (document == nullptr) return;
  for (const auto& font : document->font_imports) {
    const std::filesystem::path* file = font.first.as_file();
    // The path is noted before the checks below, so a font that fails one of them is neither tried
    // nor warned about again for the next document sharing this set.
    if (file == nullptr || !sent.insert(font.first).second) continue;
    // A remote viewer gets no file from outside the workspace.
    if (!is_within_roots(*file, workspace_roots_)) {
      spdlog::warn("Not sending {} to the remote preview: it is outside the workspace", file->string());
      continue;
    }
    std::optional<std::string> font_url = url_of_source_path(font.first);
    if (!font_url) {
      spdlog::warn("Cannot convert font path to URL: {}", file->string());
      continue;
    }
    // Read as raw bytes, because a font is binary data and not source text. The string in the
    // message merely carries them.
    auto bytes = read_regular_file_bytes(*file);
    if (!bytes) {
      spdlog::warn("Failed to read font {}: {}", file->string(), bytes.error());
      continue;
    }
    spdlog::debug("Sending font {} ({} bytes) to remote viewer", *font_url, bytes->size());
    remote->send(preview::lsp_to_preview::SetContents{{*font_url, std::nullopt}, std::move(*bytes)});
  }
}

// Collects the documents worth compiling for their own sake: open sources, the main files of
// loaded projects and the components being shown. URLs are normalised first, so a file that is
// both open and shown appears once. Other files are compiled only when one of these needs them.
std::set<std::string> EditorSession::document_roots() const {
  std::set<std::string> roots;
  for (const std::string& uri : open_documents_) {
    if (is_project_file(uri)) continue;
    if (std::optional<std::string> url = normalised_url(uri)) roots.insert(std::move(*url));
  }
  for (const auto& [path, state] : project_files_.states()) {
    const compiler::ProjectFile* project = state.project();
    if (project == nullptr) continue;
    std::optional<SourcePath> main = project->main();
    if (!main) continue;
    if (std::optional<std::string> url = url_of_source_path(*main)) roots.insert(std::move(*url));
  }
  for (const PreviewEntry& entry : previews) {
    if (!entry.current_component) continue;
    if (std::optional<std::string> url = normalised_url(entry.current_component->url)) roots.insert(std::move(*url));
  }
  return roots;
}

}  // namespace i_tarno_editor_preview
