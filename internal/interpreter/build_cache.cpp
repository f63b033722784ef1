// The kept loader of a previewing session and its refresh before each build.
#include "interpreter/build_cache.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/loader/fileaccess.h"
#include "compiler/passes/import_passes.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/support/task.h"

namespace tarno_interpreter {

namespace compiler = i_tarno_compiler;
using compiler::FileLoadResult;
using compiler::SourcePath;
using compiler::TypeLoader;

struct BuildCache::Kept {
  // The widget library and the imports of the last build, with their import checks.
  std::unique_ptr<TypeLoader> loader;
  // The file loader of the build in progress: the kept loader reads through it, so
  // that each build's loader records what it hands out. Empty between builds.
  compiler::FileLoader current;
  // Every path the kept loader asked for, with the answer, documents or not.
  std::map<SourcePath, FileLoadResult> answers;
  // The paths asked during the build in progress.
  std::set<SourcePath> asked;
  // Where the imports of each kept document resolved on disk after it was loaded.
  std::map<SourcePath, std::vector<std::optional<SourcePath>>> resolutions;
  // Builds left to make without trying the cache, after imports reported problems: a
  // try loads them all for nothing while they go on reporting.
  int builds_before_retry = 0;
  // A copy of `loader` made between builds, while its generation was `prepared_generation`;
  // dropped with the loader it copies.
  std::unique_ptr<TypeLoader> prepared;
  std::uint64_t prepared_generation = 0;
  std::size_t prepared_taken = 0;
  // Builds made on `loader` itself.
  std::size_t lent = 0;
};

namespace {

// Rounds of refreshing before a build gives up on the cache: each round reloads what
// the previous one found changed, so two are enough unless files change meanwhile.
constexpr int kMaxRefreshRounds = 3;
// How many builds are made without the cache once the imports reported problems; a
// change that mends them is therefore picked up within this many builds.
constexpr int kBuildsBeforeRetry = 15;

bool same_answer(const FileLoadResult& a, const FileLoadResult& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->has_value() != b->has_value()) return false;
  if (*a) return **a == **b;
  return a->error().code == b->error().code && a->error().message == b->error().message;
}

// Whether documents loaded under `a` are what loading under `b` would make. The file
// loader is asked anew; of the resource mapper only whether there is one shows in them.
bool same_for_loading(const compiler::CompilerConfiguration& a, const compiler::CompilerConfiguration& b) {
  return static_cast<const compiler::LoadingSettings&>(a) == static_cast<const compiler::LoadingSettings&>(b) &&
         static_cast<bool>(a.resource_url_mapper) == static_cast<bool>(b.resource_url_mapper);
}

// The build's file loader for `path`, else the file system, as the type loader itself
// falls back to it: the answer kept is then always what the document was made from.
compiler::Task<FileLoadResult> ask(compiler::FileLoader current, SourcePath path) {
  FileLoadResult answer;
  if (current) answer = co_await (*current)(path);
  if (!answer) answer = FileLoadResult(compiler::read_to_string(path));
  co_return answer;
}

compiler::Task<FileLoadResult> ask_and_record(std::weak_ptr<BuildCache::Kept> weak, SourcePath path) {
  std::shared_ptr<BuildCache::Kept> kept = weak.lock();
  if (!kept) co_return FileLoadResult{};
  FileLoadResult answer = co_await ask(kept->current, path);
  kept->answers.insert_or_assign(path, answer);
  kept->asked.insert(path);
  co_return answer;
}

using LoaderFunction = std::function<compiler::Task<FileLoadResult>(const SourcePath&)>;

// The answer the build's file loader gives now; none when it does not answer at once.
std::optional<FileLoadResult> ask_now(const compiler::FileLoader& current, const SourcePath& path) {
  compiler::ReadyQueue queue;
  compiler::Task<FileLoadResult> task = ask(current, path);
  return compiler::run_until_done(task, queue);
}

// The documents reachable from `roots` through the imports of registered documents.
std::set<SourcePath> reachable_documents(const TypeLoader& loader, const std::vector<SourcePath>& roots) {
  std::set<SourcePath> reached;
  std::vector<SourcePath> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    SourcePath path = std::move(pending.back());
    pending.pop_back();
    const compiler::Document* document = loader.get_document(path);
    if (document == nullptr || !reached.insert(path).second) continue;
    for (const compiler::ImportedTypes& import : document->imports)
      if (import.resolved_path) pending.push_back(*import.resolved_path);
  }
  return reached;
}

std::vector<std::optional<SourcePath>> resolutions_of(const TypeLoader& loader, const compiler::Document& document) {
  std::vector<std::optional<SourcePath>> out;
  for (const compiler::ImportedTypes& import : document.imports)
    out.push_back(loader.resolve_import_path(import.uri_token, import.file));
  return out;
}

}  // namespace

BuildCache::BuildCache() : kept_(std::make_shared<Kept>()) {}

BuildCache::~BuildCache() = default;

namespace {

void forget_everything(BuildCache::Kept& kept) {
  kept.prepared.reset();
  kept.loader.reset();
  kept.answers.clear();
  kept.asked.clear();
  kept.resolutions.clear();
  kept.current = nullptr;
  kept.builds_before_retry = 0;
}

}  // namespace

void BuildCache::clear() { forget_everything(*kept_); }

void BuildCache::prepare_next_copy() {
  Kept& kept = *kept_;
  if (!kept.loader || (kept.prepared && kept.prepared_generation == kept.loader->generation)) return;
  kept.prepared = compiler::Snapshotter().snapshot_type_loader(*kept.loader);
  kept.prepared_generation = kept.loader->generation;
}

std::size_t BuildCache::prepared_copies_taken() const { return kept_->prepared_taken; }

std::size_t BuildCache::builds_on_the_kept_library() const { return kept_->lent; }

bool BuildCache::holds(const SourcePath& path) const {
  return kept_->loader && kept_->loader->get_document(path) != nullptr;
}

namespace {

// A new kept loader for `config`, reading through the build's file loader.
std::unique_ptr<TypeLoader> new_kept_loader(std::unique_ptr<TypeLoader> loader,
                                            const std::shared_ptr<BuildCache::Kept>& kept) {
  std::weak_ptr<BuildCache::Kept> weak = kept;
  loader->config.import_fallback =
      std::make_shared<LoaderFunction>([weak](const SourcePath& path) -> compiler::Task<FileLoadResult> {
        return ask_and_record(weak, path);
      });
  return loader;
}

// Drops `path` and rebuilds its importers from their syntax trees when they are next
// needed; `keep_text` keeps the document's own syntax tree too, for an import that
// moved while its text stayed.
void forget(BuildCache::Kept& kept, const SourcePath& path, bool keep_text) {
  for (const SourcePath& importer : kept.loader->invalidate_document(path)) kept.resolutions.erase(importer);
  kept.resolutions.erase(path);
  if (keep_text) return;
  kept.loader->documents.erase(path);
  kept.answers.erase(path);
}

enum class Freshness { Fresh, Refreshed, Unusable };
enum class Refresh { Ready, Reported, Unusable };

// Asks again for every kept answer that is no reachable document's (library project
// files, candidates that were missing): a change there concerns no single document.
bool other_answers_unchanged(BuildCache::Kept& kept) {
  for (const auto& [path, answer] : kept.answers) {
    if (kept.loader->documents.contains(path)) continue;
    std::optional<FileLoadResult> now = ask_now(kept.current, path);
    if (!now || !same_answer(*now, answer)) return false;
    kept.asked.insert(path);
  }
  return true;
}

// Checks the reachable documents against their files and their imports against the
// disk; forgets what changed.
Freshness check_documents(BuildCache::Kept& kept, const std::set<SourcePath>& reachable) {
  std::vector<SourcePath> changed_text;
  std::vector<SourcePath> moved_imports;
  for (const SourcePath& path : reachable) {
    if (path.as_builtin()) continue;
    auto answer = kept.answers.find(path);
    if (answer == kept.answers.end()) {
      changed_text.push_back(path);
      continue;
    }
    if (!kept.asked.contains(path)) {
      std::optional<FileLoadResult> now = ask_now(kept.current, path);
      if (!now) return Freshness::Unusable;
      kept.asked.insert(path);
      if (!same_answer(*now, answer->second)) {
        changed_text.push_back(path);
        continue;
      }
    }
    auto resolved = kept.resolutions.find(path);
    if (resolved == kept.resolutions.end()) continue;
    const compiler::Document* document = kept.loader->get_document(path);
    if (document == nullptr || resolutions_of(*kept.loader, *document) != resolved->second)
      moved_imports.push_back(path);
  }
  if (changed_text.empty() && moved_imports.empty()) return Freshness::Fresh;
  for (const SourcePath& path : changed_text) forget(kept, path, false);
  for (const SourcePath& path : moved_imports) forget(kept, path, true);
  return Freshness::Refreshed;
}

// Drops the documents this build does not reach (the widget library stays: it never
// changes under one configuration), and records where the new ones' imports resolve.
void settle(BuildCache::Kept& kept, const std::set<SourcePath>& reachable) {
  std::vector<SourcePath> unreached;
  for (const auto& [path, entry] : kept.loader->documents)
    if (!path.as_builtin() && !reachable.contains(path)) unreached.push_back(path);
  for (const SourcePath& path : unreached) {
    if (!kept.loader->documents.contains(path)) continue;
    forget(kept, path, false);
  }
  // What the dropped documents imported is watched by nobody now.
  std::erase_if(kept.loader->dependents, [](const auto& entry) { return entry.second.empty(); });
  for (const SourcePath& path : reachable) {
    if (path.as_builtin() || kept.resolutions.contains(path)) continue;
    if (const compiler::Document* document = kept.loader->get_document(path))
      kept.resolutions.emplace(path, resolutions_of(*kept.loader, *document));
  }
}

// Forgets every document but the widget library's complete ones, after a load that
// reported problems: the library does not change with what the user fixes next, and
// loading it again is most of what a cold build costs.
void keep_only_library(BuildCache::Kept& kept) {
  std::vector<SourcePath> dropped;
  for (const auto& [path, entry] : kept.loader->documents)
    if (!path.as_builtin() || !entry.complete || !std::holds_alternative<compiler::Document>(entry.document))
      dropped.push_back(path);
  for (const SourcePath& path : dropped)
    if (kept.loader->documents.contains(path)) forget(kept, path, false);
  std::erase_if(kept.loader->dependents, [](const auto& entry) { return entry.second.empty(); });
  kept.answers.clear();
  kept.resolutions.clear();
}

// Loads the imports of `node` into the kept loader until every reachable document is
// checked unchanged. When the loading reported anything the build is made without the
// cache, so that it reports the same: `Reported` for warnings and notes only.
Refresh refresh(BuildCache::Kept& kept, const SourcePath& path, const compiler::SyntaxNode& node) {
  for (int round = 0; round < kMaxRefreshRounds; ++round) {
    compiler::BuildDiagnostics loading;
    std::optional<std::vector<SourcePath>> imports =
        kept.loader->run(kept.loader->load_imports_of(path, node, loading));
    if (!imports || !kept.loader->loading.empty()) return Refresh::Unusable;
    // Errors are on their way to be mended, warnings tend to stay.
    if (loading.has_errors()) return Refresh::Unusable;
    if (!loading.empty()) return Refresh::Reported;
    const std::set<SourcePath> reachable = reachable_documents(*kept.loader, *imports);
    switch (check_documents(kept, reachable)) {
      case Freshness::Fresh:
        settle(kept, reachable);
        return Refresh::Ready;
      case Freshness::Refreshed: continue;
      case Freshness::Unusable: return Refresh::Unusable;
    }
  }
  return Refresh::Unusable;
}

// The style's globals, which every build imports before its passes: kept like the
// library they come from. What loading them reports is dropped, as a build drops it.
void load_style_globals(TypeLoader& loader) {
  for (const char* name : {"StyleMetrics", "Palette"}) {
    compiler::BuildDiagnostics dropped;
    (void)loader.run(loader.import_component("style-base.tarno", name, dropped));
  }
}

// A document of the widget library that loaded whole; one that reported anything is not
// taken from the cache.
bool library_document(const SourcePath& path, const compiler::DocumentEntry& entry) {
  return path.as_builtin() && entry.complete && std::holds_alternative<compiler::Document>(entry.document);
}

// Whether the kept loader was made for what `prepared` was prepared for.
bool kept_for(const BuildCache::Kept& kept, const TypeLoader& prepared) {
  return kept.loader && same_for_loading(kept.loader->config, prepared.config) && kept.loader->style == prepared.style;
}

// A copy of the kept loader for one build under `build_config` (the prepared one while
// it is current), with what preparing the build reported pushed to `diag`; none when a
// load is still in flight.
std::unique_ptr<TypeLoader> copy_for_build(BuildCache::Kept& kept, compiler::CompilerConfiguration build_config,
                                           const compiler::BuildDiagnostics& setup, compiler::BuildDiagnostics& diag) {
  // Every registration and invalidation raises the generation, so an equal one means
  // the documents the prepared copy was made from are the ones kept now.
  std::unique_ptr<TypeLoader> copy = std::move(kept.prepared);
  if (copy && kept.prepared_generation == kept.loader->generation)
    ++kept.prepared_taken;
  else
    copy = compiler::Snapshotter().snapshot_type_loader(*kept.loader);
  if (!copy) return nullptr;
  copy->config = std::move(build_config);
  copy->dependents = kept.loader->dependents;
  // A counter of its own, so that the names the passes make do not depend on how many
  // builds ran before this one.
  copy->forward_reference_counter = std::make_shared<compiler::SymbolCounters>(*kept.loader->forward_reference_counter);
  for (const compiler::Diagnostic& problem : setup) diag.push_diagnostic(problem);
  return copy;
}

// A copy of the kept widget library alone, for a build that cannot take the kept imports
// (its text does not parse, or its imports reported problems): the library's documents
// are complete and reported nothing, so the build gives what one without the cache gives,
// without loading the library again; what preparing the build reported goes to `diag`.
// None, with `diag` untouched, when no such library is kept.
std::unique_ptr<TypeLoader> library_copy(BuildCache::Kept& kept, compiler::CompilerConfiguration build_config,
                                         const compiler::BuildDiagnostics& setup, compiler::BuildDiagnostics& diag) {
  if (!kept.loader || !kept.loader->loading.empty()) return nullptr;
  std::vector<SourcePath> others;
  for (const auto& [path, entry] : kept.loader->documents) {
    const bool library = library_document(path, entry);
    if (library && !entry.diagnostics.empty()) return nullptr;
    if (!library) others.push_back(path);
  }
  std::unique_ptr<TypeLoader> copy = copy_for_build(kept, std::move(build_config), setup, diag);
  if (!copy) return nullptr;
  for (const SourcePath& path : others) {
    if (!copy->documents.contains(path)) continue;
    copy->invalidate_document(path);
    copy->documents.erase(path);
  }
  return copy;
}

// What a build on the kept loader itself changes, to be put back when it ends.
struct Lent {
  std::weak_ptr<BuildCache::Kept> kept;
  compiler::CompilerConfiguration config;
  compiler::SymbolCountersRc counter;
  std::unordered_set<SourcePath> documents;
  std::unordered_map<SourcePath, std::unordered_set<SourcePath>> dependents;
  decltype(TypeLoader::library_projects) library_projects;
  std::uint64_t generation = 0;
  // The library's components that no element used yet: building the text marks those
  // it instantiates, which the passes of a later build would see.
  std::vector<compiler::ComponentRc> unused;
};

// Puts the kept loader back as it was before the build `lent` lent it to: the documents
// the build loaded go, and so does everything they recorded. A build that ended half way
// through a load leaves nothing worth keeping.
void take_back(const Lent& lent, TypeLoader* loader) {
  std::shared_ptr<BuildCache::Kept> kept = lent.kept.lock();
  if (!kept || kept->loader.get() != loader) return;
  if (!loader->loading.empty()) {
    forget_everything(*kept);
    return;
  }
  std::vector<SourcePath> added;
  for (const auto& [path, entry] : loader->documents)
    if (!lent.documents.contains(path)) added.push_back(path);
  for (const SourcePath& path : added) {
    if (!loader->documents.contains(path)) continue;
    loader->invalidate_document(path);
    loader->documents.erase(path);
  }
  loader->config = lent.config;
  loader->forward_reference_counter = lent.counter;
  loader->dependents = lent.dependents;
  loader->library_projects = lent.library_projects;
  // The same documents as before, so a prepared copy of them is still current.
  loader->generation = lent.generation;
  for (const compiler::ComponentRc& component : lent.unused) component->used = false;
}

// The kept loader itself for a build that runs no passes, when it holds the complete
// widget library alone and nothing of `path`: such a build only adds documents, and the
// loader is taken back when the build lets it go. Copying the library costs many times
// what building a text that does not parse does. None otherwise.
std::shared_ptr<TypeLoader> lend_library(const std::shared_ptr<BuildCache::Kept>& kept_rc,
                                         compiler::CompilerConfiguration build_config, const SourcePath& path,
                                         const compiler::BuildDiagnostics& setup, compiler::BuildDiagnostics& diag) {
  BuildCache::Kept& kept = *kept_rc;
  TypeLoader* loader = kept.loader.get();
  if (!loader || !loader->loading.empty() || loader->documents.contains(path)) return nullptr;
  auto lent = std::make_shared<Lent>();
  for (const auto& [document_path, entry] : loader->documents) {
    if (!library_document(document_path, entry) || !entry.diagnostics.empty()) return nullptr;
    lent->documents.insert(document_path);
    for (const compiler::ComponentRc& component : std::get<compiler::Document>(entry.document).components)
      if (!component->used) lent->unused.push_back(component);
  }
  lent->kept = kept_rc;
  lent->config = std::exchange(loader->config, std::move(build_config));
  lent->counter = loader->forward_reference_counter;
  // A counter of its own, as a copy gets.
  loader->forward_reference_counter = std::make_shared<compiler::SymbolCounters>(*lent->counter);
  lent->dependents = loader->dependents;
  lent->library_projects = loader->library_projects;
  lent->generation = loader->generation;
  ++kept.lent;
  for (const compiler::Diagnostic& problem : setup) diag.push_diagnostic(problem);
  return std::shared_ptr<TypeLoader>(loader, [lent](TypeLoader* lent_loader) { take_back(*lent, lent_loader); });
}

}  // namespace

std::shared_ptr<TypeLoader> BuildCache::loader_for(compiler::BuildDiagnostics& diag,
                                                   const compiler::CompilerConfiguration& config,
                                                   const SourcePath& path, const std::string& source) {
  compiler::BuildDiagnostics setup;
  std::unique_ptr<TypeLoader> prepared =
      compiler::prepare_for_compile(setup, config, path, compiler::passes::run_import_passes);
  if (setup.has_errors()) return nullptr;
  // With a parse error the imports load without their checks: nothing is loaded into the
  // kept loader, which stays right for the next text, and the build takes its library.
  compiler::BuildDiagnostics parsing;
  compiler::SyntaxNode node = compiler::parse(source, path, parsing);
  Kept& kept = *kept_;
  if (parsing.has_errors() || node.kind() != compiler::SyntaxKind::Document) {
    if (!kept_for(kept, *prepared)) return nullptr;
    if (std::shared_ptr<TypeLoader> lent = lend_library(kept_, prepared->config, path, setup, diag)) return lent;
    return library_copy(kept, prepared->config, setup, diag);
  }

  if (kept.builds_before_retry > 0) {
    --kept.builds_before_retry;
    return kept_for(kept, *prepared) ? library_copy(kept, prepared->config, setup, diag) : nullptr;
  }
  if (kept.loader && !kept_for(kept, *prepared)) clear();
  compiler::CompilerConfiguration build_config = prepared->config;
  kept.current = config.import_fallback;
  kept.asked.clear();
  if (kept.loader && !other_answers_unchanged(kept)) {
    compiler::FileLoader current = kept.current;
    clear();
    kept.current = std::move(current);
  }
  if (!kept.loader) {
    kept.loader = new_kept_loader(std::move(prepared), kept_);
    load_style_globals(*kept.loader);
  }

  const Refresh refreshed = refresh(kept, path, node);
  kept.current = nullptr;
  if (refreshed != Refresh::Ready) {
    if (kept.loader->loading.empty())
      keep_only_library(kept);
    else
      clear();
    if (refreshed == Refresh::Reported) kept.builds_before_retry = kBuildsBeforeRetry;
    return library_copy(kept, std::move(build_config), setup, diag);
  }
  std::unique_ptr<TypeLoader> copy = copy_for_build(kept, std::move(build_config), setup, diag);
  if (!copy) clear();
  return copy;
}

}  // namespace tarno_interpreter
