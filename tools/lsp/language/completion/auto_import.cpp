/*
 * Collects the names that other loaded documents export, lets the caller filter them and hands
 * each accepted one over with the file to import from and the edit that does it. Both builders
 * follow one path: gather candidates in a stable order, find the import locations of the current
 * document once, then derive one edit per candidate from them. The edits are alternatives computed
 * on the same unchanged document, so they are meant to be applied one at a time. The set of
 * offered names keeps imports from repeating what a completion list already has.
 */
#include "lsp/language/completion/auto_import.h"

#include <algorithm>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "compiler/types/langtype.h"
#include "editor-preview/editing/import_edit.h"
#include "lsp/language/completion/syntax_queries.h"

namespace tarno_lsp::language::completion {
namespace catalog = i_tarno_editor_preview;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::Url;

OfferedNames offered_names(const std::vector<CompletionItem>& items) {
  OfferedNames names;
  names.reserve(items.size());
  // The filter text comes first because an import item's label also holds the file: for such an
  // item only the filter text is the bare name. Duplicates collapse in the set.
  for (const auto& item : items)
    names.insert(i_tarno_compiler::normalize_identifier(item.filter_text ? *item.filter_text : item.label));
  return names;
}

bool is_offered(const OfferedNames& names, std::string_view name) {
  return names.contains(i_tarno_compiler::normalize_identifier(name));
}

i_tarno_compiler::ColumnUnit columns_of(const i_tarno_editor_preview::DocumentCache& cache) {
  return cache.position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
             ? i_tarno_compiler::ColumnUnit::Utf8
             : i_tarno_compiler::ColumnUnit::Utf16;
}

namespace {

// The import locations of the loaded, parsed document of `file`.
std::optional<i_tarno_editor_preview::editing::ImportLocations> import_locations(
    const i_tarno_compiler::SourceFile& file, const i_tarno_editor_preview::DocumentCache& cache) {
  // The document is looked up by path and needs a syntax tree, since the import statements are
  // found in that tree. Without one no edit can be made, and the builders then add nothing.
  const auto* document = cache.get_document_by_path(file->path());
  if (!document || !document->node) return std::nullopt;
  return i_tarno_editor_preview::editing::find_import_locations(*document->node, columns_of(cache));
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

ItemKind kind_of(const i_tarno_compiler::Type& type) {
  using i_tarno_compiler::TypeKind;
  switch (type.kind()) {
    case TypeKind::Struct:
      return ItemKind::Struct;
    case TypeKind::Enumeration:
      return ItemKind::Enum;
    default:
      // Types that are neither structs nor enumerations share this kind.
      return ItemKind::TypeParameter;
  }
}

}  // namespace

void build_component_import_statements_edits(const i_tarno_compiler::SourceFile& file,
                                             const i_tarno_editor_preview::DocumentCache& cache, ComponentAccept accept,
                                             ComponentAdd add) {
  // May be absent when the path has no URL form; it is passed on as it is, and import_file_name
  // decides what that means for each entry.
  std::optional<Url> current = file->path().to_url();
  std::vector<i_tarno_editor_preview::ComponentInformation> entries;
  catalog::all_exported_components(cache.type_loader(), accept, entries);
  // The catalogue's order follows hashed maps; the list must not change
  // between runs, also where two files export one name.
  auto defining_file = [](const i_tarno_editor_preview::ComponentInformation& entry) {
    return entry.defined_at ? entry.defined_at->first.text() : std::string_view();
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const i_tarno_editor_preview::ComponentInformation& a,
                       const i_tarno_editor_preview::ComponentInformation& b) {
                     // The name decides first and the defining file only breaks ties: "Card" from
                     // a.tarno comes before "Card" from b.tarno, and both come before "Dial".
                     // Entries without a defining file use an empty string and so lead their name
                     // group.
                     return std::pair(std::string_view(a.name), defining_file(a)) <
                            std::pair(std::string_view(b.name), defining_file(b));
                   });
  auto locations = import_locations(file, cache);
  if (!locations) return;
  for (const auto& entry : entries) {
    auto import_file = entry.import_file_name(current);
    // Empty for the document's own components: a file does not import itself.
    if (!import_file || import_file->empty()) continue;
    add(entry.name, *import_file,
        i_tarno_editor_preview::editing::create_import_edit_impl(entry.name, *import_file, *locations));
  }
}

void build_type_import_statements_edits(const i_tarno_compiler::SourceFile& file,
                                        const i_tarno_editor_preview::DocumentCache& cache, TypeAccept accept,
                                        TypeAdd add) {
  std::optional<Url> current = file->path().to_url();
  const auto& loader = cache.type_loader();
  // Pointers to the map's own keys avoid copying the paths. They hold only while the loader's
  // documents stay unchanged, which this function relies on until the loop below ends.
  std::vector<const SourcePath*> paths;
  paths.reserve(loader.documents.size());
  for (const auto& [path, entry] : loader.documents) paths.push_back(&path);
  std::sort(paths.begin(), paths.end(),
            [](const SourcePath* a, const SourcePath* b) { return a->debug() < b->debug(); });

  std::vector<TypeImportCandidate> candidates;
  for (const SourcePath* path : paths) {
    auto url = path->to_url();
    if (!url) continue;
    const auto* document = cache.get_document_by_path(*path);
    if (!document) continue;
    bool is_std_widgets = false;
    if (url->scheme() == "builtin") {
      // Other builtin files are skipped, so their types are not proposed for import.
      if (!ends_with(url->path(), "/std-widgets.tarno")) continue;
      is_std_widgets = true;
    }
    // A document whose URL has no library form is left out completely, whatever it exports.
    auto library_url = catalog::libraryize_url(loader, *url);
    if (!library_url) continue;
    for (const auto& [exported, value] : document->exports.entries) {
      // The exports mix types with other values; what is not a type is passed over here.
      const auto* type = std::get_if<i_tarno_compiler::Type>(&value);
      if (!type) continue;
      // The widget library is marked by the flag in place of a URL, and import_file_name_for_url
      // receives both to pick the name to import from.
      TypeImportCandidate candidate{exported.original_name(),
                                    is_std_widgets ? std::nullopt : std::optional<Url>(*library_url), kind_of(*type),
                                    is_std_widgets};
      // The filter sees the complete candidate before it is moved into the list; after the move it
      // must not be read.
      if (accept(candidate)) candidates.push_back(std::move(candidate));
    }
  }

  auto locations = import_locations(file, cache);
  if (!locations) return;
  for (const auto& candidate : candidates) {
    auto import_file = catalog::import_file_name_for_url(candidate.defined_at, candidate.is_std_widgets, current);
    // An empty name is skipped just as for components, so no import with an empty path is written.
    if (!import_file || import_file->empty()) continue;
    add(candidate, candidate.name, *import_file,
        i_tarno_editor_preview::editing::create_import_edit_impl(candidate.name, *import_file, *locations));
  }
}

CompletionItem import_item(const std::string& name, const std::string& file, ItemKind kind,
                           i_tarno_common::protocol::TextEdit edit) {
  // For the name Card and the file card.tarno the label reads: Card (import from "card.tarno").
  // The file in the label tells two exports of one name apart, while typing still matches on Card
  // alone.
  std::string from = "(import from \"" + file + "\")";
  CompletionItem item{.label = name + " " + from, .kind = kind, .detail = from};
  item.filter_text = name;
  item.additional_text_edits = std::vector<i_tarno_common::protocol::TextEdit>{std::move(edit)};
  return item;
}

void add_components_to_import(const i_tarno_compiler::SyntaxToken& token,
                              const i_tarno_editor_preview::DocumentCache& cache, std::vector<CompletionItem>& items) {
  // A snapshot taken before anything is appended. Names added below do not enter it, so two files
  // that export the same new name both get an item.
  OfferedNames offered = offered_names(items);
  bool followed_by_brace = is_followed_by_brace(token);
  build_component_import_statements_edits(
      token.source_file(), cache,
      [&](const i_tarno_editor_preview::ComponentInformation& entry) {
        return !entry.is_global && !entry.is_interface && entry.is_exported && !is_offered(offered, entry.name);
      },
      [&](const std::string& name, const std::string& import_file, i_tarno_common::protocol::TextEdit edit) {
        CompletionItem item = import_item(name, import_file, ItemKind::Class, std::move(edit));
        // When a brace already follows the cursor, only the name is inserted, as a second pair of
        // braces would break the element. Otherwise Card becomes "Card {$1}", with the cursor
        // placed between the braces. The snippet format is set in both cases, so this function is
        // for clients that support snippets.
        item.insert_text = followed_by_brace ? name : name + " {$1}";
        item.insert_text_format = kSnippetFormat;
        items.push_back(std::move(item));
      });
}

}  // namespace tarno_lsp::language::completion
