// The type loader: the store of every document one compilation or one editor
// session has loaded, with the configuration, the resolved widget style, the
// global register of builtin types, the reverse import edges and the library
// projects; the search for imports; and the loading of documents with their
// imports as single-threaded coroutines.
//
// Also the root register of a compilation, filled from the builtin
// catalogue, and the copier that takes a private snapshot of loaded
// registers for the preview and the document cache. Registers are
// single-threaded; a `Snapshotter` is used for one copy on the thread that
// owns the source registers, then discarded.
#pragma once

#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/loader/configuration.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"
#include "compiler/types/element_type.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

// A new root register with the builtin types and the builtin elements, with
// the experimental features of `experimental_features` (bit i: feature i)
// enabled. Elements accepted only as children of other elements are recorded
// as context-restricted, not stored under their names.
TypeRegisterRc root_register(std::uint32_t experimental_features);

class TypeLoader;

// The single-use deep copier of a loaded workspace. It remembers, by
// identity, which source component, element and register has which copy;
// copies are made as skeletons first and wired by `finalize`, so that cycles
// and back links resolve to the copies. Every handle into the copied graph is
// remapped to its copy; handles to objects without a copy keep the source.
// Copies of components are held weakly by the maps and strongly by
// `component_pairs`, so discarding the snapshotter releases what it kept.
class Snapshotter {
 public:
  // A copy of the whole loader; nothing while a load is in flight.
  std::unique_ptr<TypeLoader> snapshot_type_loader(const TypeLoader& loader);
  // The same with `document` (not registered in `loader`) added under its path.
  std::unique_ptr<TypeLoader> snapshot_with_extra_doc(const TypeLoader& loader, const Document& document);

  // A copy of `source` registered as its copy, its elements as skeletons.
  std::shared_ptr<Component> create_component(const std::shared_ptr<Component>& source);
  // The copy of `source`, or null when it was not copied or is gone.
  std::shared_ptr<Component> use_component(const std::shared_ptr<Component>& source) const;
  // A skeleton copy of `source` and its children, filled by `finalize`.
  ElementRc create_element(const ElementRc& source);
  // Components replaced by their copies (which must exist); every other
  // element type unchanged.
  ElementType snapshot_element_type(const ElementType& type) const;
  // The one copy of `source`, made on first request; a register reached again
  // while it is being copied resolves to the same copy.
  TypeRegisterRc snapshot_type_register(const TypeRegisterRc& source);
  // Every component the document names must have its copy already.
  Document snapshot_document(const Document& document);
  // Wires insertion points and slots and fills every pending element copy.
  void finalize();

  // Records `copy` as the snapshot's copy of `source`; held weakly.
  void register_element_copy(const ElementRc& source, const ElementRc& copy);
  // The copy of `source`. Stops the program with "Elements should have been
  // known at this point" when it was not copied, and with "Must be able to
  // upgrade here" when the copy is gone.
  ElementRc use_element(const ElementRc& source) const;
  // The copy of `source` when it has one, else `source` itself.
  ElementRc copy_or_source(const ElementRc& source) const;
  // A deep copy whose references and element handles point to the copies of
  // their elements; handles to elements that are gone stay empty.
  Expression snapshot_expression(const Expression& expression);
  BindingExpression snapshot_binding_expression(const BindingExpression& binding);
  // Fills the skeleton `copy` of `source`.
  void snapshot_element(const Element& source, const ElementRc& copy);

 private:
  std::shared_ptr<Component> component_copy(const std::shared_ptr<Component>& source, std::string_view message) const;
  ElementRc animation_copy(const ElementRc& source);

  std::map<const Element*, ElementWeak> copied_elements_;
  std::map<const Component*, std::weak_ptr<Component>> copied_components_;
  std::map<const TypeRegister*, TypeRegisterRc> copied_type_registers_;
  std::vector<std::pair<std::shared_ptr<Component>, std::shared_ptr<Component>>> component_pairs_;
  std::vector<std::pair<ElementRc, ElementRc>> pending_elements_;
};

// A library reached through a library path that names a project file.
struct LibraryProject {
  std::vector<std::filesystem::path> include_paths;
  SourcePath project_file;
  SourcePath root;
  std::optional<SourcePath> main;
  std::map<std::string, std::filesystem::path> library_paths;
  TarnoEdition edition;

  bool is_main(const SourcePath& path) const;
};

// Whether `path` lies inside `root`: by components for files, below the URL
// (and never equal to it) for URLs; library paths lie inside nothing.
bool is_within(const SourcePath& root, const SourcePath& path);

// A registered document, or the syntax node kept of an invalidated one so
// that reloading it need not read and parse the file again.
struct DocumentEntry {
  std::variant<Document, SyntaxNode> document;
  // What loading it reported about its own file, replayed on a reload.
  std::vector<Diagnostic> diagnostics;
  // False when it was built on top of earlier errors without its import
  // checks; a later load builds it again rather than trusting it.
  bool complete = true;
  std::uint64_t load_id = 0;
  // True when its load reported an error in its own file or one of its imports
  // failed: a later load of what imports it skips their checks as well. Checks
  // skipped only for another file's errors do not make it failed.
  bool failed = false;
};

struct ImportLoadResult {
  bool loaded = false;
  // The loaded path, or the location that was expected or tried.
  std::optional<SourcePath> path;
};

class LoadContext;

// The checks run on every loaded document once its imports are in place. They
// are passes, a layer above the loader, so whoever builds a loader hands them
// in (`passes::run_import_passes`).
using ImportPasses = void (*)(Document& document, TypeLoader& loader, BuildDiagnostics& diag);

// The whole pass pipeline on a root document, also a layer above the loader;
// it may load style and widget components through the loader. Gives a
// snapshot of the loader taken after the import-time checks when asked to
// keep one, else nothing.
using RunPasses = std::function<Task<std::unique_ptr<TypeLoader>>(Document& document, TypeLoader& loader,
                                                                  BuildDiagnostics& diag, bool keep_snapshot)>;

class TypeLoader {
 public:
  // A loader for `config` (its project paths made absolute) with its style
  // resolved and checked; problems go to `diag`.
  TypeLoader(CompilerConfiguration config, ImportPasses import_passes, BuildDiagnostics& diag);
  TypeLoader(const TypeLoader&) = delete;
  // An empty loader for a snapshot to fill: nothing resolved or checked.
  struct ForSnapshot {};
  explicit TypeLoader(ForSnapshot) {}
  TypeLoader& operator=(const TypeLoader&) = delete;

  CompilerConfiguration config;
  ImportPasses import_passes = nullptr;
  std::string style;
  TypeRegisterRc type_register;
  std::unordered_map<SourcePath, DocumentEntry> documents;
  // Documents being loaded, with the tasks waiting for them.
  std::unordered_map<SourcePath, std::vector<std::coroutine_handle<>>> loading;
  std::unordered_map<SourcePath, std::unordered_set<SourcePath>> dependents;
  SymbolCountersRc forward_reference_counter;
  std::unordered_map<SourcePath, std::variant<std::shared_ptr<LibraryProject>, Diagnostic>> library_projects;
  // Raised by every registration and invalidation.
  std::uint64_t generation = 0;
  // Set by an owner that frees invalidated documents itself, once it has
  // answered: invalidation then moves each document it drops into
  // `retired_documents` instead of freeing it there, since freeing a large
  // document costs a good part of what building it does.
  bool retire_invalidated_documents = false;
  std::vector<Document> retired_documents;
  // Woken tasks, resumed by `run`.
  ReadyQueue ready;

  // ---- Registry

  // The complete document of `path`; null when absent or invalidated.
  const Document* get_document(const SourcePath& path) const;
  Document* get_document_mut(const SourcePath& path);
  void register_document(Document document, const SourcePath& path, std::vector<Diagnostic> diagnostics,
                         bool complete = true);
  // Invalidates `path` and everything importing it; returns the importers.
  std::set<SourcePath> invalidate_document(const SourcePath& path);
  std::set<SourcePath> invalidate_all_documents();
  std::set<SourcePath> all_files_to_watch() const;

  // ---- Import search

  // Where `file` imported from `importer` may be, in the order tried.
  std::vector<SourcePath> include_path_candidates(const std::optional<SourcePath>& importer,
                                                  std::string_view file) const;
  // The file an import names, or nothing when no candidate exists.
  std::optional<SourcePath> resolve_import_path(const std::optional<SyntaxToken>& token, std::string_view file) const;
  struct LibraryImport {
    std::string name;
    std::optional<std::string> rest;
    std::filesystem::path path;
  };
  // `text` is the import after its "@".
  std::optional<LibraryImport> library_import(const std::optional<SourcePath>& importer, std::string_view text) const;
  std::optional<std::string> library_import_error(const std::optional<SourcePath>& importer,
                                                  std::string_view file) const;
  const LibraryProject* library_project(const std::filesystem::path& path) const;
  const LibraryProject* library_project_of(const SourcePath& path) const;

  // ---- Loading. The tasks borrow the loader and `diag` until they end.

  // Parses `text` and loads it with its imports under `path`.
  Task<Done> load_file(SourcePath path, std::string text, bool is_builtin, BuildDiagnostics& diag);
  // Loads the root document of a compilation with its imports and, unless
  // an error was reported by then, runs `run_passes` on it before it is
  // registered; gives what the pipeline gives, nothing when it did not run.
  Task<std::unique_ptr<TypeLoader>> load_root_file(SourcePath path, std::string text, bool keep_snapshot,
                                                   BuildDiagnostics& diag, RunPasses run_passes);
  // Loads the imports of the document `node` (parsed from `path`) without
  // building the document itself, so that a later compilation of it finds
  // them registered. Reports what loading the imports reports, including
  // the problems of the import statements themselves. Gives the paths the
  // document's imports resolved to, in statement order.
  Task<std::vector<SourcePath>> load_imports_of(SourcePath path, SyntaxNode node, BuildDiagnostics& diag);
  // The exported component `name` of the file `file` imports, loading it.
  Task<ComponentRc> import_component(std::string file, std::string name, BuildDiagnostics& diag);
  // Drives `task` here until it ends; nothing when it still waits for a file
  // loader's answer that nobody gives.
  template <class T>
  std::optional<T> run(Task<T> task) {
    return run_until_done(task, ready);
  }

 private:
  friend class LoadContext;
  std::uint64_t next_load_id_ = 0;
};

// A new loader after the checks of a compilation of `root`: the edition and
// experimental features are reported, the project root defaults to the root
// file's directory.
std::unique_ptr<TypeLoader> prepare_for_compile(BuildDiagnostics& diag, CompilerConfiguration config,
                                                const SourcePath& root, ImportPasses import_passes);

// Turns library paths naming a project file into absolute cleaned paths.
void make_project_paths_absolute(CompilerConfiguration& config);

}  // namespace i_tarno_compiler
