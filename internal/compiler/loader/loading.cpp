// Loading documents with their imports. Every operation of one load shares
// one `LoadContext`; the imports of a document load as concurrent tasks, and
// a document that one chain is loading is awaited by the others.
//
// A chain is the set of documents being loaded from the one a caller asked
// for down to the current import; meeting a member again is a recursive
// import. Two chains can also wait on each other (a file loader that answers
// later lets them interleave): before a task waits for a document in flight,
// the documents that document is itself waiting for are followed, and
// reaching one of the task's own chain is reported as a recursive import
// rather than left to hang.
//
// Imports and re-exports are entered in statement order once all the tasks
// of a document have ended, whatever order they ended in.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/loader/project_file.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/names.h"
#include "compiler/syntax/parser/syntax_nodes.h"

namespace i_tarno_compiler {

using ImportChain = std::set<SourcePath>;

// Created by each public entry point of the loader and kept in that coroutine's frame, so the
// tasks below may hold references to it: they are awaited before the frame ends. The id is raised
// per load, which lets a document left incomplete by an earlier load be told from one left by this
// load.
class LoadContext {
 public:
  LoadContext(TypeLoader& loader, BuildDiagnostics& diag)
      : loader(loader), diag(diag), load_id(++loader.next_load_id_) {}

  TypeLoader& loader;
  BuildDiagnostics& diag;
  std::uint64_t load_id;

  // A task of `chain` waiting for `target` to be loaded by another chain.
  struct Wait {
    // Points into the frame of the suspended task, which owns the set and so keeps it alive during
    // the wait. The address also identifies the task when the wait is removed.
    const ImportChain* chain;
    SourcePath target;
  };
  std::vector<Wait> waits;

  // Whether waiting for `target` from `chain` would close a circle of chains
  // waiting for each other.
  bool wait_closes_cycle(const ImportChain& chain, const SourcePath& target) const {
    // Example: one chain {A, B} waits for B, which another chain is loading. That other chain,
    // loading B, now wants A and so holds {B, A}. From the target A the walk finds the first
    // chain, which contains A, and follows it to B; B is in the asking chain, so the wait would
    // never end.
    std::vector<SourcePath> frontier{target};
    std::set<SourcePath> seen{target};
    while (!frontier.empty()) {
      SourcePath blocked = std::move(frontier.back());
      frontier.pop_back();
      // The caller has already put `target` into its chain, so finding it there proves nothing;
      // only another member closes the circle.
      if (blocked != target && chain.contains(blocked)) return true;
      for (const Wait& wait : waits) {
        // A wait whose chain contains `blocked` holds that document up. `seen` keeps each target
        // from being followed twice, which also ends the walk when waits form a circle elsewhere.
        if (!wait.chain->contains(blocked) || !seen.insert(wait.target).second) continue;
        frontier.push_back(wait.target);
      }
    }
    return false;
  }

  void release_document(const SourcePath& path) {
    auto found = loader.loading.find(path);
    if (found == loader.loading.end()) i_tarno_common::internal_error("released a document that was not loading");
    // The waiters are taken out and the entry erased before any is posted, so that a waiter finds
    // the path free when it looks again. Every path that marks a document as loading must come
    // here once, or its waiters stay suspended for good.
    std::vector<std::coroutine_handle<>> waiters = std::move(found->second);
    loader.loading.erase(found);
    for (auto waiter : waiters) loader.ready.post(waiter);
  }
};

namespace {

constexpr std::string_view kEmbeddedImportError =
    "Cannot import \"{}\": the files built into the compiler are internal. Import the widgets from "
    "\"std-widgets.tarno\"";

void push_at(BuildDiagnostics& diag, std::string message, const std::optional<SyntaxToken>& token,
             DiagnosticLevel level) {
  // Without a token, as for a component asked for by the caller, the report carries a default
  // location.
  SourceLocation location;
  if (token) location = token->to_source_location();
  diag.push_diagnostic({std::move(message), std::move(location), level});
}

bool is_missing_file_error(const ReadError& error) {
  // These errors say that there is no such file, so another candidate may be tried. Others, such
  // as a denied permission, mean that something is there, and they end the search.
  return error.code == std::errc::no_such_file_or_directory || error.code == std::errc::not_a_directory ||
         error.code == std::errc::filename_too_long;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Only A to Z are folded; bytes of non-ASCII characters must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Waits until `path` is no longer in flight, registering the task as a waiter.
struct WaitForRelease {
  // All three are references, so what they refer to must live in the awaiting coroutine's frame or
  // longer; the path, for one, is an element of its candidate list.
  LoadContext& context;
  const SourcePath& path;
  const ImportChain& chain;
  bool await_ready() { return false; }
  void await_suspend(std::coroutine_handle<> self) {
    context.loader.loading[path].push_back(self);
    context.waits.push_back({&chain, path});
  }
  void await_resume() {
    auto& waits = context.waits;
    // A task waits for one document at a time, so its chain's address finds exactly the entry made
    // on suspension. The entry has to go before the task moves on, or later cycle tests would
    // follow a wait that is over.
    waits.erase(std::find_if(waits.begin(), waits.end(), [&](const auto& w) { return w.chain == &chain; }));
  }
};

// What an import statement's string names, with its quotes trimmed.
std::string import_text(const SyntaxToken& token) {
  std::string_view text = token.text();
  while (text.starts_with("\"")) text.remove_prefix(1);
  while (text.ends_with("\"")) text.remove_suffix(1);
  return std::string(text);
}

// Lists what a document needs from other files: all import statements first, then all re-exports,
// each group in source order. The position in this list later decides which of two equal names
// wins, so a re-export written above an import still comes after it.
std::vector<ImportedTypes> collect_dependencies(const SyntaxNode& document, BuildDiagnostics& diag) {
  std::vector<ImportedTypes> out;
  auto add = [&](std::optional<SyntaxToken> token, ImportKind kind, std::optional<SyntaxNode> node) {
    if (!token) return;
    std::string file = import_text(*token);
    if (file.empty()) {
      diag.push_error("Unexpected empty import url", *token);
      return;
    }
    out.push_back({kind, std::move(node), std::move(file), std::nullopt, std::nullopt, *token});
  };
  for (const SyntaxNode& child : document.children()) {
    if (child.kind() != SyntaxKind::ImportSpecifier) continue;
    auto list = child.child_node(SyntaxKind::ImportIdentifierList);
    // An import without a list of names, such as one of a font, becomes a file import, which is
    // resolved but not loaded as a document.
    add(child.child_token(SyntaxKind::StringLiteral), list ? ImportKind::IdentifierList : ImportKind::FileImport, list);
  }
  for (const SyntaxNode& child : document.children()) {
    if (child.kind() != SyntaxKind::ExportsList) continue;
    auto module = child.child_node(SyntaxKind::ExportModule);
    if (module) add(module->child_token(SyntaxKind::StringLiteral), ImportKind::ReexportList, child);
  }
  return out;
}

std::string trimmed_identifier(const SyntaxNode& node) {
  std::string text = node.text();
  constexpr std::string_view kBlanks = " \t\n\r";
  std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string::npos) return {};
  return normalize_identifier(text.substr(start, text.find_last_not_of(kBlanks) - start + 1));
}

void insert_reexport(Exports& reexports, std::pair<ExportedName, ComponentOrType> pair, BuildDiagnostics& diag) {
  auto& entries = reexports.entries;
  // The entries are kept sorted by name, which both this search and the insertion below depend on.
  // The first export of a name stays; a later one only gives a warning.
  auto position = std::lower_bound(entries.begin(), entries.end(), pair.first.name,
                                   [](const auto& entry, const std::string& name) { return entry.first.name < name; });
  if (position != entries.end() && position->first.name == pair.first.name) {
    diag.push_warning(fmt::format("'{}' is already exported in this file; it will not be re-exported", pair.first.name),
                      pair.first.name_ident);
    return;
  }
  entries.insert(position, std::move(pair));
}

// The state of one document's imports while they load.
struct Dependencies {
  std::vector<ImportedTypes> imports;
  std::optional<Exports> reexports;
  // Spans all export statements of the document, since only one of them may re-export with a star.
  bool star_reexported = false;
};

// Enters what a loaded import brings into the document's register or its
// re-exports; false when the dependency is to be dropped.
bool apply_import(const ImportedTypes& import, const Document& imported, const SourcePath& imported_path,
                  TypeRegister& import_register, Dependencies& state, BuildDiagnostics& diag) {
  switch (import.kind) {
    case ImportKind::IdentifierList: {
      std::vector<SyntaxNode> names;
      for (const SyntaxNode& child : import.node->children())
        if (child.kind() == SyntaxKind::ImportIdentifier) names.push_back(child);
      if (names.empty())
        diag.push_error("Import names are missing. Please specify which types you would like to import",
                        import.uri_token.parent());
      for (const SyntaxNode& name : names) {
        auto external = name.child_node(SyntaxKind::ExternalName);
        if (!external) syntax_nodes::detail::missing_child("", SyntaxKind::ExternalName);
        std::string external_name = trimmed_identifier(*external);
        auto internal = name.child_node(SyntaxKind::InternalName);
        // Without a renaming, the type is entered under the name it was exported with.
        std::string internal_name = internal ? trimmed_identifier(*internal) : external_name;
        const ComponentOrType* found = imported.exports.find(external_name);
        if (!found) {
          diag.push_error(fmt::format("No exported type called '{}' found in \"{}\"", external_name, import.file),
                          import.uri_token);
          // One unknown name is reported and skipped; the other names of the statement are still
          // imported.
          continue;
        }
        if (const auto* component = std::get_if<ComponentRc>(found))
          import_register.add_with_name(internal_name, *component);
        else
          import_register.types.insert_or_assign(internal_name, std::get<Type>(*found));
      }
      return true;
    }
    case ImportKind::ReexportList: {
      const SyntaxNode& list = *import.node;
      auto module = list.child_node(SyntaxKind::ExportModule);
      std::optional<SyntaxToken> star = module ? module->child_token(SyntaxKind::Star) : std::nullopt;
      if (star) {
        if (state.star_reexported) {
          diag.push_error("re-exporting modules is only allowed once per file", *star);
          // The second star statement is the one case that drops the dependency from the
          // document's imports altogether.
          return false;
        }
        state.star_reexported = true;
        if (!state.reexports) state.reexports.emplace();
        // Each name is tied to the export statement itself, as a star has no node for a single
        // name, so a warning about a duplicate points at the statement.
        for (const auto& [name, item] : imported.exports.entries)
          insert_reexport(*state.reexports, {ExportedName{name.name, list}, item}, diag);
        return true;
      }
      std::vector<std::pair<ExportedName, ComponentOrType>> kept;
      bool any = false;
      for (const SyntaxNode& specifier : list.children()) {
        if (specifier.kind() != SyntaxKind::ExportSpecifier) continue;
        // Counts the names written, not those found, so a list of only unknown names gets an error
        // for each but not the one about missing names.
        any = true;
        auto [internal, exported] = ExportedName::from_export_specifier(specifier);
        const ComponentOrType* found = imported.exports.find(internal);
        if (!found) {
          diag.push_error(
              fmt::format("No exported type called '{}' found in \"{}\"", internal, imported_path.display()),
              specifier);
          continue;
        }
        kept.emplace_back(std::move(exported), *found);
      }
      if (!any)
        diag.push_error("Import names are missing. Please specify which types you would like to re-export", list);
      if (!state.reexports) state.reexports.emplace();
      for (auto& pair : kept) insert_reexport(*state.reexports, std::move(pair), diag);
      return true;
    }
    case ImportKind::FileImport: break;
  }
  i_tarno_common::internal_error("entered unreachable code: FileImport should have been handled above");
}

// `own_from` is where the reports of reading this file (its parse, or the
// replay of a kept one) begin in the context's diagnostics.
Task<Done> load_file_impl(LoadContext& context, SourcePath path, SyntaxNode node, bool is_builtin, ImportChain& chain,
                          std::size_t own_from);

// Finds the file an import means, loads it unless it is already there, and builds it through
// `load_file_impl`, which loads its imports by way of this function again. The chain comes by
// value: siblings each extend their own copy, so two of them importing one file are not taken for
// a recursion. A result without a path means that the location could not even be formed; a path
// without `loaded` means that loading failed there.
Task<ImportLoadResult> ensure_document_loaded(LoadContext& context, std::string file, std::optional<SyntaxToken> token,
                                              ImportChain chain) {
  TypeLoader& loader = context.loader;
  BuildDiagnostics& diag = context.diag;
  std::optional<SourcePath> importer;
  if (token && token->source_file()) importer = token->source_file()->path();

  std::vector<SourcePath> candidates;
  // True when the loader found the file. Otherwise the candidates are guesses, and a missing file
  // is then a reason to go on rather than a read error.
  bool resolved = false;
  if (auto found = loader.resolve_import_path(token, file)) {
    resolved = true;
    // The size test keeps the subtraction below from wrapping when the written import is shorter
    // than the file name.
    if (auto name = found->file_name(); name && token && file.size() >= name->size()) {
      std::string_view tail = std::string_view(file).substr(file.size() - name->size());
      // Example: importing "ui/Button.tarno" and finding "button.tarno" compares the last 12
      // characters, which differ only in case, so the warning is given.
      if (tail != *name && ascii_iequal(tail, *name))
        diag.push_warning(fmt::format("Loading \"{}\" resolved to a file named \"{}\" with different casing. This "
                                      "behavior is not cross platform. Rename the file, or edit the import to use the "
                                      "same casing",
                                      file, *name),
                          *token);
    }
    candidates.push_back(std::move(*found));
  } else {
    SourcePath written = SourcePath::from_path(file);
    if (written.as_file() && i_tarno_compiler::exists(written)) {
      if (token)
        diag.push_warning(fmt::format("Loading \"{}\" relative to the work directory is deprecated. Files should be "
                                      "imported relative to their import location",
                                      file),
                          *token);
      candidates.push_back(std::move(written));
    } else {
      // Nothing was found on disk, but a file loader may still know the text, so the plausible
      // places are kept as candidates: beside the importer first, then along the include paths.
      SourcePath base = importer ? importer->parent() : SourcePath();
      auto expected = base.join(file);
      if (!expected) co_return ImportLoadResult{};
      candidates.push_back(*expected);
      for (SourcePath& candidate : loader.include_path_candidates(importer, file)) {
        if (candidate.as_builtin()) continue;
        // A place that is both beside the importer and on the include path is tried once; a second
        // round would ask the file loader again for nothing.
        if (std::find(candidates.begin(), candidates.end(), candidate) != candidates.end()) continue;
        candidates.push_back(std::move(candidate));
      }
    }
  }

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const SourcePath& path = candidates[i];
    bool last = i + 1 == candidates.size();
    // The insertion fails when the path is already an ancestor of this import, which is the direct
    // form of a recursive import.
    if (!chain.insert(path).second) {
      push_at(diag, fmt::format("Recursive import of \"{}\"", path.display()), token, DiagnosticLevel::Error);
      co_return ImportLoadResult{false, path};
    }
    // A loop and not a single test: several tasks may wait for one document, and the first to
    // resume can put it in flight again, for instance when its reading failed.
    while (loader.loading.contains(path)) {
      if (context.wait_closes_cycle(chain, path)) {
        push_at(diag, fmt::format("Recursive import of \"{}\"", path.display()), token, DiagnosticLevel::Error);
        co_return ImportLoadResult{false, path};
      }
      co_await WaitForRelease{context, path, chain};
    }
    std::optional<SyntaxNode> node;
    // Taken before any replayed or new parse report is pushed, so that these count as the file's
    // own.
    const std::size_t own_from = diag.size();
    auto entry = loader.documents.find(path);
    if (entry != loader.documents.end()) {
      // A document built on top of errors of an earlier load is built again.
      bool stale = !entry->second.complete && entry->second.load_id != context.load_id;
      auto* document = std::get_if<Document>(&entry->second.document);
      // Built already, either completely or by this very load, so it is used as it is and building
      // is not tried twice in one load.
      if (document && !stale) co_return ImportLoadResult{true, path};
      // The kept syntax tree is built again without reading or parsing the file a second time.
      node = document ? *document->node : std::get<SyntaxNode>(entry->second.document);
      // The mere access creates an empty list of waiters, which marks the path as in flight. No
      // suspension lies between the loop above and this line, so no other task can have claimed
      // the path in between.
      loader.loading[path];
      // Nothing is parsed here, so the reports of the first parse are repeated for this load's
      // collector.
      for (const Diagnostic& d : entry->second.diagnostics) diag.push_diagnostic(d);
    } else {
      // Marked before the file loader is awaited; otherwise a second task could start reading the
      // same path during that suspension.
      loader.loading[path];
      FileLoadResult text;
      // The file loader is asked first, but not for library files. When it gives nothing, the file
      // is read from disk or the library.
      if (loader.config.import_fallback && !path.as_builtin()) text = co_await (*loader.config.import_fallback)(path);
      if (!text) text = i_tarno_compiler::read_to_string(path);
      if (!*text) {
        const ReadError& error = text->error();
        if (!resolved && is_missing_file_error(error)) {
          if (!last) {
            // The path is taken out of the chain again, since nothing was loaded from it; left in,
            // a later import of it further down would be reported as recursive.
            chain.erase(path);
            context.release_document(path);
            continue;
          }
          push_at(diag,
                  fmt::format("Cannot find requested import \"{}\" in the {} search path", file,
                              file.starts_with("@") ? "library" : "include"),
                  token, DiagnosticLevel::Error);
          context.release_document(path);
          // Gives back the first candidate, the place beside the importer, as the location where
          // the file was expected, not the last one tried.
          co_return ImportLoadResult{false, candidates.front()};
        }
        push_at(diag, fmt::format("Error reading requested import \"{}\": {}", path.display(), error.message), token,
                DiagnosticLevel::Error);
        context.release_document(path);
        co_return ImportLoadResult{false, path};
      }
      node = i_tarno_compiler::parse(std::move(**text), path, diag);
      if (node->kind() != SyntaxKind::Document) {
        context.release_document(path);
        co_return ImportLoadResult{false, path};
      }
    }
    // Registers the document before returning. The release comes after it, so that waiters woken
    // by it find the finished entry instead of loading the file again.
    co_await load_file_impl(context, path, *node, path.as_builtin() != nullptr, chain, own_from);
    diag.loaded_files().insert(path);
    context.release_document(path);
    co_return ImportLoadResult{true, path};
  }
  co_return ImportLoadResult{};
}

// The outcome of one import task, kept until the document's tasks all ended.
struct TaskResult {
  ImportLoadResult result;
};

// Takes the name, token and chain by value because a coroutine keeps its parameters in its frame,
// while the caller's loop variables are gone by the time the task resumes.
Task<TaskResult> import_task(LoadContext& context, std::string file, SyntaxToken token, ImportChain chain) {
  ImportLoadResult result = co_await ensure_document_loaded(context, std::move(file), token, std::move(chain));
  co_return TaskResult{std::move(result)};
}

// Loads what a document imports and enters the results in its register. A first pass checks each
// dependency and gives it a slot, starting a task where a document has to be loaded; after all
// tasks have ended, a second pass walks the slots. An import refused by the first pass gets no
// slot and so does not appear in the document's imports.
Task<Dependencies> load_dependencies(LoadContext& context, SyntaxNode document, const SourcePath& path,
                                     TypeRegister& import_register, const ImportChain& chain) {
  TypeLoader& loader = context.loader;
  BuildDiagnostics& diag = context.diag;
  std::vector<ImportedTypes> dependencies = collect_dependencies(document, diag);

  // Statement order: each slot is filled by its file import or its task.
  std::vector<std::optional<ImportedTypes>> slots;
  // Ascending slot numbers, parallel to `tasks`: a font followed by two documents gives slots 0, 1
  // and 2 and the task slots 1 and 2.
  std::vector<std::size_t> task_slots;
  std::vector<Task<TaskResult>> tasks;
  for (ImportedTypes& dependency : dependencies) {
    std::optional<SourcePath> importer = path;
    if (dependency.file.starts_with("@")) {
      // The leading "@" is cut off, leaving the library name and the path within it.
      if (auto library = loader.library_import(importer, std::string_view(dependency.file).substr(1))) {
        SourcePath key = SourcePath::from_path(library->path);
        if (auto project = loader.library_projects.find(key); project != loader.library_projects.end()) {
          if (const auto* loaded = std::get_if<std::shared_ptr<LibraryProject>>(&project->second)) {
            // The project file shaped this load as well, so it is listed with the loaded files.
            diag.loaded_files().insert((*loaded)->project_file);
          } else {
            const Diagnostic& failure = std::get<Diagnostic>(project->second);
            SourcePath reported = failure.location.source_file ? failure.location.source_file->path() : key;
            // The insertion tells whether the file is new to this collector, so the failure of one
            // library project is reported once, however many imports go through it.
            if (diag.loaded_files().insert(reported).second) diag.push_diagnostic(failure);
          }
        }
      }
    }
    if (auto message = loader.library_import_error(importer, dependency.file)) {
      diag.push_error(*message, dependency.uri_token);
      continue;
    }
    // Library documents may import each other by their built-in paths; documents from elsewhere
    // may not.
    if (SourcePath::from_path(dependency.file).as_builtin() && !path.as_builtin()) {
      diag.push_error(fmt::format(fmt::runtime(kEmbeddedImportError), dependency.file), dependency.uri_token);
      continue;
    }
    if (dependency.kind == ImportKind::FileImport) {
      std::optional<SourcePath> resolved = loader.resolve_import_path(dependency.uri_token, dependency.file);
      const std::string& file = dependency.file;
      bool is_font = file.size() >= 4 && (file.ends_with(".ttf") || file.ends_with(".ttc") || file.ends_with(".otf"));
      if (!resolved && is_font) {
        // Joins the name to the importing file as if that were a directory. From "ui/main.tarno",
        // the import "../a.ttf" then only steps out of "main.tarno" and means "ui/a.ttf", which is
        // why the warning proposes the name without its first three characters.
        if (auto beside = path.join(file); beside && i_tarno_compiler::exists(*beside)) {
          bool dotted = file.starts_with("../") || file.starts_with("..\\");
          diag.push_warning(fmt::format("Loading \"{}\" relative to the importing file rather than its directory is "
                                        "deprecated. Files should be imported relative to their import location, as "
                                        "\"{}\"",
                                        file, dotted ? file.substr(3) : file),
                            dependency.uri_token);
          resolved = beside;
        }
      }
      // Where the file was not found, its expected place is still recorded, so that the import has
      // a path whether or not it exists.
      if (!resolved) resolved = path.parent().join(file);
      if (!resolved) resolved = SourcePath::from_path(file);
      dependency.resolved_path = std::move(resolved);
      slots.push_back(std::move(dependency));
      continue;
    }
    task_slots.push_back(slots.size());
    // Each task gets its own copy of the chain, to which it adds the document it loads.
    tasks.push_back(import_task(context, dependency.file, dependency.uri_token, chain));
    slots.push_back(std::move(dependency));
  }

  // Nothing has been entered in the register up to here, so the order in which the tasks end
  // cannot influence which names win.
  co_await join_all(tasks);

  Dependencies state;
  std::size_t next_task = 0;
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    ImportedTypes& import = *slots[slot];
    // Both lists ascend, so one cursor is enough to match tasks with slots; a slot that is not the
    // next task's is a file import and needs no further work.
    if (next_task < task_slots.size() && task_slots[next_task] == slot) {
      ImportLoadResult result = tasks[next_task++].take().result;
      // An import for which no location could be formed is dropped. One that failed at a known
      // path stays listed below with that path, but brings no names.
      if (!result.path) continue;
      import.resolved_path = result.path;
      if (result.loaded) {
        const Document* imported = loader.get_document(*result.path);
        if (!imported) i_tarno_common::internal_error("Just loaded document not available");
        if (!apply_import(import, *imported, *result.path, import_register, state, diag)) continue;
      }
    }
    state.imports.push_back(std::move(import));
  }
  co_return state;
}

struct BuiltDocument {
  SourcePath path;
  Document document;
};

// Builds a document from its syntax tree without running passes over it. The imports come first,
// because building the document looks names up in the register that they fill.
Task<BuiltDocument> load_doc_no_pass(LoadContext& context, SourcePath path, SyntaxNode node, bool is_builtin,
                                     ImportChain& chain) {
  TypeLoader& loader = context.loader;
  // The imported names go into a child register, so they are visible to this document and do not
  // leak into the loader's register shared by all.
  auto import_register = TypeRegister::child_of(loader.type_register);
  if (is_builtin) {
    // Library files may use experimental features and internal types even when the user's
    // configuration enables none.
    import_register->experimental_features = kAllFeatures;
    import_register->expose_internal_types = true;
  } else {
    import_register->experimental_features = loader.type_register->experimental_features;
    import_register->expose_internal_types =
        import_register->feature_enabled(i_tarno_compiler::ExperimentalFeature::InternalTypes);
  }
  Dependencies dependencies = co_await load_dependencies(context, node, path, *import_register, chain);

  std::optional<TarnoEdition> edition = loader.config.edition;
  // A document that belongs to a library project follows that project's edition, not the one
  // configured for the whole compilation.
  if (const LibraryProject* project = loader.library_project_of(path)) edition = project->edition;
  // Set on the source file before the document is built from it, so that the edition is in place
  // during the building.
  if (edition && node.source_file()) node.source_file()->set_edition(*edition);

  BuildDiagnostics discarded = BuildDiagnostics::discarded();
  // Once an error has been reported, here or in an import, further reports from building this
  // document are discarded, as they may only be consequences of it. The document itself is built
  // all the same.
  BuildDiagnostics& sink = context.diag.has_errors() ? discarded : context.diag;
  Document document = Document::from_node(
      node, std::move(dependencies.imports), std::move(dependencies.reexports).value_or(Exports{}), sink,
      import_register, static_cast<bool>(loader.config.resource_url_mapper), loader.forward_reference_counter);
  co_return BuiltDocument{std::move(path), std::move(document)};
}

// The start of the note below; a file that carries it counts as failed for its
// own importers, so the note climbs the whole chain of imports.
constexpr std::string_view kSkippedChecks = "The checks of this file are skipped";

// For a document whose checks are skipped: a note at each import whose file
// has errors, so that the user knows why the document's own checks vanished.
// An import still loading is part of a cycle, which has its own error there.
// An import that failed, built by this load or an earlier one with its own
// collector: an earlier one's reports are not in this load's, yet it fails this
// load's checks as it would have had it been built here.
bool built_earlier_and_failed(const TypeLoader& loader, const SourcePath& path) {
  auto entry = loader.documents.find(path);
  // An entry may still hold only a syntax tree, which has not been built and so counts as not
  // failed.
  return entry != loader.documents.end() && std::holds_alternative<Document>(entry->second.document) &&
         entry->second.failed;
}

bool an_import_failed_earlier(const Document& document, const TypeLoader& loader) {
  return std::any_of(document.imports.begin(), document.imports.end(), [&](const ImportedTypes& import) {
    return import.resolved_path && built_earlier_and_failed(loader, *import.resolved_path);
  });
}

// Whether this load reported an error in `path` from `from` on.
bool has_errors_in(const BuildDiagnostics& diag, const SourcePath& path, std::size_t from) {
  // The starting index is clamped to the size, so an index past the end gives an empty range
  // rather than an invalid iterator.
  for (auto d = diag.begin() + static_cast<std::ptrdiff_t>(std::min(from, diag.size())); d != diag.end(); ++d)
    if (d->level == DiagnosticLevel::Error && d->location.source_file && d->location.source_file->path() == path)
      return true;
  return false;
}

void note_imports_that_stopped_checks(const Document& document, const TypeLoader& loader, BuildDiagnostics& diag) {
  // Collected before any note is pushed. Example: A imports B and B imports C, which has an error.
  // B gets a note because C is in this set; when A's turn comes, B is in it through that note, so
  // A gets one too.
  std::set<SourcePath> failed;
  for (const Diagnostic& d : diag)
    if (d.location.source_file && (d.level == DiagnosticLevel::Error ||
                                   (d.level == DiagnosticLevel::Note && d.message.starts_with(kSkippedChecks))))
      failed.insert(d.location.source_file->path());
  for (const ImportedTypes& import : document.imports) {
    if (!import.resolved_path) continue;
    if (!failed.contains(*import.resolved_path) && !built_earlier_and_failed(loader, *import.resolved_path)) continue;
    // The check has to come before the push: a member of a cycle is in flight and already has its
    // own report.
    if (loader.loading.contains(*import.resolved_path)) continue;
    diag.push_note(fmt::format("{} while '{}' has errors", kSkippedChecks, import.file), import.uri_token);
  }
}

// Only what came after `from`: a collector shared by several loads holds
// reports of earlier builds of the same file (an import error), which are no
// part of reading it and must not be replayed once that error is mended.
std::vector<Diagnostic> diagnostics_of(const BuildDiagnostics& diag, const SourcePath& path, std::size_t from) {
  std::vector<Diagnostic> out;
  for (auto d = diag.begin() + static_cast<std::ptrdiff_t>(std::min(from, diag.size())); d != diag.end(); ++d)
    if (d->location.source_file && d->location.source_file->path() == path) out.push_back(*d);
  return out;
}

// Builds one document and its imports, runs the import passes if nothing stands in the way, and
// registers the result. The caller must have marked the path as loading where others could ask for
// it, and releases it afterwards.
Task<Done> load_file_impl(LoadContext& context, SourcePath path, SyntaxNode node, bool is_builtin, ImportChain& chain,
                          std::size_t own_from) {
  // Copied before the imports load and the document is built. Later the collector also holds build
  // errors of this path, and storing those would repeat them in a later load even after their
  // cause is gone.
  std::vector<Diagnostic> own = diagnostics_of(context.diag, path, own_from);
  BuiltDocument built = co_await load_doc_no_pass(context, path, node, is_builtin, chain);
  // An error anywhere in this load skips the passes, because they would work on documents that may
  // be incomplete. The second test catches imports whose errors went to an earlier load's
  // collector.
  bool checked = !context.diag.has_errors() && !an_import_failed_earlier(built.document, context.loader);
  if (checked)
    context.loader.import_passes(built.document, context.loader, context.diag);
  else
    note_imports_that_stopped_checks(built.document, context.loader, context.diag);
  // Failed by its own errors or an import's, not by another file's errors, which skip its
  // checks in this load only.
  const bool failed =
      has_errors_in(context.diag, path, own_from) || an_import_failed_earlier(built.document, context.loader);
  context.loader.register_document(std::move(built.document), path, std::move(own), checked);
  // Set on the entry that the registration has just made or replaced.
  context.loader.documents.at(path).failed = failed;
  co_return Done{};
}

// Loads every library project reachable from the configuration, those named
// by loaded library projects too, each once per loader.
Task<Done> load_library_projects(LoadContext& context) {
  TypeLoader& loader = context.loader;
  // Repeats until a round finds no new project, since each project loaded may name further
  // libraries. Every round stores an entry for each pending path, loaded or failed, so projects
  // that name each other do not keep the loop going.
  while (true) {
    std::vector<SourcePath> pending;
    auto consider = [&](const std::filesystem::path& path) {
      // A library path that names an ordinary directory or file needs no project to be loaded.
      if (path.filename() != kProjectFileName) return;
      SourcePath key = SourcePath::from_path(path);
      if (loader.library_projects.contains(key)) return;
      if (std::find(pending.begin(), pending.end(), key) == pending.end()) pending.push_back(std::move(key));
    };
    for (const auto& [name, path] : loader.config.library_paths) consider(path);
    // Sorted, so that the order of loading does not depend on hashing.
    std::map<SourcePath, std::shared_ptr<LibraryProject>> loaded;
    for (const auto& [file, project] : loader.library_projects)
      if (const auto* found = std::get_if<std::shared_ptr<LibraryProject>>(&project)) loaded.emplace(file, *found);
    for (const auto& [file, project] : loaded)
      for (const auto& [name, path] : project->library_paths) consider(path);
    if (pending.empty()) co_return Done{};

    // A shared pointer of its own keeps the loader function alive while the tasks are suspended.
    FileLoader fallback = loader.config.import_fallback;
    for (const SourcePath& path : pending) {
      auto result = co_await i_tarno_compiler::ProjectFile::load_with_file_loader_and_source(path, fallback);
      if (!result) {
        auto& [error, text] = result.error();
        // The failure is stored instead of being reported here; `load_dependencies` reports it
        // when an import really goes through this library. The entry also prevents another
        // attempt.
        loader.library_projects.insert_or_assign(path,
                                                 i_tarno_compiler::project_load_error(path, std::move(error), text));
        continue;
      }
      i_tarno_compiler::ProjectFileData data = result->resolved_data();
      auto project = std::make_shared<LibraryProject>();
      // Settings absent from the project file become empty lists, so the later rounds can walk
      // them without a test.
      project->include_paths = data.include_paths.value_or(std::vector<std::filesystem::path>{});
      project->library_paths = data.library_paths.value_or(std::map<std::string, std::filesystem::path>{});
      project->project_file = result->path;
      project->root = result->path.parent();
      project->main = result->main();
      project->edition = result->edition;
      loader.library_projects.insert_or_assign(path, std::move(project));
    }
  }
}

}  // namespace

// Loads a document whose text the caller supplies and runs the import passes on it, as for an
// import. Each call has its own `LoadContext` and so its own load id.
Task<Done> TypeLoader::load_file(SourcePath path, std::string text, bool is_builtin, BuildDiagnostics& diag) {
  const std::size_t own_from = diag.size();
  SyntaxNode node = i_tarno_compiler::parse(std::move(text), path, diag);
  if (node.kind() != SyntaxKind::Document) i_tarno_common::internal_error("the parser gives a Document");
  // An import of this file back from its own imports (a cycle) reads the text
  // loaded now, not what an earlier load or the disk held, so that a cycle
  // made by this text is found.
  if (auto entry = documents.find(path); entry == documents.end()) {
    // Copies the parse reports along with the tree, so that an import coming back to this file can
    // replay them.
    documents.emplace(path, DocumentEntry{node, std::vector<Diagnostic>(diag.begin() + own_from, diag.end()), true, 0});
  } else if (std::holds_alternative<SyntaxNode>(entry->second.document)) {
    // Only an entry that was not built yet is replaced here; a finished document stays in place
    // until the registration at the end of the load.
    entry->second.document = node;
    entry->second.diagnostics.assign(diag.begin() + own_from, diag.end());
  }
  LoadContext context(*this, diag);
  co_await load_library_projects(context);
  // Starts empty: the file itself is not a member, so an import leading back to it is first loaded
  // as a document of its own. Its imports then meet a member of the chain, and the recursion is
  // reported there.
  ImportChain chain;
  co_await load_file_impl(context, std::move(path), std::move(node), is_builtin, chain, own_from);
  co_return Done{};
}

// Loads the main document. It differs from an imported one in that the caller's `run_passes` is
// run over it instead of the import passes, and that pass run may give back a snapshot loader. The
// result is null when the passes were skipped.
Task<std::unique_ptr<TypeLoader>> TypeLoader::load_root_file(SourcePath path, std::string text, bool keep_snapshot,
                                                             BuildDiagnostics& diag, RunPasses run_passes) {
  const std::size_t own_from = diag.size();
  SyntaxNode node = i_tarno_compiler::parse(std::move(text), path, diag);
  if (node.kind() != SyntaxKind::Document) i_tarno_common::internal_error("the parser gives a Document");
  // Whatever its parse reported is the root's own.
  std::vector<Diagnostic> own(diag.begin() + static_cast<std::ptrdiff_t>(own_from), diag.end());
  LoadContext context(*this, diag);
  co_await load_library_projects(context);
  ImportChain chain;
  BuiltDocument built = co_await load_doc_no_pass(context, path, node, false, chain);
  std::unique_ptr<TypeLoader> snapshot;
  // A requested stop skips the passes just as an error does, and the document is then registered
  // as unchecked.
  const bool checked = !diag.has_errors() && !config.stop.stop_requested();
  if (checked) snapshot = co_await run_passes(built.document, *this, diag, keep_snapshot);
  // The passes have already run, so their errors in this file count. This must be done while
  // `built.document` is still whole, as the next line moves it away.
  const bool failed = has_errors_in(diag, path, own_from) || an_import_failed_earlier(built.document, *this);
  register_document(std::move(built.document), path, std::move(own), checked);
  documents.at(path).failed = failed;
  co_return snapshot;
}

// Loads the imports of a document without building or registering the document itself, and gives
// the paths they resolved to. Imports that failed at a known path and plain files such as fonts
// are among them.
Task<std::vector<SourcePath>> TypeLoader::load_imports_of(SourcePath path, SyntaxNode node, BuildDiagnostics& diag) {
  LoadContext context(*this, diag);
  co_await load_library_projects(context);
  ImportChain chain;
  // A register of its own, as the document would get, dropped with what it gathered.
  auto import_register = TypeRegister::child_of(type_register);
  import_register->experimental_features = type_register->experimental_features;
  import_register->expose_internal_types =
      import_register->feature_enabled(i_tarno_compiler::ExperimentalFeature::InternalTypes);
  Dependencies loaded = co_await load_dependencies(context, std::move(node), path, *import_register, chain);
  std::vector<SourcePath> resolved;
  for (const ImportedTypes& import : loaded.imports)
    if (import.resolved_path) resolved.push_back(*import.resolved_path);
  co_return resolved;
}

// Loads a file by name and picks one exported component from it. There is no importing token, so
// the name is resolved without an importer and reports carry no position. Null stands for three
// cases: the file did not load, it exports no such name, or the name is a type that is not a
// component. The last two leave no report here.
Task<ComponentRc> TypeLoader::import_component(std::string file, std::string name, BuildDiagnostics& diag) {
  LoadContext context(*this, diag);
  co_await load_library_projects(context);
  ImportLoadResult result = co_await ensure_document_loaded(context, std::move(file), std::nullopt, ImportChain{});
  if (!result.loaded) co_return nullptr;
  const Document* document = get_document(*result.path);
  if (!document) i_tarno_common::internal_error("Just loaded document not available");
  const ComponentOrType* found = document->exports.find(name);
  if (!found) co_return nullptr;
  const auto* component = std::get_if<ComponentRc>(found);
  co_return component ? *component : nullptr;
}

}  // namespace i_tarno_compiler
