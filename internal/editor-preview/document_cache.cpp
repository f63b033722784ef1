#include "editor-preview/document_cache.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "compiler/passes/binding_analysis/binding_analysis.h"
#include "compiler/passes/chain_depth.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::PositionEncoding;
using i_tarno_compiler::SourcePath;
namespace {

namespace compiler = i_tarno_compiler;
using compiler::BuildDiagnostics;
using compiler::ComponentRc;
using compiler::Document;
using compiler::ElementRc;
using compiler::TypeLoader;

std::unique_ptr<TypeLoader> new_loader(const compiler::CompilerConfiguration& config) {
  BuildDiagnostics discarded;
  return std::make_unique<TypeLoader>(config, compiler::passes::run_import_passes, discarded);
}

// The first debug entry of `element` whose node contains `offset` (end
// excluded).
std::optional<std::size_t> entry_containing(const ElementRc& element, std::size_t offset) {
  for (std::size_t index = 0; index < element->debug.size(); ++index) {
    if (element->debug[index].node.text_range().contains(static_cast<std::uint32_t>(offset))) return index;
  }
  return std::nullopt;
}

bool is_std_widgets(const SourcePath& path) {
  const std::string* name = path.as_builtin();
  if (name == nullptr) return false;
  return path.file_name() == "std-widgets.tarno";
}

// A coroutine of its own rather than a coroutine lambda, so that what it
// uses lives in its frame and not in a closure that may go first.
compiler::Task<compiler::FileLoadResult> read_recording_version(VersionedFileSource source,
                                                                std::weak_ptr<DocumentVersions::element_type> versions,
                                                                SourcePath path) {
  VersionedFileResult result = co_await (*source)(path);
  if (!result) co_return std::nullopt;
  if (!*result) {
    if (auto map = versions.lock()) map->erase(path);
    co_return compiler::FileLoadResult{tl::make_unexpected(result->error())};
  }
  if (auto map = versions.lock()) (*map)[path] = (*result)->version;
  co_return compiler::FileLoadResult{std::move((*result)->text)};
}

// Adds the reports of one load to those of the loads before it in the same
// operation. Each load starts from a collector of its own, so that the errors
// of one root do not count as errors of the next one's imports; a file that
// two of them built (a document imported from two roots) then reports the
// same twice, and is listed once.
void merge_load(BuildDiagnostics& into, BuildDiagnostics from) {
  // Files are told apart by their paths, which compare by components: each
  // file's path is looked up once, so that a load of many thousand
  // diagnostics does not split a path at every comparison.
  std::map<SourcePath, std::size_t> file_ids;
  std::unordered_map<const compiler::SourceFileInner*, std::size_t> ids_by_file;
  const auto file_id = [&](const compiler::SourceFile& file) {
    auto [known, fresh] = ids_by_file.emplace(file.get(), 0);
    if (fresh) known->second = file_ids.emplace(file ? file->path() : SourcePath(), file_ids.size()).first->second;
    return known->second;
  };
  using Key = std::tuple<std::size_t, std::size_t, std::size_t, compiler::DiagnosticLevel, std::string>;
  const auto key_of = [&](const compiler::Diagnostic& diagnostic) {
    return Key{file_id(diagnostic.location.source_file), diagnostic.location.span.offset,
               diagnostic.location.span.length, diagnostic.level, diagnostic.message};
  };
  std::set<Key> earlier;
  for (const compiler::Diagnostic& diagnostic : into) earlier.insert(key_of(diagnostic));
  into.loaded_files().merge(from.loaded_files());
  // A file in an import cycle is read twice in one load (once as the root,
  // once as its import's import): what it reports is listed once too.
  for (compiler::Diagnostic& diagnostic : std::move(from).take_diagnostics()) {
    if (!earlier.insert(key_of(diagnostic)).second) continue;
    into.push_diagnostic(std::move(diagnostic));
  }
}

}  // namespace

std::optional<SourcePath> source_path_of_url(std::string_view url) {
  std::optional<compiler::Url> parsed = compiler::parse_url(url);
  if (!parsed) return std::nullopt;
  return SourcePath::from_url(std::move(*parsed));
}

std::optional<std::string> url_of_source_path(const SourcePath& path) {
  std::optional<compiler::Url> url = path.to_url();
  if (!url) return std::nullopt;
  return std::string(url->text());
}

DocumentCache DocumentCache::from_type_loader(CacheConfiguration configuration,
                                              std::shared_ptr<compiler::TypeLoader> loader, DocumentVersions versions) {
  return DocumentCache(std::move(configuration), std::move(loader), std::move(versions));
}

DocumentCache::DocumentCache(CacheConfiguration configuration)
    : DocumentCache(configuration, new_loader(configuration.config),
                    std::make_shared<DocumentVersions::element_type>()) {}

DocumentCache::DocumentCache(CacheConfiguration configuration, std::shared_ptr<TypeLoader> loader,
                             DocumentVersions versions)
    : configuration_(std::move(configuration)), loader_(std::move(loader)), versions_(std::move(versions)) {
  configuration_.config.import_fallback = nullptr;
  loader_->retire_invalidated_documents = true;
  wire_up_import_fallback();
}

void DocumentCache::wire_up_import_fallback() {
  if (!configuration_.open_import_fallback) {
    loader_->config.import_fallback = nullptr;
    return;
  }
  // The loader's hook records the version of every text the source gives,
  // into this cache's map only: a snapshot wires its own.
  VersionedFileSource source = configuration_.open_import_fallback;
  std::weak_ptr<DocumentVersions::element_type> versions = versions_;
  loader_->config.import_fallback = std::make_shared<compiler::FileLoader::element_type>(
      [source, versions](const SourcePath& path) { return read_recording_version(source, versions, path); });
}

const Document* DocumentCache::get_document(std::string_view url) const {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return nullptr;
  return get_document_by_path(*path);
}

const Document* DocumentCache::get_document_by_path(const SourcePath& path) const {
  return loader_->get_document(path);
}

const Document* DocumentCache::get_document_for_source_file(const compiler::SourceFile& file) const {
  if (!file) return nullptr;
  return get_document_by_path(file->path());
}

std::optional<std::pair<const Document*, std::size_t>> DocumentCache::get_document_and_offset(
    std::string_view url, i_tarno_common::protocol::Position position) const {
  const Document* document = get_document(url);
  if (document == nullptr || !document->node) return std::nullopt;
  const compiler::SourceFile& file = document->node->source_file();
  // A line past the last names no place in this text: an editor that sends
  // one holds another version of it.
  if (position.line > file->line_offsets().size()) return std::nullopt;
  const auto unit = configuration_.position_encoding == PositionEncoding::Utf16 ? compiler::ColumnUnit::Utf16
                                                                                : compiler::ColumnUnit::Utf8;
  const std::size_t offset =
      file->offset(std::size_t{position.line} + 1, std::size_t{position.character} + 1, unit);
  if (!document->node->text_range().contains_inclusive(static_cast<std::uint32_t>(offset))) return std::nullopt;
  return std::pair{document, offset};
}

std::optional<std::int32_t> DocumentCache::document_version(std::string_view url) const {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return std::nullopt;
  return document_version_by_path(*path);
}

std::optional<std::int32_t> DocumentCache::document_version_by_path(const SourcePath& path) const {
  auto found = versions_->find(path);
  if (found == versions_->end()) return std::nullopt;
  return found->second;
}

std::optional<ElementRcNode> DocumentCache::element_at_offset(std::string_view url, std::size_t offset) const {
  const Document* document = get_document(url);
  if (document == nullptr) return std::nullopt;
  return element_at_document_and_offset(document->components, offset);
}

std::optional<ElementRcNode> DocumentCache::element_at_position(std::string_view url,
                                                                i_tarno_common::protocol::Position position) const {
  auto found = get_document_and_offset(url, position);
  if (!found) return std::nullopt;
  return element_at_document_and_offset(found->first->components, found->second);
}

std::optional<ElementRcNode> DocumentCache::element_at_document_and_offset(const std::vector<ComponentRc>& components,
                                                                           std::size_t offset) {
  ElementRc current;
  std::size_t current_entry = 0;
  for (const ComponentRc& component : components) {
    if (!component->root_element) continue;
    if (auto entry = entry_containing(component->root_element, offset)) {
      current = component->root_element;
      current_entry = *entry;
      break;
    }
  }
  if (!current) return std::nullopt;
  // Down through the children, without recursion: trees can be deep.
  // Children are in source order, so a binary search on their first node
  // finds the candidate without touching every sibling (a body may hold
  // thousands); when it misses, the linear walk decides.
  const auto position = static_cast<std::uint32_t>(offset);
  for (bool descended = true; descended;) {
    descended = false;
    const std::vector<ElementRc>& children = current->children;
    auto after = std::partition_point(children.begin(), children.end(), [&](const ElementRc& child) {
      return child->debug.empty() || child->debug.front().node.text_range().start <= position;
    });
    if (after != children.begin()) {
      if (auto entry = entry_containing(*(after - 1), offset)) {
        current = *(after - 1);
        current_entry = *entry;
        descended = true;
        continue;
      }
    }
    for (const ElementRc& child : children) {
      if (auto entry = entry_containing(child, offset)) {
        current = child;
        current_entry = *entry;
        descended = true;
        break;
      }
    }
  }
  return ElementRcNode::create(current, current_entry);
}

bool DocumentCache::uses_widgets(std::string_view url) const {
  std::optional<SourcePath> start = source_path_of_url(url);
  if (!start) return false;
  std::set<SourcePath> visited;
  std::vector<SourcePath> pending{*start};
  // Depth first in import order, with an explicit stack: import chains can be long.
  while (!pending.empty()) {
    SourcePath path = std::move(pending.back());
    pending.pop_back();
    if (visited.contains(path)) continue;
    if (is_std_widgets(path)) return true;
    const Document* document = get_document_by_path(path);
    if (document == nullptr) continue;
    visited.insert(path);
    for (auto import = document->imports.rbegin(); import != document->imports.rend(); ++import) {
      if (import->resolved_path) pending.push_back(*import->resolved_path);
    }
  }
  return false;
}

std::set<std::filesystem::path> DocumentCache::all_paths_to_watch() const {
  std::set<std::filesystem::path> paths;
  for (const SourcePath& path : loader_->all_files_to_watch()) {
    if (const std::filesystem::path* file = path.as_file()) paths.insert(*file);
  }
  return paths;
}

void DocumentCache::load_url(std::string_view url, std::optional<std::int32_t> version, std::string text,
                             BuildDiagnostics& diagnostics) {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return;
  BuildDiagnostics own;
  // A file of the widget library opened in the editor reads as it does when imported
  // (its internal elements and experimental features known), as a reload of it does.
  loader_->run(loader_->load_file(*path, std::move(text), path->as_builtin() != nullptr, own));
  merge_load(diagnostics, std::move(own));
  (*versions_)[*path] = version;
}

void DocumentCache::check_dependency_chains(std::string_view url, BuildDiagnostics& diagnostics) const {
  // Chains grow with the nesting and the reads a document has; a quarter of the
  // analysis's limit leaves room for the bindings the lowering adds at each level.
  constexpr std::size_t kDeepEnoughToBuild = 64;
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return;
  const Document* document = get_document_by_path(*path);
  if (document == nullptr || !document->node) return;
  const std::optional<std::string>& text = document->node->source_file()->text();
  if (!text || !compiler::passes::nests_or_chains_this_deep(*document, kDeepEnoughToBuild)) return;
  compiler::CompilerConfiguration config = loader_->config;
  config.inline_all_elements = false;
  config.debug_info = true;
  // Only the chain reports are kept, and the analysis makes at most one.
  config.binding_analysis_ends_at_too_deep_a_chain = true;
  BuildDiagnostics created;
  compiler::TypeLoader loader(config, compiler::passes::run_import_passes, created);
  BuildDiagnostics built;
  // The steps after the analysis report no chain, and some of them walk each
  // component's whole tree of instances again, which nesting makes quadratic.
  compiler::RunPasses pipeline = [](Document& root, compiler::TypeLoader& with, BuildDiagnostics& diag, bool keep_raw) {
    return compiler::passes::run_passes(
        root, with, diag, keep_raw, [](std::string_view step) { return step != "binding_analysis"; },
        compiler::passes::Observing::TimeOnly);
  };
  loader.run(loader.load_root_file(*path, *text, false, built, pipeline));
  BuildDiagnostics chains;
  for (const compiler::Diagnostic& diagnostic : built)
    if (compiler::passes::tells_of_too_deep_a_chain(diagnostic.message)) chains.push_diagnostic(diagnostic);
  merge_load(diagnostics, std::move(chains));
}

void DocumentCache::reload_cached_file(std::string_view url, BuildDiagnostics& diagnostics) {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return;
  auto found = loader_->documents.find(*path);
  if (found == loader_->documents.end()) return;
  const auto* node = std::get_if<compiler::SyntaxNode>(&found->second.document);
  if (node == nullptr) return;
  // Parsing the kept text again reports the parse's own diagnostics once more,
  // as replaying the recorded ones would.
  const std::optional<std::string>& text = node->source_file()->text();
  if (!text) return;
  std::string copy = *text;
  BuildDiagnostics own;
  loader_->run(loader_->load_file(*path, std::move(copy), path->as_builtin() != nullptr, own));
  merge_load(diagnostics, std::move(own));
}

std::set<std::string> DocumentCache::urls_of(const std::set<SourcePath>& paths) const {
  std::set<std::string> urls;
  for (const SourcePath& path : paths) {
    if (std::optional<std::string> url = url_of_source_path(path)) urls.insert(std::move(*url));
  }
  return urls;
}

std::set<std::string> DocumentCache::invalidate_url(std::string_view url) {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return {};
  // A caller that never finds a quiet moment still holds only the last.
  if (loader_->retired_documents.size() >= kMaxRetiredDocuments) release_retired_documents();
  return urls_of(loader_->invalidate_document(*path));
}

void DocumentCache::release_retired_documents() {
  // Taken out first: freeing a document may not reach back into the list.
  std::vector<Document> retired = std::move(loader_->retired_documents);
  loader_->retired_documents.clear();
}

tl::expected<std::set<std::string>, std::string> DocumentCache::drop_document(std::string_view url) {
  std::optional<SourcePath> path = source_path_of_url(url);
  if (!path) return std::set<std::string>{};
  // Checked first: removing a document under a load in flight would leave
  // that load half-done; the caller queues the document again instead.
  if (loader_->loading.contains(*path)) return tl::make_unexpected(path->display() + " is still loading");
  versions_->erase(*path);
  std::set<SourcePath> invalidated;
  if (loader_->library_projects.contains(*path)) {
    loader_->library_projects.clear();
    invalidated = loader_->invalidate_all_documents();
  } else {
    invalidated = loader_->invalidate_document(*path);
    loader_->documents.erase(*path);
  }
  ++loader_->generation;
  return urls_of(invalidated);
}

std::optional<DocumentCache> DocumentCache::snapshot() const {
  auto versions = std::make_shared<DocumentVersions::element_type>(*versions_);
  compiler::Snapshotter snapshotter;
  std::unique_ptr<TypeLoader> copy = snapshotter.snapshot_type_loader(*loader_);
  if (!copy) return std::nullopt;
  CacheConfiguration configuration{copy->config, configuration_.open_import_fallback,
                                   configuration_.position_encoding};
  return DocumentCache(std::move(configuration), std::move(copy), std::move(versions));
}

std::set<std::string> DocumentCache::reconfigure(CacheConfiguration configuration, const std::set<std::string>& roots,
                                                BuildDiagnostics& diagnostics) {
  configuration.config.import_fallback = nullptr;
  // What a loader reports about its configuration (an unknown style) has no
  // place in any document.
  const auto unplaced = [&diagnostics](const BuildDiagnostics& found) {
    for (const compiler::Diagnostic& diagnostic : found) {
      if (diagnostic.level != compiler::DiagnosticLevel::Error) continue;
      diagnostics.push_diagnostic({diagnostic.message, {}, diagnostic.level});
    }
  };
  BuildDiagnostics created;
  auto loader = std::make_unique<TypeLoader>(configuration.config, compiler::passes::run_import_passes, created);
  unplaced(created);
  // Every document keeps its tree, to be compiled again (and parsed again
  // under the edition that now applies) when it is next asked for; the
  // widget library comes afresh for the new style.
  for (auto& [path, entry] : loader_->documents) {
    if (path.as_builtin() != nullptr) continue;
    std::optional<compiler::SyntaxNode> node;
    if (auto* kept = std::get_if<compiler::SyntaxNode>(&entry.document)) node = *kept;
    if (auto* document = std::get_if<Document>(&entry.document); document != nullptr && document->node) {
      node = *document->node;
    }
    if (!node) continue;
    loader->documents.emplace(path, compiler::DocumentEntry{*node, {}, true, 0});
  }
  loader->generation = loader_->generation + 1;
  loader->retire_invalidated_documents = true;
  configuration_ = std::move(configuration);
  loader_ = std::move(loader);
  wire_up_import_fallback();

  BuildDiagnostics style;
  loader_->run(loader_->import_component("std-widgets.tarno", "StyleMetrics", style));
  unplaced(style);

  std::set<std::string> reloaded;
  std::vector<SourcePath> kept;
  for (const auto& [path, entry] : loader_->documents) kept.push_back(path);
  for (const SourcePath& path : kept) {
    std::optional<std::string> url = url_of_source_path(path);
    if (!url || !roots.contains(*url)) continue;
    reload_cached_file(*url, diagnostics);
    reloaded.insert(std::move(*url));
  }
  return reloaded;
}

}  // namespace i_tarno_editor_preview
