// Root register of a compilation and snapshots of registers.
#include "compiler/loader/typeloader.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "common/native_style.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/syntax/lexer.h"
#include "compiler/types/builtin_elements.h"

namespace i_tarno_compiler {

namespace {

// A global is used through a component whose root element is the builtin, so
// that lookups of its members go through the same path as user globals.
std::shared_ptr<Component> global_component(const std::string& name,
                                            const std::shared_ptr<const BuiltinElement>& element) {
  auto root = std::make_shared<Element>();
  root->base_type = ElementType::builtin(element);
  auto component = std::make_shared<Component>();
  component->id = name;
  // The back link is set while `root` still holds the element; the move on the next line leaves
  // `root` null.
  root->enclosing_component = component;
  component->root_element = std::move(root);
  return component;
}

}  // namespace

// Starts from the builtin types and sorts the catalogue's elements into them. Elements land in a
// dedicated field, as a global's component or under their own name, and the branch order decides
// which, so a global is stored as one even if it is also an accepted child.
TypeRegisterRc root_register(std::uint32_t experimental_features) {
  TypeRegisterRc tr = TypeRegister::with_builtin_types();
  const auto& catalogue = builtin_elements();
  for (const auto& [child, parents] : catalogue.child_uses) {
    auto& accepting = tr->context_restricted_types[child];
    // Merges into a set that may already hold parents for this child, so entries made earlier are
    // kept.
    accepting.insert(parents.begin(), parents.end());
  }
  for (const auto& [name, element] : catalogue.elements) {
    // This element and `Empty` are reachable through their own fields and are not entered here
    // under their names, so a lookup by name does not find them through this loop.
    if (name == "PropertyAnimation") {
      tr->property_animation_type = ElementType::builtin(element);
    } else if (name == "Empty") {
      tr->empty_type = ElementType::builtin(element);
    } else if (element->is_global) {
      // A name listed in `accepted_child_names` that reaches the end of this chain is stored
      // nowhere by name; its entry in `context_restricted_types` is what lets a parent accept it.
      tr->add_with_name(name, global_component(name, element));
    } else if (!catalogue.accepted_child_names.contains(name)) {
      tr->elements.insert_or_assign(name, ElementType::builtin(element));
    }
  }
  tr->experimental_features = experimental_features;
  return tr;
}

std::shared_ptr<Component> Snapshotter::use_component(const std::shared_ptr<Component>& source) const {
  auto found = copied_components_.find(source.get());
  if (found == copied_components_.end()) return nullptr;
  return found->second.lock();
}

ElementType Snapshotter::snapshot_element_type(const ElementType& type) const {
  switch (type.kind()) {
    case ElementTypeKind::Component:
    case ElementTypeKind::Interface: {
      // A component or interface type without a component behind it has nothing to remap and
      // passes through as it is.
      if (!type.as_component()) return type;
      auto copy = use_component(type.as_component());
      // Unlike `use_component`, which answers null, a missing copy is fatal here: returning the
      // source would leave the snapshot pointing into the registers it was taken from.
      if (!copy) i_tarno_common::internal_error("I can unwrap at this point");
      if (type.is(ElementTypeKind::Component)) return ElementType::component(std::move(copy));
      return ElementType::interface(std::move(copy));
    }
    case ElementTypeKind::Builtin:
    case ElementTypeKind::Error:
    case ElementTypeKind::Global: return type;
  }
  return type;
}

void Snapshotter::register_element_copy(const ElementRc& source, const ElementRc& copy) {
  // The raw address is the key, so the source has to stay alive while the snapshotter is in use.
  // Registering the same source again replaces the earlier copy.
  copied_elements_.insert_or_assign(source.get(), copy);
}

ElementRc Snapshotter::use_element(const ElementRc& source) const {
  auto found = copied_elements_.find(source.get());
  if (found == copied_elements_.end()) i_tarno_common::internal_error("Elements should have been known at this point");
  auto copy = found->second.lock();
  // The map holds copies weakly, so an entry can outlive its element. Something else must own the
  // copy until the handles to it have been rewritten.
  if (!copy) i_tarno_common::internal_error("Must be able to upgrade here");
  return copy;
}

namespace {

// Rewrites, in a tree already copied, every handle that names an element of
// the source trees.
class ExpressionSnapshot {
 public:
  // Handles must be rewritten once and no more: after the first pass they name copies, which are
  // not keys of the element map, so a second pass over the same tree would stop in `use_element`.
  explicit ExpressionSnapshot(Snapshotter& snapshotter) : snapshotter_(snapshotter) {}

  void reference(NamedReference& r) { r = r.snapshot(snapshotter_); }
  void reference(std::optional<NamedReference>& r) {
    if (r) reference(*r);
  }
  void element(ElementWeak& weak) {
    if (auto original = weak.lock()) weak = snapshotter_.use_element(original);
  }
  void item(LayoutItem& item) {
    if (item.element) item.element = snapshotter_.use_element(item.element);
  }
  void items(std::vector<LayoutItem>& items) {
    for (auto& entry : items) item(entry);
  }
  template <class Layout>
  void references(Layout& layout) {
    layout.visit_named_references([&](NamedReference& r) { reference(r); });
  }
  void grid(GridLayout& l) {
    for (auto& e : l.elems) {
      // The cell is shared through a pointer, so copying the expression leaves it common to source
      // and copy. It is cloned before its child items are rewritten, or the rewrite would change
      // the source layout too.
      if (e.cell) e.cell = std::make_shared<GridLayoutCell>(*e.cell);
      item(e.item);
      if (!e.cell || !e.cell->child_items) continue;
      for (auto& child : *e.cell->child_items) {
        item(child.item());
        // A repeated child names its repeated element in addition to the layout item, and both
        // handles have to move to the copies.
        if (auto* repeated = std::get_if<RowChildTemplate::Repeated>(&child.value))
          repeated->repeated_element = snapshotter_.use_element(repeated->repeated_element);
      }
    }
    references(l);
  }
  void box(BoxLayout& l) {
    items(l.elems);
    references(l);
  }
  void flexbox(FlexboxLayout& l) {
    items(l.elems);
    references(l);
  }
  // A two-way link names either a property or the repeated element that supplies model data, so
  // one of the two rewrites applies to each link.
  void links(BindingExpression& binding) {
    for (auto& link : binding.two_way_bindings) {
      if (auto* p = std::get_if<TwoWayBinding::Property>(&link.value))
        reference(p->property);
      else
        element(std::get<TwoWayBinding::ModelData>(link.value).repeated_element);
    }
  }

  // Handles one node without descending into subexpressions, which `visit_recursive_mut` does.
  // Expression kinds not listed here keep what the plain copy gave them, so a new kind that holds
  // a reference, an element or a layout needs its own line.
  void node(Expression& e) {
    using X = Expression;
    if (auto* p = e.as<X::PropertyReference>()) return reference(p->reference);
    if (auto* p = e.as<X::ElementReference>()) return element(p->element);
    if (auto* p = e.as<X::RepeaterIndexReference>()) return element(p->element);
    if (auto* p = e.as<X::RepeaterModelReference>()) return element(p->element);
    // Callbacks and functions are named through a reference that needs rewriting; another sort of
    // callee is left alone, and the arguments are reached as nodes of their own.
    if (auto* p = e.as<X::FunctionCall>()) {
      if (auto* c = std::get_if<Callable::Callback>(&p->function.value)) reference(c->reference);
      if (auto* f = std::get_if<Callable::Function>(&p->function.value)) reference(f->reference);
      return;
    }
    if (auto* p = e.as<X::PathData>()) {
      if (auto* elements = std::get_if<Path::Elements>(&p->path.value))
        for (auto& path_element : elements->elements)
          for (auto& [name, binding] : path_element.bindings) links(binding);
      return;
    }
    if (auto* p = e.as<X::LayoutCacheAccess>()) return reference(p->layout_cache_prop);
    if (auto* p = e.as<X::GridRepeaterCacheAccess>()) return reference(p->layout_cache_prop);
    if (auto* p = e.as<X::OrganizeGridLayout>()) return grid(*p->layout);
    if (auto* p = e.as<X::ComputeBoxLayoutInfo>()) return box(*p->layout);
    if (auto* p = e.as<X::ComputeGridLayoutInfo>()) {
      // The organized data property is held beside the layout, so `grid` does not reach it and it
      // is rewritten separately.
      reference(p->layout_organized_data_prop);
      return grid(*p->layout);
    }
    if (auto* p = e.as<X::SolveBoxLayout>()) return box(*p->layout);
    if (auto* p = e.as<X::SolveGridLayout>()) {
      reference(p->layout_organized_data_prop);
      return grid(*p->layout);
    }
    if (auto* p = e.as<X::SolveFlexboxLayout>()) return flexbox(*p->layout);
    if (auto* p = e.as<X::ComputeFlexboxLayoutInfo>()) return flexbox(*p->layout);
  }

 private:
  Snapshotter& snapshotter_;
};

}  // namespace

Expression Snapshotter::snapshot_expression(const Expression& expression) {
  Expression copy = expression;
  ExpressionSnapshot rewrite(*this);
  // The copy is made first and then changed in place, so the handles in `expression` keep naming
  // the source elements.
  visit_recursive_mut(copy, [&](Expression& node) { rewrite.node(node); });
  return copy;
}

TypeRegisterRc Snapshotter::snapshot_type_register(const TypeRegisterRc& source) {
  if (auto found = copied_type_registers_.find(source.get()); found != copied_type_registers_.end())
    return found->second;
  auto copy = std::make_shared<TypeRegister>();
  // Entered while still empty, because filling it can come back to the same register. Entered
  // after the fill, such a cycle would recurse without end.
  copied_type_registers_.emplace(source.get(), copy);
  *copy = TypeRegister::snapshot(*source, *this);
  return copy;
}

// ---------------------------------------------------------------------------
// The loader, its registry and the search for imports

namespace {

constexpr std::string_view kProjectFileName = "tarno-project.json";

// Looks at the last path component alone and does not touch the disk: "libs/ui/tarno-project.json"
// names a project file, "libs/ui" does not.
bool names_project_file(const std::filesystem::path& path) { return path.filename() == kProjectFileName; }

// A path as written: a URL when it reads as one, else the cleaned file path.
SourcePath as_source_path(const std::filesystem::path& path) { return SourcePath::from_path(path); }

// Absolute and clean, without asking the file system about the path itself.
SourcePath absolute_path(const SourcePath& path) {
  const std::filesystem::path* file = path.as_file();
  // URLs, builtin paths and files that are already absolute come back unchanged, so applying this
  // twice gives the same result as once.
  if (!file || file->is_absolute()) return path;
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  // Without a usable working directory the relative path is kept instead of failing.
  if (error) return path;
  return SourcePath::file(clean_path(cwd / *file));
}

void push_unlocated(BuildDiagnostics& diag, std::string message, DiagnosticLevel level) {
  diag.push_diagnostic({std::move(message), {}, level});
}

// The program's own arguments, for the build's "--out-dir".
std::vector<std::string> own_arguments() {
  // The kernel lists the arguments here, each ended by a zero byte. If the file can't be opened
  // the text stays empty, and so does the result.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), {});
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    // Empty arguments are kept, so positions stay true: the bytes "a", 0, 0, "b", 0 give "a", an
    // empty argument and "b". A last argument without its zero byte ends at the end of the text.
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// What "native" means for this build: its style file, else the target's style.
std::string native_style(BuildDiagnostics& diag) {
  std::optional<std::filesystem::path> candidate;
  // Both branches aim at one build directory: an output directory "t/build/x/out" leads to
  // "t/build", and so does "--out-dir t/deps". When OUT_DIR is set the arguments are not looked
  // at, even if no style file is found there.
  if (auto out_dir = environment("OUT_DIR")) {
    candidate = clean_path(std::filesystem::path(*out_dir) / "../../TARNO_DEFAULT_STYLE.txt");
  } else {
    auto arguments = own_arguments();
    auto found = std::find(arguments.begin(), arguments.end(), "--out-dir");
    if (found != arguments.end() && std::next(found) != arguments.end())
      candidate = clean_path(std::filesystem::path(*std::next(found)) / "../build/TARNO_DEFAULT_STYLE.txt");
  }
  if (candidate) {
    auto text = i_tarno_compiler::read_to_string(SourcePath::file(*candidate));
    if (text) {
      // Recorded once it has been read, so that the style file counts among the files this build
      // depends on.
      diag.loaded_files().insert(SourcePath::file(*candidate));
      std::string_view style = *text;
      constexpr std::string_view kBlanks = " \t\n\r\f\v";
      std::size_t start = style.find_first_not_of(kBlanks);
      // A style file of nothing but blanks ends the search here with an empty name; the target is
      // not consulted.
      if (start == std::string_view::npos) return {};
      // Trims both ends. For two spaces, "fluent" and a newline, the first kept index is 2 and the
      // last is 7, which gives a length of 6.
      return std::string(style.substr(start, style.find_last_not_of(kBlanks) - start + 1));
    }
  }
  auto target = environment("TARGET");
  // A target that is not valid UTF-8 is treated as if it were not set.
  if (target && first_invalid_utf8(*target)) target.reset();
  return std::string(i_tarno_common::get_native_style(target.value_or("")));
}

// The directory that holds Cargo.toml, the file's own directory first.
SourcePath cargo_directory(const SourcePath& file) {
  SourcePath directory = file.parent();
  for (SourcePath current = directory;; current = current.parent()) {
    if (auto manifest = current.join("Cargo.toml"); manifest && i_tarno_compiler::exists(*manifest)) return current;
    // At the top a path is its own parent, which ends the walk; the file's own directory is then
    // the answer.
    if (current.parent() == current) break;
  }
  return directory;
}

}  // namespace

void make_project_paths_absolute(CompilerConfiguration& config) {
  for (auto& [name, path] : config.library_paths) {
    // Other library paths stay as written, so a relative one is still relative when
    // `library_import` hands it out.
    if (!names_project_file(path)) continue;
    SourcePath normalized = absolute_path(as_source_path(path));
    if (const auto* file = normalized.as_file()) path = *file;
  }
  // These have to be in the same absolute form as the library roots and files they are compared
  // with in `library_project_of`.
  for (SourcePath& root : config.project_roots) root = absolute_path(root);
}

bool LibraryProject::is_main(const SourcePath& path) const { return main && main->display() == path.display(); }

// Files are compared part by part after normalizing, so "/a/lib" contains "/a/lib/x" and itself,
// but not "/a/library/x".
bool is_within(const SourcePath& root, const SourcePath& path) {
  if (root.as_file() && path.as_file()) {
    auto root_parts = root.as_file()->lexically_normal();
    auto path_parts = path.as_file()->lexically_normal();
    auto r = root_parts.begin(), p = path_parts.begin();
    for (; r != root_parts.end(); ++r, ++p) {
      if (r->empty()) continue;  // a trailing separator
      if (p == path_parts.end() || *r != *p) return false;
    }
    return true;
  }
  if (path.as_builtin()) return false;
  auto root_url = root.to_url();
  auto path_url = path.to_url();
  if (!root_url || !path_url) return false;
  std::string_view prefix = root_url->text();
  while (prefix.ends_with("/")) prefix.remove_suffix(1);
  std::string_view text = path_url->text();
  // The character after the prefix must be a slash, so that a root ending in "ui" does not take in
  // a sibling ending in "uikit". Trailing slashes of the root were removed above so that this
  // index falls on the separator.
  return text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '/';
}

TypeLoader::TypeLoader(CompilerConfiguration configuration, ImportPasses passes, BuildDiagnostics& diag)
    : config(std::move(configuration)), import_passes(passes) {
  if (!import_passes) i_tarno_common::internal_error("a type loader needs the import passes");
  // Done before anything reads the paths; the loader's later lookups of library projects use the
  // form made here.
  make_project_paths_absolute(config);
  style = config.style.value_or("fluent");
  // Replaced by a concrete name before the check below, so the check and the builtin style
  // directory see the resolved style.
  if (style == "native") style = native_style(diag);
  forward_reference_counter = SymbolCounters::shared();
  // The style check below can return early, so members that need setting have to be set above it.
  type_register = root_register(config.experimental_features);

  std::vector<std::string> known = i_tarno_compiler::styles();
  known.emplace_back("native");
  if (std::find(known.begin(), known.end(), style) != known.end()) return;
  // A custom style counts as known when its widget file exists in an include directory. The name
  // searched has the style in front, so it does not match the bare "std-widgets.tarno" that would
  // add the builtin directory.
  for (const SourcePath& candidate : include_path_candidates(std::nullopt, style + "/std-widgets.tarno"))
    if (i_tarno_compiler::find_file(candidate)) return;
  std::string list;
  for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
  push_unlocated(diag,
                 fmt::format("Style {} is not known. Use one of the builtin styles [{}] or make sure your custom style "
                             "is found in the include directories",
                             style, list),
                 DiagnosticLevel::Error);
}

std::unique_ptr<TypeLoader> prepare_for_compile(BuildDiagnostics& diag, CompilerConfiguration config,
                                                const SourcePath& root, ImportPasses import_passes) {
  // Added before the loader is built, whose constructor then makes this default root absolute like
  // a configured one.
  if (config.project_roots.empty()) config.project_roots.push_back(root.parent());
  if (config.embed_resources == EmbedResourcesKind::EmbedTextures) config.accessibility = false;
  if (config.edition) {
    // An unsupported edition, like an unknown feature below, is reported as an error but does not
    // stop here: the caller gets a loader either way and has to look at `diag`.
    if (auto problem = check_supported(*config.edition, "The edition", configuration_fix()))
      push_unlocated(diag, std::move(*problem), DiagnosticLevel::Error);
  } else {
    push_unlocated(diag,
                   fmt::format("No edition is set, so the language behavior changes up to {} don't apply: review "
                               "them, then set the edition to {} in tarno-project.json or your build settings",
                               kLatestEdition.to_string(), kLatestEdition.to_string()),
                   DiagnosticLevel::Info);
  }
  // This warning points at the place where the edition was set, so it is left out when that
  // location is not known.
  if (config.edition && config.edition_location)
    if (auto warning = config.edition->behavior_change_warning("edition"))
      diag.push_diagnostic({std::move(*warning), *config.edition_location, DiagnosticLevel::Warning});
  for (const std::string& name : config.unknown_experimental_features)
    push_unlocated(diag,
                   fmt::format("TARNO_ENABLE_EXPERIMENTAL_FEATURES contains the unknown feature '{}'. Use one of [{}]",
                               name, i_tarno_compiler::display(kAllFeatures)),
                   DiagnosticLevel::Error);
  if (config.experimental_features != 0)
    push_unlocated(diag,
                   fmt::format("Using experimental features [{}], which may change or be removed in any Tarno release",
                               i_tarno_compiler::display(config.experimental_features)),
                   DiagnosticLevel::Info);
  // The configuration is moved away here, so checks that read it belong above.
  return std::make_unique<TypeLoader>(std::move(config), import_passes, diag);
}

const Document* TypeLoader::get_document(const SourcePath& path) const {
  auto found = documents.find(path);
  if (found == documents.end()) return nullptr;
  // The entry's `complete` flag is not consulted, so a document registered as incomplete is
  // returned as well. The pointer goes stale once the path is invalidated or registered again.
  return std::get_if<Document>(&found->second.document);
}

Document* TypeLoader::get_document_mut(const SourcePath& path) {
  auto found = documents.find(path);
  if (found == documents.end()) return nullptr;
  return std::get_if<Document>(&found->second.document);
}

void TypeLoader::register_document(Document document, const SourcePath& path, std::vector<Diagnostic> diagnostics,
                                   bool complete) {
  // Records the reverse edges that `invalidate_document` follows, and must run before the document
  // is moved into its entry. Edges of a document already stored under this path are not removed
  // here; invalidating it first does that.
  for (const auto& import : document.imports)
    if (import.resolved_path) dependents[*import.resolved_path].insert(path);
  documents.insert_or_assign(path, DocumentEntry{std::move(document), std::move(diagnostics), complete, next_load_id_});
  ++generation;
}

std::set<SourcePath> TypeLoader::invalidate_document(const SourcePath& path) {
  auto entry = documents.find(path);
  if (entry != documents.end()) {
    auto* document = std::get_if<Document>(&entry->second.document);
    // The entry is already down to its syntax node. Stopping here spares repeated work and leaves
    // `generation` as it is.
    if (!document) return {};
    // Withdraws this document's own edges, so that it no longer counts as an importer of files it
    // has stopped using.
    for (const auto& import : document->imports)
      if (import.resolved_path) dependents[*import.resolved_path].erase(path);
    // Copied out first, since both the move into `retired_documents` and the assignment below end
    // the document it is read from.
    std::optional<SyntaxNode> node = document->node;
    if (retire_invalidated_documents) retired_documents.push_back(std::move(*document));
    if (node)
      entry->second.document = std::move(*node);
    else
      documents.erase(entry);
  }
  // Also reached when `path` has no entry, because a file that was never loaded can still have
  // importers recorded.
  std::unordered_set<SourcePath> direct;
  if (auto found = dependents.find(path); found != dependents.end()) {
    // The importers are taken out before the recursion, so a cycle of imports finds its edges gone
    // and ends.
    direct = std::move(found->second);
    dependents.erase(found);
  }
  // Sorted, so that the order of invalidation does not depend on hashing.
  std::set<SourcePath> sorted(direct.begin(), direct.end());
  std::set<SourcePath> result;
  // Adds the indirect importers, and the next line the direct ones. If b imports a and c imports
  // b, invalidating a gives b and c; a itself is not added.
  for (const SourcePath& dependent : sorted) result.merge(invalidate_document(dependent));
  result.insert(sorted.begin(), sorted.end());
  ++generation;
  return result;
}

std::set<SourcePath> TypeLoader::invalidate_all_documents() {
  // The paths are collected first because invalidating can erase entries, which would upset a loop
  // over `documents`.
  std::set<SourcePath> keys;
  for (const auto& [path, entry] : documents) keys.insert(path);
  std::set<SourcePath> result;
  for (const SourcePath& path : keys) {
    result.merge(invalidate_document(path));
    result.insert(path);
  }
  return result;
}

std::set<SourcePath> TypeLoader::all_files_to_watch() const {
  std::set<SourcePath> files;
  for (const auto& [path, entry] : documents) {
    // Invalidated documents are watched too, although just their path is known, since their
    // dependencies went with the document.
    files.insert(path);
    if (const auto* document = std::get_if<Document>(&entry.document)) {
      files.insert(document->dependency_paths.begin(), document->dependency_paths.end());
      files.insert(document->referenced_image_paths.begin(), document->referenced_image_paths.end());
    }
  }
  // Covers imported paths that have no document, so that a missing file is noticed when it
  // appears. Library projects that failed to load are included below for the same reason.
  for (const auto& [path, importers] : dependents) files.insert(path);
  for (const auto& [path, project] : library_projects) files.insert(path);
  return files;
}

std::vector<SourcePath> TypeLoader::include_path_candidates(const std::optional<SourcePath>& importer,
                                                            std::string_view file) const {
  std::vector<SourcePath> directories;
  // The order of these pushes is the search order, and `resolve_import_path` takes the first file
  // that exists: the importer's directory, the Cargo directory for Rust files, the include paths,
  // then the builtin directories.
  if (importer) directories.push_back(importer->parent());
  if (importer && importer->as_file() && importer->as_file()->extension() == ".rs")
    directories.push_back(cargo_directory(*importer));
  // A file inside a library project is searched with that library's include paths in place of the
  // configuration's, not in addition to them.
  const LibraryProject* project = importer ? library_project_of(*importer) : nullptr;
  for (const auto& include : project ? project->include_paths : config.include_paths) {
    if (!importer) {
      directories.push_back(as_source_path(include));
      continue;
    }
    // `join` is given text, so an include path that is not valid UTF-8 is passed over.
    if (first_invalid_utf8(include.native())) continue;
    if (auto joined = importer->parent().join(include.native())) directories.push_back(*joined);
  }
  bool importer_is_builtin = importer && importer->as_builtin();
  // Comes after the include paths, so a user's file of the same name is found before the builtin
  // one.
  if (file == "std-widgets.tarno" || (!importer && (file == "style-base.tarno" || file == "std-widgets-impl.tarno")) ||
      importer_is_builtin)
    directories.push_back(SourcePath::builtin(style));
  // Files of the library are compiled with every experimental feature, so
  // their own imports of the interfaces resolve whatever the configuration.
  bool interfaces = (config.experimental_features &
                     i_tarno_compiler::feature_bit(i_tarno_compiler::ExperimentalFeature::Interfaces)) != 0;
  if (file == "std-widget-interfaces.tarno" && (interfaces || importer_is_builtin))
    directories.push_back(SourcePath::builtin("common"));

  // Existence is not checked here; a directory that can't be joined with `file` simply yields no
  // candidate.
  std::vector<SourcePath> candidates;
  for (const SourcePath& directory : directories)
    if (auto joined = directory.join(file)) candidates.push_back(std::move(*joined));
  return candidates;
}

std::optional<TypeLoader::LibraryImport> TypeLoader::library_import(const std::optional<SourcePath>& importer,
                                                                    std::string_view text) const {
  // "ui/button.tarno" gives the name "ui" and the rest "button.tarno". "ui" alone has no rest,
  // while "ui/" has one that is present but empty, which callers treat as a path into the library.
  std::size_t slash = text.find('/');
  std::string name(text.substr(0, slash));
  std::optional<std::string> rest;
  if (slash != std::string_view::npos) rest = std::string(text.substr(slash + 1));
  const LibraryProject* project = importer ? library_project_of(*importer) : nullptr;
  // Libraries are private to the project that lists them: a file of a library project does not see
  // the names in the configuration.
  const auto& paths = project ? project->library_paths : config.library_paths;
  auto found = paths.find(name);
  if (found == paths.end()) return std::nullopt;
  return LibraryImport{std::move(name), std::move(rest), found->second};
}

std::optional<SourcePath> TypeLoader::resolve_import_path(const std::optional<SyntaxToken>& token,
                                                          std::string_view file) const {
  std::optional<SourcePath> importer;
  if (token && token->source_file()) importer = token->source_file()->path();
  if (file.starts_with("@")) {
    auto library = library_import(importer, file.substr(1));
    if (!library) return std::nullopt;
    std::optional<SourcePath> candidate;
    if (names_project_file(library->path)) {
      if (library->rest) return std::nullopt;
      const LibraryProject* project = library_project(library->path);
      // The project has to be in `library_projects` by now, since nothing is loaded here. A
      // project that is absent, failed or without a main file leaves the import unresolved, and
      // `library_import_error` words the cases it can explain.
      if (!project || !project->main) return std::nullopt;
      candidate = project->main;
    } else if (library->rest) {
      candidate = as_source_path(library->path).join(*library->rest);
      if (!candidate) return std::nullopt;
    } else {
      candidate = as_source_path(library->path);
    }
    if (auto found = i_tarno_compiler::find_file(*candidate)) return found;
    // A library import names one definite place, so that place is returned even when no file is
    // there and the caller can report it. An ordinary import below gives nothing instead.
    return candidate;
  }
  for (const SourcePath& candidate : include_path_candidates(importer, file))
    if (auto found = i_tarno_compiler::find_file(candidate)) return found;
  return std::nullopt;
}

std::optional<std::string> TypeLoader::library_import_error(const std::optional<SourcePath>& importer,
                                                            std::string_view file) const {
  if (!file.starts_with("@")) return std::nullopt;
  auto library = library_import(importer, file.substr(1));
  if (!library || !names_project_file(library->path)) return std::nullopt;
  if (library->rest)
    return fmt::format("Use what \"@{}\" exports instead: \"{}\" is private to a library with a project file",
                       library->name, file);
  const LibraryProject* project = library_project(library->path);
  // A project that is not loaded or failed to load gets no message from here; a failed one has its
  // own diagnostic stored in `library_projects`.
  if (project && !project->main)
    return fmt::format("The project file of the library \"@{}\" has no 'main': add 'main' to {}", library->name,
                       project->project_file.display());
  return std::nullopt;
}

const LibraryProject* TypeLoader::library_project(const std::filesystem::path& path) const {
  // The path must be spelled as in the key, which is why the configured project paths are made
  // absolute beforehand.
  auto found = library_projects.find(as_source_path(path));
  if (found == library_projects.end()) return nullptr;
  const auto* project = std::get_if<std::shared_ptr<LibraryProject>>(&found->second);
  return project ? project->get() : nullptr;
}

const LibraryProject* TypeLoader::library_project_of(const SourcePath& path) const {
  const LibraryProject* chosen = nullptr;
  // Sorted by project file, so that the choice does not depend on hashing.
  std::map<SourcePath, const LibraryProject*> projects;
  // Projects that failed to load hold a diagnostic and are left out. The pointers collected are
  // borrowed from `library_projects`, and so is the result.
  for (const auto& [file, project] : library_projects)
    if (const auto* loaded = std::get_if<std::shared_ptr<LibraryProject>>(&project))
      projects.emplace(file, loaded->get());
  for (const auto& [file, project] : projects) {
    if (!is_within(project->root, path)) continue;
    // The innermost root wins: with roots "/libs" and "/libs/ui", a file in "/libs/ui" belongs to
    // the second. For equal roots the project file that sorts last is taken.
    if (!chosen || project->root == chosen->root || is_within(chosen->root, project->root)) chosen = project;
  }
  if (!chosen) return nullptr;
  for (const SourcePath& root : config.project_roots) {
    if (!is_within(root, path)) continue;
    // A project root strictly inside the library's root is nearer to the file, so the file belongs
    // to the project being compiled. With a library at "/app/lib", a root "/app/lib/demo" claims
    // the files in it, while a root "/app" leaves them to the library.
    if (root != chosen->root && is_within(chosen->root, root)) return nullptr;
  }
  return chosen;
}

}  // namespace i_tarno_compiler
