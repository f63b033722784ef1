// Items for components and types that other files export and the current
// document does not import yet: each carries the one edit that makes the name
// available (a new import statement, or the name joined to an existing import
// of the same file). Callers supply the filter and build the items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/function_ref.h"
#include "common/protocol/records.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

// The unit the cache's protocol columns count in.
i_tarno_compiler::ColumnUnit columns_of(const i_tarno_editor_preview::DocumentCache& cache);

// Normalised names of the items already offered (filter text, else label).
using OfferedNames = std::unordered_set<std::string>;
OfferedNames offered_names(const std::vector<CompletionItem>& items);
// Whether `name`, as written, is one of them once normalised.
bool is_offered(const OfferedNames& names, std::string_view name);

struct TypeImportCandidate {
  std::string name;
  // The defining document in library form; absent for the widget library.
  std::optional<i_tarno_compiler::Url> defined_at;
  ItemKind kind = ItemKind::TypeParameter;
  bool is_std_widgets = false;
};

using ComponentAccept = i_tarno_common::FunctionRef<bool(const i_tarno_editor_preview::ComponentInformation&)>;
using ComponentAdd = i_tarno_common::FunctionRef<void(const std::string& name, const std::string& file,
                                                      i_tarno_common::protocol::TextEdit edit)>;
using TypeAccept = i_tarno_common::FunctionRef<bool(const TypeImportCandidate&)>;
using TypeAdd = i_tarno_common::FunctionRef<void(const TypeImportCandidate& candidate, const std::string& name,
                                                 const std::string& file, i_tarno_common::protocol::TextEdit edit)>;

// The exported components `accept` takes, sorted by name (byte order), each
// handed to `add` with its import file and edit. Nothing when the document
// of `file` is not loaded with a syntax tree.
void build_component_import_statements_edits(const i_tarno_compiler::SourceFile& file,
                                             const i_tarno_editor_preview::DocumentCache& cache, ComponentAccept accept,
                                             ComponentAdd add);
// The same for exported struct, enumeration and other types of the loaded
// documents, taken in path order; of the builtin files only the widget
// library's.
void build_type_import_statements_edits(const i_tarno_compiler::SourceFile& file,
                                        const i_tarno_editor_preview::DocumentCache& cache, TypeAccept accept,
                                        TypeAdd add);

// The item of a name other files export: its label and detail name the
// file, `filterText` the name, and the one edit adds the import.
CompletionItem import_item(const std::string& name, const std::string& file, ItemKind kind,
                           i_tarno_common::protocol::TextEdit edit);

// Appends a Class item for every exported component that is neither a global
// nor an interface and not offered yet.
void add_components_to_import(const i_tarno_compiler::SyntaxToken& token,
                              const i_tarno_editor_preview::DocumentCache& cache, std::vector<CompletionItem>& items);

}  // namespace tarno_lsp::language::completion
